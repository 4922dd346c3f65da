// The whole frame of the demo on the bureaux level, headless: the AI world frame, the soldiers'
// updates, the physics step and the rendering to the offscreen target, with 3 soldiers and with
// 30. The real CDemoApplication runs in the real skeleton on a simulated clock with a fixed frame
// of 1/60 s, as the end-to-end runs do. Printed: each part's time per frame, the AI share of the
// frame, and the ratio of the AI frame at 30 soldiers to that at 3 (linear in the soldiers: at or
// under 10).
//
// The demo gives soldiers past the third no profile (no model, no body, no AI entity). Here each
// of them gets the Walker's profile and a "BureauxEntity" as the first three get theirs, so that
// their brains come after the first three and are Walkers; they start on a grid in the start
// hall. The level's body capacities are raised for their spheres (the run with 3 soldiers uses
// the same level).
//
// The AI library installs its host table and its arena once per process: each crowd runs its
// demo in a child process, which plays a warm-up (every soldier sent to an area through its
// brain's SetArea, so that it plans and starts moving), then times each frame and hands the
// times to this process. Each benchmark iteration is one timed frame (manual time).
//
// The parts are timed through link-time wrappers (see bench/CMakeLists.txt) of the AI world
// frame (Zelm::RunWorldFrame), the physics step (Physics::StepPhysicsWorld) and the camera's
// clear that starts the rendering (CCamera::Clear; the rendering runs to the frame's end, the
// present included). The soldiers' part is the application's Update less the AI frame (the
// panels' update, which is small, included).

#include "tests/support/GameFolder.h"

#include "demo/DemoApplication.h"
#include "demo/SoldierBrain.h"
#include "framework/app/Framework.h"
#include "framework/level/GameWorld.h"
#include "framework/objects/Character.h"
#include "platform/app/Skeleton.h"
#include "platform/engine/scene/Frame.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/ClassInfo.h"
#include "zelm/core/Entity.h"
#include "zelm/core/World.h"

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class CCamera;
namespace Physics {
struct PhysicsWorld;
}

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr float kFrameTime = 1.0f / 60.0f;
constexpr uint32_t kFrameMs = 16;
constexpr long kWarmupFrames = 180; // 3 s: planned and on their way
constexpr long kTimedFrames = 900;  // 15 s
const int kCrowds[2] = {3, 30};
const char* const kWalkerProfile = "BlueSoldier";
constexpr float kSoldierYaw = 100.0f;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// This thread's processor time: on a loaded machine the AI frame's own cost, without the time
// the thread waited for a processor.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// ---- The current frame's parts (child process) --------------------------------------------------

struct FrameParts {
    double frame = 0.0;   // the whole idle event
    double ai = 0.0;      // RunWorldFrame
    double aiCpu = 0.0;   // RunWorldFrame, this thread's processor time
    double update = 0.0;  // the application's Update (the AI frame included)
    double physics = 0.0; // StepPhysicsWorld
    double render = 0.0;  // from the camera's clear to the frame's end
};

struct Probe {
    FrameParts parts;
    bool renderStarted = false;
    Clock::time_point renderStart;
} g_probe;

} // namespace

// Link-time wrappers (--wrap): the calls from the framework and the demo come here.
extern "C" {
void __real__ZN4Zelm13RunWorldFrameEPNS_8CAiWorldE(Zelm::CAiWorld* world);
void __real__ZN7Physics16StepPhysicsWorldEPNS_12PhysicsWorldEf(Physics::PhysicsWorld* world,
                                                               float dt);
void __real__ZN7CCamera5ClearEv(CCamera* camera);

void __wrap__ZN4Zelm13RunWorldFrameEPNS_8CAiWorldE(Zelm::CAiWorld* world) {
    const double c0 = ThreadSeconds();
    const Clock::time_point t0 = Clock::now();
    __real__ZN4Zelm13RunWorldFrameEPNS_8CAiWorldE(world);
    g_probe.parts.ai += Seconds(Clock::now() - t0);
    g_probe.parts.aiCpu += ThreadSeconds() - c0;
}

void __wrap__ZN7Physics16StepPhysicsWorldEPNS_12PhysicsWorldEf(Physics::PhysicsWorld* world,
                                                               float dt) {
    const Clock::time_point t0 = Clock::now();
    __real__ZN7Physics16StepPhysicsWorldEPNS_12PhysicsWorldEf(world, dt);
    g_probe.parts.physics += Seconds(Clock::now() - t0);
}

void __wrap__ZN7CCamera5ClearEv(CCamera* camera) {
    if (!g_probe.renderStarted) {
        g_probe.renderStarted = true;
        g_probe.renderStart = Clock::now();
    }
    __real__ZN7CCamera5ClearEv(camera);
}
}

namespace {

class BenchApplication : public CDemoApplication {
public:
    using CDemoApplication::CDemoApplication;
    void Update(float dt) override {
        const Clock::time_point t0 = Clock::now();
        CDemoApplication::Update(dt);
        g_probe.parts.update += Seconds(Clock::now() - t0);
    }
};

// What a child hands back.
struct RunHeader {
    int soldiers = 0;        // characters the application made
    int entities = 0;        // of them with an AI entity
    int walkers = 0;         // brains of the Walker's kind
    int brains = 0;          // brains listed
    int movingAtStart = 0;   // soldiers 0.3 m or more from their start when the timing starts
    int movedWhileTimed = 0; // soldiers that went 1 m or more while timed
    int frames = 0;          // timed frames that follow
    char error[256] = {};
};

struct RunResult {
    RunHeader header;
    std::vector<FrameParts> frames;
};

// ---- The child: one demo ------------------------------------------------------------------------

struct Child {
    int soldiers = 0;
    BenchApplication* app = nullptr;
    Platform::SimulatedClock clock;
    long frame = 0;
    RunResult result;
    std::vector<Engine::V3> starts;
    std::vector<Engine::V3> timedStarts;

    void Fail(const std::string& what) {
        if (!result.header.error[0])
            std::snprintf(result.header.error, sizeof result.header.error, "%s", what.c_str());
    }

    static Engine::V3 PositionOf(const CCharacter* c) {
        return c && c->GetFrame() ? Engine::GetFrameLTM(c->GetFrame()).pos : Engine::V3{};
    }

    // Soldiers 4 to n: the Walker's profile and an AI entity, on a grid in the start hall
    // (x -29.5 and -27.5, z from -2.5 by 1.6), clear of the three fixed starts and the furniture.
    void GiveCrowdTheirBodies() {
        CGameWorld* level = Framework().world;
        Zelm::CAiWorld* world = app->GetAiWorld();
        if (!level || !world)
            return Fail("no level or no AI world");
        for (int i = 3; i < app->GetSoldierCount(); ++i) {
            CCharacter* c = app->GetSoldier(i);
            if (!c)
                return Fail("a soldier is missing");
            const int k = i - 3;
            const Engine::V3 start{k % 2 ? -27.5f : -29.5f, 2.31f, -2.5f + 1.6f * float(k / 2)};
            level->RemoveClump(c);
            c->SetProfile(kWalkerProfile, start);
            if (!c->profile)
                return Fail("the Walker's profile is missing");
            c->SetPosition(start);
            c->SetYaw(kSoldierYaw);
            c->moveMode = CCharacter::ModeRun;
            c->animationEnabled = 1;
            c->playerControlled = 0;
            level->AddClump(c);
            Zelm::CConfigNode* node = Zelm::FindEntityDescription(world, "BureauxEntity");
            if (!node)
                return Fail("no BureauxEntity description");
            const std::string name = "Soldier" + std::to_string(i);
            Zelm::CEntity* entity =
                Zelm::SpawnEntity(name.c_str(), node, Zelm::GetDefaultClassMask(), c);
            Zelm::ReleaseEntityDescription(node);
            if (!entity || !Zelm::InsertEntity(world, entity))
                return Fail("no AI entity for " + name);
        }
    }

    void SendToAreas() {
        for (int i = 0; i < CSoldierBrain::GetBrainCount(); ++i)
            if (CSoldierBrain* brain = CSoldierBrain::GetBrain(i))
                brain->SetArea(i % CSoldierBrain::kAreas);
    }

    std::vector<Engine::V3> Positions() const {
        std::vector<Engine::V3> p;
        for (int i = 0; i < app->GetSoldierCount(); ++i)
            p.push_back(PositionOf(app->GetSoldier(i)));
        return p;
    }

    static int CountMoved(const std::vector<Engine::V3>& from, const std::vector<Engine::V3>& to,
                          float distance) {
        int n = 0;
        for (size_t i = 0; i < from.size() && i < to.size(); ++i)
            n += Engine::Length(to[i] - from[i]) >= distance;
        return n;
    }

    void Summarise() {
        RunHeader& h = result.header;
        h.soldiers = app->GetSoldierCount();
        Zelm::CAiWorld* world = app->GetAiWorld();
        for (int i = 0; i < h.soldiers; ++i)
            h.entities += world && world->FindEntityByName(("Soldier" + std::to_string(i)).c_str());
        h.brains = CSoldierBrain::GetBrainCount();
        for (int i = 0; i < h.brains; ++i)
            h.walkers += CSoldierBrain::GetBrain(i)->GetKind() == ISoldierTraits::Walker;
        h.movedWhileTimed = CountMoved(timedStarts, Positions(), 1.0f);
    }

    int OnEvent(int event, void* param) {
        if (event == Platform::EventStartEngine) {
            const int answer = app->HandleEvent(event, param);
            if (app->GetFailedStep() != CDemoApplication::InitDone)
                Fail("the demo did not start");
            else {
                GiveCrowdTheirBodies();
                SendToAreas();
            }
            starts = Positions();
            return answer;
        }
        if (event != Platform::EventIdle)
            return app->HandleEvent(event, param);
        if (frame == kWarmupFrames) {
            timedStarts = Positions();
            result.header.movingAtStart = CountMoved(starts, timedStarts, 0.3f);
        }
        g_probe = Probe();
        const Clock::time_point t0 = Clock::now();
        const int answer = app->HandleEvent(event, param);
        const Clock::time_point t1 = Clock::now();
        if (frame >= kWarmupFrames) {
            FrameParts parts = g_probe.parts;
            parts.frame = Seconds(t1 - t0);
            parts.render = g_probe.renderStarted ? Seconds(t1 - g_probe.renderStart) : 0.0;
            result.frames.push_back(parts);
        }
        if (++frame == kWarmupFrames + kTimedFrames)
            Summarise();
        return answer;
    }

    static Child*& Current() {
        static Child* child = nullptr;
        return child;
    }
    static int Hook(int event, void* param) { return Current()->OnEvent(event, param); }

    void Run(const std::string& folder) {
        if (chdir(folder.c_str()) != 0)
            return Fail("cannot enter " + folder);
        Current() = this;
        app = new BenchApplication("config.xml"); // lives as long as the process
        Platform::SetEventHandler(&Hook);
        Platform::RunOptions options;
        options.headless = true;
        options.maxFrames = kWarmupFrames + kTimedFrames;
        options.frameMs = kFrameMs;
        if (!Platform::OpenApplication(options))
            return Fail("the skeleton does not open");
        Platform::UseSimulatedClock(&clock);
        app->UseSimulatedTime(kFrameTime);
        if (Platform::RunApplication() != 0)
            Fail("the demo's run failed");
        if (long(result.frames.size()) != kTimedFrames)
            Fail("the run stopped early");
    }
};

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// ---- The parent: the level copy and the children ------------------------------------------------

// Replaces the one occurrence of what in text; false when it is not there once.
bool ReplaceOnce(std::string* text, const std::string& what, const std::string& with) {
    const size_t at = text->find(what);
    if (at == std::string::npos || text->find(what, at + 1) != std::string::npos)
        return false;
    text->replace(at, what.size(), with);
    return true;
}

// A folder linking every file of the game folder, with a config.xml of its own for n soldiers.
std::string MakeLevelCopy(const std::string& game, int soldiers, std::string* error) {
    std::ifstream in(game + "/config.xml", std::ios::binary);
    std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!ReplaceOnce(&config, "<Characters number=\"3\"/>",
                     "<Characters number=\"" + std::to_string(soldiers) + "\"/>") ||
        !ReplaceOnce(&config, "<Bodies maxRegistered=\"64\" maxActive=\"32\"/>",
                     "<Bodies maxRegistered=\"96\" maxActive=\"64\"/>")) {
        *error = "config.xml has not the expected Characters and Bodies elements";
        return {};
    }
    char pattern[] = "/tmp/trellis-bench-demo-XXXXXX";
    if (!mkdtemp(pattern)) {
        *error = "cannot make a folder in /tmp";
        return {};
    }
    const std::string folder = pattern;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(game, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const fs::path relative = fs::relative(it->path(), game, ec);
        if (ec || relative == "config.xml")
            continue;
        const fs::path target = fs::path(folder) / relative;
        if (it->is_directory(ec))
            fs::create_directories(target, ec);
        else
            fs::create_symlink(it->path(), target, ec);
    }
    std::ofstream out(folder + "/config.xml", std::ios::binary);
    out << config;
    if (ec || !out.flush()) {
        *error = "cannot fill " + folder;
        fs::remove_all(folder, ec);
        return {};
    }
    return folder;
}

RunResult RunCrowd(const std::string& game, int soldiers) {
    RunResult result;
    std::string error;
    const std::string folder = MakeLevelCopy(game, soldiers, &error);
    if (folder.empty()) {
        std::snprintf(result.header.error, sizeof result.header.error, "%s", error.c_str());
        return result;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        std::snprintf(result.header.error, sizeof result.header.error, "no pipe");
        return result;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Child child;
        child.soldiers = soldiers;
        child.Run(folder);
        child.result.header.frames = int(child.result.frames.size());
        const bool ok = WriteAll(fds[1], &child.result.header, sizeof child.result.header) &&
                        WriteAll(fds[1], child.result.frames.data(),
                                 child.result.frames.size() * sizeof(FrameParts));
        close(fds[1]);
        std::fflush(nullptr);
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    bool ok = pid > 0 && ReadAll(fds[0], &result.header, sizeof result.header) &&
              result.header.frames >= 0 && result.header.frames <= kTimedFrames;
    if (ok) {
        result.frames.resize(size_t(result.header.frames));
        ok = ReadAll(fds[0], result.frames.data(), result.frames.size() * sizeof(FrameParts));
    }
    close(fds[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!ok && !result.header.error[0])
        std::snprintf(result.header.error, sizeof result.header.error,
                      "the demo's process ended without its times (status %d)", status);
    if (!ok)
        result.frames.clear();
    return result;
}

// ---- Figures ------------------------------------------------------------------------------------

struct Figures {
    double frame = 0, ai = 0, aiCpu = 0, soldiers = 0, physics = 0, render = 0,
           other = 0; // means, s
    double aiMedian = 0, aiMax = 0, frameMedian = 0;
    double Share() const { return frame > 0 ? ai / frame : 0.0; }
};

double Median(std::vector<double> v) {
    if (v.empty())
        return 0.0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

Figures Summarise(const std::vector<FrameParts>& frames) {
    Figures f;
    if (frames.empty())
        return f;
    std::vector<double> ai, frame;
    for (const FrameParts& p : frames) {
        f.frame += p.frame;
        f.ai += p.ai;
        f.aiCpu += p.aiCpu;
        f.soldiers += p.update - p.ai;
        f.physics += p.physics;
        f.render += p.render;
        f.other += p.frame - p.update - p.physics - p.render;
        ai.push_back(p.ai);
        frame.push_back(p.frame);
        f.aiMax = std::max(f.aiMax, p.ai);
    }
    const double n = double(frames.size());
    f.frame /= n, f.ai /= n, f.aiCpu /= n, f.soldiers /= n, f.physics /= n, f.render /= n,
        f.other /= n;
    f.aiMedian = Median(ai);
    f.frameMedian = Median(frame);
    return f;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

RunResult g_runs[2];
Figures g_figures[2];

void BM_DemoFrame(benchmark::State& state, int crowd) {
    const RunResult& run = g_runs[crowd];
    if (run.header.error[0] || run.frames.empty()) {
        state.SkipWithError(run.header.error[0] ? run.header.error : "no frames");
        for (auto _ : state) {
        }
        return;
    }
    size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(run.frames[i++ % run.frames.size()].frame);
    const Figures& f = g_figures[crowd];
    state.counters["ai_ms"] = f.ai * 1e3;
    state.counters["ai_cpu_ms"] = f.aiCpu * 1e3;
    state.counters["soldiers_ms"] = f.soldiers * 1e3;
    state.counters["physics_ms"] = f.physics * 1e3;
    state.counters["render_ms"] = f.render * 1e3;
    state.counters["ai_share"] = f.Share();
    state.counters["walkers"] = run.header.walkers;
    state.counters["moving"] = run.header.movingAtStart;
    if (crowd == 1 && g_figures[0].ai > 0) {
        state.counters["ai_ratio_30_3"] = f.ai / g_figures[0].ai;
        if (g_figures[0].aiCpu > 0)
            state.counters["ai_cpu_ratio_30_3"] = f.aiCpu / g_figures[0].aiCpu;
        state.counters["frame_ratio_30_3"] = f.frame / g_figures[0].frame;
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const std::string game = TestSupport::GameFolder("data/bureaux.ais");
    std::string load[3];
    load[0] = LoadAverage();
    for (int k = 0; k < 2; ++k) {
        if (game.empty())
            std::snprintf(g_runs[k].header.error, sizeof g_runs[k].header.error,
                          "the bureaux level is not in the build's game folder");
        else
            g_runs[k] = RunCrowd(game, kCrowds[k]);
        g_figures[k] = Summarise(g_runs[k].frames);
        load[k + 1] = LoadAverage();
    }
    benchmark::AddCustomContext("load_average_before", load[0]);
    benchmark::AddCustomContext("load_average_after_3", load[1]);
    benchmark::AddCustomContext("load_average_after_30", load[2]);
    for (int k = 0; k < 2; ++k) {
        const std::string name = "DemoFrame/soldiers:" + std::to_string(kCrowds[k]);
        const long frames = g_runs[k].frames.empty() ? 1 : long(g_runs[k].frames.size());
        benchmark::RegisterBenchmark(name.c_str(), BM_DemoFrame, k)
            ->UseManualTime()
            ->Iterations(frames)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();

    std::printf("\nThe demo's frame on the bureaux level, %ld warm-up frames, then %ld timed "
                "(ms per frame, means)\n",
                kWarmupFrames, kTimedFrames);
    std::printf("%9s %8s %8s %8s %8s %9s %8s %8s %8s %8s %9s %8s %8s\n", "soldiers", "frame", "ai",
                "ai_cpu", "ai_p50", "ai_max", "soldiers", "physics", "render", "other", "ai_share",
                "walkers", "moving");
    for (int k = 0; k < 2; ++k) {
        const Figures& f = g_figures[k];
        const RunHeader& h = g_runs[k].header;
        if (h.error[0]) {
            std::printf("%9d  failed: %s\n", kCrowds[k], h.error);
            continue;
        }
        std::printf("%9d %8.3f %8.3f %8.3f %8.3f %9.3f %8.3f %8.3f %8.3f %8.3f %9.3f %8d %8d\n",
                    kCrowds[k], f.frame * 1e3, f.ai * 1e3, f.aiCpu * 1e3, f.aiMedian * 1e3,
                    f.aiMax * 1e3, f.soldiers * 1e3, f.physics * 1e3, f.render * 1e3, f.other * 1e3,
                    f.Share(), h.walkers, h.movingAtStart);
        std::printf("%9s soldiers %d, with an AI entity %d, brains %d, moved 1 m or more while "
                    "timed %d\n",
                    "", h.soldiers, h.entities, h.brains, h.movedWhileTimed);
    }
    const Figures &f3 = g_figures[0], &f30 = g_figures[1];
    if (f3.ai > 0 && f30.ai > 0 && f3.aiCpu > 0 && f3.aiMedian > 0)
        std::printf("AI frame at 30 soldiers / at 3: %.2f (linear: at or under 10); by processor "
                    "time %.2f, by medians %.2f; whole frame: %.2f\n",
                    f30.ai / f3.ai, f30.aiCpu / f3.aiCpu, f30.aiMedian / f3.aiMedian,
                    f30.frame / f3.frame);
    std::printf("load average before: %s; after 3: %s; after 30: %s\n", load[0].c_str(),
                load[1].c_str(), load[2].c_str());
    benchmark::Shutdown();
    return 0;
}
