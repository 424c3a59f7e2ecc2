/*
 * Wraps one SphereRecord as a shape object with streaming, bounds, transforms and the overlap,
 * contact, push-out and sweep queries. The queries hold almost no geometry of their own: the
 * overload picks a pair function and passes mSphere to it. Where the pair function takes the other
 * shape first, the sphere's record goes in the second slot and the partner's is null, so the
 * argument order and the slot of out must be changed together.
 */
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/geometry/fixed_pair_supports.h"
#include "engine/geometry/geometry_vectors.h"
#include "engine/geometry/shape_slots.h"

#include <cmath>

using namespace geom_vec;
using namespace shape_slots;

// The base class's properties come first, then the page for this shape. The entries carry
// addresses inside this object's mSphere, for the single fields and for the record as a whole.
void DvGeomSphere::registerProperties(DvPropertyList* list) {
    DvGeomConvex::registerProperties(list);
    appendRecordPage(
        this, list,
        {{"mSphere.pos", PropertyType::Float3, &mSphere.pos}, {"mSphere.r", PropertyType::F32, &mSphere.r}},
        "mSphere", PropertyType::Sphere, &mSphere);
}

// The order x, y, z, r has to match write(), or stored spheres come back with their values mixed
// up.
void DvGeomSphere::read(StreamReader& reader) {
    mSphere.pos.x = reader.readF32();
    mSphere.pos.y = reader.readF32();
    mSphere.pos.z = reader.readF32();
    mSphere.r = reader.readF32();
}

void DvGeomSphere::write(StreamWriter& writer) {
    for (f32 v : {mSphere.pos.x, mSphere.pos.y, mSphere.pos.z, mSphere.r})
        writer.writeF32(v);
}

AabbRecord* DvGeomSphere::getAABB(AabbRecord* out) {
    const Vector3 c = of(mSphere.pos);
    // The radius goes out equally on the three axes: centre (1, 2, 3) with r = 2 gives the box
    // (-1, 0, 1) to (3, 4, 5).
    const Vector3 r{mSphere.r, mSphere.r, mSphere.r, 0.0f};
    *out = AabbRecord{sub(c, r), add(c, r)};
    return out;
}

SphereRecord* DvGeomSphere::getBoundingSphere(SphereRecord* out) {
    *out = mSphere;
    return out;
}

// True for a zero radius and also for a negative one, since the comparison is signed.
bool DvGeomSphere::isDegenerate() {
    return mSphere.r < kNormaliseEpsilon;
}

void DvGeomSphere::setTransformed(const DvGeometry* source, const Matrix44& transform) {
    // The cast is unchecked: source must really be a DvGeomSphere, here and in copyFrom.
    const SphereRecord& from = static_cast<const DvGeomSphere*>(source)->mSphere;
    const Vector3 c = transformPoint(of(from.pos), transform);
    // A sphere has one radius for all directions, so the longest row decides: row lengths 1, 2 and
    // 3 turn r = 2 into 6. The helper returns a square, hence the root. The right side is complete
    // before the assignment, so source may be this same object.
    mSphere = SphereRecord{Float3{c.x, c.y, c.z}, from.r * std::sqrt(largestRowLengthSq(transform))};
}

void DvGeomSphere::copyFrom(const DvGeometry* source) {
    mSphere = static_cast<const DvGeomSphere*>(source)->mSphere;
}

Vector3* DvGeomSphere::getSupport(Vector3* out, const Vector3* direction) {
    *out = supportOf(mSphere, *direction);
    return out;
}

Vector3* DvGeomSphere::getCenter(Vector3* out) {
    *out = of(mSphere.pos);
    return out;
}

// Scales about the origin, so the centre moves as well: centre x = 3 and r = 1 with factor 2
// become x = 6 and r = 2. Within this class the plain name scale finds this method, not the vector
// helper.
void DvGeomSphere::scale(f32 factor) {
    mSphere.pos = {mSphere.pos.x * factor, mSphere.pos.y * factor, mSphere.pos.z * factor};
    mSphere.r *= factor;
}

void DvGeomSphere::translate(const Vector3* offset) {
    mSphere.pos = {mSphere.pos.x + offset->x, mSphere.pos.y + offset->y, mSphere.pos.z + offset->z};
}

bool DvGeomSphere::isHit(const CylinderRecord& cylinder) {
    return isHitCylinderSphere(cylinder, mSphere);
}
bool DvGeomSphere::isHit(const TriangleRecord& triangle) {
    return isHitTriangleSphere(triangle, mSphere);
}
// The value is added to y like a plane's constant term, so 3 tests against the plane y = -3. fabs
// lets a sphere on either side count, and touching is a hit.
bool DvGeomSphere::isHit(const f32& planeXZHeight) {
    return mSphere.r >= std::fabs(mSphere.pos.y + planeXZHeight);
}
bool DvGeomSphere::isHit(const PlaneRecord& plane) {
    return mSphere.r >= std::fabs(planeSide(plane, of(mSphere.pos)));
}
bool DvGeomSphere::isHit(const ObbRecord& obb) {
    return isHitSphereOBB(mSphere, obb);
}
bool DvGeomSphere::isHit(const AabbRecord& aabb) {
    return isHitAABBSphere(aabb, mSphere);
}
bool DvGeomSphere::isHit(const CapsuleRecord& capsule) {
    return isHitCapsuleSphere(capsule, mSphere);
}
bool DvGeomSphere::isHit(const SphereRecord& sphere) {
    return isHitSphereSphere(mSphere, sphere);
}
bool DvGeomSphere::isHit(const SegmentRecord& segment) {
    return isHitSphereSegment(mSphere, segment);
}
bool DvGeomSphere::isHit(const RayRecord& ray) {
    return isHitSphereRay(mSphere, ray);
}
bool DvGeomSphere::isHit(const LineRecord& line) {
    return isHitSphereLine(mSphere, line);
}
bool DvGeomSphere::isHit(const Vector3& point) {
    return isHitSpherePoint(mSphere, point);
}

bool DvGeomSphere::checkContact(const TriangleRecord& triangle, GeomContact* out) {
    return contactTriangleSphere(triangle, mSphere, nullptr, out);
}
bool DvGeomSphere::checkContact(const f32& planeXZHeight, GeomContact* out) {
    return contactSpherePlaneXZ(mSphere, &planeXZHeight, out, nullptr);
}
bool DvGeomSphere::checkContact(const PlaneRecord& plane, GeomContact* out) {
    return contactSpherePlane(mSphere, plane, out, nullptr);
}
bool DvGeomSphere::checkContact(const ObbRecord& obb, GeomContact* out) {
    return contactOBBSphere(obb, mSphere, nullptr, out);
}
bool DvGeomSphere::checkContact(const AabbRecord& aabb, GeomContact* out) {
    return contactSphereAABB(mSphere, aabb, out, nullptr);
}
// The sphere is the second shape here, so out gets the flipped normal, from this sphere towards
// the capsule.
bool DvGeomSphere::checkContact(const CapsuleRecord& capsule, GeomContact* out) {
    return contactCapsuleSphere(capsule, mSphere, nullptr, out);
}
bool DvGeomSphere::checkContact(const SphereRecord& sphere, GeomContact* out) {
    return contactSphereSphere(mSphere, sphere, out, nullptr);
}
// For a segment, ray or line the pair function writes pos, normal and distance and leaves toi and
// bFind as they were, so callers must go by the return value.
bool DvGeomSphere::checkContact(const SegmentRecord& segment, GeomContact* out) {
    return contactSphereSegment(mSphere, segment, out, nullptr);
}
bool DvGeomSphere::checkContact(const RayRecord& ray, GeomContact* out) {
    return contactSphereRay(mSphere, ray, out, nullptr);
}
bool DvGeomSphere::checkContact(const LineRecord& line, GeomContact* out) {
    return contactSphereLine(mSphere, line, out, nullptr);
}
bool DvGeomSphere::checkContact(const Vector3& point, GeomContact* out) {
    return contactSpherePoint(mSphere, point, out);
}

bool DvGeomSphere::getPushOutXZ(const ObbRecord& obb, GeomContact* out) {
    return pushOutXZOBBSphere(obb, mSphere, nullptr, out);
}
bool DvGeomSphere::getPushOutXZ(const AabbRecord& aabb, GeomContact* out) {
    return pushOutXZAABBSphere(aabb, mSphere, nullptr, out);
}
bool DvGeomSphere::getPushOutXZ(const CapsuleRecord& capsule, GeomContact* out) {
    return pushOutXZCapsuleSphere(capsule, mSphere, nullptr, out);
}
// Unlike the box and capsule overloads above, this pair has mSphere first, so out comes before the
// null.
bool DvGeomSphere::getPushOutXZ(const SphereRecord& sphere, GeomContact* out) {
    return pushOutXZSphereSphere(mSphere, sphere, out, nullptr);
}

// This sphere is the moving shape and the partner stands still. The separate distance output is
// declined with null, so the travel has to be read from the record.
bool DvGeomSphere::sweep(const TriangleRecord& triangle, const Vector3* motion, GeomContact* out) {
    return sweepSphereTriangle(mSphere, triangle, motionOf(motion), nullptr, out, nullptr);
}
bool DvGeomSphere::sweep(const f32& planeXZHeight, const Vector3* motion, GeomContact* out) {
    return sweepSpherePlaneXZ(mSphere, &planeXZHeight, motionOf(motion), nullptr, out, nullptr);
}
bool DvGeomSphere::sweep(const PlaneRecord& plane, const Vector3* motion, GeomContact* out) {
    return sweepSpherePlane(mSphere, plane, motionOf(motion), nullptr, out, nullptr);
}
bool DvGeomSphere::sweep(const ObbRecord& obb, const Vector3* motion, GeomContact* out) {
    return sweepSphereOBB(mSphere, obb, motionOf(motion), nullptr, out, nullptr);
}
bool DvGeomSphere::sweep(const AabbRecord& aabb, const Vector3* motion, GeomContact* out) {
    return sweepSphereAABB(mSphere, aabb, motionOf(motion), nullptr, out, nullptr);
}
bool DvGeomSphere::sweep(const CapsuleRecord& capsule, const Vector3* motion, GeomContact* out) {
    return sweepSphereCapsule(mSphere, capsule, motionOf(motion), nullptr, out, nullptr);
}
// On a hit, toi in out is the travel up to the touch, or 0 when the spheres overlap at the start.
bool DvGeomSphere::sweep(const SphereRecord& sphere, const Vector3* motion, GeomContact* out) {
    return sweepSphereSphere(mSphere, sphere, motionOf(motion), nullptr, out, nullptr);
}

// Both shapes move, so both records are passed on. The motion pointers go through as they are,
// without the motionOf step that sweep() uses.
bool DvGeomSphere::sweepBoth(const CapsuleRecord& capsule, const Vector3* motion,
                             const Vector3* partnerMotion, GeomContact* out, GeomContact* partnerOut) {
    return sweepBothSphereCapsuleEntry(mSphere, capsule, motion, partnerMotion, nullptr, out, partnerOut);
}
bool DvGeomSphere::sweepBoth(const SphereRecord& sphere, const Vector3* motion, const Vector3* partnerMotion,
                             GeomContact* out, GeomContact* partnerOut) {
    return sweepBothSphereSphere(mSphere, sphere, motion, partnerMotion, nullptr, out, partnerOut);
}
