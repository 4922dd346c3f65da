#pragma once
#include "zelm/core/BaseObject.h"
#include "zelm/core/ClassInfo.h"

namespace Zelm {

// An action handled without knowing its class: one wish of an agent for the coming frame.
// The set flag tells whether an agent (or CopyFrom) wrote the value in this frame.
class CActionObject : public CBaseObject {
public:
    // Copies the value of an action of the same class and marks this one set; an action of
    // another class changes nothing. Returns this action.
    virtual CActionObject* CopyFrom(const CActionObject& other) = 0;
    virtual const CActionClassInfo* GetClassInfo() const = 0;

    bool isSet = false;
};

// An entity attribute handled without knowing its class.
class CAttributeObject : public CBaseObject {
public:
    // Copies the value of an attribute of the same class; another class changes nothing.
    virtual CAttributeObject* CopyFrom(const CAttributeObject& other) = 0;
    virtual const CAttributeClassInfo* GetClassInfo() const = 0;
};

} // namespace Zelm
