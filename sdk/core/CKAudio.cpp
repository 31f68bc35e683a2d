#include "CKAudio.h"

#include <atomic>

#include "CZQCryptor.h"
#include "JNITools.h"
#include "JavaBridge.h"

namespace zqktv {

CKAudio* CKAudio::sInst = nullptr;
jclass CKAudio::cAudio = nullptr;
jmethodID CKAudio::mGetPropertySampleRate = nullptr;
jmethodID CKAudio::mGetPropertyFramesPerBuffer = nullptr;
jmethodID CKAudio::mIsHeadSetOn = nullptr;
jmethodID CKAudio::mIsAuthorizeMic = nullptr;
jmethodID CKAudio::mIsCanWriteFile = nullptr;
jmethodID CKAudio::mGetAppId = nullptr;

namespace {

// Recursive: loading the helper class runs its static initialiser, which may call back into
// the SDK on this thread; such a nested call answers the fallbacks instead of waiting on itself.
std::recursive_mutex g_bindLock;
std::atomic<bool> g_bound{false};   // the class was looked for on a thread with an environment

// The environment for a call into the helper class, or null when the class is not bound (also
// inside the binding itself), the method is missing or this thread has no environment. The
// handles are read only after the bound flag, which makes the binding thread's writes visible.
JNIEnv* EnvFor(const jmethodID& method) {
    if (!g_bound.load(std::memory_order_acquire) || !method) return nullptr;
    return GetEnv();
}

}  // namespace

CKAudio* CKAudio::Inst() {
    static CKAudio* const instance = [] {
        sInst = new CKAudio;
        return sInst;
    }();
    // The class is bound here rather than in the constructor, so that Java code run by the
    // binding may itself reach Inst(). Bound once, by the first call that has an environment
    // (in the app the first call comes from a Java thread, whose class loader knows the app's
    // classes).
    InitClass();
    return instance;
}

CKAudio::CKAudio() = default;

CKAudio::~CKAudio() = default;

void CKAudio::InitClass() {
    if (g_bound.load(std::memory_order_acquire)) return;
    std::lock_guard<std::recursive_mutex> lock(g_bindLock);
    if (g_bound.load(std::memory_order_relaxed) || cAudio) return;
    JNIEnv* env = GetEnv();
    if (!env) return;
    jclass local = env->FindClass("com/tamrel/zqktvsdk/kAudio/KAudio");
    if (!local) {
        ClearJavaException(env, false);   // no helper class: every getter answers its fallback
        g_bound.store(true, std::memory_order_release);
        return;
    }
    cAudio = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    auto method = [&](const char* name, const char* sig) {
        jmethodID id = env->GetStaticMethodID(cAudio, name, sig);
        if (!id) ClearJavaException(env, false);
        return id;
    };
    mGetPropertySampleRate = method("getPropertySampleRate", "()I");
    mGetPropertyFramesPerBuffer = method("getPropertyFramesPerBuffer", "(I)I");
    mIsHeadSetOn = method("isHeadSetOn", "()Z");
    mIsAuthorizeMic = method("isAuthorizeMic", "()Z");
    mIsCanWriteFile = method("isCanWriteFile", "()Z");
    mGetAppId = method("getAppId", "()Ljava/lang/String;");
    g_bound.store(true, std::memory_order_release);
}

int CKAudio::GetPropertySampleRate() {
    InitClass();
    JNIEnv* env = EnvFor(mGetPropertySampleRate);
    if (!env) return 0;
    jint rate = env->CallStaticIntMethod(cAudio, mGetPropertySampleRate);
    return ClearJavaException(env) ? 0 : rate;
}

int CKAudio::GetPropertyFramesPerBuffer(int rate) {
    InitClass();
    JNIEnv* env = EnvFor(mGetPropertyFramesPerBuffer);
    if (!env) return 0;
    jint frames = env->CallStaticIntMethod(cAudio, mGetPropertyFramesPerBuffer, static_cast<jint>(rate));
    return ClearJavaException(env) ? 0 : frames;
}

namespace {

bool CallBool(const jclass& cls, const jmethodID& method, bool fallback) {
    JNIEnv* env = EnvFor(method);
    if (!env) return fallback;
    jboolean on = env->CallStaticBooleanMethod(cls, method);
    return ClearJavaException(env) ? fallback : on == JNI_TRUE;
}

}  // namespace

bool CKAudio::IsHeadSetOn() {
    InitClass();
    return CallBool(cAudio, mIsHeadSetOn, true);
}

bool CKAudio::IsAuthorizeMic() {
    InitClass();
    return CallBool(cAudio, mIsAuthorizeMic, false);
}

bool CKAudio::IsCanWriteFile() {
    InitClass();
    return CallBool(cAudio, mIsCanWriteFile, false);
}

std::string CKAudio::GetAppId() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_appId.empty()) return m_appId;
    }
    InitClass();
    JNIEnv* env = EnvFor(mGetAppId);
    if (!env) return std::string();
    // Java runs outside the lock; two first callers may both ask, and both get the answer.
    auto id = static_cast<jstring>(env->CallStaticObjectMethod(cAudio, mGetAppId));
    if (ClearJavaException(env) || !id) return std::string();
    std::string text;
    if (const char* utf = env->GetStringUTFChars(id, nullptr)) {
        text = utf;
        env->ReleaseStringUTFChars(id, utf);
    } else {
        ClearJavaException(env);
    }
    env->DeleteLocalRef(id);
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_appId.empty()) m_appId = text;
    return m_appId;
}

void CKAudio::InitLiveBaseUrl(const std::string& wsBase, const std::string& rtmpBase) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_liveWsUrl = wsBase;
    m_liveRtmpUrl = rtmpBase;
}

std::string CKAudio::GetLiveWsUrl() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_liveWsUrl;
}

std::string CKAudio::GetLiveRtmpUrl(int room, int user, bool withToken) {
    const std::string appId = GetAppId();
    std::string base;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        base = m_liveRtmpUrl;
    }
    std::string url = base + "/" + appId + "_" + std::to_string(room) + "_" + std::to_string(user);
    if (!withToken) return url;
    const std::string token = appId + "+" + std::to_string(JNITools::GetCurrSysTimeMiniSec());
    char* cipher = nullptr;
    const int n = CZQCryptor::EncryptHttpData(token.data(), cipher, static_cast<int>(token.size()));
    url += "?password=" + dump_block(cipher, n);
    delete[] cipher;
    return url;
}

std::string dump_block(const char* data, int length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    if (!data || length <= 0) return text;
    text.reserve(static_cast<size_t>(length) * 2);
    for (int i = 0; i < length; ++i) {
        const unsigned char b = static_cast<unsigned char>(data[i]);
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

}  // namespace zqktv
