#pragma once

// The camera system stand-in the shadow system's tests and bench install: viewport records as the
// camera system's move would leave them, written by the caller.

#include "engine/app/unit/camera_hooks.h"

class ShadowSystemTestCameras : public CameraHooks {
public:
    uCamera* viewportCamera(u32 index) const override { return index < 8 ? records[index].camera : nullptr; }
    void updateCameraNow(uCamera*) override {}
    bool isPaused() const override { return false; }
    bool isViewportShown(u32 index) const override { return index < 8 && records[index].visible; }
    bool viewportRecord(u32 index, CameraViewportRecord* out) const override {
        if (index >= 8)
            return false;
        *out = records[index];
        return true;
    }
    CameraViewportRecord records[8];
};
