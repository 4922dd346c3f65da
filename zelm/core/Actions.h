#pragma once
#include "zelm/core/ValueObject.h"
#include "zelm/core/Vector3.h"

namespace Zelm {

// The library's action classes, registered in this order (class ids 0 to 9). Each copies
// only from an action of its own class and is marked set by the copy.

#define ZELM_ACTION_CLASS_BODY(Class)                                                              \
public:                                                                                            \
    CActionObject* CopyFrom(const CActionObject& other) override;                                  \
    const CActionClassInfo* GetClassInfo() const override {                                        \
        return &s_classInfo;                                                                       \
    }                                                                                              \
    static CActionClassInfo s_classInfo;

// Wanted torso orientation in degrees.
class CActionTorsoRotate : public CActionObject {
    ZELM_ACTION_CLASS_BODY(CActionTorsoRotate)
    void Set(float p, float y) {
        pitch = p;
        yaw = y;
        isSet = true;
    }
    float pitch = 0.0f, yaw = 0.0f;
};

// Wanted absolute heading in degrees.
class CActionRotate : public CActionObject {
    ZELM_ACTION_CLASS_BODY(CActionRotate)
    void Set(float y) {
        yaw = y;
        isSet = true;
    }
    float yaw = 0.0f;
};

class CActionJump : public CActionObject {
    ZELM_ACTION_CLASS_BODY(CActionJump)
    void Set(bool v) {
        value = v;
        isSet = true;
    }
    bool value = false;
};

class CActionCrouch : public CActionObject {
    ZELM_ACTION_CLASS_BODY(CActionCrouch)
    void Set(bool v) {
        value = v;
        isSet = true;
    }
    bool value = false;
};

// Aim direction (unit vector) and whether to fire.
class CActionShoot : public CActionObject {
    ZELM_ACTION_CLASS_BODY(CActionShoot)
    void Set(const CVector3& d, bool f) {
        direction = d;
        fire = f;
        isSet = true;
    }
    CVector3 direction{0.0f, 0.0f, 0.0f};
    bool fire = false;
};

// Wanted forward speed in the unit of CEntityMaxSpeed; negative walks backwards.
class CActionSpeed : public CActionObject {
    ZELM_ACTION_CLASS_BODY(CActionSpeed)
    void Set(float v) {
        value = v;
        isSet = true;
    }
    float value = 0.0f;
};

// +1 speed up, -1 slow down, 0 keep.
class CActionAcceleration : public CActionObject {
    ZELM_ACTION_CLASS_BODY(CActionAcceleration)
    void Set(float v) {
        value = v;
        isSet = true;
    }
    float value = 0.0f;
};

// +1 toward increasing yaw, -1 toward decreasing yaw, 0 keep.
class CActionSteering : public CActionObject {
    ZELM_ACTION_CLASS_BODY(CActionSteering)
    void Set(float v) {
        value = v;
        isSet = true;
    }
    float value = 0.0f;
};

// Wanted head orientation in degrees.
class CActionHeadRotate : public CActionObject {
    ZELM_ACTION_CLASS_BODY(CActionHeadRotate)
    void Set(float p, float y) {
        pitch = p;
        yaw = y;
        isSet = true;
    }
    float pitch = 0.0f, yaw = 0.0f;
};

class CActionActivate : public CActionObject {
    ZELM_ACTION_CLASS_BODY(CActionActivate)
    void Set(bool v) {
        value = v;
        isSet = true;
    }
    bool value = false;
};

#undef ZELM_ACTION_CLASS_BODY

// True when the ten action classes and the attribute classes other than CEntityHealth all
// have a class id.
bool CheckActionClassesRegistered();

} // namespace Zelm
