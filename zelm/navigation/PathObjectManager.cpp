/*
 * Registers the path objects of a world and connects each to the graphs that accept them. The
 * constructor hooks entity insertion and removal; the static handlers filter by class and pass
 * path objects on to AddPathObject and RemovePathObject. Objects are accepted once Initialize has
 * allocated the table, and they wait unconnected until a graph manager is found, by Initialize or
 * by a later insertion. The table borrows its objects, whereas the seed segments are copies the
 * manager owns.
 */
#include "zelm/navigation/PathObjectManager.h"

#include "zelm/core/AiWorld.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Library.h"
#include "zelm/core/Memory.h"
#include "zelm/navigation/GraphManager.h"
#include "zelm/navigation/PathObject.h"

namespace Zelm {

namespace {

CManager* CreatePathObjectManager() {
    return new CPathObjectManager;
}

// An entity without a world falls back to the current one. The lookup is by class info, which is
// what justifies the downcast; null means no world or no such service yet.
CGraphManager* FindGraphManager(const CEntity* entity) {
    CAiWorld* world = entity && entity->GetWorld() ? entity->GetWorld() : GetCurrentWorld();
    return world
               ? static_cast<CGraphManager*>(world->FindGlobalService(&CGraphManager::s_classInfo))
               : nullptr;
}

// Every graph of the manager that accepts path objects, in its order.
template <class F> void ForEachPathObjectGraph(CGraphManager* graphs, F&& f) {
    for (uint32_t i = 0; i < graphs->GetGraphCount(); ++i) {
        CNamedGraph* named = graphs->GetNamedGraph(i);
        if (named->updateWithPathObjects)
            f(named->graph);
    }
}

} // namespace

CManagerClassInfo CPathObjectManager::s_classInfo("CPathObjectManager", CreatePathObjectManager);

CPathObjectManager::CPathObjectManager() {
    AddEntityAddedCallback(GetCurrentWorld(), OnEntityAdded, this);
    AddEntityRemovedCallback(GetCurrentWorld(), OnEntityRemoved, this);
}

// The seed segments are class objects, released with their count; the table holds borrowed
// pointers, so its memory goes but the path objects stay.
CPathObjectManager::~CPathObjectManager() {
    FreeArray(m_seedSegments, m_seedSegmentCount);
    LibraryFree(m_objects);
    ReleasePathObjectObservers();
    RemoveEntityAddedCallback(GetCurrentWorld(), OnEntityAdded, this);
    RemoveEntityRemovedCallback(GetCurrentWorld(), OnEntityRemoved, this);
}

bool CPathObjectManager::Initialize(const CConfigNode* node) {
    // The default must precede the configuration, which may replace it, and the capacity must be
    // settled before the table is sized from it.
    m_maxNbPathObjects = kDefaultMaxNbPathObjects;
    m_graphManager = FindGraphManager(nullptr);
    if (!InitializeFromNode(*this, node))
        return false;
    LibraryFree(m_objects);
    m_count = 0;
    m_objects = AllocateArray<CPathObject*>(m_maxNbPathObjects);
    return m_objects != nullptr;
}

bool CPathObjectManager::ReadParameter(const CConfigNode* node) {
    if (!node || !EqualsIgnoreCase(node->GetTag(), "MaxNbPathObjects") || !node->GetValue())
        return false;
    // More path objects than the library holds entities can never exist: a larger (or
    // negative) capacity is refused rather than allocated.
    const int64_t max = ParseConfigInt(node->GetValue());
    // The check is made on the 64-bit value because narrowing first could hide an excess:
    // 4294967316 would become 20. A capacity of 0 passes, and AddPathObject then refuses every
    // object.
    if (max < 0 || max > static_cast<int64_t>(GetLibraryParameters().maxEntities))
        return false;
    m_maxNbPathObjects = static_cast<uint32_t>(max);
    return true;
}

void CPathObjectManager::OnEntityAdded(CEntity* entity, void* manager) {
    if (entity && IsKindOf(entity->GetClassInfo(), &CPathObject::s_classInfo))
        static_cast<CPathObjectManager*>(manager)->AddPathObject(static_cast<CPathObject*>(entity));
}

void CPathObjectManager::OnEntityRemoved(CEntity* entity, void* manager) {
    if (entity && IsKindOf(entity->GetClassInfo(), &CPathObject::s_classInfo))
        static_cast<CPathObjectManager*>(manager)->RemovePathObject(
            static_cast<CPathObject*>(entity));
}

bool CPathObjectManager::AddPathObject(CPathObject* object) {
    if (!object || !m_objects || m_count >= m_maxNbPathObjects)
        return false;
    m_objects[m_count++] = object;
    // With a graph manager known, the objects before this one have had their turn, so just the new
    // one is connected.
    if (m_graphManager) {
        ForEachPathObjectGraph(m_graphManager,
                               [object](CSpatialGraph* g) { object->ConnectToGraph(g); });
        return true;
    }
    // Objects that joined before the graph manager existed are connected now.
    m_graphManager = FindGraphManager(object);
    if (!m_graphManager)
        return false;
    // Example: two objects wait without a graph manager and a third finds it. Each accepting graph
    // is then offered all three, the new one included, since it is already in the table.
    ForEachPathObjectGraph(m_graphManager, [this](CSpatialGraph* g) {
        for (uint32_t i = 0; i < m_count; ++i)
            m_objects[i]->ConnectToGraph(g);
    });
    return true;
}

bool CPathObjectManager::RemovePathObject(CPathObject* object) {
    if (!object)
        return false;
    // Unlinking comes before the search, so it also happens for an object that a full table kept
    // out.
    object->UnlinkAll();
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_objects[i] != object)
            continue;
        // Shifting keeps the order of registration: removing B from A, B, C leaves A, C and a null
        // slot.
        for (uint32_t k = i; k + 1 < m_count; ++k)
            m_objects[k] = m_objects[k + 1];
        m_objects[--m_count] = nullptr;
        return true;
    }
    return false;
}

uint32_t CPathObjectManager::GetSeedSegments(CSeedSegment*& segments) {
    if (!m_seedSegments) {
        // The sum is 64-bit so that many 32-bit counts cannot wrap into a small allocation. A
        // total of 0 or a failed allocation stores nothing, and the next call gathers again; once
        // stored, the array ignores later insertions and removals.
        uint64_t total = 0;
        for (uint32_t i = 0; i < m_count; ++i)
            total += m_objects[i]->GetSeedSegmentCount();
        if (total > 0 && total <= UINT32_MAX) {
            m_seedSegments = AllocateArray<CSeedSegment>(static_cast<std::size_t>(total));
            if (m_seedSegments) {
                m_seedSegmentCount = static_cast<uint32_t>(total);
                uint32_t at = 0;
                for (uint32_t i = 0; i < m_count; ++i) {
                    const CSeedSegment* own = m_objects[i]->GetSeedSegments();
                    // Counts of 2, 0 and 3 give 5 slots, the third object filling slots 2 to 4.
                    // The bound on at holds even if an object reports more segments now than when
                    // the total was taken.
                    for (uint32_t k = 0, n = m_objects[i]->GetSeedSegmentCount();
                         own && k < n && at < m_seedSegmentCount; ++k, ++at) {
                        m_seedSegments[at].a = own[k].a;
                        m_seedSegments[at].b = own[k].b;
                    }
                }
            }
        }
    }
    segments = m_seedSegments;
    return m_seedSegmentCount;
}

} // namespace Zelm
