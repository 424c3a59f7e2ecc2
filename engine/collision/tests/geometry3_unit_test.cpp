/*
 * Checks how a geometry unit takes one group of shapes out of a shared resource and keeps it in
 * step with a model and a collider node. The helpers build a resource whose groups differ in entry
 * count and radius, so either number tells which group was picked. Choosing a group by id or
 * position fills the unit's own copy; move() then places that copy by the model's matrix and
 * passes the placed shapes to the node. Origin shifts are tested on the copy directly, without
 * move().
 */
#include "engine/app/resource/resource_manager.h"
#include "engine/collision/units/geometry3_unit.h"
#include "engine/collision/units/geometry_group_resources.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/model_unit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Named: the unity build joins this file's helpers with its neighbours'.
namespace geometry3_unit_test {

using nCollision::cCollisionNodeObject;
using nCollision::cGeometryExpansion;
using nCollision::cGeometryJoint;
using nCollision::cGeometryJointGroup;

Vector3 v(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

// The cast is unchecked, so the shape must be a sphere.
Vector3 centreOf(const DvGeometry* shape) {
    const SphereRecord& s = static_cast<const DvGeomSphere*>(shape)->mSphere;
    return v(s.pos.x, s.pos.y, s.pos.z);
}

// A group of `count` spheres of radius `radius`, sphere i at (i, 0, 0) on the model's own frame,
// each entry and the group with a free object.
cGeometryJointGroup* newGroup(u32 count, f32 radius) {
    auto* group = new cGeometryJointGroup;
    for (u32 i = 0; i < count; ++i) {
        const s32 at = group->addGeometry(nullptr, false);
        cGeometryJoint* entry = group->jointAt(static_cast<u32>(at));
        entry->setGeometryType(GeomType::Sphere);
        static_cast<DvGeomSphere*>(entry->mpGeometry)->mSphere = {Float3{static_cast<f32>(i), 0, 0}, radius};
        // Called after the sphere is written in place, since a plain assignment tells the entry
        // nothing.
        entry->onGeometryChanged();
        entry->mAttachMode = nCollision::kAttachModel;
        // A separate object per entry lets the node test tell free objects apart by pointer.
        entry->mpFreeObject = new DvArray;
    }
    group->mpFreeObject = new DvArray;
    return group;
}

// Groups of 1, 2 and 3 entries (radius 1, 2, 3) and the ids 0 -> group 2, 1 -> group 0, 2 -> past
// the groups.
rGeometry3* newResource() {
    auto* resource = new rGeometry3;
    for (u32 i = 0; i < 3; ++i)
        resource->mGroupArray.push(newGroup(i + 1, static_cast<f32>(i + 1)));
    DvPropertyList list;
    resource->registerProperties(&list);
    // The id table is filled through its property: the count is set first, then mIndex picks the
    // element that setU32 writes.
    DvProperty* table = list.find(PropertyType::U32, "UniqueIDTable");
    EXPECT_NE(table, nullptr);
    // EXPECT does not stop the function, and ASSERT cannot be used where a value is returned, so
    // null is tested again here.
    if (table != nullptr) {
        table->setCount(3);
        const u32 ids[] = {2, 0, 5};
        for (u32 i = 0; i < 3; ++i) {
            table->mIndex = i;
            table->setU32(ids[i]);
        }
    }
    return resource;
}

// Members are destroyed in reverse order after TearDown, so the unit goes before the model and the
// resource manager declared above it.
struct Geometry3Unit : ::testing::Test {
    void SetUp() override {
        model.setBeFlag(cUnit::kBeAlive);
        // Row 3 holds the translation: a sphere at local x = 2 lands at 102.
        model.mWmat.m[3][0] = 100.0f;
        resource = newResource();
    }
    void TearDown() override { cResource::release(resource); }

    // Gives 0 when there is no first shape, which no group built here can match, as radii start at
    // 1.
    f32 radiusOfFirst() const {
        const DvGeometry* shape = unit.mGeometryGroup.getGeometryAt(0);
        return shape != nullptr ? static_cast<const DvGeomSphere*>(shape)->mSphere.r : 0.0f;
    }

    std::unique_ptr<sResource> resources = std::make_unique<sResource>();
    uModel model;
    rGeometry3* resource = nullptr;
    uGeometry3 unit;
};

TEST_F(Geometry3Unit, TheGroupIsChosenByIdOrByPositionAndKeptOnABadChoice) {
    unit.setAttachModel(&model);
    unit.setResource(resource);
    // One reference is the fixture's, released in TearDown, and one is the unit's.
    EXPECT_EQ(resource->mRefCount, 2);
    // No choice yet: nothing restored.
    EXPECT_EQ(unit.mGeometryGroup.getEntryCount(), 0u);

    // Id 0 reads table entry 2, the third group: three entries of radius 3.
    unit.setUseGroupID(0);
    EXPECT_EQ(unit.mUseGroupID, 0);
    EXPECT_EQ(unit.mGeometryGroup.getEntryCount(), 3u);
    EXPECT_EQ(radiusOfFirst(), 3.0f);
    // The model stays, and the copy follows it.
    EXPECT_EQ(unit.getAttachModel(), &model);
    unit.move();
    EXPECT_EQ(centreOf(unit.mGeometryGroup.jointAt(2)->mpAttachGeometry).x, 102.0f);

    // An id whose entry is past the groups, and one past the table: refused.
    for (s32 bad : {2, 3, -1}) {
        unit.setUseGroupID(bad);
        EXPECT_EQ(unit.mUseGroupID, 0) << bad;
    }
    EXPECT_EQ(unit.mGeometryGroup.getEntryCount(), 3u);

    // The position is stored but not used while ids choose, nor when the mode changes.
    unit.setUseGroupIndex(1);
    EXPECT_EQ(unit.mUseGroupIndex, 1);
    EXPECT_EQ(unit.mGeometryGroup.getEntryCount(), 3u);
    // A plain field write, so the copy stays as it is until the restore event fires below.
    unit.mFlgUseGroupID = false;
    EXPECT_EQ(unit.mGeometryGroup.getEntryCount(), 3u);
    DvPropertyList list;
    unit.registerProperties(&list);
    DvProperty* restore = list.find(PropertyType::Event, "RestoreGeometry");
    ASSERT_NE(restore, nullptr);
    // Position 1, stored earlier, now takes effect: two entries of radius 2.
    restore->fireEvent();
    EXPECT_EQ(unit.mGeometryGroup.getEntryCount(), 2u);
    EXPECT_EQ(radiusOfFirst(), 2.0f);

    // Positions run from 0 to 2, so 3 is the first one refused and the stored 1 stays.
    unit.setUseGroupIndex(3);
    EXPECT_EQ(unit.mUseGroupIndex, 1);
    unit.setUseGroupIndex(0);
    EXPECT_EQ(unit.mGeometryGroup.getEntryCount(), 1u);

    // The copy stays when the resource goes.
    unit.setResource(nullptr);
    EXPECT_EQ(resource->mRefCount, 1);
    EXPECT_EQ(unit.mGeometryGroup.getEntryCount(), 1u);
    EXPECT_EQ(unit.getSelectedGroup(), nullptr);
}

TEST_F(Geometry3Unit, TheColliderNodeMirrorsTheGroupWithTheUserObjectsOfTheMode) {
    // These two mark the node's state before move(); mode 1 must leave both in place.
    DvObject* oldEntryObject = new DvArray;
    DvObject* oldNodeObject = new DvArray;
    const struct {
        u32 mode;
        bool entries; // the node entries' user objects are the group entries
        bool freeObjects;
    } cases[] = {{0, true, false}, {2, false, true}, {1, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        uGeometry3 u;
        u.setAttachModel(&model);
        u.setResource(resource);
        u.setUseGroupID(0); // three entries
        auto* node = new cCollisionNodeObject;
        // Five entries against the group's three, so move() has to drop the surplus as well as
        // overwrite.
        for (u32 i = 0; i < 5; ++i)
            node->setGeometryInfo(nullptr, 0, i, oldEntryObject, false, false);
        node->setUserDataObject(oldNodeObject);
        u.setColliderNode(node);
        u.mUserPtrUseMode = c.mode;
        u.move();
        ASSERT_EQ(node->getEntryCount(), 3u);
        for (u32 i = 0; i < 3; ++i) {
            cGeometryJoint* entry = u.mGeometryGroup.jointAt(i);
            EXPECT_EQ(node->getGeometryAt(i), entry->mpAttachGeometry);
            DvObject* want = c.entries       ? static_cast<DvObject*>(entry)
                             : c.freeObjects ? entry->mpFreeObject
                                             : oldEntryObject;
            EXPECT_EQ(node->getGeometryUserObject(i), want);
        }
        DvObject* wantNode = c.entries       ? static_cast<DvObject*>(&u.mGeometryGroup)
                             : c.freeObjects ? u.mGeometryGroup.mpFreeObject
                                             : oldNodeObject;
        EXPECT_EQ(node->mpUserDataPtr, wantNode);
        // The node borrows the world shapes: the next frame's shapes are the same objects.
        model.mWmat.m[3][0] += 1.0f;
        u.move();
        // Sphere 0 sits at local x = 0, so its world x equals the model's. The model is shared by
        // the cases and its x grows by 1 in each, hence no fixed number.
        EXPECT_EQ(centreOf(node->getGeometryAt(0)).x, model.mWmat.m[3][0]);
    }
    // Deleted only after the loop, because the mode 1 node still points at them during its case.
    delete oldEntryObject;
    delete oldNodeObject;
}

TEST_F(Geometry3Unit, AnOriginShiftMovesOnlyAGroupWithoutModel) {
    const struct {
        bool model;
        Vector3 origin;
        Vector3 centre; // of the first sphere, first at (0, 0, 0), moved once before by (1, 2, 3)
    } cases[] = {
        {false, v(0, 0, 0), v(6, 2, 3)},
        {false, v(100, 0, 50), v(100, 0, 50)},
        {true, v(0, 0, 0), v(1, 2, 3)},
        {true, v(100, 0, 50), v(1, 2, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " " << c.origin.x);
        uGeometry3 u;
        u.setResource(resource);
        u.setUseGroupID(0);
        Vector3 first = v(1, 2, 3), none = v(0, 0, 0);
        u.shiftOrigin(first, none);
        // Attached only after the first shift; with a model already set, that shift would be
        // ignored and the centre would still be (0, 0, 0).
        if (c.model)
            u.setAttachModel(&model);
        Vector3 offset = v(5, 0, 0), origin = c.origin;
        u.shiftOrigin(offset, origin);
        const Vector3 got = centreOf(u.mGeometryGroup.getGeometryAt(0));
        EXPECT_FLOAT_EQ(got.x, c.centre.x);
        EXPECT_FLOAT_EQ(got.y, c.centre.y);
        EXPECT_FLOAT_EQ(got.z, c.centre.z);
    }
}

} // namespace geometry3_unit_test
