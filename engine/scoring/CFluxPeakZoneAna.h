// Flux peak zones of a stretch of analysed frames: picks peaks in a per-frame flux track,
// grows each into a zone bounded by drops of the amplitude envelope, and classifies each zone
// as voiced or unvoiced with a degree of voicing.
//
// Units: frame indices into the caller's arrays; envelopes on the input scale; centres in Hz.
// Threads: none; owned by the sentence aligner and called from its thread. Keeps only the
// three averages of the last analysis; allocates nothing.
#pragma once

#include <stdint.h>

#include "VocalFeature2.h"

struct FluxPeakZoneInfo {
    int16_t nPeakFrm;   // frame of the peak
    int16_t nStartFrm;
    int16_t nEndFrm;    // first frame after the zone
    float fPeakFlux;    // flux at the peak
    float fAvgEnv;      // mean fFrmEnv over the zone; 0 for an empty zone
    int16_t nVoiced;    // 1 voiced
    float fVoicing;     // 1.0 voiced, else a degree of voicing 0..1
};

class CFluxPeakZoneAna {
public:
    // minPeakDist in frames, minPeakFlux on the flux scale, envFloor on the envelope scale.
    CFluxPeakZoneAna(int minPeakDist, float minPeakFlux, float envFloor, int frameMs);
    ~CFluxPeakZoneAna() {}

    // Analyses n frames (flux[i] belongs to feat[i]); feat holds n + 1 records. zones holds one
    // zone per possible peak. count receives the number of zones.
    void GetFluxPeakZone(FluxPeakZoneInfo* zones, int& count, float* flux, VocalFeature2* feat, int n);
    // The peak picking alone.
    void FindPZPos(FluxPeakZoneInfo* zones, int& count, float* flux, int n);
    // The three averages alone.
    void CalBlkAvgPar(FluxPeakZoneInfo* zones, int count, float* flux, VocalFeature2* feat, int n);

    float MeanVoicedEnv() const { return m_fMeanVoicedEnv; }
    float MeanPeakFlux() const { return m_fMeanPeakFlux; }
    float MeanVoicedRel() const { return m_fMeanVoicedRel; }

private:
    void SetPZPara(FluxPeakZoneInfo* zones, int count, VocalFeature2* feat, int n);
    void CalPZUVType(FluxPeakZoneInfo* zones, int count, VocalFeature2* feat);

    int m_nFrameMs;
    int m_nMinPeakDist;      // frames
    float m_fMinPeakFlux;
    float m_fReplaceRatio;   // a close peak moves the zone when larger than this times the last
    float m_fEnvFloor;       // E0, used when no frame is voiced
    int m_nMinRun;           // frames (80 ms)
    float m_fRelThreshold;   // 0.6

    float m_fMeanVoicedEnv;
    float m_fMeanPeakFlux;
    float m_fMeanVoicedRel;
};
