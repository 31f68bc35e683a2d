// Builds server frames and records for the live-room tests, little-endian as on the wire.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct LiveFrame {
    std::vector<char> b;

    explicit LiveFrame(int opcode = -1) {
        if (opcode >= 0) u8(opcode);
    }
    LiveFrame& u8(int v) {
        b.push_back(static_cast<char>(v));
        return *this;
    }
    LiveFrame& i16(int v) { return u8(v & 0xff).u8((v >> 8) & 0xff); }
    LiveFrame& i32(int32_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        return u8(u & 0xff).u8((u >> 8) & 0xff).u8((u >> 16) & 0xff).u8(u >> 24);
    }
    LiveFrame& bytes(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    LiveFrame& append(const LiveFrame& f) {
        b.insert(b.end(), f.b.begin(), f.b.end());
        return *this;
    }
    // A user record: id, int16 length, data.
    LiveFrame& user(int32_t id, const std::string& data) {
        return i32(id).i16(static_cast<int>(data.size())).bytes(data);
    }
    // A song record; requestCount and linkCount are written as given (a byte above 127 is
    // "none"), followed by the ids listed.
    LiveFrame& song(int32_t iid, int32_t userId, const std::string& json, int maxLm,
                    int requestCount, const std::vector<int32_t>& requests, int linkCount,
                    const std::vector<int32_t>& links, int lmSwitch) {
        i32(iid).i32(userId).i16(static_cast<int>(json.size())).bytes(json).u8(maxLm).u8(requestCount);
        for (int32_t id : requests) i32(id);
        u8(linkCount);
        for (int32_t id : links) i32(id);
        return u8(lmSwitch);
    }
    const char* data() const { return b.data(); }
    int size() const { return static_cast<int>(b.size()); }
};
