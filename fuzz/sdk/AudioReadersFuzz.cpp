// Feeds arbitrary bytes as a song file to the WAV reader (opened at a few output formats, read,
// sought, read again) and to every routine of the MP3 frame scanner.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "readers/CMp3File.h"
#include "readers/CWavReader.h"

namespace {

void FuzzWav(const std::string& path) {
    static const struct {
        long rate;
        short channels;
        long offset;
    } formats[] = {{0, 0, 0}, {48000, 2, -30}, {8000, 1, 20}, {22050, 2, 0}};
    short buf[1500];
    for (auto f : formats) {
        zqktv::CWavReader r;
        if (f.offset) r.SetOffset(f.offset);
        if (r.Open(path.c_str(), f.rate, f.channels) != 0) {
            r.Close();
            continue;
        }
        r.GetDuration();
        r.GetTotalSize();
        for (int i = 0; i < 6; ++i) {
            // The requests are 1, 278, 555, 832, 1109 and 1386 (1 + 5 * 277), so a higher loop
            // count or step needs a buf larger than 1500.
            if (r.Read(buf, 1 + i * 277) < 0) break;
        }
        long ms = 7;
        r.SeekToTime(ms);
        r.Read(buf, 1500);
    }
}

void FuzzMp3(FILE* fp) {
    using zqktv::CMp3File;
    // The stream sits on a dup that shares its offset with the descriptor the input was written
    // through, so it arrives at the end of the data; without this the first scan would start
    // there.
    rewind(fp);
    CMp3File::SkipID3V2Head(fp);
    CMp3File::SeekToFirstFrame(fp);
    CMp3File::GetMp3PlayTime(fp);
    CMp3File::GetMp3PlayTime(fp, 100000);
    long ms = 300;
    CMp3File::SkipWithTime(fp, ms);
    rewind(fp);
    for (int i = 0; i < 4; ++i) {
        char* frame = nullptr;
        const int n = CMp3File::ReadAFrame(fp, frame);
        if (n > 0) {
            // The first byte goes lowest: FF FB 90 00 becomes 0x0090FBFF. The inner uint8_t cast
            // keeps a byte of 0x80 or more from sign-extending over the others. A positive n has
            // to mean at least four bytes in frame.
            zqktv::tagFrameHeader h{static_cast<uint32_t>(static_cast<uint8_t>(frame[0])) |
                                    static_cast<uint32_t>(static_cast<uint8_t>(frame[1])) << 8 |
                                    static_cast<uint32_t>(static_cast<uint8_t>(frame[2])) << 16 |
                                    static_cast<uint32_t>(static_cast<uint8_t>(frame[3])) << 24};
            float duration = 0;
            zqktv::Mp3FrameHead_tag info;
            CMp3File::GetFrameInfo(h, duration, info);
        }
        // Runs whatever n is, since frame starts as null and delete[] accepts that. Only 0 ends
        // the loop early; a negative n goes on to the next try.
        delete[] frame;
        if (n == 0) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("song", 0);
    if (fd < 0) return 0;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    FuzzWav("/proc/self/fd/" + std::to_string(fd));
    // The dup gives fclose a descriptor of its own to close, so fd is still open for the close
    // below.
    FILE* fp = fdopen(dup(fd), "rb");
    if (fp) {
        FuzzMp3(fp);
        fclose(fp);
    }
    close(fd);
    return 0;
}
