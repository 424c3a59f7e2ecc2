#pragma once

// The null points ("nls"): a set of locators held as fixed 240-byte records. Nothing in the engine
// reads the records' fields yet.

#include "engine/app/resource/resource.h"
#include "engine/effect/resource/effect_file.h"

#include <cstddef>

inline constexpr u32 kNullsMagic = 0x00534C4E; // "NLS" and a zero byte
inline constexpr u16 kNullsVersion = 5;

struct NullsFileHeader {
    u32 mMagic;
    u16 mVersion;
    u16 mNullsCount;
    u32 mType;
};
static_assert(sizeof(NullsFileHeader) == 12);
static_assert(offsetof(NullsFileHeader, mNullsCount) == 6 && offsetof(NullsFileHeader, mType) == 8);

class rNulls : public cResource {
    DV_DECLARE_CLASS(rNulls)
public:
    static constexpr u32 kAttr = 18;
    static constexpr u32 kRecordSize = 240;

    rNulls();
    ~rNulls() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "nls"; }
    // False, keeping no records, for a wrong magic or version, a stream that holds fewer than
    // NullsCount records and when memory runs out. A count of 0 loads as an empty set.
    bool load(DvStream* stream) override;
    // The header, then the records. False when the records are not there (after unload) or on a
    // short write.
    bool save(DvStream* stream) override;
    // Frees the records; the count and type stay as loaded.
    void unload() override;

    EffectDataView records() const {
        return EffectDataView(mpRecords, mpRecords ? NullsCount * kRecordSize : 0);
    }

    u8* mpRecords = nullptr;
    u32 NullsCount = 0; // at most 65535, the width of its file field
    u32 mType = 1;

private:
    void freeRecords();
};
