#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SdkJvm.h"
#include "lyric/CRegexp.h"
#include "lyric/PelimLyric.h"

namespace {

using zqktv::CRegexp;
using zqktv::CRegMatch;
using zqktv::LrcLine;
using zqktv::PelimLyric;

// The lines of a lyric by their list, checking the next pointers run the same way.
std::vector<std::string> Lines(const PelimLyric& lyric) {
    std::vector<std::string> out;
    const LrcLine* expectNext = nullptr;
    bool first = true;
    for (const LrcLine* line : lyric.GetLines()) {
        if (!first) {
            EXPECT_EQ(line, expectNext);
        }
        first = false;
        EXPECT_EQ(line->GetStartTime(), 0);
        EXPECT_EQ(line->GetEndTime(), 0);
        EXPECT_EQ(line->GetWordCount(), 0);
        out.push_back(line->GetLineStrWithoutWise());
        expectNext = line->GetNextLine();
    }
    EXPECT_EQ(expectNext, nullptr) << "the last line links to nothing";
    return out;
}

using Strings = std::vector<std::string>;

TEST(PelimLyric, CutsLinesAtEveryKindOfBreak) {
    struct {
        const char* text;
        Strings lines;
    } cases[] = {
        {"[00:01.00]one\r\n[00:02.00]two\r\n[00:03.00]three", {"[00:01.00]one", "[00:02.00]two", "[00:03.00]three"}},
        {"a\nb\r\nc\nd", {"a", "b", "c", "d"}},
        {"a\rb\r\r\nc", {"a", "b", "", "c"}},
        {"a\n", {"a", ""}},
        {"a\r\n\r\n", {"a", "", ""}},
        {"", {""}},
        {"no break", {"no break"}},
    };
    for (const auto& c : cases) {
        PelimLyric lyric;
        lyric.InitLrcString(c.text);
        EXPECT_EQ(Lines(lyric), c.lines) << c.text;
        EXPECT_EQ(lyric.GetTotalWordCount(), 0);
        EXPECT_EQ(lyric.GetLrcString(), c.text);
    }
}

TEST(PelimLyric, EachTextReplacesTheLinesAndClearEmptiesThem) {
    PelimLyric lyric;
    lyric.InitLrcString("one\ntwo\nthree");
    lyric.InitLrcString("four\nfive");
    EXPECT_EQ(Lines(lyric), (Strings{"four", "five"}));
    lyric.parserLrc();
    EXPECT_EQ(Lines(lyric), (Strings{"four", "five"}));
    lyric.clearLrc();
    EXPECT_TRUE(lyric.GetLines().empty());
    EXPECT_EQ(lyric.GetTotalWordCount(), 0);
}

TEST(CRegexp, SplitsAtALiteralSeparator) {
    struct {
        const char* text;
        const char* separator;
        Strings pieces;
    } cases[] = {
        {"a,b,,c", ",", {"a", "b", "", "c"}},
        {"a,b,", ",", {"a", "b", ""}},
        {",", ",", {"", ""}},
        {"whole text", "|", {"whole text"}},
        {"x.*y.*z", ".*", {"x", "y", "z"}},  // taken literally, not as a pattern
        {"k::v::", "::", {"k", "v", ""}},
        {"", ",", {""}},
        {"abc", "", {"abc"}},  // an empty separator gives the whole text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CRegexp::splitStr(c.text, c.separator), c.pieces) << c.text << " / " << c.separator;
        CRegexp re(c.text);
        EXPECT_EQ(re.SplitString(c.separator), c.pieces);
    }
}

TEST(CRegexp, WorksWithoutAJavaEnvironment) {
    // A thread of its own is never attached to a VM, whether or not this process runs one.
    std::thread([] {
        CRegexp re("la la\nlu");
        EXPECT_FALSE(re.HasHelper());
        EXPECT_EQ(re.SplitString("\n"), (Strings{"la la", "lu"}));
        EXPECT_TRUE(re.RegexecEx().empty());
        EXPECT_EQ(re.SubString("text", 0, 2), "");
        PelimLyric lyric;
        lyric.InitLrcString("a\r\nb");
        EXPECT_EQ(Lines(lyric), (Strings{"a", "b"}));
    }).join();
}

class CRegexpJvm : public ::testing::Test {
protected:
    void SetUp() override {
        env = SdkJvmEnv();
        if (!env) GTEST_SKIP() << EmbeddedJvm::Error();
        frame.reset(new EmbeddedJvm::LocalFrame(env));
        EmbeddedJvm::SetStaticInt(env, kHelper, "shape", 0);
    }
    void TearDown() override {
        if (env) EmbeddedJvm::SetStaticInt(env, kHelper, "shape", 0);
        frame.reset();
    }

    static std::vector<std::pair<int, int>> Matches(CRegexp& re) {
        std::vector<std::pair<int, int>> out;
        for (CRegMatch* m : re.RegexecEx()) {
            out.emplace_back(m->GetStart(), m->GetEnd());
            delete m;
        }
        return out;
    }

    static constexpr const char* kHelper = "com/tamrel/zqktvsdk/kAudio/Regexp";
    JNIEnv* env = nullptr;
    std::unique_ptr<EmbeddedJvm::LocalFrame> frame;
};

TEST_F(CRegexpJvm, MatchesAndSubstringsComeFromTheHelper) {
    const int before = EmbeddedJvm::GetStaticInt(env, kHelper, "instances");
    CRegexp re("hello world");
    EXPECT_TRUE(re.HasHelper());
    EXPECT_EQ(EmbeddedJvm::GetStaticInt(env, kHelper, "instances"), before + 1);
    re.SplitString("l+");  // the separator becomes the pattern
    EXPECT_EQ(Matches(re), (std::vector<std::pair<int, int>>{{2, 4}, {9, 10}}));
    re.SetPattern("[0-9]+");
    EXPECT_TRUE(Matches(re).empty());
    re.SetPattern("(unclosed");  // the helper answers null
    EXPECT_TRUE(Matches(re).empty());
    EXPECT_EQ(re.SubString("karaoke", 1, 4), "ara");
    EXPECT_EQ(re.SubString("\xe6\xad\x8c\xe8\xa9\x9e", 1, 2), "\xe8\xa9\x9e");  // UTF-8 through Java
    EXPECT_EQ(re.SubString("short", 3, 99), "rt");
    // Characters outside the 16-bit range travel as surrogate pairs and come back whole; bytes
    // that are not UTF-8 reach Java as U+FFFD.
    EXPECT_EQ(re.SubString("a\xf0\x9f\x8e\xa4" "b", 1, 3), "\xf0\x9f\x8e\xa4");
    EXPECT_EQ(re.SubString("x\xffy\xc3", 0, 9), "x\xef\xbf\xbdy\xef\xbf\xbd");
    EXPECT_EQ(re.SubString("\xc0\xafz\xed\xa0\x80", 0, 9), "\xef\xbf\xbd\xef\xbf\xbdz\xef\xbf\xbd");
    EXPECT_FALSE(env->ExceptionCheck());
    // A lyric made on a Java thread binds the helper once and still cuts its lines natively.
    PelimLyric lyric;
    lyric.InitLrcString("x\ny");
    EXPECT_EQ(Lines(lyric), (Strings{"x", "y"}));
    EXPECT_EQ(EmbeddedJvm::GetStaticInt(env, kHelper, "instances"), before + 2);
}

TEST_F(CRegexpJvm, MalformedResultsAreSkipped) {
    CRegexp re("aXbX");
    re.SetPattern("X");
    // A null element, a one-int array and a string stand before the two matches.
    EmbeddedJvm::SetStaticInt(env, kHelper, "shape", 1);
    EXPECT_EQ(Matches(re), (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}}));
    // A result that is not an array at all.
    EmbeddedJvm::SetStaticInt(env, kHelper, "shape", 2);
    EXPECT_TRUE(Matches(re).empty());
    EXPECT_FALSE(env->ExceptionCheck());
}

// A process whose class path lacks the helper: the split works, the rest answers empty, and
// no exception is left pending.
TEST(CRegexpNoClassJvm, WithoutTheHelperClassOnlyTheSplitWorks) {
    JNIEnv* env = SdkJvmEnv("");
    if (!env) GTEST_SKIP() << EmbeddedJvm::Error();
    CRegexp re("a;b");
    EXPECT_FALSE(env->ExceptionCheck());
    EXPECT_FALSE(re.HasHelper());
    EXPECT_EQ(re.SplitString(";"), (Strings{"a", "b"}));
    EXPECT_TRUE(re.RegexecEx().empty());
    EXPECT_EQ(re.SubString("abc", 0, 1), "");
    PelimLyric lyric;
    lyric.InitLrcString("one\ntwo");
    EXPECT_EQ(Lines(lyric), (Strings{"one", "two"}));
    EXPECT_FALSE(env->ExceptionCheck());
}

}  // namespace
