#pragma once
#include "zelm/core/Agent.h"
#include "zelm/core/Vector3.h"

#include <cstdint>

namespace Zelm {

class CActionHeadRotate;
class CActionRotate;
class CActionShoot;
class CActionSpeed;
class CActionSteering;
class CEntity;
class CEntityManager;
class CEntityMaxSpeed;
class CEntityWidth;
class CNeuralNet;
class CNeuralNetManager;
class IPathFinder;

// Fights the nearest enemy at close range under a neural net's strategy: the net hears the
// distance class (far, close, contact) and the side of the enemy the agent stands on, and
// answers the side to go to and the distance class to keep. The agent walks to that spot
// through the path finder while the enemy is out of sight, by its own steering while in
// sight, and fires in contact range.
class CAttackNNAgent : public CAgent {
public:
    static CAgentClassInfo s_classInfo;
    // Inputs 0..2 distance class, 3..6 side; outputs 0..3 side, 4..6 distance class.
    static constexpr int32_t kNeurons = 7;

    explicit CAttackNNAgent(CBrain* brain) : CAgent(brain) {}
    ~CAttackNNAgent() override;

    bool Initialize(const CConfigNode* node) override;
    // "DistanceContact", "DistanceClose", "DistanceFar", "ImprecisionDist", "SlowDist" (metres),
    // "CanWalkBackwards" ("true" or "false"), "StrategyUsed" (a net of the net manager).
    bool ReadParameter(const CConfigNode* node) override;
    const CAgentClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool CanUpdate() override;
    bool Update() override;
    virtual bool HasPathFinder() const { return m_pathFinder != nullptr; }
    virtual bool HasEntityManager() const { return m_entityManager != nullptr; }
    virtual bool HasNetManager() const { return m_netManager != nullptr; }
    // Shoot, speed, and rotate or steering.
    virtual bool HasActions() const;
    // Max speed and width.
    virtual bool HasAttributes() const;
    // The manager's net of that name, with at least seven inputs and seven outputs.
    virtual bool SetStrategyNet(const char* name);

    CEntity* GetTarget() const { return m_target; }
    CNeuralNet* GetStrategyNet() const { return m_net; }
    const CVector3& GetDestination() const { return m_destination; }
    int32_t GetWantedSide() const { return m_wantedSide; }
    int32_t GetWantedDistanceClass() const { return m_wantedClass; }
    int32_t GetDistanceClass() const { return m_distanceClass; }
    int32_t GetSide() const { return m_side; }
    bool IsNear() const { return m_near; }
    bool IsWalkingBackwards() const { return m_walkingBackwards; }
    bool CanWalkBackwards() const { return m_canWalkBackwards; }
    float GetDistanceContact() const { return m_contact; }
    float GetDistanceClose() const { return m_close; }
    float GetDistanceFar() const { return m_far; }
    float GetImprecisionDistance() const { return m_imprecision; }
    float GetSlowDistance() const { return m_slow; }

private:
    void Steer();
    void TurnToward(float heading);
    void TurnHead(float lookYaw, float lookPitch);
    float OneMeter() const;
    // Forgets the target when it leaves the world.
    static void OnEntityRemoved(CEntity* entity, void* user);

    CEntity* m_target = nullptr;
    float m_contact = 1.0f;
    float m_close = 5.0f;
    float m_far = 10.0f;
    float m_imprecision = 0.5f;
    bool m_canWalkBackwards = true;
    float m_slow = 1.0f;
    CNeuralNet* m_net = nullptr;
    float* m_inputs = nullptr;
    float* m_outputs = nullptr;
    CVector3 m_destination{0.0f, 0.0f, 0.0f};
    int32_t m_wantedSide = -1;
    int32_t m_wantedClass = -1;
    CEntityManager* m_entityManager = nullptr;
    IPathFinder* m_pathFinder = nullptr;
    CNeuralNetManager* m_netManager = nullptr;
    CActionShoot* m_shoot = nullptr;
    CActionHeadRotate* m_headRotate = nullptr;
    CActionRotate* m_rotate = nullptr;
    CActionSteering* m_steering = nullptr;
    CActionSpeed* m_speed = nullptr;
    CEntityMaxSpeed* m_maxSpeed = nullptr;
    CEntityWidth* m_width = nullptr;
    int32_t m_distanceClass = 0;
    int32_t m_side = 0;
    bool m_near = false;
    CVector3 m_backwardsAnchor{-10000.0f, -10000.0f, -10000.0f};
    bool m_walkingBackwards = false;
    CVector3 m_bearing{0.0f, 0.0f, 0.0f};
    bool m_watching = false;
};

} // namespace Zelm
