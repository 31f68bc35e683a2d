// The process-wide echo canceller behind SvAECStart / SvAECProcess / SvAECStop.
// All state lives in this file; one thread drives it (see SvAec.h), nothing is locked.
#include "SvAec.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "SvAecState.h"
#include "SvParams.h"
#include "SvSampleRate.h"

namespace {

constexpr int kMaxFrame = 256;         // the static buffers fix the frame
constexpr float kFullScale = 32768.0f;
constexpr float kMaxDelayMs = 128.0f;  // search range 0..128 ms

}  // namespace

CAecApp* pAec = nullptr;
CEstDelay* pEstDelay = nullptr;
CSrc srcBG;   // backing track (one float channel) to the engine rate; block form only
CSrc srcRec;  // microphone (one float channel) to the engine rate; block form only
float g_fBufferBG[276];  // a 256-sample frame plus 20
float g_fBufferRec[266];  // a 256-sample frame plus 10
SrcOutBuffer g_outBufBG;
SrcOutBuffer g_outBufRec;
int16_t* g_sBuffer = nullptr;        // dump pairs of one frame: mic sample i at 2i, output at 2i+1
float* g_fTempBuffer = nullptr;      // mono mix of the backing channels; grows only
int g_nTempBufferSize = 0;           // its capacity in floats
FILE* fpDump = nullptr;
int g_nSamplingRateBG = 24000;
int g_nSamplingRateRec = 44100;

namespace {

WaveFormat FloatMono(int rate) {
    WaveFormat f;
    std::memset(&f, 0, sizeof(f));
    f.wFormatTag = 3;  // IEEE float
    f.nChannels = 1;
    f.nSamplesPerSec = static_cast<uint32_t>(rate);
    f.nAvgBytesPerSec = static_cast<uint32_t>(rate) * 4u;
    f.nBlockAlign = 4;
    f.wBitsPerSample = 32;
    f.cbSize = 0;
    return f;
}

// Points the converter's output at its static frame buffer (emptied) and configures the
// converter for one float channel at `inRate`; a converter configured earlier keeps its setup.
void SetUpConverter(CSrc& src, SrcOutBuffer& out, float* storage, int capacityBytes, int inRate) {
    out.pData = reinterpret_cast<uint8_t*>(storage);
    out.nSize = capacityBytes;
    out.nWritePos = 0;
    out.format = FloatMono(g_nEngineSampleRate);
    SrcSetup setup;
    std::memset(&setup, 0, sizeof(setup));
    setup.pRing = &out;
    setup.format = FloatMono(inRate);
    src.Set(&setup, sizeof(setup));
}

// The converter appends at the write position, so it is the number of bytes held.
int HeldFloats(const SrcOutBuffer& b) { return b.nWritePos / 4; }

// Drops up to `floats` converted samples from the front of a descriptor, never more than it holds.
void Consume(SrcOutBuffer& b, int floats) {
    const int held = HeldFloats(b);
    const int drop = std::min(held, std::max(0, floats));
    float* data = reinterpret_cast<float*>(b.pData);
    std::memmove(data, data + drop, sizeof(float) * static_cast<size_t>(held - drop));
    b.nWritePos -= drop * 4;
}

void WriteDump() {
    if (fpDump == nullptr) return;
    // The dump is little-endian 16-bit; the engine's targets are little-endian.
    fwrite(g_sBuffer, sizeof(int16_t), static_cast<size_t>(2 * g_nBufLen), fpDump);
}

}  // namespace

int SvAecCancellerDelay(int estimate) {
    // Aligning the reference 5 ms early leaves the adaptive filter room for the onset of the
    // echo path's response (and for an estimate a little late).
    return std::max(0, estimate - g_nSamplingRateBG / 200);
}

int SvAECStart(int bgRate, int, int recRate, int, const char* dumpPath) {
    if (fpDump != nullptr) {
        fclose(fpDump);
        fpDump = nullptr;
    }
    if (dumpPath != nullptr) {
        fpDump = fopen(dumpPath, "wb");
        if (fpDump == nullptr) return 2;  // nothing configured
    }
    g_nSamplingRateBG = bgRate;
    SetUpConverter(srcBG, g_outBufBG, g_fBufferBG, g_nBufLen * 4 + 80, bgRate);
    g_nSamplingRateRec = recRate;
    SetUpConverter(srcRec, g_outBufRec, g_fBufferRec, g_nBufLen * 4 + 40, recRate);

    delete pEstDelay;
    delete pAec;
    const int fs = g_nEngineSampleRate;
    pEstDelay = new (std::nothrow) CEstDelay(fs, kMaxDelayMs, 16.0f, kFullScale);
    if (pEstDelay) pEstDelay->EnableEstDelay(1, 64.0f, 64.0f);
    pAec = new (std::nothrow) CAecApp(fs, 32.0f, 32.0f, 16.0f, kFullScale);
    if (pAec) {
        pAec->SetMaxDelay(static_cast<int>(fs * kMaxDelayMs / 1000.0f));
        pAec->SetPostFilterMode(0);
    }
    delete[] g_sBuffer;
    g_sBuffer = new (std::nothrow) int16_t[2 * g_nBufLen + 20]();
    if (pEstDelay == nullptr || pAec == nullptr || g_sBuffer == nullptr) {
        // Out of memory: stopped rather than half started, and not reported as configured.
        SvAECStop();
        return -1;
    }
    return 0;
}

int SvAECProcess(float* mic, float* ref, float* out, int) {
    if (pAec == nullptr || pEstDelay == nullptr || g_sBuffer == nullptr || mic == nullptr || ref == nullptr ||
        out == nullptr)
        return -1;
    const int N = g_nBufLen;
    // The pair buffer only feeds the dump file: without one it is not filled.
    const bool dump = fpDump != nullptr;
    if (dump)
        for (int i = 0; i < N; ++i) g_sBuffer[2 * i] = ClipToInt16(mic[i]);
    const int d = pEstDelay->EstDelay(mic, ref, N);
    pAec->Process(N, out, mic, ref, nullptr, SvAecCancellerDelay(d));
    if (dump) {
        for (int i = 0; i < N; ++i) g_sBuffer[2 * i + 1] = ClipToInt16(out[i]);
        WriteDump();
    }
    return 0;
}

int SvAECProcess(float* mic, float* const* bg, float* out, int n, int* bgUsed) {
    if (mic == nullptr || bgUsed == nullptr) return 1;
    *bgUsed = 0;
    if (pAec == nullptr || pEstDelay == nullptr || g_sBuffer == nullptr) return -1;
    if (n <= 0) return 0;
    const int N = g_nBufLen;
    const bool hasBg = bg != nullptr && bg[0] != nullptr;
    // Without an output buffer the output goes over the microphone buffer, never past its end.
    float* const micEnd = mic + n;
    float* outPos = out != nullptr ? out : mic;
    int bgOffset = 0;
    int left = n;
    while (left > 0) {
        const float needRec = (N * 4 - g_outBufRec.nWritePos) / 4.0f;
        int e = static_cast<int>(needRec * g_nSamplingRateRec / g_nEngineSampleRate + 0.5f);
        e = std::max(1, std::min(e, left));  // at least one sample per step, so the loop ends
        srcRec.Process(mic, e);
        if (HeldFloats(g_outBufRec) >= N) {
            const float* recFrame = g_fBufferRec;
            for (int i = 0; i < N; ++i) {
                g_sBuffer[2 * i] = ClipToInt16(recFrame[i]);
                g_sBuffer[2 * i + 1] = 0;
            }
            if (hasBg) {
                const float needBg = (N * 4 - g_outBufBG.nWritePos) / 4.0f;
                const int k = std::max(0, static_cast<int>(needBg * g_nSamplingRateBG / g_nEngineSampleRate + 0.5f));
                if (g_nTempBufferSize < k) {
                    delete[] g_fTempBuffer;
                    g_fTempBuffer = new (std::nothrow) float[k];
                    g_nTempBufferSize = g_fTempBuffer != nullptr ? k : 0;
                }
                if (g_fTempBuffer != nullptr && k > 0) {
                    const float* first = bg[0] + bgOffset;
                    if (bg[1] != nullptr) {
                        const float* second = bg[1] + bgOffset;
                        for (int i = 0; i < k; ++i) g_fTempBuffer[i] = (first[i] + second[i]) * 0.5f;
                    } else {
                        std::copy_n(first, k, g_fTempBuffer);
                    }
                    srcBG.Process(g_fTempBuffer, k);
                    if (HeldFloats(g_outBufBG) < N)
                        fprintf(stderr, "Error! BG SRC result not enough! (%lu)\n",
                                static_cast<unsigned long>(HeldFloats(g_outBufBG)));
                    *bgUsed += k;
                    bgOffset += k;
                }
                const int d = pEstDelay->EstDelay(g_fBufferRec, g_fBufferBG, N);
                const int room = out != nullptr ? N : static_cast<int>(std::max<long>(0, micEnd - outPos));
                float lastFrame[kMaxFrame];
                float* dst = room < N ? lastFrame : outPos;
                pAec->Process(N, dst, g_fBufferRec, g_fBufferBG, nullptr, SvAecCancellerDelay(d));
                for (int i = 0; i < N; ++i) g_sBuffer[2 * i + 1] = ClipToInt16(dst[i]);
                if (dst == lastFrame) std::copy_n(lastFrame, room, outPos);
                outPos += std::min(room, N);
                Consume(g_outBufBG, N);
            }
            WriteDump();
            Consume(g_outBufRec, N);
        }
        mic += e;
        left -= e;
    }
    return 0;
}

int SvAECStop() {
    if (fpDump != nullptr) {
        fclose(fpDump);
        fpDump = nullptr;
    }
    delete[] g_fTempBuffer;
    g_fTempBuffer = nullptr;
    g_nTempBufferSize = 0;
    delete pEstDelay;
    pEstDelay = nullptr;
    delete pAec;
    pAec = nullptr;
    delete[] g_sBuffer;
    g_sBuffer = nullptr;
    return 0;
}
