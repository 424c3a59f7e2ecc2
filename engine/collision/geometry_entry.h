#pragma once

// Collision bodies as reflected objects: the switchable base, the geometry entry (one shape and its
// box) and the entry with attribute bits and a user object.

#include "engine/core/classes/object.h"
#include "engine/core/reflection/property.h"
#include "engine/geometry/geometry_shapes.h"

class DvStream;
class StreamReader;
class StreamWriter;
struct GeomContact;

namespace nCollision {

// Attribute words of the collision objects' property entries.
inline constexpr u32 kNotSerialised = PropertyAttribute::Transient;            // shown, not saved
inline constexpr u32 kNeverSerialised = PropertyAttribute::NoBinary;           // left out of binary saves
inline constexpr u32 kGroupAttributes = 0x0004 | PropertyAttribute::Transient; // a group caption

// The 32-byte box of the stream records: min x, y, z, w, max x, y, z, w.
void readBoxRecord(StreamReader& reader, AabbRecord& box);
void writeBoxRecord(StreamWriter& writer, const AabbRecord& box);

// True when `dti` is `base` or one of its descendants.
bool derivesFrom(const DvDTI* dti, const DvDTI* base);

// An object that can be switched on and off and streams itself. Its own record is the active byte.
class cObjectBase : public DvObject {
    DV_DECLARE_CLASS(cObjectBase)
public:
    cObjectBase() = default;

    void registerProperties(DvPropertyList* list) override;

    // Both always succeed; an exhausted reader gives the byte as 0.
    virtual bool read(StreamReader& reader, DvStream& stream);
    virtual bool write(StreamWriter& writer, DvStream& stream);
    virtual void update() {}
    virtual void copyFrom(const cObjectBase& source);
    virtual bool isActive() const { return mActive != 0; }
    virtual void setActive(bool active) { mActive = active ? 1 : 0; }

    u8 mActive = 1;
};

// One collision shape with its bounding box. The entry owns its shape (LocalAllocate set: deleted on
// release, replacement and destruction) or borrows it (only forgotten).
class cGeometry : public cObjectBase {
    DV_DECLARE_CLASS(cGeometry)
public:
    cGeometry() = default;
    ~cGeometry() override;
    cGeometry(const cGeometry&) = delete;
    cGeometry& operator=(const cGeometry&) = delete;

    void registerProperties(DvPropertyList* list) override;
    // A shape's class must be a shape class: any other id is refused before anything is created.
    bool read(StreamReader& reader, DvStream& stream) override;
    bool write(StreamWriter& writer, DvStream& stream) override;
    void update() override;
    // From another geometry entry only: an owning source gives this entry its own copy of the shape,
    // a borrowing one makes it borrow the same shape.
    void copyFrom(const cObjectBase& source) override;

    // The box of the shape, fourth components 0; nothing without shape.
    virtual void updateBounds();
    // After the shape object was replaced.
    virtual void onGeometryChanged() {}
    // A default shape of the kind, sized by the old shape's bounding sphere (radius 50 at the origin
    // without one); the entry then owns it. Kinds without a default leave no shape.
    virtual void setGeometryType(u32 type);

    // Null releases the shape; copy false borrows `shape`; copy true gives the entry its own copy.
    void setGeometry(DvGeometry* shape, bool copy);
    void releaseGeometry();

    // Both entries have shapes and their boxes overlap or touch.
    bool checkAABB(const cGeometry& other) const {
        if (!mpGeometry || !other.mpGeometry)
            return false;
        const AabbRecord& a = mGeometryAABB;
        const AabbRecord& b = other.mGeometryAABB;
        return a.minpos.x <= b.maxpos.x && b.minpos.x <= a.maxpos.x && a.minpos.y <= b.maxpos.y &&
               b.minpos.y <= a.maxpos.y && a.minpos.z <= b.maxpos.z && b.minpos.z <= a.maxpos.z;
    }
    bool isHit(const cGeometry& other) const;
    bool sweepBoth(const cGeometry& other, const Vector3& motion, const Vector3& otherMotion,
                   GeomContact* out) const;

    u32 geometryType() const { return mpGeometry ? mpGeometry->mType : 0; }
    bool isLocalAllocate() const { return mLocalAllocate != 0; }

    // The "Geometry" setter: a non-null shape is taken only by an owning entry, which deletes the
    // shape it held.
    void assignOwnedGeometry(DvGeometry* shape);

    DvGeometry* mpGeometry = nullptr;
    u8 mLocalAllocate = 0;
    AabbRecord mGeometryAABB{};
};

// A geometry entry with attribute bits, a user id and a user object, which it deletes when
// AutoDelete is set.
class cGeometryExpansion : public cGeometry {
    DV_DECLARE_CLASS(cGeometryExpansion)
public:
    cGeometryExpansion() = default;
    ~cGeometryExpansion() override;

    void registerProperties(DvPropertyList* list) override;
    // A user object may not be a system, a unit or a resource: such an id is refused.
    bool read(StreamReader& reader, DvStream& stream) override;
    bool write(StreamWriter& writer, DvStream& stream) override;
    // The copy shares the source's user object and leaves its deletion to the source.
    void copyFrom(const cObjectBase& source) override;

    // The current object is deleted when AutoDelete is set; AutoDelete itself is kept.
    void setUserObject(DvObject* object);

    u32 mAttribute = 0xFFFFFFFFu;
    u32 mUserID = 0xFFFFFFFFu;
    DvObject* mpUserPtr = nullptr;
    u8 mAutoDelete = 0;
};

// Whether an object of this class may be created from a stream as user data: not a system, a unit
// or a resource, whose creation has effects beyond the object.
bool isUserDataClass(const DvDTI* dti);

// Writes `object` (or a u32 0 for none) as a class id and the object in the binary object format;
// reads it back into a new instance. The reader refuses unknown and non-user-data classes.
bool writeUserObject(StreamWriter& writer, DvStream& stream, DvObject* object);
bool readUserObject(StreamReader& reader, DvStream& stream, DvObject** out);

} // namespace nCollision
