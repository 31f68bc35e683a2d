// Wrapper of the app's room delegate: entry success, disconnection, user messages and every
// error or refusal of the room and its managers (see ZQKLiveJavaDelegate for threads and
// missing methods).
#pragma once

#include <jni.h>
#include <stdint.h>

#include "ZQKLiveJavaDelegate.h"

class ZQKLiveSDKManagerDelegate : public ZQKLiveJavaDelegate {
public:
    explicit ZQKLiveSDKManagerDelegate(jobject delegate);

    // kliveSDKRoomEnterSuccess()
    void OnEnterSuccess();
    // kliveSDKRoomDisConnected()
    void OnDisConnected();
    // kliveSDKRoomOnRecvMsg(byte[], IZQKLiveQueueUser): a new array of the message bytes and
    // the sender's object (null when the sender is not listed).
    void OnRecvMsg(const char* msg, int length, jobject sender);
    // kliveSDKRoomError(int, String) with a text from the SDK (null: a null string).
    void OnError(int32_t code, const char* text);
    // The same with bytes from the server, decoded as UTF-8 (U+FFFD for what is not).
    void OnError(int32_t code, const char* text, int length);

private:
    enum { kEnterSuccess, kDisConnected, kRecvMsg, kError };
};
