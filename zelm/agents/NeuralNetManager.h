#pragma once
#include "zelm/core/Manager.h"
#include "zelm/core/NamedItemTable.h"

#include <cstdint>

namespace Zelm {

class CConfigNode;
class CNeuralNet;

// The world's neural nets, loaded from the "NeuralNet" children of its definition and found
// by name ignoring case.
class CNeuralNetManager : public CManager {
public:
    static CManagerClassInfo s_classInfo;
    static constexpr uint32_t kMaxNameLength = 127;

    CNeuralNetManager() = default;
    ~CNeuralNetManager() override;
    CNeuralNetManager(const CNeuralNetManager&) = delete;
    CNeuralNetManager& operator=(const CNeuralNetManager&) = delete;

    bool Initialize(const CConfigNode* node) override;
    // Accepts only "NeuralNet" children that hold a "RawData" child.
    bool ReadParameter(const CConfigNode* node) override;
    const CManagerClassInfo* GetClassInfo() const override { return &s_classInfo; }

    // False for a null name, a name already present or a block that fails to read.
    bool AddNeuralNet(const char* name, CConfigNode* rawData);
    CNeuralNet* FindByName(const char* name) const;
    uint32_t GetCount() const { return m_entries.GetCount(); }

private:
    // A longer name is cut to kMaxNameLength characters.
    struct Entry : CBaseObject {
        Entry(const char* text, CNeuralNet* owned);
        ~Entry() override;
        char name[kMaxNameLength + 1];
        CNeuralNet* net;
    };
    CNamedItemTable<Entry> m_entries;
};

} // namespace Zelm
