/*
 * Turns a direction and output size into input buffers, then sends each clamped block to the
 * derived stage's filter for that direction.
 */
#include "CSrcRatioStage.h"

SRC_FAMILY_NAMESPACE_BEGIN

CSrcRatioStage::CSrcRatioStage(long history, long lowRate, long highRate, long round)
    : m_nStageHistory(history), m_nLowRate(lowRate), m_nHighRate(highRate), m_nRound(round) {}

bool CSrcRatioStage::Set(bool up, long outputCapacity, float** outputs) {
    SetOutputs(outputCapacity, outputs);
    m_bUp = up;
    // For 480 outputs at 44100 to 48000 with round 4: 441 + 4 = 445, cut to 444.
    const long cap = up ? ((m_nOutCap * m_nLowRate / m_nHighRate + m_nRound) & ~3L)
                        : ((m_nOutCap * m_nHighRate / m_nLowRate + m_nRound) & ~3L);
    Allocate(m_nStageHistory, cap);
    // The call is virtual, so a stage that keeps a phase clears it here too.
    Reset();
    return true;
}

void CSrcRatioStage::Reset() { ResetBuffers(); }

long CSrcRatioStage::Process(long frames) {
    m_nBlock = ClampBlock(frames);
    return m_bUp ? Upsample(m_nBlock) : Downsample(m_nBlock);
}

SRC_FAMILY_NAMESPACE_END
