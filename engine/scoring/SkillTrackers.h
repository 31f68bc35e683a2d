// Skill measures on tracks of 64-ms slots and the weighted total score of a take.
// Levels are linear amplitudes on the skill object's level scale ("dB" = 20 log10 of a level);
// pitches are frequencies or FFT bins (only ratios matter); semitone intervals are
// log10(ratio) / 0.30103 / 0.0833.
// Track2ndHmn works in one process-wide buffer (AllocateVFTResource .. ReleaseVFTResource)
// and must not run on two threads at once; everything else is reentrant.
#pragma once

// Allocates (after freeing any previous one) the harmonic tracker's buffer for windows of
// n samples (a power of two up to 2048 for the transform) and fills its Hann window.
// Returns 1; 0 for n <= 0, leaving no buffer.
int AllocateVFTResource(int n);
// Frees the buffer (if any). Returns 1.
int ReleaseVFTResource();

// Fundamental and second harmonic (FFT bins counted from 1, 0 when none) and level of n
// samples at full scale 1.0; gainDb lifts the level to the skill scale.
// Returns 1; 0 with the outputs untouched when no buffer for n samples is allocated.
int Track2ndHmn(float* x, float& fundamental, float& secondHarmonic, float& level, float gainDb, int fs, int n);

// Vibrato test over up to 8 slot pitches (values <= 0 are skipped): flag 1 when the
// deviations from the mean cross zero at least rateLower and fewer than rateUpper times and
// their RMS lies strictly between extentLower and extentUpper. Returns 1.
int VibratoTrack(float* pitch, int count, int& flag, int rateUpper, int rateLower, float extentUpper,
                 float extentLower);

// Portamento (type 1 up, -1 down) or riff (type 2) over count slot pitches; position is the
// index of the middle step. Returns the interval sum in semitones (0 when none).
float PortamentoTrack(float* pitch, int count, int& type, int& position, float pitchUpper, float pitchLower,
                      float riffUpper, float riffLower);

// Forte (+1) or piano (-1) at the current block mean current[0] against current[-2], with a
// steady current[-1]; 0 otherwise.
int FortePianoTrack(float* current, float ratioUpper, float ratioLower, float loudDb, float quietDb, float tolerance);

// Share of in-note slots (label >= 1) louder than thresholdDb; outsideShare gets the share of
// the other slots above it. An empty set gives a share of 0.
float OnBeatTrack(float* level, int* label, int count, float thresholdDb, float unused, float& outsideShare);

// Forte-piano score 72..100 of a take from its block means, or 60 when no block is above 1 dB.
float GetFortePianoScore(float* blockMean, int count, int events, float eventTarget, float eventWeight,
                         float spreadWeight, float gainWeight, float gain, float flaggedLevel, float flagWeight);

// Loudness mean and variation over windows of in-note slots. Returns 1, or 0 when the take
// holds fewer than 3 windows.
int LoudnessTrack(float* level, int* label, int count, int step, float a, float b, float& mean, float& variation,
                  float thresholdDb, float& agreement, float d, float e);

// Share of note segments whose loudness deviation (dB) lies outside lower..upper. Returns 1.
int SegLdnVarTrack(float* level, int* label, int count, float thresholdDb, float lower, float upper, float& share);

// Weighted total (weights in percent) and the remapped total that leans on the pitch score
// when it is low. Return 1.
int CalcTotalScore(float wPitch, float wVibrato, float wPortamento, float wVolume, float wTempo, float wLongNotes,
                   float sPitch, float sVibrato, float sPortamento, float sVolume, float sTempo, float sLongNotes,
                   float& total, float& remapped);
int CalcTotalScore(float wPitch, float wVibratoPortamento, float wVolume, float wTempo, float sPitch, float sVibrato,
                   float sPortamento, float sVolume, float sTempo, float& total, float& remapped);
