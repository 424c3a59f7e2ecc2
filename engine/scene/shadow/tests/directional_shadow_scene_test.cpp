// The sun shadows in a small scene, recorded through the shadow base's own caster and receive passes
// on real targets: a fake sun the shadows follow, caster units that note what each caster pass
// showed them, and receivers that note what was bound for them.
#include "engine/scene/shadow/stable_shadow.h"

#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/tests/scene_selection_support.h"
#include "engine/scene/filter/filter_targets.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/shadow/light_space_shadow.h"
#include "engine/scene/shadow/shadow_receivers.h"
#include "engine/scene/shadow/shadow_render.h"
#include "engine/scene/shadow/uniform_shadow.h"
#include "engine/scene/tests/filter_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace SP = ShadowParam;

// A sun whose direction the test sets; it computes nothing of its own.
class SunSceneLight : public uInfiniteLight {
public:
    SunSceneLight() { setBeFlag(kBeAlive); }
    void move() override {}
    void lateMove() override {}
    void draw(cDraw*) override {}
};

// What one caster pass showed a caster.
struct SunSceneCast {
    u16 tagFlags;
    u32 pass;
    f32 toSun[3];
    uintptr_t lightOption, biasOption;
    Matrix44 viewProjection;
    s32 viewport[4];
    const void* colour;
};

class SunSceneCaster : public cUnit {
public:
    SunSceneCaster() {
        setDrawMode(8);
        setBeFlag(kBeAlive);
    }
    void draw(cDraw* ctx) override {
        SunSceneCast s{};
        s.tagFlags = ctx->mViewMask;
        s.pass = ctx->mPassWord & 31u;
        if (const f32* light = ctx->block(SP::kCasterLightBlock))
            std::memcpy(s.toSun, light + 5, sizeof s.toSun);
        s.lightOption = ctx->param(SP::CasterLightOption).value;
        s.biasOption = ctx->param(SP::kCasterBiasOption).value;
        s.viewProjection = *ctx->getViewProjectionMatrix();
        std::memcpy(s.viewport, ctx->mTarget.viewport, sizeof s.viewport);
        s.colour = ctx->mTarget.colour[0];
        casts.push_back(s);
    }
    std::vector<SunSceneCast> casts;
};

// What a receive pass bound for a receiver.
struct SunSceneBinding {
    uintptr_t options[4];
    uintptr_t sampler;
    uintptr_t map;
    std::vector<f32> words;
};

class SunSceneReceiver : public cUnit {
public:
    SunSceneReceiver() {
        setDrawMode(4);
        setBeFlag(kBeAlive);
    }
    void draw(cDraw* ctx) override {
        SunSceneBinding b{};
        const u32 options[4] = {SP::ReceiverOption0, SP::ReceiverOption1, SP::ReceiverOption3,
                                SP::ReceiverOption6};
        for (u32 i = 0; i < 4; ++i)
            b.options[i] = ctx->param(options[i]).value;
        b.sampler = ctx->param(SP::ShadowSamplerState).value;
        b.map = ctx->param(SP::ShadowMapTexture).value;
        if (const f32* w = ctx->block(SP::ShadowReceiverBlock))
            b.words.assign(w, w + ShadowReceiverConstants::kWords);
        bindings.push_back(b);
    }
    std::vector<SunSceneBinding> bindings;
};

class DirectionalShadowSceneTest : public SceneSelectionTest {
protected:
    DirectionalShadowSceneTest() {
        TestDrawSource& s = mSource.source;
        s.setBlock(SP::kCasterLightBlock, 8, -7.0f);
        s.setBlock(SP::kShadowInfoBlock, 4, -1.0f);
        s.setBlock(SP::kCasterBiasBlock, 4, -1.0f);
        s.setBlock(SP::kShadowBlock, 4, -1.0f);
        s.setBlock(SP::kCasterRasterBlock, 8, -1.0f);
        s.setBlock(SP::ShadowReceiverBlock, ShadowReceiverConstants::kWords, -1.0f);
        s.setBlock(SP::kBlurBlock, ShadowRenderParam::kBlurBlockWords, -1.0f);
        d().setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        d().mDrawMode = 0;
        d().mViewMask = 1;
        mDrawScene.mAttributes = nDraw::Scene::kAttrLightMask;
        mSun.mDir = {0.0f, 0.8f, 0.6f, 0.0f};
        for (auto*& caster : mCasters)
            caster = add(new SunSceneCaster);
        mReceiver = add(new SunSceneReceiver);
    }
    ~DirectionalShadowSceneTest() override { d().mpScene = nullptr; }

    uintptr_t entry(u32 index) const { return mSource.source.mDefaults[index & 0xFFFu].value; }
    // The camera frame() puts on the context: at (x, 20, 0) looking ahead and slightly down.
    void setCamera(f32 x) { mCameraX = x; }
    void applyCamera() {
        const f32 x = mCameraX;
        mCameraView =
            makeLookAtRH({x, 20.0f, 0.0f, 0.0f}, {x, 10.0f, -100.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
        mCameraProjection = makePerspectiveFovRH(1.0f, 1000.0f, 60.0f * 0.017453292f, 1.0f);
        const s32 viewport[4] = {0, 0, 640, 640};
        d().setViewProjection(&mCameraView, &mCameraProjection, viewport, 100.0f);
    }
    // One frame: the shadow follows the sun, then renders its map inside the shadow-map tag with the
    // scene bound for the receive pass.
    void frame(uShadow& shadow) {
        for (SunSceneCaster* caster : mCasters)
            caster->casts.clear();
        mReceiver->bindings.clear();
        mSource.source.rewind();
        d().setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        d().mDrawMode = 0;
        d().mViewMask = 1;
        applyCamera();
        shadow.lateMove();
        d().pushTag(1, "ShadowMaps");
        d().mpScene = &mDrawScene; // a tag forgets the scene
        shadow.draw(&d());
        d().popTag();
    }
    // A shadow following the sun, alive and drawable, with its maps.
    template <class Kind> std::unique_ptr<Kind> follower(u32 type = uShadow::kDepthMap) {
        auto shadow = std::make_unique<Kind>();
        shadow->mpTargetLight = &mSun;
        shadow->mTargetLightEnable = true;
        shadow->mShadowMapType = type;
        shadow->setBeFlag(cUnit::kBeAlive);
        shadow->init();
        return shadow;
    }
    std::vector<const DrawClearRecord*> clears() const {
        std::vector<const DrawCommand*> all;
        collect(mContext.draw->mpKeys, mContext.draw->mTagNum, all);
        std::vector<const DrawClearRecord*> out;
        for (const DrawCommand* command : all)
            if (command->type() == DrawCommandType::Clear)
                out.push_back(reinterpret_cast<const DrawClearRecord*>(command));
        return out;
    }
    std::vector<const DrawPrimitiveRecord*> draws() const {
        std::vector<const DrawCommand*> all;
        collect(mContext.draw->mpKeys, mContext.draw->mTagNum, all);
        std::vector<const DrawPrimitiveRecord*> out;
        for (const DrawCommand* command : all)
            if (command->type() == DrawCommandType::Draw)
                out.push_back(reinterpret_cast<const DrawPrimitiveRecord*>(command));
        return out;
    }

    FilterRenderDevice mDevice;
    nDraw::Scene mDrawScene;
    SunSceneLight mSun;
    SunSceneCaster* mCasters[4] = {};
    SunSceneReceiver* mReceiver = nullptr;
    Matrix44 mCameraView{}, mCameraProjection{};
    f32 mCameraX = 0.0f;

private:
    static void collect(const DrawSortKey* keys, u32 count, std::vector<const DrawCommand*>& out) {
        u8* base = const_cast<u8*>(drawFrameSource()->commandBase());
        for (u32 i = 0; i < count; ++i) {
            const auto* command = reinterpret_cast<const DrawCommand*>(drawKeyCommand(base, keys[i]));
            if (command->type() == DrawCommandType::Branch) {
                const auto* branch = reinterpret_cast<const DrawBranchRecord*>(command);
                collect(branch->keys, branch->keyCount, out);
            } else {
                out.push_back(command);
            }
        }
    }
};

TEST_F(DirectionalShadowSceneTest, StableCascadesCastIntoTheirBandsAndBindForTheReceivers) {
    setCamera(0.0f);
    auto shadow = follower<uStableShadow>();
    frame(*shadow);
    ASSERT_EQ(shadow->mLightDir.y, 0.8f) << "the sun's direction";

    // Every caster is drawn once per cascade, in the cascade's band of the map.
    for (const SunSceneCaster* caster : mCasters) {
        ASSERT_EQ(caster->casts.size(), 3u);
        for (u32 i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const SunSceneCast& s = caster->casts[i];
            EXPECT_EQ(s.tagFlags, 8u);
            EXPECT_EQ(s.pass, 1u);
            EXPECT_EQ(std::vector<f32>(s.toSun, s.toSun + 3), (std::vector<f32>{-0.0f, -0.8f, -0.6f}));
            EXPECT_EQ(s.lightOption, entry(SP::CasterOutputA));
            EXPECT_EQ(s.biasOption, entry(SP::CasterBiasOff));
            EXPECT_EQ(std::vector<s32>(s.viewport, s.viewport + 4),
                      (std::vector<s32>{0, static_cast<s32>(512 * i), 512, static_cast<s32>(512 * (i + 1))}));
            EXPECT_EQ(s.colour, firstView(shadow->mpDepthMap));
        }
    }
    // Each cascade clears only its own band: colour white, depth 1.
    const auto cleared = clears();
    ASSERT_EQ(cleared.size(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cleared[i]->flags, 63u);
        EXPECT_EQ(cleared[i]->depth, 1.0f);
        EXPECT_EQ(cleared[i]->colour[0], 1.0f);
        ASSERT_NE(cleared[i]->quad, nullptr);
        const DrawTargetRecord& target = *cleared[i]->quad->records.target;
        EXPECT_EQ(target.viewport[1], static_cast<s32>(512 * i));
        EXPECT_EQ(target.viewport[3], static_cast<s32>(512 * (i + 1)));
        EXPECT_EQ(target.colour[0], firstView(shadow->mpDepthMap));
    }

    // The receive pass binds the three-cascade presets, the map and the receiver words.
    ASSERT_EQ(mReceiver->bindings.size(), 1u);
    const SunSceneBinding& b = mReceiver->bindings[0];
    EXPECT_EQ(b.options[0], entry(SP::StableCascade3));
    EXPECT_EQ(b.options[1], entry(SP::StableCascade3));
    EXPECT_EQ(b.options[2], entry(SP::PCFFilter1)) << "the default PCF kind";
    EXPECT_EQ(b.options[3], entry(SP::DirectionalOption6Preset));
    EXPECT_EQ(b.sampler, entry(SP::StandardSampler));
    EXPECT_EQ(b.map, reinterpret_cast<uintptr_t>(shadow->mpDepthMap));
    ASSERT_EQ(b.words.size(), ShadowReceiverConstants::kWords);
    EXPECT_EQ(b.words[6], -0.8f);
    EXPECT_NEAR(b.words[8], 107.2f, 0.01f);
    EXPECT_NEAR(b.words[9], 270.1f, 0.01f);
    EXPECT_NEAR(b.words[10], 1000.0f, 0.02f);
    EXPECT_EQ(b.words[11], 1.0f / 8192.0f);
    EXPECT_EQ(b.words[68], 512.0f) << "the base's map width";
    EXPECT_EQ(b.words[69], 1536.0f);
    EXPECT_EQ(b.words[85], 1024.0f);
    // Receiver matrix 1 and the caster pass of cascade 1 see a world point at the same texel.
    const Vector4 p{5.0f, 0.0f, -150.0f, 1.0f};
    Matrix44 m;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            m.m[r][c] = b.words[28 + r * 4 + c];
    const Vector4 uv = rowTimesMatrix(p, m);
    const Vector4 clip = rowTimesMatrix(p, mCasters[0]->casts[1].viewProjection);
    EXPECT_NEAR(uv.x / uv.w, 0.5f * clip.x / clip.w + 0.5f, 1e-4f);
    EXPECT_NEAR(uv.y / uv.w, (3.0f - clip.y / clip.w) / 6.0f, 1e-4f);
    EXPECT_EQ(mSource.source.checkBlockGuards(), "");
}

TEST_F(DirectionalShadowSceneTest, ASubTexelCameraStepLeavesEveryCascadeUnchanged) {
    setCamera(0.0f);
    auto shadow = follower<uStableShadow>();
    mSun.mDir = {0.0f, 1.0f, 0.0f, 0.0f}; // overhead: moving along x stays across the light
    frame(*shadow);
    ASSERT_EQ(mCasters[0]->casts.size(), 3u);
    // The first cascade's texel: its width over the map. Half a texel in, steps of up to 0.3 stay
    // inside one texel of every cascade.
    const f32 texel = 2.0f / mCasters[0]->casts[0].viewProjection.m[0][0] / 512.0f;
    setCamera(0.5f * texel);
    frame(*shadow);
    const std::vector<SunSceneCast> first = mCasters[0]->casts;
    for (f32 step : {0.1f, 0.2f, 0.3f}) {
        SCOPED_TRACE(step);
        setCamera((0.5f + step) * texel);
        frame(*shadow);
        ASSERT_EQ(mCasters[0]->casts.size(), 3u);
        for (u32 i = 0; i < 3; ++i)
            for (u32 r = 0; r < 4; ++r)
                for (u32 c = 0; c < 4; ++c)
                    EXPECT_EQ(mCasters[0]->casts[i].viewProjection.m[r][c], first[i].viewProjection.m[r][c])
                        << i << " [" << r << "][" << c << "]";
    }
}

// Two hundred casters under the sun while the camera creeps sideways a tenth of the finest texel a
// frame, 300 frames: every caster is drawn into all three bands each frame, and a cascade's camera
// moves only when the camera's travel crosses a whole texel of that cascade, then by one texel.
TEST_F(DirectionalShadowSceneTest, ACreepingCameraMovesEachCascadeOnlyByWholeTexels) {
    std::vector<SunSceneCaster*> casters(std::begin(mCasters), std::end(mCasters));
    while (casters.size() < 200)
        casters.push_back(add(new SunSceneCaster));
    // frame() forgets what the fixture's own four saw; these forget the rest.
    auto frameAll = [&](uShadow& shadow) {
        for (SunSceneCaster* caster : casters)
            caster->casts.clear();
        frame(shadow);
    };
    auto shadow = follower<uStableShadow>();
    // The default sun (0, 0.8, 0.6): moving along x goes straight across the light.
    setCamera(0.0f);
    frameAll(*shadow);
    ASSERT_EQ(casters.back()->casts.size(), 3u);
    f64 texel[3];
    for (u32 i = 0; i < 3; ++i)
        texel[i] = 2.0 / std::fabs(casters[0]->casts[i].viewProjection.m[0][0]) / 512.0;
    ASSERT_GT(texel[2], 4.0 * texel[0]) << "the far cascade covers more per texel";

    constexpr u32 kFrames = 300;
    const f64 step = 0.1 * texel[0];
    Matrix44 last[3];
    u32 changes[3] = {};
    for (u32 f = 0; f < kFrames; ++f) {
        setCamera(static_cast<f32>((0.5 + 0.1 * f) * texel[0]));
        frameAll(*shadow);
        for (const SunSceneCaster* caster : casters)
            ASSERT_EQ(caster->casts.size(), 3u) << "frame " << f;
        for (u32 i = 0; i < 3; ++i) {
            SCOPED_TRACE("frame " + std::to_string(f) + " cascade " + std::to_string(i));
            const Matrix44& m = casters[0]->casts[i].viewProjection;
            EXPECT_EQ(std::memcmp(&casters.back()->casts[i].viewProjection, &m, sizeof m), 0)
                << "every caster sees one camera a cascade";
            EXPECT_EQ(casters.back()->casts[i].viewport[1], static_cast<s32>(512 * i));
            if (f > 0 && std::memcmp(&m, &last[i], sizeof m) != 0) {
                ++changes[i];
                // Size and orientation never change; the camera slides one texel (2 / 512 of clip
                // space) across the light.
                for (u32 r = 0; r < 3; ++r)
                    EXPECT_EQ(std::memcmp(m.m[r], last[i].m[r], sizeof m.m[r]), 0) << "row " << r;
                EXPECT_NEAR(std::fabs(m.m[3][0] - last[i].m[3][0]), 2.0 / 512.0, 1e-4);
                EXPECT_NEAR(m.m[3][1], last[i].m[3][1], 1e-5);
                EXPECT_NEAR(m.m[3][2], last[i].m[3][2], 1e-5);
            }
            last[i] = m;
        }
    }
    // Each cascade moved once for every texel line the travel crossed: no more (sub-texel steps
    // leave it bit for bit), no fewer (a move of several texels shows).
    const f64 travel = step * (kFrames - 1);
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(changes[i], static_cast<u32>(std::floor(travel / texel[i])));
        EXPECT_LE(changes[i], static_cast<u32>(std::ceil(travel / texel[i])));
    }
    EXPECT_GE(changes[2], 3u);
    EXPECT_EQ(mSource.source.checkBlockGuards(), "");
}

TEST_F(DirectionalShadowSceneTest, TheUniformShadowsBiasFollowsItsMapTypeAndOtherKindsTheirOwnPresets) {
    setCamera(0.0f);
    struct Case {
        const char* what;
        u32 type;
        f32 bias;
        u32 expected;
    } cases[] = {
        {"depth map, no bias", uShadow::kDepthMap, 0.0f, SP::CasterBiasOn},
        {"variance map, a bias", uShadow::kVarianceMap, 0.5f, SP::CasterBiasOff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto shadow = follower<uUniformShadow>(c.type);
        shadow->mShadowDepthBias = c.bias;
        frame(*shadow);
        ASSERT_EQ(mCasters[0]->casts.size(), 1u);
        EXPECT_EQ(mCasters[0]->casts[0].biasOption, entry(c.expected));
        EXPECT_EQ(mCasters[0]->casts[0].viewport[2], 512);
        ASSERT_EQ(mReceiver->bindings.size(), 1u);
        EXPECT_EQ(mReceiver->bindings[0].options[0], entry(SP::ReceiverOption0));
        EXPECT_EQ(mReceiver->bindings[0].options[3], entry(SP::ReceiverOption6));
    }
    // The light-space kind binds its cascade presets and sampler.
    auto lightSpace = follower<uLightSpaceShadow>();
    frame(*lightSpace);
    EXPECT_EQ(mCasters[0]->casts.size(), 3u);
    ASSERT_EQ(mReceiver->bindings.size(), 1u);
    EXPECT_EQ(mReceiver->bindings[0].options[0], entry(SP::LightSpaceCascade[0]));
    EXPECT_EQ(mReceiver->bindings[0].options[1], entry(SP::LightSpaceCascade[1]));
    EXPECT_EQ(mReceiver->bindings[0].sampler, entry(SP::LightSpaceSamplerState));
}

// The horizontal pass reads each cascade from its own band of the atlas into the scratch square;
// the vertical one writes it back into that band.
TEST_F(DirectionalShadowSceneTest, AVarianceAtlasBlursEachCascadeFromItsOwnBand) {
    setCamera(0.0f);
    auto shadow = follower<uStableShadow>(uShadow::kVarianceMap);
    ASSERT_NE(shadow->mpTempMap, nullptr);
    frame(*shadow);
    const auto all = draws();
    ASSERT_EQ(all.size(), 6u) << "two blur passes a cascade, no mips in an atlas";
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const DrawPrimitiveRecord& across = *all[2 * i];
        const DrawPrimitiveRecord& back = *all[2 * i + 1];
        EXPECT_EQ(across.records.target->colour[0], firstView(shadow->mpTempMap));
        EXPECT_EQ(back.records.target->colour[0], firstView(shadow->mpDepthMap));
        EXPECT_EQ(back.records.target->viewport[1], static_cast<s32>(512 * i));
        EXPECT_EQ(back.records.target->viewport[3], static_cast<s32>(512 * (i + 1)));
        // Vertices (x, y, u, v, s, t, colour): the first and the last corner's v.
        const DrawStreamRecord& stream = *across.records.stream;
        ASSERT_EQ(stream.strides[0], 28u);
        const u8* v = drawFrameSource()->vertexBase() + stream.offsets[0] + size_t{across.firstVertex} * 28;
        f32 top = 0.0f, bottom = 0.0f;
        std::memcpy(&top, v + 12, 4);
        std::memcpy(&bottom, v + 3 * 28 + 12, 4);
        EXPECT_FLOAT_EQ(top, static_cast<f32>(i) / 3.0f);
        EXPECT_FLOAT_EQ(bottom, static_cast<f32>(i + 1) / 3.0f);
    }
}

TEST_F(DirectionalShadowSceneTest, AShadowMappedToItsLightOrSwitchedOffDrawsNoReceivers) {
    setCamera(0.0f);
    auto shadow = follower<uStableShadow>();
    shadow->setMappedToLight(true);
    frame(*shadow);
    EXPECT_EQ(mCasters[0]->casts.size(), 3u);
    EXPECT_TRUE(mReceiver->bindings.empty());
    shadow->mDrawEnable = false;
    frame(*shadow);
    EXPECT_TRUE(mCasters[0]->casts.empty());
    EXPECT_TRUE(clears().empty());
}

} // namespace
