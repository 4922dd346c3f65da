// The library's own graph generator explores the bureaux level from the soldiers' starts, with
// framework characters as its explorers driven through the demo's host services (the level
// container's queries, the place and orient callbacks, the default entity and action classes),
// for a bounded time; every place its graph reaches, MoveGraph reaches too.
//
// The run lasts 300 simulated seconds; BUREAUX_EXPLORER_SECONDS sets another length (for a
// longer look at what the generator finds).

#include "BureauxLevel.h"

#include "demo/DefaultClasses.h"
#include "demo/HostServices.h"
#include "framework/app/Framework.h"
#include "framework/objects/Character.h"
#include "framework/objects/CharacterProfile.h"
#include "zelm/agents/GraphGenerator.h"
#include "zelm/core/World.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace BureauxTests;

namespace {

using Zelm::CConfigNode;

constexpr float kFrame = 1.0f / 30.0f;

bool Feed(CCharacterProfile* profile, const char* name, std::vector<const char*> attributes) {
    attributes.push_back(nullptr);
    return profile->StartElement(name, attributes.data());
}

// The soldiers' profile as the level's config.xml gives it.
CCharacterProfile* ExplorerProfile(const Level& l) {
    CCharacterProfile* p = CCharacterProfile::Create("BureauxExplorer", 1.0f);
    for (const BureauxTests::Element& e : l.config) {
        if (e.name == "Character" && (e.attributes.empty() || e.attributes[0].second != "BlueSoldier"))
            continue;
        std::vector<const char*> attributes;
        for (const auto& [name, value] : e.attributes) {
            attributes.push_back(name.c_str());
            attributes.push_back(value.c_str());
        }
        if (e.name == "Geometry" || e.name == "GlobalDynamics" || e.name == "Actions" ||
            e.name == "Speeds" || e.name == "Animation")
            Feed(p, e.name.c_str(), attributes);
    }
    p->EndElement("Actions");
    p->EndElement("Animations");
    return p;
}

CConfigNode* Node(CConfigNode* parent, const char* tag, const char* name = nullptr, const char* value = nullptr) {
    return Zelm::AddConfigNode(parent, name, tag, value);
}

// A soldier's entity whose brain is the graph generator's.
CConfigNode* ExplorerDescription(const std::string& folder) {
    CConfigNode* d = new CConfigNode;
    d->SetTag("Entity");
    d->SetName("BureauxExplorer");
    Node(d, "Class", nullptr, "CDefaultEntityClass");
    Node(d, "ActionClass", nullptr, "CDefaultActionClass");
    CConfigNode* brain = Node(d, "Brain");
    Node(brain, "Class", nullptr, "CGraphGeneratorBrain");
    CConfigNode* agent = Node(brain, "Agent", nullptr, "Generator");
    Node(agent, "Class", nullptr, "CGraphGeneratorAgent");
    Node(agent, "DenseGraph", nullptr, (folder + "/dense.graph").c_str());
    Node(agent, "FinalGraph", nullptr, (folder + "/final.graph").c_str());
    // The entity's max speed is twice the soldier's run, and the default action set walks it at
    // three quarters of the run: the walks get the time they take.
    Node(agent, "RATIO_TIMER_DENSE_GRAPH", nullptr, "8");
    Node(agent, "RATIO_TIMER_CREATE_ARCS", nullptr, "8");
    CConfigNode* low = Node(agent, "BB_MIN");
    Node(low, "x", nullptr, "-32");
    Node(low, "y", nullptr, "0");
    Node(low, "z", nullptr, "-4.5");
    CConfigNode* high = Node(agent, "BB_MAX");
    Node(high, "x", nullptr, "25");
    Node(high, "y", nullptr, "12");
    Node(high, "z", nullptr, "40");
    return d;
}

TEST(BureauxExplorer, GeneratorFindsNothingThatMoveGraphMisses) {
    BUREAUX_LEVEL_OR_SKIP(l);
    float seconds = 300.0f;
    if (const char* s = std::getenv("BUREAUX_EXPLORER_SECONDS"))
        seconds = std::strtof(s, nullptr);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string previous = cwd;
    ASSERT_EQ(chdir(l.game.c_str()), 0); // the models and animations
    char pattern[] = "/tmp/trellis-explorer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string scratch = pattern;
    Framework().world = l.level;
    ASSERT_EQ(SetCollisionWorlds(&l.level->worlds[0], 1), 1);

    CCharacterProfile* profile = ExplorerProfile(l);
    ASSERT_FALSE(Framework().configurationError);
    CConfigNode* description = ExplorerDescription(scratch);
    std::vector<std::unique_ptr<CCharacter>> characters;
    std::vector<Zelm::CEntity*> entities;
    for (int kind = 0; kind < 3; ++kind) {
        characters.push_back(std::make_unique<CCharacter>());
        CCharacter* c = characters.back().get();
        c->SetProfile("BureauxExplorer", StartOf(kind));
        c->SetPosition(StartOf(kind));
        c->moveMode = CCharacter::ModeRun;
        c->animationEnabled = 1;
        c->playerControlled = 0;
        Zelm::CEntity* e = Zelm::SpawnEntity(("Explorer" + std::to_string(kind)).c_str(), description,
                                             Zelm::GetDefaultClassMask(), c);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->GetBrain(), nullptr);
        ASSERT_TRUE(Zelm::InsertEntity(l.ai, e));
        entities.push_back(e);
    }

    // The demo's frame: the AI frame, the characters, the level with its physics step.
    const auto started = std::chrono::steady_clock::now();
    const int frames = int(seconds / kFrame);
    for (int i = 0; i < frames; ++i) {
        AiClock() += kFrame;
        ClearDebugLines();
        Zelm::RunWorldFrame(l.ai);
        for (auto& c : characters)
            c->Update(kFrame);
        l.level->Update(kFrame);
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // A place the generator reached is MoveGraph's when one of its vertices stands within 3 m
    // on the same floor in sight. The generator's vertices rest half a body height above the
    // ground.
    auto covered = [&](Zelm::CSpatialGraph* g, const char* which) {
        int count = 0;
        for (int32_t i = 0; i <= g->GetHighestVertexIndex(); ++i) {
            Zelm::CGraphVertex* v = g->GetVertex(i);
            if (!v)
                continue;
            const V3 p = ToV3(v->data.position);
            const float ground = p.y - 0.9f;
            bool near = false;
            for (int32_t j = 0; j <= l.graph->GetHighestVertexIndex() && !near; ++j) {
                const V3 m = ToV3(l.graph->GetVertex(j)->data.position);
                if (std::hypot(m.x - p.x, m.z - p.z) >= 3.0f)
                    continue;
                const V3 c = SoldierCentre(l, m);
                near = std::fabs(c.y - 0.9f - ground) < 0.6f &&
                       !l.level->RayTest(p, c, true, nullptr, nullptr, nullptr);
            }
            count += near;
            EXPECT_TRUE(near) << "the generator's " << which << " graph reaches (" << p.x << ", " << p.y
                              << ", " << p.z << "), MoveGraph does not";
        }
        return count;
    };
    Zelm::CSpatialGraph* found = Zelm::GetGraphGeneratorState().graph;
    ASSERT_NE(found, nullptr);
    const int phase = Zelm::GetGraphGeneratorState().phase;
    covered(found, "current");
    std::printf("graph generator: %d vertices and %d edges in phase %d after %.0f s of level time "
                "(%.1f s to run)\n",
                found->GetVertexCount(), found->GetEdgeCount(), phase, double(seconds), took);
    EXPECT_GT(found->GetVertexCount(), 3);
    // Past the dense phase its whole cloud of vertices is in the dense file.
    if (phase > Zelm::kGenPhaseDense) {
        Zelm::CSpatialGraph dense;
        ASSERT_TRUE(dense.ReadSpatialGraphFile((scratch + "/dense.graph").c_str()));
        covered(&dense, "dense");
        std::printf("graph generator: the dense phase found %d vertices\n", dense.GetVertexCount());
    }

    for (Zelm::CEntity* e : entities) {
        Zelm::RemoveEntityFromWorld(l.ai, e);
        Zelm::DestroyEntity(e);
    }
    EXPECT_EQ(Zelm::GetGraphGeneratorState().graph, nullptr);
    for (auto& c : characters)
        c->Release();
    characters.clear();
    delete description;
    profile->ReleaseAnimations();
    delete profile;
    SetCollisionWorlds(nullptr, 0);
    Framework().world = nullptr;
    std::filesystem::remove_all(scratch);
    EXPECT_EQ(chdir(previous.c_str()), 0);
}

} // namespace
