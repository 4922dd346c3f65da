#pragma once
#include "zelm/core/Agent.h"
#include "zelm/core/Vector3.h"

#include <cstdint>

namespace Zelm {

class CActionRotate;
class CActionShoot;
class CActionSteering;
class CEntity;
class CEntityGunPosition;
class CEntityManager;
class CEntityTeamSide;
class IPathFinder;

// Fights one named target: closes in through the path finder until the target is in gun
// range and in sight, then stands, turns toward it and fires with a random aiming error,
// holding fire while a non-enemy stands in a cone around the line of fire. Aiming is the
// aperiodic task "CShooterAgent::BotShootAtEnemy", taken at most once per aiming interval.
class CShooterAgent : public CAgent {
public:
    static CAgentClassInfo s_classInfo;
    static constexpr uint32_t kNoTask = 0xFFFFFFFFu;
    static constexpr const char* kTaskName = "CShooterAgent::BotShootAtEnemy";

    explicit CShooterAgent(CBrain* brain) : CAgent(brain) {}

    // Fails without the path finder and the perception service, without a rotation action
    // or the shoot action, or without the task.
    bool Initialize(const CConfigNode* node) override;
    // "DangerousConeAngle", "TargetBot", "GunRange" (metres), "MaxInaccuracy",
    // "AimAtTargetInterval" (seconds).
    bool ReadParameter(const CConfigNode* node) override;
    const CAgentClassInfo* GetClassInfo() const override { return &s_classInfo; }
    // A target at a perceived distance other than 0 and a positive gun range.
    bool CanUpdate() override;
    bool Update() override;
    virtual bool HasServices() const { return m_pathFinder && m_entityManager; }
    virtual bool HasActions() const { return (m_rotate || m_steering) && m_shoot; }
    virtual bool HasTask() const { return m_task != kNoTask; }
    // No entity but the target and the enemies stands in the dangerous cone along direction.
    virtual bool IsLineOfFireClear(const CVector3& direction);

    CEntity* GetTarget() const { return m_target; }
    float GetGunRange() const { return m_gunRange; }
    float GetDangerousConeAngle() const { return m_dangerousConeAngle; }
    float GetMaxInaccuracy() const { return m_maxInaccuracy; }
    float GetAimInterval() const { return m_aimInterval; }
    float GetTargetDistance() const { return m_targetDistance; }
    const CVector3& GetGunPosition() const { return m_gunPosition; }
    const CVector3& GetAimDirection() const { return m_aimDirection; }
    float GetAimYaw() const { return m_aimYaw; }
    bool IsFiring() const { return m_fire; }
    const CVector3& GetMoveGoal() const { return m_moveGoal; }
    uint32_t GetTask() const { return m_task; }

protected:
    // The body of the task: the aim yaw, the aim direction with its error and the decision.
    void Aim();

private:
    CEntity* Self() const;

    CEntity* m_target = nullptr;
    float m_gunRange = 0.0f;
    float m_dangerousConeAngle = 0.0f;
    float m_maxInaccuracy = 0.0f;
    float m_targetDistance = 0.0f;
    CVector3 m_gunPosition{0.0f, 0.0f, 0.0f};
    CVector3 m_aimDirection{0.0f, 0.0f, 1.0f};
    float m_aimYaw = 0.0f;
    bool m_fire = false;
    CVector3 m_moveGoal{0.0f, 0.0f, 0.0f};
    CEntityManager* m_entityManager = nullptr;
    IPathFinder* m_pathFinder = nullptr;
    CActionRotate* m_rotate = nullptr;
    CActionSteering* m_steering = nullptr;
    CActionShoot* m_shoot = nullptr;
    CEntityTeamSide* m_teamSide = nullptr;
    CEntityGunPosition* m_gunAttribute = nullptr;
    uint32_t m_task = kNoTask;
    float m_nextAimTime = 0.0f;
    float m_aimInterval = 0.5f;
};

} // namespace Zelm
