/*
 * Supplies DvObject's default virtuals, the class test that climbs the parent records, and object
 * memory. DvObject's own operators and newInstance use the kMemGlobal allocator, while
 * allocateClassObject and freeClassObject go to the allocator chosen for the given record.
 */
#include "engine/core/classes/object.h"

#include "engine/core/memory/allocator.h"

constinit DvObjectRecord DvObject::sDTI{};

void* DvObject::query(u32) {
    return nullptr;
}

bool DvObject::isAlive() {
    return true;
}

void DvObject::registerProperties(DvPropertyList*) {}

DvDTI* DvObject::getDTI() const {
    return &sDTI;
}

bool DvObject::isKindOf(const DvDTI* dti) const {
    if (!dti)
        return false;
    // The records themselves: an unregistered class has no name, and two of them are still different classes.
    for (const DvDTI* record = getDTI(); record; record = record->parent()) {
        // Checked from the object's own record upwards, so a class is a kind of itself.
        if (record == dti)
            return true;
    }
    return false;
}

// Being noexcept, a null result makes the new expression skip the constructor and yield null.
void* DvObject::operator new(std::size_t size) noexcept {
    return allocatorTableEntry(kMemGlobal)->allocate(static_cast<u32>(size), 16);
}

void DvObject::operator delete(void* p) {
    if (p)
        freeToOwner(allocatorTableEntry(kMemGlobal), p);
}

DvObject* DvObjectRecord::newInstance() {
    void* memory = allocatorTableEntry(kMemGlobal)->allocate(static_cast<u32>(sizeof(DvObject)), 16);
    return memory ? new (memory) DvObject() : nullptr;
}

// Passes the class id along with the request to the class's allocator.
void* allocateClassObject(const DvDTI* dti, std::size_t size, std::size_t alignment) {
    return getClassAllocator(dti)->allocateObject(static_cast<u32>(size), static_cast<u32>(alignment),
                                                  dti->id());
}

void freeClassObject(const DvDTI* dti, void* p) {
    if (p)
        freeToOwner(getClassAllocator(dti), p);
}
