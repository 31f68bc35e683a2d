// The room socket's address split: any text the room hands over (the base address comes from
// a deciphered server reply) must give a usable request line or an empty host.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>

#include "WsUri.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string address(reinterpret_cast<const char*>(data), size);
    const network::WsUri uri = network::WsUri::parse(address);
    const std::string path = uri.requestPath();
    if (path.empty() || path[0] != '/') std::abort();
    if (uri.port < 1 || uri.port > 65535) std::abort();
    if (!uri.host.empty() && uri.origin().compare(0, uri.host.size(), uri.host) != 0) std::abort();
    return 0;
}
