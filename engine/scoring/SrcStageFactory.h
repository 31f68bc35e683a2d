// Builds the resampling stages that a converter chains for a pair of rates, and links a
// two-stage chain.
#pragma once

#include "CSrcCommon.h"
#include "SrcNamespace.h"

SRC_FAMILY_NAMESPACE_BEGIN

enum class SrcStageKind { kNone, k2x, k3x, k4x, k6x, k44_48, k32_48, kAny };

// One route: the stages that convert inRate to outRate (up = interpolating).
struct SrcRoute {
    long inRate;
    long outRate;
    SrcStageKind first;
    bool firstUp;
    SrcStageKind second;
    bool secondUp;
};

// A new stage of the kind (kNone: null). Owned by the caller.
CSrcCommon* NewSrcStage(SrcStageKind kind);

// The route for the pair from `table` (count entries); a pair not in it uses the any-ratio stage.
SrcRoute FindSrcRoute(const SrcRoute* table, int count, long inRate, long outRate);

// Sets a two-stage chain: the second stage writes up to `capacity` frames per channel to
// `outputs` and the first writes straight into the second's input. False when a stage refuses.
bool SetSrcStageChain(CSrcCommon& first, CSrcCommon& second, bool firstUp, bool secondUp, long capacity,
                      float** outputs);

SRC_FAMILY_NAMESPACE_END
