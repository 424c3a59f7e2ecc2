#include "port/gpu/gpu_internal.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace port::gpu {

u32 bytesPerPixel(Format format) {
    switch (format) {
    case Format::L8:
        return 1;
    case Format::A16B16G16R16F:
        return 8;
    case Format::A32B32G32R32F:
        return 16;
    default:
        return 4;
    }
}

bool isColorTargetFormat(Format format) {
    switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::A2B10G10R10:
    case Format::A16B16G16R16F:
    case Format::R32F:
    case Format::A32B32G32R32F:
        return true;
    default:
        return false;
    }
}

namespace {

// Half-float bits of a value in [0, 1] (colour channels); rounds to nearest even.
u16 halfOfUnit(f32 value) {
    const u32 bits = std::bit_cast<u32>(value);
    const s32 exponent = static_cast<s32>((bits >> 23) & 0xFF) - 127 + 15;
    if (value <= 0.0f || exponent < -10)
        return 0;
    u32 mantissa = (bits & 0x7FFFFF) | 0x800000;
    u32 shift = exponent > 0 ? 13 : static_cast<u32>(14 - exponent);
    u32 half = exponent > 0 ? static_cast<u32>(exponent) << 10 : 0;
    u32 kept = mantissa >> shift;
    const u32 rest = mantissa & ((1u << shift) - 1);
    const u32 halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (kept & 1)))
        ++kept;
    // The implicit bit of a normal value is carried by the exponent field.
    half = exponent > 0 ? half + (kept - 0x400) : kept;
    return static_cast<u16>(half);
}

f32 channel(u32 color, u32 shift) {
    return static_cast<f32>((color >> shift) & 0xFF) / 255.0f;
}

} // namespace

MemorySurface::MemorySurface(std::shared_ptr<DeviceCore> core, u32 width, u32 height, Format format,
                             SurfaceKind kind, bool counted)
    : mCore(std::move(core)), mWidth(width), mHeight(height), mFormat(format), mKind(kind), mCounted(counted),
      mBits(static_cast<size_t>(width) * height * bytesPerPixel(format)) {
    if (mCounted)
        ++mCore->defaultPoolObjects;
}

MemorySurface::~MemorySurface() {
    if (mCounted)
        --mCore->defaultPoolObjects;
}

Result MemorySurface::lockRect(void** bits, u32* pitchOut, u32 flags) {
    Result fault;
    if (traceCall(mCore->trace(), "Surface::LockRect", hexText(flags), fault))
        return fault;
    std::lock_guard<std::mutex> lock(mCore->mutex);
    // A depth-stencil surface cannot be mapped.
    if (bits == nullptr || pitchOut == nullptr || mLocked || mKind == SurfaceKind::DepthStencil)
        return kInvalidCall;
    mLocked = true;
    *bits = mBits.data();
    *pitchOut = pitch();
    return kOk;
}

Result MemorySurface::unlockRect() {
    Result fault;
    if (traceCall(mCore->trace(), "Surface::UnlockRect", "", fault))
        return fault;
    std::lock_guard<std::mutex> lock(mCore->mutex);
    if (!mLocked)
        return kInvalidCall;
    mLocked = false;
    return kOk;
}

u32 MemorySurface::pixel(u32 x, u32 y) const {
    if (x >= mWidth || y >= mHeight)
        return 0;
    u32 value;
    switch (mFormat) {
    case Format::A8R8G8B8:
        std::memcpy(&value, &mBits[(static_cast<size_t>(y) * mWidth + x) * 4], 4);
        return value;
    case Format::X8R8G8B8:
        std::memcpy(&value, &mBits[(static_cast<size_t>(y) * mWidth + x) * 4], 4);
        return value | 0xFF000000u;
    default:
        return 0;
    }
}

void MemorySurface::setPixel(u32 x, u32 y, u32 argb) {
    if (x < mWidth && y < mHeight && bytesPerPixel(mFormat) == 4)
        std::memcpy(&mBits[(static_cast<size_t>(y) * mWidth + x) * 4], &argb, 4);
}

void MemorySurface::fillColor(const Rect& rect, u32 color) {
    // One pixel in the surface's format, then copied over the rectangle.
    u8 texel[16] = {};
    switch (mFormat) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
        std::memcpy(texel, &color, 4);
        break;
    case Format::A2B10G10R10: {
        auto ten = [&](u32 shift) { return static_cast<u32>(channel(color, shift) * 1023.0f + 0.5f); };
        const u32 value = ten(16) | ten(8) << 10 | ten(0) << 20 | (color >> 30) << 30;
        std::memcpy(texel, &value, 4);
        break;
    }
    case Format::A16B16G16R16F: {
        const u16 halves[4] = {halfOfUnit(channel(color, 16)), halfOfUnit(channel(color, 8)),
                               halfOfUnit(channel(color, 0)), halfOfUnit(channel(color, 24))};
        std::memcpy(texel, halves, 8);
        break;
    }
    case Format::R32F: {
        const f32 red = channel(color, 16);
        std::memcpy(texel, &red, 4);
        break;
    }
    case Format::A32B32G32R32F: {
        const f32 values[4] = {channel(color, 16), channel(color, 8), channel(color, 0), channel(color, 24)};
        std::memcpy(texel, values, 16);
        break;
    }
    default:
        return;
    }
    const u32 size = bytesPerPixel(mFormat);
    for (s32 y = rect.top; y < rect.bottom; ++y)
        for (s32 x = rect.left; x < rect.right; ++x)
            std::memcpy(&mBits[(static_cast<size_t>(y) * mWidth + static_cast<u32>(x)) * size], texel, size);
}

void MemorySurface::fillDepth(const Rect& rect, bool depth, f32 z, bool stencil, u32 value) {
    const u32 depthBits = static_cast<u32>(std::clamp(z, 0.0f, 1.0f) * 16777215.0f + 0.5f);
    for (s32 y = rect.top; y < rect.bottom; ++y) {
        for (s32 x = rect.left; x < rect.right; ++x) {
            u8* at = &mBits[(static_cast<size_t>(y) * mWidth + static_cast<u32>(x)) * 4];
            u32 word;
            std::memcpy(&word, at, 4);
            if (depth)
                word = (word & 0xFF) | depthBits << 8;
            if (stencil)
                word = (word & ~0xFFu) | (value & 0xFF);
            std::memcpy(at, &word, 4);
        }
    }
}

BufferStore::BufferStore(std::shared_ptr<DeviceCore> core, u32 size, u32 usage, Pool pool)
    : mCore(std::move(core)), mBytes(size), mUsage(usage), mPool(pool) {
    if (mPool == Pool::Default)
        ++mCore->defaultPoolObjects;
}

BufferStore::~BufferStore() {
    if (mPool == Pool::Default)
        --mCore->defaultPoolObjects;
}

Result BufferStore::lock(const char* call, u32 offset, u32 size, void** data, u32 flags) {
    Result fault;
    if (traceCall(mCore->trace(), call,
                  argText(offset) + ", " + argText(size) + ", " + argText(static_cast<const void*>(data)) +
                      ", " + hexText(flags),
                  fault))
        return fault;
    std::lock_guard<std::mutex> lock(mCore->mutex);
    constexpr u32 kKnown = Lock::kReadOnly | Lock::kDiscard | Lock::kNoOverwrite | Lock::kNoSysLock;
    if (data == nullptr || mLocked || (flags & ~kKnown) != 0)
        return kInvalidCall;
    // Throwing the contents away and promising not to touch them exclude each other, and neither
    // goes with a read.
    if ((flags & Lock::kDiscard) && (flags & (Lock::kNoOverwrite | Lock::kReadOnly)))
        return kInvalidCall;
    if ((flags & Lock::kNoOverwrite) && (flags & Lock::kReadOnly))
        return kInvalidCall;
    const u32 total = static_cast<u32>(mBytes.size());
    if (offset == 0 && size == 0)
        size = total;
    if (offset > total || size > total - offset)
        return kInvalidCall;
    // DISCARD and NOOVERWRITE only mean something for a dynamic buffer; elsewhere they are ignored,
    // and the contents stay as they were in either case (a discarding caller must not read them).
    mLocked = true;
    *data = mBytes.data() + offset;
    return kOk;
}

Result BufferStore::unlock(const char* call) {
    Result fault;
    if (traceCall(mCore->trace(), call, "", fault))
        return fault;
    std::lock_guard<std::mutex> lock(mCore->mutex);
    if (!mLocked)
        return kInvalidCall;
    mLocked = false;
    return kOk;
}

Result MemoryQuery::issue(u32 flags) {
    Result fault;
    if (traceCall(mCore->trace(), "Query::Issue", hexText(flags), fault))
        return fault;
    std::lock_guard<std::mutex> lock(mCore->mutex);
    if (flags != kIssueBegin && flags != kIssueEnd)
        return kInvalidCall;
    if (mType == QueryType::Event) {
        // An event has no begin; every call before the end is complete, so it is done at once.
        if (flags != kIssueEnd)
            return kInvalidCall;
        mStage = Stage::Done;
        return kOk;
    }
    if (flags == kIssueBegin) {
        mStage = Stage::Begun;
        mSamples = 0;
        return kOk;
    }
    if (mStage != Stage::Begun)
        return kInvalidCall;
    mStage = Stage::Done;
    return kOk;
}

Result MemoryQuery::getData(void* data, u32 size, u32 flags) {
    Result fault;
    if (traceCall(mCore->trace(), "Query::GetData",
                  argText(data) + ", " + argText(size) + ", " + hexText(flags), fault))
        return fault;
    std::lock_guard<std::mutex> lock(mCore->mutex);
    if (mStage != Stage::Done || (flags & ~kGetDataFlush) != 0)
        return kInvalidCall;
    if (data == nullptr || size == 0)
        return kOk;
    if (size < dataSize())
        return kInvalidCall;
    // An event answers TRUE; an occlusion query its sample count.
    const u32 answer = mType == QueryType::Event ? 1u : mSamples;
    std::memcpy(data, &answer, 4);
    return kOk;
}

} // namespace port::gpu
