// Sub-harmonic-summation pitch tracker of the singing voice, one frame (hop) at a time.
//
// Each frame scores a logarithmic grid of candidate frequencies by summing weighted,
// interpolated spectral magnitudes at their harmonics, keeps the best candidate of each
// 1.5-semitone band, picks a band by a one-frame path search, and every five frames revises
// the last five pitches by a longer path search with an octave check. Reliability is the
// normalised autocorrelation at the pitch period; while the voice is unreliable or under the
// noise floor the previous pitch is held, so the tracker always reports a grid frequency.
//
// Units: samples on the input scale `fullScale` (the engine passes 32768, the 16-bit scale);
// pitches in Hz; reliabilities -1..1 (below 0.5 unvoiced); envelope, noise floor and voiced
// level on the input scale.
// Threads: not thread-safe; one tracker per take, driven from the scoring session's thread.
// Reads g_fA4 and g_bHighResPitch at construction and g_bSilentBuffer once per hop-form call.
// Owner: the frame scorer, which creates one per take. All memory is allocated once, in the
// constructor; analysing a frame allocates nothing.
#pragma once

#include <stdint.h>

// Seven settings of the tracker (see g_workMode for the defaults).
struct WorkMode {
    int32_t nShortPath;     // 1: per-frame path search over neighbouring bands; 0: best band
    int32_t nDoubleFft;     // 1: FFT twice the normal size (512 at 16 kHz, 256 at 8 kHz)
    int32_t nReserved;      // kept, not used
    int32_t nSpanExtra;     // grid span in semitones beyond four octaves
    int32_t nStartBelowA2;  // grid starts this many semitones below A2 (g_fA4 / 4)
    int32_t nPathReach;     // a band may follow any band at most this many bands away
    int32_t nBatchFrames;   // frames per revision batch (the batch always wraps after 5)
};

// {1, 0, 1, 9, 9, 3, 5}; the frame scorer sets the batch length to 5 before each construction.
extern WorkMode g_workMode;

class CSHSPitchTracker {
public:
    static const int kBatch = 5;  // frames per revision batch

    // fs in Hz (16000 or 8000), frameMs the hop length in ms (16), fullScale the input scale.
    CSHSPitchTracker(WorkMode mode, int fs, float frameMs, float fullScale);
    ~CSHSPitchTracker();
    CSHSPitchTracker(const CSHSPitchTracker&) = delete;
    CSHSPitchTracker& operator=(const CSHSPitchTracker&) = delete;

    void Reset();

    // Analyses the next hop (HopSize() samples). pitchHz: always a grid frequency.
    int GetPitch(float* hop, float& pitchHz, float& reliability);
    // The same analysis on a frame the vocal feature extractor already prepared: spectrum holds
    // 2N floats (magnitudes of bins 0..N/2, then the imaginary buffer), frame the N samples.
    // The hop argument is not read; the overlap history is not touched.
    int GetPitch(float* hop, float* spectrum, float* frame, float& pitchHz, float& reliability);
    // After every fifth frame: the five revised pitches (Hz) and reliabilities, oldest first.
    int GetLongDelayPitch(float* pitches, float* reliabilities);
    // Last frame's envelope peak, current noise floor and voiced level (input scale).
    void GetRMSEnv(float& envelope, float& noiseFloor, float& voicedLevel);

    // Building blocks, usable on their own.
    bool MemoryAlloc();
    // One step of the band path search: scores[j] becomes the best scores[k] within the reach
    // of j plus observation[j]; back[j] receives that k.
    void TrackPath_find(float* scores, float* observation, int* back);
    // Reliability of batch slot `slot`'s frame at pitchHz.
    void CheckReliability(float pitchHz, float& reliability, int slot);
    // Normalised correlation of x and y over n samples; 0 under the energy floor.
    float CalculateCorrelation(float* x, float* y, int n);

    // Derived sizes, for callers and tests.
    int HopSize() const { return m_nHop; }
    int FftSize() const { return m_nFft; }
    int GridSize() const { return m_nGrid; }
    int BandCount() const { return m_nBands; }
    int HarmonicCount() const { return m_nHarmonics; }
    int ReliabilityWindow() const { return m_nRelWin; }
    float GridFrequency(int k) const { return m_pGrid[k]; }
    int BandUpper(int band) const { return m_pBandUpper[band]; }
    float EnergyFloor() const { return m_fEnergyFloor; }

private:
    void ScoreGrid();               // grid scores from the magnitudes in m_pFrame
    void BandMaxima();              // m_pBandMax / m_pBandBest from m_pScore
    void LD_DP_Process(float* bandMaxima);
    int ChooseFrame();              // grid index chosen for this frame
    void RegulatePitch(float& pitch, float reliability, int slot);
    void Analyse(float& pitchHz, float& reliability, bool silent);
    float* Slot(int q) { return m_pBatchFrames + q * m_nFft; }
    int ArgMaxInReach(const float* v, int j) const;

    WorkMode m_mode;
    int m_nFs;               // Hz
    int m_nHop;              // samples per hop (256 at 16 kHz)
    int m_nFft;              // FFT size N
    int m_nOverlap;          // N - hop, samples of history
    float m_fBinsPerHz;      // N / fs
    float m_fF0;             // lowest grid frequency, Hz
    int m_nGrid;             // grid size K
    int m_nHarmonics;        // harmonic weight count
    int m_nBandStep;         // grid points per band step
    int m_nBands;            // band count B
    int m_nBandFirstUpper;   // upper grid index of band 0
    int m_nPointsPerOctave;  // grid points per octave (48 high resolution, else 24)
    int m_nRelWin;           // reliability window L, samples (20 ms)
    int m_nRelStart;         // start of the reliability window in the frame, samples
    float m_fEnergyFloor;    // fullScale * 1e-5
    float m_fAttack;         // envelope coefficient while rising (1 ms)
    float m_fRelease;        // envelope coefficient while falling (10 ms)
    float m_fLevelSmooth;    // per-frame smoothing of noise floor and voiced level

    unsigned char* m_pMem;   // the one allocation all arrays below live in
    float* m_pWeights;       // harmonic weights 0.88^h
    float* m_pGrid;          // candidate frequencies, Hz
    float* m_pScore;         // grid scores of the current frame
    float* m_pRel;           // per-frame reliabilities of the batch
    float* m_pRevRel;        // revised reliabilities of the batch
    float* m_pHistory;       // overlap history, N - hop samples
    float* m_pFrame;         // analysis frame, then magnitudes (N)
    float* m_pSpectrum;      // imaginary part of the transform (N)
    float* m_pWindow;        // Hamming window (N)
    float* m_pBatchFrames;   // the five raw frames of the batch (5 x N)
    float* m_pPrevVal;       // short path: previous frame's band maxima (B)
    float* m_pBandMax;       // this frame's band maxima (B)
    float* m_pLongScore;     // long path: accumulated band scores (B)
    float* m_pTmpScore;      // scratch for a path step (B)
    int* m_pShortBack;       // short path: predecessor of each band (B)
    int* m_pLongBack;        // long path back pointers, 5 x B
    int* m_pBandIdx;         // best grid index per band, 6 x B (row 0: frame before the batch)
    int* m_pRevIdx;          // revised grid index per batch frame (5)
    int* m_pBandBest;        // best grid index per band of this frame (B)
    int* m_pPrevBest;        // best grid index per band of the previous frame (B)
    int* m_pBandUpper;       // upper grid index of each band (B)
    int* m_pChosen;          // grid index chosen for each batch frame (5)

    int m_nPos;              // batch position 0..4
    float m_fEnv;            // envelope follower state
    float m_fPeak;           // envelope peak of the last frame
    float m_fNoise;          // noise floor estimate
    float m_fVoiced;         // voiced level estimate
    float m_fLastPitch;      // last output pitch, Hz
    int m_nReliableRun;      // consecutive frames with reliability above 0.8
    bool m_bFirstBatch;      // no octave check in the first batch after Reset
    int m_nPrevFinalBand;    // final band of the previous batch
};
