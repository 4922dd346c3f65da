// Characters in a running application: the "Character" sections become profiles, the camera
// follows the first character once the application has started, and the release frees the
// profiles.

#include "CharacterTestRig.h"
#include "TestApp.h"

#include "framework/objects/Character.h"
#include "framework/objects/CharacterProfile.h"

#include <memory>

using namespace FrameworkTests;
using namespace CharacterTests;

namespace {

// Runs an application for three frames with two characters that are created in onInit, updated in
// onUpdate and released in onTerminate. The callbacks copy what they observe into locals of the
// test, which are compared after Run() returns, when the profile count is already back to zero.
class CharacterAppTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        WriteRigFiles();
        // Any model does for the muzzle flash.
        ASSERT_TRUE(WriteRigModel("MODELS/FIRE.DFF"));
        ASSERT_TRUE(WriteBmp(Path("MODELS/TEXTURES/PARTICLE.PNG"), 8, 8, 255, 255, 255));
    }
    // The profiles point at entries of the animation cache, so they are released before the cache
    // is reset.
    void TearDown() override {
        ReleaseCharacterProfiles();
        ResetAnimationCache();
        AppFixture::TearDown();
    }
};

TEST_F(CharacterAppTest, TheCameraFollowsTheFirstCharacterAndTheReleaseFreesTheProfiles) {
    TestApp& a =
        MakeApp("<Config><Worlds/>" + RigSection("Red") + RigSection("Blue") + "</Config>");
    // Declared outside the callbacks so that both objects outlive Run() and first.get() can still
    // be compared afterwards.
    std::unique_ptr<CCharacter> first, second;
    a.onInit = [&] {
        first.reset(new CCharacter);
        first->SetProfile("Red", V3(0.0f, 1.0f, 0.0f));
        second.reset(new CCharacter);
        second->SetProfile("blue", V3(1.0f, 1.0f, 0.0f));
    };
    CGameClump* followed = nullptr;
    int profiles = 0;
    std::string secondProfile;
    a.onUpdate = [&](float dt) {
        followed = Framework().camera ? Framework().camera->character : nullptr;
        profiles = GetCharacterProfileCount();
        // Copies the text, because the profile that holds it is freed before the expectation reads
        // it.
        secondProfile = second->profile ? second->profile->name : "";
        first->Update(dt);
        second->Update(dt);
    };
    a.onTerminate = [&] {
        first->Release();
        second->Release();
    };
    options.maxFrames = 3;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(a.updates.size(), 3u);
    EXPECT_EQ(followed, first.get());
    EXPECT_EQ(profiles, 2);
    EXPECT_EQ(secondProfile, "Blue"); // found ignoring case
    EXPECT_EQ(GetCharacterProfileCount(), 0);
    EXPECT_TRUE(Platform::GetHeadlessMessages().empty());
}

} // namespace
