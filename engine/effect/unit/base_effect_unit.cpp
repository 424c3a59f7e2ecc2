/*
 * Runs the state shared by the 3D effect units: a counted reference to the effect list, a step
 * clock and parameters packed in one word. setEffectList swaps the reference and then reads the
 * list's options, so the bounds bit follows the list now bound. Each frame updateDeltaTimeRate
 * sets a rate, which stepTimer adds up into whole steps and a carried fraction; resetPlayState
 * puts that clock back to its start. updateCullState asks the camera hooks about the viewports,
 * using missesBounds for the geometry, and stores its answer in mPackedParams.
 */
#include "engine/effect/unit/base_effect_unit.h"

#include "engine/app/resource/resource.h"
#include "engine/app/shell/main_system.h"
#include "engine/app/unit/camera_hooks.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/render/effect/effect_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

f32 mainFrameRate() {
    const sMain* main = sMain::spInstance;
    return main != nullptr ? main->mFps : 60.0f;
}

// Stays within 0 to 2, because 3 is the level that setParticleVolume lets past the cap.
u32 defaultParticleVolume() {
    const sEffect* effect = sEffect::spInstance;
    const u32 volume = effect != nullptr ? effect->getEffectVolume() : sEffect::kVolumeHigh;
    return std::min<u32>(volume, 2);
}

// An offset of 0 means the list has no options block; callers then get an empty block, just as
// they do without a list.
EffectBlock optionsBlock(const rEffectList* list) {
    return list != nullptr && list->mOptionsOffset != 0 ? list->block(list->mOptionsOffset) : EffectBlock();
}

f32 readF32(const EffectBlock& block, u32 at) {
    f32 value = 0.0f;
    block.read(at, &value);
    return value;
}

Vector3 readVector3(const EffectBlock& block, u32 at) {
    return Vector3{readF32(block, at), readF32(block, at + 4), readF32(block, at + 8), 0.0f};
}

// Left squared so that it compares directly with the squared limit in the bounds record: a limit
// of 50 units is tested as 2500, with no square root.
f32 distanceSquared(const Vector3& a, const Vector3& b) {
    const f32 dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

// With a default particle volume of 2 the packed word starts as 0x40022280: view result 4,
// boundary type 0, life-frame, filter and particle volumes 2, culling group 8, end type 0.
uBaseEffect::uBaseEffect()
    : mBaseFps(mainFrameRate()),
      mPackedParams((kEndFinish << kEndTypeShift) | (kCullingGroupNone << kCullingGroupShift) |
                    (defaultParticleVolume() << kParticleVolumeShift) | (2u << kFilterVolumeShift) |
                    (2u << kLifeFrameVolumeShift) | (kViewResultUnclassified << kViewResultShift)),
      mBaseMatrix(identityMatrix()) {
    mWmat = mBaseMatrix;
    mDrawMode = 0;
}

uBaseEffect::~uBaseEffect() {
    releaseList();
}

void uBaseEffect::releaseList() {
    if (mpEffectList != nullptr)
        cResource::release(mpEffectList);
    // Nulled so that clear followed by the destructor gives the reference back once, not twice.
    mpEffectList = nullptr;
}

const char* uBaseEffect::getName() {
    if (mpEffectList == nullptr)
        return cUnit::getName();
    // The result points into the list's path string and is no copy. A path of "fx\hit\spark" gives
    // "spark"; one without a backslash is returned whole.
    const char* path = mpEffectList->getPath();
    const char* slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

void uBaseEffect::shiftOrigin(Vector3& offset, Vector3&) {
    // Row 3 holds the translation, so rotation and scale stay untouched. Both matrices move
    // together and keep agreeing with each other.
    for (Matrix44* m : {&mWmat, &mBaseMatrix}) {
        m->m[3][0] += offset.x;
        m->m[3][1] += offset.y;
        m->m[3][2] += offset.z;
    }
    // Unlike a plain coordinate unit, mPos moves with a parent too: it is the effect's world place.
    mPos = add(mPos, offset);
}

void uBaseEffect::setParent(uCoord* parent, s32 parentNo) {
    // Goes through the virtual attachParent, so an override in a derived unit takes effect on this
    // path as well.
    attachParent(parent);
    mParentNo = parentNo;
}

void uBaseEffect::attachParent(uCoord* parent) {
    mpParent = parent;
    mPackedParams &= ~kParentLost;
}

void uBaseEffect::setEffectList(rEffectList* list) {
    // The new reference first: binding the list already bound must not free it on the way.
    if (list != nullptr)
        cResource::addRef(list);
    releaseList();
    mpEffectList = list;
    applyListOptions();
    if (list != nullptr) {
        mDrawMode = 0; // the managers add their passes
        mBaseFps = list->mBaseFps;
    } else {
        // Stays set until resetPlayState clears the error bits; binding a valid list later does
        // not remove it.
        mEffectFlags |= kErrorSetup;
        mBaseFps = mainFrameRate();
    }
}

// Needs mpEffectList already stored. Without an options block only the bounds bit is cleared, and
// the draw views and boundary type keep their earlier values.
void uBaseEffect::applyListOptions() {
    mPackedParams &= ~kListBounds;
    const EffectBlock options = optionsBlock(mpEffectList);
    if (!options.exists())
        return;
    // In the settings word bits 0 to 9 are the draw views, 16 to 19 the boundary type and 20 to 23
    // the bounds tests. 0x00320005 gives views 0 and 2, boundary type 2 and test bits 3. The first
    // two are taken only when their flag is set.
    u32 flags = 0;
    u32 settings = 0;
    options.read(OptionsBlock::kFlags, &flags);
    options.read(OptionsBlock::kSettings, &settings);
    if (flags & OptionsBlock::kFlagDrawViews)
        setDrawView(settings & 0x3FFu);
    if (flags & OptionsBlock::kFlagBoundaryType)
        setBoundaryType((settings >> 16) & 0xFu);
    if (((settings >> 20) & 0xFu) != 0)
        mPackedParams |= kListBounds;
}

void uBaseEffect::restart() {
    resetPlayState();
}

void uBaseEffect::clear() {
    releaseList();
    mPackedParams &= ~(kParentLost | kListBounds);
    mTimer = 0;
    mStepCount = 0;
}

// Mode bits such as scheduler, event and timer control survive a reset; only the sleep, restart,
// end-request and error bits are dropped.
void uBaseEffect::resetPlayState() {
    mPackedParams &= ~kParentLost;
    mEffectFlags &= ~(kModeSleep | kModeRestart | kModeEndRequest | kErrorBits);
    mEffectFlags |= kModeFirstFrame;
    mTimeInterpolationRate = 1.0f;
    mFrameFraction = 256;
    mTimer = 0;
    mStepCount = 0;
}

void uBaseEffect::updateDeltaTimeRate() {
    const sEffect* effect = sEffect::spInstance;
    const f32 fps = effect != nullptr ? effect->getEffectFps() : mainFrameRate();
    // A zero frame rate would make the rate infinite and the step count undefined: no steps then.
    mDeltaTimeRate = fps > 0.0f ? mBaseFps / fps * (mDeltaTime * mDeltaTimeCoef) : 0.0f;
}

void uBaseEffect::stepTimer() {
    f32 steps;
    if (mEffectFlags & kModeFirstFrame) {
        mEffectFlags &= ~kModeFirstFrame;
        // After a reset the carried value is 1, so the first frame runs 1 + mLoopFrame - 1 steps:
        // exactly mLoopFrame. The frame's rate is not added here.
        steps = std::trunc(mTimeInterpolationRate) + static_cast<f32>(mLoopFrame) - 1.0f;
    } else {
        // With 0.75 carried and a rate of 0.5 the sum is 1.25: one step runs, 0.25 is carried on
        // and mFrameFraction becomes 64.
        mTimeInterpolationRate += mDeltaTimeRate;
        steps = std::trunc(mTimeInterpolationRate);
    }
    // A negative or non-finite rate (a negative speed factor) runs no steps rather than wrapping.
    if (!(steps >= 0.0f))
        steps = 0.0f;
    // Capped before the casts, since converting a float beyond the integer's range is undefined;
    // an infinite rate gives 65535 steps.
    mStepCount = static_cast<u16>(static_cast<u32>(std::min(steps, 65535.0f)));
    const f32 fraction = mTimeInterpolationRate - std::trunc(mTimeInterpolationRate);
    // Infinity minus infinity is NaN, which would spoil every later sum, so the carry starts again
    // from 0.
    mTimeInterpolationRate = std::isfinite(fraction) ? fraction : 0.0f;
    mFrameFraction = static_cast<s32>(mTimeInterpolationRate * 256.0f);
}

bool uBaseEffect::endEffect() {
    mEffectFlags &= ~kModeEndRequest;
    if (mEffectFlags & kModeScheduler) {
        setSleepMode(true);
        return false;
    }
    kill();
    return true;
}

// A true result kills nothing by itself; the caller still has to end the effect. End types other
// than the three named do nothing.
bool uBaseEffect::onLifeEnd() {
    switch (getEndType()) {
    case kEndFinish:
        finish();
        return false;
    case kEndKill:
        return true;
    case kEndKeepHoldOff:
        keepHoldOff();
        return false;
    default:
        return false;
    }
}

u32 uBaseEffect::updateCullState() {
    setViewResult(kViewResultUnclassified);
    const u32 boundary = getBoundaryType();
    if (!cullsByListBounds() || boundary == 0 || !optionsBlock(mpEffectList).exists())
        return kViewResultUnclassified;
    const CameraHooks* hooks = cameraHooks();
    const u32 views = getDrawView();
    bool seen = false;
    for (u32 v = 0; v < kViewports && !seen; ++v) {
        // A viewport without a camera or outside the draw-view mask cannot make the effect seen.
        // If no viewport counts, the effect is treated as unseen.
        const bool counts = hooks != nullptr && hooks->viewportCamera(v) != nullptr && (views >> v & 1u) != 0;
        if (counts && !isCulledInViewport(v))
            seen = true;
    }
    // Types 1 to 3 double as the result when nothing is seen: type 2 with its only counted
    // viewport missing the bounds yields kCullFinish, and if seen the result stays 4. Higher types
    // yield kCullNoTest whatever was found.
    if (boundary >= kCullHidden && boundary <= kCullEnd) {
        if (!seen)
            setViewResult(boundary);
    } else {
        setViewResult(kCullNoTest);
    }
    return getViewResult();
}

namespace {

// The bounds tests of one camera viewport.
class ViewportBounds final : public uBaseEffect::BoundsView {
public:
    ViewportBounds(const CameraHooks& hooks, u32 viewport) : mHooks(hooks), mViewport(viewport) {}
    bool eyePosition(Vector3* out) const override { return mHooks.viewportCameraPosition(mViewport, out); }
    bool sphereInside(const f32 sphere[4]) const override {
        return mHooks.sphereInViewport(mViewport, sphere);
    }
    bool boxInside(const Vector3& min, const Vector3& max) const override {
        return mHooks.boxInViewport(mViewport, min, max);
    }

private:
    // Not owned; isCulledInViewport builds this object as a temporary for a single missesBounds
    // call.
    const CameraHooks& mHooks;
    u32 mViewport;
};

} // namespace

bool uBaseEffect::isCulledInViewport(u32 viewport) const {
    const CameraHooks* hooks = cameraHooks();
    if (hooks == nullptr) {
        // Without cameras no shape test can pass.
        u32 settings = 0;
        optionsBlock(mpEffectList).read(OptionsBlock::kSettings, &settings);
        // Agrees with missesBounds when its shape tests all fail: a sphere or box test counts as a
        // miss, a list with only the distance test does not.
        return (((settings >> 20) & 0xFu) & (OptionsBlock::kTestSphere | OptionsBlock::kTestBox)) != 0 &&
               boundsRecord().exists();
    }
    return missesBounds(ViewportBounds(*hooks, viewport));
}

EffectBlock uBaseEffect::boundsRecord() const {
    const EffectBlock options = optionsBlock(mpEffectList);
    u16 recordAt = 0;
    options.read(OptionsBlock::kCullRecord, &recordAt);
    return options.sub(recordAt);
}

bool uBaseEffect::missesBounds(const BoundsView& view) const {
    // Without a bounds record there is nothing to test against.
    const EffectBlock record = boundsRecord();
    if (!record.exists())
        return false;
    const EffectBlock options = optionsBlock(mpEffectList);
    u32 flags = 0;
    u32 settings = 0;
    options.read(OptionsBlock::kFlags, &flags);
    options.read(OptionsBlock::kSettings, &settings);

    // Without the flag the scale is the length of the longest of the first three rows of
    // mBaseMatrix. Squares are compared and one root is taken at the end: a longest row of (0, 2,
    // 0, 0) gives 4, then 2.
    f32 scale;
    if (flags & OptionsBlock::kFlagScaleByUnit) {
        scale = maxComponent3(Vector4{mScale.x, mScale.y, mScale.z, mScale.w});
    } else {
        f32 largest = 0.0f;
        for (u32 r = 0; r < 3; ++r) {
            const f32* row = mBaseMatrix.m[r];
            largest =
                std::max(largest, row[0] * row[0] + row[1] * row[1] + row[2] * row[2] + row[3] * row[3]);
        }
        scale = std::sqrt(largest);
    }

    const u32 tests = (settings >> 20) & 0xFu;
    Vector3 eye{};
    // Being too far away settles the matter before the shapes are tried. A view that cannot give
    // its eye position skips this test instead of failing it.
    if ((tests & OptionsBlock::kTestDistance) && view.eyePosition(&eye) &&
        distanceSquared(mPos, eye) > readF32(record, CullRecord::kDistanceSq))
        return true;
    if (tests & OptionsBlock::kTestSphere) {
        const f32 sphere[4] = {mPos.x, mPos.y, mPos.z, readF32(record, CullRecord::kRadius) * scale};
        if (view.sphereInside(sphere))
            return false;
    }
    if (tests & OptionsBlock::kTestBox) {
        const Vector3 lo = readVector3(record, CullRecord::kBoxMin);
        const Vector3 hi = readVector3(record, CullRecord::kBoxMax);
        // The box is scaled and moved but not rotated, so it stays axis-aligned: lo.x of -1, scale
        // 2 and mPos.x of 10 give a minimum of 8.
        const Vector3 min{mPos.x + lo.x * scale, mPos.y + lo.y * scale, mPos.z + lo.z * scale, 0.0f};
        const Vector3 max{mPos.x + hi.x * scale, mPos.y + hi.y * scale, mPos.z + hi.z * scale, 0.0f};
        if (view.boxInside(min, max))
            return false;
    }
    // One shape inside is enough to be visible, so getting here with a shape test set means that
    // each one missed.
    return (tests & (OptionsBlock::kTestSphere | OptionsBlock::kTestBox)) != 0;
}

void uBaseEffect::setParticleVolume(u32 volume) {
    if (volume != 3) {
        const sEffect* effect = sEffect::spInstance;
        const u32 cap = effect != nullptr ? effect->getEffectVolume() : sEffect::kVolumeHigh;
        volume = std::min(volume, cap);
    }
    setNibble(kParticleVolumeShift, volume);
}

void uBaseEffect::setLoopFrame(u32 frames) {
    // Values outside 1 to 600 leave the old count in place, and the limit keeps the cast to 16
    // bits lossless.
    if (frames >= 1 && frames <= kLoopFrameMax)
        mLoopFrame = static_cast<u16>(frames);
}

void uBaseEffect::setTimer(u32 timer) {
    if (isTimerControlMode())
        mTimer = timer;
}

void uBaseEffect::setTransparency(f32 factor) {
    std::fill(std::begin(mTransparency), std::end(mTransparency), factor);
}
