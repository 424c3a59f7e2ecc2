/*
 * Plays pad rumble and camera shake from pattern resources through a fixed table of request slots.
 * A request claims a free slot, takes its own reference on the resource and gets an id that can
 * stop it later. Once per frame move() advances the running slots, then rebuilds the pad and
 * camera outputs from the slots of highest priority; the output getters read those results until
 * the next move(). A slot counts as free when mRunning is 0, so anything that finishes a request
 * has to go through end(), which also gives the reference back. Requests tied to a position or a
 * unit are also weighted by the distance to a camera when their pattern asks for it.
 */
#include "engine/app/input/vibration.h"

#include "engine/app/input/vibration_resource.h"
#include "engine/app/resource/resource.h"
#include "engine/app/shell/main_system.h"
#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/coord_unit.h"
#include "engine/app/unit/unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

#include <algorithm>

DV_DEFINE_CLASS(sVibration)

sVibration* sVibration::spInstance = nullptr;

namespace {

constexpr f32 kVibrationTwoPi = 6.2831855f;
// Keeps ids within 0 to 0x7FFFFFFF, so the cast to s32 is never negative and -1 stays free to mean
// failure.
constexpr u32 kVibrationIdMask = 0x7FFFFFFFu;
constexpr u32 kVibrationMaxFinish = 0xFFFFu;

// trunc(v) as an unsigned 32-bit value: nothing below 0 (NaN too), the top value above the range.
u32 vibrationTruncate(f32 v) {
    if (!(v > 0.0f))
        return 0;
    // 4294967296 is 2^32, the first value a u32 cannot hold; casting it or anything larger would
    // be undefined behaviour.
    if (v >= 4294967296.0f)
        return 0xFFFFFFFFu;
    return static_cast<u32>(v);
}

// 1 at `near` or closer, 0 at `far` or farther, linear between.
f32 vibrationDistanceWeight(const Vector3& listener, const Vector3& source, f32 nearDistance,
                            f32 farDistance) {
    const f32 d = length(sub(listener, source));
    if (d <= nearDistance)
        return 1.0f;
    if (d >= farDistance)
        return 0.0f;
    // Reaching this line means near < d < far, so the divisor is above 0 even for patterns whose
    // near and far are equal. With near 100, far 500 and d 200 the weight is 300 / 400 = 0.75.
    return (farDistance - d) / (farDistance - nearDistance);
}

// The eye of viewport `viewport`'s camera; the origin without a camera system or a camera.
Vector3 vibrationListener(u32 viewport) {
    CameraHooks* cameras = cameraHooks();
    const uCamera* camera = cameras != nullptr ? cameras->viewportCamera(viewport) : nullptr;
    if (!camera)
        return {};
    Vector3 eye = camera->mEyePosition;
    // Source positions are stored with w at 0 as well, so w adds nothing to the difference between
    // the two points.
    eye.w = 0.0f;
    return eye;
}

// Column `axis` of the view's 3x3 part: the camera's x, y or z axis in world space.
Vector3 vibrationCameraAxis(const Matrix44& view, u32 axis) {
    // A view matrix takes world space to camera space with row vectors, so the camera's axes stand
    // in its columns, not its rows.
    return {view.m[0][axis], view.m[1][axis], view.m[2][axis], 0.0f};
}

// `offset` (camera axes) turned into world space.
Vector3 vibrationWorldOffset(const Matrix44& view, const Vector3& offset) {
    return add(
        add(scale(vibrationCameraAxis(view, 0), offset.x), scale(vibrationCameraAxis(view, 1), offset.y)),
        scale(vibrationCameraAxis(view, 2), offset.z));
}

} // namespace

// ---- requests ----

sVibration::VibrationRequest::~VibrationRequest() {
    if (mpResource)
        cResource::release(mpResource);
}

// Frees the slot. Clearing the pointer after the release makes a second call, or the destructor,
// harmless. The other fields keep their old values until startRequest() writes them again, so they
// mean nothing while mRunning is 0.
void sVibration::VibrationRequest::end() {
    if (mpResource)
        cResource::release(mpResource);
    mpResource = nullptr;
    mRunning = 0;
}

// ---- the system ----

sVibration::sVibration() {
    mVibPad = getDefaultPadMask();
    mVibCamera = getDefaultCameraMask();
    spInstance = this;
    reset();
}

sVibration::~sVibration() {
    // The pointer is cleared just when it still refers to this object, so destroying an older
    // instance leaves a newer one registered.
    if (spInstance == this)
        spInstance = nullptr;
    setVibration(nullptr);
    for (VibrationRequest& request : mRequest)
        request.end();
}

void sVibration::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    auto structural = [&](PT type, const char* name, u32 flags) {
        list->append(DvProperty::makeStructural(this, type, name, attributesOf(flags)));
    };
    auto field = [&](const char* name, PT type, u32 flags, auto* value) {
        list->append(DvProperty(this, name, type, attributesOf(flags), value));
    };
    cSystem::registerProperties(list);
    structural(PT::Group, "System Parameter", 0x60019);
    field("mPadVibrationEnable", PT::Bool, 3, &mPadVibrationEnable);
    field("mCameraVibrationEnable", PT::Bool, 3, &mCameraVibrationEnable);
    // Goes through accessors instead of the member's address, so an edit passes through
    // setVibration() and the reference count stays right.
    list->append(DvProperty(this, "mpVibration", "resource",
                            propertyGetter<PT::Custom, &sVibration::vibrationRef>(),
                            propertySetter<PT::Custom, &sVibration::setVibrationRef>()));
    field("mVibrationId", PT::U32, 0x10006, &mVibrationId);
    // The null setter makes this count read-only; it is worked out from the slots on each read.
    list->append(DvProperty(this, PT::U32, "mPadVibrationNum",
                            propertyGetter<PT::U32, &sVibration::getPadVibrationNum>(), nullptr,
                            attributesOf(0x810006)));
    list->append(DvProperty(this, PT::U32, "mCameraVibrationNum",
                            propertyGetter<PT::U32, &sVibration::getCameraVibrationNum>(), nullptr,
                            attributesOf(0x810006)));
    field("mDeltaTime", PT::U32, 0x10006, &mDeltaTime);
    field("mDeltaTimeScale", PT::F32, 12, &mDeltaTimeScale);
    structural(PT::GroupEnd, "", 0x2001f);
    list->append(DvProperty(this, PT::U32, "mPadViewportNo",
                            propertyGetter<PT::U32, &sVibration::getPadViewportNo>(),
                            propertySetter<PT::U32, &sVibration::setPadViewportNo>(), attributesOf(0xa00006),
                            propertyCountGetter<&sVibration::padViewportCount>()));
    structural(PT::Group, "Request Parameter", 0x60019);
    field("mVibReqType", PT::U32, 6, &mVibReqType);
    field("mVibListNo", PT::U32, 6, &mVibListNo);
    field("mVibPriority", PT::U32, 6, &mVibPriority);
    field("mVibPad", PT::U32, 6, &mVibPad);
    field("mVibCamera", PT::U32, 6, &mVibCamera);
    field("mVibPos", PT::Vector3, 20, &mVibPos);
    field("mpVibUnit", PT::ClassRef, 0x100002, &mpVibUnit);
    field("mVibUnitParentNo", PT::S32, 10, &mVibUnitParentNo);
    field("mVibFinishTime", PT::F32, 12, &mVibFinishTime);
    structural(PT::GroupEnd, "", 0x2001f);
    list->append(DvProperty::makeEvent(this, "Request", PT::Event,
                                       propertyEvent<&sVibration::onRequestEvent>(), attributesOf(0xa0018)));
    list->append(DvProperty::makeEvent(this, "Stop", PT::Event, propertyEvent<&sVibration::stopAll>(),
                                       attributesOf(0xa0018)));
    list->append(DvProperty::makeEvent(this, "Finish", PT::Event, propertyEvent<&sVibration::onFinishEvent>(),
                                       attributesOf(0xa0018)));
}

// Drops the default resource and ends all requests. Numbering starts again at 0, so an id obtained
// before a reset may later belong to a different request and should be forgotten by its holder.
void sVibration::reset() {
    setVibration(nullptr);
    for (VibrationRequest& request : mRequest)
        request.end();
    mVibrationId = 0;
    clearOutputs();
}

u32 sVibration::getDefaultPadMask() {
    return 1;
}

u32 sVibration::getDefaultCameraMask() {
    return 1;
}

// Without a main system the time stays 0, which move() turns into a step of 0, so patterns stand
// still.
u64 sVibration::getTime() {
    return sMain::spInstance ? sMain::spInstance->mTimer : 0;
}

// Sets the default resource used by requests that name none, and holds one reference on it; null
// just drops the current one. Running requests hold references of their own, so changing the
// default does not cut them off.
void sVibration::setVibration(rVibration* resource) {
    if (mpVibration)
        cResource::release(mpVibration);
    mpVibration = resource;
    if (resource)
        cResource::addRef(resource);
}

// Hands out a copy of the pointer in the caller's scratch slot, without adding a reference.
// Writing to that slot does not change mpVibration.
cResource** sVibration::vibrationRef(cResource** scratch) const {
    *scratch = mpVibration;
    return scratch;
}

// A failed cast gives null, so a resource of the wrong class also clears the one that was set.
void sVibration::setVibrationRef(cResource* const& resource) {
    // A resource of another class is not kept.
    setVibration(dynamic_cast<rVibration*>(resource));
}

void sVibration::setPadViewportNo(u32 value, u32 index) {
    if (index >= kPadNum)
        return;
    // An out-of-range value wraps, which suits stepping up and down in an editor. At 0, a step
    // down arrives as 0xFFFFFFFF and selects the last viewport; at the last viewport, a step up to
    // kViewportNum selects 0.
    if (value < kViewportNum)
        mPadViewportNo[index] = value;
    else
        mPadViewportNo[index] = mPadViewportNo[index] != 0 ? 0 : kViewportNum - 1;
}

// Counts requests, not pads. A request with both parts running is included here and in the camera
// count.
u32 sVibration::getPadVibrationNum() const {
    return static_cast<u32>(
        std::count_if(std::begin(mRequest), std::end(mRequest),
                      [](const VibrationRequest& r) { return (r.mRunning & kPartPad) != 0; }));
}

u32 sVibration::getCameraVibrationNum() const {
    return static_cast<u32>(
        std::count_if(std::begin(mRequest), std::end(mRequest),
                      [](const VibrationRequest& r) { return (r.mRunning & kPartCamera) != 0; }));
}

// ---- starting and stopping ----

sVibration::VibrationRequest* sVibration::startRequest(u32 listNo, u32 priority, u32 targetMasks,
                                                       rVibration* resource) {
    // Claims and fills a slot for the public request calls, which take the lock before coming
    // here. It returns null, with no slot changed, when there is no resource, no list entry, no
    // pattern of either kind or no free slot.
    rVibration* source = resource ? resource : mpVibration;
    if (!source)
        return nullptr;
    VibrationListEntry entry;
    if (!source->getListEntry(listNo, entry))
        return nullptr;
    const u32 padKind = vibrationPatternKind(entry.mPadWord);
    const u32 cameraKind = vibrationPatternKind(entry.mCameraWord);
    if (padKind == 0 && cameraKind == 0)
        return nullptr;
    // Priority plays no part in finding a slot: when the table is full a new request fails,
    // however high its priority, and running ones are not pushed out.
    VibrationRequest* slot = std::find_if(std::begin(mRequest), std::end(mRequest),
                                          [](const VibrationRequest& r) { return r.mRunning == 0; });
    if (slot == std::end(mRequest))
        return nullptr;

    // Also sets mRunning to 0, which the |= lines below rely on.
    slot->end();
    slot->mpResource = source;
    // The slot's own reference keeps the patterns alive until end(), even if the caller or
    // setVibration() lets go of the resource.
    cResource::addRef(source);
    slot->mListNo = listNo;
    slot->mPriority = priority;
    slot->mId = static_cast<s32>(mVibrationId);
    // After 0x7FFFFFFF the next id is 0 again.
    mVibrationId = (mVibrationId + 1) & kVibrationIdMask;
    slot->mState = 0;
    if (padKind != 0) {
        slot->mRunning |= kPartPad;
        // The low 8 bits of targetMasks choose pads and bits 16 to 23 choose viewports. 0x00010003
        // means pads 0 and 1 and viewport 0.
        slot->mPadMask = static_cast<u8>(targetMasks);
        slot->setStep(kLeftShift, kStepRunning);
        slot->setStep(kRightShift, kStepRunning);
    } else {
        slot->mPadMask = 0;
        slot->setStep(kLeftShift, kStepEnded);
        slot->setStep(kRightShift, kStepEnded);
    }
    if (cameraKind != 0) {
        slot->mRunning |= kPartCamera;
        slot->mViewportMask = static_cast<u8>(targetMasks >> 16);
        slot->setStep(kShakeShift, kStepRunning);
    } else {
        slot->mViewportMask = 0;
        slot->setStep(kShakeShift, kStepEnded);
    }
    slot->mElapsed = 0;
    slot->mFinishLength = 0;
    slot->mFinishElapsed = 0;
    // Full weight is the starting point, and updatePosition() replaces it just for patterns that
    // weaken with distance. Requests without a position therefore play at full strength.
    std::fill(std::begin(slot->mPadWeight), std::end(slot->mPadWeight), 1.0f);
    std::fill(std::begin(slot->mViewportWeight), std::end(slot->mViewportWeight), 1.0f);
    slot->mLeftLevel = slot->mRightLevel = slot->mTargetShare = 0.0f;
    slot->mShake = {};
    slot->mSourcePos = {};
    // The positioned variants fill in the modes, position, unit and joint after this function
    // returns.
    slot->mPositionModes = 0;
    slot->mpSourceUnit = nullptr;
    slot->mSourceJoint = -1;
    return slot;
}

s32 sVibration::request(u32 listNo, u32 priority, u32 targetMasks, rVibration* resource) {
    cSystemLock guard(*this);
    VibrationRequest* slot = startRequest(listNo, priority, targetMasks, resource);
    return slot ? slot->mId : -1;
}

s32 sVibration::requestAtPosition(u32 listNo, u32 priority, const Vector3& position, u32 targetMasks,
                                  rVibration* resource) {
    cSystemLock guard(*this);
    VibrationRequest* slot = startRequest(listNo, priority, targetMasks, resource);
    if (!slot)
        return -1;
    slot->mSourcePos = {position.x, position.y, position.z, 0.0f};
    // The low four bits hold the listener mode and the bits above them the source mode;
    // updatePosition() relies on this split when it changes the source alone.
    slot->mPositionModes = kListenerCameras | (kSourcePosition << 4);
    // Sets the distance weights at once, so they are valid before the first move() reaches this
    // request.
    updatePosition(*slot);
    return slot->mId;
}

s32 sVibration::requestOnUnit(u32 listNo, u32 priority, cUnit* unit, s32 joint, u32 targetMasks,
                              rVibration* resource) {
    cSystemLock guard(*this);
    VibrationRequest* slot = startRequest(listNo, priority, targetMasks, resource);
    if (!slot)
        return -1;
    // The slot is already claimed here, so it has to be given back before reporting failure, or it
    // would play without a source.
    if (!unit || !unit->isAlive()) {
        slot->end();
        return -1;
    }
    // The unit is held by plain pointer, with no reference taken. updatePosition() must keep
    // running for this request so that the pointer is dropped as soon as the unit is no longer
    // alive.
    slot->mpSourceUnit = unit;
    slot->mSourceJoint = joint;
    slot->mPositionModes = kListenerCameras | (kSourceUnit << 4);
    updatePosition(*slot);
    return slot->mId;
}

void sVibration::stop(s32 id) {
    if (id < 0)
        return;
    for (VibrationRequest& request : mRequest) {
        // An ended slot keeps its old id, so the mRunning test is needed to avoid matching a
        // finished request.
        if (request.mRunning != 0 && request.mId == id) {
            request.end();
            return;
        }
    }
}

void sVibration::stopAll() {
    for (VibrationRequest& request : mRequest) {
        if (request.mRunning != 0)
            request.end();
    }
}

void sVibration::finishAll(f32 seconds) {
    if (!(seconds > 0.001f))
        return;
    // The fade length is a 16-bit count of pattern time units: longer fades are cut to the most it
    // holds instead of wrapping round to a short one.
    const u32 length = std::min(vibrationTruncate(seconds * 1000.0f), kVibrationMaxFinish);
    for (VibrationRequest& request : mRequest) {
        // A request that is already fading keeps its first fade, so repeated calls neither restart
        // nor lengthen it.
        if (request.mRunning == 0 || request.isFinishing())
            continue;
        request.mFinishLength = static_cast<u16>(length);
        request.mFinishElapsed = 0;
        request.setStep(kFinishShift, 1);
    }
}

// ---- outputs ----

bool sVibration::isPadActive(u32 pad) const {
    // The enable flag is tested here and not in move(), so requests keep advancing while vibration
    // is switched off and are at the right point when it comes back on.
    return mPadVibrationEnable && pad < kPadNum && mPadOutput[pad].mActive;
}

u32 sVibration::getPadLevelLeft(u32 pad, u32 level) const {
    // Returns the larger of the caller's level and the vibration's, so it can raise a level but
    // not lower it. An output of 0.5 becomes 32767 on the 0 to 65535 scale.
    return pad < kPadNum ? std::max(level, vibrationTruncate(mPadOutput[pad].mLeft * 65535.0f)) : level;
}

u32 sVibration::getPadLevelRight(u32 pad, u32 level) const {
    return pad < kPadNum ? std::max(level, vibrationTruncate(mPadOutput[pad].mRight * 65535.0f)) : level;
}

bool sVibration::isCameraActive(u32 viewport) const {
    return mCameraVibrationEnable && viewport < kViewportNum && mCameraOutput[viewport].mActive;
}

// Builds the shaken view by moving eye and target along the camera's own axes and making a new
// look-at matrix from them. The camera itself is not changed, so shakes do not pile up from frame
// to frame. The offsets apply whether or not isCameraActive() is true.
void sVibration::getCameraViewMatrix(Matrix44& out, u32 viewport, uCamera* camera) {
    if (!camera) {
        out = identityMatrix();
        return;
    }
    Matrix44 view;
    camera->getViewMatrix(view);
    // There is no output for such a viewport, so the camera's plain view is returned.
    if (viewport >= kViewportNum) {
        out = view;
        return;
    }
    const CameraVibrationOutput& output = mCameraOutput[viewport];
    Vector3 eye = camera->mEyePosition;
    Vector3 target = camera->mEyeTargetPosition;
    eye.w = target.w = 0.0f;
    eye = add(eye, vibrationWorldOffset(view, output.mPositionOffset));
    target = add(target, vibrationWorldOffset(view, output.mTargetOffset));
    out = makeLookAtRH(eye, target, camera->mCameraUp);
}

void sVibration::clearOutputs() {
    for (PadVibrationOutput& output : mPadOutput)
        output = PadVibrationOutput{};
    for (CameraVibrationOutput& output : mCameraOutput)
        output = CameraVibrationOutput{};
}

// ---- the frame ----

void sVibration::move() {
    const u64 now = getTime();
    // A last time of 0 means no earlier frame to measure from; without this test the first step
    // would be the whole timer value.
    const u32 step = mLastTime == 0 ? 0 : static_cast<u32>(now - mLastTime);
    mLastTime = now;
    mDeltaTime = vibrationTruncate(static_cast<f32>(step) * mDeltaTimeScale);

    // Top priorities are found in a first pass, because a later slot may outrank an earlier one.
    // Pads and cameras are ranked separately, and across all pads or viewports together: a
    // priority 5 request on pad 1 silences a priority 3 request on pad 0. The silenced one still
    // advances and can be felt again if it outlasts the other.
    u32 padTop = 0;
    u32 cameraTop = 0;
    for (VibrationRequest& request : mRequest) {
        if (request.mRunning == 0 || !updateRequest(request, mDeltaTime))
            continue;
        // Tested after updateRequest(), which may just have dropped one of the two parts.
        if (request.mRunning & kPartPad)
            padTop = std::max(padTop, request.mPriority);
        if (request.mRunning & kPartCamera)
            cameraTop = std::max(cameraTop, request.mPriority);
    }

    clearOutputs();
    for (const VibrationRequest& request : mRequest) {
        if ((request.mRunning & kPartPad) && request.mPriority == padTop) {
            for (u32 i = 0; i < kPadNum; ++i) {
                if ((request.mPadMask & (1u << i)) == 0)
                    continue;
                PadVibrationOutput& output = mPadOutput[i];
                output.mActive = true;
                // Pads take the strongest level, not the sum: 0.4 and 0.7 together give 0.7.
                // Camera offsets below are added up instead, so simultaneous shakes combine.
                output.mLeft = std::max(output.mLeft, request.mLeftLevel * request.mPadWeight[i]);
                output.mRight = std::max(output.mRight, request.mRightLevel * request.mPadWeight[i]);
            }
        }
        if ((request.mRunning & kPartCamera) && request.mPriority == cameraTop) {
            for (u32 i = 0; i < kViewportNum; ++i) {
                if ((request.mViewportMask & (1u << i)) == 0)
                    continue;
                CameraVibrationOutput& output = mCameraOutput[i];
                const f32 weight = request.mViewportWeight[i];
                output.mActive = true;
                output.mPositionOffset = add(output.mPositionOffset, scale(request.mShake, weight));
                // A share of 1 moves the target as far as the eye, which slides the view without
                // turning it; a share of 0 leaves the target in place, so the view swings around
                // it.
                output.mTargetOffset =
                    add(output.mTargetOffset, scale(request.mShake, request.mTargetShare * weight));
            }
        }
    }
}

// Advances one request by a frame and returns false if it ended it. Levels are worked out before
// mElapsed moves on, so the first update shows the pattern at time 0.
bool sVibration::updateRequest(VibrationRequest& request, u32 step) {
    sMain* main = sMain::spInstance;
    // While movement is stopped, time and levels are held, but the position is still updated so
    // that weights follow the camera and a dying unit is let go.
    if (main && main->isMoveStopped()) {
        updatePosition(request);
        return true;
    }
    const f32 fps = main ? main->mFps : 60.0f;
    const f32 baseFps = request.mpResource ? request.mpResource->mBaseFps : fps;
    // Scales the step by the pattern's frame rate over the current one: a step of 16 with a base
    // of 30 at 60 fps advances by 8. The fraction is dropped.
    const u32 advance = vibrationTruncate(static_cast<f32>(step) * baseFps / fps);

    f32 fade = 1.0f;
    if (request.isFinishing()) {
        // Held at the top of its 16 bits, so a long fade cannot wrap round and start again.
        request.mFinishElapsed = static_cast<u16>(std::min<u32>(
            u32{request.mFinishElapsed} + std::min(advance, kVibrationMaxFinish), kVibrationMaxFinish));
        // Ending here first means the division below always has a length above 0. At 125 of 500
        // the fade is 375 / 500 = 0.75.
        if (request.mFinishElapsed >= request.mFinishLength) {
            request.end();
            return false;
        }
        fade = static_cast<f32>(request.mFinishLength - request.mFinishElapsed) /
               static_cast<f32>(request.mFinishLength);
    }

    VibrationListEntry entry{};
    if (request.mpResource)
        request.mpResource->getListEntry(request.mListNo, entry);
    // A part is dropped one update after its steps ended, so the last level written by
    // runPadRamps() still reaches the outputs for a frame.
    if (request.mRunning & kPartPad) {
        if (request.step(kLeftShift) == kStepEnded && request.step(kRightShift) == kStepEnded)
            request.mRunning &= static_cast<u8>(~kPartPad);
        else if (vibrationPatternKind(entry.mPadWord) == 1)
            runPadRamps(request, fade);
    }
    if (request.mRunning & kPartCamera) {
        if (request.step(kShakeShift) == kStepEnded)
            request.mRunning &= static_cast<u8>(~kPartCamera);
        else if (vibrationPatternKind(entry.mCameraWord) == 1)
            runCameraShake(request, fade);
    }
    if (request.mRunning == 0) {
        request.end();
        return false;
    }
    request.mElapsed += advance;
    updatePosition(request);
    return true;
}

// Works out the left and right levels as straight ramps from start to end, each with its own time.
// A side that has ended is skipped, so it holds its last level until the other side has ended too.
// Without a pattern both times are 0 and both sides end at once.
void sVibration::runPadRamps(VibrationRequest& request, f32 fade) {
    PadVibrationPattern pattern;
    const bool hasPattern = request.mpResource && request.mpResource->getPadPattern(request.mListNo, pattern);
    struct Ramp {
        u32 shift;
        f32 start;
        f32 end;
        u32 time;
        f32* level;
    };
    const Ramp ramps[] = {
        {kLeftShift, hasPattern ? pattern.mLeftStart : 0.0f, hasPattern ? pattern.mLeftEnd : 0.0f,
         hasPattern ? pattern.mLeftTime : 0, &request.mLeftLevel},
        {kRightShift, hasPattern ? pattern.mRightStart : 0.0f, hasPattern ? pattern.mRightEnd : 0.0f,
         hasPattern ? pattern.mRightTime : 0, &request.mRightLevel},
    };
    for (const Ramp& ramp : ramps) {
        if (request.step(ramp.shift) != kStepRunning)
            continue;
        if (ramp.time == 0) {
            // No ramp: it ends at once and its level stays as it was.
            request.setStep(ramp.shift, kStepEnded);
        } else if (request.mElapsed < ramp.time) {
            // From 1.0 to 0.2 over 400, at 100: u is 0.25 and the level is 0.75 + 0.05 = 0.8,
            // before the fade.
            const f32 u = static_cast<f32>(request.mElapsed) / static_cast<f32>(ramp.time);
            *ramp.level = fade * (ramp.start * (1.0f - u) + ramp.end * u);
        } else {
            *ramp.level = ramp.end * fade;
            request.setStep(ramp.shift, kStepEnded);
        }
    }
}

// Follows one sine wave for all three axes, so the shake swings back and forth along a single line
// set by the amplitudes. With a period of 200, elapsed 50 is a quarter turn and gives the full
// amplitude.
void sVibration::runCameraShake(VibrationRequest& request, f32 fade) {
    if (request.step(kShakeShift) != kStepRunning)
        return;
    CameraVibrationPattern pattern;
    const bool hasPattern =
        request.mpResource && request.mpResource->getCameraPattern(request.mListNo, pattern);
    if (hasPattern && request.mElapsed < pattern.mDuration) {
        // A pattern without a period has no sine to follow: it shakes nothing for its duration.
        const f32 m = pattern.mPeriod == 0 ? 0.0f
                                           : fastSin(static_cast<f32>(request.mElapsed) * kVibrationTwoPi /
                                                     static_cast<f32>(pattern.mPeriod)) *
                                                 fade;
        Vector3 shake{m * pattern.mAmplitudeX, m * pattern.mAmplitudeY, m * pattern.mAmplitudeZ, 0.0f};
        // Weakens the shake linearly to the end: duration 1000, fade-out 200 and elapsed 900 give
        // 100 / 200 = 0.5. With a fade-out of 0 the test cannot pass, since elapsed is below the
        // duration, so there is no division by 0.
        if (request.mElapsed > pattern.mDuration - pattern.mFadeOut)
            shake = scale(shake, static_cast<f32>(pattern.mDuration - request.mElapsed) /
                                     static_cast<f32>(pattern.mFadeOut));
        request.mShake = shake;
    } else {
        // Zeroed because the camera part stays on for the rest of this frame and move() would
        // otherwise add the old offset again.
        request.mShake = {};
        request.setStep(kShakeShift, kStepEnded);
    }
    if (hasPattern)
        request.mTargetShare = pattern.mTargetShare;
}

// Refreshes the source position from its unit, if it has one, then the distance weights of the
// parts still running. It must run after the modes are set.
void sVibration::updatePosition(VibrationRequest& request) {
    if (request.listenerMode() == kListenerNone)
        return;
    if (request.sourceMode() == kSourceUnit) {
        cUnit* unit = request.mpSourceUnit;
        if (unit && unit->isAlive()) {
            // Only a coordinate unit has joints; another unit keeps the last position.
            if (auto* coord = dynamic_cast<uCoord*>(unit)) {
                // The translation is in row 3 of the matrix. When no joint matrix comes back, the
                // last position stays.
                if (const Matrix44* joint = coord->getJointMatrix(request.mSourceJoint))
                    request.mSourcePos = {joint->m[3][0], joint->m[3][1], joint->m[3][2], 0.0f};
            }
        } else {
            // A unit on its way out is let go before the unit manager deletes it.
            request.mPositionModes =
                static_cast<u8>((request.mPositionModes & 0xFu) | (kSourcePosition << 4));
            // From here on the request counts as a fixed position and plays on from where the unit
            // was last seen.
            request.mpSourceUnit = nullptr;
        }
    }
    if (request.mRunning & kPartPad) {
        PadVibrationPattern pattern;
        if (request.mpResource && request.mpResource->getPadPattern(request.mListNo, pattern) &&
            (pattern.mFlags & kVibrationWeakenWithDistance)) {
            // A pad has no place in the world, so its distance is measured from the camera of the
            // viewport assigned to it in mPadViewportNo. Viewports below use their own camera.
            for (u32 i = 0; i < kPadNum; ++i) {
                if (request.mPadMask & (1u << i))
                    request.mPadWeight[i] =
                        vibrationDistanceWeight(vibrationListener(mPadViewportNo[i]), request.mSourcePos,
                                                pattern.mNear, pattern.mFar);
            }
        }
    }
    if (request.mRunning & kPartCamera) {
        CameraVibrationPattern pattern;
        if (request.mpResource && request.mpResource->getCameraPattern(request.mListNo, pattern) &&
            (pattern.mFlags & kVibrationWeakenWithDistance)) {
            for (u32 i = 0; i < kViewportNum; ++i) {
                if (request.mViewportMask & (1u << i))
                    request.mViewportWeight[i] = vibrationDistanceWeight(
                        vibrationListener(i), request.mSourcePos, pattern.mNear, pattern.mFar);
            }
        }
    }
}

// ---- the "Request" event ----

void sVibration::onRequestEvent() {
    // Starts a request from the edited "Request Parameter" properties, for trying out patterns.
    // The id is not kept, so such a request is ended through the stop or finish events or by
    // running out.
    if (!mpVibration)
        return;
    // Packs the masks the way startRequest() unpacks them: 1 and 1 become 0x00010001, pad 0 and
    // viewport 0.
    const u32 masks = mVibPad | (mVibCamera << 16);
    switch (mVibReqType) {
    case 0:
        request(mVibListNo, mVibPriority, masks);
        break;
    case 1:
        requestAtPosition(mVibListNo, mVibPriority, mVibPos, masks);
        break;
    case 2:
        // An object that is not a unit casts to null, which requestOnUnit() turns down after
        // freeing the slot.
        requestOnUnit(mVibListNo, mVibPriority, dynamic_cast<cUnit*>(mpVibUnit), mVibUnitParentNo, masks);
        break;
    default:
        break;
    }
}
