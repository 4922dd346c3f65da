/*
 * Loads path ways from configuration nodes and looks them up by name. AddPathWay reads the whole
 * block before it touches the table, so a failed read leaves no entry behind. Once an Entry is
 * built it owns its path way and deletes it in its destructor.
 */
#include "zelm/agents/PathWayManager.h"

#include "zelm/agents/PathWay.h"
#include "zelm/core/ConfigNode.h"

#include <cstdio>

namespace Zelm {

namespace {
CManager* CreatePathWayManager() {
    return new CPathWayManager;
}
} // namespace

CManagerClassInfo CPathWayManager::s_classInfo("CPathWayManager", CreatePathWayManager);

CPathWayManager::Entry::Entry(const char* text, CPathWay* owned) : pathWay(owned) {
    std::snprintf(name, sizeof name, "%s", text);
}

CPathWayManager::Entry::~Entry() {
    delete pathWay;
}

CPathWayManager::~CPathWayManager() = default;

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
    CPathWay* pathWay = new CPathWay;
    if (!pathWay || !pathWay->Read(rawData)) {
        delete pathWay;
        return false;
    }
    // Room is made before the entry is built, so Append has a slot for it. If either step fails,
    // no entry owns the path way and it has to be deleted here.
    Entry* entry = m_entries.MakeRoom() ? new Entry(name, pathWay) : nullptr;
    if (!entry) {
        delete pathWay;
        return false;
    }
    m_entries.Append(entry);
    return true;
}

CPathWay* CPathWayManager::FindByName(const char* name) const {
    const Entry* entry = m_entries.Find(name);
    return entry ? entry->pathWay : nullptr;
}

} // namespace Zelm
