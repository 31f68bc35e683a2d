/*
 * Equalises one channel by adding shelf and band-pass signals to the input, either per sample or
 * in blocks of 256 filtered backward and then forward. Setters store limited parameters and raise
 * bits in m_nUpdate. UpdateFilter turns these bits into coefficients, at the start of process or
 * GetFreqResponse, and clears the history of each section it recomputes. In block mode process
 * hands over to ProcessBlock, which runs BlockSection once per enabled section and shifts that
 * section's accumulator afterwards. Filter history and accumulators persist between calls, so
 * consecutive blocks must arrive in order.
 */
#include "Cquorv_EQ.h"

#include <math.h>
#include <string.h>

#include <complex>

namespace {

const float kPi = 3.1415927f;

// A band's half bandwidth w / (2Q) must stay below pi/2: beyond it the tangent turns
// negative and the pole pair leaves the unit circle. 1.5 rad keeps the poles well inside.
const float kMaxHalfBandwidth = 1.5f;

// Amplitude scale, 20 dB per factor of ten: 12 dB gives about 3.98 and -12 dB about 0.251.
float DbToGain(double dB) { return (float)pow(10.0, dB / 20.0); }

// ORs the caller's bit into flags when the value is replaced, so one flags word can gather several
// checks. Exactly -12 or 12 passes unflagged.
float ClampGain(float dB, int& flags, int bit) {
    if (dB < -12.0f) {
        flags |= bit;
        return -12.0f;
    }
    if (dB > 12.0f) {
        flags |= bit;
        return 12.0f;
    }
    return dB;
}

// Tells BlockSection what its untyped section pointer refers to: kBand means a Band, the other two
// a Shelf.
enum SectionKind { kLow = 0, kHigh = 1, kBand = 2 };

} // namespace

Cquorv_EQ::Cquorv_EQ(int sampleRate, int flags)
    : m_nUpdate(kUpdAll), m_nBlockMode(flags & kFlagBlockMode ? 1 : 0), m_nStruct(flags & kFlagCascade),
      m_nRate(sampleRate), m_nBandNum((flags >> kBandCountShift) & 15), m_Bands(kMaxBands), m_nBlockSize(kBlockSize),
      m_nPrecision(kMaxPrecision), m_nAccLen(kMaxPrecision + kBlockSize), m_bHasBlockBuffers(false), m_nDryPos(0) {
    memset(m_bBandEnable, 1, sizeof(m_bBandEnable));
    m_LowShelf = Shelf{(uint8_t)(flags & kFlagLowShelf ? 1 : 0), 80, 0.0f, 0, 0, 0, 0, 0};
    m_HighShelf = Shelf{(uint8_t)(flags & kFlagHighShelf ? 1 : 0), 5300, 0.0f, 0, 0, 0, 0, 0};
    // Band 0 sits at 4 kHz; band 1 starts an octave series at 125 Hz (250, 500, ... after it).
    const int half = sampleRate / 2;
    long long freq = 125;
    for (int k = 0; k < kMaxBands; ++k) {
        long long f = 4000;
        if (k == 1) f = freq;
        if (k >= 2) {
            freq *= 2;
            f = freq;
        }
        // The replacement leaves freq alone, so the octave series keeps doubling underneath. At
        // 44,100 Hz band 8 gets 16,000 Hz; band 9 would get 32,000 and receives 21,050 instead, as
        // do bands 10 to 14.
        if (f >= half) f = half - 1000;
        m_Bands[k] = Band{(int32_t)f, 0.0f, 1.0f, 0, 0, 0, 0, 0, 0, 0, 0};
    }
    if (m_nBlockMode) {
        m_bHasBlockBuffers = true;
        // Buffers are sized for the largest precision, so SetPrecision can change the tail length
        // without reallocating.
        m_Scratch.assign(kMaxPrecision + kBlockSize, 0.0f);
        m_Dry.assign(kMaxPrecision + kBlockSize, 0.0f);
        m_Acc.assign((size_t)(2 + kMaxBands) * (kMaxPrecision + 2 * kBlockSize), 0.0f);
        m_Work.assign(3 * kBlockSize, 0.0f);
    }
    // m_nUpdate starts as kUpdAll, so this fills every coefficient before the first call to
    // process. At the initial 0 dB each g is 0 and the sections add nothing.
    UpdateFilter();
}

Cquorv_EQ::~Cquorv_EQ() {}

// ---------------------------------------------------------------------------------------------
// Setters
// ---------------------------------------------------------------------------------------------

int Cquorv_EQ::SetLfOption(int hz, float dB) {
    // Receives the clamp bit, which this setter does not report; its result is 0 in every case.
    int unused = 0;
    m_LowShelf.nFreq = hz < 0 ? 80 : (hz < m_nRate / 4 ? hz : m_nRate / 4);
    m_LowShelf.fGain = ClampGain(dB, unused, 2);
    m_nUpdate |= kUpdLow;
    return 0;
}

int Cquorv_EQ::SetHfOption(int hz, float dB) {
    int flags = 0;
    if (hz < 0) {
        hz = 5300;
        flags |= 1;
    } else if (hz >= m_nRate / 2) {
        hz = m_nRate / 2 - 1000;
        flags |= 1;
    }
    m_HighShelf.nFreq = hz;
    m_HighShelf.fGain = ClampGain(dB, flags, 2);
    m_nUpdate |= kUpdHigh;
    return flags;
}

int Cquorv_EQ::SetBPFOption(int band, int hz, float dB, float Q) {
    // The limit is the current band count, not kMaxBands: a band must be counted in by SetBandNum
    // or the constructor before it can be tuned. SetBandEnable, in contrast, accepts all fifteen.
    if (band < 0 || band >= m_nBandNum) return -1;
    int flags = 0;
    if (hz < 0) {
        hz = 80;
        flags |= 1;
    } else if (hz >= m_nRate / 2) {
        hz = m_nRate / 2 - 1000;
        flags |= 1;
    }
    Band& b = m_Bands[band];
    b.nFreq = hz;
    b.fGain = ClampGain(dB, flags, 2);
    if (!(Q >= 0.5f)) { // also catches NaN
        Q = 0.5f;
        flags |= 4;
    } else if (Q > 10.0f) {
        Q = 10.0f;
        flags |= 4;
    }
    b.fQ = Q;
    // One bit covers all bands, so tuning one of them recomputes the whole set and restarts their
    // histories at the next update.
    m_nUpdate |= kUpdBands;
    return flags;
}

void Cquorv_EQ::SetLfEnable(int on) {
    m_LowShelf.bEnable = on ? 1 : 0;
    // Marking everything pending makes the next update zero the filter history, so a section
    // switched back on does not resume from samples it saw before it was switched off.
    m_nUpdate = kUpdAll;
}

void Cquorv_EQ::SetHfEnable(int on) {
    m_HighShelf.bEnable = on ? 1 : 0;
    m_nUpdate = kUpdAll;
}

void Cquorv_EQ::SetBandEnable(int band, bool on) {
    if (band < 0 || band >= kMaxBands) return;
    m_bBandEnable[band] = on ? 1 : 0;
    m_nUpdate = kUpdAll;
}

void Cquorv_EQ::SetBandNum(int count) {
    m_nBandNum = count < 0 ? 0 : (count > kMaxBands ? kMaxBands : count);
    m_nUpdate = kUpdAll;
}

void Cquorv_EQ::SetPhaseOpt(int blockMode) {
    // Block-mode coefficients are derived differently from the causal ones, hence the full update.
    // No buffers are created here, so in an equaliser constructed without them process returns -1
    // once this is on.
    m_nBlockMode = blockMode ? 1 : 0;
    m_nUpdate = kUpdAll;
}

void Cquorv_EQ::SetStructOpt(int structure) {
    // Block-mode coefficients depend on the structure, because cascade splits the gain over both
    // passes. They have to be recomputed along with the switch.
    m_nStruct = structure;
    m_nUpdate = kUpdAll;
}

void Cquorv_EQ::SetPrecision(int p) {
    m_nPrecision = p == 0 ? 256 : (p == 1 ? 512 : 1024);
    m_nAccLen = m_nPrecision + kBlockSize;
    // The accumulated tails are laid out for the old precision.
    if (m_bHasBlockBuffers) {
        memset(m_Acc.data(), 0, sizeof(float) * m_Acc.size());
        memset(m_Dry.data(), 0, sizeof(float) * m_Dry.size());
        m_nDryPos = 0;
    }
    m_nUpdate = kUpdAll;
}

int Cquorv_EQ::GetPrecision() const {
    if (m_nPrecision <= 256) return 0;
    if (m_nPrecision <= 512) return 1;
    return 2;
}

// Reports the band's own switch; a band at or beyond m_nBandNum can read 1 and still not be run.
int Cquorv_EQ::GetBandEanble(int band) const {
    if (band < 0 || band >= kMaxBands) return 0;
    return m_bBandEnable[band];
}

// ---------------------------------------------------------------------------------------------
// Coefficients
// ---------------------------------------------------------------------------------------------

void Cquorv_EQ::ComputeShelf(Shelf& s, bool low) {
    // Half the corner's angle per sample, as the bilinear transform's tangent needs it. A corner
    // at a quarter of the rate gives pi/4, so k = 1, a = 0 and b0 = 0.5.
    const float w = (float)s.nFreq * kPi / (float)m_nRate;
    if (!m_nBlockMode) {
        const float k = (float)tan((double)w);
        s.a = (k - 1.0f) / (k + 1.0f);
        s.b0 = low ? (s.a + 1.0f) * 0.5f : (1.0f - s.a) * 0.5f;
        // The pass signal has unit gain on its plateau, so adding (G - 1) times it to the dry
        // input gives G there. At 0 dB g is 0.
        s.g = (DbToGain(s.fGain) - 1.0f) * s.b0;
    } else {
        // The section runs twice (backward and forward), so the corner is placed where the
        // squared response reaches the mean of the two plateau powers.
        const bool cascade = m_nStruct != 0;
        const float c = cascade ? (float)pow(10.0, s.fGain / 40.0) : DbToGain(s.fGain);
        // For the low shelf d / 2 is the squared low-pass level wanted at the corner. At 0 dB the
        // formula below would be 0 / 0, so its limit 1 is used; e is then 0 and the pole equals
        // the causal one. For a parallel gain of 2, d is about 1.16.
        float d = 1.0f;
        if (c != 1.0f) {
            d = cascade ? 2.0f * (1.0f - (float)sqrt((c * c * c * c + 1.0f) / 2.0)) / (1.0f - c * c)
                        : 2.0f * (1.0f - (float)sqrt((c * c + 1.0f) / 2.0)) / (1.0f - c);
        }
        const float e = 1.0f - d;
        const float q = (float)sqrt(1.0 - (double)e * e);
        const float s2 = (float)sin(2.0 * w), c2 = (float)cos(2.0 * w);
        s.a = (q * s2 - (e * c2 + 1.0f)) / (e + c2);
        if (cascade) {
            // Each of the two passes applies the square root of the gain, so together they reach
            // all of it: at 12 dB r is about 1.995 and r * r about 3.98. Both passes therefore
            // share one coefficient.
            const float r = (float)pow(10.0, s.fGain / 40.0);
            s.b0 = s.g = (low ? (1.0f + s.a) : (1.0f - s.a)) * (r - 1.0f) / 2.0f;
        } else {
            s.b0 = low ? (1.0f + s.a) / 2.0f : (1.0f - s.a) / 2.0f;
            s.g = (DbToGain(s.fGain) - 1.0f) * s.b0;
        }
    }
    // The history was produced with the old coefficients, so the section starts again from
    // silence.
    s.y1 = 0.0f;
    s.x1 = 0.0f;
}

void Cquorv_EQ::ComputeBand(Band& b) {
    const float w = 2.0f * kPi * (float)b.nFreq / (float)m_nRate;
    float half = w / (2.0f * b.fQ);
    if (half > kMaxHalfBandwidth) half = kMaxHalfBandwidth;
    const float t = (float)tan((double)half);
    const float cw = (float)cos((double)w);
    if (!m_nBlockMode) {
        // c is the product of the two poles and sets the bandwidth, while cw places the centre.
        // With b0 = (1 - c) / 2 the band-pass has gain 1 at the centre, so g scales it to G - 1.
        const float c = (1.0f - t) / (1.0f + t);
        b.a1 = -(1.0f + c) * cw;
        b.a2 = c;
        b.b0 = (1.0f - c) / 2.0f;
        b.g = (DbToGain(b.fGain) - 1.0f) * b.b0;
    } else {
        const bool cascade = m_nStruct != 0;
        // f: the squared band-pass level at which the band edges sit; 0.5 for a flat band.
        float f = 0.5f;
        if (cascade) {
            const float r = (float)pow(10.0, b.fGain / 40.0);
            const float e = r * r;
            if (e != 1.0f) f = (1.0f - (float)sqrt((e * r * r + 1.0f) / 2.0)) / (1.0f - e);
        } else {
            const float e = DbToGain(b.fGain);
            if (e != 1.0f) f = (1.0f - (float)sqrt((e * e + 1.0f) / 2.0)) / (1.0f - e);
        }
        // A flat band has f = 0.5 and s = 1, which gives the causal c. Over -12 to 12 dB f runs
        // from about 0.36 to 0.64, so the root stays real.
        const float s = (float)sqrt(1.0 / f - 1.0);
        const float c = (s - t) / (s + t);
        b.a1 = -(1.0f + c) * cw;
        b.a2 = c;
        if (cascade) {
            const float r = (float)pow(10.0, b.fGain / 40.0);
            b.b0 = b.g = (1.0f - c) * (r - 1.0f) / 2.0f;
        } else {
            b.b0 = (1.0f - c) / 2.0f;
            b.g = (DbToGain(b.fGain) - 1.0f) * b.b0;
        }
    }
    b.y2 = b.y1 = b.x2 = b.x1 = 0.0f;
}

void Cquorv_EQ::UpdateLowShelf() {
    ComputeShelf(m_LowShelf, true);
    m_nUpdate &= ~kUpdLow;
}

void Cquorv_EQ::UpdateHighShelf() {
    ComputeShelf(m_HighShelf, false);
    m_nUpdate &= ~kUpdHigh;
}

void Cquorv_EQ::UpdateBands() {
    // Disabled and uncounted bands are computed too, so their coefficients are ready when they are
    // switched in.
    for (int k = 0; k < kMaxBands; ++k) ComputeBand(m_Bands[k]);
    if (m_bHasBlockBuffers) {
        const size_t accLen = kMaxPrecision + 2 * kBlockSize;
        // The first two accumulators belong to the low and high shelf; the bands' follow, and
        // their tails came from the old coefficients.
        memset(m_Acc.data() + 2 * accLen, 0, sizeof(float) * kMaxBands * accLen);
    }
    m_nUpdate &= ~kUpdBands;
}

void Cquorv_EQ::UpdateFilter() {
    if (m_nUpdate & kUpdLow) UpdateLowShelf();
    if (m_nUpdate & kUpdHigh) UpdateHighShelf();
    if (m_nUpdate & kUpdBands) UpdateBands();
}

// ---------------------------------------------------------------------------------------------
// Causal sections: each returns (G - 1) times the unit-gain low-, high- or band-pass signal.
// ---------------------------------------------------------------------------------------------

inline float Cquorv_EQ::LowSection(Shelf& s, float v) {
    // A constant input v settles at 2 * g * v / (1 + a), which is (G - 1) * v for the causal
    // coefficients.
    const float y = (v + s.x1) * s.g - s.a * s.y1;
    s.y1 = y;
    s.x1 = v;
    return y;
}

inline float Cquorv_EQ::HighSection(Shelf& s, float v) {
    // The difference of neighbouring samples cancels a constant input, so the output decays to
    // zero at DC.
    const float y = (v - s.x1) * s.g - s.a * s.y1;
    s.y1 = y;
    s.x1 = v;
    return y;
}

inline float Cquorv_EQ::BandSection(Band& b, float v) {
    // Subtracting the input of two samples ago cancels both a constant and a sample-by-sample
    // alternating input, which puts zeros at DC and at half the rate.
    const float y = b.g * (v - b.x2) - b.a1 * b.y1 - b.a2 * b.y2;
    b.x2 = b.x1;
    b.x1 = v;
    b.y2 = b.y1;
    b.y1 = y;
    return y;
}

int Cquorv_EQ::process(float* in, float* out, int n) {
    // Setters leave the coefficients alone, so new settings take effect here, between calls and
    // not in the middle of a buffer.
    if (m_nUpdate) UpdateFilter();
    if (!in || !out) return 0;
    if (m_nBlockMode) {
        if (n != kBlockSize || !m_bHasBlockBuffers) return -1;
        return ProcessBlock(in, out);
    }
    const bool lowOn = m_LowShelf.bEnable != 0, highOn = m_HighShelf.bEnable != 0;
    const int bands = m_nBandNum;
    if (m_nStruct == 0) {
        for (int i = 0; i < n; ++i) {
            // Each parallel section filters this same dry sample, so their order does not matter,
            // and the copy permits in == out. Two bands of gain 2 at one centre give 1 + 1 + 1 = 3
            // there; in cascade they give 4.
            const float x = in[i];
            float y = x;
            if (lowOn) y += LowSection(m_LowShelf, x);
            for (int k = 0; k < bands; ++k)
                if (m_bBandEnable[k]) y += BandSection(m_Bands[k], x);
            if (highOn) y += HighSection(m_HighShelf, x);
            out[i] = y;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            float v = in[i];
            if (lowOn) v += LowSection(m_LowShelf, v);
            for (int k = 0; k < bands; ++k)
                if (m_bBandEnable[k]) v += BandSection(m_Bands[k], v);
            if (highOn) v += HighSection(m_HighShelf, v);
            out[i] = v;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Block mode
// ---------------------------------------------------------------------------------------------

void Cquorv_EQ::BlockSection(int kind, void* section, const float* v, float* acc, float* w) {
    const int P = m_nPrecision;
    const int B = kBlockSize;
    // Shifting the pointer by P makes the negative indices of the backward tail valid.
    float* z = m_Scratch.data() + P; // z[k], k = -P .. 255
    // 1. Backward pass with the unit coefficient, from zero state after the block's end, on
    //    over a zero tail down to -P.
    if (kind == kBand) {
        const Band& b = *static_cast<Band*>(section);
        float z1 = 0.0f, z2 = 0.0f; // z[k+1], z[k+2]
        for (int k = B - 1; k >= -P; --k) {
            const float vk = k >= 0 ? v[k] : 0.0f;
            // Input outside the block counts as zero; later blocks add their own backward tails
            // through the accumulator. The last samples still matter below zero: at k = -1 this
            // reads v[1], at k = -2 v[0].
            const float vk2 = (k + 2 >= 0 && k + 2 < B) ? v[k + 2] : 0.0f;
            const float zk = b.b0 * (vk - vk2) - b.a1 * z1 - b.a2 * z2;
            z[k] = zk;
            z2 = z1;
            z1 = zk;
        }
    } else {
        const Shelf& s = *static_cast<Shelf*>(section);
        // The low-pass adds neighbouring samples and the high-pass subtracts them, as in
        // LowSection and HighSection.
        const float sign = kind == kLow ? 1.0f : -1.0f;
        float z1 = 0.0f;
        for (int k = B - 1; k >= -P; --k) {
            const float vk = k >= 0 ? v[k] : 0.0f;
            const float vk1 = (k + 1 >= 0 && k + 1 < B) ? v[k + 1] : 0.0f;
            const float zk = s.b0 * (vk + sign * vk1) - s.a * z1;
            z[k] = zk;
            z1 = zk;
        }
    }
    // 2. Cascade keeps the section's input alongside its filtered part.
    if (m_nStruct != 0)
        for (int k = 0; k < B; ++k) z[k] += v[k];
    // 3. Overlap-add: the block's own samples land at P + 256, its backward tail before them.
    for (int k = 0; k < B; ++k) acc[P + B + k] = z[k];
    // The tail is added because earlier blocks already lie there, while the block's own slots
    // above are assigned because the last shift left stale samples in them. With P = 256 the block
    // fills acc[512..767] and the tail acc[256..511]. No tail reaches below acc[256], so
    // acc[0..255] is complete and ready for the forward pass.
    for (int k = -P; k < 0; ++k) acc[P + B + k] += z[k];
    // 4. Forward pass with the gain coefficient, state carried from block to block.
    if (kind == kBand) {
        Band& b = *static_cast<Band*>(section);
        // BandSection advances the band's stored history, so this must run exactly once per block.
        for (int k = 0; k < B; ++k) w[k] = BandSection(b, acc[k]);
    } else {
        Shelf& s = *static_cast<Shelf*>(section);
        if (kind == kLow)
            for (int k = 0; k < B; ++k) w[k] = LowSection(s, acc[k]);
        else
            for (int k = 0; k < B; ++k) w[k] = HighSection(s, acc[k]);
    }
}

int Cquorv_EQ::ProcessBlock(const float* in, float* out) {
    const int B = kBlockSize;
    const int P = m_nPrecision;
    const size_t accLen = kMaxPrecision + 2 * kBlockSize;
    float* w = m_Work.data();
    float* sum = w + B;
    float* cur = w + 2 * B;
    const bool cascade = m_nStruct != 0;

    // Sections in order: low shelf, enabled bands, high shelf.
    auto run = [&](int kind, void* section, float* acc) {
        BlockSection(kind, section, cascade ? cur : in, acc, w);
        if (cascade) {
            // acc still holds the forward pass's input, which serves as the direct path here. It
            // must be read before the shift below overwrites it.
            for (int k = 0; k < B; ++k) cur[k] = w[k] + acc[k];
        } else {
            for (int k = 0; k < B; ++k) sum[k] += w[k];
        }
        // 6. The accumulator moves on by one block.
        memmove(acc, acc + B, sizeof(float) * (size_t)m_nAccLen); // P + 256 samples
    };

    if (cascade) {
        memcpy(cur, in, sizeof(float) * B);
    } else {
        memset(sum, 0, sizeof(float) * B);
    }
    // Accumulator 0 is the low shelf's, 1 the high shelf's and 2 + k band k's, so storage order
    // differs from running order. The spacing is that of the largest precision, whatever P is.
    if (m_LowShelf.bEnable) run(kLow, &m_LowShelf, m_Acc.data());
    for (int k = 0; k < m_nBandNum; ++k)
        if (m_bBandEnable[k]) run(kBand, &m_Bands[k], m_Acc.data() + (2 + k) * accLen);
    if (m_HighShelf.bEnable) run(kHigh, &m_HighShelf, m_Acc.data() + accLen);

    if (cascade) {
        // Each cascaded section delays the signal by its own P + 256 samples: three sections at P
        // = 256 lag by 1,536. The direct path travels through them, so no dry ring is needed.
        memcpy(out, cur, sizeof(float) * B);
        return 0;
    }
    // Parallel: add the given block delayed by the sections' lag of P + 256 samples. The dry
    // ring is read before it is written, so a delay of its whole length works.
    const int ringLen = (int)m_Dry.size();
    const int lag = P + B;
    for (int k = 0; k < B; ++k) {
        // The ring holds 1,280 samples. At P = 256 the lag is 512, so position 0 reads slot 768;
        // at P = 1024 the lag equals the ring and rp is m_nDryPos itself.
        int rp = m_nDryPos - lag;
        if (rp < 0) rp += ringLen;
        const float dry = m_Dry[rp];
        // Saved before out[k] is written, which keeps the dry sample intact when in and out are
        // the same buffer.
        m_Dry[m_nDryPos] = in[k];
        if (++m_nDryPos == ringLen) m_nDryPos = 0;
        out[k] = sum[k] + dry;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Frequency response
// ---------------------------------------------------------------------------------------------

void Cquorv_EQ::GetFreqResponse(float* magnitudeDb, float* phase, float* angles, int n) {
    if (!magnitudeDb || !phase || !angles || n < 0) return;
    angles[n] = 2.0f * kPi * (float)m_LowShelf.nFreq / (float)m_nRate;
    for (int i = 0; i < m_nBandNum; ++i) angles[n + 1 + i] = 2.0f * kPi * (float)m_Bands[i].nFreq / (float)m_nRate;
    angles[n + m_nBandNum + 1] = 2.0f * kPi * (float)m_HighShelf.nFreq / (float)m_nRate;
    // Applies pending settings so that the curve matches them. This also clears the running
    // history of the sections concerned.
    UpdateFilter();

    typedef std::complex<double> cd;
    const bool cascade = m_nStruct != 0;
    for (int k = 0; k < n; ++k) {
        const cd z1 = std::polar(1.0, -(double)angles[k]); // z^-1
        const cd z2 = z1 * z1;
        cd H = 1.0;
        // Mirrors process: cascaded sections multiply as 1 + T, while parallel ones add T to the
        // dry path, the 1 that H starts from.
        auto add = [&](const cd& T) {
            if (cascade)
                H *= 1.0 + T;
            else
                H += T;
        };
        if (m_LowShelf.bEnable) add((double)m_LowShelf.g * (1.0 + z1) / (1.0 + (double)m_LowShelf.a * z1));
        for (int i = 0; i < m_nBandNum; ++i) {
            if (!m_bBandEnable[i]) continue;
            const Band& b = m_Bands[i];
            add((double)b.g * (1.0 - z2) / (1.0 + (double)b.a1 * z1 + (double)b.a2 * z2));
        }
        if (m_HighShelf.bEnable) add((double)m_HighShelf.g * (1.0 - z1) / (1.0 + (double)m_HighShelf.a * z1));
        double db = 20.0 * log10(std::abs(H));
        // g carries half the decibels in this mode and H describes a single pass, so the second
        // pass doubles the result: 6 dB per pass reads as 12 dB.
        if (m_nBlockMode && cascade) db *= 2.0;
        magnitudeDb[k] = (float)db;
        const double re = H.real(), im = H.imag();
        // A vanishing real part is handled apart to keep it out of the division below. The
        // arctangent of im / re lies within plus or minus pi/2.
        if (fabs(re) < 1e-20 && fabs(im) < 1e-20)
            phase[k] = 0.0f;
        else if (fabs(re) < 1e-20)
            phase[k] = 1.57f;
        else
            phase[k] = (float)atan(im / re);
    }
}
