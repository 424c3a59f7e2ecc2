#pragma once

// What the camera units and the vibration system need of the camera system, which sits above the
// application shell. The camera system installs its implementation with its first instance; without
// one no viewport shows a camera and nothing is paused.

#include "engine/core/math/math_types.h"
#include "port/sys/types.h"

class uCamera;

// A camera-system viewport as its move left it this frame.
struct CameraViewportRecord {
    uCamera* camera = nullptr;
    bool visible = false;
    Int4 region{}; // left, top, right, bottom in pixels
    Matrix44 view{};
    Matrix44 projection{};
};

class CameraHooks {
public:
    virtual ~CameraHooks() = default;

    // The camera of viewport `index`; null without a camera system or a camera, or for an index past
    // the last viewport.
    virtual uCamera* viewportCamera(u32 index) const = 0;
    // Recomputes the frusta of the viewports showing `camera` (a live one). Any thread.
    virtual void updateCameraNow(uCamera* camera) = 0;
    // The camera system's pause.
    virtual bool isPaused() const = 0;
    // False for a camera-system viewport (0-7) that is not shown; true without a camera system,
    // which hides nothing.
    virtual bool isViewportShown(u32 index) const = 0;

    // What the particle culling asks of a viewport; without a camera system (these defaults) no
    // viewport has a camera and nothing lies inside one.
    // The world position of viewport `index`'s camera; false, `out` untouched, without a camera.
    virtual bool viewportCameraPosition(u32 index, Vector3* out) const {
        (void)index;
        (void)out;
        return false;
    }
    // Whether the sphere (centre x, y, z and radius) reaches inside viewport `index`'s frustum;
    // false without a camera in it.
    virtual bool sphereInViewport(u32 index, const f32 sphere[4]) const {
        (void)index;
        (void)sphere;
        return false;
    }
    // The same for the box from `min` to `max`.
    virtual bool boxInViewport(u32 index, const Vector3& min, const Vector3& max) const {
        (void)index;
        (void)min;
        (void)max;
        return false;
    }
    // The record of viewport `index` (0-7) into `out`; false, `out` untouched, without a camera
    // system or past the last viewport.
    virtual bool viewportRecord(u32 index, CameraViewportRecord* out) const {
        (void)index;
        (void)out;
        return false;
    }
};

// The installed hooks, or null. Any thread.
CameraHooks* cameraHooks();
// Null removes them.
void setCameraHooks(CameraHooks* hooks);
