// Key shifter of the accompaniment: raises or lowers interleaved 16-bit PCM by whole
// semitones (-12..+12, read from g_nKey) and keeps its duration.
// Two integer stages per 128-frame block: a 16.16 linear-interpolation resampler changes pitch
// and length together, then a time-scaling stage restores the length by cutting out or
// repeating whole periods found by a lag search, joined by linear cross-fades.
// Units: samples are 16-bit PCM, positions in samples of one channel; the output lags the input
// by 2,000 frames after every Initialize.
// Threads: none of its own and no locks; one caller thread at a time.
// Owner: the engine keeps one process-wide instance behind the SvPitchShift functions.
#pragma once

#include <stdint.h>

class CPitchShifter {
public:
    enum : int32_t {
        kMaxChannels = 6,      // size of the per-channel pointer tables
        kBlockFrames = 128,    // frames per processing block
        kHistoryLen = 2,       // last two input frames of the previous block
        kMidLen = 2000,        // intermediate area, resampled samples per channel
        kOutLen = 4000,        // output area, time-scaled samples per channel
        kRegionLen = kHistoryLen + kBlockFrames + kMidLen + kOutLen,  // 6,130 per channel
        kStartDelay = 2000,    // zero samples the output area starts with
        kMinSpliceRoom = 1500, // intermediate samples needed before a splice
        kMinLag = 500,
        kMaxLag = 750,
    };

    CPitchShifter();
    ~CPitchShifter();
    CPitchShifter(const CPitchShifter&) = delete;
    CPitchShifter& operator=(const CPitchShifter&) = delete;

    // Sets up for `channels` interleaved channels and resets the stream; returns 1.
    // The same count again clears the store without reallocating. Counts of 0 or above
    // kMaxChannels are refused with 0 and change nothing.
    int Initialize(unsigned long channels);
    // Shifts `frames` interleaved frames in place by the key in g_nKey; returns frames,
    // or 0 without touching the samples when not initialised.
    unsigned long Process(short* pcm, unsigned long frames);

    // The resampler and the time-scaling stage of one block, in this order.
    void ShiftKey();
    void ChangeSpeed();

    // Clears the store and resets the stream of an initialised object; nothing before.
    void Reset();
    // Clamps `key` to -12..+12 into g_nKey.
    static void SetKeyShiftLevel(int key);
    // Ratio and speed for the key now in g_nKey.
    void UpdateKeyShiftLevel();
    // De-interleaves one block of at most kBlockFrames frames into the input areas.
    void GetInput(const short* pcm, unsigned long frames);
    // Writes one block back from the output areas (zeros where they run short).
    void Output(short* pcm, unsigned long frames);
    // Lag search on channel 0's intermediate area; returns the lag with the least difference.
    int32_t EstimateBestLW() const;

    // 16.16 resampling step for a key in -12..+12 (65,536 at key 0).
    static int32_t RatioForKey(int key);

    bool IsInitialized() const { return m_bInitialized; }
    uint32_t Channels() const { return m_nChannels; }
    int32_t Ratio() const { return m_nRatio; }
    int32_t Speed() const { return m_nSpeed; }
    int32_t IntermediateCount() const { return m_nMidCount; }
    int32_t OutputCount() const { return m_nOutCount; }
    int32_t RemainingCopy() const { return m_nRemainCopy; }
    int32_t SplicePeriod() const { return m_nSplicePeriod; }
    const short* Store() const { return m_pStore; }

private:
    void ResetStream();
    void AppendOut(int ch, int32_t& o, short v) {
        if (o < kOutLen) m_pOut[ch][o++] = v;
    }

    short* m_pStore;                 // channels x kRegionLen samples, owned
    short* m_pIn[kMaxChannels];      // input area of each channel (history just in front)
    short* m_pMid[kMaxChannels];     // intermediate area of each channel
    short* m_pOut[kMaxChannels];     // output area of each channel
    uint32_t m_nChannels;            // channels in use
    uint32_t m_nStoreLen;            // samples in m_pStore
    bool m_bInitialized;
    uint32_t m_nBlockFrames;         // frames of the block being processed (<= 128)
    uint16_t m_nPhaseFrac;           // resampler fraction, 1/65,536 frame
    int16_t m_nReadPos;              // resampler read position relative to the block (-1 or 0 between blocks)
    int32_t m_nMidCount;             // samples waiting in each intermediate area
    int32_t m_nOutCount;             // samples waiting in each output area
    int32_t m_nRatio;                // 16.16 input frames per resampled sample
    int32_t m_nSpeed;                // Q15, 2^31 / ratio (32,768 = unchanged length)
    int32_t m_nSpliceCycle;          // intermediate samples of the latest splice cycle
    int32_t m_nSplicePeriod;         // lag (period) of the latest splice, samples
    int32_t m_nRemainCopy;           // samples to copy unchanged before the next splice
};
