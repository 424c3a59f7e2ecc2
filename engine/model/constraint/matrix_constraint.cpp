/*
 * Drives one bound joint to a world matrix stored in the unit. A resource fills in the joint
 * number and the matrix, or an owner gives the joint through setup, and apply then rewrites that
 * joint's world matrix in place by the blend weight. Binding needs a model: a joint number that
 * arrives earlier is just stored and waits for attach. The matrix has to follow every shift of the
 * world origin, because it is not relative to anything.
 */
#include "engine/model/constraint/matrix_constraint.h"

#include "engine/app/resource/resource.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/held_resource.h"
#include "engine/model/constraint/serialised_constraint_resources.h"

DV_DEFINE_CLASS(uCnsMatrix)

namespace matrix_constraint_props {

u32 readJoint(uCnsMatrix* unit) {
    return unit->Joint;
}
void writeJoint(uCnsMatrix* unit, u32 value) {
    unit->setJoint(value);
}

} // namespace matrix_constraint_props

uCnsMatrix::~uCnsMatrix() {
    if (mpCnsMatrixRes != nullptr)
        cResource::release(mpCnsMatrixRes);
    mpCnsMatrixRes = nullptr;
}

void uCnsMatrix::registerProperties(DvPropertyList* list) {
    namespace P = matrix_constraint_props;
    using PT = PropertyType;
    uConstraint::registerProperties(list);
    list->append(DvProperty(this, "mpCnsMatrixRes", "resource",
                            propertyGetter<PT::Custom, &readUnitResource<uCnsMatrix>>(),
                            propertySetter<PT::Custom, &writeUnitResource<uCnsMatrix>>()));
    list->append(DvProperty(this, PT::S32, "Joint", propertyGetter<PT::S32, &P::readJoint>(),
                            propertySetter<PT::S32, &P::writeJoint>()));
    list->append(DvProperty(this, "mMat", PT::Matrix44, 0, &mMat));
}

void uCnsMatrix::shiftOrigin(Vector3& offset, Vector3& origin) {
    uConstraint::shiftOrigin(offset, origin);
    // Only row 3 holds a position, so the axis rows stay. With an offset of (100, 0, 0), a stored
    // x of 5 becomes 105.
    mMat.m[3][0] += offset.x;
    mMat.m[3][1] += offset.y;
    mMat.m[3][2] += offset.z;
}

void uCnsMatrix::apply(uModel::Joint* joint, uModel* model) {
    if (mEnable == 0 || joint == nullptr)
        return;
    Matrix44& j = joint->mWmat;
    // Copied before j is written, because the blend and both flag checks below still need the
    // joint's old rows.
    const Matrix44 incoming = j;
    const f32 w = mBlendWeight;
    if (w < 1.0f) {
        if (model == nullptr)
            model = joint->mpOwner;
        // A parent number outside the joint table marks a joint without a parent joint; its parent
        // space is then the matrix the model returns for index -1, or the identity without a
        // model.
        const bool hasParent =
            model != nullptr && joint->mParent < model->mJointNum && model->mpJoint != nullptr;
        const Matrix44 identity = identityMatrix();
        Matrix44 parent = identity;
        if (hasParent)
            parent = model->mpJoint[joint->mParent].mWmat;
        else if (model != nullptr)
            parent = *model->getJointMatrix(-1);
        // A parent without an inverse is taken as the identity on both sides: the blend then
        // happens in world space instead of collapsing the joint onto the parent's degenerate axes.
        Matrix44 toParent = identity;
        if (!invert(parent, toParent))
            parent = identity;
        Matrix44 blended;
        // Both matrices go into parent space first. With an unrotated parent at x = 10, a target
        // at x = 20 and the joint at x = 12, blendMatrix receives x = 10 and x = 2.
        blendMatrix(blended, multiply(mMat, toParent), multiply(incoming, toParent), w);
        j = multiply(blended, parent);
    } else {
        j = mMat;
    }
    if (mApplyTrans == 0)
        setMatrixRow(j, 3, matrixRow(incoming, 3));
    // The axis rows carry scale as well as rotation, so a cleared flag keeps both.
    if (mApplyRot == 0)
        for (u32 r = 0; r < 3; ++r)
            setMatrixRow(j, r, matrixRow(incoming, r));
}

void uCnsMatrix::attach() {
    attachToJoint(getModel(), Joint);
}

void uCnsMatrix::detach() {
    detachFromJoint();
}

void uCnsMatrix::setResource(cResource* resource) {
    if (resource != nullptr && !resource->isKindOf(&rCnsMatrix::sDTI))
        return;
    auto* settings = static_cast<rCnsMatrix*>(resource);
    // The lines below dereference settings, so this return also has to cover a null resource.
    if (!replaceHeldResource(mpCnsMatrixRes, settings))
        return;
    uConstraint::setResource(settings);
    mMat = settings->mMat;
    Joint = settings->mJoint;
    if (getModel() != nullptr)
        attach();
}

cResource* uCnsMatrix::getResource() {
    return mpCnsMatrixRes;
}

void uCnsMatrix::setJointsFromSelection(uModel::Joint** joints, u32 count) {
    if (count > 0 && joints != nullptr && joints[0] != nullptr)
        setJoint(joints[0]->mNo);
}

void uCnsMatrix::setup(uModel* model, u32 jointNo, u32 priority) {
    setModelRaw(model);
    setPriority(priority);
    Joint = jointNo;
    if (model != nullptr)
        attachToJoint(model, Joint);
}

// The number is kept even without a model, so that a later attach binds to it.
void uCnsMatrix::setJoint(u32 jointNo) {
    Joint = jointNo;
    if (getModel() != nullptr)
        attach();
}
