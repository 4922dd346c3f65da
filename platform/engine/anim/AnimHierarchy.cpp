// Hierarchies: node layouts, their ties to frames, node matrices, and the hierarchies of the
// skeleton markers of clumps.
#include "platform/engine/anim/Anim.h"

#include <map>

namespace Engine {

namespace {

// Visits root and every frame below it, depth first in child order, without allocating.
template <typename Fn>
void ForEachFrameBelow(Frame* root, Fn&& fn) {
    // The walk keeps no stack: it goes down through child, across through next, and back up
    // through parent. fn sees a frame before its children, so callers get parents first.
    Frame* f = root;
    while (f) {
        fn(f);
        if (f->child) {
            f = f->child;
            continue;
        }
        // Climbs until a frame with a sibling turns up. The test against root comes first, so the
        // walk ends there and root's own siblings are not visited.
        while (f != root && !f->next)
            f = f->parent;
        if (f == root)
            break;
        f = f->next;
    }
}

// Takes the starting pose from the frames' modelling matrices, so the nodes must be attached
// first. A node without a frame gets the identity rotation and a zero translation. Scale in a
// frame is dropped by QuatFromMatrix.
void PoseFromFrames(AnimHierarchy* h) {
    AnimInterpolator& in = h->interpolator;
    for (size_t i = 0; i < h->nodes.size(); ++i) {
        const Frame* f = h->nodes[i].frame;
        in.rotations[i] = f ? QuatFromMatrix(f->modelling) : Quat();
        in.translations[i] = f ? f->modelling.pos : V3{};
    }
}

// Node matrices from the pose, writing node frames only when asked.
void ComputeMatrices(AnimHierarchy* h, bool writeFrames) {
    // One forward pass is enough because a node's parent index is always lower than its own, so
    // matrices[parent] already holds this pass's result when a child reads it.
    const size_t n = h->nodes.size();
    h->matrices.resize(n);
    const AnimInterpolator& in = h->interpolator;
    for (size_t i = 0; i < n; ++i) {
        AnimNode& node = h->nodes[i];
        const Matrix local = MatrixFromQuat(in.rotations[i], in.translations[i]);
        // Stays at its default for a top node that has no frame, or whose frame has no parent.
        Matrix parent;
        if (node.parent >= 0)
            parent = h->matrices[size_t(node.parent)];
        else if (node.frame && node.frame->parent)
            parent = GetFrameLTM(node.frame->parent);
        // The local matrix comes first, then the parent's: a point goes from node space to the
        // parent's space and then to the world.
        h->matrices[i] = Multiply(local, parent);
        if (writeFrames && node.frame) {
            // The frame takes a pure rotation and translation, so any scale its modelling matrix
            // had is replaced.
            node.frame->modelling = local;
            MarkFrameDirty(node.frame);
        }
    }
}

// Drops the count that CreateClumpHierarchies answers, giving the hook a function that returns
// nothing.
void ClumpReadHook(Clump* clump) { CreateClumpHierarchies(clump); }

// The clump reader and DestroyClump reach this layer through the scene's hooks.
struct InstallClumpHooks {
    // Runs during static initialisation through the installClumpHooks object, so no setup call is
    // needed for clumps to get and lose their hierarchies.
    InstallClumpHooks() {
        CreateClumpHierarchiesHook = &ClumpReadHook;
        DestroyClumpHierarchiesHook = &DestroyClumpHierarchies;
    }
} installClumpHooks;

} // namespace

// Both arrays may be null: missing ids become the node indices, and missing parents make every
// node a top node. Given arrays must hold count entries. The caller owns the result and frees it
// with DestroyHierarchy.
AnimHierarchy* CreateHierarchy(int count, const int32_t* nodeIds, const int32_t* parents,
                               uint32_t flags, int maxKeyFrameSize) {
    if (count < 1 || count > kAnimMaxNodes || maxKeyFrameSize <= 0)
        return nullptr;
    AnimHierarchy* h = new AnimHierarchy();
    h->flags = flags;
    h->nodes.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        h->nodes[size_t(i)].nodeId = nodeIds ? nodeIds[i] : i;
        const int32_t p = parents ? parents[i] : -1;
        // Keeps the rule that a parent comes before its children, which ComputeMatrices relies on.
        // With parents {-1, 0, 5}, node 1 keeps parent 0 and node 2 becomes a top node, since 5 is
        // not below 2.
        h->nodes[size_t(i)].parent = (p >= 0 && p < i) ? p : -1;
    }
    // Matrices, rotations and translations get one entry per node here; later code indexes them by
    // node without checking sizes.
    h->matrices.assign(size_t(count), Matrix());
    h->interpolator.maxKeyFrameSize = maxKeyFrameSize;
    h->interpolator.rotations.assign(size_t(count), Quat());
    h->interpolator.translations.assign(size_t(count), V3{});
    return h;
}

AnimHierarchy* CreateHierarchyLike(const AnimHierarchy* source, uint32_t flags,
                                   int maxKeyFrameSize) {
    if (!source || source->nodes.empty())
        return nullptr;
    const int n = int(source->nodes.size());
    std::vector<int32_t> ids(static_cast<size_t>(n)), parents(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        ids[size_t(i)] = source->nodes[size_t(i)].nodeId;
        parents[size_t(i)] = source->nodes[size_t(i)].parent;
    }
    AnimHierarchy* h = CreateHierarchy(n, ids.data(), parents.data(), flags, maxKeyFrameSize);
    if (h) {
        h->interpolator.rotations = source->interpolator.rotations;
        h->interpolator.translations = source->interpolator.translations;
        // The matrices are copied as they stand, so they match the source until the first update.
        // After that the top nodes sit in the identity space, because the copy has no frames.
        h->matrices = source->matrices;
    }
    return h;
}

// Null is allowed. Atomics are not searched, so one that still uses this hierarchy would keep a
// dangling pointer.
void DestroyHierarchy(AnimHierarchy* h) {
    if (!h)
        return;
    // The frame is cleared only if it still points here; it may carry another hierarchy by now.
    if (h->root && h->root->hierarchy == h)
        h->root->hierarchy = nullptr;
    delete h;
}

AnimHierarchy* GetFrameHierarchy(Frame* frame) { return frame ? frame->hierarchy : nullptr; }

bool AttachHierarchyToFrames(AnimHierarchy* h) {
    if (!h || !h->root)
        return false;
    // Old ties are cleared first, since the walk below fills only nodes whose frame is null. That
    // makes it possible to attach again after the frame tree has changed.
    for (AnimNode& node : h->nodes)
        node.frame = nullptr;
    ForEachFrameBelow(h->root, [h](Frame* f) {
        // An id of -1 marks a frame that belongs to no node, so nodes with id -1 stay without a
        // frame.
        if (f->nodeId == -1)
            return;
        // There is no early exit: nodes that share an id all tie to the same frame, the first one
        // met in the walk.
        for (AnimNode& node : h->nodes)
            if (!node.frame && node.nodeId == f->nodeId)
                node.frame = f;
    });
    return true;
}

// A linear search; when ids repeat, the lowest index wins.
int GetHierarchyNodeIndex(const AnimHierarchy* h, int32_t nodeId) {
    if (!h)
        return -1;
    for (size_t i = 0; i < h->nodes.size(); ++i)
        if (h->nodes[i].nodeId == nodeId)
            return int(i);
    return -1;
}

uint32_t GetHierarchyFlags(const AnimHierarchy* h) { return h ? h->flags : 0; }

void SetHierarchyFlags(AnimHierarchy* h, uint32_t flags) {
    if (h)
        h->flags = flags;
}

const Matrix* GetHierarchyMatrices(const AnimHierarchy* h) {
    // The pointer refers to the hierarchy's own storage and must not be used after
    // DestroyHierarchy.
    return h && !h->matrices.empty() ? h->matrices.data() : nullptr;
}

bool UpdateHierarchyMatrices(AnimHierarchy* h) {
    if (!h)
        return false;
    // The flag is read on each update, so a change made by SetHierarchyFlags takes effect at the
    // next call.
    ComputeMatrices(h, (h->flags & HierarchyUpdateModelling) != 0);
    return true;
}

int CreateClumpHierarchies(Clump* clump) {
    if (!clump)
        return 0;
    int made = 0;
    for (const HierarchyMarker& marker : clump->hierarchies) {
        Frame* root = marker.frame;
        const size_t n = marker.nodeIds.size();
        // A frame carries one hierarchy, so a second marker on the same frame is skipped, and
        // calling this again for the same clump adds nothing for markers already served.
        if (!root || root->hierarchy || n == 0 || n > size_t(kAnimMaxNodes))
            continue;
        // Parents are passed as null because the marker lists only node ids; they are worked out
        // below once the frames are known.
        AnimHierarchy* h = CreateHierarchy(int(n), marker.nodeIds.data(), nullptr, 0,
                                           kAnimKeyFrameSize);
        if (!h)
            continue;
        h->root = root;
        h->clump = clump;
        AttachHierarchyToFrames(h);
        // Each node's parent is the nearest frame above its own that belongs to an earlier node.
        std::map<const Frame*, int32_t> nodeOfFrame;
        // emplace keeps the first entry, so when several nodes share a frame, the lowest index
        // stands for it.
        for (size_t i = 0; i < n; ++i)
            if (h->nodes[i].frame)
                nodeOfFrame.emplace(h->nodes[i].frame, int32_t(i));
        for (size_t i = 0; i < n; ++i) {
            const Frame* f = h->nodes[i].frame;
            if (!f || f == root)
                continue;
            for (const Frame* p = f->parent; p; p = p->parent) {
                auto it = nodeOfFrame.find(p);
                if (it != nodeOfFrame.end()) {
                    // If the nearest node above has a higher index, this node stays a top node,
                    // which keeps parents before children.
                    if (it->second < int32_t(i))
                        h->nodes[i].parent = it->second;
                    break;
                }
                if (p == root)
                    break;
            }
        }
        // The pose needs the attached frames and the matrices need the pose and parents, so this
        // order matters. Passing false leaves the clump's frames untouched.
        PoseFromFrames(h);
        ComputeMatrices(h, false);
        root->hierarchy = h;
        ++made;
    }
    return made;
}

void DestroyClumpHierarchies(Clump* clump) {
    if (!clump)
        return;
    for (const HierarchyMarker& marker : clump->hierarchies) {
        Frame* f = marker.frame;
        // Only hierarchies made for this clump are freed. DestroyHierarchy also clears the frame's
        // pointer, so a second marker on that frame finds null and nothing is freed twice.
        if (f && f->hierarchy && f->hierarchy->clump == clump)
            DestroyHierarchy(f->hierarchy);
    }
}

} // namespace Engine
