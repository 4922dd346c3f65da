/*
 * Feeds hard-coded elements to a new profile through its parser callbacks, using paths relative to
 * the working directory, so callers change to the game folder first.
 */
#pragma once
// The soldier's character profile as config.xml gives one, built element by element.

#include "framework/objects/CharacterProfile.h"

#include <string>
#include <vector>

namespace DemoTests {

inline bool ProfileElement(CCharacterProfile* profile, const char* name,
                           std::vector<const char*> attributes) {
    // The callback gets no count, so a null ends the list, even an empty one.
    attributes.push_back(nullptr);
    return profile->StartElement(name, attributes.data());
}

// The profile under `name`; null when it cannot be made.
inline CCharacterProfile* SoldierProfile(const char* name) {
    // The caller owns the result: both fixtures call ReleaseAnimations, then delete it.
    CCharacterProfile* p = CCharacterProfile::Create(name, 1.0f);
    if (!p)
        return nullptr;
    // The tests' kHalfHeight of 0.9 is half this 1.8; change them together.
    ProfileElement(p, "Geometry",
                   {"clump", "models/soldier_red.dff", "heigth", "1.8", "width", "0.5"});
    ProfileElement(p, "GlobalDynamics",
                   {"slideIntensity", "1.0", "slideCreaseYComponent", "0.5", "accuracy", "1",
                    "sphereRadius", "0.4", "sphereModel", "models/sphere.dff", "gravity", "10"});
    ProfileElement(p, "Actions", {});
    // WalkTest's 20 s limit relies on the 1.5 walk: 17 m takes about 11.5 s.
    ProfileElement(p, "Speeds",
                   {"forwardRun", "4.0", "forwardWalk", "1.5", "lateralWalk", "1.0"});
    for (int kind = 0; kind < kAnimationKinds; ++kind) {
        const std::string file = std::string("models/anims/") + GetAnimationKindName(kind) + ".anm";
        ProfileElement(p, "Animation", {"kind", GetAnimationKindName(kind), "file", file.c_str()});
    }
    p->EndElement("Actions");
    p->EndElement("Animations");
    return p;
}

} // namespace DemoTests
