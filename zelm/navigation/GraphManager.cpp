/*
 * Loads named graphs with their additional data from configuration, owns them, and answers lookups
 * by name or by graph pointer. Initialize lets the base class process the node, ReadParameter
 * handles graph and memory entries, and the A* pools are then sized if no entry did so. Ownership
 * runs downward: the manager's list holds the named graphs, and each of these deletes its data and
 * its graph. The pools are not members but are shared by all searches, and the manager's
 * destructor frees them.
 */
#include "zelm/navigation/GraphManager.h"

#include "zelm/core/AiWorld.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/navigation/AstarSearch.h"
#include "zelm/navigation/SpatialGraph.h"

#include <cstring>

namespace Zelm {

namespace {
CManager* CreateGraphManager() {
    return new CGraphManager;
}
} // namespace

CManagerClassInfo CGraphManager::s_classInfo("CGraphManager", CreateGraphManager);

// ---- CNamedGraph

CNamedGraph::CNamedGraph(const char* graphName, CSpatialGraph* ownedGraph,
                         bool updateWithPathObjects)
    : graph(ownedGraph), updateWithPathObjects(updateWithPathObjects ? 1 : 0) {
    // Names longer than kNameSize - 1 characters are cut.
    std::strncpy(name, graphName, kNameSize - 1);
}

// Data objects go before the graph they were built for, as they may hold a pointer to it.
CNamedGraph::~CNamedGraph() {
    for (uint32_t i = 0; i < additionalDataCount; ++i)
        delete additionalData[i];
    delete graph;
}

// The table takes ownership only on true; after false the caller still has to delete data.
bool CNamedGraph::AddData(CGraphData* data) {
    if (additionalDataCount >= kMaxAdditionalData)
        return false;
    additionalData[additionalDataCount++] = data;
    return true;
}

// ---- CGraphManager

CGraphManager::CGraphManager() = default;

CGraphManager::~CGraphManager() {
    m_graphs.Clear();
    AstarFreePools();
}

// The flag is cleared before the base call because ReadParameter sets it on meeting an AstarMemory
// entry. Without such an entry the pools fit the largest graph: vertex counts of 100, 250 and 40
// ask for 250.
bool CGraphManager::Initialize(const CConfigNode* node) {
    if (!node)
        return false;
    m_astarMemoryConfigured = 0;
    if (!CManager::Initialize(node))
        return false;
    if (m_astarMemoryConfigured)
        return true;
    int32_t largest = 0;
    for (uint32_t i = 0; i < m_graphs.GetCount(); ++i)
        if (m_graphs.Get(i)->graph->GetVertexCount() > largest)
            largest = m_graphs.Get(i)->graph->GetVertexCount();
    // Having no graphs, or only empty ones, is a success that allocates nothing.
    return largest <= 0 || AstarAllocatePools(largest);
}

bool CGraphManager::ReadParameter(const CConfigNode* node) {
    const char* tag = node->GetTag();
    if (EqualsIgnoreCase(tag, "Graph"))
        return ReadGraph(node);
    if (EqualsIgnoreCase(tag, "AstarMemory")) {
        // A value of 0 or less frees the pools yet still counts as configured, so Initialize will
        // not size them by the graphs.
        AstarAllocatePools(ParseConfigInt(node->GetValue()));
        m_astarMemoryConfigured = 1;
        return true;
    }
    return false;
}

bool CGraphManager::ReadGraph(const CConfigNode* node) {
    CConfigNode* rawData = node->GetChild("RawData");
    if (!node->GetName() || !rawData)
        return false;
    const char* update = node->GetChildValue("UpdateWithPathObjects");
    CNamedGraph* named = AddGraph(node->GetName(), rawData, update && ParseConfigInt(update) != 0);
    if (!named)
        return false;
    // The configured distance is in metres: 2.5 with a OneMeter of 100 becomes 250 world units,
    // and without a world it becomes 0. When the entry is absent the graph keeps its own value.
    if (const char* coverage = node->GetChildValue("CoverageDistance")) {
        CAiWorld* world = GetCurrentWorld();
        float oneMeter = world ? world->GetOneMeter() : 0.0f;
        named->graph->SetCoverageDistance(ParseConfigFloat(coverage) * oneMeter);
    }
    // Additional data are optional: an entry with an unknown class or a failed read is skipped,
    // and the graph still loads.
    for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
        CConfigNode* child = node->GetChildAt(i);
        if (!EqualsIgnoreCase(child->GetTag(), "AdditionalData"))
            continue;
        // The table is full: further data are refused, not read.
        if (named->additionalDataCount >= CNamedGraph::kMaxAdditionalData)
            continue;
        const CDataClassInfo* info = static_cast<const CDataClassInfo*>(
            FindClassInfo(CDataClassInfo::Registry(), child->GetChildValue("Class")));
        if (!info || !info->HasFactory())
            continue;
        // AddGraph has already read the vertices by now. This order matters, as CFindNearestData
        // takes its vertex count in the constructor and checks its block against it.
        CGraphData* data = info->GetFactory()(named->graph);
        if (!data)
            continue;
        if (!data->Read(child)) {
            delete data;
            continue;
        }
        // Cannot be refused, because the free slot was checked at the top of this pass; ownership
        // moves to named here.
        named->AddData(data);
    }
    return true;
}

CNamedGraph* CGraphManager::FindNamedGraph(const char* name) const {
    return m_graphs.Find(name);
}

CSpatialGraph* CGraphManager::FindByName(const char* name) const {
    CNamedGraph* named = FindNamedGraph(name);
    return named ? named->graph : nullptr;
}

CNamedGraph* CGraphManager::AddGraph(const char* name, CConfigNode* rawData,
                                     bool updateWithPathObjects) {
    // Names are unique, and a duplicate is refused before any graph is read.
    if (!name || FindNamedGraph(name))
        return nullptr;
    CSpatialGraph* graph = new CSpatialGraph;
    if (!graph)
        return nullptr;
    if (!graph->ReadSpatialGraph(rawData)) {
        delete graph;
        return nullptr;
    }
    // Room in the list is secured before the CNamedGraph exists, so the Append below has its slot.
    // Until that object takes the graph, each failure path must delete the graph itself.
    CNamedGraph* named =
        m_graphs.MakeRoom() ? new CNamedGraph(name, graph, updateWithPathObjects) : nullptr;
    if (!named) {
        delete graph;
        return nullptr;
    }
    m_graphs.Append(named);
    return named;
}

CGraphData* CGraphManager::GetAdditionalData(const CSpatialGraph* graph,
                                             const CDataClassInfo* info) const {
    for (uint32_t i = 0; i < m_graphs.GetCount(); ++i) {
        const CNamedGraph* named = m_graphs.Get(i);
        if (named->graph != graph)
            continue;
        // Classes are matched by the address of their class info, so a derived class with its own
        // info does not match its base. The first match is returned and stays owned by the named
        // graph.
        for (uint32_t k = 0; k < named->additionalDataCount; ++k)
            if (named->additionalData[k]->GetClassInfo() == info)
                return named->additionalData[k];
    }
    return nullptr;
}

// Compares addresses without dereferencing graph, so even a pointer to a graph already destroyed
// can be asked about.
bool CGraphManager::HasGraph(const CSpatialGraph* graph) const {
    for (uint32_t i = 0; i < m_graphs.GetCount(); ++i)
        if (m_graphs.Get(i)->graph == graph)
            return true;
    return false;
}

} // namespace Zelm
