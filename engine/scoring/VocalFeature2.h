// One analysed frame of the vocal feature extractor, six 32-bit floats.
#pragma once

struct VocalFeature2 {
    float fF0;             // Hz: the frame's best harmonic-sum candidate; the smoothed path
                           // value once its batch is complete
    float fReliability;    // normalised autocorrelation at the period, at most 1; 0 when weak
    float fSpecEneFlux;    // spectral energy flux of 100 Hz..4 kHz, never negative
    float fFrmEnv;         // mean amplitude envelope over the frame's new samples (input scale)
    float fSpecCentre;     // spectral centre in Hz from 200 Hz up; 0 for a weak spectrum
    float fMaxSpecEneFlux; // larger of fSpecEneFlux and the 4..7.8 kHz flux; the block splitter
                           // replaces it by the smoothed flux in its history
};
static_assert(sizeof(VocalFeature2) == 24, "VocalFeature2 is six floats");
