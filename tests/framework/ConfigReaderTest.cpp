// config.xml: the top-level dispatch, the sections read now, attributes by position, messages,
// chunked reading and syntax errors.

#include "TestApp.h"

#include <memory>

using namespace FrameworkTests;

namespace {

// The first piece is made a std::string because two plain C strings cannot be joined with +.
std::string Missing(const char* attribute, const char* section) {
    return std::string("'") + attribute + "' attribute not found in '" + section +
           "' section.\nPlease update your XML file";
}

class ConfigReaderTest : public AppFixture {};

// Unlike the messages, the check may not be left empty: the loop calls it without a test, and
// calling an empty std::function throws.
struct Case {
    const char* what;
    const char* xml;
    std::vector<std::string> messages;
    std::function<void(TestApp&)> check;
};

TEST_F(ConfigReaderTest, Snippets) {
    // The size expected whenever the document gives no usable one, either because the attribute is
    // missing or because the element stands outside its section.
    const int32_t arena = 0x800000;
    // Fetches the instance at the moment of the call. The loop releases it before each case, so a
    // pointer stored here would be stale by the time a check used it.
    auto input = [] { return CInputManager::GetInstance(); };
    // A missing attribute and an unreadable value end differently. Debug without level in first
    // place gives a message, while level='high' is found but does not scan, so the level stays 0
    // without one. Scale and MouseMode are refused without any message.
    const std::vector<Case> cases = {
        {"debug level",
         "<Config><Debug level='3'/></Config>",
         {},
         [](TestApp&) { EXPECT_EQ(Framework().debugLevel, 3); }},
        {"names in any case",
         "<config><DEBUG LEVEL='2'/></config>",
         {},
         [](TestApp&) { EXPECT_EQ(Framework().debugLevel, 2); }},
        {"attributes by position",
         "<Config><Debug other='1' level='2'/></Config>",
         {Missing("level", "Debug")},
         [](TestApp&) { EXPECT_EQ(Framework().debugLevel, 0); }},
        {"missing attribute",
         "<Config><Debug/></Config>",
         {Missing("level", "Debug")},
         [](TestApp&) { EXPECT_EQ(Framework().debugLevel, 0); }},
        {"value that does not scan",
         "<Config><Debug level='high'/></Config>",
         {},
         [](TestApp&) { EXPECT_EQ(Framework().debugLevel, 0); }},
        {"scale",
         "<Config><SCALE VALUE='2.5'/></Config>",
         {},
         [](TestApp& a) { EXPECT_FLOAT_EQ(a.GetScale(), 2.5f); }},
        {"scale without value: refused silently",
         "<Config><Scale v='2'/></Config>",
         {},
         [](TestApp& a) { EXPECT_FLOAT_EQ(a.GetScale(), 1.0f); }},
        {"resource arena",
         "<Config><GraphicsGlobalSettings><RessourceArena size='1234'/>"
         "</GraphicsGlobalSettings></Config>",
         {},
         [](TestApp& a) {
             // The flag has to be down again after the closing tag, or the elements that follow
             // would still be treated as graphics settings.
             EXPECT_EQ(a.GetResourceArenaSize(), 1234);
             EXPECT_FALSE(a.m_inGraphicsSettings);
         }},
        {"resource arena without size",
         "<Config><GraphicsGlobalSettings><ressourcearena count='1'/>"
         "</GraphicsGlobalSettings></Config>",
         {Missing("size", "RessourceArena")},
         [=](TestApp& a) { EXPECT_EQ(a.GetResourceArenaSize(), arena); }},
        {"graphics settings see only the arena",
         "<Config><GraphicsGlobalSettings><Debug level='5'/><Input><MouseMode Value='1'/></Input>"
         "</GraphicsGlobalSettings><Scale value='3'/></Config>",
         {},
         [&](TestApp& a) {
             // Debug and Input are passed over while the graphics settings are open. Scale stands
             // after the closing tag and is read as 3, which shows that the top level is back.
             EXPECT_EQ(Framework().debugLevel, 0);
             EXPECT_EQ(input()->mouseMode, 0);
             EXPECT_EQ(a.GetCurrentSection(), nullptr);
             EXPECT_FLOAT_EQ(a.GetScale(), 3.0f);
         }},
        {"arena outside the graphics settings is ignored",
         "<Config><RessourceArena size='5'/></Config>",
         {},
         [=](TestApp& a) { EXPECT_EQ(a.GetResourceArenaSize(), arena); }},
        {"mouse mode",
         "<Config><input><mousemode VALUE='1'/></input></Config>",
         {},
         [&](TestApp& a) {
             // The closing tag of Input leaves no section open, even though the names are written
             // in lower case.
             EXPECT_EQ(input()->mouseMode, 1);
             EXPECT_EQ(a.GetCurrentSection(), nullptr);
         }},
        {"mouse mode by position: refused silently",
         "<Config><Input><MouseMode Other='1' Value='1'/><Debug level='7'/></Input></Config>",
         {},
         [&](TestApp&) {
             // Value is there, but in second place, where it is not looked for.
             EXPECT_EQ(input()->mouseMode, 0);
             EXPECT_EQ(Framework().debugLevel, 0); // went to the open section
         }},
        {"audio closes the open section",
         "<Config><Input><Audio/><MouseMode Value='1'/></Input></Config>",
         {},
         [&](TestApp&) { EXPECT_EQ(input()->mouseMode, 0); }},
        {"application section, then the top level again",
         "<Config><Application><Characters number='3'/></Application><Debug level='1'/></Config>",
         {},
         [](TestApp& a) {
             // End tags are recorded with a leading slash. Debug is missing from the list because
             // the section had closed before it, so the top level read it instead.
             EXPECT_EQ(a.sectionElements,
                       (std::vector<std::string>{"Application", "Characters", "/Characters",
                                                 "/Application"}));
             EXPECT_EQ(Framework().debugLevel, 1);
         }},
        {"level objects, lights, cameras and characters need the level container",
         "<Config><Door px='1'/><Switch name='s'/><Light type='Ambient'><Color r='1' g='1' "
         "b='1'/></Light><Camera/><Character name='Red'/><Debug level='4'/></Config>",
         {},
         [](TestApp& a) {
             // None of these elements opens a section or gives a message here, and the Debug after
             // them still reaches the top level.
             EXPECT_EQ(a.GetCurrentSection(), nullptr);
             EXPECT_EQ(Framework().debugLevel, 4);
         }},
        {"syntax error stops reading and keeps what was read",
         "<Config><Debug level='4'/><Scale value='2'/><Oops></Config><Debug level='9'/>",
         {},
         [](TestApp& a) {
             // Oops is still open when Config closes, and parsing stops there. The level stays 4,
             // as the Debug with 9 comes after the error.
             EXPECT_EQ(Framework().debugLevel, 4);
             EXPECT_FLOAT_EQ(a.GetScale(), 2.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture sets up once for the whole test, so state, input manager and messages are
        // put back by hand. Otherwise a level read by one case could make the next one pass.
        Framework() = FrameworkState();
        CInputManager::ReleaseInstance();
        Platform::ClearHeadlessMessages();
        TestApp& a = MakeApp(c.xml);
        // The expected result hangs on the word "syntax" in the description. A new case with
        // broken XML needs that word, and other cases must not use it.
        const bool syntaxError = std::string(c.what).find("syntax") != std::string::npos;
        EXPECT_EQ(a.ReadConfiguration(), !syntaxError);
        EXPECT_EQ(Platform::GetHeadlessMessages(), c.messages);
        // Silent refusals and syntax errors leave this flag unset, as neither gives a message.
        EXPECT_EQ(Framework().configurationError, !c.messages.empty());
        c.check(a);
    }
}

TEST_F(ConfigReaderTest, MissingFileIsReportedAndNothingIsRead) {
    TestApp& a = MakeApp();
    // Removed once the app is made, so that the gap is met only when reading starts.
    std::remove(Path("config.xml").c_str());
    EXPECT_FALSE(a.ReadConfiguration());
    // A missing file sets the error flag as well as returning false, whereas a syntax error only
    // returns false.
    EXPECT_TRUE(Framework().configurationError);
    EXPECT_EQ(Platform::GetHeadlessMessages(),
              std::vector<std::string>{
                  "Configuration file not found\n config.xml should be added in root directory"});
}

TEST_F(ConfigReaderTest, FileNameIsFoundIgnoringCase) {
    WriteFile("CONFIG.Xml", "<Config><Debug level='8'/></Config>");
    // Built directly on the lower-case path, while the file this test wrote has another spelling.
    // On a file system that tells case apart, only a search of the directory can find it.
    TestApp a(Path("config.xml"));
    EXPECT_TRUE(a.ReadConfiguration());
    EXPECT_EQ(Framework().debugLevel, 8);
    EXPECT_TRUE(Platform::GetHeadlessMessages().empty());
}

// A document whose debug value is split by the 1,024-byte chunk boundary, and one of exactly
// 1,024 bytes (its second chunk is empty and last).
TEST_F(ConfigReaderTest, ChunkBoundaries) {
    // The digits start two bytes before splitAt. For 1024 the first chunk ends after "12", for
    // 1023 after "123" and for 1022 after "1234". For 1021 it holds all five digits, and the
    // closing quote begins the next chunk.
    for (size_t splitAt : {1021u, 1022u, 1023u, 1024u}) {
        SCOPED_TRACE(splitAt);
        // Without this, the 12345 of the previous round would hide a failed read.
        Framework() = FrameworkState();
        std::string head = "<Config><!--";
        const std::string tail = "--><Debug level=\"12345\"/></Config>";
        const size_t valueOffset = std::string("--><Debug level=\"").size();
        // Pads the comment until the value starts at splitAt - 2. For 1024 that is 1024 - 17 - 12
        // - 2 = 993 letters. The sum is unsigned, so a splitAt below 31 would wrap to a huge
        // length.
        head.append(splitAt - valueOffset - head.size() - 2, 'x');
        std::string doc = head + tail;
        // Confirms the padding sum before anything is read, so a changed head or tail cannot
        // quietly move the digits away from the boundary.
        ASSERT_EQ(doc.compare(splitAt - 2, 5, "12345"), 0);
        TestApp& a = MakeApp(doc);
        EXPECT_TRUE(a.ReadConfiguration());
        EXPECT_EQ(Framework().debugLevel, 12345);
    }
    Framework() = FrameworkState();
    std::string doc = "<Config><Debug level='77'/><!--";
    const std::string end = "--></Config>";
    // Start and end take 31 and 12 bytes, which leaves 981 dots. Dots also keep the comment valid,
    // as XML allows no double hyphen inside one.
    doc.append(1024 - doc.size() - end.size(), '.');
    doc += end;
    ASSERT_EQ(doc.size(), 1024u);
    TestApp& a = MakeApp(doc);
    EXPECT_TRUE(a.ReadConfiguration());
    EXPECT_EQ(Framework().debugLevel, 77);
}

TEST(AttributeTest, EntriesAreFoundByPositionAndNeverPastTheEnd) {
    // Heap arrays of the exact size, so that a read past the end shows under the sanitizer.
    std::unique_ptr<const char*[]> one(new const char* [3] { "filename", "level.bsp", nullptr });
    // A position counts name and value pairs, so position n starts at entry 2n, and the result
    // points at the name.
    EXPECT_EQ(AttributeAt(one.get(), 0), one.get());
    EXPECT_EQ(AttributeAt(one.get(), 1), nullptr);
    EXPECT_EQ(AttributeAt(one.get(), 2), nullptr);
    // Entry 28 would be far outside this array of three. The search has to walk the pairs and stop
    // at the null, not jump straight to the position.
    EXPECT_EQ(AttributeAt(one.get(), 14), nullptr);
    std::unique_ptr<const char*[]> none(new const char* [1] { nullptr });
    EXPECT_EQ(AttributeAt(none.get(), 0), nullptr);
    EXPECT_EQ(AttributeAt(nullptr, 0), nullptr);

    std::unique_ptr<const char*[]> list(
        new const char* [7] { "Size", "12abc", "ratio", "0.25", "empty", "", nullptr });
    // Neither value occurs in the list, so a -1 afterwards shows that the variable was not
    // written.
    int i = -1;
    float f = -1.0f;
    // The name matches whatever its case, and scanning "12abc" stops at the first letter, giving
    // 12.
    EXPECT_TRUE(GetIntAttribute("size", AttributeAt(list.get(), 0), &i));
    EXPECT_EQ(i, 12);
    EXPECT_TRUE(GetFloatAttribute("RATIO", AttributeAt(list.get(), 1), &f));
    EXPECT_FLOAT_EQ(f, 0.25f);
    i = -1;
    EXPECT_FALSE(GetIntAttribute("ratio", AttributeAt(list.get(), 0), &i)); // another name
    EXPECT_FALSE(GetIntAttribute("size", AttributeAt(list.get(), 3), &i));  // no attribute
    EXPECT_EQ(i, -1);
    // True means that the attribute was found, not that a number was read. The caller's value then
    // stays as it was, which is why defaults survive unreadable text.
    EXPECT_TRUE(GetIntAttribute("empty", AttributeAt(list.get(), 2), &i)); // nothing scanned
    EXPECT_EQ(i, -1);
    // A name whose value is null counts as not found, so no null text reaches the scan.
    const char* noValue[] = {"size", nullptr, nullptr};
    EXPECT_FALSE(GetIntAttribute("size", noValue, &i));
    EXPECT_STREQ(GetTextAttribute("Ratio", AttributeAt(list.get(), 1)), "0.25");
    EXPECT_EQ(GetTextAttribute("size", AttributeAt(list.get(), 1)), nullptr);
}

} // namespace
