#pragma once
#include "zelm/core/BaseObject.h"
#include "zelm/core/ClassInfo.h"
#include "zelm/core/ValueObject.h"

#include <cstdint>

namespace Zelm {

class CBrain;
class CEntity;

// The actions an agent or a brain wishes for, one slot per action class id. The host's
// action-set class turns a brain's merged set into movement.
class CActionSet : public CBaseObject {
public:
    CActionSet();
    ~CActionSet() override;
    CActionSet(const CActionSet&) = delete;
    CActionSet& operator=(const CActionSet&) = delete;

    // Copies every set action of other into this set's action of the same class.
    virtual CActionSet& MergeFrom(const CActionSet& other);
    virtual const CActionSetClassInfo* GetClassInfo() const = 0;
    virtual void Apply(CEntity* entity) = 0;

    // Made by the class's factory into its slot; null for an id outside the set or a class
    // without factory.
    CActionObject* CreateAction(const CActionClassInfo* info);
    CActionObject* GetAction(const CActionClassInfo* info) const;
    CActionObject* GetActionAt(int32_t classId) const {
        return classId >= 0 && classId < m_count ? m_actions[classId] : nullptr;
    }
    void ClearAll();
    int32_t GetCount() const { return m_count; }

    // Typed forms for the action classes, which expose their class info as `s_classInfo`.
    template <class T> T* Create() { return static_cast<T*>(CreateAction(&T::s_classInfo)); }
    template <class T> T* Get() const { return static_cast<T*>(GetAction(&T::s_classInfo)); }

private:
    // Slots live in the set itself up to this many classes, so that a set and its slots share
    // cache lines; beyond, in an array of their own.
    static constexpr int32_t kInlineSlots = 12;

    int32_t m_count;
    CActionObject** m_actions;
    CActionObject* m_inline[kInlineSlots] = {};
};

// An action set of the same class as the brain's, or null.
CActionSet* CreateActionSetLike(const CBrain* brain);

} // namespace Zelm
