#pragma once
// A level for the level-object tests: a world file of flat ground with a ledge 3 m up (read by
// the level container, which makes the physics world), the models of the lift, the switches and
// the characters' spheres, the particle texture, a main camera, and characters that stand in for
// soldiers: a clump frame and a motion controller's sphere, moved by the motion controller alone
// (no profile, no animation).

#include "LevelTestScene.h"
#include "MotionTestLevel.h"

#include "framework/level/LevelObjects.h"
#include "framework/objects/Character.h"
#include "framework/view/GameFont.h"
#include "platform/engine/render/RecordingDevice.h"
#include "platform/physics/Physics.h"

#include <string>
#include <vector>

namespace LevelObjectTests {

using Engine::V3;

// Fixed frame time, exact in binary so that timers add up without rounding.
constexpr float kDt = 1.0f / 64.0f;

// An expat-style attribute list: name, value, ..., null.
class Attributes {
public:
    Attributes(std::initializer_list<std::pair<const char*, std::string>> list) {
        for (const auto& [name, value] : list) {
            m_texts.push_back(name);
            m_texts.push_back(value);
        }
        for (const std::string& t : m_texts)
            m_pointers.push_back(t.c_str());
        m_pointers.push_back(nullptr);
    }
    const char** Get() { return m_pointers.data(); }

private:
    std::vector<std::string> m_texts;
    std::vector<const char*> m_pointers;
};

inline std::string F(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

// In the current folder: the characters' sphere "MODELS/World.dff", the lift's deck, the four
// switch models and the particle texture.
inline void WriteLevelObjectFiles(bool lift = true, bool buttons = true, bool particle = true) {
    Engine::Clump* sphere = Engine::CreateClump();
    Engine::Atomic* a = Engine::CreateAtomic();
    Engine::Geometry* g = Engine::CreateEmptyGeometry(0.4f);
    Engine::SetAtomicGeometry(a, g);
    Engine::DestroyGeometry(g);
    Engine::SetAtomicFrame(a, sphere->frame);
    Engine::AddAtomicToClump(sphere, a);
    ASSERT_TRUE(MotionTests::WriteClumpFile("MODELS/World.dff", sphere));
    Engine::DestroyClump(sphere);
    if (lift) {
        // The deck: a square of half size 1 at the platform body's top.
        Engine::Clump* deck = MotionTests::SquareClump(1.0f, 0.1f);
        ASSERT_TRUE(MotionTests::WriteClumpFile("MODELS/lift.dff", deck));
        Engine::DestroyClump(deck);
    }
    if (buttons) {
        for (const char* name : {"BoutonVert", "BoutonVertOn", "BoutonRouge", "BoutonRougeOn"}) {
            Engine::Clump* c = MotionTests::SquareClump(0.15f, 0.0f);
            ASSERT_TRUE(MotionTests::WriteClumpFile(std::string("MODELS/") + name + ".dff", c));
            Engine::DestroyClump(c);
        }
    }
    if (particle) {
        ASSERT_TRUE(MotionTests::WriteBmp("MODELS/TEXTURES/particle.png", 8, 8));
    }
}

// A world file of flat ground over x, z in -10 .. 10 at y 0, and a ledge at y 3 over x in
// -3 .. 3 and z from 1.1 to 10.
inline std::vector<MotionTests::GroundPatch> LevelGround() {
    return {{-10, 10, -10, 10, 0, 0}, {-3, 3, 1.1f, 10, 3.0f, 0}};
}

class LevelObjectFixture : public LevelTests::LevelFixture {
protected:
    void SetUp() override {
        LevelFixture::SetUp();
        WriteModels();
        ASSERT_TRUE(MotionTests::WriteWorldFile("level.bsp", LevelGround()));
        world->solidSlide = 1.0f;
        ASSERT_TRUE(world->LoadWorld("level.bsp", 0));
        ASSERT_NE(world->physicsWorld, nullptr);
    }
    void TearDown() override {
        for (CCharacter* c : characters) {
            c->CGameClump::Release();
            delete c;
        }
        characters.clear();
        Engine::UseRecordingDevice();
        LevelFixture::TearDown();
    }

    static void WriteModels(bool lift = true, bool buttons = true, bool particle = true) {
        WriteLevelObjectFiles(lift, buttons, particle);
    }

    // A character standing with its feet there, in the character list, its sphere in the level.
    CCharacter* MakeCharacter(const V3& feet) {
        CCharacter* c = new CCharacter();
        c->playerControlled = 0;
        c->clump = Engine::CreateClump();
        c->CGameClump::SetPosition(feet);
        c->CAnimatedObject::Init(feet + V3(0.0f, CMotionController::kProxyRadius, 0.0f));
        EXPECT_NE(c->GetBody(), nullptr);
        characters.push_back(c);
        return c;
    }

    // One frame as the application runs it: the characters (their motion), then the level.
    void Frame() {
        for (CCharacter* c : characters)
            c->CMotionController::Update(kDt);
        world->Update(kDt);
    }
    void Run(float seconds) {
        for (int i = 0, n = int(seconds / kDt + 0.5f); i < n; ++i)
            Frame();
    }

    // The main camera, attached, and the font on it.
    CCamera* AttachMainCamera(const V3& from, const V3& target) {
        CCamera* c = Framework().camera = new CCamera(1.0f);
        EXPECT_TRUE(c->Create(640, 480, true));
        c->PlaceAndLookAt(from, target);
        EXPECT_TRUE(world->AttachCamera(c));
        Framework().font = new CGameFont;
        EXPECT_TRUE(Framework().font->Load(c->GetEngineCamera()));
        return c;
    }

    template <class T> T* Make(const char* element, Attributes attributes) {
        T* object = new T;
        EXPECT_TRUE(object->Load());
        EXPECT_TRUE(object->StartElement(element, attributes.Get()));
        return object;
    }
    CLift* MakeLift(const V3& p1, const V3& p2, const char* switchName = nullptr) {
        Attributes a{{"p1x", F(p1.x)},
                     {"p1y", F(p1.y)},
                     {"p1z", F(p1.z)},
                     {"p2x", F(p2.x)},
                     {"p2y", F(p2.y)},
                     {"p2z", F(p2.z)},
                     {"pw1x", "0"},
                     {"pw1y", "0"},
                     {"pw1z", "0"},
                     {"pw2x", "0"},
                     {"pw2y", "0"},
                     {"pw2z", "0"},
                     {"switch", switchName ? switchName : ""}};
        CLift* lift = Make<CLift>("Lift", a);
        EXPECT_TRUE(world->AddLift(lift));
        return lift;
    }
    CSwitch* MakeSwitch(const char* name, const V3& p) {
        Attributes a{{"name", name}, {"px", F(p.x)},       {"py", F(p.y)},
                     {"pz", F(p.z)}, {"nx", "0"},          {"ny", "0"},
                     {"nz", "-1"},   {"stringOn", "stop"}, {"stringOff", "start"}};
        CSwitch* s = Make<CSwitch>("Switch", a);
        EXPECT_TRUE(world->AddSwitch(s));
        return s;
    }
    template <class T> T* MakeTwoPoints(const char* element, const V3& p1, const V3& p2) {
        Attributes a{{"p1x", F(p1.x)}, {"p1y", F(p1.y)}, {"p1z", F(p1.z)},
                     {"p2x", F(p2.x)}, {"p2y", F(p2.y)}, {"p2z", F(p2.z)}};
        return Make<T>(element, a);
    }

    static V3 BodyPosition(Physics::Body* body) { return Physics::GetBodyMatrix(body).pos; }

    Engine::RecordingDevice* Device() {
        Engine::UseRecordingDevice();
        Engine::RecordingDevice* d = Engine::GetRecordingDevice();
        d->Clear();
        return d;
    }

    std::vector<CCharacter*> characters;
};

} // namespace LevelObjectTests
