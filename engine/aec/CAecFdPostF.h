// The echo variant of the frequency-domain post filter that the canceller creates for mode 2:
// echo-ratio thresholds, sub-band thresholds and echo-noise limits set for residual echo.
// Same units, threads and ownership as CQuorvFdPostFBase.
#pragma once

#include "CQuorvFdPostFBase.h"

class CAecFdPostF : public CQuorvFdPostFBase {
public:
    CAecFdPostF(int mode, int window, int fs, float hopMs, float fullScale);

    void SetTBRR();
    void SetNrMode(int on);
};
