/*
 * Builds an animated object from its bases: loading attaches the clump's own skeleton and hands it
 * to the animator as output, and an update moves the object before the animator poses that
 * skeleton.
 */
#include "framework/objects/AnimatedObject.h"

bool CAnimatedObject::Load(const char* fileName) {
    if (!CGameClump::Load(fileName))
        return false;
    if (!AttachToClump(this))
        return false;
    AttachToSkinnedAtomics(this);
    CAnimator::Init(this);
    return true;
}

bool CAnimatedObject::Init(const Engine::V3& position) {
    SetName(nullptr);
    CMotionController::Init(this, position);
    return true;
}

void CAnimatedObject::Update(float dt) {
    CMotionController::Update(dt);
    if (animationEnabled)
        CAnimator::Update(dt);
}

void CAnimatedObject::RenderText(CGameFont*) {}

bool CAnimatedObject::Release() {
    CGameClump::Release();
    // The handle does not own a clump's hierarchy, so after the clump is released it only drops
    // its pointer.
    CAnimHierarchyHandle::Release();
    CAnimator::Release();
    return true;
}

const Engine::Matrix* CAnimatedObject::GetBoneMatrix(int index) const {
    const Engine::AnimHierarchy* h = hierarchy;
    if (!h || index < 0 || size_t(index) >= h->matrices.size())
        return nullptr;
    return &h->matrices[size_t(index)];
}

int CAnimatedObject::GetBoneCount() const {
    return hierarchy ? int(hierarchy->matrices.size()) : 0;
}
