/*
 * Answers overlap, contact and sweep queries for a segment, a ray and an infinite line, and gives
 * each its property, stream and copy slots. Little geometry is computed here: an overload picks
 * the pair routine for its two shapes, puts the arguments in that routine's order and passes on
 * its verdict. Overlaps return a bool alone, contacts go through one helper that fills an optional
 * GeomContact without point or normal, and sweeps hand the caller's GeomContact to the routine.
 * The segment's sweep onto a general plane is the exception, solved in place. The segment also
 * supplies bounds, support point, transform and translation.
 */
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/geometry/fixed_pair_supports.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_vectors.h"
#include "engine/geometry/shape_slots.h"

#include <cmath>

using namespace geom_vec;
using namespace shape_slots;

namespace {

// The overlap tests' squared-distance threshold and the distance routines' parallel tolerance.
constexpr f32 kEpsilon = 1.1920929e-7f;
// Passed only where both shapes are linear; a point has no direction to compare, so the point
// distances go without it.
constexpr f32 kParallel = 0.001f;
constexpr f32 kPlaneParallel = 1e-5f;

// A thin shape's contact: only whether it touches and where along itself, in toi.
bool reportParameter(GeomContact* out, f32 t, bool touching) {
    // The contact is set on a miss too, with the touching flag false, so a caller must read the
    // flag and not take a written contact as a hit. A null `out` asks for the verdict alone.
    if (out)
        out->set({}, {}, 0.0f, t, touching);
    return touching;
}

// The point cast along the segment onto a plane, travel from p0.
bool castSegmentOnPlane(const SegmentRecord& s, const PlaneRecord& plane, GeomContact* out) {
    // Left unnormalized, so that f below is a fraction of the segment: 0 at p0, 1 at p1.
    const Vector3 e = sub(s.p1, s.p0);
    const Vector3 n = planeNormal(plane);
    // The change in signed plane distance from p0 to p1; negative when the segment runs against
    // the normal.
    const f32 c = dot(n, e);
    // Guards the division below. A segment lying in the plane, or one without length, is therefore
    // a miss. This return and the range check leave `out` untouched, unlike reportParameter.
    if (c > -kPlaneParallel && c < kPlaneParallel)
        return false;
    const f32 side = dot(n, s.p0) + plane.d;
    // Solves side + f * c = 0. For the plane y = 0 facing up, p0 at height 3 and p1 at height -1:
    // side = 3, c = -4, f = 0.75.
    const f32 f = -side / c;
    // Both ends are included, so a segment that starts or stops exactly on the plane still hits.
    if (f < 0.0f || f > 1.0f)
        return false;
    // The travel is a distance, not the fraction: a vertical segment of length 4 with f = 0.75
    // reports 3. The normal points away from p0's side of the plane; a start exactly on the plane
    // counts as the positive side and gets the reversed normal whichever way the segment runs.
    if (out)
        out->set(add(s.p0, ::scale(e, f)), side >= 0.0f ? ::scale(n, -1.0f) : n, 0.0f, f * length(e), true);
    return true;
}

// Copies x, y and z and forces w to 0, so whatever the source carries in w does not spread to the
// copy.
void copyPair(Vector3& a, Vector3& b, const Vector3& fromA, const Vector3& fromB) {
    a = Vector3{fromA.x, fromA.y, fromA.z, 0.0f};
    b = Vector3{fromB.x, fromB.y, fromB.z, 0.0f};
}

} // namespace

// ---- the record slots ----

void DvGeomLineSegment::registerProperties(DvPropertyList* list) {
    DvGeomConvex::registerProperties(list);
    // The page offers the two endpoints singly and the record as a whole; both views address the
    // same member, so they describe one state.
    appendRecordPage(this, list,
                     {{"mLineSegment.p0", PropertyType::Vector3, &mLineSegment.p0},
                      {"mLineSegment.p1", PropertyType::Vector3, &mLineSegment.p1}},
                     "mLineSegment", PropertyType::LineSegment, &mLineSegment);
}
// The endpoints must be named in the same order as in write, or a saved segment would come back
// reversed.
void DvGeomLineSegment::read(StreamReader& reader) {
    readInterleaved(reader, mLineSegment.p0, mLineSegment.p1);
}
void DvGeomLineSegment::write(StreamWriter& writer) {
    writeInterleaved(writer, mLineSegment.p0, mLineSegment.p1);
}
// The endpoints have no order per axis, hence the minimum and maximum of each: (3, 0, 1) and (1,
// 2, 1) give (1, 0, 1) to (3, 2, 1). No margin is added, so an axis-aligned segment yields a box
// with zero thickness.
AabbRecord* DvGeomLineSegment::getAABB(AabbRecord* out) {
    *out = AabbRecord{minPerAxis(mLineSegment.p0, mLineSegment.p1),
                      maxPerAxis(mLineSegment.p0, mLineSegment.p1)};
    return out;
}
// Centred on the midpoint with half the length as radius, the smallest sphere holding both ends:
// (0, 0, 0) to (0, 6, 8) gives centre (0, 3, 4) and radius 5.
SphereRecord* DvGeomLineSegment::getBoundingSphere(SphereRecord* out) {
    const Vector3 c = add(mLineSegment.p0, ::scale(sub(mLineSegment.p1, mLineSegment.p0), 0.5f));
    *out = SphereRecord{Float3{c.x, c.y, c.z}, length(sub(mLineSegment.p1, mLineSegment.p0)) * 0.5f};
    return out;
}
bool DvGeomLineSegment::isDegenerate() {
    const Vector3 e = sub(mLineSegment.p1, mLineSegment.p0);
    // Compares the squared length, which saves a root; the cut lies at a length of about 0.000345.
    // A length of 0.0003 squares to 9e-8 and is degenerate, 0.0004 squares to 1.6e-7 and is not.
    return dot(e, e) < kEpsilon;
}
void DvGeomLineSegment::setTransformed(const DvGeometry* source, const Matrix44& transform) {
    // The cast is unchecked: the source must really be a DvGeomLineSegment.
    const SegmentRecord& from = static_cast<const DvGeomLineSegment*>(source)->mLineSegment;
    // Both endpoints are transformed into a new record before the assignment, so the source may be
    // this same shape.
    mLineSegment = SegmentRecord{transformPoint(from.p0, transform), transformPoint(from.p1, transform)};
}
void DvGeomLineSegment::copyFrom(const DvGeometry* source) {
    // Needs a DvGeomLineSegment as source, as setTransformed does.
    const SegmentRecord& from = static_cast<const DvGeomLineSegment*>(source)->mLineSegment;
    copyPair(mLineSegment.p0, mLineSegment.p1, from.p0, from.p1);
}
// Returns the endpoint farther along the direction. Only the two projections are compared, so the
// direction need not be unit length. On a tie, as with a perpendicular or zero direction, p1 is
// taken because p0 must be strictly greater.
Vector3* DvGeomLineSegment::getSupport(Vector3* out, const Vector3* direction) {
    const Vector3& d = *direction;
    *out = add(dot(d, mLineSegment.p0) > dot(d, mLineSegment.p1) ? mLineSegment.p0 : mLineSegment.p1, {});
    return out;
}
void DvGeomLineSegment::translate(const Vector3* offset) {
    // Moving both ends by the same offset keeps length and direction; w is left as it was.
    for (Vector3* p : {&mLineSegment.p0, &mLineSegment.p1}) {
        p->x += offset->x;
        p->y += offset->y;
        p->z += offset->z;
    }
}

void DvGeomRay::registerProperties(DvPropertyList* list) {
    // The ray and the line chain to DvGeometry, where the segment chains to DvGeomConvex.
    DvGeometry::registerProperties(list);
    // Unlike the segment and the line, the ray passes a label of its own for the page.
    appendRecordPage(
        this, list,
        {{"mRay.from", PropertyType::Vector3, &mRay.from}, {"mRay.dir", PropertyType::Vector3, &mRay.dir}},
        "mRay", PropertyType::Ray, &mRay, "Single param");
}
void DvGeomRay::read(StreamReader& reader) {
    readInterleaved(reader, mRay.from, mRay.dir);
}
void DvGeomRay::write(StreamWriter& writer) {
    writeInterleaved(writer, mRay.from, mRay.dir);
}
// The direction is copied as it stands, without normalizing, and the source must be a DvGeomRay.
void DvGeomRay::copyFrom(const DvGeometry* source) {
    const RayRecord& from = static_cast<const DvGeomRay*>(source)->mRay;
    copyPair(mRay.from, mRay.dir, from.from, from.dir);
}

void DvGeomLine::registerProperties(DvPropertyList* list) {
    DvGeometry::registerProperties(list);
    appendRecordPage(this, list,
                     {{"mLine.from", PropertyType::Vector3, &mLine.from},
                      {"mLine.dir", PropertyType::Vector3, &mLine.dir}},
                     "mLine", PropertyType::Line, &mLine);
}
// Origin first, then direction, matching write; the direction is not normalized on loading.
void DvGeomLine::read(StreamReader& reader) {
    readInterleaved(reader, mLine.from, mLine.dir);
}
void DvGeomLine::write(StreamWriter& writer) {
    writeInterleaved(writer, mLine.from, mLine.dir);
}
void DvGeomLine::copyFrom(const DvGeometry* source) {
    // The source must be a DvGeomLine, since the cast does not check it.
    const LineRecord& from = static_cast<const DvGeomLine*>(source)->mLine;
    copyPair(mLine.from, mLine.dir, from.from, from.dir);
}

// ---- DvGeomLineSegment ----

bool DvGeomLineSegment::isHit(const Vector3& point) {
    // The tolerance is a squared distance: kEpsilon accepts points up to roughly 0.000345 from the
    // segment.
    return isHitSegmentPoint(mLineSegment, point, kEpsilon);
}

bool DvGeomLineSegment::isHit(const LineRecord& line) {
    return isHitSegmentLine(mLineSegment, line, kEpsilon);
}

bool DvGeomLineSegment::isHit(const RayRecord& ray) {
    // No tolerance is passed for this pair, whereas the ray's overload for a segment calls
    // isHitRaySegment with kEpsilon.
    return isHitSegmentRay(mLineSegment, ray);
}

bool DvGeomLineSegment::isHit(const SegmentRecord& segment) {
    return isHitSegmentSegment(mLineSegment, segment, kEpsilon);
}

bool DvGeomLineSegment::isHit(const SphereRecord& sphere) {
    // Solid shapes come first in their pair routines and the thin shape second, so the arguments
    // swap places here and in the overloads alike.
    return isHitSphereSegment(sphere, mLineSegment);
}

bool DvGeomLineSegment::isHit(const CapsuleRecord& capsule) {
    return isHitCapsuleSegment(capsule, mLineSegment);
}

bool DvGeomLineSegment::isHit(const AabbRecord& aabb) {
    return isHitAABBSegment(aabb, mLineSegment, nullptr);
}

bool DvGeomLineSegment::isHit(const ObbRecord& obb) {
    return isHitOBBSegment(obb, mLineSegment);
}

bool DvGeomLineSegment::isHit(const PlaneRecord& plane) {
    // For a plane the thin shape comes first in the overlap routine, the reverse of the solids.
    return isHitSegmentPlane(mLineSegment, plane);
}

bool DvGeomLineSegment::isHit(const TriangleRecord& triangle) {
    return isHitTriangleSegment(triangle, mLineSegment, nullptr, nullptr);
}

bool DvGeomLineSegment::isHit(const CylinderRecord& cylinder) {
    return isHitCylinderSegment(cylinder, mLineSegment);
}

bool DvGeomLineSegment::checkContact(const Vector3& point, GeomContact* out) {
    f32 t = 0.0f;
    // Touching is decided by the squared distance against kEpsilon, the same threshold the point
    // overlap uses.
    return reportParameter(out, t, sqDistPointSegment(mLineSegment, point, &t) < kEpsilon);
}

bool DvGeomLineSegment::checkContact(const LineRecord& line, GeomContact* out) {
    f32 t = 0.0f;
    return reportParameter(out, t, sqDistSegmentLine(mLineSegment, line, &t, nullptr, kParallel) < kEpsilon);
}

bool DvGeomLineSegment::checkContact(const RayRecord& ray, GeomContact* out) {
    f32 t = 0.0f;
    // This routine takes the ray first, so the segment's parameter is its second output and the
    // ray's is declined with null.
    return reportParameter(out, t, sqDistRaySegment(ray, mLineSegment, nullptr, &t, kParallel) < kEpsilon);
}

bool DvGeomLineSegment::checkContact(const SegmentRecord& segment, GeomContact* out) {
    f32 t = 0.0f;
    return reportParameter(out, t,
                           sqDistSegmentSegment(mLineSegment, segment, &t, nullptr, kParallel) < kEpsilon);
}

bool DvGeomLineSegment::checkContact(const SphereRecord& sphere, GeomContact* out) {
    f32 t = 0.0f;
    // The test is a statement of its own so that t is already filled when reportParameter takes it
    // by value; t starts at 0 in case the routine does not write it. The contacts with the other
    // solids, planes and triangles follow the same order.
    const bool touching = contactSphereSegment(sphere, mLineSegment, nullptr, &t);
    return reportParameter(out, t, touching);
}

bool DvGeomLineSegment::checkContact(const CapsuleRecord& capsule, GeomContact* out) {
    f32 t = 0.0f;
    const bool touching = contactCapsuleSegment(capsule, mLineSegment, nullptr, &t);
    return reportParameter(out, t, touching);
}

bool DvGeomLineSegment::checkContact(const AabbRecord& aabb, GeomContact* out) {
    f32 t = 0.0f;
    const bool touching = contactAABBSegment(aabb, mLineSegment, nullptr, &t);
    return reportParameter(out, t, touching);
}

bool DvGeomLineSegment::checkContact(const ObbRecord& obb, GeomContact* out) {
    f32 t = 0.0f;
    const bool touching = contactOBBSegment(obb, mLineSegment, nullptr, &t);
    return reportParameter(out, t, touching);
}

bool DvGeomLineSegment::checkContact(const PlaneRecord& plane, GeomContact* out) {
    // The routine wants somewhere to write these two values; they are dropped, as the contact
    // carries only t.
    f32 a = 0.0f, b = 0.0f;
    f32 t = 0.0f;
    const bool touching = contactPlaneSegment(plane, mLineSegment, &a, &b, nullptr, &t, true);
    return reportParameter(out, t, touching);
}

bool DvGeomLineSegment::checkContact(const TriangleRecord& triangle, GeomContact* out) {
    f32 t = 0.0f;
    const bool touching = contactTriangleSegment(triangle, mLineSegment, nullptr, &t);
    return reportParameter(out, t, touching);
}

bool DvGeomLineSegment::checkContact(const f32& planeXZHeight, GeomContact* out) {
    f32 t = 0.0f;
    // The plane is given by its height alone, and the routine reads it through a pointer to the
    // caller's value.
    const bool touching = contactSegmentPlaneXZ(mLineSegment, &planeXZHeight, &t, nullptr);
    return reportParameter(out, t, touching);
}

// The vector argument is unnamed and ignored, because the segment itself is the path, from p0 to
// p1. The same holds for the segment's other sweeps.
bool DvGeomLineSegment::sweep(const SphereRecord& sphere, const Vector3*, GeomContact* out) {
    return sweepSegmentSphere(mLineSegment, sphere, nullptr, out, nullptr);
}

bool DvGeomLineSegment::sweep(const CapsuleRecord& capsule, const Vector3*, GeomContact* out) {
    return sweepSegmentCapsule(mLineSegment, capsule, nullptr, out, nullptr);
}

bool DvGeomLineSegment::sweep(const AabbRecord& aabb, const Vector3*, GeomContact* out) {
    return sweepSegmentAABB(mLineSegment, aabb, nullptr, out, nullptr);
}

bool DvGeomLineSegment::sweep(const ObbRecord& obb, const Vector3*, GeomContact* out) {
    return sweepSegmentOBB(mLineSegment, obb, nullptr, out, nullptr);
}

bool DvGeomLineSegment::sweep(const TriangleRecord& triangle, const Vector3*, GeomContact* out) {
    return sweepSegmentTriangle(mLineSegment, triangle, nullptr, out, nullptr);
}

bool DvGeomLineSegment::sweep(const PlaneRecord& plane, const Vector3*, GeomContact* out) {
    // Solved by the local helper, so on a miss `out` keeps its earlier contents and on a hit the
    // travel is a distance from p0.
    return castSegmentOnPlane(mLineSegment, plane, out);
}

bool DvGeomLineSegment::sweep(const f32& planeXZHeight, const Vector3*, GeomContact* out) {
    return sweepSegmentPlaneXZ(mLineSegment, &planeXZHeight, nullptr, out, nullptr);
}

// ---- DvGeomRay ----

bool DvGeomRay::isHit(const Vector3& point) {
    return isHitRayPoint(mRay, point, kEpsilon);
}

bool DvGeomRay::isHit(const LineRecord& line) {
    return isHitRayLine(mRay, line, kEpsilon);
}

bool DvGeomRay::isHit(const RayRecord& ray) {
    return isHitRayRay(mRay, ray, kEpsilon);
}

bool DvGeomRay::isHit(const SegmentRecord& segment) {
    // The ray's own record leads in this routine, with the tolerance given explicitly.
    return isHitRaySegment(mRay, segment, kEpsilon);
}

bool DvGeomRay::isHit(const SphereRecord& sphere) {
    return isHitSphereRay(sphere, mRay);
}

bool DvGeomRay::isHit(const CapsuleRecord& capsule) {
    return isHitCapsuleRay(capsule, mRay);
}

bool DvGeomRay::isHit(const AabbRecord& aabb) {
    return isHitAABBRay(aabb, mRay, nullptr);
}

bool DvGeomRay::isHit(const ObbRecord& obb) {
    return isHitOBBRay(obb, mRay);
}

bool DvGeomRay::isHit(const PlaneRecord& plane) {
    return isHitRayPlane(mRay, plane);
}

bool DvGeomRay::isHit(const TriangleRecord& triangle) {
    return isHitTriangleRay(triangle, mRay, nullptr, nullptr);
}

bool DvGeomRay::isHit(const CylinderRecord& cylinder) {
    return isHitCylinderRay(cylinder, mRay);
}

bool DvGeomRay::checkContact(const Vector3& point, GeomContact* out) {
    f32 t = 0.0f;
    return reportParameter(out, t, sqDistPointRay(mRay, point, &t) < kEpsilon);
}

bool DvGeomRay::checkContact(const LineRecord& line, GeomContact* out) {
    f32 t = 0.0f;
    return reportParameter(out, t, sqDistRayLine(mRay, line, &t, nullptr, kParallel) < kEpsilon);
}

bool DvGeomRay::checkContact(const RayRecord& ray, GeomContact* out) {
    f32 t = 0.0f;
    return reportParameter(out, t, sqDistRayRay(mRay, ray, &t, nullptr, kParallel) < kEpsilon);
}

bool DvGeomRay::checkContact(const SegmentRecord& segment, GeomContact* out) {
    f32 t = 0.0f;
    // The same routine as the segment's contact with a ray, but the wanted parameter is now the
    // ray's, so the output pointer and the null trade places.
    return reportParameter(out, t, sqDistRaySegment(mRay, segment, &t, nullptr, kParallel) < kEpsilon);
}

bool DvGeomRay::checkContact(const SphereRecord& sphere, GeomContact* out) {
    f32 t = 0.0f;
    // As with the segment, the verdict is stored first so that t is filled before it is passed on
    // by value.
    const bool touching = contactSphereRay(sphere, mRay, nullptr, &t);
    return reportParameter(out, t, touching);
}

bool DvGeomRay::checkContact(const CapsuleRecord& capsule, GeomContact* out) {
    f32 t = 0.0f;
    const bool touching = contactCapsuleRay(capsule, mRay, nullptr, &t);
    return reportParameter(out, t, touching);
}

bool DvGeomRay::checkContact(const AabbRecord& aabb, GeomContact* out) {
    f32 t = 0.0f;
    const bool touching = contactAABBRay(aabb, mRay, nullptr, &t);
    return reportParameter(out, t, touching);
}

bool DvGeomRay::checkContact(const ObbRecord& obb, GeomContact* out) {
    f32 t = 0.0f;
    const bool touching = contactOBBRay(obb, mRay, nullptr, &t);
    return reportParameter(out, t, touching);
}

bool DvGeomRay::checkContact(const PlaneRecord& plane, GeomContact* out) {
    f32 t = 0.0f;
    // Here the ray leads and the parameter pointer comes before the null, while the solids'
    // routines take the null first. Mixing up the two orders would still compile, since both
    // arguments may be pointers.
    const bool touching = contactRayPlane(mRay, plane, &t, nullptr);
    return reportParameter(out, t, touching);
}

bool DvGeomRay::checkContact(const TriangleRecord& triangle, GeomContact* out) {
    f32 t = 0.0f;
    const bool touching = contactTriangleRay(triangle, mRay, nullptr, &t);
    return reportParameter(out, t, touching);
}

// The ray is its own path, so the vector argument is ignored in this and the ray's other sweeps.
bool DvGeomRay::sweep(const SphereRecord& sphere, const Vector3*, GeomContact* out) {
    return sweepRaySphere(mRay, sphere, nullptr, out, nullptr);
}

bool DvGeomRay::sweep(const CapsuleRecord& capsule, const Vector3*, GeomContact* out) {
    return sweepRayCapsule(mRay, capsule, nullptr, out, nullptr);
}

bool DvGeomRay::sweep(const AabbRecord& aabb, const Vector3*, GeomContact* out) {
    return sweepRayAABB(mRay, aabb, nullptr, out, nullptr);
}

bool DvGeomRay::sweep(const ObbRecord& obb, const Vector3*, GeomContact* out) {
    return sweepRayOBB(mRay, obb, nullptr, out, nullptr);
}

bool DvGeomRay::sweep(const TriangleRecord& triangle, const Vector3*, GeomContact* out) {
    return sweepRayTriangle(mRay, triangle, nullptr, out, nullptr);
}

bool DvGeomRay::sweep(const PlaneRecord& plane, const Vector3*, GeomContact* out) {
    // Unlike the segment, the ray has a pair routine for a general plane, which receives `out`
    // directly.
    return sweepRayPlane(mRay, plane, nullptr, out, nullptr);
}

bool DvGeomRay::sweep(const f32& planeXZHeight, const Vector3*, GeomContact* out) {
    // Passes the address of the referenced height, so the caller's value only has to last for the
    // call.
    return sweepRayPlaneXZ(mRay, &planeXZHeight, nullptr, out, nullptr);
}

// ---- DvGeomLine ----

bool DvGeomLine::isHit(const Vector3& point) {
    return isHitLinePoint(mLine, point, kEpsilon);
}

bool DvGeomLine::isHit(const LineRecord& line) {
    return isHitLineLine(mLine, line, kEpsilon);
}

bool DvGeomLine::isHit(const RayRecord& ray) {
    return isHitLineRay(mLine, ray, kEpsilon);
}

bool DvGeomLine::isHit(const SegmentRecord& segment) {
    return isHitLineSegment(mLine, segment, kEpsilon);
}

bool DvGeomLine::isHit(const SphereRecord& sphere) {
    // The solid leads again, as in the segment's and ray's overlaps.
    return isHitSphereLine(sphere, mLine);
}

bool DvGeomLine::isHit(const CapsuleRecord& capsule) {
    return isHitCapsuleLine(capsule, mLine);
}

bool DvGeomLine::isHit(const AabbRecord& aabb) {
    return isHitAABBLine(aabb, mLine, nullptr);
}

bool DvGeomLine::isHit(const ObbRecord& obb) {
    return isHitOBBLine(obb, mLine);
}

bool DvGeomLine::isHit(const PlaneRecord& plane) {
    return isHitLinePlane(mLine, plane);
}

bool DvGeomLine::isHit(const TriangleRecord& triangle) {
    return isHitTriangleLine(triangle, mLine, nullptr, nullptr);
}

bool DvGeomLine::isHit(const CylinderRecord& cylinder) {
    return isHitCylinderLine(cylinder, mLine);
}

bool DvGeomLine::checkContact(const Vector3& point, GeomContact* out) {
    f32 t = 0.0f;
    return reportParameter(out, t, sqDistPointLine(mLine, point, &t) < kEpsilon);
}

bool DvGeomLine::checkContact(const LineRecord& line, GeomContact* out) {
    f32 t = 0.0f;
    return reportParameter(out, t, sqDistLineLine(mLine, line, &t, nullptr, kParallel) < kEpsilon);
}

bool DvGeomLine::checkContact(const RayRecord& ray, GeomContact* out) {
    f32 t = 0.0f;
    // The ray leads in this routine, so the line's parameter is the second output.
    return reportParameter(out, t, sqDistRayLine(ray, mLine, nullptr, &t, kParallel) < kEpsilon);
}

bool DvGeomLine::checkContact(const SegmentRecord& segment, GeomContact* out) {
    f32 t = 0.0f;
    // The segment leads here, which again puts the line's parameter second.
    return reportParameter(out, t, sqDistSegmentLine(segment, mLine, nullptr, &t, kParallel) < kEpsilon);
}

bool DvGeomLine::checkContact(const SphereRecord& sphere, GeomContact* out) {
    f32 t = 0.0f;
    const bool touching = contactSphereLine(sphere, mLine, nullptr, &t);
    return reportParameter(out, t, touching);
}

bool DvGeomLine::checkContact(const CapsuleRecord& capsule, GeomContact* out) {
    f32 t = 0.0f;
    const bool touching = contactCapsuleLine(capsule, mLine, nullptr, &t);
    return reportParameter(out, t, touching);
}

bool DvGeomLine::checkContact(const AabbRecord& aabb, GeomContact* out) {
    f32 t = 0.0f;
    const bool touching = contactAABBLine(aabb, mLine, nullptr, &t);
    return reportParameter(out, t, touching);
}

bool DvGeomLine::checkContact(const ObbRecord& obb, GeomContact* out) {
    f32 t = 0.0f;
    const bool touching = contactOBBLine(obb, mLine, nullptr, &t);
    return reportParameter(out, t, touching);
}

bool DvGeomLine::checkContact(const PlaneRecord& plane, GeomContact* out) {
    f32 t = 0.0f;
    // Takes the line first and the parameter before the null, like the ray's plane contact.
    const bool touching = contactLinePlane(mLine, plane, &t, nullptr);
    return reportParameter(out, t, touching);
}

bool DvGeomLine::checkContact(const TriangleRecord& triangle, GeomContact* out) {
    f32 t = 0.0f;
    const bool touching = contactTriangleLine(triangle, mLine, nullptr, &t);
    return reportParameter(out, t, touching);
}

// The line is its own path and the vector argument goes unused, here and in the sweeps below.
bool DvGeomLine::sweep(const SphereRecord& sphere, const Vector3*, GeomContact* out) {
    return sweepLineSphere(mLine, sphere, nullptr, out, nullptr);
}

bool DvGeomLine::sweep(const CapsuleRecord& capsule, const Vector3*, GeomContact* out) {
    return sweepLineCapsule(mLine, capsule, nullptr, out, nullptr);
}

bool DvGeomLine::sweep(const AabbRecord& aabb, const Vector3*, GeomContact* out) {
    return sweepLineAABB(mLine, aabb, nullptr, out, nullptr);
}

bool DvGeomLine::sweep(const ObbRecord& obb, const Vector3*, GeomContact* out) {
    return sweepLineOBB(mLine, obb, nullptr, out, nullptr);
}

bool DvGeomLine::sweep(const TriangleRecord& triangle, const Vector3*, GeomContact* out) {
    return sweepLineTriangle(mLine, triangle, nullptr, out, nullptr);
}

bool DvGeomLine::sweep(const PlaneRecord& plane, const Vector3*, GeomContact* out) {
    return sweepLinePlane(mLine, plane, nullptr, out, nullptr);
}
