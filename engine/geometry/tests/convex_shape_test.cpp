/*
 * Small subclasses of the convex shape base class show how it dispatches contact tests, allocates,
 * applies its margin and answers by default. Dispatch reads the partner's kind, picks the
 * receiver's matching checkContact overload and passes it the partner's record, so one stub
 * supplies a record and another notes which overload ran. Stubs that override nothing expose the
 * base answers, and output buffers are filled with odd values first so that a missing or an
 * unwanted write shows up. The allocation tests swap the class's memory category for the length of
 * a test and put it back afterwards.
 */
#include "engine/geometry/geometry_shapes.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/geometry/geom_contact.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>

namespace {

// A shape of any kind with a record to point at.
class RecordShape : public DvGeomConvex {
public:
    explicit RecordShape(u32 type) : DvGeomConvex(type) {}
    // shapeData() is not overridden here, yet the tests expect it to return this array. It has to
    // stay the first member and 16-byte aligned, directly after the base part.
    alignas(16) f32 record[20] = {};
};

// Records which of its tests ran, with what.
class ProbeShape : public DvGeomConvex {
public:
    ProbeShape() : DvGeomConvex(GeomType::Sphere) {}

    using DvGeomConvex::checkContact;
    // Overriding some checkContact overloads hides the rest of the base's set, which the using
    // declaration above brings back.
    bool checkContact(const ObbRecord& data, GeomContact* result) override {
        return seen("OBB", &data, result);
    }
    bool checkContact(const AabbRecord& data, GeomContact* result) override {
        return seen("AABB", &data, result);
    }
    bool checkContact(const CapsuleRecord& data, GeomContact* result) override {
        return seen("capsule", &data, result);
    }
    bool checkContact(const SphereRecord& data, GeomContact* result) override {
        return seen("sphere", &data, result);
    }

    const char* test = nullptr;
    const void* data = nullptr;
    GeomContact* result = nullptr;
    int calls = 0;

private:
    // Returning true lets a caller tell a test that ran from a refusal, and the count exposes a
    // dispatch that runs two tests.
    bool seen(const char* which, const void* d, GeomContact* r) {
        test = which;
        data = d;
        result = r;
        ++calls;
        return true;
    }
};

TEST(ConvexShapeTest, DispatchesEachSolidKindToItsTestWithTheRecord) {
    // The record is the geometry library's; the dispatch only passes the pointer on.
    alignas(16) unsigned char contactStorage[64] = {};
    GeomContact* const contact = reinterpret_cast<GeomContact*>(contactStorage);
    struct Case {
        u32 kind;
        const char* test; // null: refused
        // False also for the line-swept sphere: its capsule test runs, but with a null result in
        // place of the contact.
        bool withResult;
    };
    const Case cases[] = {
        {GeomType::Sphere, "sphere", true},
        {GeomType::Capsule, "capsule", true},
        {GeomType::AABB, "AABB", true},
        {GeomType::OBB, "OBB", true},
        {GeomType::LineSweptSphere, "capsule", false},
        {0, nullptr, false},
        {1, nullptr, false},
        {GeomType::Ray, nullptr, false},
        {GeomType::Plane, nullptr, false},
        {9, nullptr, false},
        {GeomType::LineSegment4, nullptr, false},
        {GeomType::AABB4, nullptr, false},
        {20, nullptr, false},
    };
    for (const Case& c : cases) {
        // A fresh probe for each case, so the call count starts at 0 and nothing carries over from
        // the previous kind.
        ProbeShape receiver;
        const RecordShape partner(c.kind);
        const bool hit = receiver.dispatchConvexShapeTest(&partner, contact);
        if (!c.test) {
            EXPECT_FALSE(hit) << c.kind;
            EXPECT_EQ(receiver.calls, 0) << c.kind;
            continue;
        }
        EXPECT_TRUE(hit) << c.kind;
        ASSERT_EQ(receiver.calls, 1) << c.kind;
        EXPECT_STREQ(receiver.test, c.test) << c.kind;
        // The record is passed by address, not copied, so the pointers themselves must match.
        EXPECT_EQ(receiver.data, partner.record) << c.kind;
        EXPECT_EQ(receiver.result, c.withResult ? contact : nullptr) << c.kind;
    }
}

TEST(ConvexShapeTest, TestsAClassDoesNotImplementAnswerFalse) {
    RecordShape receiver(GeomType::OBB);
    for (u32 kind :
         {GeomType::Sphere, GeomType::Capsule, GeomType::AABB, GeomType::OBB, GeomType::LineSweptSphere}) {
        // Each of these kinds is one that dispatch accepts, so the false comes from the base's
        // checkContact and not from a refused kind.
        const RecordShape partner(kind);
        EXPECT_FALSE(receiver.dispatchConvexShapeTest(&partner, nullptr)) << kind;
    }
}

// DvGeomConvex's record in the COLLISION category with a recording allocator behind it.
class ConvexShapeMemory : public testing::Test {
protected:
    // The category is saved in the initialiser list, before the body overwrites it.
    ConvexShapeMemory() : mSavedCategory(DvGeomConvex::sDTI.category()), mEntry(kMemCollision, &memory) {
        DvGeomConvex::sDTI.setCategory(kMemCollision);
    }
    // The category is restored while the allocator entry is still in place; the members, mEntry
    // among them, are destroyed only after this body.
    ~ConvexShapeMemory() override { DvGeomConvex::sDTI.setCategory(mSavedCategory); }

    // Declared before mEntry, which is given its address, so the allocator outlives the entry.
    RecordingAllocator memory;

private:
    u32 mSavedCategory;
    ScopedAllocatorEntry mEntry;
};

TEST_F(ConvexShapeMemory, ShapesComeFromAndReturnToTheConvexClassAllocator) {
    // A plain new has to reach the class's own operator new, which shows as a single object
    // allocation in the recorder.
    auto* shape = new RecordShape(GeomType::Capsule);
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(memory.calls.size(), 1u);
    EXPECT_EQ(memory.calls[0].entry, RecordingAllocator::Entry::Object);
    EXPECT_EQ(memory.calls[0].alignment, 16u);
    EXPECT_EQ(memory.calls[0].result, shape);
    EXPECT_EQ(shape->mType, GeomType::Capsule);
    // Comparing bits pins the exact float nearest 0.04, where a tolerance would let a slightly
    // different constant pass.
    EXPECT_EQ(std::bit_cast<u32>(shape->mMargin), 0x3D23D70Au); // 0.04
    EXPECT_EQ(shape->shapeData(), shape->record);
    EXPECT_EQ(DvGeomConvex::sDTI.newInstance(), nullptr); // abstract

    DvObject* asObject = shape;
    // Deleting through the base pointer depends on a virtual destructor, which also selects the
    // operator delete of the object's real class. The block must come back at the address it was
    // handed out with.
    delete asObject;
    EXPECT_EQ(memory.frees, std::vector<void*>{shape});
    EXPECT_TRUE(memory.live.empty());
}

} // namespace

namespace {

// A shape whose support is that of the unit sphere at the origin, with the direction unnormalised.
class UnitSphereSupport : public DvGeomConvex {
public:
    UnitSphereSupport() : DvGeomConvex(GeomType::Sphere) {}
    // Handing d back at its own length separates two steps: the support keeps the length, while
    // the margin is added along the unit direction.
    Vector3* getSupport(Vector3* out, const Vector3* d) override {
        *out = Vector3{d->x, d->y, d->z, 0.0f};
        return out;
    }
};

// A margin read through the virtual getter.
class WideMargin : public UnitSphereSupport {
public:
    // The field keeps its default of 0.04, so code that read it directly would give -1.04 where
    // -1.5 is expected.
    f32 getMargin() override { return 0.5f; }
};

// w has to be exactly 0. Callers fill the vector with 9 beforehand, so a component left unwritten
// fails.
void expectVector(const Vector3& v, f32 x, f32 y, f32 z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
    EXPECT_EQ(v.w, 0.0f);
}

TEST(ConvexShapeBase, SupportWithMarginAddsTheMarginAlongTheUnitDirection) {
    struct Case {
        const char* name;
        DvGeomConvex* shape;
        Vector3 d;
        Vector3 expected;
    };
    UnitSphereSupport sphere;
    RecordShape plain(GeomType::Capsule);
    WideMargin wide;
    // For d = (0, 2, 0) the support gives 2 and the margin adds 0.04, hence 2.04. The diagonal (3,
    // 0, -4) has length 5, so its margin is 0.04 times (0.6, 0, -0.8), or (0.024, 0, -0.032).
    const Case cases[] = {
        {"sphere support, unnormalised d", &sphere, {0, 2, 0, 0}, {0, 2.04f, 0, 0}},
        {"default support", &plain, {0, 5, 0, 0}, {0, 0.04f, 0, 0}},
        {"default support, diagonal", &plain, {3, 0, -4, 0}, {0.024f, 0, -0.032f, 0}},
        {"margin through getMargin", &wide, {0, 0, -1, 0}, {0, 0, -1.5f, 0}},
        // A zero direction has no outward side: no margin.
        {"zero direction", &sphere, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vector3 out{9, 9, 9, 9};
        EXPECT_EQ(c.shape->getSupportWithMargin(&out, &c.d), &out);
        expectVector(out, c.expected.x, c.expected.y, c.expected.z);
        // The second entry point gets a buffer of its own and must give the same answers, the zero
        // direction included.
        Vector3 out2{9, 9, 9, 9};
        EXPECT_EQ(c.shape->getSupportWithMargin2(&out2, &c.d), &out2);
        expectVector(out2, c.expected.x, c.expected.y, c.expected.z);
    }
    // Changed only after the loop, because the cases above point at this same sphere and expect
    // the default margin. The result is then 4 + 0.25.
    sphere.setMargin(0.25f);
    EXPECT_EQ(sphere.getMargin(), 0.25f);
    Vector3 out;
    const Vector3 up{0, 4, 0, 0};
    expectVector(*sphere.getSupportWithMargin(&out, &up), 0, 4.25f, 0);
}

TEST(ConvexShapeBase, DefaultBoundsSupportAndCentre) {
    RecordShape shape(GeomType::Capsule);
    // Filled with 9 so that the defaults count only if they are really written.
    AabbRecord box{{9, 9, 9, 9}, {9, 9, 9, 9}};
    EXPECT_EQ(shape.getAABB(&box), &box);
    expectVector(box.minpos, -1, -1, -1);
    expectVector(box.maxpos, 1, 1, 1);
    SphereRecord sphere{Float3{9, 9, 9}, 9};
    EXPECT_EQ(shape.getBoundingSphere(&sphere), &sphere);
    EXPECT_EQ(sphere.pos.x, 0.0f);
    EXPECT_EQ(sphere.pos.y, 0.0f);
    EXPECT_EQ(sphere.pos.z, 0.0f);
    EXPECT_EQ(sphere.r, 1.0f);
    Vector3 v{9, 9, 9, 9};
    const Vector3 d{0, 5, 0, 0};
    // The default support is the origin whatever the direction, although the default bounds have
    // an extent of 1.
    expectVector(*shape.getSupport(&v, &d), 0, 0, 0);
    v = {9, 9, 9, 9};
    expectVector(*shape.getSupport2(&v, &d), 0, 0, 0);
    v = {9, 9, 9, 9};
    expectVector(*shape.getCenter(&v), 0, 0, 0);
    EXPECT_FALSE(shape.isDegenerate());
    // getSupport2 runs the class's getSupport.
    UnitSphereSupport unit;
    // The base's getSupport2 has to make a virtual call: a non-virtual one would return the origin
    // and not (0, 5, 0).
    expectVector(*unit.getSupport2(&v, &d), 0, 5, 0);
}

TEST(ConvexShapeBase, EveryPairOperationAnswersFalseAndWritesNothingByDefault) {
    RecordShape shape(GeomType::OBB);
    // Calling through the base reference runs each operation by virtual dispatch, as code that
    // holds only a DvGeometry would.
    DvGeometry& g = shape;
    const CylinderRecord cylinder{};
    const TriangleRecord triangle{};
    const f32 height = 0.0f;
    const PlaneRecord plane{};
    const ObbRecord obb{};
    const AabbRecord aabb{};
    const CapsuleRecord capsule{};
    const SphereRecord sphere{};
    const SegmentRecord segment{};
    const RayRecord ray{};
    const LineRecord line{};
    const Vector3 point{};
    const Vector3 motion{1, 0, 0, 0};
    GeomContact out;
    // Two different values, 123 here and 456 for the partner, so that a write to either record, or
    // a swap of the two, shows at the end.
    out.distance = 123.0f;
    GeomContact partner;
    partner.distance = 456.0f;
    // Braced initialisers are evaluated in order, so the index printed on a failure is the row
    // counted from 0.
    const bool results[] = {
        g.isHit(cylinder),
        g.isHit(triangle),
        g.isHit(height),
        g.isHit(plane),
        g.isHit(obb),
        g.isHit(aabb),
        g.isHit(capsule),
        g.isHit(sphere),
        g.isHit(segment),
        g.isHit(ray),
        g.isHit(line),
        g.isHit(point),
        g.checkContact(triangle, &out),
        g.checkContact(height, &out),
        g.checkContact(plane, &out),
        g.checkContact(obb, &out),
        g.checkContact(aabb, &out),
        g.checkContact(capsule, &out),
        g.checkContact(sphere, &out),
        g.checkContact(segment, &out),
        g.checkContact(ray, &out),
        g.checkContact(line, &out),
        g.checkContact(point, &out),
        g.getPushOutXZ(obb, &out),
        g.getPushOutXZ(aabb, &out),
        g.getPushOutXZ(capsule, &out),
        g.getPushOutXZ(sphere, &out),
        g.sweep(triangle, &motion, &out),
        g.sweep(height, &motion, &out),
        g.sweep(plane, &motion, &out),
        g.sweep(obb, &motion, &out),
        g.sweep(aabb, &motion, &out),
        g.sweep(capsule, &motion, &out),
        g.sweep(sphere, &motion, &out),
        g.sweepBoth(capsule, &motion, &motion, &out, &partner),
        g.sweepBoth(sphere, &motion, &motion, &out, &partner),
    };
    for (size_t i = 0; i < std::size(results); ++i)
        EXPECT_FALSE(results[i]) << "operation " << i;
    EXPECT_EQ(out.distance, 123.0f);
    EXPECT_EQ(partner.distance, 456.0f);
}

// A shape that answers only the cylinder and the line overloads, to show each partner kind reaches
// its own slot.
class KindProbe : public DvGeomConvex {
public:
    KindProbe() : DvGeomConvex(GeomType::Sphere) {}
    using DvGeomConvex::isHit;
    bool isHit(const CylinderRecord&) override { return true; }
    bool isHit(const LineRecord&) override { return true; }
};

TEST(ConvexShapeBase, CylinderAndLinePartnersHaveSlotsOfTheirOwn) {
    KindProbe probe;
    DvGeomCylinder cylinder;
    DvGeomCapsule capsule;
    DvGeomLine line;
    DvGeomRay ray;
    // Each kind is paired with a similar one the probe leaves at its default. If cylinder and
    // capsule, or line and ray, shared a slot, both of the pair would give the same answer.
    EXPECT_TRUE(probe.isHit(cylinder.mCylinder));
    EXPECT_FALSE(probe.isHit(capsule.mCapsule));
    EXPECT_TRUE(probe.isHit(line.mLine));
    EXPECT_FALSE(probe.isHit(ray.mRay));
}

TEST(ConvexShapeBase, RegistersTheTypeAndTheMarginAsNeverSerialised) {
    RecordShape shape(GeomType::AABB);
    DvPropertyList list;
    shape.registerProperties(&list);
    // Positions matter as well as names: the type is registered first and the margin second.
    ASSERT_EQ(list.count(), 2u);
    const DvProperty* type = list.getAt(0);
    EXPECT_EQ(type, list.findByName("mType"));
    EXPECT_EQ(type->type(), static_cast<u32>(PropertyType::U32));
    // The shift leaves only the low 16 attribute bits, moved to the top. The type therefore
    // carries 0x2000 and 0x1, and the margin below only 0x2000.
    EXPECT_EQ(type->attributes() << 16, 0x20000000u | 0x10000u);
    const DvProperty* margin = list.getAt(1);
    EXPECT_EQ(margin, list.findByName("mMargin"));
    EXPECT_EQ(margin->type(), static_cast<u32>(PropertyType::F32));
    EXPECT_EQ(margin->attributes() << 16, 0x20000000u);
}

} // namespace
