// The billboard family's draws: CPU quads of the pattern cell, sized quads, and records for a GPU
// particle buffer, each with the draw alpha or the draw material's view-dependent fade.
#include "engine/effect/kinds/billboard_draw.h"

#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/trail_gather.h"
#include "engine/effect/draw/view_copies.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/kinds/billboard_generators.h"
#include "engine/effect/kinds/billboard_strip_builder.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_list_blocks.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_draw_keys.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/prim/prim_list.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// As an element's starting depth this value is a marker: billboardDepth then works out a depth for
// the single particle instead of using one for the whole element. attachDrawGpuBuffer uses the
// same number as the top of its depth scale.
constexpr s32 kBillboardFarDepth = 0x7fff;
// Highest depth a draw may really carry, one below the marker, so a clamped depth can't be
// mistaken for a request for per-particle sorting.
constexpr s32 kBillboardLastDepth = 0x7ffe;
// Added to the clip w before the division, so a point with w of exactly 0 still gives a finite
// quotient.
constexpr f32 kBillboardClipBias = 5e-7f;
// Below this eye distance the direction is left unnormalised, which keeps billboardFade from
// dividing by 0 when the eye sits on the particle.
constexpr f32 kBillboardMinDistance = 1.19209e-07f;
// Primitive type for which attachDrawGpuBuffer skips all depth work and returns 0.
constexpr u32 kBillboardBatchLines = 14;
// A pattern-set entry: its origin (two f32) and its cell size, columns and cell count.
constexpr u32 kBillboardSetOrigin = 0x10;
constexpr u32 kBillboardSetColumns = 0x18;
constexpr u32 kBillboardSetCellCount = 0x1a;
constexpr u32 kBillboardSetCellSize = 0x1c;

// The words of the draw parameter block a GPU buffer takes, in its order.
constexpr u32 kBillboardGpuParamWords[6] = {DrawParamBlock::kLower,  DrawParamBlock::kUpper,
                                            DrawParamBlock::kWord1,  DrawParamBlock::kValue0,
                                            DrawParamBlock::kValue1, DrawParamBlock::kValue2};

} // namespace

// prev + ((cur - prev) x t256 >> 8) per byte, the shift arithmetic.
u32 billboardLerpColor(u32 prev, u32 cur, s32 t256) {
    // Each byte is handled alone, so no channel borrows from its neighbour. Going from 200 to 100
    // at t256 = 128 gives 200 + (-12800 >> 8) = 150. The shift rounds down, so 1 to 0 at 128
    // already gives 0, while 0 to 1 at 128 still gives 0. A t256 of 256 lands exactly on `cur`.
    u32 out = 0;
    for (u32 c = 0; c < 4; ++c) {
        const s32 a = static_cast<s32>((prev >> (8 * c)) & 0xFFu);
        const s32 b = static_cast<s32>((cur >> (8 * c)) & 0xFFu);
        out |= (static_cast<u32>(a + (((b - a) * t256) >> 8)) & 0xFFu) << (8 * c);
    }
    return out;
}

// The colour with its alpha scaled by `alpha` (0..256).
u32 billboardScaleAlpha(u32 colour, s32 alpha) {
    // An alpha of 256 keeps the colour's own alpha, and 128 turns 255 into 127. The result rounds
    // down, so a colour alpha of 1 becomes 0 for anything below 256, and the draw loops then skip
    // the particle. Above 256 the byte mask could wrap, so callers must stay within the range.
    const u32 a = static_cast<u32>((static_cast<s32>(colour >> 24) * alpha) >> 8) & 0xFFu;
    return (colour & 0x00FFFFFFu) | (a << 24);
}

namespace {

// All four components are blended, w included, and t is not clamped: 0 gives `a`, 1 gives `b`.
Vector4 billboardLerp(const Vector4& a, const Vector4& b, f32 t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

// The particle's depth: the element's, or its own for 0x7fff; negative skips it.
s32 billboardDepth(const cPrim& batch, s32 depth0, const Vector4& p) {
    // Any starting depth other than the marker is shared by all particles of the element; the
    // marker asks calcDepthSortKey for this position's own key.
    s32 depth = depth0;
    if (depth0 == kBillboardFarDepth)
        depth = calcDepthSortKey(batch, Vector3{p.x, p.y, p.z, 0.0f});
    // A negative depth goes back unchanged because the callers read it as "skip this particle".
    // The upper clamp turns 0x7fff into 0x7ffe.
    return depth < 0 ? depth : std::min(depth, kBillboardLastDepth);
}

} // namespace

// Transforms the point as a row vector (translation in row 3) but computes only z and w, since x
// and y play no part in the test. Both ends of 0..1 count as inside. A NaN quotient fails the
// comparisons and so counts as outside.
bool billboardInDepthRange(const Matrix44& m, const Vector4& p) {
    const f32 z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    const f32 w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3] + kBillboardClipBias;
    const f32 d = z / w;
    return d >= 0.0f && d <= 1.0f;
}

// Moves the signed 16-bit range onto the unsigned one: -32768 becomes 0, 0 becomes 0x8000 and 256
// becomes 0x8100. The subtraction is done unsigned so that it wraps instead of overflowing; values
// outside the signed 16-bit range lose their upper bits.
u16 billboardBiased(s32 v) {
    return static_cast<u16>(static_cast<u32>(v) - 0x8000u);
}

namespace {

// The quad of a centred cell: what the shared vertex writer takes from a particle.
BillboardQuadParams billboardQuadParams(const cParticleGenerator& gen, const ParticleRecord& p,
                                        const Vector4& at, u32 colour, const u16 cell[4], const Vector4& size,
                                        s32 scalar) {
    BillboardQuadParams q;
    q.mCentre = at;
    q.mColor = colour;
    for (u32 i = 0; i < 4; ++i)
        q.mCell[i] = cell[i];
    q.mKey0 = p.mDrawKey[0];
    q.mVertexWord = static_cast<s32>(gen.mParticleBlock.u32At(BillboardBlock::kVertexWord));
    q.mScalar = static_cast<u32>(scalar);
    // The interpolated size vector packs three separate values: x is the size, y the angle and z
    // the shade. Its w holds the pattern frame, which the callers hand to the cell lookup instead.
    q.mSize = size.x;
    q.mAngle = size.y;
    q.mShade = size.z;
    q.mTextureIndex = p.mTexIndex;
    q.mPivoted = (gen.mDrawFlags & BillboardBlock::kFlagPivot) != 0;
    q.mPivotX = static_cast<s32>(gen.mParticleBlock.u32At(BillboardBlock::kPivotX));
    q.mPivotY = static_cast<s32>(gen.mParticleBlock.u32At(BillboardBlock::kPivotY));
    return q;
}

// The cell's texel rectangle (u, v, width, height); the whole texture without a pattern cell.
void billboardCellRect(const cParticleGenerator& gen, const FrameAnimCursor& anim, const ParticleRecord& p,
                       const f32 frames[2], f32 t, u16 out[4]) {
    // The element info may be null, in which case the lookup gets a null animation and the
    // rectangle falls through to the texture path below.
    const rEffectAnim* resource = gen.mpElementInfo != nullptr ? gen.mpElementInfo->mpEffectAnim : nullptr;
    const EffectDataView cell = getPatternCell(resource, anim, p, frames, t);
    if (!cell.empty()) {
        // The cell starts with four 16-bit values at byte offsets 0, 2, 4 and 6, already in the
        // order of `out`.
        for (u32 i = 0; i < 4; ++i)
            out[i] = cell.u16At(2 * i);
        return;
    }
    // Only the first texture gives the fallback size. Without one the rectangle is 0 by 0, and the
    // particle is still drawn with it.
    const rTexture* texture = gen.mpElementInfo != nullptr ? gen.mpElementInfo->mpTexture[0] : nullptr;
    out[0] = out[1] = 0;
    out[2] = static_cast<u16>(texture != nullptr ? texture->mTextureWidth : 0);
    out[3] = static_cast<u16>(texture != nullptr ? texture->mTextureHeight : 0);
}

} // namespace

// The alpha a faded draw gives: the generator's, or, per particle, `at` seen from the eye facing
// `facing`.
s32 billboardFade(const DrawMaterial& material, const Vector4& eye, const Vector4& at, const Vector4& facing,
                  s32 alpha8) {
    // The vector runs from the particle to the eye. Its length is passed to the fade separately,
    // so the direction can be brought to unit length without losing the distance.
    Vector3 d{eye.x - at.x, eye.y - at.y, eye.z - at.z, 0.0f};
    const f32 distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (distance >= kBillboardMinDistance)
        d = {d.x / distance, d.y / distance, d.z / distance, 0.0f};
    return calcFadeAlpha(material, distance, d, Vector3{facing.x, facing.y, facing.z, 0.0f}, alpha8);
}

// A particle's own direction between its halves; (0, 0, 1) without a direction area.
Vector4 billboardParticleDirection(const cParticleGenerator& gen, const ParticleRecord& p, f32 t) {
    // Records under 48 bytes are treated as holding no direction, the same limit as in
    // hasParticleDirections.
    const ParticleDirection* point = gen.mExtraPointSize >= 48 ? gen.extraPointOf(p) : nullptr;
    if (point == nullptr)
        return {0.0f, 0.0f, 1.0f, 0.0f};
    // The blend is not normalised again: halfway between (1, 0, 0) and (0, 1, 0) it gives (0.5,
    // 0.5, 0), about 0.71 long.
    return billboardLerp(point->mWorld[p.previousHalf()], point->mWorld[p.currentHalf()], t);
}

// True only when the direction records of the full capacity, not just of the live particles, fit
// in the buffer. With an offset of 1024, 100 particles and 48 bytes each, the buffer needs 5824
// bytes. The sum is done in 64 bits so a large capacity can't wrap and pass the test.
bool hasParticleDirections(const cParticleGenerator& gen) {
    return gen.mpBuffer != nullptr && gen.mExtraPointOffset != 0 && gen.mExtraPointSize >= 48 &&
           u64{gen.mExtraPointOffset} + u64{gen.mCapacity} * gen.mExtraPointSize <= gen.mBufferSize;
}

// Settles once per draw what the fade needs. Without a material every particle gets the draw's
// alpha; with one, either a single faded alpha is computed here or the work is left to
// billboardParticleAlpha. Call it before the particle loop, since the loop reads the eye position
// stored here.
BillboardFadeState billboardBeginFade(const cParticleGenerator& gen, cDraw* view,
                                      const DrawMaterial* material, s32 alpha8, f32 t, bool needsDirections) {
    BillboardFadeState fade;
    fade.mAlpha = alpha8;
    if (material == nullptr)
        return fade;
    fade.mpMaterial = material;
    copyEyePosition(fade.mEye, *view);
    // When the caller needs directions and the element has no usable records for them, the
    // material's per-particle flag is ignored and the whole draw shares one fade.
    fade.mPerParticle = (material->mFlags & kDrawMaterialPerParticleFade) != 0 &&
                        (!needsDirections || hasParticleDirections(gen));
    if (!fade.mPerParticle) {
        Vector4 facing;
        // The shared fade treats the generator as one point: its slot position and its own
        // direction at this frame's fraction stand for all its particles.
        lerpDirection(gen, facing, t);
        fade.mAlpha = billboardFade(*material, fade.mEye, gen.slotPosition(), facing, alpha8);
    }
    return fade;
}

// Returns the alpha settled by billboardBeginFade, or evaluates the fade at this particle. `at`
// must already be the interpolated position, because the distance to the eye comes from it.
s32 billboardParticleAlpha(const cParticleGenerator& gen, const BillboardFadeState& fade,
                           const ParticleRecord& p, const Vector4& at, s32 alpha8, f32 t) {
    if (!fade.mPerParticle)
        return fade.mAlpha;
    return billboardFade(*fade.mpMaterial, fade.mEye, at, billboardParticleDirection(gen, p, t), alpha8);
}

namespace {

// Whether each drawn particle leaves an occlusion point.
bool billboardLeavesOcclusionPoints(const DrawMaterial* material) {
    return material != nullptr && (material->mFlags & kDrawMaterialOcclusionPoint) != 0;
}

// The particle at the frame fraction (into `at`) and its interpolated colour with the draw's alpha,
// faded per particle when the material asks; an alpha of 0 draws nothing.
template <class Particle>
u32 billboardFrameColour(const cParticleGenerator& gen, const BillboardFadeState& fade, const Particle& p,
                         s32 alpha8, f32 t, s32 t256, Vector4& at) {
    // The position comes first because the per-particle fade reads it. It is written even when the
    // colour turns out fully transparent.
    p.lerpVectorA(at, t);
    const s32 a = billboardParticleAlpha(gen, fade, p, at, alpha8, t);
    return billboardScaleAlpha(
        billboardLerpColor(p.mColor[p.previousHalf()], p.mColor[p.currentHalf()], t256), a);
}

// A CPU quad's sort depth, negative when it lies outside the clip depth range or behind the plane.
s32 billboardQuadDepth(const Matrix44& m, const cPrim& batch, s32 depth0, const Vector4& at) {
    // The clip test runs first, so a particle outside the range never costs a sort key. The -1
    // shares the negative "skip" meaning of billboardDepth.
    return billboardInDepthRange(m, at) ? billboardDepth(batch, depth0, at) : -1;
}

// The cell quads of Billboard and LiteBillboard particles.
void billboardDrawCellQuads(cParticleGenerator& gen, cDraw* view, u32 alpha8, const DrawMaterial* material) {
    // Draws in a fixed order: open the batch, attach the element's extras (which yields the
    // starting depth), set up the packet, then append one quad per visible particle. Without a
    // batch nothing is drawn.
    cPrim* batch = beginParticleBatch(view, gen);
    if (batch == nullptr)
        return;
    const s32 depth0 = attachDrawExtras(gen, view, *batch);
    gen.setupDrawPacket(*batch, view);
    const f32 t = gen.mTimeFraction;
    // The same frame fraction in two forms: the float blends positions and sizes, the integer in
    // 1/256 steps blends colours and the fixed-point scalar.
    const s32 t256 = static_cast<s32>(gen.mTimeFraction8);
    const BillboardFadeState fade = billboardBeginFade(gen, view, material, static_cast<s32>(alpha8), t);
    const Matrix44& m = *view->getViewProjectionMatrix();
    const u32 lod = static_cast<u32>(gen.calcDrawLod(view));
    const bool occlusion = billboardLeavesOcclusionPoints(material);

    for (ParticleRecord* r = ParticleRecord::firstForLod(gen.mpActiveHead, lod); r != nullptr;
         r = r->nextForLod(lod)) {
        auto& p = static_cast<BillboardParticle&>(*r);
        Vector4 at;
        const u32 colour = billboardFrameColour(gen, fade, p, static_cast<s32>(alpha8), t, t256, at);
        // Tested before the depth, size and cell work, so faded-out particles cost only their
        // position and colour.
        if ((colour >> 24) == 0)
            continue;
        const s32 depth = billboardQuadDepth(m, *batch, depth0, at);
        if (depth < 0)
            continue;
        const Vector4 size = billboardLerp(p.mSize[p.previousHalf()], p.mSize[p.currentHalf()], t);
        const s32 scalar = lerpFixedPair(p, t256);
        // The frames are passed in storage order, half 0 then half 1, not as previous and current.
        // drawGpuWith passes them to calcPatternIndex the other way, as previous then current.
        const f32 frames[2] = {p.mSize[0].w, p.mSize[1].w};
        u16 cell[4];
        billboardCellRect(gen, p.mPattern, p, frames, t, cell);
        BillboardVertex v[4];
        fillBillboardQuad(v, billboardQuadParams(gen, p, at, colour, cell, size, scalar));
        // `occlusion` is only set with a material present, so `material` is not null on this path.
        // Coming after the skips, it leaves no point for a particle that draws no quad.
        if (occlusion)
            setParticleOcclusionPoint(view, *batch, at, material->mOcclusionRadius);
        appendParticleQuad(view, *batch, v, p.mDrawKey, depth, true);
    }
}

} // namespace

// The pattern-set entry the GPU path names (entry 0 when it lies outside the resource; zeros
// without one).
EffectDataView billboardPatternSet(const cParticleGenerator& gen) {
    const rEffectAnim* anim = gen.mpElementInfo != nullptr ? gen.mpElementInfo->mpEffectAnim : nullptr;
    if (anim == nullptr)
        return {};
    const EffectDataView body = anim->body();
    // The block stores an entry number, turned here into a byte offset. The whole entry must lie
    // inside the body, or the view starts at the body's beginning.
    const u32 entry = gen.mParticleBlock.u8At(BillboardBlock::kPatternSet) * rEffectAnim::kPatternSize;
    return body.has(entry, rEffectAnim::kPatternSize) ? body.from(entry) : body;
}

// Sets the buffer's colour filter when the element has a parameter block, and returns the one
// depth the whole buffer is drawn at. Nearer elements get larger depths. The computed path stays
// within 0..0x7ffe.
s32 attachDrawGpuBuffer(const cParticleManager& element, cDraw* view) {
    const EffectDataView params = element.drawParamBlock();
    if (!params.empty() && element.mpGpuBuffer != nullptr) {
        // The six words are the colour filter: values A and B, the mode, the three weights.
        u32 words[6];
        for (u32 i = 0; i < 6; ++i)
            words[i] = params.u32At(kBillboardGpuParamWords[i]);
        GpuParticleFilter filter;
        static_assert(sizeof filter == sizeof words);
        std::memcpy(&filter, words, sizeof filter);
        element.mpGpuBuffer->setFilter(view, filter);
    }
    if (element.mPrimitiveType == kBillboardBatchLines)
        return 0;
    // A depth fixed by the block counts down from the top: a stored 100 gives 32766 - 100 = 32666.
    // Position, pull and the owner's bias are then ignored.
    if ((element.mDrawFlags & ParticleDrawFlags::kBlockDepth) != 0)
        return kBillboardLastDepth - element.mParticleBlock.u16At(ParticleBlock::kFixedSortDepth);

    const uEffect* owner = element.mpOwner;
    const Vector4 slot = element.slotPosition();
    Vector4 p{slot.x, slot.y, slot.z, 0.0f};
    // Sorting at the owner puts several generators of one effect at the same distance, whatever
    // their own offsets; without an owner the slot position stays.
    if ((element.mDrawFlags & ParticleDrawFlags::kSortAtOwner) != 0 && owner != nullptr)
        p = {owner->mPos.x, owner->mPos.y, owner->mPos.z, 0.0f};
    // Moves the sort point against the camera's z axis, row 2 of the inverse view. Since the view
    // looks along negative z, a positive distance pushes the point further away and lowers its
    // depth. Only sorting changes, not where the particles are drawn.
    if ((element.mKindBits & ParticleKindBits::kSortPull) != 0) {
        const Matrix44& camera = *view->getInverseViewMatrix();
        const f32 pull = element.mParticleBlock.f32At(ParticleBlock::kSortPullDistance);
        p.x -= camera.m[2][0] * pull;
        p.y -= camera.m[2][1] * pull;
        p.z -= camera.m[2][2] * pull;
    }
    const Matrix44& v = *view->getViewMatrix();
    const f32 viewZ = p.x * v.m[0][2] + p.y * v.m[1][2] + p.z * v.m[2][2] + v.m[3][2];
    // Clamped as a float first: a point far off (or NaN) would not fit the integer.
    const f32 ahead = -viewZ;
    // The negated comparison also catches NaN, which becomes 0 just like a point behind the eye.
    const s32 z = !(ahead > 0.0f)                                 ? 0
                  : ahead >= static_cast<f32>(kBillboardFarDepth) ? kBillboardFarDepth
                                                                  : static_cast<s32>(ahead);
    // A point 1000 units ahead gives 32767 - 1000 = 31767. The owner's bias counts in steps of
    // 4096, so a bias of 8192 adds 2 and gives 31769. The sum is 64-bit so that a large bias can't
    // overflow before the clamps below.
    const s64 d = s64{kBillboardFarDepth - z} + (owner != nullptr ? owner->mDrawDepthBias >> 12 : 0);
    if (d >= kBillboardFarDepth)
        return kBillboardLastDepth;
    return d < 0 ? 0 : static_cast<s32>(d);
}

// ---- Billboard ----

void cParticleGeneratorBillboard::draw(cDraw* view, u32 alpha, void*) {
    // The draw code chooses between CPU quads and GPU records, each with or without the material
    // fade. Any other code draws nothing.
    switch (mDrawCode) {
    case BillboardDrawCode::kQuads:
        drawQuads(view, alpha);
        break;
    case BillboardDrawCode::kGpu:
        drawGpu(view, alpha);
        break;
    case BillboardDrawCode::kQuadsFaded:
        drawQuadsFaded(view, alpha);
        break;
    case BillboardDrawCode::kGpuFaded:
        drawGpuFaded(view, alpha);
        break;
    default:
        break;
    }
}

void cParticleGeneratorBillboard::drawQuads(cDraw* view, u32 alpha8) {
    drawQuadsWith(view, alpha8, nullptr);
}

void cParticleGeneratorBillboard::drawQuadsFaded(cDraw* view, u32 alpha8) {
    DrawMaterial material;
    // If the material can't be copied the particles are not drawn at all, whereas drawGpuFaded
    // goes on whatever the copy returns.
    if (!copyDrawMaterial(*this, material, nullptr))
        return;
    drawQuadsWith(view, alpha8, &material);
}

void cParticleGeneratorBillboard::drawQuadsWith(cDraw* view, u32 alpha8, const DrawMaterial* material) {
    billboardDrawCellQuads(*this, view, alpha8, material);
}

void cParticleGeneratorBillboard::drawGpu(cDraw* view, u32 alpha8) {
    drawGpuWith(view, alpha8, nullptr);
}

void cParticleGeneratorBillboard::drawGpuFaded(cDraw* view, u32 alpha8) {
    // The GPU path draws even when the material asks for occlusion points it cannot give.
    DrawMaterial material;
    copyDrawMaterial(*this, material, nullptr);
    drawGpuWith(view, alpha8, &material);
}

// Pushes one compact record per visible particle, then sets the shared texture and pattern values
// and issues a single draw. Unlike the CPU path there is no clip depth test and no sorting between
// particles, as the whole buffer has one depth.
void cParticleGeneratorBillboard::drawGpuWith(cDraw* view, u32 alpha8, const DrawMaterial* material) {
    GpuParticleBuffer* buffer = mpGpuBuffer;
    if (buffer == nullptr || view == nullptr)
        return;
    const f32 t = mTimeFraction;
    const s32 t256 = static_cast<s32>(mTimeFraction8);
    const BillboardFadeState fade = billboardBeginFade(*this, view, material, static_cast<s32>(alpha8), t);
    const u32 lod = static_cast<u32>(calcDrawLod(view));
    u32 added = 0;
    for (ParticleRecord* r = ParticleRecord::firstForLod(mpActiveHead, lod); r != nullptr;
         r = r->nextForLod(lod)) {
        auto& p = static_cast<BillboardParticle&>(*r);
        const u32 cur = p.currentHalf();
        const u32 prev = p.previousHalf();
        Vector4 at;
        const u32 colour = billboardFrameColour(*this, fade, p, static_cast<s32>(alpha8), t, t256, at);
        if ((colour >> 24) == 0)
            continue;
        const Vector4 size = billboardLerp(p.mSize[prev], p.mSize[cur], t);
        // Zeroed first, so fields not assigned below reach the buffer as 0.
        GpuBillboardRecord record{};
        record.x = at.x;
        record.y = at.y;
        record.z = at.z;
        record.mColor = colour;
        // Sizes are stored in 1/256 units: 1.5 becomes 384, then 0x8180 once biased.
        record.mSize = billboardBiased(effectTrunc(size.x * 256.0f));
        // The record carries only a cell number, not a texel rectangle. The cell size, columns and
        // count passed to setDrawParams below describe the grid it refers to.
        record.mCell = billboardBiased(
            static_cast<s32>(calcPatternIndex(p.mPattern, p.mSize[prev].w, p.mSize[cur].w, t)));
        record.mScalar = billboardBiased(lerpFixedPair(p, t256));
        // The cast to 16 bits wraps the angle into the signed range before the bias is applied, so
        // extra full turns drop out.
        record.mAngle = billboardBiased(static_cast<s16>(effectTrunc(size.y * kBillboardAngleUnits)));
        // The buffer is begun only when a visible particle turns up. A non-zero result gives up
        // the whole draw, parameters included.
        if (added == 0 && buffer->begin(view) != 0)
            return;
        // A full buffer drops the particle.
        if (buffer->push(view, &record) == GpuParticleStatus::kOk)
            ++added;
    }
    // A faded draw with no records stops here, while the plain one still sets its parameters and
    // issues a draw with a count of 0.
    if (material != nullptr && added == 0)
        return;
    const EffectDataView set = billboardPatternSet(*this);
    const f32 origin[2] = {set.f32At(kBillboardSetOrigin), set.f32At(kBillboardSetOrigin + 4)};
    cResource* resource = mpElementInfo != nullptr ? mpElementInfo->mpTexture[0] : nullptr;
    // The slot holds a general resource, so its class is checked. Anything that isn't a texture
    // becomes null, and its size, and with it the texel origin, becomes 0.
    rTexture* texture =
        resource != nullptr ? static_cast<rTexture*>(resource->dynamicCast(&rTexture::sDTI)) : nullptr;
    // The pattern origin in texels of the texture (the set keeps it in UV).
    const f32 width = texture != nullptr ? static_cast<f32>(texture->mTextureWidth) : 0.0f;
    const f32 height = texture != nullptr ? static_cast<f32>(texture->mTextureHeight) : 0.0f;
    // An origin of 0.25 on a texture 512 wide gives texel 128; fractions are cut off.
    const s32 texels[2] = {static_cast<s32>(origin[0] * width), static_cast<s32>(origin[1] * height)};
    const u32 values[3] = {set.u16At(kBillboardSetCellSize), set.u16At(kBillboardSetColumns),
                           set.u16At(kBillboardSetCellCount)};
    buffer->setDrawParams(view, texture, texels, values);
    // This call also writes the colour filter into the buffer, so it has to come before the draw.
    const s32 depth = attachDrawGpuBuffer(*this, view);
    SortKey key;
    packSortKey(key, mParticleBlock.u8At(BillboardBlock::kSortCode),
                mParticleBlock.u16At(BillboardBlock::kPatternFlags), mPacketFlags);
    buffer->draw(view, mPrimitiveType, added, key.word, depth);
}

// ---- LiteBillboard ----

void cParticleGeneratorLiteBillboard::draw(cDraw* view, u32 alpha, void*) {
    // The shared routine casts each record to BillboardParticle, so the lite kind's records must
    // match that layout in every field the routine reads.
    billboardDrawCellQuads(*this, view, alpha, nullptr);
}

// ---- BillboardStrip ----

void cParticleGeneratorBillboardStrip::draw(cDraw* view, u32 alpha, void* work) {
    if (mDrawCode == BillboardDrawCode::kStrips) {
        drawStrips(view, alpha, work, nullptr);
    } else if (mDrawCode == BillboardDrawCode::kStripsFaded) {
        DrawMaterial material;
        if (copyDrawMaterial(*this, material, nullptr))
            drawStrips(view, alpha, work, &material);
    }
}

// Fills the per-particle half of the strip record; drawStrips adds the depth and vertex word
// later. `alpha8` must already include any fade. It returns false only when both ends are
// transparent, so a strip running from a visible head to an invisible tail is still drawn.
bool cParticleGeneratorBillboardStrip::getStripDrawRecord(StripDrawRecord& out,
                                                          const BillboardStripParticle& p, f32 t, s32 t256,
                                                          s32 alpha8) const {
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();
    const Vector4 size = billboardLerp(p.mSize[prev], p.mSize[cur], t);
    out.mSize = size.x;
    out.mAngle = size.y;
    out.mShade = size.z;
    out.mUnused = size.w;
    out.mHeadColor =
        billboardScaleAlpha(billboardLerpColor(p.mColor[prev][0], p.mColor[cur][0], t256), alpha8);
    out.mTailColor =
        billboardScaleAlpha(billboardLerpColor(p.mColor[prev][1], p.mColor[cur][1], t256), alpha8);
    out.mScalar = static_cast<u32>(lerpFixedPair(p, t256));
    return (out.mHeadColor >> 24) != 0 || (out.mTailColor >> 24) != 0;
}

void cParticleGeneratorBillboardStrip::drawStrips(cDraw* view, u32 alpha8, void* work,
                                                  const DrawMaterial* material) {
    cPrim* batch = beginParticleBatch(view, *this);
    if (batch == nullptr)
        return;
    const s32 depth0 = attachDrawExtras(*this, view, *batch);
    setupDrawPacket(*batch, view);
    const f32 t = mTimeFraction;
    const s32 t256 = static_cast<s32>(mTimeFraction8);
    const BillboardFadeState fade = billboardBeginFade(*this, view, material, static_cast<s32>(alpha8), t);
    const bool occlusion = billboardLeavesOcclusionPoints(material);
    const bool trail = (mDrawFlags & BillboardBlock::kFlagTrailPoints) != 0;
    const u32 count = pointCount();
    const u32 lod = static_cast<u32>(calcDrawLod(view));
    for (ParticleRecord* r = ParticleRecord::firstForLod(mpActiveHead, lod); r != nullptr;
         r = r->nextForLod(lod)) {
        auto& p = static_cast<BillboardStripParticle&>(*r);
        Vector4 at;
        // The strip is built from its points, not from this position, which serves only the fade
        // and the occlusion point.
        p.lerpVectorA(at, t);
        StripDrawRecord record;
        if (!getStripDrawRecord(record, p, t, t256, billboardParticleAlpha(*this, fade, p, at, alpha8, t)))
            continue;
        // The points go into the view's work area, which the element reserved for them.
        if (work == nullptr || !hasPointArrays())
            continue;
        // Trail gathering may deliver fewer points than asked for, so its result replaces the
        // count; the other path keeps the full count. Both write to the start of `work`, so each
        // strip must be built before the next particle overwrites the points.
        u32 n = count;
        if (trail)
            n = ::gatherTrailPointsB(*this, p, work, count);
        else
            prepareStripVerticesB(*this, p, work, count);
        if (n == 0)
            continue;
        const auto* points = static_cast<const Vector4*>(work);
        const f32 frames[2] = {p.mSize[0].w, p.mSize[1].w};
        u16 cell[4];
        billboardCellRect(*this, p.mPattern, p, frames, t, cell);
        // The element's depth is handed on untouched, marker value included: strips skip the clip
        // test and clamping that quads get from billboardQuadDepth.
        record.mDepth = depth0;
        record.mVertexWord = static_cast<s32>(mParticleBlock.u32At(BillboardBlock::kVertexWord));
        BillboardStripShape shape;
        // One packed word holds both settings: the profile point is the low 8 bits left after its
        // shift, the tail mode only 4 bits.
        shape.mProfilePoint = static_cast<u8>(p.mStripWord >> BillboardStripParticle::kTurnPointShift);
        shape.mTailMode = static_cast<u8>((p.mStripWord >> BillboardStripParticle::kTailModeShift) & 0xFu);
        shape.mSubdivisions = p.mSubdivisions;
        // One point a strip, at its particle: its quads carry it.
        if (occlusion)
            setParticleOcclusionPoint(view, *batch, at, material->mOcclusionRadius);
        buildBillboardStrip(p, shape, *batch, view, points, n, cell, record);
    }
}

// ---- SizeBillboard ----

void cParticleGeneratorSizeBillboard::draw(cDraw* view, u32 alpha, void*) {
    if (mDrawCode == BillboardDrawCode::kPlainQuads) {
        drawSizeQuads(view, alpha, nullptr);
    } else if (mDrawCode == BillboardDrawCode::kPlainQuadsFaded) {
        DrawMaterial material;
        if (copyDrawMaterial(*this, material, nullptr))
            drawSizeQuads(view, alpha, &material);
    }
}

// Follows the same order as billboardDrawCellQuads, but builds the corners as 16-bit offsets from
// the centre, which allows a separate width, height and pivot.
void cParticleGeneratorSizeBillboard::drawSizeQuads(cDraw* view, u32 alpha8, const DrawMaterial* material) {
    cPrim* batch = beginParticleBatch(view, *this);
    if (batch == nullptr)
        return;
    const s32 depth0 = attachDrawExtras(*this, view, *batch);
    setupDrawPacket(*batch, view);
    const f32 t = mTimeFraction;
    const s32 t256 = static_cast<s32>(mTimeFraction8);
    const BillboardFadeState fade = billboardBeginFade(*this, view, material, static_cast<s32>(alpha8), t);
    const Matrix44& m = *view->getViewProjectionMatrix();
    const u16 vertexWord = static_cast<u16>(mParticleBlock.u32At(BillboardBlock::kVertexWord));
    const bool pivot = (mDrawFlags & BillboardBlock::kFlagPivot) != 0;
    const bool occlusion = billboardLeavesOcclusionPoints(material);
    const u32 lod = static_cast<u32>(calcDrawLod(view));

    for (ParticleRecord* r = ParticleRecord::firstForLod(mpActiveHead, lod); r != nullptr;
         r = r->nextForLod(lod)) {
        auto& p = static_cast<SizeBillboardParticle&>(*r);
        const u32 cur = p.currentHalf();
        const u32 prev = p.previousHalf();
        Vector4 at;
        const u32 colour = billboardFrameColour(*this, fade, p, static_cast<s32>(alpha8), t, t256, at);
        if ((colour >> 24) == 0)
            continue;
        const s32 depth = billboardQuadDepth(m, *batch, depth0, at);
        if (depth < 0)
            continue;
        // Here the size vector holds pivot x, pivot y, width and height. Each half is multiplied
        // by its own scale before blending. With a width of 10 to 20 and a scale of 1 to 2,
        // halfway gives (10 + 40) / 2 = 25, where blending size and scale separately would give
        // 22.5.
        const auto scaled = [&](u32 half) {
            const Vector4& s = p.mSize[half];
            const f32 k = p.mScalarB[half];
            return Vector4{s.x * k, s.y * k, s.z * k, s.w * k};
        };
        const Vector4 lerped = billboardLerp(scaled(prev), scaled(cur), t);
        const f32 px = lerped.x * mWorldScale;
        const f32 py = lerped.y * mWorldScale;
        const f32 w = lerped.z * mWorldScale;
        const f32 h = lerped.w * mWorldScale;
        s16 ox[2];
        s16 oy[2];
        if (!pivot) {
            // Truncating before halving keeps the two sides symmetric: a width of 101 gives
            // offsets -50 and 50.
            const s32 hw = effectTrunc(w) >> 1;
            const s32 hh = effectTrunc(h) >> 1;
            ox[0] = static_cast<s16>(-hw);
            ox[1] = static_cast<s16>(hw);
            oy[0] = static_cast<s16>(hh);
            oy[1] = static_cast<s16>(-hh);
        } else {
            // The pivot is measured from the left and upper edges. A width of 100 with px = 30
            // gives -30 and 70; a height of 40 with py = 10 gives 10 and -30, as y points the
            // other way from the pivot's measure.
            ox[0] = static_cast<s16>(effectTrunc(-px));
            ox[1] = static_cast<s16>(effectTrunc(w - px));
            oy[0] = static_cast<s16>(-effectTrunc(-py));
            oy[1] = static_cast<s16>(-effectTrunc(h - py));
        }
        // A straight blend with no wrapping, so the particle turns through the full difference and
        // not the shorter way round.
        const f32 angle = p.mAngle[prev] + (p.mAngle[cur] - p.mAngle[prev]) * t;
        const s32 scalar = lerpFixedPair(p, t256);
        u16 cell[4];
        // The frames come from their own field, because the w of this kind's size vector is the
        // height.
        billboardCellRect(*this, p.mPattern, p, p.mPatternFrame, t, cell);
        // The texel corners are the centred quad's; the rest of the vertex is the sized one's.
        BillboardQuadParams q;
        for (u32 i = 0; i < 4; ++i)
            q.mCell[i] = cell[i];
        q.mKey0 = p.mDrawKey[0];
        BillboardVertex corners[4];
        // Only u and v are read back from these corners, so the parameters left at their defaults
        // above don't reach the final vertices.
        fillBillboardQuad(corners, q);

        SizeBillboardVertex v[4];
        for (u32 k = 0; k < 4; ++k) {
            v[k].x = at.x;
            v[k].y = at.y;
            v[k].z = at.z;
            v[k].mColor = colour;
            v[k].u = corners[k].u;
            v[k].v = corners[k].v;
            v[k].mVertexWord = vertexWord;
            v[k].mScalar = billboardBiased(scalar);
            v[k].mAngle = static_cast<u16>(effectTrunc(angle * kBillboardAngleUnits));
            // Bit 0 of the corner number picks the side and bit 1 the row: corners 0 and 1 share
            // the first y offset, corners 0 and 2 the first x offset. This must match the corner
            // order of fillBillboardQuad, or the texture would be flipped.
            v[k].mOffsetX = ox[k & 1u];
            v[k].mOffsetY = oy[k >> 1];
            // The index is stored shifted down by 128 and wraps in 16 bits: 128 becomes 0 and 0
            // becomes 0xFF80.
            v[k].mTexIndex = static_cast<u16>(p.mTexIndex - 0x80);
        }
        if (occlusion)
            setParticleOcclusionPoint(view, *batch, at, material->mOcclusionRadius);
        appendParticleQuad(view, *batch, v, p.mDrawKey, depth, false);
    }
}
