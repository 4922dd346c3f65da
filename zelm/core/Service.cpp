/*
 * Gives services their defaults: the shared loop offers parameters, none is recognised, and Reset
 * does nothing.
 */
#include "zelm/core/Service.h"

#include "zelm/core/ConfigNode.h"

namespace Zelm {

bool CService::Initialize(const CConfigNode* node) {
    return InitializeFromNode(*this, node);
}

bool CService::ReadParameter(const CConfigNode*) {
    return false;
}

void CService::Reset() {}

} // namespace Zelm
