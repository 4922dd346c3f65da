#pragma once
#include "zelm/core/Vector3.h"
#include "zelm/navigation/GraphManager.h"

#include <cstdint>

namespace Zelm {

class CSpatialGraph;

// The graph generator's state of one vertex of the graph it builds.
class CGraphGenVertex : public CBaseObject {
public:
    static constexpr int32_t kSectorSlots = 36;

    CGraphGenVertex();

    // No sector is left to walk to.
    uint8_t explored = 0;
    // The vertex stands where a seed segment ends.
    uint8_t seed = 0;
    // Slot of the explorer that took the vertex, -1 none.
    int32_t owner = -1;
    float radius = 0.0f;
    CVector3 sectorPoints[kSectorSlots];
    // Obstruction of each sector; lower is more open.
    float sectorValues[kSectorSlots] = {};
    uint8_t sectorOpen[kSectorSlots];
};

class CGraphGenEdge : public CBaseObject {
public:
    // Taken by a phase step; not offered again.
    uint8_t tested = 0;
    // Comes from a seed segment: never removed or walked.
    uint8_t seed = 0;
};

// The generator's working store: one record per vertex and per edge index of a graph.
// Records follow indices, not elements: a compaction does not move them.
class CGraphGenData : public CGraphData {
public:
    static CDataClassInfo s_classInfo;
    static constexpr uint32_t kMinCapacity = 10000;

    explicit CGraphGenData(CSpatialGraph* graph);
    ~CGraphGenData() override;
    CGraphGenData(const CGraphGenData&) = delete;
    CGraphGenData& operator=(const CGraphGenData&) = delete;

    // Makes both record arrays at their capacities; the node is not used.
    bool Read(CConfigNode* node) override;
    const CDataClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool Compute() override { return true; }
    // Creates an empty file: true when the path could be opened for writing.
    bool Write(const char* path) override;

    // The record of that index; an index past the end grows the array to twice the index.
    // Null for a negative index, before Read, or when memory runs out.
    CGraphGenVertex* GetVertexRecord(int32_t index);
    CGraphGenEdge* GetEdgeRecord(int32_t index);

    CSpatialGraph* GetGraph() const { return m_graph; }
    uint32_t GetVertexCapacity() const { return m_vertexCapacity; }
    uint32_t GetEdgeCapacity() const { return m_edgeCapacity; }

private:
    CSpatialGraph* m_graph;
    CGraphGenVertex* m_vertices = nullptr;
    uint32_t m_vertexCapacity;
    CGraphGenEdge* m_edges = nullptr;
    uint32_t m_edgeCapacity;
};

} // namespace Zelm
