/*
 * Turns the text of an input script into a list of timed events. ReadInputScript loads a file into
 * one string and hands it to ParseInputScript, which goes through it line by line, splits each
 * line into words and checks them with Number and Key. Times may repeat but not fall, and mouse
 * movement is worked out from the move before, so the result of a line depends on the lines above
 * it. The first bad line empties the list and ends the parse.
 */
#include "demo/InputScript.h"

#include <SDL_keycode.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

struct NamedKey {
    const char* name;
    int code;
};

const NamedKey kKeys[] = {
    {"space", SDLK_SPACE}, {"tab", SDLK_TAB},     {"up", SDLK_UP},         {"down", SDLK_DOWN},
    {"left", SDLK_LEFT},   {"right", SDLK_RIGHT}, {"lctrl", SDLK_LCTRL},   {"lshift", SDLK_LSHIFT},
    {"rshift", SDLK_RSHIFT},
};

constexpr long kMaxPixel = 65535;

// A whole decimal number in [low, high].
bool Number(const std::string& word, long low, long high, long* out) {
    if (word.empty())
        return false;
    // strtoll reports overflow only through errno, so it is cleared first. The test of *end
    // refuses trailing characters: "12x" stops at the x and fails.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 10);
    if (errno || !end || *end || v < low || v > high)
        return false;
    *out = long(v);
    return true;
}

// The order of the tries matters: a single printable character is taken as itself, so "7" gives
// its character code 55 and not key code 7. "f5" gives SDLK_F1 + 4; "f13" is out of range there,
// is no number either, and fails.
bool Key(const std::string& word, int* code) {
    if (word.size() == 1 && word[0] > 32 && word[0] < 127) {
        *code = word[0];
        return true;
    }
    for (const NamedKey& k : kKeys)
        if (word == k.name) {
            *code = k.code;
            return true;
        }
    if (word.size() >= 2 && word[0] == 'f') {
        long n = 0;
        if (Number(word.substr(1), 1, 12, &n)) {
            *code = int(SDLK_F1 + (n - 1));
            return true;
        }
    }
    long n = 0;
    if (Number(word, 0, 0x7FFFFFFF, &n)) {
        *code = int(n);
        return true;
    }
    return false;
}

} // namespace

bool ParseInputScript(const std::string& text, std::vector<Platform::ScriptEvent>* events,
                      std::string* error) {
    events->clear();
    std::istringstream in(text);
    std::string line;
    int number = 0;
    long lastAt = 0;
    long px = 0, py = 0;
    auto fail = [&](const char* why) {
        events->clear();
        *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        const size_t hash = line.find('#');
        // This also cuts a '#' given as a key, so that key has to be written as its code, 35.
        if (hash != std::string::npos)
            line.resize(hash);
        // Splitting at white space also drops the '\r' that a file read in binary mode may keep at
        // its line ends.
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        long at = 0;
        if (!Number(w[0], 0, 0xFFFFFFFFL, &at))
            return fail("the time is not a number of milliseconds");
        if (at < lastAt)
            return fail("the time is earlier than the line before");
        lastAt = at;
        if (w.size() < 2)
            return fail("no event after the time");
        Platform::ScriptEvent e;
        e.at = uint32_t(at);
        const std::string& kind = w[1];
        if (kind == "move" || kind == "down" || kind == "up") {
            long x = 0, y = 0;
            if (w.size() != 4 || !Number(w[2], 0, kMaxPixel, &x) || !Number(w[3], 0, kMaxPixel, &y))
                return fail("a mouse event needs X and Y, 0 to 65535");
            e.x = int(x);
            e.y = int(y);
            if (kind == "move") {
                e.kind = Platform::ScriptEvent::MouseMove;
                // Only move lines shift px and py: after "move 100 50" and "down 300 60", "move
                // 110 50" still gives dx 10 and dy 0.
                e.dx = int(x - px);
                e.dy = int(y - py);
                px = x;
                py = y;
            } else {
                e.kind = kind == "down" ? Platform::ScriptEvent::LeftDown
                                        : Platform::ScriptEvent::LeftUp;
            }
        } else if (kind == "keydown" || kind == "keyup") {
            if (w.size() != 3 || !Key(w[2], &e.code))
                return fail("a key event needs one key");
            e.kind = kind == "keydown" ? Platform::ScriptEvent::KeyDown
                                       : Platform::ScriptEvent::KeyUp;
        } else if (kind == "quit") {
            if (w.size() != 2)
                return fail("quit takes nothing more");
            e.kind = Platform::ScriptEvent::Quit;
        } else {
            return fail("unknown event (move, down, up, keydown, keyup or quit)");
        }
        events->push_back(e);
    }
    return true;
}

bool ReadInputScript(const char* path, std::vector<Platform::ScriptEvent>* events,
                     std::string* error) {
    events->clear();
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        *error = std::string("cannot open ") + path;
        return false;
    }
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        // Checked before the append, so text never grows past the limit; a file of exactly that
        // size passes.
        if (text.size() + n > kMaxInputScriptBytes) {
            std::fclose(f);
            *error = std::string(path) + " is larger than 4 MB";
            return false;
        }
        text.append(buffer, n);
    }
    // fread gives 0 for an error as well as at the end, and ferror has to be asked while f is
    // still open.
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) {
        *error = std::string("cannot read ") + path;
        return false;
    }
    if (!ParseInputScript(text, events, error)) {
        *error = std::string(path) + ", " + *error;
        return false;
    }
    return true;
}
