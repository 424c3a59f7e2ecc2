/*
 * Sizes, spawns and steps the ribbon points that lie behind each trail particle's record. init has
 * to accept the ring size first, since the layout, the buffer sizes and the step rely on at least
 * two points. At spawn initTrailState runs ahead of initTrailPoints because it sets the capacity
 * by which the point arrays are addressed. In a step advanceTrail edits the absolute points, then
 * rebaseTrailPoints puts the head at the particle and derives the relative halves from them;
 * postUpdate repeats that rebuild after the particles' final pass.
 */
#include "engine/effect/kinds/trail_generator.h"

#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/strip_chains.h"
#include "engine/effect/kinds/kind_particle_steps.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_list_blocks.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"

#include <algorithm>
#include <cmath>

DV_DEFINE_CLASS(cParticleGeneratorTrail)

namespace trail_generator {

// The pass the viewports draw units in: the effect is drawn there for this element.
constexpr u32 kScenePass = 1;
constexpr u32 kHookShift = 24;
constexpr u32 kScrollBytes = sizeof(cParticleGenerator::TexScroll);
constexpr u32 kPointBytes = sizeof(Vector4);
constexpr u32 kStagingBytes = sizeof(ParticleVertex);
constexpr f32 kMinLength = 1.1920929e-7f;

f32 ranged(u32& counter, const EffectDataView& block, u32 baseAt) {
    return EffectRandomTable::nextFloat(counter) * block.f32At(baseAt + 4) + block.f32At(baseAt);
}

// base + trunc(range x r), kept to 16 bits as the particle keeps its times.
u16 rangedFrames(u32& counter, const EffectDataView& block, u32 baseAt) {
    const f32 r = EffectRandomTable::nextFloat(counter);
    // Base 10, range 5 and a draw of 0.5 give 10 + trunc(2.5) = 12 frames; a sum past 65535 wraps
    // in the cast.
    return static_cast<u16>(block.u16At(baseAt) + effectTrunc(static_cast<f32>(block.u16At(baseAt + 2)) * r));
}

// Any of bits 24-27 of the kind bits asks for the hook; the owner is tested too because callers go
// straight through mpOwner.
bool hookOn(const cParticleGenerator& gen) {
    return ((gen.mKindBits >> kHookShift) & 0xFu) != 0 && gen.mpOwner != nullptr;
}

Vector4 normalisedOrAsIs(const Vector4& v) {
    const f32 length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Dividing by a length near zero would blow the components up, so a vector this short is
    // returned unscaled.
    if (length < kMinLength)
        return {v.x, v.y, v.z, 0.0f};
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}

f32 distance(const Vector4& a, const Vector4& b) {
    const f32 dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void addTo(Vector4& p, const Vector3& offset) {
    p.x += offset.x;
    p.y += offset.y;
    p.z += offset.z;
}

} // namespace trail_generator

namespace tg = trail_generator;

// With an interval of 4 and a last record at age 10 this is 10 / 4 + 2 = 4 points. It must agree
// with the count m in advanceTrail, and it is at least 2 for a ring that init accepted.
u32 TrailParticle::usedPoints() const {
    const u32 interval = mInterval != 0 ? mInterval : 1u;
    return std::min(u32{mLastRecord} / interval + 2u, capacity());
}

u32 cParticleGeneratorTrail::trailWord() const {
    return mParticleBlock.u32At(TrailBlock::kTrailWord);
}

EffectDataView cParticleGeneratorTrail::uvOffsetBlock() const {
    return subBlock(mParticleBlock, mParticleBlock.u16At(TrailBlock::kUvOffsetBlock));
}

// The halves follow each other directly behind the record: with N = 8, half 1 starts 128 bytes
// after half 0 and the absolute points 256 bytes after it. Only the low bit of the half index
// counts.
Vector4* cParticleGeneratorTrail::relativeHalf(TrailParticle& p, u32 half) const {
    return reinterpret_cast<Vector4*>(reinterpret_cast<u8*>(&p) + mRecordSize) + (half & 1u) * p.capacity();
}

const Vector4* cParticleGeneratorTrail::relativeHalf(const TrailParticle& p, u32 half) const {
    return reinterpret_cast<const Vector4*>(reinterpret_cast<const u8*>(&p) + mRecordSize) +
           (half & 1u) * p.capacity();
}

Vector4* cParticleGeneratorTrail::absolutePoints(TrailParticle& p) const {
    return relativeHalf(p, 0) + 2 * p.capacity();
}

bool cParticleGeneratorTrail::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    if (!cParticleGenerator::init(owner, elementIndex, chainPosition))
        return false;
    // The steps read the oldest point's successor and the newest fixed point: a ring of fewer
    // than two points has neither.
    const u32 n = blockCapacity();
    if (n < TrailBlock::kMinCapacity)
        return false;
    // Two relative halves and the absolute points, 16 bytes a point: N = 16 takes 768 bytes,
    // before the scroll record that may follow.
    u32 extra = 3 * n * tg::kPointBytes;
    if (mParticleBlock.u16At(TrailBlock::kUvOffsetBlock) != 0)
        extra += tg::kScrollBytes;
    return setRecordLayout(sizeof(TrailParticle), extra);
}

void cParticleGeneratorTrail::start() {
    cParticleGenerator::start();
    mDrawPassMask |= tg::kScenePass;
    mDrawCode = attachDirection() ? TrailDrawCode::kFaded : TrailDrawCode::kPlain;
    const bool anim = mpElementInfo != nullptr && mpElementInfo->mpEffectAnim != nullptr;
    const bool rotated =
        anim && (mParticleBlock.u32At(TrailBlock::kPatternFlags) & TrailBlock::kPatternRotated) != 0;
    // The bit is cleared as well as set, so a restart without a bound pattern does not keep the
    // turn of an earlier start.
    mKindWords[0] = rotated ? (mKindWords[0] | kKindWordRotated) : (mKindWords[0] & ~kKindWordRotated);
    mColorMode = mParticleBlock.u8At(TrailBlock::kColorPickMode);
    mColorA0 = mParticleBlock.u32At(TrailBlock::kColorA0);
    mColorA1 = mParticleBlock.u32At(TrailBlock::kColorA1);
}

bool cParticleGeneratorTrail::allocGpuBuffer() {
    const u32 n = blockCapacity();
    const u32 k = subdivisions();
    // N = 16, k = 3 and e = 2 give 16 + 45 + 2 = 63 staging points; as k is not 0, 16 raw points
    // of 16 bytes are added. init's minimum of two points keeps n - 1 from wrapping.
    const u32 staging = n + k * (n - 1) + seamBudget();
    const u32 bytes = staging * tg::kStagingBytes + (k != 0 ? n * tg::kPointBytes : 0);
    if (mpOwner != nullptr && !mpOwner->reserveWorkSize(bytes))
        return false;
    return sizeVertexWork(0);
}

void cParticleGeneratorTrail::shiftOrigin(const Vector3& offset) {
    cParticleGenerator::shiftOrigin(offset);
    shiftParticles(offset);
    // The relative halves stay as they are: both they and the positions moved by the offset.
    for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
        auto& p = static_cast<TrailParticle&>(*r);
        // All N slots move, not just those in use, so the whole ring stays in one coordinate
        // frame.
        Vector4* a = absolutePoints(p);
        for (u32 i = 0; i < p.capacity(); ++i)
            tg::addTo(a[i], offset);
    }
}

void cParticleGeneratorTrail::postUpdate() {
    updateTransform();
    if (mpVertexExtra != nullptr)
        updateVertexExtra(true);
    if (mpActiveHead == nullptr || (mState & ParticleState::kRunning) == 0)
        return;
    for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
        auto& p = static_cast<TrailParticle&>(*r);
        finishParticle(p);
        // The rebuild reads both positions, so it comes after finishParticle, and it redoes both
        // halves whatever the step chose.
        rebaseTrailPoints(p, true);
    }
}

void cParticleGeneratorTrail::initTrailState(TrailParticle& p) {
    using namespace TrailBlock;
    const EffectDataView& block = mParticleBlock;
    const u32 word = trailWord();
    // Capacity stays in bits 0-15 and the block's option bits 24-27 move down to 18-21: a block
    // word of 0x01000010 becomes 0x00070010, which is 16 points, both recording bits and timed
    // fades.
    p.mTrailWord = (word & TrailParticle::kCapacityMask) | TrailParticle::kRecording |
                   TrailParticle::kKeepRecording | (((word >> 24) & 0xFu) << TrailParticle::kOptionShift);
    // An interval of 0 would divide every count by zero: one frame a point.
    p.mInterval = std::max<u16>(block.u16At(kInterval), 1);
    p.mLastRecord = 0;
    p.mTailCut = 0.0f;
    if (p.option(TrailParticle::kTimedFades)) {
        // The draws below share one counter, so adding, dropping or reordering one changes the
        // values of those after it.
        p.mGrowthRate =
            EffectRandomTable::nextFloat(mCounterB) * block.f32At(kGrowthBase + 4) + block.f32At(kGrowthBase);
        p.mWideningStart = tg::rangedFrames(mCounterB, block, kWideningStart);
        p.mRecordingEnd = tg::rangedFrames(mCounterB, block, kRecordingTime);
        // The times are chained as ages: 60 frames of recording, 30 of hold and 20 of fade give
        // 60, 90 and 110.
        p.mFadeOutStart = static_cast<u16>(p.mRecordingEnd + tg::rangedFrames(mCounterB, block, kHoldTime));
        p.mEnd = static_cast<u16>(p.mFadeOutStart + tg::rangedFrames(mCounterB, block, kFadeOutTime));
        // Written as a negated comparison so that a NaN rate also turns the widening off.
        if (!(p.mGrowthRate > 0.0f))
            p.mWideningStart = TrailParticle::kNever;
    } else {
        p.mGrowthRate = 0.0f;
        p.mWideningStart = TrailParticle::kNever;
        // With 0 here the recording lasts just as long as kKeepRecording does: the first step
        // without that bit is the last one recorded.
        p.mRecordingEnd = 0;
        p.mFadeOutStart = TrailParticle::kNever;
        p.mEnd = TrailParticle::kNever;
    }
}

void cParticleGeneratorTrail::initTrailPoints(TrailParticle& p) {
    const u32 n = p.capacity();
    Vector4* cur = relativeHalf(p, 0);
    Vector4* other = relativeHalf(p, 1);
    Vector4* a = absolutePoints(p);
    const Vector4& at = p.mPos[p.currentHalf()];
    // Every point starts at the particle, so the new ribbon has no length and the relative offsets
    // are zero.
    for (u32 i = 0; i < n; ++i) {
        cur[i] = {};
        other[i] = {};
        a[i] = {at.x, at.y, at.z, 0.0f};
    }
}

void cParticleGeneratorTrail::rebaseTrailPoints(TrailParticle& p, bool both) {
    const u32 n = p.usedPoints();
    // mLastRecord stands still once recording ends, so from then on the same slot remains the head
    // and goes on following the particle.
    Vector4* a = absolutePoints(p);
    const Vector4& c = p.mPos[p.currentHalf()];
    const Vector4& q = p.mPos[p.previousHalf()];
    // The head follows the particle.
    a[n - 1] = {c.x, c.y, c.z, 0.0f};
    Vector4* cur = relativeHalf(p, p.currentHalf());
    for (u32 i = 0; i < n; ++i)
        cur[i] = {a[i].x - c.x, a[i].y - c.y, a[i].z - c.z, 0.0f};
    // Without `both` the previous half keeps the offsets it already holds.
    if (!both)
        return;
    Vector4* other = relativeHalf(p, p.previousHalf());
    // The same absolute point is measured from the older position: a point at x = 12 is stored as
    // 2 for a particle now at 10 and as 4 for its previous 8.
    for (u32 i = 0; i < n; ++i)
        other[i] = {a[i].x - q.x, a[i].y - q.y, a[i].z - q.z, 0.0f};
}

void cParticleGeneratorTrail::newDrift(TrailParticle& p, const Vector4& d) {
    // The same particle at the same age draws the same drift.
    const u32 i = u32{seed()} + p.mIndex + p.mAge;
    const f32 r = EffectRandomTable::floatAt(i);
    const f32 c = 2.0f * EffectRandomTable::floatAt(i + 1) - 1.0f;
    // (s, c, 0) is a unit vector, so its cross product with d lies across d. For d = (0, 0, 1) and
    // c = 0.6, s is 0.8 and the drift is (0.6, -0.8, 0) times the scale. The max keeps rounding
    // from putting a negative number under the root.
    const f32 s = std::sqrt(std::max(0.0f, 1.0f - c * c));
    const f32 scale = r * p.mDriftAmplitude;
    // (s, c, 0) x d
    p.mDrift = {c * d.z * scale, -s * d.z * scale, (s * d.y - c * d.x) * scale, 0.0f};
}

bool cParticleGeneratorTrail::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    using namespace TrailBlock;
    auto& p = static_cast<TrailParticle&>(particle);
    if (!cParticleGenerator::initParticle(p, params))
        return false;
    initTrailState(p);

    PatternSetup pattern{};
    initPatternAnim(&p, pattern);
    const FramePatternTable table = patternTable();
    // 0 tells updateParticle to leave the scroll alone; it is replaced below only when the block
    // exists and the stride has room for the record.
    p.mUvOffsetAt = 0;
    applyPatternParamsIfBound({&p.mPattern, p.mFrame, &p.mPatternRandom, &p.mParticleState}, &table, pattern,
                              pattern.mFlags & 0xFFFFu);
    packParticleKey(p, mParticleBlock.u8At(kBlendCode), pattern.mFlags, mPacketFlags);

    p.mTexLength =
        tg::ranged(mCounterB, mParticleBlock, kTexLengthBase) * firstTextureAspect(*this, textureRotated());
    const EffectDataView uv = uvOffsetBlock();
    if (!uv.empty() && mStride >= mRecordSize + tg::kScrollBytes) {
        const u32 at = mStride - tg::kScrollBytes;
        initTexScroll(&p, uv, at);
        p.mUvOffsetAt = static_cast<u16>(at);
    }
    initScalarTrackA(&p);
    p.mBaseColor = birthColour(*this, p, mParticleBlock.u16At(kColorTrack), p.mColorRandom,
                               TrailParticle::kColorAnimated, false);
    // Both halves get the birth value, here and for the width, so that a blend between them has no
    // jump on the first frame.
    p.mColor[0] = p.mColor[1] = p.mBaseColor;

    const f32 s = initScalarTrackB(&p, 0.0f);
    p.mWidthFactor = tg::ranged(mCounterB, mParticleBlock, kWidthBase);
    p.mWidth[0] = p.mWidth[1] = p.mWidthFactor * mWorldScale * s;

    initTrailPoints(p);
    if (mExtraPointSize != 0)
        setParticleDirection(*this, p);
    if (tg::hookOn(*this)) {
        const u32 cur = p.currentHalf();
        // The hook gets the current half only, and its results are then copied across so that the
        // halves still match at birth.
        mpOwner->particleHook(this, &p.mColor[cur], 1, &p.mScalarA8[cur]);
        p.mColor[cur ^ 1u] = p.mColor[cur];
        p.mScalarA8[cur ^ 1u] = p.mScalarA8[cur];
    }
    p.mDriftAmplitude = mParticleBlock.f32At(kDriftAmplitude);
    // The ribbon has no direction yet, so z stands in until the first recorded point gives a real
    // one.
    newDrift(p, Vector4{0.0f, 0.0f, 1.0f, 0.0f});
    randomizeTextureIndex(&p);
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

bool cParticleGeneratorTrail::advanceTrail(TrailParticle& p) {
    const u32 age = p.mAge;
    // Nothing sets the keep bit again after the spawn, so once it is dropped here only
    // mRecordingEnd decides how long recording goes on.
    if ((mKindBits & ParticleKindBits::kHoldUntilStopped) == 0 ||
        (p.mFrameFlags & TrailParticle::kFrameStopRecording) != 0)
        p.mTrailWord &= ~TrailParticle::kKeepRecording;

    if (p.option(TrailParticle::kRecording)) {
        const u32 d = p.mInterval != 0 ? p.mInterval : 1u;
        const u32 n = p.capacity();
        const u32 rem = age % d;
        const bool due = rem == 0;
        // Interval 4 at age 10 gives m = 4: slot 3 is the head and slot 2 the newest fixed point.
        // When a point is due, the head of the step before becomes that fixed point, and
        // rebaseTrailPoints fills the slot after it.
        u32 m = age / d + 2;
        Vector4* a = absolutePoints(p);
        if (m > n) {
            // The ring is full: the oldest point goes when the next one is due, and until then
            // the tail slides so that it reaches its successor exactly then.
            const Vector4 tail = a[0];
            if (due) {
                for (u32 i = 1; i < n; ++i)
                    a[i - 1] = a[i];
            } else {
                // The fraction grows so that the steps come out equal: for an interval of 4 it is
                // 1/4, 1/3 and 1/2, leaving 3/4, 1/2 and 1/4 of the segment. The shift on the due
                // step removes the last quarter.
                const f32 f = 1.0f / static_cast<f32>(d - rem + 1);
                a[0] = {a[0].x + (a[1].x - a[0].x) * f, a[0].y + (a[1].y - a[0].y) * f,
                        a[0].z + (a[1].z - a[0].z) * f, 0.0f};
            }
            // Measured on the due step as well, where a[0] has become the old second point, so the
            // sum covers the whole segment.
            p.mTailCut += tg::distance(tail, a[0]);
            m = n;
        }
        Vector4& fixed = a[m - 2];
        fixed = {fixed.x + p.mDrift.x, fixed.y + p.mDrift.y, fixed.z + p.mDrift.z, 0.0f};
        if (due) {
            const Vector4& c = p.mPos[p.currentHalf()];
            // Drawn after the old drift was applied, so the new one lies across the line from the
            // fixed point to the particle.
            newDrift(p, tg::normalisedOrAsIs(Vector4{c.x - fixed.x, c.y - fixed.y, c.z - fixed.z, 0.0f}));
        }
        // Stored on every recording step, not just the due ones, because usedPoints derives its
        // count from it.
        p.mLastRecord = static_cast<u16>(age);
        // The test follows the recording, so with an end of 60 the step at age 60 is still
        // recorded.
        if (!p.option(TrailParticle::kKeepRecording) && !(age < p.mRecordingEnd))
            p.mTrailWord &= ~TrailParticle::kRecording;
    } else if (s64{age} - p.mLastRecord > s64{p.mEnd} - p.mRecordingEnd) {
        // The wait counts from the last recorded step, not from the planned end. With times of 60
        // and 110 a trail that stopped at 60 expires at age 111, and one held until age 200
        // expires at 251.
        p.mFrameFlags |= TrailParticle::kFrameDead;
        return false;
    }
    rebaseTrailPoints(p, placesBothHalves());
    return true;
}

bool cParticleGeneratorTrail::updateParticle(TrailParticle& p) {
    using namespace TrailBlock;
    const u32 cur = p.currentHalf();
    if ((p.mParticleState & kParticleStatePatternBound) != 0) {
        if (!updatePatternAnim(&p, &p.mPattern, p.mPatternRandom))
            return false;
        p.mFrame[cur] = p.mPattern.mPosition;
    }
    if (p.mUvOffsetAt != 0)
        updateTexScroll(&p, uvOffsetBlock(), p.mUvOffsetAt);
    updateScalarTrackA(&p);
    if ((p.mParticleState & TrailParticle::kColorAnimated) != 0)
        p.mBaseColor = evalColourTrack(*this, p, mParticleBlock.u16At(kColorTrack), p.mColorRandom);
    // The fade scales mBaseColor, not the colour of the step before, so it does not compound from
    // step to step.
    if ((p.mFrameFlags & TrailParticle::kFrameFadeColor) != 0)
        scaleColorByType(*this, p.mColor[cur], p.mBaseColor, particleLifeValue(*this, p));
    else
        p.mColor[cur] = p.mBaseColor;
    if ((p.mParticleState & (kStateScalarBIntegrates | kStateScalarBAnimated)) != 0 &&
        !updateScalarTrackB(&p, 0.0f))
        return false;
    p.mWidth[cur] = p.mScalarB[cur] * p.mWidthFactor * mWorldScale;
    // Comes last because it may expire the trail, and its false is what frees the particle.
    return advanceTrail(p);
}

bool cParticleGeneratorTrail::updateParticles() {
    if (!stepKindParticles<TrailParticle>(*this, [this](TrailParticle& p) { return updateParticle(p); }))
        return false;
    // Runs once all particles are stepped, so the hook gets the finished colours. Unlike at birth
    // the other half is left alone, since it belongs to the previous step.
    if (tg::hookOn(*this)) {
        for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
            auto& p = static_cast<TrailParticle&>(*r);
            const u32 cur = p.currentHalf();
            mpOwner->particleHook(this, &p.mColor[cur], 1, &p.mScalarA8[cur]);
        }
    }
    if (mExtraPointSize != 0 && mpActiveHead != nullptr)
        transformExtraPoints(*this);
    return true;
}
