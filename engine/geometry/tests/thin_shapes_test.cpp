/*
 * Fills the shapes' records directly, then calls their bounds, support, overlap, contact, sweep
 * and stream methods and compares the results. Several tests pass in markedRecord, whose sevens
 * reveal whether a call rewrote the record or left it alone. The segment needs both answers: its
 * checkContact rewrites the record even on a miss, while its missed plane sweep must not touch it.
 * Stream tests pin the order of the written floats too, since a writer and reader changed together
 * would still round-trip while data saved earlier no longer loaded.
 */
#include "engine/core/reflection/property_list.h"
#include "engine/geometry/geom_contact.h"
#include "engine/geometry/shape_slots.h"
#include "engine/geometry/tests/geometry_test_vectors.h"
#include "engine/geometry/tests/shape_streams.h"
#include "engine/geometry/tests/shape_test_records.h"
#include "engine/geometry/tests/sweep_test_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

// The segment, ray, line, triangle, cylinder, vertical ray, planes and packs.
namespace {

using geom_test::expectNear;
using geom_test::v;

TEST(SegmentShape, ContactReportsOnlyWhereAlongItself) {
    DvGeomLineSegment s;
    s.mLineSegment = {v(0, 0, 0), v(2, 0, 0)};
    // The marks matter here: position and normal must come back as zero, not 7, so the call resets
    // what it does not compute. Only toi and bFind carry an answer.
    GeomContact out = geom_test::markedRecord();
    EXPECT_TRUE(s.checkContact(v(1, 0, 0), &out));
    EXPECT_EQ(out.toi, 1.0f);
    EXPECT_TRUE(out.bFind);
    expectNear(out.pos, v(0, 0, 0));
    expectNear(out.normal, v(0, 0, 0));
    out = geom_test::markedRecord();
    EXPECT_FALSE(s.checkContact(v(1, 1, 0), &out));
    // toi is filled on a miss too: (1, 1, 0) is nearest the segment at x = 1, a distance of 1 from
    // its start. Callers must read the return value or bFind to know whether it touched.
    EXPECT_EQ(out.toi, 1.0f);
    EXPECT_FALSE(out.bFind);

    const SegmentRecord crossing{v(1, -1, 0), v(1, 1, 0)}, parallel{v(0, 0.5f, 0), v(2, 0.5f, 0)};
    EXPECT_TRUE(s.checkContact(crossing, &out));
    EXPECT_FALSE(s.checkContact(parallel, &out));
}

// The segment itself is the path of the cast, from its first point to its second. The normal
// expected is the direction of travel, not the plane's normal, so casting down and casting up give
// opposite normals against the same ground.
TEST(SegmentShape, CastOntoAPlane) {
    const PlaneRecord ground{Float3{0, 1, 0}, 0.0f};
    struct Case {
        const char* name;
        SegmentRecord s;
        bool hit;
        Vector3 normal;
        f32 toi;
    };
    // toi is a length, not a fraction: "ending on it" runs from y = 2 to y = 0 and expects 2,
    // where a fraction would be 1. That case also fixes the far end as inclusive, while stopping
    // at y = 1 is a miss.
    const Case cases[] = {
        {"down", {v(0, 1, 0), v(0, -1, 0)}, true, v(0, -1, 0), 1.0f},
        {"up", {v(0, -1, 0), v(0, 1, 0)}, true, v(0, 1, 0), 1.0f},
        {"ending on it", {v(0, 2, 0), v(0, 0, 0)}, true, v(0, -1, 0), 2.0f},
        {"parallel", {v(0, 1, 0), v(3, 1, 0)}, false, {}, 0},
        {"short of it", {v(0, 2, 0), v(0, 1, 0)}, false, {}, 0},
        {"a point", {v(0, 1, 0), v(0, 1, 0)}, false, {}, 0},
    };
    for (const Case& c : cases) {
        DvGeomLineSegment s;
        s.mLineSegment = c.s;
        GeomContact out = geom_test::markedRecord();
        const Vector3 motion = v(9, 9, 9); // a point cast: the motion is not used
        EXPECT_EQ(s.sweep(ground, &motion, &out), c.hit) << c.name;
        if (c.hit) {
            expectNear(out.pos, v(0, 0, 0));
            expectNear(out.normal, c.normal);
            EXPECT_FLOAT_EQ(out.toi, c.toi) << c.name;
        } else {
            // A missed sweep leaves the caller's record untouched, so an earlier result survives
            // it.
            geom_test::expectMarked(out);
        }
    }
    DvGeomLineSegment point;
    point.mLineSegment = {v(0, 1, 0), v(0, 1, 0)};
    EXPECT_TRUE(point.isDegenerate());
}

TEST(LineShapes, DefaultBoundsAndTheXZPlane) {
    DvGeomRay ray;
    ray.mRay = {v(0, 5, 0), v(0, -1, 0)};
    DvGeomLine line;
    line.mLine.from = v(0, 5, 0);
    line.mLine.dir = v(0, -1, 0);
    AabbRecord box;
    ray.getAABB(&box);
    // The ray starts at y = 5, yet its box begins at -1 on each axis: the bounds are a fixed
    // default and say nothing of where the ray lies. They cannot be used to cull it.
    expectNear(box.minpos, v(-1, -1, -1));
    SphereRecord sphere;
    line.getBoundingSphere(&sphere);
    EXPECT_EQ(sphere.r, 1.0f);
    const f32 ground = 0.0f;
    GeomContact out;
    const Vector3 m = v(0, 0, 0);
    // Passing an f32 selects the horizontal plane at that height. The ray falls from 5 to 0, hence
    // toi 5; the line has the same origin and direction but reports no hit.
    EXPECT_TRUE(ray.sweep(ground, &m, &out));
    EXPECT_FLOAT_EQ(out.toi, 5.0f);
    EXPECT_FALSE(line.sweep(ground, &m, &out));
}

TEST(TriangleShape, DegeneracyAndSupport) {
    struct Case {
        TriangleRecord t;
        bool degenerate;
    };
    // A repeated vertex, three points in a row, and a sliver 0.005 high count as degenerate. The
    // sliver shows that the test has a tolerance and does not look for exactly zero area.
    const Case cases[] = {
        {{v(0, 0, 0), v(0, 0, 0), v(0, 1, 0)}, true},
        {{v(0, 0, 0), v(1, 0, 0), v(3, 0, 0)}, true},
        {{v(0, 0, 0), v(1, 0, 0), v(0, 0.005f, 0)}, true},
        {{v(0, 0, 0), v(1, 0, 0), v(0, 1, 0)}, false},
    };
    for (const Case& c : cases) {
        DvGeomTriangle t;
        t.mTriangle = c.t;
        EXPECT_EQ(t.isDegenerate(), c.degenerate) << c.t.p2.y;
    }
    DvGeomTriangle t;
    t.mTriangle = {v(0, 0, 0), v(1, 0, 0), v(0, 1, 0)};
    Vector3 out;
    const Vector3 zero = v(0, 0, 0), up = v(0, 0, 1);
    expectNear(*t.getSupport(&out, &zero), v(1, 0, 0)); // (1, 1, 1): p1 ties with p2 and stays
    // Here p1 wins the tie over p0 as well, so a tie does not go to the first vertex.
    expectNear(*t.getSupport(&out, &up), v(1, 0, 0));   // all equal: p1
}

TEST(CylinderShape, SupportBoundsAndPointContact) {
    DvGeomCylinder c;
    c.mCylinder.p0 = v(0, 0, 0);
    c.mCylinder.p1 = v(0, 2, 0);
    c.mCylinder.r = 1.0f;
    Vector3 out;
    const Vector3 d1 = v(1, 1, 0), d2 = v(0, -1, 0);
    // The direction picks the cap at y = 2, then its sideways part moves the point out by the
    // radius to x = 1. Straight down has no sideways part, so the next check expects the cap's
    // centre and not a point on the rim.
    expectNear(*c.getSupport(&out, &d1), v(1, 2, 0));
    expectNear(*c.getSupport(&out, &d2), v(0, 0, 0));
    AabbRecord box;
    c.getAABB(&box);
    // The radius is added along the axis too: the ends at y = 0 and y = 2 give -1 and 3. The box
    // is therefore looser than the cylinder.
    expectNear(box.minpos, v(-1, -1, -1));
    expectNear(box.maxpos, v(1, 3, 1));

    GeomContact contact = geom_test::markedRecord();
    GeomContact direct;
    // The direct call starts from a cleared record and the shape's call from a marked one. Equal
    // results mean that no 7 survives in the compared fields, even for a point out of reach.
    clearContact(direct);
    const bool expected = contactCylinderPoint(c.mCylinder, v(5, 1, 0), &direct);
    EXPECT_EQ(c.checkContact(v(5, 1, 0), &contact), expected);
    EXPECT_FALSE(expected);
    EXPECT_EQ(contact.distance, direct.distance);
    EXPECT_EQ(contact.toi, direct.toi);
    EXPECT_EQ(contact.bFind, direct.bFind);
}

TEST(VerticalRayShape, BoxOverlapPlaneCastAndStream) {
    const AabbRecord box{v(-1, 0, -1), v(1, 1, 1)};
    struct Case {
        Vector3 from;
        f32 dir;
        bool hit;
    };
    // x = 1 lies on the box's side and still hits, while 1.01 misses. Facing away from the box
    // misses, but a direction of 0 hits even from 500 below.
    const Case cases[] = {{v(0, 5, 0), -1, true}, {v(0, -5, 0), -1, false},    {v(0, -5, 0), 1, true},
                          {v(1, 5, 0), -1, true}, {v(1.01f, 5, 0), -1, false}, {v(0, -500, 0), 0, true}};
    for (const Case& c : cases) {
        DvGeomRayY r;
        r.mRayY = {c.from, c.dir};
        EXPECT_EQ(r.isHit(box), c.hit) << c.from.x << " " << c.from.y << " " << c.dir;
    }
    DvGeomRayY r;
    r.mRayY = {v(0, 5, 0), -1.0f};
    const PlaneRecord ground{Float3{0, 1, 0}, 0.0f}, wall{Float3{1, 0, 0}, 0.0f};
    GeomContact out;
    const Vector3 m = v(0, 0, 0);
    ASSERT_TRUE(r.sweep(ground, &m, &out));
    expectNear(out.pos, v(0, 0, 0));
    expectNear(out.normal, v(0, -1, 0));
    EXPECT_FLOAT_EQ(out.toi, 5.0f);
    // The wall is vertical, so the ray runs parallel to it and never crosses it.
    EXPECT_FALSE(r.sweep(wall, &m, &out));
    r.mRayY.dir = 1.0f;
    EXPECT_FALSE(r.sweep(ground, &m, &out));

    r.mRayY = {v(1, 2, 3), -2.5f};
    // The direction is written twice, making five floats for four values, and the reader must
    // consume both. Using -2.5 also shows that the size is kept, not just the sign.
    EXPECT_EQ(geom_test::writtenFloats(r), (std::vector<f32>{1, 2, 3, -2.5f, -2.5f}));
    DvGeomRayY back;
    geom_test::readFrom(back, geom_test::writtenBytes(r));
    EXPECT_EQ(back.mRayY.dir, -2.5f);
    expectNear(back.mRayY.from, v(1, 2, 3));
}

TEST(PlaneShapes, HaveNoPairOperations) {
    DvGeomPlane plane;
    plane.mPlane = {Float3{0, 1, 0}, 0.0f};
    DvGeomPlaneXZ flat;
    flat.mPlaneXZ = 0.0f;
    const SphereRecord ball{Float3{0, 0, 0}, 1.0f};
    GeomContact out = geom_test::markedRecord();
    // The ball is centred on both planes, so false here means that the operation is not offered,
    // not that the shapes are apart. The record must stay as it was.
    for (DvGeometry* g : {static_cast<DvGeometry*>(&plane), static_cast<DvGeometry*>(&flat)}) {
        EXPECT_FALSE(g->isHit(ball));
        EXPECT_FALSE(g->checkContact(ball, &out));
    }
    geom_test::expectMarked(out);
    flat.mPlaneXZ = -2.0f;
    EXPECT_EQ(geom_test::writtenFloats(flat), (std::vector<f32>{-2.0f}));
}

TEST(PackShapes, BoundsAndStreams) {
    DvGeomAABB4 boxes;
    for (int i = 0; i < 4; ++i) {
        boxes.mAABB4.minX[i] = boxes.mAABB4.minY[i] = boxes.mAABB4.minZ[i] = -1.0f;
        boxes.mAABB4.maxX[i] = 1.0f;
        boxes.mAABB4.maxY[i] = 2.0f;
        boxes.mAABB4.maxZ[i] = 3.0f;
    }
    AabbRecord box;
    boxes.getAABB(&box);
    expectNear(box.minpos, v(-1, -1, -1));
    expectNear(box.maxpos, v(1, 2, 3));
    SphereRecord sphere;
    boxes.getBoundingSphere(&sphere);
    // The sphere encloses the merged box: half extents 1, 1.5 and 2 give the squares 1, 2.25 and
    // 4, and z from -1 to 3 puts the centre at 1.
    EXPECT_FLOAT_EQ(sphere.r, std::sqrt(1.0f + 2.25f + 4.0f));
    EXPECT_FLOAT_EQ(sphere.pos.z, 1.0f);

    // Box by box; coordinate by coordinate.
    for (int i = 0; i < 4; ++i)
        boxes.mAABB4.minX[i] = static_cast<f32>(10 + i);
    const std::vector<f32> boxFloats = geom_test::writtenFloats(boxes);
    ASSERT_EQ(boxFloats.size(), 24u);
    EXPECT_EQ(boxFloats[0], 10.0f);
    // Six floats per box put the second box's minX at index 6.
    EXPECT_EQ(boxFloats[6], 11.0f);
    DvGeomLineSegment4 segments;
    for (int i = 0; i < 4; ++i) {
        segments.mLineSegment4.x0[i] = static_cast<f32>(i);
        segments.mLineSegment4.x1[i] = static_cast<f32>(10 + i);
        segments.mLineSegment4.y1[i] = -5.0f;
    }
    const std::vector<f32> segmentFloats = geom_test::writtenFloats(segments);
    ASSERT_EQ(segmentFloats.size(), 24u);
    EXPECT_EQ(segmentFloats[0], 0.0f);
    EXPECT_EQ(segmentFloats[1], 10.0f);
    // The two ends alternate within a coordinate: x0 and x1 of segment 0, then x0 of segment 1.
    // Written segment by segment, index 2 would hold a y.
    EXPECT_EQ(segmentFloats[2], 1.0f);
    segments.getAABB(&box);
    expectNear(box.minpos, v(0, -5, 0));
    expectNear(box.maxpos, v(13, 0, 0));

    DvGeomAABB4 boxesBack;
    DvGeomLineSegment4 segmentsBack;
    geom_test::readFrom(boxesBack, geom_test::writtenBytes(boxes));
    geom_test::readFrom(segmentsBack, geom_test::writtenBytes(segments));
    EXPECT_EQ(std::memcmp(&boxesBack.mAABB4, &boxes.mAABB4, sizeof(Aabb4Record)), 0);
    EXPECT_EQ(std::memcmp(&segmentsBack.mLineSegment4, &segments.mLineSegment4, sizeof(LineSegment4)), 0);
}

TEST(ThinShapeStreams, RoundTripAndPages) {
    DvGeomLineSegment s, s2;
    s.mLineSegment = {Vector3{1, 2, 3, 4}, Vector3{5, 6, 7, 8}};
    // Both ends' x come first, then y, z and w. The fourth components have values of their own so
    // that losing them would show.
    EXPECT_EQ(geom_test::writtenFloats(s), (std::vector<f32>{1, 5, 2, 6, 3, 7, 4, 8}));
    geom_test::readFrom(s2, geom_test::writtenBytes(s));
    EXPECT_EQ(std::memcmp(&s2.mLineSegment, &s.mLineSegment, sizeof(SegmentRecord)), 0);
    DvGeomTriangle t, t2;
    t.mTriangle = {Vector3{1, 2, 3, 10}, Vector3{4, 5, 6, 11}, Vector3{7, 8, 9, 12}};
    EXPECT_EQ(geom_test::writtenFloats(t), (std::vector<f32>{1, 4, 7, 2, 5, 8, 3, 6, 9, 10, 11, 12}));
    geom_test::readFrom(t2, geom_test::writtenBytes(t));
    EXPECT_EQ(std::memcmp(&t2.mTriangle, &t.mTriangle, sizeof(TriangleRecord)), 0);
    DvGeomCylinder c, c2;
    c.mCylinder.p0 = Vector3{1, 2, 3, 0};
    c.mCylinder.p1 = Vector3{4, 5, 6, 0};
    c.mCylinder.r = 0.5f;
    geom_test::readFrom(c2, geom_test::writtenBytes(c));
    // Two points of four floats take 32 bytes and the radius 4, which makes 36.
    EXPECT_EQ(std::memcmp(&c2.mCylinder, &c.mCylinder, 36), 0); // the record without its padding

    DvGeomRay ray;
    DvPropertyList list;
    ray.registerProperties(&list);
    // Properties are looked up by position, and the shape's own record comes last: index 5 of 6
    // for the ray, 2 of 3 for the cylinder. Registering another one ahead of it shifts these
    // indices.
    ASSERT_EQ(list.count(), 6u);
    EXPECT_STREQ(list.getAt(1)->mName, "Single param");
    EXPECT_EQ(list.getAt(5)->propertyType(), PropertyType::Ray);
    DvGeomCylinder cylinder;
    DvPropertyList cylinderList;
    cylinder.registerProperties(&cylinderList);
    ASSERT_EQ(cylinderList.count(), 3u);
    EXPECT_EQ(cylinderList.getAt(2)->propertyType(), PropertyType::Cylinder);
}

} // namespace
