// The trail draws: every visible particle's used points blended between the last two steps into
// the view's staging list, optionally smoothed and cut at the first run of long segments, faded
// along their age profile, widened and textured by arc length, split where u would leave the
// vertex's range, and recorded as one strip of vertex pairs. The faded draws take each particle's
// alpha from the draw material's view fade.
#include "engine/effect/kinds/trail_draw.h"

#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/strip_chains.h"
#include "engine/effect/draw/strip_routines.h"
#include "engine/effect/kinds/billboard_draw.h"
#include "engine/effect/kinds/trail_generator.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/render/prim/prim_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trail_draw {

// kOwnDepth as the packet depth means that each particle computes its own sort key. Real keys are
// held to kLastDepth, one below, so a computed depth cannot be mistaken for that marker.
constexpr s32 kOwnDepth = 0x7fff;
constexpr s32 kLastDepth = 0x7ffe;
// Below this length tangentAt does not divide, so coinciding points give no infinities.
constexpr f32 kMinLength = 1.1920929e-7f;
// The largest u kept in a strip. trailTexCode(255) is 65280 - 32767 = 32513, which fits 16 signed
// bits, while 256 would give 32769 and wrap.
constexpr f32 kSeamWindow = 255.0f;
// Word 0 of a trail command: the particle's primitive code and orientation bits, strip kind 2.
constexpr u32 kKeyParticleBits = 0xFC00FFE0u;
// Layout of key word 0 as drawVariant fills it: bits 0-4 the strip kind, 5-15 from the particle,
// 16-25 the texture handle, and 26-31 from the particle, the lowest three of those being the
// orientation.
constexpr u32 kKeyStrip = 2;
constexpr u32 kKeyTextureShift = 16;
constexpr u32 kKeyOrientationShift = 26;
// Orientation bits (key word 0 >> 26): mirror across (the edges' v), along (u from the other end),
// swap the texture axes.
constexpr u32 kMirrorAcross = 1u << 0;
constexpr u32 kMirrorAlong = 1u << 1;
constexpr u32 kSwapAxes = 1u << 2;

// How a draw gathers its points and takes its alpha.
struct Variant {
    bool smooth;
    bool cut;
    bool faded;
};

f32 lengthOf(f32 x, f32 y, f32 z) {
    return std::sqrt(x * x + y * y + z * z);
}

f32 segmentLength(const ParticleVertex& a, const ParticleVertex& b) {
    return lengthOf(b.x - a.x, b.y - a.y, b.z - a.z);
}

u32 alphaOf(u32 colour) {
    return colour >> 24;
}

u32 withAlpha(u32 colour, u32 alpha) {
    return (colour & 0x00FFFFFFu) | ((alpha & 0xFFu) << 24);
}

// trunc(alpha x factor), held to 0..255: a ramp that overshoots by rounding must not wrap.
u32 rampedAlpha(s64 alpha, f32 factor) {
    // Without the clamp a product of 257 would turn into an alpha of 1 in withAlpha, a dark spot
    // at the brightest point of the ramp.
    return static_cast<u32>(std::clamp(effectTrunc(static_cast<f32>(alpha) * factor), 0, 255));
}

// The fade material's per-draw state: the material, the eye, the generator's alpha.
struct TrailFadeState {
    DrawMaterial mMaterial{};
    BillboardFadeState mFade;

    // False when nothing of the element is to be drawn (an occlusion material while occlusion
    // particles are off).
    bool begin(const cParticleGenerator& gen, cDraw* view, s32 alpha8) {
        if (!copyDrawMaterial(gen, mMaterial, nullptr))
            return false;
        // mFade is filled here and nowhere else, so particleAlpha and addOcclusionPoint may be
        // used just after begin has returned true. drawVariant keeps to this by calling them for
        // faded variants alone.
        mFade = billboardBeginFade(gen, view, &mMaterial, alpha8, gen.mTimeFraction, true);
        return true;
    }
    s32 particleAlpha(const cParticleGenerator& gen, const ParticleRecord& p, const Vector4& at,
                      s32 alpha8) const {
        return billboardParticleAlpha(gen, mFade, p, at, alpha8, gen.mTimeFraction);
    }
    void addOcclusionPoint(cDraw* view, cPrim& batch, const Vector4& at) const {
        if ((mMaterial.mFlags & kDrawMaterialOcclusionPoint) != 0)
            setParticleOcclusionPoint(view, batch, at, mMaterial.mOcclusionRadius);
    }
};

// The 16-byte points of point i blended between the halves (w 0).
Vector4 blendedPoint(const cParticleGeneratorTrail& gen, const TrailParticle& p, u32 i) {
    // The stored points are relative to the particle's position in the same half, so each half is
    // made absolute before the blend. With 1 + 10 before, 2 + 12 now and a fraction of 0.5, the
    // result is 12.5.
    const Vector4* cur = gen.relativeHalf(p, p.currentHalf());
    const Vector4* prev = gen.relativeHalf(p, p.previousHalf());
    const Vector4& c = p.mPos[p.currentHalf()];
    const Vector4& q = p.mPos[p.previousHalf()];
    const f32 t = gen.mTimeFraction;
    const f32 px = prev[i].x + q.x, py = prev[i].y + q.y, pz = prev[i].z + q.z;
    const f32 cx = cur[i].x + c.x, cy = cur[i].y + c.y, cz = cur[i].z + c.z;
    return {px + (cx - px) * t, py + (cy - py) * t, pz + (cz - pz) * t, 0.0f};
}

void setPosition(ParticleVertex& v, const Vector4& at) {
    v.x = at.x;
    v.y = at.y;
    v.z = at.z;
}

// Points 0..n - 1 up to the end of the first run of long segments: the count kept, 0 without one.
u32 cutAtFirstRun(const cParticleGenerator& gen, const void* points, u32 n, bool sixteenBytes) {
    // A single point has no segment to measure. A result of 0 makes drawVariant skip the particle.
    if (n < 2)
        return 0;
    u32 run[2];
    // n points have n - 1 segments. The flag picks the search that matches the element size,
    // 16-byte points or full ParticleVertex entries, and a mismatch would read positions at the
    // wrong stride.
    const bool found = sixteenBytes ? findFirstLongSegmentB(gen, points, n - 1, run)
                                    : findFirstLongSegment(gen, points, n - 1, run);
    // run[1] is the index of the last point kept, so a run ending at point 4 keeps five points.
    return found ? run[1] + 1 : 0;
}

// The unit tangent at point i (left as it is when shorter than kMinLength).
Vector3 tangentAt(const ParticleVertex* points, u32 n, u32 i) {
    // Inner points take the direction between both neighbours, the ends that of their one segment.
    // With five points, point 2 uses 1 to 3, point 0 uses 0 to 1 and point 4 uses 3 to 4.
    const ParticleVertex& from = points[i == 0 ? 0 : i - 1];
    const ParticleVertex& to = points[i + 1 < n ? i + 1 : i];
    Vector3 d{to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
    const f32 length = lengthOf(d.x, d.y, d.z);
    if (length >= kMinLength)
        d = {d.x / length, d.y / length, d.z / length, 0.0f};
    return d;
}

// The strip's vertex pairs into `out` (2n vertices).
void writeVertices(u8* out, const TrailParticle& p, const ParticleVertex* points, u32 n, u32 orientation,
                   f32 va, u16 vertexWord) {
    // One edge of the strip has the cell's va throughout. The other takes the point's own v, which
    // setTrailTexCoords starts from vb, so the pair spans the cell.
    const s16 vaCode = trailTexCode(va);
    for (u32 i = 0; i < n; ++i) {
        const ParticleVertex& q = points[i];
        const Vector3 d = tangentAt(points, n, i);
        const u8 tangent[3] = {trailTangentByte(d.x), trailTangentByte(d.y), trailTangentByte(d.z)};
        // Mirroring along reads u from the opposite end and leaves the positions alone: with four
        // points, point 0 gets the u of point 3.
        const s16 u = trailTexCode(points[(orientation & kMirrorAlong) != 0 ? n - 1 - i : i].u);
        s16 v[2] = {trailTexCode(q.v), vaCode};
        if ((orientation & kMirrorAcross) != 0)
            std::swap(v[0], v[1]);
        TrailVertex pair[2] = {};
        for (u32 k = 0; k < 2; ++k) {
            TrailVertex& w = pair[k];
            w.x = q.x;
            w.y = q.y;
            w.z = q.z;
            w.mColor = q.mColor;
            w.u = u;
            w.v = v[k];
            w.mVertexWord = vertexWord;
            // Shifts an unsigned 16-bit value into the signed range: 0 becomes -32768 and 65535
            // becomes 32767.
            w.mScalar = static_cast<s16>(static_cast<s32>(static_cast<u16>(q.mValue)) - 32768);
            // Both vertices of a pair share one position and differ in the sign of the width,
            // which is stored in sixteenths: a width of 2.5 gives -40 and 40.
            w.mWidth = static_cast<s16>(effectTrunc(q.mWidth * (k == 0 ? -16.0f : 16.0f)));
            std::memcpy(w.mTangent, tangent, sizeof tangent);
            w.mTextureIndex = p.mTexIndex;
        }
        if ((orientation & kSwapAxes) != 0) {
            // pair[0].v is overwritten two lines down but still needed for pair[1].u, so it is
            // saved first. The pair (u, v0), (u, v1) becomes (v1, u), (v0, u).
            const s16 firstV = pair[0].v;
            pair[0].u = pair[1].v;
            pair[0].v = u;
            pair[1].u = firstV;
            pair[1].v = u;
        }
        std::memcpy(out + i * sizeof pair, pair, sizeof pair);
    }
}

// The particle's points for the variant into the staging list; their count.
u32 gatherFor(cParticleGeneratorTrail& gen, const TrailParticle& p, ParticleVertex* points, u32 k,
              const Variant& variant) {
    // The smooth variants cut inside their gather, since the cut must see the recorded points
    // before subdivision shortens the segments. The plain ones can cut the gathered list
    // afterwards.
    if (variant.smooth)
        return variant.cut ? gen.gatherSmoothCutTrail(p, points, k) : gen.gatherSmoothTrail(p, points, k);
    const u32 n = gen.gatherTrailPoints(p, points, k);
    return variant.cut ? cutAtFirstRun(gen, points, n, false) : n;
}

// The common body of the eight draws. `work` is one staging list that each particle overwrites in
// turn: gather, colour, width, texture, split, write out. Nothing in it survives to the next
// particle.
void drawVariant(cParticleGeneratorTrail& gen, cDraw* view, u32 alpha8, void* work, const Variant& variant) {
    if (work == nullptr)
        return;
    // The fade is set up before the batch is begun, so an element that is not to be drawn begins
    // none.
    TrailFadeState fade;
    if (variant.faded && !fade.begin(gen, view, static_cast<s32>(alpha8)))
        return;
    cPrim* batch = beginParticleBatch(view, gen);
    if (batch == nullptr)
        return;
    const u32 lod = static_cast<u32>(gen.calcDrawLod(view));
    const s32 packetDepth = attachDrawExtras(gen, view, *batch);
    const u32 k = gen.subdivisions();
    const u32 e = gen.seamBudget();
    gen.setupDrawPacket(*batch, view);

    ParticleRecord* first = ParticleRecord::firstForLod(gen.mpActiveHead, lod);
    if (first == nullptr)
        return;
    // One cell for the whole draw: the first drawn particle's.
    PatternRect cell{0.0f, 0.0f, 1.0f, 1.0f};
    // Without the pattern bit the cell stays the whole texture. With it, the cell comes from the
    // first drawn particle's pattern and frame, and the particles after it use the same cell
    // whatever their own frame is.
    if ((first->mParticleState & kParticleStatePatternBound) != 0) {
        const auto& head = static_cast<const TrailParticle&>(*first);
        const rEffectAnim* anim = gen.mpElementInfo != nullptr ? gen.mpElementInfo->mpEffectAnim : nullptr;
        cell = patternCellRect(getPatternCell(anim, head.mPattern, head, head.mFrame, gen.mTimeFraction));
    }
    // An alpha of 0 settles the matter for the plain draws alone. The faded ones get theirs per
    // particle from the fade and test it in the loop.
    if (!variant.faded && alpha8 == 0)
        return;

    const s32 t256 = static_cast<s32>(gen.mTimeFraction8);
    const u16 vertexWord = static_cast<u16>(gen.mParticleBlock.u32At(TrailBlock::kVertexWord));
    auto* points = static_cast<ParticleVertex*>(work);
    for (ParticleRecord* r = first; r != nullptr;) {
        // The step to the next record is taken before any test, so each `continue` below moves on
        // instead of looping on the same particle.
        ParticleRecord* next = r->nextForLod(lod);
        const auto& p = static_cast<const TrailParticle&>(*r);
        r = next;
        Vector4 at;
        p.lerpVectorA(at, gen.mTimeFraction);
        const s32 a = variant.faded ? fade.particleAlpha(gen, p, at, static_cast<s32>(alpha8))
                                    : static_cast<s32>(alpha8);
        if (a <= 0)
            continue;
        // The colour is blended with the 8-bit fraction and then scaled by the draw's alpha. The
        // product can still round to 0, so it is tested again before the costlier gathering.
        const u32 colour = scaleColorAlpha(
            lerpColorBytes(p.mColor[p.previousHalf()], p.mColor[p.currentHalf()], t256), static_cast<u32>(a));
        if (alphaOf(colour) == 0)
            continue;
        u32 n = gatherFor(gen, p, points, k, variant);
        // A strip needs two points; fewer would read past the list for the tangent.
        if (n < 2)
            continue;
        // The window is computed from the point count before any seam is split, and the colour and
        // width steps get that same count, because they turn point indices into ages.
        const TrailWindow window = calcTrailWindow(p.mLastRecord, p.mInterval, p.capacity(), n, k);
        gen.fadeTrailColors(p, points, colour, window, n, k);
        gen.setTrailWidths(p, points, window, n, k);
        gen.setTrailTexCoords(p, points, cell, n);
        // Splitting comes last of these steps: the points it inserts are no longer evenly spaced
        // in age, and they copy the finished colour, width and v of the point before them. The
        // vertex and index counts below must use the new n.
        n = cParticleGeneratorTrail::splitTexSeams(points, n, e);
        if (variant.faded)
            fade.addOcclusionPoint(view, *batch, at);

        const u32 key0 = ((batch->textureHandle() & 0x3FFu) << kKeyTextureShift) |
                         (p.mDrawKey[0] & kKeyParticleBits) | kKeyStrip;
        // The strip is not made of billboard vertices, so that bit is taken out of the particle's
        // key.
        const u32 key1 = p.mDrawKey[1] & ~kParticleBillboardVertexBit;
        s32 depth = packetDepth;
        if (depth == kOwnDepth)
            depth = calcDepthSortKey(*batch, Vector3{points[0].x, points[0].y, points[0].z, 0.0f});
        // A negative key drops just this particle. The min that follows also covers a depth given
        // for the whole packet.
        if (depth < 0)
            continue;
        depth = std::min(depth, kLastDepth);

        u8* out = beginParticleStrip(*batch, ribbonVertexCount(n) * sizeof(TrailVertex));
        // No space for this strip means the particle is skipped, and the loop goes on with the
        // next one.
        if (out == nullptr)
            continue;
        writeVertices(out, p, points, n, (key0 >> kKeyOrientationShift) & 7u, cell.va, vertexWord);
        appendParticleStrip(view, *batch, out, key0, key1, depth, ribbonVertexCount(n), ribbonIndexCount(n),
                            kPrimRibbonVertices);
    }
}

} // namespace trail_draw

namespace td = trail_draw;

// Texture coordinates are stored in steps of 1/256 with an offset: 0 becomes -32767, 1 becomes
// -32511 and 255 becomes 32513. The casts wrap instead of clamping, so u has to be kept in range
// beforehand.
s16 trailTexCode(f32 x) {
    return static_cast<s16>(static_cast<u16>(static_cast<u32>(effectTrunc(256.0f * x) - 32767)));
}

// Maps -1..1 to a byte: -1 gives 0, 0 gives 127 and 1 gives 255. It relies on a tangent that is no
// longer than 1.
u8 trailTangentByte(f32 c) {
    return static_cast<u8>(effectTrunc(127.5f * (1.0f + c)));
}

// Sets positions alone. Colour, width and texture fields still hold whatever the previous particle
// left, until the later steps fill them.
u32 cParticleGeneratorTrail::gatherTrailPoints(const TrailParticle& p, ParticleVertex* points, u32) const {
    const u32 n = p.usedPoints();
    for (u32 i = 0; i < n; ++i)
        td::setPosition(points[i], td::blendedPoint(*this, p, i));
    return n;
}

Vector4* cParticleGeneratorTrail::gatherRawTrailPoints(const TrailParticle& p, ParticleVertex* points,
                                                       u32 k) const {
    const u32 capacity = p.capacity();
    // The raw points are parked behind the longest curve the trail can produce, so the subdivision
    // can write from the front without overrunning its input. A capacity of 8 with k = 3 gives 8 +
    // 3 x 7 = 29 vertices, and the raw points start there.
    auto* raw = reinterpret_cast<Vector4*>(points + capacity + k * (capacity - 1));
    const u32 n = p.usedPoints();
    for (u32 i = 0; i < n; ++i)
        raw[i] = td::blendedPoint(*this, p, i);
    return raw;
}

u32 cParticleGeneratorTrail::gatherSmoothTrail(const TrailParticle& p, ParticleVertex* points, u32 k) {
    const u32 n = p.usedPoints();
    // Up to three points are drawn as recorded, without the curve.
    if (n <= 3)
        return gatherTrailPoints(p, points, k);
    return subdivideStripCurve(points, gatherRawTrailPoints(p, points, k), n, k);
}

u32 cParticleGeneratorTrail::gatherSmoothCutTrail(const TrailParticle& p, ParticleVertex* points, u32 k) {
    const u32 n = p.usedPoints();
    if (n <= 3)
        return td::cutAtFirstRun(*this, points, gatherTrailPoints(p, points, k), false);
    const Vector4* raw = gatherRawTrailPoints(p, points, k);
    const u32 m = td::cutAtFirstRun(*this, raw, n, true);
    // The cut can leave too few points for the curve, and those are copied over as they are. With
    // m = 0 nothing is copied and the caller skips the particle.
    if (m > 3)
        return subdivideStripCurve(points, raw, m, k);
    for (u32 i = 0; i < m; ++i)
        td::setPosition(points[i], raw[i]);
    return m;
}

void cParticleGeneratorTrail::fadeTrailColors(const TrailParticle& p, ParticleVertex* points, u32 colour,
                                              TrailWindow window, u32 n, u32 k) const {
    // A point no stretch reaches keeps the colour as it is.
    for (u32 i = 0; i < n; ++i)
        points[i].mColor = colour;
    if (p.option(TrailParticle::kTimedFades) && n != 0) {
        const s64 R = p.mRecordingEnd, F = p.mFadeOutStart, E = p.mEnd;
        const s64 L = window.mLength;
        s64 s = window.mStart;
        s64 alpha = td::alphaOf(colour);
        // Once recording has stopped, time goes either into the alpha of the whole strip or into
        // moving the window towards the end. In the first case an alpha of 200, 10 steps after the
        // last record and with E - R = 40, drops to 150.
        if (!p.option(TrailParticle::kRecording)) {
            const s64 delta = s64{p.mAge} - p.mLastRecord;
            if (p.option(TrailParticle::kAlphaFadesOut)) {
                // An end at the recording end leaves the alpha as it is.
                if (E != R)
                    alpha -= alpha * delta / (E - R);
            } else {
                s += delta;
            }
        }
        // delta can exceed E - R, which would make the alpha negative.
        alpha = std::clamp<s64>(alpha, 0, 255);
        s64 l = s + L;
        u32 m = 0;
        // Past the end: transparent.
        if (E < l) {
            // The first test also covers a window of length 0, so the division is not reached with
            // L = 0.
            const u32 gone = l - E >= L ? n : static_cast<u32>(s64{n} * (l - E) / L);
            for (; m < gone; ++m)
                points[m].mColor = td::withAlpha(colour, 0);
            l = E;
        }
        // The age between neighbouring points: an interval of 4 with k = 3 gives 1.
        const f32 o = static_cast<f32>(p.mInterval) / static_cast<f32>(k + 1);
        // The points of the stretch from `from` up to l.
        auto stretch = [&](s64 from) {
            // Reads the current m and l by reference, so the count must be taken before either
            // moves on. The division is reached just when `from` lies above s, and the callers
            // have checked s < l, so the divisor is positive.
            const u32 left = n - m;
            return l - from < l - s ? static_cast<u32>((l - from) * s64{left} / (l - s)) : left;
        };
        if (F < l && s < l) {
            const u32 count = stretch(F);
            // l is at most E by now, so F < l guarantees a span above zero.
            const f32 span = static_cast<f32>(E - F);
            f32 f = 1.0f - static_cast<f32>(l - F) / span;
            for (u32 i = 0; i < count; ++i, ++m, f += o / span)
                points[m].mColor = td::withAlpha(colour, td::rampedAlpha(alpha, f));
            l = F;
        }
        if (R < l && s < l) {
            const u32 count = stretch(R);
            for (u32 i = 0; i < count; ++i, ++m)
                points[m].mColor = td::withAlpha(colour, static_cast<u32>(alpha));
            l = R;
        }
        if (m < n && s < l) {
            // The lower bound of one point step keeps the ramp finite when the recording end is 0.
            const f32 v = 1.0f / std::max(static_cast<f32>(R), o);
            f32 w = v * static_cast<f32>(l - s);
            for (; m < n; ++m, w -= v * o)
                points[m].mColor = td::withAlpha(colour, td::rampedAlpha(alpha, w));
        }
    }
    if (n < 2)
        return;
    // The ends fade out: the end point transparent and its neighbour at half.
    auto fadeEnd = [&](u32 end, u32 neighbour) {
        if (td::alphaOf(points[end].mColor) == 0)
            return;
        points[neighbour].mColor =
            td::withAlpha(points[neighbour].mColor, td::alphaOf(points[neighbour].mColor) >> 1);
        points[end].mColor = td::withAlpha(points[end].mColor, 0);
    };
    fadeEnd(n - 1, n - 2);
    fadeEnd(0, 1);
}

void cParticleGeneratorTrail::setTrailWidths(const TrailParticle& p, ParticleVertex* points,
                                             TrailWindow window, u32 n, u32 k) const {
    const f32 t = mTimeFraction;
    const f32 w = p.mWidth[p.previousHalf()] + (p.mWidth[p.currentHalf()] - p.mWidth[p.previousHalf()]) * t;
    u32 widened = 0;
    if (p.option(TrailParticle::kTimedFades) && n != 0) {
        s64 s = window.mStart;
        const s64 L = window.mLength;
        // The window ages after recording has stopped unless it is held, so more of the strip
        // passes the widening start as time goes on.
        if (!p.option(TrailParticle::kWidthWindowHeld) && !p.option(TrailParticle::kRecording))
            s += s64{p.mAge} - p.mLastRecord;
        const f32 g = p.mGrowthRate * mWorldScale;
        const s64 W = p.mWideningStart;
        if (g > 0.0f && W < s + L) {
            // l is how far the oldest point is past the widening start. With start 0, length 40,
            // forty points one step apart, W = 30 and g = 0.5, l is 10: point 0 gets w + 5, each
            // next one 0.5 less, point 9 gets w + 0.5, and the rest keep w.
            const s64 l = s + L - W;
            widened = l < L ? static_cast<u32>(s64{n} * l / L) : n;
            const f32 step = g * static_cast<f32>(p.mInterval) / static_cast<f32>(k + 1);
            // The share can round down to 0, and then point 0 must keep the plain width.
            if (widened != 0)
                points[0].mWidth = w + g * static_cast<f32>(l);
            for (u32 i = 1; i < widened; ++i)
                points[i].mWidth = points[i - 1].mWidth - step;
        }
    }
    for (u32 i = widened; i < n; ++i)
        points[i].mWidth = w;
}

// Returns the whole texture repeats taken off u. drawVariant does not use them.
s32 cParticleGeneratorTrail::setTrailTexCoords(const TrailParticle& p, ParticleVertex* points,
                                               const PatternRect& cell, u32 n) const {
    const f32 t = mTimeFraction;
    const s16 value = static_cast<s16>(static_cast<u16>(lerpFixedPair(p, static_cast<s32>(mTimeFraction8))));
    const f32 w = p.mWidth[p.previousHalf()] + (p.mWidth[p.currentHalf()] - p.mWidth[p.previousHalf()]) * t;
    // A ribbon of no width has no length to repeat the texture by: u stays at the cell's start.
    const f32 perLength = w > 0.0f ? (cell.ub - cell.ua) * p.mTexLength / w : 0.0f;
    f32 u = cell.ua;
    f32 v = cell.vb;
    // mUvOffsetAt is a byte offset into the particle's own record, with 0 for no scroll. The block
    // must lie wholly within the stride, or the copy would read into the next particle.
    if (p.mUvOffsetAt != 0 && u32{p.mUvOffsetAt} + sizeof(TexScroll) <= mStride) {
        TexScroll scroll;
        std::memcpy(&scroll, reinterpret_cast<const u8*>(&p) + p.mUvOffsetAt, sizeof scroll);
        const Float2 pair[2] = {{scroll.mUv[0][0], scroll.mUv[0][1]}, {scroll.mUv[1][0], scroll.mUv[1][1]}};
        Float2 d;
        lerpUvPair(pair, d, p.currentHalf(), t, Float2{});
        // A negative scroll is moved up by one repeat, so -0.25 becomes 0.75.
        u += d.x < 0.0f ? d.x + 1.0f : d.x;
        v += d.y < 0.0f ? d.y + 1.0f : d.y;
    }
    if (p.mTailCut > 0.0f && n != 0) {
        // The stored tail, not the blended one: the texture stays where the tail was cut.
        const Vector4& c = p.mPos[p.currentHalf()];
        const Vector4& rel = relativeHalf(p, p.currentHalf())[0];
        const f32 gap =
            td::lengthOf(rel.x + c.x - points[0].x, rel.y + c.y - points[0].y, rel.z + c.z - points[0].z);
        u += (p.mTailCut - gap) * perLength;
    }
    // Whole repeats look the same, so they come off the start: 3.25 becomes 0.25. That leaves more
    // of the 0..255 range before a seam is needed.
    const s32 turns = effectTrunc(u);
    u -= static_cast<f32>(turns);
    for (u32 i = 0; i < n; ++i) {
        points[i].u = u;
        points[i].v = v;
        points[i].mValue = value;
        if (i + 1 < n)
            u += td::segmentLength(points[i], points[i + 1]) * perLength;
    }
    return turns;
}

// Rebases u so that none exceeds the window, adding at most e points, for which the list must have
// room. c is the total taken off the points from j on. Testing the last point alone relies on u
// rising along the strip.
u32 cParticleGeneratorTrail::splitTexSeams(ParticleVertex* points, u32 n, u32 e) {
    if (n == 0 || !(points[n - 1].u > td::kSeamWindow))
        return n;
    f32 c = 0.0f;
    u32 inserted = 0;
    for (u32 j = 0; j < n;) {
        const f32 u = points[j].u - c;
        if (!(u > td::kSeamWindow)) {
            points[j].u = u;
            ++j;
            continue;
        }
        // The point before has already been rebased, so it compares directly with u, which has c
        // taken off.
        const f32 before = j != 0 ? points[j - 1].u : 0.0f;
        f32 segment = u - before;
        if (segment > td::kSeamWindow) {
            // One segment longer than the window: its texture is squeezed, no point inserted.
            while (segment > td::kSeamWindow) {
                c += td::kSeamWindow;
                segment -= td::kSeamWindow;
            }
            // The same point is tried again with the larger c. With 10 before and a u of 600, two
            // windows come off, c grows by 510 and the point ends at 90.
            continue;
        }
        // Out of spare points: the rest of the strip is pinned to the window's end, which
        // stretches the texture there but keeps the stored value from wrapping.
        if (inserted >= e) {
            for (u32 i = j; i < n; ++i)
                points[i].u = td::kSeamWindow;
            return n;
        }
        // A copy of the point before restarts u at its fraction.
        std::memmove(points + j + 1, points + j, (n - j) * sizeof(ParticleVertex));
        // j is at least 1 here: for point 0 the segment equals u, which is above the window, so
        // the branch for long segments has taken it.
        points[j].copyFrom(points[j - 1]);
        const f32 whole = std::trunc(before);
        points[j].u = before - whole;
        // With 250.25 before and 258 next, the copy gets 0.25, c grows by 250 and the next point
        // becomes 8, so the segment keeps its length of 7.75.
        c += whole;
        ++n;
        ++inserted;
        // Steps past the copy to the original point, which is then rebased with the new c.
        j += 1;
    }
    return n;
}

// Picks one of eight draws by subdivision, the block's cut flag and the draw code. A draw code
// other than kPlain or kFaded draws nothing.
void cParticleGeneratorTrail::draw(cDraw* view, u32 alpha, void* work) {
    const bool smooth = subdivisions() != 0;
    const bool cut = (mParticleBlock.u32At(TrailBlock::kFlags) & TrailBlock::kFlagCut) != 0;
    if (mDrawCode == TrailDrawCode::kPlain) {
        if (smooth)
            cut ? drawTrailsSmoothCut(view, alpha, work) : drawTrailsSmooth(view, alpha, work);
        else
            cut ? drawTrailsCut(view, alpha, work) : drawTrails(view, alpha, work);
    } else if (mDrawCode == TrailDrawCode::kFaded) {
        if (smooth)
            cut ? drawTrailsFadedSmoothCut(view, alpha, work) : drawTrailsFadedSmooth(view, alpha, work);
        else
            cut ? drawTrailsFadedCut(view, alpha, work) : drawTrailsFaded(view, alpha, work);
    }
}

void cParticleGeneratorTrail::drawTrails(cDraw* view, u32 alpha8, void* work) {
    // The braces are smooth, cut and faded in that order. The draws below differ in these three
    // values alone, so a change to the drawing itself belongs in drawVariant.
    td::drawVariant(*this, view, alpha8, work, {false, false, false});
}

void cParticleGeneratorTrail::drawTrailsSmooth(cDraw* view, u32 alpha8, void* work) {
    td::drawVariant(*this, view, alpha8, work, {true, false, false});
}

void cParticleGeneratorTrail::drawTrailsCut(cDraw* view, u32 alpha8, void* work) {
    td::drawVariant(*this, view, alpha8, work, {false, true, false});
}

void cParticleGeneratorTrail::drawTrailsSmoothCut(cDraw* view, u32 alpha8, void* work) {
    td::drawVariant(*this, view, alpha8, work, {true, true, false});
}

void cParticleGeneratorTrail::drawTrailsFaded(cDraw* view, u32 alpha8, void* work) {
    td::drawVariant(*this, view, alpha8, work, {false, false, true});
}

void cParticleGeneratorTrail::drawTrailsFadedSmooth(cDraw* view, u32 alpha8, void* work) {
    td::drawVariant(*this, view, alpha8, work, {true, false, true});
}

void cParticleGeneratorTrail::drawTrailsFadedCut(cDraw* view, u32 alpha8, void* work) {
    td::drawVariant(*this, view, alpha8, work, {false, true, true});
}

void cParticleGeneratorTrail::drawTrailsFadedSmoothCut(cDraw* view, u32 alpha8, void* work) {
    // This case runs all the optional steps. As in the other smooth draws, `work` needs room for
    // the raw points behind the longest curve, and for the curve grown by seamBudget() points.
    td::drawVariant(*this, view, alpha8, work, {true, true, true});
}
