/*
 * Fixes class ids and class bits independently of the order in which static initialisers run. Each
 * registry reads the table once, when it is built, and turns the position of a row within its
 * family into a class id. Bits are shared by all families, so they follow a separate list and are
 * drawn together on the first request, whichever family asks first.
 */
#include "zelm/core/ClassOrder.h"

#include "zelm/core/ClassInfo.h"

#include <cstring>

namespace Zelm {

namespace {
// Only the order within a family counts: CGotoAgent is the second agent row and gets id 1, and
// CSoundManager, the seventh manager, gets 6. Inserting a row shifts the ids of the family's later
// rows. The flag asks for a reserved bit, which is handed over only if the class also registers
// with wantsBit 1. The row with the null family ends the walk and must stay last.
const ClassOrderEntry kOrder[] = {
    {"data", "CAstarData", false},
    {"data", "CFindNearestData", false},
    {"data", "CPathCostData", false},
    {"data", "CAccessWaysData", false},
    {"data", "CGraphGenData", false},

    {"brain", "CSoldierBrain", false},
    {"brain", "CGraphGeneratorBrain", false},

    {"constraint", "CConstraint", false},
    {"constraint", "CConstraintShortestPath", false},
    {"constraint", "CConstraintStealthPath", false},
    {"constraint", "CConstraintConeVisionStealthPath", false},
    {"constraint", "CConstraintPointToFleePath", false},

    {"heuristic", "CHeuristicEuclidianDistance", false},
    {"heuristic", "CZeroHeuristic", false},
    {"heuristic", "CPathCostHeuristic", false},

    {"actionset", "CDefaultActionClass", false},

    {"action", "CActionTorsoRotate", false},
    {"action", "CActionRotate", false},
    {"action", "CActionJump", false},
    {"action", "CActionCrouch", false},
    {"action", "CActionShoot", false},
    {"action", "CActionSpeed", false},
    {"action", "CActionAcceleration", false},
    {"action", "CActionSteering", false},
    {"action", "CActionHeadRotate", false},
    {"action", "CActionActivate", false},

    {"entity", "CBridgePathObject", false},
    {"entity", "CBumperPathObject", false},
    {"entity", "CDoorPathObject", false},
    {"entity", "CJumpPathObject", false},
    {"entity", "CLaserPathObject", false},
    {"entity", "CLiftPathObject", false},
    {"entity", "CPhysicsPathObject", false},
    {"entity", "CTeleporterPathObject", false},
    {"entity", "CDefaultEntityClass", false},
    {"entity", "CPathObject", false},
    {"entity", "CSeedPathObject", false},

    {"attribute", "CEntityHealth", false},
    {"attribute", "CEntityVisualAcuteness", false},
    {"attribute", "CEntityEyePosition", false},
    {"attribute", "CEntityGunPosition", false},
    {"attribute", "CEntityHeight", false},
    {"attribute", "CEntityWidth", false},
    {"attribute", "CEntityMaxSpeed", false},
    {"attribute", "CEntityHearingAcuteness", false},
    {"attribute", "CEntityTeamSide", false},
    {"attribute", "CEntityHeadDirection", false},
    {"attribute", "CEntityKneePosition", false},

    {"service", "CPathFinder", true},
    {"service", "CEntityManager", true},
    {"service", "IPathFinder", false},

    {"manager", "CScriptManager", false},
    {"manager", "CPointMapper", false},
    {"manager", "CPathWayManager", false},
    {"manager", "CNeuralNetManager", false},
    {"manager", "CGraphManager", false},
    {"manager", "CPathObjectManager", false},
    {"manager", "CSoundManager", true},

    {"container", "CGraphWrapper", false},

    {"agent", "CGraphGeneratorAgent", false},
    {"agent", "CGotoAgent", false},
    {"agent", "CWanderAgent", false},
    {"agent", "CShooterAgent", false},
    {"agent", "CPathWayAgent", false},
    {"agent", "CHideAgent", false},
    {"agent", "CFollowerAgent", false},
    {"agent", "CFleeAgent", false},
    {"agent", "CAttackNNAgent", false},

    {"team", "CTeam", false},

    {nullptr, nullptr, false},
};

// The order in which the bit-carrying classes register in the program.
const char* const kBitOrder[] = {"CPathFinder", "CSoundManager", "CEntityManager"};
// Derived from the list, so an added name gets its bit without further changes. Adding it at the
// end keeps the earlier bits as they are.
constexpr int kBitCount = sizeof kBitOrder / sizeof kBitOrder[0];
} // namespace

const ClassOrderEntry* GetClassOrder() {
    return kOrder;
}

// Returns the same bit on each call for a name; the registry, not this function, marks it as used.
// A name missing from the list gives 0, and its class then draws whatever bit is next when it
// registers.
uint32_t ReserveClassBit(const char* name) {
    static uint32_t bits[kBitCount] = {};
    static bool reserved = false;
    if (!reserved) {
        reserved = true;
        // All bits are drawn at once. If none was allocated before, CPathFinder gets 2,
        // CSoundManager 4 and CEntityManager 8, even when the manager registry is built before the
        // service one.
        for (int i = 0; i < kBitCount; ++i)
            bits[i] = GetClassBits().Allocate();
    }
    for (int i = 0; i < kBitCount; ++i)
        if (std::strcmp(kBitOrder[i], name) == 0)
            return bits[i];
    return 0;
}

} // namespace Zelm
