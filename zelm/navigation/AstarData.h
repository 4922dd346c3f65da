#pragma once
#include "zelm/navigation/Constraint.h"
#include "zelm/navigation/GraphManager.h"
#include "zelm/navigation/Heuristic.h"
#include "zelm/navigation/PathBuffer.h"

#include <cstddef>
#include <cstdint>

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

    struct Entry {
        uint64_t key;
        int32_t vertex;
    };
    void Push(uint64_t key, int32_t vertex);
    Entry Pop();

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
    // Per vertex index: the run that reached and closed it, its cost, its insertion order and
    // the first edge of its path.
    uint32_t* m_reached = nullptr;
    uint32_t* m_closed = nullptr;
    float* m_g = nullptr;
    uint32_t* m_order = nullptr;
    int32_t* m_first = nullptr;
    uint32_t m_run = 0;
    Entry* m_heap = nullptr;
    int32_t m_heapSize = 0;
    int32_t m_heapCapacity = 0;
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
    CSpatialGraph* GetGraph() const { return m_graph; }

    static CDataClassInfo s_classInfo;

private:
    void Release();
    bool Allocate();
    // The edge of entry (from, to) if it leaves vertex from and lies in the graph.
    const CGraphEdge* Step(int32_t from, int32_t to) const;
    // Target vertex of each edge index (-1 for none or one outside the table), so that a
    // path is followed without visiting the graph's objects.
    bool IndexTargets();
    int32_t Target(int32_t edge) const {
        return edge >= 0 && edge < m_edgeSlots ? m_targets[edge] : -1;
    }

    CSpatialGraph* m_graph;
    int32_t m_count;
    int32_t** m_rows = nullptr;
    int32_t* m_targets = nullptr;
    int32_t m_edgeSlots = 0;
};

} // namespace Zelm
