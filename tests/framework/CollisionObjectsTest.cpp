// Dynamic collision triangles and planes: the rectangle a plane's fields make, the geometry and
// debug vertices each update builds, the reversed twins, and the config.xml elements that make
// them, with their messages.

#include "LevelTestScene.h"

#include <cmath>
#include <functional>

using namespace LevelTests;

namespace {

// The tests compare this text whole, line break included, so a change of wording in the reader has
// to be made here too. The attribute comes first, then the element it was looked for in.
std::string Missing(const std::string& attribute, const std::string& section) {
    return "'" + attribute + "' attribute not found in '" + section +
           "' section.\nPlease update your XML file";
}

// A failed ASSERT leaves only this helper, not the calling test. The size check comes first
// because materials[0] on an empty list would read past its end.
void ExpectWhiteHalfTransparent(const Engine::Geometry* g) {
    ASSERT_EQ(g->materials.size(), 1u);
    const Engine::Material* m = g->materials[0];
    EXPECT_EQ(m->texture, nullptr);
    EXPECT_EQ(m->colour.r, 255);
    EXPECT_EQ(m->colour.g, 255);
    EXPECT_EQ(m->colour.b, 255);
    EXPECT_EQ(m->colour.a, 128);
}

// Half extents along right (length) and across (width) become the sides 2 x length x s and
// 2 x width x s, where s is the sine of the angle between the right vector and the normal.
TEST(CollisionPlaneTest, FieldsMakeARectangleInThePlane) {
    // In the second case the right vector makes 60 degrees with the normal, so s is 0.866 and the
    // sides shrink from 2 and 4 to about 1.73 and 3.46.
    struct Case {
        const char* what;
        V3 position, normal, right;
        float length, width;
        float s;      // the sine that shrinks both sides
        V3 rightAxis; // the direction of c0 -> c3
    };
    // (sin60, 0.5, 0) has length 1, and its dot product with the normal (0, 1, 0) is 0.5. That is
    // the cosine of 60 degrees, so the sine is the same sin60.
    const float sin60 = std::sqrt(3.0f) / 2.0f;
    // The "no right given" cases have a right vector parallel or opposite to the normal, which
    // fixes no direction in the plane and would make the sine 0. They expect x as the axis and
    // unshrunk sides instead. The "not unit" case has vectors of length 5 and 3 and still expects
    // sides of 4 and 2, so only their directions may count.
    const Case cases[] = {
        {"length 1, width 2", V3(1, 2, 3), V3(0, 1, 0), V3(1, 0, 0), 1, 2, 1, V3(1, 0, 0)},
        {"right 30 degrees off the plane", V3(0, 0, 0), V3(0, 1, 0), V3(sin60, 0.5f, 0), 1, 2,
         sin60, V3(1, 0, 0)},
        {"vectors not unit", V3(0, 0, -4), V3(0, 0, 5), V3(0, 3, 0), 2, 1, 1, V3(0, 1, 0)},
        {"no right given", V3(0, 0, 0), V3(0, 1, 0), V3(0, 1, 0), 100, 100, 1, V3(1, 0, 0)},
        {"facing down, no right given", V3(0, 7, 0), V3(0, -1, 0), V3(0, 1, 0), 3, 3, 1,
         V3(1, 0, 0)},
        {"tilted, no right given", V3(0, 0, 0), V3(0, 1, 1), V3(0, 1, 1), 1, 1, 1, V3(1, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCollisionPlane p;
        p.position = c.position;
        p.normal = c.normal;
        p.right = c.right;
        p.length = c.length;
        p.width = c.width;
        p.Update(0.0f);
        // Brought to length 1 so that the dot products below are true distances from the plane,
        // comparable with the tolerance.
        const V3 n = Engine::Normalize(c.normal);
        // Taking the pointer before the size check is harmless, as nothing is read through it
        // until the four corners are confirmed.
        const V3* v = p.geometry->positions.data();
        ASSERT_EQ(p.geometry->positions.size(), 4u);
        // The length runs from c0 to c3 and the width from c0 to c1. With length 1, width 2 and s
        // 1 the two sides are 2 and 4.
        EXPECT_NEAR(Engine::Length(v[3] - v[0]), 2 * c.length * c.s, 1e-4f);
        EXPECT_NEAR(Engine::Length(v[1] - v[0]), 2 * c.width * c.s, 1e-4f);
        ExpectNear(Engine::Normalize(v[3] - v[0]), c.rightAxis);
        // The middle of the diagonal c0 to c2 has to be the position, so the rectangle spreads
        // equally to both sides of it.
        ExpectNear((v[0] + v[2]) * 0.5f, c.position);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(Engine::Dot(v[i] - c.position, n), 0.0f, 1e-4f); // in the plane
            ExpectNear(p.debugVertices[i].position, v[i]);
            EXPECT_EQ(p.debugVertices[i].colour, 0xC0FFFFFFu);
        }
        // Two triangles (0, 1, 2) and (2, 3, 0) facing along the normal.
        ASSERT_EQ(p.geometry->triangles.size(), 2u);
        EXPECT_EQ(p.geometry->triangles[1].v[0], 2u);
        EXPECT_EQ(p.geometry->triangles[1].v[2], 0u);
        // The sign of this normal follows the order of the corners. Listing them the other way
        // round would still give the right rectangle but fail here.
        ExpectNear(Engine::TriangleNormal(v[0], v[1], v[2]), n);
        ExpectWhiteHalfTransparent(p.geometry);
        // The fields read stay; a second update builds the same rectangle.
        EXPECT_EQ(p.right, c.right);
        // A copy, not a reference, and the check after the update goes through p.geometry again
        // instead of v. The test therefore holds whether Update refills the old storage or makes a
        // new one.
        const V3 before = v[2];
        p.Update(0.0f);
        ExpectNear(p.geometry->positions[2], before);
    }
}

// The same triangle is updated twice and leaves the loop with rayOnly true, which the copy made
// afterwards relies on. The corners are set before the first update because the geometry is built
// from them.
TEST(CollisionTriangleTest, UpdateBuildsTheTriangleAndTheTwinIsReversed) {
    CCollisionTriangle t;
    ASSERT_NE(t.matrix, nullptr); // made with the reader
    t.corners[0] = V3(0, 1, 0);
    t.corners[1] = V3(1, 1, 0);
    t.corners[2] = V3(0, 1, 1);
    for (bool rayOnly : {false, true}) {
        t.rayOnly = rayOnly;
        t.Update(0.0f);
        ASSERT_NE(t.geometry, nullptr);
        ASSERT_EQ(t.geometry->positions.size(), 3u);
        ASSERT_EQ(t.geometry->triangles.size(), 1u);
        ExpectNear(t.geometry->positions[1], V3(1, 1, 0));
        ExpectWhiteHalfTransparent(t.geometry);
        // The corners form a right triangle with two sides of 1, so the longest side is the square
        // root of 2. The smallest sphere is centred on its middle and has half that as radius,
        // about 0.707.
        EXPECT_NEAR(t.geometry->bounding.radius, std::sqrt(0.5f), 1e-5f);
        // The debug colour is the visible sign of rayOnly, and it has to follow the flag at the
        // next update, not just at the first one.
        for (const Engine::Im3DVertex& v : t.debugVertices)
            EXPECT_EQ(v.colour, rayOnly ? 0xC0FFFFDFu : 0xC0FFFFFFu);
    }
    // Copying makes the twin: corners 0 and 2 change places and rayOnly is carried over, while
    // geometry, material and matrix start null. The two objects therefore share nothing that
    // either of them would release.
    CCollisionTriangle twin(t);
    EXPECT_TRUE(twin.rayOnly);
    ExpectNear(twin.corners[0], V3(0, 1, 1));
    ExpectNear(twin.corners[2], V3(0, 1, 0));
    EXPECT_EQ(twin.geometry, nullptr);
    EXPECT_EQ(twin.material, nullptr);
    EXPECT_EQ(twin.matrix, nullptr);
    // The twin has no geometry until its own update, which has to work without a matrix. Swapping
    // two corners changes the sign of the normal, so it faces the opposite way.
    twin.Update(0.0f);
    ExpectNear(Engine::TriangleNormal(twin.geometry->positions[0], twin.geometry->positions[1],
                                      twin.geometry->positions[2]),
               -Engine::TriangleNormal(t.corners[0], t.corners[1], t.corners[2]));
    twin.RenderDebug(); // without a matrix it draws nothing, safely
    // The second call meets pointers that the first one has already set to null, so releasing has
    // to accept them.
    t.Release();
    t.Release();
    EXPECT_EQ(t.geometry, nullptr);
    EXPECT_EQ(t.matrix, nullptr);
}

class CollisionConfigTest : public FrameworkTests::AppFixture {
protected:
    // Puts the snippet inside "Worlds" and reads it with a new app. The reset has to come first:
    // the counts and messages compared afterwards are those of one case, and leftovers would add
    // to them. The result is the framework's own world, so the caller must not delete it.
    CGameWorld* Read(const std::string& worlds) {
        ResetFramework();
        FrameworkTests::TestApp& a = MakeApp("<Config><Worlds>" + worlds + "</Worlds></Config>");
        a.ReadConfiguration();
        return Framework().world;
    }
};

// Snippets inside "Worlds": the objects they add, or their messages (the object is still added
// with what was read before the refused element).
TEST_F(CollisionConfigTest, ElementsGiveObjectsOrTheirMessages) {
    // An empty check is allowed and means that the counts and messages say enough.
    struct Case {
        const char* what;
        std::string xml;
        // One element adds two objects, the one read and its reverse, so these counts are twice
        // the number of elements.
        int triangles, planes;
        std::vector<std::string> messages;
        std::function<void(const CGameWorld&)> check;
    };
    // A missing attribute ends the reading of its element but keeps what came before: v2 with x 7,
    // no y and z 3 gives (7, 0, 0), as z is not reached.
    const std::vector<Case> cases = {
        {"triangle",
         "<CollisionTriangle><v1 x='1' y='2' z='3'/><v2 x='4' y='5' z='6'/>"
         "<v3 x='7' y='8' z='9'/></CollisionTriangle>",
         2,
         0,
         {},
         [](const CGameWorld& w) {
             EXPECT_FALSE(w.triangles[0]->rayOnly);
             ExpectNear(w.triangles[0]->corners[1], V3(4, 5, 6));
             // Triangle 0 is the one read and triangle 1 the reverse, so the twin starts with v3.
             ExpectNear(w.triangles[1]->corners[0], V3(7, 8, 9));
             ASSERT_NE(w.triangles[1]->geometry, nullptr);
             // A plain copy has no matrix, so the reader has to give the twin one of its own.
             // Geometry is there as well, without any update called by the test.
             ASSERT_NE(w.triangles[1]->matrix, nullptr);
             EXPECT_NE(w.triangles[1]->matrix, w.triangles[0]->matrix);
         }},
        {"ray-only triangle",
         "<CollisionTriangle><flags value='1'/></CollisionTriangle>",
         2,
         0,
         {},
         [](const CGameWorld& w) {
             EXPECT_TRUE(w.triangles[0]->rayOnly);
             EXPECT_TRUE(w.triangles[1]->rayOnly);
         }},
        {"flags 0",
         "<CollisionTriangle><flags value='0'/></CollisionTriangle>",
         2,
         0,
         {},
         [](const CGameWorld& w) { EXPECT_FALSE(w.triangles[0]->rayOnly); }},
        {"flags without a value",
         "<CollisionTriangle><flags val='1'/></CollisionTriangle>",
         2,
         0,
         {Missing("value", "flags")},
         [](const CGameWorld& w) { EXPECT_FALSE(w.triangles[0]->rayOnly); }},
        {"corner missing y: x is kept",
         "<CollisionTriangle><v2 x='7' z='3'/></CollisionTriangle>",
         2,
         0,
         {Missing("y", "v2")},
         [](const CGameWorld& w) { ExpectNear(w.triangles[0]->corners[1], V3(7, 0, 0)); }},
        {"unknown element inside",
         "<CollisionTriangle><Colour r='1'/></CollisionTriangle>",
         2,
         0,
         {},
         nullptr},
        {"plane",
         "<CollisionPlane><Position x='1' y='2' z='3'/><Normal x='0' y='0' z='2'/>"
         "<Right x='1' y='0' z='0'/><Length value='1'/><Width value='2'/></CollisionPlane>",
         0,
         2,
         {},
         [](const CGameWorld& w) {
             // Planes are stored the other way round from triangles: index 0 is the reversed twin
             // and index 1 the plane as read.
             ExpectNear(w.planes[0]->normal, V3(0, 0, -2)); // turned round
             ExpectNear(w.planes[1]->normal, V3(0, 0, 2));
             const V3* v = w.planes[1]->geometry->positions.data();
             EXPECT_NEAR(Engine::Length(v[3] - v[0]), 2.0f, 1e-5f);
             EXPECT_NEAR(Engine::Length(v[1] - v[0]), 4.0f, 1e-5f);
         }},
        {"plane normal missing z",
         "<CollisionPlane><Normal x='1' y='0'/></CollisionPlane>",
         0,
         2,
         {Missing("z", "Normal")},
         [](const CGameWorld& w) { ExpectNear(w.planes[1]->normal, V3(1, 0, 0)); }},
        {"plane length without a value",
         "<CollisionPlane><Length v='3'/><Width value='5'/></CollisionPlane>",
         0,
         2,
         {Missing("value", "Length")},
         [](const CGameWorld& w) {
             // The refused Length leaves the default of 100, and the Width after it is still read.
             // A refusal stops one element, not its neighbours.
             EXPECT_FLOAT_EQ(w.planes[0]->length, 100.0f);
             EXPECT_FLOAT_EQ(w.planes[0]->width, 5.0f);
         }},
        {"inside the physics settings: ignored",
         "<PhysicsGlobalSettings><CollisionTriangle/><CollisionPlane/></PhysicsGlobalSettings>",
         0,
         0,
         {},
         nullptr},
        {"three of each",
         "<CollisionTriangle/><CollisionPlane/><CollisionTriangle/><CollisionPlane/>"
         "<CollisionTriangle/><CollisionPlane/>",
         6,
         6,
         {},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CGameWorld* w = Read(c.xml);
        // The world has to exist even when the snippet adds nothing to it, as in the physics
        // settings case.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->triangleCount, c.triangles);
        EXPECT_EQ(w->planeCount, c.planes);
        EXPECT_EQ(Platform::GetHeadlessMessages(), c.messages);
        // The error flag and the messages go together: a case without a message has to leave the
        // flag unset.
        EXPECT_EQ(Framework().configurationError, !c.messages.empty());
        // No reader of a nested element may stay open once the document has ended, not even after
        // a refused one.
        EXPECT_EQ(w->childReader, nullptr);
        if (c.check)
            c.check(*w);
    }
}

} // namespace
