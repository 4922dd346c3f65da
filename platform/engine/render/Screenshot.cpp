// PNG screenshots of the last finished frame.

#include "platform/engine/render/Render.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace Engine {

bool WriteScreenshotPng(const char* path) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    if (!path || !*path || !ReadFramePixels(&w, &h, &rgba) || w <= 0 || h <= 0)
        return false;
    return stbi_write_png(path, w, h, 4, rgba.data(), w * 4) != 0;
}

} // namespace Engine
