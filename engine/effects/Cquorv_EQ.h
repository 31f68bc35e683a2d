// Parametric equaliser of one channel: an optional first-order low shelf, up to fifteen
// second-order band-pass bands and an optional first-order high shelf, each -12..+12 dB,
// combined in parallel (each section adds its gain-scaled band signal to the dry input) or in
// cascade. Causal per-sample processing, or a non-causal block mode (blocks of 256 samples,
// zero-phase sections lagging by precision + 256 samples) when constructed with it.
// Samples are floats at any scale. Not thread-safe: one equaliser per channel of one chain.
// Only the constructor allocates.
#pragma once

#include <stdint.h>

#include <vector>

class Cquorv_EQ {
public:
    // Constructor flags word.
    enum : int {
        kFlagBlockMode = 1,   // non-causal blocks of 256
        kFlagCascade = 2,     // cascade, else parallel
        kFlagLowShelf = 4,
        kFlagHighShelf = 8,
        kBandCountShift = 4,  // bits 4-7: band-pass count 0..15
    };
    enum : int { kMaxBands = 15, kBlockSize = 256, kMaxPrecision = 1024 };

    Cquorv_EQ(int sampleRate, int flags);
    ~Cquorv_EQ();
    Cquorv_EQ(const Cquorv_EQ&) = delete;
    Cquorv_EQ& operator=(const Cquorv_EQ&) = delete;

    // Applies pending coefficient updates, then filters n samples (in may be out). Returns 0;
    // does nothing for a null buffer; in block mode -1 unless n is 256 (or when the
    // equaliser was not constructed for block mode).
    int process(float* in, float* out, int n);

    // Corner 80 Hz for hz < 0, else at most a quarter of the rate; gain clamped. Returns 0.
    int SetLfOption(int hz, float dB);
    // Corner 5,300 Hz for hz < 0, rate/2 - 1000 for hz >= rate/2; gain clamped.
    // Returns bit 0 frequency replaced, bit 1 gain clamped.
    int SetHfOption(int hz, float dB);
    // -1 for a band outside 0..count-1; else bit 0 frequency replaced, bit 1 gain clamped,
    // bit 2 Q clamped to 0.5..10.
    int SetBPFOption(int band, int hz, float dB, float Q);

    void SetLfEnable(int on);
    void SetHfEnable(int on);
    void SetBandEnable(int band, bool on);
    void SetBandNum(int count);   // 0..15
    void SetPhaseOpt(int blockMode);
    void SetStructOpt(int structure);
    void SetPrecision(int p);     // tail 256 (0), 512 (1) or 1,024 samples
    int GetPrecision() const;     // 0, 1 or 2
    int GetBandNum() const { return m_nBandNum; }
    int GetLfEnable() const { return m_LowShelf.bEnable; }
    int GetHfEnable() const { return m_HighShelf.bEnable; }
    int GetBandEanble(int band) const;

    void UpdateFilter();
    // Writes marker angles after the first n (low corner at angles[n], band i at
    // angles[n + 1 + i], high corner at angles[n + count + 1]; angles holds n + count + 2),
    // then the response in dB and its phase at angles[0 .. n-1] (radians per sample).
    void GetFreqResponse(float* magnitudeDb, float* phase, float* angles, int n);

    // Read access for checks and the chain.
    int GetLfFreq() const { return m_LowShelf.nFreq; }
    float GetLfGain() const { return m_LowShelf.fGain; }
    int GetHfFreq() const { return m_HighShelf.nFreq; }
    float GetHfGain() const { return m_HighShelf.fGain; }
    int GetBandFreq(int band) const { return m_Bands[band].nFreq; }
    float GetBandGain(int band) const { return m_Bands[band].fGain; }
    float GetBandQ(int band) const { return m_Bands[band].fQ; }

private:
    enum : int { kUpdLow = 1, kUpdHigh = 2, kUpdBands = 4, kUpdAll = 7 };

    struct Shelf {
        uint8_t bEnable;
        int32_t nFreq;   // corner, Hz
        float fGain;     // dB
        float a, g, b0;  // feedback, gain coefficient, unit coefficient
        float y1, x1;    // state
    };
    struct Band {        // eleven 32-bit words
        int32_t nFreq;   // centre, Hz
        float fGain;     // dB
        float fQ;
        float a1, a2, g, b0;
        float y2, y1, x2, x1;
    };

    void UpdateLowShelf();
    void UpdateHighShelf();
    void UpdateBands();
    void ComputeShelf(Shelf& s, bool low);
    void ComputeBand(Band& b);
    static float LowSection(Shelf& s, float v);
    static float HighSection(Shelf& s, float v);
    static float BandSection(Band& b, float v);
    int ProcessBlock(const float* in, float* out);
    // Backward pass, overlap-add, forward pass of one block-mode section; w gets its
    // forward output and acc[0..255] is left for the caller before the shift.
    void BlockSection(int kind, void* section, const float* v, float* acc, float* w);

    int m_nUpdate;            // pending parts, kUpd* bits
    int m_nBlockMode;         // 0 causal, 1 block mode
    int m_nStruct;            // 0 parallel, non-zero cascade
    int m_nRate;              // Hz
    uint8_t m_bBandEnable[kMaxBands];
    Shelf m_LowShelf;
    Shelf m_HighShelf;
    int m_nBandNum;
    std::vector<Band> m_Bands; // kMaxBands records
    [[maybe_unused]] int m_nBlockSize;  // 256
    int m_nPrecision;          // tail length of the block mode, samples
    int m_nAccLen;             // precision + 256
    // Block-mode buffers, present only when constructed for block mode.
    bool m_bHasBlockBuffers;
    std::vector<float> m_Scratch;   // backward output z[-P .. 255]
    std::vector<float> m_Dry;       // dry ring for the parallel structure (P + 256 delay)
    int m_nDryPos;
    std::vector<float> m_Acc;       // (2 + kMaxBands) accumulators of P_max + 512
    std::vector<float> m_Work;      // three blocks: section output, running sum, cascade input
};
