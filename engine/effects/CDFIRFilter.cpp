/*
 * Filters audio by summing scaled, delayed copies of the input. SetFormat builds the delay line
 * and scratch frames, SetCoef then sizes the tap tables, and SetPosBuffer fills in the positions.
 * Process cuts a block into pieces of at most one frame, writes each piece to the delay line, then
 * reads it back at each tap's distance and adds it to the output. Coefficients and positions share
 * one layout and tap count, so Resize replaces both together.
 */
#include "CDFIRFilter.h"

#include <string.h>

CDFIRFilter::CDFIRFilter() : m_nTaps(0), m_nChannels(1), m_nFrame(0) {
    for (float*& p : m_pScratch) p = nullptr;
}

CDFIRFilter::~CDFIRFilter() {}

int CDFIRFilter::Update() { return 0; }
int CDFIRFilter::GetFade() { return 0; }

int CDFIRFilter::SetFormat(WAVEFORMATEXTENSIBLE* f, int frameLen) {
    if (frameLen <= 0 || CAudUnitBase2::SetFormat(f) != 0) return -1;
    SetFrameLen(frameLen);
    if (!m_pDelay) m_pDelay.reset(new CDelayBuffer());
    const int channels = f->nChannels;
    if (m_pDelay->SetFormat(f, 0.05f, frameLen) != 0) return -1;
    m_nFrame = frameLen;
    m_Scratch.assign((size_t)channels * frameLen, 0.0f);
    for (int c = 0; c < kMaxUnitChannels; ++c) m_pScratch[c] = c < channels ? m_Scratch.data() + (size_t)c * frameLen : nullptr;
    // The tap tables are laid out by channel count, so a new count zeroes coefficients and
    // positions but keeps m_nTaps; with an unchanged count the taps survive a new format.
    if (channels != m_nChannels) {
        m_nChannels = channels;
        Resize(m_nTaps);
    }
    return 0;
}

void CDFIRFilter::Resize(int taps) {
    m_nTaps = taps < 0 ? 0 : taps;
    m_Pos.assign((size_t)m_nChannels * m_nTaps, 0);
    m_Coef.assign((size_t)m_nChannels * m_nTaps, 0.0f);
}

int CDFIRFilter::SetCoef(int taps, float* coef) {
    // Resize also zeroes the positions, so SetPosBuffer has to come after SetCoef; until then each
    // tap reads at delay 0.
    Resize(taps);
    if (coef) memcpy(m_Coef.data(), coef, sizeof(float) * (size_t)m_nTaps);
    return 0;
}

int CDFIRFilter::SetCoef(int taps, float** coef) {
    Resize(taps);
    if (!coef) return -1;
    for (int c = 0; c < m_nChannels; ++c)
        if (coef[c]) memcpy(m_Coef.data() + (size_t)c * m_nTaps, coef[c], sizeof(float) * (size_t)m_nTaps);
    return 0;
}

void CDFIRFilter::SetPosBuffer(int* pos) {
    if (pos) memcpy(m_Pos.data(), pos, sizeof(int) * (size_t)m_nTaps);
}

void CDFIRFilter::SetPosBuffer(int** pos) {
    if (!pos) return;
    for (int c = 0; c < m_nChannels; ++c)
        if (pos[c]) memcpy(m_Pos.data() + (size_t)c * m_nTaps, pos[c], sizeof(int) * (size_t)m_nTaps);
}

void CDFIRFilter::ReadDelayed(int m, int delay) {
    if (m_pDelay->GetData(m_pScratch, m, delay) == 0)
        for (int c = 0; c < m_nChannels; ++c) memset(m_pScratch[c], 0, sizeof(float) * (size_t)m);
}

int CDFIRFilter::Process(float* in, float* out, int n) {
    if (!m_pDelay || m_nFrame <= 0) return 0;
    // At most one frame at a time: the scratch frames hold one.
    for (int pos = 0; pos < n; pos += m_nFrame) {
        const int m = n - pos < m_nFrame ? n - pos : m_nFrame;
        m_pDelay->Process(in + pos, m); // the input is in the line now, so out may be in
        float* y = out + pos;
        memset(y, 0, sizeof(float) * (size_t)m);
        for (int t = 0; t < m_nTaps; ++t) {
            // The piece is already in the line, so delay 0 returns it unchanged; a tap at 176 with
            // coefficient 0.5 adds half the input from 176 samples earlier.
            ReadDelayed(m, m_Pos[t]);
            const float c = m_Coef[t];
            const float* x = m_pScratch[0];
            for (int k = 0; k < m; ++k) y[k] += c * x[k];
        }
    }
    return n;
}

int CDFIRFilter::Process(float* io, int n) { return Process(io, io, n); }

int CDFIRFilter::Process(float** in, float** out, int n) {
    if (!m_pDelay || m_nFrame <= 0) return 0;
    float* inPos[kMaxUnitChannels];
    for (int pos = 0; pos < n; pos += m_nFrame) {
        const int m = n - pos < m_nFrame ? n - pos : m_nFrame;
        for (int c = 0; c < m_nChannels; ++c) inPos[c] = in[c] + pos;
        // Each channel goes in before any output is cleared, because out may share its buffers
        // with in.
        m_pDelay->Process(inPos, m);
        for (int c = 0; c < m_nChannels; ++c) {
            float* y = out[c] + pos;
            memset(y, 0, sizeof(float) * (size_t)m);
            for (int t = 0; t < m_nTaps; ++t) {
                ReadDelayed(m, m_Pos[(size_t)c * m_nTaps + t]);
                const float coef = m_Coef[(size_t)c * m_nTaps + t];
                const float* x = m_pScratch[c];
                for (int k = 0; k < m; ++k) y[k] += coef * x[k];
            }
        }
    }
    return n;
}

int CDFIRFilter::Process(float** io, int n) { return Process(io, io, n); }
