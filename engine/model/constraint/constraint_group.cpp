/*
 * Keeps the groups, nodes and child constraints of a group unit in step with each other and with
 * the model's joints. A unit owns an array of groups, a group owns an array of nodes and one block
 * of children, and child i stands for node i. Attaching links the children to the joints their
 * nodes number; from then on a child's apply goes to its group's applyChild with that index.
 * setNodeNum and setGroupNum unlink before they touch an array, and linking again takes a later
 * attach, setModel or move. A resource set through the property list waits in mpPendingResource
 * until move hands it to setResource.
 */
#include "engine/model/constraint/constraint_group.h"

#include "engine/app/resource/resource.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/constraint_property_attrs.h"

#include <algorithm>
#include <new>

DV_DEFINE_CLASS(uCnsGroup)
DV_DEFINE_CLASS(uCnsGroup::cNode)
DV_DEFINE_CLASS(uCnsGroup::cCnsChild)
DV_DEFINE_CLASS(uCnsGroup::cGroup)

namespace {

using PT = PropertyType;
namespace PA = PropertyAttribute;

// Attribute halves as the class listings give them.

template <class T> T* allocateArray(const DvDTI* dti, u32 count) {
    // The block is raw memory in which no constructor has run, so callers fill every slot, by
    // assignment for pointers and by placement new for children. It has to go back through
    // freeArray with the same class record, because that record picks the allocator.
    return static_cast<T*>(getClassAllocator(dti)->allocate(count * static_cast<u32>(sizeof(T)), 16));
}
void freeArray(const DvDTI* dti, void* block) {
    // An array with no elements is kept as a null pointer, so null arrives here in normal use.
    if (block != nullptr)
        getClassAllocator(dti)->free(block);
}

// An array of owned objects grown or cut to `n`: the first ones kept, new ones made by make(i),
// the rest deleted. False, nothing changed, when memory runs out.
template <class T, class Make> bool resizeOwned(const DvDTI* dti, T**& array, u32& count, u32 n, Make make) {
    // Stays null for n = 0, so an emptied array ends as a null pointer with a count of 0.
    T** resized = nullptr;
    if (n > 0) {
        resized = allocateArray<T*>(dti, n);
        // Nothing has been written to array or count yet, so the caller still owns its old
        // objects.
        if (resized == nullptr)
            return false;
        // Growing from 2 to 5 keeps 0 and 1 and makes 2, 3 and 4. Cutting from 5 to 3 keeps 0 to
        // 2, makes none, and the loop below deletes 3 and 4.
        const u32 kept = std::min(n, count);
        for (u32 i = 0; i < kept; ++i)
            resized[i] = array[i];
        for (u32 i = kept; i < n; ++i)
            resized[i] = make(i);
    }
    // Runs while the old array still exists, since the pointers to the dropped objects are found
    // only there.
    for (u32 i = n; i < count; ++i)
        delete array[i];
    freeArray(dti, array);
    array = resized;
    count = n;
    return true;
}

void updateGroup(uCnsGroup::cGroup* group, u32 value) {
    // Any nonzero event value becomes 1, which asks attach to tell the owner; 0 links without
    // notice.
    group->attach(value != 0 ? 1 : 0);
}
void removeGroupEvent(uCnsGroup::cGroup* group, u32 value) {
    group->detach(static_cast<u8>(value));
}
void resetGroupDepend(uCnsGroup::cGroup* group) {
    group->resetDepend();
}
DvObject* readNode(uCnsGroup::cGroup* group, u32 index) {
    // getNode does not check its index, so the range test has to be made here.
    return index < group->NodeNum ? group->getNode(index) : nullptr;
}
void writeNode(uCnsGroup::cGroup* group, DvObject* node, u32 index) {
    // An object of another class is passed on as null. The kind test has to come before the
    // static_cast, which checks nothing itself.
    group->setNode(index, node != nullptr && node->isKindOf(&uCnsGroup::cNode::sDTI)
                              ? static_cast<uCnsGroup::cNode*>(node)
                              : nullptr);
}
u32 nodeCount(uCnsGroup::cGroup* group) {
    return group->NodeNum;
}
void resizeNodes(uCnsGroup::cGroup* group, u32 n) {
    group->setNodeNum(n);
}

// The accessor returns a reference but getResource returns a value, so the pointer is parked in a
// variable that outlives the call. The next read on the same thread overwrites it, for whichever
// unit it is made, so the reference should be copied at once.
cResource* const& readResource(uCnsGroup* unit) {
    thread_local cResource* held;
    held = unit->getResource();
    return held;
}
void writeResource(uCnsGroup* unit, cResource* const& resource) {
    unit->setPendingResource(resource);
}

} // namespace

// ---- nodes and children ----

void uCnsGroup::cNode::appendJointNo(DvPropertyList* list, DvObject* node, u32* jointNo) {
    // Takes the field's address instead of a cNode, which lets uCnsSkeleton::cNode use the same
    // entry for its own mJointNo.
    list->append(DvProperty(node, "mJointNo", PT::U32, 0, jointNo));
}

void uCnsGroup::cNode::registerProperties(DvPropertyList* list) {
    appendJointNo(list, this, &mJointNo);
}

void uCnsGroup::cCnsChild::registerProperties(DvPropertyList* list) {
    (void)list;
}

void uCnsGroup::cCnsChild::apply(uModel::Joint* joint, uModel* model) {
    // mIndex was set by rebuildChildren and equals the index of the node whose joint this child is
    // linked to.
    if (mpGroup != nullptr)
        mpGroup->applyChild(mIndex, joint, model);
}

u32 uCnsGroup::cCnsChild::getDependJointNum() {
    return mpGroup != nullptr ? mpGroup->getDependJointNum(mIndex) : 0;
}

uModel::Joint* uCnsGroup::cCnsChild::getDependJoint(s32 index) {
    return mpGroup != nullptr ? mpGroup->getDependJoint(mIndex, index) : nullptr;
}

// ---- groups ----

uCnsGroup::cGroup::~cGroup() {
    // The nodes can go before the children because destroyChildren counts by mChildCount and does
    // not look at a node.
    for (u32 i = 0; mppNodes != nullptr && i < NodeNum; ++i)
        delete mppNodes[i];
    freeArray(&sDTI, mppNodes);
    mppNodes = nullptr;
    destroyChildren();
}

void uCnsGroup::cGroup::registerProperties(DvPropertyList* list) {
    auto structural = [&](PT type, const char* name, u32 attributes) {
        list->append(DvProperty::makeStructural(this, type, name, attributes));
    };
    // Each Group entry needs its GroupEnd: the first pair encloses the three buttons, the second
    // the node count and the node array.
    structural(PT::Group, "Constraint", ConstraintAttr::kGroupHead);
    list->append(DvProperty::makeEvent(this, "Update", PT::Event32, propertyEvent<&updateGroup>(),
                                       ConstraintAttr::kButton, 1));
    list->append(DvProperty::makeEvent(this, "Remove", PT::Event32, propertyEvent<&removeGroupEvent>(),
                                       ConstraintAttr::kButton, 1));
    list->append(DvProperty::makeEvent(this, "Depend Reset", PT::Event, propertyEvent<&resetGroupDepend>(),
                                       ConstraintAttr::kButton));
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
    structural(PT::Group, "Node List", ConstraintAttr::kGroupHead);
    list->append(DvProperty(this, "NodeNum", PT::U32, ConstraintAttr::kCountAttr, &NodeNum));
    // Resizing through this entry runs setNodeNum, so the children are rebuilt along with the
    // nodes.
    list->append(DvProperty(this, PT::ClassRef, "Nodes", propertyGetter<PT::ClassRef, &readNode>(),
                            propertySetter<PT::ClassRef, &writeNode>(), ConstraintAttr::kIndexedRef,
                            propertyCountGetter<&nodeCount>(), propertyResizer<&resizeNodes>()));
    structural(PT::GroupEnd, "", ConstraintAttr::kGroupEnd);
}

void uCnsGroup::cGroup::setPriority(u32 priority) {
    // NodeNum is a valid bound whenever mpChildren is set, as rebuildChildren makes one child for
    // each node. A null block means no nodes or a failed allocation.
    for (u32 i = 0; mpChildren != nullptr && i < NodeNum; ++i)
        mpChildren[i].setPriority(priority);
}

// With no model, no nodes or no children nothing is linked and the result is false, but a
// requested notification is still sent.
bool uCnsGroup::cGroup::attach(u8 notify) {
    mAttached = 0;
    uModel* model = mpOwner != nullptr ? mpOwner->getModel() : nullptr;
    if (model != nullptr && NodeNum > 0 && mpChildren != nullptr) {
        for (u32 i = 0; i < NodeNum; ++i) {
            if (!mpChildren[i].attachToJoint(model, getNode(i)->mJointNo)) {
                // Goes over every child, not only those linked so far. If the third of four fails,
                // the fourth is detached without ever having been linked.
                detach(0);
                return false;
            }
        }
        // Set before the hook so that an onAttached override already sees the group as attached.
        mAttached = 1;
        onAttached();
    }
    if (notify != 0 && mpOwner != nullptr)
        mpOwner->onAttachChanged();
    return mAttached != 0;
}

void uCnsGroup::cGroup::detach(u8 notify) {
    for (u32 i = 0; mpChildren != nullptr && i < NodeNum; ++i)
        mpChildren[i].detachFromJoint();
    mAttached = 0;
    if (notify != 0 && mpOwner != nullptr)
        mpOwner->onAttachChanged();
}

void uCnsGroup::cGroup::applyChild(u32 index, uModel::Joint* joint, uModel* model) {
    (void)index;
    (void)joint;
    (void)model;
}

u32 uCnsGroup::cGroup::getDependJointNum(u32 index) {
    (void)index;
    // The index is ignored, so by default all children of a group report the dependencies of the
    // owning unit.
    return mpOwner != nullptr ? mpOwner->getDependJointNum() : 0;
}

uModel::Joint* uCnsGroup::cGroup::getDependJoint(u32 index, s32 i) {
    (void)index;
    return mpOwner != nullptr ? mpOwner->getDependJoint(i) : nullptr;
}

uCnsGroup::cNode* uCnsGroup::cGroup::createNode(u32 index) {
    (void)index;
    return new cNode();
}

void uCnsGroup::cGroup::setNode(u32 index, cNode* node) {
    (void)index;
    (void)node;
}

void uCnsGroup::cGroup::setNodeNum(u32 n) {
    if (n == NodeNum)
        return;
    // The children are about to be destroyed and nodes may be deleted, so the links go first. If
    // the allocation below fails, the old nodes stay but the group is left unlinked.
    detach(0);
    if (!resizeOwned(&sDTI, mppNodes, NodeNum, n, [this](u32 i) { return createNode(i); }))
        return;
    // Must follow every change of NodeNum, because the loops over mpChildren use NodeNum as their
    // bound. It precedes the hook so that an override finds nodes and children matching.
    rebuildChildren();
    onNodesChanged();
}

void uCnsGroup::cGroup::destroyChildren() {
    // The children were built by placement new in one block, so their destructors are called by
    // hand before the block is freed.
    if (mpChildren == nullptr)
        return;
    // The block was made for the count it still has: rebuildChildren runs after every count change.
    for (u32 i = 0; i < mChildCount; ++i)
        mpChildren[i].~cCnsChild();
    freeArray(&cCnsChild::sDTI, mpChildren);
    mpChildren = nullptr;
    mChildCount = 0;
}

void uCnsGroup::cGroup::rebuildChildren() {
    destroyChildren();
    if (NodeNum == 0)
        return;
    cCnsChild* children = allocateArray<cCnsChild>(&cCnsChild::sDTI, NodeNum);
    if (children == nullptr)
        return;
    for (u32 i = 0; i < NodeNum; ++i) {
        cCnsChild* child = new (&children[i]) cCnsChild();
        child->mpGroup = this;
        child->mIndex = i;
    }
    // Published only once all children are built. After a failed allocation the pointer stays null
    // and the count 0, and attach then links nothing.
    mpChildren = children;
    mChildCount = NodeNum;
}

// ---- the unit ----

uCnsGroup::~uCnsGroup() {
    for (u32 i = 0; mppGroups != nullptr && i < mGroupNum; ++i)
        delete mppGroups[i];
    freeArray(&sDTI, mppGroups);
    mppGroups = nullptr;
    mGroupNum = 0;
    if (mpPendingResource != nullptr)
        cResource::release(mpPendingResource);
    mpPendingResource = nullptr;
}

void uCnsGroup::registerProperties(DvPropertyList* list) {
    uConstraint::registerProperties(list);
    list->append(DvProperty(this, "mpResource", "resource", propertyGetter<PT::Custom, &readResource>(),
                            propertySetter<PT::Custom, &writeResource>()));
}

void uCnsGroup::move() {
    uConstraint::move();
    mStepped = 0;
    if (mpPendingResource == nullptr)
        return;
    cResource* resource = mpPendingResource;
    // Cleared before setResource runs, so a resource that an override queues from inside it is
    // kept for the next move. The reference taken by setPendingResource is dropped only
    // afterwards; an override that keeps the resource needs a reference of its own.
    mpPendingResource = nullptr;
    setResource(resource);
    cResource::release(resource);
    if (mGroupNum > 0 && getModel() != nullptr)
        attach();
}

void uCnsGroup::setPendingResource(cResource* resource) {
    // A resource still waiting is dropped unapplied, so of several set between two moves only the
    // last reaches setResource.
    if (mpPendingResource != nullptr)
        cResource::release(mpPendingResource);
    mpPendingResource = resource;
    if (resource != nullptr)
        cResource::addRef(resource);
    else
        setResource(nullptr);
}

void uCnsGroup::setPriority(u32 priority) {
    uConstraint::setPriority(priority);
    // The groups get one more than the unit: 1000 for the unit gives 1001 for the children.
    for (u32 i = 0; mppGroups != nullptr && i < mGroupNum; ++i)
        mppGroups[i]->setPriority(priority + 1);
}

void uCnsGroup::attach() {
    // The qualified name bypasses virtual dispatch, so a subclass's detach override does not run
    // here.
    uCnsGroup::detach();
    uModel* model = getModel();
    if (model == nullptr || mGroupNum == 0 || !canAttach())
        return;
    // Groups attach with 0, which leaves a single onAttachChanged for the whole unit at the end.
    for (u32 i = 0; i < mGroupNum; ++i)
        mppGroups[i]->attach(0);
    // An attached group has at least one node, so getNode(0) is valid. If groups 0 and 2 of three
    // attached, the unit ends on the joint of group 2's first node.
    for (u32 i = 0; i < mGroupNum; ++i)
        if (mppGroups[i]->mAttached != 0)
            attachToJoint(model, mppGroups[i]->getNode(0)->mJointNo);
    onAttachChanged();
}

void uCnsGroup::detach() {
    for (u32 i = 0; mppGroups != nullptr && i < mGroupNum; ++i)
        mppGroups[i]->detach(0);
    detachFromJoint();
}

void uCnsGroup::apply(uModel::Joint* joint, uModel* model) {
    (void)joint;
    (void)model;
}

void uCnsGroup::setResource(cResource* resource) {
    (void)resource;
}

void uCnsGroup::setModel(uModel* model) {
    // Stored first because attach reads the model back through getModel.
    setModelRaw(model);
    if (model != nullptr && mGroupNum > 0)
        attach();
    else
        detach();
}

void uCnsGroup::setJointsFromSelection(uModel::Joint** joints, u32 count) {
    (void)joints;
    (void)count;
}

uCnsGroup::cGroup* uCnsGroup::createGroup(u32 index) {
    (void)index;
    // The group needs its owner to reach the model, the dependencies and the attach notification.
    return new cGroup(this);
}

void uCnsGroup::setGroupNum(u32 n) {
    if (n == mGroupNum)
        return;
    // As with nodes, running out of memory below leaves the old groups in place but unlinked.
    detach();
    if (!resizeOwned(&sDTI, mppGroups, mGroupNum, n, [this](u32 i) { return createGroup(i); }))
        return;
    onGroupsChanged();
}

bool uCnsGroup::insertGroup(u32 index) {
    if (index > mGroupNum || mGroupNum >= kMaxGroups)
        return false;
    cGroup** groups = allocateArray<cGroup*>(&sDTI, mGroupNum + 1);
    if (groups == nullptr)
        return false;
    // Inserting at 1 into A, B, C gives A, new, B, C. Only pointers move, so the existing groups
    // keep their nodes, children and links.
    for (u32 i = 0; i < index; ++i)
        groups[i] = mppGroups[i];
    // Called while mppGroups and mGroupNum still describe the old array, which is what a
    // createGroup override will see.
    groups[index] = createGroup(index);
    for (u32 i = index; i < mGroupNum; ++i)
        groups[i + 1] = mppGroups[i];
    freeArray(&sDTI, mppGroups);
    mppGroups = groups;
    ++mGroupNum;
    onGroupsChanged();
    return true;
}

bool uCnsGroup::removeGroup(u32 index) {
    if (index >= mGroupNum)
        return false;
    cGroup* removed = mppGroups[index];
    cGroup** groups = nullptr;
    // Removing the only group skips the allocation and leaves a null array.
    if (mGroupNum > 1) {
        groups = allocateArray<cGroup*>(&sDTI, mGroupNum - 1);
        if (groups == nullptr)
            return false;
        // j falls one behind i after the removed slot: removing 1 of four moves 2 and 3 to 1 and
        // 2.
        for (u32 i = 0, j = 0; i < mGroupNum; ++i)
            if (i != index)
                groups[j++] = mppGroups[i];
    }
    freeArray(&sDTI, mppGroups);
    mppGroups = groups;
    --mGroupNum;
    // The group is unlinked and deleted once it is out of the array, so onGroupsChanged sees only
    // the remaining ones.
    removed->detach(0);
    delete removed;
    onGroupsChanged();
    return true;
}
