// The ribbon kinds' draws: every visible particle's points built in the view's work area, given
// their colours, widths and texture by the point writers, and recorded as one strip of vertex pairs
// a particle on the CPU path, or appended to the element's GPU polyline buffer and drawn with one
// command. The directed draws scale each ribbon's alpha by the draw material's view fade.
#include "engine/effect/kinds/polyline_draw.h"

#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/strip_chains.h"
#include "engine/effect/draw/trail_gather.h"
#include "engine/effect/draw/view_copies.h"
#include "engine/effect/gpu/gpu_particle_buffer.h"
#include "engine/effect/kinds/billboard_draw.h"
#include "engine/effect/kinds/polyline_generators.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_draw_keys.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/prim/prim_list.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace polyline_draw {

constexpr s32 kOwnDepth = 0x7fff;
constexpr s32 kLastDepth = 0x7ffe;
constexpr f32 kMinLength = 1.1920929e-7f;
constexpr s32 kTexBase = -32767;
// Word 0 of a ribbon command: the particle's blend code and orientation bits, the strip kind bit.
constexpr u32 kKeyParticleBits = 0xFC00FFE2u;
constexpr u32 kKeyStripBit = 1u << 1;
constexpr u32 kKeyTextureShift = 16;
constexpr u32 kKeyOrientationShift = 26;
// Orientation bits (key word 0 >> 26): swap the edges, run along the ribbon backwards, exchange u
// and v.
constexpr u32 kSwapEdges = 1u << 0;
constexpr u32 kReverse = 1u << 1;
constexpr u32 kTranspose = 1u << 2;
// A pattern-set entry: its origin (two f32, UV) and its columns, cell count and cell size.
constexpr u32 kSetOrigin = 0x10;
constexpr u32 kSetColumns = 0x18;
constexpr u32 kSetCellCount = 0x1a;
constexpr u32 kSetCellSize = 0x1c;

// The element's animation entry the GPU draw hands its buffer: entry 0 when the number lies
// outside the table, empty without an animation.
EffectDataView animationEntry(const cParticleGenerator& gen) {
    const rEffectAnim* anim = gen.mpElementInfo != nullptr ? gen.mpElementInfo->mpEffectAnim : nullptr;
    if (anim == nullptr)
        return {};
    const EffectDataView body = anim->body();
    const u32 entry = gen.mParticleBlock.u8At(PolylineBlock::kAnimEntry) * rEffectAnim::kPatternSize;
    return body.has(entry, rEffectAnim::kPatternSize) ? body.from(entry) : body;
}

u8 tangentByte(f32 c) {
    return static_cast<u8>(effectTrunc((c + 1.0f) * 127.5f));
}

// Where a draw's points come from and how its texture runs: along the arc length, or over the
// animation cell.
enum class Source { Trail, TrailAnim, Chain, ChainAnim };

constexpr bool animated(Source s) {
    return s == Source::TrailAnim || s == Source::ChainAnim;
}

// The particle's CPU point list in `work`; `fixed` tells whether it holds exactly the particle's n
// points as they are (the fixed-count writers then apply).
u32 buildPoints(cParticleGeneratorPolyline& gen, PolylineParticle& p, void* work, Source source,
                bool& fixed) {
    const u32 n = p.pointCount();
    const u32 k = gen.subdivisions();
    fixed = false;
    if (source == Source::Chain || source == Source::ChainAnim) {
        if (k != 0)
            return buildChainStrip(gen, p, work, n, k);
        const u32 count = copyChainPoints(gen, p, work, n);
        fixed = count == n;
        return count;
    }
    const bool trailPoints =
        (gen.mParticleBlock.u32At(PolylineBlock::kFlags) & PolylineBlock::kFlagTrailPoints) != 0;
    if (source == Source::Trail || trailPoints)
        return k != 0 ? gen.buildSmoothStrip(p, work, n, k) : gatherTrailPoints(gen, p, work, n);
    if (k != 0)
        return buildStrip(gen, p, work, n, k);
    // Every stored point, short leading segments included.
    prepareStripVertices(gen, p, work, n);
    fixed = true;
    return n;
}

// The unit tangent at point i of the ribbon, unnormalised when it is shorter than kMinLength.
Vector3 tangentAt(const RibbonPoint* points, u32 count, u32 i) {
    const RibbonPoint& from = points[i == 0 ? 0 : i - 1];
    const RibbonPoint& to = points[i + 1 < count ? i + 1 : i];
    Vector3 d{to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
    const f32 length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length >= kMinLength)
        d = {d.x / length, d.y / length, d.z / length, 0.0f};
    return d;
}

// The arc-length texture of pair i: u in 256ths along the ribbon, v across it.
void arcTexture(RibbonVertex pair[2], const RibbonPoint* points, u32 count, u32 i, u32 f) {
    const s16 v = static_cast<s16>(kTexBase + effectTrunc(256.0f * points[i].v));
    const u32 along = (f & kReverse) != 0 ? count - 1 - i : i;
    const s16 u = static_cast<s16>(kTexBase + effectTrunc(256.0f * points[along].u));
    pair[0].v = (f & kSwapEdges) != 0 ? static_cast<s16>(kTexBase) : v;
    pair[1].v = (f & kSwapEdges) != 0 ? v : static_cast<s16>(kTexBase);
    pair[0].u = pair[1].u = u;
    if ((f & kTranspose) != 0) {
        const s16 first = pair[0].v;
        pair[0].u = pair[1].v;
        pair[0].v = u;
        pair[1].u = first;
        pair[1].v = u;
    }
}

// The animation cell spread over the ribbon: each edge's texel start and its step a point.
struct CellTexture {
    f32 uv[2][2];   // [vertex of the pair][u, v]
    f32 step[2][2]; // the same a point

    CellTexture(const TexelRect& rect, u32 count, u32 f) {
        const f32 x = rect.x, y = rect.y, w = rect.width, h = rect.height;
        const bool swap = (f & kSwapEdges) != 0;
        const bool reverse = (f & kReverse) != 0;
        const f32 uStart = swap ? x + w - 1.0f : x;
        const f32 uEnd = swap ? x - 1.0f : x + w;
        const f32 vStart = reverse ? y + h - 1.0f : y;
        const f32 vEnd = reverse ? y - 1.0f : y + h;
        const f32 spans = static_cast<f32>(count - 1);
        if ((f & kTranspose) == 0) {
            uv[0][0] = uStart;
            uv[0][1] = vStart;
            uv[1][0] = uEnd;
            uv[1][1] = vStart;
            step[0][0] = step[1][0] = 0.0f;
            step[0][1] = step[1][1] = (vEnd - vStart) / spans;
        } else {
            uv[0][0] = uEnd - 1.0f;
            uv[0][1] = vStart;
            uv[1][0] = uEnd;
            uv[1][1] = vEnd;
            step[0][0] = (uStart - uEnd + 1.0f) / spans;
            step[1][0] = (uStart + 1.0f - uEnd) / spans;
            step[0][1] = step[1][1] = 0.0f;
        }
    }
    void apply(RibbonVertex pair[2]) {
        for (u32 k = 0; k < 2; ++k) {
            pair[k].u = static_cast<s16>(effectTrunc(uv[k][0]));
            pair[k].v = static_cast<s16>(effectTrunc(uv[k][1]));
            uv[k][0] += step[k][0];
            uv[k][1] += step[k][1];
        }
    }
};

// The ribbon's vertex pairs into `out` (2 x count vertices).
void writeVertices(u8* out, const PolylineParticle& p, const RibbonPoint* points, u32 count, u32 f,
                   bool animation, const TexelRect& rect, u16 vertexWord) {
    CellTexture cell(rect, count, f);
    for (u32 i = 0; i < count; ++i) {
        const RibbonPoint& q = points[i];
        RibbonVertex pair[2] = {};
        const Vector3 d = tangentAt(points, count, i);
        const u8 tangent[3] = {tangentByte(d.x), tangentByte(d.y), tangentByte(d.z)};
        for (u32 k = 0; k < 2; ++k) {
            RibbonVertex& v = pair[k];
            v.x = q.x;
            v.y = q.y;
            v.z = q.z;
            v.mColor = q.mColor;
            v.mVertexWord = vertexWord;
            v.mScalar = static_cast<s16>(static_cast<s32>(q.mScalar) - 32768);
            v.mWidth = static_cast<s16>(effectTrunc(q.mWidth * (k == 0 ? -16.0f : 16.0f)));
            std::memcpy(v.mTangent, tangent, sizeof tangent);
            v.mTextureIndex = p.mTexIndex;
        }
        if (animation)
            cell.apply(pair);
        else
            arcTexture(pair, points, count, i, f);
        std::memcpy(out + i * 2 * sizeof(RibbonVertex), pair, sizeof pair);
    }
}

// The CPU ribbon draw of every code: `material` for the directed ones.
void drawCpu(cParticleGeneratorPolyline& gen, cDraw* view, u32 alpha8, void* work, Source source,
             const DrawMaterial* material) {
    if (work == nullptr)
        return;
    cPrim* batch = beginParticleBatch(view, gen);
    if (batch == nullptr)
        return;
    const s32 sortBase = attachDrawExtras(gen, view, *batch);
    const u32 lod = static_cast<u32>(gen.calcDrawLod(view));
    gen.setupDrawPacket(*batch, view);
    const u16 vertexWord = static_cast<u16>(gen.mParticleBlock.u32At(PolylineBlock::kVertexWord));
    const bool occlusion = material != nullptr && (material->mFlags & kDrawMaterialOcclusionPoint) != 0;
    const BillboardFadeState fade =
        billboardBeginFade(gen, view, material, static_cast<s32>(alpha8), gen.mTimeFraction, true);
    auto* points = static_cast<RibbonPoint*>(work);

    for (ParticleRecord* r = ParticleRecord::firstForLod(gen.mpActiveHead, lod); r != nullptr;) {
        ParticleRecord* next = r->nextForLod(lod);
        auto& p = static_cast<PolylineParticle&>(*r);
        r = next;
        Vector4 at;
        p.lerpVectorA(at, gen.mTimeFraction);
        const s32 alpha =
            billboardParticleAlpha(gen, fade, p, at, static_cast<s32>(alpha8), gen.mTimeFraction);
        if (alpha <= 0)
            continue;
        bool fixed = false;
        const u32 count = buildPoints(gen, p, work, source, fixed);
        if (count < 2)
            continue;
        TexelRect rect;
        const u32 a = static_cast<u32>(alpha);
        bool shown;
        if (!animated(source))
            shown = gen.writeRibbonPoints(p, points, a, count);
        else if (fixed)
            shown = gen.writeAnimRibbonPointsFixed(p, points, rect, a);
        else
            shown = gen.writeAnimRibbonPoints(p, points, rect, a, count);
        if (!shown)
            continue;
        if (occlusion)
            setParticleOcclusionPoint(view, *batch, at, material->mOcclusionRadius);

        const u32 key0 = ((batch->textureHandle() & 0x3FFu) << kKeyTextureShift) |
                         (p.mDrawKey[0] & kKeyParticleBits) | kKeyStripBit;
        const u32 key1 = p.mDrawKey[1] & ~kParticleBillboardVertexBit;
        s32 depth = sortBase;
        if (depth == kOwnDepth)
            depth = calcDepthSortKey(*batch, Vector3{points[0].x, points[0].y, points[0].z, 0.0f});
        if (depth < 0)
            continue;
        depth = std::min(depth, kLastDepth);

        u8* out = beginParticleStrip(*batch, count * 2 * sizeof(RibbonVertex));
        if (out == nullptr)
            continue;
        writeVertices(out, p, points, count, (key0 >> kKeyOrientationShift) & 7u, animated(source), rect,
                      vertexWord);
        appendParticleStrip(view, *batch, out, key0, key1, depth, ribbonVertexCount(count),
                            ribbonIndexCount(count), kPrimRibbonVertices);
    }
}

// The GPU ribbon draw: `material` for the directed one, whose occlusion request is not looked at.
void drawGpu(cParticleGeneratorPolyline& gen, cDraw* view, u32 alpha8, void* work,
             const DrawMaterial* material) {
    if (gen.mpGpuBuffer == nullptr || work == nullptr || view == nullptr)
        return;
    // The generator's buffer is the polyline buffer its allocGpuBuffer took for the GPU mode.
    auto& buffer = static_cast<GpuParticlePolylineBuffer&>(*gen.mpGpuBuffer);
    const u32 lod = static_cast<u32>(gen.calcDrawLod(view));
    ParticleRecord* first = ParticleRecord::firstForLod(gen.mpActiveHead, lod);
    if (material != nullptr && first == nullptr)
        return;
    const BillboardFadeState fade =
        billboardBeginFade(gen, view, material, static_cast<s32>(alpha8), gen.mTimeFraction, true);
    const u32 k = gen.subdivisions();
    const bool trailPoints =
        (gen.mParticleBlock.u32At(PolylineBlock::kFlags) & PolylineBlock::kFlagTrailPoints) != 0;
    auto* points = static_cast<GpuRibbonPoint*>(work);
    TexelRect rect;
    u32 appended = 0;

    for (ParticleRecord* r = first; r != nullptr;) {
        ParticleRecord* next = r->nextForLod(lod);
        auto& p = static_cast<PolylineParticle&>(*r);
        r = next;
        Vector4 at;
        p.lerpVectorA(at, gen.mTimeFraction);
        const s32 alpha =
            billboardParticleAlpha(gen, fade, p, at, static_cast<s32>(alpha8), gen.mTimeFraction);
        if (alpha <= 0)
            continue;
        const u32 n = p.pointCount();
        u32 count = n;
        bool fixed = false;
        if (k != 0)
            count = trailPoints ? buildSmoothStripC(gen, p, work, n, k) : buildStripC(gen, p, work, n, k);
        else if (trailPoints)
            count = gatherTrailPointsC(gen, p, work, n);
        else {
            prepareStripVerticesC(gen, p, work, n);
            fixed = true;
        }
        if (count < 2)
            continue;
        const u32 a = static_cast<u32>(alpha);
        const bool shown = fixed ? gen.writeGpuRibbonPointsFixed(p, points, rect, a)
                                 : gen.writeGpuRibbonPoints(p, points, rect, a, count);
        if (!shown)
            continue;
        if (appended == 0 && buffer.begin(view) != GpuParticleStatus::kOk)
            return;
        // A full buffer takes no more ribbons; the ones it took are still drawn.
        buffer.appendRibbon(view, points, count, rect);
        ++appended;
    }
    if (appended == 0)
        return;

    const EffectDataView set = animationEntry(gen);
    cResource* resource = gen.mpElementInfo != nullptr ? gen.mpElementInfo->mpTexture[0] : nullptr;
    rTexture* texture =
        resource != nullptr ? static_cast<rTexture*>(resource->dynamicCast(&rTexture::sDTI)) : nullptr;
    // The set keeps its origin in UV; the buffer takes texels of the texture.
    const f32 width = texture != nullptr ? static_cast<f32>(texture->mTextureWidth) : 0.0f;
    const f32 height = texture != nullptr ? static_cast<f32>(texture->mTextureHeight) : 0.0f;
    const s32 origin[2] = {effectTrunc(set.f32At(kSetOrigin) * width),
                           effectTrunc(set.f32At(kSetOrigin + 4) * height)};
    const u32 values[3] = {set.u16At(kSetCellSize), set.u16At(kSetColumns), set.u16At(kSetCellCount)};
    buffer.setDrawParams(view, texture, origin, values);
    const s32 depth = attachDrawGpuBuffer(gen, view);
    // The key is packed over the last ribbon's cell: its kept fields carry the cell's low bits.
    SortKey key;
    static_assert(sizeof key.word == sizeof rect);
    std::memcpy(key.word, &rect, sizeof rect);
    packSortKey(key, gen.mParticleBlock.u8At(PolylineBlock::kBlendCode),
                gen.mParticleBlock.u16At(PolylineBlock::kPatternFlags), gen.mPacketFlags);
    buffer.draw(view, gen.mPrimitiveType, appended, key.word, depth);
}

void drawCpuDirected(cParticleGeneratorPolyline& gen, cDraw* view, u32 alpha8, void* work, Source source) {
    if (work == nullptr)
        return;
    DrawMaterial material;
    // An occlusion draw while the effect system draws no occlusion particles: nothing of the element.
    if (!copyDrawMaterial(gen, material, nullptr))
        return;
    drawCpu(gen, view, alpha8, work, source, &material);
}

} // namespace polyline_draw

namespace pld = polyline_draw;

void cParticleGeneratorPolyline::draw(cDraw* view, u32 alpha, void* work) {
    switch (mDrawCode) {
    case PolylineDrawCode::kTrailAnim:
        drawTrailAnim(view, alpha, work);
        break;
    case PolylineDrawCode::kTrail:
        drawTrail(view, alpha, work);
        break;
    case PolylineDrawCode::kChainAnim:
        drawChainAnim(view, alpha, work);
        break;
    case PolylineDrawCode::kChain:
        drawChain(view, alpha, work);
        break;
    case PolylineDrawCode::kTrailGpu:
        drawTrailGpu(view, alpha, work);
        break;
    case PolylineDrawCode::kTrailAnimDirected:
        drawTrailAnimDirected(view, alpha, work);
        break;
    case PolylineDrawCode::kTrailDirected:
        drawTrailDirected(view, alpha, work);
        break;
    case PolylineDrawCode::kChainAnimDirected:
        drawChainAnimDirected(view, alpha, work);
        break;
    case PolylineDrawCode::kChainDirected:
        drawChainDirected(view, alpha, work);
        break;
    case PolylineDrawCode::kTrailGpuDirected:
        drawTrailGpuDirected(view, alpha, work);
        break;
    default:
        break;
    }
}

void cParticleGeneratorLitePolyline::draw(cDraw* view, u32 alpha, void* work) {
    if (mDrawCode == PolylineDrawCode::kTrailAnim)
        drawTrailAnim(view, alpha, work);
    else if (mDrawCode == PolylineDrawCode::kTrail)
        drawTrail(view, alpha, work);
}

void cParticleGeneratorPolyline::drawTrailAnim(cDraw* view, u32 alpha8, void* work) {
    pld::drawCpu(*this, view, alpha8, work, pld::Source::TrailAnim, nullptr);
}

void cParticleGeneratorPolyline::drawTrail(cDraw* view, u32 alpha8, void* work) {
    pld::drawCpu(*this, view, alpha8, work, pld::Source::Trail, nullptr);
}

void cParticleGeneratorPolyline::drawChainAnim(cDraw* view, u32 alpha8, void* work) {
    pld::drawCpu(*this, view, alpha8, work, pld::Source::ChainAnim, nullptr);
}

void cParticleGeneratorPolyline::drawChain(cDraw* view, u32 alpha8, void* work) {
    pld::drawCpu(*this, view, alpha8, work, pld::Source::Chain, nullptr);
}

void cParticleGeneratorPolyline::drawTrailGpu(cDraw* view, u32 alpha8, void* work) {
    pld::drawGpu(*this, view, alpha8, work, nullptr);
}

void cParticleGeneratorPolyline::drawTrailAnimDirected(cDraw* view, u32 alpha8, void* work) {
    pld::drawCpuDirected(*this, view, alpha8, work, pld::Source::TrailAnim);
}

void cParticleGeneratorPolyline::drawTrailDirected(cDraw* view, u32 alpha8, void* work) {
    pld::drawCpuDirected(*this, view, alpha8, work, pld::Source::Trail);
}

void cParticleGeneratorPolyline::drawChainAnimDirected(cDraw* view, u32 alpha8, void* work) {
    pld::drawCpuDirected(*this, view, alpha8, work, pld::Source::ChainAnim);
}

void cParticleGeneratorPolyline::drawChainDirected(cDraw* view, u32 alpha8, void* work) {
    pld::drawCpuDirected(*this, view, alpha8, work, pld::Source::Chain);
}

void cParticleGeneratorPolyline::drawTrailGpuDirected(cDraw* view, u32 alpha8, void* work) {
    if (work == nullptr)
        return;
    // Taken for the fade only: an occlusion request neither stops this draw nor leaves points.
    DrawMaterial material;
    copyDrawMaterial(*this, material, nullptr);
    pld::drawGpu(*this, view, alpha8, work, &material);
}
