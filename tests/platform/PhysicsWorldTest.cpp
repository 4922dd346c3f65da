// Worlds and volumes: creation parameters, triangle lists over engine worlds and from sources,
// aggregates and grids, split steps with an edited pair list, and teardown in any order.

#include "PhysicsTestScene.h"

#include <string>

using namespace Physics;
using namespace PhysicsTest;

namespace {

// ---- Creation -----------------------------------------------------------------------------------

TEST_F(PhysicsFixture, CreationParametersOutOfRangeGiveNoWorld) {
    struct Case {
        const char* what;
        PhysicsWorldParams p;
    };
    std::vector<Case> bad;
    auto add = [&](const char* what, auto change) {
        PhysicsWorldParams p;
        change(p);
        bad.push_back({what, p});
    };
    add("negative bodies", [](PhysicsWorldParams& p) { p.maxBodies = -1; });
    add("huge bodies", [](PhysicsWorldParams& p) { p.maxBodies = kMaxPhysicsCapacity + 1; });
    add("negative active", [](PhysicsWorldParams& p) { p.maxActiveBodies = -5; });
    add("huge joints", [](PhysicsWorldParams& p) { p.maxJoints = 1 << 30; });
    add("zero scale", [](PhysicsWorldParams& p) { p.scale = 0.0f; });
    add("nan scale", [](PhysicsWorldParams& p) { p.scale = NAN; });
    add("infinite box", [](PhysicsWorldParams& p) { p.boxMax.y = INFINITY; });
    for (const Case& c : bad)
        EXPECT_EQ(CreatePhysicsWorld(c.p), nullptr) << c.what;

    PhysicsWorldParams p;
    p.maxBodies = 0;
    p.maxActiveBodies = 0;
    p.maxJoints = 0;
    PhysicsWorld* w = CreatePhysicsWorld(p); // empty capacities are allowed
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetPhysicsWorldGravity(w), V3(0, -10, 0));
    SetPhysicsWorldGravity(w, V3(0, -9.81f, 1));
    SetPhysicsWorldGravity(w, V3(NAN, 0, 0)); // ignored
    EXPECT_EQ(GetPhysicsWorldGravity(w), V3(0, -9.81f, 1));
    EXPECT_EQ(GetContextWorld(GetPhysicsContext(w)), w);
    BodyDefinition* d = BoxDefinition(V3(1, 1, 1), 1.0f);
    Body* b = CreateBodyObject(d);
    ReleaseBodyDefinition(d);
    EXPECT_FALSE(AddPhysicsBody(GetPhysicsContext(w), b, -1, 7));
    StepPhysicsWorld(w, 0.02f);
    DestroyBodyObject(b);
    DestroyPhysicsWorld(w);
}

TEST_F(PhysicsFixture, GravityPullsAndUnusableFrameTimesDoNothing) {
    Scene s(Floor(-100.0f, 1.0f));
    SetPhysicsWorldGravity(s.world, V3(2, 0, 0));
    Body* b = s.Add(BoxDefinition(V3(0.5f, 0.5f, 0.5f), 1.0f), V3(0, 0, 0));
    for (float dt : {0.0f, -0.02f, NAN, INFINITY})
        StepPhysicsWorld(s.world, dt);
    EXPECT_EQ(PositionOf(b), V3(0, 0, 0));
    StepPhysicsWorld(s.world, 0.5f); // taken as 0.1 s
    EXPECT_NEAR(GetActiveLinearVelocity(GetActiveRecord(b)).x, 0.2f, 1e-4f);
    EXPECT_NEAR(PositionOf(b).x, 0.5f * 2.0f * 0.01f, 2e-3f);
}

// ---- Triangle lists -----------------------------------------------------------------------------

TEST_F(PhysicsFixture, WorldTriangleVolumeLeavesOutBrokenTriangles) {
    Engine::World* level = MakeLevel(Floor(0.0f, 5.0f));
    Engine::Geometry* g = level->sectors[0].geometry;
    const uint32_t n = uint32_t(g->positions.size());
    g->positions.push_back(V3(NAN, 0, 0));
    g->positions.push_back(V3(1, 1, 1));
    Engine::Triangle t;
    t.v[0] = 0, t.v[1] = 1, t.v[2] = n + 7;  // index out of range
    g->triangles.push_back(t);
    t.v[0] = n, t.v[1] = 1, t.v[2] = 2;      // a non-finite corner
    g->triangles.push_back(t);
    t.v[0] = n + 1, t.v[1] = n + 1, t.v[2] = 2; // no area
    g->triangles.push_back(t);
    level->sectors.push_back(Engine::Sector()); // a sector without geometry
    Volume* v = CreateVolume();
    ASSERT_TRUE(InitWorldTriangleVolume(v, level));
    EXPECT_EQ(GetVolumeTriangleCount(v), 2);
    EXPECT_EQ(GetVolumeType(v), VolumeTriangleList);
    EXPECT_FALSE(InitWorldTriangleVolume(v, nullptr));
    DestroyVolume(v);
    Engine::DestroyWorld(level);
}

// Two triangles whose presence the test switches, with bogus answers on the way.
struct Source {
    bool on = true;
    float height = 1.0f;
    int answer = -1; // -1: the real count
    bool poison = false;
    int calls = 0;
};

int FillTriangles(Volume*, PhysicsTriangle* records, int capacity, void* user) {
    Source* s = static_cast<Source*>(user);
    ++s->calls;
    int n = 0;
    if (s->on) {
        for (const Tri& t : Floor(s->height, 2.0f)) {
            if (n == capacity)
                break;
            for (int k = 0; k < 3; ++k)
                records[n].vertices[k] = t[size_t(k)];
            records[n].flags = 14;
            ++n;
        }
        if (s->poison && n < capacity)
            records[n++].vertices[0] = V3(NAN, 0, 0);
    }
    return s->answer >= 0 ? s->answer : n;
}

TEST_F(PhysicsFixture, TriangleSourceIsGatheredEveryStepAndBodiesFollowItsChanges) {
    Scene s(Floor(0.0f, 10.0f));
    Source src;
    Volume* dynamic = CreateVolume();
    ASSERT_TRUE(InitTriangleSourceVolume(dynamic, FillTriangles, &src, 128));
    for (int capacity : {0, -1, kMaxPhysicsCapacity + 1})
        EXPECT_FALSE(InitTriangleSourceVolume(dynamic, FillTriangles, &src, capacity)) << capacity;
    EXPECT_FALSE(InitTriangleSourceVolume(dynamic, nullptr, &src, 128));
    ASSERT_TRUE(InitTriangleSourceVolume(dynamic, FillTriangles, &src, 128));
    ASSERT_TRUE(AddFixedVolume(s.world, dynamic));
    Body* box = s.Add(BoxDefinition(V3(0.5f, 0.5f, 0.5f), 1.0f), V3(0, 3, 0));
    s.Run(1.5f, 0.02f);
    EXPECT_GT(src.calls, 70);
    EXPECT_EQ(GetVolumeTriangleCount(dynamic), 2);
    EXPECT_NEAR(PositionOf(box).y, 1.5f, 0.02f); // on the source's floor at 1

    // A bogus count and a broken record: clamped and left out.
    src.answer = 1000;
    src.poison = true;
    s.Run(0.1f, 0.02f);
    EXPECT_EQ(GetVolumeTriangleCount(dynamic), 2);
    EXPECT_NEAR(PositionOf(box).y, 1.5f, 0.02f);

    // The same triangles moved, with the box at rest on them: it is woken and follows, up or down.
    src = Source();
    s.Run(3.0f, 0.02f);
    ASSERT_FALSE(IsPhysicsBodyActive(box));
    src.height = 0.7f;
    s.Run(1.0f, 0.02f);
    EXPECT_NEAR(PositionOf(box).y, 1.2f, 0.02f);
    s.Run(3.0f, 0.02f);
    ASSERT_FALSE(IsPhysicsBodyActive(box));
    src.height = 0.8f;
    s.Run(1.0f, 0.02f);
    EXPECT_NEAR(PositionOf(box).y, 1.3f, 0.02f);

    // The triangles go: the box falls to the world's floor.
    src = Source();
    src.on = false;
    s.Run(1.5f, 0.02f);
    EXPECT_EQ(GetVolumeTriangleCount(dynamic), 0);
    EXPECT_NEAR(PositionOf(box).y, 0.5f, 0.02f);

    // Removed from the world, it is no longer asked.
    ASSERT_TRUE(RemoveFixedVolume(s.world, dynamic));
    EXPECT_FALSE(RemoveFixedVolume(s.world, dynamic));
    const int calls = src.calls;
    s.Run(0.1f, 0.02f);
    EXPECT_EQ(src.calls, calls);
    DestroyVolume(dynamic);
}

// ---- Aggregates and grids -----------------------------------------------------------------------

TEST_F(PhysicsFixture, AggregateOwnsItsChildrenAndCollidesAsTheirUnion) {
    Scene s(Floor(0.0f, 10.0f));
    BodyDefinition* d = CreateBodyDefinition();
    Volume* dumbbell = GetBodyDefinitionVolume(d);
    ASSERT_TRUE(InitAggregateVolume(dumbbell));
    Volume* balls[2];
    for (int i = 0; i < 2; ++i) {
        balls[i] = CreateVolume();
        InitSphereVolume(balls[i], 0.5f);
        SetVolumeMatrix(balls[i], At(V3(i ? 1.0f : -1.0f, 0, 0)));
        ASSERT_TRUE(AddAggregateChild(dumbbell, balls[i]));
    }
    Volume* bar = CreateVolume();
    InitBoxVolume(bar, 1.0f, 0.1f, 0.1f);
    ASSERT_TRUE(AddAggregateChild(dumbbell, bar));
    EXPECT_FALSE(AddAggregateChild(dumbbell, bar));      // owned already
    EXPECT_FALSE(AddAggregateChild(dumbbell, dumbbell)); // itself
    EXPECT_EQ(GetAggregateChildren(dumbbell), 3);
    EXPECT_EQ(GetAggregateChild(dumbbell, 0), balls[0]);
    EXPECT_EQ(GetAggregateChild(dumbbell, 3), nullptr);
    EXPECT_EQ(GetAggregateChild(dumbbell, -1), nullptr);
    DestroyVolume(balls[0]); // the aggregate's: nothing happens
    EXPECT_EQ(GetAggregateChildren(dumbbell), 3);
    SetBodyMass(d, -1.0f, 1);
    EXPECT_NEAR(GetBodyDefinitionEffectiveMass(d), 2 * 4.0f / 3.0f * float(M_PI) * 0.125f + 0.08f, 1e-4f);

    Body* b = s.Add(d, V3(0, 2, 0));
    EXPECT_FALSE(InitBoxVolume(dumbbell, 1, 1, 1)); // in use by a body
    Volume* late = CreateVolume();
    EXPECT_FALSE(AddAggregateChild(dumbbell, late));
    DestroyVolume(late);
    s.Run(2.0f, 0.02f);
    EXPECT_NEAR(PositionOf(b).y, 0.5f, 0.02f); // on its two balls
    EXPECT_NEAR(GetBodyMatrix(b).right.x, 1.0f, 1e-3f);
}

TEST_F(PhysicsFixture, GridPlacesChildrenAtCellCentresOncePerCell) {
    Volume* grid = CreateVolume();
    EXPECT_FALSE(InitGridVolume(grid, 0.0f));
    ASSERT_TRUE(InitGridVolume(grid, 2.0f));
    Volume* a = CreateVolume();
    InitBoxVolume(a, 1, 1, 1);
    Volume* b = CreateVolume();
    InitSphereVolume(b, 1);
    Volume* c = CreateVolume();
    InitSphereVolume(c, 1);
    ASSERT_TRUE(AddGridChild(grid, a, 0, 0, 0));
    ASSERT_TRUE(AddGridChild(grid, b, -1, 2, 3));
    EXPECT_FALSE(AddGridChild(grid, c, -1, 2, 3)); // taken
    EXPECT_EQ(GetGridChildCount(grid), 2);
    EXPECT_EQ(GetGridChild(grid, 1), b);
    EXPECT_EQ(GetVolumeMatrix(b).pos, V3(-1, 5, 7));
    EXPECT_EQ(GetVolumeMatrix(a).pos, V3(1, 1, 1));
    EXPECT_EQ(GetAggregateChildren(grid), 0); // a grid is not an aggregate
    // As a fixed volume: a box rests on the grid's box.
    PhysicsWorld* w = CreatePhysicsWorld({});
    ASSERT_TRUE(AddFixedVolume(w, grid));
    EXPECT_FALSE(AddFixedVolume(w, grid));
    EXPECT_FALSE(AddFixedVolume(w, a)); // a child
    BodyDefinition* d = BoxDefinition(V3(0.5f, 0.5f, 0.5f), 1.0f);
    Body* box = CreateBodyObject(d);
    ReleaseBodyDefinition(d);
    SetBodyMatrix(box, At(V3(1, 4, 1)));
    AddPhysicsBody(GetPhysicsContext(w), box, -1, 7);
    for (int i = 0; i < 100; ++i)
        StepPhysicsWorld(w, 0.02f);
    EXPECT_NEAR(PositionOf(box).y, 2.5f, 0.02f);
    DestroyVolume(grid); // leaves the world first
    DestroyVolume(c);
    DestroyBodyObject(box);
    DestroyPhysicsWorld(w);
}

// ---- Split steps --------------------------------------------------------------------------------

TEST_F(PhysicsFixture, SplitStepListsContactPairsAndADisabledPairPassesThrough) {
    Scene s(Floor(0.0f, 10.0f));
    Body* lower = s.Add(BoxDefinition(V3(0.5f, 0.5f, 0.5f), 1.0f), V3(0, 0.5f, 0));
    Body* upper = s.Add(BoxDefinition(V3(0.5f, 0.5f, 0.5f), 1.0f), V3(0, 1.5f, 0));
    for (int i = 0; i < 20; ++i)
        StepPhysicsWorld(s.world, 0.02f);
    EXPECT_FALSE(EndPhysicsStep(s.world));
    ASSERT_TRUE(BeginPhysicsStep(s.world, 0.02f));
    EXPECT_FALSE(BeginPhysicsStep(s.world, 0.02f));
    StepPhysicsWorld(s.world, 0.02f); // refused while a split step is open
    ASSERT_EQ(GetPhysicsPairCount(s.world), 2);
    bool seenBodies = false, seenFloor = false;
    for (int i = 0; i < 2; ++i) {
        PhysicsPair* p = GetPhysicsPair(s.world, i);
        EXPECT_GT(p->contacts, 0);
        if (p->b) {
            seenBodies = (p->a == lower && p->b == upper) || (p->a == upper && p->b == lower);
            p->enabled = false;
        } else {
            seenFloor = p->a == lower && p->fixed == s.fixed;
        }
    }
    EXPECT_TRUE(seenBodies);
    EXPECT_TRUE(seenFloor);
    EXPECT_EQ(GetPhysicsPair(s.world, 2), nullptr);
    ASSERT_TRUE(EndPhysicsStep(s.world));
    EXPECT_EQ(GetPhysicsPairCount(s.world), 0);
    // Within that step the upper box was not held up: it fell into the lower one.
    EXPECT_LT(PositionOf(upper).y, 1.5f - 0.5f * 10.0f * 0.02f * 0.02f * 0.5f);
    // Every pair enabled again at the next step: it is pushed back out.
    s.Run(1.0f, 0.02f);
    EXPECT_NEAR(PositionOf(upper).y, 1.5f, 0.02f);
}

// ---- Teardown -----------------------------------------------------------------------------------

// The level's teardown: joints, bodies and fixed volumes each removed and destroyed while the
// layer iterates over them.
TEST_F(PhysicsFixture, TeardownWhileIteratingLeavesNothingBehind) {
    Engine::World* level = MakeLevel(Floor(0.0f, 10.0f));
    PhysicsWorld* w = CreatePhysicsWorld({});
    PhysicsContext* c = GetPhysicsContext(w);
    Volume* fixed = CreateVolume();
    InitWorldTriangleVolume(fixed, level);
    AddFixedVolume(w, fixed);
    Source src;
    Volume* dynamic = CreateVolume();
    InitTriangleSourceVolume(dynamic, FillTriangles, &src, 128);
    AddFixedVolume(w, dynamic);
    BodyDefinition* d = BoxDefinition(V3(0.5f, 0.5f, 0.5f), 1.0f);
    std::vector<Body*> bodies;
    for (int i = 0; i < 6; ++i) {
        Body* b = CreateBodyObject(d);
        SetBodyMatrix(b, At(V3(float(i) * 1.5f, 3, 0)));
        AddPhysicsBody(c, b, -1, 7);
        bodies.push_back(b);
    }
    ReleaseBodyDefinition(d);
    for (int i = 0; i + 1 < 6; i += 2) {
        PhysicsJoint* j = CreatePhysicsJoint(63, bodies[size_t(i)], Matrix(), bodies[size_t(i) + 1], Matrix());
        AddPhysicsJoint(c, j);
    }
    PhysicsJoint* anchored = CreatePhysicsJoint(62, bodies[0], Matrix(), nullptr, At(V3(0, 3, 0)));
    AddPhysicsJoint(c, anchored);
    for (int i = 0; i < 30; ++i)
        StepPhysicsWorld(w, 0.02f);

    int joints = 0, removed = 0, fixedSeen = 0;
    ForEachPhysicsJoint(c, [&](PhysicsJoint* j) {
        ++joints;
        RemovePhysicsJoint(c, j);
        ReleasePhysicsJoint(j);
        return true;
    });
    // Each visit destroys its body and the next one too: the layer skips what is gone.
    ForEachPhysicsBody(c, [&](Body* b) {
        ++removed;
        const int slot = GetPhysicsBodySlot(b);
        RemovePhysicsBody(c, b);
        if (GetPhysicsObjectKind(b) == PhysicsObjectBody)
            DestroyBodyObject(b);
        else
            DestroyPhysicsObject(b);
        ForEachPhysicsBody(c, [&](Body* next) {
            if (GetPhysicsBodySlot(next) == slot + 1) {
                DestroyBodyObject(next);
                return false;
            }
            return true;
        });
        return true;
    });
    ForEachFixedVolume(w, [&](Volume* v) {
        ++fixedSeen;
        RemoveFixedVolume(w, v);
        DestroyVolume(v);
        return true;
    });
    EXPECT_EQ(joints, 4);
    EXPECT_EQ(removed, 3);
    EXPECT_EQ(fixedSeen, 2);
    EXPECT_EQ(GetPhysicsBodyCount(c), 0);
    EXPECT_EQ(GetActiveBodyCount(c), 0);
    EXPECT_EQ(GetPhysicsJointCount(c), 0);
    DestroyPhysicsWorld(w);
    Engine::DestroyWorld(level);
}

// Everything destroyed in the "wrong" order: the world first, then what was in it.
TEST_F(PhysicsFixture, WorldDestroyedFirstLetsGoOfItsContents) {
    Scene* s = new Scene(Floor(0.0f, 10.0f));
    Body* a = s->Add(BoxDefinition(V3(0.5f, 0.5f, 0.5f), 1.0f), V3(0, 2, 0));
    Body* b = s->Add(BoxDefinition(V3(0.5f, 0.5f, 0.5f), 1.0f), V3(2, 2, 0));
    PhysicsJoint* j = CreatePhysicsJoint(63, a, Matrix(), b, At(V3(-2, 0, 0)));
    AddPhysicsJoint(s->Context(), j);
    s->Run(0.2f, 0.02f);
    DestroyPhysicsWorld(s->world);
    EXPECT_EQ(GetBodyContext(a), nullptr);
    EXPECT_FALSE(IsPhysicsJointDead(j));
    EXPECT_FALSE(IsPhysicsBodyActive(a));
    // The world's fixed volume is free again: it can be destroyed, or fixed elsewhere.
    PhysicsWorld* other = CreatePhysicsWorld({});
    EXPECT_TRUE(AddFixedVolume(other, s->fixed));
    EXPECT_TRUE(AddPhysicsBody(GetPhysicsContext(other), a, -1, 7));
    DestroyBodyObject(b); // kills the joint
    EXPECT_TRUE(IsPhysicsJointDead(j));
    ReleasePhysicsJoint(j);
    s->world = other;
    s->bodies = {a};
    delete s;
}

} // namespace
