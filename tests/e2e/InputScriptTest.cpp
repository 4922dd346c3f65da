// Input scripts of trellis-demo --script: the events of each kind of line, and the lines refused.

#include "demo/InputScript.h"

#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Platform::ScriptEvent;

// One script holds every kind of line, so the running state between lines is tested too: the
// pointer position carries from one move to the next, and two events may share a time, as the down
// and up at 148 do. Comment lines, blank lines and a comment after an event yield nothing, which
// is why eleven lines give nine events.
TEST(InputScriptTest, EveryKindOfLineGivesItsEvent) {
    const std::string text = "# a tour\n"
                             "\n"
                             "100 move 290 39   # the pointer\n"
                             "148 down 290 39\n"
                             "148 up 290 39\n"
                             "200 move 280 50\n"
                             "300 keydown a\n"
                             "300 keyup space\n"
                             "310 keydown f12\n"
                             "320 keydown 1073741906\n"
                             "4000000000 quit\n";
    std::vector<ScriptEvent> events;
    std::string error;
    ASSERT_TRUE(ParseInputScript(text, &events, &error)) << error;
    // Must stop the test on a mismatch, since the loop below indexes expected by the size of
    // events.
    ASSERT_EQ(events.size(), 9u);
    struct Expected {
        uint32_t at;
        ScriptEvent::Kind kind;
        int code, x, y, dx, dy;
    };
    // A move's dx and dy are the difference from the previous pointer position, which starts at 0,
    // 0: the first move gives 290, 39, and the one to 280, 50 gives 280 - 290 = -10 and 50 - 39 =
    // 11. Button events carry the position but no movement. The key given as 1073741906 is the
    // decimal value of SDLK_UP, and the time 4000000000 fits only an unsigned 32-bit number.
    const Expected expected[] = {
        {100, ScriptEvent::MouseMove, 0, 290, 39, 290, 39},
        {148, ScriptEvent::LeftDown, 0, 290, 39, 0, 0},
        {148, ScriptEvent::LeftUp, 0, 290, 39, 0, 0},
        {200, ScriptEvent::MouseMove, 0, 280, 50, -10, 11},
        {300, ScriptEvent::KeyDown, 'a', 0, 0, 0, 0},
        {300, ScriptEvent::KeyUp, SDLK_SPACE, 0, 0, 0, 0},
        {310, ScriptEvent::KeyDown, SDLK_F12, 0, 0, 0, 0},
        {320, ScriptEvent::KeyDown, SDLK_UP, 0, 0, 0, 0},
        {4000000000u, ScriptEvent::Quit, 0, 0, 0, 0, 0},
    };
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].at, expected[i].at);
        EXPECT_EQ(events[i].kind, expected[i].kind);
        EXPECT_EQ(events[i].code, expected[i].code);
        EXPECT_EQ(events[i].x, expected[i].x);
        EXPECT_EQ(events[i].y, expected[i].y);
        EXPECT_EQ(events[i].dx, expected[i].dx);
        EXPECT_EQ(events[i].dy, expected[i].dy);
    }
}

TEST(InputScriptTest, ABadLineIsRefusedWithItsNumberAndNoEvent) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"10 move 1 2\n5 quit\n", "line 2: the time is earlier than the line before"},
        {"x quit\n", "line 1: the time is not a number of milliseconds"},
        {"-1 quit\n", "line 1: the time is not a number of milliseconds"},
        {"4294967296 quit\n", "line 1: the time is not a number of milliseconds"},
        {"10\n", "line 1: no event after the time"},
        {"10 move 1\n", "line 1: a mouse event needs X and Y, 0 to 65535"},
        {"# c\n10 down 1 65536\n", "line 2: a mouse event needs X and Y, 0 to 65535"},
        {"10 up -1 2\n", "line 1: a mouse event needs X and Y, 0 to 65535"},
        {"10 move 1 2 3\n", "line 1: a mouse event needs X and Y, 0 to 65535"},
        {"10 keydown\n", "line 1: a key event needs one key"},
        {"10 keyup f13\n", "line 1: a key event needs one key"},
        {"10 keydown enter\n", "line 1: a key event needs one key"},
        {"10 quit now\n", "line 1: quit takes nothing more"},
        {"10 jump\n", "line 1: unknown event (move, down, up, keydown, keyup or quit)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<ScriptEvent> events(1);
        std::string error;
        EXPECT_FALSE(ParseInputScript(c.text, &events, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(events.empty());
    }
}

TEST(InputScriptTest, AFileIsReadAndAMissingOrOversizedOneRefused) {
    char path[] = "/tmp/trellis-script-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The stream takes over the descriptor, so fclose closes both.
    FILE* f = fdopen(fd, "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("16 down 3 4\n32 quit\n", f);
    std::fclose(f);
    std::vector<ScriptEvent> events;
    std::string error;
    EXPECT_TRUE(ReadInputScript(path, &events, &error)) << error;
    EXPECT_EQ(events.size(), 2u);

    f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    const std::string comment(1024, '#');
    // Each pass writes 1025 bytes, the newline included, and the loop ends only once the total
    // exceeds the limit. The lines are all comments, so size is the sole ground for refusal.
    for (size_t written = 0; written <= kMaxInputScriptBytes; written += comment.size() + 1)
        std::fprintf(f, "%s\n", comment.c_str());
    std::fclose(f);
    EXPECT_FALSE(ReadInputScript(path, &events, &error));
    EXPECT_NE(error.find("larger than 4 MB"), std::string::npos) << error;
    // The two events of the first read were still in the list before this call.
    EXPECT_TRUE(events.empty());

    std::remove(path);
    EXPECT_FALSE(ReadInputScript(path, &events, &error));
    EXPECT_EQ(error, std::string("cannot open ") + path);
}

} // namespace
