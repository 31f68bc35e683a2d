// The engine's stage sources, compiled once more inside namespace zqktv (see ZqSrcFamily.h).
#include "ZqSrcFamily.h"

#include "../../engine/scoring/CSrc2x.cpp"
#include "../../engine/scoring/CSrc32_48.cpp"
#include "../../engine/scoring/CSrc3x.cpp"
#include "../../engine/scoring/CSrc44_48.cpp"
#include "../../engine/scoring/CSrc4x.cpp"
#include "../../engine/scoring/CSrc6x.cpp"
#include "../../engine/scoring/CSrcAny.cpp"
#include "../../engine/scoring/CSrcCommon.cpp"
#include "../../engine/scoring/SrcFilterTables.cpp"
#include "../../engine/scoring/SrcFrameIo.cpp"
#include "../../engine/scoring/SrcStageFactory.cpp"
