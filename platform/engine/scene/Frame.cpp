/*
 * Keeps frames in trees made of parent, first-child and next-sibling links, and works out world
 * matrices by walking up those links on request. Linking and unlinking go through AddChildFrame
 * and RemoveChildFrame, which keep the three links consistent. The functions that change a matrix
 * also set that frame's dirty flag, but not the flags of the frames below it.
 */
#include "platform/engine/scene/Frame.h"

namespace Engine {

Frame* CreateFrame() { return new Frame(); }

void RemoveChildFrame(Frame* child) {
    if (!child || !child->parent) return;
    // Walking the address of each link treats the first child and later siblings alike, with no
    // special case for the list head.
    Frame** link = &child->parent->child;
    while (*link && *link != child) link = &(*link)->next;
    if (*link) *link = child->next;
    child->parent = nullptr;
    child->next = nullptr;
}

void DestroyFrame(Frame* frame) {
    if (!frame) return;
    RemoveChildFrame(frame);
    // The children become separate roots, so the caller needs its own pointers to reach them
    // afterwards.
    for (Frame* c = frame->child; c;) {
        Frame* n = c->next;
        c->parent = nullptr;
        c->next = nullptr;
        c = n;
    }
    delete frame;
}

void DestroyFrameTree(Frame* frame) {
    if (!frame) return;
    RemoveChildFrame(frame);
    // Iterative: skeletons are shallow, but a bad file must not blow the stack.
    Frame* stack = frame;
    // The next links double as the stack, so no memory is allocated. This null marks its bottom.
    frame->next = nullptr;
    while (stack) {
        Frame* f = stack;
        stack = f->next;
        for (Frame* c = f->child; c;) {
            Frame* n = c->next;
            c->next = stack;
            stack = c;
            c = n;
        }
        delete f;
    }
}

// Child must not be an ancestor of parent: the parent links would form a loop and GetFrameLTM
// would not end.
void AddChildFrame(Frame* parent, Frame* child) {
    if (!parent || !child || parent == child) return;
    RemoveChildFrame(child);
    child->parent = parent;
    Frame** link = &parent->child;
    while (*link) link = &(*link)->next;
    *link = child;
    child->dirty = true;
}

void ForEachChildFrame(Frame* frame, const std::function<bool(Frame*)>& fn) {
    if (!frame) return;
    for (Frame* c = frame->child; c;) {
        // Read before the call, so fn may detach or destroy the child it is given.
        Frame* n = c->next;
        if (!fn(c)) return;
        c = n;
    }
}

// Writes through this pointer do not set dirty; follow them with MarkFrameDirty.
Matrix* GetFrameMatrix(Frame* frame) { return frame ? &frame->modelling : nullptr; }

Matrix GetFrameLTM(const Frame* frame) {
    if (!frame) return Matrix();
    Matrix m = frame->modelling;
    // The nearest parent is applied first. A shift of 1 under a parent's shift of 10 gives 11.
    for (const Frame* p = frame->parent; p; p = p->parent) m = Multiply(m, p->modelling);
    return m;
}

void MarkFrameDirty(Frame* frame) {
    if (frame) frame->dirty = true;
}

void TranslateFrame(Frame* f, V3 t, Combine c) {
    if (!f) return;
    TranslateMatrix(&f->modelling, t, c);
    f->dirty = true;
}
void RotateFrame(Frame* f, V3 axis, float degrees, Combine c) {
    if (!f) return;
    RotateMatrix(&f->modelling, axis, degrees, c);
    f->dirty = true;
}
void ScaleFrame(Frame* f, V3 s, Combine c) {
    if (!f) return;
    ScaleMatrix(&f->modelling, s, c);
    f->dirty = true;
}
void TransformFrame(Frame* f, const Matrix& m, Combine c) {
    if (!f) return;
    TransformMatrix(&f->modelling, m, c);
    f->dirty = true;
}
void ResetFrameToIdentity(Frame* f) {
    if (!f) return;
    f->modelling = Matrix();
    f->dirty = true;
}

// The copy is a root: the parent and siblings of src are left out.
Frame* CloneFrameTree(const Frame* src) {
    if (!src) return nullptr;
    Frame* f = CreateFrame();
    f->modelling = src->modelling;
    f->nodeId = src->nodeId;
    for (const Frame* c = src->child; c; c = c->next) AddChildFrame(f, CloneFrameTree(c));
    return f;
}

} // namespace Engine
