// Start-up on edited copies of the bureaux level, looked at right after Init, before the first
// frame: which physical bodies become the bridge and which the crates (the distance rule, and the
// scan of the clump list that ends at the first lift or soldier body), the soldiers as Init
// leaves them, and AI data that is there but cannot be read.

#include "StartupSupport.h"

#include "framework/objects/CharacterProfile.h"

#include <cmath>
#include <regex>

namespace E2E {
namespace {

using Engine::V3;

class StartupBodies : public StartupRun {
protected:
    // check runs after Init, before the first frame; then a few frames.
    void RunAfterInit(const std::function<void()>& check, long frames = 10) {
        bool checked = false;
        At(0, [&] {
            checked = true;
            ASSERT_TRUE(App()->IsRunning());
            check();
        });
        RunAll(frames);
        EXPECT_TRUE(checked);
    }

    static int Count(const Zelm::CClassInfo* info) {
        if (info == &CBridgePathObject::s_classInfo)
            return CBridgePathObject::s_list.count;
        return CPhysicsPathObject::s_list.count;
    }
    // The crates "Physics0" to "Physics<n-1>" and no "Physics<n>".
    void ExpectCrates(int n) const {
        for (int i = 0; i <= n; ++i) {
            Zelm::CEntity* e = Entity(("Physics" + std::to_string(i)).c_str());
            if (i < n)
                EXPECT_NE(dynamic_cast<CPhysicsPathObject*>(e), nullptr) << "Physics" << i;
            else
                EXPECT_EQ(e, nullptr) << "Physics" << i;
        }
        EXPECT_EQ(Count(&CPhysicsPathObject::s_classInfo), n);
    }
};

// Two bodies more after the level's four: one exactly 4.0 from (4.0, 3.2, 0.0), which is a
// crate, and one nearer, which is a second "Bridge".
TEST_F(StartupBodies, ABodyExactly4AwayIsACrateAndEveryNearerOneABridge) {
    ASSERT_TRUE(UseConfig([](const std::string& c) {
        return Replace(
            c, "</Instances>",
            R"(<Instance model="Crate" px="8" py="3.2" pz="0" ox="0" oy="1" oz="0" angle="0"/>)"
            R"(<Instance model="Crate" px="4" py="3.2" pz="2" ox="0" oy="1" oz="0" angle="0"/>)"
            "</Instances>");
    }));
    RunAfterInit([&] {
        EXPECT_EQ(Count(&CBridgePathObject::s_classInfo), 2);
        ExpectCrates(4);
        // The fourth crate is the body at (8, 3.2, 0).
        Zelm::CEntity* fourth = Entity("Physics3");
        ASSERT_NE(fourth, nullptr);
        const V3 at = PositionOf(static_cast<const CGameClump*>(fourth->GetUserData()));
        EXPECT_FLOAT_EQ(Engine::Length(at - V3{4.0f, 3.2f, 0.0f}), 4.0f);
        // The others are made as ever.
        EXPECT_NE(Entity("Lift0"), nullptr);
        EXPECT_NE(Entity("Soldier2"), nullptr);
    });
}

// The lift (with its switch) before the bodies: its platform is the first physical clump and the
// scan ends there, so no body gets an entity.
TEST_F(StartupBodies, TheScanEndsAtTheFirstLiftBody) {
    ASSERT_TRUE(UseConfig([](const std::string& c) {
        const std::regex lift(R"re((\s*<Switch name="LiftSwitch"[^>]*/>\s*<Lift [^>]*/>))re");
        std::smatch m;
        if (!std::regex_search(c, m, lift))
            return c;
        std::string moved = c;
        moved.erase(size_t(m.position(0)), size_t(m.length(0)));
        return Replace(moved, "<Physics>", m.str(1) + "\n  <Physics>");
    }));
    RunAfterInit([&] {
        EXPECT_NE(Entity("Lift0"), nullptr);
        EXPECT_EQ(Entity("Bridge"), nullptr);
        EXPECT_EQ(Count(&CBridgePathObject::s_classInfo), 0);
        ExpectCrates(0);
    });
}

// Without a lift the first soldier's sphere, added by Init before the scan, ends it: the level's
// bodies get their entities, the soldiers' spheres none.
TEST_F(StartupBodies, TheScanEndsAtTheFirstSoldierBody) {
    ASSERT_TRUE(UseConfig([](const std::string& c) { return Replace(c, R"(<Lift [^>]*/>)", ""); }));
    RunAfterInit([&] {
        EXPECT_EQ(Level()->liftCount, 0);
        EXPECT_EQ(Entity("Lift0"), nullptr);
        EXPECT_EQ(Count(&CBridgePathObject::s_classInfo), 1);
        ExpectCrates(3);
    });
}

// Three beams more, each with the first beam's first way point but for one coordinate: none is
// paired, each gets its own "LaserBeam%d"; the level's second beam stays the first's pair.
TEST_F(StartupBodies, ABeamIsPairedOnlyWhenItsFirstWayPointIsTheSame) {
    ASSERT_TRUE(UseConfig([](const std::string& c) {
        std::string beams;
        for (const char* pw1 :
             {R"(pw1x="-13.4" pw1y="4.4" pw1z="34.75")", R"(pw1x="-13.5" pw1y="4.5" pw1z="34.75")",
              R"(pw1x="-13.5" pw1y="4.4" pw1z="34.7")"})
            beams +=
                std::string(R"(<LaserBeam p1x="-11" p1y="4.4" p1z="32" p2x="-11" p2y="4.4" )") +
                R"(p2z="37.5" )" + pw1 +
                R"( pw2x="-8.5" pw2y="4.4" pw2z="34.75" timeOn="1.5" timeOff="1.5" )"
                R"(startTime="0"/>)";
        return Replace(c, R"((<Bumper ))", beams + "\n  $1");
    }));
    RunAfterInit([&] {
        ASSERT_EQ(Level()->laserBeamCount, 5);
        auto* first = dynamic_cast<CLaserPathObject*>(Entity("LaserBeam0"));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->GetSecondBeam(), Level()->laserBeams[1]);
        EXPECT_EQ(Entity("LaserBeam1"), nullptr);
        for (int i = 2; i < 5; ++i) {
            SCOPED_TRACE(i);
            auto* laser =
                dynamic_cast<CLaserPathObject*>(Entity(("LaserBeam" + std::to_string(i)).c_str()));
            ASSERT_NE(laser, nullptr);
            EXPECT_EQ(laser->GetFirstBeam(), Level()->laserBeams[i]);
            EXPECT_EQ(laser->GetSecondBeam(), nullptr);
        }
    });
}

// Each soldier as Init leaves it: its fixed start (the configured start point is overwritten
// first), its profile, yaw 100, running, animated, driven by the AI, in the level. A fourth has
// no profile (so no model to place) but the same mode and flags, and the running start point ends
// 1.0 past its start (-24.38, 2.31, 1.0).
TEST_F(StartupBodies, SoldiersAsInitLeavesThem) {
    ASSERT_TRUE(UseConfig([](const std::string& c) {
        return Replace(Replace(c, R"(<InitialPosition x="-25.38" y="2.31" z="9.2"/>)",
                               R"(<InitialPosition x="1" y="2" z="3"/>)"),
                       R"(<Characters number="3"/>)", R"(<Characters number="4"/>)");
    }));
    RunAfterInit([&] {
        const V3 starts[3] = {
            {-25.38f, 2.31f, 9.2f}, {-22.38f, 2.31f, 1.0f}, {-25.38f, 2.31f, 1.0f}};
        const char* const profiles[3] = {"RedSoldier", "GreenSoldier", "BlueSoldier"};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            CCharacter* c = SoldierCharacter(i);
            ASSERT_NE(c, nullptr);
            ASSERT_NE(c->profile, nullptr);
            EXPECT_STREQ(c->profile->name, profiles[i]);
            const V3 at = c->GetPosition();
            EXPECT_NEAR(at.x, starts[i].x, 1e-4f);
            EXPECT_NEAR(at.y, starts[i].y, 1e-4f);
            EXPECT_NEAR(at.z, starts[i].z, 1e-4f);
            // Yaw 100 degrees about y: the frame's at axis is (sin 100, 0, cos 100).
            const Engine::Matrix& m = Engine::GetFrameLTM(c->GetFrame());
            EXPECT_NEAR(std::atan2(m.at.x, m.at.z) * 180.0 / M_PI, 100.0, 0.01);
            EXPECT_EQ(c->moveMode, int32_t(CCharacter::ModeRun));
            EXPECT_EQ(c->animationEnabled, 1);
            EXPECT_EQ(c->playerControlled, 0);
            EXPECT_NE(std::find(Level()->clumps.begin(), Level()->clumps.end(), c),
                      Level()->clumps.end());
            EXPECT_EQ(App()->GetSoldierEntity(i)->GetUserData(), c);
        }
        CCharacter* fourth = SoldierCharacter(3);
        ASSERT_NE(fourth, nullptr);
        EXPECT_EQ(fourth->profile, nullptr);
        EXPECT_EQ(fourth->moveMode, int32_t(CCharacter::ModeRun));
        EXPECT_EQ(fourth->animationEnabled, 1);
        EXPECT_EQ(fourth->playerControlled, 0);
        const V3 end = App()->GetStartPoint();
        EXPECT_NEAR(end.x, -23.38f, 1e-4f);
        EXPECT_NEAR(end.y, 2.31f, 1e-4f);
        EXPECT_NEAR(end.z, 1.0f, 1e-4f);
    });
}

// AI data that opens but is no AI data file: start-up stops at the world, with the message, and
// the frames go on.
TEST_F(StartupBodies, AnUnreadableAiDataFileStopsAtTheWorld) {
    ASSERT_TRUE(UseGameCopy({}, {{"data/bureaux.ais", "this is not an AI data file\n"}}));
    maxFrames = 30;
    Run();
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(Frames(), 30);
    EXPECT_EQ(App()->GetFailedStep(), CDemoApplication::InitAiWorld);
    EXPECT_EQ(App()->GetAiWorld(), nullptr);
    EXPECT_EQ(App()->GetSoldier(0), nullptr);
    EXPECT_EQ(App()->GetPanel(0), nullptr);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("data/bureaux.ais"), std::string::npos) << Messages()[0];
}

} // namespace
} // namespace E2E
