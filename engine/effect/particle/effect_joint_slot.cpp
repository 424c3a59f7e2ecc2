/*
 * Runs one joint slot of an effect: it binds the slot to a block of effect-list data, draws its
 * random starting values, counts its delay and frames, and builds its rotation, position and
 * scale. A slot is bound first, then allocBuffers and chooseSeed must precede start, which fills
 * those buffers and draws from that counter. After that the timer and spin steps advance the state
 * that the matrix builders sample. An empty block reads as zeros, so start puts neutral values
 * where zero would be wrong.
 */
#include "engine/effect/particle/effect_joint_slot.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/memory/allocator.h"
#include "engine/effect/particle/effect_list_blocks.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/effect_services.h"
#include "engine/effect/particle/track_time.h"
#include "engine/effect/unit/effect_unit.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr u32 kAnimRandomBytes = 32; // two vec4
constexpr u32 kSpinBytes = 48;       // two angle halves and the angular velocity

u32 bits(u32 word, u32 shift) {
    return (word >> shift) & 0xFu;
}

void setBit(u32& word, u32 bit, bool on) {
    word = on ? word | bit : word & ~bit;
}

Vector4 readQuaternion(EffectDataView block, u32 at) {
    return {block.f32At(at), block.f32At(at + 4), block.f32At(at + 8), block.f32At(at + 12)};
}

// The row-vector rotation of a unit quaternion.
Matrix44 quaternionMatrix(const Vector4& q) {
    // Needs a unit quaternion, as nothing is normalised here. A quarter turn about Z, (0, 0,
    // 0.7071, 0.7071), gives row 0 as (0, 1, 0), so X turns to Y.
    const f32 x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix44 m;
    m.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    m.m[0][1] = 2.0f * (x * y + w * z);
    m.m[0][2] = 2.0f * (x * z - w * y);
    m.m[1][0] = 2.0f * (x * y - w * z);
    m.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    m.m[1][2] = 2.0f * (y * z + w * x);
    m.m[2][0] = 2.0f * (x * z + w * y);
    m.m[2][1] = 2.0f * (y * z - w * x);
    m.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    m.m[3][3] = 1.0f;
    return m;
}

Vector3 mirroredAngles(const Vector3& angles, bool mirrored) {
    // Mirroring across the plane x = 0 keeps turns about X and reverses those about Y and Z,
    // whatever the Euler order.
    return mirrored ? Vector3{angles.x, -angles.y, -angles.z, 0.0f} : angles;
}

f32 largestOf(const Vector4& v) {
    return std::max(v.x, std::max(v.y, v.z));
}

} // namespace

void EffectJointSlot::bind(uEffect* owner, EffectDataView block, u32 jointNo, u32 slotIndex, u32 firstFlags) {
    mpOwner = owner;
    mJointBlock = block;
    mJointNo = static_cast<u16>(jointNo);
    mSlotIndex = static_cast<u16>(slotIndex);
    // The pointers are dropped without being freed, so a slot that still holds a buffer needs
    // freeBuffers before it is bound again.
    mpBuffer = nullptr;
    mpAnimRandoms = nullptr;
    mpSpinState = nullptr;
    mBufferBytes = 0;
    // Replaces the low byte only; start() rewrites the fields above it.
    mFlagsA = (mFlagsA & ~0xFFu) | firstFlags;
    mFlagsB &= ~kTimerStateMask;
}

bool EffectJointSlot::init(uEffect* owner, u32 jointNo, u32 slotIndex) {
    const rEffectList* list = owner != nullptr ? owner->mpEffectList : nullptr;
    EffectDataView block;
    if (jointNo != kNoJointNo) {
        // A joint the table does not have would read past it.
        if (list == nullptr || jointNo >= list->mJointNum)
            return false;
        block = effectListBlock(list, list->getJointBlockOffset(jointNo));
    }
    const bool ownerFlag = (block.u32At(JointBlock::kWord1) & (1u << 2)) != 0;
    // kNoJointNo arrives here with an empty block and still succeeds; its owner flag reads as off.
    bind(owner, block, jointNo, slotIndex, ownerFlag ? kActive | kOwnerFlag : kActive);
    return true;
}

void EffectJointSlot::initForUnitGenerator(uEffect* owner) {
    const rEffectList* list = owner != nullptr ? owner->mpEffectList : nullptr;
    const EffectDataView block =
        list != nullptr ? effectListBlock(list, list->mUnitJointOffset) : EffectDataView();
    // Unlike init, this cannot fail: without a list the slot is bound to an empty block.
    bind(owner, block, 0, 0, kActive);
}

KeyTrack EffectJointSlot::track(u32 offsetField) const {
    return KeyTrack::at(mJointBlock, mJointBlock.u16At(offsetField));
}

EffectDataView EffectJointSlot::spinRecord() const {
    return subBlock(mJointBlock, mJointBlock.u16At(JointBlock::kSpinRecord));
}

bool EffectJointSlot::allocBuffers() {
    setBit(mFlagsA, kScaleTrackOn, mJointBlock.u16At(JointBlock::kScaleTrack) != 0);
    setBit(mFlagsA, kOffsetTrackOn, mJointBlock.u16At(JointBlock::kOffsetTrack) != 0);
    setBit(mFlagsA, kRotationTrackOn, mJointBlock.u16At(JointBlock::kRotationTrack) != 0);
    // Either track reserves both vectors, so offset randoms stay at index 0 and rotation randoms
    // at index 1. The scale track needs no space here because its randoms live in mRandomScale.
    const u32 a = (mFlagsA & (kOffsetTrackOn | kRotationTrackOn)) != 0 ? kAnimRandomBytes : 0;
    u32 b = 0;
    if (!spinRecord().empty()) {
        b = kSpinBytes;
        mFlagsA |= kOwnerFlag;
    }
    if (a + b == 0)
        return true;
    // One allocation holds both parts, randoms first. An offset track with spin takes 32 + 48 = 80
    // bytes with the spin state at byte 32; spin alone takes 48 and begins at byte 0.
    void* buffer = uEffect::classAllocator()->allocate(a + b, 16);
    if (buffer == nullptr)
        return false;
    std::memset(buffer, 0, a + b);
    mpBuffer = buffer;
    mpAnimRandoms = a != 0 ? static_cast<Vector4*>(buffer) : nullptr;
    mpSpinState = b != 0 ? reinterpret_cast<Vector4*>(static_cast<u8*>(buffer) + a) : nullptr;
    mBufferBytes = a + b;
    return true;
}

void EffectJointSlot::freeBuffers() {
    // The other two pointers lie inside this allocation and must not be freed themselves. Clearing
    // all three makes a second call harmless.
    if (mpBuffer != nullptr)
        uEffect::classAllocator()->free(mpBuffer);
    mpBuffer = nullptr;
    mpAnimRandoms = nullptr;
    mpSpinState = nullptr;
}

void EffectJointSlot::chooseSeed() {
    s32 s = mJointBlock.s32At(JointBlock::kSeed);
    // A negative seed asks for a random one from 0 to 4095; any other is used as given, so the
    // slot's draws repeat on each start. mSeed keeps just 16 bits: 70000 is stored as 4464, while
    // mCounter gets the full value.
    if (s < 0)
        s = static_cast<s32>(effectRandom(mpOwner != nullptr && mpOwner->isEventMode()) & 0xFFFu);
    mSeed = static_cast<u16>(s);
    mCounter = static_cast<u32>(s);
}

void EffectJointSlot::start() {
    const EffectDataView& jb = mJointBlock;
    const u32 word0 = jb.u32At(JointBlock::kWord0);
    const u32 word1 = jb.u32At(JointBlock::kWord1);
    // Without a joint block the slot sits at the effect: no offset, no turn, scale 1.
    const bool bound = !jb.empty();

    mFlagsA &= ~kAnimatedMask;
    mPrimaryMatrix = identityMatrix();
    mSecondaryMatrix = identityMatrix();

    mPrimaryOffset = readVec3(jb, JointBlock::kPrimaryOffset);
    mPrimaryJointNo = jb.u32At(JointBlock::kPrimaryJointNo);
    mFlagsA = (mFlagsA & ~0xFF00u) | (bits(word0, 8) << 8) | (bits(word0, 20) << 12);

    // The spin state exists only if allocBuffers found a spin record and got its memory; otherwise
    // the block's fixed rotation is used.
    if (mpSpinState != nullptr) {
        const EffectDataView spin = spinRecord();
        s32 s = spin.s32At(JointSpin::kSeed);
        if (s < 0)
            s = static_cast<s32>(effectRandom(mpOwner != nullptr && mpOwner->isEventMode()) & 0xFFFu);
        // The spin draws from its own seed, not the slot's counter.
        f32 v[6];
        for (u32 k = 0; k < 6; ++k) {
            // Each component is a base and a range, 8 bytes apart: k = 4 reads the second velocity
            // pair. Base 1, range 0.5 and a draw of 0.4 give 1.2.
            const u32 at = k < 3 ? JointSpin::kAngle + 8 * k : JointSpin::kVelocity + 8 * (k - 3);
            v[k] = spin.f32At(at) + spin.f32At(at + 4) * EffectRandomTable::floatAt(static_cast<u32>(s) + k);
        }
        mpSpinState[0] = {v[0], v[1], v[2], 0.0f};
        // Equal halves make interpolation yield the starting angles until the first spin step.
        mpSpinState[1] = mpSpinState[0];
        mpSpinState[2] = {v[3], v[4], v[5], 0.0f};
        eulerToQuat(mPrimaryRotation, Vector3{v[0], v[1], v[2], 0.0f}, primaryOrder());
    } else {
        // An empty block would read as four zeros, which is not a unit quaternion, so the identity
        // is put in instead.
        mPrimaryRotation = bound ? readQuaternion(jb, JointBlock::kPrimaryRotation) : Vector4{0, 0, 0, 1};
    }

    mSecondaryOffset = readVec3(jb, JointBlock::kSecondaryOffset);
    mSecondaryJointNo = jb.u32At(JointBlock::kSecondaryJointNo);
    mSecondaryRotation = bound ? readQuaternion(jb, JointBlock::kSecondaryRotation) : Vector4{0, 0, 0, 1};

    // The four-bit fields change places between the block's word and the flags. With the
    // assignment to bits 8-15 above, word0 0x87654321 fills the flags from bit 8 up as 0x875463,
    // leaving the low byte alone.
    mFlagsA = (mFlagsA & 0x0000FFFFu) | (bits(word0, 12) << 16) | (bits(word0, 16) << 20) |
              (bits(word0, 24) << 24) | (bits(word0, 28) << 28);

    const u16 facing = jb.u16At(JointBlock::kCameraFacing);
    // Half 0 becomes the current one. The two spin bits must start out opposite, because stepSpin
    // flips them together.
    mFlagsB &= ~(kSpinCurrent | kMirrored);
    mFlagsB |= kSpinOther;
    setBit(mFlagsB, kSecondary, (word1 & (1u << 4)) != 0);
    setBit(mFlagsB, kOffsetScaled, (word1 & (1u << 5)) != 0);
    setBit(mFlagsB, kMirrorAllowed, (word1 & (1u << 0)) != 0);
    setBit(mFlagsB, kBlockFlag, (word1 & (1u << 1)) != 0);
    // Facing value 1 sets only kFaceCamera; 2 and 3 set kTurnToCamera as well.
    setBit(mFlagsB, kFaceCamera, (facing & 3u) != 0);
    setBit(mFlagsB, kTurnToCamera, (facing & 2u) != 0);

    mFrameCounter = 0;

    if (jb.u16At(JointBlock::kScaleTrack) != 0) {
        mFlagsA |= kScaleTrackOn;
        // With a track these are raw draws handed to its sampling; without one, the else branch
        // stores finished factors. Both branches draw three numbers, so later draws do not depend
        // on which was taken.
        for (f32& r : mRandomScale)
            r = EffectRandomTable::nextFloat(mCounter);
    } else {
        for (u32 i = 0; i < 3; ++i) {
            const u32 at = JointBlock::kRandomScale + 8 * i;
            const f32 draw = EffectRandomTable::nextFloat(mCounter);
            // The number is drawn even for an unbound slot, whose scale is 1 because a zero read
            // would collapse it.
            mRandomScale[i] = bound ? jb.f32At(at) + jb.f32At(at + 4) * draw : 1.0f;
        }
    }
    // Scale, offset, rotation and delay draw from mCounter in this order. Moving a block would
    // change what a given seed produces.
    if (jb.u16At(JointBlock::kOffsetTrack) != 0) {
        mFlagsA |= kOffsetTrackOn;
        if (mpAnimRandoms != nullptr)
            for (f32* r : {&mpAnimRandoms[0].x, &mpAnimRandoms[0].y, &mpAnimRandoms[0].z})
                *r = EffectRandomTable::nextFloat(mCounter);
    }
    if (jb.u16At(JointBlock::kRotationTrack) != 0) {
        mFlagsA |= kRotationTrackOn;
        if (mpAnimRandoms != nullptr)
            for (f32* r : {&mpAnimRandoms[1].x, &mpAnimRandoms[1].y, &mpAnimRandoms[1].z})
                *r = EffectRandomTable::nextFloat(mCounter);
    }

    u32 delay = (mpOwner != nullptr ? mpOwner->mWaitFrame : 0u) + jb.u16At(JointBlock::kDelayBase);
    // The range is inclusive, hence the + 1: range 4 adds 0 to 4 frames. Owner wait 10, base 5 and
    // a drawn integer of 13 give 10 + 5 + 13 % 5 = 18.
    if (const u16 range = jb.u16At(JointBlock::kDelayRange); range != 0)
        delay += EffectRandomTable::nextInteger(mCounter) % (static_cast<u32>(range) + 1u);
    mDelay = static_cast<u16>(delay);
}

void EffectJointSlot::stepTimer() {
    switch (timerState()) {
    case kTimerNotStarted:
        mFrameCounter = 0;
        mDelayLeft = mDelay;
        mFlagsB = (mFlagsB & ~kTimerStateMask) | kTimerDelaying;
        // The first call also counts as a delay step. Delay 2 is used up by calls one and two, and
        // call three starts running with mFrameCounter at 1; delay 0 starts running on the first
        // call.
        [[fallthrough]];
    case kTimerDelaying:
        if (mDelayLeft != 0) {
            --mDelayLeft;
        } else {
            mFlagsB = (mFlagsB & ~kTimerStateMask) | kTimerRunning;
            ++mFrameCounter;
        }
        break;
    case kTimerRunning:
        ++mFrameCounter;
        break;
    // In the remaining states both counters stand still.
    default:
        break;
    }
}

Vector4* EffectJointSlot::spinHalf(bool current) const {
    if (mpSpinState == nullptr)
        return nullptr;
    // A set kSpinCurrent names half 1 as current, a clear one half 0.
    const bool half1 = (mFlagsB & kSpinCurrent) != 0;
    return &mpSpinState[(current ? half1 : !half1) ? 1 : 0];
}

void EffectJointSlot::stepSpin() {
    // Flipping first turns the last result into the previous half and frees the older one for
    // writing. The bits flip even without spin state, so they stay opposite.
    mFlagsB ^= kSpinCurrent | kSpinOther;
    if (mpSpinState == nullptr)
        return;
    Vector4& now = *spinHalf(true);
    const Vector4& before = *spinHalf(false);
    Vector4& velocity = mpSpinState[2];
    now = {before.x + velocity.x, before.y + velocity.y, before.z + velocity.z, 0.0f};
    const f32 damping = spinRecord().f32At(JointSpin::kDamping);
    // Damped after the move, so it acts from the next step on. Angle 1, velocity 0.5 and damping
    // 0.5 give 1.5, then 1.75.
    velocity = {velocity.x * damping, velocity.y * damping, velocity.z * damping, 0.0f};
}

u32 EffectJointSlot::selectTrackTime(const KeyTrack& track) const {
    return selectGeneratorTrackTime(ownerTrackClocks(mpOwner, mFrameCounter), track);
}

void EffectJointSlot::sampleVec3Track(Vector4& out, const KeyTrack& track, const f32 randoms[3]) const {
    // The leading :: picks the free function; the member of the same name would hide it.
    out = ::sampleVec3Track(ownerTrackClocks(mpOwner, mFrameCounter), track, randoms[0], randoms[1],
                            randoms[2]);
    out.w = 0.0f;
}

void EffectJointSlot::rotationOf(Matrix44& out, const Vector4& quaternion, u32 order) const {
    if (!isMirrored()) {
        out = quaternionMatrix(quaternion);
        return;
    }
    // Mirroring turns the angles, not the quaternion.
    Vector3 angles;
    // Splitting and rebuilding must use the same order, or the rotation would change even before
    // the signs are flipped. The order has no effect on the unmirrored path.
    quatToEulerOrder(angles, quaternion, order);
    eulerToMatrix(out, mirroredAngles(angles, true), order);
}

void EffectJointSlot::buildPrimaryMatrix(Matrix44& rotation, Vector4& position) {
    const Vector3 ownerScale = mpOwner != nullptr ? mpOwner->mScale : Vector3{1.0f, 1.0f, 1.0f, 0.0f};
    // Updates the slot's scale as well as the outputs. Tracks and the running spin are not
    // consulted; a spinning slot gets its starting angles through mPrimaryRotation.
    mScale = {ownerScale.x * mRandomScale[0], ownerScale.y * mRandomScale[1], ownerScale.z * mRandomScale[2],
              0.0f};
    mUniformScale = largestOf(mScale);
    position = {mPrimaryOffset.x, mPrimaryOffset.y, mPrimaryOffset.z, 0.0f};
    rotationOf(rotation, mPrimaryRotation, primaryOrder());
}

void EffectJointSlot::buildSecondaryMatrix(Matrix44& rotation, Vector4& position) const {
    // Leaves mScale alone, so the scale from the last primary or animated build stays in force.
    position = {mSecondaryOffset.x, mSecondaryOffset.y, mSecondaryOffset.z, 0.0f};
    rotationOf(rotation, mSecondaryRotation, secondaryOrder());
}

void EffectJointSlot::buildAnimatedMatrix(Matrix44& rotation, Vector4& position, f32 fraction) {
    const Vector3 ownerScale = mpOwner != nullptr ? mpOwner->mScale : Vector3{1.0f, 1.0f, 1.0f, 0.0f};
    Vector4 factors{mRandomScale[0], mRandomScale[1], mRandomScale[2], 0.0f};
    // The sampled values replace the factors, with mRandomScale passed as the track's randoms; the
    // owner's scale multiplies either result.
    if ((mFlagsA & kScaleTrackOn) != 0)
        sampleVec3Track(factors, track(JointBlock::kScaleTrack), mRandomScale);
    mScale = {ownerScale.x * factors.x, ownerScale.y * factors.y, ownerScale.z * factors.z, 0.0f};
    mUniformScale = largestOf(mScale);

    // The flag can be on while the buffer is missing after a failed allocation, so both are tested
    // and the fixed offset is the fallback.
    if ((mFlagsA & kOffsetTrackOn) != 0 && mpAnimRandoms != nullptr) {
        const f32 r[3] = {mpAnimRandoms[0].x, mpAnimRandoms[0].y, mpAnimRandoms[0].z};
        sampleVec3Track(position, track(JointBlock::kOffsetTrack), r);
    } else {
        position = {mPrimaryOffset.x, mPrimaryOffset.y, mPrimaryOffset.z, 0.0f};
    }

    // A rotation track takes precedence over spin, and spin over the fixed rotation.
    if ((mFlagsA & kRotationTrackOn) != 0 && mpAnimRandoms != nullptr) {
        const f32 r[3] = {mpAnimRandoms[1].x, mpAnimRandoms[1].y, mpAnimRandoms[1].z};
        Vector4 angles;
        sampleVec3Track(angles, track(JointBlock::kRotationTrack), r);
        eulerToMatrix(rotation, mirroredAngles(Vector3{angles.x, angles.y, angles.z, 0.0f}, isMirrored()),
                      primaryOrder());
    } else if (mpSpinState != nullptr) {
        const Vector4& now = *spinHalf(true);
        const Vector4& before = *spinHalf(false);
        // Fraction 0 gives the previous step and 1 the current one; from 1 to 1.5, a fraction of
        // 0.5 gives 1.25. stepSpin never wraps the angles, so no jump at a full turn needs
        // handling.
        const Vector3 angles{before.x + (now.x - before.x) * fraction,
                             before.y + (now.y - before.y) * fraction,
                             before.z + (now.z - before.z) * fraction, 0.0f};
        eulerToMatrix(rotation, mirroredAngles(angles, isMirrored()), primaryOrder());
    } else {
        rotationOf(rotation, mPrimaryRotation, primaryOrder());
    }
}

Matrix44& EffectJointSlot::getScaledFrameMatrix(Matrix44& out) const {
    out = mPrimaryMatrix;
    const f32 scales[3] = {mScale.x, mScale.y, mScale.z};
    // Scales along the frame's own axes and leaves row 3, the position, as it is. Scale (2, 1, 1)
    // turns row 0 (0, 1, 0, 0) into (0, 2, 0, 0). mScale must already hold the result of a primary
    // or animated build.
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c)
            out.m[r][c] *= scales[r];
    return out;
}
