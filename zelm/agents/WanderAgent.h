#pragma once
#include "zelm/core/Agent.h"
#include "zelm/core/Vector3.h"

#include <cstdint>

namespace Zelm {

class CSpatialGraph;
class IPathFinder;

// Walks from one random vertex of a graph to the next, for ever.
class CWanderAgent : public CAgent {
public:
    static CAgentClassInfo s_classInfo;
    static constexpr uint32_t kNoVertex = 0xFFFFFFFFu;
    static constexpr uint16_t kNoContainer = 65535;

    explicit CWanderAgent(CBrain* brain) : CAgent(brain) {}

    bool Initialize(const CConfigNode* node) override;
    // "Graph" only: the name of a graph of the graph manager.
    bool ReadParameter(const CConfigNode* node) override;
    const CAgentClassInfo* GetClassInfo() const override { return &s_classInfo; }
    // False without a graph, or while no vertex can be chosen.
    bool CanUpdate() override;
    bool Update() override;
    virtual bool HasPathFinder() const { return m_pathFinder != nullptr; }
    virtual void ChooseRandomGoal();

    const CVector3& GetGoal() const { return m_goal; }
    uint32_t GetGoalVertex() const { return m_goalVertex; }
    uint16_t GetContainer() const { return m_container; }
    CSpatialGraph* GetGraph() const { return m_graph; }
    bool HasArrived() const { return m_arrived; }

private:
    CVector3 m_goal{0.0f, 0.0f, 0.0f};
    uint32_t m_goalVertex = kNoVertex;
    uint16_t m_container = kNoContainer;
    IPathFinder* m_pathFinder = nullptr;
    CSpatialGraph* m_graph = nullptr;
    bool m_arrived = false;
};

} // namespace Zelm
