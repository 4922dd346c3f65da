// Joints on a simulated clock: a locked joint whose world anchor moves carries its body (and what
// stands on it), a hinge with a limit and a spring swings and closes, capacities and teardown.

#include "PhysicsTestScene.h"

using namespace Physics;
using namespace PhysicsTest;

namespace {

// A platform held by a joint of kind 63 to a world anchor that rises at 2 units per second.
TEST_F(PhysicsFixture, LockedJointWithMovingWorldAnchorCarriesItsBody) {
    Scene s(Floor(0.0f, 10.0f));
    const V3 p1(0, 1, 0);
    Body* platform = s.Add(BoxDefinition(V3(1.0f, 0.1f, 1.0f), 20.0f, 0.001f, 1.0f, 0.5f), p1);
    PhysicsJoint* joint = CreatePhysicsJoint(JointLockAll, platform, Matrix(), nullptr, At(p1));
    ASSERT_NE(joint, nullptr);
    s.joints.push_back(joint);
    ASSERT_TRUE(AddPhysicsJoint(s.Context(), joint));
    Body* crate = s.Add(BoxDefinition(V3(0.3f, 0.3f, 0.3f), 5.0f), p1 + V3(0.2f, 0.45f, 0));

    // Waits 1 s, then rises 4 units, then waits again.
    const float dt = 0.0333f;
    V3 anchor = p1;
    float worst = 0.0f;
    for (int frame = 0; frame < 200; ++frame) {
        const float t = float(frame) * dt;
        if (t >= 1.0f && anchor.y < p1.y + 4.0f) {
            anchor.y = std::min(anchor.y + 2.0f * dt, p1.y + 4.0f);
            SetJointAnchor(joint, 1, At(anchor));
            if (!IsPhysicsBodyActive(platform))
                ActivatePhysicsBody(platform);
        }
        StepPhysicsWorld(s.world, dt);
        worst = std::max(worst, Engine::Length(PositionOf(platform) - anchor));
    }
    EXPECT_LT(worst, 0.1f);
    EXPECT_NEAR(PositionOf(platform).y, p1.y + 4.0f, 0.01f);
    EXPECT_NEAR(GetBodyMatrix(platform).up.y, 1.0f, 1e-3f);
    // The crate rode up on it.
    EXPECT_NEAR(PositionOf(crate).y, p1.y + 4.0f + 0.1f + 0.3f, 0.03f);
    EXPECT_NEAR(PositionOf(crate).x, 0.2f, 0.05f);
}

// A door leaf as the level builds one: a hinge (kind 62) whose anchors are turned 90 degrees about
// z, so the joint's x axis stands vertical; limit pi / 2, spring to 0 with stiffness 200 and
// damping 0.1.
TEST_F(PhysicsFixture, HingeSwingsWithinItsLimitAndItsSpringClosesIt) {
    Scene s(Floor(0.0f, 10.0f));
    const float width = 1.0f, height = 2.0f, depth = 0.1f;
    const V3 door(0, 2.1f, 0); // the leaf's bottom stands clear of the floor
    const V3 centre = door + V3(0, height / 2, width + 0.02f), offset(0, 0, width);
    BodyDefinition* d = BoxDefinition(V3(depth, height, width), -1.0f, 0.0f);
    Body* leaf = s.Add(d, centre);
    Matrix turn = Engine::RotationMatrix(V3(0, 0, 1), 90.0f);
    Matrix anchorLeaf = turn, anchorWorld = turn;
    anchorLeaf.pos = offset;
    anchorWorld.pos = centre + offset;
    PhysicsJoint* hinge = CreatePhysicsJoint(JointHinge, leaf, anchorLeaf, nullptr, anchorWorld);
    s.joints.push_back(hinge);
    SetJointAngleLimit(hinge, true, float(M_PI) / 2);
    SetJointSpring(hinge, true, 0.0f, 200.0f, 0.1f);
    ASSERT_TRUE(AddPhysicsJoint(s.Context(), hinge));
    EXPECT_NEAR(GetJointAngle(hinge), 0.0f, 1e-5f);

    // A hard push on the free edge, across the leaf.
    ApplyBodyImpulse(GetActiveRecord(leaf), V3(20.0f, 0, 0), centre - offset);
    float widest = 0.0f, last = 0.0f;
    for (int frame = 0; frame < 300; ++frame) {
        StepPhysicsWorld(s.world, 0.02f);
        last = GetJointAngle(hinge);
        widest = std::max(widest, std::fabs(last));
        // The hinge line stays put and upright.
        const Matrix m = GetBodyMatrix(leaf);
        EXPECT_LT(Engine::Length(Engine::TransformPoint(m, offset) - anchorWorld.pos), 0.02f);
        EXPECT_NEAR(m.up.y, 1.0f, 0.01f);
    }
    EXPECT_GT(widest, 0.5f);                       // it swung open
    EXPECT_LT(widest, float(M_PI) / 2 + 0.05f);    // within the limit
    EXPECT_LT(std::fabs(last), 0.05f);             // and the spring closed it
    EXPECT_NEAR(PositionOf(leaf).z, centre.z, 0.02f);
}

// The spring's numbers are per unit of the body's inertia about the hinge: stiffness k swings
// any leaf at the angular frequency sqrt(k), half a swing in pi / sqrt(k), and damping 1 is
// critical for every leaf. (Taken as a torque per radian, the heavy leaf below would swing four
// times slower than the light one.)
TEST_F(PhysicsFixture, HingeSpringSwingsAtItsFrequencyWhateverTheLeaf) {
    struct Leaf {
        V3 half;
        float mass;
    };
    const Leaf leaves[] = {{V3(0.1f, 1.1f, 0.6f), 0.528f}, // the level's door leaf
                           {V3(0.1f, 1.1f, 0.6f), 8.448f}, // the same, 16 times heavier
                           {V3(0.05f, 1.0f, 1.5f), 3.0f}}; // wider, its hinge farther out
    const float stiffness = 100.0f, dt = 1.0f / 120.0f;
    for (const float damping : {0.0f, 1.0f}) {
        for (const Leaf& leaf : leaves) {
            SCOPED_TRACE(testing::Message() << "leaf of mass " << leaf.mass << " and half width "
                                            << leaf.half.z << ", damping " << damping);
            Scene s(Floor(0.0f, 10.0f));
            const V3 centre(0, 3.0f, leaf.half.z), offset(0, 0, leaf.half.z);
            Body* body = s.Add(BoxDefinition(leaf.half, leaf.mass, 0.0f), centre);
            Matrix turn = Engine::RotationMatrix(V3(0, 0, 1), 90.0f);
            Matrix anchorLeaf = turn, anchorWorld = turn;
            anchorLeaf.pos = offset;
            anchorWorld.pos = centre + offset;
            PhysicsJoint* hinge =
                CreatePhysicsJoint(JointHinge, body, anchorLeaf, nullptr, anchorWorld);
            s.joints.push_back(hinge);
            SetJointAngleLimit(hinge, true, float(M_PI) / 2);
            SetJointSpring(hinge, true, 0.0f, stiffness, damping);
            ASSERT_TRUE(AddPhysicsJoint(s.Context(), hinge));
            // A push on the free edge that opens the leaf some 0.3 radians: 3 rad/s at first.
            const float inertia =
                leaf.mass * (4.0f * leaf.half.z * leaf.half.z + leaf.half.x * leaf.half.x) / 3.0f;
            const float lever = 2.0f * leaf.half.z;
            ApplyBodyImpulse(GetActiveRecord(body), V3(3.0f * inertia / lever, 0, 0),
                             centre - offset);
            std::vector<float> crossings;
            float widest = 0.0f, last = 0.0f, overshoot = 0.0f;
            for (int frame = 1; frame <= 240; ++frame) {
                StepPhysicsWorld(s.world, dt);
                const float angle = GetJointAngle(hinge);
                if (frame > 1 && (angle < 0.0f) != (last < 0.0f))
                    crossings.push_back(float(frame) * dt);
                widest = std::max(widest, std::fabs(angle));
                if (crossings.size() == 1 && damping > 0.0f)
                    overshoot = std::max(overshoot, std::fabs(angle));
                last = angle;
            }
            // Undamped, the swing reaches 3 / sqrt(k); critically damped, 1 / e of that.
            const float reach = 3.0f / std::sqrt(stiffness);
            EXPECT_NEAR(widest, damping == 0.0f ? reach : reach / float(M_E), 0.1f * reach);
            if (damping == 0.0f) {
                ASSERT_GE(crossings.size(), 3u);
                EXPECT_NEAR(crossings[1] - crossings[0], float(M_PI) / std::sqrt(stiffness), 0.03f);
            } else {
                EXPECT_LT(overshoot, 0.05f * widest); // hardly past closed
                EXPECT_LT(std::fabs(last), 0.01f);
            }
        }
    }
}

TEST_F(PhysicsFixture, JointCapacityAndBodiesOfOtherContextsAreRefused) {
    PhysicsWorldParams p;
    p.maxJoints = 1;
    Scene s(Floor(0.0f, 10.0f), p);
    Scene other(Floor(0.0f, 10.0f));
    Body* a = s.Add(BoxDefinition(V3(1, 1, 1), 1.0f), V3(0, 3, 0));
    Body* b = s.Add(BoxDefinition(V3(1, 1, 1), 1.0f), V3(3, 3, 0));
    Body* far = other.Add(BoxDefinition(V3(1, 1, 1), 1.0f), V3(0, 3, 0));
    EXPECT_EQ(CreatePhysicsJoint(64, a, Matrix(), b, Matrix()), nullptr);
    EXPECT_EQ(CreatePhysicsJoint(63, a, Matrix(), a, Matrix()), nullptr);
    EXPECT_EQ(CreatePhysicsJoint(63, nullptr, Matrix(), b, Matrix()), nullptr);
    PhysicsJoint* j1 = CreatePhysicsJoint(63, a, Matrix(), b, At(V3(-3, 0, 0)));
    PhysicsJoint* j2 = CreatePhysicsJoint(63, a, Matrix(), nullptr, At(V3(0, 3, 0)));
    PhysicsJoint* j3 = CreatePhysicsJoint(63, a, Matrix(), far, Matrix());
    s.joints = {j1, j2, j3};
    EXPECT_FALSE(AddPhysicsJoint(s.Context(), j3)); // a body of another world
    EXPECT_TRUE(AddPhysicsJoint(s.Context(), j1));
    EXPECT_FALSE(AddPhysicsJoint(s.Context(), j1)); // in already
    EXPECT_FALSE(AddPhysicsJoint(s.Context(), j2)); // full
    EXPECT_EQ(GetPhysicsJointCount(s.Context()), 1);
    // The pair falls and lands together, still 3 apart.
    s.Run(2.0f, 0.02f);
    EXPECT_NEAR(Engine::Length(PositionOf(a) - PositionOf(b)), 3.0f, 0.02f);
    EXPECT_TRUE(RemovePhysicsJoint(s.Context(), j1));
    EXPECT_FALSE(RemovePhysicsJoint(s.Context(), j1));
    EXPECT_TRUE(AddPhysicsJoint(s.Context(), j2));
}

TEST_F(PhysicsFixture, DestroyingAJointedBodyLeavesADeadJointThatReleasesSafely) {
    Scene s(Floor(0.0f, 10.0f));
    Body* a = s.Add(BoxDefinition(V3(1, 1, 1), 1.0f), V3(0, 3, 0));
    Body* b = s.Add(BoxDefinition(V3(1, 1, 1), 1.0f), V3(3, 3, 0));
    PhysicsJoint* j = CreatePhysicsJoint(63, a, Matrix(), b, At(V3(-3, 0, 0)));
    ASSERT_TRUE(AddPhysicsJoint(s.Context(), j));
    s.bodies.erase(s.bodies.begin() + 1);
    DestroyBodyObject(b);
    EXPECT_TRUE(IsPhysicsJointDead(j));
    EXPECT_EQ(GetPhysicsJointCount(s.Context()), 0);
    EXPECT_FALSE(AddPhysicsJoint(s.Context(), j));
    s.Run(1.0f, 0.02f); // a falls alone
    EXPECT_NEAR(PositionOf(a).y, 1.0f, 0.02f);
    ReleasePhysicsJoint(j);
    // Removing a body takes its joints out with it; they may come back once it is back.
    Body* c = s.Add(BoxDefinition(V3(1, 1, 1), 1.0f), V3(3, 1, 0));
    PhysicsJoint* k = CreatePhysicsJoint(63, a, Matrix(), c, At(V3(-3, 0, 0)));
    s.joints.push_back(k);
    ASSERT_TRUE(AddPhysicsJoint(s.Context(), k));
    RemovePhysicsBody(s.Context(), c);
    EXPECT_EQ(GetPhysicsJointCount(s.Context()), 0);
    EXPECT_FALSE(IsPhysicsJointDead(k));
    AddPhysicsBody(s.Context(), c, -1, 7);
    EXPECT_TRUE(AddPhysicsJoint(s.Context(), k));
    // A disabled body's joints wait out of the simulation.
    SetPhysicsBodyEnabled(c, false);
    s.Run(0.2f, 0.02f);
    SetPhysicsBodyEnabled(c, true);
    s.Run(0.2f, 0.02f);
}

} // namespace
