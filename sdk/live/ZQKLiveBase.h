// Base of every live-room object that owns a room socket: the socket queue manager files a
// socket under its owner's address.
#pragma once

#include <string>

class ZQKLiveBase {
public:
    virtual ~ZQKLiveBase() = default;

    // The dynamic type's name, as the compiler spells it (for diagnostics).
    std::string GetClassName() const;
};
