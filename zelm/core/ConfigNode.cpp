/*
 * Builds, copies, searches and frees a tree of nodes that hold text, and turns configuration text
 * into numbers. A parent owns its children through a growing pointer array, so deleting or
 * assigning a node takes its old subtree with it. Copying recurses: CopyFrom makes each child
 * through the copy constructor, which calls CopyFrom again. Lookups see direct children only and
 * compare without case.
 */
#include "zelm/core/ConfigNode.h"

#include "zelm/core/Memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace Zelm {

// Two nulls do not count as equal, so a child without a tag never matches a lookup.
bool EqualsIgnoreCase(const char* a, const char* b) {
    return a && b && strcasecmp(a, b) == 0;
}

// Text such as "12abc" gives 12, text with no number at its start gives 0, and "3000000000" gives
// 2147483647.
int32_t ParseConfigInt(const char* text) {
    if (!text)
        return 0;
    // Out-of-range text saturates as a 32-bit conversion does, rather than wrapping.
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

float ParseConfigFloat(const char* text) {
    return text ? std::strtof(text, nullptr) : 0.0f;
}

CConfigNode::CConfigNode(const CConfigNode& other) : CBaseObject() {
    CopyFrom(other);
}

CConfigNode& CConfigNode::operator=(const CConfigNode& other) {
    if (this == &other)
        return *this;
    DeleteChildren();
    ReleaseTexts();
    CopyFrom(other);
    return *this;
}

CConfigNode::~CConfigNode() {
    DeleteChildren();
    LibraryFree(m_children);
    ReleaseTexts();
}

void CConfigNode::ReleaseTexts() {
    LibraryFree(m_name);
    LibraryFree(m_tag);
    LibraryFree(m_value);
    m_name = m_tag = m_value = nullptr;
}

// Expects a node without texts or children, since it overwrites the pointers without freeing them;
// operator= empties the node first. The rawData pointer is shared with the source, not duplicated.
void CConfigNode::CopyFrom(const CConfigNode& other) {
    m_name = DuplicateText(other.m_name);
    m_tag = DuplicateText(other.m_tag);
    m_value = DuplicateText(other.m_value);
    rawDataSize = other.rawDataSize;
    rawData = other.rawData;
    for (uint32_t i = 0; i < other.m_count; ++i)
        AddChildCopy(*other.m_children[i]);
}

static void ReplaceText(char*& slot, const char* text) {
    // Duplicating before freeing lets a node be given its own current text, as in
    // SetName(GetName()).
    char* copy = DuplicateText(text);
    LibraryFree(slot);
    slot = copy;
}

void CConfigNode::SetName(const char* text) {
    ReplaceText(m_name, text);
}
void CConfigNode::SetTag(const char* text) {
    ReplaceText(m_tag, text);
}
void CConfigNode::SetValue(const char* text) {
    ReplaceText(m_value, text);
}

// Room grows from 0 to 8, then doubles. When growth fails the old array is untouched and the
// caller still owns the child.
bool CConfigNode::Append(CConfigNode* child) {
    if (m_count == m_capacity) {
        uint32_t capacity = m_capacity ? m_capacity * 2 : 8;
        CConfigNode** grown = AllocateArray<CConfigNode*>(capacity);
        if (!grown)
            return false;
        if (m_count)
            std::memcpy(grown, m_children, m_count * sizeof *grown);
        LibraryFree(m_children);
        m_children = grown;
        m_capacity = capacity;
    }
    m_children[m_count++] = child;
    return true;
}

CConfigNode* CConfigNode::AddChild() {
    CConfigNode* child = new CConfigNode();
    if (child && !Append(child)) {
        delete child;
        return nullptr;
    }
    return child;
}

CConfigNode* CConfigNode::AddChildCopy(const CConfigNode& node) {
    CConfigNode* child = new CConfigNode(node);
    if (child && !Append(child)) {
        delete child;
        return nullptr;
    }
    return child;
}

CConfigNode* CConfigNode::GetChild(const char* tag) const {
    if (!tag)
        return nullptr;
    for (uint32_t i = 0; i < m_count; ++i)
        if (EqualsIgnoreCase(m_children[i]->m_tag, tag))
            return m_children[i];
    return nullptr;
}

// Null means either no such child or a child without a value.
const char* CConfigNode::GetChildValue(const char* tag) const {
    CConfigNode* child = GetChild(tag);
    return child ? child->m_value : nullptr;
}

CConfigNode* CConfigNode::FindChild(const char* tag, const char* name) const {
    if (!tag || !name)
        return nullptr;
    for (uint32_t i = 0; i < m_count; ++i) {
        CConfigNode* c = m_children[i];
        if (EqualsIgnoreCase(c->m_tag, tag) && EqualsIgnoreCase(c->m_name, name))
            return c;
    }
    return nullptr;
}

// Keeps the array and its capacity for new children; the destructor frees the array itself.
void CConfigNode::DeleteChildren() {
    for (uint32_t i = 0; i < m_count; ++i)
        delete m_children[i];
    m_count = 0;
}

CConfigNode* AddConfigNode(CConfigNode* parent, const char* name, const char* tag,
                           const char* value) {
    if (!parent)
        return nullptr;
    CConfigNode* node = parent->AddChild();
    if (!node)
        return nullptr;
    if (name)
        node->SetName(name);
    if (tag)
        node->SetTag(tag);
    if (value)
        node->SetValue(value);
    return node;
}

// The destination needs room for the source's length plus the terminator. It may be the source
// itself, as each character is read before it is written.
bool ConvertSlashesToBackslashes(const char* source, char* destination) {
    if (!source || !destination)
        return false;
    for (; *source; ++source, ++destination)
        *destination = *source == '/' ? '\\' : *source;
    *destination = '\0';
    return true;
}

} // namespace Zelm
