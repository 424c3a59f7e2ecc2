// The water unit's draw: its own passes (shadow, reflection, refraction, ripples, caustics), a copy
// of the scene behind the surface, then every block, texture and switch of the water technique and
// the surface itself, followed by the water mask. Views that carry the bubble wave surface instead
// step that simulation once. Everything the draw changes in the context is put back at its end.
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/water/water.h"
#include "engine/scene/water/water_constants_local.h"

#include <cmath>
#include <cstring>

namespace water_draw {

namespace WP = WaterParam;
namespace WPS = water_passes;

// Draws a water unit, or steps its bubble wave simulation, depending on the view. draw culls the
// unit, writes the constants both paths share and then picks stepWaveSurface or drawSurface
// between one pushState and popState. drawSurface runs the unit's own passes first, since
// bindSurface hands maps such as reflection and refraction to the final draw, and copies the scene
// before the surface covers it. The two wave surfaces swap roles through mWaveSurfaceIndex: a step
// reads one and writes the other, and drawSurface samples the current one.
constexpr f32 kByteToUnit = 0.003921569f; // 1 / 255
constexpr u32 kSurfacePass = 0;
constexpr u32 kMaskPass = 1;
constexpr u32 kWaveSurfacePass = 4;
constexpr u32 kScenePass = 15;
constexpr u32 kMaskScenePass = 17;
constexpr u32 kWaveSurfaceSubIndex = 100;
// The odd views and views 8 and 9 carry the bubble wave surface.
constexpr u32 kWaveSurfaceViews = 9;

// A reciprocal that stays finite: a scale of 0 reads as no scaling rather than infinity.
f32 inverse(f32 value) {
    return value != 0.0f ? 1.0f / value : 0.0f;
}

nDraw::Texture* gpuTexture(const rTexture* texture) {
    return texture != nullptr ? texture->getTexture() : nullptr;
}

// A map without a GPU texture is neither cube nor 2D, so both tests fail for it; is2D accepts
// every type that is not a cube.
bool isCube(const rTexture* texture) {
    const nDraw::Texture* t = gpuTexture(texture);
    return t != nullptr && t->getTextureType() == nDraw::Texture::kTypeCube;
}

bool is2D(const rTexture* texture) {
    const nDraw::Texture* t = gpuTexture(texture);
    return t != nullptr && t->getTextureType() != nDraw::Texture::kTypeCube;
}

nDraw::DepthStencilView* firstDepthView(const nDraw::Texture* texture) {
    if (texture == nullptr || texture->mViewCount == 0 || texture->mpDepthStencilViews == nullptr)
        return nullptr;
    return texture->mpDepthStencilViews[0];
}

// The world matrix's columns 0-2 as rows, as the shader forms world coordinate r as dot(row r, (p, 1)).
void writeWorldRows(cDraw* context, const Matrix44& world) {
    WPS::WaterBlock rows(context, WP::kWorldRows);
    if (!rows)
        return;
    // The indices are swapped on purpose: the translation in m[3][0..2] ends up as the fourth
    // float of each row, at 3, 7 and 11.
    for (u32 r = 0; r < 3; ++r)
        for (u32 k = 0; k < 4; ++k)
            rows.put(4 * r + k, world.m[k][r]);
}

// The screen-covering quad of the scene copy: clip position, then a white colour.
struct CopyVertex {
    f32 x, y, z;
    f32 colour[4];
};
// Three position floats and four colour floats make 7 * 4 = 28 bytes, the stride copyScene passes
// to allocVertices.
static_assert(sizeof(CopyVertex) == 28);

} // namespace water_draw

namespace WD = water_draw;

void uWater::setWindSwitches(cDraw* context) {
    // A wind limit of 0 counts as no wind. Both branches set the water's own wind switch, so no
    // entry from an earlier draw remains; drawSurface may still replace it for bubbles.
    if (mWindEnable && mMaxWindNum != 0) {
        const Vector3Pair box{mBoundsMin, mBoundsMax};
        mSwing.applyWind(context, &box, mMaxWindNum);
        context->setParameterEntry(WD::WP::kWindSwitch, WD::WP::kWindOn);
    } else {
        context->setParameterEntry(SwingParam::kWindsSwitch, SwingParam::kWindsOff);
        context->setParameterEntry(WD::WP::kWindSwitch, WD::WP::kWindOff);
    }
}

nDraw::Texture* uWater::currentWaveSurface() const {
    // The mask keeps the index within the two slots. The result can be null, and callers test for
    // that.
    return mpWaveSurface[mWaveSurfaceIndex & 1u];
}

// The blocks of both users differ only in floats 20 to 23, which map world x and z:
// stepWaveSurface passes true for clip space, bindSurface false for texture space.
void uWater::setBubbleConstants(cDraw* context, bool waveSurface) {
    WD::WPS::WaterBlock block(context, WD::WP::kBubbleBlock);
    if (!block)
        return;
    block.put(0, WD::inverse(mBubbleScale.x));
    block.put(1, WD::inverse(mBubbleScale.y));
    block.put(2, WD::inverse(mBubblePhase.x));
    block.put(3, WD::inverse(mBubblePhase.y));
    // Only equal ends are special, to avoid dividing by zero; a reversed range gives a negative
    // factor. Start 2 and end 6 give 0.25 and -0.5, so 2 maps to 0 and 6 to 1.
    if (mBubbleStart == mBubbleEnd) {
        block.put(4, 0.0f);
        block.put(5, 0.0f);
    } else {
        const f32 scale = 1.0f / (mBubbleEnd - mBubbleStart);
        block.put(4, scale);
        block.put(5, -mBubbleStart * scale);
    }
    block.put(6, WD::inverse(mBubbleMaskScale));
    block.put(7, mBubbleMaskOffset);
    block.put(8, mBubbleMaskBias);
    block.put(9, mBubbleMaskGain);
    block.put(12, BubbleOffset.x);
    block.put(13, BubbleOffset.y);
    block.put(14, MaskingBubbleOffset.x);
    block.put(15, MaskingBubbleOffset.y);
    block.put(16, mBubbleDir.x);
    block.put(17, mBubbleDir.y);
    block.put(18, mBubbleDir.z);
    block.put(19, mBubbleMaskBlendFactor);
    if (waveSurface) {
        // The box onto -1..1 in x and z.
        const f32 cx = 0.5f * (mBoundsMin.x + mBoundsMax.x);
        const f32 cz = 0.5f * (mBoundsMin.z + mBoundsMax.z);
        const f32 ex = WD::inverse(0.5f * (mBoundsMax.x - mBoundsMin.x));
        const f32 ez = WD::inverse(0.5f * (mBoundsMax.z - mBoundsMin.z));
        // For x from 10 to 30 the centre is 20 and the factor 0.1, so the offset is -2: 10 maps to
        // -1 and 30 to 1. A box without extent gets factor 0.
        block.put(20, -cx * ex);
        block.put(21, -cz * ez);
        block.put(22, ex);
        block.put(23, ez);
    } else {
        // x 0 to 1 from min to max, z 1 to 0.
        const f32 dx = WD::inverse(mBoundsMax.x - mBoundsMin.x);
        const f32 dz = WD::inverse(mBoundsMax.z - mBoundsMin.z);
        // For z from 10 to 30 the step is 0.05, giving offset 1.5 and factor -0.05: 10 maps to 1
        // and 30 to 0. The flip in z matches clip y running up while texture v runs down.
        block.put(20, -mBoundsMin.x * dx);
        block.put(21, mBoundsMin.z * dz + 1.0f);
        block.put(22, dx);
        block.put(23, -dz);
    }
}

void uWater::draw(cDraw* context) {
    // With no reflection, no environment map and no lighting the unit is skipped whole, including
    // the wave simulation.
    if (!mDynamicReflection && mpEnvMap == nullptr && !mLightingEnable)
        return;
    const Vector4 box[2] = {{mBoundsMin.x, mBoundsMin.y, mBoundsMin.z, 1.0f},
                            {mBoundsMax.x, mBoundsMax.y, mBoundsMax.z, 1.0f}};
    if (context->cullAabb(box) < 0)
        return;
    // The early returns above come before the push, and those inside drawSurface or
    // stepWaveSurface lead back here, so every push meets its pop.
    context->pushState(false);
    WD::writeWorldRows(context, mWorldMatrix);
    setWaveConstants(context);
    setWindSwitches(context);
    const bool model = mpModel != nullptr;
    // Where a switch has no named entry for a case, its own id is passed as the entry. Setting it
    // in both cases keeps a model's entry from reaching a grid surface.
    context->setParameterEntry(WD::WP::kModelSwitch, model ? WD::WP::kModelOn : WD::WP::kModelSwitch);
    context->setParameterEntry(WD::WP::kModelSwitch2, model ? WD::WP::kModelOn2 : WD::WP::kModelSwitch2);
    // Bits 0 and 3 are tested, so draw mode 8 passes and 2 does not. A view that passes while a
    // wave surface exists never draws the water itself, even if stepWaveSurface finds bubbles
    // disabled.
    if ((context->mDrawMode & WD::kWaveSurfaceViews) != 0 && currentWaveSurface() != nullptr)
        stepWaveSurface(context);
    else if ((context->mViewMask & 1u) != 0)
        drawSurface(context);
    context->popState(false);
}

void uWater::drawSurface(cDraw* context) {
    context->setParameterEntry(WD::WP::kAccumulationSwitch, WD::WP::kAccumulationSwitch);
    context->setParameterEntry(WD::WP::kDeferredSwitch, WD::WP::kDeferredSwitch);
    if (sScene* scene = sScene::instance()) {
        const f32 centre[3] = {0.5f * (mBoundsMin.x + mBoundsMax.x), 0.5f * (mBoundsMin.y + mBoundsMax.y),
                               0.5f * (mBoundsMin.z + mBoundsMax.z)};
        // The corner minus the centre is the half diagonal, so the sphere encloses the box: half
        // extents 3, 4 and 12 give a radius of 13.
        const f32 d[3] = {mBoundsMax.x - centre[0], mBoundsMax.y - centre[1], mBoundsMax.z - centre[2]};
        const f32 sphere[4] = {centre[0], centre[1], centre[2],
                               std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])};
        // With lighting off the call is still made with a limit of 0, rather than leaving the
        // lights of an earlier draw in place.
        scene->setupLocalLights(context, mLightGroup, mLightingEnable ? mMaxLightNum : 0, sphere);
    }
    context->setParameterEntry(WD::WP::kWaveSurfaceSwitch, WD::WP::kWaveSurfaceSwitch);
    // Must follow setWindSwitches, because the bubble entry replaces the wind entry chosen there.
    if (mBubbleEnable && mBubbleMapEnable && currentWaveSurface() != nullptr) {
        context->setTexture(WD::WP::kWaveSurfaceTexture, currentWaveSurface());
        context->setParameterEntry(WD::WP::kWindSwitch, WD::WP::kWindBubbles);
        context->setParameterEntry(WD::WP::kWaveSurfaceSwitch, WD::WP::kWaveSurfaceOn);
    }
    nDraw::Scene* scene = context->mpScene;
    // Without a bound scene only the unit's own refraction map can show what lies behind the
    // surface, so with neither there is nothing to draw.
    if (scene == nullptr && !mDynamicRefraction)
        return;

    if (mShadowReceiveEnable)
        drawShadow(context);
    if (mDynamicReflection)
        drawReflection(context);
    if (mDynamicRefraction)
        drawRefraction(context);
    if (mRippleEnable)
        drawRipples(context);
    // The passes above draw to maps of their own; from here on caustics, scene copy and surface go
    // into the scene pass.
    context->setPass(WD::kScenePass, false);
    context->setSortPriority(1);
    drawCaustics(context);

    // This is the one case where bindSurface picks the plain scene entry for refraction. The copy
    // has to come before the surface is drawn, or the water would refract itself.
    if (!mOceanWaveEnable && !mDynamicRefraction)
        copyScene(context);

    bindSurface(context);
    // Set after copyScene, which leaves its own blend and depth states behind.
    WD::WPS::setStates(context, WD::WP::kSurfaceBlend, WD::WP::kDepthTestWrite, WD::WP::kSurfaceRaster);
    if (sScene* scenes = sScene::instance())
        scenes->applyFog(context, 1);
    context->setTechnique(WD::WP::kWaterTechnique, WD::kSurfacePass);
    drawSurfaceMesh(context);

    if (!mWaterMaskEnable)
        return;
    // The mask goes into the bound scene's stencil pass, which only a bound scene has.
    nDraw::RenderTargetView* mask =
        scene != nullptr ? scene->getRenderTarget(WD::kMaskScenePass, 0) : nullptr;
    // Reached also when dynamic refraction let the draw go on without a scene; the surface is
    // already drawn, and only the mask is dropped and counted.
    if (mask == nullptr) {
        ++mSkippedScenePasses;
        return;
    }
    // The mask reuses the blocks, textures and switches from bindSurface and changes only target,
    // states and technique pass, so its shape follows the same waves.
    context->setRenderTarget(mask, WD::firstDepthView(scene->getPassDepth(WD::kMaskScenePass)), 0);
    WD::WPS::setStates(context, WD::WP::kOpaqueBlend, WD::WP::kDepthTest, WD::WP::kRaster);
    context->setTechnique(WD::WP::kWaterTechnique, WD::kMaskPass);
    drawSurfaceMesh(context);
}

// The texture filled here is the scene pass result, the same one bindSurface binds as refraction
// when mDynamicRefraction is off.
void uWater::copyScene(cDraw* context) {
    nDraw::Texture* copy =
        context->mpScene != nullptr ? context->mpScene->getPassResult(WD::kScenePass) : nullptr;
    if (copy == nullptr)
        return;
    // A white full-screen quad, then the surface's own depth, so that the copy holds what lies
    // behind the water as the surface will sample it.
    WD::WPS::setStates(context, WD::WP::kSceneCopyBlend, WD::WP::kDepthOff, WD::WP::kRaster);
    context->setTechnique(DrawParam::kUtilityTechnique, 1);
    context->setLayout(0, DrawParam::kQuadLayout);
    context->setTopology(DrawTopology::TriangleStrip);
    context->beginPrimitive();
    // If no vertices are handed out the quad is left out, but endPrimitive still closes the
    // primitive.
    if (auto* out = static_cast<WD::CopyVertex*>(context->allocVertices(4, sizeof(WD::CopyVertex)))) {
        const f32 corners[4][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};
        for (u32 i = 0; i < 4; ++i)
            out[i] = {corners[i][0], corners[i][1], 0.0f, {1.0f, 1.0f, 1.0f, 1.0f}};
    }
    context->endPrimitive();
    WD::WPS::setStates(context, WD::WP::kSceneCopyBlend, WD::WP::kDepthTest, WD::WP::kRaster);
    // The utility technique of the quad has to be replaced before the mesh is drawn.
    context->setTechnique(WD::WP::kWaterTechnique, WD::kMaskPass);
    drawSurfaceMesh(context);
    context->copyToTextureFull(copy, 0, 0);
}

// Binds everything the surface technique reads and draws nothing. Textures are set to null and
// switches to a base entry when a feature is off, so that no binding from an earlier pass or unit
// carries over.
void uWater::bindSurface(cDraw* context) {
    {
        WD::WPS::WaterBlock detail(context, WD::WP::kDetailBlock);
        if (detail) {
            detail.put(0, mDetailOffset.x);
            detail.put(1, mDetailOffset.y);
            detail.put(2, mDetailHeight);
            detail.put(3, WD::inverse(mDetailScale));
            detail.put(4, mDetailOffset2.x);
            detail.put(5, mDetailOffset2.y);
            detail.put(6, mDetailHeight2);
            detail.put(7, WD::inverse(mDetailScale2));
        }
    }
    // Ripples need both the enable flag and the animation texture. The block, the map and the
    // switch below all follow this one result and so cannot disagree.
    const bool ripples = mRippleEnable && mpRippleAnimationTexture != nullptr;
    if (ripples) {
        WD::WPS::WaterBlock block(context, WD::WP::kRippleBlock);
        if (block) {
            block.put(0, mPos.y);
            // The matrix follows the height in row order, filling floats 4 to 19.
            const Matrix44 vp = rippleViewProjection(context);
            for (u32 r = 0; r < 4; ++r)
                for (u32 c = 0; c < 4; ++c)
                    block.put(4 + 4 * r + c, vp.m[r][c]);
        }
    }
    context->setTexture(WD::WP::kRippleMapTexture, ripples ? mpRippleMap : nullptr);
    if (f32* flag = context->allocConstants(WD::WP::kPlaceFlagBlock)) {
        // The flag is stored as integer bits, hence memcpy: WaterBlock::put would convert 1 to
        // 1.0f, whose bits are 0x3F800000.
        const u32 below = mPlace == 1 ? 1u : 0u;
        std::memcpy(flag, &below, sizeof below);
    }
    if (!mDynamicRefraction)
        setPlaceConstants(context);
    if (mBubbleEnable)
        setBubbleConstants(context, false);
    {
        WD::WPS::WaterBlock fog(context, WD::WP::kShadowFogBlock);
        if (fog) {
            fog.put(0, mShadowFogColor.r * WD::kByteToUnit);
            fog.put(1, mShadowFogColor.g * WD::kByteToUnit);
            fog.put(2, mShadowFogColor.b * WD::kByteToUnit);
        }
    }
    setSurfaceConstants(context);

    nDraw::Texture* reflection = nullptr;
    // A flat environment map shares the slot of the dynamic reflection, while a cube goes to a
    // slot of its own. Dynamic reflection wins over both, and the unused slot is set to null.
    if (mDynamicReflection)
        reflection = mpReflectionMap;
    else if (WD::is2D(mpEnvMap))
        reflection = WD::gpuTexture(mpEnvMap);
    context->setTexture(WD::WP::kReflectionTexture, reflection);
    context->setTexture(WD::WP::kEnvCubeTexture,
                        !mDynamicReflection && WD::isCube(mpEnvMap) ? WD::gpuTexture(mpEnvMap) : nullptr);
    nDraw::Scene* scene = context->mpScene;
    nDraw::Texture* refraction = nullptr;
    // The unit's own map wins; otherwise the scene pass result is used, which copyScene has
    // refreshed unless ocean waves are on.
    if (mDynamicRefraction)
        refraction = mpRefractionMap;
    else if (scene != nullptr)
        refraction = scene->getPassResult(WD::kScenePass);
    context->setTexture(WD::WP::kRefractionTexture, refraction);
    context->setTexture(WD::WP::kDepthTexture, scene != nullptr ? scene->mpDepthStencil : nullptr);
    context->setTexture(WD::WP::kDetailTexture, WD::gpuTexture(mpDetailMap));
    context->setTexture(WD::WP::kDetailTexture2, WD::gpuTexture(mpDetailMap2));
    context->setTexture(WD::WP::kCausticsTexture, WD::gpuTexture(mpCausticsTexture));
    context->setTexture(WD::WP::kBubbleTexture, WD::gpuTexture(mpBubbleTexture));
    // The second bubble layer falls back to the first texture, so one texture is enough for both.
    context->setTexture(WD::WP::kBubbleTexture2,
                        WD::gpuTexture(mpBubbleTexture2 != nullptr ? mpBubbleTexture2 : mpBubbleTexture));
    context->setTexture(WD::WP::kBubbleMaskTexture, WD::gpuTexture(mpBubbleMaskTexture));
    context->setTexture(WD::WP::kShadowTexture, mPlace == 0 ? mpShadowMap : nullptr);

    u32 detail = WD::WP::kDetailSwitch;
    // The second layer counts only on top of a working first one. Heights 0.2 and 0 select one
    // layer; 0 and 0.5 select none, even with both maps present.
    if (mpDetailMap != nullptr && mDetailHeight > 0.0f)
        detail =
            mpDetailMap2 == nullptr || !(mDetailHeight2 > 0.0f) ? WD::WP::kDetailOne : WD::WP::kDetailTwo;
    context->setParameterEntry(WD::WP::kDetailSwitch, detail);
    context->setParameterEntry(WD::WP::kDetailCoordSwitch, mDetailCoordinate == 0
                                                               ? WD::WP::kDetailCoordPlane
                                                               : WD::WP::kDetailCoordOther);
    // A cube map counts as no reflection for this switch, which covers only the flat reflection
    // texture.
    const bool noReflection = !mDynamicReflection && (mpEnvMap == nullptr || WD::isCube(mpEnvMap));
    context->setParameterEntry(WD::WP::kReflectionSwitch,
                               noReflection ? WD::WP::kReflectionNone : WD::WP::kReflectionSwitch);
    u32 refractionEntry = WD::WP::kRefractionSwitch;
    // The entry must agree with the texture bound above: dynamic refraction keeps the switch's own
    // id, and the scene entry is the case for which drawSurface made a copy.
    if (!mDynamicRefraction)
        refractionEntry = mOceanWaveEnable ? WD::WP::kRefractionOcean : WD::WP::kRefractionScene;
    context->setParameterEntry(WD::WP::kRefractionSwitch, refractionEntry);
    context->setParameterEntry(WD::WP::kShadowSwitch,
                               mpShadowMap == nullptr ? WD::WP::kShadowNone : WD::WP::kShadowSwitch);
    context->setParameterEntry(WD::WP::kVolumeBlendSwitch,
                               mVolumeBlendEnable ? WD::WP::kVolumeBlendSwitch : WD::WP::kVolumeBlendOff);
    u32 bubble = WD::WP::kBubbleSwitch;
    // Modes 2 and 0 have entries of their own, and any other mode shares the third.
    if (mBubbleEnable) {
        if (mBubbleMode == 2)
            bubble = WD::WP::kBubbleLayered;
        else if (mBubbleMode == 0)
            bubble = WD::WP::kBubbleFlat;
        else
            bubble = WD::WP::kBubbleOther;
    }
    context->setParameterEntry(WD::WP::kBubbleSwitch, bubble);
    if (mBubbleEnable)
        context->setParameterEntry(WD::WP::kBubbleCoordSwitch, mBubbleCoordinate == 0
                                                                   ? WD::WP::kBubbleCoordPlane
                                                                   : WD::WP::kBubbleCoordOther);
    u32 ripple = WD::WP::kRippleNone;
    // Here the switch's own id means ripples in projection mode 0, not off; off is the separate
    // entry kRippleNone.
    if (ripples)
        ripple = mRippleProjectionMode == 0 ? WD::WP::kRippleSwitch : WD::WP::kRippleCamera;
    context->setParameterEntry(WD::WP::kRippleSwitch, ripple);
    // Comes last because setPlaceConstants may have run above and leaves the switch alone for an
    // enabled side; the surface itself is drawn with caustics off, after drawCaustics has run.
    context->setParameterEntry(WD::WP::kCausticsSwitch, WD::WP::kCausticsOff);
}

// One step reads the current surface and writes the other. draw calls this only when
// currentWaveSurface is not null, which the first drawInto relies on.
void uWater::stepWaveSurface(cDraw* context) {
    if (!mBubbleEnable || !mBubbleMapEnable)
        return;
    setBubbleConstants(context, true);
    context->setPass(0, false);
    context->setSortPriority(WD::kWaveSurfaceSubIndex);
    const auto drawInto = [&](nDraw::Texture* surface) {
        context->setRenderTarget(WD::WPS::firstView(surface), nullptr, 0);
        // The viewport follows the surface's own size, since the context may still hold that of
        // the view; popState in draw ends the change.
        context->setViewport(0, 0, static_cast<s32>(surface->getWidth()),
                             static_cast<s32>(surface->getHeight()));
        context->setTechnique(WD::WP::kWaterTechnique, WD::kWaveSurfacePass);
        drawSurfaceMesh(context);
    };
    // On the first step the current surface holds no wave yet, so it is drawn once to give the
    // step below something to read.
    if (!mWaveSurfaceReady) {
        mWaveSurfaceReady = true;
        drawInto(currentWaveSurface());
    }
    // Bound before the index flips, so the source is the older surface and the target the newer.
    // From index 0 the step reads slot 0 and writes slot 1; the next reads 1 and writes 0.
    context->setTexture(WD::WP::kWaveSurfaceTexture, currentWaveSurface());
    mWaveSurfaceIndex ^= 1u;
    // The other surface may be missing when it could not be made: then there is nothing to step into.
    if (nDraw::Texture* next = currentWaveSurface())
        drawInto(next);
}
