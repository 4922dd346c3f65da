/*
 * Owns an action set and a table of constraints indexed by class id, and makes one constraint
 * current at a time. Instances are created on first selection and kept until the destructor
 * deletes them, so the current constraint is only a borrowed pointer to a table entry.
 */
#include "zelm/navigation/PathFinderInterface.h"

#include "zelm/core/ActionSet.h"
#include "zelm/core/Memory.h"
#include "zelm/navigation/Constraint.h"
#include "zelm/navigation/PathBuffer.h"

namespace Zelm {

CServiceClassInfo IPathFinder::s_classInfo("IPathFinder", nullptr);

IPathFinder::IPathFinder(CBrain* brain)
    : CService(brain), m_actionSet(CreateActionSetLike(brain)), m_constraints(nullptr),
      m_constraintCount(0), m_constraint(nullptr) {
    int32_t count = CConstraintClassInfo::Registry().Count();
    // If this allocation fails the count stays 0, so SetConstraint rejects every class id.
    m_constraints = AllocateArray<CConstraint*>(static_cast<std::size_t>(count));
    if (m_constraints)
        m_constraintCount = static_cast<uint32_t>(count);
}

IPathFinder::~IPathFinder() {
    delete m_actionSet;
    for (uint32_t i = 0; i < m_constraintCount; ++i)
        delete m_constraints[i];
    LibraryFree(m_constraints);
}

bool IPathFinder::FindNextMove(const CPathTarget& target) {
    return FindNextMove(target.GetPosition());
}

CConstraint* IPathFinder::GetConstraint() {
    return m_constraint;
}

bool IPathFinder::SetConstraint(const CConstraintClassInfo* info) {
    if (!info || info->classId < 0 || static_cast<uint32_t>(info->classId) >= m_constraintCount)
        return false;
    // A reference to the slot, so the new instance lands in the table; failure leaves the current
    // constraint unchanged.
    CConstraint*& instance = m_constraints[info->classId];
    if (!instance) {
        if (!info->HasFactory())
            return false;
        instance = info->GetFactory()();
        if (!instance)
            return false;
    }
    m_constraint = instance;
    return true;
}

} // namespace Zelm
