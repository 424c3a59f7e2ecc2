#pragma once

// Makes the finished picture look like an analogue television: noise from a noise texture,
// scanlines through a mask texture, a dark band scrolling across the screen and occasional shocks
// that shift the picture for a few frames. The random parts move in move(); the draw copies the
// picture, runs the TV program over it and draws the band on top.

#include "engine/scene/filter/filter.h"

class rTexture;

namespace nDraw {
class Texture;
}

class uTVNoiseFilter : public uFilter {
    DV_DECLARE_CLASS(uTVNoiseFilter)
public:
    static constexpr u32 kDefaultPriority = 32;
    static constexpr const char* kNoiseTexturePath = "system\\filter\\TVNoise_LIN";
    static constexpr const char* kMaskTexturePath = "system\\filter\\TVMask_LIN";

    // Loads both textures through the resource system.
    uTVNoiseFilter();
    // Releases both textures and mpTempTexture.
    ~uTVNoiseFilter() override;

    void registerProperties(DvPropertyList* list) override;
    void move() override;
    void draw(cDraw* context) override;

    Vector3 mNoisyUVOffset{};
    bool mRandomUVOffset = true;
    f32 mNoisePower = 0.15f;
    f32 mNoisePowerCroma = 0.25f;
    f32 mScaleY = 1.0f;
    f32 mScaleCrCb = 0.25f;
    u32 mScanlineSize = 1;
    f32 mScanlineAlpha = 0.5f;
    rTexture* mpTVNoiseTexture = nullptr;
    rTexture* mpTVMaskTexture = nullptr;
    bool mEnableBlankScan = true;
    f32 mBlankPosition = 0.0f; // y of the band in pixels
    f32 mBlankSpeed = 144.0f;
    u8 mBlankAlpha = 32;
    f32 mBlankSize = 360.0f;
    f32 mShockNoiseFreq = 0.0f;
    f32 mHSyncNoiseAmplitude = 0.0f;
    f32 mVSyncNoiseAmplitude = 0.0f;
    f32 mShockDetailReduction = 1.0f;
    f32 mHSyncBlankWidth = 0.2f;
    f32 mVSyncBlankWidth = 0.2f;
    Vector4 mVSyncBlankColor{};
    u32 mShockFramesLeft = 0;
    // Zero until the first shock: the first frames read them before any shock has set them.
    f32 mShockAmplitude[2] = {};
    f32 mShockOffset[3] = {}; // horizontal, vertical, detail reduction
    f32 mShockValue = 0.0f;
    nDraw::Texture* mpTempTexture = nullptr;
};

namespace TVNoiseParam {
inline constexpr u32 kSettingsBlock = 669;
inline constexpr u32 kFilterBlock = FilterParam::kSampleBlock;
inline constexpr u32 kNoiseTexture = 907;
inline constexpr u32 kMaskTexture = 908;
inline constexpr u32 kTVTechnique = 0xF34E7A84;
inline constexpr u32 kBandLayout = 0x30D3B007;
inline constexpr u32 kBandProgram = 1988;
inline constexpr u32 kSettingsWords = 20;
} // namespace TVNoiseParam
