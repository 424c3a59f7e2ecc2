/*
 * Builds off-screen scenes on a software device and checks which targets they make, in which
 * format and size, and which colour and depth views each pass number binds. The device limits live
 * in the shared render object: the fixture sets them, a test overrides them, and a scene takes
 * them into account while it is being made, so an override has to come before makeScene.
 * expectPasses resolves tables of member pointers against a scene and compares them with its pass
 * queries, so one row style serves differently configured scenes. The later tests cover a failed
 * allocation, device textures shared between scenes, release on destruction, a factory-made scene
 * and the render system's own primary scene.
 */
#include "engine/render/draw/draw_scene.h"

#include "engine/core/reflection/property_list.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/render_frame_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using nDraw::Scene;
using nDraw::Texture;

// Width and height differ, so a swapped pair shows up, and both are even, so the reduction targets
// come out at exactly 32 by 24.
constexpr u32 kSceneTestWidth = 64;
constexpr u32 kSceneTestHeight = 48;
// Bits of mBlendTargetFormats, and of the blendable mask passed to lightAccumulationFormat. The
// tests write the remaining bits, 0x1 and 0x8, as plain numbers.
constexpr u32 kBlendF16 = 0x2;
constexpr u32 kBlendRGB10A2 = 0x4;

// A device with 2-sample colour and depth surfaces, so multisampled scenes can be made.
port::gpu::AdapterConfig sceneAdapterConfig() {
    port::gpu::AdapterConfig config;
    config.multiSample = {{port::gpu::Format::A8R8G8B8, 0x4, 0x4, 1},
                          {port::gpu::Format::D24S8, 0x4, 0x4, 1}};
    return config;
}

// A render system on a software device; each test sets the device's formats it relies on.
class DrawSceneTest : public GpuObjectTest {
protected:
    // The base constructor has to set up mRender first, since the body writes through it. With
    // both sample masks at 0, a test that wants multisampling must set a mask itself before it
    // makes a scene.
    DrawSceneTest() : GpuObjectTest(sceneAdapterConfig()) {
        mRender->mGammaCorrectRead = false;
        mRender->mBlendTargetFormats = 0x1 | kBlendF16;
        mRender->mMsaaMaskRGBA8 = 0;
        mRender->mCsaaMaskRGBA8 = 0;
    }

    // The defaults give one light accumulation target, request 3 and transparent mode 0. The 0.5f
    // and the clear colour are fixed because no test that uses this helper reads them back. The
    // caller owns the scene, which therefore goes away before the fixture and its device do.
    std::unique_ptr<Scene> makeScene(u32 colourType, u32 multisample, u32 attributes, u32 count = 1,
                                     u32 request = 3, u32 transparentMode = 0) {
        return std::make_unique<Scene>(kSceneTestWidth, kSceneTestHeight, colourType, multisample, attributes,
                                       0.5f, 0xFF102030u, count, request, transparentMode);
    }
};

// Multisampling shows in three places: the adjusted mode, the type and sample mode of the main
// colour target, and whether mpMainDepth is a texture of its own or the same pointer as
// mpDepthStencil.
TEST_F(DrawSceneTest, DeferredLightingTurnsMultisamplingOff) {
    mRender->mCsaaMaskRGBA8 = 0x1; // mode 4 is supported: only the deferred attribute drops it
    auto deferred = makeScene(0, 4, Scene::kAttrDeferred);
    EXPECT_EQ(deferred->mMultisampleMode, 0u);
    ASSERT_NE(deferred->mpRTMainTarget, nullptr);
    EXPECT_EQ(deferred->mpRTMainTarget->getTextureType(), Texture::kType2D);
    EXPECT_EQ(deferred->mpRTMainTarget->getMSAAMode(), 0u);
    EXPECT_EQ(deferred->mpMainDepth, deferred->mpDepthStencil);

    // Without it a supported mode is kept: multisampled main targets beside the plain ones.
    mRender->mMsaaMaskRGBA8 = 0x2;
    auto multisampled = makeScene(0, 1, 0);
    EXPECT_EQ(multisampled->mMultisampleMode, 1u);
    ASSERT_NE(multisampled->mpRTMainTarget, nullptr);
    EXPECT_EQ(multisampled->mpRTMainTarget->getTextureType(), Texture::kTypeMultisample);
    EXPECT_EQ(multisampled->mpRTMainTarget->getMSAAMode(), 0x100u);
    ASSERT_NE(multisampled->mpMainDepth, nullptr);
    EXPECT_NE(multisampled->mpMainDepth, multisampled->mpDepthStencil);
    // Same sample mode as the colour target above, because colour and depth surfaces bound
    // together have to agree in their samples.
    EXPECT_EQ(multisampled->mpMainDepth->getMSAAMode(), 0x100u);
    // The plain main target stays single-sampled. The pass tables further down show the split:
    // passes draw into mpRTMainTarget and report mpMainTarget as their result.
    EXPECT_EQ(multisampled->mpMainTarget->getMSAAMode(), 0u);

    // An unsupported mode silently becomes 0.
    auto unsupported = makeScene(0, 2, 0);
    // Both masks set earlier in this test are still in force here, 0x1 and 0x2, and neither of
    // them admits mode 2.
    EXPECT_EQ(unsupported->mMultisampleMode, 0u);
    EXPECT_EQ(unsupported->mpRTMainTarget->getTextureType(), Texture::kType2D);
}

// The colour type passed in is only a request: type 2 needs the F16 blend bit and drops to 1
// without it. The main and post formats are chosen separately, so type 2 with mask 0x7 gets 2 for
// the main target and 6 for the post target.
TEST_F(DrawSceneTest, ColourTypesFollowWhatTheDeviceBlends) {
    struct Case {
        const char* name;
        u32 colourType;
        u32 blendable;
        bool gammaRead;
        u32 attributes;
        u32 type;       // after adjustment
        u32 mainFormat; // mpRTMainTarget
        u32 postFormat; // mpPostTarget
    };
    // The first two rows differ only in gammaRead, which moves both formats from 39 to 40. The
    // float main attribute changes the main target alone: type 1 gets format 2 even though the
    // mask lacks the F16 bit, while the post target keeps 39. With type 0 the attribute has no
    // such effect and both formats are 40.
    const Case cases[] = {
        {"type 2 without blendable F16", 2, 0x1, false, 0, 1, 39, 39},
        {"the same with sRGB reads", 2, 0x1, true, 0, 1, 40, 40},
        {"type 2 with F16 and RGB10A2", 2, 0x1 | kBlendF16 | kBlendRGB10A2, false, 0, 2, 2, 6},
        {"type 0", 0, 0x1 | kBlendF16, false, 0, 0, 39, 39},
        {"float main attribute, type 1", 1, 0x1, false, Scene::kAttrFloatMain, 1, 2, 39},
        {"float main attribute, type 0", 0, 0x1, true, Scene::kAttrFloatMain, 0, 40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are written in every round, so nothing carries over from the case before.
        mRender->mBlendTargetFormats = c.blendable;
        mRender->mGammaCorrectRead = c.gammaRead;
        auto scene = makeScene(c.colourType, 0, c.attributes);
        EXPECT_EQ(scene->mColorType, c.type);
        ASSERT_NE(scene->mpRTMainTarget, nullptr);
        ASSERT_NE(scene->mpPostTarget, nullptr);
        EXPECT_EQ(scene->mpRTMainTarget->getFormat(), c.mainFormat);
        EXPECT_EQ(scene->mpPostTarget->getFormat(), c.postFormat);
    }
}

TEST_F(DrawSceneTest, TheLightAccumulationFormatTable) {
    // The request is passed by pointer and may be rewritten: request is the value going in,
    // requestAfter the value left behind.
    struct Case {
        u32 request;
        u32 count;
        u32 blendable;
        u32 colourType;
        u32 format;
        u32 requestAfter;
    };
    // In these rows requests 1 and 2 turn into 3 when no wanted format blends, as in {2, 1, 0, 2},
    // which yields 39 and 3. With three targets request 1 also gets 39 but stays 1. The two-target
    // fallback depends on the colour type: with only the RGB10A2 bit set, type 2 gets 6 and keeps
    // its request, while type 1 gets 39 and the request becomes 3.
    const Case cases[] = {
        {4, 1, 0xF, 2, 39, 4},      // requests above 3 take 39 as they are
        {1, 1, kBlendF16, 1, 2, 1}, // one target: half floats when they blend
        {1, 0, 0, 1, 39, 3},
        {2, 1, 0, 2, 39, 3},
        {1, 2, 0x8 | kBlendF16, 1, 38, 1}, // two targets: request 1 prefers the packed format
        {1, 2, kBlendF16, 1, 2, 1},
        {2, 2, 0x8 | kBlendF16, 1, 2, 2}, // request 2 prefers half floats
        {2, 2, 0x8, 1, 38, 2},
        {1, 2, kBlendRGB10A2, 2, 6, 1}, // the fallback
        {1, 2, kBlendRGB10A2, 1, 39, 3},
        {2, 2, 0, 2, 39, 3},
        {1, 3, 0xF, 2, 39, 1}, // more targets than the rules know
        {0, 1, 0xF, 2, 39, 0},
        {3, 2, kBlendRGB10A2, 2, 6, 3},
        {0, 2, kBlendRGB10A2, 1, 39, 0},
        {3, 3, 0xF, 2, 39, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "q " << c.request << " n " << c.count << " B " << c.blendable
                                        << " type " << c.colourType);
        // A copy, because the function writes through the pointer and the table is const.
        u32 request = c.request;
        EXPECT_EQ(Scene::lightAccumulationFormat(&request, c.count, c.colourType, c.blendable), c.format);
        EXPECT_EQ(request, c.requestAfter);
    }

    // A scene records the request it could not meet and makes its targets in the fallback format.
    mRender->mBlendTargetFormats = 0x1;
    auto scene = makeScene(0, 0, Scene::kAttrDeferred, 1, 1);
    // The field holds the adjusted request, not a texture format. Request 1 with one target needs
    // the F16 bit, which mask 0x1 lacks, so 3 is stored here while the texture itself has format
    // 39.
    EXPECT_EQ(scene->mLightAccumulationFormat, 3u);
    ASSERT_NE(scene->mpLightAccumulation0, nullptr);
    EXPECT_EQ(scene->mpLightAccumulation0->getFormat(), 39u);
    EXPECT_EQ(scene->mpLightAccumulation1, nullptr);
}

// The expected binding of one pass, by field.
struct ScenePassRow {
    // A null member pointer means the scene must report nothing in that slot. The others are
    // resolved against the scene under test and compared as texture pointers, so two fields that
    // hold the same texture are interchangeable in a row.
    u32 pass;
    Texture* Scene::*t0;
    Texture* Scene::*t1;
    Texture* Scene::*depth;
    Texture* Scene::*result;
    // Compared as a whole number. A pass that binds nothing has 0 and a plain one 3. In the
    // reduction scene, passes 8, 9 and 18, which use the reduction depth, have 35 (3 + 0x20), and
    // passes 11 and 12 have 67 (3 + 0x40).
    u32 flags;
};

// Gives null both for a missing texture and for one without colour views, so the result can be
// compared with the scene's answer without further checks.
nDraw::RenderTargetView* colourViewOf(const Texture* texture) {
    return texture != nullptr && texture->mpRenderTargetViews != nullptr ? texture->mpRenderTargetViews[0]
                                                                         : nullptr;
}

nDraw::DepthStencilView* depthViewOf(const Texture* texture) {
    return texture != nullptr && texture->mpDepthStencilViews != nullptr ? texture->mpDepthStencilViews[0]
                                                                         : nullptr;
}

// Asks the scene twice for each pass, through the single-slot getters and through getPassTargets,
// and both must match the row. A failed ASSERT returns from this helper only: the remaining rows
// are skipped, but the calling test carries on.
void expectPasses(const Scene& scene, const std::vector<ScenePassRow>& rows) {
    for (const ScenePassRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "pass " << row.pass);
        Texture* t0 = row.t0 ? scene.*row.t0 : nullptr;
        Texture* t1 = row.t1 ? scene.*row.t1 : nullptr;
        Texture* depth = row.depth ? scene.*row.depth : nullptr;
        Texture* result = row.result ? scene.*row.result : nullptr;
        if (row.t0) {
            ASSERT_NE(t0, nullptr); // the table names a target the scene must have made
        }
        EXPECT_EQ(scene.getPassTexture(row.pass, 0), t0);
        EXPECT_EQ(scene.getPassTexture(row.pass, 1), t1);
        // No tested pass binds more than two colour targets, so slot 2 must be empty.
        EXPECT_EQ(scene.getPassTexture(row.pass, 2), nullptr);
        EXPECT_EQ(scene.getPassDepth(row.pass), depth);
        EXPECT_EQ(scene.getPassResult(row.pass), result);
        EXPECT_EQ(scene.getRenderTarget(row.pass, 0), colourViewOf(t0));

        const Scene::PassTargets targets = scene.getPassTargets(row.pass);
        const u32 colours = (t0 ? 1u : 0u) + (t1 ? 1u : 0u);
        EXPECT_EQ(targets.colourCount, colours);
        if (t0) {
            // This also applies to rows that name a depth texture as t0, such as passes 2, 3 and
            // 17: that texture must carry a colour view as well as a depth view.
            ASSERT_NE(colourViewOf(t0), nullptr);
            EXPECT_EQ(targets.colour[0], colourViewOf(t0));
        }
        if (t1) {
            EXPECT_EQ(targets.colour[1], colourViewOf(t1));
        }
        EXPECT_EQ(targets.depth, depthViewOf(depth));
        // Without this check a depth texture that has no view would pass, since the comparison
        // above would find null on both sides.
        if (depth) {
            EXPECT_NE(targets.depth, nullptr);
        }
        EXPECT_EQ(targets.flags, row.flags);
    }
}

TEST_F(DrawSceneTest, EveryPassOfADeferredSceneWithStencilReductionAndBackFaces) {
    const u32 attributes = Scene::kAttrDeferred | Scene::kAttrTransparentDeferred | Scene::kAttrStencilView |
                           Scene::kAttrReduction | Scene::kAttrBackFaceDepth;
    // The count of 2 is what makes the second light accumulation targets, both the full-size one
    // and the transparent one.
    auto scene = makeScene(0, 0, attributes, 2, 3, 0);
    EXPECT_TRUE(scene->mReduction);
    // The extra depth fields are the depth-stencil target again.
    EXPECT_EQ(scene->mpMainDepth, scene->mpDepthStencil);
    EXPECT_EQ(scene->mpSecondDepth, scene->mpDepthStencil);
    ASSERT_NE(scene->mpStencil, nullptr);
    EXPECT_EQ(scene->mpTransDepth, nullptr); // mode 0: the transparent passes use the reduction depth
    ASSERT_NE(scene->mpReductionDepth, nullptr);
    // The transparent colour targets are halved along with the depth they are bound with in passes
    // 8 and 9, so the sizes within a pass match.
    EXPECT_EQ(scene->mpReductionDepth->getWidth(), kSceneTestWidth / 2);
    EXPECT_EQ(scene->mpGBufferTrans->getWidth(), kSceneTestWidth / 2);
    EXPECT_EQ(scene->mpLightAccumulationTrans1->getHeight(), kSceneTestHeight / 2);

    using S = Scene;
    // Passes 7 and 9 bind two colour targets but report only the first as their result. Passes
    // that draw into an mpRT target report its plain partner instead, and depth-only results stay
    // null. Pass 19 is the one drawing pass here without depth.
    std::vector<ScenePassRow> rows = {
        {0, nullptr, nullptr, nullptr, nullptr, 0},
        {1, nullptr, nullptr, nullptr, nullptr, 0},
        {2, &S::mpBackFaceDepthStencil, nullptr, &S::mpBackFaceDepthStencil, nullptr, 3},
        {3, &S::mpDepthStencil, nullptr, &S::mpDepthStencil, nullptr, 3},
        {4, &S::mpGBuffer, nullptr, &S::mpDepthStencil, &S::mpGBuffer, 3},
        {5, &S::mpGBuffer, nullptr, &S::mpDepthStencil, &S::mpGBuffer, 3},
        {6, nullptr, nullptr, nullptr, nullptr, 0}, // no light mask
        {7, &S::mpLightAccumulation0, &S::mpLightAccumulation1, &S::mpDepthStencil, &S::mpLightAccumulation0,
         3},
        {8, &S::mpGBufferTrans, &S::mpDSFBufferTrans, &S::mpReductionDepth, &S::mpGBufferTrans, 35},
        {9, &S::mpLightAccumulationTrans0, &S::mpLightAccumulationTrans1, &S::mpReductionDepth,
         &S::mpLightAccumulationTrans0, 35},
        {10, nullptr, nullptr, nullptr, nullptr, 0}, // no ambient mask
        {11, &S::mpRTMainTarget, nullptr, &S::mpDepthStencil, &S::mpMainTarget, 67},
        {12, &S::mpRTMainTarget, nullptr, &S::mpDepthStencil, &S::mpMainTarget, 67},
        {17, &S::mpDepthStencil, nullptr, &S::mpDepthStencil, nullptr, 3},
        {18, &S::mpMainTargetReduction, nullptr, &S::mpReductionDepth, &S::mpMainTargetReduction, 0x23},
        {19, &S::mpRTMainTarget, nullptr, nullptr, &S::mpMainTarget, 3},
    };
    // Same bindings as passes 11 and 12, but with the plain flags 3 instead of 67.
    for (u32 pass = 13; pass <= 16; ++pass)
        rows.push_back({pass, &S::mpRTMainTarget, nullptr, &S::mpDepthStencil, &S::mpMainTarget, 3});
    for (u32 pass = 20; pass <= 23; ++pass)
        rows.push_back({pass, &S::mpRTPostTarget, nullptr, &S::mpDepthStencil, &S::mpPostTarget, 3});
    // These numbers bind nothing, yet the queries must still answer for them. With them the table
    // covers all of 0 to 31.
    for (u32 pass = 24; pass <= 31; ++pass)
        rows.push_back({pass, nullptr, nullptr, nullptr, nullptr, 0});
    expectPasses(*scene, rows);

    // A result override replaces the light accumulation as pass 7's result, not as its target.
    scene->mpPass7Result = scene->mpGBuffer;
    EXPECT_EQ(scene->getPassResult(7), scene->mpGBuffer);
    EXPECT_EQ(scene->getPassTexture(7, 0), scene->mpLightAccumulation0);
    // The field only borrows the G-buffer, which the scene already holds in mpGBuffer, so it is
    // cleared before the scene is destroyed.
    scene->mpPass7Result = nullptr;
}

TEST_F(DrawSceneTest, APlainSceneBindsColourOnlyInPass19AndNothingInPasses0And1) {
    // Transparent-lighting mode 2 makes full-size transparent targets with their own depth; the
    // transparent passes then carry the plain flags.
    auto scene = makeScene(0, 0,
                           Scene::kAttrDeferred | Scene::kAttrTransparentDeferred | Scene::kAttrLightMask |
                               Scene::kAttrAmbientMask,
                           1, 3, 2);
    ASSERT_NE(scene->mpTransDepth, nullptr);
    EXPECT_EQ(scene->mpGBufferTrans->getWidth(), kSceneTestWidth);
    EXPECT_EQ(scene->mpLightAccumulationTrans1, nullptr);

    using S = Scene;
    // Multisampling is off, so mpMainDepth and mpDepthStencil are the same texture and the rows
    // cannot tell them apart. Without reduction, pass 18 falls back to the full-size main target,
    // and its flags drop from 0x23 to 3.
    std::vector<ScenePassRow> rows = {
        {0, nullptr, nullptr, nullptr, nullptr, 0},
        {1, nullptr, nullptr, nullptr, nullptr, 0},
        {2, nullptr, nullptr, nullptr, nullptr, 0},                      // no back faces
        {3, &S::mpZPrepassTarget, nullptr, &S::mpMainDepth, nullptr, 3}, // no stencil view
        {6, &S::mpLightMask, nullptr, &S::mpDepthStencil, &S::mpLightMask, 3},
        {7, &S::mpLightAccumulation0, nullptr, &S::mpDepthStencil, &S::mpLightAccumulation0, 3},
        {8, &S::mpGBufferTrans, &S::mpDSFBufferTrans, &S::mpTransDepth, &S::mpGBufferTrans, 3},
        {10, &S::mpAmbientMask, nullptr, &S::mpDepthStencil, &S::mpAmbientMask, 3},
        {11, &S::mpRTMainTarget, nullptr, &S::mpMainDepth, &S::mpMainTarget, 3},
        {18, &S::mpRTMainTarget, nullptr, &S::mpMainDepth, &S::mpMainTarget, 3}, // no reduction
        {19, &S::mpRTMainTarget, nullptr, nullptr, &S::mpMainTarget, 3},
    };
    expectPasses(*scene, rows);
    EXPECT_EQ(scene->getPassTargets(9).colourCount, 1u); // one transparent accumulation target
}

TEST_F(DrawSceneTest, ATargetThatCannotBeAllocatedLeavesItsPassesEmpty) {
    // The first allocation of the texture class is the Z-prepass target.
    RecordingAllocator allocator;
    // Calls are counted from 0, so this makes the very first allocation return null and lets the
    // later ones through.
    allocator.failCall = 0;
    ScopedAllocatorEntry entry(kMemDefault, &allocator);
    // The scene sits on the stack, so the object itself takes no allocation that could use up call
    // 0. It is declared after the allocator entry and so destroyed before it, which means its
    // targets are freed while the recording allocator is still installed.
    Scene scene(kSceneTestWidth, kSceneTestHeight, 0, 0, 0, 0.0f, 0, 1, 3, 0);
    ASSERT_FALSE(allocator.calls.empty());
    EXPECT_EQ(allocator.calls[0].result, nullptr);
    EXPECT_EQ(scene.mpZPrepassTarget, nullptr);
    // Both passes draw into the Z-prepass target. When it is missing they give up their depth too,
    // although a depth target exists, as pass 11 shows below.
    for (const u32 pass : {3u, 17u}) {
        EXPECT_TRUE(scene.getPassTargets(pass).empty()) << pass;
        EXPECT_EQ(scene.getPassDepth(pass), nullptr) << pass;
    }
    // The other targets are there.
    EXPECT_EQ(scene.getPassTargets(11).colourCount, 1u);
    EXPECT_NE(scene.getPassTargets(11).depth, nullptr);
}

TEST_F(DrawSceneTest, ScenesOfEqualSizeShareTheirSharedTargets) {
    const u32 attributes = Scene::kAttrLightMask | Scene::kAttrDeferred;
    auto first = makeScene(0, 0, attributes);
    auto second = makeScene(0, 0, attributes);
    const struct {
        const char* name;
        Texture* Scene::*field;
    } shared[] = {
        {"ZPrepass", &Scene::mpZPrepassTarget},
        {"LightMask", &Scene::mpLightMask},
        {"GBuffer", &Scene::mpGBuffer},
        {"LightAccumulation0", &Scene::mpLightAccumulation0},
    };
    for (const auto& target : shared) {
        SCOPED_TRACE(target.name);
        Texture* a = (*first).*target.field;
        Texture* b = (*second).*target.field;
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Each scene has its own Texture object and only the device texture behind it is common,
        // so either scene can drop its object without touching the other's.
        EXPECT_NE(a, b);
        ASSERT_NE(a->mpD3DTexture, nullptr);
        EXPECT_EQ(a->mpD3DTexture, b->mpD3DTexture); // one device texture
    }
    // The scene's own targets stay its own.
    EXPECT_NE(first->mpRTMainTarget->mpD3DTexture, second->mpRTMainTarget->mpD3DTexture);
    // A post target of the main target's description shares it within one scene.
    EXPECT_EQ(first->mpRTPostTarget->mpD3DTexture, first->mpRTMainTarget->mpD3DTexture);
    // This holds because type 0 gives main and post the same format, 39. A scene with main format
    // 2 and post format 6 has two different descriptions to match.
    EXPECT_EQ(first->mpPostTarget->mpD3DTexture, first->mpMainTarget->mpD3DTexture);

    // Another size is another target.
    Scene half(kSceneTestWidth / 2, kSceneTestHeight / 2, 0, 0, attributes, 0.0f, 0, 1, 3, 0);
    // The same attributes at 32 by 24 must not pick up the 64 by 48 device texture, so size is
    // part of what makes two targets shareable.
    EXPECT_NE(half.mpLightMask->mpD3DTexture, first->mpLightMask->mpD3DTexture);
}

TEST_F(DrawSceneTest, TheDestructorReleasesEveryTarget) {
    // Taken before any scene exists and compared again after both are gone. A difference is
    // checked rather than zero, because the render system may hold resources of its own.
    const u32 before = mRender->deviceResourceCount();
    const u32 attributes = 0x4 | 0x8 | 0x10 | 0x20 | 0x200 | 0x2000 | 0x4000 | 0x10000 | 0x20000;
    {
        auto first = makeScene(2, 0, attributes, 2);
        auto second = makeScene(2, 0, attributes, 2); // shares the first one's shared targets
        EXPECT_GT(mRender->deviceResourceCount(), before);
        // The first scene made the shared targets and the second only joined them, so destroying
        // the maker first tests the order in which a shared texture could be lost too early.
        first.reset();
        // The second scene's shared targets outlive the first scene.
        ASSERT_NE(second->mpLightMask, nullptr);
        EXPECT_NE(second->mpLightMask->mpD3DTexture, nullptr);
    }
    EXPECT_EQ(mRender->deviceResourceCount(), before);
    EXPECT_EQ(mRender->deferredCount(), 0u);

    // Nothing of the old scenes is left in the registry: a new one makes its shared targets anew.
    auto fresh = makeScene(0, 0, Scene::kAttrLightMask);
    ASSERT_NE(fresh->mpLightMask, nullptr);
    // A null share source marks a texture that made its own device texture instead of taking over
    // another's.
    EXPECT_EQ(fresh->mpLightMask->mpShareSource, nullptr);
}

TEST_F(DrawSceneTest, TheFactoryScene) {
    // The factory hands back a base pointer that the caller owns. The cast below is valid because
    // the object comes from Scene's own type descriptor.
    std::unique_ptr<DvObject> object(Scene::sDTI.newInstance());
    ASSERT_NE(object, nullptr);
    auto* scene = static_cast<Scene*>(object.get());
    EXPECT_TRUE(scene->isKindOf(&nDraw::Resource::sDTI));
    EXPECT_EQ(scene->mColorType, 1u);
    EXPECT_EQ(scene->mLightAccumulationCount, 1u);
    // The same request that makeScene passes by default, and the value lightAccumulationFormat
    // falls back to.
    EXPECT_EQ(scene->mLightAccumulationFormat, 3u);
    EXPECT_EQ(scene->mClearColor, 0u);
    // No size, nothing to draw into.
    EXPECT_EQ(scene->mpRTMainTarget, nullptr);
    EXPECT_EQ(scene->mpZPrepassTarget, nullptr);
    // A scene without targets must still answer for each of the 32 pass numbers with an empty set
    // instead of reading through null fields.
    for (u32 pass = 0; pass < 32; ++pass)
        EXPECT_TRUE(scene->getPassTargets(pass).empty()) << pass;

    DvPropertyList list;
    scene->registerProperties(&list);
    std::vector<std::string> names;
    for (u32 i = 0; i < list.count(); ++i)
        names.push_back(list.getAt(i)->mName);
    // The order counts as well as the names, since the two lists are compared element by element.
    const std::vector<std::string> expected = {"Scene Textures",
                                               "mpRTPostTarget",
                                               "mpRTMainTarget",
                                               "mpPostTarget",
                                               "mpMainTarget",
                                               "mpHDRTarget",
                                               "mpLightMask",
                                               "mpAmbientMask",
                                               "mpDepthStencil",
                                               "mpStencil",
                                               "mpBlendTarget",
                                               "mpMainTargetReduction",
                                               "mpGBuffer",
                                               "mpLightAccumulation0",
                                               "mpLightAccumulation1",
                                               "mpGBufferTrans",
                                               "mpDSFBufferTrans",
                                               "mpLightAccumulationTrans0",
                                               "mpLightAccumulationTrans1",
                                               "mpTempDistortionTex",
                                               "mpBackFaceDepthStencil",
                                               "mClearColor",
                                               "mHDREmphasis"};
    // This has to be an ASSERT: with a shorter list, the iterator arithmetic below would reach
    // before the start of the vector, which is undefined behaviour.
    ASSERT_GE(names.size(), expected.size());
    // Only the tail of the list is compared, so properties registered ahead of this group may
    // change without failing the test.
    EXPECT_EQ(std::vector<std::string>(names.end() - static_cast<long>(expected.size()), names.end()),
              expected);
}

TEST_F(RenderFrameFixture, ThePrimarySceneFollowsTheSceneDescription) {
    sRender& render = makeRender(false);
    ASSERT_NE(render.mpPrimaryScene, nullptr);
    // A reference to the render system's own scene, not a copy, so the checks after setHDREmphasis
    // below see the changed value.
    const Scene& scene = *render.mpPrimaryScene;
    EXPECT_EQ(scene.getAttributes() & Scene::kAttrPrimary, Scene::kAttrPrimary);
    // The primary bit is masked out on both sides because the scene must have it whether or not
    // the description sets it. The other attribute bits must come through unchanged.
    EXPECT_EQ(scene.getAttributes() & ~Scene::kAttrPrimary, render.mSceneAttribute & ~Scene::kAttrPrimary);
    EXPECT_EQ(scene.mClearColor, 0xFF404040u);
    ASSERT_NE(scene.mpRTMainTarget, nullptr);
    EXPECT_EQ(scene.mpRTMainTarget->getWidth(), static_cast<u32>(render.mScreenSize.x));
    EXPECT_EQ(scene.mpRTMainTarget->getHeight(), static_cast<u32>(render.mScreenSize.y));

    render.setHDREmphasis(0.75f);
    // The setter has to reach the existing scene; storing the value in the render system for the
    // next scene would not be enough.
    EXPECT_EQ(scene.mHDREmphasis, 0.75f);
    EXPECT_EQ(render.getHDREmphasis(), 0.75f);
}

} // namespace
