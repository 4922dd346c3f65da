// trellis-demo: runs the demo on the level of config.xml in the current folder (the game folder).
// It opens its window (headless without a display or with --headless) and runs frames until the
// window closes, for --frames N frames, or, headless with --script FILE, until the script ends.
// Headless without --script or --frames it plays the game folder's tour.txt.
// --screenshot FILE writes the last frame as a PNG when the run ends. The exit code is 1 when the
// demo could not start or a configuration error stopped its frames.
//
// A headless scripted run is deterministic: the skeleton's clock is simulated, every frame lasts
// kScriptFrameMs and the AI library's clock follows the same simulated time. The script format:
// one event a line, "MS move X Y", "MS down X Y", "MS up X Y", "MS keydown KEY", "MS keyup KEY"
// or "MS quit", MS the milliseconds from the first frame (demo/InputScript.h tells the details).

#include "demo/DemoApplication.h"
#include "demo/InputScript.h"
#include "framework/app/Framework.h"
#include "platform/app/Skeleton.h"
#include "platform/engine/render/Render.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

constexpr uint32_t kScriptFrameMs = 16;
constexpr const char* kTour = "tour.txt";

const char* g_screenshot = nullptr;
bool g_screenshotFailed = false;

const char kUsage[] =
    "usage: trellis-demo [--headless] [--frames N] [--script FILE] [--screenshot FILE.png]\n"
    "  --headless         no window, even with a display (also without one)\n"
    "  --frames N         stop after N frames\n"
    "  --script FILE      play the timed input events of FILE; headless, the run ends with\n"
    "                     them, on a simulated clock of 16 ms frames (the AI clock follows it)\n"
    "  --screenshot FILE  write the last frame as a PNG\n"
    "Script lines (MS: milliseconds from the first frame, in order; '#' starts a comment):\n"
    "  MS move X Y        the mouse moves to (X, Y); the movement is the difference from the\n"
    "                     previous move, from (0, 0); the game's DirectInput pointer moves twice it\n"
    "  MS down X Y        left button down at (X, Y)\n"
    "  MS up X Y          left button up at (X, Y)\n"
    "  MS keydown KEY     KEY: a printable character, space, tab, up, down, left, right, lctrl,\n"
    "  MS keyup KEY       lshift, rshift, f1 ... f12, or a decimal SDL key code\n"
    "  MS quit            the run ends\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

void WriteScreenshot() {
    if (g_screenshot && !Engine::WriteScreenshotPng(g_screenshot)) {
        std::fprintf(stderr, "Cannot write the screenshot %s\n", g_screenshot);
        g_screenshotFailed = true;
    }
}

} // namespace

int main(int argc, char** argv) {
    Platform::RunOptions options;
    const char* script = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--headless") == 0) {
            options.headless = true;
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            char* end = nullptr;
            long n = std::strtol(argv[++i], &end, 10);
            if (!end || *end || n <= 0)
                return Usage();
            options.maxFrames = n;
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            g_screenshot = argv[++i];
        } else if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
            script = argv[++i];
        } else {
            return Usage();
        }
    }
    // Headless with nothing else asked, the program plays the game folder's tour.
    const bool noDisplay = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
    if (!script && options.maxFrames == 0 && (options.headless || noDisplay) &&
        access(kTour, R_OK) == 0) {
        script = kTour;
        std::fprintf(stderr, "trellis-demo: headless, playing %s\n", kTour);
    }
    if (script) {
        std::string error;
        if (!ReadInputScript(script, &options.script, &error)) {
            std::fprintf(stderr, "trellis-demo: %s\n", error.c_str());
            return 2;
        }
        options.frameMs = kScriptFrameMs;
    }
    Platform::SetEventHandler(&SkeletonEventHook);
    Platform::SetEngineStopHook(&WriteScreenshot);
    if (!Platform::OpenApplication(options))
        return 1;
    CDemoApplication* app = CDemoApplication::GetInstance();
    app->SetWindowHandle(Platform::GetMainWindow());
    static Platform::SimulatedClock clock;
    if (script && Platform::IsHeadless()) {
        Platform::UseSimulatedClock(&clock);
        app->UseSimulatedTime(float(kScriptFrameMs) * 0.001f);
    }
    const int code = Platform::RunApplication();
    if (code != 0)
        return code;
    // A demo that could not start, or whose configuration stopped the frames, did not run.
    if (app->GetFailedStep() != CDemoApplication::InitDone || Framework().configurationError)
        return 1;
    return g_screenshotFailed ? 1 : 0;
}
