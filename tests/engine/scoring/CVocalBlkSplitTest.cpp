#include <gtest/gtest.h>

#include <vector>

#include "CVocalBlkSplit.h"

namespace {

// A synthetic singer: phrases of notes (each note one flux pulse at its onset, voiced and loud
// throughout) separated by silent pauses.
struct Singer {
    int noteFrames = 31;      // about 0.5 s
    int notesPerPhrase = 8;
    int pauseFrames = 40;     // 640 ms
    int lead = 20;            // silence before the first phrase

    // Frame f of the take.
    VocalFeature2 At(long f) const {
        VocalFeature2 v{};
        v.fF0 = 220.0f;
        v.fSpecCentre = 1000.0f;
        const long period = long(noteFrames) * notesPerPhrase + pauseFrames;
        if (f < lead) return v;
        const long inPhrase = (f - lead) % period;
        if (pauseFrames > 0 && inPhrase >= long(noteFrames) * notesPerPhrase) return v;  // pause
        const long inNote = inPhrase % noteFrames;
        v.fReliability = inNote < 2 ? 0.5f : 0.95f;
        v.fFrmEnv = 3000.0f;
        v.fMaxSpecEneFlux = v.fSpecEneFlux = inNote == 0 ? 0.5f : 0.0f;
        return v;
    }
    bool IsOnset(long f) const {
        const long period = long(noteFrames) * notesPerPhrase + pauseFrames;
        if (f < lead) return false;
        const long inPhrase = (f - lead) % period;
        return inPhrase < long(noteFrames) * notesPerPhrase && inPhrase % noteFrames == 0;
    }
};

// The settings both owners use.
struct ConfiguredSplit : CVocalBlkSplit {
    ConfiguredSplit() : CVocalBlkSplit(16, 8000, 3000, 400, 32768.0f) {
        SetMinAmp(0.02f);
        SetMinFluxRatio(0.8f);
    }
};

}  // namespace

TEST(VocalBlkSplit, DerivedSizesAndSetterClamps) {
    CVocalBlkSplit s(16, 8000, 3000, 400, 32768.0f);
    EXPECT_EQ(s.Capacity(), 625);
    EXPECT_EQ(s.StartDelay(), 312);
    EXPECT_EQ(s.MinBlock(), 187);
    EXPECT_EQ(s.MinPause(), 25);
    EXPECT_EQ(s.PeakSpacing(), 8);
    EXPECT_EQ(s.PeakCapacity(), 79);
    EXPECT_FLOAT_EQ(s.MinAmp(), 327.68f);
    EXPECT_FLOAT_EQ(s.MinPeakFlux(), 0.02f);
    EXPECT_FLOAT_EQ(s.MinFluxRatio(), 0.72f);
    struct {
        float a, amp, flux;
    } amps[] = {{0.02f, 655.36f, 0.04f}, {0.001f, 327.68f, 0.02f}, {0.5f, 3276.8f, 0.2f}};
    for (auto c : amps) {
        s.SetMinAmp(c.a);
        EXPECT_FLOAT_EQ(s.MinAmp(), c.amp) << c.a;
        EXPECT_FLOAT_EQ(s.MinPeakFlux(), c.flux) << c.a;
    }
    struct {
        float r, want;
    } ratios[] = {{0.8f, 0.8f}, {0.1f, 0.5f}, {5.0f, 2.0f}};
    for (auto c : ratios) {
        s.SetMinFluxRatio(c.r);
        EXPECT_FLOAT_EQ(s.MinFluxRatio(), c.want) << c.r;
    }
}

TEST(VocalBlkSplit, NothingBeforeTheStartDelayThenABlockAtThePause) {
    ConfiguredSplit s;
    Singer singer;
    int firstBlockAt = -1;
    Vocal_BlkInfo blk{};
    for (long f = 0; f < 700 && firstBlockAt < 0; ++f) {
        if (s.VocalBlkProcess(singer.At(f))) {
            firstBlockAt = static_cast<int>(f);
            s.GetBlkRgInfo(blk);
        }
    }
    ASSERT_GE(firstBlockAt, 311);  // 312 frames arrived
    EXPECT_EQ(blk.nFrmOffset, 0);
    // One zone per sung note, each starting at most a few frames before its onset.
    ASSERT_EQ(blk.nZoneNum, singer.notesPerPhrase);
    for (int z = 0; z < blk.nZoneNum; ++z) {
        const int onset = singer.lead + z * singer.noteFrames;
        EXPECT_LE(blk.pZone[z].nStartFrm, onset + 1) << z;
        EXPECT_GE(blk.pZone[z].nStartFrm, onset - 13) << z;
        EXPECT_LT(blk.pZone[z].nStartFrm, blk.pZone[z].nEndFrm) << z;
        EXPECT_EQ(blk.pZone[z].nType, 9);
        if (z > 0) {
            EXPECT_GE(blk.pZone[z].nStartFrm, blk.pZone[z - 1].nEndFrm) << z;
        }
    }
    EXPECT_EQ(blk.nBlkLen, blk.pZone[blk.nZoneNum - 1].nEndFrm - blk.nFrmOffset + 1);
    // The next block starts at the second phrase.
    const int second = singer.lead + singer.noteFrames * singer.notesPerPhrase + singer.pauseFrames;
    EXPECT_NEAR(blk.nNextStart, second, 13);
    // The history records now carry the smoothed flux, peaking at the onsets.
    const int onset1 = singer.lead + singer.noteFrames;
    EXPECT_GT(blk.pFeat[onset1].fMaxSpecEneFlux, blk.pFeat[onset1 + 8].fMaxSpecEneFlux);
    EXPECT_NEAR(blk.pFeat[onset1].fMaxSpecEneFlux, 0.5f, 1e-5);
}

TEST(VocalBlkSplit, SingingWithoutPausesIsCutWhenTheHistoryIsFull) {
    ConfiguredSplit s;
    Singer singer;
    singer.pauseFrames = 0;
    int firstBlockAt = -1;
    Vocal_BlkInfo blk{};
    for (long f = 0; f < 700 && firstBlockAt < 0; ++f)
        if (s.VocalBlkProcess(singer.At(f))) {
            firstBlockAt = static_cast<int>(f);
            s.GetBlkRgInfo(blk);
        }
    EXPECT_EQ(firstBlockAt, 624);  // the 625th frame fills the history
    EXPECT_GT(blk.nZoneNum, 5);
    EXPECT_GT(blk.nNextStart, blk.pZone[blk.nZoneNum - 1].nStartFrm);
    // The next call discards the block and the stream goes on.
    s.VocalBlkProcess(singer.At(625));
    EXPECT_GT(s.HistoryOffset(), 0);
    EXPECT_LT(s.HistoryLength(), 625);
}

TEST(VocalBlkSplit, SilenceIsDiscardedAndGivesNoBlock) {
    ConfiguredSplit s;
    VocalFeature2 quiet{};
    for (int f = 0; f < 2000; ++f) EXPECT_EQ(s.VocalBlkProcess(quiet), 0) << f;
    EXPECT_LT(s.HistoryLength(), 625);
    EXPECT_GT(s.HistoryOffset(), 1000);
    Vocal_BlkInfo blk{};
    s.GetLastBlkRgInfo(blk);
    EXPECT_EQ(blk.nZoneNum, 0);
    EXPECT_EQ(blk.nBlkLen, 0);
}

// Frames past 32767 (a take of about 9 minutes) keep counting.
TEST(VocalBlkSplit, AbsoluteFramesOfALongTakeStayInOrder) {
    ConfiguredSplit s;
    Singer singer;
    int lastZoneStart = -1, blocks = 0;
    Vocal_BlkInfo blk{};
    for (long f = 0; f < 40000; ++f) {
        if (!s.VocalBlkProcess(singer.At(f))) continue;
        s.GetBlkRgInfo(blk);
        ++blocks;
        for (int z = 0; z < blk.nZoneNum; ++z) {
            ASSERT_GT(blk.pZone[z].nStartFrm, lastZoneStart) << "frame " << f;
            lastZoneStart = blk.pZone[z].nStartFrm;
            // Every zone starts at a sung onset, give or take the bound search.
            bool nearOnset = false;
            for (int d = -1; d <= 13; ++d) nearOnset |= singer.IsOnset(lastZoneStart + d);
            EXPECT_TRUE(nearOnset) << lastZoneStart;
        }
    }
    EXPECT_GT(lastZoneStart, 32767 + 1000);
    EXPECT_GT(blocks, 100);
    s.GetLastBlkRgInfo(blk);
    for (int z = 0; z < blk.nZoneNum; ++z) EXPECT_GT(blk.pZone[z].nStartFrm, lastZoneStart);
}

// A take that starts in the middle of a sung note: the first peak is voiced without an onset
// from silence, so its onset kind looks back before it, where the history begins (the sanitizer
// build checks that nothing before the first record is read).
TEST(VocalBlkSplit, TakeStartingMidNote) {
    ConfiguredSplit s;
    Singer singer;
    singer.lead = 0;
    auto sung = [&](long f) {
        VocalFeature2 v = singer.At(f + 10);  // ten frames into the first note
        return v;
    };
    Vocal_BlkInfo blk{};
    bool got = false;
    for (long f = 0; f < 700 && !got; ++f)
        if (s.VocalBlkProcess(sung(f))) {
            s.GetBlkRgInfo(blk);
            got = true;
        }
    ASSERT_TRUE(got);
    ASSERT_GT(blk.nZoneNum, 0);
    EXPECT_NE(blk.pZone[0].nOnsetType, 3);
    for (int z = 1; z < blk.nZoneNum; ++z) EXPECT_GT(blk.pZone[z].nStartFrm, blk.pZone[z - 1].nStartFrm);
}
