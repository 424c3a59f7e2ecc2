/*
 * Checks that geometry groups survive a trip through bytes and that spoiled input is refused.
 * Helpers build a resource in memory, save it to a byte vector and load that vector into a fresh
 * or an already filled resource, whose getters are then compared with the numbers the builders
 * chose. Refusal tests change either the objects before saving or the bytes after it. The two
 * resource kinds differ when a header is refused: rGeometry3 keeps the groups it held, while
 * rGeometry2Group ends with no member.
 */
#include "engine/collision/collision_object_resource.h"
#include "engine/collision/tests/copy_test_classes.h"
#include "engine/collision/units/geometry_group_resources.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/geometry/coordinate_bound.h"
#include "engine/model/model_unit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

// Named: the unity build joins this file's helpers with its neighbours'.
namespace geometry_group_resources_test {

using nCollision::cGeometryJoint;
using nCollision::cGeometryJointGroup;

// A refused save gives an empty vector, which a caller can tell from a saved resource by its size.
// The stream's position after saving is the number of bytes copied out.
template <class Resource> std::vector<u8> saved(Resource& r) {
    DvMemoryStream out;
    if (!r.save(&out))
        return {};
    const u8* b = out.getBuffer();
    return std::vector<u8>(b, b + out.tell());
}

// Taken by value, the bytes are this call's own copy and live as long as the stream that reads
// them, so the caller's vector can be loaded again or spoiled later.
template <class Resource> bool load(Resource& r, std::vector<u8> bytes) {
    DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return r.load(&in);
}

// Copies the four bytes instead of casting the pointer, since the offset need not be aligned for a
// u32. The caller keeps at + 4 within the vector.
u32 word(const std::vector<u8>& bytes, size_t at) {
    u32 v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// A group of `entries` sphere entries of radius `radius`.
cGeometryJointGroup* jointGroup(u32 entries, f32 radius) {
    auto* group = new cGeometryJointGroup;
    for (u32 i = 0; i < entries; ++i) {
        // The new entry has no shape yet and lands at index i, because the group started empty and
        // entries are appended; only then can it be given its sphere.
        group->addGeometry(nullptr, false);
        group->jointAt(i)->setGeometryType(GeomType::Sphere);
        static_cast<DvGeomSphere*>(group->jointAt(i)->mpGeometry)->mSphere.r = radius;
    }
    return group;
}

// Three groups (1, 2 and 3 entries, radii 1, 2, 3); ids 0 -> 2, 1 -> 0, 2 -> 1, 3 -> 3 (no group).
std::unique_ptr<rGeometry3> threeGroups() {
    auto r = std::make_unique<rGeometry3>();
    for (u32 i = 0; i < 3; ++i)
        r->mGroupArray.push(jointGroup(i + 1, static_cast<f32>(i + 1)));
    // The table needs its four slots before ids are set. setUniqueId takes the group index first
    // and the id second, so id 0 names group 2, the one with three entries of radius 3.
    r->resizeUniqueIdTable(4);
    const u32 ids[] = {2, 0, 1, 3};
    for (u32 i = 0; i < 4; ++i)
        r->setUniqueId(ids[i], i);
    r->mFlgEnableMotionSequence = 1;
    return r;
}

// The group must have a first entry holding a sphere, as jointGroup makes for any count above
// zero.
f32 firstRadius(const cGeometryJointGroup* group) {
    return static_cast<DvGeomSphere*>(group->jointAt(0)->mpGeometry)->mSphere.r;
}

TEST(Geometry3Resource, SavesAndLoadsGroupsAndIds) {
    auto r = threeGroups();
    const std::vector<u8> bytes = saved(*r);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(std::memcmp(bytes.data(), "geo3", 4), 0);
    EXPECT_EQ(word(bytes, 4), 2010111900u);

    rGeometry3 back;
    EXPECT_STREQ(back.getExt(), "geo3");
    ASSERT_TRUE(load(back, bytes));
    ASSERT_EQ(back.getGroupCount(), 3u);
    EXPECT_EQ(back.getUniqueIdCount(), 4u);
    EXPECT_EQ(back.mFlgEnableMotionSequence, 1);
    struct Case {
        u32 id;
        u32 entries; // 0: no group
    };
    // The id equal to the table count, and the table entry equal to the array length, name none.
    const Case cases[] = {{0, 3}, {1, 1}, {2, 2}, {3, 0}, {4, 0}, {0xFFFFFFFFu, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const cGeometryJointGroup* group = back.getGroupById(c.id);
        if (c.entries == 0) {
            EXPECT_EQ(group, nullptr);
            continue;
        }
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->getEntryCount(), c.entries);
        // In threeGroups the radius equals the entry count, so one number shows both that the
        // right group was reached and that its shapes came through.
        EXPECT_FLOAT_EQ(firstRadius(group), static_cast<f32>(c.entries));
    }
    EXPECT_EQ(back.getGroup(1)->getEntryCount(), 2u);
    // Index 3 equals the group count and 0xFFFFFFFF is the largest u32; both must give null
    // instead of reaching outside the array.
    EXPECT_EQ(back.getGroup(3), nullptr);
    EXPECT_EQ(back.getGroup(0xFFFFFFFFu), nullptr);
}

// A shape float that is NaN, infinite or past the coordinate bound makes the casts against it NaN
// or overflow: the load is refused.
TEST(Geometry3Resource, RefusesShapesWithNonFiniteFloats) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
    struct Case {
        const char* name;
        f32 radius;
        f32 x; // the centre's x
        bool loads;
    } const cases[] = {{"finite", 2.0f, 1e6f, true},
                       {"NaN radius", nan, 0.0f, false},
                       {"infinite radius", inf, 0.0f, false},
                       {"NaN centre", 1.0f, nan, false},
                       {"infinite centre", 1.0f, -inf, false},
                       // Finite but past the coordinate bound: the casts would overflow.
                       {"radius near the float maximum", 3e38f, 0.0f, false},
                       {"centre past the bound", 1.0f, -1.0001e8f, false},
                       {"a shape just inside the bound", 1.0f, kCoordinateBound - 16.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = threeGroups();
        // The changed sphere is the last entry of the middle group, so a check that looked only at
        // the first group or the first entry would miss it.
        auto* sphere = static_cast<DvGeomSphere*>(r->getGroup(1)->jointAt(1)->mpGeometry);
        sphere->mSphere.r = c.radius;
        sphere->mSphere.pos.x = c.x;
        const std::vector<u8> bytes = saved(*r);
        ASSERT_FALSE(bytes.empty());
        rGeometry3 back;
        EXPECT_EQ(load(back, bytes), c.loads);
        // A refused load leaves a fresh resource empty, without even the first group, whose shapes
        // were fine.
        EXPECT_EQ(back.getGroupCount(), c.loads ? 3u : 0u);
    }
}

TEST(Geometry3Resource, VersionCheckedAndReloadAfterUnload) {
    auto r = threeGroups();
    std::vector<u8> bytes = saved(*r);
    rGeometry3 back;
    ASSERT_TRUE(load(back, bytes));
    // The "geo2" number is refused; what was loaded stays.
    std::vector<u8> wrong = bytes;
    const u32 geo2Version = 201032100u;
    std::memcpy(&wrong[4], &geo2Version, 4);
    EXPECT_FALSE(load(back, wrong));
    EXPECT_EQ(back.getGroupCount(), 3u);
    wrong = bytes;
    wrong[0] = 'x';
    EXPECT_FALSE(load(back, wrong));
    EXPECT_EQ(back.getGroupCount(), 3u);

    // After an unload the stream fills the emptied array; its table replaces the old one.
    back.unload();
    EXPECT_EQ(back.getGroupCount(), 0u);
    // unload empties the groups but not the table: the four ids remain until the next load
    // replaces them.
    EXPECT_EQ(back.getUniqueIdCount(), 4u);
    // Differs from the first resource in group count, entry count and table length, so a value
    // left over from the earlier load would show.
    rGeometry3 other;
    other.mGroupArray.push(jointGroup(5, 9.0f));
    other.resizeUniqueIdTable(1);
    other.setUniqueId(0, 0);
    ASSERT_TRUE(load(back, saved(other)));
    ASSERT_EQ(back.getGroupCount(), 1u);
    EXPECT_EQ(back.getUniqueIdCount(), 1u);
    EXPECT_EQ(back.getGroupById(0)->getEntryCount(), 5u);
    EXPECT_EQ(back.getGroupById(1), nullptr);
}

TEST(Geometry3Resource, RefusesObjectsOfOtherClasses) {
    struct Case {
        const char* name;
        void (*spoil)(rGeometry3&);
    };
    // Each case puts an object or a class where the load accepts only other kinds. Saving still
    // writes it; the refusal is the load's work, and the good groups go with it.
    const Case cases[] = {
        {"a unit as an entry's free object",
         [](rGeometry3& r) { r.getGroup(0)->jointAt(0)->mpFreeObject = new uModel; }},
        {"a resource as a group's free object",
         [](rGeometry3& r) { r.getGroup(1)->mpFreeObject = new rCollisionObj; }},
        {"a unit class for the free objects to come",
         [](rGeometry3& r) { r.getGroup(1)->mGeometryFreeObjectDTI.setRecord(&uModel::sDTI); }},
        {"a leaf in the group array", [](rGeometry3& r) { r.mGroupArray.push(new CopyLeaf); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = threeGroups();
        c.spoil(*r);
        const std::vector<u8> bytes = saved(*r);
        ASSERT_FALSE(bytes.empty());
        rGeometry3 back;
        EXPECT_FALSE(load(back, bytes));
        EXPECT_EQ(back.getGroupCount(), 0u);
    }
}

// Three members with one, two and three sphere entries.
std::unique_ptr<rGeometry2Group> threeMembers() {
    auto group = std::make_unique<rGeometry2Group>();
    for (u32 m = 0; m < 3; ++m) {
        auto* member = new rGeometry2;
        member->mpGeometry = new rGeometry2::cGeometryArray;
        for (u32 i = 0; i <= m; ++i) {
            member->mpGeometry->addGeometry(nullptr, false);
            member->mpGeometry->getGeometry(i)->setGeometryType(GeomType::Sphere);
            // Ten times the member plus the entry gives each entry a number of its own: member 2
            // holds 20, 21 and 22.
            member->mpGeometry->getGeometry(i)->mJointNo0 = static_cast<u8>(10 * m + i);
        }
        group->mGeometryResourceArray.push(member);
    }
    return group;
}

TEST(Geometry2GroupResource, MembersLoadWithTheirParent) {
    auto group = threeMembers();
    const std::vector<u8> bytes = saved(*group);
    ASSERT_GT(bytes.size(), 8u);
    rGeometry2Group back;
    EXPECT_STREQ(back.getExt(), "geog");
    ASSERT_TRUE(load(back, bytes));
    ASSERT_EQ(back.getMemberCount(), 3u);
    for (u32 m = 0; m < 3; ++m) {
        SCOPED_TRACE(m);
        const rGeometry2* member = back.getMember(m);
        ASSERT_NE(member, nullptr);
        EXPECT_TRUE(member->hasParentResource());
        EXPECT_EQ(member->getParentResource(), &back);
        ASSERT_EQ(member->getGeometryCount(), m + 1);
        // The last entry of member m has index m, so its number is 10 * m + m: 0, 11 and 22.
        EXPECT_EQ(member->getGeometryArray()->getGeometry(m)->mJointNo0, 11 * m);
        EXPECT_NE(member->getGeometryArray()->getAttachGeometry(0), nullptr);
    }
    EXPECT_EQ(back.getMember(3), nullptr);
    // Saved again and loaded, the same members.
    const std::vector<u8> again = saved(back);
    // Equal bytes show that the load lost nothing of what the save writes.
    EXPECT_EQ(again, bytes);
    rGeometry2Group third;
    ASSERT_TRUE(load(third, again));
    EXPECT_EQ(third.getMemberCount(), 3u);
    EXPECT_EQ(third.getMember(2)->getGeometryCount(), 3u);
}

TEST(Geometry2GroupResource, NeverLoadedGroupSavesItsHeader) {
    rGeometry2Group group;
    const std::vector<u8> bytes = saved(group);
    ASSERT_GE(bytes.size(), 8u);
    // Stored low byte first, 0x676F6567 is the letters g, e, o, g, which the next check compares
    // as text.
    EXPECT_EQ(word(bytes, 0), 0x676F6567u);
    EXPECT_EQ(std::memcmp(bytes.data(), "geog", 4), 0);
    EXPECT_EQ(word(bytes, 4), 201030400u);
    rGeometry2Group back;
    ASSERT_TRUE(load(back, bytes));
    EXPECT_EQ(back.getMemberCount(), 0u);
    EXPECT_EQ(back.mMagic, rGeometry2Group::kMagic);
}

TEST(Geometry2GroupResource, RefusedLoadsKeepNoMember) {
    struct Case {
        const char* name;
        void (*spoilGroup)(rGeometry2Group&);
        void (*spoilBytes)(std::vector<u8>&);
    };
    // spoilGroup acts on the objects before saving and spoilBytes on the bytes after it; a case
    // sets one and leaves the other null.
    const Case cases[] = {
        {"version of geo2", nullptr, [](std::vector<u8>& b) { std::memcpy(&b[4], "\xA4\x81\xFB\x0B", 4); }},
        {"cut short", nullptr, [](std::vector<u8>& b) { b.resize(b.size() - 5); }},
        {"a leaf as a member", [](rGeometry2Group& g) { g.mGeometryResourceArray.push(new CopyLeaf); },
         nullptr},
        {"a group as a member",
         [](rGeometry2Group& g) { g.mGeometryResourceArray.push(new rGeometry2Group); }, nullptr},
        {"another resource as a member",
         [](rGeometry2Group& g) { g.mGeometryResourceArray.push(new rCollisionObj); }, nullptr},
        {"a unit as an entry's addon",
         [](rGeometry2Group& g) {
             g.getMember(1)->getGeometryArray()->getGeometry(0)->mpAddonObject = new uModel;
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto group = threeMembers();
        if (c.spoilGroup)
            c.spoilGroup(*group);
        std::vector<u8> bytes = saved(*group);
        ASSERT_FALSE(bytes.empty());
        if (c.spoilBytes)
            c.spoilBytes(bytes);
        rGeometry2Group back;
        // A good load first fills three members, so the count of zero afterwards shows that the
        // refused load also dropped what was held.
        ASSERT_TRUE(load(back, saved(*threeMembers())));
        EXPECT_FALSE(load(back, bytes));
        EXPECT_EQ(back.getMemberCount(), 0u);
    }
}

} // namespace geometry_group_resources_test
