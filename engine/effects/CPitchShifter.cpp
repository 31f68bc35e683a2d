/*
 * Shifts the pitch of interleaved 16-bit audio in place while keeping its length. Process cuts the
 * caller's buffer into blocks, and each passes through four steps in a fixed order: GetInput
 * splits it by channel, ShiftKey resamples it, which changes both pitch and length, ChangeSpeed
 * cuts or repeats periods to restore the length, and Output interleaves the result. Leftover
 * samples stay in m_pStore for the next block, along with the read position, phase and counts. The
 * channels share those counts, so they must advance in step. Initialize must succeed first.
 */
#include "CPitchShifter.h"

#include <string.h>

#include "SvPitchShift.h"

namespace {

// 65,536 x 2^(key/12) for keys -12..+12, the power rounded to six decimals first.
const int32_t kRatioTable[25] = {
    32768, 34717, 36781, 38968, 41285, 43740, 46341, 49097, 52016, 55109, 58386, 61858, 65536,
    69433, 73562, 77936, 82570, 87480, 92682, 98193, 104032, 110218, 116772, 123716, 131072,
};

const int32_t kUnitSpeed = 32768;  // Q15 1.0: the time-scaling stage leaves the length alone

inline int ClampKey(int key) { return key < -12 ? -12 : (key > 12 ? 12 : key); }

}  // namespace

CPitchShifter::CPitchShifter()
    : m_pStore(nullptr),
      m_pIn{},
      m_pMid{},
      m_pOut{},
      m_nChannels(0),
      m_nStoreLen(0),
      m_bInitialized(false),
      m_nBlockFrames(0),
      m_nPhaseFrac(0),
      m_nReadPos(0),
      m_nMidCount(0),
      m_nOutCount(0),
      m_nRatio(65536),
      m_nSpeed(kUnitSpeed),
      m_nSpliceCycle(0),
      m_nSplicePeriod(0),
      m_nRemainCopy(0) {}

CPitchShifter::~CPitchShifter() { delete[] m_pStore; }

int32_t CPitchShifter::RatioForKey(int key) { return kRatioTable[ClampKey(key) + 12]; }

int CPitchShifter::Initialize(unsigned long channels) {
    if (channels == 0 || channels > static_cast<unsigned long>(kMaxChannels)) return 0;
    if (m_bInitialized && channels == m_nChannels) {
        memset(m_pStore, 0, sizeof(short) * m_nStoreLen);
    } else {
        m_nChannels = static_cast<uint32_t>(channels);
        delete[] m_pStore;
        m_nStoreLen = m_nChannels * kRegionLen;
        m_pStore = new short[m_nStoreLen]();
        for (uint32_t ch = 0; ch < m_nChannels; ++ch) {
            // One region per channel holds history, input block, resampled area and output area in
            // that order; ShiftKey reaches back into the history through x[-1] and x[-2].
            short* region = m_pStore + ch * kRegionLen;
            m_pIn[ch] = region + kHistoryLen;
            m_pMid[ch] = m_pIn[ch] + kBlockFrames;
            m_pOut[ch] = m_pMid[ch] + kMidLen;
        }
        m_bInitialized = true;
    }
    ResetStream();
    return 1;
}

// Both callers zero the store first; otherwise the kStartDelay samples counted as waiting output
// would be old audio instead of silence.
void CPitchShifter::ResetStream() {
    m_nBlockFrames = 0;
    m_nPhaseFrac = 0;
    m_nReadPos = 0;
    m_nMidCount = 0;
    // The output area starts full of silence so that the time-scaling stage has a cushion.
    m_nOutCount = kStartDelay;
    m_nRemainCopy = 0;
}

void CPitchShifter::Reset() {
    if (!m_bInitialized) return;
    memset(m_pStore, 0, sizeof(short) * m_nStoreLen);
    ResetStream();
}

void CPitchShifter::SetKeyShiftLevel(int key) { g_nKey = ClampKey(key); }

void CPitchShifter::UpdateKeyShiftLevel() {
    m_nRatio = RatioForKey(g_nKey);
    // The inverse of the ratio in Q15: 65536 gives exactly 32768, the unit speed, 131072 gives
    // 16384 (lengthen) and 32768 gives 65536 (shorten).
    m_nSpeed = static_cast<int32_t>((int64_t(1) << 31) / m_nRatio);
}

void CPitchShifter::GetInput(const short* pcm, unsigned long frames) {
    const uint32_t e = frames > static_cast<unsigned long>(kBlockFrames) ? uint32_t(kBlockFrames) : static_cast<uint32_t>(frames);
    const uint32_t nc = m_nChannels;
    for (uint32_t ch = 0; ch < nc; ++ch) {
        short* in = m_pIn[ch];
        for (uint32_t i = 0; i < e; ++i) in[i] = pcm[i * nc + ch];
    }
    m_nBlockFrames = e;
}

void CPitchShifter::Output(short* pcm, unsigned long frames) {
    const int32_t e = frames > static_cast<unsigned long>(kBlockFrames) ? int32_t(kBlockFrames) : static_cast<int32_t>(frames);
    const uint32_t nc = m_nChannels;
    const int32_t n = e < m_nOutCount ? e : m_nOutCount;
    for (uint32_t ch = 0; ch < nc; ++ch) {
        short* out = m_pOut[ch];
        for (int32_t i = 0; i < n; ++i) pcm[i * nc + ch] = out[i];
        memmove(out, out + n, sizeof(short) * (m_nOutCount - n));
    }
    // Underrun: the part of the block the output area cannot cover is silence.
    if (n < e) memset(pcm + n * nc, 0, sizeof(short) * (e - n) * nc);
    m_nOutCount -= n;
}

unsigned long CPitchShifter::Process(short* pcm, unsigned long frames) {
    if (!m_bInitialized) return 0;
    UpdateKeyShiftLevel();
    unsigned long done = 0;
    while (done < frames) {
        const unsigned long left = frames - done;
        const unsigned long e = left < static_cast<unsigned long>(kBlockFrames) ? left : static_cast<unsigned long>(kBlockFrames);
        short* block = pcm + done * m_nChannels;
        GetInput(block, e);
        ShiftKey();
        ChangeSpeed();
        Output(block, e);
        done += e;
    }
    return frames;
}

void CPitchShifter::ShiftKey() {
    const int32_t e = static_cast<int32_t>(m_nBlockFrames);
    if (e == 0) return;
    // Each channel starts from the same saved position, and the end values are stored only after
    // the loop; updating the members inside it would put the second channel out of step.
    int32_t endPos = m_nReadPos;
    uint32_t endFrac = m_nPhaseFrac;
    int32_t endCount = m_nMidCount;
    for (uint32_t ch = 0; ch < m_nChannels; ++ch) {
        short* x = m_pIn[ch];
        short* y = m_pMid[ch];
        int32_t p = m_nReadPos;
        uint32_t f = m_nPhaseFrac;
        int32_t c = m_nMidCount;
        // Stops before the last sample, whose right neighbour is in the next block. At ratio 1.0 a
        // first block of 4 ends at p = 3, saved as -1, and the next block resumes at x[-1].
        while (p < e - 1) {
            const int32_t acc = x[p] * static_cast<int32_t>(65536u - f) + x[p + 1] * static_cast<int32_t>(f);
            // The time-scaling stage keeps the area under about 1,760 samples, so this bound
            // never drops a sample in practice; it only keeps every write inside the area.
            if (c < kMidLen) y[c++] = static_cast<short>(acc >> 16);
            const uint32_t pos = f + static_cast<uint32_t>(m_nRatio);
            p += static_cast<int32_t>(pos >> 16);
            f = pos & 0xFFFFu;
        }
        // x[-2] must be set first: for a one-sample block it takes the old x[-1], which is
        // overwritten right after.
        x[-2] = x[e - 2 < 0 ? -1 : e - 2];
        x[-1] = x[e - 1];
        endPos = p;
        endFrac = f;
        endCount = c;
    }
    m_nReadPos = static_cast<int16_t>(endPos - e);
    m_nPhaseFrac = static_cast<uint16_t>(endFrac);
    m_nMidCount = endCount;
}

// Finds the lag at which channel 0 repeats itself best, by the mean squared difference between its
// first n samples and those lag later. The other channels are spliced with the same lag. It reads
// up to two lags of samples, so kMinSpliceRoom must cover twice kMaxLag.
int32_t CPitchShifter::EstimateBestLW() const {
    const short* x = m_pMid[0];
    int32_t best = kMinLag;
    uint32_t bestD = 0xFFFFFFFFu;
    for (int32_t lag = kMinLag; lag <= kMaxLag; lag += 2) {
        const int32_t n = lag & ~3;
        uint32_t sum = 0;
        for (int32_t i = 0; i < n; ++i) {
            // Halving first keeps the difference within 16 bits and the sum within 32.
            const int32_t d = (x[i] >> 1) - (x[i + lag] >> 1);
            sum += static_cast<uint32_t>(d * d) >> 10;
        }
        const uint32_t dist = sum / static_cast<uint32_t>(n);
        if (dist < bestD) {
            bestD = dist;
            best = lag;
        }
    }
    return best;
}

// Alternates one splice with a straight copy of r samples; m_nRemainCopy carries an unfinished
// copy into the next block.
void CPitchShifter::ChangeSpeed() {
    const uint32_t nc = m_nChannels;
    int32_t c = m_nMidCount;
    int32_t o = m_nOutCount;
    int32_t b = 0;
    if (m_nSpeed == kUnitSpeed) {
        int32_t m = c < kOutLen - o ? c : kOutLen - o;
        if (m < 0) m = 0;
        for (uint32_t ch = 0; ch < nc; ++ch) memcpy(m_pOut[ch] + o, m_pMid[ch], sizeof(short) * m);
        o += m;
        b = m;
    } else {
        int32_t r = m_nRemainCopy;
        for (;;) {
            const int32_t a = c - b;
            if (a < kMinSpliceRoom) {
                if (a <= 0 || r <= 0) break;
            } else if (r == 0) {
                const int32_t lag = EstimateBestLW();
                // Weights run from 0 to lag - 1, so the first and last samples of a fade come
                // wholly from one side and join their neighbours without a step.
                const int32_t den = lag - 1;
                int32_t oc = o;
                if (m_nSpeed > kUnitSpeed) {
                    // Shortening: one period is cut, the first fading into the second.
                    for (uint32_t ch = 0; ch < nc; ++ch) {
                        const short* x = m_pMid[ch] + b;
                        oc = o;
                        for (int32_t j = 0; j < lag; ++j)
                            AppendOut(ch, oc, static_cast<short>((x[j] * (lag - 1 - j) + x[lag + j] * j) / den));
                    }
                    b += 2 * lag;
                    // The cycle counts output samples. At speed 65536 it equals lag, so two
                    // periods are read for each one written.
                    m_nSpliceCycle = (lag * kUnitSpeed) / (m_nSpeed - kUnitSpeed);
                } else {
                    // Lengthening: one period is repeated, the second fading back into the first.
                    for (uint32_t ch = 0; ch < nc; ++ch) {
                        const short* x = m_pMid[ch] + b;
                        oc = o;
                        for (int32_t j = 0; j < lag; ++j) AppendOut(ch, oc, x[j]);
                        for (int32_t j = 0; j < lag; ++j)
                            AppendOut(ch, oc, static_cast<short>((x[j] * j + x[lag + j] * (lag - 1 - j)) / den));
                    }
                    b += lag;
                    // The cycle counts input samples here. At speed 16384 it equals lag, so one
                    // period read gives two written.
                    m_nSpliceCycle = (m_nSpeed * lag) / (kUnitSpeed - m_nSpeed);
                }
                o = oc;
                m_nSplicePeriod = lag;
                // Not negative while keys stay within an octave; beyond that the cycle would be
                // shorter than the lag, and the r == 0 test that starts a splice would not be met.
                r = m_nSpliceCycle - lag;
            }
            // Straight copy of what is waiting, up to the next splice point.
            const int32_t avail = c - b;
            const int32_t m = avail < r ? avail : r;
            if (m > 0) {
                const int32_t m2 = m < kOutLen - o ? m : kOutLen - o;
                for (uint32_t ch = 0; ch < nc; ++ch) memcpy(m_pOut[ch] + o, m_pMid[ch] + b, sizeof(short) * m2);
                o += m2;
                r -= m;
                b += m;
            }
        }
        m_nRemainCopy = r;
    }
    if (b > 0) {
        // Moves the unread tail to the front, where ShiftKey appends after m_nMidCount samples.
        for (uint32_t ch = 0; ch < nc; ++ch) memmove(m_pMid[ch], m_pMid[ch] + b, sizeof(short) * (c - b));
    }
    m_nMidCount = c - b;
    m_nOutCount = o;
}
