/*
 * Indexes a graph's vertices by sorting them on each axis, then answers box queries from the
 * sorted order. Compute builds the tables from the graph, while Read loads them from a stored
 * block and checks them; either must succeed before Write or GetCandidates gives anything.
 * m_sorted maps a place to a vertex and m_ranks maps a vertex back to its place, both laid out as
 * three runs of m_count entries. A query turns each face of the box into a place, walks the axis
 * with the fewest places and filters by rank on the other two.
 */
#include "zelm/navigation/FindNearestData.h"

#include "zelm/core/ConfigNode.h"
#include "zelm/core/Memory.h"
#include "zelm/core/Vector3.h"
#include "zelm/navigation/DataBlock.h"
#include "zelm/navigation/SpatialGraph.h"

#include <algorithm>
#include <cmath>

namespace Zelm {

namespace {

const char kTitle[] = "Brevaxa FindNearest Data";
// Counts the title without its terminating null, which is not stored. The 4 bytes added for the
// header are the version.
constexpr uint32_t kTitleLength = 24;
constexpr uint64_t kHeaderSize = kTitleLength + 4;

CGraphData* CreateFindNearestData(CSpatialGraph* graph) {
    return new CFindNearestData(graph);
}

float Axis(const CVector3& p, int32_t axis) {
    return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

} // namespace

CDataClassInfo CFindNearestData::s_classInfo("CFindNearestData", CreateFindNearestData);

// Read sizes its tables by this count, so the graph must already hold its vertices when the object
// is made. Compute takes the count anew.
CFindNearestData::CFindNearestData(CSpatialGraph* graph)
    : m_graph(graph), m_count(graph ? graph->GetVertexCount() : 0) {}

CFindNearestData::~CFindNearestData() {
    Release();
}

void CFindNearestData::Release() {
    LibraryFree(m_sorted);
    LibraryFree(m_ranks);
    LibraryFree(m_candidates);
    m_sorted = m_ranks = m_candidates = nullptr;
}

// Either all three arrays exist afterwards or none does, so one failed allocation leaves no
// half-built table.
bool CFindNearestData::Allocate() {
    Release();
    const std::size_t n = static_cast<std::size_t>(m_count);
    m_sorted = AllocateArray<int32_t>(3 * n);
    m_ranks = AllocateArray<int32_t>(3 * n);
    m_candidates = AllocateArray<int32_t>(n);
    if (m_sorted && m_ranks && m_candidates)
        return true;
    Release();
    return false;
}

// An empty graph counts as success but leaves no arrays, so Write then returns false and queries
// find nothing.
bool CFindNearestData::Compute() {
    Release();
    if (!m_graph)
        return false;
    m_count = m_graph->GetVertexCount();
    if (m_count < 1)
        return true;
    // With N vertices, a highest index of N - 1 means that the indices have no gaps, which lets
    // places and vertices share the range 0 to N - 1.
    if (m_graph->GetHighestVertexIndex() != m_count - 1 || !Allocate())
        return false;
    const CSpatialGraph& graph = *m_graph;
    for (int32_t a = 0; a < 3; ++a) {
        int32_t* places = m_sorted + a * m_count;
        for (int32_t p = 0; p < m_count; ++p)
            places[p] = p;
        // Equal coordinates keep index order, so that the table does not depend on the sort;
        // a coordinate that is not a number goes last.
        std::sort(places, places + m_count, [&graph, a](int32_t u, int32_t v) {
            float cu = Axis(graph.GetVertex(u)->data.position, a);
            float cv = Axis(graph.GetVertex(v)->data.position, a);
            bool nu = std::isnan(cu), nv = std::isnan(cv);
            // NaN compares false with everything, which would break the strict ordering std::sort
            // requires. If just one side is NaN, the other goes first.
            if (nu || nv)
                return nu != nv ? nv : u < v;
            return cu < cv || (cu == cv && u < v);
        });
        // Inverts the permutation: x values 5, 1, 3 give places 1, 2, 0 and ranks 2, 0, 1.
        for (int32_t p = 0; p < m_count; ++p)
            m_ranks[a * m_count + places[p]] = p;
    }
    return true;
}

bool CFindNearestData::Read(CConfigNode* node) {
    Release();
    if (m_count < 1 || !node)
        return false;
    CConfigNode* raw = node->GetChild("RawData");
    if (!raw)
        return false;
    CBlockReader block(raw);
    const uint32_t entries = 3 * static_cast<uint32_t>(m_count);
    // Each entry occurs in two tables of 4 bytes, hence 8 bytes per entry: 10 vertices make 30
    // entries and a block of 268 bytes. The size is checked before anything is allocated.
    if (!block.IsOpen() || block.Size() != kHeaderSize + 8 * static_cast<uint64_t>(entries) ||
        !block.ReadHeader(kTitle, kTitleLength) || !Allocate() ||
        !block.ReadI32Array(m_sorted, entries) || !block.ReadI32Array(m_ranks, entries))
        return false;
    // Each axis: places name every vertex once and ranks give them back.
    for (int32_t a = 0; a < 3; ++a) {
        for (int32_t p = 0; p < m_count; ++p) {
            int32_t v = m_sorted[a * m_count + p];
            // The range test must come first, as v indexes the ranks. A vertex named at two places
            // fails, since its single rank cannot equal both; N valid places therefore name N
            // different vertices.
            if (v < 0 || v >= m_count || m_ranks[a * m_count + v] != p) {
                Release();
                return false;
            }
        }
    }
    return true;
}

bool CFindNearestData::Write(const char* path) {
    if (m_count < 1 || !m_sorted || !m_ranks)
        return false;
    CBlockWriter file(path);
    const uint32_t entries = 3 * static_cast<uint32_t>(m_count);
    return file.IsOpen() && file.WriteHeader(kTitle, kTitleLength) &&
           file.WriteI32Array(m_sorted, entries) && file.WriteI32Array(m_ranks, entries);
}

int32_t CFindNearestData::GetSorted(int32_t axis, int32_t place) const {
    if (!m_sorted || axis < 0 || axis > 2 || place < 0 || place >= m_count)
        return -1;
    return m_sorted[axis * m_count + place];
}

int32_t CFindNearestData::GetRank(int32_t axis, int32_t vertex) const {
    if (!m_ranks || axis < 0 || axis > 2 || vertex < 0 || vertex >= m_count)
        return -1;
    return m_ranks[axis * m_count + vertex];
}

// Positions are read live from the graph while the order is stored, so moved vertices call for a
// new Compute before the binary search can be relied on.
float CFindNearestData::Coordinate(int32_t axis, int32_t place) const {
    const CGraphVertex* v = m_graph->GetVertex(m_sorted[axis * m_count + place]);
    return v ? Axis(v->data.position, axis) : NAN;
}

// Moves to the end of a run of equal coordinates, so that a bound includes all vertices tied at
// that value. A NaN equals nothing and stays where it is.
int32_t CFindNearestData::Extend(int32_t axis, int32_t place, bool upper) const {
    const float c = Coordinate(axis, place);
    if (upper) {
        while (place < m_count - 1 && Coordinate(axis, place + 1) == c)
            ++place;
    } else {
        while (place > 0 && Coordinate(axis, place - 1) == c)
            --place;
    }
    return place;
}

// Binary search that may end one place outside the value when that place is nearer.
int32_t CFindNearestData::Bound(int32_t axis, float value, bool upper) const {
    // Narrows to two neighbouring places, or one for a single vertex. With coordinates 1, 3, 3, 7
    // an upper bound of 3 hits place 1 and extends to 2. A lower bound of 4 ends between places 2
    // and 3, picks the nearer 3 and extends down to place 1.
    int32_t lo = 0, hi = m_count - 1;
    while (lo < hi - 1) {
        int32_t mid = (lo + hi) / 2;
        float c = Coordinate(axis, mid);
        if (value < c)
            hi = mid;
        else if (value == c)
            return Extend(axis, mid, upper);
        else
            lo = mid;
    }
    const float low = Coordinate(axis, lo), high = Coordinate(axis, hi);
    // A lower face above both remaining values, or an upper face below them, means that the box
    // misses the vertices on this axis.
    if (!upper && low < value && high < value)
        return -1;
    if (upper && low > value && high > value)
        return -1;
    const float toHigh = value - high, toLow = value - low;
    return Extend(axis, toHigh * toHigh <= toLow * toLow ? hi : lo, upper);
}

uint32_t CFindNearestData::GetCandidates(const CVector3& position, float verticalRange,
                                         const int32_t*& candidates) {
    candidates = m_candidates;
    if (!m_sorted || !m_ranks || !m_candidates || m_count < 1)
        return 0;
    const float r = m_graph->GetCoverageDistance();
    const float half[3] = {r, verticalRange, r};
    int32_t first[3], last[3];
    int32_t chosen = 0;
    for (int32_t a = 0; a < 3; ++a) {
        const float c = Axis(position, a);
        first[a] = Bound(a, c - half[a], false);
        last[a] = Bound(a, c + half[a], true);
        if (first[a] < 0 || last[a] < 0 || first[a] > last[a])
            return 0;
        // Keeps the axis with the shortest interval, which bounds the walk below. Intervals of 40,
        // 5 and 30 places select axis 1, leaving 2 and 0 for the rank tests.
        if (last[a] - first[a] < last[chosen] - first[chosen])
            chosen = a;
    }
    const int32_t b1 = (chosen + 1) % 3, b2 = (chosen + 2) % 3;
    uint32_t found = 0;
    // A vertex has one place per axis, so it is listed at most once and m_count slots suffice. The
    // bounds are rounded to places, so a caller needing the exact box must still test the
    // positions.
    for (int32_t p = first[chosen]; p <= last[chosen]; ++p) {
        const int32_t u = m_sorted[chosen * m_count + p];
        const int32_t r1 = m_ranks[b1 * m_count + u], r2 = m_ranks[b2 * m_count + u];
        if (r1 >= first[b1] && r1 <= last[b1] && r2 >= first[b2] && r2 <= last[b2])
            m_candidates[found++] = u;
    }
    return found;
}

} // namespace Zelm
