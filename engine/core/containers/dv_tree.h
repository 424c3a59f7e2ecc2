#pragma once

#include "engine/core/classes/object.h"

// The record of a class whose factory-made instances own what they link: after constructing the
// instance the factory calls its takeFactoryOwnership(). Instances made otherwise own nothing.
template <class Class> class DvOwningClassRecord final : public DvDTI {
public:
    constexpr DvOwningClassRecord() = default;
    DvObject* newInstance() override {
        void* memory = allocateClassObject(this, instanceSize(), 16);
        if (!memory)
            return nullptr;
        Class* instance = new (memory) Class();
        instance->takeFactoryOwnership();
        return instance;
    }
};

// A tree of linked nodes that carry objects. Not locked: a tree belongs to its owner's thread.
class DvTree : public DvObject {
public:
    // One node: the object it carries, its parent, its first child and its siblings. A node deletes
    // its object, its child and its next sibling when the matching flag is set, so a factory-made
    // node deletes its object, its whole subtree and every later sibling with it.
    class Node : public DvObject {
        DV_CLASS_COMMON(Node)
        static DvOwningClassRecord<Node> sDTI;

    public:
        Node() = default;
        ~Node() override;
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;

        // "mpObject", then the "Tree Link" page: the parent (a reference) and child, the previous
        // sibling (a reference) and next. Saving a node saves its subtree and later siblings.
        void registerProperties(DvPropertyList* list) override;

        // The factory's ownership: object, child and next sibling.
        void takeFactoryOwnership();

        // Links `child`, a node without parent or siblings, as the last child.
        void appendChild(Node* child);
        // Takes this node, with its subtree, out of its parent's children and its sibling chain; the
        // previous sibling (or the parent) links the next sibling in its place, under its own
        // ownership flag. A node heading a chain without parent leaves its next sibling heading it.
        void unlink();
        // The node after this one in depth-first pre-order: the first child, else the next sibling,
        // else the next sibling of the nearest ancestor that has one; null at the end. With
        // `subtree`, the walk ends on leaving that node's subtree (its later siblings not included).
        Node* nextInPreOrder(const Node* subtree = nullptr) const;

        DvObject* mpObject = nullptr;
        Node* mpNext = nullptr; // next sibling
        Node* mpBack = nullptr; // previous sibling
        Node* mpParent = nullptr;
        Node* mpChild = nullptr; // first child
        bool mOwnsObject = false;
        bool mOwnsChild = false;
        bool mOwnsNext = false;
    };

    DV_CLASS_COMMON(DvTree)
    static DvOwningClassRecord<DvTree> sDTI;

public:
    DvTree() = default;
    // Deletes the root when the tree owns it.
    ~DvTree() override;
    DvTree(const DvTree&) = delete;
    DvTree& operator=(const DvTree&) = delete;

    // "mpRoot".
    void registerProperties(DvPropertyList* list) override;

    // The factory's ownership: the root.
    void takeFactoryOwnership() { mOwnsRoot = true; }
    // Replaces the root; the old one is deleted when it was owned (and is not the new one).
    void setRoot(Node* root, bool owns);

    Node* mpRoot = nullptr;
    bool mOwnsRoot = false;
};
