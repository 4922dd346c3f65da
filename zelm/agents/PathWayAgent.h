#pragma once
#include "zelm/core/Agent.h"

#include <cstdint>

namespace Zelm {

class CActionAcceleration;
class CActionCrouch;
class CActionJump;
class CActionRotate;
class CActionSpeed;
class CActionSteering;
class CEntityMaxSpeed;
class CPathWay;
class CPathWayManager;
class IPathFinder;

// Follows one path way: drives the path finder from way point to way point with the point's
// mode, runs the point's command ("pause", "rotate", "orient") on arrival, then goes on,
// stopping after the last point or starting again when the path way loops.
class CPathWayAgent : public CAgent {
public:
    static CAgentClassInfo s_classInfo;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    explicit CPathWayAgent(CBrain* brain) : CAgent(brain) {}

    bool Initialize(const CConfigNode* node) override;
    // "PathWayName": must name a path way of the manager.
    bool ReadParameter(const CConfigNode* node) override;
    void Reset() override;
    const CAgentClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool CanUpdate() override;
    bool Update() override;
    virtual bool HasPathFinder() const { return m_pathFinder != nullptr; }
    virtual bool HasPathWayManager() const { return m_manager != nullptr; }
    // Exactly one of speed and acceleration, and exactly one of rotate and steering.
    virtual bool HasConsistentActions() const;
    // True when the point's command is done (or it has none).
    virtual bool RunWayPointCommand(uint32_t index);

    CPathWay* GetPathWay() const { return m_pathWay; }
    uint32_t GetCurrentIndex() const { return m_current; }
    bool IsReached() const { return m_reached; }
    bool IsFinished() const { return m_finished; }

private:
    // Speed 0; the acceleration is -1 above 0.05 OneMeter and 0 at or below it, never +1, so
    // that a pause or a turn does not push a standing body into a creep.
    void Stop();
    // The running turn toward target; true once within 3 degrees.
    bool Turn(float target);

    IPathFinder* m_pathFinder = nullptr;
    CPathWayManager* m_manager = nullptr;
    CEntityMaxSpeed* m_maxSpeed = nullptr;
    CActionSpeed* m_speed = nullptr;
    CActionAcceleration* m_acceleration = nullptr;
    CActionCrouch* m_crouch = nullptr;
    CActionJump* m_jump = nullptr;
    CActionRotate* m_rotate = nullptr;
    CActionSteering* m_steering = nullptr;
    CActionSpeed* m_finderSpeed = nullptr;
    CActionAcceleration* m_finderAcceleration = nullptr;
    CPathWay* m_pathWay = nullptr;
    uint32_t m_current = kNone;
    bool m_reached = false;
    bool m_finished = false;
    bool m_pausing = false;
    float m_pauseEnd = 0.0f;
    bool m_rotating = false;
    float m_rotateTarget = 0.0f;
    bool m_orienting = false;
    float m_orientTarget = 0.0f;
};

} // namespace Zelm
