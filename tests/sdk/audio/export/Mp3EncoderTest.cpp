/*
 * Exports WAV files to MP3 through the encoder and checks both what a Java listener heard and what
 * the finished file holds. The fixture borrows an embedded JVM and keeps its local references in
 * one frame per test. A test creates a listener and a heap-allocated encoder, Encode starts the
 * job on another thread, and awaitEnd waits for the last callback. The encoder deletes itself
 * after a job, so nothing may touch or delete it once the end has come. The results are then read
 * back with ffprobe, a decoder and the SDK's own tag reader.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AudioFixtures.h"
#include "SdkJvm.h"
#include "export/CMp3Encoder.h"
#include "tags/CID3v2.h"

namespace {

using zqktv::CMp3Encoder;

// A tone WAV made by sox, once per build tree.
std::string SoxWav(const std::string& name, int rate, int channels, const std::string& length) {
    // A plain length is in seconds and one ending in "s" is in samples. The gain of -6 dB puts the
    // peak near 16400, half of full scale. Since a file is made once, a name must keep the same
    // arguments in every test that uses it.
    return fixtures::Made(name, "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                                    " -b 16 -e signed-integer -t wav {out} synth " + length + " sine 440 gain -6");
}

std::string Run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    // A command that cannot start yields the same empty string as one that prints nothing, so
    // callers see it as a failed comparison.
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof(buf), p)) out += buf;
    pclose(p);
    return out;
}

// "key=value" lines of ffprobe for the file's duration and its title and artist tags.
std::string Probe(const std::string& path, const std::string& entry) {
    // The nw and nk options drop the section lines and the key, leaving the bare value; the loop
    // below strips its line end so that it compares directly.
    std::string v = Run("ffprobe -v error -show_entries " + entry + " -of default=nw=1:nk=1 '" + path + "'");
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
}

// Title and artist of a file's ID3v2 tag, as our reader sees them.
std::pair<std::string, std::string> TagTexts(const std::string& path) {
    zqktv::CID3v2 tag;
    // A file without a readable tag gives two empty strings.
    if (tag.Open(path.c_str()) != 0) return {};
    char* text = nullptr;
    unsigned char kind = 0;
    int length = 0;
    std::pair<std::string, std::string> out;
    tag.GetTitle(text, kind, length);
    // Copied by length, so the result does not depend on a terminating zero.
    if (text) out.first.assign(text, size_t(length));
    tag.GetArtist(text, kind, length);
    if (text) out.second.assign(text, size_t(length));
    return out;
}

class Mp3ExportJvm : public ::testing::Test {
protected:
    void SetUp() override {
        env = SdkJvmEnv();
        // The skip leaves SetUp at once and the test body does not run. TearDown still does, with
        // a frame that is null, which reset accepts.
        if (!env) GTEST_SKIP() << EmbeddedJvm::Error();
        // Listeners and other local references made by a test are not deleted one by one; they go
        // when TearDown drops this frame.
        frame.reset(new EmbeddedJvm::LocalFrame(env, 256));
        listenerClass = env->FindClass("jvmtest/ExportListener");
        ASSERT_NE(listenerClass, nullptr);
    }
    void TearDown() override { frame.reset(); }

    jobject NewListener(bool hold = false) {
        jobject l = env->NewObject(listenerClass, env->GetMethodID(listenerClass, "<init>", "()V"));
        // Set before any encoder knows the listener, so the very first progress call already sees
        // it.
        env->SetBooleanField(l, env->GetFieldID(listenerClass, "holdFirstProgress", "Z"), hold);
        return l;
    }
    // Fails the test on a Java exception (and clears it).
    void Check() {
        // Called right after each call into Java, because most JNI functions must not be used
        // while an exception is pending. The failure is not fatal, so the test goes on.
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
            env->ExceptionClear();
            ADD_FAILURE() << "Java exception";
        }
    }
    bool Call(jobject l, const char* method) {
        const bool r = env->CallBooleanMethod(l, env->GetMethodID(listenerClass, method, "()Z"));
        Check();
        return r;
    }
    void Release(jobject l) {
        env->CallVoidMethod(l, env->GetMethodID(listenerClass, "release", "()V"));
        Check();
    }
    std::vector<std::string> Strings(jobject l, const char* method) {
        std::vector<std::string> out;
        auto list = static_cast<jobjectArray>(
            env->CallObjectMethod(l, env->GetMethodID(listenerClass, method, "()[Ljava/lang/String;")));
        Check();
        for (jsize i = 0; list && i < env->GetArrayLength(list); ++i) {
            auto s = static_cast<jstring>(env->GetObjectArrayElement(list, i));
            const char* c = env->GetStringUTFChars(s, nullptr);
            out.push_back(c);
            env->ReleaseStringUTFChars(s, c);
            // Keeps long lists within the frame: a three-second export in steps of 2304 bytes
            // makes about 230 strings, and Export reads two such lists against a frame of 256.
            env->DeleteLocalRef(s);
        }
        return out;
    }
    std::string ThisThreadName() {
        jclass t = env->FindClass("java/lang/Thread");
        jobject cur = env->CallStaticObjectMethod(t, env->GetStaticMethodID(t, "currentThread", "()Ljava/lang/Thread;"));
        Check();
        auto name = static_cast<jstring>(env->CallObjectMethod(cur, env->GetMethodID(t, "getName", "()Ljava/lang/String;")));
        Check();
        const char* c = env->GetStringUTFChars(name, nullptr);
        std::string s = c;
        env->ReleaseStringUTFChars(name, c);
        return s;
    }
    // Runs one export to its end; the calls the listener heard.
    std::vector<std::string> Export(const std::string& wav, const std::string& mp3, const char* title,
                                    const char* artist) {
        jobject l = NewListener();
        // A raw pointer on purpose: a smart pointer would delete the object a second time.
        CMp3Encoder* encoder = new CMp3Encoder(l);
        EXPECT_EQ(encoder->Encode(wav.c_str(), mp3.c_str(), title, artist), 0);
        EXPECT_TRUE(Call(l, "awaitEnd"));  // the encoder deletes itself
        // Read only after the end, when the job adds no more entries.
        threads = Strings(l, "threadList");
        return Strings(l, "callList");
    }

    JNIEnv* env = nullptr;
    std::unique_ptr<EmbeddedJvm::LocalFrame> frame;
    jclass listenerClass = nullptr;
    std::vector<std::string> threads;
};

TEST_F(Mp3ExportJvm, AWavBecomesATaggedMp3OnItsOwnThread) {
    const std::string wav = SoxWav("export_stereo.wav", 44100, 2, "3");
    ASSERT_FALSE(wav.empty());
    const std::string mp3 = fixtures::Path("export_stereo.mp3");
    const std::vector<std::string> calls = Export(wav, mp3, "Song Title", "The Singer");
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.back(), "onComplete");
    // Progress counts bytes of source audio, 3 * 44100 * 4 = 529200, and the last report before
    // completion must reach exactly that. The first step of 2304 bytes is 576 stereo frames.
    const int total = 3 * 44100 * 4;
    EXPECT_EQ(calls[calls.size() - 2], "onProgress " + std::to_string(total) + "/" + std::to_string(total));
    // One encoder frame: LAME codes 64 kbit/s stereo at 24 kHz, in frames of 576 samples.
    EXPECT_EQ(calls[0], "onProgress 2304/" + std::to_string(total));
    // Every callback has to come from one single thread, and not from the one that called Encode.
    const std::string me = ThisThreadName();
    for (const std::string& t : threads) {
        EXPECT_EQ(t, threads[0]);
        EXPECT_NE(t, me);
    }
    // ffmpeg decodes it; ffprobe finds the tag and a duration within one frame (576 samples
    // at the coded rate) of the three seconds plus the encoder's delay (576 + 529 samples).
    EXPECT_EQ(Probe(mp3, "format_tags=title"), "Song Title");
    EXPECT_EQ(Probe(mp3, "format_tags=artist"), "The Singer");
    const double coded = atof(Probe(mp3, "stream=sample_rate").c_str());
    ASSERT_EQ(coded, 24000.0);
    const double duration = atof(Probe(mp3, "format=duration").c_str());
    // The delay is 1105 / 24000, about 0.046 s, and the tolerance 576 / 24000 = 0.024 s.
    EXPECT_NEAR(duration, 3.0 + 1105.0 / coded, 576.0 / coded);
    const std::vector<int16_t> pcm = fixtures::Decoded(mp3, 44100, 2);
    EXPECT_GE(pcm.size(), size_t(2 * 3 * 44100));
    double energy = 0;
    // Interleaved samples 88200 to 176399 are the second second, away from the padding at both
    // ends. The limit of 1e6 means an RMS of 1000, while the source tone has a mean square of
    // about 1.3e8.
    for (size_t i = 2 * 44100; i < 2 * 2 * 44100 && i < pcm.size(); ++i) energy += double(pcm[i]) * pcm[i];
    EXPECT_GT(energy / (2 * 44100), 1e6) << "the second second holds the tone";
    // The tag is the small version-4 tag in front of the audio.
    EXPECT_EQ(TagTexts(mp3), (std::pair<std::string, std::string>("Song Title", "The Singer")));
}

TEST_F(Mp3ExportJvm, ShortMonoAndUntaggedFilesKeepTheirAudio) {
    struct {
        const char* name;
        int rate, channels;
        const char* length;
        const char* title;
    } cases[] = {
        {"export_short.wav", 44100, 2, "500s", "Short"},     // under one encoder frame
        {"export_mono.wav", 22050, 1, "1", "Mono"},
        {"export_untagged.wav", 32000, 2, "0.5", nullptr},  // no title: no tag
    };
    // The 500-sample file never fills a 576-sample frame, so its audio reaches the file only if
    // the encoder writes out the unfinished rest at the end.
    for (auto c : cases) {
        const std::string wav = SoxWav(c.name, c.rate, c.channels, c.length);
        ASSERT_FALSE(wav.empty());
        const std::string mp3 = fixtures::Path(std::string(c.name) + ".mp3");
        const std::vector<std::string> calls = Export(wav, mp3, c.title, "Artist");
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "onComplete") << c.name;
        const std::vector<int16_t> pcm = fixtures::Decoded(mp3, c.rate, c.channels);
        EXPECT_FALSE(pcm.empty()) << c.name;
        int peak = 0;
        for (int16_t s : pcm) peak = std::max(peak, std::abs(int(s)));
        EXPECT_GT(peak, 3000) << c.name << ": the tone was encoded";
        const std::vector<uint8_t> bytes = fixtures::Bytes(mp3);
        ASSERT_GE(bytes.size(), 3u);
        // An artist is passed in all three cases; without a title even that must not produce a
        // tag.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3) == "ID3", c.title != nullptr) << c.name;
    }
}

TEST_F(Mp3ExportJvm, FailuresReportTheirCode) {
    const std::string good = SoxWav("export_stereo.wav", 44100, 2, "3");
    ASSERT_FALSE(good.empty());
    // Each of these headers changes one field of the fixture's default, so a refusal points to
    // that field.
    fixtures::WavHeader eightBit;
    eightBit.bits = 8;
    fixtures::WavHeader fourChannels;
    fourChannels.channels = 4;
    fixtures::WavHeader noChannels;
    noChannels.channels = 0;  // block align 0
    const std::vector<int16_t> samples(4000, 100);
    struct {
        std::string wav, mp3;
        const char* want;
    } cases[] = {
        {fixtures::Path("export_missing.wav"), fixtures::Path("export_x.mp3"), "onFailed 1"},
        {fixtures::Write("export_8bit.wav", fixtures::WavBytes(eightBit, samples)), fixtures::Path("export_x.mp3"),
         "onFailed 1"},
        {fixtures::Write("export_4ch.wav", fixtures::WavBytes(fourChannels, samples)), fixtures::Path("export_x.mp3"),
         "onFailed 1"},
        {fixtures::Write("export_0ch.wav", fixtures::WavBytes(noChannels, samples)), fixtures::Path("export_x.mp3"),
         "onFailed 1"},
        {fixtures::Write("export_header.wav", {'R', 'I', 'F', 'F'}), fixtures::Path("export_x.mp3"), "onFailed 1"},
        {good, "/nonexistent/dir/out.mp3", "onFailed 2"},
    };
    for (const auto& c : cases) {
        // Export also expects Encode to return 0 here: these failures reach the caller through the
        // listener, not the return value. Code 1 stands for an unusable source, 2 for an output
        // that cannot be created.
        const std::vector<std::string> calls = Export(c.wav, c.mp3, "T", "A");
        // A single entry means that neither progress nor onComplete accompanies a failure.
        ASSERT_EQ(calls.size(), 1u) << c.wav;
        EXPECT_EQ(calls[0], c.want) << c.wav;
    }
}

TEST_F(Mp3ExportJvm, EncodeRefusesLongPathsAndCutsTextsAtCharacterBoundaries) {
    jobject l = NewListener();
    CMp3Encoder* encoder = new CMp3Encoder(l);
    const std::string good = SoxWav("export_short.wav", 44100, 2, "500s");
    const std::string longPath = "/tmp/" + std::string(250, 'p');  // 255 bytes
    // A return of 2 refuses the arguments before any job starts, so no callback follows and the
    // encoder stays with the caller.
    EXPECT_EQ(encoder->Encode(longPath.c_str(), "/tmp/x.mp3", "T", "A"), 2);
    EXPECT_EQ(encoder->Encode(good.c_str(), longPath.c_str(), "T", "A"), 2);
    EXPECT_EQ(encoder->Encode(nullptr, "/tmp/x.mp3", "T", "A"), 2);
    // Nothing started: the same encoder still takes a job. The title is 30 ASCII bytes and a
    // two-byte character, the artist 32 bytes and a three-byte one.
    const std::string mp3 = fixtures::Path("export_cut.mp3");
    const std::string title = std::string(30, 't') + "\xc3\xa9";
    const std::string artist = std::string(32, 'a') + "\xe2\x82\xac";
    ASSERT_EQ(encoder->Encode(good.c_str(), mp3.c_str(), title.c_str(), artist.c_str()), 0);
    ASSERT_TRUE(Call(l, "awaitEnd"));
    EXPECT_EQ(Strings(l, "callList").back(), "onComplete");
    // The 32-byte title comes back with 30 bytes and the 35-byte artist with 32: a character that
    // does not fit whole is dropped whole, leaving no broken UTF-8 in the tag.
    EXPECT_EQ(TagTexts(mp3), (std::pair<std::string, std::string>(std::string(30, 't'), std::string(32, 'a'))));

    // The limit counts bytes without the terminating zero, so a destination needs max + 1. Two
    // ASCII letters and a two-byte character make 4 bytes; cutting at 3 would split the character,
    // so "ab" remains. A three-byte character fits a limit of 3 exactly, and null gives an empty
    // string.
    struct {
        const char* text;
        int max;
        const char* want;
    } cuts[] = {{"abc", 3, "abc"}, {"abcd", 3, "abc"}, {"ab\xc3\xa9", 3, "ab"}, {"a\xe2\x82\xac", 3, "a"},
                {"\xe2\x82\xac", 3, "\xe2\x82\xac"}, {nullptr, 3, ""}};
    for (auto c : cuts) {
        char dest[8];
        zqktv::CopyUtf8Cut(dest, c.text, c.max);
        EXPECT_STREQ(dest, c.want);
    }
}

TEST_F(Mp3ExportJvm, StopEndsWithCompleteAndEncodeWhileBusyIsRefused) {
    const std::string wav = SoxWav("export_long.wav", 44100, 2, "20");
    ASSERT_FALSE(wav.empty());
    const std::string mp3 = fixtures::Path("export_stopped.mp3");
    jobject l = NewListener(true);
    CMp3Encoder* encoder = new CMp3Encoder(l);
    ASSERT_EQ(encoder->Encode(wav.c_str(), mp3.c_str(), "T", "A"), 0);
    ASSERT_TRUE(Call(l, "awaitProgress"));  // the job is held in its first progress call
    // Busy is reported as 1, distinct from the 2 for refused arguments, and the running job is not
    // disturbed.
    EXPECT_EQ(encoder->Encode(wav.c_str(), mp3.c_str(), "T", "A"), 1);
    // Stop has to come before Release. The other way round the job could report more progress
    // before it sees the request, or finish and delete the encoder that Stop is called on.
    encoder->Stop();
    Release(l);
    ASSERT_TRUE(Call(l, "awaitEnd"));
    const std::vector<std::string> calls = Strings(l, "callList");
    // One progress call and the end: a stopped job does not report the full total as a finished
    // one does.
    ASSERT_EQ(calls.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the total open.
    EXPECT_EQ(calls[0].rfind("onProgress 2304/", 0), 0u) << calls[0];
    EXPECT_EQ(calls[1], "onComplete");
    // What was encoded so far stays: the tag and about one frame.
    const std::vector<uint8_t> bytes = fixtures::Bytes(mp3);
    EXPECT_GT(bytes.size(), 53u);
    // At 64 kbit/s the whole 20 seconds would take about 160000 bytes, so this bound shows that
    // the job really stopped early.
    EXPECT_LT(bytes.size(), 5000u);
}

}  // namespace
