#pragma once
// A world for the graph generator: explorers of the loop fixture's Mover class (moved by
// the kinematic mover) with a generator brain, a graph manager holding a small seed graph
// "Seed", a path-object manager, and a fresh temporary directory as the working directory
// for the files the generator writes.
#include "tests/support/LoopFixture.h"
#include "zelm/agents/GraphGenData.h"
#include "zelm/agents/GraphGenerator.h"

#include <string>
#include <utility>
#include <vector>

namespace AgentTesting {

class GraphGenFixture : public ::testing::Test {
protected:
    using Keys = std::vector<std::pair<std::string, std::string>>;

    void SetUp() override;
    void TearDown() override;
    static TestSupport::FakeHost& host() { return TestSupport::FakeHost::Get(); }

    // The root with one explorer definition "Explorer" whose agent has the file keys and
    // extra; with seed, the graph manager also holds "Seed" (3 vertices, edges 0->1, 1->2).
    void MakeRoot(const Keys& extra = {}, bool seed = true);
    CConfigNode* AgentNode() const { return agent; }
    CAiWorld* Create();
    // A new explorer entity in the world (null when it cannot be made).
    CEntity* Spawn(const char* name);
    CGraphGeneratorAgent* AgentOf(CEntity* entity) const;
    void Frame();
    // Frames until the phase is reached or max frames ran; the phase at the end.
    int32_t RunToPhase(int32_t phase, int max);
    // A floor slab whose top is at y = 0.
    void AddFloor(float half);
    bool FileExists(const char* name) const;

    CConfigNode* root = nullptr;
    CConfigNode* agent = nullptr;
    CAiWorld* world = nullptr;
    std::vector<unsigned char> seedBlock;
    CRawDataDescriptor seedData;
    std::size_t baseline = 0;
    std::string directory, previous;
};

// A graph of the given points and edges written to a file of that name.
void WriteGraph(const char* path, const std::vector<CVector3>& points,
                const std::vector<std::pair<int, int>>& edges);

} // namespace AgentTesting
