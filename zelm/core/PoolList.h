#pragma once
#include "zelm/core/BaseObject.h"

#include <cstdint>

namespace Zelm {

struct CPoolListNode {
    void* value = nullptr;
    CPoolListNode* previous = nullptr;
    CPoolListNode* next = nullptr;
    uint8_t inUse = 0;
};

class CPoolListIterator {
public:
    CPoolListIterator(CPoolListNode* node = nullptr) : m_node(node) {}
    bool AtEnd() const { return m_node == nullptr; }
    void Next() { m_node = m_node->next; }
    void* Value() const { return m_node->value; }
    CPoolListNode* Node() const { return m_node; }
    bool operator==(const CPoolListIterator& o) const { return m_node == o.m_node; }
    bool operator!=(const CPoolListIterator& o) const { return m_node != o.m_node; }

private:
    CPoolListNode* m_node;
};

// Fixed-capacity doubly linked list over one node array with a free list.
class CPoolList : public CBaseObject {
public:
    explicit CPoolList(uint32_t capacity);
    ~CPoolList() override;
    CPoolList(const CPoolList&) = delete;
    CPoolList& operator=(const CPoolList&) = delete;

    // Inserts before position (at the end for an end iterator); end when full.
    CPoolListIterator Insert(CPoolListIterator position, void* value);
    CPoolListIterator Begin() const { return CPoolListIterator(m_first); }
    // Unlinks a node of this list. False, and nothing changes, for a node not in use.
    bool Remove(CPoolListNode* node);
    // Removes the first node holding value.
    bool RemoveValue(const void* value);
    CPoolListNode* FindValue(const void* value) const;

    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_capacity; }
    bool IsFull() const { return m_count == m_capacity; }
    bool Owns(const CPoolListNode* node) const {
        return node >= m_nodes && node < m_nodes + m_capacity;
    }
    // Slot access into the node array (in use or not); null / -1 outside it.
    CPoolListNode* NodeAt(uint32_t index) const {
        return index < m_capacity ? &m_nodes[index] : nullptr;
    }
    int32_t IndexOf(const CPoolListNode* node) const {
        return Owns(node) ? static_cast<int32_t>(node - m_nodes) : -1;
    }

private:
    CPoolListNode* m_nodes;
    CPoolListNode* m_first;
    CPoolListNode* m_last;
    CPoolListNode* m_freeHead;
    uint32_t m_count;
    uint32_t m_capacity;
};

} // namespace Zelm
