/*
 * Checks the request and link lists that a queued song keeps, and the decoding of UTF-8 text to
 * UTF-16. The list cases start from the same filled song, run one operation and compare both
 * lists, order included. The rule behind them is that an id is in at most one of the two lists,
 * and there once. The text cases pair input bytes with the exact units expected, broken sequences
 * among them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZQKLiveJava.h"
#include "ZQKLiveQueueSong.h"

namespace {
typedef std::vector<int32_t> Ids;

// Gives a song requests {1, 2, 3} and links {10, 11}.
void Fill(ZQKLiveQueueSong& s) {
    for (int32_t id : {1, 2, 3}) s.AddReqLmUser(id);
    for (int32_t id : {10, 11}) s.AddLmUser(id);
}
}  // namespace

TEST(ZQKLiveQueueSong, NewSongIsSwitchedOnWithEmptyLists) {
    ZQKLiveQueueSong s(7, 8, "{}", 2);
    EXPECT_TRUE(s.GetLmSwitch());
    EXPECT_EQ(s.GetMaxLmCount(), 0);
    EXPECT_FALSE(s.HaveLm());
    EXPECT_EQ(s.GetDataSize(), 2);
    // A negative size is taken as no data: the text passed in is not kept and the size reads 0.
    ZQKLiveQueueSong empty(7, 8, "{}", -1);
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_EQ(empty.GetDataSize(), 0);
}

TEST(ZQKLiveQueueSong, CoHostListOperationsKeepEachIdInOneListOnce) {
    // The lambdas capture nothing and so convert to plain function pointers. For a linked id the
    // second argument of RemoveLmUser decides: with false, 10 moves back to the requests, giving
    // {1, 2, 3, 10} and {11}; with true, 11 is dropped. A requester is dropped with false as well.
    struct {
        const char* name;
        void (*op)(ZQKLiveQueueSong&);
        Ids requests, links;
    } cases[] = {
        {"link a requester: it moves to the end of the links",
         [](ZQKLiveQueueSong& s) { s.AddLmUser(2); }, {1, 3}, {10, 11, 2}},
        {"link a linked id", [](ZQKLiveQueueSong& s) { s.AddLmUser(10); }, {1, 2, 3}, {10, 11}},
        {"request by a linked id changes nothing",
         [](ZQKLiveQueueSong& s) { s.AddReqLmUser(11); }, {1, 2, 3}, {10, 11}},
        {"request twice", [](ZQKLiveQueueSong& s) { s.AddReqLmUser(1); }, {1, 2, 3}, {10, 11}},
        {"new request", [](ZQKLiveQueueSong& s) { s.AddReqLmUser(4); }, {1, 2, 3, 4}, {10, 11}},
        {"remove a linked id, not always: back to the end of the requests",
         [](ZQKLiveQueueSong& s) { s.RemoveLmUser(10, false); }, {1, 2, 3, 10}, {11}},
        {"remove a requester, not always: gone",
         [](ZQKLiveQueueSong& s) { s.RemoveLmUser(2, false); }, {1, 3}, {10, 11}},
        {"remove a linked id always: gone",
         [](ZQKLiveQueueSong& s) { s.RemoveLmUser(11, true); }, {1, 2, 3}, {10}},
        {"remove an unknown id", [](ZQKLiveQueueSong& s) { s.RemoveLmUser(5, false); },
         {1, 2, 3}, {10, 11}},
        {"clean", [](ZQKLiveQueueSong& s) { s.CleanLmUser(); }, {}, {}},
        {"remove from one list", [](ZQKLiveQueueSong& s) { s.RemoveFromReqLm(10); s.RemoveFromLm(10); s.RemoveFromReqLm(1); },
         {2, 3}, {11}},
    };
    for (auto& c : cases) {
        ZQKLiveQueueSong s(1, 2, nullptr, 0);
        Fill(s);
        c.op(s);
        EXPECT_EQ(s.GetReqLmUsers(), c.requests) << c.name;
        EXPECT_EQ(s.GetLmUsers(), c.links) << c.name;
    }
    ZQKLiveQueueSong s(1, 2, nullptr, 0);
    Fill(s);
    EXPECT_TRUE(s.InReqLm(3));
    EXPECT_FALSE(s.InReqLm(10));
    EXPECT_TRUE(s.InLm(10));
    EXPECT_TRUE(s.IsMyLmUser(11));
    EXPECT_FALSE(s.IsMyLmUser(1));
    EXPECT_TRUE(s.HaveLm());
    s.SetLmSwitch(false);
    s.SetMaxLmCount(6);
    EXPECT_FALSE(s.GetLmSwitch());
    EXPECT_EQ(s.GetMaxLmCount(), 6);
}

TEST(ZQKLiveText, Utf8DecodesToUtf16WithOneReplacementPerBadSequence) {
    // The bytes e9 9f are a valid start cut short and give one U+FFFD, while c0 cannot start a
    // character, so c0 af gives two. In ed a0 80 and f4 90 80 80 the second byte is not allowed
    // after the first, so each byte is replaced: three and four.
    struct { std::string in; std::u16string out; } cases[] = {
        {"abc", u"abc"},
        {"\xe9\x9f\xb3\xe4\xb9\x90", u"\u97f3\u4e50"},                  // CJK
        {"\xf0\x9f\x98\x80", u"\U0001F600"},                             // emoji: a surrogate pair
        {"a\xff" "b", u"a\uFFFDb"},                                      // stray byte
        {"\xe9\x9f", u"\uFFFD"},                                         // cut at the end
        {"\xe9\x9f" "x", u"\uFFFDx"},                                    // cut in the middle
        {"\xc0\xaf", u"\uFFFD\uFFFD"},                                   // overlong
        {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},                         // encoded surrogate
        {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},               // above U+10FFFF
        {"\xf0\x9f\x98" "\xf0\x9f\x98\x80", u"\uFFFD\U0001F600"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"", u""},
    };
    // The size is passed along, so a zero byte in the middle of the text does not end it.
    for (auto& c : cases) EXPECT_EQ(zqklive::Utf8ToUtf16(c.in.data(), c.in.size()), c.out) << c.in;
}
