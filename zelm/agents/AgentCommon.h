#pragma once
#include "zelm/core/Memory.h"

#include <cstdint>

namespace Zelm {

class CAgent;
class CGraphVertex;
class CVector3;
class IPathFinder;

// What the flee and hide agents share: their danger lists, task ids, counts read from keys and
// the walk toward a destination.

// At most its capacity of entries, in one array of the library allocator; unused entries
// hold T().
template <class T> class CDangerList {
public:
    CDangerList() = default;
    CDangerList(const CDangerList&) = delete;
    CDangerList& operator=(const CDangerList&) = delete;
    ~CDangerList() { Release(); }

    // Frees the array: the list is empty and has no room.
    void Release() {
        FreeArray(m_items, m_capacity);
        m_items = nullptr;
        m_capacity = m_count = 0;
    }
    // Releases, then makes room for capacity entries (none for 0); false when the array
    // cannot be made.
    bool Allocate(uint32_t capacity) {
        Release();
        if (capacity == 0)
            return true;
        m_items = AllocateArray<T>(capacity);
        if (!m_items)
            return false;
        m_capacity = capacity;
        return true;
    }
    // False when the list is full.
    bool Add(const T& item) {
        if (m_count >= m_capacity)
            return false;
        m_items[m_count++] = item;
        return true;
    }
    void Clear() {
        for (uint32_t i = 0; i < m_count; ++i)
            m_items[i] = T();
        m_count = 0;
    }
    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_capacity; }
    const T& operator[](uint32_t i) const { return m_items[i]; }

private:
    T* m_items = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

// A task id found by the time manager, or 0xFFFFFFFF for a missing (negative) one.
inline uint32_t TaskIdOrNone(int32_t task) {
    return task < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(task);
}

// A decimal count within [0, max]; false otherwise, leaving out as it was.
bool ReadCount(const char* text, long max, uint32_t& out);
// A count of entities: no more than the library holds.
bool ReadEntityCount(const char* text, uint32_t& out);

// The path finder's next move toward the vertex in the container, or toward the point when
// the container is none (65535), merged into the agent's action set; false when the path
// finder finds no move.
bool MoveToward(CAgent& agent, IPathFinder& pathFinder, const CVector3& point, CGraphVertex* vertex,
                uint16_t container);

} // namespace Zelm
