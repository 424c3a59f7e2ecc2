#include "engine/collision/units/joint_geometry.h"

#include "engine/collision/object_copy.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/model_unit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

DV_DEFINE_CLASS(nCollision::cGeometryJoint)
DV_DEFINE_CLASS(nCollision::cGeometryJointGroup)

namespace nCollision {

namespace {

constexpr f32 kTiny = 1.1920929e-7f;
// Attributes the copies of a free object skip (the pattern the collision objects copy with).
constexpr u32 kCopySkip = 3;

Matrix44 identity() {
    return Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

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
Vector3 unitOrAsIs(const Vector3& a) {
    const f32 l = std::sqrt(dot3(a, a));
    return l < kTiny ? a : scale3(a, 1.0f / l);
}

Vector3 row(const Matrix44& m, int r) {
    return vec(m.m[r][0], m.m[r][1], m.m[r][2]);
}

// Row-vector form: p.x row0 + p.y row1 + p.z row2 + row3.
Vector3 apply(const Matrix44& m, const Vector3& p) {
    return vec(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
               p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
               p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

// The general inverse; a singular frame counts as the identity.
Matrix44 inverse(const Matrix44& m) {
    Matrix44 r;
    return invert(m, r) ? r : identity();
}

template <class Shape> const Shape* shapeOf(const DvGeometry* g, u32 type) {
    return g && g->mType == type ? static_cast<const Shape*>(g) : nullptr;
}

AabbRecord boxOfEnds(const Vector3& a, const Vector3& b, f32 r) {
    return {vec(std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::min(a.z, b.z) - r),
            vec(std::max(a.x, b.x) + r, std::max(a.y, b.y) + r, std::max(a.z, b.z) + r)};
}

} // namespace

// ---- cGeometryJoint ----

cGeometryJoint::~cGeometryJoint() {
    delete mpAttachGeometry;
    mpAttachGeometry = nullptr;
    delete mpFreeObject;
    mpFreeObject = nullptr;
}

namespace {

constexpr u32 kAccessorTransient = PropertyAttribute::Transient; // the accessor bit comes with the form

u32 jointType(cGeometryJoint* e) {
    return e->geometryType();
}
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

// The free object's entries, shown on the owner's list page and never saved with it.
void appendFreeObjectEntries(DvPropertyList* list, DvObject* freeObject) {
    if (!freeObject)
        return;
    DvPropertyList own;
    freeObject->registerProperties(&own);
    for (u32 i = 0; i < own.count(); ++i) {
        DvProperty entry = *own.getAt(i);
        entry.mFlags |= (PropertyAttribute::NoBinary | PropertyAttribute::Transient) << 16;
        list->append(entry);
    }
}

} // namespace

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
    list->append(DvProperty(this, "mJointNo", PropertyType::U32, PropertyAttribute::Array,
                            reinterpret_cast<u32*>(mJointNo), 2));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", kNotSerialised));
    list->append(
        DvProperty::makeStructural(this, PropertyType::PageBegin, "WorldGeometry", kGroupAttributes));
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
    list->append(DvProperty::makeStructural(this, PropertyType::PageBegin, "SystemInfo", kNotSerialised));
    DvPropertyList base;
    cGeometry::registerProperties(&base);
    for (u32 i = 0; i < base.count(); ++i) {
        DvProperty entry = *base.getAt(i);
        if (entry.mName && std::strcmp(entry.mName, "Geometry") == 0)
            entry.mFlags &= ~(0x0004u << 16);
        list->append(entry);
    }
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
    appendFreeObjectEntries(list, mpFreeObject);
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
}

bool cGeometryJoint::followsModel(s32 number) const {
    return number == -1 || number == -2;
}

Matrix44 cGeometryJoint::getAttachMatrix(s32 number) const {
    if (!mpModel || mAttachMode >= kAttachNone)
        return identity();
    if (mAttachMode == kAttachModel || followsModel(number)) {
        const Vector4& q = mpModel->mQuat;
        const f32 x = q.x, y = q.y, z = q.z, w = q.w;
        Matrix44 m{{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0},
                    {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0},
                    {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0},
                    {mpModel->mWorldMatrix.m[3][0], mpModel->mWorldMatrix.m[3][1],
                     mpModel->mWorldMatrix.m[3][2], 1}}};
        return m;
    }
    const uModel::Joint* joint = mpModel->getJoint(number);
    return joint ? joint->mWorldMatrix : identity();
}

Vector3 cGeometryJoint::getModelScale() const {
    if (!mpModel || !mScaleFlag)
        return vec(1, 1, 1);
    return vec(mpModel->mScale.x, mpModel->mScale.y, mpModel->mScale.z);
}

f32 cGeometryJoint::getModelMaxScale() const {
    const Vector3 s = getModelScale();
    return std::max(s.x, std::max(s.y, s.z));
}

Vector3 cGeometryJoint::jointPosition(s32 joint) const {
    return row(getAttachMatrix(joint), 3);
}

Vector3 cGeometryJoint::transformed(const Vector3& p, s32 joint) const {
    return apply(getAttachMatrix(joint), p);
}

SphereRecord cGeometryJoint::getWorldSphere() const {
    if (!mpGeometry)
        return {Float3{0, 0, 0}, 0.1f};
    const auto* s = shapeOf<DvGeomSphere>(mpGeometry, GeomType::Sphere);
    if (!s)
        return {Float3{0, 0, 0}, 1.0f};
    const SphereRecord& local = s->mSphere;
    if (!mpModel || mAttachMode >= kAttachNone)
        return local;
    const Vector3 c = vec(local.pos.x, local.pos.y, local.pos.z);
    Vector3 w;
    switch (mAttachMode) {
    case kAttachJointOffset:
        w = add3(c, jointPosition(mJointNo[0]));
        break;
    case kAttachAtJoint:
        w = jointPosition(mJointNo[0]);
        break;
    default:
        w = transformed(c, mJointNo[0]);
        break;
    }
    return {Float3{w.x, w.y, w.z}, local.r * getModelMaxScale()};
}

void cGeometryJoint::setWorldSphere(const SphereRecord& world) {
    auto* s = mpGeometry && mpGeometry->mType == GeomType::Sphere ? static_cast<DvGeomSphere*>(mpGeometry)
                                                                  : nullptr;
    if (!s)
        return;
    if (!mpModel) {
        s->mSphere = world;
        return;
    }
    const Vector3 c = vec(world.pos.x, world.pos.y, world.pos.z);
    Vector3 local;
    switch (mAttachMode) {
    case kAttachJointOffset:
        local = sub3(c, jointPosition(mJointNo[0]));
        break;
    case kAttachAtJoint:
        local = vec(0, 0, 0);
        break;
    default:
        local = apply(inverse(getAttachMatrix(mJointNo[0])), c);
        break;
    }
    const f32 scale = mScaleFlag ? getModelMaxScale() : 1.0f;
    s->mSphere = {Float3{local.x, local.y, local.z}, scale != 0.0f ? world.r / scale : world.r};
}

namespace {

// Radii and extents come back out of the model's scale.
f32 unscaled(f32 value, f32 scale) {
    return scale != 0.0f ? value / scale : value;
}

} // namespace

void cGeometryJoint::setWorldCapsule(const CapsuleRecord& world) {
    auto* c = mpGeometry && mpGeometry->mType == GeomType::Capsule ? static_cast<DvGeomCapsule*>(mpGeometry)
                                                                   : nullptr;
    if (!c)
        return;
    if (!mpModel) {
        c->mCapsule = world;
        return;
    }
    CapsuleRecord& local = c->mCapsule;
    switch (mAttachMode) {
    case kAttachJointOffset:
        local.p0 = sub3(world.p0, jointPosition(mJointNo[0]));
        local.p1 = sub3(world.p1, jointPosition(mJointNo[1]));
        break;
    case kAttachAtJoint:
    case kAttachSpan:
        local.p0 = local.p1 = vec(0, 0, 0);
        break;
    case kAttachModel:
    case kAttachJointFrame:
        local.p0 = apply(inverse(getAttachMatrix(mJointNo[0])), world.p0);
        local.p1 = apply(inverse(getAttachMatrix(mJointNo[1])), world.p1);
        break;
    default:
        break;
    }
    local.r = unscaled(world.r, getModelMaxScale());
}

void cGeometryJoint::setWorldOBB(const ObbRecord& world) {
    auto* b =
        mpGeometry && mpGeometry->mType == GeomType::OBB ? static_cast<DvGeomOBB*>(mpGeometry) : nullptr;
    if (!b)
        return;
    if (!mpModel) {
        b->mOBB = world;
        return;
    }
    ObbRecord& local = b->mOBB;
    switch (mAttachMode) {
    case kAttachJointOffset: {
        const Vector3 t = jointPosition(mJointNo[0]);
        local.coord = world.coord;
        local.coord.m[3][0] -= t.x;
        local.coord.m[3][1] -= t.y;
        local.coord.m[3][2] -= t.z;
        break;
    }
    case kAttachAtJoint:
        local.coord.m[3][0] = local.coord.m[3][1] = local.coord.m[3][2] = 0.0f;
        break;
    case kAttachModel:
    case kAttachJointFrame:
        local.coord = multiply(world.coord, inverse(getAttachMatrix(mJointNo[0])));
        break;
    default:
        break;
    }
    const Vector3 s = getModelScale();
    local.extent =
        vec(unscaled(world.extent.x, s.x), unscaled(world.extent.y, s.y), unscaled(world.extent.z, s.z));
}

void cGeometryJoint::setWorldCylinder(const CylinderRecord& world) {
    auto* y = mpGeometry && mpGeometry->mType == GeomType::Cylinder ? static_cast<DvGeomCylinder*>(mpGeometry)
                                                                    : nullptr;
    if (!y)
        return;
    if (!mpModel) {
        y->mCylinder = world;
        return;
    }
    CylinderRecord& local = y->mCylinder;
    switch (mAttachMode) {
    case kAttachJointOffset:
        local.p0 = sub3(world.p0, jointPosition(mJointNo[0]));
        local.p1 = sub3(world.p1, jointPosition(mJointNo[0]));
        break;
    case kAttachAtJoint:
        local.p0 = local.p1 = vec(0, 0, 0);
        break;
    case kAttachModel:
    case kAttachJointFrame: {
        const Matrix44 back = inverse(getAttachMatrix(mJointNo[0]));
        local.p0 = apply(back, world.p0);
        local.p1 = apply(back, world.p1);
        break;
    }
    default:
        break;
    }
    local.r = unscaled(world.r, getModelMaxScale());
}

void cGeometryJoint::setWorldSweptSphere(const CapsuleRecord& world) {
    auto* c = mpGeometry && mpGeometry->mType == GeomType::LineSweptSphere
                  ? static_cast<DvGeomLineSweptSphere*>(mpGeometry)
                  : nullptr;
    if (!c)
        return;
    CapsuleRecord& local = c->mCapsule;
    if (!mpModel) {
        local = world;
        local.p0 = local.p1;
    } else {
        switch (mAttachMode) {
        case kAttachJointOffset:
            local.p1 = sub3(world.p1, jointPosition(mJointNo[0]));
            break;
        case kAttachAtJoint:
            local.p1 = vec(0, 0, 0);
            break;
        case kAttachModel:
        case kAttachJointFrame:
            local.p1 = apply(inverse(getAttachMatrix(mJointNo[0])), world.p1);
            break;
        default:
            break;
        }
        local.p0 = local.p1;
        local.r = unscaled(world.r, getModelMaxScale());
    }
    // The previous position is a world one: the sweep starts again where the shape now stands.
    mBeforeAttachPos0 = world.p1;
}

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
        setWorldSweptSphere(c);
        break;
    }
    default:
        return;
    }
    updateWorldGeometry();
}

CapsuleRecord cGeometryJoint::getWorldCapsule() const {
    if (!mpGeometry)
        return {vec(0, 0, 0), vec(1, 1, 1), 0.1f};
    const auto* c = shapeOf<DvGeomCapsule>(mpGeometry, GeomType::Capsule);
    if (!c)
        return {vec(0, 0, 0), vec(1, 1, 1), 1.0f};
    const CapsuleRecord& local = c->mCapsule;
    if (!mpModel || mAttachMode >= kAttachNone)
        return local;
    const f32 r = local.r * getModelMaxScale();
    switch (mAttachMode) {
    case kAttachJointOffset:
        return {add3(local.p0, jointPosition(mJointNo[0])), add3(local.p1, jointPosition(mJointNo[1])), r};
    case kAttachAtJoint:
        return {jointPosition(mJointNo[0]), jointPosition(mJointNo[1]), r};
    case kAttachSpan: {
        const Vector3 t0 = jointPosition(mJointNo[0]), t1 = jointPosition(mJointNo[1]);
        const Vector3 d = sub3(t1, t0);
        const Vector3 u = unitOrAsIs(d);
        Vector3 p0 = add3(t0, scale3(u, r)), p1 = sub3(t1, scale3(u, r));
        // Ends pulled in past each other: both about the midpoint instead.
        if (dot3(unitOrAsIs(sub3(p1, p0)), u) < 0.0f) {
            p0 = add3(add3(t0, scale3(d, 0.5f)), scale3(u, -1.0f));
            p1 = add3(sub3(t1, scale3(d, 0.5f)), u);
        }
        return {p0, p1, r};
    }
    default:
        return {transformed(local.p0, mJointNo[0]), transformed(local.p1, mJointNo[1]), r};
    }
}

ObbRecord cGeometryJoint::getWorldOBB() const {
    ObbRecord out{};
    out.coord = identity();
    if (!mpGeometry) {
        out.extent = vec(0.1f, 0.1f, 0.1f);
        return out;
    }
    const auto* b = shapeOf<DvGeomOBB>(mpGeometry, GeomType::OBB);
    if (!b) {
        out.extent = vec(1, 1, 1);
        return out;
    }
    out = b->mOBB;
    if (!mpModel || mAttachMode >= kAttachNone || mAttachMode == kAttachSpan)
        return out;
    switch (mAttachMode) {
    case kAttachJointOffset: {
        const Vector3 t = jointPosition(mJointNo[0]);
        out.coord.m[3][0] += t.x;
        out.coord.m[3][1] += t.y;
        out.coord.m[3][2] += t.z;
        break;
    }
    case kAttachAtJoint: {
        const Vector3 t = jointPosition(mJointNo[0]);
        out.coord.m[3][0] = t.x;
        out.coord.m[3][1] = t.y;
        out.coord.m[3][2] = t.z;
        break;
    }
    default:
        out.coord = multiply(b->mOBB.coord, getAttachMatrix(mJointNo[0]));
        break;
    }
    const Vector3 s = getModelScale();
    out.extent = vec(out.extent.x * s.x, out.extent.y * s.y, out.extent.z * s.z);
    return out;
}

CylinderRecord cGeometryJoint::getWorldCylinder() const {
    CylinderRecord out{};
    if (!mpGeometry) {
        out.p1 = vec(1, 1, 1);
        out.r = 0.1f;
        return out;
    }
    const auto* y = shapeOf<DvGeomCylinder>(mpGeometry, GeomType::Cylinder);
    if (!y) {
        out.p1 = vec(1, 1, 1);
        out.r = 1.0f;
        return out;
    }
    out = y->mCylinder;
    if (!mpModel || mAttachMode >= kAttachSpan)
        return out;
    switch (mAttachMode) {
    case kAttachJointOffset:
        out.p0 = add3(out.p0, jointPosition(mJointNo[0]));
        out.p1 = add3(out.p1, jointPosition(mJointNo[0]));
        break;
    case kAttachAtJoint:
        out.p0 = out.p1 = jointPosition(mJointNo[0]);
        break;
    default:
        out.p0 = transformed(y->mCylinder.p0, mJointNo[0]);
        out.p1 = transformed(y->mCylinder.p1, mJointNo[0]);
        break;
    }
    out.r *= getModelMaxScale();
    return out;
}

CapsuleRecord cGeometryJoint::getWorldSweptSphere() const {
    if (!mpGeometry)
        return {vec(0, 0, 0), vec(1, 1, 1), 0.1f};
    const auto* c = shapeOf<DvGeomLineSweptSphere>(mpGeometry, GeomType::LineSweptSphere);
    if (!c)
        return {vec(0, 0, 0), vec(1, 1, 1), 1.0f};
    const CapsuleRecord& local = c->mCapsule;
    if (!mpModel || mAttachMode >= kAttachSpan)
        return local;
    Vector3 p1;
    switch (mAttachMode) {
    case kAttachJointOffset:
        p1 = add3(local.p1, jointPosition(mJointNo[0]));
        break;
    case kAttachAtJoint:
        p1 = jointPosition(mJointNo[0]);
        break;
    default:
        p1 = transformed(local.p1, mJointNo[0]);
        break;
    }
    // The sweep covers the motion since the previous update.
    return {mBeforeAttachPos0, p1, local.r * getModelMaxScale()};
}

void cGeometryJoint::updateWorldGeometry() {
    if (!mpGeometry || !isActive() || !mpAttachGeometry)
        return;
    switch (mpGeometry->mType) {
    case GeomType::Sphere:
        static_cast<DvGeomSphere*>(mpAttachGeometry)->mSphere = getWorldSphere();
        break;
    case GeomType::Capsule:
        static_cast<DvGeomCapsule*>(mpAttachGeometry)->mCapsule = getWorldCapsule();
        break;
    case GeomType::OBB:
        static_cast<DvGeomOBB*>(mpAttachGeometry)->mOBB = getWorldOBB();
        break;
    case GeomType::Cylinder:
        static_cast<DvGeomCylinder*>(mpAttachGeometry)->mCylinder = getWorldCylinder();
        break;
    case GeomType::LineSweptSphere: {
        auto* world = static_cast<DvGeomLineSweptSphere*>(mpAttachGeometry);
        mBeforeAttachPos0 = world->mCapsule.p1;
        world->mCapsule = getWorldSweptSphere();
        break;
    }
    default:
        mpAttachGeometry->copyFrom(mpGeometry);
        cGeometry::updateBounds();
        break;
    }
}

void cGeometryJoint::resetSweep() {
    if (!mpGeometry || mpGeometry->mType != GeomType::LineSweptSphere)
        return;
    const Vector3 at = getWorldSweptSphere().p1;
    if (mpAttachGeometry) {
        auto* world = static_cast<DvGeomLineSweptSphere*>(mpAttachGeometry);
        world->mCapsule.p0 = world->mCapsule.p1 = at;
    }
    mBeforeAttachPos0 = at;
}

void cGeometryJoint::updateBounds() {
    if (!mpGeometry)
        return;
    switch (mpGeometry->mType) {
    case GeomType::Sphere: {
        const SphereRecord s = getWorldSphere();
        mGeometryAABB = {vec(s.pos.x - s.r, s.pos.y - s.r, s.pos.z - s.r),
                         vec(s.pos.x + s.r, s.pos.y + s.r, s.pos.z + s.r)};
        break;
    }
    case GeomType::Capsule: {
        const CapsuleRecord c = getWorldCapsule();
        mGeometryAABB = boxOfEnds(c.p0, c.p1, c.r);
        break;
    }
    case GeomType::LineSweptSphere: {
        const CapsuleRecord c = getWorldSweptSphere();
        mGeometryAABB = boxOfEnds(c.p0, c.p1, c.r);
        break;
    }
    case GeomType::Cylinder: {
        const CylinderRecord y = getWorldCylinder();
        mGeometryAABB = boxOfEnds(y.p0, y.p1, y.r);
        break;
    }
    case GeomType::OBB: {
        const ObbRecord b = getWorldOBB();
        AabbRecord box{vec(FLT_MAX, FLT_MAX, FLT_MAX), vec(-FLT_MAX, -FLT_MAX, -FLT_MAX)};
        for (int k = 0; k < 8; ++k) {
            const Vector3 corner = vec(k & 1 ? b.extent.x : -b.extent.x, k & 2 ? b.extent.y : -b.extent.y,
                                       k & 4 ? b.extent.z : -b.extent.z);
            const Vector3 p = apply(b.coord, corner);
            box.minpos =
                vec(std::min(box.minpos.x, p.x), std::min(box.minpos.y, p.y), std::min(box.minpos.z, p.z));
            box.maxpos =
                vec(std::max(box.maxpos.x, p.x), std::max(box.maxpos.y, p.y), std::max(box.maxpos.z, p.z));
        }
        mGeometryAABB = box;
        break;
    }
    default:
        cGeometry::updateBounds();
        break;
    }
    mGeometryAABB.minpos.w = mGeometryAABB.maxpos.w = 0.0f;
}

void cGeometryJoint::update() {
    if (!mpGeometry || !isActive())
        return;
    updateWorldGeometry();
    updateBounds();
}

void cGeometryJoint::setActive(bool active) {
    const bool wasActive = isActive();
    mActive = active ? 1 : 0;
    if (!wasActive && active)
        updateWorldGeometry();
}

void cGeometryJoint::onGeometryChanged() {
    delete mpAttachGeometry;
    mpAttachGeometry = nullptr;
    if (!mpGeometry)
        return;
    if (DvObject* made = mpGeometry->getDTI()->newInstance()) {
        mpAttachGeometry = static_cast<DvGeometry*>(made);
        mpAttachGeometry->copyFrom(mpGeometry);
    }
}

void cGeometryJoint::setGeometryType(u32 type) {
    if (mLocalAllocate && mpGeometry && mpGeometry->mType == type)
        return;
    releaseGeometry();
    mpGeometry = createGeometry(type);
    mLocalAllocate = 1;
    onGeometryChanged();
}

void cGeometryJoint::setFreeObjectClass(DvDTI* dti) {
    if (dti && mpFreeObject && mpFreeObject->getDTI()->id() == dti->id())
        return;
    delete mpFreeObject;
    mpFreeObject = dti ? dti->newInstance() : nullptr;
}

void cGeometryJoint::copyFrom(const cObjectBase& source) {
    if (!source.isKindOf(&cGeometryJoint::sDTI) || &source == this)
        return;
    const auto& other = static_cast<const cGeometryJoint&>(source);
    cGeometry::copyFrom(other);
    if (other.mpGeometry) {
        const DvDTI* cls = other.mpGeometry->getDTI();
        if (!mpAttachGeometry || mpAttachGeometry->getDTI()->id() != cls->id()) {
            delete mpAttachGeometry;
            mpAttachGeometry = static_cast<DvGeometry*>(const_cast<DvDTI*>(cls)->newInstance());
        }
        if (mpAttachGeometry)
            mpAttachGeometry->copyFrom(other.mpAttachGeometry ? other.mpAttachGeometry : other.mpGeometry);
    } else {
        delete mpAttachGeometry;
        mpAttachGeometry = nullptr;
    }
    mAttachMode = other.mAttachMode;
    mJointNo[0] = other.mJointNo[0];
    mJointNo[1] = other.mJointNo[1];
    mScaleFlag = other.mScaleFlag;
    if (mpFreeObject && other.mpFreeObject && mpFreeObject->getDTI() == other.mpFreeObject->getDTI()) {
        nCollisionUtil::copyObject(other.mpFreeObject, mpFreeObject, false, kCopySkip);
    } else {
        delete mpFreeObject;
        mpFreeObject =
            other.mpFreeObject ? nCollisionUtil::cloneObject(other.mpFreeObject, false, kCopySkip) : nullptr;
    }
    mpModel = other.mpModel;
}

void cGeometryJoint::copyWithOptions(const cGeometryJoint& other, bool copyFreeWords, bool copyFreeObject) {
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
    mpEditClass = &cGeometryJoint::sDTI;
}

cGeometryJointGroup::~cGeometryJointGroup() {
    delete mpFreeObject;
    mpFreeObject = nullptr;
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
    list->append(DvProperty(this, PropertyType::U32, "UniqueID",
                            propertyGetter<PropertyType::U32, &uniqueId>(),
                            propertySetter<PropertyType::U32, &setUniqueIdValue>(), PropertyAttribute::Array,
                            propertyCountGetter<&uniqueIdCount>(), propertyResizer<&resizeUniqueIds>()));
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
    list->append(DvProperty(this, "mGeometryFreeObjectDTI", PropertyType::Class, 0, &mGeometryFreeObjectDTI));
    cCollisionNode::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PropertyType::PageBegin, "ListUI", kNotSerialised));
    appendFreeObjectEntries(list, mpFreeObject);
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
}

void cGeometryJointGroup::update() {
    if (mpModel && mpModel->getBeFlag() != cUnit::kBeCreated && mpModel->getBeFlag() != cUnit::kBeAlive)
        setModel(nullptr);
    if (mpModel && mpMotionSequenceSupport)
        setActive(mpMotionSequenceSupport->update(mpModel));
    cCollisionNode::update();
}

void cGeometryJointGroup::setActive(bool active) {
    if (active == isActive())
        return;
    if (active)
        for (u32 i = 0; i < getEntryCount(); ++i)
            if (cGeometryJoint* entry = jointAt(i)) {
                entry->resetSweep();
                entry->updateWorldGeometry();
            }
    mActive = active ? 1 : 0;
}

void cGeometryJointGroup::setModel(uModel* model) {
    if (model == mpModel)
        return;
    mpModel = model;
    for (u32 i = 0; i < getEntryCount(); ++i)
        if (cGeometryJoint* entry = jointAt(i)) {
            entry->mpModel = model;
            entry->updateWorldGeometry();
            entry->resetSweep();
        }
}

void cGeometryJointGroup::prepareGeometry(u32 index) {
    if (cGeometryJoint* entry = jointAt(index)) {
        entry->mpModel = mpModel;
        entry->setFreeObjectClass(mGeometryFreeObjectDTI.getRecord());
    }
}

DvObject* cGeometryJointGroup::getFreeObjectAt(u32 index) const {
    const cGeometryJoint* entry = jointAt(index);
    return entry ? entry->mpFreeObject : nullptr;
}

void cGeometryJointGroup::resizeUniqueIdTable(u32 count) {
    if (count == mUniqueIdNum)
        return;
    // The table lives in the group class's memory, as the group itself does.
    DvAllocator* allocator = getClassAllocator(&sDTI);
    if (mpUniqueId)
        allocator->free(mpUniqueId);
    mpUniqueId = nullptr;
    const u64 bytes = static_cast<u64>(count) * sizeof(u32);
    if (count != 0 && bytes <= 0xFFFFFFF0u)
        mpUniqueId = static_cast<u32*>(allocator->allocate(static_cast<u32>(bytes), 16));
    mUniqueIdNum = mpUniqueId ? count : 0;
}

void cGeometryJointGroup::setUniqueId(u32 value, u32 index) {
    if (index < mUniqueIdNum)
        mpUniqueId[index] = value;
}

u32 cGeometryJointGroup::getUniqueId(u32 index) const {
    return index < mUniqueIdNum ? mpUniqueId[index] : 0xFFFFFFFFu;
}

void cGeometryJointGroup::copyGroup(const cObjectBase& source, bool copyEntries, bool copyFreeWords,
                                    bool copyFreeObject) {
    if (!source.isKindOf(&cGeometryJointGroup::sDTI) || &source == this)
        return;
    const auto& other = static_cast<const cGeometryJointGroup&>(source);
    cCollisionNode::copyNode(other, true, false);
    mpModel = other.mpModel;
    if (copyFreeObject) {
        if (mpFreeObject && other.mpFreeObject && mpFreeObject->getDTI() == other.mpFreeObject->getDTI()) {
            nCollisionUtil::copyObject(other.mpFreeObject, mpFreeObject, false, kCopySkip);
        } else {
            delete mpFreeObject;
            mpFreeObject = other.mpFreeObject
                               ? nCollisionUtil::cloneObject(other.mpFreeObject, false, kCopySkip)
                               : nullptr;
        }
    }
    if (copyEntries) {
        for (u32 i = 0; i < getEntryCount(); ++i) {
            const cGeometryJoint* from = other.jointAt(i);
            if (!from)
                continue;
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
    resizeUniqueIdTable(other.mUniqueIdNum);
    for (u32 i = 0; i < mUniqueIdNum; ++i)
        mpUniqueId[i] = i < other.mUniqueIdNum ? other.mpUniqueId[i] : 0xFFFFFFFFu;
}

} // namespace nCollision
