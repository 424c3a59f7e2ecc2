/*
 * Exercises uProjectionTexture from creation by name through camera following, saving, fade ranges
 * and texture ownership to the commands it records when drawn. Geometry is compared with separate
 * double-precision helpers that treat points as row vectors, so a view matrix stands left of its
 * projection. The drawing tests share a fixture: the projector records into a test context, and
 * the test then reads back the recorded keys, states, vertices and constants. A test that needs a
 * fresh recording rewinds the source, builds a new context and sets viewport, matrices and scene
 * again before it draws, while the projector keeps its settings from one case to the next.
 */
#include "engine/scene/environment/projection_texture.h"

#include "engine/app/tests/resource_test_support.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/scene/blur/blur_filter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using Mat = std::array<std::array<double, 4>, 4>;

// Widening the float matrix first keeps the rounding of later products and inversions far below
// the tolerances used in the comparisons.
Mat toDouble(const Matrix44& m) {
    Mat out{};
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            out[r][c] = m.m[r][c];
    return out;
}

// With row vectors, p * (a * b) applies a first and b second. The sums accumulate into out, which
// therefore has to start at zero.
Mat product(const Mat& a, const Mat& b) {
    Mat out{};
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            for (u32 k = 0; k < 4; ++k)
                out[r][c] += a[r][k] * b[k][c];
    return out;
}

// Gauss-Jordan with partial pivoting, in double precision.
Mat inverseOf(Mat m) {
    // Every row operation below is applied to both matrices, so by the time m has become the
    // identity, inv has become the inverse. The input must be invertible: a column with no nonzero
    // entry left to pivot on gives an infinite scale.
    Mat inv{};
    for (u32 i = 0; i < 4; ++i)
        inv[i][i] = 1.0;
    for (u32 col = 0; col < 4; ++col) {
        u32 pivot = col;
        // Rows above col are finished and must not be swapped again, so the search starts below
        // the diagonal. Taking the largest entry also handles a zero on the diagonal, such as
        // element [3][3] of a perspective matrix.
        for (u32 r = col + 1; r < 4; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col]))
                pivot = r;
        std::swap(m[col], m[pivot]);
        std::swap(inv[col], inv[pivot]);
        const double scale = 1.0 / m[col][col];
        for (u32 c = 0; c < 4; ++c) {
            m[col][c] *= scale;
            inv[col][c] *= scale;
        }
        for (u32 r = 0; r < 4; ++r) {
            if (r == col)
                continue;
            // The factor is copied because the loop overwrites m[r][col] when c reaches col;
            // reading it from the matrix would use zero for the columns after that.
            const double f = m[r][col];
            for (u32 c = 0; c < 4; ++c) {
                m[r][c] -= f * m[col][c];
                inv[r][c] -= f * inv[col][c];
            }
        }
    }
    return inv;
}

// Translation sits in row 3 and takes effect through p[3], which callers set to 1 for a point. The
// result is homogeneous, so callers divide by its last element after a perspective matrix.
std::array<double, 4> rowTimes(const std::array<double, 4>& p, const Mat& m) {
    std::array<double, 4> out{};
    for (u32 c = 0; c < 4; ++c)
        for (u32 k = 0; k < 4; ++k)
            out[c] += p[k] * m[k][c];
    return out;
}

// A right-handed look-at and the depth-0..1 projections, written out in double precision.
Mat lookAtRH(const std::array<double, 3>& eye, const std::array<double, 3>& dir,
             const std::array<double, 3>& up) {
    auto norm = [](std::array<double, 3> v) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        return std::array<double, 3>{v[0] / l, v[1] / l, v[2] / l};
    };
    auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                     a[0] * b[1] - a[1] * b[0]};
    };
    auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    // The view z axis points backwards, so whatever lies in front of the eye gets a negative view
    // z. For direction (0, 0, -1) and up (0, 1, 0) this gives z = (0, 0, 1), x = (1, 0, 0) and y =
    // (0, 1, 0).
    const auto z = norm({-dir[0], -dir[1], -dir[2]});
    const auto x = norm(cross(up, z));
    // No normalisation is needed here, since z and x are already unit length and perpendicular.
    // The up vector may lean as long as it is not parallel to the direction, which would make the
    // cross product for x zero.
    const auto y = cross(z, x);
    Mat v{};
    // The axes go into the columns, which is how a row vector gets its dot product with each of
    // them.
    for (u32 i = 0; i < 3; ++i) {
        v[i][0] = x[i];
        v[i][1] = y[i];
        v[i][2] = z[i];
    }
    // The last row moves the eye itself to the origin of view space.
    v[3] = {-dot(x, eye), -dot(y, eye), -dot(z, eye), 1.0};
    return v;
}

// View z runs from -zn to -zf and is mapped to depth 0 to 1. With 10 and 200, z = -200 gives
// 200/190 - 10/190 = 1, and z = -10 gives 0. Element [3][3] of 1 keeps w at 1.
Mat orthoRH(double w, double h, double zn, double zf) {
    Mat p{};
    p[0][0] = 2.0 / w;
    p[1][1] = 2.0 / h;
    p[2][2] = 1.0 / (zn - zf);
    p[3][2] = zn / (zn - zf);
    p[3][3] = 1.0;
    return p;
}

// The -1 in [2][3] makes w equal to -z, the distance in front of the eye. At z = -zf the depth row
// yields zf, which becomes 1 after the division by w, and at z = -zn it yields 0. The field of
// view is vertical; the aspect ratio only scales x.
Mat perspectiveRH(double fovRadians, double aspect, double zn, double zf) {
    const double yScale = 1.0 / std::tan(fovRadians / 2.0);
    Mat p{};
    p[0][0] = yScale / aspect;
    p[1][1] = yScale;
    p[2][2] = zf / (zn - zf);
    p[2][3] = -1.0;
    p[3][2] = zn * zf / (zn - zf);
    return p;
}

// A camera whose view and projection a test sets directly.
class FixedCamera : public uCamera {
public:
    // Only the matrices are replaced. The near and far planes, field of view and aspect remain
    // ordinary camera members that a test sets separately, so they can disagree with the matrix
    // and reveal which source a value was taken from.
    void getViewMatrix(Matrix44& out) override { out = view; }
    void getProjectionMatrix(Matrix44& out) override { out = projection; }
    Matrix44 view = identityMatrix();
    Matrix44 projection = identityMatrix();
};

// A view looking from (1, 2, 3) down -z with y up, as a camera's view matrix.
Matrix44 shiftedView() {
    Matrix44 v = identityMatrix();
    // With no rotation in the view, the translation row is simply the negated eye position.
    v.m[3][0] = -1.0f;
    v.m[3][1] = -2.0f;
    v.m[3][2] = -3.0f;
    return v;
}

// ---- the unit's class ----

TEST(ProjectorClass, SceneDataCreatesItByName) {
    // The lookup goes by the class name string, starting from the root record, so this also fails
    // if the class is not registered under that name.
    DvDTI* record = DvDTI::findByName("uProjectionTexture", &DvDTI::rootRecord);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->parent(), &cUnit::sDTI);
    DvObject* object = record->newInstance();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getDTI(), record);
    // The plain creation path must give at least 16-byte alignment; the explicit request below
    // asks for 64.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
    auto* projector = static_cast<uProjectionTexture*>(object);
    EXPECT_EQ(projector->getDrawMode(), 1u);
    delete object;
    // The projection effect's own projector, from the class allocator at a wider alignment.
    void* memory = uProjectionTexture::operator new(sizeof(uProjectionTexture), 64);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % 64, 0u);
    // The object is built in the block obtained above, and delete both destroys it and gives the
    // block back, so there is no separate free.
    delete new (memory) uProjectionTexture;
    // 24 is not a power of two, and the allocator answers such an alignment with null instead of
    // rounding it up.
    EXPECT_EQ(uProjectionTexture::operator new(sizeof(uProjectionTexture), 24), nullptr);
}

// ---- following a camera ----

TEST(ProjectorCamera, CopiesTheFrustumOfEachKindOfProjection) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    // The mode follows element [3][3] of the camera's projection. Only zero means perspective, and
    // NaN compares unequal to zero, so it falls on the orthographic side. Orthographic sizes are 2
    // divided by the scale: 2 / 0.004 = 500 and 2 / 0.01 = 200.
    struct Case {
        const char* what;
        f32 m00, m11, m33;
        u32 mode;
        f32 width, height; // orthographic only
    };
    const Case cases[] = {
        {"orthographic", 0.004f, 0.01f, 1.0f, 0, 500.0f, 200.0f},
        {"perspective", 1.5f, 2.0f, 0.0f, 1, 0, 0},
        {"not a number is orthographic", 0.02f, 0.05f, nan, 0, 100.0f, 40.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedCamera camera;
        camera.view = shiftedView();
        camera.projection.m[0][0] = c.m00;
        camera.projection.m[1][1] = c.m11;
        camera.projection.m[3][3] = c.m33;
        camera.mNearPlane = 3.0f;
        camera.mFarPlane = 900.0f;
        // Set for the orthographic cases too, where it must not reach the projector.
        camera.mFov = 33.0f;
        camera.mAspect = 1.25f;
        uProjectionTexture projector;
        projector.setCamera(&camera);
        projector.move();

        EXPECT_EQ(projector.mProjectionMode, c.mode);
        EXPECT_FLOAT_EQ(projector.mCameraPos.x, 1.0f);
        EXPECT_FLOAT_EQ(projector.mCameraPos.y, 2.0f);
        EXPECT_FLOAT_EQ(projector.mCameraPos.z, 3.0f);
        // The projector stores its position with w = 0, although calcEyePosition returns the eye
        // with w = 1.
        EXPECT_EQ(projector.mCameraPos.w, 0.0f);
        EXPECT_FLOAT_EQ(projector.mCameraDir.z, -1.0f);
        EXPECT_FLOAT_EQ(projector.mUpVector.y, 1.0f);
        EXPECT_EQ(projector.mNear, 3.0f);
        EXPECT_EQ(projector.mFar, 900.0f);
        // Each mode fills in only its own fields. An orthographic camera leaves the field of view
        // at a new projector's 45, and a perspective one leaves the width at 1000.
        if (c.mode == 0) {
            EXPECT_FLOAT_EQ(projector.mWidth, c.width);
            EXPECT_FLOAT_EQ(projector.mHeight, c.height);
            EXPECT_EQ(projector.mFov, 45.0f);
        } else {
            EXPECT_EQ(projector.mFov, 33.0f);
            EXPECT_EQ(projector.mAspectRatio, 1.25f);
            EXPECT_EQ(projector.mWidth, 1000.0f);
        }
    }
}

TEST(ProjectorCamera, AnOrthographicCameraGivesWidthAndHeightFromItsProjection) {
    uOrthoCamera camera;
    camera.mViewHeight = 300.0f;
    camera.mAspect = 2.0f;
    Matrix44 p;
    camera.getProjectionMatrix(p);
    ASSERT_EQ(p.m[3][3], 1.0f);
    uProjectionTexture projector;
    // Starting in perspective mode means that the 0 checked below can only come from the camera.
    projector.setProjectionMode(1);
    projector.setCamera(&camera);
    projector.move();
    EXPECT_EQ(projector.mProjectionMode, 0u);
    // The size is expected from the matrix the camera returns, not from its view height and aspect
    // members.
    EXPECT_FLOAT_EQ(projector.mWidth, 2.0f / p.m[0][0]);
    EXPECT_FLOAT_EQ(projector.mHeight, 2.0f / p.m[1][1]);
    Vector4 eye;
    uCamera::calcEyePosition(&camera, eye);
    EXPECT_NEAR(projector.mCameraPos.x, eye.x, 1e-3f);
    EXPECT_NEAR(projector.mCameraPos.y, eye.y, 1e-3f);
    EXPECT_NEAR(projector.mCameraPos.z, eye.z, 1e-3f);
    EXPECT_EQ(eye.w, 1.0f);
}

TEST(ProjectorCamera, EyePositionUndoesARotatedView) {
    FixedCamera camera;
    // A view turned 90 degrees about y, from the eye (5, -2, 7).
    const Vector3 eye{5.0f, -2.0f, 7.0f, 0.0f};
    // Looking along +x makes the rotation matter. The view's last row is then (-7, 2, 5), so
    // merely negating it would give (7, -2, -5) instead of the eye (5, -2, 7).
    const Vector3 target{eye.x + 1.0f, eye.y, eye.z, 0.0f};
    camera.view = makeLookAtRH(eye, target, Vector3{0.0f, 1.0f, 0.0f, 0.0f});
    Vector4 out;
    uCamera::calcEyePosition(&camera, out);
    EXPECT_NEAR(out.x, 5.0f, 1e-5f);
    EXPECT_NEAR(out.y, -2.0f, 1e-5f);
    EXPECT_NEAR(out.z, 7.0f, 1e-5f);
    EXPECT_EQ(out.w, 1.0f);
}

TEST(ProjectorCamera, AKilledOrDeletedCameraIsDroppedAndTheLastFrustumKept) {
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "killed");
        // Held by pointer so that the camera can be destroyed while the projector still refers to
        // it.
        auto camera = std::make_unique<FixedCamera>();
        camera->view = shiftedView();
        camera->mNearPlane = 4.0f;
        uProjectionTexture projector;
        projector.setCamera(camera.get());
        projector.move();
        ASSERT_EQ(projector.mNear, 4.0f);

        // These values differ from the ones already copied, so a projector that still read the
        // camera would show a near distance of 8 and a position of zero.
        camera->mNearPlane = 8.0f;
        camera->view = identityMatrix();
        if (deleted)
            camera.reset();
        else
            camera->kill();
        projector.move();
        // In the deleted case the reference has to notice the destruction itself, because
        // following the old pointer would read freed memory.
        EXPECT_TRUE(projector.mpCamera.empty());
        EXPECT_EQ(projector.getCamera(), nullptr);
        EXPECT_EQ(projector.mNear, 4.0f);
        EXPECT_FLOAT_EQ(projector.mCameraPos.x, 1.0f);
        // Later moves leave the frustum alone as well.
        if (camera != nullptr)
            camera->setBeFlag(cUnit::kBeAlive);
        // In the killed case the camera is alive again by now, with its near plane at 8, but the
        // emptied reference must not pick it up again.
        projector.move();
        EXPECT_EQ(projector.mNear, 4.0f);
    }
}

TEST(ProjectorCamera, ASavedProjectorReloadsWithoutItsCamera) {
    uOrthoCamera camera;
    uProjectionTexture source;
    source.setCamera(&camera);
    // There is no call to move() in this test, since it would replace the far distance and
    // direction set here with the camera's.
    source.setFar(1234.0f);
    source.setBlendMode(1);
    source.mUVOffset = Float2{0.5f, -2.0f};
    source.setCameraDir(Vector3{1.0f, 2.0f, 3.0f, 0.0f});

    DvMemoryStream written;
    ObjectSerializer writer(65536);
    ASSERT_TRUE(writer.saveBinary(&written, 1, &source, SerializeMode::All, nullptr));
    // The reading stream covers exactly the bytes written, as tell() stands at the end of them.
    DvMemoryStream stream(written.getBuffer(), written.tell(), DvMemoryStream::kModeReadable);
    uProjectionTexture loaded;
    ObjectSerializer reader(65536);
    // Loading fills an existing object and returns its address, so any other result means that the
    // load did not go into loaded.
    ASSERT_EQ(reader.loadBinary(&stream, 1, &loaded, SerializeMode::All), &loaded);
    EXPECT_EQ(loaded.mFar, 1234.0f);
    EXPECT_EQ(loaded.mBlendMode, 1u);
    EXPECT_EQ(loaded.mUVOffset.y, -2.0f);
    EXPECT_EQ(loaded.mCameraDir.z, 3.0f);
    EXPECT_TRUE(loaded.mpCamera.empty());
    // Saving must leave the source attached to its camera, even though the reference is not
    // restored on loading.
    EXPECT_EQ(source.getCamera(), &camera);
}

// ---- fades ----

TEST(ProjectorFade, ClampsAndOrdersTheFadeRange) {
    struct Case {
        f32 fadeInEnd, fadeOutStart;
        f32 in, out;
    };
    // Near 10, far 110: a distance d is (d - 10) / 100 of the range.
    const Case cases[] = {
        {60.0f, 85.0f, 0.5f, 0.75f},  // inside
        {5.0f, 85.0f, 0.0f, 0.75f},   // fade-in end below the near distance
        {60.0f, 30.0f, 0.5f, 0.5f},   // fade-out start below the fade-in end: raised to it
        {60.0f, 500.0f, 0.5f, 1.0f},  // fade-out start past the far distance
        {500.0f, 700.0f, 1.0f, 1.0f}, // both past it
    };
    for (const Case& c : cases) {
        // Both distances are clamped to 0..1, and the fade-out start is then held at or above the
        // clamped fade-in end. For 60 and 30 the fractions are 0.5 and 0.2, and the second becomes
        // 0.5.
        const ProjectorFade fade = projectorFade(10.0f, 110.0f, c.fadeInEnd, c.fadeOutStart);
        EXPECT_FLOAT_EQ(fade.inEnd, c.in) << c.fadeInEnd;
        EXPECT_FLOAT_EQ(fade.outStart, c.out) << c.fadeOutStart;
    }
}

// ---- the texture reference ----

class ProjectorTexture : public ResourceFolderTest {};

TEST_F(ProjectorTexture, GivenItsOwnTextureAgainKeepsIt) {
    // A new texture starts with one reference, which belongs to the test.
    auto* texture = new rTexture;
    {
        uProjectionTexture projector;
        projector.setTexture(texture);
        EXPECT_EQ(texture->mRefCount, 2);
        cResource::release(texture); // the projector's is now the only reference
        ASSERT_EQ(texture->mRefCount, 1);
        // The count is 1 here, so releasing the old texture before adding a reference to the new
        // one would destroy the very object being set.
        projector.setTexture(texture);
        EXPECT_EQ(projector.getTexture(), texture);
        EXPECT_EQ(texture->mRefCount, 1);
        cResource::addRef(texture); // the test's again, so that the destructor's release shows
        EXPECT_EQ(texture->mRefCount, 2);
    }
    EXPECT_EQ(texture->mRefCount, 1);
    auto* other = new rTexture;
    {
        uProjectionTexture projector;
        projector.setTexture(texture);
        // Replacing a texture has to release the previous one, which is left with just the test's
        // reference.
        projector.setTexture(other);
        EXPECT_EQ(texture->mRefCount, 1);
        EXPECT_EQ(other->mRefCount, 2);
        // Null is a valid argument: it releases the held texture and leaves the projector with
        // none.
        projector.setTexture(nullptr);
        EXPECT_EQ(other->mRefCount, 1);
    }
    cResource::release(other);
    cResource::release(texture);
}

// ---- drawing ----

// A recorder whose package has the projector's parameters, a scene with a depth texture, and a
// picture for the projector. The camera looks down -z from the origin (identity view) with a
// perspective projection, unless a test sets another.
class ProjectorDraw : public testing::Test {
protected:
    // The two values differ so that the recorded blend state shows which of them was chosen.
    static constexpr u32 kBlendNormalState = 0x11;
    static constexpr u32 kBlendAlternateState = 0x22;

    ProjectorDraw() {
        // The block holds 28 floats: the colour at 0 to 3, the texture matrix at 4 to 19 and the
        // remaining parameters at 20 to 27.
        mSource.setBlock(ProjectorParam::kConstants, 28, -7.0f);
        mSource.setBlock(ProjectorParam::kClipRect, 4);
        mSource.setBlend(kBlurBlendStates[ProjectorParam::kBlendNormal], kBlendNormalState);
        mSource.setBlend(kBlurBlendStates[ProjectorParam::kBlendAlternate], kBlendAlternateState);
        mSource.setDepthStencil(ProjectorParam::kDepthState, 0x1);
        mSource.setRasterizer(ProjectorParam::kFullScreenRaster, 0);
        mSource.setRasterizer(ProjectorParam::kVolumeRaster, 0);
        // The context is built after the source has been filled. A test that changes a block
        // afterwards builds a new context as well.
        mContext = std::make_unique<TestDrawContext>();
        mDepth.mWidth = 640;
        mDepth.mHeight = 480;
        mScene.mpDepthStencil = &mDepth;
        mPicture.mWidth = 64;
        mPicture.mHeight = 64;
        mTexture.mpTexture = &mPicture;
        d().setViewport(0, 0, 640, 480);
        const Matrix44 view = identityMatrix();
        const Matrix44 projection = makePerspectiveFovRH(1.0f, 1000.0f, 1.0f, 4.0f / 3.0f);
        const s32 viewport[4] = {0, 0, 640, 480};
        d().setViewProjection(&view, &projection, viewport, 1000.0f);
        d().mpScene = &mScene;
        // A projector 100 in front of the camera looking further down -z: its whole box is in view.
        mProjector.setCameraPos(Vector3{0.0f, 0.0f, -100.0f, 0.0f});
        mProjector.setCameraDir(Vector3{0.0f, 0.0f, -1.0f, 0.0f});
        mProjector.setUpVector(Vector3{0.0f, 1.0f, 0.0f, 0.0f});
        // Together with the position this puts the near face at z = -110 and the far face at z =
        // -300, both well inside the camera's range of 1 to 1000.
        mProjector.setNear(10.0f);
        mProjector.setFar(200.0f);
        mProjector.setWidth(40.0f);
        mProjector.setHeight(30.0f);
        mProjector.mpTexture = &mTexture; // no reference counting without a resource manager
    }
    ~ProjectorDraw() override {
        d().mpScene = nullptr;
        mScene.mpDepthStencil = nullptr; // the test's own textures
        mTexture.mpTexture = nullptr;
        // The pointer was stored without adding a reference, while the projector's destructor
        // releases the texture it holds. It must therefore find null here, as the members are
        // destroyed after this body.
        mProjector.mpTexture = nullptr;
    }

    // Looked up on each call because tests replace mContext; a reference kept across such a
    // replacement would dangle.
    cDraw& d() { return *mContext->draw; }
    DrawCommandType typeOf(u32 key) { return TestDrawSource::typeOf(d(), key); }
    template <typename Record> const Record& command(u32 key) {
        return TestDrawSource::commandOf<Record>(d(), key);
    }
    // The keys of draws of either kind.
    std::vector<u32> drawKeys() {
        std::vector<u32> keys;
        // Keys are collected in recording order, which lets a test take the last one as its most
        // recent draw.
        for (u32 k = 0; k < d().mTagNum; ++k)
            if (typeOf(k) == DrawCommandType::Draw || typeOf(k) == DrawCommandType::IndexedDraw)
                keys.push_back(k);
        return keys;
    }
    // The two kinds of draw have different record types, so the type is checked before the record
    // is read. Anything that is not a Draw is taken as indexed, so pass only keys returned by
    // drawKeys().
    const DrawStateRecord& stateOf(u32 key) {
        return typeOf(key) == DrawCommandType::Draw ? *command<DrawPrimitiveRecord>(key).records.state
                                                    : *command<DrawIndexedRecord>(key).records.state;
    }
    // Tests cast this value to a state pointer and compare addresses only; nothing is read through
    // it.
    uintptr_t defaultOf(u32 index) const { return mSource.mDefaults[index].value; }

    // Declaration order matters: the source is constructed before the context and destroyed after
    // it, and the projector, declared last, goes first.
    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext;
    nDraw::Texture mDepth;
    nDraw::Scene mScene;
    nDraw::Texture mPicture;
    rTexture mTexture;
    uProjectionTexture mProjector;
};

TEST_F(ProjectorDraw, DrawsTheBoxOfAFrustumInFrontOfTheCamera) {
    mProjector.draw(&d());
    const std::vector<u32> keys = drawKeys();
    ASSERT_EQ(keys.size(), 1u);
    ASSERT_EQ(typeOf(keys[0]), DrawCommandType::IndexedDraw);
    const auto& draw = command<DrawIndexedRecord>(keys[0]);
    ASSERT_EQ(draw.indexCount, uProjectionTexture::kBoxIndexCount);
    // firstIndex counts 16-bit indices from the start of the source's index memory, not bytes.
    const u16* indices = mSource.indexBase() + draw.firstIndex;
    for (u32 i = 0; i < uProjectionTexture::kBoxIndexCount; ++i)
        EXPECT_EQ(indices[i], uProjectionTexture::kBoxIndices[i]) << i;
    EXPECT_EQ(draw.records.state->rasterizer,
              reinterpret_cast<nDraw::RasterizerState*>(defaultOf(ProjectorParam::kVolumeRaster)));
    EXPECT_EQ(draw.records.state->depthStencil,
              reinterpret_cast<nDraw::DepthStencilState*>(defaultOf(ProjectorParam::kDepthState)));
    EXPECT_EQ(drawKeyPass(d().mpKeys[keys[0]].key), uProjectionTexture::kDefaultDrawPass);
    // The saved state is back.
    EXPECT_NE(d().mStates.rasterizer,
              reinterpret_cast<nDraw::RasterizerState*>(defaultOf(ProjectorParam::kVolumeRaster)));
}

TEST_F(ProjectorDraw, BoxCornersAreTheInverseOfTheProjectorMatrixOnScreen) {
    for (const u32 mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        // The new context holds no keys from the previous mode, so exactly one draw can be
        // expected, but it has also lost the viewport, matrices and scene set by the fixture.
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        d().setViewport(0, 0, 640, 480);
        const Matrix44 view = identityMatrix();
        const Matrix44 cameraProjection = makePerspectiveFovRH(1.0f, 1000.0f, 1.0f, 4.0f / 3.0f);
        const s32 viewport[4] = {0, 0, 640, 480};
        d().setViewProjection(&view, &cameraProjection, viewport, 1000.0f);
        d().mpScene = &mScene;
        mProjector.setProjectionMode(mode);
        mProjector.setFov(30.0f);
        mProjector.setAspectRatio(1.5f);
        // A tilted projector, so that every matrix element takes part.
        mProjector.setCameraDir(Vector3{0.2f, -0.1f, -1.0f, 0.0f});
        // This up vector is not perpendicular to the direction, so the look-at has to straighten
        // it.
        mProjector.setUpVector(Vector3{0.1f, 1.0f, 0.0f, 0.0f});

        Matrix44 m;
        mProjector.calcViewProjection(m);
        // setFov takes degrees while the reference projection wants radians, hence the conversion
        // of 30 degrees.
        const Mat projection = mode == 0 ? orthoRH(40.0, 30.0, 10.0, 200.0)
                                         : perspectiveRH(30.0 * 3.14159265358979 / 180.0, 1.5, 10.0, 200.0);
        const Mat expected = product(lookAtRH({0, 0, -100}, {0.2, -0.1, -1.0}, {0.1, 1.0, 0.0}), projection);
        // The tolerance grows with the element: 1e-4 near zero and about 0.01 for an element of
        // 100.
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                EXPECT_NEAR(m.m[r][c], expected[r][c], 1e-4 * (1.0 + std::fabs(expected[r][c]))) << r << c;

        mProjector.draw(&d());
        const std::vector<u32> keys = drawKeys();
        ASSERT_EQ(keys.size(), 1u);
        ASSERT_EQ(typeOf(keys[0]), DrawCommandType::IndexedDraw);
        const auto& draw = command<DrawIndexedRecord>(keys[0]);
        const DrawStreamRecord* stream = draw.records.stream;
        // Each vertex takes 16 bytes, with x and y as floats at offset 0 and a 32-bit colour at
        // offset 8.
        ASSERT_EQ(stream->strides[0], 16u);
        // The stream offset is in bytes but baseVertex counts vertices, so only the latter is
        // multiplied by the stride.
        const u8* base = mSource.vertexBase() + stream->offsets[0] + size_t{draw.baseVertex} * 16;

        // The inverse is taken from the projector's own matrix, so a failure below points to the
        // corners and not to the matrix checked above.
        const Mat inverse = inverseOf(toDouble(m));
        const Mat camera = toDouble(cameraProjection);
        // The order is that of the vertex numbers the index list refers to. Bit 0 selects right,
        // bit 1 bottom and bit 2 the far face: vertex 5 is right, top, far, or (1, 1, 1).
        const double clip[8][3] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0},
                                   {-1, 1, 1}, {1, 1, 1}, {-1, -1, 1}, {1, -1, 1}};
        for (u32 i = 0; i < 8; ++i) {
            auto world = rowTimes({clip[i][0], clip[i][1], clip[i][2], 1.0}, inverse);
            // In perspective mode the unprojected w is not 1. Element 3 is divided last, by
            // itself, so the first three elements still see the original w and the row ends as a
            // proper point with w = 1.
            for (double& v : world)
                v /= world[3];
            const auto screen = rowTimes(world, camera);
            f32 vertex[2];
            u32 colour;
            std::memcpy(vertex, base + i * 16, 8);
            std::memcpy(&colour, base + i * 16 + 8, 4);
            // Vertices are stored after the division by w, as screen positions from -1 to 1.
            EXPECT_NEAR(vertex[0], screen[0] / screen[3], 2e-4) << i;
            EXPECT_NEAR(vertex[1], screen[1] / screen[3], 2e-4) << i;
            EXPECT_EQ(colour, 0xFFFFFFFFu);
        }
    }
}

TEST_F(ProjectorDraw, WritesTheConstantBlock) {
    mProjector.setColor(Vector4{0.25f, 0.5f, 0.75f, 1.0f});
    mProjector.mUVOffset = Float2{0.125f, -0.25f};
    mProjector.setUVWrap(3.0f);
    mProjector.setFadeInEnd(57.5f);   // a quarter of 10..200
    // This distance lies before the near plane, so its fraction clamps to 0 and is then raised to
    // the fade-in end; both fades come out as 0.25 in the last two floats.
    mProjector.setFadeOutStart(5.0f); // below the fade-in end
    ASSERT_TRUE(mProjector.setupProjectorConstants(&d()));
    const f32* block = d().block(ProjectorParam::kConstants);
    ASSERT_NE(block, nullptr);
    const f32 colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(block[i], colour[i]);

    Matrix44 m;
    mProjector.calcViewProjection(m);
    // Maps clip coordinates to picture coordinates. x from -1 to 1 becomes 0 to 1, while y is
    // flipped because the picture's rows run downwards: y = 1 gives -0.5 + 0.5 = 0.
    Mat bias{};
    bias[0][0] = 0.5;
    bias[1][1] = -0.5;
    bias[2][2] = 1.0;
    bias[3][3] = 1.0;
    bias[3][0] = 0.5;
    bias[3][1] = 0.5;
    const Mat t = product(toDouble(m), bias);
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(block[4 + r * 4 + c], t[r][c], 1e-6 * (1.0 + std::fabs(t[r][c]))) << r << c;
    // The projector's own axis lands in the middle of the picture.
    const auto centre = rowTimes({0.0, 0.0, -150.0, 1.0}, t);
    EXPECT_NEAR(centre[0] / centre[3], 0.5, 1e-5);
    EXPECT_NEAR(centre[1] / centre[3], 0.5, 1e-5);

    // The first three values and the last two come from the setters above; the test sets nothing
    // for the ones between, which the projector supplies itself.
    const f32 tail[8] = {0.125f, -0.25f, 3.0f, 0.9f, 0.0f, 1.0f, 0.25f, 0.25f};
    for (u32 i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(block[20 + i], tail[i]) << i;
}

TEST_F(ProjectorDraw, ABlockSmallerThanTheConstantsIsNotOverrun) {
    // The guard words after the block stop the program when something writes past it.
    mSource.setBlock(ProjectorParam::kConstants, 8, -7.0f);
    mContext = std::make_unique<TestDrawContext>();
    d().mpScene = &mScene;
    // A short block is not a failure: the call still succeeds and writes what fits.
    ASSERT_TRUE(mProjector.setupProjectorConstants(&d()));
    const f32* block = d().block(ProjectorParam::kConstants);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 1.0f);
    EXPECT_EQ(mSource.checkBlockGuards(), "");
}

TEST_F(ProjectorDraw, BlendModeOneTakesTheAlternateBlend) {
    struct Case {
        u32 mode;
        u32 choice;
    };
    // Only mode 1 selects the alternate blend; any other number here, even the largest, falls back
    // to the normal one and is not used as an index.
    const Case cases[] = {{0, ProjectorParam::kBlendNormal},
                          {1, ProjectorParam::kBlendAlternate},
                          {2, ProjectorParam::kBlendNormal},
                          {0xFFFFFFFF, ProjectorParam::kBlendNormal}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The context is kept between cases and the draws pile up, so the count proves that this
        // case recorded something and the last key is the one to inspect.
        const u32 before = d().mTagNum;
        mProjector.setBlendMode(c.mode);
        mProjector.draw(&d());
        ASSERT_EQ(d().mTagNum > before, true);
        const std::vector<u32> keys = drawKeys();
        ASSERT_FALSE(keys.empty());
        const DrawStateRecord& state = stateOf(keys.back());
        EXPECT_EQ(state.blend, reinterpret_cast<nDraw::BlendState*>(defaultOf(kBlurBlendStates[c.choice])));
        EXPECT_EQ(state.blendFactor, 0xFFFFFFFFu);
    }
}

TEST_F(ProjectorDraw, NothingIsDrawnWithoutATextureOrASceneDepth) {
    FixedCamera camera;
    camera.view = shiftedView();
    camera.projection.m[3][3] = 1.0f;
    struct Case {
        const char* what;
        bool texture, scene, depth;
    };
    const Case cases[] = {{"no texture, camera set", false, true, true},
                          {"no scene", true, false, true},
                          {"no scene depth", true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The camera is set and followed first, to show that it does not stand in for a missing
        // texture.
        mProjector.setCamera(&camera);
        mProjector.move();
        mProjector.mpTexture = c.texture ? &mTexture : nullptr;
        d().mpScene = c.scene ? &mScene : nullptr;
        mScene.mpDepthStencil = c.depth ? &mDepth : nullptr;
        // An early return has to leave the saved-state stack as it was, or later draws would
        // restore the wrong state.
        const u32 depth = d().mStateDepth;
        mProjector.draw(&d());
        EXPECT_TRUE(drawKeys().empty());
        EXPECT_EQ(d().mStateDepth, depth);
        EXPECT_FALSE(mProjector.setupProjectorConstants(&d()));
    }
}

TEST_F(ProjectorDraw, AFrustumReachingBehindTheNearPlaneCoversTheViewport) {
    // The camera looks down -z with its near plane 20 in front of its eye; the projector's near
    // face is 10 in front of the projector.
    struct Case {
        const char* what;
        f32 eyeZ, projectorZ;
        bool fullViewport;
    };
    // The near face is 10 beyond the projector. With the eye at 0 the near plane is at z = -20: a
    // projector at -5 has its near face at -15, too close, and one at -15 has it at -25, just
    // visible. Moving the eye to 100 puts the near plane at 80, and moving it to -100 puts it at
    // -120.
    const Case cases[] = {
        {"projector behind the camera", 0.0f, 50.0f, true},
        {"near face between the eye and the near plane", 0.0f, -5.0f, true},
        {"near face just past the near plane", 0.0f, -15.0f, false},
        {"the same projector, the camera moved back", 100.0f, -5.0f, false},
        {"the camera moved past the projector", -100.0f, -15.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        d().setViewport(0, 0, 640, 480);
        Matrix44 view = identityMatrix();
        view.m[3][2] = -c.eyeZ;
        const Matrix44 projection = makePerspectiveFovRH(20.0f, 1000.0f, 1.0f, 4.0f / 3.0f);
        const s32 viewport[4] = {0, 0, 640, 480};
        d().setViewProjection(&view, &projection, viewport, 1000.0f);
        d().mpScene = &mScene;
        mProjector.setCameraPos(Vector3{0.0f, 0.0f, c.projectorZ, 0.0f});
        mProjector.draw(&d());
        const std::vector<u32> keys = drawKeys();
        ASSERT_EQ(keys.size(), 1u);
        if (!c.fullViewport) {
            EXPECT_EQ(typeOf(keys[0]), DrawCommandType::IndexedDraw);
            continue;
        }
        // Corners behind the near plane have no usable screen position, so a plain four-vertex
        // quad over the whole viewport replaces the indexed box and takes the other rasterizer
        // state.
        ASSERT_EQ(typeOf(keys[0]), DrawCommandType::Draw);
        const auto& draw = command<DrawPrimitiveRecord>(keys[0]);
        EXPECT_EQ(draw.vertexCount, 4u);
        EXPECT_EQ(draw.records.state->rasterizer,
                  reinterpret_cast<nDraw::RasterizerState*>(defaultOf(ProjectorParam::kFullScreenRaster)));
        // Each vertex fills four floats here, so elements 0 and 1 are the top left corner and 12
        // and 13 the bottom right corner of the fourth vertex.
        const std::vector<f32> quad = TestDrawSource::quadVertices(mSource.vertexBase(), draw);
        EXPECT_EQ(quad[0], -1.0f);
        EXPECT_EQ(quad[1], 1.0f);
        EXPECT_EQ(quad[12], 1.0f);
        EXPECT_EQ(quad[13], -1.0f);
        const s32* target = draw.records.target->viewport;
        EXPECT_EQ(target[2], 640);
        EXPECT_EQ(target[3], 480);
    }
}

TEST_F(ProjectorDraw, ASingularProjectorDrawsTheClipBoxItself) {
    for (const bool zeroDirection : {true, false}) {
        SCOPED_TRACE(zeroDirection ? "no direction" : "near on far");
        // Seen from 100 along +z, the unit clip box lies in front of the camera.
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        d().setViewport(0, 0, 640, 480);
        Matrix44 view = identityMatrix();
        view.m[3][2] = -100.0f;
        const Matrix44 projection = makePerspectiveFovRH(1.0f, 1000.0f, 1.0f, 4.0f / 3.0f);
        const s32 viewport[4] = {0, 0, 640, 480};
        d().setViewProjection(&view, &projection, viewport, 1000.0f);
        d().mpScene = &mScene;
        // A zero direction has no length to normalise by, and equal near and far distances make
        // the depth scale 1 / (near - far) divide by zero.
        if (zeroDirection)
            mProjector.setCameraDir(Vector3{});
        else
            mProjector.setFar(mProjector.mNear);
        mProjector.draw(&d());
        const std::vector<u32> keys = drawKeys();
        ASSERT_EQ(keys.size(), 1u);
        ASSERT_EQ(typeOf(keys[0]), DrawCommandType::IndexedDraw);
        const auto& draw = command<DrawIndexedRecord>(keys[0]);
        const u8* base =
            mSource.vertexBase() + draw.records.stream->offsets[0] + size_t{draw.baseVertex} * 16;
        // No projector matrix enters the expected positions: the clip corners are taken as world
        // points and go straight through the camera. Vertex 0 at z = 0 is 100 from the eye and
        // vertex 7 at z = 1 is 99, and these are the w values they are divided by.
        const Mat camera = product(toDouble(view), toDouble(projection));
        const double corners[2][3] = {{-1, 1, 0}, {1, -1, 1}}; // vertices 0 and 7
        // The two vertices are opposite corners that differ in x, y and z, so together they fix
        // the extent of the box.
        for (u32 k = 0; k < 2; ++k) {
            const u32 i = k == 0 ? 0 : 7;
            const auto screen = rowTimes({corners[k][0], corners[k][1], corners[k][2], 1.0}, camera);
            f32 vertex[2];
            std::memcpy(vertex, base + i * 16, 8);
            EXPECT_NEAR(vertex[0], screen[0] / screen[3], 1e-5) << i;
            EXPECT_NEAR(vertex[1], screen[1] / screen[3], 1e-5) << i;
        }
    }
}

} // namespace
