// Textures, texture dictionaries and the image path; images are read with stb_image.
#include "platform/engine/scene/Scene.h"

#include "platform/app/FileSystem.h"

#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace Engine {

namespace {

// A function-local static is built on first use, so the path is ready even if it is needed during
// static initialisation.
std::string& ImagePath() {
    static std::string path;
    return path;
}

// Returns a reference to the pointer itself, so callers can assign through it. The dictionary
// isn't owned here.
TexDictionary*& CurrentDictionary() {
    static TexDictionary* current = nullptr;
    return current;
}

// Files larger than this are not images we read.
constexpr long kMaxImageFileSize = 64L << 20;

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // The size is found by seeking to the end, then the file is rewound. A failed seek, an empty
    // file or one over the limit gives false, and the file is closed in those cases too.
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    long size = ok ? std::ftell(f) : -1;
    ok = ok && size > 0 && size <= kMaxImageFileSize && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        out->resize(size_t(size));
        ok = std::fread(out->data(), 1, out->size(), f) == out->size();
    }
    std::fclose(f);
    return ok;
}

// The texture keeps the name that was asked for, without folder or added extension, so lookups by
// that name and written materials still match it.
Texture* LoadImageFile(const std::string& file, const char* name) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(Platform::ResolvePath(file.c_str()), &bytes))
        return nullptr;
    int w = 0, h = 0, channels = 0;
    // The final 4 asks stb_image for four channels whatever the file has, which is the layout
    // CreateTexture copies. The size limit on files keeps the cast to int in range.
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
    if (!pixels)
        return nullptr;
    Texture* t = CreateTexture(name, w, h, pixels);
    stbi_image_free(pixels);
    return t;
}

// A dot counts only after the last slash: "wall.png" has an extension, "maps.v2/wall" has none.
bool HasExtension(const std::string& name) {
    size_t slash = name.find_last_of("/\\");
    size_t dot = name.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

} // namespace

Texture* CreateTexture(const char* name, int width, int height, const uint8_t* rgba) {
    if (width < 0 || height < 0)
        return nullptr;
    Texture* t = new Texture();
    t->name = name ? name : "";
    t->width = width;
    t->height = height;
    // Widened before multiplying, so large dimensions don't overflow int.
    const size_t bytes = size_t(width) * size_t(height) * 4;
    // The pixels are copied, so the caller keeps its buffer. Without pixels the texture starts as
    // opaque white.
    if (rgba)
        t->rgba.assign(rgba, rgba + bytes);
    else
        t->rgba.assign(bytes, 255);
    return t;
}

void AddRef(Texture* t) {
    if (t)
        ++t->refs;
}

void DestroyTexture(Texture* t) {
    if (t && --t->refs <= 0)
        delete t;
}

void SetImagePath(const char* path) { ImagePath() = path ? path : ""; }

// The pointer refers to the stored string, so a later SetImagePath may invalidate it.
const char* GetImagePath() { return ImagePath().c_str(); }

Texture* ReadTexture(const char* name, const char* /*maskName*/) {
    if (!name || !*name)
        return nullptr;
    // FindTexture takes no reference, so one is added here. The caller then owes one
    // DestroyTexture whether the texture was found or loaded. A loaded texture isn't put in the
    // dictionary, so reading its name again loads another copy.
    if (Texture* known = FindTexture(CurrentDictionary(), name)) {
        AddRef(known);
        return known;
    }
    std::vector<std::string> folders;
    const std::string& path = ImagePath();
    // For "a/;b" the first pass takes "a/" and moves start to 3, the second takes "b" and makes it
    // "b/", then start is 5, past the size of 4, and the loop ends.
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(';', start);
        if (end == std::string::npos)
            end = path.size();
        std::string folder = path.substr(start, end - start);
        if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
            folder += '/';
        // An empty path yields one empty folder, so the name is tried as given. Empty pieces of a
        // longer path are skipped.
        if (!folder.empty() || path.empty())
            folders.push_back(folder);
        start = end + 1;
    }
    const std::string file(name);
    const bool bare = !HasExtension(file);
    // Earlier folders win, and within a folder .png is tried before .bmp.
    for (const std::string& folder : folders) {
        if (bare) {
            for (const char* ext : {".png", ".bmp"})
                if (Texture* t = LoadImageFile(folder + file + ext, name))
                    return t;
        } else if (Texture* t = LoadImageFile(folder + file, name)) {
            return t;
        }
    }
    return nullptr;
}

TexDictionary* CreateTexDictionary() { return new TexDictionary(); }

void DestroyTexDictionary(TexDictionary* d) {
    if (!d)
        return;
    // Without this, the next ReadTexture would search a freed dictionary.
    if (CurrentDictionary() == d)
        CurrentDictionary() = nullptr;
    for (Texture* t : d->textures)
        DestroyTexture(t);
    delete d;
}

TexDictionary* GetCurrentTexDictionary() { return CurrentDictionary(); }

void SetCurrentTexDictionary(TexDictionary* d) { CurrentDictionary() = d; }

Texture* FindTexture(TexDictionary* d, const char* name) {
    if (!d || !name)
        return nullptr;
    for (Texture* t : d->textures)
        if (t && strcasecmp(t->name.c_str(), name) == 0)
            return t;
    return nullptr;
}

} // namespace Engine
