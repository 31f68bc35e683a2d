// Test kit of the room manager: the loopback room server (peers/room_peer.py) and server
// frames as the hexadecimal text its "send" and "flood" commands take.
#pragma once

#include <string>

#include "LiveFrames.h"
#include "WsTestKit.h"

namespace roomtest {

inline wstest::LoopbackPeer* NewRoomServer(const std::vector<std::string>& options = {}) {
    return new wstest::LoopbackPeer(options, wstest::PeerScript("room_peer.py"));
}

inline std::string Hex(const LiveFrame& f) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (char ch : f.b) {
        const unsigned char b = static_cast<unsigned char>(ch);
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

}  // namespace roomtest
