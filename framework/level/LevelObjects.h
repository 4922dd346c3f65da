#pragma once
// The level's active objects as config.xml describes them: each reads the attributes of its own
// top-level element, by position, and the level container updates (and for some renders and
// releases) them once per frame.
//
// The configuration reader makes an object in three steps: construction, Load (the switch's
// models, the teleporter's particles, the lift's platform; false, with its message, refuses the
// object), then the element's attributes (StartElement). An object the container cannot take is
// released and destroyed.

#include "framework/app/XmlSectionReader.h"
#include "framework/level/Vec3.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/scene/Scene.h"

#include <cstdint>

class CGameClump;
namespace Physics {
struct Body;
struct PhysicsJoint;
} // namespace Physics

class CJumpHelper : public CXmlSectionReader {
public:
    static constexpr uint32_t kStartColour = 0xC0FFFFFFu; // the marker on p1
    static constexpr uint32_t kEndColour = 0xC0000000u;   // the marker on p2

    bool Load() { return true; }
    bool StartElement(const char* name, const char** attributes) override;
    void Update(float) {}
    // At debug level 2 and above: a white marker standing on p1 and a black one on p2.
    void Render();
    void Release() {}

    int32_t reserved = 0;
    Vec3 p1, p2;
    Engine::Im3DVertex markers[24];
};

class CBumper : public CXmlSectionReader {
public:
    static constexpr float kReach = 2.0f;

    bool Load() { return true; }
    bool StartElement(const char* name, const char** attributes) override;
    // Every character nearer than kReach to p1 is thrown with ThrowVelocity().
    void Update(float dt);
    void Release() {}
    static Vec3 ThrowVelocity() { return Vec3(-6.0f, 12.0f, 0.0f); }

    int32_t reserved = 0;
    Vec3 p1, p2;
};

class CTeleporter : public CXmlSectionReader {
public:
    static constexpr int kParticles = 50;
    static constexpr float kReach = 1.0f;
    static constexpr float kParticleSize = 0.05f;
    static constexpr float kRiseSpeed = 0.4f;    // units per second
    static constexpr float kColumnHeight = 2.0f; // above p1
    static constexpr float kRadius = 0.5f;
    static constexpr float kTurnsPerUnit = 5.0f; // radians per unit of rise
    static constexpr float kStartSpacing = 0.04f;
    static constexpr const char* kTextureName = "particle.png";
    static constexpr const char* kTextureFolder = "MODELS/TEXTURES/";

    // The particle texture and batch; without the texture there is no batch (the teleporter
    // still teleports). True.
    bool Load();
    bool StartElement(const char* name, const char** attributes) override;
    // The particles rise in two opposite spirals, then every character nearer than kReach to p1
    // is put at p2.
    void Update(float dt);
    void UpdateParticles(float dt);
    // The particles, additive, without writing depth.
    void Render();
    // The batch, its frame and the texture.
    void Release();

    int32_t reserved = 0;
    Vec3 p1; // entry
    Vec3 p2; // exit
    int32_t firstUpdate = 1;
    int32_t reserved2 = 0;
    Engine::Texture* texture = nullptr; // owned
    Engine::Rgba colour{255, 255, 255, 255};
    Engine::Atomic* batch = nullptr; // owned
    Engine::Frame* frame = nullptr;  // owned
    int32_t reserved3[2] = {};
    Vec3 particles[kParticles];
};

class CSwitch : public CXmlSectionReader {
public:
    static constexpr unsigned kNameSize = 128; // 127 characters and the terminator
    static constexpr unsigned kTextSize = 256;
    static constexpr float kToggleTime = 0.25f;
    static constexpr float kClickReach = 1.0f;
    static constexpr float kRedDrop = 0.5f; // the red models stand this far below the green
    enum Model { GreenOff = 0, GreenOn = 1, RedOff = 2, RedOn = 3 };
    static const char* const kModelFiles[4];

    // The four models; false, with each missing file's message, when one cannot be loaded (the
    // others are released then).
    bool Load();
    // After the attributes the models stand at the position (the red ones lower), join the level
    // container and show the switch on.
    bool StartElement(const char* name, const char** attributes) override;
    void Update(float dt) { timer += dt; }
    // The point lies nearer than kClickReach to the position.
    bool IsClicked(const Vec3& point) const;
    // After kToggleTime since the last toggle: on and off swap, and the models with them.
    void Toggle();
    // The models leave the level container and are destroyed.
    void Release();
    // Green on and red off show while on, green off and red on while off.
    void ShowModels();

    int32_t reserved = 0;
    CGameClump* models[4] = {}; // registered with the level container
    Vec3 position;
    Vec3 normal;
    bool on = true;
    float timer = 0.0f;
    char name[kNameSize] = {};
    char onText[kTextSize] = {};
    char offText[kTextSize] = {};
};

class CLaserBeam : public CXmlSectionReader {
public:
    static constexpr uint32_t kColour = 0xC0FF0000u;
    static constexpr float kWidth = 0.04f;

    bool Load() { return true; }
    bool StartElement(const char* name, const char** attributes) override;
    // The on/off cycle: off for timeOff, then on for timeOn, counting from "startTime".
    void Update(float dt);
    // The beam from p1 to p2 while on.
    void Render();
    void Release() {}

    int32_t reserved = 0;
    Vec3 pw1, pw2;
    Vec3 p1, p2;
    float timeOn = 0.0f;
    float timeOff = 0.0f;
    float timer = 0.0f; // starts at "startTime"
    bool on = false;
    Engine::Im3DVertex beam[12];
};

class CLift : public CXmlSectionReader {
public:
    enum State { WaitingAtP1 = 0, WaitingAtP2 = 1, MovingToP1 = 2, MovingToP2 = 3 };
    static constexpr float kSpeed = 2.0f; // units per second
    static constexpr float kWait = 3.0f;  // seconds at each stop
    static constexpr const char* kModelFile = "models/lift.dff";
    static constexpr uint32_t kBodyFlags = 7;

    // The platform: a box body held by a locked joint to a world anchor, and its clump in the
    // level. False, with a message, without a level container and physics world or when the
    // model cannot be loaded.
    bool Load();
    // After the attributes the platform and its anchor stand at p1, the direction and travel
    // length follow from p1 and p2, and the "switch" is looked up.
    bool StartElement(const char* name, const char** attributes) override;
    // Waits, then moves at kSpeed toward the other stop, unless its switch is off.
    void Update(float dt);
    // The platform's velocity, which characters standing on it take: kSpeed along the direction
    // while moving toward p2, the other way toward p1, zero while waiting.
    void GetVelocity(Vec3* velocity) const;
    // The platform clump, the joint and the body.
    void Release();

    int32_t reserved = 0;
    Vec3 pw1, pw2;
    Vec3 p1, p2;
    Vec3 position;
    Vec3 direction;
    float timer = 0.0f;
    float waitAtP1 = kWait;
    float waitAtP2 = kWait;
    float travelLength = 0.0f;
    float travelled = 0.0f;
    int32_t state = MovingToP2;
    Physics::PhysicsJoint* joint = nullptr;
    Physics::Body* body = nullptr;
    CGameClump* platformClump = nullptr; // registered with the level container
    CSwitch* switchObject = nullptr;

private:
    void PlacePlatform();
};

class CDoor : public CXmlSectionReader {
public:
    static constexpr float kGap = 0.02f; // between the leaves' inner edges and the centre
    static constexpr uint32_t kBodyFlags = 7;
    static constexpr float kSpringStiffness = 200.0f;
    static constexpr float kSpringDamping = 0.1f;
    static Engine::Rgba LeafColour() { return {164, 195, 249, 255}; }

    bool Load() { return true; }
    bool StartElement(const char* name, const char** attributes) override;
    // The first update builds the two leaves on their spring hinges; later ones do nothing.
    void Update(float dt);
    // The leaves' meshes, hinges and bodies.
    void Release();

    int32_t reserved = 0;
    Vec3 pw1, pw2;
    Vec3 position;
    int32_t axis = 0; // 0: leaves along z, 1: along x
    float width = 1.0f;
    float height = 2.0f;
    float depth = 0.1f;
    int32_t build = 1;
    void* nullVolume = nullptr;
    Vec3 leafCentre[2];
    Vec3 hingeOffset[2];
    Physics::Body* leaves[2] = {};
    Physics::PhysicsJoint* hinges[2] = {};
    Engine::Atomic* meshes[2] = {}; // in the first engine world

private:
    bool BuildLeaf(int i);
};
