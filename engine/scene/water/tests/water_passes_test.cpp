/*
 * Records a water unit's depth, reflection, refraction and caustics passes and checks their
 * clears, draws, cameras and viewports. The fixture builds the unit, its maps and a camera, then
 * points the context at a map of a second unit, so commands aimed at the tested unit's maps can be
 * told from the surrounding target. The tests run a pass, take the list of recorded commands and
 * filter it by target texture and command type. The recording keeps growing within a test, so
 * those that loop over cases note its length first and drop the older entries.
 */
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_view.h"
#include "engine/scene/water/tests/water_draw_fixture.h"

#include <cstring>

namespace water_passes_test {

using namespace water_draw_test;

using Mat = double[4][4];

// A water grid whose bounds put the plane at y = 20, with both dynamic maps, seen from a camera
// above it looking down into the water. The context draws into another unit's full-screen map.
class WaterPassesTest : public WaterDrawTest {
protected:
    void SetUp() override { prepare(2, {0, 0, 1280, 720}); }

    // May be called again after SetUp, as the quarter-size test does, to replace the maps,
    // viewport and camera. The viewport must hold four values: x, y, width and height.
    void prepare(u32 resolution, std::vector<s32> viewport) {
        mScreen.setResolution(2);
        mScreen.setDynamicReflection(true);
        mWater.setResolution(resolution);
        mWater.setDynamicReflection(true);
        mWater.setDynamicRefraction(true);
        mWater.buildGridMesh();
        // The plane lies halfway between the two y bounds: (-20 + 60) / 2 = 20. The mirror matrix
        // further down depends on this value.
        mWater.mBoundsMin = Vector3{-1000.0f, -20.0f, -1000.0f, 0.0f};
        mWater.mBoundsMax = Vector3{1000.0f, 60.0f, 1000.0f, 0.0f};
        // The two fogs differ in every colour channel, so taking the wrong one shows up. Both have
        // an alpha of 255, while the maps are expected to clear to alpha 0.
        mWater.mWaterFogColor = ColorRgba8{51, 102, 153, 255};
        mWater.mAirFogColor = ColorRgba8{255, 0, 204, 255};
        d().setRenderTarget(mScreen.mpReflectionMap->mpRenderTargetViews[0], nullptr, 0);
        d().setViewport(viewport.data());
        mView = makeLookAtRH(Vector3{30.0f, 150.0f, 80.0f, 0.0f}, Vector3{-10.0f, 0.0f, -40.0f, 0.0f},
                             Vector3{0.0f, 1.0f, 0.0f, 0.0f});
        const Matrix44 projection = makePerspectiveFovRH(1.0f, 1000.0f, 1.0f, 16.0f / 9.0f);
        d().setViewProjection(&mView, &projection, viewport.data(), 1000.0f);
    }

    // Keeps recording order, so element 0 is the earliest match. A texture is recognised by its
    // first render target view, which means it must exist when this is called.
    std::vector<Recorded> into(const std::vector<Recorded>& all, const nDraw::Texture* t,
                               DrawCommandType type) {
        std::vector<Recorded> out;
        for (const Recorded& r : all)
            if (r.type == type && r.target == firstView(t))
                out.push_back(r);
        return out;
    }
    // Takes the camera from the block recorded with the draw, so each draw is judged by what it
    // carried, even if a later pass has set another view.
    static Matrix44 viewOf(const Recorded& r) {
        Matrix44 m;
        std::memcpy(&m.m[0][0], blockOf(r.carried[kView]) + kViewBlockView, sizeof m.m);
        return m;
    }
    // With row vectors the left factor acts first: product(a, b) moves a point by a and then by b.
    // The output must be a different matrix from both inputs, as it is zeroed while they are still
    // being read.
    static void product(const Mat a, const Mat b, Mat out) {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                out[i][j] = 0.0;
                for (int k = 0; k < 4; ++k)
                    out[i][j] += a[i][k] * b[k][j];
            }
    }

    uWater mScreen;
    Matrix44 mView;
};

TEST_F(WaterPassesTest, DepthPassClearsWhiteAtFarDepthThenDrawsTheSurfaceAlone) {
    mWater.drawReflection(&d());
    const std::vector<Recorded> all = recorded();
    const std::vector<Recorded> clears = into(all, mWater.mpWaterDepth, DrawCommandType::Clear);
    const std::vector<Recorded> draws = into(all, mWater.mpWaterDepth, DrawCommandType::IndexedDraw);
    ASSERT_EQ(clears.size(), 1u);
    ASSERT_EQ(draws.size(), 1u);
    const DrawClearRecord& clear = *clears[0].clear;
    // The depth of 1 is the far plane, so the surface drawn next is not hidden by anything an
    // earlier pass left in the shared depth-stencil.
    EXPECT_EQ(clear.flags, 0x3Fu);
    EXPECT_EQ(clear.depth, 1.0f);
    EXPECT_EQ(clear.stencil, 0u);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(clear.colour[i], 1.0f) << i;
    EXPECT_LT(clears[0].order, draws[0].order);
    // The technique word holds the pass number from bit 16 up and the low 12 bits of the technique
    // handle below it.
    EXPECT_EQ(draws[0].technique, (WP::kDepthPass << 16) | (WP::kWaterTechnique & 0xFFFu));
    EXPECT_EQ(draws[0].count, 286u);
    EXPECT_EQ(draws[0].depth, mWater.mpDepthStencil->mpDepthStencilViews[0]);
    // The map is drawn only after the depth it clips against.
    const std::vector<Recorded> map = into(all, mWater.mpReflectionMap, DrawCommandType::Clear);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_LT(draws[0].order, map[0].order);
    EXPECT_EQ(map[0].depth, mWater.mpDepthStencil->mpDepthStencilViews[0]);
}

// The camera the depth pass of each map is drawn from, against one computed here: the reflection
// is the camera mirrored in y = 20 (its up axis recomputed, so the view's y flips), lowered by the
// reflection clip offset; the refraction the camera raised by its offset.
TEST_F(WaterPassesTest, MapCamerasAreTheMirrorAndTheCameraShiftedByTheClipOffsets) {
    struct Case {
        f32 reflectionOffset, refractionOffset;
    };
    for (const Case c : {Case{0.0f, 0.0f}, Case{7.5f, -3.0f}}) {
        SCOPED_TRACE(c.reflectionOffset);
        mWater.mReflectionClipOffset = c.reflectionOffset;
        mWater.mRefractionClipOffset = c.refractionOffset;
        // The second case would otherwise also find the first case's draws, and the expected count
        // of two would fail.
        const size_t before = recorded().size();
        mWater.drawReflection(&d());
        mWater.drawRefraction(&d());
        std::vector<Recorded> all = recorded();
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(before));
        const std::vector<Recorded> depth = into(all, mWater.mpWaterDepth, DrawCommandType::IndexedDraw);
        ASSERT_EQ(depth.size(), 2u);

        // The last row is the translation, so a point's y becomes 40 - y: the plane at 20 stays
        // where it is and the camera height 150 becomes -110.
        Mat v, mirror = {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 40, 0, 1}};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                v[i][j] = mView.m[i][j];
        // These act on points before the view does. With an offset of 7.5 a point at y = 20 moves
        // to 12.5, which the mirror then turns into 27.5; with -3 the refraction takes it to 17.
        Mat lower = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, -c.reflectionOffset, 0, 1}};
        Mat raise = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, c.refractionOffset, 0, 1}};
        // A single mirror reverses handedness and with it the winding of every triangle. Flipping
        // y once more after the view restores it, since two reflections make a rotation.
        const Mat flipY = {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        Mat a, b, reflection, refraction;
        product(lower, mirror, a);
        product(a, v, b);
        product(b, flipY, reflection);
        product(raise, v, refraction);

        // The reflection was drawn first, so its depth draw is element 0 and the refraction's is
        // element 1.
        const Matrix44 gotReflection = viewOf(depth[0]);
        const Matrix44 gotRefraction = viewOf(depth[1]);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                EXPECT_NEAR(gotReflection.m[i][j], reflection[i][j], 1e-4) << i << j;
                EXPECT_NEAR(gotRefraction.m[i][j], refraction[i][j], 1e-4) << i << j;
            }
        // A point on the plane lands where its mirror image does in the camera.
        const double p[4] = {5.0, 20.0, -9.0, 1.0};
        // Runs only with a zero offset, as the shift would otherwise move the point off the plane
        // and the mirror would no longer leave it in place. The view-space y alone changes sign,
        // because of the final flip.
        for (int j = 0; j < 3 && c.reflectionOffset == 0.0f; ++j) {
            double seen = 0.0, mirrored = 0.0;
            for (int k = 0; k < 4; ++k) {
                seen += p[k] * v[k][j];
                mirrored += p[k] * reflection[k][j];
            }
            EXPECT_NEAR(mirrored, j == 1 ? -seen : seen, 1e-3) << j;
        }
    }
}

TEST_F(WaterPassesTest, MapsClearToTheFogOfTheMediumTheyLookInto) {
    struct Case {
        u32 place;
        ColorRgba8 reflection, refraction;
    };
    const ColorRgba8 water = mWater.mWaterFogColor, air = mWater.mAirFogColor;
    // Place 0 reflects the air and refracts into the water, and place 1 swaps the two.
    for (const Case c : {Case{0, air, water}, Case{1, water, air}}) {
        SCOPED_TRACE(c.place);
        mWater.mPlace = c.place;
        const size_t before = recorded().size();
        mWater.drawReflection(&d());
        mWater.drawRefraction(&d());
        std::vector<Recorded> all = recorded();
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(before));
        for (const auto& [map, fog] : {std::pair{mWater.mpReflectionMap, c.reflection},
                                       std::pair{mWater.mpRefractionMap, c.refraction}}) {
            const std::vector<Recorded> clears = into(all, map, DrawCommandType::Clear);
            ASSERT_EQ(clears.size(), 1u);
            const DrawClearRecord& clear = *clears[0].clear;
            EXPECT_EQ(clear.flags, 0x3Fu);
            EXPECT_EQ(clear.depth, 1.0f);
            // Colour bytes become fractions of 255, so the water's 51, 102 and 153 are expected as
            // 0.2, 0.4 and 0.6.
            EXPECT_NEAR(clear.colour[0], fog.r / 255.0, 1e-6);
            EXPECT_NEAR(clear.colour[1], fog.g / 255.0, 1e-6);
            EXPECT_NEAR(clear.colour[2], fog.b / 255.0, 1e-6);
            EXPECT_EQ(clear.colour[3], 0.0f);
        }
    }
}

TEST_F(WaterPassesTest, QuarterMapsScaleTheViewportKeepingItsProportions) {
    // Resolution 0 divides each side by four. The viewport's corner has to shrink along with its
    // size, so 128, 72 becomes 32, 18; a zero origin would not test that.
    prepare(0, {128, 72, 1280, 720});
    ASSERT_EQ(mWater.mpReflectionMap->getWidth(), 320u);
    ASSERT_EQ(mWater.mpReflectionMap->getHeight(), 180u);
    mWater.drawReflection(&d());
    mWater.drawRefraction(&d());
    const std::vector<Recorded> depth = into(recorded(), mWater.mpWaterDepth, DrawCommandType::IndexedDraw);
    ASSERT_EQ(depth.size(), 2u);
    for (const Recorded& r : depth)
        EXPECT_EQ(std::vector<s32>(r.viewport, r.viewport + 4), (std::vector<s32>{32, 18, 320, 180}));
}

TEST_F(WaterPassesTest, PassWithoutItsTargetsRecordsNothing) {
    mWater.setDynamicRefraction(false);
    mWater.drawRefraction(&d());
    EXPECT_TRUE(recorded().empty());
    // Switching refraction off must leave the reflection's map in place.
    EXPECT_NE(mWater.mpReflectionMap, nullptr);

    // The depth pass needs the shared depth-stencil as well as its target.
    nDraw::Texture* depthStencil = mWater.mpDepthStencil;
    // The pointer is only set aside for two calls and then put back, so the unit still holds its
    // depth-stencil when it is destroyed. The next call tests the opposite case, a depth-stencil
    // without a target.
    mWater.mpDepthStencil = nullptr;
    const s32 viewport[4] = {0, 0, 64, 64};
    mWater.drawDepth(&d(), mWater.mpWaterDepth, mView, mView, viewport);
    mWater.drawReflection(&d());
    mWater.mpDepthStencil = depthStencil;
    mWater.drawDepth(&d(), nullptr, mView, mView, viewport);
    EXPECT_TRUE(recorded().empty());
}

TEST_F(WaterPassesTest, CausticsWithoutABoundSceneAreSkippedAndCounted) {
    rTexture caustics;
    mWater.mpCausticsTexture = &caustics;
    struct Case {
        u32 place;
        bool above, below;
        u32 skipped; // the enabled side ran into the missing scene
    };
    // Place 0 goes by the above flag and place 1 by the below flag, so the first two cases, with
    // only the other flag set, count nothing. Place 2 reaches the scene check with both flags off.
    for (const Case c : {Case{0, false, true, 0}, Case{1, true, false, 0}, Case{0, true, false, 1},
                         Case{1, false, true, 1}, Case{2, false, false, 1}}) {
        SCOPED_TRACE(c.place);
        mWater.mPlace = c.place;
        mWater.mAboveCausticsEnable = c.above;
        mWater.mBelowCausticsEnable = c.below;
        const u32 before = mWater.getSkippedScenePasses();
        mWater.drawCaustics(&d());
        // The counter runs on across cases, so only its increase is compared.
        EXPECT_EQ(mWater.getSkippedScenePasses() - before, c.skipped);
    }
    // The texture is a local of this test, so the unit must let go of it before either is
    // destroyed.
    mWater.mpCausticsTexture = nullptr;
    EXPECT_TRUE(recorded().empty());
}

} // namespace water_passes_test
