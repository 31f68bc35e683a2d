// The Sv entry points of the scoring session and the protocol that keeps a stop or a start
// apart from a block call running on another thread.
//
// A block call refuses with -1 while a stop is in progress; otherwise it holds the session
// lock while it is inside the session object, so that a stop (or a start) that comes meanwhile
// marks itself in progress, waits for that call to return and only then stops, releases or
// replaces anything. Block calls run on the SDK's work thread, never on the audio thread, so
// waiting there is harmless; SvVocalEffects and the setters take no part in it.
#include <string.h>

#include <atomic>
#include <mutex>

#include "CGetPitchAndFeatureRT.h"
#include "CInvalidBlockList.h"
#include "SessionGlobals.h"
#include "SvSession.h"

namespace {

std::mutex g_sessionLock;                    // held by a block call inside the session, a start, a stop
std::atomic<uint8_t> g_bStopInProgress{0};  // new block calls refuse while set
std::atomic<uint8_t> g_bCallInFlight{0};    // a block call is inside the session object
// Set by a stop that left the release to the call in flight. The stop waits for that call
// instead, so the flag only ever carries a release that a start cancelled.
std::atomic<uint8_t> g_bReleasePending{0};

void CloseDebugLog() {
    if (g_pLogFile) {
        fclose(g_pLogFile);
        g_pLogFile = nullptr;
    }
}

template <typename Operation>
int BlockCall(Operation op) {
    if (g_bStopInProgress.load()) return -1;
    std::lock_guard<std::mutex> lock(g_sessionLock);
    if (g_bStopInProgress.load()) return -1;  // a stop began while this call waited
    g_bCallInFlight = 1;
    const int rc = op();
    g_bCallInFlight = 0;
    if (g_bReleasePending.exchange(0)) g_pitchAndFeatureRT.Release();
    return rc;
}

template <typename Operation>
int StopCall(Operation op) {
    g_bStopInProgress = 1;
    std::lock_guard<std::mutex> lock(g_sessionLock);  // waits for a block call in flight
    const int rc = op();
    g_bReleasePending = 0;
    g_pitchAndFeatureRT.Release();
    g_bStopInProgress = 0;
    g_bStarted = 0;
    CloseDebugLog();
    return rc;
}

// The start protocol of every start form: the debug log recreated, nothing done while a take
// runs, the take's time and invalid stretches reset.
template <typename Operation>
int StartCall(int rate, Operation op) {
    std::lock_guard<std::mutex> lock(g_sessionLock);  // waits for a block call in flight
    CloseDebugLog();
    if (g_bDebugLog == 1) g_pLogFile = fopen(g_logFileName, "w");
    if (g_bStarted == 1) return 0;
    // Stretches recorded before this take belong to no take: its time starts again at 0.
    while (g_pInvBlkList) g_pInvBlkList = g_pInvBlkList->DeleteItem();
    const int rc = op();
    if (rc == 0) g_bStarted = 1;
    g_bReleasePending = 0;
    g_nAccumSamps = 0;
    g_nNoteIdx1 = 0;
    g_nNoteIdx2 = 0;
    g_nSampleRate = rate;
    return rc;
}

const int32_t kOpenEnd = 2147483647;

// An invalid block: a new stretch opens at the take's time unless one is open already.
void OpenInvalidStretch() {
    g_bValidBlock = 0;
    const int now = TakeTimeMs(g_nAccumSamps, g_nSampleRate);
    if (g_pInvBlkList && g_pInvBlkList->m_nEndMs == kOpenEnd) return;
    g_pInvBlkList = g_pInvBlkList ? g_pInvBlkList->NewItem() : new CInvalidBlockList(nullptr);
    g_pInvBlkList->m_nStartMs = now;
}

// A valid block closes the open stretch at the take's time.
void CloseInvalidStretch() {
    g_bValidBlock = 1;
    if (g_pInvBlkList && g_pInvBlkList->m_nEndMs == kOpenEnd)
        g_pInvBlkList->m_nEndMs = TakeTimeMs(g_nAccumSamps, g_nSampleRate);
}

// The 16-bit two-part block calls: a valid block closes the open stretch, an invalid one opens
// one; either way the take's input frames are counted, also when the session refused.
int TrackedTwoPartCall(bool valid, short* pcm, int frames, int* pitch1, int* event1, int* level1, int* pitch2,
                       int* event2, int* level2, int* eventValue1, int* eventValue2, int silent) {
    return BlockCall([&] {
        g_bSilentBuffer = silent;
        if (valid) CloseInvalidStretch();
        else OpenInvalidStretch();
        const int rc = g_pitchAndFeatureRT.GetScore(pcm, frames, pitch1, event1, level1, pitch2, event2, level2,
                                                    eventValue1, eventValue2, 1, 32768.0f);
        g_nAccumSamps += frames > 0 ? frames : 0;
        return rc;
    });
}

}  // namespace

int SvStart(NoteInfo const* notes, int count, int rate, int channels, float* noteScores, int bgRate, int bgChannels,
            InProgScoreDetail* detail, char* aecDumpPath) {
    return StartCall(rate, [&] {
        return g_pitchAndFeatureRT.Start(notes, count, rate, channels, noteScores, bgRate, bgChannels, detail,
                                         aecDumpPath);
    });
}

int SvStart(NoteInfo const* notes1, int count1, NoteInfo const* notes2, int count2, int rate, int channels,
            float* noteScores1, float* noteScores2, InProgScoreDetail* detail1, InProgScoreDetail* detail2) {
    return StartCall(rate, [&] {
        return g_pitchAndFeatureRT.Start(notes1, count1, notes2, count2, rate, channels, noteScores1, noteScores2,
                                         detail1, detail2);
    });
}

int SvStart(RefLyricInfo const* units, int unitCount, SentenceInfo* sentences, int sentenceCount, int rate,
            int channels, int bgRate, int bgChannels, InProgScoreDetail* detail) {
    return StartCall(rate, [&] {
        return g_pitchAndFeatureRT.Start(units, unitCount, sentences, sentenceCount, rate, channels, bgRate,
                                         bgChannels, detail);
    });
}

int SvStart(RefLyricInfo const* units1, int unitCount1, SentenceInfo* sentences1, int sentenceCount1,
            RefLyricInfo const* units2, int unitCount2, SentenceInfo* sentences2, int sentenceCount2, int rate,
            int channels, InProgScoreDetail* detail1, InProgScoreDetail* detail2) {
    return StartCall(rate, [&] {
        return g_pitchAndFeatureRT.Start(units1, unitCount1, sentences1, sentenceCount1, units2, unitCount2,
                                         sentences2, sentenceCount2, rate, channels, detail1, detail2);
    });
}

int SvGetScore(short* pcm, int frames, int* pitch, int* event, int* level, int* eventValue, short* bgPcm, int* bgUsed,
               int silent) {
    return BlockCall([&] {
        g_bSilentBuffer = silent;
        g_bValidBlock = 1;
        int octave = 0;
        float reliability = 0.0f;
        return g_pitchAndFeatureRT.GetScore(pcm, frames, pitch, &octave, &reliability, event, level, eventValue, bgPcm,
                                            bgUsed, 1, 32768.0f);
    });
}

int SvGetScore(float* pcm, int frames, int* pitch, int* event, int* level, float fullScale, int* eventValue,
               short* bgPcm, int* bgUsed, int silent) {
    return BlockCall([&] {
        g_bSilentBuffer = silent;
        g_bValidBlock = 1;
        int octave = 0;
        float reliability = 0.0f;
        return g_pitchAndFeatureRT.GetScore(pcm, frames, pitch, &octave, &reliability, event, level, eventValue, bgPcm,
                                            bgUsed, 0, fullScale);
    });
}

int SvProcessAudio(short* in, short* out, int frames, int* pitch, int* event, int* level, short* wetOut,
                   int* eventValue, short* bgPcm, int* bgUsed, int silent) {
    return BlockCall([&] {
        g_bSilentBuffer = silent;
        return g_pitchAndFeatureRT.ProcessAudio(in, out, frames, pitch, event, level, wetOut, eventValue, bgPcm, bgUsed);
    });
}

int SvGetScore(short* pcm, int frames, int* pitch1, int* event1, int* level1, int* pitch2, int* event2, int* level2,
               int* eventValue1, int* eventValue2, int silent) {
    return TrackedTwoPartCall(true, pcm, frames, pitch1, event1, level1, pitch2, event2, level2, eventValue1,
                              eventValue2, silent);
}

int SvGetScore(float* pcm, int frames, int* pitch1, int* event1, int* level1, int* pitch2, int* event2, int* level2,
               float fullScale, int* eventValue1, int* eventValue2, int silent) {
    return BlockCall([&] {
        g_bSilentBuffer = silent;
        g_bValidBlock = 1;
        return g_pitchAndFeatureRT.GetScore(pcm, frames, pitch1, event1, level1, pitch2, event2, level2, eventValue1,
                                            eventValue2, 0, fullScale);
    });
}

int SvInvalidGetScore(short* pcm, int frames, int* pitch1, int* event1, int* level1, int* pitch2, int* event2,
                      int* level2, int* eventValue1, int* eventValue2, int silent) {
    return TrackedTwoPartCall(false, pcm, frames, pitch1, event1, level1, pitch2, event2, level2, eventValue1,
                              eventValue2, silent);
}

int SvProcessAudio(short* in, short* out, int frames, int* pitch1, int* event1, int* level1, int* pitch2, int* event2,
                   int* level2, short* wetOut, int* eventValue1, int* eventValue2) {
    return BlockCall([&] {
        return g_pitchAndFeatureRT.ProcessAudio(in, out, frames, pitch1, event1, level1, pitch2, event2, level2, wetOut,
                                                eventValue1, eventValue2);
    });
}

int SvInsertSilentSamples(int frames) { return g_pitchAndFeatureRT.InsertSilentSamples(frames); }

int SvStop(char* path1, char* path2, char* path3, ScoreDetail* detail, int* delay, SkillDetail* skill,
           TempoDetail* tempo) {
    return StopCall([&] { return g_pitchAndFeatureRT.Stop(path1, path2, path3, nullptr, detail, delay, skill, tempo); });
}

int SvStop(char* path, ScoreDetail* detail, int* delay, SkillDetail* skill, TempoDetail* tempo) {
    return StopCall([&] { return g_pitchAndFeatureRT.Stop(path, detail, delay, skill, tempo); });
}

int SvStop(ScoreDetail* detail, int* delay, SkillDetail* skill, TempoDetail* tempo) {
    return StopCall([&] { return g_pitchAndFeatureRT.Stop(detail, delay, skill, tempo); });
}

int SvStop(char* path1, char* path2, char* path3, char* path4, char* path5, char* path6, ScoreDetail* detail1,
           ScoreDetail* detail2, int* delay, SkillDetail* skill1, SkillDetail* skill2, TempoDetail* tempo1,
           TempoDetail* tempo2) {
    return StopCall([&] {
        return g_pitchAndFeatureRT.Stop(path1, path2, path3, detail1, path4, path5, path6, detail2, delay, skill1,
                                        skill2, tempo1, tempo2);
    });
}

int SvStop(char* path1, char* path2, ScoreDetail* detail1, ScoreDetail* detail2, int* delay, SkillDetail* skill1,
           SkillDetail* skill2, TempoDetail* tempo1, TempoDetail* tempo2) {
    return StopCall([&] {
        return g_pitchAndFeatureRT.Stop(path1, path2, detail1, detail2, delay, skill1, skill2, tempo1, tempo2);
    });
}

int SvStop(ScoreDetail* detail1, ScoreDetail* detail2, int* delay, SkillDetail* skill1, SkillDetail* skill2,
           TempoDetail* tempo1, TempoDetail* tempo2) {
    return StopCall(
        [&] { return g_pitchAndFeatureRT.Stop(detail1, detail2, delay, skill1, skill2, tempo1, tempo2); });
}

int Stop_Offline(char* path1, char* path2, char* path3, char* path4, ScoreDetail* detail, int* delay,
                 SkillDetail* skill, TempoDetail* tempo) {
    return StopCall([&] { return g_pitchAndFeatureRT.Stop(path1, path2, path3, path4, detail, delay, skill, tempo); });
}

int SvGetBlockInfo(BlockInfo** blocks1, int* count1, BlockInfo** blocks2, int* count2) {
    if (g_bStarted == 0) return 1;
    return g_pitchAndFeatureRT.GetBlockInfo(blocks1, count1, blocks2, count2);
}

int SvGetPitchScore(int first1, int last1, float* score1, int first2, int last2, float* score2) {
    if (g_bStarted == 0) return -1;
    return g_pitchAndFeatureRT.GetPitchScore(first1, last1, score1, first2, last2, score2);
}

int SvEnableDebugLog(char* path) {
    // A path that does not fit the name buffer with its terminating zero turns the log off.
    if (path && strlen(path) < sizeof(g_logFileName)) {
        memcpy(g_logFileName, path, strlen(path) + 1);
        g_bDebugLog = 1;
    } else {
        g_bDebugLog = 0;
    }
    return 0;
}

int SvVocalEffects(short* in, short* out, int frames, short* wetOut) {
    return g_pitchAndFeatureRT.VocalEffects(in, out, frames, wetOut);
}
int SvVocalEffects(float* in, float* out, int frames, float* wetOut, float fullScale) {
    return g_pitchAndFeatureRT.VocalEffects(in, out, frames, wetOut, fullScale);
}
int SvEnableVocalEffects(int on) { return g_pitchAndFeatureRT.EnableVocalEffects(on); }
int SvEnableReverb(int on) { return g_pitchAndFeatureRT.EnableReverb(on); }
int SvEnableEcho(int on) { return g_pitchAndFeatureRT.EnableEcho(on); }
int SvEnableEQ(int on) { return g_pitchAndFeatureRT.EnableEQ(on); }
int SvEnableLowFreqCut(int on) { return g_pitchAndFeatureRT.EnableLowFreqCut(on); }
int SvSetVocalEffectsLevel(int level) { return g_pitchAndFeatureRT.SetVocalEffectsLevel(level); }
int SvSetReverbGain(float gain) { return g_pitchAndFeatureRT.SetReverbGain(gain); }
int SvSetEchoGain(float gain) { return g_pitchAndFeatureRT.SetEchoGain(gain); }
int SvSetEQBandGain(int band, float gainDb) { return g_pitchAndFeatureRT.SetEQBandGain(band, gainDb); }
int SvSetEQBandGain(int band, float gainDb, int channel) {
    return g_pitchAndFeatureRT.SetEQBandGain(band, gainDb, channel);
}
int SvConfigureEQ(int count, EQConfig* bands) { return g_pitchAndFeatureRT.ConfigureEQ(count, bands); }
int SvConfigureEQ(int count, EQConfig* bands, int channel) {
    return g_pitchAndFeatureRT.ConfigureEQ(count, bands, channel);
}

int SvEnablePitchCorrection(int on) {
    if (g_bStarted == 1) return 1;
    g_pitchAndFeatureRT.EnablePitchCorrection(on);
    return 0;
}

int SvSetSystemDelayOffset(int ms) { return g_pitchAndFeatureRT.SetSystemDelayOffset(ms); }

int SvSetAllParams(ScoringParams* p) {
    if (!p) return 1;
    g_VibParam = p->vibratoParam;
    g_PrtParam = p->portamentoParam;
    g_LdnParam = p->loudnessParam;
    // The sine curves divide by the zero-score differences: keep the current record when the
    // pitch setter would refuse this one.
    SvSetPitchParam(&p->pitchParam);
    g_EffThr = p->effectiveThreshold;
    g_ShortNoteException = p->shortNoteException;

    // Sums in 64 bits, so huge weights cannot wrap into the accepted range.
    const ScoreWeight& w = p->scoreWeight;
    if (w.nLongNotes > 0) SvSetScoreWeight(w.nPitch, w.nVibrato, w.nPortamento, w.nTempo, w.nLoudness, w.nLongNotes);
    else SvSetScoreWeight(w.nPitch, w.nVibrato, w.nPortamento, w.nTempo, w.nLoudness);

    if (p->nMaxVibrato >= 0) g_iMaxVibrato = p->nMaxVibrato;
    if (p->nMaxPortamento >= 0) g_iMaxPortamento = p->nMaxPortamento;
    g_pitchAndFeatureRT.SetSystemDelayOffset(p->nSystemDelayOffset);
    if (static_cast<unsigned>(p->nSystemDelayTolerance) <= 500u) g_nSystemDelayTolerance = p->nSystemDelayTolerance;
    g_bDcCancellerEnable = p->hasDCCanceller;
    g_bScoreRemapping = p->hasScoreRemapping;
    g_bVibRescoring = p->hasVibRescoring;
    g_bTwoPassState = p->hasTwoPassState;
    g_bPitchAutoDetection = p->hasPitchAutoDetection;
    g_bNewSkillEngine = p->hasNewSkillEngine;
    g_bHighResPitch = p->hasHighResPitch;
    g_bPitchDetPerSent = p->hasPitchDetPerSent;
    if (g_bStarted == 0) g_bNoteSplitting = p->hasNoteSplitting;
    return 0;
}
