// Blocks kept for the next scan, and the arrays that scans keep in them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "classlib/BlockPool.h"

using namespace classlib;

namespace {

// Empties the store by taking every block it holds (the blocks go back when Holder ends).
size_t DrainStore(TPooledBlocks& holder)
{
    const size_t n = TPooledBlocks::Stored();
    for (size_t k = 0; k < n; ++k) holder.add();
    return n;
}

}  // namespace

TEST(BlockPool, GivenBackBlockIsHandedOutAgainAndTheStoreStaysBounded)
{
    TPooledBlocks drained;
    DrainStore(drained);
    ASSERT_EQ(TPooledBlocks::Stored(), 0u);

    std::byte* first = nullptr;
    {
        TPooledBlocks a;
        first = a.add();
        first[TPooledBlocks::kBytes - 1] = std::byte{7};
    }
    EXPECT_EQ(TPooledBlocks::Stored(), 1u);
    {
        TPooledBlocks b;
        EXPECT_EQ(b.add(), first) << "the next user writes into the block already in place";
        EXPECT_EQ(TPooledBlocks::Stored(), 0u);
    }

    // More blocks than the store keeps: the rest are freed, not kept for the next scan.
    {
        TPooledBlocks many;
        for (size_t k = 0; k < TPooledBlocks::kPoolBlocks + 5; ++k) many.add();
    }
    EXPECT_EQ(TPooledBlocks::Stored(), TPooledBlocks::kPoolBlocks);
}

// A prefill tops the store up to what it was asked for, counting what the store holds, never past
// what the store keeps; the blocks it made are handed out like any other.
TEST(BlockPool, PrefillTopsTheStoreUpToItsCount)
{
    TPooledBlocks drained;
    DrainStore(drained);
    struct TCase {
        size_t Held, Asked, Stored;
    };
    for (const TCase& c : {TCase{0, 5, 5}, TCase{3, 5, 5}, TCase{6, 5, 6}, TCase{0, 0, 0},
                           TCase{0, TPooledBlocks::kPoolBlocks + 40, TPooledBlocks::kPoolBlocks}}) {
        SCOPED_TRACE(testing::Message() << "held " << c.Held << ", asked " << c.Asked);
        {
            TPooledBlocks given;
            for (size_t k = 0; k < c.Held; ++k) given.add();
        }
        ASSERT_EQ(TPooledBlocks::Stored(), c.Held);
        {
            TBlockPrefill prefill(c.Asked);
            prefill.Wait();
            EXPECT_EQ(TPooledBlocks::Stored(), c.Stored);
        }
        EXPECT_EQ(TPooledBlocks::Stored(), c.Stored) << "the blocks stay in the store";
        TPooledBlocks taken;
        for (size_t k = 0; k < c.Stored; ++k) taken.add()[TPooledBlocks::kBytes - 1] = std::byte{1};
        EXPECT_EQ(TPooledBlocks::Stored(), 0u);
        taken.clear();
        drained.clear();
        DrainStore(drained);
    }
}

TEST(BlockPool, ArrayKeepsOrderAndValuesAcrossBlocks)
{
    using TArray = TPooledArray<uint32_t>;
    TPooledBlocks drained;
    DrainStore(drained);

    const size_t n = 2 * TArray::kPer + 3;   // the last values lie in a third block
    {
        TArray a;
        EXPECT_TRUE(a.empty());
        for (size_t k = 0; k < n; ++k) a.push_back(static_cast<uint32_t>(k * 3));
        ASSERT_EQ(a.size(), n);
        EXPECT_EQ(a.end() - a.begin(), static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(a.front(), 0u);
        EXPECT_EQ(a.back(), static_cast<uint32_t>((n - 1) * 3));
        // Values either side of each block's edge keep their places.
        for (size_t k : {TArray::kPer - 1, TArray::kPer, 2 * TArray::kPer - 1, 2 * TArray::kPer, n - 1})
            EXPECT_EQ(a[k], static_cast<uint32_t>(k * 3)) << k;
        size_t at = 0;
        bool inOrder = true;
        for (uint32_t v : a) inOrder = inOrder && v == static_cast<uint32_t>(at++ * 3);
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(at, n);
        const TArray& constant = a;
        auto found = std::find(constant.begin(), constant.end(), static_cast<uint32_t>(TArray::kPer * 3));
        EXPECT_EQ(found - constant.begin(), static_cast<std::ptrdiff_t>(TArray::kPer));

        // Assign across an edge: the count asked for, every value set, the earlier contents gone.
        a.assign(TArray::kPer + 1, 9u);
        ASSERT_EQ(a.size(), TArray::kPer + 1);
        EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](uint32_t v) { return v == 9u; }));
        a.push_back(4u);
        EXPECT_EQ(a[TArray::kPer + 1], 4u);
        const size_t stored = TPooledBlocks::Stored();
        a.clear();
        EXPECT_EQ(a.size(), 0u);
        EXPECT_EQ(a.begin(), a.end());
        EXPECT_EQ(TPooledBlocks::Stored(), stored + 2) << "clearing gives the array's two blocks back";
    }
}
