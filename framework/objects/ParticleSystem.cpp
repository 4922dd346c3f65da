/*
 * Runs short particle effects and keeps the two shared rings of them used for shot impacts. Create
 * builds an effect's engine objects, Burst restarts it at a point, and Update and Render then act
 * on it until its age reaches 2 seconds. The motion is computed in the object's own particle array
 * and copied into the engine batch under a lock. The rings are file-level state counted by users:
 * BurstImpact finds effects only after AcquireImpactRings, and the last ReleaseImpactRings
 * destroys them.
 */
#include "framework/objects/ParticleSystem.h"

#include "framework/app/Framework.h"
#include "platform/engine/particles/Particles.h"
#include "platform/engine/render/Render.h"
#include "platform/engine/scene/Frame.h"

#include <algorithm>
#include <cstdlib>

using Engine::V3;

namespace {

constexpr uint32_t kBatchFlags = 0x10080003u;
const V3 kParkedBatch{150.0f, 30.97f, -776.0f};

// A pseudo-random value in 0 .. 199, centred: (r - 100) / 100.
float RandomSpread() { return float(std::rand() % 200 - 100) * 0.01f; }

// The slots are reused in a circle; next is the slot the coming impact takes, from 0 to 7.
struct Ring {
    CParticleSystem* systems[kImpactRingSize] = {};
    int next = 0;
};
Ring g_rings[2];
int g_ringUsers = 0;

} // namespace

void RenderParticlesOverScene(Engine::Atomic* batch) {
    Engine::SetRenderState(Engine::StateZTest, 1);
    // Depth writing is off so that the blended particles do not hide one another or what is drawn
    // later. It is set back to 1 afterwards, whatever it was before.
    Engine::SetRenderState(Engine::StateZWrite, 0);
    Engine::RenderParticleBatch(batch);
    Engine::SetRenderState(Engine::StateZWrite, 1);
}

void DestroyParticleParts(Engine::Atomic*& batch, Engine::Frame*& frame, Engine::Texture*& texture) {
    if (batch)
        Engine::DestroyAtomic(batch);
    if (frame)
        Engine::DestroyFrame(frame);
    if (texture)
        Engine::DestroyTexture(texture);
    // Cleared so that a second call finds nothing to destroy: the destructor calls Release again
    // after an explicit one.
    batch = nullptr;
    frame = nullptr;
    texture = nullptr;
}

bool CParticleSystem::Create(float newSize, uint8_t r, uint8_t g, uint8_t b) {
    size = newSize;
    // Each part is made only when absent, so a repeated call keeps the existing objects and just
    // applies the new size and colour.
    if (!texture) {
        Engine::SetImagePath(kTextureFolder);
        texture = Engine::ReadTexture(kTextureName, nullptr);
    }
    if (!texture) {
        ShowError("Texture file 'PARTICLE.PNG' not found\nPlease check your data");
        return false;
    }
    if (!batch)
        batch = Engine::CreateParticleBatch(kParticles, kBatchFlags, 1);
    if (!batch)
        return false;
    if (!frame) {
        frame = Engine::CreateFrame();
        Engine::SetAtomicFrame(batch, frame);
        Engine::TranslateFrame(frame, kParkedBatch, Engine::CombineReplace);
        Engine::MarkFrameDirty(frame);
    }
    colour.r = r;
    colour.g = g;
    colour.b = b;
    Engine::SetParticleBatchLiveCount(batch, kParticles);
    Engine::SetParticleBatchBlend(batch, Engine::BlendSrcAlpha, Engine::BlendInvSrcAlpha);
    // Drawn untextured: the texture only stays with the system.
    Engine::SetMaterialTexture(Engine::GetParticleBatchMaterial(batch), nullptr);
    Engine::SetParticleBatchUvRect(batch, 0, Engine::ParticleUvRect{0.0f, 0.0f, 1.0f, 1.0f});
    Engine::SetParticleBatchColour(batch, colour);
    Engine::SetParticleBatchSize(batch, 1.4f * size, 1.4f * size);
    return true;
}

void CParticleSystem::Burst(const V3& position) {
    for (Particle& p : particles) {
        p.position = position;
        const float r1 = RandomSpread();
        const float r2 = RandomSpread();
        const float r3 = RandomSpread();
        // At size 0.01 the sideways speeds lie within about 0.8 and the vertical speed between
        // -1.3 and 1.685, so some particles start downwards.
        p.velocity = V3(r1 * 80.0f * size, (r2 * 150.0f + 20.0f) * size, r3 * 80.0f * size);
    }
    // Every particle of the batch is drawn: those not emitted yet wait at the impact point
    // rather than where the last effect left them.
    if (V3* positions = static_cast<V3*>(
            Engine::LockParticleBatchField(batch, Engine::ParticleFieldPositions))) {
        std::fill(positions, positions + kParticles, position);
        Engine::UnlockParticleBatch(batch);
    }
    liveCount = 0;
    emitted = 0.0f;
    // Slightly above zero because IsShowing takes age 0 as not started.
    age = 0.001f;
}

bool CParticleSystem::IsShowing() const { return batch && age > 0.0f && age < kLifeTime; }

void CParticleSystem::Update(float dt) {
    if (!IsShowing())
        return;
    const float g = size * kGravityPerSize;
    V3* positions =
        static_cast<V3*>(Engine::LockParticleBatchField(batch, Engine::ParticleFieldPositions));
    Engine::Rgba* colours = static_cast<Engine::Rgba*>(
        Engine::LockParticleBatchField(batch, Engine::ParticleFieldColours));
    // Only particles emitted by earlier updates move, so the first update after a burst moves
    // none. The velocity changes before the position, so a step already includes its own gravity.
    for (int i = 0; i < liveCount; ++i) {
        Particle& p = particles[i];
        colours[i] = colour;
        p.velocity.y += g * dt;
        p.position += p.velocity * dt;
        positions[i] = p.position;
    }
    Engine::UnlockParticleBatch(batch);
    emitted += dt * kEmitRate;
    // The fraction stays in emitted. A dt of 0.005 gives 4.8, so 4 live particles; a dt of 1/60
    // gives 16, cut to all 8.
    liveCount = int32_t(std::min(emitted, float(kParticles)));
    age += dt;
}

void CParticleSystem::Render() {
    if (!IsShowing())
        return;
    RenderParticlesOverScene(batch);
}

void CParticleSystem::Release() {
    DestroyParticleParts(batch, frame, texture);
}

void AcquireImpactRings() {
    ++g_ringUsers;
    static const uint8_t kColours[2][3] = {{224, 16, 16}, {144, 144, 144}};
    for (int ring = 0; ring < 2; ++ring)
        for (CParticleSystem*& slot : g_rings[ring].systems) {
            // A filled slot is left alone, so a further user only raises the count and does not
            // disturb running effects.
            if (slot)
                continue;
            slot = new CParticleSystem();
            slot->Create(0.01f, kColours[ring][0], kColours[ring][1], kColours[ring][2]);
            slot->Burst(V3());
        }
}

void ReleaseImpactRings() {
    // With two users the first call lowers the count to 1 and returns, and the second reaches 0
    // and destroys the effects. A call at count 0 goes on to the clearing loop without making the
    // count negative.
    if (g_ringUsers > 0 && --g_ringUsers > 0)
        return;
    for (Ring& ring : g_rings) {
        for (CParticleSystem*& slot : ring.systems) {
            delete slot; // releases it
            slot = nullptr;
        }
        ring.next = 0;
    }
}

void BurstImpact(ImpactRing ring, const V3& position) {
    Ring& r = g_rings[ring == ImpactOnCharacter ? 0 : 1];
    CParticleSystem* system = r.systems[r.next];
    if (!system)
        return;
    // An effect still showing is cut short and restarted here, which happens when a ring gets nine
    // impacts within 2 seconds.
    system->Burst(position);
    r.next = (r.next + 1) % kImpactRingSize;
}

CParticleSystem* GetImpactParticles(ImpactRing ring, int index) {
    if (index < 0 || index >= kImpactRingSize)
        return nullptr;
    return g_rings[ring == ImpactOnCharacter ? 0 : 1].systems[index];
}

int GetImpactRingNext(ImpactRing ring) { return g_rings[ring == ImpactOnCharacter ? 0 : 1].next; }

void UpdateImpactParticles(float dt) {
    for (Ring& ring : g_rings)
        for (CParticleSystem* system : ring.systems)
            if (system)
                system->Update(dt);
}

void RenderImpactParticles() {
    for (Ring& ring : g_rings)
        for (CParticleSystem* system : ring.systems)
            if (system)
                system->Render();
}
