#pragma once
// The bureaux level as its source (assets/level/bureaux.txt) describes it: textures, solid
// blocks and ramps of the world, the navigation rectangles and points of MoveGraph, the level
// objects, the physics bodies, lights, camera and soldier profiles. The statements are listed
// at the top of the source file.

#include "tools/assetc/AssetBuilders.h"

#include <string>
#include <vector>

namespace Assetc {
namespace Bureaux {

using Engine::V3;

// Heights of the demo's characters that the level is built around.
// A standing soldier's position (the AI entity's) is this far above its feet; the graph's
// vertices stand there, but for the few points the demo or the objects fix lower.
constexpr float kSoldierCentre = 0.9f;
constexpr float kSoldierRadius = 0.4f;

struct TextureDef {
    std::string name;
    Image image;
};

struct Block {
    std::string top, side;
    V3 min, max;
    int sector = 0;
};

struct Ramp {
    std::string top, side;
    float x0 = 0, z0 = 0, x1 = 0, z1 = 0, low = 0, high = 0;
    char axis = 'x'; // the axis along which it rises
    int sign = 1;    // +1: rises toward the axis's larger values
    int sector = 0;
    // The height of the slope at (x, z).
    float HeightAt(float x, float z) const;
};

struct NavRect {
    float x0 = 0, z0 = 0, x1 = 0, z1 = 0, ymin = 0, ymax = 0;
};

// An explicit vertex. An approach vertex is linked toward the pad of the object defined next
// (a bumper or teleporter) and that pad gets no other way in.
struct NavPoint {
    V3 p;
    bool approach = false;
    int padObject = -1; // index into Level::pads once resolved
};

struct Door {
    V3 position;
    float width = 1.0f, height = 2.0f, depth = 0.1f;
    int axis = 0;
    V3 pw1, pw2;
};

struct Laser {
    V3 p1, p2, pw1, pw2;
    float timeOn = 0, timeOff = 0, startTime = 0;
};

struct Switch {
    std::string name;
    V3 position, normal;
    std::string onText, offText;
};

struct Lift {
    V3 p1, p2, pw1, pw2;
    std::string switchName;
};

// A one-way object from p1 to p2: teleporter, bumper or jump helper.
struct Pad {
    enum Kind { Teleporter, Bumper, JumpHelper } kind;
    V3 p1, p2;
};

struct BodyModel {
    std::string name, clump;
    V3 half;
    float mass = 0, slide = 0, bounce = 0;
};

struct Body {
    std::string model;
    V3 position, axis;
    float angle = 0;
};

struct Light {
    bool directional = false;
    float r = 1, g = 1, b = 1;
    V3 position, target;
};

struct Viewpoint {
    std::string name;
    V3 position, target;
};

struct Profile {
    std::string name, clump;
    float height = 1.8f, width = 0.5f;
};

struct Region {
    int area = 0;
    float x0 = 0, z0 = 0, x1 = 0, z1 = 0;
};

struct Level {
    std::vector<TextureDef> textures;
    float tile = 2.0f; // metres per texture repeat
    std::vector<Block> blocks;
    std::vector<Ramp> ramps;
    int sectorCount = 0;
    std::vector<NavRect> navRects;
    std::vector<NavPoint> navPoints;

    struct Start {
        std::string name;
        V3 p;
    };
    std::vector<Start> starts;
    V3 areaPoints[4][2];
    V3 resetPoints[4];
    std::vector<Region> regions;

    std::vector<Door> doors;
    std::vector<Laser> lasers;
    std::vector<Switch> switches;
    std::vector<Lift> lifts;
    std::vector<Pad> pads;
    std::vector<BodyModel> models;
    std::vector<Body> bodies;

    std::vector<Light> lights;
    float nearClip = 0.1f, farClip = 3000.0f, fov = 90.0f;
    std::string cameraMode = "Free";
    std::vector<std::string> sequence;
    float follow[4] = {-20.0f, 70.0f, 1.5f, 10.0f};
    V3 freePosition{0, 10, -10}, freeTarget{0, 0, 0};
    std::vector<Viewpoint> viewpoints;

    std::vector<Profile> profiles;
    float transitionSpeed = 4.0f;
    float slideIntensity = 1.0f, slideCrease = 0.5f, sphereRadius = 0.4f, gravity = 10.0f;
    int accuracy = 1;
    std::string sphereModel;
    float runSpeed = 3.0f, walkSpeed = 1.4f, lateralSpeed = 1.0f;
    int characters = 3;

    const TextureDef* FindTexture(const std::string& name) const;
};

// The bridge's fixed ends (the demo's bridge path object sets them).
inline V3 BridgeA() { return {1.11f, 3.2f, 0.0f}; }
inline V3 BridgeB() { return {7.45f, 3.2f, 0.0f}; }

// Reads the source; false with "file:line: what" in error.
bool ReadLevel(const std::string& path, Level* level, std::string* error);

} // namespace Bureaux
} // namespace Assetc
