// Frequency track of the offline PSOLA corrector.
#include "PC_Pitch.h"

bool PC_Pitch::getVoicedIntervalAfter(float t, float& left, float& right) const {
    int k = timeToHighIndex(t);
    if (k < 0) k = 0;
    while (k < m_nCount && !isVoicedValue(m_pValues[k])) ++k;
    if (k >= m_nCount) return false;
    int e = k;
    while (e + 1 < m_nCount && isVoicedValue(m_pValues[e + 1])) ++e;
    // Frame times are centres, so half a step on either side covers whole frames: with 16 ms steps
    // from 8 ms, frames 3 to 5 give 48 to 96 ms.
    left = indexToTime(static_cast<float>(k)) - m_dt / 2.0f;
    right = indexToTime(static_cast<float>(e)) + m_dt / 2.0f;
    if (left < m_tmin) left = m_tmin;
    if (right > m_tmax) right = m_tmax;
    return true;
}
