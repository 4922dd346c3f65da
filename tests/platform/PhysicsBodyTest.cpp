// Bodies on a simulated clock: falling and resting, rolling, the active set and its capacity,
// impulses, masses, frames that follow bodies and bodies that follow frames.

#include "PhysicsTestScene.h"

#include <string>

using namespace Physics;
using namespace PhysicsTest;

namespace {

// ---- Falling, resting, rolling ------------------------------------------------------------------

class PhysicsFrameTime : public PhysicsFixture, public ::testing::WithParamInterface<float> {};

// From 2.0 the centre has 1.75 to fall, about 0.6 s at a gravity of 10, so 1.5 s leaves time to
// settle. The same tolerances must hold for every frame time in the suite.
TEST_P(PhysicsFrameTime, BoxDroppedOnFloorRestsOnItAtItsHalfHeight) {
    const float dt = GetParam();
    Scene s(Floor(0.0f, 10.0f));
    Body* box = s.Add(BoxDefinition(V3(0.5f, 0.25f, 0.5f), 30.0f), V3(0.3f, 2.0f, -0.2f));
    s.Run(1.5f, dt);
    V3 p = PositionOf(box);
    EXPECT_NEAR(p.y, 0.25f, 0.01f);
    EXPECT_NEAR(p.x, 0.3f, 0.01f);
    EXPECT_NEAR(p.z, -0.2f, 0.01f);
    // It lies flat and comes to rest: the active set lets it go.
    EXPECT_NEAR(GetBodyMatrix(box).up.y, 1.0f, 1e-3f);
    s.Run(4.0f, dt);
    EXPECT_FALSE(IsPhysicsBodyActive(box));
    EXPECT_EQ(GetActiveBodyCount(s.Context()), 0);
    p = PositionOf(box);
    EXPECT_NEAR(p.y, 0.25f, 0.01f);
    // At rest it stays put.
    s.Run(1.0f, dt);
    // Exact equality is intended: a body outside the active set is not moved at all, so not even
    // rounding may change its position.
    EXPECT_EQ(PositionOf(box), p);
}

std::string FrameTimeName(const ::testing::TestParamInfo<float>& info) {
    // Test names may not contain a decimal point, so the time is given in units of 0.1 ms: 0.0333
    // becomes Dt333. Rounding matters because the float product can fall just below the whole
    // number.
    return "Dt" + std::to_string(int(std::lround(info.param * 10000.0f)));
}

INSTANTIATE_TEST_SUITE_P(Frames, PhysicsFrameTime, ::testing::Values(0.01f, 0.02f, 0.0333f),
                         FrameTimeName);

TEST_F(PhysicsFixture, SphereRollsDownASlope) {
    // A slope falling toward +x at 20 degrees.
    const float a = 20.0f * float(M_PI) / 180.0f, t = std::tan(a);
    // tan 20° is about 0.364, so the surface drops from y = 3.64 at x = -10 to y = -3.64 at x =
    // 10. Two triangles make up the rectangle.
    Scene s({Tri{V3(-10, 10 * t, -5), V3(10, -10 * t, -5), V3(10, -10 * t, 5)},
             Tri{V3(-10, 10 * t, -5), V3(10, -10 * t, 5), V3(-10, 10 * t, 5)}});
    const float r = 0.5f;
    // A sphere touching the slope has its centre r / cos(a) = 0.532 straight above the surface
    // point. The extra 0.01 starts it just clear of contact.
    Body* ball = s.Add(SphereDefinition(r, 1.0f, 1), V3(0, r / std::cos(a) + 0.01f, 0));
    s.Run(1.0f, 0.02f);
    ActiveRecord* rec = GetActiveRecord(ball);
    ASSERT_NE(rec, nullptr);
    const V3 v = GetActiveLinearVelocity(rec), w = GetActiveAngularVelocity(rec);
    // Rolling without slipping: a = g sin(slope) * 5/7 along the slope, and v = w x r.
    const float expected = 10.0f * std::sin(a) * 5.0f / 7.0f * 1.0f;
    // The factor 5/7 is 1 / (1 + 2/5), from a solid sphere's inertia of 2/5 m r². After one second
    // that gives 10 * 0.342 * 5/7 = 2.44; sliding without friction would give 3.42, well outside
    // the tolerance.
    EXPECT_NEAR(Engine::Length(v), expected, 0.1f * expected);
    EXPECT_GT(v.x, 0.0f);
    EXPECT_LT(w.z, 0.0f); // rolling toward +x turns about -z
    EXPECT_NEAR(Engine::Length(w) * r, Engine::Length(v), 0.05f * Engine::Length(v));
    EXPECT_GT(PositionOf(ball).x, 0.5f);
}

TEST_F(PhysicsFixture, SphereThatMayNotTurnSlidesInstead) {
    const float a = 20.0f * float(M_PI) / 180.0f, t = std::tan(a);
    Scene s({Tri{V3(-10, 10 * t, -5), V3(10, -10 * t, -5), V3(10, -10 * t, 5)},
             Tri{V3(-10, 10 * t, -5), V3(10, -10 * t, 5), V3(-10, 10 * t, 5)}});
    Body* ball = s.Add(SphereDefinition(0.5f, 1.0f, 0, 0.0f), V3(0, 0.6f, 0));
    s.Run(0.5f, 0.02f);
    ActiveRecord* rec = GetActiveRecord(ball);
    ASSERT_NE(rec, nullptr);
    // Exactly zero, not merely small: the contact may add no spin at all to a body defined without
    // full inertia.
    EXPECT_EQ(Engine::Length(GetActiveAngularVelocity(rec)), 0.0f);
    EXPECT_GT(GetActiveLinearVelocity(rec).x, 0.5f);
}

TEST_F(PhysicsFixture, BodyAtRestIsWokenWhenStruckAndRestsAgain) {
    Scene s(Floor(0.0f, 10.0f));
    // Added at rest, a little above the floor: it hangs there until something wakes it.
    Body* lower = s.Add(BoxDefinition(V3(0.5f, 0.5f, 0.5f), 1.0f), V3(0, 0.6f, 0), 5);
    // The starting flags 5 instead of 7 keep the body out of the active set, so gravity does not
    // act on it and the gap of 0.1 below it stays open.
    EXPECT_FALSE(IsPhysicsBodyActive(lower));
    s.Run(0.5f, 0.02f);
    EXPECT_EQ(PositionOf(lower), V3(0, 0.6f, 0));
    Body* upper = s.Add(BoxDefinition(V3(0.5f, 0.5f, 0.5f), 1.0f), V3(0.1f, 3.0f, 0));
    bool woken = false;
    // The lower body is checked after each short run, because it may come to rest again before the
    // loop ends. The upper one falls 1.4 to touch it, about 0.53 s, so the blow comes well within
    // the 2 s.
    for (int i = 0; i < 100; ++i) {
        s.Run(0.02f, 0.02f);
        woken = woken || IsPhysicsBodyActive(lower);
    }
    EXPECT_TRUE(woken);
    EXPECT_NEAR(PositionOf(lower).y, 0.5f, 0.01f);
    EXPECT_NEAR(PositionOf(upper).y, 1.5f, 0.02f);
    s.Run(5.0f, 0.02f);
    EXPECT_EQ(GetActiveBodyCount(s.Context()), 0);
}

// ---- The active set -----------------------------------------------------------------------------

TEST_F(PhysicsFixture, FullActiveSetGivesNoRecordAndWritesNoVelocity) {
    // With room for one record, the first body added takes it. The second is still added to the
    // world, but every call that needs a record for it fails instead of pushing the first one out.
    PhysicsWorldParams p;
    p.maxActiveBodies = 1;
    Scene s(Floor(0.0f, 10.0f), p);
    Body* first = s.Add(BoxDefinition(V3(0.5f, 0.5f, 0.5f), 1.0f), V3(-3, 2, 0));
    Body* second = s.Add(BoxDefinition(V3(0.5f, 0.5f, 0.5f), 1.0f), V3(3, 2, 0));
    EXPECT_TRUE(IsPhysicsBodyActive(first));
    EXPECT_EQ(GetActiveRecord(second), nullptr);
    EXPECT_FALSE(ActivatePhysicsBody(second));
    EXPECT_FALSE(SetBodyVelocity(second, V3(0, 5, 0)));
    EXPECT_EQ(GetActiveBodyCount(s.Context()), 1);
    // The body without a record hangs where it is; the other one falls.
    s.Run(0.5f, 0.02f);
    EXPECT_EQ(PositionOf(second), V3(3, 2, 0));
    EXPECT_LT(PositionOf(first).y, 1.5f);

    // Struck while the set is full, it stays frozen.
    SetActiveLinearVelocity(GetActiveRecord(first), V3(0, 0, 0));
    // The box is set down with its underside at 2.7, just over the frozen box's top at 2.5, so it
    // lands at low speed. Its pose is written directly, which is why RefreshBodyAfterMove follows
    // before the next step.
    SetBodyMatrix(first, At(V3(3, 3.2f, 0)));
    RefreshBodyAfterMove(first);
    s.Run(0.5f, 0.02f);
    EXPECT_EQ(PositionOf(second), V3(3, 2, 0));
    // The frozen box carries the load as if it were fixed: the centres end one full box height
    // apart.
    EXPECT_NEAR(PositionOf(first).y, 2.0f + 1.0f, 0.02f); // resting on the frozen box

    // Once the first one leaves, the second may move.
    RemovePhysicsBody(s.Context(), first);
    // Removing a body frees its record, but the waiting body is not moved up by itself; it needs
    // its own activation call.
    EXPECT_EQ(GetActiveBodyCount(s.Context()), 0);
    EXPECT_TRUE(ActivatePhysicsBody(second));
    s.Run(1.5f, 0.02f);
    EXPECT_NEAR(PositionOf(second).y, 0.5f, 0.02f);
}

TEST_F(PhysicsFixture, DisabledBodyKeepsItsSlotButNeitherMovesNorCollides) {
    Scene s(Floor(0.0f, 10.0f));
    // Active without the enabled flag: the body holds a record, but the step passes it over.
    // Enabling it later is enough to make it fall, with no activation call.
    Body* b = s.Add(BoxDefinition(V3(0.5f, 0.5f, 0.5f), 1.0f), V3(0, 2, 0), PhysicsBodyActive |
                                                                             PhysicsBodyMayRest);
    EXPECT_FALSE(IsPhysicsBodyEnabled(b));
    EXPECT_TRUE(IsPhysicsBodyActive(b));
    s.Run(0.5f, 0.02f);
    EXPECT_EQ(PositionOf(b), V3(0, 2, 0));
    SetPhysicsBodyEnabled(b, true);
    s.Run(1.5f, 0.02f);
    EXPECT_NEAR(PositionOf(b).y, 0.5f, 0.02f);
    EXPECT_EQ(GetPhysicsBodySlot(b), 0);
}

TEST_F(PhysicsFixture, SlotsAreTakenInOrderAndCapacityIsKept) {
    PhysicsWorldParams p;
    p.maxBodies = 3;
    PhysicsWorld* w = CreatePhysicsWorld(p);
    PhysicsContext* c = GetPhysicsContext(w);
    BodyDefinition* d = BoxDefinition(V3(1, 1, 1), 1.0f);
    Body* b[4];
    for (Body*& x : b)
        x = CreateBodyObject(d);
    // The bodies go on being used after this, so they do not depend on the caller's reference to
    // the definition.
    ReleaseBodyDefinition(d);
    // A slot from 0 to maxBodies - 1 is taken as asked, and -1 means the lowest free one; other
    // negative values are refused. With 2 taken first, the next two bodies get 0 and 1.
    EXPECT_TRUE(AddPhysicsBody(c, b[0], 2, 7));
    EXPECT_FALSE(AddPhysicsBody(c, b[1], 2, 7)); // taken
    EXPECT_FALSE(AddPhysicsBody(c, b[1], 3, 7)); // out of range
    EXPECT_FALSE(AddPhysicsBody(c, b[1], -2, 7));
    EXPECT_TRUE(AddPhysicsBody(c, b[1], -1, 7));
    EXPECT_TRUE(AddPhysicsBody(c, b[2], -1, 7));
    EXPECT_FALSE(AddPhysicsBody(c, b[3], -1, 7)); // full
    EXPECT_FALSE(AddPhysicsBody(c, b[0], -1, 7)); // in already
    EXPECT_EQ(GetPhysicsBodySlot(b[0]), 2);
    EXPECT_EQ(GetPhysicsBodySlot(b[1]), 0);
    EXPECT_EQ(GetPhysicsBodySlot(b[2]), 1);
    EXPECT_EQ(GetPhysicsBodyCount(c), 3);
    EXPECT_TRUE(RemovePhysicsBody(c, b[1]));
    EXPECT_FALSE(RemovePhysicsBody(c, b[1]));
    // The removal left slot 0 open, so the body refused before now fits and takes that slot, not
    // one after the last.
    EXPECT_TRUE(AddPhysicsBody(c, b[3], -1, 7));
    EXPECT_EQ(GetPhysicsBodySlot(b[3]), 0);
    // Destroying a body that is still in the world also takes it out, as the two zero counts below
    // show. The world must therefore still exist at this point.
    for (Body* x : b)
        DestroyBodyObject(x);
    EXPECT_EQ(GetPhysicsBodyCount(c), 0);
    EXPECT_EQ(GetActiveBodyCount(c), 0);
    DestroyPhysicsWorld(w);
}

TEST_F(PhysicsFixture, BodyLeavingTheBoundingBoxComesToRest) {
    PhysicsWorldParams p;
    p.boxMin = V3(-20, -5, -20);
    p.boxMax = V3(20, 20, 20);
    Scene s(Floor(0.0f, 2.0f), p);
    Body* b = s.Add(BoxDefinition(V3(0.5f, 0.5f, 0.5f), 1.0f), V3(5, 2, 0)); // beside the floor
    // The floor reaches only to x = 2, so the body falls past it. It crosses y = -5 after about
    // 1.2 s at some 12 units per second, or 0.24 per step, and so stops within one unit below the
    // limit. Unchecked, it would be near -18 after 2 s.
    s.Run(2.0f, 0.02f);
    EXPECT_FALSE(IsPhysicsBodyActive(b));
    const float y = PositionOf(b).y;
    EXPECT_LT(y, -5.0f);
    EXPECT_GT(y, -6.0f);
}

// ---- Impulses and mass --------------------------------------------------------------------------

TEST_F(PhysicsFixture, ImpulseOffCentreGivesLinearAndAngularVelocity) {
    PhysicsWorld* w = CreatePhysicsWorld({});
    // Without gravity the velocities below come from the impulse and the force alone.
    SetPhysicsWorldGravity(w, V3(0, 0, 0));
    const V3 half(1.0f, 0.5f, 0.25f);
    const float m = 4.0f;
    BodyDefinition* d = BoxDefinition(half, m, 0.0f);
    Body* b = CreateBodyObject(d);
    ReleaseBodyDefinition(d);
    SetBodyMatrix(b, At(V3(2, 3, 4)));
    ASSERT_TRUE(AddPhysicsBody(GetPhysicsContext(w), b, -1, 7));
    ActiveRecord* r = GetActiveRecord(b);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(GetActiveRecordBody(r), b);
    // An impulse along z at the end of the long x axis.
    ApplyBodyImpulse(r, V3(0, 0, 2), V3(3, 3, 4));
    const V3 v = GetActiveLinearVelocity(r), omega = GetActiveAngularVelocity(r);
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    // The linear part does not depend on where the impulse acts: 2 / 4 = 0.5.
    EXPECT_NEAR(v.z, 2.0f / m, 1e-5f);
    // r x J = (1, 0, 0) x (0, 0, 2) = (0, -2, 0); Iyy = m / 12 * ((2 hx)^2 + (2 hz)^2).
    const float iyy = m / 12.0f * (4 * half.x * half.x + 4 * half.z * half.z);
    // Iyy = 4 / 12 * (4 + 0.25) = 1.417, so the turn rate is -2 / 1.417 = -1.41. Swapped half
    // extents or a reversed cross product would show here.
    EXPECT_NEAR(omega.y, -2.0f / iyy, 1e-4f);
    EXPECT_NEAR(omega.x, 0.0f, 1e-6f);
    EXPECT_NEAR(omega.z, 0.0f, 1e-6f);
    // Forces act through one step, then are forgotten.
    ApplyBodyForce(r, V3(m * 10.0f, 0, 0), V3(2, 3, 4));
    // The force of 40 on a mass of 4 accelerates it by 10, which adds 0.2 in one step of 0.02. The
    // second step must leave the speed at 0.2, not raise it to 0.4. Acting at the centre, the
    // force adds no turning.
    StepPhysicsWorld(w, 0.02f);
    EXPECT_NEAR(GetActiveLinearVelocity(r).x, 10.0f * 0.02f, 1e-4f);
    StepPhysicsWorld(w, 0.02f);
    EXPECT_NEAR(GetActiveLinearVelocity(r).x, 10.0f * 0.02f, 1e-4f);
    DestroyBodyObject(b);
    DestroyPhysicsWorld(w);
}

TEST_F(PhysicsFixture, NegativeMassIsADensityAndNoFullInertiaMeansNoTurning) {
    // The box's volume is 2, so -1 gives 1 * 2 = 2 and -2 gives 2 * 2 = 4. Positive values are
    // taken as the mass itself, and zero stays zero.
    struct Case {
        float mass;
        float expected;
    } cases[] = {{-1.0f, 2.0f}, {-2.0f, 4.0f}, {7.0f, 7.0f}, {0.0f, 0.0f}}; // a 1 x 1 x 2 box
    for (const Case& c : cases) {
        BodyDefinition* d = BoxDefinition(V3(0.5f, 0.5f, 1.0f), c.mass);
        EXPECT_FLOAT_EQ(GetBodyDefinitionEffectiveMass(d), c.expected) << c.mass;
        Body* b = CreateBodyObject(d);
        EXPECT_FLOAT_EQ(GetBodyMass(b), c.expected) << c.mass;
        DestroyBodyObject(b);
        ReleaseBodyDefinition(d);
    }
    BodyDefinition* sphere = SphereDefinition(1.0f, -1.0f, 0);
    EXPECT_NEAR(GetBodyDefinitionEffectiveMass(sphere), 4.0f / 3.0f * float(M_PI), 1e-5f);
    PhysicsWorld* w = CreatePhysicsWorld({});
    Body* b = CreateBodyObject(sphere);
    ReleaseBodyDefinition(sphere);
    AddPhysicsBody(GetPhysicsContext(w), b, -1, 7);
    // The impulse acts one radius off the centre, so a body with full inertia would start to turn.
    // This one takes up only the linear part.
    ApplyBodyImpulse(GetActiveRecord(b), V3(0, 0, 1), V3(1, 0, 0));
    EXPECT_EQ(Engine::Length(GetActiveAngularVelocity(GetActiveRecord(b))), 0.0f);
    EXPECT_GT(GetActiveLinearVelocity(GetActiveRecord(b)).z, 0.0f);
    DestroyPhysicsWorld(w); // lets the body go; it is still ours
    EXPECT_EQ(GetBodyContext(b), nullptr);
    DestroyBodyObject(b);
}

// ---- Frames -------------------------------------------------------------------------------------

TEST_F(PhysicsFixture, BoundFrameFollowsTheBodyAndTheBodyFollowsAMovedFrame) {
    Scene s(Floor(0.0f, 10.0f));
    // The body's frame hangs below a parent moved by (0, 0, 5) and scaled by 2 on its own rows.
    Engine::Frame* parent = Engine::CreateFrame();
    Engine::TranslateFrame(parent, V3(0, 0, 5), Engine::CombineReplace);
    Engine::Frame* frame = Engine::CreateFrame();
    Engine::AddChildFrame(parent, frame);
    Engine::ScaleFrame(frame, V3(2, 2, 2), Engine::CombineReplace);
    // The order matters: scaling first and then adding the translation leaves the position at (1,
    // 3, 0). Scaling after the translation would have moved it to (2, 6, 0).
    Engine::TranslateFrame(frame, V3(1, 3, 0), Engine::CombinePostConcat);
    Engine::Atomic* atomic = Engine::CreateAtomic();
    Engine::SetAtomicFrame(atomic, frame);

    BodyDefinition* d = BoxDefinition(V3(0.5f, 0.5f, 0.5f), 1.0f);
    Body* b = CreateBodyObject(d);
    ReleaseBodyDefinition(d);
    BindBodyToAtomic(atomic, b);
    EXPECT_EQ(atomic->user, b);
    EXPECT_EQ(GetBodyFrame(b), frame);
    EXPECT_EQ(PositionOf(b), V3(1, 3, 5)); // the frame's world position
    AddPhysicsBody(s.Context(), b, -1, 7);
    s.bodies.push_back(b);

    // Cleared so that the check after the run proves that stepping the world marks the frame as
    // changed.
    frame->dirty = false;
    s.Run(2.0f, 0.02f);
    const Matrix ltm = Engine::GetFrameLTM(frame);
    // The box still rests at its own half height of 0.5: the frame's scale of 2 does not enlarge
    // the body's shape.
    EXPECT_NEAR(ltm.pos.y, 0.5f, 0.01f);
    EXPECT_NEAR(ltm.pos.z, 5.0f, 0.01f);
    EXPECT_NEAR(frame->modelling.pos.z, 0.0f, 0.01f); // relative to the parent
    EXPECT_NEAR(Engine::Length(frame->modelling.up), 2.0f, 1e-4f); // the scale stays
    EXPECT_TRUE(frame->dirty);

    // The program moves the frame; the body takes the new pose.
    frame->modelling.pos = V3(-2, 4, 1);
    // The body has a single part, so index 0 is the only valid one. The pose is taken through the
    // parent, which turns the local z of 1 into 6, and the scale is removed, leaving unit rows in
    // the body's matrix.
    EXPECT_TRUE(SyncBodyPartFromFrame(b, 0));
    EXPECT_FALSE(SyncBodyPartFromFrame(b, 1));
    RefreshBodyAfterMove(b);
    EXPECT_EQ(PositionOf(b), V3(-2, 4, 6));
    EXPECT_NEAR(Engine::Length(GetBodyMatrix(b).up), 1.0f, 1e-6f);
    // The first run may have let the body come to rest, and a resting body would hang at its new
    // height.
    ActivatePhysicsBody(b);
    s.Run(2.0f, 0.02f);
    EXPECT_NEAR(Engine::GetFrameLTM(frame).pos.y, 0.5f, 0.01f);
    EXPECT_NEAR(Engine::GetFrameLTM(frame).pos.x, -2.0f, 0.01f);

    Engine::DestroyAtomic(atomic);
    Engine::DestroyFrameTree(parent);
}

} // namespace
