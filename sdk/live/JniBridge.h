// TEMPORARY until the SDK core bridge lands: the cached VM and the thread's environment.
#pragma once
#include <jni.h>
JavaVM* CachedJvm();
JNIEnv* GetEnv();
