/*
 * Runs a path-way agent inside a small simulated world and checks the actions it asks for while it
 * follows points, turns, pauses, jumps and finishes. Build writes the configuration tree and keeps
 * the raw blocks it points to, a test then adds its own keys, and Start creates the world and
 * spawns the bot. From there either frames are run until the agent reaches a state, or
 * RunWayPointCommand and Update are called by hand on a body whose place and speed the test has
 * just set. Keys must be in the tree before Start, because the agent is made when the bot is
 * spawned.
 */
#include "zelm/agents/PathWayAgent.h"

#include "tests/agents/PathWayBlock.h"
#include "tests/support/LoopFixture.h"
#include "zelm/agents/PathWay.h"
#include "zelm/agents/PathWayManager.h"

#include <cmath>

namespace AgentTesting {

namespace {

using PathWayTesting::PathWayBlock;
using Bytes = std::vector<unsigned char>;

// Rotate, speed, crouch and jump: what a soldier on a path way is given.
class WaySet : public CActionSet {
public:
    WaySet() {
        Create<CActionRotate>();
        Create<CActionSpeed>();
        Create<CActionCrouch>();
        Create<CActionJump>();
    }
    const CActionSetClassInfo* GetClassInfo() const override { return &s_classInfo; }
    // The whole set is handed to the shared kinematics with a fixed step, so the body moves the
    // same distance per frame on any machine.
    void Apply(CEntity* entity) override { ApplyKinematics(entity, *this, kFrame); }
    static CActionSetClassInfo s_classInfo;
};
CActionSet* MakeWaySet() {
    return new WaySet;
}
// The string is the name by which Build's actionClass argument picks this set; MakeWaySet is the
// factory behind it.
CActionSetClassInfo WaySet::s_classInfo("PathWayTestSet", MakeWaySet);

// Records what the agent asked for on every frame it thought.
class Walk : public LoopFixture {
protected:
    // A world with a path-way manager holding the blocks given, and a "Bot" whose brain
    // holds the path finder and a path-way agent following "Route".
    void Build(std::vector<std::pair<const char*, Bytes>> ways, const char* actionClass,
               bool withFinder = true, bool withManager = true) {
        MakeRoot();
        // The fixture keeps the blocks because the descriptors below hold plain pointers into
        // their bytes. They must stay unchanged for as long as the configuration tree is read.
        blocks = std::move(ways);
        // Sized once before the loop: the nodes store addresses of these elements, and growing the
        // vector later would move them and leave the nodes dangling.
        descriptors.resize(blocks.size());
        // Without a manager the blocks are still stored, but no node refers to them.
        if (withManager) {
            Key(root->GetChild("GlobalServices"), "Service", "Ways");
            CConfigNode* manager = Element(root->GetChild("Services"), "Service", "Ways");
            Key(manager, "Class", "CPathWayManager");
            for (size_t i = 0; i < blocks.size(); ++i) {
                CConfigNode* raw =
                    Key(Element(manager, "PathWay", blocks[i].first), "RawData", nullptr);
                descriptors[i].inMemory = 1;
                descriptors[i].bytes = blocks[i].second.data();
                raw->rawData = &descriptors[i];
                raw->rawDataSize = static_cast<uint32_t>(blocks[i].second.size());
            }
        }
        // Kept in a member so that a test can add keys such as PathWayName between Build and
        // Start.
        agent = Element(Element(root, "Agents", nullptr), "Agent", "Follow");
        Key(agent, "Class", "CPathWayAgent");
        CConfigNode* mind = Element(root->GetChild("Brains"), "Brain", "Mind");
        Key(mind, "Class", "MoverBrain");
        // Leaving the key out gives a brain without a path finder, which the agent's Initialize
        // refuses.
        if (withFinder)
            Key(mind, "Service", finderService);
        Key(mind, "Agent", "Follow");
        CConfigNode* bot = Element(root->GetChild("Entities"), "Entity", "Bot");
        Key(bot, "Class", "Mover");
        Key(bot, "ActionClass", actionClass);
        Key(bot, "Brain", "Mind");
    }
    // Creates the world and the bot at the origin facing +z; null agent when it failed.
    CPathWayAgent* Start() {
        if (!Create())
            return nullptr;
        // The result goes into the member even when the agent is missing, so a test can tell a bot
        // that failed to spawn from an agent that refused its configuration.
        bot = Spawn("bot", "Bot");
        if (!bot)
            return nullptr;
        bot->Place(CVector3(0, 0, 0));
        return bot->GetBrain()->Agent<CPathWayAgent>();
    }
    // Runs frames until the agent serves point index or finishes; false after max frames.
    bool RunToPoint(CPathWayAgent* a, uint32_t index, int max = 600) {
        // Finishing also ends the wait and counts as success, so that an ended walk does not use
        // up all frames. A caller that must rule this out checks IsFinished or the position
        // afterwards.
        return RunUntil([&] { return a->IsFinished() || a->GetCurrentIndex() == index; }, max) <
               max;
    }
    // This is the brain's set, which moves the body. The agent's own set from GetActionSet is a
    // different one, and the path finder has a third.
    const CActionSet& Actions() const { return *bot->GetBrain()->GetActionSet(); }

    std::vector<std::pair<const char*, Bytes>> blocks;
    std::vector<CRawDataDescriptor> descriptors;
    CConfigNode* agent = nullptr;
    Mover* bot = nullptr;
    // The service of "Mind" that moves the bot.
    const char* finderService = "Finder";
};

// Stands in for the path finder where the real one refuses the entity (it needs a max
// speed): it always has a move and wishes a speed above any other.
class StubFinder : public IPathFinder {
public:
    using IPathFinder::FindNextMove;
    using IPathFinder::IPathFinder;
    const CServiceClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool FindNextMove(const CVector3&) override {
        // Both the action set and its speed action may be absent; the move is then still reported
        // as found, just without a wished speed.
        if (CActionSpeed* speed = GetActionSet() ? GetActionSet()->Get<CActionSpeed>() : nullptr)
            speed->Set(1000.0f);
        return true;
    }
    // Reports failure and leaves the cost argument untouched.
    bool EstimateCost(float&, const CPathTarget&, const CPathTarget&) override { return false; }
    bool IsGoalReached() override { return false; }
    float GetRemainingLength() override { return 0.0f; }
    static CServiceClassInfo s_classInfo;
};
CService* MakeStubFinder(CBrain* brain) {
    return new StubFinder(brain);
}
// IPathFinder's class info is passed as the parent, so the stub is registered as a kind of path
// finder and not as an unrelated service.
CServiceClassInfo StubFinder::s_classInfo("PathWayStubFinder", MakeStubFinder,
                                          &IPathFinder::s_classInfo);

// Without a max-speed attribute the wanted speed is 6 metres a second (a quarter walking).
TEST_F(Walk, WithoutAMaxSpeedTheWantedSpeedIsSixMetresASecond) {
    PathWayBlock route("Route");
    route.Point(1, 10, 0, 0).Op(0);
    // Must come before Build, which writes the service name into the brain.
    finderService = "Stub";
    Build({{"Route", route.b}}, "PathWayTestSet");
    // With two units to a metre, 6 metres a second becomes 12 units a second, which shows that the
    // default is scaled.
    root->GetChild("OneMeter")->SetValue("2");
    Key(Element(root->GetChild("Services"), "Service", "Stub"), "Class", "PathWayStubFinder");
    // Makes the mover come without its max-speed attribute; the assertion after Start confirms it,
    // as the default would otherwise not be used.
    Key(root->GetChild("Entities")->FindChild("Entity", "Bot"), "NoSpeed", "1");
    Key(agent, "PathWayName", "Route");
    CPathWayAgent* a = Start();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(bot->Attribute<CEntityMaxSpeed>(), nullptr);
    Frame();
    const CActionSpeed* speed = Actions().Get<CActionSpeed>();
    ASSERT_TRUE(speed->isSet);
    // 6 metres times 2 units is 12, and a quarter of that for a walking point is 3. The stub's
    // wish of 1000 is larger and therefore does not lower it.
    EXPECT_FLOAT_EQ(speed->value, 6.0f * 2.0f * 0.25f);
}

TEST_F(Walk, FollowsThePointsWithTheirModesAndStopsAfterTheLast) {
    PathWayBlock route("Route");
    // Walk to (6,0,0) and pause there for 1 second, run to (6,0,8), then crouch to (0,0,8). The
    // modes differ on each leg so that the legs can be told apart by speed and crouch.
    route.Point(1, 6, 0, 0).Value(11, 1.0f).Point(2, 6, 0, 8).Point(4, 0, 0, 8).Op(0);
    Build({{"Route", route.b}}, "PathWayTestSet");
    // Spelled in another case than the block's name, so the lookup has to ignore case.
    Key(agent, "PathWayName", "rOUTE");
    CPathWayAgent* a = Start();
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->CanUpdate());
    EXPECT_EQ(a->GetCurrentIndex(), 0u);

    // Walking to the first point: a quarter of the max speed (2), or less when the path
    // finder asks for less.
    float fastest = 0.0f;
    int frames = RunUntil(
        [&] {
            const CActionSpeed* speed = Actions().Get<CActionSpeed>();
            // Once the point is reached the pause sets the speed to 0, so the comparison with the
            // walking speed holds only before that.
            if (!a->IsReached() && speed->isSet) {
                const CActionSpeed* finder = FinderOf(bot)->GetActionSet()->Get<CActionSpeed>();
                EXPECT_FLOAT_EQ(speed->value, std::fmin(0.5f, finder->value));
                fastest = std::fmax(fastest, speed->value);
            }
            return a->IsReached();
        },
        600);
    ASSERT_LT(frames, 600);
    // The check inside the loop would also pass if the finder had always asked for less; this one
    // proves that the walking limit itself was reached.
    EXPECT_FLOAT_EQ(fastest, 0.5f);
    EXPECT_LT(Horizontal(bot->GetPosition(), CVector3(6, 0, 0)), 1.0f);

    // The pause of one second holds the bot at speed 0 for 20 frames of 0.05 s.
    int paused = 0;
    // The limit of 100 ends the loop if the pause never does; the count check below then fails.
    while (a->GetCurrentIndex() == 0 && paused < 100) {
        Frame();
        // Asked again after the frame, because the frame that ends the pause already serves the
        // next point and may wish a speed.
        if (a->GetCurrentIndex() == 0) {
            EXPECT_TRUE(Actions().Get<CActionSpeed>()->isSet);
            EXPECT_EQ(Actions().Get<CActionSpeed>()->value, 0.0f);
        }
        ++paused;
    }
    // 1 second at 0.05 is 20 held frames, and the frame that moves on to point 1 is counted too.
    // One frame of slack covers rounding in the clock.
    EXPECT_NEAR(paused, 21, 1);

    // Running: the whole max speed; crouching sets the crouch action on the way.
    bool ran = false, crouched = false;
    ASSERT_TRUE(RunUntil(
                    [&] {
                        const CActionSpeed* speed = Actions().Get<CActionSpeed>();
                        // The max speed is 2, so 1.9 can be passed only by running: walking stops
                        // at 0.5.
                        if (a->GetCurrentIndex() == 1 && speed->isSet && speed->value > 1.9f)
                            ran = true;
                        if (a->GetCurrentIndex() == 2 && !a->IsReached())
                            crouched |= Actions().Get<CActionCrouch>()->isSet &&
                                        Actions().Get<CActionCrouch>()->value;
                        // No point of this route has the jump mode, so the action must stay unset
                        // on all legs.
                        EXPECT_FALSE(Actions().Get<CActionJump>()->isSet);
                        return a->IsFinished();
                    },
                    1200) < 1200);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(crouched);
    EXPECT_LT(Horizontal(bot->GetPosition(), CVector3(0, 0, 8)), 1.0f);

    // Finished: no action any more, the bot stands.
    const CVector3 at = bot->GetPosition();
    for (int i = 0; i < 5; ++i) {
        Frame();
        // Update goes on succeeding after the end; a finished agent is idle, not failed.
        EXPECT_TRUE(a->Update());
        for (int32_t c = 0; c < a->GetActionSet()->GetCount(); ++c)
            if (const CActionObject* action = a->GetActionSet()->GetActionAt(c)) {
                EXPECT_FALSE(action->isSet);
            }
    }
    EXPECT_EQ(bot->GetPosition(), at);
    // Reset brings a finished agent back to the first point, ready to walk the route again.
    a->Reset();
    EXPECT_FALSE(a->IsFinished());
    EXPECT_EQ(a->GetCurrentIndex(), 0u);
}

TEST_F(Walk, ALoopingPathWayStartsAgainAndJumpPointsJump) {
    // The second argument is the loop flag: after the last point the agent goes back to index 0
    // and does not finish.
    PathWayBlock loop("Route", 1);
    loop.Point(3, 4, 0, 0).Point(2, 4, 0, 4).Op(0);
    Build({{"Route", loop.b}}, "PathWayTestSet");
    Key(agent, "PathWayName", "Route");
    CPathWayAgent* a = Start();
    ASSERT_NE(a, nullptr);
    bool jumped = false;
    ASSERT_TRUE(RunUntil(
                    [&] {
                        // Jumping is looked for only on the way to point 0, the one with opcode 3.
                        if (a->GetCurrentIndex() == 0 && !a->IsReached())
                            jumped |= Actions().Get<CActionJump>()->isSet;
                        return a->GetCurrentIndex() == 1;
                    },
                    600) < 600);
    EXPECT_TRUE(jumped);
    // Index 0 after index 1 means the route has wrapped round. RunToPoint would also return true
    // on finishing, hence the check that follows.
    ASSERT_TRUE(RunToPoint(a, 0));
    EXPECT_FALSE(a->IsFinished());
    ASSERT_TRUE(RunToPoint(a, 1));
    // The index moves to 1 when point 0 has been served, so on the second lap the bot must be near
    // point 0 again.
    EXPECT_LT(Horizontal(bot->GetPosition(), CVector3(4, 0, 0)), 1.0f);
}

TEST_F(Walk, RotateAndOrientTurnBeforeGoingOn) {
    PathWayBlock route("Route");
    // All points lie where the bot stands, so no walking mixes with the turning. The commands are
    // a relative turn, an absolute heading, a word without a number, an empty text and an unknown
    // word.
    route.Point(1, 0, 0, 0)
        .Value(12, 90.0f)
        .Point(1, 0, 0, 0)
        .Value(13, 540.0f)
        .Point(1, 0, 0, 0)
        .Command("rotate")
        .Point(1, 0, 0, 0)
        .Command("")
        .Point(1, 0, 0, 0)
        .Command("dance 12")
        .Op(0);
    Build({{"Route", route.b}}, "SteerAccelSet");
    Key(agent, "PathWayName", "Route");
    CPathWayAgent* a = Start();
    ASSERT_NE(a, nullptr);
    CActionSet* own = a->GetActionSet();
    // Taken once and read after each call: ClearAll resets the actions in the set but does not
    // replace them.
    const CActionSteering* steer = own->Get<CActionSteering>();
    const CActionAcceleration* accel = own->Get<CActionAcceleration>();

    // Yaw 170 turned by 90 aims at -100 (260): steering takes the short way, up.
    bot->Place(CVector3(0, 0, 0), 170.0f);
    bot->SetSpeed(1.0f);
    EXPECT_FALSE(a->RunWayPointCommand(0));
    EXPECT_EQ(steer->value, 1.0f);
    EXPECT_EQ(accel->value, -1.0f); // slowing down while turning
    bot->Place(CVector3(0, 0, 0), -95.0f);
    own->ClearAll();
    // The target of -100 was fixed by the first call and is kept while the turn lasts. Worked out
    // afresh from yaw -95 it would be -5, and the steering would be 1 instead of -1.
    EXPECT_FALSE(a->RunWayPointCommand(0));
    EXPECT_EQ(steer->value, -1.0f);
    EXPECT_EQ(accel->value, 0.0f); // standing: no push forward
    bot->Place(CVector3(0, 0, 0), -102.5f);
    // Clears the last call's wishes, so that an unset steering below shows that this call asked
    // for none.
    own->ClearAll();
    // -102.5 is 2.5 degrees from -100, inside the 3-degree band, so the command is done.
    EXPECT_TRUE(a->RunWayPointCommand(0));
    EXPECT_FALSE(steer->isSet);

    // Orient 540 is the absolute heading 180.
    bot->Place(CVector3(0, 0, 0), 170.0f);
    EXPECT_FALSE(a->RunWayPointCommand(1));
    EXPECT_EQ(steer->value, 1.0f);
    bot->Place(CVector3(0, 0, 0), -178.0f);
    // -178 is the same heading as 182, 2 degrees from 180. A plain difference would give 358 and
    // turn the body on for ever.
    EXPECT_TRUE(a->RunWayPointCommand(1));

    // One word, nothing, or an unknown word: done at once.
    for (uint32_t i = 2; i < 5; ++i)
        EXPECT_TRUE(a->RunWayPointCommand(i)) << i;
    // An index past the last point has no command to wait for and counts as done.
    EXPECT_TRUE(a->RunWayPointCommand(99));

    // In the loop: the bot turns to -100 at the first point before going on (2.5 degrees a
    // frame, so that it cannot step over the 3-degree band).
    bot->Place(CVector3(0, 0, 0), 170.0f);
    bot->turnRate = 50.0f;
    // Drops what the calls by hand left behind and starts from point 0 at yaw 170, so the target
    // is again -100.
    a->Reset();
    ASSERT_TRUE(RunToPoint(a, 1));
    // remainder folds the difference into -180 to 180: a yaw of 260 gives 360, which becomes 0.
    EXPECT_LE(std::fabs(std::remainder(bot->GetOrientation().y + 100.0f, 360.0f)), 3.0f);
    // The body's yaw is not wrapped at 180, so a turn through 180 to about 260 stays above 170,
    // while the long way down would end near -100.
    EXPECT_GT(bot->GetOrientation().y, 170.0f); // turned up, the short way
    ASSERT_TRUE(RunUntil([&] { return a->IsFinished(); }, 600) < 600);
}

TEST_F(Walk, TheRotateActionAimsAtTheTargetInRange) {
    PathWayBlock route("Route");
    route.Point(1, 0, 0, 0).Value(12, 90.0f).Point(1, 0, 0, 0).Value(13, -900.0f).Op(0);
    Build({{"Route", route.b}}, "RotateSpeedSet");
    Key(agent, "PathWayName", "Route");
    CPathWayAgent* a = Start();
    ASSERT_NE(a, nullptr);
    const CActionRotate* rotate = a->GetActionSet()->Get<CActionRotate>();
    const CActionSpeed* speed = a->GetActionSet()->Get<CActionSpeed>();

    // Yaw 170 turned by 90: -100, not 260.
    bot->Place(CVector3(0, 0, 0), 170.0f);
    EXPECT_FALSE(a->RunWayPointCommand(0));
    // 170 + 90 is 260, and 260 - 360 is -100. The rotate action is given the final heading, where
    // steering is only given a direction.
    EXPECT_FLOAT_EQ(rotate->yaw, -100.0f);
    EXPECT_TRUE(speed->isSet);
    // The body is told to stand while it turns, by an explicit speed of 0 and not by an unset
    // action.
    EXPECT_EQ(speed->value, 0.0f);
    // Exactly 3 degrees off is done.
    bot->Place(CVector3(0, 0, 0), -97.0f);
    EXPECT_TRUE(a->RunWayPointCommand(0));

    // Orient -900 is the absolute heading 180 (or -180).
    bot->Place(CVector3(0, 0, 0), 0.0f);
    EXPECT_FALSE(a->RunWayPointCommand(1));
    // -900 plus two full turns is -180, the same heading as 180; either sign is accepted.
    EXPECT_FLOAT_EQ(std::fabs(rotate->yaw), 180.0f);
    bot->Place(CVector3(0, 0, 0), 177.0f);
    // 177 is exactly 3 degrees from 180, and also from -180 once the difference is wrapped, so the
    // limit itself counts as done.
    EXPECT_TRUE(a->RunWayPointCommand(1));
}

TEST_F(Walk, PauseOnAnAcceleratingBodySlowsDownAndThenHolds) {
    PathWayBlock route("Route");
    route.Point(1, 0, 0, 0).Value(11, 0.5f).Op(0);
    Build({{"Route", route.b}}, "SteerAccelSet");
    Key(agent, "PathWayName", "Route");
    CPathWayAgent* a = Start();
    ASSERT_NE(a, nullptr);
    const CActionAcceleration* accel = a->GetActionSet()->Get<CActionAcceleration>();
    // 0.2 is still moving and calls for braking, while 0.05 below counts as standing. Without such
    // a limit the body would be pushed backwards after it stopped.
    bot->SetSpeed(0.2f);
    EXPECT_FALSE(a->RunWayPointCommand(0));
    EXPECT_EQ(accel->value, -1.0f);
    bot->SetSpeed(0.05f);
    EXPECT_FALSE(a->RunWayPointCommand(0));
    EXPECT_EQ(accel->value, 0.0f);
    bot->SetSpeed(0.0f);
    EXPECT_FALSE(a->RunWayPointCommand(0));
    EXPECT_EQ(accel->value, 0.0f);
    // The calls above all fall at one frame time, so none of the pause has passed. Moving the host
    // clock alone is not enough: BeginFrame makes the time manager take up the new time, and then
    // the 0.5 seconds are over.
    host().now += 0.5;
    PeekTimeManager()->BeginFrame();
    EXPECT_TRUE(a->RunWayPointCommand(0));
}

TEST_F(Walk, ApproachAccelerationHoldsTheWantedSpeedWithinFivePercent) {
    PathWayBlock route("Route");
    route.Point(1, 6, 0, 0).Op(0);
    Build({{"Route", route.b}}, "SteerAccelSet");
    Key(agent, "PathWayName", "Route");
    CPathWayAgent* a = Start();
    ASSERT_NE(a, nullptr);
    const CActionAcceleration* accel = a->GetActionSet()->Get<CActionAcceleration>();
    // Walking at a quarter of the max speed 2: 0.5, with a band from 0.475 to 0.525.
    struct Case {
        float speed;
        float expected; // 2: the path finder's push, at most 1
    } const cases[] = {{0.6f, -1.0f}, {0.53f, -1.0f}, {0.52f, 0.0f},
                       {0.48f, 0.0f}, {0.47f, 2.0f},  {0.0f, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        bot->SetSpeed(c.speed);
        // Update is called directly and no frame is run, so the body keeps the speed just set
        // while the agent judges it.
        ASSERT_TRUE(a->Update());
        ASSERT_FALSE(a->IsReached());
        ASSERT_TRUE(accel->isSet);
        // 2 lies outside the values the agent can ask for and marks the cases whose result depends
        // on the path finder.
        if (c.expected == 2.0f) {
            const CActionAcceleration* pushed =
                FinderOf(bot)->GetActionSet()->Get<CActionAcceleration>();
            ASSERT_NE(pushed, nullptr);
            EXPECT_GT(pushed->value, 0.0f);
            EXPECT_FLOAT_EQ(accel->value, std::fmin(pushed->value, 1.0f));
        } else {
            EXPECT_EQ(accel->value, c.expected);
        }
    }
}

TEST_F(Walk, InitializeRefusals) {
    const Bytes route = PathWayBlock("Route").Point(1, 2, 0, 0).Op(0).b;
    // One row per configuration. A null name leaves out PathWayName, and extraKey adds a key the
    // agent does not know; made tells whether the agent must exist afterwards.
    struct Case {
        const char* what;
        const char* actionClass;
        const char* name;
        bool finder, manager;
        const char* extraKey;
        bool made;
    };
    const Case cases[] = {
        {"steering and acceleration", "SteerAccelSet", "Route", true, true, nullptr, true},
        {"no name: made, never updates", "RotateSpeedSet", nullptr, true, true, nullptr, true},
        {"unknown name", "RotateSpeedSet", "Nowhere", true, true, nullptr, false},
        {"other key", "RotateSpeedSet", "Route", true, true, "Speed", false},
        {"no path finder", "RotateSpeedSet", "Route", false, true, nullptr, false},
        {"no manager", "RotateSpeedSet", "Route", true, false, nullptr, false},
        {"rotate and steering", "BothRotationSet", "Route", true, true, nullptr, false},
        {"no rotation", "NoRotationSet", "Route", true, true, nullptr, false},
        {"speed and acceleration", "BothSpeedSet", "Route", true, true, nullptr, false},
        {"no speed", "NoSpeedSet", "Route", true, true, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build({{"Route", route}}, c.actionClass, c.finder, c.manager);
        if (c.name)
            Key(agent, "PathWayName", c.name);
        if (c.extraKey)
            Key(agent, c.extraKey, "1");
        CPathWayAgent* a = Start();
        // A refused agent does not stop the bot from spawning, so a missing agent here is due to
        // the agent's own Initialize.
        ASSERT_NE(bot, nullptr);
        EXPECT_EQ(a != nullptr, c.made);
        if (a) {
            // Without a path-way name the agent exists but can never update; this is the one row
            // where the two answers differ.
            EXPECT_EQ(a->CanUpdate(), c.name != nullptr);
        }
        delete world;
        world = nullptr;
        delete root;
        root = nullptr;
        // Start leaves this pointer alone if the world cannot be created, so a pointer from the
        // row before would hide that failure and refer to a deleted bot.
        bot = nullptr;
    }
    // An agent without a brain must refuse each call and not reach through the null pointer.
    CPathWayAgent lone(nullptr);
    EXPECT_FALSE(lone.Initialize(nullptr));
    EXPECT_FALSE(lone.CanUpdate());
    EXPECT_FALSE(lone.Update());
}

} // namespace

} // namespace AgentTesting
