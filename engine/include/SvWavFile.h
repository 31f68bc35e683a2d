// WAV file access exported by the engine: plain RIFF WAVE files with the canonical 44-byte
// header. Readers accept any chunk order after "WAVE" (unknown chunks are skipped), writers
// produce the canonical layout. Failures print one line on standard error and return null/0.
// Each of wavread, wavread_ShortRaw, wavwrite and wavwrite_ShortRaw keeps one process-wide
// scratch buffer: no two calls of the same function may run at the same time.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "SvExport.h"

// The canonical header, as stored at the start of the file (little-endian).
#pragma pack(push, 1)
struct WAV_HEADER {
    char chunkId[4];         // "RIFF"
    uint32_t riffSize;       // data size + 36 (+1 for a padded odd data chunk)
    char formType[4];        // "WAVE"
    char fmtId[4];           // "fmt "
    uint32_t fmtSize;        // 16
    uint16_t formatTag;      // 1 integer PCM, 3 IEEE float (32-bit samples)
    uint16_t channels;
    uint32_t sampleRate;     // Hz
    uint32_t byteRate;       // sample rate x block align
    uint16_t blockAlign;     // bytes per frame
    uint16_t bitsPerSample;  // 8 (unsigned, 128 = zero), 16 (signed) or 32 (float)
    char dataId[4];          // "data"
    uint32_t dataSize;       // bytes of sample data
};
#pragma pack(pop)
static_assert(sizeof(WAV_HEADER) == 44, "WAV_HEADER is the 44-byte canonical header");

// Opens a WAV file and walks its chunks up to "data"; returns the file positioned at the first
// sample (the caller reads and closes it), or null. Every output pointer may be null; frames
// counts whole frames of the data the file really holds.
SV_API FILE* wavreadheader(const char* path, WAV_HEADER* header, int* frames, int* channels, int* sampleRate,
                           int* bits, int* dataOffset);
// The whole data as floats (full scale 1.0, channels interleaved), or with raw nonzero the
// data bytes as stored. Allocated with new[]; the caller frees it with delete[]. Null on failure.
SV_API float* wavread(const char* path, WAV_HEADER* header, int* frames, int* channels, int* sampleRate, int* bits,
                      int raw);
// The same for 16-bit use (8-bit samples become -128..127).
SV_API short* wavread_ShortRaw(const char* path, WAV_HEADER* header, int* frames, int* channels, int* sampleRate,
                               int* bits, int raw);
// Creates the file and writes the 44-byte header (a copy of `header`, else one built from the
// numbers); returns the file positioned after it, or null.
SV_API FILE* wavwriteheader(const char* path, WAV_HEADER* header, int frames, int channels, int sampleRate,
                            int bits);
// Writes a whole file from float samples (full scale 1.0) or, raw, from bytes as they stand.
// A header template gives channels, bits and data size (never more than `frames` frames of the
// caller's buffer). Returns the frames written, 0 on failure.
SV_API int wavwrite(const char* path, float* samples, WAV_HEADER* header, int frames, int channels, int sampleRate,
                    int bits, int raw);
SV_API int wavwrite_ShortRaw(const char* path, const short* samples, WAV_HEADER* header, int frames, int channels,
                             int sampleRate, int bits, int raw);
