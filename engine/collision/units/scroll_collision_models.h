#pragma once

// A stage-collision body made of a model's geometry shapes. The model unit binds a geometry
// resource to an owner model through a geometry unit, makes a scroll-collision geometry unit that
// moves one line after its driver, and copies the geometry unit's world shapes into the scroll
// unit's entries every frame. As the child of a group model unit it drives one member unit of the
// group's geometry group unit instead.

#include "engine/collision/scroll_units.h"
#include "engine/collision/units/geometry_units.h"

class rGeometry2;
class uModel;
class uScrollCollisionGeometryGroupModel;

class uScrollCollisionGeometryModel : public uScrollCollision {
    DV_DECLARE_CLASS(uScrollCollisionGeometryModel)
public:
    uScrollCollisionGeometryModel();
    // The scroll unit is let go (it ends itself at its next collision update); a standalone unit
    // gives its resource back and deletes its geometry unit.
    ~uScrollCollisionGeometryModel() override;

    void registerProperties(DvPropertyList* list) override;
    void init() override {}
    // The geometry unit's move, the owner checks, then the shapes copied while it is active.
    void move() override;
    void prepareDraw() override;

    // Standalone: one counted reference on the resource. A group-mode unit uses its member's
    // resource and takes none. Always true.
    bool setResource(rGeometry2* resource);
    // Accepted (and the unit set up) only when the owner moves in an earlier line than this unit.
    void setOwner(uModel* owner);
    // Makes this unit the child of `group` driving `member`; false when the set-up stopped.
    bool setupFromGroup(uModel* owner, uScrollCollisionGeometryGroupModel* group, uGeometry2* member);
    // Creates the geometry unit (standalone) and the scroll unit once, then binds owner and resource
    // and refreshes the filter, entry count and attributes. False when a creation failed or the unit
    // has no line to put its scroll unit in.
    bool setup();

    // Whether `owner` moves before a unit of move line `line` (127: in no line).
    static bool isOwnerAccepted(const cUnit* owner, u32 line);
    // The object as a model; null for any other.
    static uModel* toModel(DvObject* object);

    rGeometry2* mpGeometryResource = nullptr;
    uGeometry2* mpGeometryUnit = nullptr;
    uScrollCollisionGeometry* mpScrUnit = nullptr;
    bool mFlgOwnerRegist = false;
    uModel* mpOwnerModel = nullptr;
    uScrollCollisionGeometryGroupModel* mpGroupModel = nullptr;
    bool mFlgGroupMode = false;

private:
    // Line L + 1 after the driving unit's line L, the last line at most; false for a driver in no
    // line or when the unit manager refuses the unit.
    bool addScrollUnit(uScrollCollisionGeometry* unit);
    void deleteOwnGeometryUnit();
};
