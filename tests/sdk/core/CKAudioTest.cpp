/*
 * Checks CKAudio, a process-wide object that builds live addresses and asks a Java helper class
 * about the device. The JVM tests set static fields of the helper and then compare the getters'
 * answers, including the fallbacks for a helper that throws or cannot be found. Base addresses and
 * the application id live in the shared object and outlast a test, so results depend on what ran
 * earlier in the process; the tests therefore set addresses afresh and use one id.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "CKAudio.h"
#include "CZQCryptor.h"
#include "JNITools.h"
#include "OpensslCli.h"
#include "SdkJvm.h"

using namespace zqktv;

namespace {

// JNI expects class names with slashes in place of dots.
const char kKAudio[] = "com/tamrel/zqktvsdk/kAudio/KAudio";

TEST(CKAudio, BaseAddressesAndTheRtmpAddressForm) {
    CKAudio* audio = CKAudio::Inst();
    EXPECT_EQ(audio, CKAudio::Inst());
    audio->InitLiveBaseUrl("ws://room.example/ws", "rtmp://X");
    EXPECT_EQ(audio->GetLiveWsUrl(), "ws://room.example/ws");
    // The id is read once and used in the expected addresses, so this test works with or without
    // an id cached earlier.
    const std::string id = audio->GetAppId();   // empty without a VM; cached if a test set it
    EXPECT_EQ(audio->GetLiveRtmpUrl(12, 7, false), "rtmp://X/" + id + "_12_7");
    EXPECT_EQ(audio->GetLiveRtmpUrl(-3, 7, false), "rtmp://X/" + id + "_-3_7");
    // Empty bases replace the earlier ones, and the slash before the id is still written.
    audio->InitLiveBaseUrl("", "");
    EXPECT_EQ(audio->GetLiveWsUrl(), "");
    EXPECT_EQ(audio->GetLiveRtmpUrl(1, 2, false), "/" + id + "_1_2");
}

TEST(CKAudio, DumpBlockWritesTwoUpperCaseDigitsPerByte) {
    // The length is passed because the block begins with a zero byte. Small bytes keep their
    // leading zero, as 0F shows.
    EXPECT_EQ(dump_block("\x00\x0f\x7f\x80\xab\xff", 6), "000F7F80ABFF");
    EXPECT_EQ(dump_block("", 0), "");
    // A null block gives an empty string even though a length of 4 is claimed.
    EXPECT_EQ(dump_block(nullptr, 4), "");
}

// The device bridge against the KAudio stand-in; the application id is "AppA" throughout, since
// the bridge keeps the first non-empty id it hears for the process.
class CKAudioJvm : public SdkJvmTest {
protected:
    void SetUp() override {
        SdkJvmTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so the
        // environment has to be tested here before it is used.
        if (!env) return;
        EmbeddedJvm::SetStaticString(env, kKAudio, "appId", "AppA");
        // The field is static and keeps its value between tests, which is why it is cleared both
        // here and in TearDown.
        EmbeddedJvm::SetStaticBool(env, kKAudio, "failing", false);
    }
    void TearDown() override {
        if (env) EmbeddedJvm::SetStaticBool(env, kKAudio, "failing", false);
        SdkJvmTest::TearDown();
    }
};

TEST_F(CKAudioJvm, GettersReturnTheHelpersAnswers) {
    CKAudio* audio = CKAudio::Inst();
    // The second row reverses each flag of the first, so a getter with a fixed answer or a value
    // cached from the first round would fail.
    struct { int rate, frames; bool headset, mic, write; } answers[] = {
        {48000, 192, false, true, true},
        {44100, 441, true, false, false},
    };
    for (auto a : answers) {
        EmbeddedJvm::SetStaticInt(env, kKAudio, "sampleRate", a.rate);
        EmbeddedJvm::SetStaticInt(env, kKAudio, "framesPerBuffer", a.frames);
        EmbeddedJvm::SetStaticBool(env, kKAudio, "headSetOn", a.headset);
        EmbeddedJvm::SetStaticBool(env, kKAudio, "authorizeMic", a.mic);
        EmbeddedJvm::SetStaticBool(env, kKAudio, "canWriteFile", a.write);
        EXPECT_EQ(audio->GetPropertySampleRate(), a.rate);
        EXPECT_EQ(audio->GetPropertyFramesPerBuffer(a.rate), a.frames);
        // Confirms that the rate passed to the getter really reaches the Java side.
        EXPECT_EQ(EmbeddedJvm::GetStaticInt(env, kKAudio, "lastRateAsked"), a.rate);
        EXPECT_EQ(audio->IsHeadSetOn(), a.headset);
        EXPECT_EQ(audio->IsAuthorizeMic(), a.mic);
        EXPECT_EQ(audio->IsCanWriteFile(), a.write);
    }
    EXPECT_EQ(audio->GetAppId(), "AppA");
}

TEST_F(CKAudioJvm, AHelperThatThrowsGivesTheFallbacks) {
    CKAudio* audio = CKAudio::Inst();
    EXPECT_EQ(audio->GetAppId(), "AppA");   // cached before the helper breaks
    EmbeddedJvm::SetStaticBool(env, kKAudio, "failing", true);
    EXPECT_EQ(audio->GetPropertySampleRate(), 0);
    EXPECT_EQ(audio->GetPropertyFramesPerBuffer(48000), 0);
    // The headset fallback is true, unlike the other two flags, which fall back to false.
    EXPECT_TRUE(audio->IsHeadSetOn());
    EXPECT_FALSE(audio->IsAuthorizeMic());
    EXPECT_FALSE(audio->IsCanWriteFile());
    // The getters must clear the Java exception themselves, since most JNI calls are not allowed
    // while one is pending.
    EXPECT_FALSE(env->ExceptionCheck());
    EXPECT_EQ(audio->GetAppId(), "AppA");
}

TEST_F(CKAudioJvm, AnEmptyOrFailedAppIdIsAskedAgainAndAnAnswerIsKept) {
    CKAudio* audio = CKAudio::Inst();
    EmbeddedJvm::SetStaticString(env, kKAudio, "appId", "");
    // A cached id cannot be removed from the shared object, so the test makes sense only while
    // none has been kept.
    if (!audio->GetAppId().empty()) GTEST_SKIP() << "an id was cached earlier in this process";
    EmbeddedJvm::SetStaticString(env, kKAudio, "appId", nullptr);
    EXPECT_EQ(audio->GetAppId(), "");
    EmbeddedJvm::SetStaticBool(env, kKAudio, "failing", true);
    EXPECT_EQ(audio->GetAppId(), "");
    EXPECT_FALSE(env->ExceptionCheck());
    EmbeddedJvm::SetStaticBool(env, kKAudio, "failing", false);
    EmbeddedJvm::SetStaticString(env, kKAudio, "appId", "AppA");
    // Counted just before the first useful answer. Two GetAppId calls follow but one call reaches
    // Java, which shows that the second came from the cache and explains why "Other" is not seen.
    const int calls = EmbeddedJvm::GetStaticInt(env, kKAudio, "appIdCalls");
    EXPECT_EQ(audio->GetAppId(), "AppA");
    EmbeddedJvm::SetStaticString(env, kKAudio, "appId", "Other");
    EXPECT_EQ(audio->GetAppId(), "AppA");
    EXPECT_EQ(EmbeddedJvm::GetStaticInt(env, kKAudio, "appIdCalls"), calls + 1);
}

TEST_F(CKAudioJvm, RtmpAddressOfARoomsUser) {
    CKAudio* audio = CKAudio::Inst();
    audio->InitLiveBaseUrl("ws://B", "X");
    EXPECT_EQ(audio->GetLiveRtmpUrl(12, 7, false), "X/AppA_12_7");
    EXPECT_EQ(audio->GetLiveRtmpUrl(-3, 7, false), "X/AppA_-3_7");
}

TEST_F(CKAudioJvm, PasswordTokenIsTheEncipheredIdAndTimeInHexadecimal) {
    CKAudio* audio = CKAudio::Inst();
    audio->InitLiveBaseUrl("ws://B", "rtmp://X/live");
    // Together with the second reading at the end, this brackets the time stored in the token
    // without assuming an exact value.
    const int64_t before = zqktv::GetSysTime();
    const std::string url = audio->GetLiveRtmpUrl(12, 7, true);
    const std::string prefix = "rtmp://X/live/AppA_12_7?password=";
    ASSERT_EQ(url.compare(0, prefix.size(), prefix), 0) << url;
    const std::string token = url.substr(prefix.size());

    // "AppA+" and 13 digits are 18 bytes: a 16-byte header and two cipher blocks.
    ASSERT_EQ(token.size(), 96u);
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9A-F]+")));
    EXPECT_EQ(token.substr(0, 6), "FFFF01");
    // The fourth header byte selects the key: values from 0 to 0x13 lead to key numbers 20 to 39,
    // which is how the decipher step below finds the right one.
    const int k = std::stoi(token.substr(6, 2), nullptr, 16);
    EXPECT_LE(k, 0x13);
    // These 24 digits are the remaining 12 bytes of the 16-byte header.
    EXPECT_EQ(token.substr(8, 24), std::string(24, '0'));

    std::string cipher;
    // Two hexadecimal digits make one byte, so the 16-byte header ends at digit 32 and the
    // remaining 64 digits give 32 cipher bytes.
    for (size_t i = 32; i < token.size(); i += 2) cipher += static_cast<char>(std::stoi(token.substr(i, 2), nullptr, 16));
    const std::string plain = opensslcli::Decipher(cipher, CZQCryptor::Key(20 + k));
    ASSERT_EQ(plain.size(), 18u) << plain;
    EXPECT_EQ(plain.substr(0, 5), "AppA+");
    // The number starts after the five characters of "AppA+".
    const int64_t stamp = std::stoll(plain.substr(5));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, zqktv::GetSysTime());
}

// A process whose class path lacks the helper class: every getter answers its fallback.
TEST(CKAudioNoClassJvm, WithoutTheHelperClassEveryGetterFallsBack) {
    // The empty class path makes the class lookup fail, a different route to the fallbacks than a
    // helper that throws.
    JNIEnv* env = SdkJvmEnv("");
    if (!env) GTEST_SKIP() << EmbeddedJvm::Error();
    CKAudio* audio = CKAudio::Inst();
    EXPECT_EQ(audio->GetPropertySampleRate(), 0);
    EXPECT_EQ(audio->GetPropertyFramesPerBuffer(48000), 0);
    EXPECT_TRUE(audio->IsHeadSetOn());
    EXPECT_FALSE(audio->IsAuthorizeMic());
    EXPECT_FALSE(audio->IsCanWriteFile());
    EXPECT_EQ(audio->GetAppId(), "");
    EXPECT_FALSE(env->ExceptionCheck());
}

}  // namespace
