/*
 * Plays weighted skeletal animations into an output hierarchy. Commands come from a fixed pool
 * that animators share: the first animator constructed creates it, the first one given a skeleton
 * shapes its pose handles, and the last one released destroys it. A command passed to Play takes
 * the current slot and the older one moves to the previous slot; Update then advances both
 * commands, blends each into its slot's first pose, cross-fades the two into the output and
 * computes the matrices. Animation files are kept in a separate reference-counted table, whose
 * entries the commands point to without owning them.
 */
#include "framework/objects/Animator.h"

#include "framework/app/Framework.h"
#include "framework/objects/GameClump.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

using namespace Engine;

namespace {

CAnimationCommand* g_pool = nullptr; // MAX_ANIMATION_COMMANDS commands
bool g_poolPosesMade = false;
int g_poolHolders = 0; // animators constructed and not yet released

void DestroyPool() {
    for (int i = 0; i < MAX_ANIMATION_COMMANDS; ++i)
        for (CAnimationCommand::Entry& e : g_pool[i].entries) {
            if (e.pose)
                e.pose->Release();
            delete e.pose;
            e.pose = nullptr;
        }
    delete[] g_pool;
    g_pool = nullptr;
    g_poolPosesMade = false;
}

CAnimationCacheEntry* g_cache[kMaxAnimations] = {};
int g_cacheUsed = 0;

// The first frame below frame, depth first in child order, that carries a hierarchy.
Frame* FindHierarchyFrame(Frame* frame) {
    for (Frame* child = frame ? frame->child : nullptr; child; child = child->next) {
        if (GetFrameHierarchy(child))
            return child;
        if (Frame* found = FindHierarchyFrame(child))
            return found;
    }
    return nullptr;
}

// The part of a blend weight in a sum; a pair without weight stays on its first pose.
float Share(float w, float sum) {
    return sum != 0.0f ? w / sum : 0.0f;
}

} // namespace

// ---- Hierarchy handles ------------------------------------------------------------------------

CAnimHierarchyHandle::~CAnimHierarchyHandle() {
    Release();
}

bool CAnimHierarchyHandle::AttachToClump(CGameClump* object) {
    // The search comes first, so a clump without a hierarchy leaves the handle as it was.
    Frame* frame = FindHierarchyFrame(object ? object->GetFrame() : nullptr);
    if (!frame)
        return false;
    Release();
    hierarchy = GetFrameHierarchy(frame);
    owned = 0;
    SetHierarchyFlags(hierarchy, HierarchyUpdateModelling);
    return true;
}

bool CAnimHierarchyHandle::AttachToSkinnedAtomics(CGameClump* object) {
    if (!hierarchy)
        return true;
    if (object && object->clump)
        ForEachClumpAtomic(object->clump, [this](Atomic* a) {
            SetAtomicSkinHierarchy(a, hierarchy);
            return true;
        });
    // The bits are added to the flags already set; AttachToClump replaces the flags, so it has to
    // run first.
    SetHierarchyFlags(hierarchy, GetHierarchyFlags(hierarchy) | 0x3000);
    AttachHierarchyToFrames(hierarchy);
    return true;
}

void CAnimHierarchyHandle::CreateFrom(const CAnimHierarchyHandle& source) {
    // The release comes before the source is read, so the source must be another handle than this
    // one.
    Release();
    const AnimHierarchy* s = source.hierarchy;
    if (!s)
        return;
    hierarchy = CreateHierarchyLike(s, GetHierarchyFlags(s), s->interpolator.maxKeyFrameSize);
    if (!hierarchy)
        return;
    owned = 1;
    hierarchy->interpolator.animation = s->interpolator.animation;
    hierarchy->interpolator.time = s->interpolator.time;
}

void CAnimHierarchyHandle::Release() {
    if (hierarchy && owned)
        DestroyHierarchy(hierarchy);
    hierarchy = nullptr;
    owned = 0;
}

void CAnimHierarchyHandle::SetCurrentAnim(const CAnimationCacheEntry* entry) {
    if (hierarchy && entry)
        SetCurrentAnimation(hierarchy, entry->animation);
}

void CAnimHierarchyHandle::AddTime(float t) {
    if (hierarchy)
        AddAnimationTime(hierarchy, t);
}

float CAnimHierarchyHandle::GetCurrentTime() const {
    return hierarchy ? GetCurrentAnimationTime(hierarchy) : 0.0f;
}

void CAnimHierarchyHandle::CopyFrom(const CAnimHierarchyHandle& other) {
    if (hierarchy && other.hierarchy)
        CopyInterpolator(hierarchy, other.hierarchy);
}

void CAnimHierarchyHandle::Blend(const CAnimHierarchyHandle& first,
                                 const CAnimHierarchyHandle& second, float f) {
    if (hierarchy && first.hierarchy && second.hierarchy)
        BlendInterpolators(hierarchy, first.hierarchy, second.hierarchy, f);
}

void CAnimHierarchyHandle::UpdateMatrices() {
    if (!hierarchy)
        return;
    AttachHierarchyToFrames(hierarchy);
    UpdateHierarchyMatrices(hierarchy);
}

// ---- Commands ---------------------------------------------------------------------------------

void CAnimationCommand::Reset() {
    for (Entry& e : entries) {
        e.animation = nullptr;
        e.weight = 0.0f;
    }
    count = 0;
    loop = 1;
    speed = 1.0f;
    finished = 0;
    loopCount = 0;
}

CAnimationCommand* AllocateAnimationCommand(int kind) {
    if (kind != CAnimationCommand::kKind || !g_pool)
        return nullptr;
    for (int i = 0; i < MAX_ANIMATION_COMMANDS; ++i) {
        CAnimationCommand* c = &g_pool[i];
        if (c->free) {
            c->Reset();
            c->free = 0;
            return c;
        }
    }
    return nullptr;
}

// Only marks the command as free: its entries stay readable until the next allocation resets it.
void FreeAnimationCommand(CAnimationCommand* command) {
    if (command)
        command->free = 1;
}

CAnimationCommand* GetAnimationCommand(int index) {
    if (!g_pool || index < 0 || index >= MAX_ANIMATION_COMMANDS)
        return nullptr;
    return &g_pool[index];
}

int CountFreeAnimationCommands() {
    int n = 0;
    for (int i = 0; g_pool && i < MAX_ANIMATION_COMMANDS; ++i)
        n += g_pool[i].free ? 1 : 0;
    return n;
}

// ---- Animator ---------------------------------------------------------------------------------

CAnimator::CAnimator() {
    if (!g_pool) {
        g_pool = new CAnimationCommand[MAX_ANIMATION_COMMANDS];
        g_poolPosesMade = false;
    }
    ++g_poolHolders;
    m_holdsPool = true;
}

CAnimator::~CAnimator() {
    Release();
}

void CAnimator::Init(CAnimHierarchyHandle* handle) {
    output = handle;
    if (!handle)
        return;
    for (Slot* slot : {current, previous})
        for (CAnimHierarchyHandle& pose : slot->poses)
            pose.CreateFrom(*handle);
    // An Init without a hierarchy leaves the flag clear, so a later object can still shape the
    // pool's poses.
    if (g_pool && !g_poolPosesMade && handle->hierarchy) {
        for (int i = 0; i < MAX_ANIMATION_COMMANDS; ++i)
            for (CAnimationCommand::Entry& e : g_pool[i].entries) {
                if (!e.pose)
                    e.pose = new CAnimHierarchyHandle;
                e.pose->CreateFrom(*handle);
            }
        g_poolPosesMade = true;
    }
}

bool CAnimator::Play(CAnimationCommand* command) {
    if (!command)
        return false;
    if (command->GetKind() != CAnimationCommand::kKind)
        return true;
    // Checked before any slot changes, so a refused command leaves playback untouched and still
    // belongs to the caller.
    bool playable = false;
    for (const CAnimationCommand::Entry& e : command->entries)
        playable = playable || (e.animation && e.weight != 0.0f);
    if (!playable)
        return false;
    // The previous slot is emptied before the swap because the new command is about to take it
    // over; the one playing now becomes the source of the cross-fade.
    if (previous->command) {
        FreeAnimationCommand(previous->command);
        previous->command = nullptr;
    }
    std::swap(current, previous);
    current->command = command;
    for (const CAnimationCommand::Entry& e : command->entries) {
        if (e.weight == 0.0f || !e.animation)
            continue;
        if (e.pose)
            e.pose->SetCurrentAnim(e.animation);
        if (output)
            output->SetCurrentAnim(e.animation);
        for (CAnimHierarchyHandle& pose : current->poses)
            pose.SetCurrentAnim(e.animation);
    }
    transition = 0.0f;
    return true;
}

void CAnimator::UpdateSlot(Slot* slot, float dt) {
    CAnimationCommand* c = slot->command;
    if (!c || c->GetKind() != CAnimationCommand::kKind)
        return;
    c->finished = 1;
    const int count = std::min(std::max(c->count, 0), CAnimationCommand::kEntries);
    int handled = 0, first = -1;
    for (int i = 0; i < count; ++i) {
        CAnimationCommand::Entry& e = c->entries[i];
        if (!e.animation)
            continue;
        if (e.pose)
            e.pose->AddTime(dt * c->speed);
        if (c->loop) {
            c->finished = 0;
            ++c->loopCount;
        }
        if (first < 0)
            first = i;
        ++handled;
    }
    const CAnimationCommand::Entry* e = c->entries;
    auto pose = [&](int i) -> const CAnimHierarchyHandle* { return e[i].pose; };
    // The number of entries with an animation picks the blend. With three, or none, no branch
    // matches and the slot keeps its last pose.
    if (handled == 1) {
        if (pose(first))
            slot->poses[0].CopyFrom(*pose(first));
    } else if (handled == 2) {
        // The factor is entry 0's weight alone, so 0.3 leaves the pose 0.3 of the way from entry 0
        // to entry 1; entry 1's weight is not read here.
        if (pose(0) && pose(1))
            slot->poses[0].Blend(*pose(0), *pose(1), e[0].weight);
    } else if (handled == 4) {
        if (pose(0) && pose(1) && pose(2) && pose(3)) {
            const float w0 = e[0].weight, w1 = e[1].weight, w2 = e[2].weight, w3 = e[3].weight;
            // Each weight pulls towards the other pose of its pair, because a factor of 1 gives
            // the second pose. With weights 0.125, 0.125, 0.375 and 0.375 both pairs blend at 0.5,
            // and the final factor w0 + w1 = 0.25 leaves the result a quarter of the way from the
            // first pair to the second. CCharacter::Aim chooses its weights to suit this.
            slot->poses[1].Blend(*pose(0), *pose(1), Share(w0, w0 + w1));
            slot->poses[2].Blend(*pose(2), *pose(3), Share(w2, w2 + w3));
            slot->poses[0].Blend(slot->poses[1], slot->poses[2], w0 + w1);
        }
    }
}

void CAnimator::Update(float dt) {
    // Both commands keep advancing, so the outgoing one still moves during the cross-fade.
    UpdateSlot(current, dt);
    UpdateSlot(previous, dt);
    // With the default speed of 5 and dt 0.05, transition goes 0.25, 0.5, 0.75, 1, so the fade
    // lasts four such updates.
    if (transition < 1.0f)
        transition = std::min(1.0f, transition + dt * transitionSpeed);
    if (output && current->command) {
        // The previous pose weighs 1 - transition: at 0.25 the output is still three quarters
        // previous. After the fade the previous command keeps its slot until the next Play.
        if (previous->command && transition != 1.0f)
            output->Blend(current->poses[0], previous->poses[0], 1.0f - transition);
        else
            output->CopyFrom(current->poses[0]);
    }
    if (output)
        output->UpdateMatrices();
}

void CAnimator::Release() {
    for (Slot& slot : slots) {
        for (CAnimHierarchyHandle& pose : slot.poses)
            pose.Release();
        // The commands this animator held go back to the pool.
        if (slot.command && g_pool)
            FreeAnimationCommand(slot.command);
        slot.command = nullptr;
    }
    current = &slots[0];
    previous = &slots[1];
    output = nullptr;
    // The flag makes an animator give up its hold once, even though the destructor calls Release
    // again after an explicit one.
    if (m_holdsPool) {
        m_holdsPool = false;
        // This comes after the slots are emptied, since destroying the pool deletes the commands
        // they pointed to.
        if (--g_poolHolders == 0 && g_pool)
            DestroyPool();
    }
}

// ---- Animation cache --------------------------------------------------------------------------

CAnimationCacheEntry* LoadAnimation(const char* fileName) {
    if (!fileName)
        return nullptr;
    if (g_cacheUsed >= kMaxAnimations) {
        ShowError("Too much animations ; please increase __QMAIGE_ANIMATION_MAX_ANIMATIONS value");
        return nullptr;
    }
    for (int i = 0; i < g_cacheUsed; ++i) {
        CAnimationCacheEntry* e = g_cache[i];
        if (e && strcasecmp(e->fileName, fileName) == 0) {
            ++e->references;
            return e;
        }
    }
    CAnimationCacheEntry* e = new CAnimationCacheEntry;
    std::snprintf(e->fileName, sizeof e->fileName, "%s", fileName);
    e->references = 1;
    e->animation = ReadAnimationFile(fileName);
    if (!e->animation) {
        delete e;
        return nullptr;
    }
    g_cache[g_cacheUsed++] = e;
    return e;
}

// Commands and poses keep plain pointers to the entry's animation, so playback must have moved off
// it before its last reference goes.
void ReleaseAnimation(CAnimationCacheEntry* entry) {
    if (!entry)
        return;
    for (int i = 0; i < g_cacheUsed; ++i) {
        // The pointer is compared with the table before it is read, so an entry no longer there is
        // ignored.
        if (g_cache[i] != entry)
            continue;
        if (--entry->references <= 0) {
            DestroyAnimation(entry->animation);
            delete entry;
            g_cache[i] = nullptr;
        }
        return;
    }
}

int GetAnimationCacheSlotsUsed() {
    return g_cacheUsed;
}

// Reference counts are ignored here, so pointers obtained from LoadAnimation are invalid
// afterwards.
void ResetAnimationCache() {
    for (int i = 0; i < g_cacheUsed; ++i) {
        if (g_cache[i]) {
            DestroyAnimation(g_cache[i]->animation);
            delete g_cache[i];
            g_cache[i] = nullptr;
        }
    }
    g_cacheUsed = 0;
}
