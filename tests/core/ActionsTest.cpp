/*
 * Checks the action and attribute classes, the sets that hold actions in slots by class id, and
 * the test of whether an entity can see a point. Class infos and their ids belong to the process,
 * so a test that changes an id has to put it back. Attributes with metric defaults take them from
 * the current world when they are constructed, which is why some objects are made before the world
 * and some after it.
 */
#include "zelm/core/Actions.h"
#include "tests/core/WorldFixture.h"
#include "zelm/core/Attributes.h"

#include <cmath>
#include <memory>

using namespace Zelm;
using namespace WorldTesting;

namespace {

// The position in this table is the class id expected of the entry, so the order matters. New
// classes belong at the end, and the loops to 10 must grow with them.
const CActionClassInfo* const kActions[] = {
    &CActionTorsoRotate::s_classInfo,  &CActionRotate::s_classInfo,
    &CActionJump::s_classInfo,         &CActionCrouch::s_classInfo,
    &CActionShoot::s_classInfo,        &CActionSpeed::s_classInfo,
    &CActionAcceleration::s_classInfo, &CActionSteering::s_classInfo,
    &CActionHeadRotate::s_classInfo,   &CActionActivate::s_classInfo,
};

// The position is again the expected id: health is 0 and the knee position 10, the two ids the
// registration test writes back by hand.
const CAttributeClassInfo* const kAttributes[] = {
    &CEntityHealth::s_classInfo,       &CEntityVisualAcuteness::s_classInfo,
    &CEntityEyePosition::s_classInfo,  &CEntityGunPosition::s_classInfo,
    &CEntityHeight::s_classInfo,       &CEntityWidth::s_classInfo,
    &CEntityMaxSpeed::s_classInfo,     &CEntityHearingAcuteness::s_classInfo,
    &CEntityTeamSide::s_classInfo,     &CEntityHeadDirection::s_classInfo,
    &CEntityKneePosition::s_classInfo,
};

class ActionsTest : public WorldFixture {};

TEST_F(ActionsTest, ClassIdsFollowTheRegistrationOrder) {
    const char* const actionNames[] = {
        "CActionTorsoRotate", "CActionRotate",  "CActionJump",         "CActionCrouch",
        "CActionShoot",       "CActionSpeed",   "CActionAcceleration", "CActionSteering",
        "CActionHeadRotate",  "CActionActivate"};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(kActions[i]->classId, i) << actionNames[i];
        EXPECT_EQ(FindClassInfo(CActionClassInfo::Registry(), actionNames[i]), kActions[i]);
        EXPECT_TRUE(kActions[i]->HasFactory());
    }
    const char* const attributeNames[] = {
        "CEntityHealth",        "CEntityVisualAcuteness",  "CEntityEyePosition",
        "CEntityGunPosition",   "CEntityHeight",           "CEntityWidth",
        "CEntityMaxSpeed",      "CEntityHearingAcuteness", "CEntityTeamSide",
        "CEntityHeadDirection", "CEntityKneePosition"};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(kAttributes[i]->classId, i) << attributeNames[i];
        EXPECT_EQ(FindClassInfo(CAttributeClassInfo::Registry(), attributeNames[i]),
                  kAttributes[i]);
    }
}

TEST_F(ActionsTest, CopyMarksSetAndIgnoresOtherClasses) {
    for (int i = 0; i < 10; ++i) {
        const CActionClassInfo* info = kActions[i];
        CActionObject* target = info->GetFactory()();
        CActionObject* source = info->GetFactory()();
        // The next class in the table serves as the foreign one; the modulo pairs the last entry,
        // 9, with entry 0.
        CActionObject* stranger = kActions[(i + 1) % 10]->GetFactory()();
        ASSERT_TRUE(target && source && stranger);
        EXPECT_FALSE(target->isSet);
        EXPECT_EQ(target->GetClassInfo(), info);
        // The stranger is marked set, so an unset target after the copy shows that the class was
        // compared and not just the mark.
        stranger->isSet = true;
        EXPECT_EQ(target->CopyFrom(*stranger), target);
        EXPECT_FALSE(target->isSet) << info->GetName();
        EXPECT_EQ(target->CopyFrom(*source), target);
        EXPECT_TRUE(target->isSet) << info->GetName(); // set although the source was not
        delete target;
        delete source;
        delete stranger;
    }

    // The loop above checks only the marks; these copies check that the values travel too.
    CActionShoot shoot, aim;
    aim.Set(CVector3(0, 1, 0), true);
    shoot.CopyFrom(aim);
    EXPECT_EQ(shoot.direction, CVector3(0, 1, 0));
    EXPECT_TRUE(shoot.fire);
    CActionHeadRotate head, look;
    look.Set(10.0f, -20.0f);
    head.CopyFrom(look);
    EXPECT_EQ(head.pitch, 10.0f);
    EXPECT_EQ(head.yaw, -20.0f);
    CActionSpeed speed, other;
    other.value = 4.0f;
    CActionAcceleration acceleration;
    acceleration.value = 9.0f;
    // Both classes keep their number in a member called value, yet the 9 must not come across: the
    // class decides, not the layout.
    speed.CopyFrom(acceleration);
    EXPECT_EQ(speed.value, 0.0f);
    speed.CopyFrom(other);
    EXPECT_EQ(speed.value, 4.0f);
}

TEST_F(ActionsTest, AttributeValues) {
    // Angles are held within 0 to 360: -5 becomes 0 and 400 becomes 360. NAN compares false with
    // everything, so it needs a row of its own, and it ends as 0.
    struct {
        float in, out;
    } angles[] = {{-5, 0}, {400, 360}, {360, 360}, {0, 0}, {45.5f, 45.5f}, {NAN, 0}};
    CEntityVisualAcuteness acuteness;
    for (auto c : angles) {
        acuteness.SetAngle(c.in);
        EXPECT_EQ(acuteness.angle, c.out) << c.in;
    }
    CEntityVisualAcuteness source;
    // Writing the members directly goes round SetAngle, so the out-of-range values reach CopyFrom,
    // which has to limit them itself: -3 becomes 0 and 500 becomes 360.
    source.range = -3.0f;
    source.angle = 500.0f;
    acuteness.CopyFrom(source);
    EXPECT_EQ(acuteness.range, 0.0f);
    EXPECT_EQ(acuteness.angle, 360.0f);

    CEntityHearingAcuteness hearing, deaf;
    deaf.value = -1.0f;
    hearing.value = 3.0f;
    hearing.CopyFrom(deaf);
    EXPECT_EQ(hearing.value, 0.0f);

    CEntityHealth health, wounded;
    wounded.current = 30;
    wounded.maximum = 100;
    health.CopyFrom(wounded);
    EXPECT_EQ(health.current, 30);
    EXPECT_EQ(health.maximum, 100);
    CEntityWidth width;
    width.value = 5.0f;
    CEntityHeight height;
    height.value = 1.0f;
    width.CopyFrom(height); // another class: unchanged
    EXPECT_EQ(width.value, 5.0f);

    CEntityTeamSide side;
    EXPECT_EQ(side.value, -1);
}

TEST_F(ActionsTest, MetricDefaultsFollowOneMeter) {
    // Before any world exists they are 0.
    ASSERT_EQ(GetCurrentWorld(), nullptr);
    // Lengths depend on the world's OneMeter and come out 0 without a world. The angle is no
    // length and has its 60 degrees regardless.
    std::unique_ptr<CEntityVisualAcuteness> early(new CEntityVisualAcuteness);
    std::unique_ptr<CEntityMaxSpeed> earlySpeed(new CEntityMaxSpeed);
    EXPECT_EQ(early->range, 0.0f);
    EXPECT_EQ(early->angle, 60.0f);
    EXPECT_EQ(earlySpeed->value, 0.0f);

    MakeRoot(); // OneMeter 2
    ASSERT_NE(Create(), nullptr);
    std::unique_ptr<CEntityVisualAcuteness> a(new CEntityVisualAcuteness);
    std::unique_ptr<CEntityHeight> h(new CEntityHeight);
    std::unique_ptr<CEntityWidth> w(new CEntityWidth);
    std::unique_ptr<CEntityMaxSpeed> s(new CEntityMaxSpeed);
    // With OneMeter 2 each length is twice its figure in meters: 100 gives 200, 1.8 gives 3.6, 0.7
    // gives 1.4 and 0.5 gives 1.
    EXPECT_FLOAT_EQ(a->range, 200.0f);
    EXPECT_FLOAT_EQ(h->value, 3.6f);
    EXPECT_FLOAT_EQ(w->value, 1.4f);
    EXPECT_FLOAT_EQ(s->value, 1.0f);
}

TEST_F(ActionsTest, RegistrationCheckLeavesOutHealth) {
    EXPECT_TRUE(CheckActionClassesRegistered());
    // An id of -1 stands for a class that was not registered. Each id is restored before the next
    // is taken away, so that a failure can come from one class only, and later tests find the
    // table whole.
    CEntityHealth::s_classInfo.classId = -1;
    EXPECT_TRUE(CheckActionClassesRegistered());
    CEntityHealth::s_classInfo.classId = 0;
    CEntityKneePosition::s_classInfo.classId = -1;
    EXPECT_FALSE(CheckActionClassesRegistered());
    CEntityKneePosition::s_classInfo.classId = 10;
    CActionActivate::s_classInfo.classId = -1;
    EXPECT_FALSE(CheckActionClassesRegistered());
    CActionActivate::s_classInfo.classId = 9;
    EXPECT_TRUE(CheckActionClassesRegistered());
}

TEST_F(ActionsTest, VisionOfAnEntity) {
    EXPECT_FALSE(IsPointVisibleToEntity(CVector3(0, 0, 1), nullptr));
    std::unique_ptr<TestEntity> e(new TestEntity("viewer", nullptr));
    e->SetPosition(CVector3(0, 0, 0));
    e->SetDirection(CVector3(0, 0, 1));
    // No attributes: all around, at any distance.
    EXPECT_TRUE(IsPointVisibleToEntity(CVector3(0, 0, -1000), e.get()));
    EXPECT_TRUE(IsPointVisibleToEntity(CVector3(5, 3, 0), e.get()));

    auto* acuteness = e->CreateAttribute<CEntityVisualAcuteness>();
    ASSERT_NE(acuteness, nullptr);
    acuteness->SetAngle(60.0f);
    acuteness->range = 1.0f; // not applied here
    // A point 100 units away on the ground, turned from +z towards +x: at(0) is (0, 0, 100) and
    // at(90) is (100, 0, 0).
    auto at = [](float degrees) {
        return CVector3(100.0f * SinDeg(degrees), 0.0f, 100.0f * CosDeg(degrees));
    };
    // The angle counts to each side of the heading, so 60 covers 120 degrees in all: 59 and -59
    // are inside and 61 is outside. The points lie 100 away, far beyond the range of 1.
    EXPECT_TRUE(IsPointVisibleToEntity(at(59.0f), e.get()));
    EXPECT_FALSE(IsPointVisibleToEntity(at(61.0f), e.get()));
    EXPECT_TRUE(IsPointVisibleToEntity(at(-59.0f), e.get()));

    // The head direction replaces the heading, the eye the position.
    e->CreateAttribute<CEntityHeadDirection>()->value = CVector3(1, 0, 0);
    EXPECT_FALSE(IsPointVisibleToEntity(at(0.0f), e.get()));
    EXPECT_TRUE(IsPointVisibleToEntity(at(90.0f), e.get()));
    e->CreateAttribute<CEntityEyePosition>()->value = CVector3(200, 0, 0);
    // From an eye at x = 200 looking along +x, the point at x = 100 lies backwards. The next point
    // is 100 ahead and 10 aside, about 6 degrees off.
    EXPECT_FALSE(IsPointVisibleToEntity(at(90.0f), e.get())); // now behind the eye
    EXPECT_TRUE(IsPointVisibleToEntity(CVector3(300, 0, 10), e.get()));
}

TEST_F(ActionsTest, ActionSets) {
    std::unique_ptr<TestActionSet> brain(new TestActionSet), first(new TestActionSet),
        second(new TestActionSet);
    // A set has a slot for each registered class, but only the actions its constructor creates
    // fill theirs; the others, such as the jump, read as null.
    EXPECT_EQ(brain->GetCount(), CActionClassInfo::Registry().Count());
    EXPECT_NE(brain->Get<CActionSpeed>(), nullptr);
    EXPECT_EQ(brain->Get<CActionJump>(), nullptr);

    // Ids outside the set.
    static CActionClassInfo outside("TestOutsideAction", nullptr);
    // The id is written by hand to try both ends: -1 lies before the first slot and GetCount() one
    // past the last.
    outside.classId = -1;
    EXPECT_EQ(brain->GetAction(&outside), nullptr);
    EXPECT_EQ(brain->CreateAction(&outside), nullptr);
    EXPECT_EQ(brain->GetAction(nullptr), nullptr);
    outside.classId = brain->GetCount();
    EXPECT_EQ(brain->GetAction(&outside), nullptr);
    EXPECT_EQ(brain->CreateAction(&outside), nullptr);

    // Merging unset actions changes nothing.
    brain->Get<CActionSpeed>()->value = 7.0f;
    brain->MergeFrom(*first);
    EXPECT_EQ(brain->Get<CActionSpeed>()->value, 7.0f);
    EXPECT_FALSE(brain->Get<CActionSpeed>()->isSet);

    // Later set actions overwrite, unset ones do not erase; classes this set lacks are skipped.
    first->Get<CActionSpeed>()->Set(1.0f);
    first->Get<CActionRotate>()->Set(90.0f);
    second->Get<CActionSpeed>()->Set(3.0f);
    second->Create<CActionJump>()->Set(true);
    // MergeFrom returns the set itself, so merges chain from left to right and the later one wins:
    // speed 1 is replaced by 3, while the rotation of 90, unset in second, survives.
    EXPECT_EQ(&brain->MergeFrom(*first).MergeFrom(*second), brain.get());
    EXPECT_EQ(brain->Get<CActionSpeed>()->value, 3.0f);
    EXPECT_EQ(brain->Get<CActionRotate>()->yaw, 90.0f);
    EXPECT_TRUE(brain->Get<CActionRotate>()->isSet);
    EXPECT_EQ(brain->Get<CActionJump>(), nullptr);

    brain->ClearAll();
    EXPECT_FALSE(brain->Get<CActionSpeed>()->isSet);
    EXPECT_FALSE(brain->Get<CActionRotate>()->isSet);
    // Re-creating an action replaces the one in its slot.
    CActionSpeed* fresh = brain->Create<CActionSpeed>();
    EXPECT_EQ(brain->Get<CActionSpeed>(), fresh);
    EXPECT_EQ(fresh->value, 0.0f);
}

} // namespace

namespace {

// The extra classes below borrow CActionSpeed as their object, which is what makes the casts to it
// valid. The slot therefore has to follow from the class info handed in, not from the object's own
// class.
CActionObject* MakeSpeed() {
    return new CActionSpeed;
}

} // namespace

// With more action classes registered than a set keeps in itself, a set made afterwards still
// has a slot for every class, the last one included, and creates, merges and clears it.
TEST_F(ActionsTest, ActionSetsBeyondTheirInlineSlots) {
    // Constructing an info registers it and gives it the next id. Six on top of the ten built-in
    // classes make at least 16, and they must exist before the sets below, which size themselves
    // when made.
    static CActionClassInfo extra[] = {
        {"TestExtraAction0", MakeSpeed}, {"TestExtraAction1", MakeSpeed},
        {"TestExtraAction2", MakeSpeed}, {"TestExtraAction3", MakeSpeed},
        {"TestExtraAction4", MakeSpeed}, {"TestExtraAction5", MakeSpeed},
    };
    const CActionClassInfo& last = extra[5];
    ASSERT_GE(CActionClassInfo::Registry().Count(), 16);
    ASSERT_EQ(last.classId, CActionClassInfo::Registry().Count() - 1);

    std::unique_ptr<TestActionSet> brain(new TestActionSet), agent(new TestActionSet);
    EXPECT_EQ(brain->GetCount(), CActionClassInfo::Registry().Count());
    EXPECT_NE(brain->Get<CActionSpeed>(), nullptr); // made by the set's own constructor
    auto* mine = static_cast<CActionSpeed*>(brain->CreateAction(&last));
    auto* theirs = static_cast<CActionSpeed*>(agent->CreateAction(&last));
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(brain->GetAction(&last), mine);
    EXPECT_EQ(brain->GetActionAt(last.classId), mine);

    // Two different values, 4 in the last slot and 2 in the ordinary speed slot, show that the
    // merge goes slot by slot although both objects are of the same class.
    theirs->Set(4.0f);
    agent->Get<CActionSpeed>()->Set(2.0f);
    brain->MergeFrom(*agent);
    EXPECT_TRUE(mine->isSet);
    EXPECT_EQ(mine->value, 4.0f);
    EXPECT_EQ(brain->Get<CActionSpeed>()->value, 2.0f);
    brain->ClearAll();
    EXPECT_FALSE(mine->isSet);
    EXPECT_FALSE(brain->Get<CActionSpeed>()->isSet);
    // Clearing one set leaves the set it merged from alone.
    EXPECT_TRUE(theirs->isSet);
}
