/*
 * Gives managers their defaults: parameters go through the shared loop, none is recognised, and
 * Reset and Update do nothing.
 */
#include "zelm/core/Manager.h"

#include "zelm/core/ConfigNode.h"

namespace Zelm {

bool CManager::Initialize(const CConfigNode* node) {
    return InitializeFromNode(*this, node);
}

bool CManager::ReadParameter(const CConfigNode*) {
    return false;
}

void CManager::Reset() {}

void CManager::Update() {}

} // namespace Zelm
