// Little-endian field access for the live-room frames. Every read and write goes byte by
// byte, so frames are laid out the same on any host and no field needs alignment.
// Callers check the bounds; these helpers only move bytes.
#pragma once

#include <stdint.h>
#include <string.h>

namespace zqklive {

inline uint32_t ReadU32LE(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t ReadI32LE(const unsigned char* p) { return static_cast<int32_t>(ReadU32LE(p)); }
inline uint16_t ReadU16LE(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline int16_t ReadI16LE(const unsigned char* p) { return static_cast<int16_t>(ReadU16LE(p)); }
inline double ReadF64LE(const unsigned char* p) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
    double value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

inline unsigned char* WriteU32LE(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
    return p + 4;
}
inline unsigned char* WriteI32LE(unsigned char* p, int32_t v) {
    return WriteU32LE(p, static_cast<uint32_t>(v));
}
inline unsigned char* WriteU16LE(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    return p + 2;
}
inline unsigned char* WriteF64LE(unsigned char* p, double v) {
    uint64_t bits;
    memcpy(&bits, &v, sizeof(bits));
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(bits >> (8 * i));
    return p + 8;
}

}  // namespace zqklive
