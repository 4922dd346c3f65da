/*
 * Feeds hand-built byte blocks to CPathWay and to the manager that owns named path ways, and
 * checks which are accepted and what points come out. The fixture supplies a bare world whose
 * reader serves blocks by configuration node and counts opens and closes. Its Read helper compares
 * these counts around each read, so a block left open fails the test even when reading fails. The
 * manager tests build on the same fixture and place such blocks under PathWay nodes of a
 * configuration.
 */
#include "zelm/agents/PathWay.h"
#include "zelm/agents/PathWayManager.h"

#include "tests/agents/PathWayBlock.h"
#include "tests/navigation/TableFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace TableTesting;
using PathWayTesting::PathWayBlock;

namespace {

class PathWayTest : public ::testing::Test {
protected:
    // The fake host is shared by the whole process, so counts left by an earlier test are cleared
    // first.
    void SetUp() override { TestSupport::FakeHost::Get().ResetCounters(); }

    // Reads bytes into way; the block must be closed whatever the outcome.
    bool Read(CPathWay& way, const Bytes& bytes) {
        CConfigNode* node = world.Node(bytes);
        // The counters keep running across reads, so the helper compares how much they grew and
        // not their totals. A test may therefore read several blocks in one world.
        int opens = world.reader.opens, closes = world.reader.closes;
        bool ok = way.Read(node->GetChild("RawData"));
        EXPECT_EQ(world.reader.opens - opens, world.reader.closes - closes);
        return ok;
    }

    BareWorld world;
};

TEST_F(PathWayTest, RecordsMakePointsWithModesAndActions) {
    PathWayBlock block("Patrol", 0x80); // any non-zero byte loops
    block.Point(1, 0, 0, 0).Value(11, 2.0f).Point(2, 5, 0, 0).Op(0);
    CPathWay way;
    ASSERT_TRUE(Read(way, block.b));
    EXPECT_STREQ(way.GetName(), "Patrol");
    EXPECT_TRUE(way.IsLooping());
    ASSERT_EQ(way.GetCount(), 2u);
    EXPECT_EQ(way.GetWayPoint(0)->position, CVector3(0, 0, 0));
    EXPECT_STREQ(way.GetWayPoint(0)->mode, "walk");
    // Opcode 11 carries a float, which is stored as text with six decimals and a newline. The
    // command text of opcode 14 is stored as it stands.
    EXPECT_STREQ(way.GetWayPoint(0)->action, "pause 2.000000\n");
    EXPECT_EQ(way.GetWayPoint(1)->position, CVector3(5, 0, 0));
    EXPECT_STREQ(way.GetWayPoint(1)->mode, "run");
    EXPECT_STREQ(way.GetWayPoint(1)->action, "");
}

TEST_F(PathWayTest, LooseActionsUnknownOpcodesAndRawCommands) {
    PathWayBlock block;
    block.Value(12, 9.0f); // before any point: lost
    // These opcodes carry no data, so the reader has to skip exactly one byte for each. Skipping
    // more would shift the point that follows and spoil its coordinates.
    for (int8_t op : {5, 6, 7, 8, 9, 10, 15, 127, -1, -128})
        block.Op(op);
    block.Point(3, 1, 2, 3).Value(12, -45.5f).Value(13, 90.0f); // the last action wins
    for (int8_t op : {10, 5, 15, -1, -128}) // skipped between a point and the next
        block.Op(op);
    block.Point(4, 4, 5, 6).Op(14);
    // The action field has room for 63 characters and a terminator, so the last of the 64 is cut
    // off and the stored text is still terminated.
    std::string command(64, 'x'); // no terminator within the 64 bytes
    block.Raw(command);
    block.Point(1, 7, 8, 9).Op(14);
    std::string pause = "pause 1.5";
    pause.resize(64, '\0');
    block.Raw(pause).Op(0);
    CPathWay way;
    ASSERT_TRUE(Read(way, block.b));
    EXPECT_FALSE(way.IsLooping());
    ASSERT_EQ(way.GetCount(), 3u);
    EXPECT_STREQ(way.GetWayPoint(0)->mode, "jump");
    EXPECT_STREQ(way.GetWayPoint(0)->action, "orient 90.000000\n");
    EXPECT_STREQ(way.GetWayPoint(1)->mode, "crouch");
    EXPECT_EQ(std::string(way.GetWayPoint(1)->action), std::string(63, 'x'));
    EXPECT_EQ(way.GetWayPoint(2)->position, CVector3(7, 8, 9));
    EXPECT_STREQ(way.GetWayPoint(2)->action, "pause 1.5");

    // A loose action does not reach the point that follows it.
    PathWayBlock loose;
    // The pause comes before any point, so it must be dropped and not held back for the next one.
    loose.Value(11, 4.0f).Point(1, 0, 0, 0).Op(0);
    ASSERT_TRUE(Read(way, loose.b));
    ASSERT_EQ(way.GetCount(), 1u);
    EXPECT_STREQ(way.GetWayPoint(0)->action, "");
}

TEST_F(PathWayTest, EmptyListAndRereadClearsThePoints) {
    CPathWay way;
    PathWayBlock one("One", 1);
    // The first block sets a name, the loop flag and a point, so anything that survives the second
    // read would show.
    one.Point(1, 1, 1, 1).Op(0);
    ASSERT_TRUE(Read(way, one.b));
    PathWayBlock none("", 0);
    none.Value(11, 3.0f).Op(0);
    ASSERT_TRUE(Read(way, none.b));
    EXPECT_EQ(way.GetCount(), 0u);
    EXPECT_FALSE(way.IsLooping());
    EXPECT_STREQ(way.GetName(), "");
}

TEST_F(PathWayTest, MalformedBlocksFail) {
    PathWayBlock good("Patrol");
    // Contains a point, a float action and a 64-byte command, so the cuts below fall inside each
    // of these fields as well as between them.
    good.Point(1, 0, 0, 0).Value(11, 2.0f).Op(14).Raw(std::string(64, 'a')).Op(0);
    // Every block cut short fails, wherever the cut falls.
    for (size_t size = 0; size < good.b.size(); ++size) {
        CPathWay way;
        EXPECT_FALSE(Read(way, Bytes(good.b.begin(), good.b.begin() + size))) << size;
    }
    // Writes a name length that need not match the three bytes that follow. 0x80000003 has the
    // true length 3 in its low bits, so a reader that ignored the high bit would accept it.
    auto withName = [](uint32_t length) {
        BlockBuilder b;
        b.Raw("Brevaxa Path Way").U32(1).U32(length).Raw("abc");
        b.b.push_back(0);
        b.b.push_back(0);
        return b.b;
    };
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"wrong title", PathWayBlock("P", 0, "Brevaxa Path Wax").Op(0).b},
        {"version 2", PathWayBlock("P", 0, "Brevaxa Path Way", 2).Op(0).b},
        {"version 0", PathWayBlock("P", 0, "Brevaxa Path Way", 0).Op(0).b},
        {"name of 256", PathWayBlock(std::string(256, 'n')).Op(0).b},
        {"name length with the high bit", withName(0x80000003u)},
        {"name longer than the block", withName(200)},
        {"no end record", PathWayBlock().Point(1, 0, 0, 0).b},
    };
    for (const auto& [what, bytes] : cases) {
        CPathWay way;
        EXPECT_FALSE(Read(way, bytes)) << what;
    }
    CPathWay way;
    // The title is compared without regard to case, so this one passes while a single wrong letter
    // above does not.
    EXPECT_TRUE(Read(way, PathWayBlock("P", 0, "bREVAXA pATH wAY").Op(0).b));
    // 255 characters is the longest name accepted; the 256 above is the first that is refused.
    EXPECT_TRUE(Read(way, PathWayBlock(std::string(255, 'n')).Op(0).b));
    EXPECT_EQ(std::string(way.GetName()), std::string(255, 'n'));
}

TEST_F(PathWayTest, ReadFailsWithoutAReaderOrBlock) {
    CPathWay way;
    // A node that was never given a block, so there is nothing to open.
    CConfigNode orphan;
    EXPECT_FALSE(way.Read(&orphan));
    EXPECT_FALSE(way.Read(nullptr));
    SetCurrentWorld(nullptr);
    EXPECT_FALSE(Read(way, PathWayBlock().Op(0).b));
    // Put back so that the fixture's world is current again when the test ends.
    SetCurrentWorld(&world.world);
}

// Records the shifts an insertion makes.
class RecordingPathWay : public CPathWay {
public:
    // Called once for each point that an insertion moves, with its old and new index.
    void OnWayPointMoved(uint32_t from, uint32_t to) override { moves.emplace_back(from, to); }
    std::vector<std::pair<uint32_t, uint32_t>> moves;
};

TEST_F(PathWayTest, InsertShiftsLaterPointsFromTheLastDown) {
    RecordingPathWay way;
    CWayPoint p;
    for (int i = 0; i < 7; ++i) {
        p.position = CVector3(static_cast<float>(i), 0, 0);
        ASSERT_TRUE(way.InsertWayPoint(p, CPathWay::kAppend));
    }
    // Appending moves no existing point, so nothing may be reported even when the array grows.
    EXPECT_TRUE(way.moves.empty());
    p.position = CVector3(-1, 0, 0);
    std::snprintf(p.mode, sizeof p.mode, "run");
    std::snprintf(p.action, sizeof p.action, "rotate 10");
    // Of indices 0 to 6, those from 4 up move by one. The last goes first, 6 to 7, then 5 to 6 and
    // 4 to 5, so no point is overwritten before it has been copied.
    ASSERT_TRUE(way.InsertWayPoint(p, 4));
    const std::vector<std::pair<uint32_t, uint32_t>> shifts = {{6, 7}, {5, 6}, {4, 5}};
    EXPECT_EQ(way.moves, shifts);
    ASSERT_EQ(way.GetCount(), 8u);
    const float xs[] = {0, 1, 2, 3, -1, 4, 5, 6};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(way.GetWayPoint(i)->position.x, xs[i]) << i;
    EXPECT_STREQ(way.GetWayPoint(4)->mode, "run");
    EXPECT_STREQ(way.GetWayPoint(4)->action, "rotate 10");
    // The old point 4, now at 5, was added before p was changed and still has the mode a new way
    // point starts with.
    EXPECT_STREQ(way.GetWayPoint(5)->mode, "walk");
    EXPECT_TRUE(way.InsertWayPoint(p, 8));
    EXPECT_TRUE(way.InsertWayPoint(p, 0));
    // The two insertions above, at the end and at the front, brought the count to 10; an index
    // equal to the count is allowed, 11 is past it. -1 is refused too, so it is not the append
    // value.
    EXPECT_FALSE(way.InsertWayPoint(p, 11));
    EXPECT_FALSE(way.InsertWayPoint(p, -1));
    EXPECT_EQ(way.GetCount(), 10u);
    EXPECT_EQ(way.GetWayPoint(10), nullptr);
}

TEST_F(PathWayTest, InsertFailsCleanlyWhenTheArrayCannotGrow) {
    CPathWay way;
    CWayPoint p;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(way.InsertWayPoint(p, CPathWay::kAppend));
    // Makes the host's next allocation fail. With five points stored the sixth needs a larger
    // array, and the failed attempt must leave the count as it was.
    TestSupport::FakeHost::Get().failAfter = 0;
    EXPECT_FALSE(way.InsertWayPoint(p, CPathWay::kAppend));
    // -1 turns the failures off, after which the same insertion works.
    TestSupport::FakeHost::Get().failAfter = -1;
    EXPECT_EQ(way.GetCount(), 5u);
    EXPECT_TRUE(way.InsertWayPoint(p, CPathWay::kAppend));
}

class PathWayManagerTest : public PathWayTest {
protected:
    CConfigNode* Definition(CConfigNode& config, const char* name, const Bytes& bytes) {
        CConfigNode* node = AddConfigNode(&config, name, "PathWay", nullptr);
        // The reader finds a block by the address of its RawData node, so the bytes are registered
        // under the node just made.
        world.reader.blocks[AddConfigNode(node, nullptr, "RawData", nullptr)] = bytes;
        return node;
    }
    static Bytes Simple(float x) { return PathWayBlock().Point(2, x, 0, 0).Op(0).b; }
};

TEST_F(PathWayManagerTest, LoadsDefinitionsAndFindsThemIgnoringCase) {
    CConfigNode config;
    // The manager's own Class key sits beside the definitions and must not be taken for an unknown
    // tag.
    AddConfigNode(&config, nullptr, "Class", "CPathWayManager");
    for (int i = 0; i < 20; ++i) // past two doublings of the entry array
        Definition(config, ("Way" + std::to_string(i)).c_str(), Simple(static_cast<float>(i)));
    CPathWayManager manager;
    ASSERT_TRUE(manager.Initialize(&config));
    EXPECT_EQ(manager.GetCount(), 20u);
    for (int i = 0; i < 20; ++i) {
        CPathWay* way = manager.FindByName(("wAY" + std::to_string(i)).c_str());
        ASSERT_NE(way, nullptr) << i;
        EXPECT_EQ(way->GetWayPoint(0)->position.x, static_cast<float>(i));
    }
    EXPECT_EQ(manager.FindByName("Way20"), nullptr);
    EXPECT_EQ(manager.FindByName(nullptr), nullptr);
    // The manager has to be in the registry under this name, as a configuration names its class by
    // string.
    EXPECT_EQ(FindClassInfo(CManagerClassInfo::Registry(), "CPathWayManager"),
              &CPathWayManager::s_classInfo);
}

TEST_F(PathWayManagerTest, RefusedDefinitionsFailInitialize) {
    CPathWayManager manager;
    EXPECT_FALSE(manager.Initialize(nullptr));
    struct Case {
        const char* what;
        // Fills an empty configuration with the definitions to be refused; the lambdas capture by
        // reference because they register blocks in the fixture's reader.
        std::function<void(CConfigNode&)> build;
    };
    const std::vector<Case> cases = {
        {"same name in another case",
         [&](CConfigNode& c) {
             Definition(c, "Patrol", Simple(1));
             Definition(c, "PATROL", Simple(2));
         }},
        {"other tag", [&](CConfigNode& c) { AddConfigNode(&c, nullptr, "Speed", "1"); }},
        {"other tag holding a block",
         [&](CConfigNode& c) {
             CConfigNode* node = AddConfigNode(&c, "Net", "NeuralNet", nullptr);
             world.reader.blocks[AddConfigNode(node, nullptr, "RawData", nullptr)] = Simple(1);
         }},
        {"no RawData", [&](CConfigNode& c) { AddConfigNode(&c, "Patrol", "PathWay", nullptr); }},
        {"no name", [&](CConfigNode& c) { Definition(c, nullptr, Simple(1)); }},
        {"bad block", [&](CConfigNode& c) { Definition(c, "Patrol", PathWayBlock().b); }},
    };
    for (const Case& c : cases) {
        CConfigNode config;
        c.build(config);
        // A new manager for each case, so that a name loaded by one cannot make the next fail as a
        // duplicate.
        CPathWayManager m;
        EXPECT_FALSE(m.Initialize(&config)) << c.what;
    }
    CPathWayManager m;
    EXPECT_FALSE(m.AddPathWay(nullptr, nullptr));
    CConfigNode config;
    EXPECT_TRUE(m.AddPathWay("A", Definition(config, "A", Simple(1))->GetChild("RawData")));
    // Names that differ only in case count as the same one. The refused path way must not be kept,
    // so the count stays at 1.
    EXPECT_FALSE(m.AddPathWay("a", Definition(config, "a", Simple(1))->GetChild("RawData")));
    EXPECT_EQ(m.GetCount(), 1u);
}

} // namespace
