#include "PeerRegistry.h"

#include <mutex>
#include <vector>

#include "JNITools.h"
#include "JavaBridge.h"

namespace zqktv {
namespace {

struct PeerNode {
    int hash;          // the Java object's hashCode()
    void* peer;
    PeerNode* next;
    jweak object;      // the Java object, when it was filed with it; else null
};

std::mutex g_registryLock;
PeerNode* g_head = nullptr;               // newest first
std::vector<jweak> g_orphanRefs;          // object references freed on a thread without a VM

// Frees the object references that could not be freed where their nodes were unlinked.
// Called with the lock held and an environment at hand.
void FreeOrphanRefs(JNIEnv* env) {
    for (jweak ref : g_orphanRefs) env->DeleteWeakGlobalRef(ref);
    g_orphanRefs.clear();
}

// Unlinks and frees every node of peer; the lock is held.
void UnlinkPeer(void* peer, JNIEnv* env) {
    for (PeerNode** link = &g_head; *link;) {
        PeerNode* node = *link;
        if (node->peer != peer) {
            link = &node->next;
            continue;
        }
        *link = node->next;
        if (node->object) {
            if (env)
                env->DeleteWeakGlobalRef(node->object);
            else
                g_orphanRefs.push_back(node->object);
        }
        delete node;
    }
}

void PushNode(int hash, void* peer, JNIEnv* env, jweak object) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    if (env) FreeOrphanRefs(env);
    UnlinkPeer(peer, env);
    g_head = new PeerNode{hash, peer, g_head, object};
}

}  // namespace

int objHashCode(JNIEnv* env, jobject obj) {
    if (!env || !obj) return 0;
    jclass cls = env->GetObjectClass(obj);
    jmethodID hashCode = env->GetMethodID(cls, "hashCode", "()I");
    env->DeleteLocalRef(cls);
    if (!hashCode) {
        ClearJavaException(env);
        return 0;
    }
    jint hash = env->CallIntMethod(obj, hashCode);
    if (ClearJavaException(env)) return 0;
    return hash;
}

void objPush(int hash, void* peer) { PushNode(hash, peer, GetEnv(), nullptr); }

void* objGet(int hash) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    for (PeerNode* node = g_head; node; node = node->next)
        if (node->hash == hash) return node->peer;
    return nullptr;
}

void objRemove(void* peer) {
    JNIEnv* env = GetEnv();
    std::lock_guard<std::mutex> lock(g_registryLock);
    if (env) FreeOrphanRefs(env);
    UnlinkPeer(peer, env);
}

void objPush(JNIEnv* env, jobject obj, void* peer) {
    if (!env || !obj || !peer) return;
    const int hash = objHashCode(env, obj);
    jweak object = env->NewWeakGlobalRef(obj);
    if (!object) {
        ClearJavaException(env);
        return;
    }
    PushNode(hash, peer, env, object);
}

void* objGet(JNIEnv* env, jobject obj) {
    if (!env || !obj) return nullptr;
    const int hash = objHashCode(env, obj);
    std::lock_guard<std::mutex> lock(g_registryLock);
    for (PeerNode* node = g_head; node; node = node->next)
        if (node->hash == hash && node->object && env->IsSameObject(node->object, obj)) return node->peer;
    return nullptr;
}

}  // namespace zqktv
