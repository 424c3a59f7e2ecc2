/*
 * Copies object graphs by walking their registered properties. cloneObject makes a new instance
 * and hands it to copyObject, which deals with array items first and then walks the two property
 * lists side by side. copyElement calls back into both for nested objects, so the recursion
 * follows deep entries and stops at reference-only pointers. Visited objects are not recorded, so
 * the deep entries must not form a cycle.
 */
#include "engine/collision/object_copy.h"

#include "engine/app/resource/resource.h"
#include "engine/core/containers/dv_array.h"
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"

#include <cstring>

namespace nCollisionUtil {

namespace {

bool sameClass(const DvObject* a, const DvObject* b) {
    return a->getDTI()->id() == b->getDTI()->id();
}

bool isArray(const DvObject* object, bool exact) {
    return exact ? object->getDTI() == &DvArray::sDTI : object->isKindOf(&DvArray::sDTI);
}

// Puts `item` at `index`: into an empty slot, else the items from there move up one place.
void insertAt(DvArray& array, DvObject* item, u32 index) {
    if (index >= array.getLength()) {
        array.push(item);
        return;
    }
    if (array.getAt(index) == nullptr) {
        array.setAt(item, index);
        return;
    }
    const u32 length = array.getLength();
    // The push of a null makes room for one more item; a result other than the old length means
    // the array did not grow.
    if (array.push(nullptr) != length) {
        delete item; // no room: the target keeps what it had
        return;
    }
    // Runs from the top down so that no item is overwritten before it has moved: inserting at 1 in
    // a list of 3 moves item 2 to 3, then 1 to 2.
    for (u32 i = length; i > index; --i)
        array.setAt(array.getAt(i - 1), i);
    array.setAt(item, index);
}

// Reuses target items where the class matches and inserts clones elsewhere. With source [A, B] and
// target [B], A is cloned in front, the old B moves to index 1 and is then copied into, not
// replaced.
void copyArrayItems(DvArray& source, DvArray& target, bool exact, u32 skip) {
    target.setAutoDelete(true);
    for (u32 i = 0; i < source.getLength(); ++i) {
        DvObject* from = source.getAt(i);
        DvObject* into = i < target.getLength() ? target.getAt(i) : nullptr;
        if (from != nullptr && into != nullptr && sameClass(from, into)) {
            copyObject(from, into, exact, skip);
            continue;
        }
        insertAt(target, cloneObject(from, exact, skip), i);
    }
    // Cuts off what the insertions pushed past the source's length, along with any surplus the
    // target had before.
    target.resize(source.getLength());
}

bool isResourceType(u32 type) {
    // Types below 128 are never looked up as custom ones. Above that, the first eight letters of
    // the handler's name decide, so longer names starting with "resource" count too.
    if (type < 128)
        return false;
    CustomPropertyType* handler = getCustomPropertyType(type);
    return handler != nullptr && std::strncmp(handler->getName(), "resource", 8) == 0;
}

void copyElement(DvProperty& into, DvProperty& from, bool exact, u32 skip) {
    const u32 type = into.type();
    const bool deep = type == static_cast<u32>(PropertyType::Class) ||
                      (type == static_cast<u32>(PropertyType::ClassRef) &&
                       !from.hasAttribute(PropertyAttribute::ReferenceOnly));
    if (type == static_cast<u32>(PropertyType::ClassRef) && !deep) {
        into.setObject(from.getObject());
        return;
    }
    if (deep) {
        DvObject* source = from.getObject();
        if (DvObject* target = into.getObject())
            copyObject(source, target, exact, skip);
        else
            into.setObject(cloneObject(source, exact, skip));
        return;
    }
    if (isResourceType(type)) {
        DvObject* object = from.getObject();
        if (object != nullptr && object->isKindOf(&cResource::sDTI)) {
            auto* resource = static_cast<cResource*>(object);
            // An accessor gets only the setter call, with no counting here; a plain field has its
            // counts adjusted by hand below.
            if (into.isAccessor()) {
                into.setObject(resource);
                return;
            }
            DvObject* before = into.getObject();
            // The new reference is taken before the old one is released; if both are the same
            // resource, the reverse order could drop its last reference.
            cResource::addRef(resource);
            into.setObject(resource);
            if (before != nullptr)
                cResource::release(static_cast<cResource*>(before));
            return;
        }
    }
    into.copyValueFrom(from);
}

} // namespace

DvObject* cloneObject(DvObject* source, bool exactArrayClass, u32 skipAttributes) {
    if (source == nullptr)
        return nullptr;
    DvObject* copy = source->getDTI()->newInstance();
    if (copy == nullptr)
        return nullptr;
    copyObject(source, copy, exactArrayClass, skipAttributes);
    return copy;
}

DvObject* copyObject(DvObject* source, DvObject* target, bool exactArrayClass, u32 skipAttributes) {
    if (source == nullptr || target == nullptr || !sameClass(source, target))
        return nullptr;
    bool arrayHandled = false;
    // The class check above makes one test enough for both objects, so the casts hold for the
    // target as well.
    if (isArray(source, exactArrayClass)) {
        auto& from = static_cast<DvArray&>(*source);
        auto& into = static_cast<DvArray&>(*target);
        if (from.isAutoDelete()) {
            copyArrayItems(from, into, exactArrayClass, skipAttributes);
            arrayHandled = true;
        } else {
            into.assign(from);
        }
        // A plain DvArray is finished here; a subclass goes on to the properties it registers
        // itself.
        if (source->getDTI() == &DvArray::sDTI)
            return target;
    }
    DvPropertyList intoList, fromList;
    target->registerProperties(&intoList);
    source->registerProperties(&fromList);
    // Entries are paired by position, not by name, which relies on two objects of one class
    // registering the same properties in the same order.
    for (DvProperty *into = intoList.first(), *from = fromList.first(); into != nullptr && from != nullptr;
         into = into->mpNewer, from = from->mpNewer) {
        if (skipAttributes != 0 && (into->attributes() & skipAttributes) != 0)
            continue;
        // The owning-array branch has already set these two; copying them again would repeat the
        // work on the items.
        if (arrayHandled && into->type() == from->type() &&
            (std::strcmp(into->mName, "mAutoDelete") == 0 || std::strcmp(into->mName, "mpArray") == 0))
            continue;
        u32 count = 1;
        // A target accessor array is resized to the source's count before its elements are
        // written.
        if (into->isArray()) {
            count = from->getCount();
            if (into->isAccessor() && into->getCount() != count)
                into->setCount(count);
        }
        for (u32 i = 0; i < count; ++i) {
            // The index selects the element that the next get or set works on, so both sides must
            // be moved together.
            into->mIndex = i;
            from->mIndex = i;
            copyElement(*into, *from, exactArrayClass, skipAttributes);
        }
    }
    return target;
}

u16 getObjectVersion(DvObject* object) {
    if (object == nullptr)
        return 0;
    DvPropertyList list;
    object->registerProperties(&list);
    const DvProperty* first = list.first();
    // Only the first registered property is looked at; a "ver" further down the list gives 0.
    if (first == nullptr || first->type() != static_cast<u32>(PropertyType::U16) || first->mName == nullptr ||
        std::strcmp(first->mName, "ver") != 0)
        return 0;
    return first->getU16();
}

} // namespace nCollisionUtil
