/*
 * Checks the links between list items, the time span a new item starts with, and removal from the
 * newest end.
 */
#include <gtest/gtest.h>

#include "CInvalidBlockList.h"

TEST(CInvalidBlockList, BuildsAndUnwindsNewestFirst) {
    CInvalidBlockList* first = new CInvalidBlockList(nullptr);
    EXPECT_EQ(first->m_nStartMs, -1);
    EXPECT_EQ(first->m_nEndMs, 2147483647);
    EXPECT_EQ(first->m_pOlder, nullptr);
    EXPECT_EQ(first->m_pNewer, nullptr);

    CInvalidBlockList* second = first->NewItem();
    EXPECT_EQ(second->m_pOlder, first);
    EXPECT_EQ(first->m_pNewer, second);
    EXPECT_EQ(second->m_nStartMs, -1);
    EXPECT_EQ(second->m_nEndMs, 2147483647);

    // DeleteItem returns the older neighbour, so unwinding ends at null.
    EXPECT_EQ(second->DeleteItem(), first);
    EXPECT_EQ(first->m_pNewer, nullptr);
    EXPECT_EQ(first->DeleteItem(), nullptr);
}
