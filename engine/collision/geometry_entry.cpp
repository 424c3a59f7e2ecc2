/*
 * Loads, saves, copies and edits collision entries, which hold a shape, its cached box and, in the
 * expanded entry, attribute words and a user object. The shape pointer and its ownership flag
 * belong together: reading, assigning and changing the type release the old shape and then set
 * both anew. Stream records nest, so a derived entry handles its base's record first and its own
 * fields after it, in the same order for reading and writing. Hit and sweep tests look at the
 * cached box before the shape, so the box has to be refreshed after a shape changes.
 */
#include "engine/collision/geometry_entry.h"

#include "engine/app/resource/resource.h"
#include "engine/app/shell/system.h"
#include "engine/app/unit/unit.h"
#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/geometry/convex_hull.h"

#include <cmath>
#include <cstdint>
#include <cstring>

DV_DEFINE_CLASS(nCollision::cObjectBase)
DV_DEFINE_CLASS(nCollision::cGeometry)
DV_DEFINE_CLASS(nCollision::cGeometryExpansion)

namespace nCollision {

namespace {

// The binary object format's caller value and mode for a user object.
constexpr u32 kUserObjectHeader = 1;
constexpr u32 kUserObjectMode = 0;
constexpr u32 kSerializerObjects = 0x10000;
// Used by setGeometryType when there is no old shape to measure: a new box then spans -50 to 50 on
// each axis.
constexpr f32 kDefaultRadius = 50.0f;

Vector3 point(f32 x, f32 y, f32 z) {
    return Vector3{x, y, z, 0.0f};
}

// This function and the ones below are template arguments of the property accessors in
// registerProperties, so reading or writing such a property runs code instead of touching a field.
u32 typeValue(cGeometry* entry) {
    return entry->geometryType();
}
void setTypeValue(cGeometry* entry, u32 type) {
    entry->setGeometryType(type);
}
DvObject* geometryValue(cGeometry* entry) {
    return entry->mpGeometry;
}
// Null passes the kind test but is ignored by assignOwnedGeometry, so writing null to the property
// keeps the current shape.
void setGeometryValue(cGeometry* entry, DvObject* shape) {
    // A file can name any object here: only a shape is a shape.
    if (shape && !shape->isKindOf(&DvGeometry::sDTI))
        return;
    entry->assignOwnedGeometry(static_cast<DvGeometry*>(shape));
}
// Keeps the low 32 bits of the pointer, so where pointers are 64 bits wide the value can be
// displayed but not turned back into one.
u32 userAddress(cGeometryExpansion* entry) {
    return static_cast<u32>(reinterpret_cast<std::uintptr_t>(entry->mpUserPtr));
}
// A written address is dropped, so a number from outside never becomes a pointer.
void ignoreUserAddress(cGeometryExpansion*, u32) {}

template <class Shape> Shape* newShape() {
    return new Shape;
}

// The default shape of a kind around the sphere (c, r); null for kinds without one.
DvGeometry* makeDefaultShape(u32 type, const SphereRecord& s) {
    const Vector3 c = point(s.pos.x, s.pos.y, s.pos.z);
    const f32 r = s.r;
    // The segment, capsules and cylinder stand along y: centre (0, 10, 0) with radius 50 puts the
    // ends at y = 60 and y = -40.
    const Vector3 top = point(c.x, c.y + r, c.z), bottom = point(c.x, c.y - r, c.z);
    switch (type) {
    case GeomType::LineSegment:
        if (auto* shape = newShape<DvGeomLineSegment>()) {
            shape->mLineSegment = {top, bottom};
            return shape;
        }
        return nullptr;
    case GeomType::Sphere:
        if (auto* shape = newShape<DvGeomSphere>()) {
            shape->mSphere = {Float3{c.x, c.y, c.z}, r};
            return shape;
        }
        return nullptr;
    case GeomType::Capsule:
        if (auto* shape = newShape<DvGeomCapsule>()) {
            // The round caps reach r past both ends, so the capsule is 4r tall: 200 for a radius
            // of 50.
            shape->mCapsule = {top, bottom, r};
            return shape;
        }
        return nullptr;
    case GeomType::AABB:
        if (auto* shape = newShape<DvGeomAABB>()) {
            shape->mAABB = {point(c.x - r, c.y - r, c.z - r), point(c.x + r, c.y + r, c.z + r)};
            return shape;
        }
        return nullptr;
    case GeomType::OBB:
        if (auto* shape = newShape<DvGeomOBB>()) {
            // Identity axes with the centre in the last row: the box starts unrotated.
            shape->mOBB.coord = Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {c.x, c.y, c.z, 1}}};
            shape->mOBB.extent = point(r, r, r);
            return shape;
        }
        return nullptr;
    case GeomType::Cylinder:
        if (auto* shape = newShape<DvGeomCylinder>()) {
            shape->mCylinder.p0 = top;
            shape->mCylinder.p1 = bottom;
            shape->mCylinder.r = r;
            return shape;
        }
        return nullptr;
    case GeomType::ConvexHull:
        // A hull takes neither centre nor radius from the sphere; it is returned as constructed.
        return newShape<cGeomConvexHull>();
    case GeomType::Triangle:
        if (auto* shape = newShape<DvGeomTriangle>()) {
            // The corners lie on the sphere, one along each positive axis, so the centre itself is
            // not in the triangle's plane.
            shape->mTriangle = {point(c.x + r, c.y, c.z), point(c.x, c.y + r, c.z), point(c.x, c.y, c.z + r)};
            return shape;
        }
        return nullptr;
    case GeomType::LineSweptSphere:
        if (auto* shape = newShape<DvGeomLineSweptSphere>()) {
            shape->mCapsule = {top, bottom, r};
            return shape;
        }
        return nullptr;
    default:
        return nullptr;
    }
}

// The reader's buffer handed back to the stream, so that another reader continues exactly where
// this one stands; the next read refills from wherever that one leaves the stream.
void syncStreamToReader(StreamReader& reader) {
    reader.seek(0, DvStream::kSeekCurrent);
}

} // namespace

namespace {

// Fourth components are not tested, so a stray w in a record does not get the box refused.
bool finiteBox(const AabbRecord& box) {
    for (const Vector3& v : {box.minpos, box.maxpos})
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            return false;
    return true;
}

} // namespace

// The fourth components are stored as found. They have to be consumed even though the overlap test
// ignores them, or every later field would be read from the wrong place.
void readBoxRecord(StreamReader& reader, AabbRecord& box) {
    for (Vector3* v : {&box.minpos, &box.maxpos}) {
        v->x = reader.readF32();
        v->y = reader.readF32();
        v->z = reader.readF32();
        v->w = reader.readF32();
    }
}

void writeBoxRecord(StreamWriter& writer, const AabbRecord& box) {
    for (const Vector3* v : {&box.minpos, &box.maxpos})
        for (f32 f : {v->x, v->y, v->z, v->w})
            writer.writeF32(f);
}

// Walks the parent chain starting at the class itself. A null class gives false.
bool derivesFrom(const DvDTI* dti, const DvDTI* base) {
    for (const DvDTI* d = dti; d; d = d->parent())
        if (d == base)
            return true;
    return false;
}

bool isUserDataClass(const DvDTI* dti) {
    // The null test is needed by itself: derivesFrom gives false for null, so an unknown class
    // would pass all three negated tests.
    return dti && !derivesFrom(dti, &cSystem::sDTI) && !derivesFrom(dti, &cUnit::sDTI) &&
           !derivesFrom(dti, &cResource::sDTI);
}

bool writeUserObject(StreamWriter& writer, DvStream& stream, DvObject* object) {
    if (!object) {
        writer.writeU32(0);
        return true;
    }
    writer.writeU32(object->getDTI()->id());
    // The serializer writes to the stream directly, past the writer's buffer. Without the flush
    // the class id could land behind the object's data.
    writer.flush();
    ObjectSerializer serializer(kSerializerObjects);
    serializer.saveBinary(&stream, kUserObjectHeader, object, kUserObjectMode, nullptr);
    return true;
}

bool readUserObject(StreamReader& reader, DvStream& stream, DvObject** out) {
    *out = nullptr;
    const u32 id = reader.readU32();
    if (id == 0)
        return true;
    DvDTI* dti = DvDTI::findById(id);
    // Checked before newInstance, so the constructor of a refused class never runs.
    if (!isUserDataClass(dti))
        return false;
    DvObject* object = dti->newInstance();
    if (!object)
        return false;
    // The serializer reads from the stream itself, so the reader has to hand over its position
    // first; bytes it buffered ahead would otherwise be missed.
    reader.flushUnderlyingStream();
    syncStreamToReader(reader);
    ObjectSerializer serializer(kSerializerObjects);
    // What the object holds is user data too.
    serializer.setClassFilter([](const DvDTI* inner, const void*) { return isUserDataClass(inner); },
                              nullptr);
    if (!serializer.loadBinary(&stream, kUserObjectHeader, object, kUserObjectMode)) {
        // A partly loaded object is dropped and the result stays null, so on failure the caller
        // has nothing to free.
        delete object;
        return false;
    }
    *out = object;
    return true;
}

// ---- cObjectBase ----

void cObjectBase::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "Active", PropertyType::Bool, 0, &mActive));
}

bool cObjectBase::read(StreamReader& reader, DvStream&) {
    // Stored as read: isActive counts any nonzero byte as on, and write puts the same byte back.
    mActive = reader.readU8();
    return true;
}

bool cObjectBase::write(StreamWriter& writer, DvStream&) {
    writer.writeU8(mActive);
    return true;
}

void cObjectBase::copyFrom(const cObjectBase& source) {
    mActive = source.mActive;
}

// ---- cGeometry ----

cGeometry::~cGeometry() {
    releaseGeometry();
}

void cGeometry::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, PropertyType::U32, "Type", propertyGetter<PropertyType::U32, &typeValue>(),
                            propertySetter<PropertyType::U32, &setTypeValue>(), kNotSerialised));
    // The base's registerProperties is not called, so its Active property has to be listed here or
    // it would be missing.
    list->append(DvProperty(this, "Active", PropertyType::Bool, 0, &mActive));
    // Listed before Geometry, whose setter takes a shape only while this flag is set: a load that
    // applies properties in list order depends on it.
    list->append(DvProperty(this, "LocalAllocate", PropertyType::Bool, PropertyAttribute::Bookkeeping,
                            &mLocalAllocate));
    list->append(DvProperty(this, "GeometryAABB", PropertyType::Aabb, kNeverSerialised, &mGeometryAABB));
    list->append(DvProperty(this, PropertyType::ClassRef, "Geometry",
                            propertyGetter<PropertyType::ClassRef, &geometryValue>(),
                            propertySetter<PropertyType::ClassRef, &setGeometryValue>(), 0x0004));
}

void cGeometry::releaseGeometry() {
    if (mLocalAllocate && mpGeometry)
        delete mpGeometry;
    mpGeometry = nullptr;
    // Code that installs an owned shape sets the flag after this call. Set earlier, it would be
    // cleared here and the new shape never deleted.
    mLocalAllocate = 0;
}

void cGeometry::assignOwnedGeometry(DvGeometry* shape) {
    // The shape already held must return here, since the delete below would free it and then store
    // it again.
    if (!shape || !mLocalAllocate || shape == mpGeometry)
        return;
    // The entry owns what it holds: the shape replaced is its own to delete.
    delete mpGeometry;
    mpGeometry = shape;
}

void cGeometry::setGeometry(DvGeometry* shape, bool copy) {
    // Null ends in this branch whatever `copy` says, so the code below can use the shape without
    // testing it.
    if (!shape || !copy) {
        // Asked to hold what it holds already: releasing first would leave a freed shape behind.
        if (shape && shape == mpGeometry)
            return;
        // The release also clears the flag, so the entry will not delete a borrowed shape; its
        // owner has to keep it alive while the entry holds it.
        releaseGeometry();
        mpGeometry = shape;
        return;
    }
    // An owned shape of the same kind and class is overwritten in place. The object stays the
    // same, so there is no allocation and no onGeometryChanged call.
    if (mLocalAllocate && mpGeometry && mpGeometry != shape && mpGeometry->mType == shape->mType &&
        mpGeometry->getDTI() == shape->getDTI()) {
        mpGeometry->copyFrom(shape);
        return;
    }
    if (mLocalAllocate && mpGeometry == shape)
        return; // already its own
    // If `shape` is the one borrowed until now, the release only forgets it, so it is still there
    // to copy from.
    releaseGeometry();
    // Created through the shape's own class information, so the copy has its runtime class and not
    // just the base's. If this fails, the entry stays without a shape.
    DvObject* made = shape->getDTI()->newInstance();
    if (!made)
        return;
    auto* own = static_cast<DvGeometry*>(made);
    own->copyFrom(shape);
    mpGeometry = own;
    onGeometryChanged();
    mLocalAllocate = 1;
}

void cGeometry::setGeometryType(u32 type) {
    // An owned shape of the right kind keeps its dimensions. A borrowed one goes on and is
    // replaced by an owned default.
    if (mLocalAllocate && mpGeometry && mpGeometry->mType == type)
        return;
    SphereRecord reference{Float3{0.0f, 0.0f, 0.0f}, kDefaultRadius};
    // Measured before the release, which deletes an owned shape. A sphere at (5, 0, 0) with radius
    // 20 gives an axis-aligned box from x = -15 to 25.
    if (mpGeometry)
        mpGeometry->getBoundingSphere(&reference);
    releaseGeometry();
    mpGeometry = makeDefaultShape(type, reference);
    // Set even when the kind has no default shape, so that assignOwnedGeometry can still fill the
    // empty entry.
    mLocalAllocate = 1;
    onGeometryChanged();
}

void cGeometry::updateBounds() {
    if (!mpGeometry)
        return;
    AabbRecord box;
    mpGeometry->getAABB(&box);
    // The comparison below covers all the bytes, so the fourth components need a fixed value;
    // leftovers there would make equal boxes look changed.
    box.minpos.w = 0.0f;
    box.maxpos.w = 0.0f;
    // An unchanged box is not stored again: the entry's line stays shared with the threads that
    // read it.
    if (std::memcmp(&box, &mGeometryAABB, sizeof box) != 0)
        mGeometryAABB = box;
}

void cGeometry::update() {
    // An inactive entry keeps its last box, and checkAABB does not ask for the active state.
    if (isActive())
        updateBounds();
}

void cGeometry::copyFrom(const cObjectBase& source) {
    if (!source.isKindOf(&cGeometry::sDTI))
        return;
    const auto& from = static_cast<const cGeometry&>(source);
    if (&from == this)
        return;
    mActive = from.mActive;
    setGeometry(from.mpGeometry, from.mLocalAllocate != 0);
    // The box is taken as the source has it, not computed from the shape; the next updateBounds
    // does that.
    mGeometryAABB = from.mGeometryAABB;
    // read keeps the fourth components of a record, so the source's may be nonzero.
    mGeometryAABB.minpos.w = 0.0f;
    mGeometryAABB.maxpos.w = 0.0f;
}

bool cGeometry::isHit(const cGeometry& other) const {
    // The box test has to come first: it also establishes that both entries have a shape, which
    // the call after it dereferences.
    return checkAABB(other) && mpGeometry->isHitGeometry(other.mpGeometry);
}

bool cGeometry::sweepBoth(const cGeometry& other, const Vector3& motion, const Vector3& otherMotion,
                          GeomContact* out) const {
    // When checkAABB fails, `out` is not written, so its contents count only after a true result.
    return checkAABB(other) &&
           mpGeometry->sweepBothGeometry(other.mpGeometry, &motion, &otherMotion, out, nullptr);
}

bool cGeometry::read(StreamReader& reader, DvStream& stream) {
    cObjectBase::read(reader, stream);
    // The old shape goes before anything is parsed, so a failed read leaves the entry empty and
    // not with its former shape.
    releaseGeometry();
    const u32 id = reader.readU32();
    if (id != 0) {
        DvDTI* dti = DvDTI::findById(id);
        // Only a shape class reads a shape record: any other class would be created for nothing,
        // or with the side effects of a system, a unit or a resource.
        if (!dti || !derivesFrom(dti, &DvGeometry::sDTI))
            return false;
        DvObject* made = dti->newInstance();
        if (!made)
            return false;
        mpGeometry = static_cast<DvGeometry*>(made);
        mpGeometry->read(reader);
    }
    // From here on the entry owns what it holds, so the release on failure deletes the new shape.
    // An id of 0 gives an owning entry without a shape.
    mLocalAllocate = 1;
    readBoxRecord(reader, mGeometryAABB);
    // A NaN or infinite float in the shape shows in its box; every cast against it would be NaN.
    AabbRecord shapeBox = mGeometryAABB;
    // Without a shape the copy of the record's box stands in, and the test below judges the record
    // alone.
    if (mpGeometry)
        mpGeometry->getAABB(&shapeBox);
    if (!finiteBox(shapeBox) || !finiteBox(mGeometryAABB)) {
        releaseGeometry();
        return false;
    }
    onGeometryChanged();
    return true;
}

bool cGeometry::write(StreamWriter& writer, DvStream& stream) {
    cObjectBase::write(writer, stream);
    // Refreshed here because update skips inactive entries. An entry without a shape writes the
    // box it last had.
    updateBounds();
    if (mpGeometry) {
        writer.writeU32(mpGeometry->getDTI()->id());
        mpGeometry->write(writer);
    } else {
        // Stands in the place of the class id; read then creates no shape and goes straight on to
        // the box.
        writer.writeU32(0);
    }
    writeBoxRecord(writer, mGeometryAABB);
    return true;
}

// ---- cGeometryExpansion ----

cGeometryExpansion::~cGeometryExpansion() {
    if (mAutoDelete)
        delete mpUserPtr;
    mpUserPtr = nullptr;
}

void cGeometryExpansion::registerProperties(DvPropertyList* list) {
    cGeometry::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "AttributeGroup", kGroupAttributes));
    list->append(DvProperty(this, "Attribute", PropertyType::U32, 0, &mAttribute));
    // Shows the same field a second time. It is marked as not saved, so the value is stored once,
    // under Attribute.
    list->append(DvProperty(this, "Attribute(Bit)", PropertyType::U32, kNotSerialised, &mAttribute));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", kNotSerialised));
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "UserData", kGroupAttributes));
    list->append(DvProperty(this, PropertyType::U32, "UserPtrAddr",
                            propertyGetter<PropertyType::U32, &userAddress>(),
                            propertySetter<PropertyType::U32, &ignoreUserAddress>(),
                            PropertyAttribute::Bookkeeping | kNotSerialised));
    list->append(DvProperty(this, "mpUserPtr", PropertyType::ClassRef, 0, &mpUserPtr));
    list->append(DvProperty(this, "UserID", PropertyType::U32, 0, &mUserID));
    list->append(DvProperty(this, "AutoDelete", PropertyType::Bool, 0, &mAutoDelete));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", kNotSerialised));
}

void cGeometryExpansion::setUserObject(DvObject* object) {
    // Without this test, setting the same object again under AutoDelete would delete it and keep
    // the dangling pointer.
    if (object == mpUserPtr)
        return;
    if (mAutoDelete)
        delete mpUserPtr;
    mpUserPtr = object;
}

void cGeometryExpansion::copyFrom(const cObjectBase& source) {
    // A plain geometry source still gives its shape and box; the fields below then keep their
    // values.
    cGeometry::copyFrom(source);
    if (!source.isKindOf(&cGeometryExpansion::sDTI) || &source == this)
        return;
    const auto& from = static_cast<const cGeometryExpansion&>(source);
    mAttribute = from.mAttribute;
    mUserID = from.mUserID;
    // Runs while AutoDelete still has this entry's old value, so an object it owned is deleted.
    // Clearing the flag first would leak it.
    setUserObject(from.mpUserPtr);
    // A shared object belongs to its source: two entries deleting it would free it twice.
    mAutoDelete = 0;
}

bool cGeometryExpansion::read(StreamReader& reader, DvStream& stream) {
    // The old object is settled while the old flag is valid, since the flag is overwritten from
    // the stream below.
    if (mAutoDelete)
        delete mpUserPtr;
    mpUserPtr = nullptr;
    if (!cGeometry::read(reader, stream))
        return false;
    mAttribute = reader.readU32();
    mUserID = reader.readU32();
    mAutoDelete = reader.readU8();
    if (!readUserObject(reader, stream, &mpUserPtr))
        return false;
    // An object this read made has no other owner: left to a clear AutoDelete it would never go.
    if (mpUserPtr)
        mAutoDelete = 1;
    return true;
}

bool cGeometryExpansion::write(StreamWriter& writer, DvStream& stream) {
    cGeometry::write(writer, stream);
    writer.writeU32(mAttribute);
    writer.writeU32(mUserID);
    // Written as it stands, but read sets the flag whenever it creates an object: a shared object
    // saved with 0 comes back owned.
    writer.writeU8(mAutoDelete);
    return writeUserObject(writer, stream, mpUserPtr);
}

} // namespace nCollision
