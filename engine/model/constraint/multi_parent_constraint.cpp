/*
 * Makes several joints of one model follow joints of a parent model, with one set of mode bits and
 * one weight for them all. A resource or a joint selection fills the node table, which pairs each
 * followed joint number with a parent joint number. For each node, applyNode hands its joint to
 * blendNode, which looks up the parent joint and uses the compose and blend helpers shared with
 * the single-parent constraint. The parent model is held as a pointer plus a reference, and the
 * two must be set and cleared together.
 */
#include "engine/model/constraint/multi_parent_constraint.h"

#include "engine/app/resource/resource.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/constraint_property_attrs.h"
#include "engine/model/constraint/held_resource.h"
#include "engine/model/constraint/stream_constraint_resources.h"

DV_DEFINE_CLASS(uCnsParentN)
DV_DEFINE_CLASS(uCnsParentN::cParentNode)

namespace multi_parent_props {

DvObject* readParentModel(uCnsParentN* unit) {
    return unit->getParentModel();
}
void writeParentModel(uCnsParentN* unit, DvObject* object) {
    // An object of another class is treated as null, so it clears the parent model instead of
    // leaving the old one in place.
    unit->setParentModel(object != nullptr && object->isKindOf(&uModel::sDTI) ? static_cast<uModel*>(object)
                                                                              : nullptr);
}
DvObject* readNode(uCnsParentN* unit, u32 index) {
    return unit->getNode(index);
}
// The nodes belong to the unit: an element write keeps them.
void keepNode(uCnsParentN*, DvObject*, u32) {}
u32 nodeCount(uCnsParentN* unit) {
    return unit->mNodeNum;
}
void resizeNodes(uCnsParentN* unit, u32 n) {
    // Resizing goes through setNodeNum and not through the field, so that the node table changes
    // together with the count.
    unit->setNodeNum(n);
}

} // namespace multi_parent_props

void uCnsParentN::cParentNode::registerProperties(DvPropertyList* list) {
    uCnsSkeleton::cNode::registerProperties(list);
    list->append(DvProperty(this, "mParentJointNo", PropertyType::U8, 0, &mParentJointNo));
}

uCnsParentN::~uCnsParentN() {
    if (mpResource != nullptr)
        cResource::release(mpResource);
    mpResource = nullptr;
}

void uCnsParentN::registerProperties(DvPropertyList* list) {
    namespace P = multi_parent_props;
    using PT = PropertyType;
    uConstraint::registerProperties(list);
    list->append(DvProperty(this, "mpResource", "resource",
                            propertyGetter<PT::Custom, &readUnitResource<uCnsParentN>>(),
                            propertySetter<PT::Custom, &writeUnitResource<uCnsParentN>>()));
    list->append(
        DvProperty(this, PT::ClassRef, "mpParentModel", propertyGetter<PT::ClassRef, &P::readParentModel>(),
                   propertySetter<PT::ClassRef, &P::writeParentModel>(), PropertyAttribute::ReferenceOnly));
    list->append(DvProperty::makeStructural(this, PT::Group, "Node List", ConstraintAttr::kGroupHead));
    list->append(DvProperty(this, "mNodeNum", PT::U32, ConstraintAttr::kCountAttr, &mNodeNum));
    list->append(DvProperty(this, PT::ClassRef, "mppNodes", propertyGetter<PT::ClassRef, &P::readNode>(),
                            propertySetter<PT::ClassRef, &P::keepNode>(), ConstraintAttr::kIndexedRef,
                            propertyCountGetter<&P::nodeCount>(), propertyResizer<&P::resizeNodes>()));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", ConstraintAttr::kGroupEnd));
    list->append(DvProperty(this, "mAttr", PT::U32, 0, &mAttr));
}

void uCnsParentN::move() {
    // The nodes stay bound: only the parent model goes.
    if (mpParentModel != nullptr && mParentModelRef.alive() == nullptr) {
        // Cleared by hand because setParentModel(nullptr) would also call attach. With no parent
        // model, blendNode returns before it touches the joint.
        mpParentModel = nullptr;
        mParentModelRef.reset();
    }
    uConstraint::move();
}

void uCnsParentN::setResource(cResource* resource) {
    if (resource == nullptr) {
        if (mpResource != nullptr)
            cResource::release(mpResource);
        // Only the resource is let go: mAttr and the node table keep the values it gave.
        mpResource = nullptr;
        return;
    }
    if (resource->isKindOf(&rCnsParentN::sDTI))
        assignResource(static_cast<rCnsParentN*>(resource));
}

cResource* uCnsParentN::getResource() {
    return mpResource;
}

void uCnsParentN::assignResource(rCnsParentN* resource) {
    if (!replaceHeldResource(mpResource, resource))
        return;
    uConstraint::setResource(resource);
    mAttr = resource->mData.attr;
    // A changed count unbinds the unit; the next attach binds the new nodes.
    setNodeNum(resource->mData.jointNum);
    // Runs after setNodeNum, since mNodeNum and the nodes must already match the new resource.
    for (u32 i = 0; i < mNodeNum; ++i) {
        if (cParentNode* node = parentNode(i)) {
            node->mJointNo = resource->jointNoOf(i);
            node->mParentJointNo = resource->parentNoOf(i);
        }
    }
}

void uCnsParentN::setJointsFromSelection(uModel::Joint** joints, u32 count) {
    if (joints == nullptr)
        return;
    setNodeNum(count);
    for (u32 i = 0; i < mNodeNum && i < count; ++i) {
        cParentNode* node = parentNode(i);
        // A null entry in the selection leaves its node's two numbers as they were.
        if (node != nullptr && joints[i] != nullptr) {
            node->mJointNo = joints[i]->mNo;
            node->mParentJointNo = joints[i]->mNo;
        }
    }
}

void uCnsParentN::applyNode(u32 index, uModel::Joint* joint, uModel* model) {
    (void)model;
    blendNode(index, joint);
}

u32 uCnsParentN::getNodeDependJointNum(u32 index) {
    (void)index;
    // The index plays no part, because all nodes share one parent model.
    return getParentModel() != nullptr ? 1 : 0;
}

uModel::Joint* uCnsParentN::getNodeDependJoint(u32 index, s32 i) {
    (void)i;
    uModel* parent = getParentModel();
    cParentNode* node = parentNode(index);
    return parent != nullptr && node != nullptr ? parent->getJoint(node->mParentJointNo) : nullptr;
}

// parentNode casts every node to cParentNode without a check, so this must not create any other
// node class.
uCnsSkeleton::cNode* uCnsParentN::createNode() {
    return new cParentNode();
}

void uCnsParentN::blendNode(u32 index, uModel::Joint* joint) {
    if (joint == nullptr)
        return;
    // Looked up on each call, so a changed parent joint number takes effect without binding again.
    const uModel::Joint* parent = getNodeDependJoint(index, 0);
    if (parent == nullptr)
        return;
    const u32 m = mAttr;
    // No bits, or any bit above the three known ones, turns the blend off: 9 does nothing,
    // although it contains the rotation bit.
    if (m == 0 || m > kAttrAll)
        return;
    // The bit order differs from uCnsParent's, so the bits are turned into named parts before the
    // shared helper sees them. Here 3 means translation and rotation without scale.
    const parent_constraint::Parts parts{(m & kAttrTrans) != 0, (m & kAttrRot) != 0, (m & kAttrScale) != 0};
    parent_constraint::blendIntoJoint(
        joint->mWmat, parent_constraint::composeParentMatrix(parent->mWmat, joint->mWmat, parts),
        mBlendWeight);
}

// Pointer and reference are both in place before attach runs, so the binding sees the new parent
// model.
void uCnsParentN::setParentModel(uModel* model) {
    mpParentModel = model;
    if (model != nullptr)
        mParentModelRef.set(model);
    else
        mParentModelRef.reset();
    attach();
}

uModel* uCnsParentN::getParentModel() const {
    // The pointer is returned only while the reference still yields an object, so callers do not
    // get a deleted model between two moves.
    return mpParentModel != nullptr && mParentModelRef.get() != nullptr ? mpParentModel : nullptr;
}
