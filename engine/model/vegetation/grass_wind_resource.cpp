#include "engine/model/vegetation/grass_wind_resource.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/model/grass_wind.h"

#include <bit>
#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(rGrassWind)
DV_DEFINE_CLASS(rGrassWind::cParamSet)

static_assert(std::endian::native == std::endian::little, "key words are written as they are held");

namespace {

using PT = PropertyType;

// The file header; n at offset 22 is not aligned, so the header is read as bytes.
namespace GrwHeader {
constexpr u32 kMagic = 0;
constexpr u32 kVersion = 4;
constexpr u32 kReserved = 6;
constexpr u32 kDTI = 8;
constexpr u32 kMaxFrame = 12;
constexpr u32 kPriority = 16;
constexpr u32 kLoop = 20;
constexpr u32 kAutoDeath = 21;
constexpr u32 kSetNum = 22;
constexpr u32 kSize = 26;
} // namespace GrwHeader
static_assert(GrwHeader::kSetNum + 4 == GrwHeader::kSize);
static_assert(GrwHeader::kReserved + 2 == GrwHeader::kDTI);

// A parameter-set record: L, the name and its NUL, then mMax, mMin and K.
constexpr u32 kGrwSetTailSize = 12;
// The smallest record: L = 0, the NUL and the tail.
constexpr u32 kGrwSetMinSize = 4 + 1 + kGrwSetTailSize;

// Bytes read from a file, taken apart little-endian. Every read is checked against the bytes
// there: one past them gives 0 and marks the view.
class GrwBytes {
public:
    GrwBytes(const u8* data, u32 size) : mpData(data), mSize(size) {}
    u8 u8At(u32 offset) { return inside(offset, 1) ? mpData[offset] : 0; }
    u16 u16At(u32 offset) {
        return inside(offset, 2) ? static_cast<u16>(mpData[offset] | mpData[offset + 1] << 8) : 0;
    }
    u32 u32At(u32 offset) {
        if (!inside(offset, 4))
            return 0;
        return u32{mpData[offset]} | u32{mpData[offset + 1]} << 8 | u32{mpData[offset + 2]} << 16 |
               u32{mpData[offset + 3]} << 24;
    }
    f32 f32At(u32 offset) { return std::bit_cast<f32>(u32At(offset)); }
    bool outside() const { return mOutside; }

private:
    bool inside(u32 offset, u32 width) {
        if (u64{offset} + width <= mSize)
            return true;
        mOutside = true;
        return false;
    }
    const u8* mpData;
    u32 mSize;
    bool mOutside = false;
};

// Little-endian bytes for a record, in a buffer the caller sizes.
class GrwRecordBytes {
public:
    GrwRecordBytes(u8* data, u32 capacity) : mpData(data), mCapacity(capacity) {}
    void putU8(u8 v) { put(&v, 1); }
    void putU16(u16 v) {
        const u8 b[2] = {static_cast<u8>(v), static_cast<u8>(v >> 8)};
        put(b, 2);
    }
    void putU32(u32 v) {
        const u8 b[4] = {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16),
                         static_cast<u8>(v >> 24)};
        put(b, 4);
    }
    void putF32(f32 v) { putU32(std::bit_cast<u32>(v)); }
    void put(const void* bytes, u32 size) {
        if (mSize + size > mCapacity)
            return; // sized by the caller; never past the buffer
        std::memcpy(mpData + mSize, bytes, size);
        mSize += size;
    }
    u32 size() const { return mSize; }

private:
    u8* mpData;
    u32 mCapacity;
    u32 mSize = 0;
};

// Exactly `size` bytes, or false; streams may hand out data in pieces.
bool readGrwExact(DvStream* stream, void* buffer, u32 size) {
    u32 got = 0;
    while (got < size) {
        const u32 n = stream->read(static_cast<u8*>(buffer) + got, size - got);
        if (n == 0)
            return false;
        got += n;
    }
    return true;
}

bool writeGrwExact(DvStream* stream, const void* bytes, u32 size) {
    return size == 0 || stream->write(bytes, size) == size;
}

// Bytes the stream still holds: what a count read from it may cover at most.
u32 grwBytesLeft(DvStream* stream) {
    const u32 size = stream->getSize();
    const u32 at = stream->tell();
    return size > at ? size - at : 0;
}

} // namespace

// ---- the parameter set ----

rGrassWind::cParamSet::cParamSet(const char* name) {
    if (name && *name)
        mName.assign(name);
}

rGrassWind::cParamSet::~cParamSet() {
    freeKeys();
}

void rGrassWind::cParamSet::freeKeys() {
    if (mpParams)
        freeToOwner(getClassAllocator(&sDTI), mpParams);
    mpParams = nullptr;
    mParamNum = 0;
}

f32 rGrassWind::cParamSet::keyValue(u32 key) {
    // v × 65537 / 2^32 maps 65535 onto exactly 1 once rounded to f32.
    return static_cast<f32>(static_cast<f64>(keyValueBits(key) * 65537u) / 4294967296.0);
}

bool rGrassWind::cParamSet::setKeys(const u32* keys, u32 count) {
    u32* copy = nullptr;
    if (count > 0) {
        if (count > 0xFFFFFFFFu / 4)
            return false;
        copy = static_cast<u32*>(getClassAllocator(&sDTI)->allocate(count * 4, 16));
        if (!copy)
            return false;
        if (keys)
            std::memcpy(copy, keys, count * 4u);
        else
            std::memset(copy, 0, count * 4u);
    }
    freeKeys();
    mpParams = copy;
    mParamNum = count;
    return true;
}

void rGrassWind::cParamSet::registerProperties(DvPropertyList* list) {
    constexpr u32 kCount = attributesOf(0x10000);
    list->append(DvProperty(this, "mName", PT::String, kCount, &mName));
    list->append(DvProperty(this, "mParamNum", PT::U32, kCount, &mParamNum));
    list->append(DvProperty(this, "mMax", PT::F32, 0, &mMax));
    list->append(DvProperty(this, "mMin", PT::F32, 0, &mMin));
    list->append(DvProperty(this, "reinterpret_cast<u32*>(mpParams)", PT::U32, PropertyAttribute::Array,
                            mpParams, mParamNum));
}

bool rGrassWind::cParamSet::save(DvStream* stream) {
    const char* name = mName.text();
    const u32 length = static_cast<u32>(std::strlen(name));
    if (length > kMaxNameLength)
        return false; // the reader could not take it back
    u8 record[4 + kMaxNameLength + 1 + kGrwSetTailSize];
    GrwRecordBytes out(record, sizeof(record));
    out.putU32(length);
    out.put(name, length + 1);
    out.putF32(mMax);
    out.putF32(mMin);
    out.putU32(mParamNum);
    return writeGrwExact(stream, record, out.size()) && writeGrwExact(stream, mpParams, mParamNum * 4u);
}

bool rGrassWind::cParamSet::load(DvStream* stream) {
    u8 word[4];
    if (!readGrwExact(stream, word, 4))
        return false;
    const u32 length = GrwBytes(word, 4).u32At(0);
    if (length > kMaxNameLength)
        return false;
    char name[kMaxNameLength + 1];
    u8 tail[kGrwSetTailSize];
    if (!readGrwExact(stream, name, length + 1) || !readGrwExact(stream, tail, sizeof(tail)))
        return false;
    name[length] = '\0'; // the terminator read may be any byte
    GrwBytes fields(tail, sizeof(tail));
    const f32 maxValue = fields.f32At(0);
    const f32 minValue = fields.f32At(4);
    const u32 count = fields.u32At(8);
    if (count > grwBytesLeft(stream) / 4)
        return false;
    u32* keys = nullptr;
    if (count > 0) {
        keys = static_cast<u32*>(getClassAllocator(&sDTI)->allocate(count * 4, 16));
        if (!keys)
            return false;
        if (!readGrwExact(stream, keys, count * 4)) {
            freeToOwner(getClassAllocator(&sDTI), keys);
            return false;
        }
    }
    freeKeys();
    mpParams = keys;
    mParamNum = count;
    mName.assign(name);
    mMax = maxValue;
    mMin = minValue;
    return true;
}

f32 rGrassWind::cParamSet::evaluate(f32 time) const {
    if (mParamNum == 0 || !mpParams)
        return 0.0f;
    const f32 whole = std::trunc(time);
    // Before the first key, and a time that is no number.
    if (!(whole >= static_cast<f32>(keyFrame(mpParams[0]))))
        return keyValue(mpParams[0]);
    u32 next = 1;
    while (next < mParamNum && whole >= static_cast<f32>(keyFrame(mpParams[next])))
        ++next;
    if (next == mParamNum)
        return keyValue(mpParams[mParamNum - 1]);
    const u32 before = next - 1;
    const f32 frame0 = static_cast<f32>(keyFrame(mpParams[before]));
    const f32 span = static_cast<f32>(keyFrame(mpParams[next])) - frame0;
    const f32 value0 = keyValue(mpParams[before]);
    // Keys out of order can put a key on or before the one it follows: hold the value, a step.
    if (!(span > 0.0f))
        return value0;
    const f32 along = std::fmin(std::fmax((time - frame0) / span, 0.0f), 1.0f);
    return value0 + along * (keyValue(mpParams[next]) - value0);
}

// ---- the resource ----

rGrassWind::rGrassWind() : mDTI(uGrassWindDirection::sDTI.id()) {
    mAttr = 0x12;
}

rGrassWind::~rGrassWind() {
    // The array does not own the sets; clear deletes them whatever it says.
    mParamSetArray.clear(true);
}

bool rGrassWind::addParamSet(cParamSet* set) {
    return mParamSetArray.push(set) != DvArray::kNoIndex;
}

void rGrassWind::registerProperties(DvPropertyList* list) {
    cResource::registerProperties(list);
    list->append(DvProperty(this, "mMaxFrame", PT::U32, 0, &mMaxFrame));
    list->append(DvProperty(this, "mDTI", PT::U32, 0, &mDTI));
    list->append(DvProperty(this, "mPriority", PT::U32, 0, &mPriority));
    list->append(DvProperty(this, "mLoop", PT::Bool, 0, &mLoop));
    list->append(DvProperty(this, "mAutoDeath", PT::Bool, 0, &mAutoDeath));
    list->append(DvProperty(this, "mParamSetArray", PT::Class, 0, &mParamSetArray));
}

bool rGrassWind::load(DvStream* stream) {
    u8 header[GrwHeader::kSize];
    if (!readGrwExact(stream, header, 8))
        return false;
    GrwBytes head(header, sizeof(header));
    if (head.u32At(GrwHeader::kMagic) != kMagic || head.u16At(GrwHeader::kVersion) != kVersion)
        return false;
    if (!readGrwExact(stream, header + 8, GrwHeader::kSize - 8))
        return false;
    const u32 setNum = head.u32At(GrwHeader::kSetNum);
    // Every record takes at least kGrwSetMinSize bytes: a count past them cannot be true.
    if (setNum > grwBytesLeft(stream) / kGrwSetMinSize)
        return false;
    const u32 kept = mParamSetArray.getLength();
    if (u64{kept} + setNum > mParamSetArray.getCapacity() && !mParamSetArray.reserve(kept + setNum))
        return false;
    for (u32 i = 0; i < setNum; ++i) {
        cParamSet* set = new cParamSet();
        if (!set || !set->load(stream)) {
            delete set;
            // A bad record leaves the sets of this file out; those held before stay. The array
            // does not own them, so they are deleted here.
            for (u32 j = mParamSetArray.getLength(); j > kept; --j)
                delete getParamSet(j - 1);
            mParamSetArray.resize(kept);
            return false;
        }
        mParamSetArray.push(set); // room reserved above
    }
    mDTI = head.u32At(GrwHeader::kDTI);
    mMaxFrame = head.u32At(GrwHeader::kMaxFrame);
    mPriority = head.u32At(GrwHeader::kPriority);
    mLoop = head.u8At(GrwHeader::kLoop) != 0;
    mAutoDeath = head.u8At(GrwHeader::kAutoDeath) != 0;
    return !head.outside();
}

bool rGrassWind::save(DvStream* stream) {
    u32 validNum = 0;
    for (u32 i = 0; i < getParamSetNum(); ++i)
        if (getParamSet(i) && getParamSet(i)->isValid())
            ++validNum;
    u8 header[GrwHeader::kSize];
    GrwRecordBytes out(header, sizeof(header));
    out.putU32(kMagic);
    out.putU16(kVersion);
    out.putU16(0);
    out.putU32(mDTI);
    out.putU32(mMaxFrame);
    out.putU32(mPriority);
    out.putU8(mLoop ? 1 : 0);
    out.putU8(mAutoDeath ? 1 : 0);
    out.putU32(validNum);
    if (!writeGrwExact(stream, header, out.size()))
        return false;
    for (u32 i = 0; i < getParamSetNum(); ++i) {
        cParamSet* set = getParamSet(i);
        if (set && set->isValid() && !set->save(stream))
            return false;
    }
    return true;
}
