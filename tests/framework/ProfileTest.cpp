// Character profiles read from "Character" sections of config.xml: values, scaling, the
// animation kinds and every message.

#include "CharacterTestRig.h"
#include "TestApp.h"

using namespace FrameworkTests;
using namespace CharacterTests;

namespace {

// Messages are compared as whole strings, so the quotes, the line break and the wording must match
// the reader's output character for character. Missing("heigth", "Geometry") gives 'heigth'
// attribute not found in 'Geometry' section., then the request to update the file on a second
// line.
std::string Missing(const char* attribute, const char* section) {
    return std::string("'") + attribute + "' attribute not found in '" + section +
           "' section.\nPlease update your XML file";
}
// Kept apart from Missing because this text has no space between the closing quote and the word
// section. The messages for slideIntensity, slideCreaseYComponent, accuracy and sphereRadius are
// expected in this form, while gravity, from the same element, is expected in the form Missing
// builds.
std::string MissingDynamics(const char* attribute) {
    return std::string("'") + attribute +
           "' attribute not found in 'GlobalDynamics'section.\nPlease update your XML file";
}
// The word is the one the check prints, not a file name; for the aims it ends in Animation, as in
// CrouchAimUpLeftAnimation.
std::string MissingKind(const char* word) {
    return std::string("'") + word +
           "' animation definition not found in XML\nPlease update your XML file";
}

// Profiles and the animation cache are global, so this fixture empties them at the start of every
// Read and again when a test ends. Tests call Read, compare the messages it returns, then inspect
// the profile list through GetCharacterProfile or FindCharacterProfile.
class ProfileTest : public AppFixture {
protected:
    void SetUp() override {
        // The base creates the temporary folder and makes it current. WriteRigFiles is given no
        // path, so it has to come second.
        AppFixture::SetUp();
        WriteRigFiles();
    }
    void TearDown() override {
        // Character data goes first, while the folder and the application still exist. Forget
        // already calls ResetFramework, and the base then calls it again on a fresh state.
        Forget();
        AppFixture::TearDown();
    }
    static void Forget() {
        // Profiles point at cache entries and count among their references, so they are released
        // while the cache is still intact. Resetting the cache first would leave them holding
        // entries that are gone.
        ReleaseCharacterProfiles();
        ResetAnimationCache();
        ResetFramework();
    }
    // Reads <Config><Scale/><Worlds/>xml</Config>; the messages it gave.
    std::vector<std::string> Read(const std::string& xml, float scale = 1.0f) {
        // Starting from nothing lets one test call Read many times; otherwise the messages and
        // profiles of an earlier call would be counted with the new ones.
        Forget();
        // Worlds stands ahead of the sections because a Character section read before it makes no
        // profile, as TheSectionNeedsANameAndALevelContainer shows. std::to_string writes six
        // decimals, so a scale of 2 arrives as 2.000000.
        TestApp& a = MakeApp("<Config><Scale value='" + std::to_string(scale) + "'/><Worlds/>" +
                             xml + "</Config>");
        // Reading succeeds even when attributes or animations are missing: such trouble shows only
        // in the messages and in configurationError, which must be set exactly when there is a
        // message. The null section means none was left open at the end of the file.
        EXPECT_TRUE(a.ReadConfiguration());
        EXPECT_EQ(a.GetCurrentSection(), nullptr);
        EXPECT_EQ(Framework().configurationError, !Platform::GetHeadlessMessages().empty());
        return Platform::GetHeadlessMessages();
    }
};

TEST_F(ProfileTest, ACompleteSectionGivesEveryValueScaled) {
    // A scale other than 1 is needed here, since at 1 a value that missed its multiplication would
    // look the same as a scaled one.
    EXPECT_TRUE(Read(RigSection("RedSoldier"), 2.0f).empty());
    ASSERT_EQ(GetCharacterProfileCount(), 1);
    // Lookup ignores case, yet the profile keeps the name as the XML spells it, which the name
    // comparison below checks.
    const CCharacterProfile* p = FindCharacterProfile("redsoldier");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "RedSoldier");
    EXPECT_FLOAT_EQ(p->scale, 2.0f);
    EXPECT_STREQ(p->clumpFile, kRigModel);
    EXPECT_FLOAT_EQ(p->height, 3.6f);
    EXPECT_FLOAT_EQ(p->width, 1.2f);
    EXPECT_FLOAT_EQ(p->transitionSpeed, 5.0f);
    EXPECT_FLOAT_EQ(p->slideIntensity, 1.0f);
    EXPECT_FLOAT_EQ(p->slideCreaseYComponent, 0.7f); // not scaled
    EXPECT_EQ(p->accuracy, 3);                       // not scaled
    EXPECT_FLOAT_EQ(p->sphereRadius, 0.8f);
    EXPECT_STREQ(p->sphereModel, "Models/World.dff");
    EXPECT_FLOAT_EQ(p->gravity, 19.6f);
    EXPECT_FLOAT_EQ(p->forwardRun, 12.0f);
    EXPECT_FLOAT_EQ(p->forwardWalk, 4.0f);
    EXPECT_FLOAT_EQ(p->lateralWalk, 3.0f);
    // Back to 0 once Actions has closed; a value left over would let a later Speeds element be
    // accepted outside Actions.
    EXPECT_EQ(p->inActions, 0);
    for (int k = 0; k < kAnimationKinds; ++k) {
        SCOPED_TRACE(GetAnimationKindName(k));
        EXPECT_STREQ(p->animationFiles[k], KindFile(k).c_str());
        // Asserted rather than expected because the next check dereferences the entry.
        ASSERT_NE(p->GetAnimation(k), nullptr);
        // Each kind has its own pose: node 0 at x = the kind's index.
        EXPECT_FLOAT_EQ(p->GetAnimation(k)->animation->nodes[0][0].translation.x, float(k));
    }
    EXPECT_EQ(FindCharacterProfile("BlueSoldier"), nullptr);
}

TEST_F(ProfileTest, EachCheckedKindMissingIsNamedByItsWord) {
    // Indexed by animation kind, so the order must follow the kind numbers and a new kind needs
    // its word at the same index. Entry 0 is null because Run gives no message.
    const char* words[kAnimationKinds] = {nullptr,
                                          "Walk",
                                          "Idle",
                                          "StrafeLeft",
                                          "StrafeRight",
                                          "WalkBackward",
                                          "WalkBackwardLeft",
                                          "WalkBackwardRight",
                                          "WalkLeft",
                                          "WalkRight",
                                          "WalkAlert",
                                          "IdleAlert",
                                          "StrafeAlertLeft",
                                          "StrafeAlertRight",
                                          "WalkAlertBackward",
                                          "WalkAlertBackwardLeft",
                                          "WalkAlertBackwardRight",
                                          "WalkAlertLeft",
                                          "WalkAlertRight",
                                          "CrouchAimUpLeftAnimation",
                                          "CrouchAimUpFrontAnimation",
                                          "CrouchAimUpRightAnimation",
                                          "CrouchAimMiddleLeftAnimation",
                                          "CrouchAimMiddleFrontAnimation",
                                          "CrouchAimMiddleRightAnimation",
                                          "CrouchAimDownLeftAnimation",
                                          "CrouchAimDownFrontAnimation",
                                          "CrouchAimDownRightAnimation",
                                          "IdleAimUpLeftAnimation",
                                          "IdleAimUpFrontAnimation",
                                          "IdleAimUpRightAnimation",
                                          "IdleAimMiddleLeftAnimation",
                                          "IdleAimMiddleFrontAnimation",
                                          "IdleAimMiddleRightAnimation",
                                          "IdleAimDownLeftAnimation",
                                          "IdleAimDownFrontAnimation",
                                          "IdleAimDownRightAnimation"};
    for (int k = 0; k < kAnimationKinds; ++k) {
        SCOPED_TRACE(GetAnimationKindName(k));
        // The second argument leaves one kind out of an otherwise complete section, so exactly one
        // message can come back, and its word shows which kind the check looked at.
        const std::vector<std::string> messages = Read(RigSection("Red", k));
        // Run has to be split off: its table entry is null, and building a string from it in
        // MissingKind would be undefined.
        if (k == AnimRun)
            EXPECT_TRUE(messages.empty()); // "Run" is not checked
        else
            EXPECT_EQ(messages, std::vector<std::string>{MissingKind(words[k])});
        // A missing kind does not cost the character its profile: the profile is still listed,
        // with a null entry for that kind.
        const CCharacterProfile* p = FindCharacterProfile("Red");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetAnimation(k), nullptr);
    }
}

TEST_F(ProfileTest, MissingKindsAreReportedInTheCheckOrder) {
    // Only a few kinds: the walks first, then the alerts, then the aims.
    const std::string xml = "<Character name='Few'><Actions><Animations>"
                            "<Animation kind='Idle' file='" +
                            KindFile(AnimIdle) +
                            "'/>"
                            "</Animations></Actions></Character>";
    const std::vector<std::string> messages = Read(xml);
    // Of the 37 kinds, Run is not checked and Idle is given, which leaves 35: eight walks and
    // strafes at 0 to 7, nine alerts at 8 to 16 and eighteen aims at 17 to 34. The size is
    // asserted because the lines below index up to 34.
    ASSERT_EQ(messages.size(), 35u);
    EXPECT_EQ(messages[0], MissingKind("Walk"));
    // The check order is not the order of the kind numbers: WalkLeft is kind 8 but is reported
    // second, straight after Walk.
    EXPECT_EQ(messages[1], MissingKind("WalkLeft"));
    EXPECT_EQ(messages[2], MissingKind("WalkRight"));
    EXPECT_EQ(messages[3], MissingKind("StrafeLeft"));
    EXPECT_EQ(messages[8], MissingKind("WalkAlert"));
    EXPECT_EQ(messages[9], MissingKind("WalkAlertLeft"));
    EXPECT_EQ(messages[17], MissingKind("CrouchAimUpLeftAnimation"));
    EXPECT_EQ(messages[34], MissingKind("IdleAimDownRightAnimation"));
}

// One table row: a label for the failure trace, the XML to read, the exact messages in order, and
// a check run on the resulting profile. An empty message list means that the reader must stay
// silent, not that messages are ignored.
struct Snippet {
    const char* what;
    std::string xml;
    std::vector<std::string> messages;
    std::function<void(const CCharacterProfile&)> check;
};

TEST_F(ProfileTest, Snippets) {
    const std::string walk = KindFile(AnimWalk);
    // Wraps a body in a named section, so a row shows just the element it is about. Rows that need
    // Actions write it themselves, because Speeds and Animation count only inside it.
    const auto section = [](const std::string& body) {
        return "<Character name='P'>" + body + "</Character>";
    };
    // Rows put Animation straight into Actions, without an Animations element. The check for
    // missing kinds goes with that element, so these short sections do not draw the long list of
    // messages seen in MissingKindsAreReportedInTheCheckOrder.
    const std::vector<Snippet> cases = {
        {"geometry without heigth",
         section("<Geometry clump='a.dff' width='1'/>"),
         {Missing("heigth", "Geometry")},
         [](const CCharacterProfile& p) {
             EXPECT_STREQ(p.clumpFile, "a.dff");
             // Width is present in the XML but stays 0: attributes are taken in a fixed order, and
             // reading stops at the first one that is not in its place.
             EXPECT_EQ(p.width, 0.0f);
         }},
        {"geometry without width",
         section("<Geometry clump='a.dff' heigth='1.5'/>"),
         {Missing("width", "Geometry")},
         [](const CCharacterProfile& p) { EXPECT_FLOAT_EQ(p.height, 1.5f); }},
        {"geometry without clump: refused silently",
         section("<Geometry heigth='1' width='1'/>"),
         {},
         [](const CCharacterProfile& p) {
             EXPECT_STREQ(p.clumpFile, "");
             // Without a leading clump nothing else of the element is read, so the height given in
             // the XML is dropped too.
             EXPECT_EQ(p.height, 0.0f);
         }},
        {"geometry attributes by position",
         section("<Geometry clump='a.dff' width='1' heigth='2'/>"),
         {Missing("heigth", "Geometry")},
         [](const CCharacterProfile&) {}},
        {"animator without speed: refused silently",
         section("<GlobalAnimator speed='3'/>"),
         {},
         [](const CCharacterProfile& p) { EXPECT_EQ(p.transitionSpeed, 0.0f); }},
        {"dynamics without slideIntensity",
         section("<GlobalDynamics slideCreaseYComponent='1'/>"),
         {MissingDynamics("slideIntensity")},
         [](const CCharacterProfile&) {}},
        {"dynamics without slideCreaseYComponent",
         section("<GlobalDynamics slideIntensity='2'/>"),
         {MissingDynamics("slideCreaseYComponent")},
         [](const CCharacterProfile& p) { EXPECT_FLOAT_EQ(p.slideIntensity, 2.0f); }},
        {"dynamics without accuracy",
         section("<GlobalDynamics slideIntensity='2' slideCreaseYComponent='1'/>"),
         {MissingDynamics("accuracy")},
         [](const CCharacterProfile&) {}},
        {"dynamics without sphereRadius",
         section("<GlobalDynamics slideIntensity='2' slideCreaseYComponent='1' accuracy='2'/>"),
         {MissingDynamics("sphereRadius")},
         [](const CCharacterProfile& p) { EXPECT_EQ(p.accuracy, 2); }},
        {"dynamics without sphereModel: refused silently",
         section("<GlobalDynamics slideIntensity='2' slideCreaseYComponent='1' accuracy='2' "
                 "sphereRadius='0.3' gravity='9'/>"),
         {},
         [](const CCharacterProfile& p) {
             EXPECT_FLOAT_EQ(p.sphereRadius, 0.3f);
             // Gravity stands where sphereModel was due, so reading ends there and its 9 is not
             // stored. Values ahead of that point, such as the radius, are kept.
             EXPECT_EQ(p.gravity, 0.0f);
         }},
        {"dynamics without gravity",
         section("<GlobalDynamics slideIntensity='2' slideCreaseYComponent='1' accuracy='2' "
                 "sphereRadius='0.3' sphereModel='s.dff'/>"),
         {Missing("gravity", "GlobalDynamics")},
         [](const CCharacterProfile& p) { EXPECT_STREQ(p.sphereModel, "s.dff"); }},
        {"speeds outside actions are ignored",
         section("<Speeds forwardRun='1' forwardWalk='2' lateralWalk='3'/>"),
         {},
         [](const CCharacterProfile& p) { EXPECT_EQ(p.forwardRun, 0.0f); }},
        {"geometry inside actions is ignored",
         section("<Actions><Geometry clump='a.dff' heigth='1' width='1'/></Actions>"),
         {},
         [](const CCharacterProfile& p) { EXPECT_STREQ(p.clumpFile, ""); }},
        {"speeds without forwardRun",
         section("<Actions><Speeds forwardWalk='2'/></Actions>"),
         {Missing("forwardRun", "Speeds")},
         [](const CCharacterProfile&) {}},
        {"speeds without forwardWalk",
         section("<Actions><Speeds forwardRun='2'/></Actions>"),
         {Missing("forwardWalk", "Speeds")},
         [](const CCharacterProfile& p) { EXPECT_FLOAT_EQ(p.forwardRun, 2.0f); }},
        {"speeds without lateralWalk",
         section("<Actions><Speeds forwardRun='2' forwardWalk='1'/></Actions>"),
         {Missing("lateralWalk", "Speeds")},
         [](const CCharacterProfile&) {}},
        {"actions end: speeds ignored again",
         section("<Actions/><Speeds forwardRun='1' forwardWalk='2' lateralWalk='3'/>"),
         {},
         [](const CCharacterProfile& p) { EXPECT_EQ(p.forwardWalk, 0.0f); }},
        {"animation kind in any case, attribute names not looked at",
         section("<Actions><Animation a='walk' b='" + walk + "'/></Actions>"),
         {},
         [&](const CCharacterProfile& p) {
             // Only the positions count: the first value is taken as the kind and the second as
             // the file, whatever the attributes are called.
             EXPECT_NE(p.GetAnimation(AnimWalk), nullptr);
             EXPECT_STREQ(p.animationFiles[AnimWalk], walk.c_str());
         }},
        {"animation with one attribute",
         section("<Actions><Animation kind='Walk'/></Actions>"),
         {"Attribute missing in 'Animation' definition\nPlease update your XML file"},
         [](const CCharacterProfile& p) { EXPECT_EQ(p.GetAnimation(AnimWalk), nullptr); }},
        {"animation without attributes",
         section("<Actions><Animation/></Actions>"),
         {"Attribute missing in 'Animation' definition\nPlease update your XML file"},
         [](const CCharacterProfile&) {}},
        {"animation of an unknown kind is ignored",
         section("<Actions><Animation kind='Swim' file='" + walk + "'/></Actions>"),
         {},
         [](const CCharacterProfile& p) {
             // All kinds are tried, to show that an unknown word does not land in some other
             // kind's place.
             for (int k = 0; k < kAnimationKinds; ++k)
                 EXPECT_EQ(p.GetAnimation(k), nullptr);
         }},
        {"animation file missing",
         section("<Actions><Animation kind='WALK' file='ANIMS/none.anm'/></Actions>"),
         {"Can not load 'WALK' animation\nPlease check your data"},
         [](const CCharacterProfile& p) {
             // The file name is stored even though loading failed, so a filled animationFiles
             // entry does not prove that an animation exists. The message quotes the kind as the
             // XML wrote it, WALK in capitals.
             EXPECT_EQ(p.GetAnimation(AnimWalk), nullptr);
             EXPECT_STREQ(p.animationFiles[AnimWalk], "ANIMS/none.anm");
         }},
        {"a kind named twice keeps the second",
         section("<Actions><Animation kind='Walk' file='" + walk +
                 "'/><Animation kind='Walk' file='" + KindFile(AnimRun) + "'/></Actions>"),
         {},
         [](const CCharacterProfile& p) {
             ASSERT_NE(p.GetAnimation(AnimWalk), nullptr);
             // The rig's poses carry their kind's index as x, so 0 is the Run file and a 1 would
             // mean that the first Walk file had stayed.
             EXPECT_EQ(p.GetAnimation(AnimWalk)->animation->nodes[0][0].translation.x, 0.0f);
             // Two slots, because the replaced file keeps its place in the cache after the profile
             // has moved on to the second one.
             EXPECT_EQ(GetAnimationCacheSlotsUsed(), 2);
         }},
        {"names over their fields are cut",
         "<Character name='" + std::string(200, 'n') + "'><Geometry clump='" +
             std::string(700, 'c') + "' heigth='1' width='1'/></Character>",
         {},
         [](const CCharacterProfile& p) {
             // Of 200 characters 127 remain, and of 700 characters 511. Building a std::string
             // from the field reads up to the first zero, so this also proves that the cut text is
             // terminated.
             EXPECT_EQ(std::string(p.name), std::string(127, 'n'));
             EXPECT_EQ(std::string(p.clumpFile), std::string(511, 'c'));
         }},
    };
    for (const Snippet& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Read(c.xml), c.messages);
        // Even a section that gave messages must leave one profile, and the next line dereferences
        // it. A failed assertion here ends the whole test, whereas one inside a row's check
        // returns from that lambda alone and the next row still runs.
        ASSERT_EQ(GetCharacterProfileCount(), 1);
        c.check(*GetCharacterProfile(0));
    }
}

TEST_F(ProfileTest, TheSectionNeedsANameAndALevelContainer) {
    // With id in place of name the section is passed over whole, including its Geometry, and no
    // message is given.
    EXPECT_TRUE(
        Read("<Character id='x'><Geometry clump='a' heigth='1' width='1'/></Character>").empty());
    EXPECT_EQ(GetCharacterProfileCount(), 0);

    // This half cannot use Read, which puts Worlds first, so it clears the state and builds its
    // own configuration with the section ahead of Worlds.
    Forget();
    TestApp& a = MakeApp("<Config>" + RigSection("Early") + "<Worlds/></Config>");
    EXPECT_TRUE(a.ReadConfiguration());
    EXPECT_EQ(GetCharacterProfileCount(), 0);
    EXPECT_TRUE(Platform::GetHeadlessMessages().empty());
}

TEST_F(ProfileTest, ProfilesShareAnimationFilesAndAreReleasedTogether) {
    std::string xml;
    // Two more sections than the list can hold: Soldier0 to Soldier31 are kept, while Soldier32
    // and Soldier33 are dropped without a message.
    for (int i = 0; i < CCharacterProfile::kMaxProfiles + 2; ++i)
        xml += RigSection(("Soldier" + std::to_string(i)).c_str());
    EXPECT_TRUE(Read(xml).empty());
    EXPECT_EQ(GetCharacterProfileCount(), CCharacterProfile::kMaxProfiles); // the list holds 32
    EXPECT_EQ(GetAnimationCacheSlotsUsed(), kAnimationKinds);               // each file once
    const CAnimationCacheEntry* walk = GetCharacterProfile(0)->GetAnimation(AnimWalk);
    ASSERT_NE(walk, nullptr);
    // One reference for each stored profile; the two dropped sections must not leave any behind,
    // or the count would be 34.
    EXPECT_EQ(walk->references, CCharacterProfile::kMaxProfiles);
    EXPECT_EQ(GetCharacterProfile(31)->GetAnimation(AnimWalk), walk);
    EXPECT_EQ(FindCharacterProfile("SOLDIER31"), GetCharacterProfile(31));
    EXPECT_EQ(FindCharacterProfile("Soldier32"), nullptr);

    // The walk entry must not be used after this call, since the references that kept it are gone.
    // TearDown releases the profiles once more, so a release on an empty list has to be harmless.
    ReleaseCharacterProfiles();
    EXPECT_EQ(GetCharacterProfileCount(), 0);
    EXPECT_EQ(FindCharacterProfile("Soldier0"), nullptr);
}

} // namespace
