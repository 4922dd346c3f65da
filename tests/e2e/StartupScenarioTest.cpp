// The demo's start-up on the bureaux level: every soldier and path-object entity is made and the
// path objects take their edges; without the AI data file the start-up is reported and frames go
// on without a crash.

#include "DemoRun.h"

#include "zelm/core/ClassInfo.h"

#include <regex>

namespace E2E {
namespace {

using Engine::V3;

// The physics instances of config.xml met before the first lift, in order.
std::vector<V3> BodiesBeforeFirstLift(const std::string& config) {
    std::vector<V3> out;
    const size_t lift = config.find("<Lift ");
    const std::regex instance(
        R"re(<Instance [^>]*px="([-0-9.e]+)" py="([-0-9.e]+)" pz="([-0-9.e]+)")re");
    const std::string head = config.substr(0, lift);
    for (std::sregex_iterator it(head.begin(), head.end(), instance), end; it != end; ++it)
        out.push_back({std::stof((*it)[1]), std::stof((*it)[2]), std::stof((*it)[3])});
    return out;
}

int CountElements(const std::string& config, const std::string& name) {
    int n = 0;
    for (size_t at = config.find("<" + name + " "); at != std::string::npos;
         at = config.find("<" + name + " ", at + 1))
        ++n;
    return n;
}

const Zelm::CClassInfo* ClassOf(const Zelm::CEntity* e) {
    return e ? e->GetClassInfo() : nullptr;
}

using StartupScenario = DemoRun;

TEST_F(StartupScenario, EveryEntityIsMadeAndEveryPathObjectTakesItsEdges) {
    const std::string config = GameFile("config.xml");
    const std::vector<V3> bodies = BodiesBeforeFirstLift(config);
    ASSERT_FALSE(bodies.empty());
    int crates = 0, bridges = 0;
    for (const V3& b : bodies)
        (Engine::Length(b - V3{4.0f, 3.2f, 0.0f}) < 4.0f ? bridges : crates) += 1;
    ASSERT_EQ(bridges, 1);

    bool checkedStart = false;
    long cratesLinkedAt = -1;
    auto checkStart = [&] {
        checkedStart = true;
        {
            EXPECT_TRUE(InitSucceeded());
            // The soldiers with their brains, by creation order.
            const int kinds[3] = {ISoldierTraits::Jumper, ISoldierTraits::Pusher,
                                  ISoldierTraits::Walker};
            const V3 starts[3] = {{-25.38f, 2.31f, 9.2f}, {-22.38f, 2.31f, 1.0f},
                                  {-25.38f, 2.31f, 1.0f}};
            EXPECT_EQ(CSoldierBrain::GetBrainCount(), 3);
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE(i);
                Zelm::CEntity* e = Entity(("Soldier" + std::to_string(i)).c_str());
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(ClassOf(e), &CDefaultEntityClass::s_classInfo);
                EXPECT_EQ(e->GetUserData(), SoldierCharacter(i));
                CSoldierBrain* brain = dynamic_cast<CSoldierBrain*>(e->GetBrain());
                ASSERT_NE(brain, nullptr);
                EXPECT_EQ(brain, Brain(i));
                EXPECT_EQ(brain->GetKind(), kinds[i]);
                // Its legs and their path finder: without them a soldier never moves.
                EXPECT_NE(brain->GetPathFinder(), nullptr);
                EXPECT_NE(brain->GetGotoAgent(), nullptr);
                EXPECT_EQ(Panel(i)->GetBrain(), brain);
                ASSERT_NE(SoldierCharacter(i)->profile, nullptr);
                EXPECT_LT(Engine::Length(SoldierCharacter(i)->GetPosition() - starts[i]), 0.5f);
            }
            EXPECT_EQ(Entity("Soldier3"), nullptr);

            // The bridge and the crates.
            EXPECT_EQ(ClassOf(Entity("Bridge")), &CBridgePathObject::s_classInfo);
            for (int i = 0; i < crates; ++i)
                EXPECT_EQ(ClassOf(Entity(("Physics" + std::to_string(i)).c_str())),
                          &CPhysicsPathObject::s_classInfo)
                    << i;
            EXPECT_EQ(Entity(("Physics" + std::to_string(crates)).c_str()), nullptr);
            EXPECT_EQ(CPhysicsPathObject::s_list.count, crates);

            // The level objects, each by its index among its kind.
            struct Kind {
                const char* element;
                const char* prefix;
                const Zelm::CClassInfo* info;
            };
            const Kind objects[] = {
                {"Lift", "Lift", &CLiftPathObject::s_classInfo},
                {"Teleporter", "Teleporter", &CTeleporterPathObject::s_classInfo},
                {"Door", "Door", &CDoorPathObject::s_classInfo},
                {"Bumper", "Bumper", &CBumperPathObject::s_classInfo},
                {"JumpHelper", "JumpHelper", &CJumpPathObject::s_classInfo},
            };
            for (const Kind& k : objects) {
                const int n = CountElements(config, k.element);
                EXPECT_GT(n, 0) << k.element;
                for (int i = 0; i <= n; ++i)
                    EXPECT_EQ(ClassOf(Entity((k.prefix + std::to_string(i)).c_str())),
                              i < n ? k.info : nullptr)
                        << k.prefix << i;
            }
            // The two beams share their first way point: one laser, the second beam's number
            // left out.
            ASSERT_EQ(Level()->laserBeamCount, 2);
            Zelm::CEntity* laser = Entity("LaserBeam0");
            ASSERT_EQ(ClassOf(laser), &CLaserPathObject::s_classInfo);
            EXPECT_EQ(Entity("LaserBeam1"), nullptr);
            EXPECT_EQ(static_cast<CLaserPathObject*>(laser)->GetFirstBeam(), Level()->laserBeams[0]);
            EXPECT_EQ(static_cast<CLaserPathObject*>(laser)->GetSecondBeam(),
                      Level()->laserBeams[1]);

            // Every object but the crates has its edges of MoveGraph.
            for (const char* name :
                 {"Bridge", "Lift0", "Teleporter0", "Door0", "Door1", "Bumper0", "JumpHelper0",
                  "LaserBeam0"}) {
                const auto* object = dynamic_cast<const Zelm::CPathObject*>(Entity(name));
                ASSERT_NE(object, nullptr) << name;
                EXPECT_GT(object->GetLinkedCount(), 0u) << name;
            }
        }
    };
    onFrame = [&](long frame) {
        if (frame == 0)
            checkStart();
        // The crates link theirs at their first period.
        bool all = true;
        for (int i = 0; i < CPhysicsPathObject::s_list.count; ++i)
            all = all && CPhysicsPathObject::s_list.items[i]->GetLinkedCount() > 0;
        if (all && cratesLinkedAt < 0)
            cratesLinkedAt = frame;
        return cratesLinkedAt < 0;
    };
    maxFrames = 300;
    Run();
    EXPECT_TRUE(checkedStart);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(InitSucceeded());
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_GE(cratesLinkedAt, 0) << "some crate linked no edge in 5 s";
    // Every frame lasted 1/60 s, and the AI clock went with them.
    EXPECT_NEAR(Seconds(), Frames() * double(kFrameTime), 1e-3);
}

TEST_F(StartupScenario, WithoutTheAiDataFileStartUpIsReportedAndFramesGoOn) {
    ASSERT_TRUE(UseGameCopy({"data/bureaux.ais"}));
    maxFrames = 100;
    Run();
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(Frames(), 100);
    EXPECT_FALSE(InitSucceeded());
    EXPECT_EQ(App()->GetFailedStep(), CDemoApplication::InitAiDataFile);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("data/bureaux.ais"), std::string::npos) << Messages()[0];
    EXPECT_EQ(App()->GetAiWorld(), nullptr);
    EXPECT_EQ(App()->GetSoldier(0), nullptr);
    EXPECT_EQ(App()->GetPanel(0), nullptr);
    // Frames stop at the error; the application's own frame is safe all the same.
    App()->Update(kFrameTime);
    App()->Render();
    App()->Terminate();
}

} // namespace
} // namespace E2E
