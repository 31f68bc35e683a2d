/*
 * Finds onset peaks in a spectral flux curve and turns each into a zone with a start, an end, a
 * mean level and a voicing weight. GetFluxPeakZone runs the steps in a fixed order: peaks are
 * picked, block means are taken from the reliable frames, bounds are drawn around the peaks, and
 * voicing is judged inside them. The mean voiced envelope is the state the last two steps share,
 * so it must be computed before them. No capacity is passed, so the caller's zone array must have
 * room for up to one zone per two frames.
 */
#include "CFluxPeakZoneAna.h"

namespace {
const float kSibilantHz = 3700.0f;   // centres at or above: fricative noise
const float kMidLowHz = 2000.0f;     // 2000..3700 Hz: breathy, not a sung onset
}  // namespace

CFluxPeakZoneAna::CFluxPeakZoneAna(int minPeakDist, float minPeakFlux, float envFloor, int frameMs)
    : m_nFrameMs(frameMs > 0 ? frameMs : 16),
      m_nMinPeakDist(minPeakDist),
      m_fMinPeakFlux(minPeakFlux),
      m_fReplaceRatio(1.0f),
      m_fEnvFloor(envFloor),
      m_fRelThreshold(0.6f),
      m_fMeanVoicedEnv(0.0f),
      m_fMeanPeakFlux(0.0f),
      m_fMeanVoicedRel(0.0f) {
    // The shortest noise that counts, 80 ms, as a number of frames: 5 at 16 ms. The frames are
    // counted over a zone and need not be adjacent.
    m_nMinRun = 80 / m_nFrameMs;
}

void CFluxPeakZoneAna::FindPZPos(FluxPeakZoneInfo* zones, int& count, float* flux, int n) {
    count = 0;
    if (!zones || !flux || n < 3) return;
    // Starting at 0 drops a peak closer than the minimum distance to the first frame, as there is
    // no zone yet for it to replace.
    int lastPos = 0;
    float lastVal = 100000.0f;
    for (int j = 1; j <= n - 2; ++j) {
        // Strict on the left and loose on the right, so a flat top is taken once, at its first
        // frame.
        if (!(flux[j - 1] < flux[j] && flux[j] >= flux[j + 1] && flux[j] > m_fMinPeakFlux)) continue;
        if (j - lastPos >= m_nMinPeakDist) {
            FluxPeakZoneInfo& z = zones[count++];
            z = FluxPeakZoneInfo{};
            z.nPeakFrm = static_cast<int16_t>(j);
            z.fPeakFlux = flux[j];
            lastPos = j;
            lastVal = flux[j];
        } else if (count > 0 && flux[j] > m_fReplaceRatio * lastVal) {
            // A close but stronger peak moves the zone instead of adding one. With distance 6, a
            // peak of 0.5 at frame 10 and one of 0.8 at 13 leave one zone at 13, and the next can
            // open at 19.
            zones[count - 1].nPeakFrm = static_cast<int16_t>(j);
            zones[count - 1].fPeakFlux = flux[j];
            lastPos = j;
            lastVal = flux[j];
        }
    }
}

void CFluxPeakZoneAna::CalBlkAvgPar(FluxPeakZoneInfo* zones, int count, float* /*flux*/, VocalFeature2* feat, int n) {
    if (!feat || n < 0) n = 0;
    if (!zones) count = 0;
    // Double sums: frames of equal reliability must not end up above their own mean.
    double relSum = 0.0;
    int relCount = 0;
    for (int i = 0; i < n; ++i)
        if (feat[i].fReliability >= m_fRelThreshold) {
            relSum += feat[i].fReliability;
            ++relCount;
        }
    // The mean becomes a stricter threshold for the level: reliabilities 0.5, 0.7 and 0.9 give
    // 0.8, so only the last frame's envelope counts.
    m_fMeanVoicedRel = relCount ? static_cast<float>(relSum / relCount) : m_fRelThreshold;
    double envSum = 0.0;
    int envCount = 0;
    for (int i = 0; i < n; ++i)
        if (feat[i].fReliability >= m_fMeanVoicedRel) {
            envSum += feat[i].fFrmEnv;
            ++envCount;
        }
    // Without voiced frames the level is set so that the quarter of it used as a threshold in
    // SetPZPara equals the envelope floor.
    m_fMeanVoicedEnv = envCount ? static_cast<float>(envSum / envCount) : 4.0f * m_fEnvFloor;
    if (count <= 0) {
        m_fMeanPeakFlux = 4.0f * m_fMinPeakFlux;
        return;
    }
    float fluxSum = 0.0f;
    for (int i = 0; i < count; ++i) fluxSum += zones[i].fPeakFlux;
    m_fMeanPeakFlux = fluxSum / count;
}

void CFluxPeakZoneAna::SetPZPara(FluxPeakZoneInfo* zones, int count, VocalFeature2* feat, int n) {
    const float E = m_fMeanVoicedEnv;
    const int dist = m_nMinPeakDist;
    // First bounds from the mean voiced envelope.
    for (int i = 0; i < count; ++i) {
        FluxPeakZoneInfo& z = zones[i];
        const int p = z.nPeakFrm;
        const int q = i + 1 < count ? zones[i + 1].nPeakFrm : n;
        const int pPrev = i > 0 ? zones[i - 1].nPeakFrm : 0;
        // The start stays on the peak unless a frame below a quarter of the mean level is found
        // behind it, no nearer to the previous peak than the minimum distance.
        int start = p;
        if (p >= pPrev + dist)
            for (int k = p; k >= pPrev + dist; --k)
                if (feat[k].fFrmEnv < E / 4.0f) {
                    start = k;
                    break;
                }
        z.nStartFrm = static_cast<int16_t>(start);
        if (i > 0 && start < zones[i - 1].nEndFrm) zones[i - 1].nEndFrm = static_cast<int16_t>(start);
        // The search for the end skips the frames right after the peak, but at most half the gap
        // to the next: peaks at 20 and 26 with distance 8 start it at 23.
        const int half = (q - p) / 2;
        int end = q;
        for (int k = p + (dist < half ? dist : half); k < q; ++k)
            if (feat[k].fFrmEnv < E / 4.0f) {
                end = k;
                break;
            }
        z.nEndFrm = static_cast<int16_t>(end);
    }
    // Mean envelope and voicing of each zone.
    for (int i = 0; i < count; ++i) {
        FluxPeakZoneInfo& z = zones[i];
        float sum = 0.0f;
        for (int k = z.nStartFrm; k < z.nEndFrm; ++k) sum += feat[k].fFrmEnv;
        const int len = z.nEndFrm - z.nStartFrm;
        z.fAvgEnv = len > 0 ? sum / len : 0.0f;
        // More than half the length or more than 4 reliable frames make a zone voiced, so a
        // 20-frame zone needs 5 and a 6-frame zone needs 4.
        int c = 0;
        for (int k = z.nStartFrm; k <= z.nEndFrm; ++k)
            if (feat[k].fReliability >= m_fRelThreshold) ++c;
        z.nVoiced = (c > len / 2 || c > 4) ? 1 : 0;
    }
    // Second bounds from each zone's own level.
    int e = 0;
    bool prevVoiced = true;
    float prevMean = E;
    for (int i = 0; i < count; ++i) {
        FluxPeakZoneInfo& z = zones[i];
        // After a voiced zone the smaller of the two means sets the level, so the start can reach
        // further back into a soft onset. The means stay those of the first bounds; they are not
        // taken again after the bounds move.
        const float ref = prevVoiced ? (prevMean < z.fAvgEnv ? prevMean : z.fAvgEnv) : z.fAvgEnv;
        if (e < z.nStartFrm) {
            int s = z.nStartFrm;
            while (s > e && feat[s].fFrmEnv > ref / 4.0f) --s;
            z.nStartFrm = static_cast<int16_t>(s);
        }
        // The previous zone keeps at least the minimum distance after its peak, which can carry it
        // past this start; the later zone wins.
        if (i > 0 && zones[i - 1].nEndFrm > z.nStartFrm) zones[i - 1].nEndFrm = z.nStartFrm;
        if (z.nVoiced) {
            const int limit = i + 1 < count ? zones[i + 1].nStartFrm : n;
            // Only voiced zones get a new end, at the first frame down to a quarter of their own
            // mean, such as 200 for a mean of 800; otherwise they run on to the next zone.
            const int from = z.nPeakFrm + m_nMinPeakDist;
            int end = from > limit ? from : limit;
            for (int k = from; k < limit; ++k)
                if (feat[k].fFrmEnv <= z.fAvgEnv / 4.0f) {
                    end = k;
                    break;
                }
            z.nEndFrm = static_cast<int16_t>(end);
        }
        e = z.nEndFrm;
        prevVoiced = z.nVoiced != 0;
        prevMean = z.fAvgEnv;
    }
}

void CFluxPeakZoneAna::CalPZUVType(FluxPeakZoneInfo* zones, int count, VocalFeature2* feat) {
    const float E = m_fMeanVoicedEnv;
    for (int i = 0; i < count; ++i) {
        FluxPeakZoneInfo& z = zones[i];
        if (z.nVoiced) {
            z.fVoicing = 1.0f;
            continue;
        }
        const float ratio = E > 0.0f ? z.fAvgEnv / E : 0.0f;
        if (ratio > 1.0f) {
            z.fVoicing = 1.0f;
            continue;
        }
        z.fVoicing = ratio;
        // The scan runs on to the next zone's start, so noise in the gap between two zones counts
        // towards the earlier one.
        const int last = i + 1 < count ? zones[i + 1].nStartFrm : z.nEndFrm;
        int high = 0, mid = 0;
        for (int k = z.nStartFrm; k <= last; ++k) {
            // Near-silent frames are left out, as their spectral centre says little about the
            // sound.
            if (!(feat[k].fFrmEnv > 0.1f * E)) continue;
            const float c = feat[k].fSpecCentre;
            if (c >= kSibilantHz) ++high;
            if (c >= kMidLowHz && c <= kSibilantHz) ++mid;
        }
        // A fricative onset is half voiced; breathy noise in the middle band is not an onset.
        if (high >= m_nMinRun) z.fVoicing = 2.0f * ratio < 1.0f ? 2.0f * ratio : 1.0f;
        // Tested last so that it overrides the fricative case: a ratio of 0.3 with 5 high frames
        // gives 0.6, but 5 middle frames as well bring it to 0. A centre of exactly 3700 Hz counts
        // in both bands.
        if (mid >= m_nMinRun) z.fVoicing = 0.0f;
    }
}

void CFluxPeakZoneAna::GetFluxPeakZone(FluxPeakZoneInfo* zones, int& count, float* flux, VocalFeature2* feat, int n) {
    count = 0;
    if (!zones || !flux || !feat || n <= 0) return;
    FindPZPos(zones, count, flux, n);
    CalBlkAvgPar(zones, count, flux, feat, n);
    // The block means have been refreshed even when no peak was found.
    if (count == 0) return;
    SetPZPara(zones, count, feat, n);
    CalPZUVType(zones, count, feat);
}
