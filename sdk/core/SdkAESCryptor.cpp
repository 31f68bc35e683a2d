// Compiles the engine's cipher as zqktv::CAESCryptor (see SdkAESCryptor.h).
#include "SdkAESCryptor.h"

namespace zqktv {
#include "../../engine/scoring/CAESCryptor.cpp"
}  // namespace zqktv
