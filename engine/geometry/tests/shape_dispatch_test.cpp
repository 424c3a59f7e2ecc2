#include "engine/geometry/convex_hull.h"
#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/gjk_simplex.h"
#include "engine/geometry/tests/geometry_test_vectors.h"
#include "engine/geometry/tests/shape_test_records.h"
#include "engine/geometry/tests/sweep_test_support.h"
#include "engine/geometry/two_moving_sweeps.h"
#include "tests/fixtures/collision/hull_writer.h"

#include "engine/core/stream/dv_memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>

namespace {

using geom_test::v;

// A shape of no kind here, with the code it is given.
class CodedShape : public DvGeomConvex {
public:
    explicit CodedShape(u32 code) : DvGeomConvex(code) {}
    alignas(16) u8 mRecord[128] = {};
};

void expectSameRecord(const GeomContact& a, const GeomContact& b) {
    EXPECT_EQ(std::memcmp(&a.pos, &b.pos, sizeof(Vector3)), 0);
    EXPECT_EQ(std::memcmp(&a.normal, &b.normal, sizeof(Vector3)), 0);
    EXPECT_EQ(a.toi, b.toi);
    EXPECT_EQ(a.bFind, b.bFind);
}

TEST(ShapeDispatch, PicksTheOverloadOfThePartnersKind) {
    DvGeomSphere s;
    s.mSphere = {Float3{0, 0.5f, 0}, 1.0f};
    DvGeomAABB box;
    box.mAABB = {v(0.5f, 0, -1), v(2, 1, 1)};
    DvGeomCapsule capsule;
    capsule.mCapsule = {v(-3, 0, 0), v(-1.2f, 0, 0), 0.5f};
    DvGeomOBB obb;
    obb.mOBB = geom_test::axisBox(v(0, 2, 0), v(1, 0.6f, 1));
    DvGeometry* partners[] = {&box, &capsule, &obb};
    for (DvGeometry* p : partners) {
        GeomContact viaDispatch = geom_test::markedRecord(), direct = geom_test::markedRecord();
        const bool dispatched = s.checkContactGeometry(p, &viaDispatch);
        bool expected = false;
        if (p == &box)
            expected = s.checkContact(box.mAABB, &direct);
        else if (p == &capsule)
            expected = s.checkContact(capsule.mCapsule, &direct);
        else
            expected = s.checkContact(obb.mOBB, &direct);
        EXPECT_EQ(dispatched, expected) << p->getDTI()->name();
        expectSameRecord(viaDispatch, direct);
        EXPECT_EQ(s.isHitGeometry(p), expected) << p->getDTI()->name();
    }
}

// Codes with no overload here give false in all four methods and leave the records alone.
TEST(ShapeDispatch, KindsWithoutAnOverloadGiveFalse) {
    DvGeomSphere s;
    s.mSphere = {Float3{0, 0, 0}, 100.0f}; // reaches everything near the origin
    const Vector3 m = v(1, 0, 0);
    for (u32 code : {0u, 9u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 21u, 22u, 255u}) {
        CodedShape partner(code);
        GeomContact out = geom_test::markedRecord(), pout = geom_test::markedRecord();
        EXPECT_FALSE(s.isHitGeometry(&partner)) << code;
        EXPECT_FALSE(s.checkContactGeometry(&partner, &out)) << code;
        EXPECT_FALSE(s.sweepGeometry(&partner, &m, &out)) << code;
        EXPECT_FALSE(s.sweepBothGeometry(&partner, &m, &m, &out, &pout)) << code;
        EXPECT_FALSE(s.getPushOutXZGeometry(&partner, &out)) << code;
        geom_test::expectMarked(out);
        geom_test::expectMarked(pout);
    }
}

TEST(ShapeDispatch, TwoLineKindsSweptGiveFalseWithoutExchangingAgain) {
    for (u32 mine : {GeomType::Line, GeomType::LineSegment, GeomType::Ray})
        for (u32 theirs : {GeomType::Line, GeomType::LineSegment, GeomType::Ray}) {
            CodedShape a(mine), b(theirs);
            const Vector3 m = v(1, 0, 0);
            GeomContact out = geom_test::markedRecord();
            EXPECT_FALSE(a.sweepGeometry(&b, &m, &out)) << mine << " " << theirs;
            geom_test::expectMarked(out);
        }
}

// A line made by the factory carries the code the dispatch reads, so every kind with a line
// overload answers it: the same result and record as the overload called on the line's record.
TEST(ShapeDispatch, AFactoryLinePartnerReachesTheLineOverloads) {
    std::unique_ptr<DvGeometry> made(createGeometry(GeomType::Line));
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->mType, GeomType::Line);
    DvGeomLine& line = static_cast<DvGeomLine&>(*made);
    line.mLine = {v(0, 0.5f, 0), v(1, 0, 0)}; // along x at y 0.5

    DvGeomSphere sphere;
    sphere.mSphere = {Float3{3, 0, 0}, 1.0f};
    DvGeomCapsule capsule;
    capsule.mCapsule = {v(0, -2, 4), v(0, 2, 4), 0.25f}; // misses: the line runs at z 0
    DvGeomAABB box;
    box.mAABB = {v(-1, 0, -1), v(1, 1, 1)};
    DvGeomOBB obb;
    obb.mOBB = geom_test::axisBox(v(-7, 0.5f, 0), v(0.5f, 0.5f, 0.5f));
    DvGeomLineSegment segment;
    segment.mLineSegment = {v(2, -1, 0), v(2, 1, 0)};
    DvGeomTriangle triangle;
    triangle.mTriangle = {v(5, -1, -1), v(5, 2, -1), v(5, -1, 2)};
    DvGeometry* shapes[] = {&sphere, &capsule, &box, &obb, &segment, &triangle};
    const bool expected[] = {true, false, true, true, true, true};
    for (size_t i = 0; i < std::size(shapes); ++i) {
        DvGeometry* shape = shapes[i];
        SCOPED_TRACE(shape->getDTI()->name());
        EXPECT_EQ(shape->isHitGeometry(&line), expected[i]);
        EXPECT_EQ(shape->isHit(line.mLine), expected[i]);
        GeomContact viaDispatch = geom_test::markedRecord(), direct = geom_test::markedRecord();
        EXPECT_EQ(shape->checkContactGeometry(&line, &viaDispatch), shape->checkContact(line.mLine, &direct));
        expectSameRecord(viaDispatch, direct);
    }
    // Swept, the shapes exchange: the line's own cast answers.
    const Vector3 m = v(0, 3, 0);
    GeomContact out = geom_test::markedRecord(), direct = geom_test::markedRecord();
    const bool cast = line.sweep(sphere.mSphere, nullptr, &direct);
    ASSERT_TRUE(cast);
    EXPECT_EQ(sphere.sweepGeometry(&line, &m, &out), cast);
    expectSameRecord(out, direct);
}

TEST(ShapeDispatch, ABallSweptAgainstASegmentIsTheSegmentsCast) {
    DvGeomSphere s;
    s.mSphere = {Float3{0, 0, 0}, 1.0f};
    DvGeomLineSegment segment;
    segment.mLineSegment = {v(-3, 0.2f, 0), v(3, 0.2f, 0)};
    GeomContact direct;
    clearContact(direct);
    const bool cast = sweepSegmentSphere(segment.mLineSegment, s.mSphere, nullptr, &direct, nullptr);
    ASSERT_TRUE(cast);
    for (const Vector3& m : {v(0, 0, 0), v(5, 0, 0), v(0, -7, 2)}) {
        GeomContact out;
        clearContact(out);
        EXPECT_EQ(s.sweepGeometry(&segment, &m, &out), cast);
        expectSameRecord(out, direct);
    }
}

TEST(ShapeDispatch, ALineSweptSpherePartner) {
    DvGeomSphere s;
    s.mSphere = {Float3{0, 0, 0}, 1.0f};
    DvGeomLineSweptSphere ball;
    ball.mCapsule = {v(4, 0, 0), v(0, 0, 0), 0.5f};
    // The static methods see the capsule it covers.
    GeomContact viaDispatch, direct;
    EXPECT_EQ(s.checkContactGeometry(&ball, &viaDispatch), s.checkContact(ball.mCapsule, &direct));
    EXPECT_TRUE(s.isHitGeometry(&ball));
    // Both moving: the ball moves along its axis whatever motion is passed for it.
    const Vector3 still = v(0, 0, 0), ignored = v(0, 50, 0);
    const SphereRecord start{Float3{4, 0, 0}, 0.5f};
    const Vector3 path = v(-4, 0, 0);
    GeomContact out, pout, expectOut, expectPout;
    const bool expected =
        sweepBothSphereSphere(s.mSphere, start, &still, &path, nullptr, &expectOut, &expectPout);
    ASSERT_TRUE(expected);
    EXPECT_EQ(s.sweepBothGeometry(&ball, &still, &ignored, &out, &pout), expected);
    expectSameRecord(out, expectOut);
    expectSameRecord(pout, expectPout);
}

TEST(ShapeDispatch, PushOutOfTheFourKinds) {
    DvGeomSphere s;
    s.mSphere = {Float3{0, 0, 0}, 1.0f};
    DvGeomSphere other;
    other.mSphere = {Float3{1.5f, 0, 0}, 1.0f};
    DvGeomLineSweptSphere swept;
    swept.mCapsule = {v(1.5f, -1, 0), v(1.5f, 1, 0), 1.0f};
    DvGeomAABB box;
    box.mAABB = {v(0.5f, -1, -1), v(2, 1, 1)};
    GeomContact a, b;
    EXPECT_EQ(s.getPushOutXZGeometry(&other, &a), s.getPushOutXZ(other.mSphere, &b));
    expectSameRecord(a, b);
    EXPECT_EQ(s.getPushOutXZGeometry(&swept, &a), s.getPushOutXZ(swept.mCapsule, &b));
    expectSameRecord(a, b);
    EXPECT_TRUE(s.getPushOutXZGeometry(&box, &a));
    s.getPushOutXZ(box.mAABB, &b);
    expectSameRecord(a, b);
}

// The partner's own height is handed over: a change shows in the next call.
TEST(ShapeDispatch, AHorizontalPlanePartnerIsReadWhereItLives) {
    DvGeomSphere s;
    s.mSphere = {Float3{0, 1, 0}, 1.0f};
    DvGeomPlaneXZ floor;
    floor.mPlaneXZ = 0.0f; // y = 0: touching
    EXPECT_TRUE(s.isHitGeometry(&floor));
    floor.mPlaneXZ = 1.5f; // y = -1.5
    EXPECT_FALSE(s.isHitGeometry(&floor));
    const Vector3 down = v(0, -2, 0);
    GeomContact out, direct;
    EXPECT_EQ(s.sweepGeometry(&floor, &down, &out), s.sweep(floor.mPlaneXZ, &down, &direct));
    expectSameRecord(out, direct);
    EXPECT_TRUE(out.bFind);
}

struct HullPartner : ::testing::Test {
    void SetUp() override {
        std::vector<u8> bytes = collision_fixtures::writeHullFile(collision_fixtures::cubeHull(1.0f));
        DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
        ASSERT_TRUE(resource.load(&stream));
        hull.mpResource = &resource;
    }
    void TearDown() override { hull.mpResource = nullptr; }
    rConvexHull resource;
    cGeomConvexHull hull;
};

TEST_F(HullPartner, GoesToGjkOnlyFromTheOtherSide) {
    DvGeomSphere s;
    s.mSphere = {Float3{1.5f, 0, 0}, 1.0f};
    DvCollisionGjk gjk(0.002f, 64, 0.001f, 0.001f);
    GeomContact viaDispatch, direct;
    const bool expected = gjk.gjkIntersect(&s, &hull, &direct, nullptr);
    ASSERT_TRUE(expected);
    EXPECT_TRUE(s.isHitGeometry(&hull));
    EXPECT_EQ(s.checkContactGeometry(&hull, &viaDispatch), expected);
    EXPECT_NEAR(viaDispatch.distance, direct.distance, 1e-6f);
    // The hull as this shape has no overloads of its own.
    EXPECT_FALSE(hull.isHitGeometry(&s));
    EXPECT_FALSE(hull.checkContactGeometry(&s, &viaDispatch));

    // A moving ball reaches the hull; a plane or a ray as this shape does not take the hull path.
    s.mSphere = {Float3{5, 0, 0}, 1.0f};
    const Vector3 m = v(-4, 0, 0);
    GeomContact out;
    EXPECT_TRUE(s.sweepGeometry(&hull, &m, &out));
    EXPECT_GT(out.toi, 0.4f);
    EXPECT_LT(out.toi, 0.8f);
    DvGeomPlane plane;
    plane.mPlane = {Float3{0, 1, 0}, 0.0f};
    DvGeomRay ray;
    ray.mRay = {v(-5, 0, 0), v(1, 0, 0)};
    EXPECT_FALSE(plane.isHitGeometry(&hull));
    EXPECT_FALSE(ray.isHitGeometry(&hull));
}

// A hull swept against a segment exchanges: the segment takes the hull path and is swept by GJK
// against the hull with the same motion, and the hull's record receives what that sweep writes.
TEST_F(HullPartner, AHullSweptAgainstASegmentIsTheSegmentsSweepOnTheHullPath) {
    DvGeomLineSegment segment;
    const Vector3 towards = v(-4, 0, 0), away = v(4, 0, 0);
    struct Case {
        Vector3 p0, p1;
        const Vector3* motion;
        bool hits;
    };
    const Case cases[] = {
        {v(3, -0.5f, 0), v(3, 0.5f, 0), &towards, true}, // reached after half the motion
        {v(3, -0.5f, 0), v(3, 0.5f, 0), &away, false},   // moving off
        {v(0.5f, -3, 0), v(0.5f, 3, 0), &away, true},    // already through the cube
        {v(3, 5, 0), v(3, 6, 0), &towards, false},       // passes above
    };
    for (const Case& c : cases) {
        segment.mLineSegment = {c.p0, c.p1};
        DvCollisionGjk gjk(0.002f, 64, 0.001f, 0.001f);
        GeomContact viaDispatch = geom_test::markedRecord(), direct = geom_test::markedRecord();
        const bool expected = gjk.gjkSweep(&segment, &hull, *c.motion, &direct, nullptr, true);
        EXPECT_EQ(expected, c.hits) << c.p0.x << " " << c.motion->x;
        EXPECT_EQ(hull.sweepGeometry(&segment, c.motion, &viaDispatch), expected);
        expectSameRecord(viaDispatch, direct);
    }
    // The travel of the first case: the segment at x 3 meets the face x = 1 after 2 of 4, the
    // margins of the two shapes stopping it a little short.
    segment.mLineSegment = {cases[0].p0, cases[0].p1};
    GeomContact out;
    ASSERT_TRUE(hull.sweepGeometry(&segment, &towards, &out));
    EXPECT_GT(out.toi, 0.45f);
    EXPECT_LE(out.toi, 0.5f);
}

} // namespace
