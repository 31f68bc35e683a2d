// Compiles the engine's digest as zqktv::md5_* (see SdkMd5.h).
#include "SdkMd5.h"

namespace zqktv {
#include "../../engine/scoring/Md5.cpp"

void BufMd5(const char* data, int n, char* out) { Md5HexDigits(data, n, out); }
}  // namespace zqktv
