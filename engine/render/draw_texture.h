#pragma once

// Memory textures and scenes of the render stand-in: a 2D texture of one level that can be locked
// for writing, a render-target view of it, and the render-pass configuration a recorder binds. They
// hold pixels and settings only; nothing is drawn with them yet.

#include "engine/app/draw_resource.h"
#include "engine/core/math_types.h"
#include "port/gpu/gpu_device.h"

#include <vector>

namespace nDraw {

class Texture;

struct LockedRect {
    void* pointer = nullptr;
    u32 pitch = 0;      // bytes from one row to the next
    u32 slicePitch = 0; // bytes of the whole level
};

class RenderTargetView : public Resource {
    DV_DECLARE_CLASS(RenderTargetView)
public:
    explicit RenderTargetView(Texture* texture = nullptr) : mpTexture(texture) {}
    // A view of a device surface (a back buffer): holds a reference on it.
    RenderTargetView(port::gpu::Surface* surface, Int2 size);
    ~RenderTargetView() override;
    Texture* mpTexture = nullptr;
    port::gpu::Surface* mpSurface = nullptr;
    Int2 mSize{};
};

class DepthStencilView : public Resource {
    DV_DECLARE_CLASS(DepthStencilView)
public:
    DepthStencilView() = default;
};

class Texture : public Resource {
    DV_DECLARE_CLASS(Texture)
public:
    static constexpr u32 kFormatL8 = 18; // one byte a texel
    static constexpr u32 kLockDiscard = 3;
    static constexpr u32 kLockNoOverwrite = 4;

    Texture() = default;
    // The 2D form. One level and one array slice are kept; `format` sets the bytes a texel (18:
    // one, otherwise four). `initial` (or null) fills the level.
    Texture(u32 width, u32 height, u32 levels, u32 arrays, u32 format, u32 usage, u32 flags,
            const void* initial);
    ~Texture() override;

    // Memory for one texture object from the class's allocator, `alignment` a power of two; null
    // when there is none (the new-expression then constructs nothing). The plain new and delete
    // come with the class record.
    static void* operator new(size_t size, size_t alignment) noexcept;

    // False for a level other than 0, an already locked level or a rectangle outside the texture.
    bool lock(LockedRect* out, u32 level, u32 mode, const Int4* rect);
    void unlock(u32 level);

    u32 width() const { return mWidth; }
    u32 height() const { return mHeight; }
    // Width in bits 0-15, height in bits 16-29.
    u32 sizeWord() const { return (mWidth & 0xFFFFu) | ((mHeight & 0x3FFFu) << 16); }
    u32 format() const { return mFormat; }
    const u8* pixels() const { return mPixels.data(); }
    RenderTargetView* renderTargetView() { return &mTargetView; }

    // Same size and format: a shared render target may use the other's storage.
    bool hasSameDescription(const Texture& other) const {
        return mWidth == other.mWidth && mHeight == other.mHeight && mFormat == other.mFormat;
    }
    // The texture whose storage this one shares; null when it has its own.
    Texture* mpShareSource = nullptr;

private:
    u32 mWidth = 0;
    u32 mHeight = 0;
    u32 mFormat = 0;
    u32 mPitch = 0;
    bool mLocked = false;
    std::vector<u8> mPixels;
    RenderTargetView mTargetView{this};
};

// A render-pass configuration: the background colour, the two textures the primitive system binds
// (the reduction buffer and the screen copy) and the reduction flag.
class Scene : public DvObject {
    DV_DECLARE_CLASS(Scene)
public:
    Scene() = default;
    u32 mBGColor = 0xFF404040;
    Texture* mpTextures[2] = {};
    bool mReduction = false;
};

} // namespace nDraw
