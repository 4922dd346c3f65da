#include "zelm/agents/NeuralNetManager.h"

#include "zelm/agents/NeuralNet.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Memory.h"

#include <cstdio>

namespace Zelm {

namespace {
CManager* CreateNeuralNetManager() {
    return new CNeuralNetManager;
}
} // namespace

CManagerClassInfo CNeuralNetManager::s_classInfo("CNeuralNetManager", CreateNeuralNetManager);

CNeuralNetManager::~CNeuralNetManager() {
    for (uint32_t i = 0; i < m_count; ++i)
        delete m_entries[i].net;
    FreeArray(m_entries, m_capacity);
}

bool CNeuralNetManager::Initialize(const CConfigNode* node) {
    return node && CManager::Initialize(node);
}

bool CNeuralNetManager::ReadParameter(const CConfigNode* node) {
    if (!EqualsIgnoreCase(node->GetTag(), "NeuralNet"))
        return false;
    CConfigNode* rawData = node->GetChild("RawData");
    return rawData && AddNeuralNet(node->GetName(), rawData);
}

bool CNeuralNetManager::AddNeuralNet(const char* name, CConfigNode* rawData) {
    if (!name || FindByName(name))
        return false;
    if (!m_entries && !(m_entries = AllocateArray<Entry>(m_capacity)))
        return false;
    if (m_count == m_capacity) {
        Entry* grown =
            m_capacity <= UINT32_MAX / 2 ? AllocateArray<Entry>(2 * m_capacity) : nullptr;
        if (!grown)
            return false;
        for (uint32_t i = 0; i < m_count; ++i)
            grown[i] = m_entries[i];
        FreeArray(m_entries, m_capacity);
        m_entries = grown;
        m_capacity *= 2;
    }
    CNeuralNet* net = new CNeuralNet;
    if (!net || !net->Read(rawData)) {
        delete net;
        return false;
    }
    Entry& entry = m_entries[m_count++];
    std::snprintf(entry.name, sizeof entry.name, "%s", name);
    entry.net = net;
    return true;
}

CNeuralNet* CNeuralNetManager::FindByName(const char* name) const {
    for (uint32_t i = 0; name && i < m_count; ++i)
        if (EqualsIgnoreCase(m_entries[i].name, name))
            return m_entries[i].net;
    return nullptr;
}

} // namespace Zelm
