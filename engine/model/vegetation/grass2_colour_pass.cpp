/*
 * Draws the grass of one unit in the colour pass. drawColor first sets what the whole unit shares,
 * namely global lights, fog, technique and shadow input, then collects the visible blocks once and
 * walks them for each channel and type. State bound on the context carries over from one draw to
 * the next, so optional textures and constant blocks get an explicit fallback. In billboard mode a
 * camera-facing basis is worked out once per call, and buildBillboardCorners turns it into a
 * constant block for each type that needs one.
 */
#include "engine/model/vegetation/grass2_unit.h"

#include "engine/model/vegetation/grass2_setting_resource.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"

#include <algorithm>
#include <cmath>

namespace grass2colour {
namespace {

namespace G = GrassParam;

constexpr u32 kColourPass = 12;
constexpr u32 kFogMask = 1;
constexpr u32 kColourWinds = 8;
constexpr f32 kPitchLimit = 1.2f;
constexpr f32 kLightMargin = 0.001f;

// Lets a type without a given map bind a null texture instead of needing a test at each call.
nDraw::Texture* textureOf(const rTexture* texture) {
    return texture != nullptr ? texture->getTexture() : nullptr;
}

Vector4 row(const Matrix44& m, u32 r) {
    return Vector4{m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]};
}

Vector4 scaled(const Vector4& v, f32 s) {
    return Vector4{v.x * s, v.y * s, v.z * s, v.w * s};
}

Vector4 sum(const Vector4& a, const Vector4& b) {
    return Vector4{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

// The package's own block for `slot`, under its own tag: selecting the block as its own entry
// would tag it with its index, which enters the program key and finds no program.
void bindDefaultBlock(cDraw* ctx, u32 slot) {
    // A slot outside the table, or a context without defaults, binds a zero-initialised value and
    // tag.
    const ShaderParamSlot fallback = slot < ctx->mParamCount && ctx->mpDefaultParams != nullptr
                                         ? ctx->mpDefaultParams[slot]
                                         : ShaderParamSlot{};
    ctx->setParameter(slot, fallback.value, fallback.tag);
}

} // namespace
} // namespace grass2colour

using namespace grass2colour;

// mpGrass must be set on entry, since its bounding box is read before anything else is decided.
void uGrass2::drawColor(cDraw* ctx) {
    sScene* scene = sScene::instance();
    const sGrass* grass = sGrass::spInstance;
    const Vector4& lo = mpGrass->mAABB[0];
    const Vector4& hi = mpGrass->mAABB[1];
    const f32 c[3] = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    // The radius is half the box diagonal: half extents 3, 4 and 0 give 5. The origin offset moves
    // only the centre, because a translation does not change the radius.
    const f32 r = std::sqrt((hi.x - c[0]) * (hi.x - c[0]) + (hi.y - c[1]) * (hi.y - c[1]) +
                            (hi.z - c[2]) * (hi.z - c[2]));
    const f32 sphere[4] = {c[0] + mOriginOffset.x, c[1] + mOriginOffset.y, c[2] + mOriginOffset.z, r};
    if (scene != nullptr)
        scene->setupGlobalLights(ctx, mLightGroup, mSH ? 3u : 0u, sphere);
    const bool shadows = (ctx->mViewMask & 0x12u) == 0 && (mDrawMode & kShadowDrawModes) != 0;

    bindColorState(ctx);
    ctx->setPass(kColourPass, false);
    if (scene != nullptr)
        scene->applyFog(ctx, kFogMask);
    const bool alternative = (mRenderMode & kRenderAlternative) != 0;
    ctx->setTechnique(G::kGrass2Technique, alternative ? 1 : 0, G::kGrass2ColourKey);
    ctx->setParameterEntry(G::kSwitch972, alternative ? G::kSwitch972 : G::kOption973);
    ctx->setParameterEntry(G::kSwitch96E, alternative ? G::kOption96EAlt : G::kSwitch96E);
    ctx->setParameterEntry(G::kSwitch52E, alternative ? G::kSwitch52E : G::kOption52F);

    // Three cases: no shadow input, the scene's light mask, or the grass point map. A mode that
    // asks for the point map while mPointMapHeld is clear also takes the first case, and the
    // texture is then cleared explicitly.
    if (!shadows || ((mRenderMode & kRenderShadowWithPointMap) != 0 && !mPointMapHeld)) {
        ctx->setParameterEntry(G::kShadowSwitch, G::kShadowSwitch);
        ctx->setTexture(G::kShadowTexture, nullptr);
    } else if ((mRenderMode & kRenderLightMask) != 0 && ctx->mpScene != nullptr) {
        ctx->setParameterEntry(G::kShadowModeSwitch, G::kShadowModeSwitch);
        ctx->setParameterEntry(G::kShadowSwitch, G::kShadowLightMask);
        ctx->setTexture(G::kShadowTexture, ctx->mpScene->mpLightMask);
    } else {
        ctx->setParameterEntry(G::kShadowModeSwitch, alternative ? G::kShadowModeAlt : G::kShadowModeSwitch);
        ctx->setParameterEntry(G::kShadowSwitch, G::kShadowPointMap);
        ctx->setTexture(G::kShadowTexture, grass != nullptr ? grass->getPointMapTarget() : nullptr);
    }

    // Sized to the limit at which collectBlocks stops. Collecting once, outside the channel loop,
    // also means the cluster countdowns advance once per call and not once per channel.
    GrassDrawItem items[kMaxItems];
    const u32 count = collectBlocks(ctx, items);

    // Billboard basis: the camera's frame turned about its x axis back toward the vertical.
    Vector4 basis[4] = {};
    if (mBillboardMode) {
        const Vector4 d = *ctx->getViewDirection();
        const f32 length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Looking down by 30 degrees gives d.y / length = -0.5 and theta = 0.524. The limit of 1.2
        // radians is about 69 degrees, so in steeper views the billboards stay partly tilted
        // toward the camera. A zero-length direction gives no turn.
        const f32 theta =
            std::clamp(length > 0.0f ? -std::asin(d.y / length) : 0.0f, -kPitchLimit, kPitchLimit);
        const f32 cs = std::cos(theta), sn = std::sin(theta);
        const Matrix44& v = *ctx->getInverseViewMatrix();
        basis[0] = row(v, 0);
        // Rows 1 and 2 are rotated together by theta, so they stay perpendicular and keep their
        // length, while row 0, the width direction, is unchanged.
        basis[1] = sum(scaled(row(v, 1), cs), scaled(row(v, 2), sn));
        basis[2] = sum(scaled(row(v, 1), -sn), scaled(row(v, 2), cs));
        basis[3] = row(v, 3);
    }
    const f32* corners[rGrass2::kChannelNum][16] = {};
    // Kept apart from the pointers because null is a valid result: a failed allocation is
    // remembered and not retried for every block.
    bool built[rGrass2::kChannelNum][16] = {};

    for (u32 k = 0; k < rGrass2::kChannelNum; ++k) {
        rGrass2Setting* setting = mpGrass->getSetting(k);
        if (setting == nullptr)
            continue;
        for (u32 i = 0; i < count; ++i) {
            const GrassDrawItem& item = items[i];
            const rGrass2::cClusterBlock& block = *item.mpBlock;
            if (block.mRange[k].mNum == 0)
                continue;
            bindBlockBox(ctx, block);
            // The margin keeps the box from having zero thickness when a block is flat. The same
            // widened box feeds both the local light sphere and the wind setup.
            const Vector3Pair lightBox{Vector3{block.mMin.x + mOriginOffset.x - kLightMargin,
                                               block.mMin.y + mOriginOffset.y - kLightMargin,
                                               block.mMin.z + mOriginOffset.z - kLightMargin, 0.0f},
                                       Vector3{block.mMax.x + mOriginOffset.x + kLightMargin,
                                               block.mMax.y + mOriginOffset.y + kLightMargin,
                                               block.mMax.z + mOriginOffset.z + kLightMargin, 0.0f}};
            if (scene != nullptr) {
                const f32 lc[3] = {(lightBox.first.x + lightBox.second.x) * 0.5f,
                                   (lightBox.first.y + lightBox.second.y) * 0.5f,
                                   (lightBox.first.z + lightBox.second.z) * 0.5f};
                const f32 dx = lightBox.second.x - lc[0], dy = lightBox.second.y - lc[1],
                          dz = lightBox.second.z - lc[2];
                const f32 lightSphere[4] = {lc[0], lc[1], lc[2], std::sqrt(dx * dx + dy * dy + dz * dz)};
                scene->setupLocalLights(ctx, mLightGroup, mMaxLightNum, lightSphere);
                scene->setupWindParameters(ctx, kColourWinds, &lightBox, 0xFFFFFFFFu, mWindGroup, 1.0f, 1.0f,
                                           1.0f);
            }
            ctx->setSortPriority(item.mSortValue);
            ctx->setVertexStream(item.mpVertexBuffer, 8, 0);
            for (u32 t = 0; t < kTypeNum; ++t) {
                const rGrass::cSetting& type = setting->mSettingList[t];
                if (type.mRatio < kEpsilon)
                    continue;
                const rGrass2::cClusterBlock::Range& range = block.mRange[k];
                // The item's density can thin a type down to no instances, and leaving here avoids
                // binding textures and constants for an empty draw.
                if (type.typeRange(range.mNum, range.mStart, item.mDensity).num == 0)
                    continue;
                ctx->setTexture(G::kAlbedoTexture, textureOf(type.getAlbedoMap()));
                if (type.getMaskMap() != nullptr && (mRenderMode & kRenderNoMaskMap) == 0) {
                    ctx->setTexture(G::kMaskTexture, textureOf(type.getMaskMap()));
                    ctx->setParameterEntry(G::kMaskSwitch, G::kMaskOn);
                } else {
                    ctx->setTexture(G::kMaskTexture, nullptr);
                    ctx->setParameterEntry(G::kMaskSwitch, G::kMaskOff);
                }
                ctx->setTexture(G::kNormalTexture, textureOf(type.getNormalMap()));
                ctx->setTexture(G::kSecondNormalTexture, nullptr);
                // The low 12 bits of the constant are the slot index, the form that setParameter
                // and the default table are indexed by.
                const u32 colourSlot = G::kTypeColourBlock & 0xFFFu;
                if (const f32* colours = mpTypeConstants[k][t])
                    ctx->setParameter(colourSlot, reinterpret_cast<uintptr_t>(colours), 0);
                else
                    bindDefaultBlock(ctx, colourSlot);
                const u32 shapeSlot = G::kTypeShapeBlock & 0xFFFu;
                const f32* shape = nullptr;
                if (mBillboardMode) {
                    // The corners depend on the type and the camera but not on the block, so one
                    // constant block per channel and type serves all items of this call.
                    if (!built[k][t]) {
                        corners[k][t] = buildBillboardCorners(ctx, type, basis);
                        built[k][t] = true;
                    }
                    shape = corners[k][t];
                } else {
                    shape = reinterpret_cast<const f32*>(type.mBladePosition);
                }
                if (shape != nullptr)
                    ctx->setParameter(shapeSlot, reinterpret_cast<uintptr_t>(shape), 0);
                else
                    bindDefaultBlock(ctx, shapeSlot);
                // Billboards use the same index buffer at every distance; the item's detail level
                // matters only for modelled blades.
                drawTypeRange(ctx, type, k, item,
                              mBillboardMode ? GrassIndexBuffer::Blade2 : levelBuffer(item.mLOD));
            }
        }
    }
}

// Writes the four corners of an upright quad, each with a weight in w, into a fresh constant
// block. Returns null if none can be allocated, and drawColor then binds the default block.
const f32* uGrass2::buildBillboardCorners(cDraw* ctx, const rGrass::cSetting& type, const Vector4 basis[4]) {
    const f32 hw = type.mScale;
    const f32 hf = type.mAspect;
    const f32 wl = type.mWeightCurve.evaluate(0.0f);
    const f32 wu = type.mWeightCurve.evaluate(1.0f);
    Vector4 first = scaled(basis[0], hw);
    Vector4 second = scaled(basis[0], -hw);
    // Exchanging left and right reverses the winding of the quad for mirrored drawing.
    if ((ctx->mStates.stencil & kStencilMirrored) != 0)
        std::swap(first, second);
    // mScale is the half width and mAspect the ratio of height to full width: 0.5 and 3 give a
    // quad 1 wide and 3 high, standing on the midpoint of its bottom edge.
    const Vector4 up = scaled(basis[1], 2.0f * hw * hf);
    const Vector4 rows[4] = {first, second, sum(first, up), sum(second, up)};
    // The bottom pair goes to rows 0 and 1 and the top pair to rows 6 and 7, matching the order of
    // rows and weight.
    const u32 at[4] = {0, 1, 6, 7};
    const f32 weight[4] = {wl, wl, wu, wu};
    const u32 slot = G::kTypeShapeBlock & 0xFFFu;
    f32* block = ctx->allocConstants(slot);
    if (block == nullptr)
        return nullptr;
    // The slot's declared size bounds the writes below; without a descriptor it is 0 and nothing
    // is written.
    const u32 words =
        slot < ctx->mParamCount && ctx->mpParamDescs != nullptr ? ctx->mpParamDescs[slot].words : 0;
    for (u32 half = 0; half < 2; ++half)
        for (u32 c = 0; c < 4; ++c) {
            const f32 values[4] = {rows[c].x, rows[c].y, rows[c].z, weight[c]};
            for (u32 i = 0; i < 4; ++i) {
                // Both halves receive the same corners, 8 rows of 4 words apart: the last corner's
                // weight goes to words 31 and 63, so the second copy needs a block of at least 64
                // words.
                const u32 word = 4 * (at[c] + 8 * half) + i;
                if (word < words)
                    block[word] = values[i];
            }
        }
    return block;
}
