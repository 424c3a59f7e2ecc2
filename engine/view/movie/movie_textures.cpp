// The unit's plane textures: three sets of Y, U and V planes, and the staging planes a frame is
// taken into before it is copied to the next set.

#include "engine/render/device/gpu_texture.h"
#include "engine/view/movie/movie.h"
#include "engine/view/movie/movie_local.h"

#include <algorithm>
#include <cstring>
#include <new>

bool uMovie::createPlanes() {
    // The loop below overwrites the texture pointers, so an earlier clip's textures are released
    // first.
    freePlanes();
    // Chroma textures are at least 1 x 1, so a clip one pixel wide or high still gets them; 3 x 3
    // also gives 1 x 1 chroma.
    const u32 sizes[3][2] = {{mVideoWidth, mVideoHeight},
                             {std::max(1u, mVideoWidth / 2), std::max(1u, mVideoHeight / 2)},
                             {std::max(1u, mVideoWidth / 2), std::max(1u, mVideoHeight / 2)}};
    for (auto& set : mpPlaneTexture) {
        for (u32 plane = 0; plane < 3; ++plane) {
            set[plane] = new (size_t{16})
                nDraw::Texture(sizes[plane][0], sizes[plane][1], 1, 1, kPlaneFormat, 1, 0, nullptr, nullptr);
            if (!set[plane] || !set[plane]->texture2D()) {
                freePlanes();
                return false;
            }
        }
    }
    // Widened before the multiply, so the product is not cut to 32 bits.
    const u64 luma = u64{mVideoWidth} * mVideoHeight;
    mpStaging[0] = movieAllocate(luma);
    mpStaging[1] = movieAllocate(luma / 4);
    mpStaging[2] = movieAllocate(luma / 4);
    if (!mpStaging[0] || !mpStaging[1] || !mpStaging[2]) {
        freePlanes();
        return false;
    }
    return true;
}

// Also used on a partly built set: null textures are skipped, and released ones are nulled so that
// a second call does not release them again.
void uMovie::freePlanes() {
    for (auto& set : mpPlaneTexture) {
        for (nDraw::Texture*& texture : set) {
            if (texture)
                texture->release();
            texture = nullptr;
        }
    }
    for (u8*& plane : mpStaging)
        movieFree(plane);
    mFrameReady = false;
}

// Writes the set after the current one, so the textures used for the previous frame are not
// overwritten. Without a held frame the planes are zeroed, and the frame count and the ready flag
// stay as they were.
void uMovie::copyHeldFrame() {
    mTextureSet = (mTextureSet + 1) % kTextureSets;
    nDraw::Texture* const* set = mpPlaneTexture[mTextureSet];
    const u32 rows[3] = {mVideoHeight, mVideoHeight / 2, mVideoHeight / 2};
    const u32 columns[3] = {mVideoWidth, mVideoWidth / 2, mVideoWidth / 2};
    for (u32 plane = 0; plane < 3; ++plane) {
        nDraw::LockedRect locked;
        set[plane]->lock(&locked, 0, nDraw::Texture::kLockDiscard, nullptr);
        auto* to = static_cast<u8*>(locked.pointer);
        if (to) {
            const u8* from = mpStaging[plane];
            for (u32 row = 0; row < rows[plane]; ++row) {
                if (mFrameHeld)
                    std::memcpy(to, from, columns[plane]);
                else
                    std::memset(to, 0, columns[plane]);
                // Staging rows are packed, while a locked texture's rows lie a pitch apart, so the
                // two pointers advance by different amounts.
                to += locked.pitch;
                from += columns[plane];
            }
        }
    }
    if (mFrameHeld) {
        ++mDrawFrame;
        mFrameReady = true;
    }
    for (u32 plane = 0; plane < 3; ++plane)
        set[plane]->unlock(0);
}
