/*
 * Sorts a graph's finite vertices into cubic cells and hands them out ring by ring around a point,
 * with lower bounds on how far away the rest are. Build picks the cell side from the box and the
 * vertex count, then lays the entries out cell after cell in one array. Follow decides at each
 * search whether the cells still match the graph's vertex version and when to rebuild. CRings
 * reads the cells through a reference, so its grid must outlive it and must not be rebuilt during
 * a ring walk.
 */
#include "zelm/navigation/VertexGrid.h"

#include "zelm/core/Memory.h"
#include "zelm/navigation/SpatialGraph.h"

#include <cmath>
#include <limits>

namespace Zelm {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool IsFinite(const CVector3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

double Axis(const CVector3& p, int a) {
    return a == 0 ? p.x : a == 1 ? p.y : p.z;
}

// Cube side for about two vertices a cell: an axis shorter than the side gets one cell and
// the others share the count.
double CellSize(const double extent[3], double cells) {
    bool active[3];
    for (int a = 0; a < 3; ++a)
        active[a] = extent[a] > 0.0;
    double size = 0.0;
    // The side is the n-th root of the product of the n active extents over the cell count, taken
    // through logarithms so the product cannot overflow. Extents 100, 100 and 1 with 50 cells give
    // about 5.8 first; 1 is shorter, so that axis drops out and the square root of 10000 / 50
    // gives about 14.1.
    for (int pass = 0; pass < 3; ++pass) {
        int axes = 0;
        double logs = 0.0;
        for (int a = 0; a < 3; ++a)
            if (active[a]) {
                ++axes;
                logs += std::log(extent[a]);
            }
        if (axes == 0)
            break;
        size = std::exp((logs - std::log(cells)) / axes);
        bool dropped = false;
        for (int a = 0; a < 3; ++a)
            if (active[a] && extent[a] < size) {
                active[a] = false;
                dropped = true;
            }
        if (!dropped)
            break;
    }
    return size > 0.0 && std::isfinite(size) ? size : 1.0;
}

} // namespace

CVertexGrid::~CVertexGrid() {
    Release();
}

void CVertexGridDeleter::operator()(CVertexGrid* grid) const {
    delete grid;
}

void CVertexGrid::Release() {
    LibraryFree(m_starts);
    LibraryFree(m_entries);
    LibraryFree(m_scratch);
    m_starts = nullptr;
    m_entries = nullptr;
    m_scratch = nullptr;
    m_startCapacity = m_entryCapacity = 0;
    m_built = false;
    m_entryCount = m_nonFinite = 0;
    m_cells[0] = m_cells[1] = m_cells[2] = 1;
}

int32_t CVertexGrid::CellOf(int axis, double coordinate) const {
    const double q = (coordinate - m_origin[axis]) * m_inverse;
    // Negated so that a NaN lands in cell 0 too. Both ends are settled before the cast, since
    // converting a double outside the int32_t range is undefined.
    if (!(q >= 0.0))
        return 0;
    if (q >= m_cells[axis] - 1)
        return m_cells[axis] - 1;
    return static_cast<int32_t>(q);
}

bool CVertexGrid::Reserve(std::size_t starts, std::size_t entries) {
    // Kept from build to build unless much too small or much too large.
    if (starts > m_startCapacity || starts < m_startCapacity / 4) {
        LibraryFree(m_starts);
        m_starts = AllocateArray<int32_t>(starts);
        m_startCapacity = m_starts ? starts : 0;
    }
    if (entries > m_entryCapacity || entries < m_entryCapacity / 4) {
        LibraryFree(m_entries);
        LibraryFree(m_scratch);
        m_entries = AllocateArray<Entry>(entries);
        m_scratch = AllocateArray<Candidate>(2 * entries);
        m_entryCapacity = m_entries && m_scratch ? entries : 0;
    }
    return m_starts && m_entryCapacity != 0;
}

bool CVertexGrid::Build(const CSpatialGraph& graph) {
    m_built = false;
    m_entryCount = m_nonFinite = 0;
    const int32_t highest = graph.GetHighestVertexIndex();
    // The finite places in index order, and their box.
    const std::size_t room = static_cast<std::size_t>(std::max(highest + 1, 1));
    // Room for at least one entry keeps an empty graph from looking like a failed allocation in
    // Reserve.
    Entry* places = AllocateArray<Entry>(room);
    if (!places) {
        Release();
        return false;
    }
    double low[3] = {kInfinity, kInfinity, kInfinity},
           high[3] = {-kInfinity, -kInfinity, -kInfinity};
    int32_t finite = 0;
    for (int32_t i = 0; i <= highest; ++i) {
        const CGraphVertex* v = graph.GetVertex(i);
        if (!v)
            continue;
        const CVector3& p = v->data.position;
        if (!IsFinite(p)) {
            ++m_nonFinite;
            continue;
        }
        places[finite++] = {p.x, p.y, p.z, i};
        const double c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], c[a]);
            high[a] = std::max(high[a], c[a]);
        }
    }
    double extent[3] = {0.0, 0.0, 0.0};
    // Without finite vertices low and high are still infinite and give no usable extent; a zero
    // box makes one empty cell.
    for (int a = 0; a < 3; ++a) {
        if (finite == 0)
            low[a] = high[a] = 0.0;
        m_origin[a] = low[a];
        m_boxMax[a] = high[a];
        extent[a] = high[a] - low[a];
    }
    const double target = std::max(1.0, finite / 2.0);
    m_size = CellSize(extent, target);
    int64_t total = 1;
    // Whole cells plus one on each axis can overshoot the wanted count, so the side doubles until
    // the total fits: 100 finite vertices want 50 cells and allow 408. The cap of 1.0e6 keeps the
    // cast in range and the product of three axes within int64_t.
    for (;;) {
        total = 1;
        for (int a = 0; a < 3; ++a) {
            m_cells[a] = static_cast<int32_t>(std::min(extent[a] / m_size, 1.0e6)) + 1;
            total *= m_cells[a];
        }
        if (total <= 8 * static_cast<int64_t>(target) + 8)
            break;
        m_size *= 2.0;
    }
    m_inverse = 1.0 / m_size;
    m_scale = m_size;
    for (int a = 0; a < 3; ++a)
        m_scale = std::max(m_scale, std::max(std::fabs(low[a]), std::fabs(high[a])) + m_size);
    if (!Reserve(static_cast<std::size_t>(total) + 1, room)) {
        LibraryFree(places);
        Release();
        return false;
    }
    // Counting sort by cell, keeping index order within each cell.
    auto cellOf = [this](const Entry& e) {
        return CellIndex(CellOf(0, e.x), CellOf(1, e.y), CellOf(2, e.z));
    };
    std::fill(m_starts, m_starts + total + 1, 0);
    // Counts go one slot up so that the running sum leaves each cell's start in its own slot.
    // Counts of 2, 0 and 3 give starts 0, 2, 2, 5, the last being the end of the final cell.
    for (int32_t i = 0; i < finite; ++i)
        ++m_starts[cellOf(places[i]) + 1];
    for (int64_t c = 0; c < total; ++c)
        m_starts[c + 1] += m_starts[c];
    // Each cell's start moves on to the next cell's as the cell fills; shifted back after.
    for (int32_t i = 0; i < finite; ++i)
        m_entries[m_starts[cellOf(places[i])]++] = places[i];
    for (int64_t c = total; c > 0; --c)
        m_starts[c] = m_starts[c - 1];
    m_starts[0] = 0;
    LibraryFree(places);
    m_entryCount = finite;
    m_version = graph.GetVertexVersion();
    m_built = true;
    return true;
}

bool CVertexGrid::IsCurrent(const CSpatialGraph& graph) const {
    return m_built && m_version == graph.GetVertexVersion();
}

bool CVertexGrid::Follow(const CSpatialGraph& graph) {
    if (IsCurrent(graph))
        return true;
    const uint64_t version = graph.GetVertexVersion();
    if (m_pendingVersion != version) {
        m_pendingVersion = version;
        m_pendingSearches = 0;
    }
    // Four searches on an unchanged version get false and the fifth builds; a change in between
    // starts the count again.
    if (++m_pendingSearches <= kSearchesBeforeBuild)
        return false;
    if (Build(graph))
        return true;
    m_pendingSearches = 0; // out of memory: walk a while before trying again
    return false;
}

CVertexGrid::CRings::CRings(const CVertexGrid& grid, const CVector3& at) : m_grid(grid) {
    double reach = grid.m_scale;
    for (int a = 0; a < 3; ++a) {
        m_at[a] = Axis(at, a);
        m_centre[a] = grid.CellOf(a, m_at[a]);
        reach = std::max(reach, std::fabs(m_at[a]));
    }
    // Far above the rounding of a cell's faces and of the point's place among them.
    m_slack = 1e-9 * reach;
    for (int a = 0; a < 3; ++a) {
        // Negative inside the box, where the distance is then held at 0. Taking the slack off
        // keeps it from exceeding the true distance.
        double out = std::max(grid.m_origin[a] - m_at[a], m_at[a] - grid.m_boxMax[a]);
        m_outside[a] = std::max(0.0, out - m_slack);
    }
}

// An unvisited vertex lies beyond some face of the visited block that still has cells behind it,
// so the least distance over those faces bounds them all. With cells of side 10 from 0 and a point
// at 23, ring 0 leaves gaps of 3 and 7, ring 1 gaps of 13 and 17.
void CVertexGrid::CRings::UpdateBounds() {
    const int32_t k = m_ring;
    const int32_t* n = m_grid.m_cells;
    double cityBlock = kInfinity, squared = kInfinity;
    bool open = false;
    for (int a = 0; a < 3; ++a) {
        // The faces of the visited block that have cells beyond them.
        double gaps[2];
        int faces = 0;
        if (m_centre[a] - k > 0)
            gaps[faces++] = m_at[a] - (m_grid.m_origin[a] + (m_centre[a] - k) * m_grid.m_size);
        if (m_centre[a] + k < n[a] - 1)
            gaps[faces++] = m_grid.m_origin[a] + (m_centre[a] + k + 1) * m_grid.m_size - m_at[a];
        if (faces == 0)
            continue;
        open = true;
        // A vertex beyond this face is also at least this far off along the other two axes, which
        // tightens the bound for a point outside the box.
        double others = 0.0, othersSquared = 0.0;
        for (int b = 0; b < 3; ++b)
            if (b != a) {
                others += m_outside[b];
                othersSquared += m_outside[b] * m_outside[b];
            }
        for (int f = 0; f < faces; ++f) {
            const double gap = std::max(0.0, gaps[f] - m_slack);
            cityBlock = std::min(cityBlock, gap + others);
            squared = std::min(squared, gap * gap + othersSquared);
        }
    }
    if (!open) {
        m_done = true;
        m_cityBlock = m_squared = kInfinity;
        return;
    }
    // A float distance is within a few units in the last place of the exact one (kTiny: far
    // above the range where float results lose precision).
    constexpr double kTiny = 1e-30;
    m_cityBlock = std::max(0.0, cityBlock * (1.0 - 1e-6) - kTiny);
    m_squared = std::max(0.0, squared * (1.0 - 1e-5) - kTiny);
}

} // namespace Zelm
