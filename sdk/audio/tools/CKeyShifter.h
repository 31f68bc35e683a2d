// Changes the key of 16-bit PCM (mono or interleaved stereo) by whole semitones, -11..+11,
// keeping its duration: each block is resampled by the semitone ratio (Q16 linear
// interpolation), then brought back to its length by repeating or dropping one segment of a
// few hundred samples at a time, joined with linear crossfades.
// The shifted signal comes out 2 * (block size + maximum lag) samples late.
// Not thread-safe: one shifter per stream. Only Shift allocates (two float arrays per call).
#pragma once

#include <stdint.h>

namespace zqktv {

// Range of segment lengths the lag search tries (any int value is a valid quality).
enum KS_QUALITY : int32_t {
    KS_QUALITY_LONG_LAGS = 0,   // 500..750 samples, searched every 10
    KS_QUALITY_SHORT_LAGS = 1,  // 300..450 samples, searched every 10
    KS_QUALITY_FIXED_LAG = 2,   // always 500 (so is any other value)
};

// Interleaved stereo <-> two float channel arrays; CombineChan saturates and truncates.
void SplitChan(short* in, float* left, float* right, int frames);
void CombineChan(float* left, float* right, short* out, int frames);

class CKeyShifter {
public:
    static const int kMinLevel = -11;
    static const int kMaxLevel = 11;
    // The read position is 16-bit, so a block may not reach 32767 samples.
    static const unsigned long kMaxBlock = 32766;

    CKeyShifter();
    ~CKeyShifter();
    CKeyShifter(const CKeyShifter&) = delete;
    CKeyShifter& operator=(const CKeyShifter&) = delete;

    // channels 1 or 2 (one channel runs as two identical ones); block 1..kMaxBlock frames.
    // Anything else leaves the shifter uninitialised and returns false.
    bool Initialize(unsigned long channels, unsigned long block, KS_QUALITY quality);
    // Silence in every buffer, level 0 (only when initialised).
    void Reset();
    void SetLevel(int level);  // clamped to -11..11; takes effect at the next Process
    int GetLevel() const { return m_nLevel; }

    // Every processing call does nothing (and returns 0) when the shifter is not initialised,
    // is given more than the block size or misses a channel array.
    // `frames` frames in place, interleaved stereo (or mono); returns frames.
    unsigned long Shift(short* pcm, unsigned long frames);
    // n samples of each of the two channel arrays, in place; returns n.
    unsigned long Process(float** channels, unsigned long n);
    unsigned long Process(short** channels, unsigned long n);

    // The steps of Process.
    unsigned long GetInput(float** channels, unsigned long n);
    unsigned long GetInput(short** channels, unsigned long n);
    unsigned long ShiftKey(unsigned long unused);     // returns the new resampled samples
    unsigned long ChangeSpeed(unsigned long unused);  // returns the output fill
    unsigned long Output(float** channels, unsigned long n);
    unsigned long Output(short** channels, unsigned long n);
    int EstimateBestLW();

    bool IsInitialized() const { return m_bInitialized; }
    unsigned long LatencySamples() const { return m_nOutCap / 2; }  // 2 * (b + d)
    int32_t Ratio() const { return m_nRatio; }
    int32_t InverseRatio() const { return m_nInvRatio; }
    int32_t Lag() const { return m_nLag; }

private:
    static const int kChannels = 2;

    bool Usable(unsigned long n) const { return m_bInitialized && n <= m_nBlock; }
    // Also refuses missing channel arrays (none are needed for 0 samples).
    template <class Sample>
    bool Usable(unsigned long n, Sample** channels) const {
        return Usable(n) && (n == 0 || (channels && channels[0] && channels[1]));
    }
    template <class Sample>
    unsigned long Run(Sample** channels, unsigned long n);
    template <class Sample>
    unsigned long HandOut(Sample** channels, unsigned long n);
    void UpdateRatio();
    void TimeScaleDown(uint32_t& w, uint32_t& o);  // level < 0: drops segments
    void TimeScaleUp(uint32_t& w, uint32_t& o);    // level > 0: repeats segments
    void StraightCopy(uint32_t& w, uint32_t& o);
    void CopyToOutput(uint32_t from, uint32_t& o, uint32_t count);

    int16_t* m_pSamples;           // one allocation holding every buffer of every channel
    int16_t* m_pIn[kChannels];     // input block; two history samples lie before each
    int16_t* m_pRes[kChannels];    // resampled, capacity m_nResCap
    int16_t* m_pOut[kChannels];    // output, capacity m_nOutCap
    bool m_bMono;
    uint32_t m_nChannels;
    uint32_t m_nBlock;             // b, frames
    uint32_t m_nResCap;            // 2 * (b + d)
    uint32_t m_nOutCap;            // 4 * (b + d)
    uint32_t m_nTotal;             // channels * (7b + 6d + 2)
    bool m_bInitialized;
    uint16_t m_nReadFrac;          // Q16 fraction of the resampler's read position
    int16_t m_nReadPos;            // integer part, relative to the current input block
    uint32_t m_nInCount;
    uint32_t m_nResCount;
    uint32_t m_nOutFill;
    int32_t m_nCachedLevel;
    int32_t m_nLevel;
    int32_t m_nRatio;              // Q16 source advance per resampled sample
    int32_t m_nInvRatio;           // Q15, 2147483647 / ratio
    uint32_t m_nMinLag;
    uint32_t m_nMaxLag;            // d
    uint32_t m_nPeriod;            // samples from one segment's start to the next
    int32_t m_nLag;
    uint32_t m_nCopyRemaining;
    KS_QUALITY m_eQuality;
};

}  // namespace zqktv
