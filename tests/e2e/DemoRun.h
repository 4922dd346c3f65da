#pragma once
// The whole demo in this process: the real CDemoApplication, headless, on the level and data of
// the build's game folder (or of a copy a test changes), driven by the real skeleton on a
// simulated clock with a fixed frame of 1/60 s that the AI library's clock follows.
//
// A test schedules input by frame number (clicks on the soldiers' panels, measured from the
// panels' own corners, pointer moves, keys), sets a hook that runs after every frame, where it
// looks at the soldiers, their brains, the AI entities, the path objects and the level and may
// stop the run, and a bound on the frames. Run() plays it all; the application's Terminate and the
// framework's release follow the last frame, so the level and the soldiers are looked at from the
// hook, not after Run().
//
// The AI library and the framework keep process-wide state (the host table, the arena, the class
// lists): one demo runs per process. ctest runs every test in its own process; a second test in
// the same process is skipped with a message.
//
// Usage:
//   TEST_F(DemoRun, Something) {
//       ClickArea(10, kWalker, 2);               // at frame 10 the Walker's "platforms area"
//       onFrame = [&](long frame) { ...; return frame < 600; };
//       Run();
//       EXPECT_TRUE(InitSucceeded());
//   }

#include "tests/support/GameFolder.h"

#include "demo/CharacterPanel.h"
#include "demo/DefaultClasses.h"
#include "demo/DemoApplication.h"
#include "demo/SoldierBrain.h"
#include "demo/pathobjects/PathObjects.h"
#include "framework/app/Framework.h"
#include "framework/app/InputManager.h"
#include "framework/level/GameWorld.h"
#include "framework/objects/Character.h"
#include "platform/app/Skeleton.h"
#include "platform/engine/scene/Frame.h"
#include "zelm/core/AiWorld.h"
#include "zelm/core/Entity.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace E2E {

// Panels and soldiers by creation order: panel k shows the k-th soldier brain.
enum Soldier { kJumper = 0, kPusher = 1, kWalker = 2 };

// The zones of a panel: the four areas, and the reset text.
enum class PanelZone { WholeLevel = 0, PhysicsArea = 1, PlatformsArea = 2, LasersArea = 3, Reset };

class DemoRun : public ::testing::Test {
public:
    static constexpr float kFrameTime = 1.0f / 60.0f;
    // The skeleton's simulated clock per frame: the times of Platform::ScriptEvent entries.
    static constexpr uint32_t kFrameMs = 16;

protected:
    void SetUp() override {
        if (DemoStarted())
            GTEST_SKIP() << "a demo already ran in this process: the AI library's host table and "
                            "arena are installed once per process (ctest runs each test alone)";
        game = TestSupport::GameFolder("data/bureaux.ais");
        if (game.empty() || !Exists(game + "/config.xml"))
            GTEST_SKIP() << "the bureaux level is not in the build's game folder";
        folder = game;
    }

    void TearDown() override {
        Platform::UseSimulatedClock(nullptr);
        Platform::SetEventHandler(nullptr);
        Current() = nullptr;
        if (!previousDir.empty() && chdir(previousDir.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << previousDir;
        if (!copyDir.empty()) {
            const std::string cmd = "rm -rf '" + copyDir + "'";
            if (std::system(cmd.c_str()) != 0)
                ADD_FAILURE() << "cannot remove " << copyDir;
        }
    }

    // ---- The game folder ---------------------------------------------------------------------

    // The run happens in a fresh folder that links every file of the game folder but those
    // named in `without` (paths relative to it, such as "data/bureaux.ais"); replace gives files
    // of its own text (such as "config.xml"). False, with a failure, when it cannot be made.
    bool UseGameCopy(const std::vector<std::string>& without,
                     const std::map<std::string, std::string>& replace = {}) {
        char pattern[] = "/tmp/trellis-e2e-XXXXXX";
        if (!mkdtemp(pattern)) {
            ADD_FAILURE() << "cannot make a folder in /tmp";
            return false;
        }
        copyDir = pattern;
        std::set<std::string> skip(without.begin(), without.end());
        for (const auto& r : replace)
            skip.insert(r.first);
        if (!LinkTree(game, copyDir, "", skip))
            return false;
        for (const auto& r : replace) {
            std::ofstream out(copyDir + "/" + r.first, std::ios::binary);
            out << r.second;
            if (!out.flush()) {
                ADD_FAILURE() << "cannot write " << r.first;
                return false;
            }
        }
        folder = copyDir;
        return true;
    }

    // A file of the build's game folder as text (empty when it cannot be read).
    std::string GameFile(const std::string& relative) const {
        std::ifstream in(game + "/" + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // ---- Scripted input, by frame (0: the first frame) -----------------------------------------

    // The pointer to the zone of the k-th panel at frame, the left button down at the next frame
    // and up holdFrames later (the zone acts at every frame the button is down).
    void ClickPanel(long frame, int panel, PanelZone zone, long holdFrames = 1) {
        At(frame, [=] { PointerTo(ZonePoint(panel, zone)); });
        At(frame + 1, [] { PushButton(true); });
        At(frame + 1 + holdFrames, [] { PushButton(false); });
    }
    void ClickArea(long frame, int panel, int area, long holdFrames = 1) {
        ClickPanel(frame, panel, PanelZone(area), holdFrames);
    }
    // The game's pointer to the window pixel (x, y) at frame.
    void MovePointer(long frame, int x, int y) {
        At(frame, [=] { PointerTo({float(x), float(y), 0.0f}); });
    }
    // The same click at a window pixel.
    void Click(long frame, int x, int y, long holdFrames = 1) {
        MovePointer(frame, x, y);
        At(frame + 1, [] { PushButton(true); });
        At(frame + 1 + holdFrames, [] { PushButton(false); });
    }
    // An SDL key (SDLK_...) down or up at frame.
    void Key(long frame, int sdlKey, bool down) {
        At(frame, [=] {
            SDL_Event e{};
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.keysym.sym = sdlKey;
            SDL_PushEvent(&e);
        });
    }
    // Anything to do just before the frame runs.
    void At(long frame, std::function<void()> action) { inputs.emplace(frame, std::move(action)); }

    // Where a panel's zone is clicked: the middle of its bounds, from the panel's corners on the
    // current raster.
    static Engine::V3 ZonePoint(int panel, PanelZone zone) {
        CCharacterPanel* p = App() ? App()->GetPanel(panel) : nullptr;
        int w = 0, h = 0;
        GetRasterSize(&w, &h);
        float x = 0.0f, y = 0.0f;
        if (!p)
            return {0.0f, 0.0f, 0.0f};
        if (zone == PanelZone::Reset) {
            p->GetPictureCorner(float(w), &x, &y);
            return {x + 81.0f, y + 35.0f, 0.0f};
        }
        p->GetInsetCorner(float(w), &x, &y);
        static const float kMiddles[4] = {10.5f, 25.0f, 37.0f, 48.5f};
        return {x + kMiddles[int(zone)], y + 23.5f, 0.0f};
    }

    // ---- The run ----------------------------------------------------------------------------------

    // After every frame (frame: its number from 0); false stops the run.
    std::function<bool(long frame)> onFrame;
    // The run stops after this many frames.
    long maxFrames = 600;
    // More options of the skeleton (its own script of timed events, in kFrameMs per frame).
    Platform::RunOptions options;

    // Starts the demo in the folder and runs it to the end. The standard error output of the run
    // is kept in errorOutput.
    void Run() {
        DemoStarted() = true;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previousDir = cwd;
        ASSERT_EQ(chdir(folder.c_str()), 0) << folder;
        Current() = this;
        // The application lives as long as the process, as the program's does.
        static CDemoApplication* application = nullptr;
        application = new CDemoApplication("config.xml");
        App() = application;
        Platform::ClearHeadlessMessages();
        Platform::SetEventHandler(&Hook);
        options.headless = true;
        options.maxFrames = maxFrames;
        options.frameMs = kFrameMs;
        CaptureErrorOutput capture(&errorOutput);
        ASSERT_TRUE(Platform::OpenApplication(options)) << "the skeleton does not open";
        Platform::UseSimulatedClock(&clock);
        App()->UseSimulatedTime(kFrameTime);
        exitCode = Platform::RunApplication();
        ran = true;
    }

    // ---- What a test looks at (from the hook; Init's result and messages also after Run) ------

    static CDemoApplication*& App() {
        static CDemoApplication* app = nullptr;
        return app;
    }
    bool InitSucceeded() const {
        return App() && App()->GetFailedStep() == CDemoApplication::InitDone;
    }
    // Frames run so far, and their simulated seconds.
    long Frames() const { return frames; }
    double Seconds() const { return App() ? App()->GetSimulatedSeconds() : 0.0; }
    Zelm::CAiWorld* AiWorld() const { return App() ? App()->GetAiWorld() : nullptr; }
    Zelm::CEntity* Entity(const char* name) const {
        return AiWorld() ? AiWorld()->FindEntityByName(name) : nullptr;
    }
    CCharacter* SoldierCharacter(int i) const { return App() ? App()->GetSoldier(i) : nullptr; }
    CSoldierBrain* Brain(int i) const {
        return i < CSoldierBrain::GetBrainCount() ? CSoldierBrain::GetBrain(i) : nullptr;
    }
    CCharacterPanel* Panel(int k) const { return App() ? App()->GetPanel(k) : nullptr; }
    CGameWorld* Level() const { return Framework().world; }
    static Engine::V3 PositionOf(const CGameClump* c) {
        return c && c->GetFrame() ? Engine::GetFrameLTM(c->GetFrame()).pos : Engine::V3{};
    }
    // The texts the error box showed (headless: kept by the skeleton).
    const std::vector<std::string>& Messages() const { return Platform::GetHeadlessMessages(); }

    std::string game;        // the build's game folder
    std::string folder;      // where the demo runs
    std::string errorOutput; // standard error of the run
    int exitCode = -1;
    bool ran = false;

private:
    static bool& DemoStarted() {
        static bool started = false;
        return started;
    }
    static DemoRun*& Current() {
        static DemoRun* run = nullptr;
        return run;
    }

    static int Hook(int event, void* param) {
        DemoRun* self = Current();
        if (event == Platform::EventStartEngine) {
            const int result = App()->HandleEvent(event, param);
            self->Deliver(0); // input for the first frame
            return result;
        }
        if (event != Platform::EventIdle)
            return App()->HandleEvent(event, param);
        const int result = App()->HandleEvent(event, param);
        const long frame = self->frames++;
        if (self->onFrame && !self->onFrame(frame))
            Platform::RequestQuit();
        // SDL events pushed now reach the skeleton before the next frame.
        self->Deliver(self->frames);
        return result;
    }

    void Deliver(long frame) {
        auto range = inputs.equal_range(frame);
        for (auto it = range.first; it != range.second; ++it)
            it->second();
    }

    // The game's pointer: in the skeleton mouse mode the position itself; in the DirectInput
    // mode the pointer moves by twice the mouse's movement.
    static void PointerTo(const Engine::V3& target) {
        CInputManager* input = CInputManager::GetInstance();
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = int(target.x);
        e.motion.y = int(target.y);
        const float dx = target.x - input->mouseX, dy = target.y - input->mouseY;
        const float scale = input->mouseMode ? 1.0f : 0.5f;
        e.motion.xrel = int(std::lround(dx * scale));
        e.motion.yrel = int(std::lround(dy * scale));
        SDL_PushEvent(&e);
    }
    static void PushButton(bool down) {
        const CInputManager* input = CInputManager::GetInstance();
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = int(input->mouseX);
        e.button.y = int(input->mouseY);
        SDL_PushEvent(&e);
    }

    static bool Exists(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }

    // Folders are made, files linked, those in skip left out.
    bool LinkTree(const std::string& from, const std::string& to, const std::string& relative,
                  const std::set<std::string>& skip) {
        DIR* d = opendir((from + relative).c_str());
        if (!d) {
            ADD_FAILURE() << "cannot list " << from + relative;
            return false;
        }
        bool ok = true;
        while (dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string rel = (relative.empty() ? "" : relative.substr(1) + "/") + name;
            if (skip.count(rel))
                continue;
            struct stat st;
            const std::string source = from + "/" + rel;
            if (stat(source.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                ok = mkdir((to + "/" + rel).c_str(), 0755) == 0 &&
                     LinkTree(from, to, "/" + rel, skip) && ok;
            } else if (symlink(source.c_str(), (to + "/" + rel).c_str()) != 0) {
                ADD_FAILURE() << "cannot link " << rel;
                ok = false;
            }
        }
        closedir(d);
        return ok;
    }

    // Standard error goes to a file while it lives, then back, its text into out (and through).
    class CaptureErrorOutput {
    public:
        explicit CaptureErrorOutput(std::string* out) : m_out(out) {
            std::fflush(stderr);
            m_file = std::tmpfile();
            m_saved = dup(2);
            if (m_file && m_saved >= 0)
                dup2(fileno(m_file), 2);
        }
        ~CaptureErrorOutput() {
            std::fflush(stderr);
            if (m_saved >= 0) {
                dup2(m_saved, 2);
                close(m_saved);
            }
            if (!m_file)
                return;
            std::rewind(m_file);
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
                m_out->append(buffer, n);
            std::fclose(m_file);
            std::fputs(m_out->c_str(), stderr);
        }

    private:
        std::string* m_out;
        std::FILE* m_file = nullptr;
        int m_saved = -1;
    };

    std::multimap<long, std::function<void()>> inputs;
    Platform::SimulatedClock clock;
    long frames = 0;
    std::string copyDir;
    std::string previousDir;
};

} // namespace E2E
