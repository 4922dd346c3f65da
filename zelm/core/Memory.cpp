/*
 * Routes library allocations and frees through a tree of allocators. LibraryAllocate starts at the
 * allocating allocator and climbs the parents until one has room; LibraryFree starts at the root
 * and goes down through the child lists, whichever allocator served the block. An arena or cluster
 * borrows its region with AllocForChild, which lists it as a child of the lender, and that listing
 * is what leads the downward search to it. The two ends are separate globals, and both must be set
 * before allocating and freeing do anything.
 */
#include "zelm/core/Memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Zelm {

namespace {
CChainedAllocator* g_allocating = nullptr;
CAllocator* g_root = nullptr;
AllocateHookFn g_onAllocate = nullptr;
FreeHookFn g_onFree = nullptr;

// Arena sizes and offsets keep the alignment the host's allocate gives, so that any object
// may live in an arena.
constexpr std::size_t kArenaGranule = 16;
static_assert(kArenaGranule >= alignof(std::max_align_t), "arena blocks must fit any object");

// Adds 15 and clears the low four bits: 1 gives 16, 16 stays 16, 17 gives 32. Within 15 of
// SIZE_MAX the sum wraps to 0, so callers with unbounded sizes compare the result with the input.
std::size_t RoundUpToGranule(std::size_t n) {
    return (n + kArenaGranule - 1) & ~(kArenaGranule - 1);
}
} // namespace

void (*g_libraryFree)(void* block) = LibraryFree;

// Being noexcept, this makes a new expression yield null on failure without running the
// constructor, so the creator can test the pointer.
void* CBaseObject::operator new(std::size_t size) noexcept {
    return LibraryAllocate(size);
}
void* CBaseObject::operator new[](std::size_t size) noexcept {
    return LibraryAllocate(size);
}
void CBaseObject::operator delete(void* block) noexcept {
    g_libraryFree(block);
}
void CBaseObject::operator delete[](void* block) noexcept {
    g_libraryFree(block);
}

// Made on first use without host functions or children; it serves nothing until SetUp supplies
// them.
CCallbackAllocator& GetCallbackAllocator() {
    static CCallbackAllocator instance(0, nullptr, nullptr);
    return instance;
}

CChainedAllocator* GetAllocatingAllocator() {
    return g_allocating;
}
// Only later allocations change course; blocks already given out are still freed from the root.
void SetAllocatingAllocator(CChainedAllocator* allocator) {
    g_allocating = allocator;
}
CAllocator* GetRootAllocator() {
    return g_root;
}
void SetRootAllocator(CAllocator* allocator) {
    g_root = allocator;
}
void SetAllocationHooks(AllocateHookFn onAllocate, FreeHookFn onFree) {
    g_onAllocate = onAllocate;
    g_onFree = onFree;
}

void* LibraryAllocate(std::size_t size) {
    if (!g_allocating)
        return nullptr;
    void* block = nullptr;
    CAllocator* serving = g_allocating->Alloc(size, &block);
    // The hook also hears of requests that could not be served, with a null block and a null
    // allocator.
    if (g_onAllocate)
        g_onAllocate(block, size, serving);
    return block;
}

void LibraryFree(void* block) {
    if (!block || !g_root)
        return;
    CAllocator* owner = g_root->Free(block);
    // The release has already happened, so the hook may use the block's address but not its
    // contents.
    if (g_onFree)
        g_onFree(block, owner);
}

char* DuplicateText(const char* text) {
    if (!text)
        return nullptr;
    std::size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(LibraryAllocate(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// ---- CAllocator

CAllocator::CAllocator(uint32_t childCapacity) {
    ResetChildren(childCapacity);
}

CAllocator::~CAllocator() {
    ReleaseChildren();
}

void CAllocator::ReleaseChildren() {
    // The member is cleared before the delete because freeing the list walks down from the root
    // and may come through FreeInChildren of this very allocator.
    CPoolList* children = m_children;
    m_children = nullptr;
    delete children;
}

void CAllocator::ResetChildren(uint32_t capacity) {
    ReleaseChildren();
    if (capacity == 0)
        return;
    CPoolList* children = new CPoolList(capacity);
    // A list that could not get its node array reports capacity 0; it is dropped, and AddChild
    // then refuses.
    if (children && children->Capacity() == capacity)
        m_children = children;
    else
        delete children;
}

CAllocator* CAllocator::FreeInChildren(void* block) {
    if (!m_children)
        return nullptr;
    for (CPoolListIterator it = m_children->Begin(); !it.AtEnd(); it.Next()) {
        CAllocator* owner = static_cast<CAllocator*>(it.Value())->Free(block);
        if (owner)
            return owner;
    }
    return nullptr;
}

bool CAllocator::AddChild(CAllocator* child) {
    if (!m_children || m_children->IsFull())
        return false;
    return !m_children->Insert(CPoolListIterator(), child).AtEnd();
}

bool CAllocator::RemoveChild(CAllocator* child) {
    return m_children && m_children->RemoveValue(child);
}

// ---- CChainedAllocator

CAllocator* CChainedAllocator::Alloc(std::size_t size, void** outBlock) {
    void* block = RawAlloc(size);
    *outBlock = block;
    if (block)
        return this;
    return m_parent ? m_parent->Alloc(size, outBlock) : nullptr;
}

void* CChainedAllocator::AllocForChild(std::size_t size, CAllocator* child) {
    // Cleared first so that a failed loan leaves no provider and the borrower's destructor has
    // nothing to give back.
    child->m_provider = nullptr;
    for (CChainedAllocator* a = this; a; a = a->m_parent) {
        void* block = a->RawAlloc(size);
        if (!block)
            continue;
        // A lent block must stay claimed by its child: an allocator that cannot record
        // the child takes its block back and the next one up is asked.
        if (a->AddChild(child)) {
            child->m_provider = a;
            return block;
        }
        a->RawFree(block);
    }
    return nullptr;
}

// ---- CCallbackAllocator

CCallbackAllocator::CCallbackAllocator(uint32_t childCapacity, HostAllocateFn allocate,
                                       HostFreeFn free)
    : CChainedAllocator(childCapacity, nullptr), m_allocate(allocate), m_free(free) {}

CCallbackAllocator::~CCallbackAllocator() {
    // The child list is released through this allocator itself: detach it first.
    ReleaseChildren();
    // Releasing the list goes through LibraryFree, which needs the root still set, so the globals
    // are dropped only now.
    if (GetRootAllocator() == this)
        SetRootAllocator(nullptr);
    if (GetAllocatingAllocator() == this)
        SetAllocatingAllocator(nullptr);
}

void CCallbackAllocator::SetUp(uint32_t childCapacity, HostAllocateFn allocate, HostFreeFn free) {
    // The old list must go back before m_free is replaced, and the new one is made after
    // m_allocate is set, since it may be allocated through this allocator.
    ReleaseChildren();
    m_allocate = allocate;
    m_free = free;
    ResetChildren(childCapacity);
}

CAllocator* CCallbackAllocator::Free(void* block) {
    // Children are asked first, because a block inside a lent region was not handed out by the
    // host on its own and must not reach m_free. Whatever no child claims is taken to be the
    // host's.
    if (CAllocator* child = FreeInChildren(block))
        return child;
    if (m_free)
        m_free(block);
    return this;
}

void* CCallbackAllocator::RawAlloc(std::size_t size) {
    return m_allocate ? m_allocate(size) : nullptr;
}

void CCallbackAllocator::RawFree(void* block) {
    if (m_free)
        m_free(block);
}

// ---- CArenaAllocator

CArenaAllocator::CArenaAllocator(std::size_t size, CChainedAllocator* parent,
                                 uint32_t childCapacity)
    : CChainedAllocator(childCapacity, parent), m_base(nullptr), m_size(RoundUpToGranule(size)),
      m_used(0) {
    // A size too large to round wraps below itself: no block for that one.
    if (parent && m_size >= size)
        m_base = static_cast<unsigned char*>(parent->AllocForChild(m_size, this));
    // Size 0 makes RawAlloc refuse every request, so Alloc passes them all on to the parent.
    if (!m_base)
        m_size = 0;
}

CArenaAllocator::~CArenaAllocator() {
    if (m_provider) {
        // RawFree hands the region straight back. Free on the provider would ask its children
        // first, and this arena, still listed, would claim the address and release nothing.
        if (CChainedAllocator* chained = dynamic_cast<CChainedAllocator*>(m_provider))
            chained->RawFree(m_base);
        m_provider->RemoveChild(this);
    }
}

void* CArenaAllocator::RawAlloc(std::size_t n) {
    if (n == 0)
        n = 4;
    // Compares by subtraction, which cannot wrap: with 64 bytes and 48 used, 16 fits and 17 does
    // not. The size is a multiple of 16, so rounding the offset below cannot pass the end.
    if (n > m_size || m_used > m_size - n)
        return nullptr;
    void* block = m_base + m_used;
    m_used = RoundUpToGranule(m_used + n);
    return block;
}

CAllocator* CArenaAllocator::Free(void* block) {
    const unsigned char* p = static_cast<const unsigned char*>(block);
    // Ownership is decided by address alone and nothing is reclaimed; the non-null result ends the
    // search.
    if (m_base && p >= m_base && p < m_base + m_size) {
        if (CAllocator* child = FreeInChildren(block))
            return child;
        return this;
    }
    return nullptr;
}

void CArenaAllocator::RawFree(void*) {}

// ---- CCountingAllocator

void* CCountingAllocator::RawAlloc(std::size_t n) {
    const std::size_t rounded = RoundUpToGranule(n == 0 ? 4 : n);
    // Sticks at SIZE_MAX when the rounding or the sum would wrap, so a huge request cannot make
    // the count look small.
    m_bytes = rounded >= n && SIZE_MAX - m_bytes >= rounded ? m_bytes + rounded : SIZE_MAX;
    return nullptr;
}

// ---- CClusterAllocator

namespace {
constexpr std::size_t kLine = 64;
}

// The block table comes from the library allocator, the region from the parent. A block size of
// 100 becomes 128, so three blocks ask for 384 + 64 = 448 bytes. On failure m_base stays null.
CClusterAllocator::CClusterAllocator(std::size_t blockSize, uint32_t blockCount,
                                     CChainedAllocator* parent)
    : CChainedAllocator(0, parent), m_blockSize((blockSize + kLine - 1) & ~(kLine - 1)),
      m_blockCount(blockCount) {
    // A block must fit its used count; the region and its alignment must not wrap.
    if (!parent || blockSize == 0 || blockCount == 0 || m_blockSize < blockSize ||
        m_blockSize > UINT32_MAX || (SIZE_MAX - kLine) / m_blockSize < blockCount)
        return;
    m_blocks = AllocateArray<Block>(blockCount);
    if (!m_blocks)
        return;
    const std::size_t bytes = m_blockSize * blockCount + kLine;
    m_region = static_cast<unsigned char*>(parent->AllocForChild(bytes, this));
    if (!m_region) {
        FreeArray(m_blocks, blockCount);
        m_blocks = nullptr;
        return;
    }
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(m_region);
    // The 64 spare bytes pay for this shift: an address 16 past a line moves up by 48, one already
    // on a line by 0.
    m_base = m_region + ((kLine - at % kLine) % kLine);
    // Filled from the back so that the free list hands out block 0 first, then upwards.
    for (uint32_t i = blockCount; i-- > 0;) {
        m_blocks[i] = Block{0, 0, m_freeHead};
        m_freeHead = i;
    }
    m_freeCount = blockCount;
}

CClusterAllocator::~CClusterAllocator() {
    if (m_provider) {
        if (CChainedAllocator* chained = dynamic_cast<CChainedAllocator*>(m_provider))
            chained->RawFree(m_region);
        m_provider->RemoveChild(this);
    }
    FreeArray(m_blocks, m_blocks ? m_blockCount : 0);
}

bool CClusterAllocator::Open(CChainedAllocator* parent) {
    // With itself as parent, Alloc would call itself without end on a request that does not fit.
    if (!m_base || m_open != kNone || m_freeHead == kNone || parent == this)
        return false;
    m_open = m_freeHead;
    m_freeHead = m_blocks[m_open].nextFree;
    --m_freeCount;
    m_parent = parent;
    return true;
}

void CClusterAllocator::Close() {
    if (m_open == kNone)
        return;
    const uint32_t block = m_open;
    m_open = kNone;
    // A block that still has objects is released later, by the Free that takes its last one.
    if (m_blocks[block].live == 0)
        Release(block);
}

void CClusterAllocator::Release(uint32_t block) {
    m_blocks[block].used = 0;
    m_blocks[block].nextFree = m_freeHead;
    m_freeHead = block;
    ++m_freeCount;
}

void* CClusterAllocator::RawAlloc(std::size_t n) {
    if (m_open == kNone)
        return nullptr;
    Block& block = m_blocks[m_open];
    if (n == 0)
        n = 4;
    if (n > m_blockSize - block.used)
        return nullptr;
    void* p = m_base + std::size_t(m_open) * m_blockSize + block.used;
    // Two objects of 20 bytes lie at offsets 0 and 32 and leave 64 used. The constructor holds the
    // block size within 32 bits, so the cast loses nothing.
    block.used = static_cast<uint32_t>(std::min(RoundUpToGranule(block.used + n), m_blockSize));
    ++block.live;
    ++m_live;
    return p;
}

CAllocator* CClusterAllocator::Free(void* p) {
    const uint32_t index = BlockOf(p);
    if (index == kNone)
        return nullptr;
    Block& block = m_blocks[index];
    // A stray pointer into a block without objects changes nothing.
    if (block.live == 0)
        return this;
    --block.live;
    --m_live;
    // The open block is left to Close even when empty; released here, it would be on the free list
    // while still serving and be added again on closing.
    if (block.live == 0 && index != m_open)
        Release(index);
    return this;
}

void CClusterAllocator::RawFree(void*) {}

} // namespace Zelm
