#pragma once

// GPU textures and the views the recorder binds. A texture is one device texture (2D, cube or
// volume) or, for a multisampled render target, no texture but one multisampled surface per colour
// view. Two packed description words, an engine format code and a flag word describe it; the format
// code picks the device format from a fixed table of 48 entries. Render targets own one colour view
// per level and slice, depth targets one depth view (and colour views on request).

#include "engine/core/math/math_types.h"
#include "engine/render/device/gpu_buffer.h"
#include "port/gpu/gpu_device.h"

namespace nDraw {

class Texture;

// Levels of a full chain for a largest dimension `size`: floor(log2(size)) + 1, 0 for 0.
u32 countMipLevels(u32 size);

// One row of the format table.
struct TextureFormatInfo {
    port::gpu::Format gpuFormat;
    u8 bitsPerPixel; // 0 for the block formats
    u8 blockBytes;   // bytes of one 4x4 block (8 or 16); 0 for the others
    bool srgb;
    u8 decodeMode; // defaults, written only where the caller left the bits zero
    u8 encodeMode;
};
inline constexpr u32 kTextureFormatCount = 48;
// The row of a format code; null for 48 and above (no device format on this renderer).
const TextureFormatInfo* textureFormatInfo(u32 format);

// A locked level: the first byte, the distance between rows (of blocks) and between slices.
struct LockedRect {
    void* pointer = nullptr;
    u32 pitch = 0;
    u32 slicePitch = 0;
};

// The tightly packed layout of one level of image data.
struct SurfaceInfo {
    u32 rowSize = 0;  // bytes
    u32 rowCount = 0; // rows of pixels, or of blocks
};

class RenderTargetView : public Resource {
    DV_DECLARE_CLASS(RenderTargetView)
public:
    // The factory's form: no texture, no surface.
    RenderTargetView();
    // Level and slice `index` (slice x level count + level) of `texture`.
    RenderTargetView(Texture* texture, u32 index);
    // A surface the render system owns (a back buffer): one reference is taken on it; the sRGB bit
    // and the flags follow the render system's gamma-correct read.
    RenderTargetView(port::gpu::Surface* surface, Int2 size);
    ~RenderTargetView() override;

    u32 getWidth() const { return mWidth; }
    u32 getHeight() const { return mHeight; }

    Texture* mpTexture = nullptr; // no reference held; null around a foreign surface
    port::gpu::Surface* mpHandle = nullptr;
    u32 mWidth : 16 = 0;
    u32 mHeight : 15 = 0;
    u32 mSRGB : 1 = 0;
    u32 mIndex = 0;
    u32 mMiscFlags = 0;
    port::gpu::Format mFormat = port::gpu::Format::Unknown;
};

class DepthStencilView : public Resource {
    DV_DECLARE_CLASS(DepthStencilView)
public:
    DepthStencilView();
    DepthStencilView(Texture* texture, u32 index);
    ~DepthStencilView() override;

    Texture* mpTexture = nullptr;
    port::gpu::Surface* mpHandle = nullptr;
    u32 mWidth : 16 = 0;
    u32 mHeight : 16 = 0;
    u32 mIndex = 0;
    u32 mMiscFlags = 0;
    port::gpu::Format mGPUFormatType = port::gpu::Format::Unknown;
};

class Texture : public Buffer {
    DV_DECLARE_CLASS(Texture)
public:
    // Texture types (description word B bits 27-30).
    static constexpr u32 kType1D = 1;
    static constexpr u32 kType2D = 2;
    static constexpr u32 kTypeVolume = 3;
    static constexpr u32 kType1DArray = 4;
    static constexpr u32 kType2DArray = 5;
    static constexpr u32 kTypeCube = 6;
    static constexpr u32 kTypeMultisample = 8;
    static constexpr u32 kTypeMultisampleArray = 9;
    // mMiscFlags bits.
    static constexpr u32 kFlagScreenRelative = 0x2;
    static constexpr u32 kFlagCube = 0x8;
    static constexpr u32 kFlagDepthColor = 0x80;
    static constexpr u32 kMaskMultisample = 0xF00;
    static constexpr u32 kMaskDecode = 0x7F000;
    static constexpr u32 kFlagSRGBRead = 0x80000;
    static constexpr u32 kMaskEncode = 0xF00000;
    // Lock modes.
    static constexpr u32 kLockDiscard = 3;
    static constexpr u32 kLockNoOverwrite = 4;

    // The factory's form: usage type 0, no description, no device object.
    Texture();
    // 1D: type 1, or 4 for an array count of 2 and more.
    Texture(u32 width, u32 levelCount, u32 arrayCount, u32 format, u32 usageType, u32 miscFlags,
            Texture* shareSource, const void* data);
    // 2D: type 8/9 with a multisample mode, else 6 with the cube flag, else 2, or 5 for arrays.
    Texture(u32 width, u32 height, u32 levelCount, u32 arrayCount, u32 format, u32 usageType, u32 miscFlags,
            Texture* shareSource, const void* data);
    // Volume: type 3.
    Texture(u32 width, u32 height, u32 depth, u32 levelCount, u32 arrayCount, u32 format, u32 usageType,
            u32 miscFlags, Texture* shareSource, const void* data);
    // A render target registered under (owner, name) in the render system's shared-target
    // registry; it shares the device texture of an equal registered one when there is one.
    Texture(const char* ownerName, const char* targetName, u32 width, u32 height, u32 levelCount,
            u32 arrayCount, u32 format, u32 usageType, u32 miscFlags);
    ~Texture() override;

    // Memory for one texture from the class's allocator; `alignment` a power of two (16 at least);
    // null when there is none. The plain new and delete come with the class record.
    static void* operator new(size_t size, size_t alignment) noexcept;

    void registerProperties(DvPropertyList* list) override;
    void release() override;
    void releaseDeviceObject() override;
    void restoreDeviceObject() override;

    // Maps level `index` (face x level count + level for a cube). The region is zeroed first and
    // stays so for the types that cannot be locked (4, 5, 8, 9). A render target is read back into
    // a memory copy whatever the mode. Returns `out`.
    LockedRect* lock(LockedRect* out, u32 index, u32 mode, const Int4* rect);
    void unlock(u32 index);

    port::gpu::Format getGPUFormat() const { return mGPUFormatType; }
    // Equal size, depth, levels, arrays, type, format, sRGB bit, encode mode and screen-relative bit.
    bool hasSameDescription(const Texture& other) const;
    // The layout of one level of tightly packed image data of `format`.
    static SurfaceInfo getSurfaceInfo(u32 width, u32 height, u32 level, u32 format);

    // The packed words.
    u32 descriptionWordA() const;
    u32 descriptionWordB() const;

    // Property accessors.
    u32 getWidth() const { return mWidth; }
    u32 getHeight() const { return mHeight; }
    u32 getDepth() const { return mDepth; }
    u32 getLevelCount() const { return mLevelCount; }
    u32 getArrayCount() const { return mArrayCount; }
    u32 getTextureType() const { return mTextureType; }
    u32 getFormat() const { return mFormat; }
    u32 getGPUFormatValue() const { return static_cast<u32>(mGPUFormatType); }
    bool getSRGB() const { return mSRGB != 0; }
    u32 getMiscFlags() const { return mMiscFlags; }
    // In place, unshifted.
    u32 getEncodeMode() const { return mMiscFlags & kMaskEncode; }
    void setEncodeMode(u32 value);
    u32 getDecodeMode() const { return mMiscFlags & kMaskDecode; }
    void setDecodeMode(u32 value);
    u32 getMSAAMode() const { return mMiscFlags & kMaskMultisample; }
    void setMSAAMode(u32 value);

    // The device texture by type; null when the type differs or there is none.
    port::gpu::Texture* texture2D() const;
    port::gpu::CubeTexture* cubeTexture() const;
    port::gpu::VolumeTexture* volumeTexture() const;

    // Description word A.
    u32 mWidth : 16 = 0;
    u32 mHeight : 14 = 0;
    u32 mSRGB : 1 = 0;
    u32 mSharedTarget : 1 = 0; // a member of the shared-target registry
    // Description word B.
    u32 mArrayCount : 8 = 0;
    u32 mLevelCount : 8 = 0;
    u32 mDepth : 11 = 0;
    u32 mTextureType : 4 = 0;
    u32 mReservedB : 1 = 0;
    u32 mFormat = 0;
    u32 mMiscFlags = 0;
    port::gpu::Format mGPUFormatType = port::gpu::Format::Unknown;
    port::gpu::BaseTexture* mpD3DTexture = nullptr;
    Texture* mpShareSource = nullptr; // a reference held
    f32 mWidthRatio = 1.0f;
    f32 mHeightRatio = 1.0f;
    RenderTargetView** mpRenderTargetViews = nullptr;
    DepthStencilView** mpDepthStencilViews = nullptr;
    u32 mViewCount = 0;

private:
    // Steps of construction: the description, then the device objects (with a share source that
    // has the same description, views on its texture instead).
    void setDescription(u32 type, u32 width, u32 height, u32 depth, u32 levelCount, u32 arrayCount,
                        u32 format, u32 miscFlags);
    void createDeviceObjects(Texture* shareSource, const void* data);
    void shareFrom(Texture* source);
    void createViews(bool color, bool depth);
    void releaseViews();
    void destroy();

    // The description cannot be made on the device (a format code past the table, a size that
    // does not fit its field): the texture keeps it and never has a device object.
    bool mRefused = false;
};

} // namespace nDraw
