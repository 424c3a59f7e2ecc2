#pragma once

// Shared by the software device's sources: the state a device and everything it made hold, the
// memory objects, and the call tracing of the instrumentation.

#include "port/gpu/gpu_device.h"

#include <atomic>
#include <bit>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#if defined(__F16C__)
#include <immintrin.h>
#endif

namespace port::gpu {

// The instrumentation's own state. Its mutex guards the log, the hook and the faults; it is never
// held while the hook runs or while a device mutex is taken.
struct Instrumentation::State {
    struct Fault {
        Result result;
        s32 count; // -1: until cleared
    };
    mutable std::mutex mutex;
    std::vector<std::vector<CallRecord>> frames{1};
    std::function<void(const char* call)> delayHook;
    std::map<std::string, Fault> faults;
};

// Runs the test hooks of one call: the delay hook (first, with no lock held), the log entry and an
// injected fault. True when the call must answer `fault` instead of doing its work. `closesFrame`
// ends the log's current frame after this call. A null state traces nothing.
bool traceCall(Instrumentation::State* state, const char* call, const std::string& arguments, Result& fault,
               bool closesFrame = false);
// The same with the arguments' text made by `arguments()`, only when the calls are traced: the draw
// calls are made thousands of times a frame.
template <class Arguments>
requires std::is_invocable_r_v<std::string, Arguments&>
bool traceCall(Instrumentation::State* state, const char* call, Arguments&& arguments, Result& fault,
               bool closesFrame = false) {
    return state != nullptr && traceCall(state, call, std::string(arguments()), fault, closesFrame);
}

// Argument texts of the log.
std::string argText(u32 value);
std::string hexText(u32 value);
std::string argText(Format format);
std::string argText(Pool pool);
std::string argText(const Rect* rect);
std::string argText(const void* pointer);
std::string argText(const PresentParameters* parameters);
// Shortest round-trip text of a float ("0.5", "1", "-2.25e-07"), free of any locale.
std::string floatText(f32 value);

// Shared by a device and every object it made, so the objects stay usable after the device goes.
// Draws a device keeps back so that consecutive ones of one state run together.
class PendingDraws {
public:
    // Device mutex held: rasterises every draw kept back, in order.
    virtual void flushDrawsLocked() = 0;

protected:
    ~PendingDraws() = default;
};

struct DeviceCore {
    // The device's one mutex: guards the device's state and the contents of all its objects.
    std::mutex mutex;
    // The device's draws kept back; null once the device is gone. Guarded by the mutex.
    PendingDraws* pendingDraws = nullptr;
    std::shared_ptr<Instrumentation::State> instrumentation; // null: no tracing
    // Default-pool objects alive (buffers, render targets, depth surfaces, additional swap chains):
    // a reset is refused while any is.
    std::atomic<u32> defaultPoolObjects{0};
    PresentSink* sink = nullptr; // not owned
    GammaRamp gamma;             // swap chain 0's ramp
    // Samples that passed depth and stencil since the device was made; occlusion queries take the
    // difference between their begin and end. Guarded by the mutex.
    u64 samplesDrawn = 0;
    // The calls of the frame being drawn, and of the frame presented last. Guarded by the mutex.
    FrameCounts frameCounts;
    FrameCounts presentedCounts;

    Instrumentation::State* trace() const { return instrumentation.get(); }
    // Mutex held: draws kept back reach the targets and the sample count.
    void flushDrawsLocked() {
        if (pendingDraws != nullptr)
            pendingDraws->flushDrawsLocked();
    }
};

// The device mutex for a call that reads or changes what a kept-back draw touches: the draws
// are flushed as soon as it is held.
class DeviceLock {
public:
    explicit DeviceLock(DeviceCore& core) : mLock(core.mutex) { core.flushDrawsLocked(); }

private:
    std::lock_guard<std::mutex> mLock;
};

// Back buffers, render targets and depth surfaces of their own, and the levels of textures (Plain
// for those that are neither render target nor depth).
enum class SurfaceKind : u32 { BackBuffer, RenderTarget, DepthStencil, Plain };

// Formats: what a texel of each looks like in memory (gpu_format.cpp).
u32 blockBytes(Format format); // DXT1 8, DXT3/5 16
bool hasStorage(Format format);
bool isColorTargetFormat(Format format);
// One texel as 0xAARRGGBB, and back (clear colours; formats without a colour form stay as they are).
u32 decodePixel(Format format, const u8* texel);
void encodePixel(Format format, u32 color, u8* texel);
// A depth in 0-1 as the 24-bit value a D24S8 surface keeps, rounded to nearest (NaN as 0).
// (inline: every pixel of a depth-tested draw takes it)
inline u32 depthBits(f32 z) {
    // In double: 1.0 x 16777215 + 0.5 rounds up to 2^24 in float and would wrap the depth to 0.
    const f64 unit = !(z > 0.0f) ? 0.0 : z >= 1.0f ? 1.0 : static_cast<f64>(z);
    return static_cast<u32>(unit * 16777215.0 + 0.5);
}
// Half floats: bits to value, and value to bits rounded to nearest even (overflow to infinity).
// (inline: the samplers and the run forms read half-float texels by the million)
inline f32 floatOfHalf(u16 half) {
    const u32 sign = static_cast<u32>(half & 0x8000) << 16;
    const u32 exponent = (half >> 10) & 0x1F;
    u32 mantissa = half & 0x3FF;
    if (exponent == 0) {
        // Zero or a denormal: value = mantissa x 2^-24.
        const f32 magnitude = static_cast<f32>(mantissa) / 16777216.0f;
        return sign ? -magnitude : magnitude;
    }
    if (exponent == 31)
        return std::bit_cast<f32>(sign | 0x7F800000u | mantissa << 13);
    return std::bit_cast<f32>(sign | (exponent + 112) << 23 | mantissa << 13);
}
#if defined(__F16C__)
// The four halves of `word` (red in the low bits) as floatOfHalf gives them, by the processor's
// conversion (exact for every other half); false where one is a no-number, which it would quiet.
[[gnu::always_inline]] inline bool floatsOfHalfWord(u64 word, __m128& out) {
    // A lane's magnitude past the infinity's carries into its top bit.
    if (((word & 0x7FFF7FFF7FFF7FFFull) + 0x03FF03FF03FF03FFull) & 0x8000800080008000ull)
        return false;
    out = _mm_cvtph_ps(_mm_cvtsi64_si128(static_cast<long long>(word)));
    return true;
}
#endif
inline u16 halfOfFloat(f32 value) {
    // Rounded to the nearest half, ties to even, on the float's bits: every target texel of a
    // half-float picture goes through here (inline: as a call it cost more than its sums).
    u32 bits = std::bit_cast<u32>(value);
    const u32 sign = (bits >> 16) & 0x8000u;
    bits &= 0x7FFFFFFFu;
    if (bits > 0x7F800000u)
        return 0x7E00;
    // From 65520 (half-way past the largest half, 65504) the rounding goes to infinity.
    if (bits >= 0x477FF000u)
        return static_cast<u16>(sign | 0x7C00u);
    if (bits < 0x38800000u) {
        // Below the smallest normal half: adding 0.5 leaves the float's last place at the
        // subnormal half's, so the float sum rounds as the half does.
        const f32 shifted = std::bit_cast<f32>(bits) + 0.5f;
        return static_cast<u16>(sign | (std::bit_cast<u32>(shifted) - 0x3F000000u));
    }
    // The exponent rebiased (15 - 127), the 13 bits dropped rounded to even.
    bits += 0xC8000FFFu + ((bits >> 13) & 1u);
    return static_cast<u16>(sign | (bits >> 13));
}

// The quality levels `samples` offers on `format` (1 for 0 and 1 samples); none when unsupported.
std::optional<u32> multiSampleLevels(const AdapterConfig& config, Format format, bool windowed, u32 samples);

// The memory of one level of a surface or texture: `depth` slices of rows in linear order, and
// for the block formats the decoded copy the samplers read. Guarded by the device mutex.
//
// Two things are put off until the texels are used. A fill of the whole level is only noted
// (`fillPending`): the level reads as that texel everywhere, whatever its memory holds. And a copy
// of a whole level into one alike shares the memory until one of the two is written. So every
// reader calls resolve() first, every writer prepareWrite() (or prepareOverwrite() when it writes
// every texel without reading one); the pointers data() and texel() give stay valid until the
// next of these calls.
struct LevelStorage {
    LevelStorage(u32 width, u32 height, u32 depth, Format format);
    u32 width, height, depth;
    Format format;
    u32 texelBytes; // of a whole-texel format (formatBitsPerPixel / 8)
    u32 rowPitch, rowCount, slicePitch;
    std::vector<u32> decoded; // block formats: width x height x depth pixels
    bool locked = false;
    // The noted fill: one texel of the format, `fillSize` bytes.
    bool fillPending = false;
    u8 fillTexel[8] = {};
    u32 fillSize = 0;

    // Refreshes the decoded copy (block formats; nothing for the others).
    void decode();
    // 0 outside the level. Reads the memory as it is: resolve() first.
    u32 pixel(u32 x, u32 y, u32 z = 0) const;
    u8* data() const { return mBits.get(); }
    size_t byteCount() const { return mByteCount; }
    u8* texel(u32 x, u32 y) const {
        return mBits.get() + static_cast<size_t>(y) * rowPitch + static_cast<size_t>(x) * texelBytes;
    }

    // Whether a fill of the whole level may be noted: a format of whole texels a row with no bytes
    // between the rows, one slice.
    bool canFillLater() const;
    // Notes a fill of every texel with `texel` (`size` bytes); the memory is left as it is.
    void fillLater(const u8* texel, u32 size);
    // Makes the noted fill, if any.
    void resolve();
    // Before a write that may keep some texels: the fill made and the memory the level's own.
    void prepareWrite();
    // Before a write of every texel that reads none: the noted fill dropped, and memory of its own
    // (a shared one is not copied).
    void prepareOverwrite();
    // For a fill spread over bands of rows: the memory the level's own, not copied (a noted fill
    // must follow); then fillRows() for each band; then `fillPending` cleared.
    void ownMemoryForFill();
    void fillRows(u32 top, u32 bottom);
    // Texels [left, right) of row `y` given the noted fill's texel.
    void fillRun(u32 y, u32 left, u32 right);
    // Becomes a copy of `from` (same size and format, neither locked): its noted fill, or a share
    // of its memory.
    void shareFrom(const LevelStorage& from);
    // The samplers' copy of the texels as floats, made when a level is first read through it (see
    // gpu_sampler.cpp) and dropped by every write above; `floatTables` names the channel tables it
    // was read with. Both guarded by floatTexelsMutex().
    std::shared_ptr<const f32[]> floatTexels;
    const void* floatTables = nullptr;
    // Read by a draw since the last write: a copy is made for the second, so a level written for
    // one read (a target drawn and read once a frame) is read from its memory.
    bool floatRead = false;
    void dropFloatTexels();
    bool sharesMemory() const { return mBits.use_count() > 1; }
    bool sharesMemoryWith(const LevelStorage& other) const { return mBits == other.mBits; }
    // A share of the memory: a later write to the level takes memory of its own first.
    std::shared_ptr<const u8[]> sharedMemory() const { return mBits; }

private:
    // Fresh memory for the level, copied from the old when `keep`.
    void takeOwnMemory(bool keep);
    std::shared_ptr<u8[]> mBits;
    size_t mByteCount = 0;
};

// Guards every level's float copy: draws of one batch are set up side by side.
std::mutex& floatTexelsMutex();

class MemorySurface final : public Surface {
public:
    // A surface with storage of its own. `counted`: a default-pool object of its own (not part of
    // a swap chain).
    MemorySurface(std::shared_ptr<DeviceCore> core, u32 width, u32 height, Format format, SurfaceKind kind,
                  bool counted, u32 samples = 0, u32 quality = 0, bool lockable = true);
    // A texture level's surface: shares `storage` and holds a reference on `owner`.
    MemorySurface(std::shared_ptr<DeviceCore> core, std::shared_ptr<LevelStorage> storage, SurfaceKind kind,
                  Pool pool, u32 usage, bool lockable, Object* owner);
    ~MemorySurface() override;

    u32 width() const override { return mStorage->width; }
    u32 height() const override { return mStorage->height; }
    Format format() const override { return mStorage->format; }
    Pool pool() const override { return mPool; }
    u32 usage() const override { return mUsage; }
    u32 multiSampleType() const override { return mSamples; }
    u32 multiSampleQuality() const override { return mQuality; }
    Result lockRect(void** bits, u32* pitch, u32 flags) override;
    Result unlockRect() override;
    u32 pixel(u32 x, u32 y) const override;
    void readPixels(u32* out) const override;
    std::shared_ptr<const u32[]> sharedPixels() const override;

    SurfaceKind kind() const { return mKind; }
    LevelStorage& storage() const { return *mStorage; }
    // Device mutex held. A fill of the whole surface is only noted (see LevelStorage): true when
    // it was, or when there is nothing to fill; false when fillColor or fillDepth must do it.
    bool fillColorLater(const Rect& rect, u32 color);
    bool fillDepthLater(const Rect& rect, bool depth, f32 z, bool stencil, u32 value);
    // Device mutex held, storage().prepareWrite() called: bands of a surface may be filled at once.
    void fillColor(const Rect& rect, u32 color);
    void fillDepth(const Rect& rect, bool depth, f32 z, bool stencil, u32 value);
    void setPixel(u32 x, u32 y, u32 argb);
    bool coversWhole(const Rect& rect) const;
    u32 pitch() const { return mStorage->rowPitch; }

private:
    std::shared_ptr<DeviceCore> mCore;
    std::shared_ptr<LevelStorage> mStorage;
    SurfaceKind mKind;
    Pool mPool = Pool::Default;
    u32 mUsage = 0;
    u32 mSamples = 0, mQuality = 0;
    bool mLockable = true;
    bool mCounted = false;
    Object* mOwner = nullptr; // the texture whose level this is (one reference held)
};

// The storage and lock rules shared by vertex and index buffers.
class BufferStore {
public:
    BufferStore(std::shared_ptr<DeviceCore> core, u32 size, u32 usage, Pool pool);
    ~BufferStore();
    Result lock(const char* call, u32 offset, u32 size, void** data, u32 flags);
    Result unlock(const char* call);

    std::shared_ptr<DeviceCore> mCore;
    std::vector<u8> mBytes;
    u32 mUsage;
    Pool mPool;
    bool mLocked = false;
};

class MemoryVertexBuffer final : public VertexBuffer {
public:
    MemoryVertexBuffer(std::shared_ptr<DeviceCore> core, u32 size, u32 usage, Pool pool)
        : mStore(std::move(core), size, usage, pool) {}
    u32 size() const override { return static_cast<u32>(mStore.mBytes.size()); }
    Pool pool() const override { return mStore.mPool; }
    u32 usage() const override { return mStore.mUsage; }
    Result lock(u32 offset, u32 size, void** data, u32 flags) override {
        return mStore.lock("VertexBuffer::Lock", offset, size, data, flags);
    }
    Result unlock() override { return mStore.unlock("VertexBuffer::Unlock"); }
    // Device mutex held.
    const std::vector<u8>& bytes() const { return mStore.mBytes; }

private:
    BufferStore mStore;
};

class MemoryIndexBuffer final : public IndexBuffer {
public:
    MemoryIndexBuffer(std::shared_ptr<DeviceCore> core, u32 size, u32 usage, Pool pool)
        : mStore(std::move(core), size, usage, pool) {}
    u32 size() const override { return static_cast<u32>(mStore.mBytes.size()); }
    Pool pool() const override { return mStore.mPool; }
    u32 usage() const override { return mStore.mUsage; }
    Format format() const override { return Format::Index16; }
    Result lock(u32 offset, u32 size, void** data, u32 flags) override {
        return mStore.lock("IndexBuffer::Lock", offset, size, data, flags);
    }
    Result unlock() override { return mStore.unlock("IndexBuffer::Unlock"); }
    // Device mutex held.
    const std::vector<u8>& bytes() const { return mStore.mBytes; }

private:
    BufferStore mStore;
};

class MemoryQuery final : public Query {
public:
    MemoryQuery(std::shared_ptr<DeviceCore> core, QueryType type) : mCore(std::move(core)), mType(type) {}
    QueryType type() const override { return mType; }
    Result issue(u32 flags) override;
    u32 dataSize() const override { return 4; }
    Result getData(void* data, u32 size, u32 flags) override;

private:
    enum class Stage { NeverIssued, Begun, Done };
    std::shared_ptr<DeviceCore> mCore;
    QueryType mType;
    Stage mStage = Stage::NeverIssued;
    u64 mBegin = 0;   // the core's sample count at the begin
    u32 mSamples = 0; // counted between begin and end
};

// The levels of a texture as the samplers read them: level l of face f is levels()[f x levelCount + l].
class TextureLevelSource {
public:
    virtual ~TextureLevelSource() = default;
    virtual const std::vector<std::shared_ptr<LevelStorage>>& levels() const = 0;
    virtual u32 faces() const = 0;
};
// Null for a texture not made by this layer.
const TextureLevelSource* textureLevels(const BaseTexture* texture);

// Checks presentation parameters as a device creation or reset does and fills in the defaults
// (a zero size takes `defaultWidth` x `defaultHeight`, a back-buffer count of 0 becomes 1).
Result validatePresentParameters(PresentParameters& parameters, const AdapterConfig& config, u32 defaultWidth,
                                 u32 defaultHeight);

// Texture creation for the device: the checks of its arguments and the objects (gpu_texture.cpp).
// Called without the device mutex; `config` is the adapter's.
Result createMemoryTexture(const std::shared_ptr<DeviceCore>& core, u32 width, u32 height, u32 levels,
                           u32 usage, Format format, Pool pool, Texture** texture);
Result createMemoryCubeTexture(const std::shared_ptr<DeviceCore>& core, u32 edgeLength, u32 levels, u32 usage,
                               Format format, Pool pool, CubeTexture** texture);
Result createMemoryVolumeTexture(const std::shared_ptr<DeviceCore>& core, u32 width, u32 height, u32 depth,
                                 u32 levels, u32 usage, Format format, Pool pool, VolumeTexture** texture);
// Device mutex held.
Result copyRenderTargetData(Surface* renderTarget, Surface* destination);
// Levels of a full chain for the largest dimension `size`.
u32 fullChainLevels(u32 size);

// Creates the device once the adapter checked the parameters.
Device* createMemoryDevice(const AdapterConfig& config,
                           std::shared_ptr<Instrumentation::State> instrumentation, u32 focusWindow,
                           const PresentParameters& parameters);

} // namespace port::gpu
