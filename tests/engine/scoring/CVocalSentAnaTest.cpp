#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <utility>
#include <vector>

#include "CVocalSentAna.h"

namespace {

RefLyricInfo Entry(uint32_t ms, uint32_t kind) { return (kind << 24) | ms; }
RefLyricInfo Word(uint32_t ms) { return Entry(ms, kLyricKindWord); }
RefLyricInfo Pause(uint32_t ms) { return Entry(ms, kLyricKindPause); }
RefLyricInfo Sep(uint32_t ms) { return Entry(ms, kLyricKindSeparator); }

// A sung take as the aligner sees it: voiced frames throughout, with a flux pulse at every
// frame where a word is sung.
struct Take {
    std::vector<VocalFeature2> frames;
    explicit Take(int n) : frames(n) {
        for (VocalFeature2& f : frames) f = VocalFeature2{200.0f, 0.9f, 0.0f, 1000.0f, 800.0f, 0.0f};
    }
    void Pulse(int frame) {
        if (frame >= 0 && frame < static_cast<int>(frames.size())) frames[frame].fMaxSpecEneFlux = 1.0f;
    }
    void Silence(int a, int b) {
        for (int k = a; k < b && k < static_cast<int>(frames.size()); ++k) {
            frames[k].fReliability = 0.0f;
            frames[k].fFrmEnv = 0.0f;
        }
    }
    // Sings every word of the list `shift` frames after its time (frame = ms / 16).
    void SingWords(const std::vector<RefLyricInfo>& lyr, int shift) {
        for (RefLyricInfo e : lyr)
            if (LyricKind(e) == kLyricKindWord) Pulse(static_cast<int>(LyricTime(e)) / 16 + shift);
    }
};

// Feeds the take; records each non-negative return with the call number and the sentence's
// absolute onsets (window start added), as the frame scorer reads them.
struct Result {
    int sentence;
    int call;
    int first, sep;
    std::vector<int> onsets;
    float delay;
    int weight;
};

std::vector<Result> Align(CVocalSentAna& ana, const Take& take) {
    std::vector<Result> out;
    for (size_t i = 0; i < take.frames.size(); ++i) {
        const int r = ana.VocalSentProcess(take.frames[i]);
        if (r < 0) continue;
        Stru_SentenceInfo info;
        ana.GetSentencInfo(info);
        Result res{r, static_cast<int>(i) + 1, info.nFirstEntry, info.nSepEntry, {}, ana.GroupDelayEstimate(),
                   ana.GroupDelayWeight()};
        for (int j = info.nFirstEntry; j <= info.nSepEntry; ++j)
            res.onsets.push_back(info.pOnset[2 * (j - info.nFirstEntry)] + info.nWinStart);
        out.push_back(res);
    }
    return out;
}

}  // namespace

TEST(VocalSentAna, DerivedSizes) {
    std::vector<RefLyricInfo> lyr = {Word(1000), Word(1400), Sep(2000), Word(3000), Word(3100), Word(3200),
                                     Sep(6000)};
    CVocalSentAna ana(lyr.data(), static_cast<int>(lyr.size()), 16, 400, 32768.0f, 0);
    EXPECT_EQ(ana.MaxDelay(), 26);
    EXPECT_EQ(ana.MinDelay(), -10);
    EXPECT_EQ(ana.PreRoll(), 18);
    EXPECT_EQ(ana.Margin(), 56);
    EXPECT_EQ(ana.SentenceCount(), 2);
    EXPECT_EQ(ana.MaxSentenceEntries(), 4);
    // Longest sentence: 3000 .. 6000 ms, 187 - 187 + ... frames.
    EXPECT_EQ(ana.BufferLength(), (6000 / 16 - 3000 / 16) + 1 + 56 + 18);
    EXPECT_FLOAT_EQ(ana.GroupDelayEstimate(), 13.0f);
    EXPECT_EQ(ana.GroupDelayWeight(), 0);
    EXPECT_EQ(ana.SepEntry(), 2);
    EXPECT_EQ(ana.TailEndFrame(), 2000 / 16 + 1000 / 16);  // min(gap 1000, 2000)
}

// The first sentence is analysed on call (separator time / 16) - 1 + 56, the next one its
// margin after its own separator; a separator that is the last entry finishes the aligner.
TEST(VocalSentAna, ReturnFramesAndFinish) {
    std::vector<RefLyricInfo> lyr = {Word(1000), Word(1400), Sep(2000), Word(3000), Word(3400), Sep(4000)};
    CVocalSentAna ana(lyr.data(), static_cast<int>(lyr.size()), 16, 400, 32768.0f, 0);
    Take take(400);
    std::vector<int> calls, sentences;
    int bufferedAtFirst = -1;
    for (size_t i = 0; i < take.frames.size(); ++i) {
        const int r = ana.VocalSentProcess(take.frames[i]);
        if (r >= 0) {
            calls.push_back(static_cast<int>(i) + 1);
            sentences.push_back(r);
            if (bufferedAtFirst < 0) bufferedAtFirst = ana.BufferedFrames();
        }
        if (r == 1) {
            EXPECT_EQ(ana.State(), 2);
        }
    }
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], 2000 / 16 - 1 + 56);
    EXPECT_EQ(calls[1], 4000 / 16 - 1 + 56);
    EXPECT_EQ(sentences, (std::vector<int>{0, 1}));
    // Frames before the window start (1000 / 16 - 18 = 44) are not kept.
    EXPECT_EQ(bufferedAtFirst, calls[0] - (1000 / 16 - 18) + 1);
    EXPECT_EQ(ana.State(), 2);
    EXPECT_EQ(ana.VocalSentProcess(take.frames[0]), -1);

    // A list without any separator is one sentence, ended by its last entry.
    std::vector<RefLyricInfo> one = {Word(500), Word(800), Word(1200)};
    CVocalSentAna single(one.data(), 3, 16, 400, 32768.0f, 0);
    EXPECT_EQ(single.SentenceCount(), 1);
    Take t2(200);
    std::vector<Result> res = Align(single, t2);
    ASSERT_EQ(res.size(), 1u);
    EXPECT_EQ(res[0].call, 1200 / 16 - 1 + 56);
    EXPECT_EQ(single.State(), 2);

    // No entries at all: finished from the start, and nothing is read.
    CVocalSentAna none(nullptr, 0, 16, 400, 32768.0f, 0);
    EXPECT_EQ(none.State(), 2);
    EXPECT_EQ(none.VocalSentProcess(take.frames[0]), -1);
}

// Group delay: a sentence of at most 4 words keeps the estimate (13.0 at first); one of more
// words moves it to its own lag (the first estimate has no weight), and later sentences are
// averaged in with at most 20 words of memory.
TEST(VocalSentAna, GroupDelayRules) {
    auto sentence = [](uint32_t t0, int words, std::vector<RefLyricInfo>& lyr, bool last) {
        for (int w = 0; w < words; ++w) lyr.push_back(Word(t0 + 320 * w));
        lyr.push_back(Sep(t0 + 320 * words));
        if (!last) lyr.push_back(Pause(t0 + 320 * words + 400));
    };
    // Four words only: the estimate stays.
    {
        std::vector<RefLyricInfo> lyr;
        sentence(1000, 4, lyr, true);
        CVocalSentAna ana(lyr.data(), static_cast<int>(lyr.size()), 16, 400, 32768.0f, 0);
        Take take(300);
        take.SingWords(lyr, 3);
        std::vector<Result> res = Align(ana, take);
        ASSERT_EQ(res.size(), 1u);
        EXPECT_FLOAT_EQ(res[0].delay, 13.0f);
        EXPECT_EQ(res[0].weight, 0);
        EXPECT_EQ(ana.GroupDelay(), 13);
    }
    // Six words sung with lags a, b: the estimate follows the lag exactly (a shift of the
    // singing by 6 frames shifts it by 6), then averages with the next sentence.
    auto run = [&](int lag1, int lag2, std::vector<Result>& res) {
        std::vector<RefLyricInfo> lyr;
        sentence(1000, 6, lyr, false);
        sentence(4000, 6, lyr, false);
        sentence(7000, 6, lyr, false);
        sentence(10000, 6, lyr, true);
        CVocalSentAna ana(lyr.data(), static_cast<int>(lyr.size()), 16, 400, 32768.0f, 0);
        Take take(900);
        for (RefLyricInfo e : lyr) {
            if (LyricKind(e) != kLyricKindWord) continue;
            take.Pulse(static_cast<int>(LyricTime(e)) / 16 + (LyricTime(e) < 4000 ? lag1 : lag2));
        }
        res = Align(ana, take);
    };
    std::vector<Result> a, b;
    run(2, 2, a);
    run(8, 8, b);
    ASSERT_EQ(a.size(), 4u);
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(a[0].weight, 6);
    EXPECT_EQ(a[1].weight, 12);
    EXPECT_EQ(a[2].weight, 18);
    EXPECT_EQ(a[3].weight, 20);
    const float d = a[0].delay;
    EXPECT_NEAR(d, 2.0f, 2.0f);  // the bump peaks two frames after the word time
    EXPECT_FLOAT_EQ(b[0].delay, d + 6.0f);
    for (int s = 1; s < 4; ++s) EXPECT_NEAR(a[s].delay, d, 1e-4f) << s;

    // A change of lag in the second sentence is averaged with the first (6 and 6 words).
    std::vector<Result> c;
    run(2, 8, c);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_FLOAT_EQ(c[0].delay, d);
    EXPECT_NEAR(c[1].delay, (d + (d + 6.0f)) / 2.0f, 1e-4f);
}

// The onsets read off the path land on the sung words, wherever the singer sings them
// within the lag range; pauses start where the voice stops.
TEST(VocalSentAna, OnsetsFollowTheSinging) {
    std::vector<RefLyricInfo> lyr = {Word(1000), Word(1320), Word(1640), Word(1960), Word(2280),
                                     Word(2600), Pause(2920), Word(3400), Word(3720), Sep(4040)};
    for (int lag : {0, 5, 12}) {
        CVocalSentAna ana(lyr.data(), static_cast<int>(lyr.size()), 16, 400, 32768.0f, 0);
        Take take(400);
        take.SingWords(lyr, lag);
        // The voice stops between the sixth word and the pause's end.
        const int quietFrom = 2760 / 16 + lag, quietTo = 3400 / 16 + lag - 2;
        take.Silence(quietFrom, quietTo);
        std::vector<Result> res = Align(ana, take);
        ASSERT_EQ(res.size(), 1u);
        const Result& r = res[0];
        for (int j = 1; j <= 5; ++j) {
            const int sung = static_cast<int>(LyricTime(lyr[j])) / 16 + lag;
            EXPECT_LE(abs(r.onsets[j] - sung), 3) << "lag " << lag << " word " << j;
        }
        for (int j = 7; j <= 8; ++j) {
            const int sung = static_cast<int>(LyricTime(lyr[j])) / 16 + lag;
            EXPECT_LE(abs(r.onsets[j] - sung), 3) << "lag " << lag << " word " << j;
        }
        // The pause starts inside the silent stretch, the word after it where the voice is back.
        EXPECT_GE(r.onsets[6], quietFrom - 1) << lag;
        EXPECT_LE(r.onsets[6], quietTo) << lag;
        EXPECT_GE(r.onsets[7], r.onsets[6] + 1) << lag;
    }
}

// The delay search of the longest sentence reaches past the frames buffered for it; those
// lags read silence and nothing past the buffers (the sanitizer build checks the reads).
TEST(VocalSentAna, LagsPastTheFilledCurveReadAsSilence) {
    // One long sentence, then a short one whose words are sung only within the first half of
    // the buffer: the lags past its frames must not see the longer sentence's old flux.
    std::vector<RefLyricInfo> lyr;
    for (int w = 0; w < 20; ++w) lyr.push_back(Word(1000 + 320 * w));
    lyr.push_back(Sep(1000 + 320 * 20));
    for (int w = 0; w < 6; ++w) lyr.push_back(Word(9000 + 200 * w));
    lyr.push_back(Sep(9000 + 200 * 6));
    CVocalSentAna ana(lyr.data(), static_cast<int>(lyr.size()), 16, 400, 32768.0f, 0);
    Take take(800);
    take.SingWords(lyr, 4);
    std::vector<Result> res = Align(ana, take);
    ASSERT_EQ(res.size(), 2u);
    for (const Result& r : res) {
        EXPECT_TRUE(std::isfinite(r.delay));
        EXPECT_GE(r.delay, -10.0f);
        EXPECT_LT(r.delay, 26.0f);
    }
    // Both sentences were sung with the same lag, so the estimate did not move.
    EXPECT_NEAR(res[1].delay, res[0].delay, 1e-4f);
    // Past the filled part of the sung curve the values read as silence.
    EXPECT_LE(ana.SungLength(), ana.BufferLength());
}

// The zone refinement of the first word needs two zones, that of the separator one; with
// fewer the path's onsets stay.
TEST(VocalSentAna, ZoneRefinementNeedsEnoughZones) {
    std::vector<RefLyricInfo> lyr = {Word(1000), Word(1500), Word(2000), Sep(2500)};
    CVocalSentAna ana(lyr.data(), static_cast<int>(lyr.size()), 16, 400, 32768.0f, 0);
    auto zone = [](int start, int end, float voicing) {
        FluxPeakZoneInfo z{};
        z.nStartFrm = static_cast<int16_t>(start);
        z.nPeakFrm = static_cast<int16_t>(start + 2);
        z.nEndFrm = static_cast<int16_t>(end);
        z.fPeakFlux = 1.0f;
        z.fVoicing = voicing;
        z.nVoiced = voicing >= 1.0f;
        return z;
    };
    struct Case {
        const char* name;
        std::vector<FluxPeakZoneInfo> zones;
        int first, sep;  // expected onsets of the first entry and of the separator
    } cases[] = {
        // Path onsets: 25, 40, 55, 70. Zone 0 starts at 10 and is hardly voiced; the path put
        // the word past the middle (20) of the zone starts, so it moves to zone 1's start.
        {"two zones, weak first", {zone(10, 20, 0.1f), zone(30, 62, 1.0f)}, 30, 62},
        {"two zones, voiced first", {zone(10, 20, 0.5f), zone(30, 62, 1.0f)}, 10, 62},
        {"one zone", {zone(10, 62, 1.0f)}, 25, 62},
        {"no zone", {}, 25, 70},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> on = {25, 0, 40, 0, 55, 0, 70, 0};
        std::vector<FluxPeakZoneInfo> zones = c.zones;
        Stru_SentenceInfo info{};
        info.nFirstEntry = 0;
        info.nSepEntry = 3;
        info.pLyric = lyr.data();
        info.pOnset = on.data();
        info.pZone = zones.empty() ? nullptr : zones.data();
        info.nZoneNum = static_cast<int>(zones.size());
        ana.MatchLrcPZInfo(info);
        EXPECT_EQ(on[0], c.first) << c.name;
        EXPECT_EQ(on[6], c.sep) << c.name;
        EXPECT_EQ(on[2], 40) << c.name;
    }
}
