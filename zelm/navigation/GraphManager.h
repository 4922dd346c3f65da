#pragma once
#include "zelm/core/ClassInfo.h"
#include "zelm/core/Manager.h"
#include "zelm/core/NamedItemTable.h"

#include <cstdint>

namespace Zelm {

class CConfigNode;
class CSpatialGraph;

// Data bound to one graph (precomputed tables), loaded as "AdditionalData" of a named graph.
// The class's factory takes the graph.
class CGraphData : public CTypedObject {
public:
    ~CGraphData() override = default;
    virtual bool Read(CConfigNode* node) = 0;
    const CDataClassInfo* GetClassInfo() const override = 0;
    virtual bool Compute() = 0;
    virtual bool Write(const char* path) = 0;
};

// A loaded graph with its name, its path-object setting and its additional data (owned).
class CNamedGraph : public CBaseObject {
public:
    static constexpr uint32_t kMaxAdditionalData = 32;
    static constexpr uint32_t kNameSize = 128;

    CNamedGraph(const char* graphName, CSpatialGraph* ownedGraph, bool updateWithPathObjects);
    ~CNamedGraph() override;
    CNamedGraph(const CNamedGraph&) = delete;
    CNamedGraph& operator=(const CNamedGraph&) = delete;

    // Takes ownership; false (nothing taken) when the table is full.
    bool AddData(CGraphData* data);

    char name[kNameSize] = {};
    CSpatialGraph* graph;
    uint8_t updateWithPathObjects;
    CGraphData* additionalData[kMaxAdditionalData] = {};
    uint32_t additionalDataCount = 0;
};

// The world's navigation graphs by name, and the sizing of the A* pools.
class CGraphManager : public CManager {
public:
    static CManagerClassInfo s_classInfo;

    CGraphManager();
    // Deletes the graphs with their data and frees the A* pools.
    ~CGraphManager() override;
    CGraphManager(const CGraphManager&) = delete;
    CGraphManager& operator=(const CGraphManager&) = delete;

    // Loads every "Graph"; sizes the A* pools for the largest graph unless "AstarMemory" did.
    bool Initialize(const CConfigNode* node) override;
    bool ReadParameter(const CConfigNode* node) override;
    const CManagerClassInfo* GetClassInfo() const override { return &s_classInfo; }

    // The graph named so, ignoring case; null when none.
    CSpatialGraph* FindByName(const char* name) const;
    CNamedGraph* FindNamedGraph(const char* name) const;
    // Loads a graph from its "RawData" node; null for a null or taken name or a bad block.
    CNamedGraph* AddGraph(const char* name, CConfigNode* rawData, bool updateWithPathObjects);
    // The first additional data of exactly that class bound to graph; null when none.
    CGraphData* GetAdditionalData(const CSpatialGraph* graph, const CDataClassInfo* info) const;
    bool HasGraph(const CSpatialGraph* graph) const;

    uint32_t GetGraphCount() const { return m_graphs.GetCount(); }
    CNamedGraph* GetNamedGraph(uint32_t i) const { return m_graphs.Get(i); }
    bool IsAstarMemoryConfigured() const { return m_astarMemoryConfigured != 0; }

private:
    bool ReadGraph(const CConfigNode* node);

    CNamedItemTable<CNamedGraph> m_graphs;
    uint8_t m_astarMemoryConfigured = 0;
};

} // namespace Zelm
