/*
 * Steps a water unit with move() and checks what an update works out: the world matrix, the
 * bounds, the scrolling offsets and wave phases, the side of the surface the camera is on, and the
 * two bubble surfaces. The tests write the unit's fields, call move() and read the results back
 * from it. Expected bounds come from a separate calculation here, which carries the eight corners
 * of a box through scale, turns and move. Cameras reach the unit through a global hook object, so
 * the tests that replace it have to put the old one back.
 */
#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/scene/water/water.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace water_update_test {

constexpr f32 kHalfPi = 1.5707963f;

struct Box {
    std::array<f32, 3> min, max;
};

// The bounds as the corners of the box carried by the world matrix built from its factors: scale,
// then turns about z, x and y, then the move (row vectors), each corner transformed here.
Box referenceBounds(const Vector3& pos, const Vector3& angle, const Vector3& scale,
                    const std::array<f32, 3>& centre, const std::array<f32, 3>& half) {
    // Turns the pair (u, v) from u toward v: a quarter turn takes (1, 0) to (0, 1). Both results
    // go through temporaries because each needs the old u and v. The angle is cut to f32 before
    // the sine and cosine, and the products are kept in f64.
    auto turn = [](f64 a, f64& u, f64& v) {
        const f64 c = std::cos(static_cast<f32>(a)), s = std::sin(static_cast<f32>(a));
        const f64 nu = u * c - v * s, nv = u * s + v * c;
        u = nu;
        v = nv;
    };
    // Starts inside out, so the first corner replaces both ends on each axis.
    Box box{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    // Bit k of the corner number picks the sign on axis k: corner 5, binary 101, is +x, -y, +z.
    for (u32 corner = 0; corner < 8; ++corner) {
        f64 p[3];
        for (u32 k = 0; k < 3; ++k)
            p[k] = ((corner >> k & 1u) != 0 ? half[k] : -half[k]);
        p[0] *= scale.x, p[1] *= scale.y, p[2] *= scale.z;
        turn(angle.z, p[0], p[1]); // x toward y
        turn(angle.x, p[1], p[2]); // y toward z
        turn(angle.y, p[2], p[0]); // z toward x
        // The centre is added after the turns, as a second move: the box scales and turns about
        // its own middle, and the centre itself is neither scaled nor turned.
        const f64 world[3] = {p[0] + pos.x + centre[0], p[1] + pos.y + centre[1], p[2] + pos.z + centre[2]};
        for (u32 k = 0; k < 3; ++k) {
            box.min[k] = std::min(box.min[k], static_cast<f32>(world[k]));
            box.max[k] = std::max(box.max[k], static_cast<f32>(world[k]));
        }
    }
    return box;
}

// A tolerance of 0 asks for exact equality. The w parts must be exactly 0 whatever the tolerance.
void expectBounds(const uWater& w, const Box& box, f32 tolerance) {
    const f32 lo[3] = {w.mBoundsMin.x, w.mBoundsMin.y, w.mBoundsMin.z};
    const f32 hi[3] = {w.mBoundsMax.x, w.mBoundsMax.y, w.mBoundsMax.z};
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_NEAR(lo[k], box.min[k], tolerance) << "min " << k;
        EXPECT_NEAR(hi[k], box.max[k], tolerance) << "max " << k;
    }
    EXPECT_EQ(w.mBoundsMin.w, 0.0f);
    EXPECT_EQ(w.mBoundsMax.w, 0.0f);
}

// The grid reaches 1000 to each side in x and z, and the default wave height of 20 gives the reach
// in y. With no turn or scale there is no rounding to allow for, so the match is exact.
TEST(WaterUpdate, TheDefaultSurfaceIsTheGridSquareWithTheWavesReach) {
    uWater w;
    w.move();
    const Matrix44 identity = identityMatrix();
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_EQ(w.mWorldMatrix.m[r][c], identity.m[r][c]) << r << ", " << c;
    expectBounds(w, Box{{-1000.0f, -20.0f, -1000.0f}, {1000.0f, 20.0f, 1000.0f}}, 0.0f);
}

TEST(WaterUpdate, PlacementAndBoundsFollowPositionTurnScaleAndWaves) {
    struct Case {
        const char* what;
        Vector3 pos, angle, scale;
        Vector4 waves;
        std::array<f32, 3> half;
    };
    // The half height is the sum of the four wave heights: 1 + 2 + 3 + 4 = 10 in the first case
    // and 8 + 4 = 12 in the last.
    const Case cases[] = {
        {"four waves", {}, {}, {1.0f, 1.0f, 1.0f, 0.0f}, {1.0f, 2.0f, 3.0f, 4.0f}, {1000.0f, 10.0f, 1000.0f}},
        {"scaled", {}, {}, {2.0f, 3.0f, 0.5f, 0.0f}, {20.0f, 0.0f, 0.0f, 0.0f}, {1000.0f, 20.0f, 1000.0f}},
        {"moved",
         {10.0f, -50.0f, 300.0f, 0.0f},
         {},
         {1.0f, 1.0f, 1.0f, 0.0f},
         {5.0f, 0.0f, 0.0f, 0.0f},
         {1000.0f, 5.0f, 1000.0f}},
        {"tilted",
         {0.0f, 100.0f, 0.0f, 0.0f},
         {0.3f, 0.7f, -0.2f, 0.0f},
         {1.0f, 2.0f, 0.25f, 0.0f},
         {8.0f, 4.0f, 0.0f, 0.0f},
         {1000.0f, 12.0f, 1000.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uWater w;
        w.mPos = c.pos;
        w.mAngle = c.angle;
        w.mScale = c.scale;
        w.mWaveHeight = c.waves;
        w.move();
        // The corners (±1000 sx, ±H, ±1000 sz) before the matrix scales them again.
        const std::array<f32, 3> half = {c.half[0] * c.scale.x, c.half[1], c.half[2] * c.scale.z};
        // In the scaled case x is 1000 * 2 here and times 2 again inside, so the box reaches 4000;
        // z gives 1000 * 0.5 * 0.5 = 250. The height is scaled only once, 20 * 3 = 60.
        const Box box = referenceBounds(c.pos, c.angle, c.scale, {0.0f, 0.0f, 0.0f}, half);
        expectBounds(w, box, 0.01f);
        // With row vectors the move sits in the last row. It is the position itself, untouched by
        // scale or turns, so it has to match exactly.
        EXPECT_EQ(w.mWorldMatrix.m[3][0], c.pos.x);
        EXPECT_EQ(w.mWorldMatrix.m[3][1], c.pos.y);
        EXPECT_EQ(w.mWorldMatrix.m[3][2], c.pos.z);
    }
}

TEST(WaterUpdate, AQuarterTurnAboutTheVerticalTurnsLocalXIntoWorldMinusZ) {
    uWater w;
    w.mAngle = Vector3{0.0f, kHalfPi, 0.0f, 0.0f};
    w.move();
    // Row 0 is where local x ends up and row 2 where local z does: x goes to world -z and z to
    // world +x.
    const f32 row0[4] = {0.0f, 0.0f, -1.0f, 0.0f};
    const f32 row2[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    for (u32 c = 0; c < 4; ++c) {
        EXPECT_NEAR(w.mWorldMatrix.m[0][c], row0[c], 1e-6f) << c;
        EXPECT_NEAR(w.mWorldMatrix.m[2][c], row2[c], 1e-6f) << c;
    }
    // The order of the turns: z first, then x, then y.
    uWater turned;
    // Three quarter turns send each axis onto another axis at every step that moves it, so the
    // order shows: only z, then x, then y brings local x back to world x.
    turned.mAngle = Vector3{kHalfPi, kHalfPi, kHalfPi, 0.0f};
    turned.move();
    // x -> (about z) y -> (about x) z -> (about y) x.
    EXPECT_NEAR(turned.mWorldMatrix.m[0][0], 1.0f, 1e-6f);
    // y -> -x -> -x -> (about y) +z.
    EXPECT_NEAR(turned.mWorldMatrix.m[1][2], 1.0f, 1e-6f);
}

// A device for the GPU objects a unit makes: the grid when a model is cleared, the wave surfaces.
class WaterUpdateDeviceTest : public GpuObjectTest {};

TEST_F(WaterUpdateDeviceTest, AModelsBoxTakesThePlaceOfTheGrid) {
    struct Case {
        const char* what;
        Vector3 pos, angle, scale;
        std::array<f32, 3> min, max;
    };
    const Case cases[] = {
        {"identity", {}, {}, {1.0f, 1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {10.0f, 2.0f, 4.0f}},
        {"moved",
         {5.0f, 6.0f, 7.0f, 0.0f},
         {},
         {1.0f, 1.0f, 1.0f, 0.0f},
         {-2.0f, 0.0f, 1.0f},
         {10.0f, 2.0f, 4.0f}},
        {"scaled and turned",
         {5.0f, 6.0f, 7.0f, 0.0f},
         {0.0f, 0.5f, 0.0f, 0.0f},
         {2.0f, 1.0f, 3.0f, 0.0f},
         {0.0f, 0.0f, 0.0f},
         {10.0f, 2.0f, 4.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rModel model; // no resource manager: its reference is not counted
        model.mBoundingBoxMin = Vector4{c.min[0], c.min[1], c.min[2], 0.0f};
        model.mBoundingBoxMax = Vector4{c.max[0], c.max[1], c.max[2], 0.0f};
        uWater w;
        w.setModel(&model);
        w.mPos = c.pos;
        w.mAngle = c.angle;
        w.mScale = c.scale;
        w.mWaveHeight = Vector4{500.0f, 0.0f, 0.0f, 0.0f}; // no part of a model's box
        w.move();
        // In the moved case x runs from -2 to 10, so the centre is 4 and the half size 6; with the
        // position at 5 the box reaches from 3 to 15.
        const std::array<f32, 3> centre = {(c.min[0] + c.max[0]) / 2, (c.min[1] + c.max[1]) / 2,
                                           (c.min[2] + c.max[2]) / 2};
        const std::array<f32, 3> half = {c.max[0] - centre[0], c.max[1] - centre[1], c.max[2] - centre[2]};
        expectBounds(w, referenceBounds(c.pos, c.angle, c.scale, centre, half), 1e-4f);
        // The model lives on the stack, so the unit is made to drop it while both still exist.
        w.setModel(nullptr);
    }
    // The identity case exactly.
    rModel model;
    model.mBoundingBoxMax = Vector4{10.0f, 2.0f, 4.0f, 0.0f};
    uWater w;
    w.setModel(&model);
    w.move();
    expectBounds(w, Box{{0.0f, 0.0f, 0.0f}, {10.0f, 2.0f, 4.0f}}, 0.0f);
    w.setModel(nullptr);
}

TEST(WaterUpdate, OffsetsAndPhasesScrollWithTimeAndWrapKeepingTheirSign) {
    uWater w;
    w.mDeltaTime = 2.0f;
    w.mDetailSpeed = Float2{0.3f, -0.3f};
    w.mDetailSpeed2 = Float2{0.75f, 0.0f};
    w.BubbleOffsetSpeed = Float2{-0.6f, 0.25f};
    w.MaskingBubbleOffsetSpeed = Float2{1.5f, -2.25f};
    w.mWaveSpeed = Vector4{2.0f, -2.0f, 0.0f, 4.0f};
    w.move();
    struct Value {
        f32 got, want;
    };
    // Each value is speed * 2, reduced by the remainder that keeps the sign: 0.75 gives 1.5 and
    // then 0.5, and -2.25 gives -4.5 and then -0.5. Offsets wrap at 1 and phases at 2 pi, here the
    // f32 nearest to 2 pi written out in double, so 4 * 2 = 8 becomes about 1.717.
    const Value first[] = {
        {w.mDetailOffset.x, 0.6f},       {w.mDetailOffset.y, -0.6f},
        {w.mDetailOffset2.x, 0.5f},      {w.mDetailOffset2.y, 0.0f},
        {w.BubbleOffset.x, -0.2f},       {w.BubbleOffset.y, 0.5f},
        {w.MaskingBubbleOffset.x, 0.0f}, {w.MaskingBubbleOffset.y, -0.5f},
        {w.mWavePhase.x, 4.0f},          {w.mWavePhase.y, -4.0f},
        {w.mWavePhase.z, 0.0f},          {w.mWavePhase.w, static_cast<f32>(8.0 - 6.2831854820251465)},
    };
    for (u32 i = 0; i < std::size(first); ++i)
        EXPECT_NEAR(first[i].got, first[i].want, 2e-6f) << i;
    // The second step adds to the already wrapped values: the x phase goes from 4 to 8 and wraps
    // to about 1.717, and the detail offset goes from -0.6 to -1.2 and wraps to -0.2.
    w.move();
    EXPECT_NEAR(w.mWavePhase.x, static_cast<f32>(8.0 - 6.2831854820251465), 2e-6f);
    EXPECT_NEAR(w.mWavePhase.y, static_cast<f32>(-8.0 + 6.2831854820251465), 2e-6f);
    EXPECT_NEAR(w.mDetailOffset.y, -0.2f, 2e-6f);
    // dt 0 only reduces what a property load left out of range.
    w.mDeltaTime = 0.0f;
    w.mDetailOffset = Float2{2.25f, -3.5f};
    w.mWavePhase.z = 7.0f;
    w.move();
    EXPECT_FLOAT_EQ(w.mDetailOffset.x, 0.25f);
    EXPECT_FLOAT_EQ(w.mDetailOffset.y, -0.5f);
    EXPECT_NEAR(w.mWavePhase.z, static_cast<f32>(7.0 - 6.2831854820251465), 1e-6f);
}

// Viewports 0-7 show the cameras set; puts back the hooks it replaced.
class WaterViewports final : public CameraHooks {
public:
    // The old hooks are read in the initialiser list, before the body puts this object in their
    // place; the other way round it would save itself.
    WaterViewports() : mSaved(cameraHooks()) { setCameraHooks(this); }
    ~WaterViewports() override { setCameraHooks(mSaved); }
    // Not copyable, because the destructor of a copy would put the old hooks back while this
    // object is still meant to be in use.
    WaterViewports(const WaterViewports&) = delete;
    WaterViewports& operator=(const WaterViewports&) = delete;
    // An index past the eight viewports gives null, just like a viewport without a camera.
    uCamera* viewportCamera(u32 index) const override { return index < 8 ? mCameras[index] : nullptr; }
    void updateCameraNow(uCamera*) override {}
    bool isPaused() const override { return false; }
    bool isViewportShown(u32) const override { return true; }
    std::array<uCamera*, 8> mCameras{};

private:
    CameraHooks* mSaved;
};

// A camera whose eye is at `mEye`.
class EyeCamera final : public uCamera {
public:
    explicit EyeCamera(f32 y) { mEye = Vector3{30.0f, y, -40.0f, 0.0f}; }
    // The view looks level along +z from mEye, so the eye can be worked back out of the matrix.
    // The cameras in the test differ only in height.
    void getViewMatrix(Matrix44& out) override {
        out = makeLookAtRH(mEye, Vector3{mEye.x, mEye.y, mEye.z + 100.0f, 0.0f},
                           Vector3{0.0f, 1.0f, 0.0f, 0.0f});
    }
    void getProjectionMatrix(Matrix44& out) override { out = identityMatrix(); }
    Vector3 mEye;
};

TEST(WaterPlace, TheFirstViewportOfTheDrawMaskThatShowsACameraDecidesTheSide) {
    WaterViewports viewports;
    EyeCamera above(50.0f), atSurface(10.0f), below(-30.0f);
    struct Case {
        const char* what;
        std::array<uCamera*, 8> cameras;
        u32 drawView;
        bool autoFog;
        u32 before, after;
    };
    // Place 1 means that the eye is below the surface, and 0 that it is above or exactly level
    // with it. Where a camera decides, `before` holds the opposite value, so move() has to write
    // the result. Mask 0x6 takes viewports 1 and 2: 1 has no camera, so the one below the surface
    // in 2 decides, although viewport 0 shows one above.
    const Case cases[] = {
        {"below", {&below}, 0x1, true, 0, 1},
        {"above", {&above}, 0x1, true, 1, 0},
        {"eye at the surface", {&atSurface}, 0x1, true, 1, 0},
        {"viewport 0 not drawn", {&above, nullptr, &below}, 0x6, true, 0, 1},
        {"first with a camera", {nullptr, nullptr, &above, &below}, 0xFF, true, 1, 0},
        {"no camera in the mask", {&below}, 0x2, true, 0, 0},
        {"no viewport at all", {&below}, 0x0, true, 0, 0},
        {"auto fog off", {&below}, 0x1, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        viewports.mCameras = c.cameras;
        uWater w;
        w.mPos.y = 10.0f; // the surface height, the middle of the bounds
        w.setDrawView(c.drawView);
        w.mAutoFog = c.autoFog;
        w.mPlace = c.before;
        w.move();
        EXPECT_EQ(w.mPlace, c.after);
    }
}

TEST(WaterPlace, WithoutACameraSystemThePropertyValueStands) {
    WaterViewports viewports;
    // Takes the hooks just installed out again. `viewports` is here for its destructor, which puts
    // back the ones that were in place before the test.
    setCameraHooks(nullptr);
    uWater w;
    w.setDrawView(0xFF);
    // 1 is not the starting value, so a move() that fell back to 0 without hooks would show.
    w.mPlace = 1;
    w.move();
    EXPECT_EQ(w.mPlace, 1u);
}

TEST_F(WaterUpdateDeviceTest, TheBubbleMapSwitchMakesAndReleasesTheTwoSurfaces) {
    uWater w;
    w.move();
    EXPECT_EQ(w.mpWaveSurface[0], nullptr);
    EXPECT_EQ(w.mpWaveSurface[1], nullptr);
    // The second round shows that the surfaces can be made again after they were released.
    for (u32 round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Setting the switch makes nothing by itself: the next move() makes the surfaces, and the
        // move() after it is cleared releases them.
        w.mBubbleMapEnable = true;
        w.mWaveSurfaceReady = true; // as a first step would leave it
        w.move();
        for (const nDraw::Texture* t : w.mpWaveSurface) {
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->getWidth(), 128u);
            EXPECT_EQ(t->getHeight(), 128u);
            EXPECT_EQ(t->getLevelCount(), 1u);
            EXPECT_EQ(t->getFormat(), 1u);
        }
        EXPECT_NE(w.mpWaveSurface[0], w.mpWaveSurface[1]);
        // The flag was true just before move(), so making new surfaces is what cleared it.
        EXPECT_FALSE(w.mWaveSurfaceReady);
        // Kept while the switch stays on: the flag is the draw's again.
        nDraw::Texture* first = w.mpWaveSurface[0];
        // Set again to show that move() clears the flag only when it makes the surfaces, not on
        // each step while they exist.
        w.mWaveSurfaceReady = true;
        w.move();
        EXPECT_EQ(w.mpWaveSurface[0], first);
        EXPECT_TRUE(w.mWaveSurfaceReady);
        w.mBubbleMapEnable = false;
        w.move();
        EXPECT_EQ(w.mpWaveSurface[0], nullptr);
        EXPECT_EQ(w.mpWaveSurface[1], nullptr);
    }
}

} // namespace water_update_test
