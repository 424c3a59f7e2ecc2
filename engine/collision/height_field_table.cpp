/*
 * Keeps the table of registered height fields, in which a handle is simply a slot number.
 * Registering holds a reference on the resource, and the entry's destructor gives it back.
 * Unregistering empties the slot without moving the others, so other handles stay valid and the
 * number can be given out again.
 */
#include "engine/collision/collision_system.h"
#include "engine/collision/height_field.h"

DV_DEFINE_CLASS(sCollision::cSbcHeightField)
DV_DEFINE_CLASS(sCollision::cSbcHeightField::cHeightField)

sCollision::cSbcHeightField::cHeightField::~cHeightField() {
    if (mpResource != nullptr) {
        cResource::release(mpResource);
        mpResource = nullptr;
    }
}

sCollision::cSbcHeightField::cSbcHeightField() {
    mTable.setAutoDelete(true);
}

sCollision::cSbcHeightField::~cSbcHeightField() {
    clear();
}

void sCollision::cSbcHeightField::clear() {
    mTable.clear(true);
}

sCollision::cSbcHeightField::cHeightField* sCollision::getHeightFieldEntry(u32 handle) const {
    if (handle >= mHeightField.mTable.getLength())
        return nullptr;
    return static_cast<cSbcHeightField::cHeightField*>(mHeightField.mTable.getAt(handle));
}

s32 sCollision::registerHeightField(rCollisionHeightField* resource, u32 type, u8 group) {
    if (resource == nullptr)
        return -1;
    DvArray& table = mHeightField.mTable;
    u32 handle = 0;
    // Reuses the first gap: with slots 0 and 2 taken, the new handle is 1. Without a gap a null is
    // pushed to make room, and it must land at the expected index.
    while (handle < table.getLength() && table.getAt(handle) != nullptr)
        ++handle;
    if (handle == table.getLength() && table.push(nullptr) != handle)
        return -1;
    auto* entry = new cSbcHeightField::cHeightField();
    if (entry == nullptr)
        return -1;
    cResource::addRef(resource);
    entry->mpResource = resource;
    entry->mFilter.mScrType = type;
    entry->mFilter.setGroupIndex(group);
    table.setAt(entry, handle);
    return static_cast<s32>(handle);
}

void sCollision::unregisterHeightField(u32 handle) {
    cSbcHeightField::cHeightField* entry = getHeightFieldEntry(handle);
    if (entry == nullptr)
        return;
    // Emptied before the delete, so no lookup can return an entry that is being destroyed.
    mHeightField.mTable.setAt(nullptr, handle);
    delete entry;
}
