// The ribbon kinds' point writers: each point of a built list gets its colour (faded from colour A
// to colour B along the ribbon), its width (faded from the start to the end width), the particle's
// scalar A and its texture coordinates, or the list's animation cell is handed back for the draw
// to spread along the ribbon.
#include "engine/effect/draw/fade_factor.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/kinds/polyline_generators.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"

#include <cmath>
#include <cstring>

namespace polyline_points {

constexpr f32 kMaxTextureRepeats = 255.0f;

// The colour and width of every point, and the interpolated scalar A, of one ribbon.
struct RibbonShade {
    u32 mode = 0;
    u32 colorA = 0;
    u32 colorB = 0;
    u32 colorStart = 0;
    u32 widthMode = 0;
    u32 widthStart = 0;
    f32 startWidth = 0.0f;
    f32 endWidth = 0.0f;
    s32 scalar = 0;

    u32 colourAt(u32 count, u32 i) const {
        if (mode == 0)
            return colorA;
        const s32 w = static_cast<s32>(calcFadeFactor(mode, colorStart, count - 1, i) * 256.0f);
        return lerpColorBytes(colorA, colorB, w);
    }
    f32 widthAt(u32 count, u32 i) const {
        if (widthMode == 0)
            return startWidth;
        return startWidth + calcFadeFactor(widthMode, widthStart, count - 1, i) * (endWidth - startWidth);
    }
};

// A fade start set on the particle's n points moved to the same place along `count` points
// (unsigned, truncating). A subdivided list of `count` points still spans the n points.
u32 resampledStart(u32 start, u32 count, u32 n) {
    if (n < 2 || count == 0)
        return start;
    return start * (count - 1) / (n - 1);
}

// False when the ribbon is fully transparent at `alpha8`. `resampled`: the writer was given a count
// that may differ from n.
bool beginShade(const cParticleGenerator& gen, const PolylineParticle& p, u32 alpha8, u32 count,
                bool resampled, RibbonShade& out) {
    const s32 t256 = static_cast<s32>(gen.mTimeFraction8);
    const f32 t = gen.mTimeFraction;
    const u32 n = p.pointCount();
    out.mode = p.colorFadeMode();
    u32 a = 0;
    out.colorA = scaleColorAlpha(p.lerpColorA(a, t256), alpha8);
    if (out.mode == 0) {
        if ((out.colorA >> 24) == 0)
            return false;
    } else {
        u32 b = 0;
        out.colorB = scaleColorAlpha(p.lerpColorB(b, t256), alpha8);
        if ((out.colorA >> 24) == 0 && (out.colorB >> 24) == 0)
            return false;
        out.colorStart = resampled ? resampledStart(p.colorFadeStart(), count, n) : p.colorFadeStart();
    }
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();
    out.startWidth = p.mStartWidth[prev] + (p.mStartWidth[cur] - p.mStartWidth[prev]) * t;
    out.endWidth = p.mEndWidth[prev] + (p.mEndWidth[cur] - p.mEndWidth[prev]) * t;
    out.widthMode = p.widthFadeMode();
    if (out.widthMode != 0)
        out.widthStart = resampled ? resampledStart(p.widthFadeStart(), count, n) : p.widthFadeStart();
    out.scalar = lerpFixedPair(p, t256);
    return true;
}

// The cell the particle's frame cursor shows in the element's animation; zeros without one.
TexelRect animationCell(const cParticleGenerator& gen, const PolylineParticle& p) {
    TexelRect rect;
    const rEffectAnim* anim = gen.mpElementInfo != nullptr ? gen.mpElementInfo->mpEffectAnim : nullptr;
    const EffectDataView cell = getPatternCell(anim, p.mPattern, p, p.mFrame, gen.mTimeFraction);
    if (cell.has(0, sizeof rect)) {
        rect.x = cell.u16At(0);
        rect.y = cell.u16At(2);
        rect.width = cell.u16At(4);
        rect.height = cell.u16At(6);
    }
    return rect;
}

void shadeCpuPoints(const RibbonShade& shade, RibbonPoint* points, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        RibbonPoint& q = points[i];
        q.mColor = shade.colourAt(count, i);
        q.mWidth = shade.widthAt(count, i);
        q.mScalar = static_cast<u16>(shade.scalar);
    }
}

void shadeGpuPoints(const RibbonShade& shade, GpuRibbonPoint* points, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        GpuRibbonPoint& q = points[i];
        q.mColor = shade.colourAt(count, i);
        q.mWidth = shade.widthAt(count, i);
        q.mScalar = static_cast<u16>(static_cast<u32>(shade.scalar) + 32768u);
    }
}

// The particle's texture scroll at the frame fraction; false without one.
bool scrollOffset(const cParticleGenerator& gen, const PolylineParticle& p, Float2& out) {
    const u32 at = p.mTexScrollOffset;
    if (at == 0 || at + sizeof(cParticleGenerator::TexScroll) > gen.mStride)
        return false;
    cParticleGenerator::TexScroll scroll;
    std::memcpy(&scroll, reinterpret_cast<const u8*>(&p) + at, sizeof scroll);
    const Float2 pair[2] = {{scroll.mUv[0][0], scroll.mUv[0][1]}, {scroll.mUv[1][0], scroll.mUv[1][1]}};
    lerpUvPair(pair, out, p.currentHalf(), gen.mTimeFraction, Float2{});
    return true;
}

} // namespace polyline_points

namespace pp = polyline_points;

bool cParticleGeneratorPolyline::writeRibbonPoints(const PolylineParticle& p, RibbonPoint* points, u32 alpha8,
                                                   u32 count) const {
    pp::RibbonShade shade;
    if (points == nullptr || !pp::beginShade(*this, p, alpha8, count, true, shade))
        return false;
    pp::shadeCpuPoints(shade, points, count);

    // The texture keeps its aspect at the start width and repeats with the arc length.
    const f32 scale = p.mTexLengthScale / shade.startWidth;
    f32 u = 0.0f;
    f32 v = 1.0f;
    Float2 scroll;
    if (pp::scrollOffset(*this, p, scroll)) {
        u = scroll.x < 0.0f ? scroll.x + 1.0f : scroll.x;
        v = (scroll.y < 0.0f ? scroll.y + 1.0f : scroll.y) + 1.0f;
    }
    for (u32 i = 0; i < count; ++i) {
        if (i != 0) {
            const RibbonPoint& a = points[i - 1];
            const RibbonPoint& b = points[i];
            const f32 dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
            u += std::sqrt(dx * dx + dy * dy + dz * dz) * scale;
            // Past the cap (or not a number from a zero width) the last column is stretched.
            if (!(u <= pp::kMaxTextureRepeats))
                u = pp::kMaxTextureRepeats;
        }
        points[i].u = u;
        points[i].v = v;
    }
    return true;
}

bool cParticleGeneratorPolyline::writeAnimRibbonPoints(const PolylineParticle& p, RibbonPoint* points,
                                                       TexelRect& cell, u32 alpha8, u32 count) const {
    pp::RibbonShade shade;
    if (points == nullptr || !pp::beginShade(*this, p, alpha8, count, true, shade))
        return false;
    pp::shadeCpuPoints(shade, points, count);
    cell = pp::animationCell(*this, p);
    return true;
}

bool cParticleGeneratorPolyline::writeAnimRibbonPointsFixed(const PolylineParticle& p, RibbonPoint* points,
                                                            TexelRect& cell, u32 alpha8) const {
    const u32 count = p.pointCount();
    pp::RibbonShade shade;
    if (points == nullptr || !pp::beginShade(*this, p, alpha8, count, false, shade))
        return false;
    pp::shadeCpuPoints(shade, points, count);
    cell = pp::animationCell(*this, p);
    return true;
}

bool cParticleGeneratorPolyline::writeGpuRibbonPoints(const PolylineParticle& p, GpuRibbonPoint* points,
                                                      TexelRect& cell, u32 alpha8, u32 count) const {
    pp::RibbonShade shade;
    if (points == nullptr || !pp::beginShade(*this, p, alpha8, count, true, shade))
        return false;
    pp::shadeGpuPoints(shade, points, count);
    cell = pp::animationCell(*this, p);
    return true;
}

bool cParticleGeneratorPolyline::writeGpuRibbonPointsFixed(const PolylineParticle& p, GpuRibbonPoint* points,
                                                           TexelRect& cell, u32 alpha8) const {
    const u32 count = p.pointCount();
    pp::RibbonShade shade;
    if (points == nullptr || !pp::beginShade(*this, p, alpha8, count, false, shade))
        return false;
    pp::shadeGpuPoints(shade, points, count);
    cell = pp::animationCell(*this, p);
    return true;
}
