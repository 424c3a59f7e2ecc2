#include "engine/app/resource/resource_manager.h"
#include "engine/collision/units/geometry_units.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/model_unit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// Named: the unity build joins this file's helpers with its neighbours'.
namespace geometry_units_test {

Vector3 v(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

Matrix44 translation(f32 x, f32 y, f32 z) {
    return Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
}

// A sphere of radius 1 at `centre` attached by the joint frame of joint number `joint`.
void addSphere(rGeometry2::cGeometryArray& node, const Vector3& centre, u8 joint) {
    const s32 at = node.addGeometry(nullptr, false);
    ASSERT_GE(at, 0);
    rGeometry2::cGeometry* entry = node.getGeometry(static_cast<u32>(at));
    ASSERT_NE(entry, nullptr);
    entry->setGeometryType(GeomType::Sphere);
    static_cast<DvGeomSphere*>(entry->mpGeometry)->mSphere = {Float3{centre.x, centre.y, centre.z}, 1.0f};
    entry->onGeometryChanged();
    entry->mAttachMode = rGeometry2::kAttachJointFrame;
    entry->mJointNo0 = joint;
}

// A resource of `count` spheres at (i, 0, 0) on joint i (mod the joints).
rGeometry2* newResource(u32 count, u32 joints) {
    auto* resource = new rGeometry2;
    resource->mpGeometry = new rGeometry2::cGeometryArray;
    for (u32 i = 0; i < count; ++i)
        addSphere(*resource->mpGeometry, v(static_cast<f32>(i), 0, 0), static_cast<u8>(i % joints));
    return resource;
}

Vector3 centreOf(const DvGeometry* shape) {
    const SphereRecord& s = static_cast<const DvGeomSphere*>(shape)->mSphere;
    return v(s.pos.x, s.pos.y, s.pos.z);
}

void expectAt(const Vector3& got, const Vector3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

// A resource manager for the reference counts and a model with four joints, joint number n at
// (0, 10 n, 0).
struct GeometryUnits : ::testing::Test {
    void SetUp() override {
        model.setBeFlag(cUnit::kBeAlive);
        for (u32 i = 0; i < 4; ++i) {
            joints[i].mWorldMatrix = translation(0, 10.0f * static_cast<f32>(i), 0);
            model.mJointTable[i] = static_cast<u8>(i);
        }
        model.mpJoint = joints;
        model.mJointNum = 4;
    }

    std::unique_ptr<sResource> resources = std::make_unique<sResource>();
    uModel model;
    uModel::Joint joints[4];
};

TEST_F(GeometryUnits, AUnitFollowsItsOwnerAndListsItsShapes) {
    rGeometry2* resource = newResource(2, 4);
    resource->mpGeometry->mpAddonObject = new DvArray;
    uGeometry2 unit;
    unit.setResource(resource);
    ASSERT_EQ(unit.getGeometryCount(), 2u);
    // Its own copy: the resource's entries stay unattached.
    EXPECT_NE(unit.getWorldShape(0), resource->mpGeometry->getAttachGeometry(0));
    EXPECT_NE(unit.getNodeAddon(), nullptr);
    EXPECT_NE(unit.getNodeAddon(), resource->mpGeometry->mpAddonObject);
    EXPECT_EQ(unit.getEntryAddon(0), nullptr);
    EXPECT_EQ(unit.getWorldShape(2), nullptr);
    EXPECT_EQ(unit.getEntryAddon(2), nullptr);
    EXPECT_EQ(unit.getWorldShape(0xFFFFFFFFu), nullptr);

    unit.setOwner(&model);
    expectAt(centreOf(unit.getWorldShape(0)), v(0, 0, 0));
    expectAt(centreOf(unit.getWorldShape(1)), v(1, 10, 0));
    // Each move follows the joints.
    joints[1].mWorldMatrix = translation(5, 20, 0);
    unit.move();
    expectAt(centreOf(unit.getWorldShape(1)), v(6, 20, 0));

    // "Num" and "Active" through the property list.
    DvPropertyList list;
    unit.registerProperties(&list);
    DvProperty* num = list.find(PropertyType::U32, "Num");
    DvProperty* active = list.find(PropertyType::Bool, "Active");
    ASSERT_NE(num, nullptr);
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(num->getU32(), 2u);
    active->setU8(0);
    EXPECT_FALSE(unit.isGeometryActive());
    cResource::release(resource);
}

TEST_F(GeometryUnits, AUnitKillsItselfOnlyOnceARegisteredOwnerIsGone) {
    rGeometry2* resource = newResource(1, 4);
    const struct {
        bool registered;
        bool ownerKilled;
        u32 state;
    } cases[] = {
        {true, true, cUnit::kBeKill},
        {true, false, cUnit::kBeAlive},
        {false, false, cUnit::kBeAlive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.registered << c.ownerKilled);
        uModel owner;
        owner.setBeFlag(cUnit::kBeAlive);
        uGeometry2 unit;
        unit.setBeFlag(cUnit::kBeAlive);
        unit.setResource(resource);
        if (c.registered)
            unit.setOwner(&owner);
        if (c.ownerKilled)
            owner.kill();
        unit.move();
        EXPECT_EQ(unit.getBeFlag(), c.state);
    }
    cResource::release(resource);
}

TEST_F(GeometryUnits, AnOriginShiftMovesOnlyAUnitWithoutOwner) {
    rGeometry2* resource = newResource(1, 4);
    const Vector3 offset = v(5, 0, 0);
    const struct {
        bool owner;
        Vector3 origin;
        Vector3 centre; // of the local sphere, first at (0, 0, 0), moved once before by (1, 2, 3)
    } cases[] = {
        {false, v(0, 0, 0), v(6, 2, 3)},       // relative: moved on by the offset
        {false, v(100, 0, 50), v(100, 0, 50)}, // absolute: the resource's place plus the origin
        {true, v(0, 0, 0), v(1, 2, 3)},        // its owner moves it
        {true, v(100, 0, 50), v(1, 2, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.owner << " " << c.origin.x);
        uGeometry2 unit;
        unit.setResource(resource);
        Vector3 first = v(1, 2, 3), none = v(0, 0, 0);
        unit.shiftOrigin(first, none);
        if (c.owner)
            unit.setOwner(&model);
        Vector3 shift = offset, origin = c.origin;
        unit.shiftOrigin(shift, origin);
        expectAt(centreOf(unit.getGeometryArray().getShape(0)), c.centre);
    }
    cResource::release(resource);
}

} // namespace geometry_units_test
