// Older time-domain pitch corrector: each 16-ms hop, the latest 36 ms of input are resampled by
// the ratio target / f0 (at most two semitones either way) and spliced into the output where
// they best continue it, one target period of lags searched by normalised cross-correlation.
// Units: samples in any scale, frequencies in Hz. Not thread-safe: one object per voice, on its
// owner's thread. Start allocates; Process allocates nothing. Nothing in the engine drives it;
// the offline correction uses PC_PitchCorrection instead.
#pragma once

class CPitchCorrection {
public:
    CPitchCorrection();   // rate 16000, nothing allocated
    ~CPitchCorrection();
    CPitchCorrection(const CPitchCorrection&) = delete;
    CPitchCorrection& operator=(const CPitchCorrection&) = delete;

    // Sizes everything for `rate` Hz and (re)allocates zeroed buffers; always true.
    bool Start(int rate);
    // Nothing to flush: the output already holds everything Process emitted.
    void Stop();
    // Consumes one hop of HopSize() samples from `in` and writes HopSize() samples to `out`,
    // pitch-shifted by target / f0. Returns the samples written (0 before Start).
    int Process(const float* in, float* out, float f0, float target);

    // Linear-interpolation resampling of n source values with `step` into at most
    // WindowSize() values; positions past the source are zero. Returns the values that came
    // from the source.
    int Interpolate(const float* src, int n, float* dst, float step);
    // Normalised cross-correlation of two n-value arrays; 0 when either has no energy.
    float CrossCorrelate(const float* a, const float* b, int n);

    int HopSize() const { return m_nHop; }
    int WindowSize() const { return m_nWindow; }
    int Latency() const { return m_nOffset; }

private:
    void Release();

    int m_nRate;       // Hz
    int m_nWindow;     // W: samples resampled per hop (36 ms)
    int m_nHop;        // H: samples per hop (16 ms)
    int m_nMargin;     // E: history beyond the window (5 ms), room for upward ratios
    int m_nOffset;     // O: where the emitted hop starts in the output window (4 ms)
    int m_nMaxLag;     // G: longest splice lag (10 ms)
    int m_nWritePos;   // end of the valid output in the output window, samples

    float* m_pHistory;    // W + E newest input samples, oldest first
    float* m_pResampled;  // W
    float* m_pOutput;     // W
};
