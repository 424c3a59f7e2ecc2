#include "engine/collision/units/geometry_resource.h"

#include "engine/app/shell/system.h"
#include "engine/app/unit/unit.h"
#include "engine/collision/object_copy.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/model/model_unit.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <unordered_set>
#include <vector>

DV_DEFINE_CLASS(rGeometry2::cGeometry)
DV_DEFINE_CLASS(rGeometry2::cGeometryArray)
DV_DEFINE_CLASS(rGeometry2)

using nCollision::kGroupAttributes;
using nCollision::kNeverSerialised;
using nCollision::kNotSerialised;

namespace nCollision {

bool isGeometryStreamClass(const DvDTI* dti, const DvDTI* const* resources) {
    if (!dti || derivesFrom(dti, &cSystem::sDTI) || derivesFrom(dti, &cUnit::sDTI))
        return false;
    if (!derivesFrom(dti, &cResource::sDTI))
        return true;
    for (const DvDTI* const* r = resources; r && *r; ++r)
        if (*r == dti)
            return true;
    return false;
}

} // namespace nCollision

namespace {

constexpr u32 kSerializerObjects = 0x10000;
constexpr u32 kStreamHeaderValue = 0;
constexpr u32 kStreamMode = 0;
// Addons travel in their own object stream, every property included.
constexpr u32 kAddonMode = 2;
// Attributes the clone of an addon skips.
constexpr u32 kCloneSkip = 3;
constexpr u32 kBookkeeping = PropertyAttribute::Bookkeeping;
constexpr u32 kToolOnly = PropertyAttribute::Tool0004;

Matrix44 identity() {
    return Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

Vector3 vec(f32 x, f32 y, f32 z) {
    return Vector3{x, y, z, 0.0f};
}

Vector3 translation(const Matrix44& m) {
    return vec(m.m[3][0], m.m[3][1], m.m[3][2]);
}

// Row-vector form: p.x row0 + p.y row1 + p.z row2 + row3.
Vector3 apply(const Matrix44& m, const Vector3& p) {
    return vec(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
               p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
               p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

// The cofactor inverse; a singular frame counts as the identity.
Matrix44 inverseOrIdentity(const Matrix44& m) {
    Matrix44 r;
    return invert(m, r) ? r : identity();
}

template <class Shape> Shape* shapeOf(DvGeometry* g, u32 type) {
    return g && g->mType == type ? static_cast<Shape*>(g) : nullptr;
}

AabbRecord boxOfEnds(const Vector3& a, const Vector3& b, f32 r) {
    return {vec(std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::min(a.z, b.z) - r),
            vec(std::max(a.x, b.x) + r, std::max(a.y, b.y) + r, std::max(a.z, b.z) + r)};
}

// A value brought back out of a scale; a zero scale leaves it as it is.
f32 unscaled(f32 value, f32 scale) {
    return scale != 0.0f ? value / scale : value;
}

bool userDataClass(const DvDTI* dti, const void*) {
    return nCollision::isUserDataClass(dti);
}

// The addon of an entry or a node: its class id, then (after the record bytes) an object stream of
// its own whose header value is the addon's version.
bool writeAddon(StreamWriter& writer, DvStream& stream, DvObject* addon) {
    if (!addon) {
        writer.writeU32(0);
        return true;
    }
    writer.writeU32(addon->getDTI()->id());
    writer.flush();
    ObjectSerializer serializer(kSerializerObjects);
    return serializer.saveBinary(&stream, nCollisionUtil::getObjectVersion(addon), addon, kAddonMode,
                                 addon->getDTI());
}

bool readAddon(StreamReader& reader, DvStream& stream, DvObject** out) {
    *out = nullptr;
    const u32 id = reader.readU32();
    if (reader.hasReadPastEnd())
        return false;
    if (id == 0)
        return true;
    DvDTI* dti = DvDTI::findById(id);
    // A system, a unit or a resource would be made with effects beyond the object.
    if (!nCollision::isUserDataClass(dti))
        return false;
    DvObject* addon = dti->newInstance();
    if (!addon)
        return false;
    reader.flushUnderlyingStream();
    reader.seek(0, DvStream::kSeekCurrent);
    std::vector<DvObject*> made;
    ObjectSerializer serializer(kSerializerObjects);
    serializer.setClassFilter(&userDataClass, nullptr);
    serializer.setMadeObjects(&made);
    const bool read =
        serializer.loadBinary(&stream, nCollisionUtil::getObjectVersion(addon), addon, kAddonMode) != nullptr;
    nCollision::LoadedObjects loaded;
    loaded.takeMade(made);
    // The addon's own objects, each held once (the stream may name the addon inside itself).
    if (!read || !nCollision::checkOwnedObjects(addon, loaded) || !loaded.allMet()) {
        loaded.made.insert(addon);
        nCollision::discardLoadedObjects({addon}, loaded);
        return false;
    }
    *out = addon;
    return true;
}

// Same class: the values in registration order, an object the addon owns copied into one of its
// own (a pointer copied would leave two addons freeing one object); else a clone replaces it.
void copyAddon(DvObject*& target, DvObject* source) {
    if (target && source && target->getDTI()->id() == source->getDTI()->id()) {
        if (target != source)
            nCollisionUtil::copyObject(source, target, false, 0);
        return;
    }
    delete target;
    target = source ? nCollisionUtil::cloneObject(source, false, kCloneSkip) : nullptr;
}

// The addon's entries, shown on the owner's list page and never saved with it.
void appendAddonEntries(DvPropertyList* list, DvObject* addon) {
    if (!addon)
        return;
    DvPropertyList own;
    addon->registerProperties(&own);
    for (u32 i = 0; i < own.count(); ++i) {
        DvProperty entry = *own.getAt(i);
        entry.mFlags |= (PropertyAttribute::NoBinary | PropertyAttribute::Transient) << 16;
        list->append(entry);
    }
}

using Entry = rGeometry2::cGeometry;

SphereRecord worldSphereValue(Entry* e) {
    return e->getWorldSphere();
}
void setWorldSphereValue(Entry* e, const SphereRecord& s) {
    e->setWorldSphere(s);
}
CapsuleRecord worldCapsuleValue(Entry* e) {
    return e->getWorldCapsule();
}
void setWorldCapsuleValue(Entry* e, const CapsuleRecord& c) {
    e->setWorldCapsule(c);
}
ObbRecord worldOBBValue(Entry* e) {
    return e->getWorldOBB();
}
void setWorldOBBValue(Entry* e, const ObbRecord& b) {
    e->setWorldOBB(b);
}
CylinderRecord worldCylinderValue(Entry* e) {
    return e->getWorldCylinder();
}
void setWorldCylinderValue(Entry* e, const CylinderRecord& y) {
    e->setWorldCylinder(y);
}
// The swept sphere shows its ball at the current position.
SphereRecord worldSweptValue(Entry* e) {
    const CapsuleRecord c = e->getWorldSweptSegment();
    return {Float3{c.p1.x, c.p1.y, c.p1.z}, c.r};
}
void setWorldSweptValue(Entry* e, const SphereRecord& s) {
    e->setWorldSweptSphere(s);
}

} // namespace

// ---- rGeometry2::cGeometry ----

rGeometry2::cGeometry::~cGeometry() {
    delete mpAttachGeometry;
    mpAttachGeometry = nullptr;
    delete mpAddonObject;
    mpAddonObject = nullptr;
}

void rGeometry2::cGeometry::registerProperties(DvPropertyList* list) {
    list->append(
        DvProperty::makeStructural(this, PropertyType::PageBegin, "WorldGeometry", kGroupAttributes));
    switch (geometryType()) {
    case GeomType::Sphere:
        list->append(DvProperty(this, PropertyType::Sphere, "WorldGeometry[Sphere]",
                                propertyGetter<PropertyType::Sphere, &worldSphereValue>(),
                                propertySetter<PropertyType::Sphere, &setWorldSphereValue>(),
                                kNotSerialised));
        break;
    case GeomType::Capsule:
        list->append(DvProperty(this, PropertyType::Capsule, "WorldGeometry[Capsule]",
                                propertyGetter<PropertyType::Capsule, &worldCapsuleValue>(),
                                propertySetter<PropertyType::Capsule, &setWorldCapsuleValue>(),
                                kNotSerialised));
        break;
    case GeomType::OBB:
        list->append(DvProperty(this, PropertyType::Obb, "WorldGeometry[OBB]",
                                propertyGetter<PropertyType::Obb, &worldOBBValue>(),
                                propertySetter<PropertyType::Obb, &setWorldOBBValue>(), kNotSerialised));
        break;
    case GeomType::Cylinder:
        list->append(DvProperty(this, PropertyType::Cylinder, "WorldGeometry[Cylinder]",
                                propertyGetter<PropertyType::Cylinder, &worldCylinderValue>(),
                                propertySetter<PropertyType::Cylinder, &setWorldCylinderValue>(),
                                kNotSerialised));
        break;
    case GeomType::LineSweptSphere:
        list->append(DvProperty(this, PropertyType::Sphere, "WorldGeometry[SweptSphere]",
                                propertyGetter<PropertyType::Sphere, &worldSweptValue>(),
                                propertySetter<PropertyType::Sphere, &setWorldSweptValue>(), kNotSerialised));
        break;
    default:
        break;
    }
    list->append(DvProperty(this, "Scale", PropertyType::Bool, 0, &mScale));
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
    list->append(DvProperty::makeStructural(this, PropertyType::PageBegin, "AttachInfo", kGroupAttributes));
    list->append(DvProperty(this, "mAttachMode", PropertyType::U8, 0, &mAttachMode));
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "Joint", kGroupAttributes));
    list->append(DvProperty(this, "mJointNo0", PropertyType::U8, 0, &mJointNo0));
    list->append(DvProperty(this, "mJointNo1", PropertyType::U8, 0, &mJointNo1));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", kNotSerialised));
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
    list->append(DvProperty::makeStructural(this, PropertyType::PageBegin, "AddonInfo", kGroupAttributes));
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "Addon", kGroupAttributes));
    list->append(DvProperty(this, "mpAddonObject", PropertyType::ClassRef, kToolOnly, &mpAddonObject));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", kNotSerialised));
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
    DvPropertyList base;
    nCollision::cGeometry::registerProperties(&base);
    for (u32 i = 0; i < base.count(); ++i) {
        DvProperty entry = *base.getAt(i);
        if (entry.mName && std::strcmp(entry.mName, "Geometry") == 0)
            entry.mFlags &= ~(kToolOnly << 16);
        list->append(entry);
    }
    list->append(
        DvProperty(this, "mpAttachGeometry", PropertyType::ClassRef, kNotSerialised, &mpAttachGeometry));
    list->append(DvProperty(this, "mpAttachModel", PropertyType::ClassRef,
                            kNotSerialised | PropertyAttribute::ReferenceOnly, &mpAttachModel));
    list->append(
        DvProperty(this, "mBeforeAttachPos0", PropertyType::Vector3, kNeverSerialised, &mBeforeAttachPos0));
    list->append(DvProperty::makeStructural(this, PropertyType::PageBegin, "ListUI(rGeometry2::cGeometry)",
                                            kNotSerialised));
    list->append(DvProperty(this, "Attach", PropertyType::U8, kNotSerialised, &mAttachMode));
    list->append(DvProperty(this, "Jnt0", PropertyType::U8, kNotSerialised, &mJointNo0));
    list->append(DvProperty(this, "Jnt1", PropertyType::U8, kNotSerialised, &mJointNo1));
    appendAddonEntries(list, mpAddonObject);
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
}

Matrix44 rGeometry2::cGeometry::getAttachMatrix(u8 jointNo) const {
    if (!mpAttachModel)
        return identity();
    switch (mAttachMode) {
    case kAttachModel: {
        const Vector4& q = mpAttachModel->mQuat;
        const f32 x = q.x, y = q.y, z = q.z, w = q.w;
        const Vector3 t = translation(mpAttachModel->mWorldMatrix);
        return Matrix44{{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0},
                         {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0},
                         {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0},
                         {t.x, t.y, t.z, 1}}};
    }
    case kAttachJointMove:
    case kAttachJointFrame: {
        const uModel::Joint* joint = mpAttachModel->getJoint(jointNo);
        return joint ? joint->mWorldMatrix : identity();
    }
    default:
        return identity();
    }
}

f32 rGeometry2::cGeometry::getAttachScale() const {
    const Vector3 s = getAttachScaleVector();
    return std::max(s.x, std::max(s.y, s.z));
}

Vector3 rGeometry2::cGeometry::getAttachScaleVector() const {
    if (!mScale || !mpAttachModel)
        return vec(1, 1, 1);
    return vec(mpAttachModel->mScale.x, mpAttachModel->mScale.y, mpAttachModel->mScale.z);
}

Vector3 rGeometry2::cGeometry::follow(const Vector3& p, u8 jointNo) const {
    switch (mAttachMode) {
    case kAttachModel:
    case kAttachJointFrame:
        return apply(getAttachMatrix(jointNo), p);
    case kAttachJointMove: {
        const Vector3 t = translation(getAttachMatrix(jointNo));
        return vec(p.x + t.x, p.y + t.y, p.z + t.z);
    }
    default:
        return vec(p.x, p.y, p.z);
    }
}

Vector3 rGeometry2::cGeometry::unfollow(const Vector3& p, u8 jointNo) const {
    switch (mAttachMode) {
    case kAttachModel:
    case kAttachJointFrame:
        return apply(inverseOrIdentity(getAttachMatrix(jointNo)), p);
    case kAttachJointMove: {
        const Vector3 t = translation(getAttachMatrix(jointNo));
        return vec(p.x - t.x, p.y - t.y, p.z - t.z);
    }
    default:
        return vec(p.x, p.y, p.z);
    }
}

f32 rGeometry2::cGeometry::unscaleRadius(f32 r) const {
    return mScale ? unscaled(r, getAttachScale()) : r;
}

SphereRecord rGeometry2::cGeometry::getWorldSphere() const {
    if (!mpGeometry)
        return {Float3{0, 0, 0}, 0.1f};
    const auto* s = shapeOf<DvGeomSphere>(mpGeometry, GeomType::Sphere);
    if (!s)
        return {Float3{0, 0, 0}, 1.0f};
    if (!mpAttachModel)
        return s->mSphere;
    const Vector3 c = follow(vec(s->mSphere.pos.x, s->mSphere.pos.y, s->mSphere.pos.z), mJointNo0);
    return {Float3{c.x, c.y, c.z}, s->mSphere.r * getAttachScale()};
}

CapsuleRecord rGeometry2::cGeometry::getWorldCapsule() const {
    if (!mpGeometry)
        return {vec(0, 0, 0), vec(1, 1, 1), 0.1f};
    const auto* c = shapeOf<DvGeomCapsule>(mpGeometry, GeomType::Capsule);
    if (!c)
        return {vec(0, 0, 0), vec(1, 1, 1), 1.0f};
    if (!mpAttachModel)
        return c->mCapsule;
    return {follow(c->mCapsule.p0, mJointNo0), follow(c->mCapsule.p1, mJointNo1),
            c->mCapsule.r * getAttachScale()};
}

CylinderRecord rGeometry2::cGeometry::getWorldCylinder() const {
    CylinderRecord out{};
    out.p0 = vec(0, 0, 0);
    out.p1 = vec(1, 1, 1);
    if (!mpGeometry) {
        out.r = 0.1f;
        return out;
    }
    const auto* y = shapeOf<DvGeomCylinder>(mpGeometry, GeomType::Cylinder);
    if (!y) {
        out.r = 1.0f;
        return out;
    }
    out = y->mCylinder;
    if (!mpAttachModel)
        return out;
    // Both ends follow the first joint: the cylinder keeps its shape.
    out.p0 = follow(y->mCylinder.p0, mJointNo0);
    out.p1 = follow(y->mCylinder.p1, mJointNo0);
    out.r = y->mCylinder.r * getAttachScale();
    return out;
}

ObbRecord rGeometry2::cGeometry::getWorldOBB() const {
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
    if (!mpAttachModel)
        return out;
    const Matrix44 m0 = getAttachMatrix(mJointNo0);
    switch (mAttachMode) {
    case kAttachJointMove:
        out.coord.m[3][0] += m0.m[3][0];
        out.coord.m[3][1] += m0.m[3][1];
        out.coord.m[3][2] += m0.m[3][2];
        break;
    case kAttachModel:
    case kAttachJointFrame:
        out.coord = multiply(b->mOBB.coord, m0);
        break;
    default:
        break;
    }
    const Vector3 s = getAttachScaleVector();
    out.extent = vec(out.extent.x * s.x, out.extent.y * s.y, out.extent.z * s.z);
    return out;
}

CapsuleRecord rGeometry2::cGeometry::getWorldSweptSegment() const {
    if (!mpGeometry)
        return {vec(0, 0, 0), vec(1, 1, 1), 0.1f};
    const auto* c = shapeOf<DvGeomLineSweptSphere>(mpGeometry, GeomType::LineSweptSphere);
    if (!c)
        return {vec(0, 0, 0), vec(1, 1, 1), 1.0f};
    if (!mpAttachModel)
        return c->mCapsule;
    const bool attached = mAttachMode <= kAttachJointFrame;
    // The sweep runs from the world position of the previous update.
    const Vector3 from = attached ? mBeforeAttachPos0 : c->mCapsule.p0;
    return {from, follow(c->mCapsule.p1, mJointNo0), c->mCapsule.r * getAttachScale()};
}

void rGeometry2::cGeometry::setWorldSphere(const SphereRecord& world) {
    auto* s = shapeOf<DvGeomSphere>(mpGeometry, GeomType::Sphere);
    if (!s)
        return;
    if (!mpAttachModel) {
        s->mSphere = world;
        return;
    }
    const Vector3 c = unfollow(vec(world.pos.x, world.pos.y, world.pos.z), mJointNo0);
    s->mSphere = {Float3{c.x, c.y, c.z}, unscaleRadius(world.r)};
}

void rGeometry2::cGeometry::setWorldCapsule(const CapsuleRecord& world) {
    auto* c = shapeOf<DvGeomCapsule>(mpGeometry, GeomType::Capsule);
    if (!c)
        return;
    if (!mpAttachModel) {
        c->mCapsule = world;
        return;
    }
    c->mCapsule = {unfollow(world.p0, mJointNo0), unfollow(world.p1, mJointNo1), unscaleRadius(world.r)};
}

void rGeometry2::cGeometry::setWorldCylinder(const CylinderRecord& world) {
    auto* y = shapeOf<DvGeomCylinder>(mpGeometry, GeomType::Cylinder);
    if (!y)
        return;
    if (!mpAttachModel) {
        y->mCylinder = world;
        return;
    }
    y->mCylinder = world;
    y->mCylinder.p0 = unfollow(world.p0, mJointNo0);
    y->mCylinder.p1 = unfollow(world.p1, mJointNo0);
    y->mCylinder.r = unscaleRadius(world.r);
}

void rGeometry2::cGeometry::setWorldOBB(const ObbRecord& world) {
    auto* b = shapeOf<DvGeomOBB>(mpGeometry, GeomType::OBB);
    if (!b)
        return;
    if (!mpAttachModel) {
        b->mOBB = world;
        return;
    }
    ObbRecord local = world;
    const Matrix44 m0 = getAttachMatrix(mJointNo0);
    switch (mAttachMode) {
    case kAttachJointMove:
        local.coord.m[3][0] -= m0.m[3][0];
        local.coord.m[3][1] -= m0.m[3][1];
        local.coord.m[3][2] -= m0.m[3][2];
        break;
    case kAttachModel:
    case kAttachJointFrame:
        local.coord = multiply(world.coord, inverseOrIdentity(m0));
        break;
    default:
        break;
    }
    if (mScale) {
        const Vector3 s = getAttachScaleVector();
        local.extent =
            vec(unscaled(world.extent.x, s.x), unscaled(world.extent.y, s.y), unscaled(world.extent.z, s.z));
    }
    b->mOBB = local;
}

void rGeometry2::cGeometry::setWorldSweptSphere(const SphereRecord& world) {
    auto* c = shapeOf<DvGeomLineSweptSphere>(mpGeometry, GeomType::LineSweptSphere);
    if (!c)
        return;
    const Vector3 centre = vec(world.pos.x, world.pos.y, world.pos.z);
    if (!mpAttachModel) {
        c->mCapsule = {centre, centre, world.r};
        return;
    }
    const Vector3 local = unfollow(centre, mJointNo0);
    c->mCapsule = {local, local, unscaleRadius(world.r)};
}

DvGeometry* rGeometry2::cGeometry::worldShape() {
    if (!mpGeometry)
        return nullptr;
    // The world copy must be of the local shape's class for the writes below.
    if (!mpAttachGeometry || mpAttachGeometry->getDTI() != mpGeometry->getDTI() ||
        mpAttachGeometry->mType != mpGeometry->mType)
        onGeometryChanged();
    return mpAttachGeometry;
}

void rGeometry2::cGeometry::updateWorldGeometry() {
    DvGeometry* world = worldShape();
    if (!world)
        return;
    switch (mpGeometry->mType) {
    case GeomType::Sphere:
        static_cast<DvGeomSphere*>(world)->mSphere = getWorldSphere();
        break;
    case GeomType::Capsule:
        static_cast<DvGeomCapsule*>(world)->mCapsule = getWorldCapsule();
        break;
    case GeomType::OBB:
        static_cast<DvGeomOBB*>(world)->mOBB = getWorldOBB();
        break;
    case GeomType::Cylinder:
        static_cast<DvGeomCylinder*>(world)->mCylinder = getWorldCylinder();
        break;
    case GeomType::LineSweptSphere: {
        auto* swept = static_cast<DvGeomLineSweptSphere*>(world);
        mBeforeAttachPos0 = swept->mCapsule.p1;
        swept->mCapsule = getWorldSweptSegment();
        break;
    }
    default:
        world->copyFrom(mpGeometry);
        nCollision::cGeometry::updateBounds();
        break;
    }
}

void rGeometry2::cGeometry::resetSweptSphere() {
    if (!mpGeometry || mpGeometry->mType != GeomType::LineSweptSphere)
        return;
    const CapsuleRecord now = getWorldSweptSegment();
    if (DvGeometry* world = worldShape()) {
        auto* swept = static_cast<DvGeomLineSweptSphere*>(world);
        swept->mCapsule = {now.p1, now.p1, now.r};
    }
    mBeforeAttachPos0 = now.p1;
}

void rGeometry2::cGeometry::updateBounds() {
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
        const CapsuleRecord c = getWorldSweptSegment();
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
        nCollision::cGeometry::updateBounds();
        break;
    }
    mGeometryAABB.minpos.w = mGeometryAABB.maxpos.w = 0.0f;
}

void rGeometry2::cGeometry::update() {
    if (!isActive())
        return;
    updateWorldGeometry();
    updateBounds();
}

void rGeometry2::cGeometry::setActive(bool active) {
    if (active && !isActive())
        updateWorldGeometry();
    nCollision::cGeometry::setActive(active);
}

void rGeometry2::cGeometry::onGeometryChanged() {
    delete mpAttachGeometry;
    mpAttachGeometry = nullptr;
    if (!mpGeometry)
        return;
    if (DvObject* made = mpGeometry->getDTI()->newInstance()) {
        mpAttachGeometry = static_cast<DvGeometry*>(made);
        mpAttachGeometry->copyFrom(mpGeometry);
    }
}

void rGeometry2::cGeometry::setGeometryType(u32 type) {
    if (mLocalAllocate && mpGeometry && mpGeometry->mType == type) {
        mLocalAllocate = 1;
        return;
    }
    releaseGeometry();
    mpGeometry = createGeometry(type);
    mLocalAllocate = 1;
    onGeometryChanged();
}

void rGeometry2::cGeometry::copyFrom(const nCollision::cObjectBase& source) {
    if (!source.isKindOf(&rGeometry2::cGeometry::sDTI) || &source == this)
        return;
    const auto& other = static_cast<const cGeometry&>(source);
    nCollision::cGeometry::copyFrom(other);
    if (other.mpGeometry) {
        DvDTI* cls = other.mpGeometry->getDTI();
        if (!mpAttachGeometry || mpAttachGeometry->getDTI()->id() != cls->id()) {
            delete mpAttachGeometry;
            mpAttachGeometry = static_cast<DvGeometry*>(cls->newInstance());
        }
        if (mpAttachGeometry)
            mpAttachGeometry->copyFrom(other.mpAttachGeometry ? other.mpAttachGeometry : other.mpGeometry);
    } else {
        delete mpAttachGeometry;
        mpAttachGeometry = nullptr;
    }
    mAttachMode = other.mAttachMode;
    mJointNo0 = other.mJointNo0;
    mJointNo1 = other.mJointNo1;
    mScale = other.mScale;
    copyAddon(mpAddonObject, other.mpAddonObject);
    mpAttachModel = other.mpAttachModel;
}

bool rGeometry2::cGeometry::read(StreamReader& reader, DvStream& stream) {
    delete mpAddonObject;
    mpAddonObject = nullptr;
    if (!nCollision::cGeometry::read(reader, stream))
        return false;
    mAttachMode = reader.readU8();
    mJointNo0 = reader.readU8();
    mJointNo1 = reader.readU8();
    mScale = reader.readU8() == 1 ? 1 : 0;
    return readAddon(reader, stream, &mpAddonObject);
}

bool rGeometry2::cGeometry::write(StreamWriter& writer, DvStream& stream) {
    // A swept sphere is stored as a ball at its current position.
    if (auto* c = shapeOf<DvGeomLineSweptSphere>(mpGeometry, GeomType::LineSweptSphere))
        c->mCapsule.p0 = c->mCapsule.p1;
    if (!nCollision::cGeometry::write(writer, stream))
        return false;
    writer.writeU8(mAttachMode);
    writer.writeU8(mJointNo0);
    writer.writeU8(mJointNo1);
    writer.writeU8(mScale ? 1 : 0);
    return writeAddon(writer, stream, mpAddonObject);
}

// ---- rGeometry2::cGeometryArray ----

rGeometry2::cGeometryArray::cGeometryArray() {
    mpEditClass = &rGeometry2::cGeometry::sDTI;
}

rGeometry2::cGeometryArray::~cGeometryArray() {
    delete mpAddonObject;
    mpAddonObject = nullptr;
}

void rGeometry2::cGeometryArray::registerProperties(DvPropertyList* list) {
    nCollision::cCollisionNode::registerProperties(list);
    list->append(DvProperty(this, "mpAddonObject", PropertyType::ClassRef, kToolOnly, &mpAddonObject));
    list->append(DvProperty::makeStructural(this, PropertyType::PageBegin, "SequenceInfo", kGroupAttributes));
    list->append(DvProperty(this, "mFlgEnableSequence", PropertyType::Bool, 0, &mFlgEnableSequence));
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "Sequence", kGroupAttributes));
    list->append(DvProperty(this, "mMotionListIndex", PropertyType::U8, 0, &mMotionListIndex));
    list->append(DvProperty(this, "mSequenceIndex", PropertyType::U8, 0, &mSequenceIndex));
    list->append(DvProperty(this, "mTargetSequenceBitIndex", PropertyType::U8, 0, &mTargetSequenceBitIndex));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", kNotSerialised));
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
    list->append(DvProperty::makeStructural(this, PropertyType::PageBegin,
                                            "ListUI(rGeometry2::cGeometryArray)", kNotSerialised));
    list->append(DvProperty(this, "UseSequence", PropertyType::Bool, kNotSerialised, &mFlgEnableSequence));
    list->append(DvProperty(this, "Index(Motion)", PropertyType::U8, kNotSerialised, &mMotionListIndex));
    list->append(DvProperty(this, "Index(Sequence)", PropertyType::U8, kNotSerialised, &mSequenceIndex));
    list->append(
        DvProperty(this, "Bit(Sequence)", PropertyType::U8, kNotSerialised, &mTargetSequenceBitIndex));
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
}

rGeometry2::cGeometry* rGeometry2::cGeometryArray::getGeometry(u32 index) const {
    DvObject* entry = mGeometryArray.getAt(index);
    return entry && entry->isKindOf(&rGeometry2::cGeometry::sDTI) ? static_cast<cGeometry*>(entry) : nullptr;
}

DvGeometry* rGeometry2::cGeometryArray::getShape(u32 index) const {
    DvObject* entry = mGeometryArray.getAt(index);
    return entry && entry->isKindOf(&nCollision::cGeometry::sDTI)
               ? static_cast<nCollision::cGeometry*>(entry)->mpGeometry
               : nullptr;
}

DvGeometry* rGeometry2::cGeometryArray::getAttachGeometry(u32 index) const {
    const cGeometry* entry = getGeometry(index);
    return entry ? entry->mpAttachGeometry : nullptr;
}

DvObject* rGeometry2::cGeometryArray::getAddonObject(u32 index) const {
    const cGeometry* entry = getGeometry(index);
    return entry ? entry->mpAddonObject : nullptr;
}

void rGeometry2::cGeometryArray::setAttachModel(uModel* model) {
    markEdited();
    mpAttachModel = model;
    for (u32 i = 0; i < getEntryCount(); ++i)
        if (cGeometry* entry = getGeometry(i))
            entry->mpAttachModel = model;
}

void rGeometry2::cGeometryArray::resetSweptSpheres() {
    markEdited();
    for (u32 i = 0; i < getEntryCount(); ++i)
        if (cGeometry* entry = getGeometry(i))
            entry->resetSweptSphere();
}

bool rGeometry2::cGeometryArray::sequenceBits(u32& bits) {
    uModel* model = mpAttachModel;
    // The index names a bank and a layer: the model has fewer layers than banks.
    if (!model || mMotionListIndex >= uModel::kMotionLayers || !model->mpMotionList[mMotionListIndex])
        return false;
    const uModel::Motion& layer = model->mMotion[mMotionListIndex];
    const f32 frame = layer.mFrame;
    const u32 motionNo = layer.mMotionNo;
    const s32 truncated = static_cast<s32>(frame);
    // A track the layer does not have holds no bits.
    const u32 word = mSequenceIndex < uModel::kSequenceTracks ? layer.mSequence[mSequenceIndex] : 0;
    if (motionNo == mLastMotionNo) {
        if (frame > static_cast<f32>(mLastFrame))
            bits = layer.getSequenceBitsBetween(mSequenceIndex, static_cast<f32>(mLastFrame),
                                                static_cast<f32>(truncated));
        else
            bits = word;
    } else {
        bits = layer.getSequenceBitsBetween(mSequenceIndex, 0.0f, static_cast<f32>(truncated));
    }
    mLastFrame = truncated;
    mLastMotionNo = motionNo;
    return true;
}

void rGeometry2::cGeometryArray::update() {
    u32 bits = 0;
    if (mFlgEnableSequence && sequenceBits(bits))
        setActive(((bits >> (mTargetSequenceBitIndex & 31u)) & 1u) != 0);
    nCollision::cCollisionNode::update();
}

void rGeometry2::cGeometryArray::setActive(bool active) {
    if (active && !isActive())
        for (u32 i = 0; i < getEntryCount(); ++i)
            if (cGeometry* entry = getGeometry(i))
                entry->updateWorldGeometry();
    nCollision::cCollisionNode::setActive(active);
}

void rGeometry2::cGeometryArray::copyNode(const nCollision::cObjectBase& source, bool keepEditClass,
                                          bool copyEntries) {
    if (!source.isKindOf(&rGeometry2::cGeometryArray::sDTI) || &source == this)
        return;
    const auto& other = static_cast<const cGeometryArray&>(source);
    nCollision::cCollisionNode::copyNode(other, keepEditClass, copyEntries);
    copyAddon(mpAddonObject, other.mpAddonObject);
    mFlgEnableSequence = other.mFlgEnableSequence;
    mMotionListIndex = other.mMotionListIndex;
    mSequenceIndex = other.mSequenceIndex;
    mTargetSequenceBitIndex = other.mTargetSequenceBitIndex;
    mLastMotionNo = other.mLastMotionNo;
    mLastFrame = other.mLastFrame;
}

bool rGeometry2::cGeometryArray::read(StreamReader& reader, DvStream& stream) {
    delete mpAddonObject;
    mpAddonObject = nullptr;
    if (!nCollision::cCollisionNode::read(reader, stream))
        return false;
    mFlgEnableSequence = reader.readU8() == 1 ? 1 : 0;
    mMotionListIndex = reader.readU8();
    mSequenceIndex = reader.readU8();
    mTargetSequenceBitIndex = reader.readU8();
    return readAddon(reader, stream, &mpAddonObject);
}

bool rGeometry2::cGeometryArray::write(StreamWriter& writer, DvStream& stream) {
    if (!nCollision::cCollisionNode::write(writer, stream))
        return false;
    writer.writeU8(mFlgEnableSequence ? 1 : 0);
    writer.writeU8(mMotionListIndex);
    writer.writeU8(mSequenceIndex);
    writer.writeU8(mTargetSequenceBitIndex);
    return writeAddon(writer, stream, mpAddonObject);
}

// ---- rGeometry2 ----

namespace {

const DvDTI* const kGeo2Resources[] = {&rGeometry2::sDTI, nullptr};

bool geo2StreamClass(const DvDTI* dti, const void*) {
    return nCollision::isGeometryStreamClass(dti, kGeo2Resources);
}

bool checkNode(const rGeometry2::cGeometryArray* node, nCollision::LoadedObjects& met) {
    if (!met.own(node) || !met.own(node->mpAddonObject))
        return false;
    if (node->mpAddonObject && (!nCollision::isUserDataClass(node->mpAddonObject->getDTI()) ||
                                !nCollision::checkOwnedObjects(node->mpAddonObject, met)))
        return false;
    for (u32 i = 0; i < node->getEntryCount(); ++i) {
        const DvObject* any = node->mGeometryArray.getAt(i);
        if (!any)
            continue;
        if (!any->isKindOf(&rGeometry2::cGeometry::sDTI) || !met.own(any))
            return false;
        const auto* entry = static_cast<const rGeometry2::cGeometry*>(any);
        if (entry->mpGeometry && (!entry->mpGeometry->isKindOf(&DvGeometry::sDTI) || !entry->mLocalAllocate ||
                                  !met.own(entry->mpGeometry)))
            return false;
        if (!met.own(entry->mpAttachGeometry) || !met.own(entry->mpAddonObject))
            return false;
        if (entry->mpAddonObject && (!nCollision::isUserDataClass(entry->mpAddonObject->getDTI()) ||
                                     !nCollision::checkOwnedObjects(entry->mpAddonObject, met)))
            return false;
    }
    return true;
}

} // namespace

rGeometry2::rGeometry2() {
    mAttr = 22;
}

rGeometry2::~rGeometry2() {
    delete mpGeometry;
    mpGeometry = nullptr;
}

void rGeometry2::registerProperties(DvPropertyList* list) {
    cResource::registerProperties(list);
    list->append(DvProperty(this, "mMagic", PropertyType::U32, kBookkeeping, &mMagic));
    list->append(DvProperty(this, "mVersion", PropertyType::U32, kBookkeeping, &mVersion));
    list->append(DvProperty(this, "mpGeometry", PropertyType::ClassRef, kBookkeeping, &mpGeometry));
    list->append(
        DvProperty(this, "mpParentResource", "resource", &mpParentResource, kBookkeeping | kNotSerialised));
}

void rGeometry2::unload() {
    delete mpGeometry;
    mpGeometry = nullptr;
}

bool nCollision::checkLoadedGeometry(const rGeometry2& resource, LoadedObjects& met) {
    const DvObject* node = rawObject(resource.mpGeometry);
    if (!node)
        return true;
    return node->isKindOf(&rGeometry2::cGeometryArray::sDTI) &&
           checkNode(static_cast<const rGeometry2::cGeometryArray*>(node), met);
}

bool rGeometry2::checkLoaded(nCollision::LoadedObjects& loaded) const {
    return nCollision::checkLoadedGeometry(*this, loaded) && loaded.allMet();
}

void rGeometry2::settleLoaded() {
    if (!mpGeometry)
        return;
    mpGeometry->mpAttachModel = nullptr;
    for (u32 i = 0; i < mpGeometry->getEntryCount(); ++i)
        if (cGeometry* entry = mpGeometry->getGeometry(i)) {
            entry->mpAttachModel = nullptr;
            entry->onGeometryChanged();
        }
}

bool rGeometry2::load(DvStream* stream) {
    unload();
    mMagic = 0;
    mVersion = 0;
    if (!stream)
        return false;
    u32 words[2] = {0, 0};
    if (stream->read(words, sizeof words) != sizeof words)
        return false;
    mMagic = words[0];
    mVersion = words[1];
    if (mMagic != kMagic || mVersion != kVersion)
        return false;
    std::vector<DvObject*> made;
    ObjectSerializer serializer(kSerializerObjects);
    serializer.setClassFilter(&geo2StreamClass, nullptr);
    serializer.setMadeObjects(&made);
    const bool read = serializer.loadBinary(stream, kStreamHeaderValue, this, kStreamMode) != nullptr;
    nCollision::LoadedObjects loaded;
    loaded.takeMade(made);
    if (!read || !checkLoaded(loaded)) {
        discardLoaded(loaded);
        return false;
    }
    settleLoaded();
    return true;
}

bool rGeometry2::save(DvStream* stream) {
    if (!mpGeometry || !stream)
        return false;
    mMagic = kMagic;
    mVersion = kVersion;
    const u32 words[2] = {mMagic, mVersion};
    if (stream->write(words, sizeof words) != sizeof words)
        return false;
    ObjectSerializer serializer(kSerializerObjects);
    return serializer.saveBinary(stream, kStreamHeaderValue, this, kStreamMode, nullptr);
}

void rGeometry2::discardLoaded(const nCollision::LoadedObjects& loaded) {
    DvObject* node = nCollision::rawObject(mpGeometry);
    nCollision::clearRawObject(mpGeometry);
    nCollision::discardLoadedObjects({node}, loaded);
}
