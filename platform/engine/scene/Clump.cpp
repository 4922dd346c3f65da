// Atomics and clumps.
#include "platform/engine/scene/Scene.h"

#include <algorithm>

namespace Engine {

// All three hooks start out null, so this code runs without whatever installs them. Test each one
// before calling it.
void (*DestroyParticleBatchHook)(ParticleBatch* batch) = nullptr;
void (*CreateClumpHierarchiesHook)(Clump* clump) = nullptr;
void (*DestroyClumpHierarchiesHook)(Clump* clump) = nullptr;

namespace {

template <typename T>
void Erase(std::vector<T*>& list, T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Climbs the parent links, so the cost is the depth of frame. A frame counts as inside its own
// tree, and a null frame is in none.
bool IsInTree(const Frame* frame, const Frame* root) {
    for (const Frame* f = frame; f; f = f->parent)
        if (f == root)
            return true;
    return false;
}

} // namespace

Atomic* CreateAtomic() { return new Atomic(); }

// The world and the clump drop their pointers before the delete, so neither list keeps a dangling
// entry. The frame is left alone, since it belongs to the clump's tree.
void DestroyAtomic(Atomic* a) {
    if (!a)
        return;
    if (a->world)
        RemoveAtomicFromWorld(a->world, a);
    if (a->clump)
        Erase(a->clump->atomics, a);
    if (a->particles && DestroyParticleBatchHook)
        DestroyParticleBatchHook(a->particles);
    DestroyGeometry(a->geometry);
    delete a;
}

void SetAtomicGeometry(Atomic* a, Geometry* g) {
    if (!a || a->geometry == g)
        return;
    AddRef(g);
    DestroyGeometry(a->geometry);
    a->geometry = g;
}

void SetAtomicFrame(Atomic* a, Frame* f) {
    if (a)
        a->frame = f;
}

Sphere GetAtomicWorldBoundingSphere(const Atomic* a) {
    Sphere s;
    if (!a)
        return s;
    if (a->geometry)
        s = a->geometry->bounding;
    if (!a->frame)
        return s;
    const Matrix m = GetFrameLTM(a->frame);
    s.center = TransformPoint(m, s.center);
    // The longest axis keeps the sphere large enough when perpendicular axes are scaled unevenly:
    // lengths 1, 2 and 3 turn a radius of 2 into 6.
    const float scale = std::max({Length(m.right), Length(m.up), Length(m.at)});
    s.radius *= scale;
    return s;
}

Clump* CreateClump() {
    Clump* c = new Clump();
    c->frame = CreateFrame();
    return c;
}

void DestroyClump(Clump* c) {
    if (!c)
        return;
    if (c->world)
        RemoveClumpFromWorld(c->world, c);
    std::vector<Atomic*> atomics;
    // DestroyAtomic erases from the clump's list. Emptying that list first and clearing a->clump
    // keeps this loop's vector unchanged while it runs.
    atomics.swap(c->atomics);
    for (Atomic* a : atomics) {
        a->clump = nullptr;
        DestroyAtomic(a);
    }
    if (DestroyClumpHierarchiesHook)
        DestroyClumpHierarchiesHook(c);
    // Free every tree once: a tree that lies inside another goes with it.
    std::vector<Frame*> roots = c->retiredFrames;
    roots.push_back(c->frame);
    std::vector<Frame*> unique;
    for (Frame* r : roots) {
        if (!r || std::find(unique.begin(), unique.end(), r) != unique.end())
            continue;
        // If retired root R has the current frame C below it, C is inner and only R is kept.
        // Destroying R frees both, where destroying each would free C twice.
        bool inner = false;
        for (Frame* o : roots)
            if (o && o != r && r->parent && IsInTree(r->parent, o))
                inner = true;
        if (!inner)
            unique.push_back(r);
    }
    // Destruction waits for its own loop because the tests above read parent links of all the
    // roots.
    for (Frame* r : unique)
        DestroyFrameTree(r);
    delete c;
}

void AddAtomicToClump(Clump* c, Atomic* a) {
    if (!c || !a || a->clump == c)
        return;
    if (a->clump)
        Erase(a->clump->atomics, a);
    a->clump = c;
    c->atomics.push_back(a);
}

void ForEachClumpAtomic(Clump* c, const std::function<bool(Atomic*)>& fn) {
    if (!c || !fn)
        return;
    // The copy holds bare pointers, so fn may destroy the atomic it is given but not one still to
    // come.
    const std::vector<Atomic*> atomics = c->atomics; // fn may take atomics out
    for (Atomic* a : atomics)
        if (!fn(a))
            return;
}

Frame* GetClumpFrame(Clump* c) { return c ? c->frame : nullptr; }

void SetClumpFrame(Clump* c, Frame* f) {
    if (!c || c->frame == f)
        return;
    // The replaced frame stays alive until DestroyClump, as atomics may still point into its tree.
    // Setting A, then B, then A again leaves only B retired.
    if (c->frame && std::find(c->retiredFrames.begin(), c->retiredFrames.end(), c->frame) ==
                        c->retiredFrames.end())
        c->retiredFrames.push_back(c->frame);
    Erase(c->retiredFrames, f);
    c->frame = f;
}

} // namespace Engine
