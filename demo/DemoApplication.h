#pragma once
// The demo's application object and the one function through which the skeleton reaches it.
//
// It reads the "Application" section of config.xml (the soldier count and a start point),
// starts the AI library on the demo's host table with data/bureaux.ais, makes the soldiers
// (framework characters, each paired with an AI entity), one AI entity for each level object a
// path object governs and the three HUD panels. Each frame it runs one AI frame and the
// soldiers, and draws the debug views and the panels.
//
// The AI library keeps its host table and arena for the whole process: one application object
// starts per process.

#include "framework/app/StandardApplication.h"
#include "platform/engine/core/Math.h"

#include <cstdint>

class CCharacter;
class CCharacterPanel;

namespace Zelm {
class CAiWorld;
class CConfigNode;
class CEntity;
} // namespace Zelm

class CDemoApplication : public CStandardApplication {
public:
    static constexpr int kMaxSoldiers = 32; // the soldier brains' list holds 32
    static constexpr int kPanels = 3;
    static constexpr std::size_t kArenaSize = 2097152;
    static constexpr const char* kAiDataFile = "data/bureaux.ais";

    // Where Init stopped; InitDone once everything was made.
    enum InitStep {
        InitDone = 0,
        InitDefaultClasses, // a default class has no class id
        InitModuleChecks,   // a library module did not register its classes
        InitHostInterface,  // the library refused the host table
        InitAiDataFile,     // data/bureaux.ais cannot be opened
        InitAiWorld,        // the AI world cannot be made from it
        InitNotRun,         // Init has not run yet
    };

    // The one application object, made on the first call with "config.xml".
    static CDemoApplication* GetInstance();

    explicit CDemoApplication(const char* configFile);
    ~CDemoApplication() override;

    // "Characters" (number: 0 to kMaxSoldiers) and "InitialPosition" (x, y, z).
    bool StartElement(const char* name, const char** attributes) override;
    bool EndElement(const char* name) override;

    // True when everything was made. A failure is shown in the error box with the step that
    // failed; Update and Render then do nothing (and after Terminate).
    bool Init() override;
    void Update(float dt) override;
    void Render() override;
    void Terminate() override;
    const char* GetTitle() override { return m_title; }

    // Headless runs on the skeleton's simulated clock: each frame lasts exactly frameTime seconds
    // (> 0), and the AI library's clock reads the frames' simulated time instead of the
    // high-resolution clock. Before the engine starts.
    void UseSimulatedTime(float frameTime);
    bool IsTimeSimulated() const { return m_simulatedTime; }
    // Seconds of frames run so far on simulated time.
    double GetSimulatedSeconds() const { return m_seconds; }

    InitStep GetFailedStep() const { return m_failedStep; }
    bool IsRunning() const { return m_running; }
    Zelm::CAiWorld* GetAiWorld() const { return m_world; }
    Zelm::CConfigNode* GetAiConfiguration() const { return m_aiConfig; }
    const Engine::V3& GetStartPoint() const { return m_startPoint; }
    // The count read from config.xml; the soldiers exist once Init has made them.
    int GetSoldierCount() const { return m_soldierCount; }
    CCharacter* GetSoldier(int i) const;
    // The soldier's AI entity; null for a soldier that has none.
    Zelm::CEntity* GetSoldierEntity(int i) const;
    CCharacterPanel* GetPanel(int k) const { return k >= 0 && k < kPanels ? m_panels[k] : nullptr; }

private:
    bool Fail(InitStep step, const char* what);
    void CreateSoldiers();
    void CreatePathObjectEntities();
    // Find the description, spawn the entity and insert it into the world; null, with the
    // reason on the error output, at the first that fails (a missing description once).
    Zelm::CEntity* MakeEntity(const char* name, const char* description, uint32_t classMask,
                              void* userData);
    static float SimulatedClock(void* application);

    char m_title[256];
    Zelm::CConfigNode* m_aiConfig = nullptr;
    Zelm::CAiWorld* m_world = nullptr;
    Engine::V3 m_startPoint;
    CCharacter** m_soldiers = nullptr;
    int m_soldierCount = 0;
    CCharacterPanel* m_panels[kPanels] = {};

    Zelm::CEntity** m_soldierEntities = nullptr;
    int m_soldiersMade = 0; // entries of the arrays
    InitStep m_failedStep = InitNotRun;
    bool m_running = false; // from a successful Init to Terminate
    bool m_simulatedTime = false;
    double m_seconds = 0.0;
    // Descriptions already reported missing (bit per name of kDescriptions).
    uint32_t m_missingReported = 0;
};

int SkeletonEventHook(int event, void* param);
