#pragma once
#include "zelm/core/ValueObject.h"
#include "zelm/core/Vector3.h"

#include <cstdint>

namespace Zelm {

class CEntity;

// The library's entity-attribute classes, registered in this order (class ids 0 to 10).
// Defaults given in world units use the world's "OneMeter" at creation (0 without a world).

#define ZELM_ATTRIBUTE_CLASS_BODY(Class)                                                           \
public:                                                                                            \
    CAttributeObject* CopyFrom(const CAttributeObject& other) override;                            \
    const CAttributeClassInfo* GetClassInfo() const override {                                     \
        return &s_classInfo;                                                                       \
    }                                                                                              \
    static CAttributeClassInfo s_classInfo;

// Base of the attributes whose defaults are lengths or speeds.
class CEntityMetricAttribute : public CAttributeObject {};

class CEntityHealth : public CAttributeObject {
    ZELM_ATTRIBUTE_CLASS_BODY(CEntityHealth)
    int32_t current = 0, maximum = 0;
};

// Vision range and half angle of the view cone in degrees.
class CEntityVisualAcuteness : public CEntityMetricAttribute {
    ZELM_ATTRIBUTE_CLASS_BODY(CEntityVisualAcuteness)
    CEntityVisualAcuteness();
    // Stores the angle clamped to [0, 360]; not a number gives 0.
    void SetAngle(float value);
    float range, angle;
};

class CEntityEyePosition : public CAttributeObject {
    ZELM_ATTRIBUTE_CLASS_BODY(CEntityEyePosition)
    CVector3 value{0.0f, 0.0f, 0.0f};
};

class CEntityGunPosition : public CAttributeObject {
    ZELM_ATTRIBUTE_CLASS_BODY(CEntityGunPosition)
    CVector3 value{0.0f, 0.0f, 0.0f};
};

class CEntityHeight : public CEntityMetricAttribute {
    ZELM_ATTRIBUTE_CLASS_BODY(CEntityHeight)
    CEntityHeight();
    float value;
};

class CEntityWidth : public CEntityMetricAttribute {
    ZELM_ATTRIBUTE_CLASS_BODY(CEntityWidth)
    CEntityWidth();
    float value;
};

class CEntityMaxSpeed : public CEntityMetricAttribute {
    ZELM_ATTRIBUTE_CLASS_BODY(CEntityMaxSpeed)
    CEntityMaxSpeed();
    float value;
};

class CEntityHearingAcuteness : public CAttributeObject {
    ZELM_ATTRIBUTE_CLASS_BODY(CEntityHearingAcuteness)
    float value = 0.0f;
};

// -1: no side.
class CEntityTeamSide : public CAttributeObject {
    ZELM_ATTRIBUTE_CLASS_BODY(CEntityTeamSide)
    int32_t value = -1;
};

// Unit vector.
class CEntityHeadDirection : public CAttributeObject {
    ZELM_ATTRIBUTE_CLASS_BODY(CEntityHeadDirection)
    CVector3 value{0.0f, 0.0f, 0.0f};
};

class CEntityKneePosition : public CAttributeObject {
    ZELM_ATTRIBUTE_CLASS_BODY(CEntityKneePosition)
    CVector3 value{0.0f, 0.0f, 0.0f};
};

#undef ZELM_ATTRIBUTE_CLASS_BODY

// Whether the entity sees the point: its view cone (acuteness angle, 180 without one) from its
// eye around its head direction (else its position and heading), at any distance.
bool IsPointVisibleToEntity(const CVector3& point, const CEntity* entity);

} // namespace Zelm
