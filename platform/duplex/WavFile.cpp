/*
 * Moves 16-bit PCM between WAV files and sample arrays, handling bytes one at a time so the host's
 * byte order does not matter. Reading walks the chunks once from the start, takes the format from
 * one and the samples from the first data chunk after it, then stops. Writing puts down a header
 * with a zero length, counts the bytes as blocks are appended, and rewrites the header from that
 * count on Finish or Close.
 */
#include "WavFile.h"

#include <cstring>

namespace duplex {
namespace {

// Bytes are widened before the shift so a top byte of 0x80 or more does not land in a signed int.
// Bytes 44 AC 00 00 give 44100.
uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

void PutLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void PutLe16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace

bool ReadWav16(const std::string& path, std::vector<int16_t>& samples, int32_t& channels,
               int32_t& sampleRate, std::string& error) {
    samples.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    unsigned char riff[12];
    bool ok = std::fread(riff, 1, 12, f) == 12 && std::memcmp(riff, "RIFF", 4) == 0 &&
              std::memcmp(riff + 8, "WAVE", 4) == 0;
    bool haveFormat = false;
    error = ok ? "no data chunk" : "not a RIFF/WAVE file";
    while (ok) {
        unsigned char head[8];
        if (std::fread(head, 1, 8, f) != 8) break;
        const uint32_t size = Le32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < 16 || std::fread(fmt, 1, 16, f) != 16) {
                error = "short format chunk";
                ok = false;
                break;
            }
            channels = Le16(fmt + 2);
            sampleRate = static_cast<int32_t>(Le32(fmt + 4));
            if (Le16(fmt) != 1 || Le16(fmt + 14) != 16 || channels < 1 || sampleRate <= 0) {
                error = "not 16-bit PCM";
                ok = false;
                break;
            }
            haveFormat = true;
            // Chunks are padded to an even length and the pad byte is not in the size. A format
            // chunk of 18 bytes has 2 left to skip here.
            if (std::fseek(f, long(size - 16 + (size & 1)), SEEK_CUR) != 0) break;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!haveFormat) {
                error = "data before format";
                ok = false;
                break;
            }
            std::vector<unsigned char> bytes(size);
            bytes.resize(std::fread(bytes.data(), 1, size, f));
            // A partial last frame is dropped: 10 bytes of stereo make 2 frames, so 4 samples are
            // kept.
            const size_t frames = bytes.size() / (2 * size_t(channels));
            samples.resize(frames * size_t(channels));
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<int16_t>(Le16(&bytes[2 * i]));
            std::fclose(f);
            error.clear();
            return true;
        } else if (std::fseek(f, long(size + (size & 1)), SEEK_CUR) != 0) {
            break;
        }
    }
    std::fclose(f);
    return false;
}

bool WavSink::Open(const std::string& path, int32_t sampleRate, int32_t channels) {
    Close();
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) return false;
    m_rate = sampleRate;
    m_channels = channels;
    m_dataBytes = 0;
    WriteHeader();
    return true;
}

void WavSink::Append(const int16_t* samples, size_t count) {
    if (!m_file) return;
    unsigned char buf[512];
    while (count > 0) {
        // At most 256 samples per round: 600 go out as 256, 256 and 88.
        const size_t n = count < sizeof(buf) / 2 ? count : sizeof(buf) / 2;
        for (size_t i = 0; i < n; ++i) PutLe16(buf + 2 * i, static_cast<uint16_t>(samples[i]));
        // Counts what fwrite accepted, so a short write is not claimed in the header.
        m_dataBytes += std::fwrite(buf, 1, 2 * n, m_file);
        samples += n;
        count -= n;
    }
}

void WavSink::WriteHeader() {
    unsigned char h[44];
    // The size fields hold 32 bits; the clamp keeps 36 + data from wrapping on a very long
    // recording.
    const uint32_t data = m_dataBytes > 0xFFFFFFF0u - 36 ? 0xFFFFFFF0u - 36 : uint32_t(m_dataBytes);
    std::memcpy(h, "RIFF", 4);
    PutLe32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, 1);
    PutLe16(h + 22, uint16_t(m_channels));
    PutLe32(h + 24, uint32_t(m_rate));
    PutLe32(h + 28, uint32_t(m_rate * m_channels * 2));
    PutLe16(h + 32, uint16_t(m_channels * 2));
    PutLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, data);
    std::fwrite(h, 1, 44, m_file);
}

void WavSink::Finish() {
    if (!m_file) return;
    std::fseek(m_file, 0, SEEK_SET);
    WriteHeader();
    // Back to the end, or the next Append would overwrite the header.
    std::fseek(m_file, 0, SEEK_END);
    std::fflush(m_file);
}

void WavSink::Close() {
    if (!m_file) return;
    Finish();
    std::fclose(m_file);
    m_file = nullptr;
}

}  // namespace duplex
