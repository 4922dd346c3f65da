/*
 * Implements the attribute values attached to entities and a vision test that reads them. One
 * macro gives each registered class a static class info, which enters the class and its factory in
 * the attribute registry, and a CopyFrom that acts only between objects of the same class. Metric
 * defaults are scaled once, at construction, so a later change of the world's metre does not reach
 * existing attributes.
 */
#include "zelm/core/Attributes.h"

#include "zelm/core/AiWorld.h"
#include "zelm/core/Entity.h"
#include "zelm/core/World.h"

namespace Zelm {

namespace {
template <class T> CAttributeObject* Create() {
    return new T;
}

// Compares the addresses of the class infos, so an object of a derived or unrelated class gives
// null and the static_cast runs only when both objects share one class.
template <class T> const T* SameClass(const T& self, const CAttributeObject& other) {
    return other.GetClassInfo() == self.GetClassInfo() ? static_cast<const T*>(&other) : nullptr;
}

float NotNegative(float value) {
    return value < 0.0f ? 0.0f : value;
}
} // namespace

// The stringised class name is the key under which a reserved id is found, so it must match the
// class order table. Copying from another class changes nothing and still returns this.
#define ZELM_ATTRIBUTE_CLASS_IMPL(Class, copy)                                                     \
    CAttributeClassInfo Class::s_classInfo(#Class, Create<Class>);                                 \
    CAttributeObject* Class::CopyFrom(const CAttributeObject& other) {                             \
        if (const Class* o = SameClass(*this, other)) {                                            \
            copy;                                                                                  \
        }                                                                                          \
        return this;                                                                               \
    }

// Parentheses keep the comma of a two-field copy inside one macro argument. Copies of range and
// hearing pass through NotNegative, so -5 arrives as 0.
ZELM_ATTRIBUTE_CLASS_IMPL(CEntityHealth, (current = o->current, maximum = o->maximum))
ZELM_ATTRIBUTE_CLASS_IMPL(CEntityVisualAcuteness,
                          (range = NotNegative(o->range), SetAngle(o->angle)))
ZELM_ATTRIBUTE_CLASS_IMPL(CEntityEyePosition, value = o->value)
ZELM_ATTRIBUTE_CLASS_IMPL(CEntityGunPosition, value = o->value)
ZELM_ATTRIBUTE_CLASS_IMPL(CEntityHeight, value = o->value)
ZELM_ATTRIBUTE_CLASS_IMPL(CEntityWidth, value = o->value)
ZELM_ATTRIBUTE_CLASS_IMPL(CEntityMaxSpeed, value = o->value)
ZELM_ATTRIBUTE_CLASS_IMPL(CEntityHearingAcuteness, value = NotNegative(o->value))
ZELM_ATTRIBUTE_CLASS_IMPL(CEntityTeamSide, value = o->value)
ZELM_ATTRIBUTE_CLASS_IMPL(CEntityHeadDirection, value = o->value)
ZELM_ATTRIBUTE_CLASS_IMPL(CEntityKneePosition, value = o->value)

#undef ZELM_ATTRIBUTE_CLASS_IMPL

CEntityVisualAcuteness::CEntityVisualAcuteness()
    : range(100.0f * GetCurrentWorldOneMeter()), angle(60.0f) {}

void CEntityVisualAcuteness::SetAngle(float value) {
    // The negated test also catches not-a-number, for which value < 0.0f would be false and the
    // last branch would store it.
    if (!(value >= 0.0f))
        angle = 0.0f;
    else if (value > 360.0f)
        angle = 360.0f;
    else
        angle = value;
}

CEntityHeight::CEntityHeight() : value(1.8f * GetCurrentWorldOneMeter()) {}
CEntityWidth::CEntityWidth() : value(0.7f * GetCurrentWorldOneMeter()) {}
CEntityMaxSpeed::CEntityMaxSpeed() : value(0.5f * GetCurrentWorldOneMeter()) {}

bool IsPointVisibleToEntity(const CVector3& point, const CEntity* entity) {
    if (!entity)
        return false;
    const auto* acuteness = entity->Attribute<CEntityVisualAcuteness>();
    const auto* eye = entity->Attribute<CEntityEyePosition>();
    const auto* head = entity->Attribute<CEntityHeadDirection>();
    float halfAngle = acuteness ? acuteness->angle : 180.0f;
    // An attribute that is present wins even if it still holds its default; only a missing one
    // falls back to the entity's own position or heading.
    const CVector3& origin = eye ? eye->value : entity->GetPosition();
    const CVector3& direction = head ? head->value : entity->GetDirection();
    return IsInViewCone(point, origin, direction, halfAngle, -1.0f);
}

} // namespace Zelm
