// The picture list reader: the first two bytes give the length of the 8-bit text, the rest is
// the resource file. A short or malformed file must give no list, never a read outside it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SongTextParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t textLength = static_cast<size_t>(data[0] | (data[1] << 8));
    if (textLength > size - 2) textLength = size - 2;
    std::string text(reinterpret_cast<const char*>(data + 2), textLength);
    std::vector<char> file(data + 2 + textLength, data + size);
    FILE* f = file.empty() ? nullptr : fmemopen(file.data(), file.size(), "rb");
    short count = -1;
    PictureInfo* list = ParseForPictureInfo(&text[0], &count, f);
    if ((list == nullptr) != (count == 0) || count < 0) __builtin_trap();
    int32_t sum = 0;
    for (int i = 0; i < count; ++i) sum ^= list[i].nTimeMs ^ list[i].nPicture;
    asm volatile("" : : "r"(sum));
    free(list);
    if (f) fclose(f);
    return 0;
}
