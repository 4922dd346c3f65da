#pragma once
#include "zelm/core/BaseObject.h"

#include <cstdint>

namespace Zelm {

struct CRawDataDescriptor;

// A node of the AI configuration tree: element nodes (tag, name, children) and parameter
// nodes (tag = key, value text). A node owns its texts and its subtree.
class CConfigNode : public CBaseObject {
public:
    CConfigNode() = default;
    CConfigNode(const CConfigNode& other);
    CConfigNode& operator=(const CConfigNode& other);
    ~CConfigNode() override;

    void SetName(const char* text);
    void SetTag(const char* text);
    void SetValue(const char* text);
    const char* GetName() const { return m_name; }
    const char* GetTag() const { return m_tag; }
    const char* GetValue() const { return m_value; }

    CConfigNode* AddChild();
    CConfigNode* AddChildCopy(const CConfigNode& node);
    CConfigNode* GetChildAt(uint32_t index) const {
        return index < m_count ? m_children[index] : nullptr;
    }
    uint32_t GetChildCount() const { return m_count; }
    uint32_t GetChildCapacity() const { return m_capacity; }
    // First child whose tag equals tag ignoring case.
    CConfigNode* GetChild(const char* tag) const;
    const char* GetChildValue(const char* tag) const;
    // First child whose tag and name both equal the arguments ignoring case.
    CConfigNode* FindChild(const char* tag, const char* name) const;
    void DeleteChildren();

    uint32_t rawDataSize = 0;
    CRawDataDescriptor* rawData = nullptr;

private:
    bool Append(CConfigNode* child);
    void CopyFrom(const CConfigNode& other);
    void ReleaseTexts();

    char* m_name = nullptr;
    char* m_tag = nullptr;
    char* m_value = nullptr;
    CConfigNode** m_children = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
};

CConfigNode* AddConfigNode(CConfigNode* parent, const char* name, const char* tag,
                           const char* value);
bool ConvertSlashesToBackslashes(const char* source, char* destination);

// Case-insensitive text comparison used for every configuration key.
bool EqualsIgnoreCase(const char* a, const char* b);

// Value conversions of the configuration: decimal integers stopping at the first
// non-digit, floats as decimal or exponent text.
int32_t ParseConfigInt(const char* text);
float ParseConfigFloat(const char* text);

// The shared Initialize loop: ReadParameter for every child but "Class"; stops at the
// first refusal.
template <class T> bool InitializeFromNode(T& object, const CConfigNode* node) {
    if (!node)
        return false;
    for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
        const CConfigNode* child = node->GetChildAt(i);
        if (EqualsIgnoreCase(child->GetTag(), "Class"))
            continue;
        if (!object.ReadParameter(child))
            return false;
    }
    return true;
}

} // namespace Zelm
