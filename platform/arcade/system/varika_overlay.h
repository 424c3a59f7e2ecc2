#pragma once

#include "engine/app/unit/unit.h"
#include "engine/core/text/dv_string.h"
#include "platform/arcade/system/varika_overlay_layout.h"

#include <functional>
#include <memory>
#include <vector>

class cResource;
class sVarika;

namespace nDraw {
class Texture;
}

namespace port {
class GlyphRasterizer;
}

// Rasterises one character of the system code page (one- or two-byte code) into a name strip of
// 320 x 20 pixels (0xAARRGGBB, white with the glyph's grey as opacity) with the pen at column x.
// Columns outside 0..319 and rows outside 0..19 are dropped. Gives the advance (0 without a font).
s32 rasteriseVarikaGlyph(const port::GlyphRasterizer* font, u32 code, u32* strip, s32 x);
// Clears the strip and rasterises the Shift-JIS text from x 0 (a lead byte takes two bytes); the
// pen's final x.
s32 rasteriseVarikaName(const port::GlyphRasterizer* font, const char* text, u32* strip);

// The textures of a frame's quads, by VarikaQuad::texture (entry 0 and textures not loaded: null).
inline constexpr u32 kVarikaTextureSlots = 6;
using VarikaQuadTextures = nDraw::Texture* const[kVarikaTextureSlots];

// Draws a frame's quads onto the bound target of a `viewWidth` x `viewHeight` viewport.
using VarikaQuadDrawer = std::function<void(cDraw* draw, const std::vector<VarikaQuad>& quads,
                                            VarikaQuadTextures& textures, s32 viewWidth, s32 viewHeight)>;
// The drawer the overlay units use: drawVarikaQuads unless replaced; null draws nothing.
// Process-wide; a test that sets it puts it back.
VarikaQuadDrawer& varikaQuadDrawer();

// The overlay's own drawer: each quad textured from its texture (a panel background as a plain
// quad), modulated by its colour and alpha-blended over the target, the greater priority first
// (quads of equal priority in their order). A quad whose texture is missing is skipped.
void drawVarikaQuads(cDraw* draw, const std::vector<VarikaQuad>& quads, VarikaQuadTextures& textures,
                     s32 viewWidth, s32 viewHeight);

// The platform overlay: the service badge, notice line, player card panels, centre notice,
// count-down and card results, from the platform system's overlay fields.
class uVarika : public cUnit {
    DV_DECLARE_CLASS(uVarika)
public:
    uVarika();
    ~uVarika() override;

    void registerProperties(DvPropertyList* list) override;
    void init() override { createTextures(); }
    void move() override { update(); }
    void draw(cDraw* draw) override;

    void createTextures();
    // Refreshes the name strips from the platform system.
    void update();
    // This frame's quads on a viewport, from the platform system's fields (none without one).
    std::vector<VarikaQuad> layout(s32 viewWidth, s32 viewHeight);
    // Draws `quads` through the installed drawer with the unit's textures.
    void drawQuads(cDraw* draw, const std::vector<VarikaQuad>& quads, s32 viewWidth, s32 viewHeight);
    // Rasterises `name` (Shift-JIS, null or empty for none) into the player's strip when it differs
    // from the name shown there.
    void showName(s32 player, const char* name);

    const u32* nameStrip(s32 player) const { return mNameStrips[player & 1].data(); }
    nDraw::Texture* nameStripTexture(s32 player) const { return mpStripTextures[player & 1]; }
    s32 nameWidth(s32 player) const { return mNameWidths[player & 1]; }

    s32 mCursor[2] = {};
    s32 mTime[2] = {-1, -1};
    s32 mCountDown = -1;

private:
    void writeStripTexture(s32 player);

    cResource* mpTextures[3] = {};
    s32 mViewWidth = 640;
    s32 mViewHeight = 480;
    // The strips' pixels as rasterised, and the textures they are written into.
    std::vector<u32> mNameStrips[2];
    nDraw::Texture* mpStripTextures[2] = {};
    DvString mNameTexts[2];
    s32 mNameWidths[2] = {};
};

// Registers uVarika under cUnit. Start-up thread only; a second call does nothing.
void registerVarikaOverlayClass();
