/*
 * Exercises a world's life from a hand-made configuration tree: creation, resolving descriptions,
 * spawning, inserting, running frames and destruction. A test fills root before calling Create,
 * then reads the outcome from the pools, the time manager and g_log, the call log the test classes
 * share. The current world, the world table, the time manager and the global entity pool are state
 * of the whole process, so a world has to be gone before the next one can be made. Definitions
 * refer to each other by name, and several tests break one such link to see at which step it is
 * noticed. The last fixture test feeds the same machinery from a binary image, and the cases after
 * it run in child processes.
 */
#include "tests/core/WorldFixture.h"
#include "tests/support/AisBytes.h"
#include "zelm/core/AisFileReader.h"
#include "zelm/core/Memory.h"
#include "zelm/core/Team.h"

#include <cstdlib>
#include <string>

using namespace Zelm;
using namespace WorldTesting;

namespace {

class WorldTest : public WorldFixture {
protected:
    // A "Service" definition under "Services".
    CConfigNode* DefineService(const char* name, const char* className) {
        // The section is looked up before it is made, so repeated calls gather their definitions
        // under one "Services" element instead of adding a second one.
        CConfigNode* services = root->GetChild("Services");
        if (!services)
            services = Element(root, "Services", nullptr);
        CConfigNode* definition = Element(services, "Service", name);
        Key(definition, "Class", className);
        return definition;
    }
    CConfigNode* DefineAgent(const char* name, const char* speed) {
        CConfigNode* agents = root->GetChild("Agents");
        if (!agents)
            agents = Element(root, "Agents", nullptr);
        CConfigNode* definition = Element(agents, "Agent", name);
        Key(definition, "Class", "TestAgent");
        Key(definition, "Speed", speed);
        return definition;
    }
    // Holds references by name only; the definitions they point to belong under "Services".
    // Creating the element on first use lets a loop call this for every reference.
    CConfigNode* GlobalServices() {
        CConfigNode* global = root->GetChild("GlobalServices");
        return global ? global : Element(root, "GlobalServices", nullptr);
    }
    // Spawned but not inserted.
    CEntity* SpawnOnly(const char* definition, const char* name) {
        // A missing description is a test failure, but a refused spawn is only returned as null,
        // so callers can expect it. The 5 and the host pointer are what SpawningEntities reads
        // back as class mask and user data.
        CConfigNode* d = FindEntityDescription(world, definition);
        EXPECT_NE(d, nullptr) << definition;
        CEntity* e = d ? SpawnEntity(name, d, 5, &host()) : nullptr;
        // Released whether or not the spawn worked. The entity outlives its description and must
        // not depend on it.
        ReleaseEntityDescription(d);
        return e;
    }
};

TEST_F(WorldTest, ConfigurationOfTheWorld) {
    MakeRoot("1000");
    Key(root, "MaxTeam", "3");
    // Of these five references only "Fast" and "Slow" give a manager: "Nowhere" has no definition,
    // "Broken" refuses its key and "Unknown" names a class that does not exist in that spelling. A
    // bad reference is skipped and does not stop the world from being made.
    for (const char* reference : {"Fast", "Nowhere", "Broken", "Unknown", "Slow"})
        Key(GlobalServices(), "Service", reference);
    Key(GlobalServices(), "Other", "Fast");                       // not a "Service" reference
    Key(DefineService("fast", "TestManager"), "Rate", "1");       // names ignore case
    Key(DefineService("Broken", "TestManager"), "Colour", "red"); // refused key
    DefineService("Unknown", "testManager");                      // class names are case-sensitive
    Key(DefineService("Slow", "TestManager"), "Rate", "2");

    ASSERT_NE(Create(), nullptr);
    EXPECT_EQ(GetCurrentWorld(), world);
    EXPECT_EQ(GetWorldTable()[0], world);
    EXPECT_EQ(world->GetSlotIndex(), 0);
    EXPECT_EQ(world->GetRoot(), root);
    EXPECT_EQ(world->GetDataReader(), GetAisFileReader());
    EXPECT_FLOAT_EQ(GetWorldOneMeter(world), 2.0f);
    EXPECT_EQ(GetWorldOneMeter(nullptr), 0.0f);
    // "MaxEntity" is lowered to the host's limit.
    EXPECT_EQ(world->GetMaxEntity(), static_cast<int32_t>(host().table.maxEntities));
    EXPECT_EQ(world->GetEntityPool()->Capacity(), host().table.maxEntities);
    ASSERT_NE(world->GetTeamPool(), nullptr);
    EXPECT_EQ(world->GetTeamPool()->Capacity(), 3u);

    // The skipped references leave no gaps: "Slow" is the fifth reference but its manager has
    // index 1.
    ASSERT_EQ(world->GetManagerCount(), 2);
    EXPECT_EQ(static_cast<TestManager*>(world->GetManager(0))->rate, 1);
    EXPECT_EQ(static_cast<TestManager*>(world->GetManager(1))->rate, 2);
    // With two managers of the same class the typed lookup gives the first one.
    EXPECT_EQ(world->GlobalService<TestManager>(), world->GetManager(0));

    CTimeManager* tm = PeekTimeManager();
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ(tm->GetEntityCapacity(), world->GetMaxEntity());
    // "Tpf" is written in milliseconds and kept in seconds: "10" becomes 0.010.
    EXPECT_FLOAT_EQ(tm->GetFrameBudget(), 0.010f);
    // Aperiodic and periodic tasks are numbered separately, so the first of each kind has index 0.
    EXPECT_EQ(tm->FindAperiodicTask("search"), 0);
    EXPECT_EQ(tm->FindPeriodicTask("LOOK"), 0);
}

TEST_F(WorldTest, ConfigurationFailuresGiveNoWorld) {
    // Each row spoils one setting and keeps the others good, so a null world can be put down to
    // that setting. A null in the first three settings leaves the key out; key and value add one
    // more.
    struct Case {
        const char* name;
        const char* maxEntity;
        const char* tpf;
        const char* oneMeter;
        const char* key;
        const char* value;
    } cases[] = {
        {"no MaxEntity", nullptr, "10", "1", nullptr, nullptr},
        {"no Tpf", "8", nullptr, "1", nullptr, nullptr},
        {"no OneMeter", "8", "10", nullptr, nullptr, nullptr},
        {"negative MaxEntity", "-1", "10", "1", nullptr, nullptr},
        {"negative MaxTeam", "8", "10", "1", "MaxTeam", "-4"},
        {"huge MaxTeam", "8", "10", "1", "MaxTeam", "2000000000"},
        {"huge MaxAperiodicTask", "8", "10", "1", "MaxAperiodicTask", "2000000000"},
        {"negative MaxPeriodicTask", "8", "10", "1", "MaxPeriodicTask", "-1"},
    };
    for (const Case& c : cases) {
        MakeRoot(c.maxEntity, c.tpf, c.oneMeter);
        if (c.key)
            Key(root, c.key, c.value);
        EXPECT_EQ(Create(), nullptr) << c.name;
        // A failed creation must leave nothing behind: no current world, no taken slot and no time
        // manager. A leftover would also spoil the rows that follow, since they use the same slot.
        EXPECT_EQ(GetCurrentWorld(), nullptr) << c.name;
        EXPECT_EQ(GetWorldTable()[0], nullptr) << c.name;
        EXPECT_EQ(PeekTimeManager(), nullptr) << c.name;
    }
    EXPECT_EQ(CreateWorld(nullptr, 0), nullptr);
}

TEST_F(WorldTest, TimeManagerCapacities) {
    // Without "TimeMgt" or "MaxAperiodicTask" there are no tasks.
    delete root;
    // A bare tree with just the three required keys, because the usual root brings a "TimeMgt"
    // section with tasks.
    root = new CConfigNode;
    Key(root, "MaxEntity", "4");
    Key(root, "OneMeter", "1");
    Key(root, "Tpf", "3");
    ASSERT_NE(Create(), nullptr);
    CTimeManager* tm = PeekTimeManager();
    EXPECT_EQ(tm->GetAperiodicCapacity(), 0);
    EXPECT_EQ(tm->GetPeriodicCapacity(), 0);
    // With a capacity of zero even the first registration is refused with -1.
    EXPECT_EQ(tm->RegisterAperiodicTask("x"), -1);
    DestroyWorld();
    // The time manager goes away together with its world, so tm must be fetched again after the
    // next Create.
    EXPECT_EQ(PeekTimeManager(), nullptr);

    // Explicit capacities win over the counts of "TimeMgt".
    MakeRoot("4");
    // The usual root's aperiodic task already fills this capacity of 1, which is why "Second"
    // finds no room. World creation still succeeds.
    Key(root, "MaxAperiodicTask", "1");
    Key(root, "MaxPeriodicTask", "3");
    CConfigNode* timeMgt = root->GetChild("TimeMgt");
    Element(timeMgt, "Aperiodic", "Second"); // beyond the capacity: ignored
    Element(timeMgt, "Periodic", nullptr);   // no name: ignored
    ASSERT_NE(Create(), nullptr);
    tm = PeekTimeManager();
    EXPECT_EQ(tm->GetAperiodicCapacity(), 1);
    EXPECT_EQ(tm->GetAperiodicCount(), 1);
    EXPECT_EQ(tm->FindAperiodicTask("Second"), -1);
    EXPECT_EQ(tm->GetPeriodicCapacity(), 3);
    EXPECT_EQ(tm->GetPeriodicCount(), 1);
    // The usual periodic task holds index 0 and the nameless one used up no index, so "Extra" gets
    // 1 of the three places.
    EXPECT_EQ(tm->RegisterPeriodicTask("Extra"), 1);
}

TEST_F(WorldTest, NoSecondWorldWhileTheSlotIsTaken) {
    MakeRoot();
    ASSERT_NE(Create(), nullptr);
    CAiWorld* first = world;
    CTimeManager* tm = PeekTimeManager();
    // The refusal has to come without side effects: the checks below show that the first world,
    // its slot and its time manager are the same objects as before.
    EXPECT_EQ(CreateWorld(root, 0), nullptr);
    EXPECT_EQ(GetCurrentWorld(), first);
    EXPECT_EQ(GetWorldTable()[0], first);
    EXPECT_EQ(PeekTimeManager(), tm);
    DestroyWorld();
    // A destroyed world frees its slot.
    EXPECT_EQ(GetWorldTable()[0], nullptr);
    // root is not rebuilt here: the tree outlives the world made from it and can serve another.
    EXPECT_NE(Create(), nullptr);
}

TEST_F(WorldTest, EntityDescriptions) {
    MakeRoot();
    Key(DefineEntity("Soldier", "Thinker"), "Colour", "red");
    CConfigNode* brain = DefineBrain("Thinker");
    // The order of these calls matters, as the resolved brain keeps it: Class at 0, Agent at 1,
    // Answer at 2, Service at 3 and the untagged key at 4.
    Key(brain, "Agent", "Runner");
    Key(brain, "Answer", "1");
    Key(brain, "Service", "Helper");
    Key(brain, nullptr, "untagged");
    DefineAgent("Runner", "3");
    DefineService("Helper", "TestService");
    ASSERT_NE(Create(), nullptr);

    // The lookup ignores case and folds the entity, its brain and the brain's agents and services
    // into one tree, so a spawn needs no further lookups by name.
    CConfigNode* d = FindEntityDescription(world, "soldier");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->GetChildCount(), 4u); // Class, ActionClass, Colour, Brain
    EXPECT_STREQ(d->GetChildValue("Class"), "TestEntity");
    EXPECT_STREQ(d->GetChildValue("Colour"), "red");
    // "Colour" was added after the brain reference, yet the resolved brain comes last. It replaces
    // the reference key, so the count stays at four.
    const CConfigNode* b = d->GetChildAt(3);
    EXPECT_STREQ(b->GetTag(), "Brain");
    EXPECT_EQ(b->GetValue(), nullptr); // the element, not the key
    ASSERT_EQ(b->GetChildCount(), 5u);
    EXPECT_STREQ(b->GetChildValue("Class"), "TestBrain");
    // Unlike the brain, an agent or service reference is expanded where it stands: it keeps its
    // tag and its name as value and gains the definition's keys as children.
    const CConfigNode* agent = b->GetChildAt(1);
    EXPECT_STREQ(agent->GetTag(), "Agent");
    EXPECT_STREQ(agent->GetValue(), "Runner");
    EXPECT_STREQ(agent->GetChildValue("Class"), "TestAgent");
    EXPECT_STREQ(agent->GetChildValue("Speed"), "3");
    EXPECT_STREQ(b->GetChildAt(2)->GetTag(), "Answer");
    const CConfigNode* service = b->GetChildAt(3);
    EXPECT_STREQ(service->GetTag(), "Service");
    EXPECT_STREQ(service->GetValue(), "Helper");
    EXPECT_STREQ(service->GetChildValue("Class"), "TestService");
    EXPECT_STREQ(b->GetChildAt(4)->GetValue(), "untagged");
    // b, agent and service point into this tree, so it is released only after their last use.
    ReleaseEntityDescription(d);

    // Every unresolved reference gives no description.
    DefineEntity("NoBrainDefinition", "Missing");
    // One broken link per level: "Nobody" has no entity definition, then the brain is missing,
    // then the agent "Walker", and last a service reference has no name at all. A single bad link
    // makes the whole description null, not a partial one.
    DefineEntity("BadAgent", "BadAgentBrain");
    Key(DefineBrain("BadAgentBrain"), "Agent", "Walker");
    DefineEntity("EmptyService", "EmptyServiceBrain");
    Key(DefineBrain("EmptyServiceBrain"), "Service", nullptr);
    for (const char* name : {"Nobody", "NoBrainDefinition", "BadAgent", "EmptyService"})
        EXPECT_EQ(FindEntityDescription(world, name), nullptr) << name;
    EXPECT_EQ(FindEntityDescription(nullptr, "Soldier"), nullptr);
}

TEST_F(WorldTest, SpawningEntities) {
    MakeRoot();
    DefineEntity("Plain");
    DefineEntity("Thinking", "Thinker");
    DefineBrain("Thinker");
    DefineEntity("NoActionClass", "Thinker", nullptr);
    DefineEntity("AbstractActionClass", "Thinker", "TestAbstractActionSet");
    DefineEntity("Refusing", "Fussy");
    Key(DefineBrain("Fussy"), "Speed", "3"); // the brain takes no such key
    Key(DefineEntity("FailingInit"), "FailInit", "1");
    DefineEntity("UnknownBrain", "Stranger");
    DefineBrain("Stranger")->GetChild("Class")->SetValue("NoSuchBrain");
    DefineEntity("UnknownClass")->GetChild("Class")->SetValue("NoSuchEntity");
    ASSERT_NE(Create(), nullptr);
    // Taken before the failing spawns, so that the comparison after them shows that no half-made
    // entity stays in the global pool.
    const uint32_t poolCount = GetGlobalEntityPool()->Count();

    // The spawns fail at different stages: no action set can be made for the brain, the brain
    // refuses a key, Initialize returns false, or the entity class is unknown. "UnknownBrain" is
    // not in this list because it still gives an entity.
    for (const char* failing :
         {"NoActionClass", "AbstractActionClass", "Refusing", "FailingInit", "UnknownClass"})
        EXPECT_EQ(SpawnOnly(failing, "x"), nullptr) << failing;
    // 1023 characters is the longest name accepted, as the spawn of "Thinking" further down shows;
    // one more and the spawn fails.
    EXPECT_EQ(SpawnOnly("Plain", std::string(1024, 'n').c_str()), nullptr);
    EXPECT_EQ(SpawnEntity("x", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetGlobalEntityPool()->Count(), poolCount);

    CEntity* first = SpawnOnly("Plain", nullptr);
    CEntity* second = SpawnOnly("Plain", nullptr);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->GetName()[0], '_');
    // A null name is replaced by an underscore and a running number. The number depends on earlier
    // spawns in the process, so only the step is checked: after "_7" comes "_8".
    int n = std::atoi(first->GetName() + 1);
    EXPECT_EQ(std::string(second->GetName()), "_" + std::to_string(n + 1));
    EXPECT_EQ(first->GetClassMask(), 5u);
    EXPECT_EQ(first->GetUserData(), &host());
    // Spawning alone ties the entity to no world: until it is inserted its world is null and its
    // index -1, though the global pool already counts it.
    EXPECT_EQ(first->GetWorld(), nullptr);
    EXPECT_EQ(first->GetWorldIndex(), -1);
    EXPECT_EQ(first->GetDescription(), nullptr);
    EXPECT_EQ(first->GetBrain(), nullptr);
    EXPECT_EQ(GetGlobalEntityPool()->Count(), poolCount + 2);

    CEntity* thinking = SpawnOnly("Thinking", std::string(1023, 't').c_str());
    ASSERT_NE(thinking, nullptr);
    ASSERT_NE(thinking->GetBrain(), nullptr);
    EXPECT_EQ(thinking->GetBrain()->GetEntity(), thinking);
    EXPECT_EQ(thinking->GetBrain()->GetActionSet()->GetClassInfo(), &TestActionSet::s_classInfo);
    // A brain of an unregistered class leaves the entity without brain.
    CEntity* unknownBrain = SpawnOnly("UnknownBrain", "u");
    ASSERT_NE(unknownBrain, nullptr);
    EXPECT_EQ(unknownBrain->GetBrain(), nullptr);

    EXPECT_TRUE(DestroyEntity(first));
    EXPECT_FALSE(DestroyEntity(nullptr));
    // Four entities were made since the count was taken, the brainless one included, and one is
    // destroyed, which leaves three.
    EXPECT_EQ(GetGlobalEntityPool()->Count(), poolCount + 3);
    // The world's destructor destroys the rest, in the world or not.
    EXPECT_TRUE(InsertEntity(world, second));
    // From here on second, thinking and unknownBrain point to destroyed entities and must not be
    // used.
    DestroyWorld();
    EXPECT_EQ(GetGlobalEntityPool()->Count(), 0u);
    // This description is valid in itself, so the null below comes from the missing world alone.
    CConfigNode description;
    Key(&description, "Class", "TestEntity");
    EXPECT_EQ(SpawnEntity("late", &description, 0, nullptr), nullptr); // no world
}

TEST_F(WorldTest, EachEntityKeepsItsObjectsInABlockOfItsOwn) {
    MakeRoot("4");
    DefineEntity("Thinking", "Thinker");
    DefineBrain("Thinker");
    DefineEntity("Plain");
    DefineEntity("UnknownBrain", "Stranger");
    DefineBrain("Stranger")->GetChild("Class")->SetValue("NoSuchBrain");
    Key(DefineEntity("FailingInit"), "FailInit", "1");
    ASSERT_NE(Create(), nullptr);
    // The first entities are made as before and measured; a failed one does not count.
    EXPECT_EQ(SpawnOnly("FailingInit", "x"), nullptr);
    CEntity* bigger = Spawn("m", "Thinking");
    ASSERT_NE(bigger, nullptr);
    const std::size_t thinking = world->GetEntityBlockBytes();
    // The measured size covers more than the bare entity, since its name, brain and action set are
    // made with it.
    EXPECT_GT(thinking, sizeof(CEntity));
    // No blocks exist while the world is still measuring, because their size is not known yet.
    EXPECT_EQ(world->GetEntityBlocks(), nullptr);
    // The blocks take the smaller size measured.
    CEntity* smaller = SpawnOnly("Plain", "p");
    ASSERT_NE(smaller, nullptr);
    const std::size_t plain = world->GetEntityBlockBytes();
    EXPECT_LT(plain, thinking);
    // Two successful spawns end the measuring here. The failed one before them did not count, or
    // it would have ended after "m".
    EXPECT_FALSE(world->IsMeasuringEntities());
    EXPECT_TRUE(DestroyEntity(smaller));

    CEntity* a = SpawnOnly("UnknownBrain", "a");
    CEntity* b = SpawnOnly("UnknownBrain", "b");
    ASSERT_TRUE(a && b);
    CClusterAllocator* blocks = world->GetEntityBlocks();
    ASSERT_NE(blocks, nullptr);
    // The measured size is rounded up to a multiple of 64: 200 bytes give (200 + 63) / 64 = 4, so
    // blocks of 256.
    EXPECT_EQ(blocks->BlockSize(), (plain + 63) / 64 * 64);
    // One block for each entity the world may hold, here "4". a and b took two of them, so two are
    // free.
    EXPECT_EQ(blocks->BlockCount(), 4u);
    EXPECT_EQ(blocks->FreeBlockCount(), 2u);
    // Gives the start of the block that holds p, or null when p lies outside the blocks. Two
    // objects share a block when the results are equal.
    auto blockOf = [&](const void* p) {
        const unsigned char* begin = nullptr;
        std::size_t used = 0;
        return blocks->GetSpan(p, begin, used) ? begin : nullptr;
    };
    // This one was made while measuring, before there were blocks, and it is not moved afterwards.
    EXPECT_EQ(blockOf(bigger), nullptr);
    // The entity opens its block, its objects follow it there.
    const unsigned char* first = blockOf(a);
    // a is brainless, so it needs little more than a plain entity and its name fits in the block
    // with it.
    EXPECT_EQ(first, reinterpret_cast<const unsigned char*>(a));
    EXPECT_EQ(blockOf(a->GetName()), first);
    EXPECT_EQ(blockOf(b), reinterpret_cast<const unsigned char*>(b));
    EXPECT_NE(blockOf(b), first);
    // What does not fit the block is made outside it: a brain, its action set and actions.
    CEntity* c = SpawnOnly("Thinking", "c");
    ASSERT_TRUE(c && c->GetBrain());
    EXPECT_EQ(blockOf(c), reinterpret_cast<const unsigned char*>(c));
    EXPECT_EQ(c->GetBrain()->GetEntity(), c);
    EXPECT_NE(c->GetBrain()->GetActionSet()->Get<CActionSpeed>(), nullptr);

    // Once an entity is gone its block serves the next one; with every block taken an
    // entity is made all the same, outside them.
    EXPECT_TRUE(DestroyEntity(a));
    // c had left one block free, and the one from a makes two. d and e take both, so f finds none
    // and is made outside.
    EXPECT_EQ(blocks->FreeBlockCount(), 2u);
    CEntity* d = SpawnOnly("UnknownBrain", "d");
    CEntity* e = SpawnOnly("UnknownBrain", "e");
    CEntity* f = SpawnOnly("UnknownBrain", "f");
    ASSERT_TRUE(d && e && f);
    // The block just given back is handed out before the one that was never used.
    EXPECT_EQ(blockOf(d), first);
    EXPECT_EQ(blocks->FreeBlockCount(), 0u);
    EXPECT_EQ(blockOf(f), nullptr);
    EXPECT_TRUE(DestroyEntity(c));
    // c gives back its one block, although its brain and action set did not fit in there.
    EXPECT_EQ(blocks->FreeBlockCount(), 1u);
}

TEST_F(WorldTest, FrameOrderAndApplication) {
    MakeRoot();
    Key(GlobalServices(), "Service", "Counter");
    Key(DefineService("Counter", "TestManager"), "Rate", "7");
    DefineEntity("Applied", "Yes");
    DefineEntity("Skipped", "No");
    DefineEntity("Mindless");
    CConfigNode* yes = DefineBrain("Yes");
    // The order of the agents decides the outcome: both set the speed action, and "Fast" is merged
    // after "Slow", so 3 is applied and not 1.
    Key(yes, "Agent", "Slow");
    Key(yes, "Agent", "Fast");
    // The brain "Yes" keeps the default answer of 1. With 2 the brain of b thinks, but its action
    // set is not applied.
    Key(DefineBrain("No"), "Answer", "2");
    DefineAgent("Slow", "1");
    DefineAgent("Fast", "3");
    ASSERT_NE(Create(), nullptr);
    CEntity* a = Spawn("a", "Applied");
    CEntity* b = Spawn("b", "Skipped");
    ASSERT_NE(Spawn("c", "Mindless"), nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->GetBrain()->GetAgentCount(), 2);

    // The host's clock is set by hand, which gives the frame start time checked below an exact
    // value.
    host().now = 1.0;
    RunWorldFrame(world);
    // Entities, then managers, then brains; only an answer of 1 applies the set, and the
    // later agent's speed wins the merge.
    std::vector<std::string> expected = {"update a", "update b",  "update c", "manager 7",
                                         "think a",  "apply a 3", "think b"};
    EXPECT_EQ(g_log, expected);
    EXPECT_FLOAT_EQ(GetFrameStartTime(), 1.0f);

    // b is refused once its task ran out of calls: it thinks first in the next frame.
    CTimeManager* tm = PeekTimeManager();
    // Every successful begin is paired with an end. After these two calls the task refuses b, and
    // that refusal is what moves b to the front of the next frame.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(tm->BeginAperiodicTask(0, b));
        tm->EndAperiodicTask(0, b);
    }
    EXPECT_FALSE(tm->BeginAperiodicTask(0, b));
    // The log only grows, so it is cleared before each frame to compare that frame alone.
    g_log.clear();
    RunWorldFrame(world);
    // Only the brains change places; entities and managers keep their order from the first frame.
    expected = {"update a", "update b", "update c", "manager 7", "think b", "think a", "apply a 3"};
    EXPECT_EQ(g_log, expected);

    // Entities update in pool order: a back in its old slot 0 now comes last.
    ASSERT_TRUE(RemoveEntityFromWorld(world, a));
    ASSERT_TRUE(InsertEntity(world, a));
    // The slot index does not show the update order: a has index 0 again but updates after b and
    // c. The order of the brains is kept apart from this and stays b, then a.
    ASSERT_EQ(a->GetWorldIndex(), 0);
    g_log.clear();
    RunWorldFrame(world);
    expected = {"update b", "update c", "update a", "manager 7", "think b", "think a", "apply a 3"};
    EXPECT_EQ(g_log, expected);

    g_log.clear();
    RunWorldFrame(nullptr);
    UpdateWorld(nullptr);
    EXPECT_TRUE(g_log.empty());
}

// Separate from g_log, because only the callbacks below write here. It lives on between tests, so
// a test clears it before registering them.
std::vector<std::string> g_events;

// user is the world the callback was registered with. "in" means that the entity was already
// linked to that world when the callback ran.
void OnAdded(CEntity* entity, void* user) {
    g_events.push_back(std::string("added ") + entity->GetName() +
                       (entity->GetWorld() == user ? " in" : " out"));
}

void OnRemoved(CEntity* entity, void* user) {
    // Both links must still hold for "in": the entity's pointer to the world and the world's
    // lookup by name. This shows that the callback runs before either is cut.
    CAiWorld* w = static_cast<CAiWorld*>(user);
    g_events.push_back(std::string("removed ") + entity->GetName() +
                       (entity->GetWorld() == w && w->FindEntityByName(entity->GetName()) == entity
                            ? " in"
                            : " out"));
}

TEST_F(WorldTest, InsertingAndRemovingEntities) {
    MakeRoot("2");
    DefineEntity("Plain");
    ASSERT_NE(Create(), nullptr);
    g_events.clear();
    AddEntityAddedCallback(world, OnAdded, world);
    AddEntityRemovedCallback(world, OnRemoved, world);
    CEntity* e1 = SpawnOnly("Plain", "one");
    CEntity* e2 = SpawnOnly("Plain", "two");
    CEntity* e3 = SpawnOnly("Plain", "three");
    ASSERT_TRUE(e1 && e2 && e3);

    // Each refused insert gives false and changes nothing, and none of them shows up in the events
    // compared below.
    EXPECT_FALSE(InsertEntity(nullptr, e1));
    EXPECT_FALSE(InsertEntity(world, nullptr));
    EXPECT_TRUE(InsertEntity(world, e1));
    EXPECT_FALSE(InsertEntity(world, e1)); // already in a world
    EXPECT_TRUE(AddEntityToWorld(world, e2));
    EXPECT_FALSE(InsertEntity(world, e3)); // full
    EXPECT_EQ(e3->GetWorld(), nullptr);
    EXPECT_EQ(e1->GetWorldIndex(), 0);
    EXPECT_EQ(e2->GetWorldIndex(), 1);
    // The lookup ignores case and sees only inserted entities: "three" is spawned but was refused
    // by the full world, so it is not found.
    EXPECT_EQ(world->FindEntityByName("ONE"), e1);
    EXPECT_EQ(world->FindEntityByName("three"), nullptr);

    // Removed-callbacks run while the entity still belongs to the world.
    EXPECT_TRUE(RemoveEntityFromWorld(world, e1));
    EXPECT_EQ(e1->GetWorld(), nullptr);
    EXPECT_EQ(e1->GetWorldIndex(), -1);
    // Removing twice changes nothing, even once the freed slot serves another entity.
    EXPECT_FALSE(RemoveEntityFromWorld(world, e1));
    EXPECT_TRUE(InsertEntity(world, e3));
    EXPECT_EQ(e3->GetWorldIndex(), 0);
    // e3 now sits in slot 0, which e1 used to have. A removal that went by a remembered index
    // would throw e3 out; the count of 2 and the lookup of "three" show that it stays.
    EXPECT_FALSE(RemoveEntityFromWorld(world, e1));
    EXPECT_FALSE(RemoveEntityFromWorld(nullptr, e3));
    EXPECT_EQ(world->GetEntityPool()->Count(), 2u);
    EXPECT_EQ(world->FindEntityByName("three"), e3);
    std::vector<std::string> expected = {"added one in", "added two in", "removed one in",
                                         "added three in"};
    EXPECT_EQ(g_events, expected);

    // Leaving the world leaves every team.
    CTeam* team = new CTeam(4, "Reds");
    // The test owns this team. Removing e3 from the world cuts the link on both sides, so the team
    // is empty when it is deleted.
    ASSERT_TRUE(team->AddEntity(e3));
    EXPECT_TRUE(RemoveEntityFromWorld(world, e3));
    EXPECT_EQ(team->GetMembers()->Count(), 0u);
    EXPECT_EQ(e3->GetFirstTeam(), nullptr);
    delete team;

    // Destroying an entity in the world takes it out of both pools.
    const uint32_t global = GetGlobalEntityPool()->Count();
    // e2 is the last entity in the world, so its pool drops to 0. The global pool loses just one,
    // as e1 and e3 are still alive outside the world.
    EXPECT_TRUE(DestroyEntity(e2));
    EXPECT_EQ(world->GetEntityPool()->Count(), 0u);
    EXPECT_EQ(GetGlobalEntityPool()->Count(), global - 1);
}

// A node of an .AIS image: an element when it has children or no value.
struct AisNode {
    std::string tag, name, value;
    std::vector<AisNode> children;

    // The value alone decides the kind, so an element must leave it empty and a key without a
    // value would be written as an element.
    bool IsParameter() const { return !value.empty(); }
    // Counts the node with everything below it. "TimeMgt" in the tree below has two child elements
    // with three keys between them, which makes three element heads and three parameter chunks.
    uint32_t Bytes() const {
        if (IsParameter())
            return TestSupport::AisBytes::kParameterChunkBytes;
        uint32_t n = TestSupport::AisBytes::kElementHeadBytes;
        for (const AisNode& c : children)
            n += c.Bytes();
        return n;
    }
    // Writes a node before its children, and must branch on IsParameter just as Bytes does, or the
    // stated sizes would not match what follows.
    void Write(TestSupport::AisBytes& out) const {
        if (IsParameter()) {
            out.Parameter(tag, value);
            return;
        }
        // The size written is that of the children alone, so the node's own head is taken off
        // again: for "TimeMgt" two heads and three parameter chunks remain.
        out.Element(name, tag, static_cast<uint32_t>(children.size()),
                    Bytes() - TestSupport::AisBytes::kElementHeadBytes);
        for (const AisNode& c : children)
            c.Write(out);
    }
};

// P leaves the name empty and E leaves the value empty, which is what IsParameter relies on to
// tell them apart.
AisNode P(const char* tag, const char* value) {
    return {tag, "", value, {}};
}
AisNode E(const char* tag, const char* name, std::vector<AisNode> children) {
    return {tag, name, "", std::move(children)};
}

// Takes the whole path in one go: bytes are parsed into a tree, the tree makes the world, and an
// entity spawned from it runs a frame.
TEST_F(WorldTest, WorldFromAnAisFile) {
    AisNode tree = E(
        "World", "Test",
        {P("MaxEntity", "4"), P("MaxTeam", "2"), P("OneMeter", "1.5"), P("Tpf", "5"),
         E("TimeMgt", "",
           {E("Aperiodic", "Search", {P("Priority", "1"), P("MaxCall", "3")}),
            E("Periodic", "Look", {P("Period", "50")})}),
         E("GlobalServices", "", {P("Service", "Counter")}),
         E("Services", "", {E("Service", "Counter", {P("Class", "TestManager"), P("Rate", "9")})}),
         E("Entities", "",
           {E("Entity", "Bot",
              {P("Class", "TestEntity"), P("ActionClass", "TestActionSet"), P("Brain", "Mind")})}),
         E("Brains", "", {E("Brain", "Mind", {P("Class", "TestBrain"), P("Agent", "Runner")})}),
         E("Agents", "", {E("Agent", "Runner", {P("Class", "TestAgent"), P("Speed", "2")})})});
    TestSupport::AisBytes image;
    // The magic comes first, ahead of the root element.
    image.Magic();
    tree.Write(image);
    Engine::Stream* stream = Engine::OpenMemoryStream(image.bytes.data(), image.bytes.size());
    // Stored in root, so the fixture owns the loaded tree. The tree holds all it needs: the stream
    // is closed before the world is made.
    root = LoadAisFile(stream);
    Engine::CloseStream(stream);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(Create(), nullptr);

    EXPECT_FLOAT_EQ(GetWorldOneMeter(world), 1.5f);
    EXPECT_EQ(world->GetMaxEntity(), 4);
    EXPECT_EQ(world->GetTeamPool()->Capacity(), 2u);
    CTimeManager* tm = PeekTimeManager();
    // Times change from milliseconds to seconds here too: "5" gives 0.005 and the period "50"
    // gives 0.05.
    EXPECT_FLOAT_EQ(tm->GetFrameBudget(), 0.005f);
    EXPECT_EQ(tm->GetAperiodicMaxCall(tm->FindAperiodicTask("Search")), 3);
    EXPECT_FLOAT_EQ(tm->GetPeriod(tm->FindPeriodicTask("Look")), 0.05f);
    ASSERT_EQ(world->GetManagerCount(), 1);

    ASSERT_NE(Spawn("bot", "Bot"), nullptr);
    RunWorldFrame(world);
    // The 9 comes from the service "Counter". The 2 passes from the agent "Runner" through the
    // brain "Mind" to the action set of the bot.
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"update bot", "manager 9", "think bot", "apply bot 2"}));
}

// These change the process for good (no library before installation, the one arena): each
// runs in a fresh child process.
TEST(WorldProcess, CreateWorldBeforeInstallationGivesNull) {
    // In this style the child runs the test program anew instead of continuing a copy of the
    // parent, so nothing an earlier test installed is present.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first checks must come before FakeHost::Get, which installs the library. The result
    // leaves the child as its exit code, and _Exit ends it without running destructors or exit
    // handlers.
    EXPECT_EXIT(
        {
            bool ok = !IsLibraryInitialized() && CreateWorld(nullptr, 4096) == nullptr &&
                      GetWorldArena() == nullptr && GetCurrentWorld() == nullptr;
            TestSupport::FakeHost::Get();
            CConfigNode* root = new CConfigNode;
            Key(root, "MaxEntity", "4");
            Key(root, "OneMeter", "1");
            Key(root, "Tpf", "1");
            ok = ok && CreateWorld(root, 0) != nullptr;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// An arena size of 0 makes no arena and leaves the allocating allocator as it was.
TEST(WorldProcess, OneArenaPerProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With 1 << 16, that is 65536 bytes, the arena is made and becomes the allocating allocator.
    // It outlives its world: after the delete, a further world asking for the same size gets the
    // same arena again.
    EXPECT_EXIT(
        {
            TestSupport::FakeHost::Get();
            CConfigNode* root = new CConfigNode;
            Key(root, "MaxEntity", "4");
            Key(root, "OneMeter", "1");
            Key(root, "Tpf", "1");
            CChainedAllocator* before = GetAllocatingAllocator();
            CAiWorld* w = CreateWorld(root, 0);
            bool ok = w && !GetWorldArena() && GetAllocatingAllocator() == before;
            delete w;
            w = CreateWorld(root, 1 << 16);
            CArenaAllocator* arena = GetWorldArena();
            ok = ok && w && arena && GetAllocatingAllocator() == arena && arena->Used() > 0 &&
                 arena->Size() == (1u << 16);
            delete w;
            w = CreateWorld(root, 1 << 16);
            ok = ok && w && GetWorldArena() == arena && GetAllocatingAllocator() == arena;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
