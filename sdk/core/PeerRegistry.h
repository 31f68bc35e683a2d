// The native-peer registry: maps a Java object to the native object that serves it.
// One process-wide list for every peer class; the newest node comes first. Nodes are keyed by
// the Java object's hashCode(); nodes filed with the object itself also hold a weak global
// reference to it, and the object forms of the lookup only answer a node whose object is the
// one asked about, so two live objects that share a hash code never get each other's peer.
// Threads: every function is safe from any thread (one lock guards the list); a peer found
// here may still be released by its owner's release method, as with any Java object's peer.
#pragma once

#include <jni.h>

namespace zqktv {

// obj.hashCode(); 0 for a null object or when hashCode throws (the exception is described and
// cleared).
int objHashCode(JNIEnv* env, jobject obj);

// Unlinks every node of peer (whatever its hash), then files {hash, peer} as the newest node.
void objPush(int hash, void* peer);
// The peer of the newest node with hash; null when there is none.
void* objGet(int hash);
// Unlinks every node of peer; the peer itself is not touched. Nothing for an unknown peer.
void objRemove(void* peer);

// As objPush(objHashCode(env, obj), peer), with obj kept in the node (weakly) to confirm
// lookups. Nothing for a null env, object or peer.
void objPush(JNIEnv* env, jobject obj, void* peer);
// The peer filed for obj itself: the newest node with obj's hash whose object is obj. Null for
// a null env or object, or when none is filed for it.
void* objGet(JNIEnv* env, jobject obj);

// The typed lookup every native method of a peer class starts with.
template <class T>
T* PeerOf(JNIEnv* env, jobject self) {
    return static_cast<T*>(objGet(env, self));
}

}  // namespace zqktv
