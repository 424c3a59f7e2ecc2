/*
 * Changes reference counts with atomic exchanges instead of a lock and settles when an object may
 * be freed. tryAddRef and retire compete for the same counter, so whichever exchange lands first
 * decides whether the object gains a user or is closed to new ones. release builds on decRef and
 * chooses between deleting now and deferring.
 */
#include "engine/app/draw_resource.h"

#include "engine/app/shell/display_hooks.h"
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"

DV_DEFINE_ABSTRACT_CLASS(nDraw::Resource)

namespace nDraw {

void Resource::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty::makeStructural(this, PT::Group, "Resource", attributesOf(0x60019)));
    list->append(DvProperty(this, "RefCount", PT::S32, attributesOf(0x3000a), &RefCount));
    list->append(DvProperty(this, "mRefFrame", PT::S32, attributesOf(0x3000a), &mRefFrame));
    list->append(DvProperty(this, "mCRC", PT::U32, attributesOf(0x30006), &mCRC));
}

bool Resource::tryAddRef() {
    s32 count = RefCount.load(std::memory_order_acquire);
    while (count >= 0) {
        // A failed exchange reloads `count`, and the sign is tested again.
        if (RefCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel,
                                           std::memory_order_acquire))
            return true;
    }
    return false;
}

s32 Resource::decRef() {
    s32 count = RefCount.load(std::memory_order_acquire);
    while (!RefCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
    }
    return count - 1;
}

// The strong exchange fails only when the count differs from `expected`. With a count of 1,
// retire(1) stores -1000, and tryAddRef then refuses because it accepts only counts of 0 and up.
bool Resource::retire(s32 expected) {
    return RefCount.compare_exchange_strong(expected, kRetired, std::memory_order_acq_rel,
                                            std::memory_order_acquire);
}

// For an object last used in frame 41, the last release deletes at once when the render frame is
// 42 and defers when it is still 41.
void Resource::release() {
    if (decRef() != 0)
        return;
    // A frame still to be drawn may name the object: it waits for the render system's flush.
    if (mRefFrame < static_cast<s32>(displayRenderFrame()))
        delete this;
    else
        displayDeferRelease(this);
}

void Resource::computeCRC(const void* data, u32 length) {
    const auto* bytes = static_cast<const u8*>(data);
    // Such a length is hashed in memory order, while whole words 01 02 03 04 go in as 04 03 02 01.
    if (length % 4 != 0) {
        mCRC = crc32UpdateBytes(bytes, length, 0xFFFFFFFFu);
        return;
    }
    // Whole little-endian words, each fed from its most significant byte down.
    u32 crc = 0xFFFFFFFFu;
    for (u32 i = 0; i < length; i += 4) {
        const u8 word[4] = {bytes[i + 3], bytes[i + 2], bytes[i + 1], bytes[i]};
        crc = crc32UpdateBytes(word, 4, crc);
    }
    mCRC = crc;
}

} // namespace nDraw

void registerDrawResourceClasses() {
    registerClass<nDraw::Resource>("nDraw::Resource", &DvObject::sDTI, DvDTI::kFlagNotCreatable);
}
