#include "PeakPicking.h"

#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Symmetric low-pass taps (sum 1): smooths the frame-rate pitch run while keeping vibrato
// rates of 4-8 Hz.
const double kSmoothTaps[8] = {
    0.002943333051565987, 0.03676790585127201, 0.16053713703892747, 0.2997516240582345,
    0.2997516240582345,   0.16053713703892747, 0.03676790585127201, 0.002943333051565987,
};

// Marks the two border samples around the signal; a step that touches a border has no slope.
const double kBorderValue = 9999.0;

template <typename T>
int ConvolveSmooth(const float* x, T* out, int n) {
    if (n < -6 || out == nullptr || (n > 0 && x == nullptr)) return n;
    for (int i = 0; i < n + 7; ++i) {
        double acc = 0.0;
        for (int k = 0; k < 8; ++k) {
            const int j = i - k;
            if (j >= 0 && j < n) acc += kSmoothTaps[k] * static_cast<double>(x[j]);
        }
        out[i] = static_cast<T>(acc);
    }
    return n;
}

// Peak finder tables: padded signal (positions 0 and u + 1 are the borders), kept samples,
// their slopes, every peak found, the walks and results of the two base searches.
double s_padded[kPeakMaxSamples + 2];
int s_kept[kPeakMaxSamples + 2];
int s_slope[kPeakMaxSamples + 2];
int s_peaks[kPeakMaxSamples];
int s_peaksReversed[kPeakMaxSamples];
int s_walk[kPeakMaxSamples + 1];
int s_walkReversed[kPeakMaxSamples + 1];
int s_leftBase[kPeakMaxSamples];
int s_rightBase[kPeakMaxSamples];
int s_saddle[kPeakMaxSamples];

// Stack of the base search: a peak height and the lowest sample between it and the entry below.
double s_stackHeight[kPeakMaxSamples];
double s_stackValley[kPeakMaxSamples];
int s_stackValleyPos[kPeakMaxSamples];

}  // namespace

int filter_c(float* x, float* out, int n) { return ConvolveSmooth(x, out, n); }

int filter_double(float* x, double* out, int n) { return ConvolveSmooth(x, out, n); }

double* filter_moveavg(float* x, double* y, int n) {
    if (x == nullptr || y == nullptr) return y;
    for (int i = 0; i < n; ++i) {
        const int first = i - 2 > 0 ? i - 2 : 0;
        const int last = i + 3 < n ? i + 3 : n;  // exclusive
        double sum = y[i];
        for (int j = first; j < last; ++j) sum += x[j];
        y[i] = sum / (last - first);
    }
    return y;
}

void getBase(double const* padded, int* peaks, int* walk, int* bases, int* saddles, int peakCount) {
    if (padded == nullptr || walk == nullptr || (peakCount > 0 && (peaks == nullptr || bases == nullptr))) return;
    if (peakCount > kPeakMaxSamples) peakCount = kPeakMaxSamples;
    int top = 0;          // stack entries in use
    int next = 0;         // next peak to meet on the walk
    bool haveLow = false; // lowest sample since the last peak (or the walk's start)
    double low = 0.0;
    int lowPos = 0;
    for (int w = 0; w <= kPeakMaxSamples && walk[w] >= 0; ++w) {
        const int j = walk[w];
        const double v = padded[j];
        if (next < peakCount && j == peaks[next]) {
            double lowest = haveLow ? low : v;
            int lowestPos = haveLow ? lowPos : j;
            // Lower peaks before this one are inside its base range.
            while (top > 0 && s_stackHeight[top - 1] < v) {
                --top;
                if (s_stackValley[top] < lowest) {
                    lowest = s_stackValley[top];
                    lowestPos = s_stackValleyPos[top];
                }
            }
            if (saddles != nullptr) saddles[next] = lowestPos;
            // So are peaks of equal height: only a strictly higher sample bounds the range.
            while (top > 0 && s_stackHeight[top - 1] <= v) {
                --top;
                if (s_stackValley[top] < lowest) {
                    lowest = s_stackValley[top];
                    lowestPos = s_stackValleyPos[top];
                }
            }
            bases[next] = lowestPos;
            s_stackHeight[top] = v;
            s_stackValley[top] = lowest;
            s_stackValleyPos[top] = lowestPos;
            ++top;
            ++next;
            haveLow = false;
        } else if (!haveLow || v < low) {
            haveLow = true;
            low = v;
            lowPos = j;
        }
    }
}

int findpeaks_c(double const* y, unsigned count, int* positions, float* heights, float* widths,
                float* prominences, int* peakCount) {
    if (peakCount != nullptr) *peakCount = 0;
    if (positions != nullptr) positions[0] = 0;
    if (y == nullptr || positions == nullptr || heights == nullptr || widths == nullptr ||
        prominences == nullptr) {
        return 0;
    }
    const int u = count < static_cast<unsigned>(kPeakMaxSamples) ? static_cast<int>(count) : kPeakMaxSamples;
    const int border = u + 1;
    s_padded[0] = kBorderValue;
    for (int i = 0; i < u; ++i) s_padded[i + 1] = y[i];
    s_padded[border] = kBorderValue;

    // First sample of every run of equal values, between the two borders.
    int kept = 0;
    s_kept[kept++] = 0;
    for (int j = 1; j <= u; ++j) {
        if (j == 1 || s_padded[j] != s_padded[j - 1]) s_kept[kept++] = j;
    }
    s_kept[kept++] = border;
    for (int t = 0; t + 1 < kept; ++t) {
        const int a = s_kept[t];
        const int b = s_kept[t + 1];
        if (a == 0 || b == border) s_slope[t] = 0;
        else s_slope[t] = s_padded[b] > s_padded[a] ? 1 : -1;
    }

    // Rising then falling: a peak (a plateau at its first sample).
    int all = 0;
    for (int t = 1; t + 1 < kept; ++t) {
        if (s_slope[t - 1] == 1 && s_slope[t] == -1) s_peaks[all++] = s_kept[t];
    }

    // Left bases walking forwards, right bases walking the mirrored signal.
    int walk = 0;
    for (int t = 1; t + 1 < kept; ++t) s_walk[walk++] = s_kept[t];
    s_walk[walk] = -1;
    for (int t = 0; t < walk; ++t) s_walkReversed[t] = s_walk[walk - 1 - t];
    s_walkReversed[walk] = -1;
    for (int k = 0; k < all; ++k) s_peaksReversed[k] = s_peaks[all - 1 - k];
    getBase(s_padded, s_peaks, s_walk, s_leftBase, s_saddle, all);
    getBase(s_padded, s_peaksReversed, s_walkReversed, s_rightBase, s_saddle, all);

    const int reported = all < kPeakMaxPeaks ? all : kPeakMaxPeaks;
    for (int k = 0; k < reported; ++k) {
        const int pos = s_peaks[k];
        const int leftBase = s_leftBase[k];
        const int rightBase = s_rightBase[all - 1 - k];
        const double height = s_padded[pos];
        const double higherBase =
            s_padded[leftBase] > s_padded[rightBase] ? s_padded[leftBase] : s_padded[rightBase];
        const double prominence = height - higherBase;
        const double ref = height - prominence / 2.0;

        int j = pos - 1;
        while (j >= leftBase && s_padded[j] > ref) --j;
        double left;
        if (j < leftBase) left = leftBase;
        else left = j + (ref - s_padded[j]) / (s_padded[j + 1] - s_padded[j]);

        j = pos + 1;
        while (j <= rightBase && s_padded[j] > ref) ++j;
        double right;
        if (j > rightBase) right = rightBase;
        else right = (j - 1) + (s_padded[j - 1] - ref) / (s_padded[j - 1] - s_padded[j]);

        positions[k + 1] = pos;
        heights[k] = static_cast<float>(height);
        widths[k] = static_cast<float>(right - left);
        prominences[k] = static_cast<float>(prominence);
    }
    if (peakCount != nullptr) *peakCount = reported;
    return reported;
}

namespace {

// The flag token's digit at index i, or an empty slot when the token is too short: a short
// token reads as "not '0'" (good, long), as a missing digit always has.
bool DigitIsZero(const std::string& token, size_t i) { return i < token.size() && token[i] == '0'; }

}  // namespace

int modify_vft_file(char* outputPath, char* skillSourcePath, char* reportPath, float totalScore) {
    std::ifstream source;
    std::ifstream report;
    FILE* out = nullptr;
    if (skillSourcePath != nullptr) source.open(skillSourcePath);
    if (reportPath != nullptr) report.open(reportPath);
    if (outputPath != nullptr) out = fopen(outputPath, "w");
    if (!source.is_open() || !report.is_open() || out == nullptr) {
        if (out != nullptr) fclose(out);
        fputs("File not found!!\n", stdout);
        return 0;
    }

    std::vector<std::string> built;
    std::string line;
    while (std::getline(source, line)) {
        std::istringstream tokens(line);
        std::string start, end, flag;
        if (!(tokens >> start)) continue;  // a blank line holds no skill
        tokens >> end >> flag;
        built.push_back("<" + start + ">\t\t<" + end + ">\t\t(V|" + (DigitIsZero(flag, 3) ? "P" : "G") + "|" +
                        (DigitIsZero(flag, 5) ? "S" : "F") + ")");
    }

    int copied = 0;
    bool pending = false;  // a line read past the old skill lines, still to be written
    while (copied < 3 && std::getline(report, line)) {
        fprintf(out, "%s\n", line.c_str());
        ++copied;
    }
    if (copied == 3) {
        while (std::getline(report, line)) {
            if (line.empty() || line[0] != '<') {
                pending = true;
                break;
            }
        }
    }
    for (const std::string& b : built) fprintf(out, "%s\n", b.c_str());
    const std::string totalLabel = "Total Score\t";
    while (pending || std::getline(report, line)) {
        pending = false;
        if (line.compare(0, totalLabel.size(), totalLabel) == 0) fprintf(out, "Total Score\t%.2f\n", totalScore);
        else fprintf(out, "%s\n", line.c_str());
    }
    fclose(out);
    return 1;
}
