/*
 * Gives function references an owned copy of their name and lists that name and the owner as
 * properties. Every copy is taken from and returned to the same allocator, through setName and the
 * destructor. The owning object is only pointed to and is not freed here.
 */
#include "engine/core/reflection/func_ref.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

#include <cstring>

DV_DEFINE_CLASS(DvCollisionUtil::DvFuncBase)
DV_DEFINE_CLASS(DvCollisionUtil::DvFunc)
DV_DEFINE_CLASS(DvCollisionUtil::DvFunc32)
DV_DEFINE_CLASS(DvCollisionUtil::DvFunc32X2)
DV_DEFINE_CLASS(DvCollisionUtil::DvFuncPtr)
DV_DEFINE_CLASS(DvCollisionUtil::DvFuncPtr32)

namespace DvCollisionUtil {

namespace {

// The name's memory: one allocator for every form, so a copy is freed where it was taken.
DvAllocator* nameAllocator() {
    return getClassAllocator(&DvFuncBase::sDTI);
}

void freeName(char* name) {
    if (name)
        freeToOwner(nameAllocator(), name);
}

} // namespace

DvFuncBase::~DvFuncBase() {
    freeName(mpName);
    mpName = nullptr;
}

void DvFuncBase::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    DvObject::registerProperties(list);
    list->append(DvProperty(this, PropertyType::String, "name",
                            propertyGetter<PropertyType::String, &DvFuncBase::getName>(),
                            propertySetter<PropertyType::String, &DvFuncBase::setName>()));
    list->append(DvProperty(this, "mpOwner", PropertyType::ClassRef, ReferenceOnly, &mpOwner));
}

// A pointer got earlier from getName is dangling after a successful call, because the old text is
// freed.
bool DvFuncBase::setName(const char* name) {
    char* copy = nullptr;
    if (name && name[0] != 0) {
        // The terminator is counted, so "abc" takes 4 bytes.
        const std::size_t size = std::strlen(name) + 1;
        // The allocator takes a 32-bit size; without this test the cast below could cut a longer
        // size down and the memcpy would overrun the block.
        if (size > 0xFFFFFFFFu)
            return false;
        copy = static_cast<char*>(nameAllocator()->allocate(static_cast<u32>(size), 16));
        if (!copy)
            return false;
        std::memcpy(copy, name, size);
    }
    // The new copy is made first: `name` may be this object's own text.
    freeName(mpName);
    mpName = copy;
    return true;
}

} // namespace DvCollisionUtil
