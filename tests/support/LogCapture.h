// Collects the Android log lines written while it lives (instead of standard error), for
// tests of what the libraries log. Lines are kept as "<letter>/<tag>: <text>", e.g.
// "I/ZQKTVSDK: done". Locked: threads may log while a test reads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "android/log.h"

class LogCapture {
public:
    LogCapture() { PlatformLog_SetSink(&LogCapture::Sink, this); }
    ~LogCapture() { PlatformLog_SetSink(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }
    // Lines under one tag.
    std::vector<std::string> Lines(const std::string& tag) {
        std::vector<std::string> out;
        for (const std::string& l : Lines())
            if (l.compare(2, tag.size() + 2, tag + ": ") == 0) out.push_back(l);
        return out;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.clear();
    }

private:
    static void Sink(int prio, const char* tag, const char* text, void* self) {
        static const char kLetters[] = "??VDIWEFS";
        const char letter = (prio >= 0 && prio <= 8) ? kLetters[prio] : '?';
        auto* capture = static_cast<LogCapture*>(self);
        std::lock_guard<std::mutex> lock(capture->m_lock);
        capture->m_lines.push_back(std::string(1, letter) + "/" + tag + ": " + text);
    }

    std::mutex m_lock;
    std::vector<std::string> m_lines;
};
