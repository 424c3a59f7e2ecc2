/*
 * Links nodes into a tree through parent, first child and sibling pointers, and deletes along
 * those links according to per-node ownership flags. appendChild and unlink change links only and
 * leave the flags alone. Because a node's destructor does not repair its neighbours' pointers, a
 * linked node has to be unlinked before it is deleted alone.
 */
#include "engine/core/containers/dv_tree.h"

#include "engine/core/reflection/property_list.h"

#include <cassert>

constinit DvOwningClassRecord<DvTree::Node> DvTree::Node::sDTI{};
constinit DvOwningClassRecord<DvTree> DvTree::sDTI{};

// ---- DvTree::Node ----

DvTree::Node::~Node() {
    if (mOwnsObject && mpObject)
        delete mpObject;
    // Takes the whole child chain along as far as the mOwnsNext flags reach. Calls nest one level
    // per generation here, unlike the sibling loop below.
    if (mOwnsChild && mpChild)
        delete mpChild;
    // The owned sibling chain goes one node at a time: deleting it through each node's own
    // destructor would nest one call per sibling.
    Node* next = mOwnsNext ? mpNext : nullptr;
    mpNext = nullptr;
    while (next) {
        // For owned siblings A, B, C, deleting A deletes B and then C in this loop. Each link is
        // saved and nulled first, so the sibling's own destructor finds no chain; the loop ends at
        // the first node that does not own its next.
        Node* after = next->mOwnsNext ? next->mpNext : nullptr;
        next->mpNext = nullptr;
        delete next;
        next = after;
    }
}

void DvTree::Node::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mpObject", PropertyType::ClassRef, Tool0004, &mpObject));
    list->append(DvProperty::makeStructural(this, PropertyType::PageBegin, "Tree Link", Transient));
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "Parent_Child", Transient | Tool0004));
    list->append(DvProperty(this, "mpParent", PropertyType::ClassRef, ReferenceOnly, &mpParent));
    list->append(DvProperty(this, "mpChild", PropertyType::ClassRef, 0, &mpChild));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", Transient));
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "Slibing", Transient | Tool0004));
    list->append(DvProperty(this, "mpBack", PropertyType::ClassRef, ReferenceOnly, &mpBack));
    list->append(DvProperty(this, "mpNext", PropertyType::ClassRef, 0, &mpNext));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", Transient));
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", Transient));
}

void DvTree::Node::takeFactoryOwnership() {
    mOwnsObject = true;
    mOwnsChild = true;
    mOwnsNext = true;
}

void DvTree::Node::appendChild(Node* child) {
    if (!child)
        return;
    assert(!child->mpParent && !child->mpBack && !child->mpNext && "the child is linked already");
    child->mpParent = this;
    if (!mpChild) {
        mpChild = child;
        return;
    }
    // Finding the end walks all existing children, so each append costs time in proportion to
    // their number.
    Node* last = mpChild;
    while (last->mpNext)
        last = last->mpNext;
    last->mpNext = child;
    child->mpBack = last;
}

void DvTree::Node::unlink() {
    // Only a first child has no mpBack, and then the parent's mpChild is the link to redirect.
    if (mpBack)
        mpBack->mpNext = mpNext;
    else if (mpParent && mpParent->mpChild == this)
        mpParent->mpChild = mpNext;
    if (mpNext)
        mpNext->mpBack = mpBack;
    // Clearing mpNext also keeps a later delete of this node from taking its former siblings with
    // it.
    mpNext = nullptr;
    mpBack = nullptr;
    mpParent = nullptr;
}

DvTree::Node* DvTree::Node::nextInPreOrder(const Node* subtree) const {
    if (mpChild)
        return mpChild;
    // For a root with children A and B, where A has child A1, the step after A1 climbs to A and
    // returns B. With A as `subtree` the climb stops before A's sibling is looked at and returns
    // null.
    for (const Node* node = this; node && node != subtree; node = node->mpParent) {
        if (node->mpNext)
            return node->mpNext;
    }
    return nullptr;
}

// ---- DvTree ----

DvTree::~DvTree() {
    if (mOwnsRoot && mpRoot)
        delete mpRoot;
}

void DvTree::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mpRoot", PropertyType::ClassRef, 0, &mpRoot));
}

void DvTree::setRoot(Node* root, bool owns) {
    // Passing the current root again keeps it alive and only updates the ownership flag.
    if (mOwnsRoot && mpRoot && mpRoot != root)
        delete mpRoot;
    mpRoot = root;
    mOwnsRoot = owns;
}
