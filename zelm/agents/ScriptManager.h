#pragma once
#include "zelm/core/Manager.h"
#include "zelm/core/NamedItemTable.h"

#include <cstdint>

namespace Zelm {

class CConfigNode;

// The bytes of one raw-data block followed by a zero byte; the library never reads them.
class CScript : public CBaseObject {
public:
    CScript() = default;
    ~CScript() override;
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Reads the block of a "RawData" node through the world's data reader; false when it
    // cannot be opened or holds fewer bytes than it claims.
    bool Load(CConfigNode* rawData);

    // Null for an empty block.
    const char* GetData() const { return m_data; }
    uint32_t GetSize() const { return m_size; }

private:
    char* m_data = nullptr;
    uint32_t m_size = 0;
};

class CNamedScript : public CBaseObject {
public:
    static constexpr uint32_t kNameSize = 128;

    // Takes ownership of the script.
    CNamedScript(const char* name, CScript* script);
    ~CNamedScript() override;
    CNamedScript(const CNamedScript&) = delete;
    CNamedScript& operator=(const CNamedScript&) = delete;

    char name[kNameSize];
    CScript* script;
};

// The named scripts of the configuration, in load order.
class CScriptManager : public CManager {
public:
    static CManagerClassInfo s_classInfo;

    CScriptManager();
    ~CScriptManager() override;
    CScriptManager(const CScriptManager&) = delete;
    CScriptManager& operator=(const CScriptManager&) = delete;

    // Accepts only "Script" entries with a name and a "RawData" child.
    bool ReadParameter(const CConfigNode* node) override;
    const CManagerClassInfo* GetClassInfo() const override { return &s_classInfo; }

    // Refuses a null name, a name longer than 127 characters, a name already loaded (letter
    // case ignored) and a block that cannot be read.
    bool AddScript(const char* name, CConfigNode* rawData);
    // The script of the first item of that name, letter case ignored; null when none.
    CScript* FindByName(const char* name) const;

    uint32_t GetCount() const { return m_items.GetCount(); }
    uint32_t GetCapacity() const { return m_items.GetCapacity(); }
    const CNamedScript* GetItem(uint32_t i) const { return m_items.Get(i); }

private:
    CNamedItemTable<CNamedScript> m_items;
};

// True when the script manager, the point mapper, the path-way manager and the neural-net
// manager all have a class id in the manager registry.
bool CheckDataManagerClassesRegistered();

} // namespace Zelm
