#pragma once

// The "effect-2d" scene of apprun: a 2D screen effect of three elements, written by the scene with
// the e2d file builder, played by a uEffect2D on the unit manager over the picture. A sprite of
// kEffect2DSpriteSide pixels, a checker of four squares (white top left and bottom right, black
// elsewhere: its cell's texels of kEffect2DCheckerTexels squares, drawn at twice their size, times
// its colour), starts at (kEffect2DSpriteStartX, kEffect2DSpriteY) and moves
// kEffect2DSpriteSpeed pixels right a step, wrapping round the screen's width: where its box
// crosses the right edge a copy shows at the left. A ribbon stands across the screen from
// kEffect2DRibbonLeft to kEffect2DRibbonRight at kEffect2DRibbonY, and a model element (an empty
// model: it binds and plays, and draws no part) sits in its square. Below the ribbon a strip (at
// kEffect2DStripY, textured) and a line (at kEffect2DLineY, its colour alone) run over the same
// span, each a pixel high. A second unit plays the same elements into three render-target maps
// (base, normal, mask) made by the scene: each is cleared and drawn, and the normal map turned from
// its work target by the normal mode (3: from the alpha's heights); the maps are not shown on the
// screen, their tags are counted.
//
// After every frame it prints
//   "effect-2d frame F: commands P xK, P xK; wrap copies C; maps tags T in V views"
// F the frames run (1 first); for each draw priority P the screen unit's primitive commands K at
// it, lowest first (the unit's priority plus the element's slot); the sprite's wrap copies C (its
// commands beyond its one particle); the map unit's tags T over the frame's draws and the views V
// whose draw gave any (one: only the main view draws maps).

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sEffect;
class sUnit;

inline constexpr u32 kEffect2DPriority = 40;
// The side of each of the maps unit's render targets, in texels.
inline constexpr u32 kEffect2DMapSide = 64;
inline constexpr f32 kEffect2DSpriteStartX = 540.5f;
inline constexpr f32 kEffect2DSpriteY = 120.0f;
inline constexpr f32 kEffect2DSpriteSpeed = 6.0f;
inline constexpr u32 kEffect2DSpriteSide = 32;
inline constexpr u32 kEffect2DCheckerTexels = 8;
inline constexpr f32 kEffect2DRibbonLeft = 40.0f;
inline constexpr f32 kEffect2DRibbonRight = 600.0f;
inline constexpr f32 kEffect2DRibbonY = 360.0f;
inline constexpr f32 kEffect2DRibbonHalfWidth = 6.0f;
// The colours (RGBA8, red in the low byte) and the clear colour (0x00RRGGBB).
inline constexpr u32 kEffect2DSpriteColour = 0xFF20C0FFu;
inline constexpr u32 kEffect2DRibbonColour = 0xFFFF8040u;
inline constexpr f32 kEffect2DStripY = 400.5f, kEffect2DLineY = 430.5f;
inline constexpr u32 kEffect2DStripColour = 0xFF40FF40u;
inline constexpr u32 kEffect2DLineColour = 0xFFFF40FFu;
inline constexpr u32 kEffect2DClearColour = 0x000000;

class Effect2DScene {
public:
    // Needs the render system (textures and maps go to the device) and the effect, unit and camera
    // systems; the effects step at 60 a second whatever the frame rate. The units go to move line
    // `line`, the camera to `line` + 1. Null, with a line on stderr, when a resource is refused or a
    // unit does not build.
    static std::unique_ptr<Effect2DScene> start(sEffect& effects, sUnit& units, sCamera& cameras, u32 line);
    // Releases the scene's references; after the unit manager deleted the units.
    ~Effect2DScene();
    Effect2DScene(const Effect2DScene&) = delete;
    Effect2DScene& operator=(const Effect2DScene&) = delete;

    // After the frame's draws: prints the frame's line.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit Effect2DScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
