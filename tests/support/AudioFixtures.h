// Audio files for the reader tests: WAV files written byte by byte, and files made by sox and
// ffmpeg (libmp3lame) once per build tree, so parallel test processes share them.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace fixtures {

inline std::string Dir() {
    std::string dir = std::string(KARAOKE_BINARY_DIR) + "/fixtures";
    mkdir(dir.c_str(), 0775);
    dir += "/audio";
    mkdir(dir.c_str(), 0775);
    return dir;
}

inline std::string Path(const std::string& name) { return Dir() + "/" + name; }

inline bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Runs `command` with "{out}" replaced by a temporary name, then renames it to `name`, unless
// the file is there already. Returns the path, or "" when the tool failed.
inline std::string Made(const std::string& name, std::string command) {
    const std::string path = Path(name);
    if (Exists(path)) return path;
    const std::string tmp = Dir() + "/.tmp" + std::to_string(getpid()) + "_" + name;
    const size_t at = command.find("{out}");
    if (at == std::string::npos) return "";
    command.replace(at, 5, "'" + tmp + "'");
    if (system(command.c_str()) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return "";
    }
    return path;
}

// A stereo tone pair (440 Hz left, 660 Hz right) or a mono 440 Hz tone through libmp3lame.
// `extra` holds the encoder and muxer options.
inline std::string Mp3(const std::string& name, int rate, int channels, double seconds, const std::string& extra) {
    const std::string expr = channels == 1 ? "0.5*sin(2*PI*440*t)" : "0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t)";
    return Made(name, "ffmpeg -nostdin -v error -y -f lavfi -i 'aevalsrc=" + expr + ":s=" + std::to_string(rate) +
                          ":d=" + std::to_string(seconds) + "' -fflags +bitexact -map_metadata -1 -c:a libmp3lame " +
                          extra + " -f mp3 {out}");
}

// The usual constant-bitrate song: 128 kbit/s, 44.1 kHz stereo, no ID3v2 tag.
inline std::string Cbr128(bool infoFrame, double seconds = 12) {
    return Mp3(std::string("cbr128") + (infoFrame ? "_info" : "_noinfo") + "_" + std::to_string(int(seconds)) + ".mp3",
               44100, 2, seconds, std::string("-b:a 128k -id3v2_version 0") + (infoFrame ? "" : " -write_xing 0"));
}

// Decodes a file to raw 16-bit little-endian PCM with ffmpeg at the given format.
inline std::vector<int16_t> Decoded(const std::string& path, int rate, int channels) {
    const std::string raw = path + "." + std::to_string(rate) + "x" + std::to_string(channels) + ".raw";
    if (!Exists(raw)) {
        const std::string tmp = raw + ".tmp" + std::to_string(getpid());
        const std::string cmd = "ffmpeg -nostdin -v error -y -i '" + path + "' -f s16le -ar " + std::to_string(rate) +
                                " -ac " + std::to_string(channels) + " '" + tmp + "'";
        if (system(cmd.c_str()) != 0 || rename(tmp.c_str(), raw.c_str()) != 0) return {};
    }
    std::vector<int16_t> out;
    FILE* f = fopen(raw.c_str(), "rb");
    if (!f) return out;
    int16_t buf[4096];
    size_t n;
    while ((n = fread(buf, 2, 4096, f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

inline std::vector<uint8_t> Bytes(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}

// Written under a temporary name and renamed, so a test process running beside this one never
// reads the file half-written (many tests write the same fixture names).
inline std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = Path(name);
    const std::string tmp = Dir() + "/.tmp" + std::to_string(getpid()) + "_" + name;
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return "";
    const bool written = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (fclose(f) != 0 || !written || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return "";
    }
    return path;
}

inline void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xffff);
    Put16(v, x >> 16);
}

// A canonical 44-byte WAV header with the given fields, then the samples.
struct WavHeader {
    uint16_t format = 1;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    int64_t dataSize = -1;  // -1: the samples' size
};

inline std::vector<uint8_t> WavBytes(const WavHeader& s, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> v;
    const uint32_t data = s.dataSize < 0 ? uint32_t(samples.size() * 2) : uint32_t(s.dataSize);
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    Put32(v, 36 + data);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(v, 16);
    Put16(v, s.format);
    Put16(v, s.channels);
    Put32(v, s.rate);
    Put32(v, s.rate * s.channels * s.bits / 8);
    Put16(v, s.channels * s.bits / 8);
    Put16(v, s.bits);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    Put32(v, data);
    for (int16_t x : samples) Put16(v, uint16_t(x));
    return v;
}

// Sample i of a ramp that identifies its position (never 0, so silence stands out).
inline int16_t Ramp(size_t i) { return int16_t(1 + i % 30000); }

inline std::vector<int16_t> RampSamples(size_t count) {
    std::vector<int16_t> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = Ramp(i);
    return v;
}

}  // namespace fixtures
