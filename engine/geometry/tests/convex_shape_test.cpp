#include "engine/geometry/geometry_shapes.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/tests/recording_allocator.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>

namespace {

// A shape of any kind with a record to point at.
class RecordShape : public DvGeomConvex {
public:
    explicit RecordShape(u32 type) : DvGeomConvex(type) {}
    alignas(16) f32 record[20] = {};
};

// Records which of its tests ran, with what.
class ProbeShape : public DvGeomConvex {
public:
    ProbeShape() : DvGeomConvex(GeomType::Sphere) {}

    bool shapeTestOBB(const void* data, GeomContact* result) override { return seen("OBB", data, result); }
    bool shapeTestAABB(const void* data, GeomContact* result) override { return seen("AABB", data, result); }
    bool shapeTestCapsule(const void* data, GeomContact* result) override {
        return seen("capsule", data, result);
    }
    bool shapeTestSphere(const void* data, GeomContact* result) override {
        return seen("sphere", data, result);
    }

    const char* test = nullptr;
    const void* data = nullptr;
    GeomContact* result = nullptr;
    int calls = 0;

private:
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
        bool withResult;
    };
    const Case cases[] = {
        {GeomType::Sphere, "sphere", true},
        {GeomType::Capsule, "capsule", true},
        {GeomType::AABB, "AABB", true},
        {GeomType::OBB, "OBB", true},
        {GeomType::LineSweptSphere, "capsule", false},
        {GeomType::Line, nullptr, false},
        {1, nullptr, false},
        {GeomType::Ray, nullptr, false},
        {GeomType::Plane, nullptr, false},
        {9, nullptr, false},
        {GeomType::LineSegment4, nullptr, false},
        {GeomType::AABB4, nullptr, false},
        {20, nullptr, false},
    };
    for (const Case& c : cases) {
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
        EXPECT_EQ(receiver.data, partner.record) << c.kind;
        EXPECT_EQ(receiver.result, c.withResult ? contact : nullptr) << c.kind;
    }
}

TEST(ConvexShapeTest, TestsAClassDoesNotImplementAnswerFalse) {
    RecordShape receiver(GeomType::OBB);
    for (u32 kind :
         {GeomType::Sphere, GeomType::Capsule, GeomType::AABB, GeomType::OBB, GeomType::LineSweptSphere}) {
        const RecordShape partner(kind);
        EXPECT_FALSE(receiver.dispatchConvexShapeTest(&partner, nullptr)) << kind;
    }
}

// DvGeomConvex's record in the COLLISION category with a recording allocator behind it.
class ConvexShapeMemory : public testing::Test {
protected:
    ConvexShapeMemory() : mSavedCategory(DvGeomConvex::sDTI.category()), mEntry(kMemCollision, &memory) {
        DvGeomConvex::sDTI.setCategory(kMemCollision);
    }
    ~ConvexShapeMemory() override { DvGeomConvex::sDTI.setCategory(mSavedCategory); }

    RecordingAllocator memory;

private:
    u32 mSavedCategory;
    ScopedAllocatorEntry mEntry;
};

TEST_F(ConvexShapeMemory, ShapesComeFromAndReturnToTheConvexClassAllocator) {
    auto* shape = new RecordShape(GeomType::Capsule);
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(memory.calls.size(), 1u);
    EXPECT_EQ(memory.calls[0].entry, RecordingAllocator::Entry::Object);
    EXPECT_EQ(memory.calls[0].alignment, 16u);
    EXPECT_EQ(memory.calls[0].result, shape);
    EXPECT_EQ(shape->mType, GeomType::Capsule);
    EXPECT_EQ(std::bit_cast<u32>(shape->mMargin), 0x3D23D70Au); // 0.04
    EXPECT_EQ(shape->shapeData(), shape->record);
    EXPECT_EQ(DvGeomConvex::sDTI.newInstance(), nullptr); // abstract

    DvObject* asObject = shape;
    delete asObject;
    EXPECT_EQ(memory.frees, std::vector<void*>{shape});
    EXPECT_TRUE(memory.live.empty());
}

} // namespace
