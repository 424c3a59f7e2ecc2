/*
 * Implements the axis-aligned and oriented box shapes as thin layers over one record each, mAABB
 * or mOBB. Queries forward to the pair routines by overload, passing the record and the other
 * shape; results go to storage the caller supplies. In the contact and push-out calls, `out` is
 * placed in the slot of this box's record and the other shape's slot gets null, so the slot
 * changes with the routine's argument order. Reading and writing have to keep the same field
 * order, and copying or transforming expects a source of the same concrete type.
 */
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/geometry/fixed_pair_supports.h"
#include "engine/geometry/geometry_vectors.h"
#include "engine/geometry/shape_slots.h"

#include <cmath>

using namespace geom_vec;
using namespace shape_slots;

namespace {

// Changes x, y and z and leaves w as it was.
void addTo(Vector3& p, const Vector3& v) {
    p.x += v.x;
    p.y += v.y;
    p.z += v.z;
}

// A sphere record of centre c.
SphereRecord sphereAround(const Vector3& c, f32 radius) {
    return SphereRecord{Float3{c.x, c.y, c.z}, radius};
}

} // namespace

// ---- DvGeomAABB ----

void DvGeomAABB::registerProperties(DvPropertyList* list) {
    DvGeomConvex::registerProperties(list);
    // The base class adds its properties first. The page then receives the addresses of both
    // corners and of the whole record, so the entries refer to this object's own data.
    appendRecordPage(this, list,
                     {{"mAABB.minpos", PropertyType::Vector3, &mAABB.minpos},
                      {"mAABB.maxpos", PropertyType::Vector3, &mAABB.maxpos}},
                     "mAABB", PropertyType::Aabb, &mAABB);
}

void DvGeomAABB::read(StreamReader& reader) {
    // The corners have to be passed in the same order as in write, or stored boxes would come back
    // with their fields exchanged.
    readInterleaved(reader, mAABB.minpos, mAABB.maxpos);
}

void DvGeomAABB::write(StreamWriter& writer) {
    writeInterleaved(writer, mAABB.minpos, mAABB.maxpos);
}

AabbRecord* DvGeomAABB::getAABB(AabbRecord* out) {
    *out = AabbRecord{add(mAABB.minpos, {}), add(mAABB.maxpos, {})};
    return out;
}

SphereRecord* DvGeomAABB::getBoundingSphere(SphereRecord* out) {
    // The radius is the half diagonal. A box from (0, 0, 0) to (2, 4, 4) has its centre at (1, 2,
    // 2) and a radius of 3.
    const Vector3 c = boxCentre(mAABB);
    *out = sphereAround(c, length(sub(mAABB.maxpos, c)));
    return out;
}

void DvGeomAABB::copyFrom(const DvGeometry* source) {
    // The cast is unchecked: source has to be a DvGeomAABB and not null.
    const AabbRecord& from = static_cast<const DvGeomAABB*>(source)->mAABB;
    mAABB = AabbRecord{add(from.minpos, {}), add(from.maxpos, {})};
}

Vector3* DvGeomAABB::getSupport(Vector3* out, const Vector3* direction) {
    *out = supportOf(mAABB, *direction);
    return out;
}

Vector3* DvGeomAABB::getCenter(Vector3* out) {
    *out = boxCentre(mAABB);
    return out;
}

void DvGeomAABB::translate(const Vector3* offset) {
    // Both corners move by the same offset, which keeps the box's size.
    addTo(mAABB.minpos, *offset);
    addTo(mAABB.maxpos, *offset);
}

bool DvGeomAABB::isHit(const CylinderRecord& cylinder) {
    return isHitCylinderAABB(cylinder, mAABB);
}
bool DvGeomAABB::isHit(const TriangleRecord& triangle) {
    return isHitTriangleAABB(triangle, mAABB);
}
bool DvGeomAABB::isHit(const PlaneRecord& plane) {
    return isHitAABBPlane(mAABB, plane);
}
bool DvGeomAABB::isHit(const ObbRecord& obb) {
    return isHitAABBOBB(mAABB, obb);
}
bool DvGeomAABB::isHit(const AabbRecord& aabb) {
    const AabbRecord& a = mAABB;
    // The boxes overlap when their ranges meet on all three axes; a gap on one is enough to part
    // them. Ranges 0 to 1 and 1 to 2 share the value 1 and so count as meeting.
    return aabb.minpos.x <= a.maxpos.x && a.minpos.x <= aabb.maxpos.x && aabb.minpos.y <= a.maxpos.y &&
           a.minpos.y <= aabb.maxpos.y && aabb.minpos.z <= a.maxpos.z && a.minpos.z <= aabb.maxpos.z;
}
bool DvGeomAABB::isHit(const CapsuleRecord& capsule) {
    return isHitCapsuleAABB(capsule, mAABB);
}
bool DvGeomAABB::isHit(const SphereRecord& sphere) {
    return isHitAABBSphere(mAABB, sphere);
}
bool DvGeomAABB::isHit(const SegmentRecord& segment) {
    // Null declines the parameter along the segment, as this query wants the yes or no alone.
    return isHitAABBSegment(mAABB, segment, nullptr);
}
bool DvGeomAABB::isHit(const RayRecord& ray) {
    return isHitAABBRay(mAABB, ray, nullptr);
}
bool DvGeomAABB::isHit(const LineRecord& line) {
    return isHitAABBLine(mAABB, line, nullptr);
}
bool DvGeomAABB::isHit(const Vector3& point) {
    const AabbRecord& a = mAABB;
    // The comparisons include the bounds, so a point on a face or corner is inside.
    return a.minpos.x <= point.x && point.x <= a.maxpos.x && a.minpos.y <= point.y && point.y <= a.maxpos.y &&
           a.minpos.z <= point.z && point.z <= a.maxpos.z;
}

bool DvGeomAABB::checkContact(const TriangleRecord& triangle, GeomContact* out) {
    // The triangle comes first in this routine, so the box's record is the second one.
    return contactTriangleAABB(triangle, mAABB, nullptr, out);
}
bool DvGeomAABB::checkContact(const f32& planeXZHeight, GeomContact* out) {
    // The routine takes the plane's height by pointer, hence the address of the reference.
    return contactAABBPlaneXZ(mAABB, &planeXZHeight, out, nullptr);
}
bool DvGeomAABB::checkContact(const PlaneRecord& plane, GeomContact* out) {
    return contactAABBPlane(mAABB, plane, out, nullptr, false);
}
bool DvGeomAABB::checkContact(const ObbRecord& obb, GeomContact* out) {
    return contactAABBOBB(mAABB, obb, out, nullptr);
}
bool DvGeomAABB::checkContact(const AabbRecord& aabb, GeomContact* out) {
    return contactAABBAABB(mAABB, aabb, out, nullptr);
}
bool DvGeomAABB::checkContact(const CapsuleRecord& capsule, GeomContact* out) {
    return contactAABBCapsule(mAABB, capsule, out, nullptr);
}
bool DvGeomAABB::checkContact(const SphereRecord& sphere, GeomContact* out) {
    // contactSphereAABB writes the sphere's record first; `out` goes last to receive the box's
    // side, with the normal pointing from the box towards the sphere.
    return contactSphereAABB(sphere, mAABB, nullptr, out);
}
bool DvGeomAABB::checkContact(const SegmentRecord& segment, GeomContact* out) {
    // The final null is the length along the segment, not a second record.
    return contactAABBSegment(mAABB, segment, out, nullptr);
}
bool DvGeomAABB::checkContact(const RayRecord& ray, GeomContact* out) {
    return contactAABBRay(mAABB, ray, out, nullptr);
}
bool DvGeomAABB::checkContact(const LineRecord& line, GeomContact* out) {
    return contactAABBLine(mAABB, line, out, nullptr);
}
bool DvGeomAABB::checkContact(const Vector3& point, GeomContact* out) {
    return contactAABBPoint(mAABB, point, out);
}

bool DvGeomAABB::getPushOutXZ(const CapsuleRecord& capsule, GeomContact* out) {
    // The capsule form lists the capsule first and the sphere form below lists the box first, so
    // `out` changes slots between them.
    return pushOutXZCapsuleAABB(capsule, mAABB, nullptr, out);
}
bool DvGeomAABB::getPushOutXZ(const SphereRecord& sphere, GeomContact* out) {
    return pushOutXZAABBSphere(mAABB, sphere, out, nullptr);
}

bool DvGeomAABB::sweep(const f32& planeXZHeight, const Vector3* motion, GeomContact* out) {
    return sweepAABBPlaneXZ(mAABB, &planeXZHeight, motionOf(motion), nullptr, out, nullptr);
}
bool DvGeomAABB::sweep(const PlaneRecord& plane, const Vector3* motion, GeomContact* out) {
    return sweepAABBPlane(mAABB, plane, motionOf(motion), nullptr, out, nullptr);
}

// The triangle cast's tolerances of the box's own sweep.
constexpr f32 kBoxTriangleCastTolerance = 0.0001f;
constexpr f32 kBoxTriangleSimplexTolerance = 0.001f;

bool DvGeomAABB::sweep(const TriangleRecord& triangle, const Vector3* motion, GeomContact* out) {
    // Passes both cast tolerances explicitly, 0.0001 for the cast and 0.001 for the simplex; the
    // other sweeps of this box pass none.
    return sweepAABBTriangle(mAABB, triangle, motionOf(motion), nullptr, out, nullptr,
                             kBoxTriangleCastTolerance, kBoxTriangleSimplexTolerance);
}
bool DvGeomAABB::sweep(const ObbRecord& obb, const Vector3* motion, GeomContact* out) {
    return sweepAABBOBB(mAABB, obb, motionOf(motion), nullptr, out, nullptr);
}
bool DvGeomAABB::sweep(const AabbRecord& aabb, const Vector3* motion, GeomContact* out) {
    return sweepAABBAABB(mAABB, aabb, motionOf(motion), nullptr, out, nullptr);
}
bool DvGeomAABB::sweep(const CapsuleRecord& capsule, const Vector3* motion, GeomContact* out) {
    return sweepAABBCapsule(mAABB, capsule, motionOf(motion), nullptr, out, nullptr);
}
bool DvGeomAABB::sweep(const SphereRecord& sphere, const Vector3* motion, GeomContact* out) {
    return sweepAABBSphere(mAABB, sphere, motionOf(motion), nullptr, out, nullptr);
}

// ---- DvGeomOBB ----

void DvGeomOBB::registerProperties(DvPropertyList* list) {
    DvGeomConvex::registerProperties(list);
    // Extent and frame are offered as separate fields and again as one whole record.
    appendRecordPage(this, list,
                     {{"mOBB.extent", PropertyType::Vector3, &mOBB.extent},
                      {"mOBB.coord", PropertyType::Matrix44, &mOBB.coord}},
                     "mOBB", PropertyType::Obb, &mOBB);
}

// Each row of the frame followed by the extent component of that axis.
void DvGeomOBB::read(StreamReader& reader) {
    // Twenty floats in all: coord row 0 then extent.x, row 1 then extent.y, and so on, with
    // extent.w after the centre row. Reading the matrix in one piece would shift the values after
    // the first row.
    f32* extent[4] = {&mOBB.extent.x, &mOBB.extent.y, &mOBB.extent.z, &mOBB.extent.w};
    for (int row = 0; row < 4; ++row) {
        for (int c = 0; c < 4; ++c)
            mOBB.coord.m[row][c] = reader.readF32();
        *extent[row] = reader.readF32();
    }
}

void DvGeomOBB::write(StreamWriter& writer) {
    // Mirrors read value for value; a change to one order has to be made in both.
    const f32 extent[4] = {mOBB.extent.x, mOBB.extent.y, mOBB.extent.z, mOBB.extent.w};
    for (int row = 0; row < 4; ++row) {
        for (int c = 0; c < 4; ++c)
            writer.writeF32(mOBB.coord.m[row][c]);
        writer.writeF32(extent[row]);
    }
}

AabbRecord* DvGeomOBB::getAABB(AabbRecord* out) {
    const Vector3 c = centreOf(mOBB);
    // The `::` is needed because the member function scale hides the vector function of that name
    // inside this class.
    const Vector3 h[3] = {::scale(axisRow(mOBB.coord, 0), mOBB.extent.x),
                          ::scale(axisRow(mOBB.coord, 1), mOBB.extent.y),
                          ::scale(axisRow(mOBB.coord, 2), mOBB.extent.z)};
    // Each axis's farthest corner adds every half side's size: the same sums the corners give, but
    // a half side too large for a float makes an infinite bound, never the NaN that adding opposite
    // infinite halves would.
    Vector3 lo = c, hi = c;
    // With extents of 1 and the box turned 45 degrees about z, the first two halves each add about
    // 0.707 in x, so the box reaches about 1.414 to either side of its centre.
    for (const Vector3& half : h) {
        const Vector3 size{std::fabs(half.x), std::fabs(half.y), std::fabs(half.z), 0.0f};
        lo = sub(lo, size);
        hi = add(hi, size);
    }
    *out = AabbRecord{lo, hi};
    return out;
}

SphereRecord* DvGeomOBB::getBoundingSphere(SphereRecord* out) {
    // The extent's length is the half diagonal before the frame's scale; the longest axis row then
    // stretches it. An extent of (1, 2, 2) with a longest row of 2 gives 3 * 2 = 6.
    const f32 radius = length(mOBB.extent) * std::sqrt(largestRowLengthSq(mOBB.coord));
    *out = sphereAround(centreOf(mOBB), radius);
    return out;
}

void DvGeomOBB::setTransformed(const DvGeometry* source, const Matrix44& transform) {
    const ObbRecord& from = static_cast<const DvGeomOBB*>(source)->mOBB;
    // Splits the transform's first three rows into lengths and unit rows. The lengths go into the
    // extent and the unit rows into the frame, so the transform's scale does not enter the frame's
    // axes.
    Matrix44 unit = transform;
    f32 s[3];
    for (int i = 0; i < 3; ++i) {
        const f32* r = transform.m[i];
        s[i] = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
        // A collapsed row has no direction to keep; it stays as it is.
        if (s[i] > 0.0f)
            for (int c = 0; c < 4; ++c)
                unit.m[i][c] = r[c] / s[i];
    }
    // The product is built in a separate matrix because source may be this very object, whose rows
    // are still being read.
    Matrix44 coord;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c) {
            f32 v = 0.0f;
            for (int k = 0; k < 4; ++k)
                v += from.coord.m[row][k] * unit.m[k][c];
            coord.m[row][c] = v;
        }
    mOBB.coord = coord;
    // A row of length 2 doubles its extent component, and a collapsed row makes it 0, leaving the
    // box flat. The extent's w is reset to 0.
    mOBB.extent = Vector3{from.extent.x * s[0], from.extent.y * s[1], from.extent.z * s[2], 0.0f};
}

void DvGeomOBB::copyFrom(const DvGeometry* source) {
    // As with the axis-aligned box, source has to be of this class; the type is not checked.
    const ObbRecord& from = static_cast<const DvGeomOBB*>(source)->mOBB;
    mOBB.coord = from.coord;
    mOBB.extent = add(from.extent, {});
}

Vector3* DvGeomOBB::getSupport(Vector3* out, const Vector3* direction) {
    *out = supportOf(mOBB, *direction);
    return out;
}

Vector3* DvGeomOBB::getCenter(Vector3* out) {
    *out = centreOf(mOBB);
    return out;
}

void DvGeomOBB::scale(f32 factor) {
    // Changes the half sides alone; the centre and the axes in coord stay put, so the box grows
    // about its own centre.
    mOBB.extent.x *= factor;
    mOBB.extent.y *= factor;
    mOBB.extent.z *= factor;
}

void DvGeomOBB::translate(const Vector3* offset) {
    // Row 3 of coord is the centre, so moving it shifts the box without touching its axes or
    // extent.
    mOBB.coord.m[3][0] += offset->x;
    mOBB.coord.m[3][1] += offset->y;
    mOBB.coord.m[3][2] += offset->z;
}

bool DvGeomOBB::isHit(const CylinderRecord& cylinder) {
    return isHitCylinderOBB(cylinder, mOBB);
}
bool DvGeomOBB::isHit(const TriangleRecord& triangle) {
    return isHitTriangleOBB(triangle, mOBB);
}
bool DvGeomOBB::isHit(const PlaneRecord& plane) {
    return isHitOBBPlane(mOBB, plane);
}
bool DvGeomOBB::isHit(const ObbRecord& obb) {
    return isHitOBBOBB(mOBB, obb);
}
bool DvGeomOBB::isHit(const AabbRecord& aabb) {
    return isHitOBBAABB(mOBB, aabb);
}
bool DvGeomOBB::isHit(const CapsuleRecord& capsule) {
    // The box-first form judges in the box frame whether the capsule is short enough to be a
    // sphere.
    return isHitOBBCapsule(mOBB, capsule);
}
bool DvGeomOBB::isHit(const SphereRecord& sphere) {
    return isHitOBBSphere(mOBB, sphere);
}
bool DvGeomOBB::isHit(const SegmentRecord& segment) {
    return isHitOBBSegment(mOBB, segment);
}
bool DvGeomOBB::isHit(const RayRecord& ray) {
    return isHitOBBRay(mOBB, ray);
}
bool DvGeomOBB::isHit(const LineRecord& line) {
    return isHitOBBLine(mOBB, line);
}
bool DvGeomOBB::isHit(const Vector3& point) {
    return isHitOBBPoint(mOBB, point);
}

bool DvGeomOBB::checkContact(const TriangleRecord& triangle, GeomContact* out) {
    // The box is the second shape here, so its record goes last.
    return contactTriangleOBB(triangle, mOBB, nullptr, out);
}
bool DvGeomOBB::checkContact(const f32& planeXZHeight, GeomContact* out) {
    return contactOBBPlaneXZ(mOBB, &planeXZHeight, out, nullptr);
}
bool DvGeomOBB::checkContact(const PlaneRecord& plane, GeomContact* out) {
    return contactOBBPlane(mOBB, plane, out, nullptr);
}
bool DvGeomOBB::checkContact(const ObbRecord& obb, GeomContact* out) {
    return contactOBBOBB(mOBB, obb, out, nullptr);
}
bool DvGeomOBB::checkContact(const AabbRecord& aabb, GeomContact* out) {
    // There is no routine with the oriented box first, so the other box leads and `out` takes the
    // second record slot.
    return contactAABBOBB(aabb, mOBB, nullptr, out);
}
bool DvGeomOBB::checkContact(const CapsuleRecord& capsule, GeomContact* out) {
    // The frame is inverted again on each call. Many tests against one unchanged box can prepare
    // an ObbFrame once and use the frame forms instead.
    return contactOBBCapsule(mOBB, capsule, out, nullptr);
}
bool DvGeomOBB::checkContact(const SphereRecord& sphere, GeomContact* out) {
    return contactOBBSphere(mOBB, sphere, out, nullptr);
}
bool DvGeomOBB::checkContact(const SegmentRecord& segment, GeomContact* out) {
    // The trailing null declines the length along the segment; the record alone is returned.
    return contactOBBSegment(mOBB, segment, out, nullptr);
}
bool DvGeomOBB::checkContact(const RayRecord& ray, GeomContact* out) {
    return contactOBBRay(mOBB, ray, out, nullptr);
}
bool DvGeomOBB::checkContact(const LineRecord& line, GeomContact* out) {
    return contactOBBLine(mOBB, line, out, nullptr);
}
bool DvGeomOBB::checkContact(const Vector3& point, GeomContact* out) {
    return contactOBBPoint(mOBB, point, out);
}

bool DvGeomOBB::getPushOutXZ(const CapsuleRecord& capsule, GeomContact* out) {
    // Capsule first, box second: `out` therefore follows the null, while the sphere form below has
    // them the other way round.
    return pushOutXZCapsuleOBB(capsule, mOBB, nullptr, out);
}
bool DvGeomOBB::getPushOutXZ(const SphereRecord& sphere, GeomContact* out) {
    return pushOutXZOBBSphere(mOBB, sphere, out, nullptr);
}
