// Who may cross what, on the live world: for each soldier kind and each door, bumper, jump
// helper and crate of the level, the object's own answer for its edges, the A* the soldier's
// brain runs from one end of the object to the other (a route through the object exactly when
// the kind may cross it), and the soldiers' own paths while they walk their areas.

#include "ScenarioSupport.h"

namespace E2E {
namespace {

enum ObjectKind { Door, Bumper, JumpHelper, Crate, ObjectKinds };
const char* const kObjectKindNames[ObjectKinds] = {"door", "bumper", "jump helper", "crate"};
const char* const kSoldierNames[3] = {"Jumper", "Pusher", "Walker"};

// By soldier (kJumper, kPusher, kWalker) and object kind. A crate is crossed only once the
// brain's plan frees it; at rest every crate record is blocked (the Walker has none).
const bool kMayCross[3][ObjectKinds] = {
    /* Jumper */ {false, true, true, false},
    /* Pusher */ {true, false, false, false},
    /* Walker */ {false, true, false, false},
};

ObjectKind KindOf(const Zelm::CPathObject* o) {
    if (IsA(o, CDoorPathObject::s_classInfo))
        return Door;
    if (IsA(o, CBumperPathObject::s_classInfo))
        return Bumper;
    if (IsA(o, CJumpPathObject::s_classInfo))
        return JumpHelper;
    if (IsA(o, CPhysicsPathObject::s_classInfo))
        return Crate;
    return ObjectKinds;
}

std::vector<Zelm::CPathObject*> ObjectsOfTheTable() {
    std::vector<Zelm::CPathObject*> out;
    for (int i = 0; i < CDoorPathObject::s_list.count; ++i)
        out.push_back(CDoorPathObject::s_list.items[i]);
    for (int i = 0; i < CBumperPathObject::s_list.count; ++i)
        out.push_back(CBumperPathObject::s_list.items[i]);
    for (int i = 0; i < CJumpPathObject::s_list.count; ++i)
        out.push_back(CJumpPathObject::s_list.items[i]);
    for (int i = 0; i < CPhysicsPathObject::s_list.count; ++i)
        out.push_back(CPhysicsPathObject::s_list.items[i]);
    return out;
}

using AccessByKindScenario = Scenario;

TEST_F(AccessByKindScenario, EachKindCrossesExactlyTheObjectsItMay) {
    bool tableChecked = false;
    int covered[ObjectKinds] = {};
    int ownViolations = 0;
    std::string firstViolation;
    std::set<std::string> crossedOnOwnPaths;

    auto checkTable = [&] {
        tableChecked = true;
        for (Zelm::CPathObject* object : ObjectsOfTheTable()) {
            const ObjectKind kind = KindOf(object);
            ASSERT_NE(kind, ObjectKinds);
            ASSERT_GT(object->GetLinkedCount(), 0u) << object->GetName();
            ++covered[kind];
            for (int s = 0; s < 3; ++s) {
                SCOPED_TRACE(std::string(kSoldierNames[s]) + " and " + object->GetName());
                CSoldierBrain* brain = Brain(s);
                const bool may = kMayCross[s][kind];
                // The object's answer for each of its edges.
                for (uint32_t i = 0; i < object->GetLinkedCount(); ++i) {
                    float cost = 0.0f;
                    EXPECT_EQ(object->CanTraverse(brain->GetEntity(), object->GetLinkedEdge(i)->edge,
                                                  nullptr, cost),
                              may)
                        << "edge " << i;
                }
                // The brain's A* across it: from A to B for the objects with ends, along each
                // blocked edge for a crate.
                std::vector<std::pair<CVector3, CVector3>> crossings;
                if (auto* o = dynamic_cast<CDemoPathObject*>(object))
                    crossings.push_back({o->GetA(), o->GetB()});
                else
                    for (uint32_t i = 0; i < object->GetLinkedCount(); ++i) {
                        const Zelm::CGraphEdge* e = object->GetLinkedEdge(i)->edge;
                        crossings.push_back({e->source->data.position, e->target->data.position});
                    }
                for (const auto& c : crossings) {
                    const Route r = PlanRoute(brain, c.first, c.second);
                    // Without the object there may be no way at all (the door's far side, a
                    // pad's), but never a way through it.
                    if (may) {
                        EXPECT_TRUE(r.found) << "from " << Text(c.first) << " to " << Text(c.second);
                    }
                    EXPECT_EQ(r.Holds(object), may)
                        << "from " << Text(c.first) << " to " << Text(c.second) << ": "
                        << r.Describe();
                }
            }
        }
    };

    // Every soldier to another area, one after the other, once the pointer is free again.
    PointerBack(150);
    ClickArea(170, kJumper, 1);
    ClickArea(180, kPusher, 2);
    ClickArea(190, kWalker, 1);
    onFrame = [&](long frame) {
        if (!tableChecked) {
            bool linked = true;
            for (int i = 0; i < CPhysicsPathObject::s_list.count; ++i)
                linked = linked && CPhysicsPathObject::s_list.items[i]->GetLinkedCount() > 0;
            if (linked)
                checkTable();
            return frame < 300;
        }
        // Each soldier's own path holds only what its kind may cross, and a crate only while
        // its brain has freed it.
        for (int s = 0; s < 3; ++s) {
            CSoldierBrain* brain = Brain(s);
            for (const Zelm::CPathObject* o : OwnRoute(brain).objects) {
                const ObjectKind kind = KindOf(o);
                if (kind == ObjectKinds)
                    continue;
                crossedOnOwnPaths.insert(std::string(kSoldierNames[s]) + " " + o->GetName());
                const bool may =
                    kind == Crate ? brain->IsCrateBlocking(static_cast<const CPhysicsPathObject*>(o)) == 0
                                  : kMayCross[s][kind];
                if (!may && ownViolations++ == 0)
                    firstViolation = std::string(kSoldierNames[s]) + "'s path holds " +
                                     o->GetName() + " at frame " + std::to_string(frame);
            }
        }
        return true;
    };
    maxFrames = 60 * 120;
    RunRecorded();
    ASSERT_TRUE(InitSucceeded());
    EXPECT_TRUE(tableChecked) << "the crates never linked their edges";
    for (int k = 0; k < ObjectKinds; ++k)
        EXPECT_GT(covered[k], 0) << "no " << kObjectKindNames[k] << " in the level";
    EXPECT_EQ(ownViolations, 0) << firstViolation;
    for (const std::string& s : crossedOnOwnPaths)
        std::printf("on an own path: %s\n", s.c_str());
}

} // namespace
} // namespace E2E
