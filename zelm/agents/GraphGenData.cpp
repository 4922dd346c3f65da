/*
 * Stores the generator's records for the vertices and edges of a graph in two arrays addressed by
 * element index. The constructor only fixes the capacities; Read makes the arrays, so lookups give
 * null until it has run. A lookup past the end enlarges its array and moves the records, so a
 * record pointer holds only until the next lookup that grows the same array.
 */
#include "zelm/agents/GraphGenData.h"

#include "zelm/core/Library.h"
#include "zelm/core/Memory.h"
#include "zelm/navigation/SpatialGraph.h"

namespace Zelm {

namespace {
CGraphData* CreateGraphGenData(CSpatialGraph* graph) {
    return new CGraphGenData(graph);
}

// The comparison is signed, so a negative count also gives the minimum: 300 becomes 10000, while
// 12000 stays.
uint32_t AtLeastMinimum(int32_t count) {
    return count > static_cast<int32_t>(CGraphGenData::kMinCapacity) ? static_cast<uint32_t>(count)
                                                                     : CGraphGenData::kMinCapacity;
}

// Grows records to twice index, keeping every record at its index.
template <class T> T* Record(T*& records, uint32_t& capacity, int32_t index) {
    if (index < 0 || !records)
        return nullptr;
    const uint32_t at = static_cast<uint32_t>(index);
    if (at >= capacity) {
        // Capacities start at 10000 or more, so an index that gets here is large enough for its
        // double to lie beyond it: index 10000 gives 20000 records.
        const std::size_t grown = 2 * static_cast<std::size_t>(at);
        T* larger = AllocateArray<T>(grown);
        if (!larger)
            return nullptr;
        for (uint32_t i = 0; i < capacity; ++i)
            larger[i] = records[i];
        // The old array is freed only after the copy, and a failed allocation above leaves it in
        // use.
        FreeArray(records, capacity);
        records = larger;
        capacity = static_cast<uint32_t>(grown);
    }
    return &records[at];
}
} // namespace

CDataClassInfo CGraphGenData::s_classInfo("CGraphGenData", CreateGraphGenData);

CGraphGenVertex::CGraphGenVertex() {
    for (int32_t i = 0; i < kSectorSlots; ++i) {
        sectorPoints[i] = CVector3(0.0f, 0.0f, 0.0f);
        sectorOpen[i] = 1;
    }
}

CGraphGenData::CGraphGenData(CSpatialGraph* graph)
    : m_graph(graph), m_vertexCapacity(AtLeastMinimum(graph ? graph->GetVertexCount() : 0)),
      m_edgeCapacity(AtLeastMinimum(graph ? graph->GetEdgeCount() : 0)) {}

CGraphGenData::~CGraphGenData() {
    FreeArray(m_vertices, m_vertexCapacity);
    FreeArray(m_edges, m_edgeCapacity);
}

bool CGraphGenData::Read(CConfigNode*) {
    // A repeated Read starts again with fresh records but keeps any capacity gained by growth.
    FreeArray(m_vertices, m_vertexCapacity);
    FreeArray(m_edges, m_edgeCapacity);
    m_vertices = AllocateArray<CGraphGenVertex>(m_vertexCapacity);
    m_edges = AllocateArray<CGraphGenEdge>(m_edgeCapacity);
    return m_vertices && m_edges;
}

bool CGraphGenData::Write(const char* path) {
    const LibraryParameters& host = GetLibraryParameters();
    if (!path || !host.openFile || !host.closeFile)
        return false;
    void* file = host.openFile(path, "wb");
    if (!file)
        return false;
    host.closeFile(file);
    return true;
}

CGraphGenVertex* CGraphGenData::GetVertexRecord(int32_t index) {
    return Record(m_vertices, m_vertexCapacity, index);
}

CGraphGenEdge* CGraphGenData::GetEdgeRecord(int32_t index) {
    return Record(m_edges, m_edgeCapacity, index);
}

} // namespace Zelm
