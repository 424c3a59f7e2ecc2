/*
 * Turns the fog's properties into shader constants and parameter keys, bakes the curves into a
 * one-row texture and applies the fog per object or over the screen. lateMove derives the
 * constants and keys from the fields; draw and applyFog only hand them on, so both show the state
 * of the last lateMove. Within draw the table is baked before the screen pass that samples it, and
 * applyFog binds the same table for single objects. Height fog, volume and scene queries come from
 * uFog.
 */
#include "engine/scene/environment/color_fog.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/filter/filter_targets.h"

#include <cstddef>

DV_DEFINE_CLASS(uColorFog)

namespace color_fog {

// A table line: x, y in clip space, u, v, a colour.
struct TableVertex {
    f32 x, y, u, v;
    u32 colour;
};
// Four floats and a packed colour make 16 + 4 bytes. The size doubles as the vertex stride in
// drawFogTable, so padding or a new field would break the match with kTableLayout.
static_assert(sizeof(TableVertex) == 20);

// Types 1 and 4 fall outside, as does 0, so distanceScale uses the range for them.
bool isExponentType(s32 type) {
    return type == 2 || type == 3 || type == 5 || type == 6;
}

// Keys A and B by colour type, range basis and distance type (FogParam::kDistanceKeysA order).
u32 distanceKeyRow(s32 colorType, s32 distanceType, bool rangeBase) {
    // Rows come in pairs, range basis first. Any colour type but 1 gets row 0 or 1. With the
    // colour curves, distance type 4 without range basis gives 2 + 1 = 3, and another distance
    // type with range basis gives 4 + 0 = 4.
    const u32 plain = rangeBase ? 0 : 1;
    if (colorType != 1)
        return plain;
    return (distanceType == uColorFog::kDistanceCurve ? 2 : 4) + plain;
}

u32 distanceTypeKey(s32 type) {
    // Type 4 reads entry 3. Zero, a negative type or one above 6 gets the option's own key, so a
    // property value out of range cannot index past the table.
    return type >= 1 && type <= 6 ? FogParam::kDistanceTypeKeys[type - 1] : FogParam::kDistanceType;
}

void bindBlend(cDraw* ctx, u32 parameter) {
    // The parameter's value carries the blend state's pointer as a plain number, hence the cast.
    ctx->setBlendState(reinterpret_cast<nDraw::BlendState*>(ctx->param(parameter).value),
                       FilterParam::kDefaultBlendFactor);
}

} // namespace color_fog

// mDistanceTypeKey has no initialiser in the class, so it starts here as the key that
// distanceTypeKey gives for kDistanceNone, the default type.
uColorFog::uColorFog() : mDistanceTypeKey(FogParam::kDistanceType) {
    // A one-row render target; null when it cannot be made.
    mpFogTable =
        new (size_t{16}) nDraw::Texture(kTableWidth, 1, 1, kTableFormat, kTableUsage, 0, nullptr, nullptr);
}

uColorFog::~uColorFog() {
    releaseTarget(mpFogTable);
}

void uColorFog::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    constexpr u32 kGroup = PA::Transient | PA::Tool0004;
    uFog::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "DistanceFog", kGroup));
    // These entries point straight at the fields, without setters, so an edit reaches the
    // constants and keys with the next lateMove.
    list->append(DvProperty(this, "mDistanceType", PT::S32, 0, &mDistanceType));
    list->append(DvProperty(this, "mRangeBase", PT::Bool, 0, &mRangeBase));
    list->append(DvProperty(this, "mDensity", PT::F32, 0, &mDensity));
    list->append(DvProperty(this, "mExponentDensity", PT::F32, 0, &mExponentDensity));
    list->append(DvProperty(this, "mStart", PT::F32, 0, &mStart));
    list->append(DvProperty(this, "mEnd", PT::F32, 0, &mEnd));
    list->append(DvProperty(this, "mDiffuseBlend", PT::Bool, 0, &mDiffuseBlend));
    list->append(DvProperty(this, "mDiffuseBlendFactor", PT::F32, 0, &mDiffuseBlendFactor));
    list->append(DvProperty(this, "mCurve", PT::HermiteCurve, PA::Tool0800, &mCurve));
    list->append(DvProperty::makeStructural(this, PT::Group, "FogColor", kGroup));
    list->append(DvProperty(this, "mFogColorType", PT::S32, PA::Tool0800, &mFogColorType));
    list->append(DvProperty(this, "mRCurve", PT::HermiteCurve, 0, &mRCurve));
    list->append(DvProperty(this, "mGCurve", PT::HermiteCurve, 0, &mGCurve));
    list->append(DvProperty(this, "mBCurve", PT::HermiteCurve, 0, &mBCurve));
    // Made by the unit, never saved.
    list->append(DvProperty(this, "mpFogTable", PT::ClassRef, PA::Bookkeeping | PA::Transient, &mpFogTable));
    list->append(DvProperty(this, "mColor", PT::Vector3, PA::Tool0800, &mColor));
}

f32 uColorFog::distanceScale() const {
    if (color_fog::isExponentType(mDistanceType)) {
        // The fourth power makes the scale fall quickly: a density of 2 gives 1/16, the default 15
        // gives 1/50625. A density of zero gives an infinite scale.
        const f32 d = mExponentDensity;
        return 1.0f / (d * d * d * d);
    }
    // The default ends 1000 and 30000 give 1/29000. An mEnd below mStart makes the scale negative.
    return 1.0f / (mEnd - mStart);
}

void uColorFog::lateMove() {
    uFog::lateMove();
    mConstants.c0 = Vector4{mColor.x, mColor.y, mColor.z, mDensity};
    // Single components are set here and in c4, so the others keep what they held after
    // uFog::lateMove; assigning whole vectors would wipe them.
    mConstants.c1.z = mStart;
    mConstants.c1.w = distanceScale();
    mConstants.c4.x = mDiffuseBlendFactor;
    const u32 row = color_fog::distanceKeyRow(mFogColorType, mDistanceType, mRangeBase);
    mDistanceKeyA = FogParam::kDistanceKeysA[row];
    mDistanceKeyB = FogParam::kDistanceKeysB[row];
    mDistanceTypeKey = color_fog::distanceTypeKey(mDistanceType);
    // No distance and no height fog: the objects get the no-fog entry though the fog is active.
    if (mDistanceType == kDistanceNone && mHeightType == 0)
        mDistanceKeyA = FogParam::kDistanceOptionA;
}

void uColorFog::applyFog(cDraw* ctx) {
    const bool active = mRenderType == 0 ||
                        (mRenderType == 1 && (ctx->mPassWord & 31u) >= 16 && fogSceneDepth(ctx) != nullptr);
    if (!active) {
        // Returning without these calls would leave the context with whatever entries it already
        // held, such as those of an object drawn before.
        ctx->setParameterEntry(FogParam::kDistanceOptionA, FogParam::kDistanceOptionA);
        ctx->setParameterEntry(FogParam::kDistanceOptionB, FogParam::kDistanceOptionA);
        ctx->setParameterEntry(FogParam::kDiffuseBlend, FogParam::kDiffuseBlend);
        return;
    }
    // The struct is sent as a run of floats starting at c0.x, so it has to stay floats only,
    // without gaps.
    writeConstants(ctx, FogParam::kConstants, &mConstants.c0.x, sizeof(FogConstants) / sizeof(f32));
    // The table is bound under two keys here, while the screen pass needs only the first. Just the
    // low 12 bits of each key are passed on.
    ctx->setTexture(FogParam::kTableTexture & 0xFFFu, mpFogTable);
    ctx->setTexture(FogParam::kTableTextureB & 0xFFFu, mpFogTable);
    bindFogTextures(ctx);
    ctx->setParameterEntry(FogParam::kDistanceOptionA, mDistanceKeyA);
    ctx->setParameterEntry(FogParam::kDistanceOptionB, mDistanceKeyB);
    ctx->setParameterEntry(FogParam::kHeightOptionB, mHeightKeyB);
    ctx->setParameterEntry(FogParam::kDistanceType, mDistanceTypeKey);
    ctx->setParameterEntry(FogParam::kHeightOptionA, mHeightKeyA);
    ctx->setParameterEntry(FogParam::kDiffuseBlend,
                           mDiffuseBlend ? FogParam::kDiffuseBlendOn : FogParam::kDiffuseBlend);
}

void uColorFog::draw(cDraw* ctx) {
    if (fogSceneDepth(ctx) == nullptr)
        return;
    drawVolumeDepth(ctx);
    writeConstants(ctx, FogParam::kConstants, &mConstants.c0.x, sizeof(FogConstants) / sizeof(f32));
    // This runs for render type 0 too, since applyFog binds the table for objects. With no curve
    // in use the table keeps its earlier content.
    if (usesColorCurves() || usesDensityCurve())
        drawFogTable(ctx);
    if (mRenderType != 0)
        drawScreenPass(ctx);
}

void uColorFog::drawScreenPass(cDraw* ctx) {
    nDraw::Texture* depth = fogSceneDepth(ctx);
    if (depth == nullptr)
        return;
    // The depth test comes before this push, so the early return cannot leave the state stack
    // unbalanced.
    ctx->pushState(false);
    ctx->setTexture(FogParam::kSceneDepth, depth);
    selectFogScreenPass(ctx, mRenderType);
    const s32* viewport = ctx->mTarget.viewport;
    const s32 rect[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
    const u32 sceneMode = fogSceneMode(ctx);
    // The fog reaches the target in one of two ways: blended over it, in legacy mode and scene
    // mode 2, or computed by a shader that reads a copy of the scene colour.
    if (mLegacyMode) {
        setFilterRenderState(ctx);
        color_fog::bindBlend(ctx, FogParam::kBlendOverlay);
        ctx->setParameterEntry(FogParam::kPassVariant, FogParam::kColorScreenBlended);
    } else {
        nDraw::Texture* copy = fogSceneCopy(ctx, mRenderType);
        if (sceneMode != 2) {
            const s32 at[2] = {rect[0], rect[1]};
            // The copy must be filled before the quad is drawn, because the shader takes the scene
            // colour from it and a target cannot be sampled while it is being drawn to.
            ctx->copyToTexture(rect, at, copy, 0, 0);
        }
        setFilterRenderState(ctx);
        if (sceneMode == 2) {
            color_fog::bindBlend(ctx, FogParam::kBlendOverlay);
            // Nothing was copied in this mode, so the slot is emptied instead of keeping an older
            // texture.
            ctx->setTexture(FogParam::kSceneColor, nullptr);
            ctx->setParameterEntry(FogParam::kPassVariant, FogParam::kColorScreenBlended);
        } else {
            ctx->setTexture(FogParam::kSceneColor, copy);
            ctx->setParameterEntry(FogParam::kPassVariant, FogParam::kColorScreenCopy);
        }
    }
    ctx->setTexture(FogParam::kTableTexture & 0xFFFu, mpFogTable);
    bindFogTextures(ctx);
    ctx->setParameterEntry(FogParam::kDistanceOptionA, mDistanceKeyA);
    ctx->setParameterEntry(FogParam::kDistanceType, mDistanceTypeKey);
    ctx->setParameterEntry(FogParam::kHeightOptionA, mHeightKeyA);
    ctx->setTechnique(FogParam::kScreenTechnique, 0);
    s32 size[2];
    fogSceneSize(ctx, size);
    drawScreenQuad(ctx, rect, rect, size);
    ctx->popState(false);
}

void uColorFog::drawFogTable(cDraw* ctx) {
    nDraw::RenderTargetView* view = firstView(mpFogTable);
    if (view == nullptr)
        return;
    ctx->setPass(kTablePass, false);
    ctx->setSortPriority(kTablePriority);
    ctx->pushState(false);
    setFilterRenderState(ctx);
    ctx->setRenderTarget(view, nullptr, 0);
    ctx->setViewport(0, 0, static_cast<s32>(kTableWidth), 1);
    const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Every channel starts at 1, and one that the loop skips keeps that value along the whole row.
    ctx->clear(15, white, 1.0f, 0);
    ctx->setLayout(0, FogParam::kTableLayout);
    ctx->setTopology(DrawTopology::LineList);
    ctx->setParameterEntry(FogParam::kPassVariant, FogParam::kColorTableLine);
    ctx->setTechnique(FogParam::kScreenTechnique, 0);
    // The order has to match kBlendWriteChannel, which is indexed by the same channel number;
    // mCurve goes to the fourth.
    const HermiteCurve* curves[4] = {&mRCurve, &mGCurve, &mBCurve, &mCurve};
    for (u32 channel = 0; channel < 4; ++channel) {
        // With only the distance curve in use, channels 0 to 2 are skipped and a single line is
        // drawn.
        if (channel < 3 ? !usesColorCurves() : !usesDensityCurve())
            continue;
        // The block's defaults, then the eight keys as (position, value, 0, 0).
        if (f32* keys = allocFilterBlock(ctx, FogParam::kTableKeys, kCurveKeys * 4)) {
            // Key k fills floats 4k to 4k + 3, so key 2 sits at 8 to 11 and the eight keys use up
            // the 32 floats asked for.
            for (u32 k = 0; k < kCurveKeys; ++k) {
                keys[4 * k] = curves[channel]->pos[k];
                keys[4 * k + 1] = curves[channel]->val[k];
                keys[4 * k + 2] = 0.0f;
                keys[4 * k + 3] = 0.0f;
            }
        }
        // One channel is written per line, so up to four lines share the row without overwriting
        // each other.
        color_fog::bindBlend(ctx, FogParam::kBlendWriteChannel[channel]);
        ctx->beginPrimitive();
        if (auto* line =
                static_cast<color_fog::TableVertex*>(ctx->allocVertices(2, sizeof(color_fog::TableVertex)))) {
            // The line spans the full width at the middle of the one-texel-high viewport. u runs
            // from 0 to 1, so texel i gets (i + 0.5) / 256 at its centre, about 0.002 for the
            // first.
            line[0] = {-1.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu};
            line[1] = {1.0f, 0.0f, 1.0f, 0.0f, 0xFFFFFFFFu};
        }
        ctx->endPrimitive();
    }
    // The pop has to bring back the earlier viewport: drawScreenPass takes its rectangle from the
    // context next and would otherwise cover 256 x 1.
    ctx->popState(false);
}
