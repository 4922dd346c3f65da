#pragma once
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Memory.h"

#include <cstdint>

namespace Zelm {

// The items of a manager in the order they were added, each a library object with a `name`
// text, owned by the table. The array starts at 8 entries and doubles; items are found by
// name ignoring letter case.
template <class Item> class CNamedItemTable {
public:
    static constexpr uint32_t kInitialCapacity = 8;

    CNamedItemTable()
        : m_items(AllocateArray<Item*>(kInitialCapacity)),
          m_capacity(m_items ? kInitialCapacity : 0) {}
    ~CNamedItemTable() {
        Clear();
        LibraryFree(m_items);
    }
    CNamedItemTable(const CNamedItemTable&) = delete;
    CNamedItemTable& operator=(const CNamedItemTable&) = delete;

    // The first item of that name; null for a null name or none.
    Item* Find(const char* name) const {
        if (!name)
            return nullptr;
        for (uint32_t i = 0; i < m_count; ++i)
            if (EqualsIgnoreCase(m_items[i]->name, name))
                return m_items[i];
        return nullptr;
    }

    // Room for one more item; false, with the table unchanged, when the array cannot grow.
    bool MakeRoom() {
        if (m_count < m_capacity)
            return true;
        if (m_capacity > UINT32_MAX / 2)
            return false;
        const uint32_t grown = m_capacity ? m_capacity * 2 : kInitialCapacity;
        Item** items = AllocateArray<Item*>(grown);
        if (!items)
            return false;
        for (uint32_t i = 0; i < m_count; ++i)
            items[i] = m_items[i];
        LibraryFree(m_items);
        m_items = items;
        m_capacity = grown;
        return true;
    }
    // Takes ownership of item; MakeRoom must have succeeded first.
    void Append(Item* item) { m_items[m_count++] = item; }
    // Deletes every item; the array stays.
    void Clear() {
        for (uint32_t i = 0; i < m_count; ++i)
            delete m_items[i];
        m_count = 0;
    }

    uint32_t GetCount() const { return m_count; }
    uint32_t GetCapacity() const { return m_capacity; }
    Item* Get(uint32_t i) const { return i < m_count ? m_items[i] : nullptr; }

private:
    Item** m_items;
    uint32_t m_count = 0;
    uint32_t m_capacity;
};

} // namespace Zelm
