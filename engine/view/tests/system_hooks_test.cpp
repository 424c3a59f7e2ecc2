/*
 * Sets up viewport records, the pause flag and the primitive system directly, then checks what the
 * objects from cameraHooks() and viewSystemHooks() answer about them. The hooks depend on
 * sCamera::spInstance and sPrimitive::spInstance, so several tests null one of these to reach the
 * fallback answers. Such a test puts the camera pointer back before it uses the fixture's system
 * again. The cameras are locals of the test bodies, so their viewport pointers are cleared before
 * the bodies end.
 */
#include "engine/app/tests/camera_test_support.h"
#include "engine/app/tests/primitive_test_support.h"
#include "engine/app/unit/camera_hooks.h"
#include "engine/render/execution/view_system_hooks.h"

#include <gtest/gtest.h>

namespace {

using SystemHooksTest = CameraSystemFixture;

TEST_F(SystemHooksTest, CameraHooksReportTheViewportsCamerasAndThePause) {
    CameraHooks* hooks = cameraHooks();
    ASSERT_NE(hooks, nullptr);
    FixedCamera first, last;
    viewport(0).mpCamera = &first;
    viewport(sCamera::kViewportNum - 1).mpCamera = &last;

    // Covers the first and last valid index, a viewport with no camera, and kViewportNum, which is
    // one past the end and must give null.
    const struct {
        u32 index;
        uCamera* expected;
    } cases[] = {
        {0, &first}, {1, nullptr}, {sCamera::kViewportNum - 1, &last}, {sCamera::kViewportNum, nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(hooks->viewportCamera(c.index), c.expected) << c.index;

    EXPECT_FALSE(hooks->isPaused());
    mCamera->mPause = true;
    EXPECT_TRUE(hooks->isPaused());
    // The fixture outlives this body, so its viewports must not keep pointers to the two local
    // cameras.
    viewport(0).mpCamera = nullptr;
    viewport(sCamera::kViewportNum - 1).mpCamera = nullptr;
}

TEST_F(SystemHooksTest, CameraHooksTellWhichViewportsAreShown) {
    CameraHooks* hooks = cameraHooks();
    ASSERT_NE(hooks, nullptr);
    // Just viewport 2 is visible, so a hook that ignores the index fails one of the next two
    // checks.
    for (u32 i = 0; i < sCamera::kViewportNum; ++i)
        viewport(i).mVisible = i == 2;
    EXPECT_TRUE(hooks->isViewportShown(2));
    EXPECT_FALSE(hooks->isViewportShown(0));
    EXPECT_FALSE(hooks->isViewportShown(sCamera::kViewportNum)); // no such viewport
    sCamera* const saved = sCamera::spInstance;
    sCamera::spInstance = nullptr;
    EXPECT_TRUE(hooks->isViewportShown(0)); // nothing hides a view without the camera system
    sCamera::spInstance = saved;
    mCamera->reset();
}

// The particle culling's questions: the camera's eye and the sphere and box tests against the
// viewport's planes, all of them "no" for a viewport without a camera.
TEST_F(SystemHooksTest, CameraHooksAnswerTheViewportsEyeAndFrustumTests) {
    CameraHooks* hooks = cameraHooks();
    ASSERT_NE(hooks, nullptr);
    FixedCamera camera;
    camera.mEyePosition = {1.0f, 2.0f, 3.0f, 0.0f};
    viewport(1).mpCamera = &camera;
    // With every plane equal, the signed distance is simply x. A sphere at -0.5 with radius 1
    // reaches 0.5 and counts as inside; at -1.5 it reaches only -0.5 and is outside.
    for (Vector4& plane : viewport(1).mPlane)
        plane = {1.0f, 0.0f, 0.0f, 0.0f}; // inside where x >= 0
    // The starting 9s differ from the expected position, so a call that returns true without
    // writing is caught.
    Vector3 eye{9.0f, 9.0f, 9.0f, 0.0f};
    ASSERT_TRUE(hooks->viewportCameraPosition(1, &eye));
    EXPECT_EQ(eye.x, 1.0f);
    EXPECT_EQ(eye.y, 2.0f);
    EXPECT_EQ(eye.z, 3.0f);

    const struct {
        f32 x, radius;
        bool inside;
    } spheres[] = {{5.0f, 1.0f, true}, {-0.5f, 1.0f, true}, {-1.5f, 1.0f, false}};
    for (const auto& c : spheres) {
        const f32 sphere[4] = {c.x, 0.0f, 0.0f, c.radius};
        EXPECT_EQ(hooks->sphereInViewport(1, sphere), c.inside) << c.x;
        EXPECT_FALSE(hooks->sphereInViewport(0, sphere)) << "no camera in viewport 0";
    }
    // A box is rejected only when it lies wholly behind the plane: -3 to 0.5 straddles x = 0 and
    // passes, while -3 to -2 does not.
    const struct {
        f32 minX, maxX;
        bool inside;
    } boxes[] = {{1.0f, 2.0f, true}, {-3.0f, 0.5f, true}, {-3.0f, -2.0f, false}};
    for (const auto& c : boxes) {
        const Vector3 min{c.minX, -1.0f, -1.0f, 0.0f}, max{c.maxX, 1.0f, 1.0f, 0.0f};
        EXPECT_EQ(hooks->boxInViewport(1, min, max), c.inside) << c.minX;
        EXPECT_FALSE(hooks->boxInViewport(0, min, max));
    }

    eye = {7.0f, 7.0f, 7.0f, 0.0f};
    EXPECT_FALSE(hooks->viewportCameraPosition(0, &eye));
    EXPECT_FALSE(hooks->viewportCameraPosition(sCamera::kViewportNum, &eye));
    EXPECT_EQ(eye.x, 7.0f) << "untouched without a camera";
    // Viewport 1 still has its camera, and this sphere passed above, so a false answer now can
    // come only from the null instance.
    sCamera* const saved = sCamera::spInstance;
    sCamera::spInstance = nullptr;
    const f32 sphere[4] = {5.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_FALSE(hooks->sphereInViewport(1, sphere));
    EXPECT_FALSE(hooks->viewportCameraPosition(1, &eye));
    sCamera::spInstance = saved;
    viewport(1).mpCamera = nullptr;
}

// The shadow system's snapshot of a viewport: camera, visibility, region and both matrices.
TEST_F(SystemHooksTest, CameraHooksReadTheViewportsRecord) {
    CameraHooks* hooks = cameraHooks();
    ASSERT_NE(hooks, nullptr);
    FixedCamera camera;
    sCamera::Viewport& record = viewport(3);
    record.mpCamera = &camera;
    record.mVisible = true;
    record.mRegion = {10, 20, 330, 260};
    // The two matrices are marked at mirrored elements with different values, so swapping or
    // transposing them on the way out would show.
    record.mViewMatrix.m[3][2] = -50.0f;
    record.mProjectionMatrix.m[2][3] = -1.0f;

    CameraViewportRecord out;
    ASSERT_TRUE(hooks->viewportRecord(3, &out));
    EXPECT_EQ(out.camera, &camera);
    EXPECT_TRUE(out.visible);
    EXPECT_EQ(out.region.left, 10);
    EXPECT_EQ(out.region.top, 20);
    EXPECT_EQ(out.region.right, 330);
    EXPECT_EQ(out.region.bottom, 260);
    EXPECT_EQ(out.view.m[3][2], -50.0f);
    EXPECT_EQ(out.projection.m[2][3], -1.0f);

    // The 77 is a marker that must survive both failing calls: the index past the end and the null
    // instance.
    CameraViewportRecord untouched;
    untouched.region.left = 77;
    EXPECT_FALSE(hooks->viewportRecord(sCamera::kViewportNum, &untouched));
    sCamera* const saved = sCamera::spInstance;
    sCamera::spInstance = nullptr;
    EXPECT_FALSE(hooks->viewportRecord(3, &untouched));
    sCamera::spInstance = saved;
    EXPECT_EQ(untouched.region.left, 77);
    record.mpCamera = nullptr;
    mCamera->reset();
}

TEST_F(SystemHooksTest, TheRenderersScreenRectangleReachesTheCameraSystem) {
    ViewSystemHooks* hooks = viewSystemHooks();
    ASSERT_NE(hooks, nullptr);
    hooks->setScreenRect({0, 0, 640, 480});
    const Int4& rect = mCamera->getScreenRect();
    EXPECT_EQ(rect.right, 640);
    EXPECT_EQ(rect.bottom, 480);
}

TEST_F(SystemHooksTest, WithoutTheSystemsTheHooksAnswerTheirDefaults) {
    CameraHooks* camera = cameraHooks();
    ViewSystemHooks* view = viewSystemHooks();
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(view, nullptr);
    // Camera and pause are set to non-default values first, so the null and false below cannot
    // have been read from the system.
    FixedCamera shown;
    viewport(0).mpCamera = &shown;
    mCamera->mPause = true;
    sCamera* const saved = sCamera::spInstance;
    sCamera::spInstance = nullptr;
    EXPECT_EQ(camera->viewportCamera(0), nullptr);
    EXPECT_FALSE(camera->isPaused());
    camera->updateCameraNow(&shown); // nothing to update
    view->setScreenRect({0, 0, 16, 16});
    sCamera::spInstance = saved;
    // The width is still 1280, not 16: the rectangle sent while the instance was null was dropped.
    EXPECT_EQ(mCamera->getScreenRect().right, 1280);
    viewport(0).mpCamera = nullptr;

    const ScopedPrimitiveInstance restore;
    sPrimitive::spInstance = nullptr;
    EXPECT_EQ(view->primModelLightLimit(), 8u);
}

TEST(SystemHooks, ThePrimitiveModelsLightLimitIsThePrimitiveSystems) {
    // Declared before the primitive system, so it is destroyed after it.
    const ScopedPrimitiveInstance restore;
    sPrimitive primitive(0x10000, 0x10000);
    ViewSystemHooks* hooks = viewSystemHooks();
    ASSERT_NE(hooks, nullptr);
    // Differs from the 8 answered without a primitive system, so the fallback cannot pass for it.
    primitive.mPrimModelLtNum = 3;
    EXPECT_EQ(hooks->primModelLightLimit(), 3u);
}

} // namespace
