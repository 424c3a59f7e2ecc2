#pragma once

// What the camera units and the vibration system need of the camera system, which sits above the
// application shell. The camera system installs its implementation with its first instance; without
// one no viewport shows a camera and nothing is paused.

#include "port/sys/types.h"

class uCamera;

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
};

// The installed hooks, or null. Any thread.
CameraHooks* cameraHooks();
// Null removes them.
void setCameraHooks(CameraHooks* hooks);
