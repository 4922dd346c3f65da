// Particle batches: fields locked for writing, settings, camera-facing quads that carry the
// particles' colours, and drawing on the recording device with the batch's states restored.

#include "platform/engine/particles/Particles.h"
#include "platform/engine/render/RecordingDevice.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/scene/Scene.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Engine;

namespace {

void ExpectNear(V3 a, V3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

V3 Centre(const Im3DVertex* q) {
    V3 c;
    for (int i = 0; i < 6; ++i)
        c += q[i].position;
    return c * (1.0f / 6.0f);
}

// Three particles with distinct positions and colours.
Atomic* ThreeParticles() {
    Atomic* a = CreateParticleBatch(3, 0x10080003, 1);
    V3* p = static_cast<V3*>(LockParticleBatchField(a, ParticleFieldPositions));
    Rgba* c = static_cast<Rgba*>(LockParticleBatchField(a, ParticleFieldColours));
    p[0] = {0, 0, 0};
    p[1] = {1, 2, 3};
    p[2] = {-4, 0, 1};
    c[0] = {255, 0, 0, 255};
    c[1] = {0, 255, 0, 128};
    c[2] = {0, 0, 255, 10};
    UnlockParticleBatch(a);
    SetParticleBatchSize(a, 0.2f, 0.1f);
    return a;
}

} // namespace

TEST(ParticleBatch, CreationLockingAndSettings) {
    EXPECT_EQ(CreateParticleBatch(0, 0, 1), nullptr);
    EXPECT_EQ(CreateParticleBatch(20000, 0, 1), nullptr);
    EXPECT_EQ(CreateParticleBatch(8, 0, -1), nullptr);
    Atomic* a = CreateParticleBatch(50, 0x10080003, 1);
    ASSERT_NE(a, nullptr);
    ParticleBatch* b = GetParticleBatch(a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->capacity, 50);
    EXPECT_EQ(b->liveCount, 50);
    EXPECT_EQ(b->flags, 0x10080003u);
    ASSERT_EQ(b->uvRects.size(), 1u);

    const uint32_t v0 = b->version;
    EXPECT_EQ(LockParticleBatchField(a, 3), nullptr);
    EXPECT_EQ(LockParticleBatchField(a, ParticleFieldPositions), b->positions.data());
    EXPECT_EQ(LockParticleBatchField(a, ParticleFieldColours), b->colours.data());
    EXPECT_TRUE(UnlockParticleBatch(a));
    EXPECT_EQ(b->version, v0 + 1);
    EXPECT_TRUE(UnlockParticleBatch(a)); // nothing locked: nothing changed
    EXPECT_EQ(b->version, v0 + 1);

    SetParticleBatchLiveCount(a, 80);
    EXPECT_EQ(b->liveCount, 50);
    SetParticleBatchLiveCount(a, -2);
    EXPECT_EQ(b->liveCount, 0);
    EXPECT_TRUE(SetParticleBatchColour(a, {1, 2, 3, 4}));
    EXPECT_EQ(b->colours[49].b, 3);
    EXPECT_EQ(GetParticleBatchMaterial(a)->colour.a, 4);
    EXPECT_TRUE(SetParticleBatchUvRect(a, 0, {0.5f, 0, 1, 0.5f}));
    EXPECT_FALSE(SetParticleBatchUvRect(a, 1, {}));
    // An atomic without a batch has no fields.
    Atomic* plain = CreateAtomic();
    EXPECT_EQ(LockParticleBatchField(plain, ParticleFieldPositions), nullptr);
    EXPECT_FALSE(SetParticleBatchSize(plain, 1, 1));
    DestroyAtomic(plain);
    // DestroyAtomic frees the batch and its material (the sanitizer build sees a leak).
    DestroyAtomic(a);
}

TEST(ParticleBatch, QuadsFaceTheCameraAndCarryTheColours) {
    Atomic* a = ThreeParticles();
    SetParticleBatchUvRect(a, 0, {0.25f, 0.5f, 0.75f, 1.0f});
    // A camera turned about a slanted axis, so no quad edge lies along a world axis.
    const Matrix cam = RotationMatrix({1, 2, 0.5f}, 70);
    std::vector<Im3DVertex> v;
    BuildParticleQuads(*GetParticleBatch(a), cam.right, cam.up, cam.at, &v);
    ASSERT_EQ(v.size(), 18u);
    const ParticleBatch& b = *GetParticleBatch(a);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Im3DVertex* q = &v[size_t(i) * 6];
        ExpectNear(Centre(q), b.positions[size_t(i)]);
        for (int t = 0; t < 2; ++t) {
            // The front face (right-handed normal) points back at the camera.
            const V3 p0 = q[t * 3].position, p1 = q[t * 3 + 1].position, p2 = q[t * 3 + 2].position;
            const V3 n = Normalize(Cross(p1 - p0, p2 - p0));
            ExpectNear(n, -cam.at);
        }
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(q[k].colour, ArgbFromRgba(b.colours[size_t(i)]));
            ExpectNear(q[k].normal, -cam.at);
            // Every corner lies in the camera's plane through the particle, 0.1 and 0.05 out.
            const V3 d = q[k].position - b.positions[size_t(i)];
            EXPECT_NEAR(Dot(d, cam.at), 0, 1e-5f);
            EXPECT_NEAR(std::fabs(Dot(d, cam.right)), 0.1f, 1e-5f);
            EXPECT_NEAR(std::fabs(Dot(d, cam.up)), 0.05f, 1e-5f);
            // The top of the quad (along up) takes the rectangle's top (v0); the screen's right
            // (the camera's -right) its u1.
            EXPECT_EQ(q[k].v, Dot(d, cam.up) > 0 ? 0.5f : 1.0f);
            EXPECT_EQ(q[k].u, Dot(d, cam.right) < 0 ? 0.75f : 0.25f);
        }
    }
    // Only the live particles make quads.
    SetParticleBatchLiveCount(a, 1);
    BuildParticleQuads(*GetParticleBatch(a), cam.right, cam.up, cam.at, &v);
    EXPECT_EQ(v.size(), 6u);
    DestroyAtomic(a);
}

TEST(ParticleBatch, RenderDrawsTrianglesWithTheBatchStatesAndRestoresThem) {
    UseRecordingDevice();
    RecordingDevice* rec = GetRecordingDevice();
    rec->ResetStates();
    rec->Clear();
    Atomic* a = ThreeParticles();
    Texture* tex = CreateTexture("p", 1, 1, nullptr);
    SetMaterialTexture(GetParticleBatchMaterial(a), tex);
    SetParticleBatchBlend(a, BlendOne, BlendOne);
    Frame* frame = CreateFrame();
    TranslateFrame(frame, {150, 30, -776}, CombineReplace); // does not move world-space particles
    SetAtomicFrame(a, frame);

    EXPECT_FALSE(RenderParticleBatch(a)); // no camera in update
    Camera* camera = CreateCameraWithRasters(32, 32, true);
    ASSERT_TRUE(BeginCameraUpdate(camera));
    SetRenderState(StateCullMode, 2);
    SetRenderState(StateSrcBlend, BlendSrcAlpha);
    ASSERT_TRUE(RenderParticleBatch(a));
    a->visible = false;
    EXPECT_FALSE(RenderParticleBatch(a));
    EndCameraUpdate(camera);

    const auto draws = rec->Draws();
    ASSERT_EQ(draws.size(), 1u);
    const RecordedCall& d = *draws[0];
    EXPECT_EQ(d.primitive, PrimTriList);
    ASSERT_EQ(d.vertices3D.size(), 18u);
    ExpectNear(Centre(&d.vertices3D[6]), {1, 2, 3});
    EXPECT_EQ(d.states[StateSrcBlend], BlendOne);
    EXPECT_EQ(d.states[StateDestBlend], BlendOne);
    EXPECT_EQ(d.states[StateTextureRaster], reinterpret_cast<intptr_t>(tex));
    EXPECT_EQ(d.states[StateVertexAlpha], 1);
    EXPECT_EQ(d.states[StateCullMode], 1);
    EXPECT_EQ(GetRenderState(StateCullMode), 2);
    EXPECT_EQ(GetRenderState(StateSrcBlend), BlendSrcAlpha);
    EXPECT_EQ(GetRenderState(StateTextureRaster), 0);
    EXPECT_EQ(GetRenderState(StateVertexAlpha), 0);

    rec->Clear();
    rec->ResetStates();
    DestroyCameraWithRasters(camera);
    DestroyAtomic(a);
    DestroyFrame(frame);
    DestroyTexture(tex);
}
