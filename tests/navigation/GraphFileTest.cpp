/*
 * Checks that spatial graphs are written to the exact expected bytes and read back equal, and that
 * damaged input is refused without large allocations. Tests build a block with BlockBuilder and
 * feed it to the graph through BlockReader or a temporary file. The order is fixed: title,
 * version, coverage, vertex count, vertex records, edge count, edge pairs. Graphs are compared
 * through ShapeOf, which skips holes, because writing compacts the graph in place and so changes
 * indices.
 */
#include "tests/support/FakeHost.h"
#include "tools/aistool/AisPack.h"
#include "zelm/core/AisFileReader.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/navigation/SpatialGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Zelm;
using TestSupport::FakeHost;

namespace {

using Bytes = std::vector<unsigned char>;

// A raw-data block in memory that records how it is read.
class BlockReader : public CDataReader {
public:
    // Rewinds to the start, and counts the attempt even when it is refused.
    bool OpenRawData(CConfigNode*) override {
        ++opens;
        position = 0;
        return openable;
    }
    // Logs the count asked for, not the count delivered, so tests can check batch sizes. Near the
    // end it returns fewer bytes, then 0. The position never passes the end, so the subtraction
    // cannot wrap.
    uint32_t Read(CConfigNode*, void* buffer, uint32_t count) override {
        reads.push_back(count);
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, bytes.size() - position));
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (n)
            std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        return n;
    }
    void CloseRawData(CConfigNode*) override { ++closes; }
    // The whole size, whatever has been read so far.
    uint32_t GetRawDataSize(CConfigNode*) override { return static_cast<uint32_t>(bytes.size()); }

    Bytes bytes;
    size_t position = 0;
    bool openable = true;
    int opens = 0, closes = 0;
    std::vector<uint32_t> reads;
};

// Builds a block piece by piece. Each call returns the builder itself, so calls chain in file
// order. Counts are written as given, not checked against what follows, which lets tests make
// blocks that lie about their contents.
struct BlockBuilder {
    Bytes b;
    BlockBuilder& Raw(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Low byte first whatever the machine's byte order: 2049, or 0x0801, becomes 01 08 00 00.
    BlockBuilder& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return *this;
    }
    // Copies the float's bits unchanged, so 2.5 becomes 0x40200000 and is stored as 00 00 20 40.
    BlockBuilder& F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    // The title goes in without a length or a terminator, so the standard head is 21 + 4 + 4 + 4 =
    // 33 bytes.
    BlockBuilder& Head(uint32_t n, const std::string& title = "Brevaxa Spatial graph",
                       uint32_t version = 1, float coverage = 0.0f) {
        return Raw(title).U32(version).F32(coverage).U32(n);
    }
    // A record of 20 bytes, with the in-edge count before the out-edge count.
    BlockBuilder& Vertex(float x, float y, float z, uint32_t in, uint32_t out) {
        return F32(x).F32(y).F32(z).U32(in).U32(out);
    }
    BlockBuilder& Edge(uint32_t s, uint32_t t) { return U32(s).U32(t); }
};

// Three vertices and the triangle 0 -> 1 -> 2 -> 0.
Bytes Triangle(uint32_t m = 3) {
    // Three edges are written whatever m says, so another m gives a block whose edge count is
    // wrong. The whole block is 33 + 60 + 4 + 24 = 121 bytes.
    BlockBuilder b;
    b.Head(3).Vertex(0, 0, 0, 1, 1).Vertex(3, 0, 4, 1, 1).Vertex(3, 2, 4, 1, 1).U32(m);
    return b.Edge(0, 1).Edge(1, 2).Edge(2, 0).b;
}

// The golden block of a small graph, byte by byte.
const unsigned char kGolden[] = {
    'B',  'r',  'e',  'v',  'a',  'x',  'a',  ' ',  'S', 'p', 'a',
    't',  'i',  'a',  'l',  ' ',  'g',  'r',  'a',  'p', 'h', // title
    0x01, 0x00, 0x00, 0x00,                                   // version 1
    0x00, 0x00, 0x20, 0x40,                                   // coverage 2.5
    0x03, 0x00, 0x00, 0x00,                                   // 3 vertices
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,           // (0, 0, 0)
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,           // in 1
    0x02, 0x00, 0x00, 0x00,                                   // out 2
    0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x00, 0x00,           // (3, 0, 4)
    0x00, 0x00, 0x80, 0x40, 0x01, 0x00, 0x00, 0x00,           // in 1
    0x00, 0x00, 0x00, 0x00,                                   // out 0
    0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x00, 0x40,           // (3, 2, 4)
    0x00, 0x00, 0x80, 0x40, 0x01, 0x00, 0x00, 0x00,           // in 1
    0x01, 0x00, 0x00, 0x00,                                   // out 1
    0x03, 0x00, 0x00, 0x00,                                   // 3 edges
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,           // 0 -> 1
    0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,           // 0 -> 2
    0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,           // 2 -> 0
};

// Length and cost are both the straight distance, which is also what the reader gives an edge, so
// edges made here can be compared with edges read back.
CGraphEdge* Link(CSpatialGraph& g, int32_t s, int32_t t) {
    CGraphVertex* a = g.GetVertex(s);
    CGraphVertex* b = g.GetVertex(t);
    CEdgeData d;
    d.length = Length(b->data.position - a->data.position);
    d.cost = d.length;
    return g.GetEdge(g.AddEdge(d, a, b, -1));
}

// A file that cannot be opened gives an empty vector, which then fails the comparison in the test.
Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The stream closes on return, so the bytes are in the file before the test reads it.
void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Positions and edges (as position pairs) in index order, for comparing two graphs.
struct Shape {
    std::vector<std::vector<float>> vertices;
    std::vector<std::vector<float>> edges;
    // Floats are compared exactly. That works because the file stores their bits and not a rounded
    // text.
    bool operator==(const Shape& o) const { return vertices == o.vertices && edges == o.edges; }
};

// Walks up to the highest index and skips the holes. A graph with holes and its compacted copy
// therefore give equal shapes as long as compaction keeps the order.
Shape ShapeOf(const CSpatialGraph& g) {
    Shape s;
    for (int32_t i = 0; i <= g.GetHighestVertexIndex(); ++i)
        if (const CGraphVertex* v = g.GetVertex(i))
            s.vertices.push_back({v->data.position.x, v->data.position.y, v->data.position.z,
                                  float(v->GetInEdgeCount()), float(v->GetOutEdgeCount())});
    for (int32_t i = 0; i <= g.GetHighestEdgeIndex(); ++i)
        if (const CGraphEdge* e = g.GetEdge(i))
            s.edges.push_back({e->source->data.position.x, e->source->data.position.z,
                               e->target->data.position.x, e->target->data.position.z});
    return s;
}

class GraphFileTest : public ::testing::Test {
protected:
    void SetUp() override { FakeHost::Get().ResetCounters(); }
    // A temporary path of this process, so that runs side by side do not share files.
    std::string Path(const char* name) {
        return ::testing::TempDir() + std::to_string(getpid()) + "-" + name;
    }
};

// Removing vertex 1 takes its edge along and moves the later vertices down, so 0 -> 2, 0 -> 3 and
// 3 -> 0 are written as 0 -> 1, 0 -> 2 and 2 -> 0.
TEST_F(GraphFileTest, GoldenBlockByteForByte) {
    CSpatialGraph g;
    g.AddVertexAtPosition(CVector3(0, 0, 0));
    g.AddVertexAtPosition(CVector3(9, 9, 9)); // removed: the graph is compacted on writing
    g.AddVertexAtPosition(CVector3(3, 0, 4));
    g.AddVertexAtPosition(CVector3(3, 2, 4));
    Link(g, 0, 1);
    Link(g, 0, 2);
    Link(g, 0, 3);
    Link(g, 3, 0);
    g.RemoveVertex(1);
    g.SetCoverageDistance(2.5f);
    std::string path = Path("golden.graph");
    ASSERT_TRUE(g.WriteSpatialGraphFile(path.c_str()));
    EXPECT_EQ(ReadFileBytes(path), Bytes(std::begin(kGolden), std::end(kGolden)));
    // Four vertices less one leave indices 0 to 2: the graph itself was compacted, not a copy made
    // for the file.
    EXPECT_EQ(g.GetHighestVertexIndex(), 2);

    BlockReader reader;
    reader.bytes.assign(std::begin(kGolden), std::end(kGolden));
    CSpatialGraph back;
    ASSERT_TRUE(back.ReadSpatialGraph(&reader, nullptr));
    EXPECT_EQ(reader.closes, 1);
    EXPECT_EQ(ShapeOf(back), ShapeOf(g));
    EXPECT_EQ(back.GetCoverageDistance(), 2.5f);
    EXPECT_EQ(back.GetVertexCapacity(), 3);
    EXPECT_EQ(back.GetVertex(0)->GetOutEdgeCapacity(), 2); // reserved from the record
    EXPECT_EQ(back.GetVertex(1)->GetOutEdgeCapacity(), 0);
    EXPECT_EQ(back.GetEdgeCapacity(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        // The file holds only the vertex pair of an edge. The length is worked out again from the
        // positions, the cost is set to it, and the other fields get their defaults.
        const CEdgeData& d = back.GetEdge(i)->data;
        EXPECT_FLOAT_EQ(d.length, g.GetEdge(i)->data.length);
        EXPECT_EQ(d.cost, d.length);
        EXPECT_EQ(d.disabled, 0);
        EXPECT_EQ(d.pathObject, nullptr);
    }
}

// No vertex is missing here, so compaction must also be set off by a hole among the edges alone.
// The edge 1 -> 2 moves from index 1 to 0.
TEST_F(GraphFileTest, EdgeHolesAloneAreCompactedOnWriting) {
    CSpatialGraph g;
    g.AddVertexAtPosition(CVector3(0, 0, 0));
    g.AddVertexAtPosition(CVector3(3, 0, 4));
    g.AddVertexAtPosition(CVector3(3, 2, 4));
    Link(g, 0, 1);
    Link(g, 1, 2);
    Link(g, 2, 0);
    ASSERT_TRUE(g.RemoveEdge(0));
    std::string path = Path("edgeholes.graph");
    ASSERT_TRUE(g.WriteSpatialGraphFile(path.c_str()));
    EXPECT_EQ(g.GetHighestEdgeIndex(), 1);
    ASSERT_NE(g.GetEdge(0), nullptr);
    EXPECT_EQ(g.GetEdge(0)->source->index, 1);
    Bytes bytes = ReadFileBytes(path);
    BlockBuilder tail;
    tail.U32(2).Edge(1, 2).Edge(2, 0);
    // Guards the iterator arithmetic below: the tail is 4 + 2 * 8 = 20 bytes, and a shorter file
    // would step before its start.
    ASSERT_GE(bytes.size(), tail.b.size());
    EXPECT_EQ(Bytes(bytes.end() - static_cast<long>(tail.b.size()), bytes.end()), tail.b);
}

TEST_F(GraphFileTest, FileRoundTripOfARandomGraphWithHoles) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-50.0f, 50.0f);
    CSpatialGraph g;
    for (int i = 0; i < 500; ++i)
        g.AddVertexAtPosition(CVector3(u(rng), u(rng), u(rng)));
    for (int i = 0; i < 3000; ++i)
        Link(g, static_cast<int32_t>(rng() % 500), static_cast<int32_t>(rng() % 500));
    // The same vertex or edge may be drawn twice or be gone already, so the results of the
    // removals are not checked.
    for (int i = 0; i < 40; ++i)
        g.RemoveVertex(static_cast<int32_t>(rng() % 500));
    for (int i = 0; i < 100; ++i)
        g.RemoveEdge(static_cast<int32_t>(rng() % 3000));
    // Taken while the graph still has its holes, so the comparison after reading also shows that
    // compaction kept the order.
    Shape before = ShapeOf(g);
    float coverage = g.GetCoverageDistance(); // computed, then stored in the file
    ASSERT_GT(coverage, 0.0f);
    std::string path = Path("random.graph");
    ASSERT_TRUE(g.WriteSpatialGraphFile(path.c_str()));
    CSpatialGraph back;
    ASSERT_TRUE(back.ReadSpatialGraphFile(path.c_str()));
    EXPECT_EQ(ShapeOf(back), before);
    EXPECT_EQ(back.GetCoverageDistance(), coverage);
    // A graph that was read has no holes, so the highest index is one below the count.
    EXPECT_EQ(back.GetHighestVertexIndex(), back.GetVertexCount() - 1);
    for (int32_t i = 0; i < back.GetEdgeCount(); ++i)
        EXPECT_EQ(back.GetEdge(i)->data.cost, back.GetEdge(i)->data.length);

    // The same bytes as a block of an .AIS file packed by aistool.
    AisTool::TreeNode root;
    std::string error;
    ASSERT_TRUE(
        AisTool::ParseTreeText("Graph MoveGraph {\n  RawData = random.graph\n}\n", root, error))
        << error;
    Bytes ais;
    Bytes block = ReadFileBytes(path);
    // The callback stands in for the disk. It hands the packer the graph's bytes and reports
    // failure for another file name.
    ASSERT_TRUE(AisTool::PackAis(
        root,
        [&](const std::string& file, Bytes& bytes, std::string&) {
            bytes = block;
            return file == "random.graph";
        },
        ais, error))
        << error;
    Engine::Stream* stream = Engine::OpenMemoryStream(ais.data(), ais.size());
    CAisFileReader reader;
    CConfigNode tree;
    ASSERT_TRUE(reader.Open(stream, &tree));
    CConfigNode* rawData = tree.GetChild("RawData");
    ASSERT_NE(rawData, nullptr);
    CSpatialGraph fromAis;
    EXPECT_TRUE(fromAis.ReadSpatialGraph(&reader, rawData));
    Engine::CloseStream(stream);
    EXPECT_EQ(ShapeOf(fromAis), before);
    EXPECT_EQ(fromAis.GetCoverageDistance(), coverage);
}

// Covers the smallest file, 33 + 4 = 37 bytes, and then a graph just too large for one batch of
// vertices and one of edges.
TEST_F(GraphFileTest, EmptyGraphAndBatchSizes) {
    CSpatialGraph empty;
    std::string path = Path("empty.graph");
    ASSERT_TRUE(empty.WriteSpatialGraphFile(path.c_str()));
    BlockBuilder expected;
    expected.Head(0).U32(0); // the edge count follows an empty vertex list
    EXPECT_EQ(ReadFileBytes(path), expected.b);
    CSpatialGraph back;
    // This vertex must be gone after the read, as reading replaces the graph even when the file is
    // empty.
    back.AddVertexAtPosition(CVector3(1, 1, 1));
    EXPECT_TRUE(back.ReadSpatialGraphFile(path.c_str()));
    EXPECT_EQ(back.GetVertexCount(), 0);

    // 801 vertices and 2049 edges come in two batches each.
    std::vector<uint32_t> sources, targets, in(801), out(801);
    // Each round of 801 edges steps one vertex further, so no pair repeats and none is a loop.
    // Vertex 5 gets 6 from j = 5, 7 from j = 806 and 8 from j = 1607. As 2049 = 2 * 801 + 447,
    // vertices 0 to 446 have three out-edges and the others two.
    for (uint32_t j = 0; j < 2049; ++j) {
        sources.push_back(j % 801);
        targets.push_back((j % 801 + 1 + j / 801) % 801);
        ++out[sources.back()];
        ++in[targets.back()];
    }
    BlockBuilder b;
    b.Head(801);
    for (uint32_t i = 0; i < 801; ++i)
        b.Vertex(float(i), 0, 0, in[i], out[i]);
    b.U32(2049);
    for (uint32_t j = 0; j < 2049; ++j)
        b.Edge(sources[j], targets[j]);
    BlockReader reader;
    reader.bytes = b.b;
    CSpatialGraph big;
    ASSERT_TRUE(big.ReadSpatialGraph(&reader, nullptr));
    // Title, version, coverage and vertex count, then 800 records of 20 bytes and the one left
    // over, the edge count, then 2048 pairs of 8 bytes and the one left over.
    EXPECT_EQ(reader.reads, (std::vector<uint32_t>{21, 4, 4, 4, 16000, 20, 4, 16384, 8}));
    EXPECT_EQ(big.GetVertexCount(), 801);
    EXPECT_EQ(big.GetEdgeCount(), 2049);
    EXPECT_EQ(big.GetVertex(5)->GetOutEdgeCapacity(), 3);
    WriteFileBytes(path, b.b);
    CSpatialGraph fromFile;
    ASSERT_TRUE(fromFile.ReadSpatialGraphFile(path.c_str()));
    EXPECT_EQ(ShapeOf(fromFile), ShapeOf(big));
}

// Runs each case as a block and as a file. Input that is refused must leave an empty graph, not a
// partly filled one, and must not have asked for memory on the strength of a false count.
TEST_F(GraphFileTest, MalformedBlocks) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool loads;
        int32_t vertices, edges;
    };
    const uint32_t kHuge = 0xFFFFFFFFu;
    BlockBuilder badIndex, huge, hugeIn, hugeOut, tooManyIn, duplicates, loop, noEdges, hugeM;
    BlockBuilder inTotal, outTotal;
    // With two vertices the valid indices are 0 and 1, so 2 is the first one out of range.
    badIndex.Head(2).Vertex(0, 0, 0, 0, 1).Vertex(1, 0, 0, 1, 0).U32(1).Edge(0, 2);
    huge.Head(kHuge).Vertex(0, 0, 0, 0, 0).Vertex(1, 0, 0, 0, 0).U32(0);
    hugeIn.Head(2).Vertex(0, 0, 0, kHuge, 1).Vertex(1, 0, 0, 1, 0).U32(1).Edge(0, 1);
    hugeOut.Head(2).Vertex(0, 0, 0, 0, kHuge).Vertex(1, 0, 0, 1, 0).U32(1).Edge(0, 1);
    tooManyIn.Head(2).Vertex(0, 0, 0, 0, 1).Vertex(1, 0, 0, 2, 0).U32(1).Edge(0, 1);
    // Both records state two edges and M agrees, yet the second copy adds none. The stated counts
    // are upper limits for reserving, not numbers the result must match.
    duplicates.Head(2).Vertex(0, 0, 0, 0, 2).Vertex(1, 0, 0, 2, 0).U32(2).Edge(0, 1).Edge(0, 1);
    loop.Head(2).Vertex(0, 0, 0, 1, 2).Vertex(1, 0, 0, 1, 0).U32(2).Edge(0, 0).Edge(0, 1);
    noEdges.Head(2).Vertex(0, 0, 0, 0, 0).Vertex(1, 0, 0, 0, 0).U32(0);
    // Each count within M, their sum beyond it: 64 vertices would reserve 64 entries each.
    inTotal.Head(64);
    outTotal.Head(64);
    // Together these would reserve 64 * 64 = 4096 entries for 64 edges, so checking each count
    // alone is not enough.
    for (uint32_t i = 0; i < 64; ++i) {
        inTotal.Vertex(float(i), 0, 0, 64, 1);
        outTotal.Vertex(float(i), 0, 0, 1, 64);
    }
    inTotal.U32(64);
    outTotal.U32(64);
    for (uint32_t i = 0; i < 64; ++i) {
        inTotal.Edge(i, (i + 1) % 64);
        outTotal.Edge(i, (i + 1) % 64);
    }
    hugeM.Head(2).Vertex(0, 0, 0, 0, 1).Vertex(1, 0, 0, 1, 0).U32(kHuge).Edge(0, 1);
    Bytes lower = Triangle(), version2 = Triangle(), wrongTitle = Triangle();
    const char* title = "BREVAXA spatial GRAPH";
    std::memcpy(lower.data(), title, 21);
    // The version follows the 21 bytes of the title with its low byte first, so this turns 1 into
    // 2.
    version2[21] = 2;
    wrongTitle[3] = 'X';
    BlockBuilder zero;
    // Stops right after a vertex count of 0. This loads although the writer puts an edge count
    // there too.
    zero.Head(0);
    std::vector<Case> cases = {
        {"triangle", Triangle(), true, 3, 3},
        {"title in other letter case", lower, true, 3, 3},
        {"other title", wrongTitle, false, 0, 0},
        {"version 2", version2, false, 0, 0},
        {"no vertices, nothing after the count", zero.b, true, 0, 0},
        {"N = 0xFFFFFFFF", huge.b, false, 0, 0},
        {"in-edge count 0xFFFFFFFF", hugeIn.b, false, 0, 0},
        {"out-edge count 0xFFFFFFFF", hugeOut.b, false, 0, 0},
        {"in-edge count above the edge count", tooManyIn.b, false, 0, 0},
        {"in-edge counts summing above the edge count", inTotal.b, false, 0, 0},
        {"out-edge counts summing above the edge count", outTotal.b, false, 0, 0},
        {"edge naming vertex N", badIndex.b, false, 0, 0},
        {"M = 0xFFFFFFFF", hugeM.b, false, 0, 0},
        {"M above what the block holds", Triangle(4), false, 0, 0},
        {"duplicate pair adds one edge", duplicates.b, true, 2, 1},
        {"self-loop", loop.b, true, 2, 2},
        {"vertices without edges", noEdges.b, true, 2, 0},
    };
    // Each proper prefix of the 121 bytes, from none to 120, must fail, which covers a cut inside
    // each field and record.
    const Bytes full = Triangle();
    for (size_t n = 0; n < full.size(); ++n)
        cases.push_back(
            {"truncated", Bytes(full.begin(), full.begin() + static_cast<long>(n)), false, 0, 0});
    std::string path = Path("malformed.graph");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " (" + std::to_string(c.bytes.size()) + " bytes)");
        BlockReader reader;
        reader.bytes = c.bytes;
        // Reset for each case, so that the peak belongs to this read alone.
        FakeHost::Get().largestRequest = 0;
        CSpatialGraph g;
        g.AddVertexAtPosition(CVector3(7, 7, 7)); // cleared by the read
        EXPECT_EQ(g.ReadSpatialGraph(&reader, nullptr), c.loads);
        // The reader must be closed exactly once, also when the block is refused halfway.
        EXPECT_EQ(reader.closes, 1);
        EXPECT_EQ(g.GetVertexCount(), c.vertices);
        EXPECT_EQ(g.GetEdgeCount(), c.edges);
        // For the 121-byte triangle this allows 633 bytes in one request. Reserving for a claimed
        // 0xFFFFFFFF vertices before checking the size would go far beyond it.
        EXPECT_LE(FakeHost::Get().largestRequest, c.bytes.size() + 512);

        // The same bytes as a file, where the size is not known beforehand.
        WriteFileBytes(path, c.bytes);
        FakeHost::Get().largestRequest = 0;
        CSpatialGraph f;
        EXPECT_EQ(f.ReadSpatialGraphFile(path.c_str()), c.loads);
        EXPECT_EQ(f.GetVertexCount(), c.vertices);
        EXPECT_EQ(f.GetEdgeCount(), c.edges);
        // Looser than the limit for a block: a 121-byte file may ask for up to 16626 bytes at
        // once.
        EXPECT_LE(FakeHost::Get().largestRequest, 2 * c.bytes.size() + 16384);
    }
    CSpatialGraph loopGraph;
    BlockReader reader;
    reader.bytes = loop.b;
    ASSERT_TRUE(loopGraph.ReadSpatialGraph(&reader, nullptr));
    // The loop is both an out-edge and an in-edge of vertex 0. Removing the vertex must drop it
    // once, together with 0 -> 1, leaving a count of 0.
    EXPECT_EQ(FindEdge(loopGraph.GetVertex(0), loopGraph.GetVertex(0))->index, 0);
    EXPECT_TRUE(loopGraph.RemoveVertex(0));
    EXPECT_EQ(loopGraph.GetEdgeCount(), 0);
}

// Covers sources that are null, refuse to open or do not exist, and a target that opens but cannot
// take the data.
TEST_F(GraphFileTest, UnopenableSourcesAndShortWrites) {
    CSpatialGraph g;
    EXPECT_FALSE(g.ReadSpatialGraph(nullptr, nullptr));
    BlockReader closed;
    closed.openable = false;
    closed.bytes = Triangle();
    EXPECT_FALSE(g.ReadSpatialGraph(&closed, nullptr));
    // A reader that never opened must not be closed.
    EXPECT_EQ(closed.closes, 0);
    EXPECT_FALSE(g.ReadSpatialGraphFile(Path("missing/none.graph").c_str()));
    EXPECT_FALSE(g.WriteSpatialGraphFile(Path("missing/none.graph").c_str()));

    // More than a stdio buffer into a full device: the write comes up short.
    for (int i = 0; i < 400; ++i)
        g.AddVertexAtPosition(CVector3(float(i), 0, 0));
    // 400 vertices make 33 + 8000 + 4 = 8037 bytes. On Linux this device opens normally but fails
    // writes for lack of space, so success must depend on the writes and not just on opening.
    EXPECT_FALSE(g.WriteSpatialGraphFile("/dev/full"));
}

} // namespace
