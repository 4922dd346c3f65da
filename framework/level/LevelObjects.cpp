/*
 * Turns the attributes of jump markers, bumpers, teleporters, switches, laser beams, doors and
 * lifts into fields, and does the per-frame work of the simpler ones. A reader first compares the
 * element's name, then fills a list that ties attribute positions to fields and returns the answer
 * of ReadAttributes. The lift and the switch go on to place what their Load made, so Load has to
 * run first. Jump markers and laser beams rebuild their vertices from the fields at each render
 * and share one draw helper.
 */
#include "framework/level/LevelObjects.h"

#include "framework/app/Framework.h"
#include "framework/level/GameWorld.h"
#include "framework/level/Geometry.h"
#include "framework/objects/Character.h"
#include "framework/objects/GameClump.h"

#include <algorithm>

namespace {

// Positions first ... first + 5: "<a>x", "<a>y", "<a>z", "<b>x", "<b>y", "<b>z".
void TwoPoints(XmlAttribute* out, int first, const char* const names[6], Vec3* a, Vec3* b) {
    float* targets[6] = {&a->x, &a->y, &a->z, &b->x, &b->y, &b->z};
    // first is the position in the element, while out is already the slot in the caller's list, so
    // a caller filling the middle of a list offsets both: with list + 6 and 6, "pw1x" lands in
    // list[6] and is read from attribute 6.
    for (int i = 0; i < 6; ++i)
        out[i] = FloatAt(first + i, names[i], targets[i]);
}

const char* const kP[6] = {"p1x", "p1y", "p1z", "p2x", "p2y", "p2z"};
const char* const kPw[6] = {"pw1x", "pw1y", "pw1z", "pw2x", "pw2y", "pw2z"};

bool ReadTwoPoints(const char* element, const char** attributes, Vec3* p1, Vec3* p2) {
    XmlAttribute list[6];
    TwoPoints(list, 0, kP, p1, p2);
    return ReadAttributes(attributes, element, list, 6);
}

void Colour(Engine::Im3DVertex* v, int count, uint32_t colour) {
    for (int i = 0; i < count; ++i)
        v[i].colour = colour;
}

// Beams of crossed quads: one triangle list with the identity matrix, untextured and seen from
// both sides; the cull mode is put back afterwards.
void DrawBeams(const Engine::Im3DVertex* vertices, int count) {
    const intptr_t cull = Engine::GetRenderState(Engine::StateCullMode);
    Engine::SetRenderState(Engine::StateCullMode, 1);
    Engine::SetRenderState(Engine::StateTextureRaster, 0);
    // Ending belongs to a transform that succeeded. When it fails nothing is drawn, but the cull
    // mode below still has to go back.
    if (Engine::TransformImmediateVertices(vertices, count, nullptr, 24)) {
        Engine::RenderImmediatePrimitive(Engine::PrimTriList);
        Engine::EndImmediateVertices();
    }
    Engine::SetRenderState(Engine::StateCullMode, cull);
}

} // namespace

bool CJumpHelper::StartElement(const char* name, const char** attributes) {
    // Another element's name is no error: it is ignored with true, as in the other readers here.
    if (!SameName(name, "JumpHelper"))
        return true;
    return ReadTwoPoints("JumpHelper", attributes, &p1, &p2);
}

void CJumpHelper::Render() {
    if (Framework().debugLevel < 2)
        return;
    const Vec3 up(0.0f, 1.0f, 0.0f), x(1.0f, 0.0f, 0.0f), z(0.0f, 0.0f, 1.0f);
    // Each marker is one unit high, reaches 0.04 to either side of its point and takes 12 of the
    // 24 vertices.
    BuildCrossedQuads(markers, p1, up, x, z, 1.0f, 0.04f, 1.0f);
    BuildCrossedQuads(markers + 12, p2, up, x, z, 1.0f, 0.04f, 1.0f);
    Colour(markers, 12, kStartColour);
    Colour(markers + 12, 12, kEndColour);
    DrawBeams(markers, 24);
}

bool CBumper::StartElement(const char* name, const char** attributes) {
    if (!SameName(name, "Bumper"))
        return true;
    return ReadTwoPoints("Bumper", attributes, &p1, &p2);
}

void CBumper::Update(float) {
    // The throw is the motion controller's jump with this take-off velocity: the bumped flag
    // becomes its jump request at the ground-contact check after the physics step.
    for (int i = 0; i < GetCharacterCount(); ++i) {
        CCharacter* c = GetCharacter(i);
        // The distance counts height too, and exactly kReach is outside: 1.9 from p1 throws, 2.0
        // does not. The test repeats in each update, so a character still in reach gets the
        // velocity and the flag again.
        if (Length(c->GetPosition() - p1) < kReach) {
            c->SetJumpVelocity(ThrowVelocity());
            c->bumped = 1;
        }
    }
}

bool CTeleporter::StartElement(const char* name, const char** attributes) {
    if (!SameName(name, "Teleporter"))
        return true;
    return ReadTwoPoints("Teleporter", attributes, &p1, &p2);
}

bool CSwitch::IsClicked(const Vec3& point) const {
    return Length(point - position) < kClickReach;
}

void CSwitch::Toggle() {
    // The timer also starts at 0 on construction, so a new switch waits as well. A call that comes
    // too early, say at 0.1 s, is dropped without restarting the wait.
    if (timer <= kToggleTime)
        return;
    on = !on;
    ShowModels();
    timer = 0.0f;
}

bool CLaserBeam::StartElement(const char* name, const char** attributes) {
    if (!SameName(name, "LaserBeam"))
        return true;
    XmlAttribute list[15];
    TwoPoints(list, 0, kP, &p1, &p2);
    TwoPoints(list + 6, 6, kPw, &pw1, &pw2);
    list[12] = FloatAt(12, "timeOn", &timeOn);
    list[13] = FloatAt(13, "timeOff", &timeOff);
    list[14] = FloatAt(14, "startTime", &timer);
    return ReadAttributes(attributes, "LaserBeam", list, 15);
}

void CLaserBeam::Update(float dt) {
    timer += dt;
    // With timeOn 2, timeOff 1 and a start at 0.5, the beam is dark until the timer passes 1,
    // about half a second, then lit for just over 2 seconds. The time beyond a limit is dropped,
    // not carried over. A timeOff of 0 still gives one dark update, since the timer has just been
    // reset.
    if (on && timer > timeOn) {
        on = false;
        timer = 0.0f;
    }
    if (!on && timer > timeOff) {
        on = true;
        timer = 0.0f;
    }
}

void CLaserBeam::Render() {
    if (!on)
        return;
    Vec3 d = p2 - p1;
    // Taken before d is normalised, which loses the length.
    const float length = Length(d);
    d = Normalise(d);
    // For a beam along z, d = (0, 0, 1) gives side (1, 0, 0) and then up (0, 1, 0), so both quads
    // lie along the beam at right angles to each other.
    Vec3 side = Normalise(Vec3(d.z, 0.0f, -d.x));
    // A vertical beam has no horizontal side of its own: any horizontal axis is across it.
    if (side == Vec3())
        side = Vec3(1.0f, 0.0f, 0.0f);
    const Vec3 up = Normalise(Engine::Cross(d, side));
    BuildCrossedQuads(beam, p1, d, up, side, length, kWidth, 1.0f);
    Colour(beam, 12, kColour);
    DrawBeams(beam, 12);
}

bool CDoor::StartElement(const char* name, const char** attributes) {
    if (!SameName(name, "Door"))
        return true;
    XmlAttribute h = FloatAt(4, "height", &height);
    h.shown = "heigth";
    XmlAttribute list[13] = {FloatAt(0, "px", &position.x),
                             FloatAt(1, "py", &position.y),
                             FloatAt(2, "pz", &position.z),
                             FloatAt(3, "width", &width),
                             h,
                             FloatAt(5, "depth", &depth),
                             IntAt(6, "axis", &axis)};
    // The attributes above take positions 0 to 6, so these six start at 7 in the list and in the
    // element alike.
    TwoPoints(list + 7, 7, kPw, &pw1, &pw2);
    return ReadAttributes(attributes, "Door", list, 13);
}

// The lift's reader lives here with the others; its platform is in Lift.cpp.
bool CLift::StartElement(const char* name, const char** attributes) {
    if (!SameName(name, "Lift"))
        return true;
    // The numbers take positions 0 to 11 and the switch name follows at 12. The name is looked up
    // only here, so the switch has to be in the level before its lift is read; while switchObject
    // is null the lift runs without one.
    XmlAttribute list[12];
    TwoPoints(list, 0, kP, &p1, &p2);
    TwoPoints(list + 6, 6, kPw, &pw1, &pw2);
    const bool read = ReadAttributes(attributes, "Lift", list, 12);
    // Done for a refused element too, with whatever p1 and p2 hold. For p1 (0, 0, 0) and p2 (0, 4,
    // 0) the direction is (0, 1, 0) and the length 4.
    position = p1;
    direction = Normalise(p2 - p1);
    travelLength = Length(p2 - p1);
    PlacePlatform();
    // A refused element reads nothing after its first missing attribute.
    if (read)
        if (const char* switchName = GetTextAttribute("switch", AttributeAt(attributes, 12)))
            if (CGameWorld* world = Framework().world)
                switchObject = world->FindSwitch(switchName);
    return read;
}

bool CSwitch::StartElement(const char* element, const char** attributes) {
    if (!SameName(element, "Switch"))
        return true;
    XmlAttribute pz = FloatAt(3, "pz", &position.z);
    pz.section = "Swicth";
    // Each entry carries its own position, so the list need not follow the element: "stringOn" is
    // second here but attribute 7 there.
    const XmlAttribute list[] = {TextAt(0, "name", name, kNameSize),
                                 TextAt(7, "stringOn", onText, kTextSize),
                                 TextAt(8, "stringOff", offText, kTextSize),
                                 FloatAt(1, "px", &position.x),
                                 FloatAt(2, "py", &position.y),
                                 pz,
                                 FloatAt(4, "nx", &normal.x),
                                 FloatAt(5, "ny", &normal.y),
                                 FloatAt(6, "nz", &normal.z)};
    const bool read = ReadAttributes(attributes, "Switch", list, 9);
    const Vec3 red = position - Vec3(0.0f, kRedDrop, 0.0f);
    CGameWorld* world = Framework().world;
    for (int i = 0; i < 4; ++i) {
        if (!models[i])
            continue;
        models[i]->SetPosition(i == GreenOff || i == GreenOn ? position : red);
        // Reading the element again must not register a model twice. Without a level container the
        // models are placed but not registered.
        if (world &&
            std::find(world->clumps.begin(), world->clumps.end(), models[i]) == world->clumps.end())
            world->AddClump(models[i]);
    }
    on = true;
    ShowModels();
    return read;
}
