#pragma once

// The graphics device the renderer draws through: an adapter that reports its capabilities and
// display modes and creates devices, and a device with its swap chains, surfaces, buffers and
// queries. On this platform the device is a software one: everything lives in memory, each call
// takes the device's one mutex and is complete when it returns (an event query is done as soon as
// it is issued), and a present hands the back buffer to a sink (a window's picture slot, a PNG
// file, or a test's memory). Draws are rasterised in memory (gpu_draw.h holds the draw interface's
// states and kinds).
//
// Objects are reference counted: a creating call hands out one reference, release() drops one
// and deletes the object at 0. A device outlives nothing it created: releasing the last device
// reference with objects still alive leaves those objects usable as plain memory.

#include "port/gpu/gpu_draw.h"
#include "port/sys/types.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace port {
class WindowSystem;
}

namespace port::gpu {

// Results of device calls. kOk and kFalse are successes; the rest are failures. The numbering is
// this layer's own; resultName gives each code its standard name.
enum Result : s32 {
    kOk = 0,
    kFalse = 1,               // "S_FALSE": success, but not the full answer (a query not done)
    kNoAutoGen = 2,           // "D3DOK_NOAUTOGEN": success without automatic mip levels
    kOutOfMemory = -1,        // "E_OUTOFMEMORY"
    kOutOfVideoMemory = -2,   // "D3DERR_OUTOFVIDEOMEMORY"
    kInvalidCall = -3,        // "D3DERR_INVALIDCALL"
    kFail = -4,               // "E_FAIL"
    kNoInterface = -5,        // "E_NOINTERFACE"
    kNotImplemented = -6,     // "E_NOTIMPL"
    kInvalidArg = -7,         // "E_INVALIDARG"
    kWasStillDrawing = -8,    // "D3DERR_WASSTILLDRAWING"
    kWrongTextureFormat = -9, // "D3DERR_WRONGTEXTUREFORMAT"
    kUnsupportedColorOperation = -10,
    kUnsupportedColorArg = -11,
    kUnsupportedAlphaOperation = -12,
    kUnsupportedAlphaArg = -13,
    kTooManyOperations = -14,
    kConflictingTextureFilter = -15,
    kUnsupportedFactorValue = -16,
    kConflictingRenderState = -17,
    kUnsupportedTextureFilter = -18,
    kConflictingTexturePalette = -19,
    kDriverInternalError = -20,
    kNotFound = -21,
    kMoreData = -22,
    kDeviceLost = -23,     // "D3DERR_DEVICELOST": the device cannot be used now
    kDeviceNotReset = -24, // "D3DERR_DEVICENOTRESET": the device can be reset now
    kNotAvailable = -25,   // "D3DERR_NOTAVAILABLE"
    kInvalidDevice = -26,
    kDriverInvalidCall = -27,
    kUnlisted = -1000, // a failure with no standard name (for tests of the result check)
};

// The standard name of a code ("D3DERR_DEVICELOST", "E_OUTOFMEMORY", "S_OK", "S_FALSE",
// "D3DOK_NOAUTOGEN"); null for kUnlisted and any other value.
const char* resultName(s32 result);
inline bool succeeded(s32 result) {
    return result >= 0;
}

// Pixel, depth and index formats the renderer names. Later formats join the end.
enum class Format : u32 {
    Unknown = 0,
    A8R8G8B8,
    X8R8G8B8,
    A2B10G10R10,
    A16B16G16R16F,
    R32F,
    A32B32G32R32F,
    L8,
    D24S8,
    Index16,
    R2VB, // the render-to-vertex-buffer surface format; a software device never has it
    A16B16G16R16,
    Q16W16V16U16,
    G32R32F,
    A8B8G8R8,
    Q8W8V8U8,
    A4R4G4B4,
    G16R16F,
    G16R16,
    V16U16,
    R16F,
    L16,
    A8,
    DXT1,
    DXT3,
    DXT5,
    R5G6B5,
    A1R5G5B5,
};

// Storage of one level in linear rows: a row is width x bytes per pixel, or for the block formats
// (DXT1: 8 bytes, DXT3/5: 16 bytes per 4x4 block) one row of blocks. 0 for formats with no storage
// (Unknown, Index16, R2VB).
u32 formatBitsPerPixel(Format format);
bool isBlockFormat(Format format);
u32 formatRowPitch(Format format, u32 width);
u32 formatRowCount(Format format, u32 height);
// Decodes one 4x4 block of a DXT format into 16 pixels 0xAARRGGBB, row by row.
void decodeBlock(Format format, const u8* block, u32 out[16]);

enum class Pool : u32 { Default = 0, Managed = 1, SystemMem = 2 };

// Usage flags of buffers, textures and surfaces.
namespace Usage {
inline constexpr u32 kRenderTarget = 0x1;
inline constexpr u32 kDepthStencil = 0x2;
inline constexpr u32 kWriteOnly = 0x8;
inline constexpr u32 kDynamic = 0x200;
inline constexpr u32 kQueryVertexTexture = 0x100000;
inline constexpr u32 kQueryPostPixelShaderBlending = 0x80000;
} // namespace Usage

// Lock flags.
namespace Lock {
inline constexpr u32 kReadOnly = 0x10;
inline constexpr u32 kDiscard = 0x2000;
inline constexpr u32 kNoOverwrite = 0x1000;
inline constexpr u32 kNoSysLock = 0x800;
} // namespace Lock

// Behaviour flags of device creation.
namespace Behavior {
inline constexpr u32 kFpuPreserve = 0x02;
inline constexpr u32 kMultithreaded = 0x04;
inline constexpr u32 kSoftwareVertexProcessing = 0x20;
inline constexpr u32 kHardwareVertexProcessing = 0x40;
} // namespace Behavior

// Clear flags.
namespace ClearFlag {
inline constexpr u32 kTarget = 0x1;
inline constexpr u32 kZBuffer = 0x2;
inline constexpr u32 kStencil = 0x4;
} // namespace ClearFlag

enum class ResourceType : u32 {
    Surface = 1,
    Texture = 3,
    VolumeTexture = 4,
    CubeTexture = 5,
    VertexBuffer = 6,
    IndexBuffer = 7
};
enum class QueryType : u32 { Event = 8, Occlusion = 9 };
// Query issue and get-data flags.
inline constexpr u32 kIssueEnd = 0x1;
inline constexpr u32 kIssueBegin = 0x2;
inline constexpr u32 kGetDataFlush = 0x1;

enum class SwapEffect : u32 { Discard = 1, Flip = 2, Copy = 3 };
// Presentation intervals.
inline constexpr u32 kPresentIntervalDefault = 0;
inline constexpr u32 kPresentIntervalOne = 1;
inline constexpr u32 kPresentIntervalImmediate = 0x80000000u;

struct DisplayMode {
    u32 width = 0;
    u32 height = 0;
    u32 refreshRate = 0; // Hz
    Format format = Format::Unknown;
};

struct AdapterIdentifier {
    char description[512] = {};
    u32 vendorId = 0;
    u32 deviceId = 0;
};

// What the renderer reads of the device's capabilities. Shader versions are packed as
// (major << 8) | minor in the low 16 bits (0 = none); the high 16 bits carry the kind's marker
// (0xFFFE vertex, 0xFFFF pixel), so a reader keeps the low half.
struct Caps {
    u32 vertexShaderVersion = 0;
    u32 pixelShaderVersion = 0;
    u32 maxTextureWidth = 0;
    u32 maxTextureHeight = 0;
    u32 maxSimultaneousTextures = 0;
    u32 numSimultaneousRTs = 0;
};

struct PresentParameters {
    u32 backBufferWidth = 0;
    u32 backBufferHeight = 0;
    Format backBufferFormat = Format::A8R8G8B8;
    u32 backBufferCount = 1;
    u32 multiSampleType = 0; // samples; 0 none
    u32 multiSampleQuality = 0;
    SwapEffect swapEffect = SwapEffect::Discard;
    u32 deviceWindow = 0; // port::WindowId; 0 = the focus window
    bool windowed = true;
    bool enableAutoDepthStencil = false;
    Format autoDepthStencilFormat = Format::D24S8;
    u32 flags = 0;
    u32 fullScreenRefreshRate = 0;
    u32 presentationInterval = kPresentIntervalDefault;
};

struct GammaRamp {
    u16 red[256];
    u16 green[256];
    u16 blue[256];
};

struct Rect {
    s32 left = 0;
    s32 top = 0;
    s32 right = 0;
    s32 bottom = 0;
};

class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    u32 addRef();
    // Drops one reference; deletes the object at 0. Returns the references left.
    u32 release();

protected:
    Object() = default;
    virtual ~Object() = default;

private:
    std::atomic<u32> mReferences{1}; // objects are shared between threads
};

struct LockedRect {
    void* bits = nullptr;
    u32 pitch = 0; // bytes from one row (of blocks) to the next
};
struct LockedBox {
    void* bits = nullptr;
    u32 rowPitch = 0;
    u32 slicePitch = 0;
};
struct Box {
    u32 left = 0, top = 0, right = 0, bottom = 0, front = 0, back = 0;
};

// A picture in one format, row after row (formatRowPitch apart). Back buffers, render targets,
// depth surfaces and the levels (and cube faces) of textures; a texture's surface shares the
// level's storage and keeps its texture alive.
class Surface : public Object {
public:
    virtual u32 width() const = 0;
    virtual u32 height() const = 0;
    virtual Format format() const = 0;
    virtual Pool pool() const = 0;
    virtual u32 usage() const = 0;
    // Samples a multisampled surface keeps (0: none); quality level. A texture level's surface
    // has its texture's pool and usage.
    virtual u32 multiSampleType() const = 0;
    virtual u32 multiSampleQuality() const = 0;
    // Maps the whole surface: the first pixel and the byte distance between rows. Only one lock at
    // a time, shared with the texture's lock of the level (kInvalidCall otherwise); depth and
    // multisampled surfaces, render targets made without `lockable` and render-target texture
    // levels are not mapped (kInvalidCall).
    virtual Result lockRect(void** bits, u32* pitch, u32 flags) = 0;
    virtual Result unlockRect() = 0;
    // One pixel as 0xAARRGGBB (tests and sinks): 8-bit-per-channel formats as stored, others
    // converted (floats clamped to 0-1, signed channels clamped at 0, channels a format lacks read
    // as 1 (A8 has colour 0), 4- to 10- and 16-bit channels scaled to 8 bits, luminance to grey,
    // DXT from the copy decoded at unlock, D24S8 as the 24-bit depth in bits 0-23 and the stencil
    // in bits 24-31); 0 outside the surface.
    virtual u32 pixel(u32 x, u32 y) const = 0;
    // Every pixel as pixel() gives it, row after row, into `out` (width x height values): one read
    // for a whole picture leaving the device.
    virtual void readPixels(u32* out) const;
    // The pixels readPixels gives, shared rather than copied where the surface's memory holds
    // them as they are (width x height values that stay as they are: a later write to the surface
    // goes to memory of its own); null where it does not.
    virtual std::shared_ptr<const u32[]> sharedPixels() const { return nullptr; }
};

// Textures. Levels run from the full size down, each max(1, size >> level). Storage is valid after
// each unlock; the block formats are also decoded then (the picture samplers read).
class BaseTexture : public Object {
public:
    virtual u32 levelCount() const = 0;
    virtual Format format() const = 0;
    virtual Pool pool() const = 0;
    virtual u32 usage() const = 0;
    virtual ResourceType type() const = 0;
};

class Texture : public BaseTexture {
public:
    virtual u32 width(u32 level = 0) const = 0;
    virtual u32 height(u32 level = 0) const = 0;
    // `rect` null: the whole level. kInvalidCall for a level out of range, a second lock of the
    // same level, a rectangle outside the level (or, for a block format, not on block bounds), or a
    // render target / depth texture (those are read through their surfaces), a default-pool
    // texture that is not dynamic, unknown flags, or kDiscard on a texture that is not dynamic.
    // A rectangle's lock points at its corner; the pitch is the level's row pitch.
    // A level's storage stays in place for the texture's life: memory a lock mapped stays valid and
    // readable after the unlock (and holds what was written), until the texture is released. The
    // renderer relies on it to read the previous frame's matrix palette after unlocking it.
    virtual Result lockRect(u32 level, LockedRect* locked, const Rect* rect, u32 flags) = 0;
    virtual Result unlockRect(u32 level) = 0;
    // A surface of the level sharing its storage; it holds a reference on the texture.
    virtual Result getSurfaceLevel(u32 level, Surface** surface) = 0;
    // A level's pixel as Surface::pixel gives it.
    virtual u32 pixel(u32 level, u32 x, u32 y) const = 0;
};

// Faces 0-5: +X, -X, +Y, -Y, +Z, -Z.
inline constexpr u32 kCubeFaces = 6;
class CubeTexture : public BaseTexture {
public:
    virtual u32 edgeLength(u32 level = 0) const = 0;
    virtual Result lockRect(u32 face, u32 level, LockedRect* locked, const Rect* rect, u32 flags) = 0;
    virtual Result unlockRect(u32 face, u32 level) = 0;
    virtual Result getCubeMapSurface(u32 face, u32 level, Surface** surface) = 0;
    virtual u32 pixel(u32 face, u32 level, u32 x, u32 y) const = 0;
};

class VolumeTexture : public BaseTexture {
public:
    virtual u32 width(u32 level = 0) const = 0;
    virtual u32 height(u32 level = 0) const = 0;
    virtual u32 depth(u32 level = 0) const = 0;
    // `box` null: the whole level; slices are slicePitch apart.
    virtual Result lockBox(u32 level, LockedBox* locked, const Box* box, u32 flags) = 0;
    virtual Result unlockBox(u32 level) = 0;
    // A level's pixel of slice `z` as Surface::pixel gives it.
    virtual u32 pixel(u32 level, u32 x, u32 y, u32 z) const = 0;
};

// The type of a vertex element, in the numbering the renderer's vertex layouts use.
enum VertexType : u8 {
    kVertexFloat1 = 0,
    kVertexFloat2 = 1,
    kVertexFloat3 = 2,
    kVertexFloat4 = 3,
    kVertexColour = 4, // B, G, R, A bytes in memory
    kVertexUByte4 = 5,
    kVertexShort2 = 6,
    kVertexShort4 = 7,
    kVertexUByte4N = 8,
    kVertexShort2N = 9,
    kVertexShort4N = 10,
    kVertexUShort2N = 11,
    kVertexUShort4N = 12,
    kVertexUDec3 = 13,
    kVertexDec3N = 14,
    kVertexFloat16x2 = 15,
    kVertexFloat16x4 = 16,
    kVertexUnused = 17,
};
inline constexpr u32 kVertexTypeCount = kVertexUnused; // the types an element can hold

// One element of a vertex declaration; a list ends with the element whose stream is 0xFF.
// Types are VertexType; usages are the numbering the renderer's vertex layouts use (position 0, blend weight
// 1, blend indices 2, normal 3, point size 4, texcoord 5, tangent 6, binormal 7, tess factor 8, transformed
// position 9, colour 10, fog 11, depth 12, sample 13).
struct VertexElement {
    u16 stream = 0;
    u16 offset = 0;
    u8 type = 0;
    u8 method = 0;
    u8 usage = 0;
    u8 usageIndex = 0;
};
static_assert(sizeof(VertexElement) == 8);
inline constexpr u16 kVertexElementEndStream = 0xFF;

class VertexDeclaration : public Object {
public:
    // The elements without the end element.
    virtual const std::vector<VertexElement>& elements() const = 0;
};

// Shader programs are the project's own blobs (gpu_shader.h): each names a routine registered
// with this layer, which the device binds at creation.
class Shader : public Object {
public:
    virtual u32 stage() const = 0; // 0 vertex, 1 pixel
    virtual u32 routineId() const = 0;
    // The routine bound: the registered one, or the null routine for an id nobody registered.
    virtual const char* routineName() const = 0;
    virtual bool isNullRoutine() const = 0;
    // True once a shader, at its first draw, when its routine is missing (an id nobody registered):
    // a program that makes such a shader but never draws with it has nothing to hear about.
    virtual bool takeMissingRoutineReport() const = 0;
    // The blob the shader was created from (its constant table and variant words).
    virtual const std::vector<u32>& code() const = 0;
};
class VertexShader : public Shader {};
class PixelShader : public Shader {};

class VertexBuffer : public Object {
public:
    virtual u32 size() const = 0;
    virtual Pool pool() const = 0;
    virtual u32 usage() const = 0;
    // offset 0 and size 0 lock the whole buffer.
    virtual Result lock(u32 offset, u32 size, void** data, u32 flags) = 0;
    virtual Result unlock() = 0;
};

class IndexBuffer : public Object {
public:
    virtual u32 size() const = 0;
    virtual Pool pool() const = 0;
    virtual u32 usage() const = 0;
    virtual Format format() const = 0;
    virtual Result lock(u32 offset, u32 size, void** data, u32 flags) = 0;
    virtual Result unlock() = 0;
};

class Query : public Object {
public:
    virtual QueryType type() const = 0;
    virtual Result issue(u32 flags) = 0;
    // Bytes getData writes (4 for both kinds).
    virtual u32 dataSize() const = 0;
    // kOk with the answer once the query is done; kFalse while it is not; kInvalidCall when it was
    // never issued. An event query is done as soon as its end is issued; an occlusion query
    // answers the samples drawn between its begin and end (those that passed depth and stencil).
    virtual Result getData(void* data, u32 size, u32 flags) = 0;
};

class SwapChain : public Object {
public:
    virtual Result present(const Rect* source, const Rect* dest, u32 window) = 0;
    virtual Result getBackBuffer(u32 index, Surface** surface) = 0;
    virtual const PresentParameters& parameters() const = 0;
};

// Where presented pictures go.
class PresentSink {
public:
    virtual ~PresentSink() = default;
    // `window` is the swap chain's window; `surface` the back buffer being presented (valid for the
    // call only). Any thread.
    virtual void presented(u32 window, const Surface& surface) = 0;
    // The same, for a picture already read back: `pixels` holds width x height values as
    // Surface::readPixels gives them (valid for the call only). A sink that hands the picture on
    // passes what it read, so a frame leaves the device once whatever the sinks. By default the
    // pixels reach presented() as a surface.
    virtual void presentedPixels(u32 window, u32 width, u32 height, Format format, const u32* pixels);
};

// Pixels read back from a surface, seen as a surface again for one call (it holds no copy);
// `opaque` reads every alpha as 0xFF, as a screen shows the picture.
class PixelsView final : public Surface {
public:
    PixelsView(u32 width, u32 height, Format format, const u32* pixels, bool opaque)
        : mWidth(width), mHeight(height), mFormat(format), mPixels(pixels), mOpaque(opaque) {}
    ~PixelsView() override = default;
    u32 width() const override { return mWidth; }
    u32 height() const override { return mHeight; }
    Format format() const override { return mFormat; }
    Pool pool() const override { return Pool::SystemMem; }
    u32 usage() const override { return 0; }
    u32 multiSampleType() const override { return 0; }
    u32 multiSampleQuality() const override { return 0; }
    Result lockRect(void**, u32*, u32) override { return kInvalidCall; }
    Result unlockRect() override { return kInvalidCall; }
    u32 pixel(u32 x, u32 y) const override;
    void readPixels(u32* out) const override;

private:
    u32 mWidth;
    u32 mHeight;
    Format mFormat;
    const u32* mPixels;
    bool mOpaque;
};

// What a device was asked to do between two presents of its implicit swap chain: the calls that
// went through (a failed one, or a draw of no primitives, is not counted).
struct FrameCounts {
    u32 draws = 0;  // DrawPrimitive and DrawIndexedPrimitive
    u32 clears = 0; // Clear
    u32 copies = 0; // StretchRect
    bool operator==(const FrameCounts&) const = default;
};

class Device : public Object {
public:
    // kOk; kDeviceNotReset after a present failed as lost, until a reset.
    virtual Result testCooperativeLevel() = 0;
    // Rebuilds the implicit swap chain with the new parameters; back buffers handed out before are
    // released by the caller first (they stay valid as memory). kInvalidCall while a default-pool
    // object made by the device is alive (buffers and textures in Pool::Default, render targets,
    // depth surfaces, additional swap chains), as on any device; managed and system-memory objects
    // survive.
    virtual Result reset(PresentParameters* parameters) = 0;
    // Presents the implicit swap chain's back buffer. A full-screen present applies the gamma ramp.
    // kInvalidCall inside a scene; kDeviceLost from a lost present on until a reset.
    virtual Result present(const Rect* source, const Rect* dest, u32 window) = 0;
    virtual Result createAdditionalSwapChain(PresentParameters* parameters, SwapChain** swapChain) = 0;
    // The implicit swap chain's back buffer `index` (mono).
    virtual Result getBackBuffer(u32 swapChain, u32 index, Surface** surface) = 0;
    virtual void setGammaRamp(u32 swapChain, u32 flags, const GammaRamp* ramp) = 0;
    virtual void getGammaRamp(u32 swapChain, GammaRamp* ramp) const = 0;

    // A `length` of 0 creates nothing, answers kOk and leaves *buffer null. kInvalidCall for a
    // dynamic buffer in the managed pool and for usage flags other than kWriteOnly and kDynamic.
    // Locks: DISCARD and NOOVERWRITE are honoured on dynamic buffers and ignored elsewhere; the
    // contents stay as they were in either case (a discarding caller must not rely on them); a
    // second lock before the unlock, DISCARD with NOOVERWRITE or READONLY, or a range past the end is
    // kInvalidCall.
    virtual Result createVertexBuffer(u32 length, u32 usage, u32 fvf, Pool pool, VertexBuffer** buffer) = 0;
    virtual Result createIndexBuffer(u32 length, u32 usage, Format format, Pool pool,
                                     IndexBuffer** buffer) = 0;
    // With `query` null, only tells whether the kind is supported (kOk) or not (kNotAvailable).
    virtual Result createQuery(QueryType type, Query** query) = 0;
    // Default-pool surfaces. `multiSample` is the sample count (0 none; kInvalidCall unless the
    // adapter supports it for the format, with `quality` below its levels); a multisampled surface
    // cannot be locked (nor made `lockable`). Render targets take any colour format with storage
    // (not the block formats), depth surfaces D24S8 only.
    virtual Result createRenderTarget(u32 width, u32 height, Format format, u32 multiSample, u32 quality,
                                      bool lockable, Surface** surface) = 0;
    virtual Result createDepthStencilSurface(u32 width, u32 height, Format format, u32 multiSample,
                                             u32 quality, bool discard, Surface** surface) = 0;
    Result createRenderTarget(u32 width, u32 height, Format format, Surface** surface) {
        return createRenderTarget(width, height, format, 0, 0, false, surface);
    }
    Result createDepthStencilSurface(u32 width, u32 height, Format format, Surface** surface) {
        return createDepthStencilSurface(width, height, format, 0, 0, false, surface);
    }

    // Textures. `levels` 0 makes the full chain. Usage kRenderTarget or kDepthStencil needs
    // Pool::Default (kInvalidCall otherwise); kDynamic needs Pool::Default or SystemMem; default-
    // pool textures count against a reset as other default-pool objects do. Depth textures take
    // D24S8 (and D24S8 only depth textures), 2D only; a volume texture is never a render target; a
    // render target takes what createRenderTarget takes. kInvalidCall also for a zero size, more
    // levels than the full chain, a format without storage or unknown usage bits.
    virtual Result createTexture(u32 width, u32 height, u32 levels, u32 usage, Format format, Pool pool,
                                 Texture** texture) = 0;
    virtual Result createCubeTexture(u32 edgeLength, u32 levels, u32 usage, Format format, Pool pool,
                                     CubeTexture** texture) = 0;
    virtual Result createVolumeTexture(u32 width, u32 height, u32 depth, u32 levels, u32 usage, Format format,
                                       Pool pool, VolumeTexture** texture) = 0;
    // Copies a render target (not multisampled) into a system-memory surface of the same size and
    // format (a level of a Pool::SystemMem texture); kInvalidCall otherwise.
    virtual Result getRenderTargetData(Surface* renderTarget, Surface* destination) = 0;

    // `elements` ends with the element whose stream is kVertexElementEndStream. kInvalidCall for
    // a type or usage outside the numbering, or two elements with the same usage and index (the
    // whole list of refusals: validVertexDeclaration in gpu_shader.h).
    virtual Result createVertexDeclaration(const VertexElement* elements,
                                           VertexDeclaration** declaration) = 0;
    // `code` is a shader blob of `words` 32-bit words (gpu_shader.h); kInvalidCall for anything
    // else or a blob of the other stage. An unregistered routine id binds the null routine.
    virtual Result createVertexShader(const u32* code, u32 words, VertexShader** shader) = 0;
    virtual Result createPixelShader(const u32* code, u32 words, PixelShader** shader) = 0;

    virtual Result setRenderTarget(u32 index, Surface* surface) = 0;
    virtual Result getRenderTarget(u32 index, Surface** surface) = 0;
    virtual Result setDepthStencilSurface(Surface* surface) = 0;
    virtual Result beginScene() = 0;
    virtual Result endScene() = 0;
    // Clears the whole render target 0 (rects null, count 0) or the given rectangles; `color` is
    // 0xAARRGGBB.
    virtual Result clear(u32 count, const Rect* rects, u32 flags, u32 color, f32 z, u32 stencil) = 0;

    // Where presents go; null: nowhere. Not owned.
    virtual void setPresentSink(PresentSink* sink) = 0;
    // The counts of the frame the implicit swap chain presented last (zero before the first
    // present). Any thread.
    virtual FrameCounts presentedFrameCounts() const { return {}; }

    // The draw state. Every value set is kept and read back by the getters (0 for a sampler out of
    // range). kInvalidCall, with nothing changed, for a state outside the enumeration or a value
    // outside its numbering (gpu_draw.h). Defaults: ZEnable on when the device has an automatic
    // depth surface, ZWriteEnable on, ZFunc LessEqual, CullMode CCW, FillMode solid, blending off
    // with SrcBlend One, DestBlend Zero and Add (the alpha ones alike), BlendFactor 0xFFFFFFFF,
    // colour writes 0xF on every target, stencil off with func Always, ops Keep, masks
    // 0xFFFFFFFF, AlphaFunc Always, Clipping and MultisampleAntialias on, the rest 0.
    virtual Result setRenderState(RenderState state, u32 value) = 0;
    virtual u32 getRenderState(RenderState state) const = 0;
    // Samplers as gpu_draw.h numbers them; kInvalidCall for any other. Defaults: address Wrap,
    // Mag and Min filter Point, Mip filter None, MaxAnisotropy 1, the rest 0.
    virtual Result setSamplerState(u32 sampler, SamplerState state, u32 value) = 0;
    virtual u32 getSamplerState(u32 sampler, SamplerState state) const = 0;
    // The device holds a reference on every object bound below until it is replaced or unbound
    // (null). Objects of another device are not accepted.
    virtual Result setTexture(u32 sampler, BaseTexture* texture) = 0;
    // Streams 0-15; `offsetBytes` and `stride` in bytes (stride 0 repeats one vertex).
    virtual Result setStreamSource(u32 stream, VertexBuffer* buffer, u32 offsetBytes, u32 stride) = 0;
    // 1 (the default) is plain vertex data; kStreamIndexedData | n draws the vertices n times and
    // kStreamInstanceData | d advances the stream once every d instances. kInvalidCall for both
    // flags at once, a count of 0, or instance data on stream 0.
    virtual Result setStreamSourceFreq(u32 stream, u32 setting) = 0;
    virtual Result setIndices(IndexBuffer* indices) = 0;
    virtual Result setVertexDeclaration(VertexDeclaration* declaration) = 0;
    virtual Result setVertexShader(VertexShader* shader) = 0;
    virtual Result setPixelShader(PixelShader* shader) = 0;
    // `count4` registers of four values from `startRegister` (`count` single registers for the
    // bool forms); kInvalidCall when they leave the register file or `data` is null with a count.
    virtual Result setVertexShaderConstantF(u32 startRegister, const f32* data, u32 count4) = 0;
    virtual Result setVertexShaderConstantI(u32 startRegister, const s32* data, u32 count4) = 0;
    virtual Result setVertexShaderConstantB(u32 startRegister, const s32* data, u32 count) = 0;
    virtual Result setPixelShaderConstantF(u32 startRegister, const f32* data, u32 count4) = 0;
    virtual Result setPixelShaderConstantI(u32 startRegister, const s32* data, u32 count4) = 0;
    virtual Result setPixelShaderConstantB(u32 startRegister, const s32* data, u32 count) = 0;
    // kInvalidCall for a viewport that leaves render target 0 or a depth range outside 0-1 or
    // inverted. Setting render target 0 resets the viewport to the whole target.
    virtual Result setViewport(const Viewport& viewport) = 0;
    virtual Viewport getViewport() const = 0;
    // Used while ScissorTestEnable is on; kInvalidCall for an inverted rectangle.
    virtual Result setScissorRect(const Rect& rect) = 0;
    // Draws between beginScene and endScene with a vertex declaration and both shaders set;
    // kInvalidCall otherwise, for a vertex or index range outside the bound buffers (nothing is
    // drawn then), or an unknown primitive type. A primitive count of 0 draws nothing.
    virtual Result drawPrimitive(PrimitiveType type, u32 startVertex, u32 primitiveCount) = 0;
    // Vertex i of the draw is index[startIndex + i] + baseVertex; `minIndex` and `numVertices`
    // are the caller's promise about the indices and are not needed here.
    virtual Result drawIndexedPrimitive(PrimitiveType type, s32 baseVertex, u32 minIndex, u32 numVertices,
                                        u32 startIndex, u32 primitiveCount) = 0;
    // Colour: from a render target, back buffer or plain surface into a render target or back
    // buffer, with format conversion; rectangles null mean the whole surface. Different sizes
    // (point or linear filtered) only from a render target. Depth: the whole D24S8 surface into
    // another of the same size, outside a scene, rectangles null. kInvalidCall otherwise, for
    // rectangles outside their surfaces or empty, and for a copy within one surface.
    virtual Result stretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                               TextureFilterType filter) = 0;
};

// The capabilities an adapter reports. The default is the software device's own: shader model 3.0,
// vendor 0, "software device", no multisampling, vertex textures of four 32-bit floats (the vertex
// routines sample them as the pixel routines do), no R2VB, blendable
// A8R8G8B8 and A16B16G16R16F targets, and modes 640x480, 800x600, 1024x768, 1280x720, 1280x768,
// 1280x1024, 1920x1080 at 60 Hz (X8R8G8B8), the desktop mode 1280x768.
struct AdapterConfig {
    std::string description = "software device";
    u32 vendorId = 0;
    u32 deviceId = 0x0001;
    u32 vertexShaderVersion = 0x0300;
    u32 pixelShaderVersion = 0x0300;
    // Per format, the sample counts supported as a mask (bit n = n samples), for windowed and
    // full-screen use; the quality levels each count offers.
    struct MultiSample {
        Format format;
        u32 windowedMask;
        u32 fullScreenMask;
        u32 qualityLevels;
    };
    std::vector<MultiSample> multiSample;
    std::vector<Format> vertexTextureFormats{Format::A32B32G32R32F};
    std::vector<Format> blendableTargetFormats{Format::A8R8G8B8, Format::A16B16G16R16F};
    bool r2vb = false;
    bool occlusionQueries = true;
    // The rasteriser of its devices: the plain per-pixel path alone (the reference its fast paths
    // are held to, bit for bit), and the worker threads that draw bands of rows beside the calling
    // thread (-1: two fewer than the processors, at most 7; 0: none).
    bool plainRasteriser = false;
    s32 rasterThreads = -1;
    std::vector<DisplayMode> modes; // empty: the default list above
    DisplayMode desktop{1280, 768, 60, Format::X8R8G8B8};
};

// The object a device call log entry describes: the call's name and its arguments as text,
// "Present(null, null, 0)", "CreateVertexBuffer(2097152, 0x200, 0, Default)".
struct CallRecord {
    std::string call;
    std::string arguments;
};

// Test hooks shared by an adapter and its devices.
class Instrumentation {
public:
    // Every call of the adapter and its devices, in order, grouped per frame (a device present
    // closes a frame).
    std::vector<std::vector<CallRecord>> frames() const;
    void clearLog();
    // Called (outside the device mutex) before each call with the call's name, e.g. "Present",
    // "Query::GetData"; a test slows a call down with it. Empty: none. Calls on the adapter and
    // device have their plain names ("CreateVertexBuffer"), calls on other objects their kind's:
    // "VertexBuffer::Lock", "IndexBuffer::Unlock", "Surface::LockRect", "Query::Issue",
    // "Query::GetData", "SwapChain::Present", "SwapChain::GetBackBuffer", "Texture::LockRect",
    // "Texture::UnlockRect", "Texture::GetSurfaceLevel", "CubeTexture::LockRect",
    // "CubeTexture::UnlockRect", "CubeTexture::GetCubeMapSurface", "VolumeTexture::LockBox",
    // "VolumeTexture::UnlockBox".
    void setDelayHook(std::function<void(const char* call)> hook);
    // The next `count` calls of `call` answer `result` instead of doing anything (count -1: every
    // call until cleared; 0 clears that call's fault). "Present", "TestCooperativeLevel",
    // "CreateVertexBuffer", "CreateDevice", "CreateAdditionalSwapChain", "CreateQuery", "Reset",
    // "Create" (createAdapter answers null), ... A present answering kDeviceLost so loses the device
    // as a real loss does. Calls that answer nothing (SetGammaRamp) then do nothing.
    void injectFault(const std::string& call, Result result, s32 count);
    void clearFaults();

    // Internal to the device.
    struct State;
    std::shared_ptr<State> state() const { return mState; }
    Instrumentation();

private:
    std::shared_ptr<State> mState;
};

class Adapter : public Object {
public:
    virtual u32 getAdapterCount() const = 0;
    virtual Result getAdapterIdentifier(u32 adapter, u32 flags, AdapterIdentifier* identifier) = 0;
    virtual Result getAdapterDisplayMode(u32 adapter, DisplayMode* mode) = 0;
    virtual u32 getAdapterModeCount(u32 adapter, Format format) = 0;
    virtual Result enumAdapterModes(u32 adapter, Format format, u32 index, DisplayMode* mode) = 0;
    virtual Result getDeviceCaps(u32 adapter, u32 deviceType, Caps* caps) = 0;
    // kOk when `surfaceFormat` supports `samples` (2-16; 0 and 1 always); *qualityLevels (may be
    // null) the levels offered; kNotAvailable otherwise.
    virtual Result checkDeviceMultiSampleType(u32 adapter, u32 deviceType, Format surfaceFormat,
                                              bool windowed, u32 samples, u32* qualityLevels) = 0;
    // kOk when `format` can be used as `type` with `usage` on a display of `adapterFormat`;
    // kNotAvailable otherwise.
    virtual Result checkDeviceFormat(u32 adapter, u32 deviceType, Format adapterFormat, u32 usage,
                                     ResourceType type, Format format) = 0;
    virtual Result createDevice(u32 adapter, u32 deviceType, u32 focusWindow, u32 behaviorFlags,
                                PresentParameters* parameters, Device** device) = 0;
};

// The software adapter. `instrumentation` may be null (no log, no faults). Null when creation was
// made to fail (injectFault("Create", ...)).
Adapter* createAdapter(const AdapterConfig& config = {}, Instrumentation* instrumentation = nullptr);

// The adapter the renderer creates by default: a test may install a configuration and an
// instrumentation for the next createDefaultAdapter calls (null restores the defaults).
void setDefaultAdapterSetup(const AdapterConfig* config, Instrumentation* instrumentation);
Adapter* createDefaultAdapter();

// Writes a surface as an 8-bit RGBA PNG (alpha kept as it is). False, with `error`, on failure.
bool writeSurfacePng(const std::string& path, const Surface& surface, std::string& error);
// Reads a PNG written so into 0xAARRGGBB pixels.
bool readPng(const std::string& path, u32& width, u32& height, std::vector<u32>& pixels, std::string& error);

// A sink that hands each presented picture to the picture slot of the swap chain's window in
// `windows` (not owned; it must outlive the sink).
std::unique_ptr<PresentSink> createWindowPresentSink(WindowSystem& windows);

} // namespace port::gpu
