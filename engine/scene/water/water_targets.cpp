// The water unit's render targets: the dynamic maps and the screen targets they share with every
// water unit of the same size, the shadow targets and the ripple maps.

#include "engine/render/device/gpu_texture.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/water/water.h"
#include "engine/scene/water/water_local.h"

namespace water_targets {

using water_gpu::releaseObject;

// A texture that cannot be allocated leaves the field null; the passes that need it skip.
nDraw::Texture* makePlain(u32 width, u32 height, u32 levels, u32 format, u32 flags) {
    return new (size_t{16})
        nDraw::Texture(width, height, levels, 1, format, uWater::kTargetUsage, flags, nullptr, nullptr);
}

// Callers pass the unit's class name from getDTI() as owner plus a fixed map name, which makePlain
// has no place for.
nDraw::Texture* makeShared(const char* owner, const char* name, u32 width, u32 height, u32 format, u32 usage,
                           u32 flags) {
    return new (size_t{16}) nDraw::Texture(owner, name, width, height, 1, 1, format, usage, flags);
}

// Without a render system the size falls back to 1280x720, so callers always get usable dimensions
// to divide.
Int2 screenSize() {
    const sRender* render = sRender::spInstance;
    return render != nullptr ? render->mScreenSize : Int2{1280, 720};
}

// Clamps before the conversion, since -1 would otherwise turn into 4294967295.
u32 side(s32 value) {
    return value > 0 ? static_cast<u32>(value) : 0u;
}

} // namespace water_targets

namespace WT = water_targets;

// Resolution 0 is a quarter of each side, 1 a half, and any other value the full screen. A
// 1920x1080 screen gives 480x270, 960x540 or 1920x1080; the division truncates, so a width of 1366
// becomes 341 at a quarter.
Int2 uWater::screenTargetSize() const {
    const Int2 screen = WT::screenSize();
    const s32 divisor = mResolution == 0 ? 4 : mResolution == 1 ? 2 : 1;
    return Int2{screen.x / divisor, screen.y / divisor};
}

// Fills only the empty fields, so reflection and refraction can both call it. A target that
// already exists keeps its old size, which means a size change has to release the targets first,
// as setResolution does.
void uWater::createSharedScreenTargets() {
    const Int2 size = screenTargetSize();
    const u32 w = WT::side(size.x), h = WT::side(size.y);
    const char* owner = getDTI()->name();
    if (mpDepthStencil == nullptr)
        mpDepthStencil =
            WT::makeShared(owner, "mpDepthStencil", w, h, kDepthFormat, kDepthUsage, kScreenFlags);
    if (mpWaterDepth == nullptr)
        mpWaterDepth =
            WT::makeShared(owner, "mpWaterDepth", w, h, kColorFormat, kTargetUsage, kWaterDepthFlags);
    if (mpFilterTempMap == nullptr)
        mpFilterTempMap =
            WT::makeShared(owner, "FilterTempMap", w, h, kColorFormat, kTargetUsage, kScreenFlags);
}

// Call this only when neither reflection nor refraction needs the targets, or when they are about
// to be created again at another size.
void uWater::releaseSharedScreenTargets() {
    WT::releaseObject(mpFilterTempMap);
    WT::releaseObject(mpDepthStencil);
    WT::releaseObject(mpWaterDepth);
}

void uWater::setDynamicReflection(bool on) {
    // An unchanged value returns early, so repeated calls don't reallocate the map.
    if (on == mDynamicReflection)
        return;
    mDynamicReflection = on;
    if (on) {
        const Int2 size = screenTargetSize();
        WT::releaseObject(mpReflectionMap);
        mpReflectionMap = WT::makePlain(WT::side(size.x), WT::side(size.y), 1, kColorFormat, kScreenFlags);
        createSharedScreenTargets();
        return;
    }
    WT::releaseObject(mpReflectionMap);
    // Refraction uses the same screen targets, so they go only when it is off too.
    if (!mDynamicRefraction)
        releaseSharedScreenTargets();
}

void uWater::setDynamicRefraction(bool on) {
    if (on == mDynamicRefraction)
        return;
    mDynamicRefraction = on;
    // The old map is dropped on both paths, so switching on starts from a fresh one at the current
    // size.
    WT::releaseObject(mpRefractionMap);
    if (on) {
        const Int2 size = screenTargetSize();
        mpRefractionMap = WT::makePlain(WT::side(size.x), WT::side(size.y), 1, kColorFormat, kScreenFlags);
        createSharedScreenTargets();
        return;
    }
    if (!mDynamicReflection)
        releaseSharedScreenTargets();
}

void uWater::setResolution(u32 resolution) {
    if (resolution == mResolution)
        return;
    // Stored before the size is computed, because screenTargetSize() reads it.
    mResolution = resolution;
    const Int2 size = screenTargetSize();
    if (mDynamicReflection) {
        WT::releaseObject(mpReflectionMap);
        mpReflectionMap = WT::makePlain(WT::side(size.x), WT::side(size.y), 1, kColorFormat, kScreenFlags);
    }
    if (mDynamicRefraction) {
        WT::releaseObject(mpRefractionMap);
        mpRefractionMap = WT::makePlain(WT::side(size.x), WT::side(size.y), 1, kColorFormat, kScreenFlags);
    }
    // The shared targets must go before the create call, which would otherwise keep the ones of
    // the old size. They come back only if a dynamic map exists; the test is on the maps, not the
    // flags, so it also fails when no map could be allocated.
    releaseSharedScreenTargets();
    if (mpReflectionMap != nullptr || mpRefractionMap != nullptr)
        createSharedScreenTargets();
}

void uWater::setShadowReceiveEnable(bool on) {
    if (on == mShadowReceiveEnable)
        return;
    mShadowReceiveEnable = on;
    if (!on) {
        // With mpShadowMap gone, drawShadow returns at its first test.
        WT::releaseObject(mpShadowMap);
        WT::releaseObject(mpShadowDepth);
        WT::releaseObject(mpTempShadowMap);
        WT::releaseObject(mpTempCascadeShadowMap);
        WT::releaseObject(mpTempShadowCopy);
        return;
    }
    // Half the screen whatever the resolution says.
    const Int2 screen = WT::screenSize();
    // A 1280x720 screen gives 640x360. As mResolution has no part in this, setResolution leaves
    // the shadow targets alone.
    const u32 w = WT::side(screen.x / 2), h = WT::side(screen.y / 2);
    const char* owner = getDTI()->name();
    if (mpShadowMap == nullptr)
        mpShadowMap = WT::makePlain(w, h, 1, kColorFormat, kScreenFlags);
    if (mpShadowDepth == nullptr)
        mpShadowDepth = WT::makeShared(owner, "ShadowDepth", w, h, kDepthFormat, kDepthUsage, kScreenFlags);
    if (mpTempShadowMap == nullptr)
        mpTempShadowMap = WT::makeShared(owner, "TempDepthMap", kTempShadowSize, kTempShadowSize,
                                         kColorFormat, kTargetUsage, kScreenFlags);
    // Sized for the full kCascadeNum bands because the number in use is only read from the shader
    // parameters at draw time.
    if (mpTempCascadeShadowMap == nullptr)
        mpTempCascadeShadowMap =
            WT::makeShared(owner, "TempCascadeDepthMap", kTempShadowSize, kTempShadowSize * kCascadeNum,
                           kColorFormat, kTargetUsage, kScreenFlags);
    if (mpTempShadowCopy == nullptr)
        mpTempShadowCopy = WT::makeShared(owner, "TempShadowCopy", kTempShadowSize, kTempShadowSize,
                                          kColorFormat, kTargetUsage, kScreenFlags);
}

// ---- ripple maps ----

void uWater::createRippleMaps() {
    // The fields are overwritten without a release, so callers release the old maps first. In
    // modes other than 0 mpRippleTempMap isn't touched at all, and a stale one would stay behind
    // without that release.
    const u32 s = mRippleMapSize;
    const char* owner = getDTI()->name();
    // Projected from above the ripple map is sampled minified, so it gets its mip chain.
    const u32 levels = mRippleProjectionMode == 0 ? 0 : 1;
    mpRippleMap = WT::makePlain(s, s, levels, kColorFormat, kRippleFlags);
    mpRippleHeightMap = WT::makeShared(owner, "HeightMap", s, s, kColorFormat, kTargetUsage, 0);
    if (mRippleProjectionMode == 0)
        mpRippleTempMap =
            WT::makeShared(owner, "HeightTempMap", s, s, kColorFormat, kTargetUsage, kRippleFlags);
}

void uWater::releaseRippleMaps() {
    WT::releaseObject(mpRippleMap);
    WT::releaseObject(mpRippleHeightMap);
    WT::releaseObject(mpRippleTempMap);
}

void uWater::setRippleEnable(bool on) {
    if (on == mRippleEnable)
        return;
    mRippleEnable = on;
    if (!on) {
        releaseRippleMaps();
        return;
    }
    releaseRippleMaps();
    createRippleMaps();
    // Only switching on ends the ripples here; the size and projection setters rebuild the maps
    // without doing so.
    endRipples();
}

void uWater::setRippleMapSize(u32 size) {
    if (size == mRippleMapSize)
        return;
    // While ripples are off just the new size is kept, and the next setRippleEnable(true) builds
    // the maps with it.
    releaseRippleMaps();
    mRippleMapSize = size;
    if (mRippleEnable)
        createRippleMaps();
}

void uWater::setRippleProjectionMode(u32 mode) {
    if (mode == mRippleProjectionMode)
        return;
    mRippleProjectionMode = mode;
    if (!mRippleEnable)
        return;
    // The mode decides both the mip chain and whether the temporary map exists, so all the maps
    // are rebuilt.
    releaseRippleMaps();
    createRippleMaps();
}
