/*
 * Defines the class info and the copy operation of each action class through one macro. A copy
 * first compares class infos, then takes over the fields and marks the target set; an action of
 * another class changes nothing.
 */
#include "zelm/core/Actions.h"

#include "zelm/core/Attributes.h"

namespace Zelm {

namespace {
template <class T> CActionObject* Create() {
    return new T;
}

// The copy of a same-class action, or null for one of another class.
template <class T> const T* SameClass(const T& self, const CActionObject& other) {
    // Class infos are compared by address, one static object per class, which is what makes the
    // downcast valid.
    return other.GetClassInfo() == self.GetClassInfo() ? static_cast<const T*>(&other) : nullptr;
}
} // namespace

// The copy argument is a single expression, so two assignments need parentheses around them;
// otherwise their comma would split the macro arguments. isSet becomes true even if the source was
// not set, which is why CActionSet::MergeFrom tests the source first.
#define ZELM_ACTION_CLASS_IMPL(Class, copy)                                                        \
    CActionClassInfo Class::s_classInfo(#Class, Create<Class>);                                    \
    CActionObject* Class::CopyFrom(const CActionObject& other) {                                   \
        if (const Class* o = SameClass(*this, other)) {                                            \
            copy;                                                                                  \
            isSet = true;                                                                          \
        }                                                                                          \
        return this;                                                                               \
    }

// Static objects in one source file are constructed in the order they are defined, so moving these
// lines changes the registration order and with it the class ids that index the slots of
// CActionSet.
ZELM_ACTION_CLASS_IMPL(CActionTorsoRotate, (pitch = o->pitch, yaw = o->yaw))
ZELM_ACTION_CLASS_IMPL(CActionRotate, yaw = o->yaw)
ZELM_ACTION_CLASS_IMPL(CActionJump, value = o->value)
ZELM_ACTION_CLASS_IMPL(CActionCrouch, value = o->value)
ZELM_ACTION_CLASS_IMPL(CActionShoot, (direction = o->direction, fire = o->fire))
ZELM_ACTION_CLASS_IMPL(CActionSpeed, value = o->value)
ZELM_ACTION_CLASS_IMPL(CActionAcceleration, value = o->value)
ZELM_ACTION_CLASS_IMPL(CActionSteering, value = o->value)
ZELM_ACTION_CLASS_IMPL(CActionHeadRotate, (pitch = o->pitch, yaw = o->yaw))
ZELM_ACTION_CLASS_IMPL(CActionActivate, value = o->value)

#undef ZELM_ACTION_CLASS_IMPL

bool CheckActionClassesRegistered() {
    // The list is kept by hand, so a new class is checked only once it is added here. Pointers to
    // the common base let action and attribute classes share one loop.
    const CClassInfo* infos[] = {
        &CActionTorsoRotate::s_classInfo,
        &CActionRotate::s_classInfo,
        &CActionJump::s_classInfo,
        &CActionCrouch::s_classInfo,
        &CActionShoot::s_classInfo,
        &CActionSpeed::s_classInfo,
        &CActionAcceleration::s_classInfo,
        &CActionSteering::s_classInfo,
        &CActionHeadRotate::s_classInfo,
        &CActionActivate::s_classInfo,
        &CEntityVisualAcuteness::s_classInfo,
        &CEntityEyePosition::s_classInfo,
        &CEntityGunPosition::s_classInfo,
        &CEntityHeight::s_classInfo,
        &CEntityWidth::s_classInfo,
        &CEntityMaxSpeed::s_classInfo,
        &CEntityHearingAcuteness::s_classInfo,
        &CEntityTeamSide::s_classInfo,
        &CEntityHeadDirection::s_classInfo,
        &CEntityKneePosition::s_classInfo,
    };
    // An id of -1 marks a class without registration, and one such class is enough to fail the
    // whole check.
    for (const CClassInfo* info : infos)
        if (info->classId == -1)
            return false;
    return true;
}

} // namespace Zelm
