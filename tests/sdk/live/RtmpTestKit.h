// Test kit of the RTMP push: a loopback nginx with its RTMP module (one process per test, in
// the foreground, with its config, pid, logs and recordings in a temporary folder), a reader of
// the FLV recording it writes, a native listener that records the push's reports, and AAC
// frames of a generated tone from the project's encoder.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RtmpPush.h"
#include "recording/ZQAudioAACEncoder.h"

extern char** environ;

namespace rtmptest {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline const char* NginxBinary() { return "/usr/sbin/nginx"; }
inline const char* RtmpModule() { return "/usr/lib/nginx/modules/ngx_rtmp_module.so"; }
inline bool NginxPresent() {
    return access(NginxBinary(), X_OK) == 0 && access(RtmpModule(), R_OK) == 0;
}

// Waits up to `timeout` for a condition, checking every 10 ms.
inline bool Eventually(const std::function<bool()>& done, milliseconds timeout = milliseconds(10000)) {
    const auto end = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

// A loopback port nobody listens on right now.
inline int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

inline bool CanConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    close(fd);
    return ok;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Output of a shell command line made of the test's own paths.
inline std::string Run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// nginx with one application "live" (live on, audio recorded as <stream>.flv).
class Nginx {
public:
    Nginx() {
        char dir[] = "/tmp/rtmp-push-XXXXXX";
        if (!mkdtemp(dir)) return;
        m_dir = dir;
        mkdir((m_dir + "/rec").c_str(), 0700);
        for (int attempt = 0; attempt < 5 && m_pid <= 0; ++attempt) Start();
    }
    ~Nginx() {
        Stop();
        Run("rm -rf '" + m_dir + "'");
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    bool Running() const { return m_pid > 0; }
    int Port() const { return m_port; }
    std::string Url(const std::string& stream = "singer", const std::string& app = "live") const {
        return "rtmp://127.0.0.1:" + std::to_string(m_port) + "/" + app + "/" + stream;
    }
    std::string Recording(const std::string& stream = "singer") const {
        return m_dir + "/rec/" + stream + ".flv";
    }
    std::string Dir() const { return m_dir; }

    // Ends nginx: gracefully (the recording is closed), or at once with SIGKILL.
    void Stop(bool kill = false) {
        if (m_pid <= 0) return;
        ::kill(m_pid, kill ? SIGKILL : SIGQUIT);
        const auto end = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (Clock::now() > end) {
                ::kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        m_pid = -1;
    }

private:
    void Start() {
        m_port = FreePort();
        std::ofstream conf(m_dir + "/nginx.conf");
        conf << "load_module " << RtmpModule() << ";\n"
             << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << m_dir << "/nginx.pid;\n"
             << "error_log " << m_dir << "/error.log info;\n"
             << "events { worker_connections 64; }\n"
             << "rtmp {\n  server {\n    listen 127.0.0.1:" << m_port << ";\n"
             << "    application live {\n      live on;\n      record audio;\n"
             << "      record_path " << m_dir << "/rec;\n      record_unique off;\n"
             << "    }\n  }\n}\n";
        conf.close();
        std::vector<std::string> args = {NginxBinary(), "-p", m_dir, "-c", m_dir + "/nginx.conf",
                                         "-e", m_dir + "/error.log"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return;
        m_pid = pid;
        int status = 0;
        if (!Eventually([&] { return CanConnect(m_port) || waitpid(m_pid, &status, WNOHANG) != 0; },
                        milliseconds(5000)) ||
            !CanConnect(m_port)) {
            Stop(true);   // e.g. the port was taken in between: try another
        }
    }

    std::string m_dir;
    int m_port = 0;
    pid_t m_pid = -1;
};

// One FLV tag of a recording.
struct FlvTag {
    int type;            // 8 audio
    uint32_t timestamp;  // ms
    std::string body;
};

// The tags of an FLV file; stops at the first tag that does not fit.
inline std::vector<FlvTag> ReadFlv(const std::string& bytes) {
    std::vector<FlvTag> tags;
    if (bytes.size() < 13 || bytes.compare(0, 3, "FLV") != 0) return tags;
    auto u8 = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
    size_t at = u8(5) << 24 | u8(6) << 16 | u8(7) << 8 | u8(8);
    at += 4;
    while (at + 11 <= bytes.size()) {
        const uint32_t size = u8(at + 1) << 16 | u8(at + 2) << 8 | u8(at + 3);
        const uint32_t ts = (u8(at + 4) << 16 | u8(at + 5) << 8 | u8(at + 6)) | u8(at + 7) << 24;
        if (at + 11 + size + 4 > bytes.size()) break;
        tags.push_back({static_cast<int>(u8(at) & 0x1F), ts, bytes.substr(at + 11, size)});
        at += 11 + size + 4;
    }
    return tags;
}

inline std::string Hex(const std::string& bytes, size_t count) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < bytes.size() && i < count; ++i) {
        snprintf(b, sizeof b, i ? " %02X" : "%02X", static_cast<uint8_t>(bytes[i]));
        out += b;
    }
    return out;
}

// Records the push's reports ('S' success, 'F' failure, 'D' disconnected) with their threads.
class Reports : public zqklive::ZQKLiveRTMPPushDelegate {
public:
    Reports() : ZQKLiveRTMPPushDelegate(nullptr, nullptr) {}
    void zqkLiveRtmpConnectSuccess() override { Add('S', ""); }
    void zqkLiveRtmpDisConnected() override { Add('D', ""); }
    void zqKLiveRtmpConnectFail(const char* text) override { Add('F', text); }

    std::string Kinds() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_kinds;
    }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_texts;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_threads;
    }
    bool Wait(char kind, milliseconds timeout = milliseconds(15000)) {
        std::unique_lock<std::mutex> g(m_lock);
        return m_changed.wait_for(g, timeout, [&] { return m_kinds.find(kind) != std::string::npos; });
    }

private:
    void Add(char kind, const char* text) {
        std::lock_guard<std::mutex> g(m_lock);
        m_kinds += kind;
        m_texts.push_back(text);
        m_threads.push_back(std::this_thread::get_id());
        m_changed.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_kinds;
    std::vector<std::string> m_texts;
    std::vector<std::thread::id> m_threads;
};

// AAC-LC frames of a sine tone from the project's encoder, enough for `seconds`.
inline std::vector<std::string> ToneFrames(int rate, int channels, double seconds,
                                           double hz = 1000.0, int bitRate = 64000) {
    std::vector<std::string> frames;
    zqktv::ZQAudioAACEncoder encoder;
    if (encoder.CreateEecoder(rate, channels, bitRate) != 0) return frames;
    const size_t wanted = static_cast<size_t>(seconds * rate / 1024.0 + 0.5);
    std::vector<char> out(static_cast<size_t>(encoder.MaxFrameBytes()));
    std::vector<short> block(zqktv::ZQAudioAACEncoder::kBlockSamples);
    long n = 0;
    for (int guard = 0; frames.size() < wanted && guard < 100000; ++guard) {
        for (size_t i = 0; i < block.size(); i += channels, ++n)
            for (int c = 0; c < channels; ++c)
                block[i + c] = static_cast<short>(12000 * std::sin(2 * 3.14159265358979 * hz * n / rate));
        encoder.PutData(reinterpret_cast<char*>(block.data()), static_cast<int>(block.size() * 2));
        short length = 0;
        encoder.Encode(&length, out.data());
        if (length > 0) frames.emplace_back(out.data(), static_cast<size_t>(length));
    }
    return frames;
}

}  // namespace rtmptest
