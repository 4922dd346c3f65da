#pragma once
// Impact effects: a burst of 8 particles thrown up and around a point, falling under their own
// gravity for 2 seconds. Shots keep two rings of 8 effects shared by every weapon: one for hits
// on characters, one for hits on the world; each impact takes the ring's next effect, so the
// ninth impact reuses the first.

#include "platform/engine/core/Math.h"
#include "platform/engine/scene/Scene.h"

#include <cstdint>

// A particle batch drawn over the scene: the depth test on and depth writing off while it draws.
void RenderParticlesOverScene(Engine::Atomic* batch);
// Destroys the batch, its frame and its texture where there are any, and clears the three.
void DestroyParticleParts(Engine::Atomic*& batch, Engine::Frame*& frame, Engine::Texture*& texture);

class CParticleSystem {
public:
    static constexpr int kParticles = 8;
    static constexpr float kLifeTime = 2.0f;          // seconds shown after a burst
    static constexpr float kGravityPerSize = -294.0f; // units per second squared, times size
    static constexpr float kEmitRate = 960.0f;        // particles per second
    static constexpr const char* kTextureName = "PARTICLE.PNG";
    static constexpr const char* kTextureFolder = "MODELS/TEXTURES/";

    struct Particle {
        Engine::V3 position;
        Engine::V3 velocity;
    };

    CParticleSystem() = default;
    ~CParticleSystem() { Release(); }
    CParticleSystem(const CParticleSystem&) = delete;
    CParticleSystem& operator=(const CParticleSystem&) = delete;

    // The texture and the batch of 8 untextured particles of 1.4 x size, coloured (r, g, b) with
    // the system's alpha. False, with the message when the texture is missing, when either
    // cannot be made: the system then never shows.
    bool Create(float size, uint8_t r, uint8_t g, uint8_t b);
    // Starts the effect at the point: every particle there with a random velocity, none emitted.
    void Burst(const Engine::V3& position);
    // While shown: emits at 960 per second, moves the emitted particles and ages the effect.
    void Update(float dt);
    // While shown: the batch with the depth test on and depth writing off.
    void Render();
    // Destroys the batch, its frame and the texture.
    void Release();
    // 0 < age < 2 s, with a batch.
    bool IsShowing() const;

    Engine::Rgba colour{223, 0, 0, 192};
    Engine::Atomic* batch = nullptr;
    Engine::Frame* frame = nullptr;
    Engine::Texture* texture = nullptr;
    int32_t liveCount = 0;
    float emitted = 0.0f;
    float age = 0.0f;
    float size = 0.0f;
    Particle particles[kParticles];
};

// The two rings of impact effects.
enum ImpactRing { ImpactOnCharacter = 0, ImpactOnWorld = 1 };
constexpr int kImpactRingSize = 8;

// Fills the empty slots of both rings (red on characters, grey on the world, size 0.01), each
// burst once at the origin. Every call counts a user; the rings live until the last user lets go.
void AcquireImpactRings();
void ReleaseImpactRings();
// The next effect of the ring bursts at the point; the ring's index advances, wrapping at 8.
// Nothing without rings.
void BurstImpact(ImpactRing ring, const Engine::V3& position);
// The effect in that slot of the ring, or null.
CParticleSystem* GetImpactParticles(ImpactRing ring, int index);
// The index of the effect the next impact of the ring takes.
int GetImpactRingNext(ImpactRing ring);

// Once per frame, for every effect of both rings.
void UpdateImpactParticles(float dt);
void RenderImpactParticles();
