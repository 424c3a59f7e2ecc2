#pragma once

// One initial value of a meta-set: the name and type of a reflected property and its elements. It
// writes them into a property of an object (applyTo), reads them back (captureFrom), and can be
// bound to an object so that its accessors read and write that object's live property.
//
// The elements lie in one buffer in the layout of their type (metaSetValueLayout): numbers as
// they are, vector-like values as groups of four floats with 0 in the fourth, every matrix type as
// a 4x4 matrix, strings as DvString handles, class references as s32 positions in the owner array
// (-1 none) and resources as cResource pointers that each hold a reference.

#include "engine/core/classes/object.h"
#include "engine/core/reflection/property.h"
#include "engine/core/text/dv_string.h"

class DvArray;
class DvPropertyList;

// The custom type "resource" as a meta-set value stores it.
inline constexpr u32 kMetaSetResourceType = 128;

// How one element of a supported type is laid out and moved.
struct MetaSetValueLayout {
    u32 type;
    u32 bytes;     // in the value buffer
    u32 fileBytes; // in the data of an "mst" property record
    // Reads the element at the entry's current index into `element` (capture); the bound form
    // (the accessors of a bound value) where it differs, else the same.
    void (*read)(const DvProperty& entry, void* element);
    void (*boundRead)(const DvProperty& entry, void* element);
    // Writes `element` at the entry's current index.
    void (*write)(DvProperty& entry, const void* element);
};

// The row of a supported type; null for the types a value does not handle (0, 1, 23 to 32, 58 and
// up, custom types other than 128).
const MetaSetValueLayout* metaSetValueLayout(u32 type);

class cMetaSetPropertyData : public DvObject {
    DV_DECLARE_CLASS(cMetaSetPropertyData)
public:
    // Empty: no name, type 0, count 0, no buffer, unbound, no owner array.
    cMetaSetPropertyData();
    // A stored value from an "mst" property record: `bytes` bytes of `data` copied as the buffer.
    // Strings take `count` empty handles and ignore the data; resources take `count` null elements
    // (the file's words name no resource).
    cMetaSetPropertyData(const char* name, u32 type, u32 count, const void* data, u32 bytes);
    // Releases the strings and resource references the buffer holds, then the buffer.
    ~cMetaSetPropertyData() override;
    cMetaSetPropertyData(const cMetaSetPropertyData&) = delete;
    cMetaSetPropertyData& operator=(const cMetaSetPropertyData&) = delete;

    // Forwarded to the target while bound; the base answer (null) otherwise.
    void* query(u32 what) override;
    // Follows the current type and count: build it anew after either changes.
    void registerProperties(DvPropertyList* list) override;

    // Writes the elements into `entry` when it has the value's type; never more elements than the
    // entry holds (one for an entry that is not indexed). Class references need an owner array.
    void applyTo(DvProperty& entry);
    // Reads the elements from `entry` when it has the value's type, as many as both hold.
    void captureFrom(DvProperty& entry);
    // While bound: captures from the target's property of the value's type and name, when it has one.
    void captureFromTarget();
    // Leaving a target first captures its live value. Null unbinds.
    void bindTo(DvObject* object);
    // Drops the target without reading it: for a target that no longer exists.
    void forgetTarget() { mpTarget = nullptr; }
    void setOwnerArray(DvArray* array) { mpOwnerArray = array; }
    const char* getName() const { return mName.text(); }

    // The entry that exposes the value to the object serializer (the name "string" for strings).
    DvProperty buildValueProperty();
    // The resize of the indexed value entries: another count drops the elements (the next setter
    // makes a new buffer); the same count keeps them.
    void resize(u32 count);
    u32 getCount() const { return mCount; }

    DvObject* getTarget() const { return mpTarget; }
    DvArray* getOwnerArray() const { return mpOwnerArray; }
    const u8* valueBuffer() const { return mpValue; }
    u32 valueBufferSize() const { return mValueSize; }
    // Elements the buffer holds (may be fewer than mCount for a short record).
    u32 bufferElements() const;

    DvString mName;
    u32 mType = 0;
    u32 mCount = 0;

private:
    friend struct MetaSetValueAccess;

    // A zeroed buffer of `count` elements of the current type (strings empty, class references
    // -1, resources null), replacing nothing: callers test that there is none.
    bool createBuffer(u32 count);
    // The setters' buffer: a new one of `count` elements when there is none or it holds another type.
    void ensureBuffer(u32 count);
    void releaseBuffer();
    // The element at `index`, or null past the buffer.
    u8* elementAt(u32 index) const;
    // Bound mode: the target's property of the value's type and name in `list`, or null.
    DvProperty* findTargetProperty(DvPropertyList& list) const;
    void applyResources(DvProperty& entry, u32 count);
    void captureResources(DvProperty& entry, u32 count);

    u8* mpValue = nullptr;
    u32 mValueSize = 0;
    // The type the buffer was made for: a buffer of another type than mType (the type changed
    // under it) is never read as this one, and is released as what it holds.
    u32 mValueType = 0;
    DvObject* mpTarget = nullptr;
    DvArray* mpOwnerArray = nullptr;
};
