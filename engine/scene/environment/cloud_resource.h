#pragma once

// rCloud ("cld"): one cloud as up to 16 textured puffs, each with where it starts, how it drifts,
// grows and fades and which rectangle of the shared texture it shows, plus the cloud's lighting.

#include "engine/app/resource/resource.h"
#include "engine/core/math/math_types.h"

class rTexture;

class rCloud : public cResource {
    DV_DECLARE_CLASS(rCloud)
public:
    static constexpr u32 kMagic = 0x44554C43; // "CLUD"
    static constexpr u32 kVersion = 2;
    static constexpr u32 kMaxPuffs = 16;
    // A texture path keeps at most this many characters; the rest of the string is skipped.
    static constexpr u32 kMaxPathLength = 258;
    // Bytes from the magic to the texture path.
    static constexpr u32 kFixedSize = 1206;

    struct Rect {
        u16 x, y, width, height; // texels
    };

    // Every field at its default.
    rCloud();
    // Releases the texture.
    ~rCloud() override;

    const char* getExt() override { return "cld"; }
    // Releases the texture, then reads the file. False, with every field as before, for a wrong
    // magic or version, more than 16 puffs or a file cut short; the texture is then not requested.
    bool load(DvStream* stream) override;
    // The file layout with zero padding; false when the stream takes fewer bytes than written.
    bool save(DvStream* stream) override;

    // Takes a reference to `texture` (null for none) and drops the held one.
    void setTexture(rTexture* texture);

    s16 mSeed = -1;               // negative: drawn from the global generator
    u8 mTimeDivisor = 0;          // non-zero: time steps of 1/30 s, else 1/60 s
    u8 mPuffNum = 0;              // 0..16
    u8 mOriented = 0;             // non-zero: puffs keep their Euler angles, else billboards
    u8 mFlip = 0;                 // bit 0 mirror at random, bit 1 half turn at random
    Vector4 mPosition[kMaxPuffs]; // relative to the cloud centre
    Vector4 mVelocity[kMaxPuffs]; // units per time step
    f32 mSize[kMaxPuffs];         // half height
    u16 mStartTime[kMaxPuffs];    // time steps
    Rect mRect[kMaxPuffs];
    Vector4 mAngle[kMaxPuffs]; // degrees
    u32 mEulerOrder[kMaxPuffs];
    f32 mStretch[kMaxPuffs];
    f32 mPositionJitter = 0.0f;
    f32 mVelocityJitter = 0.0f;
    f32 mSizeJitter = 0.0f;
    u16 mStartTimeSpread = 0;
    f32 mUnusedVector[3] = {};
    f32 mFadeRate = 1.0f; // alpha per time step
    f32 mUnusedScalar = 1.0f;
    f32 mGrowthRate = 1.0f; // size per time step
    u32 mLifetime = 7200;   // time steps
    f32 mLightHeightA = 10000.0f;
    f32 mLightHeightB = -10000.0f;
    f32 mLightScale[3] = {0.25f, 0.125f, 0.0625f};
    u32 mColorA = 0xFFFFFFFFu; // bytes as stored
    u32 mColorB = 0xFF808080u;
    rTexture* mpTexture = nullptr; // one reference held

private:
    void releaseTexture();
};
