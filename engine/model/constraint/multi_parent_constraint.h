#pragma once

// The multi-parent constraint: joints of one model follow joints of a parent model node by node,
// one mode for all nodes, blended by the unit's weight. The skeleton base keeps the nodes and links
// one child constraint per node into that node's joint; the parent model is guarded as in
// uCnsParent.

#include "engine/model/constraint/constraint_skeleton.h"
#include "engine/model/constraint/parent_constraint.h"

class rCnsParentN;

class uCnsParentN : public uCnsSkeleton {
    DV_DECLARE_CLASS(uCnsParentN)
public:
    // Bits of mAttr; not those of uCnsParent.
    static constexpr u32 kAttrRot = 0x1, kAttrTrans = 0x2, kAttrScale = 0x4;
    static constexpr u32 kAttrAll = 0x7;

    class cParentNode : public uCnsSkeleton::cNode {
        DV_DECLARE_CLASS(cParentNode)
    public:
        // The node's "mJointNo", then "mParentJointNo".
        void registerProperties(DvPropertyList* list) override;

        u8 mParentJointNo = 255; // the joint of the parent model this node's joint follows
    };

    uCnsParentN() = default;
    // Releases the held resource; the skeleton frees the children and nodes.
    ~uCnsParentN() override;

    // uConstraint's list, then this unit's own (not the skeleton's).
    void registerProperties(DvPropertyList* list) override;
    // Drops a parent model that is no longer alive (without detaching), then the base's blend step.
    void move() override;
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    // `count` nodes, each with the selected joint's number as both its joint and its parent joint.
    // No re-binding.
    void setJointsFromSelection(uModel::Joint** joints, u32 count) override;
    void applyNode(u32 index, uModel::Joint* joint, uModel* model) override;
    // 1 for every node while a parent model is set, even when the node's parent joint is missing:
    // its getNodeDependJoint is then null, which the model's order skips.
    u32 getNodeDependJointNum(u32 index) override;
    uModel::Joint* getNodeDependJoint(u32 index, s32 i) override;
    cNode* createNode() override;

    // Node `index`'s joint (world matrix J) toward its parent joint. mEnable is not read, and a
    // weight of 0 still goes through blendMatrix.
    virtual void blendNode(u32 index, uModel::Joint* joint);

    // Nothing for the resource already held; otherwise Pri, mID, mAttr and the node table.
    void assignResource(rCnsParentN* resource);
    // The "mpParentModel" setter: stores it and binds every node again.
    void setParentModel(uModel* model);
    uModel* getParentModel() const;
    // The skeleton's node `index`, which createNode made a parent node; null past the nodes.
    cParentNode* parentNode(u32 index) { return static_cast<cParentNode*>(getNode(index)); }

    rCnsParentN* mpResource = nullptr;
    uModel* mpParentModel = nullptr;
    u32 mAttr = kAttrAll;

private:
    UnitRef mParentModelRef;
};
