// The SDK's MD5: the engine's digest code compiled into the namespace zqktv, with the SDK's
// own text form that fills a caller's 33-byte buffer (the SDK has no StrMd5).
#pragma once

// Every header the engine's digest source includes, outside the namespace.
#include <math.h>
#include <stdint.h>
#include <string.h>

namespace zqktv {
#include "../../engine/scoring/Md5.h"

// Writes the 32 lower-case hexadecimal digits of the digest of n bytes and a terminating
// zero into out, which must hold 33 bytes.
void BufMd5(const char* data, int n, char* out);
}  // namespace zqktv
