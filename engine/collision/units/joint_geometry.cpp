/*
 * Turns a shape stored in local coordinates into its world form and back. A joint entry picks a
 * frame with getAttachMatrix and a way of applying it with following; the getWorld functions run a
 * shape through both, and the setWorld functions undo this so that edited world values land in the
 * local shape. updateWorldGeometry stores the result in mpAttachGeometry, which getWorldCenter
 * reads later. A swept sphere also depends on mBeforeAttachPos0, the world position its sweep
 * starts from. The group hands one model to its entries, switches itself by the motion sequence,
 * and owns a table of ids.
 */
#include "engine/collision/units/joint_geometry.h"

#include "engine/collision/units/attached_shapes.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/model_unit.h"

#include <cmath>
#include <cstring>
#include <new>

DV_DEFINE_CLASS(nCollision::cGeometryJoint)
DV_DEFINE_CLASS(nCollision::cGeometryJointGroup)

namespace nCollision {

namespace {

// Length below which unitOrAsIs does not divide.
constexpr f32 kTiny = 1.1920929e-7f;
// Attributes the copies of a free object skip (the pattern the collision objects copy with).
constexpr u32 kCopySkip = 3;

Matrix44 identity() {
    return Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

// The fourth component is set to 0, and the helpers below build their results through this, so it
// never carries over from their inputs.
Vector3 vec(f32 x, f32 y, f32 z) {
    return Vector3{x, y, z, 0.0f};
}

Vector3 add3(const Vector3& a, const Vector3& b) {
    return vec(a.x + b.x, a.y + b.y, a.z + b.z);
}
Vector3 sub3(const Vector3& a, const Vector3& b) {
    return vec(a.x - b.x, a.y - b.y, a.z - b.z);
}
Vector3 scale3(const Vector3& a, f32 s) {
    return vec(a.x * s, a.y * s, a.z * s);
}
f32 dot3(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Scales to length 1: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A vector shorter than
// kTiny comes back unchanged, so a zero vector stays zero instead of being divided by zero;
// callers must cope with a result that is not of unit length.
Vector3 unitOrAsIs(const Vector3& a) {
    const f32 l = std::sqrt(dot3(a, a));
    return l < kTiny ? a : scale3(a, 1.0f / l);
}

// Drops the fourth column. Row 3 holds the translation, which is how jointPosition uses it.
Vector3 row(const Matrix44& m, int r) {
    return vec(m.m[r][0], m.m[r][1], m.m[r][2]);
}

} // namespace

// ---- cGeometryJoint ----

cGeometryJoint::~cGeometryJoint() {
    // The world shape and the free object belong to the entry. mpModel is only borrowed, so it is
    // not deleted here.
    delete mpAttachGeometry;
    mpAttachGeometry = nullptr;
    delete mpFreeObject;
    mpFreeObject = nullptr;
}

namespace {

constexpr u32 kAccessorTransient = PropertyAttribute::Transient; // the accessor bit comes with the form

// The functions from here on are plain wrappers, because propertyGetter and propertySetter take a
// function's address as a template argument. They add no checks; the members they call deal with a
// missing shape or one of another kind.
u32 jointType(cGeometryJoint* e) {
    return e->geometryType();
}
// Goes through setGeometryType, so choosing another kind in the property list replaces the shape
// and its world copy, while choosing the current kind of an owned shape changes nothing.
void setJointType(cGeometryJoint* e, u32 type) {
    e->setGeometryType(type);
}
u8 attachMode(cGeometryJoint* e) {
    return e->mAttachMode;
}
void setAttachMode(cGeometryJoint* e, u8 mode) {
    e->mAttachMode = mode;
}
SphereRecord worldSphere(cGeometryJoint* e) {
    return e->getWorldSphere();
}
void setWorldSphereValue(cGeometryJoint* e, const SphereRecord& s) {
    e->setWorldSphere(s);
}
CapsuleRecord worldCapsule(cGeometryJoint* e) {
    return e->getWorldCapsule();
}
void setWorldCapsuleValue(cGeometryJoint* e, const CapsuleRecord& c) {
    e->setWorldCapsule(c);
}
ObbRecord worldOBB(cGeometryJoint* e) {
    return e->getWorldOBB();
}
void setWorldOBBValue(cGeometryJoint* e, const ObbRecord& b) {
    e->setWorldOBB(b);
}
CylinderRecord worldCylinder(cGeometryJoint* e) {
    return e->getWorldCylinder();
}
void setWorldCylinderValue(cGeometryJoint* e, const CylinderRecord& y) {
    e->setWorldCylinder(y);
}
// The swept sphere shows its current ball; setting it puts both ends there.
SphereRecord worldSweptBall(cGeometryJoint* e) {
    const CapsuleRecord c = e->getWorldSweptSphere();
    // p1 is the current end of the sweep; p0 is where it started.
    return {Float3{c.p1.x, c.p1.y, c.p1.z}, c.r};
}
void setWorldSweptBall(cGeometryJoint* e, const SphereRecord& s) {
    const Vector3 at{s.pos.x, s.pos.y, s.pos.z, 0.0f};
    e->setWorldSweptSphere({at, at, s.r});
}
Vector3 worldCenter(cGeometryJoint* e) {
    return e->getWorldCenter();
}
void setWorldCenterValue(cGeometryJoint* e, const Vector3& p) {
    e->setWorldCenter(p);
}
} // namespace

// The entries depend on the state at the time of the call: the geometry kind decides which world
// entry appears, and the free object decides what is shown at the end. A list built before the
// kind changed therefore no longer fits. Every page or group opened here must also be closed here,
// in nested order.
void cGeometryJoint::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "ID ", PropertyType::U32, PropertyAttribute::Bookkeeping, &mID));
    // Shown as fixed when the entry holds a shape it does not own, or owns none.
    const bool odd = (mpGeometry && !mLocalAllocate) || (!mpGeometry && mLocalAllocate);
    list->append(DvProperty(this, PropertyType::U32, "Type", propertyGetter<PropertyType::U32, &jointType>(),
                            propertySetter<PropertyType::U32, &setJointType>(),
                            kAccessorTransient | (odd ? PropertyAttribute::Bookkeeping : 0)));
    list->append(DvProperty(this, PropertyType::U8, "mAttachMode",
                            propertyGetter<PropertyType::U8, &attachMode>(),
                            propertySetter<PropertyType::U8, &setAttachMode>(), kAccessorTransient));
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "Joint", kGroupAttributes));
    // The signed joint numbers are exposed through a u32 view, so the default of -1 reads as
    // 4294967295 in the list.
    list->append(DvProperty(this, "mJointNo", PropertyType::U32, PropertyAttribute::Array,
                            reinterpret_cast<u32*>(mJointNo), 2));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", kNotSerialised));
    list->append(
        DvProperty::makeStructural(this, PropertyType::PageBegin, "WorldGeometry", kGroupAttributes));
    // At most one world entry is added, matching the current kind, since the getters of the other
    // kinds would only return default shapes. These entries have no storage of their own: reading
    // computes the world form, and writing maps it back into the local shape.
    switch (geometryType()) {
    case GeomType::Sphere:
        list->append(DvProperty(this, PropertyType::Sphere, "WorldGeometry[Sphere]",
                                propertyGetter<PropertyType::Sphere, &worldSphere>(),
                                propertySetter<PropertyType::Sphere, &setWorldSphereValue>(),
                                kAccessorTransient));
        break;
    case GeomType::Capsule:
        list->append(DvProperty(this, PropertyType::Capsule, "WorldGeometry[Capsule]",
                                propertyGetter<PropertyType::Capsule, &worldCapsule>(),
                                propertySetter<PropertyType::Capsule, &setWorldCapsuleValue>(),
                                kAccessorTransient));
        break;
    case GeomType::OBB:
        list->append(DvProperty(this, PropertyType::Obb, "WorldGeometry[OBB]",
                                propertyGetter<PropertyType::Obb, &worldOBB>(),
                                propertySetter<PropertyType::Obb, &setWorldOBBValue>(), kAccessorTransient));
        break;
    case GeomType::Cylinder:
        list->append(DvProperty(this, PropertyType::Cylinder, "WorldGeometry[Cylinder]",
                                propertyGetter<PropertyType::Cylinder, &worldCylinder>(),
                                propertySetter<PropertyType::Cylinder, &setWorldCylinderValue>(),
                                kAccessorTransient));
        break;
    case GeomType::LineSweptSphere:
        list->append(DvProperty(this, PropertyType::Sphere, "WorldGeometry[SweptSphere]",
                                propertyGetter<PropertyType::Sphere, &worldSweptBall>(),
                                propertySetter<PropertyType::Sphere, &setWorldSweptBall>(),
                                kAccessorTransient));
        break;
    default:
        break;
    }
    list->append(DvProperty(this, PropertyType::Vector3, "WorldCenter",
                            propertyGetter<PropertyType::Vector3, &worldCenter>(),
                            propertySetter<PropertyType::Vector3, &setWorldCenterValue>(),
                            PropertyAttribute::NoBinary | kAccessorTransient));
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
    list->append(DvProperty::makeStructural(this, PropertyType::PageBegin, "FreeInfo", kGroupAttributes));
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "FreeFlag", kGroupAttributes));
    list->append(DvProperty(this, "Free0", PropertyType::U32, 0, &mFree[0]));
    list->append(DvProperty(this, "Free1", PropertyType::U32, 0, &mFree[1]));
    list->append(DvProperty(this, "Free2", PropertyType::U32, 0, &mFree[2]));
    list->append(DvProperty(this, "Free3", PropertyType::U32, 0, &mFree[3]));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", kNotSerialised));
    list->append(DvProperty(this, "mpFreeObject", PropertyType::ClassRef, 0, &mpFreeObject));
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
    // This page stays open to the end of the function; the ListUI page is nested inside it, hence
    // the two PageEnd entries in a row at the bottom.
    list->append(DvProperty::makeStructural(this, PropertyType::PageBegin, "SystemInfo", kNotSerialised));
    // The base entries go into a list of their own first, so that one of them can be altered
    // before it is passed on.
    DvPropertyList base;
    cGeometry::registerProperties(&base);
    for (u32 i = 0; i < base.count(); ++i) {
        DvProperty entry = *base.getAt(i);
        // Attributes sit in the upper half of mFlags here, so the mask clears only 0x00040000 and
        // leaves the other bits alone. The name is tested first because strcmp must not be given
        // null.
        if (entry.mName && std::strcmp(entry.mName, "Geometry") == 0)
            entry.mFlags &= ~(0x0004u << 16);
        list->append(entry);
    }
    // Uses the same accessors as mAttachMode above, but without the transient attribute.
    list->append(DvProperty(this, PropertyType::U8, "mAttachModeIO",
                            propertyGetter<PropertyType::U8, &attachMode>(),
                            propertySetter<PropertyType::U8, &setAttachMode>()));
    list->append(
        DvProperty(this, "mpAttachGeometry", PropertyType::ClassRef, kNotSerialised, &mpAttachGeometry));
    list->append(
        DvProperty(this, "mBeforeAttachPos0", PropertyType::Vector3, kNeverSerialised, &mBeforeAttachPos0));
    list->append(DvProperty::makeStructural(this, PropertyType::PageBegin,
                                            "ListUI(nCollision::cGeometryJoint)", kNotSerialised));
    list->append(DvProperty(this, PropertyType::U8, "Attach", propertyGetter<PropertyType::U8, &attachMode>(),
                            propertySetter<PropertyType::U8, &setAttachMode>(), kAccessorTransient));
    list->append(
        DvProperty(this, "Joint0", PropertyType::U32, kNotSerialised, reinterpret_cast<u32*>(&mJointNo[0])));
    list->append(
        DvProperty(this, "Joint1", PropertyType::U32, kNotSerialised, reinterpret_cast<u32*>(&mJointNo[1])));
    nAttached::appendShownEntries(list, mpFreeObject);
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
}

// Both numbers stand for the model rather than a joint. As mJointNo starts out as -1, a new entry
// follows the model's frame even in the joint modes until a joint number is set.
bool cGeometryJoint::followsModel(s32 number) const {
    return number == -1 || number == -2;
}

// Falls back in steps. Without a model, or from kAttachNone upwards, the frame is the identity;
// kAttachModel and the numbers -1 and -2 give the model's frame; otherwise it is the joint's world
// matrix. A joint that is not found also gives the identity, so jointPosition then returns the
// origin.
Matrix44 cGeometryJoint::getAttachMatrix(s32 number) const {
    if (!mpModel || mAttachMode >= kAttachNone)
        return identity();
    if (mAttachMode == kAttachModel || followsModel(number))
        return nAttached::modelFrame(*mpModel);
    const uModel::Joint* joint = mpModel->getJoint(number);
    return joint ? joint->mWmat : identity();
}

// The scale is kept apart from the attach frame: the getters apply it to radii and extents
// themselves.
Vector3 cGeometryJoint::getModelScale() const {
    return nAttached::modelScale(mpModel, mScaleFlag != 0);
}

// A radius is a single number and cannot take a separate factor for each axis, so the spheres,
// capsules and cylinders use this one value. Boxes use the full vector from getModelScale.
f32 cGeometryJoint::getModelMaxScale() const {
    return nAttached::largest(getModelScale());
}

Vector3 cGeometryJoint::jointPosition(s32 joint) const {
    return row(getAttachMatrix(joint), 3);
}

// Says how the matrix from getAttachMatrix is to be applied, so the two must agree on each mode.
// For example, a cylinder in kAttachSpan gives AsIs and keeps its local form, though
// getAttachMatrix would still return a joint matrix for it.
nAttached::Follow cGeometryJoint::following(u32 type) const {
    using nAttached::Follow;
    switch (mAttachMode) {
    case kAttachModel:
    case kAttachJointFrame:
        return Follow::Frame;
    case kAttachJointOffset:
        return Follow::Offset;
    case kAttachAtJoint:
        return Follow::Place;
    case kAttachSpan:
        // The span belongs to the capsule, whose local ends stand at the joints; a sphere follows
        // joint 0's frame and the other kinds stay as they are.
        if (type == GeomType::Sphere)
            return Follow::Frame;
        return type == GeomType::Capsule ? Follow::Place : Follow::AsIs;
    default:
        return Follow::AsIs;
    }
}

Vector3 cGeometryJoint::follow(nAttached::Follow how, const Vector3& p, s32 joint) const {
    return nAttached::toWorld(how, getAttachMatrix(joint), p);
}

Vector3 cGeometryJoint::unfollow(nAttached::Follow how, const Vector3& world, const Vector3& local,
                                 s32 joint) const {
    return how == nAttached::Follow::AsIs ? local : nAttached::toLocal(how, getAttachMatrix(joint), world);
}

// With a model and a following mode, the centre goes through joint 0's frame and the radius is
// multiplied by the largest scale: a local radius of 0.5 at scale 2 gives 1.0. Without a model, or
// when left as it is, the local sphere is returned with no scaling.
SphereRecord cGeometryJoint::getWorldSphere() const {
    const auto* s = nAttached::shapeOf<DvGeomSphere>(mpGeometry, GeomType::Sphere);
    if (!s)
        return nAttached::defaultSphere(mpGeometry);
    const SphereRecord& local = s->mSphere;
    const nAttached::Follow how = following(GeomType::Sphere);
    if (!mpModel || how == nAttached::Follow::AsIs)
        return local;
    const Vector3 w = follow(how, vec(local.pos.x, local.pos.y, local.pos.z), mJointNo[0]);
    return {Float3{w.x, w.y, w.z}, local.r * getModelMaxScale()};
}

void cGeometryJoint::setWorldSphere(const SphereRecord& world) {
    auto* s = nAttached::shapeOf<DvGeomSphere>(mpGeometry, GeomType::Sphere);
    if (!s)
        return;
    // With no model the getter returns the local shape unchanged, so the world values can be
    // stored directly. The other setters rely on the same rule.
    if (!mpModel) {
        s->mSphere = world;
        return;
    }
    // Unlike the other kinds, a sphere left as it is takes the world centre over.
    const Vector3 local = nAttached::toLocal(following(GeomType::Sphere), getAttachMatrix(mJointNo[0]),
                                             vec(world.pos.x, world.pos.y, world.pos.z));
    s->mSphere = {Float3{local.x, local.y, local.z}, nAttached::unscaled(world.r, getModelMaxScale())};
}

void cGeometryJoint::setWorldCapsule(const CapsuleRecord& world) {
    auto* c = nAttached::shapeOf<DvGeomCapsule>(mpGeometry, GeomType::Capsule);
    if (!c)
        return;
    if (!mpModel) {
        c->mCapsule = world;
        return;
    }
    const nAttached::Follow how = following(GeomType::Capsule);
    CapsuleRecord& local = c->mCapsule;
    // Each end is taken back through its own joint, the mirror of the last return in
    // getWorldCapsule.
    local.p0 = unfollow(how, world.p0, local.p0, mJointNo[0]);
    local.p1 = unfollow(how, world.p1, local.p1, mJointNo[1]);
    local.r = nAttached::unscaled(world.r, getModelMaxScale());
}

void cGeometryJoint::setWorldOBB(const ObbRecord& world) {
    auto* b = nAttached::shapeOf<DvGeomOBB>(mpGeometry, GeomType::OBB);
    if (!b)
        return;
    if (!mpModel) {
        b->mOBB = world;
        return;
    }
    ObbRecord& local = b->mOBB;
    local.coord = nAttached::coordToLocal(following(GeomType::OBB), getAttachMatrix(mJointNo[0]), world.coord,
                                          local.coord);
    // A box has one extent per axis, so each is unscaled by its own component rather than by the
    // largest scale.
    local.extent = nAttached::unscaledBy(world.extent, getModelScale());
}

void cGeometryJoint::setWorldCylinder(const CylinderRecord& world) {
    auto* y = nAttached::shapeOf<DvGeomCylinder>(mpGeometry, GeomType::Cylinder);
    if (!y)
        return;
    if (!mpModel) {
        y->mCylinder = world;
        return;
    }
    const nAttached::Follow how = following(GeomType::Cylinder);
    CylinderRecord& local = y->mCylinder;
    // Both ends use joint 0, as in getWorldCylinder. Taking joint 1 for the second end would make
    // a cylinder that was read and written back change its shape.
    local.p0 = unfollow(how, world.p0, local.p0, mJointNo[0]);
    local.p1 = unfollow(how, world.p1, local.p1, mJointNo[0]);
    local.r = nAttached::unscaled(world.r, getModelMaxScale());
}

void cGeometryJoint::setWorldSweptSphere(const CapsuleRecord& world) {
    auto* c = nAttached::shapeOf<DvGeomLineSweptSphere>(mpGeometry, GeomType::LineSweptSphere);
    if (!c)
        return;
    CapsuleRecord& local = c->mCapsule;
    if (!mpModel) {
        local = world;
    } else {
        // Only p1 is mapped back. With a model, p0 of the world capsule is a past position and has
        // no counterpart in the local shape.
        local.p1 = unfollow(following(GeomType::LineSweptSphere), world.p1, local.p1, mJointNo[0]);
        local.r = nAttached::unscaled(world.r, getModelMaxScale());
    }
    // The local ends are kept equal, so that where the getter returns the local capsule as it is,
    // the result is a ball with no sweep.
    local.p0 = local.p1;
    // The previous position is a world one: the sweep starts again where the shape now stands.
    mBeforeAttachPos0 = world.p1;
}

// Reads the stored world shape instead of computing a new one, so the answer is as old as the last
// updateWorldGeometry. With no world shape it is the origin.
Vector3 cGeometryJoint::getWorldCenter() const {
    if (!mpAttachGeometry)
        return vec(0, 0, 0);
    SphereRecord bound{};
    mpAttachGeometry->getBoundingSphere(&bound);
    return vec(bound.pos.x, bound.pos.y, bound.pos.z);
}

void cGeometryJoint::setWorldCenter(const Vector3& point) {
    if (!mpGeometry || !mpAttachGeometry)
        return;
    // The move is relative. If the stored centre is (1, 0, 0) and the point is (4, 0, 0), the
    // shape is shifted by (3, 0, 0). The shift has to be taken before anything is written, and
    // each case below then reads the world form, adds the shift and writes it back through the
    // matching setter.
    const Vector3 by = sub3(point, getWorldCenter());
    switch (mpGeometry->mType) {
    case GeomType::Sphere: {
        SphereRecord s = getWorldSphere();
        s.pos = Float3{s.pos.x + by.x, s.pos.y + by.y, s.pos.z + by.z};
        setWorldSphere(s);
        break;
    }
    case GeomType::Capsule: {
        CapsuleRecord c = getWorldCapsule();
        c.p0 = add3(c.p0, by);
        c.p1 = add3(c.p1, by);
        setWorldCapsule(c);
        break;
    }
    case GeomType::OBB: {
        ObbRecord b = getWorldOBB();
        // The box's position is row 3 of coord; its rotation rows and its extent stay untouched.
        b.coord.m[3][0] += by.x;
        b.coord.m[3][1] += by.y;
        b.coord.m[3][2] += by.z;
        setWorldOBB(b);
        break;
    }
    case GeomType::Cylinder: {
        CylinderRecord y = getWorldCylinder();
        y.p0 = add3(y.p0, by);
        y.p1 = add3(y.p1, by);
        setWorldCylinder(y);
        break;
    }
    case GeomType::LineSweptSphere: {
        CapsuleRecord c = getWorldSweptSphere();
        c.p0 = add3(c.p0, by);
        c.p1 = add3(c.p1, by);
        // The setter also moves mBeforeAttachPos0 to the new end, so the jump to the new centre is
        // not swept over.
        setWorldSweptSphere(c);
        break;
    }
    default:
        return;
    }
    // Refreshes the stored world shape, from which getWorldCenter takes its answer. This has no
    // effect on an inactive entry.
    updateWorldGeometry();
}

// In kAttachSpan the ends come from the two joints alone and the local ends are not read; only the
// radius is the shape's own. In the other following modes each local end goes through the frame of
// its own joint, so the capsule can stretch and turn as the joints move apart.
CapsuleRecord cGeometryJoint::getWorldCapsule() const {
    const auto* c = nAttached::shapeOf<DvGeomCapsule>(mpGeometry, GeomType::Capsule);
    if (!c)
        return nAttached::defaultCapsule(mpGeometry);
    const CapsuleRecord& local = c->mCapsule;
    const nAttached::Follow how = following(GeomType::Capsule);
    if (!mpModel || how == nAttached::Follow::AsIs)
        return local;
    const f32 r = local.r * getModelMaxScale();
    if (mAttachMode == kAttachSpan) {
        // The ends are pulled in by the radius so that the round caps reach just to the joints.
        // With joints at 0 and 10 on an axis and a radius of 2, the ends are at 2 and 8. If both
        // joints are at one place, u is zero and both ends stay there, which leaves a ball.
        const Vector3 t0 = jointPosition(mJointNo[0]), t1 = jointPosition(mJointNo[1]);
        const Vector3 d = sub3(t1, t0);
        const Vector3 u = unitOrAsIs(d);
        Vector3 p0 = add3(t0, scale3(u, r)), p1 = sub3(t1, scale3(u, r));
        // Ends pulled in past each other: both about the midpoint instead.
        if (dot3(unitOrAsIs(sub3(p1, p0)), u) < 0.0f) {
            // Reached when the joints are closer than twice the radius, which makes the pulled-in
            // ends swap sides. With joints at 0 and 3 and a radius of 2, the ends would be 2 and
            // 1; instead they go one unit to each side of the midpoint 1.5, to 0.5 and 2.5. At
            // exactly twice the radius the ends coincide, the dot product is 0, and this branch is
            // not taken.
            p0 = add3(add3(t0, scale3(d, 0.5f)), scale3(u, -1.0f));
            p1 = add3(sub3(t1, scale3(d, 0.5f)), u);
        }
        return {p0, p1, r};
    }
    return {follow(how, local.p0, mJointNo[0]), follow(how, local.p1, mJointNo[1]), r};
}

ObbRecord cGeometryJoint::getWorldOBB() const {
    const auto* b = nAttached::shapeOf<DvGeomOBB>(mpGeometry, GeomType::OBB);
    if (!b)
        return nAttached::defaultOBB(mpGeometry);
    ObbRecord out = b->mOBB;
    const nAttached::Follow how = following(GeomType::OBB);
    if (!mpModel || how == nAttached::Follow::AsIs)
        return out;
    // Position and rotation come from joint 0's frame, while the size is scaled separately on the
    // next line.
    out.coord = nAttached::coordToWorld(how, getAttachMatrix(mJointNo[0]), b->mOBB.coord);
    out.extent = nAttached::scaledBy(out.extent, getModelScale());
    return out;
}

CylinderRecord cGeometryJoint::getWorldCylinder() const {
    const auto* y = nAttached::shapeOf<DvGeomCylinder>(mpGeometry, GeomType::Cylinder);
    if (!y)
        return nAttached::defaultCylinder(mpGeometry);
    CylinderRecord out = y->mCylinder;
    const nAttached::Follow how = following(GeomType::Cylinder);
    if (!mpModel || how == nAttached::Follow::AsIs)
        return out;
    // Both ends follow the first joint: the cylinder keeps its shape.
    out.p0 = follow(how, y->mCylinder.p0, mJointNo[0]);
    out.p1 = follow(how, y->mCylinder.p1, mJointNo[0]);
    out.r *= getModelMaxScale();
    return out;
}

// p0 is already a world position and must not go through the frame again; only p1 is transformed.
// If the shape stood at (0, 0, 0) and is now at (2, 0, 0), the result is a capsule between those
// points. Reading leaves mBeforeAttachPos0 alone, so repeated calls give the same sweep as long as
// the joint does not move.
CapsuleRecord cGeometryJoint::getWorldSweptSphere() const {
    const auto* c = nAttached::shapeOf<DvGeomLineSweptSphere>(mpGeometry, GeomType::LineSweptSphere);
    if (!c)
        return nAttached::defaultCapsule(mpGeometry);
    const CapsuleRecord& local = c->mCapsule;
    const nAttached::Follow how = following(GeomType::LineSweptSphere);
    if (!mpModel || how == nAttached::Follow::AsIs)
        return local;
    // The sweep covers the motion since the previous update.
    return {mBeforeAttachPos0, follow(how, local.p1, mJointNo[0]), local.r * getModelMaxScale()};
}

// Does nothing unless the entry is active and has both a local and a world shape, so callers may
// use it without testing first. The local shape is only read; the result goes into
// mpAttachGeometry.
void cGeometryJoint::updateWorldGeometry() {
    if (!mpGeometry || !isActive() || !mpAttachGeometry)
        return;
    nAttached::writeWorldShape<cGeometryJoint, &cGeometryJoint::getWorldSweptSphere>(*this, mpAttachGeometry);
}

// Used where the shape may have jumped, such as a change of model or a switch back to active, so
// the jump is not taken for motion. It passes on p1, the place where the shape is now. Kinds
// without a sweep are skipped.
void cGeometryJoint::resetSweep() {
    if (!mpGeometry || mpGeometry->mType != GeomType::LineSweptSphere)
        return;
    nAttached::restartSweep(mpAttachGeometry, getWorldSweptSphere().p1, mBeforeAttachPos0);
}

void cGeometryJoint::updateBounds() {
    nAttached::updateWorldBounds<cGeometryJoint, &cGeometryJoint::getWorldSweptSphere>(*this);
}

// An inactive or empty entry returns early and keeps the world shape and bounds of its last
// update.
void cGeometryJoint::update() {
    if (!mpGeometry || !isActive())
        return;
    updateWorldGeometry();
    updateBounds();
}

void cGeometryJoint::setActive(bool active) {
    const bool wasActive = isActive();
    // Must be set before the call below, because updateWorldGeometry returns at once while the
    // entry is inactive. Only the change from inactive to active refreshes the shape; switching
    // off leaves the last one in place.
    mActive = active ? 1 : 0;
    if (!wasActive && active)
        updateWorldGeometry();
}

// Has to run after each replacement of mpGeometry, since the world shape must be of the same kind
// as the local one. The old world shape is deleted, so pointers to it do not outlive this call.
void cGeometryJoint::onGeometryChanged() {
    delete mpAttachGeometry;
    mpAttachGeometry = nAttached::worldCopyOf(mpGeometry);
}

void cGeometryJoint::setGeometryType(u32 type) {
    // Keeps the shape and its sizes when the kind is unchanged, but only if the entry owns it. A
    // borrowed shape of the same kind is still replaced by an owned one.
    if (mLocalAllocate && mpGeometry && mpGeometry->mType == type)
        return;
    releaseGeometry();
    mpGeometry = createGeometry(type);
    mLocalAllocate = 1;
    // Comes last because it builds the world shape from the new mpGeometry.
    onGeometryChanged();
}

void cGeometryJoint::setFreeObjectClass(DvDTI* dti) {
    // Compares the exact class id, so an object of a derived class does not count as a match and
    // is replaced. Whatever the old object held is lost with it.
    if (dti && mpFreeObject && mpFreeObject->getDTI()->id() == dti->id())
        return;
    delete mpFreeObject;
    mpFreeObject = dti ? dti->newInstance() : nullptr;
}

// Ignores itself and sources of another class. The model pointer is shared with the source, not
// duplicated, while the free object is handled as an owned one. The mFree words are not copied
// here; copyWithOptions does that on request.
void cGeometryJoint::copyFrom(const cObjectBase& source) {
    if (!source.isKindOf(&cGeometryJoint::sDTI) || &source == this)
        return;
    const auto& other = static_cast<const cGeometryJoint&>(source);
    cGeometry::copyFrom(other);
    nAttached::copyWorldShape(mpAttachGeometry, other.mpGeometry, other.mpAttachGeometry);
    mAttachMode = other.mAttachMode;
    mJointNo[0] = other.mJointNo[0];
    mJointNo[1] = other.mJointNo[1];
    mScaleFlag = other.mScaleFlag;
    nAttached::copyOwnedObject(mpFreeObject, other.mpFreeObject, kCopySkip, kCopySkip);
    mpModel = other.mpModel;
}

void cGeometryJoint::copyWithOptions(const cGeometryJoint& other, bool copyFreeWords, bool copyFreeObject) {
    // The entry's own free object is set aside before copyFrom runs, because copyFrom would
    // otherwise overwrite it. Afterwards the copy that came in is deleted and the kept object goes
    // back. This also holds when copyFrom returns early: the pointer is then still null, and
    // deleting null does nothing.
    DvObject* kept = copyFreeObject ? nullptr : mpFreeObject;
    if (!copyFreeObject)
        mpFreeObject = nullptr; // copyFrom brings the other's free object; this one keeps its own
    copyFrom(other);
    if (!copyFreeObject) {
        delete mpFreeObject;
        mpFreeObject = kept;
    }
    if (copyFreeWords)
        std::memcpy(mFree, other.mFree, sizeof(mFree));
}

// ---- cGeometryJointGroup ----

cGeometryJointGroup::cGeometryJointGroup() {
    // jointAt casts the node's entries to this class without a check, so the group must hold
    // nothing else.
    mpEditClass = &cGeometryJoint::sDTI;
}

cGeometryJointGroup::~cGeometryJointGroup() {
    delete mpFreeObject;
    mpFreeObject = nullptr;
    // Resizing to 0 is how the table is freed, because it has to go back to the allocator it came
    // from and cannot simply be deleted.
    resizeUniqueIdTable(0);
    delete mpMotionSequenceSupport;
    mpMotionSequenceSupport = nullptr;
}

namespace {
u32 uniqueId(cGeometryJointGroup* g, u32 index) {
    return g->getUniqueId(index);
}
void setUniqueIdValue(cGeometryJointGroup* g, u32 value, u32 index) {
    g->setUniqueId(value, index);
}
u32 uniqueIdCount(cGeometryJointGroup* g) {
    return g->getUniqueIdCount();
}
void resizeUniqueIds(cGeometryJointGroup* g, u32 count) {
    g->resizeUniqueIdTable(count);
}
} // namespace

void cGeometryJointGroup::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "mpMotionSequenceSupport", PropertyType::ClassRef, 0x0004,
                            &mpMotionSequenceSupport));
    list->append(DvProperty(this, "mpFreeObject", PropertyType::ClassRef, 0x0004, &mpFreeObject));
    list->append(DvProperty::makeStructural(this, PropertyType::PageBegin, "DetailProperty", kNotSerialised));
    list->append(DvProperty(this, "ID ", PropertyType::U32, PropertyAttribute::Bookkeeping, &mID));
    list->append(DvProperty::makeStructural(this, PropertyType::PageBegin, "FreeInfo", kGroupAttributes));
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "FreeFlag", kGroupAttributes));
    list->append(DvProperty(this, "Free0", PropertyType::U32, 0, &mFree[0]));
    list->append(DvProperty(this, "Free1", PropertyType::U32, 0, &mFree[1]));
    list->append(DvProperty(this, "Free2", PropertyType::U32, 0, &mFree[2]));
    list->append(DvProperty(this, "Free3", PropertyType::U32, 0, &mFree[3]));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", kNotSerialised));
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
    list->append(DvProperty::makeStructural(this, PropertyType::PageBegin, "UniqueIDTable", kNotSerialised));
    // An array entry with a count getter and a resizer. Resizing drops the old values and
    // setUniqueId ignores an index beyond the count, so the table must be given its size before
    // its elements are written.
    list->append(DvProperty(this, PropertyType::U32, "UniqueID",
                            propertyGetter<PropertyType::U32, &uniqueId>(),
                            propertySetter<PropertyType::U32, &setUniqueIdValue>(), PropertyAttribute::Array,
                            propertyCountGetter<&uniqueIdCount>(), propertyResizer<&resizeUniqueIds>()));
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
    list->append(DvProperty(this, "mGeometryFreeObjectDTI", PropertyType::Class, 0, &mGeometryFreeObjectDTI));
    // The node's entries go straight into the same list, unlike in cGeometryJoint, and fall inside
    // the DetailProperty page, which is closed by the last line.
    cCollisionNode::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PropertyType::PageBegin, "ListUI", kNotSerialised));
    nAttached::appendShownEntries(list, mpFreeObject);
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
}

// The model's state is tested first, so that the motion sequence is not run on a model that is
// neither just created nor alive. The sequence then decides each frame whether the group is
// active, before the node update runs.
void cGeometryJointGroup::update() {
    if (mpModel && mpModel->getBeFlag() != cUnit::kBeCreated && mpModel->getBeFlag() != cUnit::kBeAlive)
        setModel(nullptr);
    if (mpModel && mpMotionSequenceSupport)
        setActive(mpMotionSequenceSupport->update(mpModel));
    cCollisionNode::update();
}

void cGeometryJointGroup::setActive(bool active) {
    // update passes the sequence's answer every frame; without this test the sweeps would start
    // again each time and cover no motion.
    if (active == isActive())
        return;
    if (active)
        for (u32 i = 0; i < getEntryCount(); ++i)
            if (cGeometryJoint* entry = jointAt(i)) {
                // While the group was off, the previous position may have gone stale. Restarting
                // first keeps the update on the next line from sweeping all the way from there.
                entry->resetSweep();
                entry->updateWorldGeometry();
            }
    mActive = active ? 1 : 0;
}

void cGeometryJointGroup::setModel(uModel* model) {
    if (model == mpModel)
        return;
    // The group borrows the model and never deletes it; null detaches the group and its entries.
    // Each entry holds its own copy of the pointer, so mpModel should be changed through here to
    // keep them in step.
    mpModel = model;
    for (u32 i = 0; i < getEntryCount(); ++i)
        if (cGeometryJoint* entry = jointAt(i)) {
            entry->mpModel = model;
            entry->updateWorldGeometry();
            // The previous position was taken under the old model, so the sweep is started again
            // where the shape stands with the new one.
            entry->resetSweep();
        }
}

// Brings a single entry in line with the group: it gets the group's model and a free object of the
// group's chosen class. An entry that already has an object of that class keeps it, contents
// included.
void cGeometryJointGroup::prepareGeometry(u32 index) {
    if (cGeometryJoint* entry = jointAt(index)) {
        entry->mpModel = mpModel;
        entry->setFreeObjectClass(mGeometryFreeObjectDTI.getRecord());
    }
}

// The entry still owns the returned object, which goes away when the entry is destroyed or given
// another free object class.
DvObject* cGeometryJointGroup::getFreeObjectAt(u32 index) const {
    const cGeometryJoint* entry = jointAt(index);
    return entry ? entry->mpFreeObject : nullptr;
}

// The old values are dropped, not carried over, and the new elements are not filled in here, so
// the caller has to write them. An equal count changes nothing and keeps the values.
void cGeometryJointGroup::resizeUniqueIdTable(u32 count) {
    if (count == mUniqueIdNum)
        return;
    // The table lives in the group class's memory, as the group itself does.
    DvAllocator* allocator = getClassAllocator(&sDTI);
    if (mpUniqueId)
        allocator->free(mpUniqueId);
    mpUniqueId = nullptr;
    // Computed in 64 bits so that a large count cannot wrap: 0x40000000 entries need 0x100000000
    // bytes, which would be 0 in 32 bits, and are refused by the limit below.
    const u64 bytes = static_cast<u64>(count) * sizeof(u32);
    if (count != 0 && bytes <= 0xFFFFFFF0u)
        mpUniqueId = static_cast<u32*>(allocator->allocate(static_cast<u32>(bytes), 16));
    // A refused or failed allocation leaves the count at 0, so a non-zero count always means there
    // is a table. getUniqueId and setUniqueId test only the count and depend on this.
    mUniqueIdNum = mpUniqueId ? count : 0;
}

void cGeometryJointGroup::setUniqueId(u32 value, u32 index) {
    if (index < mUniqueIdNum)
        mpUniqueId[index] = value;
}

// An index out of range gives 0xFFFFFFFF. That value can also be stored in the table, so it does
// not prove that the index was invalid.
u32 cGeometryJointGroup::getUniqueId(u32 index) const {
    return index < mUniqueIdNum ? mpUniqueId[index] : 0xFFFFFFFFu;
}

void cGeometryJointGroup::copyGroup(const cObjectBase& source, bool copyEntries, bool copyFreeWords,
                                    bool copyFreeObject) {
    if (!source.isKindOf(&cGeometryJointGroup::sDTI) || &source == this)
        return;
    const auto& other = static_cast<const cGeometryJointGroup&>(source);
    // The class name in the call bypasses the override of copyNode, which would lead straight back
    // into copyGroup without end.
    cCollisionNode::copyNode(other, true, false);
    // Assigned directly and not through setModel, so no world shapes are refreshed here. Entries
    // copied below take their model pointer from the entry they are copied from.
    mpModel = other.mpModel;
    if (copyFreeObject)
        nAttached::copyOwnedObject(mpFreeObject, other.mpFreeObject, kCopySkip, kCopySkip);
    if (copyEntries) {
        for (u32 i = 0; i < getEntryCount(); ++i) {
            const cGeometryJoint* from = other.jointAt(i);
            if (!from)
                continue;
            // An entry already in the slot is reused and overwritten; a new one is made only for
            // an empty slot. Where the source has no entry, the group's own slot is left as it is.
            cGeometryJoint* mine = jointAt(i);
            if (!mine) {
                mine = new cGeometryJoint;
                if (!mine)
                    continue;
                mGeometryArray.setAt(mine, i);
            }
            mine->copyWithOptions(*from, copyFreeWords, copyFreeObject);
        }
    }
    // If the table cannot be allocated the count becomes 0 and the loop below copies nothing. With
    // equal counts the existing table is kept and its values are overwritten.
    resizeUniqueIdTable(other.mUniqueIdNum);
    for (u32 i = 0; i < mUniqueIdNum; ++i)
        mpUniqueId[i] = i < other.mUniqueIdNum ? other.mpUniqueId[i] : 0xFFFFFFFFu;
}

} // namespace nCollision
