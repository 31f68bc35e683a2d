/*
 * Shifts the key of PCM audio block by block, using fixed buffers for two channels. Run fixes the
 * order: GetInput copies the block in, ShiftKey resamples it, which changes both pitch and length,
 * ChangeSpeed restores the length by cutting out or repeating segments, and Output hands back as
 * many samples as came in. The stages communicate only through the m_pIn, m_pRes and m_pOut
 * buffers and their fill counts. Read position, unused resampled samples and pending output carry
 * over between calls, so blocks of one stream must arrive in order.
 */
#include "CKeyShifter.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

namespace zqktv {

namespace {

// Q16 resampling step per level, 65536 * 2^(level / 12), from -11 to +11.
const int32_t kRatios[23] = {34717, 36781, 38968, 41285, 43740, 46341, 49097, 52016,
                             55109, 58386, 61858, 65536, 69433, 73562, 77936, 82570,
                             87480, 92682, 98193, 104032, 110218, 116772, 123716};

const int32_t kNoSearchLag = 500;
// Value of Lag() until the first estimate. Splices never use it, because they call EstimateBestLW
// first.
const int32_t kResetLag = 600;
const uint32_t kLagStep = 10;

int16_t Saturate16(float v) {
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<int16_t>(v);  // truncates toward zero
}

uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace

void SplitChan(short* in, float* left, float* right, int frames) {
    for (int i = 0; i < frames; ++i) {
        left[i] = static_cast<float>(in[2 * i]);
        right[i] = static_cast<float>(in[2 * i + 1]);
    }
}

void CombineChan(float* left, float* right, short* out, int frames) {
    for (int i = 0; i < frames; ++i) {
        out[2 * i] = Saturate16(left[i]);
        out[2 * i + 1] = Saturate16(right[i]);
    }
}

CKeyShifter::CKeyShifter()
    : m_pSamples(nullptr), m_pIn{}, m_pRes{}, m_pOut{}, m_bMono(false), m_nChannels(0), m_nBlock(0),
      m_nResCap(0), m_nOutCap(0), m_nTotal(0), m_bInitialized(false), m_nReadFrac(0), m_nReadPos(0),
      m_nInCount(0), m_nResCount(0), m_nOutFill(0), m_nCachedLevel(0), m_nLevel(0), m_nRatio(65536),
      m_nInvRatio(2147483647 / 65536), m_nMinLag(500), m_nMaxLag(750), m_nPeriod(0), m_nLag(kResetLag),
      m_nCopyRemaining(0), m_eQuality(KS_QUALITY_LONG_LAGS) {}

CKeyShifter::~CKeyShifter() { free(m_pSamples); }

bool CKeyShifter::Initialize(unsigned long channels, unsigned long block, KS_QUALITY quality) {
    // Cleared before anything else, so every failing exit leaves an unusable object whose old
    // buffers are already freed.
    m_bInitialized = false;
    free(m_pSamples);
    m_pSamples = nullptr;
    const bool mono = channels == 1;
    const unsigned long count = mono ? 2 : channels;
    // The buffer pointers and Shift serve two channels; the read position is 16-bit.
    if (count != kChannels || block == 0 || block > kMaxBlock) return false;

    m_bMono = mono;
    m_nChannels = static_cast<uint32_t>(count);
    m_nBlock = static_cast<uint32_t>(block);
    m_eQuality = quality;
    if (quality == KS_QUALITY_LONG_LAGS) {
        m_nMinLag = 500;
        m_nMaxLag = 750;
    } else if (quality == KS_QUALITY_SHORT_LAGS) {
        m_nMinLag = 300;
        m_nMaxLag = 450;
    } else {
        m_nMinLag = m_nMaxLag = kNoSearchLag;
    }
    // Fewer than 2d samples are left over from the previous block, and the lowest level turns b
    // input samples into about 1.89b, so 2 * (b + d) has room for both.
    m_nResCap = 2 * (m_nBlock + m_nMaxLag);
    m_nOutCap = 4 * (m_nBlock + m_nMaxLag);
    // With b = 1024 and d = 750 this is 2 + 1024 + 3548 + 7096 = 11670 samples per channel, and
    // 23340 in total.
    const uint32_t perChannel = 2 + m_nBlock + m_nResCap + m_nOutCap;  // 7b + 6d + 2
    m_nTotal = m_nChannels * perChannel;
    m_pSamples = static_cast<int16_t*>(calloc(m_nTotal, sizeof(int16_t)));
    if (!m_pSamples) return false;
    for (int c = 0; c < kChannels; ++c) {
        int16_t* base = m_pSamples + static_cast<size_t>(c) * perChannel;
        // Skips the two history samples, which ShiftKey addresses with the negative indices -2 and
        // -1.
        m_pIn[c] = base + 2;
        m_pRes[c] = m_pIn[c] + m_nBlock;
        m_pOut[c] = m_pRes[c] + m_nResCap;
    }
    // Must come before Reset, which does nothing on an uninitialised object.
    m_bInitialized = true;
    Reset();
    return true;
}

void CKeyShifter::Reset() {
    if (!m_bInitialized) return;
    memset(m_pSamples, 0, static_cast<size_t>(m_nTotal) * sizeof(int16_t));
    m_nReadFrac = 0;
    m_nReadPos = 0;
    m_nInCount = 0;
    m_nResCount = 0;
    m_nOutFill = m_nOutCap / 2;  // the latency: 2 * (b + d) zero samples
    m_nCopyRemaining = 0;
    m_nLag = kResetLag;
    m_nCachedLevel = 0;
    m_nLevel = 0;
    m_nRatio = 65536;
    m_nInvRatio = 2147483647 / m_nRatio;
}

void CKeyShifter::SetLevel(int level) {
    // Only records the request. UpdateRatio applies it at the start of the next Run, so the ratio
    // cannot change in the middle of a block.
    m_nLevel = level < kMinLevel ? kMinLevel : (level > kMaxLevel ? kMaxLevel : level);
}

void CKeyShifter::UpdateRatio() {
    if (m_nLevel == m_nCachedLevel) return;
    m_nCachedLevel = m_nLevel;
    // Level -11 is entry 0 and level 0 is entry 11; the clamp in SetLevel keeps the index inside
    // the table.
    m_nRatio = kRatios[m_nLevel - kMinLevel];
    // In Q15 this is the number of resampled samples per input sample: level -1 gives 34716, about
    // 1.06, and level 1 gives 30928, about 0.94.
    m_nInvRatio = 2147483647 / m_nRatio;
}

unsigned long CKeyShifter::Shift(short* pcm, unsigned long frames) {
    if (!Usable(frames) || (!pcm && frames > 0)) return 0;
    std::vector<float> left(frames), right(frames);
    if (m_bMono) {
        // Both channels get the same samples and go through the same steps, so reading back only
        // the left one loses nothing.
        for (unsigned long i = 0; i < frames; ++i) left[i] = right[i] = static_cast<float>(pcm[i]);
    } else {
        SplitChan(pcm, left.data(), right.data(), static_cast<int>(frames));
    }
    float* channels[kChannels] = {left.data(), right.data()};
    Process(channels, frames);
    if (m_bMono) {
        for (unsigned long i = 0; i < frames; ++i) pcm[i] = Saturate16(left[i]);
    } else {
        CombineChan(left.data(), right.data(), pcm, static_cast<int>(frames));
    }
    return frames;
}

template <class Sample>
unsigned long CKeyShifter::Run(Sample** channels, unsigned long n) {
    if (!Usable(n, channels)) return 0;
    UpdateRatio();
    // The input is copied out of the caller's arrays before Output writes into them, which is what
    // makes in-place processing work.
    GetInput(channels, n);
    ShiftKey(n);
    ChangeSpeed(n);
    Output(channels, n);
    return n;
}

unsigned long CKeyShifter::Process(float** channels, unsigned long n) { return Run(channels, n); }
unsigned long CKeyShifter::Process(short** channels, unsigned long n) { return Run(channels, n); }

unsigned long CKeyShifter::GetInput(float** channels, unsigned long n) {
    if (!Usable(n, channels)) return 0;
    for (int c = 0; c < kChannels; ++c) {
        for (unsigned long i = 0; i < n; ++i) m_pIn[c][i] = Saturate16(channels[c][i]);
    }
    // ShiftKey takes the block length from this count, not from its own argument.
    m_nInCount = static_cast<uint32_t>(n);
    return n;
}

unsigned long CKeyShifter::GetInput(short** channels, unsigned long n) {
    if (!Usable(n, channels)) return 0;
    for (int c = 0; c < kChannels && n > 0; ++c) memcpy(m_pIn[c], channels[c], n * sizeof(int16_t));
    m_nInCount = static_cast<uint32_t>(n);
    return n;
}

unsigned long CKeyShifter::ShiftKey(unsigned long) {
    if (!m_bInitialized) return 0;
    const int32_t n = static_cast<int32_t>(m_nInCount);
    // Integer part and Q16 fraction as one 32-bit position.
    int32_t pos = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(m_nReadPos)) << 16) |
                  m_nReadFrac;
    const uint32_t before = m_nResCount;
    // Interpolation needs samples p and p + 1, so the last input sample only serves as a right
    // neighbour here. At level 0 the first block of 4 samples yields 3, and later blocks yield 4,
    // starting at position -1.
    while ((pos >> 16) < n - 1) {
        // The time-scale step leaves fewer than 2d samples behind, so a block always fits;
        // should it not, the position still advances and the block stays in step.
        if (m_nResCount < m_nResCap) {
            const int32_t p = pos >> 16;
            const int32_t f = pos & 0xffff;
            for (int c = 0; c < kChannels; ++c) {
                const int32_t a = m_pIn[c][p];
                const int32_t b = m_pIn[c][p + 1];
                // The weights add up to 65536, so the sum stays within 32 bits and the result
                // within the 16-bit range. With a = 100, b = 200 and f = 32768 the result is 150.
                m_pRes[c][m_nResCount] = static_cast<int16_t>((a * (65536 - f) + b * f) >> 16);
            }
            ++m_nResCount;
        }
        // The largest step is below 2, so with blocks of at most 32766 samples the integer part
        // stays below 32768 and pos does not overflow.
        pos += m_nRatio;
    }
    if (n > 0) {
        for (int c = 0; c < kChannels; ++c) {
            // Saves the end of this block as history, because the next block overwrites m_pIn.
            // Index -2 has to be written first: for a one-sample block it takes the old value of
            // -1.
            m_pIn[c][-2] = n >= 2 ? m_pIn[c][n - 2] : m_pIn[c][-1];
            m_pIn[c][-1] = m_pIn[c][n - 1];
        }
    }
    // Makes the position relative to the next block. The loop stops at n - 1 or later, so the
    // integer part is never below -1.
    pos -= n << 16;
    m_nReadPos = static_cast<int16_t>(pos >> 16);
    m_nReadFrac = static_cast<uint16_t>(pos & 0xffff);
    return m_nResCount - before;
}

// Picks the segment length whose two adjacent segments differ least, so that the crossfade joins
// similar waveforms. Only channel 0 is measured and the result serves both channels, which keeps
// them aligned.
int CKeyShifter::EstimateBestLW() {
    if (!m_bInitialized) return m_nLag;
    if (m_eQuality != KS_QUALITY_LONG_LAGS && m_eQuality != KS_QUALITY_SHORT_LAGS) {
        m_nLag = kNoSearchLag;
        return m_nLag;
    }
    const int16_t* x = m_pRes[0];
    // Larger than any mean of 16-bit differences, so the first lag tried always replaces it.
    uint32_t best = 1073741824u;
    int32_t bestLag = kNoSearchLag;
    for (uint32_t lag = m_nMinLag; lag <= m_nMaxLag; lag += kLagStep) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < lag; ++i) {
            const int32_t d = static_cast<int32_t>(x[i]) - x[lag + i];
            sum += static_cast<uint32_t>(d < 0 ? -d : d);
        }
        // Dividing by the lag makes lengths comparable; plain sums would favour short lags.
        const uint32_t mean = sum / lag;
        // The strict comparison keeps the shortest of equal lags. A tone repeating every 100
        // samples has mean 0 at 500, 600 and 700, and 500 is kept.
        if (mean < best) {
            best = mean;
            bestLag = static_cast<int32_t>(lag);
        }
    }
    m_nLag = bestLag;
    return m_nLag;
}

// Copies the same range for both channels and then advances o once. The caller must have limited
// count to the room left in m_pOut.
void CKeyShifter::CopyToOutput(uint32_t from, uint32_t& o, uint32_t count) {
    for (int c = 0; c < kChannels; ++c) memcpy(m_pOut[c] + o, m_pRes[c] + from, count * sizeof(int16_t));
    o += count;
}

void CKeyShifter::StraightCopy(uint32_t& w, uint32_t& o) {
    // Stops at the end of the resampled data if the run is longer; m_nCopyRemaining then carries
    // the rest over to the next block.
    const uint32_t c = Min(m_nCopyRemaining, m_nResCount - w);
    // Samples beyond the room are consumed without output.
    CopyToOutput(w, o, Min(c, m_nOutCap - o));
    m_nCopyRemaining -= c;
    w += c;
}

void CKeyShifter::TimeScaleDown(uint32_t& w, uint32_t& o) {
    for (;;) {
        const uint32_t available = m_nResCount - w;
        // A new splice looks at up to 2 * m_nMaxLag samples and waits until they are there. A
        // straight run already under way needs no look-ahead and uses up whatever is available.
        if (available < 2 * m_nMaxLag && (available == 0 || m_nCopyRemaining == 0)) return;
        if (m_nCopyRemaining == 0) {
            const int32_t L = EstimateBestLW();
            // One cycle consumes period + L samples and outputs period, which matches the inverse
            // ratio. At level -1 with L = 500 the period is 500 * 32768 / 1948 = 8410, leaving
            // 7910 samples to copy straight. The divisor is positive because this runs only for
            // negative levels.
            m_nPeriod = static_cast<uint32_t>(L) * 32768u / static_cast<uint32_t>(m_nInvRatio - 32768);
            // Fades from the segment at w into the one a lag later: L samples stand for 2L.
            const uint32_t fade = Min(static_cast<uint32_t>(L), m_nOutCap - o);
            for (int c = 0; c < kChannels; ++c) {
                const int16_t* a = m_pRes[c] + w;
                const int16_t* b = a + L;
                int16_t* out = m_pOut[c] + o;
                for (uint32_t k = 0; k < fade; ++k) {
                    const int32_t ik = static_cast<int32_t>(k);
                    // At k = 0 the output is purely a, at k = L - 1 purely b, so the straight copy
                    // that follows at w + 2L continues b without a jump.
                    out[k] = static_cast<int16_t>((a[k] * (L - 1 - ik) + b[k] * ik) / (L - 1));
                }
            }
            o += fade;
            w += 2 * static_cast<uint32_t>(L);
            m_nCopyRemaining = m_nPeriod - static_cast<uint32_t>(L);
        }
        StraightCopy(w, o);
    }
}

void CKeyShifter::TimeScaleUp(uint32_t& w, uint32_t& o) {
    for (;;) {
        const uint32_t available = m_nResCount - w;
        if (available < 2 * m_nMaxLag && (available == 0 || m_nCopyRemaining == 0)) return;
        if (m_nCopyRemaining == 0) {
            const int32_t L = EstimateBestLW();
            // Here a cycle consumes period samples and outputs period + L. At level 1 with L = 500
            // the period is 30928 * 500 / 1840 = 8404. Over the allowed levels the inverse ratio
            // stays above 16384, so the period is never shorter than L and the subtraction below
            // cannot wrap.
            m_nPeriod = static_cast<uint32_t>(m_nInvRatio) * static_cast<uint32_t>(L) /
                        static_cast<uint32_t>(32768 - m_nInvRatio);
            // The segment at w plays, then the output runs on into the next one and fades back
            // to the segment at w, which then continues without a step: L samples stand for 2L.
            CopyToOutput(w, o, Min(static_cast<uint32_t>(L), m_nOutCap - o));
            const uint32_t fade = Min(static_cast<uint32_t>(L), m_nOutCap - o);
            for (int c = 0; c < kChannels; ++c) {
                const int16_t* a = m_pRes[c] + w;
                const int16_t* b = a + L;
                int16_t* out = m_pOut[c] + o;
                for (uint32_t k = 0; k < fade; ++k) {
                    const int32_t ik = static_cast<int32_t>(k);
                    out[k] = static_cast<int16_t>((b[k] * (L - 1 - ik) + a[k] * ik) / (L - 1));
                }
            }
            o += fade;
            // Only L samples are consumed although 2L were written; the following segment was used
            // in the fade but still plays in full.
            w += static_cast<uint32_t>(L);
            m_nCopyRemaining = m_nPeriod - static_cast<uint32_t>(L);
        }
        StraightCopy(w, o);
    }
}

unsigned long CKeyShifter::ChangeSpeed(unsigned long) {
    if (!m_bInitialized) return 0;
    uint32_t w = 0;
    uint32_t o = m_nOutFill;
    // Level 0 needs its own branch: the inverse ratio rounds down to 32767, which would give
    // neither scaling routine a meaningful period. The cached level is tested because it is the
    // one ShiftKey's ratio came from.
    if (m_nCachedLevel == 0) {
        w = Min(m_nResCount, m_nOutCap - o);
        CopyToOutput(0, o, w);
    } else if (m_nCachedLevel < 0) {
        TimeScaleDown(w, o);
    } else {
        TimeScaleUp(w, o);
    }
    m_nOutFill = o;
    for (int c = 0; c < kChannels; ++c) {
        // Moves the unused samples to the front, where ShiftKey appends the next block. The ranges
        // may overlap, hence memmove.
        memmove(m_pRes[c], m_pRes[c] + w, (m_nResCount - w) * sizeof(int16_t));
    }
    m_nResCount -= w;
    return m_nOutFill;
}

template <class Sample>
unsigned long CKeyShifter::HandOut(Sample** channels, unsigned long n) {
    if (!Usable(n, channels) || n == 0) return 0;
    const uint32_t k = Min(m_nOutFill, static_cast<uint32_t>(n));
    for (int c = 0; c < kChannels; ++c) {
        Sample* dst = channels[c];
        for (uint32_t i = 0; i < k; ++i) dst[i] = static_cast<Sample>(m_pOut[c][i]);
        // Short of output: the tail repeats the caller's own sample at the first gap.
        for (unsigned long i = k; i < n; ++i) dst[i] = dst[k];
        // Keeps the surplus for later calls. m_nOutFill is reduced only after the loop, since both
        // channels need the old value.
        if (m_nOutFill > n) memmove(m_pOut[c], m_pOut[c] + n, (m_nOutFill - n) * sizeof(int16_t));
    }
    m_nOutFill -= k;
    return n;
}

unsigned long CKeyShifter::Output(float** channels, unsigned long n) { return HandOut(channels, n); }
unsigned long CKeyShifter::Output(short** channels, unsigned long n) { return HandOut(channels, n); }

}  // namespace zqktv
