#pragma once
#include "zelm/navigation/Constraint.h"
#include "zelm/navigation/GraphManager.h"
#include "zelm/navigation/Heuristic.h"
#include "zelm/navigation/PathBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Zelm {

class CConfigNode;
class CSpatialGraph;

// How the pair tables are computed.
enum class TableMethod {
    // One search per source when A* would run with the zero heuristic, else one A* per pair.
    kAuto,
    // One A* per ordered pair, whatever the heuristic.
    kSearchEachPair,
};

// What an A* search from every vertex to every other vertex of a graph gives, row by row,
// with no traverser. The graph's constraint and heuristic are used; a graph without them
// gets a shortest-path constraint and the zero heuristic for the object's lifetime.
//
// With the zero heuristic an A* from i to j is the uniform-cost search from i stopped when j
// leaves the open list, and nothing before that moment depends on j. One full run from i
// that takes vertices in A*'s exact order (f, then insertion order) therefore meets every
// j in the state A*(i, j) stops in: its first edge and its cost are row i. Edges are priced
// once, as A* prices them (a negative price counts as 0, a NaN one refuses the edge).
class CPairTableSearch {
public:
    CPairTableSearch(CSpatialGraph& graph, TableMethod method);
    ~CPairTableSearch();
    CPairTableSearch(const CPairTableSearch&) = delete;
    CPairTableSearch& operator=(const CPairTableSearch&) = delete;

    // False when memory ran out.
    bool IsReady() const { return m_ready; }
    // True when rows come from one search per source.
    bool IsPerSource() const { return m_perSource; }
    // Vertices 0 ... count - 1 are the rows and columns.
    int32_t GetCount() const { return m_count; }

    // Row of source: first[j] the index of the first edge of the path to j (-1 without
    // one; source itself at j = source), cost[j] the sum of the path's edge costs from the
    // start (-1 without a path; 0 at j = source). Either array may be null.
    void Row(int32_t source, int32_t* first, float* cost);

private:
    bool PrepareRuns();
    void RunFromSource(int32_t source);
    void SearchEachPair(int32_t source, int32_t* first, float* cost);

    // The open list: a 4-ary heap of keys (cost bits, insertion order); the order names the
    // vertex through m_orderVertices.
    void Push(uint64_t key);
    uint64_t Pop();

    CSpatialGraph& m_graph;
    CConstraint* m_savedConstraint;
    CHeuristic* m_savedHeuristic;
    CConstraintShortestPath m_shortestPath;
    CZeroHeuristic m_zero;
    int32_t m_count;
    bool m_ready = false;
    bool m_perSource = false;

    // One A* per pair.
    CPathBuffer m_buffer;

    // Out-edges of every vertex index in out-edge order, priced once.
    int32_t m_vertexSlots = 0;
    int32_t* m_offsets = nullptr;
    int32_t* m_targets = nullptr;
    float* m_costs = nullptr;
    int32_t* m_edges = nullptr;
    // Per vertex index, together: the run that reached it (every vertex reached is closed
    // before the run ends), its cost, its latest insertion order and the first edge of its
    // path.
    struct State {
        uint32_t run;
        float g;
        uint32_t order;
        int32_t first;
    };
    State* m_states = nullptr;
    uint32_t m_run = 0;
    uint64_t* m_heap = nullptr;
    int32_t* m_orderVertices = nullptr;
    int32_t m_heapSize = 0;
};

// The first edge of the best path from each vertex to each other vertex ("CAstarData").
class CAstarData : public CGraphData {
public:
    explicit CAstarData(CSpatialGraph* graph);
    ~CAstarData() override;
    CAstarData(const CAstarData&) = delete;
    CAstarData& operator=(const CAstarData&) = delete;

    // Loads a "Brevaxa Astar Data" block sized for the graph; entries must be -1 or edges
    // that leave the row's vertex.
    bool Read(CConfigNode* node) override;
    const CDataClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool Compute() override { return Compute(TableMethod::kAuto); }
    bool Compute(TableMethod method);
    // False when there is nothing to write or a write came up short.
    bool Write(const char* path) override;

    // The path from start to goal read off the table into buffer (count 0 on failure). A
    // table entry that leaves the path or loops makes it fail.
    bool GetPath(int32_t start, int32_t goal, CPathBuffer& buffer) const;

    int32_t GetCount() const { return m_count; }
    // Entry (from, to); -1 outside the table.
    int32_t GetEntry(int32_t from, int32_t to) const;
    // Bytes the table holds.
    std::size_t GetMemorySize() const;
    // Bytes per entry in memory: 1 or 2 (the slot among the row vertex's out-edges) where the
    // out-degrees allow, else 4 (the edge index); 0 without a table.
    int32_t GetEntryWidth() const { return m_columns ? m_width : 0; }
    CSpatialGraph* GetGraph() const { return m_graph; }

    static CDataClassInfo s_classInfo;

private:
    class RowWriter;

    void Release();
    // Columns of the given entry width, the rows' places in them, and for 1 or 2 the
    // out-edges of every row vertex as they are now.
    bool Allocate(int32_t width);
    // The widest entry that the out-degrees need.
    int32_t ChooseWidth() const;
    // Rows in the order of their vertices' positions along a Z-order curve, so that the
    // hops of one path read nearby bytes of the goal's column.
    bool PlaceRows();
    void LoadRow(int32_t i, int32_t* entries) const;
    // Per edge index, its slot among its source's recorded out-edges (-1 for none).
    int32_t* MakeEdgeSlots() const;
    bool ComputeRows(TableMethod method, int32_t width);
    bool ReadRows(CConfigNode* raw, int32_t width);
    uint32_t Code(int32_t from, int32_t to) const {
        const uint8_t* at = m_columns[to] + static_cast<std::size_t>(m_place[from]) * m_width;
        switch (m_width) {
        case 1:
            return *at;
        case 2: {
            uint16_t v;
            std::memcpy(&v, at, 2);
            return v;
        }
        default: {
            uint32_t v;
            std::memcpy(&v, at, 4);
            return v;
        }
        }
    }
    // The edge index of entry (from, to), from != to.
    int32_t Edge(int32_t from, int32_t to) const {
        const uint32_t code = Code(from, to);
        if (m_width == 4)
            return static_cast<int32_t>(code);
        return code == 0 ? -1 : m_slotEdges[m_slotStart[from] + static_cast<int32_t>(code) - 1];
    }
    // Target vertex of each edge index (-1 for none or one outside the table), so that a
    // path is followed without visiting the graph's objects.
    bool IndexTargets();
    int32_t Target(int32_t edge) const {
        return edge >= 0 && edge < m_edgeSlots ? m_targets[edge] : -1;
    }

    CSpatialGraph* m_graph;
    int32_t m_count;
    int32_t m_width = 4;
    // Column j holds the entries (i, j) of every row i at place m_place[i]: a path to j
    // reads column j alone.
    uint8_t** m_columns = nullptr;
    int32_t* m_place = nullptr;
    // Entry (i, i) of each row, as computed or read.
    int32_t* m_diagonal = nullptr;
    // Out-edge slot k of row i is edge index m_slotEdges[m_slotStart[i] + k], for
    // k < m_slotStart[i + 1] - m_slotStart[i].
    int32_t* m_slotStart = nullptr;
    int32_t* m_slotEdges = nullptr;
    int32_t* m_targets = nullptr;
    int32_t m_edgeSlots = 0;
};

} // namespace Zelm
