/*
 * Loads a header and a block of fixed-size records, keeps the records as raw bytes, and writes
 * both back in the same layout. load publishes the block, count and type only once everything has
 * been read. The count can outlive the records, after unload or a failed load, so save checks that
 * the two agree.
 */
#include "engine/effect/resource/null_points.h"

#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"

DV_DEFINE_CLASS(rNulls)

rNulls::rNulls() {
    mAttr = kAttr;
}

rNulls::~rNulls() {
    freeRecords();
}

void rNulls::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cResource::registerProperties(list);
    list->append(DvProperty(this, "NullsCount", PT::U32, 0, &NullsCount));
    list->append(DvProperty(this, "mType", PT::U32, 0, &mType));
}

void rNulls::freeRecords() {
    freeEffectBlock(&sDTI, mpRecords);
    mpRecords = nullptr;
}

bool rNulls::load(DvStream* stream) {
    freeRecords();
    NullsFileHeader header;
    if (!stream || stream->read(&header, sizeof header) != sizeof header)
        return false;
    if (header.mMagic != kNullsMagic || header.mVersion != kNullsVersion)
        return false;
    // Cannot overflow: the largest count gives 65535 * 240 = 15728400 bytes.
    const u32 bytes = u32{header.mNullsCount} * kRecordSize;
    u8* records = nullptr;
    if (bytes != 0) {
        records = allocateEffectBlock(&sDTI, bytes);
        if (!records)
            return false;
        u32 got = 0;
        // A read may deliver less than asked, so reading goes on until the block is full. A return
        // of 0 ends it, as does one larger than the request, which would otherwise make bytes -
        // got wrap.
        while (got < bytes) {
            const u32 n = stream->read(records + got, bytes - got);
            if (n == 0 || n > bytes - got)
                break;
            got += n;
        }
        if (got != bytes) {
            freeEffectBlock(&sDTI, records);
            return false;
        }
    }
    mpRecords = records;
    NullsCount = header.mNullsCount;
    mType = header.mType;
    return true;
}

bool rNulls::save(DvStream* stream) {
    // A count kept over an unload names records that are no longer there.
    if (NullsCount > 0xFFFFu || (NullsCount != 0 && !mpRecords))
        return false;
    const NullsFileHeader header{kNullsMagic, kNullsVersion, static_cast<u16>(NullsCount), mType};
    if (!writeAll(stream, reinterpret_cast<const u8*>(&header), sizeof header))
        return false;
    // An empty set is complete with its header, and mpRecords may then be null.
    return NullsCount == 0 || writeAll(stream, mpRecords, NullsCount * kRecordSize);
}

void rNulls::unload() {
    freeRecords();
}
