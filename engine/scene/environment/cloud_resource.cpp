/*
 * Loads and saves the rCloud resource: a magic and version word, a fixed block of puff and light
 * fields, then the texture path. One template, walkFields, sets the order of the fixed block, and
 * a Reader or Writer passed to it decides the direction. Loading walks into a temporary rCloud,
 * checks the result, and only then copies the fields across and fetches the texture by path. The
 * resource holds one reference to its texture, which passes through releaseTexture when replaced
 * or destroyed.
 */
#include "engine/scene/environment/cloud_resource.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/render/device/texture_resource.h"

#include <cstring>

DV_DEFINE_CLASS(rCloud)

namespace cloud_resource_file {

constexpr u32 kStreamBuffer = 4096;
constexpr u32 kLabelCapacity = 4096;

// The fields of the file in order, read or written by one walk so the two never disagree. `io`
// has words(ptr, count), halves(ptr, count) and bytes(ptr, count).
template <class Io> void walkFields(rCloud& c, Io& io) {
    // The order and width of these calls are the file layout, so moving or resizing one makes
    // existing files read wrongly unless kVersion changes with it.
    io.halves(reinterpret_cast<u16*>(&c.mSeed), 1);
    io.bytes(&c.mTimeDivisor, 1);
    io.bytes(&c.mPuffNum, 1);
    io.bytes(&c.mOriented, 1);
    io.bytes(&c.mFlip, 1);
    // Seed (2 bytes), four single bytes and these 2 make 8, so with the 8-byte header the puff
    // tables start at offset 16.
    io.padding(2);
    // Tables are walked as one flat run of floats, which relies on Vector4 being four packed
    // floats. All kMaxPuffs records are stored whatever mPuffNum says, which keeps the block a
    // fixed size.
    io.words(&c.mPosition[0].x, 4 * rCloud::kMaxPuffs);
    io.words(&c.mVelocity[0].x, 4 * rCloud::kMaxPuffs);
    io.words(c.mSize, rCloud::kMaxPuffs);
    io.halves(c.mStartTime, rCloud::kMaxPuffs);
    io.halves(&c.mRect[0].x, 4 * rCloud::kMaxPuffs);
    io.words(&c.mAngle[0].x, 4 * rCloud::kMaxPuffs);
    io.words(c.mEulerOrder, rCloud::kMaxPuffs);
    io.words(c.mStretch, rCloud::kMaxPuffs);
    io.words(&c.mPositionJitter, 1);
    io.words(&c.mVelocityJitter, 1);
    io.words(&c.mSizeJitter, 1);
    io.halves(&c.mStartTimeSpread, 1);
    // The lone 16-bit value before this leaves the following words off 4-byte alignment in the
    // file, so the block cannot be overlaid with a plain struct.
    io.words(c.mUnusedVector, 3);
    io.words(&c.mFadeRate, 1);
    io.words(&c.mUnusedScalar, 1);
    io.words(&c.mGrowthRate, 1);
    io.words(&c.mLifetime, 1);
    io.words(&c.mLightHeightA, 1);
    io.words(&c.mLightHeightB, 1);
    io.words(c.mLightScale, 3);
    io.words(&c.mColorA, 1);
    io.words(&c.mColorB, 1);
}

struct Reader {
    StreamReader& r;
    // T must be 4 bytes wide. The bits are copied unchanged, so floats, integers and colours share
    // this path without conversion.
    template <class T> void words(T* p, u32 n) {
        for (u32 i = 0; i < n; ++i) {
            const u32 v = r.readU32();
            std::memcpy(p + i, &v, 4);
        }
    }
    void halves(u16* p, u32 n) {
        for (u32 i = 0; i < n; ++i)
            p[i] = r.readU16();
    }
    void bytes(u8* p, u32 n) {
        for (u32 i = 0; i < n; ++i)
            p[i] = r.readU8();
    }
    void padding(u32 n) { r.skip(n); }
};

struct Writer {
    StreamWriter& w;
    template <class T> void words(const T* p, u32 n) {
        for (u32 i = 0; i < n; ++i) {
            u32 v;
            std::memcpy(&v, p + i, 4);
            w.writeU32(v);
        }
    }
    void halves(const u16* p, u32 n) {
        for (u32 i = 0; i < n; ++i)
            w.writeU16(p[i]);
    }
    void bytes(const u8* p, u32 n) {
        for (u32 i = 0; i < n; ++i)
            w.writeU8(p[i]);
    }
    // Writes zeros where Reader skips, so both directions advance by the same number of bytes.
    void padding(u32 n) {
        for (u32 i = 0; i < n; ++i)
            w.writeU8(0);
    }
};

} // namespace cloud_resource_file

namespace CRF = cloud_resource_file;

rCloud::rCloud() {
    for (u32 i = 0; i < kMaxPuffs; ++i) {
        mPosition[i] = Vector4{};
        mVelocity[i] = Vector4{};
        mSize[i] = 0.0f;
        mStartTime[i] = 0;
        mRect[i] = Rect{0, 0, 0, 0};
        mAngle[i] = Vector4{};
        mEulerOrder[i] = 0;
        mStretch[i] = 1.0f;
    }
}

rCloud::~rCloud() {
    releaseTexture();
}

void rCloud::releaseTexture() {
    // Clearing the pointer afterwards makes a second call harmless, as when load releases and the
    // destructor runs later.
    if (mpTexture != nullptr)
        cResource::release(mpTexture);
    mpTexture = nullptr;
}

void rCloud::setTexture(rTexture* texture) {
    // The new reference is taken before the old one is dropped; otherwise setting the texture
    // already held could free it in between.
    if (texture != nullptr)
        cResource::addRef(texture);
    releaseTexture();
    mpTexture = texture;
}

bool rCloud::load(DvStream* stream) {
    releaseTexture();
    StreamReader reader(stream, CRF::kStreamBuffer);
    const u32 magic = reader.readU32();
    const u32 version = reader.readU32();
    if (reader.hasReadPastEnd() || magic != kMagic || version != kVersion)
        return false;
    // The fixed part and at least the path's terminator must be there before anything changes.
    if (reader.bytesLeft() < u64{kFixedSize - 8} + 1)
        return false;

    rCloud read; // staging copy: a refused file changes nothing
    CRF::Reader in{reader};
    CRF::walkFields(read, in);
    char path[kMaxPathLength + 1];
    // The path follows the fixed block directly; the extra byte in the buffer is for its
    // terminator.
    reader.readString(path, sizeof path);
    // The puff tables hold 16 records; a larger count would run past them.
    if (reader.hasReadPastEnd() || read.mPuffNum > kMaxPuffs)
        return false;

    // Every field but the resource's own base part and the texture.
    mSeed = read.mSeed;
    mTimeDivisor = read.mTimeDivisor;
    mPuffNum = read.mPuffNum;
    mOriented = read.mOriented;
    mFlip = read.mFlip;
    std::memcpy(mPosition, read.mPosition, sizeof mPosition);
    std::memcpy(mVelocity, read.mVelocity, sizeof mVelocity);
    std::memcpy(mSize, read.mSize, sizeof mSize);
    std::memcpy(mStartTime, read.mStartTime, sizeof mStartTime);
    std::memcpy(mRect, read.mRect, sizeof mRect);
    std::memcpy(mAngle, read.mAngle, sizeof mAngle);
    std::memcpy(mEulerOrder, read.mEulerOrder, sizeof mEulerOrder);
    std::memcpy(mStretch, read.mStretch, sizeof mStretch);
    mPositionJitter = read.mPositionJitter;
    mVelocityJitter = read.mVelocityJitter;
    mSizeJitter = read.mSizeJitter;
    mStartTimeSpread = read.mStartTimeSpread;
    std::memcpy(mUnusedVector, read.mUnusedVector, sizeof mUnusedVector);
    mFadeRate = read.mFadeRate;
    mUnusedScalar = read.mUnusedScalar;
    mGrowthRate = read.mGrowthRate;
    mLifetime = read.mLifetime;
    mLightHeightA = read.mLightHeightA;
    mLightHeightB = read.mLightHeightB;
    std::memcpy(mLightScale, read.mLightScale, sizeof mLightScale);
    mColorA = read.mColorA;
    mColorB = read.mColorB;

    if (path[0] != '\0' && sResource::mpInstance != nullptr) {
        cResource* texture = sResource::mpInstance->create(&rTexture::sDTI, path, ResourceLoadFlag::LoadNow);
        // The type is checked before the cast; an object of another type has its reference given
        // back. The load still succeeds then, with no texture.
        if (texture != nullptr && !texture->isKindOf(&rTexture::sDTI)) {
            cResource::release(texture);
            texture = nullptr;
        }
        mpTexture = static_cast<rTexture*>(texture);
    }
    return true;
}

bool rCloud::save(DvStream* stream) {
    StreamWriter writer(stream, CRF::kStreamBuffer, CRF::kLabelCapacity);
    writer.writeU32(kMagic);
    writer.writeU32(kVersion);
    CRF::Writer out{writer};
    CRF::walkFields(*this, out);
    // A string is written even without a texture, because load refuses a file that ends right
    // after the fixed block.
    writer.writeString(mpTexture != nullptr ? mpTexture->mPath : "");
    // Flushing first pushes out the buffered bytes, so a failure in that last write is included in
    // the result.
    writer.flush();
    return !writer.hasFailed();
}
