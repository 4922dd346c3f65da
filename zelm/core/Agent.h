#pragma once
#include "zelm/core/BaseObject.h"
#include "zelm/core/ClassInfo.h"

namespace Zelm {

class CActionSet;
class CBrain;
class CConfigNode;

// Turns a goal into actions: computes its own action set, which the brain merges.
class CAgent : public CBaseObject {
public:
    // The own action set is of the brain's action-set class (none when the brain has none).
    explicit CAgent(CBrain* brain);
    ~CAgent() override;
    CAgent(const CAgent&) = delete;
    CAgent& operator=(const CAgent&) = delete;

    // The shared loop: ReadParameter for every child but "Class".
    virtual bool Initialize(const CConfigNode* node);
    virtual bool ReadParameter(const CConfigNode* node);
    virtual void Reset();
    virtual const CAgentClassInfo* GetClassInfo() const = 0;
    virtual bool CanUpdate() = 0;
    // True when the brain is to merge the own action set.
    virtual bool Update() = 0;

    CActionSet* GetActionSet() const { return m_actionSet; }
    CBrain* GetBrain() const { return m_brain; }

private:
    CActionSet* m_actionSet;
    CBrain* m_brain;
};

} // namespace Zelm
