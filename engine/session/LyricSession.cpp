// Takes scored against the lyric timing of a song that has no note script: the reference is
// a list of lyric units (word onsets, pauses, sentence separators) with the sentences built
// from them. The scorer grades the timing per sentence, writing each sentence's tempo score
// into the caller's array, and reports word attacks as lyric events; the block operations and
// stops are the note takes' own.
#include "CGetPitchAndFeatureRT.h"
#include "CKaraScoreRT.h"
#include "CVocalEffects.h"
#include "SessionGlobals.h"
#include "SessionUtil.h"
#include "SvParams.h"

using session_util::DeleteArray;

namespace {

// Every sentence's tempo score reads -1.0 until the scorer grades it.
void ClearTempoScores(SentenceInfo* sentences, int count) {
    for (int i = 0; i < count; ++i) sentences[i].fTempoScore = -1.0f;
}

}  // namespace

// The lyric reference of a part: its copy of the units, the caller's sentences, and two owned
// per-unit score arrays. Earlier notes of the part are dropped.
void CGetPitchAndFeatureRT::SetLyric(int part, RefLyricInfo const* units, int unitCount, SentenceInfo* sentences,
                                     int sentenceCount) {
    DeleteArray(m_pNoteInfo[part]);
    m_pCallerNotes[part] = nullptr;
    m_nNoteCount[part] = 0;
    CopyLyric(part, units, unitCount);
    m_nLyricCount[part] = unitCount;
    m_pSentences[part] = sentences;
    m_nSentenceCount[part] = sentenceCount;
    ClearTempoScores(sentences, sentenceCount);
}

int CGetPitchAndFeatureRT::Start(RefLyricInfo const* units, int unitCount, SentenceInfo* sentences,
                                 int sentenceCount, int rate, int channels, int bgRate, int bgChannels,
                                 InProgScoreDetail* detail) {
    if (unitCount < 2) return 1;
    if (static_cast<unsigned>(rate - 8000) > 40000u) return 2;
    if (!units || !sentences) return 1;
    // The channel buffers and the inserted silence hold two channels.
    if (channels != 1 && channels != 2) return 1;

    ForgetPart(1);
    m_nScoringMode = 1;
    SetLyric(0, units, unitCount, sentences, sentenceCount);
    ResetTake(rate, channels, bgRate, bgChannels);
    AllocateBuffers(rate, 1, bgRate, bgChannels, true);
    m_pVocalEffects->SetFormat(channels, rate, 0, 1);

    NewScorer(0);
    DropNoteScores(0);
    m_bCallerNoteScores = 0;
    SetNoteScores(0, nullptr, unitCount);
    m_pDetail[0] = detail;

    int hop = 0;
    int rc = StartScorer(0, 1, &hop);
    if (rc != 0) {
        FreeSkillAndScorer(0);
        return rc;
    }
    m_pKaraScore[0]->GetPitchData(&m_pPitchData[0], &m_nPitchDataCount[0]);
    EngageEchoCanceller(nullptr);

    rc = StartAnalyser(0, 1, hop);
    if (rc != 0) {
        FreeSkillAndScorer(0);
        return rc;
    }
    InsertPendingSilence();
    return 0;
}

int CGetPitchAndFeatureRT::Start(RefLyricInfo const* units1, int unitCount1, SentenceInfo* sentences1,
                                 int sentenceCount1, RefLyricInfo const* units2, int unitCount2,
                                 SentenceInfo* sentences2, int sentenceCount2, int rate, int channels,
                                 InProgScoreDetail* detail1, InProgScoreDetail* detail2) {
    if (unitCount1 < 2 || unitCount2 < 2) return 1;
    if (static_cast<unsigned>(rate - 8000) > 40000u) return 2;
    if (channels != 2) return 3;
    if (!units1 || !sentences1 || !units2 || !sentences2) return 1;

    m_nScoringMode = 1;
    SetLyric(0, units1, unitCount1, sentences1, sentenceCount1);
    SetLyric(1, units2, unitCount2, sentences2, sentenceCount2);
    PrepareTwoParts(rate, true);
    m_bCallerNoteScores = 0;
    SetNoteScores(0, nullptr, unitCount1);
    SetNoteScores(1, nullptr, unitCount2);
    m_pDetail[0] = detail1;
    m_pDetail[1] = detail2;

    int hop[2] = {0, 0};
    int rc = StartTwoScorers(hop);
    if (rc != 0) return rc;
    for (int part = 0; part < 2; ++part) {
        rc = StartAnalyser(part, 2, hop[part]);
        if (rc != 0) {
            // A part-1 failure leaves part 2 unstarted; a part-2 failure leaves neither part.
            FreeSkillAndScorer(0);
            if (part == 1) FreeSkillAndScorer(1);
            return rc;
        }
    }
    InsertPendingSilence();
    return 0;
}
