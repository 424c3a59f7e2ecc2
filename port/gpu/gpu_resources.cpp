#include "port/gpu/gpu_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace port::gpu {

// Image data rounds rows of narrow formats up to whole 32-bit words; a caller copying such rows one
// after another may write up to 3 bytes past the last row, which must not leave the level.
constexpr u32 kRowSlack = 3;

namespace {

// `count` texels of `size` bytes from `texel`, the common sizes as words the compiler stores whole.
void fillTexels(u8* at, const u8* texel, u32 size, size_t count) {
    if (size == 4) {
        u32 word;
        std::memcpy(&word, texel, 4);
        for (size_t k = 0; k < count; ++k, at += 4)
            std::memcpy(at, &word, 4);
    } else if (size == 8) {
        u64 word;
        std::memcpy(&word, texel, 8);
        for (size_t k = 0; k < count; ++k, at += 8)
            std::memcpy(at, &word, 8);
    } else {
        for (size_t k = 0; k < count; ++k, at += size)
            std::memcpy(at, texel, size);
    }
}

// Memory for a level that stops sharing its copy. The whole copies of every frame would otherwise
// free and take buffers of a picture's size each frame, which the C heap keeps apart and grows by
// over a long run: freed ones wait here for the next of their size.
class LevelBytesPool {
public:
    std::shared_ptr<u8[]> take(size_t bytes) {
        u8* bits = nullptr;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            for (size_t i = 0; i < mFree.size(); ++i) {
                if (mFree[i].first == bytes) {
                    bits = mFree[i].second;
                    mFree[i] = mFree.back();
                    mFree.pop_back();
                    break;
                }
            }
        }
        if (bits == nullptr)
            bits = new u8[bytes];
        return std::shared_ptr<u8[]>(bits, [this, bytes](u8* freed) { give(freed, bytes); });
    }

private:
    // A few pictures' worth: enough for the targets a frame copies whole.
    static constexpr size_t kKept = 8;

    void give(u8* bits, size_t bytes) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mFree.size() < kKept) {
                mFree.emplace_back(bytes, bits);
                return;
            }
        }
        delete[] bits;
    }

    std::mutex mMutex;
    std::vector<std::pair<size_t, u8*>> mFree;
};

// Never destroyed: a level freed by a static's destructor still gives its memory back to it.
LevelBytesPool& levelBytesPool() {
    static LevelBytesPool* pool = new LevelBytesPool;
    return *pool;
}

} // namespace

LevelStorage::LevelStorage(u32 width_, u32 height_, u32 depth_, Format format_)
    : width(width_), height(height_), depth(depth_), format(format_),
      texelBytes(formatBitsPerPixel(format_) / 8), rowPitch(formatRowPitch(format_, width_)),
      rowCount(formatRowCount(format_, height_)), slicePitch(rowPitch * rowCount),
      mBits(std::make_shared<u8[]>(static_cast<size_t>(slicePitch) * depth_ + kRowSlack)),
      mByteCount(static_cast<size_t>(slicePitch) * depth_ + kRowSlack) {
    decode();
}

bool LevelStorage::canFillLater() const {
    const u32 size = formatBitsPerPixel(format) / 8;
    return !isBlockFormat(format) && size != 0 && size <= sizeof fillTexel && depth == 1 &&
           formatBitsPerPixel(format) % 8 == 0 && rowPitch == width * size;
}

void LevelStorage::fillLater(const u8* texel, u32 size) {
    dropFloatTexels();
    std::memcpy(fillTexel, texel, size);
    fillSize = size;
    fillPending = true;
}

void LevelStorage::takeOwnMemory(bool keep) {
    if (mBits.use_count() <= 1) {
        // A share let go on another thread (a window's picture): its reads come before our writes.
        std::atomic_thread_fence(std::memory_order_acquire);
        return;
    }
    std::shared_ptr<u8[]> own = levelBytesPool().take(mByteCount);
    if (keep) {
        std::memcpy(own.get(), mBits.get(), mByteCount);
    } else {
        // The bytes past the last row are no texel: they stay as they were.
        const size_t texels = static_cast<size_t>(slicePitch) * depth;
        std::memcpy(own.get() + texels, mBits.get() + texels, mByteCount - texels);
    }
    mBits = std::move(own);
}

void LevelStorage::ownMemoryForFill() {
    dropFloatTexels();
    takeOwnMemory(false);
}

void LevelStorage::fillRows(u32 top, u32 bottom) {
    if (top >= bottom)
        return;
    // One row is built, then copied down the band.
    u8* first = texel(0, top);
    const size_t rowBytes = static_cast<size_t>(width) * fillSize;
    fillTexels(first, fillTexel, fillSize, width);
    for (u32 y = top + 1; y < bottom; ++y)
        std::memcpy(texel(0, y), first, rowBytes);
}

void LevelStorage::fillRun(u32 y, u32 left, u32 right) {
    if (left < right)
        fillTexels(texel(left, y), fillTexel, fillSize, right - left);
}

void LevelStorage::resolve() {
    if (!fillPending)
        return;
    dropFloatTexels();
    takeOwnMemory(false);
    fillRows(0, height);
    fillPending = false;
}

void LevelStorage::prepareWrite() {
    dropFloatTexels();
    if (fillPending) {
        resolve();
        return;
    }
    takeOwnMemory(true);
}

void LevelStorage::prepareOverwrite() {
    dropFloatTexels();
    fillPending = false;
    takeOwnMemory(false);
}

void LevelStorage::shareFrom(const LevelStorage& from) {
    dropFloatTexels();
    fillPending = from.fillPending;
    std::memcpy(fillTexel, from.fillTexel, sizeof fillTexel);
    fillSize = from.fillSize;
    mBits = from.mBits;
    decoded = from.decoded;
}

std::mutex& floatTexelsMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

void LevelStorage::dropFloatTexels() {
    const std::lock_guard<std::mutex> lock(floatTexelsMutex());
    floatTexels.reset();
    floatTables = nullptr;
    floatRead = false;
}

void LevelStorage::decode() {
    // After an unlock: what the lock's holder wrote is read from here on.
    dropFloatTexels();
    if (!isBlockFormat(format))
        return;
    decoded.resize(static_cast<size_t>(width) * height * depth);
    const u32 blockSize = blockBytes(format);
    u32 block[16];
    for (u32 z = 0; z < depth; ++z) {
        for (u32 by = 0; by < rowCount; ++by) {
            for (u32 bx = 0; bx * 4 < width; ++bx) {
                decodeBlock(format,
                            data() + static_cast<size_t>(z) * slicePitch +
                                static_cast<size_t>(by) * rowPitch + bx * blockSize,
                            block);
                // Blocks past the edge of a small level keep only the pixels inside it.
                for (u32 p = 0; p < 16; ++p) {
                    const u32 x = bx * 4 + p % 4, y = by * 4 + p / 4;
                    if (x < width && y < height)
                        decoded[(static_cast<size_t>(z) * height + y) * width + x] = block[p];
                }
            }
        }
    }
}

u32 LevelStorage::pixel(u32 x, u32 y, u32 z) const {
    if (x >= width || y >= height || z >= depth)
        return 0;
    if (isBlockFormat(format))
        return decoded[(static_cast<size_t>(z) * height + y) * width + x];
    return decodePixel(format, data() + static_cast<size_t>(z) * slicePitch +
                                   static_cast<size_t>(y) * rowPitch + x * (formatBitsPerPixel(format) / 8));
}

MemorySurface::MemorySurface(std::shared_ptr<DeviceCore> core, u32 width, u32 height, Format format,
                             SurfaceKind kind, bool counted, u32 samples, u32 quality, bool lockable)
    : mCore(std::move(core)), mStorage(std::make_shared<LevelStorage>(width, height, 1, format)), mKind(kind),
      mUsage(kind == SurfaceKind::DepthStencil ? Usage::kDepthStencil : Usage::kRenderTarget),
      mSamples(samples), mQuality(quality), mLockable(lockable), mCounted(counted) {
    if (mCounted)
        ++mCore->defaultPoolObjects;
}

MemorySurface::MemorySurface(std::shared_ptr<DeviceCore> core, std::shared_ptr<LevelStorage> storage,
                             SurfaceKind kind, Pool pool, u32 usage, bool lockable, Object* owner)
    : mCore(std::move(core)), mStorage(std::move(storage)), mKind(kind), mPool(pool), mUsage(usage),
      mLockable(lockable), mOwner(owner) {
    mOwner->addRef();
}

MemorySurface::~MemorySurface() {
    if (mCounted)
        --mCore->defaultPoolObjects;
    if (mOwner != nullptr)
        mOwner->release();
}

Result MemorySurface::lockRect(void** bits, u32* pitchOut, u32 flags) {
    Result fault;
    if (traceCall(
            mCore->trace(), "Surface::LockRect", [&] { return hexText(flags); }, fault))
        return fault;
    const DeviceLock lock(*mCore);
    // Depth surfaces and multisampled ones cannot be mapped, nor targets made without the wish.
    if (bits == nullptr || pitchOut == nullptr || mStorage->locked || mKind == SurfaceKind::DepthStencil ||
        mSamples != 0 || !mLockable)
        return kInvalidCall;
    mStorage->prepareWrite();
    mStorage->locked = true;
    *bits = mStorage->data();
    *pitchOut = pitch();
    return kOk;
}

Result MemorySurface::unlockRect() {
    Result fault;
    if (traceCall(mCore->trace(), "Surface::UnlockRect", "", fault))
        return fault;
    const DeviceLock lock(*mCore);
    if (!mStorage->locked)
        return kInvalidCall;
    mStorage->locked = false;
    mStorage->decode();
    return kOk;
}

u32 MemorySurface::pixel(u32 x, u32 y) const {
    // Like every read of the surface, after the draws kept back (on the caller's thread, as the
    // read itself).
    mCore->flushDrawsLocked();
    mStorage->resolve();
    return mStorage->pixel(x, y);
}

void Surface::readPixels(u32* out) const {
    const u32 w = width(), h = height();
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            out[static_cast<size_t>(y) * w + x] = pixel(x, y);
}

u32 PixelsView::pixel(u32 x, u32 y) const {
    if (x >= mWidth || y >= mHeight)
        return 0;
    return mPixels[static_cast<size_t>(y) * mWidth + x] | (mOpaque ? 0xFF000000u : 0u);
}

void PixelsView::readPixels(u32* out) const {
    const size_t count = static_cast<size_t>(mWidth) * mHeight;
    if (!mOpaque) {
        std::memcpy(out, mPixels, count * 4);
        return;
    }
    for (size_t k = 0; k < count; ++k)
        out[k] = mPixels[k] | 0xFF000000u;
}

void PresentSink::presentedPixels(u32 window, u32 width, u32 height, Format format, const u32* pixels) {
    presented(window, PixelsView(width, height, format, pixels, false));
}

void MemorySurface::readPixels(u32* out) const {
    mCore->flushDrawsLocked();
    mStorage->resolve();
    const LevelStorage& storage = *mStorage;
    const Format format = storage.format;
    for (u32 y = 0; y < storage.height; ++y) {
        u32* row = out + static_cast<size_t>(y) * storage.width;
        if (format == Format::A8R8G8B8 || format == Format::X8R8G8B8) {
            // Stored as pixel() gives them (an absent alpha reads as 1).
            std::memcpy(row, storage.data() + static_cast<size_t>(y) * storage.rowPitch,
                        static_cast<size_t>(storage.width) * 4);
            if (format == Format::X8R8G8B8)
                for (u32 x = 0; x < storage.width; ++x)
                    row[x] |= 0xFF000000u;
        } else {
            for (u32 x = 0; x < storage.width; ++x)
                row[x] = storage.pixel(x, y);
        }
    }
}

std::shared_ptr<const u32[]> MemorySurface::sharedPixels() const {
    mCore->flushDrawsLocked();
    mStorage->resolve();
    const LevelStorage& storage = *mStorage;
    // A locked level is written through its pointer, past the copy on write.
    if (storage.format != Format::A8R8G8B8 || storage.rowPitch != storage.width * 4 || storage.locked)
        return nullptr;
    std::shared_ptr<const u8[]> memory = storage.sharedMemory();
    if (reinterpret_cast<uintptr_t>(memory.get()) % alignof(u32) != 0)
        return nullptr;
    const auto* pixels = reinterpret_cast<const u32*>(memory.get());
    return std::shared_ptr<const u32[]>(std::move(memory), pixels);
}

void MemorySurface::setPixel(u32 x, u32 y, u32 argb) {
    if (x < width() && y < height() && !isBlockFormat(format())) {
        mStorage->prepareWrite();
        encodePixel(format(), argb, mStorage->texel(x, y));
    }
}

bool MemorySurface::coversWhole(const Rect& rect) const {
    return rect.left <= 0 && rect.top <= 0 && rect.right >= static_cast<s32>(width()) &&
           rect.bottom >= static_cast<s32>(height());
}

bool MemorySurface::fillColorLater(const Rect& rect, u32 color) {
    if (!isColorTargetFormat(format()) || rect.left >= rect.right || rect.top >= rect.bottom)
        return true;
    if (!coversWhole(rect) || !mStorage->canFillLater() || mStorage->locked)
        return false;
    u8 texel[16] = {};
    encodePixel(format(), color, texel);
    mStorage->fillLater(texel, formatBitsPerPixel(format()) / 8);
    return true;
}

bool MemorySurface::fillDepthLater(const Rect& rect, bool depth, f32 z, bool stencil, u32 value) {
    if (rect.left >= rect.right || rect.top >= rect.bottom || (!depth && !stencil))
        return true;
    LevelStorage& storage = *mStorage;
    if (!coversWhole(rect) || !storage.canFillLater() || storage.locked || formatBitsPerPixel(format()) != 32)
        return false;
    // A fill of one of the two on a level not filled as a whole keeps the other's texels.
    if (!(depth && stencil) && !storage.fillPending)
        return false;
    u32 word = 0;
    if (storage.fillPending)
        std::memcpy(&word, storage.fillTexel, 4);
    const u32 keep = (depth ? 0xFFu : ~0u) & (stencil ? ~0xFFu : ~0u);
    const u32 put = (depth ? depthBits(z) << 8 : 0u) | (stencil ? value & 0xFF : 0u);
    word = (word & keep) | put;
    u8 texel[4];
    std::memcpy(texel, &word, 4);
    storage.fillLater(texel, 4);
    return true;
}

void MemorySurface::fillColor(const Rect& rect, u32 color) {
    // One pixel in the surface's format, then copied over the rectangle.
    if (!isColorTargetFormat(format()))
        return;
    if (rect.left >= rect.right || rect.top >= rect.bottom)
        return;
    u8 texel[16] = {};
    encodePixel(format(), color, texel);
    const u32 size = formatBitsPerPixel(format()) / 8;
    // One row is built, then copied down the rectangle.
    u8* first = mStorage->texel(static_cast<u32>(rect.left), static_cast<u32>(rect.top));
    const size_t rowBytes = static_cast<size_t>(rect.right - rect.left) * size;
    for (size_t at = 0; at < rowBytes; at += size)
        std::memcpy(first + at, texel, size);
    for (s32 y = rect.top + 1; y < rect.bottom; ++y)
        std::memcpy(mStorage->texel(static_cast<u32>(rect.left), static_cast<u32>(y)), first, rowBytes);
}

void MemorySurface::fillDepth(const Rect& rect, bool depth, f32 z, bool stencil, u32 value) {
    if (rect.left >= rect.right || rect.top >= rect.bottom || (!depth && !stencil))
        return;
    const u32 bits = depthBits(z);
    // The bits a fill replaces and what it puts there: depth in bits 8-31, stencil in 0-7.
    const u32 keep = (depth ? 0xFFu : ~0u) & (stencil ? ~0xFFu : ~0u);
    const u32 put = (depth ? bits << 8 : 0u) | (stencil ? value & 0xFF : 0u);
    const size_t count = static_cast<size_t>(rect.right - rect.left);
    for (s32 y = rect.top; y < rect.bottom; ++y) {
        u8* row = mStorage->texel(static_cast<u32>(rect.left), static_cast<u32>(y));
        if (keep == 0) {
            // Depth and stencil both: nothing of a texel stays, so nothing is read.
            for (size_t x = 0; x < count; ++x)
                std::memcpy(row + x * 4, &put, 4);
            continue;
        }
        for (size_t x = 0; x < count; ++x) {
            u32 word;
            std::memcpy(&word, row + x * 4, 4);
            word = (word & keep) | put;
            std::memcpy(row + x * 4, &word, 4);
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
    if (traceCall(
            mCore->trace(), call,
            [&] {
                return argText(offset) + ", " + argText(size) + ", " +
                       argText(static_cast<const void*>(data)) + ", " + hexText(flags);
            },
            fault))
        return fault;
    const DeviceLock lock(*mCore);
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
    const DeviceLock lock(*mCore);
    if (!mLocked)
        return kInvalidCall;
    mLocked = false;
    return kOk;
}

Result MemoryQuery::issue(u32 flags) {
    Result fault;
    if (traceCall(
            mCore->trace(), "Query::Issue", [&] { return hexText(flags); }, fault))
        return fault;
    const DeviceLock lock(*mCore);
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
        mBegin = mCore->samplesDrawn;
        mSamples = 0;
        return kOk;
    }
    if (mStage != Stage::Begun)
        return kInvalidCall;
    mStage = Stage::Done;
    mSamples = static_cast<u32>(std::min<u64>(mCore->samplesDrawn - mBegin, 0xFFFFFFFFu));
    return kOk;
}

Result MemoryQuery::getData(void* data, u32 size, u32 flags) {
    Result fault;
    if (traceCall(
            mCore->trace(), "Query::GetData",
            [&] { return argText(data) + ", " + argText(size) + ", " + hexText(flags); }, fault))
        return fault;
    const DeviceLock lock(*mCore);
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
