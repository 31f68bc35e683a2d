// MD5 message digest (RFC 1321) in incremental form: init, append any number of pieces, finish.
// No global state: each state record belongs to one caller.
#pragma once

#include <stdint.h>

struct md5_state_t {
    uint32_t count[2];   // bits appended so far modulo 2^64, low word first
    uint32_t abcd[4];    // chaining words A, B, C, D
    uint8_t buf[64];     // bytes of the incomplete block
};

void md5_init(md5_state_t* pms);
// Appends n bytes; n <= 0 appends nothing.
void md5_append(md5_state_t* pms, const unsigned char* data, int n);
// Pads, appends the bit count and writes A, B, C, D, each least significant byte first.
void md5_finish(md5_state_t* pms, unsigned char digest[16]);

// Digest of n bytes as 32 lower-case hexadecimal digits and a terminating zero (33 bytes).
void Md5HexDigits(const char* data, int n, char out[33]);
