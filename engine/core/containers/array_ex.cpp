/*
 * Implements a reflected array of object pointers and a raw byte buffer. The array publishes its
 * length, its elements and the class name of its first element as properties whose getters and
 * setters call the array's own methods, so an edit through a property follows the same path as a
 * call in code. The buffer takes its memory from its class's allocator.
 */
#include "engine/core/containers/array_ex.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

#include <cstring>

DV_DEFINE_ABSTRACT_CLASS(DvCollisionUtil::DvArrayElement)
DV_DEFINE_CLASS(DvCollisionUtil::DvArrayEx)
DV_DEFINE_CLASS(DvCollisionUtil::DvDataBuffer)

namespace DvCollisionUtil {

void DvArrayEx::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    DvObject::registerProperties(list);
    list->append(DvProperty(this, PropertyType::Bool, "mAutoDelete",
                            propertyGetter<PropertyType::Bool, &DvArrayEx::isAutoDelete>(),
                            propertySetter<PropertyType::Bool, &DvArrayEx::setAutoDelete>()));
    // Writing this property runs resize, so it can create or delete elements.
    list->append(DvProperty(
        this, PropertyType::U32, "mLength", propertyGetter<PropertyType::U32, &DvArrayEx::getLength>(),
        propertySetter<PropertyType::U32, &DvArrayEx::resize>(), Bookkeeping | Transient));
    list->append(DvProperty(this, PropertyType::String, "ArrayDTI",
                            propertyGetter<PropertyType::String, &DvArrayEx::getElementClassName>(),
                            propertySetter<PropertyType::String, &DvArrayEx::ignoreElementClassName>(),
                            Bookkeeping | Transient));
    list->append(
        DvProperty::makeStructural(this, PropertyType::Group, "Array Element", Tool0004 | Transient));
    list->append(DvProperty(this, PropertyType::ClassRef, "mpArray",
                            propertyGetter<PropertyType::ClassRef, &DvArrayEx::getElement>(),
                            propertySetter<PropertyType::ClassRef, &DvArrayEx::setElement>(), Array,
                            propertyCountGetter<&DvArrayEx::getLength>(),
                            propertyResizer<&DvArrayEx::resize>()));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", Transient));
}

void DvArrayEx::setElement(DvObject* value, u32 index) {
    setAt(value, index);
}

DvObject* DvArrayEx::getElement(u32 index) const {
    return getAt(index);
}

bool DvArrayEx::resize(u32 count) {
    DvDTI* elementClass = mElementClass.getRecord();
    if (count > getLength() && mCreateOnGrow != 0 && elementClass) {
        while (getLength() < count) {
            // newInstance may give null, which is pushed as an empty slot. If push fails, the
            // element is not in the array and has to be deleted here. Growing from 2 to 5 with the
            // third push failing returns false with a length of 4.
            DvObject* element = elementClass->newInstance();
            if (push(element) == kNoIndex) {
                delete element;
                return false;
            }
        }
    }
    // Shrinking an owning array deletes from the last element down.
    return DvArray::resize(count);
}

const char* DvArrayEx::getElementClassName() const {
    // Null covers both an empty array and an empty first slot.
    const DvObject* first = getElement(0);
    return first ? first->getDTI()->name() : "";
}

DvDataBuffer::~DvDataBuffer() {
    release();
}

bool DvDataBuffer::allocate(u32 size) {
    void* data = nullptr;
    if (size > 0) {
        // The new block is obtained and cleared before the old one is released, so a refusal
        // leaves mpData and mSize as they were. Both blocks exist for a moment.
        data = getClassAllocator(&sDTI)->allocate(size, 16);
        if (!data)
            return false;
        std::memset(data, 0, size);
    }
    release();
    mpData = data;
    mSize = size;
    return true;
}

void DvDataBuffer::release() {
    if (mpData)
        freeToOwner(getClassAllocator(&sDTI), mpData);
    // Cleared so that a later release, such as the destructor's, does not free the block twice.
    mpData = nullptr;
    mSize = 0;
}

} // namespace DvCollisionUtil
