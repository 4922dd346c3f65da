// The physics crate on the test level: its faces against a wall and before an obstacle, the
// edges it blocks, the room reset with its messages, and, in an AI world, the edges it links at
// each period within its linked-edge table.

#include "AisWorld.h"
#include "DemoFixtures.h"
#include "PathObjectTestRig.h"
#include "framework/objects/GameClump.h"
#include "framework/physics/PhysicsMeshes.h"
#include "framework/physics/PhysicsModels.h"
#include "platform/engine/render/RecordingDevice.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/World.h"
#include "zelm/navigation/GraphManager.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace DemoTests;
using namespace PathObjectTests;

namespace {

using Engine::V3;

class CrateTest : public TestLevelFixture {
protected:
    void SetUp() override {
        TestLevelFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(clock.Install());
        crate = new CGameClump;
        ASSERT_TRUE(crate->Load((game + "/models/box.dff").c_str()));
        crate->physical = 1;
        ASSERT_TRUE(level->AddClump(crate));
        Place(V3{2.0f, 1.0f, -3.0f});
        CPhysicsPathObject::SetResetCount(0);
    }
    void TearDown() override {
        if (crate) {
            level->RemoveClump(crate);
            crate->Release();
            delete crate;
            crate = nullptr;
        }
        TestLevelFixture::TearDown();
    }
    // The crate unturned at the point (its half size is 1).
    void Place(const V3& at) {
        Engine::Matrix* m = Engine::GetFrameMatrix(crate->GetFrame());
        m->right = V3{1.0f, 0.0f, 0.0f};
        m->up = V3{0.0f, 1.0f, 0.0f};
        m->at = V3{0.0f, 0.0f, 1.0f};
        m->pos = at;
        Engine::MarkFrameDirty(crate->GetFrame());
    }

    FrameClock clock;
    CGameClump* crate = nullptr;
};

TEST_F(CrateTest, FacesAgainstAWallAndBeforeAnObstacle) {
    CPhysicsPathObject o("crate", crate);
    ASSERT_TRUE(o.Initialize(nullptr));
    // The room's east wall along a clear row.
    float d = 0.0f;
    V3 n;
    ASSERT_TRUE(level->RayTest(V3{0, 1, -8}, V3{20, 1, -8}, true, &d, &n, nullptr));
    const float wallX = 20.0f * d;
    // Half a metre from the wall: no push that way, no room to stand on the far side of it.
    Place(V3{wallX - 1.5f, 1.0f, -8.0f});
    o.UpdateFaces();
    EXPECT_FALSE(o.IsPushable(2));
    EXPECT_FALSE(o.IsPushPositionFree(2));
    EXPECT_FLOAT_EQ(o.GetFreeDistance(2), 1.0f);
    EXPECT_TRUE(o.IsPushable(3));
    EXPECT_TRUE(o.IsPushPositionFree(3));
    EXPECT_FLOAT_EQ(o.GetFreeDistance(3), 5.0f);
    EXPECT_FALSE(o.IsPushable(5)) << "the floor";
    const V3 west = o.GetFaceDirection(3);
    EXPECT_NEAR(west.x, -1.0f, 1e-5f);
    const V3 stand = o.GetPushPosition(3);
    EXPECT_NEAR(stand.x, wallX - 1.5f - 2.01f, 1e-4f);

    // The inner wall (z 3.9 .. 4.1) 2.5 in front of the north face: pushable, 3.0 free.
    Place(V3{-2.0f, 1.0f, 0.4f});
    o.UpdateFaces();
    EXPECT_TRUE(o.IsPushable(0));
    EXPECT_TRUE(o.IsPushPositionFree(0));
    EXPECT_FLOAT_EQ(o.GetFreeDistance(0), 3.0f);
    EXPECT_FLOAT_EQ(o.GetFreeDistance(1), 5.0f);
    // Pushable faces in face order; opposite faces pair up.
    EXPECT_EQ(o.GetPushableFaceCount(), 5);
    EXPECT_EQ(o.GetPushableFace(0), 0);
    EXPECT_EQ(o.GetPushableFace(4), 4);
    EXPECT_EQ(o.GetPushableFace(5), -1);
    const int opposite[] = {1, 0, 3, 2, 5, 4};
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(CPhysicsPathObject::GetOppositeFace(f), opposite[f]);
    EXPECT_EQ(CPhysicsPathObject::GetOppositeFace(6), -1);
    EXPECT_EQ(CPhysicsPathObject::GetOppositeFace(-1), -1);
}

// The debug view: five beams for each upright face (yellow push position or a black free
// distance, then green or red corners), nothing for the top and bottom.
TEST_F(CrateTest, DebugViewMarksTheUprightFaces) {
    CPhysicsPathObject o("crate", crate);
    ASSERT_TRUE(o.Initialize(nullptr));
    float d = 0.0f;
    V3 n;
    ASSERT_TRUE(level->RayTest(V3{0, 1, -8}, V3{20, 1, -8}, true, &d, &n, nullptr));
    Place(V3{20.0f * d - 1.5f, 1.0f, -8.0f});
    o.UpdateFaces();
    ASSERT_FALSE(o.IsPushPositionFree(2)) << "against the wall";
    ASSERT_TRUE(o.IsPushable(3));
    Engine::UseRecordingDevice();
    Engine::RecordingDevice* device = Engine::GetRecordingDevice();
    device->Clear();
    o.RenderDebug();
    const std::vector<const Engine::RecordedCall*> draws = device->Draws();
    ASSERT_EQ(draws.size(), 4u);
    for (int f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        ASSERT_EQ(draws[size_t(f)]->vertices3D.size(), 60u);
        const bool free = o.IsPushPositionFree(f), pushable = o.IsPushable(f);
        EXPECT_EQ(draws[size_t(f)]->vertices3D[0].colour, free ? 0xC0FFFF00u : 0xC0000000u);
        EXPECT_EQ(draws[size_t(f)]->vertices3D[59].colour, pushable ? 0xC000FF00u : 0xC0FF0000u);
        // The first beam: a metre from the centre when free, else the free distance from the
        // first corner.
        const Engine::V3 start = draws[size_t(f)]->vertices3D[0].position;
        const Engine::V3 from = free ? o.GetFace(f).centre : o.GetFace(f).corners[0];
        EXPECT_LT(Engine::Length(start - from), 0.1f);
        EXPECT_EQ(draws[size_t(f)]->states[Engine::StateCullMode], 1);
    }
    EXPECT_EQ(Engine::GetRenderState(Engine::StateCullMode), 2);
}

TEST_F(CrateTest, EdgesThroughOrBesideTheCrateAreBlockedWithinReach) {
    CPhysicsPathObject o("crate", crate);
    ASSERT_TRUE(o.Initialize(nullptr));
    struct Case {
        const char* what;
        V3 a, b;
        bool blocked;
    };
    const Case cases[] = {
        {"through", {-1, 1, -3}, {5, 1, -3}, true},
        {"0.2 beside", {-1, 1, -1.8f}, {5, 1, -1.8f}, true},
        {"0.5 beside", {-1, 1, -1.5f}, {5, 1, -1.5f}, false},
        {"through, an end 7.0 away", {-5, 1, -3}, {5, 1, -3}, true},
        {"through, an end 7.1 away", {-5.1f, 1, -3}, {5, 1, -3}, false},
        {"through, the other end 8 away", {2, 1, -9}, {2, 1, 5}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(o.IsEdgeBlocked(c.a, c.b), c.blocked) << c.what;
}

TEST_F(CrateTest, ACrateOutOfItsRoomGoesBackWithEscalatingMessages) {
    Place(V3{10.5f, 1.0f, -3.0f});
    CPhysicsPathObject o("crate", crate);
    ASSERT_TRUE(o.Initialize(nullptr));
    clock.At(20.0f);
    EXPECT_FALSE(o.CheckRoom()) << "x 10.5 is inside";
    EXPECT_EQ(o.GetMessage(), nullptr) << "no message before the first reset";
    const char* const messages[] = {"Please do not try to move crates in other rooms",
                                    "I said do NOT try to move crates in other rooms !",
                                    "Crate reseted", "Crate reseted"};
    float t = 20.0f;
    for (const char* expected : messages) {
        t += 1.0f;
        clock.At(t);
        Place(V3{10.6f, 1.0f, -3.0f});
        EXPECT_TRUE(o.CheckRoom());
        EXPECT_NEAR(Engine::GetFrameLTM(crate->GetFrame()).pos.x, 10.5f, 1e-5f) << "at its start";
        ASSERT_NE(o.GetMessage(), nullptr);
        EXPECT_STREQ(o.GetMessage(), expected);
    }
    EXPECT_EQ(CPhysicsPathObject::GetResetCount(), 4);
    clock.At(t + 4.9f);
    EXPECT_NE(o.GetMessage(), nullptr);
    clock.At(t + 5.0f);
    EXPECT_EQ(o.GetMessage(), nullptr);
    Place(V3{2.0f, -0.6f, -3.0f});
    EXPECT_TRUE(o.CheckRoom()) << "below the room";
}

// A crate of the physics models, dragged out of the room while moving: its body comes back to
// where it started, at rest, and the drag is dropped.
TEST_F(CrateTest, AResetPutsThePhysicalCrateBackAtRestAndDropsTheDrag) {
    ASSERT_NE(level->physicsWorld, nullptr);
    CPhysicsModels* models = CPhysicsModels::GetInstance();
    auto element = [&](const char* name, std::vector<const char*> attributes) {
        attributes.push_back(nullptr);
        return models->StartElement(name, attributes.data());
    };
    const std::string box = game + "/models/box.dff";
    ASSERT_TRUE(element("Models", {}));
    ASSERT_TRUE(
        element("Box", {"name", "Crate", "clumpFilename", box.c_str(), "dx", "1.0", "dy", "1.0",
                        "dz", "1.0", "mass", "30.0", "slide", "1.0", "bounce", "0.0"}));
    ASSERT_TRUE(models->EndElement("Models"));
    ASSERT_TRUE(element("Instances", {}));
    ASSERT_TRUE(element("Instance", {"model", "Crate", "px", "0.0", "py", "1.0", "pz", "0.0", "ox",
                                     "0.0", "oy", "1.0", "oz", "0.0", "angle", "0.0"}));
    ASSERT_TRUE(models->EndElement("Instances"));
    CGameClump* physical = nullptr;
    for (CGameClump* c : level->clumps)
        if (c && c->body)
            physical = c;
    ASSERT_NE(physical, nullptr);

    CPhysicsPathObject o("crate", physical);
    ASSERT_TRUE(o.Initialize(nullptr));
    SetBodyPosition(physical->body, 12.0f, 1.0f, 0.0f);
    SetBodyVelocity(physical->body, 5.0f, 0.0f, 0.0f);
    models->pickedBody = physical->body;
    models->pickedClump = physical;
    models->dragging = 1;
    clock.At(3.0f);
    EXPECT_TRUE(o.CheckRoom());
    const V3 at = Engine::GetFrameLTM(physical->GetFrame()).pos;
    EXPECT_NEAR(at.x, 0.0f, 1e-4f);
    EXPECT_NEAR(at.z, 0.0f, 1e-4f);
    ASSERT_TRUE(Physics::IsPhysicsBodyActive(physical->body));
    const V3 v = Physics::GetActiveLinearVelocity(Physics::GetActiveRecord(physical->body));
    EXPECT_FLOAT_EQ(Engine::Length(v), 0.0f);
    EXPECT_EQ(models->pickedBody, nullptr);
    EXPECT_FLOAT_EQ(o.GetLastReset(), 3.0f);
    EXPECT_FALSE(o.CheckRoom());
    CPhysicsModels::ReleaseInstance();
}

// The AI world of the demo's data in small: the graph and the crate's periodic task.
const char* kTree = R"(World Crates {
    MaxEntity = 8
    OneMeter = 1
    Tpf = 10
    TimeMgt Tasks { Periodic "CPhysicsPathObject::GetInput" { Period = 500 } }
    GlobalServices Globals { Service = Graphs Service = PathObjects }
    Services All {
        Service Graphs {
            Class = CGraphManager
            Graph MoveGraph { UpdateWithPathObjects = 1 RawData = movegraph.bin }
        }
        Service PathObjects { Class = CPathObjectManager }
    }
    Entities All { Entity Crate { Class = CPhysicsPathObject LinkedEdgeMax = 3 } }
}
)";

// Rows of vertices at x -1 and 5 on z -3 (through the crate), -1.8 (beside it) and -1.5
// (clear of it), each pair joined both ways: four edges are blocked.
std::vector<unsigned char> RowsGraph(const std::string& path) {
    CSpatialGraph graph;
    for (float z : {-3.0f, -1.8f, -1.5f}) {
        graph.AddVertexAtPosition(CVector3(-1.0f, 1.0f, z));
        graph.AddVertexAtPosition(CVector3(5.0f, 1.0f, z));
    }
    for (int row = 0; row < 3; ++row) {
        Link(graph, 2 * row, 2 * row + 1);
        Link(graph, 2 * row + 1, 2 * row);
    }
    return GraphFileBytes(graph, path);
}

TEST_F(CrateTest, EachPeriodTheCrateRelinksTheEdgesItBlocksAsFarAsItsTableHolds) {
    char pattern[] = "/tmp/trellis-crate-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string scratch = pattern;
    const std::string ais = scratch + "/crates.ais";
    const bool written = WriteAisFile(kTree, RowsGraph(scratch + "/movegraph.bin"), ais);
    CConfigNode* root = nullptr;
    CAiWorld* world = written ? LoadAiWorld(ais, &root) : nullptr;
    std::system(("rm -rf '" + scratch + "'").c_str());
    ASSERT_TRUE(written);
    ASSERT_NE(world, nullptr);
    CSpatialGraph* graph = world->GlobalService<CGraphManager>()->FindByName("MoveGraph");
    ASSERT_NE(graph, nullptr);

    CConfigNode* description = FindEntityDescription(world, "Crate");
    ASSERT_NE(description, nullptr);
    CEntity* spawned = SpawnEntity("Physics0", description, 0, crate);
    ReleaseEntityDescription(description);
    ASSERT_NE(spawned, nullptr);
    ASSERT_EQ(spawned->GetClassInfo(), &CPhysicsPathObject::s_classInfo);
    ASSERT_TRUE(InsertEntity(world, spawned));
    auto* o = static_cast<CPhysicsPathObject*>(spawned);
    EXPECT_EQ(CPhysicsPathObject::s_list.items[CPhysicsPathObject::s_list.count - 1], o);
    const int listed = CPhysicsPathObject::s_list.count;

    auto holders = [&] {
        int n = 0;
        for (int32_t i = 0; i <= graph->GetHighestEdgeIndex(); ++i)
            if (graph->GetEdge(i) && graph->GetEdge(i)->data.pathObject == o)
                ++n;
        return n;
    };
    // The first frame is due: three of the four blocked edges fit the table, the fourth is
    // counted as refused; the clear row stays plain.
    clock.s_now = 1.0f;
    RunWorldFrame(world);
    EXPECT_EQ(o->GetLinkedCount(), 3u);
    EXPECT_EQ(o->GetBlockedEdgeCount(), 3);
    EXPECT_EQ(o->GetRefusedEdgeCount(), 1);
    EXPECT_EQ(holders(), 3);
    EXPECT_EQ(graph->GetEdge(4)->data.pathObject, nullptr);
    EXPECT_EQ(graph->GetEdge(5)->data.pathObject, nullptr);

    // Moved away: the links stay until the next period, then go.
    Place(V3{2.0f, 1.0f, 6.5f});
    clock.s_now = 1.3f;
    RunWorldFrame(world);
    EXPECT_EQ(holders(), 3);
    clock.s_now = 1.6f;
    RunWorldFrame(world);
    EXPECT_EQ(holders(), 0);
    EXPECT_EQ(o->GetBlockedEdgeCount(), 0);
    EXPECT_EQ(o->GetRefusedEdgeCount(), 0);

    delete world;
    delete root;
    EXPECT_EQ(CPhysicsPathObject::s_list.count, listed - 1) << "the crate left the list";
}

} // namespace
