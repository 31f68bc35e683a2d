// Base of the fixed-ratio stages (2x, 3x, 4x, 6x, 32 <-> 48 kHz, 44.1 <-> 48 kHz). They share
// their set-up, block step and reset; each stage supplies its filter in both directions.
// Units: float samples on the 16-bit scale; capacities in frames per channel.
// Not thread-safe: owned and driven by one CSrc.
#pragma once

#include "CSrcCommon.h"

SRC_FAMILY_NAMESPACE_BEGIN

class CSrcRatioStage : public CSrcCommon {
public:
    // `history`: samples kept in front of each channel's input. The input capacity is the output
    // capacity scaled by lowRate/highRate when interpolating (highRate/lowRate when decimating),
    // plus `round`, down to a multiple of 4.
    CSrcRatioStage(long history, long lowRate, long highRate, long round);
    ~CSrcRatioStage() override = default;

    using CSrcCommon::Set;
    bool Set(bool up, long outputCapacity, float** outputs) override;
    long Process(long frames) override;  // Upsample or Downsample of the clamped block
    void Reset() override;

    virtual long Upsample(long frames) = 0;
    virtual long Downsample(long frames) = 0;

protected:
    // Fractional-ratio filtering: each output of each channel is sum_b row[b] * x[p - b] over
    // `taps` taps of the row rowOf() picks, x at input p; step() then moves phase and position.
    template <class RowOf, class Step>
    long FilterRows(long n, int taps, RowOf rowOf, Step step) {
        long written = 0;
        while (m_nPos < n && written < m_nOutCap) {
            const float* row = rowOf();
            for (int c = 0; c < m_nChannels; ++c) {
                const float* x = m_pIn[c] + m_nPos;
                float acc = 0.0f;
                for (int b = 0; b < taps; ++b) acc += row[b] * x[-b];
                m_pOut[c][written] = acc;
            }
            ++written;
            step();
        }
        EndBlock(n, (taps - 1) - m_nHistory);
        return written;
    }

private:
    const long m_nStageHistory;  // samples
    const long m_nLowRate;       // the capacity ratio's two sides (Hz, or 1 and the factor)
    const long m_nHighRate;
    const long m_nRound;         // frames added before rounding the capacity down to 4
};

SRC_FAMILY_NAMESPACE_END
