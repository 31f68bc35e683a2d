// The exported WAV readers and writers.
#include <initializer_list>
#include <math.h>
#include <new>
#include <stdio.h>
#include <string.h>

#include "SvWavFile.h"

namespace {

// One growable scratch buffer per function: a call that fits allocates nothing; a larger one
// replaces the buffer with one of twice the data size.
struct Scratch {
    // Owned by the struct and kept between calls; null until the first Reserve and after a failed
    // one.
    unsigned char* data = nullptr;
    size_t capacity = 0;

    // Makes room for `bytes` bytes without keeping the old contents, so callers must fill the
    // buffer afresh. After a request for 1000 bytes the capacity is 2000, and a later request for
    // 1500 reuses the buffer.
    bool Reserve(size_t bytes) {
        if (bytes <= capacity && data) return true;
        delete[] data;
        capacity = 0;
        // At least one byte is allocated, so a request for zero bytes also leaves a non-null
        // buffer.
        data = new (std::nothrow) unsigned char[bytes * 2 > 0 ? bytes * 2 : 1];
        if (!data) return false;
        capacity = bytes * 2;
        return true;
    }
    void Release() {
        delete[] data;
        data = nullptr;
        capacity = 0;
    }
};

// Each buffer is shared by all calls of its one function, so two calls of the same function must
// not overlap in time.
Scratch g_readScratch;
Scratch g_readShortScratch;
Scratch g_writeScratch;
Scratch g_writeShortScratch;

bool ReadExact(FILE* f, void* dst, size_t n) { return fread(dst, 1, n, f) == n; }

bool SkipChunk(FILE* f, uint32_t size) {
    // RIFF chunks are padded to an even length.
    const long step = static_cast<long>(size) + (size & 1u);
    return fseek(f, step, SEEK_CUR) == 0;
}

// Returns -1 when the size cannot be found; otherwise the read position is put back, so the caller
// can go on parsing where it was.
long FileSize(FILE* f) {
    const long here = ftell(f);
    if (here < 0 || fseek(f, 0, SEEK_END) != 0) return -1;
    const long size = ftell(f);
    fseek(f, here, SEEK_SET);
    return size;
}

void BuildHeader(WAV_HEADER* h, int frames, int channels, int sampleRate, int bits) {
    memset(h, 0, sizeof(*h));
    memcpy(h->chunkId, "RIFF", 4);
    memcpy(h->formType, "WAVE", 4);
    memcpy(h->fmtId, "fmt ", 4);
    memcpy(h->dataId, "data", 4);
    h->fmtSize = 16;
    // Tag 3 is IEEE float and tag 1 is integer PCM, so 32-bit files are declared as float and
    // other widths as integers.
    h->formatTag = bits == 32 ? 3 : 1;
    h->channels = static_cast<uint16_t>(channels);
    h->sampleRate = static_cast<uint32_t>(sampleRate);
    h->blockAlign = static_cast<uint16_t>(channels * bits / 8);
    h->byteRate = static_cast<uint32_t>(sampleRate) * h->blockAlign;
    h->bitsPerSample = static_cast<uint16_t>(bits);
    h->dataSize = static_cast<uint32_t>(frames > 0 ? frames : 0) * h->blockAlign;
    // The RIFF size leaves out its own id and size field, hence 36 rather than 44, but counts the
    // pad byte, which dataSize does not. For 100 stereo 16-bit frames dataSize is 400 and riffSize
    // 436.
    h->riffSize = h->dataSize + 36 + (h->dataSize & 1u);
}

// The part of wavread and wavread_ShortRaw before the conversion: opens, reads the header and
// fills the outputs. Returns the file at the first sample, or null.
FILE* OpenForRead(const char* path, WAV_HEADER* header, int* frames, int* channels, int* sampleRate, int* bits) {
    WAV_HEADER local;
    WAV_HEADER* h = header ? header : &local;
    // The count pointers are not passed on, so a failed open leaves the caller's values as they
    // were, where wavreadheader itself would set them to -1.
    FILE* f = wavreadheader(path, h, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!f) return nullptr;
    // The division is sound because wavreadheader returns a file only when blockAlign is not zero.
    if (frames) *frames = static_cast<int>(h->dataSize / h->blockAlign);
    if (channels) *channels = h->channels;
    if (sampleRate) *sampleRate = static_cast<int>(h->sampleRate);
    if (bits) *bits = h->bitsPerSample;
    return f;
}

// Header and sizes of a whole-file write. With a template, its channels, bits and data size
// replace the arguments, but the data never exceeds the `frames` frames the caller holds.
bool PlanWrite(WAV_HEADER* out, const WAV_HEADER* tmpl, int frames, int channels, int sampleRate, int bits) {
    // Narrowed just as the header fields are, so the checks below see the values that the file
    // will carry.
    channels = static_cast<uint16_t>(channels);
    bits = static_cast<uint16_t>(bits);
    if (tmpl) {
        *out = *tmpl;
        channels = out->channels;
        bits = out->bitsPerSample;
    } else {
        BuildHeader(out, frames, channels, sampleRate, bits);
    }
    if (channels < 1 || bits < 8 || frames < 0) return false;
    // Computed in 64 bits so that the product does not wrap. If a template announces 4000 bytes
    // and the caller holds 500 mono 16-bit frames, held is 1000, and dataSize becomes 1000 and
    // riffSize 1036. A template announcing less than is held keeps its smaller size.
    const uint64_t held = static_cast<uint64_t>(frames) * channels * (bits / 8);
    if (tmpl && out->dataSize > held) {
        out->dataSize = static_cast<uint32_t>(held);
        out->riffSize = out->dataSize + 36 + (out->dataSize & 1u);
    }
    return true;
}

// Writes `count` samples of `width` bytes (and the pad byte of an odd chunk) after the header
// that wavwriteheader left in `f`, and closes the file.
int WriteBody(FILE* f, const void* data, size_t width, size_t count, int channels) {
    // Takes over `f` and closes it on success and failure alike. The result is in frames, so an
    // empty body gives 0 just as a failure does.
    bool ok = count == 0 || fwrite(data, width, count, f) == count;
    if (ok && ((width * count) & 1u)) ok = fputc(0, f) != EOF;
    // Buffered bytes may reach the disk only at the close, so its failure counts as a failed
    // write.
    if (fclose(f) != 0) ok = false;
    if (!ok) {
        fputs("wavwrite: failed to write file\n", stderr);
        return 0;
    }
    return static_cast<int>(count / static_cast<size_t>(channels));
}

}  // namespace

// Walks the RIFF chunks up to the data chunk and returns the file open at the first sample; the
// caller must close it. Each output pointer may be null. On failure the header stays zeroed and
// the numbers stay -1.
FILE* wavreadheader(const char* path, WAV_HEADER* header, int* frames, int* channels, int* sampleRate, int* bits,
                    int* dataOffset) {
    if (header) memset(header, 0, sizeof(*header));
    for (int* p : {frames, channels, sampleRate, bits, dataOffset})
        if (p) *p = -1;
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) {
        fputs("wavread: failed to open file\n", stderr);
        return nullptr;
    }
    // Parsed into a local record that is copied out only on success, so the caller never sees a
    // half-filled header.
    WAV_HEADER h;
    memset(&h, 0, sizeof(h));
    const long fileSize = FileSize(f);
    char id[4];
    uint32_t size = 0;
    if (!ReadExact(f, id, 4) || memcmp(id, "RIFF", 4) != 0) {
        fputs("wavread: missing RIFF chunk id\n", stderr);
        fclose(f);
        return nullptr;
    }
    memcpy(h.chunkId, id, 4);
    if (!ReadExact(f, &h.riffSize, 4)) {
        fputs("wavread: failed to read RIFF chunk size\n", stderr);
        fclose(f);
        return nullptr;
    }
    if (!ReadExact(f, id, 4) || memcmp(id, "WAVE", 4) != 0) {
        fputs("wavread: missing WAVE chunk id\n", stderr);
        fclose(f);
        return nullptr;
    }
    memcpy(h.formType, id, 4);
    // Unknown chunks are skipped wherever they stand, but the format chunk must come before the
    // data chunk. The loop also ends when no further chunk header can be read.
    for (;;) {
        if (!ReadExact(f, id, 4) || !ReadExact(f, &size, 4)) break;
        if (memcmp(id, "fmt ", 4) == 0) {
            // One read fills the 16 bytes from formatTag through bitsPerSample, so these fields
            // must stay adjacent and in file order.
            if (size < 16 || !ReadExact(f, &h.formatTag, 16)) break;
            memcpy(h.fmtId, id, 4);
            h.fmtSize = size;
            // Steps over a longer format chunk's extension and its pad byte: a size of 18 skips 2
            // bytes, a size of 16 none.
            if (fseek(f, static_cast<long>(size - 16) + (size & 1u), SEEK_CUR) != 0) break;
        } else if (memcmp(id, "data", 4) == 0) {
            // Without a usable format the frames cannot be counted: refuse the file.
            if (h.blockAlign == 0 || h.bitsPerSample < 8) break;
            // The chunk size is cut to what follows this offset: with 1044 bytes in the file and
            // the data at 44, an announced 4000 becomes 1000.
            const long offset = ftell(f);
            // A header may announce more than the file holds (a truncated or unfinished file).
            if (fileSize >= 0 && offset >= 0 && static_cast<uint64_t>(size) > static_cast<uint64_t>(fileSize - offset))
                size = static_cast<uint32_t>(fileSize - offset);
            memcpy(h.dataId, id, 4);
            h.dataSize = size;
            if (header) *header = h;
            // Counts whole frames only; a trailing part of a frame is dropped by the division.
            if (frames) *frames = static_cast<int>(size / h.blockAlign);
            if (channels) *channels = h.channels;
            if (sampleRate) *sampleRate = static_cast<int>(h.sampleRate);
            if (bits) *bits = h.bitsPerSample;
            if (dataOffset) *dataOffset = static_cast<int>(offset);
            return f;
        } else if (!SkipChunk(f, size)) {
            break;
        }
    }
    // Every break in the loop ends here, so the file is closed once and the outputs keep their
    // failure values.
    fclose(f);
    return nullptr;
}

namespace {

// The body of wavread and wavread_ShortRaw. `raw` reads the samples as they are into an array
// of T; otherwise a sample width that convertible(b) accepts is read into `scratch` and
// convert(bytes, b, n, result) fills a new array of n + 1 T. Null on any failure.
template <class T, class Convertible, class Convert>
T* ReadSamples(const char* path, WAV_HEADER* header, int* frames, int* channels, int* sampleRate, int* bits, int raw,
               Scratch& scratch, Convertible convertible, Convert convert) {
    WAV_HEADER local;
    WAV_HEADER* h = header ? header : &local;
    FILE* f = OpenForRead(path, h, frames, channels, sampleRate, bits);
    if (!f) return nullptr;
    // At least 1, since wavreadheader refuses fewer than 8 bits, so the next division cannot be by
    // zero.
    const size_t b = h->bitsPerSample / 8;
    // Counts single samples over all channels, not frames.
    const size_t n = h->dataSize / b;
    T* result = nullptr;
    if (raw) {
        // Sized in T but filled with file bytes, so the byte count is rounded up. Five 16-bit
        // samples read as float need 10 bytes: 3 floats, plus the spare one, which also keeps an
        // empty file's result non-null.
        result = new (std::nothrow) T[(n * b + sizeof(T) - 1) / sizeof(T) + 1];
        if (result && fread(result, b, n, f) != n) {
            fputs("wavread: failed to read file\n", stderr);
            delete[] result;
            result = nullptr;
        }
    } else if (convertible(b) && scratch.Reserve(n * b)) {
        if (fread(scratch.data, b, n, f) != n) {
            fputs("wavread: failed to read file\n", stderr);
            // A failed read gives the scratch memory back; the next call then allocates it again.
            scratch.Release();
        } else if ((result = new (std::nothrow) T[n + 1]) != nullptr) {
            convert(scratch.data, b, n, result);
        }
    }
    fclose(f);
    // The array belongs to the caller, who must free it with delete[].
    return result;
}

}  // namespace

// Returns new float samples, interleaved as in the file. Without `raw`, 8-bit and 16-bit data are
// scaled to -1..1 and other widths than 1, 2 or 4 bytes give null; with `raw`, the array just
// holds the file's own bytes.
float* wavread(const char* path, WAV_HEADER* header, int* frames, int* channels, int* sampleRate, int* bits,
               int raw) {
    return ReadSamples<float>(
        path, header, frames, channels, sampleRate, bits, raw, g_readScratch,
        [](size_t b) { return b == 1 || b == 2 || b == 4; },
        [](const unsigned char* s, size_t b, size_t n, float* result) {
            for (size_t i = 0; i < n; ++i) {
                if (b == 1) {
                    // Stored 8-bit samples are unsigned around 128: 0 becomes -1.0, 128 becomes 0
                    // and 255 becomes 0.9921875.
                    result[i] = (static_cast<int>(s[i]) - 128) * 0.0078125f;
                } else if (b == 2) {
                    int16_t v;
                    memcpy(&v, s + 2 * i, 2);
                    // The factor is 1/32768, so -32768 becomes -1.0 and 16384 becomes 0.5.
                    result[i] = v * 0.000030517578125f;
                } else {
                    // Four-byte samples are taken as floats and copied bit for bit, without
                    // scaling or limiting.
                    memcpy(&result[i], s + 4 * i, 4);
                }
            }
        });
}

short* wavread_ShortRaw(const char* path, WAV_HEADER* header, int* frames, int* channels, int* sampleRate,
                        int* bits, int raw) {
    return ReadSamples<short>(
        path, header, frames, channels, sampleRate, bits, raw, g_readShortScratch,
        [](size_t b) { return b == 1 || b == 2; },
        [](const unsigned char* s, size_t b, size_t n, short* result) {
            if (b == 1) {
                // Only the offset is removed and the 8-bit range is kept: a stored 200 becomes 72.
                for (size_t i = 0; i < n; ++i) result[i] = static_cast<short>(static_cast<int>(s[i]) - 128);
            } else {
                memcpy(result, s, n * 2);
            }
        });
}

// Creates or empties the file, writes the header and returns it open for WriteBody to append the
// samples and close. When a header is given it is written as it is, and the four numbers are
// ignored.
FILE* wavwriteheader(const char* path, WAV_HEADER* header, int frames, int channels, int sampleRate, int bits) {
    WAV_HEADER h;
    if (header)
        h = *header;
    else
        BuildHeader(&h, frames, channels, sampleRate, bits);
    FILE* f = path ? fopen(path, "wb") : nullptr;
    if (!f) {
        fputs("wavwrite: failed to open file\n", stderr);
        return nullptr;
    }
    if (fwrite(&h, sizeof(h), 1, f) != 1) {
        fputs("wavwrite: failed to write file\n", stderr);
        fclose(f);
        return nullptr;
    }
    return f;
}

// Returns the frames written, or 0 on failure. A given header overrides the format arguments and
// may shorten the data; with `raw`, the bytes behind `samples` are written unconverted.
int wavwrite(const char* path, float* samples, WAV_HEADER* header, int frames, int channels, int sampleRate,
             int bits, int raw) {
    WAV_HEADER h;
    const bool planned = PlanWrite(&h, header, frames, channels, sampleRate, bits);
    const size_t b = h.bitsPerSample / 8;
    // A null sample pointer is accepted only when there is nothing to write.
    if (!planned || (!raw && b != 1 && b != 2 && b != 4) || (h.dataSize > 0 && !samples)) {
        fputs("wavwrite: failed to write file\n", stderr);
        return 0;
    }
    const size_t n = h.dataSize / b;
    // The file and its header come first: an open failure reports only that.
    FILE* f = wavwriteheader(path, &h, 0, 0, 0, 0);
    if (!f) return 0;
    const void* data = samples;
    // 32-bit samples skip the conversion and go out straight from the caller's array, so values
    // beyond 1.0 are kept.
    if (!raw && b != 4) {
        if (!g_writeScratch.Reserve(n * b)) {
            fputs("wavwrite: failed to write file\n", stderr);
            fclose(f);
            return 0;
        }
        int clipped = 0;
        const double scale = b == 2 ? 32768.0 : 128.0;
        const double hi = b == 2 ? 32767.0 : 127.0, lo = b == 2 ? -32768.0 : -128.0;
        for (size_t i = 0; i < n; ++i) {
            // Rounds to the nearest integer, with halves going up. In 16 bits, 0.5 gives 16384;
            // 1.0 gives 32768, which is limited to 32767 and counted as clipped, while -1.0 fits
            // exactly.
            double v = floor(static_cast<double>(samples[i] * static_cast<float>(scale)) + 0.5);
            if (v > hi) {
                v = hi;
                ++clipped;
            } else if (v < lo) {
                v = lo;
                ++clipped;
            }
            if (b == 2) {
                const int16_t s = static_cast<int16_t>(v);
                memcpy(g_writeScratch.data + 2 * i, &s, 2);
            } else {
                // Shifts the signed value to the unsigned 8-bit form: -128 is stored as 0 and 64
                // as 192.
                g_writeScratch.data[i] = static_cast<unsigned char>(static_cast<int>(v) + 128);
            }
        }
        if (clipped > 0) fprintf(stderr, "wavwrite: %d sample(s) clipped\n", clipped);
        data = g_writeScratch.data;
    }
    return WriteBody(f, data, b, n, h.channels);
}

// The counterpart of wavwrite for 16-bit input, with the same header rules and result. Without
// `raw` it accepts only 8-bit and 16-bit output, and 16-bit samples are written straight from the
// caller's array.
int wavwrite_ShortRaw(const char* path, const short* samples, WAV_HEADER* header, int frames, int channels,
                      int sampleRate, int bits, int raw) {
    WAV_HEADER h;
    const bool planned = PlanWrite(&h, header, frames, channels, sampleRate, bits);
    const size_t b = h.bitsPerSample / 8;
    if (!planned || (!raw && b != 1 && b != 2) || (h.dataSize > 0 && !samples)) {
        fputs("wavwrite: failed to write file\n", stderr);
        return 0;
    }
    const size_t n = h.dataSize / b;
    FILE* f = wavwriteheader(path, &h, 0, 0, 0, 0);
    if (!f) return 0;
    const void* data = samples;
    if (!raw && b == 1) {
        // One byte per sample is enough here. A sample of 32767 shifts to 127 and is stored as
        // 255, and -256 shifts to -1 and is stored as 127.
        if (!g_writeShortScratch.Reserve(n)) {
            fputs("wavwrite: failed to write file\n", stderr);
            fclose(f);
            return 0;
        }
        // 8-bit samples are unsigned: the high byte of each sample, offset by 128.
        for (size_t i = 0; i < n; ++i)
            g_writeShortScratch.data[i] = static_cast<unsigned char>((samples[i] >> 8) + 128);
        data = g_writeShortScratch.data;
    }
    return WriteBody(f, data, b, n, h.channels);
}
