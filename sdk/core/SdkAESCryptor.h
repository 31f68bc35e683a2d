// The SDK's own copy of the engine's cipher, compiled from the engine's source into the
// namespace zqktv so that both libraries carry the same code without sharing a symbol.
#pragma once

// Every header the engine's cipher source includes, outside the namespace.
#include <stdint.h>
#include <string.h>

namespace zqktv {
#include "../../engine/scoring/CAESCryptor.h"
}  // namespace zqktv
