/*
 * Runs a water unit against a recording draw context and checks, word by word, the shader constant
 * blocks it fills and the two draws of its blur. The constant tests set fields on the unit, call
 * one setter and read the block in force back by word index. The blur tests instead read the
 * recorded draws and follow the block address each one carries. Blocks start filled with -1, so a
 * word the unit skips can be told from one it writes as 0. State carries over between calls on one
 * context, so tests that expect an absent block or an exact number of draws make a new context for
 * each case.
 */
#include "engine/render/scene_system/scene_system.h"
#include "engine/scene/water/tests/water_draw_fixture.h"
#include "engine/scene/water/tests/water_test_support.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace water_constants_test {

using namespace water_draw_test;

// Words the package fills a fresh block with before the unit writes: a word left alone reads it.
constexpr f32 kUnwritten = -1.0f;

TEST(WaterBlurDispersion, OnlyAPositiveDispersionIsTaken) {
    struct Case {
        f32 value;
        f32 kept;
    };
    // NaN has its own row because it compares false with everything: a guard that rejects `value
    // <= 0` would let it through, while one that accepts `value > 0` refuses it.
    const Case cases[] = {{0.0f, 5.0f},
                          {-2.0f, 5.0f},
                          {std::numeric_limits<f32>::quiet_NaN(), 5.0f},
                          {2.5f, 2.5f},
                          {1e-3f, 1e-3f}};
    for (const Case& c : cases) {
        // A new unit for each case, so a refused value shows the initial 5 and not what the case
        // before left behind.
        uWater w;
        w.setBlurDispersion(c.value);
        EXPECT_EQ(w.getBlurDispersion(), c.kept) << c.value;
    }
}

// The blur reads and writes the reflection map and goes through the filter target, so both must
// exist before a test calls blurTarget. The texel steps of 1/640 and 1/360 checked below depend on
// the map's size.
class WaterBlurTest : public WaterDrawTest {
protected:
    WaterBlurTest() {
        mWater.setDynamicReflection(true); // a 640 x 360 map and the filter target
    }
};

// Two rounds make one blur: the first reads the map and writes the filter target, the second reads
// that and writes the map, so the result ends up where the source was and no draw reads the
// texture it writes.
TEST_F(WaterBlurTest, BlursAcrossIntoTheFilterTargetAndBackWithinTheViewport) {
    nDraw::Texture* target = mWater.mpReflectionMap;
    ASSERT_NE(target, nullptr);
    ASSERT_NE(mWater.mpFilterTempMap, nullptr);
    ASSERT_EQ(target->getWidth(), 640u);
    ASSERT_EQ(target->getHeight(), 360u);
    // The four values are edges, not an origin and a size: on the 640 x 360 map they give 64/640 =
    // 0.1, 36/360 = 0.1, 320/640 = 0.5 and 180/360 = 0.5. Read as a width, 320 would put the right
    // edge at 384/640 = 0.6.
    d().setViewport(64, 36, 320, 180);
    mWater.blurTarget(&d(), target);

    const std::vector<Recorded> r = recorded();
    ASSERT_EQ(r.size(), 2u);
    // No dispersion is set here, so the initial 5 applies and the divisor is 2 * 5 * 5 = 50. The
    // outer tap is exp(-4/50) = 0.9231 over a sum of 4.8066, which is 0.1921.
    const std::vector<double> weights = gaussian(2.0 * 5.0 * 5.0);
    // Literal weights beside the computed ones, so a mistake in gaussian() itself can't hide. The
    // tolerance of 5e-5 used with them is half a unit in their last place.
    const double fourPlaces[5] = {0.1921, 0.2039, 0.2080, 0.2039, 0.1921};
    struct Round {
        const nDraw::RenderTargetView* into;
        const nDraw::Texture* from;
        u32 program;
        double texel;
    };
    const Round rounds[2] = {{firstView(mWater.mpFilterTempMap), target, WP::kBlurAcross, 1.0 / 640.0},
                             {firstView(target), mWater.mpFilterTempMap, WP::kBlurBack, 1.0 / 360.0}};
    for (u32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Recorded& draw = r[i];
        EXPECT_EQ(draw.type, DrawCommandType::Draw);
        EXPECT_EQ(draw.count, 4u);
        EXPECT_EQ(draw.target, rounds[i].into);
        EXPECT_EQ(draw.depth, nullptr);
        // The low twelve bits are the index under which the fixture registers a handle, so only
        // that part is compared.
        EXPECT_EQ(draw.technique & 0xFFFu, WP::kBlurTechnique & 0xFFFu);
        EXPECT_EQ(draw.carried[kSource], reinterpret_cast<uintptr_t>(rounds[i].from));
        // The draw carries the value the program handle resolves to, not the handle, so the
        // expectation is looked up in the source's defaults by the handle's index.
        EXPECT_EQ(draw.carried[kProgram], mSource.mDefaults[rounds[i].program & 0xFFFu].value);
        const f32* block = blockOf(draw.carried[kBlur]);
        ASSERT_NE(block, nullptr);
        const f32 rect[4] = {0.1f, 0.1f, 0.5f, 0.5f};
        for (u32 k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(block[k], rect[k]) << k;
        // Each tap has a four-word slot with the value in its first word: offsets at 4, 8, 12, 16
        // and 20, weights at 48 to 64. For k = -2 in the first round, word 4 holds -2/640 =
        // -0.003125. The second round puts its vertical step in the same words, so the block
        // doesn't tell the axis; the rounds differ in their program.
        for (s32 k = -2; k <= 2; ++k) {
            EXPECT_NEAR(block[4 + 4 * (k + 2)], k * rounds[i].texel, 1e-7) << k;
            EXPECT_NEAR(block[48 + 4 * (k + 2)], weights[k + 2], 1e-6) << k;
            EXPECT_NEAR(block[48 + 4 * (k + 2)], fourPlaces[k + 2], 5e-5) << k;
        }
        // The words between the taps keep the package's defaults.
        EXPECT_EQ(block[5], kUnwritten);
        // The last offset slot covers words 20 to 23, so 24 is the first word past the five taps.
        EXPECT_EQ(block[24], kUnwritten);
        // The quad's corners carry the rectangle and the default vertex colour.
        const auto* v = reinterpret_cast<const f32*>(draw.vertices);
        ASSERT_NE(v, nullptr);
        // A vertex is five words: x, y, u, v and a packed colour. The top edge, y = 1, takes the
        // smaller v, and the left-right zigzag of the corners suits a four-vertex strip.
        const f32 corners[4][4] = {
            {-1, 1, 0.1f, 0.1f}, {-1, -1, 0.1f, 0.5f}, {1, 1, 0.5f, 0.1f}, {1, -1, 0.5f, 0.5f}};
        for (u32 c = 0; c < 4; ++c) {
            for (u32 e = 0; e < 4; ++e)
                EXPECT_FLOAT_EQ(v[5 * c + e], corners[c][e]) << c << " " << e;
            u32 colour;
            // The colour is a bit pattern stored among floats, so its bytes are copied out and
            // compared as an integer.
            std::memcpy(&colour, v + 5 * c + 4, 4);
            EXPECT_EQ(colour, 0x00FFFFFFu);
        }
    }
}

TEST_F(WaterBlurTest, TheWeightsFollowTheDispersion) {
    // From narrow to nearly flat: at 0.5 the centre tap weighs about 0.787 and the outer ones
    // about 0.0003, while at 40 all five are close to 0.2.
    for (f32 dispersion : {0.5f, 1.5f, 40.0f}) {
        SCOPED_TRACE(dispersion);
        // Without a new context, recorded() would also return the draws of the earlier dispersions
        // and the count of two would fail.
        mContext = std::make_unique<TestDrawContext>();
        mSource.rewind();
        d().setViewport(0, 0, 640, 360);
        mWater.setBlurDispersion(dispersion);
        mWater.blurTarget(&d(), mWater.mpReflectionMap);
        const std::vector<Recorded> r = recorded();
        ASSERT_EQ(r.size(), 2u);
        const std::vector<double> weights = gaussian(2.0 * dispersion * dispersion);
        for (const Recorded& draw : r) {
            const f32* block = blockOf(draw.carried[kBlur]);
            ASSERT_NE(block, nullptr);
            double sum = 0.0;
            for (u32 k = 0; k < 5; ++k) {
                EXPECT_NEAR(block[48 + 4 * k], weights[k], 1e-6) << k;
                sum += block[48 + 4 * k];
            }
            // Weights that add up to 1 keep the overall brightness of the image whatever the
            // dispersion.
            EXPECT_NEAR(sum, 1.0, 1e-6);
        }
    }
}

class WaterConstantsTest : public WaterDrawTest {
protected:
    WaterConstantsTest() {
        // The bounds differ on every axis, so their centre, (100, 7, 50), shows a swapped
        // component. The fog and caustics tests both expect values taken from it.
        mWater.mBoundsMin = Vector3{-100.0f, 4.0f, -50.0f, 0.0f};
        mWater.mBoundsMax = Vector3{300.0f, 10.0f, 150.0f, 0.0f};
    }
    // Null as long as the block hasn't been written in the current context, which is how the tests
    // recognise a write that was skipped.
    const f32* block(u32 parameter) { return d().block(parameter); }
    u32 causticsEntry() { return d().param(WP::kCausticsSwitch).tag & 0xFFFu; }
};

TEST_F(WaterConstantsTest, FogTakesTheSideAskedForAndAnEmptyRangeGivesNoFog) {
    struct Case {
        bool underWater;
        f32 start, end;
        f32 start6, scale7;
    };
    // The scale is 1 / (end - start), so 100 to 300 gives 1/200 = 0.005. When the end isn't beyond
    // the start, both words become 0 and the start isn't kept: 300 to 300 gives 0 and 0, and so
    // does the reversed 500 to 100.
    const Case cases[] = {
        {true, 0.0f, 1000.0f, 0.0f, 0.001f}, {true, 300.0f, 300.0f, 0.0f, 0.0f},
        {true, 500.0f, 100.0f, 0.0f, 0.0f},  {false, 100.0f, 300.0f, 100.0f, 0.005f},
        {false, -50.0f, -50.0f, 0.0f, 0.0f},
    };
    mWater.mWaterFogColor = ColorRgba8{51, 102, 153, 255};
    mWater.mAirFogColor = ColorRgba8{255, 0, 0, 0}; // alpha 0: the block is written all the same
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.underWater << " " << c.start << "-" << c.end);
        (c.underWater ? mWater.mWaterFogStart : mWater.mAirFogStart) = c.start;
        (c.underWater ? mWater.mWaterFogEnd : mWater.mAirFogEnd) = c.end;
        mWater.setFogConstants(&d(), c.underWater);
        const f32* b = block(WP::kFogBlock);
        ASSERT_NE(b, nullptr);
        // Indexed by underWater: row 0 is the air's colour, row 1 the water's. Bytes are divided
        // by 255, so 51 becomes 0.2.
        const f32 rgba[2][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.2f, 0.4f, 0.6f, 1.0f}};
        for (u32 i = 0; i < 4; ++i)
            EXPECT_NEAR(b[i], rgba[c.underWater][i], 1e-6) << i;
        EXPECT_FLOAT_EQ(b[4], 7.0f); // the surface halfway up the bounds
        EXPECT_EQ(b[5], kUnwritten);
        EXPECT_FLOAT_EQ(b[6], c.start6);
        EXPECT_FLOAT_EQ(b[7], c.scale7);
    }
}

// A scene whose fog selection only records what it was asked, with the hooks in place before put
// back afterwards.
class RecordingFogScene {
public:
    // The hooks in place are copied first, so only applyFog is replaced and the others go on
    // working. With none in place, the rest keep their value-initialised state.
    RecordingFogScene() : mpSaved(sScene::getSelectionHooks()) {
        if (mpSaved != nullptr)
            mHooks = *mpSaved;
        // The lambda captures nothing, so what it records has to go to the static list. It notes
        // the fog block at the moment of the call, which is what lets a test check the order of
        // writes.
        mHooks.applyFog = [](sScene*, cDraw* ctx, u32 mask) {
            sCalls.push_back({ctx, mask, ctx->block(WaterParam::kFogBlock)});
        };
        // The list is static and outlives each recorder, so calls left by an earlier one are
        // dropped here.
        sCalls.clear();
        sScene::setSelectionHooks(&mHooks);
    }
    ~RecordingFogScene() { sScene::setSelectionHooks(mpSaved); }
    struct Call {
        cDraw* context;
        u32 mask;
        const f32* fogBlock; // the block in force when the scene's fog ran
    };
    static inline std::vector<Call> sCalls;

private:
    const SceneSelectionHooks* mpSaved;
    SceneSelectionHooks mHooks{};
    sScene mScene;
};

TEST_F(WaterConstantsTest, AFogColourOfNoAlphaLetsTheScenesFogSelectFirst) {
    RecordingFogScene scene;
    mWater.mWaterFogColor = ColorRgba8{10, 20, 30, 0};
    mWater.mAirFogColor = ColorRgba8{10, 20, 30, 1};
    // The air goes first, with alpha 1, the smallest that isn't zero: it must not reach the scene,
    // and it leaves a fog block in force for the hook to see in the next call.
    mWater.setFogConstants(&d(), false);
    EXPECT_TRUE(RecordingFogScene::sCalls.empty());
    mWater.setFogConstants(&d(), true);
    ASSERT_EQ(RecordingFogScene::sCalls.size(), 1u);
    EXPECT_EQ(RecordingFogScene::sCalls[0].context, &d());
    EXPECT_EQ(RecordingFogScene::sCalls[0].mask, 0u);
    // The water's block is written after the scene's selection, which saw the air's.
    const f32* block = d().block(WP::kFogBlock);
    ASSERT_NE(block, nullptr);
    // Different addresses show that the water's write took a new block and left the one the
    // scene's fog saw in place.
    EXPECT_NE(block, RecordingFogScene::sCalls[0].fogBlock);
    EXPECT_EQ(block[3], 0.0f);
    EXPECT_FLOAT_EQ(block[7], 0.001f);
}

TEST_F(WaterConstantsTest, CausticsTangentsAcrossTheLightAndTheirCross) {
    struct Case {
        Vector3 dir;
        f32 t[3];
        f32 cross[3];
    };
    // The tangent is (-y, x, 0) normalised, and the second vector is tangent x light. For (3, 4,
    // 0) the tangent is (-4, 3, 0) / 5 = (-0.8, 0.6, 0), and the cross has z = -0.8 * 4 - 0.6 * 3
    // = -5, keeping the light's length. With x and y both 0 the length is 0, and dividing by it
    // must be avoided.
    const Case cases[] = {
        {{0.0f, 1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},
        // Along z there is no tangent in the plane: it stays 0, and so does the cross.
        {{0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},
        // A tangent of length 5, normalised; the light itself is not.
        {{3.0f, 4.0f, 0.0f, 0.0f}, {-0.8f, 0.6f, 0.0f}, {0.0f, 0.0f, -5.0f}},
        {{0.0f, -1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, -1.0f}},
    };
    mWater.mAboveCausticsEnable = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dir.x << " " << c.dir.y << " " << c.dir.z);
        mWater.mAboveCausticsDir = c.dir;
        mWater.setCausticsConstants(&d(), 0);
        const f32* b = block(WP::kCausticsBlock);
        ASSERT_NE(b, nullptr);
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_NEAR(b[20 + i], c.t[i], 1e-6) << i;
            EXPECT_NEAR(b[24 + i], c.cross[i], 1e-6) << i;
        }
        // The cross is perpendicular to the light.
        EXPECT_NEAR(b[24] * c.dir.x + b[25] * c.dir.y + b[26] * c.dir.z, 0.0f, 1e-6);
    }
}

TEST_F(WaterConstantsTest, CausticsRampsRiseAndFallOverTheirDepths) {
    mWater.mBelowCausticsEnable = true;
    mWater.mBelowCausticsColor = Vector4{0.25f, 0.5f, 0.75f, 1.0f};
    mWater.mBelowCausticsIncStart = 10.0f;
    mWater.mBelowCausticsIncEnd = 60.0f;
    mWater.mBelowCausticsDecStart = 800.0f;
    mWater.mBelowCausticsDecEnd = 1200.0f;
    mWater.mBelowCausticsRange = 0.0f; // not positive: no range
    mWater.mBelowCausticsScale = 50.0f;
    mWater.setCausticsConstants(&d(), 1);
    const f32* b = block(WP::kCausticsBlock);
    ASSERT_NE(b, nullptr);
    // Each ramp is stored as a slope and an offset. The rise over 10 to 60 has slope 1/50 = 0.02
    // and offset -0.2; the fall over 800 to 1200 has slope -1/400 = -0.0025 and offset 3.
    auto rise = [&](f32 x) { return x * b[12] + b[13]; };
    auto fall = [&](f32 x) { return x * b[14] + b[15]; };
    EXPECT_NEAR(rise(10.0f), 0.0f, 1e-6);
    EXPECT_NEAR(rise(60.0f), 1.0f, 1e-6);
    EXPECT_NEAR(fall(800.0f), 1.0f, 1e-6);
    EXPECT_NEAR(fall(1200.0f), 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(b[0], 0.25f);
    EXPECT_FLOAT_EQ(b[2], 0.75f);
    const f32 centre[3] = {100.0f, 7.0f, 50.0f};
    for (u32 i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(b[4 + i], centre[i]);
    EXPECT_EQ(b[7], 0.0f);
    // The scale is stored as its reciprocal: 1/50 = 0.02.
    EXPECT_FLOAT_EQ(b[8], 0.02f);
    for (u32 i : {9u, 10u, 11u, 19u, 23u, 27u})
        EXPECT_EQ(b[i], kUnwritten) << i;
}

TEST_F(WaterConstantsTest, ADisabledSideOnlySwitchesTheCausticsOff) {
    struct Case {
        s32 side;
        bool above, below;
        bool written;
    };
    const Case cases[] = {
        {0, false, true, false}, {1, true, false, false}, {0, true, false, true},
        {1, false, true, true},  {2, false, false, true}, // any other side: above, whatever its switch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side << " " << c.above << c.below);
        // A block written by an earlier case would still be in force and make a skipped write look
        // like a done one.
        mContext = std::make_unique<TestDrawContext>();
        mWater.mAboveCausticsEnable = c.above;
        mWater.mBelowCausticsEnable = c.below;
        mWater.setCausticsConstants(&d(), c.side);
        EXPECT_EQ(block(WP::kCausticsBlock) != nullptr, c.written);
        // The two outcomes exclude each other: either the block is written, or the switch is set
        // to off and the block is left alone.
        EXPECT_EQ(causticsEntry() == WP::kCausticsOff, !c.written);
    }
}

TEST_F(WaterConstantsTest, PlaceConstantsTakeTheFarSidesCausticsAndTheNearSidesFog) {
    mWater.mAboveCausticsEnable = true;
    mWater.mBelowCausticsEnable = true;
    mWater.mAboveCausticsColor = Vector4{1.0f, 0.0f, 0.0f, 1.0f};
    mWater.mBelowCausticsColor = Vector4{0.0f, 0.0f, 1.0f, 1.0f};
    mWater.mWaterFogColor = ColorRgba8{0, 0, 255, 255};
    mWater.mAirFogColor = ColorRgba8{255, 0, 0, 255};
    mWater.mWaterFogStart = 0.0f;
    mWater.mWaterFogEnd = 1000.0f;
    mWater.mAirFogStart = 200.0f;
    mWater.mAirFogEnd = 200.0f;
    struct Case {
        u32 place;
        f32 causticsBlue; // 1 for the below side's colour
        f32 fogRed;       // 1 for the air's fog
        f32 start, scale;
    };
    // Place 0 pairs the below side's caustics with the water's fog, place 1 the above side's
    // caustics with the air's. The air's range is empty, 200 to 200, so its start and scale both
    // come out 0.
    const Case cases[] = {{0, 1.0f, 0.0f, 0.0f, 0.001f}, {1, 0.0f, 1.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        mContext = std::make_unique<TestDrawContext>();
        mWater.mPlace = c.place;
        mWater.setPlaceConstants(&d());
        const f32* caustics = block(WP::kCausticsBlock);
        const f32* fog = block(WP::kPlaceFogBlock);
        ASSERT_NE(caustics, nullptr);
        ASSERT_NE(fog, nullptr);
        EXPECT_FLOAT_EQ(caustics[2], c.causticsBlue);
        EXPECT_FLOAT_EQ(fog[0], c.fogRed);
        EXPECT_FLOAT_EQ(fog[2], 1.0f - c.fogRed);
        // This block has no surface height, so start and scale sit in words 4 and 5, not 6 and 7
        // as in the other fog block.
        EXPECT_FLOAT_EQ(fog[4], c.start);
        EXPECT_FLOAT_EQ(fog[5], c.scale);
        EXPECT_EQ(fog[6], kUnwritten);
    }
    // The far side switched off: only the switch, the fog still written.
    mContext = std::make_unique<TestDrawContext>();
    mWater.mPlace = 0;
    mWater.mBelowCausticsEnable = false;
    mWater.setPlaceConstants(&d());
    EXPECT_EQ(block(WP::kCausticsBlock), nullptr);
    EXPECT_EQ(causticsEntry(), WP::kCausticsOff);
    EXPECT_NE(block(WP::kPlaceFogBlock), nullptr);
}

TEST_F(WaterConstantsTest, SurfaceTermsFollowThePlaceAndTheViewport) {
    mWater.setDynamicReflection(true); // a 640 x 360 target to draw into
    // The rectangle is the viewport divided by the size of the bound target, so a target of known
    // size is needed: 160/640 = 0.25, 90/360 = 0.25, 480/640 = 0.75 and 360/360 = 1.
    d().setRenderTarget(mWater.mpReflectionMap->mpRenderTargetViews[0], nullptr, 0);
    d().setViewport(160, 90, 480, 360);
    mWater.mAboveFresnelExp = 0.5f;
    mWater.mAboveFresnelFactor = 2.0f;
    mWater.mAboveFresnelBias = 0.125f;
    mWater.mBelowFresnelExp = 3.0f;
    mWater.mBelowFresnelFactor = 0.75f;
    mWater.mBelowFresnelBias = -0.5f;
    // Stored as slope and offset: 1 / (300 - 100) = 0.005 and -0.5, which gives 0 at 100 and 1 at
    // 300.
    mWater.mFluctuationStart = 100.0f;
    mWater.mFluctuationEnd = 300.0f;
    struct Case {
        u32 place;
        f32 exp, factor, bias;
    };
    const Case cases[] = {{0, 0.5f, 2.0f, 0.125f}, {1, 3.0f, 0.75f, -0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        mWater.mPlace = c.place;
        mWater.setSurfaceConstants(&d());
        const f32* b = block(WP::kSurfaceBlock);
        ASSERT_NE(b, nullptr);
        EXPECT_FLOAT_EQ(b[11], c.exp);
        EXPECT_FLOAT_EQ(b[12], c.factor);
        EXPECT_FLOAT_EQ(b[13], c.bias);
        const f32 rect[4] = {0.25f, 0.25f, 0.75f, 1.0f};
        for (u32 i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(b[4 + i], rect[i]) << i;
        // The fluctuation fades in from its start to its end.
        EXPECT_NEAR(100.0f * b[2] + b[3], 0.0f, 1e-6);
        EXPECT_NEAR(300.0f * b[2] + b[3], 1.0f, 1e-6);
    }
    // An empty fluctuation range: no fade.
    mWater.mFluctuationEnd = mWater.mFluctuationStart;
    mWater.setSurfaceConstants(&d());
    // Slope 0 with offset 1 gives 1 at any distance, so the fluctuation stays at full strength. An
    // empty fog range, by contrast, gives 0.
    EXPECT_EQ(block(WP::kSurfaceBlock)[2], 0.0f);
    EXPECT_EQ(block(WP::kSurfaceBlock)[3], 1.0f);
}

TEST_F(WaterConstantsTest, WavesTurnByTheirDirectionsAndTheCellMatchesTheGrid) {
    mWater.mWaveDir = Vector4{0.0f, 90.0f, 180.0f, -45.0f};
    mWater.mWaveScale = Vector4{1000.0f, 1.0f, 0.5f, 250.0f};
    // Different x and z scales, so a cell that mixes up the axes fails.
    mWater.mScale = Vector3{2.0f, 1.0f, 3.0f, 0.0f};
    mWater.setMeshDivX(9);
    mWater.setMeshDivZ(4);
    mWater.setWaveConstants(&d());
    const f32* b = block(WP::kWaveBlock);
    ASSERT_NE(b, nullptr);
    const f32 dirs[4] = {0.0f, 90.0f, 180.0f, -45.0f};
    const f32 scales[4] = {1000.0f, 1.0f, 0.5f, 250.0f};
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const double a = dirs[i] * 3.14159265358979 / 180.0;
        // Components are grouped across the four waves: cosines in words 0 to 3, sines in 4 to 7,
        // then the second direction the same way. The 90 degree wave has (0, 1) and (-1, 0).
        EXPECT_NEAR(b[i], std::cos(a), 1e-6);
        EXPECT_NEAR(b[4 + i], std::sin(a), 1e-6);
        // The second direction is the first turned a quarter turn anticlockwise.
        EXPECT_NEAR(b[8 + i], -std::sin(a), 1e-6);
        EXPECT_NEAR(b[12 + i], std::cos(a), 1e-6);
        // The word is 2 pi divided by the wave's scale, making the scale a wavelength: 1000 gives
        // about 0.00628.
        EXPECT_NEAR(b[24 + i] * scales[i], 2.0 * 3.14159265358979, 1e-4);
    }
    // The cell: the scaled distance between neighbouring grid vertices.
    const std::vector<WaterGridVertex> v =
        water_test::bufferContents<WaterGridVertex>(mWater.mpVertexBuffer, 12);
    ASSERT_EQ(v.size(), 12u);
    EXPECT_NEAR(b[28], (v[1].x - v[0].x) * 2.0f, 1e-3);
    // Vertex 11 is past the end of the first row, so its z differs from vertex 0 by one cell. That
    // is why twelve vertices are read.
    EXPECT_NEAR(b[29], (v[11].z - v[0].z) * 3.0f, 1e-3);
    EXPECT_FLOAT_EQ(b[30], mWater.mOceanWaveFactor);
    EXPECT_EQ(b[31], kUnwritten);
}

} // namespace water_constants_test
