#include "engine/collision/tests/copy_test_classes.h"
#include "engine/collision/tests/jointed_model.h"
#include "engine/collision/units/joint_geometry.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/model_unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// Named: the unity build joins this file's helpers with its neighbours'.
namespace joint_geometry_test {

using nCollision::cGeometryJoint;
using nCollision::cGeometryJointGroup;

Vector3 v(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

void expectAt(const Vector3& got, const Vector3& want, f32 tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

struct FakeModel : JointedModel {};

cGeometryJoint* sphereEntry(cGeometryJoint& entry, const Vector3& c, f32 r) {
    entry.setGeometryType(GeomType::Sphere);
    static_cast<DvGeomSphere*>(entry.mpGeometry)->mSphere = {Float3{c.x, c.y, c.z}, r};
    entry.onGeometryChanged();
    return &entry;
}

TEST_F(FakeModel, SphereByAttachMode) {
    struct Case {
        u8 mode;
        Vector3 centre;
    };
    const Case cases[] = {
        {nCollision::kAttachJointOffset, v(1, 5, 0)}, // moved by the joint's position
        {nCollision::kAttachAtJoint, v(0, 5, 0)},     // at the joint whatever its local centre
        {nCollision::kAttachJointFrame, v(1, 5, 0)},  // the joint's frame (no turn here)
        {nCollision::kAttachModel, v(100, 0, -1)},    // the model's turned frame
        {nCollision::kAttachNone, v(1, 0, 0)},        // as it is, radius too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        cGeometryJoint entry;
        sphereEntry(entry, v(1, 0, 0), 2.0f);
        entry.mAttachMode = c.mode;
        entry.mJointNo[0] = 0;
        entry.mpModel = &model;
        const SphereRecord w = entry.getWorldSphere();
        expectAt(v(w.pos.x, w.pos.y, w.pos.z), c.centre);
        EXPECT_FLOAT_EQ(w.r, c.mode == nCollision::kAttachNone ? 2.0f : 6.0f); // the largest scale, 3
        entry.update();
        const SphereRecord& world = static_cast<DvGeomSphere*>(entry.mpAttachGeometry)->mSphere;
        EXPECT_EQ(world.pos.x, w.pos.x);
        EXPECT_EQ(entry.mGeometryAABB.maxpos.y, w.pos.y + w.r);
    }
    // Without a model: the local sphere.
    cGeometryJoint loose;
    sphereEntry(loose, v(1, 0, 0), 2.0f);
    loose.mAttachMode = nCollision::kAttachJointOffset;
    EXPECT_EQ(loose.getWorldSphere().pos.x, 1.0f);
    EXPECT_EQ(loose.getWorldSphere().r, 2.0f);
}

TEST_F(FakeModel, WorldSphereSetterMapsBack) {
    cGeometryJoint entry;
    sphereEntry(entry, v(1, 0, 0), 2.0f);
    entry.mJointNo[0] = 0;
    entry.mpModel = &model;
    entry.mAttachMode = nCollision::kAttachAtJoint;
    entry.setWorldSphere({Float3{7, 7, 7}, 6.0f});
    const SphereRecord& local = static_cast<DvGeomSphere*>(entry.mpGeometry)->mSphere;
    EXPECT_EQ(local.pos.x, 0.0f);
    EXPECT_EQ(local.pos.y, 0.0f);
    EXPECT_EQ(local.pos.z, 0.0f);
    EXPECT_FLOAT_EQ(local.r, 2.0f);
    // Through the model's turned frame and back.
    entry.mAttachMode = nCollision::kAttachModel;
    entry.setWorldSphere({Float3{100, 0, -1}, 3.0f});
    const SphereRecord back = entry.getWorldSphere();
    expectAt(v(back.pos.x, back.pos.y, back.pos.z), v(100, 0, -1), 1e-4f);
    expectAt(v(local.pos.x, local.pos.y, local.pos.z), v(1, 0, 0), 1e-4f);
}

TEST_F(FakeModel, CapsuleSpannedBetweenJoints) {
    cGeometryJoint entry;
    entry.setGeometryType(GeomType::Capsule);
    static_cast<DvGeomCapsule*>(entry.mpGeometry)->mCapsule = {v(0, 0, 0), v(0, 0, 0), 1.0f};
    entry.mAttachMode = nCollision::kAttachSpan;
    entry.mJointNo[0] = 0;
    entry.mJointNo[1] = 1;
    entry.mpModel = &model;
    entry.mScaleFlag = 0;
    // Ten apart: the ends one inside each joint.
    CapsuleRecord c = entry.getWorldCapsule();
    expectAt(c.p0, v(0, 6, 0));
    expectAt(c.p1, v(0, 14, 0));
    EXPECT_EQ(c.r, 1.0f);
    // One apart: the pulled-in ends would cross, so they go one either side of the midpoint.
    placeJoint(1, 0, 6, 0);
    c = entry.getWorldCapsule();
    expectAt(c.p0, v(0, 4.5f, 0));
    expectAt(c.p1, v(0, 6.5f, 0));
}

TEST_F(FakeModel, ACapsuleWithoutItsSecondJointFollowsTheModel) {
    cGeometryJoint entry;
    entry.setGeometryType(GeomType::Capsule);
    static_cast<DvGeomCapsule*>(entry.mpGeometry)->mCapsule = {v(0, 0, 0), v(1, 0, 0), 0.5f};
    entry.mAttachMode = nCollision::kAttachJointFrame;
    entry.mJointNo[0] = 0;
    entry.mJointNo[1] = -1;
    entry.mpModel = &model;
    const CapsuleRecord c = entry.getWorldCapsule();
    expectAt(c.p0, v(0, 5, 0));    // by joint 0
    expectAt(c.p1, v(100, 0, -1)); // by the model's own frame
}

TEST_F(FakeModel, TheGroupDropsAModelThatIsNoLongerAlive) {
    cGeometryJointGroup group;
    group.addGeometry(nullptr, false);
    cGeometryJoint* entry = group.jointAt(0);
    ASSERT_NE(entry, nullptr);
    sphereEntry(*entry, v(1, 0, 0), 2.0f);
    entry->mAttachMode = nCollision::kAttachJointOffset;
    entry->mJointNo[0] = 0;
    group.setModel(&model);
    EXPECT_EQ(entry->mpModel, &model);
    group.update();
    EXPECT_EQ(static_cast<DvGeomSphere*>(entry->mpAttachGeometry)->mSphere.pos.y, 5.0f);
    model.setBeFlag(cUnit::kBeKill);
    group.update();
    EXPECT_EQ(group.getModel(), nullptr);
    EXPECT_EQ(entry->mpModel, nullptr);
    EXPECT_EQ(static_cast<DvGeomSphere*>(entry->mpAttachGeometry)->mSphere.pos.y, 0.0f); // the local shape
    EXPECT_EQ(group.getBoundingAABB().minpos.y, -2.0f);
}

TEST_F(FakeModel, AGroupSwitchedOffKeepsItsLastShapesAndBox) {
    cGeometryJointGroup group;
    group.addGeometry(nullptr, false);
    cGeometryJoint* entry = group.jointAt(0);
    sphereEntry(*entry, v(0, 0, 0), 1.0f);
    entry->mAttachMode = nCollision::kAttachJointOffset;
    entry->mJointNo[0] = 0;
    group.setModel(&model);
    group.mpMotionSequenceSupport = new nCollision::cMotionSequenceSupport;
    group.mpMotionSequenceSupport->mRule = nCollision::cMotionSequenceSupport::kRuleAny;
    group.mpMotionSequenceSupport->mTargetSequenceBit = 1;
    int bank = 0;
    model.mpMotionList[0] = reinterpret_cast<cResource*>(&bank);
    model.mMotion[0].mSequence[0] = 1; // on
    group.update();
    ASSERT_TRUE(group.isActive());
    const f32 boxTop = group.getBoundingAABB().maxpos.y;
    EXPECT_FLOAT_EQ(boxTop, 5.0f + 3.0f); // radius 1 times the scale 3
    model.mMotion[0].mSequence[0] = 0;    // off
    placeJoint(0, 0, 50, 0);
    group.update();
    EXPECT_FALSE(group.isActive());
    EXPECT_EQ(group.getBoundingAABB().maxpos.y, boxTop);
    EXPECT_EQ(static_cast<DvGeomSphere*>(entry->mpAttachGeometry)->mSphere.pos.y, 5.0f);
    // On again: the shapes catch up.
    model.mMotion[0].mSequence[0] = 1;
    group.update();
    EXPECT_EQ(static_cast<DvGeomSphere*>(entry->mpAttachGeometry)->mSphere.pos.y, 50.0f);
}

// A world shape set through the setter comes back from the getter, in every mode that transforms.
TEST_F(FakeModel, WorldSettersInvertTheGetters) {
    placeJoint(1, 3, 2, 1);
    joints[0].mWmat.m[0][0] = 0.0f; // joint 0 turned: x to y, y to -x
    joints[0].mWmat.m[0][1] = 1.0f;
    joints[0].mWmat.m[1][0] = -1.0f;
    joints[0].mWmat.m[1][1] = 0.0f;
    for (u8 mode :
         {nCollision::kAttachModel, nCollision::kAttachJointOffset, nCollision::kAttachJointFrame}) {
        SCOPED_TRACE(static_cast<int>(mode));
        cGeometryJoint capsule;
        capsule.setGeometryType(GeomType::Capsule);
        capsule.mAttachMode = mode;
        capsule.mJointNo[0] = 0;
        capsule.mJointNo[1] = 1;
        capsule.mpModel = &model;
        const CapsuleRecord want{v(1, 2, 3), v(-4, 5, 0.5f), 1.5f};
        capsule.setWorldCapsule(want);
        const CapsuleRecord got = capsule.getWorldCapsule();
        expectAt(got.p0, want.p0, 1e-4f);
        expectAt(got.p1, want.p1, 1e-4f);
        EXPECT_NEAR(got.r, want.r, 1e-5f);

        cGeometryJoint box;
        box.setGeometryType(GeomType::OBB);
        box.mAttachMode = mode;
        box.mJointNo[0] = 0;
        box.mpModel = &model;
        ObbRecord wantBox{};
        wantBox.coord = Matrix44{{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {7, -2, 4, 1}}};
        wantBox.extent = v(1, 3, 4);
        box.setWorldOBB(wantBox);
        const ObbRecord gotBox = box.getWorldOBB();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(gotBox.coord.m[r][c], wantBox.coord.m[r][c], 1e-4f) << r << c;
        expectAt(gotBox.extent, wantBox.extent, 1e-5f);

        cGeometryJoint swept;
        swept.setGeometryType(GeomType::LineSweptSphere);
        swept.mAttachMode = mode;
        swept.mJointNo[0] = 0;
        swept.mpModel = &model;
        swept.setWorldSweptSphere({v(0, 0, 0), v(2, 2, 2), 0.6f});
        const CapsuleRecord gotSwept = swept.getWorldSweptSphere();
        expectAt(gotSwept.p0, v(2, 2, 2), 1e-4f); // the sweep starts again there
        expectAt(gotSwept.p1, v(2, 2, 2), 1e-4f);
    }
    // Moving the world centre moves the world shape with it.
    cGeometryJoint ball;
    sphereEntry(ball, v(1, 0, 0), 2.0f);
    ball.mAttachMode = nCollision::kAttachJointFrame;
    ball.mJointNo[0] = 0;
    ball.mpModel = &model;
    ball.update();
    ball.setWorldCenter(v(10, 20, 30));
    expectAt(ball.getWorldCenter(), v(10, 20, 30), 1e-4f);
    const SphereRecord w = ball.getWorldSphere();
    expectAt(v(w.pos.x, w.pos.y, w.pos.z), v(10, 20, 30), 1e-4f);
}

// A shape of any of the five kinds as two points and a size: a sphere's centre (twice), the ends of
// the others; an OBB's position and its x axis. The size is the radius (in x) or the OBB's extent.
struct Form {
    Vector3 p0, p1, size;
};

Vector3 radius(f32 r) {
    return v(r, 0, 0);
}

Form formOf(const SphereRecord& s) {
    const Vector3 c = v(s.pos.x, s.pos.y, s.pos.z);
    return {c, c, radius(s.r)};
}
Form formOf(const CapsuleRecord& c) {
    return {c.p0, c.p1, radius(c.r)};
}
Form formOf(const CylinderRecord& y) {
    return {y.p0, y.p1, radius(y.r)};
}
Form formOf(const ObbRecord& b) {
    return {v(b.coord.m[3][0], b.coord.m[3][1], b.coord.m[3][2]),
            v(b.coord.m[0][0], b.coord.m[0][1], b.coord.m[0][2]), b.extent};
}

Form localForm(const cGeometryJoint& e) {
    switch (e.mpGeometry->mType) {
    case GeomType::Sphere:
        return formOf(static_cast<const DvGeomSphere*>(e.mpGeometry)->mSphere);
    case GeomType::Capsule:
        return formOf(static_cast<const DvGeomCapsule*>(e.mpGeometry)->mCapsule);
    case GeomType::OBB:
        return formOf(static_cast<const DvGeomOBB*>(e.mpGeometry)->mOBB);
    case GeomType::Cylinder:
        return formOf(static_cast<const DvGeomCylinder*>(e.mpGeometry)->mCylinder);
    default:
        return formOf(static_cast<const DvGeomLineSweptSphere*>(e.mpGeometry)->mCapsule);
    }
}

Form worldForm(const cGeometryJoint& e) {
    switch (e.mpGeometry->mType) {
    case GeomType::Sphere:
        return formOf(e.getWorldSphere());
    case GeomType::Capsule:
        return formOf(e.getWorldCapsule());
    case GeomType::OBB:
        return formOf(e.getWorldOBB());
    case GeomType::Cylinder:
        return formOf(e.getWorldCylinder());
    default:
        return formOf(e.getWorldSweptSphere());
    }
}

void expectForm(const Form& got, const Form& want) {
    expectAt(got.p0, want.p0);
    expectAt(got.p1, want.p1);
    expectAt(got.size, want.size);
}

// The local shapes: at (1, 0, 0), the ends one apart along x, radius 1 (a sphere's 2), an unturned
// OBB of extent 1. The world ones handed to the setters: at (7, 7, 7), the ends one apart along
// (1, 1, 1), radius 6, an OBB turned about y (x goes to z) of extent (2, 6, 4).
void setUp(cGeometryJoint& e, u32 type) {
    e.setGeometryType(type);
    switch (type) {
    case GeomType::Sphere:
        static_cast<DvGeomSphere*>(e.mpGeometry)->mSphere = {Float3{1, 0, 0}, 2.0f};
        break;
    case GeomType::Capsule:
        static_cast<DvGeomCapsule*>(e.mpGeometry)->mCapsule = {v(1, 0, 0), v(2, 0, 0), 1.0f};
        break;
    case GeomType::OBB: {
        ObbRecord& b = static_cast<DvGeomOBB*>(e.mpGeometry)->mOBB;
        b.coord = FakeModel::translation(1, 0, 0);
        b.extent = v(1, 1, 1);
        break;
    }
    case GeomType::Cylinder: {
        CylinderRecord& y = static_cast<DvGeomCylinder*>(e.mpGeometry)->mCylinder;
        y.p0 = v(1, 0, 0);
        y.p1 = v(2, 0, 0);
        y.r = 1.0f;
        break;
    }
    default:
        static_cast<DvGeomLineSweptSphere*>(e.mpGeometry)->mCapsule = {v(1, 0, 0), v(1, 0, 0), 1.0f};
        break;
    }
    e.onGeometryChanged();
}

void setWorld(cGeometryJoint& e) {
    switch (e.mpGeometry->mType) {
    case GeomType::Sphere:
        e.setWorldSphere({Float3{7, 7, 7}, 6.0f});
        break;
    case GeomType::Capsule:
        e.setWorldCapsule({v(7, 7, 7), v(8, 8, 8), 6.0f});
        break;
    case GeomType::OBB: {
        ObbRecord b{};
        b.coord = Matrix44{{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {7, 7, 7, 1}}};
        b.extent = v(2, 6, 4);
        e.setWorldOBB(b);
        break;
    }
    case GeomType::Cylinder: {
        CylinderRecord y{};
        y.p0 = v(7, 7, 7);
        y.p1 = v(8, 8, 8);
        y.r = 6.0f;
        e.setWorldCylinder(y);
        break;
    }
    default:
        e.setWorldSweptSphere({v(7, 7, 7), v(7, 7, 7), 6.0f});
        break;
    }
}

// Each kind by the modes that move, place, span or leave it: what the getter gives, and what the
// setter stores of the world shape. A kind a mode leaves as it is keeps its local points (the sphere
// takes the centre over) and takes over only the size, out of the largest scale (3) or the scale.
TEST_F(FakeModel, EachKindByTheModesThatMovePlaceOrLeaveIt) {
    using nCollision::kAttachAtJoint, nCollision::kAttachJointOffset, nCollision::kAttachNone,
        nCollision::kAttachSpan;
    struct Case {
        u32 type;
        u8 mode;
        Form world;  // from the getter, joints 0 at (0, 5, 0) and 1 at (0, 15, 0)
        Form stored; // the local shape once the world one is set
    };
    const Vector3 x = v(1, 0, 0), turned = v(0, 0, 1), zero = v(0, 0, 0);
    const Case cases[] = {
        // Moved by the joints' positions: a capsule's second end by joint 1, a cylinder's by joint 0.
        {GeomType::Sphere,
         kAttachJointOffset,
         {v(1, 5, 0), v(1, 5, 0), radius(6)},
         {v(7, 2, 7), v(7, 2, 7), radius(2)}},
        {GeomType::Capsule,
         kAttachJointOffset,
         {v(1, 5, 0), v(2, 15, 0), radius(3)},
         {v(7, 2, 7), v(8, -7, 8), radius(2)}},
        {GeomType::OBB, kAttachJointOffset, {v(1, 5, 0), x, v(1, 3, 2)}, {v(7, 2, 7), turned, v(2, 2, 2)}},
        {GeomType::Cylinder,
         kAttachJointOffset,
         {v(1, 5, 0), v(2, 5, 0), radius(3)},
         {v(7, 2, 7), v(8, 3, 8), radius(2)}},
        {GeomType::LineSweptSphere,
         kAttachJointOffset,
         {zero, v(1, 5, 0), radius(3)},
         {v(7, 2, 7), v(7, 2, 7), radius(2)}},
        // Placed at the joints: stored at the origin, an OBB keeping its local axes.
        {GeomType::Sphere, kAttachAtJoint, {v(0, 5, 0), v(0, 5, 0), radius(6)}, {zero, zero, radius(2)}},
        {GeomType::Capsule, kAttachAtJoint, {v(0, 5, 0), v(0, 15, 0), radius(3)}, {zero, zero, radius(2)}},
        {GeomType::OBB, kAttachAtJoint, {v(0, 5, 0), x, v(1, 3, 2)}, {zero, x, v(2, 2, 2)}},
        {GeomType::Cylinder, kAttachAtJoint, {v(0, 5, 0), v(0, 5, 0), radius(3)}, {zero, zero, radius(2)}},
        {GeomType::LineSweptSphere, kAttachAtJoint, {zero, v(0, 5, 0), radius(3)}, {zero, zero, radius(2)}},
        // The span is the capsule's; a sphere follows joint 0's frame, the others stay as they are.
        {GeomType::Sphere,
         kAttachSpan,
         {v(1, 5, 0), v(1, 5, 0), radius(6)},
         {v(7, 2, 7), v(7, 2, 7), radius(2)}},
        {GeomType::Capsule, kAttachSpan, {v(0, 8, 0), v(0, 12, 0), radius(3)}, {zero, zero, radius(2)}},
        {GeomType::OBB, kAttachSpan, {x, x, v(1, 1, 1)}, {x, x, v(2, 2, 2)}},
        {GeomType::Cylinder, kAttachSpan, {x, v(2, 0, 0), radius(1)}, {x, v(2, 0, 0), radius(2)}},
        {GeomType::LineSweptSphere, kAttachSpan, {x, x, radius(1)}, {x, x, radius(2)}},
        // Left as it is.
        {GeomType::Sphere, kAttachNone, {x, x, radius(2)}, {v(7, 7, 7), v(7, 7, 7), radius(2)}},
        {GeomType::Capsule, kAttachNone, {x, v(2, 0, 0), radius(1)}, {x, v(2, 0, 0), radius(2)}},
        {GeomType::OBB, kAttachNone, {x, x, v(1, 1, 1)}, {x, x, v(2, 2, 2)}},
        {GeomType::Cylinder, kAttachNone, {x, v(2, 0, 0), radius(1)}, {x, v(2, 0, 0), radius(2)}},
        {GeomType::LineSweptSphere, kAttachNone, {x, x, radius(1)}, {x, x, radius(2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << static_cast<int>(c.mode));
        cGeometryJoint entry;
        setUp(entry, c.type);
        entry.mAttachMode = c.mode;
        entry.mJointNo[0] = 0;
        entry.mJointNo[1] = 1;
        entry.mpModel = &model;
        expectForm(worldForm(entry), c.world);
        setWorld(entry);
        expectForm(localForm(entry), c.stored);
    }
}

// Moving the world centre moves the whole world shape by as much, in each axis, whatever its kind,
// and the local shape with it.
TEST_F(FakeModel, MovingTheWorldCentreMovesEachKind) {
    for (u32 type : {GeomType::Sphere, GeomType::Capsule, GeomType::OBB, GeomType::Cylinder}) {
        SCOPED_TRACE(type);
        cGeometryJoint entry;
        setUp(entry, type);
        entry.mAttachMode = nCollision::kAttachJointOffset;
        entry.mJointNo[0] = 0;
        entry.mJointNo[1] = 0;
        entry.mpModel = &model;
        entry.update();
        const Form world = worldForm(entry), local = localForm(entry);
        const Vector3 from = entry.getWorldCenter();
        const Vector3 by = v(3, -4, 5);
        entry.setWorldCenter(v(from.x + by.x, from.y + by.y, from.z + by.z));
        expectAt(entry.getWorldCenter(), v(from.x + by.x, from.y + by.y, from.z + by.z));
        const Form moved = worldForm(entry), stored = localForm(entry);
        expectAt(moved.p0, v(world.p0.x + by.x, world.p0.y + by.y, world.p0.z + by.z));
        expectAt(stored.p0, v(local.p0.x + by.x, local.p0.y + by.y, local.p0.z + by.z));
        expectAt(moved.size, world.size);
        if (type != GeomType::OBB) // an OBB's second point is its axis
            expectAt(moved.p1, v(world.p1.x + by.x, world.p1.y + by.y, world.p1.z + by.z));
    }
    // Without a world shape the centre is the origin, and moving it moves nothing.
    cGeometryJoint bare;
    setUp(bare, GeomType::Sphere);
    delete bare.mpAttachGeometry;
    bare.mpAttachGeometry = nullptr;
    expectAt(bare.getWorldCenter(), v(0, 0, 0));
    bare.setWorldCenter(v(9, 9, 9));
    expectAt(localForm(bare).p0, v(1, 0, 0));
}

TEST(JointGeometry, FreeObjectClassAndUniqueIds) {
    cGeometryJoint entry;
    entry.setFreeObjectClass(&CopyLeaf::sDTI);
    DvObject* first = entry.mpFreeObject;
    ASSERT_NE(first, nullptr);
    entry.setFreeObjectClass(&CopyLeaf::sDTI);
    EXPECT_EQ(entry.mpFreeObject, first);
    entry.setFreeObjectClass(&CopyOther::sDTI);
    ASSERT_NE(entry.mpFreeObject, nullptr);
    EXPECT_EQ(entry.mpFreeObject->getDTI(), &CopyOther::sDTI);
    entry.setFreeObjectClass(nullptr);
    EXPECT_EQ(entry.mpFreeObject, nullptr);

    cGeometryJointGroup group;
    group.resizeUniqueIdTable(3);
    group.setUniqueId(7, 2);
    group.setUniqueId(9, 3); // past the count: ignored
    EXPECT_EQ(group.getUniqueId(2), 7u);
    EXPECT_EQ(group.getUniqueIdCount(), 3u);
    group.resizeUniqueIdTable(0);
    EXPECT_EQ(group.mpUniqueId, nullptr);
    // A count whose table would pass 4 GiB (a loaded count) gives no table rather than a short one.
    group.resizeUniqueIdTable(0x40000000u);
    EXPECT_EQ(group.mpUniqueId, nullptr);
    EXPECT_EQ(group.getUniqueIdCount(), 0u);
    group.setUniqueId(5, 0x3FFFFFFFu);
    EXPECT_EQ(group.getUniqueId(0x3FFFFFFFu), 0xFFFFFFFFu);

    // The group hands its free-object class and model to an entry it prepares.
    group.mGeometryFreeObjectDTI.setRecord(&CopyLeaf::sDTI);
    group.addGeometry(nullptr, false);
    group.prepareGeometry(0);
    ASSERT_NE(group.getFreeObjectAt(0), nullptr);
    EXPECT_EQ(group.getFreeObjectAt(0)->getDTI(), &CopyLeaf::sDTI);
    EXPECT_EQ(group.getFreeObjectAt(5), nullptr);
}

// A free object of the same class is copied into, deep: an object it owns through a reference is
// its own copy (both entries deleting theirs is then safe), a shared reference stays shared.
TEST(JointGeometry, CopiedFreeObjectsNeverShareWhatEachOwns) {
    CopyLeaf shared;
    cGeometryJoint source;
    cGeometryJoint copy;
    source.setFreeObjectClass(&CopyNode::sDTI);
    copy.setFreeObjectClass(&CopyNode::sDTI);
    auto* from = static_cast<CopyNode*>(source.mpFreeObject);
    ASSERT_NE(from, nullptr);
    from->number = -4;
    from->embedded.value = 3;
    from->shared = &shared;
    from->owned = new CopyLeaf;
    from->owned->value = 9;
    DvObject* kept = copy.mpFreeObject;

    copy.copyFrom(source);
    auto* to = static_cast<CopyNode*>(copy.mpFreeObject);
    EXPECT_EQ(to, kept);
    EXPECT_EQ(to->number, -4);
    EXPECT_EQ(to->embedded.value, 3u);
    EXPECT_EQ(to->shared, &shared);
    ASSERT_NE(to->owned, nullptr);
    EXPECT_NE(to->owned, from->owned);
    EXPECT_EQ(to->owned->value, 9u);

    // Another class: replaced by a clone, just as deep.
    cGeometryJoint other;
    other.setFreeObjectClass(&CopyLeaf::sDTI);
    other.copyFrom(source);
    auto* clone = static_cast<CopyNode*>(other.mpFreeObject);
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->getDTI(), &CopyNode::sDTI);
    ASSERT_NE(clone->owned, nullptr);
    EXPECT_NE(clone->owned, from->owned);
}

// The list shows the world form of the kind the entry holds and the free object's entries, which
// are never saved with it.
TEST(JointGeometry, PropertyListShowsTheWorldFormAndTheFreeObject) {
    struct Case {
        u32 type;
        const char* world; // null: none
    };
    const Case cases[] = {{GeomType::Sphere, "WorldGeometry[Sphere]"},
                          {GeomType::Capsule, "WorldGeometry[Capsule]"},
                          {GeomType::OBB, "WorldGeometry[OBB]"},
                          {GeomType::Cylinder, "WorldGeometry[Cylinder]"},
                          {GeomType::LineSweptSphere, "WorldGeometry[SweptSphere]"},
                          {GeomType::AABB, nullptr}};
    const char* worldNames[] = {"WorldGeometry[Sphere]", "WorldGeometry[Capsule]", "WorldGeometry[OBB]",
                                "WorldGeometry[Cylinder]", "WorldGeometry[SweptSphere]"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        cGeometryJoint entry;
        entry.setGeometryType(c.type);
        entry.setFreeObjectClass(&CopyLeaf::sDTI);
        DvPropertyList list;
        entry.registerProperties(&list);
        for (const char* name : worldNames)
            EXPECT_EQ(list.findByName(name) != nullptr, c.world && std::strcmp(name, c.world) == 0) << name;
        ASSERT_NE(list.findByName("WorldCenter"), nullptr);
        const DvProperty* free = list.findByName("value"); // CopyLeaf's entry
        ASSERT_NE(free, nullptr);
        EXPECT_TRUE(free->hasAttribute(PropertyAttribute::NoBinary));
        EXPECT_TRUE(free->hasAttribute(PropertyAttribute::Transient));
        const DvProperty* geometry = list.findByName("Geometry");
        ASSERT_NE(geometry, nullptr);
        EXPECT_FALSE(geometry->hasAttribute(0x0004));
    }
    cGeometryJointGroup group;
    DvPropertyList list;
    group.registerProperties(&list);
    const DvProperty* ids = list.findByName("UniqueID");
    ASSERT_NE(ids, nullptr);
    EXPECT_TRUE(ids->isArray());
    EXPECT_TRUE(ids->isAccessor());
    group.resizeUniqueIdTable(4);
    EXPECT_EQ(ids->getCount(), 4u);
}

TEST(JointGeometry, TheWorldShapeFollowsTheLocalShapesClass) {
    cGeometryJoint entry;
    entry.setGeometryType(GeomType::OBB);
    ASSERT_NE(entry.mpAttachGeometry, nullptr);
    EXPECT_EQ(entry.mpAttachGeometry->getDTI(), &DvGeomOBB::sDTI);
    DvGeometry* kept = entry.mpGeometry;
    entry.setGeometryType(GeomType::OBB);
    EXPECT_EQ(entry.mpGeometry, kept);
    entry.setGeometryType(GeomType::Cylinder);
    EXPECT_EQ(entry.mpAttachGeometry->getDTI(), &DvGeomCylinder::sDTI);

    cGeometryJoint copy;
    copy.copyFrom(entry);
    ASSERT_NE(copy.mpAttachGeometry, nullptr);
    EXPECT_EQ(copy.mpAttachGeometry->getDTI(), &DvGeomCylinder::sDTI);
    EXPECT_NE(copy.mpGeometry, entry.mpGeometry);
}

} // namespace joint_geometry_test
