// The water unit's scene passes: the surface's depth from a given camera, the caustics laid over
// the scene, and the reflection and refraction maps, each drawing every unit marked for it after
// the water depth of its own camera so the shader can drop what lies on the wrong side.
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/filter/filter_targets.h"
#include "engine/scene/water/water.h"
#include "engine/scene/water/water_constants_local.h"

namespace water_scene_passes {

namespace WP = WaterParam;
namespace WPS = water_passes;

// Renders the water's offscreen maps and its caustics overlay. Each map pass scales the current
// viewport to its map, captures view and projection, and has drawDepth fill mpWaterDepth before
// the units are drawn with that depth bound. Both map passes share mpWaterDepth and
// mpDepthStencil, so the water depth has to be redrawn inside each of them. mPlace, zero when the
// camera is above the water, picks the fog, clear colour and caustics of the medium a map shows. A
// pass whose targets are missing returns before it changes any context state.
constexpr u32 kClearAll = 0x3F; // colour targets 0-3, depth and stencil
constexpr f32 kViewDistance = 100.0f;
// Draw-mode bits of the units each map shows.
constexpr u16 kReflectionMode = 2;
constexpr u16 kRefractionMode = 2048;

// Null stands for a missing texture as well as one without depth views; the passes take it as the
// sign that they cannot run.
nDraw::DepthStencilView* depthView(const nDraw::Texture* texture) {
    if (texture == nullptr || texture->mViewCount == 0 || texture->mpDepthStencilViews == nullptr)
        return nullptr;
    return texture->mpDepthStencilViews[0];
}

// A translation in y, kept in row 3 for row vectors. Multiplied in front of a view matrix, it
// moves world points before the camera transform applies.
Matrix44 lift(f32 dy) {
    Matrix44 t = identityMatrix();
    t.m[3][1] = dy;
    return t;
}

// A fog colour as the clear colour: alpha 0 so the map's alpha marks what the scene covered.
void clearToFog(cDraw* context, const ColorRgba8& fog) {
    constexpr f32 kByte = 0.003921569f;
    const f32 colour[4] = {fog.r * kByte, fog.g * kByte, fog.b * kByte, 0.0f};
    // Depth and stencil are reset in the same call. The map passes need this because drawDepth has
    // just written the water surface into the same depth buffer, and units behind that surface
    // would otherwise fail the depth test.
    context->clear(kClearAll, colour, 1.0f, 0);
}

void bindSceneInputs(cDraw* context, nDraw::Texture* waterDepth, const rTexture* caustics) {
    context->setParameterEntry(WP::kDepthClipSwitch, WP::kDepthClipOn);
    context->setTexture(WP::kDepthTexture, waterDepth);
    // Without a caustics resource a null texture is passed, so the slot does not simply keep what
    // an earlier draw put there.
    context->setTexture(WP::kCausticsTexture, caustics != nullptr ? caustics->getTexture() : nullptr);
}

void drawUnits(cDraw* context) {
    if (sUnit::mpInstance != nullptr)
        sUnit::mpInstance->draw(context);
}

} // namespace water_scene_passes

namespace WSP = water_scene_passes;

// Converts the viewport from pixels of the current target to pixels of the map, keeping its share
// of the area. A viewport of 640, 0, 640, 720 on a 1280 x 720 target becomes 256, 0, 256, 512 on a
// 512 x 512 map. The map must not be null; the callers establish that by checking its first view.
void uWater::mapViewport(const cDraw* context, const nDraw::Texture* map, s32 out[4]) {
    const s32* viewport = context->mTarget.viewport;
    // The target size is packed, width in the low 16 bits and height in the high 16. A zero
    // dimension yields 0 in scale instead of a division by zero.
    const u32 targetW = context->mTarget.size & 0xFFFFu;
    const u32 targetH = context->mTarget.size >> 16;
    const u32 w = map->getWidth();
    const u32 h = map->getHeight();
    // 64-bit products: a viewport coordinate times a map size can pass 2^31.
    auto scale = [](s32 v, u32 size, u32 whole) {
        return whole != 0 ? static_cast<s32>(static_cast<s64>(v) * size / static_cast<s64>(whole)) : 0;
    };
    out[0] = scale(viewport[0], w, targetW);
    out[1] = scale(viewport[1], h, targetH);
    out[2] = scale(viewport[2], w, targetW);
    out[3] = scale(viewport[3], h, targetH);
}

// Mirrors the camera's right axis, back axis and position in the horizontal plane halfway up the
// bounds, then builds a view matrix from them. Rows 0, 2 and 3 of the inverse view supply these
// three vectors.
Matrix44 uWater::reflectionView(const cDraw* context) const {
    const Matrix44& camera = *context->getInverseViewMatrix();
    const f32 h = 0.5f * (mBoundsMin.y + mBoundsMax.y);
    const f32 r[3] = {camera.m[0][0], -camera.m[0][1], camera.m[0][2]};
    const f32 a[3] = {camera.m[2][0], -camera.m[2][1], camera.m[2][2]};
    // Reflecting a height y in the plane h gives 2h - y. With bounds from 10 to 14, h is 12, and a
    // camera at height 30 is mirrored to -6.
    const f32 e[3] = {camera.m[3][0], 2.0f * h - camera.m[3][1], camera.m[3][2]};
    // The mirror flips handedness; the up axis taken as a x r keeps the view right-handed.
    const f32 u[3] = {a[1] * r[2] - a[2] * r[1], a[2] * r[0] - a[0] * r[2], a[0] * r[1] - a[1] * r[0]};
    Matrix44 v{};
    for (u32 i = 0; i < 3; ++i) {
        v.m[i][0] = r[i];
        v.m[i][1] = u[i];
        v.m[i][2] = a[i];
    }
    // The inverse of a rotation and translation: the axes stand in the columns and the translation
    // is minus the eye position projected on each axis. This holds only while the camera axes are
    // of unit length and perpendicular.
    v.m[3][0] = -(e[0] * r[0] + e[1] * r[1] + e[2] * r[2]);
    v.m[3][1] = -(e[0] * u[0] + e[1] * u[1] + e[2] * u[2]);
    v.m[3][2] = -(e[0] * a[0] + e[1] * a[1] + e[2] * a[2]);
    v.m[3][3] = 1.0f;
    // World points are lowered by the clip offset before the mirrored view is applied;
    // drawRefraction shifts them the other way.
    return multiply(WSP::lift(-mReflectionClipOffset), v);
}

// Draws only the water surface into target, with the view, projection and viewport of the map that
// will use it. The caller passes the same three values it worked out for the map, so the two
// images line up.
void uWater::drawDepth(cDraw* context, nDraw::Texture* target, const Matrix44& view,
                       const Matrix44& projection, const s32 viewport[4]) {
    nDraw::DepthStencilView* depth = WSP::depthView(mpDepthStencil);
    nDraw::RenderTargetView* colour = WSP::WPS::firstView(target);
    if (colour == nullptr || depth == nullptr)
        return;
    context->pushTag(2, "WaterDepth");
    context->setPass(1, false);
    context->setViewProjection(&view, &projection, viewport, WSP::kViewDistance);
    setWindSwitches(context);
    context->setRenderTarget(colour, depth, 0);
    // Where no water is drawn the target keeps 1, the same value the depth buffer is cleared to.
    const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    context->clear(WSP::kClearAll, white, 1.0f, 0);
    WSP::WPS::setStates(context, WSP::WP::kOpaqueBlend, WSP::WP::kDepthTestWrite, WSP::WP::kRaster);
    context->setTechnique(WSP::WP::kWaterTechnique, WSP::WP::kDepthPass);
    drawSurfaceMesh(context);
    context->popTag();
}

void uWater::drawCaustics(cDraw* context) {
    const u32 p = mPlace;
    // Place 0 is governed by the above switch and place 1 by the below switch; another value is
    // stopped by neither.
    if ((p == 0 && !mAboveCausticsEnable) || (p == 1 && !mBelowCausticsEnable) ||
        mpCausticsTexture == nullptr)
        return;
    // The pattern is placed through the scene's depth, which only a bound scene has.
    nDraw::Texture* sceneDepth = context->mpScene != nullptr ? sceneDepthTexture(context->mpScene) : nullptr;
    if (sceneDepth == nullptr) {
        // Counts the times the overlay was wanted but had no scene depth to work from.
        ++mSkippedScenePasses;
        return;
    }
    setCausticsConstants(context, static_cast<s32>(p));
    WSP::WPS::WaterBlock filter(context, FilterParam::kSampleBlock);
    filter.put(0, 0.0f);
    filter.put(1, 0.0f);
    filter.put(2, 1.0f);
    filter.put(3, 1.0f);
    context->setTechnique(WSP::WP::kBlurTechnique, 0);
    context->setParameterEntry(FilterParam::FilterProgram, WSP::WP::kCausticsEntry);
    context->setParameterEntry(FilterParam::kFilterVariant, FilterParam::kFilterVariant);
    context->setTexture(WSP::WP::kDepthTexture, sceneDepth);
    context->setTexture(WSP::WP::kCausticsTexture, mpCausticsTexture->getTexture());
    WSP::WPS::setStates(context, WSP::WP::kCausticsBlend, WSP::WP::kDepthOff, WSP::WP::kRaster);
    const s32* viewport = context->mTarget.viewport;
    const s32 rect[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
    const s32 size[2] = {static_cast<s32>(context->mTarget.size & 0xFFFFu),
                         static_cast<s32>(context->mTarget.size >> 16)};
    // Source and destination are the same rectangle, so the overlay covers just the current
    // viewport at its own scale.
    drawFilterRect(context, rect, rect, size);
}

void uWater::drawReflection(cDraw* context) {
    nDraw::DepthStencilView* depth = WSP::depthView(mpDepthStencil);
    nDraw::RenderTargetView* colour = WSP::WPS::firstView(mpReflectionMap);
    if (colour == nullptr || depth == nullptr || WSP::WPS::firstView(mpWaterDepth) == nullptr)
        return;
    context->setPass(11, false);
    s32 viewport[4];
    // Has to come before drawDepth, which binds another render target, since the scaling reads the
    // size and viewport of the current one.
    mapViewport(context, mpReflectionMap, viewport);
    context->setPass(0, false);
    const Matrix44 view = reflectionView(context);
    // Copied by value, because drawDepth sets a new view and projection on the context while these
    // are still needed.
    const Matrix44 projection = *context->getProjectionMatrix();
    drawDepth(context, mpWaterDepth, view, projection, viewport);

    context->pushTag(WSP::kReflectionMode, "WaterReflection");
    context->setPass(1, false);
    context->setSortPriority(1);
    context->setRenderTarget(colour, depth, 0);
    context->setViewProjection(&view, &projection, viewport, WSP::kViewDistance);
    setCausticsConstants(context, static_cast<s32>(mPlace));
    if (sScene* scene = sScene::instance())
        scene->applyFog(context, 0);
    // A mirror seen from below shows the water's underside.
    const bool below = mPlace != 0;
    // The reflection shows the camera's own medium. With mPlace 0 it gets the air fog and clears
    // to mAirFogColor; otherwise both come from the water.
    setFogConstants(context, below);
    WSP::clearToFog(context, below ? mWaterFogColor : mAirFogColor);
    WSP::bindSceneInputs(context, mpWaterDepth, mpCausticsTexture);
    WSP::drawUnits(context);
    context->setPass(21, false);
    if (mBlurEnable)
        blurTarget(context, mpReflectionMap);
    context->popTag();
}

void uWater::drawRefraction(cDraw* context) {
    nDraw::DepthStencilView* depth = WSP::depthView(mpDepthStencil);
    nDraw::RenderTargetView* colour = WSP::WPS::firstView(mpRefractionMap);
    if (colour == nullptr || depth == nullptr || WSP::WPS::firstView(mpWaterDepth) == nullptr)
        return;
    context->setPass(11, false);
    s32 viewport[4];
    mapViewport(context, mpRefractionMap, viewport);
    context->setPass(0, false);
    // The ordinary camera view, with world points raised by the clip offset first. It is taken
    // from the context before drawDepth replaces the view there, or the offset would be applied
    // twice.
    const Matrix44 view = multiply(WSP::lift(mRefractionClipOffset), *context->getViewMatrix());
    const Matrix44 projection = *context->getProjectionMatrix();
    drawDepth(context, mpWaterDepth, view, projection, viewport);

    context->pushTag(WSP::kRefractionMode, "WaterRefraction");
    context->setPass(1, false);
    context->setSortPriority(1);
    context->setRenderTarget(colour, depth, 0);
    context->setViewport(viewport);
    if (sScene* scene = sScene::instance())
        scene->applyFog(context, 0);
    // The refraction looks into the medium the camera is not in.
    const bool above = mPlace == 0;
    setFogConstants(context, above);
    WSP::clearToFog(context, above ? mWaterFogColor : mAirFogColor);
    // The caustics follow the far side too: a camera above the water uses set 1, one below uses
    // set 0, whereas the reflection passes mPlace itself.
    setCausticsConstants(context, above ? 1 : 0);
    WSP::bindSceneInputs(context, mpWaterDepth, mpCausticsTexture);
    WSP::drawUnits(context);
    context->setPass(21, false);
    if (mBlurEnable)
        blurTarget(context, mpRefractionMap);
    context->popTag();
}
