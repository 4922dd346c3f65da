// Particle batches: creation, locking of their fields, settings, camera-facing quads and drawing.
#include "platform/engine/particles/Particles.h"

#include <algorithm>
#include <cmath>

namespace Engine {

namespace {

// Six vertices per particle must fit the 16-bit index range of an immediate batch.
constexpr int kMaxParticles = 65536 / 6;

// Reached through DestroyParticleBatchHook. The batch gives up its material reference first,
// because the pointer is lost once the batch is deleted.
void FreeBatch(ParticleBatch* batch) {
    if (!batch)
        return;
    DestroyMaterial(batch->material);
    delete batch;
}

// Positions (1) map to the value 2 and colours (2) to the value 4.
uint32_t FieldBit(int field) { return 1u << uint32_t(field); }

} // namespace

Atomic* CreateParticleBatch(int capacity, uint32_t flags, int uvRectCount) {
    // The limit works out at 10922 particles, or 65532 vertices. All arguments are checked before
    // anything is allocated, so a refusal leaves nothing to undo.
    if (capacity < 1 || capacity > kMaxParticles || uvRectCount < 0 || uvRectCount > kMaxParticles)
        return nullptr;
    // The hook is in place before the first atomic with a batch exists. Later calls store the same
    // pointer again, which changes nothing.
    DestroyParticleBatchHook = &FreeBatch;
    ParticleBatch* b = new ParticleBatch();
    b->capacity = capacity;
    b->liveCount = capacity;
    b->flags = flags;
    b->positions.assign(size_t(capacity), V3{});
    b->colours.assign(size_t(capacity), Rgba{});
    b->material = CreateMaterial();
    // A request for zero rectangles still gets one, because BuildParticleQuads draws with the
    // first.
    b->uvRects.assign(size_t(std::max(1, uvRectCount)), ParticleUvRect{});
    Atomic* a = CreateAtomic();
    a->particles = b;
    return a;
}

ParticleBatch* GetParticleBatch(Atomic* atomic) { return atomic ? atomic->particles : nullptr; }

// Hands out a pointer straight into the batch's vector. Nothing here resizes the arrays after
// creation, so the pointer stays good until the batch is freed. The lock bit only records that the
// version must change at unlock; it keeps nobody out.
void* LockParticleBatchField(Atomic* atomic, int field) {
    ParticleBatch* b = GetParticleBatch(atomic);
    if (!b)
        return nullptr;
    switch (field) {
    case ParticleFieldPositions:
        b->locked |= FieldBit(field);
        return b->positions.data();
    case ParticleFieldColours:
        b->locked |= FieldBit(field);
        return b->colours.data();
    default:
        return nullptr;
    }
}

bool UnlockParticleBatch(Atomic* atomic) {
    ParticleBatch* b = GetParticleBatch(atomic);
    if (!b)
        return false;
    // One unlock ends the locks of both fields and raises the version once. Without a lock the
    // call still succeeds but leaves the version alone.
    if (b->locked)
        ++b->version;
    b->locked = 0;
    return true;
}

bool SetParticleBatchLiveCount(Atomic* atomic, int count) {
    ParticleBatch* b = GetParticleBatch(atomic);
    if (!b)
        return false;
    // With capacity 100, a count of -3 becomes 0 and 250 becomes 100.
    b->liveCount = std::min(b->capacity, std::max(0, count));
    return true;
}

bool SetParticleBatchBlend(Atomic* atomic, int srcBlend, int destBlend) {
    ParticleBatch* b = GetParticleBatch(atomic);
    if (!b)
        return false;
    b->srcBlend = srcBlend;
    b->destBlend = destBlend;
    return true;
}

Material* GetParticleBatchMaterial(Atomic* atomic) {
    ParticleBatch* b = GetParticleBatch(atomic);
    return b ? b->material : nullptr;
}

bool SetParticleBatchUvRect(Atomic* atomic, int index, ParticleUvRect rect) {
    ParticleBatch* b = GetParticleBatch(atomic);
    if (!b || index < 0 || size_t(index) >= b->uvRects.size())
        return false;
    b->uvRects[size_t(index)] = rect;
    return true;
}

bool SetParticleBatchColour(Atomic* atomic, Rgba colour) {
    ParticleBatch* b = GetParticleBatch(atomic);
    if (!b)
        return false;
    // This overwrites colours written earlier through a lock, dead particles included. It sets no
    // lock bit, so it raises the version itself.
    std::fill(b->colours.begin(), b->colours.end(), colour);
    b->material->colour = colour;
    ++b->version;
    return true;
}

bool SetParticleBatchSize(Atomic* atomic, float width, float height) {
    ParticleBatch* b = GetParticleBatch(atomic);
    // An infinite or NaN size would spread to the corners of every quad.
    if (!b || !std::isfinite(width) || !std::isfinite(height))
        return false;
    b->width = width;
    b->height = height;
    return true;
}

void BuildParticleQuads(const ParticleBatch& batch, V3 cameraRight, V3 cameraUp, V3 cameraAt,
                        std::vector<Im3DVertex>* out) {
    out->clear();
    // The struct's fields are open to other code, so the count is limited again here to the length
    // of the arrays.
    const int live = std::min(batch.liveCount, batch.capacity);
    if (live <= 0)
        return;
    // The camera's right vector shows on the screen's left: the screen's right is -right.
    const V3 sx = Normalize(cameraRight) * (-0.5f * batch.width);
    // These are half extents: with width 2 and height 4, sx is one unit long and sy two, and
    // corner factors of -1 and 1 span the full quad.
    const V3 sy = Normalize(cameraUp) * (0.5f * batch.height);
    const V3 normal = -Normalize(cameraAt);
    const ParticleUvRect uv = batch.uvRects.empty() ? ParticleUvRect{} : batch.uvRects[0];
    out->reserve(size_t(live) * 6);
    for (int i = 0; i < live; ++i) {
        const V3 p = batch.positions[size_t(i)];
        // The colour is converted once per particle, since its six vertices share it.
        const uint32_t c = ArgbFromRgba(batch.colours[size_t(i)]);
        auto corner = [&](float x, float y, float u, float v) {
            Im3DVertex vx;
            vx.position = p + sx * x + sy * y;
            vx.normal = normal;
            vx.colour = c;
            vx.u = u;
            vx.v = v;
            return vx;
        };
        // Counter-clockwise on the screen: bottom left, bottom right, top right, top left.
        const Im3DVertex bl = corner(-1, -1, uv.u0, uv.v1), br = corner(1, -1, uv.u1, uv.v1);
        const Im3DVertex tr = corner(1, 1, uv.u1, uv.v0), tl = corner(-1, 1, uv.u0, uv.v0);
        // The two triangles share the diagonal from bl to tr, and both keep the counter-clockwise
        // order.
        out->insert(out->end(), {bl, br, tr, bl, tr, tl});
    }
}

bool RenderParticleBatch(Atomic* atomic) {
    ParticleBatch* b = GetParticleBatch(atomic);
    Camera* camera = GetCurrentCamera();
    // A batch can only come from a non-null atomic, so testing b first makes reading
    // atomic->visible valid.
    if (!b || !atomic->visible || !camera || b->liveCount <= 0)
        return false;
    const Matrix view = GetFrameLTM(camera->frame);
    // The buffer is shared by all batches, so its contents last only until the next one is drawn,
    // and drawing must stay on one thread.
    static std::vector<Im3DVertex> vertices; // reused: drawing allocates only to grow
    BuildParticleQuads(*b, view.right, view.up, view.at, &vertices);
    if (vertices.empty())
        return false;

    const int states[] = {StateTextureRaster, StateSrcBlend, StateDestBlend, StateVertexAlpha,
                          StateCullMode};
    intptr_t saved[5];
    for (int i = 0; i < 5; ++i)
        saved[i] = GetRenderState(states[i]);
    // The texture pointer travels as an integer state, so the texture must outlive the draw.
    SetRenderState(StateTextureRaster, reinterpret_cast<intptr_t>(b->material->texture));
    SetRenderState(StateSrcBlend, b->srcBlend);
    SetRenderState(StateDestBlend, b->destBlend);
    SetRenderState(StateVertexAlpha, 1);
    SetRenderState(StateCullMode, 1);
    bool ok = TransformImmediateVertices(vertices.data(), int(vertices.size()), nullptr, 0);
    // A failed transform skips both the draw and the matching end call, but still reaches the
    // restoring loop below.
    if (ok) {
        ok = RenderImmediatePrimitive(PrimTriList);
        EndImmediateVertices();
    }
    for (int i = 0; i < 5; ++i)
        SetRenderState(states[i], saved[i]);
    return ok;
}

} // namespace Engine
