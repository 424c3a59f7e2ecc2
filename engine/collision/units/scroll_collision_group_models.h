#pragma once

// A stage-collision body for a group geometry resource: one geometry group unit and one child
// scroll-collision model unit per member, which this unit moves itself (the children are in no
// move line; their scroll units move one line after this unit).

#include "engine/collision/units/scroll_collision_models.h"
#include "engine/core/containers/array_ex.h"
#include "engine/core/reflection/dti_object.h"

class rGeometry2Group;
class uGeometry2Group;

class uScrollCollisionGeometryGroupModel : public uScrollCollision {
    DV_DECLARE_CLASS(uScrollCollisionGeometryGroupModel)
public:
    uScrollCollisionGeometryGroupModel();
    // Gives the resource back, deletes the group unit, then the children.
    ~uScrollCollisionGeometryGroupModel() override;

    void registerProperties(DvPropertyList* list) override;
    void init() override {}
    // The owner checks, then the group unit's pass and each child's.
    void move() override;
    void lateMove() override;
    void prepareDraw() override;

    // One counted reference on the resource; the children are rebuilt. Always true.
    bool setResource(rGeometry2Group* resource);
    // Accepted (and the children rebuilt) only when the owner moves in an earlier line.
    void setOwner(uModel* owner);
    // One child per member of the group resource, each set up on its member unit. A child that
    // could not be made leaves an empty slot, which the passes skip and a later rebuild fills.
    void rebuild();

    // Null past the children or for an empty slot.
    uScrollCollisionGeometryModel* getChild(u32 index) const;
    u32 getChildCount() const { return mChildArray.getLength(); }

    rGeometry2Group* mpGroupResource = nullptr;
    uGeometry2Group* mpGroupUnit = nullptr;
    DvCollisionUtil::DvArrayEx mChildArray;
    DvCollisionUtil::DvDtiObject mChildClass;
    bool mFlgCreateChildren = true;
    bool mFlgOwnerRegist = false;
    uModel* mpOwnerModel = nullptr;

private:
    bool hasMembers() const;
    uScrollCollisionGeometryModel* newChild();
};
