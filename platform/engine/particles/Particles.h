#pragma once
// Particle batches: an atomic that carries a fixed number of particles, each a world-space
// position and a colour, drawn as quads that face the current camera, all of one size, with one
// texture rectangle, the batch material's texture and its own blend factors.
//
// The batch atomic may have a frame (the framework gives it one), but particle positions are
// world-space points: the frame does not move them. Only the first live-count particles are
// drawn. DestroyAtomic frees the batch.

#include "platform/engine/core/Math.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/scene/Scene.h"

#include <cstdint>
#include <vector>

namespace Engine {

// Fields of a batch, for LockParticleBatchField.
enum ParticleBatchField {
    ParticleFieldPositions = 1, // V3 per particle
    ParticleFieldColours = 2,   // Rgba per particle
};

struct ParticleUvRect {
    float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f; // (u0, v0) at the quad's top left
};

struct ParticleBatch {
    int capacity = 0;
    int liveCount = 0;               // particles drawn, 0 .. capacity
    uint32_t flags = 0;              // as created; kept
    std::vector<V3> positions;       // capacity entries, world space
    std::vector<Rgba> colours;       // capacity entries
    Material* material = nullptr;    // owned reference: its texture is drawn on every particle
    int srcBlend = BlendSrcAlpha, destBlend = BlendInvSrcAlpha;
    std::vector<ParticleUvRect> uvRects; // at least one; particles use the first
    float width = 1.0f, height = 1.0f;   // quad size in world units
    uint32_t locked = 0;             // bit per field locked and not yet unlocked
    uint32_t version = 0;            // bumped by UnlockParticleBatch after a lock
};

// A batch atomic of capacity particles (1 .. 65536 / 6, so every quad fits an immediate batch)
// with uvRectCount texture rectangles (at least one, all (0, 0) to (1, 1)); every particle at
// the origin, white, in use. Null for a capacity out of range or a negative rectangle count.
Atomic* CreateParticleBatch(int capacity, uint32_t flags, int uvRectCount);
// The batch of an atomic, or null.
ParticleBatch* GetParticleBatch(Atomic* atomic);

// The array of a field for writing (V3* for positions, Rgba* for colours), null for another
// field or an atomic without a batch. The field counts as changed until UnlockParticleBatch.
void* LockParticleBatchField(Atomic* atomic, int field);
bool UnlockParticleBatch(Atomic* atomic);

bool SetParticleBatchLiveCount(Atomic* atomic, int count); // clamped to 0 .. capacity
bool SetParticleBatchBlend(Atomic* atomic, int srcBlend, int destBlend);
// The batch's material (for its texture and colour); null without a batch.
Material* GetParticleBatchMaterial(Atomic* atomic);
bool SetParticleBatchUvRect(Atomic* atomic, int index, ParticleUvRect rect);
// Every particle's colour and the material colour.
bool SetParticleBatchColour(Atomic* atomic, Rgba colour);
bool SetParticleBatchSize(Atomic* atomic, float width, float height);

// The quads of the live particles as a triangle list (six vertices each) facing a camera whose
// frame has the given world-space right, up and at vectors: each quad spans width along right
// and height along up around its particle, its front face toward the camera, its normal -at.
void BuildParticleQuads(const ParticleBatch& batch, V3 cameraRight, V3 cameraUp, V3 cameraAt,
                        std::vector<Im3DVertex>* out);
// Draws the batch's live particles facing the current camera through the immediate 3D calls:
// the material's texture, the batch's blend factors, vertex alpha on and no culling; those
// render states are restored afterwards. False without a batch or a current camera, for an
// invisible atomic, or when nothing is live.
bool RenderParticleBatch(Atomic* atomic);

} // namespace Engine
