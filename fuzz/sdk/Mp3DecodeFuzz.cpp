// Decodes arbitrary bytes as an MP3 song: open at the file's own format or converted, read to
// the end (bounded), seek, read again, close.
#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "readers/CMp3Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("mp3", 0);
    if (fd < 0) return 0;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // The low bit of the last input byte picks the output, and that byte stays part of the song:
    // 0x01 asks for 48000 Hz mono, 0x02 passes zeros.
    const bool convert = size > 0 && (data[size - 1] & 1);
    {
        // The enclosing block destroys d before fd is closed.
        zqktv::CMp3Decoder d;
        if (d.Open(path.c_str(), convert ? 48000 : 0, static_cast<short>(convert ? 1 : 0)) == 0) {
            short buf[2048];
            const auto start = std::chrono::steady_clock::now();
            int reads = 0;
            // A read of 0 does not end the loop, so the clock bounds an input that never gives a
            // negative result.
            while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
                const int n = d.Read(buf, 2048);
                if (n < 0) break;
                if (n == 0) usleep(200);
                // Reads that returned 0 count too, and since the counter only rises, the seek
                // happens once, after the third read.
                if (++reads == 3) {
                    long ms = 50;
                    d.SeekToTime(ms);
                }
            }
            d.GetDuration();
            d.Close();
        }
    }
    close(fd);
    return 0;
}
