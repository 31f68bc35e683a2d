/*
 * Tests the layer between the SDK's native code and Java: the cached VM, attaching threads to it,
 * copying byte arrays, finding the application's package name, and reading or writing object
 * fields by name. The first two tests need no VM, and the others run on the embedded one through
 * the fixture. A rule repeated throughout is that a failed lookup gives a neutral result and
 * leaves no Java exception pending. Static Java state is shared between tests, so those that
 * change it put it back.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <thread>

#include "JNITools.h"
#include "JavaBridge.h"
#include "LogCapture.h"
#include "SdkJvm.h"

using namespace zqktv;

namespace {

TEST(JavaBridge, WithoutAVmThereIsNoEnvironmentAndNoAttachment) {
    // The VM pointer is kept for the whole process, so after a test that sets it this case can no
    // longer be observed.
    if (CachedJvm()) GTEST_SKIP() << "a VM was handed to the SDK earlier in this process";
    EXPECT_EQ(GetEnv(), nullptr);
    EXPECT_EQ(AttachCurrentThreadToJvm(), nullptr);
    // Its destructor also runs without a VM here, so it has to cope with having attached nothing.
    JvmThreadAttachment attachment;
    EXPECT_EQ(attachment.Env(), nullptr);
}

TEST(JNITools, ClocksGiveThirteenDigitMillisecondsAndAgree) {
    const int64_t before = GetSysTime();
    const int64_t ms = JNITools::GetCurrSysTimeMiniSec();
    const int64_t s = JNITools::GetCurrSysTimeSec();
    const int64_t after = GetSysTime();
    EXPECT_EQ(std::to_string(ms).size(), 13u);
    EXPECT_LE(before, ms);
    EXPECT_LE(ms, after);
    // Whole-second division keeps the order, so the bounds hold across a second boundary too: with
    // 1999 before and 2001 after, the seconds may be 1 or 2.
    EXPECT_LE(before / 1000, s);
    EXPECT_LE(s, after / 1000);
    EXPECT_GT(s, INT32_MAX / 2);   // present-day seconds, and milliseconds far beyond 32 bits
}

class JavaBridgeJvm : public SdkJvmTest {
protected:
    // Takes the length separately so that zero bytes inside the data reach the Java array.
    jbyteArray Bytes(const char* data, int n) {
        jbyteArray a = env->NewByteArray(n);
        env->SetByteArrayRegion(a, 0, n, reinterpret_cast<const jbyte*>(data));
        return a;
    }
    // The signature is a JNI type descriptor, such as "[B" for a byte array, and must match the
    // field's declaration. A null value clears the field.
    void SetField(jobject obj, const char* name, const char* sig, jobject value) {
        jclass cls = env->GetObjectClass(obj);
        env->SetObjectField(obj, env->GetFieldID(cls, name, sig), value);
    }
};

TEST_F(JavaBridgeJvm, LoadHookKeepsTheVmLogsItsVersionsAndAnswersJni12) {
    LogCapture log;
    // 0x00010002 is JNI_VERSION_1_2, the version the library tells the VM it needs.
    EXPECT_EQ(JNI_OnLoad(EmbeddedJvm::Vm(), nullptr), 0x00010002);
    EXPECT_EQ(CachedJvm(), EmbeddedJvm::Vm());
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "I/KLog: KAudio version: KPlayer(2.0.6), VocalPitch(1.0.1), KRecPlayer(2.2.0)");
    // This thread is already attached, so the SDK must find the same environment through the VM it
    // has just kept.
    EXPECT_EQ(GetEnv(), env);
}

TEST_F(JavaBridgeJvm, WorkerThreadsAttachForTheirLifeAndJavaThreadsStayAttached) {
    SdkJvmEnv();
    JNIEnv* seen = nullptr;
    // Starts as a non-null marker, as does the next one, so that null below proves the worker
    // stored what GetEnv gave it. The variable expected to be non-null starts as null instead.
    JNIEnv* afterDetach = reinterpret_cast<JNIEnv*>(1);
    JNIEnv* beforeAttach = reinterpret_cast<JNIEnv*>(1);
    std::thread worker([&] {
        beforeAttach = GetEnv();
        {
            // The inner block sets the lifetime: the thread is attached from here to the closing
            // brace, and the GetEnv after it must find nothing.
            JvmThreadAttachment attachment;
            seen = GetEnv();
            EXPECT_EQ(seen, attachment.Env());
        }
        afterDetach = GetEnv();
    });
    worker.join();
    EXPECT_EQ(beforeAttach, nullptr);
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(afterDetach, nullptr);

    // An attachment on a thread that was attached already leaves it attached.
    { JvmThreadAttachment attachment; EXPECT_EQ(attachment.Env(), env); }
    // Had the inner attachment detached this thread, the fixture's env would be invalid for the
    // rest of the test.
    EXPECT_EQ(GetEnv(), env);
}

TEST_F(JavaBridgeJvm, ByteArrayCopiesEndInAZeroByte) {
    EXPECT_EQ(JNITools::ConvertJByteaArrayToChars(env, nullptr), nullptr);
    // An empty array still gives a buffer, holding just the ending zero, which sets it apart from
    // a null array. The caller owns the buffer and frees it with delete[].
    std::unique_ptr<char[]> empty(JNITools::ConvertJByteaArrayToChars(env, Bytes("", 0)));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);
    std::unique_ptr<char[]> copy(JNITools::ConvertJByteaArrayToChars(env, Bytes("ab\0\xff", 4)));
    // Compares five bytes, the four copied and the added zero. A string comparison would stop at
    // the zero in the middle and miss the 0xff.
    EXPECT_EQ(memcmp(copy.get(), "ab\0\xff\0", 5), 0);
}

TEST_F(JavaBridgeJvm, PackageNameComesFromTheCurrentApplication) {
    // Turns null into a visible text, so a failed lookup shows up as a mismatch and not as a
    // crash. The UTF characters are copied before they are released.
    auto text = [&](jstring s) {
        if (!s) return std::string("<null>");
        const char* utf = env->GetStringUTFChars(s, nullptr);
        std::string t = utf;
        env->ReleaseStringUTFChars(s, utf);
        return t;
    };
    EXPECT_EQ(text(getPackageName(env)), "com.tamrel.ktv.standin");
    EXPECT_NE(getApplication(env), nullptr);

    // Each way it can fail gives null, with nothing left pending.
    struct { const char* cls; const char* field; } failures[] = {
        {"android/app/Application", "failing"},
        {"android/app/ActivityThread", "failing"},
    };
    for (auto f : failures) {
        EmbeddedJvm::SetStaticBool(env, f.cls, f.field, true);
        // These checks do not end the test on failure, so the flag is still reset below for later
        // users of the same VM.
        EXPECT_EQ(getPackageName(env), nullptr) << f.cls;
        EXPECT_FALSE(env->ExceptionCheck()) << f.cls;
        EmbeddedJvm::SetStaticBool(env, f.cls, f.field, false);
    }
    jclass thread = env->FindClass("android/app/ActivityThread");
    jfieldID app = env->GetStaticFieldID(thread, "application", "Landroid/app/Application;");
    // Keeps the application object so that it can be restored at the end. With none set, both
    // lookups have to give null.
    jobject saved = env->GetStaticObjectField(thread, app);
    env->SetStaticObjectField(thread, app, nullptr);
    EXPECT_EQ(getPackageName(env), nullptr);
    EXPECT_EQ(getApplication(env), nullptr);
    env->SetStaticObjectField(thread, app, saved);
}

TEST_F(JavaBridgeJvm, CharsFieldStopsAtZeroAndAlwaysEndsInsideTheDestination) {
    jobject obj = NewObject("jvmtest/Fields");
    // The length is given apart from the text because "hi\0there" has 8 bytes. A destination of 4
    // holds three characters and the ending zero, and one of 1 holds the zero alone.
    struct { const char* bytes; int n; size_t destSize; const char* expect; } cases[] = {
        {"hello", 5, 15, "hello"},     // no zero byte in the array: ended after its length
        {"hi\0there", 8, 15, "hi"},    // stops at the first zero byte
        {"hello", 5, 4, "hel"},        // cut to the destination
        {"hello", 5, 1, ""},
    };
    for (auto c : cases) {
        SetField(obj, "bytes", "[B", Bytes(c.bytes, c.n));
        char dest[16];
        memset(dest, 'q', sizeof dest);
        GetCharsFiledValue(env, obj, "bytes", dest, c.destSize);
        EXPECT_STREQ(dest, c.expect) << c.bytes << " into " << c.destSize;
        // The largest size in the table is 15, so this index stays inside the 16-byte buffer.
        EXPECT_EQ(dest[c.destSize], 'q');   // nothing written past the size given
    }
    char dest[8] = "xxxxxxx";
    SetField(obj, "bytes", "[B", nullptr);
    GetCharsFiledValue(env, obj, "bytes", dest, sizeof dest);
    EXPECT_STREQ(dest, "");
    // Filled again because the call before has emptied it, and an empty result would otherwise
    // prove nothing.
    strcpy(dest, "xxxxxxx");
    GetCharsFiledValue(env, obj, "noSuchField", dest, sizeof dest);
    EXPECT_STREQ(dest, "");
    EXPECT_FALSE(env->ExceptionCheck());
    GetCharsFiledValue(env, obj, "bytes", nullptr, 0);  // nothing to write into
}

TEST_F(JavaBridgeJvm, StringFieldIsCutAtACharacterBoundary) {
    jobject obj = NewObject("jvmtest/Fields");
    // A size of 3 leaves two bytes for text: 'a' fits, but the next letter takes c3 b1, and half
    // of it would be invalid UTF-8, so it is dropped whole. The literals are split before "b"
    // because the hex escape would otherwise take that letter as another digit.
    struct { const char* text; size_t destSize; const char* expect; } cases[] = {
        {"room 12", 16, "room 12"},
        {"room 12", 5, "room"},
        {"a\xc3\xb1" "b", 3, "a"},          // the two-byte letter does not fit whole
        {"a\xc3\xb1" "b", 4, "a\xc3\xb1"},
    };
    for (auto c : cases) {
        SetField(obj, "text", "Ljava/lang/String;", env->NewStringUTF(c.text));
        char dest[16];
        memset(dest, 'q', sizeof dest);
        GetStringFieldValue(env, obj, "text", dest, c.destSize);
        EXPECT_STREQ(dest, c.expect) << c.text << " into " << c.destSize;
    }
    char dest[8] = "xxxxxxx";
    // A null string reads as empty text, so the old content of dest must be gone.
    SetField(obj, "text", "Ljava/lang/String;", nullptr);
    GetStringFieldValue(env, obj, "text", dest, sizeof dest);
    EXPECT_STREQ(dest, "");
}

TEST_F(JavaBridgeJvm, ScalarFieldsReadAndWrite) {
    jobject obj = NewObject("jvmtest/Fields");
    jclass cls = env->GetObjectClass(obj);
    env->SetBooleanField(obj, env->GetFieldID(cls, "flag", "Z"), JNI_TRUE);
    env->SetIntField(obj, env->GetFieldID(cls, "count", "I"), -42);
    // Written through the SDK and read back through it below, with a value too large for 32 bits,
    // so a cut to int in either direction would show.
    SetLongFieldValue(env, obj, "stamp", INT64_C(1766745600123));
    EXPECT_TRUE(GetBoolFieldValue(env, obj, "flag"));
    EXPECT_EQ(GetIntFieldValue(env, obj, "count"), -42);
    EXPECT_EQ(GetLongFieldValue(env, obj, "stamp"), INT64_C(1766745600123));
    // A missing field, or one of another type, reads as neutral and leaves nothing pending.
    EXPECT_FALSE(GetBoolFieldValue(env, obj, "count"));
    EXPECT_EQ(GetIntFieldValue(env, obj, "missing"), 0);
    EXPECT_EQ(GetLongFieldValue(env, obj, "count"), 0);
    // Writing to a field that does not exist has to do nothing, and the check after it covers the
    // failed reads above too.
    SetLongFieldValue(env, obj, "missing", 1);
    EXPECT_FALSE(env->ExceptionCheck());
}

}  // namespace
