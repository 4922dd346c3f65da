/*
 * Runs the demo from start-up to shutdown. The configuration section sets the number of soldiers,
 * then Init checks the AI library, installs the host callbacks, loads the AI data, makes the world
 * and fills it with soldiers, path objects and panels. After that Update advances the AI and the
 * characters, and Render draws debug output and panels and handles the panels' clicks; both do
 * their main work only while m_running is set. Terminate frees the soldiers and the panels.
 * Platform events enter through SkeletonEventHook, which passes them to the single instance.
 */
#include "demo/DemoApplication.h"

#include "demo/CharacterPanel.h"
#include "demo/DefaultClasses.h"
#include "demo/HiResTimer.h"
#include "demo/HostServices.h"
#include "demo/SoldierBrain.h"
#include "demo/pathobjects/PathObjects.h"
#include "framework/app/Framework.h"
#include "framework/app/XmlSectionReader.h"
#include "framework/level/GameWorld.h"
#include "framework/level/LevelObjects.h"
#include "framework/objects/Character.h"
#include "framework/view/GameFont.h"
#include "platform/app/FileSystem.h"
#include "platform/app/Skeleton.h"
#include "platform/engine/scene/Frame.h"
#include "platform/engine/stream/Stream.h"
#include "zelm/agents/GraphGenerator.h"
#include "zelm/agents/ModuleChecks.h"
#include "zelm/agents/ScriptManager.h"
#include "zelm/core/Actions.h"
#include "zelm/core/AisFileReader.h"
#include "zelm/core/ClassInfo.h"
#include "zelm/core/ConfigNode.h"
#include "zelm/core/Entity.h"
#include "zelm/core/Library.h"
#include "zelm/core/World.h"
#include "zelm/navigation/PathFinder.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Zelm;

namespace {

// The soldiers' fixed starts and profiles, by creation order.
const Engine::V3 kSoldierStarts[3] = {
    {-25.38f, 2.31f, 9.2f}, {-22.38f, 2.31f, 1.0f}, {-25.38f, 2.31f, 1.0f}};
// Soldier i takes entry i of both tables; soldiers from the fourth on have no entry.
const char* const kSoldierProfiles[3] = {"RedSoldier", "GreenSoldier", "BlueSoldier"};
constexpr float kSoldierYaw = 100.0f;

// A body nearer than this to the bridge's centre is the bridge; any other a crate.
const Engine::V3 kBridgeCentre{4.0f, 3.2f, 0.0f};
constexpr float kBridgeReach = 4.0f;

// The entity descriptions data/bureaux.ais defines, in the order of the reported-missing bits.
const char* const kDescriptions[] = {
    "BureauxEntity",  "BridgePathObject", "PhysicsPathObject", "LiftPathObject",
    "TeleporterPathObject", "LaserPathObject", "DoorPathObject", "BumperPathObject",
    "JumpPathObject"};

// The format must hold exactly one int conversion. Text beyond 63 characters is cut off.
std::string Format(const char* format, int i) {
    char text[64];
    std::snprintf(text, sizeof text, format, i);
    return text;
}

// Recognises a clump that is the proxy of one of the framework's characters, by comparing
// pointers.
bool IsSoldierSphere(const CGameClump* clump) {
    for (int i = 0; i < GetCharacterCount(); ++i)
        if (const CCharacter* c = GetCharacter(i))
            if (c->proxy == clump)
                return true;
    return false;
}

// The level must not be null; CreatePathObjectEntities tests it beforehand.
bool IsLiftClump(const CGameWorld* level, const CGameClump* clump) {
    for (int i = 0; i < level->liftCount; ++i)
        if (level->lifts[i] && level->lifts[i]->platformClump == clump)
            return true;
    return false;
}

} // namespace

CDemoApplication::CDemoApplication(const char* configFile) : CStandardApplication(configFile) {
    std::strcpy(m_title, "Quillomark AI Game Engine - Trellis Demo");
}

CDemoApplication::~CDemoApplication() {
    // Terminate may have run already. It leaves null pointers and a zero count behind, so its
    // soldier and panel loops then find nothing to free.
    Terminate();
}

CDemoApplication* CDemoApplication::GetInstance() {
    // Made on the first call, whoever makes it, and kept for the rest of the run.
    static CDemoApplication* instance = new CDemoApplication("config.xml");
    return instance;
}

// ---- The "Application" section -----------------------------------------------------------------

bool CDemoApplication::StartElement(const char* name, const char** attributes) {
    if (SameName(name, "Characters")) {
        int number = 0;
        if (!GetIntAttribute("number", AttributeAt(attributes, 0), &number))
            return false;
        // A number out of range is refused and the previous count stays. Zero is valid and gives a
        // demo without soldiers.
        if (number < 0 || number > kMaxSoldiers) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "Characters: number %d is outside 0 to %d; %d soldiers are kept", number,
                          kMaxSoldiers, m_soldierCount);
            Platform::ErrorOutput(text);
            return false;
        }
        m_soldierCount = number;
        return true;
    }
    if (SameName(name, "InitialPosition")) {
        float* const targets[3] = {&m_startPoint.x, &m_startPoint.y, &m_startPoint.z};
        const char* const names[3] = {"x", "y", "z"};
        // The attributes are looked up by place, so x, y and z are expected in this order.
        for (int i = 0; i < 3; ++i)
            if (!GetFloatAttribute(names[i], AttributeAt(attributes, i), targets[i]))
                return false;
        return true;
    }
    return true;
}

bool CDemoApplication::EndElement(const char*) {
    return true;
}

// ---- Start-up ------------------------------------------------------------------------------------

void CDemoApplication::UseSimulatedTime(float frameTime) {
    // Has to be called before Init, which installs the simulated clock only if this flag is
    // already set. A step of zero or less means no fixed step, and 0 is stored.
    m_simulatedTime = true;
    m_fixedStep = frameTime > 0.0f;
    m_fixedStepTime = frameTime > 0.0f ? frameTime : 0.0f;
}

// The application arrives as the clock argument that Init put into the table. Time is summed as a
// double and rounded to float only here, so small steps are not lost as the total grows.
float CDemoApplication::SimulatedClock(void* application) {
    return float(static_cast<const CDemoApplication*>(application)->m_seconds);
}

// Records the step, shows the message and returns false, so that Init can fail with a single
// return statement.
bool CDemoApplication::Fail(InitStep step, const char* what) {
    m_failedStep = step;
    std::string text = std::string("The demo cannot start: ") + what;
    ShowError(text.c_str());
    return false;
}

bool CDemoApplication::Init() {
    m_failedStep = InitDone;
    // A negative id marks a class that is not registered. This is tested first, before any entity
    // needs these classes.
    if (CDefaultEntityClass::s_classInfo.classId < 0 || CDefaultActionClass::s_classInfo.classId < 0)
        return Fail(InitDefaultClasses, "the default entity or action class is not registered");

    struct Check {
        bool (*run)();
        const char* module;
    };
    const Check checks[] = {
        {CheckAgentClassesRegistered, "agent"},
        {CheckActionClassesRegistered, "action"},
        {CheckDataManagerClassesRegistered, "data manager"},
        {CheckGraphClassesRegistered, "graph"},
        {CheckGraphGeneratorClassesRegistered, "graph generator"},
        {CheckPathFinderClassRegistered, "path finder"},
        {CheckPerceptionClassesRegistered, "perception"},
    };
    // Stops at the first module whose classes are missing, so the message names only that one.
    for (const Check& check : checks)
        if (!check.run()) {
            const std::string what =
                std::string("the AI library's ") + check.module + " classes are not registered";
            return Fail(InitModuleChecks, what.c_str());
        }

    SetWindowHandle(Platform::GetMainWindow());

    // Static, so the address handed to InstallHostInterface stays valid after Init returns.
    static AiPlatformCallbacks table;
    FillPlatformCallbacks(&table);
    UseGameWorldQueries(&table);
    // The clock entries are replaced after the table has been filled, or the fill could overwrite
    // them, and before the table is installed.
    if (m_simulatedTime) {
        table.clock = SimulatedClock;
        table.clockArgument = this;
    }
    HiResTimer::Calibrate();
    if (!InstallHostInterface(&table))
        return Fail(InitHostInterface, "the AI library refused the host interface");

    SetPlaceEntityCallback(PlaceCharacterCallback);
    SetOrientEntityCallback(OrientCharacterCallback);
    SetCheckPointCallback(ReturnOne);

    const std::string path = Platform::ResolvePath(kAiDataFile);
    Engine::Stream* stream = Engine::OpenFileStream(path.c_str(), Engine::StreamAccess::Read);
    m_aiConfig = LoadAisFile(stream);
    if (!stream)
        return Fail(InitAiDataFile, "data/bureaux.ais cannot be opened");

    m_world = CreateWorld(m_aiConfig, kArenaSize);
    // Closed before the world is tested, so a failure to make the world does not leave the stream
    // open.
    Engine::CloseStream(stream);
    if (!m_world)
        return Fail(InitAiWorld, "no AI world can be made from data/bureaux.ais");

    CGameWorld* level = Framework().world;
    // Only the level's first world is used for collision. Without a level or a world the count
    // passed is 0.
    Engine::World* first = level && level->worldCount > 0 ? level->worlds[0] : nullptr;
    SetCollisionWorlds(&first, first ? 1 : 0);

    // Debug lines are optional: a failure is reported and start-up goes on.
    if (!StartDebugLines(GetWorldOneMeter(m_world)))
        Platform::ErrorOutput("Can't initialise debug rendering system");

    // The order matters. MakeEntity needs m_world, the path objects are told apart from soldiers
    // by the characters' proxies, and the panels below look up the brains, so they come last.
    CreateSoldiers();
    CreatePathObjectEntities();

    for (int k = 0; k < kPanels; ++k) {
        m_panels[k] = new CCharacterPanel;
        // A panel beyond the number of brains gets null and stays inactive.
        m_panels[k]->Init(k < CSoldierBrain::GetBrainCount() ? CSoldierBrain::GetBrain(k) : nullptr);
    }
    // Set last, so Update and Render do nothing after a start-up that failed part way.
    m_running = true;
    return true;
}

// Finds the description, makes an entity from it and inserts it in the AI world. Returns null,
// after reporting the cause, when one of these steps fails; callers go on without the entity.
CEntity* CDemoApplication::MakeEntity(const char* name, const char* description, uint32_t classMask,
                                      void* userData) {
    CConfigNode* node = FindEntityDescription(m_world, description);
    if (!node) {
        for (size_t i = 0; i < sizeof kDescriptions / sizeof kDescriptions[0]; ++i)
            if (std::strcmp(kDescriptions[i], description) == 0) {
                // Bit i stands for entry i of kDescriptions, so a missing description is reported
                // once, not once per object. LiftPathObject is entry 3, bit value 8: with five
                // lifts the first sets the bit and the other four return silently. A name outside
                // the list is reported on each call.
                if (m_missingReported & (1u << i))
                    return nullptr;
                m_missingReported |= 1u << i;
            }
        const std::string text = std::string("Entity description \"") + description +
                                 "\" not found in " + kAiDataFile;
        Platform::ErrorOutput(text.c_str());
        return nullptr;
    }
    CEntity* entity = SpawnEntity(name, node, classMask, userData);
    // An entity that the world refuses belongs to no one else and is destroyed here. The else
    // branch covers the other case, where none was made.
    if (entity && !InsertEntity(m_world, entity)) {
        DestroyEntity(entity);
        entity = nullptr;
        const std::string text = std::string("The AI world has no room for the entity ") + name;
        Platform::ErrorOutput(text.c_str());
    } else if (!entity) {
        const std::string text = std::string("The entity ") + name + " cannot be made";
        Platform::ErrorOutput(text.c_str());
    }
    // Reached whether or not the entity was made, so a description that was found is released on
    // both paths.
    ReleaseEntityDescription(node);
    return entity;
}

void CDemoApplication::CreateSoldiers() {
    const int count = m_soldierCount;
    if (count <= 0)
        return;
    // The trailing parentheses fill both arrays with null. A soldier that is skipped below
    // therefore keeps a null entity instead of garbage.
    m_soldiers = new CCharacter*[count]();
    m_soldierEntities = new CEntity*[count]();
    m_soldiersMade = count;
    CGameWorld* level = Framework().world;
    for (int i = 0; i < count; ++i) {
        // The first three take their fixed starts. Later ones go on from the third's, each 1
        // further along x: soldier 3 stands at x -25.38 + 1 = -24.38, soldier 4 at -23.38.
        if (i < 3)
            m_startPoint = kSoldierStarts[i];
        CCharacter* c = new CCharacter;
        m_soldiers[i] = c;
        if (i < 3)
            c->SetProfile(kSoldierProfiles[i], m_startPoint);
        c->SetPosition(m_startPoint);
        m_startPoint.x += 1.0f;
        c->SetYaw(kSoldierYaw);
        c->moveMode = CCharacter::ModeRun;
        c->animationEnabled = 1;
        c->playerControlled = 0;
        if (level)
            level->AddClump(c);
        // A soldier without a profile has no model and no body to move: it stays out of the AI.
        if (!c->profile)
            continue;
        m_soldierEntities[i] =
            MakeEntity(Format("Soldier%d", i).c_str(), "BureauxEntity", GetDefaultClassMask(), c);
    }
}

void CDemoApplication::CreatePathObjectEntities() {
    CGameWorld* level = Framework().world;
    if (!level)
        return;
    int crates = 0;
    // Takes the clumps with a body from the start of the list.
    for (CGameClump* clump : level->clumps) {
        if (!clump || !clump->body)
            continue;
        // Ends the search instead of skipping one clump, so the crates and the bridge must stand
        // in the level's list before the first soldier proxy or lift platform; later clumps get no
        // entity here.
        if (IsSoldierSphere(clump) || IsLiftClump(level, clump))
            break;
        const Engine::V3 p = Engine::GetFrameLTM(clump->GetFrame()).pos;
        // A body at (6, 3.2, 0) is 2 from the centre and becomes the bridge; one at (9, 3.2, 0) is
        // 5 away and becomes a crate. The crate counter does not move for the bridge, so crate
        // names stay consecutive.
        if (Engine::Length(p - kBridgeCentre) < kBridgeReach)
            MakeEntity("Bridge", "BridgePathObject", 0, clump);
        else
            MakeEntity(Format("Physics%d", crates++).c_str(), "PhysicsPathObject", 0, clump);
    }
    for (int i = 0; i < level->liftCount; ++i)
        MakeEntity(Format("Lift%d", i).c_str(), "LiftPathObject", 0, level->lifts[i]);
    for (int i = 0; i < level->teleporterCount; ++i)
        MakeEntity(Format("Teleporter%d", i).c_str(), "TeleporterPathObject", 0,
                   level->teleporters[i]);
    // Collects the laser entities made so far, so that a later beam can join one of them.
    std::vector<CLaserPathObject*> lasers;
    for (int i = 0; i < level->laserBeamCount; ++i) {
        CLaserBeam* beam = level->laserBeams[i];
        bool paired = false;
        for (CLaserPathObject* laser : lasers) {
            const CLaserBeam* first = laser->GetFirstBeam();
            // Beams whose pw1 points are equal belong to one laser. The floats are compared
            // exactly, so the coordinates must be identical, not just close.
            if (first && first->pw1.x == beam->pw1.x && first->pw1.y == beam->pw1.y &&
                first->pw1.z == beam->pw1.z) {
                laser->SetSecondBeam(beam);
                paired = true;
            }
        }
        if (paired)
            continue;
        // The name carries the beam's own index, so paired beams leave gaps: if beams 0 and 1
        // share a point, the entities are LaserBeam0 and then LaserBeam2.
        CEntity* e = MakeEntity(Format("LaserBeam%d", i).c_str(), "LaserPathObject", 0, beam);
        // The exact class is checked before the cast, since the description decides which class is
        // made. A beam whose entity is missing or of another class cannot be paired.
        if (e && e->GetClassInfo() == &CLaserPathObject::s_classInfo)
            lasers.push_back(static_cast<CLaserPathObject*>(e));
    }
    for (int i = 0; i < level->doorCount; ++i)
        MakeEntity(Format("Door%d", i).c_str(), "DoorPathObject", 0, level->doors[i]);
    for (int i = 0; i < level->bumperCount; ++i)
        MakeEntity(Format("Bumper%d", i).c_str(), "BumperPathObject", 0, level->bumpers[i]);
    for (int i = 0; i < level->jumpHelperCount; ++i)
        MakeEntity(Format("JumpHelper%d", i).c_str(), "JumpPathObject", 0, level->jumpHelpers[i]);
}

// ---- Frames ----------------------------------------------------------------------------------------

void CDemoApplication::Update(float dt) {
    // Counted even while the demo is not running, so the simulated clock follows each frame passed
    // in.
    if (m_simulatedTime)
        m_seconds += double(dt);
    if (!m_running)
        return;
    // Cleared before the AI frame, so Render flushes only the lines added from here on.
    ClearDebugLines();
    // The AI runs before the characters, so inputs that it sets are used by their updates in the
    // same frame.
    RunWorldFrame(m_world);
    for (int i = 0; i < m_soldiersMade; ++i)
        if (m_soldiers[i])
            m_soldiers[i]->Update(dt);
    for (CCharacterPanel* panel : m_panels)
        if (panel)
            panel->Update();
}

void CDemoApplication::Render() {
    if (!m_running)
        return;
    FlushDebugLines();
    if (Framework().debugLevel > 0) {
        for (int i = 0; i < CSoldierBrain::GetBrainCount(); ++i)
            if (CSoldierBrain* brain = CSoldierBrain::GetBrain(i))
                brain->RenderDebug();
        for (int i = 0; i < CPhysicsPathObject::s_list.count; ++i)
            CPhysicsPathObject::s_list.items[i]->RenderDebug();
        for (int i = 0; i < CBridgePathObject::s_list.count; ++i)
            CBridgePathObject::s_list.items[i]->RenderDebug();
        for (int i = 0; i < m_soldiersMade; ++i)
            if (m_soldiers[i])
                m_soldiers[i]->RenderProjectiles();
        // A framework character draws no text of its own.
    }
    // Outside the debug block, so these messages do not depend on the debug level.
    for (int i = 0; i < CPhysicsPathObject::s_list.count; ++i)
        CPhysicsPathObject::s_list.items[i]->RenderMessage();
    // Drawn last, over the rest of this output. A click handled here comes after this frame's AI
    // run, so the soldier responds from the next Update.
    for (CCharacterPanel* panel : m_panels)
        if (panel)
            panel->DrawAndClick();
}

void CDemoApplication::Terminate() {
    // Stops Update and Render before the objects they use are freed.
    m_running = false;
    ReleaseDebugLines();
    CGameWorld* level = Framework().world;
    for (int i = 0; i < m_soldiersMade; ++i) {
        CCharacter* c = m_soldiers[i];
        if (!c)
            continue;
        // Taken out of the level before it is deleted, or the level would keep a dangling pointer.
        if (level)
            level->RemoveClump(c);
        c->Release();
        delete c;
        m_soldiers[i] = nullptr;
    }
    delete[] m_soldiers;
    m_soldiers = nullptr;
    delete[] m_soldierEntities;
    m_soldierEntities = nullptr;
    // With a zero count the getters return null and do not touch the freed arrays.
    m_soldiersMade = 0;
    // The panels' markers stay in the level, which releases them.
    for (CCharacterPanel*& panel : m_panels) {
        if (panel)
            panel->Update();
        delete panel;
        // The loop variable is a reference, so this clears the array slot itself; later loops test
        // for null and skip it.
        panel = nullptr;
    }
}

CCharacter* CDemoApplication::GetSoldier(int i) const {
    return i >= 0 && i < m_soldiersMade ? m_soldiers[i] : nullptr;
}

// Can be null for a valid index too, when the soldier has no profile or its entity could not be
// made.
CEntity* CDemoApplication::GetSoldierEntity(int i) const {
    return i >= 0 && i < m_soldiersMade ? m_soldierEntities[i] : nullptr;
}

// The first event creates the application if nothing else has asked for it yet.
int SkeletonEventHook(int event, void* param) {
    return CDemoApplication::GetInstance()->HandleEvent(event, param);
}
