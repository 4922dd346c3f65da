#pragma once
// A clump object whose skinned model is driven by the engine's hierarchical animation: its own
// hierarchy handle (the model's skeleton), the motion controller that moves it, and the animator
// that plays animation commands into the skeleton.

#include "framework/objects/Animator.h"
#include "framework/objects/GameClump.h"
#include "framework/objects/MotionController.h"

#include <cstdint>

class CGameFont;

class CAnimatedObject : public CGameClump,
                        public CAnimHierarchyHandle,
                        public CMotionController,
                        public CAnimator {
public:
    CAnimatedObject() = default;
    ~CAnimatedObject() override = default;

    using CGameClump::SetPosition;

    // The model, its skeleton made the skin of its atomics, and the animator's poses; false at
    // the first step that fails (a missing model, or a model without a skeleton).
    bool Load(const char* fileName) override;
    // Named "Noname"; the motion controller's proxy is made at the position. True.
    virtual bool Init(const Engine::V3& position);
    // Motion, then (when enabled) animation.
    virtual void Update(float dt);
    // Draws nothing.
    virtual void RenderText(CGameFont* font);
    // The engine clump, the skeleton handle and the animator's poses. True.
    virtual bool Release();

    // The world matrix of the skeleton's node of that index, or null (no skeleton, an index out
    // of range, or no matrices computed yet).
    const Engine::Matrix* GetBoneMatrix(int index) const;
    int GetBoneCount() const;

    uint8_t animationEnabled = 1;
};
