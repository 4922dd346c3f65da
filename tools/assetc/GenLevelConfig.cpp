/*
 * Turns a Level into the text of its configuration, one element at a time and in a fixed order.
 * ConfigXml walks the level's lists and passes each element to an Xml buffer, which adds the
 * indentation and the line end, while Escape and P prepare the attribute text. Nothing here
 * touches the disk: the finished string goes back to the caller. The order of the blocks carries
 * meaning, so a new element must be placed with the bodies and lifts in mind.
 */
#include "tools/assetc/GenLevelConfig.h"

#include <cstdarg>
#include <cstdio>

namespace Assetc {
namespace Bureaux {

namespace {

// Gathers the document in memory. It does not match opening tags with closing ones: the caller
// writes both and gives the depth of each.
class Xml {
public:
    // The format attribute lets the compiler check arguments as for printf. It counts the hidden
    // this as argument 1, so format is the third and the values start at the fourth.
    void Line(int indent, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        // One line without its indentation must fit in 1023 characters; vsnprintf cuts off the
        // rest. Keep that in mind for elements that carry several names or texts.
        char buffer[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        text_.append(size_t(indent) * 2, ' ');
        text_ += buffer;
        text_ += '\n';
    }
    // Moves the text out, so call it once, after the last Line.
    std::string Take() { return std::move(text_); }

private:
    std::string text_;
};

// Attribute text: the few characters XML reserves.
std::string Escape(const std::string& s) {
    // Reads the source once and never its own output, so the & of an inserted entity is not
    // escaped again: a<b becomes a&lt;b. Apostrophes may stay, because the attributes are quoted
    // with double quotes.
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A point as three attributes named prefix + x, y, z.
std::string P(const char* prefix, V3 p) {
    // The prefix p1 with the point (1, 2.5, -3) gives p1x="1" p1y="2.5" p1z="-3", and an empty
    // prefix gives plain x, y and z. %g keeps six significant digits, so 12.3456789 is written as
    // 12.3457. The prefix must stay short for the buffer to hold all three.
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%sx=\"%g\" %sy=\"%g\" %sz=\"%g\"", prefix, double(p.x), prefix,
                  double(p.y), prefix, double(p.z));
    return buffer;
}

} // namespace

std::string ConfigXml(const Level& level, const std::string& worldFile,
                      const std::vector<std::string>& animationKinds) {
    Xml x;
    x.Line(0, "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    x.Line(0, "<!-- The bureaux level, made by the asset compiler from assets/level/bureaux.txt. -->");
    x.Line(0, "<Config>");
    x.Line(1, "<GraphicsGlobalSettings>");
    x.Line(2, "<RessourceArena size=\"16777216\"/>");
    x.Line(1, "</GraphicsGlobalSettings>");
    x.Line(1, "<Debug level=\"1\"/>");
    x.Line(1, "<Scale value=\"1.0\"/>");

    x.Line(1, "<Worlds>");
    x.Line(2, "<PhysicsGlobalSettings>");
    // These limits are constants and do not follow the level, so compare them with the level's
    // lists when bodies are added.
    x.Line(3, "<Bodies maxRegistered=\"64\" maxActive=\"32\"/>");
    x.Line(3, "<Joints max=\"16\"/>");
    x.Line(3, "<Stick inAir=\"5.0\" onGround=\"0.1\"/>");
    x.Line(3, "<BBox x1=\"-40.0\" y1=\"-5.0\" z1=\"-12.0\" x2=\"33.0\" y2=\"25.0\" z2=\"48.0\"/>");
    x.Line(3, "<Gravity x=\"0.0\" y=\"-10.0\" z=\"0.0\"/>");
    x.Line(3, "<MobileBounce value=\"0.0\"/>");
    x.Line(3, "<MobileSlide value=\"1.0\"/>");
    x.Line(3, "<SolidSlide value=\"10.0\"/>");
    x.Line(2, "</PhysicsGlobalSettings>");
    // The temporary string from Escape lives until the whole call ends, so its c_str() is still
    // valid inside Line. The calls below rely on the same rule.
    x.Line(2, "<World filename=\"%s\" texturePath=\"bureaux\" flags=\"0\"/>", Escape(worldFile).c_str());
    x.Line(1, "</Worlds>");

    // The bodies come before the lifts: the demo's scan of the level's bodies stops at the first
    // lift platform.
    x.Line(1, "<Physics>");
    x.Line(2, "<Models>");
    // dx, dy and dz carry half sizes, the same m.half that the graph builder measures from a
    // body's centre.
    for (const BodyModel& m : level.models)
        x.Line(3,
               "<Box name=\"%s\" clumpFilename=\"%s\" dx=\"%g\" dy=\"%g\" dz=\"%g\" mass=\"%g\" "
               "slide=\"%g\" bounce=\"%g\"/>",
               Escape(m.name).c_str(), Escape(m.clump).c_str(), double(m.half.x), double(m.half.y),
               double(m.half.z), double(m.mass), double(m.slide), double(m.bounce));
    x.Line(2, "</Models>");
    x.Line(2, "<Instances>");
    // An instance refers to its model by name. Its axis and angle are the ones BodyRooms turns the
    // box by, so a change in their meaning must reach both places.
    for (const Body& b : level.bodies)
        x.Line(3, "<Instance model=\"%s\" %s %s angle=\"%g\"/>", Escape(b.model).c_str(),
               P("p", b.position).c_str(), P("o", b.axis).c_str(), double(b.angle));
    x.Line(2, "</Instances>");
    x.Line(1, "</Physics>");

    for (const Switch& s : level.switches)
        x.Line(1, "<Switch name=\"%s\" %s %s stringOn=\"%s\" stringOff=\"%s\"/>", Escape(s.name).c_str(),
               P("p", s.position).c_str(), P("n", s.normal).c_str(), Escape(s.onText).c_str(),
               Escape(s.offText).c_str());
    for (const Lift& f : level.lifts) {
        // A lift without a switch leaves the attribute out altogether instead of writing an empty
        // one. The leading space belongs to this string because the format puts nothing between
        // the last point and it.
        std::string sw = f.switchName.empty() ? "" : " switch=\"" + Escape(f.switchName) + "\"";
        x.Line(1, "<Lift %s %s %s %s%s/>", P("p1", f.p1).c_str(), P("p2", f.p2).c_str(),
               P("pw1", f.pw1).c_str(), P("pw2", f.pw2).c_str(), sw.c_str());
    }
    // The pads are written in two passes over one list: teleporters here, ahead of the lasers and
    // doors, and the other kinds after the doors.
    for (const Pad& p : level.pads)
        if (p.kind == Pad::Teleporter)
            x.Line(1, "<Teleporter %s %s/>", P("p1", p.p1).c_str(), P("p2", p.p2).c_str());
    for (const Laser& z : level.lasers)
        x.Line(1, "<LaserBeam %s %s %s %s timeOn=\"%g\" timeOff=\"%g\" startTime=\"%g\"/>",
               P("p1", z.p1).c_str(), P("p2", z.p2).c_str(), P("pw1", z.pw1).c_str(),
               P("pw2", z.pw2).c_str(), double(z.timeOn), double(z.timeOff), double(z.startTime));
    for (const Door& d : level.doors)
        x.Line(1, "<Door %s width=\"%g\" height=\"%g\" depth=\"%g\" axis=\"%d\" %s %s/>",
               P("p", d.position).c_str(), double(d.width), double(d.height), double(d.depth), d.axis,
               P("pw1", d.pw1).c_str(), P("pw2", d.pw2).c_str());
    // Whatever is neither a teleporter nor a bumper is written as a JumpHelper, so a new pad kind
    // needs its own case here.
    for (const Pad& p : level.pads)
        if (p.kind != Pad::Teleporter)
            x.Line(1, "<%s %s %s/>", p.kind == Pad::Bumper ? "Bumper" : "JumpHelper", P("p1", p.p1).c_str(),
                   P("p2", p.p2).c_str());

    x.Line(1, "<Input>");
    x.Line(2, "<MouseMode Value=\"0\"/>");
    x.Line(1, "</Input>");

    // A light that is not directional is written as Ambient, with a colour but no position or
    // target.
    for (const Light& li : level.lights) {
        x.Line(1, "<Light type=\"%s\">", li.directional ? "Directional" : "Ambient");
        x.Line(2, "<Color r=\"%g\" g=\"%g\" b=\"%g\"/>", double(li.r), double(li.g), double(li.b));
        if (li.directional) {
            x.Line(2, "<Position %s/>", P("", li.position).c_str());
            x.Line(2, "<Target %s/>", P("", li.target).c_str());
        }
        x.Line(1, "</Light>");
    }

    x.Line(1, "<Camera nearClip=\"%g\" farClip=\"%g\" fov=\"%g\">", double(level.nearClip),
           double(level.farClip), double(level.fov));
    // An empty sequence drops the whole element, so the file never has a SwitchSequence without
    // modes.
    if (!level.sequence.empty()) {
        x.Line(2, "<SwitchSequence>");
        for (const std::string& m : level.sequence)
            x.Line(3, "<Mode value=\"%s\"/>", Escape(m).c_str());
        x.Line(2, "</SwitchSequence>");
    }
    x.Line(2, "<CameraMode mode=\"%s\"/>", Escape(level.cameraMode).c_str());
    // The four follow values are read by position: lowest and highest vertical angle, then
    // smallest and largest distance.
    x.Line(2, "<Follow minVAngle=\"%g\" maxVAngle=\"%g\" minDistance=\"%g\" maxDistance=\"%g\"/>",
           double(level.follow[0]), double(level.follow[1]), double(level.follow[2]),
           double(level.follow[3]));
    x.Line(2, "<Free>");
    x.Line(3, "<InitialPosition %s/>", P("", level.freePosition).c_str());
    x.Line(3, "<InitialTarget %s/>", P("", level.freeTarget).c_str());
    x.Line(2, "</Free>");
    for (const Viewpoint& v : level.viewpoints) {
        x.Line(2, "<Fixed>");
        x.Line(3, "<Name value=\"%s\"/>", Escape(v.name).c_str());
        x.Line(3, "<Position %s/>", P("", v.position).c_str());
        x.Line(3, "<Target %s/>", P("", v.target).c_str());
        x.Line(2, "</Fixed>");
    }
    x.Line(1, "</Camera>");

    // Only the name, clump, height and width differ between characters. The dynamics, speeds and
    // animations are level-wide values repeated in each profile.
    for (const Profile& p : level.profiles) {
        x.Line(1, "<Character name=\"%s\">", Escape(p.name).c_str());
        x.Line(2, "<Geometry clump=\"%s\" heigth=\"%g\" width=\"%g\"/>", Escape(p.clump).c_str(),
               double(p.height), double(p.width));
        x.Line(2, "<GlobalAnimator transitionSpeed=\"%g\"/>", double(level.transitionSpeed));
        x.Line(2,
               "<GlobalDynamics slideIntensity=\"%g\" slideCreaseYComponent=\"%g\" accuracy=\"%d\" "
               "sphereRadius=\"%g\" sphereModel=\"%s\" gravity=\"%g\"/>",
               double(level.slideIntensity), double(level.slideCrease), level.accuracy,
               double(level.sphereRadius), Escape(level.sphereModel).c_str(), double(level.gravity));
        x.Line(2, "<Actions>");
        x.Line(3, "<Speeds forwardRun=\"%g\" forwardWalk=\"%g\" lateralWalk=\"%g\"/>", double(level.runSpeed),
               double(level.walkSpeed), double(level.lateralSpeed));
        x.Line(3, "<Animations>");
        // The file name is built from the kind, so a kind called walk needs models/anims/walk.anm.
        for (const std::string& kind : animationKinds)
            x.Line(4, "<Animation kind=\"%s\" file=\"models/anims/%s.anm\"/>", Escape(kind).c_str(),
                   Escape(kind).c_str());
        x.Line(3, "</Animations>");
        x.Line(2, "</Actions>");
        x.Line(1, "</Character>");
    }

    x.Line(1, "<Application>");
    x.Line(2, "<Characters number=\"%d\"/>", level.characters);
    // Only the first start is used here; a level without starts falls back to a default point
    // instead of reading an empty list.
    const V3 first = level.starts.empty() ? V3{} : level.starts.front().p;
    x.Line(2, "<InitialPosition %s/>", P("", first).c_str());
    x.Line(1, "</Application>");
    x.Line(0, "</Config>");
    return x.Take();
}

} // namespace Bureaux
} // namespace Assetc
