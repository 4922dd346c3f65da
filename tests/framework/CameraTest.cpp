// The camera: the "Camera" section, each mode driven through the input manager, mode and
// viewpoint stepping (also from the keys in a running frame loop), the spline flight, per-world
// copies, resize and the cross-hair overlay.

#include "SceneFiles.h"
#include "TestApp.h"

#include "framework/level/Geometry.h"
#include "framework/objects/GameClump.h"
#include "platform/engine/render/RecordingDevice.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>

using namespace FrameworkTests;
using Engine::V3;
using Platform::ScriptEvent;

namespace {

// Rebuilds the exact message expected for a missing attribute, line break included, so the table
// can compare whole strings. The attribute comes first and the section second: Missing("y",
// "Position") names 'y' in 'Position'.
std::string Missing(const char* attribute, const char* section) {
    return std::string("'") + attribute + "' attribute not found in '" + section +
           "' section.\nPlease update your XML file";
}

// Compares component by component with an absolute tolerance. It uses EXPECT, so a failure is
// recorded and the calling test runs on.
void ExpectNear(const V3& a, const V3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Returns the frame's world matrix. Tests read position and axes from here because it shows where
// the camera ended up, independently of the mode that put it there.
Engine::Matrix CameraMatrix(const CCamera& c) {
    return Engine::GetFrameLTM(c.GetFrame());
}

// Left open on purpose: a user appends child elements and the closing tag. The clip distances
// equal those Create sets, so a case that uses it changes nothing about clipping.
const char* const kCameraOpen = "<Camera nearClip='0.1' farClip='3000' fov='60'>";

// Offers two ways to a camera. Make builds one directly, owned by the fixture, while tests that
// call MakeApp read a configuration and use the camera held by Framework().
class CameraTest : public AppFixture {
protected:
    // The order matters: the font goes while the camera it was opened on still exists, then the
    // camera, which may hold a pointer to the character, then the character's clump, and the
    // application last.
    void TearDown() override {
        delete Framework().font; // its toolkit was opened on the camera
        Framework().font = nullptr;
        camera.reset();
        if (character.clump)
            character.Release();
        AppFixture::TearDown();
    }
    // A camera of 640 x 480 at its start position.
    CCamera& Make(float scale = 1.0f) {
        camera.reset(new CCamera(scale));
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a reference.
        EXPECT_TRUE(camera->Create(640, 480, true));
        return *camera;
    }
    // The followed character: an empty clump at position, scaled as the models are.
    CGameClump& MakeCharacter(const V3& position) {
        // The clump is attached first so that scale and position have something to act on. Meant
        // for one call per test, since TearDown releases just the clump held at the end.
        character.clump = Engine::CreateClump();
        character.SetScale(1.0f);
        character.SetPosition(position);
        return character;
    }
    static CInputManager& Input() { return *CInputManager::GetInstance(); }
    // Writes the state straight into the shared input manager. Nothing moves until the next
    // Update, and the buttons stay as set until the next Drag. Modes that read the deltas clear
    // them, so a further step needs a further Drag.
    static void Drag(float dx, float dy, bool left, bool right, bool control = false) {
        CInputManager& in = Input();
        in.leftButton = left;
        in.rightButton = right;
        in.leftControlHeld = control;
        in.mouseDeltaX = dx;
        in.mouseDeltaY = dy;
    }
    // Feeds one opening tag to the camera as the XML parser would: names and values alternate and
    // a null pointer ends the list. The vector is taken by value, so adding the terminator leaves
    // the caller's list alone.
    void Element(const char* name, std::vector<const char*> attributes = {}) {
        attributes.push_back(nullptr);
        camera->StartElement(name, attributes.data());
    }
    // Plays the elements of one <Fixed> section into an existing camera, without a configuration
    // file. The height is 5 and the target is the origin; a null name leaves out <Name>, so the
    // viewpoint gets its index as name. The closing Fixed completes the section.
    void AddViewpoint(const char* name, const char* px, const char* pz) {
        Element("Fixed");
        if (name)
            Element("Name", {"value", name});
        Element("Position", {"x", px, "y", "5", "z", pz});
        Element("Target", {"x", "0", "y", "0", "z", "0"});
        camera->EndElement("Fixed");
    }

    std::unique_ptr<CCamera> camera;
    // Held by value, so its address stays valid for a camera that follows it until TearDown has
    // destroyed that camera.
    CGameClump character;
};

// One row of the configuration table. The messages are the complete expected list in order, and an
// empty list also means that no configuration error may be flagged. The check runs on the camera
// left after reading.
struct SectionCase {
    const char* what;
    std::string xml; // inside <Config><Worlds/> ... </Config>
    std::vector<std::string> messages;
    std::function<void(const CCamera&)> check;
};

// Each row reads a full configuration from a fresh framework, so no row depends on the one before.
// The last part reverses the order of the two sections.
TEST_F(CameraTest, SectionTable) {
    const std::string open = kCameraOpen;
    const std::vector<SectionCase> cases = {
        {"clip distances, fov and the defaults",
         "<Camera nearClip='0.5' farClip='200' fov='70'/>",
         {},
         [](const CCamera& c) {
             EXPECT_FLOAT_EQ(c.GetEngineCamera()->nearClip, 0.5f);
             EXPECT_FLOAT_EQ(c.GetEngineCamera()->farClip, 200.0f);
             EXPECT_FLOAT_EQ(c.fov, 70.0f);
             // The default sequence in numbers: 2 is Follow, 3 FPS, 1 Free and 5 Fixed. Path,
             // which is 4, can be reached just by choosing it explicitly.
             EXPECT_EQ(c.sequenceCount, 4);
             EXPECT_EQ(std::vector<int>(c.switchSequence, c.switchSequence + 4),
                       (std::vector<int>{2, 3, 1, 5}));
             // The starting mode is Free even though the sequence begins with Follow, because the
             // sequence matters first when the mode is stepped.
             EXPECT_EQ(c.GetMode(), CCamera::ModeFree);
             EXPECT_EQ(Framework().world->attachedCamera, &c);
         }},
        {"near clip missing: nothing read",
         "<Camera farClip='200' fov='70'/>",
         {Missing("nearClip", "Camera")},
         [](const CCamera& c) {
             // Both values are the ones Create set. The far clip of 200 in the XML is not used,
             // because reading stops at the first missing attribute.
             EXPECT_FLOAT_EQ(c.GetEngineCamera()->nearClip, 0.1f);
             EXPECT_FLOAT_EQ(c.GetEngineCamera()->farClip, 3000.0f);
         }},
        {"far clip missing: the near clip is taken",
         "<Camera nearClip='0.5' fov='70'/>",
         {Missing("farClip", "Camera")},
         [](const CCamera& c) {
             // Attributes take effect as they are read, near clip first, so a failure on the far
             // clip does not undo the near clip.
             EXPECT_FLOAT_EQ(c.GetEngineCamera()->nearClip, 0.5f);
             EXPECT_FLOAT_EQ(c.GetEngineCamera()->farClip, 3000.0f);
         }},
        {"fov missing", "<Camera nearClip='0.5' farClip='200'/>", {Missing("fov", "Camera")},
         [](const CCamera&) {}},
        {"switch sequence; a mode without value is refused silently",
         open + "<SwitchSequence><Mode value='FPS'/><Mode value='Path'/><Mode/>"
                "<Mode value='Fixed'/></SwitchSequence></Camera>",
         {},
         [](const CCamera& c) {
             // Four <Mode> elements give three entries: the one without a value takes no slot and
             // produces no message.
             EXPECT_EQ(std::vector<int>(c.switchSequence, c.switchSequence + c.sequenceCount),
                       (std::vector<int>{3, 4, 5}));
         }},
        {"switch sequence holds eight",
         open + "<SwitchSequence>" + [] {
             // Ten entries are offered to a sequence that holds eight. The surplus is dropped
             // without a message, so the row expects an empty list.
             std::string modes;
             for (int i = 0; i < 10; ++i)
                 modes += "<Mode value='Free'/>";
             return modes;
         }() + "</SwitchSequence></Camera>",
         {},
         [](const CCamera& c) { EXPECT_EQ(c.sequenceCount, 8); }},
        {"unknown mode in the sequence",
         open + "<SwitchSequence><Mode value='Orbit'/><Mode value='Free'/></SwitchSequence>"
                "</Camera>",
         {"Unrecognized camera mode.\nPlease fix the 'SwitchSequence' section in your XML file"},
         [](const CCamera& c) { EXPECT_EQ(c.sequenceCount, 1); }},
        {"empty sequence",
         open + "<SwitchSequence></SwitchSequence></Camera>",
         {"Empty camera switch sequence.\nPlease fix the 'SwitchSequence' section in your XML "
          "file"},
         [](const CCamera& c) { EXPECT_EQ(c.sequenceCount, 0); }},
        {"mode outside the sequence is ignored",
         open + "<Mode value='Orbit'/></Camera>", {},
         [](const CCamera& c) { EXPECT_EQ(c.sequenceCount, 4); }},
        {"initial mode", open + "<CameraMode mode='Path'/></Camera>", {},
         [](const CCamera& c) { EXPECT_EQ(c.GetMode(), CCamera::ModePath); }},
        {"unknown initial mode",
         open + "<CameraMode mode='Orbit'/></Camera>",
         {"Unrecognized camera mode.\nPlease fix the 'CameraMode' section in your XML file"},
         [](const CCamera& c) { EXPECT_EQ(c.GetMode(), CCamera::ModeFree); }},
        {"follow limits, distances scaled",
         "<Scale value='2'/>" + open +
             "<Follow minVAngle='-10' maxVAngle='45' minDistance='2' maxDistance='6'/></Camera>",
         {},
         [](const CCamera& c) {
             EXPECT_FLOAT_EQ(c.minVAngle, -10.0f);
             EXPECT_FLOAT_EQ(c.maxVAngle, 45.0f);
             // Distances are multiplied by the scale while angles are not: 2 x 2 = 4 and 6 x 2 =
             // 12. The follow distance comes from its default, 3 x 2 = 6.
             EXPECT_FLOAT_EQ(c.minDistance, 4.0f);
             EXPECT_FLOAT_EQ(c.maxDistance, 12.0f);
             EXPECT_FLOAT_EQ(c.followDistance, 6.0f);
         }},
        {"follow limit missing: the defaults stay",
         open + "<Follow minVAngle='-10' maxVAngle='45' minDistance='2'/></Camera>",
         {Missing("maxDistance", "Follow")},
         [](const CCamera& c) {
             // The minimum angle was given as -10 yet the default stays: unlike the clip
             // distances, the limits are stored together or not at all.
             EXPECT_FLOAT_EQ(c.minVAngle, CCamera::kDefaultMinVAngle);
             EXPECT_FLOAT_EQ(c.maxDistance, CCamera::kDefaultMaxDistance);
         }},
        {"fixed viewpoints, named by their index without Name",
         open + "<Fixed><Position x='0' y='5' z='0'/><Target x='0' y='0' z='10'/></Fixed>"
                "<Fixed><Name value='Door'/><Position x='1' y='2' z='3'/>"
                "<Target x='1' y='2' z='0'/></Fixed></Camera>",
         {},
         [](const CCamera& c) {
             // Fatal, so the entries below are not read when fewer were stored. It leaves just
             // this lambda, and the table goes on with the next row.
             ASSERT_EQ(c.fixedCount, 2);
             EXPECT_STREQ(c.fixed[0].name, "Camera 0");
             EXPECT_STREQ(c.fixed[1].name, "Door");
             const Engine::Matrix m = Engine::GetFrameLTM(c.fixed[0].frame);
             ExpectNear(m.pos, V3(0, 5, 0));
             // The view direction is target minus position, (0, 0, 10) - (0, 5, 0) = (0, -5, 10),
             // scaled to unit length. The second viewpoint gives (0, 0, -3), hence -z.
             ExpectNear(m.at, Engine::Normalize(V3(0, -5, 10)));
             ExpectNear(Engine::GetFrameLTM(c.fixed[1].frame).at, V3(0, 0, -1));
         }},
        {"position coordinate missing",
         open + "<Fixed><Position x='0' z='0'/><Target x='0' y='0' z='10'/></Fixed></Camera>",
         {Missing("y", "Position")},
         [](const CCamera& c) { EXPECT_EQ(c.fixedCount, 1); }},
        {"target coordinate missing: no viewpoint",
         open + "<Fixed><Position x='0' y='5' z='0'/><Target x='0' y='0'/></Fixed></Camera>",
         {Missing("z", "Target")},
         [](const CCamera& c) { EXPECT_EQ(c.fixedCount, 0); }},
        {"sixteen viewpoints at most",
         open + [] {
             // Two viewpoints more than fit. The check on the last name shows that the surplus is
             // dropped and does not overwrite slot 15.
             std::string views;
             for (int i = 0; i < 18; ++i)
                 views += "<Fixed><Position x='0' y='5' z='0'/><Target x='1' y='0' z='0'/></Fixed>";
             return views;
         }() + "</Camera>",
         {},
         [](const CCamera& c) {
             EXPECT_EQ(c.fixedCount, 16);
             EXPECT_STREQ(c.fixed[15].name, "Camera 15");
         }},
        {"free start: position and target",
         open + "<Free><InitialPosition x='1' y='2' z='3'/><InitialTarget x='1' y='2' "
                "z='13'/></Free></Camera>",
         {},
         [](const CCamera& c) {
             const Engine::Matrix m = CameraMatrix(c);
             ExpectNear(m.pos, V3(1, 2, 3));
             // The target lies 10 units further along z than the position, so the direction is +z
             // with the vertical kept as up.
             ExpectNear(m.at, V3(0, 0, 1));
             ExpectNear(m.up, V3(0, 1, 0));
         }},
        {"target on the position is refused",
         open + "<Free><InitialPosition x='1' y='2' z='3'/><InitialTarget x='1' y='2' "
                "z='3'/></Free></Camera>",
         {},
         [](const CCamera& c) {
             // The direction would have length zero and cannot be normalised. The new position is
             // kept, and just the turn is refused.
             const Engine::Matrix m = CameraMatrix(c);
             ExpectNear(m.pos, V3(1, 2, 3));
             ExpectNear(m.at, V3(0, 0, -1)); // as Create turned it
         }},
        {"initial position outside Free is ignored",
         open + "<InitialPosition x='1' y='2' z='3'/></Camera>", {},
         [](const CCamera& c) { ExpectNear(CameraMatrix(c).pos, V3(7.46f, 8.72f, -2.64f)); }},
        {"initial position coordinate missing",
         open + "<Free><InitialPosition y='2' z='3'/></Free></Camera>",
         {Missing("x", "InitialPosition")},
         [](const CCamera& c) { ExpectNear(CameraMatrix(c).pos, V3(7.46f, 8.72f, -2.64f)); }},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework is global, so it is reset before each row; otherwise a camera or error
        // flag from the previous row would decide this one.
        ResetFramework();
        // <Worlds/> stands before the camera section because the camera needs the level container
        // that it creates.
        TestApp& a = MakeApp("<Config><Worlds/>" + c.xml + "</Config>");
        // True also for rows with errors: a bad section is reported through the messages and the
        // configuration error flag, not through the result.
        EXPECT_TRUE(a.ReadConfiguration());
        EXPECT_EQ(Platform::GetHeadlessMessages(), c.messages);
        EXPECT_EQ(Framework().configurationError, !c.messages.empty());
        // The section stack must be unwound even when a section was refused halfway, or the
        // elements after it would be attributed to the wrong section.
        EXPECT_EQ(a.GetCurrentSection(), nullptr);
        // A camera exists even after an error in its section. The assertion guards the dereference
        // below.
        ASSERT_NE(Framework().camera, nullptr);
        c.check(*Framework().camera);
    }

    // Without a level container the section is refused and no camera is made.
    ResetFramework();
    // The same two sections in reverse order: <Camera> is reached before <Worlds/> has made the
    // container. The refusal is silent, and reading still succeeds.
    TestApp& a = MakeApp(std::string("<Config>") + kCameraOpen + "</Camera><Worlds/></Config>");
    EXPECT_TRUE(a.ReadConfiguration());
    EXPECT_EQ(Framework().camera, nullptr);
    EXPECT_TRUE(Platform::GetHeadlessMessages().empty());
}

TEST_F(CameraTest, CreatePlacesTheCameraAndNeedsTheCrossHair) {
    CCamera& c = Make();
    const Engine::Matrix m = CameraMatrix(c);
    ExpectNear(m.pos, V3(7.46f, 8.72f, -2.64f));
    ExpectNear(m.at, V3(0, 0, -1));
    // The frame's right is up x at, so with y up and -z ahead it is -x. Panning and picking depend
    // on this sign.
    ExpectNear(m.right, V3(-1, 0, 0));
    EXPECT_FLOAT_EQ(c.GetEngineCamera()->nearClip, 0.1f);
    EXPECT_FLOAT_EQ(c.GetEngineCamera()->farClip, 3000.0f);
    EXPECT_NE(c.crossHair, nullptr);
    EXPECT_TRUE(c.path->IsLoaded());
    EXPECT_FALSE(Framework().configurationError);

    // Removed after the first camera has loaded its texture, so just the second Create meets the
    // missing file. The check on the result makes sure there was a file to remove.
    ASSERT_EQ(std::remove(Path("MODELS/TEXTURES/TARGET.BMP").c_str()), 0);
    CCamera missing(1.0f);
    EXPECT_FALSE(missing.Create(640, 480, true));
    EXPECT_EQ(Platform::GetHeadlessMessages(),
              std::vector<std::string>{"Texture not found : 'TARGET.BMP'"});
    EXPECT_TRUE(Framework().configurationError);
}

// The steps build on each other: a drag starts from the orientation the previous one left. In this
// mode one unit of mouse movement turns the camera by 0.2 degrees.
TEST_F(CameraTest, FreeModeRotatesPansAndDollies) {
    CCamera& c = Make();
    const V3 start = CameraMatrix(c).pos;

    // Buttons up: the deltas are left for others.
    Drag(30, 40, false, false);
    c.Update(0.01f);
    // Free reads the mouse just while a button is down. Clearing the deltas here would take them
    // away from other users of the input.
    EXPECT_FLOAT_EQ(Input().mouseDeltaX, 30.0f);
    ExpectNear(CameraMatrix(c).at, V3(0, 0, -1));

    // Pitch stops at 89 degrees however far the mouse goes, and the position stays.
    for (float dy : {1000.0f, 1000.0f}) {
        // 1000 units would be 200 degrees. The second round starts at the limit and shows that
        // repeated pushing neither turns past 89 degrees nor shifts the camera.
        Drag(0, dy, true, false);
        c.Update(0.01f);
        EXPECT_FLOAT_EQ(Input().mouseDeltaY, 0.0f); // read and cleared
        EXPECT_FLOAT_EQ(c.freePitch, 89.0f);
        EXPECT_NEAR(std::fabs(CameraMatrix(c).at.y), std::sin(89.0f * 3.14159265f / 180.0f),
                    1e-4f);
        ExpectNear(CameraMatrix(c).pos, start);
    }
    // Keeps the sign that the comparison above ignores, so that the opposite limit can be checked
    // as its mirror image.
    const float upAt89 = CameraMatrix(c).at.y;
    Drag(0, -2000, true, false);
    c.Update(0.01f);
    EXPECT_FLOAT_EQ(c.freePitch, -89.0f);
    EXPECT_NEAR(CameraMatrix(c).at.y, -upAt89, 1e-4f);
    // 445 x 0.2 = 89 degrees, exactly the way back from -89 to level. The yaw and pan steps below
    // rely on a level camera.
    Drag(0, 445, true, false); // back to level
    c.Update(0.01f);
    EXPECT_NEAR(c.freePitch, 0.0f, 1e-4f);
    EXPECT_NEAR(CameraMatrix(c).at.y, 0.0f, 1e-4f);

    // Yaw: a quarter turn about the vertical.
    Drag(450, 0, true, false);
    // 450 x 0.2 = 90 degrees. The view must stay level and end perpendicular to where it pointed
    // before.
    c.Update(0.01f);
    const Engine::Matrix turned = CameraMatrix(c);
    EXPECT_NEAR(turned.at.y, 0.0f, 1e-4f);
    EXPECT_NEAR(Engine::Dot(turned.at, V3(0, 0, -1)), 0.0f, 1e-4f);
    ExpectNear(turned.pos, start);

    // Pan with left CTRL: along right and up, by the deltas times the scale and 0.1.
    Drag(10, 5, true, false, true);
    c.Update(0.01f);
    // Deltas of 10 and 5 give 10 x 0.1 = 1 along right and 5 x 0.1 = 0.5 along up. The axes read
    // before the pan can be used because panning does not turn the camera.
    ExpectNear(CameraMatrix(c).pos, start + turned.right * 1.0f + turned.up * 0.5f);

    // Dolly with the right button: dy x -0.1 along at.
    const V3 before = CameraMatrix(c).pos;
    Drag(0, 20, false, true);
    c.Update(0.01f);
    ExpectNear(CameraMatrix(c).pos, before + turned.at * -2.0f);
    EXPECT_EQ(c.previousMode, CCamera::ModeFree);
}

// The character stays put and faces +z, so changes in the view come from the mouse alone. The
// camera is derived from the character's position, a yaw, a pitch and a distance.
TEST_F(CameraTest, FollowStaysBehindTheCharacterWithinItsLimits) {
    CCamera& c = Make();
    const V3 p(2, 0, 3);
    // The character is set before the first update in Follow mode, since an update without one
    // would fall back to Free.
    c.Follow(&MakeCharacter(p));
    EXPECT_EQ(c.initiallyHidden, 0);
    c.SetMode(CCamera::ModeFollow);

    // Zeroes the shared input so that the first update shows the default placement.
    Drag(0, 0, false, false);
    c.Update(0.01f);
    // 3 behind along the character's heading and 1 up, whatever the model's scale.
    Engine::Matrix m = CameraMatrix(c);
    ExpectNear(m.pos, p + V3(0, 1, -3));
    ExpectNear(m.at, V3(0, 0, 1));

    // Left drag: yaw by -dx, pitch by dy held at the limits.
    Drag(-90, 1000, true, false);
    c.Update(0.01f);
    // In this mode one unit is one degree: -(-90) = 90. The pitch, pushed by 1000, stops at its
    // upper limit in the same update.
    EXPECT_FLOAT_EQ(c.followYaw, 90.0f);
    EXPECT_FLOAT_EQ(c.followPitch, CCamera::kDefaultMaxVAngle);
    m = CameraMatrix(c);
    // The offset of 1 runs along the camera's own up and not the world's, so at a steep pitch it
    // also shifts the camera sideways.
    ExpectNear(m.pos, p - m.at * 3.0f + m.up * 1.0f);
    EXPECT_NEAR(std::fabs(m.at.y), std::sin(CCamera::kDefaultMaxVAngle * 3.14159265f / 180.0f),
                1e-4f);
    EXPECT_NEAR(m.at.z, 0.0f, 1e-4f); // a quarter turn from the heading
    Drag(0, -1000, true, false);
    c.Update(0.01f);
    EXPECT_FLOAT_EQ(c.followPitch, CCamera::kDefaultMinVAngle);

    // Right drag: distance by dy x 0.04, held at the limits.
    Drag(0, 25, false, true);
    c.Update(0.01f);
    // 25 x 0.04 = 1, added to the default distance of 3. The next drag would add 40 and is cut to
    // the maximum.
    EXPECT_FLOAT_EQ(c.followDistance, 4.0f);
    Drag(0, 1000, false, true);
    c.Update(0.01f);
    EXPECT_FLOAT_EQ(c.followDistance, CCamera::kDefaultMaxDistance);
    m = CameraMatrix(c);
    ExpectNear(m.pos, p - m.at * CCamera::kDefaultMaxDistance + m.up * 1.0f);
    Drag(0, -1000, false, true);
    c.Update(0.01f);
    EXPECT_FLOAT_EQ(c.followDistance, CCamera::kDefaultMinDistance);
    EXPECT_EQ(c.GetMode(), CCamera::ModeFollow);
}

// Here the mouse turns the character and the camera takes its heading from it. The first update
// after entering is special, so the test checks it separately.
TEST_F(CameraTest, FpsLooksFromTheEyesAndTurnsTheCharacter) {
    CCamera& c = Make();
    const V3 p(2, 0, 3);
    CGameClump& body = MakeCharacter(p);
    c.Follow(&body);
    c.SetMode(CCamera::ModeFps);

    // Entering: the deltas are dropped, the character does not turn and is hidden.
    Drag(30, 20, false, false);
    c.Update(0.01f);
    Engine::Matrix m = CameraMatrix(c);
    ExpectNear(m.pos, p + V3(0, 1.6f, 0));
    // The camera still points the way Create turned it, although the character faces +z. It takes
    // over the heading at the next update.
    ExpectNear(m.at, V3(0, 0, -1));
    ExpectNear(m.right, V3(-1, 0, 0));
    // Normalised because the character's matrix carries its scale.
    ExpectNear(Engine::Normalize(Engine::GetFrameLTM(body.GetFrame()).at), V3(0, 0, 1));
    EXPECT_EQ(body.IsVisible(), 0);
    // Cleared with both buttons up: unlike Free and Follow, this mode uses the mouse without a
    // button.
    EXPECT_FLOAT_EQ(Input().mouseDeltaX, 0.0f);

    // Then dx turns the character by -0.5 degrees each and the camera looks along its heading.
    Drag(20, 0, false, false);
    c.Update(0.01f);
    const V3 heading = Engine::Normalize(Engine::GetFrameLTM(body.GetFrame()).at);
    // The arc cosine gives the size of the turn, 20 x 0.5 = 10 degrees, but not its side. The yaw
    // below settles that with -10.
    EXPECT_NEAR(std::acos(Engine::Dot(heading, V3(0, 0, 1))) * 180.0f / 3.14159265f, 10.0f,
                1e-2f);
    EXPECT_FLOAT_EQ(c.followYaw, -10.0f);
    m = CameraMatrix(c);
    ExpectNear(m.at, heading);
    ExpectNear(m.pos, p + V3(0, 1.6f, 0));

    // The pitch is held within 80 degrees.
    Drag(0, 500, false, false);
    c.Update(0.01f);
    EXPECT_FLOAT_EQ(c.fpsPitch, 80.0f);
    m = CameraMatrix(c);
    EXPECT_NEAR(std::fabs(m.at.y), std::sin(80.0f * 3.14159265f / 180.0f), 1e-4f);
    // Unit length and a right angle between at and up show that a steep pitch does not skew or
    // stretch the matrix.
    EXPECT_NEAR(Engine::Length(m.at), 1.0f, 1e-4f);
    EXPECT_NEAR(Engine::Dot(m.at, m.up), 0.0f, 1e-4f);

    // Leaving for Free shows the character again.
    c.SetMode(CCamera::ModeFree);
    c.Update(0.01f);
    EXPECT_EQ(body.IsVisible(), 1);

    // A character hidden when it began to be followed is neither hidden nor shown.
    body.SetVisible(0);
    // Follow records the visibility at the moment of the call, so the character has to be hidden
    // first. Leaving FPS then has no reason to show it.
    c.Follow(&body);
    EXPECT_EQ(c.initiallyHidden, 1);
    c.SetMode(CCamera::ModeFps);
    c.Update(0.01f);
    c.SetMode(CCamera::ModeFree);
    c.Update(0.01f);
    EXPECT_EQ(body.IsVisible(), 0);
}

// Both modes need a character. The update that finds none switches to Free and records the mode it
// gave up as the previous one.
TEST_F(CameraTest, FollowAndFpsWithoutACharacterFallBackToFree) {
    CCamera& c = Make();
    const Engine::Matrix before = CameraMatrix(c);
    for (int mode : {CCamera::ModeFollow, CCamera::ModeFps}) {
        SCOPED_TRACE(mode);
        c.SetMode(mode);
        // A drag with both buttons down would move a Free camera. The unchanged matrix shows that
        // the update that falls back does not also run Free's movement.
        Drag(10, 10, true, true);
        c.Update(0.01f);
        EXPECT_EQ(c.GetMode(), CCamera::ModeFree);
        EXPECT_EQ(c.previousMode, mode);
        ExpectNear(CameraMatrix(c).pos, before.pos);
        ExpectNear(CameraMatrix(c).at, before.at);
    }
}

// Steps the flight in fixed slices of 0.05 seconds and checks each position until the mode changes
// by itself.
TEST_F(CameraTest, PathFliesAlongTheSplineThenHandsOverToFps) {
    CCamera& c = Make();
    c.SetMode(CCamera::ModePath);
    float elapsed = 0.0f;
    float lastZ = -1e9f;
    // The five second bound ends the loop if the flight never finishes; the expected length is 1.8
    // seconds.
    while (c.GetMode() == CCamera::ModePath && elapsed < 5.0f) {
        c.Update(0.05f);
        elapsed += 0.05f;
        // The update that ends the flight has already left Path mode, so its matrix is not held to
        // the checks below.
        if (c.GetMode() != CCamera::ModePath)
            break;
        // The test spline runs along +z at x = 0, 3 m up; the camera looks ahead along it.
        const Engine::Matrix m = CameraMatrix(c);
        EXPECT_NEAR(m.pos.x, 0.0f, 1e-3f);
        EXPECT_NEAR(m.pos.y, 3.0f, 1e-3f);
        EXPECT_GT(m.pos.z, lastZ);
        lastZ = m.pos.z;
        ExpectNear(m.at, V3(0, 0, 1), 1e-3f);
    }
    // The end is noticed at an update, so the measured time may differ by one step of 0.05. The
    // extra 0.001 absorbs rounding in the sum.
    EXPECT_NEAR(elapsed, 1.8f, 0.051f);
    // The mode still reads FPS although nobody is followed, because the fallback to Free happens
    // in the next update.
    EXPECT_EQ(c.GetMode(), CCamera::ModeFps);
    EXPECT_EQ(c.previousMode, CCamera::ModePath);
    EXPECT_GT(CameraMatrix(c).pos.z, 4.0f); // near the end of the line

    // The parameter is not reset: Path again ends at its first update.
    c.SetMode(CCamera::ModePath);
    c.Update(0.01f);
    EXPECT_EQ(c.GetMode(), CCamera::ModeFps);
}

TEST_F(CameraTest, MissingSplineIsReportedAndPathEndsAtOnce) {
    // The spline is loaded by Create, so the file has to be gone before Make.
    ASSERT_EQ(std::remove(Path("MODELS/gyrewood/spline.zbn").c_str()), 0);
    // Capturing must surround Make: this problem goes to the error stream and not to the message
    // list.
    testing::internal::CaptureStderr();
    CCamera& c = Make();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Camera spline not found : 'models\\gyrewood\\spline.zbn'"),
              std::string::npos);
    // A missing spline is tolerated, whereas a missing cross-hair texture makes Create fail.
    EXPECT_FALSE(Framework().configurationError);
    EXPECT_FALSE(c.path->IsLoaded());
    const V3 start = CameraMatrix(c).pos;
    c.SetMode(CCamera::ModePath);
    c.Update(0.01f);
    // Without a spline the flight is over at its first update, and the camera is left where it
    // was.
    EXPECT_EQ(c.GetMode(), CCamera::ModeFps);
    ExpectNear(CameraMatrix(c).pos, start);
}

// One camera goes through a chain of states, so later steps rely on the sequence, viewpoints and
// index that earlier ones left.
TEST_F(CameraTest, FixedViewpointsAndModeStepping) {
    CCamera& c = Make();
    // The default sequence starts on Follow; without a viewpoint 'c' skips Fixed.
    std::vector<int> modes;
    for (int i = 0; i < 4; ++i) {
        c.NextMode();
        modes.push_back(c.GetMode());
    }
    // The current place in 2, 3, 1, 5 is the first entry, so stepping gives 3 and 1, passes over 5
    // for lack of viewpoints, and wraps round to 2 and 3.
    EXPECT_EQ(modes, (std::vector<int>{3, 1, 2, 3}));
    c.NextFixedCamera(); // no viewpoint: nothing
    EXPECT_EQ(c.GetMode(), CCamera::ModeFps);

    // Fixed without a viewpoint falls back to Free.
    c.SetMode(CCamera::ModeFixed);
    c.Update(0.01f);
    EXPECT_EQ(c.GetMode(), CCamera::ModeFree);
    EXPECT_EQ(c.previousMode, CCamera::ModeFixed);

    // A sequence of nothing but Fixed without viewpoints: 'c' stops and changes nothing.
    c.switchSequence[0] = c.switchSequence[1] = CCamera::ModeFixed;
    c.sequenceCount = 2;
    // Skipping Fixed must end after a round through the sequence; with nothing else to choose it
    // would otherwise loop forever.
    c.NextMode();
    EXPECT_EQ(c.GetMode(), CCamera::ModeFree);
    c.sequenceCount = 0;
    c.NextMode(); // an empty sequence too
    EXPECT_EQ(c.GetMode(), CCamera::ModeFree);

    AddViewpoint(nullptr, "0", "-5");
    AddViewpoint("Window", "5", "0");
    c.NextMode(); // count 0 still: nothing
    // The two Fixed entries written earlier are still in the array, so restoring the count brings
    // them back, now with viewpoints to show.
    c.sequenceCount = 2;
    c.NextMode();
    EXPECT_EQ(c.GetMode(), CCamera::ModeFixed);

    // Tab steps to the next viewpoint; the camera takes its frame.
    c.NextFixedCamera();
    // The index started at 0. With two viewpoints the step after this one wraps round to 0 again.
    EXPECT_EQ(c.fixedIndex, 1);
    c.Update(0.01f);
    Engine::Matrix m = CameraMatrix(c);
    ExpectNear(m.pos, V3(5, 5, 0));
    ExpectNear(m.at, Engine::Normalize(V3(-5, -5, 0)));
    c.NextFixedCamera();
    EXPECT_EQ(c.fixedIndex, 0);
    c.Update(0.01f);
    ExpectNear(CameraMatrix(c).pos, V3(0, 5, -5));
    EXPECT_EQ(c.previousMode, CCamera::ModeFixed);

    // The name of the viewpoint is printed in Fixed mode only.
    Framework().font = new CGameFont;
    // The font is opened on this camera, which is why TearDown deletes it before the camera.
    ASSERT_TRUE(Framework().font->Load(c.GetEngineCamera()));
    Engine::UseRecordingDevice();
    Engine::RecordingDevice* device = Engine::GetRecordingDevice();
    // Drops whatever was recorded so far, so the count below covers just this overlay.
    device->Clear();
    ASSERT_TRUE(c.BeginUpdate());
    c.RenderOverlay();
    c.EndUpdate();
    ASSERT_EQ(device->Draws().size(), 1u);
    // The name has eight characters, but the space draws nothing: seven glyphs of six vertices,
    // two triangles each, make 42.
    EXPECT_EQ(device->Draws()[0]->vertices2D.size(), 6u * 7u); // "Camera 0": seven glyphs
    device->Clear();
    c.SetMode(CCamera::ModeFree);
    ASSERT_TRUE(c.BeginUpdate());
    c.RenderOverlay();
    c.EndUpdate();
    EXPECT_TRUE(device->Draws().empty());
}

// The overlay keeps its four vertices between frames, so Resize has to rewrite them. The second
// half records one draw to check what reaches the device.
TEST_F(CameraTest, CrossHairCoversTheRasterAndFollowsEachResize) {
    CCamera& c = Make();
    // Reads the live vertices at each call, so the same helper serves before and after a resize.
    auto corners = [&] {
        std::vector<float> xy;
        for (const Engine::Im2DVertex& v : c.overlayVertices) {
            xy.push_back(v.x);
            xy.push_back(v.y);
        }
        return xy;
    };
    // The corner order is top left, bottom right, bottom left, top right. The texture coordinates
    // and the index list further down depend on it.
    EXPECT_EQ(corners(), (std::vector<float>{0, 0, 640, 480, 0, 480, 640, 0}));
    EXPECT_FLOAT_EQ(c.overlayVertices[1].u, 1.0f);
    EXPECT_FLOAT_EQ(c.overlayVertices[2].v, 1.0f);
    EXPECT_FLOAT_EQ(c.overlayVertices[3].u, 1.0f);
    EXPECT_FLOAT_EQ(c.overlayVertices[3].v, 0.0f);
    c.Resize(Platform::Rect{0, 0, 800, 600});
    EXPECT_EQ(corners(), (std::vector<float>{0, 0, 800, 600, 0, 600, 800, 0}));
    EXPECT_EQ(c.GetEngineCamera()->raster->width, 800);
    EXPECT_FLOAT_EQ(c.GetEngineCamera()->viewWindowX, 1.0f);
    // The vertical window follows the raster's shape, 600 / 800 = 0.75, while the horizontal one
    // stays at 1.
    EXPECT_FLOAT_EQ(c.GetEngineCamera()->viewWindowY, 0.75f);
    c.Resize(Platform::Rect{0, 0, 320, 200});
    EXPECT_EQ(corners(), (std::vector<float>{0, 0, 320, 200, 0, 200, 320, 0}));

    Engine::UseRecordingDevice();
    Engine::RecordingDevice* device = Engine::GetRecordingDevice();
    device->Clear();
    c.SetMode(CCamera::ModeFps);
    ASSERT_TRUE(c.BeginUpdate());
    c.RenderOverlay();
    Framework().paused = true; // the HUD's pause hides the overlay
    c.RenderOverlay();
    Framework().paused = false;
    c.EndUpdate();
    // Two calls but one draw: the call made while paused adds nothing.
    ASSERT_EQ(device->Draws().size(), 1u);
    const Engine::RecordedCall& quad = *device->Draws()[0];
    EXPECT_EQ(quad.primitive, Engine::PrimTriList);
    // The triangles share the diagonal from bottom right to top left, and together they cover the
    // raster.
    EXPECT_EQ(quad.indices, (std::vector<uint16_t>{2, 1, 0, 1, 3, 0}));
    ASSERT_EQ(quad.vertices2D.size(), 4u);
    EXPECT_FLOAT_EQ(quad.vertices2D[1].x, 320.0f);
    EXPECT_EQ(quad.vertices2D[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(quad.states[Engine::StateTextureRaster], reinterpret_cast<intptr_t>(c.crossHair));
    // Depth testing and writing are off for the draw so that the scene cannot hide the overlay.
    // They must be on again afterwards, or the next scene would be drawn without depth.
    EXPECT_EQ(quad.states[Engine::StateZTest], 0);
    EXPECT_EQ(quad.states[Engine::StateZWrite], 0);
    EXPECT_EQ(Engine::GetRenderState(Engine::StateZTest), 1);
    EXPECT_EQ(Engine::GetRenderState(Engine::StateZWrite), 1);
}

// A copy has its own engine camera and frame but points to the original's raster. The test changes
// the original after copying to show what CopyViewFrom carries over.
TEST_F(CameraTest, WorldCopySharesTheRastersAndTakesTheView) {
    CCamera& c = Make(2.0f);
    c.SetMode(CCamera::ModeFollow);
    c.Follow(&MakeCharacter(V3(1, 0, 1)));
    Engine::SetCameraNearClip(c.GetEngineCamera(), 0.5f);
    // The near clip is set in the engine camera and in the field, since setting one does not show
    // in the other and the copy's field is checked below.
    c.nearClip = 0.5f;
    {
        CCamera copy(c);
        ASSERT_NE(copy.GetEngineCamera(), nullptr);
        EXPECT_NE(copy.GetEngineCamera(), c.GetEngineCamera());
        EXPECT_EQ(copy.GetEngineCamera()->raster, c.GetEngineCamera()->raster);
        EXPECT_FLOAT_EQ(copy.scale, 2.0f);
        EXPECT_FLOAT_EQ(copy.nearClip, 0.5f);
        EXPECT_FLOAT_EQ(copy.followDistance, 6.0f);
        EXPECT_EQ(copy.GetMode(), CCamera::ModeFollow);
        // These pointers stay null, so the copy neither follows the character nor holds the
        // cross-hair and spline of the original.
        EXPECT_EQ(copy.character, nullptr);
        EXPECT_EQ(copy.crossHair, nullptr);
        EXPECT_EQ(copy.path, nullptr);

        Drag(0, 0, false, false);
        // Moves the original behind the character. The copy follows nobody and gets the new place
        // just through CopyViewFrom.
        c.Update(0.01f);
        c.Resize(Platform::Rect{0, 0, 800, 600});
        Engine::SetCameraFarClip(c.GetEngineCamera(), 77.0f);
        copy.CopyViewFrom(c);
        const Engine::Camera* e = copy.GetEngineCamera();
        ExpectNear(Engine::GetFrameLTM(e->frame).pos, CameraMatrix(c).pos);
        ExpectNear(Engine::GetFrameLTM(e->frame).at, CameraMatrix(c).at);
        EXPECT_FLOAT_EQ(e->farClip, 77.0f);
        EXPECT_FLOAT_EQ(e->viewWindowX, 1.0f);
        EXPECT_FLOAT_EQ(e->viewWindowY, 0.75f);
        // The size comes from the resize made after the copy, so the copy shows the current raster
        // and not a stale one.
        EXPECT_EQ(e->raster->width, 800);
    }
    // The copy left the shared rasters to the main camera.
    EXPECT_EQ(c.GetEngineCamera()->raster->width, 800);
}

// A world of a 20 x 20 floor (two triangles, up) and a wall triangle at z = 5 facing -z.
void WritePickWorld(const std::string& path) {
    Engine::Geometry* g = Engine::CreateGeometry(7, 3, Engine::GeometryPositions);
    g->positions = {{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10},
                    {-3, 0, 5},    {0, 4, 5},    {3, 0, 5}};
    // The winding decides the normals. For 0, 2, 1 the edges (20, 0, 20) and (20, 0, 0) have the
    // cross product (0, 400, 0), which is up; for 4, 5, 6 it is (0, 0, -24), which is -z.
    const int corners[3][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}};
    Engine::Material* m = Engine::CreateMaterial();
    for (int t = 0; t < 3; ++t) {
        for (int k = 0; k < 3; ++k)
            g->triangles[t].v[k] = uint16_t(corners[t][k]);
        Engine::SetTriangleMaterial(g, t, m);
    }
    Engine::DestroyMaterial(m);
    g->bounding = Engine::ComputeMorphTargetSphere(g);
    Engine::World* w = Engine::CreateWorld();
    w->sectors.push_back({g});
    // The floor's corners lie about 14.14 from the origin, so a radius of 15 encloses the whole
    // world.
    w->bounding = {{0, 0, 0}, 15.0f};
    Engine::Stream* s = Engine::OpenFileStream(path.c_str(), Engine::StreamAccess::Write);
    // A fatal failure leaves just this helper. The caller would then notice the missing world when
    // it reads the configuration.
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Engine::WriteWorldToStream(w, s));
    ASSERT_TRUE(Engine::CloseStream(s));
    Engine::DestroyWorld(w);
}

TEST_F(CameraTest, PickFindsTheTriangleUnderThePointer) {
    // Written before the configuration is read, since reading <World> loads the file by this name.
    WritePickWorld(Path("pick.bsp"));
    TestApp& a = MakeApp(std::string("<Config><Worlds><World filename='pick.bsp' x='' "
                                     "flags='0'/></Worlds>") +
                         kCameraOpen + "</Camera></Config>");
    ASSERT_TRUE(a.ReadConfiguration());
    ASSERT_TRUE(Platform::GetHeadlessMessages().empty());
    CCamera& c = *Framework().camera;
    CInputManager& in = Input();
    // At the raster's centre the ray runs straight along the camera's at, so the aimed target
    // tells where it must hit.
    in.mouseX = 320; // the raster's centre
    in.mouseY = 240;
    struct Aim {
        const char* what;
        V3 from, target;
        V3 point, normal;
    };
    const std::vector<Aim> aims = {
        {"the wall ahead", {0, 2, -5}, {0, 2, 0}, {0, 2, 5}, {0, 0, -1}},
        {"the floor below", {1, 3, -4}, {1, 0, -1}, {1, 0, -1}, {0, 1, 0}},
        {"the floor's other half", {-6, 2, 2}, {-7, 0, 3}, {-7, 0, 3}, {0, 1, 0}},
    };
    for (const Aim& aim : aims) {
        SCOPED_TRACE(aim.what);
        LookAtFrame(c.GetFrame(), aim.from, aim.target);
        V3 point, normal;
        // Starts non-null so that the null expected below proves Pick writes the pointer for a hit
        // on the world.
        CGameClump* clump = &character; // overwritten
        ASSERT_TRUE(c.Pick(&point, &normal, &clump));
        ExpectNear(point, aim.point, 1e-3f);
        ExpectNear(normal, aim.normal, 1e-4f);
        EXPECT_EQ(clump, nullptr);
        // The camera also keeps the last hit for itself. The miss further down checks that this
        // copy survives.
        ExpectNear(c.pickPoint, aim.point, 1e-3f);
        ExpectNear(c.pickNormal, aim.normal, 1e-4f);
    }

    // A physical clump in front of the floor is the nearest hit and is named.
    CGameClump* box = new CGameClump;
    box->clump = TriangleClump({{-0.25f, 0.0f, -0.25f}});
    box->physical = 1;
    ASSERT_TRUE(Framework().world->AddClump(box)); // the level owns it from here
    // The ray from (1, 3, -4) runs along (0, -1, 1) and after two steps is at (1, 1, -2).
    Engine::GetFrameMatrix(box->GetFrame())->pos = V3(1, 1, -2); // where the ray crosses y = 1
    // The matrix was written directly, so the frame must be marked for its world matrix to be
    // recomputed; otherwise the pick would use the old place.
    Engine::MarkFrameDirty(box->GetFrame());
    LookAtFrame(c.GetFrame(), {1, 3, -4}, {1, 0, -1});
    V3 point;
    CGameClump* clump = nullptr;
    ASSERT_TRUE(c.Pick(&point, nullptr, &clump));
    EXPECT_EQ(clump, box);
    // The floor lies on the same ray at y = 0, so a height of 1 proves that the nearer hit wins.
    // The null normal shows that this output is optional.
    EXPECT_NEAR(point.y, 1.0f, 1e-3f);

    // Over the sky: false, and the kept pick stays.
    const V3 kept = c.pickPoint;
    LookAtFrame(c.GetFrame(), {0, 2, -5}, {0, 3, -9});
    // A value no pick here would give, so an output written on a miss would show.
    point = V3(9, 9, 9);
    EXPECT_FALSE(c.Pick(&point, nullptr, nullptr));
    ExpectNear(point, V3(9, 9, 9));
    ExpectNear(c.pickPoint, kept);

    // Off the centre: an eighth of the half-width right at view window 0.5 and 10 units out, on
    // the screen's right, which is the frame's -right (-x for a camera looking along +z).
    LookAtFrame(c.GetFrame(), {0, 2, -5}, {0, 2, 0});
    in.mouseX = 360;
    ASSERT_TRUE(c.Pick(&point, nullptr, nullptr));
    // (360 - 320) / 320 = 0.125, times 0.5 and 10 units gives 0.625. The height stays 2 because
    // the pointer is vertically centred.
    ExpectNear(point, V3(-0.625f, 2, 5), 1e-3f);
}

// The frame loop steps the camera from the C and Tab keys and moves it with the mouse.
TEST_F(CameraTest, KeysAndMouseInTheFrameLoop) {
    TestApp& a = MakeApp(std::string("<Config><Worlds/>") + kCameraOpen +
                         "<Fixed><Name value='Hall'/><Position x='0' y='5' z='-5'/>"
                         "<Target x='0' y='0' z='0'/></Fixed></Camera></Config>");
    std::vector<int> modes;
    V3 atBeforeDrag, atAfterDrag;
    // Records the mode once per update, before the camera may fall back to Free in that frame;
    // that is how 3 and 2 become visible without a character.
    a.onUpdate = [&](float) {
        modes.push_back(GetCameraMode());
        if (a.idles == 12)
            atBeforeDrag = CameraMatrix(*Framework().camera).at;
    };
    // The camera is released when the loop stops, so its last direction has to be taken in this
    // hook.
    a.onTerminate = [&] { atAfterDrag = CameraMatrix(*Framework().camera).at; };
    // Frames run at 0, 10, 20, ...; the Tab latch ends with the key's release, so Tab is held
    // over a frame.
    options.script = {At(5, ScriptEvent::KeyDown, SDLK_c),   At(6, ScriptEvent::KeyUp, SDLK_c),
                      At(25, ScriptEvent::KeyDown, SDLK_c),  At(26, ScriptEvent::KeyUp, SDLK_c),
                      At(45, ScriptEvent::KeyDown, SDLK_c),  At(46, ScriptEvent::KeyUp, SDLK_c),
                      At(65, ScriptEvent::KeyDown, SDLK_c),  At(66, ScriptEvent::KeyUp, SDLK_c),
                      At(85, ScriptEvent::KeyDown, SDLK_TAB), At(92, ScriptEvent::KeyUp, SDLK_TAB),
                      At(95, ScriptEvent::KeyDown, SDLK_c),  At(96, ScriptEvent::KeyUp, SDLK_c),
                      At(125, ScriptEvent::LeftDown, 0, 320, 240),
                      At(135, ScriptEvent::MouseMove, 0, 370, 240, 50, 0),
                      At(145, ScriptEvent::LeftUp, 0, 370, 240)};
    // With a frame every 10 units, 17 frames reach 160, past the button's release at 145.
    options.maxFrames = 17;
    EXPECT_EQ(Run(), 0);
    // Guards the range of eleven below against running past the end.
    ASSERT_GE(modes.size(), 11u);
    // FPS and Follow have no character and hand over to Free in the same frame.
    EXPECT_EQ(std::vector<int>(modes.begin(), modes.begin() + 11),
              (std::vector<int>{1, 3, 1, 1, 1, 5, 5, 2, 1, 5, 3}));
    EXPECT_EQ(Framework().camera, nullptr); // released at the stop
    // 50 units at 0.2 degrees turn the view by 10 degrees, which moves the tip of a unit vector by
    // about 0.17. The last C press led through FPS back to Free, so the drag is handled there.
    EXPECT_GT(Engine::Length(atAfterDrag - atBeforeDrag), 0.1f);
    EXPECT_NEAR(atAfterDrag.y, atBeforeDrag.y, 1e-4f); // a turn about the vertical
    EXPECT_FALSE(a.log.empty());
}

} // namespace
