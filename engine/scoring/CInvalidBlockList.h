// One stretch of a take that must not be scored; nodes form a list, newest first.
// Only the scoring session creates, closes and deletes nodes; the note scorer reads them.
#pragma once

#include <stdint.h>

class CInvalidBlockList {
public:
    explicit CInvalidBlockList(CInvalidBlockList* older);
    ~CInvalidBlockList() {}

    // Appends an open node after this one and returns it.
    CInvalidBlockList* NewItem();
    // Unlinks and deletes this node; returns the older node.
    CInvalidBlockList* DeleteItem();

    int32_t m_nStartMs;             // -1 until set
    int32_t m_nEndMs;               // 2147483647 while the stretch is open
    CInvalidBlockList* m_pOlder;
    CInvalidBlockList* m_pNewer;
};
