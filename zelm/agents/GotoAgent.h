#pragma once
#include "zelm/core/Agent.h"
#include "zelm/core/Vector3.h"

namespace Zelm {

class IPathFinder;

// Walks to a goal position that its brain sets, through the brain's path finder.
class CGotoAgent : public CAgent {
public:
    static CAgentClassInfo s_classInfo;

    explicit CGotoAgent(CBrain* brain) : CAgent(brain) {}

    // Accepts no key; fails without a path finder.
    bool Initialize(const CConfigNode* node) override;
    const CAgentClassInfo* GetClassInfo() const override { return &s_classInfo; }
    bool CanUpdate() override { return true; }
    // Asks the path finder for the next move toward the goal and takes its actions.
    bool Update() override;
    virtual bool HasPathFinder() const { return m_pathFinder != nullptr; }

    // A goal that differs in any coordinate clears the arrived flag.
    void SetGoal(const CVector3& goal);
    const CVector3& GetGoal() const { return m_goal; }
    IPathFinder* GetPathFinder() const { return m_pathFinder; }

    // The path finder reported the goal reached on the last successful Update.
    bool arrived = false;

private:
    IPathFinder* m_pathFinder = nullptr;
    CVector3 m_goal{0.0f, 0.0f, 0.0f};
};

} // namespace Zelm
