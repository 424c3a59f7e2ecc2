/*
 * Creates flat, cube and volume textures whose levels live in memory, and gives callers locks,
 * surfaces and pixel reads on them. A create function clears the output, lets the trace answer
 * first, checks the request and then builds the object. The texture classes are thin: they trace a
 * call and pass it to TextureLevels, which owns the level list and enforces the lock rules.
 * Locking and unlocking run under the device lock, and a level must be unlocked before its new
 * contents are decoded for sampling. Surfaces share the level storage with their texture, and
 * copyRenderTargetData works on such storage to bring a render target into system memory.
 */
#include "port/gpu/gpu_internal.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace port::gpu {

// Counts the halvings until nothing is left, which is the length of a mip chain down to 1: size 5
// gives 5, 2, 1 and so 3 levels, size 8192 gives 14. Size 0 gives 0, which the create functions
// refuse.
u32 fullChainLevels(u32 size) {
    u32 levels = 0;
    for (; size != 0; size >>= 1)
        ++levels;
    return levels;
}

namespace {

// Largest width, height or cube edge accepted. It also bounds the chain at 14 levels, which keeps
// the `size >> level` shifts well defined.
constexpr u32 kMaxTextureExtent = 8192;
// Volumes have a lower limit per axis, since their storage grows with the product of three
// extents. The longest chain here is 12 levels.
constexpr u32 kMaxVolumeExtent = 2048;

// Text for the trace. The near corner comes first and the far corner second; a null box, which
// locks from the start of the level, is written as "null".
std::string boxText(const Box* box) {
    if (box == nullptr)
        return "null";
    return "(" + argText(box->left) + ", " + argText(box->top) + ", " + argText(box->front) + ", " +
           argText(box->right) + ", " + argText(box->bottom) + ", " + argText(box->back) + ")";
}

// The argument tail that the three create functions have in common. It shows `levels` as
// requested, so 0 stays 0 and is not replaced by the chain length.
std::string creationText(u32 levels, u32 usage, Format format, Pool pool) {
    return argText(levels) + ", " + hexText(usage) + ", " + argText(format) + ", " + argText(pool);
}

// The texture shape, needed because depth textures must be Flat and render targets may be Flat or
// Cube but not Volume.
enum class Kind { Flat, Cube, Volume };

// The usage, pool and format rules a device applies to a new texture.
bool textureRequestValid(Kind kind, u32 usage, Format format, Pool pool) {
    constexpr u32 kKnown = Usage::kRenderTarget | Usage::kDepthStencil | Usage::kDynamic;
    // Unknown usage bits are refused, not ignored. The pool test relies on the accepted pools
    // having values up to that of SystemMem.
    if ((usage & ~kKnown) != 0 || static_cast<u32>(pool) > static_cast<u32>(Pool::SystemMem) ||
        !hasStorage(format))
        return false;
    const bool target = usage & Usage::kRenderTarget, depth = usage & Usage::kDepthStencil;
    const bool dynamic = usage & Usage::kDynamic;
    // Render targets and depth textures must be in the default pool, cannot be dynamic, and cannot
    // be both at once. TextureLevels::surface relies on the last rule when it picks a single
    // surface kind.
    if ((target || depth) && (pool != Pool::Default || dynamic || (target && depth)))
        return false;
    // Dynamic textures may be in the Default or SystemMem pool, but not in Managed.
    if (dynamic && pool == Pool::Managed)
        return false;
    if (target && !isColorTargetFormat(format))
        return false;
    // A depth format is only ever a 2D depth texture.
    if (depth != (format == Format::D24S8))
        return false;
    if (depth && kind != Kind::Flat)
        return false;
    return !(target && kind == Kind::Volume);
}

// The levels (and faces) of one texture and the lock rules they share. Level `l` of face `f` is
// entry f x levelCount + l.
struct TextureLevels {
    // Shared ownership keeps the device core alive as long as a texture's levels exist, which the
    // destructor needs for its counter and the lock functions for the mutex.
    std::shared_ptr<DeviceCore> core;
    Format format;
    Pool pool;
    u32 usage;
    u32 levelCount;
    // Held by shared_ptr because surface() hands the same storage to a MemorySurface: what is
    // written through one is seen through the other.
    std::vector<std::shared_ptr<LevelStorage>> entries;

    TextureLevels(std::shared_ptr<DeviceCore> core_, u32 width, u32 height, u32 depth, u32 levels, u32 faces,
                  u32 usage_, Format format_, Pool pool_)
        : core(std::move(core_)), format(format_), pool(pool_), usage(usage_), levelCount(levels) {
        // Faces form the outer loop, so the levels of a face lie together as at() expects. Each
        // extent is halved separately and held at 1: an 8 x 2 texture has levels 8 x 2, 4 x 1, 2 x
        // 1 and 1 x 1.
        for (u32 face = 0; face < faces; ++face)
            for (u32 level = 0; level < levels; ++level)
                entries.push_back(std::make_shared<LevelStorage>(std::max(1u, width >> level),
                                                                 std::max(1u, height >> level),
                                                                 std::max(1u, depth >> level), format));
        // Raised after the storage has been allocated. If an allocation throws, the destructor
        // does not run, so counting earlier would leave the counter one too high.
        if (pool == Pool::Default)
            ++core->defaultPoolObjects;
    }
    // A copy would lower the counter in its destructor without ever having raised it.
    TextureLevels(const TextureLevels&) = delete;
    TextureLevels& operator=(const TextureLevels&) = delete;
    ~TextureLevels() {
        if (pool == Pool::Default)
            --core->defaultPoolObjects;
    }

    // Answers null when out of range. The level needs its own test, because the index alone could
    // slip into the next face: with 4 levels, face 0 level 4 would be entry 4, which is face 1
    // level 0.
    const LevelStorage* at(u32 face, u32 level) const {
        const size_t index = static_cast<size_t>(face) * levelCount + level;
        return level < levelCount && index < entries.size() ? entries[index].get() : nullptr;
    }
    // Reuses the const lookup; dropping const is allowed since the entries point to non-const
    // storage.
    LevelStorage* at(u32 face, u32 level) {
        return const_cast<LevelStorage*>(static_cast<const TextureLevels*>(this)->at(face, level));
    }

    // Render targets and depth textures are read through their surfaces; a default-pool texture
    // only when dynamic.
    bool lockable() const {
        if (usage & (Usage::kRenderTarget | Usage::kDepthStencil))
            return false;
        // Textures outside the default pool can be locked whether dynamic or not. surface() passes
        // this same answer on to the surfaces it makes.
        return pool != Pool::Default || (usage & Usage::kDynamic);
    }

    // The flags serve as a check here: lockRect and lockBox do not act on them once they are
    // accepted.
    bool lockFlagsValid(u32 flags) const {
        constexpr u32 kKnown = Lock::kReadOnly | Lock::kDiscard | Lock::kNoOverwrite | Lock::kNoSysLock;
        if ((flags & ~kKnown) != 0)
            return false;
        // Discard gives up the old contents, so it needs a dynamic texture and makes no sense
        // together with a read-only lock.
        if ((flags & Lock::kDiscard) && (!(usage & Usage::kDynamic) || (flags & Lock::kReadOnly)))
            return false;
        return true;
    }

    // Whether [low, high) of an extent `size` is a region a lock may take: inside, not empty, and
    // for block formats on block bounds (the far edge may be the level's own).
    bool spanValid(u32 low, u32 high, u32 size, bool blocks) const {
        // An empty or reversed span fails here, which also catches a far edge that lockRect has
        // raised from negative to 0.
        if (low >= high || high > size)
            return false;
        // Blocks are 4 x 4 texels. For a size of 10, [4, 8) and [4, 10) pass but [4, 9) does not;
        // a level 2 wide can still be locked as [0, 2).
        return !blocks || (low % 4 == 0 && (high % 4 == 0 || high == size));
    }

    // Device mutex held. Byte offset of (x, y) in a level's slice.
    static size_t offsetOf(const LevelStorage& level, u32 x, u32 y) {
        // For block formats a pitch spans one row of blocks, so both coordinates are divided by 4
        // first. With 8-byte blocks, (8, 4) is one pitch plus 2 x 8 bytes. In a 32-bit format, x =
        // 3 adds 12 bytes.
        if (isBlockFormat(level.format))
            return static_cast<size_t>(y / 4) * level.rowPitch + (x / 4) * blockBytes(level.format);
        return static_cast<size_t>(y) * level.rowPitch + x * (formatBitsPerPixel(level.format) / 8);
    }

    // Locks one level of one face. All checks come before the first change, so a refused call
    // leaves both the level and `locked` as they were. A level takes one lock at a time, even for
    // rectangles that do not overlap, while other levels stay free.
    Result lockRect(u32 face, u32 level, LockedRect* locked, const Rect* rect, u32 flags) {
        const DeviceLock lock(*core);
        LevelStorage* storage = at(face, level);
        if (locked == nullptr || storage == nullptr || storage->locked || !lockable() ||
            !lockFlagsValid(flags))
            return kInvalidCall;
        u32 left = 0, top = 0;
        if (rect != nullptr) {
            const bool blocks = isBlockFormat(format);
            // The edges are signed. Negative near edges are refused directly and negative far
            // edges become 0, so that a cast does not turn -1 into a huge unsigned value.
            if (rect->left < 0 || rect->top < 0 ||
                !spanValid(static_cast<u32>(rect->left), static_cast<u32>(std::max(rect->right, 0)),
                           storage->width, blocks) ||
                !spanValid(static_cast<u32>(rect->top), static_cast<u32>(std::max(rect->bottom, 0)),
                           storage->height, blocks))
                return kInvalidCall;
            left = static_cast<u32>(rect->left);
            top = static_cast<u32>(rect->top);
        }
        // prepareWrite comes before data(), so that the pointer handed out belongs to the storage
        // as that call leaves it. The pointer aims at the rectangle's first texel, but the pitch
        // is still that of the whole level.
        storage->prepareWrite();
        storage->locked = true;
        locked->bits = storage->data() + offsetOf(*storage, left, top);
        locked->pitch = storage->rowPitch;
        return kOk;
    }

    // The volume counterpart of lockRect, with the same refusals; volumes have a single face, so
    // face 0 is used.
    Result lockBox(u32 level, LockedBox* locked, const Box* box, u32 flags) {
        const DeviceLock lock(*core);
        LevelStorage* storage = at(0, level);
        if (locked == nullptr || storage == nullptr || storage->locked || !lockable() ||
            !lockFlagsValid(flags))
            return kInvalidCall;
        size_t offset = 0;
        if (box != nullptr) {
            const bool blocks = isBlockFormat(format);
            // Depth needs no block alignment, because a block covers texels of one slice only.
            if (!spanValid(box->left, box->right, storage->width, blocks) ||
                !spanValid(box->top, box->bottom, storage->height, blocks) ||
                !spanValid(box->front, box->back, storage->depth, false))
                return kInvalidCall;
            offset = static_cast<size_t>(box->front) * storage->slicePitch +
                     offsetOf(*storage, box->left, box->top);
        }
        storage->prepareWrite();
        storage->locked = true;
        locked->bits = storage->data() + offset;
        locked->rowPitch = storage->rowPitch;
        locked->slicePitch = storage->slicePitch;
        return kOk;
    }

    // Unlocking a level that is not locked is an error, so a second unlock in a row answers
    // kInvalidCall.
    Result unlock(u32 face, u32 level) {
        const DeviceLock lock(*core);
        LevelStorage* storage = at(face, level);
        if (storage == nullptr || !storage->locked)
            return kInvalidCall;
        storage->locked = false;
        // The samplers read what the caller wrote from here on.
        storage->decode();
        return kOk;
    }

    // Makes a new surface object on each call, so two calls for one level give two objects over
    // the same storage. `owner` is the texture the surface came from. On failure `*surface` is not
    // touched here; the callers have already set it to null.
    Result surface(u32 face, u32 level, Object* owner, Surface** surface) {
        if (surface == nullptr)
            return kInvalidCall;
        const size_t index = static_cast<size_t>(face) * levelCount + level;
        if (level >= levelCount || index >= entries.size())
            return kInvalidCall;
        const SurfaceKind kind = (usage & Usage::kRenderTarget)   ? SurfaceKind::RenderTarget
                                 : (usage & Usage::kDepthStencil) ? SurfaceKind::DepthStencil
                                                                  : SurfaceKind::Plain;
        *surface = new MemorySurface(core, entries[index], kind, pool, usage, lockable(), owner);
        return kOk;
    }

    // Answers 0 for a face or level out of range; x, y and z are passed on as given.
    u32 pixel(u32 face, u32 level, u32 x, u32 y, u32 z = 0) const {
        // Like every read of the levels, after the draws kept back (on the caller's thread, as the
        // read itself).
        core->flushDrawsLocked();
        const size_t index = static_cast<size_t>(face) * levelCount + level;
        if (level >= levelCount || index >= entries.size())
            return 0;
        // Taken from the entry itself because at() on a const object gives a const pointer, while
        // resolve() is called on mutable storage. resolve() has to precede the read.
        LevelStorage& storage = *entries[index];
        storage.resolve();
        return storage.pixel(x, y, z);
    }
};

// Implements what the three texture kinds share, on top of the public interface given as
// `Interface`. The second base, TextureLevelSource, is how textureLevels() gets from a plain
// BaseTexture to the stored levels.
template <class Interface> class MemoryTextureBase : public Interface, public TextureLevelSource {
public:
    MemoryTextureBase(std::shared_ptr<DeviceCore> core, u32 width, u32 height, u32 depth, u32 levels,
                      u32 faces, u32 usage, Format format, Pool pool)
        : mLevels(std::move(core), width, height, depth, levels, faces, usage, format, pool) {}
    u32 levelCount() const override { return mLevels.levelCount; }
    Format format() const override { return mLevels.format; }
    Pool pool() const override { return mLevels.pool; }
    u32 usage() const override { return mLevels.usage; }
    const std::vector<std::shared_ptr<LevelStorage>>& levels() const override { return mLevels.entries; }
    // Worked out from the entry count: a cube with 4 levels has 24 entries, and 24 / 4 = 6. The
    // division relies on levelCount never being 0, which the create functions ensure.
    u32 faces() const override { return static_cast<u32>(mLevels.entries.size() / mLevels.levelCount); }

protected:
    Instrumentation::State* trace() const { return mLevels.core->trace(); }
    // Size of one axis at a level, following the same halving as the storage; 0 marks a level that
    // does not exist.
    u32 extent(u32 size, u32 level) const {
        return level < mLevels.levelCount ? std::max(1u, size >> level) : 0;
    }

    TextureLevels mLevels;
};

// A flat texture is stored as one face with a depth of 1, so its calls go to face 0.
class MemoryTexture final : public MemoryTextureBase<Texture> {
public:
    MemoryTexture(std::shared_ptr<DeviceCore> core, u32 width, u32 height, u32 levels, u32 usage,
                  Format format, Pool pool)
        : MemoryTextureBase(std::move(core), width, height, 1, levels, 1, usage, format, pool), mWidth(width),
          mHeight(height) {}
    ResourceType type() const override { return ResourceType::Texture; }
    u32 width(u32 level) const override { return extent(mWidth, level); }
    u32 height(u32 level) const override { return extent(mHeight, level); }

    Result lockRect(u32 level, LockedRect* locked, const Rect* rect, u32 flags) override {
        Result fault;
        // When traceCall returns true the call ends with the result in `fault`, before any
        // argument is checked or any level is touched. The other traced calls follow the same
        // pattern.
        if (traceCall(
                trace(), "Texture::LockRect",
                [&] { return argText(level) + ", " + argText(rect) + ", " + hexText(flags); }, fault))
            return fault;
        return mLevels.lockRect(0, level, locked, rect, flags);
    }
    Result unlockRect(u32 level) override {
        Result fault;
        if (traceCall(
                trace(), "Texture::UnlockRect", [&] { return argText(level); }, fault))
            return fault;
        return mLevels.unlock(0, level);
    }
    Result getSurfaceLevel(u32 level, Surface** surface) override {
        // Cleared before the trace, so the caller finds null after any failure, including one the
        // trace brings about.
        if (surface != nullptr)
            *surface = nullptr;
        Result fault;
        if (traceCall(
                trace(), "Texture::GetSurfaceLevel", [&] { return argText(level); }, fault))
            return fault;
        return mLevels.surface(0, level, this, surface);
    }
    u32 pixel(u32 level, u32 x, u32 y) const override { return mLevels.pixel(0, level, x, y); }

private:
    u32 mWidth, mHeight;
};

// Stores kCubeFaces square faces, each with its own full set of levels.
class MemoryCubeTexture final : public MemoryTextureBase<CubeTexture> {
public:
    MemoryCubeTexture(std::shared_ptr<DeviceCore> core, u32 edgeLength, u32 levels, u32 usage, Format format,
                      Pool pool)
        : MemoryTextureBase(std::move(core), edgeLength, edgeLength, 1, levels, kCubeFaces, usage, format,
                            pool),
          mEdgeLength(edgeLength) {}
    ResourceType type() const override { return ResourceType::CubeTexture; }
    u32 edgeLength(u32 level) const override { return extent(mEdgeLength, level); }

    Result lockRect(u32 face, u32 level, LockedRect* locked, const Rect* rect, u32 flags) override {
        Result fault;
        if (traceCall(
                trace(), "CubeTexture::LockRect",
                [&] {
                    return argText(face) + ", " + argText(level) + ", " + argText(rect) + ", " +
                           hexText(flags);
                },
                fault))
            return fault;
        // Checked after the trace, so a call with a bad face still passes through traceCall.
        if (face >= kCubeFaces)
            return kInvalidCall;
        return mLevels.lockRect(face, level, locked, rect, flags);
    }
    Result unlockRect(u32 face, u32 level) override {
        Result fault;
        if (traceCall(
                trace(), "CubeTexture::UnlockRect", [&] { return argText(face) + ", " + argText(level); },
                fault))
            return fault;
        if (face >= kCubeFaces)
            return kInvalidCall;
        return mLevels.unlock(face, level);
    }
    Result getCubeMapSurface(u32 face, u32 level, Surface** surface) override {
        if (surface != nullptr)
            *surface = nullptr;
        Result fault;
        if (traceCall(
                trace(), "CubeTexture::GetCubeMapSurface",
                [&] { return argText(face) + ", " + argText(level); }, fault))
            return fault;
        if (face >= kCubeFaces)
            return kInvalidCall;
        return mLevels.surface(face, level, this, surface);
    }
    u32 pixel(u32 face, u32 level, u32 x, u32 y) const override {
        return face < kCubeFaces ? mLevels.pixel(face, level, x, y) : 0;
    }

private:
    u32 mEdgeLength;
};

// One face whose levels shrink in depth as well: 8 x 8 x 2 is followed by 4 x 4 x 1.
class MemoryVolumeTexture final : public MemoryTextureBase<VolumeTexture> {
public:
    MemoryVolumeTexture(std::shared_ptr<DeviceCore> core, u32 width, u32 height, u32 depth, u32 levels,
                        u32 usage, Format format, Pool pool)
        : MemoryTextureBase(std::move(core), width, height, depth, levels, 1, usage, format, pool),
          mWidth(width), mHeight(height), mDepth(depth) {}
    ResourceType type() const override { return ResourceType::VolumeTexture; }
    u32 width(u32 level) const override { return extent(mWidth, level); }
    u32 height(u32 level) const override { return extent(mHeight, level); }
    u32 depth(u32 level) const override { return extent(mDepth, level); }

    Result lockBox(u32 level, LockedBox* locked, const Box* box, u32 flags) override {
        Result fault;
        if (traceCall(
                trace(), "VolumeTexture::LockBox",
                [&] { return argText(level) + ", " + boxText(box) + ", " + hexText(flags); }, fault))
            return fault;
        return mLevels.lockBox(level, locked, box, flags);
    }
    Result unlockBox(u32 level) override {
        Result fault;
        if (traceCall(
                trace(), "VolumeTexture::UnlockBox", [&] { return argText(level); }, fault))
            return fault;
        return mLevels.unlock(0, level);
    }
    u32 pixel(u32 level, u32 x, u32 y, u32 z) const override { return mLevels.pixel(0, level, x, y, z); }

private:
    u32 mWidth, mHeight, mDepth;
};

// The level count a request makes: 0 the full chain; more than the chain holds is refused (0).
u32 levelsFor(u32 levels, u32 largest) {
    const u32 chain = fullChainLevels(largest);
    if (levels == 0)
        return chain;
    return levels <= chain ? levels : 0;
}

// Runs `make` and answers kOutOfVideoMemory when the storage cannot be had.
template <class Make> Result makeTexture(Make make) {
    try {
        make();
        return kOk;
    } catch (const std::bad_alloc&) {
        return kOutOfVideoMemory;
    } catch (const std::length_error&) {
        return kOutOfVideoMemory;
    }
}

} // namespace

// The order matters: clear the output, trace, check, build. The chain length follows the larger
// side, so 256 x 64 has 9 levels and the height stays at 1 for the last ones.
Result createMemoryTexture(const std::shared_ptr<DeviceCore>& core, u32 width, u32 height, u32 levels,
                           u32 usage, Format format, Pool pool, Texture** texture) {
    if (texture != nullptr)
        *texture = nullptr;
    Result fault;
    if (traceCall(
            core->trace(), "CreateTexture",
            [&] {
                return argText(width) + ", " + argText(height) + ", " +
                       creationText(levels, usage, format, pool);
            },
            fault))
        return fault;
    const u32 count = levelsFor(levels, std::max(width, height));
    // A null output pointer is refused here and not earlier, so the trace sees that call too.
    if (texture == nullptr || width == 0 || height == 0 || width > kMaxTextureExtent ||
        height > kMaxTextureExtent || count == 0 || !textureRequestValid(Kind::Flat, usage, format, pool))
        return kInvalidCall;
    return makeTexture(
        [&] { *texture = new MemoryTexture(core, width, height, count, usage, format, pool); });
}

Result createMemoryCubeTexture(const std::shared_ptr<DeviceCore>& core, u32 edgeLength, u32 levels, u32 usage,
                               Format format, Pool pool, CubeTexture** texture) {
    if (texture != nullptr)
        *texture = nullptr;
    Result fault;
    if (traceCall(
            core->trace(), "CreateCubeTexture",
            [&] { return argText(edgeLength) + ", " + creationText(levels, usage, format, pool); }, fault))
        return fault;
    const u32 count = levelsFor(levels, edgeLength);
    if (texture == nullptr || edgeLength == 0 || edgeLength > kMaxTextureExtent || count == 0 ||
        !textureRequestValid(Kind::Cube, usage, format, pool))
        return kInvalidCall;
    return makeTexture(
        [&] { *texture = new MemoryCubeTexture(core, edgeLength, count, usage, format, pool); });
}

Result createMemoryVolumeTexture(const std::shared_ptr<DeviceCore>& core, u32 width, u32 height, u32 depth,
                                 u32 levels, u32 usage, Format format, Pool pool, VolumeTexture** texture) {
    if (texture != nullptr)
        *texture = nullptr;
    Result fault;
    if (traceCall(
            core->trace(), "CreateVolumeTexture",
            [&] {
                return argText(width) + ", " + argText(height) + ", " + argText(depth) + ", " +
                       creationText(levels, usage, format, pool);
            },
            fault))
        return fault;
    // The longest of the three axes sets the chain length; the shorter ones stay at 1 once they
    // get there.
    const u32 count = levelsFor(levels, std::max({width, height, depth}));
    if (texture == nullptr || width == 0 || height == 0 || depth == 0 || width > kMaxVolumeExtent ||
        height > kMaxVolumeExtent || depth > kMaxVolumeExtent || count == 0 ||
        !textureRequestValid(Kind::Volume, usage, format, pool))
        return kInvalidCall;
    return makeTexture(
        [&] { *texture = new MemoryVolumeTexture(core, width, height, depth, count, usage, format, pool); });
}

// A cross-cast between two bases of the same object, so it needs the run-time type. It answers
// null for a null texture and for one that does not carry TextureLevelSource.
const TextureLevelSource* textureLevels(const BaseTexture* texture) {
    return dynamic_cast<const TextureLevelSource*>(texture);
}

// Copies a whole render target or back buffer into a plain system-memory surface of the same size
// and format, with no scaling or conversion. Both surfaces must be MemorySurface objects, since
// the casts are unchecked.
Result copyRenderTargetData(Surface* renderTarget, Surface* destination) {
    if (renderTarget == nullptr || destination == nullptr)
        return kInvalidCall;
    auto* source = static_cast<MemorySurface*>(renderTarget);
    auto* target = static_cast<MemorySurface*>(destination);
    // A multisampled target must be resolved first; the copy goes to system memory only.
    const bool sourceValid =
        (source->kind() == SurfaceKind::RenderTarget || source->kind() == SurfaceKind::BackBuffer) &&
        source->multiSampleType() == 0;
    // A locked destination is refused because its caller holds a pointer into the bytes about to
    // be replaced.
    if (!sourceValid || target->kind() != SurfaceKind::Plain || target->pool() != Pool::SystemMem ||
        source->width() != target->width() || source->height() != target->height() ||
        source->format() != target->format() || target->storage().locked)
        return kInvalidCall;
    // A locked source may still be written through its lock: it is copied as it is now.
    LevelStorage& from = source->storage();
    LevelStorage& to = target->storage();
    if (!from.locked) {
        to.shareFrom(from);
        return kOk;
    }
    // The whole contents are replaced, so the destination is prepared for an overwrite and not for
    // a partial write as in lockRect. The smaller byte count keeps the copy within both buffers.
    to.prepareOverwrite();
    std::memcpy(to.data(), from.data(), std::min(to.byteCount(), from.byteCount()));
    return kOk;
}

} // namespace port::gpu
