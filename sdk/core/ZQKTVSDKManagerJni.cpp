// Native methods of com.tamrel.zqktvsdk.ZQKTVSDKManager.
#include <jni.h>

#include "CZQKTVSDKManager.h"

using zqktv::CZQKTVSDKManager;

// Makes a new Java string on each call; null, with the VM's error pending, when it cannot be made.
extern "C" JNIEXPORT jstring JNICALL Java_com_tamrel_zqktvsdk_ZQKTVSDKManager_ZQKTVSDKVersion(JNIEnv* env, jobject) {
    return env->NewStringUTF(CZQKTVSDKManager::SDKVersion());
}

extern "C" JNIEXPORT void JNICALL Java_com_tamrel_zqktvsdk_ZQKTVSDKManager_setWJSDKDebugMode(JNIEnv*, jobject, jboolean on) {
    // Only the value JNI_TRUE switches the mode on.
    CZQKTVSDKManager::Instance()->setDebugMode(on == JNI_TRUE);
}
