/*
 * Adds a weighted turn, shift and scale to one joint's world matrix by carrying it into the space
 * of its parent joint, or of the model when there is no parent, and then back to world space.
 * Settings arrive through the property list, the setters or a held resource, and all end up in the
 * members that apply reads. The joint number takes effect through a binding, so the functions that
 * change it bind again if a model is present.
 */
#include "engine/model/constraint/joint_offset_constraint.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/held_resource.h"
#include "engine/model/constraint/serialised_constraint_resources.h"

#include <algorithm>

DV_DEFINE_CLASS(uCnsJointOffset)

namespace joint_offset_constraint {

constexpr f32 kDegToRad = 0.0174532924f;

u32 readJoint(uCnsJointOffset* unit) {
    return unit->Joint;
}
void writeJoint(uCnsJointOffset* unit, u32 jointNo) {
    unit->setJoint(jointNo);
}
u32 readOrder(uCnsJointOffset* unit) {
    return unit->mOrder;
}
void writeOrder(uCnsJointOffset* unit, u32 order) {
    unit->setOrder(order);
}

// The frame the joint's offset is taken in: its parent joint, else the model itself.
Matrix44 parentFrame(uModel::Joint* joint, uModel* model) {
    if (uModel::Joint* parent = joint->getParentJoint())
        return parent->mWmat;
    // A caller may pass no model; the joint's owner then stands in, and with neither the world
    // axes serve as the frame.
    if (model == nullptr)
        model = joint->mpOwner;
    return model != nullptr ? *model->getJointMatrix(-1) : identityMatrix();
}

} // namespace joint_offset_constraint

uCnsJointOffset::~uCnsJointOffset() {
    if (mpCnsJointOffsetRes != nullptr)
        cResource::release(mpCnsJointOffsetRes);
    mpCnsJointOffsetRes = nullptr;
}

void uCnsJointOffset::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    uConstraint::registerProperties(list);
    list->append(DvProperty(this, "mpCnsJointOffsetRes", "resource",
                            propertyGetter<PT::Custom, &readUnitResource<uCnsJointOffset>>(),
                            propertySetter<PT::Custom, &writeUnitResource<uCnsJointOffset>>()));
    // Joint goes through accessors because a plain write to the member would leave the old joint
    // bound.
    list->append(DvProperty(this, PT::S32, "Joint",
                            propertyGetter<PT::S32, &joint_offset_constraint::readJoint>(),
                            propertySetter<PT::S32, &joint_offset_constraint::writeJoint>()));
    list->append(DvProperty(this, "mScl", PT::Vector3, 0, &mScl));
    // Through the setter, so that an order without a rotation never gets stored.
    list->append(DvProperty(this, PT::U32, "mOrder",
                            propertyGetter<PT::U32, &joint_offset_constraint::readOrder>(),
                            propertySetter<PT::U32, &joint_offset_constraint::writeOrder>()));
    list->append(DvProperty(this, "mRot", PT::Vector3, 0, &mRot));
    list->append(DvProperty(this, "mTrans", PT::Vector3, 0, &mTrans));
}

void uCnsJointOffset::apply(uModel::Joint* joint, uModel* model) {
    if (mEnable == 0 || joint == nullptr)
        return;
    const f32 w = mBlendWeight;
    Matrix44& j = joint->mWmat;

    const Vector3 angles = scale(mRot, joint_offset_constraint::kDegToRad);
    // mOrder is public and can be written past setOrder, so the limit is applied again here: 9 is
    // used as 5.
    const Matrix44 rotation = makeRotationInOrder(angles, static_cast<s32>(std::min(mOrder, kMaxOrder)));

    const Matrix44 parent = joint_offset_constraint::parentFrame(joint, model);
    Matrix44 toParent = identityMatrix();
    invert(parent, toParent);
    // Rows 0-2 hold the axes and row 3 the position, so world = local * parent and local = world *
    // inverse(parent).
    const Matrix44 local = multiply(j, toParent);

    Vector4 axis[3];
    f32 newScale[3];
    const f32 scl[3] = {mScl.x, mScl.y, mScl.z};
    for (u32 r = 0; r < 3; ++r) {
        const Vector4 row = matrixRow(local, r);
        const f32 n = length4(row);
        // Blends between the row's present length and that length times mScl: length 2, mScl 3 and
        // weight 0.5 give 3 + 1 = 4.
        newScale[r] = scl[r] * n * w + n * (1.0f - w);
        // A row without length has no direction to turn: it is kept as it came.
        axis[r] = n < kNormaliseEpsilon ? row : scale4(row, 1.0f / n);
    }
    Vector4 translation = matrixRow(local, 3);
    // The shift runs along the parent's axes, so mRot does not turn it; 10 units at weight 0.25
    // move the joint by 2.5.
    translation.x += mTrans.x * w;
    translation.y += mTrans.y * w;
    translation.z += mTrans.z * w;

    // The offset turn on its shorter arc, scaled from the identity by the weight.
    Vector4 q = rotationQuaternion(rotation);
    // q and -q are the same turn. Taking w >= 0 makes 270 degrees run as 90 degrees the other way.
    if (q.w < 0.0f)
        q = scale4(q, -1.0f);
    // Blending the components and normalising is exact at weights 0, 0.5 and 1 and approximate
    // between them: 0.25 of a 180 degree turn gives about 37 degrees, not 45.
    const Vector4 partial = normalised4({q.x * w, q.y * w, q.z * w, 1.0f + (q.w - 1.0f) * w});
    const Matrix44 turn = makePoseMatrix({}, partial);

    // Each new axis is the turn's row applied to the joint's own axes.
    Matrix44 offsetLocal;
    for (u32 r = 0; r < 3; ++r) {
        Vector4 sum{};
        for (u32 k = 0; k < 3; ++k)
            sum = add4(sum, scale4(axis[k], turn.m[r][k]));
        setMatrixRow(offsetLocal, r, sum);
    }
    setMatrixRow(offsetLocal, 3, translation);

    j = multiply(offsetLocal, parent);
    // The lengths go back on last. Scaling a row commutes with multiplying by parent on the right,
    // so this equals scaling the local axes first; row 3, the position, must stay out of it.
    for (u32 r = 0; r < 3; ++r)
        setMatrixRow(j, r, scale4(matrixRow(j, r), newScale[r]));
}

void uCnsJointOffset::attach() {
    attachToJoint(getModel(), Joint);
}

void uCnsJointOffset::detach() {
    detachFromJoint();
}

void uCnsJointOffset::setResource(cResource* resource) {
    if (resource != nullptr && !resource->isKindOf(&rCnsJointOffset::sDTI))
        return;
    auto* settings = static_cast<rCnsJointOffset*>(resource);
    // Null gets past the class test and reaches this call. A true result has to mean a non-null
    // resource, since settings is dereferenced below.
    if (!replaceHeldResource(mpCnsJointOffsetRes, settings))
        return;
    uConstraint::setResource(settings);
    setOrder(settings->mOrder);
    mScl = withoutW(settings->mScl);
    mRot = withoutW(settings->mRot);
    mTrans = withoutW(settings->mTrans);
    // Stored even without a model, so that a later attach() binds the resource's joint.
    Joint = settings->mJoint;
    if (getModel() != nullptr)
        attach();
}

cResource* uCnsJointOffset::getResource() {
    return mpCnsJointOffsetRes;
}

void uCnsJointOffset::setJointsFromSelection(uModel::Joint** joints, u32 count) {
    if (count == 0 || joints == nullptr || joints[0] == nullptr)
        return;
    // Only the first selected joint counts; the rest are ignored.
    Joint = joints[0]->mNo;
    if (getModel() != nullptr)
        attach();
}

void uCnsJointOffset::setJoint(u32 jointNo) {
    Joint = jointNo;
    if (getModel() != nullptr)
        attachToJoint(getModel(), Joint);
}

void uCnsJointOffset::setOrder(u32 order) {
    mOrder = std::min(order, kMaxOrder);
}
