/*
 * Builds property entries in their accessor, custom, event and structural forms and gives access
 * to their counts and elements. The Accessor bit picks the route: with it, calls go to the owner's
 * stored functions, without it, to mpField and mCount. Functions are kept under one generic
 * pointer type and cast back just before the call, so an entry must be built with functions of the
 * signature its type uses. Element access works on mIndex, which the caller sets first.
 */
#include "engine/core/reflection/property.h"

#include "engine/core/reflection/property_list.h"

#include <cassert>

namespace {

using CountGetter = u32 (*)(DvObject*);
using Resizer = void (*)(DvObject*, u32);
using EventFunction = void (*)(DvObject*, u32);
using AggregateGetter = const void* (*)(DvObject*, void*, u32);
using AggregateSetter = void (*)(DvObject*, const void*, u32);

} // namespace

DvProperty::DvProperty(DvObject* owner, PropertyType type, const char* name, PropertyFunction getter,
                       PropertyFunction setter, u32 attributes, PropertyFunction countGetter,
                       PropertyFunction resize)
    : mName(name), mFlags(propertyFlags(type, attributes | PropertyAttribute::Accessor)), mpOwner(owner),
      mGetter(getter), mCountGetter(countGetter), mSetter(setter), mResize(resize) {}

// The type number is looked up now, so the custom type must be registered before the entry is
// built. Slot 2 with the Array bit gives 130 | 0x20 << 16 = 0x00200082.
DvProperty::DvProperty(DvObject* owner, const char* name, const char* typeName, void* field, u32 attributes,
                       u32 count)
    : mName(name), mFlags(customPropertyTypeNumber(typeName) | (attributes << 16)), mpOwner(owner),
      mpField(field), mCount(count) {}

DvProperty::DvProperty(DvObject* owner, const char* name, const char* typeName, PropertyFunction getter,
                       PropertyFunction setter, u32 attributes, PropertyFunction countGetter,
                       PropertyFunction resize)
    : mName(name),
      mFlags(customPropertyTypeNumber(typeName) | ((attributes | PropertyAttribute::Accessor) << 16)),
      mpOwner(owner), mGetter(getter), mCountGetter(countGetter), mSetter(setter), mResize(resize) {}

// The function goes into mGetter without the Accessor bit, so getCount and setCount reach the
// argument in mCount.
DvProperty DvProperty::makeEvent(DvObject* owner, const char* name, PropertyType type,
                                 PropertyFunction function, u32 attributes, u32 argument) {
    assert(type == PropertyType::Event || type == PropertyType::Event32);
    DvProperty entry;
    entry.mName = name;
    entry.mFlags = propertyFlags(type, attributes);
    entry.mpOwner = owner;
    entry.mGetter = function;
    entry.mCount = argument;
    return entry;
}

DvProperty DvProperty::makeStructural(DvObject* owner, PropertyType type, const char* name, u32 attributes) {
    DvProperty entry;
    entry.mName = name;
    entry.mFlags = propertyFlags(type, attributes);
    entry.mpOwner = owner;
    return entry;
}

// Objects, custom types and types without a stride are let through. A u16 field registered as U32
// compares 4 with 2 and stops.
void DvProperty::checkFieldSize([[maybe_unused]] u32 size) const {
#ifndef NDEBUG
    u32 t = type();
    if (size == 0 || t == static_cast<u32>(PropertyType::Class) || t >= kPropertyTypeCount)
        return;
    u32 stride = propertyValueStride(t);
    // A field registered with the wrong type would be read and written at the wrong size.
    assert((stride == 0 || stride == size) && "the field does not have the size of the property type");
#endif
}

u32 DvProperty::getCount() const {
    if (isAccessor())
        return mCountGetter ? reinterpret_cast<CountGetter>(mCountGetter)(mpOwner) : 0;
    return mCount;
}

void DvProperty::setCount(u32 n) {
    if (isAccessor()) {
        if (mResize)
            reinterpret_cast<Resizer>(mResize)(mpOwner, n);
        return;
    }
    u32 t = type();
    if (t == static_cast<u32>(PropertyType::Event) || t == static_cast<u32>(PropertyType::Event32)) {
        mCount = n;
        return;
    }
    // mCount is the bound elementAddress checks, so raising it would let an index run past the
    // field: 8 can become 5, but 5 can't go back to 8.
    if (n <= mCount)
        mCount = n;
}

void DvProperty::fireEvent() const {
    u32 t = type();
    if (!mGetter)
        return;
    if (t == static_cast<u32>(PropertyType::Event))
        reinterpret_cast<EventFunction>(mGetter)(mpOwner, 0);
    else if (t == static_cast<u32>(PropertyType::Event32))
        reinterpret_cast<EventFunction>(mGetter)(mpOwner, mCount);
}

void* DvProperty::elementAddress() const {
    if (isAccessor() || !mpField)
        return nullptr;
    // A single value counts as one element, so only index 0 is accepted.
    u32 count = isArray() ? mCount : 1;
    if (mIndex >= count)
        return nullptr;
    u32 t = type();
    std::size_t stride;
    if (t == static_cast<u32>(PropertyType::Class)) {
        if (!isArray())
            return mpField;
        // Takes the size from the first element, which the index check has shown to exist; the
        // elements must all be of that class.
        stride = static_cast<DvObject*>(mpField)->getDTI()->instanceSize();
    } else {
        stride = propertyValueStride(t);
    }
    if (stride == 0)
        return nullptr;
    // Element 3 of an F32 array lies 12 bytes past the field.
    return static_cast<u8*>(mpField) + stride * mIndex;
}

const void* DvProperty::accessorGet(void* scratch) const {
    if (!isAccessor() || !mGetter)
        return nullptr;
    // Read the value through the returned pointer; the getter decides whether that is `scratch`.
    return reinterpret_cast<AggregateGetter>(mGetter)(mpOwner, scratch, mIndex);
}

void DvProperty::accessorSet(const void* value) {
    if (isAccessor() && mSetter)
        reinterpret_cast<AggregateSetter>(mSetter)(mpOwner, value, mIndex);
}
