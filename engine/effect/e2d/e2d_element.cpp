/*
 * Runs one emitter of a 2D particle effect: it decides how many particles are born in a step, then
 * moves, fades and retires the live ones. init() carves the caller's buffer into a pool of
 * equal-sized records, start() binds the element to its resource data and checks that the records
 * are big enough, and update() then does the work of a step. Records travel between a free list
 * and an active list, and their life and motion parts are read according to the element's kind
 * numbers. Random draws share one cursor that is set back to the seed, so the order of draws is
 * part of the result. restart() and requestFinish() steer the schedule state in the flags word,
 * which emitCount() walks through.
 */
#include "engine/effect/e2d/e2d_element.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/e2d/e2d_resource.h"
#include "engine/effect/e2d/e2d_unit.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/key_track.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/material/material.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// Schedule states of the flags word's bits 16-23.
enum : u32 {
    // Zero has to stay the reset state: restart() rewinds the schedule simply by clearing these
    // bits.
    kE2DScheduleReset = 0,
    kE2DScheduleDelay = 1,
    kE2DScheduleBurstStart = 2,
    kE2DScheduleBurst = 3,
    kE2DSchedulePause = 4,
    kE2DScheduleDone = 5,
};

// A full turn is 4096 steps, so an angle of pi/2 becomes step 1024.
constexpr f32 kE2DSineStepsPerRadian = 4096.0f / (2.0f * std::numbers::pi_v<f32>);
constexpr f32 kE2DMinDirectionLength = 1.1920929e-7f;

// The engine's sine table for spawn shapes and motion angles.
void e2dTableSinCos(f32 angle, f32* s, f32* c) {
    // The cosine is read from the same table a quarter of its size further on. The mask wraps that
    // index back into the table, which works only while the table size is a power of two.
    const u32 index = sineTableIndex(angle * kE2DSineStepsPerRadian);
    *s = sineTable[index];
    *c = sineTable[(index + kSineTableSize / 4) & (kSineTableSize - 1)];
}

Float2 e2dNormalized(Float2 v) {
    const f32 length = std::sqrt(v.x * v.x + v.y * v.y);
    // A vector too short to divide by comes back unchanged, so callers can get a zero or tiny
    // vector here instead of one of length 1.
    if (length < kE2DMinDirectionLength)
        return v;
    return {v.x / length, v.y / length};
}

// The pool's two doubly linked lists (live particles in birth order, free records).
void e2dAppend(Effect2DParticle* p, Effect2DParticle*& head, Effect2DParticle*& tail) {
    // The record must not be in a list at this point, because both of its links are overwritten.
    // Appending at the tail is what keeps the active list in birth order.
    p->mpNext = nullptr;
    p->mpPrev = tail;
    if (tail != nullptr)
        tail->mpNext = p;
    else
        head = p;
    tail = p;
}

// The head and tail passed in must belong to the list that holds the record: at either end of the
// list they are rewritten from the record's neighbours.
void e2dUnlink(Effect2DParticle* p, Effect2DParticle*& head, Effect2DParticle*& tail) {
    if (p->mpPrev != nullptr)
        p->mpPrev->mpNext = p->mpNext;
    else
        head = p->mpNext;
    if (p->mpNext != nullptr)
        p->mpNext->mpPrev = p->mpPrev;
    else
        tail = p->mpPrev;
    p->mpNext = p->mpPrev = nullptr;
}

} // namespace

// ---- random draws ----

u32 Effect2DElement::nextInt() {
    return EffectRandomTable::nextInteger(mRandomCursor);
}

f32 Effect2DElement::nextFloat() {
    return EffectRandomTable::nextFloat(mRandomCursor);
}

// Reads a base and a range stored as two neighbouring 16-bit values. A range of 0 returns the base
// without drawing, so such a field does not shift the draws that follow it.
u32 Effect2DElement::randomU16(EffectDataView block, u32 offset) {
    const u16 base = block.u16At(offset);
    const u16 range = block.u16At(offset + 2);
    return range == 0 ? base : randomIntRange(base, range, nextInt());
}

u32 Effect2DElement::randomU8(EffectDataView block, u32 offset) {
    const u32 base = block.u8At(offset);
    const u32 range = block.u8At(offset + 1);
    // The range is inclusive: base 3 with range 2 gives 3, 4 or 5.
    return range == 0 ? base : base + nextInt() % (range + 1);
}

// Unlike the integer versions this draws even when the range is 0, so a fixed value still takes
// its place in the draw order.
f32 Effect2DElement::randomF32(EffectDataView block, u32 offset) {
    return block.f32At(offset) + nextFloat() * block.f32At(offset + 4);
}

// ---- lifecycle ----

void Effect2DElement::init(uEffect2D* owner, u32 capacity, u32 recordSize, u8* buffer) {
    *this = Effect2DElement();
    mpOwner = owner;
    mCapacity = static_cast<u16>(capacity);
    mRecordSize = static_cast<u16>(recordSize);
    mpBuffer = buffer;
    // Without a buffer, or with records too small for the common particle header, the pool stays
    // empty. takeFree() then returns null and nothing is born.
    if (buffer == nullptr || recordSize < sizeof(Effect2DParticle))
        mCapacity = 0;
    for (u32 i = 0; i < mCapacity; ++i) {
        // Records are addressed by the byte stride, not by the size of the struct, because the
        // extra, life and motion parts share the record with the header.
        auto* p = reinterpret_cast<Effect2DParticle*>(buffer + static_cast<size_t>(i) * recordSize);
        p->mPoolIndex = static_cast<u16>(i);
        p->mFlags = 0;
        e2dAppend(p, mpFreeHead, mpFreeTail);
    }
}

// Binds the element to entry `index` of the owner's resource. The active bits are set at the very
// end, after the checks on the resource, the blocks, the materials and the record size have
// passed.
bool Effect2DElement::start(u32 index, u32 slot) {
    const rEffect2D* resource = mpOwner != nullptr ? mpOwner->getEffect2D() : nullptr;
    if (resource == nullptr || resource->mpElementInfoList == nullptr || index >= resource->mElementInfoNum)
        return false;
    mpBinding = &resource->mpElementInfoList[index];
    if (!mpBinding->isClean())
        return false;

    mSlot = static_cast<u16>(slot);
    mIndex = static_cast<u16>(index);
    mBody = resource->body();
    const Effect2DElementEntry entry = Effect2DElementEntry::read(mBody, index);
    mEmitterKind = entry.kind(Effect2DElementEntry::kEmitter);
    mParticleKind = entry.kind(Effect2DElementEntry::kParticle);
    mLifeKind = entry.kind(Effect2DElementEntry::kLife);
    mMotionKind = entry.kind(Effect2DElementEntry::kMotion);
    mEmitter = entry.block(mBody, Effect2DElementEntry::kEmitter);
    mParticleBlock = entry.block(mBody, Effect2DElementEntry::kParticle);
    mLife = entry.block(mBody, Effect2DElementEntry::kLife);
    mMotion = entry.block(mBody, Effect2DElementEntry::kMotion);
    if (mEmitter.empty() || mParticleBlock.empty())
        return false;
    // Without its block a life kind has nothing to fade by: the particle lives unfaded. The record
    // keeps the kind's room, as the unit sized it.
    if (mLife.empty())
        mLifeKind = 0;

    // One material that the effect system does not count as standard is enough to refuse the whole
    // element.
    if (mParticleKind == static_cast<u8>(Effect2DKind::Model)) {
        rModel* model = mpBinding->model();
        const sEffect* effect = sEffect::spInstance;
        if (model != nullptr && effect != nullptr)
            for (u32 i = 0; i < model->mMaterialNum; ++i)
                if (!effect->isStandardMaterial(model->getMaterial(i)))
                    return false;
    }

    mDrawFlags = mEmitter.u32At(E2DEmitter::kDrawFlags);
    Effect2DRecordLayout layout;
    // The pool was cut before the layout was known here, so the layout must fit the existing
    // record size. Otherwise the life and motion parts of one record would reach into the next.
    if (!effect2DRecordLayout(entry, mParticleBlock, &layout) || layout.total() > mRecordSize)
        return false;
    mExtraOffset = static_cast<u16>(layout.extraOffset());
    mLifeOffset = static_cast<u16>(layout.lifeOffset());
    // The motion offset shares the flags word with the schedule and the option bits, so it is
    // masked in, and later code changes the other bits without touching it.
    mFlags = (mFlags & ~kFlagsMotionOffsetMask) | (layout.motionOffset() & kFlagsMotionOffsetMask);

    resetStartState();

    // Kinds 1 to 3 need working memory for drawing, which depends on the point count and on the
    // subdivision count in the high four bits of the mode byte. The test for n being 0 also keeps
    // n - 1 from wrapping round.
    if (mParticleKind >= 1 && mParticleKind <= 3) {
        const bool line = mParticleKind == 3;
        const u32 n = mParticleBlock.u8At(line ? E2DParticle::kLinePoints : E2DParticle::kStripPoints);
        const u32 s = mParticleBlock.u8At(line ? E2DParticle::kLineMode : E2DParticle::kStripMode) >> 4;
        u32 bytes = 0;
        if (n != 0) {
            if (s == 0) {
                bytes = effect2DAlign16(8 * n) + effect2DAlign16(64 * n);
            } else {
                // Between two neighbouring points s extra ones are inserted: 4 points with s = 2
                // give 4 + 2 * 3 = 10.
                const u32 c = n + s * (n - 1);
                bytes = effect2DAlign16(8 * n) + effect2DAlign16(8 * c) + effect2DAlign16(64 * c);
            }
        }
        // The owner is told the need of this element, which is 0 when there are no points.
        mpOwner->raiseDrawWorkSize(bytes);
    }
    mState |= kActiveBits;
    return true;
}

// Sets up what holds for a whole run: seed, start delay, rotation, pass flags and colours.
// restart() does not come through here, so a restarted element keeps all of these.
void Effect2DElement::resetStartState() {
    // A seed of 0 or more is taken from the data and makes the draws repeatable. A negative one
    // asks the effect system for a number from 0 to 4095, or falls back to 0 when there is no
    // effect system.
    const s32 seed = mEmitter.s32At(E2DEmitter::kSeed);
    if (seed >= 0)
        mSeed = static_cast<u16>(seed);
    else
        mSeed = sEffect::spInstance != nullptr
                    ? static_cast<u16>(sEffect::spInstance->random(mpOwner->eventMode()) & 0xFFFu)
                    : 0;
    // Exactly one of the two alternate bits is set from here on. update() flips both before doing
    // anything else, so the first step runs with A set.
    mFlags = (mFlags & ~kFlagsAlternateA) | kFlagsAlternateB;
    mState &= static_cast<u16>(~(kStateCountTrack | kStateShapeTrack));
    mRandomCursor = mSeed;
    if ((mEmitter.u16At(E2DEmitter::kSequenceMode) & 1u) != 0)
        mFlags |= kFlagsSequenceBySteps;
    else
        mFlags &= ~kFlagsSequenceBySteps;

    // The delay is drawn before the rotation. Swapping the two would change both values for a
    // given seed whenever the delay has a range.
    mStartDelay = static_cast<u16>(randomU16(mEmitter, E2DEmitter::kStartDelay));

    mEmissionTime = 0;
    const f32 angle = randomF32(mEmitter, E2DEmitter::kRotation);
    const f32 c = std::cos(angle);
    const f32 s = std::sin(angle);
    // The rows hold the rotated axes, for use with row vectors as in spawnPosition(). At a quarter
    // turn the local point (1, 0) lands on (0, 1).
    mRotation = identityMatrix();
    mRotation.m[0][0] = c;
    mRotation.m[0][1] = s;
    mRotation.m[1][0] = -s;
    mRotation.m[1][1] = c;
    mWorldPosition = Vector4{};
    mBasePosition = {mpOwner->mScreenPos.x + mEmitter.f32At(E2DEmitter::kOffset),
                     mpOwner->mScreenPos.y + mEmitter.f32At(E2DEmitter::kOffset + 4)};

    if (mEmitter.u32At(E2DEmitter::kCountTrack) != 0) {
        mState |= kStateCountTrack;
        // Drawn once per start and reused for every sample of the count track, so the count
        // follows one curve between the track's limits instead of jumping from step to step.
        mCountRandom = nextInt();
    }
    if (mEmitter.u32At(E2DEmitter::kShapeTrack) != 0)
        mState |= kStateShapeTrack;

    // Bits 8 to 11 of the colour mode word are copied into the flags word; the low byte of the
    // same field is kept separately in mColorMode.
    mFlags = (mFlags & ~kFlagsColorHookMask) |
             (((mParticleBlock.u32At(E2DParticle::kColorMode) >> 8) & 0xFu) << kFlagsColorHookShift);

    // The pass flags of each target from its settings word.
    const u16 passRecord = mParticleBlock.u16At(E2DParticle::kPassRecord);
    const bool firstVariant =
        passRecord != 0 && mParticleBlock.from(passRecord).u32At(E2DPassRecord::kVariant) == 1;
    const bool forced = mpOwner->forcedFlag();
    // There is room for three targets. Slots past the owner's target count get flags of 0.
    const u32 targets = std::min<u32>(mpOwner->targetCount(), 3);
    for (u32 i = 0; i < 3; ++i) {
        u32 flags = 0;
        if (i < targets) {
            // The settings words lie 8 bytes apart. As an example, 0x12 gives 0x40 because bit 0
            // is clear, 0x1 for bit 1 and 0x200001 for bit 4, together 0x200041. With the owner's
            // forced flag the bit 4 part is dropped and 0x8 is added, which gives 0x49.
            const u32 w = mParticleBlock.u32At(E2DParticle::kTargetSettings + 8 * i);
            if ((w & 0x1u) == 0)
                flags |= 0x40u;
            if ((w & 0x2u) != 0)
                flags |= 0x1u;
            if ((w & 0x4u) != 0)
                flags |= 0x2u;
            if ((w & 0x8u) != 0 || forced)
                flags |= 0x8u;
            if ((w & 0x10u) != 0 && !forced)
                flags |= 0x200001u;
            if ((w & 0x40u) != 0)
                flags |= 0x4u;
            if ((w & 0x20u) != 0)
                flags |= firstVariant ? 0x20000000u : 0x40000000u;
        }
        mPassFlags[i] = flags;
    }

    mColorMode = mParticleBlock.u8At(E2DParticle::kColorMode);
    mColorPair1[0] = mParticleBlock.u32At(E2DParticle::kColorPair1);
    mColorPair1[1] = mParticleBlock.u32At(E2DParticle::kColorPair1 + 4);
    // Offset 0 stands for no second colour pair, in which case mColorPair2 is left as it was.
    // Where the pair lies and which option enables it depend on the particle kind.
    u32 pair2 = 0;
    if (mParticleKind == 1 && (mParticleBlock.u32At(E2DParticle::kRibbonOptions) & 0xFu) != 0)
        pair2 = E2DParticle::kColorPair2;
    else if (mParticleKind == 2 && (mParticleBlock.u8At(E2DParticle::kStripColorB) & 0xFu) != 0)
        pair2 = E2DParticle::kColorPair2;
    else if (mParticleKind == 3 && (mParticleBlock.u8At(E2DParticle::kLineColorB) & 0xFu) != 0)
        pair2 = E2DParticle::kLineColorPair2;
    if (pair2 != 0) {
        mColorPair2[0] = mParticleBlock.u32At(pair2);
        mColorPair2[1] = mParticleBlock.u32At(pair2 + 4);
    }

    resetEmission();
}

// Prepares a new pass through the schedule. start() reaches it through resetStartState(), and
// restart() calls it directly.
void Effect2DElement::resetEmission() {
    // Going back to the seed makes a restart repeat the same draws. It also means that the draws
    // for delay and rotation do not shift the ones used for emission.
    mRandomCursor = mSeed;
    mBurstAccumulator = 0.0f;
    mPauseAccumulator = 0.0f;
    // A stepped length with a negative step walks downwards, so its accumulator begins at the full
    // range instead of at 0.
    if (mEmitterKind == 1) {
        if (mEmitter.f32At(E2DEmitter::kBurstStep) < 0.0f)
            mBurstAccumulator = mEmitter.u16At(E2DEmitter::kBurstLength + 2);
        if (mEmitter.f32At(E2DEmitter::kPauseStep) < 0.0f)
            mPauseAccumulator = mEmitter.u16At(E2DEmitter::kPause + 2);
    }
    // For the ramp lives, bit 0 of the hold word says whether the hold is kept. The other bits of
    // that word are a track offset, see birthLife(). The remaining life kinds keep their hold
    // until it is released.
    const bool keepHold = (mLifeKind >= 1 && mLifeKind <= 2) || (mLifeKind >= 5 && mLifeKind <= 6)
                              ? (mLife.u16At(E2DLife::kHoldWord) & 1u) != 0
                              : true;
    mFlags = keepHold ? (mFlags | kFlagsKeepHold) : (mFlags & ~kFlagsKeepHold);
}

void Effect2DElement::restart() {
    // A finished element emits again, so its finished bit goes with the schedule.
    mState = static_cast<u16>((mState | kActiveBits) & ~kStateFinished);
    // A cleared schedule is the reset state, so the next emitCount() zeroes the counters and waits
    // out the start delay again. Particles that are still alive are not touched.
    mFlags &= ~(0xFFu << kFlagsScheduleShift);
    resetEmission();
}

// Stops emission but leaves live particles to run out their lives. update() clears the active bits
// once it finds none left to process.
void Effect2DElement::requestFinish() {
    mState |= kStateFinished;
    mFlags = (mFlags & ~(0xFFu << kFlagsScheduleShift)) | (kE2DScheduleDone << kFlagsScheduleShift);
}

void Effect2DElement::freeAllParticles() {
    // The loop ends because release() moves the head of the active list to its successor.
    while (mpActiveHead != nullptr)
        release(mpActiveHead);
}

void Effect2DElement::follow() {
    if (mpOwner == nullptr)
        return;
    if (mpOwner->worldPosMode()) {
        const s32 joint = mEmitter.s32At(E2DEmitter::kJoint);
        const Matrix44* m =
            mpOwner->mpParent != nullptr && joint >= 0 ? mpOwner->mpParent->getJointMatrix(joint) : nullptr;
        // Without a parent, a valid joint number or a joint matrix, the element falls back to the
        // owner's own position.
        if (m != nullptr)
            mWorldPosition = {m->m[3][0], m->m[3][1], m->m[3][2], 0.0f};
        else
            mWorldPosition = {mpOwner->mPos.x, mpOwner->mPos.y, mpOwner->mPos.z, 0.0f};
    }
    mBasePosition = {mpOwner->mScreenPos.x + mEmitter.f32At(E2DEmitter::kOffset),
                     mpOwner->mScreenPos.y + mEmitter.f32At(E2DEmitter::kOffset + 4)};
}

// In world position mode follow() sets the position anew, so a shift made here lasts until the
// next follow().
void Effect2DElement::shiftAnchor(const Vector3& offset) {
    mWorldPosition.x += offset.x;
    mWorldPosition.y += offset.y;
    mWorldPosition.z += offset.z;
}

u32 Effect2DElement::liveCount() const {
    u32 n = 0;
    for (const Effect2DParticle* p = mpActiveHead; p != nullptr; p = p->mpNext)
        ++n;
    return n;
}

Effect2DParticle* Effect2DElement::takeFree() {
    Effect2DParticle* p = mpFreeHead;
    if (p == nullptr)
        return nullptr;
    // Records are taken from the head of the free list and given back at its tail, so the one that
    // has been free longest is reused first.
    e2dUnlink(p, mpFreeHead, mpFreeTail);
    e2dAppend(p, mpActiveHead, mpActiveTail);
    return p;
}

// The record must be in the active list. Its values stay as they are until initParticle() clears
// them for the next birth.
void Effect2DElement::release(Effect2DParticle* p) {
    e2dUnlink(p, mpActiveHead, mpActiveTail);
    p->mFlags &= ~kE2DInActiveList;
    e2dAppend(p, mpFreeHead, mpFreeTail);
}

// ---- the step ----

bool Effect2DElement::update() {
    // Births come before the loop over the particles, so a new particle is already moved and aged
    // once in the step that created it.
    mFlags ^= kFlagsAlternateA | kFlagsAlternateB;

    const u32 count = emitCount();
    for (u32 i = 0; i < count; ++i) {
        // Numbered by steps, particles born together share one number. Otherwise each birth gets
        // its own. spawnPosition() uses the number to spread particles evenly over a shape.
        const u32 sequence = (mFlags & kFlagsSequenceBySteps) != 0 ? mEmittingSteps : mEmitted;
        Effect2DParticle* p = takeFree();
        // With an empty pool the birth is dropped. mEmitted does not advance for it, so the
        // numbering has no gaps.
        if (p == nullptr)
            continue;
        // Must be set before initParticle(), which carries the number across its clearing of the
        // record.
        p->mSequence = static_cast<u16>(sequence);
        initParticle(p);
        ++mEmitted;
    }
    if (count > 0)
        ++mEmittingSteps;

    mProcessed = 0;
    Effect2DParticle* p = mpActiveHead;
    while (p != nullptr) {
        // Fetched first, because release() puts the record into the free list and overwrites its
        // link.
        Effect2DParticle* next = p->mpNext;
        // Toggling both slot bits swaps the position that is written with the one that is read.
        // The mask drops the low 16 bits, so whatever is recorded there lasts for one step.
        p->mFlags = ((p->mFlags ^ (kE2DWriteSlot | kE2DReadSlot)) & 0xFFFF0000u);
        // The motion adds to the written position, so it has to start from the previous step's
        // result, not from the one before that.
        p->mPosition[p->writeSlot()] = p->mPosition[p->readSlot()];
        ++p->mAge;
        // The first part to report the end skips the rest. Motion runs first, so the life and kind
        // steps see flags the motion has just set.
        const bool alive = stepMotion(p) && stepLife(p) && stepKind(p);
        if (!alive)
            release(p);
        ++mProcessed;
        p = next;
    }

    updatePassRecord();

    // Particles that died in this step were counted too. A finished element whose last particle
    // dies now therefore returns true once more and goes inactive on the next update.
    if (mProcessed > 0)
        return true;
    if ((mState & kStateFinished) != 0) {
        mState &= static_cast<u16>(~kActiveBits);
        return false;
    }
    return true;
}

// Advances the schedule by one step and returns how many particles to create. The states are
// tested in order with no else between them, so a single call can pass from reset through an empty
// delay straight into the first burst.
u32 Effect2DElement::emitCount() {
    const bool single = mEmitterKind == 0;
    u32 state = scheduleState();
    u32 count = 0;
    // Changes the local copy along with the flags, so that the tests further down see the new
    // state in the same call.
    const auto setState = [this, &state](u32 s) {
        state = s;
        mFlags = (mFlags & ~(0xFFu << kFlagsScheduleShift)) | (s << kFlagsScheduleShift);
    };
    const auto end = [this, &setState] {
        mState |= kStateFinished;
        setState(kE2DScheduleDone);
    };
    // A stepped length walks through [base, base + range]; otherwise it is drawn.
    const auto steppedLength = [this](u32 pair, u32 stepWord, f32* accumulator) -> u32 {
        // With base 10, range 4 and step 2 the lengths are 10, 12, 14 and then 14 again: once past
        // the end, the accumulator stops moving. A step of -2 starts at 14 and settles at 10.
        const f32 step = mEmitter.f32At(stepWord);
        if (mEmitterKind != 1 || step == 0.0f)
            return randomU16(mEmitter, pair);
        const s32 base = mEmitter.u16At(pair);
        const s32 top = base + mEmitter.u16At(pair + 2);
        const s32 m = static_cast<s32>(*accumulator + static_cast<f32>(base));
        if (m < base)
            return static_cast<u32>(base);
        if (m > top)
            return static_cast<u32>(top);
        *accumulator += step;
        return static_cast<u32>(m);
    };
    const auto closeBurst = [this, &setState, &end] {
        // A count of 0 means bursts without end. A drawn count never gets back to that meaning,
        // because counting down to 0 finishes the element: 3 goes to 2, to 1, and then ends.
        if (mBurstsLeft == 0) {
            setState(kE2DScheduleBurstStart);
            return;
        }
        --mBurstsLeft;
        if (mBurstsLeft == 0)
            end();
        else
            setState(kE2DScheduleBurstStart);
    };

    if (state == kE2DScheduleReset) {
        mEmissionTime = 0;
        mEmittingSteps = 0;
        mEmitted = 0;
        mCountdown = mStartDelay;
        setState(kE2DScheduleDelay);
    }
    if (state == kE2DScheduleDelay) {
        // A delay of 2 returns nothing on two calls and emits on the third. The emission clock
        // stands still meanwhile.
        if (mCountdown > 0) {
            --mCountdown;
            return 0;
        }
        mBurstsLeft = static_cast<u16>(single ? 1 : randomU16(mEmitter, E2DEmitter::kBursts));
        setState(kE2DScheduleBurstStart);
    }
    if (state == kE2DScheduleBurstStart) {
        mCountdown = static_cast<u16>(
            single ? 1 : steppedLength(E2DEmitter::kBurstLength, E2DEmitter::kBurstStep, &mBurstAccumulator));
        setState(kE2DScheduleBurst);
        // A burst of no steps emits once and closes at its first count.
        if (mCountdown == 0)
            mCountdown = 1;
    }
    if (state == kE2DScheduleBurst) {
        if (single) {
            count = 1;
        } else if ((mState & kStateCountTrack) != 0) {
            const KeyTrack track = KeyTrack::at(mEmitter, mEmitter.u32At(E2DEmitter::kCountTrack));
            // The negative values a track may give are raised to 0, since they would turn into
            // huge counts as unsigned numbers. The clock is advanced after this, so the first
            // burst step samples time 0.
            count = static_cast<u32>(
                std::max(0, evalKeyTrackInt(track, elementTrackTime(track.header()), mCountRandom)));
        } else {
            count = randomU16(mEmitter, E2DEmitter::kCount);
        }
        // The countdown is at least 1 on entering this state, so it cannot wrap below 0.
        --mCountdown;
        ++mEmissionTime;
        if (mCountdown == 0) {
            if (single) {
                end();
            } else {
                // The pause belongs to the burst before it: a length of 2 with a pause of 3 emits
                // on two steps and is silent for three. The last burst has its pause as well
                // before the element finishes. A pause of 0 closes the burst at once, and the next
                // one begins on the next step.
                mCountdown = static_cast<u16>(
                    steppedLength(E2DEmitter::kPause, E2DEmitter::kPauseStep, &mPauseAccumulator));
                if (mCountdown != 0)
                    setState(kE2DSchedulePause);
                else
                    closeBurst();
            }
        }
        return count;
    }
    if (state == kE2DSchedulePause) {
        --mCountdown;
        ++mEmissionTime;
        if (mCountdown == 0)
            closeBurst();
        return 0;
    }
    // The emission clock keeps running after the last burst, so tracks timed by it still advance
    // for the remaining particles.
    ++mEmissionTime;
    return 0;
}

// The track header chooses the clock. Unless it names the emission clock, the owner's timer or the
// global frame counter, the track runs on the particle's own age.
u32 Effect2DElement::particleTrackTime(const Effect2DParticle& p, u32 trackHeader) const {
    switch ((trackHeader >> kKeyTrackTimeSourceShift) & kKeyTrackTimeSourceMask) {
    case 1:
        return mEmissionTime;
    case 2:
    case 3:
        return mpOwner->getTimer();
    case 4:
        return sEffect::spInstance != nullptr ? sEffect::spInstance->mFrameCounter : 0;
    default:
        return p.mAge;
    }
}

// The same choice for tracks that belong to the whole element. There is no particle age here, so
// the emission clock takes its place.
u32 Effect2DElement::elementTrackTime(u32 trackHeader) const {
    switch ((trackHeader >> kKeyTrackTimeSourceShift) & kKeyTrackTimeSourceMask) {
    case 2:
    case 3:
        return mpOwner->getTimer();
    case 4:
        return sEffect::spInstance != nullptr ? sEffect::spInstance->mFrameCounter : 0;
    default:
        return mEmissionTime;
    }
}

void Effect2DElement::updatePassRecord() {
    const u16 record = mParticleBlock.u16At(E2DParticle::kPassRecord);
    if (record == 0)
        return;
    const u32 trackOffset = mParticleBlock.from(record).u32At(E2DPassRecord::kTrack);
    if (trackOffset == 0)
        return;
    // The track offset is stored in the pass record but counts from the start of the particle
    // block.
    const KeyTrack track = KeyTrack::at(mParticleBlock, trackOffset);
    u32 t = elementTrackTime(track.header());
    // One step back, except on the emission clock; time 0 stays 0.
    if (track.timeSource() != 1 && t != 0)
        --t;
    // Samples the track at both ends of its random range, giving a lower and an upper value. The
    // upper one is not allowed below the lower: samples of 0.7 and 0.4 give 0.7 and 0.7.
    const f32 v0 = std::clamp(evalKeyTrackFloat(track, t, 0.0f), 0.0f, 1.0f);
    const f32 v1 = std::clamp(evalKeyTrackFloat(track, t, 1.0f), v0, 1.0f);
    mPassValues[0] = v0;
    mPassValues[1] = v1;
}

// ---- birth ----

void Effect2DElement::initParticle(Effect2DParticle* p) {
    // takeFree() has already linked the record into the active list, so its links must survive the
    // clearing, as must its pool index and number.
    Effect2DParticle* prev = p->mpPrev;
    Effect2DParticle* next = p->mpNext;
    const u16 poolIndex = p->mPoolIndex;
    const u16 sequence = p->mSequence;
    // A record comes back with its last particle's values; every part starts from zero.
    std::memset(static_cast<void*>(p), 0, mRecordSize);
    p->mpPrev = prev;
    p->mpNext = next;
    p->mPoolIndex = poolIndex;
    p->mSequence = sequence;
    p->mFlags = kE2DInActiveList | kE2DReadSlot;
    // Set before the life part is born, because an element without one leaves this value alone and
    // its particles are drawn unfaded.
    p->mFade = 1.0f;

    Float2 offset;
    Float2 direction;
    // The position comes first because the motion needs its offset and direction. The order of
    // these calls also fixes which draws each part gets.
    spawnPosition(p, &offset, &direction);
    p->mPosition[0] = {mBasePosition.x + offset.x, mBasePosition.y + offset.y};
    // Both slots start at the same place, so the first step does not read a position of zero.
    p->mPosition[1] = p->mPosition[0];
    birthLife(p);
    birthMotion(p, offset, direction);
    birthKind(p);
}

void Effect2DElement::spawnPosition(Effect2DParticle* p, Float2* offset, Float2* direction) {
    const u32 shape = mEmitter.u8At(E2DEmitter::kShape);
    Float2 local;
    if (shape >= 1 && shape <= 3) {
        const u32 divisions = mEmitter.u32At(E2DEmitter::kDivisions);
        f32 t;
        // An ellipse closes on itself, so 4 divisions give t = 0, 0.25, 0.5 and 0.75 without
        // repeating the start. The box shapes have two ends and also get t = 1, which makes five
        // places. With no divisions t is random.
        if (divisions != 0)
            t = shape == 3 ? static_cast<f32>(p->mSequence % divisions) / static_cast<f32>(divisions)
                           : static_cast<f32>(p->mSequence % (divisions + 1)) / static_cast<f32>(divisions);
        else
            t = nextFloat();
        const bool tracked = (mState & kStateShapeTrack) != 0;
        const KeyTrack track =
            tracked ? KeyTrack::at(mEmitter, mEmitter.u32At(E2DEmitter::kShapeTrack)) : KeyTrack();
        const u32 time = tracked ? particleTrackTime(*p, track.header()) : 0;
        if (shape == 3) {
            const f32 g = nextFloat();
            f32 s;
            f32 c;
            // Taking w as 1 minus a sine favours small values: a draw of 0.5 gives about 0.29.
            // Particles therefore gather near the base radius and thin out towards the far end of
            // the range.
            e2dTableSinCos(g * std::numbers::pi_v<f32> / 2.0f, &s, &c);
            const f32 w = 1.0f - s;
            Float2 radius;
            if (tracked)
                radius = evalKeyTrackVec2(track, time, w, w);
            else
                radius = {
                    mEmitter.f32At(E2DEmitter::kRadiusRangeX) * w + mEmitter.f32At(E2DEmitter::kShapeSizeX),
                    mEmitter.f32At(E2DEmitter::kRadiusRangeY) * w + mEmitter.f32At(E2DEmitter::kShapeSizeY)};
            e2dTableSinCos(2.0f * std::numbers::pi_v<f32> * t, &s, &c);
            local = {radius.x * c, radius.y * s};
        } else {
            const Float2 size = tracked ? evalKeyTrackVec2(track, time, 0.0f, 0.0f)
                                        : Float2{mEmitter.f32At(E2DEmitter::kShapeSizeX),
                                                 mEmitter.f32At(E2DEmitter::kShapeSizeY)};
            // The sizes are half extents, so both coordinates run from -size to +size. Shape 1
            // spreads the numbered positions along x and shape 2 along y; the other axis is
            // random.
            const f32 f = nextFloat();
            if (shape == 1)
                local = {(2.0f * t - 1.0f) * size.x, (2.0f * f - 1.0f) * size.y};
            else
                local = {(2.0f * f - 1.0f) * size.x, (2.0f * t - 1.0f) * size.y};
        }
    }
    *offset = {local.x * mRotation.m[0][0] + local.y * mRotation.m[1][0],
               local.x * mRotation.m[0][1] + local.y * mRotation.m[1][1]};

    *direction = {};
    const u32 code = mEmitter.u8At(E2DEmitter::kDirection);
    // The direction is taken from the rotated offset, so it turns with the shape: code 1 points
    // away from the centre, code 2 towards it. Another code sets the flag but leaves the direction
    // at zero.
    if (code != 0) {
        p->mFlags |= kE2DStepHasDirection;
        const Float2 d = e2dNormalized(*offset);
        if (code == 1)
            *direction = d;
        else if (code == 2)
            *direction = {-d.x, -d.y};
    }
}

// ---- life ----

void Effect2DElement::enterRampPhase(Effect2DRampLife* life) {
    // Picks the first phase that has a length. The fade-in starts one part above 0: with a length
    // of 3 the fade is 0.25 here and 0.5, 0.75 and 1 on the following steps.
    if (life->mFadeIn != 0) {
        life->mState = Effect2DRampLife::kFadeIn;
        life->mCounter = 0;
        life->mFade = 1.0f / static_cast<f32>(life->mFadeIn + 1);
    } else if (life->mHold != 0) {
        life->mState = Effect2DRampLife::kHold;
        life->mCounter = life->mHold;
        life->mFade = 1.0f;
    } else {
        life->mState = Effect2DRampLife::kFadeOut;
        // At least 1, so a fade-out of no length still ends on the next step.
        life->mCounter = std::max<u16>(life->mFadeOut, 1);
        life->mFade = 1.0f;
    }
}

void Effect2DElement::birthLife(Effect2DParticle* p) {
    u8* area = lifeOf(p);
    if (area == nullptr)
        return;
    switch (mLifeKind) {
    case 1:
    case 2:
    case 5:
    case 6: {
        auto* life = reinterpret_cast<Effect2DRampLife*>(area);
        life->mFadeIn = static_cast<u16>(randomU16(mLife, E2DLife::kFadeIn));
        // Bit 0 is the keep flag read in resetEmission(), so it is masked off to get the offset.
        // An offset of 0 means the hold is drawn from a base and range instead.
        const u32 holdTrack = mLife.u16At(E2DLife::kHoldWord) & 0xFFFEu;
        if (holdTrack != 0) {
            const KeyTrack track = KeyTrack::at(mLife, holdTrack);
            life->mHold = static_cast<u16>(
                std::clamp(evalKeyTrackInt(track, particleTrackTime(*p, track.header()), 0), 0, 0xFFFF));
        } else {
            life->mHold = static_cast<u16>(randomU16(mLife, E2DLife::kHold));
        }
        life->mFadeOut = static_cast<u16>(randomU16(mLife, E2DLife::kFadeOut));
        life->mHoldRepeat = mLife.u16At(E2DLife::kHoldRepeat);
        // Each particle has its own copy, so that one can be released while the others go on
        // holding.
        life->mKeepHold = (mFlags & kFlagsKeepHold) != 0 ? 1 : 0;
        if (mLifeKind >= 5) {
            // Kinds 5 and 6 stay invisible for a delay of at least one step before their first
            // phase.
            life->mCounter = static_cast<u16>(std::max<u32>(randomU16(mLife, E2DLife::kDelay), 1));
            life->mState = Effect2DRampLife::kDelay;
            life->mFade = 0.0f;
        } else {
            enterRampPhase(life);
        }
        p->mFade = life->mFade;
        break;
    }
    case 3:
    case 4: {
        auto* life = reinterpret_cast<Effect2DTrackLife*>(area);
        life->mFadeOut = static_cast<u16>(randomU16(mLife, E2DLife::kTrackFadeOut));
        life->mCounter = life->mFadeOut;
        life->mState = Effect2DRampLife::kHold;
        life->mFade = 0.0f;
        const u32 trackOffset = mLife.u32At(E2DLife::kFadeTrack);
        if (trackOffset != 0) {
            const KeyTrack track = KeyTrack::at(mLife, trackOffset);
            // The draw is stored so that later samples of the track follow the same curve. A track
            // that is evaluated at birth gets no animated bit and keeps this first value.
            life->mRandom = nextFloat();
            life->mFade = std::max(
                0.0f, evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), life->mRandom));
            if (!track.evaluatedAtBirth())
                p->mTrackFlags |= E2DTrack::kFadeAnimated;
        }
        p->mFade = life->mFade;
        break;
    }
    case 7:
    case 8: {
        auto* life = reinterpret_cast<Effect2DCurveLife*>(area);
        mLife.read(E2DLife::kCurve, &life->mCurve);
        life->mCounter = 0;
        life->mPeriodCounter = 0;
        // A period or fade-out of 0 would divide by 0; one step is the shortest either runs.
        life->mPeriod = static_cast<u16>(std::max<u32>(randomU16(mLife, E2DLife::kPeriod), 1));
        life->mFadeOut = static_cast<u16>(std::max<u32>(randomU16(mLife, E2DLife::kCurveFadeOut), 1));
        life->mState = Effect2DRampLife::kHold;
        life->mFade = evalFadeCurve(life->mCurve, 0.0f);
        p->mFade = life->mFade;
        break;
    }
    default:
        break;
    }
}

bool Effect2DElement::stepLife(Effect2DParticle* p) {
    u8* area = lifeOf(p);
    if (area == nullptr)
        return true;
    switch (mLifeKind) {
    case 1:
    case 2:
    case 5:
    case 6:
        return stepRampLife(p, reinterpret_cast<Effect2DRampLife*>(area));
    case 3:
    case 4:
        return stepTrackLife(p, reinterpret_cast<Effect2DTrackLife*>(area));
    case 7:
    case 8:
        return stepCurveLife(p, reinterpret_cast<Effect2DCurveLife*>(area));
    default:
        return true;
    }
}

bool Effect2DElement::stepRampLife(Effect2DParticle* p, Effect2DRampLife* life) {
    if ((p->mFlags & kE2DStepReleaseHold) != 0)
        life->mKeepHold = 0;
    // The hold is kept only while both the element and this particle still ask for it.
    const bool holding = (mFlags & kFlagsKeepHold) != 0 && (life->mKeepHold & 1u) != 0;
    bool alive = true;
    switch (life->mState) {
    case Effect2DRampLife::kDelay:
        p->mFlags |= kE2DStepFadeChanged;
        if (life->mCounter > 0)
            --life->mCounter;
        if (life->mCounter == 0)
            enterRampPhase(life);
        break;
    case Effect2DRampLife::kFadeIn:
        p->mFlags |= kE2DStepFadeChanged;
        ++life->mCounter;
        if (life->mCounter < life->mFadeIn) {
            life->mFade = static_cast<f32>(life->mCounter + 1) / static_cast<f32>(life->mFadeIn + 1);
            break;
        }
        life->mFade = 1.0f;
        if (life->mHold != 0) {
            life->mState = Effect2DRampLife::kHold;
            life->mCounter = life->mHold;
        } else if (holding) {
            life->mState = Effect2DRampLife::kHold;
            life->mCounter = 1;
        } else if (life->mFadeOut != 0) {
            life->mState = Effect2DRampLife::kFadeOut;
            life->mCounter = life->mFadeOut;
        } else {
            life->mState = Effect2DRampLife::kDone;
        }
        break;
    case Effect2DRampLife::kHold:
        if (holding) {
            // While the hold is kept, its counter stands still, so the full hold length still runs
            // after a release. A repeat value of 10 ends the hold on the tenth kept step; 0 sets
            // no such limit.
            if (life->mHoldRepeat != 0 && --life->mHoldRepeat == 0)
                life->mCounter = 0;
        } else if (life->mCounter > 0) {
            --life->mCounter;
        }
        if (life->mCounter == 0) {
            if (life->mFadeOut != 0) {
                life->mState = Effect2DRampLife::kFadeOut;
                life->mCounter = life->mFadeOut;
            } else {
                // The particle stays alive for this step and is removed on the next one, by the
                // default case.
                life->mState = Effect2DRampLife::kDone;
            }
        }
        break;
    case Effect2DRampLife::kFadeOut:
        if (life->mCounter > 0)
            --life->mCounter;
        if (life->mCounter == 0) {
            life->mFade = 0.0f;
            life->mState = Effect2DRampLife::kDone;
            alive = false;
        } else {
            // With a length of 4 the fade goes 0.75, 0.5, 0.25, and then 0 together with the end
            // of the particle.
            life->mFade =
                static_cast<f32>(life->mCounter) / static_cast<f32>(std::max<u16>(life->mFadeOut, 1));
            p->mFlags |= kE2DStepFadeChanged;
        }
        break;
    default:
        alive = false;
        break;
    }
    p->mFade = life->mFade;
    return alive;
}

namespace {

// The hold and fade-out phases of the track and curve lives: the hold lasts while it is kept and
// not released, the fade-out counts down with `factor` = what is left of it. False when the life
// has ended (the fade-out ran out, or there was none to run).
template <class Life> bool e2dHoldThenFadeOut(Life* life, bool release, f32* factor) {
    // A release starts the fade-out within the same call, so a length of 4 gives 0.75 at once. A
    // length of 0 ends the life immediately. While the hold lasts, `factor` keeps the caller's
    // value.
    if (life->mState == Effect2DRampLife::kHold && release) {
        life->mState = life->mFadeOut != 0 ? Effect2DRampLife::kFadeOut : Effect2DRampLife::kDone;
        life->mCounter = life->mFadeOut;
    }
    if (life->mState == Effect2DRampLife::kHold)
        return true;
    if (life->mState != Effect2DRampLife::kFadeOut)
        return false;
    if (life->mCounter > 0)
        --life->mCounter;
    if (life->mCounter == 0)
        return false;
    *factor = static_cast<f32>(life->mCounter) / static_cast<f32>(life->mFadeOut);
    return true;
}

} // namespace

bool Effect2DElement::stepTrackLife(Effect2DParticle* p, Effect2DTrackLife* life) {
    f32 factor = 1.0f;
    if (!e2dHoldThenFadeOut(life, releasesHold(*p), &factor))
        return false;
    const u32 trackOffset = mLife.u32At(E2DLife::kFadeTrack);
    if (trackOffset == 0)
        return false;
    if ((p->mTrackFlags & E2DTrack::kFadeAnimated) != 0) {
        const KeyTrack track = KeyTrack::at(mLife, trackOffset);
        const u32 t = particleTrackTime(*p, track.header());
        life->mFade = std::max(0.0f, evalKeyTrackFloat(track, t, life->mRandom) * factor);
        p->mFlags |= kE2DStepFadeChanged;
        // A fade of 0 between two keys may rise again, so the particle ends only when the time is
        // past the last key. A looping track has no such end.
        if (!track.loops() && life->mFade == 0.0f) {
            KeySegment segment;
            findKeySegment(segment, track.keyCount(), track.keys(), kFloatKeyBytes, false, t);
            if (segment.status == KeySegmentStatus::AfterLast) {
                p->mFade = 0.0f;
                return false;
            }
        }
    }
    p->mFade = life->mFade;
    return true;
}

bool Effect2DElement::stepCurveLife(Effect2DParticle* p, Effect2DCurveLife* life) {
    f32 factor = 1.0f;
    if (!e2dHoldThenFadeOut(life, releasesHold(*p), &factor))
        return false;
    ++life->mPeriodCounter;
    // Sampled before the counter wraps, so a loop with a period of 4 runs through 0.25, 0.5, 0.75
    // and 1 and then starts again at 0.25.
    const f32 s = static_cast<f32>(life->mPeriodCounter) / static_cast<f32>(life->mPeriod);
    life->mFade = std::max(0.0f, evalFadeCurve(life->mCurve, s) * factor);
    p->mFlags |= kE2DStepFadeChanged;
    p->mFade = life->mFade;
    if (life->mCurve.mLoop != 0)
        life->mPeriodCounter = static_cast<u16>(life->mPeriodCounter % life->mPeriod);
    else if (life->mPeriodCounter >= life->mPeriod && life->mFade == 0.0f)
        return false;
    return true;
}

// ---- motion ----

void Effect2DElement::birthMotion(Effect2DParticle* p, const Float2& offset, const Float2& direction) {
    u8* area = motionOf(p);
    switch (mMotionKind) {
    case 0: {
        auto* m = reinterpret_cast<Effect2DFixedMotion*>(area);
        // The offset is kept because stepMotion() rebuilds the position from the element's base
        // every step. Particles of this kind move along with the element, while kinds 1 and 2
        // travel on from where they were born.
        m->mDirection = direction;
        m->mOffset = offset;
        break;
    }
    case 1:
    case 2:
        birthVelocity(p, reinterpret_cast<Effect2DVelocityMotion*>(area), direction);
        break;
    case 3:
        // The owner fills the motion part of this kind and later decides through
        // updateCustomParticle() whether the particle lives on.
        mpOwner->initCustomParticle(this, p, area, offset, direction);
        break;
    default:
        break;
    }
}

void Effect2DElement::birthVelocity(Effect2DParticle* p, Effect2DVelocityMotion* m, const Float2& emission) {
    f32 angle;
    // Kind 2 has no tracks for angle, speed or drift; it takes the drawn values alone.
    const u32 angleOffset = mMotionKind == 1 ? mMotion.u32At(E2DMotion::kAngleTrack) : 0;
    if (angleOffset != 0) {
        const KeyTrack track = KeyTrack::at(mMotion, angleOffset);
        m->mAngleRandom = nextFloat();
        angle = evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), m->mAngleRandom);
        if (!track.evaluatedAtBirth())
            p->mTrackFlags |= E2DTrack::kAngleAnimated;
    } else {
        angle = randomF32(mMotion, E2DMotion::kAngle);
    }
    e2dTableSinCos(angle, &m->mDirection.y, &m->mDirection.x);
    // The emission direction blends in unless an animated angle steers.
    if ((p->mFlags & kE2DStepHasDirection) != 0 && (p->mTrackFlags & E2DTrack::kAngleAnimated) == 0) {
        // A weight of 0 keeps the drawn angle and 1 takes the emission direction. The mix is not
        // brought back to length 1, so directions that disagree slow the particle down: at right
        // angles with a weight of 0.5, a speed of 10 becomes about 7.07.
        const f32 w = randomF32(mEmitter, E2DEmitter::kDirectionBlend);
        m->mDirection = {(1.0f - w) * m->mDirection.x + w * emission.x,
                         (1.0f - w) * m->mDirection.y + w * emission.y};
    }
    const u32 speedOffset = mMotionKind == 1 ? mMotion.u32At(E2DMotion::kSpeedTrack) : 0;
    if (speedOffset != 0) {
        const KeyTrack track = KeyTrack::at(mMotion, speedOffset);
        m->mSpeedRandom = nextFloat();
        m->mSpeed = evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), m->mSpeedRandom);
        if (!track.evaluatedAtBirth())
            p->mTrackFlags |= E2DTrack::kSpeedAnimated;
    } else {
        m->mSpeed = randomF32(mMotion, E2DMotion::kSpeed);
    }
    // The meaning depends on the kind: kind 1 adds this much speed along the direction each step,
    // and kind 2 multiplies the velocity by it.
    m->mSecond = randomF32(mMotion, E2DMotion::kSecondSpeed);
    m->mAcceleration = {randomF32(mMotion, E2DMotion::kAccelX), randomF32(mMotion, E2DMotion::kAccelY)};
    m->mVelocity = {m->mDirection.x * m->mSpeed, m->mDirection.y * m->mSpeed};
    m->mExtra = {};
    m->mDrift = {};
    if (mMotionKind != 1)
        return;
    m->mExtra = {m->mDirection.x * m->mSecond, m->mDirection.y * m->mSecond};
    const u32 driftOffset = mMotion.u32At(E2DMotion::kDriftTrack);
    if (driftOffset != 0) {
        const KeyTrack track = KeyTrack::at(mMotion, driftOffset);
        m->mDriftRandom[0] = nextFloat();
        m->mDriftRandom[1] = nextFloat();
        m->mDrift = evalKeyTrackVec2(track, particleTrackTime(*p, track.header()), m->mDriftRandom[0],
                                     m->mDriftRandom[1]);
        if (!track.evaluatedAtBirth())
            p->mTrackFlags |= E2DTrack::kDriftAnimated;
    }
    p->mFlags |= kE2DStepHasDirection;
}

bool Effect2DElement::stepMotion(Effect2DParticle* p) {
    u8* area = motionOf(p);
    switch (mMotionKind) {
    case 0: {
        const auto* m = reinterpret_cast<const Effect2DFixedMotion*>(area);
        // Replaces the copied position instead of adding to it, so a change of the base position
        // shows at once.
        p->mPosition[p->writeSlot()] = {mBasePosition.x + m->mOffset.x, mBasePosition.y + m->mOffset.y};
        return true;
    }
    case 1:
    case 2:
        return stepVelocity(p, reinterpret_cast<Effect2DVelocityMotion*>(area));
    case 3:
        return mpOwner->updateCustomParticle(this, p, area);
    default:
        return true;
    }
}

bool Effect2DElement::stepVelocity(Effect2DParticle* p, Effect2DVelocityMotion* m) {
    Float2& position = p->mPosition[p->writeSlot()];
    // With a factor of 0.5, no acceleration and a starting velocity of 8, the moves are 8, 4 and
    // 2. The acceleration gathers in mExtra, which is added to the velocity anew each step.
    if (mMotionKind == 2) {
        const Float2 u{m->mVelocity.x + m->mExtra.x, m->mVelocity.y + m->mExtra.y};
        m->mDirection = e2dNormalized(u);
        m->mExtra.x += m->mAcceleration.x;
        m->mExtra.y += m->mAcceleration.y;
        m->mVelocity = {m->mSecond * u.x, m->mSecond * u.y};
        position.x += u.x;
        position.y += u.y;
        p->mFlags |= kE2DStepHasDirection;
        return true;
    }
    // Moves with the values left by the previous step. What the tracks give below takes effect on
    // the next one.
    position.x += m->mVelocity.x + m->mDrift.x;
    position.y += m->mVelocity.y + m->mDrift.y;
    // The direction is that of the actual travel, drift included, not that of the angle track.
    m->mDirection = e2dNormalized({m->mVelocity.x + m->mDrift.x, m->mVelocity.y + m->mDrift.y});
    const bool angleAnimated = (p->mTrackFlags & E2DTrack::kAngleAnimated) != 0;
    const bool speedAnimated = (p->mTrackFlags & E2DTrack::kSpeedAnimated) != 0;
    if (speedAnimated) {
        const KeyTrack track = KeyTrack::at(mMotion, mMotion.u32At(E2DMotion::kSpeedTrack));
        m->mSpeed = evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), m->mSpeedRandom);
    }
    if (angleAnimated) {
        const KeyTrack track = KeyTrack::at(mMotion, mMotion.u32At(E2DMotion::kAngleTrack));
        const f32 angle = evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), m->mAngleRandom);
        f32 s;
        f32 c;
        e2dTableSinCos(angle, &s, &c);
        // Rebuilding the velocity from angle and speed discards what mExtra had added, so with an
        // animated angle or speed that gain does not build up.
        m->mVelocity = {c * m->mSpeed, s * m->mSpeed};
    } else if (speedAnimated) {
        // With only the speed animated, the heading is taken from the velocity itself and just its
        // length is replaced.
        const Float2 d = e2dNormalized(m->mVelocity);
        m->mVelocity = {d.x * m->mSpeed, d.y * m->mSpeed};
    }
    if ((p->mTrackFlags & E2DTrack::kDriftAnimated) != 0) {
        const KeyTrack track = KeyTrack::at(mMotion, mMotion.u32At(E2DMotion::kDriftTrack));
        m->mDrift = evalKeyTrackVec2(track, particleTrackTime(*p, track.header()), m->mDriftRandom[0],
                                     m->mDriftRandom[1]);
    }
    // Without animated tracks these sums build up: a velocity of 2 with 0.5 extra along it moves
    // 2, 2.5 and 3. An animated drift is set anew each step, so it carries the acceleration of one
    // step only.
    m->mVelocity.x += m->mExtra.x;
    m->mVelocity.y += m->mExtra.y;
    m->mDrift.x += m->mAcceleration.x;
    m->mDrift.y += m->mAcceleration.y;
    p->mFlags |= kE2DStepHasDirection;
    return true;
}
