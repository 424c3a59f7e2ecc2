/*
 * Keeps a triangle record and a cylinder record behind the shared shape interface: streaming,
 * properties, bounds, transforms, support points and hit or contact queries. The overload of a
 * query is picked by the type of the argument, and it passes the stored record and that argument
 * to a free routine whose answer it returns. Bounds, centres and support points are computed from
 * the record on each call, so they follow every change to it. Setting from a source replaces the
 * whole record, while scaling and translating edit it in place. Reading must mirror writing,
 * because the fields are told apart by order alone.
 */
#include "engine/core/math/geometry_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/geometry/cylinder_gjk.h"
#include "engine/geometry/fixed_pair_supports.h"
#include "engine/geometry/geometry_vectors.h"
#include "engine/geometry/shape_slots.h"

#include <cfloat>
#include <cmath>

using namespace geom_vec;
using namespace shape_slots;

namespace {

// Compared with squared lengths, so an edge counts as short below about 0.000345.
constexpr f32 kShortEdge = 1.1920929e-7f;

} // namespace

// ---- DvGeomTriangle ----

void DvGeomTriangle::registerProperties(DvPropertyList* list) {
    DvGeomConvex::registerProperties(list);
    // The three corners and the whole record are registered by address into the same storage, so a
    // change through one entry shows in the others.
    appendRecordPage(this, list,
                     {{"mTriangle.p0", PropertyType::Vector3, &mTriangle.p0},
                      {"mTriangle.p1", PropertyType::Vector3, &mTriangle.p1},
                      {"mTriangle.p2", PropertyType::Vector3, &mTriangle.p2}},
                     "mTriangle", PropertyType::Triangle, &mTriangle);
}

void DvGeomTriangle::read(StreamReader& reader) {
    Vector3* p[3] = {&mTriangle.p0, &mTriangle.p1, &mTriangle.p2};
    // Component by component, not corner by corner: p0.x, p1.x, p2.x, then the three y values, and
    // so on. The w values are part of the format, which makes twelve floats; skipping them would
    // shift everything read afterwards.
    for (f32 Vector3::*c : {&Vector3::x, &Vector3::y, &Vector3::z, &Vector3::w})
        for (Vector3* v : p)
            v->*c = reader.readF32();
}

void DvGeomTriangle::write(StreamWriter& writer) {
    const Vector3* p[3] = {&mTriangle.p0, &mTriangle.p1, &mTriangle.p2};
    // Same component-first order as read; change the two together or stored triangles come back
    // with mixed-up coordinates.
    for (f32 Vector3::*c : {&Vector3::x, &Vector3::y, &Vector3::z, &Vector3::w})
        for (const Vector3* v : p)
            writer.writeF32(v->*c);
}

AabbRecord* DvGeomTriangle::getAABB(AabbRecord* out) {
    const TriangleRecord& t = mTriangle;
    *out = AabbRecord{minPerAxis(minPerAxis(t.p0, t.p1), t.p2), maxPerAxis(maxPerAxis(t.p0, t.p1), t.p2)};
    return out;
}

SphereRecord* DvGeomTriangle::getBoundingSphere(SphereRecord* out) {
    // The helper packs its result in one Vector4: centre in x, y and z, radius in w.
    const Vector4 s = triangleCircumsphere(Triangle{{mTriangle.p0, mTriangle.p1, mTriangle.p2}});
    *out = SphereRecord{Float3{s.x, s.y, s.z}, s.w};
    return out;
}

// Three tests from cheap to costly: a short edge, edges in one line, then too little area. The
// overlap routines judge flatness separately, so a triangle reported here may still be tested
// there as an ordinary one.
bool DvGeomTriangle::isDegenerate() {
    const TriangleRecord& t = mTriangle;
    const Vector3 e1 = sub(t.p1, t.p0), e2 = sub(t.p2, t.p1), e3 = sub(t.p0, t.p2);
    if (dot(e1, e1) < kShortEdge || dot(e2, e2) < kShortEdge || dot(e3, e3) < kShortEdge)
        return true;
    // Cosine between successive edge directions at p1. Corners at x = 0, 1, 3 on one axis give 1,
    // and at x = 0, 1, 0.5 give -1, hence the absolute value. The short-edge test must come first,
    // as it keeps these divisions away from zero lengths. The leading :: is needed because the
    // member scale hides the vector function.
    if (std::fabs(dot(::scale(e2, 1.0f / length(e2)), ::scale(e1, 1.0f / length(e1)))) >= 0.99999988f)
        return true;
    // The cross product's length is twice the area, so the limit on its square means an area below
    // 0.005. It is absolute: legs of 0.05 and 0.1 at a right angle give 0.005, squared 0.000025,
    // and count as degenerate however well shaped.
    const Vector3 twiceArea = cross(e1, sub(t.p2, t.p0));
    return dot(twiceArea, twiceArea) < 1e-4f;
}

void DvGeomTriangle::setTransformed(const DvGeometry* source, const Matrix44& transform) {
    // The cast is unchecked: source must really be a DvGeomTriangle. It may be this object, since
    // the new record is complete before it is assigned.
    const TriangleRecord& from = static_cast<const DvGeomTriangle*>(source)->mTriangle;
    mTriangle = TriangleRecord{transformPoint(from.p0, transform), transformPoint(from.p1, transform),
                               transformPoint(from.p2, transform)};
}

void DvGeomTriangle::copyFrom(const DvGeometry* source) {
    const TriangleRecord& from = static_cast<const DvGeomTriangle*>(source)->mTriangle;
    mTriangle = TriangleRecord{add(from.p0, {}), add(from.p1, {}), add(from.p2, {})};
}

Vector3* DvGeomTriangle::getSupport(Vector3* out, const Vector3* direction) {
    *out = supportOf(mTriangle, *direction);
    return out;
}

Vector3* DvGeomTriangle::getCenter(Vector3* out) {
    *out = centreOf(mTriangle);
    return out;
}

// Scales about the coordinate origin, not the triangle's centre, so a corner at x = 10 moves to 20
// with factor 2. The w values stay as they are.
void DvGeomTriangle::scale(f32 factor) {
    for (Vector3* p : {&mTriangle.p0, &mTriangle.p1, &mTriangle.p2}) {
        p->x *= factor;
        p->y *= factor;
        p->z *= factor;
    }
}

void DvGeomTriangle::translate(const Vector3* offset) {
    for (Vector3* p : {&mTriangle.p0, &mTriangle.p1, &mTriangle.p2}) {
        p->x += offset->x;
        p->y += offset->y;
        p->z += offset->z;
    }
}

// The shared routine takes the cylinder first; DvGeomCylinder calls the same one, so both sides of
// the pair get the same answer.
bool DvGeomTriangle::isHit(const CylinderRecord& cylinder) {
    return isHitCylinderTriangle(cylinder, mTriangle);
}
bool DvGeomTriangle::isHit(const TriangleRecord& triangle) {
    return isHitTriangleTriangle(mTriangle, triangle);
}
// The triangle is moved into the box's frame and tested there as against an axis-aligned box. A
// box frame that cannot be inverted gives no hit.
bool DvGeomTriangle::isHit(const ObbRecord& obb) {
    return isHitTriangleOBB(mTriangle, obb);
}
bool DvGeomTriangle::isHit(const AabbRecord& aabb) {
    return isHitTriangleAABB(mTriangle, aabb);
}
bool DvGeomTriangle::isHit(const CapsuleRecord& capsule) {
    return isHitTriangleCapsule(mTriangle, capsule);
}
bool DvGeomTriangle::isHit(const SphereRecord& sphere) {
    return isHitTriangleSphere(mTriangle, sphere);
}
bool DvGeomTriangle::isHit(const SegmentRecord& segment) {
    // The nulls decline the crossing point and its parameter; the routine skips whichever output
    // is null.
    return isHitTriangleSegment(mTriangle, segment, nullptr, nullptr);
}
bool DvGeomTriangle::isHit(const RayRecord& ray) {
    return isHitTriangleRay(mTriangle, ray, nullptr, nullptr);
}
// Unlike the ray, a line also hits behind its start: from z = 5 with direction +z, a triangle
// around the axis at z = 0 is met at parameter -5.
bool DvGeomTriangle::isHit(const LineRecord& line) {
    return isHitTriangleLine(mTriangle, line, nullptr, nullptr);
}
// The point may lie up to 0.001 off the plane on either side, and must then pass the edge tests. A
// flat triangle is hit within 0.001 of its longest edge.
bool DvGeomTriangle::isHit(const Vector3& point) {
    return isHitTrianglePoint(mTriangle, point, true, 0.001f);
}

bool DvGeomTriangle::checkContact(const ObbRecord& obb, GeomContact* out) {
    // The trailing null is the other shape's record, so only the triangle's side is filled in.
    return contactTriangleOBB(mTriangle, obb, out, nullptr);
}
bool DvGeomTriangle::checkContact(const AabbRecord& aabb, GeomContact* out) {
    return contactTriangleAABB(mTriangle, aabb, out, nullptr);
}
bool DvGeomTriangle::checkContact(const CapsuleRecord& capsule, GeomContact* out) {
    return contactTriangleCapsule(mTriangle, capsule, out, nullptr);
}
bool DvGeomTriangle::checkContact(const SphereRecord& sphere, GeomContact* out) {
    return contactTriangleSphere(mTriangle, sphere, out, nullptr);
}
bool DvGeomTriangle::checkContact(const SegmentRecord& segment, GeomContact* out) {
    return contactTriangleSegment(mTriangle, segment, out, nullptr);
}
bool DvGeomTriangle::checkContact(const RayRecord& ray, GeomContact* out) {
    return contactTriangleRay(mTriangle, ray, out, nullptr);
}
bool DvGeomTriangle::checkContact(const LineRecord& line, GeomContact* out) {
    return contactTriangleLine(mTriangle, line, out, nullptr);
}
bool DvGeomTriangle::checkContact(const Vector3& point, GeomContact* out) {
    return contactTrianglePoint(mTriangle, point, out);
}

// ---- DvGeomCylinder ----

void DvGeomCylinder::registerProperties(DvPropertyList* list) {
    DvGeomConvex::registerProperties(list);
    list->append(DvProperty(this, "mCylinder", PropertyType::Cylinder, 0, &mCylinder));
}

void DvGeomCylinder::read(StreamReader& reader) {
    readInterleaved(reader, mCylinder.p0, mCylinder.p1);
    mCylinder.r = reader.readF32();
}

void DvGeomCylinder::write(StreamWriter& writer) {
    writeInterleaved(writer, mCylinder.p0, mCylinder.p1);
    writer.writeF32(mCylinder.r);
}

AabbRecord* DvGeomCylinder::getAABB(AabbRecord* out) {
    // Widening every axis by r is simple but loose along the cylinder's own axis: an upright one
    // from y = 0 to 2 with r = 0.5 gets a box from -0.5 to 2.5.
    const Vector3 r{mCylinder.r, mCylinder.r, mCylinder.r, 0.0f};
    *out = AabbRecord{sub(minPerAxis(mCylinder.p0, mCylinder.p1), r),
                      add(maxPerAxis(mCylinder.p0, mCylinder.p1), r)};
    return out;
}

SphereRecord* DvGeomCylinder::getBoundingSphere(SphereRecord* out) {
    // Half the length plus r always covers the rims but is not the tightest sphere: length 6 and r
    // = 4 give 7, though the rims are 5 from the centre.
    const Vector3 c = centreOf(mCylinder);
    *out = SphereRecord{Float3{c.x, c.y, c.z}, length(sub(mCylinder.p1, mCylinder.p0)) * 0.5f + mCylinder.r};
    return out;
}

void DvGeomCylinder::setTransformed(const DvGeometry* source, const Matrix44& transform) {
    const CylinderRecord& from = static_cast<const DvGeomCylinder*>(source)->mCylinder;
    mCylinder.p0 = transformPoint(from.p0, transform);
    mCylinder.p1 = transformPoint(from.p1, transform);
    // One radius cannot express uneven scaling, so the largest row wins: row lengths 1, 2 and 3
    // turn r = 0.5 into 1.5. The helper returns a squared length, hence the root.
    mCylinder.r = from.r * std::sqrt(largestRowLengthSq(transform));
}

void DvGeomCylinder::copyFrom(const DvGeometry* source) {
    const CylinderRecord& from = static_cast<const DvGeomCylinder*>(source)->mCylinder;
    mCylinder.p0 = add(from.p0, {});
    mCylinder.p1 = add(from.p1, {});
    mCylinder.r = from.r;
}

// A point of the rim of the end disc that faces d.
Vector3* DvGeomCylinder::getSupport(Vector3* out, const Vector3* direction) {
    const Vector3& d = *direction;
    const CylinderRecord& y = mCylinder;
    // On a tie, as when d is square to the axis, p1 is taken.
    const Vector3& end = dot(d, y.p0) > dot(d, y.p1) ? y.p0 : y.p1;
    const Vector3 axis = normalised(sub(y.p1, y.p0));
    // Removing the part of d along the axis leaves the radial direction: with the axis on y, d =
    // (3, 4, 0) leaves (3, 0, 0), so the result is p1 moved by r along +x if p1 is the upper end.
    const Vector3 across = normalised(sub(d, ::scale(axis, dot(d, axis))));
    *out = add(end, ::scale(across, y.r));
    return out;
}

Vector3* DvGeomCylinder::getCenter(Vector3* out) {
    *out = centreOf(mCylinder);
    return out;
}

void DvGeomCylinder::scale(f32 factor) {
    for (Vector3* p : {&mCylinder.p0, &mCylinder.p1}) {
        p->x *= factor;
        p->y *= factor;
        p->z *= factor;
    }
    // The radius must scale with the ends to keep the proportions. It takes the factor's sign, so
    // the factor has to be non-negative.
    mCylinder.r *= factor;
}

void DvGeomCylinder::translate(const Vector3* offset) {
    mCylinder.p0 = add(mCylinder.p0, *offset);
    mCylinder.p1 = add(mCylinder.p1, *offset);
}

bool DvGeomCylinder::isHit(const CylinderRecord& cylinder) {
    return isHitCylinderCylinder(mCylinder, cylinder);
}
bool DvGeomCylinder::isHit(const TriangleRecord& triangle) {
    return isHitCylinderTriangle(mCylinder, triangle);
}
bool DvGeomCylinder::isHit(const PlaneRecord& plane) {
    return isHitCylinderPlane(mCylinder, plane);
}
bool DvGeomCylinder::isHit(const ObbRecord& obb) {
    return isHitCylinderOBB(mCylinder, obb);
}
bool DvGeomCylinder::isHit(const AabbRecord& aabb) {
    return isHitCylinderAABB(mCylinder, aabb);
}
bool DvGeomCylinder::isHit(const CapsuleRecord& capsule) {
    return isHitCylinderCapsule(mCylinder, capsule);
}
bool DvGeomCylinder::isHit(const SphereRecord& sphere) {
    return isHitCylinderSphere(mCylinder, sphere);
}
bool DvGeomCylinder::isHit(const SegmentRecord& segment) {
    return isHitCylinderSegment(mCylinder, segment);
}
bool DvGeomCylinder::isHit(const RayRecord& ray) {
    return isHitCylinderRay(mCylinder, ray);
}
bool DvGeomCylinder::isHit(const LineRecord& line) {
    return isHitCylinderLine(mCylinder, line);
}
bool DvGeomCylinder::isHit(const Vector3& point) {
    return isHitCylinderPoint(mCylinder, point);
}

bool DvGeomCylinder::checkContact(const CapsuleRecord& capsule, GeomContact* out) {
    return contactCylinderCapsule(mCylinder, capsule, out, nullptr);
}
bool DvGeomCylinder::checkContact(const SphereRecord& sphere, GeomContact* out) {
    return contactCylinderSphere(mCylinder, sphere, out, nullptr);
}
bool DvGeomCylinder::checkContact(const SegmentRecord& segment, GeomContact* out) {
    return contactCylinderSegment(mCylinder, segment, out, nullptr);
}
bool DvGeomCylinder::checkContact(const RayRecord& ray, GeomContact* out) {
    return contactCylinderRay(mCylinder, ray, out, nullptr);
}
bool DvGeomCylinder::checkContact(const LineRecord& line, GeomContact* out) {
    return contactCylinderLine(mCylinder, line, out, nullptr);
}
// Through a record of its own, so that what the routine leaves unwritten reads as nothing found.
bool DvGeomCylinder::checkContact(const Vector3& point, GeomContact* out) {
    GeomContact local;
    clearContact(local);
    // A caller's record is overwritten even when nothing touches; a null one is allowed and leaves
    // just the returned answer.
    const bool touching = contactCylinderPoint(mCylinder, point, &local);
    if (out)
        out->assign(local);
    return touching;
}
