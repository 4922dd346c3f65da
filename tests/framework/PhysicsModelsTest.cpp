// The physics models: the "Physics" section (models, instances and every refusal, without leaks),
// bodies dropped on the test world, and dragging a body with the mouse and left CTRL.

#include "tests/support/GameFolder.h"
#include "SceneFiles.h"
#include "TestApp.h"

#include "framework/objects/GameClump.h"
#include "framework/physics/PhysicsMeshes.h"
#include "framework/physics/PhysicsModels.h"
#include "platform/engine/render/RecordingDevice.h"

#include <SDL.h>

#include <climits>
#include <cmath>

using namespace FrameworkTests;
using Engine::V3;

namespace {

// A cube of half size h as one clump: twelve outward triangles on the clump's frame.
Engine::Clump* CubeClump(float h) {
    // Corner numbers are three bits: bit 0 picks the sign of x, bit 1 of y and bit 2 of z. The
    // first face {0, 2, 3, 1} has bit 2 clear throughout, so it lies at z = -h. Its order makes
    // the cross product of its edges point to -z, outwards; picking and drawing depend on that.
    static const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                    {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    Engine::Geometry* g = Engine::CreateGeometry(8, 12, Engine::GeometryPositions);
    for (int i = 0; i < 8; ++i)
        g->positions[size_t(i)] = V3(i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h);
    for (int f = 0; f < 6; ++f)
        for (int t = 0; t < 2; ++t) {
            // Cuts each face into a fan from its first corner: t = 0 takes corners 0, 1, 2 and t =
            // 1 takes 0, 2, 3. Face f fills triangles 2f and 2f + 1.
            Engine::Triangle& tri = g->triangles[size_t(2 * f + t)];
            tri.v[0] = uint32_t(faces[f][0]);
            tri.v[1] = uint32_t(faces[f][t + 1]);
            tri.v[2] = uint32_t(faces[f][t + 2]);
        }
    Engine::Material* m = Engine::CreateMaterial();
    for (int t = 0; t < 12; ++t)
        Engine::SetTriangleMaterial(g, t, m);
    // The triangles hold the material by now, so this gives up the creator's own reference. The
    // geometry is treated the same way once the atomic has it.
    Engine::DestroyMaterial(m);
    // Computed after the positions are filled in, as the sphere is derived from them.
    g->bounding = Engine::ComputeMorphTargetSphere(g);
    Engine::Clump* c = Engine::CreateClump();
    Engine::Atomic* a = Engine::CreateAtomic();
    Engine::SetAtomicGeometry(a, g);
    Engine::DestroyGeometry(g);
    // The atomic sits on the clump's own frame and not on a child, so moving the clump's frame
    // moves the cube directly. The instance checks rely on the two being the same frame.
    Engine::SetAtomicFrame(a, c->frame);
    Engine::AddAtomicToClump(c, a);
    return c;
}

// A world file: a floor of half size h at y = 0, facing up.
void WriteFloorWorld(const std::string& path, float h) {
    Engine::Geometry* g = Engine::CreateGeometry(4, 2, Engine::GeometryPositions);
    // The corner order makes both triangles face up. For the first, the edges (0, 0, 2h) and (2h,
    // 0, 2h) have a cross product along +y.
    g->positions = {V3(-h, 0, -h), V3(-h, 0, h), V3(h, 0, h), V3(h, 0, -h)};
    g->triangles[0].v[0] = 0, g->triangles[0].v[1] = 1, g->triangles[0].v[2] = 2;
    g->triangles[1].v[0] = 0, g->triangles[1].v[1] = 2, g->triangles[1].v[2] = 3;
    Engine::Material* m = Engine::CreateMaterial();
    Engine::SetTriangleMaterial(g, 0, m);
    Engine::SetTriangleMaterial(g, 1, m);
    Engine::DestroyMaterial(m);
    g->bounding = Engine::ComputeMorphTargetSphere(g);
    Engine::World* w = Engine::CreateWorld();
    // The sector takes over the geometry, which is why it is not released here as the material is.
    // The world's sphere is copied from it, as this is the single sector.
    w->sectors.push_back({g});
    w->bounding = g->bounding;
    Engine::Stream* s = Engine::OpenFileStream(path.c_str(), Engine::StreamAccess::Write);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Engine::WriteWorldToStream(w, s));
    ASSERT_TRUE(Engine::CloseStream(s));
    Engine::DestroyWorld(w);
}

// Takes ownership of the clump and destroys it after writing, so a temporary such as
// CubeClump(0.5f) can be passed straight in.
void WriteClumpFile(const std::string& path, Engine::Clump* c) {
    Engine::Stream* s = Engine::OpenFileStream(path.c_str(), Engine::StreamAccess::Write);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Engine::WriteClumpToStream(c, s));
    ASSERT_TRUE(Engine::CloseStream(s));
    Engine::DestroyClump(c);
}

// build/tests/test_framework -> build/game, when the asset compiler has filled it.
std::string GameFolder() {
    // Empty when the test world cannot be found; the test that needs real game data then skips
    // itself.
    return TestSupport::GameFolder("testworld/testworld.bsp");
}

int LiveBodies() {
    return Physics::GetPhysicsLiveCounts().bodies;
}
int LiveDefinitions() {
    return Physics::GetPhysicsLiveCounts().definitions;
}

// Writes a small level and a cube into the test's own folder, so the sections can be read without
// game data. Tests compare live bodies and definitions with the counts taken in SetUp, and
// TearDown demands those counts again.
class PhysicsModelsTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        WriteFloorWorld(Path("level.bsp"), 10.0f);
        WriteClumpFile(Path("cube.dff"), CubeClump(0.5f));
        // Counted after the files are written and before any configuration is read, so a
        // difference later on comes from the physics models or the level.
        bodies = LiveBodies();
        definitions = LiveDefinitions();
    }
    void TearDown() override {
        // Everything is let go before the counts are compared, and the base fixture is taken down
        // last.
        Forget();
        EXPECT_EQ(LiveBodies(), bodies);
        EXPECT_EQ(LiveDefinitions(), definitions);
        AppFixture::TearDown();
    }
    void Forget() {
        // The level goes before the models. Its bodies keep their definitions alive, and models
        // still open hold references of their own, so both releases are needed to get back to the
        // starting counts.
        ResetFramework(); // the level and its physics world
        CPhysicsModels::ReleaseInstance();
    }
    // Reads <Config>body</Config> afresh.
    CGameWorld* Read(const std::string& body) {
        // Starts from nothing each time, so one test may read several configurations. Pointers
        // from an earlier read, including the models' instance, are stale afterwards.
        Forget();
        MakeApp("<Config>" + body + "</Config>").ReadConfiguration();
        // Null when the configuration holds no world.
        return Framework().world;
    }
    // The settings text goes inside the global settings element, ahead of the World element, so a
    // capacity given there is known when the level is made.
    static std::string World(const char* settings = "") {
        return std::string("<Worlds><PhysicsGlobalSettings>") + settings +
               "</PhysicsGlobalSettings><World filename='level.bsp' x='' flags='0'/></Worlds>";
    }
    // Collects the clumps that have a body, in the order of the world's list. Gaps in the list are
    // skipped, and without a world the result is empty.
    std::vector<CGameClump*> Instances() const {
        std::vector<CGameClump*> out;
        if (CGameWorld* w = Framework().world)
            for (CGameClump* c : w->clumps)
                if (c && c->body)
                    out.push_back(c);
        return out;
    }
    const std::vector<std::string>& Messages() { return Platform::GetHeadlessMessages(); }
    int bodies = 0;
    int definitions = 0;
};

// The half extents of 0.5 match the cube in cube.dff, so the physics box and the visible one
// coincide.
const char* kBoxModel =
    "<Box name='Crate' clumpFilename='cube.dff' dx='0.5' dy='0.5' dz='0.5' mass='30' slide='1' "
    "bounce='0'/>";

// Shares its name with the Physics namespace. That works because a name in front of :: is looked
// up among namespaces and types alone, so Physics::Body still finds the namespace while
// Physics(...) calls this.
std::string Physics(const std::string& models, const std::string& instances) {
    return "<Physics><Models>" + models + "</Models><Instances>" + instances +
           "</Instances></Physics>";
}

// The axis argument is pasted between the quotes of ox and closes them itself: the default "0'
// oy='1' oz='0" becomes ox='0' oy='1' oz='0'. One parameter thus fills three attributes, here the
// vertical axis.
std::string Instance(const char* model, const char* angle = "0", const char* axis = "0' oy='1' oz='0") {
    return std::string("<Instance model='") + model + "' px='1' py='2' pz='3' ox='" + axis +
           "' angle='" + angle + "'/>";
}

TEST_F(PhysicsModelsTest, SectionSnippets) {
    // One configuration and what must be left after reading it. Definitions and models are counted
    // apart because a body keeps its definition alive after the model itself has been closed.
    struct Case {
        const char* what;
        std::string xml;
        size_t instances;
        int definitions; // alive: those of the bodies and of models still open
        int models;      // still open: no "Instances" has ended since they were read
        std::vector<std::string> messages;
    };
    // The texts are compared whole, line break and stray space included.
    const std::string cantLoad = "Can not load clump in file missing.dff\n please check your data";
    const std::string noWorld = "Can not create physics instance of 'Crate' before any world.\n"
                                "Please put the 'Physics' section after the first 'World' element";
    // The definition counts follow from who still holds one. Two balls share one model's
    // definition, giving 1; two sections that each give the crate again make 2. When Instances
    // comes before Models, nothing closes the model, so it stays open and holds 1 without any
    // body. Names match whatever their case. Most refusals are silent; the missing file and the
    // missing world are the ones with a message.
    const std::vector<Case> cases = {
        {"a box and its instance", World() + Physics(kBoxModel, Instance("crate")), 1, 1, 0, {}},
        {"a sphere and two instances",
         World() + Physics("<Sphere name='Ball' clumpFilename='cube.dff'/>",
                           Instance("BALL") + Instance("ball")),
         2, 1, 0, {}},
        {"a sphere without its file does not count",
         World() + Physics("<Sphere name='Ball'/>", Instance("Ball")), 0, 0, 0, {}},
        {"a box missing an attribute does not count",
         World() + Physics("<Box name='Crate' clumpFilename='cube.dff' dx='1' dy='1' dz='1' "
                           "mass='30' slide='1'/>",
                           Instance("Crate")),
         0, 0, 0, {}},
        {"an unknown model", World() + Physics(kBoxModel, Instance("Barrel")), 0, 0, 0, {}},
        {"an instance before its model",
         World() + "<Physics><Instances>" + Instance("Crate") + "</Instances><Models>" +
             kBoxModel + "</Models></Physics>",
         0, 1, 1, {}},
        {"a model outside Models, an instance outside Instances",
         World() + "<Physics>" + kBoxModel + "<Models>" + kBoxModel + "</Models>" +
             Instance("Crate") + "</Physics>",
         0, 1, 1, {}},
        {"an instance missing its angle",
         World() + Physics(kBoxModel, "<Instance model='Crate' px='1' py='2' pz='3' ox='0' "
                                      "oy='1' oz='0'/>"),
         0, 0, 0, {}},
        {"a missing model file stops the instance with the message",
         World() + Physics("<Box name='Crate' clumpFilename='missing.dff' dx='1' dy='1' dz='1' "
                           "mass='30' slide='1' bounce='0'/>",
                           Instance("Crate")),
         0, 0, 0, {cantLoad}},
        {"an instance before any world is refused with a message",
         Physics(kBoxModel, Instance("Crate")) + World(), 0, 0, 0, {noWorld}},
        {"a second Instances section finds no model",
         World() + Physics(kBoxModel, Instance("Crate")) + "<Physics><Instances>" +
             Instance("Crate") + "</Instances></Physics>",
         1, 1, 0, {}},
        {"models may be given again for a second section",
         World() + Physics(kBoxModel, Instance("Crate")) + Physics(kBoxModel, Instance("Crate")),
         2, 2, 0, {}},
        {"other elements are accepted",
         World() + "<Physics><Models><Cone/>" + kBoxModel + "</Models><Instances>" +
             Instance("Crate") + "<Joint/></Instances></Physics>",
         1, 1, 0, {}},
        {"the level's capacity for bodies",
         World("<Bodies maxRegistered='1' maxActive='1'/>") +
             Physics(kBoxModel, Instance("Crate") + Instance("Crate")),
         1, 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets the previous case first, so the counts below are always relative to the
        // fixture's baseline and do not build up.
        Read(c.xml);
        // Compares the full list, so an unexpected message fails a case just as a missing one
        // does.
        EXPECT_EQ(Messages(), c.messages);
        const std::vector<CGameClump*> made = Instances();
        ASSERT_EQ(made.size(), c.instances);
        for (CGameClump* clump : made) {
            EXPECT_EQ(clump->physical, 1);
            EXPECT_TRUE(clump->inWorld);
            // Mesh, clump and body must hang on one frame: the body's motion then reaches the
            // picture with no copying in between.
            EXPECT_EQ(clump->GetFirstAtomic()->frame, clump->GetFrame());
            EXPECT_EQ(Physics::GetBodyFrame(clump->body), clump->GetFrame());
            EXPECT_EQ(Physics::GetBodyContext(clump->body),
                      Physics::GetPhysicsContext(Framework().world->physicsWorld));
            // Read from the frame and from the body, since a placement that reached just one of
            // them would show the crate away from where it collides.
            EXPECT_EQ(Engine::GetFrameLTM(clump->GetFrame()).pos, V3(1, 2, 3));
            EXPECT_EQ(Physics::GetBodyMatrix(clump->body).pos, V3(1, 2, 3));
        }
        // Every model's definition is released at the end of its "Instances".
        EXPECT_EQ(CPhysicsModels::GetInstance()->modelCount, c.models);
        EXPECT_EQ(LiveDefinitions(), definitions + c.definitions);
        // A refused instance must not leave a half-made body behind, so the live bodies equal the
        // instances found.
        EXPECT_EQ(LiveBodies(), bodies + int(made.size()));
    }
}

TEST_F(PhysicsModelsTest, ModelsAndTheirBodies) {
    // There is no Instances element, so the models are not closed and their table can be inspected
    // after reading.
    Read(World() + "<Physics><Models>" + kBoxModel +
         "<Box name='Heavy' clumpFilename='cube.dff' dx='1' dy='2' dz='3' mass='80' slide='0.25' "
         "bounce='0.75'/><Sphere name='Ball' clumpFilename='cube.dff'/></Models></Physics>");
    const CPhysicsModels* models = CPhysicsModels::GetInstance();
    // Models stand in the order they were read: Crate at 0, Heavy at 1, Ball at 2.
    ASSERT_EQ(models->modelCount, 3);
    EXPECT_STREQ(models->models[1].name, "Heavy");
    EXPECT_STREQ(models->models[1].clumpFile, "cube.dff");
    Physics::Volume* box = Physics::GetBodyDefinitionVolume(models->models[1].definition);
    EXPECT_EQ(Physics::GetVolumeType(box), Physics::VolumeBox);
    // dx, dy and dz are half extents and are taken over as they are. Three different values show
    // that none are swapped.
    EXPECT_EQ(Physics::GetBoxVolumeHalfExtents(box), V3(1, 2, 3));
    EXPECT_FLOAT_EQ(Physics::GetVolumeTolerance(box), 0.001f);
    EXPECT_FLOAT_EQ(Physics::GetVolumeFriction(box), 0.25f);
    EXPECT_FLOAT_EQ(Physics::GetVolumeRestitution(box), 0.75f);
    EXPECT_FLOAT_EQ(Physics::GetBodyDefinitionMass(models->models[1].definition), 80.0f);
    // The Sphere element names just a file, so the radius, friction, restitution and mass below
    // are what a ball gets with nothing else given.
    Physics::Volume* ball = Physics::GetBodyDefinitionVolume(models->models[2].definition);
    EXPECT_EQ(Physics::GetVolumeType(ball), Physics::VolumeSphere);
    EXPECT_FLOAT_EQ(Physics::GetSphereVolumeRadius(ball), 0.5f);
    EXPECT_FLOAT_EQ(Physics::GetVolumeFriction(ball), 1.0f);
    EXPECT_FLOAT_EQ(Physics::GetVolumeRestitution(ball), 0.5f);
    EXPECT_FLOAT_EQ(Physics::GetBodyDefinitionMass(models->models[2].definition), 30.0f);

    // The table holds 32; long names are cut to their fields.
    std::string many;
    // Each name is 70 equal letters and a number, longer than its field, and there are 8 models
    // more than fit. Once cut, the names of models 26 to 31 equal those of 0 to 5, yet they still
    // take places of their own.
    for (int i = 0; i < 40; ++i)
        many += "<Sphere name='" + std::string(70, char('a' + i % 26)) + std::to_string(i) +
                "' clumpFilename='cube.dff'/>";
    Read("<Physics><Models>" + many + "</Models></Physics>");
    // Fetched again because Read released the earlier instance.
    models = CPhysicsModels::GetInstance();
    ASSERT_EQ(models->modelCount, 32);
    // 63 letters are left, followed by the terminating zero.
    EXPECT_EQ(std::string(models->models[0].name), std::string(63, 'a'));
    // The eight models that found no place must not have left a definition behind either.
    EXPECT_EQ(LiveDefinitions(), definitions + 32);
}

TEST_F(PhysicsModelsTest, InstanceAngleTurnsAboutItsAxis) {
    // The turned crate comes first, and the test relies on the clump list keeping that order. The
    // second shares the model, so it also shows that one instance's turn does not leak into the
    // next.
    Read(World() + Physics(kBoxModel, Instance("Crate", "90") + Instance("Crate", "0")));
    const std::vector<CGameClump*> made = Instances();
    ASSERT_EQ(made.size(), 2u);
    const Engine::Matrix turned = Engine::GetFrameLTM(made[0]->GetFrame());
    EXPECT_NEAR(turned.up.y, 1.0f, 1e-5f);
    EXPECT_NEAR(turned.right.z, -1.0f, 1e-5f); // a quarter turn about +y takes x to -z
    EXPECT_NEAR(turned.at.x, 1.0f, 1e-5f);
    const Engine::Matrix kept = Engine::GetFrameLTM(made[1]->GetFrame());
    // Compared exactly: an angle of 0 has to leave the identity rotation with no rounding in it.
    EXPECT_EQ(kept.right, V3(1, 0, 0));
    EXPECT_EQ(kept.at, V3(0, 0, 1));
}

TEST(PhysicsDrag, ImpulseIsTwoHundredPerUnitUpToAThousand) {
    struct Case {
        V3 pointer;
        V3 impulse;
    };
    const V3 grab(1, 1, 1);
    // The offset from the grabbed point is scaled by 200 and its length held at 1000. (3, 4, 0)
    // has length 5 and reaches the limit exactly, giving (600, 800, 0). (-6, 8, 0) has length 10
    // and would give 2000, so it is shortened to (-600, 800, 0) with its direction kept. No offset
    // gives no impulse and must not divide by the zero length.
    for (const Case& c : {Case{V3(1, 3, 1), V3(0, 400, 0)}, Case{V3(11, 1, 1), V3(1000, 0, 0)},
                          Case{V3(4, 5, 1), V3(600, 800, 0)}, Case{V3(1, 1, 1), V3()},
                          Case{V3(-5, 9, 1), V3(-600, 800, 0)}}) {
        const V3 f = CPhysicsModels::DragImpulse(c.pointer, grab);
        EXPECT_NEAR(f.x, c.impulse.x, 1e-2f);
        EXPECT_NEAR(f.y, c.impulse.y, 1e-2f);
        EXPECT_NEAR(f.z, c.impulse.z, 1e-2f);
    }
}

TEST_F(PhysicsModelsTest, BoxDroppedOnTheTestWorldRestsOnItsFloor) {
    const std::string game = GameFolder();
    // Without built game data there is nothing to drop the box on, so the test is skipped, not
    // failed.
    if (game.empty())
        GTEST_SKIP() << "no game folder with the test world";
    Read("<Worlds><World filename='" + game + "/testworld/testworld.bsp' x='' flags='0'/></Worlds>" +
         Physics("<Box name='Crate' clumpFilename='" + game +
                     "/models/box.dff' dx='1' dy='1' dz='1' mass='30' slide='1' bounce='0'/>",
                 "<Instance model='Crate' px='-2' py='3' pz='-6' ox='0' oy='1' oz='0' angle='30'/>"));
    EXPECT_TRUE(Messages().empty());
    const std::vector<CGameClump*> made = Instances();
    ASSERT_EQ(made.size(), 1u);
    Physics::Body* body = made[0]->body;
    // A new instance is active from the start; otherwise it would hang in the air at y = 3.
    EXPECT_TRUE(Physics::IsPhysicsBodyActive(body));
    CGameWorld* world = Framework().world;
    for (int i = 0; i < 300; ++i) // five seconds of frames at 60 per second
        world->Update(1.0f / 60.0f);
    const Engine::Matrix m = Engine::GetFrameLTM(made[0]->GetFrame());
    // The half extents are 1, so a box lying on the floor has its centre at y = 1. The small
    // tolerance allows for contact depth.
    EXPECT_NEAR(m.pos.y, 1.0f, 0.02f); // the floor's top is y = 0
    EXPECT_NEAR(m.pos.x, -2.0f, 0.05f);
    EXPECT_NEAR(m.pos.z, -6.0f, 0.05f);
    // The absolute value accepts either the top or the bottom face. The start angle of 30 is about
    // the vertical, so it does not tilt the box.
    EXPECT_NEAR(std::fabs(m.up.y), 1.0f, 1e-3f); // flat on a face
    EXPECT_FALSE(Physics::IsPhysicsBodyActive(body)); // came to rest
}

// A level with one crate under a camera that looks straight down at it.
class PhysicsDragTest : public PhysicsModelsTest {
protected:
    // Loads the level with the given settings, sets the camera over the crate and puts the pointer
    // in the middle of the view. Call it first in a test: crate, camera and input are null until
    // then.
    void Start(const char* settings = "") {
        Read(World(settings) +
             "<Physics><Models><Box name='Crate' clumpFilename='cube.dff' dx='0.5' dy='0.5' "
             "dz='0.5' mass='30' slide='1' bounce='0'/></Models><Instances>"
             "<Instance model='Crate' px='0' py='0.5' pz='0' ox='0' oy='1' oz='0' angle='0'/>"
             "</Instances></Physics>");
        ASSERT_EQ(Instances().size(), 1u);
        crate = Instances()[0];
        Framework().camera = new CCamera(1.0f);
        camera = Framework().camera;
        ASSERT_TRUE(camera->Create(200, 200, true));
        // The centre of the crate lies at y = 0.5, so its top is at y = 1 beneath the camera. The
        // small z offset keeps the line of sight from being exactly vertical, where a look-at has
        // no unique sideways direction.
        camera->PlaceAndLookAt(V3(0, 10, 0.001f), V3(0, 0, 0));
        input = CInputManager::GetInstance();
        Point(100, 100);
        // The camera's own start-up messages (no spline here) are not the drag's.
        Platform::ClearHeadlessMessages();
        // Cleared together with the messages, so a test that finds it set can put it down to the
        // drag.
        Framework().configurationError = false;
    }
    // Writes the pointer straight into the input manager, with no events involved. It stays there
    // until the next call.
    void Point(float x, float y) {
        input->mouseX = x;
        input->mouseY = y;
    }
    CGameClump* crate = nullptr;
    CCamera* camera = nullptr;
    CInputManager* input = nullptr;
};

TEST_F(PhysicsDragTest, ControlAndPointerGrabAndPullTheBody) {
    Start();
    CPhysicsModels* models = CPhysicsModels::GetInstance();
    // Without CTRL nothing is grabbed.
    models->UpdateDrag(0.01f);
    EXPECT_FALSE(models->dragging);
    // CTRL over empty floor grabs nothing; moved onto the crate, it grabs it then.
    input->leftControlHeld = 1;
    // Near the corner of the 200 x 200 view, where the ray passes the crate and meets the floor.
    Point(190, 190);
    models->UpdateDrag(0.01f);
    EXPECT_FALSE(models->dragging);
    Point(100, 100);
    // CTRL has been held since before the pointer reached the crate, so the grab depends on the
    // key's state and not on the moment it is pressed.
    models->UpdateDrag(0.01f);
    ASSERT_TRUE(models->dragging);
    EXPECT_EQ(models->pickedClump, crate);
    EXPECT_EQ(models->pickedBody, crate->body);
    EXPECT_NEAR(models->grabPoint.y, 1.0f, 1e-3f); // the crate's top face
    // The same point in the body's own space: the world height 1 less the centre's 0.5. Kept
    // locally, the point can follow the body as it moves and turns.
    EXPECT_NEAR(models->localGrabPoint.y, 0.5f, 1e-3f);

    // The pointer moves over the floor: the crate is pulled that way.
    Physics::ActiveRecord* record = Physics::GetActiveRecord(crate->body);
    // The update that grabbed the crate may already have pushed it. Starting from rest makes the
    // velocity below the result of a single pull.
    Physics::SetActiveLinearVelocity(record, V3());
    Point(150, 100);
    V3 target;
    // Picks with the same pointer and camera before the update does, while the crate is still in
    // the same place, so the two points can be compared exactly.
    ASSERT_TRUE(camera->Pick(&target, nullptr, nullptr));
    models->UpdateDrag(0.01f);
    EXPECT_EQ(models->pointerPoint, target);
    // An impulse changes velocity by impulse / mass. At the limit of 1000 and a mass of 30 that
    // would be about 33.3 units per second. The pull is off centre, but this does not alter the
    // linear part.
    const V3 expected = CPhysicsModels::DragImpulse(target, models->grabPoint) *
                        (1.0f / Physics::GetBodyMass(crate->body));
    const V3 v = Physics::GetActiveLinearVelocity(Physics::GetActiveRecord(crate->body));
    EXPECT_NEAR(v.x, expected.x, 1e-3f);
    EXPECT_NEAR(v.y, expected.y, 1e-3f);
    EXPECT_NEAR(v.z, expected.z, 1e-3f);
    EXPECT_GT(Engine::Length(Physics::GetActiveAngularVelocity(Physics::GetActiveRecord(crate->body))),
              0.0f); // pulled by its top, it turns too

    // The arrow from the grabbed point to the pointer.
    Engine::UseRecordingDevice();
    Engine::RecordingDevice* device = Engine::GetRecordingDevice();
    device->Clear();
    // Sets a texture beforehand so that the 0 found in the recorded draw can only come from
    // RenderDrag clearing it.
    Engine::SetRenderState(Engine::StateTextureRaster, 5);
    models->RenderDrag();
    const std::vector<const Engine::RecordedCall*> draws = device->Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->primitive, Engine::PrimTriList);
    EXPECT_EQ(draws[0]->states[Engine::StateCullMode], 1);
    EXPECT_EQ(draws[0]->states[Engine::StateTextureRaster], 0);
    // A plain triangle list, so 24 vertices are 8 triangles.
    ASSERT_EQ(draws[0]->vertices3D.size(), 24u);
    const V3 d = Engine::Normalize(models->pointerPoint - models->grabPoint);
    const float length = Engine::Length(models->pointerPoint - models->grabPoint);
    float farthest = -1e9f;
    for (const Engine::Im3DVertex& vx : draws[0]->vertices3D) {
        EXPECT_EQ(vx.colour, 0xE000A000u);
        // Measures each vertex along the arrow's direction from the grabbed point. The largest
        // value must equal the distance to the pointer, so nothing sticks out beyond the tip.
        farthest = std::max(farthest, Engine::Dot(vx.position - models->grabPoint, d));
    }
    EXPECT_NEAR(farthest, length, 1e-4f); // the head's point
    // Vertex 12 opens the fifth triangle and is the tip itself, so the order in which the arrow is
    // built matters to this check.
    EXPECT_EQ(draws[0]->vertices3D[12].position, models->pointerPoint);
    // It was 1 during the draw and must be 2 afterwards, so that later drawing is not affected by
    // the arrow's state.
    EXPECT_EQ(Engine::GetRenderState(Engine::StateCullMode), 2);

    // Letting CTRL go drops the body.
    input->leftControlHeld = 0;
    // The release takes effect in the next update, not when the key state changes. The pick is
    // forgotten too, so no pointer to the body is kept after the drag.
    models->UpdateDrag(0.01f);
    EXPECT_FALSE(models->dragging);
    EXPECT_EQ(models->pickedBody, nullptr);
    device->Clear();
    models->RenderDrag();
    EXPECT_TRUE(device->Draws().empty());
}

TEST_F(PhysicsDragTest, FullActiveSetIsReportedOnceAndFramesGoOn) {
    // The crate is registered but there is no room for an active body, so the pull has nothing to
    // write a velocity to.
    Start("<Bodies maxRegistered='10' maxActive='0'/>");
    CPhysicsModels* models = CPhysicsModels::GetInstance();
    input->leftControlHeld = 1;
    // Several updates with CTRL held, as in a row of frames: the failure repeats, but its message
    // may appear just once.
    for (int i = 0; i < 6; ++i)
        models->UpdateDrag(0.01f);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Dynamics not allocated"});
    // The failure must not count as a configuration error, and the crate stays exactly where it
    // was placed.
    EXPECT_FALSE(Framework().configurationError);
    EXPECT_FALSE(Physics::IsPhysicsBodyActive(crate->body));
    EXPECT_EQ(Physics::GetBodyMatrix(crate->body).pos, V3(0, 0.5f, 0));
}

// In the running frame loop: left CTRL held over the crate grabs it, the pointer moved over the
// floor pulls it there, letting CTRL go drops it; the release at the stop frees the models.
TEST_F(PhysicsModelsTest, FrameLoopDragsACrateWithControlAndThePointer) {
    using Platform::ScriptEvent;
    // The same drag as above, driven by scripted input events and the app's own frames instead of
    // direct calls to UpdateDrag.
    TestApp& a = MakeApp(
        "<Config><Input><MouseMode Value='1'/></Input>" + World() +
        Physics(kBoxModel, "<Instance model='Crate' px='0' py='0.5' pz='0' ox='0' oy='1' oz='0' "
                           "angle='0'/>") +
        "<Camera nearClip='0.1' farClip='3000' fov='60'><CameraMode mode='Free'/><Free>"
        "<InitialPosition x='0' y='10' z='-0.5'/><InitialTarget x='0' y='0' z='0'/></Free>"
        "</Camera></Config>");
    // One entry per frame in both lists, so an index n below means the frame at 10n ms. The level
    // has a single crate, which keeps the positions in step with the frames.
    std::vector<int> dragging;
    std::vector<V3> positions;
    // Captures the lists by reference; they outlive the run, which ends inside this test.
    a.onUpdate = [&](float) {
        dragging.push_back(CPhysicsModels::GetInstance()->dragging);
        for (CGameClump* c : Framework().world->clumps)
            if (c && c->body)
                positions.push_back(Engine::GetFrameLTM(c->GetFrame()).pos);
    };
    // Frames at 0, 10, 20, ... ms.
    options.script = {At(5, ScriptEvent::MouseMove, 0, 320, 240),
                      At(6, ScriptEvent::KeyDown, SDLK_LCTRL),
                      At(35, ScriptEvent::MouseMove, 0, 440, 240, 120, 0),
                      At(205, ScriptEvent::KeyUp, SDLK_LCTRL)};
    // The last frame is at 290 ms, well after CTRL is let go at 205 ms, so the dropped state is
    // recorded as well.
    options.maxFrames = 30;
    EXPECT_EQ(Run(), 0);
    EXPECT_FALSE(Framework().configurationError);
    ASSERT_EQ(dragging.size(), 30u);
    ASSERT_EQ(positions.size(), 30u);
    // CTRL goes down at 6 ms, yet the callback of the frame at 10 ms still sees no drag. The
    // checks stay a frame clear of the exact change: 1 and 3 round the grab, 20 and 22 round the
    // release.
    EXPECT_EQ(dragging[1], 0);
    EXPECT_EQ(dragging[3], 1);  // grabbed on the first frame with CTRL down
    EXPECT_EQ(dragging[20], 1);
    EXPECT_EQ(dragging[22], 0); // CTRL let go
    // From before the pointer moved away at 35 ms until about the release. Height is left out,
    // since the pull should carry the crate across the floor.
    const V3 moved = positions[21] - positions[2];
    EXPECT_GT(std::hypot(moved.x, moved.z), 0.3f);
    // The stop at the end of the run has released the level, so the world is gone before TearDown.
    EXPECT_EQ(Framework().world, nullptr);
}

} // namespace
