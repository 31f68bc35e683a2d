// Hostile server frames through the room manager and its user list (ZQKLiveRoomFeed.h).
#include "ZQKLiveRoomFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FeedRoomFrames(data, size);
    return 0;
}
