// Start-up with configurations and AI data the level does not give: a soldier count out of range
// or missing, soldiers past the three with a profile, entity descriptions missing from the AI
// data. Each is reported, nothing null reaches the library, and the frames run.

#include "StartupSupport.h"

namespace E2E {
namespace {

using Engine::V3;

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class StartupFaults : public StartupRun {
protected:
    // The game folder with the "Characters" element of config.xml replaced (empty: removed);
    // false, with a failure, when config.xml has no such element to replace.
    bool UseCharacters(const std::string& element) {
        return UseConfig(
            [&](const std::string& c) { return Replace(c, R"re(<Characters [^>]*/>)re", element); });
    }
    // The game folder with an entity description of data/bureaux.ais renamed (same length, so
    // the file's layout stays): its name, not the class name that ends with it.
    bool UseAiDataWithout(const std::string& description) {
        std::string ais = GameFile("data/bureaux.ais");
        int renamed = 0;
        for (size_t at = ais.find(description); at != std::string::npos;
             at = ais.find(description, at + 1))
            if (at == 0 || ais[at - 1] != 'C') {
                ais[at + description.size() - 1] = '#';
                ++renamed;
            }
        if (renamed == 0) {
            ADD_FAILURE() << description << " is not in data/bureaux.ais";
            return false;
        }
        return UseGameCopy({}, {{"data/bureaux.ais", ais}});
    }

    // The frames run; a few frames in, the soldiers and panels as the test wants them.
    void RunFrames(long n, const std::function<void()>& check) {
        bool checked = false;
        onFrame = [&](long frame) {
            if (frame == 2) {
                check();
                checked = true;
            }
            return true;
        };
        RunAll(n);
        EXPECT_TRUE(checked);
        EXPECT_TRUE(Messages().empty()) << Messages().front();
    }
};

TEST_F(StartupFaults, ACountAbove32IsRefusedAndNoSoldierIsMade) {
    ASSERT_TRUE(UseCharacters(R"(<Characters number="40"/>)"));
    RunFrames(60, [&] {
        EXPECT_EQ(App()->GetSoldierCount(), 0);
        EXPECT_EQ(SoldierCharacter(0), nullptr);
        EXPECT_EQ(Entity("Soldier0"), nullptr);
        EXPECT_EQ(CSoldierBrain::GetBrainCount(), 0);
        for (int k = 0; k < 3; ++k) {
            ASSERT_NE(Panel(k), nullptr);
            EXPECT_EQ(Panel(k)->GetBrain(), nullptr);
        }
        EXPECT_NE(Entity("Bridge"), nullptr);
    });
    EXPECT_EQ(Count(errorOutput, "Characters: number 40 is outside 0 to 32"), 1) << errorOutput;
}

TEST_F(StartupFaults, ANegativeCountIsRefused) {
    ASSERT_TRUE(UseCharacters(R"(<Characters number="-1"/>)"));
    RunFrames(10, [&] { EXPECT_EQ(SoldierCharacter(0), nullptr); });
    EXPECT_EQ(App()->GetSoldierCount(), 0);
    EXPECT_EQ(Count(errorOutput, "Characters: number -1 is outside 0 to 32"), 1) << errorOutput;
}

TEST_F(StartupFaults, WithoutCharactersThereIsNoSoldier) {
    ASSERT_TRUE(UseCharacters(""));
    RunFrames(30, [&] {
        EXPECT_EQ(App()->GetSoldierCount(), 0);
        EXPECT_EQ(SoldierCharacter(0), nullptr);
        EXPECT_EQ(CSoldierBrain::GetBrainCount(), 0);
        EXPECT_NE(Entity("Lift0"), nullptr);
    });
}

// Soldiers past the third have no profile, hence no model or body: they stand 1.0 further along x
// each and stay out of the AI; the first three are as ever.
TEST_F(StartupFaults, SoldiersPastTheThirdHaveNoProfileAndNoAiEntity) {
    ASSERT_TRUE(UseCharacters(R"(<Characters number="5"/>)"));
    RunFrames(120, [&] {
        EXPECT_EQ(App()->GetSoldierCount(), 5);
        EXPECT_EQ(CSoldierBrain::GetBrainCount(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NE(SoldierCharacter(i)->profile, nullptr);
            EXPECT_NE(Entity(("Soldier" + std::to_string(i)).c_str()), nullptr);
        }
        for (int i = 3; i < 5; ++i) {
            SCOPED_TRACE(i);
            CCharacter* c = SoldierCharacter(i);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->profile, nullptr);
            EXPECT_EQ(App()->GetSoldierEntity(i), nullptr);
            EXPECT_EQ(Entity(("Soldier" + std::to_string(i)).c_str()), nullptr);
        }
        // The Walker's start, then (-24.38, 2.31, 1.0) and (-23.38, 2.31, 1.0): the running
        // start point ends 1.0 past the last.
        EXPECT_LT(Engine::Length(App()->GetStartPoint() - V3{-22.38f, 2.31f, 1.0f}), 1e-4f);
        EXPECT_EQ(Panel(2)->GetBrain(), Brain(2));
    });
}

// A description missing from the AI data: the objects it would make are left out, the rest is
// made, and the message comes once for all of them.
TEST_F(StartupFaults, AMissingPathObjectDescriptionLeavesItsObjectsOut) {
    ASSERT_TRUE(UseAiDataWithout("DoorPathObject"));
    RunFrames(60, [&] {
        EXPECT_EQ(Entity("Door0"), nullptr);
        EXPECT_EQ(Entity("Door1"), nullptr);
        EXPECT_NE(Entity("Bumper0"), nullptr);
        EXPECT_NE(Entity("Soldier2"), nullptr);
        EXPECT_EQ(CDoorPathObject::s_list.count, 0);
    });
    EXPECT_EQ(Count(errorOutput, "\"DoorPathObject\" not found"), 1) << errorOutput;
}

TEST_F(StartupFaults, AMissingSoldierDescriptionLeavesTheSoldiersWithoutAi) {
    ASSERT_TRUE(UseAiDataWithout("BureauxEntity"));
    RunFrames(60, [&] {
        for (int i = 0; i < 3; ++i) {
            EXPECT_NE(SoldierCharacter(i), nullptr);
            EXPECT_EQ(App()->GetSoldierEntity(i), nullptr);
        }
        EXPECT_EQ(CSoldierBrain::GetBrainCount(), 0);
        EXPECT_EQ(Panel(0)->GetBrain(), nullptr);
        EXPECT_NE(Entity("Bridge"), nullptr);
    });
    EXPECT_EQ(Count(errorOutput, "\"BureauxEntity\" not found"), 1) << errorOutput;
}

} // namespace
} // namespace E2E
