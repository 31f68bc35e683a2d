#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "CSHSPitchTracker.h"
#include "OfflinePitchCorrection.h"
#include "OfflineVoice.h"
#include "SvOffline.h"

using namespace offlinevoice;

namespace {

// Two phrases; pitches the engine's tracker reads on its grid without a step of error, both as
// written and two semitones (8 eighth tones) lower.
std::vector<NoteInfo> Song() {
    return Notes({{1000, 0}, {1500, 8}, {2000, 16}, {2500, 8}, {3000, 2}, {3500, 0}, {4000, -128},
                  {5000, 16}, {5500, 10}, {6000, 30}, {6500, 10}, {7000, 16}, {7500, 8}, {8000, -128}});
}

struct Frame {
    float hz, rel;
};

// Pitch of every 16-ms frame by the engine's own tracker, revised in batches of five.
std::vector<Frame> Track(const std::vector<short>& pcm) {
    CSHSPitchTracker t(g_workMode, 16000, 16.0f, 32768.0f);
    std::vector<Frame> out;
    std::vector<float> hop(256);
    float p[5], r[5];
    for (size_t k = 0; (k + 1) * 256 <= pcm.size(); ++k) {
        for (int j = 0; j < 256; ++j) hop[j] = pcm[k * 256 + j];
        Frame f;
        t.GetPitch(hop.data(), f.hz, f.rel);
        out.push_back(f);
        if (out.size() % 5 == 0) {
            t.GetLongDelayPitch(p, r);
            for (int i = 0; i < 5; ++i) out[out.size() - 5 + i] = Frame{p[i], r[i]};
        }
    }
    return out;
}

// Cents from the note on every steady frame (80 ms inside each note) of `notes`.
std::vector<double> CentsOnSteadyFrames(const std::vector<NoteInfo>& notes, const std::vector<Frame>& track) {
    std::vector<double> cents;
    for (size_t i = 0; i + 1 < notes.size(); ++i) {
        if (NoteIsRest(notes[i])) continue;
        const size_t a = (NoteStart(notes[i]) + 80) / 16, b = (NoteStart(notes[i + 1]) - 80) / 16;
        for (size_t f = a; f < b && f < track.size(); ++f)
            cents.push_back(1200.0 * log2(track[f].hz / PitchHz(NotePitch(notes[i]))));
    }
    return cents;
}

int Correct(const std::vector<NoteInfo>& notes, std::vector<short>& pcm, int startMs = 0, int follow = 1,
            int vibrato = 0) {
    return SvPitchCorrectionProcess(notes.data(), static_cast<int>(notes.size()), pcm.data(),
                                    static_cast<int>(pcm.size()), 16000, startMs, follow, 0, vibrato);
}

TEST(SvPitchCorrectionProcess, TwoSemitonesFlatComesBackOnTheNotes) {
    const auto notes = Song();
    Voice v;
    v.offsetEighths = -8;
    const auto sung = ToShort(Sing(notes, v, 16000L * 9));
    for (int follow : {1, 0}) {
        auto pcm = sung;
        ASSERT_EQ(Correct(notes, pcm, 0, follow), 0);
        const auto before = CentsOnSteadyFrames(notes, Track(sung));
        const auto after = CentsOnSteadyFrames(notes, Track(pcm));
        ASSERT_GT(after.size(), 250u);
        int off = 0;
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_NEAR(before[i], -200.0, 20.0) << i;
            off += fabs(after[i]) > 20.0;
        }
        EXPECT_EQ(off, 0) << "follow " << follow;
    }
}

TEST(SvPitchCorrectionProcess, FramesOutsideTheCorrectedStretchesPassThrough) {
    const auto notes = Song();
    Voice v;
    v.offsetEighths = -8;
    const auto sung = ToShort(Sing(notes, v, 16000L * 10));
    auto pcm = sung;
    ASSERT_EQ(Correct(notes, pcm), 0);
    // Before the first note, in the long rest between the phrases and after the last phrase
    // (its stretch ends at the first unreliable frame) the buffer keeps its samples.
    auto same = [&](int fromMs, int toMs) {
        return memcmp(pcm.data() + fromMs * 16, sung.data() + fromMs * 16, (toMs - fromMs) * 16 * sizeof(short)) == 0;
    };
    EXPECT_TRUE(same(0, 950));
    EXPECT_TRUE(same(4400, 4900));
    EXPECT_TRUE(same(8500, 10000));
    EXPECT_FALSE(same(1100, 3900));

    // Without anything to correct (silence and a quiet hiss) the whole buffer comes back as it
    // was, the 16-bit samples exactly.
    std::vector<short> hiss(16000 * 9);
    unsigned seed = 1;
    for (short& s : hiss) s = static_cast<short>(((seed = seed * 1103515245u + 12345u) >> 16) % 61) - 30;
    auto quiet = hiss;
    ASSERT_EQ(Correct(notes, quiet), 0);
    EXPECT_EQ(memcmp(quiet.data(), hiss.data(), hiss.size() * sizeof(short)), 0);
}

TEST(SvPitchCorrectionProcess, AStretchStartsFromTheInputAndKeepsItsLength) {
    // One sung note with silence around it: a single corrected stretch.
    const auto notes = Notes({{1000, 16}, {2500, -128}, {4000, -128}});
    Voice v;
    v.offsetEighths = -8;
    const auto sung = ToShort(Sing(notes, v, 16000L * 4));
    auto pcm = sung;
    ASSERT_EQ(Correct(notes, pcm), 0);
    size_t first = 0;
    while (first < pcm.size() && pcm[first] == sung[first]) ++first;
    size_t last = pcm.size() - 1;
    while (last > first && pcm[last] == sung[last]) --last;
    // The stretch begins with the frame the note starts in, cross-faded from the input: its
    // first samples differ from the input by a few steps only.
    EXPECT_GE(first, 16000u * 976 / 1000);
    EXPECT_LT(first, 16000u * 1150 / 1000);
    for (size_t i = first; i < first + 8; ++i) EXPECT_LE(abs(pcm[i] - sung[i]), 120) << i;
    // It ends with the voice (at 2460 ms; the analysis window and the frame that closed the
    // stretch reach two frames further), not in the silence after it, where the tracker finds
    // its lowest pitch with full reliability on the DC canceller's decaying tail.
    EXPECT_GT(last, 16000u * 2400 / 1000);
    EXPECT_LT(last, 16000u * 2500 / 1000);
    for (size_t i = 16000 * 2500 / 1000; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], 0) << i;
    // Same loudness as the input over the note: nothing dropped or doubled.
    double ein = 0, eout = 0;
    for (size_t i = 16000 * 1100 / 1000; i < 16000 * 2400 / 1000; ++i) {
        ein += static_cast<double>(sung[i]) * sung[i];
        eout += static_cast<double>(pcm[i]) * pcm[i];
    }
    EXPECT_NEAR(eout / ein, 1.0, 0.25);
}

TEST(SvPitchCorrectionProcess, AStretchLongerThanTheBufferIsCarriedOver) {
    // A 13-s note sung flat: the corrector works it in parts of 10 s, each handing its last
    // four frames on to the next. The note stays corrected, without gaps, across the seam.
    const auto notes = Notes({{500, 8}, {13500, -128}, {14500, -128}});
    Voice v;
    v.offsetEighths = -8;
    const auto sung = ToShort(Sing(notes, v, 16000L * 14));
    auto pcm = sung;
    ASSERT_EQ(Correct(notes, pcm), 0);
    const auto track = Track(pcm);
    int off = 0, steady = 0;
    for (size_t f = 600 / 16; f < 13300 / 16; ++f) {
        ++steady;
        off += fabs(1200.0 * log2(track[f].hz / PitchHz(8))) > 20.0;
        double ein = 0, eout = 0;
        for (size_t i = f * 256; i < (f + 1) * 256; ++i) {
            ein += static_cast<double>(sung[i]) * sung[i];
            eout += static_cast<double>(pcm[i]) * pcm[i];
        }
        EXPECT_NEAR(sqrt(eout / ein), 1.0, 0.35) << "frame " << f;
    }
    EXPECT_GT(steady, 780);
    EXPECT_LE(off, steady / 50);
}

TEST(SvPitchCorrectionProcess, VibratoOnlyFromTheMiddleOfLongNotes) {
    // A 2-s note (125 frames) and a 1.2-s one (75 frames), each followed by a rest.
    const auto notes = Notes({{500, 8}, {2500, -128}, {3000, 8}, {4200, -128}, {5000, -128}});
    Voice v;
    const auto sung = ToShort(Sing(notes, v, 16000L * 5));
    auto pcm = sung;
    ASSERT_EQ(Correct(notes, pcm, 0, 1, 1), 0);
    const auto track = Track(pcm);
    auto spread = [&](int fromMs, int toMs) {
        float lo = 1e9f, hi = 0.0f;
        for (int f = fromMs / 16; f < toMs / 16; ++f) {
            lo = fminf(lo, track[f].hz);
            hi = fmaxf(hi, track[f].hz);
        }
        return 1200.0 * log2(hi / lo);
    };
    EXPECT_LT(spread(600, 1400), 30.0);   // first half of the long note: steady
    EXPECT_GT(spread(1700, 2300), 100.0); // second half: a vibrato of up to +-5 %
    EXPECT_LT(spread(3100, 4000), 30.0);  // the short note: none
}

TEST(SvPitchCorrectionProcess, StartTimeAndRefusals) {
    const auto notes = Song();
    Voice v;
    v.offsetEighths = -8;
    const auto full = ToShort(Sing(notes, v, 16000L * 9));
    // A buffer that starts at song time 4500 ms holds the second phrase.
    std::vector<short> tail(full.begin() + 16000 * 45 / 10, full.end());
    auto pcm = tail;
    ASSERT_EQ(Correct(notes, pcm, 4500), 0);
    const auto local = Notes({{500, 16}, {1000, 10}, {1500, 30}, {2000, 10}, {2500, 16}, {3000, 8}, {3500, -128}});
    int off = 0;
    for (double c : CentsOnSteadyFrames(local, Track(pcm))) off += fabs(c) > 20.0;
    EXPECT_EQ(off, 0);

    // A start time after every note leaves nothing to aim at: the buffer is not touched.
    pcm = tail;
    EXPECT_EQ(Correct(notes, pcm, 9000), 0);
    EXPECT_EQ(memcmp(pcm.data(), tail.data(), tail.size() * sizeof(short)), 0);

    pcm = tail;
    short* none = nullptr;
    EXPECT_EQ(SvPitchCorrectionProcess(nullptr, 14, pcm.data(), 100, 16000, 0, 1, 0, 0), 1);
    EXPECT_EQ(SvPitchCorrectionProcess(notes.data(), 0, pcm.data(), 100, 16000, 0, 1, 0, 0), 1);
    EXPECT_EQ(SvPitchCorrectionProcess(notes.data(), 14, none, 100, 16000, 0, 1, 0, 0), 1);
    EXPECT_EQ(SvPitchCorrectionProcess(notes.data(), 14, pcm.data(), 0, 16000, 0, 1, 0, 0), 1);
    EXPECT_EQ(SvPitchCorrectionProcess(notes.data(), 14, pcm.data(), 100, 0, 0, 1, 0, 0), 1);
    EXPECT_EQ(memcmp(pcm.data(), tail.data(), tail.size() * sizeof(short)), 0);
}

TEST(SvPitchCorrectionProcess, FloatInputIsCorrectedLike16Bit) {
    const auto notes = Song();
    Voice v;
    v.offsetEighths = -8;
    auto pcm16 = ToShort(Sing(notes, v, 16000L * 9));
    std::vector<float> unit(pcm16.size()), scaled(pcm16.size());
    for (size_t i = 0; i < pcm16.size(); ++i) {
        unit[i] = pcm16[i] / 32768.0f;
        scaled[i] = pcm16[i];
    }
    const auto unitIn = unit;
    ASSERT_EQ(Correct(notes, pcm16), 0);
    ASSERT_EQ(SvPitchCorrectionProcess(notes.data(), 14, unit.data(), static_cast<int>(unit.size()), 16000, 0, 1, 0,
                                       1.0f, 0),
              0);
    ASSERT_EQ(SvPitchCorrectionProcess(notes.data(), 14, scaled.data(), static_cast<int>(scaled.size()), 16000, 0, 1,
                                       0, 32768.0f, 0),
              0);
    int far = 0, changed = 0;
    for (size_t i = 0; i < pcm16.size(); ++i) {
        far += fabsf(unit[i] * 32768.0f - pcm16[i]) > 2.0f || fabsf(scaled[i] - pcm16[i]) > 2.0f;
        changed += unit[i] != unitIn[i];
    }
    EXPECT_EQ(far, 0);
    EXPECT_GT(changed, 16000);

    // Shorter than one frame: nothing is processed and the samples come back exactly.
    std::vector<float> shortBuf(200);
    for (size_t i = 0; i < shortBuf.size(); ++i) shortBuf[i] = 0.9f * sinf(0.1f * i) + 1e-7f * i;
    const auto shortIn = shortBuf;
    EXPECT_EQ(SvPitchCorrectionProcess(notes.data(), 14, shortBuf.data(), 200, 16000, 0, 1, 0, 1.0f, 0), 0);
    EXPECT_EQ(memcmp(shortBuf.data(), shortIn.data(), 200 * sizeof(float)), 0);
}

TEST(Median5, SortsAndReturnsTheMiddle) {
    struct {
        std::vector<float> in;
        float median;
    } cases[] = {{{5, 1, 4, 2, 3}, 3}, {{0.9f, 0.1f, 0.85f, 0.2f, 0.95f}, 0.85f}, {{2, 1}, 2}, {{7}, 7}, {{4, 3, 2, 1}, 3}};
    for (auto& c : cases) {
        auto v = c.in;
        EXPECT_EQ(Median5(v.data(), static_cast<int>(v.size())), c.median);
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    }
    EXPECT_EQ(Median5(nullptr, 5), 0.0f);
    float one = 3;
    EXPECT_EQ(Median5(&one, 0), 0.0f);
}

}  // namespace
