// Synthetic takes for the note scorer: a note list, the caller's arrays, and singers that
// produce VocalFeature frames (pitch in eighth tones turned into Hz) in batches of five.
#pragma once

#include <math.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "CDalvKaraOKScore.h"
#include "CInvalidBlockList.h"
#include "CPortDetection.h"
#include "NoteScoreCurves.h"
#include "SessionGlobals.h"
#include "SvParams.h"

namespace notekit {

// One synthetic frame as the pitch tracker would report it, pitch in eighth tones.
struct Sung {
    float pitch;
    float rel;
    float level;
    uint8_t peak;
};
const Sung kSilence = {-60.0f, 0.1f, 10.0f, 0};

inline float Hz(float eighthTones) { return 440.0f * powf(2.0f, (eighthTones - 36.0f) / 48.0f); }

struct N {
    uint32_t ms;
    int pitch;
    uint32_t flags;
};

// A take against a note list: owns the track and the caller arrays the frame scorer would pass.
struct Take {
    std::vector<NoteInfo> notes;
    std::vector<PitchData> track;
    std::vector<float> scores, accum;
    std::vector<char> marks;
    std::vector<PitchCorrData> corr;
    InProgScoreDetail progress{};
    CDalvKaraOKScore* scorer = nullptr;

    explicit Take(const std::vector<N>& list, float toleranceMs = 300.0f, bool withCorr = false) {
        for (const N& n : list) notes.push_back(MakeNote(n.ms, n.pitch, n.flags));
        int frames = static_cast<int>(NoteStart(notes.back()) / 16) + 200;
        track.assign(frames, MakeInitialPitchData());
        scores.assign(notes.size(), 7.0f);
        accum.assign(notes.size(), 7.0f);
        marks.assign(notes.size(), 0);
        if (withCorr) corr.assign(notes.size(), PitchCorrData{});
        scorer = new CDalvKaraOKScore(notes.data(), track.data(), static_cast<int>(notes.size()), 0, frames,
                                      10000, 16.0f, toleranceMs, scores.data(), accum.data(), marks.data(),
                                      withCorr ? corr.data() : nullptr, &progress);
    }
    ~Take() { delete scorer; }

    // Feeds frames 0 .. end of the song + 100 (or the first `frames`) in batches of five,
    // frame i at 16 i ms.
    void Feed(const std::function<Sung(int ms)>& sing, CPortDetection* port = nullptr, int frames = -1) {
        if (frames < 0) frames = static_cast<int>(NoteStart(notes.back()) / 16) + 100;
        VocalFeature batch[5];
        for (int i = 0; i < frames; ++i) {
            Sung s = sing(16 * i);
            batch[i % 5] = VocalFeature{Hz(s.pitch), s.rel, s.level, 0, s.peak};
            if (i % 5 == 4) scorer->EvaluateVocal(batch, 5, port);
        }
    }

    // Writes what the frame scorer keeps of the singing into the track (for re-scoring).
    void FillTrack(const std::function<Sung(int ms)>& sing) {
        for (size_t i = 0; i < track.size(); ++i) {
            Sung s = sing(static_cast<int>(16 * i));
            track[i].nRealPitch = static_cast<int16_t>(lroundf(s.pitch));
            track[i].fReliability = s.rel;
            track[i].nLevel = s.peak;
        }
    }

    // Index of the note sounding at time ms, or -1.
    int NoteAt(int ms) const {
        for (size_t k = 0; k + 1 < notes.size(); ++k)
            if (ms >= static_cast<int>(NoteStart(notes[k])) && ms < static_cast<int>(NoteStart(notes[k + 1])))
                return static_cast<int>(k);
        return -1;
    }

    // Sings every note `lateMs` late and `offset` eighth tones off, rests silent.
    std::function<Sung(int)> Singer(int lateMs = 0, int offset = 0) const {
        return [this, lateMs, offset](int ms) {
            int k = NoteAt(ms - lateMs);
            if (k < 0 || NoteIsRest(notes[k])) return kSilence;
            return Sung{static_cast<float>(NotePitch(notes[k]) + offset), 0.95f, 1000.0f, 50};
        };
    }

    std::vector<std::pair<int, int>> Blocks() {
        int count = 0;
        BlkData* b = scorer->GetBlkInfo(count);
        std::vector<std::pair<int, int>> v;
        for (int i = 0; i < count; ++i) v.push_back({b[i].nFirstNote, b[i].nNoteCount});
        return v;
    }
    BlkData Block(int i) {
        int count = 0;
        return scorer->GetBlkInfo(count)[i];
    }
};

// Every test starts from the parameter defaults the scorer reads.
class NoteScorer : public ::testing::Test {
protected:
    void SetUp() override {
        SvGetDefPitchParam(&g_pitchParam);
        SvGetDefShortNoteException(&g_ShortNoteException);
        saved_ = {g_bPitchSpecified, g_bNoiseGate, g_iScoringMethod, g_bAdjustLrcTimeDelay, g_nSystemDelayTolerance};
        rms_ = g_fRmsThrd;
    }
    void TearDown() override {
        SvGetDefPitchParam(&g_pitchParam);
        SvGetDefShortNoteException(&g_ShortNoteException);
        g_bPitchSpecified = saved_[0];
        g_bNoiseGate = saved_[1];
        g_iScoringMethod = saved_[2];
        g_bAdjustLrcTimeDelay = saved_[3];
        g_nSystemDelayTolerance = saved_[4];
        g_fRmsThrd = rms_;
        g_pInvBlkList = nullptr;
    }
    std::vector<int> saved_;
    float rms_ = 0.0f;
};

const uint32_t kPhraseEnd = kNoteSentenceEnd;

}  // namespace notekit
