/*
 * Tests how an observer perceives the other entities of a world: distance, enmity, line of sight,
 * view cone and hearing, and the nearest entities derived from them. A test builds the
 * configuration, spawns and places entities, starts a frame at a chosen time and then queries the
 * observer's manager. Queries refresh a per-observer record when it is due, and that record draws
 * on pair tables shared by the managers. Two delays and a task budget decide when values are
 * recomputed, so the order of placing, starting a frame and querying matters.
 */
#include "zelm/agents/EntityManager.h"
#include "tests/core/WorldFixture.h"
#include "zelm/agents/SoundManager.h"
#include "zelm/core/Attributes.h"
#include "zelm/navigation/PathFinder.h"

#include <string>

using namespace WorldTesting;

namespace {

// Observers carry the entity manager through the brain "Watcher"; targets carry nothing.
// The world also holds a sound manager.
class EntityManagerTest : public WorldFixture {
protected:
    // The base fixture must be ready before the root is made. The 8 gives the world its entity
    // slots, 0 to 7, which the checks on record count and index range rely on.
    void SetUp() override {
        WorldFixture::SetUp();
        MakeRoot("8");
    }
    // Walls are held by the host rather than the world, so they are removed here to keep them from
    // blocking lines of sight in a later test.
    void TearDown() override {
        host().boxes.clear();
        WorldFixture::TearDown();
    }
    // The task, the services and the definitions; a null maxCall leaves the task out.
    void Configure(const char* maxCall = "100", const char* infoDelay = nullptr,
                   const char* commonDelay = nullptr) {
        // The manager needs this task at initialization, and refreshing the shared tables goes
        // through its call budget. Leaving it out or setting the budget to 0 therefore tests two
        // different failures.
        if (maxCall) {
            CConfigNode* task =
                Element(root->GetChild("TimeMgt"), "Aperiodic", CEntityManager::kTaskName);
            Key(task, "Priority", "1");
            Key(task, "Tpf", "5");
            Key(task, "MaxCall", maxCall);
        }
        CConfigNode* services = Element(root, "Services", nullptr);
        // Kept in a member so that a test can change the service's keys after the world exists and
        // see the effect on the next spawn.
        perception = Element(services, "Service", "Perception");
        Key(perception, "Class", "CEntityManager");
        // A null delay leaves the key out, so the manager's default applies. For the record delay
        // that is 0.1, as the refresh times expected below show.
        if (infoDelay)
            Key(perception, "ComputeInfoDelay", infoDelay);
        if (commonDelay)
            Key(perception, "ComputeCommonInfoDelay", commonDelay);
        Key(Element(services, "Service", "Sounds"), "Class", "CSoundManager");
        Key(Element(root, "GlobalServices", nullptr), "Service", "Sounds");
        Key(DefineBrain("Watcher"), "Service", "Perception");
        DefineEntity("Observer", "Watcher");
        DefineEntity("Target");
    }
    // A failed assertion in here returns from this helper alone, not from the calling test. The
    // first frame starts at 1.0, later than the refresh time 0 of an untouched record, so new
    // records are due.
    void Build(const char* maxCall = "100", const char* infoDelay = nullptr,
               const char* commonDelay = nullptr) {
        Configure(maxCall, infoDelay, commonDelay);
        ASSERT_NE(Create(), nullptr);
        Frame(1.0);
    }
    // The clock is set first because the frame takes its time from it. Repeating a time, as some
    // tests do after Build, starts another frame without making time pass.
    void Frame(double t) {
        host().now = t;
        PeekTimeManager()->BeginFrame();
    }
    // Places the entity on the ground plane, y = 0. A side of -2 means that no side attribute is
    // created, which differs from an attribute holding -1.
    CEntity* Place(CEntity* e, float x, float z, int side = -2) {
        e->SetPosition(CVector3(x, 0, z));
        if (side != -2)
            e->CreateAttribute<CEntityTeamSide>()->value = side;
        return e;
    }
    // Gives null when the brain dropped the service, which is how the tests detect a refused
    // configuration. It goes through the brain, so use it on observers, not on targets.
    CEntityManager* Of(CEntity* e) { return e->GetBrain()->Service<CEntityManager>(); }

    CConfigNode* perception = nullptr;
};

TEST_F(EntityManagerTest, RegistrationAndTheRealDefaultMask) {
    EXPECT_EQ(CPathFinder::s_classInfo.classBit, 2u);
    EXPECT_EQ(CSoundManager::s_classInfo.classBit, 4u);
    EXPECT_EQ(CEntityManager::s_classInfo.classBit, 8u);
    // 11 is 8 + 2 + 1: the default mask includes the entity manager and the path finder but leaves
    // out the sound manager's 4.
    EXPECT_EQ(GetDefaultClassMask(), 11u);
    EXPECT_NE(CEntityManager::s_classInfo.classId, -1);
    EXPECT_EQ(FindClassInfo(CServiceClassInfo::Registry(), "CEntityManager"),
              &CEntityManager::s_classInfo);
}

TEST_F(EntityManagerTest, ConfigurationKeysTaskAndSharedTables) {
    Build("100", "0.25", "2");
    CEntity* a = Spawn("a", "Observer");
    CEntity* b = Spawn("b", "Observer");
    ASSERT_NE(Of(a), nullptr);
    EXPECT_FLOAT_EQ(Of(a)->GetComputeInfoDelay(), 0.25f);
    EXPECT_FLOAT_EQ(Of(a)->GetComputeCommonInfoDelay(), 2.0f);
    EXPECT_EQ(Of(a)->GetRecordCount(), 8);
    EXPECT_EQ(CEntityManager::GetSharedSlotCount(), 8);
    EXPECT_EQ(CEntityManager::GetLiveInstanceCount(), 2);
    DestroyEntity(b);
    EXPECT_EQ(CEntityManager::GetLiveInstanceCount(), 1);
    // The tables belong to the instances together: they keep their 8 slots as long as one manager
    // lives.
    EXPECT_EQ(CEntityManager::GetSharedSlotCount(), 8);
    DestroyEntity(a);
    // The last instance frees the shared tables.
    EXPECT_EQ(CEntityManager::GetLiveInstanceCount(), 0);
    EXPECT_EQ(CEntityManager::GetSharedSlotCount(), 0);

    // A refused key or key without value drops the service from the brain.
    for (const char* key : {"Range", "ComputeInfoDelay"}) {
        // The first round adds a key the manager does not know, the second a known key without its
        // value. The service reads its keys at the spawn that follows.
        Key(perception, key, nullptr);
        CEntity* c = Spawn("c", "Observer");
        EXPECT_EQ(Of(c), nullptr) << key;
        DestroyEntity(c);
        // This removes the Class key along with the bad one. It has to be put back, or the next
        // spawn would fail for another reason than the one tested.
        perception->DeleteChildren();
        Key(perception, "Class", "CEntityManager");
    }
    // Refused instances must not stay counted, or the shared tables would never be freed.
    EXPECT_EQ(CEntityManager::GetLiveInstanceCount(), 0);
}

TEST_F(EntityManagerTest, AnUndeclaredTaskFailsInitialization) {
    Build(nullptr);
    CEntity* a = Spawn("a", "Observer");
    EXPECT_EQ(Of(a), nullptr);
    EXPECT_EQ(CEntityManager::GetLiveInstanceCount(), 0);
}

TEST_F(EntityManagerTest, EnemiesAreEntitiesOfOtherSides) {
    Build();
    struct Case {
        int own, other; // -2: no attribute
        bool enemy;
    };
    // Enemies need a side attribute on both entities, neither of them -1, and different values.
    // Side 0 is an ordinary side, as the last case shows.
    const Case cases[] = {{1, 2, true},   {1, 1, false},  {-1, 2, false}, {2, -1, false},
                          {-2, 2, false}, {1, -2, false}, {0, 3, true}};
    for (const Case& c : cases) {
        CEntity* own = Place(Spawn("own", "Observer"), 0, 0, c.own);
        CEntity* other = Place(Spawn("other", "Target"), 3, 4, c.other);
        // Each case moves the clock on by a second. The offsets 3 and 4 give a distance of exactly
        // 5.
        Frame(host().now + 1.0);
        const CPerceptionRecord* record = Of(own)->GetEntityInfo(other);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->enemy != 0, c.enemy) << c.own << " " << c.other;
        EXPECT_FLOAT_EQ(record->distance, 5.0f);
        EXPECT_EQ(Of(own)->GetNearestEnemy(), c.enemy ? other : nullptr);
        // Both slots are given back, so seven cases of two entities fit into a world of eight.
        DestroyEntity(own);
        DestroyEntity(other);
    }
}

TEST_F(EntityManagerTest, EntitiesOutsideTheClassMaskAreNotPerceived) {
    Build();
    CEntity* own = Place(Spawn("own", "Observer"), 0, 0, 1);
    // At distance 1 the hidden entity would beat the one at 9 if the mask were ignored.
    CEntity* hidden = Place(Spawn("hidden", "Target"), 1, 0, 2);
    CEntity* seen = Place(Spawn("seen", "Target"), 9, 0, 2);
    // Takes 8 out of 11 and leaves 3, so just the perception bit is missing.
    hidden->SetClassMask(GetDefaultClassMask() & ~CEntityManager::s_classInfo.classBit);
    Frame(2.0);
    EXPECT_EQ(Of(own)->GetNearestEnemy(), seen);
    const CPerceptionRecord* record = Of(own)->GetEntityInfo(hidden);
    ASSERT_NE(record, nullptr);
    // The record exists for the slot but was never filled: its refresh time, distance and enemy
    // flag are still zero. A distance of 0 thus does not prove that two entities touch.
    EXPECT_EQ(record->nextDistanceRefresh, 0.0f);
    EXPECT_EQ(record->distance, 0.0f);
    EXPECT_EQ(record->enemy, 0);
    EXPECT_NE(Of(own)->GetNearest(), hidden);
    // The own entity and empty slots give false.
    EXPECT_FALSE(Of(own)->ComputeInfo(own->GetWorldIndex()));
    EXPECT_FALSE(Of(own)->ComputeInfo(7));
    // -1 and 8 lie just outside the slots 0 to 7 and must be turned down before they are used as
    // an index.
    EXPECT_FALSE(Of(own)->ComputeInfo(-1));
    EXPECT_FALSE(Of(own)->ComputeInfo(8));
    // Without an entity: the whole array, in slot order.
    EXPECT_EQ(Of(own)->GetEntityInfo(nullptr) + seen->GetWorldIndex(),
              Of(own)->GetEntityInfo(seen));
}

TEST_F(EntityManagerTest, RecordsRefreshAtMostOncePerDelay) {
    Build("100", nullptr, "0"); // the shared distance is fresh every frame
    CEntity* own = Place(Spawn("own", "Observer"), 0, 0);
    CEntity* other = Place(Spawn("other", "Target"), 10, 0);
    Frame(1.0);
    EXPECT_FLOAT_EQ(Of(own)->GetEntityInfo(other)->distance, 10.0f);
    Place(other, 20, 0);
    // The record filled at 1.0 is due at 1.1. At 1.05 the query still returns 10 although the
    // entity has moved to 20, and ComputeInfo reports that it did nothing.
    Frame(1.05);
    EXPECT_FLOAT_EQ(Of(own)->GetEntityInfo(other)->distance, 10.0f);
    EXPECT_FALSE(Of(own)->ComputeInfo(other->GetWorldIndex()));
    Frame(1.11);
    EXPECT_FLOAT_EQ(Of(own)->GetEntityInfo(other)->distance, 20.0f);
    // The next time counts from the frame that refreshed the record, 1.11 + 0.1, not from the time
    // it was due.
    EXPECT_FLOAT_EQ(Of(own)->GetEntityInfo(other)->nextDistanceRefresh, 1.21f);
}

TEST_F(EntityManagerTest, SharedPairsRefreshAtMostOncePerCommonDelay) {
    Build("100", "0", "2");
    CEntity* own = Place(Spawn("own", "Observer"), 0, 0);
    CEntity* other = Place(Spawn("other", "Target"), 10, 0);
    Frame(1.0);
    const CPerceptionRecord* r = Of(own)->GetEntityInfo(other);
    EXPECT_FLOAT_EQ(r->distance, 10.0f);
    EXPECT_EQ(r->occluded, 0);
    // The record is due every frame, but the pair keeps its distance and line of sight
    // until the common delay has passed.
    Place(other, 20, 0);
    // The wall spans x from 4 to 6 and so cuts the line along the x axis from 0 to 20.
    host().boxes.push_back({CVector3(4, -1, -5), CVector3(6, 1, 5)});
    Frame(2.5);
    r = Of(own)->GetEntityInfo(other);
    EXPECT_FLOAT_EQ(r->distance, 10.0f);
    EXPECT_EQ(r->occluded, 0);
    // The pair was computed at 1.0 with a delay of 2, so it is due at 3.0. Distance and line of
    // sight then change together.
    Frame(3.01);
    r = Of(own)->GetEntityInfo(other);
    EXPECT_FLOAT_EQ(r->distance, 20.0f);
    EXPECT_EQ(r->occluded, 1);
}

TEST_F(EntityManagerTest, SightFieldsRefreshAtMostOncePerDelay) {
    Build("100", nullptr, "0");
    CEntity* own = Place(Spawn("own", "Observer"), 0, 0);
    CEntity* other = Place(Spawn("other", "Target"), 10, 0);
    Frame(1.0);
    EXPECT_TRUE(Of(own)->GetEntityInfo(other)->inSight);
    // With a common delay of 0 the shared value could change at once, so it is the record's own
    // delay that keeps the old sight at 1.05.
    host().boxes.push_back({CVector3(4, -1, -5), CVector3(6, 1, 5)});
    Frame(1.05);
    EXPECT_TRUE(Of(own)->GetEntityInfo(other)->inSight);
    Frame(1.11);
    const CPerceptionRecord* r = Of(own)->GetEntityInfo(other);
    EXPECT_EQ(r->occluded, 1);
    EXPECT_FALSE(r->inSight);
    EXPECT_FLOAT_EQ(r->nextSightRefresh, 1.21f);
}

TEST_F(EntityManagerTest, TheNearestEnemyQueryForgetsAFormerEnemy) {
    Build();
    CEntity* own = Place(Spawn("own", "Observer"), 0, 0, 1);
    CEntity* other = Place(Spawn("other", "Target"), 3, 0, 2);
    Frame(1.0);
    EXPECT_EQ(Of(own)->GetNearestEnemy(), other);
    // Equal sides end the enmity. The query has to clear its stored result when no enemy is left,
    // instead of keeping the last one found.
    other->Attribute<CEntityTeamSide>()->value = 1;
    Frame(2.0);
    EXPECT_EQ(Of(own)->GetNearestEnemy(), nullptr);
    // The other results keep the entity.
    EXPECT_EQ(Of(own)->GetNearest(), other);
}

TEST_F(EntityManagerTest, SightByLineOfSightAndViewCone) {
    Build();
    CEntity* blind = Place(Spawn("blind", "Observer"), 0, 0);
    CEntity* watcher = Place(Spawn("watcher", "Observer"), 0, 1);
    // The watcher stands at z = 1 and looks along +z. Ahead is 19 away and inside its cone, behind
    // is 21 away on the wrong side, and far is 79 away, beyond the range of 50.
    watcher->SetDirection(CVector3(0, 0, 1));
    auto* acuteness = watcher->CreateAttribute<CEntityVisualAcuteness>();
    acuteness->angle = 45.0f;
    acuteness->range = 50.0f;
    CEntity* ahead = Place(Spawn("ahead", "Target"), 0, 20);
    CEntity* behind = Place(Spawn("behind", "Target"), 0, -20);
    CEntity* walled = Place(Spawn("walled", "Target"), 20, 0);
    CEntity* far = Place(Spawn("far", "Target"), 0, 80);
    // The wall at x from 9 to 11 stands between the origin and the walled target at x = 20, and
    // touches none of the lines along the z axis.
    host().boxes.push_back({CVector3(9, -1, -5), CVector3(11, 1, 5)});
    Frame(1.0);
    struct Case {
        CEntity* observer;
        CEntity* target;
        bool occluded, inSight;
    };
    const Case cases[] = {
        // Without acuteness every entity with a free line of sight is seen, in any direction.
        {blind, ahead, false, true},   {blind, behind, false, true},
        {blind, walled, true, false},  {blind, far, false, true},
        {watcher, ahead, false, true}, {watcher, behind, false, false},
        {watcher, far, false, false},
    };
    for (const Case& c : cases) {
        const CPerceptionRecord* r = Of(c.observer)->GetEntityInfo(c.target);
        EXPECT_EQ(r->occluded != 0, c.occluded) << c.observer->GetName() << c.target->GetName();
        EXPECT_EQ(r->inSight != 0, c.inSight) << c.observer->GetName() << c.target->GetName();
    }
    // The shared pair table holds the same occlusion that the record reported.
    EXPECT_EQ(CEntityManager::GetSharedOcclusion(blind->GetWorldIndex(), walled->GetWorldIndex()),
              1);
    // A head direction overrides the heading.
    watcher->CreateAttribute<CEntityHeadDirection>()->value = CVector3(0, 0, -1);
    Frame(2.0);
    EXPECT_TRUE(Of(watcher)->GetEntityInfo(behind)->inSight);
    EXPECT_FALSE(Of(watcher)->GetEntityInfo(ahead)->inSight);
    // The eye position is where the line of sight starts: above the wall it is free.
    blind->CreateAttribute<CEntityEyePosition>()->value = CVector3(0, 5, 0);
    Frame(3.0);
    EXPECT_TRUE(Of(blind)->GetEntityInfo(walled)->inSight);
}

// The pair's line of sight runs between the two eyes, from the entity whose manager
// refreshes it, ignoring that entity (not the other), in visibility mode 1.
TEST_F(EntityManagerTest, TheLineOfSightIgnoresTheRefreshingEntityInMode1) {
    Build();
    CEntity* observer = Place(Spawn("observer", "Observer"), 0, 0);
    CEntity* target = Place(Spawn("target", "Target"), 0, 10);
    // Eye positions are world coordinates, not offsets from the entity: the target's value repeats
    // its z of 10, and the query below must end exactly there.
    observer->CreateAttribute<CEntityEyePosition>()->value = CVector3(0, 1.5f, 0);
    target->CreateAttribute<CEntityEyePosition>()->value = CVector3(0, 1.7f, 10);
    // Earlier queries are dropped so that the count of one covers this single refresh.
    host().queries.clear();
    Of(observer)->GetEntityInfo(target);
    const auto segments = host().QueriesOf(TestSupport::FakeHost::Query::Segment);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].from, CVector3(0, 1.5f, 0));
    EXPECT_EQ(segments[0].to, CVector3(0, 1.7f, 10));
    EXPECT_EQ(segments[0].ignored, observer);
    EXPECT_EQ(segments[0].mode, 1);
}

TEST_F(EntityManagerTest, NearestResultsAndRemoval) {
    Build();
    CEntity* own = Place(Spawn("own", "Observer"), 0, 0, 1);
    CEntity* friendNear = Place(Spawn("friend", "Target"), 2, 0, 1);
    CEntity* enemyA = Place(Spawn("enemyA", "Target"), 0, 5, 2);
    // Both enemies are exactly 5 away. With equal distances the one met first keeps its place, so
    // A is expected as the nearest enemy.
    CEntity* enemyB = Place(Spawn("enemyB", "Target"), 5, 0, 2); // ties with A, later
    CEntity* enemyFar = Place(Spawn("enemyFar", "Target"), 0, -7, 3);
    host().boxes.push_back({CVector3(-1, -1, 3), CVector3(1, 1, 4)}); // hides A
    Frame(1.0);
    // Sight fields come from GetEntityInfo.
    for (CEntity* e : {friendNear, enemyA, enemyB, enemyFar})
        Of(own)->GetEntityInfo(e);
    // Being hidden does not matter for the plain nearest enemy. The sight and occlusion variants
    // skip A and settle on B, ahead of the third enemy at 7.
    EXPECT_EQ(Of(own)->GetNearestEnemy(), enemyA);
    EXPECT_EQ(Of(own)->GetNearest(), friendNear);
    EXPECT_EQ(Of(own)->GetNearestInSight(), friendNear);
    EXPECT_EQ(Of(own)->GetNearestEnemyInSight(), enemyB);
    EXPECT_EQ(Of(own)->GetNearestUnoccludedEnemy(), enemyB);
    EXPECT_EQ(Of(own)->GetNearestUnoccluded(), friendNear);

    // Removing the nearest enemy from the world clears that result.
    EXPECT_TRUE(RemoveEntityFromWorld(world, enemyA));
    // This reads the stored result without searching, so it shows the cleared value.
    // GetNearestEnemy on the next line searches again and finds B.
    EXPECT_EQ(Of(own)->GetLastNearestEnemy(), nullptr);
    EXPECT_EQ(Of(own)->GetNearestEnemy(), enemyB);
    EXPECT_TRUE(RemoveEntityFromWorld(world, friendNear));
    // GetNearest does not search either, so it stays null until the next pass. Results that name
    // other entities, such as B below, survive the removal.
    EXPECT_EQ(Of(own)->GetNearest(), nullptr);
    EXPECT_EQ(Of(own)->GetNearestInSight(), nullptr);
    EXPECT_EQ(Of(own)->GetNearestEnemyInSight(), enemyB);
    // Removal takes an entity out of the world without destroying it, so the test still has to do
    // that.
    DestroyEntity(enemyA);
    DestroyEntity(friendNear);
}

// A removal makes the next pass reconsider every entity, even those whose records are not
// due: the nearest result is found again among the others at once.
TEST_F(EntityManagerTest, ARemovalMakesTheNextPassReconsiderEveryEntity) {
    Build();
    CEntity* own = Place(Spawn("own", "Observer"), 0, 0);
    CEntity* near = Place(Spawn("near", "Target"), 2, 0);
    CEntity* farther = Place(Spawn("farther", "Target"), 5, 0);
    Frame(1.0);
    Of(own)->GetEntityInfo(near); // asks for sight: this pass leaves nothing stale
    Of(own)->UpdateNearestEntities();
    // The rest proves nothing unless the nearer entity was chosen first, hence the assertion that
    // stops the test.
    ASSERT_EQ(Of(own)->GetNearest(), near);
    // Within the delays no record is due again.
    EXPECT_TRUE(RemoveEntityFromWorld(world, near));
    EXPECT_EQ(Of(own)->GetNearest(), nullptr);
    // The farther entity's record is not due before 1.1. A pass that looked at due records alone
    // would skip it and leave the result null.
    Of(own)->UpdateNearestEntities();
    EXPECT_EQ(Of(own)->GetNearest(), farther);
    EXPECT_EQ(Of(own)->GetNearestUnoccluded(), farther);
    DestroyEntity(near);
}

TEST_F(EntityManagerTest, ARefusedTaskLeavesTheSharedTablesOld) {
    Build();
    CEntity* own = Place(Spawn("own", "Observer"), 0, 0);
    CEntity* other = Place(Spawn("other", "Observer"), 10, 0);
    Frame(1.0);
    EXPECT_FLOAT_EQ(Of(own)->GetEntityInfo(other)->distance, 10.0f);
    Place(other, 30, 0);
    CTimeManager* tm = PeekTimeManager();
    // The budget is cut to 0 while running, after the pair was computed once at frame 1, so later
    // requests for the task are refused.
    tm->SetAperiodicMaxCall(tm->FindAperiodicTask(CEntityManager::kTaskName), 0);
    Frame(5.0);
    const CPerceptionRecord* r = Of(own)->GetEntityInfo(other);
    // The record itself was refreshed, 5.0 + 0.1, but it copied the old pair distance of 10
    // instead of 30. A fresh time stamp does not mean that the shared value is new.
    EXPECT_FLOAT_EQ(r->nextDistanceRefresh, 5.1f);
    EXPECT_FLOAT_EQ(r->distance, 10.0f);
    // The refused request is remembered as waiting weight under the observer's own slot.
    EXPECT_GT(tm->GetWaitingWeight(tm->FindAperiodicTask(CEntityManager::kTaskName),
                                   own->GetWorldIndex()),
              0.0f);
    // A pair refreshed by one observer serves the other direction: with the task refused,
    // the other observer reads what the first one computed at frame 1.
    EXPECT_FLOAT_EQ(Of(other)->GetEntityInfo(own)->distance, 10.0f);
}

TEST_F(EntityManagerTest, HearingAndReset) {
    Build();
    CEntity* own = Place(Spawn("own", "Observer"), 0, 0);
    CEntity* loud = Place(Spawn("loud", "Target"), 10, 0);
    CEntity* quiet = Place(Spawn("quiet", "Target"), 5, 0);
    CSoundManager* sounds = world->GlobalService<CSoundManager>();
    ASSERT_NE(sounds, nullptr);
    ASSERT_TRUE(sounds->AddSound(loud, loud->GetPosition(), 1, 50, 100.0f));
    Frame(1.0);
    // The silent entity is nearer, 5 against 10, so hearing depends on the sound and not on
    // distance alone.
    EXPECT_TRUE(Of(own)->GetEntityInfo(loud)->heard);
    EXPECT_FALSE(Of(own)->GetEntityInfo(quiet)->heard);

    Of(own)->Reset();
    // Asking with null returns the array without refreshing it. Asking for the entity itself would
    // recompute the record at once and hide what Reset cleared.
    const CPerceptionRecord* r = Of(own)->GetEntityInfo(nullptr) + loud->GetWorldIndex();
    EXPECT_EQ(r->heard, 0);
    EXPECT_EQ(r->distance, 0.0f);
    EXPECT_EQ(r->nextDistanceRefresh, 0.0f);
    // Reset also clears the shared entry of this pair, not just the observer's own record.
    EXPECT_EQ(CEntityManager::GetSharedDistance(own->GetWorldIndex(), loud->GetWorldIndex()), 0.0f);
    // Everything is due again in the same frame.
    EXPECT_FLOAT_EQ(Of(own)->GetEntityInfo(loud)->distance, 10.0f);
}

// The index is high * (high - 1) / 2 + low, with the arguments put in order first. For 3 and 0
// that is 3 + 0, and for 7 and 6 it is 21 + 6 = 27. Eight slots thus need 28 entries, and an
// entity has no pair with itself.
TEST(EntityManagerPairs, PairIndexIsSymmetricAndDense) {
    EXPECT_EQ(CEntityManager::PairIndex(1, 0), 0u);
    EXPECT_EQ(CEntityManager::PairIndex(0, 1), 0u);
    EXPECT_EQ(CEntityManager::PairIndex(2, 0), 1u);
    EXPECT_EQ(CEntityManager::PairIndex(2, 1), 2u);
    EXPECT_EQ(CEntityManager::PairIndex(3, 0), 3u);
    EXPECT_EQ(CEntityManager::PairIndex(7, 6), 27u); // the last of 8 slots: 8 * 7 / 2 - 1
}

} // namespace
