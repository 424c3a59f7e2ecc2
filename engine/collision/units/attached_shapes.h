#pragma once

// The math of collision entries whose shape follows a model or its joints. Each entry class keeps
// its own attach modes and rules and says, shape by shape, how a point follows the frame it picks;
// the transforms, scales, default shapes, world copies and boxes are the same for all of them.

#include "engine/collision/geometry_entry.h"

class DvPropertyList;
class uModel;

namespace nAttached {

// How a point of the local shape follows the attach frame.
enum class Follow : u8 {
    Frame,  // transformed by the frame
    Offset, // moved by the frame's position only
    Place,  // put at the frame's position
    AsIs,   // left where it is
};

// The model's own frame: its rotation and world position, without its scale.
Matrix44 modelFrame(const uModel& model);
// The model's scale when `scaled`, else 1; 1 without a model.
Vector3 modelScale(const uModel* model, bool scaled);
f32 largest(const Vector3& v);

// Row-vector form: p.x row0 + p.y row1 + p.z row2 + row3.
Vector3 apply(const Matrix44& m, const Vector3& p);
// A singular frame counts as the identity.
Matrix44 inverseOrIdentity(const Matrix44& m);
// A value brought back out of a scale; a zero scale leaves it as it is.
f32 unscaled(f32 value, f32 scale);
Vector3 scaledBy(const Vector3& v, const Vector3& scale);
Vector3 unscaledBy(const Vector3& v, const Vector3& scale);

Vector3 toWorld(Follow how, const Matrix44& frame, const Vector3& p);
// Back into the frame: a placed point comes back as the origin.
Vector3 toLocal(Follow how, const Matrix44& frame, const Vector3& p);
// A box's frame carried the same way; a placed box keeps its rotation.
Matrix44 coordToWorld(Follow how, const Matrix44& frame, const Matrix44& coord);
// `local` is what a box left as it is keeps; a placed box keeps its rotation at the origin.
Matrix44 coordToLocal(Follow how, const Matrix44& frame, const Matrix44& world, const Matrix44& local);

// What a world getter gives without a local shape (a small one) or for a local shape of another
// kind (a unit one).
SphereRecord defaultSphere(const DvGeometry* local);
CapsuleRecord defaultCapsule(const DvGeometry* local);
ObbRecord defaultOBB(const DvGeometry* local);
CylinderRecord defaultCylinder(const DvGeometry* local);

template <class Shape, class Geometry> Shape* shapeOf(Geometry* g, u32 type) {
    return g && g->mType == type ? static_cast<Shape*>(g) : nullptr;
}

AabbRecord sphereBox(const SphereRecord& s);
AabbRecord boxOfEnds(const Vector3& a, const Vector3& b, f32 r);
AabbRecord obbBox(const ObbRecord& b);

// A fresh world shape of the local shape's class, a copy of it; null without one.
DvGeometry* worldCopyOf(const DvGeometry* local);
// The world shape of a copied entry: of the other's local class, its world shape's values (its
// local ones when it has none).
void copyWorldShape(DvGeometry*& world, const DvGeometry* otherLocal, const DvGeometry* otherWorld);
// An owned object copied into one of its own class (values only), else replaced by a clone: a
// pointer copied would leave two owners freeing one object.
void copyOwnedObject(DvObject*& target, DvObject* source, u32 copySkip, u32 cloneSkip);
// The object's entries, shown on the owner's list page and never saved with it.
void appendShownEntries(DvPropertyList* list, DvObject* object);
// The world sweep starts again at `at`.
void restartSweep(DvGeometry* world, const Vector3& at, Vector3& beforePos);

// The world shape of `entry` written from its world getters (`Swept` for the swept sphere, whose
// previous world position is kept first); other kinds copy the local shape.
template <class Entry, CapsuleRecord (Entry::*Swept)() const>
void writeWorldShape(Entry& entry, DvGeometry* world) {
    switch (entry.mpGeometry->mType) {
    case GeomType::Sphere:
        static_cast<DvGeomSphere*>(world)->mSphere = entry.getWorldSphere();
        break;
    case GeomType::Capsule:
        static_cast<DvGeomCapsule*>(world)->mCapsule = entry.getWorldCapsule();
        break;
    case GeomType::OBB:
        static_cast<DvGeomOBB*>(world)->mOBB = entry.getWorldOBB();
        break;
    case GeomType::Cylinder:
        static_cast<DvGeomCylinder*>(world)->mCylinder = entry.getWorldCylinder();
        break;
    case GeomType::LineSweptSphere: {
        auto* swept = static_cast<DvGeomLineSweptSphere*>(world);
        entry.mBeforeAttachPos0 = swept->mCapsule.p1;
        swept->mCapsule = (entry.*Swept)();
        break;
    }
    default:
        world->copyFrom(entry.mpGeometry);
        entry.nCollision::cGeometry::updateBounds();
        break;
    }
}

// The entry's box from its world getters, computed afresh.
template <class Entry, CapsuleRecord (Entry::*Swept)() const> void updateWorldBounds(Entry& entry) {
    if (!entry.mpGeometry)
        return;
    AabbRecord& box = entry.mGeometryAABB;
    switch (entry.mpGeometry->mType) {
    case GeomType::Sphere:
        box = sphereBox(entry.getWorldSphere());
        break;
    case GeomType::Capsule: {
        const CapsuleRecord c = entry.getWorldCapsule();
        box = boxOfEnds(c.p0, c.p1, c.r);
        break;
    }
    case GeomType::LineSweptSphere: {
        const CapsuleRecord c = (entry.*Swept)();
        box = boxOfEnds(c.p0, c.p1, c.r);
        break;
    }
    case GeomType::Cylinder: {
        const CylinderRecord y = entry.getWorldCylinder();
        box = boxOfEnds(y.p0, y.p1, y.r);
        break;
    }
    case GeomType::OBB:
        box = obbBox(entry.getWorldOBB());
        break;
    default:
        entry.nCollision::cGeometry::updateBounds();
        break;
    }
    box.minpos.w = box.maxpos.w = 0.0f;
}

} // namespace nAttached
