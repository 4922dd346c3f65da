// Skinning: the matrix palette of a skinned atomic from its skin hierarchy's node matrices, for
// the render path's skinning, and the same skinning done on the CPU.
#include "platform/engine/anim/Anim.h"
#include "platform/engine/render/Render.h"

namespace Engine {

namespace {

// The atomic's own frame comes first, then its clump's frame, and a default matrix if it has
// neither.
Matrix AtomicLTM(const Atomic* a) {
    if (a->frame)
        return GetFrameLTM(a->frame);
    return a->clump ? GetFrameLTM(a->clump->frame) : Matrix();
}

// out += m * w, row by row.
void AddScaled(Matrix* out, const Matrix& m, float w) {
    out->right += m.right * w;
    out->up += m.up * w;
    out->at += m.at * w;
    out->pos += m.pos * w;
}

} // namespace

// The atomic keeps a plain pointer and does not own the hierarchy. Setting one also registers
// GetSkinPalette with the renderer; clearing it leaves that registration in place.
bool SetAtomicSkinHierarchy(Atomic* atomic, AnimHierarchy* hierarchy) {
    if (!atomic)
        return false;
    atomic->skinHierarchy = hierarchy;
    if (hierarchy)
        SetSkinPaletteProvider(&GetSkinPalette);
    return true;
}

AnimHierarchy* GetAtomicSkinHierarchy(const Atomic* atomic) {
    return atomic ? atomic->skinHierarchy : nullptr;
}

// Uses the node matrices as last computed, so call UpdateHierarchyMatrices after a pose change and
// before this. On failure the palette is left as it was.
bool GetSkinPalette(Atomic* atomic, std::vector<Matrix>* palette) {
    if (!atomic || !palette || !atomic->geometry || !atomic->geometry->skin ||
        !atomic->skinHierarchy)
        return false;
    const SkinData& skin = *atomic->geometry->skin;
    const AnimHierarchy& h = *atomic->skinHierarchy;
    const size_t bones = skin.inverseBind.size();
    palette->resize(bones);
    const size_t nodes = h.matrices.size();
    // The atomic's world matrix is fetched only when some bone lacks a node. With 5 bones and 3
    // nodes, bones 3 and 4 take it.
    const Matrix unskinned = bones > nodes ? AtomicLTM(atomic) : Matrix();
    for (size_t i = 0; i < bones; ++i)
        (*palette)[i] = i < nodes ? Multiply(skin.inverseBind[i], h.matrices[i]) : unskinned;
    return true;
}

bool SkinGeometry(Atomic* atomic, std::vector<V3>* positions, std::vector<V3>* normals) {
    std::vector<Matrix> palette;
    if (!positions || !GetSkinPalette(atomic, &palette))
        return false;
    const Geometry& g = *atomic->geometry;
    const SkinData& skin = *g.skin;
    const size_t vc = g.positions.size();
    // Each vertex has four bone and weight slots, so 100 vertices need 400 entries in both arrays.
    if (skin.bones.size() != vc * 4 || skin.weights.size() != vc * 4)
        return false;
    const bool withNormals = normals && g.normals.size() == vc;
    const Matrix unskinned = AtomicLTM(atomic);
    positions->resize(vc);
    // If the geometry lacks a normal for each vertex, the output is emptied so that no old normals
    // remain.
    if (normals)
        normals->assign(withNormals ? vc : 0, V3{});
    for (size_t v = 0; v < vc; ++v) {
        Matrix m;
        // The sum must start from zero in every row, because AddScaled only adds.
        m.right = m.up = m.at = m.pos = V3{};
        float total = 0.0f;
        for (size_t k = 0; k < 4; ++k) {
            const size_t bone = skin.bones[v * 4 + k];
            const float w = skin.weights[v * 4 + k];
            // Unused slots and bones outside the palette add nothing, and their weight is left out
            // of the total.
            if (w == 0.0f || bone >= palette.size())
                continue;
            AddScaled(&m, palette[bone], w);
            total += w;
        }
        // A vertex with no usable weight moves rigidly with the atomic instead of collapsing to a
        // point under an all-zero matrix.
        if (!(total > 0.0f))
            m = unskinned;
        (*positions)[v] = TransformPoint(m, g.positions[v]);
        // A weighted sum of rotations can shorten vectors, so the normal is brought back to unit
        // length.
        if (withNormals)
            (*normals)[v] = Normalize(TransformVector(m, g.normals[v]));
    }
    return true;
}

} // namespace Engine
