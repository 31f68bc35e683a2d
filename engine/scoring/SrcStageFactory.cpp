/*
 * Creates resampling stages by kind, looks up which stages a pair of rates needs, and links two of
 * them so that the first writes into the second's input.
 */
#include "SrcStageFactory.h"

#include <new>

#include "CSrc2x.h"
#include "CSrc32_48.h"
#include "CSrc3x.h"
#include "CSrc44_48.h"
#include "CSrc4x.h"
#include "CSrc6x.h"
#include "CSrcAny.h"

SRC_FAMILY_NAMESPACE_BEGIN

CSrcCommon* NewSrcStage(SrcStageKind kind) {
    // Null stands for kNone and, because of nothrow, for a failed allocation as well.
    switch (kind) {
        case SrcStageKind::k2x: return new (std::nothrow) CSrc2x();
        case SrcStageKind::k3x: return new (std::nothrow) CSrc3x();
        case SrcStageKind::k4x: return new (std::nothrow) CSrc4x();
        case SrcStageKind::k6x: return new (std::nothrow) CSrc6x();
        case SrcStageKind::k44_48: return new (std::nothrow) CSrc44_48();
        case SrcStageKind::k32_48: return new (std::nothrow) CSrc32_48();
        case SrcStageKind::kAny: return new (std::nothrow) CSrcAny();
        case SrcStageKind::kNone: break;
    }
    return nullptr;
}

SrcRoute FindSrcRoute(const SrcRoute* table, int count, long inRate, long outRate) {
    for (int i = 0; i < count; ++i)
        if (table[i].inRate == inRate && table[i].outRate == outRate) return table[i];
    return SrcRoute{inRate, outRate, SrcStageKind::kAny, false, SrcStageKind::kNone, false};
}

bool SetSrcStageChain(CSrcCommon& first, CSrcCommon& second, bool firstUp, bool secondUp, long capacity,
                      float** outputs) {
    // The second stage goes first because its Set must have run before m_nInCap and m_pIn are
    // read; if it refuses, the first is left untouched.
    return second.Set(secondUp, capacity, outputs) && first.Set(firstUp, second.m_nInCap, second.m_pIn);
}

SRC_FAMILY_NAMESPACE_END
