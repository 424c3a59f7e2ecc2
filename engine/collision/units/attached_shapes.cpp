/*
 * Carries the points, frames and boxes of collision shapes between a model's space and the world,
 * and looks after the world copies of those shapes. Matrices act on row vectors, with the position
 * in row 3, and a Follow value selects how much of a frame applies. Local data goes out through
 * toWorld or coordToWorld, comes back through toLocal or coordToLocal, and the resulting world
 * records are turned into axis-aligned boxes. The copy helpers work on owned pointers: they reuse
 * an object when its class id matches and otherwise delete and replace it.
 */
#include "engine/collision/units/attached_shapes.h"

#include "engine/collision/object_copy.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/model_unit.h"

#include <algorithm>
#include <cfloat>

namespace nAttached {

namespace {

Matrix44 identity() {
    return Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

Vector3 vec(f32 x, f32 y, f32 z) {
    return Vector3{x, y, z, 0.0f};
}

Vector3 position(const Matrix44& m) {
    return vec(m.m[3][0], m.m[3][1], m.m[3][2]);
}

// Takes the matrix by value, so the caller's stays as it was; the rotation rows and the fourth
// column are kept.
Matrix44 withPosition(Matrix44 m, const Vector3& t) {
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    return m;
}

} // namespace

// Row i is where axis i goes, which holds for a quaternion of unit length. With q = (0, 0, 0.7071,
// 0.7071), a quarter turn about z, row 0 is (0, 1, 0): x turns to y. Taking the rotation from
// mQuat, and from mWmat the position alone, keeps any scale in mWmat out.
Matrix44 modelFrame(const uModel& model) {
    const Vector4& q = model.mQuat;
    const f32 x = q.x, y = q.y, z = q.z, w = q.w;
    const Vector3 t = position(model.mWmat);
    return Matrix44{{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0},
                     {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0},
                     {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0},
                     {t.x, t.y, t.z, 1}}};
}

Vector3 modelScale(const uModel* model, bool scaled) {
    if (!model || !scaled)
        return vec(1, 1, 1);
    return vec(model->mScale.x, model->mScale.y, model->mScale.z);
}

f32 largest(const Vector3& v) {
    return std::max(v.x, std::max(v.y, v.z));
}

Vector3 apply(const Matrix44& m, const Vector3& p) {
    return vec(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
               p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
               p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

Matrix44 inverseOrIdentity(const Matrix44& m) {
    Matrix44 r;
    return invert(m, r) ? r : identity();
}

f32 unscaled(f32 value, f32 scale) {
    return scale != 0.0f ? value / scale : value;
}

Vector3 scaledBy(const Vector3& v, const Vector3& scale) {
    return vec(v.x * scale.x, v.y * scale.y, v.z * scale.z);
}

Vector3 unscaledBy(const Vector3& v, const Vector3& scale) {
    return vec(unscaled(v.x, scale.x), unscaled(v.y, scale.y), unscaled(v.z, scale.z));
}

// With a frame at (10, 0, 0) turned a quarter about z, the point (1, 0, 0) becomes (10, 1, 0) for
// Frame, (11, 0, 0) for Offset, (10, 0, 0) for Place and stays (1, 0, 0) for AsIs.
Vector3 toWorld(Follow how, const Matrix44& frame, const Vector3& p) {
    switch (how) {
    case Follow::Frame:
        return apply(frame, p);
    case Follow::Offset: {
        const Vector3 t = position(frame);
        return vec(p.x + t.x, p.y + t.y, p.z + t.z);
    }
    case Follow::Place:
        return position(frame);
    default:
        return vec(p.x, p.y, p.z);
    }
}

// Undoes toWorld for Offset, and for Frame when the frame can be inverted. Place cannot be undone,
// since toWorld dropped the point.
Vector3 toLocal(Follow how, const Matrix44& frame, const Vector3& p) {
    switch (how) {
    case Follow::Frame:
        return apply(inverseOrIdentity(frame), p);
    case Follow::Offset: {
        const Vector3 t = position(frame);
        return vec(p.x - t.x, p.y - t.y, p.z - t.z);
    }
    case Follow::Place:
        return vec(0, 0, 0);
    default:
        return vec(p.x, p.y, p.z);
    }
}

Matrix44 coordToWorld(Follow how, const Matrix44& frame, const Matrix44& coord) {
    switch (how) {
    case Follow::Frame:
        // A row vector meets the left factor first: the box's own frame applies, then the attach
        // frame.
        return multiply(coord, frame);
    case Follow::Offset:
        return withPosition(coord, toWorld(how, frame, position(coord)));
    case Follow::Place:
        return withPosition(coord, position(frame));
    default:
        return coord;
    }
}

Matrix44 coordToLocal(Follow how, const Matrix44& frame, const Matrix44& world, const Matrix44& local) {
    switch (how) {
    case Follow::Frame:
        return multiply(world, inverseOrIdentity(frame));
    case Follow::Offset:
        return withPosition(world, toLocal(how, frame, position(world)));
    case Follow::Place:
        // The rotation is taken from `local`, so one set in `world` is not carried back.
        return withPosition(local, vec(0, 0, 0));
    default:
        return local;
    }
}

SphereRecord defaultSphere(const DvGeometry* local) {
    return {Float3{0, 0, 0}, local ? 1.0f : 0.1f};
}

CapsuleRecord defaultCapsule(const DvGeometry* local) {
    return {vec(0, 0, 0), vec(1, 1, 1), local ? 1.0f : 0.1f};
}

ObbRecord defaultOBB(const DvGeometry* local) {
    ObbRecord out{};
    out.coord = identity();
    const f32 e = local ? 1.0f : 0.1f;
    out.extent = vec(e, e, e);
    return out;
}

CylinderRecord defaultCylinder(const DvGeometry* local) {
    CylinderRecord out{};
    out.p0 = vec(0, 0, 0);
    out.p1 = vec(1, 1, 1);
    out.r = local ? 1.0f : 0.1f;
    return out;
}

AabbRecord sphereBox(const SphereRecord& s) {
    return {vec(s.pos.x - s.r, s.pos.y - s.r, s.pos.z - s.r),
            vec(s.pos.x + s.r, s.pos.y + s.r, s.pos.z + s.r)};
}

// Pads the ends by r on every axis: (0, 0, 0) and (2, 0, 0) with r = 1 give (-1, -1, -1) to (3, 1,
// 1). That fits a capsule exactly; for a cylinder it reaches past the flat ends.
AabbRecord boxOfEnds(const Vector3& a, const Vector3& b, f32 r) {
    return {vec(std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::min(a.z, b.z) - r),
            vec(std::max(a.x, b.x) + r, std::max(a.y, b.y) + r, std::max(a.z, b.z) + r)};
}

AabbRecord obbBox(const ObbRecord& b) {
    // Starts inside out, so the first corner sets both limits.
    AabbRecord box{vec(FLT_MAX, FLT_MAX, FLT_MAX), vec(-FLT_MAX, -FLT_MAX, -FLT_MAX)};
    for (int k = 0; k < 8; ++k) {
        // The three bits of k choose the signs: k = 5 gives (+x, -y, +z).
        const Vector3 corner = vec(k & 1 ? b.extent.x : -b.extent.x, k & 2 ? b.extent.y : -b.extent.y,
                                   k & 4 ? b.extent.z : -b.extent.z);
        const Vector3 p = apply(b.coord, corner);
        box.minpos =
            vec(std::min(box.minpos.x, p.x), std::min(box.minpos.y, p.y), std::min(box.minpos.z, p.z));
        box.maxpos =
            vec(std::max(box.maxpos.x, p.x), std::max(box.maxpos.y, p.y), std::max(box.maxpos.z, p.z));
    }
    return box;
}

DvGeometry* worldCopyOf(const DvGeometry* local) {
    if (!local)
        return nullptr;
    // Made through the local shape's class record, so the world shape has the same dynamic class;
    // writeWorldShape casts it by the local shape's type. The caller owns the result.
    DvObject* made = local->getDTI()->newInstance();
    if (!made)
        return nullptr;
    auto* world = static_cast<DvGeometry*>(made);
    world->copyFrom(local);
    return world;
}

void copyWorldShape(DvGeometry*& world, const DvGeometry* otherLocal, const DvGeometry* otherWorld) {
    if (!otherLocal) {
        delete world;
        world = nullptr;
        return;
    }
    DvDTI* cls = otherLocal->getDTI();
    // A shape of another class cannot take the values, so it is replaced. If no new one can be
    // made, `world` ends up null and nothing is copied.
    if (!world || world->getDTI()->id() != cls->id()) {
        delete world;
        world = static_cast<DvGeometry*>(cls->newInstance());
    }
    if (world)
        world->copyFrom(otherWorld ? otherWorld : otherLocal);
}

void copyOwnedObject(DvObject*& target, DvObject* source, u32 copySkip, u32 cloneSkip) {
    if (target && source && target->getDTI()->id() == source->getDTI()->id()) {
        // An object given as its own source has its own class id, so it ends here and never
        // reaches the delete below.
        if (target != source)
            nCollisionUtil::copyObject(source, target, false, copySkip);
        return;
    }
    delete target;
    target = source ? nCollisionUtil::cloneObject(source, false, cloneSkip) : nullptr;
}

void appendShownEntries(DvPropertyList* list, DvObject* object) {
    if (!object)
        return;
    // A list of its own, so that the extra flags reach this object's entries and not those already
    // in `list`.
    DvPropertyList own;
    object->registerProperties(&own);
    for (u32 i = 0; i < own.count(); ++i) {
        DvProperty entry = *own.getAt(i);
        // The attributes sit in the upper 16 bits of mFlags.
        entry.mFlags |= (PropertyAttribute::NoBinary | PropertyAttribute::Transient) << 16;
        list->append(entry);
    }
}

// Both capsule ends go to `at`, leaving a sweep of no length, and the radius is kept. A non-null
// `world` must be a swept sphere, as the cast is not checked; `beforePos` is set even without one.
void restartSweep(DvGeometry* world, const Vector3& at, Vector3& beforePos) {
    if (world) {
        auto* swept = static_cast<DvGeomLineSweptSphere*>(world);
        swept->mCapsule.p0 = swept->mCapsule.p1 = at;
    }
    beforePos = at;
}

} // namespace nAttached
