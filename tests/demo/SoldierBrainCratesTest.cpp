// The Pusher's and the Jumper's crate machine on a row of vertices with crates on its edges: the
// crate-order search one evaluation per think, the plans of up to min(3, crates - 1) crates, the
// Pusher's approach, wait and push, the Jumper's approach, jump and jump from a crate, the
// path finder's "DistGoal" through every way out of the Jumper's approach, and one toggle flip
// per arrival.

#include "SoldierBrainTestRig.h"
#include "framework/level/Geometry.h"
#include "framework/view/Camera.h"
#include "framework/view/GameFont.h"
#include "platform/engine/render/RecordingDevice.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/text/Text2D.h"
#include "platform/physics/Physics.h"
#include "zelm/core/ActionSet.h"
#include "zelm/core/Actions.h"

#include <algorithm>

namespace {

using namespace SoldierBrainTests;

class SoldierBrainCrates : public BrainWorldTest {
protected:
    // The brain's debug view: one upright beam (a 12-vertex list, culling off) per point, in
    // the colours given; culling back on afterwards.
    static void ExpectBeams(CSoldierBrain* brain, const std::vector<CVector3>& at,
                            const std::vector<uint32_t>& colours) {
        Engine::UseRecordingDevice();
        Engine::RecordingDevice* device = Engine::GetRecordingDevice();
        device->Clear();
        brain->RenderDebug();
        const std::vector<const Engine::RecordedCall*> draws = device->Draws();
        ASSERT_EQ(draws.size(), at.size());
        for (size_t i = 0; i < draws.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(draws[i]->vertices3D.size(), 12u);
            EXPECT_EQ(draws[i]->states[Engine::StateCullMode], 1);
            // Up from the point, 4.0 long, 0.04 wide, across z and across x.
            Engine::Im3DVertex want[12];
            BuildCrossedQuads(want, V3{at[i].x, at[i].y, at[i].z}, V3{0.0f, 1.0f, 0.0f},
                              V3{0.0f, 0.0f, 1.0f}, V3{1.0f, 0.0f, 0.0f}, 4.0f, 0.04f, 1.0f);
            for (int v = 0; v < 12; ++v) {
                EXPECT_EQ(draws[i]->vertices3D[v].colour, colours[i]) << v;
                EXPECT_LT(Engine::Length(draws[i]->vertices3D[v].position - want[v].position),
                          1e-4f)
                    << v;
            }
        }
        EXPECT_EQ(Engine::GetRenderState(Engine::StateCullMode), 2);
    }

    // The Jumper and the Pusher at the row's start, both heading for area 1's first point.
    void MakeSoldiers() {
        jumper = AddSoldier(RowPoint(0));
        pusher = AddSoldier(RowPoint(0));
        ASSERT_NE(jumper.brain, nullptr);
        ASSERT_NE(pusher.brain, nullptr);
        ASSERT_EQ(jumper.brain->GetKind(), ISoldierTraits::Jumper);
        ASSERT_EQ(pusher.brain->GetKind(), ISoldierTraits::Pusher);
        ASSERT_NE(Finder(jumper), nullptr);
        jumper.brain->SetArea(1);
        pusher.brain->SetArea(1);
    }
    // Frames until the go-to agent has failed more than 16 times in a row: state 0.
    void UntilBlocked(const Soldier& s) {
        ASSERT_EQ(s.brain->GetComplexState(), CSoldierBrain::Trivial);
        int most = 0;
        for (int i = 0; i < 100 && s.brain->GetComplexState() == CSoldierBrain::Trivial; ++i) {
            Frame();
            if (s.brain->GetComplexState() == CSoldierBrain::Trivial)
                most = std::max(most, s.brain->GetFailureCounter());
        }
        ASSERT_EQ(s.brain->GetComplexState(), CSoldierBrain::Undefined)
            << "the crate blocks the way";
        EXPECT_EQ(most, 16) << "16 failures are borne, the 17th gives up";
        EXPECT_EQ(s.brain->GetFailureCounter(), 0);
    }

    Soldier jumper, pusher;
};

// Each think of the search spends one evaluation and skips those of earlier thinks: the direct
// way, then each crate alone, then the ordered pairs. Three crates: plans of up to two.
TEST_F(SoldierBrainCrates, TheCrateSearchSpendsOneEvaluationPerThink) {
    MakeWorld();
    CPhysicsPathObject* a = AddCrate(kCrateA);
    CPhysicsPathObject* c = AddCrate(kCrateC);
    AddCrate(kCrateFar);
    MakeSoldiers();
    UntilBlocked(pusher);
    CGotoAgent* legs = pusher.brain->GetGotoAgent();
    for (int done = 1; done <= 4; ++done) {
        if (done == 3) {
            // An area picked while searching goes to the go-to agent at the next think.
            legs->SetGoal(RowPoint(2));
            pusher.brain->SetArea(1);
        }
        Frame();
        ASSERT_EQ(pusher.brain->GetComplexState(), CSoldierBrain::SearchingPath);
        EXPECT_EQ(legs->GetGoal(), CSoldierBrain::GetAreaPoint(1, 0));
        EXPECT_EQ(pusher.brain->GetEvaluationsDone(), done);
        EXPECT_EQ(pusher.brain->GetCrateCount(), 3);
        EXPECT_FALSE(pusher.brain->GetActionSet()->Get<CActionSpeed>()->isSet)
            << "no walking while searching";
    }
    // The pair (A, C) is the fifth evaluation.
    Frame();
    ASSERT_EQ(pusher.brain->GetComplexState(), CSoldierBrain::GoToNextCrate);
    EXPECT_EQ(pusher.brain->GetChosenCrate(), a);
    EXPECT_EQ(pusher.brain->GetCratesToMove(), 2);
    ASSERT_EQ(pusher.brain->GetOrderCount(), 2);
    EXPECT_EQ(pusher.brain->GetCrateOrder(0), 0);
    EXPECT_EQ(pusher.brain->GetCrateOrder(1), 1);
    // Outside an evaluation every recorded crate blocks; a crate without record too.
    EXPECT_EQ(pusher.brain->IsCrateBlocking(a), 1);
    EXPECT_EQ(pusher.brain->IsCrateBlocking(c), 1);
    CPhysicsPathObject stranger("stranger", nullptr);
    EXPECT_EQ(pusher.brain->IsCrateBlocking(&stranger), 1);
    // The debug view marks the crate to deal with, then the order's crates by place.
    const CVector3 atA(kCrateA.x, kCrateA.y, kCrateA.z), atC(kCrateC.x, kCrateC.y, kCrateC.z);
    ExpectBeams(pusher.brain, {atA, atA, atC}, {0xC0FFFFFFu, 0xC0FFFFFFu, 0xC0FF0000u});
}

// The frame time a brain reads when it starts may come from an earlier world on a clock that
// has since gone back: the machine still runs.
TEST_F(SoldierBrainCrates, AClockThatWentBackDoesNotStopTheMachine) {
    const double start = g_now;
    g_now = start + 50.0;
    MakeWorld();
    MakeSoldiers();
    Frame();
    ReleaseWorld();
    g_now = start;
    MakeWorld();
    AddCrate(kCrateFar);
    AddCrate(kCrateA);
    MakeSoldiers();
    EXPECT_GT(pusher.brain->GetLastComplexThink(), float(g_now)) << "the earlier world's time";
    UntilBlocked(pusher);
    Frame();
    EXPECT_EQ(pusher.brain->GetComplexState(), CSoldierBrain::SearchingPath);
    g_now = start + 100.0; // later tests' clocks stay ahead of both worlds
}

// Plans hold at most crates - 1 crates: two crates both in the way make no plan, and a single
// crate is never searched; either way state 0 and a 10 s pause before the next try.
TEST_F(SoldierBrainCrates, PlansHoldFewerCratesThanTheLevelHas) {
    struct Case {
        const char* what;
        std::vector<V3> crates;
        int thinks; // thinks of the search before the pause
    };
    const Case cases[] = {
        {"one crate", {kCrateA}, 2},
        {"two crates in the way", {kCrateA, kCrateC}, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        MakeWorld();
        for (const V3& at : k.crates)
            AddCrate(at);
        MakeSoldiers();
        UntilBlocked(pusher);
        for (int i = 0; i < k.thinks; ++i)
            Frame();
        EXPECT_EQ(pusher.brain->GetComplexState(), CSoldierBrain::Undefined);
        EXPECT_FLOAT_EQ(pusher.brain->GetComplexDelay(), 10.0f);
        EXPECT_EQ(pusher.brain->GetEvaluationsDone(), k.thinks - 1);
        EXPECT_EQ(pusher.brain->GetChosenCrate(), nullptr);
        const float paused = pusher.brain->GetLastComplexThink();
        while (float(g_now) + kFrame - paused < 10.0f)
            Frame();
        EXPECT_EQ(pusher.brain->GetComplexState(), CSoldierBrain::Undefined) << "still paused";
        Frame();
        EXPECT_EQ(pusher.brain->GetComplexState(), CSoldierBrain::SearchingPath);
        ReleaseWorld(); // the next case in a world of its own
    }
}

// A crate boxed in on every side has no pushable face: no plan goes over it, not even the
// Jumper's, and the search pauses 10.0 s.
TEST_F(SoldierBrainCrates, NoPlanGoesOverACrateThatCannotMove) {
    MakeWorld();
    AddCrate(kCrateFar);
    CPhysicsPathObject* a = AddCrate(kCrateA);
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-2.5f, 2.5f}) {
            V3 at = kCrateA;
            (axis == 0 ? at.x : axis == 1 ? at.y : at.z) += side;
            AddBox(at);
        }
    MakeSoldiers();
    UntilBlocked(jumper);
    ASSERT_EQ(a->GetPushableFaceCount(), 0);
    // The direct way, the far crate, crate A: three thinks, and the pause at the fourth.
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(jumper.brain->GetComplexState(), CSoldierBrain::Undefined);
    EXPECT_FLOAT_EQ(jumper.brain->GetComplexDelay(), 10.0f);
    EXPECT_EQ(jumper.brain->GetEvaluationsDone(), 3);
    EXPECT_EQ(jumper.brain->GetChosenCrate(), nullptr);
}

// The Pusher: a plan with crate A, the walk to the push position behind its first pushable
// face, 1.5 s of wait turned toward the push, then the push at 4 m/s along the face. Its
// arrival in front of the crate flips the toggle once, however long it stays.
TEST_F(SoldierBrainCrates, ThePusherWalksBehindTheCrateWaitsAndPushesIt) {
    MakeWorld();
    CPhysicsPathObject* far = AddCrate(kCrateFar);
    CPhysicsPathObject* a = AddPhysicalCrate(kCrateA);
    ASSERT_NE(a, nullptr);
    MakeSoldiers();
    UntilBlocked(pusher);
    ASSERT_TRUE(FramesUntilState(pusher.brain, CSoldierBrain::GoToNextCrate, 10));
    EXPECT_EQ(pusher.brain->GetChosenCrate(), a);
    EXPECT_NE(pusher.brain->GetChosenCrate(), far);
    EXPECT_EQ(pusher.brain->GetCratesToMove(), 1);
    Frame(); // the approach starts
    const int face = pusher.brain->GetPushFace();
    EXPECT_EQ(face, a->GetPushableFace(0)) << "the first face with room behind it";
    const V3 stand = a->GetPushPosition(CPhysicsPathObject::GetOppositeFace(face));
    EXPECT_EQ(pusher.brain->GetTarget(), CVector3(stand.x, stand.y, stand.z));
    EXPECT_EQ(pusher.brain->GetGotoAgent()->GetGoal(), pusher.brain->GetTarget());
    EXPECT_EQ(pusher.brain->GetSavedTarget(), CSoldierBrain::GetAreaPoint(1, 0));

    // Brought behind the crate: the wait, then the push; the toggle flips once on arrival.
    Put(pusher, CVector3(stand.x, stand.y, stand.z));
    const uint8_t toggle = pusher.brain->GetToggle();
    int flips = 0;
    uint8_t last = toggle;
    auto watch = [&] {
        if (pusher.brain->GetToggle() != last)
            ++flips;
        last = pusher.brain->GetToggle();
    };
    Frame();
    watch();
    ASSERT_EQ(pusher.brain->GetComplexState(), CSoldierBrain::WaitBeforeAction);
    const float waitStart = float(g_now);
    while (float(g_now) + kFrame - waitStart <= 1.5f) {
        Frame();
        watch();
        ASSERT_EQ(pusher.brain->GetComplexState(), CSoldierBrain::WaitBeforeAction);
        const CActionRotate* rotate = pusher.brain->GetActionSet()->Get<CActionRotate>();
        const V3 d = a->GetFaceDirection(face);
        const float heading = std::acos(d.z) * (d.x < 0.0f ? -1.0f : 1.0f) * 180.0f * 0.31830996f;
        EXPECT_TRUE(rotate->isSet);
        EXPECT_NEAR(rotate->yaw, heading, 1e-3f);
    }
    Frame();
    watch();
    ASSERT_EQ(pusher.brain->GetComplexState(), CSoldierBrain::PushCrate);
    Physics::Body* body = a->GetClump()->body;
    ASSERT_TRUE(Physics::IsPhysicsBodyActive(body));
    const V3 v = Physics::GetActiveLinearVelocity(Physics::GetActiveRecord(body));
    const V3 want = a->GetFaceDirection(face) * 4.0f;
    EXPECT_NEAR(v.x, want.x, 1e-4f);
    EXPECT_NEAR(v.y, want.y, 1e-4f);
    EXPECT_NEAR(v.z, want.z, 1e-4f);
    // Nothing moves the crate here: the check at the 32nd push think finds the same plan and
    // the push goes on until 1.0 s, then state 0 with a 1.0 s pause.
    const float pushStart = float(g_now);
    while (pusher.brain->GetComplexState() == CSoldierBrain::PushCrate &&
           float(g_now) - pushStart < 2.0f) {
        // An arrival while pushing keeps the goal where the Pusher stands.
        EXPECT_EQ(pusher.brain->GetTarget(), CVector3(stand.x, stand.y, stand.z));
        EXPECT_EQ(pusher.brain->GetGotoAgent()->GetGoal(), pusher.brain->GetTarget());
        Frame();
        watch();
    }
    EXPECT_EQ(pusher.brain->GetComplexState(), CSoldierBrain::Undefined);
    EXPECT_FLOAT_EQ(float(g_now) - pushStart, 1.0f + kFrame);
    EXPECT_FLOAT_EQ(pusher.brain->GetComplexDelay(), 1.0f);
    EXPECT_EQ(pusher.brain->GetTarget(), pusher.brain->GetSavedTarget());
    EXPECT_EQ(flips, 1) << "one arrival, one flip";
}

// The Jumper: the landing point beyond the crate, the run-up point before it, "DistGoal" 0.25
// on the approach and back after the wait, the jump of variant 3 toward the landing point;
// then, standing on the crate for more than 1.0 s, the reduced jump (x 0.625).
TEST_F(SoldierBrainCrates, TheJumperRunsUpJumpsAndJumpsAgainFromTheCrate) {
    MakeWorld();
    AddCrate(kCrateFar);
    CPhysicsPathObject* a = AddCrate(kCrateA);
    MakeSoldiers();
    const float distGoal = Finder(jumper)->GetDistGoal();
    ASSERT_FLOAT_EQ(distGoal, 0.5f);
    UntilBlocked(jumper);
    ASSERT_TRUE(FramesUntilState(jumper.brain, CSoldierBrain::GoToNextCrate, 10));
    EXPECT_EQ(jumper.brain->GetChosenCrate(), a);
    Frame();
    // Crate point: vertex 1 (x 4); the first point after it without path object is vertex 2,
    // the landing point vertex 3; the run-up 1.3 back from the crate point, away from it.
    EXPECT_EQ(jumper.brain->GetLandingPoint(), RowPoint(3));
    const CVector3 runUp(kRowX[1] - 1.3f, kRowY, kRowZ);
    EXPECT_NEAR(jumper.brain->GetTarget().x, runUp.x, 1e-5f);
    EXPECT_EQ(jumper.brain->GetApproachPoint(), jumper.brain->GetTarget());
    EXPECT_EQ(jumper.brain->GetGotoAgent()->GetGoal(), jumper.brain->GetTarget());
    EXPECT_FLOAT_EQ(Finder(jumper)->GetDistGoal(), 0.25f);
    ExpectBeams(jumper.brain, {jumper.brain->GetApproachPoint(), RowPoint(3)},
                {0xC0FFFFFFu, 0xC0000000u});

    // The wait begins within 0.6 of the run-up point (across, whatever the height), turned
    // toward the landing point: +x is 90 degrees.
    const CVector3 runUpPoint = jumper.brain->GetTarget();
    Put(jumper, runUpPoint + CVector3(0.0f, 0.3f, 0.65f));
    Frame();
    ASSERT_EQ(jumper.brain->GetComplexState(), CSoldierBrain::GoToNextCrate) << "0.65 away";
    Put(jumper, runUpPoint + CVector3(0.0f, 0.3f, 0.55f));
    Frame();
    ASSERT_EQ(jumper.brain->GetComplexState(), CSoldierBrain::WaitBeforeAction);
    EXPECT_FALSE(jumper.brain->IsReducedJump());
    auto heading = [&] {
        const CActionRotate* rotate = jumper.brain->GetActionSet()->Get<CActionRotate>();
        EXPECT_TRUE(rotate->isSet);
        return rotate->yaw;
    };
    Put(jumper, runUpPoint);
    Frame();
    EXPECT_NEAR(heading(), 90.0f, 1e-3f);
    // Brought beyond the landing point it turns round (-90 degrees) and jumps back along -x.
    Put(jumper, RowPoint(4));
    Frame();
    EXPECT_NEAR(heading(), -90.0f, 1e-3f);
    ASSERT_TRUE(FramesUntilState(jumper.brain, CSoldierBrain::WaitAfterJump, 200));
    const float jumpStart = float(g_now);
    EXPECT_FLOAT_EQ(Finder(jumper)->GetDistGoal(), distGoal) << "given back after the wait";
    // Variant (0 + 3) mod 7 = 3: (3.5, 8.3, 3.5) along -x.
    EXPECT_NEAR(jumper.character->jumpVelocity.x, -3.5f, 1e-4f);
    EXPECT_NEAR(jumper.character->jumpVelocity.y, 8.3f, 1e-4f);
    EXPECT_NEAR(jumper.character->jumpVelocity.z, 0.0f, 1e-4f);
    const CActionJump* jump = jumper.brain->GetActionSet()->Get<CActionJump>();
    EXPECT_TRUE(jump->isSet && jump->value);
    jumper.character->jumpVelocity = V3{0.0f, 0.0f, 0.0f};
    Frame();
    EXPECT_FLOAT_EQ(jumper.character->jumpVelocity.y, 0.0f) << "launched once";

    // More than 1.6 s of flight, then state 0; put on the crate, more than 1.0 s later state 7
    // and the reduced jump toward the same landing point.
    ASSERT_TRUE(FramesUntilState(jumper.brain, CSoldierBrain::Undefined, 200));
    EXPECT_GT(float(g_now) - jumpStart, 1.6f);
    EXPECT_LE(float(g_now) - jumpStart, 1.6f + kFrame);
    EXPECT_FLOAT_EQ(jumper.brain->GetComplexDelay(), 0.1f);
    EXPECT_FLOAT_EQ(jumper.brain->GetLastComplexThink(), float(g_now));
    EXPECT_EQ(jumper.brain->GetTarget(), jumper.brain->GetSavedTarget());
    const CVector3 top(kCrateA.x, kCrateA.y + 1.0f + 0.06f + kHalfHeight, kCrateA.z);
    Put(jumper, top);
    ASSERT_TRUE(FramesUntilState(jumper.brain, CSoldierBrain::OnCrate, 200));
    EXPECT_FALSE(jumper.brain->IsReducedJump());
    Frame();
    EXPECT_EQ(jumper.brain->GetComplexState(), CSoldierBrain::WaitBeforeAction);
    EXPECT_TRUE(jumper.brain->IsReducedJump());
    ASSERT_TRUE(FramesUntilState(jumper.brain, CSoldierBrain::WaitAfterJump, 200));
    EXPECT_NEAR(jumper.character->jumpVelocity.x, 3.5f * 0.625f, 1e-4f);
    EXPECT_NEAR(jumper.character->jumpVelocity.y, 8.3f * 0.625f, 1e-4f);
    EXPECT_NEAR(jumper.character->jumpVelocity.z, 0.0f, 1e-4f);

    // The next approach's jump is a full one again (variant 6: (3.5, 8.1, 3.5)).
    ASSERT_TRUE(FramesUntilState(jumper.brain, CSoldierBrain::Undefined, 200));
    Put(jumper, RowPoint(0));
    ASSERT_TRUE(FramesUntilState(jumper.brain, CSoldierBrain::GoToNextCrate, 400));
    Frame();
    Put(jumper, jumper.brain->GetTarget());
    ASSERT_TRUE(FramesUntilState(jumper.brain, CSoldierBrain::WaitAfterJump, 200));
    EXPECT_FALSE(jumper.brain->IsReducedJump());
    EXPECT_NEAR(jumper.character->jumpVelocity.x, 3.5f, 1e-4f);
    EXPECT_NEAR(jumper.character->jumpVelocity.y, 8.1f, 1e-4f);
}

// The Pusher's debug view names its state at (0.1, 0.2), 0.04 high, with the framework's font:
// the search's states, the walk to the crate and the push by name, the wait by none.
TEST_F(SoldierBrainCrates, ThePusherNamesItsStateOnScreen) {
    MakeWorld();
    AddCrate(kCrateFar);
    CPhysicsPathObject* a = AddPhysicalCrate(kCrateA);
    ASSERT_NE(a, nullptr);
    MakeSoldiers();
    Framework().camera = new CCamera(1.0f);
    ASSERT_TRUE(Framework().camera->Create(640, 480, true));
    Engine::Camera* camera = Framework().camera->GetEngineCamera();
    CGameFont font;
    ASSERT_TRUE(font.Load(camera));
    Framework().font = &font;
    Engine::UseRecordingDevice();
    const char* const names[] = {"Undefined complex think state",
                                 "Searching for path complex think state",
                                 "Go to next crate complex think state",
                                 "Trivial complex think state", "Push crate complex think state"};
    // The index of the name printed, -1 for no text, -2 for another text or more than one.
    auto printed = [&](CSoldierBrain* brain) {
        Engine::RecordingDevice* device = Engine::GetRecordingDevice();
        device->Clear();
        Engine::BeginCameraUpdate(camera);
        brain->RenderDebug();
        Engine::EndCameraUpdate(camera);
        std::vector<const Engine::RecordedCall*> texts;
        for (const Engine::RecordedCall* call : device->Draws())
            if (call->kind == Engine::RecordedCall::Draw2D)
                texts.push_back(call);
        if (texts.empty())
            return -1;
        if (texts.size() != 1)
            return -2;
        Engine::TextPlacement place;
        place.x = 0.1f * float(camera->raster->width) - 0.5f;
        place.y = (1.0f - 0.2f) * float(camera->raster->height) - 0.5f;
        place.pixelHeight = 0.04f * float(camera->raster->height);
        for (int i = 0; i < 5; ++i) {
            std::vector<Engine::Im2DVertex> want;
            Engine::BuildTextVertices(*font.font, names[i], place, 0, &want);
            const std::vector<Engine::Im2DVertex>& got = texts[0]->vertices2D;
            bool same = !want.empty() && got.size() == want.size();
            for (size_t v = 0; same && v < want.size(); ++v)
                same = std::fabs(got[v].x - want[v].x) < 0.01f &&
                       std::fabs(got[v].y - want[v].y) < 0.01f && got[v].u == want[v].u &&
                       got[v].v == want[v].v;
            if (same)
                return i;
        }
        return -2;
    };
    EXPECT_EQ(printed(pusher.brain), 3);
    EXPECT_EQ(printed(jumper.brain), -1) << "the Jumper prints nothing";
    UntilBlocked(pusher);
    EXPECT_EQ(printed(pusher.brain), 0);
    Frame();
    ASSERT_EQ(pusher.brain->GetComplexState(), CSoldierBrain::SearchingPath);
    EXPECT_EQ(printed(pusher.brain), 1);
    ASSERT_TRUE(FramesUntilState(pusher.brain, CSoldierBrain::GoToNextCrate, 10));
    EXPECT_EQ(printed(pusher.brain), 2);
    Frame();
    Put(pusher, pusher.brain->GetTarget());
    Frame();
    ASSERT_EQ(pusher.brain->GetComplexState(), CSoldierBrain::WaitBeforeAction);
    EXPECT_EQ(printed(pusher.brain), -1);
    ASSERT_TRUE(FramesUntilState(pusher.brain, CSoldierBrain::PushCrate, 200));
    EXPECT_EQ(printed(pusher.brain), 4);

    Framework().font = nullptr;
    font.Release();
    delete Framework().camera;
    Framework().camera = nullptr;
}

// Each approach takes the next run-up length (1.3, 1.2, 1.1, 0.9, 0.8, 0.7, 1.0) and the jump
// variant three further on (3, 6, 2, 5, 1, 4, 0), whose launch vector the jump gives.
TEST_F(SoldierBrainCrates, ApproachesCycleThroughTheRunUpsAndTheLaunchVectors) {
    MakeWorld();
    AddCrate(kCrateFar);
    AddCrate(kCrateA);
    MakeSoldiers();
    UntilBlocked(jumper);
    const float runUps[7] = {1.3f, 1.2f, 1.1f, 0.9f, 0.8f, 0.7f, 1.0f};
    const int variants[7] = {3, 6, 2, 5, 1, 4, 0};
    const float launch[7][3] = {{3.6f, 8.2f, 3.5f}, {3.3f, 8.1f, 3.5f}, {3.5f, 8.1f, 3.3f},
                                {3.5f, 8.3f, 3.5f}, {3.5f, 8.4f, 3.5f}, {3.5f, 8.2f, 3.6f},
                                {3.5f, 8.1f, 3.5f}};
    for (int n = 0; n < 7; ++n) {
        SCOPED_TRACE(n);
        Put(jumper, RowPoint(0));
        ASSERT_TRUE(FramesUntilState(jumper.brain, CSoldierBrain::GoToNextCrate, 400));
        Frame();
        EXPECT_NEAR(jumper.brain->GetTarget().x, kRowX[1] - runUps[n], 1e-5f);
        Put(jumper, jumper.brain->GetTarget());
        ASSERT_TRUE(FramesUntilState(jumper.brain, CSoldierBrain::WaitAfterJump, 200));
        const float* l = launch[variants[n]];
        EXPECT_NEAR(jumper.character->jumpVelocity.x, l[0], 1e-4f) << "along +x";
        EXPECT_NEAR(jumper.character->jumpVelocity.y, l[1], 1e-4f);
        EXPECT_NEAR(jumper.character->jumpVelocity.z, 0.0f, 1e-4f);
        ASSERT_TRUE(FramesUntilState(jumper.brain, CSoldierBrain::Undefined, 200));
    }
}

// Standing on a crate for 1.0 s is not yet enough: more than 1.0 s is, counted afresh once
// the Jumper has left the crate. From a crate 8.0 or more from its landing point it does not
// jump: state 0.
TEST_F(SoldierBrainCrates, TheJumperNeedsMoreThanASecondOnACrate) {
    MakeWorld();
    AddCrate(kCrateFar);
    AddCrate(kCrateA);
    AddCrate(V3{8.0f, -1.0f - 0.06f - kHalfHeight, 0.0f});
    MakeSoldiers();
    const CVector3 top(kCrateA.x, kCrateA.y + 1.0f + 0.06f + kHalfHeight, kCrateA.z);
    Put(jumper, top);
    jumper.brain->ResetPosition(); // state 0; the character goes to the reset point
    Put(jumper, top);
    // Half a second on the crate, one think off it (0.5 above it: the search starts), then on
    // it again.
    for (int i = 0; i < 32; ++i) {
        Frame();
        ASSERT_EQ(jumper.brain->GetComplexState(), CSoldierBrain::Undefined);
    }
    Put(jumper, top + CVector3(0.0f, 0.5f, 0.0f));
    Frame();
    ASSERT_EQ(jumper.brain->GetComplexState(), CSoldierBrain::SearchingPath);
    jumper.brain->ResetPosition();
    Put(jumper, top);
    Frame();
    ASSERT_EQ(jumper.brain->GetComplexState(), CSoldierBrain::Undefined);
    const float since = float(g_now);
    while (float(g_now) + kFrame - since <= 1.0f) {
        Frame();
        ASSERT_EQ(jumper.brain->GetComplexState(), CSoldierBrain::Undefined) << g_now - since;
    }
    Frame();
    EXPECT_EQ(jumper.brain->GetComplexState(), CSoldierBrain::OnCrate);
    // No landing point was chosen yet: the origin, about 9.8 from the crate's top.
    ASSERT_GE(Length(jumper.entity->GetPosition() - jumper.brain->GetLandingPoint()), 8.0f);
    Frame();
    EXPECT_EQ(jumper.brain->GetComplexState(), CSoldierBrain::Undefined);
    EXPECT_FALSE(jumper.brain->IsReducedJump());
    EXPECT_EQ(jumper.brain->GetTarget(), jumper.brain->GetSavedTarget());
    // Exactly 8.0 is too far as well (on a crate whose top puts the soldier at (8, 0, 0)).
    Put(jumper, CVector3(8.0f, 0.0f, 0.0f));
    Frame();
    ASSERT_EQ(jumper.brain->GetComplexState(), CSoldierBrain::OnCrate);
    ASSERT_EQ(Length(jumper.entity->GetPosition() - jumper.brain->GetLandingPoint()), 8.0f);
    Frame();
    EXPECT_EQ(jumper.brain->GetComplexState(), CSoldierBrain::Undefined);

    // The Pusher on a crate searches at once.
    pusher.brain->ResetPosition();
    Put(pusher, top);
    Frame();
    EXPECT_EQ(pusher.brain->GetComplexState(), CSoldierBrain::SearchingPath);
}

// A crate next to the target leaves the Jumper no landing point (the first point after the
// crate without path object must come more than two before the path's end): the search's
// plan is dropped, state 0 and a 3.0 s pause, "DistGoal" untouched.
TEST_F(SoldierBrainCrates, TheJumperNeedsALandingPointBeforeThePathEnds) {
    MakeWorld();
    AddCrate(kCrateFar);
    CPhysicsPathObject* c = AddCrate(kCrateC);
    MakeSoldiers();
    UntilBlocked(jumper);
    ASSERT_TRUE(FramesUntilState(jumper.brain, CSoldierBrain::GoToNextCrate, 10));
    EXPECT_EQ(jumper.brain->GetChosenCrate(), c);
    Frame();
    EXPECT_EQ(jumper.brain->GetComplexState(), CSoldierBrain::Undefined);
    EXPECT_FLOAT_EQ(jumper.brain->GetComplexDelay(), 3.0f);
    EXPECT_FLOAT_EQ(jumper.brain->GetLastComplexThink(), float(g_now));
    EXPECT_EQ(jumper.brain->GetTarget(), jumper.brain->GetSavedTarget());
    EXPECT_EQ(jumper.brain->GetLandingPoint(), CVector3(0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(Finder(jumper)->GetDistGoal(), 0.5f);
}

// The Pusher lets its crate go when the crate moves: during the approach (the push position
// more than 0.5 from its target) state 0 and a 1.0 s pause; during the push, the check at the
// 32nd push think finds the way free and the Pusher heads for its target (state 6).
TEST_F(SoldierBrainCrates, ThePusherLetsGoWhenTheCrateMoves) {
    MakeWorld();
    AddCrate(kCrateFar);
    CPhysicsPathObject* a = AddPhysicalCrate(kCrateA);
    ASSERT_NE(a, nullptr);
    MakeSoldiers();
    const V3 aside{kCrateA.x, kCrateA.y, kCrateA.z + 6.0f}; // in the room, off the row
    UntilBlocked(pusher);
    ASSERT_TRUE(FramesUntilState(pusher.brain, CSoldierBrain::GoToNextCrate, 10));
    Frame(); // the approach starts
    const CVector3 stand = pusher.brain->GetTarget();
    ASSERT_NE(stand, pusher.brain->GetSavedTarget());
    PlaceClump(a->GetClump(), aside);
    ASSERT_TRUE(FramesUntilState(pusher.brain, CSoldierBrain::Undefined, 40));
    EXPECT_FLOAT_EQ(pusher.brain->GetComplexDelay(), 1.0f);
    EXPECT_FLOAT_EQ(pusher.brain->GetLastComplexThink(), float(g_now));
    EXPECT_EQ(pusher.brain->GetTarget(), pusher.brain->GetSavedTarget());

    // Back in the way: a new plan, the approach, the wait and a push of 1.0 s (whose check
    // allows 1024 evaluations); the next search again spends one a think. Then a second push,
    // and the crate goes aside.
    PlaceClump(a->GetClump(), kCrateA);
    for (int push = 0; push < 2; ++push) {
        SCOPED_TRACE(push);
        ASSERT_TRUE(FramesUntilState(pusher.brain, CSoldierBrain::SearchingPath, 400));
        Frame();
        ASSERT_EQ(pusher.brain->GetComplexState(), CSoldierBrain::SearchingPath);
        ASSERT_TRUE(FramesUntilState(pusher.brain, CSoldierBrain::GoToNextCrate, 10));
        Frame();
        ASSERT_EQ(pusher.brain->GetTarget(), stand);
        Put(pusher, stand);
        ASSERT_TRUE(FramesUntilState(pusher.brain, CSoldierBrain::PushCrate, 200));
        if (push == 0) {
            // A crate that turns while pushed is still pushed the way the push began.
            const V3 along = a->GetFaceDirection(pusher.brain->GetPushFace());
            Engine::Matrix* m = Engine::GetFrameMatrix(a->GetClump()->GetFrame());
            m->right = V3{0.0f, 0.0f, -1.0f};
            m->at = V3{1.0f, 0.0f, 0.0f};
            Engine::MarkFrameDirty(a->GetClump()->GetFrame());
            for (int i = 0; i < 20; ++i)
                Frame();
            ASSERT_EQ(pusher.brain->GetComplexState(), CSoldierBrain::PushCrate);
            ASSERT_GT(Engine::Length(a->GetFaceDirection(pusher.brain->GetPushFace()) - along),
                      0.5f)
                << "the face turned";
            const V3 v =
                Physics::GetActiveLinearVelocity(Physics::GetActiveRecord(a->GetClump()->body));
            EXPECT_LT(Engine::Length(v - along * 4.0f), 1e-4f);
            PlaceClump(a->GetClump(), kCrateA);
            ASSERT_TRUE(FramesUntilState(pusher.brain, CSoldierBrain::Undefined, 100));
            Put(pusher, RowPoint(0));
        }
    }
    PlaceClump(a->GetClump(), aside);
    for (int think = 2; think < 32; ++think) {
        Frame();
        ASSERT_EQ(pusher.brain->GetComplexState(), CSoldierBrain::PushCrate) << think;
    }
    Frame();
    EXPECT_EQ(pusher.brain->GetComplexState(), CSoldierBrain::Trivial) << "the 32nd push think";
    EXPECT_EQ(pusher.brain->GetTarget(), pusher.brain->GetSavedTarget());
}

// The brain's A* runs take the start among the vertices with out-edges and the goal among
// those with in-edges; the run-up point's both ends among vertices with both. Off the row: a
// sink S (only 0 -> S), a source R at area 2's first point (R -> 0), a sink S2 on the row at
// the first run-up point reached only from R and R2, a source R2 (R2 -> S2).
TEST_F(SoldierBrainCrates, TheAstarEndsSkipVerticesWithoutTheEdgesTheyNeed) {
    const CVector3 s(1.0f, kRowY, 9.5f), r(2.8f, 3.7f, 32.84f), s2(kRowX[1] - 1.3f, kRowY, kRowZ),
        r2(1.0f, kRowY, 16.0f);
    GraphExtras extras;
    extras.vertices = {s, r, s2, r2};
    extras.edges = {{0, 6}, {7, 0}, {7, 8}, {9, 8}};

    // The direct way found at once (state 6) from S to area 1's point, and from the row to
    // area 2's point.
    MakeWorld(kBrainTree, extras);
    AddCrate(kCrateFar);
    MakeSoldiers();
    struct Case {
        const char* what;
        int area;
        CVector3 at;
    };
    const Case cases[] = {{"start at a sink", 1, s}, {"goal at a source", 2, RowPoint(0)}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        jumper.brain->SetArea(k.area);
        jumper.brain->ResetPosition();
        Put(jumper, k.at);
        Frame();
        EXPECT_EQ(jumper.brain->GetComplexState(), CSoldierBrain::Trivial);
    }
    ReleaseWorld();

    // The run-up point at S2 (from the row) and the soldier at R2: neither end may be taken
    // there, and the run-up point is kept.
    MakeWorld(kBrainTree, extras);
    AddCrate(kCrateFar);
    AddCrate(kCrateA);
    MakeSoldiers();
    UntilBlocked(jumper);
    const float runUps[2] = {1.3f, 1.2f};
    const CVector3 from[2] = {RowPoint(0), r2};
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(FramesUntilState(jumper.brain, CSoldierBrain::GoToNextCrate, 400));
        Put(jumper, from[n]);
        Frame();
        EXPECT_NEAR(jumper.brain->GetTarget().x, kRowX[1] - runUps[n], 1e-5f);
        jumper.brain->ResetPosition();
        Put(jumper, RowPoint(0));
    }
}

// The approach's "DistGoal" is 0.25 as the path finder holds it, in world units, whatever the
// world's unit length; the configured value (0.5 m, here 1.0) comes back after the wait.
TEST_F(SoldierBrainCrates, TheApproachDistGoalIsAQuarterOfAWorldUnit) {
    std::string tree = kBrainTree;
    const std::string unit = "OneMeter = 1";
    ASSERT_NE(tree.find(unit), std::string::npos);
    tree.replace(tree.find(unit), unit.size(), "OneMeter = 2");
    MakeWorld(tree.c_str());
    AddCrate(kCrateFar);
    AddCrate(kCrateA);
    MakeSoldiers();
    ASSERT_FLOAT_EQ(Finder(jumper)->GetDistGoal(), 1.0f);
    UntilBlocked(jumper);
    ASSERT_TRUE(FramesUntilState(jumper.brain, CSoldierBrain::GoToNextCrate, 10));
    Frame();
    EXPECT_FLOAT_EQ(Finder(jumper)->GetDistGoal(), 0.25f);
    Put(jumper, jumper.brain->GetTarget());
    ASSERT_TRUE(FramesUntilState(jumper.brain, CSoldierBrain::WaitAfterJump, 200));
    EXPECT_FLOAT_EQ(Finder(jumper)->GetDistGoal(), 1.0f);
}

// "DistGoal" is 0.25 only while the Jumper approaches its crate: the crate moving away, the
// go-to agent failing 17 times and a reset each end the approach and give the value back.
TEST_F(SoldierBrainCrates, EveryWayOutOfTheApproachGivesDistGoalBack) {
    MakeWorld();
    AddCrate(kCrateFar);
    CPhysicsPathObject* a = AddCrate(kCrateA);
    MakeSoldiers();
    const float distGoal = Finder(jumper)->GetDistGoal();
    UntilBlocked(jumper);
    auto approach = [&] {
        Put(jumper, RowPoint(0));
        PlaceClump(a->GetClump(), kCrateA);
        for (int i = 0; i < 2000; ++i) {
            if (jumper.brain->GetComplexState() == CSoldierBrain::GoToNextCrate &&
                Finder(jumper)->GetDistGoal() == 0.25f)
                return true;
            Frame();
        }
        return false;
    };
    const char* const exits[] = {"the crate moved", "17 failures", "a reset"};
    for (int round = 0; round < 2; ++round)
        for (int e = 0; e < 3; ++e) {
            SCOPED_TRACE(exits[e]);
            ASSERT_TRUE(approach());
            if (e == 0)
                PlaceClump(a->GetClump(), V3{kCrateA.x + 0.9f, kCrateA.y, kCrateA.z});
            else if (e == 1)
                Put(jumper, CVector3(200.0f, 2.0f, 200.0f));
            else
                jumper.brain->ResetPosition();
            ASSERT_TRUE(FramesUntilState(jumper.brain, CSoldierBrain::Undefined, 100));
            EXPECT_FLOAT_EQ(Finder(jumper)->GetDistGoal(), distGoal);
            // The next search heads for the area's point again.
            Put(jumper, RowPoint(0));
            ASSERT_TRUE(FramesUntilState(jumper.brain, CSoldierBrain::SearchingPath, 200));
            EXPECT_EQ(jumper.brain->GetTarget(), jumper.brain->GetSavedTarget());
        }
}

} // namespace
