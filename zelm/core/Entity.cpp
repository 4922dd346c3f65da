/*
 * Ties an entity to what it owns and to the teams it belongs to. The constructor sizes a table
 * with one slot per attribute class registered at that time, and a class id is the index of its
 * slot. Brain, attributes and team list are deleted with the entity, while teams are only pointed
 * to and are told to drop the entity first.
 */
#include "zelm/core/Entity.h"

#include "zelm/core/AiWorld.h"
#include "zelm/core/Brain.h"
#include "zelm/core/Memory.h"
#include "zelm/core/Team.h"

namespace Zelm {

CEntity::CEntity(const char* name, void* userData)
    : m_name(DuplicateText(name ? name : "none")), m_userData(userData), m_teams(new CPoolList(4)) {
    int32_t count = CAttributeClassInfo::Registry().Count();
    m_attributes = AllocateArray<CAttributeObject*>(static_cast<std::size_t>(count));
    // The count stays 0 when the allocation fails, so the range checks on class ids turn every id
    // away.
    if (m_attributes)
        m_attributeCount = count;
}

CEntity::~CEntity() {
    // Each team's RemoveEntity leaves our list; a team that does not is left here.
    while (CTeam* team = GetFirstTeam()) {
        team->RemoveEntity(this);
        if (GetFirstTeam() == team)
            LeaveTeam(team);
    }
    delete m_brain;
    delete m_teams;
    LibraryFree(m_name);
    for (int32_t i = 0; i < m_attributeCount; ++i)
        delete m_attributes[i];
    LibraryFree(m_attributes);
}

bool CEntity::Initialize(const CConfigNode*) {
    return true;
}

void CEntity::Reset() {
    if (m_brain)
        m_brain->Reset();
}

int32_t CEntity::GetWorldIndex() const {
    if (!m_world || !m_worldNode || !m_world->GetEntityPool())
        return -1;
    return m_world->GetEntityPool()->IndexOf(m_worldNode);
}

CAttributeObject* CEntity::GetAttribute(const CAttributeClassInfo* info) const {
    if (!info || info->classId < 0 || info->classId >= m_attributeCount)
        return nullptr;
    return m_attributes[info->classId];
}

CAttributeObject* CEntity::CreateAttribute(const CAttributeClassInfo* info) {
    if (!info || info->classId < 0 || info->classId >= m_attributeCount || !info->HasFactory())
        return nullptr;
    CAttributeObject* attribute = info->GetFactory()();
    if (!attribute)
        return nullptr;
    // The old attribute goes only once the factory has delivered, so a failed creation keeps it.
    // Pointers to it end here.
    delete m_attributes[info->classId];
    m_attributes[info->classId] = attribute;
    return attribute;
}

void CEntity::SetBrain(CBrain* brain) {
    // Without this test, setting the current brain again would delete it and keep the dead
    // pointer.
    if (brain == m_brain)
        return;
    delete m_brain;
    m_brain = brain;
}

CTeam* CEntity::GetFirstTeam() const {
    if (!m_teams || m_teams->Begin().AtEnd())
        return nullptr;
    return static_cast<CTeam*>(m_teams->Begin().Value());
}

bool CEntity::JoinTeam(CTeam* team) {
    if (!m_teams)
        return false;
    // A full list is replaced by one of twice the size, at first 4 to 8. The capacity test catches
    // a list that did not get its storage, and the old list then stays in use. Pointers from
    // GetTeams end when the list is replaced.
    if (m_teams->IsFull()) {
        uint32_t grown = m_teams->Capacity() ? m_teams->Capacity() * 2 : 4;
        CPoolList* list = new CPoolList(grown);
        if (!list || list->Capacity() != grown) {
            delete list;
            return false;
        }
        for (CPoolListIterator it = m_teams->Begin(); !it.AtEnd(); it.Next())
            list->Insert(CPoolListIterator(), it.Value());
        delete m_teams;
        m_teams = list;
    }
    return !m_teams->Insert(CPoolListIterator(), team).AtEnd();
}

void CEntity::LeaveTeam(CTeam* team) {
    if (m_teams)
        m_teams->RemoveValue(team);
}

} // namespace Zelm
