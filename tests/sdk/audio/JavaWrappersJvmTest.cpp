// The audio-track, input-stream and HTTP wrappers, and the MP3 decoder's download and listener
// modes, against the Java stand-ins in an embedded VM (-Xcheck:jni).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "CKAudioTrack.h"
#include "CKHttp.h"
#include "SdkJvm.h"
#include "readers/CAudioReader.h"
#include "readers/CAudioReader2.h"
#include "readers/CMp3Decoder.h"

namespace {

using Clock = std::chrono::steady_clock;
using zqktv::CAudioReader;
using zqktv::CAudioReader2;
using zqktv::CKAudioTrack;
using zqktv::CKHttp;
using zqktv::CMp3Decoder;

const char kTrack[] = "android/media/AudioTrack";

long MsSince(Clock::time_point t) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Expands to declarations in the test's own scope: env for the lines below, and frame_, which
// lives until the test ends. GTEST_SKIP returns from the enclosing function, so the macro belongs
// directly in a test body and not in a helper that returns a value.
#define JVM_OR_SKIP(env)                                    \
    JNIEnv* env = SdkJvmEnv();                              \
    if (!env) GTEST_SKIP() << EmbeddedJvm::Error();         \
    EmbeddedJvm::LocalFrame frame_(env)

// Every JNI call of the tests is followed by this check (-Xcheck:jni asks for it).
void Checked(JNIEnv* env) {
    if (env->ExceptionCheck()) {
        // Describe has to come before Clear, which drops the exception. Once it is cleared, later
        // JNI calls are allowed again and the test can go on, marked as failed.
        env->ExceptionDescribe();
        env->ExceptionClear();
        ADD_FAILURE() << "a Java exception in the test's own calls";
    }
}

jmethodID Method(JNIEnv* env, jclass c, const char* name, const char* sig, bool isStatic = false) {
    jmethodID id = isStatic ? env->GetStaticMethodID(c, name, sig) : env->GetMethodID(c, name, sig);
    Checked(env);
    return id;
}

// Returns the number of bytes captured since the previous call, because it empties the Java stream
// after reading its size. A call whose result is ignored just discards what is left over.
jint CapturedBytes(JNIEnv* env) {
    jclass c = env->FindClass(kTrack);
    Checked(env);
    jfieldID f = env->GetStaticFieldID(c, "captured", "Ljava/io/ByteArrayOutputStream;");
    Checked(env);
    jobject out = env->GetStaticObjectField(c, f);
    jclass oc = env->GetObjectClass(out);
    const jint n = env->CallIntMethod(out, Method(env, oc, "size", "()I"));
    Checked(env);
    env->CallVoidMethod(out, Method(env, oc, "reset", "()V"));
    Checked(env);
    return n;
}

TEST(AudioTrackJvm, MinBufferSizeChannelConfigurations) {
    JVM_OR_SKIP(env);
    struct {
        // One channel gives 4 and two give 12. Six channels give the same 12 as two.
        int channels, config;
    } cases[] = {{2, 12}, {1, 4}, {6, 12}};
    for (auto c : cases) {
        EXPECT_GT(CKAudioTrack::GetMinBufSize(44100, c.channels), 0);
        EXPECT_EQ(EmbeddedJvm::GetStaticInt(env, kTrack, "lastMinBufferChannelConfig"), c.config) << c.channels;
    }
    EXPECT_EQ(CKAudioTrack::GetMinBufSize(1000, 2), -2);  // the platform's error passes through
}

TEST(AudioTrackJvm, OpenPlaysOnceAndReportsFailures) {
    JVM_OR_SKIP(env);
    CKAudioTrack track;
    ASSERT_EQ(track.Open(48000, 1, 4096), 0);
    EXPECT_EQ(EmbeddedJvm::GetStaticInt(env, kTrack, "lastStreamType"), 3);
    EXPECT_EQ(EmbeddedJvm::GetStaticInt(env, kTrack, "lastChannelConfig"), 4);
    EXPECT_EQ(EmbeddedJvm::GetStaticInt(env, kTrack, "lastFormat"), 2);
    EXPECT_EQ(EmbeddedJvm::GetStaticInt(env, kTrack, "lastBufferSize"), 4096);
    EXPECT_EQ(EmbeddedJvm::GetStaticInt(env, kTrack, "lastMode"), 1);
    // The Java counters are static and keep counting across tests, so they are compared with a
    // value read just before the step and not with fixed numbers.
    const jint created = EmbeddedJvm::GetStaticInt(env, kTrack, "created");
    EXPECT_EQ(track.Open(44100, 2, 4096), 1);  // keeps the first track
    EXPECT_EQ(EmbeddedJvm::GetStaticInt(env, kTrack, "created"), created);
    EXPECT_TRUE(track.Running());
    track.Close();
    EXPECT_FALSE(track.Running());
    // A bad rate throws in the constructor; an uninitialised track throws at "play" and is
    // released. Both give 2 with nothing pending.
    EXPECT_EQ(track.Open(1000, 2, 4096), 2);
    EXPECT_FALSE(env->ExceptionCheck());
    // Read after the failed open above, so that only the release of the uninitialised track is
    // counted.
    const jint released = EmbeddedJvm::GetStaticInt(env, kTrack, "released");
    ASSERT_TRUE(EmbeddedJvm::SetStaticBool(env, kTrack, "failInitialisation", true));
    EXPECT_EQ(track.Open(44100, 2, 4096), 2);
    EXPECT_FALSE(env->ExceptionCheck());
    EXPECT_EQ(EmbeddedJvm::GetStaticInt(env, kTrack, "released"), released + 1);
    EXPECT_FALSE(track.Running());
    // The same object opens normally after both failures. The flag is not cleared here, so the
    // Java class has to apply it to one track only.
    EXPECT_EQ(track.Open(44100, 2, 4096), 0);
}

TEST(AudioTrackJvm, PositionInMilliseconds) {
    JVM_OR_SKIP(env);
    struct {
        // The position is frames * 1000 / rate, so 11025 frames at 22050 Hz are 500 ms. In the
        // third row the product is 26,460,000,000, which does not fit in 32 bits and shows that
        // the arithmetic must be wider.
        int rate, frames, ms;
    } cases[] = {{44100, 44100, 1000}, {48000, 48000, 1000}, {44100, 26460000, 600000}, {22050, 11025, 500}};
    for (auto c : cases) {
        CKAudioTrack track;
        ASSERT_EQ(track.Open(c.rate, 2, 8192), 0);
        ASSERT_TRUE(EmbeddedJvm::SetStaticInt(env, kTrack, "forcedHeadPosition", c.frames));
        EXPECT_EQ(track.GetPosition(), c.ms) << c.rate << " " << c.frames;
    }
    // Ends the forced position, which is static and would otherwise replace the real one in the
    // next test.
    EmbeddedJvm::SetStaticInt(env, kTrack, "forcedHeadPosition", -1);
    CKAudioTrack none;
    EXPECT_EQ(none.GetPosition(), 0);
}

TEST(AudioTrackJvm, WriteAtPaceAndNothingOnceStopped) {
    JVM_OR_SKIP(env);
    EmbeddedJvm::SetStaticBool(env, kTrack, "capture", true);
    // Drops whatever earlier tests left in the static capture stream.
    CapturedBytes(env);
    CKAudioTrack track;
    ASSERT_EQ(track.Open(44100, 2, 8192), 0);
    // 4410 frames of two samples at 44100 Hz last 100 ms and take 17640 bytes. Write counts in
    // bytes, hence the factor 2 on the size.
    std::vector<int16_t> pcm(2 * 4410, 100);  // 100 ms
    const auto t = Clock::now();
    EXPECT_EQ(track.Write(pcm.data(), int(pcm.size() * 2)), int(pcm.size() * 2));
    // Write must block for about as long as the sound lasts; 10 ms are allowed for timing.
    EXPECT_GE(MsSince(t), 90);
    EXPECT_EQ(CapturedBytes(env), jint(pcm.size() * 2));
    EXPECT_EQ(track.GetPosition(), 100);
    track.Pause();
    EXPECT_EQ(track.Write(pcm.data(), 400), 400);  // a paused track takes the call
    track.Play();
    track.Stop();
    // Read after the paused write, so the comparison covers only the writes after Stop and after
    // Close. Both still report the full size, as if the data had been played.
    const jint writes = EmbeddedJvm::GetStaticInt(env, kTrack, "writes");
    EXPECT_EQ(track.Write(pcm.data(), 4000), 4000);
    track.Close();
    EXPECT_EQ(track.Write(pcm.data(), 4000), 4000);
    EXPECT_EQ(EmbeddedJvm::GetStaticInt(env, kTrack, "writes"), writes);  // Java never called
    // Covers everything since the check above emptied the stream, so the 400 bytes handed over
    // while paused must not be captured either.
    EXPECT_EQ(CapturedBytes(env), 0);
    EmbeddedJvm::SetStaticBool(env, kTrack, "capture", false);
}

jobject NewObject(JNIEnv* env, const char* cls) {
    jclass c = env->FindClass(cls);
    Checked(env);
    jobject o = env->NewObject(c, Method(env, c, "<init>", "()V"));
    Checked(env);
    return o;
}

TEST(KHttpJvm, ExceptionsGiveNeutralResults) {
    JVM_OR_SKIP(env);
    CKHttp http(NewObject(env, "jvmtest/ThrowingConnection"));
    char buf[16];
    EXPECT_EQ(http.Read(buf, sizeof(buf)), -1);  // before Connect
    EXPECT_FALSE(http.Connect());
    EXPECT_FALSE(env->ExceptionCheck());
    EXPECT_EQ(http.GetResponseCode(), 0);
    EXPECT_EQ(http.GetContentLength(), 0);
    EXPECT_EQ(http.GetInputStream(), nullptr);
    // Read reports -1 after a failed Connect just as before one, which a caller cannot take for an
    // empty read of 0.
    EXPECT_EQ(http.Read(buf, sizeof(buf)), -1);
    http.Disconnect();
    EXPECT_FALSE(env->ExceptionCheck());
    // A null connection is accepted and behaves like one that fails.
    CKHttp none(nullptr);
    EXPECT_FALSE(none.Connect());
    EXPECT_EQ(none.GetResponseCode(), 0);
}

// Starts the loopback server with the body; returns a new connection to it.
jobject Serve(JNIEnv* env, const std::vector<uint8_t>& body, int status, bool withLength, int cutAfter) {
    jclass c = env->FindClass("jvmtest/LoopbackHttp");
    Checked(env);
    jbyteArray bytes = env->NewByteArray(jsize(body.size()));
    Checked(env);
    env->SetByteArrayRegion(bytes, 0, jsize(body.size()), reinterpret_cast<const jbyte*>(body.data()));
    // The signature takes the body, the status, whether to announce a length, and the number of
    // bytes after which to cut, with -1 for the whole body. It returns the port that the
    // connection is then opened on.
    const jint port = env->CallStaticIntMethod(c, Method(env, c, "start", "([BIZI)I", true), bytes, status,
                                               withLength ? JNI_TRUE : JNI_FALSE, cutAfter);
    Checked(env);
    jobject conn = env->CallStaticObjectMethod(c, Method(env, c, "open", "(I)Ljava/net/HttpURLConnection;", true), port);
    Checked(env);
    return conn;
}

void StopServer(JNIEnv* env) {
    jclass c = env->FindClass("jvmtest/LoopbackHttp");
    Checked(env);
    env->CallStaticVoidMethod(c, Method(env, c, "stop", "()V", true));
    Checked(env);
}

TEST(KHttpJvm, ReadsTheBody) {
    JVM_OR_SKIP(env);
    std::vector<uint8_t> body(10000);
    for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i * 7);
    jobject conn = Serve(env, body, 200, true, -1);
    ASSERT_NE(conn, nullptr);
    CKHttp http(conn);
    ASSERT_TRUE(http.Connect());
    EXPECT_EQ(http.GetResponseCode(), 200);
    EXPECT_EQ(http.GetContentLength(), 10000);
    // Read returns the bytes it got and a negative number at the end, so the loop also goes on
    // after a 0. The body of 10000 bytes needs at least three reads of 4096.
    std::vector<uint8_t> got;
    char buf[4096];
    int n;
    while ((n = http.Read(buf, sizeof(buf))) >= 0) got.insert(got.end(), buf, buf + n);
    EXPECT_EQ(got, body);
    http.Disconnect();
    EXPECT_EQ(http.Read(buf, sizeof(buf)), -1);
    StopServer(env);
}

std::string StorageDir() {
    const std::string dir = fixtures::Path("external");
    // The result is ignored because the folder exists from the second call on.
    mkdir(dir.c_str(), 0775);
    return dir;
}

// Works for any reader whose Read counts samples, returns 0 while nothing is ready and a negative
// number at the end. On 0 it sleeps for 1 ms so as not to spin. When the time runs out it returns
// what it has, so a stall shows as a short result.
template <class Reader>
std::vector<int16_t> DecodeAll(Reader& d, int waitMs = 20000) {
    std::vector<int16_t> out;
    short buf[4096];
    const auto t = Clock::now();
    while (MsSince(t) < waitMs) {
        const int n = d.Read(buf, 4096);
        if (n < 0) break;
        if (n == 0) usleep(1000);
        out.insert(out.end(), buf, buf + (n > 0 ? n : 0));
    }
    return out;
}

// The song's samples as the decoder gives them from the file.
std::vector<int16_t> FileDecode(const std::string& path) {
    CMp3Decoder fromFile;
    EXPECT_EQ(fromFile.Open(path.c_str(), 0, 0), 0);
    return DecodeAll(fromFile);
}

TEST(Mp3DownloadJvm, DecodesTheDownloadedSong) {
    JVM_OR_SKIP(env);
    // Has to precede the decoder, which asks for the storage folder in its constructor.
    ASSERT_TRUE(EmbeddedJvm::SetStaticString(env, "android/os/Environment", "externalStorage", StorageDir().c_str()));
    const std::string path = fixtures::Cbr128(false);
    const std::vector<uint8_t> song = fixtures::Bytes(path);
    const std::vector<int16_t> expected = FileDecode(path);

    CMp3Decoder d;
    const std::string tmp = d.TmpFileName();
    // rfind with position 0 can only match at the start, so this tests for a prefix. What follows
    // the prefix differs from decoder to decoder.
    ASSERT_EQ(tmp.rfind(StorageDir() + "/Download/90220DA1-1ADE-47F3-BCFB-AC1519064B37", 0), 0u) << tmp;
    CMp3Decoder other;
    EXPECT_NE(tmp, std::string(other.TmpFileName()));  // one file per decoder
    // Open returns 0 as soon as the download is under way. The outcome appears later in
    // GetOpenState: 0 while pending, 1 once open and 2 after a failure.
    ASSERT_EQ(d.Open(Serve(env, song, 200, true, -1), 0, 0), 0);
    const auto t = Clock::now();
    while (d.GetOpenState() == 0 && MsSince(t) < 10000) usleep(5000);
    ASSERT_EQ(d.GetOpenState(), 1);
    EXPECT_EQ(d.GetTotalSize(), int(song.size()));
    EXPECT_EQ(access(tmp.c_str(), F_OK), 0);
    // Decoding while downloading must give exactly the samples that the file gives.
    EXPECT_EQ(DecodeAll(d), expected);
    d.Close();
    EXPECT_NE(access(tmp.c_str(), F_OK), 0);  // gone with the download
    StopServer(env);
}

TEST(Mp3DownloadJvm, FailuresAndCuts) {
    JVM_OR_SKIP(env);
    ASSERT_TRUE(EmbeddedJvm::SetStaticString(env, "android/os/Environment", "externalStorage", StorageDir().c_str()));
    const std::vector<uint8_t> song = fixtures::Bytes(fixtures::Cbr128(false));
    {
        CMp3Decoder d;
        ASSERT_EQ(d.Open(Serve(env, song, 404, true, -1), 0, 0), 0);
        const auto t = Clock::now();
        while (d.GetOpenState() == 0 && MsSince(t) < 10000) usleep(5000);
        // The refusal shows only in the state, as Open itself has already returned 0.
        EXPECT_EQ(d.GetOpenState(), 2);
        const std::string tmp = d.TmpFileName();
        d.Close();
        EXPECT_NE(access(tmp.c_str(), F_OK), 0);
    }
    {
        // No content length: never decoded, until the close.
        CMp3Decoder d;
        ASSERT_EQ(d.Open(Serve(env, song, 200, false, -1), 0, 0), 0);
        // Long enough for the loopback download to get going; the state must still be pending
        // after it.
        usleep(800 * 1000);
        EXPECT_EQ(d.GetOpenState(), 0);
        short buf[64];
        EXPECT_EQ(d.Read(buf, 64), 0);
        const auto t = Clock::now();
        d.Close();
        // Close must not wait for a length that never comes.
        EXPECT_LT(MsSince(t), 500);
    }
    {
        // Cut after 60,000 bytes of the announced length: the song ends there.
        CMp3Decoder d;
        ASSERT_EQ(d.Open(Serve(env, song, 200, true, 60000), 0, 0), 0);
        const auto t = Clock::now();
        while (d.GetOpenState() == 0 && MsSince(t) < 10000) usleep(5000);
        ASSERT_EQ(d.GetOpenState(), 1);
        const std::vector<int16_t> out = DecodeAll(d);
        // An MP3 frame here takes about 417.96 bytes and gives 1152 samples for each of two
        // channels, 2304 in all. So 60000 bytes hold about 143.6 frames or 330,700 samples. Four
        // frames either way allow for the cut and for the decoder's start.
        EXPECT_NEAR(double(out.size()), 60000 / 417.96 * 2304, 4 * 2304);
        d.Close();
    }
    StopServer(env);
}

TEST(Mp3DownloadJvm, TemporaryPathNeedsAStorageFolder) {
    JVM_OR_SKIP(env);
    const char* env_ = "android/os/Environment";
    ASSERT_TRUE(EmbeddedJvm::SetStaticString(env, env_, "externalStorage", nullptr));
    {
        CMp3Decoder d;
        EXPECT_STREQ(d.TmpFileName(), "");
        // Without a path there is nowhere to store the download, so Open fails at once with 2 and
        // does not leave it to the state.
        EXPECT_EQ(d.Open(NewObject(env, "jvmtest/ThrowingConnection"), 0, 0), 2);
    }
    EmbeddedJvm::SetStaticBool(env, env_, "failNext", true);
    {
        CMp3Decoder d;
        EXPECT_STREQ(d.TmpFileName(), "");
        EXPECT_FALSE(env->ExceptionCheck());
    }
    // A folder whose path leaves no room for the name within 255 characters.
    const std::string deep = StorageDir() + "/" + std::string(200, 'd');
    // The slash, the 200 letters, "/Download/" and the 36 characters of the name make 247 before
    // the storage folder's own path is added. The folder is created so that the length alone can
    // be the reason for the empty name.
    mkdir(deep.c_str(), 0775);
    EmbeddedJvm::SetStaticString(env, env_, "externalStorage", deep.c_str());
    {
        CMp3Decoder d;
        EXPECT_STREQ(d.TmpFileName(), "");
    }
    // A file-mode decoder never deletes anything in the Download folder.
    EmbeddedJvm::SetStaticString(env, env_, "externalStorage", StorageDir().c_str());
    const std::string planted = StorageDir() + "/Download/90220DA1-1ADE-47F3-BCFB-AC1519064B37";
    // Planted under the common start of the decoders' temporary names, where a deletion by mistake
    // would hit it.
    fixtures::Write("external/Download/90220DA1-1ADE-47F3-BCFB-AC1519064B37", {1, 2, 3});
    {
        CMp3Decoder d;
        ASSERT_EQ(d.Open(fixtures::Cbr128(false).c_str(), 0, 0), 0);
        d.Close();
    }
    EXPECT_EQ(access(planted.c_str(), F_OK), 0);
}

TEST(Mp3DownloadJvm, ListenerHearsProgressAndTheEnd) {
    JVM_OR_SKIP(env);
    // A local reference is valid only on the thread that made it and within its frame. The global
    // one can be used from any thread until it is deleted at the end.
    jobject listener = env->NewGlobalRef(NewObject(env, "jvmtest/DecodeListener"));
    const std::string path = fixtures::Cbr128(false);
    const int size = int(fixtures::Bytes(path).size());
    // Has to be on the heap: with a listener the decoder deletes itself, so the test must neither
    // delete it nor keep it on the stack.
    CMp3Decoder* d = new CMp3Decoder(listener);
    ASSERT_EQ(d->Open(path.c_str(), 0, 0), 0);
    DecodeAll(*d);  // the decoder deletes itself once decoding has ended: no call after this
    d = nullptr;
    jclass c = env->GetObjectClass(listener);
    auto field = [&](const char* name) {
        jfieldID f = env->GetFieldID(c, name, "I");
        Checked(env);
        return env->GetIntField(listener, f);
    };
    const auto t = Clock::now();
    while (field("completions") == 0 && MsSince(t) < 5000) usleep(5000);
    EXPECT_EQ(field("completions"), 1);
    // Expects about one call for each 4096 bytes, with a small allowance. A file of 200,000 bytes
    // would need more than 48 - 2 = 46 calls.
    EXPECT_GT(field("progressCalls"), size / 4096 - 2);
    EXPECT_EQ(field("lastProcessed"), size);
    EXPECT_EQ(field("lastTotal"), size);
    usleep(100 * 1000);
    env->DeleteGlobalRef(listener);
}

// A close while the download runs: the download thread stops calling the decoder.
TEST(Mp3DownloadJvm, CloseDuringADownload) {
    JVM_OR_SKIP(env);
    EmbeddedJvm::SetStaticString(env, "android/os/Environment", "externalStorage", StorageDir().c_str());
    const std::vector<uint8_t> song = fixtures::Bytes(fixtures::Cbr128(false, 65));
    for (int i = 0; i < 5; ++i) {
        CMp3Decoder* d = new CMp3Decoder();
        ASSERT_EQ(d->Open(Serve(env, song, 200, true, -1), 0, 0), 0);
        // Closes after 0, 20, 40, 60 and 80 ms, so that the close meets the download at different
        // stages.
        usleep(i * 20 * 1000);
        d->Close();
        // Deleting right after Close is the point of the test: a later call from the download
        // thread would touch freed memory.
        delete d;
    }
    // Leaves time for such a late call to happen while the test is still running, before the
    // server stops.
    usleep(300 * 1000);
    StopServer(env);
}

// The song readers on a Java thread: the loader of a download, and the thin reader (whose
// decoder asks Java for its folder when constructed).
TEST(SongReaderJvm, OpenHttpLoadsTheDownload) {
    JVM_OR_SKIP(env);
    ASSERT_TRUE(EmbeddedJvm::SetStaticString(env, "android/os/Environment", "externalStorage", StorageDir().c_str()));
    const std::string path = fixtures::Cbr128(false);
    const std::vector<uint8_t> song = fixtures::Bytes(path);
    const std::vector<int16_t> expected = FileDecode(path);

    CAudioReader r;
    // Unlike the decoder's Open, OpenHttp returns only when the outcome is known. The format can
    // be read at once, and a refusal comes back as the return value.
    ASSERT_EQ(r.OpenHttp(Serve(env, song, 200, true, -1)), 0);
    EXPECT_EQ(r.GetSamprate(), 44100);
    EXPECT_EQ(r.GetChannels(), 2);
    EXPECT_EQ(r.GetContentSize(), int(song.size()));
    EXPECT_GT(r.GetDuration(), 11900);
    EXPECT_EQ(DecodeAll(r), expected);
    r.Close();
    // A refused download: 1003.
    CAudioReader refused;
    EXPECT_EQ(refused.OpenHttp(Serve(env, song, 404, true, -1)), 1003);
    StopServer(env);

    CAudioReader2 thin;
    ASSERT_EQ(thin.Open(path.c_str(), 48000, 2, 2), 0);
    // The rate reported is the song's own, not the 48000 passed to Open.
    EXPECT_EQ(thin.GetSamprate(), 44100);
    short first[2048];
    int m = 0;
    const auto t2 = Clock::now();
    while ((m = thin.Read(first, 2048)) == 0 && MsSince(t2) < 5000) usleep(500);
    // Read gives 0 until samples are ready, and then the first non-zero result must fill the whole
    // request.
    EXPECT_EQ(m, 2048);
}

}  // namespace
