#include "engine/collision/collision_system.h"
#include "engine/collision/geometry_entry.h"
#include "engine/collision/height_field.h"
#include "engine/collision/tests/copy_test_classes.h"
#include "engine/collision/units/motion_sequence_support.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/geometry/geom_contact.h"
#include "engine/model/model_unit.h"
#include "tests/fixtures/model/sequence_motion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Named: the unity build joins this file's helpers with its neighbours'.
namespace geometry_entry_test {

using nCollision::cGeometry;
using nCollision::cGeometryExpansion;
using nCollision::cMotionSequenceSupport;

Vector3 v(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

template <class Entry> std::vector<u8> writeEntry(Entry& entry) {
    DvMemoryStream out;
    {
        StreamWriter writer(&out, 256, 0);
        EXPECT_TRUE(entry.write(writer, out));
        writer.flush();
    }
    const u8* data = static_cast<const u8*>(out.getBuffer());
    return std::vector<u8>(data, data + out.tell());
}

// The entry read from the bytes, and what the reader left unread (a record must end where it says).
template <class Entry> bool readEntry(Entry& entry, std::vector<u8> bytes, u32* left = nullptr) {
    DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    StreamReader reader(&in, 256);
    const bool ok = entry.read(reader, in);
    if (left)
        *left = static_cast<u32>(bytes.size()) - reader.tell();
    return ok;
}

void put32(std::vector<u8>& bytes, size_t at, u32 value) {
    std::memcpy(&bytes[at], &value, 4);
}

DvGeomSphere* newSphere(f32 x, f32 y, f32 z, f32 r) {
    auto* s = new DvGeomSphere;
    s->mSphere = {Float3{x, y, z}, r};
    return s;
}

// Counts its deletions, so that a user object freed twice (or never) shows.
struct CountedUser : DvObject {
    explicit CountedUser(int* deletes) : mDeletes(deletes) {}
    ~CountedUser() override { ++*mDeletes; }
    int* mDeletes;
};

TEST(GeometryEntry, SetGeometryTypeMakesTheKindsDefaultShape) {
    struct Case {
        u32 type;
        const DvDTI* shapeClass; // null: no shape
    };
    const Case cases[] = {
        {GeomType::Sphere, &DvGeomSphere::sDTI},
        {GeomType::AABB, &DvGeomAABB::sDTI},
        {GeomType::Ray, nullptr},
        {GeomType::PlaneXZ, nullptr},
        {GeomType::Capsule, &DvGeomCapsule::sDTI},
        {GeomType::LineSegment, &DvGeomLineSegment::sDTI},
        {GeomType::OBB, &DvGeomOBB::sDTI},
        {GeomType::Triangle, &DvGeomTriangle::sDTI},
        {GeomType::Cylinder, &DvGeomCylinder::sDTI},
        {GeomType::LineSweptSphere, &DvGeomLineSweptSphere::sDTI},
        {0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        cGeometry entry;
        entry.setGeometryType(c.type);
        EXPECT_TRUE(entry.isLocalAllocate()); // owned, even without a shape
        if (!c.shapeClass) {
            EXPECT_EQ(entry.mpGeometry, nullptr);
            continue;
        }
        ASSERT_NE(entry.mpGeometry, nullptr);
        EXPECT_EQ(entry.mpGeometry->getDTI(), c.shapeClass);
        EXPECT_EQ(entry.geometryType(), c.type);
    }

    cGeometry sphere;
    sphere.setGeometryType(GeomType::Sphere);
    const SphereRecord& s = static_cast<DvGeomSphere*>(sphere.mpGeometry)->mSphere;
    EXPECT_EQ(s.pos.x, 0.0f);
    EXPECT_EQ(s.pos.y, 0.0f);
    EXPECT_EQ(s.pos.z, 0.0f);
    EXPECT_EQ(s.r, 50.0f);

    cGeometry box;
    box.setGeometryType(GeomType::AABB);
    const AabbRecord& b = static_cast<DvGeomAABB*>(box.mpGeometry)->mAABB;
    EXPECT_EQ(b.minpos.x, -50.0f);
    EXPECT_EQ(b.minpos.y, -50.0f);
    EXPECT_EQ(b.minpos.z, -50.0f);
    EXPECT_EQ(b.maxpos.x, 50.0f);
    EXPECT_EQ(b.maxpos.y, 50.0f);
    EXPECT_EQ(b.maxpos.z, 50.0f);
}

// The new shape takes the old one's bounding sphere; the same kind on an owned shape is kept.
TEST(GeometryEntry, SetGeometryTypeKeepsAnOwnedShapeOfThatKindAndSizesFromTheOld) {
    cGeometry entry;
    entry.setGeometry(newSphere(1, 2, 3, 4), false);
    DvGeometry* borrowed = entry.mpGeometry;
    // Borrowed: the same kind still makes the entry its own shape.
    entry.setGeometryType(GeomType::Sphere);
    EXPECT_NE(entry.mpGeometry, borrowed);
    EXPECT_TRUE(entry.isLocalAllocate());
    delete borrowed;

    DvGeometry* owned = entry.mpGeometry;
    entry.setGeometryType(GeomType::Sphere);
    EXPECT_EQ(entry.mpGeometry, owned);

    entry.setGeometryType(GeomType::Capsule);
    const CapsuleRecord& c = static_cast<DvGeomCapsule*>(entry.mpGeometry)->mCapsule;
    // Around the sphere (1, 2, 3) r 4: ends r above and below the centre.
    EXPECT_EQ(c.p0.y, 6.0f);
    EXPECT_EQ(c.p1.y, -2.0f);
    EXPECT_EQ(c.p0.x, 1.0f);
    EXPECT_EQ(c.r, 4.0f);
    EXPECT_EQ(c.p0.w, 0.0f);
}

TEST(GeometryEntry, SetGeometryOwnsCopiesAndBorrows) {
    DvGeomSphere source;
    source.mSphere = {Float3{1, 0, 0}, 2.0f};
    cGeometry entry;
    entry.setGeometry(&source, true);
    ASSERT_NE(entry.mpGeometry, nullptr);
    EXPECT_NE(entry.mpGeometry, &source);
    EXPECT_TRUE(entry.isLocalAllocate());
    DvGeometry* own = entry.mpGeometry;
    // A copy of the same kind goes into the shape the entry owns.
    source.mSphere.r = 3.0f;
    entry.setGeometry(&source, true);
    EXPECT_EQ(entry.mpGeometry, own);
    EXPECT_EQ(static_cast<DvGeomSphere*>(own)->mSphere.r, 3.0f);
    // Borrowing: the owned copy goes, the pointer is the source's.
    entry.setGeometry(&source, false);
    EXPECT_EQ(entry.mpGeometry, &source);
    EXPECT_FALSE(entry.isLocalAllocate());
    // Asked to hold what it holds: nothing changes.
    entry.setGeometry(&source, false);
    EXPECT_EQ(entry.mpGeometry, &source);
    entry.setGeometry(nullptr, false);
    EXPECT_EQ(entry.mpGeometry, nullptr);
    EXPECT_EQ(source.mSphere.r, 3.0f); // a borrowed shape is only forgotten
}

TEST(GeometryEntry, CheckAABBCountsTouchingAndNeedsBothShapes) {
    cGeometry a, b, empty;
    auto* boxA = new DvGeomAABB;
    boxA->mAABB = {v(0, 0, 0), v(1, 1, 1)};
    auto* boxB = new DvGeomAABB;
    boxB->mAABB = {v(1, 0, 0), v(2, 1, 1)}; // shares the face x = 1
    a.setGeometry(boxA, false);
    b.setGeometry(boxB, false);
    a.mLocalAllocate = b.mLocalAllocate = 1; // hand them over
    a.update();
    b.update();
    EXPECT_TRUE(a.checkAABB(b));
    EXPECT_TRUE(b.checkAABB(a));
    EXPECT_TRUE(a.isHit(b));
    empty.mGeometryAABB = {v(-5, -5, -5), v(5, 5, 5)};
    EXPECT_FALSE(a.checkAABB(empty));
    EXPECT_FALSE(empty.checkAABB(a));

    // Apart on one axis: no box overlap, and the shape test is not reached.
    boxB->mAABB = {v(1.001f, 0, 0), v(2, 1, 1)};
    b.update();
    EXPECT_FALSE(a.checkAABB(b));
    EXPECT_FALSE(a.isHit(b));
    // An inactive entry keeps its last box.
    b.setActive(false);
    boxB->mAABB = {v(0, 0, 0), v(2, 1, 1)};
    b.update();
    EXPECT_FALSE(a.checkAABB(b));
}

TEST(GeometryEntry, SweepBothGoesThroughTheBoxesFirst) {
    cGeometry a, b;
    a.setGeometry(newSphere(0, 0, 0, 1), false);
    b.setGeometry(newSphere(5, 0, 0, 1), false);
    a.mLocalAllocate = b.mLocalAllocate = 1;
    a.update();
    b.update();
    const Vector3 m = v(4, 0, 0), still = v(0, 0, 0);
    GeomContact out;
    // The boxes at rest do not meet, so the sweep is not run.
    EXPECT_FALSE(a.sweepBoth(b, m, still, &out));
    // Boxes that meet: the two moving spheres' sweep answers.
    a.mGeometryAABB.maxpos.x = 6.0f;
    ASSERT_TRUE(a.sweepBoth(b, m, still, &out));
    EXPECT_NEAR(out.toi, 3.0f, 1e-4f); // the travel to first touch
}

TEST(GeometryEntry, StreamRecordRoundTrip) {
    cGeometryExpansion entry;
    entry.setGeometry(newSphere(1, 2, 3, 0.5f), false);
    entry.mLocalAllocate = 1;
    entry.mAttribute = 0x12;
    entry.mUserID = 77;
    auto* user = new CopyLeaf;
    user->value = 4242;
    entry.setUserObject(user);
    entry.mAutoDelete = 1;
    entry.setActive(false);
    const std::vector<u8> bytes = writeEntry(entry);
    // Active byte, class id, four floats, the box; then attribute, id, AutoDelete and the user part.
    ASSERT_GT(bytes.size(), 1u + 4 + 16 + 32 + 9);
    u32 id = 0;
    std::memcpy(&id, &bytes[1], 4);
    EXPECT_EQ(id, DvGeomSphere::sDTI.id());
    f32 boxMinX = 0;
    std::memcpy(&boxMinX, &bytes[21], 4);
    EXPECT_EQ(boxMinX, 0.5f); // the box is brought up to date before writing

    cGeometryExpansion back;
    u32 left = 99;
    ASSERT_TRUE(readEntry(back, bytes, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_FALSE(back.isActive());
    ASSERT_NE(back.mpGeometry, nullptr);
    ASSERT_EQ(back.mpGeometry->getDTI(), &DvGeomSphere::sDTI);
    EXPECT_EQ(static_cast<DvGeomSphere*>(back.mpGeometry)->mSphere.pos.y, 2.0f);
    EXPECT_TRUE(back.isLocalAllocate());
    EXPECT_EQ(back.mGeometryAABB.maxpos.z, 3.5f);
    EXPECT_EQ(back.mAttribute, 0x12u);
    EXPECT_EQ(back.mUserID, 77u);
    EXPECT_EQ(back.mAutoDelete, 1);
    ASSERT_NE(back.mpUserPtr, nullptr);
    ASSERT_EQ(back.mpUserPtr->getDTI(), &CopyLeaf::sDTI);
    EXPECT_EQ(static_cast<CopyLeaf*>(back.mpUserPtr)->value, 4242u);

    // A user object the record says nobody deletes was still made by the read: the entry owns it.
    cGeometryExpansion lender;
    lender.setUserObject(new CopyLeaf);
    lender.mAutoDelete = 1;
    std::vector<u8> lent = writeEntry(lender);
    lent[1 + 4 + 32 + 4 + 4] = 0; // the AutoDelete byte of an entry without shape
    cGeometryExpansion taken;
    ASSERT_TRUE(readEntry(taken, lent, &left));
    ASSERT_NE(taken.mpUserPtr, nullptr);
    EXPECT_EQ(taken.mAutoDelete, 1);

    // Without shape or user object.
    cGeometryExpansion bare;
    cGeometryExpansion bareBack;
    bareBack.setGeometryType(GeomType::Sphere);
    ASSERT_TRUE(readEntry(bareBack, writeEntry(bare), &left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(bareBack.mpGeometry, nullptr);
    EXPECT_TRUE(bareBack.isLocalAllocate()); // class id 0 still sets the owned flag
    EXPECT_EQ(bareBack.mpUserPtr, nullptr);
}

// A class id from the stream creates nothing but a shape where a shape stands, and nothing that is
// a system, a unit or a resource where the user object stands.
TEST(GeometryEntry, RecordsNamingTheWrongClassAreRefusedWithNothingCreated) {
    cGeometry plain;
    plain.setGeometry(newSphere(0, 0, 0, 1), false);
    plain.mLocalAllocate = 1;
    const std::vector<u8> good = writeEntry(plain);
    ASSERT_EQ(sCollision::spInstance, nullptr);
    for (u32 id : {CopyLeaf::sDTI.id(), sCollision::sDTI.id(), rCollisionHeightField::sDTI.id(),
                   cGeometry::sDTI.id(), 0xDEADBEEFu}) {
        SCOPED_TRACE(id);
        std::vector<u8> bytes = good;
        put32(bytes, 1, id);
        cGeometry entry;
        EXPECT_FALSE(readEntry(entry, bytes));
        EXPECT_EQ(entry.mpGeometry, nullptr);
        EXPECT_EQ(sCollision::spInstance, nullptr); // no system came to life
    }

    cGeometryExpansion expansion;
    expansion.setUserObject(new CopyLeaf);
    expansion.mAutoDelete = 1;
    std::vector<u8> withUser = writeEntry(expansion);
    const size_t userIdAt = 1 + 4 + 32 + 4 + 4 + 1; // no shape
    for (u32 id : {sCollision::sDTI.id(), rCollisionHeightField::sDTI.id(), 0xDEADBEEFu}) {
        SCOPED_TRACE(id);
        std::vector<u8> bytes = withUser;
        put32(bytes, userIdAt, id);
        cGeometryExpansion entry;
        EXPECT_FALSE(readEntry(entry, bytes));
        EXPECT_EQ(entry.mpUserPtr, nullptr);
        EXPECT_EQ(sCollision::spInstance, nullptr);
    }
}

// A copy shares the user object; only the entry that owns it deletes it.
TEST(GeometryEntry, CopiesShareTheUserObjectAndDeleteItOnce) {
    int deletes = 0;
    {
        cGeometryExpansion owner;
        owner.setUserObject(new CountedUser(&deletes));
        owner.mAutoDelete = 1;
        owner.mAttribute = 5;
        {
            cGeometryExpansion copy;
            copy.mAutoDelete = 1; // its own setting must not make it a second owner
            copy.copyFrom(owner);
            EXPECT_EQ(copy.mpUserPtr, owner.mpUserPtr);
            EXPECT_EQ(copy.mAttribute, 5u);
            EXPECT_EQ(copy.mAutoDelete, 0);
        }
        EXPECT_EQ(deletes, 0);
    }
    EXPECT_EQ(deletes, 1);

    // Replacing an owned object deletes it; a borrowed one is only forgotten.
    int replaced = 0, kept = 0;
    cGeometryExpansion entry;
    entry.setUserObject(new CountedUser(&replaced));
    entry.mAutoDelete = 1;
    entry.setUserObject(nullptr);
    EXPECT_EQ(replaced, 1);
    CountedUser* borrowed = new CountedUser(&kept);
    entry.mAutoDelete = 0;
    entry.setUserObject(borrowed);
    entry.setUserObject(nullptr);
    EXPECT_EQ(kept, 0);
    delete borrowed;
}

// An owning source gives the copy its own shape; a borrowing one lends the same shape.
TEST(GeometryEntry, CopyFromFollowsTheSourcesOwnership) {
    cGeometry owning;
    owning.setGeometryType(GeomType::AABB);
    owning.update();
    cGeometry copy;
    copy.copyFrom(owning);
    ASSERT_NE(copy.mpGeometry, nullptr);
    EXPECT_NE(copy.mpGeometry, owning.mpGeometry);
    EXPECT_TRUE(copy.isLocalAllocate());
    EXPECT_EQ(copy.mGeometryAABB.maxpos.x, 50.0f);

    DvGeomSphere shared;
    shared.mSphere = {Float3{0, 0, 0}, 1.0f};
    cGeometry borrowing;
    borrowing.setGeometry(&shared, false);
    cGeometry lent;
    lent.copyFrom(borrowing);
    EXPECT_EQ(lent.mpGeometry, &shared);
    EXPECT_FALSE(lent.isLocalAllocate());

    // From another class: nothing.
    nCollision::cObjectBase other;
    other.setActive(false);
    lent.copyFrom(other);
    EXPECT_TRUE(lent.isActive());
    EXPECT_EQ(lent.mpGeometry, &shared);
}

// A model with one layer whose sequence page 0 holds spans of 10 frames: bits 1, 2, 4 in turn.
struct SequenceModel : ::testing::Test {
    void SetUp() override {
        model.mpMotionList[0] = reinterpret_cast<cResource*>(&motionList); // any non-null bank
        ASSERT_TRUE(spans.loaded());
        spans.attach(model.mMotion[0]);
    }
    void setFrame(f32 frame) { model.mMotion[0].mFrame = frame; }

    uModel model;
    int motionList = 0;
    model_fixtures::SequenceMotionList spans{{{{{1, 10}, {2, 10}, {4, 10}}, {}, {}, {}}}};
};

TEST_F(SequenceModel, RulesOverTheBitsFound) {
    struct Case {
        u32 rule, target, now;
        bool active;
    };
    const Case cases[] = {
        {1, 3, 3, true},  {1, 3, 1, false},   {2, 0, 0xFF, false}, {2, 2, 3, true}, {3, 2, 3, true},
        {3, 3, 3, false}, {4, 0, 0xFF, true}, {4, 1, 3, false},    {0, 1, 0, true}, {9, 1, 0, true},
    };
    for (const Case& c : cases) {
        cMotionSequenceSupport rule;
        rule.mRule = c.rule;
        rule.mTargetSequenceBit = c.target;
        rule.mNowSequenceBit = c.now;
        EXPECT_EQ(rule.evaluateRule(), c.active) << c.rule << " " << c.target << " " << c.now;
        rule.mFlgActive = 0;
        EXPECT_TRUE(rule.evaluateRule());
    }
}

TEST_F(SequenceModel, UpdateWithoutTheRuleNeedsNoModel) {
    cMotionSequenceSupport rule;
    rule.mFlgActive = 0;
    rule.mNowSequenceBit = 9;
    uModel bare;
    EXPECT_TRUE(rule.update(&bare));
    EXPECT_EQ(rule.mNowSequenceBit, 0u);
    rule.mFlgActive = 1;
    EXPECT_FALSE(rule.update(&bare)); // no motion list
    rule.mMotionListNo = 8;
    EXPECT_FALSE(rule.update(&model));
    rule.mMotionListNo = 0;
    rule.mSequencePageNo = 4;
    EXPECT_FALSE(rule.update(&model));
}

// A key jumped over between two updates counts in the update that passed it, and only there.
TEST_F(SequenceModel, AKeyPassedBetweenUpdatesCountsOnce) {
    cMotionSequenceSupport rule;
    rule.mRule = cMotionSequenceSupport::kRuleAny;
    rule.mTargetSequenceBit = 2;
    setFrame(5);
    EXPECT_FALSE(rule.update(&model)); // in key 1
    EXPECT_EQ(rule.mNowSequenceBit, 1u);
    setFrame(25); // over key 2 into key 3
    EXPECT_TRUE(rule.update(&model));
    EXPECT_EQ(rule.mNowSequenceBit, 1u | 2u | 4u);
    EXPECT_EQ(rule.mTargetBeforeMotionFrame, 25.0f);
    setFrame(27);
    EXPECT_FALSE(rule.update(&model));
    EXPECT_EQ(rule.mNowSequenceBit, 4u);
    // The layer's own word counts as well.
    model.mMotion[0].mSequence[0] = 2;
    EXPECT_TRUE(rule.update(&model));
}

} // namespace geometry_entry_test
