/*
 * Draws a shadow-receiving water grid through drawShadow into a recording context and checks the
 * commands it leaves there, so the pixels themselves are not examined. For each cascade the water
 * is rendered from the light into a 256 x 256 target and blurred across into a copy, then blurred
 * back into an atlas band or, with one cascade, into the light target. A final mask draw from the
 * camera samples that result. The fixture prepares the water and context, supplyShadow must run
 * before drawShadow when shadows are wanted, and loops that draw repeatedly replace the context so
 * that each pass reads only its own commands.
 */
#include "engine/scene/water/tests/water_draw_fixture.h"

#include <cstring>
#include <limits>

namespace water_shadow_test {

using namespace water_draw_test;

// A water grid receiving shadows, drawn into a 1280 x 720 target with the whole of it as the
// viewport; each test supplies the shadow unit's map, mode, cascade count and cascade matrices.
class WaterShadowTest : public WaterDrawTest {
protected:
    WaterShadowTest() {
        // Resolution 2 goes with the 640 x 360 mask expected below, half of the 1280 x 720 target
        // each way.
        mWater.setResolution(2);
        mWater.setDynamicReflection(true); // the full-screen target the camera view draws into
        mWater.setShadowReceiveEnable(true);
        mWater.buildGridMesh();
        d().setRenderTarget(firstViewOf(mWater.mpReflectionMap), nullptr, 0);
        d().setViewport(0, 0, 1280, 720);
        const Matrix44 view = identityMatrix();
        const Matrix44 projection = makePerspectiveFovRH(1.0f, 1000.0f, 1.0f, 16.0f / 9.0f);
        const s32 viewport[4] = {0, 0, 1280, 720};
        d().setViewProjection(&view, &projection, viewport, 1000.0f);
    }
    // Gives the non-const view that setRenderTarget is called with. It reads through t unchecked,
    // so the texture must already exist with at least one view.
    static nDraw::RenderTargetView* firstViewOf(nDraw::Texture* t) { return t->mpRenderTargetViews[0]; }

    // What the scene's shadow unit leaves in the context: its map, mode and cascade count, and
    // cascade i's texture-space matrix the identity moved i along the depth.
    void supplyShadow(f32 mode, f32 cascades) {
        d().setTexture(WP::kShadowMap, &mShadowMap);
        f32* info = d().allocConstants(WP::kShadowInfo);
        // A fatal assertion returns from this helper only, which is why the helper is void; the
        // calling test carries on after it.
        ASSERT_NE(info, nullptr);
        info[0] = mode;
        info[1] = cascades;
        f32* matrices = d().allocConstants(WP::kShadowMatrices);
        ASSERT_NE(matrices, nullptr);
        // The matrices start at float 12 and take 16 floats each. Stepping by 5 lands on the
        // diagonal: cascade 1 writes floats 28, 33, 38 and 43. The other entries are left as the
        // block came, so the identity relies on their being zero.
        for (u32 i = 0; i < 3; ++i)
            for (u32 r = 0; r < 4; ++r)
                matrices[12 + 16 * i + 5 * r] = 1.0f;
        // Entry 14 is row 3, column 2, the depth translation for row vectors. Giving the cascades
        // depths 0, 1 and 2 lets a test tell from a projected point's z which matrix was used.
        for (u32 i = 0; i < 3; ++i)
            matrices[12 + 16 * i + 14] = static_cast<f32>(i);
    }
    // A texture-space point through the projection a draw was recorded with.
    static Vector4 project(const Recorded& r, f32 u, f32 v) {
        // The projection is read from the constant block bound at the draw, 60 floats in, so each
        // draw is judged by its own values. The block must not be null.
        const f32* view = blockOf(r.carried[kView]);
        Matrix44 p;
        std::memcpy(&p.m[0][0], view + 60, sizeof p.m);
        const f32 in[4] = {u, v, 0.0f, 1.0f};
        f32 out[4] = {};
        // Row vector times matrix: in[k] runs down column c, which matches the translation
        // supplyShadow puts in the last row.
        for (u32 c = 0; c < 4; ++c)
            for (u32 k = 0; k < 4; ++k)
                out[c] += in[k] * p.m[k][c];
        return Vector4{out[0], out[1], out[2], out[3]};
    }
    // Copies the matching records and keeps their recorded order, so with one match per cascade,
    // entry i belongs to cascade i. The copies also let a caller pass a temporary list.
    std::vector<Recorded> into(const std::vector<Recorded>& all, const nDraw::Texture* t,
                               DrawCommandType type) {
        std::vector<Recorded> out;
        for (const Recorded& r : all)
            if (r.type == type && r.target == firstView(t))
                out.push_back(r);
        return out;
    }
    // The viewport is held as left, top, right and bottom edges, not as a size: band 1 of the
    // atlas is 0, 256, 256, 512.
    static std::vector<s32> rect(const Recorded& r) { return {r.viewport, r.viewport + 4}; }

    nDraw::Texture mShadowMap;
};

TEST_F(WaterShadowTest, ThreeCascadesFillTheAtlasBandsInOrderAndTheMaskSamplesIt) {
    ASSERT_EQ(mWater.mpShadowMap->getWidth(), 640u);
    ASSERT_EQ(mWater.mpShadowMap->getHeight(), 360u);
    supplyShadow(0.0f, 3.0f);
    mWater.drawShadow(&d());
    const std::vector<Recorded> all = recorded();

    // Each cascade: the surface from the light into the 256 x 256 target, cleared first.
    const std::vector<Recorded> light = into(all, mWater.mpTempShadowMap, DrawCommandType::IndexedDraw);
    const std::vector<Recorded> lightClears = into(all, mWater.mpTempShadowMap, DrawCommandType::Clear);
    ASSERT_EQ(light.size(), 3u);
    ASSERT_EQ(lightClears.size(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(light[i].technique, (WP::kLightSpacePass << 16) | (WP::kWaterTechnique & 0xFFFu));
        EXPECT_EQ(rect(light[i]), (std::vector<s32>{0, 0, 256, 256}));
        const f32* cascade = blockOf(light[i].carried[kCascade]);
        ASSERT_NE(cascade, nullptr);
        // The band's start and height as fractions of the map: cascade 2 of 3 starts at 0.6667 and
        // is 0.3333 high.
        EXPECT_FLOAT_EQ(cascade[3], i / 3.0f);
        EXPECT_FLOAT_EQ(cascade[4], 1.0f / 3.0f);
        EXPECT_EQ(cascade[0], -1.0f); // the rest of the block is the surface's
        const DrawClearRecord& clear = *lightClears[i].clear;
        EXPECT_EQ(clear.flags & 15u, 15u);
        EXPECT_EQ(clear.depth, 1.0f);
        EXPECT_EQ(clear.colour[3], 0.0f);
    }

    // Across into the copy, then back into band i of the atlas, stepping by the atlas's texels.
    const std::vector<Recorded> across = into(all, mWater.mpTempShadowCopy, DrawCommandType::Draw);
    const std::vector<Recorded> back = into(all, mWater.mpTempCascadeShadowMap, DrawCommandType::Draw);
    ASSERT_EQ(across.size(), 3u);
    ASSERT_EQ(back.size(), 3u);
    const std::vector<double> weights = gaussian(8.0);
    // These figures are exp(-k * k / 8) divided by its sum over the five taps: 1 / (1 + 2 * 0.8825
    // + 2 * 0.6065) is 0.2514 for the middle one. Having them written out checks the helper's
    // weights as well as the water's.
    const double fourPlaces[5] = {0.1525, 0.2218, 0.2514, 0.2218, 0.1525};
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rect(across[i]), (std::vector<s32>{0, 0, 256, 256}));
        const s32 top = static_cast<s32>(256 * i);
        EXPECT_EQ(rect(back[i]), (std::vector<s32>{0, top, 256, top + 256}));
        EXPECT_EQ(across[i].carried[kSource], reinterpret_cast<uintptr_t>(mWater.mpTempShadowMap));
        EXPECT_EQ(back[i].carried[kSource], reinterpret_cast<uintptr_t>(mWater.mpTempShadowCopy));
        const f32* h = blockOf(across[i].carried[kBlur]);
        const f32* v = blockOf(back[i].carried[kBlur]);
        ASSERT_NE(h, nullptr);
        ASSERT_NE(v, nullptr);
        for (s32 k = -2; k <= 2; ++k) {
            // Five offsets, four floats apart from float 4, with the weights laid out likewise
            // from float 48. Tap k = 1 is at float 16.
            EXPECT_NEAR(h[4 + 4 * (k + 2)], k / 256.0, 1e-7) << k;
            // The atlas stacks three 256-texel bands, so one texel is 1/768 of its height; a step
            // of 1/256 would skip over three.
            EXPECT_NEAR(v[4 + 4 * (k + 2)], k / 768.0, 1e-7) << k;
            for (const f32* b : {h, v}) {
                EXPECT_NEAR(b[48 + 4 * (k + 2)], weights[k + 2], 1e-6) << k;
                EXPECT_NEAR(b[48 + 4 * (k + 2)], fourPlaces[k + 2], 5e-5) << k;
            }
        }
        EXPECT_EQ(std::vector<f32>(h, h + 4), (std::vector<f32>{0.0f, 0.0f, 1.0f, 1.0f}));
    }
    // The bands are written one after another, each after its own light render.
    auto at = [](const Recorded& r) { return r.order; };
    // All cascades share one light target and one copy, so a cascade has to reach its band before
    // the next light render overwrites them.
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_LT(at(light[i]), at(across[i]));
        EXPECT_LT(at(across[i]), at(back[i]));
        if (i > 0) {
            EXPECT_LT(at(back[i - 1]), at(light[i]));
        }
    }

    // The mask: the surface from the camera over the scaled viewport, sampling the atlas.
    const std::vector<Recorded> mask = into(all, mWater.mpShadowMap, DrawCommandType::IndexedDraw);
    const std::vector<Recorded> maskClears = into(all, mWater.mpShadowMap, DrawCommandType::Clear);
    ASSERT_EQ(mask.size(), 1u);
    ASSERT_EQ(maskClears.size(), 1u);
    EXPECT_EQ(rect(mask[0]), (std::vector<s32>{0, 0, 640, 360}));
    EXPECT_EQ(mask[0].depth, mWater.mpShadowDepth->mpDepthStencilViews[0]);
    EXPECT_EQ(mask[0].technique & 0xFFFu, WP::kScreenShadowTechnique & 0xFFFu);
    EXPECT_EQ(mask[0].carried[kShadowMapSlot], reinterpret_cast<uintptr_t>(mWater.mpTempCascadeShadowMap));
    EXPECT_EQ(mask[0].carried[kCascadeVariant], mSource.mDefaults[WP::kCascadeAtlas].value);
    EXPECT_EQ(maskClears[0].clear->flags & 0x3Fu, 0x3Fu);
    EXPECT_EQ(maskClears[0].clear->depth, 1.0f);
    // The mask draw is the very last command, after every band it samples has been written.
    EXPECT_EQ(at(mask[0]), all.size() - 1);

    // The context comes back as it was.
    EXPECT_EQ(d().mTarget.colour[0], firstViewOf(mWater.mpReflectionMap));
    EXPECT_EQ(std::vector<s32>(d().mTarget.viewport, d().mTarget.viewport + 4),
              (std::vector<s32>{0, 0, 1280, 720}));
    // The mask draw had the atlas bound in this slot, so finding the unit's own map here shows
    // that the binding was put back.
    EXPECT_EQ(d().param(WP::kShadowMap).value, reinterpret_cast<uintptr_t>(&mShadowMap));
}

TEST_F(WaterShadowTest, EachCascadeRendersItsOwnBandOfTheMapOverTheWholeTarget) {
    for (u32 n : {1u, 2u, 3u}) {
        SCOPED_TRACE(n);
        // A fresh context drops the previous count's commands, while the water and its targets
        // carry over.
        mContext = std::make_unique<TestDrawContext>();
        mSource.rewind();
        d().setRenderTarget(firstViewOf(mWater.mpReflectionMap), nullptr, 0);
        d().setViewport(0, 0, 1280, 720);
        supplyShadow(0.0f, static_cast<f32>(n));
        mWater.drawShadow(&d());
        const std::vector<Recorded> light =
            into(recorded(), mWater.mpTempShadowMap, DrawCommandType::IndexedDraw);
        ASSERT_EQ(light.size(), n);
        for (u32 i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            ASSERT_NE(blockOf(light[i].carried[kView]), nullptr);
            // Band i/n to (i+1)/n of the map's texture space fills clip space top to bottom.
            const f32 top = static_cast<f32>(i) / n, bottom = static_cast<f32>(i + 1) / n;
            // For i = 1 and n = 3 the band runs from 1/3 to 2/3: (0, 1/3) must land on (-1, 1),
            // (1, 2/3) on (1, -1), and the middle (0.5, 0.5) on (0, 0). The vertical sign flips
            // because v grows downwards and clip y upwards.
            const Vector4 corner = project(light[i], 0.0f, top);
            const Vector4 far = project(light[i], 1.0f, bottom);
            const Vector4 middle = project(light[i], 0.5f, (top + bottom) * 0.5f);
            EXPECT_NEAR(corner.x, -1.0f, 1e-5);
            EXPECT_NEAR(corner.y, 1.0f, 1e-5);
            EXPECT_NEAR(far.x, 1.0f, 1e-5);
            EXPECT_NEAR(far.y, -1.0f, 1e-5);
            EXPECT_NEAR(middle.x, 0.0f, 1e-5);
            EXPECT_NEAR(middle.y, 0.0f, 1e-5);
            // Its own cascade's matrix: the depth it moves points by.
            EXPECT_NEAR(middle.z, static_cast<f32>(i), 1e-5);
            EXPECT_NEAR(middle.w, 1.0f, 1e-5);
        }
    }
}

TEST_F(WaterShadowTest, TheMaskVariantFollowsTheModeAndTheCascades) {
    struct Case {
        f32 mode, cascades;
        u32 entry;
        u32 lightRenders;
    };
    // Modes 0 and 1 choose by count, single up to one cascade and atlas above, while modes 2 and 3
    // take the soft entry whatever the count.
    const Case cases[] = {
        {0.0f, 1.0f, WP::kCascadeSingle, 1}, {1.0f, 2.0f, WP::kCascadeAtlas, 2},
        {2.0f, 1.0f, WP::kCascadeSoft, 1},   {3.0f, 3.0f, WP::kCascadeSoft, 3},
        {0.0f, 5.0f, WP::kCascadeAtlas, 3},  // more than three: three
        {1.0f, 0.0f, WP::kCascadeSingle, 0}, // none: the mask samples what the target holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.cascades << " cascades");
        mContext = std::make_unique<TestDrawContext>();
        mSource.rewind();
        d().setRenderTarget(firstViewOf(mWater.mpReflectionMap), nullptr, 0);
        d().setViewport(0, 0, 1280, 720);
        supplyShadow(c.mode, c.cascades);
        mWater.drawShadow(&d());
        const std::vector<Recorded> all = recorded();
        EXPECT_EQ(into(all, mWater.mpTempShadowMap, DrawCommandType::IndexedDraw).size(), c.lightRenders);
        const std::vector<Recorded> mask = into(all, mWater.mpShadowMap, DrawCommandType::IndexedDraw);
        ASSERT_EQ(mask.size(), 1u);
        EXPECT_EQ(mask[0].carried[kCascadeVariant], mSource.mDefaults[c.entry].value);
        // One cascade (or none) blurs back into the light-space target and samples it.
        const nDraw::Texture* sampled =
            c.lightRenders > 1 ? mWater.mpTempCascadeShadowMap : mWater.mpTempShadowMap;
        EXPECT_EQ(mask[0].carried[kShadowMapSlot], reinterpret_cast<uintptr_t>(sampled));
        if (c.lightRenders == 1) {
            const std::vector<Recorded> back = into(all, mWater.mpTempShadowMap, DrawCommandType::Draw);
            ASSERT_EQ(back.size(), 1u);
            // Float 16 is the offset of tap k = 1. The target here is a single 256-texel square,
            // so the step is 1/256 and not the atlas's 1/768.
            EXPECT_NEAR(blockOf(back[0].carried[kBlur])[16], 1.0 / 256.0, 1e-7); // the tap one texel on
        }
    }
}

TEST_F(WaterShadowTest, NothingIsDrawnWithoutAShadowOrWithTheCameraBelow) {
    struct Case {
        const char* what;
        bool supply;
        f32 mode;
        u32 place;
        bool receive;
    };
    // Each row changes one condition from a setup that would draw. The not-a-number row matters
    // because any ordered comparison with it is false, so a check that only refuses modes above 3
    // would let it through.
    const Case cases[] = {
        {"no shadow map", false, 0.0f, 0, true},
        {"shadow mode 4", true, 4.0f, 0, true},
        {"shadow mode not a number", true, std::numeric_limits<f32>::quiet_NaN(), 0, true},
        {"camera below", true, 0.0f, 1, true},
        {"no mask target", true, 0.0f, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mContext = std::make_unique<TestDrawContext>();
        mSource.rewind();
        d().setRenderTarget(firstViewOf(mWater.mpReflectionMap), nullptr, 0);
        // The water is shared by all the cases, so both settings are written every time; otherwise
        // the camera-below place would carry into the next case and hide what that one tests.
        mWater.setShadowReceiveEnable(c.receive);
        mWater.mPlace = c.place;
        if (c.supply)
            supplyShadow(c.mode, 3.0f);
        mWater.drawShadow(&d());
        // Not even a clear may be recorded, so drawShadow has to decide before it touches any
        // target.
        EXPECT_TRUE(recorded().empty());
    }
}

} // namespace water_shadow_test
