#pragma once

// The group constraint base: one unit drives up to 255 groups of joint chains. Each group owns its
// nodes (one joint number each) and one child constraint per node, linked into that joint's chain;
// when the model applies a child, the child hands its joint to its group, so one group sees every
// joint of its chain in the model's evaluation order. The solving itself is the subclasses'.

#include "engine/model/constraint/constraint_unit.h"

class uCnsGroup : public uConstraint {
    DV_DECLARE_CLASS(uCnsGroup)
public:
    static constexpr u32 kMaxGroups = 255;

    class cGroup;

    class cNode : public DvObject {
        DV_DECLARE_CLASS(cNode)
    public:
        void registerProperties(DvPropertyList* list) override;
        // "mJointNo", the one entry of every node class of the constraints.
        static void appendJointNo(DvPropertyList* list, DvObject* node, u32* jointNo);

        u32 mJointNo = 255;
    };

    // The constraint a group links into the chain of one of its nodes' joints. Not moved by the
    // unit manager, so its blend weight stays 1.
    class cCnsChild : public uConstraint {
        DV_DECLARE_CLASS(cCnsChild)
    public:
        // Registers nothing, not even the unit's entries.
        void registerProperties(DvPropertyList* list) override;
        // The group's applyChild with this child's index.
        void apply(uModel::Joint* joint, uModel* model) override;
        u32 getDependJointNum() override;
        uModel::Joint* getDependJoint(s32 index) override;
        cResource* getResource() override { return nullptr; }

        cGroup* mpGroup = nullptr;
        u32 mIndex = 0;
    };

    class cGroup : public DvObject {
        DV_DECLARE_CLASS(cGroup)
    public:
        cGroup() = default;
        explicit cGroup(uCnsGroup* owner) : mpOwner(owner) {}
        // Destroys the nodes and the children (which unlink themselves); no notification.
        ~cGroup() override;
        cGroup(const cGroup&) = delete;
        cGroup& operator=(const cGroup&) = delete;

        void registerProperties(DvPropertyList* list) override;

        // Pri of every child.
        virtual void setPriority(u32 priority);
        // Links child i to node i's joint. True when every child linked; on the first failure all
        // are unlinked and false is returned without notification.
        virtual bool attach(u8 notify);
        virtual void detach(u8 notify);
        // The subclass's correction of node index's joint.
        virtual void applyChild(u32 index, uModel::Joint* joint, uModel* model);
        virtual u32 getDependJointNum(u32 index);
        virtual uModel::Joint* getDependJoint(u32 index, s32 i);
        virtual void onAttached() {}
        virtual void resetDepend() {}
        virtual cNode* createNode(u32 index);
        virtual void onNodesChanged() {}
        virtual void setNode(u32 index, cNode* node);
        // No range check: callers stay below NodeNum.
        virtual cNode* getNode(u32 index) { return mppNodes[index]; }

        // Detaches, keeps the first min(n, NodeNum) nodes, and makes n fresh children.
        void setNodeNum(u32 n);
        // NodeNum fresh children, unlinked, Pri 1000.
        void rebuildChildren();
        cCnsChild* getChild(u32 index) { return &mpChildren[index]; }

        uCnsGroup* mpOwner = nullptr;
        u32 NodeNum = 0;
        cNode** mppNodes = nullptr;
        cCnsChild* mpChildren = nullptr;
        u8 mAttached = 0;

    private:
        void destroyChildren();

        u32 mChildCount = 0; // the children in mpChildren
    };

    uCnsGroup() = default;
    // Destroys the groups and releases a pending resource; detaching is the kill request's work.
    ~uCnsGroup() override;

    void registerProperties(DvPropertyList* list) override;
    // The base move; then a pending resource is applied and the unit re-attached.
    void move() override;
    // The unit, then every group's children at priority + 1.
    void setPriority(u32 priority) override;
    // Every group that can; the unit itself ends on the first node's joint of the last group that
    // attached.
    void attach() override;
    void detach() override;
    void apply(uModel::Joint* joint, uModel* model) override;
    void setResource(cResource* resource) override;
    cResource* getResource() override { return nullptr; }
    // Attaches when a model is set and there are groups, else detaches.
    void setModel(uModel* model) override;
    void setJointsFromSelection(uModel::Joint** joints, u32 count) override;

    virtual void onAttachChanged() {}
    virtual bool canAttach() { return true; }
    virtual cGroup* createGroup(u32 index);
    virtual void onGroupsChanged() {}
    // False past the end or with kMaxGroups groups; index == mGroupNum appends.
    virtual bool insertGroup(u32 index);
    // False when index is not below mGroupNum; the others keep their order.
    virtual bool removeGroup(u32 index);

    void setGroupNum(u32 n);
    cGroup* getGroup(u32 index) { return index < mGroupNum ? mppGroups[index] : nullptr; }
    // The setter of "mpResource": held until the next move applies it; null is applied at once.
    void setPendingResource(cResource* resource);

    u32 mGroupNum = 0;
    cGroup** mppGroups = nullptr;
    cResource* mpPendingResource = nullptr;
    u8 mStepped = 0;
};
