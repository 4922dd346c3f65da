// Worlds, clumps and atomics drawn through the current device: sectors through the world's
// sector callback, then the clumps' visible atomics, then the world's own atomics, lit by the
// world's lights.

#include "platform/engine/render/Device.h"
#include "platform/engine/render/Render.h"

#include <vector>

namespace Engine {

LightSet GatherLights(const World* world) {
    LightSet s;
    if (!world)
        return s;
    for (const Light* l : world->lights) {
        if (!l)
            continue;
        if (l->type == LightAmbient) {
            for (int i = 0; i < 3; ++i)
                s.ambient[i] += l->colour[i];
        } else if (l->type == LightDirectional && s.count < LightSet::kMaxDirectional) {
            const V3 d = Normalize(GetFrameLTM(l->frame).at);
            if (d == V3{})
                continue;
            s.direction[s.count] = d;
            for (int i = 0; i < 3; ++i)
                s.colour[s.count][i] = l->colour[i];
            ++s.count;
        }
    }
    return s;
}

namespace {

World* AtomicWorld(const Atomic* a) {
    if (a->clump && a->clump->world)
        return a->clump->world;
    if (a->world)
        return a->world;
    Camera* c = GetCurrentCamera();
    return c ? c->world : nullptr;
}

void DrawAtomic(Atomic* a, const LightSet& lights) {
    if (!a || !a->visible || !a->geometry || a->particles)
        return; // particle batches are drawn by their own renderer
    GeometryDraw d;
    d.geometry = a->geometry;
    d.world = GetFrameLTM(a->frame ? a->frame : (a->clump ? a->clump->frame : nullptr));
    d.lights = lights;
    // Skinned atomics take their palette from the skinning provider when one is set.
    std::vector<Matrix> palette;
    SkinPaletteProvider provider = GetSkinPaletteProvider();
    if (a->geometry->skin && a->skinHierarchy && provider && provider(a, &palette) &&
        !palette.empty()) {
        d.palette = palette.data();
        d.paletteCount = int(palette.size());
    }
    GetRenderDevice()->DrawGeometry(d);
}

void DrawClump(Clump* c, const LightSet& lights) {
    if (!c)
        return;
    for (Atomic* a : c->atomics)
        DrawAtomic(a, lights);
}

} // namespace

void RenderSectorGeometry(World* w, Sector* s) {
    if (!s || !s->geometry)
        return;
    GeometryDraw d;
    d.geometry = s->geometry;
    d.lights = GatherLights(w);
    GetRenderDevice()->DrawGeometry(d);
}

void DefaultSectorRender(World* world, Sector* sector) {
    RenderSectorGeometry(world, sector);
}

void RenderWorld(World* w) {
    if (!w)
        return;
    // Indices, not iterators: a sector callback may not add sectors, but stays safe if it does.
    for (size_t i = 0; i < w->sectors.size(); ++i) {
        SectorRenderCallback cb = w->sectorRender ? w->sectorRender : DefaultSectorRender;
        cb(w, &w->sectors[i]);
    }
    const LightSet lights = GatherLights(w);
    for (Clump* c : w->clumps)
        DrawClump(c, lights);
    for (Atomic* a : w->atomics)
        DrawAtomic(a, lights);
}

void RenderClump(Clump* c) {
    if (!c)
        return;
    DrawClump(c, GatherLights(c->world ? c->world : (GetCurrentCamera() ? GetCurrentCamera()->world : nullptr)));
}

void RenderAtomic(Atomic* a) {
    if (!a)
        return;
    DrawAtomic(a, GatherLights(AtomicWorld(a)));
}

} // namespace Engine
