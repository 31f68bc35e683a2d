// The embedded VM (EmbeddedJvm.h) handed to the SDK as the VM's loading of libzqktvsdk would:
// the SDK's JNI_OnLoad runs once, so CachedJvm, GetEnv and the SDK's threads work.
//   JNIEnv* env = SdkJvmEnv();
//   if (!env) GTEST_SKIP() << EmbeddedJvm::Error();
// or derive the suite's fixture from SdkJvmTest (name it <Something>Jvm).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EmbeddedJvm.h"
#include "JavaBridge.h"

inline JNIEnv* SdkJvmEnv(const std::string& classPath = KARAOKE_JVM_CLASSES_DIR) {
    JNIEnv* env = EmbeddedJvm::Env(classPath);
    if (env && !zqktv::CachedJvm()) JNI_OnLoad(EmbeddedJvm::Vm(), nullptr);
    return env;
}

// A test on the SDK's VM, with the stand-ins on the class path; its local references are freed
// after each test. Skipped when the VM cannot start.
class SdkJvmTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = SdkJvmEnv();
        if (!env) GTEST_SKIP() << EmbeddedJvm::Error();
        m_frame.reset(new EmbeddedJvm::LocalFrame(env));
    }
    void TearDown() override { m_frame.reset(); }

    // A new object of a class with a no-argument constructor (class name with slashes).
    jobject NewObject(const char* cls) {
        jclass c = env->FindClass(cls);
        return env->NewObject(c, env->GetMethodID(c, "<init>", "()V"));
    }

    JNIEnv* env = nullptr;

private:
    std::unique_ptr<EmbeddedJvm::LocalFrame> m_frame;
};
