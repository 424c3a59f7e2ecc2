#include "engine/scene/reflection/light_shaft.h"

#include "engine/app/unit/coord_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/scene/environment/projection_texture.h"
#include "engine/scene/water/tests/water_test_support.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace light_shaft_test {

namespace LP = LightShaftParam;

using Point = std::array<double, 3>;

Point toPoint(const Vector4& v) {
    return {v.x, v.y, v.z};
}
Point minus(const Point& a, const Point& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Point crossOf(const Point& a, const Point& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dotOf(const Point& a, const Point& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The frustum as a brute-force test sees it: the signed distance of p to each of its six faces,
// negative inside, from the corners alone (faces as corner cycles, oriented by the centre).
struct Frustum {
    explicit Frustum(const Vector4 corners[8]) {
        static constexpr int kCycles[6][3] = {{0, 1, 2}, {4, 5, 6}, {5, 0, 3},
                                              {1, 4, 7}, {1, 0, 5}, {3, 2, 7}};
        Point centre{};
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 3; ++k)
                centre[k] += toPoint(corners[i])[k] / 8.0;
        for (int f = 0; f < 6; ++f) {
            const Point a = toPoint(corners[kCycles[f][0]]);
            Point n =
                crossOf(minus(toPoint(corners[kCycles[f][1]]), a), minus(toPoint(corners[kCycles[f][2]]), a));
            const double length = std::sqrt(dotOf(n, n));
            for (double& c : n)
                c /= length;
            double d = -dotOf(n, a);
            if (dotOf(n, centre) + d > 0.0) {
                for (double& c : n)
                    c = -c;
                d = -d;
            }
            normals[f] = n;
            offsets[f] = d;
        }
    }
    // The largest signed distance: below 0 inside.
    double outside(const Point& p) const {
        double worst = -1e30;
        for (int f = 0; f < 6; ++f)
            worst = std::max(worst, dotOf(normals[f], p) + offsets[f]);
        return worst;
    }
    Point normals[6];
    double offsets[6];
};

// Whether p lies inside the closed triangle mesh: the parity of a ray's crossings, the majority of
// three rays so that a grazing ray does not decide.
bool insideMesh(const std::vector<Point>& vertices, const std::vector<u16>& indices, const Point& p) {
    static const Point kRays[3] = {
        {0.5377, 0.8143, 0.2188}, {-0.3134, 0.1211, 0.9419}, {0.7071, -0.6018, 0.3712}};
    int votes = 0;
    for (const Point& dir : kRays) {
        int crossings = 0;
        for (size_t t = 0; t + 2 < indices.size() + 0 && t < indices.size(); t += 3) {
            const Point& a = vertices[indices[t]];
            const Point e1 = minus(vertices[indices[t + 1]], a);
            const Point e2 = minus(vertices[indices[t + 2]], a);
            const Point h = crossOf(dir, e2);
            const double det = dotOf(e1, h);
            if (std::fabs(det) < 1e-12)
                continue;
            const Point s = minus(p, a);
            const double u = dotOf(s, h) / det;
            const Point q = crossOf(s, e1);
            const double v = dotOf(dir, q) / det;
            const double t0 = dotOf(e2, q) / det;
            if (u >= 0.0 && v >= 0.0 && u + v <= 1.0 && t0 > 0.0)
                ++crossings;
        }
        votes += crossings % 2;
    }
    return votes >= 2;
}

// A shaft at (0, 200, 0) aimed at the origin, drawn by a recorder whose package has its block,
// technique and layout; the camera is set by each test.
class LightShaftDraw : public testing::Test {
protected:
    static constexpr f32 kUnwritten = -7.0f;

    LightShaftDraw() {
        mSource.setBlock(LP::kConstants, LP::kConstantRegisters * 4, kUnwritten);
        mSource.nameHandle(LP::kTechnique & 0xFFFu, LP::kTechnique);
        mSource.nameHandle(LP::kVolumeLayout & 0xFFFu, LP::kVolumeLayout);
        mSource.setInputLayout(LP::kVolumeLayout & 0xFFFu);
        mContext = std::make_unique<TestDrawContext>();
        d().setViewport(0, 0, 640, 480);
        lookFrom(Vector3{0.0f, 100.0f, 1000.0f, 0.0f}, Vector3{0.0f, 100.0f, 0.0f, 0.0f}, 1.0f);
    }

    cDraw& d() { return *mContext->draw; }

    void lookFrom(const Vector3& eye, const Vector3& target, f32 near) {
        const Matrix44 view = makeLookAtRH(eye, target, Vector3{0.0f, 1.0f, 0.0f, 0.0f});
        const Matrix44 projection = makePerspectiveFovRH(near, 5000.0f, 1.0f, 4.0f / 3.0f);
        const s32 viewport[4] = {0, 0, 640, 480};
        d().setViewProjection(&view, &projection, viewport, 5000.0f);
    }

    LightShaftVolume volumeSeen() {
        Vector4 corners[8];
        lightShaftCorners(mShaft.viewProjection(), corners);
        LightShaftVolume volume;
        buildLightShaftVolume(corners, *d().getViewDirection(), *d().getEyePosition(), d().getNearClip(),
                              volume);
        return volume;
    }

    std::vector<const DrawIndexedRecord*> indexedDraws() {
        std::vector<const DrawIndexedRecord*> out;
        for (u32 k = 0; k < d().mTagNum; ++k)
            if (TestDrawSource::typeOf(d(), k) == DrawCommandType::IndexedDraw)
                out.push_back(&TestDrawSource::commandOf<DrawIndexedRecord>(d(), k));
        return out;
    }
    const f32* constants() const { return mContext->draw->block(LP::kConstants); }

    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext;
    uLightShaft mShaft;
};

TEST(LightShaftClass, MadeByNameWithItsDefaultsAndPropertyList) {
    DvDTI* record = DvDTI::findByName("uLightShaft", &DvDTI::rootRecord);
    ASSERT_EQ(record, &uLightShaft::sDTI);
    EXPECT_EQ(record->parent(), &cUnit::sDTI);
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made.get()) % 16, 0u);
    const auto& shaft = static_cast<const uLightShaft&>(*made);
    EXPECT_EQ(shaft.getDrawMode(), 1u);
    EXPECT_EQ(shaft.mNumPlane, 16u);
    EXPECT_EQ(shaft.mPosition.y, 200.0f);
    EXPECT_EQ(shaft.mLSFar, 200.0f);
    EXPECT_EQ(shaft.mDecayStart, 150.0f);
    EXPECT_EQ(shaft.mRegion.z, 1.0f);
    EXPECT_EQ(shaft.mPositionParentNo, -1);

    uLightShaft unit;
    DvPropertyList list;
    unit.registerProperties(&list);
    const struct {
        const char* name;
        u32 flags; // 0: a custom type
    } entries[] = {{"Desc", 0x00060019},
                   {"mNumPlane", 0x6},
                   {"mLSNear", 0xC},
                   {"mLSFar", 0xC},
                   {"mLSFov", 0xC},
                   {"mLSAspect", 0xC},
                   {"mpCookieTexture", 0},
                   {"Coord", 0x00060019},
                   {"mPosition", 0x14},
                   {"mLookAt", 0x14},
                   {"mpPositionParent", 0x00100002},
                   {"mPositionParentNo", 0xA},
                   {"mpLookAtParent", 0x00100002},
                   {"mLookAtParentNo", 0xA},
                   {"Etc", 0x00060019},
                   {"mDecayStart", 0xC},
                   {"mColor", 0x15},
                   {"mRegion", 0x15}};
    DvProperty* entry = list.findByName("Desc");
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->mName, e.name);
        if (e.flags != 0)
            EXPECT_EQ((entry->attributes() & ~PropertyAttribute::Accessor) << 16 | entry->type(), e.flags);
        else
            EXPECT_GE(entry->type(), static_cast<u32>(PropertyType::Custom));
        entry = entry->mpNewer;
    }
    EXPECT_EQ(entry, nullptr);
}

// Setting the cookie the shaft holds the last reference to keeps it: the new reference is taken
// before the old one goes.
TEST(LightShaftClass, SettingTheHeldCookieAgainKeepsIt) {
    LogCapture log;
    water_test::ScopedWaterResources resources; // counts references
    auto* cookie = new rTexture;                // one reference, the test's
    uLightShaft shaft;
    shaft.setCookieTexture(cookie);
    EXPECT_EQ(cookie->mRefCount, 2);
    cResource::release(cookie);
    shaft.setCookieTexture(cookie);
    EXPECT_EQ(cookie->mRefCount, 1);
    EXPECT_EQ(shaft.getCookieTexture(), cookie);
    shaft.setCookieTexture(nullptr); // the last reference: freed
    EXPECT_EQ(shaft.getCookieTexture(), nullptr);
}

// The far face lies at the far distance along the aim, the near face at the near one; a far not
// beyond the near is the near + 1.
TEST_F(LightShaftDraw, TheFrustumSpansNearToFarAlongTheAim) {
    const struct {
        f32 near, far, expectedFar;
    } cases[] = {{10.0f, 200.0f, 200.0f}, {10.0f, 10.0f, 11.0f}, {20.0f, 5.0f, 21.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.far);
        mShaft.mLSNear = c.near;
        mShaft.mLSFar = c.far;
        Vector4 corners[8];
        lightShaftCorners(mShaft.viewProjection(), corners);
        double nearDepth = 0.0, farDepth = 0.0;
        for (int i = 0; i < 8; ++i) {
            // Depth below the projector at (0, 200, 0) looking down -y.
            const double depth = 200.0 - corners[i].y;
            (i < 4 ? nearDepth : farDepth) += depth / 4.0;
        }
        EXPECT_NEAR(nearDepth, c.near, 1e-3 * c.expectedFar);
        EXPECT_NEAR(farDepth, c.expectedFar, 1e-3 * c.expectedFar);
    }
}

// A frustum with no usable inverse falls back onto the clip cube itself: a singular matrix, one
// whose inverse comes out as no numbers, and a shaft of no field of view.
TEST_F(LightShaftDraw, ADegenerateFrustumTakesTheClipCubesCorners) {
    Matrix44 withNaN = mShaft.viewProjection();
    withNaN.m[2][1] = std::nanf("");
    mShaft.mLSFov = 0.0f;
    const struct {
        const char* what;
        Matrix44 viewProjection;
    } cases[] = {
        {"singular", Matrix44{}}, {"no number", withNaN}, {"no field of view", mShaft.viewProjection()}};
    static constexpr f32 kClip[8][3] = {{-1, -1, 0}, {1, -1, 0},  {1, 1, 0},  {-1, 1, 0},
                                        {1, -1, 1},  {-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Vector4 corners[8];
        lightShaftCorners(c.viewProjection, corners);
        for (u32 i = 0; i < 8; ++i) {
            EXPECT_EQ(corners[i].x, kClip[i][0]) << i;
            EXPECT_EQ(corners[i].y, kClip[i][1]) << i;
            EXPECT_EQ(corners[i].z, kClip[i][2]) << i;
            EXPECT_EQ(corners[i].w, 1.0f) << i;
        }
    }
}

// The aim written to the block is normalised down to a length of 2^-23 itself; only shorter ones
// are left as they are.
TEST_F(LightShaftDraw, TheAimIsNormalisedDownToTheShortestLength) {
    const f32 shortest = std::ldexp(1.0f, -23);
    const struct { f32 length, expected; } cases[] = {{shortest, -1.0f}, {shortest * 0.5f, -shortest * 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        mShaft.mPosition = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
        mShaft.mLookAt = Vector3{0.0f, -c.length, 0.0f, 0.0f};
        mShaft.draw(&d());
        const f32* block = constants();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block[20], 0.0f);
        EXPECT_EQ(block[21], c.expected);
        EXPECT_EQ(block[22], 0.0f);
    }
}

// Aimed straight down, up is z: the clip corners of y = +1 (2 and 3 on the near face) lie towards
// +z. Aimed sideways, up is y.
TEST_F(LightShaftDraw, AVerticalAimTakesZAsUp) {
    const struct {
        Vector3 position, lookAt;
        int axis; // the world axis the clip y follows
    } cases[] = {{Vector3{0, 50, 0, 0}, Vector3{0, 0, 0, 0}, 2},
                 {Vector3{0, 0, 0, 0}, Vector3{0, 50, 0, 0}, 2},
                 {Vector3{0, 0, 0, 0}, Vector3{0.00005f, -50, 0, 0}, 2},
                 // 0.0001 off the vertical is no longer vertical: up is y, which the view sees as x.
                 {Vector3{0, 0, 0, 0}, Vector3{0.0001f, -50, 0, 0}, 0},
                 {Vector3{0, 0, 0, 0}, Vector3{50, -50, 0, 0}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lookAt.x);
        mShaft.mPosition = c.position;
        mShaft.mLookAt = c.lookAt;
        Vector4 corners[8];
        lightShaftCorners(mShaft.viewProjection(), corners);
        for (const Vector4& corner : corners) {
            EXPECT_TRUE(std::isfinite(corner.x) && std::isfinite(corner.y) && std::isfinite(corner.z));
        }
        const f32* top = &corners[2].x;
        const f32* bottom = &corners[1].x;
        EXPECT_GT(top[c.axis], bottom[c.axis]);
    }
}

TEST_F(LightShaftDraw, TheCameraCutsTheVolumeAndCapsIt) {
    const struct {
        const char* what;
        Vector3 eye, target;
        f32 near;
        u32 indices, vertices, cap;
        bool nearFace;
    } cases[] = {
        {"far from the shaft", Vector3{0, 100, 1000, 0}, Vector3{0, 100, 0, 0}, 1.0f, 36, 8, 0, true},
        // At the projector looking along it: the near corners lie within near + 1.
        {"inside near the apex", Vector3{0, 200, 0, 0}, Vector3{0, 0, 0.001f, 0}, 15.0f, 36, 12, 4, false},
        {"beyond the far face looking away", Vector3{0, -100, 0, 0}, Vector3{0, -300, 0.001f, 0}, 1.0f, 0, 8,
         0, false},
        // Just below far corner 6 looking up the shaft: that corner alone is cut off, by a
        // triangle; its three faces give 9 indices each, the other three 6.
        {"one far corner cut off", Vector3{60, -3, 60, 0}, Vector3{0, 100, 0, 0}, 10.0f, 48, 11, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lookFrom(c.eye, c.target, c.near);
        const LightShaftVolume volume = volumeSeen();
        EXPECT_EQ(volume.indexCount, c.indices);
        EXPECT_EQ(volume.vertexCount(), c.vertices);
        EXPECT_EQ(volume.capCount, c.cap);
        bool nearFace = false;
        u32 capTriangles = 0;
        for (u32 t = 0; t < volume.indexCount; t += 3) {
            bool allNear = true, allCap = true;
            for (u32 k = 0; k < 3; ++k) {
                allNear = allNear && volume.indices[t + k] < 4;
                allCap = allCap && volume.indices[t + k] >= 8;
            }
            nearFace = nearFace || allNear;
            capTriangles += allCap ? 1 : 0;
            for (u32 k = 0; k < 3; ++k)
                EXPECT_LT(volume.indices[t + k], volume.vertexCount());
        }
        EXPECT_EQ(nearFace, c.nearFace);
        // The cap closes the cut as a fan of its points.
        EXPECT_EQ(capTriangles, c.cap >= 3 ? c.cap - 2 : 0);
    }
}

// A box for a frustum (near face at z = -2, far face at z = -10, corners in the clip order) cut by
// chosen planes: a corner on the plane counts as behind, and every edge is looked at for a crossing.
TEST(LightShaftCut, ACornerOnThePlaneIsBehindAndEveryEdgeIsSearchedForTheCut) {
    const Vector4 box[8] = {{-1, -1, -2, 1}, {1, -1, -2, 1},   {1, 1, -2, 1},   {-1, 1, -2, 1},
                            {1, -1, -10, 1}, {-1, -1, -10, 1}, {-1, 1, -10, 1}, {1, 1, -10, 1}};
    const f32 third = 1.0f / 3.0f;
    const struct {
        const char* what;
        Vector4 view, eye;
        f32 near;
        u32 indices;
        std::vector<Point> cap;
    } cases[] = {
        // The clip plane is z = -2, through the near face: its corners are behind, and the cut
        // meets the side edges 0-5, 1-4, 2-7 and 3-6 at them.
        {"the near face on the plane",
         {0, 0, -1, 0},
         {0, 0, 0, 1},
         1.0f,
         36,
         {{-1, -1, -2}, {1, -1, -2}, {1, 1, -2}, {-1, 1, -2}}},
        // Looking along (2, 2, -1) / 3 from (-1.5, -1.5, 0): corner 0 alone lies within near + 1, cut
        // off on edges 0-1, 3-0 and 0-5 (in that order); its three faces give 9 indices each.
        {"corner 0 cut off",
         {2 * third, 2 * third, -third, 0},
         {-1.5f, -1.5f, 0, 1},
         1.0f,
         48,
         {{0, -1, -2}, {-1, 0, -2}, {-1, -1, -4}}},
        // Looking along (-2, -2, -1) / 3 from (1.5, 1.5, 0): corner 2 alone, cut off on edges 1-2,
        // 2-3 and 2-7.
        {"corner 2 cut off",
         {-2 * third, -2 * third, -third, 0},
         {1.5f, 1.5f, 0, 1},
         1.0f,
         48,
         {{1, 0, -2}, {0, 1, -2}, {1, 1, -4}}},
        // Corner 0's case turned over y: corner 3 alone, cut off on edges 2-3, 3-0 and 3-6.
        {"corner 3 cut off",
         {2 * third, -2 * third, -third, 0},
         {-1.5f, 1.5f, 0, 1},
         1.0f,
         48,
         {{0, 1, -2}, {-1, 0, -2}, {-1, 1, -4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LightShaftVolume volume;
        buildLightShaftVolume(box, c.view, c.eye, c.near, volume);
        EXPECT_EQ(volume.indexCount, c.indices);
        ASSERT_EQ(volume.capCount, c.cap.size());
        for (u32 k = 0; k < volume.capCount; ++k)
            for (u32 i = 0; i < 3; ++i)
                EXPECT_NEAR(toPoint(volume.cap[k])[i], c.cap[k][i], 1e-5) << k << " " << i;
    }
}

// A cut through a corner alone puts its three cap points on it. The fan order takes a point whose
// turn to another remaining point is zero (a coincident one) as ordered: face 1-0-5-4, with corners
// 1, 5, 4 in front and cap points 8 (edge 0-1) and 10 (edge 0-5) both at corner 0, orders as
// 1, 8, 5, 4, 10. The near face is tilted so that corner 0 alone touches the plane z = -2.
TEST(LightShaftCut, CoincidentCapPointsAreOrderedByTheFanRule) {
    const Vector4 box[8] = {{-1, -1, -2, 1}, {1, -1, -3, 1},   {1, 1, -4, 1},   {-1, 1, -3, 1},
                            {1, -1, -10, 1}, {-1, -1, -10, 1}, {-1, 1, -10, 1}, {1, 1, -10, 1}};
    LightShaftVolume volume;
    buildLightShaftVolume(box, Vector4{0, 0, -1, 0}, Vector4{0, 0, 0, 1}, 1.0f, volume);
    ASSERT_EQ(volume.capCount, 3u);
    for (u32 k = 0; k < 3; ++k)
        EXPECT_EQ(toPoint(volume.cap[k]), toPoint(box[0])) << k;
    // The cap's 3, 9 for each of the three faces round corner 0, 6 for the other three.
    ASSERT_EQ(volume.indexCount, 48u);
    // Face 1-0-5-4 follows the near face (9), the far face (6), 5-0-3-6 (9) and 1-4-7-2 (6).
    const std::vector<u16> face(volume.indices + 30, volume.indices + 39);
    EXPECT_EQ(face, (std::vector<u16>{1, 8, 5, 1, 5, 4, 1, 4, 10}));
}

// Against a brute-force test over sample points: the drawn mesh holds exactly the points of the
// frustum in front of the clip plane (near + 1 along the view), and it is closed (every edge shared
// by two triangles), whatever way the camera cuts it.
TEST_F(LightShaftDraw, TheClippedVolumeHoldsWhatTheFrustumHoldsInFrontOfTheCamera) {
    const struct {
        Vector3 eye, target;
        f32 near;
    } cameras[] = {
        {Vector3{0, 100, 1000, 0}, Vector3{0, 100, 0, 0}, 1.0f},
        {Vector3{0, 200, 0, 0}, Vector3{0, 0, 0.001f, 0}, 15.0f},
        {Vector3{0, 120, 0, 0}, Vector3{0, 120, -100, 0}, 5.0f},   // across the middle
        {Vector3{30, 60, 20, 0}, Vector3{-50, 90, -40, 0}, 10.0f}, // slanted
        {Vector3{0, 100, 0, 0}, Vector3{0, 300, 0.001f, 0}, 2.0f}, // looking back at the apex
        {Vector3{60, -3, 60, 0}, Vector3{0, 100, 0, 0}, 10.0f},    // one far corner cut off
    };
    mShaft.mLSFov = 50.0f;
    mShaft.mLSAspect = 1.5f;
    std::mt19937 random(1234);
    for (const auto& camera : cameras) {
        SCOPED_TRACE(camera.target.z);
        lookFrom(camera.eye, camera.target, camera.near);
        const LightShaftVolume volume = volumeSeen();
        std::vector<Point> vertices;
        for (u32 i = 0; i < volume.vertexCount(); ++i)
            vertices.push_back(toPoint(i < 8 ? volume.corners[i] : volume.cap[i - 8]));
        const std::vector<u16> indices(volume.indices, volume.indices + volume.indexCount);

        std::map<std::pair<u16, u16>, int> edges;
        for (size_t t = 0; t < indices.size(); t += 3)
            for (int k = 0; k < 3; ++k) {
                const u16 a = indices[t + k], b = indices[t + (k + 1) % 3];
                ++edges[{std::min(a, b), std::max(a, b)}];
            }
        for (const auto& [edge, uses] : edges)
            EXPECT_EQ(uses, 2) << edge.first << "-" << edge.second;

        const Frustum frustum(volume.corners);
        const Point v = toPoint(*d().getViewDirection());
        const Point e = toPoint(*d().getEyePosition());
        const double clip = camera.near + dotOf(v, e) + 1.0;
        std::uniform_real_distribution<double> x(-150, 150), y(-20, 220), z(-150, 150);
        u32 inside = 0, tested = 0;
        for (int s = 0; s < 3000; ++s) {
            const Point p{x(random), y(random), z(random)};
            const double toFrustum = frustum.outside(p);
            const double front = dotOf(v, p) - clip;
            if (std::fabs(toFrustum) < 0.05 || std::fabs(front) < 0.05)
                continue;
            const bool expected = toFrustum < 0.0 && front > 0.0;
            ++tested;
            inside += expected ? 1 : 0;
            ASSERT_EQ(insideMesh(vertices, indices, p), expected) << p[0] << " " << p[1] << " " << p[2];
        }
        EXPECT_GT(tested, 2500u);
        if (volume.indexCount != 0) {
            EXPECT_GT(inside, 10u); // the samples reach into the shaft
        }
    }
}

TEST_F(LightShaftDraw, TheDecayFadesFromItsStartToTheFarDistance) {
    const struct {
        f32 start, far;
        bool fades;
    } cases[] = {
        {250.0f, 200.0f, false}, {200.0f, 200.0f, false}, {150.0f, 200.0f, true}, {0.0f, 50.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        mShaft.mDecayStart = c.start;
        mShaft.mLSFar = c.far;
        const LightShaftVolume volume = volumeSeen();
        f32 rows[64] = {};
        mShaft.writeConstants(volume, mShaft.viewProjection(), *d().getEyePosition(), rows);
        const double a = rows[24], b = rows[25];
        if (!c.fades) {
            EXPECT_EQ(a, 0.0);
            EXPECT_EQ(b, 1.0);
        } else {
            EXPECT_NEAR(c.start * a + b, 1.0, 1e-5);
            EXPECT_NEAR(c.far * a + b, 0.0, 1e-5);
        }
    }
}

// One indexed triangle list in pass 16 (sort bits 1) with the block: the cookie matrix with the
// region's bias (the projector's own for the default region), the stored position, the aim from the
// parented position, the colour, the planes and the eye's distances to them; the fourth words of
// rows 4, 5, 6, 14 and 15 left as they were.
TEST_F(LightShaftDraw, TheDrawRecordsTheVolumeWithItsBlock) {
    uCoord parent;
    parent.mWmat = identityMatrix();
    parent.mWmat.m[3][0] = 100.0f; // the projector moves to x = 100, its aim stays
    mShaft.setPositionParent(&parent);
    mShaft.mColor = Vector4{0.25f, 0.5f, 0.75f, 2.0f};
    mShaft.draw(&d());

    const std::vector<const DrawIndexedRecord*> draws = indexedDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->indexCount, 36u);
    EXPECT_EQ(d().mPassWord, LP::kPass | (1u << 5));
    EXPECT_EQ(draws[0]->records.stream->strides[0], 12u);
    EXPECT_EQ(draws[0]->records.shader->techniqueWord, LP::kTechnique & 0xFFFu);
    EXPECT_EQ(d().mLayouts[0], LP::kVolumeLayout) << "the one vertex stream's layout";
    const u16* indices = mSource.indexBase() + draws[0]->firstIndex;
    for (u32 i = 0; i < 36; ++i)
        EXPECT_LT(indices[i], 8u);

    const f32* block = constants();
    ASSERT_NE(block, nullptr);
    const Matrix44 expected = multiply(mShaft.viewProjection(), projectorTextureBias());
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(block[4 * r + c], expected.m[r][c], 1e-6 + 1e-5 * std::fabs(expected.m[r][c]))
                << r << c;
    EXPECT_EQ(block[16], 0.0f); // the stored position, without the parent
    EXPECT_EQ(block[17], 200.0f);
    const double length = std::sqrt(100.0 * 100.0 + 200.0 * 200.0);
    EXPECT_NEAR(block[20], -100.0 / length, 1e-6);
    EXPECT_NEAR(block[21], -200.0 / length, 1e-6);
    EXPECT_EQ(std::vector<f32>(block + 28, block + 32), (std::vector<f32>{0.25f, 0.5f, 0.75f, 2.0f}));
    for (u32 row : {4u, 5u, 6u, 14u, 15u})
        EXPECT_EQ(block[4 * row + 3], kUnwritten) << row;
    // Each plane passes through its face's corners; the eye's distances follow.
    const LightShaftVolume volume = volumeSeen();
    // Row 6 ends with the frustum's diagonal, near corner 0 to far corner 7.
    const Point diagonal = minus(toPoint(volume.corners[0]), toPoint(volume.corners[7]));
    EXPECT_NEAR(block[26], std::sqrt(dotOf(diagonal, diagonal)), 1e-3);
    static constexpr int kFirstCorner[6] = {0, 4, 5, 1, 1, 3};
    const Vector4& eye = *d().getEyePosition();
    for (u32 f = 0; f < 6; ++f) {
        const f32* plane = block + 32 + 4 * f;
        const Vector4& corner = volume.corners[kFirstCorner[f]];
        EXPECT_NEAR(plane[0] * corner.x + plane[1] * corner.y + plane[2] * corner.z + plane[3], 0.0, 1e-2)
            << f;
        const f32 distance = plane[0] * eye.x + plane[1] * eye.y + plane[2] * eye.z + plane[3];
        EXPECT_NEAR(block[56 + (f / 3) * 4 + f % 3], distance, 1e-2) << f;
    }
}

// Cut by the camera, the recorded vertices are the corners then the cap points, and the indices the
// volume's; nothing is written past the vertices, uncut volume or cut.
TEST_F(LightShaftDraw, ACutVolumeRecordsItsCornersThenItsCapPoints) {
    const struct {
        const char* what;
        Vector3 eye, target;
        f32 near;
        u32 cap;
    } cases[] = {
        {"far from the shaft", Vector3{0, 100, 1000, 0}, Vector3{0, 100, 0, 0}, 1.0f, 0},
        {"one far corner cut off", Vector3{60, -3, 60, 0}, Vector3{0, 100, 0, 0}, 10.0f, 3},
        {"inside near the apex", Vector3{0, 200, 0, 0}, Vector3{0, 0, 0.001f, 0}, 15.0f, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        d().setViewport(0, 0, 640, 480);
        lookFrom(c.eye, c.target, c.near);
        const LightShaftVolume volume = volumeSeen();
        ASSERT_EQ(volume.capCount, c.cap);
        // The arena's start marked, so that a write past the draw's vertices shows.
        constexpr u8 kMark = 0xA5;
        auto* arena = const_cast<u8*>(mSource.vertexBase());
        std::memset(arena, kMark, 4096);
        mShaft.draw(&d());

        const std::vector<const DrawIndexedRecord*> draws = indexedDraws();
        ASSERT_EQ(draws.size(), 1u);
        const DrawIndexedRecord& draw = *draws[0];
        ASSERT_EQ(draw.indexCount, volume.indexCount);
        const u16* indices = mSource.indexBase() + draw.firstIndex;
        EXPECT_EQ(std::vector<u16>(indices, indices + draw.indexCount),
                  std::vector<u16>(volume.indices, volume.indices + volume.indexCount));
        const auto* vertices = reinterpret_cast<const f32*>(
            mSource.vertexBase() + draw.records.stream->offsets[0] + size_t{draw.baseVertex} * 12);
        for (u32 i = 0; i < volume.vertexCount(); ++i) {
            const Vector4& p = i < 8 ? volume.corners[i] : volume.cap[i - 8];
            EXPECT_EQ(vertices[3 * i], p.x) << i;
            EXPECT_EQ(vertices[3 * i + 1], p.y) << i;
            EXPECT_EQ(vertices[3 * i + 2], p.z) << i;
        }
        const auto* past = reinterpret_cast<const u8*>(vertices + 3 * volume.vertexCount());
        ASSERT_LE(past + 12, arena + 4096);
        for (u32 b = 0; b < 12; ++b)
            EXPECT_EQ(past[b], kMark) << b;
    }
}

// However little command memory is left, the shaft draws whole or not at all: the recorder can
// still hand out vertices and indices when their records no longer fit, and nothing is written
// through a list it refused.
TEST_F(LightShaftDraw, RunningOutOfCommandMemoryAnywhereDropsTheDrawWhole) {
    LogCapture log; // the recorder reports its limit
    u32 drawn = 0, dropped = 0;
    for (u32 used = 0; used < kDrawCommandPageBytes; used += 16) {
        SCOPED_TRACE(used);
        mSource.rewind();
        mSource.capCommandMemory(TestDrawSource::kCommandBytes);
        mContext = std::make_unique<TestDrawContext>();
        d().setViewport(0, 0, 640, 480);
        lookFrom(Vector3{0.0f, 100.0f, 1000.0f, 0.0f}, Vector3{0.0f, 100.0f, 0.0f, 0.0f}, 1.0f);
        // The recorder keeps its current page and gets no other; `used` bytes of it are taken.
        ASSERT_NE(d().takeCommand(16), nullptr);
        mSource.capCommandMemory(0);
        if (used != 0 && d().takeCommand(used) == nullptr)
            break;
        mShaft.draw(&d());
        const std::vector<const DrawIndexedRecord*> draws = indexedDraws();
        if (draws.empty()) {
            ++dropped;
            continue;
        }
        ++drawn;
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0]->indexCount, 36u);
    }
    // The sweep reaches both ends.
    EXPECT_GT(drawn, 0u);
    EXPECT_GT(dropped, 0u);
}

TEST_F(LightShaftDraw, ARegionMapsTheCookieOntoItsRectangle) {
    mShaft.mRegion = Vector4{0.25f, 0.5f, 0.75f, 1.0f};
    f32 rows[64] = {};
    const Matrix44 lightViewProjection = mShaft.viewProjection();
    mShaft.writeConstants(volumeSeen(), lightViewProjection, *d().getEyePosition(), rows);
    Matrix44 cookie;
    std::memcpy(&cookie.m[0][0], rows, sizeof cookie.m);
    // The corners of the light's clip square land on the region's corners (after the divide).
    const struct {
        f32 x, y, u, v;
    } corners[] = {{-1, 1, 0.25f, 0.5f}, {1, -1, 0.75f, 1.0f}, {0, 0, 0.5f, 0.75f}};
    Matrix44 inverse;
    ASSERT_TRUE(invert(lightViewProjection, inverse));
    for (const auto& c : corners) {
        const Vector4 world = rowTimesMatrix(Vector4{c.x, c.y, 0.5f, 1.0f}, inverse);
        const Vector4 t = rowTimesMatrix(world, cookie);
        EXPECT_NEAR(t.x / t.w, c.u, 1e-4);
        EXPECT_NEAR(t.y / t.w, c.v, 1e-4);
    }
}

TEST_F(LightShaftDraw, NothingOutsideTheMainViewOrBehindTheCamera) {
    d().pushTag(2, "reflection");
    mShaft.draw(&d());
    d().popTag();
    EXPECT_TRUE(indexedDraws().empty());
    lookFrom(Vector3{0, -100, 0, 0}, Vector3{0, -300, 0.001f, 0}, 1.0f);
    mShaft.draw(&d());
    EXPECT_TRUE(indexedDraws().empty());
}

TEST_F(LightShaftDraw, TheCookieAndTheScenesLightTextureAreBound) {
    nDraw::Texture picture, depth;
    nDraw::Scene scene;
    scene.mpDepthStencil = &depth;
    d().mpScene = &scene;
    rTexture cookie; // no resource manager: not counted
    cookie.mpTexture = &picture;
    mShaft.mpCookieTexture = &cookie;
    mShaft.draw(&d());
    EXPECT_EQ(d().param(LP::kCookieTexture).value, reinterpret_cast<uintptr_t>(&picture));
    EXPECT_EQ(d().param(LP::kSceneLightTexture).value, reinterpret_cast<uintptr_t>(&depth));
    // Without a cookie the parameter is unbound and the shaft still draws.
    mShaft.mpCookieTexture = nullptr;
    mShaft.draw(&d());
    EXPECT_EQ(d().param(LP::kCookieTexture).value, 0u);
    EXPECT_EQ(indexedDraws().size(), 2u);
    d().mpScene = nullptr;
    scene.mpDepthStencil = nullptr;
    cookie.mpTexture = nullptr;
}

} // namespace light_shaft_test
