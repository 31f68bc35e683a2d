// Runs a synthetic ten-second take through the portamento and vibrato detectors and the
// whole-song vibrato evaluation, and prints what they find.
#include <math.h>
#include <stdio.h>

#include <vector>

#include "CPortDetection.h"
#include "CVibDetection.h"
#include "SvParams.h"
#include "VibEvaluation.h"

// Builds a pitch track of 16-ms frames in memory and feeds it to two separate analyses. The
// portamento and vibrato detectors take pitch and reliability frame by frame and leave their
// segments in vectors owned here. The whole-song evaluation then reads the same track in one call,
// together with the note marks and sentence times, and hands back counts, scores and a skill list
// that has to be freed here.
int main() {
    // Five 2-s phrases: a held note, a rise of 6 eighth tones, a vibrato of 8 frames per cycle
    // (7.8 Hz) whose depth grows phrase by phrase, and a breath.
    std::vector<PitchData> track;
    std::vector<SentenceData> sentences;
    for (int k = 0; k < 5; ++k) {
        const int s = static_cast<int>(track.size());
        for (int t = 0; t < 125; ++t) {
            PitchData d = MakeInitialPitchData();
            int p = t < 30 ? 20 : 26;
            if (t >= 30 && t < 36) p = 20 + (t - 30);
            // The factor 1 - cos is 0 at frames 50 and 106, so the swing joins the held pitch of
            // 26 without a jump after seven cycles. It only goes upward: the first phrase peaks at
            // 26 + 2 * 2 = 30, the last at 26 + 10 * 2 = 46.
            if (t >= 50 && t < 106) p += static_cast<int>(lround((2 + 2 * k) * (1 - cos(2 * M_PI * (t - 50) / 8.0))));
            d.nRealPitch = static_cast<int16_t>(p);
            d.fReliability = t < 115 ? 0.9f : 0.1f;
            track.push_back(d);
        }
        track[static_cast<size_t>(s)].nsNoteState = kNoteStateNoteStart;
        track[static_cast<size_t>(s + 29)].nsNoteState = kNoteStateNoteEnd;
        track[static_cast<size_t>(s + 30)].nsNoteState = kNoteStateNoteStart;
        track[static_cast<size_t>(s + 114)].nsNoteState = kNoteStateNoteEnd;
        // Sentence times are frame indices times 16 ms and leave out the breath: the second phrase
        // has s = 125 and runs from 2000 to 3824 ms.
        sentences.push_back(SentenceData{16 * s, 16 * (s + 114), 0, 0, 0.0f, 0.0f, 0});
    }

    std::vector<port_seg_output> ports;
    std::vector<vib_seg_output> vibs;
    CPortDetection port(&ports);
    CVibDetection vib(&vibs);
    for (const PitchData& d : track) {
        port.Process(d.nRealPitch, d.fReliability);
        vib.Process(d.nRealPitch, d.fReliability);
    }
    const char* types[] = {"", "up", "down", "riffs and runs"};
    printf("Portamento detector: %zu segments\n", ports.size());
    for (const port_seg_output& p : ports) {
        printf("  %-14s %6.0f .. %6.0f ms  %s\n", types[p.nType], p.fStart, p.fEnd, p.bGood ? "good" : "not good");
    }
    printf("Vibrato detector: %zu segments\n", vibs.size());
    for (const vib_seg_output& v : vibs) {
        printf("  kind %d, %d peaks, depth %.2f, %6.0f .. %6.0f ms  %s\n", v.nKind, v.nPeaks, v.fPromMean, v.fStart,
               v.fEnd, v.bGood ? "good" : "not good");
    }

    ScoreOutput out{};
    SkillDetail detail{};
    main_vib_eva_forcplus(track.data(), static_cast<int>(track.size()), sentences.data(),
                          static_cast<int>(sentences.size()), 0, g_scoreWeight.nVibrato / 100.0f, 0.0f, &detail,
                          nullptr, nullptr, &out);
    printf("Whole-song evaluation: %d vibratos (good long %d, not-good long %d, good short %d, not-good short %d)\n",
           detail.TotalVibCount, detail.GoodVibLong, detail.NotGoodVibLong, detail.GoodVibShort,
           detail.NotGoodVibShort);
    printf("  vibrato score %.2f, remapped %.2f\n", out.fSkillTotal, out.fSkillRemappedTotal);
    for (int i = 0; i < out.nSkillCount; ++i) {
        const SkillItem& s = out.pSkillList[i];
        printf("  <%d>\t<%d>\t%c|%c\n", s.start, s.end, s.isGood ? 'G' : 'P', s.isLong ? 'L' : 'S');
    }
    // The caller owns the list; out starts zeroed, so the pointer is null if no list was set.
    delete[] out.pSkillList;
    return 0;
}
