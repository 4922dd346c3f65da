/*
 * Builds, stores, loads and walks a table of first edges, one entry for each ordered pair of
 * vertices. CPairTableSearch yields a row of edge indices per source, RowWriter packs rows into
 * codes of 1, 2 or 4 bytes and scatters them over per-goal columns, and GetPath follows one column
 * from start to goal. Compute and Read share one sequence: Allocate, RowWriter::Add for the rows,
 * a last Flush, then IndexTargets, whose array the walk depends on. Both try the width picked by
 * ChooseWidth and start over with 4 bytes if that attempt fails. While a CPairTableSearch exists,
 * the graph may point at a constraint and heuristic owned by it.
 */
#include "zelm/navigation/AstarData.h"

#include "zelm/core/ConfigNode.h"
#include "zelm/core/Memory.h"
#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/DataBlock.h"
#include "zelm/navigation/PathObject.h"
#include "zelm/navigation/SpatialGraph.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace Zelm {

namespace {

const char kTitle[] = "Brevaxa Astar Data";
constexpr uint32_t kTitleLength = 18;
// 22 bytes. ReadRows demands exactly this plus 4 * N * N, so a table for 3 vertices takes 22 + 36
// = 58 bytes.
constexpr uint64_t kHeaderSize = kTitleLength + 4;

CGraphData* CreateAstarData(CSpatialGraph* graph) {
    return new CAstarData(graph);
}

// Costs are never negative here, so the raw bits order like the values.
inline uint64_t Key(float g, uint32_t order) {
    // The cost fills the high half and so decides first: 1.0f is 0x3f800000 and 2.0f is
    // 0x40000000. Equal costs leave the decision to the insertion order in the low half.
    uint32_t bits;
    std::memcpy(&bits, &g, sizeof bits);
    return static_cast<uint64_t>(bits) << 32 | order;
}

// Takes the pointer by reference and nulls it, so Release can run again on an object already
// emptied.
template <class T> void Free(T*& items) {
    LibraryFree(items);
    items = nullptr;
}

} // namespace

CDataClassInfo CAstarData::s_classInfo("CAstarData", CreateAstarData);

// ---------------------------------------------------------------------------------------
// Pair search

CPairTableSearch::CPairTableSearch(CSpatialGraph& graph, TableMethod method)
    : m_graph(graph), m_savedConstraint(graph.constraint), m_savedHeuristic(graph.heuristic),
      m_count(graph.GetVertexCount()) {
    // The defaults are written into the graph itself and point at members of this object, so the
    // graph must outlive the object.
    if (!graph.constraint)
        graph.constraint = &m_shortestPath;
    // Has to come before the test below: a graph without a heuristic then counts as one with the
    // zero heuristic and gets one run per source under kAuto.
    if (!graph.heuristic)
        graph.heuristic = &m_zero;
    // Compares the address of the class record, not behaviour: a heuristic that reports another
    // record is searched pair by pair even if its estimates are zero.
    m_perSource = method == TableMethod::kAuto &&
                  graph.heuristic->GetClassInfo() == &CZeroHeuristic::s_classInfo;
    // An empty graph is ready at once; Row then turns down any source, since none is below a count
    // of 0.
    if (m_count < 1) {
        m_ready = true;
        return;
    }
    if (m_perSource) {
        m_ready = PrepareRuns();
        return;
    }
    // A* needs pools that cover every vertex index of the graph.
    int32_t slots = graph.GetHighestVertexIndex() + 1;
    // Pools that are already large enough are kept. The size is read again below, because that is
    // how a failed allocation shows here.
    if (AstarGetPoolSize() < slots)
        AstarAllocatePools(slots);
    m_ready = AstarGetPoolSize() >= slots && m_buffer.Resize(m_count);
}

CPairTableSearch::~CPairTableSearch() {
    // Puts back what the constructor found, null included; otherwise the graph would keep pointers
    // into a destroyed object.
    m_graph.constraint = m_savedConstraint;
    m_graph.heuristic = m_savedHeuristic;
    Free(m_offsets);
    Free(m_targets);
    Free(m_costs);
    Free(m_edges);
    Free(m_states);
    Free(m_heap);
    Free(m_orderVertices);
}

// Flattens the graph into arrays for RunFromSource: the usable out-edges of v occupy positions
// m_offsets[v] up to, but not including, m_offsets[v + 1]. Later changes to edges or costs are not
// seen by the runs.
bool CPairTableSearch::PrepareRuns() {
    const int32_t slots = m_graph.GetHighestVertexIndex() + 1;
    int64_t edgeSlots = 0;
    for (int32_t v = 0; v < slots; ++v)
        if (const CGraphVertex* vertex = m_graph.GetVertex(v))
            edgeSlots += vertex->GetOutEdgeCount();
    // INT32_MAX itself is refused too, because the heap and the order list need one element more
    // than there are edges and are indexed with int32_t.
    if (edgeSlots >= INT32_MAX)
        return false;
    const std::size_t e = static_cast<std::size_t>(edgeSlots);
    const std::size_t n = static_cast<std::size_t>(slots);
    m_vertexSlots = slots;
    m_offsets = AllocateArray<int32_t>(n + 1);
    m_targets = AllocateArray<int32_t>(e);
    m_costs = AllocateArray<float>(e);
    m_edges = AllocateArray<int32_t>(e);
    m_states = AllocateArray<State>(n);
    // A run inserts its source and at most once per edge.
    m_heap = AllocateArray<uint64_t>(e + 1);
    m_orderVertices = AllocateArray<int32_t>(e + 1);
    // Arrays that were obtained before a failure stay in the members, and the destructor frees
    // them.
    if (!m_offsets || !m_targets || !m_costs || !m_edges || !m_states || !m_heap ||
        !m_orderVertices)
        return false;

    // Each edge priced the way an A* expansion prices it, into the edge's own cost field.
    CConstraint* constraint = m_graph.constraint;
    int32_t k = 0;
    for (int32_t v = 0; v < slots; ++v) {
        // Written before the check for a missing vertex, so that an absent index gets an empty
        // range. With 2 usable edges at vertex 0, no vertex 1 and 1 edge at vertex 2, the offsets
        // are 0, 2, 2, 3.
        m_offsets[v] = k;
        CGraphVertex* vertex = m_graph.GetVertex(v);
        if (!vertex)
            continue;
        CGraphEdge* const* edges = vertex->OutEdges();
        for (int32_t i = 0, count = vertex->GetOutEdgeCount(); i < count; ++i) {
            CGraphEdge* edge = edges[i];
            CEdgeData& d = edge->data;
            if (d.disabled == 1)
                continue;
            // An edge with a path object leaves the decision to that object; the constraint is
            // asked directly only for edges without one.
            bool usable = d.pathObject
                              ? d.pathObject->CanTraverse(nullptr, edge, constraint, d.cost)
                              : constraint->GetEdgeCost(nullptr, edge, d.cost);
            if (!usable)
                continue;
            if (d.cost < 0.0f)
                d.cost = 0.0f;
            // NaN passes the comparison with 0 above, since that is false for it. It has to be
            // dropped here, as its bits would have no meaningful place in the key order.
            if (std::isnan(d.cost))
                continue;
            m_targets[k] = edge->target->index;
            // Adding 0.0f turns -0.0f into +0.0f. The sign bit of -0.0f would make its key sort
            // behind those of all positive costs.
            m_costs[k] = d.cost + 0.0f;
            m_edges[k] = edge->index;
            ++k;
        }
    }
    // Closes the range of the last vertex index, as the runs read offsets[v + 1].
    m_offsets[slots] = k;
    m_graph.NotifyEdgesChanged(); // the costs written above
    return true;
}

// Moves larger parents down into the hole and writes the key once at the end. The parent of slots
// 1 to 4 is 0, that of 5 to 8 is 1. There is no capacity check: the bound of one entry per edge
// plus the source keeps the heap within its array.
void CPairTableSearch::Push(uint64_t key) {
    int32_t slot = m_heapSize++;
    while (slot > 0) {
        const int32_t parent = (slot - 1) >> 2;
        if (m_heap[parent] < key)
            break;
        m_heap[slot] = m_heap[parent];
        slot = parent;
    }
    m_heap[slot] = key;
}

// Needs a non-empty heap. The last key is taken out of the array's end and sinks from the root,
// smaller children moving up until it fits.
uint64_t CPairTableSearch::Pop() {
    const uint64_t top = m_heap[0];
    const uint64_t last = m_heap[--m_heapSize];
    const int32_t size = m_heapSize;
    int32_t slot = 0;
    for (;;) {
        const int32_t child = 4 * slot + 1;
        if (child >= size)
            break;
        int32_t best = child;
        uint64_t smallest = m_heap[child];
        // The last group of children may have fewer than four members. With 7 keys left, slot 1
        // has children 5 and 6 only.
        const int32_t end = child + 4 < size ? child + 4 : size;
        for (int32_t c = child + 1; c < end; ++c)
            if (m_heap[c] < smallest) {
                smallest = m_heap[c];
                best = c;
            }
        if (last < smallest)
            break;
        m_heap[slot] = smallest;
        slot = best;
    }
    if (size > 0)
        m_heap[slot] = last;
    return top;
}

// The uniform-cost search from source, with A*'s order among equal costs: an entry is
// keyed on (cost, insertion order), and a vertex whose cost improves is inserted again
// behind its equals, its older entry being skipped when it comes out. Keys are unique, so
// the order in which vertices close does not depend on the heap's shape.
//
// Costs are never negative and popped costs never fall, so a vertex already closed never
// improves and only its latest entry comes out as current: the one mark of the run serves
// for reached and closed alike.
void CPairTableSearch::RunFromSource(int32_t source) {
    // Raising the run number makes the states of earlier runs stale without clearing them. When
    // the counter wraps to 0 the marks are cleared once, since old ones could otherwise equal a
    // new run number.
    if (++m_run == 0) {
        for (int32_t v = 0; v < m_vertexSlots; ++v)
            m_states[v].run = 0;
        m_run = 1;
    }
    const uint32_t run = m_run;
    const int32_t* const offsets = m_offsets;
    const int32_t* const targets = m_targets;
    const float* const costs = m_costs;
    State* const states = m_states;
    int32_t* const orderVertices = m_orderVertices;
    uint32_t order = 0;
    m_heapSize = 0;
    State& start = states[source];
    start.run = run;
    start.g = 0.0f;
    start.order = order;
    // The source has no first edge; Row overwrites its entry afterwards.
    start.first = -1;
    orderVertices[order] = source;
    Push(Key(0.0f, order++));
    while (m_heapSize > 0) {
        const uint64_t top = Pop();
        const uint32_t entryOrder = static_cast<uint32_t>(top);
        const int32_t v = orderVertices[entryOrder];
        const State& at = states[v];
        // Skips superseded entries. If a vertex was inserted as order 3 at cost 5 and again as
        // order 6 at cost 4, entry 6 comes out first and is expanded; entry 3 comes out later and
        // no longer matches.
        if (entryOrder != at.order)
            continue;
        const float g = at.g;
        const int32_t first = at.first;
        for (int32_t k = offsets[v], end = offsets[v + 1]; k < end; ++k) {
            const int32_t t = targets[k];
            const float gNew = g + costs[k];
            State& to = states[t];
            if (to.run == run) {
                // Strictly less: at equal cost the path found earlier stays, and so does its place
                // in the order.
                if (!(gNew < to.g))
                    continue;
            } else {
                to.run = run;
            }
            to.g = gNew;
            // An edge out of the source starts a path, while farther vertices inherit the first
            // edge of the vertex they are reached from. Say edge 8 leads from source to b at cost
            // 3, edge 7 from source to a at cost 1, and a to b costs 1: b first holds 8, then
            // closing a gives 2 < 3 and b takes 7.
            to.first = v == source ? m_edges[k] : first;
            to.order = order;
            orderVertices[order] = t;
            Push(Key(gNew, order++));
        }
    }
}

// Leaves the entry at j = source untouched for Row to fill. A missing source or goal vertex counts
// as no path.
void CPairTableSearch::SearchEachPair(int32_t source, int32_t* first, float* cost) {
    CGraphVertex* from = m_graph.GetVertex(source);
    for (int32_t j = 0; j < m_count; ++j) {
        if (j == source)
            continue;
        CGraphVertex* to = m_graph.GetVertex(j);
        bool found = from && to && AstarSearch(&m_graph, &m_buffer, from, to, nullptr) &&
                     m_buffer.count >= 2;
        if (first)
            first[j] = found ? m_buffer.edgeIndices[0] : -1;
        if (cost) {
            float sum = -1.0f;
            if (found) {
                sum = 0.0f;
                // A path of count vertices has count - 1 edges. Their cost fields are read before
                // the next search can price the edges again, and added from the start onwards, the
                // order in which RunFromSource accumulates them.
                for (int32_t k = 0; k + 1 < m_buffer.count; ++k)
                    sum += m_graph.GetEdge(m_buffer.edgeIndices[k])->data.cost;
            }
            cost[j] = sum;
        }
    }
}

// The arrays given must hold m_count elements. If the object is not ready or source is out of
// range they are left unwritten, so callers check IsReady first.
void CPairTableSearch::Row(int32_t source, int32_t* first, float* cost) {
    if (!m_ready || source < 0 || source >= m_count)
        return;
    if (!m_perSource) {
        SearchEachPair(source, first, cost);
    } else if (!m_graph.GetVertex(source)) {
        for (int32_t j = 0; j < m_count; ++j) {
            if (first)
                first[j] = -1;
            if (cost)
                cost[j] = -1.0f;
        }
    } else {
        RunFromSource(source);
        // Vertex indices can have gaps or run past the vertex count, so the states and the columns
        // may differ in number. Columns without a state are filled as unreachable below.
        const int32_t columns = m_count < m_vertexSlots ? m_count : m_vertexSlots;
        for (int32_t j = 0; j < columns; ++j) {
            const State& state = m_states[j];
            bool reached = state.run == m_run;
            if (first)
                first[j] = reached ? state.first : -1;
            if (cost)
                cost[j] = reached ? state.g : -1.0f;
        }
        for (int32_t j = columns; j < m_count; ++j) {
            if (first)
                first[j] = -1;
            if (cost)
                cost[j] = -1.0f;
        }
    }
    // Done last for all three branches, so even the row of a missing vertex has its own index on
    // the diagonal.
    if (first)
        first[source] = source;
    if (cost)
        cost[source] = 0.0f;
}

// ---------------------------------------------------------------------------------------
// First-edge table

CAstarData::CAstarData(CSpatialGraph* graph)
    : m_graph(graph), m_count(graph ? graph->GetVertexCount() : 0) {}

CAstarData::~CAstarData() {
    Release();
}

// Leaves m_count alone but relies on it to free the columns, so the count may change only after a
// release.
void CAstarData::Release() {
    Free(m_targets);
    m_edgeSlots = 0;
    Free(m_diagonal);
    Free(m_place);
    Free(m_slotStart);
    Free(m_slotEdges);
    if (!m_columns)
        return;
    for (int32_t j = 0; j < m_count; ++j)
        LibraryFree(m_columns[j]);
    Free(m_columns);
}

// A highest out-degree of 254 gives 1 byte, 255 gives 2 and 65535 gives 4. Callers make sure there
// is a graph.
int32_t CAstarData::ChooseWidth() const {
    int32_t most = 0;
    for (int32_t i = 0; i < m_count; ++i)
        if (const CGraphVertex* v = m_graph->GetVertex(i))
            most = std::max(most, v->GetOutEdgeCount());
    // Code 0 is "no edge", slot k is code k + 1.
    return most < 255 ? 1 : most < 65535 ? 2 : 4;
}

namespace {

// The bits of v spread to every third bit.
uint64_t Spread3(uint64_t v) {
    // Keeps 21 bits, so that three interleaved coordinates take 63 bits of a key. The steps below
    // halve the groups of bits and widen the gaps, the masks removing the leftover copies: 5, bits
    // 0 and 2, becomes 65, bits 0 and 6.
    v &= 0x1fffff;
    v = (v | v << 32) & 0x1f00000000ffffULL;
    v = (v | v << 16) & 0x1f0000ff0000ffULL;
    v = (v | v << 8) & 0x100f00f00f00f00fULL;
    v = (v | v << 4) & 0x10c30c30c30c30c3ULL;
    v = (v | v << 2) & 0x1249249249249249ULL;
    return v;
}

} // namespace

// Fills m_place, which Allocate must have obtained beforehand. Both work arrays are freed on every
// way out.
bool CAstarData::PlaceRows() {
    const std::size_t n = static_cast<std::size_t>(m_count);
    uint64_t* keys = AllocateArray<uint64_t>(n);
    int32_t* order = AllocateArray<int32_t>(n);
    if (!keys || !order) {
        LibraryFree(keys);
        LibraryFree(order);
        return false;
    }
    // Vertices without a finite position take key 0.
    auto position = [this](int32_t i) -> const CVector3* {
        const CGraphVertex* v = m_graph->GetVertex(i);
        // Missing vertices and non-finite positions are kept out of the bounding box too, where a
        // single infinity would spoil the scale for the rest.
        if (!v)
            return nullptr;
        const CVector3& p = v->data.position;
        return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) ? &p : nullptr;
    };
    const float most = std::numeric_limits<float>::max();
    // Starts inverted, so the first position sets both corners. If there is none the extent comes
    // out negative and the scale 0.
    CVector3 low(most, most, most), high(-most, -most, -most);
    for (int32_t i = 0; i < m_count; ++i)
        if (const CVector3* p = position(i)) {
            low = CVector3(std::min(low.x, p->x), std::min(low.y, p->y), std::min(low.z, p->z));
            high = CVector3(std::max(high.x, p->x), std::max(high.y, p->y), std::max(high.z, p->z));
        }
    // One scale serves all three axes, so cells are cubes and only the longest side uses the full
    // range. For an extent of 100 the scale is 20971.51, and a point 50 from the low corner falls
    // into cell 1048575.
    const float extent = std::max({high.x - low.x, high.y - low.y, high.z - low.z});
    const double scale = extent > 0.0f ? 2097151.0 / double(extent) : 0.0;
    auto cell = [&](float value, float from) {
        // The cap keeps rounding from giving 2097152, whose low 21 bits are 0 and would send the
        // farthest point to the near corner.
        return static_cast<uint64_t>(std::min(2097151.0, double(value - from) * scale));
    };
    for (int32_t i = 0; i < m_count; ++i) {
        const CVector3* p = position(i);
        keys[i] = p ? Spread3(cell(p->x, low.x)) | Spread3(cell(p->y, low.y)) << 1 |
                          Spread3(cell(p->z, low.z)) << 2
                    : 0;
        order[i] = i;
    }
    // Equal keys fall back to the vertex index, which makes the order total and the layout
    // repeatable.
    std::sort(order, order + n, [keys](int32_t a, int32_t b) {
        return keys[a] != keys[b] ? keys[a] < keys[b] : a < b;
    });
    // Inverts the permutation: order 2, 0, 1 gives vertex 2 place 0, vertex 0 place 1 and vertex 1
    // place 2.
    for (std::size_t k = 0; k < n; ++k)
        m_place[order[k]] = static_cast<int32_t>(k);
    LibraryFree(keys);
    LibraryFree(order);
    return true;
}

// Drops the present table first and, on failure, leaves none behind. With no vertices it succeeds
// without columns, which the readers of the table test for.
bool CAstarData::Allocate(int32_t width) {
    Release();
    if (m_count < 1)
        return true;
    m_width = width;
    const std::size_t n = static_cast<std::size_t>(m_count);
    m_columns = AllocateArray<uint8_t*>(n);
    m_place = AllocateArray<int32_t>(n);
    m_diagonal = AllocateArray<int32_t>(n);
    if (!m_columns || !m_place || !m_diagonal || !PlaceRows()) {
        Release();
        return false;
    }
    for (std::size_t j = 0; j < n; ++j) {
        m_columns[j] = static_cast<uint8_t*>(LibraryAllocate(n * static_cast<std::size_t>(width)));
        if (!m_columns[j]) {
            Release();
            return false;
        }
    }
    // Four-byte entries are edge indices themselves and need no slot lists; m_slotStart stays
    // null, which GetMemorySize relies on.
    if (width == 4)
        return true;
    m_slotStart = AllocateArray<int32_t>(n + 1);
    if (!m_slotStart) {
        Release();
        return false;
    }
    // Summed in 64 bits. Starts narrowed in the loop may be cut off, but then the total exceeds
    // INT32_MAX and the lists are discarded below.
    int64_t total = 0;
    for (int32_t i = 0; i < m_count; ++i) {
        m_slotStart[i] = static_cast<int32_t>(total);
        if (const CGraphVertex* v = m_graph->GetVertex(i))
            total += v->GetOutEdgeCount();
    }
    if (total > INT32_MAX) {
        Release();
        return false;
    }
    m_slotStart[m_count] = static_cast<int32_t>(total);
    // At least one element is requested, so a null result means failure even for a graph without
    // edges.
    m_slotEdges = AllocateArray<int32_t>(static_cast<std::size_t>(total > 0 ? total : 1));
    if (!m_slotEdges) {
        Release();
        return false;
    }
    for (int32_t i = 0; i < m_count; ++i) {
        const CGraphVertex* v = m_graph->GetVertex(i);
        for (int32_t k = 0; v && k < v->GetOutEdgeCount(); ++k) {
            const CGraphEdge* edge = v->GetOutEdge(k);
            // A copy of the out-edge order, since codes are positions in it: if the graph later
            // reorders a vertex's edges, stored codes still decode to the same edge indices.
            m_slotEdges[m_slotStart[i] + k] = edge ? edge->index : -1;
        }
    }
    return true;
}

// The caller owns the array and frees it with LibraryFree; null means that memory ran out.
int32_t* CAstarData::MakeEdgeSlots() const {
    const int32_t slots = m_graph->GetHighestEdgeIndex() + 1;
    int32_t* edgeSlots = AllocateArray<int32_t>(static_cast<std::size_t>(slots > 0 ? slots : 1));
    if (!edgeSlots)
        return nullptr;
    for (int32_t e = 0; e < slots; ++e)
        edgeSlots[e] = -1;
    for (int32_t i = 0; i < m_count; ++i)
        for (int32_t k = m_slotStart[i]; k < m_slotStart[i + 1]; ++k) {
            const int32_t e = m_slotEdges[k];
            // An edge recorded more than once keeps the first slot found.
            if (e >= 0 && e < slots && edgeSlots[e] < 0)
                edgeSlots[e] = k - m_slotStart[i];
        }
    return edgeSlots;
}

// Rows go into the columns a block at a time: rows given in place order fill each column
// a run of places at once.
class CAstarData::RowWriter {
public:
    static constexpr int32_t kRows = 64;

    explicit RowWriter(CAstarData& data)
        : m_data(data), m_n(static_cast<std::size_t>(data.m_count)) {
        // Sized by the table's current width, so a writer may be made only after Allocate. With
        // 1000 vertices and 1-byte codes the block is 64,000 bytes.
        m_codes = static_cast<uint8_t*>(
            LibraryAllocate(kRows * m_n * static_cast<std::size_t>(data.m_width)));
        m_edgeSlots = data.m_width == 4 ? nullptr : data.MakeEdgeSlots();
    }
    ~RowWriter() {
        LibraryFree(m_codes);
        LibraryFree(m_edgeSlots);
    }
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    bool IsReady() const { return m_codes && (m_data.m_width == 4 || m_edgeSlots); }

    // Row i from edge indices (the diagonal entry kept as it is); false when an entry is
    // not one of the row vertex's out-edges recorded by Allocate.
    bool Add(int32_t i, const int32_t* entries) {
        CAstarData& d = m_data;
        // Kept apart because a diagonal entry need not be an edge: a computed row holds its own
        // vertex index there, which has no slot code.
        d.m_diagonal[i] = entries[i];
        uint8_t* out = m_codes + static_cast<std::size_t>(m_rows) * m_n * d.m_width;
        if (d.m_width == 4) {
            // Edge indices are copied as they are; -1 becomes 0xffffffff and Edge casts it back.
            std::memcpy(out, entries, m_n * 4);
        } else {
            const int32_t first = d.m_slotStart[i], degree = d.m_slotStart[i + 1] - first;
            const int32_t slots = d.m_graph->GetHighestEdgeIndex() + 1;
            for (int32_t j = 0; j < d.m_count; ++j) {
                uint32_t code = 0;
                const int32_t e = entries[j];
                if (j != i && e != -1) {
                    const int32_t k = e >= 0 && e < slots ? m_edgeSlots[e] : -1;
                    // The slot found belongs to the edge, not to this row, so it is checked
                    // against the row's own list. If edge 7 is slot 1 of vertex 3 but slot 1 of
                    // row 5 is edge 9, the comparison fails and the row is refused.
                    if (k < 0 || k >= degree || d.m_slotEdges[first + k] != e)
                        return false;
                    code = static_cast<uint32_t>(k + 1);
                }
                if (d.m_width == 1) {
                    out[j] = static_cast<uint8_t>(code);
                } else {
                    const uint16_t v = static_cast<uint16_t>(code);
                    std::memcpy(out + 2 * static_cast<std::size_t>(j), &v, 2);
                }
            }
        }
        m_placeOf[m_rows++] = d.m_place[i];
        if (m_rows == kRows)
            Flush();
        return true;
    }

    // Add calls this when a block is full; whoever adds rows must call it once more at the end, or
    // up to 63 rows never reach the columns. With no rows pending it changes nothing.
    void Flush() {
        switch (m_data.m_width) {
        case 1:
            FlushAs<uint8_t>();
            break;
        case 2:
            FlushAs<uint16_t>();
            break;
        default:
            FlushAs<uint32_t>();
        }
        m_rows = 0;
    }

private:
    template <class Code> void FlushAs() {
        const Code* codes = reinterpret_cast<const Code*>(m_codes);
        // Columns form the outer loop, so each column is visited once per block and takes up to 64
        // entries, instead of once per row.
        for (std::size_t j = 0; j < m_n; ++j) {
            Code* column = reinterpret_cast<Code*>(m_data.m_columns[j]);
            for (int32_t k = 0; k < m_rows; ++k)
                column[m_placeOf[k]] = codes[static_cast<std::size_t>(k) * m_n + j];
        }
    }

    CAstarData& m_data;
    std::size_t m_n;
    uint8_t* m_codes;
    int32_t* m_edgeSlots;
    int32_t m_placeOf[kRows];
    int32_t m_rows = 0;
};

// Undoes RowWriter::Add for one row, the separately kept diagonal included, so that Write can put
// out edge indices at any width.
void CAstarData::LoadRow(int32_t i, int32_t* entries) const {
    for (int32_t j = 0; j < m_count; ++j)
        entries[j] = j == i ? m_diagonal[i] : Edge(i, j);
}

// With width 1 or 2 an entry that is not a recorded out-edge cannot be stored: the caller
// starts again with width 4.
bool CAstarData::ComputeRows(TableMethod method, int32_t width) {
    if (!Allocate(width))
        return false;
    const std::size_t n = static_cast<std::size_t>(m_count);
    int32_t* entries = AllocateArray<int32_t>(n);
    int32_t* order = AllocateArray<int32_t>(n);
    bool ok = entries && order;
    if (ok) {
        // The inner scope ends the search before the function returns, which gives the graph its
        // own constraint and heuristic back.
        RowWriter writer(*this);
        CPairTableSearch search(*m_graph, method);
        ok = writer.IsReady() && search.IsReady();
        // Recovers the vertex at each place from m_place; PlaceRows does not keep its sorted list.
        for (int32_t i = 0; ok && i < m_count; ++i)
            order[m_place[i]] = i;
        // In place order, so that each block of rows fills runs of the columns.
        for (std::size_t p = 0; ok && p < n; ++p) {
            search.Row(order[p], entries, nullptr);
            ok = writer.Add(order[p], entries);
        }
        if (ok)
            writer.Flush();
    }
    LibraryFree(entries);
    LibraryFree(order);
    if (!ok)
        Release();
    return ok;
}

bool CAstarData::Compute(TableMethod method) {
    // Must precede the new count: the old columns are freed by the old one.
    Release();
    if (!m_graph)
        return false;
    m_count = m_graph->GetVertexCount();
    if (m_count < 1)
        return true;
    const int32_t width = ChooseWidth();
    // A narrow attempt that fails for whatever reason, memory included, is repeated with 4 bytes,
    // where Add accepts any entry. An empty graph has returned true above, without a table.
    if (!ComputeRows(method, width) && (width == 4 || !ComputeRows(method, 4)))
        return false;
    if (!IndexTargets()) {
        Release();
        return false;
    }
    return true;
}

bool CAstarData::ReadRows(CConfigNode* raw, int32_t width) {
    CBlockReader block(raw);
    const uint64_t n = static_cast<uint64_t>(m_count);
    // The exact size is tested first, so a block made for another vertex count is turned down
    // before any table memory is requested.
    if (!block.IsOpen() || block.Size() != kHeaderSize + 4 * n * n ||
        !block.ReadHeader(kTitle, kTitleLength) || !Allocate(width))
        return false;
    int32_t* entries = AllocateArray<int32_t>(static_cast<std::size_t>(n));
    bool ok = entries != nullptr;
    if (ok) {
        RowWriter writer(*this);
        ok = writer.IsReady();
        for (int32_t i = 0; ok && i < m_count; ++i) {
            // Rows are stored by vertex index, not by place, so here a block of rows scatters over
            // the columns; the result is the same.
            ok = block.ReadI32Array(entries, static_cast<uint32_t>(m_count));
            // Every entry off the diagonal is -1 or an edge that leaves its row's vertex.
            for (int32_t j = 0; ok && j < m_count; ++j) {
                if (i == j || entries[j] == -1)
                    continue;
                const CGraphEdge* edge = m_graph->GetEdge(entries[j]);
                // Ownership is judged by the edge's source, while the narrow codes need it in the
                // recorded out-edge list. An edge that meets the first but not the second makes
                // Add fail and leads to the 4-byte attempt.
                ok = edge && edge->source && edge->target && edge->source->index == i;
            }
            ok = ok && writer.Add(i, entries);
        }
        if (ok)
            writer.Flush();
    }
    LibraryFree(entries);
    if (!ok)
        Release();
    return ok;
}

bool CAstarData::Read(CConfigNode* node) {
    Release();
    // The count is the one taken at construction or by the last Compute; it is not refreshed from
    // the graph here.
    if (m_count < 1 || !m_graph || !node)
        return false;
    CConfigNode* raw = node->GetChild("RawData");
    if (!raw)
        return false;
    const int32_t width = ChooseWidth();
    if (!ReadRows(raw, width) && (width == 4 || !ReadRows(raw, 4)))
        return false;
    if (!IndexTargets()) {
        Release();
        return false;
    }
    return true;
}

// Writes 4-byte edge indices in vertex order whatever the width in memory, so the file depends on
// neither the codes nor the places.
bool CAstarData::Write(const char* path) {
    if (m_count < 1 || !m_columns)
        return false;
    int32_t* entries = AllocateArray<int32_t>(static_cast<std::size_t>(m_count));
    if (!entries)
        return false;
    CBlockWriter file(path);
    bool ok = file.IsOpen() && file.WriteHeader(kTitle, kTitleLength);
    for (int32_t i = 0; ok && i < m_count; ++i) {
        LoadRow(i, entries);
        ok = file.WriteI32Array(entries, static_cast<uint32_t>(m_count));
    }
    LibraryFree(entries);
    return ok && file.Ok();
}

int32_t CAstarData::GetEntry(int32_t from, int32_t to) const {
    // Edge must not be used for the diagonal, whose code is no edge; a computed table answers with
    // the vertex's own index there.
    if (!m_columns || from < 0 || to < 0 || from >= m_count || to >= m_count)
        return -1;
    return from == to ? m_diagonal[from] : Edge(from, to);
}

// With 8-byte pointers, 1000 vertices, 1-byte entries, 4000 recorded out-edges and 4000 edge
// indices this gives 8000 + 1,000,000 + 8000 + 20,004 + 16,000 = 1,052,004.
std::size_t CAstarData::GetMemorySize() const {
    if (!m_columns)
        return 0;
    const std::size_t n = static_cast<std::size_t>(m_count);
    const std::size_t slots = m_slotStart ? static_cast<std::size_t>(m_slotStart[m_count]) : 0;
    return n * sizeof(uint8_t*) + n * n * static_cast<std::size_t>(m_width) +
           2 * n * sizeof(int32_t) + (m_slotStart ? (n + 1 + slots) * sizeof(int32_t) : 0) +
           static_cast<std::size_t>(m_edgeSlots) * sizeof(int32_t);
}

bool CAstarData::GetPath(int32_t start, int32_t goal, CPathBuffer& buffer) const {
    // Cleared first, so the failing returns below leave a count of 0 even when points have already
    // been written.
    buffer.count = 0;
    buffer.cost = 0.0f;
    const CGraphVertex* first = m_graph ? m_graph->GetVertex(start) : nullptr;
    if (!m_columns || !first || buffer.capacity < 1 || start >= m_count || goal < 0 ||
        goal >= m_count)
        return false;
    buffer.graph = m_graph;
    buffer.vertexIndices[0] = start;
    buffer.positions[0] = first->data.position;
    buffer.pathObjects[0] = nullptr;
    if (start == goal) {
        buffer.edgeIndices[0] = -1;
        buffer.count = 1;
        buffer.truncated = false;
        return true;
    }
    // The walk goes from entry to entry through the edges' targets alone; the edges and
    // vertices themselves are read only to fill the buffer. A simple path has fewer than N
    // edges: more means the table loops.
    int32_t steps = 0;
    int32_t at = start;
    int32_t count = 1;
    while (count < buffer.capacity) {
        const int32_t e = Edge(at, goal);
        const int32_t next = Target(e);
        // A missing entry and a target outside the table both arrive as -1. With 4 vertices the
        // third step still passes, as 3 < 4, and a fourth fails.
        if (next < 0 || ++steps >= m_count)
            return false;
        const CGraphEdge* edge = m_graph->GetEdge(e);
        const CGraphVertex* vertex = m_graph->GetVertex(next);
        if (!edge || !vertex)
            return false;
        buffer.vertexIndices[count] = next;
        buffer.positions[count] = vertex->data.position;
        buffer.pathObjects[count] = nullptr;
        // The edge is stored with the point it leaves, one before the new one; the goal gets -1
        // instead.
        buffer.edgeIndices[count - 1] = e;
        buffer.pathObjects[count - 1] = edge->data.pathObject;
        ++count;
        at = next;
        if (at == goal) {
            buffer.edgeIndices[count - 1] = -1;
            buffer.count = count;
            buffer.truncated = false;
            return true;
        }
    }
    // Full before the goal: the last point names the edge that leads on, and the lengths
    // of the edges left over are summed.
    const int32_t onward = Edge(at, goal);
    // Not tested here: at differs from goal, so the loop below runs at least once and its first
    // pass checks this same edge before the pointer is used.
    const CGraphEdge* onwardEdge = m_graph->GetEdge(onward);
    float rest = 0.0f;
    while (at != goal) {
        const int32_t e = Edge(at, goal);
        const int32_t next = Target(e);
        const CGraphEdge* edge = m_graph->GetEdge(e);
        if (next < 0 || !edge || ++steps >= m_count)
            return false;
        // Adds lengths, not costs. With room for 3 points on a path of 5, the buffer names the
        // third edge as onward and the lengths of the third and fourth are summed.
        rest += edge->data.length;
        at = next;
    }
    buffer.edgeIndices[count - 1] = onward;
    buffer.pathObjects[count - 1] = onwardEdge->data.pathObject;
    buffer.cost += rest;
    buffer.count = count;
    buffer.truncated = true;
    return true;
}

// Comes last in both Compute and Read, as it needs the final vertex count. Targets are a copy;
// edges redirected later are not followed until the table is made again.
bool CAstarData::IndexTargets() {
    LibraryFree(m_targets);
    m_targets = nullptr;
    m_edgeSlots = 0;
    const int32_t slots = m_graph->GetHighestEdgeIndex() + 1;
    // Without edges there is no array, and a slot count of 0 makes Target answer -1 for any edge.
    if (slots < 1)
        return true;
    m_targets = AllocateArray<int32_t>(static_cast<std::size_t>(slots));
    if (!m_targets)
        return false;
    m_edgeSlots = slots;
    for (int32_t e = 0; e < slots; ++e) {
        const CGraphEdge* edge = m_graph->GetEdge(e);
        const int32_t t = edge && edge->target ? edge->target->index : -1;
        // Targets at or beyond the vertex count have no row, so a walk that would enter one stops
        // with a failure instead of reading past the table.
        m_targets[e] = t < m_count ? t : -1;
    }
    return true;
}

} // namespace Zelm
