/*
 * Turns each live particle of a ribbon, strip or line element into vertices and draw commands for
 * a batch. The points go through one scratch area. First the particle's two stored slots are
 * blended and scaled, then trimmed and subdivided as the particle block asks, giving points
 * relative to the particle. Colour, depth, width and texture values are staged in one record a
 * point, and only the screen position changes for each wrapped copy. The scratch area is reused
 * from particle to particle, so a particle's vertices must be written before the next one's points
 * are built.
 */
#include "engine/effect/draw/fade_factor.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/e2d/e2d_draw.h"
#include "engine/effect/e2d/e2d_element.h"
#include "engine/effect/e2d/e2d_resource.h"
#include "engine/effect/e2d/e2d_unit.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/prim/prim_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Points closer than this (squared) count as one when a chain's ends are trimmed.
constexpr f32 kE2DStripTrimDistance2 = 0.1f;
// Shortest direction vector that is still normalised. Below it the division is skipped, so two
// neighbours on the same spot cannot divide by zero.
constexpr f32 kE2DStripMinLength = 1.1920929e-7f;

// What the particle block says of a chain's points.
struct E2DStripShapeInfo {
    u32 mStored = 0;    // n
    // Extra points per segment, 0-15 from the high four bits of the mode byte; 0 leaves the chain
    // unsubdivided.
    u32 mSubdivide = 0; // s
    bool mTrim = false;
};

// Lines keep their mode and point count at other block offsets than ribbons and strips, while the
// trim bit is shared. Scratch layout, point building and fade starts all read the shape here, so
// they agree on n and s.
E2DStripShapeInfo e2dStripShapeOf(EffectDataView block, u32 kind) {
    const u32 mode = kind == 3 ? E2DParticle::kLineMode : E2DParticle::kStripMode;
    const u32 points = kind == 3 ? E2DParticle::kLinePoints : E2DParticle::kStripPoints;
    return {block.u8At(points), static_cast<u32>(block.u8At(mode) >> 4),
            (block.u8At(E2DParticle::kOptionByte) & kE2DTrimBit) != 0};
}

// A fade start given along the stored points, moved onto the drawn ones when they differ.
u32 e2dStripFadeStart(u32 start, u32 drawn, const E2DStripShapeInfo& shape) {
    // With neither subdivision nor trimming, stored and drawn indices are the same. The test for
    // fewer than two stored points also keeps the divisor below from being 0.
    if ((shape.mSubdivide == 0 && !shape.mTrim) || shape.mStored < 2)
        return start;
    // Keeps the start at the same fraction of the chain, rounded down. With 5 stored points and 3
    // subdivisions 17 are drawn, so start 2 becomes 2 * 16 / 4 = 8, the index where stored point 2
    // lands. `drawn` must be at least 1; the callers refuse counts below 2.
    return start * (drawn - 1) / (shape.mStored - 1);
}

Float2 e2dStripLerp(const Float2& a, const Float2& b, f32 t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// Colour A and B between their slots with the draw alpha, and the depth, written to the points; the
// colours fade from A to B along the chain by `mode` from `start`.
bool e2dStripSetColors(const Effect2DParticle& p, Effect2DStripPoint* records, u32 alpha, u32 count, u32 mode,
                       u32 start, s32 f256, u32 zWord) {
    // Each colour is first blended between the slots and then scaled by the draw alpha, so the
    // visibility test below sees the final alpha.
    const u32 a =
        effect2DScaleAlpha(effect2DLerpColor(p.mFadedA[p.readSlot()], p.mFadedA[p.writeSlot()], f256), alpha);
    const u32 b =
        effect2DScaleAlpha(effect2DLerpColor(p.mFadedB[p.readSlot()], p.mFadedB[p.writeSlot()], f256), alpha);
    // Without a fade only colour A is used, so B's alpha does not count. With one, a single
    // visible end is enough to draw the chain. On false no record has been touched, and the caller
    // must skip the particle.
    if (mode == 0 ? (a >> 24) == 0 : (a >> 24) == 0 && (b >> 24) == 0)
        return false;
    const u16 depth = static_cast<u16>(effect2DLerpDepth(p, f256));
    for (u32 i = 0; i < count; ++i) {
        Effect2DStripPoint& r = records[i];
        if (mode == 0) {
            r.mColor = a;
        } else {
            // The factor becomes 0-256 steps: 0 gives A, 1.0 gives 256 and so exactly B. A factor
            // of 0.25 gives 64, which takes a channel going from 0 to 200 to 50.
            const s32 t = effect2DTruncToInt(256.0f * calcFadeFactor(mode, start, count - 1, i));
            r.mColor = effect2DLerpColor(a, b, t);
        }
        r.mDepth = depth;
        r.mZWord = zWord;
    }
    return true;
}

} // namespace

// ---- free arithmetic ----

u32 effect2DDrawnPointLimit(u32 n, u32 s) {
    // Each of the n - 1 segments gains s points: n = 4 and s = 2 give 4 + 3 * 2 = 10. The test for
    // n = 0 keeps the unsigned n - 1 from wrapping.
    return n == 0 || s == 0 ? n : n + (n - 1) * s;
}

// Must match the layout in effect2DStripScratch. For n = 4, s = 2 the limit is 10 points: 640
// bytes of records, 80 of points and 32 of stored points, 752 in all.
u32 effect2DStripScratchSize(u32 n, u32 s) {
    if (n == 0)
        return 0;
    const u32 c = effect2DDrawnPointLimit(n, s);
    return effect2DAlign16(64 * c) + effect2DAlign16(8 * c) + (s != 0 ? effect2DAlign16(8 * n) : 0);
}

// Without subdivision the size leaves no room for the stored points, so mpStored then points just
// past the area and must not be used. buildStripPoints passes it on only when s is not 0.
Effect2DStripScratch effect2DStripScratch(u8* scratch, u32 n, u32 s) {
    if (scratch == nullptr)
        return {};
    const u32 c = effect2DDrawnPointLimit(n, s);
    u8* points = scratch + effect2DAlign16(64 * c);
    u8* stored = points + effect2DAlign16(8 * c);
    return {reinterpret_cast<Effect2DStripPoint*>(scratch), reinterpret_cast<Float2*>(points),
            reinterpret_cast<Float2*>(stored)};
}

// Every input point is kept, and the added ones lie on the cubic that passes through four
// consecutive points. `out` must not overlap `points`: it fills faster than the input is read. It
// needs room for n + (n - 1) * s points.
u32 subdivideStripPoints(Float2* out, const Float2* points, u32 n, u32 s) {
    if (n < 2) {
        std::copy(points, points + n, out);
        return n;
    }
    u32 count = 0;
    for (u32 k = 0; k + 1 < n; ++k) {
        const Float2& b = points[k];
        const Float2& c = points[k + 1];
        // Past the ends the chain is continued by its mirrored neighbour.
        const Float2 a = k == 0 ? Float2{2.0f * b.x - c.x, 2.0f * b.y - c.y} : points[k - 1];
        // With n = 2 both outer points are mirrored, so all four are evenly spaced on one line and
        // the added points stay on it.
        const Float2 d = k + 2 == n ? Float2{2.0f * c.x - b.x, 2.0f * c.y - b.y} : points[k + 2];
        out[count++] = b;
        for (u32 j = 1; j <= s; ++j) {
            // The four points a, b, c, d sit at t = 0, 1, 2, 3, so the segment from b to c covers
            // t = 1 to 2. With s = 1 the one added point has t = 1.5.
            const f32 t = 1.0f + static_cast<f32>(j) / static_cast<f32>(s + 1);
            const f32 t2 = t * t;
            const f32 t3 = t2 * t;
            // Lagrange weights: each is 1 at its own point's t and 0 at the other three, and
            // together they sum to 1. At t = 1.5 they are -0.0625, 0.5625, 0.5625 and -0.0625.
            const f32 wa = 1.0f - 11.0f / 6.0f * t + t2 - t3 / 6.0f;
            const f32 wb = 3.0f * t - 2.5f * t2 + 0.5f * t3;
            const f32 wc = -1.5f * t + 2.0f * t2 - 0.5f * t3;
            const f32 wd = t / 3.0f - 0.5f * t2 + t3 / 6.0f;
            out[count++] = {a.x * wa + b.x * wb + c.x * wc + d.x * wd,
                            a.y * wa + b.y * wb + c.y * wc + d.y * wd};
        }
    }
    // Each segment writes only its first point, so the chain's last one is added here.
    out[count++] = points[n - 1];
    return count;
}

// Only the first run counts: a short segment in the middle ends it and whatever follows is
// dropped. With segment lengths 0, 5, 5, 0, 5 the result is first = 1 and last = 3. The outputs
// are left unwritten on false.
bool findStripRun(const Float2* points, u32 segments, u32* first, u32* last) {
    const auto apart = [points](u32 i) {
        const f32 dx = points[i + 1].x - points[i].x;
        const f32 dy = points[i + 1].y - points[i].y;
        return dx * dx + dy * dy > kE2DStripTrimDistance2;
    };
    u32 i = 0;
    while (i < segments && !apart(i))
        ++i;
    if (i == segments)
        return false;
    // Segment i is already known to be long, so last is at least first + 1 and a run has two
    // points or more.
    u32 j = i + 1;
    while (j < segments && apart(j))
        ++j;
    *first = i;
    *last = j;
    return true;
}

void offsetStripPoints(Effect2DStripPoint* records, const Float2& offset, const Float2* points, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        records[i].x = points[i].x + offset.x;
        records[i].y = points[i].y + offset.y;
    }
}

// ---- the element's points ----

u32 Effect2DElement::getStripPoints(const Effect2DParticle& p, Float2* out, u32 n,
                                    const Float2& scale) const {
    // The particle's extra data holds the chain twice, n points for each slot, one slot after the
    // other. Without it or without an owner there are no points and the count is 0.
    const auto* slots = reinterpret_cast<const Float2*>(extraOf(&p));
    if (slots == nullptr || mpOwner == nullptr)
        return 0;
    const Float2* to = slots + p.writeSlot() * n;
    const Float2* from = slots + p.readSlot() * n;
    const f32 f = mpOwner->mTimeInterpolationRate;
    for (u32 i = 0; i < n; ++i) {
        // The result stays relative to the particle. Screen position is added later by
        // offsetStripPoints, which lets wrapped copies share the same points.
        const Float2 q = e2dStripLerp(from[i], to[i], f);
        out[i] = {q.x * scale.x, q.y * scale.y};
    }
    return n;
}

u32 Effect2DElement::getTrimmedStripPoints(const Effect2DParticle& p, Float2* out, u32 n,
                                           const Float2& scale) const {
    const u32 count = getStripPoints(p, out, n, scale);
    u32 first = 0;
    u32 last = 0;
    // Testing the count first keeps count - 1 from wrapping. A chain whose points all coincide has
    // no run and yields 0, so the result is either 0 or at least 2.
    if (count < 2 || !findStripRun(out, count - 1, &first, &last))
        return 0;
    // The kept run moves to the front, because callers index the points from 0.
    std::copy(out + first, out + last + 1, out);
    return last - first + 1;
}

u32 Effect2DElement::getSubdividedStripPoints(const Effect2DParticle& p, Float2* out, u32 n, u32 s,
                                              const Float2& scale, Float2* stored) const {
    // Chains of fewer than four stored points are not subdivided. They go straight into `out`, and
    // `stored` stays unused.
    if (n < 4)
        return getStripPoints(p, out, n, scale);
    const u32 count = getStripPoints(p, stored, n, scale);
    // A count other than n means the points could not be read, so nothing is drawn.
    return count == n ? subdivideStripPoints(out, stored, n, s) : 0;
}

u32 Effect2DElement::getTrimmedSubdividedStripPoints(const Effect2DParticle& p, Float2* out, u32 n, u32 s,
                                                     const Float2& scale, Float2* stored) const {
    if (n < 4)
        return getTrimmedStripPoints(p, out, n, scale);
    // Trimming comes before subdivision, so the curve is laid only through the points that are
    // kept.
    const u32 m = getTrimmedStripPoints(p, stored, n, scale);
    if (m < 2)
        return 0;
    // Writing four entries fits because n is at least 4 here. The 4 + 3 * s points drawn also stay
    // within the limit the scratch area was sized for.
    if (m < 4) {
        // The cubic needs four points: a short run is padded along its own segments.
        const Float2 p0 = stored[0];
        // The points are copied out first, since the writes below overwrite stored[1] and
        // stored[2]. For m = 2, p1 and p2 are the same point.
        const Float2 p1 = stored[1];
        const Float2 p2 = stored[m - 1];
        if (m == 2) {
            // Two points are split into thirds: 0 and 9 become 0, 3, 6, 9.
            stored[1] = e2dStripLerp(p0, p1, 1.0f / 3.0f);
            stored[2] = e2dStripLerp(p0, p1, 2.0f / 3.0f);
        } else {
            // With three points the middle one is replaced by a point two thirds of the way to it
            // from each end: 0, 6, 12 become 0, 4, 8, 12. At a bend the curve therefore cuts the
            // corner and does not pass through the middle point.
            stored[1] = e2dStripLerp(p0, p1, 2.0f / 3.0f);
            stored[2] = e2dStripLerp(p2, p1, 2.0f / 3.0f);
        }
        stored[0] = p0;
        stored[3] = p2;
        return subdivideStripPoints(out, stored, 4, s);
    }
    return subdivideStripPoints(out, stored, m, s);
}

u32 Effect2DElement::buildStripPoints(const Effect2DParticle& p, const Effect2DStripScratch& scratch,
                                      const Float2& scale) const {
    // Leaves the points in scratch.mpPoints and returns how many there are. The count can be below
    // 2, and the caller must then skip the particle.
    const E2DStripShapeInfo shape = e2dStripShapeOf(mParticleBlock, mParticleKind);
    const u32 n = shape.mStored;
    if (shape.mSubdivide == 0)
        return shape.mTrim ? getTrimmedStripPoints(p, scratch.mpPoints, n, scale)
                           : getStripPoints(p, scratch.mpPoints, n, scale);
    return shape.mTrim
               ? getTrimmedSubdividedStripPoints(p, scratch.mpPoints, n, shape.mSubdivide, scale,
                                                 scratch.mpStored)
               : getSubdividedStripPoints(p, scratch.mpPoints, n, shape.mSubdivide, scale, scratch.mpStored);
}

// ---- point attributes ----

bool Effect2DElement::setRibbonPointColors(const Effect2DRibbonParticle& p, Effect2DStripPoint* records,
                                           u32 alpha, u32 count, const Float2& widths) const {
    if (mpOwner == nullptr || count < 2)
        return false;
    // The ribbon's option word holds the colour start in bits 0-7, the width start in bits 8-15,
    // the colour mode in bits 16-19 and the width mode in bits 20-23. Both starts count stored
    // points.
    const E2DStripShapeInfo shape = e2dStripShapeOf(mParticleBlock, mParticleKind);
    const u32 colorStart = e2dStripFadeStart(p.mOption & 0xFFu, count, shape);
    const u32 colorMode = (p.mOption >> 16) & 0xFu;
    if (!e2dStripSetColors(p, records, alpha, count, colorMode, colorStart,
                           static_cast<s32>(mpOwner->interpolationFraction()),
                           mEmitter.u32At(E2DEmitter::kZWord)))
        return false;
    // Width fades on its own start and mode. Mode 0 keeps widths.x along the whole chain; other
    // modes go from widths.x to widths.y.
    const u32 widthStart = e2dStripFadeStart((p.mOption >> 8) & 0xFFu, count, shape);
    const u32 widthMode = (p.mOption >> 20) & 0xFu;
    for (u32 i = 0; i < count; ++i)
        records[i].mHalfWidth =
            widthMode == 0
                ? widths.x
                : widths.x + (widths.y - widths.x) * calcFadeFactor(widthMode, widthStart, count - 1, i);
    return true;
}

bool Effect2DElement::setStripPointColors(const Effect2DStripParticle& p, Effect2DStripPoint* records,
                                          u32 alpha, u32 count) const {
    if (mpOwner == nullptr || count < 2)
        return false;
    // Strips hold the fade start in bits 0-7 of the option word and the mode in bits 8-11, and
    // have no width.
    const E2DStripShapeInfo shape = e2dStripShapeOf(mParticleBlock, mParticleKind);
    return e2dStripSetColors(
        p, records, alpha, count, (p.mOption >> 8) & 0xFu, e2dStripFadeStart(p.mOption & 0xFFu, count, shape),
        static_cast<s32>(mpOwner->interpolationFraction()), mEmitter.u32At(E2DEmitter::kZWord));
}

bool Effect2DElement::setLinePointColors(const Effect2DLineParticle& p, Effect2DStripPoint* records,
                                         u32 alpha, u32 count) const {
    if (mpOwner == nullptr || count < 2)
        return false;
    // Lines use the same option bits as strips.
    const E2DStripShapeInfo shape = e2dStripShapeOf(mParticleBlock, mParticleKind);
    return e2dStripSetColors(
        p, records, alpha, count, (p.mOption >> 8) & 0xFu, e2dStripFadeStart(p.mOption & 0xFFu, count, shape),
        static_cast<s32>(mpOwner->interpolationFraction()), mEmitter.u32At(E2DEmitter::kZWord));
}

void Effect2DElement::setStripPointUvs(const Effect2DStripParticle& p, Effect2DStripPoint* records,
                                       u32 count) const {
    if (mpOwner == nullptr || count < 2)
        return;
    Float2 baseSize;
    const PatternRect rect = patternCellRect(drawPatternCell(p, mpOwner->mTimeInterpolationRate, &baseSize));
    const u16 orientation = p.mCursor.mFlags;
    Float2 start;
    Float2 end;
    // A strip has one vertex a point, so it samples a single line of the cell. Bit 0x1000 runs u
    // along the chain at v = vb, with 0x100 reversing it; otherwise v runs at u = ua, with 0x200
    // reversing it.
    if ((orientation & 0x1000u) != 0) {
        const bool reversed = (orientation & 0x100u) != 0;
        start = {reversed ? rect.ub : rect.ua, rect.vb};
        end = {reversed ? rect.ua : rect.ub, rect.vb};
    } else {
        const bool reversed = (orientation & 0x200u) != 0;
        start = {rect.ua, reversed ? rect.vb : rect.va};
        end = {rect.ua, reversed ? rect.va : rect.vb};
    }
    const f32 last = static_cast<f32>(count - 1);
    for (u32 i = 0; i < count; ++i) {
        const f32 k = static_cast<f32>(i);
        // The two ends take the cell's edges exactly, free of rounding, and the rest are spaced
        // evenly by index, not by length. For u from 0.25 to 0.75 over 5 points, point 2 gets 0.5.
        records[i].u = i == 0 ? start.x : i + 1 == count ? end.x : start.x + (end.x - start.x) * k / last;
        records[i].v = i == 0 ? start.y : i + 1 == count ? end.y : start.y + (end.y - start.y) * k / last;
    }
}

Effect2DBox Effect2DElement::getStripBounds(const Float2& reference, const Float2* points, u32 count) const {
    // The box starts at 0, 0, the particle's own position, so it contains `reference` even when
    // all points lie to one side of it.
    Effect2DBox box;
    for (u32 i = 0; i < count; ++i) {
        box.mMinX = std::min(box.mMinX, points[i].x);
        box.mMinY = std::min(box.mMinY, points[i].y);
        box.mMaxX = std::max(box.mMaxX, points[i].x);
        box.mMaxY = std::max(box.mMaxY, points[i].y);
    }
    return {box.mMinX + reference.x, box.mMinY + reference.y, box.mMaxX + reference.x,
            box.mMaxY + reference.y};
}

Effect2DBox Effect2DElement::getWidenedStripBounds(const Float2& reference, const Float2* points, u32 count,
                                                   const Float2& widths) const {
    const Effect2DBox box = getStripBounds(reference, points, count);
    // The widths are half-widths, so the larger one is added on every side. This covers a ribbon
    // at any angle.
    const f32 w = std::max(widths.x, widths.y);
    return {box.mMinX - w, box.mMinY - w, box.mMaxX + w, box.mMaxY + w};
}

// ---- the chain draws ----

void Effect2DElement::drawRibbons(cDraw* context, cPrim* batch, u32 alpha, u32 target, u8* scratch) {
    // The three entries make the same call: drawChains goes by mParticleKind, not by the entry
    // used.
    drawChains(context, batch, alpha, target, scratch);
}

void Effect2DElement::drawStrips(cDraw* context, cPrim* batch, u32 alpha, u32 target, u8* scratch) {
    drawChains(context, batch, alpha, target, scratch);
}

void Effect2DElement::drawLines(cDraw* context, cPrim* batch, u32 alpha, u32 target, u8* scratch) {
    drawChains(context, batch, alpha, target, scratch);
}

void Effect2DElement::drawChains(cDraw* context, cPrim* batch, u32 alpha, u32 target, u8* scratch) {
    const u32 kind = mParticleKind;
    // `scratch` must hold at least effect2DStripScratchSize bytes for the block's n and s; its
    // length is not known here.
    if (scratch == nullptr || mpOwner == nullptr || kind < 1 || kind > 3)
        return;
    const Vector4 origin = getScreenOrigin(context);
    if (origin.w < 0.0f)
        return;
    u32 handle = 0;
    // Lines are untextured, so they bind nothing and keep handle 0.
    if (kind != 3 && !bindDrawTexture(batch, target, &handle))
        return;
    // The sum is made in 64 bits so that a large priority plus its offset cannot overflow before
    // it is clamped.
    const s32 priority =
        effect2DDrawPriority(s64{static_cast<s32>(mpOwner->mDrawPriority)} + s64{drawPriorityOffset()});
    if (priority < 0)
        return;
    // Only getRibbonScale is given this, to scale the widths.
    f32 uniform = 1.0f;
    const Vector4 scale = kind == 1 ? getRibbonScale(context, &uniform) : getStripScale(context);
    const E2DStripShapeInfo shape = e2dStripShapeOf(mParticleBlock, kind);
    const Effect2DStripScratch area = effect2DStripScratch(scratch, shape.mStored, shape.mSubdivide);
    const f32 f = mpOwner->mTimeInterpolationRate;
    const bool wraps = (mDrawFlags & (E2DEmitter::kWrapX | E2DEmitter::kWrapY)) != 0;
    const Int2 wrapSize = wraps ? getWrapSize(context) : Int2{};

    for (const Effect2DParticle* p = mpActiveHead; p != nullptr; p = p->mpNext) {
        // Fewer than two points make no chain, and every step along it would divide by zero.
        const u32 count = buildStripPoints(*p, area, {scale.x, scale.y});
        if (count < 2)
            continue;
        const Float2 position = effect2DLerpPosition(*p, f);
        // The origin goes into the reference alone. The chain points carry the scale but no
        // position.
        Float2 reference{position.x * scale.x + origin.x, position.y * scale.y + origin.y};
        Float2 widths;
        if (kind == 1) {
            const auto& ribbon = static_cast<const Effect2DRibbonParticle&>(*p);
            widths = {effect2DLerpSlots(ribbon.mWidthA, *p, f) * uniform,
                      effect2DLerpSlots(ribbon.mWidthB, *p, f) * uniform};
        }
        Float2 places[9];
        u32 copies = 0;
        // The reference is folded before the box is made, because the copies are chosen from where
        // the chain lies after folding. `places` has nine entries and the chain's own place takes
        // one, so getWrapCopies may fill at most eight.
        if (wraps) {
            if ((mDrawFlags & E2DEmitter::kWrapX) != 0)
                reference.x = wrapCoordinate(reference.x, wrapSize.x);
            if ((mDrawFlags & E2DEmitter::kWrapY) != 0)
                reference.y = wrapCoordinate(reference.y, wrapSize.y);
            const Effect2DBox box = kind == 1 ? getWidenedStripBounds(reference, area.mpPoints, count, widths)
                                              : getStripBounds(reference, area.mpPoints, count);
            copies = getWrapCopies(reference, Float2{}, wrapSize, box, places);
        }
        places[copies++] = reference;

        bool visible = false;
        if (kind == 1)
            visible = setRibbonPointColors(static_cast<const Effect2DRibbonParticle&>(*p), area.mpRecords,
                                           alpha, count, widths);
        else if (kind == 2)
            visible = setStripPointColors(static_cast<const Effect2DStripParticle&>(*p), area.mpRecords,
                                          alpha, count);
        else
            visible = setLinePointColors(static_cast<const Effect2DLineParticle&>(*p), area.mpRecords, alpha,
                                         count);
        // A chain with no visible alpha is dropped before its texture coordinates are worked out
        // and any buffer space is taken.
        if (!visible)
            continue;
        if (kind == 2)
            setStripPointUvs(static_cast<const Effect2DStripParticle&>(*p), area.mpRecords, count);

        // The ribbon's texture runs over the pattern cell's texels.
        Float2 texLeftRight;
        Float2 texTopBottom;
        const u32 drawWord = p->mPass[target].mDrawWord;
        if (kind == 1) {
            Float2 baseSize;
            const CellEdges cell = drawCellEdges(static_cast<const Effect2DPatternParticle&>(*p), f, target,
                                                 drawWord, &baseSize);
            texLeftRight = {cell.left, cell.right};
            texTopBottom = {cell.top, cell.bottom};
        }

        // Filled once for each particle. Only the buffer, the vertex pointer and the state block
        // are set again for each copy.
        PrimRecord command;
        command.mFlags = effect2DFlagsWord(drawWord, kind == 1 ? kE2DPrimRibbon : kE2DPrimStrip, handle);
        command.mState = p->mPass[target].mPassFlags | (kind == 1 ? kE2DQuadStateBit : 0u);
        command.mSortKey = effect2DSortKey(batch->mBatchType, batch->mBatchKey, static_cast<u32>(priority));
        // A ribbon has two vertices a point: 5 points give 10 vertices and an index count of 12.
        // The same points as a strip or line give 5 and 7.
        command.mVertexCount = kind == 1 ? 2 * count : count;
        command.mIndexCount = command.mVertexCount + 2;
        command.mReserved = kind == 1   ? kPrimScreenRibbonVertices
                            : kind == 2 ? kPrimScreenStripVertices
                                        : kPrimScreenLineVertices;
        const u32 bytes = command.mVertexCount * static_cast<u32>(sizeof(Effect2DStripVertex));

        for (u32 c = 0; c < copies; ++c) {
            // Positions are made afresh from the relative points for each copy, so offsets do not
            // add up. Colours, depth and widths in the records stay as staged.
            offsetStripPoints(area.mpRecords, places[c], area.mpPoints, count);
            cPrimBuffer* buffer = batch->buffer();
            u8* out = buffer != nullptr ? buffer->beginWrite(bytes) : nullptr;
            // Without room in the buffer this copy is left out, and no command is added for it.
            if (out == nullptr)
                continue;
            auto* vertex = reinterpret_cast<Effect2DStripVertex*>(out);
            const f32 steps = static_cast<f32>(count - 1);
            if (kind == 1) {
                // Bit 28 of the draw word turns the texture so that u runs along the ribbon, from
                // right to left. The sides start at right - 1 and right and stay one texel apart:
                // for left 0, right 64 and 5 points they go from 63 to 0 and from 64 to 1, in
                // steps of -15.75.
                const bool turned = (drawWord & (1u << 28)) != 0;
                const f32 left = texLeftRight.x;
                const f32 right = texLeftRight.y;
                const f32 top = texTopBottom.x;
                const f32 bottom = texTopBottom.y;
                // Running coordinates along the chain: v unturned, u (both sides) turned.
                f32 run[2] = {turned ? right - 1.0f : top, turned ? right : top};
                const f32 step[2] = {turned ? (left - (right - 1.0f)) / steps : (bottom - top) / steps,
                                     turned ? ((left + 1.0f) - right) / steps : (bottom - top) / steps};
                for (u32 i = 0; i < count; ++i) {
                    const Effect2DStripPoint& r = area.mpRecords[i];
                    // The direction at a point runs from its previous to its next neighbour, which
                    // smooths the bends. At the ends the missing neighbour is replaced by the
                    // point itself.
                    const Float2& back = area.mpPoints[i == 0 ? 0 : i - 1];
                    const Float2& ahead = area.mpPoints[i + 1 == count ? i : i + 1];
                    Float2 d{ahead.x - back.x, ahead.y - back.y};
                    const f32 length = std::sqrt(d.x * d.x + d.y * d.y);
                    if (length >= kE2DStripMinLength)
                        d = {d.x / length, d.y / length};
                    for (u32 side = 0; side < 2; ++side) {
                        // Made in place: a vertex built on the stack and copied out stalls on
                        // reading back its narrow fields as one wide load.
                        Effect2DStripVertex& v = *new (&vertex[2 * i + side]) Effect2DStripVertex;
                        // Both vertices of a pair get the point's own position. They differ only
                        // in the sign of the width and in their texture coordinates.
                        v.x = r.x;
                        v.y = r.y;
                        v.mZWord = r.mZWord;
                        v.mColor = r.mColor;
                        const f32 tu = turned ? run[side] : (side == 0 ? left : right);
                        const f32 tv = turned ? (side == 0 ? top : bottom) : run[side];
                        v.u = static_cast<u16>(effect2DTruncToInt(tu));
                        v.v = static_cast<u16>(effect2DTruncToInt(tv));
                        // Shifts the unsigned depth into the s16 range: 0 becomes -32768 and 256
                        // becomes -32512.
                        v.mDepth = static_cast<s16>(static_cast<s32>(r.mDepth) - 32768);
                        // Sixteenths of a pixel: a half-width of 2.5 is stored as -40 and 40. The
                        // field holds half-widths below 2048.
                        v.mWidth =
                            static_cast<s16>(effect2DTruncToInt(r.mHalfWidth * (side == 0 ? -16.0f : 16.0f)));
                        // Maps -1..1 to a byte: -1 gives 0, 0 gives 127 and 1 gives 255.
                        // Neighbours on the same spot leave d near 0, so both bytes come out at
                        // about 127.
                        v.mDirection[0] = static_cast<u8>(effect2DTruncToInt((d.x + 1.0f) * 127.5f));
                        v.mDirection[1] = static_cast<u8>(effect2DTruncToInt((d.y + 1.0f) * 127.5f));
                    }
                    // Advanced once a point, after both sides have used the current values.
                    run[0] += step[0];
                    run[1] += step[1];
                }
            } else {
                for (u32 i = 0; i < count; ++i) {
                    const Effect2DStripPoint& r = area.mpRecords[i];
                    // Construction sets the defaults, which matters here: width and direction stay
                    // 0, and for lines the texture words do too.
                    Effect2DStripVertex& v = *new (&vertex[i]) Effect2DStripVertex;
                    v.x = r.x;
                    v.y = r.y;
                    v.mZWord = r.mZWord;
                    v.mColor = r.mColor;
                    if (kind == 2) {
                        // 0.5 is stored as 2048. The s16 reaches from -8 to just under 8, so
                        // coordinates outside 0..1 still fit.
                        v.u = static_cast<u16>(static_cast<s16>(effect2DTruncToInt(r.u * 4096.0f)));
                        v.v = static_cast<u16>(static_cast<s16>(effect2DTruncToInt(r.v * 4096.0f)));
                    }
                    v.mDepth = static_cast<s16>(static_cast<s32>(r.mDepth) - 32768);
                }
            }
            // The write is closed only after the last vertex, and before the command that refers
            // to it is added.
            buffer->endWrite();
            command.mpBuffer = buffer;
            command.mpVertices = out;
            command.mpStateBlock = (command.mState & kE2DParameterBits) != 0
                                       ? const_cast<PrimFeatureBlock*>(batch->featureBlock(context))
                                       : nullptr;
            // Each copy gets its own command with the same sort key, and the chain's own place
            // comes last.
            batch->appendCommands(&command, 1);
        }
    }
}
