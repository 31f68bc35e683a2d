/*
 * Computes MD5 digests from data that may arrive in pieces. md5_append gathers bytes into 64-byte
 * blocks and Compress folds each block into the four chaining words; md5_finish pads through the
 * same md5_append and then writes the words out. Md5HexDigits runs the whole sequence on one
 * buffer.
 */
#include "Md5.h"

#include <math.h>
#include <string.h>

namespace {

// Additive constants: the integer part of 2^32 x |sin(i + 1)|, i = 0..63.
struct Md5Constants {
    uint32_t k[64];
    Md5Constants() {
        for (int i = 0; i < 64; ++i) k[i] = static_cast<uint32_t>(floor(fabs(sin(i + 1.0)) * 4294967296.0));
    }
};

// The table is built on the first call and shared afterwards; initialisation of a local static is
// thread-safe since C++11.
const Md5Constants& Constants() {
    static const Md5Constants c;
    return c;
}

// Rotation amounts of the four rounds, four per round, repeated across each round's 16 steps.
const int kRot[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Needs s from 1 to 31, since a shift by 32 is undefined; the amounts in kRot run from 4 to 23.
inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

void Compress(uint32_t abcd[4], const uint8_t block[64]) {
    const uint32_t* k = Constants().k;
    uint32_t m[16];
    // Words are assembled byte by byte, low byte first, so the result does not depend on the
    // host's byte order or on alignment.
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(block[4 * i]) | (uint32_t(block[4 * i + 1]) << 8) | (uint32_t(block[4 * i + 2]) << 16) |
               (uint32_t(block[4 * i + 3]) << 24);
    uint32_t a = abcd[0], b = abcd[1], c = abcd[2], d = abcd[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        // Each round reads all 16 words in its own order; the second starts with words 1, 6, 11,
        // 0.
        switch (i >> 4) {
            case 0: f = (b & c) | (~b & d); g = i; break;
            case 1: f = (b & d) | (c & ~d); g = (5 * i + 1) & 15; break;
            case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
            default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
        }
        const uint32_t next = b + Rotl(a + f + k[i] + m[g], kRot[i >> 4][i & 3]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    abcd[0] += a;
    abcd[1] += b;
    abcd[2] += c;
    abcd[3] += d;
}

}  // namespace

void md5_init(md5_state_t* pms) {
    pms->count[0] = pms->count[1] = 0;
    pms->abcd[0] = 0x67452301u;
    pms->abcd[1] = 0xEFCDAB89u;
    pms->abcd[2] = 0x98BADCFEu;
    pms->abcd[3] = 0x10325476u;
}

void md5_append(md5_state_t* pms, const unsigned char* data, int n) {
    if (n <= 0 || data == nullptr) return;
    // The bit count also tells how many bytes wait in buf, so it must be read before it is
    // updated.
    int pending = static_cast<int>((pms->count[0] >> 3) & 63);
    const uint32_t bits = static_cast<uint32_t>(n) << 3;
    // These are the top bits that the shift by 3 pushes out of the low word.
    pms->count[1] += static_cast<uint32_t>(n) >> 29;
    pms->count[0] += bits;
    // A sum smaller than its addend has wrapped, so a carry is due.
    if (pms->count[0] < bits) pms->count[1]++;

    const unsigned char* p = data;
    int left = n;
    if (pending > 0) {
        const int take = left < 64 - pending ? left : 64 - pending;
        memcpy(pms->buf + pending, p, take);
        p += take;
        left -= take;
        if (pending + take < 64) return;
        Compress(pms->abcd, pms->buf);
    }
    for (; left >= 64; p += 64, left -= 64) Compress(pms->abcd, p);
    if (left > 0) memcpy(pms->buf, p, left);
}

void md5_finish(md5_state_t* pms, unsigned char digest[16]) {
    static const unsigned char kPad[64] = {0x80};
    unsigned char length[8];
    // Must be saved first, because appending the padding changes the count.
    for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(pms->count[i >> 2] >> (8 * (i & 3)));
    // Pad to 56 bytes modulo 64, then the bit count as taken before the padding.
    const int pending = static_cast<int>((pms->count[0] >> 3) & 63);
    // With 3 bytes pending this adds 53, reaching 56; with 56 pending it adds 64, reaching 120,
    // which is 56 modulo 64.
    md5_append(pms, kPad, ((55 - pending) & 63) + 1);
    // These 8 bytes complete the last block, so abcd is final afterwards.
    md5_append(pms, length, 8);
    for (int i = 0; i < 16; ++i) digest[i] = static_cast<unsigned char>(pms->abcd[i >> 2] >> (8 * (i & 3)));
}

void Md5HexDigits(const char* data, int n, char out[33]) {
    static const char kHex[] = "0123456789abcdef";
    md5_state_t st;
    md5_init(&st);
    md5_append(&st, reinterpret_cast<const unsigned char*>(data), n);
    unsigned char digest[16];
    md5_finish(&st, digest);
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[32] = 0;
}
