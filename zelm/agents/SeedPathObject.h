#pragma once
#include "zelm/navigation/PathObject.h"

#include <cstdint>

namespace Zelm {

class CSpatialGraph;

// Hands a named graph of the graph manager to the graph generator as seed segments: one of
// zero length at each vertex, then one per edge. The program holds at most one.
class CSeedPathObject : public CPathObject {
public:
    static CEntityClassInfo s_classInfo;
    static constexpr uint32_t kNameSize = 256;

    CSeedPathObject(const char* name, void* userData);
    ~CSeedPathObject() override;

    // Needs "SEED_GRAPH" naming a graph of the world's graph manager.
    bool Initialize(const CConfigNode* node) override;
    const CEntityClassInfo* GetClassInfo() const override { return &s_classInfo; }
    void Update() override {}
    // Vertices plus edges of the seed graph; once the segments are built, their number.
    uint32_t GetSeedSegmentCount() override;
    // Built on the first call and kept.
    CSeedSegment* GetSeedSegments() override;
    void ConnectToGraph(CSpatialGraph*) override {}

    const char* GetSeedGraphName() const { return m_seedGraphName; }
    CSpatialGraph* GetSeedGraph() const { return m_seedGraph; }

private:
    char m_seedGraphName[kNameSize] = {};
    CSpatialGraph* m_seedGraph = nullptr;
    CSeedSegment* m_segments = nullptr;
    uint32_t m_segmentCount = 0;
};

} // namespace Zelm
