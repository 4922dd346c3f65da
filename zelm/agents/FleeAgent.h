#pragma once
#include "zelm/agents/AgentCommon.h"
#include "zelm/core/Agent.h"
#include "zelm/core/Vector3.h"

#include <cstdint>

namespace Zelm {

class CEntity;
class CEntityManager;
class CFindNearestData;
class CGraphVertex;
class CSpatialGraph;
class IPathFinder;

// Moves its entity away from a list of points and a list of entities: every
// "ComputeDestInterval" seconds it explores every path of "PathLength" edges from the vertex
// nearest to the entity, scores each vertex reached by how far the path keeps from the
// dangers and how many of its edges pass near one, and walks to the best. The exploration is
// the aperiodic task "CFleeAgent::ComputeDestination"; with "StopWhenHidden" the periodic task
// "CFleeAgent::CheckDangerVisible" decides whether a danger still sees the entity.
class CFleeAgent : public CAgent {
public:
    static CAgentClassInfo s_classInfo;
    static constexpr uint32_t kNoTask = 0xFFFFFFFFu;
    static constexpr uint16_t kNoContainer = 65535;
    static constexpr const char* kComputeTaskName = "CFleeAgent::ComputeDestination";
    static constexpr const char* kCheckTaskName = "CFleeAgent::CheckDangerVisible";
    // Largest "PathLength" and "MaxPointsToFlee" accepted.
    static constexpr int32_t kMaxPathLength = 65535;
    static constexpr int32_t kMaxPoints = 65536;

    explicit CFleeAgent(CBrain* brain) : CAgent(brain) {}
    // Destroys the point array and frees the entity array.
    ~CFleeAgent() override;

    // Fails without the path finder and the perception service, without both tasks, or when
    // an array cannot be made.
    bool Initialize(const CConfigNode* node) override;
    // "ComputeDestInterval" (seconds), "PathLength", "StopWhenHidden", "MaxDeltaHeight"
    // (metres), "Graph", "MaxPointsToFlee", "MaxEntitiesToFlee".
    bool ReadParameter(const CConfigNode* node) override;
    const CAgentClassInfo* GetClassInfo() const override { return &s_classInfo; }
    // A graph is selected and something is to be fled.
    bool CanUpdate() override;
    bool Update() override;
    virtual bool HasServices() const { return m_pathFinder && m_entityManager; }
    virtual bool HasTasks() const { return m_checkTask != kNoTask && m_computeTask != kNoTask; }
    // distanceSum / (depth + 1) / (10 × crossings + 1).
    virtual float ScorePath(int32_t crossings, float distanceSum, int32_t depth) const;

    // The flee lists: false when full.
    bool AddFleePoint(const CVector3& point);
    bool AddFleeEntity(CEntity* entity);
    void ClearFleeLists();
    uint32_t GetFleePointCount() const { return m_fleePoints.Count(); }
    uint32_t GetFleeEntityCount() const { return m_fleeEntities.Count(); }
    uint32_t GetMaxPointsToFlee() const { return m_maxPointsToFlee; }
    uint32_t GetMaxEntitiesToFlee() const { return m_maxEntitiesToFlee; }

    // Whether the edge from a to b passes within 2 metres of p, between its ends.
    bool PassesNear(const CVector3& a, const CVector3& b, const CVector3& p) const;

    const CVector3& GetDestination() const { return m_destination; }
    CGraphVertex* GetDestinationVertex() const { return m_destinationVertex; }
    CGraphVertex* GetStartVertex() const { return m_startVertex; }
    bool IsFound() const { return m_found; }
    bool IsDangerVisible() const { return m_dangerVisible; }
    float GetComputeInterval() const { return m_computeInterval; }
    int32_t GetPathLength() const { return m_pathLength; }
    bool StopsWhenHidden() const { return m_stopWhenHidden; }
    float GetMaxDeltaHeight() const { return m_maxDeltaHeight; }
    CSpatialGraph* GetGraph() const { return m_graph; }
    uint16_t GetContainer() const { return m_container; }
    CFindNearestData* GetNearestData() const { return m_nearestData; }

protected:
    // Chooses the destination from where the entity stands; returns found.
    bool ComputeDestination();

private:
    // One vertex being expanded: the best of the paths through it so far.
    struct ExploreRecord {
        CGraphVertex* vertex;
        int32_t nextEdge;
        int32_t depth;
        int32_t crossings;
        float distanceSum;
        float bestScore;
        CGraphVertex* best;
    };

    CEntity* Self() const;
    float DistanceToDangers(const CVector3& from) const;
    bool EdgePassesNearDanger(const CVector3& a, const CVector3& b) const;
    bool IsDangerVisibleNow() const;
    CGraphVertex* Explore(CGraphVertex* start, float distanceSum);

    IPathFinder* m_pathFinder = nullptr;
    CSpatialGraph* m_graph = nullptr;
    CEntityManager* m_entityManager = nullptr;
    CDangerList<CVector3> m_fleePoints;
    uint32_t m_maxPointsToFlee = 20;
    CDangerList<CEntity*> m_fleeEntities;
    uint32_t m_maxEntitiesToFlee = 20;
    CVector3 m_destination{0.0f, 0.0f, 0.0f};
    CGraphVertex* m_destinationVertex = nullptr;
    bool m_destinationSet = false;
    CVector3 m_lastStartPosition{0.0f, 0.0f, 0.0f};
    float m_researchDistanceSquared = 0.0f;
    CGraphVertex* m_startVertex = nullptr;
    uint32_t m_checkTask = kNoTask;
    float m_nextComputeTime = 0.0f;
    float m_computeInterval = 1.0f;
    uint32_t m_computeTask = kNoTask;
    bool m_dangerVisible = true;
    bool m_found = true;
    int32_t m_pathLength = 2;
    bool m_stopWhenHidden = false;
    uint16_t m_container = kNoContainer;
    CFindNearestData* m_nearestData = nullptr;
    float m_maxDeltaHeight = 0.0f;

    // The exploration's stack (path length + 1).
    ExploreRecord* m_stack = nullptr;
    int32_t m_stackSize = 0;
};

} // namespace Zelm
