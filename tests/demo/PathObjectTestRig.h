#pragma once
// Soldiers for the path-object tests: an entity whose brain reports a soldier kind and whether
// crates block it, the AI frame clock under the test's control, and a graph of a few vertices.

#include "demo/DefaultClasses.h"
#include "demo/HostServices.h"
#include "demo/pathobjects/PathObjects.h"
#include "tests/support/GraphEdges.h"
#include "zelm/core/Brain.h"
#include "zelm/core/Library.h"
#include "zelm/core/TimeManager.h"
#include "zelm/navigation/SpatialGraph.h"

#include <gtest/gtest.h>

#include <memory>

namespace PathObjectTests {

using namespace Zelm;

// A brain that only answers what the path objects ask.
class KindBrain : public CBrain, public ISoldierTraits {
public:
    KindBrain(CEntity* entity, int32_t soldierKind)
        : CBrain(entity, &CDefaultActionClass::s_classInfo), kind(soldierKind) {}
    const CBrainClassInfo* GetClassInfo() const override { return &s_classInfo; }
    int32_t GetSoldierKind() const override { return kind; }
    uint8_t IsCrateBlocking(const CPhysicsPathObject*) const override { return crateBlocking; }

    inline static CBrainClassInfo s_classInfo{"PathObjectTestKindBrain", nullptr};
    int32_t kind;
    uint8_t crateBlocking = 1;
};

class TestSoldier : public CEntity {
public:
    explicit TestSoldier(int32_t kind, const CVector3& at = CVector3(0.0f, 0.0f, 0.0f))
        : CEntity("soldier", nullptr) {
        SetBrain(new KindBrain(this, kind));
        SetPosition(at);
    }
    const CEntityClassInfo* GetClassInfo() const override { return &s_classInfo; }
    void Update() override {}
    KindBrain* Brain() const { return static_cast<KindBrain*>(GetBrain()); }
    CActionSet* Actions() const { return GetBrain()->GetActionSet(); }

    inline static CEntityClassInfo s_classInfo{"PathObjectTestSoldier", nullptr};
};

// The demo's host table with a clock the test sets.
struct FrameClock {
    // Installs the table; false when the library refuses it.
    bool Install() {
        AiPlatformCallbacks table;
        FillPlatformCallbacks(&table);
        table.clock = [](void*) { return s_now; };
        if (!InstallHostInterface(&table))
            return false;
        timeManager.reset(new CTimeManager(1, 1, 1, 1));
        At(0.0f);
        return true;
    }
    // The AI frame starts at t seconds (the world's own frames read the same clock).
    void At(float t) {
        s_now = t;
        timeManager->BeginFrame();
    }
    inline static float s_now = 0.0f;
    std::unique_ptr<CTimeManager> timeManager;
};

// One call of the object's move for the soldier.
struct Move {
    bool handled;
    bool arrived;
    CVector3 aim;
};
inline Move Ask(CPathObject& object, TestSoldier& soldier) {
    Move m{false, false, CVector3(-99.0f, -99.0f, -99.0f)};
    m.handled = object.ComputeMove(&soldier, CVector3(0.0f, 0.0f, 0.0f), soldier.Actions(),
                                   m.arrived, m.aim);
    return m;
}

class ClockFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(clock.Install()); }
    void At(float t) { clock.At(t); }

    FrameClock clock;
};

inline CGraphEdge* Link(CSpatialGraph& g, int a, int b) {
    return TestGraphs::AddStraightEdge(g, a, b);
}

} // namespace PathObjectTests
