// The embedded VM (EmbeddedJvm.h) handed to the SDK as the VM's loading of libzqktvsdk would:
// the SDK's JNI_OnLoad runs once, so CachedJvm, GetEnv and the SDK's threads work.
//   JNIEnv* env = SdkJvmEnv();
//   if (!env) GTEST_SKIP() << EmbeddedJvm::Error();
#pragma once

#include <string>

#include "EmbeddedJvm.h"
#include "JavaBridge.h"

inline JNIEnv* SdkJvmEnv(const std::string& classPath = KARAOKE_JVM_CLASSES_DIR) {
    JNIEnv* env = EmbeddedJvm::Env(classPath);
    if (env && !zqktv::CachedJvm()) JNI_OnLoad(EmbeddedJvm::Vm(), nullptr);
    return env;
}
