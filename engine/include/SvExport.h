// Visibility of the engine's exported interface: the library is built with hidden symbols,
// and only declarations marked SV_API leave it.
#pragma once

#define SV_API __attribute__((visibility("default")))
