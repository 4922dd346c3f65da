/*
 * Loads the four models of a switch, shows the pair that fits its on flag and releases them.
 */
#include "framework/level/LevelObjects.h"

#include "framework/objects/GameClump.h"

const char* const CSwitch::kModelFiles[4] = {"models\\BoutonVert.dff", "models\\BoutonVertOn.dff",
                                             "models\\BoutonRouge.dff",
                                             "models\\BoutonRougeOn.dff"};

bool CSwitch::Load() {
    bool loaded = true;
    for (int i = 0; i < 4; ++i) {
        models[i] = new CGameClump;
        if (models[i]->Load(kModelFiles[i])) { // else its message is shown
            models[i]->SetPosition(Vec3());
            continue;
        }
        delete models[i];
        models[i] = nullptr;
        loaded = false;
    }
    if (!loaded)
        Release();
    return loaded;
}

void CSwitch::Release() {
    // By reference, so that the null reaches the array and a second Release or ShowModels skips
    // the slot.
    for (CGameClump*& model : models) {
        if (!model)
            continue;
        model->Release(); // out of the level container too
        delete model;
        model = nullptr;
    }
}

void CSwitch::ShowModels() {
    // In the order of the Model enum: 0, 1, 1, 0 while on and 1, 0, 0, 1 while off, so one green
    // and one red show.
    const uint8_t shown[4] = {uint8_t(!on), uint8_t(on), uint8_t(on), uint8_t(!on)};
    for (int i = 0; i < 4; ++i)
        if (models[i])
            models[i]->SetVisible(shown[i]);
}
