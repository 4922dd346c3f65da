// config.xml: the "Worlds" section (physics settings, world files, collision triangles and
// planes) and the level-object elements: values, every missing-attribute message, capacities.

#include "LevelObjectTestScene.h"
#include "TestApp.h"

using namespace FrameworkTests;

namespace {

// Builds the exact text to expect. The attribute is given as the message spells it, which may
// differ from the spelling in the XML: "MaxRegistered" for maxRegistered, "heigth" for height.
std::string Missing(const std::string& attribute, const std::string& section) {
    return "'" + attribute + "' attribute not found in '" + section +
           "' section.\nPlease update your XML file";
}

// The switches load their models and the lifts their platforms, in the physics world of a first
// world file: the level-object elements follow this "Worlds".
const char* const kLevel = "<Worlds><World filename='objects.bsp' x='' flags='0'/></Worlds>";

// Tests describe a level as XML text, pass it to Read and check the container that comes back
// together with the messages shown on the way.
class WorldsSectionTest : public AppFixture {
protected:
    // A failed ASSERT_TRUE here is fatal, so the test body is skipped instead of running without
    // the ground its switches and lifts need.
    void SetUp() override {
        AppFixture::SetUp();
        LevelObjectTests::WriteLevelObjectFiles();
        ASSERT_TRUE(MotionTests::WriteWorldFile("objects.bsp", LevelObjectTests::LevelGround()));
    }
    // Reads <Config>body</Config> afresh; answers the level container.
    CGameWorld* Read(const std::string& body) {
        // Several tests call Read more than once and expect only the last read's messages and
        // default values, so nothing from an earlier read may survive this point. Callers take the
        // returned pointer anew each time.
        ResetFramework();
        TestApp& a = MakeApp("<Config>" + body + "</Config>");
        a.ReadConfiguration();
        return Framework().world;
    }
    const std::vector<std::string>& Messages() { return Platform::GetHeadlessMessages(); }
};

// Compares by component with gtest's tolerance of 4 units in the last place, under which 0 and -0
// are equal, so a negated normal still matches. A failure is reported at the line in here, not at
// the caller's, but does not stop the test.
void ExpectPoint(const Vec3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

// Three reads: an empty section for the defaults, a full one that replaces them, and one with its
// attributes swapped. The last also shows that the defaults are back after a read that changed
// them.
TEST_F(WorldsSectionTest, PhysicsSettingsAndDefaults) {
    CGameWorld* w = Read("<Scale value='2'/><Worlds/>");
    ASSERT_NE(w, nullptr);
    // "Scale" stands beside "Worlds", not inside it. Gravity is still -10 at scale 2, so the scale
    // is not multiplied into it.
    EXPECT_FLOAT_EQ(w->scale, 2.0f);
    ExpectPoint(w->gravity, 0, -10, 0);
    // The default box is inside out, its minimum above its maximum, so it contains no point.
    // Settings without a "BBox" leave it that way.
    ExpectPoint(w->boundsMin, 1000, 1000, 1000);
    ExpectPoint(w->boundsMax, -1000, -1000, -1000);
    EXPECT_EQ(w->maxRegisteredBodies, 200);
    EXPECT_EQ(w->maxActiveBodies, 100);
    EXPECT_EQ(w->maxJoints, 20);
    EXPECT_FLOAT_EQ(w->stickInAir, 5.0f);
    EXPECT_FLOAT_EQ(w->stickOnGround, 0.1f);
    EXPECT_FLOAT_EQ(w->solidSlide, 10.0f);
    EXPECT_FLOAT_EQ(w->mobileSlide, 1.0f);
    EXPECT_FLOAT_EQ(w->mobileBounce, 0.0f);
    EXPECT_EQ(Framework().configurationError, false);

    // The element and attribute names are in mixed case on purpose. The "World" inside the
    // settings names a file this test never writes: loading it would add a message, so the empty
    // list below shows that it is passed over.
    w = Read("<Worlds><physicsglobalsettings><BODIES MAXREGISTERED='300' maxActive='150'/>"
             "<Joints max='30'/><Stick inAir='4' onGround='0.2'/>"
             "<BBox x1='-1' y1='-2' z1='-3' x2='1' y2='2' z2='3'/>"
             "<Gravity x='0.5' y='-9.8' z='0'/><MobileBounce value='0.5'/>"
             "<MobileSlide value='2'/><SolidSlide value='7'/>"
             "<World filename='ignored.bsp' x='' flags='1'/></physicsglobalsettings>"
             "<Joints max='99'/></Worlds>");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(w->maxRegisteredBodies, 300);
    EXPECT_EQ(w->maxActiveBodies, 150);
    EXPECT_EQ(w->maxJoints, 30); // outside the settings "Joints" means nothing
    EXPECT_FLOAT_EQ(w->stickInAir, 4.0f);
    EXPECT_FLOAT_EQ(w->stickOnGround, 0.2f);
    ExpectPoint(w->boundsMin, -1, -2, -3);
    ExpectPoint(w->boundsMax, 1, 2, 3);
    ExpectPoint(w->gravity, 0.5f, -9.8f, 0);
    EXPECT_FLOAT_EQ(w->mobileBounce, 0.5f);
    EXPECT_FLOAT_EQ(w->mobileSlide, 2.0f);
    EXPECT_FLOAT_EQ(w->solidSlide, 7.0f);
    // The closing tag has to lower this flag. If it stayed up, the later "Joints" with 99 would
    // count as a setting and replace the 30.
    EXPECT_FALSE(w->inPhysicsSettings);

    // Attributes in another order are missing even when all are there.
    w = Read("<Worlds><PhysicsGlobalSettings><Bodies maxActive='1' maxRegistered='2'/>"
             "</PhysicsGlobalSettings></Worlds>");
    // Position 0 holds maxActive where maxRegistered is looked for. Position 1 is wrong as well,
    // yet there is one message: checking ends at the first attribute that is missing.
    EXPECT_EQ(Messages(), std::vector<std::string>{Missing("MaxRegistered", "Bodies")});
    EXPECT_TRUE(Framework().configurationError);
    // The 2 in the element is not taken, and the 300 of the read before is gone.
    EXPECT_EQ(w->maxRegisteredBodies, 200);
}

// Every missing-attribute message: for each attribute of each table, the element with that
// attribute renamed (so the others keep their positions) shows that attribute's message.
TEST_F(WorldsSectionTest, EveryMissingAttributeMessage) {
    // One row for each kind of element. names and shown have the same length, but names goes by
    // position in the XML and shown by order of checking; where the two orders differ, checkOrder
    // links them.
    struct Table {
        // An element means something only inside its parent, so the parent's tags are given here.
        // Rows that start with kLevel have an empty close because that "Worlds" is already
        // complete and the element follows it.
        std::string open, close; // what surrounds the element
        std::string element;
        std::vector<std::string> names; // by position
        // Kept apart from names because the case or spelling in a message can differ from the
        // attribute's.
        std::vector<std::string> shown; // in the message, in the order they are checked
        std::string section;
        std::vector<int> checkOrder; // positions, in the order they are checked; empty: 0, 1, ...
    };
    const std::string physicsOpen = "<Worlds><PhysicsGlobalSettings>";
    const std::string physicsClose = "</PhysicsGlobalSettings></Worlds>";
    const std::string tri = "<Worlds><CollisionTriangle>", triEnd = "</CollisionTriangle></Worlds>";
    const std::string plane = "<Worlds><CollisionPlane>", planeEnd = "</CollisionPlane></Worlds>";
    const std::vector<std::string> p6 = {"p1x", "p1y", "p1z", "p2x", "p2y", "p2z"};
    const std::vector<std::string> pw6 = {"pw1x", "pw1y", "pw1z", "pw2x", "pw2y", "pw2z"};
    // The first list is taken by value and extended, so the shared p6 and pw6 can be used again in
    // other rows.
    auto cat = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<std::string> laser = cat(cat(p6, pw6), {"timeOn", "timeOff", "startTime"});
    const std::vector<std::string> door =
        cat({"px", "py", "pz", "width", "height", "depth", "axis"}, pw6);
    // The same as door but for its fifth entry, which is how the message spells height. The two
    // lists must stay parallel, since the row has no checkOrder.
    const std::vector<std::string> doorShown =
        cat({"px", "py", "pz", "width", "heigth", "depth", "axis"}, pw6);
    // Listed by position in the element, with the two texts last, although they are checked right
    // after the name.
    const std::vector<std::string> sw = {"name", "px", "py",       "pz",       "nx",
                                         "ny",   "nz", "stringOn", "stringOff"};
    const std::vector<Table> tables = {
        {physicsOpen,
         physicsClose,
         "Bodies",
         {"maxRegistered", "maxActive"},
         {"MaxRegistered", "MaxActive"},
         "Bodies",
         {}},
        {physicsOpen, physicsClose, "Joints", {"max"}, {"Max"}, "Joints", {}},
        {physicsOpen,
         physicsClose,
         "Stick",
         {"inAir", "onGround"},
         {"InAir", "OnGround"},
         "Stick",
         {}},
        {physicsOpen,
         physicsClose,
         "BBox",
         {"x1", "y1", "z1", "x2", "y2", "z2"},
         {"x1", "y1", "z1", "x2", "y2", "z2"},
         "BBox",
         {}},
        {physicsOpen, physicsClose, "Gravity", {"x", "y", "z"}, {"x", "y", "z"}, "Gravity", {}},
        {physicsOpen, physicsClose, "MobileBounce", {"value"}, {"value"}, "MobileBounce", {}},
        {physicsOpen, physicsClose, "MobileSlide", {"value"}, {"value"}, "MobileSlide", {}},
        {physicsOpen, physicsClose, "SolidSlide", {"value"}, {"value"}, "SolidSlide", {}},
        {tri, triEnd, "flags", {"value"}, {"value"}, "flags", {}},
        {tri, triEnd, "v1", {"x", "y", "z"}, {"x", "y", "z"}, "v1", {}},
        {tri, triEnd, "v2", {"x", "y", "z"}, {"x", "y", "z"}, "v2", {}},
        {tri, triEnd, "v3", {"x", "y", "z"}, {"x", "y", "z"}, "v3", {}},
        {plane, planeEnd, "Position", {"x", "y", "z"}, {"x", "y", "z"}, "Position", {}},
        {plane, planeEnd, "Normal", {"x", "y", "z"}, {"x", "y", "z"}, "Normal", {}},
        {plane, planeEnd, "Right", {"x", "y", "z"}, {"x", "y", "z"}, "Right", {}},
        {plane, planeEnd, "Length", {"value"}, {"value"}, "Length", {}},
        {plane, planeEnd, "Width", {"value"}, {"value"}, "Width", {}},
        {kLevel, "", "JumpHelper", p6, p6, "JumpHelper", {}},
        {kLevel, "", "Bumper", p6, p6, "Bumper", {}},
        {kLevel, "", "Teleporter", p6, p6, "Teleporter", {}},
        {kLevel, "", "LaserBeam", laser, laser, "LaserBeam", {}},
        {kLevel, "", "Lift", cat(p6, pw6), cat(p6, pw6), "Lift", {}},
        {kLevel, "", "Door", door, doorShown, "Door", {}},
        // The switch checks its texts first.
        {kLevel,
         "",
         "Switch",
         sw,
         {"name", "stringOn", "stringOff", "px", "py", "pz", "nx", "ny", "nz"},
         "Switch",
         {0, 7, 8, 1, 2, 3, 4, 5, 6}},
    };
    for (const Table& t : tables) {
        // One read for each attribute. The list keeps its full length, so a failure comes from the
        // name at that position and not from the list ending early.
        for (size_t missing = 0; missing < t.names.size(); ++missing) {
            std::string element = "<" + t.element;
            for (size_t i = 0; i < t.names.size(); ++i)
                element += " " +
                           (i == missing ? std::string("bogus") + std::to_string(i) : t.names[i]) +
                           "='1'";
            element += "/>";
            SCOPED_TRACE(element);
            // The container is not needed here, only the messages and the error flag. A fresh read
            // for each element keeps the previous one's message out of the comparison.
            Read(t.open + element + t.close);
            // The place of the missing attribute in shown. Without a checkOrder it is the position
            // itself.
            size_t k = missing;
            // For the switch's px, missing is 1; the value 1 stands at index 3 of {0, 7, 8, 1,
            // ...}, and shown[3] is "px". The order holds each position once, so the search finds
            // it.
            if (!t.checkOrder.empty())
                k = std::find(t.checkOrder.begin(), t.checkOrder.end(), int(missing)) -
                    t.checkOrder.begin();
            std::string section = t.section;
            // The message for this one attribute spells the section differently; the switch's
            // other attributes use the normal spelling. The comparison is exact, so the exception
            // has to be made here.
            if (t.element == "Switch" && t.names[missing] == "pz")
                section = "Swicth";
            // The whole list is compared, so a second message from the same element fails the test
            // as much as a missing one.
            EXPECT_EQ(Messages(), std::vector<std::string>{Missing(t.shown[k], section)});
            EXPECT_TRUE(Framework().configurationError);
        }
    }
}

TEST_F(WorldsSectionTest, WorldFiles) {
    // Written as "Level.BSP" but asked for as "level.bsp" below. The file must be found whatever
    // the case of its name, or the first read would show the message for a file that can not be
    // loaded.
    WriteFile("Level.BSP", "not a world");
    // Position 1 may hold anything; the flags stand at position 2.
    CGameWorld* w =
        Read("<Worlds><World filename='" + Path("level.bsp") + "' other='x' flags='1'/></Worlds>");
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(w->worldCount, 0); // no world chunk: skipped without a message

    // An absent file is reported with the path as the element gave it, unlike the unusable file
    // above, which passes in silence.
    Read("<Worlds><World filename='" + Path("absent.bsp") + "' x='' flags='2'/></Worlds>");
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"Can not load world in file " + Path("absent.bsp") +
                                       "\n please check your data"});
    // Only a file name: the flags would be past the end of the list.
    Read("<Worlds><World filename='" + Path("level.bsp") + "'/></Worlds>");
    EXPECT_EQ(Messages(), std::vector<std::string>{Missing("Flags", "World")});
    // The flags are there, but at position 1, and the list ends before position 2. This is why the
    // "World" elements of the other tests carry a filler such as x='' between the file name and
    // the flags.
    Read("<Worlds><World filename='a.bsp' flags='2'/></Worlds>");
    EXPECT_EQ(Messages(), std::vector<std::string>{Missing("Flags", "World")});
    // Without a file name the element is refused silently.
    Read("<Worlds><World name='a.bsp' x='' flags='2'/></Worlds>");
    // A missing file name is treated more mildly than missing flags: it does not raise the
    // configuration error either.
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(Framework().configurationError);
}

// Each element adds two entries, itself and a twin facing the other way: element n is at index 2n
// and its twin at 2n + 1. Parts left out of an element keep their defaults without a message.
TEST_F(WorldsSectionTest, CollisionTrianglesAndPlanes) {
    CGameWorld* w =
        Read("<Worlds><CollisionTriangle><flags value='1'/><v1 x='1' y='0' z='0'/>"
             "<v2 x='0' y='1' z='0'/><v3 x='0' y='0' z='1'/><World filename='x' a='' flags='0'/>"
             "</CollisionTriangle>"
             "<CollisionTriangle><v1 x='5' y='5' z='5'/></CollisionTriangle>"
             "<CollisionPlane><Position x='1' y='2' z='3'/><Normal x='0' y='0' z='1'/>"
             "<Right x='1' y='0' z='0'/><Length value='1'/><Width value='2'/></CollisionPlane>"
             "<CollisionPlane/></Worlds>");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(Messages().empty()); // "World" inside a triangle goes to the triangle
    // Two elements, four triangles.
    ASSERT_EQ(w->triangleCount, 4);
    const CCollisionTriangle& t = *w->triangles[0];
    EXPECT_TRUE(t.rayOnly);
    ExpectPoint(t.corners[0], 1, 0, 0);
    ExpectPoint(t.corners[2], 0, 0, 1);
    const CCollisionTriangle& twin = *w->triangles[1];
    EXPECT_TRUE(twin.rayOnly);
    // Corners 0 and 2 change places and corner 1 stays, which turns the winding round. The
    // ray-only flag is carried over to the twin.
    ExpectPoint(twin.corners[0], 0, 0, 1); // reversed
    ExpectPoint(twin.corners[1], 0, 1, 0);
    ExpectPoint(twin.corners[2], 1, 0, 0);
    // The second element has no "flags", so its triangle is not limited to rays, and the setting
    // of the first does not leak into it.
    EXPECT_FALSE(w->triangles[2]->rayOnly);
    ExpectPoint(w->triangles[2]->corners[0], 5, 5, 5);

    ASSERT_EQ(w->planeCount, 4);
    const CCollisionPlane& p = *w->planes[0];
    ExpectPoint(p.position, 1, 2, 3);
    ExpectPoint(p.normal, 0, 0, -1);            // the plane read faces the other way...
    ExpectPoint(w->planes[1]->normal, 0, 0, 1); // ...its twin keeps the normal read
    ExpectPoint(p.right, 1, 0, 0);
    EXPECT_FLOAT_EQ(p.length, 1.0f);
    EXPECT_FLOAT_EQ(p.width, 2.0f);
    // The empty element still adds a pair, and this is its first half. As with the plane above,
    // the first half faces against the element's normal, so the (0, -1, 0) here stands for a
    // default of (0, 1, 0).
    const CCollisionPlane& d = *w->planes[2];
    ExpectPoint(d.position, 0, 0, 0);
    ExpectPoint(d.normal, 0, -1, 0);
    ExpectPoint(d.right, 0, 1, 0);
    EXPECT_FLOAT_EQ(d.length, 100.0f);
    EXPECT_FLOAT_EQ(d.width, 100.0f);
    // While a triangle or plane is open, its child elements go to it. Its end must clear this
    // pointer, also for an element without children such as the last one here.
    EXPECT_EQ(w->childReader, nullptr);
}

TEST_F(WorldsSectionTest, LevelObjects) {
    // Longer than the switch's name field, to show that the name is cut and not refused.
    const std::string longName(200, 'n');
    CGameWorld* w = Read(
        std::string(kLevel) +
        "<JumpHelper p1x='1' p1y='2' p1z='3' p2x='4' p2y='5' p2z='6'/>"
        "<Bumper p1x='1' p1y='1' p1z='1' p2x='2' p2y='2' p2z='2'/>"
        "<Teleporter p1x='7' p1y='0' p1z='0' p2x='8' p2y='0' p2z='0'/>"
        "<LaserBeam p1x='0' p1y='1' p1z='0' p2x='0' p2y='1' p2z='4' pw1x='1' pw1y='0' pw1z='0' "
        "pw2x='1' pw2y='0' pw2z='4' timeOn='1' timeOff='2' startTime='0.5'/>"
        "<Switch name='Lever' px='1' py='2' pz='3' nx='0' ny='0' nz='1' stringOn='open' "
        "stringOff='close'/>"
        "<Switch name='LEVER' px='9' py='9' pz='9' nx='0' ny='0' nz='1' stringOn='a' "
        "stringOff='b'/>"
        "<Switch name='" +
        longName +
        "' px='0' py='0' pz='0' nx='0' ny='0' nz='0' stringOn='' "
        "stringOff=''/>"
        "<Lift p1x='0' p1y='0' p1z='0' p2x='0' p2y='4' p2z='0' pw1x='0' pw1y='0' pw1z='1' "
        "pw2x='0' pw2y='4' pw2z='1' switch='lever'/>"
        "<Lift p1x='0' p1y='0' p1z='0' p2x='3' p2y='0' p2z='4' pw1x='0' pw1y='0' pw1z='0' "
        "pw2x='0' pw2y='0' pw2z='0' switch='nothing'/>"
        "<Door px='1' py='0' pz='2' width='1.5' height='2.5' depth='0.2' axis='1' pw1x='0' "
        "pw1y='0' pw1z='0' pw2x='0' pw2y='0' pw2z='3'/>"
        "<Door px='5' py='0' pz='5' width='0.5' tall='1'/>");
    ASSERT_NE(w, nullptr);
    // The second door has "tall" at position 4, where the height is looked for. Its depth, axis
    // and remaining points are missing too but are no longer checked. The lift that names an
    // unknown switch adds no message.
    EXPECT_EQ(Messages(), std::vector<std::string>{Missing("heigth", "Door")});
    ASSERT_EQ(w->jumpHelperCount, 1);
    ExpectPoint(w->jumpHelpers[0]->p2, 4, 5, 6);
    ASSERT_EQ(w->bumperCount, 1);
    ASSERT_EQ(w->teleporterCount, 1);
    ExpectPoint(w->teleporters[0]->p1, 7, 0, 0);
    ASSERT_EQ(w->laserBeamCount, 1);
    const CLaserBeam& l = *w->laserBeams[0];
    ExpectPoint(l.p2, 0, 1, 4);
    ExpectPoint(l.pw2, 1, 0, 4);
    EXPECT_FLOAT_EQ(l.timeOn, 1.0f);
    EXPECT_FLOAT_EQ(l.timeOff, 2.0f);
    // startTime presets the running timer; the beam itself starts switched off.
    EXPECT_FLOAT_EQ(l.timer, 0.5f);
    EXPECT_FALSE(l.on);
    ASSERT_EQ(w->switchCount, 3);
    const CSwitch& s = *w->switches[0];
    // The name is stored in the case it was written in; case is ignored when a lift looks for it.
    EXPECT_STREQ(s.name, "Lever");
    EXPECT_STREQ(s.onText, "open");
    EXPECT_STREQ(s.offText, "close");
    ExpectPoint(s.position, 1, 2, 3);
    ExpectPoint(s.normal, 0, 0, 1);
    EXPECT_TRUE(s.on);
    // 127 characters and the terminating zero.
    EXPECT_EQ(std::string(w->switches[2]->name), std::string(127, 'n')); // cut to its field
    ASSERT_EQ(w->liftCount, 2);
    const CLift& lift = *w->lifts[0];
    // 'lever' matches both "Lever" and "LEVER", and the later one wins.
    EXPECT_EQ(lift.switchObject, w->switches[1]); // the last of that name
    ExpectPoint(lift.position, 0, 0, 0);
    // The unit vector from p1 to p2, with the distance kept apart as travelLength: (0, 4, 0) gives
    // (0, 1, 0) and 4. The lift starts at p1, on its way to p2.
    ExpectPoint(lift.direction, 0, 1, 0);
    EXPECT_FLOAT_EQ(lift.travelLength, 4.0f);
    EXPECT_EQ(lift.state, CLift::MovingToP2);
    // A default: the element has no attribute for the wait.
    EXPECT_FLOAT_EQ(lift.waitAtP1, 3.0f);
    // A switch name that matches nothing leaves the lift without a switch, but the lift is still
    // added.
    EXPECT_EQ(w->lifts[1]->switchObject, nullptr);
    // p2 - p1 is (3, 0, 4), of length 5, hence 0.6 and 0.8.
    ExpectPoint(w->lifts[1]->direction, 0.6f, 0, 0.8f);
    EXPECT_FLOAT_EQ(w->lifts[1]->travelLength, 5.0f);
    ASSERT_EQ(w->doorCount, 2); // added with what was read
    const CDoor& d = *w->doors[0];
    ExpectPoint(d.position, 1, 0, 2);
    EXPECT_FLOAT_EQ(d.width, 1.5f);
    EXPECT_FLOAT_EQ(d.height, 2.5f);
    EXPECT_FLOAT_EQ(d.depth, 0.2f);
    EXPECT_EQ(d.axis, 1);
    ExpectPoint(d.pw2, 0, 0, 3);
    // The width came before the missing attribute and was taken. The height keeps its default of
    // 2; the 1 given as "tall" is not used.
    EXPECT_FLOAT_EQ(w->doors[1]->width, 0.5f);
    EXPECT_FLOAT_EQ(w->doors[1]->height, 2.0f);
}

// Element names, attribute names and a lift's reference to its switch are all matched without
// regard to case. A name that was not recognised would show up as a missing message, a default
// value or a count too low.
TEST_F(WorldsSectionTest, NamesInAnyCase) {
    CGameWorld* w = Read(
        "<WORLDS><physicsGLOBALsettings><GRAVITY X='1' Y='2' Z='3'/></physicsGLOBALsettings>"
        "<collisiontriangle><FLAGS VALUE='1'/><V2 X='4' Y='5' Z='6'/></collisiontriangle>"
        "<COLLISIONPLANE><position X='7' Y='8' Z='9'/><WIDTH Value='3'/></COLLISIONPLANE>"
        "<WORLD FILENAME='objects.bsp' x='' FLAGS='0'/><world FILENAME='" +
        Path("none.bsp") +
        "' x='' FLAGS='1'/></WORLDS>"
        "<door PX='1' PY='2' PZ='3' WIDTH='4' HEIGHT='5' DEPTH='6' AXIS='1' PW1X='0' PW1Y='0' "
        "PW1Z='0' PW2X='0' PW2Y='0' PW2Z='7'/>"
        "<switch NAME='s' PX='1' PY='2' PZ='3' NX='0' NY='1' NZ='0' STRINGON='a' STRINGOFF='b'/>"
        "<LIFT P1X='0' P1Y='0' P1Z='0' P2X='0' P2Y='2' P2Z='0' PW1X='0' PW1Y='0' PW1Z='0' "
        "PW2X='0' PW2Y='0' PW2Z='0' SWITCH='S'/>");
    ASSERT_NE(w, nullptr);
    // Only the missing world file speaks.
    EXPECT_EQ(Messages(), std::vector<std::string>{"Can not load world in file " +
                                                   Path("none.bsp") + "\n please check your data"});
    ExpectPoint(w->gravity, 1, 2, 3);
    // One element with its twin. It gives just the second corner, which is the one that stays in
    // place when the twin is reversed.
    ASSERT_EQ(w->triangleCount, 2);
    EXPECT_TRUE(w->triangles[0]->rayOnly);
    ExpectPoint(w->triangles[0]->corners[1], 4, 5, 6);
    ASSERT_EQ(w->planeCount, 2);
    ExpectPoint(w->planes[0]->position, 7, 8, 9);
    EXPECT_FLOAT_EQ(w->planes[0]->width, 3.0f);
    ASSERT_EQ(w->doorCount, 1);
    EXPECT_FLOAT_EQ(w->doors[0]->height, 5.0f);
    ExpectPoint(w->doors[0]->pw2, 0, 0, 7);
    ASSERT_EQ(w->switchCount, 1);
    EXPECT_STREQ(w->switches[0]->offText, "b");
    ASSERT_EQ(w->liftCount, 1);
    // The lift asks for 'S' and the switch is called 's'.
    EXPECT_EQ(w->lifts[0]->switchObject, w->switches[0]);
    EXPECT_EQ(w->childReader, nullptr);
}

// One element more than fits of each kind. The surplus must be refused with a message while what
// was already stored stays as it was.
TEST_F(WorldsSectionTest, Capacities) {
    std::string body = "<Worlds><World filename='objects.bsp' x='' flags='0'/>";
    // 65 elements for 128 places: each takes two, so 64 fit. The x of v1 is the element's index,
    // which tells below which one was stored last.
    for (int i = 0; i < 65; ++i)
        body += "<CollisionTriangle><v1 x='" + std::to_string(i) +
                "' y='0' z='0'/>"
                "</CollisionTriangle>";
    // 17 elements for 32 places, again two each, so 16 fit.
    for (int i = 0; i < 17; ++i)
        body += "<CollisionPlane/>";
    body += "</Worlds>";
    // These elements have no attributes. Each shows a message for that but is still added, so 16
    // of them fill their list and the 17th goes over.
    for (int i = 0; i < 17; ++i)
        body += "<Door/><JumpHelper/><Bumper/><Teleporter/><LaserBeam/><Lift/><Switch/>";
    CGameWorld* w = Read(body);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->triangleCount, 128);
    // Elements 0 to 63 fit, and the last fills indices 126 and 127. In the twin the corners are
    // reversed, so the x of v1 is found at corner 2.
    EXPECT_FLOAT_EQ(w->triangles[127]->corners[2].x, 63.0f); // the 64th pair's twin
    EXPECT_EQ(w->planeCount, 32);
    // A failure here shows the number but not the kind; the messages checked below tell the kinds
    // apart.
    for (int n : {w->doorCount, w->jumpHelperCount, w->bumperCount, w->teleporterCount,
                  w->laserBeamCount, w->liftCount, w->switchCount})
        EXPECT_EQ(n, 16);
    const std::vector<std::string> full = {
        "Too much dynamic collision triangles.\nPlease increase MAX_COLLISION_TRIANGLES value",
        "Too much dynamic collision planes.\nPlease increase MAX_COLLISION_PLANES value",
        "Too much doors.\nPlease increase MAX_DOORS value",
        "Too much jump helpers.\nPlease increase MAX_JUMP_HELPERS value",
        "Too much bumpers.\nPlease increase MAX_BUMPERS value",
        "Too much teleporters.\nPlease increase MAX_TELEPORTERS value",
        "Too much laser beams.\nPlease increase MAX_LASER_BEAMS value",
        "Too much lifts.\nPlease increase MAX_LIFTS value",
        "Too much switches.\nPlease increase MAX_SWITCHES value",
    };
    // Counted one by one because the list also holds the missing-attribute messages of the bare
    // elements. Exactly one of each, as a single element of each kind is over the limit.
    for (const std::string& m : full)
        EXPECT_EQ(std::count(Messages().begin(), Messages().end(), m), 1) << m;
}

// Goes through Run instead of Read, so that the level is both made and destroyed by the
// application's own start and stop.
TEST_F(WorldsSectionTest, ReleaseAtStopDestroysTheLevel) {
    TestApp& a = MakeApp("<Config><Worlds><CollisionPlane/></Worlds>"
                         "<Door px='0' py='0' pz='0' width='1' height='1' depth='1' axis='0' "
                         "pw1x='0' pw1y='0' pw1z='0' pw2x='0' pw2y='0' pw2z='0'/></Config>");
    bool seen = false;
    // The level has to be looked at during an update, as it no longer exists once Run returns. The
    // result goes to a local captured by reference, which outlives the run.
    a.onUpdate = [&](float) {
        // The pointer is tested first, so a missing level makes the test fail and not crash. One
        // plane element counts as 2 because of its twin.
        seen = Framework().world && Framework().world->doorCount == 1 &&
               Framework().world->planeCount == 2;
    };
    options.maxFrames = 1;
    EXPECT_EQ(Run(), 0);
    // Without this check the null pointer below would prove nothing, since it would also be null
    // if the level had never been made.
    EXPECT_TRUE(seen);
    EXPECT_EQ(Framework().world, nullptr);
}

} // namespace
