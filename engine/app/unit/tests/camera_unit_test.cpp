#include "engine/app/tests/camera_test_support.h"
#include "engine/app/tests/resource_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr f32 kRadiansPerDegree = 3.14159265358979f / 180.0f;

void expectPoint(const Vector4& actual, f32 x, f32 y, f32 z, f32 tolerance = 1e-3f) {
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
    EXPECT_NEAR(actual.z, z, tolerance);
}

// A motion camera over a list of cuts, played with the draw-enable bit set.
class MotionCameraPlayTest : public testing::Test {
protected:
    void SetUp() override {
        mList = new rMotionList();
        mCamera.setBeFlag(cUnit::kBeAlive);
        mCamera.setCameraList(mList);
    }
    void TearDown() override {
        // Without a resource manager references are not counted: the list goes by hand.
        mCamera.setCameraList(nullptr);
        delete mList;
    }

    void play(int frames) {
        for (int i = 0; i < frames; ++i)
            mCamera.move();
    }
    void load(const std::vector<std::optional<model_fixtures::LmtMotion>>& cuts) {
        ASSERT_TRUE(loadCameraCuts(mList, cuts));
    }

    rMotionList* mList = nullptr;
    uMotionCamera mCamera;
};

TEST_F(MotionCameraPlayTest, PlaysTheCutAndStopsAtItsLastFrame) {
    load({makeLinearCut(10, {1.0f, 2.0f, 3.0f, 9.0f})});
    mCamera.mFrame = 4.5f;
    play(1);
    expectPoint({mCamera.mCameraPos.x, mCamera.mCameraPos.y, mCamera.mCameraPos.z, 0.0f}, 45.0f, 0.0f, 0.0f);
    EXPECT_EQ(mCamera.mTargetPos.w, 0.0f);
    EXPECT_FLOAT_EQ(mCamera.mTargetPos.x, 1.0f);
    EXPECT_FLOAT_EQ(mCamera.mFov, 30.0f + 30.0f * 4.5f / 9.0f);
    EXPECT_FLOAT_EQ(mCamera.mCameraUp.y, 1.0f);
    EXPECT_FLOAT_EQ(mCamera.mFrame, 5.5f);

    // Without mRepeat the frame stops at frame count - 1 and stays.
    play(10);
    EXPECT_FLOAT_EQ(mCamera.mFrame, 9.0f);
    EXPECT_FLOAT_EQ(mCamera.mCameraPos.x, 90.0f);
    EXPECT_EQ(mCamera.mCut, 0u);
    mCamera.mFrame = 50.0f;
    play(1);
    EXPECT_FLOAT_EQ(mCamera.mFrame, 9.0f);
    EXPECT_FLOAT_EQ(mCamera.mCameraPos.x, 90.0f);
    // Back to an earlier frame: the track cursor goes back a key.
    mCamera.mFrame = 2.0f;
    play(1);
    EXPECT_FLOAT_EQ(mCamera.mCameraPos.x, 20.0f);
}

TEST_F(MotionCameraPlayTest, RepeatGoesOnToTheNextCutAndBackToTheFirst) {
    load({makeLinearCut(3, {0.0f, 0.0f, -100.0f, 0.0f}, 10.0f),
          makeLinearCut(4, {0.0f, 0.0f, -100.0f, 0.0f}, 50.0f, 1)});
    mCamera.mRepeat = true;
    play(2); // frames 0 and 1 of cut 0, then it ends
    EXPECT_EQ(mCamera.mCut, 1u);
    EXPECT_FLOAT_EQ(mCamera.mFrame, 0.0f);
    play(1);
    EXPECT_FLOAT_EQ(mCamera.mFov, 50.0f); // cut 1's tracks were prepared
    EXPECT_EQ(mCamera.mFovType, 1u);
    play(2);
    EXPECT_EQ(mCamera.mCut, 0u); // past the last cut: the first
    play(1);
    EXPECT_FLOAT_EQ(mCamera.mFov, 10.0f);
    EXPECT_EQ(mCamera.mFovType, 0u);

    mCamera.mCutRepeat = true;
    play(4);
    EXPECT_EQ(mCamera.mCut, 0u);
}

TEST_F(MotionCameraPlayTest, CutsThatCannotPlayLeaveTheCameraAlone) {
    struct Case {
        const char* what;
        u32 cut;
        bool drawEnable;
    };
    model_fixtures::LmtMotion plain = makeLinearCut(10);
    plain.camera.reset();
    load({makeLinearCut(1), plain, std::nullopt, makeLinearCut(10)});
    const Case cases[] = {
        {"one frame", 0, true},     {"no camera cut", 1, true},    {"empty slot", 2, true},
        {"past the list", 7, true}, {"draw enable off", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mCamera.setDrawEnable(c.drawEnable);
        mCamera.mCut = c.cut;
        mCamera.mFrame = 0.5f;
        mCamera.mCameraPos = {7.0f, 8.0f, 9.0f, 0.0f};
        mCamera.mFov = 33.0f;
        play(3);
        EXPECT_FLOAT_EQ(mCamera.mCameraPos.x, 7.0f);
        EXPECT_FLOAT_EQ(mCamera.mFov, 33.0f);
        EXPECT_FLOAT_EQ(mCamera.mFrame, 0.5f);
        EXPECT_EQ(mCamera.mCut, c.cut);
    }
    mList->unload(); // a list without data plays nothing either
    mCamera.setDrawEnable(true);
    mCamera.mCut = 3;
    play(1);
    EXPECT_FLOAT_EQ(mCamera.mCameraPos.x, 7.0f);
}

TEST_F(MotionCameraPlayTest, AReloadedListPreparesTheCutAgain) {
    load({makeLinearCut(10)});
    mCamera.mFrame = 2.0f;
    play(1);
    EXPECT_FLOAT_EQ(mCamera.mCameraPos.x, 20.0f);
    // The same cut number in a new image: the cursors must not keep pointing into the old one.
    model_fixtures::LmtMotion moved = makeLinearCut(10);
    moved.tracks[0].kind = 1;
    moved.tracks[0].constant[0] = 500.0f;
    load({moved});
    play(1);
    EXPECT_FLOAT_EQ(mCamera.mCameraPos.x, 500.0f);
}

TEST_F(MotionCameraPlayTest, UpFollowsTheRotatedYAxisAndTrackLinkCopies) {
    model_fixtures::LmtMotion cut = makeLinearCut(5);
    const f32 s = std::sqrt(0.5f);
    cut.tracks[2].kind = 2; // a constant 90 degrees about z
    cut.tracks[2].constant[2] = s;
    cut.tracks[2].constant[3] = s;
    load({cut});
    mCamera.mTrackLink = true;
    mCamera.mTrackPos = {1.0f, 2.0f, 3.0f, 0.0f};
    play(1);
    expectPoint({mCamera.mCameraUp.x, mCamera.mCameraUp.y, mCamera.mCameraUp.z, 0.0f}, -1.0f, 0.0f, 0.0f,
                1e-5f);
    EXPECT_FLOAT_EQ(mCamera.mTrackTarget.z, 3.0f);
    EXPECT_EQ(mCamera.mTrackTarget.w, 0.0f);
}

TEST(MotionCameraProjectionTest, FieldOfViewIsClampedAndMayBeHorizontal) {
    struct Case {
        f32 fov;
        f32 zoom;
        u32 fovType;
        f32 used; // degrees
    };
    const Case cases[] = {
        {170.0f, 20.0f, 0, 179.99f}, {-5.0f, 2.0f, 0, 0.01f},     {40.0f, 10.0f, 0, 50.0f},
        {60.0f, 0.0f, 1, 60.0f},     {170.0f, 20.0f, 1, 179.99f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fov << " + " << c.zoom << " type " << c.fovType);
        uMotionCamera camera;
        camera.mFov = c.fov;
        camera.mZoom = c.zoom;
        camera.mFovType = c.fovType;
        camera.mAspect = 2.0f;
        Matrix44 p;
        camera.getProjectionMatrix(p);
        const f32 cot = 1.0f / std::tan(c.used * kRadiansPerDegree * 0.5f);
        const f32 tolerance = cot * 1e-3f;
        if (c.fovType == 0) {
            EXPECT_NEAR(p.m[0][0], cot / 2.0f, tolerance);
            EXPECT_NEAR(p.m[1][1], cot, tolerance);
        } else {
            EXPECT_NEAR(p.m[0][0], cot, tolerance);
            EXPECT_NEAR(p.m[1][1], 2.0f * cot, tolerance);
        }
    }
}

TEST(MotionCameraViewTest, ParentOffsetsTrackAndRoll) {
    // Camera at (0, 0, 10) looking at the origin: its x axis is world x, its up world y.
    uMotionCamera camera;
    camera.mCameraPos = {0.0f, 0.0f, 10.0f, 0.0f};
    camera.mTargetPos = {};
    Matrix44 v;
    camera.getViewMatrix(v);
    expectPoint(transformedPoint({0.0f, 0.0f, 10.0f, 0.0f}, v), 0.0f, 0.0f, 0.0f);
    expectPoint(transformedPoint({}, v), 0.0f, 0.0f, -10.0f);

    // Offsets and the joint move the eye and target; the track moves the eye along the camera's x.
    FakeCoordUnit parent;
    parent.mJoints[2] = translationMatrix(100.0f, 0.0f, 0.0f);
    camera.mpParent = &parent;
    camera.mParentNo = 2;
    camera.mOffsetPos = {0.0f, 5.0f, 0.0f, 0.0f};
    camera.mTrackPos = {3.0f, 0.0f, 0.0f, 0.0f};
    camera.getViewMatrix(v);
    expectPoint(transformedPoint({103.0f, 5.0f, 10.0f, 0.0f}, v), 0.0f, 0.0f, 0.0f);
    const f32 distance = std::sqrt(3.0f * 3.0f + 10.0f * 10.0f);
    expectPoint(transformedPoint({100.0f, 5.0f, 0.0f, 0.0f}, v), 0.0f, 0.0f, -distance);

    // A unit that is no coordinate unit is no parent.
    PlainCameraTestUnit plain;
    camera.mpParent = &plain;
    camera.mTrackPos = {};
    camera.getViewMatrix(v);
    expectPoint(transformedPoint({0.0f, 5.0f, 10.0f, 0.0f}, v), 0.0f, 0.0f, 0.0f);

    // A coordinate unit without joints is followed through its world matrix, whatever the number.
    uCoord coord;
    coord.setBeFlag(cUnit::kBeAlive);
    coord.mPos = {0.0f, 0.0f, -20.0f, 0.0f};
    coord.updateLocalMatrix();
    coord.updateWorldMatrix();
    camera.mpParent = &coord;
    camera.getViewMatrix(v);
    expectPoint(transformedPoint({0.0f, 5.0f, -10.0f, 0.0f}, v), 0.0f, 0.0f, 0.0f);

    // A roll of 90 degrees turns the camera's x axis onto world y.
    camera.mpParent = nullptr;
    camera.mOffsetPos = {};
    camera.mRoll = 90.0f;
    camera.getViewMatrix(v);
    expectPoint(transformedPoint({0.0f, 1.0f, 10.0f, 0.0f}, v), 1.0f, 0.0f, 0.0f, 1e-5f);
    expectPoint(transformedPoint({1.0f, 0.0f, 10.0f, 0.0f}, v), 0.0f, -1.0f, 0.0f, 1e-5f);
}

TEST(MotionCameraViewTest, DeadParentIsDroppedAtMove) {
    uMotionCamera camera;
    FakeCoordUnit parent;
    camera.mpParent = &parent;
    camera.move();
    EXPECT_EQ(camera.mpParent, &parent);
    parent.kill();
    camera.move();
    EXPECT_EQ(camera.mpParent, nullptr);
}

TEST(CameraUnitTest, OriginShiftMovesCamerasButNotAttachedOnes) {
    FakeCoordUnit parent;
    uOrthoCamera ortho;
    uMotionCamera free;
    uMotionCamera attached;
    attached.mpParent = &parent;
    Vector3 offset{10.0f, 20.0f, 30.0f, 0.0f};
    Vector3 origin{};
    struct Case {
        uCamera* camera;
        bool moves;
    };
    for (const Case& c : {Case{&ortho, true}, Case{&free, true}, Case{&attached, false}}) {
        const Vector3 pos = c.camera->mCameraPos;
        const Vector3 target = c.camera->mTargetPos;
        c.camera->shiftOrigin(offset, origin);
        const f32 step = c.moves ? 1.0f : 0.0f;
        EXPECT_FLOAT_EQ(c.camera->mCameraPos.x, pos.x + 10.0f * step);
        EXPECT_FLOAT_EQ(c.camera->mCameraPos.z, pos.z + 30.0f * step);
        EXPECT_FLOAT_EQ(c.camera->mTargetPos.y, target.y + 20.0f * step);
    }
}

TEST(CameraUnitTest, OrthographicCameraLooksAlongItsAxis) {
    uOrthoCamera camera;
    EXPECT_FLOAT_EQ(camera.mCameraPos.z, -700.0f);
    EXPECT_FLOAT_EQ(camera.mEyePosition.z, -700.0f);
    camera.mAspect = 2.0f;
    camera.mScale = 2.0f; // 500 high becomes 250, and 500 wide
    Matrix44 p;
    camera.getProjectionMatrix(p);
    EXPECT_NEAR(p.m[0][0], 2.0f / 500.0f, 1e-7f);
    EXPECT_NEAR(p.m[1][1], 2.0f / 250.0f, 1e-7f);
    Matrix44 v;
    camera.getViewMatrix(v);
    expectPoint(transformedPoint({}, v), 0.0f, 0.0f, -700.0f);
    expectPoint(transformedPoint({0.0f, 0.0f, -700.0f, 0.0f}, v), 0.0f, 0.0f, 0.0f);
}

TEST(CameraUnitTest, LateMoveKeepsEyeAndTargetOfTheView) {
    uMotionCamera camera;
    camera.setBeFlag(cUnit::kBeAlive);
    camera.mCameraPos = {0.0f, 0.0f, 10.0f, 0.0f};
    camera.mTargetPos = {0.0f, 0.0f, 4.0f, 0.0f};
    camera.mTrackPos = {0.0f, 6.0f, 0.0f, 0.0f}; // the eye goes 6 up the camera's y
    camera.lateMove();
    expectPoint({camera.mEyePosition.x, camera.mEyePosition.y, camera.mEyePosition.z, 0.0f}, 0.0f, 6.0f,
                10.0f);
    // 6 along the new viewing direction from the eye: towards (0, 0, 4), which is 6 down and 6 ahead.
    const f32 h = 6.0f / std::sqrt(2.0f);
    expectPoint({camera.mEyeTargetPosition.x, camera.mEyeTargetPosition.y, camera.mEyeTargetPosition.z, 0.0f},
                0.0f, 6.0f - h, 10.0f - h);
    EXPECT_EQ(camera.mEyeTargetPosition.w, 0.0f);
}

// The camera system's viewports are brought up to date by the camera's late move.
using CameraLateMoveTest = CameraSystemFixture;

TEST_F(CameraLateMoveTest, LateMoveUpdatesTheViewportsShowingTheCamera) {
    uMotionCamera camera;
    camera.setBeFlag(cUnit::kBeAlive);
    camera.mCameraPos = {0.0f, 0.0f, 0.0f, 0.0f};
    camera.mTargetPos = {0.0f, 0.0f, -1.0f, 0.0f};
    camera.mNearPlane = 1.0f;
    viewport(0).mpCamera = &camera;
    viewport(3).mpCamera = &camera;
    mCamera->move();
    const f32 sphere[4] = {0.0f, 0.0f, -10.0f, 1.0f};
    ASSERT_TRUE(mCamera->sphereInFrustum(3, sphere));
    camera.mNearPlane = 50.0f;
    camera.lateMove();
    EXPECT_FALSE(mCamera->sphereInFrustum(0, sphere));
    EXPECT_FALSE(mCamera->sphereInFrustum(3, sphere));
}

// Reference counts of the camera list, kept by a resource manager.
using CameraListTest = ResourceFolderTest;

TEST_F(CameraListTest, SettingTheListTakesAndDropsReferences) {
    auto* first = new rMotionList();
    ASSERT_TRUE(loadCameraCuts(first, {makeLinearCut(10)}));
    auto* second = new rMotionList();
    model_fixtures::LmtMotion cut = makeLinearCut(10);
    cut.tracks[0].kind = 1; // constant (500, 0, 0)
    cut.tracks[0].constant[0] = 500.0f;
    ASSERT_TRUE(loadCameraCuts(second, {cut}));
    cResource::addRef(second); // the test's own

    auto* camera = new uMotionCamera();
    camera->setBeFlag(cUnit::kBeAlive);
    camera->setCameraList(first);
    EXPECT_EQ(first->mRefCount, 2);
    cResource::release(first);    // the camera holds the only one now
    camera->setCameraList(first); // again: must not free it
    EXPECT_EQ(first->mRefCount, 1);
    camera->move();
    EXPECT_FLOAT_EQ(camera->mCameraPos.x, 0.0f);

    camera->setCameraList(second); // frees the first; the cut is prepared from the new list
    EXPECT_EQ(second->mRefCount, 3);
    camera->move();
    EXPECT_FLOAT_EQ(camera->mCameraPos.x, 500.0f);

    delete camera;
    EXPECT_EQ(second->mRefCount, 2);
    cResource::release(second);
    cResource::release(second);
}

} // namespace
