/*
 * Ties objects to graph edges and supplies the default answers the path finder gets when it
 * crosses such an edge. Several objects can share one edge as a stack: the edge points to the top
 * object, and each object's own record of the edge names the one below. LinkEdge pushes,
 * UnlinkEdge takes an object out at any depth, and Initialize has to allocate the record table
 * before the first link. A separate table, shared by the whole program, holds observers that are
 * called when an object reports a change.
 */
#include "zelm/navigation/PathObject.h"

#include "zelm/core/AiWorld.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Memory.h"
#include "zelm/navigation/Constraint.h"
#include "zelm/navigation/GraphManager.h"
#include "zelm/navigation/PathObjectManager.h"
#include "zelm/navigation/SpatialGraph.h"

namespace Zelm {

CEntityClassInfo CPathObject::s_classInfo("CPathObject", nullptr);

namespace {

// Most edges one path object may link.
constexpr int32_t kMaxLinkedEdgeMax = 65536;

// The entity's own world comes first, then the current one; the result is null if there is
// neither.
CAiWorld* WorldOf(const CEntity* entity) {
    return entity && entity->GetWorld() ? entity->GetWorld() : GetCurrentWorld();
}

CGraphManager* GraphManagerOf(const CEntity* entity) {
    CAiWorld* world = WorldOf(entity);
    return world
               ? static_cast<CGraphManager*>(world->FindGlobalService(&CGraphManager::s_classInfo))
               : nullptr;
}

} // namespace

CPathObject::CPathObject(const char* name, void* userData) : CEntity(name, userData) {}

CPathObject::~CPathObject() {
    FreeArray(m_linkedEdges, m_linkedEdgeMax);
}

// Can be called again: the old table is freed with its old capacity before a new one is read.
// Without LinkedEdgeMax the present capacity is kept. After a failure the table pointer is null
// and LinkEdge refuses to link.
bool CPathObject::Initialize(const CConfigNode* node) {
    FreeArray(m_linkedEdges, m_linkedEdgeMax);
    m_linkedEdges = nullptr;
    if (const char* value = node ? node->GetChildValue("LinkedEdgeMax") : nullptr) {
        // A negative or absurd capacity is refused rather than allocated; 0 gives one record.
        const int32_t max = ParseConfigInt(value);
        if (max < 0 || max > kMaxLinkedEdgeMax)
            return false;
        m_linkedEdgeMax = max < 1 ? 1 : static_cast<uint32_t>(max);
    }
    m_linkedEdges = AllocateArray<CLinkedEdge>(m_linkedEdgeMax);
    m_linkedCount = 0;
    if (!m_linkedEdges)
        return false;
    // A missing manager is no failure; NotifyObservers then does nothing.
    CAiWorld* world = GetCurrentWorld();
    m_manager = world ? static_cast<CPathObjectManager*>(
                            world->FindGlobalService(&CPathObjectManager::s_classInfo))
                      : nullptr;
    return true;
}

// By default the edge costs what the constraint says, as if no object were there. Without a
// constraint it cannot be crossed.
bool CPathObject::CanTraverse(CEntity* traverser, CGraphEdge* edge, CConstraint* constraint,
                              float& cost) {
    return constraint && constraint->GetEdgeCost(traverser, edge, cost);
}

bool CPathObject::CanChangeSubgoal(CEntity*, const CVector3&, const CVector3&) {
    return true;
}

// Returning false leaves the steering to the path finder, which heads for the aim set here.
// Without an entity or a world, arrived stays false.
bool CPathObject::ComputeMove(CEntity* entity, const CVector3& pathPoint, CActionSet*,
                              bool& arrived, CVector3& aim) {
    aim = pathPoint;
    const CAiWorld* world = entity ? entity->GetWorld() : nullptr;
    const float limit = world ? world->GetOneMeter() : 0.0f;
    arrived = world && entity && SquaredDistance(entity->GetPosition(), pathPoint) < limit;
    return false;
}

bool CPathObject::AllowReplan(CEntity*) {
    return true;
}

// The path finder asks this in place of its own accident check, so by default no accident is
// reported on the object's edge.
bool CPathObject::NeedsReplan(CEntity*) {
    return false;
}

void CPathObject::NotifyObservers(CEntity* filter) {
    if (m_manager)
        NotifyPathObjectObservers(this, filter);
}

uint32_t CPathObject::GetSeedSegmentCount() {
    return 0;
}

CSeedSegment* CPathObject::GetSeedSegments() {
    return nullptr;
}

// The result points into the table and is good only until ForgetRecord shifts the records.
CLinkedEdge* CPathObject::FindLinkedEdge(const CGraphEdge* edge) const {
    for (uint32_t i = 0; i < m_linkedCount; ++i)
        if (m_linkedEdges[i].edge == edge)
            return &m_linkedEdges[i];
    return nullptr;
}

// Closes the gap so that the first m_linkedCount records stay in use and in order: removing A from
// A, B, C leaves B, C and a cleared slot. The record must lie in the table.
void CPathObject::ForgetRecord(CLinkedEdge* record) {
    for (CLinkedEdge* r = record; r + 1 < m_linkedEdges + m_linkedCount; ++r) {
        r->graph = r[1].graph;
        r->edge = r[1].edge;
        r->previous = r[1].previous;
    }
    CLinkedEdge& last = m_linkedEdges[--m_linkedCount];
    last.graph = nullptr;
    last.edge = nullptr;
    last.previous = nullptr;
}

// Pushes this object on the edge's stack. If A links first and B second, the edge points to B, B's
// record names A and A's names null. Linking twice succeeds without a second record; a full table
// fails and leaves the edge untouched.
bool CPathObject::LinkEdge(CSpatialGraph* graph, CGraphEdge* edge) {
    if (!graph || !edge)
        return false;
    if (edge->data.pathObject && FindLinkedEdge(edge))
        return true;
    if (!m_linkedEdges || m_linkedCount >= m_linkedEdgeMax)
        return false;
    CLinkedEdge& record = m_linkedEdges[m_linkedCount++];
    record.graph = graph;
    record.edge = edge;
    record.previous = edge->data.pathObject;
    edge->data.pathObject = this;
    graph->NotifyEdgesChanged();
    return true;
}

// The record is forgotten once the object has left the stack, so that a later LinkEdge of
// the same edge links it again.
bool CPathObject::UnlinkEdge(CSpatialGraph* graph, CGraphEdge* edge) {
    if (!graph || !edge)
        return false;
    CLinkedEdge* mine = FindLinkedEdge(edge);
    if (!mine)
        return false;
    // The hook runs while the object is still on the stack.
    OnUnlinkEdge(graph, edge);
    // The object is on top, so the edge itself changes and the graph is told. The previous pointer
    // has to be read before ForgetRecord overwrites the record.
    if (edge->data.pathObject == this) {
        edge->data.pathObject = mine->previous;
        graph->NotifyEdgesChanged();
        ForgetRecord(mine);
        return true;
    }
    // Walks down from the top to the object just above this one. With C over B over A, removing B
    // makes C's record name A; the edge still points to C, so the graph is not notified. A holder
    // without a record of the edge breaks the chain and ends the walk.
    for (CPathObject* holder = edge->data.pathObject; holder;) {
        CLinkedEdge* above = holder->FindLinkedEdge(edge);
        if (!above)
            return false;
        if (above->previous == this) {
            above->previous = mine->previous;
            ForgetRecord(mine);
            return true;
        }
        holder = above->previous;
    }
    return false;
}

void CPathObject::UnlinkAll() {
    CGraphManager* graphs = GraphManagerOf(this);
    if (!graphs)
        return;
    // Graphs that follow path objects are reported while the links still exist.
    for (uint32_t i = 0; i < graphs->GetGraphCount(); ++i) {
        CNamedGraph* named = graphs->GetNamedGraph(i);
        if (named->updateWithPathObjects)
            OnGraphChanged(named->graph);
    }
    // The index advances only if the record stays, because a successful unlink shifts the next
    // record into slot i. Records of a graph the manager no longer has are not followed to their
    // edge.
    for (uint32_t i = 0; i < m_linkedCount;) {
        CLinkedEdge& record = m_linkedEdges[i];
        if (graphs->HasGraph(record.graph) && UnlinkEdge(record.graph, record.edge))
            continue; // the record left the table
        ++i;
    }
    // What could not be unlinked is dropped here.
    for (uint32_t i = 0; i < m_linkedCount; ++i)
        m_linkedEdges[i] = CLinkedEdge();
    m_linkedCount = 0;
}

void CPathObject::OnGraphChanged(CSpatialGraph*) {
    NotifyObservers(nullptr);
}

void CPathObject::OnUnlinkEdge(CSpatialGraph*, CGraphEdge*) {}

// ---------------------------------------------------------------------------------------
// Observer table

namespace {

// Three parallel arrays, one observer per index. A null callback marks a free slot, and count is
// the end of the used range, not the number of observers.
struct ObserverTable {
    PathObjectObserverFn* callbacks = nullptr;
    void** users = nullptr;
    CEntity** filters = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
};

ObserverTable g_observers;

// Used when the world gives no positive "MaxEntity".
constexpr uint32_t kFirstObserverCapacity = 16;

bool GrowObservers() {
    ObserverTable& t = g_observers;
    uint32_t capacity = t.capacity * 2;
    if (t.capacity == 0) {
        CAiWorld* world = GetCurrentWorld();
        int32_t maxEntity = world ? world->GetMaxEntity() : 0;
        capacity = maxEntity > 0 ? static_cast<uint32_t>(maxEntity) : kFirstObserverCapacity;
    }
    // Also catches overflow: doubling 2147483648 in 32 bits gives 0.
    if (capacity <= t.capacity)
        return false;
    auto* callbacks = AllocateArray<PathObjectObserverFn>(capacity);
    auto* users = AllocateArray<void*>(capacity);
    auto* filters = AllocateArray<CEntity*>(capacity);
    // The old table is replaced only once the three arrays exist, so a failed growth loses no
    // observer.
    if (!callbacks || !users || !filters) {
        LibraryFree(callbacks);
        LibraryFree(users);
        LibraryFree(filters);
        return false;
    }
    for (uint32_t i = 0; i < t.capacity; ++i) {
        callbacks[i] = t.callbacks[i];
        users[i] = t.users[i];
        filters[i] = t.filters[i];
    }
    LibraryFree(t.callbacks);
    LibraryFree(t.users);
    LibraryFree(t.filters);
    t.callbacks = callbacks;
    t.users = users;
    t.filters = filters;
    t.capacity = capacity;
    return true;
}

} // namespace

// Takes the first free slot before growing: if slot 1 of 3 was removed it is reused and count
// stays 3. Duplicates are not looked for; an observer added twice is called twice.
bool AddPathObjectObserver(PathObjectObserverFn callback, void* user, CEntity* filter) {
    ObserverTable& t = g_observers;
    uint32_t slot = 0;
    while (slot < t.capacity && t.callbacks[slot])
        ++slot;
    if (slot == t.capacity) {
        slot = t.count;
        if (!GrowObservers())
            return false;
    }
    t.callbacks[slot] = callback;
    t.users[slot] = user;
    t.filters[slot] = filter;
    if (slot >= t.count)
        t.count = slot + 1;
    return true;
}

// Removes one matching entry and empties its slot without shifting the others, so a notification
// loop in progress keeps its place.
void RemovePathObjectObserver(PathObjectObserverFn callback, void* user, CEntity* filter) {
    ObserverTable& t = g_observers;
    for (uint32_t i = 0; i < t.count; ++i) {
        if (t.callbacks[i] == callback && t.users[i] == user && t.filters[i] == filter) {
            t.callbacks[i] = nullptr;
            t.users[i] = nullptr;
            t.filters[i] = nullptr;
            return;
        }
    }
}

// A null filter on either side matches anything; otherwise the two must be equal. The table is
// read afresh at each step, so a callback may add observers, even if that moves the arrays.
void NotifyPathObjectObservers(CPathObject* object, CEntity* filter) {
    ObserverTable& t = g_observers;
    for (uint32_t i = 0; i < t.count; ++i) {
        PathObjectObserverFn callback = t.callbacks[i];
        if (callback && (!filter || !t.filters[i] || t.filters[i] == filter))
            callback(object, t.users[i]);
    }
}

void ReleasePathObjectObservers() {
    ObserverTable& t = g_observers;
    if (t.capacity == 0)
        return;
    LibraryFree(t.callbacks);
    LibraryFree(t.users);
    LibraryFree(t.filters);
    // Back to zero capacity, so a later observer starts a new table.
    t = ObserverTable();
}

// Includes slots emptied by removal.
uint32_t GetPathObjectObserverCount() {
    return g_observers.count;
}

uint32_t GetPathObjectObserverCapacity() {
    return g_observers.capacity;
}

} // namespace Zelm
