#pragma once
// Skeletal animation of the framework's objects: handles on engine hierarchies, animation
// commands (up to four animations with weights) from one fixed pool, the animator that plays one
// command at a time and cross-fades from the previous one, and the reference-counted cache that
// loads each animation file once.
//
// Every pose handle is made once, when an object is loaded; playing allocates nothing. All
// animated objects share one skeleton layout: the pool's pose handles are shaped like the first
// loaded object's hierarchy.

#include "platform/engine/anim/Anim.h"

#include <cstdint>

class CGameClump;

// An animation file, loaded once and shared while referenced.
struct CAnimationCacheEntry {
    static constexpr unsigned kNameSize = 256; // 255 characters and the terminator
    char fileName[kNameSize] = {};
    int32_t references = 0;
    Engine::Animation* animation = nullptr; // owned
};

// An engine hierarchy: the one a clump carries (not owned) or a pose made like another (owned).
class CAnimHierarchyHandle {
public:
    CAnimHierarchyHandle() = default;
    virtual ~CAnimHierarchyHandle();
    CAnimHierarchyHandle(const CAnimHierarchyHandle&) = delete;
    CAnimHierarchyHandle& operator=(const CAnimHierarchyHandle&) = delete;

    // The first frame below the clump's root frame, depth first in child order, that carries a
    // hierarchy: kept (not owned), its flags set to update the node frames. False without one.
    bool AttachToClump(CGameClump* object);
    // The hierarchy becomes the skin hierarchy of every atomic of the clump and is tied to the
    // frames. True.
    bool AttachToSkinnedAtomics(CGameClump* object);
    // An owned hierarchy with the source's layout, flags, pose and current animation.
    void CreateFrom(const CAnimHierarchyHandle& source);
    // Destroys an owned hierarchy; the handle is empty afterwards.
    void Release();

    void SetCurrentAnim(const CAnimationCacheEntry* entry);
    void AddTime(float t);
    float GetCurrentTime() const;
    void CopyFrom(const CAnimHierarchyHandle& other);
    // This pose := blend of the two poses; f = 0 gives first, 1 gives second.
    void Blend(const CAnimHierarchyHandle& first, const CAnimHierarchyHandle& second, float f);
    // The node matrices (and the node frames) from the pose.
    void UpdateMatrices();

    Engine::AnimHierarchy* hierarchy = nullptr;
    uint8_t owned = 0;
};

// Up to four animations with weights, played as one by the animator.
class CAnimationCommand {
public:
    static constexpr int kEntries = 4;
    static constexpr int kKind = 1;

    struct Entry {
        const CAnimationCacheEntry* animation = nullptr;
        float weight = 0.0f;
        CAnimHierarchyHandle* pose = nullptr; // made once for the pool, kept by Reset
    };

    CAnimationCommand() = default;
    virtual ~CAnimationCommand() = default;
    CAnimationCommand(const CAnimationCommand&) = delete;
    CAnimationCommand& operator=(const CAnimationCommand&) = delete;

    virtual int GetKind() const { return kKind; }
    // No animations, weights 0, count 0, looping at speed 1; the pose handles stay.
    virtual void Reset();

    uint8_t free = 1;
    Entry entries[kEntries];
    int32_t count = 0;
    uint8_t loop = 1;
    float speed = 1.0f;
    uint8_t finished = 0;
    int32_t loopCount = 0;
};

// Plays one command at a time into the output handle, cross-fading from the previous command.
class CAnimator {
public:
    static constexpr float kDefaultTransitionSpeed = 5.0f; // a cross-fade takes 0.2 s

    struct Slot {
        CAnimationCommand* command = nullptr;
        CAnimHierarchyHandle poses[3]; // the command's pose, and two for the four-entry blend
    };

    // Creates the command pool when there is none.
    CAnimator();
    virtual ~CAnimator();
    CAnimator(const CAnimator&) = delete;
    CAnimator& operator=(const CAnimator&) = delete;

    // The output is the handle; the slot poses (and, the first time, the pool's poses) are made
    // like it.
    void Init(CAnimHierarchyHandle* handle);
    // Starts the command with a cross-fade from the current one, which becomes the previous one
    // (the previous one goes back to the pool). False, nothing changed, when no entry has both
    // an animation and a weight.
    bool Play(CAnimationCommand* command);
    void Update(float dt);
    // Forgets the slots; the last animator released frees the pool.
    void Release();

    Slot* current = &slots[0];
    Slot* previous = &slots[1];
    Slot slots[2];
    CAnimHierarchyHandle* output = nullptr;
    float transition = 0.0f;
    float transitionSpeed = kDefaultTransitionSpeed;

private:
    void UpdateSlot(Slot* slot, float dt);
    bool m_holdsPool = false;
};

// The command pool: enough for 24 characters (each holds up to three commands).
constexpr int MAX_ANIMATION_COMMANDS = 72;
// The first free command, reset and taken; null for another kind or when all are in use.
CAnimationCommand* AllocateAnimationCommand(int kind);
void FreeAnimationCommand(CAnimationCommand* command);
// The pool's commands (null while there is no pool), for tests and statistics.
CAnimationCommand* GetAnimationCommand(int index);
int CountFreeAnimationCommands();

// The animation cache. A released entry's slot stays empty.
constexpr int kMaxAnimations = 128;
// The cached entry of that file name (ignoring case) with one more reference, or a new entry
// with the file read. Null when the file gives no animation, or, with the message, when every
// slot has been used.
CAnimationCacheEntry* LoadAnimation(const char* fileName);
// One reference less; at none the animation is destroyed and the slot emptied.
void ReleaseAnimation(CAnimationCacheEntry* entry);
int GetAnimationCacheSlotsUsed();
// Destroys every entry left and makes all slots usable again (at shutdown, and between tests).
void ResetAnimationCache();
