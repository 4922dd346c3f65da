#pragma once
#include "zelm/core/Agent.h"
#include "zelm/core/Brain.h"
#include "zelm/core/Vector3.h"

#include <cstdint>

namespace Zelm {

class CActionRotate;
class CActionSpeed;
class CEntityHeight;
class CEntityMaxSpeed;
class CEntityWidth;
class CGraphData;
class CGraphEdge;
class CGraphGenData;
class CGraphGenEdge;
class CGraphGenVertex;
class CGraphVertex;
class CPathObjectManager;
class CSeedPathObject;
class CSpatialGraph;

// 0 unset, then the phases in order (4 is not used).
enum GraphGeneratorPhase : int32_t {
    kGenPhaseUnset = 0,
    kGenPhaseDense = 1,
    kGenPhaseSimplify = 2,
    kGenPhaseArcs = 3,
    kGenPhaseAdditionalData = 5,
    kGenPhaseDone = 6,
};

// What every generator agent of the program shares.
struct GraphGeneratorState {
    static constexpr uint32_t kPathSize = 1024;
    static constexpr int32_t kMaxExplorers = 500;

    CSpatialGraph* graph = nullptr;
    CGraphGenData* store = nullptr;
    int32_t dataClassCount = 0;
    // Per graph-data class id: the object to compute for the final graph and its file.
    CGraphData** additionalData = nullptr;
    char (*additionalDataFiles)[kPathSize] = nullptr;
    // Per world entity slot: the registered explorer entity and whether it is out of work.
    CEntity** explorers = nullptr;
    uint8_t* explorerFlags = nullptr;
    int32_t explorerCapacity = 0;
    int32_t explorerCount = 0;
    int32_t phase = kGenPhaseUnset;
    uint8_t graphChanged = 1;
    char denseFile[kPathSize] = {};
    char denseWithEdgesFile[kPathSize] = {};
    char finalFile[kPathSize] = {};
    CSeedPathObject* seedObject = nullptr;
    // Generator agents alive.
    int32_t agentCount = 0;
};

GraphGeneratorState& GetGraphGeneratorState();

// True when the brain, agent and working-store classes all hold a registry index.
bool CheckGraphGeneratorClassesRegistered();

void GraphGeneratorOnEntityAdded(CEntity* entity, void* user);
void GraphGeneratorOnEntityRemoved(CEntity* entity, void* user);

class CGraphGeneratorAgent;

// Runs its generator agent every frame and draws the shared graph.
class CGraphGeneratorBrain : public CBrain {
public:
    static CBrainClassInfo s_classInfo;

    using CBrain::CBrain;
    const CBrainClassInfo* GetClassInfo() const override { return &s_classInfo; }
    // Needs an agent of class CGraphGeneratorAgent; refuses every key of its own.
    bool Initialize(const CConfigNode* node) override;
    bool ReadParameter(const CConfigNode*) override { return false; }
    void Reset() override { CBrain::Reset(); }
    uint8_t Think() override;

    CGraphGeneratorAgent* GetGeneratorAgent() const { return m_agent; }

private:
    void DrawGraph(bool drawBox) const;

    CGraphGeneratorAgent* m_agent = nullptr;
};

// Walks its entity through the level and grows the shared graph, phase by phase.
class CGraphGeneratorAgent : public CAgent {
public:
    static CAgentClassInfo s_classInfo;

    explicit CGraphGeneratorAgent(CBrain* brain);
    ~CGraphGeneratorAgent() override;

    bool Initialize(const CConfigNode* node) override;
    // Every child is accepted here; the keys are read by ReadParameters.
    bool ReadParameter(const CConfigNode*) override { return true; }
    void Reset() override;
    const CAgentClassInfo* GetClassInfo() const override { return &s_classInfo; }
    // Refreshes the speed and the distances derived from the entity's width and height.
    bool CanUpdate() override;
    bool Update() override;

    bool ReadParameters(const CConfigNode* node);

    // Dense exploration.
    bool DenseGraphStep();
    bool AddDenseVertex(const CVector3& position, bool seed);
    bool ConnectVertices(CGraphVertex* a, CGraphVertex* b, bool bothWays, bool seed);
    void ClampToBox(CVector3& point) const;
    bool IsEmptyBelow(const CVector3& point);
    bool IsHoleBetween(const CVector3& a, const CVector3& b);
    bool CheckSegment(const CVector3& a, const CVector3& b, bool visibility);
    float NearestVisibleVertexDistance(const CVector3& point);
    bool ComputeSectors(CGraphVertex* vertex);
    float ComputeSectorValue(const CVector3& point, const CVector3& origin, float length);
    int32_t ChooseSector();
    bool TakeNextVertex();
    void PlaceOnVertex(CGraphVertex* vertex);
    void PlaceAt(const CVector3& position);
    void SteerToTarget(float maxSpeed);

    // Neighbour edges, simplification and arcs.
    void ConnectNeighbours(bool passability);
    bool SimplifyEdgesStep();
    bool CollapseOneEdge();
    bool IsCollapsible(CGraphEdge* edge, CVector3& merge);
    bool IsWalkableBetween(const CVector3& a, const CVector3& b);
    bool CreateArcsStep();
    bool TakeNextEdge();
    void RemoveDanglingVertices();

    // Files and additional data.
    bool MarkSeeds();
    bool AdditionalDataStep();

    // Index of this agent's entity in the explorer table, -1 none.
    int32_t GetSlot() const { return m_slot; }
    void SetSlot(int32_t slot) { m_slot = slot; }
    uint8_t IsPhaseDone() const { return m_phaseDone; }
    int32_t GetSectorCount() const { return m_sectorCount; }
    float GetRadiusAverage() const { return m_radiusAverage; }
    float GetRadiusMax() const { return m_radiusMax; }
    float GetMaxEdgeLength() const { return m_maxEdgeLength; }
    const uint8_t* GetPhaseFlags() const { return m_phaseFlags; }
    const CVector3& GetTarget() const { return m_target; }
    int32_t GetCurrentVertex() const { return m_currentVertex; }
    int32_t GetCurrentEdge() const { return m_currentEdge; }
    bool IsMoving() const { return m_moving != 0; }
    const CVector3& GetBoxMin() const { return m_boxMin; }
    const CVector3& GetBoxMax() const { return m_boxMax; }
    float GetBodyWidth() const { return m_bodyWidth; }
    float GetKneeHeight() const { return m_kneeHeight; }
    float GetDestinationHeight() const { return m_destinationHeight; }
    float GetHoleTestStep() const { return m_holeTestStep; }
    float GetHoleTestDepth() const { return m_holeTestDepth; }
    float GetEmptyTestDepth() const { return m_emptyTestDepth; }
    float GetEmptyTestOffset() const { return m_emptyTestOffset; }
    float GetStopDistance() const { return m_stopDistance; }
    float GetDenseTimerRatio() const { return m_denseTimerRatio; }
    float GetArcsTimerRatio() const { return m_arcsTimerRatio; }

private:
    CEntity* Entity() const;
    CGraphGenVertex* VertexRecord(const CGraphVertex* vertex) const;
    CGraphGenEdge* EdgeRecord(const CGraphEdge* edge) const;
    void ClearOwnActions();
    void SetExplorerFlag(uint8_t value);
    // Another explorer in a world still has work.
    bool OtherExplorerBusy() const;
    float RayDown(const CVector3& from, float length);
    void StartPhaseFromFlags();
    void SetDefaults(float unit);
    void PlacementStep();
    void WalkStep();
    void NextTargetStep();
    // An edge merged -> other (outgoing) or other -> merged; clears the tested flags around.
    void AddEdgeTo(CGraphVertex* other, CGraphVertex* merged, bool outgoing, bool& failed);
    bool ReadGraphFile(const char* path);

    int32_t m_slot = -1;
    CVector3 m_probePoint{0.0f, 0.0f, 0.0f};
    float m_moveStartTime = 0.0f;
    uint8_t m_needsPlacement = 1;
    uint8_t m_arcsFirstStep = 1;
    uint8_t m_phaseDone = 0;
    float m_workingRadiusMax = 0.0f;
    float m_workingRadius = 0.0f;
    int32_t m_sectorCount = 36;
    int32_t m_chosenSector = -1;
    int32_t m_currentVertex = -1;
    int32_t m_currentEdge = -1;
    CVector3 m_target{0.0f, 0.0f, 0.0f};
    CVector3 m_lastPosition{-10000.0f, -10000.0f, -10000.0f};
    float m_smoothedSpeed = 0.0f;
    float m_lastStepTime = 0.0f;
    uint8_t m_moving = 0;
    float m_targetDistance = 0.0f;
    CPathObjectManager* m_pathObjects = nullptr;
    // Dense, arcs, simplify, additional data.
    uint8_t m_phaseFlags[4] = {1, 1, 1, 1};
    float m_radiusAverage = 5.0f;
    float m_radiusMax = 10.0f;
    float m_fullSpeedDistance = 2.0f;
    float m_halfSpeedDistance = 1.0f;
    float m_bodyWidth = 0.0f;
    float m_bodyWidthRatio = 0.25f;
    float m_kneeHeight = 0.0f;
    float m_kneeRatio = 0.0f;
    float m_destinationHeight = 0.0f;
    float m_destinationRatio = 0.75f;
    float m_emptyTestDepth = 0.0f;
    float m_emptyDepthRatio = 1.5f;
    float m_emptyTestOffset = 0.0f;
    float m_emptyOffsetRatio = 0.125f;
    float m_holeTestDepth = 0.0f;
    float m_holeDepthRatio = 1.0f;
    float m_holeTestStep = 0.0f;
    float m_holeStepRatio = 0.35f;
    float m_maxEdgeLength = 100.0f;
    int32_t m_holeCheckpoints = 10;
    float m_stopDistance = 0.5f;
    float m_denseTimerRatio = 3.0f;
    float m_arcsTimerRatio = 3.0f;
    CVector3 m_startingPoint{0.0f, 0.0f, 0.0f};
    uint8_t m_startingPointGiven = 0;
    CVector3 m_boxMin{0.0f, 0.0f, 0.0f};
    CVector3 m_boxMax{0.0f, 0.0f, 0.0f};
    CEntityMaxSpeed* m_maxSpeedAttribute = nullptr;
    CEntityWidth* m_widthAttribute = nullptr;
    CEntityHeight* m_heightAttribute = nullptr;
    CActionRotate* m_rotate = nullptr;
    CActionSpeed* m_speed = nullptr;
    float m_maxSpeed = 0.0f;
};

} // namespace Zelm
