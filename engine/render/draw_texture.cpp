#include "engine/render/draw_texture.h"

#include <cstring>

DV_DEFINE_CLASS(nDraw::RenderTargetView)
DV_DEFINE_CLASS(nDraw::DepthStencilView)
DV_DEFINE_CLASS(nDraw::Texture)
DV_DEFINE_CLASS(nDraw::Scene)

namespace nDraw {

namespace {

// The size word keeps 16 bits of width and 14 of height: a texture never exceeds them.
constexpr u32 kMaxTextureWidth = 0xFFFFu;
constexpr u32 kMaxTextureHeight = 0x3FFFu;

} // namespace

RenderTargetView::RenderTargetView(port::gpu::Surface* surface, Int2 size) : mpSurface(surface), mSize(size) {
    if (mpSurface != nullptr)
        mpSurface->addRef();
}

RenderTargetView::~RenderTargetView() {
    if (mpSurface != nullptr)
        mpSurface->release();
}

Texture::Texture(u32 width, u32 height, u32, u32, u32 format, u32, u32, const void* initial)
    : mFormat(format) {
    if (width == 0 || height == 0 || width > kMaxTextureWidth || height > kMaxTextureHeight)
        return; // an empty texture: every lock fails
    const u32 texelBytes = format == kFormatL8 ? 1u : 4u;
    mWidth = width;
    mHeight = height;
    mPitch = width * texelBytes;
    mPixels.resize(size_t{mPitch} * height);
    if (initial != nullptr)
        std::memcpy(mPixels.data(), initial, mPixels.size());
}

Texture::~Texture() = default;

void* Texture::operator new(size_t size, size_t alignment) noexcept {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    return allocateClassObject(&sDTI, size, alignment < 16 ? 16 : alignment);
}

bool Texture::lock(LockedRect* out, u32 level, u32, const Int4* rect) {
    if (out == nullptr || level != 0 || mLocked || mPixels.empty())
        return false;
    Int4 area{0, 0, static_cast<s32>(mWidth), static_cast<s32>(mHeight)};
    if (rect != nullptr) {
        if (rect->left < 0 || rect->top < 0 || rect->left > rect->right || rect->top > rect->bottom ||
            rect->right > area.right || rect->bottom > area.bottom)
            return false;
        area = *rect;
    }
    // Discard and no-overwrite differ only in what a device keeps; memory keeps everything.
    const u32 texelBytes = mPitch / mWidth;
    out->pointer = mPixels.data() + size_t{mPitch} * static_cast<u32>(area.top) +
                   size_t{texelBytes} * static_cast<u32>(area.left);
    out->pitch = mPitch;
    out->slicePitch = static_cast<u32>(mPixels.size());
    mLocked = true;
    return true;
}

void Texture::unlock(u32 level) {
    if (level == 0)
        mLocked = false;
}

} // namespace nDraw
