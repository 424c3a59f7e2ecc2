#pragma once

// What the shadow system's tests share: a managed shadow kind of their own with a chosen bounding
// sphere, and a fixture that installs the camera system stand-in with viewport 0 shown.

#include "engine/app/tests/camera_test_support.h"
#include "engine/core/math/vector_math.h"
#include "engine/scene/lighting/shadow.h"
#include "engine/scene/shadow/shadow_system.h"
#include "engine/scene/shadow/tests/shadow_system_cameras.h"

#include <gtest/gtest.h>

#include <cmath>

// A managed, alive, drawn shadow of the given kind shown in every viewport.
class ShadowSystemTestShadow : public uShadow {
public:
    explicit ShadowSystemTestShadow(u32 kind = kKindSpot, Vector4 sphere = {0.0f, 0.0f, -1000.0f, 100.0f})
        : mSphere(sphere) {
        mShadowKind = kind;
        mManagedType = kNoOwnMaps;
        setBeFlag(kBeAlive);
        setDraw(true);
        setDrawEnable(true);
        setDrawView(0xFF);
    }
    void createMaps() override {}
    void getShadowSphere(f32 sphere[4]) override {
        sphere[0] = mSphere.x;
        sphere[1] = mSphere.y;
        sphere[2] = mSphere.z;
        sphere[3] = mSphere.w;
    }
    Vector4 mSphere;
};

// The camera at the origin looking down -z, 90 degrees wide, near 10, far 100000, 640 x 480.
inline Matrix44 shadowSystemTestProjection() {
    return makePerspectiveFovRH(10.0f, 100000.0f, 1.5707964f, 640.0f / 480.0f);
}

// Viewport `index` of `cameras` shown with `camera`, 640 x 480, looking down -z through
// shadowSystemTestProjection.
inline void showShadowTestViewport(ShadowSystemTestCameras& cameras, u32 index, FixedCamera* camera) {
    CameraViewportRecord& record = cameras.records[index];
    record.camera = camera;
    record.visible = true;
    record.region = {0, 0, 640, 480};
    record.view = identityMatrix();
    record.projection = shadowSystemTestProjection();
}

// Installs the camera stand-in with viewport 0 shown and puts the previous hooks back.
class ShadowSystemCameraFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mSavedHooks = cameraHooks();
        showViewport(0);
        setCameraHooks(&mCameras);
    }
    void TearDown() override { setCameraHooks(mSavedHooks); }

    void showViewport(u32 index) { showShadowTestViewport(mCameras, index, &mCamera); }

    ShadowSystemTestCameras mCameras;
    FixedCamera mCamera;
    CameraHooks* mSavedHooks = nullptr;
};
