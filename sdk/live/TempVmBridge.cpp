// TEMPORARY until the SDK core bridge lands.
#include "JniBridge.h"
JavaVM* CachedJvm() { return nullptr; }
JNIEnv* GetEnv() { return nullptr; }
