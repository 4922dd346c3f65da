/*
 * Makes, aims and colours one engine light from the elements of a "Light" section. The "Light"
 * element creates the engine object and so has to come first: a "Color" before it is refused,
 * while a "Position" or "Target" is passed over. "Target" then turns the frame, using the position
 * read so far. Light and frame belong to the object, and a copy makes its own pair.
 */
#include "framework/level/Light.h"

#include "framework/level/Geometry.h"

CLight::CLight(const CLight& source) : CXmlSectionReader() {
    if (Create(source.type, source.position, source.target)) {
        // The source's aim as it was made: a "Position" read after "Target" moved only the
        // field, not the light.
        if (frame && source.frame) {
            // The matrix is written directly, so the frame has to be marked for the engine to
            // update what it derives from it.
            frame->modelling = source.frame->modelling;
            Engine::MarkFrameDirty(frame);
        }
        // A local array, because SetColour overwrites the fourth component of the one it is given.
        float c[4] = {source.colour[0], source.colour[1], source.colour[2], source.colour[3]};
        SetColour(c);
    }
}

CLight::~CLight() {
    Release();
}

bool CLight::Create(int lightType, const Engine::V3& from, const Engine::V3& to) {
    // A repeated call replaces the light, while the colour fields survive and are given to the new
    // one below.
    Release();
    type = lightType;
    if (lightType == Ambient) {
        light = Engine::CreateLight(Engine::LightAmbient);
    } else if (lightType == Directional) {
        position = from;
        target = to;
        light = Engine::CreateLight(Engine::LightDirectional);
        frame = Engine::CreateFrame();
        LookAtFrame(frame, position, target);
        Engine::SetLightFrame(light, frame);
    }
    if (light)
        Engine::SetLightColour(light, colour[0], colour[1], colour[2]);
    return light != nullptr;
}

bool CLight::SetColour(float c[4]) {
    if (!light)
        return false;
    // Stored before the fourth component is overwritten: {0.5, 0.5, 0.5, 0.2} is kept whole, and
    // the caller's array comes back ending in 1.0.
    for (int i = 0; i < 4; ++i)
        colour[i] = c[i];
    c[3] = 1.0f;
    Engine::SetLightColour(light, c[0], c[1], c[2]);
    return true;
}

bool CLight::Release() {
    // The light is attached to the frame, so it goes first.
    if (light)
        Engine::DestroyLight(light);
    if (frame)
        Engine::DestroyFrame(frame);
    light = nullptr;
    frame = nullptr;
    return true;
}

bool CLight::StartElement(const char* name, const char** attributes) {
    if (SameName(name, "Light")) {
        const char* kind = GetTextAttribute("type", AttributeAt(attributes, 0));
        if (!kind)
            return false;
        if (SameName(kind, "Ambient")) {
            ambient = true;
            return Create(Ambient, position, target);
        }
        if (SameName(kind, "Directional")) {
            directional = true;
            return Create(Directional, position, target);
        }
        return false; // an unknown kind makes no light
    }
    // Values that do not scan keep what was there.
    auto readThree = [&](const char* a, const char* b, const char* c, Engine::V3* v) {
        // Works on a copy, so an element refused halfway changes none of the three values.
        Engine::V3 read = *v;
        const XmlAttribute list[] = {FloatAt(0, a, &read.x), FloatAt(1, b, &read.y),
                                     FloatAt(2, c, &read.z)};
        if (!ReadAttributes(attributes, name, list, 3, true))
            return false;
        *v = read;
        return true;
    };
    if (SameName(name, "Color")) {
        Engine::V3 rgb{colour[0], colour[1], colour[2]};
        if (!readThree("r", "g", "b", &rgb))
            return false;
        float c[4] = {rgb.x, rgb.y, rgb.z, 1.0f};
        return SetColour(c);
    }
    // An ambient light has no frame to aim, so its other elements are accepted and ignored.
    if (type != Directional || !light)
        return true;
    if (SameName(name, "Position"))
        return readThree("x", "y", "z", &position);
    if (SameName(name, "Target")) {
        if (!readThree("x", "y", "z", &target))
            return false;
        LookAtFrame(frame, position, target);
        Engine::SetLightFrame(light, frame);
        return true;
    }
    return true;
}
