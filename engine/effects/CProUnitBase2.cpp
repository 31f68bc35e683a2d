/*
 * Supplies the default bodies for units on planar buffers: frame-length calls that do nothing, a
 * fold from six channels to two and a channel copy.
 */
#include "CProUnitBase2.h"

#include <string.h>

CProUnitBase2::~CProUnitBase2() {}

int CProUnitBase2::Process(float**) { return 0; }
int CProUnitBase2::Process(float**, float**) { return 0; }
int CProUnitBase2::Process(float*) { return 0; }
int CProUnitBase2::Process(float*, float*) { return 0; }

int CProUnitBase2::Process522(float** io, int n) { return Process522(io, io, n); }

// The gain 1.414 / 2.707 is about 0.522: a front-left sample of 1000 alone gives 522 on the left
// and 0 on the right.
int CProUnitBase2::Process522(float** in, float** out, int n) {
    if (n <= 0) return n;
    for (int i = 0; i < n; ++i) {
        // Read all six before writing: out may be in.
        const float fl = in[0][i], fr = in[1][i], c = in[2][i], lfe = in[3][i], bl = in[4][i], br = in[5][i];
        out[0][i] = (fl + 0.707f * c + 0.707f * lfe + bl) * 1.414f / 2.707f;
        out[1][i] = (fr + 0.707f * c + 0.707f * lfe + br) * 1.414f / 2.707f;
    }
    return n;
}

int CProUnitBase2::CopyData(float** in, float** out, int n) {
    if (n <= 0) return n;
    const int outCh = GetFormat()->nChannels;
    const int inCh = GetInFormat()->nChannels;
    for (int i = 0; i < outCh; ++i) {
        if (i < inCh) {
            // A shared buffer is skipped, as memcpy must not be given overlapping memory.
            if (in[i] != out[i]) memcpy(out[i], in[i], sizeof(float) * (size_t)n);
        } else {
            memset(out[i], 0, sizeof(float) * (size_t)n);
        }
    }
    return n;
}
