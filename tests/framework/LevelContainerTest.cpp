// The level container: the physics world its world files make, the dynamic-collision volume and
// the physics step of its update, camera copies per world, the solid and wire-frame drawing with
// the hover hints, the statistics line and debug views, the clump list, and the release.

#include "LevelTestScene.h"

#include "framework/level/Light.h"
#include "framework/view/GameFont.h"
#include "platform/engine/render/RecordingDevice.h"
#include "platform/physics/Physics.h"

#include <cmath>
#include <cstring>

using namespace LevelTests;
using Engine::RecordedCall;

namespace {

// Physics bodies of the tests: boxes of half size 0.5 and mass 1.
Physics::Body* AddBox(CGameWorld* w, V3 position) {
    Physics::BodyDefinition* d = Physics::CreateBodyDefinition();
    Physics::InitBoxVolume(Physics::GetBodyDefinitionVolume(d), 0.5f, 0.5f, 0.5f);
    Physics::SetBodyMass(d, 1.0f, 1);
    Physics::Body* b = Physics::CreateBodyObject(d);
    Physics::ReleaseBodyDefinition(d); // the body holds it
    Engine::Matrix m;
    m.pos = position;
    Physics::SetBodyMatrix(b, m);
    EXPECT_TRUE(Physics::AddPhysicsBody(Physics::GetPhysicsContext(w->physicsWorld), b, -1,
                                        Physics::PhysicsBodyEnabled | Physics::PhysicsBodyActive |
                                            Physics::PhysicsBodyMayRest));
    return b;
}

std::vector<Physics::Volume*> FixedVolumes(CGameWorld* w) {
    std::vector<Physics::Volume*> v;
    Physics::ForEachFixedVolume(w->physicsWorld, [&](Physics::Volume* x) {
        v.push_back(x);
        return true;
    });
    return v;
}

int Glyphs(const char* text) {
    int n = 0;
    for (const char* p = text; *p; ++p)
        n += *p != ' ';
    return n;
}

class LevelContainerTest : public LevelFixture {
protected:
    void TearDown() override {
        Engine::UseRecordingDevice();
        LevelFixture::TearDown();
    }
    // The main camera, attached, looking from (0, 5, -10) at the origin, and the font on it.
    CCamera* AttachMainCamera() {
        CCamera* c = Framework().camera = new CCamera(1.0f);
        EXPECT_TRUE(c->Create(640, 480, true));
        c->PlaceAndLookAt(V3(0, 5, -10), V3(0, 0, 0));
        EXPECT_TRUE(world->AttachCamera(c));
        Framework().font = new CGameFont;
        EXPECT_TRUE(Framework().font->Load(c->GetEngineCamera()));
        return c;
    }
    Engine::RecordingDevice* Device() {
        Engine::UseRecordingDevice();
        Engine::RecordingDevice* d = Engine::GetRecordingDevice();
        d->Clear();
        return d;
    }
};

TEST_F(LevelContainerTest, WorldFilesMakeOnePhysicsWorldWithAFixedVolumeEach) {
    WriteWorldFile(Path("a.bsp"), {Floor(0.0f, 10.0f)});
    WriteWorldFile(Path("b.bsp"), {Floor(5.0f, 1.0f), Box(V3(3, 1, 3), V3(1, 1, 1))});
    world->maxActiveBodies = 1;
    world->gravity = V3(0, -5, 0);
    world->solidSlide = 3.0f;
    ASSERT_TRUE(world->LoadWorld("a.bsp", 0));
    Physics::PhysicsWorld* physics = world->physicsWorld;
    ASSERT_NE(physics, nullptr);
    world->solidSlide = 4.0f;
    ASSERT_TRUE(world->LoadWorld("b.bsp", 1));
    EXPECT_EQ(world->physicsWorld, physics); // made with the first file only
    EXPECT_EQ(Physics::GetPhysicsWorldGravity(physics), V3(0, -5, 0));
    std::vector<Physics::Volume*> fixed = FixedVolumes(world);
    ASSERT_EQ(fixed.size(), 2u);
    EXPECT_EQ(Physics::GetVolumeTriangleCount(fixed[0]), 2);
    EXPECT_EQ(Physics::GetVolumeTriangleCount(fixed[1]), 14);
    EXPECT_FLOAT_EQ(Physics::GetVolumeFriction(fixed[0]), 3.0f);
    EXPECT_FLOAT_EQ(Physics::GetVolumeFriction(fixed[1]), 4.0f);

    // The first update adds the dynamic-collision volume, once.
    AddTriangle(V3(-1, 8, -1), V3(1, 8, -1), V3(-1, 8, 1));
    AddTriangle(V3(-1, 9, -1), V3(1, 9, -1), V3(-1, 9, 1), true);
    world->Update(0.02f);
    world->Update(0.02f);
    fixed = FixedVolumes(world);
    ASSERT_EQ(fixed.size(), 3u);
    EXPECT_EQ(fixed[2], world->dynamicVolume);
    EXPECT_FLOAT_EQ(Physics::GetVolumeFriction(fixed[2]), 10.0f);
    EXPECT_EQ(Physics::GetVolumeTriangleCount(fixed[2]), 2); // the pair that is not ray-only

    // The capacities come from the settings: one record in the active set.
    Physics::Body* a = AddBox(world, V3(-5, 20, -5));
    Physics::Body* b = AddBox(world, V3(5, 20, 5));
    EXPECT_EQ(Physics::GetActiveBodyCount(Physics::GetPhysicsContext(physics)), 1);
    // A step is never shorter than 10 ms: one update of 1 ms gives a's fall 0.01 s of gravity.
    world->Update(0.001f);
    EXPECT_NEAR(Physics::GetActiveLinearVelocity(Physics::GetActiveRecord(a)).y, -0.05f, 1e-4f);
    EXPECT_EQ(Physics::GetActiveRecord(b), nullptr);
}

// A body dropped on a dynamic triangle at y = 1.5 over the floor: a triangle rests it on top,
// a ray-only one lets it fall through to the floor, though rays see both.
TEST_F(LevelContainerTest, DynamicTrianglesCarryBodiesUnlessRayOnly) {
    for (bool rayOnly : {false, true}) {
        SCOPED_TRACE(rayOnly ? "ray-only" : "solid");
        delete world;
        world = Framework().world = new CGameWorld;
        WriteWorldFile(Path("floor.bsp"), {Floor(0.0f, 10.0f)});
        ASSERT_TRUE(world->LoadWorld("floor.bsp", 0));
        AddTriangle(V3(-5, 1.5f, -5), V3(10, 1.5f, -5), V3(-5, 1.5f, 10), rayOnly);
        world->Update(0.0f);
        Physics::Body* box = AddBox(world, V3(0, 3, 0));
        for (int i = 0; i < 150; ++i)
            world->Update(1.0f / 60.0f);
        EXPECT_NEAR(Physics::GetBodyMatrix(box).pos.y, rayOnly ? 0.5f : 2.0f, 0.05f);
        float d = 0;
        V3 n;
        EXPECT_TRUE(world->RayTest(V3(1, 5, 1), V3(1, -5, 1), false, &d, &n, nullptr));
        EXPECT_FLOAT_EQ(d, 0.35f);
    }
}

TEST_F(LevelContainerTest, DynamicTriangleSourceWritesTheTrianglesThatAreNotRayOnly) {
    AddTriangle(V3(0, 0, 0), V3(1, 0, 0), V3(0, 0, 1));
    AddTriangle(V3(5, 5, 5), V3(6, 5, 5), V3(5, 5, 6), true);
    AddTriangle(V3(0, 2, 0), V3(0, 2, 1), V3(1, 2, 0));
    Physics::PhysicsTriangle records[8];
    ASSERT_EQ(CGameWorld::DynamicTriangleSource(nullptr, records, 8, world), 4);
    ExpectNear(records[0].vertices[1], V3(1, 0, 0));
    // normalise((v3 - v1) x (v2 - v1)): up for the first as read, down for its twin.
    ExpectNear(records[0].normal, V3(0, 1, 0));
    ExpectNear(records[1].vertices[0], V3(0, 0, 1));
    ExpectNear(records[1].normal, V3(0, -1, 0));
    ExpectNear(records[2].normal, V3(0, -1, 0));
    for (const Physics::PhysicsTriangle& r : {records[0], records[3]}) {
        EXPECT_EQ(r.flags, 14);
        EXPECT_EQ(r.reserved[0], 0);
        EXPECT_EQ(r.reserved[1], 0);
    }
    EXPECT_EQ(CGameWorld::DynamicTriangleSource(nullptr, records, 3, world), 3);
    EXPECT_EQ(CGameWorld::DynamicTriangleSource(nullptr, records, 0, world), 0);
}

TEST_F(LevelContainerTest, UpdateRebuildsTheDynamicObjectsFromTheirFields) {
    AddWorld({Floor(-10.0f, 1.0f)});
    CCollisionTriangle* t = AddTriangle(V3(-1, 2, -1), V3(3, 2, -1), V3(-1, 2, 3));
    CCollisionPlane* p = AddPlane(V3(0, 4, 0), V3(0, 1, 0), V3(1, 0, 0), 1.0f, 1.0f);
    float d = 0;
    V3 n;
    ASSERT_TRUE(world->RayTest(V3(0, 10, 0), V3(0, 0, 0), false, &d, &n, nullptr));
    EXPECT_FLOAT_EQ(d, 0.6f);
    p->position.y = 1.0f; // the plane read moves below the triangle; its twin stays
    world->planes[1]->position.y = 1.0f;
    t->corners[0].y = t->corners[1].y = t->corners[2].y = 5.0f;
    world->triangles[1]->corners[0].y = world->triangles[1]->corners[1].y =
        world->triangles[1]->corners[2].y = 5.0f;
    world->Update(0.02f);
    ASSERT_TRUE(world->RayTest(V3(0, 10, 0), V3(0, 0, 0), false, &d, &n, nullptr));
    EXPECT_FLOAT_EQ(d, 0.5f);
    ASSERT_TRUE(world->RayTest(V3(0, 4.5f, 0), V3(0, 0, 0), false, &d, &n, nullptr));
    EXPECT_NEAR(d, 3.5f / 4.5f, 1e-5f);
}

TEST_F(LevelContainerTest, EachWorldGetsItsOwnCameraCopy) {
    Engine::World* a = AddWorld({Floor(0.0f, 1.0f)});
    Engine::World* b = AddWorld({Floor(0.0f, 1.0f)});
    CCamera* main = AttachMainCamera();
    ASSERT_NE(world->cameraCopies[0], nullptr);
    ASSERT_NE(world->cameraCopies[1], nullptr);
    EXPECT_EQ(world->attachedCamera, main);
    EXPECT_EQ(a->cameras, std::vector<Engine::Camera*>{world->cameraCopies[0]->GetEngineCamera()});
    EXPECT_EQ(b->cameras, std::vector<Engine::Camera*>{world->cameraCopies[1]->GetEngineCamera()});
    EXPECT_NE(a->cameras[0], b->cameras[0]);
    EXPECT_EQ(a->cameras[0]->raster, main->GetEngineCamera()->raster); // shared rasters
    EXPECT_FALSE(world->AttachCamera(main));
    CCamera other(1.0f);
    EXPECT_FALSE(world->RemoveCamera(&other));
    EXPECT_FALSE(world->RemoveCamera(nullptr));
    EXPECT_TRUE(world->RemoveCamera(main));
    EXPECT_EQ(world->cameraCopies[0], nullptr);
    EXPECT_TRUE(a->cameras.empty());
    EXPECT_TRUE(b->cameras.empty());
    EXPECT_EQ(world->attachedCamera, nullptr);
    EXPECT_FALSE(world->RemoveCamera(main));
}

// A sector of 12,000 triangles drawn as lines: batches of 5,333 triangles (31,998 vertices),
// each with the depth test less-or-equal and no texture, back to less afterwards.
TEST_F(LevelContainerTest, WireFrameIsDrawnInBatchesAndModesPickThePasses) {
    std::vector<Tri> many;
    for (int i = 0; i < 12000; ++i) {
        const float x = float(i % 100) * 0.1f, z = float(i / 100) * 0.1f;
        many.push_back({V3(x, 0, z), V3(x + 0.1f, 0, z), V3(x, 0, z + 0.1f)});
    }
    AddWorld({many}, 1);
    CCamera* main = AttachMainCamera();
    Engine::RecordingDevice* device = Device();
    Engine::SetRenderState(Engine::StateTextureRaster, 0);
    world->RenderWorlds();
    std::vector<const RecordedCall*> lines;
    for (const RecordedCall* c : device->Draws()) {
        EXPECT_NE(c->kind, RecordedCall::DrawGeometry); // mode 1: no solid pass
        if (c->kind == RecordedCall::Draw3D)
            lines.push_back(c);
    }
    ASSERT_EQ(lines.size(), 3u);
    const size_t sizes[3] = {31998, 31998, 8004};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i]->vertices3D.size(), sizes[i]);
        EXPECT_EQ(lines[i]->primitive, Engine::PrimLineList);
        EXPECT_EQ(lines[i]->states[Engine::StateZFunction], 2);
        EXPECT_EQ(lines[i]->states[Engine::StateTextureRaster], 0);
        EXPECT_EQ(lines[i]->camera, world->cameraCopies[0]->GetEngineCamera());
    }
    // The last batch ends with the last triangle's edges, raised by 0.01.
    const Engine::Im3DVertex& last = lines[2]->vertices3D.back();
    ExpectNear(last.position, V3(9.9f, 0.01f, 11.9f));
    EXPECT_EQ(last.colour, 0x40404040u);
    EXPECT_EQ(Engine::GetRenderState(Engine::StateZFunction), 1);
    EXPECT_EQ(world->worlds[0]->sectorRender, &Engine::DefaultSectorRender);

    // Mode 0 draws the sector solid only, mode 2 solid and then as lines.
    for (int mode : {0, 2}) {
        world->worldRenderModes[0] = mode;
        device->Clear();
        world->RenderWorlds();
        std::vector<RecordedCall::Kind> kinds;
        for (const RecordedCall* c : device->Draws())
            kinds.push_back(c->kind);
        std::vector<RecordedCall::Kind> expected = {RecordedCall::DrawGeometry};
        if (mode == 2)
            expected.insert(expected.end(), 3, RecordedCall::Draw3D);
        EXPECT_EQ(kinds, expected) << "mode " << mode;
    }
    // Without a camera nothing is drawn.
    EXPECT_TRUE(world->RemoveCamera(main));
    device->Clear();
    world->RenderWorlds();
    EXPECT_TRUE(device->Draws().empty());
}

// Under the pointer in the middle of the raster lies a crate: with a physics body it gets the
// two lines about dragging it, unless the left button is down or it is a lift's platform.
TEST_F(LevelContainerTest, HoverHintsForABodyUnderThePointer) {
    AddWorld({Floor(0.0f, 20.0f)});
    CGameClump* crate = AddClump(BoxClump(V3(0, 0.5f, 0), V3(0.5f, 0.5f, 0.5f)));
    AttachMainCamera();
    CInputManager* input = CInputManager::GetInstance();
    input->mouseX = 320.0f;
    input->mouseY = 240.0f;
    Physics::BodyDefinition* definition = Physics::CreateBodyDefinition();
    Physics::Body* body = Physics::CreateBodyObject(definition);
    Physics::ReleaseBodyDefinition(definition);
    const char* const lines[2] = {"Press left CTRL and move mouse pointer to apply",
                                  "a force on this physical body"};
    struct Case {
        const char* what;
        bool withBody, leftButton;
        int texts;
    };
    CLift* lift = new CLift;
    ASSERT_TRUE(world->AddLift(lift));
    for (const Case& c :
         {Case{"body", true, false, 2}, Case{"no body", false, false, 0},
          Case{"left button down", true, true, 0}, Case{"a lift's platform", true, false, 0}}) {
        crate->body = c.withBody ? body : nullptr;
        if (std::strcmp(c.what, "a lift's platform") == 0)
            lift->platformClump = crate;
        input->leftButton = c.leftButton;
        Engine::RecordingDevice* device = Device();
        world->RenderWorlds();
        std::vector<const RecordedCall*> texts;
        for (const RecordedCall* d : device->Draws())
            if (d->kind == RecordedCall::Draw2D)
                texts.push_back(d);
        ASSERT_EQ(int(texts.size()), c.texts) << c.what;
        for (int i = 0; i < c.texts; ++i) {
            EXPECT_EQ(int(texts[i]->vertices2D.size()), 6 * Glyphs(lines[i])) << c.what;
            EXPECT_EQ(texts[i]->camera, world->cameraCopies[0]->GetEngineCamera());
        }
    }
    lift->platformClump = nullptr;
    crate->body = nullptr;
    input->leftButton = 0;
    Physics::DestroyBodyObject(body);
}

TEST_F(LevelContainerTest, StatisticsLineAndDebugViews) {
    AddWorld({Floor(0.0f, 3.0f)});
    AddClump(BoxClump(V3(0, 0.5f, 0), V3(0.5f, 0.5f, 0.5f)));
    AddClump(BoxClump(V3(30, 0.5f, 0), V3(0.5f, 0.5f, 0.5f)));
    AddTriangle(V3(-1, 2, -1), V3(1, 2, -1), V3(-1, 2, 1), true);
    AddPlane(V3(0, 4, 0), V3(0, 1, 0), V3(1, 0, 0), 1.0f, 1.0f);
    CCamera* main = AttachMainCamera();
    SphereTestRecord r;
    world->SphereTest(0.0f, 1.2f, 0.0f, 0.5f, &r);
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "%d worlds with %d clumps (%d active clumps, %d geometries)", 1, 2, 1, 1);

    for (int level : {2, 3}) {
        Framework().debugLevel = level;
        Engine::RecordingDevice* device = Device();
        ASSERT_TRUE(main->BeginUpdate());
        world->DrawStatistics(Framework().font);
        main->EndUpdate();
        std::vector<const RecordedCall*> draws = device->Draws();
        ASSERT_FALSE(draws.empty());
        EXPECT_EQ(draws[0]->kind, RecordedCall::Draw2D);
        EXPECT_EQ(int(draws[0]->vertices2D.size()), 6 * Glyphs(expected));
        if (level == 2) {
            EXPECT_EQ(draws.size(), 1u);
            continue;
        }
        // Axes and bounding sphere of each clump, the plane pair, then the triangle pair, each
        // drawn from both sides with the identity matrix.
        ASSERT_EQ(draws.size(), 1u + 4u + 2u + 2u);
        for (size_t i = 5; i < 9; ++i) {
            const RecordedCall& d = *draws[i];
            EXPECT_EQ(d.primitive, Engine::PrimTriList);
            EXPECT_EQ(d.states[Engine::StateCullMode], 1);
            EXPECT_EQ(d.states[Engine::StateTextureRaster], 0);
            EXPECT_TRUE(d.matrix.flags & Engine::MatrixIdentity);
        }
        EXPECT_EQ(draws[5]->vertices3D.size(), 4u);
        EXPECT_EQ(draws[5]->indices, (std::vector<uint16_t>{0, 1, 2, 2, 3, 0}));
        EXPECT_EQ(draws[5]->vertices3D[0].colour, 0xC0FFFFFFu);
        EXPECT_EQ(draws[7]->vertices3D.size(), 3u);
        EXPECT_TRUE(draws[7]->indices.empty());
        EXPECT_EQ(draws[7]->vertices3D[0].colour, 0xC0FFFFDFu); // ray-only
        EXPECT_EQ(Engine::GetRenderState(Engine::StateCullMode), 2);
    }
}

TEST_F(LevelContainerTest, ReleasedClumpsLeaveNoSlotEvenWhenHidden) {
    AddWorld({Floor(0.0f, 3.0f)});
    CGameClump* a = AddClump(BoxClump(V3(0, 0.5f, 0), V3(0.5f, 0.5f, 0.5f)));
    CGameClump* b = AddClump(BoxClump(V3(2, 0.5f, 0), V3(0.5f, 0.5f, 0.5f)));
    a->SetVisible(0);
    EXPECT_EQ(a->inWorld, 0);
    EXPECT_EQ(world->worlds[0]->clumps.size(), 1u);
    a->Release();
    delete a;
    EXPECT_EQ(world->clumps[0], nullptr);
    // Queries and the release go on without it; its slot is taken by the next clump.
    EXPECT_TRUE(world->RayTest(V3(-2, 0.5f, 0), V3(4, 0.5f, 0), true, nullptr, nullptr, nullptr));
    SphereTestRecord r;
    world->SphereTest(0.0f, 3.0f, 0.0f, 0.5f, &r);
    EXPECT_EQ(world->statClumpsExamined, 1);
    CGameClump* c = AddClump(BoxClump(V3(-2, 0.5f, 0), V3(0.5f, 0.5f, 0.5f)));
    EXPECT_EQ(world->clumps[0], c);
    EXPECT_EQ(world->clumps[1], b);
    EXPECT_FALSE(world->RemoveClump(nullptr));
}

TEST_F(LevelContainerTest, ReleaseLevelLeavesNoPhysicsObjectBehind) {
    const Physics::PhysicsLiveCounts before = Physics::GetPhysicsLiveCounts();
    WriteWorldFile(Path("floor.bsp"), {Floor(0.0f, 10.0f)});
    ASSERT_TRUE(world->LoadWorld("floor.bsp", 0));
    ASSERT_TRUE(world->LoadWorld("floor.bsp", 0));
    AddTriangle(V3(-5, 1.5f, -5), V3(10, 1.5f, -5), V3(-5, 1.5f, 10));
    world->Update(0.02f);
    AddBox(world, V3(0, 3, 0));
    AddBox(world, V3(0, 5, 0));
    world->Update(0.02f);
    world->ReleaseLevel();
    EXPECT_EQ(world->physicsWorld, nullptr);
    EXPECT_EQ(world->worldCount, 0);
    EXPECT_EQ(world->triangleCount, 0);
    const Physics::PhysicsLiveCounts after = Physics::GetPhysicsLiveCounts();
    EXPECT_EQ(after.worlds, before.worlds);
    EXPECT_EQ(after.volumes, before.volumes);
    EXPECT_EQ(after.definitions, before.definitions);
    EXPECT_EQ(after.bodies, before.bodies);
    EXPECT_EQ(after.bulletObjects, before.bulletObjects);
    world->Update(0.02f); // nothing left to step
}

// In the frame loop the level updates after the application: the second frame's application
// update finds the dynamic-collision volume made by the first frame's level update.
TEST_F(LevelContainerTest, FrameLoopUpdatesTheLevel) {
    ResetFramework();
    WriteWorldFile(Path("floor.bsp"), {Floor(0.0f, 10.0f)});
    FrameworkTests::TestApp& a =
        MakeApp("<Config><Worlds><World filename='floor.bsp' x='' flags='0'/></Worlds></Config>");
    std::vector<bool> made;
    a.onUpdate = [&](float) { made.push_back(Framework().world->dynamicVolume != nullptr); };
    options.maxFrames = 3;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(made, (std::vector<bool>{false, true, true}));
    world = nullptr;
}

} // namespace
