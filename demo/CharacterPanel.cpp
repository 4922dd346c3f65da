/*
 * Draws one soldier's control panel, tests the mouse against its zones and carries out the action
 * of the zone that is hit. Init ties the panel to a brain, whose kind selects the picture, the
 * vertical place and the flag model; until a brain is stored, DrawAndClick draws nothing. Both
 * rectangles are laid out from m_sizes and the raster width, and a click on an area zone changes
 * m_area, which MoveMarkers turns into pole and flag positions. The inset textures are shared
 * between panels through g_insets, while each panel holds its own picture.
 */
#include "demo/CharacterPanel.h"

#include "demo/SoldierBrain.h"
#include "framework/app/Framework.h"
#include "framework/app/InputManager.h"
#include "framework/level/GameWorld.h"
#include "framework/objects/GameClump.h"
#include "framework/view/Camera.h"
#include "framework/view/GameFont.h"
#include "platform/engine/scene/Scene.h"

namespace {

using Engine::V3;

// The map insets, one per area, shared by every panel.
Engine::Texture* g_insets[CCharacterPanel::kAreas] = {};
const char* const kInsetNames[CCharacterPanel::kAreas] = {"R0.BMP", "R1.BMP", "R2.BMP", "R3.BMP"};

// The tables below have one row per kind and are indexed with the brain's kind, so their rows must
// keep this order.
constexpr int kKinds = 3; // Walker, Pusher, Jumper
const char* const kPictureNames[kKinds] = {"WALKER.BMP", "PUSHER.BMP", "JUMPER.BMP"};
const char* const kFlagModels[kKinds] = {"MODELS/BLUEFLAG.DFF", "MODELS/GREENFLAG.DFF",
                                         "MODELS/REDFLAG.DFF"};
const char* const kPoleModel = "MODELS/POLE.DFF";
// Lower edges of the picture and of the inset, in raster pixels from the top.
const float kLowerEdges[kKinds][2] = {{270.0f, 267.0f}, {180.0f, 177.0f}, {90.0f, 87.0f}};
// Each kind's markers stand a little apart from the others' (x, z).
const float kMarkerOffsets[kKinds][2] = {{0.0f, 0.0f}, {-0.3f, -0.2f}, {0.2f, 0.3f}};
// Pole 1 and pole 2 of each area.
const V3 kMarkerPositions[CCharacterPanel::kAreas][2] = {
    {{-23.5f, 1.18f, 7.37f}, {-29.29f, 2.84f, 36.45f}},
    {{-23.5f, 1.18f, 7.37f}, {19.0f, 1.19f, 6.06f}},
    {{21.87f, 1.19f, 11.96f}, {2.8f, 2.7f, 32.84f}},
    {{2.9f, 2.7f, 32.84f}, {-29.29f, 2.84f, 36.45f}},
};

// The zones: reset, then the four areas; bounds are strict, measured from the picture's corner 0
// (reset) or the inset's (areas).
enum Zone { ZoneReset, ZoneWholeLevel, ZonePhysics, ZonePlatforms, ZoneLasers, kZones };
// Pixel offsets to the right of and below the corner the zone is measured from.
struct ZoneBounds {
    float x0, x1, y0, y1;
};
// Rows follow the Zone enum. Since the bounds are strict, x offset 31 lies on the border of the
// physics and platforms zones and hits neither.
const ZoneBounds kZoneBounds[kZones] = {
    {54.0f, 109.0f, 27.0f, 44.0f}, {3.0f, 18.0f, 18.0f, 29.0f},  {19.0f, 31.0f, 17.0f, 29.0f},
    {31.0f, 43.0f, 17.0f, 29.0f},  {44.0f, 53.0f, 17.0f, 29.0f},
};
const char* const kHoverTexts[kKinds][kZones] = {
    {"Click here to reset Walker position",
     "Click here for the Walker to move through the entiere level",
     "Click here for the Walker to move in the physics area",
     "Click here for the Walker to move in the platforms area",
     "Click here for the Walker to move in the lasers area"},
    {"Click here to reset Pusher position",
     "Click here for the Pusher to move through the entiere level",
     "Click here for the Pusher to move in the physics area",
     "Click here for the Pusher to move in the platforms area",
     "Click here for the Pusher to move in the lasers area"},
    {"Click here to reset Jumper position",
     "Click here for the Jumper to move through the entiere level",
     "Click here for the Jumper to move in the physics area",
     "Click here for the Jumper to move in the platforms area",
     "Click here for the Jumper to move in the lasers area"},
};

// Guards the per-kind tables: a kind must pass here before it is used as an index.
bool KnownKind(int32_t kind) {
    return kind >= 0 && kind < kKinds;
}

// A marker from its model, in the level; null when the model cannot be read (the clump reports
// it) or there is no level to hold it.
CGameClump* MakeMarker(const char* model) {
    CGameClump* marker = new CGameClump;
    marker->SetName(nullptr);
    CGameWorld* level = Framework().world;
    if (marker->Load(model) && level && level->AddClump(marker))
        return marker;
    // The level did not take the marker, so it is still owned here and has to be freed.
    marker->Release();
    delete marker;
    return nullptr;
}

// Accepts null because MakeMarker may have failed; a marker without its model is skipped and the
// others still move.
void Place(CGameClump* marker, const V3& position) {
    if (marker)
        marker->SetPosition(position);
}

} // namespace

CCharacterPanel::~CCharacterPanel() {
    // Only the picture is destroyed. The insets may still be in use by other panels.
    if (m_picture)
        Engine::DestroyTexture(m_picture);
    m_picture = nullptr;
}

void CCharacterPanel::Init(CSoldierBrain* brain) {
    // Without a soldier there is no kind, no text and nothing to act on.
    if (!brain)
        return;
    const int32_t kind = brain->GetKind();
    // With an unknown kind the panel gets no markers and no picture, but the insets and the brain
    // are still set below. Its lower edges stay 0, so the picture would span y -81 to 0, above the
    // raster.
    if (KnownKind(kind)) {
        m_pole1 = MakeMarker(kPoleModel);
        m_flag1 = MakeMarker(kFlagModels[kind]);
        m_pole2 = MakeMarker(kPoleModel);
        m_flag2 = MakeMarker(kFlagModels[kind]);
    }

    // Corner order is upper left, lower right, lower left, upper right. The xy table in
    // DrawAndClick must use the same order or the images come out twisted.
    const float uv[4][2] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}};
    for (auto& rectangle : m_corners)
        for (int c = 0; c < 4; ++c) {
            rectangle[c][2] = uv[c][0];
            rectangle[c][3] = uv[c][1];
        }

    // Set before the reads below, which pass bare file names.
    Engine::SetImagePath("MODELS/TEXTURES/");
    // The first panel fills the shared slots and later ones reuse them; a slot still null after a
    // failed read is tried again by the next Init.
    for (int a = 0; a < kAreas; ++a)
        if (!g_insets[a])
            g_insets[a] = Engine::ReadTexture(kInsetNames[a], nullptr);
    m_brain = brain;
    m_area = 0;
    if (!KnownKind(kind))
        return;
    if (!m_picture)
        m_picture = Engine::ReadTexture(kPictureNames[kind], nullptr);
    // The picture is 81 pixels high and the kinds are 90 apart, which leaves gaps of 9: the
    // Jumper's spans y 9 to 90, the Pusher's 99 to 180, the Walker's 189 to 270.
    m_sizes[3] = kLowerEdges[kind][0];
    m_sizes[7] = kLowerEdges[kind][1];
    // Area 0's markers, as a click on it would place them.
    MoveMarkers();
}

void CCharacterPanel::MoveMarkers() {
    // Both the kind and the area index tables below, so either one out of range leaves the markers
    // where they are.
    if (!m_brain || !KnownKind(m_brain->GetKind()) || m_area < 0 || m_area >= kAreas)
        return;
    const float* offset = kMarkerOffsets[m_brain->GetKind()];
    CGameClump* poles[2] = {m_pole1, m_pole2};
    CGameClump* flags[2] = {m_flag1, m_flag2};
    for (int i = 0; i < 2; ++i) {
        const V3& p = kMarkerPositions[m_area][i];
        // For a Pusher in area 0, pole 1 stands at x -23.5 - 0.3 = -23.8 and z 7.37 - 0.2 = 7.17,
        // and its flag hangs at y 1.18 + 3.5 = 4.68.
        const V3 foot(p.x + offset[0], p.y, p.z + offset[1]);
        Place(poles[i], foot);
        Place(flags[i], V3(foot.x, foot.y + kFlagHeight, foot.z));
    }
}

// Must agree with left and top in DrawAndClick, or the zones drift away from the drawn image. On a
// raster 640 wide the Walker's corner is x 640 - 10 - 114 = 516, y 270 - 81 = 189.
void CCharacterPanel::GetPictureCorner(float rasterWidth, float* x, float* y) const {
    *x = rasterWidth - m_sizes[2] - m_sizes[0];
    *y = m_sizes[3] - m_sizes[1];
}

void CCharacterPanel::GetInsetCorner(float rasterWidth, float* x, float* y) const {
    *x = rasterWidth - m_sizes[6] - m_sizes[4];
    *y = m_sizes[7] - m_sizes[5];
}

void CCharacterPanel::DrawAndClick() {
    // Cleared first, so a call that finds no zone under the pointer leaves no stale text.
    m_hoverText = nullptr;
    if (!m_brain)
        return;
    int width = 0, height = 0;
    GetRasterSize(&width, &height);
    const float w = float(width);
    const CCamera* camera = Framework().camera;
    // The quads lie at the near screen depth, hence the reciprocal of the near clip distance.
    // Without a camera or a positive near clip, 1 avoids dividing by zero.
    const float recipZ = camera && camera->nearClip > 0.0f ? 1.0f / camera->nearClip : 1.0f;

    // The picture, then the inset of the current area over its lower right part.
    Engine::Texture* textures[2] = {m_picture,
                                    m_area >= 0 && m_area < kAreas ? g_insets[m_area] : nullptr};
    const intptr_t savedTexture = Engine::GetRenderState(Engine::StateTextureRaster);
    for (int r = 0; r < 2; ++r) {
        const float* s = m_sizes + 4 * r; // width, height, right margin, lower edge
        const float left = w - s[2] - s[0], right = w - s[2];
        const float top = s[3] - s[1], bottom = s[3];
        const float xy[4][2] = {{left, top}, {right, bottom}, {left, bottom}, {right, top}};
        for (int c = 0; c < 4; ++c) {
            m_corners[r][c][0] = xy[c][0];
            m_corners[r][c][1] = xy[c][1];
            // The four vertices are shared by both rectangles, so each one is drawn before the
            // next pass overwrites them.
            Engine::Im2DVertex& v = m_vertices[c];
            v.x = xy[c][0];
            v.y = xy[c][1];
            v.z = Engine::GetNearScreenZ();
            v.recipZ = recipZ;
            v.colour = 0xFFFFFFFFu;
            v.u = m_corners[r][c][2];
            v.v = m_corners[r][c][3];
        }
        // With the depth test off the panel covers the scene, and the inset, drawn second at the
        // same depth, covers the picture.
        Engine::SetRenderState(Engine::StateZTest, 0);
        Engine::SetRenderState(Engine::StateZWrite, 0);
        Engine::SetRenderState(Engine::StateSrcBlend, Engine::BlendSrcAlpha);
        Engine::SetRenderState(Engine::StateDestBlend, Engine::BlendInvSrcAlpha);
        Engine::SetRenderState(Engine::StateTextureRaster, reinterpret_cast<intptr_t>(textures[r]));
        Engine::RenderIm2DIndexedPrimitive(Engine::PrimTriList, m_vertices, 4, m_indices, 6);
        Engine::SetRenderState(Engine::StateZTest, 1);
        Engine::SetRenderState(Engine::StateZWrite, 1);
    }
    Engine::SetRenderState(Engine::StateTextureRaster, savedTexture);

    const int32_t kind = m_brain->GetKind();
    if (!KnownKind(kind))
        return;
    const CInputManager* input = CInputManager::GetInstance();
    const float mx = input->mouseX, my = input->mouseY;
    float px, py, ix, iy;
    GetPictureCorner(w, &px, &py);
    GetInsetCorner(w, &ix, &iy);
    for (int z = 0; z < kZones; ++z) {
        const ZoneBounds& b = kZoneBounds[z];
        // The reset zone is measured from the picture, the area zones from the inset. For the
        // Walker the reset zone ends at y 189 + 44 = 233 and the inset starts at 267 - 33 = 234,
        // so they cannot overlap.
        const float ox = z == ZoneReset ? px : ix, oy = z == ZoneReset ? py : iy;
        if (!(ox + b.x0 < mx && mx < ox + b.x1 && oy + b.y0 < my && my < oy + b.y1))
            continue;
        m_hoverText = kHoverTexts[kind][z];
        if (CGameFont* font = Framework().font)
            font->Print(m_hoverText, 0.05f, 0.15f, 0.04f);
        // No earlier button state is kept, so the action is applied again on each call that finds
        // the button down over the zone.
        if (input->leftButton) {
            if (z == ZoneReset) {
                m_brain->ResetPosition();
            } else {
                // Turns the zone into an area number, such as ZonePhysics 2 - 1 = 1. It is stored
                // before MoveMarkers, which reads m_area.
                m_area = z - ZoneWholeLevel;
                m_brain->SetArea(m_area);
                MoveMarkers();
            }
        }
        // The zones are disjoint, so no later one could match as well.
        break;
    }
}
