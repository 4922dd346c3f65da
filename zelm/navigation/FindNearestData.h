#pragma once
#include "zelm/navigation/GraphManager.h"

#include <cstddef>
#include <cstdint>

namespace Zelm {

class CConfigNode;
class CSpatialGraph;
class CVector3;

// The vertices of a graph sorted along x, y and z, so that the vertices in a box are found
// by binary searches ("CFindNearestData").
class CFindNearestData : public CGraphData {
public:
    explicit CFindNearestData(CSpatialGraph* graph);
    ~CFindNearestData() override;
    CFindNearestData(const CFindNearestData&) = delete;
    CFindNearestData& operator=(const CFindNearestData&) = delete;

    // Loads a "Brevaxa FindNearest Data" block sized for the graph; the sorted places and
    // the ranks must be inverse permutations of the vertices.
    bool Read(CConfigNode* node) override;
    const CDataClassInfo* GetClassInfo() const override { return &s_classInfo; }
    // False for a graph whose vertex indices are not 0 ... N - 1.
    bool Compute() override;
    bool Write(const char* path) override;

    // The vertices in the box of half-sizes (coverage, verticalRange, coverage) around
    // position, up to one place beyond each face; the list stays valid until the next query.
    uint32_t GetCandidates(const CVector3& position, float verticalRange,
                           const int32_t*& candidates);

    int32_t GetCount() const { return m_count; }
    CSpatialGraph* GetGraph() const { return m_graph; }
    // Vertex at place p of axis a, and place of vertex v on axis a (-1 outside the table).
    int32_t GetSorted(int32_t axis, int32_t place) const;
    int32_t GetRank(int32_t axis, int32_t vertex) const;

    static CDataClassInfo s_classInfo;

private:
    void Release();
    bool Allocate();
    float Coordinate(int32_t axis, int32_t place) const;
    // First (lower) or last (upper) place of the run at the value, or -1.
    int32_t Bound(int32_t axis, float value, bool upper) const;
    int32_t Extend(int32_t axis, int32_t place, bool upper) const;

    CSpatialGraph* m_graph;
    int32_t m_count;
    int32_t* m_sorted = nullptr;
    int32_t* m_ranks = nullptr;
    int32_t* m_candidates = nullptr;
};

} // namespace Zelm
