/*
 * Keeps a team's member list in step with what each entity knows of its teams. AddEntity and
 * RemoveEntity change both sides, and the destructor takes out the remaining members before
 * freeing the list and the name.
 */
#include "zelm/core/Team.h"

#include "zelm/core/ConfigNode.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Memory.h"

namespace Zelm {

namespace {
CTeam* CreateTeam(uint32_t capacity, const char* name) {
    return new CTeam(capacity, name);
}
} // namespace

CTeamClassInfo CTeam::s_classInfo("CTeam", CreateTeam);

CTeam::CTeam(uint32_t capacity, const char* name)
    : m_name(DuplicateText(name)), m_members(new CPoolList(capacity)) {}

CTeam::~CTeam() {
    // Starts again from the first node each round, as RemoveEntity unlinks it; the extra Remove is
    // then refused because the node is no longer in use.
    while (m_members && !m_members->Begin().AtEnd()) {
        CPoolListNode* first = m_members->Begin().Node();
        RemoveEntity(static_cast<CEntity*>(first->value));
        // A derived RemoveEntity that keeps the member does not hold up the release.
        m_members->Remove(first);
    }
    delete m_members;
    LibraryFree(m_name);
}

const CTeamClassInfo* CTeam::GetClassInfo() const {
    return &s_classInfo;
}

bool CTeam::AddEntity(CEntity* entity) {
    if (!entity || !m_members || m_members->IsFull())
        return false;
    if (m_members->Insert(CPoolListIterator(), entity).AtEnd())
        return false;
    // The entity is already listed when asked to join, and is taken off again if it refuses.
    if (!entity->JoinTeam(this)) {
        m_members->RemoveValue(entity);
        return false;
    }
    return true;
}

void CTeam::RemoveEntity(CEntity* entity) {
    if (!entity)
        return;
    // The entity leaves while the list still holds it.
    entity->LeaveTeam(this);
    if (m_members)
        m_members->RemoveValue(entity);
}

void CTeam::SetFlag(bool value) {
    m_flag = value;
}

bool CTeam::Initialize(const CConfigNode* node) {
    return !node || InitializeFromNode(*this, node);
}

bool CTeam::ReadParameter(const CConfigNode*) {
    return false;
}

} // namespace Zelm
