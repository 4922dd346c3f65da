#pragma once
#include "zelm/core/BaseObject.h"
#include "zelm/core/Vector3.h"

#include <cstdint>
#include <memory>

namespace Zelm {

class CAstarLayout;
class CConfigNode;
class CDataReader;
class CConstraint;
class CHeuristic;
class CPathObject;
class CGraphVertex;
class CGraphEdge;
class CSpatialGraph;
class CVertexGrid;

// A vertex's place and the search values A* leaves in it.
class CVertexData : public CBaseObject {
public:
    CVertexData() : position(0.0f, 0.0f, 0.0f) {}
    explicit CVertexData(const CVector3& at) : position(at) {}

    CVector3 position;
    float f = -1.0f;
    float g = -1.0f;
    float h = -1.0f;
    // Set while this vertex is the start of a running or suspended search.
    uint8_t startMarker = 0;
    CGraphVertex* parentVertex = nullptr;
    CGraphEdge* parentEdge = nullptr;
};

class CEdgeData : public CBaseObject {
public:
    float length = 0.0f;
    // Cost of crossing, as written by the last A* expansion.
    float cost = 0.0f;
    // Exactly 1: never crossed by A*.
    uint8_t disabled = 0;
    // Top of the stack of path objects that govern the edge; null for a plain edge.
    CPathObject* pathObject = nullptr;
};

class CGraphVertex : public CBaseObject {
public:
    explicit CGraphVertex(const CVertexData& from) : data(from) {}
    ~CGraphVertex() override;
    CGraphVertex(const CGraphVertex&) = delete;
    CGraphVertex& operator=(const CGraphVertex&) = delete;

    bool AddOutEdge(CGraphEdge* edge) { return Append(m_out, edge); }
    bool AddInEdge(CGraphEdge* edge) { return Append(m_in, edge); }
    bool RemoveOutEdge(CGraphEdge* edge) { return Remove(m_out, edge); }
    bool RemoveInEdge(CGraphEdge* edge) { return Remove(m_in, edge); }
    // Makes room for n entries at once; false for n = 0 or when the allocation fails.
    bool ReserveOutEdges(int32_t n) { return Reserve(m_out, n); }
    bool ReserveInEdges(int32_t n) { return Reserve(m_in, n); }
    // The n-th edge of the list, or null.
    CGraphEdge* GetOutEdge(int32_t n) const { return At(m_out, n); }
    CGraphEdge* GetInEdge(int32_t n) const { return At(m_in, n); }

    int32_t GetIndex() const { return index; }
    int32_t GetOutEdgeCount() const { return m_out.count; }
    int32_t GetInEdgeCount() const { return m_in.count; }
    int32_t GetOutEdgeCapacity() const { return m_out.capacity; }
    int32_t GetInEdgeCapacity() const { return m_in.capacity; }
    // The packed arrays themselves (count entries), for tight loops.
    CGraphEdge* const* OutEdges() const { return m_out.edges; }
    CGraphEdge* const* InEdges() const { return m_in.edges; }

    int32_t index = -1;
    CVertexData data;

private:
    struct EdgeList {
        CGraphEdge** edges = nullptr;
        int32_t count = 0;
        int32_t capacity = 0;
    };
    static bool Append(EdgeList& list, CGraphEdge* edge);
    static bool Remove(EdgeList& list, CGraphEdge* edge);
    static bool Reserve(EdgeList& list, int32_t n);
    static bool Resize(EdgeList& list, int32_t capacity);
    static CGraphEdge* At(const EdgeList& list, int32_t n) {
        return n >= 0 && n < list.count ? list.edges[n] : nullptr;
    }

    EdgeList m_out;
    EdgeList m_in;
};

class CGraphEdge : public CBaseObject {
public:
    explicit CGraphEdge(const CEdgeData& from) { data = from; }
    ~CGraphEdge() override;
    CGraphEdge(const CGraphEdge&) = delete;
    CGraphEdge& operator=(const CGraphEdge&) = delete;

    int32_t GetIndex() const { return index; }

    CEdgeData data;
    CGraphVertex* source = nullptr;
    CGraphVertex* target = nullptr;
    int32_t index = -1;
};

// Frees a graph's vertex grid (VertexGrid.cpp).
struct CVertexGridDeleter {
    void operator()(CVertexGrid* grid) const;
};

// Directed graph over two index tables that may hold holes (null entries) until compacted.
// The graph owns its vertices, edges and tables; constraint and heuristic are borrowed.
//
// Change versions. Code that keeps something derived from the graph (a search layout, a
// spatial index) remembers the versions it was built from and rebuilds when one differs:
// - GetVertexVersion() changes when a vertex is added, set, inserted, removed, deleted or
//   renumbered (insertion, compaction), when the graph is cleared or read, and at
//   NotifyPositionsChanged();
// - GetEdgeVersion() changes when an edge is added, set, inserted, removed, deleted or
//   renumbered, when a vertex goes with its edges, when the graph is cleared or read, and at
//   NotifyEdgesChanged().
// The graph's own methods keep both up to date. The data fields are public, so whoever writes
// them directly tells the graph afterwards: a vertex's position -> NotifyPositionsChanged();
// an edge's length, cost, disabled byte or path object -> NotifyEdgesChanged(). (A*'s own
// search values -- f, g, h, parents, start marker, and the cost it writes while expanding --
// need no notice.) Versions are drawn from one counter shared by all graphs, so two graphs,
// or a graph and a later one at the same address, never show the same version.
class CSpatialGraph : public CBaseObject {
public:
    CSpatialGraph();
    ~CSpatialGraph() override;
    CSpatialGraph(const CSpatialGraph&) = delete;
    CSpatialGraph& operator=(const CSpatialGraph&) = delete;

    // Raised for each element that changes index in an insertion or a compaction.
    virtual void OnVertexMoved(int32_t oldIndex, int32_t newIndex);
    virtual void OnEdgeMoved(int32_t oldIndex, int32_t newIndex);

    // Stores a copy of data; index -1 appends. The index used, or -1 when out of memory.
    virtual int32_t AddVertex(const CVertexData& data, int32_t index);
    // Takes ownership of vertex and stores it at a free index (-1 appends); false, with the
    // vertex deleted, for a negative index or when the table cannot grow.
    virtual bool SetVertex(CGraphVertex* vertex, int32_t index);
    // Shifts the entries from index up by one (index -1 appends); fails above highest + 1.
    virtual bool InsertVertex(CGraphVertex* vertex, int32_t index);
    // Removes the vertex and every edge that leaves or reaches it.
    virtual bool RemoveVertex(int32_t index);
    // Index of the new edge, of an existing source -> target edge, or -1.
    virtual int32_t AddEdge(const CEdgeData& data, CGraphVertex* source, CGraphVertex* target,
                            int32_t index);
    // Takes ownership of edge, stores and links it; false, with the edge deleted, on failure.
    virtual bool SetEdge(CGraphEdge* edge, CGraphVertex* source, CGraphVertex* target,
                         int32_t index);
    virtual bool InsertEdge(CGraphEdge* edge, CGraphVertex* source, CGraphVertex* target,
                            int32_t index);
    virtual bool RemoveEdge(int32_t index);
    virtual bool CompactVertices();
    virtual bool CompactEdges();
    virtual bool IsValid() { return true; }
    // Deletes the object at the entry only: table, count and links are left as they are.
    virtual void DeleteVertex(int32_t index);
    virtual void DeleteEdge(int32_t index);

    bool Clear();
    CGraphVertex* GetVertex(int32_t index) const {
        return index >= 0 && index <= m_highestVertex ? m_vertices[index] : nullptr;
    }
    CGraphEdge* GetEdge(int32_t index) const {
        return index >= 0 && index <= m_highestEdge ? m_edges[index] : nullptr;
    }
    CGraphVertex* AddVertexAtPosition(const CVector3& position);
    // Renumbers vertices, then edges, densely in their order.
    void CompactGraph();
    void SetCoverageDistance(float distance) { m_coverage = distance < 0.0f ? 0.0f : distance; }
    // The stored distance, or 1.5 times the longest plain edge (stored when not 0).
    float GetCoverageDistance();

    int32_t GetVertexCount() const { return m_vertexCount; }
    int32_t GetEdgeCount() const { return m_edgeCount; }
    int32_t GetHighestVertexIndex() const { return m_highestVertex; }
    int32_t GetHighestEdgeIndex() const { return m_highestEdge; }
    int32_t GetVertexCapacity() const { return m_vertexCapacity; }
    int32_t GetEdgeCapacity() const { return m_edgeCapacity; }
    // Sizes a table to exactly count entries when it holds fewer (the readers size it once);
    // false when out of memory.
    bool ReserveVertices(int32_t count);
    bool ReserveEdges(int32_t count);

    uint64_t GetVertexVersion() const { return m_vertexVersion; }
    uint64_t GetEdgeVersion() const { return m_edgeVersion; }
    // After writing vertex positions directly.
    void NotifyPositionsChanged() { m_vertexVersion = NextVersion(); }
    // After writing edge lengths, costs, disabled bytes or path objects directly.
    void NotifyEdgesChanged() { m_edgeVersion = NextVersion(); }

    // The A* engine's packed copy of the graph, made on first use and kept up to date by the
    // engine through the versions; null when out of memory. Freed with the graph or by Clear.
    CAstarLayout* GetAstarLayout();

    // Graph blocks ("Brevaxa Spatial graph"): from a raw-data node through a data reader, or
    // from and to a standalone file through the host's file callbacks. A block that is short,
    // or whose counts or indices it cannot hold, is refused and leaves the graph empty.
    bool ReadSpatialGraph(CDataReader* reader, CConfigNode* rawData);
    // Through the data reader of the current world; false without one.
    bool ReadSpatialGraph(CConfigNode* rawData);
    bool ReadSpatialGraphFile(const char* path);
    bool WriteSpatialGraphFile(const char* path);

    CConstraint* constraint = nullptr;
    CHeuristic* heuristic = nullptr;
    // The vertex searches' grid over the vertices, made by them on first use and kept up to
    // date through the vertex version (VertexGrid.h); freed with the graph.
    std::unique_ptr<CVertexGrid, CVertexGridDeleter> vertexGrid;

private:
    static uint64_t NextVersion();
    void VerticesChanged() { m_vertexVersion = NextVersion(); }
    void EdgesChanged() { m_edgeVersion = NextVersion(); }
    bool OpenVertexHole(int32_t index);
    bool OpenEdgeHole(int32_t index);
    void CompactVertexTable();
    void CompactEdgeTable();

    CGraphVertex** m_vertices = nullptr;
    CGraphEdge** m_edges = nullptr;
    int32_t m_vertexCount = 0;
    int32_t m_edgeCount = 0;
    int32_t m_highestVertex = -1;
    int32_t m_highestEdge = -1;
    int32_t m_vertexCapacity = 0;
    int32_t m_edgeCapacity = 0;
    float m_coverage = 0.0f;
    uint64_t m_vertexVersion;
    uint64_t m_edgeVersion;
    CAstarLayout* m_astarLayout = nullptr;
};

// The first out-edge of source that reaches target, or null.
CGraphEdge* FindEdge(const CGraphVertex* source, const CGraphVertex* target);

// Walks every vertex or every edge of a graph in index order.
class CGraphVisitor {
public:
    virtual void BeginVertices(CSpatialGraph*) {}
    virtual void BeginEdges(CSpatialGraph*) {}
    // False stops the walk.
    virtual bool VisitVertex(CGraphVertex*) { return true; }
    virtual bool VisitEdge(CGraphEdge*) { return true; }

    // False as soon as a visit answers false.
    static bool VisitVertices(CGraphVisitor& visitor, CSpatialGraph& graph);
    static bool VisitEdges(CGraphVisitor& visitor, CSpatialGraph& graph);

protected:
    ~CGraphVisitor() = default;
};

} // namespace Zelm
