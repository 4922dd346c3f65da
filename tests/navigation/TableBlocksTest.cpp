// The four table blocks: write then read round trips, and malformed blocks.
#include "tests/navigation/TableFixtures.h"
#include "zelm/navigation/AccessWaysData.h"
#include "zelm/navigation/AstarData.h"
#include "zelm/navigation/FindNearestData.h"
#include "zelm/navigation/PathCostData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace TableTesting;
using TestSupport::FakeHost;

namespace {

// Whatever identifies a table's contents, for comparing two objects.
std::vector<int64_t> Contents(CAstarData& d) {
    std::vector<int64_t> out;
    for (int32_t i = 0; i < d.GetCount(); ++i)
        for (int32_t j = 0; j < d.GetCount(); ++j)
            out.push_back(d.GetEntry(i, j));
    return out;
}
std::vector<int64_t> Contents(CPathCostData& d) {
    std::vector<int64_t> out;
    float scale = d.GetScale();
    uint32_t bits;
    std::memcpy(&bits, &scale, 4);
    out.push_back(bits);
    for (int32_t i = 0; i < d.GetCount(); ++i)
        for (int32_t j = 0; j < d.GetCount(); ++j)
            out.push_back(d.GetEntry(i, j));
    return out;
}
std::vector<int64_t> Contents(CFindNearestData& d) {
    std::vector<int64_t> out;
    for (int32_t a = 0; a < 3; ++a)
        for (int32_t p = 0; p < d.GetCount(); ++p)
            out.push_back(d.GetSorted(a, p) * 100000 + d.GetRank(a, p));
    return out;
}
std::vector<int64_t> Contents(CAccessWaysData& d) {
    std::vector<int64_t> out{d.GetCount()};
    for (int32_t v = 0; v < d.GetCount(); ++v) {
        out.push_back(-1 - d.GetLength(v));
        for (int16_t k = 0; k < d.GetLength(v); ++k)
            out.push_back(d.GetList(v)[k]);
    }
    return out;
}

// A graph with walls so that access ways exist, and its tables.
class TableBlocksTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeHost::Get().ResetCounters();
        RandomGraph(graph, 40, 160, 31);
        FakeHost::Get().boxes.push_back({CVector3(30, -5, 0), CVector3(35, 50, 100)});
        FakeHost::Get().boxes.push_back({CVector3(0, -5, 60), CVector3(100, 50, 62)});
    }
    void TearDown() override { FakeHost::Get().ResetCounters(); }

    // Computes, writes, and returns the file's bytes.
    template <class T> Bytes Written(T& data, const char* name) {
        EXPECT_TRUE(data.Compute());
        std::string path = TempPath(name);
        EXPECT_TRUE(data.Write(path.c_str()));
        return ReadFileBytes(path);
    }
    // Reads bytes into a new table of the class.
    template <class T> bool ReadsBack(const Bytes& bytes, std::unique_ptr<T>* out = nullptr) {
        std::unique_ptr<T> data(new T(&graph));
        bool ok = data->Read(world.Node(bytes));
        if (out)
            *out = std::move(data);
        return ok;
    }
    template <class T> void RoundTrip(const char* name, const char* title, size_t size) {
        SCOPED_TRACE(name);
        T data(&graph);
        Bytes bytes = Written(data, name);
        ASSERT_EQ(bytes.size(), size);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::strlen(title)), title);
        size_t v = std::strlen(title);
        EXPECT_EQ(Bytes(bytes.begin() + v, bytes.begin() + v + 4), (Bytes{1, 0, 0, 0}));
        std::unique_ptr<T> back;
        ASSERT_TRUE(ReadsBack<T>(bytes, &back));
        EXPECT_EQ(Contents(*back), Contents(data));

        // The title in other letter case is read; version 2, one byte more or one byte
        // less is refused.
        Bytes lower = bytes;
        for (size_t i = 0; i < v; ++i)
            lower[i] = static_cast<unsigned char>(std::tolower(lower[i]));
        EXPECT_TRUE(ReadsBack<T>(lower));
        Bytes version = bytes;
        version[v] = 2;
        EXPECT_FALSE(ReadsBack<T>(version));
        Bytes longer = bytes;
        longer.push_back(0);
        EXPECT_FALSE(ReadsBack<T>(longer));
        Bytes shorter(bytes.begin(), bytes.end() - 1);
        EXPECT_FALSE(ReadsBack<T>(shorter));
        for (size_t cut : {size_t(0), v / 2, v + 2, bytes.size() / 2})
            EXPECT_FALSE(ReadsBack<T>(Bytes(bytes.begin(), bytes.begin() + cut))) << cut;
    }

    BareWorld world;
    CSpatialGraph graph;
};

TEST_F(TableBlocksTest, RoundTripsAndHeaders) {
    const size_t n = 40;
    RoundTrip<CAstarData>("rt.astar", "Brevaxa Astar Data", 22 + 4 * n * n);
    RoundTrip<CPathCostData>("rt.cost", "Brevaxa PathCost Data", 29 + n * n);
    RoundTrip<CFindNearestData>("rt.near", "Brevaxa FindNearest Data", 28 + 24 * n);
    CAccessWaysData ways(&graph);
    ASSERT_TRUE(ways.Compute());
    size_t total = 0;
    for (int32_t i = 0; i < 40; ++i)
        total += static_cast<size_t>(ways.GetLength(i));
    EXPECT_GT(total, 40u);
    RoundTrip<CAccessWaysData>("rt.ways", "Brevaxa AccessWays Data", 29 + 2 * n + 2 * total);
}

TEST_F(TableBlocksTest, MissingBlocksFail) {
    CConfigNode plain; // no "RawData" child
    EXPECT_FALSE(CAstarData(&graph).Read(&plain));
    EXPECT_FALSE(CPathCostData(&graph).Read(&plain));
    EXPECT_FALSE(CFindNearestData(&graph).Read(&plain));
    EXPECT_FALSE(CAccessWaysData(&graph).Read(&plain));
    CConfigNode unknown; // a block the reader cannot open
    AddConfigNode(&unknown, nullptr, "RawData", nullptr);
    EXPECT_FALSE(CAstarData(&graph).Read(&unknown));
    EXPECT_FALSE(CPathCostData(&graph).Read(&unknown));
    EXPECT_FALSE(CFindNearestData(&graph).Read(&unknown));
    EXPECT_FALSE(CAccessWaysData(&graph).Read(&unknown));
    EXPECT_EQ(world.reader.opens, world.reader.closes);
}

// Entries of the first-edge table must be -1 or edges that leave the row's vertex.
TEST_F(TableBlocksTest, FirstEdgeEntriesOutOfRange) {
    CAstarData data(&graph);
    Bytes good = Written(data, "bad.astar");
    const size_t n = 40;
    auto at = [n](size_t i, size_t j) { return 22 + 4 * (i * n + j); };
    int32_t leaving = data.GetEntry(0, 1) >= 0 ? data.GetEntry(0, 1) : data.GetEntry(0, 2);
    ASSERT_GE(leaving, 0);
    const struct {
        size_t i, j;
        uint32_t value;
    } cases[] = {
        {0, 1, static_cast<uint32_t>(graph.GetEdgeCount())}, // past the last edge
        {3, 7, 0x7FFFFFFFu},                                 // far past
        {5, 2, static_cast<uint32_t>(-7)},                   // negative
        {9, 4, static_cast<uint32_t>(leaving)},              // leaves vertex 0
    };
    for (const auto& c : cases) {
        Bytes bad = good;
        PutU32(bad, at(c.i, c.j), c.value);
        std::unique_ptr<CAstarData> back;
        EXPECT_FALSE(ReadsBack<CAstarData>(bad, &back)) << c.value;
        CPathBuffer b;
        b.Resize(40);
        EXPECT_FALSE(back->GetPath(c.i, c.j, b));
        EXPECT_EQ(b.count, 0);
    }
}

// Entries that are edges of their rows but lead round in a circle: GetPath fails and stops.
TEST_F(TableBlocksTest, FirstEdgeTableWithACycle) {
    CSpatialGraph g;
    for (int i = 0; i < 4; ++i)
        g.AddVertexAtPosition(CVector3(static_cast<float>(i), 0, 0));
    Link(g, 0, 1); // edge 0
    Link(g, 1, 0); // edge 1
    Link(g, 1, 2); // edge 2
    Link(g, 2, 3); // edge 3
    CAstarData data(&g);
    ASSERT_TRUE(data.Compute());
    ASSERT_TRUE(data.Write(TempPath("cycle.astar").c_str()));
    Bytes bytes = ReadFileBytes(TempPath("cycle.astar"));
    PutU32(bytes, 22 + 4 * (1 * 4 + 3), 1); // from 1 toward 3: back to 0
    CAstarData back(&g);
    ASSERT_TRUE(back.Read(world.Node(bytes)));
    for (int32_t capacity : {1, 2, 3, 4, 5, 50, 1000}) {
        CPathBuffer b;
        b.Resize(capacity);
        EXPECT_FALSE(back.GetPath(0, 3, b)) << capacity;
        EXPECT_EQ(b.count, 0);
        EXPECT_TRUE(back.GetPath(0, 2, b) || capacity < 1);
    }
}

TEST_F(TableBlocksTest, PathCostScaleMustBeAPositiveNumber) {
    CPathCostData data(&graph);
    Bytes good = Written(data, "scale.cost");
    for (float scale : {0.0f, -0.0f, -2.0f, NAN, INFINITY}) {
        Bytes bad = good;
        uint32_t bits;
        std::memcpy(&bits, &scale, 4);
        PutU32(bad, 25, bits);
        EXPECT_FALSE(ReadsBack<CPathCostData>(bad)) << scale;
    }
}

TEST_F(TableBlocksTest, NearestVertexEntriesOutOfRange) {
    CFindNearestData data(&graph);
    Bytes good = Written(data, "bad.near");
    const size_t n = 40;
    const struct {
        size_t index; // entry of the 6N values: sorted, then ranks
        uint32_t value;
    } cases[] = {
        {0, 40},                            // vertex N
        {n + 3, static_cast<uint32_t>(-1)}, // negative vertex
        {2 * n + 5, 0x40000000u},           // z order
        {3 * n, 41},                        // a rank past the end
        {5 * n + 39, static_cast<uint32_t>(-3)},
    };
    for (const auto& c : cases) {
        Bytes bad = good;
        PutU32(bad, 28 + 4 * c.index, c.value);
        EXPECT_FALSE(ReadsBack<CFindNearestData>(bad)) << c.index;
    }
    // Two places naming one vertex, and ranks that do not invert the order.
    Bytes twice = good;
    std::copy(good.begin() + 28, good.begin() + 32, twice.begin() + 32);
    EXPECT_FALSE(ReadsBack<CFindNearestData>(twice));
    Bytes swapped = good;
    std::swap_ranges(swapped.begin() + 28 + 12 * n, swapped.begin() + 32 + 12 * n,
                     swapped.begin() + 32 + 12 * n);
    EXPECT_FALSE(ReadsBack<CFindNearestData>(swapped));
}

TEST_F(TableBlocksTest, AccessWayCountsThatDoNotFit) {
    CAccessWaysData data(&graph);
    Bytes good = Written(data, "bad.ways");
    auto lengthAt = [](size_t v) { return 29 + 2 * v; };
    // A negative length, even one that the other lengths balance to the block's size.
    Bytes negative = good;
    negative[lengthAt(0)] = 0xFF;
    negative[lengthAt(0) + 1] = 0xFF;
    EXPECT_FALSE(ReadsBack<CAccessWaysData>(negative));
    int32_t v = 0;
    while (data.GetLength(v) == 0)
        ++v;
    Bytes balanced = good;
    uint16_t more = static_cast<uint16_t>(data.GetLength(v) + 1);
    balanced[lengthAt(v)] = static_cast<unsigned char>(more);
    balanced[lengthAt(v) + 1] = static_cast<unsigned char>(more >> 8);
    balanced[lengthAt(v == 0 ? 1 : 0)] = 0xFF;
    balanced[lengthAt(v == 0 ? 1 : 0) + 1] = 0xFF;
    EXPECT_FALSE(ReadsBack<CAccessWaysData>(balanced));
    // A length past the end of the block.
    Bytes past = good;
    past[lengthAt(v)] = 0xFF;
    past[lengthAt(v) + 1] = 0x7F;
    EXPECT_FALSE(ReadsBack<CAccessWaysData>(past));
    // A vertex count other than the graph's, and a negative one.
    for (uint16_t count : {39, 41, 0, 0x8000, 0xFFFF}) {
        Bytes bad = good;
        bad[27] = static_cast<unsigned char>(count);
        bad[28] = static_cast<unsigned char>(count >> 8);
        EXPECT_FALSE(ReadsBack<CAccessWaysData>(bad)) << count;
    }
}

// Three vertices ordered differently on each axis, edges 0 -> 1 (length 2) and 1 -> 2
// (length 3): every block written field by field where its layout puts it.
TEST_F(TableBlocksTest, BlocksAreLaidOutByteForByte) {
    CSpatialGraph g;
    g.AddVertexAtPosition(CVector3(1, 5, 0));
    g.AddVertexAtPosition(CVector3(2, 3, 2));
    g.AddVertexAtPosition(CVector3(0, 4, 1));
    Link(g, 0, 1, 2.0f);
    Link(g, 1, 2, 3.0f);
    auto written = [](CGraphData& data, const char* name) {
        EXPECT_TRUE(data.Compute());
        EXPECT_TRUE(data.Write(TempPath(name).c_str()));
        return ReadFileBytes(TempPath(name));
    };
    CAstarData first(&g);
    BlockBuilder astar;
    astar.Raw("Brevaxa Astar Data").U32(1);
    for (int32_t e : {0, 0, 0, -1, 1, 1, -1, -1, 2})
        astar.U32(static_cast<uint32_t>(e));
    EXPECT_EQ(written(first, "golden.astar"), astar.b);

    // Largest cost 5: 2, 5 and 3 times 254 / 5 truncated.
    CPathCostData cost(&g);
    BlockBuilder costs;
    costs.Raw("Brevaxa PathCost Data").U32(1).F32(254.0f / 5.0f);
    costs.b.insert(costs.b.end(), {0, 101, 253, 255, 0, 152, 255, 255, 0});
    EXPECT_EQ(written(cost, "golden.cost"), costs.b);

    CFindNearestData nearest(&g);
    BlockBuilder near;
    near.Raw("Brevaxa FindNearest Data").U32(1);
    for (uint32_t v : {2, 0, 1, 1, 2, 0, 0, 2, 1}) // x, y, z orders
        near.U32(v);
    for (uint32_t p : {1, 2, 0, 2, 0, 1, 0, 2, 1}) // places of vertices 0, 1, 2 per axis
        near.U32(p);
    EXPECT_EQ(written(nearest, "golden.near"), near.b);

    // A wall between x = 14 and 16: 0 and 1 see each other, so do 2 and 3.
    CSpatialGraph w;
    for (CVector3 p :
         {CVector3(0, 0, 0), CVector3(10, 0, 0), CVector3(20, 0, 0), CVector3(20, 0, 5)})
        w.AddVertexAtPosition(p);
    for (auto [from, to] : {std::pair<int, int>{0, 1}, {1, 0}, {1, 2}, {2, 1}, {3, 1}, {1, 3}})
        Link(w, from, to);
    FakeHost::Get().boxes = {{CVector3(14, -10, -10), CVector3(16, 10, 10)}};
    CAccessWaysData ways(&w);
    BlockBuilder way;
    way.Raw("Brevaxa AccessWays Data").U32(1).U16(4);
    for (uint16_t length : {2, 2, 2, 2})
        way.U16(length);
    for (uint16_t edge : {3, 4, 3, 4, 2, 5, 2, 5})
        way.U16(edge);
    EXPECT_EQ(written(ways, "golden.ways"), way.b);
}

// Every write of a table must report its whole count: one short write anywhere fails it.
TEST_F(TableBlocksTest, EveryShortWriteFails) {
    CAstarData first(&graph);
    CPathCostData cost(&graph);
    CFindNearestData nearest(&graph);
    CAccessWaysData ways(&graph);
    CGraphData* tables[] = {&first, &cost, &nearest, &ways};
    const std::string path = TempPath("short.table");
    for (CGraphData* data : tables) {
        SCOPED_TRACE(data->GetClassInfo()->name);
        ASSERT_TRUE(data->Compute());
        FakeHost::Get().writeCalls = 0;
        ASSERT_TRUE(data->Write(path.c_str()));
        const long calls = static_cast<long>(FakeHost::Get().writeCalls);
        EXPECT_GE(calls, 3);
        for (long k = 0; k < calls; ++k) {
            FakeHost::Get().writeCalls = 0;
            FakeHost::Get().shortWriteAt = k;
            EXPECT_FALSE(data->Write(path.c_str())) << k;
        }
        FakeHost::Get().shortWriteAt = -1;
    }
}

// A short write anywhere makes Write fail (the host's file fills up).
TEST_F(TableBlocksTest, ShortWritesFail) {
    CSpatialGraph big;
    RandomGraph(big, 400, 1600, 32);
    CAstarData first(&big);
    CPathCostData cost(&big);
    CFindNearestData nearest(&big);
    ASSERT_TRUE(first.Compute());
    ASSERT_TRUE(cost.Compute());
    ASSERT_TRUE(nearest.Compute());
    EXPECT_FALSE(first.Write("/dev/full"));
    EXPECT_FALSE(cost.Write("/dev/full"));
    EXPECT_FALSE(nearest.Write("/dev/full"));
    EXPECT_FALSE(first.Write("/no/such/folder/t.astar"));
    EXPECT_FALSE(cost.Write("/no/such/folder/t.cost"));
    EXPECT_FALSE(nearest.Write("/no/such/folder/t.near"));
    CAccessWaysData ways(&graph);
    ASSERT_TRUE(ways.Compute());
    EXPECT_FALSE(ways.Write("/no/such/folder/t.ways"));
}

} // namespace
