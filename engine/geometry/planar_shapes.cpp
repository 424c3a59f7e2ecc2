/*
 * Handles the stored form, property lists and copying of a vertical ray, a plane and a horizontal
 * plane, and the ray's hit tests and sweeps. Each `read` must take its floats in the order `write`
 * emits them. Most ray tests pass its record on to free functions; the box overlap and the plane
 * cast are worked out in place. The sweeps ignore their vector argument and report through one
 * contact record.
 */
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/geometry/geometry_vectors.h"
#include "engine/geometry/shape_slots.h"

#include <cmath>

using namespace geom_vec;

namespace {

// Compared with extent times n.y, not with an angle, so a short ray can count as parallel too:
// extent 0.005 against n.y = 0.001 gives 5e-6 and misses.
constexpr f32 kRayYParallel = 1e-5f;

} // namespace

// ---- DvGeomRayY ----

void DvGeomRayY::registerProperties(DvPropertyList* list) {
    DvGeometry::registerProperties(list);
    list->append(DvProperty(this, "from", PropertyType::Float3, 0, reinterpret_cast<Float3*>(&mRayY.from)));
    list->append(DvProperty(this, "dir", PropertyType::F32, 0, &mRayY.dir));
}

// The start, then the extent twice: the block's fourth float and the extent itself.
void DvGeomRayY::read(StreamReader& reader) {
    mRayY.from.x = reader.readF32();
    mRayY.from.y = reader.readF32();
    mRayY.from.z = reader.readF32();
    mRayY.dir = reader.readF32();
    // Replaces the value just read, so the last float decides; both must be consumed to leave the
    // reader at the next field.
    mRayY.dir = reader.readF32();
}

void DvGeomRayY::write(StreamWriter& writer) {
    for (f32 v : {mRayY.from.x, mRayY.from.y, mRayY.from.z, mRayY.dir, mRayY.dir})
        writer.writeF32(v);
}

void DvGeomRayY::copyFrom(const DvGeometry* source) {
    // The cast is unchecked, so `source` must really be a DvGeomRayY.
    mRayY = static_cast<const DvGeomRayY*>(source)->mRayY;
}

bool DvGeomRayY::isHit(const AabbRecord& aabb) {
    const Vector3& f = mRayY.from;
    if (aabb.minpos.x > f.x || aabb.minpos.z > f.z || f.x > aabb.maxpos.x || f.z > aabb.maxpos.z)
        return false;
    // Only the sign of the extent counts, so the ray has no end here: from y = 5 with extent -1 it
    // hits a box spanning y 0 to 2. Extent 0 counts as upwards.
    return mRayY.dir < 0.0f ? aabb.minpos.y <= f.y : f.y <= aabb.maxpos.y;
}
bool DvGeomRayY::isHit(const PlaneRecord& plane) {
    return isHitRayYPlane(mRayY, plane);
}
bool DvGeomRayY::isHit(const TriangleRecord& triangle) {
    return isHitRayYTriangle(mRayY, triangle);
}

bool DvGeomRayY::sweep(const TriangleRecord& triangle, const Vector3*, GeomContact* out) {
    return contactRayYTriangle(mRayY, triangle, nullptr, out, nullptr);
}
bool DvGeomRayY::sweep(const f32& planeXZHeight, const Vector3*, GeomContact* out) {
    return sweepRayYPlaneXZ(mRayY, &planeXZHeight, nullptr, out, nullptr);
}
// The point cast along the ray, travel in units of its extent.
bool DvGeomRayY::sweep(const PlaneRecord& plane, const Vector3*, GeomContact* out) {
    const f32 c = mRayY.dir * plane.n.y;
    if (std::fabs(c) < kRayYParallel)
        return false;
    const Vector3 n = planeNormal(plane);
    const f32 side = dot(n, mRayY.from) + plane.d;
    // No upper limit applies, so the plane may lie beyond the extent: from y = 10 with extent -2
    // and the plane y = 0, t is -10 / -2 = 5 and the contact is at 10 - 2 * 5 = 0.
    const f32 t = -side / c;
    if (t < 0.0f)
        return false;
    // The normal points from the start's side towards the plane; a start exactly on the plane gets
    // -n.
    if (out)
        out->set(Vector3{mRayY.from.x, mRayY.from.y + mRayY.dir * t, mRayY.from.z, 0.0f},
                 side >= 0.0f ? ::scale(n, -1.0f) : n, 0.0f, t, true);
    return true;
}
bool DvGeomRayY::sweep(const ObbRecord& obb, const Vector3*, GeomContact* out) {
    return sweepRayYOBB(mRayY, obb, nullptr, out, nullptr);
}
bool DvGeomRayY::sweep(const AabbRecord& aabb, const Vector3*, GeomContact* out) {
    return sweepRayYAABB(mRayY, aabb, nullptr, out, nullptr);
}
bool DvGeomRayY::sweep(const CapsuleRecord& capsule, const Vector3*, GeomContact* out) {
    return sweepRayYCapsule(mRayY, capsule, nullptr, out, nullptr);
}
bool DvGeomRayY::sweep(const SphereRecord& sphere, const Vector3*, GeomContact* out) {
    return sweepRayYSphere(mRayY, sphere, nullptr, out, nullptr);
}

// ---- DvGeomPlane ----

void DvGeomPlane::registerProperties(DvPropertyList* list) {
    DvGeometry::registerProperties(list);
    list->append(DvProperty(this, "mPlane", PropertyType::Plane, 0, &mPlane));
}

void DvGeomPlane::read(StreamReader& reader) {
    mPlane.n.x = reader.readF32();
    mPlane.n.y = reader.readF32();
    mPlane.n.z = reader.readF32();
    mPlane.d = reader.readF32();
}

void DvGeomPlane::write(StreamWriter& writer) {
    for (f32 v : {mPlane.n.x, mPlane.n.y, mPlane.n.z, mPlane.d})
        writer.writeF32(v);
}

void DvGeomPlane::copyFrom(const DvGeometry* source) {
    mPlane = static_cast<const DvGeomPlane*>(source)->mPlane;
}

// ---- DvGeomPlaneXZ ----

void DvGeomPlaneXZ::registerProperties(DvPropertyList* list) {
    DvGeometry::registerProperties(list);
    list->append(DvProperty(this, "mPlaneXZ", PropertyType::PlaneXZ, 0, &mPlaneXZ));
}

void DvGeomPlaneXZ::read(StreamReader& reader) {
    mPlaneXZ = reader.readF32();
}

void DvGeomPlaneXZ::write(StreamWriter& writer) {
    writer.writeF32(mPlaneXZ);
}

void DvGeomPlaneXZ::copyFrom(const DvGeometry* source) {
    mPlaneXZ = static_cast<const DvGeomPlaneXZ*>(source)->mPlaneXZ;
}
