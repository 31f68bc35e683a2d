/*
 * Grows and shrinks a doubly linked list at its newest end, so both calls belong on the newest
 * node; the caller keeps the returned pointer.
 */
#include "CInvalidBlockList.h"

CInvalidBlockList::CInvalidBlockList(CInvalidBlockList* older)
    : m_nStartMs(-1), m_nEndMs(2147483647), m_pOlder(older), m_pNewer(nullptr) {}

CInvalidBlockList* CInvalidBlockList::NewItem() {
    CInvalidBlockList* node = new CInvalidBlockList(this);
    m_pNewer = node;
    return node;
}

CInvalidBlockList* CInvalidBlockList::DeleteItem() {
    CInvalidBlockList* older = m_pOlder;
    if (older) older->m_pNewer = nullptr;
    delete this;
    return older;
}
