/*
 * Carries an element from set-up to shutdown: it reads the element's blocks from the effect list
 * and packs what it finds into the bit fields the rest of the manager tests. The order is init,
 * which finds the common block, then chooseSeed, which needs that block, then start, which refills
 * the per-start settings. The state word ties the feedback calls together: startVibration sets
 * bits there that stopFeedback later reads to know what it has to end. The track samplers at the
 * end build their clocks from the owner and the frame counter and leave the evaluation to free
 * functions.
 */
#include "engine/effect/particle/particle_manager.h"

#include "engine/app/input/vibration.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_list_blocks.h"
#include "engine/effect/particle/effect_services.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/effect/effect_system.h"

DV_DEFINE_ABSTRACT_CLASS(cParticleManager)

namespace {

constexpr u32 kSquaredFadeFlag = 1u << 27; // of the common block's flags
constexpr u32 kSortPullFlag = 1u << 17;    // of the particle block's mode word

// Without an effect system this is false, so no vibration is requested or stopped then.
bool vibrationEnabled() {
    const sEffect* effect = sEffect::spInstance;
    return effect != nullptr && effect->mVibrationEnable;
}

} // namespace

cParticleManager::cParticleManager() = default;

// A playing sound is stopped through the owner here, so a non-null owner must still be alive when
// its managers are destroyed.
cParticleManager::~cParticleManager() {
    stopFeedback();
    sGpuParticle::releaseBuffer(mpGpuBuffer);
    mpGpuBuffer = nullptr;
}

// The old buffer goes back before the new one is requested, so the two are not held together. A
// failed create therefore leaves the manager with no buffer, not with the previous one.
bool cParticleManager::replaceGpuBuffer(GpuParticleBuffer* (*create)(u32 count), u32 count) {
    sGpuParticle::releaseBuffer(mpGpuBuffer);
    mpGpuBuffer = create(count);
    if (mpGpuBuffer != nullptr)
        return true;
    if (mpOwner != nullptr)
        mpOwner->mEffectFlags |= uBaseEffect::kErrorGpuBuffer;
    return false;
}

bool cParticleManager::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    mpOwner = owner;
    mChainPosition = static_cast<u16>(chainPosition);
    mElementIndex = static_cast<u16>(elementIndex);
    // A null owner gives a null list and leaves at the check below, which is why the owner is used
    // further down without another test. The owner and index members are already written when init
    // fails.
    const rEffectList* list = owner != nullptr ? owner->mpEffectList : nullptr;
    EffectListElement element{};
    if (list == nullptr || !list->getElement(elementIndex, &element))
        return false;
    mJointNo = static_cast<u16>(element.tag(EffectListElement::kCommon));
    mpElementInfo = list->getElementInfo(elementIndex);
    if (mpElementInfo == nullptr || !mpElementInfo->isUsable())
        return false;
    mCommonBlock = effectListBlock(list, element.blockOffset(EffectListElement::kCommon));
    // Only the low four bits of the third tag count. They go into bits 8-11 and the kind number
    // below them stays: tag 0x23 on the initial kind 0x1B gives 0x31B.
    const u32 emissionType = element.tag(EffectListElement::kThird) & 0xFu;
    mKindBits = (mKindBits & ~(0xFu << ParticleKindBits::kEmissionTypeShift)) |
                (emissionType << ParticleKindBits::kEmissionTypeShift);
    mSeedWord = (mSeedWord & ~(0xFu << ParticleSeedWord::kVolumeShift)) |
                (owner->getParticleVolume() << ParticleSeedWord::kVolumeShift);
    return true;
}

// Keeps the pointer only; the destructor does not free it.
bool cParticleManager::setBuffer(void* buffer) {
    mpBuffer = buffer;
    return true;
}

// With zero or one seed listed, entry 0 is used and no random number is spent on the pick. A
// negative entry asks for a random seed in 0..4095; any other is cut to 16 bits, so 0x12345
// becomes 0x2345. Both counters begin at the same seed.
void cParticleManager::chooseSeed() {
    const bool threadSafe = mpOwner != nullptr && mpOwner->isEventMode();
    const u32 n = mCommonBlock.u8At(CommonBlock::kSeedCount);
    const u32 pick = n >= 2 ? effectRandom(threadSafe) % n : 0;
    s32 s = mCommonBlock.s32At(CommonBlock::kSeeds + 4 * pick);
    if (s < 0)
        s = static_cast<s32>(effectRandom(threadSafe) & 0xFFFu);
    const u32 seed = static_cast<u32>(s) & ParticleSeedWord::kSeedMask;
    mSeedWord = (mSeedWord & ~ParticleSeedWord::kSeedMask) | seed;
    mCounterA = seed;
    mCounterB = seed;
}

// The seed is reread, not redrawn, so a restarted element repeats its sequence of draws.
void cParticleManager::resetRandom() {
    mCounterA = seed();
    mCounterB = seed();
}

void cParticleManager::start() {
    using namespace ParticleKindBits;
    // The enabled, visible and running bits are left alone; restart is what sets them again.
    mState &= ~(ParticleState::kVibrating | ParticleState::kVibrationStopsWithElement |
                ParticleState::kSoundPlaying | ParticleState::kPerStartMask);
    mCommonFlags = mCommonBlock.u32At(CommonBlock::kFlags);

    u32 cullMode = 0;
    // Culling stays off (mode 0) if the owner culls by the list's bounds, the record is too short
    // or its mode is 0. The radius and box then keep their old values, so they mean something only
    // under a non-zero mode. A cull word of 0x00050000 gives mode 5, sphere plus distance.
    const EffectDataView record = subBlock(mCommonBlock, mCommonBlock.u16At(CommonBlock::kCullRecord));
    const u32 recordMode = (mCommonBlock.u32At(CommonBlock::kCullWord) >> 16) & 0xFu;
    if (mpOwner != nullptr && !mpOwner->cullsByListBounds() && record.has(0, CullRecord::kBytes) &&
        recordMode != 0) {
        cullMode = recordMode;
        mCullRadius = record.f32At(CullRecord::kRadius);
        mCullDistanceSq = record.f32At(CullRecord::kDistanceSq);
        mBoxMin = readVec3(record, CullRecord::kBoxMin);
        mBoxMax = readVec3(record, CullRecord::kBoxMax);
    }
    mSeedWord = (mSeedWord & ~(0xFu << ParticleSeedWord::kCullModeShift)) |
                (cullMode << ParticleSeedWord::kCullModeShift);

    // Either the element's flag or the system-wide one is enough. The result is latched here, so a
    // later change of the system flag shows only at the next start.
    const sEffect* effect = sEffect::spInstance;
    const bool squared =
        (mCommonFlags & kSquaredFadeFlag) != 0 || (effect != nullptr && effect->mLifeRateCurveFlag);
    mKindBits = squared ? mKindBits | kSquaredFade : mKindBits & ~kSquaredFade;
    mFrameCounter = 0;

    // Cleared before the branch, because the values below are ORed in and an element without a
    // particle block must end with zeros. A mode word of 0x20003 gives draw mode 3 with the sort
    // pull bit set.
    mKindBits &= ~((0xFu << kDrawModeShift) | kSortPull);
    mSeedWord &= ~(0xFFu << ParticleSeedWord::kBlockByteShift);
    if (!mParticleBlock.empty()) {
        const u32 mode = mParticleBlock.u32At(ParticleBlock::kModeWord);
        mViewMask = mParticleBlock.u8At(ParticleBlock::kViewMask);
        mPrimitiveType =
            static_cast<u8>(primitiveTypeForCode(mParticleBlock.u8At(ParticleBlock::kPrimitiveCode)));
        mKindBits |= (mode & 0xFu) << kDrawModeShift;
        mDrawFlags = mParticleBlock.u32At(ParticleBlock::kDrawFlags);
        mSeedWord |= static_cast<u32>(mParticleBlock.u8At(ParticleBlock::kSeedByte))
                     << ParticleSeedWord::kBlockByteShift;
        if ((mode & kSortPullFlag) != 0)
            mKindBits |= kSortPull;
        const bool omit = mpOwner != nullptr && mpOwner->isTextureOmitMode();
        mLightValue = omit ? 0 : mParticleBlock.u32At(ParticleBlock::kLightValue);
    } else {
        mViewMask = 0;
        mPrimitiveType = kDefaultPrimitiveType;
        mDrawFlags = 0;
        mLightValue = 0;
    }
}

// The stopping bit must go and the initial bits come back, but other state bits survive. The reset
// of the counters is a virtual call, so a kind's override runs too.
void cParticleManager::restart() {
    mState = (mState & ~ParticleState::kStopping) | ParticleState::kInitial;
    mEmitState = 0;
    resetRandom();
}

// In the base, a stop that is not immediate changes nothing.
void cParticleManager::stop(bool immediate) {
    if (immediate)
        mKindBits &= ~ParticleKindBits::kHoldUntilStopped;
}

// Without an owner the last values stay, at first 1.0 and 256.
void cParticleManager::beginFrame() {
    if (mpOwner == nullptr)
        return;
    mTimeFraction = mpOwner->mTimeInterpolationRate;
    mTimeFraction8 = static_cast<u32>(mpOwner->mFrameFraction);
}

// The base holds no particles, so both counts are 0 and the GPU buffer step below has nothing to
// do and succeeds.
u32 cParticleManager::getCapacity() {
    return 0;
}

u32 cParticleManager::getActiveCount() {
    return 0;
}

bool cParticleManager::allocGpuBuffer() {
    return true;
}

Vector4 cParticleManager::slotPosition() const {
    if (mpJointSlot != nullptr)
        return mpJointSlot->position();
    if (mpOwner != nullptr)
        return {mpOwner->mPos.x, mpOwner->mPos.y, mpOwner->mPos.z, 0.0f};
    return {};
}

// Starts the element's sound as well as its vibration, and the sound does not depend on the
// vibration setting.
void cParticleManager::startVibration() {
    const u32 kind = mCommonBlock.u8At(CommonBlock::kVibrationKind);
    sVibration* vibration = sVibration::spInstance;
    if (vibrationEnabled() && kind != 0 && vibration != nullptr) {
        // The two bytes land in separate halves of the word: low 0x12 and high 0x34 give
        // 0x00340012.
        const u32 parameter = mCommonBlock.u8At(CommonBlock::kVibrationParamLow) |
                              (static_cast<u32>(mCommonBlock.u8At(CommonBlock::kVibrationParamHigh)) << 16);
        const u32 pattern = mCommonBlock.u16At(CommonBlock::kVibrationPattern);
        const u32 value = mCommonBlock.u32At(CommonBlock::kVibrationValue);
        rVibration* resource = mpElementInfo != nullptr ? mpElementInfo->mpVibration : nullptr;
        const Vector4 p = slotPosition();
        const Vector3 position{p.x, p.y, p.z, 0.0f};
        uCoord* parent = mpOwner != nullptr ? mpOwner->mpParent : nullptr;
        // Kind 3 follows the parent unit; without a parent it falls back to a fixed position, as
        // kind 2 does. This test has to precede the last branch, which passes the parent on. Kinds
        // above 3 request nothing.
        if (kind == 3 && parent == nullptr)
            mVibrationHandle = vibration->requestAtPosition(pattern, value, position, parameter, resource);
        else if (kind == 1)
            mVibrationHandle = vibration->request(pattern, value, parameter, resource);
        else if (kind == 2)
            mVibrationHandle = vibration->requestAtPosition(pattern, value, position, parameter, resource);
        else if (kind == 3) {
            // The parent's joint the slot follows.
            const s32 joint = mpJointSlot != nullptr ? static_cast<s32>(mpJointSlot->mPrimaryJointNo) : -1;
            mVibrationHandle = vibration->requestOnUnit(pattern, value, parent, joint, parameter, resource);
        }
    }
    // A handle of -1 stands for no vibration. Bit 0 of the stops byte decides whether stopFeedback
    // may end this one early.
    if (mVibrationHandle != -1) {
        mState |= ParticleState::kVibrating;
        if ((mCommonBlock.u8At(CommonBlock::kVibrationStops) & 1u) != 0)
            mState |= ParticleState::kVibrationStopsWithElement;
    }
    if (getSoundResource() != nullptr) {
        mState |= ParticleState::kSoundPlaying;
        // Both halves are stored before the owner is called, since it receives this manager and
        // soundWord is built from them.
        mSoundParam0 = mCommonBlock.u16At(CommonBlock::kSoundParam0);
        mSoundParam1 = mCommonBlock.u16At(CommonBlock::kSoundParam1);
        if (mpOwner != nullptr)
            mpOwner->startSound(this);
    }
}

void cParticleManager::stopFeedback() {
    // A vibration not bound to the element runs out by itself.
    if (vibrationEnabled() && (mState & ParticleState::kVibrationStopsWithElement) != 0) {
        if (sVibration* vibration = sVibration::spInstance)
            vibration->stop(mVibrationHandle);
        mVibrationHandle = -1;
    }
    mState &= ~(ParticleState::kVibrating | ParticleState::kVibrationStopsWithElement);
    // The bit keeps the owner from being asked to stop a sound that was not started, and makes a
    // second call, such as the destructor's, do nothing here.
    if ((mState & ParticleState::kSoundPlaying) != 0) {
        if (mpOwner != nullptr)
            mpOwner->stopSound(this);
        mState &= ~ParticleState::kSoundPlaying;
    }
}

cResource* cParticleManager::getSoundResource() const {
    return mpElementInfo != nullptr ? mpElementInfo->mpSoundRequest : nullptr;
}

TrackClocks cParticleManager::trackClocks(u32 particleAge) const {
    return ownerTrackClocks(mpOwner, mFrameCounter, particleAge);
}

f32 cParticleManager::sampleFloatTrack(const KeyTrack& track, f32 r) const {
    // The leading :: is needed: inside the class the plain name finds this member, not the free
    // function. The particle age defaults to 0, as these tracks belong to the element and not to
    // one particle.
    return ::sampleFloatTrack(trackClocks(), track, r);
}

void cParticleManager::sampleColorTrack(u32& out, const KeyTrack& track, u32 r) const {
    out = ::sampleColorTrack(trackClocks(), track, r);
}

void cParticleManager::sampleVec3Track(Vector4& out, const KeyTrack& track, f32 r0, f32 r1, f32 r2) const {
    out = ::sampleVec3Track(trackClocks(), track, r0, r1, r2);
}
