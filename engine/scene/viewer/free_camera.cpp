/*
 * Builds the view and projection of a camera that can hang on unit joints, and flies it from a
 * game pad. The eye and target are kept as stored positions, and each view request sends them
 * afresh through the joints of the parent and target units. move() first drops references to dead
 * units and then lets the pad change the stored eye, target and up vector, so the next view
 * request shows the result. The setters, which the property list uses too, accept coordinate units
 * and clear the reference for anything else.
 */
#include "engine/scene/viewer/free_camera.h"

#include "engine/app/input/pad.h"
#include "engine/app/unit/coord_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

#include <cmath>

DV_DEFINE_CLASS(uFreeCamera)

namespace free_camera {

constexpr f32 kDegreeToRadian = 0.017453292f;
// A full step of the right stick turns the camera by a third of a degree a frame.
constexpr f32 kTurnPerStep = kDegreeToRadian * 0.33333334f;
constexpr f32 kPanSpeed = 2.0f;
constexpr f32 kZoomSpeed = 10.0f;
// Eye travel per stick step before mControlSpeed.z: full deflection is four steps, so 40 at speed
// 1. Unlike pan and zoom it counts per move, without mDeltaTime.
constexpr f32 kDollySpeed = 10.0f;
// Each of the two speed buttons multiplies the move by this.
constexpr f32 kBoostFactor = 4.0f;
// The closest a dolly brings the eye to the target, in near distances.
constexpr f32 kDollyStopNears = 2.0f;

constexpr u32 kGroupAttributes = PropertyAttribute::Transient;
constexpr u32 kUnitReference = PropertyAttribute::ReferenceOnly;

// The buttons by the names the pad system gives them; it fixes their bits.
constexpr u32 kZoomButtons = PAD_RDOWN | PAD_R1;
constexpr u32 kZoomButtonOfPad0 = PAD_LUP;
constexpr u32 kDollyButton = PAD_L1;

// `p` through joint `joint` of `unit`, left as it is when the unit gives no matrix.
Vector3 throughJoint(uCoord* unit, s32 joint, const Vector3& p) {
    // The true flag treats p as a point, so the matrix's translation counts as well as its
    // rotation.
    const Matrix44* m = unit->getJointMatrix(joint);
    return m != nullptr ? rowTimes(p, *m, true) : p;
}

// The row-vector rotation by `angle` radians about the unit axis `axis`, from its half-angle
// quaternion.
Matrix44 axisRotation(const Vector3& axis, f32 angle) {
    // The axis must have unit length, or the quaternion is no pure rotation. Angle 0 gives (0, 0,
    // 0, 1), which turns nothing.
    const f32 s = std::sin(angle * 0.5f);
    return makePoseMatrix(Vector3{}, Vector4{axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)});
}

DvObject* readParent(uFreeCamera* camera) {
    return camera->getParent();
}
void writeParent(uFreeCamera* camera, DvObject* object) {
    // An object that is no cUnit casts to null, which clears the reference.
    camera->setParent(dynamic_cast<cUnit*>(object));
}
DvObject* readTarget(uFreeCamera* camera) {
    return camera->getTarget();
}
void writeTarget(uFreeCamera* camera, DvObject* object) {
    camera->setTarget(dynamic_cast<cUnit*>(object));
}

// By the C++ class: uCoord's record is the model library's to register.
void keepCoord(UnitRef& ref, cUnit* unit) {
    if (dynamic_cast<uCoord*>(unit) != nullptr)
        ref.set(unit);
    else
        ref.reset();
}

} // namespace free_camera

uFreeCamera::uFreeCamera() = default;

void uFreeCamera::setParent(cUnit* unit) {
    free_camera::keepCoord(mpParent, unit);
}

void uFreeCamera::setTarget(cUnit* unit) {
    free_camera::keepCoord(mpTarget, unit);
}

uCoord* uFreeCamera::getParent() const {
    return mpParent.as<uCoord>();
}

uCoord* uFreeCamera::getTarget() const {
    return mpTarget.as<uCoord>();
}

void uFreeCamera::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    uCamera::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "Coord", free_camera::kGroupAttributes));
    // The references go through accessors and not by address, so a write passes the type check in
    // setParent.
    list->append(
        DvProperty(this, PT::ClassRef, "mpParent", propertyGetter<PT::ClassRef, &free_camera::readParent>(),
                   propertySetter<PT::ClassRef, &free_camera::writeParent>(), free_camera::kUnitReference));
    list->append(DvProperty(this, "mParentNo", PT::S32, 0, &mParentNo));
    list->append(
        DvProperty(this, PT::ClassRef, "mpTarget", propertyGetter<PT::ClassRef, &free_camera::readTarget>(),
                   propertySetter<PT::ClassRef, &free_camera::writeTarget>(), free_camera::kUnitReference));
    list->append(DvProperty(this, "mTargetNo", PT::S32, 0, &mTargetNo));
    list->append(DvProperty::makeStructural(this, PT::Group, "Control", free_camera::kGroupAttributes));
    list->append(DvProperty(this, "mControlPad", PT::S32, 0, &mControlPad));
    list->append(DvProperty(this, "mControlSpeed", PT::Vector3, 0, &mControlSpeed));
    list->append(DvProperty(this, "mPadControl", PT::Bool, 0, &mPadControl));
}

void uFreeCamera::getTargetPosition(Vector3& out) {
    out = withoutW(mTargetPos);
    // The choice depends on the unit, not on its matrix: a target unit whose joint gives none
    // leaves the position as stored and does not fall back to the parent.
    if (uCoord* target = getTarget())
        out = free_camera::throughJoint(target, mTargetNo, out);
    else if (uCoord* parent = getParent())
        out = free_camera::throughJoint(parent, mParentNo, out);
}

void uFreeCamera::getViewMatrix(Matrix44& out) {
    Vector3 eye = withoutW(mCameraPos);
    Vector3 target = withoutW(mTargetPos);
    uCoord* targetUnit = getTarget();
    if (uCoord* parent = getParent()) {
        eye = free_camera::throughJoint(parent, mParentNo, eye);
        // The target goes through one unit's joint at most, so a target unit takes it out of the
        // parent's space. getTargetPosition must choose the same way.
        if (targetUnit == nullptr)
            target = free_camera::throughJoint(parent, mParentNo, target);
    }
    if (targetUnit != nullptr)
        target = free_camera::throughJoint(targetUnit, mTargetNo, target);
    out = makeLookAtRH(eye, target, mCameraUp);
}

void uFreeCamera::getProjectionMatrix(Matrix44& out) {
    out = makePerspectiveFovRH(mNearPlane, mFarPlane, mFov * free_camera::kDegreeToRadian, mAspect);
}

void uFreeCamera::shiftOrigin(Vector3& offset, Vector3&) {
    if (getParent() == nullptr)
        mCameraPos = add(mCameraPos, offset);
    if (getTarget() == nullptr)
        mTargetPos = add(mTargetPos, offset);
}

void uFreeCamera::move() {
    // Done before the pad test, so a camera that no pad flies also lets go of dead units.
    if (!mpParent.empty() && mpParent.alive() == nullptr)
        mpParent.reset();
    if (!mpTarget.empty() && mpTarget.alive() == nullptr)
        mpTarget.reset();
    if (mControlPad < 0 || !mPadControl)
        return;
    flyWithPad();
}

void uFreeCamera::flyWithPad() {
    const sPad* pads = sPad::spInstance;
    // The cast turns a negative index into a huge one, so one comparison rejects both ends.
    if (pads == nullptr || static_cast<u32>(mControlPad) >= sPad::kPadCount)
        return;
    const sPad::Pad& pad = pads->mPad[mControlPad];
    const u32 held = pad.On;

    Matrix44 view;
    getViewMatrix(view);

    s32 mx = 0, my = 0, mz = 0, dolly = 0;
    // Zoom wins when its buttons and the dolly button are held together. Camera z points
    // backwards, hence the minus: Ly 32767 is 4 steps, mz is -4, and at speed 1 and mDeltaTime 1
    // the camera moves 40 forwards.
    if ((held & free_camera::kZoomButtons) != 0 || (pads->mPad[0].On & free_camera::kZoomButtonOfPad0) != 0) {
        mz = -stickSteps(pad.Ly);
    } else if ((held & free_camera::kDollyButton) != 0) {
        dolly = stickSteps(pad.Ly);
    } else {
        mx = stickSteps(pad.Lx);
        my = stickSteps(pad.Ly);
    }

    Vector3 m{mControlSpeed.x * static_cast<f32>(mx) * free_camera::kPanSpeed,
              mControlSpeed.y * static_cast<f32>(my) * free_camera::kPanSpeed,
              mControlSpeed.z * static_cast<f32>(mz) * free_camera::kZoomSpeed, 0.0f};
    // The two buttons stack to 16 times the move. The dolly is not part of m and keeps its speed.
    if ((held & PAD_R2) != 0)
        m = scale(m, free_camera::kBoostFactor);
    if ((held & PAD_L2) != 0)
        m = scale(m, free_camera::kBoostFactor);

    // In the camera's own axes: x right, y up, z backwards.
    Matrix44 axes;
    // The rows of the inverted view are the camera's axes in the world. A view with no inverse
    // falls back to the world's own axes.
    if (!invert(view, axes))
        axes = identityMatrix();
    const Vector3 step = scale(rowTimes(m, axes, false), mDeltaTime);
    // Eye and target take the same step, so neither the view direction nor their distance changes.
    mCameraPos = add(mCameraPos, step);
    mTargetPos = add(mTargetPos, step);

    if (dolly != 0) {
        const Vector3 d = sub(mTargetPos, mCameraPos);
        const f32 distance = length(d);
        const f32 closest = mNearPlane * free_camera::kDollyStopNears;
        f32 advance = static_cast<f32>(dolly) * free_camera::kDollySpeed * mControlSpeed.z;
        // With a near plane of 16 the limit is 32: at distance 60 an advance of 40 would leave 20,
        // so it is cut to 28. An eye already inside the limit gets a negative advance and is
        // pushed out to it.
        if (distance - advance < closest)
            advance = distance - closest;
        mCameraPos = add(mCameraPos, scale(normalised(d), advance));
    }

    // Measured again because the dolly may have moved the eye. The side axis points to the
    // camera's left: up +y and d +z give +x, while right is -x.
    const Vector3 d = sub(mTargetPos, mCameraPos);
    const Vector3 side = normalised(cross(mCameraUp, d));
    const f32 pitch = static_cast<f32>(stickSteps(pad.Ry)) * free_camera::kTurnPerStep * mDeltaTime;
    const f32 yaw = -static_cast<f32>(stickSteps(pad.Rx)) * free_camera::kTurnPerStep * mDeltaTime;
    // Row vectors meet the left matrix first, so the pitch comes before the yaw; swapped, the
    // pitch axis would no longer match the view.
    const Matrix44 turn = multiply(free_camera::axisRotation(side, pitch),
                                   free_camera::axisRotation(Vector3{0.0f, 1.0f, 0.0f, 0.0f}, yaw));
    mTargetPos = add(mCameraPos, rowTimes(d, turn, false));
    // The up vector turns with the view direction and so keeps its angle to it; a fixed one would
    // line up with the view when the camera looks straight up or down.
    mCameraUp = rowTimes(mCameraUp, turn, false);
}
