/*
 * Passes the SDK's player requests on to three void methods of the app's Java delegate. The
 * constructor gives the base class their names and signatures; starting and closing build a
 * temporary Java string for the address, make the call and drop the string again.
 */
#include "ZQKLivePlayerDelegate.h"

// The entries stand in the order of kStart, kClose and kVolume, which select them by index; change
// both together.
ZQKLivePlayerDelegate::ZQKLivePlayerDelegate(jobject delegate)
    : ZQKLiveJavaDelegate(delegate, {{"zqklivePlayerStart", "(Ljava/lang/String;Z)V"},
                                     {"zqklivePlayerClose", "(ZLjava/lang/String;)V"},
                                     {"zqklivePlayerVolume", "(Z)V"}}) {}

namespace {

// A new local Java string of an SDK-made address (ASCII), or null.
jstring UrlString(JNIEnv* env, const std::string& url) {
    return zqklive::NewJavaString(env, url.data(), url.size());
}

}  // namespace

void ZQKLivePlayerDelegate::StartPlayer(const std::string& url, bool isMe) {
    JNIEnv* env = zqktv::GetEnv();
    if (!env || !Has(kStart)) return;
    jstring s = UrlString(env, url);
    CallVoid(kStart, s, static_cast<jboolean>(isMe ? JNI_TRUE : JNI_FALSE));
    // On a native thread that stays attached, local references would otherwise pile up.
    if (s) env->DeleteLocalRef(s);
}

void ZQKLivePlayerDelegate::ClosePlayer(bool all, const std::string& url) {
    JNIEnv* env = zqktv::GetEnv();
    if (!env || !Has(kClose)) return;
    jstring s = all ? nullptr : UrlString(env, url);
    CallVoid(kClose, static_cast<jboolean>(all ? JNI_TRUE : JNI_FALSE), s);
    if (s) env->DeleteLocalRef(s);
}

void ZQKLivePlayerDelegate::PlayerVolume(bool flag) {
    CallVoid(kVolume, static_cast<jboolean>(flag ? JNI_TRUE : JNI_FALSE));
}
