#pragma once
#include "zelm/core/Vector3.h"
#include "zelm/navigation/PathBuffer.h"
#include "zelm/navigation/PathFinderInterface.h"
#include "zelm/navigation/PathFinderPolicies.h"

#include <cstdint>

namespace Zelm {

class CActionAcceleration;
class CActionRotate;
class CActionSpeed;
class CActionSteering;
class CAiWorld;
class CAstarData;
class CAstarTimeStats;
class CEntity;
class CEntityMaxSpeed;
class CEntityWidth;
class CFindNearestData;
class CGraphVertex;
class CHeuristic;
class CPathObject;
class CPointMapper;
class CSpatialGraph;
class CTimeManager;

// The move of one call: a speed in the unit of the entity's CEntityMaxSpeed and a direction.
struct PathMove {
    float speed = 0.0f;
    CVector3 direction{0.0f, 0.0f, 1.0f};
};

// The per-brain service that moves an entity toward a goal over a navigation graph: it plans
// under the time manager's budget, follows the path sub-goal by sub-goal and turns each move
// into the rotation and speed actions of its own action set.
class CPathFinder : public IPathFinder {
public:
    static CServiceClassInfo s_classInfo;
    static constexpr int32_t kMaxObstacles = 25;
    static constexpr uint16_t kNoContainer = 65535;

    explicit CPathFinder(CBrain* brain);
    ~CPathFinder() override;

    bool Initialize(const CConfigNode* node) override;
    bool ReadParameter(const CConfigNode* node) override;
    void Reset() override;
    const CServiceClassInfo* GetClassInfo() const override { return &s_classInfo; }

    // False while no path is known; IsGoalReached and the own action set carry the outcome.
    bool FindNextMove(const CPathTarget& target) override;
    bool FindNextMove(const CVector3& position) override;
    // The current heuristic's estimate between the vertices the two targets map to.
    bool EstimateCost(float& cost, const CPathTarget& from, const CPathTarget& to) override;
    // False unless the class is CConstraint's or derives from it.
    bool SetConstraint(const CConstraintClassInfo* info) override;
    bool IsGoalReached() override;
    float GetRemainingLength() override;

    virtual bool SetGraph(CSpatialGraph* graph);
    virtual bool SetGraphByName(const char* name);
    // False, with the current heuristic unchanged, for a class that is not a registered
    // heuristic class, one without factory, or a failed creation.
    virtual bool SetHeuristic(const CClassInfo* info);
    virtual CHeuristic* GetHeuristic() const { return m_heuristic; }
    virtual void RequestReplan() { m_replanRequest = true; }
    // Exactly one of the rotate and steering actions exists.
    virtual bool CheckRotationActions() const;
    // Exactly one of the acceleration and speed actions exists.
    virtual bool CheckSpeedActions() const;
    virtual bool HasMaxSpeedAttribute() const { return m_maxSpeed != nullptr; }
    virtual bool HasWidthAttribute() const { return m_width != nullptr; }
    // False only for "NearestVertexOpt" on a graph without nearest-vertex data.
    virtual bool CheckFindVertexData() const;
    // Writes the move into the own action set; false without usable actions.
    virtual bool ApplyMove(PathMove& move);
    // True when the entity did not get 5% closer to its sub-goal during the last period.
    virtual bool CheckAccident();
    virtual void OnPathObjectChanged(CPathObject* object);

    // The vertex of the own graph a target stands for: through the point mapper when the
    // target names a vertex of a known container, else by vertex search at its position.
    CGraphVertex* MapGoal(const CPathTarget& target);
    // Whether the ground is missing beside the straight way to point.
    bool DetectHole(const CVector3& point);

    // Check policies.
    static bool SimpleStopCondition(CPathFinder* finder);
    static bool SimpleCheck(CPathFinder* finder);
    static bool ComplexCheck(CPathFinder* finder);
    // Find-vertex policies.
    static CGraphVertex* NearestVertex(CPathFinder* finder, const CVector3& position,
                                       bool needsLeaving, bool needsArriving);
    static CGraphVertex* LocallyVisibleVertex(CPathFinder* finder, const CVector3& position,
                                              bool needsLeaving, bool needsArriving);
    static CGraphVertex* NearestVertexOpt(CPathFinder* finder, const CVector3& position,
                                          bool needsLeaving, bool needsArriving);
    // Can-go policies.
    static bool VisibleGo(CPathFinder* finder, const CVector3& point);
    static bool AlwaysGo(CPathFinder* finder, const CVector3& point);
    static bool VisibleWithoutHoleGo(CPathFinder* finder, const CVector3& point);
    static bool HoleCheck(CPathFinder* finder, const CVector3& point);
    // Move policies.
    static bool VisibleMove(CPathFinder* finder, PathMove& move, const CVector3& aim);
    static bool InvisibleMove(CPathFinder* finder, PathMove& move, const CVector3& aim);
    static bool VisibleAvoidDynMove(CPathFinder* finder, PathMove& move, const CVector3& aim);
    static bool StopAndRelaunchPath(CPathFinder* finder, PathMove& move, const CVector3& aim);

    // State read by the owner (the demo's soldier brain draws the path and the sub-goal).
    const CPathBuffer& GetPath() const { return m_path; }
    CSpatialGraph* GetGraph() const { return m_graph; }
    uint16_t GetContainer() const { return m_container; }
    const CVector3& GetSubGoal() const { return m_subGoal; }
    const CVector3& GetGoal() const { return m_goal; }
    const CVector3& GetPlannedGoal() const { return m_plannedGoal; }
    int32_t GetPointIndex() const { return m_pointIndex; }
    const PathMove& GetLastMove() const { return m_lastMove; }
    CGraphVertex* GetStartVertex() const { return m_startVertex; }
    CGraphVertex* GetGoalVertex() const { return m_goalVertex; }
    bool IsPathValid() const { return m_pathValid; }
    bool IsSearchPending() const { return m_searchPending; }
    bool IsSearchInProgress() const { return m_searchInProgress; }
    bool IsReplanRequested() const { return m_replanRequest; }
    bool HasAccident() const { return m_accident; }
    uint32_t GetSubgoalCountdown() const { return m_subgoalCountdown; }
    bool IsObstacleFound() const { return m_obstacleFound; }
    int32_t GetObstacleCount() const { return m_obstacleCount; }
    CEntity* GetObstacle(int32_t i) const {
        return i >= 0 && i < m_obstacleCount ? m_obstacles[i] : nullptr;
    }
    bool IsAvoiding() const { return m_avoiding; }
    const CVector3& GetAvoidanceDirection() const { return m_avoidanceDirection; }
    CAstarData* GetFirstEdgeData() const { return m_firstEdgeData; }
    CFindNearestData* GetNearestVertexData() const { return m_nearestData; }
    const CAstarTimeStats* GetTimeStats(int32_t constraintClassId) const;
    CEntity* GetEntity() const { return m_entity; }

    // Configuration values (world units already applied).
    float GetDistMinNewGoal() const { return m_distMinNewGoal; }
    float GetDistGoal() const { return m_distGoal; }
    float GetDistStop() const { return m_distStop; }
    float GetDistSlowDown() const { return m_distSlowDown; }
    float GetDistGoalSlowDown() const { return m_distGoalSlowDown; }
    float GetMaxDeltaHeight() const { return m_maxDeltaHeight; }
    float GetDistSubgoalMax() const { return m_distSubgoalMax; }
    float GetMaxDeltaAngle() const { return m_maxDeltaAngle; }
    uint32_t GetNbMaxSubgoal() const { return m_nbMaxSubgoal; }
    float GetHoleHeight() const { return m_holeHeight; }
    float GetHoleDistToEdge() const { return m_holeDistToEdge; }
    float GetWidthRatioForHoleDetection() const { return m_widthRatio; }
    float GetCpuPrudence() const { return m_cpuPrudence; }
    bool GetAvoidCpuPeaks() const { return m_avoidCpuPeaks; }
    float GetDynRatioAttrRep() const { return m_dynRatio; }
    float GetDynDelayTime() const { return m_dynDelay; }
    float GetTimeMinTrigger() const { return m_timeMinTrigger; }
    float GetTimeMaxTrigger() const { return m_timeMaxTrigger; }
    CheckFunction GetStopCondition() const { return m_stopCondition; }
    FindVertexFunction GetFindVertex() const { return m_findVertex; }
    CanGoFunction GetCanGo() const { return m_canGo; }
    CheckFunction GetNextSubgoal() const { return m_nextSubgoal; }
    CanGoFunction GetMoveModeCheck() const { return m_moveModeCheck; }
    MoveFunction GetSimpleMove() const { return m_simpleMove; }
    MoveFunction GetComplexMove() const { return m_complexMove; }
    int32_t GetAstarTask() const { return m_astarTask; }

    // Largest "MaxPathSize" accepted.
    static constexpr int32_t kMaxPathSizeLimit = 65536;

private:
    struct Phases;

    bool FindNextMoveFrom(const CVector3& goal, const CPathTarget* target);
    bool RunPhases(PathMove& move, const CPathTarget* target);
    bool SearchPhase(const CPathTarget* target, bool& endsChanged);
    void PathObjectMove(PathMove& move, CPathObject* object);
    void Goto(PathMove& move);
    void ResetAccidentReference();
    bool EdgeCost(const CVector3& from, const CVector3& to, float& cost) const;
    bool WithinSubgoalReach(const CVector3& point) const;
    void ScanObstacles(const CVector3& aim);
    void ComputeAvoidanceDirection(const CVector3& aim);
    void AvoidanceMove(PathMove& move) const;
    void BindAll();
    void ForgetGraphReferences();
    void SelectGraph(CSpatialGraph* graph, const char* name);
    CAiWorld* World() const;
    float OneMeter() const;
    float MaxSpeed() const;
    float Width() const;
    CTimeManager* Tasks() const;
    void MarkTaskRun(int32_t task);
    bool IsTaskDue(int32_t task);

    CHeuristic** m_heuristics = nullptr;
    CHeuristic* m_heuristic = nullptr;
    uint32_t m_heuristicCount = 0;
    float m_distMinNewGoal = 0.5f;
    float m_distGoal = 0.75f;
    float m_distStop = 0.75f;
    float m_distSlowDown = 1.0f;
    float m_distGoalSlowDown = 3.0f;
    float m_maxDeltaHeight = 1.0f;
    float m_distSubgoalMax = 100.0f;
    float m_maxDeltaAngle = 45.0f;
    uint32_t m_nbMaxSubgoal = 1;
    float m_holeHeight = 0.5f;
    float m_holeDistToEdge = 1.0f;
    float m_widthRatio = 1.0f;
    float m_cpuPrudence = 0.2f;
    bool m_avoidCpuPeaks = false;
    CSpatialGraph* m_graph = nullptr;
    uint16_t m_container = kNoContainer;
    CPathBuffer m_path;
    CheckFunction m_stopCondition = nullptr;
    FindVertexFunction m_findVertex = nullptr;
    CanGoFunction m_canGo = nullptr;
    CheckFunction m_nextSubgoal = nullptr;
    CanGoFunction m_moveModeCheck = nullptr;
    MoveFunction m_simpleMove = nullptr;
    MoveFunction m_complexMove = nullptr;
    bool m_goalReached = true;
    bool m_pathValid = false;
    bool m_searchPending = false;
    bool m_searchInProgress = false;
    bool m_goalMeasured = false;
    CVector3 m_goalOffset{0.0f, 0.0f, 0.0f};
    CVector3 m_goal{0.0f, 0.0f, 0.0f};
    CVector3 m_plannedGoal{0.0f, 0.0f, 0.0f};
    CVector3 m_subGoal{0.0f, 0.0f, 0.0f};
    CVector3 m_position{0.0f, 0.0f, 0.0f};
    PathMove m_lastMove;
    CGraphVertex* m_startVertex = nullptr;
    CGraphVertex* m_goalVertex = nullptr;
    int32_t m_pointIndex = -1;
    uint32_t m_subgoalCountdown = 0;
    CVector3 m_grantedGoal{0.0f, 0.0f, 0.0f};
    CGraphVertex* m_grantedStartVertex = nullptr;
    CGraphVertex* m_grantedGoalVertex = nullptr;
    CEntityMaxSpeed* m_maxSpeed = nullptr;
    CEntityWidth* m_width = nullptr;
    CActionRotate* m_rotate = nullptr;
    CActionSteering* m_steering = nullptr;
    CActionAcceleration* m_acceleration = nullptr;
    CActionSpeed* m_speed = nullptr;
    CAstarData* m_firstEdgeData = nullptr;
    CFindNearestData* m_nearestData = nullptr;
    CPointMapper* m_pointMapper = nullptr;
    int32_t m_astarTask = -1;
    int32_t m_accidentTask = -1;
    int32_t m_newSubGoalTask = -1;
    int32_t m_gotoTask = -1;
    bool m_accident = false;
    float m_lastSubGoalDistance = -1.0f;
    CAstarTimeStats* m_timeStats = nullptr;
    bool m_obstacleFound = false;
    int32_t m_obstacleCount = 0;
    CEntity* m_obstacles[kMaxObstacles] = {};
    CVector3 m_avoidanceDirection{0.0f, 0.0f, 0.0f};
    float m_dynRatio = 0.5f;
    float m_dynDelay = 0.4f;
    float m_avoidanceEnd = 0.0f;
    bool m_avoiding = false;
    float m_timeMinTrigger = -1.0f;
    float m_timeMaxTrigger = 10.0f;
    bool m_applyMove = true;
    bool m_replanRequest = false;

    CEntity* m_entity = nullptr;
    bool m_observing = false;
    // A search was granted since construction or the last reset.
    bool m_goalPlanned = false;
};

// True when every class of the navigation module obtained a class id.
bool CheckGraphClassesRegistered();

} // namespace Zelm
