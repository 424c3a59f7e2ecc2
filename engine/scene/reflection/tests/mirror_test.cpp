#include "engine/app/unit/coord_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/texture_resource.h"
#include "engine/scene/reflection/mirror.h"
#include "engine/scene/reflection/tests/reflection_draw_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mirror_test {

using namespace mirror_map_test;

// A unit of one draw mode that records one draw of its own vertex count.
class MarkedUnit final : public cUnit {
public:
    MarkedUnit(u32 mode, u32 vertices) : mVertices(vertices) { setDrawMode(mode); }
    void draw(cDraw* ctx) override {
        ctx->setTechnique(DrawParam::kUtilityTechnique, 0);
        ctx->setLayout(0, DrawParam::kQuadLayout);
        ctx->setTopology(DrawTopology::TriangleStrip);
        ctx->beginPrimitive();
        if (void* out = ctx->allocVertices(mVertices, 28))
            std::memset(out, 0, size_t{mVertices} * 28);
        ctx->endPrimitive();
    }
    u32 mVertices;
};

// A unit that carries the mirror: its world matrix as the test sets it.
class Carrier final : public uCoord {};

constexpr u32 kMainVertices = 11, kReflectedVertices = 13;

// A 100 x 100 mirror at the origin facing +z with a 256 x 128 texture, units for the main view and
// for reflections on the unit manager, and a camera on the mirror's axis 500 in front of it.
class MirrorTest : public MirrorMapDrawTest {
protected:
    MirrorTest() : mTexture(makeTarget(kW, kH)) {
        for (MarkedUnit* unit : {new MarkedUnit(1, kMainVertices), new MarkedUnit(2, kReflectedVertices)})
            if (!mUnits.add(0, unit))
                delete unit;
        mUnits.move(); // alive from their first move
        mMirror.setRenderTexture(mTexture);
        mMirror.prepareDraw();
        mMirror.move();
        look(Vector3{0.0f, 0.0f, 500.0f, 0.0f}, Vector3{});
    }
    ~MirrorTest() override { cResource::release(mTexture); }

    nDraw::Texture* texture() const { return mTexture->getTexture(); }
    // What was drawn into the mirror's texture, and the surface draws.
    std::vector<Recorded> reflected() { return into(texture(), DrawCommandType::Draw); }
    std::vector<Recorded> surfaces() {
        std::vector<Recorded> out;
        for (const Recorded& r : recorded())
            if (r.type == DrawCommandType::Draw && (r.technique & 0xFFFu) == (RP::kMirrorTechnique & 0xFFFu))
                out.push_back(r);
        return out;
    }
    std::vector<Recorded> unitDraws(u32 vertices) {
        std::vector<Recorded> out;
        for (const Recorded& r : recorded())
            if (r.type == DrawCommandType::Draw && r.count == vertices)
                out.push_back(r);
        return out;
    }
    // The near and far distance of a perspective's depth row.
    static void depthRange(const Matrix44& p, double* zNear, double* zFar) {
        *zNear = p.m[3][2] / p.m[2][2];
        *zFar = p.m[3][2] / (p.m[2][2] + (p.m[2][3] < 0.0f ? 1.0 : -1.0));
    }

    static constexpr u32 kW = 256, kH = 128;
    sUnit mUnits{4, 64};
    rRenderTargetTexture* mTexture;
    uMirror mMirror;
};

TEST_F(MirrorTest, PlacementGivesTheCornersPlaneAndReflection) {
    struct Case {
        const char* what;
        Vector3 pos;
        Vector4 quat;
        Vector3 corners[4];
        Vector4 plane;
        Vector3 point, mirrored; // a point and its image
    };
    const f32 s = std::sqrt(0.5f);
    const Case cases[] = {
        {"at the origin",
         {},
         {0.0f, 0.0f, 0.0f, 1.0f},
         {{50.0f, 50.0f, 0.0f, 0.0f},
          {50.0f, -50.0f, 0.0f, 0.0f},
          {-50.0f, -50.0f, 0.0f, 0.0f},
          {-50.0f, 50.0f, 0.0f, 0.0f}},
         {0.0f, 0.0f, 1.0f, 0.0f},
         {3.0f, 4.0f, 5.0f, 0.0f},
         {3.0f, 4.0f, -5.0f, 0.0f}},
        // A quarter turn about y: the normal along +x, the plane x = 10.
        {"turned and moved",
         {10.0f, 20.0f, 30.0f, 0.0f},
         {0.0f, s, 0.0f, s},
         {{10.0f, 70.0f, -20.0f, 0.0f},
          {10.0f, -30.0f, -20.0f, 0.0f},
          {10.0f, -30.0f, 80.0f, 0.0f},
          {10.0f, 70.0f, 80.0f, 0.0f}},
         {1.0f, 0.0f, 0.0f, -10.0f},
         {13.0f, 1.0f, 2.0f, 0.0f},
         {7.0f, 1.0f, 2.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mMirror.mPos = c.pos;
        mMirror.mQuat = c.quat;
        mMirror.move();
        Vector3 k[4];
        mMirror.corners(k);
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_NEAR(k[i].x, c.corners[i].x, 1e-4) << i;
            EXPECT_NEAR(k[i].y, c.corners[i].y, 1e-4) << i;
            EXPECT_NEAR(k[i].z, c.corners[i].z, 1e-4) << i;
        }
        EXPECT_NEAR(mMirror.mPlane.x, c.plane.x, 1e-6);
        EXPECT_NEAR(mMirror.mPlane.y, c.plane.y, 1e-6);
        EXPECT_NEAR(mMirror.mPlane.z, c.plane.z, 1e-6);
        EXPECT_NEAR(mMirror.mPlane.w, c.plane.w, 1e-5);
        EXPECT_NEAR(mMirror.mWorldPos.x, c.pos.x, 1e-6);
        const Vector3 image = rowTimes(c.point, mMirror.mReflection, true);
        EXPECT_NEAR(image.x, c.mirrored.x, 1e-5);
        EXPECT_NEAR(image.y, c.mirrored.y, 1e-5);
        EXPECT_NEAR(image.z, c.mirrored.z, 1e-5);
    }
    // At the origin the reflection is diag(1, 1, -1, 1).
    mMirror.mPos = Vector3{};
    mMirror.mQuat = Vector4{0.0f, 0.0f, 0.0f, 1.0f};
    mMirror.move();
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            EXPECT_FLOAT_EQ(mMirror.mReflection.m[i][j], i != j ? 0.0f : i == 2 ? -1.0f : 1.0f) << i << j;
}

TEST_F(MirrorTest, AParentCarriesTheMirrorUntilItIsGone) {
    auto* carrier = new Carrier();
    carrier->mWmat = identityMatrix();
    carrier->mWmat.m[3][0] = 1000.0f;
    carrier->mWmat.m[3][1] = -20.0f;
    mMirror.setParent(carrier);
    mMirror.mPos = Vector3{0.0f, 0.0f, 5.0f, 0.0f};
    mMirror.move();
    EXPECT_EQ(mMirror.getParent(), carrier);
    EXPECT_FLOAT_EQ(mMirror.mWorldPos.x, 1000.0f);
    EXPECT_FLOAT_EQ(mMirror.mWorldPos.y, -20.0f);
    EXPECT_FLOAT_EQ(mMirror.mWorldPos.z, 5.0f);
    EXPECT_FLOAT_EQ(mMirror.mPlane.w, -5.0f);
    EXPECT_FLOAT_EQ(mMirror.mWmat.m[3][0], 1000.0f);
    // A unit that is no coordinate unit is not followed.
    MarkedUnit plain(1, 1);
    mMirror.setParent(&plain);
    EXPECT_EQ(mMirror.getParent(), nullptr);
    mMirror.setParent(carrier);
    delete carrier;
    mMirror.move();
    EXPECT_EQ(mMirror.getParent(), nullptr);
    EXPECT_TRUE(mMirror.mpParent.empty());
    EXPECT_FLOAT_EQ(mMirror.mWorldPos.x, 0.0f);
    EXPECT_FLOAT_EQ(mMirror.mWorldPos.z, 5.0f);
}

// The scene is reflected only within mDrawDist of the mirror's world position, not of its
// position relative to the parent; beyond it the texture is only cleared and the surface drawn.
TEST_F(MirrorTest, TheDrawDistanceIsMeasuredFromTheWorldPosition) {
    Carrier carrier;
    carrier.mWmat = identityMatrix();
    carrier.mWmat.m[3][0] = 1000.0f;
    mMirror.setParent(&carrier);
    mMirror.mDrawDist = 400.0f;
    mMirror.move();
    struct Case {
        Vector3 eye;
        bool reflected;
    };
    // 300 from the world position (1044 from the local origin), then 1044 from it (300 from the
    // local origin).
    const Case cases[] = {{{1000.0f, 0.0f, 300.0f, 0.0f}, true}, {{0.0f, 0.0f, 300.0f, 0.0f}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reflected);
        newFrame();
        look(c.eye, Vector3{1000.0f, 0.0f, 0.0f, 0.0f});
        mMirror.draw(&d());
        EXPECT_EQ(unitDraws(kReflectedVertices).size(), c.reflected ? 1u : 0u);
        EXPECT_EQ(into(texture(), DrawCommandType::Clear).size(), 1u);
        EXPECT_EQ(surfaces().size(), 1u);
    }
    mMirror.setParent(nullptr);
}

TEST_F(MirrorTest, BeyondTheDrawDistanceTheTextureIsClearedToTheClearColour) {
    mMirror.mDrawDist = 100.0f;
    mMirror.mClearColor = ColorRgba8{255, 51, 0, 102};
    mMirror.draw(&d());
    const std::vector<Recorded> clears = into(texture(), DrawCommandType::Clear);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_STREQ(clears[0].tag, "Mirror");
    EXPECT_EQ(clears[0].clear->flags, 0x3Fu);
    EXPECT_EQ(clears[0].clear->depth, 1.0f);
    EXPECT_EQ(clears[0].clear->stencil, 0u);
    const double expected[4] = {1.0, 0.2, 0.0, 0.4};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_NEAR(clears[0].clear->colour[i], expected[i], 1e-6) << i;
    EXPECT_EQ(clears[0].depth, firstDepth(mMirror.mpDepthStencil));
    EXPECT_TRUE(reflected().empty());
    EXPECT_EQ(surfaces().size(), 1u);
}

TEST_F(MirrorTest, NothingIsDrawnFromBehindOrOutsideTheViewOrWithoutATexture) {
    struct Case {
        const char* what;
        Vector3 eye, target;
        u16 viewMask;
    };
    const Case cases[] = {
        {"behind the mirror", {0.0f, 0.0f, -500.0f, 0.0f}, {}, 1},
        {"on its plane", {300.0f, 0.0f, 0.0f, 0.0f}, {}, 1},
        {"looking away", {0.0f, 0.0f, 500.0f, 0.0f}, {0.0f, 0.0f, 1000.0f, 0.0f}, 1},
        {"not the main view", {0.0f, 0.0f, 500.0f, 0.0f}, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newFrame();
        d().mViewMask = c.viewMask;
        look(c.eye, c.target);
        mMirror.draw(&d());
        EXPECT_TRUE(recorded().empty());
        EXPECT_EQ(d().mTagNum, 0u);
    }
    uMirror bare;
    bare.move();
    newFrame();
    look(Vector3{0.0f, 0.0f, 500.0f, 0.0f}, Vector3{});
    bare.draw(&d());
    EXPECT_EQ(d().mTagNum, 0u);
}

// The near plane reaches the corner nearest the mirrored eye along its view, never below 1.0; the
// far plane lies mFar beyond it.
TEST_F(MirrorTest, TheMirrorProjectionStartsAtTheNearestCorner) {
    struct Case {
        Vector3 eye;
        f32 far;
        double zNear;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 500.0f, 0.0f}, 1000.0f, 500.0},
        {{0.0f, 0.0f, 120.0f, 0.0f}, 250.0f, 120.0},
        {{0.0f, 0.0f, 0.5f, 0.0f}, 1000.0f, 1.0},
        {{0.0f, 0.0f, 1.0f, 0.0f}, 40.0f, 1.0},
        // Above and to the left: corner D is the nearest along the view.
        {{-300.0f, 300.0f, 200.0f, 0.0f}, 500.0f, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.eye.x << ", " << c.eye.y << ", " << c.eye.z);
        newFrame();
        look(c.eye, Vector3{});
        // A camera near plane the closest eye is still in front of.
        mProjection = makePerspectiveFovRH(0.1f, 5000.0f, 1.0f, 16.0f / 9.0f);
        const s32 viewport[4] = {0, 0, 1280, 720};
        d().setViewProjection(&mView, &mProjection, viewport, 1000.0f);
        mMirror.setFar(c.far);
        mMirror.mDrawDist = 0.0f; // only the clear: its view is the mirror's
        mMirror.draw(&d());
        const std::vector<Recorded> clears = into(texture(), DrawCommandType::Clear);
        ASSERT_EQ(clears.size(), 1u);
        // Unless the case gives it: the least depth of a corner along the camera's view, which
        // the mirror's image of the corner (the corner itself) has in the mirrored view.
        double expectedNear = c.zNear;
        if (expectedNear == 0.0) {
            const double e[3] = {c.eye.x, c.eye.y, c.eye.z};
            const double l = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
            expectedNear = 1e9;
            const double corners[4][2] = {{50, 50}, {50, -50}, {-50, -50}, {-50, 50}};
            for (const auto& k : corners)
                expectedNear =
                    std::min(expectedNear, -((k[0] - e[0]) * e[0] + (k[1] - e[1]) * e[1] - e[2] * e[2]) / l);
            EXPECT_LT(expectedNear, 420.0); // D's depth, well short of the others'
        }
        double zNear = 0.0, zFar = 0.0;
        depthRange(projectionOf(clears[0]), &zNear, &zFar);
        EXPECT_NEAR(zNear, expectedNear, 1e-3 * expectedNear);
        EXPECT_NEAR(zFar, expectedNear + c.far, 1e-3 * (expectedNear + c.far));
        // The view is the camera's mirrored in z = 0.
        const Matrix44 view = viewOf(clears[0]);
        const Matrix44 expected = multiply(mMirror.mReflection, mView);
        for (u32 i = 0; i < 4; ++i)
            for (u32 j = 0; j < 4; ++j)
                EXPECT_NEAR(view.m[i][j], expected.m[i][j], 1e-4) << i << j;
    }
}

// The camera's projection decides the kind (w in its last row or not) and the handedness (the sign
// of [2][3]); the mirror's has the camera's width and height at its own near distance.
TEST_F(MirrorTest, TheMirrorProjectionKeepsTheCamerasKindAndHandedness) {
    struct Case {
        const char* what;
        bool rightHanded, perspective;
    };
    const Case cases[] = {{"right-handed perspective", true, true},
                          {"left-handed perspective", false, true},
                          {"right-handed orthographic", true, false},
                          {"left-handed orthographic", false, false}};
    const f32 zNear = 500.0f, zFar = 1500.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newFrame();
        const Vector3 eye{0.0f, 0.0f, 500.0f, 0.0f}, up{0.0f, 1.0f, 0.0f, 0.0f};
        mView = c.rightHanded ? makeLookAtRH(eye, Vector3{}, up) : makeLookAtLH(eye, Vector3{}, up);
        if (c.perspective)
            mProjection = c.rightHanded ? makePerspectiveFovRH(1.0f, 5000.0f, 1.0f, 16.0f / 9.0f)
                                        : makePerspectiveFovLH(1.0f, 5000.0f, 1.0f, 16.0f / 9.0f);
        else
            mProjection = c.rightHanded ? makeOrthoRH(800.0f, 450.0f, 1.0f, 5000.0f)
                                        : makeOrthoLH(800.0f, 450.0f, 1.0f, 5000.0f);
        // Perspectives tell their hand by [2][3], orthographic projections by their depth row.
        EXPECT_EQ(mProjection.m[2][3], c.perspective ? (c.rightHanded ? -1.0f : 1.0f) : 0.0f);
        const s32 viewport[4] = {0, 0, 1280, 720};
        d().setViewProjection(&mView, &mProjection, viewport, 1000.0f);
        mMirror.draw(&d());
        const std::vector<Recorded> clears = into(texture(), DrawCommandType::Clear);
        ASSERT_EQ(clears.size(), 1u);
        const f32 w = (c.perspective ? 2.0f * zNear : 2.0f) / mProjection.m[0][0];
        const f32 h = (c.perspective ? 2.0f * zNear : 2.0f) / mProjection.m[1][1];
        const Matrix44 expected =
            c.perspective ? (c.rightHanded ? makePerspectiveRH(w, h, zNear, zFar)
                                           : makePerspectiveLH(w, h, zNear, zFar))
                          : (c.rightHanded ? makeOrthoRH(w, h, zNear, zFar) : makeOrthoLH(w, h, zNear, zFar));
        const Matrix44 got = projectionOf(clears[0]);
        for (u32 i = 0; i < 4; ++i)
            for (u32 j = 0; j < 4; ++j)
                EXPECT_NEAR(got.m[i][j], expected.m[i][j], 1e-5 + 1e-4 * std::fabs(expected.m[i][j]))
                    << i << j;
    }
}

// The six planes bound what the mirror can show: a point is inside all of them exactly when the
// line from the mirrored eye to it passes through the rectangle and it lies no farther than mFar
// in front of the plane. Checked over a grid of points, those too near a boundary to tell left
// out.
TEST_F(MirrorTest, ClipPlanesMatchABruteForceTestOfWhatTheMirrorShows) {
    mMirror.mPos = Vector3{20.0f, -10.0f, 5.0f, 0.0f};
    const f32 a = 0.3f; // a turn about y
    mMirror.mQuat = Vector4{0.0f, std::sin(a / 2), 0.0f, std::cos(a / 2)};
    mMirror.mRectSize = Float2{120.0f, 80.0f};
    mMirror.setFar(300.0f);
    mMirror.move();
    const Vector3 eye{140.0f, 60.0f, 400.0f, 0.0f};
    look(eye, Vector3{20.0f, -10.0f, 5.0f, 0.0f});
    mMirror.draw(&d());
    const std::vector<Recorded> draws = unitDraws(kReflectedVertices);
    ASSERT_EQ(draws.size(), 1u);
    const f32* planes = blockOf(draws[0].carried[kPlanes]);

    // The mirror's frame in double precision, from its quaternion.
    const double ca = std::cos(double{a}), sa = std::sin(double{a});
    const double centre[3] = {20.0, -10.0, 5.0};
    const double ax[3] = {ca, 0.0, -sa}, ay[3] = {0.0, 1.0, 0.0}, az[3] = {sa, 0.0, ca};
    auto local = [&](const double p[3], double out[3]) {
        double d[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
        out[0] = d[0] * ax[0] + d[1] * ax[1] + d[2] * ax[2];
        out[1] = d[0] * ay[0] + d[1] * ay[1] + d[2] * ay[2];
        out[2] = d[0] * az[0] + d[1] * az[1] + d[2] * az[2];
    };
    const double e[3] = {eye.x, eye.y, eye.z};
    double el[3];
    local(e, el);
    const double mirrored[3] = {el[0], el[1], -el[2]}; // in the mirror's frame
    const double margin = 1.0;
    u32 inside = 0, outside = 0;
    for (int i = -12; i <= 12; ++i)
        for (int j = -12; j <= 12; ++j)
            for (int k = -2; k <= 14; ++k) {
                const double p[3] = {centre[0] + 17.0 * i, centre[1] + 13.0 * j, centre[2] + 25.0 * k + 0.5};
                double q[3];
                local(p, q);
                // Where the line from the mirrored eye meets the plane.
                const double t = -mirrored[2] / (q[2] - mirrored[2]);
                const double hx = mirrored[0] + t * (q[0] - mirrored[0]);
                const double hy = mirrored[1] + t * (q[1] - mirrored[1]);
                const double edge =
                    std::min({std::fabs(std::fabs(hx) - 60.0), std::fabs(std::fabs(hy) - 40.0),
                              std::fabs(q[2]), std::fabs(q[2] - 300.0)});
                if (edge < margin)
                    continue;
                const bool brute = q[2] > 0.0 && q[2] < 300.0 && std::fabs(hx) < 60.0 && std::fabs(hy) < 40.0;
                bool clipped = true;
                for (u32 n = 0; n < 6; ++n) {
                    const f32* pl = planes + 4 * n;
                    clipped = clipped && pl[0] * p[0] + pl[1] * p[1] + pl[2] * p[2] + pl[3] >= 0.0;
                }
                EXPECT_EQ(clipped, brute) << p[0] << ", " << p[1] << ", " << p[2];
                (brute ? inside : outside) += 1;
            }
    EXPECT_GT(inside, 100u);
    EXPECT_GT(outside, 100u);
    // Unit normals.
    for (u32 n = 0; n < 6; ++n) {
        const f32* pl = planes + 4 * n;
        EXPECT_NEAR(pl[0] * pl[0] + pl[1] * pl[1] + pl[2] * pl[2], 1.0, 1e-5) << n;
    }
}

TEST_F(MirrorTest, TheReflectionIsDrawnWithTheCullOrderTurnedAround) {
    for (const u32 start : {0u, kStencilMirrored}) {
        SCOPED_TRACE(start);
        newFrame();
        look(Vector3{0.0f, 0.0f, 500.0f, 0.0f}, Vector3{});
        d().mStates.stencil = (d().mStates.stencil & ~kStencilMirrored) | start;
        mMirror.draw(&d());
        const std::vector<Recorded> draws = unitDraws(kReflectedVertices);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_STREQ(draws[0].tag, "Mirror");
        EXPECT_EQ(draws[0].key >> 27, 1u);
        EXPECT_EQ(draws[0].key & kDrawSortValueMask, 1u); // sub-index 1 of pass 1
        EXPECT_EQ(draws[0].stencil & kStencilMirrored, start ^ kStencilMirrored);
        EXPECT_EQ(d().mStates.stencil & kStencilMirrored, start);
        const std::vector<Recorded> surface = surfaces();
        ASSERT_EQ(surface.size(), 1u);
        EXPECT_EQ(surface[0].stencil & kStencilMirrored, start);
        // The main view's units are not in the reflection.
        EXPECT_TRUE(unitDraws(kMainVertices).empty());
    }
}

TEST_F(MirrorTest, TheSurfaceIsTheRectangleDrawnLastInPass13) {
    mMirror.draw(&d());
    const std::vector<Recorded> surface = surfaces();
    ASSERT_EQ(surface.size(), 1u);
    const Recorded& r = surface[0];
    EXPECT_EQ(r.tag, nullptr);
    EXPECT_EQ(r.target, firstView(mScreen));
    EXPECT_EQ(r.count, 4u);
    EXPECT_EQ(r.key >> 27, 13u);
    EXPECT_EQ(r.key & kDrawSortValueMask, kDrawSortValueMask);
    EXPECT_EQ(textureOf(r.carried[kSource]), texture());
    EXPECT_EQ(r.carried[kSurfaceSwitch] & 0xFFFu, RP::kMirrorSurfaceSwitch);
    EXPECT_EQ(r.carried[kSampler] & 0xFFFu, RP::kMirrorSamplerLinear);
    // The strip D, C, A, B with the four corners of the texture; the normal +z in bytes of
    // n * 127 + 127 (the package gave no "Normal" element).
    MirrorVertex v[4];
    std::memcpy(v, r.vertices, sizeof v);
    const f32 position[4][3] = {
        {-50.0f, 50.0f, 0.0f}, {-50.0f, -50.0f, 0.0f}, {50.0f, 50.0f, 0.0f}, {50.0f, -50.0f, 0.0f}};
    const u16 uv[4][2] = {{0x0000, 0x0000}, {0x0000, 0x3C00}, {0x3C00, 0x3C00}, {0x3C00, 0x0000}};
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        for (u32 c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(v[i].position[c], position[i][c]);
        EXPECT_EQ(v[i].uv[0], uv[i][0]);
        EXPECT_EQ(v[i].uv[1], uv[i][1]);
        EXPECT_EQ(v[i].normal[0], 127);
        EXPECT_EQ(v[i].normal[1], 127);
        EXPECT_EQ(v[i].normal[2], 254);
        EXPECT_EQ(v[i].normal[3], 127);
    }
    // The surface samples through the mirror's view-projection: its corners land on the texture's
    // corners as the reflection render saw them.
    const f32* block = blockOf(r.carried[kMirror]);
    Matrix44 viewProjection;
    std::memcpy(&viewProjection.m[0][0], block, sizeof viewProjection.m);
    const std::vector<Recorded> clears = into(texture(), DrawCommandType::Clear);
    ASSERT_EQ(clears.size(), 1u);
    const Matrix44 expected = multiply(viewOf(clears[0]), projectionOf(clears[0]));
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            EXPECT_NEAR(viewProjection.m[i][j], expected.m[i][j], 1e-6) << i << j;
    EXPECT_TRUE(mSource.checkBlockGuards().empty());
}

TEST_F(MirrorTest, TheBlurRunsNineTapsAcrossThenDownOnlyWithABlurStrength) {
    mMirror.draw(&d());
    EXPECT_TRUE(into(mMirror.mpBlurTemp, DrawCommandType::Draw).empty());

    newFrame();
    look(Vector3{0.0f, 0.0f, 500.0f, 0.0f}, Vector3{});
    mMirror.mBlur = 2.0f;
    mMirror.draw(&d());
    const std::vector<Recorded> across = into(mMirror.mpBlurTemp, DrawCommandType::Draw);
    ASSERT_EQ(across.size(), 1u);
    std::vector<Recorded> down;
    for (const Recorded& r : reflected())
        if (textureOf(r.carried[kSource]) == mMirror.mpBlurTemp)
            down.push_back(r);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(textureOf(across[0].carried[kSource]), texture());
    EXPECT_EQ(across[0].carried[kProgram] & 0xFFFu, RP::kBlurAcross);
    EXPECT_EQ(down[0].carried[kProgram] & 0xFFFu, RP::kBlurDown);
    const std::vector<int> taps = {-4, -3, -2, -1, 0, 1, 2, 3, 4};
    const std::vector<double> expected = gaussian(taps, 2.0);
    const double approx[9] = {0.0001, 0.0044, 0.0540, 0.2420, 0.3989, 0.2420, 0.0540, 0.0044, 0.0001};
    const struct {
        const Recorded* r;
        double side;
    } passes[] = {{&across[0], kW}, {&down[0], kH}};
    for (const auto& pass : passes) {
        SCOPED_TRACE(pass.side);
        EXPECT_STREQ(pass.r->tag, "Mirror");
        EXPECT_EQ(pass.r->key >> 27, 21u);
        EXPECT_EQ(pass.r->depth, nullptr);
        EXPECT_EQ(pass.r->viewport[2], static_cast<s32>(kW));
        EXPECT_EQ(pass.r->viewport[3], static_cast<s32>(kH));
        const f32* block = blockOf(pass.r->carried[kBlur]);
        EXPECT_EQ(block[0], 0.0f);
        EXPECT_EQ(block[2], 1.0f);
        for (u32 i = 0; i < 9; ++i) {
            EXPECT_NEAR(block[4 * (12 + i)], expected[i], 1e-6) << i;
            EXPECT_NEAR(block[4 * (12 + i)], approx[i], 5e-5) << i;
            EXPECT_NEAR(block[4 * (1 + i)], taps[i] / pass.side, 1e-9) << i;
        }
    }
}

TEST_F(MirrorTest, TheTextureIsTakenBeforeTheOldOneGoesAndItsTargetsFollowIt) {
    const s32 references = mTexture->mRefCount;
    ASSERT_NE(mMirror.mpRTMirror, nullptr);
    EXPECT_EQ(mMirror.mpRTMirror->getFormat(), 2u);
    EXPECT_EQ(mMirror.mpBlurTemp->getFormat(), 39u);
    EXPECT_EQ(mMirror.mpDepthStencil->getFormat(), 15u);
    EXPECT_EQ(mMirror.mpBlurTemp->getWidth(), kW);
    EXPECT_EQ(mMirror.mpDepthStencil->getHeight(), kH);

    // Null and a texture that is no render target are ignored.
    mMirror.setRenderTexture(nullptr);
    auto* plain = new rTexture();
    mMirror.setRenderTexture(plain);
    EXPECT_EQ(mMirror.getRenderTexture(), mTexture);
    EXPECT_EQ(plain->mRefCount, 1);
    cResource::release(plain);
    EXPECT_FALSE(mMirror.mTargetsDirty);

    // Another texture: new targets at its size in the next prepareDraw.
    rRenderTargetTexture* other = makeTarget(64, 32);
    mMirror.setRenderTexture(other);
    EXPECT_EQ(mTexture->mRefCount, references - 1);
    EXPECT_TRUE(mMirror.mTargetsDirty);
    mMirror.prepareDraw();
    EXPECT_FALSE(mMirror.mTargetsDirty);
    EXPECT_EQ(mMirror.mpBlurTemp->getWidth(), 64u);
    EXPECT_EQ(mMirror.mpRTMirror->getHeight(), 32u);
    EXPECT_EQ(mMirror.mpDepthStencil->getWidth(), 64u);
    // Held by the mirror alone and set again: still alive.
    cResource::release(other);
    mMirror.setRenderTexture(mMirror.getRenderTexture());
    EXPECT_EQ(other->mRefCount, 1);
    mMirror.prepareDraw();
    mMirror.draw(&d());
    EXPECT_EQ(into(other->getTexture(), DrawCommandType::Clear).size(), 1u);
    mMirror.setRenderTexture(mTexture);
    mMirror.prepareDraw();
    EXPECT_EQ(mTexture->mRefCount, references);
}

TEST_F(MirrorTest, MirrorsOfOneSizeShareTheirNamedTargets) {
    uMirror second;
    second.setRenderTexture(mTexture);
    second.prepareDraw();
    EXPECT_EQ(second.mpRTMirror->mpShareSource, mMirror.mpRTMirror);
    EXPECT_EQ(second.mpDepthStencil->mpShareSource, mMirror.mpDepthStencil);
    EXPECT_EQ(second.mpBlurTemp->mpShareSource, nullptr);
}

TEST_F(MirrorTest, PropertiesClampTheFarDistanceAndKeepTheAngles) {
    DvPropertyList list;
    mMirror.registerProperties(&list);
    DvProperty* far = list.findByName("mFar");
    ASSERT_NE(far, nullptr);
    far->setF32(0.5f);
    EXPECT_EQ(far->getF32(), 1.0f);
    far->setF32(250.0f);
    EXPECT_EQ(mMirror.getFar(), 250.0f);
    DvProperty* angle = list.findByName("mAngle");
    ASSERT_NE(angle, nullptr);
    const Vector3 angles{0.3f, -0.7f, 1.1f, 0.0f};
    angle->setVector3(angles);
    const Vector3 back = angle->getVector3();
    EXPECT_NEAR(back.x, angles.x, 1e-5);
    EXPECT_NEAR(back.y, angles.y, 1e-5);
    EXPECT_NEAR(back.z, angles.z, 1e-5);
    // The stored rotation is that of the Z, X, Y order.
    const Matrix44 r = makePoseMatrix(Vector3{}, mMirror.mQuat);
    const Matrix44 expected = makeRotationInOrder(angles, EulerZXY);
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            EXPECT_NEAR(r.m[i][j], expected.m[i][j], 1e-5) << i << j;
}

} // namespace mirror_test
