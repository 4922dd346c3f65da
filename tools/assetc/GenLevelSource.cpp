/*
 * Turns the level's text source into a Level, one statement a line, and stops at the first mistake
 * with the path, the line number and the reason. ReadLevel splits a line into words, wraps them in
 * a Line that converts and checks the arguments, then picks a branch by keyword, which fills a
 * record and appends it to the level. Names are resolved while reading, so textures must come
 * before the geometry that uses them, models before their bodies, and a sector before any block or
 * ramp. Rules that span the whole source, such as all four areas having their points, are checked
 * after the last line.
 */
#include "tools/assetc/GenLevelSource.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

namespace Assetc {
namespace Bureaux {

namespace {

// Words of one line; text in double quotes is one word. False on an unclosed quote.
bool SplitLine(const std::string& text, std::vector<std::string>* words) {
    // One pass over the text with i at the next unread character. For `switch lamp 1 "Turn on" #
    // note` the words are switch, lamp, 1 and Turn on.
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Outside quotes a # ends the line, even straight after a word. Inside quotes it is
        // ordinary text, because the quoted branch jumps past it.
        if (c == '#')
            break;
        // Carriage returns count as blanks, so a source with Windows line ends gives the same
        // words.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // A quote opens a quoted word only where a word begins; inside an unquoted word it is a
        // plain character. Empty quotes give an empty word, which still counts as an argument.
        if (c == '"') {
            const size_t end = text.find('"', i + 1);
            if (end == std::string::npos)
                return false;
            words->push_back(text.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r' &&
               text[end] != '#')
            ++end;
        words->push_back(text.substr(i, end - i));
        i = end;
    }
    return true;
}

// The words of one statement, keyword first, read by argument index. The readers return false both
// for a missing word and for a malformed one, so a branch can chain them in one condition. Keyword
// and Word do no range check: the word list must not be empty, and Count must be tested before
// Word is called.
class Line {
public:
    explicit Line(std::vector<std::string> words) : words_(std::move(words)) {}
    const std::string& Keyword() const { return words_[0]; }
    size_t Count() const { return words_.size() - 1; }
    // Argument i (from 0 after the keyword).
    const std::string& Word(size_t i) const { return words_[i + 1]; }
    // The whole word must be one finite number: "1.5m", an empty word, "nan" and "inf" are
    // refused. Since NaN cannot get through, the callers' order comparisons mean what they say.
    // The output is written only on success.
    bool Number(size_t i, float* out) const {
        if (i + 1 >= words_.size())
            return false;
        const char* s = words_[i + 1].c_str();
        char* end = nullptr;
        const float v = std::strtof(s, &end);
        if (end == s || *end || !std::isfinite(v))
            return false;
        *out = v;
        return true;
    }
    // Reads through Number, so "3.0" and "1e3" are integers and "2.5" is not. The limit of a
    // million stays well inside the range where a float holds every integer exactly, and keeps the
    // cast to int defined.
    bool Integer(size_t i, int* out) const {
        float v = 0;
        if (!Number(i, &v) || v != std::floor(v) || std::fabs(v) > 1e6f)
            return false;
        *out = int(v);
        return true;
    }
    // Takes three arguments starting at i. On failure the components before the bad one are
    // already written, so the caller must drop the point.
    bool Point(size_t i, V3* p) const {
        return Number(i, &p->x) && Number(i + 1, &p->y) && Number(i + 2, &p->z);
    }
    bool Byte(size_t i, int* out) const { return Integer(i, out) && *out >= 0 && *out <= 255; }

private:
    std::vector<std::string> words_;
};

// Takes three arguments starting at i and makes an opaque colour. The colour is written only when
// all three components are valid.
bool Colour(const Line& l, size_t i, Rgba* c) {
    int r, g, b;
    if (!l.Byte(i, &r) || !l.Byte(i + 1, &g) || !l.Byte(i + 2, &b))
        return false;
    *c = {uint8_t(r), uint8_t(g), uint8_t(b), 255};
    return true;
}

// Square tiles with a darker joint, as carpet tiles or floor tiles look.
Image TilesImage(int size, int cell, Rgba a, Rgba b) {
    // The joint is three quarters of the first colour: 200 becomes 150. It covers the first row
    // and first column of each cell, so a 64 pixel image with cells of 16 has joints at 0, 16, 32
    // and 48. The cell size must not be zero, because it divides here; ReadTexture checks that.
    Image img = CheckerImage(size, cell, a, b);
    const Rgba joint{uint8_t(a.r * 3 / 4), uint8_t(a.g * 3 / 4), uint8_t(a.b * 3 / 4), 255};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (x % cell == 0 || y % cell == 0)
                img.Set(x, y, joint);
    return img;
}

// Each kind fixes its exact argument count: name and kind, then 3 numbers for one colour, 6 for
// two, or a cell size and 6. On failure the definition may already hold its name, so the caller
// discards it.
bool ReadTexture(const Line& l, TextureDef* t) {
    constexpr int kSize = 64;
    if (l.Count() < 2)
        return false;
    t->name = l.Word(0);
    const std::string& kind = l.Word(1);
    Rgba a, b;
    int n = 0;
    if (kind == "plain" && l.Count() == 5 && Colour(l, 2, &a)) {
        t->image = PlainImage(kSize, a);
    } else if (kind == "brick" && l.Count() == 8 && Colour(l, 2, &a) && Colour(l, 5, &b)) {
        t->image = BrickImage(kSize, a, b);
    } else if ((kind == "checker" || kind == "stripes" || kind == "tiles") && l.Count() == 9 &&
               l.Integer(2, &n) && n > 0 && n <= kSize && Colour(l, 3, &a) && Colour(l, 6, &b)) {
        t->image = kind == "checker"   ? CheckerImage(kSize, n, a, b)
                   : kind == "stripes" ? StripesImage(kSize, n, a, b)
                                       : TilesImage(kSize, n, a, b);
    } else {
        return false;
    }
    return true;
}

} // namespace

float Ramp::HeightAt(float x, float z) const {
    const float lo = axis == 'x' ? x0 : z0, hi = axis == 'x' ? x1 : z1;
    const float v = axis == 'x' ? x : z;
    // A ramp of no length would divide by zero, so it gets t = 0. The clamp below holds points
    // outside the ramp at the height of the nearer end.
    float t = hi > lo ? (v - lo) / (hi - lo) : 0.0f;
    t = std::fmin(1.0f, std::fmax(0.0f, t));
    if (sign < 0)
        t = 1.0f - t;
    return low + (high - low) * t;
}

// Matches the exact name and returns null when there is none. The pointer goes into the textures
// vector, so adding a texture can invalidate it.
const TextureDef* Level::FindTexture(const std::string& name) const {
    for (const TextureDef& t : textures)
        if (t.name == name)
            return &t;
    return nullptr;
}

// When the file cannot be opened the level is left as it was. After any later failure it holds
// whatever was read up to then, and must not be used.
bool ReadLevel(const std::string& path, Level* level, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = path + ": cannot read";
        return false;
    }
    *level = Level();
    // Which areas have had their points and their reset point, since the stored coordinates alone
    // cannot tell. The sector stays at -1 until the first sector statement.
    bool haveArea[4] = {}, haveReset[4] = {};
    int sector = -1;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        std::vector<std::string> words;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (!SplitLine(text, &words)) {
            *error = where + "text in quotes not closed";
            return false;
        }
        // Blank lines and lines with only a comment end here, which gives Keyword its first word.
        if (words.empty())
            continue;
        // Takes over the words, so from here on they are read only through the line; k refers into
        // it.
        const Line l(std::move(words));
        const std::string& k = l.Keyword();
        const size_t n = l.Count();
        // Sets the message and returns false, so that a branch can report and leave in a single
        // return.
        auto fail = [&](const std::string& what) {
            *error = where + what;
            return false;
        };
        auto needTexture = [&](const std::string& name) { return level->FindTexture(name) != nullptr; };
        if (k == "texture") {
            TextureDef t;
            if (!ReadTexture(l, &t))
                return fail("texture needs a name, a kind and its numbers");
            // The new texture is not in the level yet, so finding the name means an earlier line
            // defined it.
            if (needTexture(t.name))
                return fail("texture '" + t.name + "' defined twice");
            level->textures.push_back(std::move(t));
        } else if (k == "tile") {
            if (n != 1 || !l.Number(0, &level->tile) || level->tile <= 0)
                return fail("tile needs a positive size");
        } else if (k == "sector") {
            if (n != 0)
                return fail("sector takes nothing");
            // The sector's index is the count before it is added; blocks and ramps take this index
            // until the next sector statement.
            sector = level->sectorCount++;
        } else if (k == "block") {
            Block b;
            if (n != 8 || !l.Point(2, &b.min) || !l.Point(5, &b.max))
                return fail("block needs TOP SIDE x0 y0 z0 x1 y1 z1");
            b.top = l.Word(0);
            b.side = l.Word(1);
            if (!needTexture(b.top) || !needTexture(b.side))
                return fail("unknown texture");
            // Strict on all three axes, so a block with no thickness, such as y0 = y1 = 0, is
            // refused.
            if (!(b.min.x < b.max.x && b.min.y < b.max.y && b.min.z < b.max.z))
                return fail("block corners out of order");
            if (sector < 0)
                return fail("geometry before the first sector");
            b.sector = sector;
            level->blocks.push_back(b);
        } else if (k == "ramp") {
            Ramp r;
            if (n != 9 || !l.Number(2, &r.x0) || !l.Number(3, &r.z0) || !l.Number(4, &r.x1) ||
                !l.Number(5, &r.z1) || !l.Number(6, &r.low) || !l.Number(7, &r.high))
                return fail("ramp needs TOP SIDE x0 z0 x1 z1 ylow yhigh RISE");
            const std::string& rise = l.Word(8);
            // The sign and the axis letter are both required: "+x" passes, "x" does not.
            if (rise.size() != 2 || (rise[0] != '+' && rise[0] != '-') ||
                (rise[1] != 'x' && rise[1] != 'z'))
                return fail("a ramp rises along +x, -x, +z or -z");
            r.sign = rise[0] == '+' ? 1 : -1;
            r.axis = rise[1];
            r.top = l.Word(0);
            r.side = l.Word(1);
            if (!needTexture(r.top) || !needTexture(r.side))
                return fail("unknown texture");
            if (!(r.x0 < r.x1 && r.z0 < r.z1 && r.low < r.high))
                return fail("ramp corners or heights out of order");
            if (sector < 0)
                return fail("geometry before the first sector");
            r.sector = sector;
            level->ramps.push_back(r);
        } else if (k == "nav") {
            NavRect r;
            // Unlike blocks and ramps, equal bounds are allowed here, so a rectangle may shrink to
            // a line or a point.
            if (n != 6 || !l.Number(0, &r.x0) || !l.Number(1, &r.z0) || !l.Number(2, &r.x1) ||
                !l.Number(3, &r.z1) || !l.Number(4, &r.ymin) || !l.Number(5, &r.ymax) ||
                r.x0 > r.x1 || r.z0 > r.z1 || r.ymin > r.ymax)
                return fail("nav needs x0 z0 x1 z1 ymin ymax in order");
            level->navRects.push_back(r);
        } else if (k == "point" || k == "approach") {
            NavPoint p;
            if (n != 3 || !l.Point(0, &p.p))
                return fail(k + " needs x y z");
            // An approach point starts without a pad; the next pad statement claims it below, and
            // one left over fails the check after the loop.
            p.approach = k == "approach";
            level->navPoints.push_back(p);
        } else if (k == "start") {
            Level::Start s;
            if (n != 4 || !l.Point(1, &s.p))
                return fail("start needs a name and x y z");
            s.name = l.Word(0);
            level->starts.push_back(s);
        } else if (k == "area" || k == "reset") {
            int a = -1;
            const bool isArea = k == "area";
            // The index must be known to lie in 0 .. 3 before it is used in the arrays below. An
            // area has two points, hence 1 + 6 arguments, and a reset has one, hence 1 + 3. A
            // repeated statement replaces the earlier points.
            if (!l.Integer(0, &a) || a < 0 || a > 3 || n != (isArea ? 7u : 4u))
                return fail(k + " needs an area 0 .. 3 and its point" + (isArea ? "s" : ""));
            bool ok = isArea ? l.Point(1, &level->areaPoints[a][0]) && l.Point(4, &level->areaPoints[a][1])
                             : l.Point(1, &level->resetPoints[a]);
            if (!ok)
                return fail("bad point");
            (isArea ? haveArea : haveReset)[a] = true;
        } else if (k == "region") {
            Region r;
            if (n != 5 || !l.Integer(0, &r.area) || r.area < 0 || r.area > 3 || !l.Number(1, &r.x0) ||
                !l.Number(2, &r.z0) || !l.Number(3, &r.x1) || !l.Number(4, &r.z1))
                return fail("region needs an area 0 .. 3 and x0 z0 x1 z1");
            level->regions.push_back(r);
        } else if (k == "door") {
            Door d;
            if (n != 13 || !l.Point(0, &d.position) || !l.Number(3, &d.width) ||
                !l.Number(4, &d.height) || !l.Number(5, &d.depth) || !l.Integer(6, &d.axis) ||
                (d.axis != 0 && d.axis != 1) || !l.Point(7, &d.pw1) || !l.Point(10, &d.pw2))
                return fail("door needs px py pz width height depth axis pw1 pw2");
            level->doors.push_back(d);
        } else if (k == "laser") {
            Laser z;
            if (n != 15 || !l.Point(0, &z.p1) || !l.Point(3, &z.p2) || !l.Point(6, &z.pw1) ||
                !l.Point(9, &z.pw2) || !l.Number(12, &z.timeOn) || !l.Number(13, &z.timeOff) ||
                !l.Number(14, &z.startTime))
                return fail("laser needs p1 p2 pw1 pw2 timeOn timeOff startTime");
            level->lasers.push_back(z);
        } else if (k == "switch") {
            Switch s;
            // The two texts are one argument each, so a text with spaces has to be in quotes for
            // the count to come to 9.
            if (n != 9 || !l.Point(1, &s.position) || !l.Point(4, &s.normal))
                return fail("switch needs a name, a position, a normal and two texts");
            s.name = l.Word(0);
            s.onText = l.Word(7);
            s.offText = l.Word(8);
            level->switches.push_back(s);
        } else if (k == "lift") {
            Lift f;
            if ((n != 12 && n != 13) || !l.Point(0, &f.p1) || !l.Point(3, &f.p2) ||
                !l.Point(6, &f.pw1) || !l.Point(9, &f.pw2))
                return fail("lift needs p1 p2 pw1 pw2 and an optional switch");
            if (n == 13)
                f.switchName = l.Word(12);
            level->lifts.push_back(f);
        } else if (k == "teleporter" || k == "bumper" || k == "jumphelper") {
            Pad p;
            p.kind = k == "teleporter" ? Pad::Teleporter : k == "bumper" ? Pad::Bumper : Pad::JumpHelper;
            if (n != 6 || !l.Point(0, &p.p1) || !l.Point(3, &p.p2))
                return fail(k + " needs p1 and p2");
            // Added before the walk below, so that the pad's index is the size less one.
            level->pads.push_back(p);
            // The approach points written just before belong to this pad.
            for (auto it = level->navPoints.rbegin(); it != level->navPoints.rend(); ++it) {
                // Walks back from the newest point and stops at a plain point or at one an earlier
                // pad owns. With a plain point, then approaches A and B, then pad 2, both B and A
                // get 2. Only the order among the points matters, so other statements may stand
                // between them.
                if (!it->approach || it->padObject >= 0)
                    break;
                if (p.kind == Pad::JumpHelper)
                    return fail("a jump helper takes no approach point");
                it->padObject = int(level->pads.size()) - 1;
            }
        } else if (k == "model") {
            BodyModel m;
            if (n != 8 || !l.Point(2, &m.half) || !l.Number(5, &m.mass) || !l.Number(6, &m.slide) ||
                !l.Number(7, &m.bounce))
                return fail("model needs NAME CLUMP dx dy dz mass slide bounce");
            m.name = l.Word(0);
            m.clump = l.Word(1);
            level->models.push_back(m);
        } else if (k == "body") {
            Body b;
            if (n != 8 || !l.Point(1, &b.position) || !l.Point(4, &b.axis) || !l.Number(7, &b.angle))
                return fail("body needs MODEL px py pz ox oy oz angle");
            b.model = l.Word(0);
            bool known = false;
            // Looks only at the models read so far, which is why a model must precede its bodies.
            for (const BodyModel& m : level->models)
                known = known || m.name == b.model;
            if (!known)
                return fail("body of an unknown model");
            level->bodies.push_back(b);
        } else if (k == "light") {
            Light li;
            // The body is empty because the condition has already stored the three colour values.
            if (n == 4 && l.Word(0) == "ambient" && l.Number(1, &li.r) && l.Number(2, &li.g) &&
                l.Number(3, &li.b)) {
            } else if (n == 10 && l.Word(0) == "directional" && l.Number(1, &li.r) &&
                       l.Number(2, &li.g) && l.Number(3, &li.b) && l.Point(4, &li.position) &&
                       l.Point(7, &li.target)) {
                li.directional = true;
            } else {
                return fail("light ambient R G B, or light directional R G B position target");
            }
            level->lights.push_back(li);
        } else if (k == "camera") {
            if (n != 3 || !l.Number(0, &level->nearClip) || !l.Number(1, &level->farClip) ||
                !l.Number(2, &level->fov))
                return fail("camera needs near far fov");
        } else if (k == "mode") {
            if (n != 1)
                return fail("mode needs a camera mode");
            level->cameraMode = l.Word(0);
        } else if (k == "sequence") {
            if (n == 0 || n > 8)
                return fail("sequence needs 1 .. 8 camera modes");
            // Appends, so a further sequence statement continues the list instead of replacing it.
            for (size_t i = 0; i < n; ++i)
                level->sequence.push_back(l.Word(i));
        } else if (k == "follow") {
            if (n != 4 || !l.Number(0, &level->follow[0]) || !l.Number(1, &level->follow[1]) ||
                !l.Number(2, &level->follow[2]) || !l.Number(3, &level->follow[3]))
                return fail("follow needs minVAngle maxVAngle minDistance maxDistance");
        } else if (k == "free") {
            if (n != 6 || !l.Point(0, &level->freePosition) || !l.Point(3, &level->freeTarget))
                return fail("free needs a position and a target");
        } else if (k == "viewpoint") {
            Viewpoint v;
            if (n != 7 || !l.Point(1, &v.position) || !l.Point(4, &v.target))
                return fail("viewpoint needs a name, a position and a target");
            v.name = l.Word(0);
            level->viewpoints.push_back(v);
        } else if (k == "profile") {
            Profile p;
            if (n != 4 || !l.Number(2, &p.height) || !l.Number(3, &p.width))
                return fail("profile needs NAME CLUMP height width");
            p.name = l.Word(0);
            p.clump = l.Word(1);
            level->profiles.push_back(p);
        } else if (k == "animator") {
            if (n != 1 || !l.Number(0, &level->transitionSpeed))
                return fail("animator needs a transition speed");
        } else if (k == "dynamics") {
            // Argument 4 is the model's name, which is why the numbers skip from 3 to 5.
            if (n != 6 || !l.Number(0, &level->slideIntensity) || !l.Number(1, &level->slideCrease) ||
                !l.Integer(2, &level->accuracy) || !l.Number(3, &level->sphereRadius) ||
                !l.Number(5, &level->gravity))
                return fail("dynamics needs slide crease accuracy radius MODEL gravity");
            level->sphereModel = l.Word(4);
        } else if (k == "speeds") {
            if (n != 3 || !l.Number(0, &level->runSpeed) || !l.Number(1, &level->walkSpeed) ||
                !l.Number(2, &level->lateralSpeed))
                return fail("speeds needs run walk lateral");
        } else if (k == "characters") {
            if (n != 1 || !l.Integer(0, &level->characters) || level->characters < 0)
                return fail("characters needs a count");
        } else {
            // An unknown keyword is an error, so a misspelt statement cannot drop out of the level
            // unnoticed.
            return fail("unknown statement '" + k + "'");
        }
    }
    // Checked only now because area and reset statements may stand anywhere in the source.
    for (int a = 0; a < 4; ++a)
        if (!haveArea[a] || !haveReset[a]) {
            *error = path + ": area " + std::to_string(a) + " needs its points and reset point";
            return false;
        }
    for (const NavPoint& p : level->navPoints)
        if (p.approach && p.padObject < 0) {
            *error = path + ": an approach point must come right before its bumper or teleporter";
            return false;
        }
    // Ramps alone are not enough: AreaInset, for one, takes the extent of its plan from the
    // blocks.
    if (level->blocks.empty()) {
        *error = path + ": no geometry";
        return false;
    }
    return true;
}

} // namespace Bureaux
} // namespace Assetc
