#pragma once
// A light of the level: ambient, or directional with a position and a target that aim it. Read
// from a "Light" section of config.xml; the level container keeps one copy per engine world.

#include "framework/app/XmlSectionReader.h"
#include "platform/engine/core/Math.h"
#include "platform/engine/scene/Scene.h"

#include <cstdint>

class CLight : public CXmlSectionReader {
public:
    enum Type { Ambient = 0, Directional = 1 };

    CLight() = default;
    // A light of the source's type, position and target, aimed as the source is, with its
    // colour when one was made.
    CLight(const CLight& source);
    CLight& operator=(const CLight&) = delete;
    ~CLight() override;

    bool StartElement(const char* name, const char** attributes) override;

    // Type 0 makes an ambient engine light; type 1 a directional one on a frame aimed from
    // position at target. Any other type makes nothing. True when an engine light exists.
    bool Create(int lightType, const Engine::V3& from, const Engine::V3& to);
    // Keeps the four components and gives the engine the colour; colour[3] becomes 1.0. False
    // without an engine light.
    bool SetColour(float colour[4]);
    // Destroys the engine light and frame. True.
    bool Release();

    // The engine's default colour until one is set.
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t type = Ambient;
    Engine::Light* light = nullptr;
    Engine::Frame* frame = nullptr;
    // A directional light without "Position" or "Target" shines straight down.
    Engine::V3 position{0.0f, 0.0f, 0.0f};
    Engine::V3 target{0.0f, -1.0f, 0.0f};
    bool ambient = false;
    bool directional = false;
};
