/*
 * Gives the capsule geometry its properties, streaming, bounds, transforms and queries by passing
 * the stored mCapsule to free functions for each pair of shapes. The queries return the capsule's
 * own contact through out and mostly pass null for outputs they have no use for. The line-swept
 * sphere reads the same record differently: its sweeps move a ball of the capsule's radius from p0
 * to p1 and ignore the motion argument.
 */
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/geometry/fixed_pair_supports.h"
#include "engine/geometry/geometry_vectors.h"
#include "engine/geometry/shape_slots.h"

#include <cmath>

using namespace geom_vec;
using namespace shape_slots;

// ---- DvGeomCapsule ----

void DvGeomCapsule::registerProperties(DvPropertyList* list) {
    // The base class registers first, so its entries precede the capsule's page. That page lists
    // the ends and radius one by one and also the whole record, all pointing at the same live
    // members, so an edit through one is seen through the other.
    DvGeomConvex::registerProperties(list);
    appendRecordPage(this, list,
                     {{"mCapsule.p0", PropertyType::Vector3, &mCapsule.p0},
                      {"mCapsule.p1", PropertyType::Vector3, &mCapsule.p1},
                      {"mCapsule.r", PropertyType::F32, &mCapsule.r}},
                     "mCapsule", PropertyType::Capsule, &mCapsule);
}

// Has to mirror write exactly: both ends through the interleaving helper, then the radius.
// Changing the order in one alone would make existing streams load wrong values.
void DvGeomCapsule::read(StreamReader& reader) {
    readInterleaved(reader, mCapsule.p0, mCapsule.p1);
    mCapsule.r = reader.readF32();
}

void DvGeomCapsule::write(StreamWriter& writer) {
    writeInterleaved(writer, mCapsule.p0, mCapsule.p1);
    writer.writeF32(mCapsule.r);
}

AabbRecord* DvGeomCapsule::getAABB(AabbRecord* out) {
    // Takes the minimum and maximum per axis because p0 need not be the lower end. Ends (0,4,0)
    // and (0,0,0) with r = 1 give a box from (-1,-1,-1) to (1,5,1). The fourth component of r is
    // zero, so growing the box leaves that component alone.
    const Vector3 r{mCapsule.r, mCapsule.r, mCapsule.r, 0.0f};
    *out = AabbRecord{sub(minPerAxis(mCapsule.p0, mCapsule.p1), r),
                      add(maxPerAxis(mCapsule.p0, mCapsule.p1), r)};
    return out;
}

SphereRecord* DvGeomCapsule::getBoundingSphere(SphereRecord* out) {
    // Half the distance between the ends plus the radius reaches the tip of either cap: ends 4
    // apart with r = 1 give a sphere of radius 3.
    const Vector3 c = centreOf(mCapsule);
    *out = SphereRecord{Float3{c.x, c.y, c.z}, length(sub(mCapsule.p1, mCapsule.p0)) * 0.5f + mCapsule.r};
    return out;
}

void DvGeomCapsule::setTransformed(const DvGeometry* source, const Matrix44& transform) {
    // The cast is unchecked, so source must really be a DvGeomCapsule.
    const CapsuleRecord& from = static_cast<const DvGeomCapsule*>(source)->mCapsule;
    mCapsule.p0 = transformPoint(from.p0, transform);
    mCapsule.p1 = transformPoint(from.p1, transform);
    // One radius cannot follow a scale that differs per axis, so the longest matrix row sets it.
    // Rows of length 1, 2 and 3 multiply the radius by 3, which can make the capsule thicker than
    // the transformed shape across the shorter axes.
    mCapsule.r = from.r * std::sqrt(largestRowLengthSq(transform));
}

// Expects a DvGeomCapsule as well. The fourth component of each end is reset to zero instead of
// being carried over from the source.
void DvGeomCapsule::copyFrom(const DvGeometry* source) {
    const CapsuleRecord& from = static_cast<const DvGeomCapsule*>(source)->mCapsule;
    mCapsule.p0 = Vector3{from.p0.x, from.p0.y, from.p0.z, 0.0f};
    mCapsule.p1 = Vector3{from.p1.x, from.p1.y, from.p1.z, 0.0f};
    mCapsule.r = from.r;
}

// Writes through out and returns the same pointer, so out must not be null; getAABB,
// getBoundingSphere and getCenter work the same way.
Vector3* DvGeomCapsule::getSupport(Vector3* out, const Vector3* direction) {
    *out = supportOf(mCapsule, *direction);
    return out;
}

Vector3* DvGeomCapsule::getCenter(Vector3* out) {
    *out = centreOf(mCapsule);
    return out;
}

// Scales about the world origin, not the capsule's centre, so a capsule away from the origin also
// moves: p0 = (2,0,0) and r = 1 with factor 3 become (6,0,0) and 3. A negative factor would make
// the radius negative.
void DvGeomCapsule::scale(f32 factor) {
    for (Vector3* p : {&mCapsule.p0, &mCapsule.p1}) {
        p->x *= factor;
        p->y *= factor;
        p->z *= factor;
    }
    mCapsule.r *= factor;
}

// Moves both ends by the same offset, so length, direction and radius stay as they were.
void DvGeomCapsule::translate(const Vector3* offset) {
    for (Vector3* p : {&mCapsule.p0, &mCapsule.p1}) {
        p->x += offset->x;
        p->y += offset->y;
        p->z += offset->z;
    }
}

// Here and for the triangle the helper takes the capsule second; the other overloads pass it
// first. The argument order follows the helper's name.
bool DvGeomCapsule::isHit(const CylinderRecord& cylinder) {
    return isHitCylinderCapsule(cylinder, mCapsule);
}
bool DvGeomCapsule::isHit(const TriangleRecord& triangle) {
    return isHitTriangleCapsule(triangle, mCapsule);
}
bool DvGeomCapsule::isHit(const PlaneRecord& plane) {
    return isHitCapsulePlane(mCapsule, plane);
}
bool DvGeomCapsule::isHit(const ObbRecord& obb) {
    return isHitCapsuleOBB(mCapsule, obb);
}
bool DvGeomCapsule::isHit(const AabbRecord& aabb) {
    return isHitCapsuleAABB(mCapsule, aabb);
}
bool DvGeomCapsule::isHit(const CapsuleRecord& capsule) {
    return isHitCapsuleCapsule(mCapsule, capsule);
}
bool DvGeomCapsule::isHit(const SphereRecord& sphere) {
    return isHitCapsuleSphere(mCapsule, sphere);
}
bool DvGeomCapsule::isHit(const SegmentRecord& segment) {
    return isHitCapsuleSegment(mCapsule, segment);
}
bool DvGeomCapsule::isHit(const RayRecord& ray) {
    return isHitCapsuleRay(mCapsule, ray);
}
bool DvGeomCapsule::isHit(const LineRecord& line) {
    return isHitCapsuleLine(mCapsule, line);
}
bool DvGeomCapsule::isHit(const Vector3& point) {
    return isHitCapsulePoint(mCapsule, point);
}

// out must receive the capsule's own contact, not the partner's, so its slot follows the capsule's
// place in the call. The triangle and both boxes come first in their helpers, which puts out last;
// elsewhere the capsule comes first and so does its contact.
bool DvGeomCapsule::checkContact(const TriangleRecord& triangle, GeomContact* out) {
    return contactTriangleCapsule(triangle, mCapsule, nullptr, out);
}
bool DvGeomCapsule::checkContact(const PlaneRecord& plane, GeomContact* out) {
    return contactCapsulePlane(mCapsule, plane, out, nullptr);
}
bool DvGeomCapsule::checkContact(const ObbRecord& obb, GeomContact* out) {
    return contactOBBCapsule(obb, mCapsule, nullptr, out);
}
bool DvGeomCapsule::checkContact(const AabbRecord& aabb, GeomContact* out) {
    return contactAABBCapsule(aabb, mCapsule, nullptr, out);
}
bool DvGeomCapsule::checkContact(const CapsuleRecord& capsule, GeomContact* out) {
    return contactCapsuleCapsule(mCapsule, capsule, out, nullptr);
}
bool DvGeomCapsule::checkContact(const SphereRecord& sphere, GeomContact* out) {
    return contactCapsuleSphere(mCapsule, sphere, out, nullptr);
}
// The null here stands for the position along the segment, which this helper returns in its last
// argument, not for a partner contact.
bool DvGeomCapsule::checkContact(const SegmentRecord& segment, GeomContact* out) {
    return contactCapsuleSegment(mCapsule, segment, out, nullptr);
}
bool DvGeomCapsule::checkContact(const RayRecord& ray, GeomContact* out) {
    return contactCapsuleRay(mCapsule, ray, out, nullptr);
}
bool DvGeomCapsule::checkContact(const LineRecord& line, GeomContact* out) {
    return contactCapsuleLine(mCapsule, line, out, nullptr);
}
bool DvGeomCapsule::checkContact(const Vector3& point, GeomContact* out) {
    return contactCapsulePoint(mCapsule, point, out);
}

// The capsule is the first shape in each of the four push-out calls, so out always fills the first
// contact slot.
bool DvGeomCapsule::getPushOutXZ(const ObbRecord& obb, GeomContact* out) {
    return pushOutXZCapsuleOBB(mCapsule, obb, out, nullptr);
}
bool DvGeomCapsule::getPushOutXZ(const AabbRecord& aabb, GeomContact* out) {
    return pushOutXZCapsuleAABB(mCapsule, aabb, out, nullptr);
}
bool DvGeomCapsule::getPushOutXZ(const CapsuleRecord& capsule, GeomContact* out) {
    return pushOutXZCapsuleCapsule(mCapsule, capsule, out, nullptr);
}
bool DvGeomCapsule::getPushOutXZ(const SphereRecord& sphere, GeomContact* out) {
    return pushOutXZCapsuleSphere(mCapsule, sphere, out, nullptr);
}

// The distance output is declined with the first null, so a caller has to take the travel from the
// contact in out.
bool DvGeomCapsule::sweep(const TriangleRecord& triangle, const Vector3* motion, GeomContact* out) {
    return sweepCapsuleTriangle(mCapsule, triangle, motionOf(motion), nullptr, out, nullptr);
}
bool DvGeomCapsule::sweep(const ObbRecord& obb, const Vector3* motion, GeomContact* out) {
    return sweepCapsuleOBB(mCapsule, obb, motionOf(motion), nullptr, out, nullptr);
}
bool DvGeomCapsule::sweep(const AabbRecord& aabb, const Vector3* motion, GeomContact* out) {
    return sweepCapsuleAABB(mCapsule, aabb, motionOf(motion), nullptr, out, nullptr);
}
bool DvGeomCapsule::sweep(const CapsuleRecord& capsule, const Vector3* motion, GeomContact* out) {
    return sweepCapsuleCapsule(mCapsule, capsule, motionOf(motion), nullptr, out, nullptr);
}
bool DvGeomCapsule::sweep(const SphereRecord& sphere, const Vector3* motion, GeomContact* out) {
    return sweepCapsuleSphere(mCapsule, sphere, motionOf(motion), nullptr, out, nullptr);
}

// Both motions go on as pointers, without the motionOf conversion used by the single sweeps, and
// the partner's contact is returned too.
bool DvGeomCapsule::sweepBoth(const CapsuleRecord& capsule, const Vector3* motion,
                              const Vector3* partnerMotion, GeomContact* out, GeomContact* partnerOut) {
    return sweepBothCapsuleCapsule(mCapsule, capsule, motion, partnerMotion, nullptr, out, partnerOut);
}
bool DvGeomCapsule::sweepBoth(const SphereRecord& sphere, const Vector3* motion, const Vector3* partnerMotion,
                              GeomContact* out, GeomContact* partnerOut) {
    return sweepBothCapsuleSphereEntry(mCapsule, sphere, motion, partnerMotion, nullptr, out, partnerOut);
}

// ---- DvGeomLineSweptSphere ----

namespace {

// The ball at the start of the path and the path itself.
struct MovingBall {
    SphereRecord ball;
    Vector3 path;
};

// The ball starts at p0 and its path is the full step to p1: p0 = (0,5,0) and p1 = (0,1,0) give a
// path of (0,-4,0). Swapping the ends reverses the sweep, although the capsule as a solid stays
// the same.
MovingBall movingBall(const CapsuleRecord& c) {
    return {SphereRecord{Float3{c.p0.x, c.p0.y, c.p0.z}, c.r}, sub(c.p1, c.p0)};
}

} // namespace

// The motion parameter is unnamed because the path is already stored in the capsule; whatever the
// caller passes has no effect on this overload or its siblings.
bool DvGeomLineSweptSphere::sweep(const TriangleRecord& triangle, const Vector3*, GeomContact* out) {
    const MovingBall b = movingBall(mCapsule);
    return sweepSphereTriangle(b.ball, triangle, b.path, nullptr, out, nullptr);
}
// The plane is given by its height alone, and the helper wants a pointer, so the address of the
// caller's value is passed on.
bool DvGeomLineSweptSphere::sweep(const f32& planeXZHeight, const Vector3*, GeomContact* out) {
    const MovingBall b = movingBall(mCapsule);
    return sweepSpherePlaneXZ(b.ball, &planeXZHeight, b.path, nullptr, out, nullptr);
}
bool DvGeomLineSweptSphere::sweep(const PlaneRecord& plane, const Vector3*, GeomContact* out) {
    const MovingBall b = movingBall(mCapsule);
    return sweepSpherePlane(b.ball, plane, b.path, nullptr, out, nullptr);
}
bool DvGeomLineSweptSphere::sweep(const ObbRecord& obb, const Vector3*, GeomContact* out) {
    const MovingBall b = movingBall(mCapsule);
    return sweepSphereOBB(b.ball, obb, b.path, nullptr, out, nullptr);
}
bool DvGeomLineSweptSphere::sweep(const AabbRecord& aabb, const Vector3*, GeomContact* out) {
    const MovingBall b = movingBall(mCapsule);
    return sweepSphereAABB(b.ball, aabb, b.path, nullptr, out, nullptr);
}
// When p0 and p1 coincide the path is zero, and sweepSphereCapsule answers with its static contact
// test instead of a cast.
bool DvGeomLineSweptSphere::sweep(const CapsuleRecord& capsule, const Vector3*, GeomContact* out) {
    const MovingBall b = movingBall(mCapsule);
    return sweepSphereCapsule(b.ball, capsule, b.path, nullptr, out, nullptr);
}
bool DvGeomLineSweptSphere::sweep(const SphereRecord& sphere, const Vector3*, GeomContact* out) {
    const MovingBall b = movingBall(mCapsule);
    return sweepSphereSphere(b.ball, sphere, b.path, nullptr, out, nullptr);
}

// Only this shape's own motion is replaced by the stored path; the partner's motion is still used.
bool DvGeomLineSweptSphere::sweepBoth(const CapsuleRecord& capsule, const Vector3*,
                                      const Vector3* partnerMotion, GeomContact* out,
                                      GeomContact* partnerOut) {
    const MovingBall b = movingBall(mCapsule);
    // The path is passed by address, so b has to stay a named local that lives until the call
    // returns.
    return sweepBothSphereCapsuleEntry(b.ball, capsule, &b.path, partnerMotion, nullptr, out, partnerOut);
}
bool DvGeomLineSweptSphere::sweepBoth(const SphereRecord& sphere, const Vector3*,
                                      const Vector3* partnerMotion, GeomContact* out,
                                      GeomContact* partnerOut) {
    const MovingBall b = movingBall(mCapsule);
    return sweepBothSphereSphere(b.ball, sphere, &b.path, partnerMotion, nullptr, out, partnerOut);
}
