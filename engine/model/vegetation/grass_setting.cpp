/*
 * Stores and restores one blade setting as a fixed 848-byte record followed by three texture
 * references, and publishes its fields and those of the bending force to the property system.
 * Reading fills a stack buffer before it touches a field, then passes each texture to its setter;
 * writing follows the same order, so the two must change together. Reader, property accessors and
 * destructor all reach the texture slots through setTexture, which keeps one counted reference per
 * filled slot. Scale and aspect setters regenerate the blade template, whereas the reader assigns
 * the fields directly to keep the stored template.
 */
#include "engine/app/resource/resource_manager.h"
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/model/vegetation/grass_resource.h"
#include "engine/render/device/texture_resource.h"

#include <bit>
#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(rGrass::cChainGrass)
DV_DEFINE_CLASS(rGrass::cSetting)

namespace grass_setting_detail {

using PT = PropertyType;
using cSetting = rGrass::cSetting;

// A texture resource flagged so stands for the texture of its path: the setter holds that one.
constexpr u32 kStandsForPathAttr = 0x08;

// The fixed part of the record, by offset.
namespace Record {
// Each offset builds on the one before, so a field inserted in the middle moves all that follow.
// The three vertex tables take 256 bytes each (16 vertices of 16 bytes), which puts normals at
// 268, width directions at 524 and the scale at 780.
constexpr u32 kWeightStart = 0;
constexpr u32 kWeightEnd = 4;
constexpr u32 kRatio = 8;
constexpr u32 kPositions = 12;
constexpr u32 kNormals = kPositions + 256;
constexpr u32 kWidthDirs = kNormals + 256;
constexpr u32 kScale = kWidthDirs + 256;
constexpr u32 kAspect = kScale + 4;
constexpr u32 kBegin = kAspect + 4;
constexpr u32 kWidth = kBegin + 4;
constexpr u32 kAction = kWidth + 4; // amplification, frequency, wind phase, wind blend
constexpr u32 kColorOneF = kAction + 16;
constexpr u32 kColorDiffF = kColorOneF + 16;
constexpr u32 kSpecularPower = kColorDiffF + 16;
constexpr u32 kEnd = kSpecularPower + 4;
} // namespace Record
// Ties the offsets to the buffer size that read and write use: the last field starts at 844 and
// ends at 848. A field added on one side only stops the build here.
static_assert(Record::kEnd == cSetting::kFixedRecordSize);

// Puts the value together byte by byte, lowest first, so the result depends neither on the byte
// order of the machine nor on the alignment of `at`.
u32 getU32(const u8* at) {
    return u32{at[0]} | u32{at[1]} << 8 | u32{at[2]} << 16 | u32{at[3]} << 24;
}
f32 getF32(const u8* at) {
    return std::bit_cast<f32>(getU32(at));
}
void getVector4(const u8* at, Vector4& v) {
    v.x = getF32(at);
    v.y = getF32(at + 4);
    v.z = getF32(at + 8);
    v.w = getF32(at + 12);
}
void putU32(u8* at, u32 value) {
    for (u32 i = 0; i < 4; ++i)
        at[i] = static_cast<u8>(value >> (8 * i));
}
void putF32(u8* at, f32 value) {
    putU32(at, std::bit_cast<u32>(value));
}
void putVector4(u8* at, const Vector4& v) {
    putF32(at, v.x);
    putF32(at + 4, v.y);
    putF32(at + 8, v.z);
    putF32(at + 12, v.w);
}

// Exactly `size` bytes, or false; streams may hand data out in pieces.
bool readExact(DvStream* stream, void* buffer, u32 size) {
    u32 got = 0;
    while (got < size) {
        const u32 n = stream->read(static_cast<u8*>(buffer) + got, size - got);
        // A read of zero bytes counts as the end of the stream; without this test a cut file would
        // keep the loop running forever.
        if (n == 0)
            return false;
        got += n;
    }
    return true;
}

// Unlike reading, a short write is not continued: one call must take everything. An empty write
// succeeds without touching the stream.
bool writeExact(DvStream* stream, const void* bytes, u32 size) {
    return size == 0 || stream->write(bytes, size) == size;
}

// Checks the class before the downcast, so null and resources of another class both come out as
// null. No reference is taken or dropped; the caller still has to release what it holds.
rTexture* textureOf(cResource* resource) {
    return resource != nullptr && resource->isKindOf(&rTexture::sDTI) ? static_cast<rTexture*>(resource)
                                                                      : nullptr;
}

// One texture reference: L, then for L > 0 the class id and L bytes of path with its NUL. The
// setter is called only for a whole reference.
bool readTextureReference(DvStream* stream, void (cSetting::*set)(rTexture*), cSetting* setting) {
    u8 word[4];
    if (!readExact(stream, word, 4))
        return false;
    const u32 length = getU32(word);
    // An empty reference is the length word alone, with no class id after it, and it clears the
    // slot.
    if (length == 0) {
        (setting->*set)(nullptr);
        return true;
    }
    // The length counts the NUL, so 259 is the largest value accepted. The test has to come before
    // the path is read, because the length comes from the file and the buffer is on the stack.
    if (length >= cSetting::kPathBufferSize)
        return false;
    char path[cSetting::kPathBufferSize];
    if (!readExact(stream, word, 4) || !readExact(stream, path, length))
        return false;
    path[length - 1] = '\0'; // the terminator read may be any byte
    // An unknown class id, a missing resource manager or a failed creation leads to a null
    // texture, not to a failed read. All bytes of the reference are consumed by then, so the next
    // one still starts at the right place.
    DvDTI* dti = DvDTI::findById(getU32(word));
    cResource* resource = dti != nullptr && sResource::mpInstance
                              ? sResource::mpInstance->create(dti, path, ResourceLoadFlag::LoadNow)
                              : nullptr;
    (setting->*set)(textureOf(resource));
    // The setter has taken a reference of its own, so the one that came with create is given back.
    // This also lets go of a resource that turned out not to be a texture.
    if (resource)
        cResource::release(resource);
    return true;
}

// Mirrors readTextureReference: a null texture takes 4 bytes, while the path "a/b" gives length 4
// and takes 12 bytes, made up of length, class id and the path with its NUL.
bool writeTextureReference(DvStream* stream, const rTexture* texture) {
    u8 head[8];
    if (texture == nullptr) {
        putU32(head, 0);
        return writeExact(stream, head, 4);
    }
    const u32 length = static_cast<u32>(std::strlen(texture->mPath)) + 1;
    putU32(head, length);
    putU32(head + 4, const_cast<rTexture*>(texture)->getDTI()->id());
    return writeExact(stream, head, 8) && writeExact(stream, texture->mPath, length);
}

// The accessor has to return a reference to a cResource pointer, but the slot holds an rTexture
// pointer, so the converted pointer is parked in a thread-local. The reference shows the new value
// after the next call of the same getter on this thread. The reference count is not changed.
template <rTexture* (cSetting::*Get)() const> cResource* const& readTexture(cSetting* setting) {
    thread_local cResource* held;
    held = (setting->*Get)();
    return held;
}
template <void (cSetting::*Set)(rTexture*)> void writeTexture(cSetting* setting, cResource* const& resource) {
    (setting->*Set)(textureOf(resource));
}

// Fractions of a count, truncated; what is not a count (negative, not a number) gives none.
u32 truncatedShare(f32 value) {
    // Written as a negated comparison so that NaN, for which every ordered comparison is false,
    // also lands here.
    if (!(value > 0.0f))
        return 0;
    // Converting a float of 2^32 or more to u32 is undefined behaviour, so such values are capped
    // first.
    return value >= 4294967296.0f ? 0xFFFFFFFFu : static_cast<u32>(value);
}

} // namespace grass_setting_detail

namespace GSD = grass_setting_detail;

// ---- the bending force ----

void rGrass::cChainGrass::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mDirection", GSD::PT::Vector3, 0, &mDirection));
    list->append(DvProperty(this, "mPower", GSD::PT::F32, 0, &mPower));
    list->append(DvProperty(this, "mTheta", GSD::PT::F32, 0, &mTheta));
}

// ---- the setting ----

rGrass::cSetting::cSetting() {
    // Both blades share one strip of texture coordinates: left side u 1, right side u 0, from the
    // root (v 1) to the tip (v 0).
    static constexpr f32 kLevelV[4] = {1.0f, 0.66667f, 0.33333f, 0.0f};
    // Vertices come in pairs per level, so v / 2 picks the level and the low bit the side: vertex
    // 5 gets u 0 and v 0.33333, vertex 6 gets u 1 and v 0.
    for (auto& blade : mBladeUV)
        for (u32 v = 0; v < kVerticesPerBlade; ++v)
            blade[v] = Vector4{(v & 1) == 0 ? 1.0f : 0.0f, kLevelV[v / 2], 0.0f, 0.0f};
    // These point into this very object, so a bytewise copy would still refer to the tables of the
    // source.
    mpBladeTables[0] = mBladePosition;
    mpBladeTables[1] = mBladeNormal;
    mpBladeTables[2] = mBladeWidthDir;
}

rGrass::cSetting::~cSetting() {
    setTexture(mpAlbedoMap, nullptr);
    setTexture(mpMaskMap, nullptr);
    setTexture(mpNormalMap, nullptr);
}

// Replaces the texture in `slot` and leaves the slot owning exactly one reference, or null. The
// caller's own reference on `texture` is untouched in both branches.
void rGrass::cSetting::setTexture(rTexture*& slot, rTexture* texture) {
    rTexture* held = nullptr;
    if (texture != nullptr && (texture->mAttr & GSD::kStandsForPathAttr) != 0) {
        cResource* resource =
            sResource::mpInstance
                ? sResource::mpInstance->create(&rTexture::sDTI, texture->mPath, ResourceLoadFlag::LoadNow)
                : nullptr;
        // create already returned a counted reference, so it moves into the slot without another
        // addRef. If it is not a texture it is released below and the slot ends up empty.
        held = GSD::textureOf(resource);
        if (resource != nullptr && held == nullptr)
            cResource::release(resource);
    } else if (texture != nullptr) {
        cResource::addRef(texture);
        held = texture;
    }
    // The new one is held before the old one goes, so setting the texture held never frees it.
    rTexture* old = slot;
    slot = held;
    if (old != nullptr)
        cResource::release(old);
}

// Regenerating overwrites the template, the two weights and the float colours, including values
// that came from a file.
void rGrass::cSetting::setScale(f32 scale) {
    mScale = scale;
    rebuildBlade();
}

void rGrass::cSetting::setAspect(f32 aspect) {
    mAspect = aspect;
    rebuildBlade();
}

rGrass::cSetting::TypeRange rGrass::cSetting::typeRange(u32 count, u32 start, f32 density) const {
    // A float holds whole numbers exactly only up to 16777216, so shares of larger counts are
    // approximate.
    const f32 whole = static_cast<f32>(count);
    const u32 first = GSD::truncatedShare(whole * mBegin);
    // Added in 64 bits so that a large start saturates at the top value instead of wrapping round
    // to a small index. For example, count 1000, start 200, mBegin 0.25, mWidth 0.5 and density
    // 0.5 give first 250 + 200 = 450 and num 250.
    const u64 at = u64{first} + start;
    return {at > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(at),
            GSD::truncatedShare(whole * mWidth * density)};
}

void rGrass::cSetting::registerProperties(DvPropertyList* list) {
    using PT = GSD::PT;
    DvObject::registerProperties(list);
    appendToolGroup(list, this, "Material");
    // The textures go through accessors instead of an address, since a plain pointer store from a
    // tool would bypass the reference counting.
    list->append(DvProperty(this, "mpAlbedoMap", "resource",
                            propertyGetter<PT::Custom, &GSD::readTexture<&cSetting::getAlbedoMap>>(),
                            propertySetter<PT::Custom, &GSD::writeTexture<&cSetting::setAlbedoMap>>()));
    list->append(DvProperty(this, "mpMaskMap", "resource",
                            propertyGetter<PT::Custom, &GSD::readTexture<&cSetting::getMaskMap>>(),
                            propertySetter<PT::Custom, &GSD::writeTexture<&cSetting::setMaskMap>>()));
    list->append(DvProperty(this, "mpNormalMap", "resource",
                            propertyGetter<PT::Custom, &GSD::readTexture<&cSetting::getNormalMap>>(),
                            propertySetter<PT::Custom, &GSD::writeTexture<&cSetting::setNormalMap>>()));
    list->append(DvProperty(this, "mColorOne", PT::Color, 0, &mColorOne));
    list->append(DvProperty(this, "mColorTwo", PT::Color, 0, &mColorTwo));
    list->append(DvProperty(this, "mSpecularPower", PT::F32, 0, &mSpecularPower));
    list->append(DvProperty(this, "mTranslucent", PT::F32, 0, &mTranslucent));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Geometry");
    list->append(DvProperty(this, "mBegin", PT::F32, 0, &mBegin));
    list->append(DvProperty(this, "mWidth", PT::F32, 0, &mWidth));
    list->append(DvProperty(this, "mRatio", PT::F32, 0, &mRatio));
    list->append(DvProperty(this, "mWeightCurve", PT::HermiteCurve, 0, &mWeightCurve));
    // Scale and aspect use their setters so that an edit also regenerates the template. The
    // neighbouring fields are registered by address, and changing them runs no rebuild.
    list->append(DvProperty(this, PT::F32, "mScale", propertyGetter<PT::F32, &cSetting::getScale>(),
                            propertySetter<PT::F32, &cSetting::setScale>()));
    list->append(DvProperty(this, PT::F32, "mAspect", propertyGetter<PT::F32, &cSetting::getAspect>(),
                            propertySetter<PT::F32, &cSetting::setAspect>()));
    list->append(DvProperty(this, "mChainGrassParams[0]", PT::Class, 0, &mChainGrassParams[0]));
    list->append(DvProperty(this, "mChainGrassParams[1]", PT::Class, 0, &mChainGrassParams[1]));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Action");
    list->append(DvProperty(this, "mAmplification", PT::F32, 0, &mAmplification));
    list->append(DvProperty(this, "mFrequency", PT::F32, 0, &mFrequency));
    appendToolGroupEnd(list, this);
}

bool rGrass::cSetting::read(DvStream* stream) {
    namespace R = GSD::Record;
    u8 record[kFixedRecordSize];
    // The fixed part is read whole before any field is assigned, so a stream that ends inside it
    // leaves the setting exactly as it was.
    if (stream == nullptr || !GSD::readExact(stream, record, sizeof(record)))
        return false;
    mWeightStart = GSD::getF32(record + R::kWeightStart);
    mWeightEnd = GSD::getF32(record + R::kWeightEnd);
    mRatio = GSD::getF32(record + R::kRatio);
    // The tables lie one after the other in the record, not interleaved by vertex: the normal of
    // vertex 2 is at 268 + 32 = 300.
    for (u32 v = 0; v < kTemplateVertices; ++v) {
        GSD::getVector4(record + R::kPositions + 16 * v, mBladePosition[v]);
        GSD::getVector4(record + R::kNormals + 16 * v, mBladeNormal[v]);
        GSD::getVector4(record + R::kWidthDirs + 16 * v, mBladeWidthDir[v]);
    }
    // Assigned directly, because setScale and setAspect would regenerate the template just read
    // and replace it.
    mScale = GSD::getF32(record + R::kScale);
    mAspect = GSD::getF32(record + R::kAspect);
    mBegin = GSD::getF32(record + R::kBegin);
    mWidth = GSD::getF32(record + R::kWidth);
    mAmplification = GSD::getF32(record + R::kAction);
    mFrequency = GSD::getF32(record + R::kAction + 4);
    mWindPhase = GSD::getF32(record + R::kAction + 8);
    mWindBlend = GSD::getF32(record + R::kAction + 12);
    GSD::getVector4(record + R::kColorOneF, mColorOneF);
    GSD::getVector4(record + R::kColorDiffF, mColorDiffF);
    // The record has no place for mTranslucent, the weight curve, the bending forces or the packed
    // colours, so those keep their present values. A later rebuildBlade works from them and not
    // from what was stored.
    mSpecularPower = GSD::getF32(record + R::kSpecularPower);
    // The order is that of the file, and && stops at the first failure, so the textures after a
    // bad reference keep their old values while the numeric fields are already replaced.
    return GSD::readTextureReference(stream, &cSetting::setAlbedoMap, this) &&
           GSD::readTextureReference(stream, &cSetting::setMaskMap, this) &&
           GSD::readTextureReference(stream, &cSetting::setNormalMap, this);
}

bool rGrass::cSetting::write(DvStream* stream) {
    namespace R = GSD::Record;
    if (stream == nullptr)
        return false;
    // The buffer starts uninitialised; the fields below cover all 848 bytes without a gap. A new
    // offset needs its put here, or stray stack bytes reach the file.
    u8 record[kFixedRecordSize];
    GSD::putF32(record + R::kWeightStart, mWeightStart);
    GSD::putF32(record + R::kWeightEnd, mWeightEnd);
    GSD::putF32(record + R::kRatio, mRatio);
    for (u32 v = 0; v < kTemplateVertices; ++v) {
        GSD::putVector4(record + R::kPositions + 16 * v, mBladePosition[v]);
        GSD::putVector4(record + R::kNormals + 16 * v, mBladeNormal[v]);
        GSD::putVector4(record + R::kWidthDirs + 16 * v, mBladeWidthDir[v]);
    }
    GSD::putF32(record + R::kScale, mScale);
    GSD::putF32(record + R::kAspect, mAspect);
    GSD::putF32(record + R::kBegin, mBegin);
    GSD::putF32(record + R::kWidth, mWidth);
    GSD::putF32(record + R::kAction, mAmplification);
    GSD::putF32(record + R::kAction + 4, mFrequency);
    GSD::putF32(record + R::kAction + 8, mWindPhase);
    GSD::putF32(record + R::kAction + 12, mWindBlend);
    GSD::putVector4(record + R::kColorOneF, mColorOneF);
    GSD::putVector4(record + R::kColorDiffF, mColorDiffF);
    GSD::putF32(record + R::kSpecularPower, mSpecularPower);
    // A failure part way leaves the bytes already taken in the stream; nothing is rolled back.
    return GSD::writeExact(stream, record, sizeof(record)) &&
           GSD::writeTextureReference(stream, mpAlbedoMap) && GSD::writeTextureReference(stream, mpMaskMap) &&
           GSD::writeTextureReference(stream, mpNormalMap);
}
