#include "zelm/navigation/PointMapper.h"
#include "platform/engine/stream/Stream.h"
#include "tests/navigation/TableFixtures.h"
#include "tools/aistool/AisPack.h"
#include "zelm/core/AisFileReader.h"
#include "zelm/core/World.h"
#include "zelm/navigation/GraphManager.h"
#include "zelm/navigation/GraphWrapper.h"
#include "zelm/navigation/PathBuffer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace TableTesting;
using TestSupport::FakeHost;

namespace {

CConfigNode* Key(CConfigNode* parent, const char* tag, const char* value) {
    return AddConfigNode(parent, nullptr, tag, value);
}

// "Ground" at height 0 and "Deck" beside it: a small step up, a big one, a point hidden
// behind a wall, two points at the same distance, and a ground point high above the deck.
class PointMapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeHost::Get().ResetCounters();
        CSpatialGraph ground, deck;
        for (CVector3 p : {CVector3(0, 0, 0), CVector3(10, 0, 0), CVector3(20, 0, 0),
                           CVector3(40, 0, 0), CVector3(60, 20, 0)})
            ground.AddVertexAtPosition(p);
        for (CVector3 p : {CVector3(1, 0.5f, 0), CVector3(10, 5, 1), CVector3(27, 0, 0),
                           CVector3(15, 0, 6), CVector3(40, 0, 3), CVector3(40, 0, -3)})
            deck.AddVertexAtPosition(p);
        // Wall between ground 2 and deck 2.
        FakeHost::Get().boxes.push_back({CVector3(24, -10, -2), CVector3(26, 10, 2)});
        graphs = new CGraphManager;
        world.world.AddGlobalService(graphs);
        Load(ground, "Ground");
        Load(deck, "Deck");
    }
    void TearDown() override { FakeHost::Get().ResetCounters(); }

    void Load(CSpatialGraph& g, const char* name) {
        std::string path = TempPath(std::string(name) + ".graph");
        ASSERT_TRUE(g.WriteSpatialGraphFile(path.c_str()));
        ASSERT_NE(
            graphs->AddGraph(name, world.Node(ReadFileBytes(path))->GetChild("RawData"), false),
            nullptr);
    }
    // A mapper node with the two containers and optional keys.
    CConfigNode* Config(std::vector<std::pair<const char*, const char*>> keys = {}) {
        CConfigNode* node = world.nodes.AddChild();
        node->SetName("Mapper");
        Key(node, "Class", "CPointMapper");
        for (const char* name : {"Ground", "Deck"}) {
            CConfigNode* c = AddConfigNode(node, name, "Container", nullptr);
            Key(c, "Class", "CGraphWrapper");
        }
        for (auto [tag, value] : keys)
            Key(node, tag, value);
        return node;
    }
    // A "RawData" child of node standing for bytes.
    void AttachBlock(CConfigNode* node, const Bytes& bytes) {
        world.reader.blocks[Key(node, "RawData", nullptr)] = bytes;
    }
    std::vector<uint16_t> Row(const CPointMapper& m, uint16_t from, uint16_t to) {
        std::vector<uint16_t> row;
        for (uint16_t p = 0; p < m.GetPointCount(from); ++p)
            row.push_back(m.GetMapping(from, to, p));
        return row;
    }
    CGraphVertex* Vertex(const char* graph, int32_t i) {
        return graphs->FindByName(graph)->GetVertex(i);
    }
    Bytes Written(CPointMapper& m) {
        std::string path = TempPath("mapping.bin");
        EXPECT_TRUE(m.WriteFile(path.c_str()));
        return ReadFileBytes(path);
    }

    BareWorld world{2.0f};
    CGraphManager* graphs = nullptr;
};

TEST_F(PointMapperTest, HeightLimitAndVisibility) {
    CPointMapper m;
    ASSERT_TRUE(m.Initialize(Config({{"MaxDeltaUp", "1"}})));
    EXPECT_EQ(FakeHost::Get().lastSegmentMode, 2);
    EXPECT_EQ(m.GetMaxDeltaUp(), 1.0f);
    ASSERT_EQ(m.GetContainerCount(), 2);
    EXPECT_STREQ(m.GetContainerName(0), "Ground");
    EXPECT_EQ(m.GetPointCount(0), 5);
    EXPECT_EQ(m.GetPointCount(1), 6);
    // Ground 1 skips deck 1 (5 above) for deck 3; ground 2 takes deck 3 over the nearer deck 2
    // behind the wall; ground 3 has two deck points at the same distance and takes the
    // first; ground 4 is far above everything, and so is deck 1 above the ground.
    EXPECT_EQ(Row(m, 0, 1), (std::vector<uint16_t>{0, 3, 3, 4, 65535}));
    EXPECT_EQ(Row(m, 1, 0), (std::vector<uint16_t>{0, 65535, 3, 1, 3, 3}));

    uint16_t index = 9, point = 9;
    EXPECT_TRUE(m.FindContainer("deck", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(m.FindContainer("Roof", index));
    EXPECT_TRUE(m.MapPoint(CPathTarget(Vertex("Ground", 2), 0), 1, point));
    EXPECT_EQ(point, 3);
    EXPECT_FALSE(m.MapPoint(CPathTarget(Vertex("Ground", 4), 0), 1, point));
    EXPECT_EQ(point, 65535);
    // Already in the requested container: the vertex itself.
    EXPECT_TRUE(m.MapPoint(CPathTarget(Vertex("Deck", 5), 1), 1, point));
    EXPECT_EQ(point, 5);
    // No vertex, no container, or indices outside the mapping.
    point = 7;
    EXPECT_FALSE(m.MapPoint(CPathTarget(nullptr, 0), 1, point));
    EXPECT_FALSE(m.MapPoint(CPathTarget(Vertex("Ground", 1), 65535), 1, point));
    EXPECT_EQ(point, 7);
    EXPECT_FALSE(m.MapPoint(CPathTarget(Vertex("Ground", 1), 0), 2, point));
    EXPECT_FALSE(m.MapPoint(CPathTarget(Vertex("Deck", 5), 0), 1, point)); // vertex 5 > 4
}

// Points held by the test itself.
class FixedPoints : public CPointContainer {
public:
    explicit FixedPoints(std::vector<CVector3> p) : points(std::move(p)) {}
    bool Initialize(const CConfigNode*) override { return true; }
    uint16_t GetPointCount() const override { return static_cast<uint16_t>(points.size()); }
    const CVector3& GetPoint(uint16_t i) const override { return points[i]; }
    const CGraphWrapperClassInfo* GetClassInfo() const override {
        return &CGraphWrapper::s_classInfo;
    }
    std::vector<CVector3> points;
};

// The visibility test is asked only for points not farther than the best so far (ties
// included), and a tie keeps the lower index.
TEST_F(PointMapperTest, NearestPointAsksVisibilityOnlyWhereItCouldWin) {
    CPointMapper m;
    ASSERT_TRUE(m.Initialize(world.nodes.AddChild())); // empty; max delta up 3
    FixedPoints target({CVector3(1, 0, 0), CVector3(0, 0, 1), CVector3(2, 0, 0), CVector3(0, 0, -1),
                        CVector3(0.5f, 3.5f, 0)});
    FakeHost::Get().segmentTests = 0;
    EXPECT_EQ(m.FindNearestPoint(nullptr, &target, CVector3(0, 0, 0)), 0);
    EXPECT_EQ(FakeHost::Get().segmentTests, 3u); // points 0, 1 and 3; 2 is farther, 4 too high
    EXPECT_EQ(m.FindNearestPoint(nullptr, nullptr, CVector3(0, 0, 0)), 65535);
    FixedPoints none({});
    EXPECT_EQ(m.FindNearestPoint(nullptr, &none, CVector3(0, 0, 0)), 65535);
}

TEST_F(PointMapperTest, MaxDeltaUp) {
    CPointMapper fallback, flat;
    ASSERT_TRUE(fallback.Initialize(Config({{"MaxDeltaUp", "-1"}})));
    EXPECT_EQ(fallback.GetMaxDeltaUp(), 3.0f); // 1.5 × OneMeter 2
    ASSERT_TRUE(flat.Initialize(Config({{"maxdeltaup", "0"}})));
    EXPECT_EQ(flat.GetMaxDeltaUp(), 0.0f);
    EXPECT_EQ(Row(flat, 0, 1), (std::vector<uint16_t>{3, 3, 3, 4, 65535}));
}

TEST_F(PointMapperTest, EmptyAndFailedConfigurations) {
    CPointMapper empty;
    CConfigNode* bare = world.nodes.AddChild();
    ASSERT_TRUE(empty.Initialize(bare));
    EXPECT_EQ(empty.GetContainerCount(), 0);
    uint16_t index = 0;
    EXPECT_FALSE(empty.FindContainer("Ground", index));
    EXPECT_FALSE(empty.Initialize(nullptr));

    const std::function<void(CConfigNode*)> breakers[] = {
        [](CConfigNode* c) { c->DeleteChildren(); },                             // no "Class"
        [](CConfigNode* c) { c->GetChild("Class")->SetValue("cgraphwrapper"); }, // case
        [](CConfigNode* c) { c->GetChild("Class")->SetValue("CMissing"); },
        [](CConfigNode* c) { c->SetName("Roof"); }, // no such graph
    };
    for (const auto& breaker : breakers) {
        CConfigNode* node = Config();
        breaker(node->GetChildAt(2)); // the second container
        CPointMapper m;
        EXPECT_FALSE(m.Initialize(node));
        EXPECT_EQ(m.GetContainerCount(), 0);
        EXPECT_FALSE(m.FindContainer("Ground", index));
    }
}

TEST_F(PointMapperTest, WriteThenReadGivesTheSameMapping) {
    CPointMapper built;
    ASSERT_TRUE(built.Initialize(Config({{"MaxDeltaUp", "1"}})));
    Bytes bytes = Written(built);
    ASSERT_EQ(bytes.size(), 26u + 4 + 2 + 4 + 7 + 5 + 2 * (5 + 6));
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 26), "Brevaxa Point mapping data");

    CConfigNode* node = world.nodes.AddChild();
    AttachBlock(node, bytes);
    Key(node, "OutputFile", TempPath("never.mapping").c_str());
    FakeHost::Get().segmentTests = 0;
    FakeHost::Get().writeCalls = 0;
    CPointMapper read;
    ASSERT_TRUE(read.Initialize(node));
    EXPECT_EQ(FakeHost::Get().segmentTests, 0u); // nothing computed
    EXPECT_EQ(FakeHost::Get().writeCalls, 0u);   // nor written
    ASSERT_EQ(read.GetContainerCount(), 2);
    for (uint16_t i = 0; i < 2; ++i) {
        EXPECT_STREQ(read.GetContainerName(i), built.GetContainerName(i));
        EXPECT_EQ(read.GetPointCount(i), built.GetPointCount(i));
        EXPECT_EQ(Row(read, i, 1 - i), Row(built, i, 1 - i));
    }

    // An empty mapper writes and reads back as one.
    CPointMapper none, back;
    Bytes empty = Written(none);
    EXPECT_EQ(empty.size(), 32u);
    CConfigNode* emptyNode = world.nodes.AddChild();
    AttachBlock(emptyNode, empty);
    EXPECT_TRUE(back.ReadRawData(emptyNode->GetChild("RawData")));
    EXPECT_EQ(back.GetContainerCount(), 0);
    EXPECT_FALSE(built.WriteFile("/no/such/folder/mapping.bin"));
}

// A block laid out by hand: counts, names and maps where the layout puts them; a container
// without points takes no room as a source.
TEST_F(PointMapperTest, BlockLayout) {
    BlockBuilder b;
    b.Raw("Brevaxa Point mapping data").U32(1).U16(3).U16(2).U16(1).U16(0);
    b.Raw(std::string("A\0Bee\0C\0", 8));
    b.U16(0).U16(65535);     // A's two points in Bee
    b.U16(65535).U16(65535); // ... and in C
    b.U16(1);                // Bee's point in A
    b.U16(65535);            // ... and in C
    CConfigNode* node = world.nodes.AddChild();
    AttachBlock(node, b.b);
    CPointMapper m;
    ASSERT_TRUE(m.ReadRawData(node->GetChild("RawData")));
    ASSERT_EQ(m.GetContainerCount(), 3);
    EXPECT_STREQ(m.GetContainerName(0), "A");
    EXPECT_STREQ(m.GetContainerName(1), "Bee");
    EXPECT_STREQ(m.GetContainerName(2), "C");
    EXPECT_EQ(m.GetPointCount(0), 2);
    EXPECT_EQ(m.GetPointCount(1), 1);
    EXPECT_EQ(m.GetPointCount(2), 0);
    EXPECT_EQ(Row(m, 0, 1), (std::vector<uint16_t>{0, 65535}));
    EXPECT_EQ(Row(m, 0, 2), (std::vector<uint16_t>{65535, 65535}));
    EXPECT_EQ(Row(m, 1, 0), (std::vector<uint16_t>{1}));
    EXPECT_EQ(Written(m), b.b);
}

// Every write of the file must report its whole count: one short write anywhere fails it.
TEST_F(PointMapperTest, EveryShortWriteFails) {
    CPointMapper built;
    ASSERT_TRUE(built.Initialize(Config({{"MaxDeltaUp", "1"}})));
    const std::string path = TempPath("short.mapping");
    FakeHost::Get().writeCalls = 0;
    ASSERT_TRUE(built.WriteFile(path.c_str()));
    const long calls = static_cast<long>(FakeHost::Get().writeCalls);
    EXPECT_GE(calls, 5); // title, version, count, point counts, a name at least
    for (long k = 0; k < calls; ++k) {
        FakeHost::Get().writeCalls = 0;
        FakeHost::Get().shortWriteAt = k;
        EXPECT_FALSE(built.WriteFile(path.c_str())) << k;
    }
}

// "OutputFile" writes the built mapping, its '/' turned into '\\' (the fake host's files
// keep the name as it comes), here in the test's scratch folder.
TEST_F(PointMapperTest, OutputFile) {
    struct BackToFolder {
        char* previous = getcwd(nullptr, 0);
        ~BackToFolder() {
            if (previous && chdir(previous) != 0)
                ADD_FAILURE() << "cannot return to " << previous;
            std::free(previous);
        }
    } back;
    ASSERT_EQ(chdir(ScratchPath().c_str()), 0);
    std::remove("maps\\output.mapping");
    CPointMapper m;
    ASSERT_TRUE(m.Initialize(Config({{"MaxDeltaUp", "1"}, {"OutputFile", "maps/output.mapping"}})));
    CPointMapper again;
    ASSERT_TRUE(again.Initialize(Config({{"MaxDeltaUp", "1"}})));
    const Bytes output = ReadFileBytes("maps\\output.mapping");
    EXPECT_FALSE(output.empty());
    EXPECT_EQ(output, Written(again));
    // A write that comes up short does not fail the initialisation.
    FakeHost::Get().shortWriteAt = 0;
    CPointMapper unwritable;
    EXPECT_TRUE(unwritable.Initialize(Config({{"OutputFile", "maps/short.mapping"}})));
    EXPECT_GT(FakeHost::Get().writeCalls, 0u);
    EXPECT_EQ(unwritable.GetContainerCount(), 2);
}

TEST_F(PointMapperTest, ForceRebuildAndRefusedBlocks) {
    CPointMapper built;
    ASSERT_TRUE(built.Initialize(Config({{"MaxDeltaUp", "1"}})));
    Bytes bytes = Written(built);
    const struct {
        const char* force;
        bool rebuilds;
    } cases[] = {{"YES", true}, {"true", true}, {"1", true},
                 {"0", false},  {"no", false},  {nullptr, false}};
    for (const auto& c : cases) {
        // The block says "everything maps to 0"; a rebuild gives the real mapping.
        Bytes zeros = bytes;
        std::fill(zeros.end() - 22, zeros.end(), 0);
        CConfigNode* node = Config({{"MaxDeltaUp", "1"}});
        if (c.force)
            Key(node, "ForceRebuild", c.force);
        AttachBlock(node, zeros);
        CPointMapper m;
        ASSERT_TRUE(m.Initialize(node));
        EXPECT_EQ(Row(m, 0, 1) == Row(built, 0, 1), c.rebuilds) << (c.force ? c.force : "none");
    }
    // A title in other letter case is read; version 2 is refused and the mapping rebuilt.
    Bytes lower = bytes;
    for (int i = 0; i < 26; ++i)
        lower[i] = static_cast<unsigned char>(std::tolower(lower[i]));
    std::fill(lower.end() - 22, lower.end(), 0);
    CConfigNode* node = Config({{"MaxDeltaUp", "1"}});
    AttachBlock(node, lower);
    CPointMapper m;
    ASSERT_TRUE(m.Initialize(node));
    EXPECT_EQ(Row(m, 0, 1), (std::vector<uint16_t>{0, 0, 0, 0, 0}));
    Bytes version = bytes;
    version[26] = 2;
    node = Config({{"MaxDeltaUp", "1"}});
    AttachBlock(node, version);
    CPointMapper rebuilt;
    ASSERT_TRUE(rebuilt.Initialize(node));
    EXPECT_EQ(Row(rebuilt, 0, 1), Row(built, 0, 1));
}

// Blocks whose counts, names or entries do not fit are refused and leave the mapper empty.
TEST_F(PointMapperTest, MalformedBlocks) {
    CPointMapper built;
    ASSERT_TRUE(built.Initialize(Config({{"MaxDeltaUp", "1"}})));
    const Bytes good = Written(built);
    const size_t names = 36, maps = names + 12;
    std::vector<std::pair<std::string, Bytes>> cases;
    auto with = [&](const std::string& what, std::function<void(Bytes&)> change) {
        Bytes b = good;
        change(b);
        cases.push_back({what, b});
    };
    with("three containers", [](Bytes& b) { b[30] = 3; });
    with("a point count too large", [](Bytes& b) { b[32] = 6; });
    with("a point count of 65535", [](Bytes& b) { b[32] = b[33] = 0xFF; });
    with("one byte more", [](Bytes& b) { b.push_back(0); });
    with("a name without its terminator", [names](Bytes& b) { b[names + 6] = 'x'; });
    with("an entry past the target's points", [maps](Bytes& b) { b[maps] = 6; });
    with("an entry past the source's points", [maps](Bytes& b) { b[maps + 10] = 5; });
    with("a name of 200 characters", [names](Bytes& b) {
        b.insert(b.begin() + names + 1, 200, 'r');
        b.erase(b.end() - 200, b.end());
    });
    with("a name of 128 characters",
         [names](Bytes& b) { b.insert(b.begin() + names + 1, 122, 'r'); });
    for (size_t cut : {size_t(0), size_t(20), size_t(29), size_t(31), size_t(33), names + 3,
                       maps - 1, maps + 1, good.size() - 1})
        cases.push_back({"cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + cut)});
    for (const auto& [what, bytes] : cases) {
        CConfigNode* node = world.nodes.AddChild();
        AttachBlock(node, bytes);
        CPointMapper m;
        EXPECT_FALSE(m.ReadRawData(node->GetChild("RawData"))) << what;
        EXPECT_EQ(m.GetContainerCount(), 0) << what;
        uint16_t index;
        EXPECT_FALSE(m.FindContainer("Ground", index)) << what;
    }
    // 127 characters are the most a name may have.
    Bytes longest = good;
    longest.insert(longest.begin() + names + 1, 121, 'r');
    CConfigNode* node = world.nodes.AddChild();
    AttachBlock(node, longest);
    CPointMapper m;
    ASSERT_TRUE(m.ReadRawData(node->GetChild("RawData")));
    EXPECT_EQ(std::strlen(m.GetContainerName(0)), 127u);
    EXPECT_EQ(world.reader.opens, world.reader.closes);
}

// Host bytes a call takes beyond what was live before it; allocations past a generous
// ceiling fail, so that a reader that asks for gigabytes shows here without getting them.
template <class Call> std::size_t PeakBytesOf(Call call) {
    FakeHost& host = FakeHost::Get();
    const std::size_t before = host.liveBytes;
    host.ResetPeak();
    host.liveLimit = before + (64u << 20);
    call();
    host.liveLimit = 0;
    return host.peakBytes - before;
}

// n containers named "c0", "c1", ...; each of count points; maps of 65535 for all pairs.
Bytes ManyContainers(uint16_t n, uint16_t count, bool withMaps) {
    BlockBuilder b;
    b.Raw("Brevaxa Point mapping data").U32(1).U16(n);
    for (uint16_t i = 0; i < n; ++i)
        b.U16(count);
    for (uint16_t i = 0; i < n; ++i)
        b.Raw("c" + std::to_string(i)).b.push_back(0);
    if (withMaps)
        for (uint32_t k = 0; k < uint32_t(n) * (n - 1u) * count; ++k)
            b.U16(65535);
    return b.b;
}

// Nothing is sized by the declared count until the block is known to hold what it declares,
// and a container without points takes no row: every block, honest or not, costs at most a
// small multiple of its own size.
TEST_F(PointMapperTest, BlocksTakeMemoryInProportionToTheirBytes) {
    Bytes shortNames = ManyContainers(20000, 1, false);
    shortNames.resize(32 + 2 * 20000 + 2000);
    Bytes noMaps = ManyContainers(20000, 1, false);
    BlockBuilder h;
    h.Raw("Brevaxa Point mapping data").U32(1).U16(62561).U16(1).U16(1).Raw("x");
    const struct {
        const char* what;
        Bytes bytes;
        bool read;
    } cases[] = {
        {"names cut short", shortNames, false},
        {"maps missing", noMaps, false},
        {"a count the block cannot hold", h.b, false},
        {"every container empty", ManyContainers(20000, 0, false), true},
        {"a few containers with points", ManyContainers(40, 3, true), true},
    };
    for (const auto& c : cases) {
        CConfigNode* node = world.nodes.AddChild();
        AttachBlock(node, c.bytes);
        CPointMapper m;
        bool read = false;
        const std::size_t peak =
            PeakBytesOf([&] { read = m.ReadRawData(node->GetChild("RawData")); });
        EXPECT_EQ(read, c.read) << c.what;
        EXPECT_LE(peak, 16 * c.bytes.size() + 4096) << c.what << ": " << c.bytes.size();
        if (read) {
            EXPECT_EQ(Written(m), c.bytes) << c.what;
        }
    }
    EXPECT_EQ(world.reader.opens, world.reader.closes);
}

// Building makes a row only for a container with points too.
TEST_F(PointMapperTest, ManyEmptyContainersBuildWithoutRows) {
    CSpatialGraph empty;
    Load(empty, "Void");
    CConfigNode* node = world.nodes.AddChild();
    const uint32_t n = 20000;
    for (uint32_t i = 0; i < n; ++i)
        Key(AddConfigNode(node, "Void", "Container", nullptr), "Class", "CGraphWrapper");
    CPointMapper m, refused;
    bool built = false, builtBroken = true;
    EXPECT_LE(PeakBytesOf([&] { built = m.BuildMapping(node); }), 128u * n);
    EXPECT_TRUE(built);
    ASSERT_EQ(m.GetContainerCount(), n);
    EXPECT_EQ(m.GetPointCount(n - 1), 0);
    EXPECT_EQ(m.GetMapping(0, 1, 0), 65535);
    // The last container names no graph.
    node->GetChildAt(n - 1)->SetName("Roof");
    EXPECT_LE(PeakBytesOf([&] { builtBroken = refused.BuildMapping(node); }), 128u * n);
    EXPECT_FALSE(builtBroken);
    EXPECT_EQ(refused.GetContainerCount(), 0);
}

// Such blocks inside an .AIS file: the world reads the file, the mapper refuses the block
// and builds its (empty) mapping instead, and the whole costs little more than the file.
// The second block's chunk claims far more bytes than the file holds.
TEST(PointMapperFile, ABlockThatCannotBeRightCostsLittleMoreThanTheFile) {
    Bytes cutNames = ManyContainers(20000, 1, false);
    cutNames.resize(32 + 2 * 20000 + 2000);
    BlockBuilder h;
    h.Raw("Brevaxa Point mapping data").U32(1).U16(62561).U16(1).U16(1).Raw("x");
    for (const Bytes& block : {cutNames, h.b}) {
        SCOPED_TRACE(block.size());
        const bool claimsMore = block.size() < 100;
        FakeHost::Get().ResetCounters();
        const std::string text = "World Root {\n MaxEntity = 4\n OneMeter = 1\n Tpf = 10\n"
                                 " GlobalServices G { Service = Mapper }\n"
                                 " Services S { Service Mapper {\n  Class = CPointMapper\n"
                                 "  RawData = map.bin\n } }\n}\n";
        AisTool::TreeNode root;
        std::string error;
        ASSERT_TRUE(AisTool::ParseTreeText(text, root, error)) << error;
        Bytes ais;
        ASSERT_TRUE(AisTool::PackAis(
            root,
            [&](const std::string&, Bytes& bytes, std::string&) {
                bytes = block;
                return true;
            },
            ais, error))
            << error;
        if (claimsMore)
            PutU32(ais, ais.size() - block.size() - 8, 200000); // the block chunk's length
        Engine::Stream* stream = Engine::OpenMemoryStream(ais.data(), ais.size());
        ASSERT_NE(stream, nullptr);
        CConfigNode* tree = LoadAisFile(stream);
        CAiWorld* made = nullptr;
        const std::size_t peak = PeakBytesOf([&] { made = CreateWorld(tree, 0); });
        ASSERT_NE(made, nullptr);
        EXPECT_LE(peak, 16 * ais.size() + (256u << 10)) << ais.size();
        const CPointMapper* mapper = made->GlobalService<CPointMapper>();
        ASSERT_NE(mapper, nullptr);
        EXPECT_EQ(mapper->GetContainerCount(), 0);
        delete made;
        delete tree;
        Engine::CloseStream(stream);
    }
}

TEST_F(PointMapperTest, Registration) {
    const CManagerClassInfo* info = static_cast<const CManagerClassInfo*>(
        FindClassInfo(CManagerClassInfo::Registry(), "CPointMapper"));
    ASSERT_EQ(info, &CPointMapper::s_classInfo);
    EXPECT_EQ(info->parent, nullptr);
    EXPECT_EQ(info->classBit, 0u);
    CManager* made = info->GetFactory()();
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->ReadParameter(Config()));
    delete made;
}

} // namespace
