#pragma once
#include "zelm/core/BaseObject.h"
#include "zelm/core/PoolList.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace Zelm {

class CAllocator;

using HostAllocateFn = void* (*)(std::size_t size);
using HostFreeFn = void (*)(void* block);
using AllocateHookFn = void (*)(void* block, std::size_t size, CAllocator* serving);
using FreeHookFn = void (*)(void* block, CAllocator* owner);

class CAllocator : public CBaseObject {
public:
    explicit CAllocator(uint32_t childCapacity);
    ~CAllocator() override;

    // The allocator that owns block, or null when it is none of this allocator's.
    virtual CAllocator* Free(void* block) = 0;
    virtual CAllocator* FreeInChildren(void* block);
    virtual bool AddChild(CAllocator* child);
    virtual bool RemoveChild(CAllocator* child);

    CAllocator* Provider() const { return m_provider; }
    const CPoolList* Children() const { return m_children; }

protected:
    void ResetChildren(uint32_t capacity);
    void ReleaseChildren();

    CAllocator* m_provider = nullptr;
    CPoolList* m_children = nullptr;

    friend class CChainedAllocator;
};

class CChainedAllocator : public CAllocator {
public:
    CChainedAllocator(uint32_t childCapacity, CChainedAllocator* parent)
        : CAllocator(childCapacity), m_parent(parent) {}

    virtual CAllocator* Alloc(std::size_t size, void** outBlock);
    // Lends a block to child from this allocator or the first parent that can serve it.
    virtual void* AllocForChild(std::size_t size, CAllocator* child);
    virtual void* RawAlloc(std::size_t size) = 0;
    virtual void RawFree(void* block) = 0;

    CChainedAllocator* Parent() const { return m_parent; }

protected:
    CChainedAllocator* m_parent;
};

// Root allocator over the host's memory functions.
class CCallbackAllocator : public CChainedAllocator {
public:
    CCallbackAllocator(uint32_t childCapacity, HostAllocateFn allocate, HostFreeFn free);
    ~CCallbackAllocator() override;
    void SetUp(uint32_t childCapacity, HostAllocateFn allocate, HostFreeFn free);

    CAllocator* Free(void* block) override;
    void* RawAlloc(std::size_t size) override;
    void RawFree(void* block) override;

private:
    HostAllocateFn m_allocate;
    HostFreeFn m_free;
};

// Linear arena in one block borrowed from its parent; blocks are only reclaimed as a whole.
// Sizes and offsets are rounded up to 16 bytes.
class CArenaAllocator : public CChainedAllocator {
public:
    CArenaAllocator(std::size_t size, CChainedAllocator* parent, uint32_t childCapacity);
    ~CArenaAllocator() override;

    CAllocator* Free(void* block) override;
    void* RawAlloc(std::size_t size) override;
    void RawFree(void* block) override;

    std::size_t Size() const { return m_size; }
    std::size_t Used() const { return m_used; }
    const unsigned char* Base() const { return m_base; }

private:
    unsigned char* m_base;
    std::size_t m_size;
    std::size_t m_used;
};

// Equal blocks side by side in one region borrowed from its parent, each serving the objects
// made while it is open: one entity's objects then lie together in memory, in the order they
// were made. A block is reused once every object allocated in it has been freed; requests that
// no longer fit go to the parent. Blocks start on 64-byte lines; sizes are rounded up to 16.
class CClusterAllocator : public CChainedAllocator {
public:
    CClusterAllocator(std::size_t blockSize, uint32_t blockCount, CChainedAllocator* parent);
    ~CClusterAllocator() override;
    CClusterAllocator(const CClusterAllocator&) = delete;
    CClusterAllocator& operator=(const CClusterAllocator&) = delete;

    // False when the region or the block table could not be had.
    bool IsValid() const { return m_base != nullptr; }
    // Opens a free block, the parent serving what does not fit; false when none is free or
    // one is open already.
    bool Open(CChainedAllocator* parent);
    // A block left without objects is free again.
    void Close();
    bool IsOpen() const { return m_open != kNone; }

    CAllocator* Free(void* block) override;
    void* RawAlloc(std::size_t size) override;
    void RawFree(void* block) override;

    // The used bytes of the block holding p; false when p lies in no block.
    bool GetSpan(const void* p, const unsigned char*& begin, std::size_t& bytes) const {
        const uint32_t block = BlockOf(p);
        if (block == kNone)
            return false;
        begin = m_base + std::size_t(block) * m_blockSize;
        bytes = m_blocks[block].used;
        return true;
    }
    std::size_t BlockSize() const { return m_blockSize; }
    uint32_t BlockCount() const { return m_blockCount; }
    uint32_t FreeBlockCount() const { return m_freeCount; }
    // Objects allocated here and not yet freed.
    std::size_t LiveCount() const { return m_live; }

private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    struct Block {
        uint32_t used;
        uint32_t live;
        uint32_t nextFree;
    };
    void Release(uint32_t block);
    // The block p lies in; kNone for none.
    uint32_t BlockOf(const void* p) const {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        if (!m_base || c < m_base || c >= m_base + m_blockSize * m_blockCount)
            return kNone;
        return static_cast<uint32_t>(static_cast<std::size_t>(c - m_base) / m_blockSize);
    }

    unsigned char* m_region = nullptr;
    unsigned char* m_base = nullptr;
    std::size_t m_blockSize;
    uint32_t m_blockCount;
    Block* m_blocks = nullptr;
    uint32_t m_freeHead = kNone;
    uint32_t m_freeCount = 0;
    uint32_t m_open = kNone;
    std::size_t m_live = 0;
};

// Serves nothing itself: counts what is asked of it, rounded to 16 bytes as a cluster block
// would hold it, and passes every request on to its parent.
class CCountingAllocator : public CChainedAllocator {
public:
    explicit CCountingAllocator(CChainedAllocator* parent) : CChainedAllocator(0, parent) {}

    CAllocator* Free(void*) override { return nullptr; }
    void* RawAlloc(std::size_t size) override;
    void RawFree(void*) override {}
    std::size_t Bytes() const { return m_bytes; }

private:
    std::size_t m_bytes = 0;
};

void* LibraryAllocate(std::size_t size);
void LibraryFree(void* block);

// Every library deleting destructor releases through this pointer.
extern void (*g_libraryFree)(void* block);

CCallbackAllocator& GetCallbackAllocator();
CChainedAllocator* GetAllocatingAllocator();
void SetAllocatingAllocator(CChainedAllocator* allocator);
CAllocator* GetRootAllocator();
void SetRootAllocator(CAllocator* allocator);
void SetAllocationHooks(AllocateHookFn onAllocate, FreeHookFn onFree);

// Arrays of plain values through the library allocator; null on failure or overflow.
template <class T> T* AllocateArray(std::size_t count) {
    if (count > SIZE_MAX / sizeof(T))
        return nullptr;
    std::size_t bytes = count * sizeof(T);
    void* block = LibraryAllocate(bytes != 0 ? bytes : sizeof(T));
    if (!block)
        return nullptr;
    T* items = static_cast<T*>(block);
    for (std::size_t i = 0; i < count; ++i)
        new (&items[i]) T();
    return items;
}

template <class T> void FreeArray(T* items, std::size_t count) {
    if (!items)
        return;
    for (std::size_t i = 0; i < count; ++i)
        items[i].~T();
    LibraryFree(items);
}

// A heap copy of text through the library allocator; null for null or on failure.
char* DuplicateText(const char* text);

} // namespace Zelm
