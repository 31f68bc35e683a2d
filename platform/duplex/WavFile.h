// The stand-in's microphone and speaker files: 16-bit PCM WAV, read whole and written block by
// block. Not locked: the device serializes its use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace duplex {

// Reads a 16-bit PCM WAV (any chunk order, "fmt " before "data"). False, with the reason in
// `error`, for a file that cannot be opened or is not 16-bit PCM; a data chunk cut short
// keeps the whole frames it holds.
bool ReadWav16(const std::string& path, std::vector<int16_t>& samples, int32_t& channels,
               int32_t& sampleRate, std::string& error);

// A WAV file written block by block: the 44-byte header is written at Open and brought up to
// date by Finish, after which more blocks may still be appended.
class WavSink {
public:
    WavSink() = default;
    ~WavSink() { Close(); }
    WavSink(const WavSink&) = delete;
    WavSink& operator=(const WavSink&) = delete;

    bool Open(const std::string& path, int32_t sampleRate, int32_t channels);
    bool IsOpen() const { return m_file != nullptr; }
    void Append(const int16_t* samples, size_t count);
    void Finish();   // header sizes now, data flushed; the file stays open
    void Close();    // Finish, then close

private:
    void WriteHeader();

    FILE* m_file = nullptr;
    int32_t m_rate = 0;
    int32_t m_channels = 0;
    uint64_t m_dataBytes = 0;
};

}  // namespace duplex
