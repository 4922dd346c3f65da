// Level objects on the simulated clock with characters in the level: the lift's stops, waits,
// travel and rider; a switch that stops it and a held click; a door pushed open that swings back;
// a bumper's throw and landing; a teleporter's entry; the laser cycle.

#include "LevelObjectTestScene.h"

#include <cmath>

using namespace LevelObjectTests;

namespace {

class LevelObjectMotionTest : public LevelObjectFixture {};

// p1 on the ground, p2 level with the ledge: 2.75 up at 2 units a second (1.375 s), 3 s waits.
// A character rides up, walks off onto the ledge during the wait and stays there when the lift
// goes back down.
TEST_F(LevelObjectMotionTest, LiftTravelsWaitsAndCarriesARider) {
    const V3 p1(0.0f, 0.15f, 0.0f), p2(0.0f, 2.9f, 0.0f);
    CLift* lift = MakeLift(p1, p2);
    ASSERT_NE(lift->body, nullptr);
    ASSERT_NE(lift->joint, nullptr);
    LevelTests::ExpectNear(BodyPosition(lift->body), p1); // placed once p1 is read
    EXPECT_EQ(lift->state, CLift::MovingToP2);
    EXPECT_NEAR(lift->travelLength, 2.75f, 1e-5f);
    CCharacter* rider = MakeCharacter(V3(0.0f, 0.25f, 0.0f));

    struct Change {
        int state;
        float at;
    };
    std::vector<Change> changes;
    float worstLag = 0.0f, worstRide = 0.0f;
    int state = lift->state;
    const int frames = int(10.0f / kDt);
    for (int i = 1; i <= frames; ++i) {
        const float t = float(i) * kDt;
        // The rider walks off toward the ledge once the lift has stopped up there.
        rider->forwardSpeed = t > 2.0f && t < 3.0f ? 1.5f : 0.0f;
        Frame();
        if (lift->state != state) {
            state = lift->state;
            changes.push_back({state, t});
        }
        worstLag = std::max(worstLag, Engine::Length(BodyPosition(lift->body) - lift->position));
        if (t < 1.375f)
            worstRide =
                std::max(worstRide, std::fabs(rider->GetPosition().y - (lift->position.y + 0.1f)));
    }
    // 3 -> 1 -> 2 -> 0 -> 3 at 1.375 s, 3 s later, 1.375 s later and 3 s later.
    ASSERT_EQ(changes.size(), 4u);
    const int states[4] = {CLift::WaitingAtP2, CLift::MovingToP1, CLift::WaitingAtP1,
                           CLift::MovingToP2};
    const float times[4] = {1.375f, 4.375f, 5.75f, 8.75f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(changes[k].state, states[k]) << k;
        EXPECT_NEAR(changes[k].at, times[k], 2.5f * kDt) << k;
    }
    EXPECT_LT(worstLag, 0.1f);  // the platform keeps to its target
    EXPECT_LT(worstRide, 0.2f); // the rider stood on the deck all the way up
    // The rider is on the ledge; the lift went down without it and is rising again.
    EXPECT_GT(rider->GetPosition().z, 1.3f);
    EXPECT_NEAR(rider->GetPosition().y, 3.0f, 0.1f);
    EXPECT_EQ(rider->jumpState, 0);
    EXPECT_LT(lift->position.y, 2.9f);
}

// The stops are exact whatever the frame times: a frame of 0.3 s would overshoot p2 by 0.1, the
// lift still stops on p2, and then on p1.
TEST_F(LevelObjectMotionTest, LiftStopsExactlyOnItsEnds) {
    CLift* lift = MakeLift(V3(5.0f, 1.0f, 5.0f), V3(5.0f, 1.5f, 5.0f));
    lift->Update(0.3f);
    EXPECT_EQ(lift->state, CLift::WaitingAtP2);
    LevelTests::ExpectNear(lift->position, lift->p2, 1e-6f);
    Vec3 v;
    lift->GetVelocity(&v);
    LevelTests::ExpectNear(v, V3());
    lift->Update(3.1f);
    EXPECT_EQ(lift->state, CLift::MovingToP1);
    lift->Update(0.1f);
    lift->GetVelocity(&v);
    LevelTests::ExpectNear(v, V3(0.0f, -CLift::kSpeed, 0.0f));
    lift->Update(0.2f);
    EXPECT_EQ(lift->state, CLift::WaitingAtP1);
    LevelTests::ExpectNear(lift->position, lift->p1, 1e-6f);
}

// A switch on the floor under the middle of the screen: while it is off the lift stands still;
// the left button held on it toggles it every 0.25 s at most (a frame past 0.25 s of timer); a
// single click toggles once.
TEST_F(LevelObjectMotionTest, SwitchStopsTheLiftAndAHeldClickTogglesEveryQuarterSecond) {
    CSwitch* button = MakeSwitch("Lift1", V3(0.0f, 0.0f, -5.0f));
    CSwitch* other = MakeSwitch("lift1", V3(0.0f, 0.0f, 5.0f)); // the last of the name wins
    CLift* lift = MakeLift(V3(6.0f, 0.15f, 6.0f), V3(6.0f, 4.15f, 6.0f), "LIFT1");
    ASSERT_EQ(lift->switchObject, other);
    lift->switchObject = button;
    AttachMainCamera(V3(0.0f, 5.0f, -12.0f), V3(0.0f, 0.0f, -5.0f));
    CInputManager* input = CInputManager::GetInstance();
    input->mouseX = 320.0f;
    input->mouseY = 240.0f;
    auto visible = [](const CSwitch* s) {
        std::vector<int> v;
        for (const CGameClump* m : s->models)
            v.push_back(m->IsVisible() && m->inWorld);
        return v;
    };
    EXPECT_EQ(visible(button), (std::vector<int>{0, 1, 1, 0})); // green on, red off
    LevelTests::ExpectNear(Engine::GetFrameMatrix(button->models[CSwitch::RedOn]->GetFrame())->pos,
                           V3(0.0f, -0.5f, -5.0f));

    // Held for 1 s from the start: toggles at frames 17, 34 and 51 (timer 17/64 > 0.25).
    input->leftButton = 1;
    std::vector<int> toggles;
    std::vector<float> travelled;
    bool wasOn = button->on;
    for (int i = 1; i <= 64; ++i) {
        Frame();
        if (button->on != wasOn)
            toggles.push_back(i);
        wasOn = button->on;
        travelled.push_back(lift->travelled);
    }
    EXPECT_EQ(toggles, (std::vector<int>{17, 34, 51}));
    EXPECT_FALSE(button->on);
    EXPECT_TRUE(other->on);                                     // 10 away: not clicked
    EXPECT_EQ(visible(button), (std::vector<int>{1, 0, 0, 1})); // green off, red on
    // The lift moved only while the switch was on: frames 1 to 16 and 34 to 50.
    EXPECT_NEAR(travelled[15], 16 * 2.0f * kDt, 1e-4f);
    EXPECT_FLOAT_EQ(travelled[32], travelled[16]);
    EXPECT_NEAR(travelled[49], travelled[32] + 17 * 2.0f * kDt, 1e-4f);
    EXPECT_FLOAT_EQ(travelled[63], travelled[50]);

    // Released, then one frame of click long after: one toggle.
    input->leftButton = 0;
    Run(1.0f);
    EXPECT_FALSE(button->on);
    input->leftButton = 1;
    Frame();
    input->leftButton = 0;
    Run(1.0f);
    EXPECT_TRUE(button->on);
    EXPECT_EQ(visible(button), (std::vector<int>{0, 1, 1, 0}));
}

// A door across x = 0 with leaves along z: a character walking into a leaf pushes it open; once
// it has gone the springs close the door again.
TEST_F(LevelObjectMotionTest, DoorPushedOpenSwingsBack) {
    Attributes a{{"px", "0"},      {"py", "0.55"}, {"pz", "0"},    {"width", "1"}, {"height", "1"},
                 {"depth", "0.1"}, {"axis", "0"},  {"pw1x", "-2"}, {"pw1y", "0"},  {"pw1z", "0"},
                 {"pw2x", "2"},    {"pw2y", "0"},  {"pw2z", "0"}};
    CDoor* door = Make<CDoor>("Door", a);
    ASSERT_TRUE(world->AddDoor(door));
    CCharacter* walker = MakeCharacter(V3(-2.0f, 0.0f, 1.02f));
    Frame(); // builds the leaves
    ASSERT_EQ(door->build, 0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(door->leaves[i], nullptr) << i;
        ASSERT_NE(door->hinges[i], nullptr) << i;
        ASSERT_NE(door->meshes[i], nullptr) << i;
    }
    LevelTests::ExpectNear(door->leafCentre[0], V3(0.0f, 1.05f, 1.02f));
    LevelTests::ExpectNear(door->hingeOffset[1], V3(0.0f, 0.0f, -1.0f));
    LevelTests::ExpectNear(BodyPosition(door->leaves[0]), door->leafCentre[0], 1e-3f);
    const int bodies =
        Physics::GetPhysicsBodyCount(Physics::GetPhysicsContext(world->physicsWorld));

    // Sideways along the frame's right vector, +x, through the first leaf.
    walker->lateralSpeed = 2.0f;
    float widest = 0.0f;
    for (int i = 0; i < int(2.0f / kDt); ++i) {
        Frame();
        widest = std::max(widest, std::fabs(Physics::GetJointAngle(door->hinges[0])));
    }
    EXPECT_GT(widest, 0.3f);
    EXPECT_LT(widest, float(M_PI) / 2 + 0.05f);
    EXPECT_LT(std::fabs(Physics::GetJointAngle(door->hinges[1])), 0.05f); // the other stays
    // Out of the way: within 4 s the door is shut again, its hinge line where it was.
    walker->lateralSpeed = 0.0f;
    walker->SetPosition(V3(-6.0f, 0.4f, -6.0f));
    Run(4.0f);
    EXPECT_LT(std::fabs(Physics::GetJointAngle(door->hinges[0])), 0.05f);
    const Engine::Matrix m = Physics::GetBodyMatrix(door->leaves[0]);
    LevelTests::ExpectNear(Engine::TransformPoint(m, door->hingeOffset[0]),
                           door->leafCentre[0] + door->hingeOffset[0], 0.02f);
    // Later updates build nothing more.
    EXPECT_EQ(Physics::GetPhysicsBodyCount(Physics::GetPhysicsContext(world->physicsWorld)),
              bodies);
}

// A door as the level's (leaves 2.2 high and 1.2 wide, their bottom 0.02 above the floor): a
// soldier's sphere (1 kg, radius 0.4) walking at 1.05 m/s across it, through the middle or off
// it, pushes the leaves open and is through within a few seconds (2.9 s unhindered); behind it
// the springs close them again.
class DoorCrossingTest : public LevelObjectFixture, public testing::WithParamInterface<float> {};

TEST_P(DoorCrossingTest, SphereWalksThroughAndTheLeavesCloseBehindIt) {
    const float aside = GetParam();
    Attributes a{{"px", "0"},       {"py", "0.57"},   {"pz", "0"},     {"width", "0.6"},
                 {"height", "1.1"}, {"depth", "0.1"}, {"axis", "0"},   {"pw1x", "-1.5"},
                 {"pw1y", "0.9"},   {"pw1z", "0"},    {"pw2x", "1.5"}, {"pw2y", "0.9"},
                 {"pw2z", "0"}};
    CDoor* door = Make<CDoor>("Door", a);
    ASSERT_TRUE(world->AddDoor(door));
    CCharacter* walker = MakeCharacter(V3(-1.5f, 0.0f, aside));
    Frame(); // builds the leaves
    ASSERT_NE(door->hinges[0], nullptr);
    ASSERT_NE(door->hinges[1], nullptr);

    walker->lateralSpeed = 1.05f; // +x, from pw1 toward pw2
    float widest[2] = {}, through = -1.0f;
    for (int i = 1; i <= int(8.0f / kDt) && through < 0.0f; ++i) {
        Frame();
        for (int k = 0; k < 2; ++k)
            widest[k] = std::max(widest[k], std::fabs(Physics::GetJointAngle(door->hinges[k])));
        if (walker->GetPosition().x >= 1.5f)
            through = float(i) * kDt;
    }
    ASSERT_GT(through, 0.0f) << "the sphere stuck at " << walker->GetPosition().x;
    EXPECT_LT(through, 5.0f);
    // The leaf it meets pushed well open, the other too when it comes through the middle.
    EXPECT_GT(std::max(widest[0], widest[1]), 0.8f);
    if (aside == 0.0f) {
        EXPECT_GT(std::min(widest[0], widest[1]), 0.8f);
    }
    for (int k = 0; k < 2; ++k)
        EXPECT_LT(widest[k], float(M_PI) / 2 + 0.05f) << k;
    walker->lateralSpeed = 0.0f;
    Run(3.0f);
    for (int k = 0; k < 2; ++k)
        EXPECT_LT(std::fabs(Physics::GetJointAngle(door->hinges[k])), 0.05f) << k;
}

INSTANTIATE_TEST_SUITE_P(Ways, DoorCrossingTest, testing::Values(0.0f, 0.25f, -0.25f),
                         [](const testing::TestParamInfo<float>& info) {
                             return info.param == 0.0f  ? std::string("Middle")
                                    : info.param > 0.0f ? std::string("TowardFirstLeaf")
                                                        : std::string("TowardSecondLeaf");
                         });

// Within 2.0 of p1 a character is thrown by (-6, 12, 0) and lands through the motion
// controller's jump. At 2.0 it stays.
TEST_F(LevelObjectMotionTest, BumperThrowsACharacterThatLands) {
    CBumper* bumper = MakeTwoPoints<CBumper>("Bumper", V3(6.0f, 0.0f, 0.0f), V3(-8.0f, 0.0f, 0.0f));
    ASSERT_TRUE(world->AddBumper(bumper));
    CCharacter* thrown = MakeCharacter(V3(6.0f + 1.99f, 0.0f, 0.0f));
    CCharacter* stays = MakeCharacter(V3(6.0f, 0.0f, 2.0f));
    Frame();
    EXPECT_EQ(stays->jumpVelocityGiven, 0);
    EXPECT_EQ(stays->CMotionController::jumpRequest, 0);
    LevelTests::ExpectNear(thrown->jumpVelocity, V3(-6.0f, 12.0f, 0.0f));
    // The bumped flag became the motion controller's jump request.
    EXPECT_EQ(thrown->CMotionController::jumpRequest, 1);
    EXPECT_EQ(thrown->bumped, 0);
    const float startX = thrown->GetPosition().x;
    float top = 0.0f;
    bool flew = false;
    for (int i = 0; i < int(3.5f / kDt); ++i) {
        Frame();
        top = std::max(top, thrown->GetPosition().y);
        flew = flew || thrown->jumpState == 2;
    }
    EXPECT_TRUE(flew);
    EXPECT_EQ(thrown->jumpState, 0); // landed
    // The take-off holds the velocity for 7 frames (just over 0.1 s), then the flight is free:
    // 7.2 up and 14.4 along from the take-off's end, about 8.3 and 15.5 in all.
    const float takeOff = 7 * kDt, vy = 12.0f - 10.0f * kDt;
    EXPECT_NEAR(top, 12.0f * takeOff + vy * vy / 20.0f, 0.2f);
    const float flight = takeOff + vy / 10.0f + std::sqrt(top / 5.0f);
    EXPECT_NEAR(thrown->GetPosition().x - startX, -6.0f * flight, 0.3f);
    EXPECT_NEAR(thrown->GetPosition().y, 0.0f, 0.1f);
    EXPECT_NEAR(stays->GetPosition().y, 0.0f, 0.05f);
}

// Nearer than 1.0 to the entry a character appears at the exit, its sphere with it; exactly 1.0
// away it stays.
TEST_F(LevelObjectMotionTest, TeleporterMovesCharactersNearItsEntry) {
    const V3 p1(-5.0f, 0.0f, -5.0f), p2(5.0f, 0.5f, -5.0f);
    CTeleporter* teleporter = MakeTwoPoints<CTeleporter>("Teleporter", p1, p2);
    ASSERT_TRUE(world->AddTeleporter(teleporter));
    CCharacter* near = MakeCharacter(p1 + V3(0.6f, 0.0f, -0.79f)); // 0.99 away
    CCharacter* edge = MakeCharacter(p1 + V3(0.0f, 0.0f, 1.0f));
    Frame();
    LevelTests::ExpectNear(near->GetPosition(), p2);
    LevelTests::ExpectNear(BodyPosition(near->GetBody()), p2, 0.01f); // one physics step on
    LevelTests::ExpectNear(edge->GetPosition(), p1 + V3(0.0f, 0.0f, 1.0f), 1e-3f);
    Run(1.0f);
    // It comes to stand at the exit.
    EXPECT_NEAR(near->GetPosition().x, p2.x, 0.05f);
    EXPECT_NEAR(near->GetPosition().y, 0.0f, 0.05f);
}

// The cycle counts from the start time: off until the timer passes timeOff, on for timeOn. Two
// beams sharing their first way point keep their own cycles.
TEST_F(LevelObjectMotionTest, LaserBeamsCycleFromTheirStartTimes) {
    auto beam = [&](float on, float off, float start) {
        Attributes a{{"p1x", "0"},      {"p1y", "1"},        {"p1z", "0"},           {"p2x", "4"},
                     {"p2y", "1"},      {"p2z", "0"},        {"pw1x", "1"},          {"pw1y", "0"},
                     {"pw1z", "-2"},    {"pw2x", "1"},       {"pw2y", "0"},          {"pw2z", "2"},
                     {"timeOn", F(on)}, {"timeOff", F(off)}, {"startTime", F(start)}};
        CLaserBeam* b = Make<CLaserBeam>("LaserBeam", a);
        EXPECT_TRUE(world->AddLaserBeam(b));
        return b;
    };
    CLaserBeam* a = beam(1.0f, 2.0f, 0.0f);
    CLaserBeam* b = beam(0.5f, 0.5f, 0.25f);
    EXPECT_FALSE(a->on);
    EXPECT_FLOAT_EQ(b->timer, 0.25f);
    // Each frame of 1/64 s; on at the frame after the timer passes.
    std::vector<float> aOn, bOn;
    bool wasA = false, wasB = false;
    for (int i = 1; i <= int(6.0f / kDt); ++i) {
        Frame();
        if (a->on != wasA)
            aOn.push_back(float(i) * kDt);
        if (b->on != wasB)
            bOn.push_back(float(i) * kDt);
        wasA = a->on;
        wasB = b->on;
    }
    // a: on after 2 s off, off after 1 s on, on again after 2 s off.
    ASSERT_EQ(aOn.size(), 3u);
    EXPECT_NEAR(aOn[0], 2.0f, 1.5f * kDt);
    EXPECT_NEAR(aOn[1], 3.0f, 2.5f * kDt);
    EXPECT_NEAR(aOn[2], 5.0f, 3.5f * kDt);
    // b: on after 0.25 s (0.5 - 0.25), then every 0.5 s.
    ASSERT_GE(bOn.size(), 3u);
    EXPECT_NEAR(bOn[0], 0.25f, 1.5f * kDt);
    EXPECT_NEAR(bOn[1] - bOn[0], 0.5f, 1.5f * kDt);
    EXPECT_NEAR(bOn[2] - bOn[1], 0.5f, 1.5f * kDt);
}

} // namespace
