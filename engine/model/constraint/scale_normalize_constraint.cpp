/*
 * Brings the three axis rows of a joint's world matrix to unit length, with the joint chosen by
 * property, selection or resource. All three routes meet in setJoint, which checks the number
 * against the model before it binds and stores it. The unit holds on to its resource until another
 * replaces it, null clears it or the unit is destroyed.
 */
#include "engine/model/constraint/scale_normalize_constraint.h"

#include "engine/app/resource/resource.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/held_resource.h"
#include "engine/model/constraint/stream_constraint_resources.h"

DV_DEFINE_CLASS(uCnsScaleNormalize)

namespace scale_normalize_props {

u32 readJoint(uCnsScaleNormalize* unit) {
    return unit->Joint;
}
void writeJoint(uCnsScaleNormalize* unit, u32 value) {
    unit->setJoint(value);
}

} // namespace scale_normalize_props

uCnsScaleNormalize::~uCnsScaleNormalize() {
    if (mpResource != nullptr)
        cResource::release(mpResource);
    mpResource = nullptr;
}

void uCnsScaleNormalize::registerProperties(DvPropertyList* list) {
    namespace P = scale_normalize_props;
    using PT = PropertyType;
    uConstraint::registerProperties(list);
    list->append(DvProperty(this, "mpResource", "resource",
                            propertyGetter<PT::Custom, &readUnitResource<uCnsScaleNormalize>>(),
                            propertySetter<PT::Custom, &writeUnitResource<uCnsScaleNormalize>>()));
    list->append(DvProperty(this, PT::U32, "Joint", propertyGetter<PT::U32, &P::readJoint>(),
                            propertySetter<PT::U32, &P::writeJoint>()));
}

void uCnsScaleNormalize::apply(uModel::Joint* joint, uModel* model) {
    (void)model;
    if (mEnable == 0 || joint == nullptr)
        return;
    // Rows are scaled one by one, so a different scale on each axis is removed too: (0, 2, 0, 0)
    // has length 2 and becomes (0, 1, 0, 0). The length test keeps a row of almost no length from
    // being divided by nearly zero.
    for (u32 r = 0; r < 3; ++r) {
        const Vector4 row = matrixRow(joint->mWmat, r);
        const f32 l = length4(row);
        if (l >= kNormaliseEpsilon)
            setMatrixRow(joint->mWmat, r, scale4(row, 1.0f / l));
    }
}

void uCnsScaleNormalize::attach() {
    if (isJointAvailable(getModel(), Joint))
        attachToJoint(getModel(), Joint);
}

void uCnsScaleNormalize::detach() {
    detachFromJoint();
}

void uCnsScaleNormalize::setResource(cResource* resource) {
    // Null is handled here because assignResource goes on to read the resource's joint number.
    if (resource == nullptr) {
        if (mpResource != nullptr)
            cResource::release(mpResource);
        mpResource = nullptr;
        return;
    }
    if (resource->isKindOf(&rCnsScaleNormalize::sDTI))
        assignResource(static_cast<rCnsScaleNormalize*>(resource));
}

cResource* uCnsScaleNormalize::getResource() {
    return mpResource;
}

void uCnsScaleNormalize::assignResource(rCnsScaleNormalize* resource) {
    if (!replaceHeldResource(mpResource, resource))
        return;
    uConstraint::setResource(resource);
    // setJoint may refuse the number; the resource then stays held while Joint and the binding
    // keep their earlier values.
    setJoint(resource->mJointNo);
}

void uCnsScaleNormalize::setJointsFromSelection(uModel::Joint** joints, u32 count) {
    if (count > 0 && joints != nullptr && joints[0] != nullptr)
        setJoint(joints[0]->mNo);
}

void uCnsScaleNormalize::setJoint(u32 jointNo) {
    if (!isJointAvailable(getModel(), jointNo))
        return;
    // Binding and number change together, after the check, so a later attach binds to the same
    // joint again.
    attachToJoint(getModel(), jointNo);
    Joint = jointNo;
}
