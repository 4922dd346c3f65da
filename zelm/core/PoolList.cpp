/*
 * Keeps list nodes in one preallocated array and threads the unused ones through next as a free
 * list, so inserting and removing allocate nothing and nodes never move. Insert takes the head of
 * the free list and Remove puts a node back there.
 */
#include "zelm/core/PoolList.h"

#include "zelm/core/Memory.h"

namespace Zelm {

CPoolList::CPoolList(uint32_t capacity)
    : m_nodes(nullptr), m_first(nullptr), m_last(nullptr), m_freeHead(nullptr), m_count(0),
      m_capacity(0) {
    if (capacity == 0)
        return;
    m_nodes = AllocateArray<CPoolListNode>(capacity);
    if (!m_nodes)
        return;
    // Set only once the array exists: a list without one has capacity 0, counts as full and
    // refuses every Insert.
    m_capacity = capacity;
    for (uint32_t i = 1; i < capacity; ++i) {
        m_nodes[i].previous = &m_nodes[i - 1];
        m_nodes[i - 1].next = &m_nodes[i];
    }
    m_freeHead = m_nodes;
}

CPoolList::~CPoolList() {
    FreeArray(m_nodes, m_capacity);
}

CPoolListIterator CPoolList::Insert(CPoolListIterator position, void* value) {
    CPoolListNode* node = m_freeHead;
    if (!node)
        return CPoolListIterator();
    m_freeHead = node->next;
    node->inUse = 1;
    node->value = value;
    ++m_count;
    CPoolListNode* before = position.Node();
    if (!before) {
        node->previous = m_last;
        node->next = nullptr;
        if (m_last)
            m_last->next = node;
        else
            m_first = node;
        m_last = node;
    } else {
        node->previous = before->previous;
        node->next = before;
        if (before->previous)
            before->previous->next = node;
        else
            m_first = node;
        before->previous = node;
    }
    return CPoolListIterator(node);
}

bool CPoolList::Remove(CPoolListNode* node) {
    // Putting a free node on the free list a second time would corrupt it, hence the in-use test.
    if (!node || !Owns(node) || !node->inUse)
        return false;
    node->inUse = 0;
    if (node == m_first)
        m_first = node->next;
    if (node == m_last)
        m_last = node->previous;
    if (node->previous)
        node->previous->next = node->next;
    if (node->next)
        node->next->previous = node->previous;
    node->previous = nullptr;
    node->value = nullptr;
    // From here the node leads into the free list, so an iterator must step past a node before it
    // is removed.
    node->next = m_freeHead;
    m_freeHead = node;
    --m_count;
    return true;
}

CPoolListNode* CPoolList::FindValue(const void* value) const {
    for (CPoolListNode* n = m_first; n; n = n->next)
        if (n->value == value)
            return n;
    return nullptr;
}

bool CPoolList::RemoveValue(const void* value) {
    return Remove(FindValue(value));
}

} // namespace Zelm
