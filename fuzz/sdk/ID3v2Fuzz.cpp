// Feeds arbitrary bytes to the ID3v2 tag reader as the start of an MP3 file.
#include "ID3v2FuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Id3FuzzOne(data, size);
    return 0;
}
