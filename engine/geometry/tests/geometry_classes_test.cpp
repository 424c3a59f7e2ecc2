/*
 * Checks the static type records of the geometry classes and the objects made through them. The
 * tests walk the tree of records by first child and next sibling, create objects from the records,
 * and compare each object's kind and record with a table. The tree is shared by the tests, and the
 * order of its sibling lists is part of what is checked, so the tables must follow registration
 * order.
 */
#include "engine/geometry/geometry_classes.h"

#include "engine/core/tests/core_test_support.h"
#include "engine/geometry/convex_hull.h"
#include "engine/geometry/geometry_shapes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace {

TEST(GeometryClasses, AreRegisteredUnderTheirParentsInOrder) {
    // The order the records join their parents' child lists.
    const RegisteredClass cases[] = {
        {"DvGeometry", &DvGeometry::sDTI, &DvObject::sDTI, false},
        {"DvGeomConvex", &DvGeomConvex::sDTI, &DvGeometry::sDTI, false},
        {"DvGeomSphere", &DvGeomSphere::sDTI, &DvGeomConvex::sDTI, true},
        {"DvGeomOBB", &DvGeomOBB::sDTI, &DvGeomConvex::sDTI, true},
        {"DvGeomCapsule", &DvGeomCapsule::sDTI, &DvGeomConvex::sDTI, true},
        {"DvGeomAABB", &DvGeomAABB::sDTI, &DvGeomConvex::sDTI, true},
        {"DvGeomLineSegment", &DvGeomLineSegment::sDTI, &DvGeomConvex::sDTI, true},
        {"DvGeomTriangle", &DvGeomTriangle::sDTI, &DvGeomConvex::sDTI, true},
        {"DvGeomCylinder", &DvGeomCylinder::sDTI, &DvGeomConvex::sDTI, true},
        {"DvGeomLineSweptSphere", &DvGeomLineSweptSphere::sDTI, &DvGeomCapsule::sDTI, true},
        {"DvGeomAABB4", &DvGeomAABB4::sDTI, &DvGeometry::sDTI, true},
        {"DvGeomRay", &DvGeomRay::sDTI, &DvGeometry::sDTI, true},
        {"DvGeomRayY", &DvGeomRayY::sDTI, &DvGeometry::sDTI, true},
        {"DvGeomLineSegment4", &DvGeomLineSegment4::sDTI, &DvGeomConvex::sDTI, true},
        {"DvGeomLine", &DvGeomLine::sDTI, &DvGeometry::sDTI, true},
        {"DvGeomPlane", &DvGeomPlane::sDTI, &DvGeometry::sDTI, true},
        {"DvGeomPlaneXZ", &DvGeomPlaneXZ::sDTI, &DvGeometry::sDTI, true},
        // The hull joins with the convex collision classes, after the shapes.
        {"cGeomConvexHull", &cGeomConvexHull::sDTI, &DvGeomConvex::sDTI, true},
    };
    // The last record met under each tracked parent, null until its first child is met. The
    // DvGeometry row has a parent outside the three, so its place among its siblings is not
    // checked.
    const DvDTI* previousUnder[3] = {};
    const DvDTI* parents[3] = {&DvGeometry::sDTI, &DvGeomConvex::sDTI, &DvGeomCapsule::sDTI};
    for (const RegisteredClass& c : cases) {
        expectRegisteredClass(c);
        for (int i = 0; i < 3; ++i) {
            if (c.parent != parents[i])
                continue;
            // Each record follows the one registered before it under the same parent.
            const DvDTI* expected =
                previousUnder[i] ? previousUnder[i]->nextSibling() : parents[i]->firstChild();
            // DvGeomConvex must be DvGeometry's first child; DvGeomAABB4, eight rows later, must
            // then be DvGeomConvex's next sibling, since rows with other parents don't count.
            EXPECT_EQ(expected, c.record);
            previousUnder[i] = c.record;
        }
    }
    // Nothing may follow the last listed child, so a class added under these parents needs a row
    // too. Each parent must keep at least one row, or the pointer here is null.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(previousUnder[i]->nextSibling(), nullptr) << parents[i]->name();
}

TEST(GeometryClasses, FactoriesMakeShapesOfTheirOwnKind) {
    struct Case {
        DvDTI* record;
        u32 type;
    };
    const Case cases[] = {
        {&DvGeomSphere::sDTI, GeomType::Sphere},
        {&DvGeomOBB::sDTI, GeomType::OBB},
        {&DvGeomLineSegment::sDTI, GeomType::LineSegment},
        {&DvGeomTriangle::sDTI, GeomType::Triangle},
        {&DvGeomCylinder::sDTI, GeomType::Cylinder},
        {&DvGeomLineSweptSphere::sDTI, GeomType::LineSweptSphere},
        {&DvGeomLine::sDTI, GeomType::Line},
        {&DvGeomAABB4::sDTI, GeomType::AABB4},
        {&DvGeomPlaneXZ::sDTI, GeomType::PlaneXZ},
        {&DvGeomRayY::sDTI, GeomType::RayY},
        {&cGeomConvexHull::sDTI, GeomType::ConvexHull},
    };
    for (const Case& c : cases) {
        DvObject* object = c.record->newInstance();
        ASSERT_NE(object, nullptr) << c.record->name();
        EXPECT_EQ(object->getDTI(), c.record);
        // The cast is unchecked, so each record in the table must create a DvGeometry.
        EXPECT_EQ(static_cast<DvGeometry*>(object)->mType, c.type) << c.record->name();
        delete object;
    }
    // These bases carry false in the registration table, and asking them for an instance yields
    // null.
    EXPECT_EQ(DvGeometry::sDTI.newInstance(), nullptr);
    EXPECT_EQ(DvGeomConvex::sDTI.newInstance(), nullptr);
}

TEST(GeometryClasses, ANewLineSegmentIsOfItsKindWithTheDefaultMarginAndZeroW) {
    // Built over memory that held something else, as the factory and the node geometry build it.
    alignas(DvGeomLineSegment) unsigned char memory[sizeof(DvGeomLineSegment)];
    // A float the constructor left unset would read as about 3.4e38, whereas zeroed memory would
    // hide a missing w.
    std::memset(memory, 0x7F, sizeof(memory));
    auto* segment = new (memory) DvGeomLineSegment();
    // The literal pins the number itself, so renumbering the enumerators fails here.
    EXPECT_EQ(segment->mType, 2u);
    EXPECT_EQ(segment->mType, GeomType::LineSegment);
    EXPECT_EQ(segment->mMargin, 0.04f);
    EXPECT_EQ(segment->mLineSegment.p0.w, 0.0f);
    EXPECT_EQ(segment->mLineSegment.p1.w, 0.0f);
    EXPECT_EQ(segment->getDTI(), &DvGeomLineSegment::sDTI);
    // Placement new on a local array: the destructor is run by hand and nothing is deleted.
    segment->~DvGeomLineSegment();
}

TEST(GeometryClasses, SecondRegistrationChangesNothing) {
    // The tail is found before registering again, because a record appended by the second call
    // would show up as its sibling.
    const DvDTI* lastChild = DvGeomConvex::sDTI.firstChild();
    while (lastChild->nextSibling())
        lastChild = lastChild->nextSibling();
    registerGeometryClasses();
    EXPECT_EQ(lastChild->nextSibling(), nullptr);
    EXPECT_EQ(DvGeomConvex::sDTI.parent(), &DvGeometry::sDTI);
}

} // namespace
