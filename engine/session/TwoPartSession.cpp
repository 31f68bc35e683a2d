// Two singers scored at once from the two channels of one input: part 1 sings into the left
// channel, part 2 into the right. The converter, the DC blockers, the effects chain and the
// delay skip are shared; each part has its own notes, scorer, analyser and records.
#include <string.h>

#include <algorithm>

#include "CGetPitchAndFeatureRT.h"
#include "CKaraFeatureRT.h"
#include "CKaraScoreRT.h"
#include "SessionGlobals.h"
#include "SessionUtil.h"
#include "SvParams.h"
#include "SvPitchShift.h"

using session_util::DeleteArray;
using session_util::MeanDelayMs;
using session_util::ZeroRecords;

namespace {

// The reference pitch of `notes` at `nowMs`, moving `index` forward to the last note that has
// begun (never past the second-to-last entry); -128 before the first note.
int ReferencePitch(const NoteInfo* notes, int count, int nowMs, int32_t& index) {
    if (count <= 0) return -128;
    // Apart from this reset the index only moves forward, so if nowMs goes back to an earlier note
    // the later note's pitch is still returned.
    if (index < 0 || index >= count) index = 0;  // the index is exported: never trust it
    while (index + 1 < count - 1 && static_cast<int>(NoteStart(notes[index + 1])) < nowMs) ++index;
    // A start equal to nowMs counts as begun here, while the loop above needs a start strictly
    // before nowMs. With notes at 1000, 2000 and 3000 ms, time 2000 gives the first pitch, 2001
    // the second, and 3001 still the second.
    if (nowMs < static_cast<int>(NoteStart(notes[0]))) return -128;
    return NotePitch(notes[index]);
}

}  // namespace

// Arguments are checked before any state changes, so codes 1, 2 and 3 leave the previous take as
// it was. After that the order is notes, shared weights, shared set-up, score arrays, scorers,
// analysers.
int CGetPitchAndFeatureRT::Start(NoteInfo const* notes1, int count1, NoteInfo const* notes2, int count2, int rate,
                                 int channels, float* noteScores1, float* noteScores2, InProgScoreDetail* detail1,
                                 InProgScoreDetail* detail2) {
    if ((notes1 && count1 < 2) || (notes2 && count2 < 2)) return 1;
    // One unsigned comparison covers both ends of 8000..48000: a rate of 7999 gives -1, which
    // wraps to a huge value and is refused.
    if (static_cast<unsigned>(rate - 8000) > 40000u) return 2;
    if (channels != 2) return 3;

    // Scoring needs both note lists. With only one given, the take runs as if there were none, and
    // both parts lose their stored notes below.
    const bool scoring = notes1 && notes2;
    NoteInfo const* notes[2] = {notes1, notes2};
    const int counts[2] = {count1, count2};
    for (int part = 0; part < 2; ++part) {
        DeleteArray(m_pLyric[part]);
        if (scoring) {
            CopyNotes(part, notes[part], counts[part]);
        } else {
            DeleteArray(m_pNoteInfo[part]);
            m_pCallerNotes[part] = nullptr;
        }
    }
    m_nScoringMode = scoring ? 1 : 0;
    if (scoring) {
        // GetScore compares this with g_nKey and calls ShiftNoteInfo when they differ, so 0 marks
        // the notes just copied as unshifted.
        m_nKey = 0;
        // The weights are globals shared by both parts and come from part 1's notes alone. This
        // must follow CopyNotes, which supplies the notes read here.
        GetVibratoWeight(m_pNoteInfo[0], count1, &g_nVibratoWeight, &g_nLongGapCount);
        ReCalculateScoreWeight(&g_scoreWeight, g_nVibratoWeight);
    }
    for (int part = 0; part < 2; ++part) m_nNoteCount[part] = EffectiveCount(part, counts[part]);
    PrepareTwoParts(rate, scoring);

    // Only arrays that exist are filled: a part without notes may have a count of 0. Without
    // notes nothing is scored, so no array is allocated for whatever count came with them.
    m_bCallerNoteScores = (noteScores1 && noteScores2) ? 1 : 0;
    // The caller's arrays are used only as a pair; if one is null, the other is ignored and the
    // branch below applies to both parts.
    if (m_bCallerNoteScores) {
        SetNoteScores(0, noteScores1, count1);
        SetNoteScores(1, noteScores2, count2);
    } else if (scoring && count1 > 0 && count2 > 0) {
        SetNoteScores(0, nullptr, count1);
        SetNoteScores(1, nullptr, count2);
    }
    // Only the pointers are stored, so the caller's records must outlive their use by the session.
    m_pDetail[0] = detail1;
    m_pDetail[1] = detail2;

    int hop[2] = {0, 0};
    // The scorers start first because each part's hop is handed to its analyser below.
    int rc = StartTwoScorers(hop);
    if (rc != 0) return rc;
    if (!scoring) return 0;
    for (int part = 0; part < 2; ++part) {
        rc = StartAnalyser(part, 2, hop[part]);
        if (rc != 0) {
            // Part 2 can fail after part 1's analyser has started, so the session is released
            // instead of being left half started.
            Release();
            return rc;
        }
    }
    InsertPendingSilence();
    return 0;
}

// ---- block operations -------------------------------------------------------------------------------

int CGetPitchAndFeatureRT::GetScore(void* pcm, int frames, int* pitch1, int* event1, int* level1, int* pitch2,
                                    int* event2, int* level2, int* eventValue1, int* eventValue2, int isShort,
                                    float fullScale) {
    if (frames < 0) frames = 0;
    // Without notes there is nothing to score: GetPitch tracks both voices and its results go
    // straight to the two feature analysers.
    if (m_nScoringMode == 0) {
        for (int* out : {event1, event2, eventValue1, eventValue2})
            if (out) *out = 0;
        // GetPitch does not test the feature analysers, so they are tested here before they are
        // used below.
        if (!m_pKaraFeature[0] || !m_pKaraFeature[1]) return -1;
        float rel1 = 0.0f, rel2 = 0.0f;
        const int rc = GetPitch(pcm, frames, pitch1, &rel1, level1, pitch2, &rel2, level2, isShort, fullScale);
        if (rc != 0) return rc;
        // Pitch and level come from the members because the caller's pointers may be null;
        // reliability comes from locals for the same reason.
        m_pKaraFeature[0]->Process(m_nPitch[0], rel1, static_cast<float>(m_nLevel[0]), event1, eventValue1);
        return m_pKaraFeature[1]->Process(m_nPitch[1], rel2, static_cast<float>(m_nLevel[1]), event2, eventValue2);
    }

    // Events are reset to 0 and their values to -1 before any check, so the early returns below
    // still leave them defined. Pitch and level outputs are not written on those returns.
    if (event1) *event1 = 0;
    if (event2) *event2 = 0;
    if (eventValue1) *eventValue1 = -1;
    if (eventValue2) *eventValue2 = -1;
    if (!m_pKaraScore[0] || !m_pKaraScore[1] || !m_pKaraFeature[0] || !m_pKaraFeature[1] || !m_pSrc || !pcm ||
        Lanes() != 2)
        return -1;

    int offset = 0;
    // A block used up by the pending skip ends here with success. Otherwise offset tells the two
    // calls below where in the block to begin.
    if (TakePendingSkip(frames, offset)) return 0;
    // A key change is applied before the block is fed, so the whole block is scored against the
    // shifted notes.
    if (g_nKey != m_nKey) ShiftNoteInfo();
    RunScoringDc(pcm, offset, frames, isShort);

    BlockPass pass;
    pass.levels = level1 && level2;
    pass.event[0] = event1;
    pass.event[1] = event2;
    pass.eventValue[0] = eventValue1;
    pass.eventValue[1] = eventValue2;
    const int rc = FeedBlock(pcm, offset, frames, isShort, fullScale, pass);

    int pitches[2], levels[2];
    // The flag is read only after FeedBlock has run. A valid block also refreshes the last valid
    // values that the other branch falls back on.
    if (g_bValidBlock == 1) {
        for (int part = 0; part < 2; ++part) {
            pitches[part] = m_nLastValidPitch[part] = m_nPitch[part];
            levels[part] = m_nLastValidLevel[part] = m_nLevel[part];
        }
    } else {
        // An invalid stretch: the caller sees the reference melody at the take's time.
        const int now = TakeTimeMs(g_nAccumSamps, m_nRate);
        // The search positions are globals kept between blocks, so each search resumes where the
        // last one stopped.
        int32_t* index[2] = {&g_nNoteIdx1, &g_nNoteIdx2};
        for (int part = 0; part < 2; ++part) {
            pitches[part] = m_nLastValidPitch[part];
            levels[part] = m_nLastValidLevel[part];
        }
        // Only the pitches are replaced by the melody; the levels stay those of the last valid
        // block. Without notes for both parts, the last valid pitches are kept too.
        if (m_pNoteInfo[0] && m_pNoteInfo[1]) {
            for (int part = 0; part < 2; ++part)
                pitches[part] = ReferencePitch(m_pNoteInfo[part], m_nNoteCount[part], now, *index[part]);
        }
    }
    if (pitch1) *pitch1 = pitches[0];
    if (pitch2) *pitch2 = pitches[1];
    if (level1) *level1 = levels[0];
    if (level2) *level2 = levels[1];
    return rc;
}

// Follows the same filter and feed path as GetScore but with scoring off, from the start of the
// block, with no pending skip and no key shift. The outputs are written even when FeedBlock
// returns an error.
int CGetPitchAndFeatureRT::GetPitch(void* pcm, int frames, int* pitch1, float* reliability1, int* level1,
                                    int* pitch2, float* reliability2, int* level2, int isShort, float fullScale) {
    if (!m_pKaraScore[0] || !m_pKaraScore[1] || !m_pSrc || !pcm || Lanes() != 2) return -1;
    if (frames < 0) frames = 0;
    RunScoringDc(pcm, 0, frames, isShort);
    BlockPass pass;
    pass.scoring = false;
    pass.levels = level1 && level2;
    const int rc = FeedBlock(pcm, 0, frames, isShort, fullScale, pass);
    if (pitch1) *pitch1 = m_nPitch[0];
    if (pitch2) *pitch2 = m_nPitch[1];
    if (level1) *level1 = m_nLevel[0];
    if (level2) *level2 = m_nLevel[1];
    if (reliability1) *reliability1 = m_fReliability[0];
    if (reliability2) *reliability2 = m_fReliability[1];
    return rc;
}

int CGetPitchAndFeatureRT::ProcessAudio(short* in, short* out, int frames, int* pitch1, int* event1, int* level1,
                                        int* pitch2, int* event2, int* level2, short* wetOut, int* eventValue1,
                                        int* eventValue2) {
    if (frames < 0) frames = 0;
    // Missing objects are refused only when both parts have notes; without notes the call goes on,
    // so the effects chain can still run.
    if (m_pNoteInfo[0] && m_pNoteInfo[1] &&
        (!m_pKaraScore[0] || !m_pKaraScore[1] || !m_pKaraFeature[0] || !m_pKaraFeature[1] || !m_pSrc))
        return -1;
    int rc = 0;
    if (m_nScoringMode == 1) {
        rc = GetScore(in, frames, pitch1, event1, level1, pitch2, event2, level2, eventValue1, eventValue2, 1,
                      32768.0f);
        // A scoring error returns before the effects, so out is not written for that block.
        if (rc != 0) return rc;
    } else {
        if (event1) *event1 = 0;
        if (event2) *event2 = 0;
        float rel1 = 0.0f, rel2 = 0.0f;
        rc = GetPitch(in, frames, pitch1, &rel1, level1, pitch2, &rel2, level2, 1, 1.0f);
    }
    // With an effects chain, its result replaces the GetPitch code. Without one, this method
    // writes nothing to out or wetOut.
    if (m_pVocalEffects) return VocalEffects(in, out, frames, wetOut);
    return rc;
}

// ---- stops --------------------------------------------------------------------------------------------

int CGetPitchAndFeatureRT::StopTwo(int kind, char* const* paths1, char* const* paths2, ScoreDetail* detail1,
                                   ScoreDetail* detail2, int* delay, SkillDetail* skill1, SkillDetail* skill2,
                                   TempoDetail* tempo1, TempoDetail* tempo2) {
    ScoreDetail* details[2] = {detail1, detail2};
    SkillDetail* skills[2] = {skill1, skill2};
    TempoDetail* tempos[2] = {tempo1, tempo2};
    // These stand in for records the caller left null, so StopPart gets a detail and a skill
    // record for each part. A null tempo record is passed on as null.
    ScoreDetail ownDetail[2];
    SkillDetail ownSkill[2];
    memset(ownDetail, 0, sizeof(ownDetail));
    memset(ownSkill, 0, sizeof(ownSkill));
    // The caller's records and delay are cleared first, so the early returns below leave zeros and
    // not an older take's results.
    for (int part = 0; part < 2; ++part) ZeroRecords(details[part], skills[part], tempos[part]);
    if (delay) *delay = 0;

    const bool notes = m_pNoteInfo[0] && m_pNoteInfo[1];
    const bool lyric = m_pLyric[0] && m_pLyric[1];
    // With neither notes nor lyrics for both parts there is nothing to report, yet the log files
    // are still written empty: three per part for kind 1, one for kind 2, none for kind 0.
    if (!notes && !lyric) {
        if (kind == 1) {
            for (int i = 0; i < 3; ++i) {
                WriteEmptyLogFile(paths1[i]);
                WriteEmptyLogFile(paths2[i]);
            }
        } else if (kind == 2) {
            WriteEmptyLogFile(paths1[0]);
            WriteEmptyLogFile(paths2[0]);
        }
        return 0;
    }
    if (!m_pKaraScore[0] || !m_pKaraScore[1] || !m_pKaraFeature[0] || !m_pKaraFeature[1]) return 0;

    int measured[2] = {0, 0};
    int rc = 0;
    char* const* paths[2] = {paths1, paths2};
    for (int part = 0; part < 2; ++part) {
        rc = StopPart(part, kind, paths[part], details[part] ? details[part] : &ownDetail[part],
                      skills[part] ? skills[part] : &ownSkill[part], tempos[part], &measured[part]);
    }
    // The system offset is added only to a measured delay; the early returns above leave a plain
    // 0.
    if (delay) *delay = MeanDelayMs(measured[0], measured[1]) + g_nSysDelayOffset;
    return rc;
}

int CGetPitchAndFeatureRT::Stop(char* path1, char* path2, char* path3, ScoreDetail* detail1, char* path4, char* path5,
                                char* path6, ScoreDetail* detail2, int* delay, SkillDetail* skill1,
                                SkillDetail* skill2, TempoDetail* tempo1, TempoDetail* tempo2) {
    // A two-part take has no fourth (per-frame level) report.
    char* const paths1[4] = {path1, path2, path3, nullptr};
    char* const paths2[4] = {path4, path5, path6, nullptr};
    return StopTwo(1, paths1, paths2, detail1, detail2, delay, skill1, skill2, tempo1, tempo2);
}

// Kind 2 has one report per part, held in slot 0 of its path array.
int CGetPitchAndFeatureRT::Stop(char* path1, char* path2, ScoreDetail* detail1, ScoreDetail* detail2, int* delay,
                                SkillDetail* skill1, SkillDetail* skill2, TempoDetail* tempo1, TempoDetail* tempo2) {
    char* const paths1[4] = {path1, nullptr, nullptr, nullptr};
    char* const paths2[4] = {path2, nullptr, nullptr, nullptr};
    return StopTwo(2, paths1, paths2, detail1, detail2, delay, skill1, skill2, tempo1, tempo2);
}

int CGetPitchAndFeatureRT::Stop(ScoreDetail* detail1, ScoreDetail* detail2, int* delay, SkillDetail* skill1,
                                SkillDetail* skill2, TempoDetail* tempo1, TempoDetail* tempo2) {
    // StopTwo passes these arrays on to StopPart, so they must exist with null entries even when
    // no report is wanted.
    char* const none[4] = {nullptr, nullptr, nullptr, nullptr};
    return StopTwo(0, none, none, detail1, detail2, delay, skill1, skill2, tempo1, tempo2);
}
