#pragma once

// Clouds in the sky: uCloud, a few textured puffs of an rCloud that wait, fade in, stay, fade out
// while they drift and grow, drawn as depth-sorted quads through the primitive system; and
// uCloudControl, which spawns clouds over a ring or a rotated box and carries the wind, scale and
// light they read every frame.

#include "engine/app/unit/coord_unit.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/core/math/math_types.h"
#include "engine/core/math/random.h"

#include <vector>

class cDraw;
class rCloud;
class uCloudControl;

// One puff, 32 words.
struct alignas(16) CloudPuff {
    enum State : u32 { kWaiting = 0, kFadingIn = 1, kVisible = 2, kFadingOut = 3, kFinished = 4 };
    Vector4 mPosition; // relative to the cloud centre, w 0
    Vector4 mVelocity; // per time step, w 0
    u32 mState;
    f32 mSize;    // half height
    f32 mStretch; // width factor; negative when mirrored
    f32 mAlpha;
    u32 mStartTime; // time steps
    u16 mRect[4];   // x, y, width, height in texels
    u32 mUnused;
    Matrix44 mMatrix; // rotation rows times the owner's scale, row 3 the world position
};
static_assert(sizeof(CloudPuff) == 128);

// Light of one cloud's puffs, 80 bytes in command memory.
struct CloudLightBlock {
    f32 mDirection[3];
    f32 mHeightA;
    f32 mHeightB;
    u32 mColorA;
    u32 mColorB;
    u32 mPad;
    f32 mScaled[3][4]; // light scale 2, 1, 0 times the sun colour; w the scale itself
};
static_assert(sizeof(CloudLightBlock) == 80);

// A billboard puff corner (kind 0x11).
struct CloudBillboardVertex {
    f32 mCentre[3];
    s16 mCorner;     // trunc(stretch x 256), signed by the corner
    s16 mAlpha;      // trunc(alpha x 32767)
    u16 mTexel[2];   // texels
    f32 mHeight;     // size x scale, signed by the corner
    s16 mOffset[3];  // scale x puff position, divided down to 16 bits
    s16 mOffsetUnit; // 256 x the division
};
static_assert(sizeof(CloudBillboardVertex) == 32);

// An oriented puff corner (kind 0x12).
struct CloudOrientedVertex {
    f32 mCentre[3];
    f32 mCorner[3];
    f32 mAlpha; // x 32768
    u16 mTexel[2];
};
static_assert(sizeof(CloudOrientedVertex) == 32);

class uCloud : public uCoord {
    DV_DECLARE_CLASS(uCloud)
public:
    static constexpr u32 kBillboardKind = 0x11;
    static constexpr u32 kOrientedKind = 0x12;
    static constexpr s32 kDepthLimit = 32766;

    // Draw mode 1, on stand-by. `owner` may be null (scene data).
    explicit uCloud(uCloudControl* owner = nullptr);
    // Frees the puffs and releases the resource.
    ~uCloud() override;

    void registerProperties(DvPropertyList* list) override;
    // Timer, drift and puffs; kills the cloud once every puff has finished.
    void move() override;
    void draw(cDraw* context) override;

    // Takes a reference to `resource` (null for none), drops the held one; builds no puffs.
    void setResource(rCloud* resource);
    rCloud* getResource() const { return mpResource; }
    // The puffs anew from the resource, with the cloud's generator seeded from it.
    void buildPuffs();
    // The puffs whose state is 1 to 3 as quads in one batch, their alpha times `fade`.
    void drawPuffs(cDraw* context, f32 fade);

    // The owner while it is alive; null once it died (checked by generation, never read after).
    uCloudControl* getOwner() const;
    u32 getPuffNum() const { return mPuffNum; }
    u32 getFinishedNum() const { return mFinishedNum; }
    u32 getLatestStartTime() const { return mLatestStart; }
    const CloudPuff& getPuff(u32 index) const { return mpPuffs[index]; }
    f32 getBoundingRadius() const { return mBoundingRadius; }

    rCloud* mpResource = nullptr; // one reference held
    f32 mTimer = 0.0f;            // time steps
    bool mStandBy = true;         // neither moves nor draws

private:
    void freePuffs();

    UnitRef mOwner;
    CloudPuff* mpPuffs = nullptr; // class allocator, 16-byte aligned
    XorShiftRandom mRandom;
    u32 mPuffNum = 0;
    u32 mFinishedNum = 0;
    u32 mLatestStart = 0;
    f32 mBoundingRadius = 1.0f;
};

class uCloudControl : public cUnit {
    DV_DECLARE_CLASS(uCloudControl)
public:
    static constexpr u32 kResourceNum = 4;

    // Draw mode 1, idle.
    uCloudControl();
    // Kills the clouds it made that are still alive, then releases the four resources.
    ~uCloudControl() override;

    void registerProperties(DvPropertyList* list) override;
    // While running, one cloud every mFreq seconds.
    void move() override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    void start();
    void stop();
    void preset() { createPreset(mPresetNum, mPresetSkip); }
    // `count` clouds at once; `skip` has no effect.
    void createPreset(u32 count, u32 skip);
    // Position, yaw and a resource chosen by weight for `cloud`, from the global generator.
    void placeCloud(uCloud* cloud);
    void setSunDirection(const Vector3& direction) {
        mSunDirection = Vector3{direction.x, direction.y, direction.z, 0.0f};
    }
    void setAmbientColor(u32 color) { mAmbientColor = color; }
    // Takes a reference to `resource` (null clears) in slot `index` (below 4).
    void setResource(u32 index, rCloud* resource);
    bool isRunning() const { return mRunning; }
    // Clouds made by this control that are still alive.
    u32 liveCloudNum() const;

    u32 mMode = 0; // 0 ring, else box
    Vector3 mCenter{0.0f, 200000.0f, 0.0f, 0.0f};
    f32 mInnerRadius = 0.0f;
    f32 mOuterRadius = 2000000.0f;
    f32 mAxis0 = 2000000.0f;
    f32 mAxis1 = 2000000.0f;
    f32 mAxisAngle = 0.0f; // degrees
    f32 mThickness = 50000.0f;
    f32 mScale = 1.0f;
    f32 mFreq = 10.0f; // seconds between spawned clouds
    Vector3 mWind{};   // units per second
    Vector3 mSunDirection{0.0f, 1.0f, 0.0f, 0.0f};
    Vector3 mSunColor{1.0f, 1.0f, 1.0f, 0.0f}; // white until scene data or the weather sets it
    u32 mAmbientColor = 0xFF000000u;
    rCloud* mpResourceArray[kResourceNum] = {}; // one reference held each
    f32 mAppearanceRatio[kResourceNum] = {1.0f, 1.0f, 1.0f, 1.0f};
    u32 mCloudLine = 10;
    f32 mPlaybackSpeed = 1.0f;
    f32 mFar = 1000000.0f;
    u32 mPresetNum = 100;
    u32 mPresetSkip = 1000;

private:
    // A placed cloud, added to sUnit on mCloudLine; null when it cannot be made or added.
    uCloud* spawnCloud(bool requireAlive);

    bool mRunning = false;
    f32 mCountdown = 0.0f; // seconds
    std::vector<UnitRef> mClouds;
};
