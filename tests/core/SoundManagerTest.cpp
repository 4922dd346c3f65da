#include "zelm/agents/SoundManager.h"
#include "tests/core/WorldFixture.h"
#include "zelm/core/Attributes.h"

#include <memory>
#include <utility>
#include <vector>

using namespace WorldTesting;

namespace {

class SoundManagerTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        listener.reset(new TestEntity("listener", nullptr));
        source.reset(new TestEntity("source", nullptr));
        MakeRoot();
        ASSERT_NE(Create(), nullptr);
        Frame(1.0);
    }
    void TearDown() override {
        sounds.reset();
        listener.reset();
        source.reset();
        WorldFixture::TearDown();
    }
    // Opens a library frame at t seconds.
    void Frame(double t) {
        host().now = t;
        PeekTimeManager()->BeginFrame();
    }
    // A manager made from keys; null when its initialisation fails.
    std::unique_ptr<CSoundManager> Make(std::vector<std::pair<const char*, const char*>> keys) {
        CConfigNode node;
        Key(&node, "Class", "CSoundManager");
        for (auto [tag, value] : keys)
            Key(&node, tag, value);
        std::unique_ptr<CSoundManager> m(new CSoundManager);
        if (!m->Initialize(&node))
            m.reset();
        return m;
    }
    // The live list from its head.
    std::vector<int32_t> Live(const CSoundManager& m) {
        std::vector<int32_t> out;
        for (int32_t i = m.GetUsedHead(); i >= 0; i = m.GetRecord(i)->next)
            out.push_back(i);
        return out;
    }

    std::unique_ptr<CSoundManager> sounds;
    std::unique_ptr<TestEntity> listener, source;
};

TEST_F(SoundManagerTest, ConfigurationAndValidation) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> keys;
        bool ok;
    };
    const Case cases[] = {
        {{}, true},
        {{{"MaxWorldSounds", "0"}}, false},
        {{{"MaxWorldSounds", "4"}}, false}, // seven reserved counts of 1
        {{{"maxworldsounds", "7"}}, true},
        {{{"MaxWorldSounds", "7"}, {"NbReservedSoundsGarbage", "2"}}, false},
        {{{"MaxWorldSounds", "8"}, {"NBRESERVEDSOUNDSCOMBAT", "2"}}, true},
        {{{"MaxWorldSounds", "-5"}}, false},
        {{{"MaxWorldSounds", "70000"}}, false}, // a table the library does not allocate
        {{{"MaxWorldSounds", nullptr}}, false},
        {{{"Loudness", "3"}}, false},
    };
    for (const Case& c : cases) {
        std::string what;
        for (auto [tag, value] : c.keys)
            what += std::string(tag) + "=" + (value ? value : "(none)") + " ";
        EXPECT_EQ(Make(c.keys) != nullptr, c.ok) << what;
    }
    CSoundManager bare;
    EXPECT_FALSE(bare.Initialize(nullptr));

    sounds = Make({{"MaxWorldSounds", "8"}, {"NbReservedSoundsMeat", "0"}});
    ASSERT_NE(sounds, nullptr);
    EXPECT_EQ(sounds->GetMaxWorldSounds(), 8);
    EXPECT_EQ(sounds->GetReservedCount(0), 1);
    EXPECT_EQ(sounds->GetReservedCount(5), 0);
    EXPECT_FLOAT_EQ(sounds->GetLastUpdate(), 1.0f);
    // An empty table: every record free, chained in index order.
    EXPECT_EQ(sounds->GetUsedHead(), -1);
    EXPECT_EQ(sounds->GetFreeHead(), 0);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(sounds->GetRecord(i)->next, i < 7 ? i + 1 : -1);
    EXPECT_EQ(sounds->GetRecord(8), nullptr);
    EXPECT_NE(CSoundManager::s_classInfo.classBit, 0u);
    EXPECT_EQ(GetDefaultClassMask() & CSoundManager::s_classInfo.classBit, 0u);
}

TEST_F(SoundManagerTest, ExpiredSoundsAreDroppedOncePerFrame) {
    sounds = Make({{"MaxWorldSounds", "7"}});
    ASSERT_NE(sounds, nullptr);
    const CVector3 at(0, 0, 0);
    ASSERT_TRUE(sounds->AddSound(source.get(), at, 1, 10, 2.0f));   // record 0
    ASSERT_TRUE(sounds->AddSound(source.get(), at, 32, 10, 5.0f));  // record 1
    ASSERT_TRUE(sounds->AddSound(source.get(), at, 32, 10, 3.0f));  // record 2
    ASSERT_TRUE(sounds->AddSound(source.get(), at, 64, 10, -1.0f)); // record 3, never dropped
    ASSERT_TRUE(sounds->AddSound(source.get(), at, 3, 10, 2.5f));   // record 4, no kind
    EXPECT_EQ(Live(*sounds), (std::vector<int32_t>{4, 3, 2, 1, 0}));
    EXPECT_EQ(sounds->GetLiveCount(0), 1);
    EXPECT_EQ(sounds->GetLiveCount(3), 2); // kind 32
    EXPECT_EQ(sounds->GetLiveCount(6), 1); // kind 64

    // The manager was made in this frame: nothing happens yet.
    Frame(1.0);
    sounds->Update();
    EXPECT_EQ(Live(*sounds).size(), 5u);

    // An end time equal to now is over; records leave the list from its head, middle and end.
    Frame(3.0);
    sounds->Update();
    EXPECT_EQ(Live(*sounds), (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(sounds->GetLiveCount(0), 0);
    EXPECT_EQ(sounds->GetLiveCount(3), 1);
    EXPECT_EQ(sounds->GetLiveCount(6), 1);
    EXPECT_FLOAT_EQ(sounds->GetLastUpdate(), 3.0f);
    // Freed records are pushed on the free list in list order: 4, then 2, then 0.
    EXPECT_EQ(sounds->GetFreeHead(), 0);
    EXPECT_EQ(sounds->GetRecord(0)->next, 2);
    EXPECT_EQ(sounds->GetRecord(2)->next, 4);
    EXPECT_EQ(sounds->GetRecord(4)->next, 5);

    // A second update in the same frame does nothing, even for a sound already over.
    ASSERT_TRUE(sounds->AddSound(source.get(), at, 2, 10, 1.0f));
    sounds->Update();
    EXPECT_EQ(Live(*sounds), (std::vector<int32_t>{0, 3, 1}));
    Frame(3.5);
    sounds->Update();
    EXPECT_EQ(Live(*sounds), (std::vector<int32_t>{3, 1}));

    sounds->Reset();
    EXPECT_EQ(Live(*sounds).size(), 0u);
    EXPECT_EQ(sounds->GetFreeHead(), 0);
    EXPECT_EQ(sounds->GetLiveCount(3), 0);
    EXPECT_FLOAT_EQ(sounds->GetLastUpdate(), 3.5f);
}

TEST_F(SoundManagerTest, TheTableNeverGrows) {
    sounds = Make({{"MaxWorldSounds", "7"}});
    ASSERT_NE(sounds, nullptr);
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(sounds->AddSound(source.get(), CVector3(0, 0, 0), 1, 1, 9.0f)) << i;
    EXPECT_FALSE(sounds->AddSound(source.get(), CVector3(0, 0, 0), 1, 1, 9.0f));
    EXPECT_EQ(sounds->GetLiveCount(0), 7);
    EXPECT_EQ(sounds->GetFreeHead(), -1);
    CSoundManager unmade;
    EXPECT_FALSE(unmade.AddSound(source.get(), CVector3(0, 0, 0), 1, 1, 9.0f));
    EXPECT_FALSE(unmade.IsHeardFrom(listener.get(), source.get()));
}

TEST_F(SoundManagerTest, HearingByDistanceLoudnessAndAcuteness) {
    struct Case {
        float distance;
        int32_t loudness;
        float acuteness; // < 0: no attribute
        bool heard;
    };
    const Case cases[] = {
        {30.0f, 10, -1.0f, true}, // without acuteness any loudness is heard
        {30.0f, 0, -1.0f, false},
        {19.9f, 10, 2.0f, true},
        {20.0f, 10, 2.0f, false},
        {25.0f, 10, 2.0f, false},
        {0.0f, 5, 2.0f, true},
        {0.0f, 0, -1.0f, false},
        {0.0f, -3, -1.0f, false},
        {9.0f, 10, 1.0f, true},
        {11.0f, 10, 1.0f, false},
        // The squared loudness does not fit 32 bits.
        {39000.0f, 40000, 1.0f, true},
        {41000.0f, 40000, 1.0f, false},
    };
    for (const Case& c : cases) {
        sounds = Make({});
        ASSERT_NE(sounds, nullptr);
        listener.reset(new TestEntity("listener", nullptr));
        listener->SetPosition(CVector3(c.distance, 0, 0));
        if (c.acuteness >= 0.0f)
            listener->CreateAttribute<CEntityHearingAcuteness>()->value = c.acuteness;
        ASSERT_TRUE(sounds->AddSound(source.get(), CVector3(0, 0, 0), 4, c.loudness, 10.0f));
        EXPECT_EQ(sounds->IsHeardFrom(listener.get(), source.get()), c.heard)
            << "distance " << c.distance << " loudness " << c.loudness << " acuteness "
            << c.acuteness;
        EXPECT_FALSE(sounds->IsHeardFrom(listener.get(), listener.get()));
    }
}

TEST_F(SoundManagerTest, OnlyRunningSoundsOfTheSourceAreHeard) {
    sounds = Make({});
    ASSERT_NE(sounds, nullptr);
    listener->SetPosition(CVector3(5, 0, 0));
    TestEntity other("other", nullptr);
    ASSERT_TRUE(sounds->AddSound(&other, CVector3(5, 0, 0), 1, 10, 10.0f));
    ASSERT_TRUE(sounds->AddSound(source.get(), CVector3(0, 0, 0), 1, 10, -1.0f));
    ASSERT_TRUE(sounds->AddSound(source.get(), CVector3(0, 0, 0), 1, 10, 2.0f));
    // A sound that never expires is never heard either.
    EXPECT_TRUE(sounds->IsHeardFrom(listener.get(), source.get()));
    Frame(2.0);
    // The query drops the sound whose time is over first.
    EXPECT_FALSE(sounds->IsHeardFrom(listener.get(), source.get()));
    EXPECT_EQ(Live(*sounds).size(), 2u);
    EXPECT_TRUE(sounds->IsHeardFrom(listener.get(), &other));
    EXPECT_FALSE(sounds->IsHeardFrom(nullptr, &other));
    // Added after this frame's update, a sound ending now stays in the table but is silent.
    ASSERT_TRUE(sounds->AddSound(source.get(), CVector3(5, 0, 0), 1, 10, 2.0f));
    EXPECT_FALSE(sounds->IsHeardFrom(listener.get(), source.get()));
    EXPECT_EQ(Live(*sounds).size(), 3u);
}

} // namespace
