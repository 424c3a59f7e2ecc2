/*
 * Limits how far a joint may turn against its parent and lets a resource or the property list
 * supply the limits. The property setters take degrees and bound their input, while assignResource
 * copies a resource's values directly. Both routes end in RotMin, RotMax and the packed
 * mLimitWord, which apply reads on each call to clamp the joint's Euler angles. Storing a joint
 * number and binding to that joint are separate steps: assignResource only stores the number, so
 * attach has to follow before the unit works on the new joint.
 */
#include "engine/model/constraint/rotate_limit_constraint.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/held_resource.h"
#include "engine/model/constraint/stream_constraint_resources.h"

#include <algorithm>

DV_DEFINE_CLASS(uCnsRotateLimit)

namespace rotate_limit_constraint {

// The limit fields hold radians; degrees appear only in the getters, the setters and the
// properties built on them.
constexpr f32 kDegToRad = 0.0174532924f;
constexpr f32 kRadToDeg = 57.2957764f;

u32 readJoint(uCnsRotateLimit* unit) {
    return unit->getJointNo();
}
void writeJoint(uCnsRotateLimit* unit, u32 jointNo) {
    unit->setJoint(jointNo);
}
u32 readOrder(uCnsRotateLimit* unit) {
    return unit->getOrder();
}
void writeOrder(uCnsRotateLimit* unit, u32 order) {
    unit->setOrder(order);
}
u32 readAxis(uCnsRotateLimit* unit) {
    return unit->getAxis();
}
void writeAxis(uCnsRotateLimit* unit, u32 axis) {
    unit->setAxis(axis);
}
Vector3 readRotMax(uCnsRotateLimit* unit) {
    return unit->getRotMax();
}
void writeRotMax(uCnsRotateLimit* unit, const Vector3& degrees) {
    unit->setRotMax(degrees);
}
Vector3 readRotMin(uCnsRotateLimit* unit) {
    return unit->getRotMin();
}
void writeRotMin(uCnsRotateLimit* unit, const Vector3& degrees) {
    unit->setRotMin(degrees);
}

// Converts first and clamps second, so lo and hi are radians although the input is in degrees. For
// RotMax, 200 degrees gives about 3.49, is cut to kPi and reads back as about 180, while -20
// degrees becomes 0.
Vector3 toRadiansWithin(const Vector3& degrees, f32 lo, f32 hi) {
    auto one = [&](f32 d) { return std::max(std::min(d * kDegToRad, hi), lo); };
    return {one(degrees.x), one(degrees.y), one(degrees.z), 0.0f};
}

} // namespace rotate_limit_constraint

uCnsRotateLimit::~uCnsRotateLimit() {
    if (mpResouce != nullptr)
        cResource::release(mpResouce);
    mpResouce = nullptr;
}

// These properties go through accessor functions, not field addresses, so a written value gets the
// setters' treatment: Joint re-binds the unit, Order and Axis are packed into mLimitWord, and
// limits are converted from degrees.
void uCnsRotateLimit::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    uConstraint::registerProperties(list);
    list->append(DvProperty(this, "mpResouce", "resource",
                            propertyGetter<PT::Custom, &readUnitResource<uCnsRotateLimit>>(),
                            propertySetter<PT::Custom, &writeUnitResource<uCnsRotateLimit>>()));
    list->append(DvProperty(this, PT::U32, "Joint",
                            propertyGetter<PT::U32, &rotate_limit_constraint::readJoint>(),
                            propertySetter<PT::U32, &rotate_limit_constraint::writeJoint>()));
    list->append(DvProperty(this, PT::U32, "Order",
                            propertyGetter<PT::U32, &rotate_limit_constraint::readOrder>(),
                            propertySetter<PT::U32, &rotate_limit_constraint::writeOrder>()));
    list->append(DvProperty(this, PT::U32, "Axis",
                            propertyGetter<PT::U32, &rotate_limit_constraint::readAxis>(),
                            propertySetter<PT::U32, &rotate_limit_constraint::writeAxis>()));
    list->append(DvProperty(this, PT::Vector3, "RotMax",
                            propertyGetter<PT::Vector3, &rotate_limit_constraint::readRotMax>(),
                            propertySetter<PT::Vector3, &rotate_limit_constraint::writeRotMax>()));
    list->append(DvProperty(this, PT::Vector3, "RotMin",
                            propertyGetter<PT::Vector3, &rotate_limit_constraint::readRotMin>(),
                            propertySetter<PT::Vector3, &rotate_limit_constraint::writeRotMin>()));
}

void uCnsRotateLimit::apply(uModel::Joint* joint, uModel* model) {
    (void)model;
    if (mEnable == 0 || joint == nullptr)
        return;
    // A root joint has no parent to be limited against.
    uModel::Joint* parentJoint = joint->getParentJoint();
    if (parentJoint == nullptr)
        return;
    // World is local * parent, so local is world * inverse(parent). The same parent matrix must
    // serve for the way back, or the joint would move even when no angle is clamped.
    const Matrix44 parent = parentJoint->mWmat;
    Matrix44 toParent = identityMatrix();
    invert(parent, toParent);
    const Matrix44 local = multiply(joint->mWmat, toParent);

    // setOrder stores at most 5, but the four bits can hold up to 15 and mLimitWord is public, so
    // the order is capped again before use.
    const s32 order = static_cast<s32>(std::min(getOrder(), kMaxOrder));
    Vector3 angles = matrixToEuler(local, order);
    clampAngles(angles);
    Matrix44 rebuilt = makeRotationInOrder(angles, order);
    // The rebuilt matrix carries rotation only. Taking row 3 from local restores the joint's
    // offset from its parent; scale in the local axis rows is not restored.
    setMatrixRow(rebuilt, 3, matrixRow(local, 3));
    blendMatrix(joint->mWmat, multiply(rebuilt, parent), joint->mWmat, mBlendWeight);
}

void uCnsRotateLimit::attach() {
    // Detaching first means that a model without the stored joint leaves the unit unbound, whereas
    // setJoint in the same case keeps the old binding.
    detach();
    if (isJointAvailable(getModel(), getJointNo()))
        attachToJoint(getModel(), getJointNo());
}

void uCnsRotateLimit::detach() {
    detachFromJoint();
}

void uCnsRotateLimit::setResource(cResource* resource) {
    if (resource == nullptr) {
        assignResource(nullptr);
        return;
    }
    if (resource->isKindOf(&rCnsRotateLimit::sDTI))
        assignResource(static_cast<rCnsRotateLimit*>(resource));
}

cResource* uCnsRotateLimit::getResource() {
    return mpResouce;
}

void uCnsRotateLimit::setJointsFromSelection(uModel::Joint** joints, u32 count) {
    if (count == 0 || joints == nullptr || joints[0] == nullptr)
        return;
    // The result is dropped: if the unit's model lacks this number, the earlier joint stays bound.
    setJoint(joints[0]->mNo);
}

// RotMax is tested only when RotMin did not apply, so an angle moves at most once. With limits of
// -30 and 45 degrees on each axis and Axis = 5 (X and Z), the angles (60, 60, -50) become (45, 60,
// -30). Bit 3 of Axis is stored but has no effect here.
Vector3& uCnsRotateLimit::clampAngles(Vector3& angles) {
    const u32 axis = getAxis();
    f32* a[3] = {&angles.x, &angles.y, &angles.z};
    const f32 lo[3] = {RotMin.x, RotMin.y, RotMin.z};
    const f32 hi[3] = {RotMax.x, RotMax.y, RotMax.z};
    for (u32 i = 0; i < 3; ++i) {
        if ((axis & (1u << i)) == 0)
            continue;
        if (lo[i] > *a[i])
            *a[i] = lo[i];
        else if (*a[i] > hi[i])
            *a[i] = hi[i];
    }
    return angles;
}

bool uCnsRotateLimit::setJoint(u32 jointNo) {
    if (!isJointAvailable(getModel(), jointNo))
        return false;
    attachToJoint(getModel(), jointNo);
    storeJointNo(jointNo);
    return true;
}

// The cap comes before the shift, so a large order cannot spill into the Axis bits. From the
// default word 0x7300, setOrder(9) stores 5 and gives 0x7500.
void uCnsRotateLimit::setOrder(u32 order) {
    mLimitWord = (mLimitWord & ~(0xFu << kOrderShift)) | (std::min(order, kMaxOrder) << kOrderShift);
}

// Extra bits are masked off, not capped as in setOrder: setAxis(0x15) stores 5 and turns 0x7300
// into 0x5300.
void uCnsRotateLimit::setAxis(u32 axis) {
    mLimitWord = (mLimitWord & ~(0xFu << kAxisShift)) | ((axis & 0xFu) << kAxisShift);
}

Vector3 uCnsRotateLimit::getRotMax() const {
    using rotate_limit_constraint::kRadToDeg;
    return {RotMax.x * kRadToDeg, RotMax.y * kRadToDeg, RotMax.z * kRadToDeg, 0.0f};
}

Vector3 uCnsRotateLimit::getRotMin() const {
    using rotate_limit_constraint::kRadToDeg;
    return {RotMin.x * kRadToDeg, RotMin.y * kRadToDeg, RotMin.z * kRadToDeg, 0.0f};
}

// RotMax set here is never below 0 and RotMin from setRotMin never above it, so limits set this
// way contain the angle 0 and cannot cross.
void uCnsRotateLimit::setRotMax(const Vector3& degrees) {
    RotMax = rotate_limit_constraint::toRadiansWithin(degrees, 0.0f, kPi);
}

void uCnsRotateLimit::setRotMin(const Vector3& degrees) {
    RotMin = rotate_limit_constraint::toRadiansWithin(degrees, -kPi, 0.0f);
}

void uCnsRotateLimit::assignResource(rCnsRotateLimit* resource) {
    // The lines below read through resource, so a null one has to end at this return.
    if (!replaceHeldResource(mpResouce, resource))
        return;
    uConstraint::setResource(resource);
    const rCnsRotateLimit::Data& data = resource->mData;
    storeJointNo(data.jointNo);
    setOrder(data.order);
    setAxis(data.axis);
    // No conversion and no clamping happens here, so the resource's limits have to be in radians
    // already.
    RotMax = {data.rotMax.x, data.rotMax.y, data.rotMax.z, 0.0f};
    RotMin = {data.rotMin.x, data.rotMin.y, data.rotMin.z, 0.0f};
}
