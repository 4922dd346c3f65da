/*
 * Stores one owned action object per class id, with isSet telling whether it is currently wished
 * for. ClearAll lowers the flags but keeps the objects, so pointers from CreateAction survive it
 * and can be set again.
 */
#include "zelm/core/ActionSet.h"

#include "zelm/core/Brain.h"
#include "zelm/core/Memory.h"

namespace Zelm {

CActionSet::CActionSet() : m_count(0), m_actions(m_inline) {
    // The size is fixed here, so a class registered later has no slot in this set. If the larger
    // array cannot be allocated, the count stays 0 and lookups and creation return null.
    int32_t count = CActionClassInfo::Registry().Count();
    if (count > kInlineSlots) {
        m_actions = AllocateArray<CActionObject*>(static_cast<std::size_t>(count));
        if (!m_actions) {
            m_actions = m_inline;
            return;
        }
    }
    m_count = count > 0 ? count : 0;
}

CActionSet::~CActionSet() {
    for (int32_t i = 0; i < m_count; ++i)
        delete m_actions[i];
    if (m_actions != m_inline)
        LibraryFree(m_actions);
}

CActionSet& CActionSet::MergeFrom(const CActionSet& other) {
    for (int32_t i = 0; i < m_count; ++i) {
        CActionObject* source = other.GetActionAt(i);
        // Merging creates no objects: an action without a counterpart here is dropped. Actions set
        // here but not in other keep their values.
        if (!source || !source->isSet || !m_actions[i])
            continue;
        m_actions[i]->CopyFrom(*source);
        m_actions[i]->isSet = true;
    }
    return *this;
}

CActionObject* CActionSet::CreateAction(const CActionClassInfo* info) {
    if (!info || info->classId < 0 || info->classId >= m_count || !info->HasFactory())
        return nullptr;
    CActionObject* action = info->GetFactory()();
    if (!action)
        return nullptr;
    // The old action is deleted only once its replacement exists, and pointers to it become
    // invalid.
    delete m_actions[info->classId];
    m_actions[info->classId] = action;
    return action;
}

CActionObject* CActionSet::GetAction(const CActionClassInfo* info) const {
    return info ? GetActionAt(info->classId) : nullptr;
}

CActionSet* CreateActionSetLike(const CBrain* brain) {
    if (!brain || !brain->GetActionSet())
        return nullptr;
    const CActionSetClassInfo* info = brain->GetActionSet()->GetClassInfo();
    return info && info->HasFactory() ? info->GetFactory()() : nullptr;
}

void CActionSet::ClearAll() {
    for (int32_t i = 0; i < m_count; ++i)
        if (m_actions[i])
            m_actions[i]->isSet = false;
}

} // namespace Zelm
