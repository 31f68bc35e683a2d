/*
 * Produces the late reverb from four delay lines fed back into each other. SetFormat must come
 * first, to create the lines and scratch buffers; SetParams or SetCoef then gives each line its
 * length, damping and gain. The multi-channel calls end in Run, which reads the lines, low-passes
 * their outputs, adds the optional sends, writes the four results out and stores the input plus
 * the mixed feedback in the lines.
 */
#include "CReverbNet.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

const float Random_delay_ratio[4] = {0.746f, 0.0f, 0.273f, 0.638f};

CReverbNet::CReverbNet() : m_nMinLen(44100), m_nFrame(0) {
    for (int i = 0; i < 4; ++i) {
        m_pLoopIn[i] = m_pDelayed[i] = nullptr;
        m_fY[i] = m_fB[i] = m_fK[i] = 0.0f;
        m_nLen[i] = 0;
    }
}

CReverbNet::~CReverbNet() {}

int CReverbNet::Update() { return 0; }
int CReverbNet::GetFade() { return 0; }
int CReverbNet::Process(float*, int) { return 0; }
int CReverbNet::Process(float*, float*, int) { return 0; }

int CReverbNet::SetFormat(WAVEFORMATEXTENSIBLE* f, int frameLen) {
    if (frameLen <= 0 || CAudUnitBase2::SetFormat(f) != 0) return -1;
    SetFrameLen(frameLen);
    WAVEFORMATEXTENSIBLE mono = *f;
    mono.nChannels = 1;
    if (m_nFrame != frameLen) {
        m_Scratch.assign(8 * (size_t)frameLen, 0.0f);
        for (int i = 0; i < 4; ++i) {
            m_pLoopIn[i] = m_Scratch.data() + (size_t)i * frameLen;
            m_pDelayed[i] = m_Scratch.data() + (size_t)(4 + i) * frameLen;
        }
        m_nFrame = frameLen;
    }
    for (auto& line : m_pLine) {
        if (!line) line.reset(new CDelayBuffer());
        if (line->SetFormat(&mono, 1.2f, frameLen) != 0) return -1;
    }
    return 0;
}

void CReverbNet::SetParams(float size, float diffusion, float decayTime, float hfReference, float decayHFRatio) {
    const float rate = (float)GetFormat()->nSamplesPerSec;
    // Both branches give 17.5 at size 2.5, so there is no jump; size 10 gives 25, and a base of
    // 44,100 then makes a line of 3,340 samples.
    const float S = size < 2.5f ? (size + 1.0f) * 5.0f : size + 15.0f;
    int shortest = 65535;
    for (int i = 0; i < 4; ++i) {
        // A factor within +-5 %; scaled by the generator's own range so that no integer
        // arithmetic can overflow.
        const double u = 2.0 * ((double)rand() / ((double)RAND_MAX + 1.0)) - 1.0;
        const double jitter = 1.0 + 0.05 * u;
        const int base = (int)((jitter * Random_delay_ratio[i] * diffusion + 1.0) * rate);
        const int L = (int)((float)base * S / 330.0f);
        m_nLen[i] = L;
        if (L < shortest) shortest = L;
        // Gain per pass that ends 60 dB down after decayTime: a 0.05 s line at 1 s gives 10^-0.15
        // = 0.708, and 20 passes multiply to 0.001.
        const float g = (float)pow(10.0, -3.0 * L / ((double)decayTime * rate));
        float B = 0.0f;
        // Near a ratio of 1, x approaches 1 and the division by x - 1 breaks down, so there B
        // stays 0.
        if (decayHFRatio < 0.99f) {
            const double x = pow((double)g, 2.0 * (1.0 - 1.0 / decayHFRatio));
            const double c = cos(6.283185307179586 * hfReference / rate);
            const double t = (1.0 - c) / (x - 1.0) + 1.0;
            B = (float)((t - sqrt(t * t - 1.0)) * 0.99);
        }
        m_fB[i] = B;
        // Keeps the filter's gain at zero frequency at g, whatever B is.
        m_fK[i] = (1.0f - B) * g;
        // Old contents would replay at the new length, so a parameter change cuts the tail.
        if (m_pLine[i]) m_pLine[i]->Clear();
        m_fY[i] = 0.0f;
    }
    m_nMinLen = shortest;
}

// A null array leaves its values as they are; the lines keep their contents and only the filter
// states restart.
void CReverbNet::SetCoef(int* lengths, float* damping, float* gains) {
    int shortest = 65535;
    for (int i = 0; i < 4; ++i) {
        if (lengths) m_nLen[i] = lengths[i];
        if (damping) m_fB[i] = damping[i];
        if (gains) m_fK[i] = gains[i];
        if (m_nLen[i] < shortest) shortest = m_nLen[i];
        m_fY[i] = 0.0f;
    }
    m_nMinLen = shortest;
}

int CReverbNet::Run(float** in, float** sends, float** out, int n, bool withSends) {
    if (m_nFrame <= 0 || !m_pLine[0]) return 0;
    for (int pos = 0; pos < n; pos += m_nFrame) {
        const int m = n - pos < m_nFrame ? n - pos : m_nFrame;
        // The whole frame's line outputs are read before the frame is written; every line is
        // longer than a frame.
        for (int i = 0; i < 4; ++i)
            if (m_pLine[i]->GetData(m_pDelayed[i], m, m_nLen[i]) == 0) memset(m_pDelayed[i], 0, sizeof(float) * (size_t)m);
        const float* x0 = in[0] + pos;
        const float* x1 = in[1] + pos;
        float* o[4] = {out[0] + pos, out[1] + pos, out[2] + pos, out[3] + pos};
        for (int k = 0; k < m; ++k) {
            const float x = withSends ? (x0[k] + x1[k]) * 0.5f : (x0[k] + x1[k]) / 1.414f;
            float y[4];
            for (int i = 0; i < 4; ++i) {
                m_fY[i] = m_fB[i] * m_fY[i] + m_fK[i] * m_pDelayed[i][k];
                y[i] = m_fY[i];
                if (withSends) y[i] += 0.5f * sends[i][pos + k];
            }
            // This mix keeps the energy: outputs of 1000, 0, 0, 0 return as -500, 500, 500, 500,
            // so the decay comes from the line filters alone.
            const float half = 0.5f * (y[0] + y[1] + y[2] + y[3]);
            for (int i = 0; i < 4; ++i) {
                o[i][k] = y[i];
                m_pLoopIn[i][k] = x + half - y[i];
            }
        }
        for (int i = 0; i < 4; ++i) m_pLine[i]->Process(m_pLoopIn[i], m);
    }
    return n;
}

int CReverbNet::ProcessNew(float** in, float** sends, float** out, int n) { return Run(in, sends, out, n, true); }
int CReverbNet::ProcessNew(float** in, float** sends, int n) { return Run(in, sends, in, n, true); }
int CReverbNet::Process(float** in, float** out, int n) { return Run(in, nullptr, out, n, false); }
// In place, io still needs four channels: two are read and four written.
int CReverbNet::Process(float** io, int n) { return Run(io, nullptr, io, n, false); }
