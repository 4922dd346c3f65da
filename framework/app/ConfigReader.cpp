// config.xml: the top-level dispatch of the application.

#include "framework/app/Framework.h"
#include "framework/app/InputManager.h"
#include "framework/app/StandardApplication.h"
#include "framework/level/GameWorld.h"
#include "framework/level/Light.h"
#include "framework/objects/CharacterProfile.h"
#include "framework/physics/PhysicsModels.h"
#include "framework/view/Camera.h"
#include "framework/view/Hud.h"
#include "platform/app/Skeleton.h"
#include "platform/app/FileSystem.h"

#include <expat.h>

#include <cstdio>

namespace {

constexpr size_t kChunkSize = 1024;

// The user pointer is the application that ReadConfiguration registered. The bool answer is
// dropped, so a refused element does not stop the parse.
void XMLCALL OnStartElement(void* user, const XML_Char* name, const XML_Char** attributes) {
    static_cast<CStandardApplication*>(user)->ConfigStartElement(name, attributes);
}

void XMLCALL OnEndElement(void* user, const XML_Char* name) {
    static_cast<CStandardApplication*>(user)->ConfigEndElement(name);
}

// A level object of the element's kind: made, loaded (the switch's models, the teleporter's
// particles, the lift's platform), given the element, added to its list. One that cannot load is
// refused; one its full list refuses is released.
template <class T>
bool AddLevelObject(CGameWorld* world, bool (CGameWorld::*add)(T*), const char* name,
                    const char** attributes) {
    // The object loads before it reads its attributes, and one that fails to load is deleted
    // without Release. After a successful add the list keeps the pointer. False means a failed
    // load only: an object refused by a full list still answers true.
    T* object = new T;
    if (!object->Load()) {
        delete object;
        return false;
    }
    object->StartElement(name, attributes);
    if (!(world->*add)(object)) {
        object->Release();
        delete object;
    }
    return true;
}

bool IsOneOf(const char* name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (SameName(name, n))
            return true;
    return false;
}

} // namespace

// Elements are carried out while the file is being parsed, so whatever came before a syntax error
// has already taken effect when this returns false.
bool CStandardApplication::ReadConfiguration() {
    FILE* file = Platform::OpenFile(m_configFile, "rb");
    if (!file) {
        ShowError("Configuration file not found\n config.xml should be added in root directory");
        return false;
    }
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) {
        std::fclose(file);
        return false;
    }
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, OnStartElement, OnEndElement);
    bool parsed = true;
    char chunk[kChunkSize];
    for (;;) {
        const size_t n = std::fread(chunk, 1, kChunkSize, file);
        // A short read marks the end. A file of 2500 bytes arrives as 1024, 1024 and 452; one of
        // 2048 needs a third read of 0 bytes to be closed. The last flag lets expat report
        // elements that were left open.
        const bool last = n < kChunkSize;
        if (XML_Parse(parser, chunk, int(n), last) == XML_STATUS_ERROR) {
            parsed = false;
            break;
        }
        if (last)
            break;
    }
    std::fclose(file);
    XML_ParserFree(parser);
    return parsed;
}

// Graphics settings come first, then an open section, and only without either is the name looked
// up here. So a "Door" inside an open section goes to that section's reader and makes no level
// object.
bool CStandardApplication::ConfigStartElement(const char* name, const char** attributes) {
    if (m_inGraphicsSettings) {
        if (!SameName(name, "RessourceArena"))
            return true;
        // Attributes are read by position: "size" has to be the first one.
        if (!GetIntAttribute("size", AttributeAt(attributes, 0), &m_resourceArenaSize)) {
            ShowMissingAttribute("size", "RessourceArena");
            return false;
        }
        return true;
    }
    if (!m_currentSection) {
        if (SameName(name, "GraphicsGlobalSettings")) {
            m_inGraphicsSettings = true;
            return true;
        }
        if (SameName(name, "Debug")) {
            if (!GetIntAttribute("level", AttributeAt(attributes, 0), &Framework().debugLevel)) {
                ShowMissingAttribute("level", "Debug");
                return false;
            }
            return true;
        }
        // The scale reaches only what is read later, since "Worlds" and "Character" take m_scale
        // when they start. "Scale" therefore belongs before them.
        if (SameName(name, "Scale"))
            return GetFloatAttribute("value", AttributeAt(attributes, 0), &m_scale);
        CGameWorld* world = Framework().world;
        if (SameName(name, "Worlds")) {
            if (!CreateDebugCharset()) {
                Platform::ErrorOutput("Cannot create raster charset.");
                return false;
            }
            // A second "Worlds" goes on filling the level container of the first.
            if (!world)
                world = Framework().world = new CGameWorld;
            world->scale = m_scale;
            m_currentSection = world;
        } else if (SameName(name, "Input")) {
            m_currentSection = CInputManager::GetInstance();
        } else if (SameName(name, "Application")) {
            // The application is a section reader itself, so the call at the end comes back to its
            // own StartElement.
            m_currentSection = this;
        } else if (IsOneOf(name, {"JumpHelper", "Bumper", "Teleporter", "LaserBeam", "Lift", "Door",
                                  "Switch", "Light", "Camera", "Character"})) {
            // These kinds need the level container, so an element that comes before "Worlds" is
            // refused.
            if (!world)
                return false;
            // The seven kinds from here to "Switch" are complete with their start element: they
            // are read and added at once and open no section.
            if (SameName(name, "JumpHelper"))
                return AddLevelObject(world, &CGameWorld::AddJumpHelper, name, attributes);
            if (SameName(name, "Bumper"))
                return AddLevelObject(world, &CGameWorld::AddBumper, name, attributes);
            if (SameName(name, "Teleporter"))
                return AddLevelObject(world, &CGameWorld::AddTeleporter, name, attributes);
            if (SameName(name, "LaserBeam"))
                return AddLevelObject(world, &CGameWorld::AddLaserBeam, name, attributes);
            if (SameName(name, "Lift"))
                return AddLevelObject(world, &CGameWorld::AddLift, name, attributes);
            if (SameName(name, "Door"))
                return AddLevelObject(world, &CGameWorld::AddDoor, name, attributes);
            if (SameName(name, "Switch"))
                return AddLevelObject(world, &CGameWorld::AddSwitch, name, attributes);
            if (SameName(name, "Light")) {
                // m_readLights owns the light and the other two pointers only borrow it. It joins
                // the world in ConfigEndElement, once its child elements have been read.
                m_readLights.emplace_back(new CLight);
                m_lightBeingRead = m_readLights.back().get();
                m_currentSection = m_lightBeingRead;
            } else if (SameName(name, "Camera")) {
                // A second "Camera" goes on configuring the first camera.
                m_currentSection = CreateMainCamera();
            } else {
                // The name must be the first attribute; without it no profile is made and no
                // section opens.
                const char* profileName = GetTextAttribute("name", AttributeAt(attributes, 0));
                CCharacterProfile* profile =
                    profileName ? CCharacterProfile::Create(profileName, m_scale) : nullptr;
                if (!profile)
                    return false;
                m_currentSection = profile;
            }
        } else if (SameName(name, "Physics")) {
            m_currentSection = CPhysicsModels::GetInstance();
        } else if (SameName(name, "Hud")) {
            // A second "Hud" goes on with the first.
            FrameworkState& f = Framework();
            if (!f.hud) {
                f.hud = new CHud;
                f.hud->LoadTextures();
            }
            m_currentSection = f.hud;
        } else {
            return true;
        }
    }
    // The element that opens a section is passed on too, which is how the section gets its own
    // attributes.
    m_currentSection->StartElement(name, attributes);
    return true;
}

bool CStandardApplication::ConfigEndElement(const char* name) {
    // The section hears of its own end before it is closed below.
    if (m_currentSection)
        m_currentSection->EndElement(name);
    if (SameName(name, "GraphicsGlobalSettings")) {
        // Sections close by name, without counting depth. An element of one of these names nested
        // in another section would close that section as well, so child elements need other names.
        m_inGraphicsSettings = false;
    } else if (IsOneOf(name, {"Worlds", "Physics", "Hud", "Input", "Audio", "Character",
                              "Application"})) {
        m_currentSection = nullptr;
    } else if (SameName(name, "Light")) {
        m_currentSection = nullptr;
        CLight* light = m_lightBeingRead;
        // Cleared before the checks, so a refused light does not stay current; m_readLights still
        // owns it.
        m_lightBeingRead = nullptr;
        CGameWorld* world = Framework().world;
        if (!world || !light)
            return false;
        // A light whose kind made no engine light is not added.
        return world->AddLight(light);
    } else if (SameName(name, "Camera")) {
        m_currentSection = nullptr;
        CGameWorld* world = Framework().world;
        CCamera* camera = Framework().camera;
        if (!world || !camera)
            return false;
        // The camera is attached only now, after its child elements have configured it.
        return world->AttachCamera(camera);
    }
    return true;
}
