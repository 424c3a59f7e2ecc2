/*
 * Draws bounded lights as meshes and unbounded ones as a screen quad, in the passes that fill the
 * deferred light buffers. LightVolume::create picks the kind of volume from the light; update then
 * shows or hides the light in the lighting views and, for the mesh kinds, rebuilds the shape from
 * the light's world values, so the light's own lateMove has to run first. drawLight filters and
 * culls, binds either the shadow or an unshadowed variant, and calls draw once, or twice when the
 * scene lights transparent surfaces too. The parameter switches live in the shared context and
 * carry over from draw to draw, so the code resets many of them explicitly.
 */
#include "engine/scene/lighting/light_volumes.h"

#include "engine/core/math/vector_math.h"
#include "engine/geometry/box_box_contacts.h"
#include "engine/geometry/box_overlaps.h"
#include "engine/render/device/render_state.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/filter/filter_targets.h"
#include "engine/scene/lighting/local_lights.h"
#include "engine/scene/lighting/shadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

namespace P = LightVolumeParam;

// About 1.19e-7. It serves as the limit below which a colour channel counts as black, as the
// shortest capsule axis that is normalised, and as the smallest view depth to divide by.
constexpr f32 kTiny = 0x1p-23f;
// The lighting views of the unit manager: the main view and the transparent one.
constexpr u32 kLightingViews = 0x11;
constexpr u32 kMainView = 0x01;
constexpr u32 kMaskWord = 0x00FFFFFF;
constexpr u32 kStencilOnly = 0x20;
constexpr u32 kPrepassPass = 9;
constexpr u32 kLightPass = 7;
// The volume's slot in the pass word: its light's serial, above the five pass bits.
constexpr u32 kPassBits = 31;

// The render system's deferred-lighting settings; their defaults without one.
struct DeferredSettings {
    bool hybrid = true;
    bool forcedForward = false;
    bool fadeOut = false;
    f32 fadeOutDistance = 4000000.0f;
    f32 lodThreshold = 0.057f;
};
DeferredSettings deferredSettings() {
    DeferredSettings s;
    // Read afresh on each call, so a changed setting takes effect at the next update or draw
    // without rebuilding any volume.
    if (const sRender* render = sRender::spInstance) {
        s.hybrid = render->mDeferredLightingHybridLighting;
        s.forcedForward = render->mDeferredLightingForcedForwardRendering;
        s.fadeOut = render->mDeferredLightingFadeOutLighting;
        s.fadeOutDistance = render->mDeferredLightingFadeOutLightinDistance;
        s.lodThreshold = render->mDeferredLightingLodThreshold;
    }
    return s;
}

// The two lighting views of the unit manager draw the light while it has a key.
void setLightingViews(uLight* light, bool on) {
    // Touches just the two lighting bits and keeps the rest of the draw mode: 0x02 becomes 0x13
    // when on and returns to 0x02 when off.
    const u32 mode = light->getDrawMode();
    light->setDrawMode(on ? mode | kLightingViews : mode & ~kLightingViews);
}

void selectRaster(cDraw* ctx, u32 pass) {
    // The preset index combines the low bit of the pass, which scenePass sets for two light
    // accumulations, with 2 for accumulation format 3. Pass 5 in that format takes entry 1 + 2 =
    // 3.
    const nDraw::Scene* scene = ctx->mpScene;
    const bool packed = scene != nullptr && scene->mLightAccumulationFormat == 3;
    ctx->setRasterizerState(
        ctx->stateAt<nDraw::RasterizerState>(P::kRaster[(pass & 1u) + (packed ? 2u : 0u)]));
}
void selectDepth(cDraw* ctx, u32 preset, u32 reference) {
    ctx->setDepthStencilState(ctx->stateAt<nDraw::DepthStencilState>(P::kDepth[preset]), reference);
}
void selectBlend(cDraw* ctx, u32 preset) {
    ctx->setBlendState(ctx->stateAt<nDraw::BlendState>(P::kBlend[preset]), kMaskWord);
}
void resetSwitch(cDraw* ctx, u32 parameter) {
    // An entry that names the parameter itself stands for the switch's default.
    ctx->setParameterEntry(parameter, parameter);
}

// Pass 4 or 5 (8 or 9 for the whole screen): one more with the second light accumulation.
u32 scenePass(const cDraw* ctx, u32 pass) {
    return ctx->mpScene != nullptr && ctx->mpScene->mLightAccumulationCount == 2 ? pass + 1 : pass;
}

f32 viewDepth(const cDraw* ctx, const Vector4& point) {
    // The product of the row vector and the view matrix's third column, plus its translation, is
    // the view-space z. The sign is dropped, so a point 10 behind the eye gives 10 just like one
    // 10 in front; cull therefore rejects spheres outside the view before it uses this depth.
    const Matrix44& view = *ctx->getViewMatrix();
    return std::fabs(point.x * view.m[0][2] + point.y * view.m[1][2] + point.z * view.m[2][2] + view.m[3][2]);
}

void bindLightGroup(cDraw* ctx, const uLight* light) {
    if (sScene* scene = sScene::instance()) {
        // The group is cut to its low eight bits, the same bits drawLight requires to be non-zero.
        scene->setLightGroupParameter(ctx, static_cast<u8>(light->mGroup));
        ctx->setTexture(P::kSystemLightTexture, scene->getLightTexture());
    }
}

bool colourIsBlack(const Vector4& c) {
    // Alpha is ignored, and the absolute value keeps a light with negative channels: (0, 0, -0.5)
    // is not black.
    return std::fabs(c.x) <= kTiny && std::fabs(c.y) <= kTiny && std::fabs(c.z) <= kTiny;
}

// The variant switch by the shadow groups the light casts into: {both, group 0, group 1}.
struct VariantRow {
    u32 both, group0, group1;
};
// With a shadow bound, a light casting into both groups takes the same variant as one casting into
// group 0 alone; the two unshadowed rows have a separate entry for both.
constexpr VariantRow kShadowRow{P::kShadowGroup0, P::kShadowGroup0, P::kShadowGroup1};
constexpr VariantRow kPass9Row{P::kPass9Both, P::kPass9Group0, P::kPass9Group1};
constexpr VariantRow kPass7Row{P::kPass7Both, P::kPass7Group0, P::kPass7Group1};

// False when the light casts into neither group: the switch is back to its default then.
bool selectVariant(cDraw* ctx, const uLight* light, const VariantRow& row) {
    // The group settings are floats used as flags: any value above zero counts as casting.
    const bool g0 = light->ShadowGroup0 > 0.0f;
    const bool g1 = light->ShadowGroup1 > 0.0f;
    if (!g0 && !g1) {
        resetSwitch(ctx, P::kVariantSwitch);
        return false;
    }
    ctx->setParameterEntry(P::kVariantSwitch, g0 && g1 ? row.both : g0 ? row.group0 : row.group1);
    return true;
}

// Without a shadow the variant names the groups, and the light-mask texture goes with it.
void bindUnshadowedVariant(cDraw* ctx, const uLight* light, const VariantRow& row) {
    // Reads the context's scene without a test, so it may be called only once drawLight has
    // established that there is one. The mask slot is cleared when no group is cast into, so that
    // a texture bound for an earlier light does not stay there.
    if (selectVariant(ctx, light, row))
        ctx->setTexture(P::kFirstLightTexture, ctx->mpScene->mpLightMask);
    else
        ctx->setTexture(P::kFirstLightTexture, nullptr);
}

void setLightPass(cDraw* ctx, const uLight* light, u32 pass) {
    ctx->setPass(pass, false);
    // The light's serial keeps its draws together in the sorted pass.
    ctx->mPassWord = (light->getSerial() << 5) | (ctx->mPassWord & kPassBits);
}

Vector3 scaled(const Vector3& v, f32 s) {
    return {v.x * s, v.y * s, v.z * s, 0.0f};
}
f32 length3(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The corners lie at -1 and 1, so a world matrix for this mesh must hold half sizes, not full
// ones.
void drawUnitCube(cDraw* ctx) {
    ctx->setLayout(0, P::kPositionLayout);
    ctx->setTopology(DrawTopology::TriangleList);
    ctx->beginPrimitive();
    u16* indices = nullptr;
    // When the context has no room for the vertices the copy is skipped, but the primitive is
    // still closed, which keeps begin and end paired.
    if (void* vertices =
            ctx->allocIndexedVertices(0, 8, 36, sizeof LightVolumeCube::kVertices[0], &indices)) {
        std::memcpy(vertices, LightVolumeCube::kVertices, sizeof LightVolumeCube::kVertices);
        std::memcpy(indices, LightVolumeCube::kIndices, sizeof LightVolumeCube::kIndices);
    }
    ctx->endPrimitive();
}

} // namespace

// ---- creation and the light's draw ----

LightVolume* LightVolume::create(uLight* light) {
    // Boundedness is tested before the class, so even a point light gets the whole screen if it is
    // not bounded. The class tests matter for what follows: each volume's updateShape casts the
    // light to its class without checking again. The result is null for a null light and also when
    // the allocation fails.
    if (light == nullptr)
        return nullptr;
    if (!light->isBounded())
        return new (std::nothrow) FullScreenLightVolume;
    if (light->isKindOf(&uPointLight::sDTI))
        return new (std::nothrow) PointLightVolume;
    if (light->isKindOf(&uCapsuleLight::sDTI))
        return new (std::nothrow) CapsuleLightVolume;
    if (light->isKindOf(&uSpotLight::sDTI))
        return new (std::nothrow) SpotLightVolume;
    if (light->isKindOf(&uCuboidLight::sDTI))
        return new (std::nothrow) CuboidLightVolume;
    return new (std::nothrow) BoxLightVolume;
}

void LightVolume::drawLight(cDraw* ctx, uLight* light) {
    // A function key of zero means there is no lighting variant to draw with, so the light is
    // skipped here just as update hides it.
    if (light == nullptr || deferredSettings().forcedForward || light->mFunctionKey == 0)
        return;
    if ((ctx->mViewMask & kLightingViews) == 0 || (light->mGroup & 0xFFu) == 0)
        return;
    nDraw::Scene* scene = ctx->mpScene;
    if (scene == nullptr || (scene->getAttributes() & nDraw::Scene::kAttrDeferred) == 0)
        return;
    // A black light records nothing, not even its depth range.
    if (colourIsBlack(light->mColor) || cull(ctx, light))
        return;

    // The shadow is looked up for the main view alone. A context drawing just the transparent view
    // takes the unshadowed path, even for a light that has a shadow.
    uShadow* shadow = nullptr;
    if ((ctx->mViewMask & kMainView) != 0)
        if (sScene* system = sScene::instance())
            shadow = system->findShadowForLight(light);
    if (shadow != nullptr) {
        shadow->applyShadow(ctx, false, false);
        resetSwitch(ctx, P::kPartSwitch);
        ctx->setParameterEntry(P::kShadowSwitch, P::kShadowOn);
        selectVariant(ctx, light, kShadowRow);
    }

    light->applyParameters(ctx, 0, false);
    ctx->setLayout(0, P::kPositionLayout);

    // When the scene has transparent deferred lighting, the light is drawn for pass 9 first, with
    // lightPrepass set, and then again for pass 7 below.
    if ((scene->getAttributes() & nDraw::Scene::kAttrTransparentDeferred) != 0) {
        // A shadow's variant was selected above and serves both draws. Without one, each pass has
        // its own row of variants, so the binding is made here and repeated before pass 7.
        if (shadow == nullptr) {
            if (scene->mTransparentLightingMode == 2)
                resetSwitch(ctx, P::kOptionSwitch);
            else
                ctx->setParameterEntry(P::kOptionSwitch, P::kOptionOn);
            bindUnshadowedVariant(ctx, light, kPass9Row);
        }
        ctx->setTexture(P::kLightTarget0, scene->getPassTexture(8, 0));
        ctx->setTexture(P::kPrepassTarget1, scene->getPassTexture(8, 1));
        ctx->setParameterEntry(P::kPrepassSwitch, P::kPrepassPass9);
        setLightPass(ctx, light, kPrepassPass);
        draw(ctx, light, true);
    }

    if (shadow == nullptr)
        bindUnshadowedVariant(ctx, light, kPass7Row);
    // The same slot held pass 8's texture during the prepass draw, so it has to be bound again,
    // and the prepass switch put back, before the second draw.
    ctx->setTexture(P::kLightTarget0, scene->getPassTexture(4, 0));
    ctx->setTexture(P::kSecondLightTexture, sceneDepthTexture(scene));
    resetSwitch(ctx, P::kPrepassSwitch);
    setLightPass(ctx, light, kLightPass);
    draw(ctx, light, false);

    // Keeps this light's shadow group variant from leaking into the next light drawn with the
    // context.
    resetSwitch(ctx, P::kVariantSwitch);
}

// ---- the whole screen ----

void FullScreenLightVolume::update(uLight* light) {
    if (light == nullptr)
        return;
    // With hybrid lighting on, which is also the default without a render system, unbounded lights
    // are taken out of the lighting views and this volume draws nothing.
    setLightingViews(light, light->mFunctionKey != 0 && !deferredSettings().hybrid);
}

bool FullScreenLightVolume::cull(cDraw*, uLight*) {
    // A light without bounds reaches every pixel, so there is nothing to test. No fade block is
    // written either, unlike for the mesh kinds.
    return false;
}

void FullScreenLightVolume::draw(cDraw* ctx, uLight* light, bool) {
    // Gives pass 8, or 9 with two light accumulations.
    const u32 pass = scenePass(ctx, 8);
    bindLightGroup(ctx, light);
    resetSwitch(ctx, P::kVolumePassSwitch);

    selectDepth(ctx, 0, 0);
    ctx->setLayout(0, P::kPositionLayout);
    ctx->setTechnique(P::kTechnique, pass);
    selectBlend(ctx, 0);
    selectRaster(ctx, pass);

    // The corners already span the screen from -1 to 1, so no world matrix is written for this
    // draw.
    static constexpr f32 kQuad[4][3] = {{-1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {1, -1, 0}};
    ctx->setTopology(DrawTopology::TriangleStrip);
    ctx->beginPrimitive();
    if (void* vertices = ctx->allocVertices(4, sizeof kQuad[0]))
        std::memcpy(vertices, kQuad, sizeof kQuad);
    ctx->endPrimitive();
    resetSwitch(ctx, P::kVolumePassSwitch);
}

// ---- the mesh kinds ----

MeshLightVolume::MeshLightVolume() {
    mCameraBox.extent = Vector3{};
}

void MeshLightVolume::update(uLight* light) {
    if (light == nullptr)
        return;
    // Boundedness is checked again on each update because the kind of volume was fixed at
    // creation. While the light is unlit the shape keeps its last values, which is harmless as the
    // views are switched off and drawLight rejects a zero key.
    const bool lit = light->mFunctionKey != 0 && light->isBounded();
    setLightingViews(light, lit);
    if (lit)
        updateShape(light);
}

void MeshLightVolume::updateCameraBox(cDraw* ctx) {
    // Takes the view's corner at clip depth 0 back to view space. For a square 90-degree view with
    // its near plane at 0.1, the corner comes out as (1, 1, -1, 10) and after the divide as (0.1,
    // 0.1, -0.1).
    Vector4 q = rowTimesMatrix(Vector4{1.0f, 1.0f, 0.0f, 1.0f}, *ctx->getInverseProjectionMatrix());
    if (q.w > 0.0f)
        q = Vector4{q.x / q.w, q.y / q.w, q.z / q.w, 1.0f};
    mCameraBox.coord = *ctx->getInverseViewMatrix();
    // The absolute values turn the corner into half sizes. The box is centred on the eye, so it
    // reaches as far behind the camera as the near plane lies in front.
    mCameraBox.extent = Vector3{std::fabs(q.x), std::fabs(q.y), std::fabs(q.z), 0.0f};
}

bool MeshLightVolume::cull(cDraw* ctx, uLight* light) {
    if (!light->isBounded())
        return true;
    const Vector4 sphere = light->mBoundingSphere;
    // 0 is a sphere crossing every plane, as a light around the whole view does: still visible.
    if (ctx->cullSphere(&sphere) == -1)
        return true;
    const f32 z = viewDepth(ctx, sphere);
    f32 fade = 1.0f;
    const DeferredSettings settings = deferredSettings();
    // Distance fading applies to lights that have the lowest flag bit set; the others keep a fade
    // of 1 at any distance.
    if (settings.fadeOut && (light->mFlags & 1u) != 0) {
        const f32 far = settings.fadeOutDistance;
        if (z > far)
            return true;
        // The light fades over the last fifth of the distance: with a limit of 1000 it is full up
        // to 800, half at 900 and gone at 1000.
        fade = std::clamp((far - z) / (far * 0.2f), 0.0f, 1.0f);
    }
    // Without command memory the light still draws, with the range it had.
    if (f32* block = ctx->allocConstants(P::kFadeBlock)) {
        // The fade is followed by the nearest and farthest depth of the bounding sphere. The
        // nearest goes negative when the sphere reaches behind the eye: depth 10 with radius 15
        // gives -5 and 25.
        block[0] = fade;
        block[1] = z - sphere.w;
        block[2] = z + sphere.w;
    }
    return false;
}

void MeshLightVolume::draw(cDraw* ctx, uLight* light, bool lightPrepass) {
    // Also refreshes the camera box, which belongs to the current view, so the answer cannot be
    // kept from one view to the next.
    const bool inside = isCameraInside(ctx, light);

    if (f32* block = ctx->allocConstants(P::kWorldBlock)) {
        // Matrices here multiply row vectors and hold the translation in row 3, so after
        // transposing it lands in elements 3, 7 and 11 of the block.
        const Matrix44& world = getWorldMatrix();
        // The first three rows of the transpose: the matrix's columns.
        for (u32 row = 0; row < 3; ++row)
            for (u32 column = 0; column < 4; ++column)
                block[row * 4 + column] = world.m[column][row];
    }
    bindLightGroup(ctx, light);

    const bool alternate = ctx->param(P::kAlternateSwitch & 0xFFFu).tag == P::kAlternateSwitch;
    // The prepass counts a quarter of the light's size on screen, so it moves to the cheaper
    // single pass sooner.
    const f32 share = lightPrepass ? 0.25f : 1.0f;
    const u32 pass = scenePass(ctx, 4);

    bool singlePass = false;
    if (!inside) {
        const f32 z = std::max(viewDepth(ctx, light->mBoundingSphere), kTiny);
        const f32 r = light->mBoundingSphere.w;
        // Compares the squared ratio of radius to depth with the threshold. At the default 0.057,
        // radius 1 at depth 5 gives 0.04 and takes one pass, while depth 4 gives 0.0625 and takes
        // the stencil; in the prepass depth 4 gives about 0.016 and takes one pass too.
        singlePass = deferredSettings().lodThreshold > r * r * share / (z * z);
    }

    if (singlePass) {
        ctx->setLayout(0, P::kPositionLayout);
        ctx->setTechnique(P::kTechnique, pass);
        selectRaster(ctx, pass);
        selectDepth(ctx, 1, 0);
        selectBlend(ctx, 1);
        resetSwitch(ctx, P::kVolumePassSwitch);
        // The alternate entry is valid for this one draw and is reset straight after it.
        if (alternate)
            ctx->setParameterEntry(P::kSinglePassSwitch, P::kAlternateSinglePass);
        else
            resetSwitch(ctx, P::kSinglePassSwitch);
        drawMesh(ctx);
        if (alternate)
            resetSwitch(ctx, P::kSinglePassSwitch);
    } else {
        static constexpr f32 kNoColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        resetSwitch(ctx, P::kSinglePassSwitch);
        // The clear value goes with the reference of the marking draw below: cleared to 0 and
        // marked with reference 1 in the prepass, cleared to 1 and marked with reference 0
        // otherwise. Change the two together.
        ctx->clear(kStencilOnly, kNoColour, 1.0f, lightPrepass ? 0u : 1u);

        // The stencil marks the pixels whose surface lies inside the volume.
        ctx->setCullOverride(1);
        selectBlend(ctx, 2);
        if (lightPrepass)
            selectDepth(ctx, 2, 1);
        else
            selectDepth(ctx, 3, 0);
        ctx->setLayout(0, P::kPositionLayout);
        // Passes 0 and 1 of the technique mark the stencil, matching 4 and 5, which do the
        // lighting.
        ctx->setTechnique(P::kTechnique, pass - 4);
        ctx->setParameterEntry(P::kVolumePassSwitch, P::kStencilWrite);
        drawMesh(ctx);

        // Then the far side lights them, which a camera inside still sees.
        ctx->setCullOverride(2);
        ctx->setLayout(0, P::kPositionLayout);
        ctx->setTechnique(P::kTechnique, pass);
        selectRaster(ctx, pass);
        selectDepth(ctx, inside ? 5 : 4, 0);
        selectBlend(ctx, inside ? 2 : 1);
        resetSwitch(ctx, P::kVolumePassSwitch);
        drawMesh(ctx);
        // The override outlasts the draw, so it is lifted before the context goes on to other
        // work.
        ctx->setCullOverride(0);
    }
    resetSwitch(ctx, P::kVolumePassSwitch);
}

// ---- the box of the light's bounds ----

void BoxLightVolume::updateShape(uLight* light) {
    const Vector3& low = light->mBoundingBox.first;
    const Vector3& high = light->mBoundingBox.second;
    mBoxMatrix = identityMatrix();
    // Half the size on the diagonal and the middle in row 3 fit the cube's -1 to 1 corners: bounds
    // of 2 and 6 on x give scale 2 and centre 4, so the corners land on 2 and 6.
    mBoxMatrix.m[0][0] = (high.x - low.x) / 2.0f;
    mBoxMatrix.m[1][1] = (high.y - low.y) / 2.0f;
    mBoxMatrix.m[2][2] = (high.z - low.z) / 2.0f;
    setMatrixRow(mBoxMatrix, 3,
                 {(low.x + high.x) / 2.0f, (low.y + high.y) / 2.0f, (low.z + high.z) / 2.0f, 1.0f});
}

bool BoxLightVolume::isCameraInside(cDraw* ctx, uLight* light) {
    updateCameraBox(ctx);
    if (light == nullptr)
        return false;
    AabbRecord box;
    box.minpos = light->mBoundingBox.first;
    box.maxpos = light->mBoundingBox.second;
    // The bounds are aligned with the world axes but the camera box is turned with the view, hence
    // the mixed test.
    return isHitOBBAABB(mCameraBox, box);
}

void BoxLightVolume::drawMesh(cDraw* ctx) {
    drawUnitCube(ctx);
}

// ---- point and spot ----

void PointLightVolume::updateShape(uLight* light) {
    const auto* point = static_cast<const uPointLight*>(light);
    // Uses the world position that lateMove resolved through the parent joint, not the authored
    // one.
    mShape.update(xyzOf(point->mWorldPos), point->mEnd);
}

bool PointLightVolume::isCameraInside(cDraw* ctx, uLight*) {
    updateCameraBox(ctx);
    // Tests the exact sphere rather than the coarse mesh that is drawn.
    return mShape.intersects(mCameraBox);
}

void SpotLightVolume::updateShape(uLight* light) {
    const auto* spot = static_cast<const uSpotLight*>(light);
    mShape.update(xyzOf(spot->mWorldPos), xyzOf(spot->mWorldDir), spot->mCone, spot->mEnd);
}

bool SpotLightVolume::isCameraInside(cDraw* ctx, uLight*) {
    updateCameraBox(ctx);
    return mShape.intersects(mCameraBox);
}

// ---- capsule and cuboid ----

OrientedBoxLightVolume::OrientedBoxLightVolume() {
    mVolumeBox.extent = Vector3{};
}

void OrientedBoxLightVolume::setBox(const Matrix44& axes, const Vector3& extent, const Vector3& centre) {
    // Two matrices are built from the same axes. The box keeps them at unit length with the
    // extents apart, as the overlap test needs; the volume matrix has them multiplied by the
    // extents, as the unit cube needs. With extents (2, 1, 3) the cube corner (1, 1, 1) lands at
    // the centre plus 2, 1 and 3 along the axes.
    mVolumeBox.coord = identityMatrix();
    mVolumeMatrix = identityMatrix();
    const f32 size[3] = {extent.x, extent.y, extent.z};
    for (u32 i = 0; i < 3; ++i) {
        const Vector4 axis{axes.m[i][0], axes.m[i][1], axes.m[i][2], 0.0f};
        setMatrixRow(mVolumeBox.coord, i, axis);
        setMatrixRow(mVolumeMatrix, i, {axis.x * size[i], axis.y * size[i], axis.z * size[i], 0.0f});
    }
    setMatrixRow(mVolumeBox.coord, 3, {centre.x, centre.y, centre.z, 1.0f});
    setMatrixRow(mVolumeMatrix, 3, {centre.x, centre.y, centre.z, 1.0f});
    mVolumeBox.extent = Vector3{extent.x, extent.y, extent.z, 0.0f};
}

bool OrientedBoxLightVolume::isCameraInside(cDraw* ctx, uLight*) {
    updateCameraBox(ctx);
    return isHitOBBOBB(mVolumeBox, mCameraBox);
}

void OrientedBoxLightVolume::drawMesh(cDraw* ctx) {
    drawUnitCube(ctx);
}

void CapsuleLightVolume::updateShape(uLight* light) {
    const auto* capsule = static_cast<const uCapsuleLight*>(light);
    const Vector3 a = xyzOf(capsule->mWorldPos0);
    const Vector3 b = xyzOf(capsule->mWorldPos1);
    const f32 r = capsule->mEnd;
    const Vector3 along{b.x - a.x, b.y - a.y, b.z - a.z, 0.0f};
    const f32 length = length3(along);
    // When both ends coincide there is no direction to normalise; +z is used and the box becomes a
    // cube of half size r.
    const Vector3 axis = length < kTiny ? Vector3{0.0f, 0.0f, 1.0f, 0.0f} : scaled(along, 1.0f / length);
    const Vector4 q = shortestArc({0.0f, 0.0f, 1.0f, 0.0f}, axis, {0.0f, -1.0f, 0.0f, 0.0f});
    const Vector3 centre{(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.z + b.z) / 2.0f, 0.0f};
    // The box's z axis runs along the segment and is longer by the radius at each end: ends 6
    // apart with radius 2 give half extents (2, 2, 5).
    setBox(makePoseMatrix({}, q), {r, r, length / 2.0f + r, 0.0f}, centre);
}

void CuboidLightVolume::updateShape(uLight* light) {
    const auto* cuboid = static_cast<const uCuboidLight*>(light);
    const Vector3 pos = xyzOf(cuboid->mPos);
    const Vector3 dir = xyzOf(cuboid->mDir);
    const Vector3 up = xyzOf(cuboid->mUpDir);
    // The inverse of the view matrix has the light's axes in its rows, as setBox expects. The
    // right-handed view looks down its negative z, but the box is symmetric, so that sign does not
    // matter.
    const Matrix44 frame =
        rigidInverse(makeLookAtRH(pos, Vector3{pos.x + dir.x, pos.y + dir.y, pos.z + dir.z, 0.0f}, up));
    const f32 length = length3(dir);
    const Vector3 unit = length > 0.0f ? scaled(dir, 1.0f / length) : dir;
    // The box spans the depth from mIncreaseStart to mDecreaseEnd along the direction: 2 and 10
    // put the centre 6 ahead of the position with a half depth of 4.
    const f32 middle = (cuboid->mIncreaseStart + cuboid->mDecreaseEnd) / 2.0f;
    const Vector3 centre{pos.x + unit.x * middle, pos.y + unit.y * middle, pos.z + unit.z * middle, 0.0f};
    setBox(frame,
           {cuboid->mWidth / 2.0f, cuboid->mHeight / 2.0f,
            (cuboid->mDecreaseEnd - cuboid->mIncreaseStart) / 2.0f, 0.0f},
           centre);
}
