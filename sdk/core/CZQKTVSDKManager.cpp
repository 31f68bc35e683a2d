/*
 * Holds the process-wide manager, whose debug flag decides whether ShowLog writes anything, and
 * passes an initialisation status on to a Java object. The delegate resolves its Java method once
 * in the constructor, and later calls reuse that handle.
 */
#include "CZQKTVSDKManager.h"

#include "JNITools.h"
#include "JavaBridge.h"

namespace zqktv {

CZQKTVSDKManager* CZQKTVSDKManager::Instance() {
    static CZQKTVSDKManager* const instance = new CZQKTVSDKManager;
    return instance;
}

const char* CZQKTVSDKManager::SDKVersion() { return "2.3.1"; }

void CZQKTVSDKManager::ShowLog(const std::string& text) {
    // The text is passed as an argument, not as the format, so a percent sign in it is printed
    // literally.
    if (Instance()->IsDebugMode()) __android_log_print(ANDROID_LOG_INFO, kSdkLogTag, "%s", text.c_str());
}

CZQKTVSDKManager::~CZQKTVSDKManager() {
    __android_log_print(ANDROID_LOG_INFO, kSdkLogTag, "[%s:%d]回收 CZQKTVSDKManager", __func__, __LINE__);
}

CZQKTVSDKManagerDelegate::CZQKTVSDKManagerDelegate(jobject delegate) : m_delegate(nullptr), m_onInitStatus(nullptr) {
    JNIEnv* env = GetEnv();
    if (!env || !delegate) return;
    m_delegate = env->NewGlobalRef(delegate);
    jclass cls = env->GetObjectClass(delegate);
    m_onInitStatus = env->GetMethodID(cls, "onZQKTVSDKManagerInitStatus", "(I)V");
    // A failed lookup leaves a Java exception pending, which has to be cleared before further Java
    // calls.
    if (!m_onInitStatus) ClearJavaException(env, false);
    env->DeleteLocalRef(cls);
}

CZQKTVSDKManagerDelegate::~CZQKTVSDKManagerDelegate() {
    if (!m_delegate) return;
    if (JNIEnv* env = GetEnv()) env->DeleteGlobalRef(m_delegate);
}

void CZQKTVSDKManagerDelegate::OnZQKTVSDKManagerInitStatus(int status) {
    // Either handle may be null: no delegate was given, or its class lacks the method.
    if (!m_delegate || !m_onInitStatus) return;
    JNIEnv* env = GetEnv();
    if (!env) return;
    env->CallVoidMethod(m_delegate, m_onInitStatus, static_cast<jint>(status));
    ClearJavaException(env);
}

}  // namespace zqktv
