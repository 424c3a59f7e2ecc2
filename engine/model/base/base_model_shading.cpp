// The base model's shader state: what is the same for the whole unit (transform, lights,
// shadows, dissolve, waves, inverse world), what each primitive selects (shadow-receive and
// skinning variants, technique, vertex layout), and what a draw puts back. All writes go to the
// drawing context; the unit is only read, so several contexts may run this at once.

#include "engine/app/shell/main_system.h"
#include "engine/model/base/base_model.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/base/model_shading_rows.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/material/material.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/shader/shader_system.h"

#include <cmath>
#include <cstring>

namespace P = ModelParam;

namespace {

constexpr u16 kDepthTags = 0x208;
// The bits of kDrawModeShadowA and kDrawModeShadowB together; the three have to change as one.
// They are tested in the unit's draw mode and in a primitive's mDrawKind.
constexpr u32 kShadowDrawModes = 0x104;
constexpr u32 kDrawModeShadowA = 1u << 2;
constexpr u32 kDrawModeShadowA2 = 1u << 3;
constexpr u32 kDrawModeShadowB = 1u << 8;
constexpr u32 kDrawModeShadowB2 = 1u << 9;
constexpr f32 kDefaultWavePeriod = 120.0f;

// A switch whose entry is its own handle is back at its default, so one argument serves as both
// parameter and value.
void setDefault(cDraw* ctx, u32 parameter) {
    ctx->setParameterEntry(parameter, parameter);
}

// The material's value block of a package parameter named by `handle`, or null.
f32* materialBlock(nDraw::Material* material, u32 handle) {
    sShader2* shader = sShader2::spInstance;
    const u32 resolved = shader != nullptr ? shader->findParameter(handle) : 0;
    return resolved != 0 ? material->findParameter(resolved) : nullptr;
}

// Whether the scene bound on the context renders several shadow maps.
bool usesMultipleShadows(const cDraw* ctx) {
    sScene* scene = sScene::instance();
    return ctx->mpScene != nullptr && scene != nullptr && scene->hasMultipleShadows();
}

} // namespace

void writeModelColumns(f32* out, const Matrix44& m) {
    // Writes 12 floats: element (r, i) goes to out[4 * i + r], so row 3 of the matrix ends up in
    // out[3], out[7] and out[11]. The fourth column is dropped, which loses nothing when it is 0,
    // 0, 0, 1.
    for (u32 i = 0; i < 3; ++i)
        for (u32 r = 0; r < 4; ++r)
            out[4 * i + r] = m.m[r][i];
}

// Builds the transposed cofactor matrix in inv and divides it by the determinant. This works for
// any invertible 4x4 matrix, so a world matrix with scale or shear needs no case of its own.
Matrix44 modelCofactorInverse(const Matrix44& a) {
    const f32* m = &a.m[0][0];
    f32 inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Row 0 of the input times the first column of inv is the expansion along that row, so these
    // four entries must still be unscaled here.
    const f32 det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    Matrix44 out;
    // Only an exact zero skips the division, which would give infinities or NaNs; the diagonal is
    // set to 1 instead. A tiny determinant is still divided by.
    if (det == 0.0f) {
        for (int i = 0; i < 4; ++i)
            out.m[i][i] = 1.0f;
        return out;
    }
    const f32 scale = 1.0f / det;
    for (int i = 0; i < 16; ++i)
        (&out.m[0][0])[i] = inv[i] * scale;
    return out;
}

// May leave the dissolve switch on for the draws that follow, which is why endDrawParameters has
// to run after them. With no scene on the context its two textures are bound as null, and with no
// scene system the lights are skipped.
void uBaseModel::setDrawParameters(cDraw* ctx) {
    const u16 tags = ctx->mViewMask;
    nDraw::Scene* bound = ctx->mpScene;
    sScene* scene = sScene::instance();

    if (!fixPosition()) {
        ctx->setParameterEntry(P::kTransformSwitch, P::kTransformWorld);
        if (ctx->blockWords(P::kWorldBlock) >= 12)
            if (f32* rows = ctx->allocConstants(P::kWorldBlock))
                writeModelColumns(rows, mWmat);
    } else {
        ctx->setParameterEntry(P::kTransformSwitch, P::kTransformFixed);
    }
    setDefault(ctx, P::kObjectSwitchB);
    ctx->setTexture(P::kSceneTexture0, bound != nullptr ? bound->mpLightMask : nullptr);

    if ((tags & kLitTags) != 0 && scene != nullptr) {
        // Light attribute bit 1 makes a child receive light with its parent's sphere. The isKindOf
        // test has to precede the cast because a parent may be another kind of unit. One level is
        // followed: the parent's mLightSphere is read as it is, whatever its own attributes say.
        Vector4 sphere = mLightSphere;
        if ((lightAttr() & 2u) != 0 && mpParent != nullptr && mpParent->isKindOf(&uBaseModel::sDTI))
            sphere = static_cast<uBaseModel*>(mpParent)->mLightSphere;
        const f32 receive[4] = {sphere.x, sphere.y, sphere.z, sphere.w};
        // 5 is bits 0 and 2; light attribute bit 2 adds bit 1, giving 7. The global lights get the
        // light sphere, the local ones below the world sphere.
        scene->setupGlobalLights(ctx, mLightGroup, (lightAttr() & 4u) != 0 ? 7u : 5u, receive);
        const f32 world[4] = {mWorldSphere.x, mWorldSphere.y, mWorldSphere.z, mWorldSphere.w};
        scene->setupLocalLights(ctx, mLightGroup, maxLightNum(), world);
    }
    ctx->setTransparency(mTransparency);
    ctx->setTexture(P::kSceneTexture1, bound != nullptr ? bound->mpLightAccumulation0 : nullptr);

    if (dissolveEnable() && (tags & kDepthTags) == 0) {
        ctx->allocConstants(P::kDissolveBlock);
        ctx->setParameterEntry(P::kDissolveSwitch, P::kDissolveOn);
        // The dissolve pattern is the scene system's noise texture.
        ctx->setTexture(P::kDissolveTexture,
                        scene != nullptr ? scene->getSystemTexture(sScene::kTextureNoise) : nullptr);
    }
    setDefault(ctx, P::kObjectSwitchC);

    if ((mFeatureAttr & kFeatureWaveTechnique) != 0) {
        const f32 frame =
            sMain::spInstance != nullptr ? static_cast<f32>(sMain::spInstance->mFrameTimer) : 0.0f;
        for (u32 m = 0; m < mMaterialNum; ++m) {
            nDraw::Material* material = mpMaterials[m];
            if (material == nullptr)
                continue;
            f32 phase[8] = {};
            f32 period = kDefaultWavePeriod;
            if (const f32* settings = materialBlock(material, P::kWaveSettings)) {
                std::memcpy(phase, settings, sizeof(phase));
                period = settings[P::kWaveSettingsPeriod];
            }
            // A period of 0 or less (or not a number) would make every value infinite.
            if (!(period > 0.0f))
                period = kDefaultWavePeriod;
            f32 out[P::kWaveOutputFloats];
            for (u32 j = 0; j < 8; ++j) {
                // c is a step count, so the noise holds still for a whole period and then jumps.
                // With period 120 and phase 30, frames 0 to 89 give 0 and frame 90 gives 1;
                // different phases make the eight pairs jump at different frames.
                const f32 c = std::floor((phase[j] + frame) / period);
                const f32 k = static_cast<f32>(j + 1);
                // k moves the eight pairs to different noise points, and the factor 7 on swapped
                // axes separates the two values of a pair: j = 1 with c = 1 samples (2, 14, 2) and
                // (14, 2, 14). While c is 0 they all sample the origin.
                const Vector3 a{k * c, 7.0f * k * c, k * c};
                const Vector3 b{7.0f * k * c, k * c, 7.0f * k * c};
                out[2 * j] = fractalNoise(&a, 4, 2.0f, 0.5f);
                out[2 * j + 1] = fractalNoise(&b, 4, 2.0f, 0.5f);
            }
            if (f32* target = materialBlock(material, P::kWaveOutput))
                std::memcpy(target, out, sizeof(out));
        }
    }

    // 28 words are 4 for origin and range, 12 for the world columns and 12 for the inverse's
    // columns, at offsets 0, 4 and 16.
    if ((mFeatureAttr & kFeatureInverseWorld) != 0 && ctx->blockWords(P::kInverseWorldBlock) >= 28) {
        if (f32* block = ctx->allocConstants(P::kInverseWorldBlock)) {
            const Vector4 origin = mpModel != nullptr ? mpModel->mPosOrigin : Vector4{};
            block[0] = origin.x;
            block[1] = origin.y;
            block[2] = origin.z;
            block[3] = mpModel != nullptr ? mpModel->mPosRange : 1.0f;
            writeModelColumns(block + 4, mWmat);
            writeModelColumns(block + 16, modelCofactorInverse(mWmat));
        }
    }
}

// Returns the cull test's result when the scene has a single shadow map and it applies to the
// unit. Without that test the result is -1: several shadow maps, no scene, a view without tag bit
// 0, or no shadow bit in the draw mode.
s32 uBaseModel::setupShadowReceive(cDraw* ctx) {
    const u16 tags = ctx->mViewMask;
    const u32 mode = mDrawMode;
    const bool pairedA =
        (mode & (kDrawModeShadowA | kDrawModeShadowA2)) == (kDrawModeShadowA | kDrawModeShadowA2);
    const bool pairedB =
        (mode & (kDrawModeShadowB | kDrawModeShadowB2)) == (kDrawModeShadowB | kDrawModeShadowB2);
    // Written before it is known whether a shadow applies; the single-map path below returns it to
    // its default when r stays negative.
    ctx->setParameterEntry(P::kShadowPassSwitch,
                           pairedA || pairedB ? P::kShadowPassPaired : P::kShadowPassSingle);
    s32 r = -1;
    sScene* scene = sScene::instance();
    const bool multiple = usesMultipleShadows(ctx);
    if (ctx->mpScene != nullptr && !multiple) {
        if ((tags & 1u) != 0 && (mode & kShadowDrawModes) != 0 && scene != nullptr) {
            // The push and pop bracket applyShadow and the cull test, so that their state changes
            // do not reach the unit's own draw. They have to stay paired when applyShadow fails,
            // which is why the pop lies outside the inner branch.
            ctx->pushState(false);
            // Index 0 goes with shadow bit A, which wins when both bits are set; 1 is for B alone.
            if (scene->applyShadow(ctx, (mode & kDrawModeShadowA) != 0 ? 0 : 1)) {
                r = cullTest(ctx);
                if (r >= 0 && ctx->blockWords(P::kShadowBlock) >= 24)
                    if (f32* block = ctx->allocConstants(P::kShadowBlock))
                        std::memcpy(block, ctx->mShadowConstants, sizeof(ctx->mShadowConstants));
            }
            ctx->popState(false);
        }
        if (r < 0)
            setDefault(ctx, P::kShadowPassSwitch);
    }
    if (multiShadowReceive()) {
        // Switches 0 and 1 follow pair A, 2 and 3 pair B, so a draw mode of 0x30C sets all four to
        // their paired entry.
        for (u32 i = 0; i < 4; ++i) {
            const bool paired = i < 2 ? pairedA : pairedB;
            ctx->setParameterEntry(P::kMultiShadowSwitch[i],
                                   paired ? P::kMultiShadowPaired[i] : P::kMultiShadowSingle[i]);
        }
        if (multiple && (tags & 1u) != 0 && scene != nullptr) {
            if ((mode & kShadowDrawModes) != 0) {
                // A bit mask with 1 for A and 2 for B: draw mode 0x104 binds groups 3, and 0x100
                // binds 2.
                const u32 groups =
                    ((mode & kDrawModeShadowB) != 0 ? 2u : 0u) + ((mode & kDrawModeShadowA) != 0 ? 1u : 0u);
                scene->bindShadowCascades(ctx, groups, multiShadowGroup0(), multiShadowGroup1(), this);
            } else {
                scene->clearShadowCascades(ctx);
            }
        }
    } else {
        for (u32 sw : P::kMultiShadowSwitch)
            setDefault(ctx, sw);
    }
    if (ctx->blockWords(P::kAmbientMaskBlock) >= 4) {
        // All-zero weights or a scene without a mask turn the feature off; the block is then still
        // written, with zeros, rather than left unset.
        const bool zero = mAmbientMask.x == 0.0f && mAmbientMask.y == 0.0f && mAmbientMask.z == 0.0f &&
                          mAmbientMask.w == 0.0f;
        const bool source = ctx->mpScene != nullptr && ctx->mpScene->mpAmbientMask != nullptr;
        if (f32* block = ctx->allocConstants(P::kAmbientMaskBlock)) {
            const Vector4 mask = !zero && source ? mAmbientMask : Vector4{};
            block[0] = mask.x;
            block[1] = mask.y;
            block[2] = mask.z;
            block[3] = mask.w;
        }
        // The mask the block's weights read; none where they are zero.
        ctx->setTexture(P::kAmbientMaskTexture, !zero && source ? ctx->mpScene->mpAmbientMask : nullptr);
    }
    return r;
}

void uBaseModel::bindPrimitiveMaterial(cDraw* ctx, const ModPrimitive& primitive) {
    const u32 mode = mDrawMode;
    const u32 pass = ctx->mPassWord & 31u;
    // The unit's mode and the primitive's draw kind have to share a shadow bit: mode 0x104 with
    // kind 0x100 does, while mode 0x004 with kind 0x100 does not and gets the default entry.
    if (ctx->mpScene != nullptr && (mode & primitive.mDrawKind & kShadowDrawModes) != 0) {
        const bool a = (mode & kDrawModeShadowA) != 0;
        if (usesMultipleShadows(ctx)) {
            // Variant 0 covers passes other than 16 and units without multi-shadow receive.
            // Otherwise 1 is A alone, 2 is B alone and 3 is both; the last choice can mean B
            // because the outer test needs at least one of them.
            u32 variant = 0;
            if (pass == 16 && multiShadowReceive())
                variant = a && (mode & kDrawModeShadowB) != 0 ? 3 : a ? 1 : 2;
            ctx->setParameterEntry(P::kShadowReceiveSwitch, P::kShadowReceiveMulti[variant]);
            if (ctx->blockWords(P::kMultiShadowBlock) >= 3)
                if (f32* block = ctx->allocConstants(P::kMultiShadowBlock)) {
                    block[0] = a ? 1.0f : 0.0f;
                    block[1] = (mode & kDrawModeShadowB) != 0 ? 1.0f : 0.0f;
                    block[2] = pass == 16 && !multiShadowReceive() ? 1.0f : 0.0f;
                }
        } else if (pass == 16) {
            ctx->setParameterEntry(P::kShadowReceiveSwitch,
                                   a ? P::kShadowReceiveTransparentB : P::kShadowReceiveTransparent);
        } else {
            ctx->setParameterEntry(P::kShadowReceiveSwitch,
                                   a ? P::kShadowReceiveOpaqueB : P::kShadowReceiveOpaque);
        }
    } else {
        setDefault(ctx, P::kShadowReceiveSwitch);
    }

    // A technique the package lacks resolved to 0 at load: the material's stays.
    if (primitive.mTechnique != 0)
        ctx->setTechnique(primitive.mTechnique, ctx->mTechniquePass == 255 ? 0 : ctx->mTechniquePass,
                          ctx->mShaderOption);
    if (mpModel != nullptr)
        ctx->setLayout(0, mpModel->layoutOf(primitive));
    // A model's index ranges are triangle lists; the context may still hold the strip of a quad
    // drawn before, which would join the triangles of neighbouring faces.
    ctx->setTopology(DrawTopology::TriangleList);

    const bool special = P::sameName(primitive.mTechnique, P::kSpecialTechniqueA) ||
                         P::sameName(primitive.mTechnique, P::kSpecialTechniqueB);
    if (special)
        ctx->setParameterEntry(P::kTechniqueSwitch, P::kTechniqueSpecial);
    else
        setDefault(ctx, P::kTechniqueSwitch);

    // Kind 0 leaves both skinning switches untouched. Kinds 1 and 2 take pairs 0 and 1, 3 and 4
    // share pair 2, and higher ones take pair 3 unless the first special technique puts them on
    // pair 2 as well.
    const u32 kind = primitive.mSkinKind;
    if (kind == 0)
        return;
    u32 pair;
    if (kind <= 2)
        pair = kind - 1;
    else if (kind <= 4)
        pair = 2;
    else
        pair = P::sameName(primitive.mTechnique, P::kSpecialTechniqueA) ? 2 : 3;
    ctx->setParameterEntry(P::kSkinningSwitchA, P::kSkinningPairs[pair][0]);
    ctx->setParameterEntry(P::kSkinningSwitchB, P::kSkinningPairs[pair][1]);
}

void uBaseModel::endDrawParameters(cDraw* ctx) {
    setDefault(ctx, P::kEndSwitch);
    if (ctx->param(P::kOverride).value != 0)
        ctx->setParameter(P::kOverride, 0, 0);
    // Tests dissolveEnable but not the view tags, so where setDrawParameters skipped the dissolve
    // because of a depth tag, this merely writes the default again.
    if (dissolveEnable())
        setDefault(ctx, P::kDissolveSwitch);
}
