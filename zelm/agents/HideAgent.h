#pragma once
#include "zelm/agents/AgentCommon.h"
#include "zelm/core/Agent.h"
#include "zelm/core/Vector3.h"

#include <cstdint>

namespace Zelm {

class CEntity;
class CEntityEyePosition;
class CEntityManager;
class CFindNearestData;
class CGraphVertex;
class CPointMapper;
class CSpatialGraph;
class IPathFinder;

// Looks for a vertex of a graph that none of a list of dangerous entities can see, and walks
// there: the hidden vertex farthest from the dangers ("FAR_FROM_ENEMY") or nearest to the
// entity ("CLOSE_TO_ME"). The scan runs inside the aperiodic task
// "CHideAgent::ComputeDestination", at most every 0.1 s, each visibility check being a call of
// "CHideAgent::CheckPositionVisible"; a refused check suspends the scan at that vertex.
class CHideAgent : public CAgent {
public:
    static CAgentClassInfo s_classInfo;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr uint16_t kNoContainer = 65535;
    static constexpr int8_t kFarFromEnemy = 1;
    static constexpr int8_t kCloseToMe = 2;
    static constexpr const char* kComputeTaskName = "CHideAgent::ComputeDestination";
    static constexpr const char* kCheckTaskName = "CHideAgent::CheckPositionVisible";

    explicit CHideAgent(CBrain* brain) : CAgent(brain) {}
    // Frees both danger arrays.
    ~CHideAgent() override;

    // Fails without the path finder and the perception service, without both tasks, or when
    // the danger arrays cannot be made.
    bool Initialize(const CConfigNode* node) override;
    // "Graph", "ResearchType", "MaxDeltaHeight" (metres), "MaxDangerousEntities".
    bool ReadParameter(const CConfigNode* node) override;
    // Forgets the destination, the search and the dangers.
    void Reset() override;
    const CAgentClassInfo* GetClassInfo() const override { return &s_classInfo; }
    // A graph is selected.
    bool CanUpdate() override;
    bool Update() override;
    virtual bool HasServices() const { return m_pathFinder && m_entityManager; }
    virtual bool HasTasks() const { return m_computeTask != kNone && m_checkTask != kNone; }
    // Whether the vertex beats the best score so far and is hidden; suspended when the
    // visibility check is refused.
    virtual bool EvaluateVertex(CGraphVertex* vertex, const CVector3& eyeOffset, float& score,
                                bool& suspended);
    virtual void ResetBestScores();

    // The danger list: false when it is full.
    bool AddDangerousEntity(CEntity* entity);
    void ClearDangerousEntities() { m_dangers.Clear(); }
    uint32_t GetDangerCount() const { return m_dangers.Count(); }
    uint32_t GetMaxDangerousEntities() const { return m_maxDangerousEntities; }
    CEntity* GetDangerousEntity(uint32_t i) const {
        return i < m_dangers.Count() ? m_dangers[i] : nullptr;
    }

    const CVector3& GetDestination() const { return m_destination; }
    CGraphVertex* GetDestinationVertex() const { return m_destinationVertex; }
    uint32_t GetDestinationIndex() const { return m_destinationIndex; }
    bool IsFound() const { return m_found; }
    bool IsSearchComplete() const { return m_searchComplete; }
    uint32_t GetResumeIndex() const { return m_resumeIndex; }
    bool HasArrived() const { return m_arrived; }
    int8_t GetResearchType() const { return m_researchType; }
    float GetMaxDeltaHeight() const { return m_maxDeltaHeight; }
    float GetBestFarScore() const { return m_bestFarScore; }
    float GetBestCloseScore() const { return m_bestCloseScore; }
    CSpatialGraph* GetGraph() const { return m_graph; }
    uint16_t GetContainer() const { return m_container; }
    CFindNearestData* GetNearestData() const { return m_nearestData; }

protected:
    // One step of the hiding place's computation; returns found.
    bool ComputeDestination();

private:
    CEntity* Self() const;
    void SearchStep(const CVector3& eyeOffset);
    CGraphVertex* FindVertex(const CVector3& position, CEntity* entity) const;
    // No danger sees the point.
    bool IsHidden(const CVector3& point) const;

    CEntityManager* m_entityManager = nullptr;
    IPathFinder* m_pathFinder = nullptr;
    CVector3 m_destination{0.0f, 0.0f, 0.0f};
    CGraphVertex* m_destinationVertex = nullptr;
    uint32_t m_destinationIndex = kNone;
    uint32_t m_computeTask = kNone;
    float m_nextComputeTime = 0.0f;
    uint32_t m_checkTask = kNone;
    bool m_arrived = false;
    CEntityEyePosition* m_eye = nullptr;
    int8_t m_researchType = kCloseToMe;
    CDangerList<CEntity*> m_dangers;
    // Of the list's capacity, allocated with it.
    CGraphVertex** m_dangerVertices = nullptr;
    uint32_t m_maxDangerousEntities = 20;
    CSpatialGraph* m_graph = nullptr;
    bool m_found = false;
    bool m_searchComplete = true;
    uint32_t m_resumeIndex = kNone;
    float m_bestFarScore = 0.0f;
    float m_bestCloseScore = 0.0f;
    CPointMapper* m_pointMapper = nullptr;
    uint16_t m_container = kNoContainer;
    CGraphVertex* m_ownVertex = nullptr;
    float m_maxDeltaHeight = 0.0f;
    CFindNearestData* m_nearestData = nullptr;
    // The destination the current search started from, which it does not offer again.
    CGraphVertex* m_givenUpVertex = nullptr;
};

// Selects a graph of the graph manager by name for an agent: the graph, its nearest-vertex
// table (null when it has none) and its container in the point mapper (65535 when the world
// has no point mapper or the mapper no container of that name). False when the world has no
// graph manager or the manager no such graph.
bool SelectAgentGraph(const char* name, CSpatialGraph*& graph, CFindNearestData*& nearestData,
                      uint16_t& container);

} // namespace Zelm
