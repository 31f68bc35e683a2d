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

}  // namespace

int SvStart(NoteInfo const* notes, int count, int rate, int channels, float* noteScores, int bgRate, int bgChannels,
            InProgScoreDetail* detail, char* aecDumpPath) {
    std::lock_guard<std::mutex> lock(g_sessionLock);  // waits for a block call in flight
    CloseDebugLog();
    if (g_bDebugLog == 1) g_pLogFile = fopen(g_logFileName, "w");
    if (g_bStarted == 1) return 0;
    const int rc = g_pitchAndFeatureRT.Start(notes, count, rate, channels, noteScores, bgRate, bgChannels, detail,
                                             aecDumpPath);
    if (rc == 0) g_bStarted = 1;
    g_bReleasePending = 0;
    g_nAccumSamps = 0;
    g_nNoteIdx1 = 0;
    g_nNoteIdx2 = 0;
    g_nSampleRate = rate;
    return rc;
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
