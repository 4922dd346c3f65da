// Lights and worlds: what a world holds and how objects enter and leave it.
#include "platform/engine/scene/Scene.h"

#include <algorithm>

namespace Engine {

namespace {

// Removes every occurrence of item and keeps the order of the rest. The result tells whether there
// was one.
template <typename T>
bool Erase(std::vector<T*>& list, T* item) {
    auto it = std::remove(list.begin(), list.end(), item);
    bool found = it != list.end();
    list.erase(it, list.end());
    return found;
}

// Adds item to w's list, taking it out of the world it was in first.
template <typename T>
void Enter(World* w, std::vector<T*> World::*list, T* item) {
    // Adding an item to the world it is already in does nothing, which keeps it from being listed
    // twice. The member pointer picks the list, so one template serves clumps, atomics, lights and
    // cameras.
    if (!w || !item || item->world == w)
        return;
    if (item->world)
        Erase(item->world->*list, item);
    item->world = w;
    (w->*list).push_back(item);
}

template <typename T>
void Leave(World* w, std::vector<T*> World::*list, T* item) {
    // An item that belongs to another world, or to none, is left alone.
    if (!w || !item || item->world != w)
        return;
    Erase(w->*list, item);
    item->world = nullptr;
}

} // namespace

Light* CreateLight(int type) {
    if (type != LightDirectional && type != LightAmbient)
        return nullptr;
    Light* l = new Light();
    l->type = type;
    return l;
}

void DestroyLight(Light* l) {
    if (!l)
        return;
    // The world lists a raw pointer to the light, so it has to be unlisted before the delete.
    if (l->world)
        RemoveLightFromWorld(l->world, l);
    delete l;
}

void SetLightColour(Light* l, float r, float g, float b) {
    if (!l)
        return;
    // The fourth component keeps its earlier value.
    l->colour[0] = r;
    l->colour[1] = g;
    l->colour[2] = b;
}

void SetLightFrame(Light* l, Frame* f) {
    if (l)
        l->frame = f;
}

World* CreateWorld() { return new World(); }

void DestroyWorld(World* w) {
    if (!w)
        return;
    // Added objects outlive the world. Clearing their back pointers stops a later DestroyLight, or
    // an Enter into another world, from reaching into freed memory.
    for (Clump* c : w->clumps)
        c->world = nullptr;
    for (Atomic* a : w->atomics)
        a->world = nullptr;
    for (Light* l : w->lights)
        l->world = nullptr;
    for (Camera* c : w->cameras)
        c->world = nullptr;
    // Drops the world's reference on each sector geometry; one that is also held elsewhere
    // survives.
    for (Sector& s : w->sectors)
        DestroyGeometry(s.geometry);
    delete w;
}

void AddClumpToWorld(World* w, Clump* c) { Enter(w, &World::clumps, c); }
void RemoveClumpFromWorld(World* w, Clump* c) { Leave(w, &World::clumps, c); }
void AddAtomicToWorld(World* w, Atomic* a) { Enter(w, &World::atomics, a); }
void RemoveAtomicFromWorld(World* w, Atomic* a) { Leave(w, &World::atomics, a); }
void AddLightToWorld(World* w, Light* l) { Enter(w, &World::lights, l); }
void RemoveLightFromWorld(World* w, Light* l) { Leave(w, &World::lights, l); }
void AddCameraToWorld(World* w, Camera* c) { Enter(w, &World::cameras, c); }
void RemoveCameraFromWorld(World* w, Camera* c) { Leave(w, &World::cameras, c); }

void SetSectorRenderCallback(World* w, SectorRenderCallback cb) {
    if (w)
        w->sectorRender = cb ? cb : DefaultSectorRender;
}

} // namespace Engine
