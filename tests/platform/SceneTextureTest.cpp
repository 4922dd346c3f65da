// Texture reading: BMP (24 and 32 bits) and PNG through the image path, and dictionaries.

#include "platform/engine/scene/Scene.h"

#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace Engine;

// Gives each test its own folder tree under /tmp, so files written by one test cannot be found by
// another.
class SceneTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array, and root
        // is taken from it after the call.
        char pattern[] = "/tmp/trellis-tex-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(mkdir((root + "/models").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/models/textures").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/level").c_str(), 0755), 0);
        // A 2 x 2 image: red, green / blue, half-transparent white.
        pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    }
    void TearDown() override {
        // The image path outlives the fixture, so it is cleared before the folders it names are
        // deleted.
        SetImagePath("");
        std::string cmd = "rm -rf '" + root + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string root;
    std::vector<uint8_t> pixels;
};

TEST_F(SceneTextureTest, ReadsBmpAndPngWithTheirAlpha) {
    const std::string dir = root + "/models/textures/";
    ASSERT_TRUE(stbi_write_bmp((dir + "RGBA.BMP").c_str(), 2, 2, 4, pixels.data()));
    ASSERT_TRUE(stbi_write_png((dir + "dot.png").c_str(), 2, 2, 4, pixels.data(), 8));
    std::vector<uint8_t> rgb;
    // Drops the fourth byte of each pixel, turning 16 bytes of RGBA into 12 of RGB for the 24-bit
    // file.
    for (size_t i = 0; i < pixels.size(); i += 4)
        rgb.insert(rgb.end(), pixels.begin() + long(i), pixels.begin() + long(i) + 3);
    ASSERT_TRUE(stbi_write_bmp((dir + "rgb.bmp").c_str(), 2, 2, 3, rgb.data()));

    SetImagePath((root + "/MODELS/TEXTURES/").c_str()); // resolved ignoring case
    // The names cover the exact case, a different case for either format, and a bare name for
    // which the reader has to find the extension itself.
    for (const char* name : {"RGBA.BMP", "rgba.bmp", "DOT.PNG", "dot"}) {
        SCOPED_TRACE(name);
        Texture* t = ReadTexture(name, nullptr);
        ASSERT_NE(t, nullptr);
        // The texture keeps the name as it was asked for, not as the file is spelled on disk.
        EXPECT_EQ(t->name, name);
        EXPECT_EQ(t->width, 2);
        EXPECT_EQ(t->height, 2);
        EXPECT_EQ(t->rgba, pixels); // top row first, alpha kept
        DestroyTexture(t);
    }
    Texture* t = ReadTexture("rgb.bmp", "mask.bmp"); // the mask name is ignored
    ASSERT_NE(t, nullptr);
    std::vector<uint8_t> opaque = pixels;
    // A 24-bit file stores no alpha, so the last pixel's alpha, byte 3 * 4 + 3 = 15, comes back as
    // 255 instead of 128.
    opaque[15] = 255;
    EXPECT_EQ(t->rgba, opaque);
    DestroyTexture(t);
}

TEST_F(SceneTextureTest, SearchesEachFolderOfThePath) {
    ASSERT_TRUE(stbi_write_png((root + "/level/wall.png").c_str(), 2, 2, 4, pixels.data(), 8));
    ASSERT_TRUE(stbi_write_bmp((root + "/models/textures/floor.bmp").c_str(), 2, 2, 4, pixels.data()));
    // The first folder has no closing slash and the second has one; both forms must work.
    SetImagePath((root + "/level;" + root + "/models/textures/").c_str());
    EXPECT_STREQ(GetImagePath(), (root + "/level;" + root + "/models/textures/").c_str());
    for (const char* name : {"wall", "floor", "FLOOR.BMP", "wall.png"}) {
        Texture* t = ReadTexture(name, nullptr);
        EXPECT_NE(t, nullptr) << name;
        DestroyTexture(t);
    }
    // "wall.bmp" fails although wall.png exists: an extension that is given is not swapped for
    // another. The cast gives the list a single element type, which a plain nullptr would prevent.
    for (const char* name : {"missing", "wall.bmp", "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(ReadTexture(name, nullptr), nullptr) << (name ? name : "null");

    // Not an image, or no longer one.
    FILE* f = std::fopen((root + "/level/junk.png").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The text begins like a PNG signature but has no image behind it, so the file is found and
    // opened and then fails to decode.
    std::fputs("\x89PNG not really", f);
    std::fclose(f);
    EXPECT_EQ(ReadTexture("junk.png", nullptr), nullptr);
}

TEST_F(SceneTextureTest, CurrentDictionaryComesFirst) {
    ASSERT_TRUE(stbi_write_png((root + "/level/wall.png").c_str(), 2, 2, 4, pixels.data(), 8));
    SetImagePath((root + "/level/").c_str());
    TexDictionary* d = CreateTexDictionary();
    Texture* known = CreateTexture("Wall", 1, 1, nullptr);
    // Pushing the pointer adds no reference; the one from CreateTexture now stands for the
    // dictionary. The read below raises the count from 1 to 2.
    d->textures.push_back(known);
    EXPECT_EQ(FindTexture(d, "WALL"), known);
    // Case is ignored, but the whole name has to match, not just its beginning.
    EXPECT_EQ(FindTexture(d, "wal"), nullptr);

    SetCurrentTexDictionary(d);
    Texture* t = ReadTexture("wall", nullptr);
    EXPECT_EQ(t, known);
    EXPECT_EQ(known->refs, 2); // the caller's reference
    DestroyTexture(t);
    DestroyTexDictionary(d); // also stops being current
    EXPECT_EQ(GetCurrentTexDictionary(), nullptr);
    t = ReadTexture("wall", nullptr); // now from the file
    ASSERT_NE(t, nullptr);
    // The dictionary's texture was 1 pixel wide and the file's is 2, so the width tells which one
    // was returned.
    EXPECT_EQ(t->width, 2);
    DestroyTexture(t);
}

} // namespace
