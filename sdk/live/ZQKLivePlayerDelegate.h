// Wrapper of the app's stream-player delegate: play one user's RTMP stream, close one or all
// players, and the co-host mute flag (see ZQKLiveJavaDelegate for threads and missing methods).
#pragma once

#include <jni.h>

#include <string>

#include "ZQKLiveJavaDelegate.h"

class ZQKLivePlayerDelegate : public ZQKLiveJavaDelegate {
public:
    explicit ZQKLivePlayerDelegate(jobject delegate);

    // zqklivePlayerStart(String, boolean)
    void StartPlayer(const std::string& url, bool isMe);
    // zqklivePlayerClose(boolean, String): all players (url ignored, a null string) or one.
    void ClosePlayer(bool all, const std::string& url);
    // zqklivePlayerVolume(boolean)
    void PlayerVolume(bool flag);

private:
    enum { kStart, kClose, kVolume };
};

typedef ZQKLiveDelegateSlot<ZQKLivePlayerDelegate> ZQKLivePlayerSlot;
