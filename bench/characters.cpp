// The whole update of walking soldiers, per character and frame, for crowds of 3, 30 and 256:
// the character's update (its motion controller with the ground test, the animator blending two
// walks and updating the skeleton's matrices, the weapon) and the skinning palette the renderer
// takes from it. The level's physics step runs between frames, outside the timing. The cost per
// character should stay flat as the crowd grows: the ratio of 256 to 3 is printed at the end.
//
// The soldiers are the game's (build/game/models), on a flat floor of 80 x 80 m. The animation
// command pool holds 72 commands, fewer than 256 soldiers need, so each soldier plays a command
// of its own (made like the pool's): walking forward with a turn, its animation never changes.

#include "tests/support/GameFolder.h"
#include "framework/app/Framework.h"
#include "framework/level/GameWorld.h"
#include "framework/objects/Animator.h"
#include "framework/objects/Character.h"
#include "framework/objects/CharacterProfile.h"
#include "platform/app/Skeleton.h"
#include "platform/engine/anim/Anim.h"
#include "platform/engine/scene/Formats.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/stream/Stream.h"

#include <benchmark/benchmark.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Engine::V3;

constexpr float kFrame = 1.0f / 60.0f;
const char* const kProfile = "BenchSoldier";

// build/bench/characters -> build/game
std::string GameFolder() {
    return TestSupport::GameFolder("models/soldier_red.dff");
}

// An 80 x 80 m floor at y = 0, facing up.
bool WriteFloor(const std::string& file) {
    Engine::Geometry* g = Engine::CreateGeometry(4, 2, Engine::GeometryPositions);
    g->positions = {{-40, 0, -40}, {-40, 0, 40}, {40, 0, -40}, {40, 0, 40}};
    g->triangles[0].v[0] = 0, g->triangles[0].v[1] = 1, g->triangles[0].v[2] = 2;
    g->triangles[1].v[0] = 2, g->triangles[1].v[1] = 1, g->triangles[1].v[2] = 3;
    Engine::Material* m = Engine::CreateMaterial();
    Engine::SetTriangleMaterial(g, 0, m);
    Engine::SetTriangleMaterial(g, 1, m);
    Engine::DestroyMaterial(m);
    g->bounding = Engine::ComputeMorphTargetSphere(g);
    Engine::World* w = Engine::CreateWorld();
    w->sectors.push_back({g});
    w->bounding = g->bounding;
    Engine::Stream* s = Engine::OpenFileStream(file.c_str(), Engine::StreamAccess::Write);
    const bool ok = s && Engine::WriteWorldToStream(w, s);
    Engine::DestroyWorld(w);
    return s && Engine::CloseStream(s) && ok;
}

// The soldier profile, as a "Character" section gives it, once for the run.
bool MakeProfile(const std::string& game) {
    if (FindCharacterProfile(kProfile))
        return true;
    CCharacterProfile* p = CCharacterProfile::Create(kProfile, 1.0f);
    if (!p)
        return false;
    const std::string model = game + "/models/soldier_red.dff";
    const char* geometry[] = {"clump", model.c_str(), "heigth", "1.8", "width", "0.6", nullptr};
    const char* dynamics[] = {"slideIntensity", "1.0", "slideCreaseYComponent", "0.7",
                              "accuracy", "1", "sphereRadius", "0.4",
                              "sphereModel", "models/World.dff", "gravity", "10.0", nullptr};
    const char* speeds[] = {"forwardRun", "3.0", "forwardWalk", "1.0", "lateralWalk", "1.0",
                            nullptr};
    const char* none[] = {nullptr};
    p->StartElement("Geometry", geometry);
    p->StartElement("GlobalDynamics", dynamics);
    p->StartElement("Actions", none);
    p->StartElement("Speeds", speeds);
    p->StartElement("Animations", none);
    for (int kind = 0; kind < kAnimationKinds; ++kind) {
        const std::string file = game + "/models/anims/" + GetAnimationKindName(kind) + ".anm";
        const char* animation[] = {"kind", GetAnimationKindName(kind), "file", file.c_str(),
                                   nullptr};
        p->StartElement("Animation", animation);
    }
    p->EndElement("Animations");
    p->EndElement("Actions");
    return p->GetAnimation(AnimWalk) && p->GetAnimation(AnimAlertWalk);
}

// n soldiers in a grid 2 m apart, walking in circles, each blending its two walks.
struct Crowd {
    explicit Crowd(int n) {
        game = GameFolder();
        char cwd[PATH_MAX];
        if (game.empty() || !getcwd(cwd, sizeof cwd))
            return;
        previous = cwd;
        if (chdir(game.c_str()) != 0)
            return;
        char pattern[] = "/tmp/trellis-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        folder = pattern;
        if (!WriteFloor(folder + "/floor.bsp") || !MakeProfile(game))
            return;
        Framework().world = &world;
        world.maxRegisteredBodies = n + 8;
        world.maxActiveBodies = n + 8;
        if (!world.LoadWorld((folder + "/floor.bsp").c_str(), 0))
            return;
        const int side = int(std::ceil(std::sqrt(double(n))));
        for (int i = 0; i < n; ++i) {
            CCharacter* c = new CCharacter();
            c->playerControlled = 0;
            c->SetProfile(kProfile, V3(2.0f * float(i % side - side / 2), 0.45f,
                                       2.0f * float(i / side - side / 2)));
            if (!c->weapon || !c->GetBody() || !c->hierarchy) {
                delete c;
                return;
            }
            c->SetYaw(float(i * 37 % 360));
            c->forwardAxis = 1.0f;
            c->turnAxis = 0.5f;
            // Its own command: 70 % walk, 30 % alert walk.
            std::unique_ptr<CAnimationCommand> command(new CAnimationCommand());
            command->free = 0;
            command->count = 2;
            const int kinds[2] = {AnimWalk, AnimAlertWalk};
            for (int e = 0; e < 2; ++e) {
                CAnimationCommand::Entry& entry = command->entries[e];
                entry.animation = FindCharacterProfile(kProfile)->GetAnimation(kinds[e]);
                entry.weight = e == 0 ? 0.7f : 0.3f;
                entry.pose = new CAnimHierarchyHandle();
                entry.pose->CreateFrom(*c);
            }
            c->CAnimator::Play(command.get());
            c->currentCommand = command.get();
            characters.push_back(c);
            commands.push_back(std::move(command));
        }
        // Past the cross-fade and settled on the floor.
        for (int f = 0; f < 30; ++f)
            Frame();
        ready = true;
    }

    ~Crowd() {
        for (CCharacter* c : characters) {
            c->Release();
            delete c;
        }
        for (std::unique_ptr<CAnimationCommand>& command : commands)
            for (CAnimationCommand::Entry& entry : command->entries) {
                if (entry.pose)
                    entry.pose->Release();
                delete entry.pose;
            }
        world.ReleaseLevel();
        Framework().world = nullptr;
        if (!folder.empty()) {
            std::remove((folder + "/floor.bsp").c_str());
            rmdir(folder.c_str());
        }
        if (!previous.empty() && chdir(previous.c_str()) != 0)
            std::perror("chdir");
    }

    // What a frame asks of the characters: their updates and their skinning palettes.
    void UpdateCharacters() {
        for (CCharacter* c : characters) {
            c->Update(kFrame);
            Engine::GetSkinPalette(c->GetFirstAtomic(), &palette);
        }
    }
    void Frame() {
        UpdateCharacters();
        world.Update(kFrame);
    }

    std::string game, previous, folder;
    CGameWorld world;
    std::vector<CCharacter*> characters;
    std::vector<std::unique_ptr<CAnimationCommand>> commands;
    std::vector<Engine::Matrix> palette;
    bool ready = false;
};

void BM_CharacterUpdate(benchmark::State& state) {
    const int n = int(state.range(0));
    Crowd crowd(n);
    if (!crowd.ready) {
        state.SkipWithError("no soldier in the game folder, or the crowd could not be made");
        return;
    }
    for (auto _ : state) {
        crowd.UpdateCharacters();
        state.PauseTiming();
        crowd.world.Update(kFrame);
        state.ResumeTiming();
    }
    // Seconds per character and frame.
    state.counters["per_character"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CharacterUpdate)->Arg(3)->Arg(30)->Arg(256)->Unit(benchmark::kMicrosecond);

// Keeps each run's processor time per iteration so that main can compare them.
class KeepingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto a = reporter.times.find("BM_CharacterUpdate/3");
    const auto m = reporter.times.find("BM_CharacterUpdate/30");
    const auto b = reporter.times.find("BM_CharacterUpdate/256");
    if (a != reporter.times.end() && m != reporter.times.end() && b != reporter.times.end() &&
        a->second > 0.0) {
        const double perA = a->second / 3.0, perM = m->second / 30.0, perB = b->second / 256.0;
        std::printf("Per character and frame (processor time): %.2f us with 3, %.2f us with 30, "
                    "%.2f us with 256; 256 to 3: %.2f\n",
                    perA, perM, perB, perB / perA);
    }
    ReleaseCharacterProfiles();
    ResetAnimationCache();
    benchmark::Shutdown();
    return 0;
}
