// Host file names: '\' becomes '/', and parts not found as written are found ignoring case.

#include "platform/app/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds a small tree with mixed-case names in a fresh temporary folder for each test.
class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be a writable array: mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/trellis-fs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(mkdir((root + "/Models").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/Models/Textures").c_str(), 0755), 0);
        Touch("/Models/Textures/Pointer.BMP");
        Touch("/Models/lift.dff");
        // These two names differ only in case, so the fixture needs a case-sensitive file system
        // to hold both.
        Touch("/twin.txt");
        Touch("/TWIN.TXT");
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + root + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // The name starts with a slash and its folder must already exist, so SetUp makes the folders
    // first.
    void Touch(const std::string& name) {
        FILE* f = std::fopen((root + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("data", f);
        std::fclose(f);
    }
    std::string root;
};

// Of several matches ignoring case, the smallest by character code wins: "TWIN.TXT" comes before
// "twin.txt" because 'T' sorts before 't'. A last part that does not exist keeps its spelling, but
// its folder is still corrected.
TEST_F(FileSystemTest, NamesResolve) {
    const struct {
        const char* name;
        const char* resolved;
    } cases[] = {
        {"/Models/lift.dff", "/Models/lift.dff"},                            // as written
        {"\\Models\\lift.dff", "/Models/lift.dff"},                          // separators
        {"\\models\\TEXTURES\\pointer.bmp", "/Models/Textures/Pointer.BMP"}, // every part
        {"/MODELS/Textures/../lift.DFF", "/Models/Textures/../lift.dff"},    // through ..
        {"/models/new file.txt", "/Models/new file.txt"},                    // a file to make
        {"/missing/Models/lift.dff", "/missing/Models/lift.dff"},            // kept after a miss
        {"/twin.txt", "/twin.txt"},                                          // exact wins
        {"/Twin.txt", "/TWIN.TXT"},                                          // smallest match
        {"/models/", "/Models/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::ResolvePath((root + c.name).c_str()), root + c.resolved) << c.name;
    EXPECT_EQ(Platform::ResolvePath(nullptr), "");
}

TEST_F(FileSystemTest, RelativeNamesResolveFromTheWorkingFolder) {
    // Passing null makes getcwd allocate the buffer, which is freed at the end.
    char* old = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(root.c_str()), 0);
    EXPECT_EQ(Platform::ResolvePath("MODELS\\textures\\POINTER.bmp"),
              "Models/Textures/Pointer.BMP");
    EXPECT_EQ(Platform::ResolvePath("./models/LIFT.dff"), "./Models/lift.dff");
    FILE* f = Platform::OpenFile("models\\TEXTURES\\pointer.BMP", "rb");
    ASSERT_NE(f, nullptr);
    // The fifth byte stays zero and ends the string after four are read.
    char text[5] = {};
    EXPECT_EQ(std::fread(text, 1, 4, f), 4u);
    EXPECT_STREQ(text, "data");
    std::fclose(f);
    // Writing a new file puts it in the folder found ignoring case.
    f = Platform::OpenFile("MODELS\\out.bin", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    struct stat st;
    // Asked with the exact case, this shows the file went into the existing folder.
    EXPECT_EQ(stat("Models/out.bin", &st), 0);
    EXPECT_EQ(Platform::OpenFile("nothing\\here.txt", "rb"), nullptr);
    EXPECT_EQ(Platform::OpenFile(nullptr, "rb"), nullptr);
    // The working folder belongs to the whole process, so it is put back before TearDown deletes
    // the tree.
    EXPECT_EQ(chdir(old), 0);
    std::free(old);
}

} // namespace
