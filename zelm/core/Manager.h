#pragma once
#include "zelm/core/BaseObject.h"
#include "zelm/core/ClassInfo.h"

namespace Zelm {

class CConfigNode;

// A global service of the world, made from "GlobalServices"; updated once per world frame
// after the entities and before any brain thinks.
class CManager : public CBaseObject {
public:
    // The shared loop: ReadParameter for every child but "Class".
    virtual bool Initialize(const CConfigNode* node);
    virtual bool ReadParameter(const CConfigNode* node);
    virtual void Reset();
    virtual void Update();
    virtual const CManagerClassInfo* GetClassInfo() const = 0;
};

} // namespace Zelm
