#pragma once
// Input scripts: timed input events for the headless skeleton, read from a text file, one event
// a line:
//
//   MS move X Y      the mouse moves to (X, Y): the skeleton gets the position and the movement
//                    from the previous one (from (0, 0) at first); in the DirectInput mouse mode
//                    the game's pointer moves by twice that movement
//   MS down X Y      left button down at (X, Y)
//   MS up X Y        left button up at (X, Y)
//   MS keydown KEY   KEY: one printable character, one of space tab up down left right lctrl
//   MS keyup KEY     lshift rshift f1 ... f12, or a decimal SDL key code
//   MS quit          the run ends
//
// MS is milliseconds from the first frame, never less than the line before. Blank lines and
// everything after '#' are skipped. Positions are pixels in the window, 0 to 65535.

#include "platform/app/Skeleton.h"

#include <string>
#include <vector>

constexpr std::size_t kMaxInputScriptBytes = 4u << 20;

// The events of the text; false, with "line N: why" in error, at the first bad line (events
// then holds nothing).
bool ParseInputScript(const std::string& text, std::vector<Platform::ScriptEvent>* events,
                      std::string* error);
// The same for a file; a file above kMaxInputScriptBytes is refused.
bool ReadInputScript(const char* path, std::vector<Platform::ScriptEvent>* events,
                     std::string* error);
