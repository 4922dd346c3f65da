#pragma once
// The soldiers' brain. Its kind, given by creation order (Jumper, Pusher, Walker), decides what
// the soldier may cross: the Walker only walks; the Pusher pushes crates out of its way; the
// Jumper climbs onto crates and jumps from them. The user picks an area on the soldier's panel
// and the brain sends the soldier back and forth between the area's two points through its
// go-to agent. When the Pusher or the Jumper cannot reach its target, a second state machine
// searches with its own A* runs which crates to deal with, in which order, then walks to the
// first crate and pushes it or jumps from it.

#include "demo/pathobjects/PathObjects.h"
#include "zelm/core/Brain.h"
#include "zelm/core/Vector3.h"
#include "zelm/navigation/Constraint.h"
#include "zelm/navigation/Heuristic.h"

#include <cstdint>

class CCharacter;

namespace Zelm {
class CGotoAgent;
class CGraphManager;
class CGraphVertex;
class CPathBuffer;
class CSpatialGraph;
class IPathFinder;
} // namespace Zelm

class CSoldierBrain : public Zelm::CBrain, public ISoldierTraits {
public:
    static Zelm::CBrainClassInfo s_classInfo;
    static constexpr int kMaxBrains = 32;
    static constexpr int kMaxCrates = 32;
    static constexpr int kAreas = 4;
    static constexpr int kPathPoints = 1024;

    // Complex think states of the Pusher and the Jumper.
    enum ComplexState : int32_t {
        Undefined = 0,
        SearchingPath = 1,
        GoToNextCrate = 2,
        WaitBeforeAction = 3,
        PushCrate = 4,
        WaitAfterJump = 5,
        Trivial = 6,
        OnCrate = 7,
    };

    struct CrateRecord {
        uint8_t blocked = 1;
        CPhysicsPathObject* crate = nullptr;
    };

    // Null when the library allocator has no memory.
    static Zelm::CBrain* Create(Zelm::CEntity* entity, const Zelm::CActionSetClassInfo* actions);

    // The kind follows the brain's place in the brain list when it is made (the number of
    // brains listed then): the first is the Jumper, the second the Pusher, the third and every
    // later one the Walker. A destroyed brain leaves the list, so the brains of a world made
    // after earlier ones were destroyed are again Jumper, Pusher, Walker. Brains beyond
    // kMaxBrains are not listed (and are Walkers).
    CSoldierBrain(Zelm::CEntity* entity, const Zelm::CActionSetClassInfo* actions);
    // Releases the path buffers and the search objects and leaves the brain list.
    ~CSoldierBrain() override;

    const Zelm::CBrainClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool Initialize(const Zelm::CConfigNode* node) override;
    bool ReadParameter(const Zelm::CConfigNode*) override { return false; }
    uint8_t Think() override;

    // ISoldierTraits
    int32_t GetSoldierKind() const override { return m_kind; }
    // The crate record's blocked flag; 1 without a record.
    uint8_t IsCrateBlocking(const CPhysicsPathObject* crate) const override;

    // The area's points become the targets; the new target goes to the go-to agent at the next
    // think.
    void SetArea(int32_t area);
    // The area's point chosen by the toggle becomes the target and the saved target.
    void UpdateTarget();
    // Back to the area's reset point: the path objects (jump helpers and doors included)
    // forget the soldier, a lowered "DistGoal" is given back, the go-to agent resets.
    void ResetPosition();
    // Beams at the Jumper's approach and landing points; the Pusher's state name and crates.
    void RenderDebug();

    // The soldier's framework character; null for an entity of another class.
    CCharacter* GetCharacter() const;

    int32_t GetKind() const { return m_kind; }
    int32_t GetArea() const { return m_area; }
    int32_t GetComplexState() const { return m_complexState; }
    uint8_t GetToggle() const { return m_toggle; }
    const Zelm::CVector3& GetTarget() const { return m_target; }
    const Zelm::CVector3& GetSavedTarget() const { return m_savedTarget; }
    CPhysicsPathObject* GetChosenCrate() const { return m_chosenCrate; }
    int32_t GetCratesToMove() const { return m_cratesToMove; }
    int32_t GetPushFace() const { return m_pushFace; }
    const Zelm::CVector3& GetLandingPoint() const { return m_landingPoint; }
    const Zelm::CVector3& GetApproachPoint() const { return m_approachPoint; }
    uint8_t IsReducedJump() const { return m_reducedJump; }
    int32_t GetOrderCount() const { return m_orderCount; }
    int32_t GetCrateOrder(int i) const { return i >= 0 && i < m_orderCount ? m_crateOrder[i] : -1; }
    int32_t GetCrateCount() const { return m_crateCount; }
    int32_t GetEvaluationsDone() const { return m_evaluationsDone; }
    float GetComplexDelay() const { return m_complexDelay; }
    float GetLastComplexThink() const { return m_lastComplexThink; }
    int32_t GetFailureCounter() const { return m_failureCounter; }
    Zelm::IPathFinder* GetPathFinder() const { return m_pathFinder; }
    Zelm::CGotoAgent* GetGotoAgent() const { return m_gotoAgent; }

    // The brains in construction order (at most kMaxBrains; later brains are not listed).
    static int GetBrainCount();
    static CSoldierBrain* GetBrain(int index);
    // The area's two points (toggle 0 and 1) and its reset point.
    static Zelm::CVector3 GetAreaPoint(int32_t area, int toggle);
    static Zelm::CVector3 GetResetPoint(int32_t area);
    // The kind the next brain made will get.
    static int32_t NextKind();

private:
    // Complex state machine and its handlers.
    void ThinkComplex();
    bool IsStandingOnCrate() const;
    void StartPathSearch();
    bool SearchPath();
    bool SearchCrateOrder(int32_t* order, int depth, int k, CPhysicsPathObject** outCrate);
    float EvaluateCratePlan(const int32_t* order, int k, CPhysicsPathObject** outCrate);
    bool HandleGoToNextCrate();
    bool HandleWaitBeforeAction();
    bool HandlePushCrate();
    bool HandleWaitAfterJump();
    bool PrepareJumpFromCrate();

    // A* over "MoveGraph" from the soldier to goal into buffer, under the brain's constraint
    // and heuristic: the start skips vertices without out-edges, the goal those without
    // in-edges, and with bothWays both skip either kind. False (not found) without graph
    // manager, graph, path finder or buffer.
    bool RunAstar(const Zelm::CVector3& goal, Zelm::CPathBuffer* buffer, bool bothWays = false);
    // The go-to agent's arrival, handled once: the next goal (the area's other point when
    // nextAreaPoint), the toggle flips.
    void OnArrival(bool nextAreaPoint);
    // The Jumper's launch: the velocity to the character, the jump action.
    void Launch();
    // The Jumper's approach lowers the path finder's "DistGoal"; every way out of it gives the
    // saved value back.
    void LowerDistGoal();
    void RestoreDistGoal();
    void GiveUp(bool handGoal, float delay, bool pause = true);
    void BlockAllCrates();
    void SetCrateBlocked(const CPhysicsPathObject* crate, uint8_t blocked);
    bool MakeBuffer(Zelm::CPathBuffer** buffer);
    Zelm::CVector3 SoldierPosition() const;
    float Now() const;

    Zelm::IPathFinder* m_pathFinder = nullptr;
    Zelm::CGraphManager* m_graphManager = nullptr;
    Zelm::CGotoAgent* m_gotoAgent = nullptr;
    Zelm::CVector3 m_target;
    uint8_t m_newTarget = 1;
    uint8_t m_toggle = 0;
    int32_t m_crateCount = 0;
    CrateRecord m_crates[kMaxCrates];
    int32_t m_kind = Walker;
    int32_t m_area = 0;
    int32_t m_complexState = Trivial;
    CPhysicsPathObject* m_chosenCrate = nullptr;
    uint8_t m_approachStarted = 0;
    int32_t m_pushFace = 0;
    Zelm::CVector3 m_savedTarget;
    int32_t m_cratesToMove = 0;
    float m_cratePosition[3] = {0.0f, 0.0f, 0.0f};
    uint8_t m_reducedJump = 0;
    Zelm::CVector3 m_landingPoint{0.0f, 0.0f, 0.0f};
    Zelm::CVector3 m_approachPoint{0.0f, 0.0f, 0.0f};
    float m_savedGoalDistance = 0.0f;
    int32_t m_runUpVariant = 0;
    int32_t m_jumpVariant = 0;
    float m_onCrateSince = 0.0f;
    float m_pushStart = 0.0f;
    // The push face's direction when the push began: a crate that rolls over while pushed turns
    // that face away from the way it is pushed (down into the floor after a quarter turn).
    Engine::V3 m_pushDirection{0.0f, 0.0f, 0.0f};
    int32_t m_pushThinks = 0;
    float m_jumpStart = 0.0f;
    int32_t m_jumpThinks = 0;
    float m_waitStart = 0.0f;
    int32_t m_crateOrder[64] = {};
    int32_t m_orderCount = 0;
    int32_t m_failureCounter = 0;
    float m_lastComplexThink = 0.0f;
    float m_complexDelay = 0.0f;
    Zelm::CPathBuffer* m_searchPath = nullptr;
    Zelm::CPathBuffer* m_planPath = nullptr;
    Zelm::CPathBuffer* m_facePath = nullptr;
    int32_t m_skipPosition = 0;
    int32_t m_evaluationsThisThink = 0;
    int32_t m_evaluationsDone = 0;
    int32_t m_evaluationsPerThink = 1;
    Zelm::CHeuristicEuclidianDistance* m_heuristic = nullptr;
    Zelm::CConstraintShortestPath* m_constraint = nullptr;

    uint8_t m_arrivalSeen = 0;     // the go-to agent's current arrival was handled
    uint8_t m_distGoalLowered = 0; // "DistGoal" holds the approach's value
};
