// Test kit of the RTMP push: a loopback nginx with its RTMP module (one process per test, in
// the foreground, with its config, pid, logs and recordings in a temporary folder), a reader of
// the FLV recording it writes, a native listener that records the push's reports, and AAC
// frames of a generated tone from the project's encoder.
#pragma once

#include <arpa/inet.h>
#include <poll.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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

// POSIX leaves this declaration to the program. Nginx::Start passes it to posix_spawn so that
// nginx inherits the test's environment.
extern char** environ;

namespace rtmptest {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline const char* NginxBinary() { return "/usr/sbin/nginx"; }
inline const char* RtmpModule() { return "/usr/lib/nginx/modules/ngx_rtmp_module.so"; }
// The binary alone is not enough, because the generated config starts with load_module for the
// second path. Tests skip when either is missing.
inline bool NginxPresent() {
    return access(NginxBinary(), X_OK) == 0 && access(RtmpModule(), R_OK) == 0;
}

// Waits up to `timeout` for a condition, checking every 10 ms.
inline bool Eventually(const std::function<bool()>& done, milliseconds timeout = milliseconds(10000)) {
    const auto end = Clock::now() + timeout;
    // The condition is checked before the clock, so it runs at least once even with a zero
    // timeout. It runs on the calling thread and is not interrupted, so a slow condition can
    // overrun the limit.
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

// A loopback port nobody listens on right now.
inline int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which asks the kernel to pick a free one;
    // getsockname then tells which. If either call fails, the result stays 0.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    // Closing releases the port, so another process can take it before the caller does.
    // Nginx::Start copes with that by retrying with a new port.
    close(fd);
    return port;
}

// Makes a real connection and drops it without sending a byte, so a server under test sees one
// extra short-lived client per successful call.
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

// A file that can't be opened gives an empty string, which ReadFlv in turn reads as a recording
// without tags.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Output of a shell command line made of the test's own paths.
inline std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    // A failed popen looks the same as a command that printed nothing; the exit status is not
    // reported either.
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
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/rtmp-push-XXXXXX";
        if (!mkdtemp(dir)) return;
        m_dir = dir;
        mkdir((m_dir + "/rec").c_str(), 0700);
        // Each attempt picks a new port. If all five fail, m_pid stays -1 and Running() is false,
        // which tests must check before they use the server.
        for (int attempt = 0; attempt < 5 && m_pid <= 0; ++attempt) Start();
    }
    // nginx has to be gone before its folder is removed, as it keeps logs and recordings open
    // there.
    ~Nginx() {
        Stop();
        RunCommand("rm -rf '" + m_dir + "'");
    }
    // A copy would hold the same pid and folder, so the first destructor would end the server and
    // delete the files of the other object.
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
        // Makes repeated calls harmless, such as a test's own Stop followed by the destructor. It
        // also keeps -1 away from kill, where it would mean every process the user may signal.
        if (m_pid <= 0) return;
        ::kill(m_pid, kill ? SIGKILL : SIGQUIT);
        const auto end = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        // WNOHANG gives 0 while the child runs. Any other result ends the loop: the pid once it
        // has been reaped here, or -1 if the wait in Start had already reaped it.
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (Clock::now() > end) {
                ::kill(m_pid, SIGKILL);
                // SIGKILL can't be ignored, so this wait may block; it also keeps the child from
                // staying behind as a zombie.
                waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        // Once reaped, the pid may be given to another process, so it must not be signalled again.
        m_pid = -1;
    }

private:
    void Start() {
        m_port = FreePort();
        std::ofstream conf(m_dir + "/nginx.conf");
        // With no daemon and no master process, the spawned pid is itself the process that serves
        // connections, so the signals in Stop and the waitpid calls reach the right one.
        conf << "load_module " << RtmpModule() << ";\n"
             << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << m_dir << "/nginx.pid;\n"
             << "error_log " << m_dir << "/error.log info;\n"
             << "events { worker_connections 64; }\n"
             << "rtmp {\n  server {\n    listen 127.0.0.1:" << m_port << ";\n"
             << "    application live {\n      live on;\n      record audio;\n"
             << "      record_path " << m_dir << "/rec;\n      record_unique off;\n"
             << "    }\n  }\n}\n";
        // Flushes the config to disk before nginx is started to read it.
        conf.close();
        std::vector<std::string> args = {NginxBinary(), "-p", m_dir, "-c", m_dir + "/nginx.conf",
                                         "-e", m_dir + "/error.log"};
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not change or go away until
        // posix_spawn has returned.
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return;
        m_pid = pid;
        int status = 0;
        // Waits for either outcome: the port accepts, or the process has exited, which saves
        // sitting out the five seconds after a failed start. The second CanConnect then tells
        // which of the two it was.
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

// The tags of an FLV file (audio only with audioOnly); stops at the first tag that does not fit.
inline std::vector<FlvTag> ReadFlv(const std::string& bytes, bool audioOnly = true) {
    std::vector<FlvTag> tags;
    // 13 bytes are the 9-byte FLV header and the 4-byte size field that precedes the first tag.
    // Anything shorter holds no tag.
    if (bytes.size() < 13 || bytes.compare(0, 3, "FLV") != 0) return tags;
    // The step through uint8_t prevents sign extension: where char is signed, byte 0x80 would
    // otherwise become 0xFFFFFF80 and spoil the shifts below.
    auto u8 = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
    // The header states its own length in big-endian order. Bytes 00 00 00 09 give 9, and skipping
    // the 4-byte size field puts the first tag at offset 13.
    size_t at = u8(5) << 24 | u8(6) << 16 | u8(7) << 8 | u8(8);
    at += 4;
    while (at + 11 <= bytes.size()) {
        const uint32_t size = u8(at + 1) << 16 | u8(at + 2) << 8 | u8(at + 3);
        // FLV stores the low 24 bits first and the top 8 bits in a fourth byte. Bytes 00 03 E8 00
        // give 1000 ms; with 01 as the last byte the result is 16778216 ms.
        const uint32_t ts = (u8(at + 4) << 16 | u8(at + 5) << 8 | u8(at + 6)) | u8(at + 7) << 24;
        // A tag takes 11 header bytes, its body and a 4-byte trailing size. A tag cut short, as in
        // a file still being written, is left out, and the complete ones before it are returned.
        if (at + 11 + size + 4 > bytes.size()) break;
        // The low five bits hold the tag type; the bits above them are flags.
        const int type = static_cast<int>(u8(at) & 0x1F);
        if (!audioOnly || type == 8) tags.push_back({type, ts, bytes.substr(at + 11, size)});
        at += 11 + size + 4;
    }
    return tags;
}

// Formats at most the first `count` bytes, separated by spaces: bytes 0xAF 0x01 become "AF 01".
inline std::string Hex(const std::string& bytes, size_t count) {
    std::string out;
    // Room for the separating space, two digits and the terminating NUL.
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
    // Add copies the text into a std::string, so it must not be null and need not outlive the
    // call.
    void zqKLiveRtmpConnectFail(const char* text) override { Add('F', text); }

    // Returns a copy made under the lock, since the push may report from another thread meanwhile.
    // Two getters called in a row can therefore see different numbers of reports.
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
    // Succeeds at once if the kind was reported earlier. It does not count, so it can't be used to
    // wait for a second report of the same kind.
    bool Wait(char kind, milliseconds timeout = milliseconds(15000)) {
        std::unique_lock<std::mutex> g(m_lock);
        return m_changed.wait_for(g, timeout, [&] { return m_kinds.find(kind) != std::string::npos; });
    }

private:
    // One lock covers all three appends, so index i in the kinds, texts and thread ids belongs to
    // the same report.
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
    // One frame covers 1024 samples per channel, rounded to the nearest whole frame: 1 second at
    // 44100 Hz is 43.07 and gives 43 frames.
    const size_t wanted = static_cast<size_t>(seconds * rate / 1024.0 + 0.5);
    std::vector<char> out(static_cast<size_t>(encoder.MaxFrameBytes()));
    std::vector<short> block(zqktv::ZQAudioAACEncoder::kBlockSamples);
    // Counts samples per channel across blocks, so the sine continues without a jump at block
    // borders.
    long n = 0;
    // The guard ends the loop if the encoder stops giving frames; the result then holds fewer than
    // wanted.
    for (int guard = 0; frames.size() < wanted && guard < 100000; ++guard) {
        // Samples are interleaved, with the same value in each channel. The block length must be a
        // multiple of `channels`, or the inner loop would write past its end.
        for (size_t i = 0; i < block.size(); i += channels, ++n)
            for (int c = 0; c < channels; ++c)
                block[i + c] = static_cast<short>(12000 * std::sin(2 * 3.14159265358979 * hz * n / rate));
        encoder.PutData(reinterpret_cast<char*>(block.data()), static_cast<int>(block.size() * 2));
        short length = 0;
        encoder.Encode(&length, out.data());
        // A block that yields no output adds no frame, so blocks fed and frames returned need not
        // match one to one.
        if (length > 0) frames.emplace_back(out.data(), static_cast<size_t>(length));
    }
    return frames;
}

}  // namespace rtmptest

namespace rtmptest {

// A loopback TCP peer in front of the server: accepts one connection, holds it for `holdMs`
// without a byte either way, then relays both ways to `targetPort`; with a target port of 0 it
// never answers at all. Ends with the test (bounded waits throughout).
class HoldingProxy {
public:
    // Listens before the thread starts, so a client can connect as soon as the constructor
    // returns. If the setup fails, Port() stays 0 and no thread runs.
    HoldingProxy(int targetPort, int holdMs) : m_target(targetPort), m_holdMs(holdMs) {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(m_listen, 4) != 0 ||
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~HoldingProxy() {
        // The flag has to be set before the join, because Serve ends on it. The listening socket
        // is closed last, as Serve may still be polling it.
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        close(m_listen);
    }
    int Port() const { return m_port; }
    bool Accepted() const { return m_accepted; }

private:
    bool WaitReadable(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, ms) > 0;
    }
    void Serve() {
        int client = -1;
        // At most 2000 polls of 10 ms, so about 20 seconds without a client end the thread.
        for (int i = 0; i < 2000 && !m_stop && client < 0; ++i)
            if (WaitReadable(m_listen, 10)) client = accept(m_listen, nullptr, nullptr);
        if (client < 0) return;
        m_accepted = true;
        const auto until = Clock::now() + milliseconds(m_holdMs);
        // Nothing is read during the hold. What the client sends waits in the socket buffers and
        // is relayed afterwards.
        while (!m_stop && (m_target == 0 || Clock::now() < until))
            std::this_thread::sleep_for(milliseconds(5));
        int server = -1;
        if (!m_stop && m_target) {
            server = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(m_target));
            if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
                close(server);
                server = -1;
            }
        }
        char buf[65536];
        // Without a server connection the loop is skipped and the client is closed right away.
        while (!m_stop && server >= 0) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            // The short timeout lets the loop notice m_stop while both sides are silent.
            if (poll(p, 2, 20) <= 0) continue;
            bool closed = false;
            for (int k = 0; k < 2 && !closed; ++k) {
                // Hang-ups and errors are read as well, so that read returns 0 or -1 and the end
                // of one side closes both.
                if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = read(p[k].fd, buf, sizeof buf);
                // 1 - k picks the opposite side. MSG_NOSIGNAL keeps a closed peer from ending the
                // test process with SIGPIPE, and a short send counts as the end of the relay.
                if (n <= 0 || send(p[1 - k].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) closed = true;
            }
            if (closed) break;
        }
        if (server >= 0) close(server);
        close(client);
    }

    int m_target;
    int m_holdMs;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_accepted{false};
    std::thread m_thread;
};

// Pushes frames at their real-time pace (1024 samples each) from the calling thread.
inline void PushInRealTime(zqklive::RtmpPush& push, const std::vector<std::string>& frames, int rate) {
    const auto start = Clock::now();
    for (size_t i = 0; i < frames.size(); ++i) {
        // Each deadline is computed from the common start, so late wake-ups don't add up. At 44100
        // Hz frame 43 is due after 998458 microseconds. A late caller pushes without sleeping
        // until it has caught up.
        std::this_thread::sleep_until(start + std::chrono::microseconds(
                                                  static_cast<long long>(i * 1024 * 1e6 / rate)));
        push.pushAudioData(frames[i].data(), static_cast<int>(frames[i].size()), 0);
    }
}

}  // namespace rtmptest
