#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "OfflinePitchRun.h"
#include "OfflineVoice.h"
#include "SvOffline.h"

using namespace offlinevoice;

namespace {

std::vector<NoteInfo> Song() {
    return Notes({{1000, 0}, {1500, 8}, {2000, 16}, {2500, 8}, {3000, 4}, {3500, 0}, {4000, -128},
                  {5000, 16}, {5500, 20}, {6000, 28}, {6500, 20}, {7000, 16}, {7500, 8}, {8000, -128}});
}
const int kFrames = 700;  // the scorer's track for Song(): 8000 / 16 + 200

struct RunResult {
    std::vector<PitchData> track;
    float score = -99.0f;
    int delay = -99;
};

template <class Sample>
RunResult PitchRun(std::vector<NoteInfo> notes, std::vector<Sample>& pcm, int rate, int tempoMatching,
             int capacity = kFrames) {
    RunResult r;
    r.track.assign(static_cast<size_t>(capacity), MakeInitialPitchData());
    EXPECT_EQ(GetVocalPitch(notes.empty() ? nullptr : notes.data(), static_cast<int>(notes.size()), pcm.data(),
                            static_cast<int>(pcm.size()), rate, &r.score, &r.delay, r.track.data(), capacity,
                            tempoMatching),
              -1);
    return r;
}

bool SameTrack(const std::vector<PitchData>& a, const std::vector<PitchData>& b) {
    return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(PitchData)) == 0;
}

TEST(GetVocalPitch, FloatAnd16BitInputGiveIdenticalTracks) {
    for (int rate : {16000, 44100}) {
        for (int tempoMatching : {0, 1}) {
            Voice v;
            v.rate = rate;
            v.delayMs = 100;
            auto pcm16 = ToShort(Sing(Song(), v, rate * 9L));
            std::vector<float> unit(pcm16.size());
            for (size_t i = 0; i < pcm16.size(); ++i) unit[i] = pcm16[i] / 32768.0f;
            RunResult a = PitchRun(Song(), pcm16, rate, tempoMatching);
            RunResult b = PitchRun(Song(), unit, rate, tempoMatching);
            EXPECT_TRUE(SameTrack(a.track, b.track)) << rate << " " << tempoMatching;
            EXPECT_EQ(a.score, b.score);
            EXPECT_EQ(a.delay, b.delay);
            EXPECT_GT(a.score, 90.0f);
        }
    }
}

TEST(GetVocalPitch, TempoMatchingSearchesTheDelayOnlyWhenAsked) {
    Voice v;
    v.delayMs = 160;
    auto pcm16 = ToShort(Sing(Song(), v, 16000L * 9));
    EXPECT_EQ(PitchRun(Song(), pcm16, 16000, 0).delay, 0);
    const int found = PitchRun(Song(), pcm16, 16000, 1).delay;
    EXPECT_GE(found, 144);
    EXPECT_LE(found, 224);
}

TEST(GetVocalPitch, EveryInputRateGetsTracked) {
    // Rates below the engine rate used to stall when the converter sat one sample short of a
    // frame; every rate must finish and track the same melody.
    Voice v;
    auto ref16 = ToShort(Sing(Song(), v, 16000L * 9));
    RunResult ref = PitchRun(Song(), ref16, 16000, 0);
    for (int rate : {8000, 11025, 22050, 32000, 44100, 48000}) {
        v.rate = rate;
        auto pcm16 = ToShort(Sing(Song(), v, rate * 9L));
        RunResult r = PitchRun(Song(), pcm16, rate, 0);
        int steady = 0, agree = 0;
        for (int f = 0; f < kFrames; ++f) {
            if (ref.track[f].fReliability < 0.9f || ref.track[f].nStdPitch == kPitchNoReference) continue;
            ++steady;
            agree += abs(r.track[f].nRealPitch - ref.track[f].nRealPitch) <= 1;
        }
        EXPECT_GT(steady, 300) << rate;
        EXPECT_GE(agree, steady * 9 / 10) << rate;
    }
}

TEST(GetVocalPitch, OverlayGivesEachNoteItsPitchesAndGlidesBetweenSungNotes) {
    Voice v;
    v.offsetEighths = -8;  // two semitones flat: the held pitch differs from the note
    v.breathMs = 0;
    auto pcm16 = ToShort(Sing(Song(), v, 16000L * 9));
    RunResult r = PitchRun(Song(), pcm16, 16000, 0);
    // Without tempo matching note k covers frames ceil(start / 16) .. ceil(next start / 16) - 1:
    // note 1 (1500..2000 ms) frames 94..124 between note 0 (63..93) and note 2 (125..155).
    // Their middle frames carry the plain curve: the note and the pitch held.
    const PitchData& prev = r.track[80];
    const PitchData& mid = r.track[110];
    const PitchData& next = r.track[140];
    EXPECT_EQ(mid.nStdPitch, 8);
    EXPECT_EQ(mid.nSteadyPitch, 0);
    EXPECT_EQ(prev.nSteadyPitch, -8);
    EXPECT_EQ(next.nSteadyPitch, 8);
    struct { int frame; double w; const PitchData& other; } blends[] = {
        {94, 0.6, prev}, {95, 0.8, prev}, {123, 0.8, next}, {124, 0.6, next}};
    for (const auto& b : blends) {
        EXPECT_EQ(r.track[b.frame].nStdPitch, static_cast<int>(b.w * mid.nStdPitch + (1 - b.w) * b.other.nStdPitch))
            << b.frame;
        EXPECT_EQ(r.track[b.frame].nSteadyPitch,
                  static_cast<int>(b.w * mid.nSteadyPitch + (1 - b.w) * b.other.nSteadyPitch))
            << b.frame;
    }
    EXPECT_EQ(r.track[96].nStdPitch, mid.nStdPitch);
    EXPECT_EQ(r.track[122].nSteadyPitch, mid.nSteadyPitch);
    // The first note follows nothing sung: its first frame is not blended.
    EXPECT_EQ(r.track[63].nStdPitch, prev.nStdPitch);
    EXPECT_EQ(r.track[63].nSteadyPitch, prev.nSteadyPitch);
}

TEST(GetVocalPitch, CapacityAndMissingNotes) {
    Voice v;
    auto pcm16 = ToShort(Sing(Song(), v, 16000L * 9));
    // A short track gets the first frames of the full one, and nothing past its capacity.
    RunResult full = PitchRun(Song(), pcm16, 16000, 0);
    std::vector<PitchData> small(121, MakeInitialPitchData());
    small[120].nRealPitch = 77;  // canary
    float score = 0;
    int delay = 0;
    auto notes = Song();
    GetVocalPitch(notes.data(), static_cast<int>(notes.size()), pcm16.data(), static_cast<int>(pcm16.size()), 16000,
                  &score, &delay, small.data(), 120, 0);
    EXPECT_EQ(memcmp(small.data(), full.track.data(), 120 * sizeof(PitchData)), 0);
    EXPECT_EQ(small[120].nRealPitch, 77);

    // Without notes the voice is still tracked, and there is no note curve to lay over it.
    RunResult bare = PitchRun(std::vector<NoteInfo>(), pcm16, 16000, 0);
    int tracked = 0;
    for (int f = 0; f < kFrames; ++f) {
        EXPECT_EQ(bare.track[f].nStdPitch, kPitchNoReference) << f;
        tracked += bare.track[f].fReliability > 0.9f;
    }
    EXPECT_GT(tracked, 300);

    // Null outputs and a null track are allowed.
    EXPECT_EQ(GetVocalPitch(notes.data(), static_cast<int>(notes.size()), pcm16.data(),
                            static_cast<int>(pcm16.size()), 16000, nullptr, nullptr, nullptr, 0, 0),
              -1);
    EXPECT_EQ(GetVocalPitch(notes.data(), static_cast<int>(notes.size()), static_cast<short*>(nullptr), 100, 16000,
                            &score, &delay, small.data(), 120, 0),
              -1);
}

// The overlay on hand-made correction records.
struct OverlayRig {
    std::vector<NoteInfo> notes;
    std::vector<PitchCorrData> corr;
    std::vector<PitchData> track;
    explicit OverlayRig(int frames) : track(static_cast<size_t>(frames), MakeInitialPitchData()) {}
    void Add(int pitch, int ref, int sung, int first, int last) {
        notes.push_back(MakeNote(static_cast<uint32_t>(first * 16), pitch));
        corr.push_back(PitchCorrData{static_cast<int16_t>(ref), static_cast<int16_t>(sung), first, last, -1, -1});
    }
    void Run() {
        OverlayNotePitch(notes.data(), corr.data(), static_cast<int>(notes.size()), track.data(),
                         static_cast<int>(track.size()));
    }
    std::pair<int, int> At(int f) const { return {track[f].nStdPitch, track[f].nSteadyPitch}; }
};

TEST(OverlayNotePitch, BoundaryBlends) {
    using P = std::pair<int, int>;
    OverlayRig g(40);
    g.Add(0, 10, 6, 0, 9);     // a
    g.Add(0, 20, 17, 10, 19);  // b: sung neighbours on both sides
    g.Add(0, 30, 25, 20, 29);  // c
    g.Run();
    EXPECT_EQ(g.At(10), P(16, 12));  // 0.6 x 20 + 0.4 x 10, 0.6 x 17 + 0.4 x 6 = 12.6
    EXPECT_EQ(g.At(11), P(18, 14));  // 0.8 x 20 + 0.2 x 10, 14.8
    EXPECT_EQ(g.At(12), P(20, 17));
    EXPECT_EQ(g.At(17), P(20, 17));
    EXPECT_EQ(g.At(18), P(22, 18));  // 0.8 x 20 + 0.2 x 30, 0.8 x 17 + 0.2 x 25 = 18.6
    EXPECT_EQ(g.At(19), P(24, 20));  // 0.6 x 20 + 0.4 x 30, 20.2
    EXPECT_EQ(g.At(0), P(10, 6));    // the first note has no previous neighbour
    EXPECT_EQ(g.At(29), P(30, 25));  // the last has no next one
    EXPECT_EQ(g.At(30), P(kPitchNoReference, kPitchNotAnalysed));
}

TEST(OverlayNotePitch, NoBlendWithRestsUnsungNotesOrShortNotes) {
    using P = std::pair<int, int>;
    struct Case {
        const char* what;
        int prevPitch, prevRef, prevSung;  // the neighbour before note b
        int bFirst, bLast;
        P first, second;  // b's first two frames
    } cases[] = {
        {"rest before", -128, 128, 0, 10, 19, P(20, 17), P(20, 17)},
        {"neighbour unsung in re-scoring", 0, 10, -512, 10, 19, P(20, 17), P(20, 17)},
        {"neighbour unsung in the live pass", 0, 10, -128, 10, 19, P(20, 17), P(20, 17)},
        {"note of five frames blends", 0, 10, 6, 10, 14, P(16, 12), P(18, 14)},
        {"note of four frames does not", 0, 10, 6, 10, 13, P(20, 17), P(20, 17)},
    };
    for (const Case& c : cases) {
        OverlayRig g(40);
        g.Add(c.prevPitch, c.prevRef, c.prevSung, 0, 9);
        g.Add(0, 20, 17, c.bFirst, c.bLast);
        g.Run();
        EXPECT_EQ(g.At(c.bFirst), c.first) << c.what;
        EXPECT_EQ(g.At(c.bFirst + 1), c.second) << c.what;
    }
    // An unsung note keeps its plain curve and lends nothing to its neighbours.
    OverlayRig g(40);
    g.Add(0, 10, 6, 0, 9);
    g.Add(0, 20, -512, 10, 19);
    g.Run();
    EXPECT_EQ(g.At(9), P(10, 6));
    EXPECT_EQ(g.At(10), P(20, -512));
}

TEST(OverlayNotePitch, RecordsNeverEvaluatedAndFramesOutsideTheTrackAreSkipped) {
    using P = std::pair<int, int>;
    OverlayRig g(20);
    g.Add(0, 10, 6, 12, 30);    // runs past the track's end
    g.Add(0, 128, 0, 0, 0);     // never evaluated (a note the take did not reach): frame 0 stays
    g.Add(0, 30, 25, -5, 2);    // starts before the track
    g.Run();
    EXPECT_EQ(g.At(19), P(10, 6));
    EXPECT_EQ(g.At(0), P(30, 25));
    EXPECT_EQ(g.At(3), P(kPitchNoReference, kPitchNotAnalysed));
    // Absent records change nothing.
    OverlayRig h(20);
    h.Add(0, 10, 6, 0, 9);
    OverlayNotePitch(h.notes.data(), nullptr, 1, h.track.data(), 20);
    EXPECT_EQ(h.At(0), P(kPitchNoReference, kPitchNotAnalysed));
}

}  // namespace
