#include "zelm/core/Memory.h"
#include "tests/support/FakeHost.h"
#include "zelm/core/PoolList.h"

#include <gtest/gtest.h>

using namespace Zelm;
using TestSupport::FakeHost;

namespace {

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override { host().ResetCounters(); }
    void TearDown() override { host().ResetCounters(); }
    static FakeHost& host() { return FakeHost::Get(); }
    static CCallbackAllocator& root() { return GetCallbackAllocator(); }
};

TEST_F(MemoryTest, HooksSeeEveryAllocationAndRelease) {
    void* a = LibraryAllocate(24);
    void* b = LibraryAllocate(0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(host().hookAllocations, 2u);
    EXPECT_TRUE(host().IsHostBlock(a));
    LibraryFree(a);
    LibraryFree(b);
    EXPECT_EQ(host().hookReleases, 2u);
    EXPECT_EQ(host().freeCalls, 2u);
    EXPECT_EQ(host().strayFrees, 0u);
}

TEST_F(MemoryTest, FailedHostAllocationIsReportedToTheHookAsNull) {
    host().failAfter = 0;
    EXPECT_EQ(LibraryAllocate(16), nullptr);
    EXPECT_EQ(host().hookAllocations, 1u);
    EXPECT_EQ(host().lastServing, nullptr);
}

TEST_F(MemoryTest, ArenaBlocksNeverReachTheHostFree) {
    CArenaAllocator arena(1024, &root(), 0);
    ASSERT_EQ(arena.Size(), 1024u);
    EXPECT_EQ(arena.Provider(), &root());
    void* block = nullptr;
    EXPECT_EQ(arena.Alloc(100, &block), &arena);
    ASSERT_NE(block, nullptr);
    std::size_t used = arena.Used();
    std::size_t frees = host().freeCalls;

    LibraryFree(block);
    EXPECT_EQ(host().lastOwner, &arena);
    EXPECT_EQ(host().freeCalls, frees);
    EXPECT_EQ(arena.Used(), used);

    // A block outside every arena goes to the host once, owned by the callback allocator.
    void* hostBlock = LibraryAllocate(8);
    LibraryFree(hostBlock);
    EXPECT_EQ(host().freeCalls, frees + 1);
    EXPECT_EQ(host().lastOwner, &root());
    EXPECT_EQ(host().strayFrees, 0u);
}

TEST_F(MemoryTest, FullArenaFallsBackToItsParentForOneRequest) {
    CArenaAllocator arena(64, &root(), 0);
    void* a = nullptr;
    void* b = nullptr;
    void* c = nullptr;
    EXPECT_EQ(arena.Alloc(40, &a), &arena);
    EXPECT_EQ(arena.Alloc(40, &b), &root());
    EXPECT_TRUE(host().IsHostBlock(b));
    // The next request that fits is served by the arena again.
    EXPECT_EQ(arena.Alloc(16, &c), &arena);
    EXPECT_EQ(arena.Used(), 64u);
    LibraryFree(b);
    // Through the library, the hook names the allocator that served, not the one asked.
    SetAllocatingAllocator(&arena);
    void* d = LibraryAllocate(16);
    SetAllocatingAllocator(&root());
    EXPECT_EQ(host().lastServing, &root());
    EXPECT_TRUE(host().IsHostBlock(d));
    LibraryFree(d);
    EXPECT_EQ(host().strayFrees, 0u);
}

TEST_F(MemoryTest, ArenaRoundsSizesAndOffsetsToSixteenBytes) {
    struct Case {
        std::size_t size, rounded;
    } cases[] = {{1001, 1008}, {1000, 1008}, {1008, 1008}, {8, 16}, {1, 16}};
    for (const Case& c : cases) {
        CArenaAllocator arena(c.size, &root(), 0);
        EXPECT_EQ(arena.Size(), c.rounded) << c.size;
    }
    CArenaAllocator arena(2097152, &root(), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(arena.Base()) % alignof(std::max_align_t), 0u);
    // A zero-byte request counts as 4 and takes one granule.
    EXPECT_EQ(arena.RawAlloc(0), arena.Base());
    EXPECT_EQ(arena.Used(), 16u);
    unsigned char* p = static_cast<unsigned char*>(arena.RawAlloc(3));
    EXPECT_EQ(p, arena.Base() + 16);
    EXPECT_EQ(arena.Used(), 32u);
    EXPECT_EQ(arena.RawAlloc(16), arena.Base() + 32);
    EXPECT_EQ(arena.Used(), 48u);
    // A huge request does not wrap past the bounds test.
    EXPECT_EQ(arena.RawAlloc(SIZE_MAX - 40), nullptr);
    EXPECT_EQ(arena.Used(), 48u);
    // Exactly the arena's bytes are served; the request past the end is refused.
    EXPECT_NE(arena.RawAlloc(2097152 - 48), nullptr);
    EXPECT_EQ(arena.RawAlloc(1), nullptr);
}

TEST_F(MemoryTest, ArenaReturnsItsBlockOnDestruction) {
    std::size_t live = host().live.size();
    uint32_t children = root().Children()->Count();
    {
        CArenaAllocator arena(256, &root(), 0);
        EXPECT_EQ(host().live.size(), live + 1);
        EXPECT_EQ(root().Children()->Count(), children + 1);
    }
    EXPECT_EQ(host().live.size(), live);
    EXPECT_EQ(root().Children()->Count(), children);
    EXPECT_EQ(host().strayFrees, 0u);
}

TEST_F(MemoryTest, ArenaThatCannotBeRecordedAsAChildGetsNoBlock) {
    // The root lists 10 children; an arena it cannot record must not hold a host block
    // that a later release would hand to the host's free.
    std::vector<CArenaAllocator*> arenas;
    while (!root().Children()->IsFull())
        arenas.push_back(new CArenaAllocator(64, &root(), 0));
    std::size_t live = host().live.size();
    CArenaAllocator* extra = new CArenaAllocator(64, &root(), 0);
    EXPECT_EQ(extra->Size(), 0u);
    EXPECT_EQ(extra->Provider(), nullptr);
    // Only the arena object itself is held.
    EXPECT_EQ(host().live.size(), live + 1);
    // With no block it passes every request to its parent.
    void* block = nullptr;
    EXPECT_EQ(extra->Alloc(16, &block), &root());
    LibraryFree(block);
    delete extra;
    for (CArenaAllocator* a : arenas)
        delete a;
    EXPECT_EQ(host().strayFrees, 0u);
}

TEST_F(MemoryTest, ArenaWithoutMemoryFromItsParent) {
    host().failAbove = 4096;
    CArenaAllocator arena(1 << 20, &root(), 0);
    EXPECT_EQ(arena.Size(), 0u);
    void* block = nullptr;
    EXPECT_EQ(arena.Alloc(32, &block), &root());
    LibraryFree(block);

    // A size whose rounding would wrap asks the parent for nothing.
    host().ResetCounters();
    CArenaAllocator huge(SIZE_MAX - 3, &root(), 0);
    EXPECT_EQ(huge.Size(), 0u);
    EXPECT_EQ(huge.Provider(), nullptr);
    EXPECT_EQ(host().allocateCalls, 0u);
    EXPECT_EQ(huge.RawAlloc(SIZE_MAX), nullptr);
}

TEST_F(MemoryTest, PoolListInsertRemoveAndReuse) {
    CPoolList list(3);
    int v[4];
    EXPECT_FALSE(list.Insert(CPoolListIterator(), &v[0]).AtEnd());
    CPoolListIterator second = list.Insert(CPoolListIterator(), &v[1]);
    // Before a position: v2 goes between v0 and v1.
    list.Insert(second, &v[2]);
    EXPECT_TRUE(list.IsFull());
    EXPECT_TRUE(list.Insert(CPoolListIterator(), &v[3]).AtEnd());
    EXPECT_EQ(list.Count(), 3u);

    std::vector<void*> order;
    for (CPoolListIterator it = list.Begin(); !it.AtEnd(); it.Next())
        order.push_back(it.Value());
    EXPECT_EQ(order, (std::vector<void*>{&v[0], &v[2], &v[1]}));

    CPoolListNode* node = second.Node();
    EXPECT_TRUE(list.Remove(node));
    // A node removed twice leaves the lists as they are.
    EXPECT_FALSE(list.Remove(node));
    EXPECT_EQ(list.Count(), 2u);
    // The node most recently freed is reused.
    EXPECT_EQ(list.Insert(list.Begin(), &v[3]).Node(), node);
    EXPECT_EQ(list.Begin().Value(), &v[3]);
    EXPECT_TRUE(list.RemoveValue(&v[0]));
    EXPECT_TRUE(list.RemoveValue(&v[2]));
    EXPECT_TRUE(list.RemoveValue(&v[3]));
    EXPECT_TRUE(list.Begin().AtEnd());
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_FALSE(list.RemoveValue(&v[3]));
}

TEST_F(MemoryTest, PoolListReusesTheMostRecentlyFreedNodeFirst) {
    CPoolList list(4);
    int v[6];
    CPoolListNode* n[4];
    for (int i = 0; i < 4; ++i)
        n[i] = list.Insert(CPoolListIterator(), &v[i]).Node();
    // Removing the first and the last moves both ends inwards.
    EXPECT_TRUE(list.Remove(n[0]));
    EXPECT_TRUE(list.Remove(n[3]));
    EXPECT_EQ(list.Begin().Node(), n[1]);
    // Appends follow the new last node and take the freed nodes last-freed first.
    EXPECT_EQ(list.Insert(CPoolListIterator(), &v[4]).Node(), n[3]);
    EXPECT_EQ(list.Insert(CPoolListIterator(), &v[5]).Node(), n[0]);
    EXPECT_TRUE(list.IsFull());
    std::vector<void*> order;
    for (CPoolListIterator it = list.Begin(); !it.AtEnd() && order.size() < 8; it.Next())
        order.push_back(it.Value());
    EXPECT_EQ(order, (std::vector<void*>{&v[1], &v[2], &v[4], &v[5]}));
}

TEST_F(MemoryTest, ArenaInsideAnArena) {
    // The outer arena records the inner one and lends it the start of its block.
    CArenaAllocator outer(1024, &root(), 1);
    CArenaAllocator inner(256, &outer, 0);
    EXPECT_EQ(inner.Provider(), &outer);
    EXPECT_EQ(inner.Base(), outer.Base());
    EXPECT_EQ(outer.Used(), 256u);
    std::size_t frees = host().freeCalls;

    // A release goes down the children to the arena that served the block.
    void* innerBlock = nullptr;
    void* outerBlock = nullptr;
    EXPECT_EQ(inner.Alloc(16, &innerBlock), &inner);
    EXPECT_EQ(outer.Alloc(16, &outerBlock), &outer);
    LibraryFree(innerBlock);
    EXPECT_EQ(host().lastOwner, &inner);
    LibraryFree(outerBlock);
    EXPECT_EQ(host().lastOwner, &outer);
    EXPECT_EQ(host().freeCalls, frees);

    // The outer arena cannot record a second child: the next allocator up lends the block.
    CArenaAllocator second(64, &outer, 0);
    EXPECT_EQ(second.Provider(), &root());
    EXPECT_TRUE(host().IsHostBlock(second.Base()));
    EXPECT_EQ(host().strayFrees, 0u);
}

TEST_F(MemoryTest, PoolListOfCapacityZeroIsAlwaysFull) {
    CPoolList list(0);
    EXPECT_TRUE(list.Insert(CPoolListIterator(), nullptr).AtEnd());
    EXPECT_EQ(list.Capacity(), 0u);
}

TEST_F(MemoryTest, ClusterBlocksServeSideBySideAndAreReusedOnceEmpty) {
    std::size_t frees = host().freeCalls;
    {
        CClusterAllocator blocks(1000, 3, &root());
        ASSERT_TRUE(blocks.IsValid());
        EXPECT_EQ(blocks.BlockSize(), 1024u);
        EXPECT_EQ(blocks.FreeBlockCount(), 3u);
        // Nothing open: every request goes to the parent.
        void* p = nullptr;
        EXPECT_EQ(blocks.Alloc(16, &p), &root());
        LibraryFree(p);

        ASSERT_TRUE(blocks.Open(&root()));
        EXPECT_FALSE(blocks.Open(&root()));
        SetAllocatingAllocator(&blocks);
        unsigned char* a = static_cast<unsigned char*>(LibraryAllocate(24));
        unsigned char* b = static_cast<unsigned char*>(LibraryAllocate(0));
        unsigned char* c = static_cast<unsigned char*>(LibraryAllocate(900));
        // Past the block's end: the parent serves it.
        void* spill = LibraryAllocate(200);
        SetAllocatingAllocator(&root());
        blocks.Close();
        ASSERT_TRUE(a && b && c && spill);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
        EXPECT_EQ(b, a + 32);
        EXPECT_EQ(c, a + 48);
        EXPECT_TRUE(host().IsHostBlock(spill));
        EXPECT_EQ(blocks.LiveCount(), 3u);
        EXPECT_EQ(blocks.FreeBlockCount(), 2u);
        const unsigned char* begin = nullptr;
        std::size_t bytes = 0;
        ASSERT_TRUE(blocks.GetSpan(c + 10, begin, bytes));
        EXPECT_EQ(begin, a);
        EXPECT_EQ(bytes, 960u);
        EXPECT_FALSE(blocks.GetSpan(spill, begin, bytes));

        // A block still holding an object is not handed out again.
        LibraryFree(a);
        LibraryFree(c);
        EXPECT_EQ(host().lastOwner, &blocks);
        ASSERT_TRUE(blocks.Open(&root()));
        SetAllocatingAllocator(&blocks);
        unsigned char* d = static_cast<unsigned char*>(LibraryAllocate(8));
        SetAllocatingAllocator(&root());
        blocks.Close();
        EXPECT_EQ(d, a + 1024);
        // Its last object gone, the block is free and reused from its start.
        LibraryFree(b);
        EXPECT_EQ(blocks.FreeBlockCount(), 2u);
        ASSERT_TRUE(blocks.Open(&root()));
        SetAllocatingAllocator(&blocks);
        void* e = LibraryAllocate(8);
        SetAllocatingAllocator(&root());
        blocks.Close();
        EXPECT_EQ(e, a);
        LibraryFree(d);
        LibraryFree(e);
        LibraryFree(spill);
        EXPECT_EQ(blocks.LiveCount(), 0u);
        EXPECT_EQ(blocks.FreeBlockCount(), 3u);
        // None of those frees reached the host but the parent's own block.
        EXPECT_EQ(host().freeCalls, frees + 2);
        // A block opened and closed without objects is free again; all taken, none opens.
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(blocks.Open(&root()));
            blocks.Close();
        }
        EXPECT_EQ(blocks.FreeBlockCount(), 3u);
    }
    EXPECT_EQ(host().strayFrees, 0u);
}

TEST_F(MemoryTest, CountingAllocatorPassesEveryRequestOn) {
    CCountingAllocator counter(&root());
    SetAllocatingAllocator(&counter);
    void* a = LibraryAllocate(24);
    void* b = LibraryAllocate(0);
    SetAllocatingAllocator(&root());
    EXPECT_EQ(host().lastServing, &root());
    EXPECT_TRUE(host().IsHostBlock(a) && host().IsHostBlock(b));
    // Rounded as a block would hold them: 32 and 16.
    EXPECT_EQ(counter.Bytes(), 48u);
    EXPECT_EQ(counter.Free(a), nullptr);
    LibraryFree(a);
    LibraryFree(b);
    EXPECT_EQ(host().lastOwner, &root());
    EXPECT_EQ(host().strayFrees, 0u);
}

TEST_F(MemoryTest, ClusterBlocksOpenOnlyWhileOneIsFree) {
    CClusterAllocator blocks(64, 1, &root());
    ASSERT_TRUE(blocks.Open(&root()));
    SetAllocatingAllocator(&blocks);
    void* a = LibraryAllocate(64);
    SetAllocatingAllocator(&root());
    blocks.Close();
    EXPECT_EQ(blocks.FreeBlockCount(), 0u);
    EXPECT_FALSE(blocks.Open(&root()));
    EXPECT_FALSE(blocks.IsOpen());
    LibraryFree(a);
    EXPECT_TRUE(blocks.Open(&root()));
    blocks.Close();
}

TEST_F(MemoryTest, ClusterBlocksWithoutTheirRegion) {
    std::size_t live = host().live.size();
    {
        host().failAbove = 4096;
        CClusterAllocator big(8192, 4, &root());
        EXPECT_FALSE(big.IsValid());
        EXPECT_FALSE(big.Open(&root()));
        // Sizes whose region would wrap ask for nothing.
        CClusterAllocator huge(SIZE_MAX / 2, 4, &root());
        EXPECT_FALSE(huge.IsValid());
        CClusterAllocator none(64, 0, &root());
        EXPECT_FALSE(none.IsValid());
        host().failAbove = 0;
        CClusterAllocator held(64, 2, &root());
        EXPECT_TRUE(held.IsValid());
        EXPECT_EQ(held.Provider(), &root());
    }
    // The region and the block table went back to the host with their allocators.
    EXPECT_EQ(host().live.size(), live);
    EXPECT_EQ(host().strayFrees, 0u);
}

} // namespace
