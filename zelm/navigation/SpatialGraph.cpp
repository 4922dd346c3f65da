/*
 * Stores a directed graph as two tables of pointers, where an element's index field equals its
 * slot, and each edge is also listed in the out-list of its source and the in-list of its target.
 * Additions run through SetVertex or SetEdge, which grow the table, fill the slot and, for an
 * edge, link both ends. Removal unlinks first, then deletes, and leaves a hole, so other indices
 * stay valid until an insertion or a compaction renumbers them. Changes to the tables draw a new
 * version number, by which derived data such as the A* layout can notice that it is stale.
 */
#include "zelm/navigation/SpatialGraph.h"

#include "zelm/core/Memory.h"
#include "zelm/navigation/AstarLayout.h"
#include "zelm/navigation/AstarSearch.h"

#include <cmath>
#include <cstring>

namespace Zelm {

namespace {

// Reallocates table to capacity entries, keeping entries 0 ... highest, nulls beyond.
template <class T> bool ResizeTable(T**& table, int32_t& capacity, int32_t highest, int64_t size) {
    // The new block is obtained before the old one is touched, so a failed allocation leaves table
    // and capacity as they were. size must exceed highest, or the copy would run past the end.
    T** grown = AllocateArray<T*>(static_cast<std::size_t>(size));
    if (!grown)
        return false;
    for (int32_t i = 0; i <= highest; ++i)
        grown[i] = table[i];
    LibraryFree(table);
    table = grown;
    capacity = static_cast<int32_t>(size);
    return true;
}

// Grows table until index fits: 64 entries first, then doubling.
template <class T> bool GrowTable(T**& table, int32_t& capacity, int32_t highest, int32_t index) {
    if (index < capacity)
        return true;
    // A table holds at most INT32_MAX entries, so the last usable index is INT32_MAX - 1.
    if (index < 0 || index == INT32_MAX)
        return false;
    // 64-bit arithmetic lets the doubling pass INT32_MAX without overflow before it is clamped. An
    // empty table asked for index 100 goes 0, 64, 128 and gets 128 entries.
    int64_t size = capacity;
    while (index >= size)
        size = size == 0 ? 64 : size * 2;
    if (size > INT32_MAX)
        size = INT32_MAX;
    return ResizeTable(table, capacity, highest, size);
}

// Moves the non-null entries down over the holes in one pass, keeping their order; true when
// an entry moved.
template <class T, class Moved>
bool CompactTable(T** table, int32_t& highest, int32_t count, Moved moved) {
    // count must be the number of non-null entries up to highest. For A, null, B with highest 2
    // and count 2, B moves from slot 2 to 1, moved(2, 1) is called and highest becomes 1. Holes at
    // the end alone lower highest without a move, so the answer is then false.
    bool any = false;
    int32_t write = 0;
    for (int32_t read = 0; read <= highest; ++read) {
        T* item = table[read];
        if (!item)
            continue;
        if (read != write) {
            table[write] = item;
            table[read] = nullptr;
            item->index = write;
            moved(read, write);
            any = true;
        }
        ++write;
    }
    highest = count - 1;
    return any;
}

} // namespace

// ---- CGraphVertex

CGraphVertex::~CGraphVertex() {
    // A* keeps pointers to vertices outside the graph's tables, so it is told before the memory
    // goes. Only the two pointer arrays are freed here; the edges they name belong to the graph.
    AstarForgetVertex(this);
    LibraryFree(m_out.edges);
    LibraryFree(m_in.edges);
}

// capacity must be at least list.count. On failure the list keeps its old array.
bool CGraphVertex::Resize(EdgeList& list, int32_t capacity) {
    CGraphEdge** edges = AllocateArray<CGraphEdge*>(static_cast<std::size_t>(capacity));
    if (!edges)
        return false;
    for (int32_t i = 0; i < list.count; ++i)
        edges[i] = list.edges[i];
    LibraryFree(list.edges);
    list.edges = edges;
    list.capacity = capacity;
    return true;
}

bool CGraphVertex::Append(EdgeList& list, CGraphEdge* edge) {
    if (list.count == list.capacity) {
        // Capacity runs 4, 8, 16 and so on; above half of INT32_MAX another doubling would
        // overflow.
        if (list.capacity > INT32_MAX / 2)
            return false;
        if (!Resize(list, list.capacity == 0 ? 4 : list.capacity * 2))
            return false;
    }
    list.edges[list.count++] = edge;
    return true;
}

// Takes out the first match and closes the gap, so the remaining edges stay packed and in order,
// as loops over OutEdges() and InEdges() need. The cost grows with the length of the list, except
// that removing the last entry shifts nothing.
bool CGraphVertex::Remove(EdgeList& list, CGraphEdge* edge) {
    for (int32_t i = 0; i < list.count; ++i) {
        if (list.edges[i] != edge)
            continue;
        for (int32_t j = i + 1; j < list.count; ++j)
            list.edges[j - 1] = list.edges[j];
        list.edges[--list.count] = nullptr;
        return true;
    }
    return false;
}

// Sets the exact capacity asked for, without rounding up, and never shrinks a list.
bool CGraphVertex::Reserve(EdgeList& list, int32_t n) {
    if (n <= 0)
        return false;
    if (n <= list.capacity)
        return true;
    return Resize(list, n);
}

// ---- CGraphEdge

CGraphEdge::~CGraphEdge() {
    AstarForgetEdge(this);
}

// ---- CSpatialGraph

CSpatialGraph::CSpatialGraph() : m_vertexVersion(NextVersion()), m_edgeVersion(NextVersion()) {}

// Virtual calls made during destruction stop at this class, so Clear uses CSpatialGraph's own
// DeleteVertex and DeleteEdge here, not a derived class's overrides.
CSpatialGraph::~CSpatialGraph() {
    Clear();
}

CAstarLayout* CSpatialGraph::GetAstarLayout() {
    if (!m_astarLayout)
        m_astarLayout = new CAstarLayout;
    return m_astarLayout;
}

// The first version handed out is 1, and later ones only rise.
uint64_t CSpatialGraph::NextVersion() {
    static uint64_t s_version = 0;
    return ++s_version;
}

void CSpatialGraph::OnVertexMoved(int32_t, int32_t) {}
void CSpatialGraph::OnEdgeMoved(int32_t, int32_t) {}

bool CSpatialGraph::ReserveVertices(int32_t count) {
    return count <= m_vertexCapacity ||
           ResizeTable(m_vertices, m_vertexCapacity, m_highestVertex, count);
}

bool CSpatialGraph::ReserveEdges(int32_t count) {
    return count <= m_edgeCapacity || ResizeTable(m_edges, m_edgeCapacity, m_highestEdge, count);
}

// Empties both tables and returns them to their initial state, with highest at -1 so that the next
// append gets index 0. The coverage distance, constraint, heuristic and vertex grid are not
// touched.
bool CSpatialGraph::Clear() {
    VerticesChanged();
    EdgesChanged();
    delete m_astarLayout;
    m_astarLayout = nullptr;
    for (int32_t i = 0; i <= m_highestVertex; ++i) {
        if (m_vertices[i]) {
            // DeleteVertex finds the object through the table, so the slot may be nulled only
            // afterwards.
            DeleteVertex(i);
            m_vertices[i] = nullptr;
            --m_vertexCount;
        }
    }
    LibraryFree(m_vertices);
    m_vertices = nullptr;
    m_vertexCount = 0;
    m_vertexCapacity = 0;
    m_highestVertex = -1;
    for (int32_t i = 0; i <= m_highestEdge; ++i) {
        if (m_edges[i]) {
            DeleteEdge(i);
            m_edges[i] = nullptr;
            --m_edgeCount;
        }
    }
    LibraryFree(m_edges);
    m_edges = nullptr;
    m_edgeCount = 0;
    m_edgeCapacity = 0;
    m_highestEdge = -1;
    return true;
}

int32_t CSpatialGraph::AddVertex(const CVertexData& data, int32_t index) {
    // Resolved here as well as in SetVertex, because the caller needs the actual number back.
    // Appending goes after the highest index and does not fill holes.
    if (index == -1)
        index = m_highestVertex + 1;
    CGraphVertex* vertex = new CGraphVertex(data);
    if (!vertex)
        return -1;
    return SetVertex(vertex, index) ? index : -1;
}

bool CSpatialGraph::SetVertex(CGraphVertex* vertex, int32_t index) {
    if (!vertex)
        return false;
    if (index == -1)
        index = m_highestVertex + 1;
    // Growing comes before the old occupant is deleted, so a refused call leaves the table's
    // contents unchanged.
    if (index < 0 || !GrowTable(m_vertices, m_vertexCapacity, m_highestVertex, index)) {
        delete vertex;
        return false;
    }
    // Replacing a vertex lowers the count here and raises it again below, so the total stays the
    // same. Slots above the highest index are not looked at.
    if (index <= m_highestVertex && m_vertices[index]) {
        DeleteVertex(index);
        --m_vertexCount;
    }
    VerticesChanged();
    m_vertices[index] = vertex;
    vertex->index = index;
    ++m_vertexCount;
    if (index > m_highestVertex)
        m_highestVertex = index;
    return true;
}

// Makes an empty slot at index without changing the vertex count; index must lie between 0 and
// highest + 1. With highest 2 and index 1, slot 2 moves to 3, slot 1 to 2, slot 1 becomes null and
// highest becomes 3.
bool CSpatialGraph::OpenVertexHole(int32_t index) {
    if (!GrowTable(m_vertices, m_vertexCapacity, m_highestVertex, m_highestVertex + 1))
        return false;
    VerticesChanged();
    if (index <= m_highestVertex)
        AstarForgetVertexOrder(this);
    // Runs from the top down, since going upwards would overwrite entries not yet moved.
    for (int32_t i = m_highestVertex; i >= index; --i) {
        CGraphVertex* moved = m_vertices[i];
        m_vertices[i + 1] = moved;
        if (moved) {
            moved->index = i + 1;
            OnVertexMoved(i, i + 1);
        }
    }
    ++m_highestVertex;
    m_vertices[index] = nullptr;
    return true;
}

bool CSpatialGraph::OpenEdgeHole(int32_t index) {
    if (!GrowTable(m_edges, m_edgeCapacity, m_highestEdge, m_highestEdge + 1))
        return false;
    EdgesChanged();
    for (int32_t i = m_highestEdge; i >= index; --i) {
        CGraphEdge* moved = m_edges[i];
        m_edges[i + 1] = moved;
        if (moved) {
            moved->index = i + 1;
            OnEdgeMoved(i, i + 1);
        }
    }
    ++m_highestEdge;
    m_edges[index] = nullptr;
    return true;
}

bool CSpatialGraph::InsertVertex(CGraphVertex* vertex, int32_t index) {
    if (index == -1)
        index = m_highestVertex + 1;
    if (!vertex || index < 0 || index > m_highestVertex + 1 || !OpenVertexHole(index))
        return false;
    // The slot is now empty and within capacity, so SetVertex neither deletes an occupant nor has
    // to grow the table.
    return SetVertex(vertex, index);
}

bool CSpatialGraph::RemoveVertex(int32_t index) {
    CGraphVertex* vertex = GetVertex(index);
    if (!vertex)
        return false;
    // Counting down matters: RemoveEdge shortens this very list, and taking the last entry leaves
    // the lower positions in place.
    for (int32_t i = vertex->GetOutEdgeCount() - 1; i >= 0; --i)
        RemoveEdge(vertex->GetOutEdge(i)->index);
    // Self-loops went with the out-edges; the rest of the in-edges follow.
    for (int32_t i = vertex->GetInEdgeCount() - 1; i >= 0; --i)
        RemoveEdge(vertex->GetInEdge(i)->index);
    DeleteVertex(index);
    VerticesChanged();
    // The highest index is not lowered, even when the last vertex goes; compaction does that.
    m_vertices[index] = nullptr;
    --m_vertexCount;
    return true;
}

int32_t CSpatialGraph::AddEdge(const CEdgeData& data, CGraphVertex* source, CGraphVertex* target,
                               int32_t index) {
    if (!source || !target)
        return -1;
    // Keeps one edge per ordered pair: for an existing connection, data and index are ignored.
    // SetEdge and InsertEdge make no such check.
    if (CGraphEdge* existing = FindEdge(source, target))
        return existing->index;
    if (index == -1)
        index = m_highestEdge + 1;
    CGraphEdge* edge = new CGraphEdge(data);
    if (!edge)
        return -1;
    return SetEdge(edge, source, target, index) ? index : -1;
}

bool CSpatialGraph::SetEdge(CGraphEdge* edge, CGraphVertex* source, CGraphVertex* target,
                            int32_t index) {
    if (!edge)
        return false;
    if (index == -1)
        index = m_highestEdge + 1;
    if (!source || !target || index < 0 ||
        !GrowTable(m_edges, m_edgeCapacity, m_highestEdge, index)) {
        delete edge;
        return false;
    }
    if (index <= m_highestEdge && m_edges[index]) {
        DeleteEdge(index);
        --m_edgeCount;
    }
    EdgesChanged();
    m_edges[index] = edge;
    edge->index = index;
    ++m_edgeCount;
    if (index > m_highestEdge)
        m_highestEdge = index;
    edge->source = source;
    edge->target = target;
    // An edge ends up in both lists or in neither: if the in-list cannot grow, the out-link is
    // undone before the edge is deleted. The highest index keeps its raised value, and lookups and
    // walks treat the empty slot as a hole.
    if (source->AddOutEdge(edge)) {
        if (target->AddInEdge(edge))
            return true;
        source->RemoveOutEdge(edge);
    }
    delete edge;
    m_edges[index] = nullptr;
    --m_edgeCount;
    return false;
}

bool CSpatialGraph::InsertEdge(CGraphEdge* edge, CGraphVertex* source, CGraphVertex* target,
                               int32_t index) {
    if (index == -1)
        index = m_highestEdge + 1;
    if (!edge || index < 0 || index > m_highestEdge + 1 || !OpenEdgeHole(index))
        return false;
    return SetEdge(edge, source, target, index);
}

bool CSpatialGraph::RemoveEdge(int32_t index) {
    CGraphEdge* edge = GetEdge(index);
    if (!edge)
        return false;
    // Both lists hold plain pointers to the edge, so it must leave them before it is deleted.
    if (!edge->source || !edge->source->RemoveOutEdge(edge))
        return false;
    EdgesChanged();
    if (!edge->target || !edge->target->RemoveInEdge(edge))
        return false;
    DeleteEdge(index);
    m_edges[index] = nullptr;
    --m_edgeCount;
    return true;
}

void CSpatialGraph::CompactVertexTable() {
    // Without holes the highest index is exactly count - 1. The test must come before
    // CompactTable, which makes the two agree. Edges refer to vertices by pointer, so renumbering
    // needs no relinking.
    if (m_highestVertex != m_vertexCount - 1)
        VerticesChanged();
    if (CompactTable(m_vertices, m_highestVertex, m_vertexCount,
                     [this](int32_t from, int32_t to) { OnVertexMoved(from, to); }))
        AstarForgetVertexOrder(this);
}

void CSpatialGraph::CompactEdgeTable() {
    if (m_highestEdge != m_edgeCount - 1)
        EdgesChanged();
    CompactTable(m_edges, m_highestEdge, m_edgeCount,
                 [this](int32_t from, int32_t to) { OnEdgeMoved(from, to); });
}

bool CSpatialGraph::CompactVertices() {
    CompactVertexTable();
    return true;
}

bool CSpatialGraph::CompactEdges() {
    CompactEdgeTable();
    return true;
}

void CSpatialGraph::CompactGraph() {
    CompactVertexTable();
    CompactEdgeTable();
}

void CSpatialGraph::DeleteVertex(int32_t index) {
    if (CGraphVertex* vertex = GetVertex(index)) {
        VerticesChanged();
        delete vertex;
    }
}

void CSpatialGraph::DeleteEdge(int32_t index) {
    if (CGraphEdge* edge = GetEdge(index)) {
        EdgesChanged();
        delete edge;
    }
}

CGraphVertex* CSpatialGraph::AddVertexAtPosition(const CVector3& position) {
    // When AddVertex fails it gives -1, for which GetVertex answers null.
    return GetVertex(AddVertex(CVertexData(position), -1));
}

float CSpatialGraph::GetCoverageDistance() {
    // A positive value is reused even if edges change later; SetCoverageDistance(0) makes the next
    // call measure again. A result of 0, from a graph without plain edges, is not reused.
    if (m_coverage > 0.0f)
        return m_coverage;
    float longest = 0.0f;
    for (int32_t i = 0; i <= m_highestEdge; ++i) {
        const CGraphEdge* edge = m_edges[i];
        if (!edge || edge->data.pathObject)
            continue;
        // Measured between the end positions, not taken from data.length. Comparing squares leaves
        // a single root for the end: a longest edge of 4 units has square 16 and gives 1.5 * 4 =
        // 6.
        float squared = SquaredDistance(edge->source->data.position, edge->target->data.position);
        if (squared > longest)
            longest = squared;
    }
    m_coverage = 1.5f * std::sqrt(longest);
    return m_coverage;
}

CGraphEdge* FindEdge(const CGraphVertex* source, const CGraphVertex* target) {
    if (!source || !target)
        return nullptr;
    CGraphEdge* const* edges = source->OutEdges();
    for (int32_t i = 0, n = source->GetOutEdgeCount(); i < n; ++i)
        if (edges[i]->target == target)
            return edges[i];
    return nullptr;
}

// ---- CGraphVisitor

bool CGraphVisitor::VisitVertices(CGraphVisitor& visitor, CSpatialGraph& graph) {
    // Called even for an empty graph, before the first visit. The highest index is read again on
    // each pass, so the walk follows a table that changes during a visit.
    visitor.BeginVertices(&graph);
    for (int32_t i = 0; i <= graph.GetHighestVertexIndex(); ++i) {
        CGraphVertex* vertex = graph.GetVertex(i);
        if (vertex && !visitor.VisitVertex(vertex))
            return false;
    }
    return true;
}

bool CGraphVisitor::VisitEdges(CGraphVisitor& visitor, CSpatialGraph& graph) {
    visitor.BeginEdges(&graph);
    for (int32_t i = 0; i <= graph.GetHighestEdgeIndex(); ++i) {
        CGraphEdge* edge = graph.GetEdge(i);
        if (edge && !visitor.VisitEdge(edge))
            return false;
    }
    return true;
}

} // namespace Zelm
