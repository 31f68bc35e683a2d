#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "CNoteInfoTimeAdjust.h"
#include "NoteSplitting.h"
#include "SessionGlobals.h"
#include "OfflineVoice.h"
#include "SvOffline.h"

using namespace offlinevoice;

namespace {

// Two phrases of six notes each, 500 ms per note, a 1 s rest between them, then a short
// closing phrase that starts long after the recordings below end.
std::vector<NoteInfo> Song() {
    return Notes({{1000, 0}, {1500, 8}, {2000, 16}, {2500, 8}, {3000, 4}, {3500, 0}, {4000, -128},
                  {5000, 16}, {5500, 20}, {6000, 28}, {6500, 20}, {7000, 16}, {7500, 8}, {8000, -128},
                  {20000, 0}, {20500, -128}});
}
const int kLastSungEntry = 13;  // the rest closing the second phrase

// Restores the system-delay offset after a test that changes it.
struct OffsetGuard {
    int32_t saved = g_nSysDelayOffset;
    ~OffsetGuard() { g_nSysDelayOffset = saved; }
};

bool SameBytes(const std::vector<NoteInfo>& a, const std::vector<NoteInfo>& b) {
    return a.size() == b.size() && memcmp(a.data(), b.data(), sizeof(NoteInfo) * a.size()) == 0;
}

// Every note of the two sung phrases starts within 32 ms of where it was sung.
void ExpectAtSungOnsets(const std::vector<NoteInfo>& before, const std::vector<NoteInfo>& after, int delayMs,
                        const char* what) {
    for (int i = 0; i <= kLastSungEntry; ++i) {
        if (NoteIsRest(before[i])) continue;
        EXPECT_NEAR(static_cast<double>(NoteStart(after[i])), NoteStart(before[i]) + delayMs, 32.0)
            << what << " note " << i;
        EXPECT_EQ(after[i].dwFlags, before[i].dwFlags) << what << " note " << i;
        EXPECT_EQ(NotePitch(after[i]), NotePitch(before[i])) << what << " note " << i;
    }
}

TEST(SplitNotes, RefusalsLeaveTheNotesByteIdentical) {
    OffsetGuard guard;
    g_nSysDelayOffset = 100;  // a refused run must undo the added offset too
    const auto song = Song();
    Voice v;
    v.delayMs = 160;
    auto pcm = ToShort(Sing(song, v, 16000L * 10));
    short info[4] = {};
    struct Case {
        const char* what;
        int count;
        bool nullNotes, nullInfo, nullPcm;
        int samples, rate, expected;
    } cases[] = {
        {"rate below 8000", 16, false, false, false, 160000, 7999, 1},
        {"rate above 48000", 16, false, false, false, 160000, 48001, 1},
        {"null notes", 16, true, false, false, 160000, 16000, 1},
        {"null info array", 16, false, true, false, 160000, 16000, 1},
        {"null pcm", 16, false, false, true, 160000, 16000, 1},
        {"no samples", 16, false, false, false, 0, 16000, 1},
        {"negative sample count", 16, false, false, false, -5, 16000, 1},
        // The first phrase's closing rest lies 3 s after its first note: 2.5 s are too short.
        {"recording shorter than the first phrase", 16, false, false, false, 40000, 16000, 1},
        {"a single note", 1, false, false, false, 160000, 16000, 3},
        {"no notes", 0, false, false, false, 160000, 16000, 3},
    };
    for (const Case& c : cases) {
        auto notes = song;
        int r = SvSplitNotes(c.nullNotes ? nullptr : notes.data(), c.count, c.nullInfo ? nullptr : info,
                             c.nullPcm ? nullptr : pcm.data(), c.samples, c.rate);
        EXPECT_EQ(r, c.expected) << c.what;
        EXPECT_TRUE(SameBytes(notes, song)) << c.what;
    }
    for (short s : info) EXPECT_EQ(s, 0);
}

TEST(SplitNotes, FailedOrderRepairRestoresTheNotes) {
    OffsetGuard guard;
    g_nSysDelayOffset = 100;
    // The second note starts before the first, and a silent recording gives no onset to move
    // either: the order repair fails on the first pair.
    const auto song = Notes({{3000, 0}, {1000, 8}, {4000, -128}, {4500, -128}});
    std::vector<float> silence(16000 * 6, 0.0f);
    short info[1] = {};
    auto notes = song;
    EXPECT_EQ(SvSplitNotes(notes.data(), static_cast<int>(notes.size()), info, silence.data(),
                           static_cast<int>(silence.size()), 16000),
              2);
    EXPECT_TRUE(SameBytes(notes, song));
}

TEST(SplitNotes, NotesMoveToTheSungOnsetsAtEveryRate) {
    OffsetGuard guard;
    g_nSysDelayOffset = 0;
    const auto song = Song();
    for (int rate : {8000, 16000, 22050, 44100, 48000}) {
        for (bool is16 : {true, false}) {
            Voice v;
            v.rate = rate;
            v.delayMs = 160;
            auto sung = Sing(song, v, rate * 10L);
            auto pcm16 = ToShort(sung);
            auto notes = song;
            short info[2] = {};
            int r = is16 ? SvSplitNotes(notes.data(), static_cast<int>(notes.size()), info, pcm16.data(),
                                        static_cast<int>(pcm16.size()), rate)
                         : SvSplitNotes(notes.data(), static_cast<int>(notes.size()), info, sung.data(),
                                        static_cast<int>(sung.size()), rate);
            std::string what = std::to_string(rate) + (is16 ? " Hz 16-bit" : " Hz float");
            ASSERT_EQ(r, 0) << what;
            ExpectAtSungOnsets(song, notes, 160, what.c_str());
            // The closing phrase lies outside the recording: untouched.
            EXPECT_EQ(NoteStart(notes[14]), 20000u) << what;
            EXPECT_EQ(NoteStart(notes[15]), 20500u) << what;
        }
    }
}

TEST(SplitNotes, SystemDelayOffsetShiftsTheNotesNoOnsetReaches) {
    OffsetGuard guard;
    const auto song = Song();
    Voice v;
    v.delayMs = 160;
    auto pcm = ToShort(Sing(song, v, 16000L * 10));
    short info[2] = {};

    g_nSysDelayOffset = 100;
    auto notes = song;
    ASSERT_EQ(SvSplitNotes(notes.data(), static_cast<int>(notes.size()), info, pcm.data(),
                           static_cast<int>(pcm.size()), 16000),
              0);
    ExpectAtSungOnsets(song, notes, 160, "offset 100");
    EXPECT_EQ(NoteStart(notes[14]), 20100u);
    EXPECT_EQ(NoteStart(notes[15]), 20600u);

    // A negative offset larger than the first start stops that start at 0 instead of wrapping
    // the 24-bit field to about 4.6 hours (which would put the first note after all others, so
    // that the order repair fails). The take here is sung 1000 ms earlier than the song says.
    g_nSysDelayOffset = -1100;
    v.delayMs = -1000;
    pcm = ToShort(Sing(song, v, 16000L * 9));
    notes = song;
    ASSERT_EQ(SvSplitNotes(notes.data(), static_cast<int>(notes.size()), info, pcm.data(),
                           static_cast<int>(pcm.size()), 16000),
              0);
    EXPECT_LE(NoteStart(notes[0]), 32u);
    for (int i = 1; i <= kLastSungEntry; ++i) {
        if (NoteIsRest(song[i])) continue;
        EXPECT_NEAR(static_cast<double>(NoteStart(notes[i])), NoteStart(song[i]) - 1000.0, 32.0) << i;
    }
    EXPECT_EQ(NoteStart(notes[14]), 18900u);
}

TEST(NoteInfoTimeAdjust, InitAndProcessResults) {
    auto notes = Song();
    short info[1] = {};
    std::vector<short> pcm(16000 * 2, 0);
    {
        CNoteInfoTimeAdjust a(16000, 16, 256);
        EXPECT_EQ(a.Process(pcm.data(), static_cast<int>(pcm.size()), 0, 1), 3);  // no Init
        EXPECT_EQ(a.Init(notes.data(), 1, info), 1);
        EXPECT_EQ(a.Init(nullptr, 16, info), 1);
        EXPECT_EQ(a.Init(notes.data(), 16, nullptr), 1);
        EXPECT_EQ(a.Process(pcm.data(), static_cast<int>(pcm.size()), 0, 1), 3);  // refused Init
        EXPECT_EQ(a.Init(notes.data(), 16, info), 0);
        EXPECT_EQ(a.FrameCount(), 1);
        EXPECT_EQ(a.Process(nullptr, 100, 0, 1), 1);
        EXPECT_EQ(a.Process(pcm.data(), 0, 0, 1), 1);
        EXPECT_EQ(a.Process(pcm.data(), static_cast<int>(pcm.size()), 30000, 1), 1);  // no note after 30 s
        EXPECT_EQ(a.Process(pcm.data(), static_cast<int>(pcm.size()), 0, 1), 1);      // 2 s: no whole phrase
        EXPECT_TRUE(SameBytes(notes, Song()));
    }
}

TEST(NoteInfoTimeAdjust, FramesCoverTheRecordingAtEveryRate) {
    // A phrase closing inside the recording, so that Process runs every frame.
    auto song = Notes({{0, 0}, {500, -128}, {900, -128}});
    short info[1] = {};
    for (int rate : {8000, 16000, 44100, 48000, 11025}) {
        auto notes = song;
        const int samples = rate * 3;
        std::vector<short> pcm(static_cast<size_t>(samples), 0);
        CNoteInfoTimeAdjust a(rate, 16, rate * 16 / 1000);
        ASSERT_EQ(a.Init(notes.data(), 3, info), 0) << rate;
        a.Process(pcm.data(), samples, 0, 1);
        // 3 s are 187.5 frames of 16 ms; the direct rates stop before the last partial frame,
        // the converted ones when less than a frame of input is left.
        const int frames = a.FrameCount() - 1;
        EXPECT_GE(frames, 185) << rate;
        EXPECT_LE(frames, 187) << rate;
    }
}

TEST(NoteInfoTimeAdjust, ProcessFromAStartTimeRetimesOnlyTheLaterPhrases) {
    const auto song = Song();
    // The recording starts at song time 4500 ms and holds the second phrase, sung 160 ms late.
    Voice v;
    v.delayMs = 160;
    auto full = Sing(song, v, 16000L * 10);
    std::vector<float> tail(full.begin() + 16000 * 45 / 10, full.end());
    auto notes = song;
    short info[1] = {};
    CNoteInfoTimeAdjust a(16000, 16, 256);
    ASSERT_EQ(a.Init(notes.data(), static_cast<int>(notes.size()), info), 0);
    ASSERT_EQ(a.Process(tail.data(), static_cast<int>(tail.size()), 4500, 0), 0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(notes[i].dwStartPitch, song[i].dwStartPitch) << i;
    for (int i = 7; i < 13; ++i)
        EXPECT_NEAR(static_cast<double>(NoteStart(notes[i])), NoteStart(song[i]) + 160.0, 32.0) << i;
    EXPECT_EQ(NoteStart(notes[14]), 20000u);
}

}  // namespace
