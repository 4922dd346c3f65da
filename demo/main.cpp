// trellis-demo: opens the window (headless without a display or with --headless) and runs frames
// until the window closes, or for --frames N frames; --screenshot FILE writes the last frame
// as a PNG when the run ends.

#include "demo/DemoApplication.h"
#include "platform/app/Skeleton.h"
#include "platform/engine/render/Render.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* g_screenshot = nullptr;
bool g_screenshotFailed = false;

int Usage() {
    std::fprintf(stderr, "usage: trellis-demo [--headless] [--frames N] [--screenshot FILE.png]\n");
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
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            options.headless = true;
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            char* end = nullptr;
            long n = std::strtol(argv[++i], &end, 10);
            if (!end || *end || n <= 0)
                return Usage();
            options.maxFrames = n;
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            g_screenshot = argv[++i];
        } else {
            return Usage();
        }
    }
    Platform::SetEventHandler(&SkeletonEventHook);
    Platform::SetEngineStopHook(&WriteScreenshot);
    if (!Platform::OpenApplication(options))
        return 1;
    CDemoApplication::GetInstance()->SetWindowHandle(Platform::GetMainWindow());
    const int code = Platform::RunApplication();
    return code == 0 && g_screenshotFailed ? 1 : code;
}
