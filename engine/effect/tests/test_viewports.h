#pragma once

// Camera viewports as a test lays them out, installed as the camera hooks for the fixture's life:
// a camera in each used viewport, its eye, and whether a sphere or box reaches inside; the last
// sphere radius and box asked about are kept.

#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/core/math/vector_math.h"

namespace effect_test {

class StillCamera : public uCamera {
public:
    void getViewMatrix(Matrix44& out) override { out = identityMatrix(); }
    void getProjectionMatrix(Matrix44& out) override { out = identityMatrix(); }
};

class TestViewports final : public CameraHooks {
public:
    TestViewports() : mSaved(cameraHooks()) { setCameraHooks(this); }
    ~TestViewports() override { setCameraHooks(mSaved); }
    TestViewports(const TestViewports&) = delete;
    TestViewports& operator=(const TestViewports&) = delete;

    uCamera* viewportCamera(u32 index) const override {
        return index < 8 && (used >> index & 1u) != 0 ? const_cast<StillCamera*>(&camera) : nullptr;
    }
    void updateCameraNow(uCamera*) override {}
    bool isPaused() const override { return false; }
    bool isViewportShown(u32) const override { return true; }
    bool viewportCameraPosition(u32 index, Vector3* out) const override {
        if (viewportCamera(index) == nullptr)
            return false;
        *out = eye;
        return true;
    }
    bool sphereInViewport(u32 index, const f32* sphere) const override {
        radius = sphere[3];
        return (inside >> index & 1u) != 0;
    }
    bool boxInViewport(u32 index, const Vector3& min, const Vector3& max) const override {
        boxMin = min;
        boxMax = max;
        return (inside >> index & 1u) != 0;
    }

    u32 used = 0;
    u32 inside = 0;
    Vector3 eye{};
    mutable f32 radius = 0.0f;          // of the last sphere asked about
    mutable Vector3 boxMin{}, boxMax{}; // the last box asked about
    StillCamera camera;

private:
    CameraHooks* mSaved;
};

} // namespace effect_test
