/*
 * Reads a vibration file into one data block and hands out copies of its records. A load checks
 * the header, the list and every pattern offset in a scratch buffer before it replaces the current
 * block, so a rejected file leaves the loaded one untouched. The getters look up a list entry by
 * number, take the pattern offset from its word, and copy the record through a single bounds
 * check. Saving writes a fresh header followed by the block as it stands.
 */
#include "engine/app/input/vibration_resource.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(rVibration)

namespace {

constexpr u32 kVibrationResourceAttr = 0x16;
constexpr u32 kVibrationHeaderSize = sizeof(VibrationFileHeader);

// A block of the TEMPORARY allocator for one load or save, given back on every path.
class VibrationScratch {
public:
    // The allocation may fail, so users test bytes() for null before touching it.
    explicit VibrationScratch(u32 size)
        : mpAllocator(allocatorTableEntry(kMemTemporary)),
          mpBytes(static_cast<u8*>(mpAllocator->allocate(size, 16))) {}
    ~VibrationScratch() {
        if (mpBytes)
            freeToOwner(mpAllocator, mpBytes);
    }
    VibrationScratch(const VibrationScratch&) = delete;
    VibrationScratch& operator=(const VibrationScratch&) = delete;

    u8* bytes() const { return mpBytes; }

private:
    DvAllocator* mpAllocator;
    u8* mpBytes;
};

// Whether the record a pattern word points at lies inside `dataSize` bytes (no offset: nothing to
// check).
bool vibrationPatternFits(u32 word, u32 dataSize) {
    // The offset is the upper 24 bits of the word: 0x2001 has kind 1 and offset 32, so its 44-byte
    // record needs a data block of at least 76 bytes.
    const u64 offset = vibrationPatternOffset(word);
    return offset == 0 || offset + kVibrationPatternSize <= dataSize;
}

} // namespace

rVibration::rVibration() {
    mAttr = kVibrationResourceAttr;
}

rVibration::~rVibration() {
    freeData();
}

void rVibration::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cResource::registerProperties(list);
    // The size is computed, so the property's setter ignores whatever is written to it.
    list->append(
        DvProperty(this, PT::U32, "mResourceSize", propertyGetter<PT::U32, &rVibration::getResourceSize>(),
                   propertySetter<PT::U32, &rVibration::ignoreResourceSize>(), attributesOf(0x810006)));
    list->append(DvProperty(this, "mBaseFps", PT::F32, attributesOf(0x1000c), &mBaseFps));
    list->append(DvProperty(this, "mListNum", PT::U32, attributesOf(0x10006), &mListNum));
}

u32 rVibration::getResourceSize() const {
    return mDataSize + sDTI.instanceSize();
}

// Pointer and size are cleared together, because copyRecord trusts mDataSize whenever mpData is
// set.
void rVibration::freeData() {
    if (mpData)
        freeToOwner(getClassAllocator(&sDTI), mpData);
    mpData = nullptr;
    mDataSize = 0;
}

bool rVibration::allocData(u32 size) {
    if (size == 0)
        return false;
    // The old block goes before the new one is requested, so pointers taken from getData() earlier
    // are dead after this, even when the allocation fails.
    freeData();
    auto* data = static_cast<u8*>(getClassAllocator(&sDTI)->allocate(size, 16));
    if (!data)
        return false;
    std::memset(data, 0, size);
    mpData = data;
    mDataSize = size;
    return true;
}

bool rVibration::load(DvStream* stream) {
    if (!stream)
        return false;
    const u32 size = stream->getSize();
    if (size == 0)
        return false;
    VibrationScratch file(size);
    if (!file.bytes() || stream->read(file.bytes(), size) != size || size < kVibrationHeaderSize)
        return false;
    VibrationFileHeader header;
    std::memcpy(&header, file.bytes(), sizeof header);
    if (header.mMagic != kVibrationMagic || header.mVersion != kVibrationVersion)
        return false;
    // The sum is made in 64 bits: a stored size of 0xFFFFFFF8 plus the 16-byte header would wrap
    // to 8 in 32 bits and pass.
    if (kVibrationHeaderSize + static_cast<u64>(header.mDataSize) > size)
        return false;

    // Everything a request reads later is checked here once: the list, and every record an entry
    // points at, whatever its kind.
    const u8* data = file.bytes() + kVibrationHeaderSize;
    // The list sits at the start of the block with 16 bytes per entry, so 3 entries need at least
    // 48 bytes.
    if (static_cast<u64>(header.mListNum) * sizeof(VibrationListEntry) > header.mDataSize)
        return false;
    for (u32 i = 0; i < header.mListNum; ++i) {
        VibrationListEntry entry;
        std::memcpy(&entry, data + static_cast<size_t>(i) * sizeof entry, sizeof entry);
        if (!vibrationPatternFits(entry.mPadWord, header.mDataSize) ||
            !vibrationPatternFits(entry.mCameraWord, header.mDataSize))
            return false;
    }

    mBaseFps = static_cast<f32>(header.mBaseFps);
    mListNum = header.mListNum;
    if (!allocData(header.mDataSize))
        return false;
    std::memcpy(mpData, data, header.mDataSize);
    return true;
}

bool rVibration::save(DvStream* stream) {
    // The size limit keeps the 32-bit total below from wrapping.
    if (!stream || !mpData || mDataSize > 0xFFFFFFFFu - kVibrationHeaderSize)
        return false;
    const u32 total = kVibrationHeaderSize + mDataSize;
    VibrationScratch file(total);
    if (!file.bytes())
        return false;
    // The rate is whole frames a second in the file; a value outside a u16 is kept at its bounds.
    const f32 fps = std::isnan(mBaseFps) ? 0.0f : std::clamp(std::trunc(mBaseFps), 0.0f, 65535.0f);
    // The fraction of the rate is lost here: 59.94 is written as 59.
    const VibrationFileHeader header{kVibrationMagic, kVibrationVersion, mDataSize, static_cast<u16>(fps),
                                     static_cast<u16>(mListNum)};
    std::memcpy(file.bytes(), &header, sizeof header);
    std::memcpy(file.bytes() + kVibrationHeaderSize, mpData, mDataSize);
    return stream->write(file.bytes(), total) == total;
}

void rVibration::unload() {
    freeData();
    mBaseFps = 0.0f;
    mListNum = 0;
    mAttr = kVibrationResourceAttr;
}

// Callers pass a 64-bit offset, so neither a large list number times 16 nor the sum with the size
// can wrap. On failure `out` is left as it was.
bool rVibration::copyRecord(u64 offset, void* out, u32 size) const {
    if (!mpData || offset + size > mDataSize)
        return false;
    std::memcpy(out, mpData + offset, size);
    return true;
}

bool rVibration::getListEntry(u32 listNo, VibrationListEntry& out) const {
    return listNo < mListNum && copyRecord(static_cast<u64>(listNo) * sizeof out, &out, sizeof out);
}

bool rVibration::getPadPattern(u32 listNo, PadVibrationPattern& out) const {
    VibrationListEntry entry;
    if (!getListEntry(listNo, entry))
        return false;
    // Offset 0 can mean "no pattern" because the list itself begins there. The kind in the word's
    // low byte is not looked at here.
    const u32 offset = vibrationPatternOffset(entry.mPadWord);
    return offset != 0 && copyRecord(offset, &out, sizeof out);
}

bool rVibration::getCameraPattern(u32 listNo, CameraVibrationPattern& out) const {
    VibrationListEntry entry;
    if (!getListEntry(listNo, entry))
        return false;
    const u32 offset = vibrationPatternOffset(entry.mCameraWord);
    return offset != 0 && copyRecord(offset, &out, sizeof out);
}
