/*
 * Exercises a pool of equally sized blocks that grows by whole chunks. The tests allocate and free
 * through the pool's calls and read its counters straight from the header: a block handed out
 * moves from nfree to ninuse, and freeing moves it back. Guard words in free blocks let the next
 * allocation detect damage.
 */
#include "device/block_pool.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <set>

#include "capture.h"

namespace {

// Destroys the pool however the test ends.
struct Pool {
  Pool(unsigned size, int initial, int incr) : header(MPID_SBinit(size, initial, incr)) {}
  ~Pool() { MPID_SBdestroy(header); }
  MPID_SBHeader *operator->() const { return header; }
  MPID_SBHeader *header;
};

// Copying the bytes reads a word without aliasing or alignment assumptions.
uint32_t word_at(const void *block, size_t offset) {
  uint32_t w;
  std::memcpy(&w, static_cast<const char *>(block) + offset, sizeof w);
  return w;
}

TEST(BlockPool, BlockSizesHoldTheFreeLayoutAndStayAligned) {
  // Sizes round up to a multiple of 16 with a minimum of 32, so 33 becomes 48 and 164 becomes 176.
  const struct {
    unsigned requested, size;
  } cases[] = {{1, 32}, {4, 32}, {24, 32}, {32, 32}, {33, 48}, {120, 128}, {164, 176}};
  for (const auto &c : cases) {
    Pool pool(c.requested, 3, 3);
    ASSERT_NE(pool.header, nullptr);
    EXPECT_EQ(pool->size, c.size) << "requested " << c.requested;
    char *first = static_cast<char *>(MPID_SBalloc(pool.header));
    char *second = static_cast<char *>(MPID_SBalloc(pool.header));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
    EXPECT_EQ(second - first, static_cast<ptrdiff_t>(c.size));
  }
}

TEST(BlockPool, SizeThatCannotBeRoundedIsRefused) {
  // The next multiple of 16 above UINT_MAX - 3 is 2^32, which an unsigned cannot hold.
  EXPECT_EQ(MPID_SBinit(UINT_MAX - 3, 1, 1), nullptr);
}

TEST(BlockPool, EmptyPoolGrowsByIncrementOnFirstAllocation) {
  // With no initial blocks there is no chunk until the first allocation, which adds 7 blocks and
  // takes one.
  Pool pool(40, 0, 7);
  EXPECT_EQ(pool->nfree, 0);
  EXPECT_EQ(pool->chunks, nullptr);
  ASSERT_NE(MPID_SBalloc(pool.header), nullptr);
  EXPECT_EQ(pool->nfree, 6);
  EXPECT_EQ(pool->ninuse, 1);
}

TEST(BlockPool, GrowsChunkByChunkWithDistinctBlocks) {
  Pool pool(64, 2, 3);
  std::set<void *> blocks;
  for (int i = 0; i < 6; ++i) blocks.insert(MPID_SBalloc(pool.header));
  EXPECT_EQ(blocks.size(), 6u);
  EXPECT_EQ(blocks.count(nullptr), 0u);
  EXPECT_EQ(pool->ninuse, 6);
  EXPECT_EQ(pool->nfree, 2);  // chunks of 2, 3 and 3 blocks
  for (void *b : blocks) MPID_SBfree(pool.header, b);
  EXPECT_EQ(pool->ninuse, 0);
  EXPECT_EQ(pool->nfree, 8);
}

TEST(BlockPool, FreedBlockIsTheNextHandedOut) {
  Pool pool(48, 4, 4);
  void *a = MPID_SBalloc(pool.header);
  void *b = MPID_SBalloc(pool.header);
  MPID_SBfree(pool.header, a);
  MPID_SBfree(pool.header, b);
  // The free list is last in, first out: b was freed last and returns first.
  EXPECT_EQ(MPID_SBalloc(pool.header), b);
  EXPECT_EQ(MPID_SBalloc(pool.header), a);
}

TEST(BlockPool, FreshBlockHoldsGuardAndFillBytes) {
  Pool pool(64, 2, 2);
  auto *block = static_cast<unsigned char *>(MPID_SBalloc(pool.header));
  EXPECT_EQ(word_at(block, 0), 0xdeadbeefu);
  EXPECT_EQ(word_at(block, 16), 0xbeeffeedu);
  // Allocation does not clear the block, so the fill is still there from byte 24 to the end.
  for (size_t i = 24; i < 64; ++i) EXPECT_EQ(block[i], 0xEA) << "byte " << i;
}

TEST(BlockPool, SuspiciousAddressIsPrintedAndIgnored) {
  Pool pool(32, 1, 1);
  OutputCapture out(1);
  MPID_SBfree(pool.header, reinterpret_cast<void *>(0x3ff));
  MPID_SBfree(pool.header, nullptr);
  EXPECT_EQ(out.finish(),
            "Suspicious pointer 3ff in MPID_SBfree\nSuspicious pointer 0 in MPID_SBfree\n");
  // Neither call may touch the counters, or the free list would gain a bad address.
  EXPECT_EQ(pool->nfree, 1);
  EXPECT_EQ(pool->ninuse, 0);
}

TEST(BlockPoolDeathTest, DamagedFreeBlockEndsTheProcess) {
  const struct {
    size_t offset;
    const char *message;
  } cases[] = {{0, "^Corrupted memory \\(1\\)!$"}, {16, "^Corrupted memory \\(2\\)!$"}};
  for (const auto &c : cases) {
    Pool pool(64, 2, 2);
    void *block = MPID_SBalloc(pool.header);
    MPID_SBfree(pool.header, block);
    // Flipping all bits changes the guard byte whatever its value; offset 0 damages the first
    // guard, 16 the second.
    static_cast<unsigned char *>(block)[c.offset] ^= 0xff;  // a write after free
    // The allocation runs in a child process, so its exit leaves this loop running.
    EXPECT_EXIT(MPID_SBalloc(pool.header), ::testing::ExitedWithCode(15), c.message);
  }
}

}  // namespace
