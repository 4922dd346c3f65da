#pragma once
// A uniform grid over the vertices of a spatial graph, for the vertex searches.
#include "zelm/core/BaseObject.h"
#include "zelm/core/Vector3.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Zelm {

class CSpatialGraph;

// Cubic cells over the box of the graph's finite vertex positions, each listing its vertices
// (index order within a cell) with their positions as they were at Build. Vertices with a
// non-finite coordinate are counted, not listed. A point outside the box belongs to the
// nearest border cell.
class CVertexGrid : public CBaseObject {
public:
    struct Entry {
        float x, y, z;
        int32_t vertex;
    };
    // A vertex and its distance, for the searches' lists.
    struct Candidate {
        float distance;
        int32_t vertex;
    };

    CVertexGrid() = default;
    ~CVertexGrid() override;
    CVertexGrid(const CVertexGrid&) = delete;
    CVertexGrid& operator=(const CVertexGrid&) = delete;

    // Buckets every vertex of the graph as it is now; false, with the grid empty, when out
    // of memory.
    bool Build(const CSpatialGraph& graph);
    bool IsBuilt() const { return m_built; }
    // Built from the graph's vertices as they are now (its vertex version).
    bool IsCurrent(const CSpatialGraph& graph) const;
    // For the searches on the graph that owns the grid: whether it is current, rebuilding it
    // once the graph has been searched kSearchesBeforeBuild times since it last changed (those
    // searches walk the graph: a build costs a few walks, and a graph that changes between
    // searches is never worth one).
    bool Follow(const CSpatialGraph& graph);
    static constexpr int32_t kSearchesBeforeBuild = 4;
    // Vertices listed, and those left out for a non-finite coordinate.
    int32_t GetEntryCount() const { return m_entryCount; }
    int32_t GetNonFiniteCount() const { return m_nonFinite; }
    int32_t GetCellCount(int axis) const { return m_cells[axis]; }
    // Room for twice the entry count of candidates, for one search at a time.
    Candidate* GetScratch() { return m_scratch; }

    // Visits the cells ring by ring around a point: ring k holds the cells whose index is k
    // steps away along the farthest axis. After each ring, every vertex not visited yet is
    // at least the bounds away (city-block distance, squared Euclidean distance), both kept
    // below the exact bound by more than the rounding of a float distance.
    class CRings {
    public:
        CRings(const CVertexGrid& grid, const CVector3& at);
        // True once every cell has been visited.
        bool Done() const { return m_done; }
        double CityBlockBound() const { return m_cityBlock; }
        double SquaredBound() const { return m_squared; }
        // Visits the entries of the next ring: visit(const Entry&).
        template <class Visit> void Next(Visit&& visit);

    private:
        void UpdateBounds();

        const CVertexGrid& m_grid;
        double m_at[3];
        int32_t m_centre[3];
        // Distance from the point to the box of the vertices along each axis (0 inside).
        double m_outside[3];
        double m_slack;
        int32_t m_ring = -1;
        bool m_done = false;
        double m_cityBlock = 0.0, m_squared = 0.0;
    };

private:
    void Release();
    // Room for the starts and entries (and twice the entries of candidates); false when out
    // of memory.
    bool Reserve(std::size_t starts, std::size_t entries);
    int32_t CellOf(int axis, double coordinate) const;
    int32_t CellIndex(int32_t x, int32_t y, int32_t z) const {
        return (z * m_cells[1] + y) * m_cells[0] + x;
    }

    bool m_built = false;
    uint64_t m_version = 0;
    // The graph's version at the searches since its last change, and how many there were.
    uint64_t m_pendingVersion = 0;
    int32_t m_pendingSearches = 0;
    int32_t m_entryCount = 0;
    int32_t m_nonFinite = 0;
    int32_t m_cells[3] = {1, 1, 1};
    double m_origin[3] = {0.0, 0.0, 0.0};
    double m_boxMax[3] = {0.0, 0.0, 0.0};
    double m_size = 1.0, m_inverse = 1.0;
    double m_scale = 0.0;
    // Entries of cell c: m_entries[m_starts[c]] up to m_entries[m_starts[c + 1]].
    int32_t* m_starts = nullptr;
    Entry* m_entries = nullptr;
    Candidate* m_scratch = nullptr;
    std::size_t m_startCapacity = 0, m_entryCapacity = 0;
};

template <class Visit> void CVertexGrid::CRings::Next(Visit&& visit) {
    if (m_done)
        return;
    const int32_t k = ++m_ring;
    const int32_t* n = m_grid.m_cells;
    const int32_t* c = m_centre;
    int32_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::max(c[a] - k, 0);
        hi[a] = std::min(c[a] + k, n[a] - 1);
    }
    auto cell = [&](int32_t x, int32_t y, int32_t z) {
        const int32_t i = m_grid.CellIndex(x, y, z);
        const Entry* e = m_grid.m_entries + m_grid.m_starts[i];
        const Entry* end = m_grid.m_entries + m_grid.m_starts[i + 1];
        for (; e != end; ++e)
            visit(*e);
    };
    for (int32_t z = lo[2]; z <= hi[2]; ++z) {
        const bool zFace = z == c[2] - k || z == c[2] + k;
        for (int32_t y = lo[1]; y <= hi[1]; ++y) {
            if (zFace || y == c[1] - k || y == c[1] + k) {
                for (int32_t x = lo[0]; x <= hi[0]; ++x)
                    cell(x, y, z);
            } else {
                if (c[0] - k >= 0)
                    cell(c[0] - k, y, z);
                if (k > 0 && c[0] + k < n[0])
                    cell(c[0] + k, y, z);
            }
        }
    }
    UpdateBounds();
}

} // namespace Zelm
