// Test kit of the live room's WebSocket client: the loopback peer (peers/ws_peer.py under
// /usr/bin/python3, one process per test, on a port of its own choosing) and a delegate that
// records every event with the thread it arrived on.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "WebSocket.h"

extern char** environ;

namespace wstest {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline std::string PeerScript(const char* name = "ws_peer.py") {
    return std::string(KARAOKE_TEST_DATA_DIR) + "/../sdk/live/peers/" + name;
}

// The byte pattern the peer sends: byte i of message `seed` is (7 i + seed) mod 251.
inline std::vector<unsigned char> Pattern(size_t length, unsigned seed = 0) {
    std::vector<unsigned char> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>((i * 7 + seed) % 251);
    return bytes;
}

// The CRC-32 the peer prints for each message.
inline unsigned long Crc32(const std::vector<unsigned char>& bytes) {
    unsigned long crc = 0xFFFFFFFFul;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320ul & (0ul - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFFul;
}

// One frame as the peer saw it.
struct PeerFrame {
    int opcode;
    int fin;
    size_t length;
};

// Starts the loopback peer, waits for its "ready" line, and stops it in the destructor
// (end of input, then SIGTERM, then SIGKILL; always reaped).
class LoopbackPeer {
public:
    // `script`: the peer program (the WebSocket peer, or the room server room_peer.py).
    explicit LoopbackPeer(const std::vector<std::string>& options = {},
                          const std::string& script = PeerScript()) {
        int toPeer[2], fromPeer[2];
        if (pipe2(toPeer, O_CLOEXEC) != 0 || pipe2(fromPeer, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
        std::vector<std::string> args = {"/usr/bin/python3", "-u", script};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(toPeer[0]);
        ::close(fromPeer[1]);
        m_toPeer = toPeer[1];
        m_fromPeer = fromPeer[0];
        m_reader = std::thread([this] { ReadLines(); });
        std::string ready;
        if (WaitLine("ready", 1, milliseconds(10000), &ready)) m_port = std::atoi(ready.c_str() + 6);
    }

    ~LoopbackPeer() {
        if (m_toPeer >= 0) ::close(m_toPeer);   // the peer stops at the end of its input
        if (m_pid > 0 && !Reap(milliseconds(3000))) {
            kill(m_pid, SIGTERM);
            if (!Reap(milliseconds(3000))) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
        }
        if (m_reader.joinable()) m_reader.join();
        if (m_fromPeer >= 0) ::close(m_fromPeer);
    }

    int Port() const { return m_port; }
    std::string Url(const std::string& rest = "/") const {
        return "ws://127.0.0.1:" + std::to_string(m_port) + rest;
    }

    // Sends one command line; with `wait`, returns once the peer reports it done.
    bool Command(const std::string& line, bool wait = true,
                 milliseconds timeout = milliseconds(20000)) {
        const std::string name = line.substr(0, line.find(' '));
        const size_t before = Count("done " + name);
        const std::string text = line + "\n";
        if (::write(m_toPeer, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return false;
        return !wait || WaitLine("done " + name, before + 1, timeout);
    }

    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // Lines that start with `prefix`.
    std::vector<std::string> With(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& l : Lines()) {
            if (l.compare(0, prefix.size(), prefix) == 0) found.push_back(l);
        }
        return found;
    }
    size_t Count(const std::string& prefix) const { return With(prefix).size(); }
    // Waits until `count` lines start with `prefix`; the last of them goes to `line`.
    bool WaitLine(const std::string& prefix, size_t count, milliseconds timeout,
                  std::string* line = nullptr) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool ok = m_cond.wait_for(lock, timeout, [&] {
            size_t n = 0;
            for (const auto& l : m_lines) {
                if (l.compare(0, prefix.size(), prefix) == 0 && ++n == count) {
                    if (line) *line = l;
                    return true;
                }
            }
            return m_eof;
        });
        if (!ok) return false;
        size_t n = 0;
        for (const auto& l : m_lines) n += l.compare(0, prefix.size(), prefix) == 0;
        return n >= count;
    }
    // The data frames received (continuations included), in order.
    std::vector<PeerFrame> DataFrames() const {
        std::vector<PeerFrame> frames;
        for (const auto& l : With("frame ")) {
            PeerFrame f{};
            std::istringstream in(l.substr(6));
            in >> f.opcode >> f.fin >> f.length;
            if (f.opcode <= 2) frames.push_back(f);
        }
        return frames;
    }

private:
    void ReadLines() {
        std::string partial;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(m_fromPeer, buf, sizeof buf);
            if (n <= 0) break;
            partial.append(buf, static_cast<size_t>(n));
            size_t nl;
            std::lock_guard<std::mutex> lock(m_mutex);
            while ((nl = partial.find('\n')) != std::string::npos) {
                m_lines.push_back(partial.substr(0, nl));
                partial.erase(0, nl + 1);
            }
            m_cond.notify_all();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_eof = true;
        m_cond.notify_all();
    }

    bool Reap(milliseconds timeout) {
        const auto end = Clock::now() + timeout;
        do {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) return true;
            std::this_thread::sleep_for(milliseconds(10));
        } while (Clock::now() < end);
        return false;
    }

    pid_t m_pid = -1;
    int m_toPeer = -1;
    int m_fromPeer = -1;
    int m_port = 0;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<std::string> m_lines;
    bool m_eof = false;
};

// Records every event of the sockets it serves; a hook (SetOnEvent) may run inside each event.
class RecordingDelegate : public network::WebSocket::Delegate {
public:
    struct Event {
        char kind;   // 'O' open, 'M' message, 'C' close, 'E' error
        std::thread::id thread;
        std::vector<unsigned char> bytes;   // a message's bytes, with what follows them (the text NUL)
        size_t len = 0;
        bool binary = false;
        int error = 0;
    };

    void onOpen(network::WebSocket* ws) override { Add({'O', {}, {}, 0, false, 0}, ws); }
    void onMessage(network::WebSocket* ws, const network::WebSocket::Data& data) override {
        Event e{'M', {}, {}, data.len, data.isBinary, 0};
        e.bytes.assign(data.bytes, data.bytes + data.len + (data.isBinary ? 0 : 1));
        Add(std::move(e), ws);
    }
    void onClose(network::WebSocket* ws) override { Add({'C', {}, {}, 0, false, 0}, ws); }
    void onError(network::WebSocket* ws, const network::WebSocket::ErrorCode& error) override {
        Add({'E', {}, {}, 0, false, static_cast<int>(error)}, ws);
    }

    size_t Count(char kind) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const auto& e : m_events) n += e.kind == kind;
        return n;
    }
    bool Wait(char kind, size_t count, milliseconds timeout = milliseconds(10000)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, timeout, [&] {
            size_t n = 0;
            for (const auto& e : m_events) n += e.kind == kind;
            return n >= count;
        });
    }
    std::vector<Event> Events() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::string Kinds() const {
        std::string kinds;
        for (const auto& e : Events()) kinds += e.kind;
        return kinds;
    }

    // Runs `hook` inside every later event, after recording it, so a Wait may return before
    // the hook has ended (any thread may set it).
    void SetOnEvent(std::function<void(char kind, network::WebSocket* ws)> hook) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onEvent = std::move(hook);
    }

private:
    void Add(Event e, network::WebSocket* ws) {
        e.thread = std::this_thread::get_id();
        const char kind = e.kind;
        std::function<void(char, network::WebSocket*)> hook;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(std::move(e));
            m_cond.notify_all();
            hook = m_onEvent;
        }
        if (hook) hook(kind, ws);
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Event> m_events;
    std::function<void(char, network::WebSocket*)> m_onEvent;
};

// A socket asked to connect to `url`, once it has reported onOpen to `delegate`.
inline std::unique_ptr<network::WebSocket> OpenSocket(RecordingDelegate& delegate,
                                                      const std::string& url) {
    auto ws = std::make_unique<network::WebSocket>();
    EXPECT_TRUE(ws->init(&delegate, url));
    EXPECT_TRUE(delegate.Wait('O', 1)) << url;
    return ws;
}

// Waits until `done` holds, checking every 2 ms.
inline bool Eventually(const std::function<bool()>& done, milliseconds timeout = milliseconds(5000)) {
    const auto end = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

}  // namespace wstest
