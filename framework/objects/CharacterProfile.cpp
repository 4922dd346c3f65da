/*
 * Turns the elements of a character's XML section into scaled numbers, file names and loaded
 * animations, and keeps the resulting profiles in one shared list. Elements arrive one by one in
 * StartElement, and the inActions flag decides which set is understood: model and dynamics outside
 * "Actions", speeds and animations inside it. The kind table, the enumeration and the arrays of
 * files and animations share one index. A profile enters the list in its constructor and leaves it
 * in its destructor, but its animation references must be given up through ReleaseAnimations
 * before that.
 */
#include "framework/objects/CharacterProfile.h"

#include "framework/app/Framework.h"
#include "framework/objects/Animator.h"

#include <cstdio>

namespace {

struct KindText {
    const char* name;
    const char* word; // in the missing-kind message
};

// Indexed by AnimationKind, so the rows must stay in the order of the enumeration; a row out of
// place would load a file into another kind's slot. "Run" may have a null word because the
// missing-kind check leaves it out.
const KindText kKinds[kAnimationKinds] = {
    {"Run", nullptr},
    {"Walk", "Walk"},
    {"Idle", "Idle"},
    {"StrafeLeft", "StrafeLeft"},
    {"StrafeRight", "StrafeRight"},
    {"Backward", "WalkBackward"},
    {"BackwardLeft", "WalkBackwardLeft"},
    {"BackwardRight", "WalkBackwardRight"},
    {"ForwardLeft", "WalkLeft"},
    {"ForwardRight", "WalkRight"},
    {"AlertWalk", "WalkAlert"},
    {"AlertIdle", "IdleAlert"},
    {"AlertStrafeLeft", "StrafeAlertLeft"},
    {"AlertStrafeRight", "StrafeAlertRight"},
    {"AlertBackward", "WalkAlertBackward"},
    {"AlertBackwardLeft", "WalkAlertBackwardLeft"},
    {"AlertBackwardRight", "WalkAlertBackwardRight"},
    {"AlertForwardLeft", "WalkAlertLeft"},
    {"AlertForwardRight", "WalkAlertRight"},
    {"CrouchAimUpLeft", "CrouchAimUpLeftAnimation"},
    {"CrouchAimUpFront", "CrouchAimUpFrontAnimation"},
    {"CrouchAimUpRight", "CrouchAimUpRightAnimation"},
    {"CrouchAimMiddleLeft", "CrouchAimMiddleLeftAnimation"},
    {"CrouchAimMiddleFront", "CrouchAimMiddleFrontAnimation"},
    {"CrouchAimMiddleRight", "CrouchAimMiddleRightAnimation"},
    {"CrouchAimDownLeft", "CrouchAimDownLeftAnimation"},
    {"CrouchAimDownFront", "CrouchAimDownFrontAnimation"},
    {"CrouchAimDownRight", "CrouchAimDownRightAnimation"},
    {"IdleAimUpLeft", "IdleAimUpLeftAnimation"},
    {"IdleAimUpFront", "IdleAimUpFrontAnimation"},
    {"IdleAimUpRight", "IdleAimUpRightAnimation"},
    {"IdleAimMiddleLeft", "IdleAimMiddleLeftAnimation"},
    {"IdleAimMiddleFront", "IdleAimMiddleFrontAnimation"},
    {"IdleAimMiddleRight", "IdleAimMiddleRightAnimation"},
    {"IdleAimDownLeft", "IdleAimDownLeftAnimation"},
    {"IdleAimDownFront", "IdleAimDownFrontAnimation"},
    {"IdleAimDownRight", "IdleAimDownRightAnimation"},
};

// The order of the end-of-"Animations" check: the walks, their alert forms, then the aims.
const int kCheckOrder[kAnimationKinds - 1] = {
    AnimWalk,
    AnimForwardLeft,
    AnimForwardRight,
    AnimIdle,
    AnimStrafeLeft,
    AnimStrafeRight,
    AnimBackward,
    AnimBackwardLeft,
    AnimBackwardRight,
    AnimAlertWalk,
    AnimAlertForwardLeft,
    AnimAlertForwardRight,
    AnimAlertIdle,
    AnimAlertStrafeLeft,
    AnimAlertStrafeRight,
    AnimAlertBackward,
    AnimAlertBackwardLeft,
    AnimAlertBackwardRight,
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
};

// Entries 0 to g_profileCount - 1 are in use without gaps, in construction order; lookups rely on
// this and do not test for null.
CCharacterProfile* g_profiles[CCharacterProfile::kMaxProfiles] = {};
int g_profileCount = 0;

// The result is cut to size - 1 characters and terminated; null text gives an empty field. Passing
// the text through "%s" keeps a percent sign in a file name from being taken as a format.
void CopyBounded(char* field, size_t size, const char* text) {
    std::snprintf(field, size, "%s", text ? text : "");
}

// A float at a position, multiplied by the scale; a value that does not scan keeps the field.
bool ReadScaled(const char* attribute, const char** attributes, int position, float scale,
                float* field) {
    // The field already holds a scaled value, so it is scaled back before it serves as the
    // default. With scale 2 and a field of 6, v starts at 3 and, if left unwritten, ends as 3 * 2
    // = 6 again. A scale of 0 skips the division.
    float v = scale != 0.0f ? *field / scale : *field;
    if (!GetFloatAttribute(attribute, AttributeAt(attributes, position), &v))
        return false;
    *field = v * scale;
    return true;
}

void ShowDynamicsMissing(const char* attribute) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "'%s' attribute not found in 'GlobalDynamics'section.\nPlease update your XML "
                  "file",
                  attribute);
    ShowError(text);
}

} // namespace

const char* GetAnimationKindName(int kind) {
    return kind >= 0 && kind < kAnimationKinds ? kKinds[kind].name : nullptr;
}

// Null has two meanings here: a kind out of range, or a kind that has no word.
const char* GetAnimationKindWord(int kind) {
    return kind >= 0 && kind < kAnimationKinds ? kKinds[kind].word : nullptr;
}

// The room is checked before the allocation, so the constructor finds a free slot and the new
// profile is in the list when it is returned. The list then owns it: ReleaseCharacterProfiles
// deletes it.
CCharacterProfile* CCharacterProfile::Create(const char* name, float scale) {
    if (g_profileCount >= kMaxProfiles)
        return nullptr;
    return new CCharacterProfile(name, scale);
}

CCharacterProfile::CCharacterProfile(const char* profileName, float profileScale)
    : scale(profileScale) {
    CopyBounded(name, sizeof name, profileName);
    if (g_profileCount < kMaxProfiles)
        g_profiles[g_profileCount++] = this;
}

// The later entries move down one place, which keeps the order and leaves no gap: removing index 1
// of 4 moves 2 to 1 and 3 to 2, then clears slot 3. Indexes held from before a deletion may
// therefore name another profile.
CCharacterProfile::~CCharacterProfile() {
    for (int i = 0; i < g_profileCount; ++i) {
        if (g_profiles[i] != this)
            continue;
        for (int k = i + 1; k < g_profileCount; ++k)
            g_profiles[k - 1] = g_profiles[k];
        g_profiles[--g_profileCount] = nullptr;
        break;
    }
}

// Attributes are fetched by position, so their order within an element matters. A missing one
// returns false at once, and the fields read before it keep their new values: without
// "forwardWalk", forwardRun is already stored.
bool CCharacterProfile::StartElement(const char* element, const char** attributes) {
    if (inActions) {
        if (SameName(element, "Speeds")) {
            if (!ReadScaled("forwardRun", attributes, 0, scale, &forwardRun)) {
                ShowMissingAttribute("forwardRun", "Speeds");
                return false;
            }
            if (!ReadScaled("forwardWalk", attributes, 1, scale, &forwardWalk)) {
                ShowMissingAttribute("forwardWalk", "Speeds");
                return false;
            }
            if (!ReadScaled("lateralWalk", attributes, 2, scale, &lateralWalk)) {
                ShowMissingAttribute("lateralWalk", "Speeds");
                return false;
            }
            return true;
        }
        if (SameName(element, "Animation"))
            return ReadAnimation(attributes);
        // Other elements inside "Actions" are accepted and ignored, even ones such as "Geometry"
        // that mean something outside it.
        return true;
    }
    if (SameName(element, "Geometry")) {
        const char* clump = GetTextAttribute("clump", AttributeAt(attributes, 0));
        if (!clump)
            return false;
        CopyBounded(clumpFile, sizeof clumpFile, clump);
        if (!ReadScaled("heigth", attributes, 1, scale, &height)) {
            ShowMissingAttribute("heigth", "Geometry");
            return false;
        }
        if (!ReadScaled("width", attributes, 2, scale, &width)) {
            ShowMissingAttribute("width", "Geometry");
            return false;
        }
        return true;
    }
    if (SameName(element, "GlobalAnimator"))
        return GetFloatAttribute("transitionSpeed", AttributeAt(attributes, 0), &transitionSpeed);
    if (SameName(element, "GlobalDynamics")) {
        if (!ReadScaled("slideIntensity", attributes, 0, scale, &slideIntensity)) {
            ShowDynamicsMissing("slideIntensity");
            return false;
        }
        // The crease component and the accuracy are stored as written, unlike the intensity,
        // radius and gravity around them, which take the profile's scale.
        if (!GetFloatAttribute("slideCreaseYComponent", AttributeAt(attributes, 1),
                               &slideCreaseYComponent)) {
            ShowDynamicsMissing("slideCreaseYComponent");
            return false;
        }
        if (!GetIntAttribute("accuracy", AttributeAt(attributes, 2), &accuracy)) {
            ShowDynamicsMissing("accuracy");
            return false;
        }
        if (!ReadScaled("sphereRadius", attributes, 3, scale, &sphereRadius)) {
            ShowDynamicsMissing("sphereRadius");
            return false;
        }
        const char* model = GetTextAttribute("sphereModel", AttributeAt(attributes, 4));
        if (!model)
            return false;
        CopyBounded(sphereModel, sizeof sphereModel, model);
        if (!ReadScaled("gravity", attributes, 5, scale, &gravity)) {
            ShowMissingAttribute("gravity", "GlobalDynamics");
            return false;
        }
        return true;
    }
    // From here until EndElement sees the end of "Actions", only "Speeds" and "Animation" are
    // acted on.
    if (SameName(element, "Actions"))
        inActions = 1;
    return true;
}

bool CCharacterProfile::ReadAnimation(const char** attributes) {
    // Two attributes, read by position whatever their names: the kind and the file. The list is
    // walked, never read past its end.
    const char** kindEntry = AttributeAt(attributes, 0);
    const char** fileEntry = AttributeAt(attributes, 1);
    if (!kindEntry || !fileEntry || !kindEntry[1] || !fileEntry[1]) {
        ShowError("Attribute missing in 'Animation' definition\nPlease update your XML file");
        return false;
    }
    const char* kind = kindEntry[1];
    const char* file = fileEntry[1];
    // The position found in the table is also the slot of the file name and the animation. A kind
    // that matches no row loads nothing and still returns true.
    for (int k = 0; k < kAnimationKinds; ++k) {
        if (!SameName(kind, kKinds[k].name))
            continue;
        CopyBounded(animationFiles[k], sizeof animationFiles[k], file);
        // A kind named again lets go of its first animation.
        CAnimationCacheEntry* previous = animations[k];
        // The new animation is loaded before the previous one is released, so naming the same file
        // twice does not give up the last reference in between. On the first naming, previous is
        // null.
        animations[k] = LoadAnimation(animationFiles[k]);
        ReleaseAnimation(previous);
        // A failed load is reported but does not stop the reading; the slot stays null, and unless
        // the kind is "Run" the check at the end of "Animations" reports it too. Limiting the kind
        // to 500 characters leaves room for the 48 of fixed text in the buffer.
        if (!animations[k]) {
            char text[600];
            std::snprintf(text, sizeof text,
                          "Can not load '%.500s' animation\nPlease check your data", kind);
            ShowError(text);
        }
        break;
    }
    return true;
}

bool CCharacterProfile::EndElement(const char* element) {
    if (SameName(element, "Actions")) {
        inActions = 0;
    } else if (SameName(element, "Animations")) {
        // One message is shown for each missing kind, and the return value stays true, so a
        // profile can be used with gaps. kCheckOrder holds 36 of the 37 kinds; leaving out "Run"
        // also keeps its null word from reaching the "%s" below.
        for (int kind : kCheckOrder) {
            if (animations[kind])
                continue;
            char text[160];
            std::snprintf(text, sizeof text,
                          "'%s' animation definition not found in XML\nPlease update your XML file",
                          kKinds[kind].word);
            ShowError(text);
        }
    }
    return true;
}

// Clearing each slot means that a second call gives up no reference twice and that GetAnimation
// returns null afterwards. The file names stay.
void CCharacterProfile::ReleaseAnimations() {
    for (CAnimationCacheEntry*& a : animations) {
        ReleaseAnimation(a);
        a = nullptr;
    }
}

// Null covers both a kind out of range and a kind whose animation is not loaded, so callers need
// one test.
const CAnimationCacheEntry* CCharacterProfile::GetAnimation(int kind) const {
    return kind >= 0 && kind < kAnimationKinds ? animations[kind] : nullptr;
}

// Names are not checked for duplicates when a profile is made; of two equal names the earlier
// profile is the one found, and the later can be reached only by index.
CCharacterProfile* FindCharacterProfile(const char* name) {
    for (int i = 0; i < g_profileCount; ++i)
        if (SameName(g_profiles[i]->name, name))
            return g_profiles[i];
    return nullptr;
}

int GetCharacterProfileCount() {
    return g_profileCount;
}

CCharacterProfile* GetCharacterProfile(int index) {
    return index >= 0 && index < g_profileCount ? g_profiles[index] : nullptr;
}

// Working from the end, no entry has to be shifted. The animations go first because the destructor
// does not release them, and the loop ends because each delete lowers g_profileCount.
void ReleaseCharacterProfiles() {
    while (g_profileCount > 0) {
        CCharacterProfile* p = g_profiles[g_profileCount - 1];
        p->ReleaseAnimations();
        delete p; // leaves the list
    }
}
