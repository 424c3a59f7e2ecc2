#pragma once

// The debug and tool camera: a perspective camera that may ride on a joint of one unit, keep
// looking at a joint of another, and be flown with a game pad. The viewer area binds one to
// viewport 0.

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_ref.h"

#include <cstddef>

class uCoord;

class uFreeCamera : public uCamera {
    DV_DECLARE_CLASS(uFreeCamera)
public:
    // A stick value is counted in steps of this many: -8190..8190 is no step, full deflection four.
    static constexpr s32 kStickStep = 8191;

    uFreeCamera();
    ~uFreeCamera() override = default;

    void registerProperties(DvPropertyList* list) override;
    // Forgets a parent or target that is no longer alive, then flies the camera with pad
    // mControlPad while mPadControl is on. Game thread.
    void move() override;
    // Moves the stored eye unless a parent carries it, and the stored target unless a target unit
    // gives it.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    // mTargetPos through the target's joint, else the parent's; as stored without either (w = 0).
    void getTargetPosition(Vector3& out) override;
    // The look-at from the eye (through the parent's joint) to the target (through the target's
    // joint, else the parent's); the up vector is used as stored.
    void getViewMatrix(Matrix44& out) override;
    void getProjectionMatrix(Matrix44& out) override;

    // Null, or a unit that is no uCoord, clears the reference.
    void setParent(cUnit* unit);
    void setTarget(cUnit* unit);
    // Null once the unit is deleted.
    uCoord* getParent() const;
    uCoord* getTarget() const;

    // The whole steps of a stick value, truncated towards zero.
    static s32 stickSteps(s32 value) { return value / kStickStep; }

    UnitRef mpParent; // carries the eye (and the target when there is no target unit)
    s32 mParentNo = -1;
    UnitRef mpTarget; // the unit looked at
    s32 mTargetNo = -1;
    s32 mControlPad = -1; // the pad that flies the camera; negative: none
    Vector3 mControlSpeed{1.0f, 1.0f, 1.0f, 0.0f};
    bool mPadControl = false;

private:
    void flyWithPad();
};
