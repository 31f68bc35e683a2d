/*
 * Turns 16-bit speech samples into mel-cepstral feature vectors. Each window is conditioned,
 * transformed by a real FFT, gathered into 26 overlapping mel channels and reduced to 12 liftered
 * cepstra plus a log energy; whole-signal functions then normalise these over time and add
 * differences. Wav2MFCC_Init must come first and Wav2MFCC_Free last. The MfccInfo between them
 * holds the tables and also the FFT and channel work buffers, so calls that run at the same time
 * need separate ones.
 */
#include "Mfcc.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const double kPi = 3.14159265358979323846;
const int kNumChans = 26;
const int kNumCeps = 12;
const int kCepLifter = 22;
const int kVecSize = 39;               // 13 static values, their deltas and accelerations
const int kStaticSize = 13;            // 12 cepstra and the log energy
const float kMelLo = 185.16954f;       // mel of 125 Hz, the bank's lower edge
const float kMelRange = 2654.8682f;    // mel distance from 125 Hz to 8000 Hz
const float kLogEFloorRange = 11.512925f;  // 50 dB in natural-log energy
const double kMinEnergy = 2.45e-308;
const double kMinStd = 1e-6;           // below this a coefficient is left as it is

inline float Mel(double hz) { return static_cast<float>(1127.0 * log(1.0 + hz / 700.0)); }
inline double MelToHz(double mel) { return 700.0 * (exp(mel / 1127.0) - 1.0); }

// Piecewise-linear frequency warping with factor s = 1 / alpha.
double WarpHz(double f, float alpha) {
    const double s = 1.0 / alpha;
    const double cl = 200.0 / (s + 1.0), cu = 12000.0 / (s + 1.0);
    if (f > cu) return (f - cu) * (7999.999 - s * cu) / (7999.999 - cu) + s * cu;
    if (f < cl) return (f - 125.0) * (s * cl - 125.0) / (cl - 125.0) + 125.0;
    return s * f;
}

// The frame length must match exactly because the window table and the FFT buffer are sized for
// it. Null arrays are refused silently, a mismatch with a message.
bool CheckFrame(const float* frame, const float* ceps, int n, int numCeps, const MfccInfo* info) {
    if (frame == nullptr || ceps == nullptr) return false;
    if (info == nullptr || n != info->frameSize || numCeps != info->numCeps) {
        fprintf(stderr, "invalid frameSize or numCeps\n");
        return false;
    }
    return true;
}

void RemoveMean(float* x, int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += x[i];
    const float mean = static_cast<float>(sum / n);
    for (int i = 0; i < n; ++i) x[i] -= mean;
}

float LogEnergy(const float* x, int n) {
    double e = 0;
    for (int i = 0; i < n; ++i) e += double(x[i]) * x[i];
    // Digital silence has energy 0, whose logarithm is minus infinity; a large negative number
    // takes its place.
    return e < kMinEnergy ? -1e10f : static_cast<float>(log(e));
}

// Pre-emphasis from the end backwards, so each sample uses its unemphasised predecessor.
void PreEmphasise(float* x, int n, float k) {
    for (int i = n - 1; i > 0; --i) x[i] -= k * x[i - 1];
    // The first sample has no predecessor and is treated as if preceded by itself.
    x[0] *= 1.0f - k;
}

void Window(float* x, const MfccInfo* info) {
    for (int i = 0; i < info->frameSize; ++i) x[i] *= info->hamWin[i];
}

// Zero-pads one frame into the FFT buffer and transforms it; returns the buffer.
const float* Transform(const float* frame, MfccFilterBank* fb) {
    // The buffer is used from index 1, as Wav2MFCC_Fft expects. The frame fits because fftN is at
    // least frameSize.
    float* x = fb->x;
    for (int i = 0; i < fb->frameSize; ++i) x[i + 1] = frame[i];
    for (int i = fb->frameSize; i < fb->fftN; ++i) x[i + 1] = 0.0f;
    Wav2MFCC_Fft(x, fb->fftN);
    return x;
}

// Adds one bin's value to the two channels whose triangles cover it.
inline void AddToChannels(MfccFilterBank* fb, int k, float v) {
    const int c = fb->loChan[k];
    const float w = fb->loWt[k];
    if (c >= 0 && c < fb->numChans) fb->fbank[c] += w * v;
    if (c < fb->numChans - 1) fb->fbank[c + 1] += (1.0f - w) * v;
}

void TakeLogs(MfccFilterBank* fb) {
    if (!fb->takeLogs) return;
    // Flooring at 1 keeps the logarithm finite and at least 0 for empty channels.
    for (int c = 0; c < fb->numChans; ++c) fb->fbank[c] = logf(fb->fbank[c] < 1.0f ? 1.0f : fb->fbank[c]);
}

// Log channel outputs to liftered cepstra: DCT-II scaled by sqrt(2 / channels).
void ChannelsToCeps(const MfccInfo* info, float* ceps, int numCeps) {
    const MfccFilterBank& fb = info->fb;
    const double scale = sqrt(2.0 / fb.numChans);
    double sum0 = 0;
    for (int k = 0; k < fb.numChans; ++k) sum0 += fb.fbank[k];
    ceps[0] = static_cast<float>(scale * sum0);
    for (int j = 1; j <= numCeps; ++j) {
        double sum = 0;
        for (int k = 0; k < fb.numChans; ++k) sum += fb.fbank[k] * cos(j * kPi * (k + 0.5) / fb.numChans);
        ceps[j] = static_cast<float>(scale * sum);
    }
    for (int j = info->firstLifter; j <= info->lifterCount && j <= numCeps; ++j) ceps[j] *= info->lifter[j - 1];
}

// Frame count of a signal cut into windows of winLen every shift samples; 0 when none fits.
int CountFrames(int nSamples, int winLen, int shift) {
    if (shift <= 0 || winLen <= 0 || nSamples < winLen) return 0;
    // For 1000 samples, a window of 400 and a shift of 160 this gives 600 / 160 + 1 = 4; samples
    // after the last full window are dropped.
    return (nSamples - winLen) / shift + 1;
}

// Runs every window through Wav2MFCC and stores its 12 cepstra and log energy at a stride.
void StaticVectors(const short* pcm, int winLen, int shift, int nFrames, float* out, int stride, MfccInfo* info) {
    // A float copy is needed because Wav2MFCC overwrites its frame, and overlapping windows must
    // all start from the raw samples.
    float* frame = static_cast<float*>(malloc(sizeof(float) * winLen));
    float ceps[kNumCeps + 1];
    for (int i = 0; i < nFrames; ++i) {
        const short* src = pcm + static_cast<long>(shift) * i;
        for (int t = 0; t < winLen; ++t) frame[t] = src[t];
        // Zeros stand for the values of a window that Wav2MFCC refused.
        memset(ceps, 0, sizeof(ceps));
        float logE = 0.0f;
        Wav2MFCC(frame, winLen, ceps, info->numCeps, &logE, info);
        float* v = out + static_cast<long>(stride) * i;
        // ceps[0] is left out; the log energy stored behind the cepstra serves as the thirteenth
        // value.
        memcpy(v, ceps + 1, sizeof(float) * kNumCeps);
        v[kNumCeps] = logE;
    }
    free(frame);
}

}  // namespace

// In-place forward FFT of n reals in x[1..n], with n a power of two; x[0] is not touched. Bin k
// ends up with its real part in x[2k + 1] and its imaginary part in x[2k + 2], for k = 1..n/2 - 1.
void Wav2MFCC_Fft(float* x, int n) {
    if (n < 2) return;
    // The n reals as m = n / 2 complex values z_t = x[2t + 1] + i x[2t + 2].
    float* z = x + 1;
    const int m = n / 2;
    // Bit-reversed reordering, needed by the butterflies below. With m = 8, index 1 trades places
    // with 4 and 3 with 6; the test i < j keeps a pair from being swapped back.
    for (int i = 1, j = 0; i < m; ++i) {
        int bit = m >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            float t = z[2 * i]; z[2 * i] = z[2 * j]; z[2 * j] = t;
            t = z[2 * i + 1]; z[2 * i + 1] = z[2 * j + 1]; z[2 * j + 1] = t;
        }
    }
    for (int len = 2; len <= m; len <<= 1) {
        const double ang = -2.0 * kPi / len;
        for (int k = 0; k < len / 2; ++k) {
            const float wr = static_cast<float>(cos(ang * k)), wi = static_cast<float>(sin(ang * k));
            for (int s = k; s < m; s += len) {
                const int a = 2 * s, b = 2 * (s + len / 2);
                const float tr = wr * z[b] - wi * z[b + 1], ti = wr * z[b + 1] + wi * z[b];
                z[b] = z[a] - tr;
                z[b + 1] = z[a + 1] - ti;
                z[a] += tr;
                z[a + 1] += ti;
            }
        }
    }
    // Untangle the half-length transform: X_k = E_k + W^k O_k, X_{m-k} = conj(E_k - W^k O_k).
    const float r0 = z[0], i0 = z[1];
    // Bin 0 and bin n/2 are both real, so they share the first slot. That slot is therefore not an
    // ordinary complex bin.
    z[0] = r0 + i0;
    z[1] = r0 - i0;
    // Each turn reads both z_k and z_{m-k} before writing either, as each result depends on both.
    // With n = 8, k = 1 pairs with 3.
    for (int k = 1; k <= m / 2; ++k) {
        const int q = m - k;
        const float a = z[2 * k], b = z[2 * k + 1], c = z[2 * q], d = z[2 * q + 1];
        const float er = 0.5f * (a + c), ei = 0.5f * (b - d);
        const float orr = 0.5f * (b + d), oi = -0.5f * (a - c);
        const double th = -2.0 * kPi * k / n;
        const float wr = static_cast<float>(cos(th)), wi = static_cast<float>(sin(th));
        const float pr = wr * orr - wi * oi, pi = wr * oi + wi * orr;
        z[2 * k] = er + pr;
        z[2 * k + 1] = ei + pi;
        // The middle bin is its own partner and has already been written.
        if (q != k) {
            z[2 * q] = er - pr;
            z[2 * q + 1] = -(ei - pi);
        }
    }
}

// Fills in the whole bank for a sample period in units of 100 ns. Buffers are kept when the FFT
// size is unchanged, which makes a new alpha cheap to apply. A 400-sample frame gets a 512-point
// FFT.
void Wav2MFCC_BuildFilterBank(MfccFilterBank* fb, int sampPeriod, int frameSize, float alpha) {
    int fftN = 2;
    while (fftN < frameSize) fftN <<= 1;
    // Has to be decided before fftN is overwritten below.
    const bool resized = fb->fftN != fftN || fb->loChan == nullptr;
    fb->frameSize = frameSize;
    fb->numChans = kNumChans;
    fb->sampPeriod = sampPeriod;
    fb->fftN = fftN;
    fb->usePower = 0;
    fb->takeLogs = 1;
    const double t = sampPeriod * 1e-7;
    // Bin spacing in Hz divided by 700, so that k * fres is the f / 700 of the mel formula. Period
    // 625 with 512 points gives 31.25 Hz, or about 0.0446.
    fb->fres = static_cast<float>(1e7 / (double(sampPeriod) * fftN * 700.0));
    // For period 625 and 512 points the bins run from 5 (4 + 1.5, truncated) to 255 (256 - 0.5,
    // truncated).
    const int klo = static_cast<int>(125.0 * t * fftN + 1.5);
    const int khi = static_cast<int>(8000.0 * t * fftN - 0.5);
    fb->klo = klo < 1 ? 1 : klo;
    // At low sample rates 8000 Hz lies above half the rate: period 1250 with 512 points gives 511,
    // which is cut to 255.
    fb->khi = khi < fftN / 2 - 1 ? khi : fftN / 2 - 1;

    // The 26 channel centres and the upper edge are evenly spaced in mel, about 98.3 apart. The
    // warp works in Hz, hence the conversion there and back.
    for (int i = 0; i < kNumChans + 1; ++i) {
        float c = kMelLo + static_cast<float>(i + 1) / (kNumChans + 1) * kMelRange;
        if (alpha != 1.0f) c = Mel(WarpHz(MelToHz(c), alpha));
        fb->cf[i] = c;
    }
    if (resized) {
        free(fb->loChan);
        free(fb->loWt);
        free(fb->x);
        fb->loChan = static_cast<int16_t*>(malloc(sizeof(int16_t) * (fftN / 2)));
        fb->loWt = static_cast<float*>(malloc(sizeof(float) * (fftN / 2)));
        // One float more than fftN, since the data starts at index 1.
        fb->x = static_cast<float*>(calloc(fftN + 1, sizeof(float)));
    }
    for (int k = 0; k < fftN / 2; ++k) {
        if (k < fb->klo || k > fb->khi) {
            fb->loChan[k] = -1;
            fb->loWt[k] = 0.0f;
            continue;
        }
        // Finds the last centre below the bin. If cf[2] < mk <= cf[3], idx stops at 3 and the bin
        // belongs to channels 2 and 3.
        const float mk = static_cast<float>(1127.0 * log(1.0 + k * double(fb->fres)));
        int idx = 0;
        while (idx < kNumChans + 1 && fb->cf[idx] < mk) ++idx;
        const int c = idx - 1;  // 26 only for a bin above the top edge: it joins no channel
        fb->loChan[k] = static_cast<int16_t>(c);
        if (c < 0) {
            // Below the first centre the triangle rises from the fixed lower edge, so channel 0
            // receives 1 - loWt.
            fb->loWt[k] = (fb->cf[0] - mk) / (fb->cf[0] - kMelLo);
        } else if (c < kNumChans) {
            // Falls linearly from 1 at the centre of c to 0 at the next centre.
            fb->loWt[k] = (fb->cf[c + 1] - mk) / (fb->cf[c + 1] - fb->cf[c]);
        } else {
            fb->loWt[k] = 0.0f;
        }
    }
    memset(fb->fbank, 0, sizeof(fb->fbank));
}

// Leaves the 26 channel values in fb->fbank for ChannelsToCeps and the spectrum in fb->x. The sum
// skips slot 0 because klo is at least 1.
void Wav2MFCC_FilterBank(const float* frame, MfccFilterBank* fb) {
    const float* x = Transform(frame, fb);
    memset(fb->fbank, 0, sizeof(fb->fbank));
    for (int k = fb->klo; k <= fb->khi; ++k) {
        const float re = x[2 * k + 1], im = x[2 * k + 2];
        const float p = re * re + im * im;
        AddToChannels(fb, k, fb->usePower ? p : sqrtf(p));
    }
    TakeLogs(fb);
}

// Returns null for parameters outside the accepted ranges; otherwise the caller owns the result
// and releases it with Wav2MFCC_Free.
MfccInfo* Wav2MFCC_Init(float alpha, int sampleRate, int frameSize) {
    // The sample period is a whole number of 100 ns, so rates above 10 MHz have none.
    if (sampleRate <= 0 || sampleRate > 10000000 || frameSize <= 0 || alpha <= 0.0f) return nullptr;
    // Zeroed memory matters: the filter bank builder recognises a first call by the null loChan,
    // and frees the old pointers.
    MfccInfo* info = static_cast<MfccInfo*>(calloc(1, sizeof(MfccInfo)));
    info->frameSize = frameSize;
    info->hamWin = static_cast<float*>(malloc(sizeof(float) * frameSize));
    for (int i = 0; i < frameSize; ++i)
        info->hamWin[i] = static_cast<float>(0.54 - 0.46 * cos(2.0 * kPi * i / frameSize));
    info->preEmph = 0.97f;
    // The division truncates: 16000 Hz gives exactly 625, while 44100 Hz gives 226, and bin
    // frequencies follow from that period.
    Wav2MFCC_BuildFilterBank(&info->fb, 10000000 / sampleRate, frameSize, alpha);
    info->numCeps = kNumCeps;
    info->cepLifter = kCepLifter;
    info->firstLifter = 1;
    for (int n = 1; n <= kNumCeps; ++n)
        info->lifter[n - 1] = static_cast<float>(1.0 + kCepLifter / 2.0 * sin(kPi * n / kCepLifter));
    info->lifterCount = kNumCeps;
    return info;
}

void Wav2MFCC_Free(MfccInfo* info) {
    if (info == nullptr) return;
    free(info->hamWin);
    free(info->fb.loChan);
    free(info->fb.loWt);
    free(info->fb.x);
    free(info);
}

// Rebuilds only the filter bank; window, lifter and FFT size stay, so no buffer is reallocated. An
// alpha of 0 or less leaves the old bank in place.
void Wav2MFCC_SetAlpha(float alpha, MfccInfo* info) {
    if (info == nullptr || alpha <= 0.0f) return;
    Wav2MFCC_BuildFilterBank(&info->fb, info->fb.sampPeriod, info->frameSize, alpha);
}

// Overwrites frame with its windowed form, and ceps needs numCeps + 1 floats. On refusal the
// outputs are left untouched, so a caller that needs defined values must set them beforehand.
void Wav2MFCC(float* frame, int n, float* ceps, int numCeps, float* logE, MfccInfo* info) {
    if (!CheckFrame(frame, ceps, n, numCeps, info)) return;
    RemoveMean(frame, n);
    // Taken after the mean is removed but before pre-emphasis and windowing, so the energy
    // describes the signal itself.
    const float e = LogEnergy(frame, n);
    if (logE) *logE = e;
    PreEmphasise(frame, n, info->preEmph);
    Window(frame, info);
    Wav2MFCC_FilterBank(frame, &info->fb);
    ChannelsToCeps(info, ceps, numCeps);
}

// Same path as Wav2MFCC without mean removal and pre-emphasis, so a constant offset counts in the
// energy and the spectrum.
void Wav2MFCC_debug(float* frame, int n, float* ceps, int numCeps, float* logE, MfccInfo* info) {
    if (!CheckFrame(frame, ceps, n, numCeps, info)) return;
    const float e = LogEnergy(frame, n);
    if (logE) *logE = e;
    Window(frame, info);
    Wav2MFCC_FilterBank(frame, &info->fb);
    ChannelsToCeps(info, ceps, numCeps);
}

// First half of Wav2MFCC, stopped at the magnitude spectrum: LFB2MFCC can finish the work later.
// The bins do not depend on alpha, so one spectrum can be evaluated under several warps. Returns
// the last bin in use, or -1 on refusal, and overwrites frame.
int Wav2LFB(float* frame, int n, float* bins, int nBins, float* logE, MfccInfo* info) {
    if (frame == nullptr || bins == nullptr) return -1;
    if (info == nullptr || n != info->frameSize || nBins != info->fb.fftN / 2) {
        fprintf(stderr, "invalid frameSize or numCeps\n");
        return -1;
    }
    MfccFilterBank* fb = &info->fb;
    RemoveMean(frame, n);
    const float e = LogEnergy(frame, n);
    if (logE) *logE = e;
    PreEmphasise(frame, n, info->preEmph);
    Window(frame, info);
    const float* x = Transform(frame, fb);
    for (int k = 0; k < nBins; ++k) {
        if (k < fb->klo || k > fb->khi) {
            bins[k] = 0.0f;
        } else {
            const float re = x[2 * k + 1], im = x[2 * k + 2];
            bins[k] = sqrtf(re * re + im * im);
        }
    }
    return fb->khi;
}

// Reads bins up to khi, so the array must come from a bank with the same FFT size and sample
// period. Values are taken as they are, without squaring or a square root.
void LFB2MFCC(float* bins, int /*unused*/, float* ceps, int numCeps, MfccInfo* info) {
    if (bins == nullptr || ceps == nullptr) return;
    if (info == nullptr || numCeps != info->numCeps) {
        fprintf(stderr, "invalid frameSize or numCeps\n");
        return;
    }
    MfccFilterBank* fb = &info->fb;
    memset(fb->fbank, 0, sizeof(fb->fbank));
    for (int k = fb->klo; k <= fb->khi; ++k) AddToChannels(fb, k, bins[k]);
    TakeLogs(fb);
    ChannelsToCeps(info, ceps, numCeps);
}

// Produces complete 39-value vectors. A null out makes the function allocate the result, which the
// caller then frees; otherwise outLen, counted in floats, must suffice. winLen must equal the
// frame size given to Wav2MFCC_Init, or every window is refused and counts as zeros. On a null
// return vecSize and nFrames are not written.
float* Wav2MFCC_HCopy(short* pcm, int nSamples, int /*unused*/, int winLen, int shift, float* out, int outLen,
                      int* vecSize, int* nFrames, MfccInfo* info) {
    const int frames = CountFrames(nSamples, winLen, shift);
    if (pcm == nullptr || info == nullptr || frames < 1) return nullptr;
    // For example, 98 frames need 98 * 39 = 3822 floats.
    const long need = static_cast<long>(kVecSize) * frames;
    if (out != nullptr && outLen < need) {
        fprintf(stderr, "too short feature buffer: %d<%ld\n", outLen, need);
        return nullptr;
    }
    if (out == nullptr) out = static_cast<float*>(malloc(sizeof(float) * need));
    StaticVectors(pcm, winLen, shift, frames, out, kVecSize, info);
    // StaticVectors fills only the first 13 values of each vector; this call derives the other 26
    // from them.
    Wav2MFCC_D_A(out, frames, kVecSize);
    if (vecSize) *vecSize = kVecSize;
    if (nFrames) *nFrames = frames;
    return out;
}

// Static values only, without normalisation, at a stride of 13 * m. With m = 3 the layout is the
// one Wav2MFCC_D_A takes, so the rest can be added later.
float* Wav2MFCC_MFCC_E(short* pcm, int nSamples, int /*unused*/, int winLen, int shift, float* out, int outLen,
                       int* vecSize, int* nFrames, int m, MfccInfo* info) {
    const int frames = CountFrames(nSamples, winLen, shift);
    if (pcm == nullptr || info == nullptr || frames < 1 || m < 1) return nullptr;
    const int stride = kStaticSize * m;
    const long need = static_cast<long>(stride) * frames;
    if (out != nullptr && outLen < need) {
        fprintf(stderr, "too short feature buffer: %d<%ld\n", outLen, need);
        return nullptr;
    }
    // Zeroes the unused part of each vector; in a buffer supplied by the caller that part keeps
    // its old contents.
    if (out == nullptr) out = static_cast<float*>(calloc(need, sizeof(float)));
    StaticVectors(pcm, winLen, shift, frames, out, stride, info);
    if (vecSize) *vecSize = stride;
    if (nFrames) *nFrames = frames;
    return out;
}

// Shifts the energies so that the loudest frame becomes 1 and limits the range below it. With a
// maximum of 20, the value 18 becomes -1, and 5 is first raised to 8.49 and becomes about -10.51.
void NormaliseLogE(float* e, int nFrames, int step) {
    if (e == nullptr || nFrames < 1) return;
    float max = e[0];
    for (int t = 1; t < nFrames; ++t)
        if (e[static_cast<long>(t) * step] > max) max = e[static_cast<long>(t) * step];
    const float floorE = max - kLogEFloorRange;
    for (int t = 0; t < nFrames; ++t) {
        float& v = e[static_cast<long>(t) * step];
        v = 1.0f - (max - (v > floorE ? v : floorE));
    }
}

void CMN(float* data, int nCoefs, int nFrames, int step) {
    if (data == nullptr || nFrames < 1) return;
    for (int j = 0; j < nCoefs; ++j) {
        double sum = 0;
        for (int t = 0; t < nFrames; ++t) sum += data[static_cast<long>(t) * step + j];
        const double mean = sum / nFrames;
        for (int t = 0; t < nFrames; ++t) data[static_cast<long>(t) * step + j] -= static_cast<float>(mean);
    }
}

// Scales by the standard deviation without removing the mean, so CMN has to run first to get zero
// mean and unit variance.
void CVN(float* data, int nCoefs, int nFrames, int step) {
    if (data == nullptr || nFrames < 1) return;
    for (int j = 0; j < nCoefs; ++j) {
        double sum = 0, sumSq = 0;
        for (int t = 0; t < nFrames; ++t) {
            const double v = data[static_cast<long>(t) * step + j];
            sum += v;
            sumSq += v * v;
        }
        const double mean = sum / nFrames;
        const double var = sumSq / nFrames - mean * mean;
        // A constant coefficient has no spread to normalise; dividing would blow up rounding noise.
        if (!(var > kMinStd * kMinStd)) continue;
        const double sd = sqrt(var);
        for (int t = 0; t < nFrames; ++t) {
            float& v = data[static_cast<long>(t) * step + j];
            v = static_cast<float>(v / sd);
        }
    }
}

// Regression slope over window frames on either side. For window 2 the divisor is 2 * (1 + 4) =
// 10, and values rising by 1 per frame give (1 * 2 + 2 * 4) / 10 = 1. The source and destination
// columns must not overlap, because later frames still read the source of earlier ones.
void AddDiff(float* data, int nFrames, int step, int srcOffset, int dstOffset, int nCoefs, int window, int head,
             int tail) {
    if (data == nullptr || nFrames < 1 || window < 1) return;
    double norm = 0;
    for (int k = 1; k <= window; ++k) norm += double(k) * k;
    norm *= 2.0;
    // head and tail count valid frames before and after the block that may be read. At 0 the end
    // frames repeat, so the same ramp gives (1 + 4) / 10 = 0.5 at its first frame.
    const int lo = -head, hi = nFrames - 1 + tail;
    for (int t = 0; t < nFrames; ++t) {
        for (int j = 0; j < nCoefs; ++j) {
            double d = 0;
            for (int k = 1; k <= window; ++k) {
                const int fwd = t + k > hi ? hi : t + k;
                const int back = t - k < lo ? lo : t - k;
                d += k * (double(data[static_cast<long>(fwd) * step + srcOffset + j]) -
                          data[static_cast<long>(back) * step + srcOffset + j]);
            }
            data[static_cast<long>(t) * step + dstOffset + j] = static_cast<float>(d / norm);
        }
    }
}

// Expects vectors whose first third holds the static values with the log energy last. Works in
// place and returns data.
float* Wav2MFCC_D_A(float* data, int nFrames, int vecSize) {
    if (data == nullptr || nFrames < 1) return data;
    const int n = vecSize / 3;
    if (vecSize > 5) {
        // The log energy is left out here because NormaliseLogE treats it separately. Both steps
        // precede the differences, which must be taken from normalised values.
        CMN(data, n - 1, nFrames, vecSize);
        CVN(data, n - 1, nFrames, vecSize);
    }
    NormaliseLogE(data + n - 1, nFrames, vecSize);
    AddDiff(data, nFrames, vecSize, 0, n, n, 2, 0, 0);
    // Moving the base by n makes the deltas the source and the last third the destination, so this
    // must follow the delta pass.
    AddDiff(data + n, nFrames, vecSize, 0, n, n, 2, 0, 0);
    return data;
}

// Writes one row of 256 magnitudes per shift and returns a malloc'ed array that the caller frees.
// Of info only the FFT size is checked; the spectra come from a private 16000 Hz set-up with alpha
// 1.
float* Wav2LFB_Hcopy(short* pcm, int nSamples, int /*unused*/, int winLen, int shift, int /*unused2*/,
                     int /*unused3*/, MfccInfo* info) {
    const int kFrame = 512;
    // The frame buffer slides by `shift` inside winLen samples, and each frame reads 512 of them
    // into a 512-point spectrum; any other set-up would reach outside one of the buffers.
    if (pcm == nullptr || info == nullptr || info->fb.fftN != kFrame || winLen < kFrame || shift <= 0 ||
        shift > winLen || nSamples < shift)
        return nullptr;
    // A remainder shorter than one shift is dropped: 1000 samples at shift 160 give 6 frames.
    const int frames = nSamples / shift;
    const int nBins = info->fb.fftN / 2;
    // Its frame size is 512 whatever info->frameSize is, so the length checks in Wav2LFB hold.
    MfccInfo* own = Wav2MFCC_Init(1.0f, 16000, kFrame);
    float* out = static_cast<float*>(malloc(sizeof(float) * static_cast<long>(frames) * nBins));
    // Starts as silence: with winLen 512 and shift 160 the first frame is 352 zeros followed by
    // 160 samples.
    float* buf = static_cast<float*>(calloc(winLen, sizeof(float)));
    float* frame = static_cast<float*>(malloc(sizeof(float) * kFrame));
    for (int i = 0; i < frames; ++i) {
        // Source and destination overlap when shift is below half of winLen, which memcpy would
        // not allow.
        memmove(buf, buf + shift, sizeof(float) * (winLen - shift));
        const short* src = pcm + static_cast<long>(i) * shift;
        for (int t = 0; t < shift; ++t) buf[winLen - shift + t] = src[t];
        // Wav2LFB works in place; the sliding buffer must keep the raw samples.
        memcpy(frame, buf, sizeof(float) * kFrame);
        Wav2LFB(frame, kFrame, out + static_cast<long>(i) * nBins, nBins, nullptr, own);
    }
    free(frame);
    free(buf);
    Wav2MFCC_Free(own);
    return out;
}
