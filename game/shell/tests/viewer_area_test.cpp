// The viewer area end to end: it starts with a free camera in viewport 0 and a hemisphere light,
// and a scripted pad flies the camera through the unit and camera systems for 300 frames.

#include "engine/app/input/pad.h"
#include "engine/app/tests/app_test_support.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/viewer/free_camera.h"
#include "engine/view/camera_system.h"
#include "game/shell/class_registration.h"
#include "game/shell/viewer_area.h"
#include "port/input/scripted_input.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace viewer_area_test {

// The systems the viewer area starts in, and a connected pad the test scripts.
class ViewerAreaRun : public testing::Test {
protected:
    static void SetUpTestSuite() { registerAllClasses(); }

    ViewerAreaRun() {
        input.pads[0].connected = true;
        mRender.emplace();
        mRender->mScreenSize = {1280, 720};
        mCamera.emplace();
        mPad.emplace();
    }
    ~ViewerAreaRun() override {
        mUnits.reset(); // the units before the camera system that shows them
        mPad.reset();
        mCamera.reset();
        mRender.reset();
    }

    // One frame as the main system runs it: the pads, the units, then the cameras.
    void frame() {
        mPad->move();
        mUnits->move();
        mUnits->lateMove();
        mCamera->move();
    }
    port::PadReading& stick() { return input.pads[0].reading; }

    port::ScriptedInputSystem input;
    port::ScopedInputSystem installed{&input};
    FakeMainServices mServices;
    std::optional<sRender> mRender;
    std::optional<sCamera> mCamera;
    std::optional<sPad> mPad;
    std::optional<sUnit> mUnits{std::in_place};
};

bool finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

TEST_F(ViewerAreaRun, StartsWithAFreeCameraAndASkyLightAndAScriptedPadFliesIt) {
    LogCapture log;
    aViewer viewer;
    viewer.start();
    EXPECT_FALSE(log.contains("is not available"));

    auto* camera = dynamic_cast<uFreeCamera*>(mCamera->getViewport(0).mpCamera);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(mUnits->getLine(1).head(), camera);
    ASSERT_NE(mUnits->getLine(2).head(), nullptr);
    EXPECT_EQ(mUnits->getLine(2).head()->getDTI(), &uHemiSphereLight::sDTI);
    EXPECT_EQ(mCamera->mBGColor, aViewer::kBackground);

    // A tool hands the camera to pad 0.
    DvPropertyList list;
    camera->registerProperties(&list);
    list.findByName("mControlPad")->setU32(0);
    list.findByName("mPadControl")->setU8(1);

    // The default camera looks from (0, 200, -700) along +z: its right is -x.
    // Frames 0-99: the left stick full right pans 8 a frame.
    stick().thumbLX = 32767;
    for (int f = 0; f < 100; ++f)
        frame();
    EXPECT_NEAR(camera->mCameraPos.x, -800.0f, 0.05f);
    EXPECT_NEAR(camera->mTargetPos.x, -800.0f, 0.05f);
    EXPECT_NEAR(camera->mCameraPos.z, -700.0f, 0.05f);

    // Frames 100-199: A held (Rdown) zooms, the stick up moving 40 a frame forward.
    stick().thumbLX = 0;
    stick().thumbLY = 32767;
    stick().buttons = port::kPadA;
    for (int f = 0; f < 100; ++f)
        frame();
    EXPECT_NEAR(camera->mCameraPos.x, -800.0f, 0.05f);
    EXPECT_NEAR(camera->mCameraPos.z, 3300.0f, 0.5f);
    EXPECT_NEAR(camera->mTargetPos.z, 4000.0f, 0.5f);

    // Frames 200-299: the right stick full right turns the camera by 4/3 degree a frame about the
    // world's y: 133.3 degrees to the right, the target 700 away on the level.
    stick().buttons = 0;
    stick().thumbLY = 0;
    stick().thumbRX = 32767;
    const Vector3 eye = camera->mCameraPos;
    for (int f = 0; f < 100; ++f)
        frame();
    const f32 dx = camera->mTargetPos.x - eye.x;
    const f32 dz = camera->mTargetPos.z - eye.z;
    const double turn = 100.0 * 4.0 * 0.017453292 * 0.33333334;
    EXPECT_NEAR(dx, -700.0 * std::sin(turn), 0.5);
    EXPECT_NEAR(dz, 700.0 * std::cos(turn), 0.5);
    EXPECT_NEAR(camera->mTargetPos.y, 200.0f, 0.01f);
    EXPECT_EQ(camera->mCameraPos.x, eye.x);
    EXPECT_EQ(camera->mCameraPos.z, eye.z);
    EXPECT_TRUE(finite(camera->mCameraPos) && finite(camera->mTargetPos) && finite(camera->mCameraUp));

    // The camera system shows what the camera last gave it.
    Matrix44 view;
    camera->getViewMatrix(view);
    const Matrix44& shown = mCamera->getViewport(0).mViewMatrix;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(shown.m[r][c], view.m[r][c], 1e-3f) << r << c;

    viewer.end();
}

} // namespace viewer_area_test
