#pragma once
// Character profiles: the data of one kind of character, read from a "Character" section of
// config.xml (model, size, speeds, dynamics settings and the animation of each kind). Characters
// bind to a profile by name.

#include "framework/app/XmlSectionReader.h"

#include <cstdint>

struct CAnimationCacheEntry;

// The animation kinds, in the order an "Animation" element's kind is tried.
enum AnimationKind {
    AnimRun,
    AnimWalk,
    AnimIdle,
    AnimStrafeLeft,
    AnimStrafeRight,
    AnimBackward,
    AnimBackwardLeft,
    AnimBackwardRight,
    AnimForwardLeft,
    AnimForwardRight,
    AnimAlertWalk,
    AnimAlertIdle,
    AnimAlertStrafeLeft,
    AnimAlertStrafeRight,
    AnimAlertBackward,
    AnimAlertBackwardLeft,
    AnimAlertBackwardRight,
    AnimAlertForwardLeft,
    AnimAlertForwardRight,
    AnimCrouchAimUpLeft,
    AnimCrouchAimUpFront,
    AnimCrouchAimUpRight,
    AnimCrouchAimMiddleLeft,
    AnimCrouchAimMiddleFront,
    AnimCrouchAimMiddleRight,
    AnimCrouchAimDownLeft,
    AnimCrouchAimDownFront,
    AnimCrouchAimDownRight,
    AnimIdleAimUpLeft,
    AnimIdleAimUpFront,
    AnimIdleAimUpRight,
    AnimIdleAimMiddleLeft,
    AnimIdleAimMiddleFront,
    AnimIdleAimMiddleRight,
    AnimIdleAimDownLeft,
    AnimIdleAimDownFront,
    AnimIdleAimDownRight,
    kAnimationKinds
};

// The aiming kinds of a row (up, middle, down) and a column (left, front, right): the first of
// the nine, plus 3 x row + column.
enum AimRow { AimUp = 0, AimMiddle = 1, AimDown = 2 };
enum AimColumn { AimLeft = 0, AimFront = 1, AimRight = 2 };

// The kind as config.xml names it ("Walk"), or null.
const char* GetAnimationKindName(int kind);
// The word the missing-kind message names ('WalkLeft' for "ForwardLeft"); null for "Run".
const char* GetAnimationKindWord(int kind);

class CCharacterProfile : public CXmlSectionReader {
public:
    static constexpr int kMaxProfiles = 32;
    static constexpr unsigned kNameSize = 128;     // 127 characters and the terminator
    static constexpr unsigned kFileNameSize = 512; // 511 characters and the terminator

    // A profile appended to the profile list; null when the list is full.
    static CCharacterProfile* Create(const char* name, float scale);
    // Leaves the profile list; the animations are released by ReleaseAnimations.
    ~CCharacterProfile() override;

    bool StartElement(const char* name, const char** attributes) override;
    // The end of "Actions" leaves it; the end of "Animations" reports every kind but "Run" that
    // has no animation. True.
    bool EndElement(const char* name) override;
    // One reference less on each kind's animation.
    void ReleaseAnimations();

    const CAnimationCacheEntry* GetAnimation(int kind) const;

    char name[kNameSize] = {};
    float scale = 1.0f;
    char clumpFile[kFileNameSize] = {};
    float height = 0.0f; // scaled
    float width = 0.0f;  // scaled
    float transitionSpeed = 0.0f;
    char animationFiles[kAnimationKinds][kFileNameSize] = {};
    CAnimationCacheEntry* animations[kAnimationKinds] = {};
    float forwardWalk = 0.0f;    // scaled
    float forwardRun = 0.0f;     // scaled
    float lateralWalk = 0.0f;    // scaled
    float slideIntensity = 0.0f; // scaled
    float slideCreaseYComponent = 0.0f;
    int32_t accuracy = 0;
    float sphereRadius = 0.0f; // scaled
    char sphereModel[kFileNameSize] = {};
    float gravity = 0.0f; // scaled
    uint8_t inActions = 0;

private:
    CCharacterProfile(const char* name, float scale);
    bool ReadAnimation(const char** attributes);
};

// The first profile of that name, ignoring letter case, or null.
CCharacterProfile* FindCharacterProfile(const char* name);
int GetCharacterProfileCount();
CCharacterProfile* GetCharacterProfile(int index);
// Releases every profile's animations and deletes the profiles.
void ReleaseCharacterProfiles();
