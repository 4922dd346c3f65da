/*
 * Gives agents their defaults: an owned action set deleted with the agent, a brain pointer merely
 * stored, and a ReadParameter accepting nothing.
 */
#include "zelm/core/Agent.h"

#include "zelm/core/ActionSet.h"
#include "zelm/core/ConfigNode.h"

namespace Zelm {

CAgent::CAgent(CBrain* brain) : m_actionSet(CreateActionSetLike(brain)), m_brain(brain) {}

CAgent::~CAgent() {
    delete m_actionSet;
}

bool CAgent::Initialize(const CConfigNode* node) {
    return InitializeFromNode(*this, node);
}

bool CAgent::ReadParameter(const CConfigNode*) {
    return false;
}

void CAgent::Reset() {}

} // namespace Zelm
