/*
 * Checks how live-room frames and the records inside them are read from raw bytes. Tests build a
 * frame with LiveFrame, a marker byte followed by values, and pass it to a reader with an explicit
 * length, often once just long enough and once a byte short, to pin the minimum. The record
 * readers take the number of bytes left by reference and give back the number used, so records can
 * be read one after another. The last tests feed frames in sequence to one object that stages
 * records until a closing frame replaces the current list.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "JavaBridge.h"
#include "LiveFrames.h"
#include "ZQKLiveNotify.h"
#include "ZQKLiveSectionedList.h"

typedef ZQKLiveNotify N;

TEST(ZQKLiveNotify, OneValueReadersNeedFiveBytes) {
    const LiveFrame f = LiveFrame('K').i32(0x01020304);
    int32_t (*readers[])(const char*, int) = {
        N::ParseLong, N::ParseSvrVersion, N::ParseCheckSum, N::ParseUserExit,
        N::ParseSpecifySing, N::ParseSpecifySingTimeout, N::ParseGiveupSing,
        N::ParseStartSing, N::ParseStopSing,
    };
    for (auto read : readers) {
        // The whole frame is in memory for both calls, so only the length passed in decides:
        // marker plus four value bytes is enough, four bytes in total give 0.
        EXPECT_EQ(read(f.data(), 5), 0x01020304);
        EXPECT_EQ(read(f.data(), 4), 0);
    }
    // A 3-byte 'J' is answered with checksum 0.
    EXPECT_EQ(N::ParseCheckSum(LiveFrame('J').u8(9).u8(9).data(), 3), 0);
    EXPECT_EQ(N::ParseLong(LiveFrame('J').i32(-5).data(), 5), -5);
}

TEST(ZQKLiveNotify, MultiValueReadersKeepTheCallersValuesWhenShort) {
    const LiveFrame f = LiveFrame(1).i32(0x11).i32(0x22).i32(0x33).u8(1);
    void (*pairs[])(const char*, int, int32_t&, int32_t&) = {
        N::ParseLong, N::ParseDelSong, N::ParseNextSong, N::ParseReqLm, N::ParseLmAllOffline,
        N::ParseDelUser,
    };
    for (auto read : pairs) {
        // Fresh 7s for each reader. No value in the frame is 7, so an output that still holds 7
        // was not written.
        int32_t a = 7, b = 7;
        // Two values need 1 + 4 + 4 = 9 bytes. At 8 the first value is complete, yet neither
        // output may change: it is both or none.
        read(f.data(), 8, a, b);
        EXPECT_EQ(a, 7);
        EXPECT_EQ(b, 7);
        read(f.data(), 9, a, b);
        EXPECT_EQ(a, 0x11);
        EXPECT_EQ(b, 0x22);
    }
    void (*triples[])(const char*, int, int32_t&, int32_t&, int32_t&) = {
        N::ParseAcceptLm, N::ParseExitLm, N::ParseMoveSong,
    };
    for (auto read : triples) {
        int32_t a = 7, b = 7, c = 7;
        read(f.data(), 12, a, b, c);
        EXPECT_EQ(a + b + c, 21);
        read(f.data(), 13, a, b, c);
        EXPECT_EQ(a, 0x11);
        EXPECT_EQ(b, 0x22);
        EXPECT_EQ(c, 0x33);
    }

    // Switch: the first output comes from byte 5, the second from byte 1.
    int32_t user = 7, second = 7;
    bool on = false;
    N::ParseLmSwitch(f.data(), 9, user, second, on);
    EXPECT_EQ(user, 7);
    EXPECT_EQ(second, 7);
    EXPECT_FALSE(on);
    const LiveFrame sw = LiveFrame(12).i32(0x11).i32(0x22).u8(1);
    N::ParseLmSwitch(sw.data(), 10, user, second, on);
    EXPECT_EQ(user, 0x22);
    EXPECT_EQ(second, 0x11);
    EXPECT_TRUE(on);
    N::ParseLmSwitch(LiveFrame(12).i32(1).i32(2).u8(2).data(), 10, user, second, on);
    EXPECT_FALSE(on);  // only 1 means on

    int32_t x = 7, y = 7, z = 7;
    bool muted = false;
    N::ParseLmAllMicMute(f.data(), 13, x, y, z, muted);
    EXPECT_EQ(x + y + z, 21);
    EXPECT_FALSE(muted);
    // Here the flag sits behind three values, at byte 13, so 14 bytes are needed. The last u8(1)
    // of f serves as the flag.
    N::ParseLmAllMicMute(f.data(), 14, x, y, z, muted);
    EXPECT_EQ(x, 0x11);
    EXPECT_EQ(y, 0x22);
    EXPECT_EQ(z, 0x33);
    EXPECT_TRUE(muted);
}

TEST(ZQKLiveNotify, MessageAndErrorTextNeedSixBytes) {
    const LiveFrame msg = LiveFrame('M').i32(0x0a0b0c0d).bytes("hey");
    int32_t sender = 5;
    const char* text = "caller";
    int len = 9;
    N::ParseUserMsg(msg.data(), msg.size(), sender, text, len);
    EXPECT_EQ(sender, 0x0a0b0c0d);
    EXPECT_EQ(std::string(text, len), "hey");
    // The text is a pointer into the frame behind marker and id, not a copy, so it is used
    // together with len and only while msg lives.
    EXPECT_EQ(text, msg.data() + 5);
    // Unlike the number readers above, this one overwrites the caller's values when the text is
    // missing. Five bytes hold a full id, but the sender becomes 0 as well.
    N::ParseUserMsg(msg.data(), 5, sender, text, len);  // cleared, nothing to report
    EXPECT_EQ(sender, 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(len, 0);

    const LiveFrame err = LiveFrame('e').i32(-40).bytes("bad").u8(0).bytes("x");
    int32_t code = 1;
    // Neither null nor usable, to show that the short call stores null itself. The code, by
    // contrast, keeps its old value 1.
    char* copy = reinterpret_cast<char*>(1);
    int copyLength = 0;
    N::ParseSysError(err.data(), 5, code, copy, copyLength);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(copy, nullptr);
    N::ParseSysError(err.data(), err.size(), code, copy, copyLength);
    EXPECT_EQ(code, -40);
    ASSERT_NE(copy, nullptr);
    // Ten bytes less the five of marker and code leave 5: the zero byte inside the text counts and
    // does not end it.
    EXPECT_EQ(copyLength, 5);
    EXPECT_EQ(memcmp(copy, "bad\0x", 6), 0);  // terminated after the last byte
    free(copy);
}

TEST(ZQKLiveNotify, AudioHeadDurationNeedsFortyNineBytes) {
    LiveFrame h('H');
    // Bytes 1 to 40 are filler, which puts the eight bytes of the duration at 41 to 48 and makes
    // 49 the smallest length.
    for (int i = 1; i < 41; ++i) h.u8(0);
    // Least significant byte first, this is the IEEE double 0x4066F00000000000: exponent 7 and
    // significand 1.43359375, and 128 * 1.43359375 = 183.5.
    for (unsigned char c : {0, 0, 0, 0, 0, 0xf0, 0x66, 0x40}) h.u8(c);  // 183.5
    double duration = -1.0;
    N::ParseAudioHead(h.data(), 48, duration);
    EXPECT_EQ(duration, -1.0);
    N::ParseAudioHead(h.data(), 49, duration);
    EXPECT_EQ(duration, 183.5);
}

TEST(ZQKLiveQueueUser, RecordsWithFewBytesLeft) {
    // A full record is a 4-byte id, a 2-byte length and the data, so the one with "abcd" takes 4 +
    // 2 + 4 = 10 bytes. With four or five left only the id is read; with two or three they are
    // read as length and data. The count goes in as left and must come back as taken, 0 when no
    // user is made.
    struct { LiveFrame rec; int left; bool made; int32_t id; int taken; int size; std::string data; } cases[] = {
        {LiveFrame().i32(0x01020304).u8(9), 5, true, 0x01020304, 4, 0, ""},
        {LiveFrame().i32(0x01020304), 4, true, 0x01020304, 4, 0, ""},
        {LiveFrame().i16(1).u8('z'), 3, true, 0, 3, 1, "z"},        // id 0, length from bytes 0-1
        {LiveFrame().i16(-3), 2, true, 0, 2, -3, ""},               // negative length: no data
        {LiveFrame().i16(2).u8('z'), 3, false, 0, 0, 0, ""},        // data do not fit
        {LiveFrame().u8(1), 1, false, 0, 0, 0, ""},                 // takes nothing
        {LiveFrame().user(0x22, "abcd"), 10, true, 0x22, 10, 4, "abcd"},
        {LiveFrame().user(0x22, "abcd"), 9, false, 0, 0, 0, ""},
    };
    for (auto& c : cases) {
        int n = c.left;
        auto user = ZQKLiveQueueUser::NewUserByData(c.rec.data(), n);
        ASSERT_EQ(user != nullptr, c.made) << c.left;
        EXPECT_EQ(n, c.taken) << c.left;
        if (!user) continue;
        EXPECT_EQ(user->GetId(), c.id);
        // A negative length is kept as it came, -3 in the fourth case, while the data pointer is
        // null. Test the pointer before using the size.
        EXPECT_EQ(user->GetDataSize(), c.size);
        EXPECT_EQ(user->GetData() != nullptr, !c.data.empty());
        if (user->GetData()) {
            EXPECT_EQ(std::string(user->GetData(), c.size), c.data);
        }
        if (!zqktv::CachedJvm()) {  // no VM: no Java object
            EXPECT_EQ(user->JavaObj(), nullptr);
        }
    }
}

TEST(ZQKLiveNotify, UserListsEndAtARecordThatFails) {
    // A record that fails ends the list, and the users before it stay. In the third case the
    // length 30 exceeds the bytes that follow, so user 5 is not reached. In the fourth the length
    // -1 counts as no data: that record takes six bytes and reading goes on with user 5.
    struct { LiveFrame f; std::vector<int32_t> ids; } cases[] = {
        {LiveFrame('U').user(1, "a").user(2, "").user(3, "xyz"), {1, 2, 3}},
        {LiveFrame('U').user(1, "a").u8(7), {1}},                        // stray last byte
        {LiveFrame('U').user(1, "a").i32(4).i16(30).bytes("abc").user(5, ""), {1}},  // no fit
        {LiveFrame('U').user(1, "a").i32(4).i16(-1).user(5, ""), {1, 4, 5}},
        {LiveFrame('U').user(1, "").i32(9), {1, 9}},                      // 4 bytes: a user
        {LiveFrame('U'), {}},
    };
    for (auto& c : cases) {
        ZQKLiveUserList list;
        N::ParseUserList(c.f.data(), c.f.size(), 1, list);
        std::vector<int32_t> ids;
        for (auto& u : list) ids.push_back(u->GetId());
        EXPECT_EQ(ids, c.ids) << c.f.size();
    }
    auto one = N::ParseUserAdd(LiveFrame('E').user(0x55, "d").data(), 8);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->GetId(), 0x55);
    EXPECT_EQ(N::ParseUserAdd(LiveFrame('E').data(), 1), nullptr);
}

namespace {
std::vector<int32_t> Ids(const ZQKLiveSongList& list) {
    std::vector<int32_t> ids;
    for (auto& s : list) ids.push_back(s->GetIId());
    return ids;
}
}  // namespace

TEST(ZQKLiveQueueSong, RecordTakesFourteenPlusJsonRequestsAndLinks) {
    const std::string json = "{\"musicId\":\"m1\"}";
    const LiveFrame rec = LiveFrame().song(0x01020304, 0x0a0b0c0d, json, 4, 2, {21, 22}, 3,
                                           {31, 32, 21}, 1);
    int n = rec.size() + 5;  // more bytes left than the record
    auto song = ZQKLiveQueueSong::NewSongByData(rec.data(), n, 0);
    ASSERT_NE(song, nullptr);
    // The fixed 14 bytes are two ids of 4, the JSON length of 2 and one byte each for the maximum,
    // the two counts and the switch. With 16 bytes of JSON, two requests and three links that
    // makes 50, although 55 were offered.
    EXPECT_EQ(n, 14 + 16 + 4 * 2 + 4 * 3);
    EXPECT_EQ(song->GetIId(), 0x01020304);
    EXPECT_EQ(song->GetUserId(), 0x0a0b0c0d);
    EXPECT_EQ(std::string(song->GetData(), song->GetDataSize()), json);
    EXPECT_EQ(song->GetMaxLmCount(), 4);
    // 21 asked and then was linked: it moves; ids stay in one list only.
    EXPECT_EQ(song->GetReqLmUsers(), std::vector<int32_t>{22});
    EXPECT_EQ(song->GetLmUsers(), (std::vector<int32_t>{31, 32, 21}));
    EXPECT_TRUE(song->GetLmSwitch());
    if (!zqktv::CachedJvm()) {  // no VM: no Java object
        EXPECT_EQ(song->JavaObj(), nullptr);
    }

    struct { int requestCount; int linkCount; int lmSwitch; int taken; bool on; } counts[] = {
        {0x80, 0, 1, 14, true},    // a count above 127 means none; links follow that byte
        {0, 0xff, 2, 14, false},   // only 1 is on
        {0, 0, 0, 14, false},
    };
    for (auto c : counts) {
        // The id lists are empty although a count may not be 0. A reader that took 0x80 as 128 or
        // 0xff as 255 would look for ids the record does not have.
        const LiveFrame r = LiveFrame().song(9, 8, "", 0, c.requestCount, {}, c.linkCount, {}, c.lmSwitch);
        int left = r.size();
        auto s = ZQKLiveQueueSong::NewSongByData(r.data(), left, 3);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(left, c.taken);
        EXPECT_EQ(s->GetData(), nullptr);
        EXPECT_TRUE(s->GetReqLmUsers().empty());
        EXPECT_TRUE(s->GetLmUsers().empty());
        EXPECT_EQ(s->GetLmSwitch(), c.on);
    }
    // requestCount 0x80 followed by a real link count.
    const LiveFrame r = LiveFrame().i32(1).i32(2).i16(0).u8(0).u8(0x80).u8(1).i32(77).u8(1);
    int left = r.size();
    auto s = ZQKLiveQueueSong::NewSongByData(r.data(), left, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(left, 18);
    EXPECT_EQ(s->GetLmUsers(), std::vector<int32_t>{77});
}

TEST(ZQKLiveQueueSong, RecordCutAtAnyByteMakesNoSongAndEndsTheList) {
    const LiveFrame rec = LiveFrame().song(5, 6, "{\"musicId\":\"x\"}", 2, 1, {7}, 1, {8}, 1);
    for (int cut = 0; cut < rec.size(); ++cut) {
        std::vector<char> exact(rec.b.begin(), rec.b.begin() + cut);  // ASan sees any overread
        int n = cut;
        EXPECT_EQ(ZQKLiveQueueSong::NewSongByData(exact.data(), n, 0), nullptr) << cut;
        EXPECT_EQ(n, 0);

        LiveFrame list('S');
        list.song(1, 1, "", 0, 0, {}, 0, {}, 1);
        list.b.insert(list.b.end(), rec.b.begin(), rec.b.begin() + cut);
        std::vector<char> frame(list.b);
        ZQKLiveSongList songs;
        N::ParseSongList(frame.data(), static_cast<int>(frame.size()), 1, songs);
        EXPECT_EQ(Ids(songs), std::vector<int32_t>{1}) << cut;

        // 'V' with the record cut: no song, but the flag and position are read.
        LiveFrame v('V');
        v.u8(1).i16(0x0203);
        v.b.insert(v.b.end(), rec.b.begin(), rec.b.begin() + cut);
        std::vector<char> vframe(v.b);
        bool flag = false;
        int position = -1;
        EXPECT_EQ(N::ParseSong(vframe.data(), static_cast<int>(vframe.size()), flag, position), nullptr);
        EXPECT_TRUE(flag);
        EXPECT_EQ(position, 0x0203);
    }
}

TEST(ZQKLiveNotify, SongFrames) {
    const LiveFrame list = LiveFrame('S').song(1, 10, "", 0, 0, {}, 0, {}, 1)
                               .song(2, 20, "{}", 6, 1, {5}, 0, {}, 0)
                               .song(3, 30, "", 0, 0, {}, 1, {6}, 1);
    ZQKLiveSongList songs;
    N::ParseSongList(list.data(), list.size(), 1, songs);
    EXPECT_EQ(Ids(songs), (std::vector<int32_t>{1, 2, 3}));
    // Songs are appended and the list is not cleared first, so the three from the call above
    // remain.
    N::ParseSongList(list.data(), 1, 1, songs);  // nothing left: nothing added
    EXPECT_EQ(songs.size(), 3u);

    const LiveFrame v = LiveFrame('V').u8(2).i16(0xfffe).song(4, 40, "", 0, 0, {}, 0, {}, 1);
    bool flag = true;
    int position = 0;
    auto song = N::ParseSong(v.data(), v.size(), flag, position);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->GetIId(), 4);
    EXPECT_FALSE(flag);
    EXPECT_EQ(position, 0xfffe);  // unsigned

    // Frames too short for the flag or the position keep the caller's values.
    struct { int len; bool flag; int position; } shorts[] = {{1, true, -1}, {2, false, -1}, {3, false, -1}, {4, false, 0xfffe}};
    for (auto c : shorts) {
        // The opposite of what the frame holds, so an unchanged flag can be told from one that was
        // read. Length 3 has only half a position, and 4 has both values but no record.
        flag = true;
        position = -1;
        EXPECT_EQ(N::ParseSong(v.data(), c.len, flag, position), nullptr);
        EXPECT_EQ(flag, c.flag) << c.len;
        EXPECT_EQ(position, c.position) << c.len;
    }
}

TEST(ZQKLiveSectionedList, StagesSectionsAndReplacesOnce) {
    auto sections = NewUserSections();
    ZQKLiveUserList current;
    current.emplace_back(new ZQKLiveQueueUser(99, nullptr, 0));
    typedef ZQKLiveSectionedList<ZQKLiveUserList> S;

    const LiveFrame h = LiveFrame('u').u8('h').user(1, "").user(2, "");
    const LiveFrame mid = LiveFrame('u').u8('m').user(3, "");
    const LiveFrame e = LiveFrame('u').u8('e').user(4, "").user(5, "x");
    EXPECT_EQ(sections.OnFrame(h.data(), h.size(), current), S::kStaged);
    EXPECT_EQ(sections.OnFrame(mid.data(), mid.size(), current), S::kStaged);
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0]->GetId(), 99);
    EXPECT_EQ(sections.Staging().size(), 3u);
    // The closing frame brings records too: 1 and 2 from 'h', 3 from 'm', 4 and 5 from 'e' replace
    // user 99 in one step, in order of arrival.
    EXPECT_EQ(sections.OnFrame(e.data(), e.size(), current), S::kReplaced);
    std::vector<int32_t> ids;
    for (auto& u : current) ids.push_back(u->GetId());
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(sections.Staging().empty());

    // A new 'h' drops what an unfinished sequence staged; the whole-list marker replaces at once.
    EXPECT_EQ(sections.OnFrame(h.data(), h.size(), current), S::kStaged);
    const LiveFrame h2 = LiveFrame('u').u8('h').user(6, "");
    EXPECT_EQ(sections.OnFrame(h2.data(), h2.size(), current), S::kStaged);
    const LiveFrame whole = LiveFrame('u').u8('u').user(7, "");
    // Only user 7 may remain. The users staged by the two 'h' frames, 1 and 2 and then 6, do not
    // get into the list.
    EXPECT_EQ(sections.OnFrame(whole.data(), whole.size(), current), S::kReplaced);
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0]->GetId(), 7);
    const LiveFrame empty = LiveFrame('u').u8('u');
    EXPECT_EQ(sections.OnFrame(empty.data(), empty.size(), current), S::kReplaced);
    EXPECT_TRUE(current.empty());

    // A frame without its marker byte changes nothing.
    EXPECT_EQ(sections.OnFrame(h.data(), h.size(), current), S::kStaged);
    // Length 1 leaves only the frame type. Users 1 and 2, staged just before, stay staged, so the
    // unfinished sequence is not lost.
    EXPECT_EQ(sections.OnFrame(h.data(), 1, current), S::kIgnored);
    EXPECT_EQ(sections.Staging().size(), 2u);
    EXPECT_TRUE(current.empty());
}

TEST(ZQKLiveSectionedList, SongSectionsUseTheirOwnWholeMarker) {
    auto sections = NewSongSections();
    typedef ZQKLiveSectionedList<ZQKLiveSongList> S;
    ZQKLiveSongList current;
    const LiveFrame h = LiveFrame('s').u8('h').song(1, 1, "", 0, 0, {}, 0, {}, 1);
    // The whole-list marker differs per list: for users it is 'u', for songs it is 's', and here
    // 'u' only adds to the staged songs.
    const LiveFrame u = LiveFrame('s').u8('u').song(2, 1, "", 0, 0, {}, 0, {}, 1);  // middle here
    const LiveFrame e = LiveFrame('s').u8('e');
    const LiveFrame s = LiveFrame('s').u8('s').song(3, 1, "", 0, 0, {}, 0, {}, 1);
    EXPECT_EQ(sections.OnFrame(h.data(), h.size(), current), S::kStaged);
    EXPECT_EQ(sections.OnFrame(u.data(), u.size(), current), S::kStaged);
    EXPECT_EQ(sections.OnFrame(e.data(), e.size(), current), S::kReplaced);
    EXPECT_EQ(Ids(current), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(sections.OnFrame(s.data(), s.size(), current), S::kReplaced);
    EXPECT_EQ(Ids(current), std::vector<int32_t>{3});
}
