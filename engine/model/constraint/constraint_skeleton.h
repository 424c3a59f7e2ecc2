#pragma once

// The skeleton constraint base: one node list (a joint number each) and one child constraint per
// node, linked into that joint's chain. The unit itself links to node 0's joint, the children run
// at the unit's own priority, and a node's correction is the subclass's applyNode.

#include "engine/model/constraint/constraint_group.h"

class uCnsSkeleton : public uConstraint {
    DV_DECLARE_CLASS(uCnsSkeleton)
public:
    // The node shares the group node's property registration.
    class cNode : public DvObject {
        DV_DECLARE_CLASS(cNode)
    public:
        void registerProperties(DvPropertyList* list) override;

        u32 mJointNo = 255;
    };

    // Not moved by the unit manager.
    class cCnsChild : public uConstraint {
        DV_DECLARE_CLASS(cCnsChild)
    public:
        void registerProperties(DvPropertyList* list) override;
        // The skeleton's applyNode with this child's index.
        void apply(uModel::Joint* joint, uModel* model) override;
        u32 getDependJointNum() override;
        uModel::Joint* getDependJoint(s32 index) override;
        cResource* getResource() override { return nullptr; }

        uCnsSkeleton* mpCnsSkeleton = nullptr;
        u32 mIndex = 0;
    };

    uCnsSkeleton() = default;
    // Destroys the children (which unlink themselves) and the nodes.
    ~uCnsSkeleton() override;
    uCnsSkeleton(const uCnsSkeleton&) = delete;
    uCnsSkeleton& operator=(const uCnsSkeleton&) = delete;

    void registerProperties(DvPropertyList* list) override;
    // The unit and every child at that priority.
    void setPriority(u32 priority) override;
    // The unit to node 0's joint, child i to its node's joint; any failure leaves all unlinked and
    // skips onAttached. Without a model or nodes only onAttached runs.
    void attach() override;
    void detach() override;
    void apply(uModel::Joint* joint, uModel* model) override;
    void setResource(cResource* resource) override;
    cResource* getResource() override { return nullptr; }
    void setJointsFromSelection(uModel::Joint** joints, u32 count) override;

    virtual void applyNode(u32 index, uModel::Joint* joint, uModel* model);
    virtual u32 getNodeDependJointNum(u32 index);
    virtual uModel::Joint* getNodeDependJoint(u32 index, s32 i);
    virtual void onAttached() {}
    virtual cNode* createNode();
    virtual void onNodesChanged() {}
    // mNodeNum children at the unit's priority, replacing the old ones.
    virtual void createChildren();
    virtual u32 getNodeNum() { return mNodeNum; }

    // Detaches, keeps the first min(n, mNodeNum) nodes, and makes n fresh children.
    void setNodeNum(u32 n);
    void deleteNodes();
    cNode* getNode(u32 index) { return index < mNodeNum && mppNodes != nullptr ? mppNodes[index] : nullptr; }

    u32 mNodeNum = 0;
    cCnsChild* mpChildren = nullptr;
    cNode** mppNodes = nullptr;
    u8 mAttached = 0;

private:
    void destroyChildren();

    u32 mChildCount = 0; // the children in mpChildren
};
