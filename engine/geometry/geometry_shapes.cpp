/*
 * Gives the shape hierarchy its fallback behaviour: a shape that does not override an operation
 * reports no hit, writes no contact and ignores edits. Convex shapes add a collision margin, and
 * their support queries take the subclass's bare point through a virtual call and then push it
 * outwards by that margin. A separate dispatcher turns a partner known only by its kind code into
 * a typed record and calls this shape's own contact test. Nothing is shared between objects; each
 * works on its own fields and the caller's output storage.
 */
#include "engine/geometry/geometry_shapes.h"

#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"

#include <cmath>

DV_DEFINE_ABSTRACT_CLASS(DvGeometry)
DV_DEFINE_ABSTRACT_CLASS(DvGeomConvex)

// ---- DvGeometry's defaults ----

void DvGeometry::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mType", PropertyType::U32,
                            PropertyAttribute::NoBinary | PropertyAttribute::Bookkeeping, &mType));
}

// Consumes nothing from the stream, and write emits nothing, so a subclass with a record has to
// override the two as a matching pair.
void DvGeometry::read(StreamReader&) {}
void DvGeometry::write(StreamWriter&) {}

// The ray, line and plane classes inherit this fixed box, so for them it says nothing about where
// the shape lies.
AabbRecord* DvGeometry::getAABB(AabbRecord* out) {
    *out = AabbRecord{{-1.0f, -1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}};
    return out;
}

SphereRecord* DvGeometry::getBoundingSphere(SphereRecord* out) {
    *out = SphereRecord{Float3{0.0f, 0.0f, 0.0f}, 1.0f};
    return out;
}

bool DvGeometry::isDegenerate() {
    return false;
}

// The target keeps its old record here; DvGeomAABB, for one, does not override this and so stays
// unchanged.
void DvGeometry::setTransformed(const DvGeometry*, const Matrix44&) {}
void DvGeometry::copyFrom(const DvGeometry*) {}

// In these defaults false means "no test for this pair" as well as "no touch", and a caller cannot
// tell the two apart.
bool DvGeometry::isHit(const CylinderRecord&) {
    return false;
}
bool DvGeometry::isHit(const TriangleRecord&) {
    return false;
}
bool DvGeometry::isHit(const f32&) {
    return false;
}
bool DvGeometry::isHit(const PlaneRecord&) {
    return false;
}
bool DvGeometry::isHit(const ObbRecord&) {
    return false;
}
bool DvGeometry::isHit(const AabbRecord&) {
    return false;
}
bool DvGeometry::isHit(const CapsuleRecord&) {
    return false;
}
bool DvGeometry::isHit(const SphereRecord&) {
    return false;
}
bool DvGeometry::isHit(const SegmentRecord&) {
    return false;
}
bool DvGeometry::isHit(const RayRecord&) {
    return false;
}
bool DvGeometry::isHit(const LineRecord&) {
    return false;
}
bool DvGeometry::isHit(const Vector3&) {
    return false;
}

// The contact is left as it was, so read it only after a true result.
bool DvGeometry::checkContact(const TriangleRecord&, GeomContact*) {
    return false;
}
bool DvGeometry::checkContact(const f32&, GeomContact*) {
    return false;
}
bool DvGeometry::checkContact(const PlaneRecord&, GeomContact*) {
    return false;
}
bool DvGeometry::checkContact(const ObbRecord&, GeomContact*) {
    return false;
}
bool DvGeometry::checkContact(const AabbRecord&, GeomContact*) {
    return false;
}
bool DvGeometry::checkContact(const CapsuleRecord&, GeomContact*) {
    return false;
}
bool DvGeometry::checkContact(const SphereRecord&, GeomContact*) {
    return false;
}
bool DvGeometry::checkContact(const SegmentRecord&, GeomContact*) {
    return false;
}
bool DvGeometry::checkContact(const RayRecord&, GeomContact*) {
    return false;
}
bool DvGeometry::checkContact(const LineRecord&, GeomContact*) {
    return false;
}
bool DvGeometry::checkContact(const Vector3&, GeomContact*) {
    return false;
}

bool DvGeometry::getPushOutXZ(const ObbRecord&, GeomContact*) {
    return false;
}
bool DvGeometry::getPushOutXZ(const AabbRecord&, GeomContact*) {
    return false;
}
bool DvGeometry::getPushOutXZ(const CapsuleRecord&, GeomContact*) {
    return false;
}
bool DvGeometry::getPushOutXZ(const SphereRecord&, GeomContact*) {
    return false;
}

// The motion is never read here, and no travel is recorded.
bool DvGeometry::sweep(const TriangleRecord&, const Vector3*, GeomContact*) {
    return false;
}
bool DvGeometry::sweep(const f32&, const Vector3*, GeomContact*) {
    return false;
}
bool DvGeometry::sweep(const PlaneRecord&, const Vector3*, GeomContact*) {
    return false;
}
bool DvGeometry::sweep(const ObbRecord&, const Vector3*, GeomContact*) {
    return false;
}
bool DvGeometry::sweep(const AabbRecord&, const Vector3*, GeomContact*) {
    return false;
}
bool DvGeometry::sweep(const CapsuleRecord&, const Vector3*, GeomContact*) {
    return false;
}
bool DvGeometry::sweep(const SphereRecord&, const Vector3*, GeomContact*) {
    return false;
}

bool DvGeometry::sweepBoth(const CapsuleRecord&, const Vector3*, const Vector3*, GeomContact*, GeomContact*) {
    return false;
}
bool DvGeometry::sweepBoth(const SphereRecord&, const Vector3*, const Vector3*, GeomContact*, GeomContact*) {
    return false;
}

// ---- DvGeomConvex's defaults ----

void DvGeomConvex::registerProperties(DvPropertyList* list) {
    DvGeometry::registerProperties(list);
    list->append(DvProperty(this, "mMargin", PropertyType::F32, PropertyAttribute::NoBinary, &mMargin));
}

namespace {

// out += d * (margin / |d|); a zero direction has no outward side and adds nothing.
Vector3* addMargin(Vector3* out, const Vector3* d, f32 margin) {
    const f32 lengthSq = d->x * d->x + d->y * d->y + d->z * d->z;
    // Written as a negated comparison so that a NaN length also leaves here, as does a direction
    // so tiny that its squares underflow to zero.
    if (!(lengthSq > 0.0f))
        return out;
    // Folds normalising and scaling into one factor: direction (0, 3, 4) with margin 0.04 gives
    // 0.04 / 5 = 0.008, which adds (0, 0.024, 0.032).
    const f32 k = margin / std::sqrt(lengthSq);
    out->x += d->x * k;
    out->y += d->y * k;
    out->z += d->z * k;
    return out;
}

} // namespace

Vector3* DvGeomConvex::getSupportWithMargin(Vector3* out, const Vector3* direction) {
    const f32 margin = getMargin();
    // Writes the output before addMargin reads the direction, so the two pointers must not name
    // the same vector.
    getSupport(out, direction);
    return addMargin(out, direction, margin);
}

Vector3* DvGeomConvex::getSupportWithMargin2(Vector3* out, const Vector3* direction) {
    const f32 margin = getMargin();
    // Differs from getSupportWithMargin only for a class that overrides getSupport2; otherwise
    // both give the same point.
    getSupport2(out, direction);
    return addMargin(out, direction, margin);
}

Vector3* DvGeomConvex::getSupport(Vector3* out, const Vector3*) {
    *out = Vector3{};
    return out;
}

Vector3* DvGeomConvex::getSupport2(Vector3* out, const Vector3* direction) {
    // A virtual call, so overriding getSupport alone changes both queries.
    return getSupport(out, direction);
}

Vector3* DvGeomConvex::getCenter(Vector3* out) {
    *out = Vector3{};
    return out;
}

void DvGeomConvex::setMargin(f32 margin) {
    // Stored unchecked; a negative value would pull support points inwards.
    mMargin = margin;
}

f32 DvGeomConvex::getMargin() {
    return mMargin;
}

void DvGeomConvex::scale(f32) {}
void DvGeomConvex::translate(const Vector3*) {}

bool DvGeomConvex::dispatchConvexShapeTest(const DvGeometry* geometry, GeomContact* result) {
    // The casts below trust mType, so it must match the object's real class; the partner must not
    // be null.
    const void* data = geometry->shapeData();
    switch (geometry->mType) {
    case GeomType::Sphere:
        return checkContact(*static_cast<const SphereRecord*>(data), result);
    case GeomType::Capsule:
        return checkContact(*static_cast<const CapsuleRecord*>(data), result);
    case GeomType::AABB:
        return checkContact(*static_cast<const AabbRecord*>(data), result);
    case GeomType::OBB:
        return checkContact(*static_cast<const ObbRecord*>(data), result);
    case GeomType::LineSweptSphere:
        // Its record begins with the capsule's.
        return checkContact(*static_cast<const CapsuleRecord*>(data), nullptr);
    default:
        // Triangles, cylinders and segments, among others, end here, so false does not prove the
        // shapes are apart.
        return false;
    }
}

// Each concrete class declared with DV_DECLARE_CLASS in the header has its matching line here; a
// new shape needs both.
DV_DEFINE_CLASS(DvGeomSphere)
DV_DEFINE_CLASS(DvGeomOBB)
DV_DEFINE_CLASS(DvGeomCapsule)
DV_DEFINE_CLASS(DvGeomLineSweptSphere)
DV_DEFINE_CLASS(DvGeomAABB)
DV_DEFINE_CLASS(DvGeomLineSegment)
DV_DEFINE_CLASS(DvGeomTriangle)
DV_DEFINE_CLASS(DvGeomCylinder)
DV_DEFINE_CLASS(DvGeomLineSegment4)
DV_DEFINE_CLASS(DvGeomAABB4)
DV_DEFINE_CLASS(DvGeomRay)
DV_DEFINE_CLASS(DvGeomRayY)
DV_DEFINE_CLASS(DvGeomLine)
DV_DEFINE_CLASS(DvGeomPlane)
DV_DEFINE_CLASS(DvGeomPlaneXZ)
