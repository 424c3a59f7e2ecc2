/*
 * Answers hit, contact, sweep and horizontal push-out queries between this shape and a partner
 * whose kind is known only at run time. The methods switch on the partner's mType, read its data
 * as the matching record and call this shape's overload for that record. For a convex hull
 * partner, all but the push-out query hand both objects to a GJK solver instead. A kind without a
 * case returns false and leaves the output records untouched, so false means either no hit or a
 * pair that is not handled. The partner must not be null, since its kind is read unchecked.
 */
#include "engine/geometry/geometry_shapes.h"
#include "engine/geometry/gjk_simplex.h"

// The pair operations on a partner known only as a shape object: its kind code picks the overload.

namespace {

bool isLineKind(u32 type) {
    return type == GeomType::Line || type == GeomType::LineSegment || type == GeomType::Ray;
}

// The kinds GJK takes on the hull path: the convex shapes with a support.
bool takesHullPath(u32 type) {
    // Of the line kinds only the segment is listed; lines, rays and planes get false from a hull
    // query. A new convex kind needs a case here, or its hull queries will quietly answer false.
    switch (type) {
    case GeomType::LineSegment:
    case GeomType::Sphere:
    case GeomType::Capsule:
    case GeomType::AABB:
    case GeomType::OBB:
    case GeomType::ConvexHull:
    case GeomType::Triangle:
    case GeomType::LineSweptSphere:
        return true;
    default:
        return false;
    }
}

// The cast is unchecked: Record must be the type shapeData() points to for the shape's kind, so
// each case label and its record type have to stay paired.
template <class Record> const Record& recordOf(const DvGeometry* shape) {
    return *static_cast<const Record*>(shape->shapeData());
}

// The GJK settings of the hull path; one object a call.
DvCollisionGjk hullGjk() {
    // The hit, contact and both sweep queries take their solver from here, so a change to these
    // values affects all four.
    return DvCollisionGjk(0.002f, 64, 0.001f, 0.001f);
}

// Nothing is checked here either. Callers pass this shape only after takesHullPath accepted its
// kind, and a partner only under the ConvexHull case.
DvGeomConvex* asConvex(const DvGeometry* shape) {
    return static_cast<DvGeomConvex*>(const_cast<DvGeometry*>(shape));
}

} // namespace

bool DvGeometry::isHitGeometry(const DvGeometry* other) {
    switch (other->mType) {
    case GeomType::Line:
        return isHit(recordOf<LineRecord>(other));
    case GeomType::LineSegment:
        return isHit(recordOf<SegmentRecord>(other));
    case GeomType::Ray:
        return isHit(recordOf<RayRecord>(other));
    case GeomType::Plane:
        return isHit(recordOf<PlaneRecord>(other));
    case GeomType::Sphere:
        return isHit(recordOf<SphereRecord>(other));
    // A line-swept sphere shares the capsule's record and is tested as the whole capsule around
    // its path; only sweepBothGeometry treats it as a moving ball.
    case GeomType::Capsule:
    case GeomType::LineSweptSphere:
        return isHit(recordOf<CapsuleRecord>(other));
    case GeomType::AABB:
        return isHit(recordOf<AabbRecord>(other));
    case GeomType::OBB:
        return isHit(recordOf<ObbRecord>(other));
    case GeomType::Triangle:
        return isHit(recordOf<TriangleRecord>(other));
    case GeomType::PlaneXZ:
        return isHit(static_cast<const DvGeomPlaneXZ*>(other)->mPlaneXZ);
    case GeomType::ConvexHull: {
        // The case label already proves the partner is a hull, so only this shape's kind is in
        // question.
        if (!takesHullPath(mType))
            return false;
        DvCollisionGjk gjk = hullGjk();
        return gjk.gjkIntersect(asConvex(this), asConvex(other), nullptr, nullptr);
    }
    default:
        return false;
    }
}

// Pairs kinds and records as isHitGeometry does; a kind added to one switch needs adding to the
// other, or the two queries will disagree.
bool DvGeometry::checkContactGeometry(const DvGeometry* other, GeomContact* out) {
    switch (other->mType) {
    case GeomType::Line:
        return checkContact(recordOf<LineRecord>(other), out);
    case GeomType::LineSegment:
        return checkContact(recordOf<SegmentRecord>(other), out);
    case GeomType::Ray:
        return checkContact(recordOf<RayRecord>(other), out);
    case GeomType::Plane:
        return checkContact(recordOf<PlaneRecord>(other), out);
    case GeomType::Sphere:
        return checkContact(recordOf<SphereRecord>(other), out);
    case GeomType::Capsule:
    case GeomType::LineSweptSphere:
        return checkContact(recordOf<CapsuleRecord>(other), out);
    case GeomType::AABB:
        return checkContact(recordOf<AabbRecord>(other), out);
    case GeomType::OBB:
        return checkContact(recordOf<ObbRecord>(other), out);
    case GeomType::Triangle:
        return checkContact(recordOf<TriangleRecord>(other), out);
    case GeomType::PlaneXZ:
        return checkContact(static_cast<const DvGeomPlaneXZ*>(other)->mPlaneXZ, out);
    case GeomType::ConvexHull: {
        if (!takesHullPath(mType))
            return false;
        DvCollisionGjk gjk = hullGjk();
        return gjk.gjkIntersect(asConvex(this), asConvex(other), out, nullptr);
    }
    default:
        return false;
    }
}

bool DvGeometry::sweepGeometry(const DvGeometry* other, const Vector3* motion, GeomContact* out) {
    switch (other->mType) {
    case GeomType::Line:
    case GeomType::LineSegment:
    case GeomType::Ray:
        // The line kinds cast themselves: the partner's cast against this shape. Two line kinds
        // have no cast, and exchanging again would never end.
        if (isLineKind(mType))
            return false;
        // The exchange happens at most once, because this shape is not a line kind and the second
        // call therefore lands in another case. A sphere swept against a ray becomes the ray's
        // sweepGeometry with the sphere as partner, which reaches the Sphere case. The motion and
        // out go along unchanged.
        return const_cast<DvGeometry*>(other)->sweepGeometry(this, motion, out);
    case GeomType::Plane:
        return sweep(recordOf<PlaneRecord>(other), motion, out);
    case GeomType::Sphere:
        return sweep(recordOf<SphereRecord>(other), motion, out);
    case GeomType::Capsule:
    case GeomType::LineSweptSphere:
        return sweep(recordOf<CapsuleRecord>(other), motion, out);
    case GeomType::AABB:
        return sweep(recordOf<AabbRecord>(other), motion, out);
    case GeomType::OBB:
        return sweep(recordOf<ObbRecord>(other), motion, out);
    case GeomType::Triangle:
        return sweep(recordOf<TriangleRecord>(other), motion, out);
    case GeomType::PlaneXZ:
        return sweep(static_cast<const DvGeomPlaneXZ*>(other)->mPlaneXZ, motion, out);
    case GeomType::ConvexHull: {
        if (!takesHullPath(mType))
            return false;
        DvCollisionGjk gjk = hullGjk();
        // The overloads above receive the motion pointer as it is, null included; the solver gets
        // a vector, so null becomes a zero motion here.
        const Vector3 m = motion ? *motion : Vector3{};
        return gjk.gjkSweep(asConvex(this), asConvex(other), m, out, nullptr, true);
    }
    default:
        return false;
    }
}

// Both shapes may move. Only spheres, capsules, line-swept spheres and hulls are handled as
// partners; boxes, triangles, planes and the line kinds answer false.
bool DvGeometry::sweepBothGeometry(const DvGeometry* other, const Vector3* motion, const Vector3* otherMotion,
                                   GeomContact* out, GeomContact* otherOut) {
    switch (other->mType) {
    case GeomType::Sphere:
        return sweepBoth(recordOf<SphereRecord>(other), motion, otherMotion, out, otherOut);
    case GeomType::Capsule:
        return sweepBoth(recordOf<CapsuleRecord>(other), motion, otherMotion, out, otherOut);
    case GeomType::LineSweptSphere: {
        // The partner is a ball moving along its axis.
        const CapsuleRecord& path = recordOf<CapsuleRecord>(other);
        // The axis takes the place of otherMotion, which this case does not read. With p0 = (0, 0,
        // 0) and p1 = (4, 0, 0) the partner is a ball at the origin moving 4 along x.
        const SphereRecord ball{Float3{path.p0.x, path.p0.y, path.p0.z}, path.r};
        const Vector3 along{path.p1.x - path.p0.x, path.p1.y - path.p0.y, path.p1.z - path.p0.z, 0.0f};
        return sweepBoth(ball, motion, &along, out, otherOut);
    }
    case GeomType::ConvexHull: {
        if (!takesHullPath(mType))
            return false;
        DvCollisionGjk gjk = hullGjk();
        const Vector3 m = motion ? *motion : Vector3{};
        const Vector3 om = otherMotion ? *otherMotion : Vector3{};
        return gjk.gjkSweepBoth(asConvex(this), asConvex(other), m, om, out, otherOut);
    }
    default:
        return false;
    }
}

// There is no hull path here: a convex hull partner answers false, as do planes, triangles and the
// line kinds.
bool DvGeometry::getPushOutXZGeometry(const DvGeometry* other, GeomContact* out) {
    switch (other->mType) {
    case GeomType::Sphere:
        return getPushOutXZ(recordOf<SphereRecord>(other), out);
    case GeomType::Capsule:
    case GeomType::LineSweptSphere:
        return getPushOutXZ(recordOf<CapsuleRecord>(other), out);
    case GeomType::AABB:
        return getPushOutXZ(recordOf<AabbRecord>(other), out);
    case GeomType::OBB:
        return getPushOutXZ(recordOf<ObbRecord>(other), out);
    default:
        return false;
    }
}
