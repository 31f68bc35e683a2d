// The session's voice-effects path and the settings it passes through to the effects chain.
// None of this takes part in the block-call protocol: it may run on the audio thread beside the
// block calls, never beside a start or a release.
#include <string.h>

#include <algorithm>

#include "CDC_Cancel.h"
#include "CGetPitchAndFeatureRT.h"
#include "CVocalEffects.h"
#include "SessionGlobals.h"
#include "SvParams.h"

// Saturates before the cast, since converting a float outside the short range is undefined. The
// cast drops the fraction toward zero: 40000.0 gives 32767, -1.9 gives -1.
short clip(float x) {
    if (x > 32767.0f) return 32767;
    if (x < -32768.0f) return -32768;
    return static_cast<short>(x);
}

float clipf(float x) {
    if (x > 1.0f) return 1.0f;
    if (x < -1.0f) return -1.0f;
    return x;
}

// Same limits as clip, but the fraction survives because the result stays a float.
float clipf32768(float x) {
    if (x > 32767.0f) return 32767.0f;
    if (x < -32768.0f) return -32768.0f;
    return x;
}

namespace {

// Runs `frames` interleaved frames through the chain in pieces of at most one engine frame:
// split into the dry buffers, process, interleave back through `Clip`.
template <typename Sample, typename ClipFn>
void RunChain(CVocalEffects& chain, float* const* dry, float* const* wet, int channels, const Sample* in, Sample* out,
              Sample* wetOut, int frames, ClipFn Clip) {
    // A one-channel session may have no second buffer, so entry 1 may be null; the loops here
    // touch only the first `channels` entries.
    float* dryCh[2] = {dry[0], dry[1]};
    float* wetCh[2] = {wet[0], wet[1]};
    for (int done = 0; done < frames;) {
        // With g_nBufLen at 1024, 2500 frames run as 1024, 1024 and 452. g_nBufLen must be
        // positive, or `done` would never advance.
        const int n = std::min(frames - done, g_nBufLen);
        // Counted in samples, not frames: 1024 stereo frames already done put the next piece at
        // sample 2048.
        const size_t base = static_cast<size_t>(done) * channels;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i) dryCh[c][i] = static_cast<float>(in[base + static_cast<size_t>(i) * channels + c]);
        // The chain leaves its result in the dry buffers, which are read back below; the wet
        // buffers are read only when the caller asked for that signal.
        if (wetOut) chain.Process(dryCh, n, wetCh);
        else chain.Process(dryCh, n);
        // The whole piece was copied out of `in` before this writes, so `out` may be the same
        // buffer as `in`.
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < n; ++i) {
                out[base + static_cast<size_t>(i) * channels + c] = Clip(dryCh[c][i]);
                if (wetOut) wetOut[base + static_cast<size_t>(i) * channels + c] = Clip(wetCh[c][i]);
            }
        }
        done += n;
    }
}

}  // namespace

// Gives -1 when the dry buffers for the session's channels are missing, tested before the
// arguments; null buffers or no frames give 0 with nothing written.
int CGetPitchAndFeatureRT::VocalEffects(short* in, short* out, int frames, short* wetOut) {
    if (!m_pDry[0] || (m_nChannels > 1 && !m_pDry[1])) return -1;
    if (!in || !out || frames <= 0) return 0;
    // Runs ahead of the chain test, so both the plain copy and the chain read `in` after the
    // canceller.
    if (m_pDcEffects && g_bDcCancellerEnable == 1) m_pDcEffects->Process(in, frames);
    const size_t samples = static_cast<size_t>(frames) * m_nChannels;
    if (!m_pVocalEffects) {
        // Without a chain the input passes through unchanged and the wet signal is silence;
        // memmove allows the two buffers to overlap.
        if (out != in) memmove(out, in, samples * sizeof(short));
        if (wetOut) memset(wetOut, 0, samples * sizeof(short));
        return 0;
    }
    RunChain(*m_pVocalEffects, m_pDry, m_pWet, m_nChannels, in, out, wetOut, frames, clip);
    return 0;
}

int CGetPitchAndFeatureRT::VocalEffects(float* in, float* out, int frames, float* wetOut, float fullScale) {
    if (!m_pDry[0] || (m_nChannels > 1 && !m_pDry[1])) return -1;
    if (!in || !out || frames <= 0) return 0;
    if (m_pDcEffects && g_bDcCancellerEnable == 1) m_pDcEffects->Process(in, frames);
    const size_t samples = static_cast<size_t>(frames) * m_nChannels;
    if (!m_pVocalEffects) {
        if (out != in) memmove(out, in, samples * sizeof(float));
        if (wetOut) memset(wetOut, 0, samples * sizeof(float));
        return 0;
    }
    // fullScale only picks the output limits and scales nothing: exactly 1.0 limits to -1..1, any
    // other value to the 16-bit range.
    if (fullScale == 1.0f) RunChain(*m_pVocalEffects, m_pDry, m_pWet, m_nChannels, in, out, wetOut, frames, clipf);
    else RunChain(*m_pVocalEffects, m_pDry, m_pWet, m_nChannels, in, out, wetOut, frames, clipf32768);
    return 0;
}

int CGetPitchAndFeatureRT::EnableVocalEffects(int on) { return m_pVocalEffects ? m_pVocalEffects->EnableVocalEffects(on) : 1; }
int CGetPitchAndFeatureRT::EnableReverb(int on) { return m_pVocalEffects->EnableReverb(on); }
int CGetPitchAndFeatureRT::EnableEcho(int on) { return m_pVocalEffects->EnableEcho(on); }
int CGetPitchAndFeatureRT::EnableEQ(int on) { return m_pVocalEffects->EnableEQ(on); }
int CGetPitchAndFeatureRT::EnableLowFreqCut(int on) { return m_pVocalEffects->EnableLowFreqCut(on); }

int CGetPitchAndFeatureRT::SetVocalEffectsLevel(int level) {
    // The unsigned cast turns negative levels into huge ones, so one comparison rejects both ends.
    // A bad level gives 2 even when there is no chain.
    if (static_cast<unsigned>(level) > 100u) return 2;
    return m_pVocalEffects ? m_pVocalEffects->SetVocalEffectsLevel(level) : 1;
}

int CGetPitchAndFeatureRT::SetReverbGain(float gain) { return m_pVocalEffects->SetReverbGain(gain); }
int CGetPitchAndFeatureRT::SetEchoGain(float gain) { return m_pVocalEffects->SetEchoGain(gain); }
int CGetPitchAndFeatureRT::SetEQBandGain(int band, float gainDb) { return m_pVocalEffects->SetEQBandGain(band, gainDb); }
int CGetPitchAndFeatureRT::SetEQBandGain(int band, float gainDb, int channel) {
    return m_pVocalEffects->SetEQBandGain(band, gainDb, channel);
}
int CGetPitchAndFeatureRT::ConfigureEQ(int count, EQConfig* bands) { return m_pVocalEffects->ConfigureEQ(count, bands); }
int CGetPitchAndFeatureRT::ConfigureEQ(int count, EQConfig* bands, int channel) {
    return m_pVocalEffects->ConfigureEQ(count, bands, channel);
}

int CGetPitchAndFeatureRT::EnablePitchCorrection(int on) {
    m_bPitchCorrection = on;
    return on;
}

// During a take the offset may only stay or grow; a smaller one returns 1 and changes nothing.
int CGetPitchAndFeatureRT::SetSystemDelayOffset(int ms) {
    if (g_bStarted) {
        if (ms < g_nSysDelayOffset) return 1;
        // Milliseconds to frames: 100 ms at 44100 Hz gives 4410. The product is 64-bit because
        // 100000 ms at that rate would already overflow 32 bits.
        m_nSkipTotal = static_cast<int32_t>(static_cast<int64_t>(ms) * m_nRate / 1000);
    }
    g_nSysDelayOffset = ms;
    return 0;
}
