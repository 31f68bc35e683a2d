// The SDK compiles the engine's resampling stages and converter records inside its own
// namespace, so its converter never clashes with the engine's when both libraries are loaded.
// Every SDK file that needs the family includes it through this header.
#pragma once

#define SRC_FAMILY_NAMESPACE_BEGIN namespace zqktv {
#define SRC_FAMILY_NAMESPACE_END }

#include "../../engine/scoring/CSrc2x.h"
#include "../../engine/scoring/CSrc32_48.h"
#include "../../engine/scoring/CSrc3x.h"
#include "../../engine/scoring/CSrc44_48.h"
#include "../../engine/scoring/CSrc4x.h"
#include "../../engine/scoring/CSrc6x.h"
#include "../../engine/scoring/CSrcAny.h"
#include "../../engine/scoring/CSrcCommon.h"
#include "../../engine/scoring/CSrcRatioStage.h"
#include "../../engine/scoring/SrcFrameIo.h"
#include "../../engine/scoring/SrcRecords.h"
#include "../../engine/scoring/SrcStageFactory.h"
