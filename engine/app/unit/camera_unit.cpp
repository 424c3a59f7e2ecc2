/*
 * Turns camera state into view and projection matrices. The base class builds no view itself: its
 * late move asks the subclass for one and derives the eye and target from it, so offsets, a parent
 * joint, tracking and roll all show in them. The motion camera's move writes sampled track values
 * into the same public members a plain camera keeps, and the matrix getters read them afterwards.
 * Vectors are rows, multiplied from the left, with the translation in row 3.
 */
#include "engine/app/unit/camera_unit.h"

#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/coord_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

#include <cmath>

DV_DEFINE_ABSTRACT_CLASS(uCamera)
DV_DEFINE_CLASS(uOrthoCamera)
DV_DEFINE_CLASS(uMotionCamera)

namespace {

constexpr f32 kDegreeToRadian = 0.017453292f;
constexpr f32 kMinFov = 0.01f;
constexpr f32 kMaxFov = 179.99f;
constexpr u32 kCameraGroup = PropertyAttribute::Transient;
constexpr u32 kCameraRef = PropertyAttribute::ReferenceOnly;

// In a camera-to-world matrix, rows 0 to 2 are the camera's axes and row 3 its position; in a view
// matrix the axes are the columns instead.
Vector3 cameraRow(const Matrix44& m, u32 row) {
    return {m.m[row][0], m.m[row][1], m.m[row][2], 0.0f};
}

Vector3 cameraColumn(const Matrix44& m, u32 column) {
    return {m.m[0][column], m.m[1][column], m.m[2][column], 0.0f};
}

// p M with the translation (points) or without it (directions).
Vector3 transformPoint(const Vector3& p, const Matrix44& m) {
    Vector3 out =
        add(add(scale(cameraRow(m, 0), p.x), scale(cameraRow(m, 1), p.y)), scale(cameraRow(m, 2), p.z));
    return add(out, cameraRow(m, 3));
}

Vector3 transformDirection(const Vector3& d, const Matrix44& m) {
    return add(add(scale(cameraRow(m, 0), d.x), scale(cameraRow(m, 1), d.y)), scale(cameraRow(m, 2), d.z));
}

// offset.x times W's row 0, .y row 1, .z row 2: a camera-relative offset in world space.
Vector3 cameraRelative(const Vector3& offset, const Matrix44& inverse) {
    return transformDirection(offset, inverse);
}

// The rotation matrix of the unit quaternion (x, y, z, w), row-vector convention.
Matrix44 quaternionMatrix(f32 x, f32 y, f32 z, f32 w) {
    // Example: a quarter turn about z has z = w = 0.7071, so m[0][0] = 1 - 2 * 0.5 = 0 and m[0][1]
    // = 2 * 0.5 = 1, and the row vector (1, 0, 0) turns into (0, 1, 0).
    Matrix44 r = identityMatrix();
    r.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    r.m[0][1] = 2.0f * (x * y + w * z);
    r.m[0][2] = 2.0f * (x * z - w * y);
    r.m[1][0] = 2.0f * (x * y - w * z);
    r.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    r.m[1][2] = 2.0f * (y * z + w * x);
    r.m[2][0] = 2.0f * (x * z + w * y);
    r.m[2][1] = 2.0f * (y * z - w * x);
    r.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    return r;
}

void appendCameraEntries(uCamera* camera, DvPropertyList* list, bool ortho) {
    using PT = PropertyType;
    list->append(DvProperty::makeStructural(camera, PT::Group, ortho ? "Orthographic Camera" : "Camera",
                                            kCameraGroup));
    list->append(DvProperty(camera, "mCameraPos", PT::Vector3, 0, &camera->mCameraPos));
    list->append(DvProperty(camera, "mTargetPos", PT::Vector3, 0, &camera->mTargetPos));
    list->append(DvProperty(camera, "mCameraUp", PT::Vector3, 0, &camera->mCameraUp));
    list->append(DvProperty(camera, "mNearPlane", PT::F32, 0, &camera->mNearPlane));
    list->append(DvProperty(camera, "mFarPlane", PT::F32, 0, &camera->mFarPlane));
    // An orthographic camera lists its scale and view height in place of mFov, which its
    // projection does not read. The cast holds because only uOrthoCamera passes true.
    if (ortho) {
        auto* orthoCamera = static_cast<uOrthoCamera*>(camera);
        list->append(DvProperty(camera, "mScale", PT::F32, 0, &orthoCamera->mScale));
        list->append(DvProperty(camera, "mViewHeight", PT::F32, 0, &orthoCamera->mViewHeight));
    } else {
        list->append(DvProperty(camera, "mFov", PT::F32, 0, &camera->mFov));
    }
    list->append(DvProperty(camera, "mAspect", PT::F32, 0, &camera->mAspect));
    list->append(DvProperty::makeStructural(camera, PT::GroupEnd, "", kCameraGroup));
}

// The "resource" entry of the camera list: a resource that is no motion list is not kept.
cResource* readCameraList(uMotionCamera* camera) {
    return camera->getCameraList();
}
void writeCameraList(uMotionCamera* camera, cResource* const& resource) {
    // The cast gives null for another kind of resource, and setting null also releases the list
    // held before.
    camera->setCameraList(dynamic_cast<rMotionList*>(resource));
}

} // namespace

// ---- uCamera ----

uCamera::uCamera() : mEyePosition(mCameraPos), mEyeTargetPosition(mTargetPos) {}

void uCamera::registerProperties(DvPropertyList* list) {
    cUnit::registerProperties(list);
    appendCameraEntries(this, list, false);
}

// The translation row is minus the eye times the 3x3 part, so its negated dot product with each
// row gives the eye back. This needs a pure rotation there, whose transpose is its inverse. With
// an identity 3x3 part and the translation (0, -200, -700) the eye is (0, 200, 700).
Vector3 uCamera::eyeFromView(const Matrix44& v) {
    return {-(v.m[3][0] * v.m[0][0] + v.m[3][1] * v.m[0][1] + v.m[3][2] * v.m[0][2]),
            -(v.m[3][0] * v.m[1][0] + v.m[3][1] * v.m[1][1] + v.m[3][2] * v.m[1][2]),
            -(v.m[3][0] * v.m[2][0] + v.m[3][1] * v.m[2][1] + v.m[3][2] * v.m[2][2]), 0.0f};
}

// Asks for a fresh view instead of reading mEyePosition, so the result is current even before this
// frame's late move.
void uCamera::calcEyePosition(uCamera* camera, Vector4& out) {
    Matrix44 view;
    camera->getViewMatrix(view);
    const Vector3 eye = eyeFromView(view);
    out = Vector4{eye.x, eye.y, eye.z, 1.0f};
}

void uCamera::lateMove() {
    // Without a camera system this step is skipped, and the eye and target are still refreshed.
    if (CameraHooks* cameras = cameraHooks())
        cameras->updateCameraNow(this);
    Matrix44 view;
    getViewMatrix(view);
    mEyePosition = eyeFromView(view);
    getTargetPosition(mEyeTargetPosition);
    // getTargetPosition is virtual, so w is cleared here whatever an override left in it.
    mEyeTargetPosition.w = 0.0f;
}

void uCamera::getTargetPosition(Vector3& out) {
    Matrix44 view;
    getViewMatrix(view);
    // The distance comes from the raw members, the eye and direction from the view. With the
    // default position and target in a plain look-at view, the distance is 700 and column 2 is (0,
    // 0, -1), so the result is (0, 200, -700) - 700 * (0, 0, -1) = (0, 200, 0).
    const f32 distance = length(sub(mTargetPos, mCameraPos));
    out = sub(eyeFromView(view), scale(cameraColumn(view, 2), distance));
}

// The kept eye and eye target are not shifted; the next late move rebuilds them from the view.
void uCamera::shiftOrigin(Vector3& offset, Vector3&) {
    mCameraPos = add(mCameraPos, offset);
    mTargetPos = add(mTargetPos, offset);
}

// ---- uOrthoCamera ----

uOrthoCamera::uOrthoCamera() {
    mCameraPos = {0.0f, 0.0f, -700.0f, 0.0f};
    mTargetPos = {};
    // The base constructor has already copied its own defaults into these two, so they are set
    // again from the new position and target.
    mEyePosition = mCameraPos;
    mEyeTargetPosition = mTargetPos;
}

void uOrthoCamera::registerProperties(DvPropertyList* list) {
    // The orthographic entries replace the base camera's.
    cUnit::registerProperties(list);
    appendCameraEntries(this, list, true);
}

void uOrthoCamera::getViewMatrix(Matrix44& out) {
    out = makeLookAtRH(mCameraPos, mTargetPos, mCameraUp);
}

void uOrthoCamera::getProjectionMatrix(Matrix44& out) {
    // A larger mScale shows less of the world: a view height of 500 at scale 2 gives 250, and at
    // mAspect 1.6 the width is 400. mScale has to be non-zero for a finite size.
    const f32 height = mViewHeight * (1.0f / mScale);
    out = makeOrthoRH(mAspect * height, height, mNearPlane, mFarPlane);
}

// ---- uMotionCamera ----

uMotionCamera::uMotionCamera() = default;

uMotionCamera::~uMotionCamera() {
    setCameraList(nullptr);
}

void uMotionCamera::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    uCamera::registerProperties(list);
    list->append(DvProperty(this, "mFovType", PT::U32, 0, &mFovType));
    list->append(DvProperty::makeStructural(this, PT::Group, "Coord", kCameraGroup));
    list->append(DvProperty(this, "mpParent", PT::ClassRef, kCameraRef, &mpParent));
    list->append(DvProperty(this, "mParentNo", PT::S32, 0, &mParentNo));
    list->append(DvProperty::makeStructural(this, PT::Group, "Offset", kCameraGroup));
    list->append(DvProperty(this, "mOffsetPos", PT::Vector3, 0, &mOffsetPos));
    list->append(DvProperty(this, "mTrackPos", PT::Vector3, 0, &mTrackPos));
    list->append(DvProperty(this, "mTrackTarget", PT::Vector3, 0, &mTrackTarget));
    list->append(DvProperty(this, "mTrackLink", PT::Bool, 0, &mTrackLink));
    list->append(DvProperty(this, "mZoom", PT::F32, 0, &mZoom));
    list->append(DvProperty(this, "mRoll", PT::F32, 0, &mRoll));
    list->append(DvProperty::makeStructural(this, PT::Group, "Resource", kCameraGroup));
    // Bound to functions and not to the member's address, so that a write keeps the reference
    // counts right and has the cursors prepared again.
    list->append(DvProperty(this, "mpCameraList", "resource", propertyGetter<PT::Custom, &readCameraList>(),
                            propertySetter<PT::Custom, &writeCameraList>()));
    list->append(DvProperty::makeStructural(this, PT::Group, "Motion", kCameraGroup));
    list->append(DvProperty(this, "mCut", PT::U32, 0, &mCut));
    list->append(DvProperty(this, "mFrame", PT::F32, 0, &mFrame));
    list->append(DvProperty(this, "mSpeed", PT::F32, 0, &mSpeed));
    list->append(DvProperty(this, "mRepeat", PT::Bool, 0, &mRepeat));
    list->append(DvProperty(this, "mCutRepeat", PT::Bool, 0, &mCutRepeat));
    list->append(DvProperty(this, "mShowPath", PT::Bool, 0, &mShowPath));
    list->append(DvProperty(this, "mShowLineOfSight", PT::Bool, 0, &mShowLineOfSight));
}

void uMotionCamera::setCameraList(rMotionList* list) {
    // The new reference first: setting the list it already holds must not free it.
    if (list)
        cResource::addRef(list);
    if (mpCameraList)
        cResource::release(mpCameraList);
    mpCameraList = list;
    // No real cut has this index, so the next move cannot go on with cursors that point into the
    // previous list.
    mCachedCut = -1;
}

void uMotionCamera::move() {
    // Once the parent is dropped, shiftOrigin moves the camera again and getViewMatrix takes its
    // position as world space.
    if (mpParent && !mpParent->isAlive())
        mpParent = nullptr;

    // While drawing is disabled mFrame stands still, so the cut later resumes where it stopped.
    if (mpCameraList && (getFlags() & kFlagDrawEnable)) {
        const rMotionList* list = mpCameraList;
        const rMotionList::CameraCut* cut = list->getCameraCut(mCut);
        // A cut of one frame has nothing to play.
        if (cut && cut->mMotion.mFrameNum > 1) {
            // A cut of 30 frames runs from frame 0 to 29.
            const f32 last = static_cast<f32>(cut->mMotion.mFrameNum - 1);
            if (mFrame < 0.0f)
                mFrame = 0.0f;
            // When repeating, a frame past the end is left as it is: t caps the sample at the last
            // frame, and the wrap below deals with mFrame.
            if (!mRepeat && mFrame > last)
                mFrame = last;
            // The cursors point into the list's image: a reloaded list prepares them again.
            if (static_cast<s32>(mCut) != mCachedCut || list->getImageSerial() != mCachedImage) {
                // Tracks 0, 1 and 2 of the motion give the position, the target and the rotation
                // that the up vector comes from; the field of view has a track of its own.
                const rMotionList::MotionData* motion = &cut->mMotion;
                initTrackCursor(&mPositionCursor, list, motion, list->getTrack(motion, 0));
                initTrackCursor(&mTargetCursor, list, motion, list->getTrack(motion, 1));
                initTrackCursor(&mUpCursor, list, motion, list->getTrack(motion, 2));
                initFloatTrackCursor(&mFovCursor, list, &cut->mFov);
                mCachedCut = static_cast<s32>(mCut);
                mCachedImage = list->getImageSerial();
            }

            const f32 t = mFrame < last ? mFrame : last;
            Vector4 value;
            evaluateVectorTrack(&value, &mPositionCursor, t);
            mCameraPos = {value.x, value.y, value.z, 0.0f};
            evaluateVectorTrack(&value, &mTargetCursor, t);
            mTargetPos = {value.x, value.y, value.z, 0.0f};
            Vector4 q;
            evaluateVectorTrack(&q, &mUpCursor, t);
            // This is row 1, the y axis, of the quaternion's rotation matrix. The identity (0, 0,
            // 0, 1) gives (0, 1, 0), and a half turn about z, (0, 0, 1, 0), gives (0, -1, 0).
            mCameraUp = {2.0f * q.x * q.y - 2.0f * q.w * q.z, 1.0f - 2.0f * (q.z * q.z + q.x * q.x),
                         2.0f * q.y * q.z + 2.0f * q.w * q.x, 0.0f};
            mFov = evaluateFloatTrack(&mFovCursor, t);
            mFovType = cut->mType;

            // The frame advances after sampling, so a value set from outside is shown before it
            // moves on. In a repeating cut of 30 frames, 28.5 plus a step of 1 reaches 29.5, past
            // 29, and playback restarts at exactly 0; the excess is dropped.
            mFrame += mSpeed * mDeltaTime;
            if (last <= mFrame) {
                if (mRepeat) {
                    mFrame = 0.0f;
                    // After the last cut playback returns to cut 0. A changed mCut no longer
                    // matches mCachedCut, which makes the next move prepare new cursors.
                    if (!mCutRepeat)
                        mCut = list->getCameraCut(mCut + 1) ? mCut + 1 : 0;
                } else {
                    // Without mRepeat the camera holds the last frame and mCut does not advance,
                    // whatever mCutRepeat says.
                    mFrame = last;
                }
            }
        }
    }

    // Equal offsets slide the camera without turning it. This runs even when no cut is playing.
    if (mTrackLink)
        mTrackTarget = {mTrackPos.x, mTrackPos.y, mTrackPos.z, 0.0f};
}

void uMotionCamera::shiftOrigin(Vector3& offset, Vector3& origin) {
    // An attached camera's position is relative to the joint, whose own matrix takes the shift;
    // adding the offset here as well would count it twice.
    if (!mpParent)
        uCamera::shiftOrigin(offset, origin);
}

// Works in stages whose order matters: place eye, target and up, through the joint if there is
// one; add the tracking offsets along the axes of the resulting view; roll last, so that mRoll
// does not turn the tracking directions.
void uMotionCamera::getViewMatrix(Matrix44& out) {
    Vector3 eye = add(mCameraPos, mOffsetPos);
    Vector3 target = add(mTargetPos, mOffsetPos);
    Vector3 up = mCameraUp;
    // With a parent of another type, or no matrix for mParentNo, the members are used as they
    // stand.
    if (auto* parent = dynamic_cast<uCoord*>(mpParent)) {
        if (const Matrix44* joint = parent->getJointMatrix(mParentNo)) {
            eye = transformPoint(eye, *joint);
            target = transformPoint(target, *joint);
            up = transformDirection(up, *joint);
        }
    }

    Matrix44 view = makeLookAtRH(eye, target, up);
    // The rows of the inverse are the right, up and backward axes, so a mTrackPos of (0, 0, 10)
    // moves the eye 10 units back from where it looks.
    const Matrix44 axes = rigidInverse(view);
    eye = add(eye, cameraRelative(mTrackPos, axes));
    target = add(target, cameraRelative(mTrackTarget, axes));
    // Different offsets for eye and target change the viewing direction, so the view has to be
    // made again.
    view = makeLookAtRH(eye, target, up);

    // Roll about the viewing axis: each axis of the camera turned by the quaternion about its z axis.
    Matrix44 camera = rigidInverse(view);
    // A quaternion holds the sine and cosine of half the turn: a mRoll of 90 gives half = 0.785,
    // with sine and cosine both 0.707.
    const f32 half = mRoll * kDegreeToRadian * 0.5f;
    const Vector3 axis = scale(cameraRow(camera, 2), std::sin(half));
    const Matrix44 roll = quaternionMatrix(axis.x, axis.y, axis.z, std::cos(half));
    // Row 3, the eye, is left alone, so the camera rolls in place; row 2 is the axis itself and
    // keeps its direction.
    for (u32 row = 0; row < 3; ++row) {
        const Vector3 turned = transformDirection(cameraRow(camera, row), roll);
        camera.m[row][0] = turned.x;
        camera.m[row][1] = turned.y;
        camera.m[row][2] = turned.z;
    }
    out = rigidInverse(camera);
}

void uMotionCamera::getProjectionMatrix(Matrix44& out) {
    f32 fov = mFov + mZoom;
    // Zoom can push the angle out of range: 40 with a mZoom of -50 gives -10, which becomes 0.01.
    // The limits keep the cotangent of the half angle finite and above zero.
    fov = fov < kMinFov ? kMinFov : (fov > kMaxFov ? kMaxFov : fov);
    out = makePerspectiveFovRH(mNearPlane, mFarPlane, fov * kDegreeToRadian, mAspect);
    // At 90 degrees and mAspect 2 the cotangent is 1, so the vertical form has 0.5 and 1 on the
    // diagonal; both doubled give 1 and 2.
    if (mFovType != 0) {
        // The angle is horizontal: the width gets cot(f / 2), the height a times it.
        out.m[0][0] /= 1.0f / mAspect;
        out.m[1][1] *= mAspect;
    }
}
