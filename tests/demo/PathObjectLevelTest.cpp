// The lift and laser path objects with the framework's own objects running their cycles on the
// test level: a scripted soldier walks where the object aims it and rides the platform.

#include "DemoFixtures.h"
#include "PathObjectTestRig.h"
#include "framework/level/LevelObjects.h"

#include <cmath>
#include <unistd.h>
#include <vector>

using namespace DemoTests;
using namespace PathObjectTests;

namespace {

using Engine::V3;
constexpr float kFrame = 0.05f;
constexpr float kWalk = 3.0f; // metres per second

class LevelObjectsTest : public TestLevelFixture {
protected:
    void SetUp() override {
        TestLevelFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(clock.Install());
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous = cwd;
        ASSERT_EQ(chdir(game.c_str()), 0); // the lift's model is found from the game folder
    }
    void TearDown() override {
        if (!previous.empty() && chdir(previous.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << previous;
        TestLevelFixture::TearDown();
    }
    // Walks the soldier toward the aim, horizontally.
    static void Walk(TestSoldier& soldier, const CVector3& aim) {
        CVector3 p = soldier.GetPosition();
        const float dx = aim.x - p.x, dz = aim.z - p.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        const float step = std::min(d, kWalk * kFrame);
        if (d > 0.0f) {
            p.x += dx / d * step;
            p.z += dz / d * step;
        }
        soldier.SetPosition(p);
    }

    FrameClock clock;
    std::string previous;
};

// A lift from the floor (p1 at the origin) up 3 to a ledge; the way points are 2 off each side.
TEST_F(LevelObjectsTest, ASoldierWaitsForTheLiftRidesItAndGetsOffAtTheTop) {
    struct Case {
        const char* name;
        float startX;
        bool startsWaitingAtP1;
        float earliestBoarding; // seconds
    };
    const Case cases[] = {
        // Arrives while the platform goes up: boards when it is back down (1.5 + 3 + 1.5 s).
        {"platform away", -4.0f, false, 5.9f},
        // Arrives while it waits below: lets it go, boards when it is back (3 + 1.5 + 3 + 1.5).
        {"platform waiting", -2.3f, true, 8.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLift lift;
        ASSERT_TRUE(lift.Load());
        std::vector<const char*> attributes = {"p1x",  "0", "p1y",  "0", "p1z",  "0",  "p2x",  "0",
                                               "p2y",  "3", "p2z",  "0", "pw1x", "-2", "pw1y", "1",
                                               "pw1z", "0", "pw2x", "2", "pw2y", "4",  "pw2z", "0",
                                               nullptr};
        ASSERT_TRUE(lift.StartElement("Lift", attributes.data()));
        if (c.startsWaitingAtP1)
            lift.state = CLift::WaitingAtP1;
        CLiftPathObject o("lift", &lift);
        ASSERT_TRUE(o.Initialize(nullptr));
        TestSoldier soldier(ISoldierTraits::Walker, CVector3(c.startX, 1.0f, 0.0f));

        float boarded = -1.0f, arrivedAt = -1.0f;
        int32_t stateAtBoarding = -1;
        for (int k = 1; k < 600 && arrivedAt < 0.0f; ++k) {
            const float t = float(k) * kFrame;
            lift.Update(kFrame);
            // On the platform the soldier stands 1 above it and goes with it.
            CVector3 p = soldier.GetPosition();
            if (std::fabs(p.x - lift.position.x) < 1.0f && std::fabs(p.z - lift.position.z) < 1.0f)
                p.y = lift.position.y + 1.0f;
            soldier.SetPosition(p);
            clock.At(t);
            const int32_t phaseBefore = o.GetPhase();
            const Move m = Ask(o, soldier);
            if (phaseBefore < 3 && o.GetPhase() >= 3 && boarded < 0.0f) {
                boarded = t;
                stateAtBoarding = lift.state;
            }
            if (m.arrived)
                arrivedAt = t;
            else if (!m.handled)
                Walk(soldier, m.aim);
        }
        EXPECT_GE(boarded, c.earliestBoarding);
        EXPECT_EQ(stateAtBoarding, CLift::WaitingAtP1);
        ASSERT_GT(arrivedAt, 0.0f) << "never got off";
        EXPECT_NEAR(soldier.GetPosition().y, 4.0f, 1e-4f) << "on the ledge";
        EXPECT_LT(std::fabs(soldier.GetPosition().x - 2.0f), CLiftPathObject::kNear);
        EXPECT_EQ(o.GetUser(), nullptr);
        lift.Release();
    }
}

// A beam on for 1 s and off for 1.2 s: the soldier crosses only once the beam has been off for
// more than 0.33 s, and the beam stays off until it is across.
TEST_F(LevelObjectsTest, ASoldierCrossesTheRunningBeamEarlyInAnOffPeriod) {
    CLaserBeam beam;
    beam.pw1 = V3{0.0f, 1.0f, 0.0f};
    beam.pw2 = V3{0.0f, 1.0f, 2.0f};
    beam.timeOn = 1.0f;
    beam.timeOff = 1.2f;
    beam.on = true;
    CLaserPathObject o("laser", &beam);
    ASSERT_TRUE(o.Initialize(nullptr));
    TestSoldier soldier(ISoldierTraits::Walker, CVector3(0.0f, 1.0f, -1.5f));
    float lastOn = 0.0f, crossingStart = -1.0f, arrivedAt = -1.0f;
    for (int k = 1; k < 400 && arrivedAt < 0.0f; ++k) {
        const float t = float(k) * kFrame;
        beam.Update(kFrame);
        if (beam.on)
            lastOn = t; // the last frame that saw it on
        clock.At(t);
        const int32_t phaseBefore = o.GetPhase();
        const Move m = Ask(o, soldier);
        if (phaseBefore == 2 && o.GetPhase() == 3) {
            crossingStart = t;
            EXPECT_FALSE(beam.on);
            EXPECT_GT(t - lastOn, CLaserPathObject::kOffTime);
            EXPECT_LT(t - lastOn, CLaserPathObject::kOffTime + 2.0f * kFrame);
        }
        if (o.GetPhase() == 3 || m.arrived) {
            EXPECT_FALSE(beam.on) << "crossing at " << t;
        }
        if (m.arrived)
            arrivedAt = t;
        else if (!m.handled)
            Walk(soldier, m.aim);
    }
    EXPECT_GT(crossingStart, 0.0f);
    ASSERT_GT(arrivedAt, 0.0f);
    EXPECT_GT(soldier.GetPosition().z, 1.3f);
}

} // namespace
