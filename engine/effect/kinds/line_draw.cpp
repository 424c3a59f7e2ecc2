// The line kinds' draws: every particle's points built into the view's work area, coloured (and
// for the textured line given texture coordinates) and recorded as one strip of one vertex a point;
// or, on the GPU path, each particle's first segment appended to the element's line buffer.
#include "engine/effect/draw/fade_factor.h"
#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/strip_chains.h"
#include "engine/effect/draw/trail_gather.h"
#include "engine/effect/draw/view_copies.h"
#include "engine/effect/gpu/gpu_particle_buffer.h"
#include "engine/effect/kinds/billboard_draw.h"
#include "engine/effect/kinds/line_generators.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/render/prim/prim_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace line_draw {

constexpr s32 kParticleDepth = 0x7fff; // the element asks for a depth per particle
constexpr s32 kLastDepth = 0x7ffe;
constexpr u32 kGpuScalarLow = 0x8100u;
// Word 0 of a line's command: bits 1-4 and 16-25 of the sort word cleared and bit 0 set, the
// texture handle in 16-25 for the textured line.
u32 lineCommandFlags(u32 sortWord, u32 textureBits) {
    return (sortWord & ~(0x1Eu | (0x3FFu << 16))) | 0x1u | ((textureBits & 0x3FFu) << 16);
}

// The particle's points into the work area by the table of builders; the count built. `fixed`:
// the builder gave the particle's own n points, which the plain writers colour.
u32 buildLinePoints(cParticleGeneratorLine& gen, LineParticle& p, void* work, bool chain, bool& fixed) {
    const u32 n = p.pointCount();
    const u32 k = gen.subdivisions();
    const bool trail = (gen.mParticleBlock.u32At(LineBlock::kFlags) & LineBlock::kFlagTrailPoints) != 0;
    fixed = false;
    if (chain) {
        if (k != 0)
            return buildChainStrip(gen, p, work, n, k);
        // A chain shorter than n gives fewer points: those are resampled.
        const u32 c = copyChainPoints(gen, p, work, n);
        fixed = c == n;
        return c;
    }
    if (k != 0)
        return trail ? gen.buildSmoothStrip(p, work, n, k) : buildStrip(gen, p, work, n, k);
    if (trail)
        return gatherTrailPoints(gen, p, work, n);
    prepareStripVertices(gen, p, work, n);
    fixed = true;
    return n;
}

s16 lineTexel(f32 v) {
    return static_cast<s16>(effectTrunc(v * 4096.0f));
}

// The CPU draws of both classes; `textured` is the Texline's own writers, null for the Line.
void drawLineStrips(cParticleGeneratorLine& gen, cDraw* view, u32 alpha8, void* work, bool chain,
                    bool directed, const cParticleGeneratorTexline* textured) {
    if (work == nullptr || view == nullptr)
        return;
    DrawMaterial material;
    u32 lod = 0;
    if (directed) {
        if (!copyDrawMaterial(gen, material, nullptr))
            return;
        lod = static_cast<u32>(gen.calcDrawLod(view));
        if (ParticleRecord::firstForLod(gen.mpActiveHead, lod) == nullptr)
            return;
    }
    cPrim* batch = beginParticleBatch(view, gen);
    if (batch == nullptr)
        return;
    const s32 depth0 = attachDrawExtras(gen, view, *batch);
    gen.setupDrawPacket(*batch, view);
    if (!directed)
        lod = static_cast<u32>(gen.calcDrawLod(view));
    const BillboardFadeState fade = billboardBeginFade(gen, view, directed ? &material : nullptr,
                                                       static_cast<s32>(alpha8), gen.mTimeFraction, true);
    const bool occlusion = directed && (material.mFlags & kDrawMaterialOcclusionPoint) != 0;
    const s16 vertexWord = static_cast<s16>(gen.mParticleBlock.u32At(LineBlock::kVertexWord));
    const u32 textureBits = textured != nullptr ? batch->textureHandle() : 0u;
    auto* points = static_cast<RibbonPoint*>(work);

    for (ParticleRecord* r = ParticleRecord::firstForLod(gen.mpActiveHead, lod); r != nullptr;
         r = r->nextForLod(lod)) {
        auto& p = static_cast<LineParticle&>(*r);
        // A line needs two points; the writers' fade would divide by n - 1.
        if (p.pointCount() < 2)
            continue;
        Vector4 at;
        p.lerpVectorA(at, gen.mTimeFraction);
        s32 alpha = static_cast<s32>(alpha8);
        if (directed) {
            alpha = billboardParticleAlpha(gen, fade, p, at, alpha, gen.mTimeFraction);
            if (alpha == 0)
                continue;
        }
        bool fixed = false;
        const u32 c = buildLinePoints(gen, p, work, chain, fixed);
        if (c < 2)
            continue;
        const u32 a = static_cast<u32>(alpha);
        bool written;
        if (textured != nullptr) {
            const auto& tp = static_cast<const TexlineParticle&>(p);
            written = fixed ? textured->writeColors(tp, points, a)
                            : textured->writeColorsResampled(tp, points, a, c);
        } else {
            written = fixed ? gen.writeColors(p, points, a) : gen.writeColorsResampled(p, points, a, c);
        }
        if (!written)
            continue;
        if (occlusion)
            setParticleOcclusionPoint(view, *batch, at, material.mOcclusionRadius);

        s32 depth = depth0;
        if (depth0 == kParticleDepth)
            depth = calcDepthSortKey(*batch, Vector3{points[0].x, points[0].y, points[0].z, 0.0f});
        if (depth < 0)
            continue;
        depth = std::min(depth, kLastDepth);

        u8* out = beginParticleStrip(*batch, c * static_cast<u32>(sizeof(LineVertex)));
        if (out == nullptr)
            continue;
        for (u32 i = 0; i < c; ++i) {
            const RibbonPoint& point = points[i];
            LineVertex v{};
            v.x = point.x;
            v.y = point.y;
            v.z = point.z;
            v.mColor = point.mColor;
            if (textured != nullptr) {
                v.mUv[0] = lineTexel(point.u);
                v.mUv[1] = lineTexel(point.v);
            }
            v.mParam = vertexWord;
            v.mScalar = static_cast<s16>(static_cast<s32>(point.mScalar) - 0x8000);
            v.mTextureIndex = p.mTexIndex;
            std::memcpy(out + i * sizeof(LineVertex), &v, sizeof v);
        }
        // A full list or no command memory for the feature block drops this line only. The line
        // vertices' position, colour, texture and words lie as the polygons' do: drawn over their
        // layout.
        appendParticleStrip(view, *batch, out, lineCommandFlags(p.mDrawKey[0], textureBits), p.mDrawKey[1],
                            depth, c, c + 2, kPrimPolygonVertices);
    }
}

// Each particle's first segment into the element's line buffer, drawn as one line list.
void drawLineSegments(cParticleGeneratorLine& gen, cDraw* view, u32 alpha8, void* work, bool directed) {
    GpuParticleBuffer* buffer = gen.mpGpuBuffer;
    if (buffer == nullptr || work == nullptr || view == nullptr)
        return;
    DrawMaterial material;
    if (directed) {
        // The GPU path makes no occlusion points, so an occlusion element still draws here.
        copyDrawMaterial(gen, material, nullptr);
    }
    const u32 lod = static_cast<u32>(gen.calcDrawLod(view));
    const BillboardFadeState fade = billboardBeginFade(gen, view, directed ? &material : nullptr,
                                                       static_cast<s32>(alpha8), gen.mTimeFraction, true);
    const s32 t256 = static_cast<s32>(gen.mTimeFraction8);
    const auto* points = static_cast<const Vector4*>(work);
    u32 segments = 0;

    for (ParticleRecord* r = ParticleRecord::firstForLod(gen.mpActiveHead, lod); r != nullptr;
         r = r->nextForLod(lod)) {
        auto& p = static_cast<LineParticle&>(*r);
        // The segment's second end is point 1.
        const u32 n = p.pointCount();
        if (n < 2)
            continue;
        u32 alpha = alpha8;
        if (directed) {
            Vector4 at;
            p.lerpVectorA(at, gen.mTimeFraction);
            alpha = static_cast<u32>(
                billboardParticleAlpha(gen, fade, p, at, static_cast<s32>(alpha8), gen.mTimeFraction));
            if (alpha == 0)
                continue;
        }
        prepareStripVerticesB(gen, p, work, n);
        u32 a = 0;
        u32 b = 0;
        a = scaleColorAlpha(p.lerpColorA(a, t256), alpha);
        b = scaleColorAlpha(p.lerpColorB(b, t256), alpha);
        if ((a >> 24) == 0 && (b >> 24) == 0)
            continue;
        if (segments == 0 && buffer->begin(view) != GpuParticleStatus::kOk)
            return;
        const s32 s = lerpFixedPair(p, t256);
        const u32 packed = (static_cast<u32>(s - 0x8000) << 16) | kGpuScalarLow;
        const GpuLineVertex from{points[0].x, points[0].y, points[0].z, a, {0.0f, 0.0f, 0.0f}, packed};
        const GpuLineVertex to{points[1].x, points[1].y, points[1].z, b, {0.0f, 0.0f, 0.0f}, packed};
        // A full buffer takes no more; the segment still counts, as the draw clamps to what it holds.
        buffer->pushLineSegment(view, &from, &to);
        ++segments;
    }
    if (directed && segments == 0)
        return;
    const u32 key[2] = {u32{gen.mParticleBlock.u8At(LineBlock::kBlendCode)} << 5, gen.mPacketFlags};
    const s32 depth = attachDrawGpuBuffer(gen, view);
    buffer->draw(view, gen.mPrimitiveType, segments, key, depth);
}

} // namespace line_draw

// ---- colour, scalar and texture writers ----

namespace line_draw {

// The colours and scalar of `count` points of a line of n, fading over them by the particle's mode
// with fade parameter `q`. False when the line is fully transparent.
bool writeLineColors(const cParticleGeneratorLine& gen, const LineParticle& p, RibbonPoint* points, u32 alpha,
                     u32 count, u32 q) {
    const s32 f = static_cast<s32>(gen.mTimeFraction8);
    const u16 s = static_cast<u16>(lerpFixedPair(p, f));
    u32 a = 0;
    a = scaleColorAlpha(p.lerpColorA(a, f), alpha);
    const u32 mode = p.colorFadeMode();
    if (mode == 0) {
        if ((a >> 24) == 0)
            return false;
        for (u32 i = 0; i < count; ++i) {
            points[i].mColor = a;
            points[i].mScalar = s;
        }
        return true;
    }
    u32 b = 0;
    b = scaleColorAlpha(p.lerpColorB(b, f), alpha);
    if ((a >> 24) == 0 && (b >> 24) == 0)
        return false;
    const u32 last = count != 0 ? count - 1 : 0;
    for (u32 i = 0; i < count; ++i) {
        const s32 t = static_cast<s32>(calcFadeFactor(mode, q, last, i) * 256.0f);
        points[i].mColor = lerpColorBytes(a, b, t);
        points[i].mScalar = s;
    }
    return true;
}

} // namespace line_draw

bool cParticleGeneratorLine::writeColors(const LineParticle& p, RibbonPoint* points, u32 alpha) const {
    return line_draw::writeLineColors(*this, p, points, alpha, p.pointCount(), p.colorFadeStart());
}

bool cParticleGeneratorLine::writeColorsResampled(const LineParticle& p, RibbonPoint* points, u32 alpha,
                                                  u32 count) const {
    // The fade parameter moves with the points: q of n - 1 becomes q of count - 1.
    const u32 n = p.pointCount();
    const u32 q = p.colorFadeStart();
    const u32 scaled = n >= 2 && count >= 1 ? q * (count - 1) / (n - 1) : q;
    return line_draw::writeLineColors(*this, p, points, alpha, count, scaled);
}

bool cParticleGeneratorTexline::writeColors(const TexlineParticle& p, RibbonPoint* points, u32 alpha) const {
    return cParticleGeneratorLine::writeColors(p, points, alpha) && writeTexCoords(p, points, p.pointCount());
}

bool cParticleGeneratorTexline::writeColorsResampled(const TexlineParticle& p, RibbonPoint* points, u32 alpha,
                                                     u32 count) const {
    return cParticleGeneratorLine::writeColorsResampled(p, points, alpha, count) &&
           writeTexCoords(p, points, count);
}

bool cParticleGeneratorTexline::writeTexCoords(const TexlineParticle& p, RibbonPoint* points,
                                               u32 count) const {
    const rEffectAnim* anim = mpElementInfo != nullptr ? mpElementInfo->mpEffectAnim : nullptr;
    if (anim == nullptr)
        return false;
    const FrameAnimCursor& pattern = p.mPattern;
    const u32 cell =
        calcPatternIndex(pattern, p.mFrame[p.previousHalf()], p.mFrame[p.currentHalf()], mTimeFraction);
    const PatternRect rect =
        patternCellRect(patternCell(anim->body(), pattern.mPattern, static_cast<f32>(cell)));
    f32 s[2];
    f32 e[2];
    if ((pattern.mFlags & TexlineParticle::kTranspose) != 0) {
        s[0] = rect.ua;
        e[0] = rect.ub;
        s[1] = e[1] = rect.vb;
        if ((pattern.mFlags & TexlineParticle::kFlipU) != 0)
            std::swap(s[0], e[0]);
    } else {
        s[0] = e[0] = rect.ua;
        s[1] = rect.va;
        e[1] = rect.vb;
        if ((pattern.mFlags & TexlineParticle::kFlipV) != 0)
            std::swap(s[1], e[1]);
    }
    if (count == 0)
        return true;
    const u32 last = count - 1;
    for (u32 i = 0; i < last; ++i) {
        const f32 w = static_cast<f32>(i) / static_cast<f32>(last);
        points[i].u = s[0] + (e[0] - s[0]) * w;
        points[i].v = s[1] + (e[1] - s[1]) * w;
    }
    // The ends exactly, whatever the rounding between them.
    points[0].u = s[0];
    points[0].v = s[1];
    points[last].u = e[0];
    points[last].v = e[1];
    return true;
}

// ---- dispatch ----

void cParticleGeneratorLine::draw(cDraw* view, u32 alpha, void* work) {
    switch (mDrawCode) {
    case LineDrawCode::kLine:
        drawLine(view, alpha, work);
        break;
    case LineDrawCode::kChainLine:
        drawChainLine(view, alpha, work);
        break;
    case LineDrawCode::kLineGpu:
        drawLineGpu(view, alpha, work);
        break;
    case LineDrawCode::kLineDirected:
        drawLineDirected(view, alpha, work);
        break;
    case LineDrawCode::kChainLineDirected:
        drawChainLineDirected(view, alpha, work);
        break;
    case LineDrawCode::kLineGpuDirected:
        drawLineGpuDirected(view, alpha, work);
        break;
    default:
        break;
    }
}

void cParticleGeneratorTexline::draw(cDraw* view, u32 alpha, void* work) {
    switch (mDrawCode) {
    case TexlineDrawCode::kLine:
        drawLine(view, alpha, work);
        break;
    case TexlineDrawCode::kChainLine:
        drawChainLine(view, alpha, work);
        break;
    case TexlineDrawCode::kLineDirected:
        drawLineDirected(view, alpha, work);
        break;
    case TexlineDrawCode::kChainLineDirected:
        drawChainLineDirected(view, alpha, work);
        break;
    default:
        break;
    }
}

void cParticleGeneratorLine::drawLine(cDraw* view, u32 alpha, void* work) {
    line_draw::drawLineStrips(*this, view, alpha, work, false, false, nullptr);
}

void cParticleGeneratorLine::drawChainLine(cDraw* view, u32 alpha, void* work) {
    line_draw::drawLineStrips(*this, view, alpha, work, true, false, nullptr);
}

void cParticleGeneratorLine::drawLineDirected(cDraw* view, u32 alpha, void* work) {
    line_draw::drawLineStrips(*this, view, alpha, work, false, true, nullptr);
}

void cParticleGeneratorLine::drawChainLineDirected(cDraw* view, u32 alpha, void* work) {
    line_draw::drawLineStrips(*this, view, alpha, work, true, true, nullptr);
}

void cParticleGeneratorLine::drawLineGpu(cDraw* view, u32 alpha, void* work) {
    line_draw::drawLineSegments(*this, view, alpha, work, false);
}

void cParticleGeneratorLine::drawLineGpuDirected(cDraw* view, u32 alpha, void* work) {
    line_draw::drawLineSegments(*this, view, alpha, work, true);
}

void cParticleGeneratorTexline::drawLine(cDraw* view, u32 alpha, void* work) {
    line_draw::drawLineStrips(*this, view, alpha, work, false, false, this);
}

void cParticleGeneratorTexline::drawChainLine(cDraw* view, u32 alpha, void* work) {
    line_draw::drawLineStrips(*this, view, alpha, work, true, false, this);
}

void cParticleGeneratorTexline::drawLineDirected(cDraw* view, u32 alpha, void* work) {
    line_draw::drawLineStrips(*this, view, alpha, work, false, true, this);
}

void cParticleGeneratorTexline::drawChainLineDirected(cDraw* view, u32 alpha, void* work) {
    line_draw::drawLineStrips(*this, view, alpha, work, true, true, this);
}
