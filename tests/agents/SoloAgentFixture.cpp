/*
 * Registers the test soldier and three shooting action sets under the names that entity
 * descriptions use in "Class" and "ActionClass". A soldier's optional attributes are made from its
 * description or by SetTeamSide, and Update then moves the eye and gun along with it.
 */
#include "tests/agents/SoloAgentFixture.h"

namespace AgentTesting {

namespace {
CEntity* MakeSoldier(const char* name, void* user) {
    return new Soldier(name, user);
}
template <class Set> CActionSet* MakeSet() {
    return new Set;
}
} // namespace

CEntityClassInfo Soldier::s_classInfo("TestSoldier", MakeSoldier);
CActionSetClassInfo RotateShootSet::s_classInfo("RotateShootSet", MakeSet<RotateShootSet>);
CActionSetClassInfo SteerShootSet::s_classInfo("SteerShootSet", MakeSet<SteerShootSet>);
CActionSetClassInfo ShootOnlySet::s_classInfo("ShootOnlySet", MakeSet<ShootOnlySet>);

RotateShootSet::RotateShootSet() {
    Create<CActionRotate>();
    Create<CActionSpeed>();
    Create<CActionShoot>();
}
SteerShootSet::SteerShootSet() {
    Create<CActionSteering>();
    Create<CActionAcceleration>();
    Create<CActionShoot>();
}
ShootOnlySet::ShootOnlySet() {
    Create<CActionSpeed>();
    Create<CActionShoot>();
}

bool Soldier::Initialize(const CConfigNode* description) {
    if (!Mover::Initialize(description))
        return false;
    if (!description)
        return true;
    if (const char* side = description->GetChildValue("TeamSide"))
        SetTeamSide(ParseConfigInt(side));
    if (const char* eye = description->GetChildValue("EyeHeight")) {
        eyeHeight = ParseConfigFloat(eye);
        CreateAttribute<CEntityEyePosition>();
    }
    if (const char* gun = description->GetChildValue("GunHeight")) {
        gunHeight = ParseConfigFloat(gun);
        CreateAttribute<CEntityGunPosition>();
    }
    // Gives the attributes just created a real place before the first step. Heights and attributes
    // must exist by now, since Update skips missing ones.
    Update();
    return true;
}

// The offsets are added along y: at y = 2 an eyeHeight of 1.5 puts the eye at 3.5.
void Soldier::Update() {
    if (CEntityEyePosition* eye = Attribute<CEntityEyePosition>())
        eye->value = GetPosition() + CVector3(0.0f, eyeHeight, 0.0f);
    if (CEntityGunPosition* gun = Attribute<CEntityGunPosition>())
        gun->value = GetPosition() + CVector3(0.0f, gunHeight, 0.0f);
}

void Soldier::SetTeamSide(int32_t side) {
    // Enlist passes -1 for "no side", so nothing is created; a side set earlier stays.
    if (side < 0)
        return;
    CEntityTeamSide* team = Attribute<CEntityTeamSide>();
    if (!team)
        team = CreateAttribute<CEntityTeamSide>();
    team->value = side;
}

} // namespace AgentTesting
