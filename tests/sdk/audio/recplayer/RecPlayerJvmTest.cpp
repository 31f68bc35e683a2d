// The Java recorder wrapper and the Java recorder-player loop against the AudioRecord and
// AudioTrack stand-ins in an embedded VM (-Xcheck:jni), and the embedded-audio recorder-player
// handed out with the SDK's VM.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "CKAudioRecord.h"
#include "CKAudioTrack.h"
#include "recplayer/CRecPlayer.h"
#include "recplayer/CSLRecPlayer.h"
#include "SdkJvm.h"

namespace {

using zqktv::CKAudioRecord;
using zqktv::CRecPlayer;

const char kRecord[] = "android/media/AudioRecord";
const char kTrack[] = "android/media/AudioTrack";

void Checked(JNIEnv* env) {
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        ADD_FAILURE() << "a Java exception in the test's own calls";
    }
}

// A mono 16-bit source for the next recorder: sample i is `first + i` (never 0 from 1 on).
void SetSource(JNIEnv* env, int samples, int first = 1) {
    std::vector<int16_t> s(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) s[size_t(i)] = int16_t(first + i);
    jbyteArray a = env->NewByteArray(samples * 2);
    env->SetByteArrayRegion(a, 0, samples * 2, reinterpret_cast<const jbyte*>(s.data()));
    jclass c = env->FindClass(kRecord);
    env->SetStaticObjectField(c, env->GetStaticFieldID(c, "source", "[B"), a);
    Checked(env);
    env->DeleteLocalRef(a);
    env->DeleteLocalRef(c);
}

int Record(JNIEnv* env, const char* field) { return EmbeddedJvm::GetStaticInt(env, kRecord, field); }

// The AudioTrack stand-in's captured bytes, emptied.
std::vector<int16_t> TakeCaptured(JNIEnv* env) {
    jclass c = env->FindClass(kTrack);
    jobject out = env->GetStaticObjectField(c, env->GetStaticFieldID(c, "captured", "Ljava/io/ByteArrayOutputStream;"));
    Checked(env);
    jclass oc = env->GetObjectClass(out);
    jbyteArray bytes = static_cast<jbyteArray>(env->CallObjectMethod(out, env->GetMethodID(oc, "toByteArray", "()[B")));
    Checked(env);
    env->CallVoidMethod(out, env->GetMethodID(oc, "reset", "()V"));
    Checked(env);
    std::vector<int16_t> v(size_t(env->GetArrayLength(bytes)) / 2);
    env->GetByteArrayRegion(bytes, 0, jsize(v.size() * 2), reinterpret_cast<jbyte*>(v.data()));
    return v;
}

class RecorderJvm : public SdkJvmTest {
protected:
    void SetUp() override {
        SdkJvmTest::SetUp();
        if (!env) return;
        EmbeddedJvm::SetStaticBool(env, kRecord, "realTime", false);
        EmbeddedJvm::SetStaticInt(env, kRecord, "readLimit", 0);
        EmbeddedJvm::SetStaticInt(env, kRecord, "readError", 0);
        EmbeddedJvm::SetStaticInt(env, kRecord, "forcedMinBufferSize", 0);
        EmbeddedJvm::SetStaticInt(env, kTrack, "forcedMinBufferSize", 0);
        SetSource(env, 0);
    }
};

TEST_F(RecorderJvm, ReadDoublesMonoIntoBothChannels) {
    SetSource(env, 4096);
    CKAudioRecord r;
    ASSERT_EQ(r.Open(44100, 2, 8192), 0);
    struct {
        int bytes, limit, error, result, asked, frames;  // frames: read frames; the rest are zero
    } cases[] = {
        {4096, 0, 0, 4096, 2048, 1024},  // a full read
        {4096, 100, 0, 200, 2048, 50},   // a short read: zeros after it
        {4098, 0, 0, 4096, 2049, 1024},  // asked for an odd byte, Java reads whole samples
        {4096, 0, -3, -6, 2048, 0},      // an error comes back doubled
    };
    int next = 1;  // the source's next sample
    for (auto c : cases) {
        EmbeddedJvm::SetStaticInt(env, kRecord, "readLimit", c.limit);
        EmbeddedJvm::SetStaticInt(env, kRecord, "readError", c.error);
        std::vector<int16_t> out(size_t(c.bytes / 2 + 4), 0x5555);
        EXPECT_EQ(r.Read(out.data(), c.bytes), c.result) << c.bytes << "/" << c.limit;
        EXPECT_EQ(Record(env, "lastReadSize"), c.asked);
        int wrong = 0;
        for (int f = 0; f < c.bytes / 4; ++f) {
            const int16_t want = f < c.frames ? int16_t(next + f) : 0;
            wrong += out[size_t(2 * f)] != want || out[size_t(2 * f + 1)] != want;
        }
        EXPECT_EQ(wrong, 0) << c.bytes << "/" << c.limit;
        EXPECT_EQ(out[size_t(c.bytes / 4 * 2)], 0x5555);  // nothing past the whole frames
        if (c.result > 0) next += c.result / 4;
    }
    EXPECT_FALSE(env->ExceptionCheck());
}

TEST_F(RecorderJvm, ReadUnderFourBytesWritesNothing) {
    SetSource(env, 100);
    CKAudioRecord r;
    ASSERT_EQ(r.Open(44100, 2, 8192), 0);
    for (int n : {0, 1, 2, 3}) {
        char out[8];
        memset(out, 0x77, sizeof out);
        r.Read(out, n);
        for (char b : out) EXPECT_EQ(b, 0x77) << n;
    }
    CKAudioRecord closed;
    int16_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(closed.Read(out, 8), 0);  // no recorder
    EXPECT_EQ(out[0], 9);
}

TEST_F(RecorderJvm, OpenRecordsMonoAndRefusesASecondOpen) {
    const int created = Record(env, "created"), started = Record(env, "started");
    CKAudioRecord r;
    ASSERT_EQ(r.Open(24000, 2, 6000), 0);
    EXPECT_TRUE(r.Running());
    EXPECT_EQ(Record(env, "lastSource"), 1);
    EXPECT_EQ(Record(env, "lastSampleRate"), 24000);
    EXPECT_EQ(Record(env, "lastChannelConfig"), 16);
    EXPECT_EQ(Record(env, "lastFormat"), 2);
    EXPECT_EQ(Record(env, "lastBufferSize"), 3000);  // half the stereo size
    EXPECT_EQ(Record(env, "started"), started + 1);
    EXPECT_EQ(r.Open(48000, 1, 100), 1);
    EXPECT_EQ(Record(env, "created"), created + 1);
    EXPECT_EQ(Record(env, "lastSampleRate"), 24000);
    const int stopped = Record(env, "stopped"), released = Record(env, "released");
    r.Close();
    EXPECT_FALSE(r.Running());
    EXPECT_EQ(Record(env, "stopped"), stopped + 1);
    EXPECT_EQ(Record(env, "released"), released + 1);
}

// A recorder that cannot be made, or that fails to start (no microphone permission): 2, the
// exception described and cleared, a failed start's recorder released.
TEST_F(RecorderJvm, OpenFailures) {
    struct {
        const char* control;
        int rate, releases;
    } cases[] = {{"failConstruction", 44100, 0}, {"failInitialisation", 44100, 1}, {nullptr, 1000, 0}};
    for (auto c : cases) {
        if (c.control) EmbeddedJvm::SetStaticBool(env, kRecord, c.control, true);
        const int released = Record(env, "released");
        CKAudioRecord r;
        EXPECT_EQ(r.Open(c.rate, 2, 4096), 2) << (c.control ? c.control : "rate");
        EXPECT_FALSE(env->ExceptionCheck());
        EXPECT_FALSE(r.Running());
        EXPECT_EQ(Record(env, "released"), released + c.releases);
        EXPECT_EQ(r.Open(44100, 2, 4096), 0);  // the next open works
    }
}

TEST_F(RecorderJvm, MinBufSizeIsTwiceThePlatforms) {
    jclass c = env->FindClass(kRecord);
    jmethodID min = env->GetStaticMethodID(c, "getMinBufferSize", "(III)I");
    for (int rate : {8000, 24000, 44100, 48000}) {
        const jint platform = env->CallStaticIntMethod(c, min, rate, 16, 2);
        Checked(env);
        EXPECT_EQ(CKAudioRecord::GetMinBufSize(rate, 2), 2 * platform) << rate;
        EXPECT_EQ(Record(env, "lastMinBufferChannelConfig"), 16);  // mono, whatever the channels
    }
    EXPECT_EQ(CKAudioRecord::GetMinBufSize(1000, 1), -4);  // the platform's -2, doubled
}

TEST_F(RecorderJvm, RecPlayerAnswers) {
    CRecPlayer p;
    p.SetSampleRate(48000);
    p.SetChannels(1);
    p.SetBufferSize(10);
    EXPECT_EQ(p.GetSampleRate(), 24000u);
    EXPECT_EQ(p.GetChannels(), 2);
    const int track = zqktv::CKAudioTrack::GetMinBufSize(24000, 2);
    const int record = CKAudioRecord::GetMinBufSize(24000, 2);
    EXPECT_NE(track, record);
    EXPECT_EQ(p.GetBufferSize(), std::max(track, record));
    EXPECT_TRUE(p.SupportPhoneMonitor());
    EXPECT_TRUE(p.SupportSystemVolume());
    EXPECT_EQ(p.Start(), 1);
    EXPECT_EQ(p.Stop(), 1);
    EXPECT_FALSE(p.IsRunning());
}

int AddOne(char* buffer, int bytes, void*) {
    int16_t* s = reinterpret_cast<int16_t*>(buffer);
    for (int i = 0; i < bytes / 2; ++i) s[i] = int16_t(s[i] + 1000);
    return 0;
}

// End to end: the track receives the microphone doubled into stereo, the callback's change
// included; without user data unprocessed. Close waits for the thread.
TEST_F(RecorderJvm, LoopPlaysTheMicrophoneThroughTheCallback) {
    int userData = 0;
    struct {
        void* userData;
        int added;
    } cases[] = {{&userData, 1000}, {nullptr, 0}};
    for (auto c : cases) {
        EmbeddedJvm::SetStaticBool(env, kRecord, "realTime", true);
        SetSource(env, 24000);  // one second
        EmbeddedJvm::SetStaticBool(env, kTrack, "capture", true);
        TakeCaptured(env);
        const int trackReleased = EmbeddedJvm::GetStaticInt(env, kTrack, "released");
        const int recorderReleased = Record(env, "released");
        const int created = Record(env, "created");
        CRecPlayer p;
        p.SetAudioCallback(AddOne, c.userData);
        ASSERT_EQ(p.Open(true), 0);
        EXPECT_TRUE(p.IsRunning());
        EXPECT_EQ(p.Open(true), 0);  // no second thread
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(p.Close(), 0);
        EXPECT_FALSE(p.IsRunning());
        EXPECT_EQ(Record(env, "created"), created + 1);
        EXPECT_EQ(EmbeddedJvm::GetStaticInt(env, kTrack, "released"), trackReleased + 1);
        EXPECT_EQ(Record(env, "released"), recorderReleased + 1);
        EmbeddedJvm::SetStaticBool(env, kTrack, "capture", false);
        const std::vector<int16_t> played = TakeCaptured(env);
        ASSERT_GE(played.size(), 2u * 2400) << "at least 100 ms played";
        int wrong = 0;
        for (size_t f = 0; f < played.size() / 2; ++f) {
            const int16_t want = int16_t(1 + f + c.added);
            wrong += played[2 * f] != want || played[2 * f + 1] != want;
        }
        EXPECT_EQ(wrong, 0) << c.added;
    }
    EmbeddedJvm::SetStaticBool(env, kRecord, "realTime", false);
}

// No usable buffer size (the platform answers errors): the thread ends at once, nothing opened.
TEST_F(RecorderJvm, LoopEndsWithoutABufferSize) {
    EmbeddedJvm::SetStaticInt(env, kRecord, "forcedMinBufferSize", -2);
    EmbeddedJvm::SetStaticInt(env, kTrack, "forcedMinBufferSize", -2);
    const int created = Record(env, "created"), tracks = EmbeddedJvm::GetStaticInt(env, kTrack, "created");
    CRecPlayer p;
    EXPECT_LE(p.GetBufferSize(), 0);
    ASSERT_EQ(p.Open(true), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (p.IsRunning() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(p.IsRunning());
    EXPECT_EQ(Record(env, "created"), created);
    EXPECT_EQ(EmbeddedJvm::GetStaticInt(env, kTrack, "created"), tracks);
    // A later Open starts a new thread once the sizes are good again.
    EmbeddedJvm::SetStaticInt(env, kRecord, "forcedMinBufferSize", 0);
    EmbeddedJvm::SetStaticInt(env, kTrack, "forcedMinBufferSize", 0);
    ASSERT_EQ(p.Open(true), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(p.IsRunning());
    EXPECT_EQ(Record(env, "created"), created + 1);
    p.Close();
    EXPECT_FALSE(p.IsRunning());
}

// A recorder that cannot start leaves the loop playing silence until it is closed.
TEST_F(RecorderJvm, LoopRunsOnWithoutAMicrophone) {
    EmbeddedJvm::SetStaticBool(env, kRecord, "failInitialisation", true);
    EmbeddedJvm::SetStaticBool(env, kTrack, "capture", true);
    TakeCaptured(env);
    CRecPlayer p;
    ASSERT_EQ(p.Open(true), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(p.IsRunning());
    p.Close();
    EmbeddedJvm::SetStaticBool(env, kTrack, "capture", false);
    const std::vector<int16_t> played = TakeCaptured(env);
    EXPECT_GT(played.size(), 0u);
    for (int16_t s : played) ASSERT_EQ(s, 0);
}

// The process-wide embedded-audio recorder-player gets the SDK's VM: its callback thread is
// attached while it runs, so a user callback may call Java.
TEST_F(RecorderJvm, HelperInstanceCallsBackOnAnAttachedThread) {
    setenv("KARAOKE_SLES_CLOCK", "fast", 1);
    static std::atomic<int> attached, detached;
    attached = detached = 0;
    int userData = 0;
    auto probe = [](char*, int, void*) -> int {
        ++(zqktv::GetEnv() ? attached : detached);
        return 0;
    };
    zqktv::IRecPlayer* p = zqktv::IRecPlayerHelper::Inst();
    p->SetAudioCallback(probe, &userData);
    ASSERT_EQ(p->Open(true), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (attached < 20 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    p->Close();
    zqktv::IRecPlayerHelper::ReleaseInst();
    unsetenv("KARAOKE_SLES_CLOCK");
    EXPECT_GE(attached, 20);
    EXPECT_EQ(detached, 0);
}

}  // namespace
