#pragma once

// The units that put a geometry resource's shapes into the scene: each holds its own copy of the
// resource's node, binds it to an owner model and brings the world shapes up to date every frame.
// A group unit makes one geometry unit per member of a group resource and drives them, spread over
// the delayed-job threads when there are many. They draw nothing and register nothing with the
// collider: the collider and scroll-collision units read their nodes.

#include "engine/app/unit/unit.h"
#include "engine/collision/live_handle.h"
#include "engine/collision/scroll_filters.h"
#include "engine/collision/units/geometry_resource.h"
#include "engine/core/containers/array_ex.h"
#include "engine/core/reflection/dti_object.h"

class rGeometry2Group;
class uGeometry2Group;

// The common base of the geometry units and their collider units.
class uGeometry2Base : public cUnit {
    DV_DECLARE_ABSTRACT_CLASS(uGeometry2Base)
public:
    uGeometry2Base() = default;
    ~uGeometry2Base() override = default;
};

class uGeometry2 : public uGeometry2Base {
    DV_DECLARE_CLASS(uGeometry2)
public:
    uGeometry2();
    // Releases a referenced resource; the node deletes its entries and addon.
    ~uGeometry2() override;

    void registerProperties(DvPropertyList* list) override;
    void init() override {}
    // Kills the unit once its registered owner is gone; else the node's update.
    void move() override;
    // Only a unit that follows no owner: see the source for the two vectors.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    // Copies the resource's node again and binds it to the owner; nothing without a resource node.
    virtual void reload();

    void setOwner(DvObject* owner);
    // A resource that belongs to a group resource is not referenced. Always true.
    bool setResource(rGeometry2* resource);
    void setGroupUnit(uGeometry2Group* group) { mpGeometryGroupUnit = group; }
    rGeometry2* getResource() const { return mpRGeometry2; }
    uGeometry2Group* getGroupUnit() const { return mpGeometryGroupUnit; }

    u32 getGeometryCount() const { return mGeometryArray.getEntryCount(); }
    // Null past the entries.
    DvGeometry* getWorldShape(u32 index) const;
    DvObject* getEntryAddon(u32 index) const;
    DvObject* getNodeAddon() const { return mGeometryArray.mpAddonObject; }
    rGeometry2::cGeometryArray& getGeometryArray() { return mGeometryArray; }
    const rGeometry2::cGeometryArray& getGeometryArray() const { return mGeometryArray; }
    bool isGeometryActive() const { return mGeometryArray.isActive(); }
    void setGeometryActive(bool active) { mGeometryArray.setActive(active); }

    nCollisionUtil::cOwnerSystem mOwnerSystem;
    rGeometry2::cGeometryArray mGeometryArray;
    rGeometry2* mpRGeometry2 = nullptr;
    uGeometry2Group* mpGeometryGroupUnit = nullptr;
    // Collider units find the unit by it while it lives; a reload renews it.
    nCollisionUtil::cLiveHandle mHandle{this};

private:
    // Kept from the time it was set: a group resource may have deleted its member since.
    bool holdsReference() const { return mpRGeometry2 != nullptr && mHoldsReference; }

    bool mHoldsReference = false;
};

class uGeometry2Group : public uGeometry2Base {
    DV_DECLARE_CLASS(uGeometry2Group)
public:
    static constexpr u32 kDefaultMinGroupCount = 10;

    uGeometry2Group();
    // Releases the resource; the array deletes the members.
    ~uGeometry2Group() override;

    void registerProperties(DvPropertyList* list) override;
    void init() override {}
    // More members than the minimum group count are moved as delayed jobs (a few jobs a delayed-job
    // thread, each of a run of members), the caller waiting for every one of them; fewer on the
    // calling thread.
    void move() override;
    void lateMove() override;
    void prepareDraw() override;
    void draw(cDraw* recorder) override;
    // Makes or deletes members (from the end) until there is one per resource member, then gives
    // each its resource member.
    virtual void reload();

    void setOwner(DvObject* owner);
    // Always true; null deletes the members.
    bool setResource(rGeometry2Group* resource);
    rGeometry2Group* getResource() const { return mpResource; }
    // Null past the members.
    uGeometry2* getMember(u32 index) const;
    u32 getMemberCount() const { return mGeometryGroupArray.getLength(); }
    void moveMember(u32 index);
    // The members' "Disp", which ignores its value.
    void drawOn();
    void drawOff();

    nCollisionUtil::cOwnerSystem mOwnerSystem;
    DvCollisionUtil::DvArrayEx mGeometryGroupArray;
    rGeometry2Group* mpResource = nullptr;
    DvCollisionUtil::DvDtiSelecter mClassSelecter;
    u64* mpJobTickets = nullptr;
    u32 mJobTicketCount = 0;
    bool mFlgMultiThread = true;
    u32 mMinGroupCount = kDefaultMinGroupCount;

private:
    // One ticket per member; false (no array) when memory is short.
    bool resizeTickets(u32 count);
    void freeTickets();
    // False when the moves cannot go to the delayed-job threads.
    bool moveOnJobThreads(u32 count);
};
