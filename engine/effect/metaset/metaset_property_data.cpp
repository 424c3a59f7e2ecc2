/*
 * Stores the value of one named property, as a typed buffer of one or more elements, and moves it
 * to and from a live object's property entry. A table of layouts gives the element size and the
 * read and write functions for each type; class references, strings and resources have their own
 * paths because their bytes cannot simply be copied. applyTo writes the buffer into an entry and
 * captureFrom fills it from one. bindTo captures from the old target before it switches to the
 * new. mType is the type wanted and mValueType the type the buffer really holds, and elements are
 * reachable only while the two agree.
 */
#include "engine/effect/metaset/metaset_property_data.h"
#include "engine/effect/metaset/metaset_load_ledger.h"

#include "engine/app/resource/resource.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/core/containers/dv_array.h"
#include "engine/core/reflection/property_list.h"
#include "engine/effect/resource/effect_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

DV_DEFINE_CLASS(cMetaSetPropertyData)

namespace {

using PT = PropertyType;

// Takes the argument type out of a setter's member pointer and strips const and reference: a
// setter taking const Vector3& gives Vector3, which can then be declared as a local and filled by
// bytes.
template <class M> struct MetaSetSetterArg;
template <class C, class A> struct MetaSetSetterArg<void (C::*)(A)> { using type = std::remove_cvref_t<A>; };

// Goes through a local copy and memcpy, so the element's address needs neither the value's type
// nor its alignment. The getter reads whichever array element entry.mIndex selects, so callers set
// that first.
template <auto Get> void metaSetReadWith(const DvProperty& entry, void* element) {
    const auto value = (entry.*Get)();
    std::memcpy(element, static_cast<const void*>(&value), sizeof value);
}

template <auto Set> void metaSetWriteWith(DvProperty& entry, const void* element) {
    // Left uninitialised because memcpy fills the whole of it on the next step; the setter then
    // gets a properly typed value.
    typename MetaSetSetterArg<decltype(Set)>::type value;
    std::memcpy(static_cast<void*>(&value), element, sizeof value);
    (entry.*Set)(value);
}

// The box getters give the stored fourth words; the layout has 0 there.
void readMetaSetAabb(const DvProperty& entry, void* element) {
    Vector3Pair v = entry.getAABB();
    v.first.w = v.second.w = 0.0f;
    std::memcpy(element, static_cast<const void*>(&v), sizeof v);
}

void readMetaSetTriangle(const DvProperty& entry, void* element) {
    Triangle v = entry.getTriangle();
    for (Vector3& p : v.p)
        p.w = 0.0f;
    std::memcpy(element, static_cast<const void*>(&v), sizeof v);
}

// The getter call stands inside decltype and is never run; only the size of its return type is
// used.
template <auto Get> constexpr u32 metaSetValueBytes() {
    return static_cast<u32>(sizeof(decltype((std::declval<const DvProperty&>().*Get)())));
}

// Builds a row from a getter and setter pair. BoundGet fills the second read slot and is the same
// getter unless a row names another, as the F32 and Vector3 rows do.
template <PT Type, auto Get, auto Set, auto BoundGet = Get> constexpr MetaSetValueLayout metaSetRow() {
    constexpr u32 bytes = metaSetValueBytes<Get>();
    // Many rows pair a getter and setter of different names, such as getSphere with setPlane. Both
    // copy the same element, so a size mismatch would read or write past it; this stops the build
    // instead.
    static_assert(sizeof(typename MetaSetSetterArg<decltype(Set)>::type) == bytes,
                  "a type is read and written in one layout");
    return {static_cast<u32>(Type), bytes, bytes, &metaSetReadWith<Get>, &metaSetReadWith<BoundGet>,
            &metaSetWriteWith<Set>};
}

template <PT Type, void (*Read)(const DvProperty&, void*), u32 Bytes, auto Set>
constexpr MetaSetValueLayout metaSetCustomReadRow() {
    // The reader takes a void pointer, so its size cannot be deduced and Bytes is given by hand.
    // It must equal what the reader copies: 32 for two four-float vectors, 48 for a triangle's
    // three.
    static_assert(sizeof(typename MetaSetSetterArg<decltype(Set)>::type) == Bytes);
    return {static_cast<u32>(Type), Bytes, Bytes, Read, Read, &metaSetWriteWith<Set>};
}

// Class references, strings and resources are moved by applyTo and captureFrom themselves.
constexpr MetaSetValueLayout metaSetSpecialRow(PT type, u32 bytes, u32 fileBytes) {
    // The null functions mean that code using this row must branch on the type before it calls
    // read or write. The two sizes can differ: a string takes sizeof(DvString) in memory but 4
    // bytes in the file.
    return {static_cast<u32>(type), bytes, fileBytes, nullptr, nullptr, nullptr};
}

// Rows are found by their type value, so their order does not matter. Signed integers share the
// unsigned accessors because only bits are moved: an S8 of -1 travels as 0xFF and comes back as
// -1.
constexpr MetaSetValueLayout kMetaSetLayouts[] = {
    metaSetSpecialRow(PT::ClassRef, 4, 4),
    metaSetRow<PT::Bool, &DvProperty::getU8, &DvProperty::setU8>(),
    metaSetRow<PT::U8, &DvProperty::getU8, &DvProperty::setU8>(),
    metaSetRow<PT::U16, &DvProperty::getU16, &DvProperty::setU16>(),
    metaSetRow<PT::U32, &DvProperty::getU32, &DvProperty::setU32>(),
    metaSetRow<PT::U64, &DvProperty::getU64, &DvProperty::setU64>(),
    metaSetRow<PT::S8, &DvProperty::getU8, &DvProperty::setU8>(),
    metaSetRow<PT::S16, &DvProperty::getU16, &DvProperty::setU16>(),
    metaSetRow<PT::S32, &DvProperty::getU32, &DvProperty::setU32>(),
    metaSetRow<PT::S64, &DvProperty::getU64, &DvProperty::setU64>(),
    metaSetRow<PT::F32, &DvProperty::getF32, &DvProperty::setF32, &DvProperty::readF32>(),
    metaSetRow<PT::F64, &DvProperty::getF64, &DvProperty::setF64>(),
    metaSetSpecialRow(PT::String, sizeof(DvString), 4),
    metaSetRow<PT::Color, &DvProperty::getColor, &DvProperty::setColor>(),
    metaSetRow<PT::Point, &DvProperty::getFloat2, &DvProperty::setPoint>(),
    metaSetRow<PT::Size, &DvProperty::getFloat2, &DvProperty::setPoint>(),
    metaSetRow<PT::Rect, &DvProperty::getRect, &DvProperty::setRect>(),
    metaSetRow<PT::Matrix44, &DvProperty::getMatrix, &DvProperty::setMatrix>(),
    metaSetRow<PT::Vector3, &DvProperty::getVector3, &DvProperty::setVector3, &DvProperty::readVector3>(),
    metaSetRow<PT::Vector4, &DvProperty::getVector4, &DvProperty::setVector4>(),
    metaSetRow<PT::Quaternion, &DvProperty::getVector4, &DvProperty::setVector4>(),
    metaSetRow<PT::Time, &DvProperty::getFloat2, &DvProperty::setFloat2>(),
    metaSetRow<PT::Float2, &DvProperty::getFloat2, &DvProperty::setFloat2>(),
    metaSetRow<PT::Float3, &DvProperty::getFloat3, &DvProperty::setFloat3>(),
    metaSetRow<PT::Float4, &DvProperty::getFloat4, &DvProperty::setSphere>(),
    metaSetRow<PT::Float3x3, &DvProperty::getMatrix, &DvProperty::setMatrix>(),
    metaSetRow<PT::Float4x3, &DvProperty::getMatrix, &DvProperty::setMatrix>(),
    metaSetRow<PT::Float4x4, &DvProperty::getMatrix, &DvProperty::setMatrix>(),
    metaSetRow<PT::EaseCurve, &DvProperty::getFloat2, &DvProperty::setFloat2>(),
    metaSetRow<PT::Line, &DvProperty::getLine, &DvProperty::setLine>(),
    metaSetRow<PT::LineSegment, &DvProperty::getLine, &DvProperty::setLine>(),
    metaSetRow<PT::Ray, &DvProperty::getLine, &DvProperty::setLine>(),
    metaSetRow<PT::Plane, &DvProperty::getSphere, &DvProperty::setPlane>(),
    metaSetRow<PT::Sphere, &DvProperty::getSphere, &DvProperty::setSphere>(),
    metaSetRow<PT::Capsule, &DvProperty::getCapsule, &DvProperty::setCapsule>(),
    metaSetCustomReadRow<PT::Aabb, &readMetaSetAabb, 32, &DvProperty::setLine>(),
    metaSetRow<PT::Obb, &DvProperty::getOBB, &DvProperty::setOBB>(),
    metaSetRow<PT::Cylinder, &DvProperty::getCapsule, &DvProperty::setCapsule>(),
    metaSetCustomReadRow<PT::Triangle, &readMetaSetTriangle, 48, &DvProperty::setTriangle>(),
    metaSetRow<PT::Cone, &DvProperty::getCone, &DvProperty::setCone>(),
    metaSetRow<PT::Torus, &DvProperty::getCone, &DvProperty::setCone>(),
    metaSetCustomReadRow<PT::Ellipsoid, &readMetaSetAabb, 32, &DvProperty::setLine>(),
    metaSetRow<PT::Range, &DvProperty::getRange, &DvProperty::setFloat2>(),
    metaSetRow<PT::RangeF, &DvProperty::getRangeF, &DvProperty::setFloat2>(),
    metaSetRow<PT::RangeU16, &DvProperty::getRangeU16, &DvProperty::setColor>(),
    metaSetRow<PT::HermiteCurve, &DvProperty::getHermiteCurve, &DvProperty::setHermiteCurve>(),
    metaSetSpecialRow(PT::Custom, sizeof(cResource*), 4),
};

// Stops the build when a row is added or dropped without this count being changed too.
static_assert(std::size(kMetaSetLayouts) == 47);

// Checks the handler by name, since both resource functions depend on the text pairs that this one
// handler uses. A null handler gives false.
bool isMetaSetResourceHandler(const CustomPropertyType* handler) {
    return handler && std::strcmp(handler->getName(), "resource") == 0;
}

} // namespace

// Returns null for a type that has no row. Callers take that as a value that cannot be stored, and
// create, read or write nothing.
const MetaSetValueLayout* metaSetValueLayout(u32 type) {
    for (const MetaSetValueLayout& row : kMetaSetLayouts) {
        if (row.type == type)
            return &row;
    }
    return nullptr;
}

cMetaSetPropertyData::cMetaSetPropertyData(const char* name, u32 type, u32 count, const void* data, u32 bytes)
    : mName(name), mType(type), mCount(count) {
    // Strings and resources ignore the given data: their elements are live DvString objects or
    // held resource pointers, which raw bytes cannot supply. They start with a buffer of count
    // elements to be filled later.
    if (type == static_cast<u32>(PT::String) || type == kMetaSetResourceType) {
        createBuffer(count);
        return;
    }
    if (bytes == 0 || !data)
        return;
    mpValue = allocateEffectBlock(&sDTI, bytes);
    if (!mpValue)
        return;
    std::memcpy(mpValue, data, bytes);
    // The size is recorded as given, not worked out from count, so mCount may promise more
    // elements than the buffer has. bufferElements and elementAt therefore go by this size.
    mValueSize = bytes;
    mValueType = type;
}

cMetaSetPropertyData::cMetaSetPropertyData() {
    if (tMetaSetLoadedObjects)
        tMetaSetLoadedObjects->insert(this);
}

// Leaves the ledger before the buffer goes, so a load still running on this thread does not keep a
// pointer to a deleted object.
cMetaSetPropertyData::~cMetaSetPropertyData() {
    if (tMetaSetLoadedObjects)
        tMetaSetLoadedObjects->erase(this);
    releaseBuffer();
}

// While bound, answers with the target's reply, so a caller asking this object reaches the target
// instead.
void* cMetaSetPropertyData::query(u32 what) {
    return mpTarget ? mpTarget->query(what) : DvObject::query(what);
}

// Counts whole elements only: 40 bytes of a 16-byte type give 2. Zero when there is no buffer, no
// layout, or a buffer made for another type.
u32 cMetaSetPropertyData::bufferElements() const {
    const MetaSetValueLayout* layout = metaSetValueLayout(mValueType);
    return mpValue && layout && mValueType == mType ? mValueSize / layout->bytes : 0;
}

u8* cMetaSetPropertyData::elementAt(u32 index) const {
    const MetaSetValueLayout* layout = metaSetValueLayout(mValueType);
    // The end of the element is worked out in 64 bits, since index 0x10000000 times 16 would wrap
    // to 0 in 32 and pass the test. With a 48-byte buffer of 16-byte elements, index 2 ends
    // exactly at 48 and is allowed, while index 3 gives null.
    if (!mpValue || !layout || mValueType != mType || u64{index} * layout->bytes + layout->bytes > mValueSize)
        return nullptr;
    return mpValue + index * layout->bytes;
}

// Overwrites mpValue without freeing it, so it must be called only when no buffer is held. A count
// of zero, an unknown type or a size beyond 32 bits fails and leaves the fields as they were.
bool cMetaSetPropertyData::createBuffer(u32 count) {
    const MetaSetValueLayout* layout = metaSetValueLayout(mType);
    const u64 bytes = layout ? u64{count} * layout->bytes : 0;
    if (bytes == 0 || bytes > 0xFFFFFFFFu)
        return false;
    mpValue = allocateEffectBlock(&sDTI, static_cast<u32>(bytes));
    if (!mpValue)
        return false;
    // Size and type must be set before the strings are built below, because elementAt returns null
    // until they match mType.
    mValueSize = static_cast<u32>(bytes);
    mValueType = mType;
    if (mType == static_cast<u32>(PT::String)) {
        for (u32 i = 0; i < count; ++i)
            new (elementAt(i)) DvString();
    } else if (mType == static_cast<u32>(PT::ClassRef)) {
        // All bits set make each position -1, which applyTo reads as no object and passes over.
        std::memset(mpValue, 0xFF, mValueSize);
    }
    return true;
}

// Replaces a buffer made for another type, and otherwise keeps the one there is with its values:
// count matters only when a new buffer is made.
void cMetaSetPropertyData::ensureBuffer(u32 count) {
    if (mpValue && mValueType != mType)
        releaseBuffer();
    if (!mpValue)
        createBuffer(count);
}

void cMetaSetPropertyData::releaseBuffer() {
    if (!mpValue)
        return;
    // Goes by mValueType, since mType may have changed after the buffer was made. elementAt
    // refuses such a buffer, so the loops below work out the addresses themselves.
    const MetaSetValueLayout* layout = metaSetValueLayout(mValueType);
    const u32 count = layout ? mValueSize / layout->bytes : 0;
    if (mValueType == static_cast<u32>(PT::String)) {
        for (u32 i = 0; i < count; ++i)
            std::destroy_at(reinterpret_cast<DvString*>(mpValue + i * layout->bytes));
    } else if (mValueType == kMetaSetResourceType) {
        for (u32 i = 0; i < count; ++i) {
            cResource* resource = *reinterpret_cast<cResource**>(mpValue + i * layout->bytes);
            if (resource)
                cResource::release(resource);
        }
    }
    // Freed only after the strings are destroyed and the resources released, as both live in or
    // are reached through this block. Clearing the fields makes a second call do nothing.
    freeEffectBlock(&sDTI, mpValue);
    mpValue = nullptr;
    mValueSize = 0;
    mValueType = 0;
}

// A new count drops the buffer and its values, and nothing is allocated here: until ensureBuffer
// or createBuffer runs, applyTo and captureFrom return at once. An equal count keeps the values.
void cMetaSetPropertyData::resize(u32 count) {
    if (count == mCount)
        return;
    releaseBuffer();
    mCount = count;
}

void cMetaSetPropertyData::applyTo(DvProperty& entry) {
    const MetaSetValueLayout* layout = metaSetValueLayout(mType);
    if (!mpValue || !layout || entry.type() != mType)
        return;
    // Never past the entry's own elements, however many the value holds.
    const u32 count = std::min({mCount, bufferElements(), entry.isArray() ? entry.getCount() : 1u});
    if (mType == kMetaSetResourceType) {
        applyResources(entry, count);
        return;
    }
    if (mType == static_cast<u32>(PT::ClassRef)) {
        // Class references are stored as positions in the owner array, so without that array they
        // mean nothing.
        if (!mpOwnerArray)
            return;
        for (u32 i = 0; i < count; ++i) {
            s32 position;
            std::memcpy(&position, elementAt(i), sizeof position);
            // The cast turns -1 into 0xFFFFFFFF, so one comparison rejects both no object and a
            // position past the end. The entry then keeps the object it has.
            if (static_cast<u32>(position) >= mpOwnerArray->getLength())
                continue;
            entry.mIndex = i;
            entry.setObject(mpOwnerArray->getAt(static_cast<u32>(position)));
        }
        return;
    }
    for (u32 i = 0; i < count; ++i) {
        entry.mIndex = i;
        // Strings need this branch because their row has no write function. The index stays below
        // bufferElements, so elementAt cannot give null here.
        if (mType == static_cast<u32>(PT::String))
            entry.setString(*reinterpret_cast<const DvString*>(elementAt(i)));
        else
            layout->write(entry, elementAt(i));
    }
}

// The reverse of applyTo, with the same limits on count. It fills an existing buffer and never
// makes one, so ensureBuffer has to come first for anything to be captured.
void cMetaSetPropertyData::captureFrom(DvProperty& entry) {
    const MetaSetValueLayout* layout = metaSetValueLayout(mType);
    if (!mpValue || !layout || entry.type() != mType)
        return;
    const u32 count = std::min({mCount, bufferElements(), entry.isArray() ? entry.getCount() : 1u});
    if (mType == kMetaSetResourceType) {
        captureResources(entry, count);
        return;
    }
    if (mType == static_cast<u32>(PT::ClassRef)) {
        if (!mpOwnerArray)
            return;
        for (u32 i = 0; i < count; ++i) {
            entry.mIndex = i;
            const DvObject* object = entry.getObject();
            s32 position = -1;
            // Stores the first position at which the object is found. A null object, or one
            // outside the array, is stored as -1.
            for (u32 k = 0; object && k < mpOwnerArray->getLength() && position < 0; ++k) {
                if (mpOwnerArray->getAt(k) == object)
                    position = static_cast<s32>(k);
            }
            std::memcpy(elementAt(i), &position, sizeof position);
        }
        return;
    }
    for (u32 i = 0; i < count; ++i) {
        entry.mIndex = i;
        if (mType == static_cast<u32>(PT::String))
            reinterpret_cast<DvString*>(elementAt(i))->set(entry.getString());
        else
            layout->read(entry, elementAt(i));
    }
}

// Hands each resource over as text, its type name and path, and leaves the handler to set the
// entry. An empty slot is sent as the type "null" with an empty path, so it too is passed on,
// unlike a class reference of -1.
void cMetaSetPropertyData::applyResources(DvProperty& entry, u32 count) {
    CustomPropertyType* handler = getCustomPropertyType(entry.type());
    if (!isMetaSetResourceHandler(handler))
        return;
    for (u32 i = 0; i < count; ++i) {
        const cResource* resource = *reinterpret_cast<cResource* const*>(elementAt(i));
        const PropertyTextPair pairs[2] = {
            {"rtype", resource ? resource->getDTI()->name() : "null"},
            {"path", resource ? resource->getPath() : ""},
        };
        entry.mIndex = i;
        handler->fromTexts(entry, pairs, 2);
    }
}

void cMetaSetPropertyData::captureResources(DvProperty& entry, u32 count) {
    CustomPropertyType* handler = getCustomPropertyType(entry.type());
    if (!isMetaSetResourceHandler(handler))
        return;
    for (u32 i = 0; i < count; ++i) {
        cResource*& slot = *reinterpret_cast<cResource**>(elementAt(i));
        if (slot)
            cResource::release(slot);
        // Cleared straight after the release, because the early continue below would otherwise
        // leave a released pointer for releaseBuffer to release again.
        slot = nullptr;
        entry.mIndex = i;
        PropertyTextPair pairs[4] = {};
        const u32 got = handler->toTexts(entry, pairs);
        // Both texts, type name and path, must have come back and the type name must not be null;
        // otherwise the slot stays empty.
        if (got < 2 || !pairs[0].text)
            continue;
        // The search starts from cResource, and a name not found there leaves the slot null. What
        // create returns is held by the slot until the next capture or releaseBuffer releases it.
        DvDTI* dti = DvDTI::findByName(pairs[0].text, &cResource::sDTI);
        if (dti && sResource::mpInstance)
            slot = sResource::mpInstance->create(dti, pairs[1].text ? pairs[1].text : "",
                                                 ResourceLoadFlag::LoadNow);
    }
}

// Has the target register its properties into the caller's list, then looks for one with both this
// type and this name. The same name under another type is not a match.
DvProperty* cMetaSetPropertyData::findTargetProperty(DvPropertyList& list) const {
    if (!mpTarget)
        return nullptr;
    mpTarget->registerProperties(&list);
    return list.find(mType, mName.text());
}

void cMetaSetPropertyData::captureFromTarget() {
    // The list outlives the use of the entry that was found in it, so it must stay in this scope
    // until captureFrom is done.
    DvPropertyList list;
    if (DvProperty* entry = findTargetProperty(list))
        captureFrom(*entry);
}

// The old target must still be alive here, since its current value is read before the pointer
// changes. Passing null captures one last time and unbinds.
void cMetaSetPropertyData::bindTo(DvObject* object) {
    if (mpTarget)
        captureFromTarget();
    mpTarget = object;
}
