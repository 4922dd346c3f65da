/*
 * Breaks class registrations one at a time and expects the matching module check to notice. A
 * table pairs each check function with the class records it depends on; the test overwrites one
 * record's classId with -1, runs the function and puts the id back before moving to the next
 * record. The records are shared by the whole process, so a change that was not undone would leak
 * into later checks and tests.
 */
#include "zelm/agents/ModuleChecks.h"
#include "zelm/agents/AttackNNAgent.h"
#include "zelm/agents/EntityManager.h"
#include "zelm/agents/FleeAgent.h"
#include "zelm/agents/FollowerAgent.h"
#include "zelm/agents/GotoAgent.h"
#include "zelm/agents/HideAgent.h"
#include "zelm/agents/NeuralNetManager.h"
#include "zelm/agents/PathWayAgent.h"
#include "zelm/agents/PathWayManager.h"
#include "zelm/agents/ScriptManager.h"
#include "zelm/agents/ShooterAgent.h"
#include "zelm/agents/SoundManager.h"
#include "zelm/agents/WanderAgent.h"
#include "zelm/navigation/PathFinder.h"
#include "zelm/navigation/PointMapper.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Zelm;

namespace {

struct Check {
    const char* name;
    bool (*run)();
    // Borrowed pointers to the classes' own static records; the test writes through them.
    std::vector<CClassInfo*> classes;
};

// Every check answers true as registered, and false while any one of its classes has the
// class id of a full registry; the class ids are restored afterwards.
TEST(ModuleChecks, EachCheckFailsForEachOfItsClasses) {
    const Check checks[] = {
        {"data managers",
         CheckDataManagerClassesRegistered,
         {&CScriptManager::s_classInfo, &CPointMapper::s_classInfo, &CPathWayManager::s_classInfo,
          &CNeuralNetManager::s_classInfo}},
        {"agents",
         CheckAgentClassesRegistered,
         {&CGotoAgent::s_classInfo, &CWanderAgent::s_classInfo, &CShooterAgent::s_classInfo,
          &CPathWayAgent::s_classInfo, &CHideAgent::s_classInfo, &CFollowerAgent::s_classInfo,
          &CFleeAgent::s_classInfo, &CAttackNNAgent::s_classInfo}},
        {"path finder", CheckPathFinderClassRegistered, {&CPathFinder::s_classInfo}},
        {"perception",
         CheckPerceptionClassesRegistered,
         {&CSoundManager::s_classInfo, &CEntityManager::s_classInfo}},
    };
    for (const Check& check : checks) {
        EXPECT_TRUE(check.run()) << check.name;
        for (CClassInfo* info : check.classes) {
            // The saved id is the only way back to the old state. The EXPECT macros do not leave
            // the function on a failure, so the restoring line below still runs.
            const int32_t id = info->classId;
            EXPECT_NE(id, -1) << info->name;
            info->classId = -1;
            EXPECT_FALSE(check.run()) << check.name << " without " << info->name;
            info->classId = id;
        }
        // A true answer after the false ones shows that the check reads the ids afresh and does
        // not hold on to an earlier failure.
        EXPECT_TRUE(check.run()) << check.name;
    }
    // The graph generator's agent is not among the eight agents, nor the graph manager among
    // the data managers.
    CClassInfo* generator = CAgentClassInfo::Registry().Find("CGraphGeneratorAgent");
    // ASSERT leaves the test before the dereference below, at a point where no id is changed.
    ASSERT_NE(generator, nullptr);
    const int32_t generatorId = generator->classId;
    generator->classId = -1;
    EXPECT_TRUE(CheckAgentClassesRegistered());
    generator->classId = generatorId;
    const int32_t id = CManagerClassInfo::Registry().Find("CGraphManager")->classId;
    CManagerClassInfo::Registry().Find("CGraphManager")->classId = -1;
    EXPECT_TRUE(CheckDataManagerClassesRegistered());
    CManagerClassInfo::Registry().Find("CGraphManager")->classId = id;
}

} // namespace
