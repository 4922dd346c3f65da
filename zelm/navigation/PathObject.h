#pragma once
#include "zelm/core/Entity.h"

#include <cstdint>

namespace Zelm {

class CActionSet;
class CConfigNode;
class CConstraint;
class CGraphEdge;
class CPathObject;
class CPathObjectManager;
class CSpatialGraph;

// One edge a path object has linked, with the object that held the edge before it.
class CLinkedEdge : public CBaseObject {
public:
    CSpatialGraph* graph = nullptr;
    CGraphEdge* edge = nullptr;
    CPathObject* previous = nullptr;
};

// A segment the graph generator must keep in the graph it builds.
class CSeedSegment : public CBaseObject {
public:
    CVector3 a{0.0f, 0.0f, 0.0f};
    CVector3 b{0.0f, 0.0f, 0.0f};
};

// An entity that governs how some graph edges are crossed. An edge names the object that
// linked it last; each object's record of the edge names the holder below it, so that the
// holders of one edge form a stack.
class CPathObject : public CEntity {
public:
    static CEntityClassInfo s_classInfo;
    static constexpr uint32_t kDefaultLinkedEdgeMax = 25;

    CPathObject(const char* name, void* userData);
    // Frees the linked-edge table; the edges are not unlinked.
    ~CPathObject() override;

    // Reads "LinkedEdgeMax" (0 or less gives 1, above 65536 fails) and finds the world's
    // path-object manager.
    bool Initialize(const CConfigNode* node) override;

    // False: traverser (null while tables are computed) may not cross edge. By default the
    // constraint prices the edge.
    virtual bool CanTraverse(CEntity* traverser, CGraphEdge* edge, CConstraint* constraint,
                             float& cost);
    // False holds the path finder's current sub-goal.
    virtual bool CanChangeSubgoal(CEntity* entity, const CVector3& position,
                                  const CVector3& subgoal);
    // True: the object moved the entity itself. By default the aim is the path point, and
    // arrived is set when the squared distance to it is below "OneMeter".
    virtual bool ComputeMove(CEntity* entity, const CVector3& pathPoint, CActionSet* actions,
                             bool& arrived, CVector3& aim);
    // False keeps the current path when the entity would plan again.
    virtual bool AllowReplan(CEntity* entity);
    // True makes the entity following this object's edge plan again.
    virtual bool NeedsReplan(CEntity* entity);
    // Tells the path finders of filter (all of them for null) that the graph changed.
    virtual void NotifyObservers(CEntity* filter);
    virtual uint32_t GetSeedSegmentCount();
    virtual CSeedSegment* GetSeedSegments();
    // Links the edges of graph that the object governs.
    virtual void ConnectToGraph(CSpatialGraph* graph) = 0;
    // False for a null argument or a full table; true without change for an edge the
    // object has linked already.
    virtual bool LinkEdge(CSpatialGraph* graph, CGraphEdge* edge);
    // Takes the object out of the edge's stack of holders and forgets the edge; false when
    // the object has not linked it or the stack does not lead to it.
    virtual bool UnlinkEdge(CSpatialGraph* graph, CGraphEdge* edge);
    // Every graph that accepts path objects hears of the change, then every edge of a graph
    // the graph manager still holds is unlinked; nothing without a graph manager.
    virtual void UnlinkAll();
    virtual void OnGraphChanged(CSpatialGraph* graph);
    // Called before the stack of an edge changes.
    virtual void OnUnlinkEdge(CSpatialGraph* graph, CGraphEdge* edge);

    uint32_t GetLinkedCount() const { return m_linkedCount; }
    const CLinkedEdge* GetLinkedEdge(uint32_t i) const {
        return i < m_linkedCount ? &m_linkedEdges[i] : nullptr;
    }
    // This object's record of edge, null when it has none.
    CLinkedEdge* FindLinkedEdge(const CGraphEdge* edge) const;
    uint32_t GetLinkedEdgeMax() const { return m_linkedEdgeMax; }
    CPathObjectManager* GetManager() const { return m_manager; }

private:
    void ForgetRecord(CLinkedEdge* record);

    CLinkedEdge* m_linkedEdges = nullptr;
    uint32_t m_linkedCount = 0;
    CPathObjectManager* m_manager = nullptr;
    uint32_t m_linkedEdgeMax = kDefaultLinkedEdgeMax;
};

// The library-wide table through which path finders hear of path-object changes.
using PathObjectObserverFn = void (*)(CPathObject* object, void* user);

// Into the first empty slot; a full table doubles (its first size is the world's
// "MaxEntity"). False when memory runs out.
bool AddPathObjectObserver(PathObjectObserverFn callback, void* user, CEntity* filter);
// Empties the first slot holding all three values.
void RemovePathObjectObserver(PathObjectObserverFn callback, void* user, CEntity* filter);
// Calls every observer whose filter is filter, or null, and every one for a null filter.
void NotifyPathObjectObservers(CPathObject* object, CEntity* filter);
// Frees the table (the path-object manager's destruction does).
void ReleasePathObjectObservers();
uint32_t GetPathObjectObserverCount();
uint32_t GetPathObjectObserverCapacity();

} // namespace Zelm
