// The framework's small models in models/: switch buttons, the lift platform, the physics
// primitives and the muzzle flash.
//
// Sizes: buttons, the lift and the physics primitives are in metres (their clumps are shown at
// 1:1). The muzzle flash is at 500 units per metre: it is shown under the hand's node matrix,
// which carries the characters' scale of 0.002.

#include "tools/assetc/AssetBuilders.h"
#include "tools/assetc/Generators.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace Assetc;
using namespace Engine;

constexpr uint32_t kLitSolid = GeometryPositions | GeometryNormals | GeometryLight |
                               GeometryModulateMaterialColour;

bool WriteModel(const Context& context, const char* name, Geometry* g) {
    Clump* c = SingleAtomicClump(g);
    DestroyGeometry(g);
    const bool ok = WriteClumpFile(OutputPath(context, name), c);
    DestroyClump(c);
    return ok;
}

// A cube of 0.3 m. A lit button glows: its vertex colours add light of their own.
Geometry* Button(Rgba colour, bool on) {
    MeshBuilder mb;
    mb.SetVertexColour({170, 170, 170, 255});
    const uint32_t m = mb.AddMaterial(colour);
    mb.Box({0, 0, 0}, {0.15f, 0.15f, 0.15f}, m);
    return mb.Build(on ? kLitSolid | GeometryPrelit : kLitSolid);
}

Geometry* Lift() {
    MeshBuilder mb;
    const uint32_t m = mb.AddMaterial({150, 160, 176, 255});
    mb.Box({0, 0, 0}, {1.0f, 0.1f, 1.0f}, m);
    return mb.Build(kLitSolid);
}

Geometry* UnitSphere() {
    MeshBuilder mb;
    const uint32_t m = mb.AddMaterial({120, 170, 230, 255});
    mb.Sphere({0, 0, 0}, 1.0f, 24, 16, m);
    return mb.Build(kLitSolid | GeometryTextured);
}

Geometry* UnitBox() {
    MeshBuilder mb;
    const uint32_t m = mb.AddMaterial({184, 134, 72, 255});
    mb.Box({0, 0, 0}, {1, 1, 1}, m);
    return mb.Build(kLitSolid | GeometryTextured);
}

// Crossed quads along +x from the muzzle, seen from both sides, and a small star across the
// shot; hot and opaque at the muzzle, fading orange toward the tips.
Geometry* MuzzleFlash() {
    // The muzzle relative to the hand: 0.6 m along right, 0.05 m up and 0.11 m along at.
    const V3 m{300, 25, 55};
    const float length = 150, half = 40, star = 55;
    MeshBuilder mb;
    const uint32_t mat = mb.AddMaterial({255, 255, 255, 255});
    auto both = [&](V3 a, V3 b, V3 c, V3 d) {
        mb.Quad(a, b, c, d, mat);
        mb.Quad(d, c, b, a, mat);
    };
    both(m + V3{0, -half, 0}, m + V3{length, -half, 0}, m + V3{length, half, 0}, m + V3{0, half, 0});
    both(m + V3{0, 0, half}, m + V3{length, 0, half}, m + V3{length, 0, -half}, m + V3{0, 0, -half});
    const V3 s = m + V3{20, 0, 0};
    both(s + V3{0, -star, 0}, s + V3{0, 0, star}, s + V3{0, star, 0}, s + V3{0, 0, -star});
    Geometry* g = mb.Build(GeometryPositions | GeometryNormals | GeometryPrelit |
                           GeometryModulateMaterialColour);
    for (size_t i = 0; i < g->positions.size(); ++i) {
        const V3 p = g->positions[i] - m;
        // Along the shot by distance from the muzzle; the star's corners half faded.
        const float f = std::fabs(p.x - 20) < 1e-3f ? 0.5f : std::min(1.0f, std::fabs(p.x) / length);
        g->colours[i] = {255, uint8_t(240 - 100 * f), uint8_t(160 - 140 * f), uint8_t(235 * (1 - f))};
    }
    return g;
}

bool GenerateModels(const Context& context) {
    return WriteModel(context, "models/BoutonVert.dff", Button({30, 110, 30, 255}, false)) &&
           WriteModel(context, "models/BoutonVertOn.dff", Button({80, 255, 80, 255}, true)) &&
           WriteModel(context, "models/BoutonRouge.dff", Button({120, 26, 26, 255}, false)) &&
           WriteModel(context, "models/BoutonRougeOn.dff", Button({255, 70, 60, 255}, true)) &&
           WriteModel(context, "models/lift.dff", Lift()) &&
           WriteModel(context, "models/sphere.dff", UnitSphere()) &&
           WriteModel(context, "models/box.dff", UnitBox()) &&
           WriteModel(context, "models/FIRE.DFF", MuzzleFlash());
}

} // namespace

ASSETC_GENERATOR("models", GenerateModels);
