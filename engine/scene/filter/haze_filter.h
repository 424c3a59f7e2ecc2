#pragma once

// Shimmering air: the picture of the current scene pass redrawn through a program that distorts it
// with a scrolling volume noise, weighted by depth and height ranges or by a source texture. The
// noise scrolls along a direction and follows the camera, so the shimmer stays put in the world.

#include "engine/scene/filter/filter.h"

class rTexture;

class uHazeFilter : public uFilter {
    DV_DECLARE_CLASS(uHazeFilter)
public:
    static constexpr u32 kDefaultPriority = 4128;

    uHazeFilter();
    // Releases the noise and source textures.
    ~uHazeFilter() override;

    void registerProperties(DvPropertyList* list) override;
    void move() override;
    void draw(cDraw* context) override;

    Vector3 mUVWOffset{};
    Vector4 mDirection{-0.0f, -1.0f, -0.0f, -0.0f};
    Vector3 mPreviousCamera{};
    Vector3 mCamera{};
    f32 mSpeed = 0.005f;
    f32 mNoiseTexScale = 1.0f;
    f32 mMoveScale = 0.0f;
    f32 mHazeScale = 0.05f;
    rTexture* mpVolumeNoiseTexture = nullptr;
    rTexture* mpHazeSrc = nullptr;
    bool mInvSrc = false;
    bool mSrcZ = false;
    f32 mDepthStart = 1000.0f;
    f32 mDepthEnd = 30000.0f;
    f32 mHeightStart = 100.0f;
    f32 mHeightEnd = 0.0f;
};

namespace HazeParam {
inline constexpr u32 kHazeBlock = 679;
inline constexpr u32 kHazeWords = 9;
inline constexpr u32 kSource = 2045, kInvertedSource = 2046, kDepthSource = 2047;
inline constexpr u32 kCopyPass = 21;
} // namespace HazeParam
