// The ZQKLiveRTMPPush natives as the app calls them, with a Java delegate, against nginx on
// loopback: the project's encoder's frames of a tone go out in real time, and the recording is
// read back with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "RtmpTestKit.h"
#include "SdkJvm.h"

using namespace rtmptest;

extern "C" {
// The natives are declared by hand and called as plain functions. With C linkage the linker
// doesn't compare parameter types, so these declarations must be kept equal to the definitions.
void Java_com_tamrel_zqklivesdk_ext_ZQKLiveRTMPPush_setDelegate(JNIEnv*, jobject, jobject);
void Java_com_tamrel_zqklivesdk_ext_ZQKLiveRTMPPush_initPush(JNIEnv*, jobject, jstring, jint, jint, jint);
void Java_com_tamrel_zqklivesdk_ext_ZQKLiveRTMPPush_pushAudioData(JNIEnv*, jobject, jbyteArray, jint, jint);
void Java_com_tamrel_zqklivesdk_ext_ZQKLiveRTMPPush_pushStop(JNIEnv*, jobject);
}

namespace {

// Holds a Java push object and a Java recorder that serves as its delegate. SetDelegate, Init,
// Push and Stop call the natives on the push object, while Await, Calls and Threads ask the
// recorder what was reported and on which thread.
class RtmpPushJvm : public SdkJvmTest {
protected:
    void SetUp() override {
        SdkJvmTest::SetUp();
        // Without an environment no Java object can be made, so both members stay null.
        if (!env) return;
        push = NewObject("com/tamrel/zqklivesdk/ext/ZQKLiveRTMPPush");
        recorder = NewObject("jvmtest/RtmpDelegateRecorder");
        ASSERT_TRUE(push && recorder);
    }

    void SetDelegate(jobject delegate) {
        Java_com_tamrel_zqklivesdk_ext_ZQKLiveRTMPPush_setDelegate(env, push, delegate);
    }
    void Init(const std::string& url, int rate, int channels) {
        jstring s = env->NewStringUTF(url.c_str());
        Java_com_tamrel_zqklivesdk_ext_ZQKLiveRTMPPush_initPush(env, push, s, rate, channels, 64000);
        env->DeleteLocalRef(s);
    }
    // length travels apart from the array's real size, so a test can pass one that doesn't match
    // it.
    void Push(const std::string& frame, int length) {
        jbyteArray a = env->NewByteArray(static_cast<jsize>(frame.size()));
        env->SetByteArrayRegion(a, 0, static_cast<jsize>(frame.size()),
                                reinterpret_cast<const jbyte*>(frame.data()));
        Java_com_tamrel_zqklivesdk_ext_ZQKLiveRTMPPush_pushAudioData(env, push, a, length, 0);
        // A three-second tone at 44100 is about 130 frames, each with an array of its own. No Java
        // caller returns in between to free local references, so each is deleted here.
        env->DeleteLocalRef(a);
    }
    void Stop() { Java_com_tamrel_zqklivesdk_ext_ZQKLiveRTMPPush_pushStop(env, push); }

    // Checks for a Java exception after each call into Java, as -Xcheck:jni asks.
    void Checked() {
        // Most JNI calls are not allowed while an exception is pending, so it is printed and
        // cleared, and the test goes on with a recorded failure.
        if (!env->ExceptionCheck()) return;
        env->ExceptionDescribe();
        env->ExceptionClear();
        ADD_FAILURE() << "Java threw";
    }
    // Takes over the local reference: the characters are copied out before they are released and s
    // is deleted, so the caller must not use s again. A null string gives an empty one.
    std::string Chars(jstring s) {
        if (!s) return "";
        const char* chars = env->GetStringUTFChars(s, nullptr);
        std::string out(chars);
        env->ReleaseStringUTFChars(s, chars);
        env->DeleteLocalRef(s);
        return out;
    }
    // Calls a recorder method that takes nothing and returns a String, looked up by its name.
    std::string Text(const char* method) {
        jclass c = env->GetObjectClass(recorder);
        auto s = static_cast<jstring>(
            env->CallObjectMethod(recorder, env->GetMethodID(c, method, "()Ljava/lang/String;")));
        Checked();
        env->DeleteLocalRef(c);
        return Chars(s);
    }
    // Java's name for the thread the test runs on, to be compared with the names from Threads().
    std::string ThreadName() {
        jclass t = env->FindClass("java/lang/Thread");
        jobject me = env->CallStaticObjectMethod(
            t, env->GetStaticMethodID(t, "currentThread", "()Ljava/lang/Thread;"));
        Checked();
        auto name = static_cast<jstring>(
            env->CallObjectMethod(me, env->GetMethodID(t, "getName", "()Ljava/lang/String;")));
        Checked();
        env->DeleteLocalRef(me);
        env->DeleteLocalRef(t);
        return Chars(name);
    }
    std::string Calls() { return Text("calls"); }
    std::vector<std::string> Threads() {
        std::vector<std::string> out;
        // The added comma ends the last name like the others: "a,b" becomes "a,b," and gives two
        // entries. An empty text gives one empty entry, not none.
        std::string all = Text("threads") + ",";
        for (size_t at = 0, next; (next = all.find(',', at)) != std::string::npos; at = next + 1)
            out.push_back(all.substr(at, next - at));
        return out;
    }
    // Blocks in Java until the named report has come or ms have passed, and returns whether it
    // came. The time is made a jlong because the method's J parameter is read as 64 bits from the
    // variable arguments, where a plain int would have the wrong width.
    bool Await(const char* call, int ms = 15000) {
        jclass c = env->GetObjectClass(recorder);
        jstring s = env->NewStringUTF(call);
        const bool came = env->CallBooleanMethod(
            recorder, env->GetMethodID(c, "await", "(Ljava/lang/String;J)Z"), s, jlong{ms});
        Checked();
        env->DeleteLocalRef(s);
        env->DeleteLocalRef(c);
        return came;
    }

    jobject push = nullptr;
    jobject recorder = nullptr;
};

// Frequency of a mono 16-bit signal from its rising zero crossings.
double ToneHz(const std::string& pcm, int rate) {
    const auto* s = reinterpret_cast<const int16_t*>(pcm.data());
    const size_t n = pcm.size() / 2;
    size_t first = 0, last = 0, crossings = 0;
    // The first and last tenth are left out, so that silence or a ramp at the ends doesn't disturb
    // the measure.
    for (size_t i = n / 10 + 1; i < n - n / 10; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (!crossings) first = i;
            last = i;
            ++crossings;
        }
    }
    // Between the first and last of k crossings lie k - 1 whole periods: 2401 crossings spread
    // over 105840 samples at 44100 give 2400 * 44100 / 105840 = 1000 Hz. With fewer than two there
    // is no period to measure, and the result is 0.
    return crossings > 1 ? (crossings - 1) * static_cast<double>(rate) / (last - first) : 0.0;
}

}  // namespace

TEST_F(RtmpPushJvm, ThreeSecondsOfEncodedToneAreRecordedAsAacLc) {
    if (!NginxPresent()) GTEST_SKIP() << "nginx with its RTMP module is missing";
    struct {
        int rate, channels;
        // The expected start of the sequence header. After AF 00 come 5 bits of object type, 4 of
        // rate index and 4 of channels: 12 10 reads as 2, 4 (44100) and 2, and 14 08 as 2, 8
        // (16000) and 1.
        const char* header;
    } cases[] = {{44100, 2, "AF 00 12 10"}, {16000, 1, "AF 00 14 08"}};
    for (auto c : cases) {
        SCOPED_TRACE(c.rate);
        // Each case has its own server and recorder, so reports and recordings don't mix. The push
        // object is kept, so the second case also covers a new initPush after a pushStop.
        Nginx nginx;
        ASSERT_TRUE(nginx.Running());
        recorder = NewObject("jvmtest/RtmpDelegateRecorder");
        const auto frames = ToneFrames(c.rate, c.channels, 3.0, 1000.0);
        ASSERT_GT(frames.size(), 40u);

        SetDelegate(recorder);
        Init(nginx.Url(), c.rate, c.channels);
        ASSERT_TRUE(Await("success"));
        const auto start = Clock::now();
        // Frame i is due when the 1024 samples of each frame before it have played, so frame 43 at
        // 44100 goes out at about 998 ms. Due times count from start, so late wake-ups don't add
        // up.
        for (size_t i = 0; i < frames.size(); ++i) {
            std::this_thread::sleep_until(
                start + std::chrono::microseconds(static_cast<long long>(i * 1024 * 1e6 / c.rate)));
            Push(frames[i], static_cast<int>(frames[i].size()));
            if (i == frames.size() / 2) {
                // Refused: no array, no length, a length beyond the array.
                Java_com_tamrel_zqklivesdk_ext_ZQKLiveRTMPPush_pushAudioData(env, push, nullptr, 10, 0);
                Push(frames[i], 0);
                Push(frames[i], -1);
                Push(frames[i], static_cast<int>(frames[i].size()) + 1);
            }
        }
        // Time for the last frames to leave before the stop, since the count below allows for no
        // loss.
        std::this_thread::sleep_for(milliseconds(300));
        Stop();
        EXPECT_EQ(Calls(), "success,disconnected");
        const auto threads = Threads();
        ASSERT_EQ(threads.size(), 2u);
        EXPECT_EQ(threads[0], threads[1]);
        EXPECT_NE(threads[0], ThreadName());
        // The server is stopped before its recording is read, so the file is no longer being
        // written.
        nginx.Stop();

        const std::string file = nginx.Recording();
        EXPECT_EQ(RunCommand("ffprobe -v error -select_streams a:0 -show_entries "
                      "stream=codec_name,profile,sample_rate,channels -of default=nw=1 '" + file + "'"),
                  "codec_name=aac\nprofile=LC\nsample_rate=" + std::to_string(c.rate) +
                      "\nchannels=" + std::to_string(c.channels) + "\n");
        const auto tags = ReadFlv(ReadFile(file));
        ASSERT_FALSE(tags.empty());
        EXPECT_EQ(Hex(tags[0].body, 8), c.header);
        std::vector<FlvTag> recorded;
        // A second body byte of 1 marks a raw frame and 0 the sequence header. The count must
        // equal the frames pushed, which also shows that the refused calls in the middle of the
        // stream left nothing behind.
        for (const auto& t : tags)
            if (t.body.size() > 1 && t.body[1] == 1) recorded.push_back(t);
        ASSERT_EQ(recorded.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(recorded[i].body.substr(2), frames[i]) << i;
        const double span = recorded.back().timestamp - recorded.front().timestamp;
        // n frames have n - 1 steps between them: 130 frames at 44100 span 129 * 1024 / 44.1,
        // about 2995 ms.
        const double expected = (frames.size() - 1) * 1024.0 * 1000 / c.rate;
        EXPECT_NEAR(span, expected, 250.0);
        const std::string pcm = RunCommand("ffmpeg -v error -i '" + file + "' -f s16le -ac 1 -");
        EXPECT_NEAR(ToneHz(pcm, c.rate), 1000.0, 10.0);
    }
}

TEST_F(RtmpPushJvm, ARefusedPortReportsFailureThenDisconnectionOnThePushThread) {
    LogCapture log;
    SetDelegate(recorder);
    Init("rtmp://127.0.0.1:" + std::to_string(FreePort()) + "/live/s", 44100, 2);
    // Disconnection is the later of the two reports, so once it is here the failure must be in the
    // list too.
    ASSERT_TRUE(Await("disconnected"));
    EXPECT_EQ(Calls(), "fail:can not connect the url,disconnected");
    const auto threads = Threads();
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_NE(threads[0], ThreadName());
    EXPECT_EQ(log.Lines("rtmplib"), std::vector<std::string>{"E/rtmplib: can not connect the url"});
    Stop();
}

TEST_F(RtmpPushJvm, CallsWithoutAPushObject) {
    Stop();                // before any initPush: nothing to join
    SetDelegate(nullptr);  // no object, no delegate: nothing made
    Push("abc", 3);
    Stop();
    // A delegate set now belongs to a new object; a null one replaces it and silences reports.
    SetDelegate(recorder);
    SetDelegate(nullptr);
    Init("rtmp://127.0.0.1:" + std::to_string(FreePort()) + "/live/s", 44100, 2);
    // With no delegate there is no report to wait for, so a fixed pause gives the refused connect
    // time to end.
    std::this_thread::sleep_for(milliseconds(200));
    Stop();
    EXPECT_EQ(Calls(), "");
    // A delegate without the three methods: every report is skipped.
    jobject plain = NewObject("java/lang/Object");
    SetDelegate(plain);
    Init("rtmp://127.0.0.1:" + std::to_string(FreePort()) + "/live/s", 44100, 2);
    std::this_thread::sleep_for(milliseconds(200));
    Stop();
}
