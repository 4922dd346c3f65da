// Impact effects: a burst's emission, fall and life time, a missing texture, and the two shared
// rings of 8.

#include "MotionTestLevel.h"

#include "framework/objects/ParticleSystem.h"
#include "platform/engine/particles/Particles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace MotionTests {
namespace {

class ImpactParticlesTest : public LevelFixture {};

// Size 0.01: 8 particles of 0.014, thrown up and around, emitted at 960 per second, falling at
// 2.94 per second squared, shown until the effect is 2 s old.
TEST_F(ImpactParticlesTest, BurstEmitsFallsAndStopsShowingAfterTwoSeconds) {
    WriteModels(false, false, true);
    CParticleSystem system;
    ASSERT_TRUE(system.Create(0.01f, 224, 16, 16));
    Engine::ParticleBatch* batch = Engine::GetParticleBatch(system.batch);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->capacity, 8);
    EXPECT_EQ(batch->liveCount, 8);
    EXPECT_NEAR(batch->width, 0.014f, 1e-6f);
    EXPECT_NEAR(batch->height, 0.014f, 1e-6f);
    EXPECT_EQ(batch->srcBlend, Engine::BlendSrcAlpha);
    EXPECT_EQ(batch->destBlend, Engine::BlendInvSrcAlpha);
    EXPECT_EQ(batch->material->texture, nullptr); // drawn untextured
    EXPECT_NE(system.texture, nullptr);
    EXPECT_FALSE(system.IsShowing());

    const V3 at(1.0f, 2.0f, 3.0f);
    system.Burst(at);
    EXPECT_TRUE(system.IsShowing());
    for (int i = 0; i < 8; ++i) {
        const CParticleSystem::Particle& p = system.particles[i];
        EXPECT_EQ(p.position, at);
        EXPECT_EQ(batch->positions[size_t(i)], at); // not where the last effect left them
        EXPECT_GE(p.velocity.x, -0.8f);
        EXPECT_LE(p.velocity.x, 0.792f);
        EXPECT_GE(p.velocity.y, -1.3f - 1e-6f);
        EXPECT_LE(p.velocity.y, 1.685f + 1e-6f);
        EXPECT_GE(p.velocity.z, -0.8f);
        EXPECT_LE(p.velocity.z, 0.792f);
    }

    // 0.96 particles a millisecond.
    const int expectedLive[] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int k = 1; k <= 9; ++k) {
        system.Update(0.001f);
        EXPECT_EQ(system.liveCount, expectedLive[k]) << k;
    }
    const CParticleSystem::Particle start = system.particles[7];
    EXPECT_EQ(start.position, at); // the last one has not moved yet
    const float dt = 0.01f;
    for (int k = 0; k < 100; ++k)
        system.Update(dt);
    const CParticleSystem::Particle& p = system.particles[7];
    EXPECT_NEAR(p.velocity.y, start.velocity.y - 2.94f * 1.0f, 1e-4f);
    EXPECT_NEAR(p.position.x, at.x + start.velocity.x * 1.0f, 1e-4f);
    EXPECT_EQ(batch->positions[7], p.position);
    EXPECT_EQ(batch->colours[7].r, 224);
    EXPECT_EQ(batch->colours[7].a, 192);
    EXPECT_TRUE(system.IsShowing());

    while (system.age < 2.0f)
        system.Update(dt);
    EXPECT_FALSE(system.IsShowing());
    const V3 last = system.particles[0].position;
    system.Update(dt);
    EXPECT_EQ(system.particles[0].position, last);
}

TEST_F(ImpactParticlesTest, MissingTextureGivesTheMessageAndNeverShows) {
    CParticleSystem system;
    EXPECT_FALSE(system.Create(0.01f, 144, 144, 144));
    const std::vector<std::string>& messages = Platform::GetHeadlessMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Texture file 'PARTICLE.PNG' not found\nPlease check your data"),
              std::string::npos);
    EXPECT_EQ(system.batch, nullptr);
    system.Burst(V3(1.0f, 1.0f, 1.0f));
    system.Update(0.1f);
    system.Render();
    EXPECT_FALSE(system.IsShowing());
    EXPECT_EQ(system.liveCount, 0);
}

// Two rings of 8, red for hits on characters and grey for hits on the world, each burst once
// at the origin; the ninth impact on characters takes the first effect again. The rings stay
// until their last user lets go.
TEST_F(ImpactParticlesTest, RingsOfEightAreReusedInTurn) {
    WriteModels(false, false, true);
    AcquireImpactRings();
    AcquireImpactRings();
    for (int ring = 0; ring < 2; ++ring)
        for (int i = 0; i < kImpactRingSize; ++i) {
            const CParticleSystem* s = GetImpactParticles(ImpactRing(ring), i);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->colour.r, ring == 0 ? 224 : 144);
            EXPECT_EQ(s->colour.g, ring == 0 ? 16 : 144);
            EXPECT_EQ(s->particles[0].position, V3());
            EXPECT_TRUE(s->IsShowing());
        }
    EXPECT_EQ(GetImpactParticles(ImpactOnCharacter, 8), nullptr);
    for (int k = 0; k < 210; ++k)
        UpdateImpactParticles(0.01f);
    EXPECT_FALSE(GetImpactParticles(ImpactOnWorld, 3)->IsShowing());

    for (int i = 0; i < 9; ++i)
        BurstImpact(ImpactOnCharacter, V3(float(i), 1.0f, 0.0f));
    EXPECT_EQ(GetImpactRingNext(ImpactOnCharacter), 1);
    EXPECT_EQ(GetImpactRingNext(ImpactOnWorld), 0);
    EXPECT_EQ(GetImpactParticles(ImpactOnCharacter, 0)->particles[0].position, V3(8, 1, 0));
    EXPECT_EQ(GetImpactParticles(ImpactOnCharacter, 7)->particles[0].position, V3(7, 1, 0));
    EXPECT_FALSE(GetImpactParticles(ImpactOnWorld, 0)->IsShowing());
    UpdateImpactParticles(0.01f);
    EXPECT_EQ(GetImpactParticles(ImpactOnCharacter, 0)->liveCount, 8);

    ReleaseImpactRings();
    EXPECT_NE(GetImpactParticles(ImpactOnCharacter, 0), nullptr);
    ReleaseImpactRings();
    EXPECT_EQ(GetImpactParticles(ImpactOnCharacter, 0), nullptr);
    EXPECT_EQ(GetImpactParticles(ImpactOnWorld, 7), nullptr);
    UpdateImpactParticles(0.01f); // nothing left to update
    RenderImpactParticles();
    BurstImpact(ImpactOnWorld, V3());
    EXPECT_EQ(GetImpactRingNext(ImpactOnWorld), 0);
}

} // namespace
} // namespace MotionTests
