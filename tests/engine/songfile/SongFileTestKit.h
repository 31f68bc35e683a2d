// Helpers of the song-file tests: song texts in their stored encodings, expected lyric
// streams, captured log lines and scratch files.
#pragma once

#include <android/log.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace songtest {

// UTF-16LE with byte-order mark, as song files are stored; `text` is ASCII.
inline std::vector<char> Utf16(const std::string& text) {
    std::vector<char> b = {static_cast<char>(0xFF), static_cast<char>(0xFE)};
    for (unsigned char c : text) {
        b.push_back(static_cast<char>(c));
        b.push_back(0);
    }
    return b;
}

// A mutable wide text with its terminating 0, for the parsers that cut it in place.
inline std::vector<wchar_t> Wide(const std::string& text) {
    std::vector<wchar_t> w(text.begin(), text.end());
    w.push_back(0);
    return w;
}

// Builds a packed lyric stream record by record.
class Stream {
public:
    Stream& LineStart(uint32_t ms, char singer) {
        Header(ms, 12);
        Char32(static_cast<uint8_t>(singer));
        Char32(':');
        Char32(0);
        return *this;
    }
    Stream& Text(uint32_t ms, const std::string& text) {
        Header(ms, static_cast<uint32_t>(4 * text.size() + 4));
        for (unsigned char c : text) Char32(c);
        Char32(0);
        return *this;
    }
    Stream& Pause(uint32_t ms) { return Mark(ms, ' '); }
    Stream& Filler(uint32_t ms) { return Mark(ms, ' '); }
    Stream& LineEnd() { return Mark(0, '\n'); }
    const std::vector<uint8_t>& Bytes() const { return m_b; }

private:
    Stream& Mark(uint32_t ms, uint8_t c) {
        Header(ms, 5);
        m_b.push_back(c);
        Char32(0);
        return *this;
    }
    void Header(uint32_t ms, uint32_t n) { Char32((ms & 0xFFFFFFu) | (n << 24)); }
    void Char32(uint32_t v) {
        for (int i = 0; i < 4; ++i) m_b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> m_b;
};

// Collects the log lines of one tag while it lives.
class LogCapture {
public:
    explicit LogCapture(std::string tag) : m_tag(std::move(tag)) { PlatformLog_SetSink(&Sink, this); }
    ~LogCapture() { PlatformLog_SetSink(nullptr, nullptr); }
    const std::vector<std::string>& Lines() const { return m_lines; }
    bool Has(const std::string& line) const {
        for (const auto& l : m_lines)
            if (l == line) return true;
        return false;
    }

private:
    static void Sink(int, const char* tag, const char* text, void* self) {
        auto* me = static_cast<LogCapture*>(self);
        if (me->m_tag == tag) me->m_lines.push_back(text);
    }
    std::string m_tag;
    std::vector<std::string> m_lines;
};

// A scratch directory, removed with its files.
class TempDir {
public:
    TempDir() {
        const char* base = getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/songfile_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (mkdtemp(buf.data())) m_path = buf.data();
    }
    ~TempDir() {
        for (const auto& f : m_files) unlink(f.c_str());
        if (!m_path.empty()) rmdir(m_path.c_str());
    }
    // Writes `bytes` to a file of the directory and returns its path.
    std::string Write(const std::string& name, const std::vector<char>& bytes) {
        const std::string p = Path(name);
        FILE* f = fopen(p.c_str(), "wb");
        if (f) {
            if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        return p;
    }
    std::vector<char> Read(const std::string& name) const {
        std::vector<char> v;
        FILE* f = fopen((m_path + "/" + name).c_str(), "rb");
        if (!f) return v;
        char buf[4096];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + got);
        fclose(f);
        return v;
    }
    // A path in the directory, remembered for removal.
    std::string Path(const std::string& name) {
        m_files.push_back(m_path + "/" + name);
        return m_files.back();
    }
    const std::string& Dir() const { return m_path; }

private:
    std::string m_path;
    std::vector<std::string> m_files;
};

inline std::string Hex(const char* p, size_t n) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kHex[(p[i] >> 4) & 15];
        s += kHex[p[i] & 15];
    }
    return s;
}

}  // namespace songtest
