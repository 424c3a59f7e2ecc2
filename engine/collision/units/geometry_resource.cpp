/*
 * Keeps collision shapes as a resource: a node holds an array of entries, and an entry pairs a
 * local shape with a rule for following a model and a world-space copy derived from the two.
 * Loading checks a two-word header, lets the object serializer build the tree under a class
 * filter, then verifies ownership and shape bounds before world copies are built; a failure
 * discards what was made. Once a model is attached through the node, updates rewrite the world
 * copies, and bits of a motion sequence can switch the node on and off. The world-space setters
 * run the same mapping backwards into the local shape. World copies and addons are owned by their
 * entry, while the model pointer is borrowed.
 */
#include "engine/collision/units/geometry_resource.h"

#include "engine/app/shell/system.h"
#include "engine/app/unit/unit.h"
#include "engine/collision/object_copy.h"
#include "engine/collision/units/attached_shapes.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/geometry/coordinate_bound.h"
#include "engine/model/model_unit.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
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

// Decides which classes a stream may create. Systems and units are refused before the list is
// looked at, so listing one would not let it in. A class that is not a resource passes without
// being listed.
bool isGeometryStreamClass(const DvDTI* dti, const DvDTI* const* resources) {
    if (!dti || derivesFrom(dti, &cSystem::sDTI) || derivesFrom(dti, &cUnit::sDTI))
        return false;
    if (!derivesFrom(dti, &cResource::sDTI))
        return true;
    // The list ends with a null pointer, and a null list simply admits no resource. The comparison
    // is by exact class, so a class derived from a listed resource is still refused.
    for (const DvDTI* const* r = resources; r && *r; ++r)
        if (*r == dti)
            return true;
    return false;
}

} // namespace nCollision

namespace {

constexpr u32 kSerializerObjects = 0x10000;
// The load and the save of the resource share this header value and the mode below. Changing
// either one makes existing data unreadable by the matching call.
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

// The fourth component is set to zero, so a vector built from a three-float position carries no
// leftover value into the matrix maths.
Vector3 vec(f32 x, f32 y, f32 z) {
    return Vector3{x, y, z, 0.0f};
}

// Adapts the class test to the callback form of setClassFilter; the context pointer is not used,
// which is why readAddon passes null for it.
bool userDataClass(const DvDTI* dti, const void*) {
    return nCollision::isUserDataClass(dti);
}

// The addon of an entry or a node: its class id, then (after the record bytes) an object stream of
// its own whose header value is the addon's version.
bool writeAddon(StreamWriter& writer, DvStream& stream, DvObject* addon) {
    // A class id of 0 stands for no addon. No object stream follows it, and readAddon stops at the
    // same point.
    if (!addon) {
        writer.writeU32(0);
        return true;
    }
    writer.writeU32(addon->getDTI()->id());
    // The serializer writes to the stream directly, past the writer. Bytes still buffered in the
    // writer have to go out first, or the id would land after the addon's data.
    writer.flush();
    ObjectSerializer serializer(kSerializerObjects);
    return serializer.saveBinary(&stream, nCollisionUtil::getObjectVersion(addon), addon, kAddonMode,
                                 addon->getDTI());
}

// Returns true with a null result when the id is 0, so an absent addon is no error. On failure the
// result is null too, and the caller has nothing to free.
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
    // The serializer reads the stream directly, so the buffering reader has to be brought into
    // step with it first. This is the counterpart of the flush in writeAddon.
    reader.flushUnderlyingStream();
    reader.seek(0, DvStream::kSeekCurrent);
    std::vector<DvObject*> made;
    ObjectSerializer serializer(kSerializerObjects);
    // The test already made on the addon's own class is applied to the objects nested inside it as
    // well.
    serializer.setClassFilter(&userDataClass, nullptr);
    serializer.setMadeObjects(&made);
    const bool read =
        serializer.loadBinary(&stream, nCollisionUtil::getObjectVersion(addon), addon, kAddonMode) != nullptr;
    // The made objects are taken over before the result is looked at, because a read that fails
    // halfway can already have created some of them.
    nCollision::LoadedObjects loaded;
    loaded.takeMade(made);
    // The addon's own objects, each held once (the stream may name the addon inside itself).
    if (!read || !nCollision::checkOwnedObjects(addon, loaded) || !loaded.allMet()) {
        // The addon came from newInstance and not from the serializer, so it is put into the set
        // by hand for the discard to count it among the loaded objects.
        loaded.made.insert(addon);
        nCollision::discardLoadedObjects({addon}, loaded);
        return false;
    }
    *out = addon;
    return true;
}

// Same class: the values in registration order, else a clone replaces it.
void copyAddon(DvObject*& target, DvObject* source) {
    nAttached::copyOwnedObject(target, source, 0, kCloneSkip);
}

using Entry = rGeometry2::cGeometry;

// These free functions give the property templates a plain function to take as an argument. An
// edit of a world value goes through the entry's setter, so it ends up in the local shape.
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
    // The world copy and the addon are the entry's own. The attached model is borrowed and is left
    // alone here.
    delete mpAttachGeometry;
    mpAttachGeometry = nullptr;
    delete mpAddonObject;
    mpAddonObject = nullptr;
}

void rGeometry2::cGeometry::registerProperties(DvPropertyList* list) {
    list->append(
        DvProperty::makeStructural(this, PropertyType::PageBegin, "WorldGeometry", kGroupAttributes));
    // One world property is listed, matching the current shape type, so a list built before a
    // change of type no longer fits the entry. The values are derived from the local shape and the
    // model, hence the flag that keeps them out of the stream.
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
    // The base properties are gathered in a separate list first, so that one of them can be
    // altered on its way into the real list.
    DvPropertyList base;
    nCollision::cGeometry::registerProperties(&base);
    for (u32 i = 0; i < base.count(); ++i) {
        DvProperty entry = *base.getAt(i);
        // Attribute bits sit 16 places up in mFlags, so the mask is shifted before it is cleared.
        // Structural properties may have no name, so the pointer is tested before the compare.
        if (entry.mName && std::strcmp(entry.mName, "Geometry") == 0)
            entry.mFlags &= ~(kToolOnly << 16);
        list->append(entry);
    }
    // The world copy can be rebuilt from the local shape and the model belongs to someone else, so
    // neither is stored. The model is also marked as a mere reference.
    list->append(
        DvProperty(this, "mpAttachGeometry", PropertyType::ClassRef, kNotSerialised, &mpAttachGeometry));
    list->append(DvProperty(this, "mpAttachModel", PropertyType::ClassRef,
                            kNotSerialised | PropertyAttribute::ReferenceOnly, &mpAttachModel));
    list->append(
        DvProperty(this, "mBeforeAttachPos0", PropertyType::Vector3, kNeverSerialised, &mBeforeAttachPos0));
    list->append(DvProperty::makeStructural(this, PropertyType::PageBegin, "ListUI(rGeometry2::cGeometry)",
                                            kNotSerialised));
    // These point at the same fields as mAttachMode, mJointNo0 and mJointNo1 above. They are
    // flagged as not serialised so that a value is stored once, under its long name.
    list->append(DvProperty(this, "Attach", PropertyType::U8, kNotSerialised, &mAttachMode));
    list->append(DvProperty(this, "Jnt0", PropertyType::U8, kNotSerialised, &mJointNo0));
    list->append(DvProperty(this, "Jnt1", PropertyType::U8, kNotSerialised, &mJointNo1));
    nAttached::appendShownEntries(list, mpAddonObject);
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
}

// Gives identity when there is no model, when the mode is not an attaching one and when the model
// lacks the joint, so callers need no test of their own. In kAttachModel the joint number is
// ignored.
Matrix44 rGeometry2::cGeometry::getAttachMatrix(u8 jointNo) const {
    if (!mpAttachModel)
        return identity();
    switch (mAttachMode) {
    case kAttachModel:
        return nAttached::modelFrame(*mpAttachModel);
    case kAttachJointMove:
    case kAttachJointFrame: {
        const uModel::Joint* joint = mpAttachModel->getJoint(jointNo);
        return joint ? joint->mWmat : identity();
    }
    default:
        return identity();
    }
}

// A radius has room for a single factor, so the per-axis scale is reduced to one number here.
// Boxes use the vector form instead.
f32 rGeometry2::cGeometry::getAttachScale() const {
    return nAttached::largest(getAttachScaleVector());
}

Vector3 rGeometry2::cGeometry::getAttachScaleVector() const {
    return nAttached::modelScale(mpAttachModel, mScale != 0);
}

// kAttachJointMove and kAttachJointFrame read the same joint matrix in getAttachMatrix. The
// difference between them is made here, in how that matrix is applied to a point. A mode outside
// the list leaves points as they are.
nAttached::Follow rGeometry2::cGeometry::following() const {
    switch (mAttachMode) {
    case kAttachModel:
    case kAttachJointFrame:
        return nAttached::Follow::Frame;
    case kAttachJointMove:
        return nAttached::Follow::Offset;
    default:
        return nAttached::Follow::AsIs;
    }
}

Vector3 rGeometry2::cGeometry::follow(const Vector3& p, u8 jointNo) const {
    return nAttached::toWorld(following(), getAttachMatrix(jointNo), p);
}

// Must use the same mode and matrix as follow. That pairing is what lets a world value written by
// a setter come back from the matching getter while the model stands still.
Vector3 rGeometry2::cGeometry::unfollow(const Vector3& p, u8 jointNo) const {
    return nAttached::toLocal(following(), getAttachMatrix(jointNo), p);
}

// With scaling switched off the radius is stored as given, without asking the model for its scale.
f32 rGeometry2::cGeometry::unscaleRadius(f32 r) const {
    return mScale ? nAttached::unscaled(r, getAttachScale()) : r;
}

// Sets the pattern for the getters below: a missing shape or one of another type yields a default
// record, and without a model the local values count as world values. Otherwise positions go
// through follow and sizes through the attach scale.
SphereRecord rGeometry2::cGeometry::getWorldSphere() const {
    const auto* s = nAttached::shapeOf<DvGeomSphere>(mpGeometry, GeomType::Sphere);
    if (!s)
        return nAttached::defaultSphere(mpGeometry);
    if (!mpAttachModel)
        return s->mSphere;
    const Vector3 c = follow(vec(s->mSphere.pos.x, s->mSphere.pos.y, s->mSphere.pos.z), mJointNo0);
    // With an attach scale of 2, a local radius of 0.5 becomes a world radius of 1.
    return {Float3{c.x, c.y, c.z}, s->mSphere.r * getAttachScale()};
}

CapsuleRecord rGeometry2::cGeometry::getWorldCapsule() const {
    const auto* c = nAttached::shapeOf<DvGeomCapsule>(mpGeometry, GeomType::Capsule);
    if (!c)
        return nAttached::defaultCapsule(mpGeometry);
    if (!mpAttachModel)
        return c->mCapsule;
    // The two ends can hang on different joints. With mJointNo0 at 3 and mJointNo1 at 4 in a joint
    // mode, p0 moves with joint 3 and p1 with joint 4, so the length changes with the pose.
    return {follow(c->mCapsule.p0, mJointNo0), follow(c->mCapsule.p1, mJointNo1),
            c->mCapsule.r * getAttachScale()};
}

CylinderRecord rGeometry2::cGeometry::getWorldCylinder() const {
    const auto* y = nAttached::shapeOf<DvGeomCylinder>(mpGeometry, GeomType::Cylinder);
    if (!y)
        return nAttached::defaultCylinder(mpGeometry);
    CylinderRecord out = y->mCylinder;
    if (!mpAttachModel)
        return out;
    // Both ends follow the first joint: the cylinder keeps its shape.
    out.p0 = follow(y->mCylinder.p0, mJointNo0);
    out.p1 = follow(y->mCylinder.p1, mJointNo0);
    out.r = y->mCylinder.r * getAttachScale();
    return out;
}

ObbRecord rGeometry2::cGeometry::getWorldOBB() const {
    const auto* b = nAttached::shapeOf<DvGeomOBB>(mpGeometry, GeomType::OBB);
    if (!b)
        return nAttached::defaultOBB(mpGeometry);
    ObbRecord out = b->mOBB;
    if (!mpAttachModel)
        return out;
    out.coord = nAttached::coordToWorld(following(), getAttachMatrix(mJointNo0), b->mOBB.coord);
    // A box can stretch differently along its axes, so its extent takes the scale vector and not
    // the single factor used for radii.
    out.extent = nAttached::scaledBy(out.extent, getAttachScaleVector());
    return out;
}

CapsuleRecord rGeometry2::cGeometry::getWorldSweptSegment() const {
    const auto* c = nAttached::shapeOf<DvGeomLineSweptSphere>(mpGeometry, GeomType::LineSweptSphere);
    if (!c)
        return nAttached::defaultCapsule(mpGeometry);
    if (!mpAttachModel)
        return c->mCapsule;
    // Relies on the order of the mode values: those up to kAttachJointFrame count as attached. An
    // attaching mode added after it would start its sweep from the local p0 instead of the stored
    // world position.
    const bool attached = mAttachMode <= kAttachJointFrame;
    // The sweep runs from the world position of the previous update.
    const Vector3 from = attached ? mBeforeAttachPos0 : c->mCapsule.p0;
    // The start is used as it stands, since mBeforeAttachPos0 is already in world space; passing
    // it through follow would apply the model's movement twice. Only the current end is mapped
    // from local space.
    return {from, follow(c->mCapsule.p1, mJointNo0), c->mCapsule.r * getAttachScale()};
}

// The setters mirror the getters: a shape of another type is left untouched without an error, and
// without a model the world record is stored directly. With a model the record is first taken back
// into local space.
void rGeometry2::cGeometry::setWorldSphere(const SphereRecord& world) {
    auto* s = nAttached::shapeOf<DvGeomSphere>(mpGeometry, GeomType::Sphere);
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
    auto* c = nAttached::shapeOf<DvGeomCapsule>(mpGeometry, GeomType::Capsule);
    if (!c)
        return;
    if (!mpAttachModel) {
        c->mCapsule = world;
        return;
    }
    // Each end is undone with the joint that the getter applies to it. Swapping the joints here
    // would move the capsule on the next read.
    c->mCapsule = {unfollow(world.p0, mJointNo0), unfollow(world.p1, mJointNo1), unscaleRadius(world.r)};
}

void rGeometry2::cGeometry::setWorldCylinder(const CylinderRecord& world) {
    auto* y = nAttached::shapeOf<DvGeomCylinder>(mpGeometry, GeomType::Cylinder);
    if (!y)
        return;
    if (!mpAttachModel) {
        y->mCylinder = world;
        return;
    }
    // The whole record is copied first so that fields other than the ends and the radius carry
    // over, and then those three are replaced by their local values.
    y->mCylinder = world;
    y->mCylinder.p0 = unfollow(world.p0, mJointNo0);
    y->mCylinder.p1 = unfollow(world.p1, mJointNo0);
    y->mCylinder.r = unscaleRadius(world.r);
}

void rGeometry2::cGeometry::setWorldOBB(const ObbRecord& world) {
    auto* b = nAttached::shapeOf<DvGeomOBB>(mpGeometry, GeomType::OBB);
    if (!b)
        return;
    if (!mpAttachModel) {
        b->mOBB = world;
        return;
    }
    ObbRecord local = world;
    local.coord = nAttached::coordToLocal(following(), getAttachMatrix(mJointNo0), world.coord, world.coord);
    // The extent was already copied from the world record, so with scaling off it stays as given.
    if (mScale)
        local.extent = nAttached::unscaledBy(world.extent, getAttachScaleVector());
    b->mOBB = local;
}

// Both ends receive the same point, which leaves a ball with no sweep in the local shape. In an
// attached mode the world sweep still starts at mBeforeAttachPos0, which is not touched here;
// resetSweptSphere deals with that.
void rGeometry2::cGeometry::setWorldSweptSphere(const SphereRecord& world) {
    auto* c = nAttached::shapeOf<DvGeomLineSweptSphere>(mpGeometry, GeomType::LineSweptSphere);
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

// Builds the world copy on demand, when it is absent or no longer matches the local shape. The
// result is null when the entry has no local shape, so callers have to test it.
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
    if (DvGeometry* world = worldShape())
        nAttached::writeWorldShape<cGeometry, &cGeometry::getWorldSweptSegment>(*this, world);
}

// Starts the sweep afresh from the current position, for instance after the model has been moved
// in one jump. Shapes of other types have no sweep and are left alone.
void rGeometry2::cGeometry::resetSweptSphere() {
    if (!mpGeometry || mpGeometry->mType != GeomType::LineSweptSphere)
        return;
    // The segment is read before restartSweep is given mBeforeAttachPos0, because the segment's
    // own start depends on that field.
    const CapsuleRecord now = getWorldSweptSegment();
    DvGeometry* world = worldShape();
    nAttached::restartSweep(world, now.p1, mBeforeAttachPos0);
    // The cast holds because the local shape was tested above and worldShape keeps the copy in the
    // same class.
    if (world)
        static_cast<DvGeomLineSweptSphere*>(world)->mCapsule.r = now.r;
}

void rGeometry2::cGeometry::updateBounds() {
    nAttached::updateWorldBounds<cGeometry, &cGeometry::getWorldSweptSegment>(*this);
}

// An inactive entry is skipped, so its world copy can fall behind the model. setActive makes up
// for that when the entry is switched on again.
void rGeometry2::cGeometry::update() {
    if (!isActive())
        return;
    updateWorldGeometry();
    updateBounds();
}

// The world copy is refreshed on the change from inactive to active, before the flag is set, since
// update passed the entry over in the meantime. Activating an entry that is already active does no
// extra work.
void rGeometry2::cGeometry::setActive(bool active) {
    if (active && !isActive())
        updateWorldGeometry();
    nCollision::cGeometry::setActive(active);
}

// Has to be called whenever mpGeometry is replaced. The old copy is deleted, so pointers obtained
// earlier through getAttachGeometry are dead afterwards.
void rGeometry2::cGeometry::onGeometryChanged() {
    delete mpAttachGeometry;
    mpAttachGeometry = nAttached::worldCopyOf(mpGeometry);
}

// Asking for the type the entry already owns keeps the shape with its values. In other cases the
// old shape is released and a new one made, and the world copy is rebuilt to match it.
void rGeometry2::cGeometry::setGeometryType(u32 type) {
    if (mLocalAllocate && mpGeometry && mpGeometry->mType == type) {
        mLocalAllocate = 1;
        return;
    }
    releaseGeometry();
    mpGeometry = createGeometry(type);
    // Marks the shape as owned by the entry. The load check refuses an entry whose shape lacks
    // this mark.
    mLocalAllocate = 1;
    onGeometryChanged();
}

// A source of another class and the entry itself are ignored. Testing for the entry itself matters
// because the copy releases and replaces owned objects.
void rGeometry2::cGeometry::copyFrom(const nCollision::cObjectBase& source) {
    if (!source.isKindOf(&rGeometry2::cGeometry::sDTI) || &source == this)
        return;
    const auto& other = static_cast<const cGeometry&>(source);
    nCollision::cGeometry::copyFrom(other);
    nAttached::copyWorldShape(mpAttachGeometry, other.mpGeometry, other.mpAttachGeometry);
    mAttachMode = other.mAttachMode;
    mJointNo0 = other.mJointNo0;
    mJointNo1 = other.mJointNo1;
    mScale = other.mScale;
    copyAddon(mpAddonObject, other.mpAddonObject);
    // The model is shared as a borrowed pointer, so both entries follow the same one afterwards,
    // whereas the addon is copied so that the two owners stay separate.
    mpAttachModel = other.mpAttachModel;
}

// Reads in the order used by write: base record, four single bytes, addon. The old addon goes
// first, so a failure in the base record does not leave it attached to new data.
bool rGeometry2::cGeometry::read(StreamReader& reader, DvStream& stream) {
    delete mpAddonObject;
    mpAddonObject = nullptr;
    if (!nCollision::cGeometry::read(reader, stream))
        return false;
    mAttachMode = reader.readU8();
    mJointNo0 = reader.readU8();
    mJointNo1 = reader.readU8();
    // Only the exact value 1 switches scaling on; a stored 2 reads as 0.
    mScale = reader.readU8() == 1 ? 1 : 0;
    return readAddon(reader, stream, &mpAddonObject);
}

// The collapse of a swept sphere is made in the live shape and not in a copy, so after a save the
// local p0 equals p1.
bool rGeometry2::cGeometry::write(StreamWriter& writer, DvStream& stream) {
    // A swept sphere is stored as a ball at its current position.
    if (auto* c = nAttached::shapeOf<DvGeomLineSweptSphere>(mpGeometry, GeomType::LineSweptSphere))
        c->mCapsule.p0 = c->mCapsule.p1;
    if (!nCollision::cGeometry::write(writer, stream))
        return false;
    writer.writeU8(mAttachMode);
    writer.writeU8(mJointNo0);
    writer.writeU8(mJointNo1);
    // A nonzero flag such as 4 is stored as 1, because read takes other values as off.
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
    // Shows the sequence fields a second time under short names. As in the entries, the repeats
    // are not serialised.
    list->append(DvProperty(this, "UseSequence", PropertyType::Bool, kNotSerialised, &mFlgEnableSequence));
    list->append(DvProperty(this, "Index(Motion)", PropertyType::U8, kNotSerialised, &mMotionListIndex));
    list->append(DvProperty(this, "Index(Sequence)", PropertyType::U8, kNotSerialised, &mSequenceIndex));
    list->append(
        DvProperty(this, "Bit(Sequence)", PropertyType::U8, kNotSerialised, &mTargetSequenceBitIndex));
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
}

// Gives null for an empty slot and for an entry of another class, so the loops in this class pass
// over both.
rGeometry2::cGeometry* rGeometry2::cGeometryArray::getGeometry(u32 index) const {
    DvObject* entry = mGeometryArray.getAt(index);
    return entry && entry->isKindOf(&rGeometry2::cGeometry::sDTI) ? static_cast<cGeometry*>(entry) : nullptr;
}

// Accepts the wider base entry class, so it can return a shape where getGeometry returns null. The
// shape is the local one; getAttachGeometry gives the world copy.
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

// Entries compute their world shapes from their own pointer, so the model is handed on to them. An
// entry added later needs another call. The pointers are borrowed and have to be reset before the
// model goes away.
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

// Collects the bits of one sequence track for the frames passed since the previous call. False
// means there is no usable layer; the remembered frame and motion then stay as they were, and
// update leaves the active state alone.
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
        // With the last frame at 10 and the layer now at 12.7, the bits from 10 to 12 are gathered
        // and 12 is remembered, so a short event between two updates is not missed. If the frame
        // stands still or jumps back, say to 3, there is no forward span and the current word is
        // used.
        if (frame > static_cast<f32>(mLastFrame))
            bits = layer.getSequenceBitsBetween(mSequenceIndex, static_cast<f32>(mLastFrame),
                                                static_cast<f32>(truncated));
        else
            bits = word;
    } else {
        // A motion not seen at the last call is scanned from its start. First met at frame 4.6, it
        // covers frames 0 to 4.
        bits = layer.getSequenceBitsBetween(mSequenceIndex, 0.0f, static_cast<f32>(truncated));
    }
    // Whole frames are remembered, so the next span begins exactly where this one ended.
    mLastFrame = truncated;
    mLastMotionNo = motionNo;
    return true;
}

void rGeometry2::cGeometryArray::update() {
    u32 bits = 0;
    // With a bit index of 5, bits of 0x20 switch the node on and bits of 0x10 switch it off. The
    // mask keeps the shift within 32 bits, so an index of 37 tests bit 5 as well.
    if (mFlgEnableSequence && sequenceBits(bits))
        setActive(((bits >> (mTargetSequenceBitIndex & 31u)) & 1u) != 0);
    // The base update comes after the switch, so it works with the state chosen for this frame.
    nCollision::cCollisionNode::update();
}

// When the node wakes up, the world shapes are refreshed for its entries without regard to their
// own active flags, before the node itself becomes active.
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
    // The scan position is copied too, so the copy carries on from the same frame and does not
    // gather the motion's earlier bits again.
    mLastMotionNo = other.mLastMotionNo;
    mLastFrame = other.mLastFrame;
}

// Follows the same order as write and drops the old addon first, as the entries do. The flag is on
// only for a stored 1.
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

// The resource's own class is the one resource a stream may name; the null ends the walk in
// isGeometryStreamClass.
const DvDTI* const kGeo2Resources[] = {&rGeometry2::sDTI, nullptr};

bool geo2StreamClass(const DvDTI* dti, const void*) {
    return nCollision::isGeometryStreamClass(dti, kGeo2Resources);
}

// Walks the loaded tree and reports each owned object to met. An object held by two owners would
// be deleted twice by their destructors, so a refusal from met fails the whole load.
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
        // The class is tested before the cast below, because the objects were chosen by the stream
        // and the type of the array slot proves nothing about them. Empty slots were passed over
        // above and are allowed.
        if (!any->isKindOf(&rGeometry2::cGeometry::sDTI) || !met.own(any))
            return false;
        const auto* entry = static_cast<const rGeometry2::cGeometry*>(any);
        // The shape must really be a geometry and must be marked as owned by its entry.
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

// Also runs at the start of load, so loading into a filled resource replaces its contents. The
// pointer is cleared, which makes a second call or a later destructor harmless.
void rGeometry2::unload() {
    delete mpGeometry;
    mpGeometry = nullptr;
}

// The node is fetched as a plain object, since the stream may have put another class behind the
// pointer, and is cast once its class is known. A resource without a node passes.
bool nCollision::checkLoadedGeometry(const rGeometry2& resource, LoadedObjects& met) {
    const DvObject* node = rawObject(resource.mpGeometry);
    if (!node)
        return true;
    return node->isKindOf(&rGeometry2::cGeometryArray::sDTI) &&
           checkNode(static_cast<const rGeometry2::cGeometryArray*>(node), met);
}

// The order matters. The walk records the objects that allMet then accounts for, and it proves the
// classes that shapesFinite relies on when it calls into the shapes.
bool rGeometry2::checkLoaded(nCollision::LoadedObjects& loaded) const {
    return nCollision::checkLoadedGeometry(*this, loaded) && loaded.allMet() && shapesFinite();
}

bool rGeometry2::shapesFinite() const {
    // A NaN, infinite or too large float in a shape shows in its box; every cast against it would
    // be NaN or overflow.
    for (u32 i = 0; mpGeometry && i < mpGeometry->getEntryCount(); ++i) {
        cGeometry* entry = mpGeometry->getGeometry(i);
        if (!entry || !entry->mpGeometry)
            continue;
        AabbRecord box;
        // Testing the two corners of the box covers the different shape types without reading
        // their fields one by one.
        entry->mpGeometry->getAABB(&box);
        if (!withinCoordinateBound(box.minpos) || !withinCoordinateBound(box.maxpos))
            return false;
    }
    return true;
}

// Run after the checks have passed, since it copies the loaded shapes. Model pointers are cleared
// because a model is attached at run time, and world copies are built because they are not stored.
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
    // The old contents go first, so a failed load leaves the resource empty. If the header does
    // not match, the words that were read stay in mMagic and mVersion.
    unload();
    mMagic = 0;
    mVersion = 0;
    if (!stream)
        return false;
    // The header is read as raw words ahead of the object stream, so a wrong kind or version is
    // turned away before objects are created.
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
    // Done even when the read failed, so that objects created before the failure can still be
    // discarded.
    loaded.takeMade(made);
    if (!read || !checkLoaded(loaded)) {
        discardLoaded(loaded);
        return false;
    }
    settleLoaded();
    return true;
}

// A resource without a node is not saved, although load accepts one. A false result can come after
// the header has gone out, so the stream may then hold a partial file.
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

// Used in place of unload after a failed check, when the object behind mpGeometry may have the
// wrong class or be held twice and an ordinary delete would be undefined. Clearing the pointer
// first keeps the destructor from meeting it again.
void rGeometry2::discardLoaded(const nCollision::LoadedObjects& loaded) {
    DvObject* node = nCollision::rawObject(mpGeometry);
    nCollision::clearRawObject(mpGeometry);
    nCollision::discardLoadedObjects({node}, loaded);
}
