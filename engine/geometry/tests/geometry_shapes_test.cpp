/*
 * Tests what createGeometry hands back for a type code: the class, the type word, the convex
 * margin, the 16-byte alignment and the default record, or null where a code has no shape. Record
 * contents are read through shapeData(), and a separate test pins that pointer to each class's own
 * record member, which the float comparisons lean on. The last two tests swap in a recording
 * allocator for the sphere class to follow one shape from allocation to release, and to see a
 * failed allocation come back as null.
 */
#include "engine/geometry/geometry_shapes.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/tests/recording_allocator.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Releases through the DvGeometry base, whatever kind the factory made. unique_ptr skips the
// deleter on null, so codes without a shape need no special handling.
struct ShapeDeleter {
    void operator()(DvGeometry* shape) const { delete shape; }
};
using ShapePtr = std::unique_ptr<DvGeometry, ShapeDeleter>;

// The floats of a shape's record, read from where the record must start.
std::vector<f32> recordFloats(const DvGeometry& shape, size_t count) {
    std::vector<f32> floats(count);
    // Copies bytes instead of casting the pointer, so no record type is needed here. The count
    // must not exceed the floats the record holds.
    std::memcpy(floats.data(), shape.shapeData(), count * sizeof(f32));
    return floats;
}

// Half the side of the default boxes, and the radius or length of the other sized shapes: the box
// runs from -100 to 100.
constexpr f32 kH = 100.0f;

TEST(CreateGeometry, MakesEachKindWithItsClassTypeWordAndDefaultShape) {
    struct Case {
        u32 code;
        const DvDTI* record; // null: no shape for this code
        u32 typeWord;
        bool convex;
        // Only as many floats as are listed get compared: the capsule's nine stop at its radius,
        // and whatever follows goes unchecked.
        std::vector<f32> shape; // the record's leading floats
    };
    const std::vector<f32> zeros24(24, 0.0f);
    // Codes without a class are rows too: the gaps, the first two past 19 and the largest u32.
    const Case cases[] = {
        {0, nullptr, 0, false, {}},
        {1, &DvGeomLine::sDTI, 1, false, {0, 0, 0, 0, 0, 1, 0, 0}},
        {2, &DvGeomLineSegment::sDTI, 2, true, {0, 0, 0, 0, kH, 0, 0, 0}},
        {3, &DvGeomRay::sDTI, 3, false, {0, 0, 0, 0, 0, 1, 0, 0}},
        {4, &DvGeomPlane::sDTI, 4, false, {0, 1, 0, 0}},
        {5, &DvGeomSphere::sDTI, 5, true, {0, 0, 0, kH}},
        {6, &DvGeomCapsule::sDTI, 6, true, {0, 0, 0, 0, 0, kH, 0, 0, kH}},
        {7, &DvGeomAABB::sDTI, 7, true, {-kH, -kH, -kH, 0, kH, kH, kH, 0}},
        {8, &DvGeomOBB::sDTI, 8, true, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, kH, kH, kH, 0}},
        {9, &DvGeomCylinder::sDTI, 9, true, {0, 0, 0, 0, 0, kH, 0, 0, kH}},
        {10, nullptr, 0, false, {}},
        {11, &DvGeomTriangle::sDTI, 11, true, {0, 0, 0, 0, 0, kH, 0, 0, kH, 0, 0, 0}},
        {12, nullptr, 0, false, {}},
        {13, nullptr, 0, false, {}},
        {14, nullptr, 0, false, {}},
        {15, nullptr, 0, false, {}},
        {16, nullptr, 0, false, {}},
        {17, &DvGeomLineSegment4::sDTI, 17, true, zeros24},
        {18, &DvGeomAABB4::sDTI, 18, false, zeros24},
        {19, &DvGeomLineSweptSphere::sDTI, 19, true, {0, 0, 0, 0, 0, 0, 0, 0, kH}},
        {20, nullptr, 0, false, {}},
        {21, nullptr, 0, false, {}},
        {0xFFFFFFFFu, nullptr, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ShapePtr shape(createGeometry(c.code));
        if (!c.record) {
            EXPECT_EQ(shape, nullptr);
            continue;
        }
        // Ends the whole test on null, since the lines below dereference the shape.
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->getDTI(), c.record);
        EXPECT_STREQ(shape->getDTI()->name(), c.record->name());
        EXPECT_EQ(shape->mType, c.typeWord);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(shape.get()) % 16, 0u);
        const bool convex = shape->isKindOf(&DvGeomConvex::sDTI);
        EXPECT_EQ(convex, c.convex);
        // The downcast to reach mMargin is valid only for convex kinds. Comparing bits pins the
        // exact float.
        if (convex) {
            // 0.04
            EXPECT_EQ(std::bit_cast<u32>(static_cast<DvGeomConvex*>(shape.get())->mMargin), 0x3D23D70Au);
        }
        EXPECT_EQ(recordFloats(*shape, c.shape.size()), c.shape);
    }
}

TEST(CreateGeometry, TheBoxIsTheCubeOfSide200AroundTheOrigin) {
    ShapePtr shape(createGeometry(GeomType::AABB));
    ASSERT_NE(shape, nullptr);
    const AabbRecord& box = static_cast<DvGeomAABB*>(shape.get())->mAABB;
    EXPECT_EQ(box.maxpos.x - box.minpos.x, 200.0f);
    EXPECT_EQ(box.maxpos.y - box.minpos.y, 200.0f);
    EXPECT_EQ(box.maxpos.z - box.minpos.z, 200.0f);
    // Opposite corners cancel, -100 + 100 = 0, which puts the centre at the origin.
    EXPECT_EQ(box.minpos.x + box.maxpos.x, 0.0f);
    EXPECT_EQ(box.minpos.y + box.maxpos.y, 0.0f);
    EXPECT_EQ(box.minpos.z + box.maxpos.z, 0.0f);
}

TEST(CreateGeometry, RecordsSitWhereTheShapeDataStarts) {
    DvGeomSphere sphere;
    DvGeomOBB obb;
    DvGeomCapsule capsule;
    DvGeomLineSweptSphere swept;
    DvGeomAABB aabb;
    DvGeomLineSegment segment;
    DvGeomTriangle triangle;
    DvGeomCylinder cylinder;
    DvGeomLineSegment4 segments;
    DvGeomAABB4 boxes;
    DvGeomRay ray;
    DvGeomLine line;
    DvGeomPlane plane;
    EXPECT_EQ(sphere.shapeData(), &sphere.mSphere);
    EXPECT_EQ(obb.shapeData(), &obb.mOBB);
    EXPECT_EQ(capsule.shapeData(), &capsule.mCapsule);
    EXPECT_EQ(swept.shapeData(), &swept.mCapsule);
    EXPECT_EQ(aabb.shapeData(), &aabb.mAABB);
    EXPECT_EQ(segment.shapeData(), &segment.mLineSegment);
    EXPECT_EQ(triangle.shapeData(), &triangle.mTriangle);
    EXPECT_EQ(cylinder.shapeData(), &cylinder.mCylinder);
    EXPECT_EQ(segments.shapeData(), &segments.mLineSegment4);
    EXPECT_EQ(boxes.shapeData(), &boxes.mAABB4);
    EXPECT_EQ(ray.shapeData(), &ray.mRay);
    EXPECT_EQ(line.shapeData(), &line.mLine);
    EXPECT_EQ(plane.shapeData(), &plane.mPlane);
}

// The sphere's class in the COLLISION category with a recording allocator behind it.
class SphereShapeMemory : public testing::Test {
protected:
    // Must be declared before the reference below, which binds to its member. Each test gets a
    // fresh fixture, so the call counts start at zero.
    ScopedRecordedClassMemory sphere{DvGeomSphere::sDTI, kMemCollision};
    RecordingAllocator& memory = sphere.memory;
};

TEST_F(SphereShapeMemory, ComesFromAndGoesBackToItsClassAllocator) {
    DvGeometry* shape = createGeometry(GeomType::Sphere);
    ASSERT_NE(shape, nullptr);
    // Stops here unless there was exactly one request, because calls[0] is read next.
    ASSERT_EQ(memory.calls.size(), 1u);
    EXPECT_EQ(memory.calls[0].entry, RecordingAllocator::Entry::Object);
    EXPECT_EQ(memory.calls[0].size, sizeof(DvGeomSphere));
    EXPECT_EQ(memory.calls[0].alignment, 16u);
    EXPECT_EQ(memory.calls[0].classId, DvGeomSphere::sDTI.id());
    EXPECT_EQ(memory.calls[0].result, shape);

    // Deleting through the root base must still give the class allocator the same address it
    // handed out, exactly once.
    DvObject* asObject = shape;
    delete asObject;
    EXPECT_EQ(memory.frees, std::vector<void*>{shape});
    EXPECT_TRUE(memory.live.empty());
}

TEST_F(SphereShapeMemory, NoMemoryGivesNoShape) {
    memory.failAll = true;
    EXPECT_EQ(createGeometry(GeomType::Sphere), nullptr);
    EXPECT_EQ(DvGeomSphere::sDTI.newInstance(), nullptr);
    // The factory and newInstance each asked once; refused requests are recorded as well.
    EXPECT_EQ(memory.calls.size(), 2u);
}

} // namespace
