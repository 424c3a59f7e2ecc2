#pragma once

// Camera units: what a viewport of the camera system shows. uCamera holds the position, target, up
// vector, near and far distances, field of view and aspect, and publishes its frustum in its late
// move; its subclasses make the view and projection. All views are right-handed: the camera looks
// along the negated third column of the view matrix.

#include "engine/app/motion_list.h"
#include "engine/app/unit/unit.h"
#include "engine/core/math/math_types.h"

class uCamera : public cUnit {
    DV_DECLARE_ABSTRACT_CLASS(uCamera)
public:
    uCamera();
    ~uCamera() override = default;

    void registerProperties(DvPropertyList* list) override;
    // Brings the viewports showing this camera up to date, then keeps the eye and target of its view.
    void lateMove() override;
    // Moves the position and the target by `offset`.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    // The point as far along the viewing direction as mTargetPos is from mCameraPos.
    virtual void getTargetPosition(Vector3& out);
    virtual void getViewMatrix(Matrix44& out) = 0;
    virtual void getProjectionMatrix(Matrix44& out) = 0;

    // The camera position of a right-handed view matrix (w = 0).
    static Vector3 eyeFromView(const Matrix44& view);

    // ---- what units that copy a camera's frustum read of it ----
    // The eye of `camera`'s current view (w = 1): minus the view's translation row through the
    // transpose of its 3x3 part.
    static void calcEyePosition(uCamera* camera, Vector4& out);

    f32 mFarPlane = 4000000.0f;
    f32 mNearPlane = 16.0f;
    f32 mAspect = 1.0f; // width / height; the camera system sets it every frame
    f32 mFov = 40.0f;   // degrees, vertical
    Vector3 mCameraPos{0.0f, 200.0f, -700.0f, 0.0f};
    Vector3 mCameraUp{0.0f, 1.0f, 0.0f, 0.0f};
    Vector3 mTargetPos{0.0f, 200.0f, 0.0f, 0.0f};
    Vector3 mEyePosition{}; // from the view of the last late move
    Vector3 mEyeTargetPosition{};
};

class uOrthoCamera : public uCamera {
    DV_DECLARE_CLASS(uOrthoCamera)
public:
    uOrthoCamera();
    ~uOrthoCamera() override = default;

    void registerProperties(DvPropertyList* list) override;
    void getViewMatrix(Matrix44& out) override;
    void getProjectionMatrix(Matrix44& out) override;

    f32 mViewHeight = 500.0f;
    f32 mScale = 1.0f;
};

// A perspective camera played from the camera cuts of a motion list, optionally attached to a joint
// of a coordinate unit.
class uMotionCamera : public uCamera {
    DV_DECLARE_CLASS(uMotionCamera)
public:
    uMotionCamera();
    // Releases the camera list.
    ~uMotionCamera() override;

    void registerProperties(DvPropertyList* list) override;
    // Plays the cut mCut at mFrame and advances the frame.
    void move() override;
    // As the base, but not while attached to a parent.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    void getViewMatrix(Matrix44& out) override;
    void getProjectionMatrix(Matrix44& out) override;

    rMotionList* getCameraList() const { return mpCameraList; }
    // Keeps `list` (adding a reference) and releases the previous one; the cut is prepared again.
    void setCameraList(rMotionList* list);

    Vector3 mOffsetPos{};   // added to position and target
    Vector3 mTrackPos{};    // camera-relative offset of the position
    Vector3 mTrackTarget{}; // camera-relative offset of the target
    f32 mZoom = 0.0f;       // degrees added to the field of view
    f32 mRoll = 0.0f;       // degrees about the viewing axis
    u32 mCut = 0;
    f32 mFrame = 0.0f;
    f32 mSpeed = 1.0f;
    u32 mFovType = 0; // non-zero: mFov is horizontal
    bool mTrackLink = false;
    bool mRepeat = false;
    bool mCutRepeat = false;
    bool mShowPath = false;
    bool mShowLineOfSight = false;
    rMotionList* mpCameraList = nullptr;
    DvObject* mpParent = nullptr; // only a coordinate unit moves the camera
    s32 mParentNo = -1;           // joint number in the parent

private:
    s32 mCachedCut = -1;
    u32 mCachedImage = 0; // the list's image serial the cursors were prepared from
    TrackCursor mPositionCursor;
    TrackCursor mTargetCursor;
    TrackCursor mUpCursor;
    TrackCursor mFovCursor;
};
