#pragma once

// The unit that puts one joint-geometry group of a grouped geometry resource into the scene: its own
// copy of the group, chosen by unique id or by position, following a model, brought up to date every
// frame and optionally mirrored into a collision node it owns, for a collider to use.

#include "engine/app/unit/unit.h"
#include "engine/collision/units/joint_geometry.h"

class rGeometry3;
class uModel;

class uGeometry3 : public cUnit {
    DV_DECLARE_CLASS(uGeometry3)
public:
    // What the collider node's user objects receive (mUserPtrUseMode); any other value: nothing.
    static constexpr u32 kUserPtrGroup = 0;      // the group and its entries
    static constexpr u32 kUserPtrFreeObject = 2; // their free objects

    uGeometry3();
    // Releases the resource and deletes the collider node.
    ~uGeometry3() override;

    void registerProperties(DvPropertyList* list) override;
    void init() override {}
    // The group's update, then the collider node mirrors it. No owner check.
    void move() override;
    // Only a group without a model: see the source for the two vectors.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    const char* getName() override { return "uGeometry3"; }

    void setAttachModel(uModel* model) { mGeometryGroup.setModel(model); }
    uModel* getAttachModel() const { return mGeometryGroup.getModel(); }
    // Null without a resource; by id or by position as mFlgUseGroupID says.
    nCollision::cGeometryJointGroup* getSelectedGroup() const;
    void setResource(rGeometry3* resource);
    rGeometry3* getResource() const { return mpRGeometry; }
    // Refused (the choice kept) when the resource has no such group; restores the group when the
    // choice is the one in use.
    void setUseGroupID(s32 id);
    void setUseGroupIndex(s32 index);
    // Copies the chosen group again, keeping the model.
    void restoreGeometry();
    // The group's world shapes into `node` (entry by entry, surplus entries removed) with the user
    // objects of mUserPtrUseMode.
    void syncColliderNode(nCollision::cCollisionNodeObject* node);
    // Owned from here on; the old node is deleted.
    void setColliderNode(nCollision::cCollisionNodeObject* node);

    rGeometry3* mpRGeometry = nullptr;
    nCollision::cGeometryJointGroup mGeometryGroup;
    nCollision::cCollisionNodeObject* mpColliderNode = nullptr;
    s32 mUseGroupID = -1;
    s32 mUseGroupIndex = -1;
    bool mFlgUseGroupID = true;
    u32 mUserPtrUseMode = kUserPtrGroup;
};
