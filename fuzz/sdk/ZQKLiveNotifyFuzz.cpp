// Hostile server frames through every live-room reader, record reader and sectioned list.
#include <stddef.h>
#include <stdint.h>

#include "ZQKLiveFrameFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const char* f = reinterpret_cast<const char*>(data);
    FeedLiveServerFrame(f, static_cast<int>(size));
    FeedLiveSections(f, static_cast<int>(size));
    return 0;
}
