/*
 * Loads, saves and holds the sky's atmosphere settings with their sun and moon textures, and its
 * list of stars. For rSky, headWords and middleWords list pointers to the fields as 4-byte words,
 * and load and save both walk those lists, with one texture path after each, so the field order is
 * kept in one place. The catalogue is a short header and a block of raw entries, allocated in
 * setStars alone. Both loads let go of what the object owns before they look at the file.
 */
#include "engine/scene/environment/sky_resources.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/render/device/texture_resource.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

DV_DEFINE_CLASS(rSky)
DV_DEFINE_CLASS(rStarCatalog)

namespace sky_resource_file {

constexpr u32 kStreamBuffer = 4096;
constexpr u32 kLabelCapacity = 4096;
constexpr u32 kAttr = 16;

// The 4-byte words of a sky file between its header and the sun texture path, in file order.
std::vector<u32*> headWords(rSky& s) {
    // The order here is the file format: moving, adding or dropping one of these 27 words shifts
    // all that follow, for load and save alike. The pointers aim into `s` itself, so writing
    // through them changes the sky.
    auto vec = [](Vector4& v) {
        return std::vector<u32*>{reinterpret_cast<u32*>(&v.x), reinterpret_cast<u32*>(&v.y),
                                 reinterpret_cast<u32*>(&v.z), reinterpret_cast<u32*>(&v.w)};
    };
    // Takes the field's bits without conversion, so a float comes back exactly as saved; the field
    // must be 4 bytes wide.
    auto word = [](auto& field) { return reinterpret_cast<u32*>(&field); };
    std::vector<u32*> words = vec(s.mSunColor);
    words.push_back(word(s.mRayleighCoefficient));
    for (u32* w : vec(s.mWavelengths))
        words.push_back(w);
    for (u32* w : vec(s.mNightColor))
        words.push_back(w);
    for (u32* w : {word(s.mAxialTilt), word(s.mReverseTime), word(s.mDateAngle), word(s.mLatitude),
                   word(s.mSunIntensity), word(s.mPlanetRadius), word(s.mAtmosphereThickness),
                   word(s.mRayleighScaleHeight), word(s.mMieThickness), word(s.mMieScaleHeight),
                   word(s.mScatterIntensity), word(s.mSunSize), word(s.mSunDiameter), word(s.mSunDistance)})
        words.push_back(w);
    return words;
}

// The words between the two texture paths, in file order (the moon colour before its intensity).
std::vector<u32*> middleWords(rSky& s) {
    auto word = [](auto& field) { return reinterpret_cast<u32*>(&field); };
    std::vector<u32*> words;
    auto vec = [&](Vector4& v) {
        for (f32* c : {&v.x, &v.y, &v.z, &v.w})
            words.push_back(word(*c));
    };
    for (Vector4& colour : s.mStarrySkyColors)
        vec(colour);
    for (u32* w : {word(s.mGradientStop1), word(s.mGradientStop2), word(s.mMoonAge), word(s.mMoonInclination),
                   word(s.mMoonNodePhase)})
        words.push_back(w);
    vec(s.mMoonColor);
    for (u32* w : {word(s.mMoonIntensity), word(s.mMoonSize), word(s.mMoonRadius), word(s.mMoonDistance),
                   word(s.mMoonPhaseScale)})
        words.push_back(w);
    return words;
}

// The texture of `path` from the resource manager, loaded now; null for an empty path, without a
// manager, or when it is no texture.
rTexture* requestTexture(const char* path) {
    if (path[0] == '\0' || sResource::mpInstance == nullptr)
        return nullptr;
    cResource* resource = sResource::mpInstance->create(&rTexture::sDTI, path, ResourceLoadFlag::LoadNow);
    // The caller will hold this reference as an rTexture, so a resource of another class gives it
    // back before the cast.
    if (resource != nullptr && !resource->isKindOf(&rTexture::sDTI)) {
        cResource::release(resource);
        return nullptr;
    }
    return static_cast<rTexture*>(resource);
}

// No texture is written as an empty path, which requestTexture turns back into null on load.
void writePath(StreamWriter& writer, const rTexture* texture) {
    writer.writeString(texture != nullptr ? texture->mPath : "");
}

} // namespace sky_resource_file

namespace SRF = sky_resource_file;

rSky::rSky() {
    mAttr = SRF::kAttr;
    // In f32 steps: a 100 km layer of density exp(-0.04 h) whose zenith transmittance is 0.75.
    const f32 e = std::exp(-0.04f);
    // The integral of exp(-0.04 h) from 0 to 100: (0.0183 - 1) / -0.04, about 24.54.
    const f32 column = (std::pow(e, 100.0f) - 1.0f) / std::log(e);
    // Solves exp(-4 pi K column) = 0.75 for K: 0.2877 / (24.54 * 12.566) is about 0.000933.
    mRayleighCoefficient = -1.0f / (column * 12.566371f) * std::log(0.75f);
}

rSky::~rSky() {
    releaseTextures();
}

// Each pointer is nulled after its release, so load and the destructor can both call this without
// giving a reference back twice.
void rSky::releaseTextures() {
    if (mpSunTexture != nullptr) {
        cResource::release(mpSunTexture);
        mpSunTexture = nullptr;
    }
    if (mpMoonTexture != nullptr) {
        cResource::release(mpMoonTexture);
        mpMoonTexture = nullptr;
    }
}

bool rSky::load(DvStream* stream) {
    releaseTextures();
    StreamReader reader(stream, SRF::kStreamBuffer);
    const u32 magic = reader.readU32();
    const u32 version = reader.readU32();
    if (reader.hasReadPastEnd() || magic != kMagic || version != kVersion)
        return false;

    // Read over the fields, put back when the file ends early.
    std::vector<u32*> words = SRF::headWords(*this);
    const std::vector<u32*> middle = SRF::middleWords(*this);
    // One joined list lets a single pass keep and restore all the words; headCount marks where the
    // sun path interrupts them.
    const size_t headCount = words.size();
    words.insert(words.end(), middle.begin(), middle.end());
    std::vector<u32> kept;
    kept.reserve(words.size());
    // Must come before the reads below, which write straight into the live fields.
    for (u32* word : words)
        kept.push_back(*word);

    char sunPath[kMaxPathLength + 1];
    char moonPath[kMaxPathLength + 1];
    for (size_t i = 0; i < headCount; ++i)
        *words[i] = reader.readU32();
    reader.readString(sunPath, sizeof sunPath);
    for (size_t i = headCount; i < words.size(); ++i)
        *words[i] = reader.readU32();
    // A string cut by the end of the data is read as far as it goes and marks the reader.
    reader.readString(moonPath, sizeof moonPath);
    // The reads are not checked one by one: this test after the last string decides for them all.
    if (reader.hasReadPastEnd()) {
        for (size_t i = 0; i < words.size(); ++i)
            *words[i] = kept[i];
        return false;
    }
    mpSunTexture = SRF::requestTexture(sunPath);
    mpMoonTexture = SRF::requestTexture(moonPath);
    return true;
}

bool rSky::save(DvStream* stream) {
    StreamWriter writer(stream, SRF::kStreamBuffer, SRF::kLabelCapacity);
    writer.writeU32(kMagic);
    writer.writeU32(kVersion);
    for (const u32* word : SRF::headWords(*this))
        writer.writeU32(*word);
    SRF::writePath(writer, mpSunTexture);
    for (const u32* word : SRF::middleWords(*this))
        writer.writeU32(*word);
    SRF::writePath(writer, mpMoonTexture);
    // Flushed before the check, so the result also covers bytes the writer still held.
    writer.flush();
    return !writer.hasFailed();
}

void rSky::getRayleighScattering(Vector4& out) const {
    const f32 blue = mWavelengths.z;
    f32 v[3];
    const f32 wavelengths[3] = {mWavelengths.x, mWavelengths.y, mWavelengths.z};
    for (u32 i = 0; i < 3; ++i) {
        // With the default wavelengths red gives 650 / 475 = 1.368 and a falloff of 0.285, so its
        // result is about 3.5 times that of blue, whose ratio is 1.
        const f32 ratio = wavelengths[i] / blue;
        const f32 falloff = static_cast<f32>(std::pow(static_cast<f64>(ratio), -4.0));
        v[i] = 0.01f / (mRayleighCoefficient * falloff);
    }
    out = Vector4{v[0], v[1], v[2], 0.0f};
}

rStarCatalog::rStarCatalog() {
    mAttr = SRF::kAttr;
}

rStarCatalog::~rStarCatalog() {
    freeStars();
}

void rStarCatalog::freeStars() {
    if (mpStars != nullptr)
        freeToOwner(getClassAllocator(&sDTI), mpStars);
    mpStars = nullptr;
    mStarNum = 0;
}

bool rStarCatalog::setStars(const StarCatalogEntry* stars, u32 count) {
    // The old entries go before the copy is made, so `stars` must not point into this catalogue's
    // own array.
    freeStars();
    if (count == 0)
        return true;
    // Counts whose bytes pass 32 bits cannot be allocated.
    if (u64{count} * sizeof(StarCatalogEntry) > 0xFFFFFFF0u)
        return false;
    auto* copy = static_cast<StarCatalogEntry*>(
        getClassAllocator(&sDTI)->allocate(count * static_cast<u32>(sizeof(StarCatalogEntry)), 16));
    if (copy == nullptr)
        return false;
    // Null `stars` asks for zeroed entries; load uses this to get a block that it then fills from
    // the file.
    if (stars != nullptr)
        std::memcpy(copy, stars, size_t{count} * sizeof(StarCatalogEntry));
    else
        std::memset(copy, 0, size_t{count} * sizeof(StarCatalogEntry));
    // Set together and last, so a failure above leaves the catalogue empty.
    mpStars = copy;
    mStarNum = count;
    return true;
}

bool rStarCatalog::load(DvStream* stream) {
    freeStars();
    StreamReader reader(stream, SRF::kStreamBuffer);
    u8 header[kHeaderSize];
    if (reader.read(header, kHeaderSize) != kHeaderSize)
        return false;
    u32 fields[3];
    std::memcpy(fields, header, sizeof fields);
    if (fields[0] != kMagic || fields[1] != kVersion)
        return false;
    // The entries' size in 64 bits: a count of 2^28 or more wraps in 32.
    const u64 bytes = u64{fields[2]} * sizeof(StarCatalogEntry);
    // Tested before allocating, so a large count in a short file asks for no memory. Two stars
    // need 32 bytes after the header; bytes beyond the entries are left unread.
    if (bytes > reader.bytesLeft())
        return false;
    if (!setStars(nullptr, fields[2]))
        return false;
    // With no stars there is no block to read into. A short read drops the entries, so a
    // half-filled list is not kept.
    if (bytes != 0 && reader.read(mpStars, static_cast<u32>(bytes)) != bytes) {
        freeStars();
        return false;
    }
    return true;
}

bool rStarCatalog::save(DvStream* stream) {
    StreamWriter writer(stream, SRF::kStreamBuffer, SRF::kLabelCapacity);
    writer.writeU32(kMagic);
    writer.writeU32(kVersion);
    writer.writeU32(mStarNum);
    if (mStarNum != 0)
        writer.write(mpStars, mStarNum * static_cast<u32>(sizeof(StarCatalogEntry)));
    writer.flush();
    return !writer.hasFailed();
}
