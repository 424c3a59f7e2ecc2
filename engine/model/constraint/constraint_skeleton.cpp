/*
 * Runs a constraint over a list of joints held directly by the unit, without groups. The unit
 * links itself to the first node's joint and one child to each node's joint, and a child's apply
 * comes back as applyNode with its index. setNodeNum is where nodes and children change together:
 * it unlinks, rebuilds both and leaves attaching to a later call. Subclasses supply the work
 * through applyNode, createNode and the hooks, since the versions here do nothing or make a plain
 * node.
 */
#include "engine/model/constraint/constraint_skeleton.h"

#include "engine/model/constraint/held_resource.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/constraint_property_attrs.h"

#include <algorithm>
#include <new>

DV_DEFINE_CLASS(uCnsSkeleton)
DV_DEFINE_CLASS(uCnsSkeleton::cNode)
DV_DEFINE_CLASS(uCnsSkeleton::cCnsChild)

namespace {

using PT = PropertyType;
namespace PA = PropertyAttribute;

// Attribute halves as the class listings give them.

void freeBlock(const DvDTI* dti, void* block) {
    if (block != nullptr)
        getClassAllocator(dti)->free(block);
}

DvObject* readSkeletonNode(uCnsSkeleton* unit, u32 index) {
    return unit->getNode(index);
}
// Writes to the node array are accepted and ignored; the unit's nodes come from createNode alone.
void keepSkeletonNode(uCnsSkeleton*, DvObject*, u32) {}
u32 skeletonNodeCount(uCnsSkeleton* unit) {
    return unit->mNodeNum;
}
void resizeSkeletonNodes(uCnsSkeleton* unit, u32 n) {
    unit->setNodeNum(n);
}

} // namespace

void uCnsSkeleton::cNode::registerProperties(DvPropertyList* list) {
    uCnsGroup::cNode::appendJointNo(list, this, &mJointNo);
}

void uCnsSkeleton::cCnsChild::registerProperties(DvPropertyList* list) {
    // Unlike the child of uCnsGroup, this one also lists the unit's entries. The two fields added
    // below are filled in by createChildren.
    uConstraint::registerProperties(list);
    list->append(DvProperty(this, "mpCnsSkeleton", PT::ClassRef, PA::Transient, &mpCnsSkeleton));
    list->append(DvProperty(this, "mIndex", PT::U32, PA::Transient, &mIndex));
}

void uCnsSkeleton::cCnsChild::apply(uModel::Joint* joint, uModel* model) {
    if (mpCnsSkeleton != nullptr)
        mpCnsSkeleton->applyNode(mIndex, joint, model);
}

u32 uCnsSkeleton::cCnsChild::getDependJointNum() {
    return mpCnsSkeleton != nullptr ? mpCnsSkeleton->getNodeDependJointNum(mIndex) : 0;
}

uModel::Joint* uCnsSkeleton::cCnsChild::getDependJoint(s32 index) {
    return mpCnsSkeleton != nullptr ? mpCnsSkeleton->getNodeDependJoint(mIndex, index) : nullptr;
}

uCnsSkeleton::~uCnsSkeleton() {
    // Both helpers read their own counts, so the children can go first. deleteNodes calls
    // onNodesChanged, which during destruction reaches this class's version and not a subclass's.
    destroyChildren();
    deleteNodes();
}

void uCnsSkeleton::registerProperties(DvPropertyList* list) {
    uConstraint::registerProperties(list);
    list->append(DvProperty(this, "mpResource", "resource",
                            propertyGetter<PT::Custom, &readUnitResource<uCnsSkeleton>>(),
                            propertySetter<PT::Custom, &writeUnitResource<uCnsSkeleton>>()));
    list->append(DvProperty::makeStructural(this, PT::Group, "Node List", ConstraintAttr::kGroupHead));
    list->append(DvProperty(this, "mNodeNum", PT::U32, ConstraintAttr::kCountAttr, &mNodeNum));
    list->append(DvProperty(this, PT::ClassRef, "mppNodes", propertyGetter<PT::ClassRef, &readSkeletonNode>(),
                            propertySetter<PT::ClassRef, &keepSkeletonNode>(), ConstraintAttr::kIndexedRef,
                            propertyCountGetter<&skeletonNodeCount>(),
                            propertyResizer<&resizeSkeletonNodes>()));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", 0));
}

void uCnsSkeleton::setPriority(u32 priority) {
    uConstraint::setPriority(priority);
    // Children get the unit's own priority, with no step of one as in uCnsGroup.
    for (u32 i = 0; mpChildren != nullptr && i < mChildCount; ++i)
        mpChildren[i].setPriority(priority);
}

void uCnsSkeleton::attach() {
    uModel* model = getModel();
    mAttached = 0;
    // onAttached runs here too, with mAttached at 0, so an override has to test the flag before it
    // relies on links. On a failed link it is not called.
    if (model == nullptr || mNodeNum == 0) {
        onAttached();
        return;
    }
    // With joints 5, 6 and 7 the unit goes on 5 and the children on 5, 6 and 7, so the first joint
    // carries two constraints.
    if (!attachToJoint(model, mppNodes[0]->mJointNo)) {
        detach();
        return;
    }
    for (u32 i = 0; mpChildren != nullptr && i < mChildCount; ++i) {
        cCnsChild& child = mpChildren[i];
        if (!child.attachToJoint(model, mppNodes[child.mIndex]->mJointNo)) {
            // One failed link undoes them all, the unit's included, so the skeleton is never left
            // partly attached.
            detach();
            return;
        }
    }
    mAttached = 1;
    onAttached();
}

void uCnsSkeleton::detach() {
    // Bounded by the smaller count, so it stays inside the child block even when there are nodes
    // but their children could not be allocated.
    const u32 count = std::min(getNodeNum(), mChildCount);
    for (u32 i = 0; mpChildren != nullptr && i < count; ++i)
        mpChildren[i].detachFromJoint();
    detachFromJoint();
    mAttached = 0;
}

void uCnsSkeleton::apply(uModel::Joint* joint, uModel* model) {
    (void)joint;
    (void)model;
}

void uCnsSkeleton::setResource(cResource* resource) {
    (void)resource;
}

void uCnsSkeleton::setJointsFromSelection(uModel::Joint** joints, u32 count) {
    (void)joints;
    (void)count;
}

void uCnsSkeleton::applyNode(u32 index, uModel::Joint* joint, uModel* model) {
    (void)index;
    (void)joint;
    (void)model;
}

u32 uCnsSkeleton::getNodeDependJointNum(u32 index) {
    (void)index;
    // No dependencies by default, which matches the null that getNodeDependJoint returns for every
    // index.
    return 0;
}

uModel::Joint* uCnsSkeleton::getNodeDependJoint(u32 index, s32 i) {
    (void)index;
    (void)i;
    return nullptr;
}

uCnsSkeleton::cNode* uCnsSkeleton::createNode() {
    return new cNode();
}

void uCnsSkeleton::setNodeNum(u32 n) {
    if (n == mNodeNum)
        return;
    // The links go first because children and perhaps nodes are destroyed below. If the allocation
    // fails, the old nodes remain, unlinked.
    detach();
    if (n > 0) {
        auto* nodes = static_cast<cNode**>(getClassAllocator(&sDTI)->allocate(n * sizeof(cNode*), 16));
        if (nodes == nullptr)
            return;
        // From 5 to 3 nodes, 0 to 2 are kept and 3 and 4 deleted. From 2 to 5, 0 and 1 are kept
        // and three are made.
        const u32 kept = std::min(n, mNodeNum);
        for (u32 i = 0; i < kept; ++i)
            nodes[i] = mppNodes[i];
        for (u32 i = n; i < mNodeNum; ++i)
            delete mppNodes[i];
        for (u32 i = kept; i < n; ++i)
            nodes[i] = createNode();
        freeBlock(&sDTI, mppNodes);
        mppNodes = nodes;
    } else {
        deleteNodes();
    }
    // Has to be set before createChildren, which sizes its block by mNodeNum.
    mNodeNum = n;
    createChildren();
    onNodesChanged();
}

void uCnsSkeleton::deleteNodes() {
    if (mppNodes == nullptr)
        return;
    for (u32 i = 0; i < mNodeNum; ++i)
        delete mppNodes[i];
    freeBlock(&sDTI, mppNodes);
    mppNodes = nullptr;
    onNodesChanged();
}

void uCnsSkeleton::destroyChildren() {
    if (mpChildren == nullptr)
        return;
    // Built in place in one block, so each child is destroyed by hand and the block then goes back
    // to the allocator of cCnsChild.
    for (u32 i = 0; i < mChildCount; ++i)
        mpChildren[i].~cCnsChild();
    freeBlock(&cCnsChild::sDTI, mpChildren);
    mpChildren = nullptr;
    mChildCount = 0;
}

void uCnsSkeleton::createChildren() {
    destroyChildren();
    if (mNodeNum > 0) {
        auto* children =
            static_cast<cCnsChild*>(getClassAllocator(&cCnsChild::sDTI)
                                        ->allocate(mNodeNum * static_cast<u32>(sizeof(cCnsChild)), 16));
        // On failure mpChildren stays null and mChildCount 0, and the loops over children then do
        // nothing.
        if (children != nullptr) {
            for (u32 i = 0; i < mNodeNum; ++i) {
                cCnsChild* child = new (&children[i]) cCnsChild();
                child->mIndex = i;
                child->mpCnsSkeleton = this;
            }
            mpChildren = children;
            mChildCount = mNodeNum;
        }
    }
    // Fresh children start at their default priority, so the unit's current one is passed on to
    // them here.
    setPriority(Pri);
}
