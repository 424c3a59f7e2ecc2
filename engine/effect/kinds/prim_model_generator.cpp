/*
 * Runs the life of primitive-model particles: it decodes the element's data block, fills each
 * particle at birth, advances it every step and supplies the blended values that the draws read.
 * Animated values are kept in two halves; a step reads the previous half and writes the current
 * one, and the draw blends between them. start() decodes shape, colours and draw code, and refuses
 * a lattice that cannot be drawn, while allocGpuBuffer() reserves the work memory the writers
 * need. A value follows either a key track or a rate added each step, and bits set at birth tell
 * the update which.
 */
#include "engine/effect/kinds/prim_model_generator.h"

#include "engine/core/math/vector_ops.h"
#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/particle_orientation.h"
#include "engine/effect/draw/strip_routines.h"
#include "engine/effect/kinds/kind_particle_steps.h"
#include "engine/effect/kinds/point_generator.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_list_blocks.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/track_time.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"

#include <cstring>
#include <utility>

DV_DEFINE_CLASS(cParticleGeneratorPrimModel)

namespace prim_model_generator {

// The pass the viewports draw units in: the effect is drawn there for these elements.
constexpr u32 kScenePass = 1;
constexpr u32 kHookMask = 0xFu;
// When the second matrix mode has this value, start() does not add the orientation bit to the
// frame-flag template.
constexpr u32 kNoMatrixMode = 6;
// The same bit as kStateMirrored, but placed in the frame flags. The mirroring tests further down
// look at the particle state instead, so the two uses must be kept apart.
constexpr u16 kOrientationTemplate = static_cast<u16>(cParticleGenerator::kStateMirrored);
// This bit and the two after it are tested independently in buildCornerUvs, so flips and the
// quarter turn can be combined.
constexpr u16 kPatternFlipU = 0x100;
constexpr u16 kPatternFlipV = 0x200;
constexpr u16 kPatternRotate = 0x1000;
// Four parameters fill the lanes of one Vector4 and take the low four bits of mParamTracks;
// raising the count would need both to change.
constexpr u32 kParams = 4;
// The emission state of an element that stopped for good.
constexpr u8 kEmitStateEnded = 5;

// Returns a reference so that a lane can be written by index. Any index above 2 lands on w, so
// callers keep it below 4.
f32& component(Vector4& v, u32 i) {
    return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w;
}

f32 component(const Vector4& v, u32 i) {
    return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w;
}

// Takes the next table value through the counter and maps it to base + value * range: 0.5 with
// base 2 and range 4 gives 4. The order of calls on one counter therefore decides which value each
// quantity gets.
f32 ranged(u32& counter, f32 base, f32 range) {
    return EffectRandomTable::nextFloat(counter) * range + base;
}

bool isSphere(u32 shape) {
    return shape == static_cast<u32>(PrimModelShape::PlainSphere) ||
           shape == static_cast<u32>(PrimModelShape::TiledSphere);
}

// The particle's matrix from its current halves (rows 0-2), as its attached direction is set.
Matrix44& birthMatrix(const cParticleGenerator& gen, const ParticleRecord& record, Matrix44& out) {
    // The cast holds only for records of this kind, so this function must be handed to no other
    // kind's particles.
    const auto& p = static_cast<const PrimModelParticle&>(record);
    const Vector4& b = p.base();
    const Vector4& d = p.direction();
    // Scales uniformly by scalar B and leaves mSize out.
    return buildParticleMatrix(gen, out, p.mFrameFlags, Vector3{b.x, b.y, b.z, 0.0f},
                               Vector3{d.x, d.y, d.z, 0.0f}, p.mScalarB[p.currentHalf()]);
}

// The same with the size scaled per axis, as the attached directions follow it every step.
Matrix44& scaledMatrix(const cParticleGenerator& gen, const ParticleRecord& record, Matrix44& out) {
    const auto& p = static_cast<const PrimModelParticle&>(record);
    const u32 cur = p.currentHalf();
    const Vector4& b = p.base();
    const Vector4& d = p.direction();
    const Vector4& s = p.mSize[cur];
    const f32 k = p.mScalarB[cur];
    // Each axis is its size times scalar B: a size of (2, 1, 1) with a scalar of 3 gives (6, 3,
    // 3).
    return buildParticleMatrixScaled(gen, out, p.mFrameFlags, Vector3{b.x, b.y, b.z, 0.0f},
                                     Vector3{d.x, d.y, d.z, 0.0f}, Vector3{s.x * k, s.y * k, s.z * k, 0.0f});
}

} // namespace prim_model_generator

namespace pmg = prim_model_generator;

f32 PrimModelParticle::shapeParam(u32 half, u32 p) const {
    // Only the low bit of `half` counts, so the index stays within the two halves whatever is
    // passed.
    return pmg::component(mShapeParam[half & 1u], p);
}

// The base runs first because the layout depends on the particle block. Scroll data is not a
// member of the record: its bytes are added to the layout only when the block names a scroll
// section.
bool cParticleGeneratorPrimModel::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    if (!cParticleGenerator::init(owner, elementIndex, chainPosition))
        return false;
    const bool uvScroll = mParticleBlock.u32At(PrimModelBlock::kUvScroll) != 0;
    return setRecordLayout(sizeof(PrimModelParticle), uvScroll ? kPrimModelUvScrollBytes : 0);
}

EffectDataView cParticleGeneratorPrimModel::uvScrollBlock() const {
    return subBlock(mParticleBlock, mParticleBlock.u32At(PrimModelBlock::kUvScroll));
}

// Needs both room for a direction in each particle's extra data and an allocated buffer. Birth,
// the update and the per-particle fade of the draws all ask this before touching those directions.
bool cParticleGeneratorPrimModel::hasParticleDirections() const {
    return mExtraPointSize >= sizeof(ParticleDirection) && mpBuffer != nullptr;
}

bool cParticleGeneratorPrimModel::hookOn() const {
    // The owner is checked as well as the mode bits, so an element without an owner never runs the
    // colour hook.
    return ((mKindBits >> ParticleKindBits::kDrawModeShift) & pmg::kHookMask) != 0 && mpOwner != nullptr;
}

void cParticleGeneratorPrimModel::start() {
    using namespace PrimModelBlock;
    cParticleGenerator::start();
    mDrawPassMask |= pmg::kScenePass;
    const u32 word = mParticleBlock.u32At(kShapeWord);
    const u32 modeA = (word >> PrimModelShapeWord::kMatrixModeAShift) & 0xFu;
    const u32 modeB = (word >> PrimModelShapeWord::kMatrixModeBShift) & 0xFu;
    // Clears bits 16 to 19 and 24 to 27, then puts the two modes there: modes 2 and 6 give
    // 0x06020000. Other bits are kept.
    mDrawBits = (mDrawBits & ~0x0F0F0000u) | (modeA << 16) | (modeB << 24);
    if (modeB != pmg::kNoMatrixMode)
        mFrameFlagsTemplate |= pmg::kOrientationTemplate;
    // Fixes which family of routines draw() picks: with a direction attached, the ones using a
    // draw material; otherwise the plain ones.
    mDrawCode = attachDirection() ? PrimModelDrawCode::kDirected : PrimModelDrawCode::kPlain;
    mStretchRate = mParticleBlock.f32At(kStretch);
    mShape = static_cast<u8>(word & PrimModelShapeWord::kShapeMask);
    // Any non-zero variant is the projected sphere: stored as 1, as the work reservation counts it.
    mShapeVariant = mParticleBlock.u8At(kShapeVariant) != 0 ? 1 : 0;
    mColorMode = mParticleBlock.u8At(kColorPickMode);
    mColorA0 = mParticleBlock.u32At(kColorA0);
    mColorA1 = mParticleBlock.u32At(kColorA1);
    // With one colour the second pair is never looked at.
    if ((mParticleBlock.u16At(kFadeMode) & 0xFu) != 0) {
        mColorB0 = mParticleBlock.u32At(kColorB0);
        mColorB1 = mParticleBlock.u32At(kColorB1);
    }
    // Comes last so that the refusal overrides the state the base start and the lines above have
    // set.
    refuseUndrawableShape();
}

void cParticleGeneratorPrimModel::restart() {
    cParticleGenerator::restart();
    // Has to follow the base restart so that a refused element has its state put back to stopped
    // each time.
    refuseUndrawableShape();
}

// Reads the block directly instead of the decoded members, so the answer does not depend on
// start() having run.
bool cParticleGeneratorPrimModel::shapeDrawable() const {
    using namespace PrimModelBlock;
    const u32 segments = mParticleBlock.u16At(kSegments);
    const u32 bands = mParticleBlock.u16At(kBands);
    // The shape is needed early because the smallest band count depends on it: two for either
    // sphere, one for the rest.
    const u32 shape = mParticleBlock.u32At(kShapeWord) & PrimModelShapeWord::kShapeMask;
    // The ring angles divide by the segment count and the grid steps by 1 / band count; a last
    // segment or band outside them, or a sphere of one band, reads ring points never built.
    if (segments == 0 || bands < (pmg::isSphere(shape) ? 2u : 1u))
        return false;
    // Last indices are inclusive and count from zero, so with 8 segments the highest one accepted
    // is 7.
    if (mParticleBlock.u16At(kLastSegment) >= segments || mParticleBlock.u16At(kLastBand) >= bands)
        return false;
    // A first segment or band past the last would count its points backwards.
    if (mParticleBlock.u16At(kFirstSegment) > mParticleBlock.u16At(kLastSegment) ||
        mParticleBlock.u16At(kFirstBand) > mParticleBlock.u16At(kLastBand))
        return false;
    // Every cell of a particle is worked out each frame, drawn or behind the view; a lattice past
    // this would hold a frame for seconds and could never fit the frame's vertex pool.
    const u64 cells = u64{mParticleBlock.u16At(kLastSegment) - mParticleBlock.u16At(kFirstSegment) + 1u} *
                      (mParticleBlock.u16At(kLastBand) - mParticleBlock.u16At(kFirstBand) + 1u);
    // Both ends of each range count: segments 0 to 15 and bands 0 to 7 make 16 * 8 = 128 cells.
    // The order test above guarantees that neither difference is negative.
    if (cells > kMaxLatticeCells)
        return false;
    // Shape numbers past the last enumerator have no case in draw(), so they are refused here as
    // well.
    return shape <= static_cast<u32>(PrimModelShape::TexturedPanel);
}

// Clears enabled, visible and running together and ends emission, so the element neither draws nor
// spawns. A drawable shape leaves the state untouched.
void cParticleGeneratorPrimModel::refuseUndrawableShape() {
    if (shapeDrawable())
        return;
    // The element stays out of the effect rather than draw from rings it cannot build.
    mState = (mState & ~(ParticleState::kEnabled | ParticleState::kVisible | ParticleState::kRunning)) |
             ParticleState::kStopping;
    mEmitState = pmg::kEmitStateEnded;
}

// Bytes of work memory for one particle's points. Segments 0 to 7 have 9 edges, doubled to n = 18,
// which takes 16 * 18 = 288 bytes. A projected sphere adds 144, and a view fade adds 72 rounded up
// to 80, making 512 in all.
u32 cParticleGeneratorPrimModel::workBytes() const {
    using namespace PrimModelBlock;
    const u32 s0 = mParticleBlock.u16At(kFirstSegment);
    const u32 s1 = mParticleBlock.u16At(kLastSegment);
    const u32 k0 = mParticleBlock.u16At(kFirstBand);
    const u32 k1 = mParticleBlock.u16At(kLastBand);
    // An empty range draws nothing; it still gets the smallest area rather than a negative count.
    const u32 n = s0 > s1 || k0 > k1 ? 4u : 2u * (s1 - s0) + 4u;
    const u32 word = mParticleBlock.u32At(kShapeWord);
    u32 bytes = 16u * n;
    // The extra 8 bytes a point are for the projected sphere alone, and the test matches the
    // variant test in start(). Each added part is rounded up to 16 bytes so that whatever follows
    // stays aligned.
    if ((word & PrimModelShapeWord::kShapeMask) == static_cast<u32>(PrimModelShape::TiledSphere) &&
        mParticleBlock.u8At(kShapeVariant) != 0)
        bytes += (8u * n + 15u) & ~15u;
    if ((word >> PrimModelShapeWord::kViewFadeShift) != 0)
        bytes += (4u * n + 15u) & ~15u;
    return bytes;
}

// Reserves with the owner before sizing the vertex work, and gives up at once if the reservation
// fails. An element without an owner skips the reservation.
bool cParticleGeneratorPrimModel::allocGpuBuffer() {
    // A refused element draws nothing: it needs no work.
    if (shapeDrawable() && mpOwner != nullptr && !mpOwner->reserveWorkSize(workBytes()))
        return false;
    return sizeVertexWork(0);
}

void cParticleGeneratorPrimModel::shiftOrigin(const Vector3& offset) {
    cParticleGenerator::shiftOrigin(offset);
    shiftParticles(offset);
}

void cParticleGeneratorPrimModel::postUpdate() {
    cParticleGenerator::postUpdate();
    copyDirectionToRecord();
}

void cParticleGeneratorPrimModel::setParticleSize(PrimModelParticle& p, const Vector3& size,
                                                  const Vector3& rate) {
    Vector4 s{size.x, size.y, size.z, 0.0f};
    p.mSizeRate = {rate.x, rate.y, rate.z, 0.0f};
    if ((p.mParticleState & kStateMirrored) != 0) {
        s.x = -s.x;
        // A track's randoms are no rate to mirror.
        if ((p.mParticleState & PrimModelParticle::kSizeTrack) == 0)
            p.mSizeRate.x = -p.mSizeRate.x;
    }
    // Filling both halves gives the first draw equal ends to blend between, so a newborn particle
    // does not grow out of stale data.
    setBothHalves(p.mSize, s);
}

// The matrix is built from the current base, direction and scalar B, so all three must be set
// first. Without room for directions it does nothing.
void cParticleGeneratorPrimModel::setParticleDirection(const PrimModelParticle& p) {
    if (!hasParticleDirections())
        return;
    Matrix44 m;
    pmg::birthMatrix(*this, p, m);
    setExtraPoint(p, m);
}

// Each of the four parameters starts from a key track if it has one, else from a random range.
// mParamTracks remembers which tracks stay live after birth, and mParamRate holds either a step
// rate or the track's random value.
void cParticleGeneratorPrimModel::initShapeParams(PrimModelParticle& p) {
    using namespace PrimModelBlock;
    Vector4 values{};
    p.mParamTracks = 0;
    for (u32 i = 0; i < pmg::kParams; ++i) {
        // Track offsets are 2 bytes apart and base-range pairs 8 bytes apart: for i = 2 the offset
        // sits 4 bytes into its table and the rate pair 16 bytes into its own.
        const u32 trackOffset = mParticleBlock.u16At(kParamTrack + 2 * i);
        const f32 rateBase = mParticleBlock.f32At(kParamRateBase + 8 * i);
        const f32 rateRange = mParticleBlock.f32At(kParamRateBase + 8 * i + 4);
        f32 value;
        if (trackOffset != 0) {
            const KeyTrack track = KeyTrack::at(mParticleBlock, trackOffset);
            // Drawn once and kept for a live track, so that later evaluations use the same random
            // value and the curve does not jitter from step to step.
            const f32 r = EffectRandomTable::nextFloat(mCounterB);
            value = evalKeyTrackFloat(track, selectTrackTime(trackClocks(p.mAge), track), r);
            if (!track.evaluatedAtBirth()) {
                // Bit i marks parameter i as track-driven: i = 2 sets the value 4. updateParticle
                // tests the same bit.
                p.mParamTracks |= static_cast<u8>(1u << i);
                p.mParamRate[i] = r;
            } else {
                // A track evaluated only at birth gives the starting value; from then on the
                // parameter moves by this rate like an untracked one.
                p.mParamRate[i] = pmg::ranged(mCounterB, rateBase, rateRange);
            }
        } else {
            value = pmg::ranged(mCounterB, mParticleBlock.f32At(kParamBase + 8 * i),
                                mParticleBlock.f32At(kParamBase + 8 * i + 4));
            p.mParamRate[i] = pmg::ranged(mCounterB, rateBase, rateRange);
        }
        pmg::component(values, i) = value;
    }
    setBothHalves(p.mShapeParam, values);
}

// Fills a new record in a fixed order: later steps read state bits and halves set by earlier ones,
// and several draw from shared random counters. Moving a step can therefore change the values of
// others.
bool cParticleGeneratorPrimModel::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    using namespace PrimModelBlock;
    if (!cParticleGenerator::initParticle(particle, params))
        return false;
    auto& p = static_cast<PrimModelParticle&>(particle);
    p.mFadeParam = mParticleBlock.u16At(kFadeParam);
    p.mFadeMode = mParticleBlock.u16At(kFadeMode) & 0xFu;

    PatternParams pattern{};
    initPatternAnim(&p, pattern);
    const FramePatternTable table = patternTable();
    // Zero means no scroll data. It is cleared first because the record may be left without a
    // scroll tail by the test below.
    p.mUvScrollOffset = 0;
    const bool unbound =
        applyPatternParamsIfBound({&p.mPattern, p.mPatternFrame, &p.mPatternRandom, &p.mParticleState},
                                  &table, pattern, pattern.mFlags & 0xFFFFu);
    const EffectDataView scroll = uvScrollBlock();
    if (unbound && !scroll.empty() && mStride >= mRecordSize + kPrimModelUvScrollBytes) {
        // The scroll data takes the last bytes of the stride; with a stride of 512 and a tail of
        // 32 it would begin at 480. The stride test above keeps it clear of the record proper.
        const u32 at = mStride - kPrimModelUvScrollBytes;
        initTexScroll(&p, scroll, at);
        p.mUvScrollOffset = static_cast<u16>(at);
    }
    packParticleKey(p, mParticleBlock.u8At(kBlendCode), pattern.mFlags, mPacketFlags);
    initScalarTrackA(&p);

    // The base colour is kept unscaled and the scaled result goes to mColor. The update can then
    // rescale from the base every step without compounding earlier scaling.
    p.mBaseColorA = birthColour(*this, p, mParticleBlock.u16At(kColorATrack), p.mColorRandomA,
                                PrimModelParticle::kColorATrack, false);
    u32 scaled = 0;
    scaleColorByType(*this, scaled, p.mBaseColorA, params.mWeight);
    p.mColor[0][0] = p.mColor[1][0] = scaled;
    if (p.mFadeMode != 0) {
        p.mBaseColorB = birthColour(*this, p, mParticleBlock.u32At(kColorBTrack), p.mColorRandomB,
                                    PrimModelParticle::kColorBTrack, true);
        scaleColorByType(*this, scaled, p.mBaseColorB, params.mWeight);
    } else {
        // One colour: B is A's, and no draw or track is spent on it.
        p.mBaseColorB = p.mBaseColorA;
        p.mColorRandomB = 0;
        // Both halves of A were just made equal, so the current one is enough to copy.
        scaled = p.mColor[p.currentHalf()][0];
    }
    p.mColor[0][1] = p.mColor[1][1] = scaled;

    initScalarTrackB(&p, 0.0f);
    Vector4 size{};
    Vector3 sizeRate{};
    // With a live size track, sizeRate comes back holding the track's random values instead of a
    // rate, which is why setParticleSize checks the track bit before mirroring it.
    initRandomVector(&p, &size, &sizeRate, mParticleBlock.from(kSizeRanges),
                     mParticleBlock.from(kSizeRateRanges), mParticleBlock.u32At(kSizeTrack));
    setParticleSize(p, Vector3{size.x, size.y, size.z, 0.0f}, sizeRate);
    initMotionB(p, p.mBase, &p.mBaseRate, mParticleBlock.from(kBaseRanges),
                mParticleBlock.from(kBaseRateRanges), mParticleBlock.u32At(kBaseTrack));
    initShapeParams(p);
    setBothHalves(p.mDirection, motionDirectionOf(p));
    // Placed after scalar B, the base rotation and the direction, because its matrix is built from
    // all three.
    setParticleDirection(p);

    if (hookOn()) {
        // Runs once both colours are in place. The last argument is true at birth and false in the
        // per-step call.
        hookParticleColours(*this, p.mColor, p.mScalarA8, p.currentHalf(), true);
    }
    randomizeTextureIndex(&p);
    // The live bit is read at the very end, so a particle that lost it during the steps above is
    // reported as not born.
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

// Advances one particle by a step, writing the current half from the previous one. When the
// pattern or scalar B reports an end it returns false at once, and the remaining values are not
// updated.
bool cParticleGeneratorPrimModel::updateParticle(PrimModelParticle& p) {
    using namespace PrimModelBlock;
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();
    if ((p.mParticleState & kParticleStatePatternBound) != 0) {
        if (!updatePatternAnim(&p, &p.mPattern, p.mPatternRandom))
            return false;
        p.mPatternFrame[cur] = p.mPattern.mPosition;
    } else if (p.mUvScrollOffset != 0) {
        // Reached only without a bound pattern, so a particle has either a pattern frame or a
        // scroll, and buildCornerUvs tests them in the same order.
        updateTexScroll(&p, uvScrollBlock(), p.mUvScrollOffset);
    }
    updateScalarTrackA(&p);

    // Without a live track the base colour keeps its birth value. A's track offset is a 16-bit
    // field and B's a 32-bit one, so the two reads are not interchangeable.
    if ((p.mParticleState & PrimModelParticle::kColorATrack) != 0)
        p.mBaseColorA = evalColourTrack(*this, p, mParticleBlock.u16At(kColorATrack), p.mColorRandomA);
    if ((p.mParticleState & PrimModelParticle::kColorBTrack) != 0)
        p.mBaseColorB = evalColourTrack(*this, p, mParticleBlock.u32At(kColorBTrack), p.mColorRandomB);
    u32* colour = p.mColor[cur];
    const bool rescale = (p.mFrameFlags & PrimModelParticle::kRescaleColor) != 0;
    // The life value is worked out only when rescaling is on; the 1.0 otherwise goes unused, as
    // the base colours are then copied directly.
    const f32 life = rescale ? particleLifeValue(*this, p) : 1.0f;
    if (rescale)
        scaleColorByType(*this, colour[0], p.mBaseColorA, life);
    else
        colour[0] = p.mBaseColorA;
    // With one colour B is A's every step, an animated A included.
    if (p.mFadeMode == 0)
        colour[1] = colour[0];
    else if (rescale)
        scaleColorByType(*this, colour[1], p.mBaseColorB, life);
    else
        colour[1] = p.mBaseColorB;

    if ((p.mParticleState & PrimModelParticle::kScalarBActive) != 0 && !updateScalarTrackB(&p, 0.0f))
        return false;

    Vector4& size = p.mSize[cur];
    if ((p.mParticleState & PrimModelParticle::kSizeTrack) != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, mParticleBlock.u32At(kSizeTrack));
        // In this branch mSizeRate holds the track's three random values, not a rate.
        size = evalKeyTrackVec3(track, selectTrackTime(trackClocks(p.mAge), track), p.mSizeRate.x,
                                p.mSizeRate.y, p.mSizeRate.z);
        // Mirrored at birth, mirrored every step: the shape must not flip back.
        if ((p.mParticleState & kStateMirrored) != 0)
            size.x = -size.x;
    } else {
        const Vector4& before = p.mSize[prev];
        // Adds the rate to the previous half: 1 with a rate of 0.25 becomes 1.25. Adding to the
        // current half instead would build on a value two steps old.
        size = {before.x + p.mSizeRate.x, before.y + p.mSizeRate.y, before.z + p.mSizeRate.z, 0.0f};
    }
    size.w = 0.0f;

    // Even an unchanging base has to be copied forward, or the current half would still hold the
    // value from two steps back.
    if ((p.mParticleState & PrimModelParticle::kBaseActive) != 0)
        updateVectorTrack(&p, p.mBase, &p.mBaseRate, mParticleBlock.u32At(kBaseTrack),
                          mParticleBlock.f32At(kBaseDamping));
    else
        p.mBase[cur] = p.mBase[prev];

    Vector4 values{};
    for (u32 i = 0; i < pmg::kParams; ++i) {
        f32& v = pmg::component(values, i);
        if ((p.mParamTracks & (1u << i)) != 0) {
            const KeyTrack track = KeyTrack::at(mParticleBlock, mParticleBlock.u16At(kParamTrack + 2 * i));
            v = evalKeyTrackFloat(track, selectTrackTime(trackClocks(p.mAge), track), p.mParamRate[i]);
        } else {
            // An untracked parameter moves by its rate with no clamp: 0.5 with a rate of -0.1
            // becomes 0.4, then 0.3.
            v = p.shapeParam(prev, i) + p.mParamRate[i];
        }
    }
    p.mShapeParam[cur] = values;

    p.mDirection[cur] = motionDirectionOf(p);
    // No interpolation across a jump of the joint.
    if (placesBothHalves())
        p.mDirection[prev] = p.mDirection[cur];
    return true;
}

// Steps every particle first, then runs the colour hook over those still in the active list, and
// last recomputes the attached directions. The directions depend on the rotations, sizes and
// scales just written.
bool cParticleGeneratorPrimModel::updateParticles() {
    if (!stepKindParticles<PrimModelParticle>(*this,
                                              [this](PrimModelParticle& p) { return updateParticle(p); }))
        return false;
    if (hookOn()) {
        for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
            auto& p = static_cast<PrimModelParticle&>(*r);
            hookParticleColours(*this, p.mColor, p.mScalarA8, p.currentHalf(), false);
        }
    }
    // An empty list is skipped, as there is no direction to transform.
    if (hasParticleDirections() && mpActiveHead != nullptr)
        cParticleGeneratorPoint::transformPoints(*this, &pmg::scaledMatrix);
    return true;
}

// ---- what the draws and writers read ----

bool cParticleGeneratorPrimModel::lerpVertexColors(const PrimModelParticle& p, PrimModelParticleValues& out,
                                                   f32 fraction, s32 weight256, u32 alpha8) const {
    // Blends the shape parameters and both colours for a draw at the given fraction. On a false
    // result the last output field is left unwritten, so the caller must drop the particle.
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();
    for (u32 i = 0; i < pmg::kParams; ++i) {
        const f32 from = p.shapeParam(prev, i);
        out.mShapeParam[i] = from + (p.shapeParam(cur, i) - from) * fraction;
    }
    // Bytes are blended first and only the result is scaled by alpha8, so the fade applies once
    // and not to each half.
    out.mColorA = scaleColorAlpha(lerpColorBytes(p.mColor[prev][0], p.mColor[cur][0], weight256), alpha8);
    out.mColorB = scaleColorAlpha(lerpColorBytes(p.mColor[prev][1], p.mColor[cur][1], weight256), alpha8);
    // Alpha is the top byte. A particle is dropped only when both colours have none: 0x00FFFFFF
    // beside 0x01000000 is still drawn.
    if ((out.mColorA >> 24) == 0 && (out.mColorB >> 24) == 0)
        return false;
    out.mParam8_8 = lerpFixedPair(p, weight256);
    return true;
}

// Multiplies size by scale within each half and then blends. Size 2 at scale 1 and size 4 at scale
// 3 give 2 and 12, so halfway is 7; blending size and scale apart would give 3 * 2 = 6.
Vector4 cParticleGeneratorPrimModel::lerpScaledSize(const PrimModelParticle& p, f32 fraction) {
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();
    const Vector4& a = p.mSize[prev];
    const Vector4& b = p.mSize[cur];
    const f32 ka = p.mScalarB[prev];
    const f32 kb = p.mScalarB[cur];
    return {a.x * ka + (b.x * kb - a.x * ka) * fraction, a.y * ka + (b.y * kb - a.y * ka) * fraction,
            a.z * ka + (b.z * kb - a.z * ka) * fraction, 0.0f};
}

PrimModelParticle* cParticleGeneratorPrimModel::nextDrawableParticle(const PrimModelParticle& p,
                                                                     u32 lodMask) {
    return static_cast<PrimModelParticle*>(p.nextForLod(lodMask));
}

EffectDataView cParticleGeneratorPrimModel::getPatternCell(const PrimModelParticle& p,
                                                           const rEffectAnim* resource, f32 fraction) {
    // The leading :: is needed because the member hides the free function of the same name.
    return ::getPatternCell(resource, p.mPattern, p, p.mPatternFrame, fraction);
}

// Gives the four corner UVs of a particle's cell, starting from the whole texture and narrowing or
// shifting it by pattern or scroll. The result says whether the cell is turned, which the writer
// receives along with the corners.
bool cParticleGeneratorPrimModel::buildCornerUvs(const PrimModelParticle& p, f32 out[8]) const {
    PatternRect rect{0.0f, 0.0f, 1.0f, 1.0f};
    if ((p.mParticleState & kParticleStatePatternBound) != 0) {
        const rEffectAnim* anim = mpElementInfo != nullptr ? mpElementInfo->mpEffectAnim : nullptr;
        rect = patternCellRect(getPatternCell(p, anim, mTimeFraction));
    } else if (p.mUvScrollOffset != 0 && u32{p.mUvScrollOffset} + kPrimModelUvScrollBytes <= mStride) {
        TexScroll scroll;
        // The tail is raw bytes behind the record, so it is copied out instead of being read
        // through a cast pointer. The test above checks that the tail ends within the stride.
        std::memcpy(&scroll, reinterpret_cast<const u8*>(&p) + p.mUvScrollOffset, sizeof scroll);
        const Float2 pair[2] = {{scroll.mUv[0][0], scroll.mUv[0][1]}, {scroll.mUv[1][0], scroll.mUv[1][1]}};
        Float2 uv;
        lerpUvPair(pair, uv, p.currentHalf(), mTimeFraction, Float2{});
        // A scroll moves a full-size rectangle: an offset of (0.25, 0) gives u from 0.25 to 1.25,
        // past the texture's edge.
        rect = {uv.x, uv.y, uv.x + 1.0f, uv.y + 1.0f};
    }
    const u16 flags = p.mPattern.mFlags;
    // Flips swap the rectangle's ends before the corners are laid out, so they act on the
    // texture's own axes even when the cell is turned as well. Ends 0 and 0.25 become 0.25 and 0.
    if ((flags & pmg::kPatternFlipU) != 0)
        std::swap(rect.ua, rect.ub);
    if ((flags & pmg::kPatternFlipV) != 0)
        std::swap(rect.va, rect.vb);
    const bool rotated = (flags & pmg::kPatternRotate) != 0;
    // Corners run along the first row and then the second. For the full rectangle the unturned set
    // is (0,0), (1,0), (0,1), (1,1), and the turned one (1,0), (1,1), (0,0), (0,1).
    const f32 corners[2][8] = {
        {rect.ua, rect.va, rect.ub, rect.va, rect.ua, rect.vb, rect.ub, rect.vb},
        // Turned a quarter: the texture's u runs down the cell's rows.
        {rect.ub, rect.va, rect.ub, rect.vb, rect.ua, rect.va, rect.ua, rect.vb},
    };
    std::memcpy(out, corners[rotated ? 1 : 0], sizeof corners[0]);
    return rotated;
}
