#pragma once

// Line strips in clip space through the tool's system-menu primitive group, as the showcase scenes
// draw their arrows, tracks and joints, and a texture shown as a quad (the maps the scenes render).

#include "port/sys/types.h"

class cDraw;
namespace nDraw {
class Texture;
} // namespace nDraw

// The primitive lists' 32-byte vertex: position (clip space here), colour, texture coordinate.
struct ClipLineVertex {
    f32 x, y, z;
    u32 colour; // 0xAABBGGRR
    f32 u, v;
    f32 pad[2];
};
static_assert(sizeof(ClipLineVertex) == 32, "the primitive lists' vertex");

// The lists take their colour as 0xAABBGGRR, the pictures read 0xAARRGGBB.
constexpr u32 clipLineColour(u32 argb) {
    return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFFu) | (argb & 0xFFu) << 16;
}

struct ClipLineStrip {
    const ClipLineVertex* vertices;
    u32 count;
};

// Records the strips into `recorder`'s open primitive group, in the menu's pass at the far depth.
// The vertices are read when the render system draws the group, later in the frame: they must
// stay in place until then. Nothing without the primitive system.
void drawClipLineStrips(cDraw* recorder, const ClipLineStrip* strips, u32 count);

// Draws `texture` enlarged `scale` times (each texel a scale x scale block, point sampled) with its
// top-left corner at (left, top) of the view through the package's copy routine, in `pass`; the
// context's state is put back (the filter rectangle leaves its viewport and layout behind, and the
// view's primitive group draws after the units).
void drawTextureQuad(cDraw* ctx, nDraw::Texture* texture, s32 left, s32 top, u32 pass, u32 scale = 1);
