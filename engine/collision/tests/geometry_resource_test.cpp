/*
 * Checks how a geometry entry turns its local shape into a world shape and back, and how the node
 * and resource holding such entries are switched, copied, saved and loaded. An entry takes its
 * frame from the attached model or one of its joints, as its attach mode says, and update writes
 * the result into the entry's world copy and its box. The sequence tests drive the node's active
 * flag from motion keys. The stream tests spoil objects or bytes and expect a refused load to
 * leave no node behind.
 */
#include "engine/collision/collision_object_resource.h"
#include "engine/collision/tests/copy_test_classes.h"
#include "engine/collision/tests/jointed_model.h"
#include "engine/collision/units/geometry_resource.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/model/model_unit.h"
#include "tests/fixtures/model/sequence_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Named: the unity build joins this file's helpers with its neighbours'.
namespace geometry_resource_test {

using Entry = rGeometry2::cGeometry;
using Node = rGeometry2::cGeometryArray;

Vector3 v(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

// Compares x, y and z only, so w may differ without failing a test. The tolerance leaves room for
// the rounding of the matrix products.
void expectAt(const Vector3& got, const Vector3& want, f32 tol = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

Vector3 centreOf(const SphereRecord& s) {
    return v(s.pos.x, s.pos.y, s.pos.z);
}

// The stream's position marks the end of the data. Where a StreamWriter filled the stream, it must
// be flushed first, or the bytes still in its buffer would be missing.
std::vector<u8> bytesOf(DvMemoryStream& out) {
    const u8* b = out.getBuffer();
    return std::vector<u8>(b, b + out.tell());
}

// An empty vector stands for a refused save, so a test that expects a refused load first asserts
// that there was something to load.
template <class Resource> std::vector<u8> savedBytes(Resource& r) {
    DvMemoryStream out;
    if (!r.save(&out))
        return {};
    return bytesOf(out);
}

// The bytes are a copy that lives as long as the stream, so one good vector can serve several
// loads.
template <class Resource> bool loadBytes(Resource& r, std::vector<u8> bytes) {
    DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return r.load(&in);
}

// Overwrites four bytes in place without changing the length; at + 4 must lie within the vector,
// and at need not be aligned.
void put32At(std::vector<u8>& bytes, size_t at, u32 value) {
    std::memcpy(&bytes[at], &value, 4);
}

struct Geo2Model : JointedModel {};

// addGeometry gives the index of the entry it appended, which is then looked up again. Setting the
// type makes both the local shape and its world copy, so the entry can be attached and updated at
// once. The result is null if the lookup finds nothing.
Entry* addEntry(Node& node, u32 type) {
    const s32 at = node.addGeometry(nullptr, false);
    Entry* entry = node.getGeometry(static_cast<u32>(at));
    if (entry)
        entry->setGeometryType(type);
    return entry;
}

// The entry must already hold a sphere; the cast does not check it.
void setSphere(Entry& e, const Vector3& c, f32 r) {
    static_cast<DvGeomSphere*>(e.mpGeometry)->mSphere = {Float3{c.x, c.y, c.z}, r};
}

// A resource with a sphere on joint 0, an OBB following the model, and a capsule with an addon.
rGeometry2* threeShapes() {
    // The caller owns the result. The values differ from a new entry's defaults (scale 1, joints
    // 255), so a copy or a load that skipped a field would show.
    auto* r = new rGeometry2;
    r->mpGeometry = new Node;
    Entry* sphere = addEntry(*r->mpGeometry, GeomType::Sphere);
    setSphere(*sphere, v(1, 2, 3), 0.5f);
    sphere->mAttachMode = rGeometry2::kAttachJointFrame;
    sphere->mJointNo0 = 0;
    Entry* box = addEntry(*r->mpGeometry, GeomType::OBB);
    box->mScale = 0;
    Entry* capsule = addEntry(*r->mpGeometry, GeomType::Capsule);
    auto* leaf = new CopyLeaf;
    leaf->value = 77;
    // The entry owns the addon from here on and frees it with itself. Of the three entries only
    // this one, at index 2, has an addon.
    capsule->mpAddonObject = leaf;
    capsule->mJointNo1 = 1;
    r->mpGeometry->mFlgEnableSequence = 1;
    r->mpGeometry->mMotionListIndex = 2;
    r->mpGeometry->mSequenceIndex = 1;
    r->mpGeometry->mTargetSequenceBitIndex = 5;
    return r;
}

TEST(GeometryResource, NewEntryAndNodeDefaults) {
    Node node;
    EXPECT_EQ(node.getEditClass(), &Entry::sDTI);
    Entry* entry = addEntry(node, GeomType::Sphere);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mAttachMode, 0);
    EXPECT_EQ(entry->mJointNo0, 255);
    EXPECT_EQ(entry->mJointNo1, 255);
    EXPECT_EQ(entry->mScale, 1);
    // The world copy is a shape of the local shape's class, not the shape itself.
    ASSERT_NE(node.getAttachGeometry(0), nullptr);
    EXPECT_NE(node.getAttachGeometry(0), node.getShape(0));
    EXPECT_EQ(node.getAttachGeometry(0)->mType, GeomType::Sphere);
    // Index 1 is one past the only entry and 1000 is far beyond it; each getter must answer null
    // for both.
    for (u32 missing : {1u, 1000u}) {
        EXPECT_EQ(node.getShape(missing), nullptr);
        EXPECT_EQ(node.getAttachGeometry(missing), nullptr);
        EXPECT_EQ(node.getAddonObject(missing), nullptr);
    }
    // No motion of these tests has the number 0xFFFF, so the first sequence update sees a change
    // of motion and scans the keys from frame 0.
    EXPECT_EQ(node.mLastMotionNo, 0xFFFFu);

    rGeometry2 r;
    EXPECT_STREQ(r.getExt(), "geo2");
    EXPECT_EQ(r.mAttr, 22u);
    EXPECT_EQ(r.getGeometryArray(), nullptr);
    EXPECT_EQ(r.getGeometryCount(), 0u);
    EXPECT_FALSE(r.hasParentResource());
    // Any non-null resource will do as the parent, so the resource names itself.
    r.setParentResource(&r);
    EXPECT_TRUE(r.hasParentResource());
}

TEST(GeometryResource, RegisteredPropertiesInOrder) {
    Entry entry;
    entry.setGeometryType(GeomType::Sphere);
    entry.mpAddonObject = new CopyLeaf;
    DvPropertyList list;
    entry.registerProperties(&list);
    std::vector<std::string> names;
    // Walking from first along mpNewer gives the properties in the order they were registered.
    // Entries without a name are skipped, so only the order of the named ones is compared.
    for (const DvProperty* p = list.first(); p; p = p->mpNewer)
        if (p->mName && *p->mName)
            names.push_back(p->mName);
    const std::vector<std::string> head = {"WorldGeometry", "WorldGeometry[Sphere]",
                                           "Scale",         "AttachInfo",
                                           "mAttachMode",   "Joint",
                                           "mJointNo0",     "mJointNo1",
                                           "AddonInfo",     "Addon",
                                           "mpAddonObject"};
    // Without this assert a short list would make the next line build a range past the end of
    // names.
    ASSERT_GE(names.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + head.size()), head);
    // The addon's own entries close the list page, never saved with the entry.
    EXPECT_EQ(names.back(), "value");
    const DvProperty* last = list.getAt(list.count() - 2);
    // The attribute bits sit in the upper half of mFlags, so the mask is shifted up by 16 before
    // it is tested.
    EXPECT_NE(last->mFlags & (PropertyAttribute::Transient << 16), 0u);

    DvPropertyList none;
    Entry empty;
    empty.registerProperties(&none);
    // rfind with position 0 gives 0 only when the name starts with the prefix. An entry without a
    // shape must register no such property; a null name counts as an empty one.
    for (const DvProperty* p = none.first(); p; p = p->mpNewer)
        EXPECT_NE(std::string(p->mName ? p->mName : "").rfind("WorldGeometry[", 0), 0u) << p->mName;
}

// The model scales by (1, 3, 2). A box takes each factor on its own axis, while a sphere has one
// radius and takes the largest factor, 3. With mScale 0 both keep their local size.
TEST_F(Geo2Model, ScaleFlagScalesRadiiAndExtents) {
    Node node;
    Entry* sphere = addEntry(node, GeomType::Sphere);
    setSphere(*sphere, v(0, 0, 0), 1.0f);
    Entry* box = addEntry(node, GeomType::OBB);
    static_cast<DvGeomOBB*>(box->mpGeometry)->mOBB.extent = v(1, 1, 1);
    node.setAttachModel(&model);
    EXPECT_EQ(sphere->mpAttachModel, &model);
    EXPECT_EQ(node.getAttachModel(), &model);
    EXPECT_FLOAT_EQ(sphere->getWorldSphere().r, 3.0f);
    expectAt(box->getWorldOBB().extent, v(1, 3, 2));
    sphere->mScale = 0;
    box->mScale = 0;
    EXPECT_FLOAT_EQ(sphere->getWorldSphere().r, 1.0f);
    expectAt(box->getWorldOBB().extent, v(1, 1, 1));
}

TEST_F(Geo2Model, SphereFollowsByAttachMode) {
    struct Case {
        u8 mode;
        u8 joint;
        Vector3 centre;
    };
    // Points are row vectors, so (1, 0, 0) becomes the first row plus the last: (0, 1, 0) + (0, 5,
    // 0) = (0, 6, 0). The turn makes a use of the whole frame differ from a use of the position
    // alone, which gives (1, 5, 0).
    joints[0].mWmat = Matrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 5, 0, 1}}};
    const Case cases[] = {
        {0, 0, v(100, 0, -1)}, // the model's turned frame; the joint number is ignored
        {1, 0, v(1, 5, 0)},    // the joint's position only
        {2, 0, v(0, 6, 0)},    // the joint's whole frame: x goes to y
        {2, 9, v(1, 0, 0)},    // a joint the model lacks: identity
        {3, 0, v(1, 0, 0)},    // no transform
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Entry entry;
        entry.setGeometryType(GeomType::Sphere);
        setSphere(entry, v(1, 0, 0), 2.0f);
        entry.mAttachMode = c.mode;
        entry.mJointNo0 = c.joint;
        entry.mpAttachModel = &model;
        expectAt(centreOf(entry.getWorldSphere()), c.centre);
        // The radius is 2 times the model's largest scale, 3, in each mode, even where the centre
        // is not transformed at all.
        EXPECT_FLOAT_EQ(entry.getWorldSphere().r, 6.0f);
        // Without a model the local sphere.
        entry.mpAttachModel = nullptr;
        expectAt(centreOf(entry.getWorldSphere()), v(1, 0, 0));
    }
}

TEST_F(Geo2Model, WorldSphereWrittenAndReadBack) {
    struct Case {
        const char* name;
        Matrix44 joint;
        bool invertible;
    };
    // In the first case the offset from the joint is (7, -2, 9) - (4, 5, 6) = (3, -7, 3), which
    // turned back gives the local centre (-7, -3, 3). The second matrix has no inverse, yet the
    // write must still give finite numbers.
    const Case cases[] = {
        {"turned and moved", Matrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {4, 5, 6, 1}}}, true},
        {"singular", Matrix44{{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {4, 5, 6, 1}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        joints[0].mWmat = c.joint;
        Entry entry;
        entry.setGeometryType(GeomType::Sphere);
        entry.mAttachMode = rGeometry2::kAttachJointFrame;
        entry.mJointNo0 = 0;
        entry.mpAttachModel = &model;
        const SphereRecord world{Float3{7, -2, 9}, 6.0f};
        entry.setWorldSphere(world);
        // A reference into the entry's own shape, so the checks read what setWorldSphere has just
        // written.
        const SphereRecord& local = static_cast<DvGeomSphere*>(entry.mpGeometry)->mSphere;
        EXPECT_FLOAT_EQ(local.r, 2.0f); // divided by the largest scale
        if (c.invertible) {
            // Only an invertible frame can bring the world sphere back, so the round trip is
            // checked in this case alone.
            expectAt(centreOf(entry.getWorldSphere()), centreOf(world));
        } else {
            // The identity stands in for the inverse: the point is stored as it was given.
            expectAt(centreOf(local), centreOf(world));
        }
    }
}

// A capsule moves each end with its own joint, a cylinder moves both ends with the first. Joint 0
// stands at height 5 and joint 1 at 15, so the local end (0, 1, 0) lands at 16 for the capsule and
// at 6 for the cylinder.
TEST_F(Geo2Model, TwoPointShapesFollowTheirJoints) {
    Entry capsule, cylinder;
    capsule.setGeometryType(GeomType::Capsule);
    cylinder.setGeometryType(GeomType::Cylinder);
    static_cast<DvGeomCapsule*>(capsule.mpGeometry)->mCapsule = {v(0, 0, 0), v(0, 1, 0), 1.0f};
    static_cast<DvGeomCylinder*>(cylinder.mpGeometry)->mCylinder.p0 = v(0, 0, 0);
    static_cast<DvGeomCylinder*>(cylinder.mpGeometry)->mCylinder.p1 = v(0, 1, 0);
    static_cast<DvGeomCylinder*>(cylinder.mpGeometry)->mCylinder.r = 1.0f;
    for (Entry* e : {&capsule, &cylinder}) {
        e->mAttachMode = rGeometry2::kAttachJointMove;
        e->mJointNo0 = 0;
        e->mJointNo1 = 1;
        e->mpAttachModel = &model;
    }
    const CapsuleRecord c = capsule.getWorldCapsule();
    expectAt(c.p0, v(0, 5, 0));
    expectAt(c.p1, v(0, 16, 0));
    EXPECT_FLOAT_EQ(c.r, 3.0f);
    const CylinderRecord y = cylinder.getWorldCylinder();
    expectAt(y.p0, v(0, 5, 0));
    expectAt(y.p1, v(0, 6, 0)); // the second joint plays no part
    // Written back, each end goes through its own joint.
    capsule.setWorldCapsule({v(1, 5, 0), v(1, 15, 0), 3.0f});
    const CapsuleRecord& local = static_cast<DvGeomCapsule*>(capsule.mpGeometry)->mCapsule;
    expectAt(local.p0, v(1, 0, 0));
    expectAt(local.p1, v(1, 0, 0));
    EXPECT_FLOAT_EQ(local.r, 1.0f);
    // Only joint 0 is undone for the cylinder, so (0, 6, 0) goes back to (0, 1, 0), the end it
    // started from.
    cylinder.setWorldCylinder(y);
    expectAt(static_cast<DvGeomCylinder*>(cylinder.mpGeometry)->mCylinder.p1, v(0, 1, 0));
}

TEST_F(Geo2Model, ObbFollowsTheModelAndComesBack) {
    Entry box;
    box.setGeometryType(GeomType::OBB);
    ObbRecord& local = static_cast<DvGeomOBB*>(box.mpGeometry)->mOBB;
    local.coord = translation(1, 0, 0);
    local.extent = v(1, 1, 1);
    box.mpAttachModel = &model;
    const ObbRecord world = box.getWorldOBB();
    expectAt(v(world.coord.m[3][0], world.coord.m[3][1], world.coord.m[3][2]), v(100, 0, -1));
    // Row 0 of the world frame is the box's own x axis, which the model's turn sends to -z.
    expectAt(v(world.coord.m[0][0], world.coord.m[0][1], world.coord.m[0][2]), v(0, 0, -1));
    // The turn puts the z extent 2 along world x and the x extent 1 along world z. Around the
    // centre (100, 0, -1) that gives x from 98 to 102, y from -3 to 3 and z from -2 to 0.
    box.update();
    // The box of the eight world corners: extents (1, 3, 2) turned about y.
    expectAt(box.mGeometryAABB.minpos, v(98, -3, -2));
    expectAt(box.mGeometryAABB.maxpos, v(102, 3, 0));
    // Writing the world box back must undo both the frame and the scale, or the extents would grow
    // by (1, 3, 2) with each round trip.
    box.setWorldOBB(world);
    expectAt(v(local.coord.m[3][0], local.coord.m[3][1], local.coord.m[3][2]), v(1, 0, 0));
    expectAt(local.extent, v(1, 1, 1));
}

// Without a shape the world shapes are small defaults, for a shape of another kind unit ones.
TEST_F(Geo2Model, WorldShapeDefaults) {
    struct Case {
        const char* name;
        u32 type; // 0: no shape
        f32 radius;
    };
    const Case cases[] = {{"no shape", 0, 0.1f}, {"another kind", GeomType::AABB, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entry entry;
        if (c.type)
            entry.setGeometryType(c.type);
        // The attached model turns, moves and scales, yet the defaults below must come out
        // untouched by it.
        entry.mpAttachModel = &model;
        EXPECT_FLOAT_EQ(entry.getWorldSphere().r, c.radius);
        expectAt(centreOf(entry.getWorldSphere()), v(0, 0, 0));
        for (const CapsuleRecord& two : {entry.getWorldCapsule(), entry.getWorldSweptSegment()}) {
            expectAt(two.p0, v(0, 0, 0));
            expectAt(two.p1, v(1, 1, 1));
            EXPECT_FLOAT_EQ(two.r, c.radius);
        }
        const CylinderRecord y = entry.getWorldCylinder();
        expectAt(y.p0, v(0, 0, 0));
        expectAt(y.p1, v(1, 1, 1));
        EXPECT_FLOAT_EQ(y.r, c.radius);
        const ObbRecord b = entry.getWorldOBB();
        expectAt(b.extent, v(c.radius, c.radius, c.radius));
        for (int r = 0; r < 4; ++r) // the identity frame
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(b.coord.m[r][k], r == k ? 1.0f : 0.0f) << r << k;
        // The setter checks read the entry's AABB, which the case without a shape does not have.
        if (!c.type)
            continue;
        // The setters leave a shape of another kind as it was.
        const AabbRecord before = static_cast<DvGeomAABB*>(entry.mpGeometry)->mAABB;
        // The record read before these calls is a copy, so a setter that wrote into the box
        // through a wrong cast would show as a difference. The values 5, 6 and 9 are far from the
        // default box.
        entry.setWorldSphere({Float3{5, 5, 5}, 9.0f});
        entry.setWorldCapsule({v(5, 5, 5), v(6, 6, 6), 9.0f});
        entry.setWorldSweptSphere({Float3{5, 5, 5}, 9.0f});
        const AabbRecord after = static_cast<DvGeomAABB*>(entry.mpGeometry)->mAABB;
        expectAt(after.minpos, before.minpos);
        expectAt(after.maxpos, before.maxpos);
    }
}

// A world copy that went missing, or is of another class than the local shape, is made again from
// the local shape's class before the world shape is written.
TEST_F(Geo2Model, TheWorldCopyIsRemadeOfTheLocalShapesClass) {
    for (bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "missing" : "another class");
        Entry entry;
        entry.setGeometryType(GeomType::Sphere);
        setSphere(entry, v(1, 0, 0), 2.0f);
        entry.mAttachMode = rGeometry2::kAttachJointMove;
        entry.mJointNo0 = 0;
        entry.mpAttachModel = &model;
        // The entry owns its world copy, so the old one is deleted before the pointer is replaced.
        // In the second case the new OBB passes to the entry, which must drop it for a sphere.
        delete entry.mpAttachGeometry;
        entry.mpAttachGeometry = missing ? nullptr : new DvGeomOBB;
        entry.update();
        ASSERT_NE(entry.mpAttachGeometry, nullptr);
        // The cast in the next check relies on this assert: reading an OBB as a sphere would give
        // meaningless numbers.
        ASSERT_EQ(entry.mpAttachGeometry->getDTI(), &DvGeomSphere::sDTI);
        expectAt(centreOf(static_cast<DvGeomSphere*>(entry.mpAttachGeometry)->mSphere), v(1, 5, 0));
        // The centre (1, 5, 0) plus the scaled radius 2 * 3 = 6 on each axis gives the corner (7,
        // 11, 6).
        expectAt(entry.mGeometryAABB.maxpos, v(7, 11, 6));
    }
}

TEST_F(Geo2Model, SweptSphereStartByAttachMode) {
    struct Case {
        u8 mode;
        Vector3 from, to;
    };
    // With a joint frame the end is the local second point moved by the joint, (1, 2, 0) + (0, 5,
    // 0) = (1, 7, 0), and the local first point plays no part. Mode 3 ignores the stored last
    // position instead.
    const Case cases[] = {
        {rGeometry2::kAttachJointFrame, v(7, 7, 7), v(1, 7, 0)}, // from the last world position
        {3, v(1, 2, 3), v(1, 2, 0)},                             // no transform: the local ends
    };
    joints[0].mWmat = translation(0, 5, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Entry swept;
        swept.setGeometryType(GeomType::LineSweptSphere);
        static_cast<DvGeomLineSweptSphere*>(swept.mpGeometry)->mCapsule = {v(1, 2, 3), v(1, 2, 0), 1.0f};
        swept.mAttachMode = c.mode;
        swept.mJointNo0 = 0;
        swept.mpAttachModel = &model;
        swept.mBeforeAttachPos0 = v(7, 7, 7);
        const CapsuleRecord w = swept.getWorldSweptSegment();
        expectAt(w.p0, c.from);
        expectAt(w.p1, c.to);
        EXPECT_FLOAT_EQ(w.r, 3.0f);
    }
}

// Local centre (1, 2, 3) on a joint at height 15 gives (1, 17, 3). Writing the world box back
// takes off that height and the model's scale, so both centre and extents return.
TEST_F(Geo2Model, ObbOnAJointPositionComesBack) {
    Entry box;
    box.setGeometryType(GeomType::OBB);
    ObbRecord& local = static_cast<DvGeomOBB*>(box.mpGeometry)->mOBB;
    local.coord = translation(1, 2, 3);
    local.extent = v(1, 1, 1);
    box.mAttachMode = rGeometry2::kAttachJointMove;
    box.mJointNo0 = 1;
    box.mpAttachModel = &model;
    const ObbRecord world = box.getWorldOBB();
    expectAt(v(world.coord.m[3][0], world.coord.m[3][1], world.coord.m[3][2]), v(1, 17, 3));
    box.setWorldOBB(world);
    expectAt(v(local.coord.m[3][0], local.coord.m[3][1], local.coord.m[3][2]), v(1, 2, 3));
    expectAt(local.extent, v(1, 1, 1));
}

TEST_F(Geo2Model, SweptSphereSweepsFromLastPosition) {
    Node node;
    Entry* swept = addEntry(node, GeomType::LineSweptSphere);
    // Both local ends are the origin, so any length of the world segment comes from the joint's
    // movement between two updates.
    static_cast<DvGeomLineSweptSphere*>(swept->mpGeometry)->mCapsule = {v(0, 0, 0), v(0, 0, 0), 1.0f};
    swept->mAttachMode = rGeometry2::kAttachJointMove;
    swept->mJointNo0 = 0;
    node.setAttachModel(&model);
    node.resetSweptSpheres();
    // Returns a copy of the current record on each call, because update and reset rewrite the
    // world shape in between.
    auto world = [&] { return static_cast<DvGeomLineSweptSphere*>(node.getAttachGeometry(0))->mCapsule; };
    // After the reset a ball at the current position.
    expectAt(world().p0, v(0, 5, 0));
    expectAt(world().p1, v(0, 5, 0));
    expectAt(swept->mBeforeAttachPos0, v(0, 5, 0));
    joints[0].mWmat = translation(0, 9, 0);
    node.update();
    expectAt(world().p0, v(0, 5, 0));
    expectAt(world().p1, v(0, 9, 0));
    EXPECT_FLOAT_EQ(world().r, 3.0f);
    // The box encloses the whole sweep, not just its end: heights 5 to 9 widened by the radius 3
    // give 2 to 12.
    expectAt(swept->mGeometryAABB.minpos, v(-3, 2, -3));
    expectAt(swept->mGeometryAABB.maxpos, v(3, 12, 3));
    joints[0].mWmat = translation(0, 10, 0);
    // The end of one update is the start of the next, so the sweep now begins at 9 and leaves no
    // gap along the path.
    node.update();
    expectAt(world().p0, v(0, 9, 0));
    expectAt(world().p1, v(0, 10, 0));
    // The reset drops the path, as needed after a jump: the start moves up to the present
    // position, 10, without any movement of the joint.
    node.resetSweptSpheres();
    expectAt(world().p0, v(0, 10, 0));
}

// A layer whose sequence page 1 holds spans of 10 frames: bit 5 in frames 0-9, nothing in 10-19, bit 5 again.
struct Geo2Sequence : Geo2Model {
    void SetUp() override {
        Geo2Model::SetUp();
        ASSERT_TRUE(spans.loaded());
        // Each layer gets the same keys and motion number, and each bank slot below is filled, so
        // a test decides by the node's index alone which layer is read.
        for (u32 layer = 0; layer < uModel::kMotionLayers; ++layer) {
            spans.attach(model.mMotion[layer]);
            model.mMotion[layer].mMotionNo = 4;
        }
        // A reference to the pointer is needed to fill the model's own slots. The tests need the
        // slots to be non-null; one resource serves them all.
        for (cResource*& bank : model.mpMotionList)
            bank = &bank_;
        node.mFlgEnableSequence = 1;
        node.mMotionListIndex = 2;
        node.mSequenceIndex = 1;
        // 5 + 32 = 37 selects bit 5 again.
        node.mTargetSequenceBitIndex = 5 + 32; // the shift is taken modulo 32
        addEntry(node, GeomType::Sphere);
        node.setAttachModel(&model);
    }
    // Sets the frame of the layer the node watches, updates once and gives the switch's answer.
    // mMotionListIndex must be below uModel::kMotionLayers here, since it indexes the layers
    // directly.
    bool step(f32 frame) {
        model.mMotion[node.mMotionListIndex].mFrame = frame;
        node.update();
        return node.isActive();
    }

    // The keys stand in the second of the four lists, page 1, which is the page mSequenceIndex
    // selects.
    model_fixtures::SequenceMotionList spans{{{{}, {{1u << 5, 10}, {0u, 10}, {1u << 5, 10}}, {}, {}}}};
    rCollisionObj bank_;
    Node node;
};

// The order of the steps matters, because each update scans from the frame the previous one
// stored. The first step sees a new motion and scans frames 0 to 3, all within the first key with
// bit 5.
TEST_F(Geo2Sequence, SwitchesByTheTargetBit) {
    EXPECT_TRUE(step(3));
    EXPECT_EQ(node.mLastFrame, 3);
    EXPECT_EQ(node.mLastMotionNo, 4u);
    // The keys passed since the last frame count: frame 10.5 still saw the end of bit 5's key.
    EXPECT_TRUE(step(10.5f));
    EXPECT_FALSE(step(12)); // the first frame whose range holds no key with bit 5
    // A jump back within the motion reads the layer's current sequence word instead of the keys.
    model.mMotion[2].mSequence[1] = 1u << 5;
    // Going from 12 back to 11 is no forward range to scan, so the answer is the word set in slot
    // 1, the node's page. Clearing the word turns the same step off.
    EXPECT_TRUE(step(11));
    model.mMotion[2].mSequence[1] = 0;
    EXPECT_FALSE(step(11));
    // The same frame again is no step forward: the word again, not the keys at frame 11.
    model.mMotion[2].mSequence[1] = 1u << 5;
    EXPECT_TRUE(step(11));
    model.mMotion[2].mSequence[1] = 0;
    // Another motion scans its keys from frame 0.
    model.mMotion[2].mMotionNo = 5;
    // Frames 0 to 15 include the first key with bit 5, so the node is active although frame 15
    // itself lies in the empty key and the word is 0.
    EXPECT_TRUE(step(15));
}

// The first two steps leave 15 as the last frame. The cases then check that an update which cannot
// read its layer changes neither the active flag nor that frame.
TEST_F(Geo2Sequence, SwitchSkippedWithoutBankOrLayer) {
    EXPECT_TRUE(step(12)); // a new motion: the keys from frame 0
    EXPECT_FALSE(step(15));
    struct Case {
        const char* name;
        u8 index;
        bool bankLoaded;
    };
    // Index 8 or more names a bank the model may have but a layer it has not.
    const Case cases[] = {{"bank not loaded", 2, false}, {"layer 8", 8, true}, {"layer 15", 15, true}};
    for (const Case& c : cases) {
        // Both states are tried, since an update that always switched the node off, or always on,
        // would pass with one of them.
        for (bool active : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (active ? ", active" : ", inactive"));
            node.setActive(active);
            node.mMotionListIndex = c.index;
            model.mpMotionList[c.index] = c.bankLoaded ? &bank_ : nullptr;
            // An index of 8 or 15 would lie outside the layers, so the frame goes to layer 0
            // instead. Either way frame 3 lies in a key with bit 5, and a wrong read would show.
            model.mMotion[c.index < uModel::kMotionLayers ? c.index : 0].mFrame = 3; // bit 5 if it were read
            node.update();
            EXPECT_EQ(node.isActive(), active); // the node is left as it is
            EXPECT_EQ(node.mLastFrame, 15);
        }
    }
    // A track past the layer's four holds no bits, bit 0 included.
    model.mpMotionList[2] = &bank_;
    // The first case cleared bank 2, so it has been put back. With bank and layer valid the switch
    // runs again, and a page of 200 finds no bits.
    node.mMotionListIndex = 2;
    node.mSequenceIndex = 200;
    node.mTargetSequenceBitIndex = 0;
    // The node starts active, so the false below shows that the update switched it off and did not
    // just skip the switch.
    node.setActive(true);
    EXPECT_FALSE(step(3));
}

TEST_F(Geo2Model, ActivationRefreshesTheWorldShape) {
    Node node;
    Entry* sphere = addEntry(node, GeomType::Sphere);
    setSphere(*sphere, v(0, 0, 0), 1.0f);
    sphere->mAttachMode = rGeometry2::kAttachJointMove;
    sphere->mJointNo0 = 0;
    node.setAttachModel(&model);
    node.update();
    auto centre = [&] { return centreOf(static_cast<DvGeomSphere*>(node.getAttachGeometry(0))->mSphere); };
    expectAt(centre(), v(0, 5, 0));
    node.setActive(false);
    joints[0].mWmat = translation(0, 7, 0);
    // The joint has moved to 7 but the node is inactive, so this update must leave the shape at 5.
    node.update();
    expectAt(centre(), v(0, 5, 0)); // an inactive node leaves its world shapes
    // Activation itself brings the shape to 7, with no update in between; otherwise a hit test
    // right after it would meet the old position.
    node.setActive(true);
    expectAt(centre(), v(0, 7, 0));
    // The same rule holds one level down: an inactive entry is passed over by the active node's
    // update and catches up, from 7 to 8, when it is activated itself.
    sphere->setActive(false);
    joints[0].mWmat = translation(0, 8, 0);
    node.update();
    expectAt(centre(), v(0, 7, 0));
    sphere->setActive(true);
    expectAt(centre(), v(0, 8, 0));
}

TEST_F(Geo2Model, CopyNodeCopiesEntriesAddonsAndSequence) {
    std::unique_ptr<rGeometry2> r(threeShapes());
    r->mpGeometry->setAttachModel(&model);
    r->mpGeometry->mpAddonObject = new CopyLeaf;
    r->mpGeometry->mLastMotionNo = 3;
    r->mpGeometry->mLastFrame = 42;
    Node copy;
    // The copy gets shapes and addons of its own but points to the same model. The last motion
    // number and frame come along too, so the copy goes on scanning from where the source stood.
    copy.copyFrom(*r->mpGeometry);
    ASSERT_EQ(copy.getEntryCount(), 3u);
    EXPECT_EQ(copy.mMotionListIndex, 2);
    EXPECT_EQ(copy.mSequenceIndex, 1);
    EXPECT_EQ(copy.mTargetSequenceBitIndex, 5);
    EXPECT_EQ(copy.mFlgEnableSequence, 1);
    EXPECT_EQ(copy.mLastMotionNo, 3u);
    EXPECT_EQ(copy.mLastFrame, 42);
    ASSERT_NE(copy.mpAddonObject, nullptr);
    EXPECT_NE(copy.mpAddonObject, r->mpGeometry->mpAddonObject);
    const Entry* sphere = copy.getGeometry(0);
    EXPECT_EQ(sphere->mAttachMode, rGeometry2::kAttachJointFrame);
    EXPECT_EQ(sphere->mJointNo0, 0);
    EXPECT_EQ(sphere->mpAttachModel, &model);
    EXPECT_NE(copy.getShape(0), r->mpGeometry->getShape(0));
    EXPECT_EQ(copy.getGeometry(1)->mScale, 0);
    // The addon is a copy of its own, the same values.
    auto* leaf = static_cast<CopyLeaf*>(copy.getAddonObject(2));
    ASSERT_NE(leaf, nullptr);
    // Were the addon shared, both nodes would free it.
    EXPECT_NE(leaf, r->mpGeometry->getAddonObject(2));
    EXPECT_EQ(leaf->value, 77u);
    // Into an addon of the same class the values are copied in place.
    static_cast<CopyLeaf*>(r->mpGeometry->getAddonObject(2))->value = 78;
    copy.copyFrom(*r->mpGeometry);
    // The pointer stays the same on the second copy while the value changes from 77 to 78, so a
    // pointer to the copy's addon remains usable.
    EXPECT_EQ(copy.getAddonObject(2), leaf);
    EXPECT_EQ(leaf->value, 78u);
    // A source of another class changes nothing.
    nCollision::cCollisionNode plain;
    // The source is a plain collision node without the sequence fields and entries of this class,
    // so the three entries already held must stay.
    copy.copyNode(plain, false, true);
    EXPECT_EQ(copy.getEntryCount(), 3u);
}

// An addon owning an object: each copy gets its own, into an addon of the same class too, so the
// two entries never free one object twice.
TEST(GeometryResource, AddonCopiesOwnTheirObjects) {
    Entry source;
    source.setGeometryType(GeomType::Sphere);
    auto* addon = new CopyNode;
    addon->number = 4;
    addon->owned = new CopyLeaf;
    addon->owned->value = 9;
    source.mpAddonObject = addon;
    Entry copy;
    // Round 0 copies into an entry without an addon, which must make one. Round 1 finds an addon
    // of the same class and copies into it. The number goes from 4 to 5 between them, so a skipped
    // second copy would show.
    for (u32 round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        addon->number = 4 + static_cast<s32>(round);
        copy.copyFrom(source);
        auto* copied = static_cast<CopyNode*>(copy.mpAddonObject);
        ASSERT_NE(copied, nullptr);
        ASSERT_NE(copied, addon);
        EXPECT_EQ(copied->number, addon->number);
        ASSERT_NE(copied->owned, nullptr);
        // Copying just the pointer would leave one leaf with two owners, and the second destructor
        // would free it again.
        EXPECT_NE(copied->owned, addon->owned);
        EXPECT_EQ(copied->owned->value, 9u);
    }
    // A source without an addon takes the copy's away.
    Entry bare;
    // The copy follows the source to null as well, so no addon of an earlier copy lingers.
    copy.copyFrom(bare);
    EXPECT_EQ(copy.mpAddonObject, nullptr);
}

TEST(GeometryResource, SaveAndLoadKeepTheNode) {
    std::unique_ptr<rGeometry2> r(threeShapes());
    const std::vector<u8> bytes = savedBytes(*r);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(std::memcmp(bytes.data(), "geo2", 4), 0);
    u32 version;
    std::memcpy(&version, bytes.data() + 4, 4);
    EXPECT_EQ(version, 201032100u);

    rGeometry2 back;
    ASSERT_TRUE(loadBytes(back, bytes));
    ASSERT_EQ(back.getGeometryCount(), 3u);
    Node* node = back.getGeometryArray();
    EXPECT_EQ(node->mMotionListIndex, 2);
    EXPECT_EQ(node->mSequenceIndex, 1);
    EXPECT_EQ(node->mTargetSequenceBitIndex, 5);
    EXPECT_EQ(node->mFlgEnableSequence, 1);
    const Entry* sphere = node->getGeometry(0);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->mAttachMode, rGeometry2::kAttachJointFrame);
    EXPECT_EQ(sphere->mJointNo0, 0);
    ASSERT_EQ(node->getShape(0)->mType, GeomType::Sphere);
    EXPECT_FLOAT_EQ(static_cast<DvGeomSphere*>(node->getShape(0))->mSphere.pos.z, 3.0f);
    // The world copy is rebuilt for the loaded shape.
    ASSERT_NE(node->getAttachGeometry(0), nullptr);
    EXPECT_EQ(node->getAttachGeometry(0)->mType, GeomType::Sphere);
    EXPECT_EQ(node->getGeometry(1)->mScale, 0);
    EXPECT_EQ(node->getGeometry(2)->mJointNo1, 1);
    auto* leaf = static_cast<CopyLeaf*>(node->getAddonObject(2));
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->getDTI(), &CopyLeaf::sDTI);
    EXPECT_EQ(leaf->value, 77u);

    // Saving what was loaded gives the same bytes.
    EXPECT_EQ(savedBytes(back), bytes);
    back.unload();
    EXPECT_EQ(back.getGeometryArray(), nullptr);
    rGeometry2 empty;
    DvMemoryStream out;
    // A resource without a node has nothing to save: it refuses and writes not even the header, so
    // no half file is left.
    EXPECT_FALSE(empty.save(&out));
    EXPECT_EQ(out.tell(), 0u);
}

TEST(GeometryResource, HeaderWordsChecked) {
    std::unique_ptr<rGeometry2> r(threeShapes());
    const std::vector<u8> good = savedBytes(*r);
    struct Case {
        const char* name;
        size_t at;
        u32 value;
    };
    const Case cases[] = {
        {"geo3 version", 4, 2010111900u},
        {"version one more", 4, 201032101u},
        {"magic geo3", 0, 0x336F6567u},
        {"stream header value", 8 + 6, 1u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> bytes = good;
        // The header value is two bytes wide at 8 + 6 = 14. Writing four bytes there would also
        // change bytes 16 and 17, and the refusal could then have another cause.
        if (c.at == 14)
            bytes[14] = 1; // the object stream's header value (u16)
        else
            put32At(bytes, c.at, c.value);
        rGeometry2 back;
        // A good load comes first, so that the null node after the refusal shows the earlier node
        // was dropped and not just that none was made.
        ASSERT_TRUE(loadBytes(back, good));
        EXPECT_FALSE(loadBytes(back, bytes));
        // The node of the earlier load went with the refused one.
        EXPECT_EQ(back.getGeometryArray(), nullptr);
    }
    rGeometry2 back;
    // Six bytes end inside the version word at 4 to 7, while the second vector is whole except for
    // its last three bytes; both ends of the file are thus tried.
    EXPECT_FALSE(loadBytes(back, std::vector<u8>(good.begin(), good.begin() + 6)));
    EXPECT_FALSE(loadBytes(back, std::vector<u8>(good.begin(), good.end() - 3)));
    EXPECT_EQ(back.getGeometryArray(), nullptr);
}

// Addons a file may not make: a resource or a unit would be created with effects beyond the object.
TEST(GeometryResource, LoadRefusesSystemUnitAndResourceAddons) {
    struct Case {
        const char* name;
        bool onNode;
        // A lambda converts to this pointer type only if it returns exactly DvObject*, hence the
        // casts in the cases.
        DvObject* (*make)();
    };
    const Case cases[] = {
        {"resource on an entry", false, [] { return static_cast<DvObject*>(new rCollisionObj); }},
        {"unit on the node", true, [] { return static_cast<DvObject*>(new uModel); }},
        {"geometry resource on an entry", false, [] { return static_cast<DvObject*>(new rGeometry2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<rGeometry2> r(threeShapes());
        // A reference to the chosen pointer, so one assignment serves both places. Both are null
        // in threeShapes, so nothing is lost by the overwrite.
        DvObject*& slot =
            c.onNode ? r->mpGeometry->mpAddonObject : r->mpGeometry->getGeometry(0)->mpAddonObject;
        slot = c.make();
        const std::vector<u8> bytes = savedBytes(*r);
        ASSERT_FALSE(bytes.empty());
        rGeometry2 back;
        EXPECT_FALSE(loadBytes(back, bytes));
        EXPECT_EQ(back.getGeometryArray(), nullptr);
    }
}

// A file can make two owning pointers name one object, or name the resource itself or a member
// inside another object: such a load is refused and each object it made is freed once.
TEST(GeometryResource, LoadRefusesObjectsHeldTwice) {
    struct Case {
        const char* name;
        void (*share)(rGeometry2&);
        // Undoes share before the source resource is destroyed. Otherwise its own destructor would
        // free the shared object twice, or free the resource or an inner member as an addon.
        void (*unshare)(rGeometry2&);
    };
    const Case cases[] = {
        {"one addon on two entries",
         [](rGeometry2& r) { r.mpGeometry->getGeometry(0)->mpAddonObject = r.mpGeometry->getAddonObject(2); },
         [](rGeometry2& r) { r.mpGeometry->getGeometry(0)->mpAddonObject = nullptr; }},
        {"the resource as the node's addon", [](rGeometry2& r) { r.mpGeometry->mpAddonObject = &r; },
         [](rGeometry2& r) { r.mpGeometry->mpAddonObject = nullptr; }},
        {"an entry as an addon",
         [](rGeometry2& r) { r.mpGeometry->getGeometry(0)->mpAddonObject = r.mpGeometry->getGeometry(1); },
         [](rGeometry2& r) { r.mpGeometry->getGeometry(0)->mpAddonObject = nullptr; }},
        {"the node's entry array as an addon",
         [](rGeometry2& r) { r.mpGeometry->getGeometry(0)->mpAddonObject = &r.mpGeometry->mGeometryArray; },
         [](rGeometry2& r) { r.mpGeometry->getGeometry(0)->mpAddonObject = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<rGeometry2> r(threeShapes());
        c.share(*r);
        const std::vector<u8> bytes = savedBytes(*r);
        // The bytes already hold the shared reference, so the source can be put right here, before
        // any assert might leave the test.
        c.unshare(*r);
        ASSERT_FALSE(bytes.empty());
        rGeometry2 back;
        EXPECT_FALSE(loadBytes(back, bytes));
        EXPECT_EQ(back.getGeometryArray(), nullptr);
    }
}

// The shape of an entry comes from a file too: an object that is not a shape is not taken.
TEST(GeometryResource, AnEntryTakesOnlyAShapeAsItsGeometry) {
    Entry entry;
    entry.setGeometryType(GeomType::Sphere);
    DvGeometry* before = entry.mpGeometry;
    DvPropertyList list;
    entry.registerProperties(&list);
    DvProperty* geometry = nullptr;
    for (DvProperty* p = list.first(); p; p = p->mpNewer)
        if (p->mName && std::strcmp(p->mName, "Geometry") == 0)
            geometry = p;
    ASSERT_NE(geometry, nullptr);
    // The leaf lives on the stack: an entry that took it would later delete an object that was
    // never allocated.
    CopyLeaf leaf;
    geometry->setObject(&leaf);
    EXPECT_EQ(entry.mpGeometry, before);
    auto* box = new DvGeomOBB;
    // The box is allocated because the entry takes it over and frees it; the test must not delete
    // it.
    geometry->setObject(box);
    EXPECT_EQ(entry.mpGeometry, box);
}

TEST(GeometryResource, CompactRecordsCarryAttachBytesAndAddons) {
    std::unique_ptr<rGeometry2> r(threeShapes());
    auto* swept = addEntry(*r->mpGeometry, GeomType::LineSweptSphere);
    static_cast<DvGeomLineSweptSphere*>(swept->mpGeometry)->mCapsule = {v(1, 1, 1), v(2, 2, 2), 0.5f};
    r->mpGeometry->mpAddonObject = new CopyLeaf;
    static_cast<CopyLeaf*>(r->mpGeometry->mpAddonObject)->value = 5;
    DvMemoryStream out;
    {
        StreamWriter writer(&out, 256, 0);
        ASSERT_TRUE(r->mpGeometry->write(writer, out));
        // The writer buffers its output, so without the flush the bytes taken from the stream
        // below would lack the end of the record.
        writer.flush();
    }
    std::vector<u8> bytes = bytesOf(out);
    // The swept sphere is stored as a ball at its second point.
    expectAt(static_cast<DvGeomLineSweptSphere*>(swept->mpGeometry)->mCapsule.p0, v(2, 2, 2));

    Node back;
    {
        DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
        StreamReader reader(&in, 256);
        ASSERT_TRUE(back.read(reader, in));
    }
    // Four entries: the three of threeShapes and the swept sphere added here, which has index 3.
    ASSERT_EQ(back.getEntryCount(), 4u);
    EXPECT_EQ(back.mMotionListIndex, 2);
    EXPECT_EQ(back.mTargetSequenceBitIndex, 5);
    EXPECT_EQ(back.getGeometry(0)->mAttachMode, rGeometry2::kAttachJointFrame);
    EXPECT_EQ(back.getGeometry(1)->mScale, 0);
    ASSERT_NE(back.getAddonObject(2), nullptr);
    EXPECT_EQ(static_cast<CopyLeaf*>(back.getAddonObject(2))->value, 77u);
    ASSERT_NE(back.mpAddonObject, nullptr);
    EXPECT_EQ(static_cast<CopyLeaf*>(back.mpAddonObject)->value, 5u);
    EXPECT_EQ(back.getShape(3)->mType, GeomType::LineSweptSphere);

    // The addon's own stream carries its version as the header value: 0 for a class without "ver".
    const u8 vrs[4] = {'V', 'R', 'S', 0};
    size_t nested = 0;
    // The marker may stand at any offset, so each byte is tried. The limit i + 8 keeps the reads
    // at i + 6 and i + 7 inside the vector.
    for (size_t i = 0; i + 8 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], vrs, 4) == 0) {
            ++nested;
            EXPECT_EQ(bytes[i + 6] | bytes[i + 7] << 8, 0);
        }
    // One nested stream belongs to the capsule's addon and one to the node's; entries without an
    // addon write none.
    EXPECT_EQ(nested, 2u);
    Entry versioned;
    versioned.setGeometryType(GeomType::Sphere);
    versioned.mpAddonObject = new CopyOther; // "ver" 7
    DvMemoryStream entryOut;
    {
        StreamWriter writer(&entryOut, 256, 0);
        ASSERT_TRUE(versioned.write(writer, entryOut));
        writer.flush();
    }
    const std::vector<u8> entryBytes = bytesOf(entryOut);
    bool found = false;
    for (size_t i = 0; i + 8 <= entryBytes.size(); ++i)
        if (std::memcmp(&entryBytes[i], vrs, 4) == 0) {
            found = true;
            // The value is read low byte first, so version 7 is the bytes 7 and 0.
            EXPECT_EQ(entryBytes[i + 6] | entryBytes[i + 7] << 8, 7);
        }
    EXPECT_TRUE(found);
    {
        std::vector<u8> copy = entryBytes;
        DvMemoryStream in(copy.data(), static_cast<u32>(copy.size()), DvMemoryStream::kModeReadable);
        StreamReader reader(&in, 256);
        Entry back;
        ASSERT_TRUE(back.read(reader, in));
        ASSERT_NE(back.mpAddonObject, nullptr);
        EXPECT_EQ(back.mpAddonObject->getDTI(), &CopyOther::sDTI);
    }

    // The node's addon class id made a unit's: refused, nothing made.
    const u32 leafId = CopyLeaf::sDTI.id();
    const u32 unitId = uModel::sDTI.id();
    size_t at = bytes.size();
    // The capsule's addon has the same class id, so the search runs backwards: the node's addon is
    // written after the entries and is the last match. If none is found, at keeps the vector's
    // size and the assert below stops the test.
    for (size_t i = bytes.size() - 4; i-- > 0;)
        if (std::memcmp(&bytes[i], &leafId, 4) == 0) {
            at = i;
            break;
        }
    ASSERT_LT(at, bytes.size());
    std::vector<u8> bad = bytes;
    put32At(bad, at, unitId);
    Node refused;
    DvMemoryStream in(bad.data(), static_cast<u32>(bad.size()), DvMemoryStream::kModeReadable);
    StreamReader reader(&in, 256);
    // The refusal must come from the class id alone, since the rest of the record is the one that
    // was read well above.
    EXPECT_FALSE(refused.read(reader, in));
    EXPECT_EQ(refused.mpAddonObject, nullptr);
}

TEST(GeometryResource, ShapesWithNonFiniteFloatsAreRefused) {
    for (f32 bad : {NAN, INFINITY, -INFINITY}) {
        // Declared inside the loop because the cases use the current bad value: three values in
        // two places make six refused loads.
        const struct {
            const char* what;
            Vector3 centre;
            f32 radius;
        } cases[] = {{"radius", v(1, 2, 3), bad}, {"centre y", v(1, bad, 3), 0.5f}};
        for (const auto& c : cases) {
            std::unique_ptr<rGeometry2> r(threeShapes());
            setSphere(*r->mpGeometry->getGeometry(0), c.centre, c.radius);
            const std::vector<u8> bytes = savedBytes(*r);
            rGeometry2 back;
            EXPECT_FALSE(loadBytes(back, bytes)) << c.what << " " << bad;
            EXPECT_EQ(back.getGeometryArray(), nullptr) << c.what;
        }
    }
    // The same resource finite loads.
    std::unique_ptr<rGeometry2> r(threeShapes());
    rGeometry2 back;
    // This shows that the refusals above come from the bad float and not from something else in
    // threeShapes.
    EXPECT_TRUE(loadBytes(back, savedBytes(*r)));
}

} // namespace geometry_resource_test
