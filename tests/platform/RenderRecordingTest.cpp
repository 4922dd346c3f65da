// The render front end on the recording backend: draws keep copies of their vertices and the
// states of their moment, camera calls keep their order, bad arguments draw nothing, and worlds
// draw their sectors, visible atomics and loose atomics with the world's lights.

#include "platform/engine/render/Device.h"
#include "platform/engine/render/RecordingDevice.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/scene/Scene.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Engine;

namespace {

// Tests drive the public render functions and then read what the device recorded through rec.
// Device, states, open batch, current camera and palette provider all outlive a single test, so
// SetUp and TearDown both bring them back to a known start.
class RenderRecording : public ::testing::Test {
protected:
    void SetUp() override {
        UseRecordingDevice();
        rec = GetRecordingDevice();
        rec->ResetStates();
        rec->Clear();
    }
    // A failed ASSERT leaves the test body early, so a batch or a camera update can still be open
    // here. Both are closed before Clear, so that any call recorded by closing them goes too. The
    // palette provider would otherwise stay set for the next test.
    void TearDown() override {
        EndImmediateVertices();
        // Only the current camera can be ended; EndCameraUpdate refuses another one.
        if (GetCurrentCamera())
            EndCameraUpdate(GetCurrentCamera());
        rec->ResetStates();
        rec->Clear();
        SetSkinPaletteProvider(nullptr);
    }
    // Fetched anew for each test and not owned; the fixture never deletes it.
    RecordingDevice* rec = nullptr;
};

// Sets position and colour only; the other fields keep what Im3DVertex gives them. The colour has
// alpha in the top byte, then red, green and blue: 0x80778899 is alpha 0x80, red 0x77, green 0x88,
// blue 0x99.
Im3DVertex V(float x, float y, float z, uint32_t colour) {
    Im3DVertex v;
    v.position = {x, y, z};
    v.colour = colour;
    return v;
}

// One batch is drawn twice with cull mode and depth test changed in between. If a record pointed
// at the live states instead of copying them, the first draw would show the values of the second.
TEST_F(RenderRecording, DrawsKeepTheirVerticesAndTheStatesOfTheirMoment) {
    std::vector<Im3DVertex> verts = {V(0, 0, 0, 0xFF112233), V(1, 0, 0, 0xFF445566),
                                     V(0, 1, 0, 0x80778899)};
    Matrix m;
    m.pos = {1, 2, 3};
    SetRenderState(StateCullMode, 1);
    SetRenderState(StateZTest, 0);
    // Vertices and matrix are taken here; both draws below use them until the batch is ended.
    ASSERT_TRUE(TransformImmediateVertices(verts.data(), 3, &m, 24));
    verts[0].position = {9, 9, 9}; // the batch holds its own copy
    ASSERT_TRUE(RenderImmediatePrimitive(PrimTriList));
    SetRenderState(StateCullMode, 2);
    SetRenderState(StateZTest, 1);
    const uint16_t idx[] = {2, 1, 0};
    ASSERT_TRUE(RenderImmediateIndexedPrimitive(PrimLineList, idx, 3));
    ASSERT_TRUE(EndImmediateVertices());
    EXPECT_FALSE(RenderImmediatePrimitive(PrimTriList)); // the batch is over

    const auto draws = rec->Draws();
    ASSERT_EQ(draws.size(), 2u);
    const RecordedCall& a = *draws[0];
    EXPECT_EQ(a.kind, RecordedCall::Draw3D);
    EXPECT_EQ(a.primitive, PrimTriList);
    ASSERT_EQ(a.vertices3D.size(), 3u);
    // Still the old position, although the source was overwritten before the first draw: the copy
    // is made when the batch opens, not when it is drawn.
    EXPECT_EQ(a.vertices3D[0].position, V3(0, 0, 0));
    EXPECT_EQ(a.vertices3D[2].colour, 0x80778899u);
    // Empty indices mark a draw that takes its vertices in order.
    EXPECT_TRUE(a.indices.empty());
    EXPECT_EQ(a.matrix.pos, V3(1, 2, 3));
    EXPECT_EQ(a.states[StateCullMode], 1);
    EXPECT_EQ(a.states[StateZTest], 0);
    const RecordedCall& b = *draws[1];
    EXPECT_EQ(b.primitive, PrimLineList);
    EXPECT_EQ(b.indices, std::vector<uint16_t>({2, 1, 0}));
    EXPECT_EQ(b.states[StateCullMode], 2);
    EXPECT_EQ(b.states[StateZTest], 1);
    // States stay as set.
    EXPECT_EQ(GetRenderState(StateCullMode), 2);
    EXPECT_EQ(GetRenderState(StateZTest), 1);

    // A null matrix is the identity.
    ASSERT_TRUE(TransformImmediateVertices(verts.data(), 3, nullptr, 0));
    // The matrix of the ended batch, at (1, 2, 3), must not carry over. This batch stays open and
    // is ended by TearDown.
    ASSERT_TRUE(RenderImmediatePrimitive(PrimTriList));
    EXPECT_EQ(rec->Draws().back()->matrix.pos, V3(0, 0, 0));
}

TEST_F(RenderRecording, DefaultStatesAndOutOfRangeStates) {
    const RenderStates s = DefaultRenderStates();
    EXPECT_EQ(s[StateTextureRaster], 0);
    EXPECT_EQ(s[StateTextureAddress], 1);
    EXPECT_EQ(s[StateZTest], 1);
    EXPECT_EQ(s[StateZWrite], 1);
    EXPECT_EQ(s[StateShadeMode], 2);
    EXPECT_EQ(s[StateTextureFilter], 2);
    EXPECT_EQ(s[StateSrcBlend], BlendSrcAlpha);
    EXPECT_EQ(s[StateDestBlend], BlendInvSrcAlpha);
    EXPECT_EQ(s[StateVertexAlpha], 0);
    EXPECT_EQ(s[StateCullMode], 2);
    EXPECT_EQ(s[StateZFunction], 1);
    // -1 and kRenderStateSlots are the nearest indices on either side of the valid range. Writes
    // there are dropped and reads give 0.
    SetRenderState(-1, 5);
    SetRenderState(kRenderStateSlots, 5);
    EXPECT_EQ(GetRenderState(-1), 0);
    EXPECT_EQ(GetRenderState(kRenderStateSlots), 0);
    // Comparing the whole set shows that the dropped writes touched no neighbouring slot, and that
    // ResetStates in SetUp gives these same defaults.
    EXPECT_EQ(rec->States(), s);
}

TEST_F(RenderRecording, BadArgumentsDrawNothing) {
    Im2DVertex quad[4];
    const uint16_t good[] = {0, 1, 2};
    // One past the end of the four quad vertices, and also beyond the batch of three opened
    // further down.
    const uint16_t outOfRange[] = {0, 1, 4};
    EXPECT_FALSE(RenderIm2DPrimitive(0, quad, 4));
    EXPECT_FALSE(RenderIm2DPrimitive(6, quad, 4));
    EXPECT_FALSE(RenderIm2DPrimitive(PrimTriList, nullptr, 4));
    EXPECT_FALSE(RenderIm2DPrimitive(PrimTriList, quad, 0));
    EXPECT_FALSE(RenderIm2DIndexedPrimitive(PrimTriList, quad, 4, outOfRange, 3));
    EXPECT_FALSE(RenderIm2DIndexedPrimitive(PrimTriList, quad, 4, nullptr, 3));
    EXPECT_FALSE(RenderIm2DIndexedPrimitive(PrimTriList, quad, 4, good, 0));
    Im3DVertex v3[3];
    EXPECT_FALSE(TransformImmediateVertices(nullptr, 3, nullptr, 0));
    EXPECT_FALSE(TransformImmediateVertices(v3, 0, nullptr, 0));
    EXPECT_FALSE(RenderImmediatePrimitive(PrimTriList)); // no batch open
    // With a batch open, the next two refusals come from the index and the primitive type, not
    // from a missing batch.
    ASSERT_TRUE(TransformImmediateVertices(v3, 3, nullptr, 0));
    EXPECT_FALSE(RenderImmediateIndexedPrimitive(PrimTriList, outOfRange, 3));
    EXPECT_FALSE(RenderImmediatePrimitive(9));
    EXPECT_FALSE(ClearCamera(nullptr, Rgba{}, 3));
    EXPECT_FALSE(BeginCameraUpdate(nullptr));
    EXPECT_FALSE(ShowCameraRaster(nullptr));
    // The successful TransformImmediateVertices is not in the record either: opening a batch
    // records nothing, only drawing from it does.
    EXPECT_TRUE(rec->Calls().empty());
    // The same quad with usable indices draws, so the refusals above were due to the one bad
    // argument in each call.
    EXPECT_TRUE(RenderIm2DIndexedPrimitive(PrimTriList, quad, 4, good, 3));
    EXPECT_EQ(rec->Calls().size(), 1u);
}

TEST_F(RenderRecording, CameraCallsInOrder) {
    Camera* cam = CreateCameraWithRasters(64, 48, true);
    Camera* other = CreateCameraWithRasters(64, 48, true);
    ASSERT_TRUE(ClearCamera(cam, Rgba{1, 2, 3, 4}, 3));
    ASSERT_TRUE(BeginCameraUpdate(cam));
    EXPECT_TRUE(cam->inUpdate);
    EXPECT_EQ(GetCurrentCamera(), cam);
    // The refused begin and end leave cam current and record nothing, which is why exactly five
    // calls are expected below.
    EXPECT_FALSE(BeginCameraUpdate(other)); // one camera at a time
    EXPECT_FALSE(EndCameraUpdate(other));
    Im2DVertex quad[3];
    ASSERT_TRUE(RenderIm2DPrimitive(PrimTriList, quad, 3));
    ASSERT_TRUE(EndCameraUpdate(cam));
    EXPECT_FALSE(cam->inUpdate);
    EXPECT_EQ(GetCurrentCamera(), nullptr);
    ASSERT_TRUE(ShowCameraRaster(cam));
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    EXPECT_FALSE(ReadFramePixels(&w, &h, &px)); // nothing to read without a GPU

    const auto& calls = rec->Calls();
    ASSERT_EQ(calls.size(), 5u);
    const RecordedCall::Kind kinds[] = {RecordedCall::ClearCamera, RecordedCall::BeginCamera,
                                        RecordedCall::Draw2D, RecordedCall::EndCamera,
                                        RecordedCall::Present};
    // Draws and the present carry the camera as well, not just clear, begin and end.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(calls[i].kind, kinds[i]) << i;
        EXPECT_EQ(calls[i].camera, cam) << i;
    }
    EXPECT_EQ(calls[0].flags, 3);
    EXPECT_EQ(calls[0].colour.b, 3);
    EXPECT_EQ(calls[0].colour.a, 4);
    // The recorded calls hold camera pointers, so the record is emptied before the cameras are
    // destroyed.
    rec->Clear();
    EXPECT_TRUE(rec->Calls().empty());
    DestroyCameraWithRasters(other);
    DestroyCameraWithRasters(cam);
}

// A world with one sector, a clump of three atomics (visible, hidden, particle batch), a loose
// atomic, two ambient lights and a directional one.
struct TestWorld {
    World* world = CreateWorld();
    Geometry* sectorGeometry = CreateGeometry(3, 1, GeometryLight);
    // Shared by all four atomics and destroyed once, after them. Tests tell the atomics' draws
    // apart by matrix position instead.
    Geometry* geometry = CreateGeometry(3, 1, GeometryLight);
    Clump* clump = CreateClump();
    Atomic* visible = CreateAtomic();
    Atomic* hidden = CreateAtomic();
    Atomic* particles = CreateAtomic();
    Atomic* loose = CreateAtomic();
    Frame* looseFrame = CreateFrame();
    Light* ambient1 = CreateLight(LightAmbient);
    Light* ambient2 = CreateLight(LightAmbient);
    Light* sun = CreateLight(LightDirectional);
    Frame* sunFrame = CreateFrame();

    TestWorld() {
        world->sectors.push_back(Sector{sectorGeometry});
        // The clump's atomics use this frame directly, so a draw at (1, 2, 3) comes from the clump
        // and one at (0, 0, 7) from the loose atomic.
        TranslateFrame(clump->frame, {1, 2, 3}, CombineReplace);
        for (Atomic* a : {visible, hidden, particles}) {
            SetAtomicGeometry(a, geometry);
            SetAtomicFrame(a, clump->frame);
            AddAtomicToClump(clump, a);
        }
        hidden->visible = false;
        // A non-null batch keeps this atomic out of the recorded draws.
        particles->particles = reinterpret_cast<ParticleBatch*>(this); // only tested for null
        AddClumpToWorld(world, clump);
        SetAtomicGeometry(loose, geometry);
        TranslateFrame(looseFrame, {0, 0, 7}, CombineReplace);
        SetAtomicFrame(loose, looseFrame);
        AddAtomicToWorld(world, loose);
        // The ambient colours add up per channel: 0.1 + 0.2 = 0.3, 0.2 + 0.2 = 0.4 and 0.3 + 0.2 =
        // 0.5.
        SetLightColour(ambient1, 0.1f, 0.2f, 0.3f);
        SetLightColour(ambient2, 0.2f, 0.2f, 0.2f);
        SetLightColour(sun, 0.5f, 0.6f, 0.7f);
        RotateFrame(sunFrame, {0, 1, 0}, -90, CombineReplace); // at becomes -x
        SetLightFrame(sun, sunFrame);
        // The directional light sits between the two ambient ones, so the sum must not depend on
        // the ambient lights being neighbours.
        for (Light* l : {ambient1, sun, ambient2})
            AddLightToWorld(world, l);
    }
    // Users go before what they use: atomics and lights before their frames, and all atomics
    // before the shared geometry.
    ~TestWorld() {
        // The pointer leads to this struct, not to a real batch, so it is cleared before the clump
        // is destroyed.
        particles->particles = nullptr;
        RemoveAtomicFromWorld(world, loose);
        DestroyAtomic(loose);
        DestroyFrame(looseFrame);
        DestroyClump(clump);
        for (Light* l : {ambient1, ambient2, sun})
            DestroyLight(l);
        DestroyFrame(sunFrame);
        DestroyGeometry(geometry);
        // Emptied first, so that the world holds no sector whose geometry is gone.
        world->sectors.clear();
        DestroyGeometry(sectorGeometry);
        DestroyWorld(world);
    }
};

TEST_F(RenderRecording, WorldDrawsSectorsThenVisibleAtomicsWithItsLights) {
    TestWorld t;
    RenderWorld(t.world);
    const auto draws = rec->Draws();
    // One sector, the visible atomic and the loose one; the hidden and the particle atomic add no
    // draw.
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0]->geometry, t.sectorGeometry);
    EXPECT_EQ(draws[0]->matrix.pos, V3(0, 0, 0));
    EXPECT_EQ(draws[1]->geometry, t.geometry);
    EXPECT_EQ(draws[1]->matrix.pos, V3(1, 2, 3));
    EXPECT_EQ(draws[2]->geometry, t.geometry);
    EXPECT_EQ(draws[2]->matrix.pos, V3(0, 0, 7));
    for (const RecordedCall* d : draws) {
        EXPECT_EQ(d->kind, RecordedCall::DrawGeometry);
        EXPECT_FLOAT_EQ(d->lights.ambient[0], 0.3f);
        EXPECT_FLOAT_EQ(d->lights.ambient[1], 0.4f);
        EXPECT_FLOAT_EQ(d->lights.ambient[2], 0.5f);
        // Only the directional light is counted; ambient lights are folded into the sum above.
        ASSERT_EQ(d->lights.count, 1);
        EXPECT_NEAR(d->lights.direction[0].x, -1.0f, 1e-5f);
        EXPECT_NEAR(d->lights.direction[0].z, 0.0f, 1e-5f);
        EXPECT_FLOAT_EQ(d->lights.colour[0][1], 0.6f);
        EXPECT_TRUE(d->palette.empty());
    }
    // RenderClump and RenderAtomic draw the same way on their own.
    rec->Clear();
    RenderClump(t.clump);
    RenderAtomic(t.hidden);
    RenderAtomic(t.loose);
    // The clump gives one draw for its visible atomic, the hidden atomic none even when asked for
    // directly, and the loose atomic one.
    ASSERT_EQ(rec->Draws().size(), 2u);
    EXPECT_EQ(rec->Draws()[1]->lights.count, 1);
}

World* g_seenWorld = nullptr;
std::vector<Sector*> g_seenSectors;
// Notes its arguments and draws nothing, so a sector handled here leaves no draw in the record.
// The callback signature has no user pointer, hence the globals.
void CountingSectorRender(World* w, Sector* s) {
    g_seenWorld = w;
    g_seenSectors.push_back(s);
}

TEST_F(RenderRecording, SectorCallbackReplacesTheDefault) {
    TestWorld t;
    Geometry* second = CreateGeometry(3, 1, 0);
    t.world->sectors.push_back(Sector{second});
    // The fixture does not reset this global, so entries from an earlier run in the same process
    // would spoil the count.
    g_seenSectors.clear();
    SetSectorRenderCallback(t.world, &CountingSectorRender);
    RenderWorld(t.world);
    EXPECT_EQ(g_seenWorld, t.world);
    ASSERT_EQ(g_seenSectors.size(), 2u);
    // The callback gets the world's own sector, not a copy.
    EXPECT_EQ(g_seenSectors[1], &t.world->sectors[1]);
    EXPECT_EQ(rec->Draws().size(), 2u); // only the atomics
    SetSectorRenderCallback(t.world, nullptr);
    rec->Clear();
    RenderWorld(t.world);
    // A null callback brings the default back: two sectors and two atomics.
    EXPECT_EQ(rec->Draws().size(), 4u);
    // TestWorld destroys only its own sector geometry, so the added sector is taken out and its
    // geometry destroyed here.
    t.world->sectors.pop_back();
    DestroyGeometry(second);
}

// Only the second matrix is moved, so the test can tell that the entries arrive in order.
bool TwoMatrixPalette(Atomic*, std::vector<Matrix>* palette) {
    palette->assign(2, Matrix());
    (*palette)[1].pos = {5, 0, 0};
    return true;
}

TEST_F(RenderRecording, SkinnedAtomicsTakeThePaletteOfTheProvider) {
    TestWorld t;
    // The geometry is shared, so the visible atomic has skin data too and differs from the loose
    // one in lacking a hierarchy.
    t.geometry->skin = std::make_unique<SkinData>();
    t.loose->skinHierarchy = reinterpret_cast<AnimHierarchy*>(&t); // only tested for null
    RenderAtomic(t.loose);
    ASSERT_EQ(rec->Draws().size(), 1u);
    EXPECT_TRUE(rec->Draws()[0]->palette.empty()); // no provider: drawn unskinned
    SetSkinPaletteProvider(&TwoMatrixPalette);
    RenderAtomic(t.loose);
    RenderAtomic(t.visible); // no hierarchy: unskinned
    const auto draws = rec->Draws();
    // The record was not cleared: entry 0 is the draw made without a provider, 1 the skinned one
    // and 2 the atomic without a hierarchy.
    ASSERT_EQ(draws.size(), 3u);
    ASSERT_EQ(draws[1]->palette.size(), 2u);
    EXPECT_EQ(draws[1]->palette[1].pos, V3(5, 0, 0));
    EXPECT_TRUE(draws[2]->palette.empty());
    // The pointer is not a real hierarchy, so it is cleared before t destroys the atomic.
    t.loose->skinHierarchy = nullptr;
}

} // namespace
