// A Java VM inside a C++ test program, for tests of native code that calls Java or keeps Java
// references. The VM starts on first use with -Xcheck:jni and a class path (by default the
// compiled classes of tests/jvm/java: the stand-ins of the app's and Android's classes) and
// lives until the process ends, since a process can hold one VM. libjvm is opened at run time,
// so a test program that never starts a VM does not load it.
//
// Name every suite that uses it "<Something>Jvm": those tests get the jvm label (the
// sanitizer run skips them; the VM is not built with sanitizers) and fail on a JNI warning.
// CTest runs each test in a process of its own, so a test may ask for its own class path;
// run in one process with another class path, it is skipped.
//
//   JNIEnv* env = EmbeddedJvm::Env();          // or Env("") for a VM without the stand-ins
//   if (!env) GTEST_SKIP() << EmbeddedJvm::Error();
//   EmbeddedJvm::LocalFrame frame(env);       // frees the test's local references
//
// The SDK's JNI_OnLoad is not called by the VM here (the library is linked, not loaded); a test
// that needs CachedJvm calls JNI_OnLoad(EmbeddedJvm::Vm(), nullptr) itself.
#pragma once

#include <dlfcn.h>
#include <jni.h>

#include <mutex>
#include <string>
#include <vector>

#ifndef KARAOKE_JVM_CLASSES_DIR
#define KARAOKE_JVM_CLASSES_DIR ""
#endif
#ifndef KARAOKE_LIBJVM
#define KARAOKE_LIBJVM "libjvm.so"
#endif

class EmbeddedJvm {
public:
    // The calling thread's environment, starting the VM with classPath on first use and
    // attaching a thread that is not attached yet (threads stay attached). Null when the VM
    // cannot start or already runs on another class path (see Error).
    static JNIEnv* Env(const std::string& classPath = KARAOKE_JVM_CLASSES_DIR) {
        State& s = state();
        {
            std::lock_guard<std::mutex> lock(s.lock);
            if (!s.vm && s.error.empty()) Start(s, classPath);
            if (!s.vm) return nullptr;
            if (s.classPath != classPath) {
                s.error = "the VM of this process runs on the class path \"" + s.classPath +
                          "\"; run this test in a process of its own";
                return nullptr;
            }
        }
        JNIEnv* env = nullptr;
        if (s.vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK) return env;
        if (s.vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK)
            return nullptr;
        return env;
    }

    static JavaVM* Vm() { return state().vm; }
    static std::string Error() {
        std::lock_guard<std::mutex> lock(state().lock);
        return state().error;
    }

    // Pushes a local frame for the scope, so references a test makes are freed with it.
    class LocalFrame {
    public:
        explicit LocalFrame(JNIEnv* env, int capacity = 64) : m_env(env) {
            m_env->PushLocalFrame(capacity);
        }
        ~LocalFrame() { m_env->PopLocalFrame(nullptr); }
        LocalFrame(const LocalFrame&) = delete;
        LocalFrame& operator=(const LocalFrame&) = delete;

    private:
        JNIEnv* m_env;
    };

    // Static field setters of a test stand-in (class name with slashes); false when the class
    // or field is missing (the exception is cleared).
    static bool SetStaticInt(JNIEnv* env, const char* cls, const char* field, jint v) {
        return WithStatic(env, cls, field, "I", [&](jclass c, jfieldID f) { env->SetStaticIntField(c, f, v); });
    }
    static bool SetStaticBool(JNIEnv* env, const char* cls, const char* field, bool v) {
        return WithStatic(env, cls, field, "Z",
                          [&](jclass c, jfieldID f) { env->SetStaticBooleanField(c, f, v ? JNI_TRUE : JNI_FALSE); });
    }
    static bool SetStaticString(JNIEnv* env, const char* cls, const char* field, const char* v) {
        return WithStatic(env, cls, field, "Ljava/lang/String;", [&](jclass c, jfieldID f) {
            jstring s = v ? env->NewStringUTF(v) : nullptr;
            env->SetStaticObjectField(c, f, s);
            if (s) env->DeleteLocalRef(s);
        });
    }
    static jint GetStaticInt(JNIEnv* env, const char* cls, const char* field) {
        jint v = 0;
        WithStatic(env, cls, field, "I", [&](jclass c, jfieldID f) { v = env->GetStaticIntField(c, f); });
        return v;
    }

private:
    struct State {
        std::mutex lock;
        JavaVM* vm = nullptr;
        std::string classPath;
        std::string error;
    };
    static State& state() {
        static State s;
        return s;
    }

    static void Start(State& s, const std::string& classPath) {
        using CreateFn = jint (*)(JavaVM**, void**, void*);
        void* lib = dlopen(KARAOKE_LIBJVM, RTLD_NOW | RTLD_GLOBAL);
        if (!lib) {
            s.error = std::string("cannot open ") + KARAOKE_LIBJVM + ": " + dlerror();
            return;
        }
        auto create = reinterpret_cast<CreateFn>(dlsym(lib, "JNI_CreateJavaVM"));
        if (!create) {
            s.error = "libjvm has no JNI_CreateJavaVM";
            return;
        }
        std::string cp = "-Djava.class.path=" + classPath;
        std::vector<JavaVMOption> options(2);
        options[0].optionString = const_cast<char*>("-Xcheck:jni");
        options[1].optionString = const_cast<char*>(cp.c_str());
        JavaVMInitArgs args;
        args.version = JNI_VERSION_1_6;
        args.nOptions = static_cast<jint>(options.size());
        args.options = options.data();
        args.ignoreUnrecognized = JNI_FALSE;
        JNIEnv* env = nullptr;
        if (create(&s.vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
            s.vm = nullptr;
            s.error = "JNI_CreateJavaVM failed";
            return;
        }
        s.classPath = classPath;
    }

    template <class F>
    static bool WithStatic(JNIEnv* env, const char* cls, const char* field, const char* sig, F set) {
        jclass c = env->FindClass(cls);
        if (!c) {
            env->ExceptionClear();
            return false;
        }
        jfieldID f = env->GetStaticFieldID(c, field, sig);
        if (!f) {
            env->ExceptionClear();
            env->DeleteLocalRef(c);
            return false;
        }
        set(c, f);
        env->DeleteLocalRef(c);
        return true;
    }
};
