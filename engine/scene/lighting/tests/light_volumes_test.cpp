// The deferred light volumes: which volume a light gets, the shapes and their matrices, the cull
// with its fade and depth range, and the draws of the single and the stencil path.

#include "engine/core/math/vector_math.h"
#include "engine/render/device/render_state.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/tests/scene_selection_support.h"
#include "engine/scene/filter/filter_targets.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/lighting/light_volumes.h"
#include "engine/scene/lighting/local_lights.h"
#include "engine/scene/lighting/shadow.h"
#include "engine/scene/lighting/tests/light_test_support.h"
#include "engine/scene/lighting/tests/light_volume_test_support.h"

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

namespace P = LightVolumeParam;

// A bounded light of no kind of its own.
class BoundedLight : public uLight {
public:
    // Setting the flag by hand makes this a light with a range but no class that
    // LightVolume::create singles out, which is the case that ends in a BoxLightVolume.
    BoundedLight() { mFlags |= kBounded; }
};

// The inverse of a 4x4 matrix in double precision, by Gauss-Jordan elimination.
std::vector<double> inverse4(const Matrix44& m) {
    // The left half holds m and the right half the identity. The row operations that turn the left
    // half into the identity turn the right half into the inverse.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            a[r][c] = c < 4 ? m.m[r][c] : (c - 4 == r ? 1.0 : 0.0);
    for (int c = 0; c < 4; ++c) {
        // Partial pivoting takes the largest entry on or below the diagonal, so a zero on the
        // diagonal of an invertible matrix is swapped away and not divided by.
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        for (int k = 0; k < 8; ++k)
            std::swap(a[c][k], a[pivot][k]);
        // The pivot is copied first because the loop overwrites a[c][c] when k reaches c. A
        // singular matrix would leave p at 0 and fill the result with infinities or NaN, so
        // callers must pass an invertible one.
        const double p = a[c][c];
        for (int k = 0; k < 8; ++k)
            a[c][k] /= p;
        // Rows above the diagonal are cleared along with those below, so no back substitution is
        // needed afterwards.
        for (int r = 0; r < 4; ++r) {
            if (r == c)
                continue;
            // Saved for the same reason as the pivot: the inner loop sets a[r][c] to 0 on its way,
            // and the columns after it still need the old factor.
            const double f = a[r][c];
            for (int k = 0; k < 8; ++k)
                a[r][k] -= f * a[c][k];
        }
    }
    // Row-major like the input, so out[r * 4 + c] is the entry a Matrix44 would hold at m[r][c].
    std::vector<double> out(16);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = a[r][4 + c];
    return out;
}

// p (w 1) times m.
Vector3 mapPoint(const Matrix44& m, f32 x, f32 y, f32 z) {
    // The flag makes the translation row count. The result is not divided by w, so this suits the
    // volumes' affine world matrices and not a projection.
    return rowTimes(Vector3{x, y, z, 0.0f}, m, true);
}

TEST(LightVolumeKinds, TheVolumeFollowsTheLightsClassAndRange) {
    struct Case {
        const char* name;
        std::function<uLight*()> make;
        // The checks use dynamic_cast and would accept a derived class too, so each row proves the
        // family of the volume and not its exact type.
        bool (*isKind)(LightVolume*);
    };
    const Case cases[] = {
        {"infinite", [] { return new uInfiniteLight; },
         [](LightVolume* v) { return dynamic_cast<FullScreenLightVolume*>(v) != nullptr; }},
        {"point", [] { return new uPointLight; },
         [](LightVolume* v) { return dynamic_cast<PointLightVolume*>(v) != nullptr; }},
        {"capsule", [] { return new uCapsuleLight; },
         [](LightVolume* v) { return dynamic_cast<CapsuleLightVolume*>(v) != nullptr; }},
        {"spot", [] { return new uSpotLight; },
         [](LightVolume* v) { return dynamic_cast<SpotLightVolume*>(v) != nullptr; }},
        {"cuboid", [] { return new uCuboidLight; },
         [](LightVolume* v) { return dynamic_cast<CuboidLightVolume*>(v) != nullptr; }},
        // A bounded light of another class draws the box of its bounds.
        {"other bounded", [] { return new BoundedLight; },
         [](LightVolume* v) { return dynamic_cast<BoxLightVolume*>(v) != nullptr; }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<uLight> light(c.make());
        // The volume is declared after its light and is therefore destroyed before it.
        std::unique_ptr<LightVolume> volume(LightVolume::create(light.get()));
        ASSERT_NE(volume, nullptr) << c.name;
        EXPECT_TRUE(c.isKind(volume.get())) << c.name;
    }
    EXPECT_EQ(LightVolume::create(nullptr), nullptr);
}

// ---- shapes ----

TEST(LightVolumeShapes, ASphereWidensItsMeshAndKeepsTheExactSphere) {
    LightSphereVolume sphere;
    sphere.update(Vector3{1.0f, 2.0f, 3.0f, 0.0f}, 10.0f);
    const Matrix44& m = sphere.getWorldMatrix();
    // These three rows carry the scale alone: 10 x 1.0823922 = 10.823922 on the diagonal and 0
    // elsewhere. The translation row is checked apart.
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 4; ++j)
            EXPECT_FLOAT_EQ(m.m[i][j], i == j ? 10.823922f : 0.0f) << i << " " << j;
    EXPECT_EQ((std::vector<f32>{m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]}), (std::vector<f32>{1, 2, 3, 1}));
    // The exact sphere keeps the radius 10 that was passed in, while the matrix carries the
    // widened one; intersects() depends on the two staying separate.
    EXPECT_EQ((std::vector<f32>{sphere.mSphere[0], sphere.mSphere[1], sphere.mSphere[2], sphere.mSphere[3]}),
              (std::vector<f32>{1, 2, 3, 10}));

    // The box test is against the exact sphere, not the widened mesh.
    ObbRecord box;
    box.coord = identityMatrix();
    // Extents are half sizes, so this box reaches 1 unit from its centre along each axis.
    box.extent = Vector3{1.0f, 1.0f, 1.0f, 0.0f};
    setMatrixRow(box.coord, 3, {1.0f + 10.5f, 2.0f, 3.0f, 1.0f});
    // The box's centre is 10.5 away and its near face 9.5, inside the radius of 10.
    EXPECT_TRUE(sphere.intersects(box));
    setMatrixRow(box.coord, 3, {1.0f + 11.5f, 2.0f, 3.0f, 1.0f});
    // The near face is now 10.5 away: beyond the exact radius of 10 but short of the mesh's 10.82.
    // A test against the widened size would report a hit here.
    EXPECT_FALSE(sphere.intersects(box));
}

TEST(LightVolumeShapes, AConeLaysItsMeshAlongTheDirection) {
    struct Case {
        const char* name;
        Vector3 direction;
    };
    // Scales the diagonal to unit length. The expected end point is apex + range * direction,
    // which holds for unit directions.
    const f32 r = 1.0f / std::sqrt(2.0f);
    const Case cases[] = {
        {"along -z: no turn", {0.0f, 0.0f, -1.0f, 0.0f}},
        {"along +z: the half turn", {0.0f, 0.0f, 1.0f, 0.0f}},
        {"along x", {1.0f, 0.0f, 0.0f, 0.0f}},
        {"diagonal", {r, -r, 0.0f, 0.0f}},
    };
    const Vector3 apex{10.0f, 20.0f, 30.0f, 0.0f};
    const f32 range = 200.0f;
    const f32 cone = 60.0f;
    // The cone value is the full opening angle in degrees, so half of it goes into the tangent:
    // tan(30 degrees) x 200 = 115.47, widened by 1.0823922 to about 124.98.
    const f32 base = std::tan(30.0f * 0.017453292f) * range * 1.0823922f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LightConeVolume volume;
        volume.update(apex, c.direction, cone, range);
        const Matrix44& m = volume.getWorldMatrix();
        // The mesh's apex at the light, its axis end (0, 0, -1) at the range along the direction.
        const Vector3 tip = mapPoint(m, 0.0f, 0.0f, 0.0f);
        // The mesh points down its own -z, which is why the direction along -z needs no turn and
        // +z needs the half turn.
        const Vector3 end = mapPoint(m, 0.0f, 0.0f, -1.0f);
        EXPECT_NEAR(tip.x, apex.x, 1e-3f);
        EXPECT_NEAR(tip.y, apex.y, 1e-3f);
        EXPECT_NEAR(tip.z, apex.z, 1e-3f);
        // The tolerance is looser than at the apex because the rotation's rounding error is
        // multiplied by the range of 200.
        EXPECT_NEAR(end.x, apex.x + range * c.direction.x, 1e-2f);
        EXPECT_NEAR(end.y, apex.y + range * c.direction.y, 1e-2f);
        EXPECT_NEAR(end.z, apex.z + range * c.direction.z, 1e-2f);
        // The base rim lies the widened radius off the axis.
        const Vector3 rim = mapPoint(m, 1.0f, 0.0f, -1.0f);
        // The rim point and the axis end share the mesh depth -1, so their distance is the length
        // of the matrix's x row, the scaled base radius.
        const f32 off = std::sqrt((rim.x - end.x) * (rim.x - end.x) + (rim.y - end.y) * (rim.y - end.y) +
                                  (rim.z - end.z) * (rim.z - end.z));
        EXPECT_NEAR(off, base, 1e-2f);

        // The frustum: holds the axis from the light to the range, not what lies behind the light or
        // beyond the range, nor a point well outside the cone.
        auto pointBox = [](const Vector3& p) {
            // A box of half size 0.01 stands in for a point, since intersects() takes a box.
            ObbRecord box;
            box.coord = identityMatrix();
            setMatrixRow(box.coord, 3, {p.x, p.y, p.z, 1.0f});
            box.extent = Vector3{0.01f, 0.01f, 0.01f, 0.0f};
            return box;
        };
        // With a unit direction, t is the distance from the light in world units; a negative t
        // lies behind it.
        auto along = [&](f32 t) {
            return Vector3{apex.x + t * c.direction.x, apex.y + t * c.direction.y, apex.z + t * c.direction.z,
                           0.0f};
        };
        // The probes sit at 1, 199, -5 and 205 along a range of 200, far enough from both ends
        // that neither the box size nor rounding decides the answer.
        EXPECT_TRUE(volume.intersects(pointBox(along(1.0f))));
        EXPECT_TRUE(volume.intersects(pointBox(along(range - 1.0f))));
        EXPECT_FALSE(volume.intersects(pointBox(along(-5.0f))));
        EXPECT_FALSE(volume.intersects(pointBox(along(range + 5.0f))));
        const Vector3 side = mapPoint(m, 3.0f, 0.0f, -0.5f); // three base radii off at half the range
        // At half the range the cone is about 62 wide from its axis, while this point lies about
        // 375 off it.
        EXPECT_FALSE(volume.intersects(pointBox(side)));
    }
}

// ---- the oriented boxes and the camera box ----

TEST(LightVolumeBoxes, ACapsulesBoxHoldsItsSegmentWithTheRadiusAround) {
    struct Case {
        const char* name;
        Vector4 a, b;
    };
    const Case cases[] = {
        {"along x", {0, 0, 0, 0}, {100, 0, 0, 0}},
        {"along -z (the half turn)", {5, 5, 50, 0}, {5, 5, -50, 0}},
        {"slanted", {-20, 10, 0, 0}, {40, 70, 30, 0}},
        {"no length", {7, 8, 9, 0}, {7, 8, 9, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uCapsuleLight light;
        // The world-space ends are written directly because no lateMove() runs in this test to
        // derive them.
        light.mWorldPos0 = c.a;
        light.mWorldPos1 = c.b;
        light.mEnd = 25.0f;
        CapsuleLightVolume volume;
        volume.updateShape(&light);
        const f32 dx = c.b.x - c.a.x, dy = c.b.y - c.a.y, dz = c.b.z - c.a.z;
        // The last case has both ends at one point, so this is 0 and must not be used as a divisor
        // below.
        const f32 length = std::sqrt(dx * dx + dy * dy + dz * dz);
        EXPECT_FLOAT_EQ(volume.mVolumeBox.extent.x, 25.0f);
        EXPECT_FLOAT_EQ(volume.mVolumeBox.extent.y, 25.0f);
        // Half the segment plus the radius at one end: for the case along x, 100 / 2 + 25 = 75.
        // Without length it is 25, and the box becomes a cube.
        EXPECT_NEAR(volume.mVolumeBox.extent.z, length / 2.0f + 25.0f, 1e-3f);
        // The unit cube's +z and -z faces reach the ends plus the radius along the axis.
        const Matrix44& m = volume.getWorldMatrix();
        const Vector3 top = mapPoint(m, 0.0f, 0.0f, 1.0f);
        const Vector3 bottom = mapPoint(m, 0.0f, 0.0f, -1.0f);
        // A capsule without length has no direction of its own; the test then expects the box to
        // stand along +z instead of holding NaN from a division by 0.
        const Vector3 axis = length > 0.0f ? Vector3{dx / length, dy / length, dz / length, 0.0f}
                                           : Vector3{0.0f, 0.0f, 1.0f, 0.0f};
        const f32 reach = length / 2.0f + 25.0f;
        // The box is centred on the middle of the segment and not on its first end: for the
        // slanted case that is (10, 40, 15).
        const f32 cx = (c.a.x + c.b.x) / 2.0f, cy = (c.a.y + c.b.y) / 2.0f, cz = (c.a.z + c.b.z) / 2.0f;
        EXPECT_NEAR(top.x, cx + axis.x * reach, 1e-2f);
        EXPECT_NEAR(top.y, cy + axis.y * reach, 1e-2f);
        EXPECT_NEAR(top.z, cz + axis.z * reach, 1e-2f);
        EXPECT_NEAR(bottom.x, cx - axis.x * reach, 1e-2f);
        EXPECT_NEAR(bottom.y, cy - axis.y * reach, 1e-2f);
        EXPECT_NEAR(bottom.z, cz - axis.z * reach, 1e-2f);
        // The box's rows are a rotation.
        for (u32 i = 0; i < 3; ++i) {
            const Matrix44& r = volume.mVolumeBox.coord;
            // Unit rows mean that the box's size lives in extent alone. A scale left in coord as
            // well would count twice in an intersection test.
            EXPECT_NEAR(r.m[i][0] * r.m[i][0] + r.m[i][1] * r.m[i][1] + r.m[i][2] * r.m[i][2], 1.0f, 1e-5f);
        }
    }
}

TEST(LightVolumeBoxes, ACuboidsBoxSpansItsDepthAlongTheDirection) {
    uCuboidLight light;
    light.mPos = Vector4{100.0f, 1000.0f, 0.0f, 0.0f};
    light.mDir = Vector4{0.0f, -1.0f, 0.0f, 0.0f};
    light.mUpDir = Vector4{0.0f, 0.0f, 1.0f, 0.0f};
    light.mWidth = 400.0f;
    light.mHeight = 200.0f;
    // Depth runs from 50 to 3050 along the direction, giving a half depth of (3050 - 50) / 2 =
    // 1500 and a centre at 50 + 1500 = 1550 from mPos.
    light.mIncreaseStart = 50.0f;
    light.mDecreaseEnd = 3050.0f;
    CuboidLightVolume volume;
    volume.updateShape(&light);
    // Width and height are full sizes on the light, 400 and 200, and become the half sizes 200 and
    // 100.
    EXPECT_FLOAT_EQ(volume.mVolumeBox.extent.x, 200.0f);
    EXPECT_FLOAT_EQ(volume.mVolumeBox.extent.y, 100.0f);
    EXPECT_FLOAT_EQ(volume.mVolumeBox.extent.z, 1500.0f);
    // Centre 1550 below the near face's centre; the cube's z faces at the near and far planes.
    const Matrix44& m = volume.getWorldMatrix();
    const Vector3 centre = mapPoint(m, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(centre.x, 100.0f, 1e-3f);
    // The direction is straight down, so the centre lies at 1000 - 1550 = -550.
    EXPECT_NEAR(centre.y, 1000.0f - 1550.0f, 1e-2f);
    EXPECT_NEAR(centre.z, 0.0f, 1e-3f);
    const f32 a = mapPoint(m, 0.0f, 0.0f, 1.0f).y, b = mapPoint(m, 0.0f, 0.0f, -1.0f).y;
    // Which of the cube's z faces ends up nearer the light is left open; taking the larger and the
    // smaller y accepts either facing.
    EXPECT_NEAR(std::max(a, b), 1000.0f - 50.0f, 1e-2f);
    EXPECT_NEAR(std::min(a, b), 1000.0f - 3050.0f, 1e-2f);
    // Width across x, height along the up direction z.
    EXPECT_NEAR(std::fabs(mapPoint(m, 1.0f, 0.0f, 0.0f).x - 100.0f), 200.0f, 1e-2f);
    // Comparing magnitudes accepts a mirrored axis: the cube looks the same from both sides, so
    // the sign of its x and y rows does not matter.
    EXPECT_NEAR(std::fabs(mapPoint(m, 0.0f, 1.0f, 0.0f).z), 100.0f, 1e-2f);
}

// Fixture with the camera at the origin looking down -z, so a point at z = -500 lies at view depth
// 500 and a positive z is behind the eye.
class LightVolumeView : public LightDrawTest {
protected:
    LightVolumeView() {
        mView = makeLookAtRH(Vector3{0.0f, 0.0f, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, -1.0f, 0.0f},
                             Vector3{0.0f, 1.0f, 0.0f, 0.0f});
        // Near 10, far 10000, a vertical opening of 1 radian and the aspect of the 640 x 480
        // viewport. Expected values further down are worked out from these numbers.
        mProjection = makePerspectiveFovRH(10.0f, 10000.0f, 1.0f, 4.0f / 3.0f);
        // A derived fixture that adds presets to the package has to call this again at the end of
        // its own constructor, because this call has run before they exist.
        startFrame();
    }
    // A new frame of the context (which takes the package's tables again) looking down -z.
    void startFrame() {
        // Rewinding comes before setup(), which starts the frame on the rewound source; the view
        // is given last, to the context that setup() has prepared.
        mSource.source.rewind();
        d().setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        const s32 viewport[4] = {0, 0, 640, 480};
        d().setViewport(viewport);
        d().setViewProjection(&mView, &mProjection, viewport, 10000.0f);
    }
    Matrix44 mView;
    Matrix44 mProjection;
};

TEST_F(LightVolumeView, TheCameraBoxIsTheEyeWithTheNearPlanesHalfSize) {
    PointLightVolume volume;
    volume.updateCameraBox(&d());
    // Inverting the projection here in double precision gives a reference that does not lean on
    // the engine's own inverse.
    const std::vector<double> inv = inverse4(mProjection);
    // (1, 1, 0, 1) back through the projection, divided by w.
    const double x = inv[0] + inv[4] + inv[12], y = inv[1] + inv[5] + inv[13], z = inv[2] + inv[6] + inv[14],
                 w = inv[3] + inv[7] + inv[15];
    // The clip point with x and y at 1 and z at 0 is a corner of the near plane. Taken back to
    // view space, its distances from the eye are the expected half sizes.
    EXPECT_NEAR(volume.mCameraBox.extent.x, std::fabs(x / w), 1e-3);
    EXPECT_NEAR(volume.mCameraBox.extent.y, std::fabs(y / w), 1e-3);
    EXPECT_NEAR(volume.mCameraBox.extent.z, std::fabs(z / w), 1e-3);
    EXPECT_NEAR(volume.mCameraBox.extent.z, 10.0, 1e-3);
    // The same value by trigonometry: 10 x tan(0.5) x 4 / 3 is about 7.28, with the half angle of
    // the 1 radian opening.
    EXPECT_NEAR(volume.mCameraBox.extent.x, 10.0 * std::tan(0.5) * 4.0 / 3.0, 1e-3);

    // A small sphere around the eye reaches the box; one in front of the near plane does not.
    volume.mShape.update(Vector3{0.0f, 0.0f, -5.0f, 0.0f}, 2.0f);
    // The sphere spans depths 3 to 7, inside the box's reach of 10 in front of the eye. The shape
    // was set directly, so the null light is not needed for the answer.
    EXPECT_TRUE(volume.isCameraInside(&d(), nullptr));
    volume.mShape.update(Vector3{0.0f, 0.0f, -100.0f, 0.0f}, 20.0f);
    // This sphere begins at depth 80, well past the 10 that the camera box reaches.
    EXPECT_FALSE(volume.isCameraInside(&d(), nullptr));
}

// ---- cull: the fade and the depth range ----

class LightVolumeCull : public LightVolumeView {
protected:
    LightVolumeCull() {
        // The block is added after the base constructor has already started a frame, hence the
        // second startFrame() that takes the tables again.
        mSource.source.setBlock(P::kFadeBlock, 4);
        startFrame();
    }
    // May be null before a light has been culled in, so a test asserts the pointer or knows that
    // the light was kept before it reads.
    const f32* fade() { return d().block(P::kFadeBlock); }
    // cull() is not handed this object, yet the fade settings made on it steer the result, so it
    // has to exist while a test runs.
    sRender mRender;
};

TEST_F(LightVolumeCull, AVisibleLightWritesItsFadeAndDepthRange) {
    uPointLight light;
    // The bounds are set directly, without lateMove(), because cull() works from the bounding
    // sphere.
    light.mBoundingSphere = Vector4{30.0f, 0.0f, -500.0f, 100.0f};
    PointLightVolume volume;
    // cull() returns true for a light to be skipped, so false here means that it is drawn.
    ASSERT_FALSE(volume.cull(&d(), &light));
    ASSERT_NE(fade(), nullptr);
    EXPECT_FLOAT_EQ(fade()[0], 1.0f);
    // The range is the depth of the centre less and plus the radius: 500 - 100 and 500 + 100.
    // Depth is measured along the view axis; the straight distance to (30, 0, -500) is about 500.9
    // and would give 400.9.
    EXPECT_FLOAT_EQ(fade()[1], 400.0f);
    EXPECT_FLOAT_EQ(fade()[2], 600.0f);

    // Outside the view: skipped. Around the whole view (crossing every plane): kept.
    light.mBoundingSphere = Vector4{0.0f, 0.0f, 500.0f, 100.0f};
    // At z = 500 the light is behind the camera and its radius of 100 does not reach back to the
    // view.
    EXPECT_TRUE(volume.cull(&d(), &light));
    light.mBoundingSphere = Vector4{0.0f, 0.0f, -20.0f, 50000.0f};
    // A sphere crossing every plane has its centre near or outside some of them, so this checks
    // that crossing counts as visible.
    EXPECT_FALSE(volume.cull(&d(), &light));
    // A light without a range is never drawn as a mesh.
    light.mFlags &= ~uLight::kBounded;
    EXPECT_TRUE(volume.cull(&d(), &light));
}

TEST_F(LightVolumeCull, FadeOutDimsLightsTowardTheDistanceThatTakesPart) {
    mRender.mDeferredLightingFadeOutLighting = true;
    // The expected values fit a straight fall over the last fifth of this distance, from 4000 to
    // 5000: at 4500, (5000 - 4500) / 1000 = 0.5.
    mRender.mDeferredLightingFadeOutLightinDistance = 5000.0f;
    struct Case {
        const char* name;
        f32 depth;
        bool takesPart;
        // At exactly 5000 the light is kept with a fade of 0, and at 5001 it is skipped, so the
        // limit itself still counts as within the distance.
        bool culled;
        f32 fade;
    };
    const Case cases[] = {
        {"near", 1000.0f, true, false, 1.0f},
        {"at 0.9 of the distance", 4500.0f, true, false, 0.5f},
        {"at the distance", 5000.0f, true, false, 0.0f},
        {"beyond", 5001.0f, true, true, 0.0f},
        {"not taking part", 9000.0f, false, false, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uPointLight light;
        // The low flag bit decides whether a light takes part. It is set or cleared explicitly so
        // that the case does not depend on the light's default flags.
        light.mFlags = c.takesPart ? light.mFlags | 1u : light.mFlags & ~1u;
        // The centre's depth decides and not the near side: in the case beyond the distance the
        // sphere starts at 4991 but is still culled.
        light.mBoundingSphere = Vector4{0.0f, 0.0f, -c.depth, 10.0f};
        PointLightVolume volume;
        EXPECT_EQ(volume.cull(&d(), &light), c.culled);
        // All cases share one frame, so after a culled light the block may still hold the fade of
        // an earlier case and says nothing about this one.
        if (!c.culled) {
            EXPECT_NEAR(fade()[0], c.fade, 1e-5f);
        }
    }
}

// ---- the light's draw ----

// A scene set for deferred lighting, the volumes' states at their indices, and the shader records
// carrying the variant switch, the light mask and the volume pass switch.
class LightVolumeDraw : public LightVolumeView {
protected:
    LightVolumeDraw() {
        TestDrawSource& s = mSource.source;
        // The presets, the block and the program's parameters must be in place before restart(),
        // whose setup() takes the package's tables.
        addVolumeStates(s, mLayout);
        s.setBlock(P::kLightGroupBlock, 4);
        // These three entries choose the parameters that a recorded shader carries, in order; they
        // are what Recorded::values[0] to [2] read back.
        s.mProgramObjects[0] = static_cast<u16>(P::kVariantSwitch);
        s.mProgramObjects[1] = static_cast<u16>(P::kFirstLightTexture);
        s.mProgramObjects[2] = static_cast<u16>(P::kVolumePassSwitch);
        mScene.mAttributes = nDraw::Scene::kAttrDeferred;
        mScene.mLightAccumulationCount = 1;
        mScene.mLightAccumulationFormat = 0;
        mScene.mpLightMask = &mLightMask;
        // With hybrid lighting on, an unbounded light would drop out of the lighting views and the
        // whole-screen test would find no draw.
        mRender.mDeferredLightingHybridLighting = false;
        restart();
    }
    // A new frame in the main view of the deferred scene.
    void restart(u16 viewMask = 1) {
        // The scene and the view mask are set after the new frame has begun, so they hold for it
        // whatever setup() does to the context.
        startFrame();
        d().mpScene = &mScene;
        d().mViewMask = viewMask;
    }
    ~LightVolumeDraw() override {
        // mScene and mLightMask are destroyed before the context in the base class, so neither the
        // context nor the scene is left holding a pointer to a member about to go.
        d().mpScene = nullptr;
        mScene.mpLightMask = nullptr;
    }

    // A flat view of one recorded command. The state and values pointers lead into the context's
    // records and are not copies, so read them before the next restart(); for a clear both are
    // null.
    struct Recorded {
        DrawCommandType type;
        u32 key;
        u32 pass;      // render pass of the key
        u32 technique; // technique pass
        const DrawStateRecord* state;
        const uintptr_t* values; // variant switch, light mask, volume pass switch
        u32 clearStencil;
        u32 index; // of the key
    };
    std::vector<Recorded> recorded() {
        std::vector<Recorded> out;
        // The keys are read as they were recorded, without sortKeys(), so the tests can check the
        // order in which a volume issues its commands.
        for (u32 k = 0; k < d().mTagNum; ++k) {
            const DrawCommandType type = TestDrawSource::typeOf(d(), k);
            Recorded r{type, d().mpKeys[k].key, drawKeyPass(d().mpKeys[k].key), 0, nullptr, nullptr, 0, k};
            if (type == DrawCommandType::Draw || type == DrawCommandType::IndexedDraw) {
                // Draw and indexed draw are different record types but hold the same record set;
                // picking the type by the command keeps the cast valid.
                const DrawRecordSet& set =
                    type == DrawCommandType::Draw
                        ? TestDrawSource::commandOf<DrawPrimitiveRecord>(d(), k).records
                        : TestDrawSource::commandOf<DrawIndexedRecord>(d(), k).records;
                // The technique pass sits in the upper 16 bits of the word, so a word of
                // 0x00040000 gives 4.
                r.technique = set.shader->techniqueWord >> 16;
                r.state = set.state;
                r.values = set.shader->values();
            } else if (type == DrawCommandType::Clear) {
                r.clearStencil = TestDrawSource::commandOf<DrawClearRecord>(d(), k).stencil;
            } else {
                // Other commands are left out, so a position in the result can differ from the key
                // index; index keeps the real one for looking the command up again.
                continue;
            }
            out.push_back(r);
        }
        return out;
    }
    std::vector<Recorded> draws() {
        std::vector<Recorded> out;
        for (const Recorded& r : recorded())
            if (r.type != DrawCommandType::Clear)
                out.push_back(r);
        return out;
    }
    const void* depthPreset(u32 i) const {
        // The package's default for a preset parameter is the address of its state object, which
        // is also what a draw's state record points to, so the two compare directly.
        return reinterpret_cast<const void*>(mSource.defaultOf(P::kDepth[i]));
    }
    const void* blendPreset(u32 i) const {
        return reinterpret_cast<const void*>(mSource.defaultOf(P::kBlend[i]));
    }
    const void* rasterPreset(u32 i) const {
        return reinterpret_cast<const void*>(mSource.defaultOf(P::kRaster[i]));
    }
    // Keys carry a name hash above their low 12 bits; masking leaves the index at which the
    // package keeps the default.
    uintptr_t entry(u32 key) const { return mSource.defaultOf(key & 0xFFFu); }

    // A point light with its key, bounds and volume after a frame.
    void place(uPointLight& light, const Vector4& position, f32 end) {
        light.mPos = position;
        light.mEnd = end;
        light.mStart = end / 10.0f;
        // lateMove() comes last because it derives the key, bounds and volume from the fields set
        // above. A test that wants a different derived value has to overwrite it after this call.
        light.lateMove();
    }

    nDraw::InputLayout mLayout;
    sRender mRender;
    sScene mSceneSystem{sScene::kCapacity};
    nDraw::Texture mLightMask;
    nDraw::Scene mScene;
};

TEST_F(LightVolumeDraw, ASmallLightOutsideIsDrawnInOnePass) {
    uPointLight light;
    place(light, Vector4{0.0f, 0.0f, -3000.0f, 0.0f}, 100.0f);
    ASSERT_NE(light.mpLightVolume, nullptr);
    // The bits 1 and 0x10 are the two view masks in which a light draws; another test shows that a
    // view with mask 2 records nothing.
    EXPECT_EQ(light.getDrawMode() & 0x11u, 0x11u);
    light.mpLightVolume->drawLight(&d(), &light);

    const std::vector<Recorded> all = recorded();
    // One command in all: with a radius of 100 at depth 3000 the light covers little of the
    // screen, so there is no stencil clear and no marking draw.
    ASSERT_EQ(all.size(), 1u);
    const Recorded& r = all[0];
    EXPECT_EQ(r.type, DrawCommandType::Draw);
    EXPECT_EQ(r.pass, 7u);
    EXPECT_EQ(r.technique, 4u);
    EXPECT_EQ(r.state->depthStencil, depthPreset(1));
    EXPECT_EQ(r.state->blend, blendPreset(1));
    EXPECT_EQ(r.state->rasterizer, rasterPreset(0));
    EXPECT_EQ(stencilCullOverride(r.state->stencil), 0u);
    // The light's serial in the sort bits: every draw of this light sorts together.
    EXPECT_EQ(r.key, makeDrawKey(light.getSerial() << 5 | 7u, d().mPriorityWord));
    // Shadow group 0 only, no shadow: the pass-7 variant with the light mask.
    EXPECT_EQ(r.values[0], entry(P::kPass7Group0));
    EXPECT_EQ(r.values[1], reinterpret_cast<uintptr_t>(&mLightMask));
    // The world block: the widened sphere, transposed.
    const f32* world = d().block(P::kWorldBlock);
    ASSERT_NE(world, nullptr);
    // Transposed storage puts the translation in the last column: index 11 is row 2, column 3,
    // which was m[3][2], the z position. The scale at index 0 is 100 x 1.0823922.
    EXPECT_FLOAT_EQ(world[0], 100.0f * 1.0823922f);
    EXPECT_FLOAT_EQ(world[11], -3000.0f);
    // The switches are back to their defaults after the light.
    EXPECT_EQ(d().param(P::kVariantSwitch).value, mSource.defaultOf(P::kVariantSwitch));
    // The switches are shared by later draws in the context; one left on would carry this light's
    // variant into the next draw.
    EXPECT_EQ(d().param(P::kVolumePassSwitch).value, mSource.defaultOf(P::kVolumePassSwitch));
}

TEST_F(LightVolumeDraw, TheCameraInsideALightTakesTheStencilPath) {
    struct Case {
        const char* name;
        Vector4 position;
        f32 end;
        bool prepass;
        bool inside;
    };
    const Case cases[] = {
        {"inside a small sphere", {0, 0, -5, 0}, 30.0f, false, true},
        {"outside but large on screen", {0, 0, -400, 0}, 300.0f, false, false},
        {"inside, with the prepass", {0, 0, -5, 0}, 30.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty command list, as the counts and positions below are absolute.
        restart();
        mScene.mAttributes =
            nDraw::Scene::kAttrDeferred | (c.prepass ? nDraw::Scene::kAttrTransparentDeferred : 0u);
        uPointLight light;
        place(light, c.position, c.end);
        light.mpLightVolume->drawLight(&d(), &light);

        const std::vector<Recorded> all = recorded();
        // With the transparent deferred attribute the light is drawn twice, first for pass 9 and
        // then for pass 7, and each call repeats the whole stencil sequence.
        const u32 calls = c.prepass ? 2u : 1u;
        // A call is a clear, then a draw that marks the stencil, then the lit draw. The order
        // matters because the lit draw uses what the other two left in the stencil.
        ASSERT_EQ(all.size(), 3u * calls);
        for (u32 call = 0; call < calls; ++call) {
            const bool prepass = c.prepass && call == 0;
            const Recorded& clear = all[call * 3];
            const Recorded& marks = all[call * 3 + 1];
            const Recorded& lit = all[call * 3 + 2];
            EXPECT_EQ(clear.type, DrawCommandType::Clear);
            // The clear value and the marking reference change together: cleared to 0 and marked
            // with 1 in the prepass, cleared to 1 and marked with 0 in the light pass.
            EXPECT_EQ(clear.clearStencil, prepass ? 0u : 1u);
            EXPECT_EQ(marks.technique, 0u);
            EXPECT_EQ(marks.pass, prepass ? 9u : 7u);
            EXPECT_EQ(stencilCullOverride(marks.state->stencil), 1u);
            EXPECT_EQ(marks.state->depthStencil, depthPreset(prepass ? 2 : 3));
            EXPECT_EQ(marks.state->stencil & kStencilReferenceMask, prepass ? 1u : 0u);
            EXPECT_EQ(marks.state->blend, blendPreset(2));
            // The stencil write switch is on for the marking draw and back at its default for the
            // lit one, so it has to be reset between the two.
            EXPECT_EQ(marks.values[2], entry(P::kStencilWrite));
            EXPECT_EQ(lit.technique, 4u);
            EXPECT_EQ(stencilCullOverride(lit.state->stencil), 2u);
            // Both kinds of light take the stencil path, but the lit draw differs: with the camera
            // inside it uses depth preset 5 and blend 2, outside 4 and 1.
            EXPECT_EQ(lit.state->depthStencil, depthPreset(c.inside ? 5 : 4));
            EXPECT_EQ(lit.state->blend, blendPreset(c.inside ? 2 : 1));
            EXPECT_EQ(lit.values[2], mSource.defaultOf(P::kVolumePassSwitch));
        }
        // The two draws used the overrides 1 and 2; without the reset, whatever is drawn next
        // would inherit the second.
        EXPECT_EQ(d().getCullOverride(), 0u);
    }
}

TEST_F(LightVolumeDraw, NothingIsRecordedForALightThatCannotLight) {
    struct Case {
        const char* name;
        // Runs after place(), so it can break a derived field such as the key or the bounds
        // without lateMove() restoring it.
        std::function<void(uPointLight&)> spoil;
        bool draws;
    };
    const Case cases[] = {
        {"a light that lights", [](uPointLight&) {}, true},
        {"colour (0, 0, 1e-6) still lights",
         [](uPointLight& l) {
             // Together with the 1e-8 case this brackets the limit below which a colour counts as
             // black, and using blue alone shows that the third channel is looked at.
             l.mColor = Vector4{0, 0, 1e-6f, 0};
         },
         true},
        {"black", [](uPointLight& l) { l.mColor = Vector4{}; }, false},
        {"colour (0, 0, 1e-8)",
         [](uPointLight& l) {
             l.mColor = Vector4{0, 0, 1e-8f, 0};
         },
         false},
        {"light group 0", [](uPointLight& l) { l.mGroup = 0x100; }, false},
        {"no key", [](uPointLight& l) { l.mFunctionKey = 0; }, false},
        {"outside the view",
         [](uPointLight& l) {
             // Only the bounds move behind the camera while mPos stays in view, which shows that
             // visibility is decided by the bounding sphere.
             l.mBoundingSphere = Vector4{0, 0, 5000, 10};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        uPointLight light;
        place(light, Vector4{0.0f, 0.0f, -3000.0f, 0.0f}, 100.0f);
        c.spoil(light);
        light.mpLightVolume->drawLight(&d(), &light);
        EXPECT_EQ(!recorded().empty(), c.draws);
    }

    // Nor in a view other than the lighting ones, without a deferred scene, or rendering forward.
    uPointLight light;
    place(light, Vector4{0.0f, 0.0f, -3000.0f, 0.0f}, 100.0f);
    // Reuses one light that is known to draw, so a change in the result comes from the view or the
    // scene and not from the light.
    auto drawsNow = [&](u16 viewMask) {
        restart(viewMask);
        light.mpLightVolume->drawLight(&d(), &light);
        return !recorded().empty();
    };
    EXPECT_FALSE(drawsNow(2));
    EXPECT_TRUE(drawsNow(0x10));
    mScene.mAttributes = 0;
    EXPECT_FALSE(drawsNow(1));
    // The deferred attribute is put back first, so that forced forward rendering is the single
    // reason left for the light to be skipped.
    mScene.mAttributes = nDraw::Scene::kAttrDeferred;
    mRender.mDeferredLightingForcedForwardRendering = true;
    EXPECT_FALSE(drawsNow(1));
}

TEST_F(LightVolumeDraw, TheVariantFollowsTheShadowGroupsInBothCalls) {
    struct Case {
        const char* name;
        f32 group0, group1;
        // Listed in the order of recording, the prepass of pass 9 before pass 7.
        u32 pass9, pass7; // keys; 0: the default, the light mask unbound
    };
    const Case cases[] = {
        {"both", 1.0f, 1.0f, P::kPass9Both, P::kPass7Both},
        {"group 0", 1.0f, 0.0f, P::kPass9Group0, P::kPass7Group0},
        {"group 1", 0.0f, 0.5f, P::kPass9Group1, P::kPass7Group1},
        {"neither", 0.0f, 0.0f, 0, 0},
    };
    mScene.mAttributes = nDraw::Scene::kAttrDeferred | nDraw::Scene::kAttrTransparentDeferred;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        uPointLight light;
        // The group values go in before place(), so that they are already set when lateMove()
        // runs. The 0.5 of one case shows that a value need not be 1 to count.
        light.ShadowGroup0 = c.group0;
        light.ShadowGroup1 = c.group1;
        place(light, Vector4{0.0f, 0.0f, -3000.0f, 0.0f}, 100.0f);
        light.mpLightVolume->drawLight(&d(), &light);
        const std::vector<Recorded> all = draws();
        // One lit draw for each of the two calls, as this small and distant light needs no stencil
        // marks.
        ASSERT_EQ(all.size(), 2u);
        const u32 keys[2] = {c.pass9, c.pass7};
        for (u32 i = 0; i < 2; ++i) {
            EXPECT_EQ(all[i].pass, i == 0 ? 9u : 7u);
            // The prepass shares its screen with the transparent surfaces: a quarter of the size.
            EXPECT_EQ(all[i].technique, 4u);
            EXPECT_EQ(all[i].values[0], keys[i] != 0 ? entry(keys[i]) : mSource.defaultOf(P::kVariantSwitch));
            // A light in neither group keeps the default variant and has no mask bound; in the
            // other cases the mask must accompany the variant.
            EXPECT_EQ(all[i].values[1], keys[i] != 0 ? reinterpret_cast<uintptr_t>(&mLightMask) : 0u);
        }
    }
}

TEST_F(LightVolumeDraw, AnUnboundedLightLightsTheWholeScreen) {
    // Two accumulation targets and format 3 change the choices of the whole-screen draw: the
    // technique pass goes from 8 to 9, and the rasterizer preset becomes 3.
    mScene.mLightAccumulationCount = 2;
    mScene.mLightAccumulationFormat = 3;
    uInfiniteLight sun;
    // The volume is made during lateMove(), so the pointer is not to be used before it.
    sun.lateMove();
    ASSERT_NE(sun.mpLightVolume, nullptr);
    EXPECT_EQ(sun.getDrawMode() & 0x11u, 0x11u);
    sun.mpLightVolume->drawLight(&d(), &sun);
    const std::vector<Recorded> all = draws();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].technique, 9u); // 8, one more with the second accumulation
    EXPECT_EQ(all[0].state->depthStencil, depthPreset(0));
    EXPECT_EQ(all[0].state->blend, blendPreset(0));
    EXPECT_EQ(all[0].state->rasterizer, rasterPreset(3)); // odd pass, packed accumulation
    // The clip-space quad as a strip.
    ASSERT_EQ(all[0].type, DrawCommandType::Draw);
    const auto& quad = TestDrawSource::commandOf<DrawPrimitiveRecord>(d(), all[0].index);
    ASSERT_EQ(quad.vertexCount, 4u);
    // Three floats for each vertex, 12 bytes, which is the step used to find the first vertex
    // below.
    ASSERT_EQ(quad.records.stream->strides[0], 12u);
    // The quad lives in the source's vertex memory: the base, plus the stream's offset, plus
    // firstVertex strides of 12 bytes.
    const auto* v = reinterpret_cast<const f32*>(
        mSource.source.vertexBase() + quad.records.stream->offsets[0] + size_t{quad.firstVertex} * 12);
    // Top left, bottom left, top right, bottom right. In that order a strip of four vertices forms
    // two triangles that cover the clip square.
    EXPECT_EQ(std::vector<f32>(v, v + 12), (std::vector<f32>{-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0}));

    // Under hybrid lighting the unbounded lights are forward lit: not in the lighting views.
    mRender.mDeferredLightingHybridLighting = true;
    // lateMove() runs again so that the changed setting can reach the light's draw mode.
    sun.lateMove();
    EXPECT_EQ(sun.getDrawMode() & 0x11u, 0u);
}

TEST(LightVolumeBoxes, TheBoxKindSpansTheLightsBounds) {
    BoundedLight light;
    light.mBoundingBox =
        Vector3Pair{Vector3{-10.0f, 20.0f, -300.0f, 0.0f}, Vector3{30.0f, 80.0f, -100.0f, 0.0f}};
    BoxLightVolume volume;
    // The box runs from (-10, 20, -300) to (30, 80, -100), so its centre is (10, 50, -200) and its
    // half size (20, 30, 100). The low x corner is then 10 - 20 = -10.
    volume.updateShape(&light);
    const Matrix44& m = volume.getWorldMatrix();
    // The unit cube's corners at the box's.
    const Vector3 low = mapPoint(m, -1.0f, -1.0f, -1.0f), high = mapPoint(m, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ((std::vector<f32>{low.x, low.y, low.z, high.x, high.y, high.z}),
              (std::vector<f32>{-10, 20, -300, 30, 80, -100}));
    // The bounds lie along the world axes, so the matrix holds scale and translation but no
    // rotation.
    EXPECT_EQ(m.m[0][1], 0.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
}

TEST_F(LightVolumeDraw, TheSceneTargetsOfBothCallsAreBound) {
    // These textures live on the test's stack while the scene belongs to the fixture and outlives
    // them, hence the pointers are cleared at the end.
    nDraw::Texture prepass0, prepass1, light0, depth;
    mScene.mpPassTargets[8][0] = &prepass0;
    mScene.mpPassTargets[8][1] = &prepass1;
    mScene.mpPassTargets[4][0] = &light0;
    mScene.mpDepthStencil = &depth;
    mScene.mAttributes = nDraw::Scene::kAttrDeferred | nDraw::Scene::kAttrTransparentDeferred;
    struct Case {
        u32 transparentMode;
        u32 option; // the option switch after the prepass
    };
    for (const Case c : {Case{2, P::kOptionSwitch}, Case{0, P::kOptionOn}, Case{1, P::kOptionOn}}) {
        // Traces the transparent lighting mode: with 2 the option switch keeps its own default,
        // with 0 and 1 it is left at the option's entry.
        SCOPED_TRACE(c.transparentMode);
        restart();
        mScene.mTransparentLightingMode = c.transparentMode;
        uPointLight light;
        place(light, Vector4{0.0f, 0.0f, -3000.0f, 0.0f}, 100.0f);
        light.mpLightVolume->drawLight(&d(), &light);
        EXPECT_EQ(draws().size(), 2u);
        // The prepass's second target stays; the light call's target and the scene's depth follow.
        EXPECT_EQ(d().param(P::kPrepassTarget1).value, reinterpret_cast<uintptr_t>(&prepass1));
        EXPECT_EQ(d().param(P::kLightTarget0 & 0xFFFu).value, reinterpret_cast<uintptr_t>(&light0));
        EXPECT_EQ(d().param(P::kSecondLightTexture).value,
                  reinterpret_cast<uintptr_t>(sceneDepthTexture(&mScene)));
        EXPECT_EQ(d().param(P::kOptionSwitch).value, entry(c.option));
    }
    for (nDraw::Texture** t : {&mScene.mpPassTargets[8][0], &mScene.mpPassTargets[8][1],
                               &mScene.mpPassTargets[4][0], &mScene.mpDepthStencil})
        *t = nullptr;
}

TEST_F(LightVolumeDraw, TheAlternateSinglePassIsTakenOnlyWhileTheSwitchHoldsItsKey) {
    // Points the third carried parameter at the single-pass switch, so values[2] shows that switch
    // here and not the volume pass switch.
    mSource.source.mProgramObjects[2] = static_cast<u16>(P::kSinglePassSwitch);
    for (const bool alternate : {false, true}) {
        SCOPED_TRACE(alternate);
        restart();
        // The value is written back unchanged and just the key differs, so the volume must be
        // deciding by the key the parameter holds, not by its value.
        if (alternate)
            d().setParameter(P::kAlternateSwitch & 0xFFFu, d().param(P::kAlternateSwitch & 0xFFFu).value,
                             P::kAlternateSwitch);
        uPointLight light;
        place(light, Vector4{0.0f, 0.0f, -3000.0f, 0.0f}, 100.0f);
        light.mpLightVolume->drawLight(&d(), &light);
        const std::vector<Recorded> all = draws();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].values[2],
                  alternate ? entry(P::kAlternateSinglePass) : mSource.defaultOf(P::kSinglePassSwitch));
        EXPECT_EQ(d().param(P::kSinglePassSwitch).value, mSource.defaultOf(P::kSinglePassSwitch));
    }
}

// A shadow that follows one light and logs its binds.
class LightShadow : public uShadow {
public:
    void createMaps() override {}
    void applyShadow(cDraw*, bool replaceFrustum, bool allowLimitRange) override {
        // mFlags also starts at 0, so a check of the flags alone could not tell a bind with both
        // arguments false from no bind at all; the count settles that.
        ++mBinds;
        mFlags = (replaceFrustum ? 1u : 0u) | (allowLimitRange ? 2u : 0u);
    }
    u32 mBinds = 0;
    u32 mFlags = 0;
};

TEST_F(LightVolumeDraw, ALightsShadowIsBoundInTheMainViewAndPicksTheShadowVariant) {
    sUnit units;
    auto* shadow = new LightShadow;
    // The shadow is handed to the unit system and is not deleted in this test; the raw pointer is
    // kept to set it up and to read its log.
    ASSERT_TRUE(units.add(0, shadow));
    struct Case {
        const char* name;
        f32 group0, group1;
        u16 view;
        u32 variant; // 0: the default
    };
    const Case cases[] = {
        {"group 0", 1.0f, 0.0f, 1, P::kShadowGroup0},
        {"both groups", 1.0f, 1.0f, 1, P::kShadowGroup0},
        {"group 1", 0.0f, 1.0f, 1, P::kShadowGroup1},
        {"neither", 0.0f, 0.0f, 1, 0},
        {"the transparent view looks for no shadow", 1.0f, 0.0f, 0x10, P::kPass7Group0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart(c.view);
        uPointLight light;
        light.ShadowGroup0 = c.group0;
        light.ShadowGroup1 = c.group1;
        place(light, Vector4{0.0f, 0.0f, -3000.0f, 0.0f}, 100.0f);
        // The light is new in each case, so the shadow is pointed at it each time, after place()
        // has given the light its volume.
        shadow->mpTargetLight = &light;
        shadow->mMappedToLight = true;
        shadow->mBinds = 0;
        // Comes after the shadow has its light and before the draw, so that the volume's search
        // meets this case's pairing.
        mSceneSystem.move(); // the shadow's bucket
        light.mpLightVolume->drawLight(&d(), &light);
        const std::vector<Recorded> all = draws();
        ASSERT_EQ(all.size(), 1u);
        const bool shadowed = c.view == 1;
        // The search for a shadow takes place in the main view alone; in view 0x10 the light falls
        // back to the unshadowed variant with the light mask.
        EXPECT_EQ(shadow->mBinds, shadowed ? 1u : 0u);
        EXPECT_EQ(shadow->mFlags, 0u);
        // With a shadow, group 0 takes precedence when both groups are on, unlike the unshadowed
        // draws, which have a variant of their own for both.
        EXPECT_EQ(all[0].values[0], c.variant != 0 ? entry(c.variant) : mSource.defaultOf(P::kVariantSwitch));
        // With a shadow the light mask is the shadow's business: not bound here.
        EXPECT_EQ(all[0].values[1], shadowed ? mSource.defaultOf(P::kFirstLightTexture)
                                             : reinterpret_cast<uintptr_t>(&mLightMask));
        EXPECT_EQ(d().param(P::kShadowSwitch).value,
                  shadowed ? entry(P::kShadowOn) : mSource.defaultOf(P::kShadowSwitch));
        // The light is destroyed at the end of this iteration while the shadow lives on, so the
        // link has to be cut here.
        shadow->mpTargetLight = nullptr;
    }
}

// ---- end to end: the scene picks the lights of a model, and each light's volume records its
// passes in one run of the sorted keys ----

class DeferredLightsEndToEnd : public SceneSelectionTest {
protected:
    // This fixture does not derive from the view fixture above, so it repeats the camera setup.
    // The keys and presets go into the package before setup() takes its tables.
    DeferredLightsEndToEnd() {
        for (u32 m = 0; m < 4; ++m)
            for (u32 key : {LightParam::kInfiniteKey[m], LightParam::kPointKey[m], LightParam::kSpotKey[m],
                            LightParam::kCuboidKey[m]})
                mSource.source.nameHandle(key & 0xFFFu, key);
        addVolumeStates(mSource.source, mLayout);
        mSource.source.rewind();
        d().setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        mView = makeLookAtRH(Vector3{0.0f, 0.0f, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, -1.0f, 0.0f},
                             Vector3{0.0f, 1.0f, 0.0f, 0.0f});
        mProjection = makePerspectiveFovRH(10.0f, 10000.0f, 1.0f, 4.0f / 3.0f);
        const s32 viewport[4] = {0, 0, 640, 480};
        d().setViewport(viewport);
        d().setViewProjection(&mView, &mProjection, viewport, 10000.0f);
        mRender.mDeferredLightingHybridLighting = false;
        // Both attributes are set, so each light that draws appears in pass 9 as well as in pass
        // 7.
        mDeferred.mAttributes = nDraw::Scene::kAttrDeferred | nDraw::Scene::kAttrTransparentDeferred;
    }
    // The context in the base class outlives mDeferred and must not keep pointing at it.
    ~DeferredLightsEndToEnd() override { d().mpScene = nullptr; }

    Matrix44 mView;
    Matrix44 mProjection;
    nDraw::InputLayout mLayout;
    sRender mRender;
    nDraw::Scene mDeferred;
};

TEST_F(DeferredLightsEndToEnd, TheModelsLightsAreBoundAndEachVolumeDrawsInOneRun) {
    auto* sun = add(new uInfiniteLight);
    auto* point = add(new uPointLight);
    point->mPos = Vector4{0.0f, 0.0f, -5.0f, 0.0f}; // the camera inside its sphere
    // A radius of 600 around z = -5 holds the camera and also reaches the model 495 away, so one
    // light covers both the stencil path and the model's slots.
    point->mEnd = 600.0f;
    auto* spot = add(new uSpotLight);
    spot->mPos = Vector4{0.0f, 300.0f, -500.0f, 0.0f};
    spot->mTargetPos = Vector4{0.0f, 0.0f, -500.0f, 0.0f};
    spot->mTargetMode = true;
    auto* cuboid = add(new uCuboidLight);
    cuboid->mPos = Vector4{0.0f, 1000.0f, -500.0f, 0.0f};
    cuboid->mDir = Vector4{0.0f, -1.0f, 0.0f, 0.0f};
    cuboid->mUpDir = Vector4{0.0f, 0.0f, 1.0f, 0.0f};
    // Far away: lights nothing the model sees, and is out of view.
    auto* far = add(new uPointLight);
    far->mPos = Vector4{0.0f, 0.0f, 40000.0f, 0.0f};
    far->mEnd = 100.0f;
    uLight* lights[] = {sun, point, spot, cuboid, far};
    for (uLight* light : lights)
        light->lateMove();
    // The lights are sorted in after lateMove() has given them their keys and bounds, and before
    // the scene picks from them.
    sort();

    // The model at (0, 0, -500): lit by the four near lights through its slots.
    const f32 sphere[4] = {0.0f, 0.0f, -500.0f, 50.0f};
    mScene.setupLocalLights(&d(), 1, 8, sphere);
    // Collected into a set because the slot in which a light lands does not matter, just that its
    // function is bound somewhere.
    std::set<uintptr_t> bound;
    for (u32 slot = 0; slot < LightParam::kSlotCount; ++slot)
        bound.insert(d().param(LightParam::kLightFunction + slot).value);
    for (uLight* light :
         {static_cast<uLight*>(point), static_cast<uLight*>(spot), static_cast<uLight*>(cuboid)})
        EXPECT_TRUE(bound.count(mSource.source.mDefaults[light->mFunctionKey & 0xFFFu].value))
            << light->getName();

    // The volumes of the main view, drawn the way the unit manager draws the lights.
    const u32 before = d().mTagNum;
    d().mpScene = &mDeferred;
    for (uLight* light : lights)
        light->draw(&d());
    ASSERT_GT(d().mTagNum, before);
    // The check needs sorted keys: runs are a property of the sorted order, not of the order of
    // recording.
    d().sortKeys();

    // Every light that draws owns one run of keys in each of the two passes; the far one none.
    std::map<u32, std::vector<u32>> serialsByPass;
    // The sort field of a key is the light's serial plus this priority, so taking it off gives the
    // serial back.
    const u32 priority = d().mPriorityWord >> 5;
    for (u32 k = 0; k < d().mTagNum; ++k) {
        const u32 key = d().mpKeys[k].key;
        const u32 pass = drawKeyPass(key);
        if (pass != 7 && pass != 9)
            continue;
        // The second mask handles a wrap: if the sum overflowed the field, the unsigned
        // subtraction goes below 0 and masking restores the serial.
        const u32 serial = ((key & kDrawSortValueMask) - priority) & kDrawSortValueMask;
        std::vector<u32>& run = serialsByPass[pass];
        // A new run starts when the serial changes. For the sequence A A B A the last A finds
        // itself already in the list, which means that another light's keys split its run.
        if (run.empty() || run.back() != serial) {
            EXPECT_EQ(std::count(run.begin(), run.end(), serial), 0)
                << "light " << serial << " pass " << pass;
            run.push_back(serial);
        }
    }
    for (u32 pass : {7u, 9u}) {
        SCOPED_TRACE(pass);
        std::vector<u32> expected;
        for (uLight* light : {static_cast<uLight*>(sun), static_cast<uLight*>(point),
                              static_cast<uLight*>(spot), static_cast<uLight*>(cuboid)})
            expected.push_back(light->getSerial() & kDrawSortValueMask);
        // Both lists are sorted before comparing, so the order of the lights is free but a
        // missing, extra or repeated serial fails. The far light is left out of the expected list
        // because its volume is culled.
        std::sort(expected.begin(), expected.end());
        std::vector<u32> seen = serialsByPass[pass];
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, expected);
    }
}

} // namespace
