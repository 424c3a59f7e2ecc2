#include "engine/render/render_target_texture.h"

#include <new>

DV_DEFINE_CLASS(rRenderTargetTexture)

namespace {
constexpr u32 kTargetFormat = 21; // four bytes a texel
constexpr u32 kTargetUsage = 1;
} // namespace

rRenderTargetTexture::~rRenderTargetTexture() {
    unload();
}

bool rRenderTargetTexture::createTarget(u32 width, u32 height) {
    unload();
    void* memory = nDraw::Texture::operator new(sizeof(nDraw::Texture), 16);
    if (!memory)
        return false;
    mpTexture = new (memory) nDraw::Texture(width, height, 1, 1, kTargetFormat, kTargetUsage, 0, nullptr);
    return true;
}

void rRenderTargetTexture::unload() {
    if (mpTexture) {
        mpTexture->release();
        mpTexture = nullptr;
    }
}
