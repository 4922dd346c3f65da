#pragma once
#include "zelm/core/Service.h"

#include <cstdint>

namespace Zelm {

class CActionSet;
class CConstraint;
class CPathTarget;
class CVector3;

// How agents move an entity along the navigation graph; the path finder implements it.
class IPathFinder : public CService {
public:
    // The own action set is of the brain's action-set class; the constraint table has one
    // empty entry per registered constraint class.
    explicit IPathFinder(CBrain* brain);
    ~IPathFinder() override;
    IPathFinder(const IPathFinder&) = delete;
    IPathFinder& operator=(const IPathFinder&) = delete;

    // Moves toward the target's position.
    virtual bool FindNextMove(const CPathTarget& target);
    virtual bool FindNextMove(const CVector3& position) = 0;
    virtual bool EstimateCost(float& cost, const CPathTarget& from, const CPathTarget& to) = 0;
    virtual CConstraint* GetConstraint();
    // Makes the class's instance (created on first use) the current constraint. False for a
    // class outside the table, one without factory, or a failed creation.
    virtual bool SetConstraint(const CConstraintClassInfo* info);
    virtual bool IsGoalReached() = 0;
    virtual float GetRemainingLength() = 0;

    CActionSet* GetActionSet() const { return m_actionSet; }
    uint32_t GetConstraintCount() const { return m_constraintCount; }
    CConstraint* GetConstraintInstance(int32_t classId) const {
        return classId >= 0 && static_cast<uint32_t>(classId) < m_constraintCount
                   ? m_constraints[classId]
                   : nullptr;
    }

    static CServiceClassInfo s_classInfo;

protected:
    CActionSet* m_actionSet;
    CConstraint** m_constraints;
    uint32_t m_constraintCount;
    CConstraint* m_constraint;
};

} // namespace Zelm
