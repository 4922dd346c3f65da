// The soldiers: one low-poly skinned model on the shared skeleton, in red, green and blue
// (models/soldier_red.dff, soldier_green.dff, soldier_blue.dff), and the looping animations of
// every character profile as models/anims/<kind>.anm, all at 500 units per metre.
//
// Before writing, the generator checks what the framework relies on: the model is below 2 m,
// every pose keeps its hands and feet where the IK put them, and in every aiming pose node 35's
// right vector (the barrel) points where the pose aims.

#include "tools/assetc/GenSoldierRig.h"
#include "tools/assetc/Generators.h"

#include "platform/engine/anim/Anim.h"
#include "platform/engine/scene/Formats.h"
#include "platform/engine/scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Assetc;
using namespace Assetc::Soldier;
using namespace Engine;

// Builds one skinned body mesh in metres, writes it as a clump in three colourings, then turns
// each motion from the rig into a keyframe file. SkinMesh collects vertices, skin weights and
// triangles; BuildBody fills it once from the bind skeleton, and Build copies it into a fresh
// geometry for each colouring, scaled to file units. Node indices tie everything together: skin
// bones, inverse bind matrices, clump frames and animation tracks share the same order. A motion
// must pass CheckMotion before its file is written, and the first failure ends the run, leaving
// the files already written in place.
constexpr float kPi = 3.14159265358979f;

// ---- Skinned mesh -----------------------------------------------------------------------------

struct Weights {
    // Four influences per vertex, as node indices. The defaults give the first slot the full
    // weight; unused slots name bone 0 with weight 0, so they add nothing.
    uint8_t bone[4] = {0, 0, 0, 0};
    float w[4] = {1, 0, 0, 0};
};
Weights One(int b) {
    Weights w;
    w.bone[0] = uint8_t(b);
    return w;
}
// (1 - t) of a and t of b.
Weights Two(int a, int b, float t) {
    // The two weights sum to 1 for t in 0 .. 1. Two(Hips, Spine, 0.3f) gives the hips 0.7 and the
    // spine 0.3.
    Weights w;
    w.bone[0] = uint8_t(a);
    w.bone[1] = uint8_t(b);
    w.w[0] = 1.0f - t;
    w.w[1] = t;
    return w;
}

// The order is the material index stored in each triangle, so the colour table handed to Build
// must follow it. kSlots is the count, not a material.
enum MaterialSlot { Uniform, Trousers, Skin, Black, GunMetal, HelmetShell, Webbing, Visor, kSlots };

// Grows a mesh in bind model space, in metres. The shape methods append only, so the indices they
// hand out stay valid, and Build leaves the mesh untouched so that it can be called again.
class SkinMesh {
public:
    // Keeps the four arrays in step: one position and one normal per vertex, four bones and four
    // weights. Vertex 10 therefore owns entries 40 .. 43 of bones_ and weights_. The normal may
    // have any length but zero.
    uint32_t Vertex(V3 p, V3 n, const Weights& w) {
        positions_.push_back(p);
        normals_.push_back(Normalize(n));
        for (int k = 0; k < 4; ++k) {
            bones_.push_back(w.bone[k]);
            weights_.push_back(w.w[k]);
        }
        return uint32_t(positions_.size() - 1);
    }
    void Tri(uint32_t a, uint32_t b, uint32_t c, int material) {
        Triangle t;
        t.v[0] = a;
        t.v[1] = b;
        t.v[2] = c;
        t.material = uint32_t(material);
        triangles_.push_back(t);
    }

    // A box from lo to hi in a local space that toModel maps rigidly into bind model space.
    void Box(V3 lo, V3 hi, const std::function<V3(V3)>& toModel, const Weights& w, int material) {
        // Bits 0, 1 and 2 of a corner's index choose hi over lo in x, y and z: corner 5 (binary
        // 101) is hi.x, lo.y, hi.z.
        V3 c[8];
        for (int i = 0; i < 8; ++i)
            c[i] = toModel({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
        // Each face lists its corners in order round the edge, wound so that the cross product of
        // its first two edges points out of the box. Face {1, 3, 7, 5} has edges +y and +y+z,
        // whose product is +x.
        static const int faces[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3},
                                        {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
        for (const auto& f : faces) {
            // The normal comes from the mapped corners, so it follows toModel's rotation. A
            // mapping that mirrors would turn both the normals and the winding inward.
            const V3 n = Cross(c[f[1]] - c[f[0]], c[f[2]] - c[f[0]]);
            uint32_t v[4];
            // Each face gets its own four vertices, 24 for a box, because a corner shared by three
            // faces could hold only one normal and the edges would shade round.
            for (int k = 0; k < 4; ++k)
                v[k] = Vertex(c[f[k]], n, w);
            Tri(v[0], v[1], v[2], material);
            Tri(v[0], v[2], v[3], material);
        }
    }
    void Box(V3 lo, V3 hi, const Weights& w, int material) {
        Box(lo, hi, [](V3 p) { return p; }, w, material);
    }

    // A vertical tube through elliptic rings (top to bottom or bottom to top), closed at the
    // ends when asked.
    struct Ring {
        // Radii run along x and z, so a ring is always level; a limb's bend comes from the weights
        // alone.
        V3 centre;
        float rx, rz;
        Weights w;
    };
    // Needs at least one ring, nonzero radii and three or more sides. The rings must run steadily
    // up or down, since the direction is read from the first and last only.
    void Tube(const std::vector<Ring>& rings, int sides, int material, bool capFirst, bool capLast) {
        const bool down = rings.back().centre.y < rings.front().centre.y;
        std::vector<std::vector<uint32_t>> ids(rings.size());
        for (size_t j = 0; j < rings.size(); ++j) {
            const Ring& r = rings[j];
            // Normals lean with the taper between the neighbouring rings.
            const Ring& lo = rings[j == 0 ? 0 : j - 1];
            // At either end the ring stands in for its missing neighbour, so the slope there comes
            // from one side only.
            const Ring& hi = rings[j + 1 == rings.size() ? j : j + 1];
            const float dy = hi.centre.y - lo.centre.y;
            // Change of the mean radius per metre of height. From radii 0.15/0.10 at y 0.89 to
            // 0.165/0.112 at 1.00 it is 0.0135 / 0.11, about 0.12, so the normal tips slightly
            // downward where the tube widens upward. Rings at equal height would divide by zero
            // and get 0 instead.
            const float slope = dy != 0.0f ? ((hi.rx + hi.rz) - (lo.rx + lo.rz)) * 0.5f / dy : 0.0f;
            for (int k = 0; k < sides; ++k) {
                const float a = 2.0f * kPi * float(k) / float(sides);
                const float cs = std::cos(a), sn = std::sin(a);
                // Dividing by the radii gives the true normal of an ellipse; the direction from
                // the centre would be wrong wherever rx and rz differ.
                const V3 radial = Normalize({cs / r.rx, 0, sn / r.rz});
                ids[j].push_back(Vertex(r.centre + V3{r.rx * cs, 0, r.rz * sn},
                                        radial + V3{0, -slope, 0}, r.w));
            }
        }
        for (size_t j = 0; j + 1 < rings.size(); ++j)
            for (int k = 0; k < sides; ++k) {
                // The last side wraps to vertex 0, so the seam shares its vertices and shades
                // smoothly.
                const int k1 = (k + 1) % sides;
                uint32_t a = ids[j][size_t(k)], b = ids[j][size_t(k1)];
                uint32_t c = ids[j + 1][size_t(k1)], d = ids[j + 1][size_t(k)];
                // The corners are named for rings running downward. For rings running upward,
                // swapping the two rows keeps the triangles facing outward.
                if (!down) {
                    std::swap(a, d);
                    std::swap(b, c);
                }
                Tri(a, b, c, material);
                Tri(a, c, d, material);
            }
        auto cap = [&](const Ring& r, bool top) {
            const V3 n{0, top ? 1.0f : -1.0f, 0};
            // A cap has its own centre and rim vertices: the wall's rim normals point sideways,
            // and sharing them would smear the shading over the flat end.
            const uint32_t centre = Vertex(r.centre, n, r.w);
            std::vector<uint32_t> rim;
            for (int k = 0; k < sides; ++k) {
                const float a = 2.0f * kPi * float(k) / float(sides);
                rim.push_back(Vertex(r.centre + V3{r.rx * std::cos(a), 0, r.rz * std::sin(a)}, n, r.w));
            }
            for (int k = 0; k < sides; ++k) {
                const uint32_t p = rim[size_t(k)], q = rim[size_t((k + 1) % sides)];
                if (top)
                    Tri(centre, q, p, material);
                else
                    Tri(centre, p, q, material);
            }
        };
        const Ring& first = rings.front();
        const Ring& last = rings.back();
        if (capFirst)
            cap(first, !down);
        if (capLast)
            cap(last, down);
    }

    // An ellipsoid (or its upper half, closed by a flat bottom), smooth.
    void Ellipsoid(V3 centre, V3 radii, int slices, int stacks, const Weights& w, int material,
                   bool upperHalf) {
        // Rings lie between the poles, which are single vertices. With 6 stacks a full ellipsoid
        // has 5 rings; the upper half has 3, at 30, 60 and 90 degrees from the top. The upper half
        // needs an even stack count to end exactly at the equator.
        const int rows = upperHalf ? stacks / 2 : stacks - 1;
        std::vector<std::vector<uint32_t>> ring;
        auto at = [&](float phi, float theta) {
            const V3 d{std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
            // The position multiplies the unit direction by the radii and the normal divides by
            // them, which keeps the normal perpendicular to a stretched surface.
            return std::make_pair(centre + V3{d.x * radii.x, d.y * radii.y, d.z * radii.z},
                                  V3{d.x / radii.x, d.y / radii.y, d.z / radii.z});
        };
        for (int j = 1; j <= rows; ++j) {
            const float phi = kPi * float(j) / float(stacks);
            ring.emplace_back();
            for (int k = 0; k < slices; ++k) {
                const auto pn = at(phi, 2.0f * kPi * float(k) / float(slices));
                ring.back().push_back(Vertex(pn.first, pn.second, w));
            }
        }
        const uint32_t top = Vertex(centre + V3{0, radii.y, 0}, {0, 1, 0}, w);
        for (int k = 0; k < slices; ++k)
            Tri(top, ring[0][size_t((k + 1) % slices)], ring[0][size_t(k)], material);
        for (size_t j = 0; j + 1 < ring.size(); ++j)
            for (int k = 0; k < slices; ++k) {
                const int k1 = (k + 1) % slices;
                Tri(ring[j][size_t(k)], ring[j][size_t(k1)], ring[j + 1][size_t(k1)], material);
                Tri(ring[j][size_t(k)], ring[j + 1][size_t(k1)], ring[j + 1][size_t(k)], material);
            }
        if (upperHalf) {
            // The flat bottom repeats the last ring with downward normals, so the rim keeps a hard
            // edge. Vertex takes its point by value, so passing an element of positions_ is sound
            // even when the push reallocates that array.
            const size_t last = ring.size() - 1;
            const float y = positions_[ring[last][0]].y;
            const uint32_t c = Vertex({centre.x, y, centre.z}, {0, -1, 0}, w);
            std::vector<uint32_t> rim;
            for (uint32_t id : ring[last])
                rim.push_back(Vertex(positions_[id], {0, -1, 0}, w));
            for (int k = 0; k < slices; ++k)
                Tri(c, rim[size_t(k)], rim[size_t((k + 1) % slices)], material);
        } else {
            const uint32_t bottom = Vertex(centre - V3{0, radii.y, 0}, {0, -1, 0}, w);
            const size_t last = ring.size() - 1;
            for (int k = 0; k < slices; ++k)
                Tri(bottom, ring[last][size_t(k)], ring[last][size_t((k + 1) % slices)], material);
        }
    }

    // The geometry in file units, lit, coloured by its materials, with its skin.
    Geometry* Build(const Rgba (&colours)[kSlots]) const {
        // Normals and the material colour are the only surface data; there are no texture
        // coordinates.
        const uint32_t flags = GeometryPositions | GeometryNormals | GeometryLight |
                               GeometryModulateMaterialColour;
        Geometry* g = CreateGeometry(int(positions_.size()), int(triangles_.size()), flags);
        for (size_t i = 0; i < positions_.size(); ++i) {
            // The only place where the mesh changes from metres to file units; the frames and
            // animation keys are scaled by the same factor elsewhere, and all three must agree.
            g->positions[i] = positions_[i] * kUnitsPerMetre;
            g->normals[i] = normals_[i];
        }
        g->triangles = triangles_;
        // One material per slot, in MaterialSlot order, because the copied triangles refer to
        // materials by index.
        for (const Rgba& c : colours) {
            Material* m = CreateMaterial();
            m->colour = c;
            m->ambient = 0.6f;
            g->materials.push_back(m);
        }
        g->skin = std::make_unique<SkinData>();
        g->skin->bones = bones_;
        g->skin->weights = weights_;
        const Skeleton& s = BindSkeleton();
        // Entry i undoes node i's bind placement, so skinning in the bind pose returns the mesh
        // unchanged. The translation is scaled before inverting, since the vertices are already in
        // file units; rotations need no scaling.
        for (int i = 0; i < kNodeCount; ++i) {
            Matrix bind = s.rot[i];
            bind.pos = s.pos[i] * kUnitsPerMetre;
            Matrix inverse;
            InvertMatrix(&inverse, bind);
            g->skin->inverseBind.push_back(inverse);
        }
        // Measured on the scaled bind pose, so it must follow the loop that fills the positions.
        g->bounding = ComputeMorphTargetSphere(g);
        // Room for the limbs and the gun in every pose.
        g->bounding.radius *= 1.3f;
        UnlockGeometry(g);
        return g;
    }

private:
    std::vector<V3> positions_, normals_;
    std::vector<uint8_t> bones_;
    std::vector<float> weights_;
    std::vector<Triangle> triangles_;
};

// The soldier's body in the bind pose.
void BuildBody(SkinMesh* mesh) {
    const Skeleton& s = BindSkeleton();
    // Torso: trousers up to the belt, then the jacket to the shoulders.
    mesh->Tube({{{0, 0.89f, 0}, 0.15f, 0.10f, One(Hips)},
                {{0, 1.00f, 0}, 0.165f, 0.112f, One(Hips)},
                {{0, 1.10f, 0}, 0.155f, 0.105f, Two(Hips, Spine, 0.5f)}},
               8, Trousers, true, false);
    // The jacket starts with the same ring, radii and weights as the trousers end with, so the two
    // tubes stay joined at the waist when the spine bends.
    mesh->Tube({{{0, 1.10f, 0}, 0.155f, 0.105f, Two(Hips, Spine, 0.5f)},
                {{0, 1.22f, 0}, 0.165f, 0.11f, Two(Spine, Spine1, 0.5f)},
                {{0, 1.34f, 0}, 0.185f, 0.12f, Two(Spine1, Spine2, 0.5f)},
                {{0, 1.45f, 0}, 0.20f, 0.125f, Two(Spine2, Chest, 0.6f)},
                {{0, 1.53f, 0}, 0.19f, 0.115f, One(Chest)},
                {{0, 1.58f, 0}, 0.10f, 0.08f, Two(Chest, Neck, 0.3f)}},
               8, Uniform, false, true);
    // Belt, chest pouches, backpack and holster.
    mesh->Box({-0.17f, 1.03f, -0.115f}, {0.17f, 1.08f, 0.115f}, Two(Hips, Spine, 0.3f), Webbing);
    mesh->Box({-0.13f, 1.24f, 0.10f}, {0.13f, 1.36f, 0.145f}, Two(Spine1, Spine2, 0.5f), Webbing);
    mesh->Box({-0.14f, 1.20f, -0.27f}, {0.14f, 1.52f, -0.11f}, One(Backpack), Webbing);
    mesh->Box({-0.12f, 1.52f, -0.25f}, {0.12f, 1.58f, -0.13f}, One(Backpack), Trousers);
    mesh->Box({-0.205f, 0.80f, -0.03f}, {-0.15f, 0.96f, 0.07f}, One(Holster), Webbing);
    // Neck, head, helmet and goggles.
    mesh->Tube({{{0, 1.53f, 0.0f}, 0.05f, 0.05f, Two(Chest, Neck, 0.5f)},
                {{0, 1.64f, 0.01f}, 0.048f, 0.05f, Two(Neck, Head, 0.5f)}},
               6, Skin, false, false);
    mesh->Ellipsoid({0, 1.70f, 0.015f}, {0.092f, 0.112f, 0.102f}, 8, 6, One(Head), Skin, false);
    mesh->Ellipsoid({0, 1.715f, 0.0f}, {0.118f, 0.105f, 0.13f}, 10, 6, One(Helmet), HelmetShell, true);
    mesh->Box({-0.075f, 1.70f, 0.09f}, {0.075f, 1.735f, 0.125f}, One(Head), Visor);
    // Legs and boots.
    for (int side : {1, -1}) {
        // The character's left is +x. The bind skeleton puts the thighs at x 0.10 and -0.10, and
        // the leg is built round that value.
        const bool left = side > 0;
        const int thigh = left ? LThigh : RThigh, shin = left ? LShin : RShin;
        const int foot = left ? LFoot : RFoot, toe = left ? LToe : RToe;
        const float x = s.pos[thigh].x;
        // The joints lie at rings with blended weights: the knee ring at y 0.51 is half thigh,
        // half shin, so the tube bends there instead of tearing. The rings between belong to a
        // single bone and stay stiff.
        mesh->Tube({{{x, 0.96f, 0}, 0.085f, 0.09f, Two(Hips, thigh, 0.5f)},
                    {{x, 0.78f, 0}, 0.08f, 0.085f, One(thigh)},
                    {{x, 0.62f, 0}, 0.07f, 0.075f, One(thigh)},
                    {{x, 0.51f, 0.005f}, 0.06f, 0.065f, Two(thigh, shin, 0.5f)},
                    {{x, 0.35f, 0}, 0.058f, 0.062f, One(shin)},
                    {{x, 0.20f, 0}, 0.05f, 0.052f, One(shin)},
                    {{x, 0.10f, 0}, 0.045f, 0.048f, Two(shin, foot, 0.5f)}},
                   8, Trousers, false, true);
        // The boot is split at z 0.13, where the toe joint sits, so the front part can bend when
        // the foot rolls. Its top at 0.125 covers the end of the trouser leg at 0.10.
        mesh->Box({x - 0.052f, 0.0f, -0.065f}, {x + 0.052f, 0.125f, 0.13f}, One(foot), Black);
        mesh->Box({x - 0.048f, 0.0f, 0.13f}, {x + 0.048f, 0.075f, 0.21f}, One(toe), Black);
    }
    // Arms hanging at the bind pose: jacket to the wrist.
    for (int side : {1, -1}) {
        const bool left = side > 0;
        const int clav = left ? LClavicle : RClavicle, upper = left ? LUpperArm : RUpperArm;
        const int twist = left ? LUpperTwist : RUpperTwist, fore = left ? LForearm : RForearm;
        const int foreTwist = left ? LForeTwist : RForeTwist;
        const float x = s.pos[upper].x;
        // The elbow ring at y 1.18 is shared equally by upper arm and forearm. The twist nodes
        // take part of the weight between the joints, and the tube ends at 0.915, just above the
        // wrist at 0.90.
        mesh->Tube({{{x, 1.52f, 0}, 0.065f, 0.065f, Two(clav, upper, 0.6f)},
                    {{x, 1.42f, 0}, 0.058f, 0.06f, Two(upper, twist, 0.2f)},
                    {{x, 1.30f, 0}, 0.052f, 0.055f, Two(upper, twist, 0.6f)},
                    {{x, 1.18f, 0}, 0.046f, 0.05f, Two(upper, fore, 0.5f)},
                    {{x, 1.08f, 0}, 0.045f, 0.048f, Two(fore, foreTwist, 0.4f)},
                    {{x, 0.98f, 0}, 0.038f, 0.04f, Two(fore, foreTwist, 0.7f)},
                    {{x, 0.915f, 0}, 0.033f, 0.035f, One(foreTwist)}},
                   6, Uniform, true, true);
    }
    // The right hand's fist round the grip and the gun, in gun space from the wrist.
    auto gun = [](V3 g) { return RightHandLocalToModel(GunToRightHandLocal(g)); };
    // All gun parts hang on the right hand alone, so they stay rigid together. Gun space z becomes
    // the hand's local x: the muzzle at z 0.60 lands at local x 0.60, which is why the hand's
    // right vector serves as the barrel direction.
    const Weights hand = One(RHand);
    mesh->Box({0.01f, -0.02f, -0.015f}, {0.09f, 0.085f, 0.075f}, gun, hand, Black);
    mesh->Box({0.02f, 0.08f, -0.02f}, {0.08f, 0.15f, 0.30f}, gun, hand, GunMetal);   // receiver
    mesh->Box({0.025f, 0.03f, -0.25f}, {0.075f, 0.13f, -0.02f}, gun, hand, GunMetal); // stock
    mesh->Box({0.03f, -0.01f, 0.0f}, {0.07f, 0.09f, 0.05f}, gun, hand, GunMetal);    // grip
    mesh->Box({0.03f, -0.07f, 0.09f}, {0.07f, 0.08f, 0.15f}, gun, hand, GunMetal);   // magazine
    mesh->Box({0.025f, 0.08f, 0.30f}, {0.075f, 0.14f, 0.42f}, gun, hand, Black);     // fore-end
    mesh->Box({0.04f, 0.10f, 0.42f}, {0.06f, 0.12f, 0.60f}, gun, hand, GunMetal);    // barrel
    mesh->Box({0.04f, 0.15f, 0.05f}, {0.06f, 0.18f, 0.12f}, gun, hand, Black);       // sight
    // The left hand: palm and fingers, in the hand's own frame from the wrist.
    const Weights palm = One(LHand);
    // The mapping places the box with the hand's bind rotation, which is taken from the aiming
    // pose, so the hand is not simply hanging straight down here.
    mesh->Box({-0.016f, -0.085f, -0.04f}, {0.016f, 0.0f, 0.046f}, LeftHandLocalToModel, palm, Black);
    struct Finger {
        int node;
        int next; // the next joint, or -1 for a tip
        V3 tip;   // the tip's offset from the joint, for the last segment
        float halfZ;
    };
    const Finger fingers[] = {
        {LThumb1, LThumb2, {}, 0.011f},          {LThumb2, -1, {-0.005f, -0.028f, 0.01f}, 0.011f},
        {LIndex1, LIndex2, {}, 0.012f},          {LIndex2, -1, {0, -0.03f, 0}, 0.012f},
        {LFingers1, LFingers2, {}, 0.026f},      {LFingers2, -1, {0, -0.03f, 0}, 0.026f},
    };
    for (const Finger& f : fingers) {
        // Each segment hangs from its joint along the hand's -y, as long as the joint's bone.
        const V3 j = s.pos[f.node];
        // A joint with a successor uses the distance to it: the index joints are 0.035 m apart. A
        // last segment uses only the length of its tip offset, 0.03 m for the index finger, not
        // its direction. The 0.02 floor guards against a segment too short to see.
        const float l = std::max(0.02f, f.next >= 0 ? Length(s.pos[f.next] - j) : Length(f.tip));
        auto place = [&](V3 p) { return j + TransformVector(s.rot[LHand], p); };
        // All finger joints share the hand's bind rotation, so one mapping serves every segment.
        // Starting 4 mm above the joint makes neighbouring segments overlap when the finger bends.
        mesh->Box({-0.011f, -l, -f.halfZ}, {0.011f, 0.004f, f.halfZ}, place, One(f.node), Black);
    }
}

// ---- Files ------------------------------------------------------------------------------------

bool WriteClump(const std::string& path, const Clump* c) {
    Stream* s = OpenFileStream(path.c_str(), StreamAccess::Write);
    const bool ok = s && WriteClumpToStream(c, s);
    // The close is evaluated before ok, so the stream is closed after a failed write too, and a
    // failing close also counts as a failed file.
    if (!CloseStream(s) || !ok) {
        std::fprintf(stderr, "assetc: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// The clump: its root (which the framework scales), the skeleton's frames with node ids 0 .. 35
// below it, the skeleton marker on the hips, and the skinned atomic on the root.
Clump* SoldierClump(Geometry* g) {
    const Skeleton& s = BindSkeleton();
    Clump* c = CreateClump();
    Frame* frames[kNodeCount];
    HierarchyMarker marker;
    // Parents come before their children in kParent, so frames[kParent[i]] is already filled when
    // node i needs it. A reordered skeleton must keep this.
    for (int i = 0; i < kNodeCount; ++i) {
        frames[i] = CreateFrame();
        // Frames hold placement relative to the parent. Only the translation is scaled; scaling
        // the rotation as well would multiply up along the chain.
        Matrix m = s.Local(i);
        m.pos = m.pos * kUnitsPerMetre;
        frames[i]->modelling = m;
        frames[i]->nodeId = i;
        AddChildFrame(kParent[i] < 0 ? c->frame : frames[kParent[i]], frames[i]);
        marker.nodeIds.push_back(i);
    }
    // The marker lists node ids in index order, the same order as the skin's bone indices and
    // inverse bind matrices.
    marker.frame = frames[Hips];
    c->hierarchies.push_back(marker);
    Atomic* a = CreateAtomic();
    SetAtomicGeometry(a, g);
    SetAtomicFrame(a, c->frame);
    AddAtomicToClump(c, a);
    return c;
}

// Samples the procedural pose at evenly spaced phases and stores one track per node, each with the
// same key times. For Run, 24 keys over 0.5 s, key 6 has phase 0.25 and time 0.125 s.
Animation MakeAnimation(const Motion& m) {
    Animation a;
    a.duration = m.duration;
    a.nodes.resize(kNodeCount);
    for (int k = 0; k < m.keys; ++k) {
        const float t = m.duration * float(k) / float(m.keys);
        const Pose p = PoseAt(m, float(k) / float(m.keys));
        for (int i = 0; i < kNodeCount; ++i) {
            AnimKeyFrame key;
            key.time = t;
            // The keys are local to the parent, like the clump's frames, and replace the bind
            // placement, so the translation is written for every node even where only the rotation
            // changes.
            key.rotation = QuatFromMatrix(p.local[i]);
            key.translation = p.local[i].pos * kUnitsPerMetre;
            a.nodes[size_t(i)].push_back(key);
        }
    }
    return a;
}

// ---- Checks -----------------------------------------------------------------------------------

float Degrees(V3 a, V3 b) {
    const float d = Dot(Normalize(a), Normalize(b));
    // Rounding can carry the dot product of two unit vectors just past 1, where acos gives NaN;
    // the clamp prevents it.
    return std::acos(std::min(1.0f, std::max(-1.0f, d))) * 180.0f / kPi;
}

// Tests the same phases that MakeAnimation samples, so each exported key is covered but the motion
// between keys is not. The first failure is reported and ends the check.
bool CheckMotion(const Motion& m) {
    for (int k = 0; k < m.keys; ++k) {
        const Pose p = PoseAt(m, float(k) / float(m.keys));
        // LastReachError is shared state set by the most recent pose, so it must be read before
        // another pose is computed. It is the largest miss among both legs and both arms, in
        // metres.
        if (LastReachError() > 0.03f) {
            std::fprintf(stderr, "assetc: %s key %d: a limb falls %.3f m short\n", m.kind.c_str(), k,
                         double(LastReachError()));
            return false;
        }
        // Looks at joint origins in metres, not at the mesh; the model's own height is tested in
        // GenerateSoldiers.
        float top = 0.0f;
        for (const Matrix& w : p.world)
            top = std::max(top, w.pos.y);
        if (top > 1.9f) {
            std::fprintf(stderr, "assetc: %s is too tall\n", m.kind.c_str());
            return false;
        }
        if (m.upper == Upper::Aim) {
            // The direction the angles stand for: yaw turns from +z toward +x and pitch lifts
            // toward +y. Yaw 45 with pitch 0 gives about (0.71, 0, 0.71). The right hand's right
            // vector is the barrel, and it may stray by one degree at most.
            const float yaw = m.yaw * kPi / 180.0f, pitch = m.pitch * kPi / 180.0f;
            const V3 aim{std::cos(pitch) * std::sin(yaw), std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
            const float off = Degrees(p.world[RHand].right, aim);
            if (off > 1.0f) {
                std::fprintf(stderr, "assetc: %s aims %.1f degrees off\n", m.kind.c_str(), double(off));
                return false;
            }
        }
    }
    return true;
}

// Writes the models first, then the animations. The mesh is built once; only the colours differ
// between the models, so they share the same vertices, weights and skeleton.
bool GenerateSoldiers(const Context& context) {
    SkinMesh mesh;
    BuildBody(&mesh);
    const struct {
        const char* file;
        Rgba uniform, helmet, webbing;
    } variants[] = {
        {"models/soldier_red.dff", {150, 42, 36, 255}, {110, 30, 28, 255}, {92, 64, 50, 255}},
        {"models/soldier_green.dff", {70, 104, 52, 255}, {52, 76, 40, 255}, {96, 90, 60, 255}},
        {"models/soldier_blue.dff", {48, 72, 142, 255}, {36, 52, 104, 255}, {64, 70, 90, 255}},
    };
    for (const auto& v : variants) {
        // Listed in MaterialSlot order. The uniform, helmet and webbing come from the variant;
        // trousers, skin, black, gun metal and visor are common to all three.
        const Rgba colours[kSlots] = {v.uniform, {58, 60, 56, 255}, {222, 176, 138, 255},
                                      {34, 32, 30, 255}, {66, 68, 74, 255}, v.helmet, v.webbing,
                                      {20, 24, 30, 255}};
        Geometry* g = mesh.Build(colours);
        // The height is read before the geometry is released below. Positions are in file units
        // here, so the 2 m limit is 1000; the helmet's top at 1.82 m gives 910.
        float top = 0.0f;
        for (const V3& p : g->positions)
            top = std::max(top, p.y);
        Clump* c = SoldierClump(g);
        // Gives up this function's hold on the geometry while the clump still has to be written,
        // so the order relies on the atomic keeping its own reference.
        DestroyGeometry(g);
        // The height test comes first, so a model that is too tall never opens its file. The clump
        // is destroyed before the result is examined, which frees it on both paths.
        const bool ok = top < 2.0f * kUnitsPerMetre && WriteClump(OutputPath(context, v.file), c);
        DestroyClump(c);
        if (!ok) {
            std::fprintf(stderr, "assetc: %s not written (height %.2f m)\n", v.file,
                         double(top / kUnitsPerMetre));
            return false;
        }
    }
    for (const Motion& m : Motions()) {
        // The check runs motion by motion, so a failure keeps that motion's file from being
        // written but leaves the models and earlier animations on disk.
        if (!CheckMotion(m))
            return false;
        const Animation a = MakeAnimation(m);
        const std::string path = OutputPath(context, "models/anims/" + m.kind + ".anm");
        if (!WriteAnimationFile(&a, path.c_str())) {
            std::fprintf(stderr, "assetc: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

ASSETC_GENERATOR("soldiers", GenerateSoldiers);
