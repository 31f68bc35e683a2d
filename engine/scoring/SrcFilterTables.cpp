#include "SrcFilterTables.h"

#include <math.h>
#include <stddef.h>

SRC_FAMILY_NAMESPACE_BEGIN

namespace {

const double kPi = 3.14159265358979323846;

// First halves of the symmetric prototypes, as designed.
const float kH2Half[33] = {
    0.0007137369f, 0.00032002575f, -0.0011169648f, -7.067102e-05f, 0.0014817972f, 0.00020975106f,
    -0.0023850494f, 1.354126e-06f, 0.003306835f, -0.00016830958f, -0.0046277456f, 0.00061450666f,
    0.0061788303f, -0.0012414486f, -0.0081442855f, 0.0022407225f, 0.010514542f, -0.0036698426f,
    -0.013445332f, 0.005742312f, 0.017082851f, -0.008711004f, -0.021764748f, 0.013077741f,
    0.028116902f, -0.019818293f, -0.037602324f, 0.03133777f, 0.054317962f, -0.055503227f,
    -0.0956121f, 0.14219132f, 0.4569358f};

const float kH3Half[36] = {
    -0.00086741894f, -0.0012360517f, 0.0f, 0.0022014433f, 0.0028150398f, 0.0f, -0.0043501975f,
    -0.005292115f, 0.0f, 0.007581417f, 0.008954499f, 0.0f, -0.012231911f, -0.01417145f, 0.0f,
    0.018759925f, 0.021463037f, 0.0f, -0.027864464f, -0.031658452f, 0.0f, 0.04077115f,
    0.046286877f, 0.0f, -0.05999909f, -0.068684764f, 0.0f, 0.0918641f, 0.107959546f, 0.0f,
    -0.15799664f, -0.20078751f, 0.0f, 0.41048992f, 0.82548666f, 1.0f};

const float kH4Half[66] = {
    0.00016910749f, 0.000697353f, 0.00010989226f, -5.7018082e-05f, -0.00040320196f, -0.00051810016f,
    -0.0003095438f, 0.00017203751f, 0.0006524416f, 0.0007960547f, 0.00042425972f, -0.00032119846f,
    -0.0010078048f, -0.0011518692f, -0.00054382096f, 0.00055159675f, 0.0014855891f, 0.0015956975f,
    0.0006563478f, -0.0008895864f, -0.0021118224f, -0.0021365464f, -0.00074523024f, 0.0013690266f,
    0.0029175193f, 0.0027820047f, 0.00078853616f, -0.0020312807f, -0.003940533f, -0.0035428745f,
    -0.0007579611f, 0.0029315331f, 0.0052316235f, 0.004432084f, 0.00061561674f, -0.0041443617f,
    -0.006863146f, -0.0054738247f, -0.00030905477f, 0.0057829428f, 0.008950522f, 0.0067109074f,
    -0.00023952533f, -0.008032184f, -0.011694837f, -0.008228568f, 0.0011609746f, 0.0112281125f,
    0.01548357f, 0.010208641f, -0.0027048565f, -0.016074296f, -0.02117363f, -0.013085927f,
    0.0054518115f, 0.024345588f, 0.031088505f, 0.018145561f, -0.011200446f, -0.042200595f,
    -0.0543575f, -0.031302396f, 0.02994936f, 0.11526934f, 0.1976918f, 0.24820642f};

const float kH6Half[36] = {
    -0.00016693486f, -0.00041201722f, -0.0006458641f, -0.00073381444f, -0.00054175465f, 0.0f,
    0.00083719596f, 0.0017640383f, 0.0024499262f, 0.002527139f, 0.0017232941f, 0.0f,
    -0.0023540324f, -0.004723817f, -0.006288949f, -0.006253308f, -0.0041305637f, 0.0f,
    0.0053625186f, 0.010552817f, 0.013830315f, 0.013590383f, 0.008907913f, 0.0f,
    -0.01154683f, -0.02289492f, -0.030445246f, -0.030621367f, -0.020776825f, 0.0f,
    0.030406466f, 0.06692917f, 0.1043737f, 0.13682997f, 0.15886497f, 0.16666667f};

// Kaiser window value at x in -1..1 (0 outside).
double Kaiser(double x, double beta) {
    if (x <= -1.0 || x >= 1.0) return 0.0;
    auto i0 = [](double v) {
        // Power series of the modified Bessel function I0; converges fast for the betas used.
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 50; ++k) {
            term *= (v / (2.0 * k)) * (v / (2.0 * k));
            sum += term;
            if (term < 1e-12 * sum) break;
        }
        return sum;
    };
    return i0(beta * sqrt(1.0 - x * x)) / i0(beta);
}

double Sinc(double x) {
    if (fabs(x) < 1e-12) return 1.0;
    const double px = kPi * x;
    return sin(px) / px;
}

// One row of a windowed-sinc fractional-delay interpolator: tap b weights input sample p - b
// for the output at time p - delay; normalised so that the row passes DC at unity.
void DesignRow(float* row, int taps, double delay, double cutoff, double halfWidth, double beta) {
    double h[32];
    double sum = 0.0;
    for (int b = 0; b < taps; ++b) {
        const double t = delay - b;
        h[b] = Sinc(cutoff * t) * Kaiser(t / halfWidth, beta);
        sum += h[b];
    }
    for (int b = 0; b < taps; ++b) row[b] = static_cast<float>(h[b] / sum);
}

void Mirror(const float* half, int halfLen, float* full, int fullLen) {
    // fullLen is 2 * halfLen (even symmetric) or 2 * halfLen - 1 (odd symmetric, centre last).
    for (int k = 0; k < halfLen; ++k) full[k] = half[k];
    for (int k = halfLen; k < fullLen; ++k) full[k] = half[fullLen - 1 - k];
}


SrcFilterTables BuildTables() {
    SrcFilterTables t{};
    Mirror(kH2Half, 33, t.h2, 66);
    Mirror(kH3Half, 36, t.h3, 71);
    t.h3[71] = 0.0f;
    Mirror(kH4Half, 66, t.h4, 132);
    Mirror(kH6Half, 36, t.h6, 71);
    t.h6[71] = 0.0f;

    // 44.1 -> 48 kHz: 20-tap Kaiser (beta 10) windowed sinc, half-width 10, delay 10 - r/160.
    // Row 0 is the plain sample; rows 1 and 80 reproduce the designed rows to 3e-6.
    for (int r = 0; r < 160; ++r) DesignSrcURow(r, t.u[r]);
    for (int b = 0; b < 20; ++b) t.u[0][b] = (b == 10) ? 1.0f : 0.0f;
    for (int b = 0; b < 20; ++b) t.u[1][b] = kSrcURow1[b];
    for (int b = 0; b < 10; ++b) t.u[80][b] = t.u[80][19 - b] = kSrcURow80Half[b];
    for (int b = 0; b < 20; ++b) t.u[159][b] = kSrcURow1[19 - b];

    // 48 -> 44.1 kHz: row 0 as designed (group delay 10 + 130/147 samples); the other rows
    // continue it with the Kaiser-windowed sinc that gives row 0 back to 3e-4 (cut-off 0.946 of
    // the 24 kHz band, half-width 11.044, beta 10.25), so that the delay falls by 1/147 of a
    // sample per row and row 146 joins row 0 of the next sample without a jump in the filter.
    for (int b = 0; b < 24; ++b) t.d[0][b] = kSrcDRow0[b];
    for (int r = 1; r < 147; ++r) DesignSrcDRow(r, t.d[r]);

    // 48 -> 32 kHz: the even and odd taps of h3. h3 is a 3x interpolator (gain 3 at DC); used
    // after a virtual 2x zero-stuffing it needs a factor 2/3 to keep the level.
    for (int b = 0; b < 36; ++b) {
        t.e[0][b] = t.h3[2 * b] * (2.0f / 3.0f);
        t.e[1][b] = t.h3[2 * b + 1] * (2.0f / 3.0f);
    }
    // 32 -> 48 kHz: the three phases of h3 (phase q lies q/3 of a sample later), each scaled to
    // sum to exactly 1.
    for (int q = 0; q < 3; ++q) {
        double sum = 0.0;
        for (int k = 0; k < 24; ++k) sum += t.h3[3 * k + q];
        for (int k = 0; k < 24; ++k) t.r[q][k] = static_cast<float>(t.h3[3 * k + q] / sum);
    }
    return t;
}

}  // namespace

void DesignSrcURow(int r, float row[20]) { DesignRow(row, 20, 10.0 - r / 160.0, 1.0, 10.0, 10.0); }

void DesignSrcDRow(int r, float row[24]) { DesignRow(row, 24, 10.0 + (130.0 - r) / 147.0, 0.946, 11.044, 10.25); }

const float kSrcURow1[20] = {-2e-07f, 3.9e-06f, -1.88e-05f, 6.13e-05f, -0.000159f, 0.0003542f, -0.000712f,
                             0.0013519f, -0.0025913f, 0.0060005f, 0.9999339f, -0.0059189f, 0.0025689f,
                             -0.0013413f, 0.0007062f, -0.0003509f, 0.0001573f, -6.05e-05f, 1.85e-05f,
                             -3.8e-06f};
const float kSrcURow80Half[10] = {-6.42e-05f, 0.0004606f, -0.00178f, 0.0051159f, -0.0122165f,
                                  0.0257258f, -0.0499678f, 0.0942346f, -0.1906177f, 0.6291112f};
const float kSrcDRow0[24] = {8.4e-06f, -0.0001362f, 0.0006689f, -0.0021753f, 0.00553f, -0.0118127f,
                             0.0221088f, -0.0373994f, 0.0590734f, -0.0921772f, 0.1710394f, 0.9272827f,
                             -0.0472934f, 0.0008136f, 0.0110975f, -0.0124419f, 0.0098317f, -0.0063183f,
                             0.0033674f, -0.0014536f, 0.0004729f, -9.44e-05f, 0.0f, 0.0f};

const SrcFilterTables& GetSrcFilterTables() {
    static const SrcFilterTables tables = BuildTables();
    return tables;
}

SRC_FAMILY_NAMESPACE_END
