// One input of the ID3v2 tag reader's fuzz target, shared with the test that replays its seeds:
// the bytes become a file that CID3v2::Open reads, and every accessor is touched.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "tags/CID3v2.h"

inline unsigned Id3FuzzOne(const uint8_t* data, size_t size) {
    const int fd = memfd_create("tag", 0);
    if (fd < 0) return 0;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    zqktv::CID3v2 tag;
    unsigned sum = static_cast<unsigned>(tag.Open(path.c_str()));
    char* text = nullptr;
    unsigned char kind = 0;
    int length = 0;
    // Read every byte handed out, so an overlong length shows as an overread.
    auto touch = [&](const char* p) {
        for (int i = 0; p && i < length; ++i) sum += static_cast<unsigned char>(p[i]);
        sum += kind;
    };
    tag.GetTitle(text, kind, length);
    touch(text);
    tag.GetArtist(text, kind, length);
    touch(text);
    tag.GetAlbum(text, kind, length);
    touch(text);
    tag.GetType(text, kind, length);
    touch(text);
    tag.GetLyric(text, kind, length);
    touch(text);
    unsigned char* pic = nullptr;
    tag.GetPicDate(pic, kind, length);
    touch(reinterpret_cast<const char*>(pic));
    close(fd);
    return sum;
}
