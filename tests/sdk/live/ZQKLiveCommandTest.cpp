/*
 * Checks the frames that ZQKLiveCommand packs, each returned as a node that Take copies and frees.
 * Plain frames are compared byte for byte with tables. Enter and add-song frames are deciphered by
 * the openssl tool, so the packer's cipher is measured against a separate implementation, and the
 * padding is compared as well. The last test captures log lines through a sink to see which
 * command keys are accepted.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <android/log.h>

#include "ZQKLiveCommand.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// The node's frame as bytes; frees the node.
Bytes Take(WsRWBuf_tag* node) {
    // EXPECT_NE records the failure but goes on, so the null check below is still needed before
    // the node is read.
    EXPECT_NE(node, nullptr);
    if (!node) return {};
    // A freshly packed node must not be linked to another and must carry no time yet.
    EXPECT_EQ(node->next, nullptr);
    EXPECT_EQ(node->time, 0);
    // The bytes are copied out first because the node must not be read after FreeBuf.
    Bytes out(node->data, node->data + node->len);
    ZQKLiveCommand::FreeBuf(node);
    return out;
}

std::string Hex(const std::string& s) {
    std::string out;
    char b[3];
    // The loop variable is unsigned so that a byte such as 0xc3 prints as c3; as a negative char
    // it would widen to ffffffc3 and be cut to ff. The buffer holds two digits and the NUL.
    for (unsigned char c : s) {
        snprintf(b, sizeof(b), "%02x", c);
        out += b;
    }
    return out;
}

// Deciphers a frame's body with the openssl tool, key and chain block both the command key,
// padding left in place.
Bytes OpensslDecipher(const Bytes& frame) {
    // mkstemp writes the final name over the X characters, so this must be a writable array.
    char in[] = "/tmp/zqklive_cipher_XXXXXX";
    const int fd = mkstemp(in);
    EXPECT_GE(fd, 0);
    // The first byte is the opcode, which travels in clear, so only the rest goes to openssl. The
    // frame must hold at least that byte, or size() - 1 would wrap around.
    EXPECT_EQ(write(fd, frame.data() + 1, frame.size() - 1), static_cast<ssize_t>(frame.size() - 1));
    close(fd);
    const std::string key = Hex(ZQKLiveCommand::CommandKey());
    // A key of 16 characters gives the 32 hex digits that AES-128 takes for -K and again for -iv.
    // The tool's messages are discarded, so a failure shows only in its exit status.
    const std::string cmd = "openssl enc -d -aes-128-cbc -nopad -K " + key + " -iv " + key +
                            " -in " + in + " 2>/dev/null";
    Bytes out;
    FILE* p = popen(cmd.c_str(), "r");
    EXPECT_NE(p, nullptr);
    if (p) {
        // An int keeps the byte 0xff apart from EOF; with a char the output could end early.
        int c;
        while ((c = fgetc(p)) != EOF) out.push_back(static_cast<unsigned char>(c));
        // A nonzero status means openssl failed, for instance because the body was not a whole
        // number of 16-byte blocks.
        EXPECT_EQ(pclose(p), 0);
    }
    unlink(in);
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

// Numbers follow the opcode with the low byte first, so 0x01020304 becomes 4, 3, 2, 1 and -2
// becomes fe ff ff ff. In a message the text and the recipient list each have an int16 count in
// front, which is written even when it is zero.
TEST(ZQKLiveCommand, PacksEveryPlainFrameByteForByte) {
    typedef ZQKLiveCommand C;
    struct {
        const char* name;
        WsRWBuf_tag* node;
        Bytes expect;
    } cases[] = {
        {"heartbeat", C::PackHeartbeat(), {'T'}},
        {"next song", C::PackNextSong(), {'N'}},
        {"long", C::PackLong(0x11223344, 0x77), {0x77, 0x44, 0x33, 0x22, 0x11}},
        {"long pair", C::PackLong(0x11223344, -2, 0x78),
         {0x78, 0x44, 0x33, 0x22, 0x11, 0xfe, 0xff, 0xff, 0xff}},
        {"delete song", C::PackDeleteSong(0x01020304), {'R', 4, 3, 2, 1}},
        {"start sing", C::PackStartSing(0x01020304), {'K', 4, 3, 2, 1}},
        {"give up", C::PackGiveupSing(0x01020304), {'C', 4, 3, 2, 1}},
        {"stop sing", C::PackStopSing(0x01020304), {'F', 4, 3, 2, 1}},
        {"request co-host", C::PackReqLm(0x01020304), {5, 4, 3, 2, 1}},
        {"exit room", C::PackExitRoom(0x01020304), {'Q', 4, 3, 2, 1}},
        {"delete user", C::PackDeleteUser(0x01020304), {'D', 4, 3, 2, 1}},
        {"accept co-host", C::PackAcceptLm(0x01020304, 0x0a0b0c0d),
         {6, 4, 3, 2, 1, 0x0d, 0x0c, 0x0b, 0x0a}},
        {"all offline", C::PackLmAllOffline(0x01020304, 0x0a0b0c0d),
         {11, 4, 3, 2, 1, 0x0d, 0x0c, 0x0b, 0x0a}},
        {"move song", C::PackMoveSong(0x01020304, 0x0a0b0c0d),
         {'A', 4, 3, 2, 1, 0x0d, 0x0c, 0x0b, 0x0a}},
        {"exit co-host", C::PackExitLm(0x01020304, 0x0a0b0c0d, 1),
         {7, 4, 3, 2, 1, 0x0d, 0x0c, 0x0b, 0x0a, 1}},
        {"switch on", C::PackLmSwitch(0x01020304, 0x0a0b0c0d, true),
         {8, 4, 3, 2, 1, 0x0d, 0x0c, 0x0b, 0x0a, 1}},
        {"switch off", C::PackLmSwitch(0x01020304, 0x0a0b0c0d, false),
         {8, 4, 3, 2, 1, 0x0d, 0x0c, 0x0b, 0x0a, 0}},
        {"mute", C::PackLmAllMicOffOn(0x01020304, 0x0a0b0c0d, 0x51525354, 2),
         {10, 4, 3, 2, 1, 0x0d, 0x0c, 0x0b, 0x0a, 0x54, 0x53, 0x52, 0x51, 2}},
        {"empty message", C::PackMsg(nullptr, 0, nullptr, 0, 0x01020304),
         {'M', 4, 3, 2, 1, 0, 0, 0, 0}},
        {"message", C::PackMsg("hi!", 3, std::vector<int32_t>{0x0a0b0c0d, -1}.data(), 2, 0x01020304),
         {'M', 4, 3, 2, 1, 3, 0, 'h', 'i', '!', 2, 0, 0x0d, 0x0c, 0x0b, 0x0a, 0xff, 0xff, 0xff, 0xff}},
        {"recipients only", C::PackMsg(nullptr, 0, std::vector<int32_t>{7}.data(), 1, 9),
         {'M', 9, 0, 0, 0, 0, 0, 1, 0, 7, 0, 0, 0}},
    };
    // All nodes were packed while the table was built, and the temporary recipient vectors are
    // gone by now, so a frame must hold its own copy of the ids.
    for (auto& c : cases) EXPECT_EQ(Take(c.node), c.expect) << c.name;
}

TEST(ZQKLiveCommand, RefusesMessagesTheInt16FieldsCannotCarry) {
    // Both buffers are longer than the counts tried below, so a refusal of 32768 is about the
    // int16 limit of 32767 and not about short input.
    std::vector<char> msg(40000, 'x');
    std::vector<int32_t> ids(40000, 3);
    EXPECT_EQ(ZQKLiveCommand::PackMsg(msg.data(), 32768, nullptr, 0, 1), nullptr);
    EXPECT_EQ(ZQKLiveCommand::PackMsg(nullptr, 0, ids.data(), 32768, 1), nullptr);
    EXPECT_EQ(ZQKLiveCommand::PackMsg(msg.data(), -1, nullptr, 0, 1), nullptr);
    EXPECT_EQ(ZQKLiveCommand::PackMsg(nullptr, 5, nullptr, 0, 1), nullptr);  // bytes missing
    EXPECT_EQ(ZQKLiveCommand::PackMsg(nullptr, 0, nullptr, 2, 1), nullptr);

    // The largest message and list that fit: lengths 0x7fff, every byte in place.
    Bytes f = Take(ZQKLiveCommand::PackMsg(msg.data(), 32767, ids.data(), 32767, 1));
    // The 9 fixed bytes are the opcode, a four-byte id and two int16 counts; each recipient adds 4
    // bytes.
    ASSERT_EQ(f.size(), 9u + 32767 + 4 * 32767);
    EXPECT_EQ(f[5], 0xff);
    EXPECT_EQ(f[6], 0x7f);
    // The recipient count starts right after the text, which begins at offset 7.
    EXPECT_EQ(f[7 + 32767], 0xff);
    EXPECT_EQ(f[8 + 32767], 0x7f);
    // The last id is 3, stored as 3, 0, 0, 0, so the frame ends in 0 and the 3 stands four bytes
    // from the end.
    EXPECT_EQ(f.back(), 0);
    EXPECT_EQ(f[f.size() - 4], 3);
}

TEST(ZQKLiveCommand, AudioHeadCarriesTheFormatDurationAndValue) {
    const AudioStreamBasicDescription_tag fmt = ZQKLiveCommand::AudioHeadFormat(48000.0);
    Bytes f = Take(ZQKLiveCommand::PackAudioHead(fmt, 0x0a0b0c0d, 183.5, 0, nullptr, "", nullptr));
    // With no text the frame is the opcode, 40 bytes of format, 8 of duration, 4 of value, one
    // single byte and three zero length bytes: 1 + 40 + 8 + 4 + 1 + 3 = 57. Null and empty strings
    // both count as length 0.
    ASSERT_EQ(f.size(), 57u);
    double rate, duration;
    // The doubles start at odd offsets, so they are copied out rather than read through a cast
    // pointer.
    memcpy(&rate, &f[1], 8);
    memcpy(&duration, &f[41], 8);
    Bytes expect(57, 0);
    expect[0] = 'H';
    // The rate and the duration are taken from the frame itself, so the whole-frame comparison
    // proves only the other bytes; the two numbers are checked on their own further down.
    memcpy(&expect[1], &f[1], 8);
    const unsigned char id[] = {0x65, 0x63, 0x61, 0x61};
    memcpy(&expect[9], id, 4);
    expect[21] = 0x00;
    expect[22] = 0x02;  // 512
    expect[29] = 2;
    memcpy(&expect[41], &f[41], 8);
    const unsigned char value[] = {0x0d, 0x0c, 0x0b, 0x0a};
    memcpy(&expect[49], value, 4);
    EXPECT_EQ(f, expect);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(duration, 183.5);
    // 183.5 = 0x4066F00000000000, low byte first.
    EXPECT_EQ(Bytes(f.begin() + 41, f.begin() + 49), (Bytes{0, 0, 0, 0, 0, 0xf0, 0x66, 0x40}));

    // Strings: a length byte each, the frame ending after the third; 300 bytes are cut to 255.
    const std::string longText(300, 'z');
    Bytes g = Take(ZQKLiveCommand::PackAudioHead(fmt, 1, 2.0, 3, "ab", longText.c_str(), "c"));
    // The strings add 2, 255 and 1 bytes to the 57, which already include the three length bytes.
    ASSERT_EQ(g.size(), 57u + 2 + 255 + 1);
    EXPECT_EQ(g[53], 3);
    EXPECT_EQ(Bytes(g.begin() + 54, g.begin() + 57), (Bytes{2, 'a', 'b'}));
    EXPECT_EQ(g[57], 255);
    // The second string's length byte is at 57 and its text fills 58 to 312, so the third length
    // byte is at 313.
    EXPECT_EQ(g[57 + 1 + 255], 1);
    EXPECT_EQ(g.back(), 'c');
}

TEST(ZQKLiveCommand, EnterDeciphersToRoomUserConstantAndChecksum) {
    Bytes f = Take(ZQKLiveCommand::PackEnter(0x01020304, 0x0a0b0c0d, nullptr, 0, 1, -7));
    // The plain text has 4 + 4 + 2 + 4 + 4 = 18 bytes; 14 of padding make 32, and the opcode makes
    // 33.
    ASSERT_EQ(f.size(), 33u);
    EXPECT_EQ(f[0], 'E');
    const Bytes plain = {4, 3, 2, 1, 0x0d, 0x0c, 0x0b, 0x0a, 0, 0, 1, 0, 0, 0, 0xf9, 0xff, 0xff, 0xff};
    // Every padding byte holds the padding's own length, here fourteen times 14. The extension
    // below makes 21 plain bytes, hence eleven times 11.
    EXPECT_EQ(OpensslDecipher(f), Concat({plain, Bytes(14, 14)}));

    // With an extension: its length as int16 and its bytes before the constant.
    Bytes g = Take(ZQKLiveCommand::PackEnter(5, 6, "xyz", 3, 1, 8));
    ASSERT_EQ(g.size(), 33u);
    const Bytes plainExt = {5, 0, 0, 0, 6, 0, 0, 0, 3, 0, 'x', 'y', 'z', 1, 0, 0, 0, 8, 0, 0, 0};
    EXPECT_EQ(OpensslDecipher(g), Concat({plainExt, Bytes(11, 11)}));
}

TEST(ZQKLiveCommand, AddSongDeciphersToPrefixJsonAndLineFeed) {
    // The padding is what the frame holds beyond opcode, prefix and text: 1..16 bytes.
    struct { const char* id; size_t frameLength; } cases[] = {
        {"42", 33},               // 19 plain bytes, 13 of padding
        {"123456789012345", 49},  // plain length 32: a whole block of sixteen 0x10
        {"音乐😀\"\\", 49},    // FastWriter escapes each non-ASCII UTF-16 unit as six characters: 45 plain bytes
    };
    for (auto c : cases) {
        const std::string json = ZQKLiveCommand::AddSongJson(c.id);
        Bytes f = Take(ZQKLiveCommand::PackAddSong(json.data(), static_cast<int>(json.size()),
                                                   ZQKLiveCommand::kAddSongFirstByte,
                                                   ZQKLiveCommand::kAddSongMaxLm));
        EXPECT_EQ(f.size(), c.frameLength) << c.id;
        EXPECT_EQ(f[0], 'V');
        // The 3 stands for the opcode and the two prefix bytes. For "42" the text has 17 bytes, so
        // the padding is 33 - 3 - 17 = 13.
        const int pad = static_cast<int>(c.frameLength - 3 - json.size());
        // This has to stop the test, since a negative count would turn into a huge size in the
        // vector below.
        ASSERT_TRUE(pad >= 1 && pad <= 16) << c.id;
        // The braces give two bytes, 0 and 6, which are the two constants passed to PackAddSong,
        // while Bytes(pad, ...) repeats one value pad times.
        const Bytes plain = Concat({{0, 6}, Text(json), Bytes(pad, static_cast<unsigned char>(pad))});
        EXPECT_EQ(OpensslDecipher(f), plain) << c.id;
    }
    // The loop takes its expected text from AddSongJson itself, so the exact wording, with its
    // closing line feed, is pinned down here.
    EXPECT_EQ(ZQKLiveCommand::AddSongJson("42"), "{\"musicId\":\"42\"}\n");
    EXPECT_EQ(ZQKLiveCommand::AddSongJson("a\"b"), "{\"musicId\":\"a\\\"b\"}\n");
}

namespace {
std::vector<std::string> g_lines;
void Collect(int prio, const char*, const char* text, void*) {
    // Lines of other priorities are dropped, so the size of g_lines is the number of errors.
    if (prio == ANDROID_LOG_ERROR) g_lines.push_back(text);
}
}  // namespace

TEST(ZQKLiveCommand, CommandKeyFromTheEnvironmentOnlyWhenSixteenAsciiCharacters) {
    const std::string def = ZQKLiveCommand::kDefaultCommandKey;
    ASSERT_EQ(def.size(), 16u);
    struct { const char* env; std::string key; size_t errors; } cases[] = {
        {nullptr, def, 0},
        {"0123456789abcdef", "0123456789abcdef", 0},
        {"0123456789abcde", def, 1},
        {"0123456789abcdefg", def, 1},
        {"", def, 1},
        {"0123456789abcd\xc3\xa9", def, 1},  // 16 bytes, not 16 ASCII characters
    };
    // The sink must be in place before the first key is resolved, and it is taken out at the end
    // so that later tests no longer write to g_lines.
    PlatformLog_SetSink(Collect, nullptr);
    for (auto c : cases) {
        // Emptied for each row, so that the count below belongs to this key alone.
        g_lines.clear();
        EXPECT_EQ(ZQKLiveCommand::ResolveCommandKey(c.env), c.key) << (c.env ? c.env : "null");
        EXPECT_EQ(g_lines.size(), c.errors);
        for (const std::string& line : g_lines) {
            EXPECT_NE(line.find("ZQKLIVE_COMMAND_KEY"), std::string::npos);
            // An empty text would be found at the start of any line, so the search makes sense
            // only for a key with characters in it.
            if (c.env && *c.env) {
                EXPECT_EQ(line.find(c.env), std::string::npos);  // never logged
            }
        }
    }
    PlatformLog_SetSink(nullptr, nullptr);
}
