#pragma once
#include "zelm/core/BaseObject.h"
#include "zelm/core/ClassInfo.h"

namespace Zelm {

class CBrain;
class CConfigNode;

// A per-brain service, consulted by the brain's agents.
class CService : public CBaseObject {
public:
    explicit CService(CBrain* brain) : m_brain(brain) {}

    // The shared loop: ReadParameter for every child but "Class".
    virtual bool Initialize(const CConfigNode* node);
    virtual bool ReadParameter(const CConfigNode* node);
    virtual void Reset();
    virtual const CServiceClassInfo* GetClassInfo() const = 0;

    CBrain* GetBrain() const { return m_brain; }

private:
    CBrain* m_brain;
};

} // namespace Zelm
