#pragma once

// Helpers the recorder's own files share.

#include "engine/render/device/gpu_texture.h"

#include <cstring>

namespace drawcontext {

inline constexpr u32 kDefaultBlendFactor = 0x00FFFFFF;
inline constexpr u32 kNoColourEncode = 13;

// Word `word` of a state object's packed description.
inline u32 descriptionWord(const u8* description, u32 word) {
    u32 value;
    std::memcpy(&value, description + 4 * word, sizeof value);
    return value;
}

inline nDraw::RenderTargetView* firstColourView(const nDraw::Texture* texture) {
    if (texture == nullptr || texture->mViewCount == 0 || texture->mpRenderTargetViews == nullptr)
        return nullptr;
    return texture->mpRenderTargetViews[0];
}

inline nDraw::DepthStencilView* firstDepthView(const nDraw::Texture* texture) {
    if (texture == nullptr || texture->mViewCount == 0 || texture->mpDepthStencilViews == nullptr)
        return nullptr;
    return texture->mpDepthStencilViews[0];
}

// The encode mode of a colour target (its texture's MiscFlags bits 20-23).
inline u32 encodeModeOf(const nDraw::RenderTargetView* view) {
    return view != nullptr ? (view->mMiscFlags >> 20) & 0xFu : kNoColourEncode;
}

} // namespace drawcontext
