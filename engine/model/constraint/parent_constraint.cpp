/*
 * Makes one joint follow a joint of another model, taking over its translation, rotation and scale
 * as the mode bits select. In apply, the parent joint is looked up, a target matrix is composed
 * from its rows and the joint's own, and the result is blended into the joint's world matrix by
 * the weight. The compose and blend helpers keep no state and also serve the multi-parent
 * constraint. The parent model is kept as a pointer with a guarding reference, and move drops both
 * once the model is gone.
 */
#include "engine/model/constraint/parent_constraint.h"

#include "engine/app/resource/resource.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/held_resource.h"
#include "engine/model/constraint/stream_constraint_resources.h"

DV_DEFINE_CLASS(uCnsParent)

namespace parent_constraint {

Matrix44 composeParentMatrix(const Matrix44& parent, const Matrix44& joint, Parts parts) {
    // Starting from the joint's own matrix means that a part not selected, or a row that cannot be
    // normalised, keeps the joint's values.
    Matrix44 m = joint;
    for (u32 r = 0; r < 3; ++r) {
        const Vector4 p = matrixRow(parent, r);
        const Vector4 j = matrixRow(joint, r);
        // A row's direction is the rotation and its length the scale. For a parent row (0, 2, 0)
        // and a joint row (3, 0, 0), both parts give (0, 2, 0), rotation alone gives (0, 3, 0) and
        // scale alone gives (2, 0, 0).
        if (parts.rotation && parts.scale) {
            setMatrixRow(m, r, p);
        } else if (parts.rotation) {
            const f32 lp = length4(p);
            // A parent row of almost no length has no direction to take, and dividing by its
            // length would blow up.
            if (lp >= kNormaliseEpsilon)
                setMatrixRow(m, r, scale4(scale4(p, 1.0f / lp), length4(j)));
        } else if (parts.scale) {
            const f32 lj = length4(j);
            if (lj >= kNormaliseEpsilon)
                setMatrixRow(m, r, scale4(scale4(j, 1.0f / lj), length4(p)));
        }
    }
    if (parts.translation)
        setMatrixRow(m, 3, matrixRow(parent, 3));
    return m;
}

void blendIntoJoint(Matrix44& joint, const Matrix44& m, f32 weight) {
    // Full weight copies the matrix exactly and skips the blend. Any other weight, 0 included,
    // goes through blendMatrix, with the joint as both an input and the output.
    if (weight == 1.0f)
        joint = m;
    else
        blendMatrix(joint, m, joint, weight);
}

} // namespace parent_constraint

namespace parent_constraint_props {

u32 readJoint(uCnsParent* unit) {
    return unit->Joint;
}
void writeJoint(uCnsParent* unit, u32 value) {
    unit->setJoint(value);
}
DvObject* readParentModel(uCnsParent* unit) {
    return unit->getParentModel();
}
void writeParentModel(uCnsParent* unit, DvObject* object) {
    unit->setParentModel(object != nullptr && object->isKindOf(&uModel::sDTI) ? static_cast<uModel*>(object)
                                                                              : nullptr);
}
u32 readParentJoint(uCnsParent* unit) {
    return unit->mpParentJoint;
}
void writeParentJoint(uCnsParent* unit, u32 value) {
    // Keeps the low eight bits, so 259 is stored as 3. Nothing is bound again, because the parent
    // joint is looked up at each use.
    unit->mpParentJoint = static_cast<u8>(value);
}
u32 readAttr(uCnsParent* unit) {
    return unit->mAttr;
}
void writeAttr(uCnsParent* unit, u32 value) {
    // Bits above the sixteenth are dropped. A stored value beyond kAttrAll makes apply do nothing.
    unit->mAttr = static_cast<u16>(value);
}

} // namespace parent_constraint_props

uCnsParent::~uCnsParent() {
    if (mpCnsParentRes != nullptr)
        cResource::release(mpCnsParentRes);
    mpCnsParentRes = nullptr;
}

void uCnsParent::registerProperties(DvPropertyList* list) {
    namespace P = parent_constraint_props;
    using PT = PropertyType;
    uConstraint::registerProperties(list);
    list->append(DvProperty(this, "mpCnsParentRes", "resource",
                            propertyGetter<PT::Custom, &readUnitResource<uCnsParent>>(),
                            propertySetter<PT::Custom, &writeUnitResource<uCnsParent>>()));
    list->append(DvProperty(this, PT::S32, "Joint", propertyGetter<PT::S32, &P::readJoint>(),
                            propertySetter<PT::S32, &P::writeJoint>()));
    list->append(
        DvProperty(this, PT::ClassRef, "mpParentModel", propertyGetter<PT::ClassRef, &P::readParentModel>(),
                   propertySetter<PT::ClassRef, &P::writeParentModel>(), PropertyAttribute::ReferenceOnly));
    list->append(DvProperty(this, PT::S32, "mpParentJoint", propertyGetter<PT::S32, &P::readParentJoint>(),
                            propertySetter<PT::S32, &P::writeParentJoint>(),
                            PropertyAttribute::ReferenceOnly));
    list->append(DvProperty(this, PT::U32, "mAttr", propertyGetter<PT::U32, &P::readAttr>(),
                            propertySetter<PT::U32, &P::writeAttr>()));
}

void uCnsParent::move() {
    // Clearing the parent model does not touch this unit's own binding, so the constraint stays on
    // its joint and apply returns early until a new parent model is set.
    if (mpParentModel != nullptr && mParentModelRef.alive() == nullptr)
        setParentModel(nullptr);
    uConstraint::move();
}

uModel::Joint* uCnsParent::findParentJoint() const {
    uModel* parent = getParentModel();
    return parent != nullptr ? parent->getJoint(mpParentJoint) : nullptr;
}

u32 uCnsParent::getDependJointNum() {
    // Counts the joint and not the model, so a parent model that lacks the joint number reports no
    // dependency.
    return findParentJoint() != nullptr ? 1 : 0;
}

uModel::Joint* uCnsParent::getDependJoint(s32 index) {
    (void)index;
    return findParentJoint();
}

void uCnsParent::apply(uModel::Joint* joint, uModel* model) {
    (void)model;
    if (mEnable == 0 || joint == nullptr)
        return;
    const uModel::Joint* parent = findParentJoint();
    if (parent == nullptr)
        return;
    const f32 w = mBlendWeight;
    // Leaves the matrix untouched at weight 0 and avoids the rounding of a blend.
    if (w == 0.0f)
        return;
    const u32 m = mAttr;
    if (m == 0 || m > kAttrAll)
        return;
    const parent_constraint::Parts parts{(m & kAttrTrans) != 0, (m & kAttrRot) != 0, (m & kAttrScale) != 0};
    // The target is composed into a separate matrix before the joint is written, so reading
    // joint->mWmat here is sound.
    parent_constraint::blendIntoJoint(
        joint->mWmat, parent_constraint::composeParentMatrix(parent->mWmat, joint->mWmat, parts), w);
}

void uCnsParent::detach() {
    detachFromJoint();
}

void uCnsParent::setResource(cResource* resource) {
    if (resource == nullptr) {
        if (mpCnsParentRes != nullptr)
            cResource::release(mpCnsParentRes);
        // The joint numbers and mode bits from the released resource stay in force.
        mpCnsParentRes = nullptr;
        return;
    }
    if (resource->isKindOf(&rCnsParent::sDTI))
        assignResource(static_cast<rCnsParent*>(resource));
}

cResource* uCnsParent::getResource() {
    return mpCnsParentRes;
}

void uCnsParent::assignResource(rCnsParent* resource) {
    if (!replaceHeldResource(mpCnsParentRes, resource))
        return;
    uConstraint::setResource(resource);
    mAttr = resource->mData.attr;
    // Stores the number without calling attachToJoint, unlike setJoint.
    Joint = resource->mData.jointNo;
    mpParentJoint = resource->mData.parentNo;
}

void uCnsParent::setJointsFromSelection(uModel::Joint** joints, u32 count) {
    // Only the first selected joint counts; an empty selection or a null first entry changes
    // nothing.
    if (count > 0 && joints != nullptr && joints[0] != nullptr)
        setJoint(joints[0]->mNo);
}

bool uCnsParent::setJoint(u32 jointNo) {
    Joint = static_cast<u8>(jointNo);
    // The caller gets attachToJoint's result; Joint has already been stored by then, whatever that
    // result is.
    return attachToJoint(getModel(), jointNo);
}

// Does not attach, because the binding concerns the driven joint and the parent is found anew in
// each apply.
void uCnsParent::setParentModel(uModel* model) {
    mpParentModel = model;
    if (model != nullptr)
        mParentModelRef.set(model);
    else
        mParentModelRef.reset();
}

uModel* uCnsParent::getParentModel() const {
    // Needs both the pointer and a reference that still yields an object, which covers a model
    // deleted before the next move clears it.
    return mpParentModel != nullptr && mParentModelRef.get() != nullptr ? mpParentModel : nullptr;
}
