/*
 * Checks that calling a geometry shape's member functions gives the same answer, bit for bit, as
 * calling the free pair routine directly. Table builders pair the two calls as lambdas over one
 * shape and one scene, with a plain false standing in where the shape is expected to answer
 * nothing. runBindings sends each pair through freshly marked contact records, compares results
 * and records, and returns the number of hits. The first test runs the tables on a near scene and
 * a far one and uses the hit counts to prove that agreement is not just two misses. Lambdas refer
 * to the shape and scene by reference, so both must stay alive while a table runs.
 */
#include "engine/geometry/cylinder_gjk.h"
#include "engine/geometry/dynamic_bvh.h"
#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/shape_slots.h"
#include "engine/geometry/tests/geometry_test_vectors.h"
#include "engine/geometry/tests/shape_test_records.h"
#include "engine/geometry/tests/sweep_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

// Every bound slot of a shape class answers what its pair routine answers on the same records,
// output and all; slots left at the default answer false and write nothing.
namespace {

using geom_test::v;

// One placement of every partner kind around the shapes under test.
struct Scene {
    SphereRecord sphere;
    CapsuleRecord capsule;
    AabbRecord aabb;
    ObbRecord obb;
    TriangleRecord triangle;
    PlaneRecord plane;
    // A bare number rather than a record. The shape members take it as it is, while the pair
    // routines are handed its address, hence &p.planeXZ in the reference rows.
    f32 planeXZ;
    SegmentRecord segment;
    RayRecord ray;
    LineRecord line;
    Vector3 point;
    CylinderRecord cylinder;
    // The motion goes to the shape under test and partnerMotion to the partner, which only the
    // sweepBoth rows use. Rows for thin shapes and the swept sphere pass motion to the member but
    // leave it out of the reference call, since those shapes carry their own path.
    Vector3 motion, partnerMotion;
};

// Clusters the partners around the origin, where the test places its shapes, so that most pairs
// overlap or lie in each other's way. Moving a value here can turn hits into misses and drop the
// totals below the floors checked in the first test.
Scene nearScene() {
    // Starts without values, so each field has to be assigned below before the scene is returned.
    // A new partner kind needs its line here, and a shift in farScene too.
    Scene s;
    s.sphere = {Float3{0.8f, 0.2f, 0.1f}, 0.6f};
    s.capsule = {v(0.5f, -1, 0.2f), v(0.9f, 1.5f, 0.1f), 0.3f};
    s.aabb = {v(0.4f, -0.5f, -0.5f), v(1.6f, 0.5f, 0.6f)};
    s.obb = geom_test::axisBox(v(1, 0.1f, 0), v(0.5f, 0.5f, 0.4f));
    // Flat at height 0.3 and wound to face down: the edges from p0 are (3, 0, 0) and (1, 0, 3),
    // whose cross product has y = 0*1 - 3*3 = -9. rayYTable relies on this winding when it builds
    // its turned-over copy.
    s.triangle = {v(-1, 0.3f, -1), v(2, 0.3f, -1), v(0, 0.3f, 2)};
    // A plane holds the points where n.x*x + n.y*y + n.z*z + d is zero, as rayYOnPlane evaluates
    // it. With the normal straight up and d = -0.2 the surface lies at height 0.2, between the
    // tops and bottoms of the solid shapes under test.
    s.plane = {Float3{0, 1, 0}, -0.2f};
    s.planeXZ = -0.3f;
    s.segment = {v(-2, 0.1f, 0), v(2, 0.2f, 0.1f)};
    s.ray = {v(-3, 0.1f, 0), v(1, 0, 0)};
    s.line.from = v(0.2f, -4, 0.1f);
    s.line.dir = v(0, 1, 0);
    s.point = v(0.1f, 0.1f, 0.1f);
    // Value-initialised first because only three members are set by name below; whatever else the
    // record holds then has a defined value.
    s.cylinder = {};
    s.cylinder.p0 = v(0.6f, -1, 0);
    s.cylinder.p1 = v(0.6f, 1, 0);
    s.cylinder.r = 0.5f;
    // Mostly along +x, the side where the sphere, boxes and cylinder of this scene sit, so a swept
    // shape moves into them. The partner's motion on the next line runs the other way, and the two
    // close on each other.
    s.motion = v(1.5f, 0.2f, 0);
    s.partnerMotion = v(-0.5f, 0, 0.1f);
    return s;
}

// Everything out of reach of the shapes, the motions pointing away.
Scene farScene() {
    // Starting from the near scene keeps sizes, radii and the partner motion identical, so the two
    // scenes differ in placement and direction only.
    Scene s = nearScene();
    // One offset for all the partners that have a position. At tens of units on each axis it
    // dwarfs the shapes under test, which stay within about three units of the origin, and the
    // motions, which are under two units long.
    const Vector3 away = v(40, 30, -20);
    // The sphere's centre is a Float3, so it cannot join the Vector3 pointer list below and is
    // shifted by component. It goes from (0.8, 0.2, 0.1) to (40.8, 30.2, -19.9).
    s.sphere.pos = {s.sphere.pos.x + away.x, s.sphere.pos.y + away.y, s.sphere.pos.z + away.z};
    // Lists each defining point once; a point named twice would move twice, and a forgotten one
    // would stretch its shape back towards the origin. Directions are not positions, so ray.dir
    // and line.dir are absent and are set separately below.
    for (Vector3* p : {&s.capsule.p0, &s.capsule.p1, &s.aabb.minpos, &s.aabb.maxpos, &s.triangle.p0,
                       &s.triangle.p1, &s.triangle.p2, &s.segment.p0, &s.segment.p1, &s.ray.from,
                       &s.line.from, &s.point, &s.cylinder.p0, &s.cylinder.p1})
        *p = add(*p, away);
    // The box keeps its position in row 3 of its matrix. Only that row is shifted, which leaves
    // its orientation and size as they were.
    s.obb.coord.m[3][0] += away.x;
    s.obb.coord.m[3][1] += away.y;
    s.obb.coord.m[3][2] += away.z;
    // With the normal still (0, 1, 0), d = 20 puts the surface at height -20, well below the
    // shapes. The plane is not shifted like the others because only its distance along the normal
    // matters.
    s.plane.d = 20.0f;
    s.planeXZ = 20.0f;
    // The ray now starts at (37, 30.1, -20) and runs along -x at that height and depth, so it
    // passes far above and beside the shapes near the origin.
    s.ray.dir = v(-1, 0, 0);
    s.line.dir = v(1, 0, 0); // level with the far plane: a line meets every plane it is not parallel to
    // The partners sit at about +40 in x, so a step of one unit along -x takes the moving shape
    // further from them. The partner motion is kept from the near scene and closes only half a
    // unit of that gap.
    s.motion = v(-1, 0, 0);
    return s;
}

// One row of a table: two calls meant to be interchangeable. std::function lets lambdas with
// different bodies share a vector, and both take the records in the same order so that runBindings
// can compare them pairwise.
struct Binding {
    // Streamed into each failed expectation of the row. It points at a string literal, so nothing
    // has to own or free it.
    const char* name;
    std::function<bool(GeomContact*, GeomContact*)> slot;    // this shape's record, the partner's
    std::function<bool(GeomContact*, GeomContact*)> routine; // the same, through the routine
};

// Compares the fields as raw bytes, which is stricter than == in one way and looser in another:
// 0.0 and -0.0 count as different, while a NaN matches a NaN of the same bits. Going field by
// field keeps padding out of the comparison.
void expectSame(const GeomContact& a, const GeomContact& b, const char* name) {
    EXPECT_EQ(std::memcmp(&a.pos, &b.pos, sizeof(Vector3)), 0) << name;
    EXPECT_EQ(std::memcmp(&a.normal, &b.normal, sizeof(Vector3)), 0) << name;
    EXPECT_EQ(std::memcmp(&a.distance, &b.distance, sizeof(f32)), 0) << name;
    EXPECT_EQ(std::memcmp(&a.toi, &b.toi, sizeof(f32)), 0) << name;
    // The flag is compared as a value, unlike the floating-point fields above. It matters on
    // misses, where a member that clears the flag and a routine that leaves the record alone would
    // otherwise look alike.
    EXPECT_EQ(a.bFind, b.bFind) << name;
}

// Returns how many rows answered true, so that a table whose every row misses shows.
int runBindings(const std::vector<Binding>& table) {
    // Counts rows, not contacts: a sweepBoth row that fills two records still adds one.
    int hits = 0;
    for (const Binding& b : table) {
        // Four separate records with the same starting marks. When both calls should write
        // nothing, the marks must survive on both sides; a stray write through the member shows up
        // as a difference from the untouched record of the routine. Sharing records between the
        // two calls would hide exactly that.
        GeomContact s = geom_test::markedRecord(), sp = geom_test::markedRecord();
        GeomContact r = geom_test::markedRecord(), rp = geom_test::markedRecord();
        // The partner's record is passed to each row, though only the sweepBoth rows fill it. For
        // the others, comparing sp with rp confirms that it was left alone.
        const bool viaSlot = b.slot(&s, &sp);
        const bool viaRoutine = b.routine(&r, &rp);
        // EXPECT rather than ASSERT, so one bad row does not stop the loop and a single run
        // reports all the rows that disagree. The record comparison still follows when the two
        // results differ.
        EXPECT_EQ(viaSlot, viaRoutine) << b.name;
        expectSame(s, r, b.name);
        expectSame(sp, rp, b.name);
        // Counting the member's answer is enough, because the expectation above has already failed
        // if the routine said otherwise.
        hits += viaSlot ? 1 : 0;
    }
    return hits;
}

// Wraps an expression in a lambda with the signature that Binding wants. Captures are by
// reference: g, p and the record aliases are themselves references, so they stay tied to the
// caller's objects after the table function returns, whereas a plain local would not. The void
// casts quiet the isHit rows, which ignore both records. The macro has one parameter, so a comma
// in the expression must sit inside parentheses; braces do not shield it, and a statement such as
// "f32 a, b;" in a nested lambda would split the argument.
#define SLOT(expr)                                                                                           \
    [&](GeomContact* out, GeomContact* pout) {                                                               \
        (void)out, (void)pout;                                                                               \
        return expr;                                                                                         \
    }

// Expected routines for the sphere. The pair routines have a fixed order of arguments, so the
// sphere is sometimes first and sometimes second, and the output has to follow it:
// contactSpherePlane gets (out, nullptr), contactTriangleSphere gets (nullptr, out). Swapping them
// would hand the test the partner's side of the contact.
std::vector<Binding> sphereTable(DvGeomSphere& g, const Scene& p) {
    // An alias, not a copy, so the routine reads the very record that the member reads, at the
    // time the row runs.
    const SphereRecord& S = g.mSphere;
    // The one-sided sweep routines take three trailing pointers and the sphere's record goes in
    // the middle one. The two sweepBoth rows at the end pass both motions by address and fill both
    // records, so there pout is compared with real content rather than with marks.
    return {
        {"isHit cylinder", SLOT(g.isHit(p.cylinder)), SLOT(isHitCylinderSphere(p.cylinder, S))},
        {"isHit triangle", SLOT(g.isHit(p.triangle)), SLOT(isHitTriangleSphere(p.triangle, S))},
        {"isHit OBB", SLOT(g.isHit(p.obb)), SLOT(isHitSphereOBB(S, p.obb))},
        {"isHit AABB", SLOT(g.isHit(p.aabb)), SLOT(isHitAABBSphere(p.aabb, S))},
        {"isHit capsule", SLOT(g.isHit(p.capsule)), SLOT(isHitCapsuleSphere(p.capsule, S))},
        {"isHit sphere", SLOT(g.isHit(p.sphere)), SLOT(isHitSphereSphere(S, p.sphere))},
        {"isHit segment", SLOT(g.isHit(p.segment)), SLOT(isHitSphereSegment(S, p.segment))},
        {"isHit ray", SLOT(g.isHit(p.ray)), SLOT(isHitSphereRay(S, p.ray))},
        {"isHit line", SLOT(g.isHit(p.line)), SLOT(isHitSphereLine(S, p.line))},
        {"isHit point", SLOT(g.isHit(p.point)), SLOT(isHitSpherePoint(S, p.point))},
        {"contact triangle", SLOT(g.checkContact(p.triangle, out)),
         SLOT(contactTriangleSphere(p.triangle, S, nullptr, out))},
        {"contact XZ", SLOT(g.checkContact(p.planeXZ, out)),
         SLOT(contactSpherePlaneXZ(S, &p.planeXZ, out, nullptr))},
        {"contact plane", SLOT(g.checkContact(p.plane, out)),
         SLOT(contactSpherePlane(S, p.plane, out, nullptr))},
        {"contact OBB", SLOT(g.checkContact(p.obb, out)), SLOT(contactOBBSphere(p.obb, S, nullptr, out))},
        {"contact AABB", SLOT(g.checkContact(p.aabb, out)), SLOT(contactSphereAABB(S, p.aabb, out, nullptr))},
        {"contact capsule", SLOT(g.checkContact(p.capsule, out)),
         SLOT(contactCapsuleSphere(p.capsule, S, nullptr, out))},
        {"contact sphere", SLOT(g.checkContact(p.sphere, out)),
         SLOT(contactSphereSphere(S, p.sphere, out, nullptr))},
        {"contact segment", SLOT(g.checkContact(p.segment, out)),
         SLOT(contactSphereSegment(S, p.segment, out, nullptr))},
        {"contact ray", SLOT(g.checkContact(p.ray, out)), SLOT(contactSphereRay(S, p.ray, out, nullptr))},
        {"contact line", SLOT(g.checkContact(p.line, out)), SLOT(contactSphereLine(S, p.line, out, nullptr))},
        {"contact point", SLOT(g.checkContact(p.point, out)), SLOT(contactSpherePoint(S, p.point, out))},
        {"push OBB", SLOT(g.getPushOutXZ(p.obb, out)), SLOT(pushOutXZOBBSphere(p.obb, S, nullptr, out))},
        {"push AABB", SLOT(g.getPushOutXZ(p.aabb, out)), SLOT(pushOutXZAABBSphere(p.aabb, S, nullptr, out))},
        {"push capsule", SLOT(g.getPushOutXZ(p.capsule, out)),
         SLOT(pushOutXZCapsuleSphere(p.capsule, S, nullptr, out))},
        {"push sphere", SLOT(g.getPushOutXZ(p.sphere, out)),
         SLOT(pushOutXZSphereSphere(S, p.sphere, out, nullptr))},
        {"sweep triangle", SLOT(g.sweep(p.triangle, &p.motion, out)),
         SLOT(sweepSphereTriangle(S, p.triangle, p.motion, nullptr, out, nullptr))},
        {"sweep XZ", SLOT(g.sweep(p.planeXZ, &p.motion, out)),
         SLOT(sweepSpherePlaneXZ(S, &p.planeXZ, p.motion, nullptr, out, nullptr))},
        {"sweep plane", SLOT(g.sweep(p.plane, &p.motion, out)),
         SLOT(sweepSpherePlane(S, p.plane, p.motion, nullptr, out, nullptr))},
        {"sweep OBB", SLOT(g.sweep(p.obb, &p.motion, out)),
         SLOT(sweepSphereOBB(S, p.obb, p.motion, nullptr, out, nullptr))},
        {"sweep AABB", SLOT(g.sweep(p.aabb, &p.motion, out)),
         SLOT(sweepSphereAABB(S, p.aabb, p.motion, nullptr, out, nullptr))},
        {"sweep capsule", SLOT(g.sweep(p.capsule, &p.motion, out)),
         SLOT(sweepSphereCapsule(S, p.capsule, p.motion, nullptr, out, nullptr))},
        {"sweep sphere", SLOT(g.sweep(p.sphere, &p.motion, out)),
         SLOT(sweepSphereSphere(S, p.sphere, p.motion, nullptr, out, nullptr))},
        {"both capsule", SLOT(g.sweepBoth(p.capsule, &p.motion, &p.partnerMotion, out, pout)),
         SLOT(sweepBothSphereCapsuleEntry(S, p.capsule, &p.motion, &p.partnerMotion, nullptr, out, pout))},
        {"both sphere", SLOT(g.sweepBoth(p.sphere, &p.motion, &p.partnerMotion, out, pout)),
         SLOT(sweepBothSphereSphere(S, p.sphere, &p.motion, &p.partnerMotion, nullptr, out, pout))},
    };
}

// Holds the rows that do not involve motion, so that it serves two shapes: the test also passes it
// the line-swept sphere, which answers these questions as a capsule. Sweeps live in separate
// tables because there the two shapes differ.
std::vector<Binding> capsuleTable(DvGeomCapsule& g, const Scene& p) {
    // For a line-swept sphere this is the same inherited record from which sweptSphereTable
    // derives its ball and path.
    const CapsuleRecord& C = g.mCapsule;
    // The order of arguments can change between groups for one partner: the AABB comes second for
    // isHit and push-out but first for contact. Since the records are compared by bits, a mirrored
    // routine with the same geometric meaning may still fail a row through rounding or a
    // differently chosen point. The last two rows expect the horizontal-plane calls to answer
    // false and leave the marks in place.
    return {
        {"isHit cylinder", SLOT(g.isHit(p.cylinder)), SLOT(isHitCylinderCapsule(p.cylinder, C))},
        {"isHit triangle", SLOT(g.isHit(p.triangle)), SLOT(isHitTriangleCapsule(p.triangle, C))},
        {"isHit plane", SLOT(g.isHit(p.plane)), SLOT(isHitCapsulePlane(C, p.plane))},
        {"isHit OBB", SLOT(g.isHit(p.obb)), SLOT(isHitCapsuleOBB(C, p.obb))},
        {"isHit AABB", SLOT(g.isHit(p.aabb)), SLOT(isHitCapsuleAABB(C, p.aabb))},
        {"isHit capsule", SLOT(g.isHit(p.capsule)), SLOT(isHitCapsuleCapsule(C, p.capsule))},
        {"isHit sphere", SLOT(g.isHit(p.sphere)), SLOT(isHitCapsuleSphere(C, p.sphere))},
        {"isHit segment", SLOT(g.isHit(p.segment)), SLOT(isHitCapsuleSegment(C, p.segment))},
        {"isHit ray", SLOT(g.isHit(p.ray)), SLOT(isHitCapsuleRay(C, p.ray))},
        {"isHit line", SLOT(g.isHit(p.line)), SLOT(isHitCapsuleLine(C, p.line))},
        {"isHit point", SLOT(g.isHit(p.point)), SLOT(isHitCapsulePoint(C, p.point))},
        {"contact triangle", SLOT(g.checkContact(p.triangle, out)),
         SLOT(contactTriangleCapsule(p.triangle, C, nullptr, out))},
        {"contact plane", SLOT(g.checkContact(p.plane, out)),
         SLOT(contactCapsulePlane(C, p.plane, out, nullptr))},
        {"contact OBB", SLOT(g.checkContact(p.obb, out)), SLOT(contactOBBCapsule(p.obb, C, nullptr, out))},
        {"contact AABB", SLOT(g.checkContact(p.aabb, out)),
         SLOT(contactAABBCapsule(p.aabb, C, nullptr, out))},
        {"contact capsule", SLOT(g.checkContact(p.capsule, out)),
         SLOT(contactCapsuleCapsule(C, p.capsule, out, nullptr))},
        {"contact sphere", SLOT(g.checkContact(p.sphere, out)),
         SLOT(contactCapsuleSphere(C, p.sphere, out, nullptr))},
        {"contact segment", SLOT(g.checkContact(p.segment, out)),
         SLOT(contactCapsuleSegment(C, p.segment, out, nullptr))},
        {"contact ray", SLOT(g.checkContact(p.ray, out)), SLOT(contactCapsuleRay(C, p.ray, out, nullptr))},
        {"contact line", SLOT(g.checkContact(p.line, out)),
         SLOT(contactCapsuleLine(C, p.line, out, nullptr))},
        {"contact point", SLOT(g.checkContact(p.point, out)), SLOT(contactCapsulePoint(C, p.point, out))},
        {"push OBB", SLOT(g.getPushOutXZ(p.obb, out)), SLOT(pushOutXZCapsuleOBB(C, p.obb, out, nullptr))},
        {"push AABB", SLOT(g.getPushOutXZ(p.aabb, out)), SLOT(pushOutXZCapsuleAABB(C, p.aabb, out, nullptr))},
        {"push capsule", SLOT(g.getPushOutXZ(p.capsule, out)),
         SLOT(pushOutXZCapsuleCapsule(C, p.capsule, out, nullptr))},
        {"push sphere", SLOT(g.getPushOutXZ(p.sphere, out)),
         SLOT(pushOutXZCapsuleSphere(C, p.sphere, out, nullptr))},
        {"isHit XZ", SLOT(g.isHit(p.planeXZ)), SLOT(false)},
        {"contact XZ", SLOT(g.checkContact(p.planeXZ, out)), SLOT(false)},
    };
}

// The capsule moved as a whole by the given motion. It must not be run on the line-swept sphere,
// whose sweeps follow its own axis and are covered by sweptSphereTable.
std::vector<Binding> capsuleSweepTable(DvGeomCapsule& g, const Scene& p) {
    const CapsuleRecord& C = g.mCapsule;
    // Planes are the exception among these sweeps: both kinds of plane are expected to answer
    // false without writing, although the capsule does have a contact routine for a general plane.
    // The two-body rows pass motions by address and compare both records.
    return {
        {"sweep triangle", SLOT(g.sweep(p.triangle, &p.motion, out)),
         SLOT(sweepCapsuleTriangle(C, p.triangle, p.motion, nullptr, out, nullptr))},
        {"sweep OBB", SLOT(g.sweep(p.obb, &p.motion, out)),
         SLOT(sweepCapsuleOBB(C, p.obb, p.motion, nullptr, out, nullptr))},
        {"sweep AABB", SLOT(g.sweep(p.aabb, &p.motion, out)),
         SLOT(sweepCapsuleAABB(C, p.aabb, p.motion, nullptr, out, nullptr))},
        {"sweep capsule", SLOT(g.sweep(p.capsule, &p.motion, out)),
         SLOT(sweepCapsuleCapsule(C, p.capsule, p.motion, nullptr, out, nullptr))},
        {"sweep sphere", SLOT(g.sweep(p.sphere, &p.motion, out)),
         SLOT(sweepCapsuleSphere(C, p.sphere, p.motion, nullptr, out, nullptr))},
        {"sweep plane", SLOT(g.sweep(p.plane, &p.motion, out)), SLOT(false)},
        {"sweep XZ", SLOT(g.sweep(p.planeXZ, &p.motion, out)), SLOT(false)},
        {"both capsule", SLOT(g.sweepBoth(p.capsule, &p.motion, &p.partnerMotion, out, pout)),
         SLOT(sweepBothCapsuleCapsule(C, p.capsule, &p.motion, &p.partnerMotion, nullptr, out, pout))},
        {"both sphere", SLOT(g.sweepBoth(p.sphere, &p.motion, &p.partnerMotion, out, pout)),
         SLOT(sweepBothCapsuleSphereEntry(C, p.sphere, &p.motion, &p.partnerMotion, nullptr, out, pout))},
    };
}

// The ball (p0, r) along p1 - p0; the motion given is ignored.
std::vector<Binding> sweptSphereTable(DvGeomLineSweptSphere& g, const Scene& p) {
    // Kept by the lambdas, which outlive this function.
    static SphereRecord S;
    // Being static, S and M are named directly by the lambdas instead of being captured. The price
    // is that a later call to this function overwrites them for a table built earlier, so a table
    // has to be run before the next one is built.
    static Vector3 M;
    // Assigned on each call rather than in the static's initialiser, which would run once only and
    // keep the first shape's values. The ball starts at the first end of the capsule and takes its
    // radius.
    S = SphereRecord{Float3{g.mCapsule.p0.x, g.mCapsule.p0.y, g.mCapsule.p0.z}, g.mCapsule.r};
    // The whole axis is the path. For the test's shape, from (-1.5, 0.1, 0) to (0.8, 0.2, 0.1),
    // that gives a motion of (2.3, 0.1, 0.1).
    M = sub(g.mCapsule.p1, g.mCapsule.p0);
    // The member receives p.motion and the routine receives M. In the near scene these are (1.5,
    // 0.2, 0) and (2.3, 0.1, 0.1), so a member that used the motion it was given would report
    // other times and fail. The partner's motion is not replaced: both sides of the sweepBoth rows
    // use it.
    return {
        {"sweep triangle", SLOT(g.sweep(p.triangle, &p.motion, out)),
         SLOT(sweepSphereTriangle(S, p.triangle, M, nullptr, out, nullptr))},
        {"sweep XZ", SLOT(g.sweep(p.planeXZ, &p.motion, out)),
         SLOT(sweepSpherePlaneXZ(S, &p.planeXZ, M, nullptr, out, nullptr))},
        {"sweep plane", SLOT(g.sweep(p.plane, &p.motion, out)),
         SLOT(sweepSpherePlane(S, p.plane, M, nullptr, out, nullptr))},
        {"sweep OBB", SLOT(g.sweep(p.obb, &p.motion, out)),
         SLOT(sweepSphereOBB(S, p.obb, M, nullptr, out, nullptr))},
        {"sweep AABB", SLOT(g.sweep(p.aabb, &p.motion, out)),
         SLOT(sweepSphereAABB(S, p.aabb, M, nullptr, out, nullptr))},
        {"sweep capsule", SLOT(g.sweep(p.capsule, &p.motion, out)),
         SLOT(sweepSphereCapsule(S, p.capsule, M, nullptr, out, nullptr))},
        {"sweep sphere", SLOT(g.sweep(p.sphere, &p.motion, out)),
         SLOT(sweepSphereSphere(S, p.sphere, M, nullptr, out, nullptr))},
        {"both capsule", SLOT(g.sweepBoth(p.capsule, &p.motion, &p.partnerMotion, out, pout)),
         SLOT(sweepBothSphereCapsuleEntry(S, p.capsule, &M, &p.partnerMotion, nullptr, out, pout))},
        {"both sphere", SLOT(g.sweepBoth(p.sphere, &p.motion, &p.partnerMotion, out, pout)),
         SLOT(sweepBothSphereSphere(S, p.sphere, &M, &p.partnerMotion, nullptr, out, pout))},
    };
}

// Expected routines for the axis-aligned box. It has a sweep routine for each partner kind tried
// here, but push-out only against the capsule and the sphere.
std::vector<Binding> aabbTable(DvGeomAABB& g, const Scene& p) {
    // Bound to the member itself, so the rows remain valid after this function returns for as long
    // as the shape lives.
    const AabbRecord& A = g.mAABB;
    // Some routines take extra arguments, and these are part of what is checked: the false at the
    // end of contactAABBPlane and the two small numbers at the end of sweepAABBTriangle have to
    // match what the member passes, or the records may differ in their last bits. The five closing
    // rows expect no answer and no write: the horizontal-plane hit test, push-out against either
    // box kind, and both two-body sweeps.
    return {
        {"isHit cylinder", SLOT(g.isHit(p.cylinder)), SLOT(isHitCylinderAABB(p.cylinder, A))},
        {"isHit triangle", SLOT(g.isHit(p.triangle)), SLOT(isHitTriangleAABB(p.triangle, A))},
        {"isHit plane", SLOT(g.isHit(p.plane)), SLOT(isHitAABBPlane(A, p.plane))},
        {"isHit OBB", SLOT(g.isHit(p.obb)), SLOT(isHitAABBOBB(A, p.obb))},
        {"isHit capsule", SLOT(g.isHit(p.capsule)), SLOT(isHitCapsuleAABB(p.capsule, A))},
        {"isHit sphere", SLOT(g.isHit(p.sphere)), SLOT(isHitAABBSphere(A, p.sphere))},
        {"isHit segment", SLOT(g.isHit(p.segment)), SLOT(isHitAABBSegment(A, p.segment, nullptr))},
        {"isHit ray", SLOT(g.isHit(p.ray)), SLOT(isHitAABBRay(A, p.ray, nullptr))},
        {"isHit line", SLOT(g.isHit(p.line)), SLOT(isHitAABBLine(A, p.line, nullptr))},
        {"isHit AABB", SLOT(g.isHit(p.aabb)), SLOT(isHitAABBAABB(A, p.aabb))},
        {"contact triangle", SLOT(g.checkContact(p.triangle, out)),
         SLOT(contactTriangleAABB(p.triangle, A, nullptr, out))},
        {"contact XZ", SLOT(g.checkContact(p.planeXZ, out)),
         SLOT(contactAABBPlaneXZ(A, &p.planeXZ, out, nullptr))},
        {"contact plane", SLOT(g.checkContact(p.plane, out)),
         SLOT(contactAABBPlane(A, p.plane, out, nullptr, false))},
        {"contact OBB", SLOT(g.checkContact(p.obb, out)), SLOT(contactAABBOBB(A, p.obb, out, nullptr))},
        {"contact AABB", SLOT(g.checkContact(p.aabb, out)), SLOT(contactAABBAABB(A, p.aabb, out, nullptr))},
        {"contact capsule", SLOT(g.checkContact(p.capsule, out)),
         SLOT(contactAABBCapsule(A, p.capsule, out, nullptr))},
        {"contact sphere", SLOT(g.checkContact(p.sphere, out)),
         SLOT(contactSphereAABB(p.sphere, A, nullptr, out))},
        {"contact segment", SLOT(g.checkContact(p.segment, out)),
         SLOT(contactAABBSegment(A, p.segment, out, nullptr))},
        {"contact ray", SLOT(g.checkContact(p.ray, out)), SLOT(contactAABBRay(A, p.ray, out, nullptr))},
        {"contact line", SLOT(g.checkContact(p.line, out)), SLOT(contactAABBLine(A, p.line, out, nullptr))},
        {"contact point", SLOT(g.checkContact(p.point, out)), SLOT(contactAABBPoint(A, p.point, out))},
        {"push capsule", SLOT(g.getPushOutXZ(p.capsule, out)),
         SLOT(pushOutXZCapsuleAABB(p.capsule, A, nullptr, out))},
        {"push sphere", SLOT(g.getPushOutXZ(p.sphere, out)),
         SLOT(pushOutXZAABBSphere(A, p.sphere, out, nullptr))},
        {"sweep XZ", SLOT(g.sweep(p.planeXZ, &p.motion, out)),
         SLOT(sweepAABBPlaneXZ(A, &p.planeXZ, p.motion, nullptr, out, nullptr))},
        {"sweep plane", SLOT(g.sweep(p.plane, &p.motion, out)),
         SLOT(sweepAABBPlane(A, p.plane, p.motion, nullptr, out, nullptr))},
        {"sweep triangle", SLOT(g.sweep(p.triangle, &p.motion, out)),
         SLOT(sweepAABBTriangle(A, p.triangle, p.motion, nullptr, out, nullptr, 0.0001f, 0.001f))},
        {"sweep OBB", SLOT(g.sweep(p.obb, &p.motion, out)),
         SLOT(sweepAABBOBB(A, p.obb, p.motion, nullptr, out, nullptr))},
        {"sweep AABB", SLOT(g.sweep(p.aabb, &p.motion, out)),
         SLOT(sweepAABBAABB(A, p.aabb, p.motion, nullptr, out, nullptr))},
        {"sweep capsule", SLOT(g.sweep(p.capsule, &p.motion, out)),
         SLOT(sweepAABBCapsule(A, p.capsule, p.motion, nullptr, out, nullptr))},
        {"sweep sphere", SLOT(g.sweep(p.sphere, &p.motion, out)),
         SLOT(sweepAABBSphere(A, p.sphere, p.motion, nullptr, out, nullptr))},
        {"isHit XZ", SLOT(g.isHit(p.planeXZ)), SLOT(false)},
        {"push AABB", SLOT(g.getPushOutXZ(p.aabb, out)), SLOT(false)},
        {"push OBB", SLOT(g.getPushOutXZ(p.obb, out)), SLOT(false)},
        {"both capsule", SLOT(g.sweepBoth(p.capsule, &p.motion, &p.partnerMotion, out, pout)), SLOT(false)},
        {"both sphere", SLOT(g.sweepBoth(p.sphere, &p.motion, &p.partnerMotion, out, pout)), SLOT(false)},
    };
}

// Expected routines for the oriented box. Unlike the axis-aligned box it is expected to leave its
// sweeps unanswered, so the rows that matter here are hit tests, contacts and push-out.
std::vector<Binding> obbTable(DvGeomOBB& g, const Scene& p) {
    const ObbRecord& B = g.mOBB;
    // Watch the AABB partner: the hit test uses the routine with this box first, while contact
    // uses contactAABBOBB with this box second and therefore takes its record from the second
    // output. The closing rows must be false even where the near scene overlaps the box; they
    // check for a missing answer, not for a miss.
    return {
        {"isHit cylinder", SLOT(g.isHit(p.cylinder)), SLOT(isHitCylinderOBB(p.cylinder, B))},
        {"isHit triangle", SLOT(g.isHit(p.triangle)), SLOT(isHitTriangleOBB(p.triangle, B))},
        {"isHit plane", SLOT(g.isHit(p.plane)), SLOT(isHitOBBPlane(B, p.plane))},
        {"isHit OBB", SLOT(g.isHit(p.obb)), SLOT(isHitOBBOBB(B, p.obb))},
        {"isHit AABB", SLOT(g.isHit(p.aabb)), SLOT(isHitOBBAABB(B, p.aabb))},
        {"isHit capsule", SLOT(g.isHit(p.capsule)), SLOT(isHitOBBCapsule(B, p.capsule))},
        {"isHit sphere", SLOT(g.isHit(p.sphere)), SLOT(isHitOBBSphere(B, p.sphere))},
        {"isHit segment", SLOT(g.isHit(p.segment)), SLOT(isHitOBBSegment(B, p.segment))},
        {"isHit ray", SLOT(g.isHit(p.ray)), SLOT(isHitOBBRay(B, p.ray))},
        {"isHit line", SLOT(g.isHit(p.line)), SLOT(isHitOBBLine(B, p.line))},
        {"isHit point", SLOT(g.isHit(p.point)), SLOT(isHitOBBPoint(B, p.point))},
        {"contact triangle", SLOT(g.checkContact(p.triangle, out)),
         SLOT(contactTriangleOBB(p.triangle, B, nullptr, out))},
        {"contact XZ", SLOT(g.checkContact(p.planeXZ, out)),
         SLOT(contactOBBPlaneXZ(B, &p.planeXZ, out, nullptr))},
        {"contact plane", SLOT(g.checkContact(p.plane, out)),
         SLOT(contactOBBPlane(B, p.plane, out, nullptr))},
        {"contact OBB", SLOT(g.checkContact(p.obb, out)), SLOT(contactOBBOBB(B, p.obb, out, nullptr))},
        {"contact AABB", SLOT(g.checkContact(p.aabb, out)), SLOT(contactAABBOBB(p.aabb, B, nullptr, out))},
        {"contact capsule", SLOT(g.checkContact(p.capsule, out)),
         SLOT(contactOBBCapsule(B, p.capsule, out, nullptr))},
        {"contact sphere", SLOT(g.checkContact(p.sphere, out)),
         SLOT(contactOBBSphere(B, p.sphere, out, nullptr))},
        {"contact segment", SLOT(g.checkContact(p.segment, out)),
         SLOT(contactOBBSegment(B, p.segment, out, nullptr))},
        {"contact ray", SLOT(g.checkContact(p.ray, out)), SLOT(contactOBBRay(B, p.ray, out, nullptr))},
        {"contact line", SLOT(g.checkContact(p.line, out)), SLOT(contactOBBLine(B, p.line, out, nullptr))},
        {"contact point", SLOT(g.checkContact(p.point, out)), SLOT(contactOBBPoint(B, p.point, out))},
        {"push capsule", SLOT(g.getPushOutXZ(p.capsule, out)),
         SLOT(pushOutXZCapsuleOBB(p.capsule, B, nullptr, out))},
        {"push sphere", SLOT(g.getPushOutXZ(p.sphere, out)),
         SLOT(pushOutXZOBBSphere(B, p.sphere, out, nullptr))},
        {"isHit XZ", SLOT(g.isHit(p.planeXZ)), SLOT(false)},
        {"push AABB", SLOT(g.getPushOutXZ(p.aabb, out)), SLOT(false)},
        {"push OBB", SLOT(g.getPushOutXZ(p.obb, out)), SLOT(false)},
        {"sweep sphere", SLOT(g.sweep(p.sphere, &p.motion, out)), SLOT(false)},
        {"sweep AABB", SLOT(g.sweep(p.aabb, &p.motion, out)), SLOT(false)},
        {"sweep triangle", SLOT(g.sweep(p.triangle, &p.motion, out)), SLOT(false)},
        {"both sphere", SLOT(g.sweepBoth(p.sphere, &p.motion, &p.partnerMotion, out, pout)), SLOT(false)},
    };
}

// The thin shapes report only whether and where along themselves: pos and normal zero, toi t.
bool thinReport(GeomContact* out, f32 t, bool touching) {
    // Tolerates a null record and then only passes the answer on. With a record it writes on a
    // miss as well, which sets these shapes apart from unanswered calls: after a miss the marks
    // are gone and the found flag is false.
    if (out)
        out->set({}, {}, 0.0f, t, touching);
    // Handing the answer back lets a row use the report as its return value.
    return touching;
}

// Expected routines for the segment. Hit tests call a routine directly, contacts go through
// thinReport, and sweeps write a full record of their own.
std::vector<Binding> segmentTable(DvGeomLineSegment& g, const Scene& p) {
    const SegmentRecord& S = g.mLineSegment;
    // Passed as the tolerance to several hit tests and used as the limit for the squared distances
    // in the contact rows. Compared with a square it allows a gap of about 0.000345, the square
    // root of this value.
    constexpr f32 e = 1.1920929e-7f;
    // The sweep members are given p.motion but the routines are not: the segment itself is the
    // path, so the motion must have no effect. In the hit rows for solids the partner comes first
    // in the routine, and its optional outputs are null because only the yes or no is compared.
    return {
        {"isHit point", SLOT(g.isHit(p.point)), SLOT(isHitSegmentPoint(S, p.point, e))},
        {"isHit line", SLOT(g.isHit(p.line)), SLOT(isHitSegmentLine(S, p.line, e))},
        {"isHit ray", SLOT(g.isHit(p.ray)), SLOT(isHitSegmentRay(S, p.ray))},
        {"isHit segment", SLOT(g.isHit(p.segment)), SLOT(isHitSegmentSegment(S, p.segment, e))},
        {"isHit sphere", SLOT(g.isHit(p.sphere)), SLOT(isHitSphereSegment(p.sphere, S))},
        {"isHit capsule", SLOT(g.isHit(p.capsule)), SLOT(isHitCapsuleSegment(p.capsule, S))},
        {"isHit AABB", SLOT(g.isHit(p.aabb)), SLOT(isHitAABBSegment(p.aabb, S, nullptr))},
        {"isHit OBB", SLOT(g.isHit(p.obb)), SLOT(isHitOBBSegment(p.obb, S))},
        {"isHit plane", SLOT(g.isHit(p.plane)), SLOT(isHitSegmentPlane(S, p.plane))},
        {"isHit triangle", SLOT(g.isHit(p.triangle)),
         SLOT(isHitTriangleSegment(p.triangle, S, nullptr, nullptr))},
        {"isHit cylinder", SLOT(g.isHit(p.cylinder)), SLOT(isHitCylinderSegment(p.cylinder, S))},
        {"contact point", SLOT(g.checkContact(p.point, out)), SLOT([&] {
             f32 t = 0.0f;
             return thinReport(out, t, sqDistPointSegment(S, p.point, &t) < e);
         }())},
        {"contact segment", SLOT(g.checkContact(p.segment, out)), SLOT([&] {
             f32 t = 0.0f;
             return thinReport(out, t, sqDistSegmentSegment(S, p.segment, &t, nullptr, 0.001f) < e);
         }())},
        {"contact sphere", SLOT(g.checkContact(p.sphere, out)), SLOT([&] {
             // Starts at zero so that the reported time is defined even if the routine finds
             // nothing and leaves it alone.
             f32 t = 0.0f;
             // The routine's first output belongs to the sphere and is not wanted; its second is a
             // bare number, the parameter along the segment. The call stands in a statement of its
             // own, so t is final before thinReport copies it.
             const bool r = contactSphereSegment(p.sphere, S, nullptr, &t);
             return thinReport(out, t, r);
         }())},
        {"contact AABB", SLOT(g.checkContact(p.aabb, out)), SLOT([&] {
             f32 t = 0.0f;
             // Same shape of call as for the sphere: the box's output is null and the segment's
             // parameter comes back in the second.
             const bool r = contactAABBSegment(p.aabb, S, nullptr, &t);
             return thinReport(out, t, r);
         }())},
        {"contact XZ", SLOT(g.checkContact(p.planeXZ, out)), SLOT([&] {
             f32 t = 0.0f;
             // Here the segment is the routine's first argument, so its parameter is the first
             // output and the null moves to the second place.
             const bool r = contactSegmentPlaneXZ(S, &p.planeXZ, &t, nullptr);
             return thinReport(out, t, r);
         }())},
        {"sweep sphere", SLOT(g.sweep(p.sphere, &p.motion, out)),
         SLOT(sweepSegmentSphere(S, p.sphere, nullptr, out, nullptr))},
        {"sweep capsule", SLOT(g.sweep(p.capsule, &p.motion, out)),
         SLOT(sweepSegmentCapsule(S, p.capsule, nullptr, out, nullptr))},
        {"sweep AABB", SLOT(g.sweep(p.aabb, &p.motion, out)),
         SLOT(sweepSegmentAABB(S, p.aabb, nullptr, out, nullptr))},
        {"sweep OBB", SLOT(g.sweep(p.obb, &p.motion, out)),
         SLOT(sweepSegmentOBB(S, p.obb, nullptr, out, nullptr))},
        {"sweep XZ", SLOT(g.sweep(p.planeXZ, &p.motion, out)),
         SLOT(sweepSegmentPlaneXZ(S, &p.planeXZ, nullptr, out, nullptr))},
        {"sweep triangle", SLOT(g.sweep(p.triangle, &p.motion, out)),
         SLOT(sweepSegmentTriangle(S, p.triangle, nullptr, out, nullptr))},
        {"isHit XZ", SLOT(g.isHit(p.planeXZ)), SLOT(false)},
        {"push sphere", SLOT(g.getPushOutXZ(p.sphere, out)), SLOT(false)},
        {"both sphere", SLOT(g.sweepBoth(p.sphere, &p.motion, &p.partnerMotion, out, pout)), SLOT(false)},
    };
}

// Expected routines for the triangle, which answers hit tests and contacts but no push-outs,
// sweeps or plane queries.
std::vector<Binding> triangleTable(DvGeomTriangle& g, const Scene& p) {
    const TriangleRecord& T = g.mTriangle;
    // The triangle goes first in its pair routines, except with the cylinder, which precedes it.
    // The true and 0.001f given to isHitTrianglePoint must equal what the member uses. Against
    // another triangle only the hit test has an answer; the contact row expects false and
    // untouched marks, even though the two triangles may well cross in the near scene.
    return {
        {"isHit point", SLOT(g.isHit(p.point)), SLOT(isHitTrianglePoint(T, p.point, true, 0.001f))},
        {"isHit line", SLOT(g.isHit(p.line)), SLOT(isHitTriangleLine(T, p.line, nullptr, nullptr))},
        {"isHit ray", SLOT(g.isHit(p.ray)), SLOT(isHitTriangleRay(T, p.ray, nullptr, nullptr))},
        {"isHit segment", SLOT(g.isHit(p.segment)),
         SLOT(isHitTriangleSegment(T, p.segment, nullptr, nullptr))},
        {"isHit sphere", SLOT(g.isHit(p.sphere)), SLOT(isHitTriangleSphere(T, p.sphere))},
        {"isHit capsule", SLOT(g.isHit(p.capsule)), SLOT(isHitTriangleCapsule(T, p.capsule))},
        {"isHit AABB", SLOT(g.isHit(p.aabb)), SLOT(isHitTriangleAABB(T, p.aabb))},
        {"isHit OBB", SLOT(g.isHit(p.obb)), SLOT(isHitTriangleOBB(T, p.obb))},
        {"isHit triangle", SLOT(g.isHit(p.triangle)), SLOT(isHitTriangleTriangle(T, p.triangle))},
        {"isHit cylinder", SLOT(g.isHit(p.cylinder)), SLOT(isHitCylinderTriangle(p.cylinder, T))},
        {"contact sphere", SLOT(g.checkContact(p.sphere, out)),
         SLOT(contactTriangleSphere(T, p.sphere, out, nullptr))},
        {"contact AABB", SLOT(g.checkContact(p.aabb, out)),
         SLOT(contactTriangleAABB(T, p.aabb, out, nullptr))},
        {"contact OBB", SLOT(g.checkContact(p.obb, out)), SLOT(contactTriangleOBB(T, p.obb, out, nullptr))},
        {"contact segment", SLOT(g.checkContact(p.segment, out)),
         SLOT(contactTriangleSegment(T, p.segment, out, nullptr))},
        {"contact point", SLOT(g.checkContact(p.point, out)), SLOT(contactTrianglePoint(T, p.point, out))},
        {"contact line", SLOT(g.checkContact(p.line, out)),
         SLOT(contactTriangleLine(T, p.line, out, nullptr))},
        {"contact ray", SLOT(g.checkContact(p.ray, out)), SLOT(contactTriangleRay(T, p.ray, out, nullptr))},
        {"contact capsule", SLOT(g.checkContact(p.capsule, out)),
         SLOT(contactTriangleCapsule(T, p.capsule, out, nullptr))},
        {"isHit plane", SLOT(g.isHit(p.plane)), SLOT(false)},
        {"isHit XZ", SLOT(g.isHit(p.planeXZ)), SLOT(false)},
        {"contact plane", SLOT(g.checkContact(p.plane, out)), SLOT(false)},
        {"contact XZ", SLOT(g.checkContact(p.planeXZ, out)), SLOT(false)},
        {"contact triangle", SLOT(g.checkContact(p.triangle, out)), SLOT(false)},
        {"push OBB", SLOT(g.getPushOutXZ(p.obb, out)), SLOT(false)},
        {"push AABB", SLOT(g.getPushOutXZ(p.aabb, out)), SLOT(false)},
        {"push capsule", SLOT(g.getPushOutXZ(p.capsule, out)), SLOT(false)},
        {"push sphere", SLOT(g.getPushOutXZ(p.sphere, out)), SLOT(false)},
        {"sweep triangle", SLOT(g.sweep(p.triangle, &p.motion, out)), SLOT(false)},
        {"sweep XZ", SLOT(g.sweep(p.planeXZ, &p.motion, out)), SLOT(false)},
        {"sweep plane", SLOT(g.sweep(p.plane, &p.motion, out)), SLOT(false)},
        {"sweep OBB", SLOT(g.sweep(p.obb, &p.motion, out)), SLOT(false)},
        {"sweep AABB", SLOT(g.sweep(p.aabb, &p.motion, out)), SLOT(false)},
        {"sweep capsule", SLOT(g.sweep(p.capsule, &p.motion, out)), SLOT(false)},
        {"sweep sphere", SLOT(g.sweep(p.sphere, &p.motion, out)), SLOT(false)},
        {"both capsule", SLOT(g.sweepBoth(p.capsule, &p.motion, &p.partnerMotion, out, pout)), SLOT(false)},
        {"both sphere", SLOT(g.sweepBoth(p.sphere, &p.motion, &p.partnerMotion, out, pout)), SLOT(false)},
    };
}

// Expected routines for the cylinder, which is the first argument in all of them, so its record is
// always the first output.
std::vector<Binding> cylinderTable(DvGeomCylinder& g, const Scene& p) {
    const CylinderRecord& Y = g.mCylinder;
    // Contacts exist for the sphere, the capsule, the thin partners and the point; boxes, planes
    // and triangles have hit tests at most. The long tail of false rows pins that down: giving the
    // cylinder a new answer means replacing its row here with the routine behind it.
    return {
        {"isHit point", SLOT(g.isHit(p.point)), SLOT(isHitCylinderPoint(Y, p.point))},
        {"isHit plane", SLOT(g.isHit(p.plane)), SLOT(isHitCylinderPlane(Y, p.plane))},
        {"isHit sphere", SLOT(g.isHit(p.sphere)), SLOT(isHitCylinderSphere(Y, p.sphere))},
        {"isHit AABB", SLOT(g.isHit(p.aabb)), SLOT(isHitCylinderAABB(Y, p.aabb))},
        {"isHit OBB", SLOT(g.isHit(p.obb)), SLOT(isHitCylinderOBB(Y, p.obb))},
        {"isHit triangle", SLOT(g.isHit(p.triangle)), SLOT(isHitCylinderTriangle(Y, p.triangle))},
        {"isHit cylinder", SLOT(g.isHit(p.cylinder)), SLOT(isHitCylinderCylinder(Y, p.cylinder))},
        {"isHit capsule", SLOT(g.isHit(p.capsule)), SLOT(isHitCylinderCapsule(Y, p.capsule))},
        {"isHit segment", SLOT(g.isHit(p.segment)), SLOT(isHitCylinderSegment(Y, p.segment))},
        {"isHit ray", SLOT(g.isHit(p.ray)), SLOT(isHitCylinderRay(Y, p.ray))},
        {"isHit line", SLOT(g.isHit(p.line)), SLOT(isHitCylinderLine(Y, p.line))},
        {"contact sphere", SLOT(g.checkContact(p.sphere, out)),
         SLOT(contactCylinderSphere(Y, p.sphere, out, nullptr))},
        {"contact capsule", SLOT(g.checkContact(p.capsule, out)),
         SLOT(contactCylinderCapsule(Y, p.capsule, out, nullptr))},
        {"contact segment", SLOT(g.checkContact(p.segment, out)),
         SLOT(contactCylinderSegment(Y, p.segment, out, nullptr))},
        {"contact ray", SLOT(g.checkContact(p.ray, out)), SLOT(contactCylinderRay(Y, p.ray, out, nullptr))},
        {"contact line", SLOT(g.checkContact(p.line, out)),
         SLOT(contactCylinderLine(Y, p.line, out, nullptr))},
        // Through a record of its own: what the routine leaves unwritten reads as nothing found.
        {"contact point", SLOT(g.checkContact(p.point, out)), SLOT([&] {
             GeomContact local;
             // Cleared before the call so that a field the routine skips carries the cleared value
             // and not the marks from the outer record.
             clearContact(local);
             const bool r = contactCylinderPoint(Y, p.point, &local);
             // Copied out whether or not the point was inside, so a miss replaces the marks too.
             // There is no null check because runBindings always supplies a record.
             out->assign(local);
             return r;
         }())},
        {"contact AABB", SLOT(g.checkContact(p.aabb, out)), SLOT(false)},
        {"contact OBB", SLOT(g.checkContact(p.obb, out)), SLOT(false)},
        {"contact plane", SLOT(g.checkContact(p.plane, out)), SLOT(false)},
        {"contact XZ", SLOT(g.checkContact(p.planeXZ, out)), SLOT(false)},
        {"contact triangle", SLOT(g.checkContact(p.triangle, out)), SLOT(false)},
        {"isHit XZ", SLOT(g.isHit(p.planeXZ)), SLOT(false)},
        {"push OBB", SLOT(g.getPushOutXZ(p.obb, out)), SLOT(false)},
        {"push AABB", SLOT(g.getPushOutXZ(p.aabb, out)), SLOT(false)},
        {"push capsule", SLOT(g.getPushOutXZ(p.capsule, out)), SLOT(false)},
        {"push sphere", SLOT(g.getPushOutXZ(p.sphere, out)), SLOT(false)},
        {"sweep triangle", SLOT(g.sweep(p.triangle, &p.motion, out)), SLOT(false)},
        {"sweep XZ", SLOT(g.sweep(p.planeXZ, &p.motion, out)), SLOT(false)},
        {"sweep plane", SLOT(g.sweep(p.plane, &p.motion, out)), SLOT(false)},
        {"sweep OBB", SLOT(g.sweep(p.obb, &p.motion, out)), SLOT(false)},
        {"sweep AABB", SLOT(g.sweep(p.aabb, &p.motion, out)), SLOT(false)},
        {"sweep capsule", SLOT(g.sweep(p.capsule, &p.motion, out)), SLOT(false)},
        {"sweep sphere", SLOT(g.sweep(p.sphere, &p.motion, out)), SLOT(false)},
        {"both capsule", SLOT(g.sweepBoth(p.capsule, &p.motion, &p.partnerMotion, out, pout)), SLOT(false)},
        {"both sphere", SLOT(g.sweepBoth(p.sphere, &p.motion, &p.partnerMotion, out, pout)), SLOT(false)},
    };
}

// The rows every thin or planar shape leaves at the default.
void appendDefaults(std::vector<Binding>& table, DvGeometry& g, const Scene& p, bool withXZ) {
    // Takes the shape as its base class so that one set of rows serves the ray, the line and the
    // vertical ray. The lambdas refer to the caller's shape and scene, not to this function's
    // parameters, so they stay valid once copied into the table.
    const std::vector<Binding> rows = {
        {"push OBB", SLOT(g.getPushOutXZ(p.obb, out)), SLOT(false)},
        {"push AABB", SLOT(g.getPushOutXZ(p.aabb, out)), SLOT(false)},
        {"push capsule", SLOT(g.getPushOutXZ(p.capsule, out)), SLOT(false)},
        {"push sphere", SLOT(g.getPushOutXZ(p.sphere, out)), SLOT(false)},
        {"both capsule", SLOT(g.sweepBoth(p.capsule, &p.motion, &p.partnerMotion, out, pout)), SLOT(false)},
        {"both sphere", SLOT(g.sweepBoth(p.sphere, &p.motion, &p.partnerMotion, out, pout)), SLOT(false)},
        {"isHit XZ", SLOT(g.isHit(p.planeXZ)), SLOT(false)},
    };
    // Copies the rows, since the source is const and goes away at the end of this function.
    table.insert(table.end(), rows.begin(), rows.end());
    // Conditional because it does not hold for thin shapes in general: the segment's table, for
    // one, expects a real contact with the horizontal plane, and this row would fail there.
    if (withXZ)
        table.push_back({"contact XZ", SLOT(g.checkContact(p.planeXZ, out)), SLOT(false)});
}

// Expected routines for the ray, in the same three styles as the segment: direct hit tests,
// contacts reported through thinReport, and sweeps with a full record.
std::vector<Binding> rayTable(DvGeomRay& g, const Scene& p) {
    // An alias of the shape's own record; the nested lambdas in the contact rows reach it through
    // the outer capture.
    const RayRecord& R = g.mRay;
    constexpr f32 e = 1.1920929e-7f;
    // The ray is its own path, so the sweep routines take no motion even though the member is
    // given one. A member that began to use the motion would stop matching here.
    std::vector<Binding> table = {
        {"isHit point", SLOT(g.isHit(p.point)), SLOT(isHitRayPoint(R, p.point, e))},
        {"isHit line", SLOT(g.isHit(p.line)), SLOT(isHitRayLine(R, p.line, e))},
        {"isHit ray", SLOT(g.isHit(p.ray)), SLOT(isHitRayRay(R, p.ray, e))},
        {"isHit segment", SLOT(g.isHit(p.segment)), SLOT(isHitRaySegment(R, p.segment, e))},
        {"isHit sphere", SLOT(g.isHit(p.sphere)), SLOT(isHitSphereRay(p.sphere, R))},
        {"isHit capsule", SLOT(g.isHit(p.capsule)), SLOT(isHitCapsuleRay(p.capsule, R))},
        {"isHit AABB", SLOT(g.isHit(p.aabb)), SLOT(isHitAABBRay(p.aabb, R, nullptr))},
        {"isHit OBB", SLOT(g.isHit(p.obb)), SLOT(isHitOBBRay(p.obb, R))},
        {"isHit plane", SLOT(g.isHit(p.plane)), SLOT(isHitRayPlane(R, p.plane))},
        {"isHit triangle", SLOT(g.isHit(p.triangle)),
         SLOT(isHitTriangleRay(p.triangle, R, nullptr, nullptr))},
        {"isHit cylinder", SLOT(g.isHit(p.cylinder)), SLOT(isHitCylinderRay(p.cylinder, R))},
        {"contact point", SLOT(g.checkContact(p.point, out)), SLOT([&] {
             f32 t = 0.0f;
             return thinReport(out, t, sqDistPointRay(R, p.point, &t) < e);
         }())},
        {"contact line", SLOT(g.checkContact(p.line, out)), SLOT([&] {
             f32 t = 0.0f;
             return thinReport(out, t, sqDistRayLine(R, p.line, &t, nullptr, 0.001f) < e);
         }())},
        {"contact ray", SLOT(g.checkContact(p.ray, out)), SLOT([&] {
             f32 t = 0.0f;
             return thinReport(out, t, sqDistRayRay(R, p.ray, &t, nullptr, 0.001f) < e);
         }())},
        {"contact segment", SLOT(g.checkContact(p.segment, out)), SLOT([&] {
             f32 t = 0.0f;
             return thinReport(out, t, sqDistRaySegment(R, p.segment, &t, nullptr, 0.001f) < e);
         }())},
        {"contact sphere", SLOT(g.checkContact(p.sphere, out)), SLOT([&] {
             f32 t = 0.0f;
             // The ray is the second argument of this routine, so its parameter is the second
             // output and the sphere's output is null. The capsule, box and triangle rows follow
             // the same pattern.
             const bool r = contactSphereRay(p.sphere, R, nullptr, &t);
             return thinReport(out, t, r);
         }())},
        {"contact capsule", SLOT(g.checkContact(p.capsule, out)), SLOT([&] {
             f32 t = 0.0f;
             const bool r = contactCapsuleRay(p.capsule, R, nullptr, &t);
             return thinReport(out, t, r);
         }())},
        {"contact AABB", SLOT(g.checkContact(p.aabb, out)), SLOT([&] {
             f32 t = 0.0f;
             const bool r = contactAABBRay(p.aabb, R, nullptr, &t);
             return thinReport(out, t, r);
         }())},
        {"contact OBB", SLOT(g.checkContact(p.obb, out)), SLOT([&] {
             f32 t = 0.0f;
             const bool r = contactOBBRay(p.obb, R, nullptr, &t);
             return thinReport(out, t, r);
         }())},
        {"contact plane", SLOT(g.checkContact(p.plane, out)), SLOT([&] {
             f32 t = 0.0f;
             // With a plane the ray comes first, so the parameter is taken from the first output
             // instead.
             const bool r = contactRayPlane(R, p.plane, &t, nullptr);
             return thinReport(out, t, r);
         }())},
        {"contact triangle", SLOT(g.checkContact(p.triangle, out)), SLOT([&] {
             f32 t = 0.0f;
             // Only the ray's parameter is kept; the triangle's side of the contact is not asked
             // for, as thinReport leaves position and normal zero.
             const bool r = contactTriangleRay(p.triangle, R, nullptr, &t);
             return thinReport(out, t, r);
         }())},
        {"sweep sphere", SLOT(g.sweep(p.sphere, &p.motion, out)),
         SLOT(sweepRaySphere(R, p.sphere, nullptr, out, nullptr))},
        {"sweep capsule", SLOT(g.sweep(p.capsule, &p.motion, out)),
         SLOT(sweepRayCapsule(R, p.capsule, nullptr, out, nullptr))},
        {"sweep AABB", SLOT(g.sweep(p.aabb, &p.motion, out)),
         SLOT(sweepRayAABB(R, p.aabb, nullptr, out, nullptr))},
        {"sweep OBB", SLOT(g.sweep(p.obb, &p.motion, out)),
         SLOT(sweepRayOBB(R, p.obb, nullptr, out, nullptr))},
        {"sweep plane", SLOT(g.sweep(p.plane, &p.motion, out)),
         SLOT(sweepRayPlane(R, p.plane, nullptr, out, nullptr))},
        {"sweep XZ", SLOT(g.sweep(p.planeXZ, &p.motion, out)),
         SLOT(sweepRayPlaneXZ(R, &p.planeXZ, nullptr, out, nullptr))},
        {"sweep triangle", SLOT(g.sweep(p.triangle, &p.motion, out)),
         SLOT(sweepRayTriangle(R, p.triangle, nullptr, out, nullptr))},
    };
    // Appended after the answering rows; the order has no influence on the result, because each
    // row gets its own records.
    appendDefaults(table, g, p, true);
    return table;
}

// Expected routines for the endless line. They mirror the ray's, with one difference in the
// sweeps: the horizontal plane is expected to go unanswered here.
std::vector<Binding> lineTable(DvGeomLine& g, const Scene& p) {
    const LineRecord& L = g.mLine;
    constexpr f32 e = 1.1920929e-7f;
    // As with the ray, the sweep routines are not given the motion. A line has no start that would
    // rule out hits behind it, so in the far scene it is its direction and height that keep it
    // clear of the partners.
    std::vector<Binding> table = {
        {"isHit point", SLOT(g.isHit(p.point)), SLOT(isHitLinePoint(L, p.point, e))},
        {"isHit line", SLOT(g.isHit(p.line)), SLOT(isHitLineLine(L, p.line, e))},
        {"isHit ray", SLOT(g.isHit(p.ray)), SLOT(isHitLineRay(L, p.ray, e))},
        {"isHit segment", SLOT(g.isHit(p.segment)), SLOT(isHitLineSegment(L, p.segment, e))},
        {"isHit sphere", SLOT(g.isHit(p.sphere)), SLOT(isHitSphereLine(p.sphere, L))},
        {"isHit capsule", SLOT(g.isHit(p.capsule)), SLOT(isHitCapsuleLine(p.capsule, L))},
        {"isHit AABB", SLOT(g.isHit(p.aabb)), SLOT(isHitAABBLine(p.aabb, L, nullptr))},
        {"isHit OBB", SLOT(g.isHit(p.obb)), SLOT(isHitOBBLine(p.obb, L))},
        {"isHit plane", SLOT(g.isHit(p.plane)), SLOT(isHitLinePlane(L, p.plane))},
        {"isHit triangle", SLOT(g.isHit(p.triangle)),
         SLOT(isHitTriangleLine(p.triangle, L, nullptr, nullptr))},
        {"isHit cylinder", SLOT(g.isHit(p.cylinder)), SLOT(isHitCylinderLine(p.cylinder, L))},
        {"contact point", SLOT(g.checkContact(p.point, out)), SLOT([&] {
             f32 t = 0.0f;
             return thinReport(out, t, sqDistPointLine(L, p.point, &t) < e);
         }())},
        {"contact line", SLOT(g.checkContact(p.line, out)), SLOT([&] {
             f32 t = 0.0f;
             return thinReport(out, t, sqDistLineLine(L, p.line, &t, nullptr, 0.001f) < e);
         }())},
        // The partner first in the routine: this line's parameter is its second output.
        {"contact ray", SLOT(g.checkContact(p.ray, out)), SLOT([&] {
             f32 t = 0.0f;
             return thinReport(out, t, sqDistRayLine(p.ray, L, nullptr, &t, 0.001f) < e);
         }())},
        {"contact segment", SLOT(g.checkContact(p.segment, out)), SLOT([&] {
             f32 t = 0.0f;
             return thinReport(out, t, sqDistSegmentLine(p.segment, L, nullptr, &t, 0.001f) < e);
         }())},
        {"contact sphere", SLOT(g.checkContact(p.sphere, out)), SLOT([&] {
             f32 t = 0.0f;
             // Same output layout as the ray's contact with a sphere: null for the solid, the
             // line's parameter second.
             const bool r = contactSphereLine(p.sphere, L, nullptr, &t);
             return thinReport(out, t, r);
         }())},
        {"contact capsule", SLOT(g.checkContact(p.capsule, out)), SLOT([&] {
             f32 t = 0.0f;
             const bool r = contactCapsuleLine(p.capsule, L, nullptr, &t);
             return thinReport(out, t, r);
         }())},
        {"contact AABB", SLOT(g.checkContact(p.aabb, out)), SLOT([&] {
             f32 t = 0.0f;
             const bool r = contactAABBLine(p.aabb, L, nullptr, &t);
             return thinReport(out, t, r);
         }())},
        {"contact OBB", SLOT(g.checkContact(p.obb, out)), SLOT([&] {
             f32 t = 0.0f;
             const bool r = contactOBBLine(p.obb, L, nullptr, &t);
             return thinReport(out, t, r);
         }())},
        {"contact plane", SLOT(g.checkContact(p.plane, out)), SLOT([&] {
             f32 t = 0.0f;
             // The line leads in this routine, so its parameter is the first output.
             const bool r = contactLinePlane(L, p.plane, &t, nullptr);
             return thinReport(out, t, r);
         }())},
        {"contact triangle", SLOT(g.checkContact(p.triangle, out)), SLOT([&] {
             f32 t = 0.0f;
             const bool r = contactTriangleLine(p.triangle, L, nullptr, &t);
             return thinReport(out, t, r);
         }())},
        {"sweep sphere", SLOT(g.sweep(p.sphere, &p.motion, out)),
         SLOT(sweepLineSphere(L, p.sphere, nullptr, out, nullptr))},
        {"sweep capsule", SLOT(g.sweep(p.capsule, &p.motion, out)),
         SLOT(sweepLineCapsule(L, p.capsule, nullptr, out, nullptr))},
        {"sweep AABB", SLOT(g.sweep(p.aabb, &p.motion, out)),
         SLOT(sweepLineAABB(L, p.aabb, nullptr, out, nullptr))},
        {"sweep OBB", SLOT(g.sweep(p.obb, &p.motion, out)),
         SLOT(sweepLineOBB(L, p.obb, nullptr, out, nullptr))},
        {"sweep plane", SLOT(g.sweep(p.plane, &p.motion, out)),
         SLOT(sweepLinePlane(L, p.plane, nullptr, out, nullptr))},
        {"sweep triangle", SLOT(g.sweep(p.triangle, &p.motion, out)),
         SLOT(sweepLineTriangle(L, p.triangle, nullptr, out, nullptr))},
        {"sweep XZ", SLOT(g.sweep(p.planeXZ, &p.motion, out)), SLOT(false)},
    };
    // Adds the push-out, two-body and horizontal-plane rows that must stay unanswered. The last
    // argument includes the horizontal-plane contact among them.
    appendDefaults(table, g, p, true);
    return table;
}

// The vertical ray's own box test and plane cast, written out from their rules.
bool rayYOverBox(const RayYRecord& V, const AabbRecord& box) {
    // The ray has no x or z movement, so the test splits into a footprint check and a height
    // check.
    const Vector3& f = V.from;
    // The bounds are inclusive: a ray running exactly along a side face still counts. The near ray
    // at x = 0.6, z = 0.1 lies within 0.4 to 1.6 and -0.5 to 0.6; in the far scene the box has
    // moved to x = 40.4 and beyond, so this line rejects it.
    if (f.x < box.minpos.x || f.x > box.maxpos.x || f.z < box.minpos.z || f.z > box.maxpos.z)
        return false;
    // Only the far side of the box matters. Going down, the start must not be below the bottom
    // face; going up, not above the top face. A start inside the box therefore hits in either
    // direction. For the near ray, 3 >= -0.5 holds. A direction of zero is treated as up.
    return V.dir < 0.0f ? f.y >= box.minpos.y : f.y <= box.maxpos.y;
}

bool rayYOnPlane(const RayYRecord& V, const PlaneRecord& P, GeomContact* out) {
    // How fast the signed distance to the plane changes per unit of t. The direction is (0, dir,
    // 0), so only the normal's y takes part.
    const f32 c = V.dir * P.n.y;
    // A plane that is vertical, or nearly so, is never reached by a vertical ray, and the division
    // below would blow up. Both early returns leave the record untouched, which the byte
    // comparison depends on.
    if (c > -1e-5f && c < 1e-5f)
        return false;
    // Signed distance of the start from the plane for a unit normal, positive on the side that the
    // normal points to.
    const f32 s = P.n.x * V.from.x + P.n.y * V.from.y + P.n.z * V.from.z + P.d;
    // Solves s + c*t = 0. In the near scene the ray starts at height 3 going down onto the plane
    // at 0.2: c = -1, s = 3 - 0.2 = 2.8, so t = 2.8.
    const f32 t = -s / c;
    // A negative t means the plane lies behind the start. In the far scene the ray goes up with s
    // = 3 + 20 = 23 and c = 1, giving t = -23 and a miss. A start exactly on the plane gives zero
    // and counts as a hit.
    if (t < 0.0f)
        return false;
    // The reported normal is turned to point away from the side where the ray starts. From above
    // the near plane it becomes (0, -1, 0), the opposite of the plane's own.
    const f32 sign = s >= 0.0f ? -1.0f : 1.0f;
    // The hit keeps the start's x and z and moves only in y: 3 + (-1)*2.8 = 0.2, the height of the
    // near plane. The record must not be null.
    out->set(v(V.from.x, V.from.y + V.dir * t, V.from.z), v(sign * P.n.x, sign * P.n.y, sign * P.n.z), 0.0f,
             t, true);
    return true;
}

// Expected routines for the vertical ray, which answers box, plane and triangle hit tests and all
// the sweeps listed, but no contacts. Two of its answers are checked against the functions above
// instead of a library routine.
std::vector<Binding> rayYTable(DvGeomRayY& g, const Scene& p) {
    const RayYRecord& V = g.mRayY;
    // The vertical ray meets only faces turned up, and the scene's triangle faces down.
    static TriangleRecord up;
    // Swapping the last two corners reverses the winding, so the cross product's y goes from -9 to
    // 9 and the face turns up. The copy is static because the rows use it after this function
    // returns, and it is refilled on each call, so a table must be run before the next is built.
    up = TriangleRecord{p.triangle.p0, p.triangle.p2, p.triangle.p1};
    // The turned-over triangle and the scene's own are both tried, covering the side that can be
    // hit and the side that cannot. The sweep against a triangle is expected to match
    // contactRayYTriangle, and no motion reaches any of the reference calls.
    std::vector<Binding> table = {
        {"isHit upward triangle", SLOT(g.isHit(up)), SLOT(isHitRayYTriangle(V, up))},
        {"sweep upward triangle", SLOT(g.sweep(up, &p.motion, out)),
         SLOT(contactRayYTriangle(V, up, nullptr, out, nullptr))},
        {"isHit AABB", SLOT(g.isHit(p.aabb)), SLOT(rayYOverBox(V, p.aabb))},
        {"isHit plane", SLOT(g.isHit(p.plane)), SLOT(isHitRayYPlane(V, p.plane))},
        {"isHit triangle", SLOT(g.isHit(p.triangle)), SLOT(isHitRayYTriangle(V, p.triangle))},
        {"sweep sphere", SLOT(g.sweep(p.sphere, &p.motion, out)),
         SLOT(sweepRayYSphere(V, p.sphere, nullptr, out, nullptr))},
        {"sweep capsule", SLOT(g.sweep(p.capsule, &p.motion, out)),
         SLOT(sweepRayYCapsule(V, p.capsule, nullptr, out, nullptr))},
        {"sweep AABB", SLOT(g.sweep(p.aabb, &p.motion, out)),
         SLOT(sweepRayYAABB(V, p.aabb, nullptr, out, nullptr))},
        {"sweep OBB", SLOT(g.sweep(p.obb, &p.motion, out)),
         SLOT(sweepRayYOBB(V, p.obb, nullptr, out, nullptr))},
        {"sweep plane", SLOT(g.sweep(p.plane, &p.motion, out)), SLOT(rayYOnPlane(V, p.plane, out))},
        {"sweep XZ", SLOT(g.sweep(p.planeXZ, &p.motion, out)),
         SLOT(sweepRayYPlaneXZ(V, &p.planeXZ, nullptr, out, nullptr))},
        {"sweep triangle", SLOT(g.sweep(p.triangle, &p.motion, out)),
         SLOT(contactRayYTriangle(V, p.triangle, nullptr, out, nullptr))},
        {"isHit sphere", SLOT(g.isHit(p.sphere)), SLOT(false)},
        {"isHit capsule", SLOT(g.isHit(p.capsule)), SLOT(false)},
        {"isHit OBB", SLOT(g.isHit(p.obb)), SLOT(false)},
        {"isHit point", SLOT(g.isHit(p.point)), SLOT(false)},
        {"isHit line", SLOT(g.isHit(p.line)), SLOT(false)},
        {"isHit ray", SLOT(g.isHit(p.ray)), SLOT(false)},
        {"isHit segment", SLOT(g.isHit(p.segment)), SLOT(false)},
        {"isHit cylinder", SLOT(g.isHit(p.cylinder)), SLOT(false)},
        {"contact triangle", SLOT(g.checkContact(p.triangle, out)), SLOT(false)},
        {"contact plane", SLOT(g.checkContact(p.plane, out)), SLOT(false)},
        {"contact OBB", SLOT(g.checkContact(p.obb, out)), SLOT(false)},
        {"contact AABB", SLOT(g.checkContact(p.aabb, out)), SLOT(false)},
        {"contact capsule", SLOT(g.checkContact(p.capsule, out)), SLOT(false)},
        {"contact sphere", SLOT(g.checkContact(p.sphere, out)), SLOT(false)},
        {"contact segment", SLOT(g.checkContact(p.segment, out)), SLOT(false)},
        {"contact ray", SLOT(g.checkContact(p.ray, out)), SLOT(false)},
        {"contact line", SLOT(g.checkContact(p.line, out)), SLOT(false)},
        {"contact point", SLOT(g.checkContact(p.point, out)), SLOT(false)},
    };
    // The remaining push-out, two-body and horizontal-plane rows, none of which the vertical ray
    // should answer.
    appendDefaults(table, g, p, true);
    return table;
}

#undef SLOT

// Places each shape around the origin and runs its tables against both scenes. Matching answers
// alone would also be satisfied by calls that all miss, so the hit totals are checked as well: a
// floor for the near scene, exactly zero for the far one.
TEST(ShapeSlotBindings, EachSlotAnswersAsItsRoutine) {
    DvGeomSphere sphere;
    sphere.mSphere = {Float3{0.2f, 0.1f, 0.0f}, 0.7f};
    DvGeomCapsule capsule;
    capsule.mCapsule = {v(-0.5f, 0, 0), v(0.6f, 0.3f, 0), 0.4f};
    DvGeomLineSweptSphere swept;
    // Its axis starts to the left of the near partners and ends among them, so the ball that
    // travels along it has something to run into.
    swept.mCapsule = {v(-1.5f, 0.1f, 0), v(0.8f, 0.2f, 0.1f), 0.3f};
    DvGeomAABB aabb;
    aabb.mAABB = {v(-0.5f, -0.5f, -0.5f), v(0.6f, 0.5f, 0.5f)};
    DvGeomOBB obb;
    obb.mOBB = geom_test::axisBox(v(0.1f, 0, 0), v(0.6f, 0.5f, 0.5f));
    DvGeomLineSegment segment;
    segment.mLineSegment = {v(-1, 0.1f, 0.1f), v(1.2f, 0.3f, 0)};
    DvGeomTriangle triangle;
    triangle.mTriangle = {v(-1, 0, -1), v(1, 0.4f, -1), v(0, 0.2f, 1.5f)};
    DvGeomCylinder cylinder;
    cylinder.mCylinder.p0 = v(0, -0.5f, 0);
    cylinder.mCylinder.p1 = v(0.2f, 0.8f, 0);
    cylinder.mCylinder.r = 0.6f;
    DvGeomRay ray;
    ray.mRay = {v(-2, 0.15f, 0.05f), v(1, 0, 0)};
    DvGeomLine line; // level: a sloping line would cross the far scene's plane
    line.mLine = {v(-3, 0.15f, 0.05f), v(1, 0, 0)};
    DvGeomRayY rayY;
    // Only the start is fixed here, above the near scene. The direction is set inside the loop,
    // before the tables that read it are run.
    rayY.mRayY.from = v(0.6f, 3, 0.1f);

    // Both scenes live outside the loop, and the tables refer into this array, so it has to
    // outlast each run.
    const Scene scenes[] = {nearScene(), farScene()};
    for (int i = 0; i < 2; ++i) {
        // Row names are the same for both scenes, so the trace is what tells in a failure message
        // which placement was being tested.
        SCOPED_TRACE(i == 0 ? "near" : "far");
        const Scene& p = scenes[i];
        // Down onto the near scene; up, away from the far scene's plane below.
        rayY.mRayY.dir = i == 0 ? -1.0f : 1.0f;
        // Each table is a temporary that is built, run and dropped within this statement, which
        // keeps the references inside its rows valid.
        const int thinHits = runBindings(rayTable(ray, p)) + runBindings(lineTable(line, p));
        const int rayYHits = runBindings(rayYTable(rayY, p));
        if (i == 0) {
            // Between them the two tables hold 55 rows backed by a routine, so more than 20 hits
            // leaves room for pairs that really miss, such as level lines against the level plane,
            // and still catches tables that have gone quiet.
            EXPECT_GT(thinHits, 20);
            // Twelve rows have a real answer to compare, and two of those aim at the scene's
            // downward triangle, which the vertical ray does not meet. That leaves ten that can
            // hit, and at least nine must.
            EXPECT_GT(rayYHits, 8);
        } else {
            // The counts cannot be negative, so a sum of zero means that each of them is zero.
            EXPECT_EQ(thinHits + rayYHits, 0);
        }
        // The capsule rows run twice, once on the plain capsule and once on the line-swept sphere,
        // while each of the two has its own sweep table. A new shape's table has to be added to
        // this sum, or it is built by nobody and its rows are never checked.
        const int hits = runBindings(sphereTable(sphere, p)) + runBindings(capsuleTable(capsule, p)) +
                         runBindings(capsuleSweepTable(capsule, p)) + runBindings(capsuleTable(swept, p)) +
                         runBindings(sweptSphereTable(swept, p)) + runBindings(aabbTable(aabb, p)) +
                         runBindings(obbTable(obb, p)) + runBindings(segmentTable(segment, p)) +
                         runBindings(triangleTable(triangle, p)) + runBindings(cylinderTable(cylinder, p));
        // The near scene reaches most partners; the far one meets none.
        if (i == 0)
            EXPECT_GT(hits, 60);
        else
            EXPECT_EQ(hits, 0);
    }
}

// What the slots left at the default write: nothing.
TEST(ShapeSlotBindings, DefaultSlotsWriteNothing) {
    // The first test can only show that member and routine left equal records; this one checks the
    // marks themselves, using an oriented box as the shape with unanswered calls.
    DvGeomOBB obb;
    // Centred where the near scene's partners gather, so the false answers below cannot be put
    // down to the partners being out of reach.
    obb.mOBB = geom_test::axisBox(v(0, 0, 0), v(1, 1, 1));
    const Scene p = nearScene();
    // Marked once and shared by the three calls, so the check at the end covers them all together.
    GeomContact out = geom_test::markedRecord(), pout = geom_test::markedRecord();
    EXPECT_FALSE(obb.sweep(p.sphere, &p.motion, &out));
    // The only one of the three that is handed a record for the partner, which is why pout is
    // checked as well.
    EXPECT_FALSE(obb.sweepBoth(p.capsule, &p.motion, &p.partnerMotion, &out, &pout));
    EXPECT_FALSE(obb.getPushOutXZ(p.aabb, &out));
    // Run after the last call, since a write by any of them would still show in the record at this
    // point.
    geom_test::expectMarked(out);
    geom_test::expectMarked(pout);
}

} // namespace
