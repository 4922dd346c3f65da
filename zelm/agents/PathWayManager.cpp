#include "zelm/agents/PathWayManager.h"

#include "zelm/agents/PathWay.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Memory.h"

#include <cstdio>

namespace Zelm {

namespace {
CManager* CreatePathWayManager() {
    return new CPathWayManager;
}
} // namespace

CManagerClassInfo CPathWayManager::s_classInfo("CPathWayManager", CreatePathWayManager);

CPathWayManager::~CPathWayManager() {
    for (uint32_t i = 0; i < m_count; ++i)
        delete m_entries[i].pathWay;
    FreeArray(m_entries, m_capacity);
}

bool CPathWayManager::Initialize(const CConfigNode* node) {
    return node && CManager::Initialize(node);
}

bool CPathWayManager::ReadParameter(const CConfigNode* node) {
    if (!EqualsIgnoreCase(node->GetTag(), "PathWay"))
        return false;
    CConfigNode* rawData = node->GetChild("RawData");
    return rawData && AddPathWay(node->GetName(), rawData);
}

bool CPathWayManager::AddPathWay(const char* name, CConfigNode* rawData) {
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
    CPathWay* pathWay = new CPathWay;
    if (!pathWay || !pathWay->Read(rawData)) {
        delete pathWay;
        return false;
    }
    Entry& entry = m_entries[m_count++];
    std::snprintf(entry.name, sizeof entry.name, "%s", name);
    entry.pathWay = pathWay;
    return true;
}

CPathWay* CPathWayManager::FindByName(const char* name) const {
    for (uint32_t i = 0; name && i < m_count; ++i)
        if (EqualsIgnoreCase(m_entries[i].name, name))
            return m_entries[i].pathWay;
    return nullptr;
}

} // namespace Zelm
