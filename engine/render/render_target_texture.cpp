/*
 * Makes and releases a render target's texture and scene, which the resource holds together and
 * replaces together.
 */
#include "engine/render/render_target_texture.h"

#include <new>

DV_DEFINE_CLASS(rRenderTargetTexture)

namespace {
constexpr u32 kTargetFormat = 39; // A8R8G8B8
constexpr u32 kTargetUsage = 2;  // a render target: its colour views are made with it
} // namespace

rRenderTargetTexture::~rRenderTargetTexture() {
    unload();
}

bool rRenderTargetTexture::createTarget(u32 width, u32 height) {
    unload();
    void* memory = nDraw::Texture::operator new(sizeof(nDraw::Texture), 16);
    if (!memory)
        return false;
    mpTexture = new (memory) nDraw::Texture(width, height, 1, 1, kTargetFormat, kTargetUsage, 0, nullptr, nullptr);
    mpScene = new nDraw::Scene(width, height, 0, 0, 0, 0.0f, 0, 1, 3, 0);
    return mpScene != nullptr;
}

void rRenderTargetTexture::unload() {
    // Each pointer is cleared once its reference is given back, so a later call, such as the
    // destructor's after an explicit unload, finds nothing left to release.
    if (mpTexture) {
        mpTexture->release();
        mpTexture = nullptr;
    }
    if (mpScene) {
        mpScene->release();
        mpScene = nullptr;
    }
}
