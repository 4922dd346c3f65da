// trellis-demo: opens the window (headless without a display or with --headless) and runs frames
// until the window closes, or for --frames N frames.

#include "demo/DemoApplication.h"
#include "platform/app/Skeleton.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: trellis-demo [--headless] [--frames N]\n");
    return 2;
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
        } else {
            return Usage();
        }
    }
    Platform::SetEventHandler(&SkeletonEventHook);
    if (!Platform::OpenApplication(options))
        return 1;
    CDemoApplication::GetInstance()->SetWindowHandle(Platform::GetMainWindow());
    return Platform::RunApplication();
}
