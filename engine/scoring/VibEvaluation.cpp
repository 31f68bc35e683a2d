/*
 * Runs the vibrato evaluation of a whole song and stores its outcome. Evaluate picks a window of
 * frames for each sentence, has vib_eva_window append candidates to `result`, lets the score
 * curves grade them, then rebuilds the output's skill list and fills the counters, the score and
 * two optional text files. The public overloads differ in whether the score is capped.
 * RecalculateVibratos repeats the analysis for a single sentence and returns the curves' count.
 * Both paths share `result`, vibResult and the reliability window, so evaluations must not
 * overlap.
 */
#include "VibEvaluation.h"

#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iomanip>

#include "SvParams.h"
#include "VibEvaWindow.h"
#include "VibScoreCurves.h"

VibCount vib_count;

namespace {

// Reliability per window position, refilled for each sentence by MiddleWindow or LastWindow and
// handed straight to vib_eva_window. Only the first count entries belong to the current sentence.
float s_window[kVibWindowMax];

// Last frame of centre - 3 .. centre + 2 (inside the track) whose state byte is exactly
// `state`, else `fallback`.
int FindStateNear(const PitchData* track, int frameCount, int centre, uint8_t state, int fallback) {
    int found = fallback;
    // The scan ascends and keeps overwriting, so for centre 100 with matches at 98 and 101 the
    // result is 101.
    for (int f = centre - 3; f <= centre + 2; ++f) {
        if (f >= 0 && f < frameCount && track[f].nsNoteState == state) found = f;
    }
    return found;
}

// Each term is cut to whole frames before adding: 24 ms plus a delay of 24 ms gives 1 + 1 = 2,
// where 48 / 16 would give 3.
int StartFrame(const SentenceData& s) { return s.iStartTime / 16 + s.nSysDelay / 16; }
int EndFrame(const SentenceData& s) { return s.iEndTime / 16 + s.nSysDelay / 16; }

// Start frame m and end frame e of a sentence; m is never before frame 0.
void SentenceFrames(const PitchData* track, int frameCount, const SentenceData& s, int& m, int& e) {
    const int s0 = StartFrame(s);
    m = FindStateNear(track, frameCount, s0, kNoteStateNoteStart, s0);
    if (m < 0) m = 0;
    // e is not limited to the track; the window loops check frameCount themselves.
    const int e0 = EndFrame(s);
    e = FindStateNear(track, frameCount, e0, kNoteStateNoteEnd, e0);
}

// Window of a sentence followed by another: up to the next sentence's note start, reaching
// past the end frame only while the singing stays fairly reliable.
int MiddleWindow(const PitchData* track, int frameCount, int m, int e, const SentenceData& next) {
    const int n0 = StartFrame(next);
    // With no note start near the next sentence n is 0, and as m is at least 0 the window is
    // empty.
    const int n = FindStateNear(track, frameCount, n0, kNoteStateNoteStart, 0);
    int i = 0;
    for (; i < kVibWindowMax && m + i < n && m + i < frameCount; ++i) {
        const float r = track[m + i].fReliability;
        // Frames up to e are taken whatever their reliability. Written as a negated >= so that a
        // NaN ends the window too.
        if (m + i > e && !(r >= 0.4f)) break;
        s_window[i] = r;
    }
    return i;
}

// Window of the last sentence: position i holds the reliability of frame m + i + 1, and the
// window runs on past the end frame (up to 149 frames) while that stays reliable.
int LastWindow(const PitchData* track, int frameCount, int m, int e) {
    int i = 0;
    for (; i < kVibWindowMax && m + i < e + 149 && m + i + 1 < frameCount; ++i) {
        const float r = track[m + i + 1].fReliability;
        // The value read is one frame ahead, so the test at m + i == e already concerns frame e +
        // 1; everything up to e is kept regardless.
        if (m + i >= e && !(r >= 0.7f)) break;
        s_window[i] = r;
    }
    return i;
}

void Evaluate(PitchData* track, int frameCount, SentenceData* sentences, int sentenceCount, bool capped, float cap,
              SkillDetail* detail, char* markPath, char* analysisPath, ScoreOutput* output) {
    // Returns before anything is reset or opened, so a call without an output leaves the previous
    // record and both files as they were.
    if (output == nullptr) return;
    memset(&vib_count, 0, sizeof(vib_count));
    // vib_eva_window only appends, so vibratos of an earlier evaluation would be counted again
    // without this.
    memset(&result, 0, sizeof(result));
    // An existing file is emptied on opening. A null path or a failed open just means that this
    // file is not written.
    FILE* mark = markPath != nullptr ? fopen(markPath, "w") : nullptr;
    std::ofstream analysis;
    if (analysisPath != nullptr) analysis.open(analysisPath, std::ios::out | std::ios::trunc);
    const bool writeAnalysis = analysis.is_open();

    if (track != nullptr && frameCount > 0 && sentences != nullptr) {
        for (int k = 0; k < sentenceCount; ++k) {
            int m = 0, e = 0;
            SentenceFrames(track, frameCount, sentences[k], m, e);
            // An empty window gives a count of 0, which vib_eva_window refuses, so such a sentence
            // adds nothing.
            const int count = k + 1 < sentenceCount ? MiddleWindow(track, frameCount, m, e, sentences[k + 1])
                                                    : LastWindow(track, frameCount, m, e);
            vib_eva_window(m, track, input_parm, count, e - m + 1, s_window);
        }
    }
    // Must follow the last window and precede the counting below, which reads the grades and long
    // flags that the curves set in `result`.
    if (capped) getvibscore2(&vibResult, 0, cap);
    else getvibscore(&vibResult);
    const float X = vibResult.score;

    // Reported vibratos become the new skill entries, after the kept non-vibrato entries.
    const int oldCount = output->pSkillList != nullptr && output->nSkillCount > 0 ? output->nSkillCount : 0;
    int kept = 0;
    for (int i = 0; i < oldCount; ++i) {
        const int32_t type = output->pSkillList[i].type;
        if (type != kSkillVibrato && type != kSkillVibratoNotGood) ++kept;
    }
    int reported = 0;
    for (int j = 0; j < result.nVibNum; ++j) {
        if (result.sGrade[j] == 1 || result.sGrade[j] == 2) ++reported;
    }
    // Sized exactly by the two counting loops, so the filling loops must select entries by the
    // same conditions or they would run past the end. With nothing to store the pointer is still
    // non-null and the count is 0.
    SkillItem* list = new SkillItem[static_cast<size_t>(kept + reported)]();
    int filled = 0;
    for (int i = 0; i < oldCount; ++i) {
        const SkillItem& item = output->pSkillList[i];
        if (item.type != kSkillVibrato && item.type != kSkillVibratoNotGood) list[filled++] = item;
    }

    for (int j = 0; j < result.nVibNum; ++j) {
        const int grade = result.sGrade[j];
        if (grade != 1 && grade != 2) continue;
        const bool isLong = result.sIsLong[j] == 1;
        ++vib_count.nAll;
        if (grade == 2 && isLong) ++vib_count.nGoodLong;
        if (grade == 2 && !isLong) ++vib_count.nGoodShort;
        // A grade 1 vibrato that is not long has no counter of its own; it shows up only in nAll.
        if (grade == 1 && isLong) ++vib_count.nNotGoodLong;
        // Reported times lie one frame (16 ms) after the recorded ones. Both ends move, so the
        // duration used for the rate does not change.
        const int start = result.iVibStart[j] + 16;
        const int end = result.iVibEnd[j] + 16;
        // Values of 88 and 99 mark two-peak candidates and are no peak counts, so only 3 to 87
        // give a rate: 6 peaks from 1600 to 2600 ms make 6 per second.
        const int peaks = result.nVibPeaks[j];
        // Peaks per second; an empty span has no rate.
        const float rate = (peaks >= 3 && peaks <= 87 && end > start)
                               ? static_cast<float>(peaks) * 1000.0f / static_cast<float>(end - start)
                               : 0.0f;
        if (writeAnalysis) {
            analysis << std::setw(6) << start << '\t' << end << '\t' << std::setw(5) << grade << '\t' << '|'
                     << std::setw(6) << result.sIsLong[j] << '\t' << '|' << std::setw(6) << peaks << '\t' << '|';
            // Fixed notation from the first vibrato line on, for everything after it.
            analysis << std::fixed << std::setprecision(3);
            analysis << std::setw(6) << result.fHeightStd[j] << '\t' << '|' << std::setw(6) << result.fPromStd[j]
                     << '\t' << '|' << std::setw(6) << result.fPromMean[j] << '\t' << '|' << std::setw(6) << rate
                     << '\n';
        }
        // One line per vibrato: G for grade 2 or P for grade 1, then L for long or S for short.
        if (mark != nullptr) fprintf(mark, "<%d>\t<%d>\t%c|%c\n", start, end, grade == 2 ? 'G' : 'P', isLong ? 'L' : 'S');
        SkillItem& item = list[filled++];
        item.type = kSkillVibrato;  // goodness travels in isGood
        item.start = start;
        item.end = end;
        item.isGood = grade == 2 ? 1 : 0;
        item.isLong = isLong ? 1 : 0;
        item.value = 0.0f;
    }

    if (writeAnalysis) {
        // Labels are Big5 text.
        analysis << "\xB6}\xA9l" << '\t' << "\xB5\xB2\xA7\xF4" << '\t' << "\xA7\xDD\xAD\xB5rnk " << '|'
                 << "\xAA\xF8\xAB\xD7rnk" << '|' << "peak\xBC\xC6 " << '|' << "\xA6\xEC\xB8mstd" << '|'
                 << "\xAD\xB5\xB0\xAAstd" << '|' << "\xBE_\xB4Tavg" << '|' << "\xA7\xDD\xAD\xB5\xC0W\xB2v" << '\n'
                 << '\n';
        // A hex escape swallows any hex digits that follow it, so text placed right after one must
        // not begin with 0-9 or a-f; split the literal there instead.
        analysis << "\xA7\xDD\xAD\xB5\xC1`\xA4\xC0" << '\t' << X << '\n';
        analysis << "\xA6n\xAA\xF8\xA7\xDD\xAD\xB5" << '\t' << vib_count.nGoodLong << '\n';
        analysis << "\xA6n\xB5u\xA7\xDD\xAD\xB5" << '\t' << vib_count.nGoodShort << '\n';
        analysis << "\xC1`\xA7\xDD\xAD\xB5\xBC\xC6" << '\t' << reported << '\n';
        analysis << '\n' << "LRC \xAA\xF8\xAD\xB5\xA4\xC0\xAAR " << '\n';
        analysis << "lrc\xB6}\xA9l " << '\t' << "lrc\xB5\xB2\xA7\xF4 " << '\t' << "\xAA\xF8\xAD\xB5\xAE\xC9\xB6\xA1"
                 << '\t' << "\xA7\xDD\xAD\xB5\xB6}\xA9l" << '\t' << "\xA7\xDD\xAD\xB5\xB5\xB2\xA7\xF4" << '\t'
                 << "\xAA\xF8\xAD\xB5\xAA\xF8\xAB\xD7" << '\t' << "peak\xBC\xC6 " << '\t' << "\xA6\xEC\xB8mstd "
                 << '\t' << "\xAD\xB5\xB0\xAAstd " << '\t' << "\xBE_\xB4T\xA5\xAD\xA7\xA1" << '\n';
    }

    // Long notes: counted by class; their vibratos listed in the analysis file.
    for (int c = 0; c < 3; ++c) output->nVibLevelCount[c] = 0;
    const int longNotes = result.nLongNoteNum < kVibMaxEntries ? static_cast<int>(result.nLongNoteNum) : static_cast<int>(kVibMaxEntries);
    for (int u = 0; u < longNotes; ++u) {
        const int cls = result.sLongNoteClass[u];
        // The levels are cumulative: one note each of class 1, 2 and 3 gives counts of 3, 2 and 1.
        ++output->nVibLevelCount[0];
        if (cls >= 2) ++output->nVibLevelCount[1];
        if (cls == 3) ++output->nVibLevelCount[2];
        const int x = result.sLongNoteVib[u];
        if (x < 0 || x >= result.nVibNum || !writeAnalysis) continue;
        // Only the note's last vibrato is recorded, so earlier ones are found by stepping back
        // while they start after the note does; this relies on entries being in time order. For a
        // note at 3200 and vibratos at 3000, 3300 and 3900, x is 2 and j0 becomes 1.
        int j0 = x;
        while (j0 > 0 && result.iVibStart[j0 - 1] > result.iLongNoteStart[u]) --j0;
        // Candidates are listed whatever their grade, with the recorded times rather than those
        // moved by 16 ms.
        for (int j = j0; j <= x; ++j) {
            analysis << std::setw(8) << result.iSpanStart[j] << '\t' << std::setw(8) << result.iSpanEnd[j] << '\t'
                     << std::setw(8) << (result.iSpanEnd[j] - result.iSpanStart[j]) << '\t' << std::setw(8)
                     << result.iVibStart[j] << '\t' << std::setw(8) << result.iVibEnd[j] << '\t' << std::setw(8) << cls
                     << '\t' << std::setw(6) << result.nVibPeaks[j] << '\t' << std::setw(8) << result.fHeightStd[j]
                     << '\t' << std::setw(8) << result.fPromStd[j] << '\t' << std::setw(8) << result.fPromMean[j]
                     << '\n';
        }
    }

    // Freed only now because the kept entries were copied from it. The output owns the list, and
    // since delete[] is used, any list passed in must come from new[].
    delete[] output->pSkillList;
    output->pSkillList = list;
    output->nSkillCount = filled;
    output->fVibratoScore = X;
    output->fSkillTotal = X;
    output->fSkillRemappedTotal = RemapSkillScore(X);
    output->nGoodLongVib = vib_count.nGoodLong;
    output->nNotGoodLongVib = vib_count.nNotGoodLong;
    output->nGoodShortVib = vib_count.nGoodShort;
    output->nTotalVibCount = reported;
    // nTotalVibCount is set in either mode, nVibratoCount only with the new skill engine.
    if (g_bNewSkillEngine) output->nVibratoCount = reported;

    if (mark != nullptr) fclose(mark);
    if (writeAnalysis) analysis.close();

    if (detail != nullptr) {
        detail->GoodVibLong = vib_count.nGoodLong;
        detail->NotGoodVibLong = vib_count.nNotGoodLong;
        detail->GoodVibShort = vib_count.nGoodShort;
        detail->TotalVibCount = vib_count.nAll;
        // What remains after the three counted groups: of 10 vibratos with 4 good long, 2 not good
        // long and 3 good short, 1 is left.
        detail->NotGoodVibShort = vib_count.nAll - vib_count.nGoodLong - vib_count.nNotGoodLong - vib_count.nGoodShort;
        detail->TotalScore = X;
        detail->RemappedSkillScore = RemapSkillScore(X);
    }
}

}  // namespace

void main_vib_eva_forcplus(PitchData* track, int frameCount, SentenceData* sentences, int sentenceCount,
                           int /*unusedGapCount*/, float cap, float /*unusedTotal*/, SkillDetail* detail,
                           char* markPath, char* analysisPath, ScoreOutput* output) {
    // Here cap reaches getvibscore2; the unnamed parameters have no effect.
    Evaluate(track, frameCount, sentences, sentenceCount, true, cap, detail, markPath, analysisPath, output);
}

void main_vib_eva_forcplus(PitchData* track, int frameCount, SentenceData* sentences, int sentenceCount,
                           float /*unusedTotal*/, SkillDetail* detail, char* markPath, char* analysisPath,
                           ScoreOutput* output) {
    // Uncapped variant: the score comes from getvibscore and the 0.0f is not read.
    Evaluate(track, frameCount, sentences, sentenceCount, false, 0.0f, detail, markPath, analysisPath, output);
}

int RecalculateVibratos(PitchData* track, SentenceData* sentence, int frameCount) {
    // Dropping the count makes the analyser write from entry 0 again. The skill list, vib_count
    // and the text files are not touched here.
    result.nVibNum = 0;
    for (int j = 0; j < kVibMaxEntries; ++j) {
        result.nVibPeaks[j] = 0;
        result.sGrade[j] = 0;
        result.sIsLong[j] = 0;
        result.iVibStart[j] = 0;
        result.iVibEnd[j] = 0;
    }
    if (track != nullptr && sentence != nullptr && frameCount > 0) {
        int m = 0, e = 0;
        SentenceFrames(track, frameCount, *sentence, m, e);
        // A single sentence has no successor to bound it, so it is treated like the last one of a
        // song.
        const int count = LastWindow(track, frameCount, m, e);
        vib_eva_window(m, track, input_parm, count, e - m + 1, s_window);
    }
    // Also runs when the arguments were refused; nVibNum is then 0.
    getvibscore(&vibResult);
    return vibResult.count;
}
