#pragma once
// What the start-up tests share: the game folder with config.xml edited, and a run of a fixed
// number of frames that must all run and end well.

#include "DemoRun.h"

#include <functional>
#include <regex>
#include <string>

namespace E2E {

class StartupRun : public DemoRun {
protected:
    // The game folder with config.xml edited; false, with a failure, when the edit changed
    // nothing.
    bool UseConfig(const std::function<std::string(const std::string&)>& edit) {
        const std::string config = GameFile("config.xml");
        const std::string edited = edit(config);
        if (edited == config) {
            ADD_FAILURE() << "the edit does not apply to config.xml";
            return false;
        }
        return UseGameCopy({}, {{"config.xml", edited}});
    }
    // The text with every match of the pattern replaced.
    static std::string Replace(const std::string& text, const std::string& pattern,
                               const std::string& by) {
        return std::regex_replace(text, std::regex(pattern), by);
    }

    // The run of `frames` frames: every one of them runs, the exit code is 0 and Init succeeded.
    void RunAll(long frames) {
        maxFrames = frames;
        Run();
        EXPECT_EQ(Frames(), frames);
        EXPECT_EQ(exitCode, 0);
        EXPECT_TRUE(InitSucceeded());
    }
};

} // namespace E2E
