/*
 * Carries characters from an entry to an exit and marks the entry with a rising double spiral of
 * particles. Load makes the particle batch, Update moves the particles and then the characters,
 * and Render draws the batch. A null batch switches off the particle work alone.
 */
#include "framework/level/LevelObjects.h"

#include "framework/app/Framework.h"
#include "framework/objects/Character.h"
#include "framework/objects/ParticleSystem.h"
#include "platform/engine/particles/Particles.h"
#include "platform/engine/scene/Frame.h"

#include <cmath>

bool CTeleporter::Load() {
    // Set before reading, because the texture is named without its folder.
    Engine::SetImagePath(kTextureFolder);
    texture = Engine::ReadTexture(kTextureName, nullptr);
    if (!texture)
        return true; // no particles, the teleporter still works
    batch = Engine::CreateParticleBatch(kParticles, 0, 1);
    if (!batch)
        return true;
    // The positions written later are already level coordinates, so this frame is left as created.
    frame = Engine::CreateFrame();
    Engine::SetAtomicFrame(batch, frame);
    Engine::SetMaterialTexture(Engine::GetParticleBatchMaterial(batch), texture);
    Engine::SetParticleBatchLiveCount(batch, kParticles);
    Engine::SetParticleBatchSize(batch, kParticleSize, kParticleSize);
    Engine::SetParticleBatchUvRect(batch, 0, Engine::ParticleUvRect{0.0f, 0.0f, 1.0f, 1.0f});
    Engine::SetParticleBatchBlend(batch, Engine::BlendOne, Engine::BlendOne);
    return true;
}

void CTeleporter::Update(float dt) {
    UpdateParticles(dt);
    for (int i = 0; i < GetCharacterCount(); ++i) {
        CCharacter* c = GetCharacter(i);
        // An exit nearer than kReach to p1 would have the character put back there in each update.
        if (Length(c->GetPosition() - p1) < kReach)
            c->SetPosition(p2);
    }
}

void CTeleporter::UpdateParticles(float dt) {
    if (!batch)
        return;
    // Left until now because Load runs before p1 is read. The last particle starts 49 * 0.04 =
    // 1.96 above p1, just inside the column.
    if (firstUpdate) {
        firstUpdate = 0;
        for (int i = 0; i < kParticles; ++i)
            particles[i] = Vec3(p1.x, p1.y + kStartSpacing * float(i), p1.z);
    }
    Vec3* positions =
        static_cast<Vec3*>(Engine::LockParticleBatchField(batch, Engine::ParticleFieldPositions));
    Engine::Rgba* colours = static_cast<Engine::Rgba*>(
        Engine::LockParticleBatchField(batch, Engine::ParticleFieldColours));
    for (int i = 0; i < kParticles; ++i) {
        Vec3& p = particles[i];
        p.y += kRiseSpeed * dt;
        // The angle follows from the height alone: 0.04 between neighbours is 0.2 radians, and the
        // full 2 units, climbed in 5 seconds, are 10 radians.
        const float a = (p.y - p1.y) * kTurnsPerUnit;
        // Odd particles on one spiral, even ones on the opposite one.
        const float side = (i & 1) ? kRadius : -kRadius;
        p.x = p1.x + side * std::cos(a);
        p.z = p1.z + side * std::sin(a);
        if (p.y > p1.y + kColumnHeight)
            p.y = p1.y;
        if (positions)
            positions[i] = p;
        if (colours)
            colours[i] = colour;
    }
    Engine::UnlockParticleBatch(batch);
}

void CTeleporter::Render() {
    if (!batch)
        return;
    RenderParticlesOverScene(batch);
}

void CTeleporter::Release() {
    DestroyParticleParts(batch, frame, texture);
}
