/*
 * Births and steps the particles of three quad generators: the full one, a lite one without size
 * tracks, colour track or texture scroll, and one that adds an axis to each particle. The init
 * methods size the record, the start methods pack the block's bits into the draw state, and
 * initPolygon then fills a particle for all three kinds. Values that change over time sit in two
 * halves: birth writes both alike, and a step writes the current half from the previous one, a key
 * track or an unscaled base. Which of these applies is decided by bits that birth leaves in
 * mParticleState, so the birth and step code must agree on them. Random values come from the
 * generator's counters in call order, so moving a draw changes the values after it.
 */
#include "engine/effect/kinds/polygon_generators.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/particle_orientation.h"
#include "engine/effect/generator/particle_vertex_block.h"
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

#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(cParticleGeneratorPolygon)
DV_DEFINE_CLASS(cParticleGeneratorLitePolygon)
DV_DEFINE_CLASS(cParticleGeneratorAxisPolygon)

namespace polygon_generators {

// The pass the viewports draw units in: the effect is drawn there for these elements.
constexpr u32 kScenePass = 1;
// Any nonzero value in these low four bits of the mode word turns the owner's particle hook on.
constexpr u32 kHookMask = 0xFu;
// The one facing value that leaves the mirrored bit out of the frame flag template.
constexpr u32 kNoFacingAxis = 6;
constexpr u16 kMirroredTemplate = static_cast<u16>(cParticleGenerator::kStateMirrored);
// Frame flag: the colour follows the life record's fade value.
constexpr u16 kFrameRescaleColor = 0x40;
// Frame flag: a value of the particle changed this step.
constexpr u16 kChangedBit = 0x1000;

// Takes one draw from the counter: base 2, range 3 and a draw of 0.5 give 3.5.
f32 ranged(u32& counter, f32 base, f32 range) {
    return EffectRandomTable::nextFloat(counter) * range + base;
}

// The caller passes the random value in, so that a step can evaluate the track with the same
// number the birth used; a fresh draw each step would make the value jump.
f32 trackFloat(const cParticleGenerator& gen, const ParticleRecord& p, u32 trackOffset, f32 random) {
    const KeyTrack track = KeyTrack::at(gen.mParticleBlock, trackOffset);
    return evalKeyTrackFloat(track, selectTrackTime(gen.trackClocks(p.mAge), track), random);
}

// A width or height at birth from its track (negative values give 0) or base + random range, with
// its rate and state bits; both halves of `pair` get it.
void birthExtent(cParticleGenerator& gen, PolygonParticle& p, f32 (&pair)[2], f32& rate, u32 trackAt,
                 u32 baseAt, u32 rateAt, u32 trackBit, u32 growBit) {
    // The base and its range are neighbouring floats in the block, hence the + 4 on the offsets
    // below.
    const EffectDataView& block = gen.mParticleBlock;
    const u32 trackOffset = block.u32At(trackAt);
    f32 value;
    bool drawRate = true;
    if (trackOffset != 0) {
        const f32 u = EffectRandomTable::nextFloat(gen.mCounterB);
        value = std::max(trackFloat(gen, p, trackOffset, u), 0.0f);
        // A track that goes on past birth needs no growth rate, so `rate` keeps the random number
        // instead and stepExtent hands it back to the track. The track bit tells the two meanings
        // apart.
        if (!KeyTrack::at(block, trackOffset).evaluatedAtBirth()) {
            p.mParticleState |= trackBit;
            rate = u;
            drawRate = false;
        }
    } else {
        value = ranged(gen.mCounterB, block.f32At(baseAt), block.f32At(baseAt + 4));
    }
    // Reached without a track and also with a track evaluated at birth only, whose result then
    // serves as the starting size for growth.
    if (drawRate) {
        rate = ranged(gen.mCounterB, block.f32At(rateAt), block.f32At(rateAt + 4));
        // A zero rate leaves the bit clear, and stepExtent then just carries the size over.
        if (rate != 0.0f)
            p.mParticleState |= growBit;
    }
    setBothHalves(pair, value);
}

// One step of a width or height; false when growth took it to 0 or below.
bool stepExtent(const cParticleGenerator& gen, PolygonParticle& p, f32 (&pair)[2], f32 rate, u32 trackAt,
                u32 trackBit, u32 growBit) {
    // The track bit is tested first because under it `rate` is a random number and must not be
    // added to the size.
    const u32 cur = p.currentHalf();
    if ((p.mParticleState & trackBit) != 0) {
        // A track value below zero is clamped and the particle lives on at size 0, unlike growth,
        // which ends the step with false.
        pair[cur] = std::max(trackFloat(gen, p, gen.mParticleBlock.u32At(trackAt), rate), 0.0f);
        p.mFrameFlags |= kChangedBit;
    } else if ((p.mParticleState & growBit) != 0) {
        // Growth adds to the previous half: a size of 1 with rate -0.25 goes 0.75, 0.5, 0.25, and
        // the fourth step reaches 0 and returns false with the current half unwritten.
        const f32 v = pair[p.previousHalf()] + rate;
        if (v <= 0.0f)
            return false;
        pair[cur] = v;
        p.mFrameFlags |= kChangedBit;
    } else {
        // Even a constant size must be copied, or the current half would keep a stale value.
        pair[cur] = pair[p.previousHalf()];
    }
    return true;
}

// Includes the null test on the owner, which the callers rely on when they call through mpOwner.
bool hookOn(const cParticleGenerator& gen) {
    return (gen.mParticleBlock.u32At(PolygonBlock::kModeWord) & kHookMask) != 0 && gen.mpOwner != nullptr;
}

// The particle's matrix from its current halves, without translation.
Matrix44& currentMatrix(const cParticleGenerator& gen, const ParticleRecord& record, Matrix44& out) {
    // The record must be a PolygonParticle. The parameter stays the base type because
    // updateParticles passes this function to transformPoints as its matrix callback.
    const auto& p = static_cast<const PolygonParticle&>(record);
    const u32 cur = p.currentHalf();
    const Vector4& r = p.mRotation[cur];
    const Vector4& d = p.mDirection[cur];
    return buildParticleMatrix(gen, out, p.mFrameFlags, Vector3{r.x, r.y, r.z, 0.0f},
                               Vector3{d.x, d.y, d.z, 0.0f}, p.mScalarB[cur]);
}

} // namespace polygon_generators

namespace pg = polygon_generators;

// ---- Polygon ----

bool cParticleGeneratorPolygon::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    // The base init has to succeed first, since the layout below depends on the particle block.
    if (!cParticleGenerator::init(owner, elementIndex, chainPosition))
        return false;
    const bool uvOffsets = mParticleBlock.u32At(PolygonBlock::kUvOffsetBlock) != 0;
    // The extra bytes are requested when the block names a scroll block; initPolygon places the
    // scroll state in them, at the end of the stride.
    return setRecordLayout(kPolygonRecordBytes, uvOffsets ? kPolygonUvOffsetBytes : 0);
}

EffectDataView cParticleGeneratorPolygon::uvOffsetBlock() const {
    return subBlock(mParticleBlock, mParticleBlock.u32At(PolygonBlock::kUvOffsetBlock));
}

bool cParticleGeneratorPolygon::hasParticleDirections() const {
    return mExtraPointSize >= sizeof(ParticleDirection) && mpBuffer != nullptr;
}

// Shared tail of the three start methods, run after the base start; the draw code is the part that
// differs between them.
void cParticleGeneratorPolygon::startPolygon(u8 drawCode) {
    mDrawPassMask |= pg::kScenePass;
    const u32 bits = mParticleBlock.u32At(PolygonBlock::kBits);
    const u32 plane = (bits >> PolygonBits::kPlaneAxisShift) & 0xFu;
    const u32 order = (bits >> PolygonBits::kEulerOrderShift) & 0xFu;
    const u32 facing = (bits >> PolygonBits::kFacingShift) & 0xFu;
    // Replaces bits 16-27 and keeps the rest. Order 2, plane 5 and facing 6 become 0x06520000.
    mDrawBits = (mDrawBits & ~0x0FFF0000u) | (order << 16) | (plane << 20) | (facing << 24);
    if (facing != pg::kNoFacingAxis)
        mFrameFlagsTemplate |= pg::kMirroredTemplate;
    mDrawCode = drawCode;
    mColorMode = mParticleBlock.u8At(PolygonBlock::kColorPickMode);
    mColorA0 = mParticleBlock.u32At(PolygonBlock::kColorA0);
    mColorA1 = mParticleBlock.u32At(PolygonBlock::kColorA1);
}

void cParticleGeneratorPolygon::start() {
    cParticleGenerator::start();
    // attachDirection runs before startPolygon, as its argument, and its result selects the
    // directed or the plain draw code.
    startPolygon(attachDirection() ? PolygonDrawCode::kQuadsDirected : PolygonDrawCode::kQuads);
}

void cParticleGeneratorPolygon::shiftOrigin(const Vector3& offset) {
    cParticleGenerator::shiftOrigin(offset);
    shiftParticles(offset);
}

void cParticleGeneratorPolygon::postUpdate() {
    cParticleGenerator::postUpdate();
    copyDirectionToRecord();
}

void cParticleGeneratorPolygon::setParticleDirection(const PolygonParticle& p) {
    if (!hasParticleDirections())
        return;
    // Built from the current halves, so rotation, direction and scalar B must already be set when
    // this is called.
    Matrix44 m;
    pg::currentMatrix(*this, p, m);
    setExtraPoint(p, m);
}

// Common birth of all three kinds. With `lite` set, the scroll block, colour track, size tracks,
// size rates and direction object are passed over, while the pattern, spin and hook steps still
// run.
bool cParticleGeneratorPolygon::initPolygon(PolygonParticle& p, ParticleSpawnParams& params, bool lite) {
    using namespace PolygonBlock;
    if (!cParticleGenerator::initParticle(p, params))
        return false;

    PatternSetup pattern{};
    initPatternAnim(&p, pattern);
    const FramePatternTable table = patternTable();
    const PolygonPatternFlip flip = polygonPatternFlip(pattern.mFlags);
    p.mTangentSign = flip.mTangentSign;
    p.mFlipCode = flip.mFlipCode;
    // Zero means no scroll state; updateParticle tests for it.
    p.mUvOffset = 0;
    // True when the particle has no bound pattern. Scrolling is set up just for that case,
    // matching the either-or choice in updateParticle.
    const bool unbound =
        applyPatternParamsIfBound({&p.mPattern, p.mPatternFrame, &p.mPatternRandom, &p.mParticleState},
                                  &table, pattern, pattern.mFlags & 0xFFFFu);
    const EffectDataView uvBlock = lite ? EffectDataView() : uvOffsetBlock();
    // The stride test makes sure the record really has room for the scroll state behind the
    // particle. The state takes the last kPolygonUvOffsetBytes of the stride, and its offset is
    // kept in the particle.
    if (unbound && !uvBlock.empty() && mStride >= mRecordSize + kPolygonUvOffsetBytes) {
        const u32 at = mStride - kPolygonUvOffsetBytes;
        initTexScroll(&p, uvBlock, at);
        p.mUvOffset = static_cast<u16>(at);
    }
    packParticleKey(p, mParticleBlock.u8At(kSortCode), pattern.mFlags, mPacketFlags);
    initScalarTrackA(&p);

    birthColourAndSpin(p, lite ? 0u : mParticleBlock.u16At(kColorTrack), params.mWeight,
                       mParticleBlock.u32At(kAngleTrack));

    if (lite) {
        setBothHalves(p.mWidth, pg::ranged(mCounterB, mParticleBlock.f32At(kWidthBase),
                                           mParticleBlock.f32At(kWidthBase + 4)));
        setBothHalves(p.mHeight, pg::ranged(mCounterB, mParticleBlock.f32At(kHeightBase),
                                            mParticleBlock.f32At(kHeightBase + 4)));
        // The growth and track bits are not set here either, as the lite step copies the size
        // without looking at them.
        p.mWidthRate = p.mHeightRate = 0.0f;
    } else {
        pg::birthExtent(*this, p, p.mWidth, p.mWidthRate, kWidthTrack, kWidthBase, kWidthRateBase,
                        PolygonState::kWidthTrack, PolygonState::kWidthGrows);
        pg::birthExtent(*this, p, p.mHeight, p.mHeightRate, kHeightTrack, kHeightBase, kHeightRateBase,
                        PolygonState::kHeightTrack, PolygonState::kHeightGrows);
    }
    // Must come before setParticleDirection, whose matrix reads mDirection.
    setBothHalves(p.mDirection, motionDirectionOf(p));
    if (!lite)
        setParticleDirection(p);

    if (pg::hookOn(*this)) {
        const u32 cur = p.currentHalf();
        mpOwner->particleHook(this, &p.mColor[cur], 1, &p.mScalarA8[cur]);
        // The hook saw the current half alone. Copying its result keeps both halves equal, so a
        // draw that blends them does not start from the colour before the hook.
        p.mColor[cur ^ 1u] = p.mColor[cur];
        p.mScalarA8[cur ^ 1u] = p.mScalarA8[cur];
    }
    randomizeTextureIndex(&p);
    // The birth counts only if the live bit is still set once the steps above have run.
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

bool cParticleGeneratorPolygon::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    return initPolygon(static_cast<PolygonParticle&>(particle), params, false);
}

// Stops at the first part that reports false, leaving the later values of this step unwritten.
bool cParticleGeneratorPolygon::updateParticle(PolygonParticle& p) {
    using namespace PolygonBlock;
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();
    if ((p.mParticleState & kParticleStatePatternBound) != 0) {
        if (!updatePatternAnim(&p, &p.mPattern, p.mPatternRandom))
            return false;
        p.mPatternFrame[cur] = p.mPattern.mPosition;
    } else if (p.mUvOffset != 0) {
        updateTexScroll(&p, uvOffsetBlock(), p.mUvOffset);
    }
    updateScalarTrackA(&p);
    if (!stepColourAndSpin(p, true, mParticleBlock.u16At(PolygonBlock::kColorTrack),
                           mParticleBlock.u32At(kAngleTrack), mParticleBlock.f32At(kVectorDamping)))
        return false;
    if (!pg::stepExtent(*this, p, p.mWidth, p.mWidthRate, kWidthTrack, PolygonState::kWidthTrack,
                        PolygonState::kWidthGrows))
        return false;
    if (!pg::stepExtent(*this, p, p.mHeight, p.mHeightRate, kHeightTrack, PolygonState::kHeightTrack,
                        PolygonState::kHeightGrows))
        return false;

    p.mDirection[cur] = motionDirectionOf(p);
    // When both halves are placed in one step, the previous direction must match too, or a blend
    // would turn from an outdated one.
    if (placesBothHalves()) {
        p.mDirection[prev] = p.mDirection[cur];
        p.mFrameFlags |= pg::kChangedBit;
    }
    return true;
}

bool cParticleGeneratorPolygon::updateParticles() {
    if (!stepKindParticles<PolygonParticle>(*this, [this](PolygonParticle& p) { return updateParticle(p); }))
        return false;
    // A second pass over the active list after the stepping. Stepping rebuilds the colour from
    // mBaseColor, so the hook has to be applied anew; the previous half is left alone, unlike at
    // birth.
    if (pg::hookOn(*this)) {
        for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
            auto& p = static_cast<PolygonParticle&>(*r);
            const u32 cur = p.currentHalf();
            mpOwner->particleHook(this, &p.mColor[cur], 1, &p.mScalarA8[cur]);
        }
    }
    // Comes after stepping because the matrices are built from the current halves just written.
    if (hasParticleDirections() && mpActiveHead != nullptr)
        cParticleGeneratorPoint::transformPoints(*this, &pg::currentMatrix);
    return true;
}

// ---- LitePolygon ----

bool cParticleGeneratorLitePolygon::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    // No extra bytes, in line with initPolygon, which gives lite particles an empty scroll block.
    return cParticleGenerator::init(owner, elementIndex, chainPosition) &&
           setRecordLayout(kPolygonRecordBytes, 0);
}

void cParticleGeneratorPolygon::birthColourAndSpin(PolygonParticle& p, u32 colourTrack, f32 weight,
                                                   u32 angleTrack) {
    p.mColorRandom = 0;
    if (colourTrack != 0) {
        // The random number is stored in mColorRandom below, so that later steps evaluate the
        // colour track with it again.
        const u32 r = colourTrackRandom(mCounterB);
        p.mBaseColor = evalColourTrack(*this, p, colourTrack, r);
        // Without this bit the step leaves mBaseColor as it was born.
        if (!KeyTrack::at(mParticleBlock, colourTrack).evaluatedAtBirth())
            p.mParticleState |= PolygonState::kColorTrack;
        p.mColorRandom = static_cast<u16>(r);
    } else {
        pickColorA(p.mBaseColor);
    }
    u32 scaled = 0;
    // The scaled colour goes to mColor while mBaseColor stays unscaled, ready for later steps to
    // scale afresh.
    scaleColorByType(*this, scaled, p.mBaseColor, weight);
    setBothHalves(p.mColor, scaled);
    initScalarTrackB(&p, 0.0f);
    initMotionB(p, p.mRotation, &p.mRotationVelocity, mParticleBlock.from(PolygonBlock::kAngleRanges),
                mParticleBlock.from(PolygonBlock::kVelocityRanges), angleTrack);
}

// The lite step passes false and track 0, so its base colour never changes here; spin and scalar B
// are handled alike for both callers.
bool cParticleGeneratorPolygon::stepColourAndSpin(PolygonParticle& p, bool withColourTrack, u16 colourTrack,
                                                  u32 angleTrack, f32 damping) {
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();
    if (withColourTrack && (p.mParticleState & PolygonState::kColorTrack) != 0)
        p.mBaseColor = evalColourTrack(*this, p, colourTrack, p.mColorRandom);
    // Starts from the base colour and not from the previous half, otherwise a fade would be
    // applied on top of the last one at each step.
    u32 colour = p.mBaseColor;
    if ((p.mFrameFlags & pg::kFrameRescaleColor) != 0)
        scaleColorByType(*this, colour, p.mBaseColor, particleLifeValue(*this, p));
    p.mColor[cur] = colour;
    if ((p.mParticleState & (kStateScalarBIntegrates | kStateScalarBAnimated)) != 0) {
        if (!updateScalarTrackB(&p, 0.0f))
            return false;
        p.mFrameFlags |= pg::kChangedBit;
    }
    if ((p.mParticleState & (kStateVectorIntegrates | kStateVectorFromTrack)) != 0) {
        updateVectorTrack(&p, p.mRotation, &p.mRotationVelocity, angleTrack, damping);
        p.mFrameFlags |= pg::kChangedBit;
    } else {
        // A particle without spin still needs its rotation carried into the current half.
        p.mRotation[cur] = p.mRotation[prev];
    }
    return true;
}

void cParticleGeneratorLitePolygon::start() {
    cParticleGenerator::start();
    // Uses the plain draw code without calling attachDirection, as lite births do not set a
    // direction object.
    startPolygon(PolygonDrawCode::kQuads);
    mSpawnFlags |= kSpawnTracksOff;
}

bool cParticleGeneratorLitePolygon::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    return initPolygon(static_cast<PolygonParticle&>(particle), params, true);
}

// Lite counterpart of the full step: no scrolling and no colour track, and the size is carried
// between halves in place of the two stepExtent calls, so a size cannot end the particle.
bool cParticleGeneratorLitePolygon::updateParticle(PolygonParticle& p) {
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();
    if ((p.mParticleState & kParticleStatePatternBound) != 0) {
        if (!updatePatternAnim(&p, &p.mPattern, p.mPatternRandom))
            return false;
        p.mPatternFrame[cur] = p.mPattern.mPosition;
    }
    updateScalarTrackA(&p);
    if (!stepColourAndSpin(p, false, 0, mParticleBlock.u32At(PolygonBlock::kAngleTrack),
                           mParticleBlock.f32At(PolygonBlock::kVectorDamping)))
        return false;
    // The size holds.
    p.mWidth[cur] = p.mWidth[prev];
    p.mHeight[cur] = p.mHeight[prev];
    p.mDirection[cur] = motionDirectionOf(p);
    if (placesBothHalves()) {
        p.mDirection[prev] = p.mDirection[cur];
        p.mFrameFlags |= pg::kChangedBit;
    }
    return true;
}

// ---- AxisPolygon ----

bool cParticleGeneratorAxisPolygon::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    if (!cParticleGenerator::init(owner, elementIndex, chainPosition))
        return false;
    const bool uvOffsets = mParticleBlock.u32At(PolygonBlock::kUvOffsetBlock) != 0;
    // Uses the larger axis record, which the casts to AxisPolygonParticle below depend on.
    return setRecordLayout(kAxisPolygonRecordBytes, uvOffsets ? kPolygonUvOffsetBytes : 0);
}

void cParticleGeneratorAxisPolygon::start() {
    cParticleGenerator::start();
    startPolygon(attachDirection() ? PolygonDrawCode::kAxisQuadsDirected : PolygonDrawCode::kAxisQuads);
}

bool cParticleGeneratorAxisPolygon::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    auto& p = static_cast<AxisPolygonParticle&>(particle);
    // The common birth goes first, because the state bits tested below belong to a particle it has
    // set up.
    if (!initPolygon(p, params, false))
        return false;
    Vector4 axis{};
    // With an axis track that lasts past birth, mAxisRate holds the three random numbers for the
    // track instead of a rate.
    initRandomVector(&p, &axis, &p.mAxisRate, mParticleBlock.from(PolygonBlock::kAxisRanges),
                     mParticleBlock.from(PolygonBlock::kAxisRateRanges),
                     mParticleBlock.u32At(PolygonBlock::kAxisTrack));
    axis.w = 0.0f;
    // Mirroring flips x and its rate together so the motion stays a mirror image: axis x 1 with
    // rate 0.5 becomes -1 with -0.5, and the next step gives -1.5. Random numbers kept for a track
    // are not a rate and stay as drawn.
    if ((p.mParticleState & kStateMirrored) != 0) {
        axis.x = -axis.x;
        if ((p.mParticleState & PolygonState::kAxisFromTrack) == 0)
            p.mAxisRate.x = -p.mAxisRate.x;
    }
    setBothHalves(p.mAxis, axis);
    return true;
}

bool cParticleGeneratorAxisPolygon::updateParticle(PolygonParticle& particle) {
    // If the common step returns false, the axis is not advanced.
    if (!cParticleGeneratorPolygon::updateParticle(particle))
        return false;
    auto& p = static_cast<AxisPolygonParticle&>(particle);
    const u32 cur = p.currentHalf();
    if ((p.mParticleState & PolygonState::kAxisFromTrack) != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, mParticleBlock.u32At(PolygonBlock::kAxisTrack));
        p.mAxis[cur] = evalKeyTrackVec3(track, selectTrackTime(trackClocks(p.mAge), track), p.mAxisRate.x,
                                        p.mAxisRate.y, p.mAxisRate.z);
    } else {
        const Vector4& before = p.mAxis[p.previousHalf()];
        // Plain addition without normalising: (0, 1, 0) with rate (0.1, 0, 0) is (0.3, 1, 0) after
        // three steps, so the length changes too.
        p.mAxis[cur] = {before.x + p.mAxisRate.x, before.y + p.mAxisRate.y, before.z + p.mAxisRate.z, 0.0f};
    }
    // Forces w to 0 whichever branch ran, keeping the axis a pure direction as at birth.
    p.mAxis[cur].w = 0.0f;
    return true;
}
