#pragma once
#include "zelm/core/Manager.h"
#include "zelm/core/NamedItemTable.h"

#include <cstdint>

namespace Zelm {

class CConfigNode;
class CPathWay;

// The world's path ways, loaded from the "PathWay" children of its definition and found by
// name ignoring case.
class CPathWayManager : public CManager {
public:
    static CManagerClassInfo s_classInfo;
    static constexpr uint32_t kMaxNameLength = 127;

    CPathWayManager() = default;
    ~CPathWayManager() override;
    CPathWayManager(const CPathWayManager&) = delete;
    CPathWayManager& operator=(const CPathWayManager&) = delete;

    bool Initialize(const CConfigNode* node) override;
    // Accepts only "PathWay" children that hold a "RawData" child.
    bool ReadParameter(const CConfigNode* node) override;
    const CManagerClassInfo* GetClassInfo() const override { return &s_classInfo; }

    // False for a null name, a name already present or a block that fails to read.
    bool AddPathWay(const char* name, CConfigNode* rawData);
    CPathWay* FindByName(const char* name) const;
    uint32_t GetCount() const { return m_entries.GetCount(); }

private:
    // A longer name is cut to kMaxNameLength characters.
    struct Entry : CBaseObject {
        Entry(const char* text, CPathWay* owned);
        ~Entry() override;
        char name[kMaxNameLength + 1];
        CPathWay* pathWay;
    };
    CNamedItemTable<Entry> m_entries;
};

} // namespace Zelm
