#pragma once
// Frames: a modelling matrix in a tree. A frame's world matrix (LTM) is its modelling matrix
// followed by its parent's world matrix; it is computed when asked, so it is never stale.
// A frame may carry an animation hierarchy (the skeleton whose root it is); the frames of the
// skeleton's nodes are found below it.

#include "platform/engine/core/Math.h"

#include <functional>

namespace Engine {

struct AnimHierarchy;

struct Frame {
    Matrix modelling;
    Frame* parent = nullptr;
    Frame* child = nullptr; // first child
    Frame* next = nullptr;  // next sibling
    bool dirty = true;      // set by MarkFrameDirty; readers (physics, skinning) may clear it
    int nodeId = -1;        // the node id of a skeleton frame, -1 for others
    AnimHierarchy* hierarchy = nullptr; // not owned
};

Frame* CreateFrame();
// Detaches the frame from its parent and its children from it (they become roots); frees it.
void DestroyFrame(Frame* frame);
// Destroys the frame and every frame below it.
void DestroyFrameTree(Frame* frame);
// Appends child (detached from its previous parent first) to parent's children.
void AddChildFrame(Frame* parent, Frame* child);
void RemoveChildFrame(Frame* child);
// Calls fn for each direct child in order until it answers false.
void ForEachChildFrame(Frame* frame, const std::function<bool(Frame*)>& fn);
Matrix* GetFrameMatrix(Frame* frame);
Matrix GetFrameLTM(const Frame* frame);
void MarkFrameDirty(Frame* frame);
void TranslateFrame(Frame* frame, V3 t, Combine combine);
void RotateFrame(Frame* frame, V3 axis, float degrees, Combine combine);
void ScaleFrame(Frame* frame, V3 s, Combine combine);
void TransformFrame(Frame* frame, const Matrix& m, Combine combine);
void ResetFrameToIdentity(Frame* frame);
// A copy of the frame and everything below it (node ids kept, hierarchy pointers cleared).
Frame* CloneFrameTree(const Frame* frame);

} // namespace Engine
