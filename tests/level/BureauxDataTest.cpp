// The bureaux level's data: config.xml runs in the framework without a message and holds what
// the demo needs of it; data/bureaux.ais makes the AI world with MoveGraph as the compiler wrote
// it, and carries the keys without which soldiers never move or crates never block.

#include "BureauxLevel.h"

#include "framework/app/Framework.h"
#include "framework/app/InputManager.h"
#include "framework/app/StandardApplication.h"
#include "framework/level/LevelObjects.h"
#include "framework/objects/CharacterProfile.h"
#include "framework/view/Camera.h"
#include "framework/view/FrameCounter.h"
#include "framework/view/GameFont.h"
#include "platform/app/Skeleton.h"
#include "platform/engine/spline/Spline.h"
#include "zelm/core/World.h"
#include "zelm/navigation/GraphManager.h"

#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

using namespace BureauxTests;

namespace {

bool Same(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// The framework's application with nothing of its own: it takes "Application" and counts.
class LevelApp : public CStandardApplication {
public:
    explicit LevelApp(const std::string& file) : CStandardApplication(nullptr), m_file(file) {
        m_configFile = m_file.c_str();
    }
    bool Init() override { return true; }
    void Update(float) override {
        if (onFirstUpdate && ++updates == 2) // the level objects have had their first update
            onFirstUpdate();
    }
    void Render() override {}
    void Terminate() override {}
    const char* GetTitle() override { return "bureaux"; }
    bool StartElement(const char* name, const char** attributes) override {
        if (strcasecmp(name, "Characters") == 0 && attributes[0] && attributes[1])
            characters = std::atoi(attributes[1]);
        return true;
    }

    std::function<void()> onFirstUpdate;
    int updates = 0;
    int characters = 0;

private:
    std::string m_file;
};

LevelApp* g_app = nullptr;
int Hook(int event, void* param) {
    return g_app->HandleEvent(event, param);
}

class BureauxConfigTest : public ::testing::Test {
protected:
    void TearDown() override {
        Platform::SetEventHandler(nullptr);
        Platform::UseSimulatedClock(nullptr);
        delete Framework().world;
        delete Framework().font;
        delete Framework().camera;
        CInputManager::ReleaseInstance();
        CFrameCounter::ReleaseInstance();
        Framework() = FrameworkState();
        Platform::ClearHeadlessMessages();
        if (!previous.empty() && chdir(previous.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << previous;
    }
    std::string previous;
};

// The framework runs the level's config.xml for some frames: nothing is reported, every object
// is made, the doors build their leaves and the lift finds its switch.
TEST_F(BureauxConfigTest, RunsInTheFrameworkWithoutAMessage) {
    BUREAUX_LEVEL_OR_SKIP(l);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    previous = cwd;
    ASSERT_EQ(chdir(l.game.c_str()), 0);
    Platform::ClearHeadlessMessages();
    Framework() = FrameworkState();
    Platform::SimulatedClock clock;
    Platform::UseSimulatedClock(&clock);
    LevelApp app(l.game + "/bureaux.xml");
    g_app = &app;
    struct Seen {
        int worlds = 0, doors = 0, leaves = 0, lasers = 0, lifts = 0, switches = 0, teleporters = 0;
        int bumpers = 0, jumps = 0, clumps = 0, lights = 0, viewpoints = 0, mode = 0;
        bool liftSwitch = false, profiles = true;
    } seen;
    app.onFirstUpdate = [&] {
        CGameWorld* w = Framework().world;
        if (!w)
            return;
        seen.worlds = w->worldCount;
        seen.doors = w->doorCount;
        for (int i = 0; i < w->doorCount; ++i)
            seen.leaves += (w->doors[i]->leaves[0] != nullptr) + (w->doors[i]->leaves[1] != nullptr);
        seen.lasers = w->laserBeamCount;
        seen.lifts = w->liftCount;
        seen.liftSwitch = w->liftCount == 1 && w->lifts[0]->switchObject != nullptr;
        seen.switches = w->switchCount;
        seen.teleporters = w->teleporterCount;
        seen.bumpers = w->bumperCount;
        seen.jumps = w->jumpHelperCount;
        seen.lights = w->GetLightCount();
        for (const char* name : {"RedSoldier", "GreenSoldier", "BlueSoldier"}) {
            CCharacterProfile* p = FindCharacterProfile(name);
            seen.profiles = seen.profiles && p && p->height < 2.0f;
        }
        seen.mode = GetCameraMode();
        if (Framework().camera)
            seen.viewpoints = Framework().camera->fixedCount;
    };
    Platform::SetEventHandler(&Hook);
    Platform::RunOptions options;
    options.headless = true;
    options.maxFrames = 5;
    options.frameMs = 16;
    ASSERT_TRUE(Platform::OpenApplication(options));
    app.SetWindowHandle(Platform::GetMainWindow());
    EXPECT_EQ(Platform::RunApplication(), 0);
    g_app = nullptr;

    std::string messages;
    for (const std::string& m : Platform::GetHeadlessMessages())
        messages += m + "\n";
    EXPECT_EQ(messages, "");
    EXPECT_FALSE(Framework().configurationError);
    EXPECT_EQ(app.updates, 5);
    EXPECT_EQ(app.characters, 3);
    EXPECT_EQ(seen.worlds, 1);
    EXPECT_EQ(seen.doors, 2);
    EXPECT_EQ(seen.leaves, 4);
    EXPECT_EQ(seen.lasers, 2);
    EXPECT_EQ(seen.lifts, 1);
    EXPECT_TRUE(seen.liftSwitch);
    EXPECT_EQ(seen.switches, 1);
    EXPECT_EQ(seen.teleporters, 1);
    EXPECT_EQ(seen.bumpers, 1);
    EXPECT_EQ(seen.jumps, 1);
    EXPECT_EQ(seen.lights, 3);
    EXPECT_TRUE(seen.profiles);
    EXPECT_EQ(seen.mode, CameraModePath);
    EXPECT_EQ(seen.viewpoints, 5);
}

// What the demo's code relies on in the order and the values of config.xml.
TEST(BureauxConfig, BodiesAndObjectsAsTheDemoFindsThem) {
    BUREAUX_LEVEL_OR_SKIP(l);
    // Bodies after the first world and before every lift: the demo's scan of the bodies stops
    // at the first lift platform.
    int world = -1, firstInstance = -1, lastInstance = -1, firstLift = -1;
    std::map<std::string, int> counts;
    for (size_t i = 0; i < l.config.size(); ++i) {
        const std::string& n = l.config[i].name;
        if (Same(n, "World") && world < 0)
            world = int(i);
        if (Same(n, "Instance")) {
            if (firstInstance < 0)
                firstInstance = int(i);
            lastInstance = int(i);
        }
        if (Same(n, "Lift") && firstLift < 0)
            firstLift = int(i);
        if (l.config[i].depth == 0)
            ++counts[n];
    }
    ASSERT_GE(world, 0);
    ASSERT_GE(firstInstance, 0);
    EXPECT_LT(world, firstInstance);
    EXPECT_TRUE(firstLift < 0 || lastInstance < firstLift);
    for (const char* kind : {"JumpHelper", "Bumper", "Teleporter", "LaserBeam", "Lift", "Door", "Switch"})
        EXPECT_LE(counts[kind], 16) << kind;

    // One bridge: its plank 1.0 wide and 8.0 long, its corners where the bridge counts as in
    // place. Every other body is a crate: a cube of half size 1 inside the crate room.
    int bridges = 0;
    for (const Body& b : l.bodies) {
        if (Engine::Length(b.position - V3{4.0f, 3.2f, 0.0f}) < 4.0f) {
            ++bridges;
            EXPECT_FLOAT_EQ(b.half.x, 0.5f);
            EXPECT_FLOAT_EQ(b.half.z, 4.0f);
            Engine::Matrix m = Engine::RotationMatrix(b.axis, b.angle);
            for (float s : {1.0f, -1.0f})
                for (float t : {1.0f, -1.0f}) {
                    const V3 c = b.position + m.right * (0.5f * s) + m.at * (4.0f * t);
                    EXPECT_TRUE(c.y >= 2.85f && c.y <= 3.0f && c.x >= -2.0f && c.x <= 11.0f &&
                                c.z >= -3.0f && c.z <= 3.0f)
                        << "a plank corner at " << c.x << " " << c.y << " " << c.z;
                }
        } else {
            EXPECT_FLOAT_EQ(b.half.x, 1.0f);
            EXPECT_FLOAT_EQ(b.half.y, 1.0f);
            EXPECT_FLOAT_EQ(b.half.z, 1.0f);
            const V3 p = b.position;
            EXPECT_TRUE(p.x >= -18.0f && p.x <= 10.5f && p.y >= -0.5f && p.y <= 10.0f && p.z >= -5.0f &&
                        p.z <= 18.0f)
                << "a crate outside its room at " << p.x << " " << p.y << " " << p.z;
        }
    }
    EXPECT_EQ(bridges, 1);
    EXPECT_GE(l.crateBodies.size(), 3u); // several, so that the soldiers' crate plans have a choice
}

// The beams of a laser cycle on their own timers; the soldiers cross only after both have been
// off for more than 0.33 s, which must come round again and again.
TEST(BureauxConfig, PairedLaserBeamsAreOffTogetherLongEnough) {
    BUREAUX_LEVEL_OR_SKIP(l);
    struct Beam {
        V3 pw1;
        float on, off, timer;
        bool lit = false;
    };
    std::vector<Beam> beams;
    for (const Element& e : l.config)
        if (Same(e.name, "LaserBeam"))
            beams.push_back({e.Point(6, "pw1"), e.F(12, "timeOn"), e.F(13, "timeOff"), e.F(14, "startTime")});
    ASSERT_GE(beams.size(), 2u);
    int paired = 0;
    for (size_t i = 0; i < beams.size(); ++i)
        for (size_t j = i + 1; j < beams.size(); ++j)
            paired += beams[i].pw1 == beams[j].pw1;
    EXPECT_GE(paired, 1);
    // Both beams of the pair, stepped as the level updates them.
    const float dt = 0.005f;
    float offSince = 0.0f, longest = 0.0f, lastLong = 0.0f, worstWait = 0.0f;
    for (float t = 0.0f; t < 60.0f; t += dt) {
        bool anyLit = false;
        for (Beam& b : beams) {
            b.timer += dt;
            if (b.lit && b.timer > b.on) {
                b.lit = false;
                b.timer = 0.0f;
            }
            if (!b.lit && b.timer > b.off) {
                b.lit = true;
                b.timer = 0.0f;
            }
            anyLit = anyLit || b.lit;
        }
        if (anyLit)
            offSince = t;
        longest = std::max(longest, t - offSince);
        if (t - offSince > 0.4f) {
            worstWait = std::max(worstWait, t - lastLong);
            lastLong = t;
        }
    }
    EXPECT_GT(longest, 0.4f);
    EXPECT_LT(worstWait, 10.0f); // a crossing window at least every 10 s
}

// The AI data file: the library makes the world from it in the demo's arena, with MoveGraph
// carrying no first-edge data and the path objects' manager taking them all.
TEST(BureauxData, MakesTheWorldWithTheKeysTheDemoNeeds) {
    BUREAUX_LEVEL_OR_SKIP(l);
    Zelm::CConfigNode* root = l.tree;
    const char* maxEntity = root->GetChildValue("MaxEntity");
    ASSERT_NE(maxEntity, nullptr);
    EXPECT_GE(std::atoi(maxEntity), 3 + int(l.objects.size()));
    EXPECT_LE(std::atoi(maxEntity), 200);
    ASSERT_NE(root->GetChildValue("OneMeter"), nullptr);
    EXPECT_FLOAT_EQ(std::strtof(root->GetChildValue("OneMeter"), nullptr), 1.0f);
    ASSERT_NE(root->GetChildValue("Tpf"), nullptr);
    EXPECT_GT(std::strtof(root->GetChildValue("Tpf"), nullptr), 0.0f);

    Zelm::CConfigNode* tasks = root->GetChild("TimeMgt");
    ASSERT_NE(tasks, nullptr);
    Zelm::CConfigNode* astar = tasks->FindChild("Aperiodic", "CPathFinder::FindNextMove::ASTAR");
    ASSERT_NE(astar, nullptr);
    for (const char* key : {"Priority", "Tpf", "MaxCall"}) {
        ASSERT_NE(astar->GetChildValue(key), nullptr) << key;
        if (strcasecmp(key, "Priority") != 0) {
            EXPECT_GT(std::strtof(astar->GetChildValue(key), nullptr), 0.0f) << key;
        }
    }
    for (const char* task : {"CPhysicsPathObject::GetInput", "CPathFinder::FindNextMove::CheckAccident",
                             "CPathFinder::FindNextMove::NewSubGoal", "CPathFinder::FindNextMove::Goto"})
        EXPECT_NE(tasks->FindChild("Periodic", task), nullptr) << task;

    Zelm::CConfigNode* services = root->GetChild("Services");
    ASSERT_NE(services, nullptr);
    Zelm::CGraphManager* graphs = l.ai->GlobalService<Zelm::CGraphManager>();
    ASSERT_NE(graphs, nullptr);
    Zelm::CNamedGraph* move = graphs->FindNamedGraph("MoveGraph");
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->updateWithPathObjects, 1);
    EXPECT_EQ(move->additionalDataCount, 0u); // a first-edge table would bypass every path object
    const char* maxObjects = nullptr;
    for (uint32_t i = 0; i < services->GetChildCount(); ++i) {
        Zelm::CConfigNode* s = services->GetChildAt(i);
        const char* cls = s->GetChildValue("Class");
        if (cls && std::string(cls) == "CPathObjectManager")
            maxObjects = s->GetChildValue("MaxNbPathObjects");
    }
    ASSERT_NE(maxObjects, nullptr);
    EXPECT_GE(std::atoi(maxObjects), int(l.objects.size()));

    // The soldiers' description resolves to the brain with its agent and path finder.
    Zelm::CConfigNode* soldier = Zelm::FindEntityDescription(l.ai, "BureauxEntity");
    ASSERT_NE(soldier, nullptr);
    EXPECT_STREQ(soldier->GetChildValue("Class"), "CDefaultEntityClass");
    EXPECT_STREQ(soldier->GetChildValue("ActionClass"), "CDefaultActionClass");
    Zelm::CConfigNode* brain = soldier->GetChild("Brain");
    ASSERT_NE(brain, nullptr);
    EXPECT_STREQ(brain->GetChildValue("Class"), "CSoldierBrain");
    int agents = 0, finders = 0;
    for (uint32_t i = 0; i < brain->GetChildCount(); ++i) {
        Zelm::CConfigNode* c = brain->GetChildAt(i);
        if (c->GetTag() && strcasecmp(c->GetTag(), "Agent") == 0) {
            ++agents;
            EXPECT_STREQ(c->GetChildValue("Class"), "CGotoAgent");
        }
        if (c->GetTag() && strcasecmp(c->GetTag(), "Service") == 0) {
            ++finders;
            EXPECT_STREQ(c->GetChildValue("Class"), "CPathFinder");
            EXPECT_STREQ(c->GetChildValue("Graph"), "MoveGraph");
            ASSERT_NE(c->GetChildValue("DistGoal"), nullptr);
            EXPECT_LT(std::strtof(c->GetChildValue("DistGoal"), nullptr), 0.6f);
        }
    }
    EXPECT_EQ(agents, 1);
    EXPECT_EQ(finders, 1);
    Zelm::ReleaseEntityDescription(soldier);

    const std::pair<const char*, const char*> paths[] = {
        {"BridgePathObject", "CBridgePathObject"},   {"PhysicsPathObject", "CPhysicsPathObject"},
        {"LiftPathObject", "CLiftPathObject"},       {"TeleporterPathObject", "CTeleporterPathObject"},
        {"LaserPathObject", "CLaserPathObject"},     {"DoorPathObject", "CDoorPathObject"},
        {"BumperPathObject", "CBumperPathObject"},   {"JumpPathObject", "CJumpPathObject"}};
    for (auto [name, cls] : paths) {
        Zelm::CConfigNode* d = Zelm::FindEntityDescription(l.ai, name);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_STREQ(d->GetChildValue("Class"), cls);
        if (std::string(name) == "PhysicsPathObject") {
            ASSERT_NE(d->GetChildValue("LinkedEdgeMax"), nullptr);
            EXPECT_LE(std::atoi(d->GetChildValue("LinkedEdgeMax")), 32);
        }
        Zelm::ReleaseEntityDescription(d);
    }
}

// MoveGraph as the library reads it from the .AIS file is the graph the compiler wrote out as
// text beside the world: the same vertices in the same order, the same edges.
TEST(BureauxData, GraphBlockReadsBackAsWritten) {
    BUREAUX_LEVEL_OR_SKIP(l);
    std::ifstream in(l.game + "/bureaux/MoveGraph.txt");
    ASSERT_TRUE(in.good());
    std::vector<V3> vertices;
    std::vector<std::pair<int32_t, int32_t>> edges;
    float coverage = -1.0f;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string word;
        s >> word;
        if (word == "#") {
            const size_t at = line.find("coverage ");
            if (at != std::string::npos)
                coverage = std::strtof(line.c_str() + at + 9, nullptr);
        } else if (word == "v") {
            size_t i;
            V3 p;
            s >> i >> p.x >> p.y >> p.z;
            ASSERT_EQ(i, vertices.size());
            vertices.push_back(p);
        } else if (word == "e") {
            int32_t a, b;
            s >> a >> b;
            edges.push_back({a, b});
        }
    }
    Zelm::CSpatialGraph* g = l.graph;
    ASSERT_EQ(g->GetVertexCount(), int32_t(vertices.size()));
    ASSERT_EQ(g->GetEdgeCount(), int32_t(edges.size()));
    EXPECT_EQ(g->GetHighestVertexIndex(), g->GetVertexCount() - 1);
    EXPECT_FLOAT_EQ(g->GetCoverageDistance(), coverage);
    for (int32_t i = 0; i < g->GetVertexCount(); ++i) {
        const V3 p = ToV3(g->GetVertex(i)->data.position);
        EXPECT_TRUE(p == vertices[size_t(i)]) << "vertex " << i;
    }
    for (int32_t i = 0; i < g->GetEdgeCount(); ++i) {
        Zelm::CGraphEdge* e = g->GetEdge(i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->source->index, edges[size_t(i)].first) << "edge " << i;
        EXPECT_EQ(e->target->index, edges[size_t(i)].second) << "edge " << i;
        EXPECT_FLOAT_EQ(e->data.cost, e->data.length);
    }
}

// The Path camera's tour (the camera flies along the spline from 0 to 0.9, looking 0.02 ahead)
// passes over the level without going through any of it.
TEST(BureauxConfig, CameraTourFliesClearOfTheLevel) {
    BUREAUX_LEVEL_OR_SKIP(l);
    Engine::Spline* tour = Engine::ReadSplineFile((l.game + "/models/gyrewood/spline.zbn").c_str());
    ASSERT_NE(tour, nullptr);
    int over = 0, samples = 0;
    for (float t = 0.0f; t <= 0.92f; t += 0.005f, ++samples) {
        V3 p;
        ASSERT_TRUE(Engine::SplinePointAt(tour, t, Engine::kSplineSmooth, &p, nullptr));
        SphereTestRecord record;
        EXPECT_FALSE(l.level->SphereTest(p.x, p.y, p.z, 0.3f, &record)) << "at t = " << t;
        float distance = 0;
        Vec3 normal;
        over += l.level->RayTest(p, p - V3{0, 20, 0}, true, &distance, &normal, nullptr);
    }
    Engine::DestroySpline(tour);
    EXPECT_GT(over, samples * 3 / 4); // most of the way over the level itself
}

} // namespace
