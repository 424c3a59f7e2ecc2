/*
 * Implements textures and the colour and depth views over them, on a device interface modelled on
 * Direct3D 9. A constructor packs the requested sizes, format and flags into the texture's fields,
 * then either borrows the device texture of a matching source or creates its own and uploads
 * initial data. Render targets and depth textures then get one view per slice and level, each
 * holding a device surface. On device loss the views and texture are dropped while the description
 * stays, and restoring rebuilds them from it. A named target is looked up and registered in the
 * render system under its lock, and its release has to allow for the registry's own reference.
 */
#include "engine/render/device/gpu_texture.h"

#include "engine/app/shell/display_hooks.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/execution/render_system.h"
#include "port/sys/log.h"

#include <algorithm>
#include <cstring>

DV_DEFINE_CLASS(nDraw::RenderTargetView)
DV_DEFINE_CLASS(nDraw::DepthStencilView)
DV_DEFINE_CLASS(nDraw::Texture)

namespace nDraw {

namespace gpuTexture {
namespace {

using port::gpu::Format;
using port::gpu::Pool;
namespace Usage = port::gpu::Usage;
namespace Lock = port::gpu::Lock;

// Bits, block bytes, sRGB, default decode and encode mode of each format code.
constexpr TextureFormatInfo kFormats[kTextureFormatCount] = {
    {Format::Unknown, 32, 0, false, 0, 0},        // 0
    {Format::A32B32G32R32F, 128, 0, false, 0, 0}, // 1
    {Format::A16B16G16R16F, 64, 0, false, 0, 0},  // 2
    {Format::A16B16G16R16, 64, 0, false, 0, 0},   // 3
    {Format::Q16W16V16U16, 64, 0, false, 0, 0},   // 4
    {Format::G32R32F, 64, 0, false, 0, 0},        // 5
    {Format::A2B10G10R10, 32, 0, false, 0, 0},    // 6
    {Format::A8B8G8R8, 32, 0, false, 0, 0},       // 7
    {Format::Q8W8V8U8, 32, 0, false, 0, 0},       // 8
    {Format::A8B8G8R8, 32, 0, true, 0, 0},        // 9
    {Format::A4R4G4B4, 16, 0, false, 0, 0},       // 10
    {Format::G16R16F, 32, 0, false, 0, 0},        // 11
    {Format::G16R16, 32, 0, false, 0, 0},         // 12
    {Format::V16U16, 32, 0, false, 0, 0},         // 13
    {Format::R32F, 32, 0, false, 0, 0},           // 14
    {Format::D24S8, 32, 0, false, 10, 10},        // 15
    {Format::R16F, 16, 0, false, 0, 0},           // 16
    {Format::L16, 16, 0, false, 0, 0},            // 17
    {Format::A8, 8, 0, false, 0, 0},              // 18
    {Format::DXT1, 0, 8, false, 0, 0},            // 19
    {Format::DXT1, 0, 8, true, 0, 0},             // 20
    {Format::DXT3, 0, 16, false, 0, 0},           // 21
    {Format::DXT3, 0, 16, true, 0, 0},            // 22
    {Format::DXT5, 0, 16, false, 0, 0},           // 23
    {Format::DXT5, 0, 16, true, 0, 0},            // 24
    {Format::DXT1, 0, 8, false, 5, 0},            // 25
    {Format::DXT1, 0, 8, false, 0, 0},            // 26
    {Format::DXT5, 0, 16, false, 0, 0},           // 27
    {Format::R5G6B5, 16, 0, false, 0, 0},         // 28
    {Format::A1R5G5B5, 16, 0, false, 0, 0},       // 29
    {Format::DXT1, 0, 8, false, 1, 0},            // 30
    {Format::DXT5, 0, 16, false, 3, 0},           // 31
    {Format::DXT5, 0, 16, false, 8, 0},           // 32
    {Format::DXT5, 0, 16, false, 9, 0},           // 33
    {Format::X8R8G8B8, 32, 0, false, 0, 0},       // 34
    {Format::DXT5, 0, 16, true, 8, 0},            // 35
    {Format::DXT5, 0, 16, true, 9, 0},            // 36
    {Format::DXT5, 0, 16, false, 15, 11},         // 37
    {Format::A16B16G16R16F, 32, 0, false, 0, 0},  // 38: rows sized at 32 bits a pixel
    {Format::A8R8G8B8, 32, 0, false, 0, 0},       // 39
    {Format::A8R8G8B8, 32, 0, true, 0, 0},        // 40
    {Format::DXT1, 0, 8, false, 20, 0},           // 41
    {Format::DXT5, 0, 16, false, 21, 0},          // 42
    {Format::DXT5, 0, 16, false, 22, 0},          // 43
    {Format::L8, 8, 0, false, 0, 0},              // 44
    {Format::A8B8G8R8, 32, 0, false, 0, 0},       // 45
    {Format::A2B10G10R10, 32, 0, false, 0, 0},    // 46
    {Format::DXT5, 0, 16, true, 24, 0},           // 47
};

// Samples and quality of each multisample mode; modes above 8 have none.
struct MultiSample {
    // Sample count, handed to the device as its multisample type; 0 asks for no multisampling.
    u32 type;
    u32 quality;
};
// Indexed by mode. Several modes share a sample count and differ in quality: modes 2, 4 and 6 all
// take 4 samples, with quality 0, 2 and 4.
constexpr MultiSample kMultiSamples[9] = {{0, 0}, {2, 0}, {4, 0}, {8, 0}, {4, 2},
                                          {8, 0}, {4, 4}, {8, 2}, {8, 4}};

// The mode sits in bits 8 to 11 of the misc flags. Flags of 0x400 give mode 4, so 4 samples at
// quality 2; modes 9 to 15 fall back to no multisampling instead of reading past the table.
MultiSample multiSampleOf(u32 miscFlags) {
    const u32 mode = (miscFlags >> 8) & 0xF;
    return mode < 9 ? kMultiSamples[mode] : MultiSample{0, 0};
}

// Memory pool and usage bits that go together in a device create call.
struct Placement {
    Pool pool;
    u32 usage;
};

// Maps the engine's usage type to device memory. As in Direct3D 9, dynamic textures and render
// targets have to live in the default pool, whose contents do not survive a device reset; the
// managed pool of the default case does.
Placement placementOf(u32 usageType) {
    switch (usageType) {
    case 1:
        return {Pool::Default, Usage::kDynamic};
    case 2:
    case 5:
        return {Pool::Default, Usage::kRenderTarget};
    case 3:
        return {Pool::SystemMem, 0};
    default:
        return {Pool::Managed, 0};
    }
}

// Null while there is no render system, so callers test the result and go on without device
// objects.
port::gpu::Device* currentDevice() {
    sRender* render = sRender::spInstance;
    return render != nullptr ? render->getDevice() : nullptr;
}

// Halves a size once per level but keeps at least one pixel: 256 at level 3 gives 32, 5 at level 3
// gives 1. Shifting a 32-bit value by 32 or more is undefined, hence the level test.
u32 levelSize(u32 size, u32 level) {
    return level < 32 ? std::max(1u, size >> level) : 1u;
}

// Pointer arrays of the views come from the texture class's allocator, zeroed.
template <class View> View** allocateViewArray(u32 count) {
    // Both view types use the texture class's allocator, so releaseViewArray has to free through
    // the same one.
    DvAllocator* allocator = getClassAllocator(&Texture::sDTI);
    if (allocator == nullptr || count == 0)
        return nullptr;
    auto** array = static_cast<View**>(allocator->allocate(count * static_cast<u32>(sizeof(View*)), 16));
    // Zeroed because createViews stores the array in the texture before filling it, and
    // releaseViewArray tells empty entries by null.
    if (array != nullptr)
        std::memset(array, 0, count * sizeof(View*));
    return array;
}

// Releases each view, frees the array and nulls the caller's pointer, so a second call does
// nothing. The count must be the one the array was allocated with.
template <class View> void releaseViewArray(View**& array, u32 count) {
    if (array == nullptr)
        return;
    for (u32 i = 0; i < count; ++i) {
        if (array[i] != nullptr)
            array[i]->release();
    }
    if (DvAllocator* allocator = getClassAllocator(&Texture::sDTI))
        allocator->free(array);
    array = nullptr;
}

// Copies `rows` rows of `rowSize` bytes from `data` into rows `pitch` apart; a row never runs past
// the locked row.
const u8* copyRows(u8* to, u32 pitch, const u8* data, u32 rowSize, u32 rows) {
    // The copy is cut to the locked pitch, yet the source still advances by the full rowSize, so
    // the following rows stay aligned with the caller's data.
    const u32 copied = std::min(rowSize, pitch);
    for (u32 row = 0; row < rows; ++row) {
        std::memcpy(to + size_t{row} * pitch, data, copied);
        data += rowSize;
    }
    return data;
}

// Rows of a level as the device stores them: block formats keep one row per 4 pixel rows.
u32 storedRows(Format format, u32 height) {
    // Block formats round up to whole 4-row blocks: a DXT1 level 10 pixels high is stored as 3
    // rows, and one of 2 pixels as 1.
    const bool block = format == Format::DXT1 || format == Format::DXT3 || format == Format::DXT5;
    return block ? std::max(1u, (height + 3) / 4) : height;
}

// Source of the read-back memory of Texture::lock; unlock, destroy and a later read-back return it
// to the same allocator.
DvAllocator* temporaryAllocator() {
    return allocatorTableEntry(kMemTemporary);
}

} // namespace
} // namespace gpuTexture

// Counts the halvings until the size reaches zero, which is the length of a full mip chain: 256
// gives 9 levels (256 down to 1), 5 gives 3, and 0 gives 0.
u32 countMipLevels(u32 size) {
    u32 levels = 0;
    while (size != 0) {
        ++levels;
        size >>= 1;
    }
    return levels;
}

// Null for a code outside the table. setDescription treats that as a refusal, while getSurfaceInfo
// still computes a size.
const TextureFormatInfo* textureFormatInfo(u32 format) {
    return format < kTextureFormatCount ? &gpuTexture::kFormats[format] : nullptr;
}

// ---- RenderTargetView ----

RenderTargetView::RenderTargetView() = default;

// Views are numbered slice by slice with all levels of a slice together. With 4 levels, index 9 is
// level 1 of slice 2.
RenderTargetView::RenderTargetView(Texture* texture, u32 index) : mpTexture(texture), mIndex(index) {
    if (texture == nullptr)
        return;
    // At least 1, so that a texture without levels does not cause a division by zero below.
    const u32 levels = std::max(1u, texture->getLevelCount());
    const u32 level = index % levels;
    const u32 slice = index / levels;
    mWidth = gpuTexture::levelSize(texture->mWidth, level);
    mHeight = gpuTexture::levelSize(texture->mHeight, level);
    mSRGB = texture->mSRGB;
    mMiscFlags = texture->mMiscFlags;
    // For a usage type other than 2 the colour texture is created as A8R8G8B8 in
    // createDeviceObjects, so the view reports that format and not the depth format.
    mFormat = texture->UsageType == 2 ? texture->mGPUFormatType : port::gpu::Format::A8R8G8B8;

    // With a device texture the view refers to one of its surfaces. The get call adds a reference
    // to the surface, which the destructor gives back.
    if (texture->mpD3DTexture != nullptr) {
        // A plain texture has a single slice, so the view index is already the level; for a cube
        // the slice is the face.
        if (port::gpu::Texture* plain = texture->texture2D())
            plain->getSurfaceLevel(index, &mpHandle);
        else if (port::gpu::CubeTexture* cube = texture->cubeTexture())
            cube->getCubeMapSurface(slice, level, &mpHandle);
        return;
    }
    // Without a device texture, as for array and multisample types, the view creates a surface of
    // its own.
    port::gpu::Device* device = gpuTexture::currentDevice();
    if (device == nullptr)
        return;
    // The multisample mode is honoured for this texture type alone; the other types get a surface
    // without multisampling.
    if (texture->mTextureType == Texture::kTypeMultisample) {
        const gpuTexture::MultiSample msaa = gpuTexture::multiSampleOf(texture->mMiscFlags);
        sRender::checkResult(device->createRenderTarget(mWidth, mHeight, texture->getGPUFormat(), msaa.type,
                                                        msaa.quality, false, &mpHandle),
                             "IRender->getDevice()->CreateRenderTarget(mWidth,mHeight,ptex->getGPUFormat(),"
                             "D3DMULTISAMPLE_TYPE(msaa),quality,FALSE,&mpHandle,NULL)");
    } else {
        sRender::checkResult(
            device->createRenderTarget(mWidth, mHeight, texture->getGPUFormat(), 0, 0, false, &mpHandle),
            "IRender->getDevice()->CreateRenderTarget(mWidth,mHeight,ptex->getGPUFormat(),"
            "D3DMULTISAMPLE_NONE,0,FALSE,&mpHandle,NULL)");
    }
}

// Wraps a surface made elsewhere. The view takes its own reference because its destructor releases
// the handle in every case.
RenderTargetView::RenderTargetView(port::gpu::Surface* surface, Int2 size) : mpHandle(surface) {
    if (mpHandle != nullptr)
        mpHandle->addRef();
    mWidth = static_cast<u32>(size.x);
    mHeight = static_cast<u32>(size.y);
    const sRender* render = sRender::spInstance;
    // With gamma-correct reading on, the view is marked sRGB with encode mode 5 in bits 20 to 23,
    // the value setDescription gives an sRGB target whose encode mode was 0.
    if (render != nullptr && render->mGammaCorrectRead) {
        mSRGB = 1;
        mMiscFlags = 0x500000;
    }
    // A null surface leaves the format at its default and still records the size.
    if (mpHandle != nullptr)
        mFormat = mpHandle->format();
}

RenderTargetView::~RenderTargetView() {
    if (mpHandle != nullptr)
        mpHandle->release();
}

// ---- DepthStencilView ----

DepthStencilView::DepthStencilView() = default;

// Unlike a colour view, a depth view creates its own surface every time and does not look at the
// texture's device texture. Slices of the same level get surfaces of equal size.
DepthStencilView::DepthStencilView(Texture* texture, u32 index) : mpTexture(texture), mIndex(index) {
    if (texture == nullptr)
        return;
    const u32 level = index % std::max(1u, texture->getLevelCount());
    mWidth = gpuTexture::levelSize(texture->mWidth, level);
    mHeight = gpuTexture::levelSize(texture->mHeight, level);
    mMiscFlags = texture->mMiscFlags;
    mGPUFormatType = texture->mGPUFormatType;
    port::gpu::Device* device = gpuTexture::currentDevice();
    if (device == nullptr)
        return;
    // The sample count and quality come from the same flags as in the colour view, so colour and
    // depth surfaces of one texture match, as Direct3D 9 requires when they are bound together.
    const gpuTexture::MultiSample msaa = texture->mTextureType == Texture::kTypeMultisample
                                             ? gpuTexture::multiSampleOf(texture->mMiscFlags)
                                             : gpuTexture::MultiSample{0, 0};
    sRender::checkResult(
        device->createDepthStencilSurface(mWidth, mHeight, texture->getGPUFormat(), msaa.type, msaa.quality,
                                          false, &mpHandle),
        "IRender->getDevice()->CreateDepthStencilSurface(mWidth,mHeight,ptex->getGPUFormat(),"
        "D3DMULTISAMPLE_TYPE(msaa),quality,FALSE,&mpHandle,NULL)");
}

DepthStencilView::~DepthStencilView() {
    if (mpHandle != nullptr)
        mpHandle->release();
}

// ---- Texture: construction ----

Texture::Texture() : Buffer(0) {}

// One-dimensional textures are described with height and depth 1 and created as two-dimensional
// ones. The description must be set before createDeviceObjects, which reads the fields and not the
// arguments.
Texture::Texture(u32 width, u32 levelCount, u32 arrayCount, u32 format, u32 usageType, u32 miscFlags,
                 Texture* shareSource, const void* data)
    : Buffer(usageType) {
    setDescription(arrayCount < 2 ? kType1D : kType1DArray, width, 1, 1, levelCount, arrayCount, format,
                   miscFlags);
    createDeviceObjects(shareSource, data);
}

namespace gpuTexture {
namespace {
// Multisample bits win over the cube flag, and the cube flag wins over the array count: a cube
// with 6 slices stays a cube and does not become a 2D array.
u32 planarType(u32 arrayCount, u32 miscFlags) {
    if ((miscFlags & Texture::kMaskMultisample) != 0)
        return arrayCount > 1 ? Texture::kTypeMultisampleArray : Texture::kTypeMultisample;
    if ((miscFlags & Texture::kFlagCube) != 0)
        return Texture::kTypeCube;
    return arrayCount > 1 ? Texture::kType2DArray : Texture::kType2D;
}
} // namespace
} // namespace gpuTexture

Texture::Texture(u32 width, u32 height, u32 levelCount, u32 arrayCount, u32 format, u32 usageType,
                 u32 miscFlags, Texture* shareSource, const void* data)
    : Buffer(usageType) {
    setDescription(gpuTexture::planarType(arrayCount, miscFlags), width, height, 1, levelCount, arrayCount,
                   format, miscFlags);
    createDeviceObjects(shareSource, data);
}

// Volume textures get their type directly, so the multisample and cube flags do not influence it.
Texture::Texture(u32 width, u32 height, u32 depth, u32 levelCount, u32 arrayCount, u32 format, u32 usageType,
                 u32 miscFlags, Texture* shareSource, const void* data)
    : Buffer(usageType) {
    setDescription(kTypeVolume, width, height, depth, levelCount, arrayCount, format, miscFlags);
    createDeviceObjects(shareSource, data);
}

// Builds a target that textures of the same owner and target name can share. The first one creates
// the device texture; a later one borrows it if the descriptions match and creates its own
// otherwise.
Texture::Texture(const char* ownerName, const char* targetName, u32 width, u32 height, u32 levelCount,
                 u32 arrayCount, u32 format, u32 usageType, u32 miscFlags)
    : Buffer(usageType) {
    sRender* render = sRender::spInstance;
    setDescription(gpuTexture::planarType(arrayCount, miscFlags), width, height, 1, levelCount, arrayCount,
                   format, miscFlags);
    // Without both names or a render system there is nothing to register with, so the texture
    // stays an ordinary unshared one.
    if (render == nullptr || ownerName == nullptr || targetName == nullptr) {
        createDeviceObjects(nullptr, nullptr);
        return;
    }
    // The lookup and the creation happen together: no other target can take the candidate between.
    cSystemLock guard(*render);
    // Set after setDescription, which clears it. From here on release and the destructor know that
    // the registry has to be told.
    mSharedTarget = 1;
    Texture* candidate = nullptr;
    for (;;) {
        // The lookup also registers this texture. A null result means no candidate to share with;
        // otherwise tryAddRef keeps the candidate alive until createDeviceObjects has decided.
        candidate = render->findSharedTarget(ownerName, targetName, this, nullptr);
        if (candidate == nullptr || candidate->tryAddRef())
            break;
        // The candidate is being destroyed: undo this registration (and its reference) and ask
        // again.
        render->removeSharedTarget(this);
        decRef();
    }
    // Sharing takes a reference of its own on the candidate, so the one taken in the loop is
    // dropped afterwards whether or not the textures were shared.
    createDeviceObjects(candidate, nullptr);
    if (candidate != nullptr)
        candidate->decRef();
}

// Fills all description fields, even for a request that is refused, so the getters have defined
// values. A refusal is recorded in mRefused, which makes createDeviceObjects return at once.
void Texture::setDescription(u32 type, u32 width, u32 height, u32 depth, u32 levelCount, u32 arrayCount,
                             u32 format, u32 miscFlags) {
    // Sizes that do not fit their fields would describe another texture than the one asked for.
    if (width == 0 || height == 0 || depth == 0 || width > 0xFFFF || height > 0x3FFF || depth > 0x7FF ||
        levelCount > 0xFF || arrayCount > 0xFF) {
        PORT_LOG_WARNING("render",
                         "texture %ux%ux%u, %u levels, %u slices does not fit its description; no device "
                         "object",
                         width, height, depth, levelCount, arrayCount);
        // The masks below would turn a width of 65537 into 1, so the flag has to be set from the
        // unmasked arguments.
        mRefused = true;
    }
    mWidth = width & 0xFFFF;
    mHeight = height & 0x3FFF;
    mSharedTarget = 0;
    mArrayCount = arrayCount & 0xFF;
    mLevelCount = levelCount & 0xFF;
    mDepth = depth & 0x7FF;
    mTextureType = type & 0xF;
    mFormat = format;
    mMiscFlags = miscFlags;
    // The pointers and the view count start empty here because releasing code tells from them what
    // there is to release.
    mpD3DTexture = nullptr;
    mpShareSource = nullptr;
    mpRenderTargetViews = nullptr;
    mpDepthStencilViews = nullptr;
    mViewCount = 0;

    const TextureFormatInfo* info = textureFormatInfo(format);
    if (info == nullptr && !mRefused) {
        PORT_LOG_WARNING("render", "texture format %u has no device format; no device object", format);
        mRefused = true;
    }
    if (info != nullptr) {
        // A mode given by the caller wins; the table's default fills in when bits 12 to 19 are all
        // zero. Format 31 has decode mode 3, which becomes 0x3000.
        if ((mMiscFlags & 0xFF000) == 0)
            mMiscFlags |= u32{info->decodeMode} << 12;
        if ((mMiscFlags & kMaskEncode) == 0)
            mMiscFlags |= u32{info->encodeMode} << 20;
        mSRGB = info->srgb ? 1 : 0;
        if (info->srgb) {
            // For a render target the sRGB read flag is set for the two uncompressed sRGB formats
            // alone. For the other usage types each sRGB format gets it.
            if (UsageType == 2) {
                if (format == 9 || format == 40)
                    mMiscFlags |= kFlagSRGBRead;
                // Encode modes 0 to 4 have sRGB counterparts five higher, so mode 0 becomes 5, or
                // 0x500000 in place. A mode already above 4 is left as it is.
                const u32 encode = (mMiscFlags >> 20) & 0xF;
                if (encode <= 4)
                    mMiscFlags = (mMiscFlags & ~kMaskEncode) | ((encode + 5) << 20);
            } else {
                mMiscFlags |= kFlagSRGBRead;
            }
        }
        mGPUFormatType = info->gpuFormat;
    } else {
        mSRGB = 0;
        mGPUFormatType = port::gpu::Format::Unknown;
    }
    // Keeps bits 12 to 19 of the final flags, so it must come after the defaults and the sRGB flag
    // have been merged in.
    mCRC = (mMiscFlags >> 12) & 0xFF;
    // Zero levels asks for the full chain, counted on the largest dimension: 256x128x1 gets 9
    // levels.
    if (mLevelCount == 0)
        mLevelCount = countMipLevels(std::max({u32{mWidth}, u32{mHeight}, u32{mDepth}})) & 0xFF;

    // Ratio to the screen size, used by restoreDeviceObject to resize after a mode change. A
    // 640-wide target on a 1280-wide screen stores 0.5. Without a usable screen size the ratio
    // stays 1.
    mWidthRatio = 1.0f;
    mHeightRatio = 1.0f;
    if ((mMiscFlags & kFlagScreenRelative) != 0) {
        if (const sRender* render = sRender::spInstance;
            render != nullptr && render->mScreenSize.x > 0 && render->mScreenSize.y > 0) {
            mWidthRatio = static_cast<f32>(mWidth) / static_cast<f32>(render->mScreenSize.x);
            mHeightRatio = static_cast<f32>(mHeight) / static_cast<f32>(render->mScreenSize.y);
        }
    }
}

// ---- Texture: device objects ----

void Texture::shareFrom(Texture* source) {
    mpD3DTexture = source->mpD3DTexture; // borrowed: no device reference of its own
    // The GPU format comes from the source too, so that the fields describe the borrowed texture.
    mGPUFormatType = source->mGPUFormatType;
    mViewCount = source->mViewCount;
    // The new views read the device texture and createViews reads the view count, so both are
    // copied first. The source's arrays tell which kinds of view are needed.
    createViews(source->mpRenderTargetViews != nullptr, source->mpDepthStencilViews != nullptr);
}

// Makes one view per slice and level. If an array cannot be allocated, its pointer stays null and
// no views of that kind exist.
void Texture::createViews(bool color, bool depth) {
    if (color) {
        mpRenderTargetViews = gpuTexture::allocateViewArray<RenderTargetView>(mViewCount);
        if (mpRenderTargetViews != nullptr) {
            for (u32 i = 0; i < mViewCount; ++i)
                mpRenderTargetViews[i] = new RenderTargetView(this, i);
        }
    }
    if (depth) {
        mpDepthStencilViews = gpuTexture::allocateViewArray<DepthStencilView>(mViewCount);
        if (mpDepthStencilViews != nullptr) {
            for (u32 i = 0; i < mViewCount; ++i)
                mpDepthStencilViews[i] = new DepthStencilView(this, i);
        }
    }
}

// Reads mViewCount as the length of both arrays, so the count may be changed or cleared only after
// this call.
void Texture::releaseViews() {
    gpuTexture::releaseViewArray(mpRenderTargetViews, mViewCount);
    gpuTexture::releaseViewArray(mpDepthStencilViews, mViewCount);
}

// Shares or creates the device texture, uploads the initial data and makes the views. The data is
// tightly packed in the row sizes of getSurfaceInfo, level after level. A null data pointer leaves
// the contents unset.
void Texture::createDeviceObjects(Texture* shareSource, const void* data) {
    if (mRefused)
        return;
    // tryAddRef is tested last so that a reference is taken just when sharing goes ahead. The
    // reference is held in mpShareSource until destroy releases it.
    if (shareSource != nullptr && shareSource != this && hasSameDescription(*shareSource) &&
        shareSource->tryAddRef()) {
        mpShareSource = shareSource;
        shareFrom(shareSource);
        return;
    }
    port::gpu::Device* device = gpuTexture::currentDevice();
    // Without a device no views are made either; the description stays, so restoreDeviceObject can
    // build everything later.
    if (device == nullptr)
        return;
    const gpuTexture::Placement placement = gpuTexture::placementOf(UsageType);
    // Discarding the old contents is meant for dynamic textures, which are those of usage type 1.
    const u32 uploadFlags = UsageType == 1 ? port::gpu::Lock::kDiscard : 0;
    const auto* bytes = static_cast<const u8*>(data);

    // The depth surfaces are created by the depth views. A device texture is made here just for a
    // depth texture that also asks for a colour copy, and initial data is not used.
    if (UsageType == 5) {
        if ((mMiscFlags & kFlagDepthColor) != 0 && (mTextureType == kType1D || mTextureType == kType2D)) {
            port::gpu::Texture* created = nullptr;
            sRender::checkResult(
                device->createTexture(mWidth, mHeight, mLevelCount, port::gpu::Usage::kRenderTarget,
                                      port::gpu::Format::A8R8G8B8, port::gpu::Pool::Default, &created),
                "IRender->getDevice()->CreateTexture(mWidth,mHeight,mLevelCount,usage,"
                "D3DFMT_A8R8G8B8,pool,&ptex,NULL)");
            mpD3DTexture = created;
        }
    } else if (mTextureType == kType1D || mTextureType == kType2D) {
        port::gpu::Texture* created = nullptr;
        sRender::checkResult(
            device->createTexture(mWidth, mHeight, mLevelCount, placement.usage, mGPUFormatType,
                                  placement.pool, &created),
            "IRender->getDevice()->CreateTexture(mWidth,mHeight,mLevelCount,usage,mGPUFormatType,"
            "pool,&ptex,NULL)");
        mpD3DTexture = created;
        // A failed creation leaves the pointer null, which skips the upload.
        for (u32 level = 0; created != nullptr && bytes != nullptr && level < mLevelCount; ++level) {
            // Row sizes follow the engine's format code and not the device format, since several
            // codes map to the same device format.
            const SurfaceInfo info = getSurfaceInfo(mWidth, mHeight, level, mFormat);
            port::gpu::LockedRect locked;
            if (port::gpu::succeeded(created->lockRect(level, &locked, nullptr, uploadFlags))) {
                gpuTexture::copyRows(static_cast<u8*>(locked.bits), locked.pitch, bytes, info.rowSize,
                                     info.rowCount);
                created->unlockRect(level);
            }
            // Advances even when the lock failed, so the next level still reads its own part of
            // the data.
            bytes += size_t{info.rowSize} * info.rowCount;
        }
    } else if (mTextureType == kTypeVolume) {
        port::gpu::VolumeTexture* created = nullptr;
        sRender::checkResult(
            device->createVolumeTexture(mWidth, mHeight, mDepth, mLevelCount, placement.usage, mGPUFormatType,
                                        placement.pool, &created),
            "IRender->getDevice()->CreateVolumeTexture(mWidth,mHeight,mDepth,mLevelCount,usage,"
            "mGPUFormatType,pool,&ptex,NULL)");
        mpD3DTexture = created;
        for (u32 level = 0; created != nullptr && bytes != nullptr && level < mLevelCount; ++level) {
            const SurfaceInfo info = getSurfaceInfo(mWidth, mHeight, level, mFormat);
            // Depth shrinks with the level like width and height: a depth of 8 has 2 slices at
            // level 2.
            const u32 slices = gpuTexture::levelSize(mDepth, level);
            port::gpu::LockedBox locked;
            const bool mapped = port::gpu::succeeded(created->lockBox(level, &locked, nullptr, uploadFlags));
            for (u32 slice = 0; slice < slices; ++slice) {
                if (mapped)
                    gpuTexture::copyRows(static_cast<u8*>(locked.bits) + size_t{slice} * locked.slicePitch,
                                         locked.rowPitch, bytes, info.rowSize, info.rowCount);
                // The source moves on for unmapped slices as well, which keeps the later levels in
                // step.
                bytes += size_t{info.rowSize} * info.rowCount;
            }
            if (mapped)
                created->unlockBox(level);
        }
    } else if (mTextureType == kTypeCube) {
        port::gpu::CubeTexture* created = nullptr;
        sRender::checkResult(
            device->createCubeTexture(mWidth, mLevelCount, placement.usage, mGPUFormatType, placement.pool,
                                      &created),
            "IRender->getDevice()->CreateCubeTexture(mWidth,mLevelCount,usage,mGPUFormatType,"
            "pool,&ptex,NULL)");
        mpD3DTexture = created;
        // Faces in order, each with all its levels; a cube has six faces whatever the array count.
        const u32 faces = std::min(u32{mArrayCount}, 6u);
        for (u32 face = 0; created != nullptr && bytes != nullptr && face < faces; ++face) {
            for (u32 level = 0; level < mLevelCount; ++level) {
                const SurfaceInfo info = getSurfaceInfo(mWidth, mHeight, level, mFormat);
                port::gpu::LockedRect locked;
                if (port::gpu::succeeded(created->lockRect(face, level, &locked, nullptr, uploadFlags))) {
                    gpuTexture::copyRows(static_cast<u8*>(locked.bits), locked.pitch, bytes, info.rowSize,
                                         info.rowCount);
                    created->unlockRect(face, level);
                }
                bytes += size_t{info.rowSize} * info.rowCount;
            }
        }
    }

    // Views come last because their constructors take surfaces from the device texture when there
    // is one. A cube with 6 slices and 3 levels gets 18 views.
    if (UsageType == 2) {
        mViewCount = u32{mArrayCount} * mLevelCount;
        createViews(true, false);
    } else if (UsageType == 5) {
        mViewCount = u32{mArrayCount} * mLevelCount;
        createViews((mMiscFlags & kFlagDepthColor) != 0, true);
    }
}

// ---- Texture: release, device loss ----

void Texture::destroy() {
    // Views go first, while the texture their surfaces belong to is still held.
    releaseViews();
    // A sharing texture gives back its reference on the source and merely forgets the device
    // pointer, which it borrowed. Releasing that pointer here would take a reference belonging to
    // the source.
    if (mpShareSource != nullptr) {
        mpShareSource->release();
        mpShareSource = nullptr;
        mpD3DTexture = nullptr;
    } else if (mpD3DTexture != nullptr) {
        mpD3DTexture->release();
        mpD3DTexture = nullptr;
    }
    // Read-back memory is still here if a locked render target was not unlocked.
    if (mKindWord != 0) {
        gpuTexture::temporaryAllocator()->free(reinterpret_cast<void*>(mKindWord));
        mKindWord = 0;
    }
}

Texture::~Texture() {
    // A registered target deleted directly must not stay behind in the registry.
    if (mSharedTarget != 0) {
        if (sRender* render = sRender::spInstance)
            render->removeSharedTarget(this);
    }
    destroy();
}

void Texture::release() {
    // For a registered target the registry's reference counts too, so a remaining count of 1 means
    // that no user is left; for any other texture the limit is 0.
    const s32 count = decRef();
    if (mSharedTarget != 0) {
        // The registry holds the last reference: leave it when nobody else does.
        if (count != 1 || !retire(1))
            return;
        if (sRender* render = sRender::spInstance)
            render->removeSharedTarget(this);
    } else if (count != 0) {
        return;
    }
    // A texture whose mRefFrame lies before the current render frame is deleted at once. Otherwise
    // deletion is handed to the display code, since the current frame may still refer to it.
    if (mRefFrame < static_cast<s32>(displayRenderFrame()))
        delete this;
    else
        displayDeferRelease(this);
}

// Drops the views and the device texture but keeps the description and mpShareSource, so
// restoreDeviceObject can recreate or borrow again. The views must go before their count is
// cleared.
void Texture::releaseDeviceObject() {
    releaseViews();
    mViewCount = 0;
    if (mpShareSource == nullptr && mpD3DTexture != nullptr)
        mpD3DTexture->release();
    mpD3DTexture = nullptr;
}

// Rebuilds the device side after a loss. Initial data is not kept, so a texture recreated here has
// no uploaded contents.
void Texture::restoreDeviceObject() {
    // The source has to be restored first, or there would be no device texture to borrow. Clearing
    // its flag marks it as done.
    if (mpShareSource != nullptr && mpShareSource->mDeviceReleased != 0) {
        mpShareSource->restoreDeviceObject();
        mpShareSource->mDeviceReleased = 0;
    }
    Buffer::restoreDeviceObject();
    if (mpShareSource != nullptr) {
        // The old views are released with the old count before shareFrom overwrites it. The size
        // is copied as well, because a screen-relative source may have changed its own.
        releaseViews();
        mWidth = mpShareSource->mWidth;
        mHeight = mpShareSource->mHeight;
        mLevelCount = mpShareSource->mLevelCount;
        shareFrom(mpShareSource);
        return;
    }
    // A device texture that is still in place is kept, so calling this again on it changes
    // nothing.
    if (mpD3DTexture != nullptr)
        return;
    releaseViews();
    mViewCount = 0;
    // The stored ratio is applied to the present screen: 0.5 on a 1920-wide screen gives 960. The
    // upper limits are the widths of the description fields.
    if ((mMiscFlags & kFlagScreenRelative) != 0) {
        if (const sRender* render = sRender::spInstance) {
            // A size that truncates to nothing stays one pixel: the device takes no empty texture.
            mWidth = std::clamp(static_cast<u32>(static_cast<f32>(render->mScreenSize.x) * mWidthRatio), 1u,
                                0xFFFFu);
            mHeight = std::clamp(static_cast<u32>(static_cast<f32>(render->mScreenSize.y) * mHeightRatio), 1u,
                                 0x3FFFu);
        }
    }
    createDeviceObjects(nullptr, nullptr);
}

// ---- Texture: lock ----

LockedRect* Texture::lock(LockedRect* out, u32 index, u32 mode, const Int4* rect) {
    if (out == nullptr)
        return nullptr;
    *out = {};
    // These types have no device texture that could be mapped. The caller gets the zeroed result,
    // so a non-null return does not mean that the lock succeeded.
    if (mTextureType == kType1DArray || mTextureType == kType2DArray || mTextureType == kTypeMultisample ||
        mTextureType == kTypeMultisampleArray)
        return out;
    if (UsageType == 2) {
        // A render target is read back into memory: the device cannot map it.
        RenderTargetView* view =
            mpRenderTargetViews != nullptr && index < mViewCount ? mpRenderTargetViews[index] : nullptr;
        port::gpu::Device* device = gpuTexture::currentDevice();
        if (view == nullptr || view->mpHandle == nullptr || device == nullptr)
            return out;
        port::gpu::Surface* surface = view->mpHandle;
        port::gpu::Texture* copy = nullptr;
        // The surface is first copied into a one-level system memory texture of the same size and
        // format, which the device can map.
        if (!port::gpu::succeeded(device->createTexture(surface->width(), surface->height(), 1, 0,
                                                        surface->format(), port::gpu::Pool::SystemMem,
                                                        &copy)) ||
            copy == nullptr)
            return out;
        port::gpu::Surface* level = nullptr;
        copy->getSurfaceLevel(0, &level);
        port::gpu::LockedRect locked;
        if (level != nullptr && port::gpu::succeeded(device->getRenderTargetData(surface, level)) &&
            port::gpu::succeeded(copy->lockRect(0, &locked, nullptr, port::gpu::Lock::kReadOnly))) {
            // Sized by stored rows, as a block format has a quarter of the pixel rows.
            const size_t bytes =
                size_t{locked.pitch} * gpuTexture::storedRows(surface->format(), surface->height());
            void* memory = gpuTexture::temporaryAllocator()->allocate(static_cast<u32>(bytes), 16);
            if (memory != nullptr) {
                std::memcpy(memory, locked.bits, bytes);
                // The memory of an earlier read-back is replaced here, so one read-back per
                // texture is held at a time and its pointer lasts until the next one or unlock.
                if (mKindWord != 0)
                    gpuTexture::temporaryAllocator()->free(reinterpret_cast<void*>(mKindWord));
                // Holds the address of the read-back copy and tells unlock that there is memory to
                // free and no device lock to end. Writing to the copy does not change the render
                // target.
                mKindWord = reinterpret_cast<uintptr_t>(memory);
                *out = {memory, locked.pitch, locked.pitch};
            }
            copy->unlockRect(0);
        }
        if (level != nullptr)
            level->release();
        copy->release();
        return out;
    }
    if (mpD3DTexture == nullptr)
        return out;
    // Discard and no-overwrite are passed on for dynamic textures alone; other usage types are
    // locked without flags whatever mode is given.
    u32 flags = 0;
    if (UsageType == 1 && mode == kLockDiscard)
        flags = port::gpu::Lock::kDiscard;
    else if (UsageType == 1 && mode == kLockNoOverwrite)
        flags = port::gpu::Lock::kNoOverwrite;
    port::gpu::Rect area;
    if (rect != nullptr)
        area = {rect->left, rect->top, rect->right, rect->bottom};
    const port::gpu::Rect* region = rect != nullptr ? &area : nullptr;
    // For plain and volume textures the index is the level. The rectangle applies to plain and
    // cube textures; a volume level is locked whole.
    if (port::gpu::Texture* plain = texture2D()) {
        port::gpu::LockedRect locked;
        if (port::gpu::succeeded(plain->lockRect(index, &locked, region, flags)))
            *out = {locked.bits, locked.pitch, locked.pitch};
    } else if (port::gpu::VolumeTexture* volume = volumeTexture()) {
        port::gpu::LockedBox locked;
        if (port::gpu::succeeded(volume->lockBox(index, &locked, nullptr, flags)))
            *out = {locked.bits, locked.rowPitch, locked.slicePitch};
    } else if (port::gpu::CubeTexture* cube = cubeTexture()) {
        // Cube indices are numbered like the views: with 3 levels, index 7 is level 1 of face 2.
        // unlock splits the index the same way.
        const u32 levels = std::max(1u, getLevelCount());
        port::gpu::LockedRect locked;
        if (port::gpu::succeeded(cube->lockRect(index / levels, index % levels, &locked, region, flags)))
            *out = {locked.bits, locked.pitch, locked.pitch};
    }
    return out;
}

// Takes the index given to lock. A read-back copy is freed without looking at the index, since
// there is one per texture.
void Texture::unlock(u32 index) {
    if (mKindWord != 0) {
        gpuTexture::temporaryAllocator()->free(reinterpret_cast<void*>(mKindWord));
        mKindWord = 0;
        return;
    }
    if (port::gpu::Texture* plain = texture2D()) {
        plain->unlockRect(index);
    } else if (port::gpu::VolumeTexture* volume = volumeTexture()) {
        volume->unlockBox(index);
    } else if (port::gpu::CubeTexture* cube = cubeTexture()) {
        const u32 levels = std::max(1u, getLevelCount());
        cube->unlockRect(index / levels, index % levels);
    }
}

// ---- Texture: description ----

bool Texture::hasSameDescription(const Texture& other) const {
    // Of the misc flags just the encode mode and the screen-relative flag have to agree, so
    // textures that differ in decode mode can still share a device texture.
    constexpr u32 kCompared = kMaskEncode | kFlagScreenRelative;
    return mWidth == other.mWidth && mHeight == other.mHeight && mDepth == other.mDepth &&
           mLevelCount == other.mLevelCount && mArrayCount == other.mArrayCount &&
           mTextureType == other.mTextureType && mFormat == other.mFormat && mSRGB == other.mSRGB &&
           (mMiscFlags & kCompared) == (other.mMiscFlags & kCompared);
}

// Size in bytes of one row and number of rows of a level. Both the upload loops and the layout of
// the initial data depend on it.
SurfaceInfo Texture::getSurfaceInfo(u32 width, u32 height, u32 level, u32 format) {
    const u32 w = gpuTexture::levelSize(width, level);
    const u32 h = gpuTexture::levelSize(height, level);
    const TextureFormatInfo* info = textureFormatInfo(format);
    // Counts whole 4x4 blocks, at least one each way. A 64x64 DXT1 level has 16 rows of 128 bytes;
    // its 2x2 level has one row of 8.
    if (info != nullptr && info->blockBytes != 0)
        return {std::max(1u, (w + 3) / 4) * info->blockBytes, std::max(1u, (h + 3) / 4)};
    // Code 50 lies outside the table and takes one and a half bytes per pixel, so 64 pixels give
    // 96 bytes. It must be tested before the 32-bit fallback.
    if (format == 50)
        return {w * 12 / 8, h};
    const u32 bits = info != nullptr ? info->bitsPerPixel : 32;
    // Multiplied by the bits before dividing, then rounded up to 4 bytes: 5 pixels of 16 bits are
    // 10 bytes and become 12.
    return {(bits * w / 8 + 3) & ~3u, h};
}

// Packs width in bits 0 to 15, height in 16 to 29, sRGB in 30 and the shared mark in 31. A plain
// 256x128 texture gives 0x00800100.
u32 Texture::descriptionWordA() const {
    return u32{mWidth} | (u32{mHeight} << 16) | (u32{mSRGB} << 30) | (u32{mSharedTarget} << 31);
}

// Slices in bits 0 to 7, levels in 8 to 15, depth in 16 to 26 and type from bit 27. One slice, 9
// levels and depth 1 give 0x10901 before the type is added.
u32 Texture::descriptionWordB() const {
    return u32{mArrayCount} | (u32{mLevelCount} << 8) | (u32{mDepth} << 16) | (u32{mTextureType} << 27);
}

// The value must already be shifted into its field, such as 0x500000 for mode 5; it is merged
// unmasked, so stray bits would set other flags.
void Texture::setEncodeMode(u32 value) {
    mMiscFlags = (mMiscFlags & ~kMaskEncode) | value;
}

void Texture::setDecodeMode(u32 value) {
    // Bits 12-18 only: the sRGB-read bit 19 is not the decode mode's, so writing back what the
    // getter gave keeps it.
    mMiscFlags = (mMiscFlags & ~kMaskDecode) | value;
}

// Changes the flags alone. Existing surfaces keep their sample count, because the mode is read
// when a view creates its surface, and the texture type stays as chosen at construction.
void Texture::setMSAAMode(u32 value) {
    mMiscFlags = (mMiscFlags & ~kMaskMultisample) | value;
}

// The device pointer is stored as a base type, so the texture type decides which cast is valid.
// For array and multisample types all three accessors return null.
port::gpu::Texture* Texture::texture2D() const {
    return mpD3DTexture != nullptr && (mTextureType == kType1D || mTextureType == kType2D)
               ? static_cast<port::gpu::Texture*>(mpD3DTexture)
               : nullptr;
}

port::gpu::CubeTexture* Texture::cubeTexture() const {
    return mpD3DTexture != nullptr && mTextureType == kTypeCube
               ? static_cast<port::gpu::CubeTexture*>(mpD3DTexture)
               : nullptr;
}

port::gpu::VolumeTexture* Texture::volumeTexture() const {
    return mpD3DTexture != nullptr && mTextureType == kTypeVolume
               ? static_cast<port::gpu::VolumeTexture*>(mpD3DTexture)
               : nullptr;
}

// Rejects an alignment that is zero or not a power of two and raises smaller ones to 16. As the
// operator is noexcept, a null result makes the new expression yield null without running a
// constructor.
void* Texture::operator new(size_t size, size_t alignment) noexcept {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    return allocateClassObject(&sDTI, size, alignment < 16 ? 16 : alignment);
}

void Texture::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    constexpr u32 kTransient = PropertyAttribute::Transient;
    Buffer::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "Desc"));
    // A null setter makes the property read-only: these values are fixed by the description and
    // changing them would not change the device texture.
    auto readOnly = [&](const char* name, PropertyFunction get) {
        list->append(DvProperty(this, PT::U32, name, get, nullptr, kTransient));
    };
    readOnly("Width", propertyGetter<PT::U32, &Texture::getWidth>());
    readOnly("Height", propertyGetter<PT::U32, &Texture::getHeight>());
    readOnly("Depth", propertyGetter<PT::U32, &Texture::getDepth>());
    readOnly("LevelCount", propertyGetter<PT::U32, &Texture::getLevelCount>());
    readOnly("ArrayCount", propertyGetter<PT::U32, &Texture::getArrayCount>());
    readOnly("Format", propertyGetter<PT::U32, &Texture::getFormat>());
    readOnly("GPUFormat", propertyGetter<PT::U32, &Texture::getGPUFormatValue>());
    list->append(DvProperty(this, PT::Bool, "SRGB", propertyGetter<PT::Bool, &Texture::getSRGB>(), nullptr,
                            kTransient));
    readOnly("MiscFlags", propertyGetter<PT::U32, &Texture::getMiscFlags>());
    // The encode, decode and multisample modes can be written. Their setters take values shifted
    // into place, and all the properties listed here are marked transient.
    list->append(DvProperty(this, PT::U32, "EncodeMode", propertyGetter<PT::U32, &Texture::getEncodeMode>(),
                            propertySetter<PT::U32, &Texture::setEncodeMode>(), kTransient));
    list->append(DvProperty(this, PT::U32, "DecodeMode", propertyGetter<PT::U32, &Texture::getDecodeMode>(),
                            propertySetter<PT::U32, &Texture::setDecodeMode>(), kTransient));
    list->append(DvProperty(this, PT::U32, "MSAAMode", propertyGetter<PT::U32, &Texture::getMSAAMode>(),
                            propertySetter<PT::U32, &Texture::setMSAAMode>(), kTransient));
}

} // namespace nDraw
