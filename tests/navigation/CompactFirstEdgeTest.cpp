// The first-edge table keeps each entry as the slot among the row vertex's out-edges (one or
// two bytes) where the out-degrees allow: its entries, paths and file bytes are those of a
// table of edge indices made from the same rows.
#include "tests/navigation/TableFixtures.h"
#include "zelm/navigation/AstarData.h"
#include "zelm/navigation/PathBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace TableTesting;

namespace {

// The rows as edge indices, straight from the pair search.
std::vector<std::vector<int32_t>> ReferenceRows(CSpatialGraph& graph) {
    const int32_t n = graph.GetVertexCount();
    std::vector<std::vector<int32_t>> rows(static_cast<size_t>(n),
                                           std::vector<int32_t>(static_cast<size_t>(n)));
    CPairTableSearch search(graph, TableMethod::kAuto);
    EXPECT_TRUE(search.IsReady());
    for (int32_t i = 0; i < n; ++i)
        search.Row(i, rows[size_t(i)].data(), nullptr);
    return rows;
}

Bytes ReferenceBlock(const std::vector<std::vector<int32_t>>& rows) {
    BlockBuilder b;
    b.Raw("Brevaxa Astar Data").U32(1);
    for (const auto& row : rows)
        for (int32_t e : row)
            b.U32(static_cast<uint32_t>(e));
    return b.b;
}

void ExpectEntries(const CAstarData& data, const std::vector<std::vector<int32_t>>& rows) {
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows.size(); ++j)
            ASSERT_EQ(data.GetEntry(int32_t(i), int32_t(j)), rows[i][j]) << i << " " << j;
}

struct Shape {
    const char* name;
    int32_t vertices, edges, hubDegree;
    int32_t width;
};

class CompactFirstEdgeTest : public ::testing::TestWithParam<Shape> {
protected:
    void Build() {
        const Shape& s = GetParam();
        RandomGraph(graph, s.vertices, s.edges, 17);
        // Vertex 0 reaches every other vertex directly, more than a byte can number.
        for (int32_t t = 1; t <= s.hubDegree; ++t)
            Link(graph, 0, t, -1.0f);
    }
    BareWorld world;
    CSpatialGraph graph;
};

TEST_P(CompactFirstEdgeTest, SameEntriesPathsAndBytesAsEdgeIndices) {
    Build();
    const auto rows = ReferenceRows(graph);
    const int32_t n = graph.GetVertexCount();
    CAstarData data(&graph);
    ASSERT_TRUE(data.Compute());
    EXPECT_EQ(data.GetEntryWidth(), GetParam().width);
    ExpectEntries(data, rows);
    EXPECT_LE(data.GetMemorySize(), size_t(n) * size_t(n) * size_t(GetParam().width) +
                                        32u * size_t(n) + 8u * size_t(graph.GetEdgeCount()));

    // Paths follow the rows' edges.
    CPathBuffer buffer;
    buffer.Resize(256);
    for (int32_t s = 0; s < n; s += 3)
        for (int32_t t = 0; t < n; t += 5) {
            bool found = data.GetPath(s, t, buffer);
            ASSERT_EQ(found, s == t || rows[size_t(s)][size_t(t)] != -1) << s << " " << t;
            for (int32_t k = 0; found && k + 1 < buffer.count; ++k)
                ASSERT_EQ(buffer.edgeIndices[k], rows[size_t(buffer.vertexIndices[k])][size_t(t)]);
        }

    // The file holds the edge indices byte for byte, and reads back to the same entries.
    const std::string path = TempPath(std::string("compact-") + GetParam().name + ".astar");
    ASSERT_TRUE(data.Write(path.c_str()));
    const Bytes bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes, ReferenceBlock(rows));
    CAstarData back(&graph);
    ASSERT_TRUE(back.Read(world.Node(bytes)));
    EXPECT_EQ(back.GetEntryWidth(), GetParam().width);
    ExpectEntries(back, rows);
}

TEST_P(CompactFirstEdgeTest, ReadKeepsAnyDiagonalAndRemovedEdgesStayNamed) {
    Build();
    auto rows = ReferenceRows(graph);
    const int32_t n = graph.GetVertexCount();
    // The diagonal is not checked on reading: whatever it holds is kept.
    for (int32_t i = 0; i < n; ++i)
        rows[size_t(i)][size_t(i)] = i % 2 ? -7 : 123456789;
    CAstarData data(&graph);
    ASSERT_TRUE(data.Read(world.Node(ReferenceBlock(rows))));
    ExpectEntries(data, rows);
    // An out-edge removed after reading is still the entry's edge index, as it was stored.
    CGraphVertex* v = graph.GetVertex(0);
    ASSERT_GT(v->GetOutEdgeCount(), 0);
    ASSERT_TRUE(graph.RemoveEdge(v->GetOutEdge(0)->index));
    ExpectEntries(data, rows);
    const std::string path = TempPath(std::string("diagonal-") + GetParam().name + ".astar");
    ASSERT_TRUE(data.Write(path.c_str()));
    EXPECT_EQ(ReadFileBytes(path), ReferenceBlock(rows));
}

INSTANTIATE_TEST_SUITE_P(Widths, CompactFirstEdgeTest,
                         ::testing::Values(Shape{"OneByte", 60, 300, 0, 1},
                                           Shape{"OneByteAtMost", 300, 900, 254, 1},
                                           Shape{"TwoBytes", 300, 900, 299, 2}),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.name);
                         });

// Rows are laid out by their vertices' positions; any positions give the same entries.
TEST(FirstEdgeLayoutTest, EntriesHoldWhateverThePositions) {
    BareWorld world;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = std::numeric_limits<float>::max();
    struct Case {
        const char* name;
        std::function<CVector3(int32_t)> position;
    };
    const Case cases[] = {
        {"one spot", [](int32_t) { return CVector3(5.0f, 5.0f, 5.0f); }},
        {"some not numbers",
         [nan](int32_t i) { return i % 7 ? CVector3(float(i), 0.0f, 0.0f) : CVector3(nan, 0, 0); }},
        {"the float range",
         [huge](int32_t i) {
             return CVector3(i % 2 ? huge : -huge, float(i), i % 3 ? 0.0f : huge);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSpatialGraph graph;
        RandomGraph(graph, 150, 600, 5);
        for (int32_t i = 0; i < graph.GetVertexCount(); ++i)
            graph.GetVertex(i)->data.position = c.position(i);
        graph.NotifyPositionsChanged();
        const auto rows = ReferenceRows(graph);
        CAstarData data(&graph);
        ASSERT_TRUE(data.Compute());
        ExpectEntries(data, rows);
        CAstarData back(&graph);
        ASSERT_TRUE(back.Read(world.Node(ReferenceBlock(rows))));
        ExpectEntries(back, rows);
    }
}

} // namespace
