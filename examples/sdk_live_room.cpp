// The live room end to end: starts the loopback room server, runs a Java program
// (tests/jvm/java/LiveRoomDemo.java) that enters a room through the SDK's native methods, plays
// the server's side (the users, a message to the room, the song queue, a co-host), and prints
// what each side saw: entry, the users, a message each way, a heartbeat, a song queued and
// started with its stream players, a listener accepted as co-host, the song stopped, and the
// leave.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Drives two child processes over pipes: a Python server peer and a Java client that talk to each
// other over a loopback port. The main loop reads the server's text lines, recognizes each client
// message by its first byte in hex, and answers with "send" commands carrying hand-built binary
// messages. It runs until a message, a later heartbeat and the song stop have been seen, or until
// the server's output ends. A second thread prints the Java output meanwhile. The server must
// report its port before Java starts, because that port is Java's argument.
extern char** environ;

namespace {

// A child process whose input we write and whose output we read line by line.
struct Child {
    pid_t pid = -1;
    int in = -1;
    FILE* out = nullptr;

    bool Start(std::vector<std::string> args) {
        int toChild[2], fromChild[2];
        // Close-on-exec keeps the second child from inheriting the first one's pipe ends; with a
        // stray copy of the write end open, closing our side would not give the first child an end
        // of input. The copies made onto 0 and 1 stay open in the child.
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        // posix_spawn does not search PATH, so the first argument has to be a path to the program.
        const bool ok = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in = toChild[1];
        // The parent's copy of the write end is closed by now, so reading reports end of file once
        // the child exits.
        out = fdopen(fromChild[0], "r");
        return ok && out;
    }
    // Blocks until a line arrives and returns false at the end of the output. A line longer than
    // 4095 characters comes back in pieces.
    bool ReadLine(std::string& line) {
        char buf[4096];
        if (!out || !fgets(buf, sizeof buf, out)) return false;
        line = buf;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return true;
    }
    void Write(const std::string& text) {
        if (in >= 0 && ::write(in, text.data(), text.size()) < 0) perror("write");
    }
    // Closing the input tells the child to finish. It then has about 3 s, 300 polls of 10 ms,
    // before it is killed; a child ended by a signal counts as exit code 1.
    int Stop() {
        if (in >= 0) ::close(in);
        in = -1;
        int status = 0;
        for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // If the loop has already collected the child, this call returns -1 rather than 0, so the
        // kill is skipped and the status kept.
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        if (out) fclose(out);
        out = nullptr;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
};

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    // The unsigned type keeps bytes from 0x80 up from becoming negative indexes. "M" becomes "4d".
    for (unsigned char b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Least significant byte first: 77 becomes 4d 00 00 00.
std::string I32(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
    return s;
}

// Id, one length byte, a zero byte, then the data, which must therefore stay under 256 bytes.
// User(77, "me") is 4d 00 00 00 02 00 6d 65.
std::string User(int32_t id, const std::string& data) {
    return I32(id) + std::string(1, static_cast<char>(data.size())) + std::string(1, '\0') + data;
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IOLBF, 0);   // the two sides' lines in the order they came
    Child server;
    // The -u switch turns off Python's output buffering; otherwise its lines could sit in the pipe
    // buffer while ReadLine waits.
    if (!server.Start({"/usr/bin/python3", "-u", KARAOKE_SOURCE_DIR "/tests/sdk/live/peers/room_peer.py"})) {
        std::printf("cannot start the room server\n");
        return 1;
    }
    std::string line;
    if (!server.ReadLine(line) || line.compare(0, 6, "ready ") != 0) return 1;
    const std::string port = line.substr(6);
    std::printf("server: listening on 127.0.0.1:%s\n", port.c_str());

    Child app;
    if (!app.Start({KARAOKE_JAVA, "-Djava.library.path=" KARAOKE_LIBRARY_DIR,
                    "-cp", KARAOKE_JVM_CLASSES_DIR, "LiveRoomDemo", port})) {
        std::printf("cannot start java\n");
        server.Stop();
        return 1;
    }
    // The Java side prints on its own thread.
    std::thread javaLines([&] {
        // Draining Java's output here keeps its pipe from filling up and stalling it while the
        // main thread waits for the server.
        std::string l;
        while (app.ReadLine(l)) std::printf("%s\n", l.c_str());
    });

    bool sawMessage = false, sawBeat = false;
    // The song: queued at the own user's request, started, a listener co-hosts, stopped.
    const std::string json = "{\"musicId\":\"42\"}";
    // Song 1 of user 77 with 16 bytes of JSON, 30 bytes in all. The explicit length 4 is needed
    // because the tail contains zero bytes, which would end a plain C string.
    const std::string songRecord = I32(1) + I32(77) + std::string(1, static_cast<char>(json.size())) +
                                   std::string(1, '\0') + json + std::string("\x06\x00\x00\x01", 4);
    bool stopped = false;
    // The flags are tested first, so the loop does not block on another line once everything has
    // been seen.
    while (!(sawMessage && sawBeat && stopped) && server.ReadLine(line)) {
        if (line.compare(0, 8, "request ") == 0) {
            std::printf("server: client connected to %s\n", line.substr(8).c_str());
        } else if (line.compare(0, 6, "enter ") == 0) {
            std::printf("server: entry handshake answered (room and user in the deciphered 'E')\n");
            // Enters the client as user 77, lists users 5 and 6, and lets user 5 speak. User 5
            // asks to co-host later, so the ids have to agree.
            server.Write("send " + Hex("E" + User(77, "me")) + "\n");
            server.Write("send " + Hex("U" + User(5, "ann") + User(6, "bo")) + "\n");
            server.Write("send " + Hex("M" + I32(5) + "hello from ann") + "\n");
        } else if (line.compare(0, 8, "addsong ") == 0) {
            std::printf("server: add-song request (deciphered body %s)\n", line.substr(8, 4 + 2 * json.size()).c_str());
            server.Write("send " + Hex("V" + std::string(3, '\0') + songRecord) + "\n");
        } else if (line.compare(0, 5, "recv ") == 0) {
            // The message is the last field of the line; its first two digits are the type, such
            // as 4b for 'K'.
            const std::string hex = line.substr(line.rfind(' ') + 1);
            if (hex.compare(0, 2, "4b") == 0) {
                std::printf("server: start of song 1 asked; singing starts, user 5 asks to co-host\n");
                server.Write("send " + Hex("K" + I32(1)) + "\n");
                // Opens the co-host exchange for song 1: type 07 asks on behalf of user 5, the
                // client accepts with 06, and 08 confirms with users 77 and 5.
                server.Write("send " + Hex(std::string(1, '\x07') + I32(5) + I32(1)) + "\n");
            } else if (hex.compare(0, 2, "48") == 0) {
                std::printf("server: audio head from the singer (%zu bytes)\n", hex.size() / 2);
            } else if (hex.compare(0, 2, "06") == 0) {
                std::printf("server: the singer accepts user 5\n");
                server.Write("send " + Hex(std::string(1, '\x08') + I32(77) + I32(1) + I32(5)) + "\n");
            } else if (hex.compare(0, 2, "46") == 0) {
                std::printf("server: the singer stops song 1\n");
                server.Write("send " + Hex("F" + I32(1)) + "\n");
                stopped = true;
            } else if (hex.compare(0, 2, "4d") == 0) {
                std::printf("server: message from the client (%zu bytes)\n", hex.size() / 2);
                sawMessage = true;
            } else if (hex == "54") {
                std::printf("server: heartbeat from the client\n");
                // A heartbeat counts only after the client's message. Since sawMessage never goes
                // back to false, sawBeat stays true once set.
                sawBeat = sawMessage;
            }
        }
    }
    // Gives the client time to handle the last reply before it is told to leave.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    app.Write("leave\n");
    const int appStatus = app.Stop();
    javaLines.join();
    server.Stop();
    std::printf("java exited with %d\n", appStatus);
    // Success needs a clean Java exit as well as all three events; a server that ends early leaves
    // a flag unset and gives 1.
    return appStatus == 0 && sawMessage && sawBeat && stopped ? 0 : 1;
}
