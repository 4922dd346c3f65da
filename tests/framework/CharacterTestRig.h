#pragma once
// A synthetic skeleton for the animation, profile and character tests: three nodes in a chain,
// poses that name themselves (node 0 stands at x = the pose's number), its model file and one
// animation file per profile kind, and the text of a "Character" section naming them.

#include "framework/objects/Animator.h"
#include "framework/objects/CharacterProfile.h"
#include "platform/engine/anim/Anim.h"
#include "platform/engine/scene/Formats.h"
#include "platform/engine/scene/Scene.h"
#include "platform/engine/stream/Stream.h"

#include <expat.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

namespace CharacterTests {

using Engine::V3;

constexpr int kRigNodes = 3;
constexpr const char* kRigModel = "MODELS/RIG.DFF";

// Node 0 at (x, 0, 0), the two others one unit above their parents; no rotation. With a
// travel, node 0 moves by it over the first half of the loop and back.
inline Engine::Animation RigPose(float x, V3 travel = V3(), float duration = 1.0f) {
    Engine::Animation a;
    a.duration = duration;
    a.nodes.resize(kRigNodes);
    for (int i = 0; i < kRigNodes; ++i) {
        Engine::AnimKeyFrame key;
        key.translation = i == 0 ? V3(x, 0.0f, 0.0f) : V3(0.0f, 1.0f, 0.0f);
        a.nodes[size_t(i)].push_back(key);
        if (i == 0 && travel != V3()) {
            key.time = duration * 0.5f;
            key.translation = key.translation + travel;
            a.nodes[0].push_back(key);
        }
    }
    return a;
}

// An owned hierarchy of the rig's layout.
inline Engine::AnimHierarchy* RigHierarchy() {
    const int32_t ids[kRigNodes] = {0, 1, 2};
    const int32_t parents[kRigNodes] = {-1, 0, 1};
    return Engine::CreateHierarchy(kRigNodes, ids, parents, Engine::HierarchyUpdateModelling,
                                   Engine::kAnimKeyFrameSize);
}

// Node 0's translation in a handle's pose.
inline V3 Node0(const CAnimHierarchyHandle& h) {
    return h.hierarchy->interpolator.translations[0];
}

inline void ExpectNear(V3 a, V3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// The rig's model: the skeleton under the root frame (its marker on node 0's frame) and one
// atomic without triangles on the root.
inline bool WriteRigModel(const std::string& path) {
    Engine::Clump* c = Engine::CreateClump();
    Engine::HierarchyMarker marker;
    Engine::Frame* parent = c->frame;
    for (int i = 0; i < kRigNodes; ++i) {
        Engine::Frame* f = Engine::CreateFrame();
        f->nodeId = i;
        if (i > 0)
            f->modelling.pos = V3(0.0f, 1.0f, 0.0f);
        Engine::AddChildFrame(parent, f);
        if (i == 0)
            marker.frame = f;
        marker.nodeIds.push_back(i);
        parent = f;
    }
    c->hierarchies.push_back(marker);
    Engine::Atomic* a = Engine::CreateAtomic();
    Engine::Geometry* g = Engine::CreateEmptyGeometry(1.0f);
    Engine::SetAtomicGeometry(a, g);
    Engine::DestroyGeometry(g);
    Engine::SetAtomicFrame(a, c->frame);
    Engine::AddAtomicToClump(c, a);
    Engine::Stream* s = Engine::OpenFileStream(path.c_str(), Engine::StreamAccess::Write);
    bool ok = s && Engine::WriteClumpToStream(c, s);
    ok = s && Engine::CloseStream(s) && ok;
    Engine::DestroyClump(c);
    return ok;
}

// "ANIMS/<kind>.anm": the pose numbered by the kind's index (so node 0 stands at x = kind).
inline std::string KindFile(int kind) {
    return std::string("ANIMS/") + GetAnimationKindName(kind) + ".anm";
}

// The model and every kind's animation in the current folder.
inline void WriteRigFiles() {
    mkdir("MODELS", 0755);
    mkdir("ANIMS", 0755);
    ASSERT_TRUE(WriteRigModel(kRigModel));
    for (int k = 0; k < kAnimationKinds; ++k) {
        const Engine::Animation a = RigPose(float(k));
        ASSERT_TRUE(Engine::WriteAnimationFile(&a, KindFile(k).c_str())) << KindFile(k);
    }
}

// The "Animation" elements of every kind except the one left out (-1: none).
inline std::string AnimationElements(int without = -1) {
    std::string text;
    for (int k = 0; k < kAnimationKinds; ++k)
        if (k != without)
            text += std::string("<Animation kind='") + GetAnimationKindName(k) + "' file='" +
                    KindFile(k) + "'/>";
    return text;
}

// A complete "Character" section for the rig.
inline std::string RigSection(const char* name, int withoutKind = -1) {
    return std::string("<Character name='") + name + "'><Geometry clump='" + kRigModel +
           "' heigth='1.8' width='0.6'/>"
           "<GlobalAnimator transitionSpeed='5.0'/>"
           "<GlobalDynamics slideIntensity='0.5' slideCreaseYComponent='0.7' accuracy='3' "
           "sphereRadius='0.4' sphereModel='Models/World.dff' gravity='9.8'/>"
           "<Actions><Speeds forwardRun='6.0' forwardWalk='2.0' lateralWalk='1.5'/>"
           "<Animations>" +
           AnimationElements(withoutKind) + "</Animations></Actions></Character>";
}

// A profile of that name and scale fed the elements of an XML text, as the configuration
// reader hands them over.
inline CCharacterProfile* ReadProfile(const char* name, float scale, const std::string& xml) {
    CCharacterProfile* profile = CCharacterProfile::Create(name, scale);
    if (!profile)
        return nullptr;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, profile);
    XML_SetElementHandler(
        parser,
        [](void* user, const XML_Char* element, const XML_Char** attributes) {
            static_cast<CCharacterProfile*>(user)->StartElement(element, attributes);
        },
        [](void* user, const XML_Char* element) {
            static_cast<CCharacterProfile*>(user)->EndElement(element);
        });
    EXPECT_EQ(XML_Parse(parser, xml.data(), int(xml.size()), 1), XML_STATUS_OK);
    XML_ParserFree(parser);
    return profile;
}

} // namespace CharacterTests
