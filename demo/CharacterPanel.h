#pragma once
// A soldier's on-screen control: its picture in the right-hand screen corner with a map inset,
// zones that send it to one of four areas or put it back at its start, a help text under the
// pointer, and two flag-on-a-pole markers in the level at the two points it walks between.

#include "platform/engine/render/Render.h"

#include <cstdint>

class CGameClump;
class CSoldierBrain;

namespace Engine {
struct Texture;
}

class CCharacterPanel {
public:
    static constexpr int kAreas = 4;
    static constexpr float kFlagHeight = 3.5f;

    CCharacterPanel() = default;
    // Releases the picture. The markers belong to the level once added to it.
    ~CCharacterPanel();
    CCharacterPanel(const CCharacterPanel&) = delete;
    CCharacterPanel& operator=(const CCharacterPanel&) = delete;

    // Once after construction: the markers at area 0's points, the picture and the lower edges by
    // the brain's kind. A null brain gives a panel that draws nothing and takes no click.
    void Init(CSoldierBrain* brain);
    // The four markers at the current area's positions.
    void MoveMarkers();
    // Draws the picture and the inset, shows the help text of the zone under the pointer and,
    // while the left button is down, applies its action.
    void DrawAndClick();
    // Nothing to do each frame.
    void Update() {}

    int32_t GetArea() const { return m_area; }
    CSoldierBrain* GetBrain() const { return m_brain; }
    // Corner 0 (upper left, in screen pixels) of the picture and of the inset for a raster of
    // the given width; the zones are measured from them.
    void GetPictureCorner(float rasterWidth, float* x, float* y) const;
    void GetInsetCorner(float rasterWidth, float* x, float* y) const;
    CGameClump* GetPole(int i) const { return i == 0 ? m_pole1 : m_pole2; }
    CGameClump* GetFlag(int i) const { return i == 0 ? m_flag1 : m_flag2; }
    // The help text under the pointer at the last DrawAndClick; null for none.
    const char* GetHoverText() const { return m_hoverText; }

private:
    Engine::Texture* m_picture = nullptr;
    int32_t m_area = 0;
    // picture width, height, right margin, lower edge; inset width, height, right margin, lower
    // edge.
    float m_sizes[8] = {114.0f, 81.0f, 10.0f, 0.0f, 59.0f, 33.0f, 11.0f, 0.0f};
    uint16_t m_indices[6] = {2, 1, 0, 1, 3, 0};
    Engine::Im2DVertex m_vertices[4] = {};
    CSoldierBrain* m_brain = nullptr;
    float m_corners[2][4][4] = {}; // rectangle, corner, (x, y, u, v)
    CGameClump* m_pole1 = nullptr;
    CGameClump* m_pole2 = nullptr;
    CGameClump* m_flag1 = nullptr;
    CGameClump* m_flag2 = nullptr;
    const char* m_hoverText = nullptr;
};
