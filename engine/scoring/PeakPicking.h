// Smoothing filters and the peak finder of the vibrato and portamento analysis, and the
// skill-mark rewrite of a text report.
// Pitch runs are in eighth tones, one value per 16-ms frame.
// Not thread-safe: findpeaks_c and getBase work in file-static tables shared by all callers,
// so the skill analyses of two singers run one after the other on one thread.
#pragma once

enum : int {
    kPeakMaxSamples = 700,  // findpeaks_c looks at no more samples than this
    kPeakMaxPeaks = 50,     // and reports no more peaks than this
};

// Full convolution of x[0..n-1] with the 8-tap low-pass smoothing filter (group delay
// 3.5 samples): writes n + 7 outputs (nothing for n < -6). Returns n.
int filter_c(float* x, float* out, int n);
int filter_double(float* x, double* out, int n);

// Centred 5-point moving average (3 or 4 points at the ends), added to y, which the caller
// zeroes. Returns y.
double* filter_moveavg(float* x, double* y, int n);

// Finds the local maxima of y[0..min(count, 700)-1] with their heights, widths at half
// prominence (samples) and prominences.
// positions: kPeakMaxPeaks + 1 entries, a leading 0 and then each peak's position counted
// from 1; heights, widths, prominences: kPeakMaxPeaks entries indexed by peak.
// Peaks are in position order; at most kPeakMaxPeaks are reported. Returns the peak count,
// which is also written to *peakCount.
int findpeaks_c(double const* y, unsigned count, int* positions, float* heights, float* widths,
                float* prominences, int* peakCount);

// Base search behind the prominences. padded: the signal between two border samples
// (positions counted from 1). walk: the sample positions to visit, in walking order, ended by
// a negative entry. peaks: the peaks' positions in the same order (peakCount of them).
// For each peak writes the position of the lowest sample between it and the nearest sample
// before it (in walking order) that is higher (or the walk's start) to bases, and the lowest
// sample back to the nearest strictly higher or equal peak to saddles.
void getBase(double const* padded, int* peaks, int* walk, int* bases, int* saddles, int peakCount);

// Rewrites a skill report: copies reportPath to outputPath, replacing its skill lines (the
// lines starting with '<' after the first three) with lines built from skillSourcePath and
// printing totalScore on the "Total Score\t" line. Returns 1 when all three files opened, else 0.
int modify_vft_file(char* outputPath, char* skillSourcePath, char* reportPath, float totalScore);
