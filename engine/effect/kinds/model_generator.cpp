/*
 * Births and steps particles that each show one part of a model, and routes them either to units
 * or to the direct draws. initParticle sets up part animation, colour, size, rotation and
 * scrolling from the particle block; updateParticle then advances them, writing the current half
 * of each blended value, and a false result ends the particle. The random draws made here share
 * mCounterB, so their order and number shape every later value. start has to run before drawing or
 * animating, since it settles unit mode and the draw code. The scroll states lie behind the record
 * in each particle's stride, in the room init reserved.
 */
#include "engine/effect/kinds/model_generator.h"

#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/particle_orientation.h"
#include "engine/effect/kinds/kind_particle_steps.h"
#include "engine/effect/kinds/point_generator.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/track_time.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/material/material.h"

#include <algorithm>

DV_DEFINE_CLASS(cParticleGeneratorModel)

namespace model_generator {

// The pass the viewports draw units in: the effect is drawn there for the direct draw, and the
// units copy the effect's mode into theirs.
constexpr u32 kScenePass = 1;
constexpr u32 kHookMask = 0xFu;
constexpr u32 kOwnsUnits = 1u << 10;                                // of mGenFlags, set by the base's start
constexpr u32 kMirroredParent = cParticleGenerator::kStateMirrored; // of mRecordInitFlags
// Added to the frame-flag template when the element names a direction axis.
constexpr u16 kOrientationTemplate = 0x4000;
// mKindWords[0]: the kind's flag byte; bit 3 mirrors the particle block's draw-mode bit 20.
constexpr u32 kFlagDrawModeBit = 0x8;
// mPacketFlags: drawn under a mirrored parent.
constexpr u32 kPacketMirrored = 0x20;
// The pattern player's track-frame mark, kept in the flags' high byte.
constexpr u32 kPlayerTrackFrame = 0x8000;
// A partial frame past this rounds a backwards part frame up to the next part.
constexpr f32 kBackwardsRoundUp = 0.1f;

// value within 0..limit; a value that is not a number, or a limit below 0, gives 0.
f32 clampFrame(f32 value, f32 limit) {
    // The negated test is deliberate: NaN fails every comparison, so it lands here, while a test
    // for value <= 0 would let it pass.
    if (!(value > 0.0f))
        return 0.0f;
    // With a limit of 8, 5.5 stays 5.5 and 12 becomes 8; with a limit of -1, 3 becomes 0.
    return value < limit ? value : std::max(limit, 0.0f);
}

// The part a frame shows: its whole part. A frame a huge step or a bad track left outside the
// range of a parts number shows none (no primitive has that number) instead of overflowing.
u32 partOfFrame(f32 frame) {
    // This is 2^31. The bound is tested before the cast because converting a float outside the
    // integer's range is undefined. 3.7 gives 3, and 3e9 gives 0x7FFFFFFF.
    constexpr f32 kBeyond = 2147483648.0f;
    if (!(frame >= 0.0f))
        return 0;
    return frame < kBeyond ? static_cast<u32>(frame) : 0x7FFFFFFFu;
}

// One random number is taken even for a range of 0, so the sequence does not depend on the data.
// Base 0.5, range 0.2 and a random of 0.25 give 0.55.
f32 ranged(u32& counter, f32 base, f32 range) {
    return base + EffectRandomTable::nextFloat(counter) * range;
}

// The matrix callback for updateDirectionPoints. It uses the current half without blending and
// multiplies the size vector by the second scalar: (2, 1, 1) with 0.5 becomes (1, 0.5, 0.5).
Matrix44& scaledMatrix(const cParticleGenerator& gen, const ParticleRecord& record, Matrix44& out) {
    const auto& p = static_cast<const ModelParticle&>(record);
    const u32 cur = p.currentHalf();
    const Vector4& r = p.mRotation[cur];
    const Vector4& d = p.mDirection[cur];
    const Vector4& s = p.mSize[cur];
    const f32 k = p.mScalarB[cur];
    return buildParticleMatrixScaled(gen, out, p.mFrameFlags, Vector3{r.x, r.y, r.z, 0.0f},
                                     Vector3{d.x, d.y, d.z, 0.0f}, Vector3{s.x * k, s.y * k, s.z * k, 0.0f});
}

} // namespace model_generator

namespace mg = model_generator;

cParticleGeneratorModel::~cParticleGeneratorModel() = default;

// Null without element info. init refuses an element that has no model, yet the other users here
// still test the result.
rModel* cParticleGeneratorModel::model() const {
    return mpElementInfo != nullptr ? mpElementInfo->mpModel : nullptr;
}

const rEffectAnim* cParticleGeneratorModel::effectAnim() const {
    return mpElementInfo != nullptr ? mpElementInfo->mpEffectAnim : nullptr;
}

bool cParticleGeneratorModel::isUnitMode() const {
    // The bit comes from the base's start, so the answer means nothing before that has run.
    return (mGenFlags & mg::kOwnsUnits) != 0;
}

bool cParticleGeneratorModel::hookOn() const {
    // Takes the draw-mode nibble out of the kind bits. The owner is tested along with it because
    // callers use mpOwner unchecked when this is true.
    return ((mKindBits >> ParticleKindBits::kDrawModeShift) & mg::kHookMask) != 0 && mpOwner != nullptr;
}

bool cParticleGeneratorModel::hasDirectionPoints() const {
    // The extra area has to be large enough for a ParticleDirection, since other sizes cannot hold
    // one. The directional draw also asks this before fading particle by particle.
    return mExtraPointSize >= sizeof(ParticleDirection) && mpBuffer != nullptr;
}

// Turns a part number into an index into the model's primitives. drawModelParticles skips a
// particle whose index is not below mPrimitiveNum.
u32 cParticleGeneratorModel::primitiveForPart(u32 partFrame) const {
    const rModel* m = model();
    return m != nullptr ? m->findPrimitiveByPartsNo(partFrame) : 0;
}

bool cParticleGeneratorModel::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    if (!cParticleGenerator::init(owner, elementIndex, chainPosition))
        return false;
    // Every particle shows the model: without one there is nothing to place, draw or give a unit.
    if (model() == nullptr)
        return false;
    const ModelParticleBlock b = block();
    // Checked before the layout is set, so that a block whose sub-blocks do not fit never gets as
    // far as having its offsets followed for particles.
    if (!b.subBlocksFit())
        return false;
    // Reserves the scroll area behind each record; initScroll later places the states there,
    // starting at mRecordSize.
    return setRecordLayout(sizeof(ModelParticle), b.scrollAreaBytes());
}

void cParticleGeneratorModel::start() {
    // Goes first because it sets the flag that isUnitMode reads below.
    cParticleGenerator::start();
    mDrawPassMask |= mg::kScenePass;
    const ModelParticleBlock b = block();
    const u32 order = b.rotationOrder();
    const u32 axis = b.directionAxis();
    // Replaces two four-bit fields, the order at bit 16 and the axis at bit 24: order 2 and axis 1
    // give 0x01020000. Neither value is masked here, so both have to be below 16.
    mDrawBits = (mDrawBits & ~0x0F0F0000u) | (order << 16) | (axis << 24);
    if (axis != ModelParticleBlock::kNoDirectionAxis)
        mFrameFlagsTemplate |= mg::kOrientationTemplate;
    // In unit mode no direction is attached and draw has no case for the code, so nothing is drawn
    // directly.
    if (isUnitMode()) {
        mDrawCode = ModelDrawCode::kUnits;
    } else {
        mDrawCode = attachDirection() ? ModelDrawCode::kDirected : ModelDrawCode::kPlain;
        if ((b.drawModeNibble() & 1u) != 0)
            mKindWords[0] |= mg::kFlagDrawModeBit;
        // Has to be set before any birth, because initParticle packs mPacketFlags into the
        // particle's key.
        if ((mRecordInitFlags & mg::kMirroredParent) != 0)
            mPacketFlags |= mg::kPacketMirrored;
    }
    mStretchRate = b.stretch();
    // Only the low byte of the track flags is kept as the colour mode.
    mColorMode = static_cast<u8>(b.trackFlags() & 0xFFu);
    mColorA0 = b.colorA();
    mColorA1 = b.colorB();
}

bool cParticleGeneratorModel::allocGpuBuffer() {
    const sEffect* effect = sEffect::spInstance;
    rModel* m = model();
    // The direct draw accepts only standard materials, and one other material refuses the element.
    // Unit mode skips the test, as does a missing model or effect system.
    if (!isUnitMode() && m != nullptr && effect != nullptr) {
        for (u32 i = 0; i < m->mMaterialNum; ++i)
            if (!effect->isStandardMaterial(m->getMaterial(i)))
                return false;
    }
    return sizeVertexWork(0);
}

void cParticleGeneratorModel::shiftOrigin(const Vector3& offset) {
    cParticleGenerator::shiftOrigin(offset);
    shiftParticles(offset);
}

// Directions are taken again after the base's post-update and written to both halves, replacing
// those of the step, so the draw does not blend a turn. A generator that is not running keeps what
// it has.
void cParticleGeneratorModel::postUpdate() {
    cParticleGenerator::postUpdate();
    if ((mState & ParticleState::kRunning) == 0)
        return;
    for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
        auto& p = static_cast<ModelParticle&>(*r);
        setBothHalves(p.mDirection, motionDirectionOf(p));
    }
}

void cParticleGeneratorModel::setDirectionPoint(ModelParticle& p) {
    if (!hasDirectionPoints())
        return;
    // Reads rotation, direction and second scalar from the current half, so these have to be set
    // before the call.
    const u32 cur = p.currentHalf();
    const Vector4& r = p.mRotation[cur];
    const Vector4& d = p.mDirection[cur];
    Matrix44 m;
    buildParticleMatrix(*this, m, p.mFrameFlags, Vector3{r.x, r.y, r.z, 0.0f}, Vector3{d.x, d.y, d.z, 0.0f},
                        p.mScalarB[cur]);
    setExtraPoint(p, m);
}

bool cParticleGeneratorModel::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    if (!cParticleGenerator::initParticle(particle, params))
        return false;
    auto& p = static_cast<ModelParticle&>(particle);
    const ModelParticleBlock b = block();
    // Goes before the colour, size and rotation setup; its number of random draws depends on the
    // element's modes, and moving it would change the values that follow.
    initPartAnimation(p);

    packParticleKey(p, b.sortCode(), 0, mPacketFlags);
    p.mParticleState |= ModelParticle::kPartChanged | ModelParticle::kColorChanged;
    // Assigns the whole word, so it has to come before initScroll, which adds the entry count and
    // arrangement to it.
    p.mScrollWord = static_cast<u8>(b.drawModeNibble() << ModelParticle::kScrollDrawModeShift);
    p.mHookValue = b.hookValue();
    initScalarTrackA(&p);

    // Also stores the track's random and the colour-track bit, the two things updateParticle needs
    // to evaluate the colour again.
    p.mBaseColor =
        birthColour(*this, p, b.colorTrackOffset(), p.mColorRandom, ModelParticle::kColorTrack, false);
    // Scaled into a separate value so that mBaseColor stays the unscaled source for later steps.
    u32 scaled = 0;
    scaleColorByType(*this, scaled, p.mBaseColor, params.mWeight);
    setBothHalves(p.mColor, scaled);

    initScalarTrackB(&p, 0.0f);
    Vector4 size{};
    Vector3 velocity{};
    initRandomVector(&p, &size, &velocity, mParticleBlock.from(ModelParticleBlock::kSizeRanges),
                     mParticleBlock.from(ModelParticleBlock::kSizeVelocityRanges), b.sizeTrackOffset());
    p.setSizeVectors(size, Vector4{velocity.x, velocity.y, velocity.z, 0.0f});
    if (b.sizeDamped())
        p.mParticleState |= ModelParticle::kSizeDamped;
    initMotionB(p, p.mRotation, &p.mSpin, mParticleBlock.from(ModelParticleBlock::kRotationRanges),
                mParticleBlock.from(ModelParticleBlock::kSpinRanges), b.rotationTrackOffset());
    setBothHalves(p.mDirection, motionDirectionOf(p));

    // An offset of 0 means no scroll state. initScroll can return without placing anything, so the
    // zeros have to be in place before it runs.
    p.mPrimaryScrollOffset = 0;
    p.mScrollEntriesOffset = 0;
    if (b.primaryScrollOffset() != 0)
        initScroll(p);
    // Comes after second scalar, rotation and direction, since its matrix is built from all three.
    setDirectionPoint(p);

    if (hookOn()) {
        // The hook works on local copies, and its results go to both halves so that the first
        // blend already shows them.
        const u32 cur = p.currentHalf();
        u32 colour = p.mColor[cur];
        u32 intensity = p.mScalarA8[cur];
        mpOwner->particleHook(this, &colour, 1, &intensity);
        setBothHalves(p.mColor, colour);
        setBothHalves(p.mScalarA8, intensity);
    }
    randomizeTextureIndex(&p);
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

// Sets up two independent animations: the pattern player, which moves texture coordinates, and the
// part frame, which selects the primitive. The one frame track feeds one of them, as
// frameTrackDrivesPattern says; the other starts from its own parameters.
void cParticleGeneratorModel::initPartAnimation(ModelParticle& p) {
    const ModelParticleBlock b = block();
    const u32 frameTrackOffset = b.frameTrackOffset();
    const KeyTrack track = KeyTrack::at(mParticleBlock, frameTrackOffset);
    const u32 time = selectTrackTime(trackClocks(p.mAge), track);
    const auto trackValue = [&](f32 random) { return evalKeyTrackFloat(track, time, random); };
    // False without a track and also for a track evaluated only at birth. In the second case its
    // value is taken once below and no state bit asks for more.
    const bool trackLives = frameTrackOffset != 0 && !track.evaluatedAtBirth();
    const rEffectAnim* anim = effectAnim();
    const ModelAnimBlock ab = b.animBlock();

    // The pattern player's parameters; the draws happen in this order for every particle.
    u32 flags = 0;
    u32 pattern = 0;
    f32 frame = 0.0f;
    f32 step = 0.0f;
    f32 random = 0.0f;
    if (anim != nullptr && !ab.empty()) {
        flags = ab.flags();
        if (frameTrackOffset != 0 && b.frameTrackDrivesPattern()) {
            random = EffectRandomTable::nextFloat(mCounterB);
            // With a random start the track supplies the speed, held at 0 or above, and the start
            // frame is drawn. Otherwise the track supplies the frame itself and the block the
            // speed.
            if (b.randomStart()) {
                frame = static_cast<f32>(ab.randomStartFrame(EffectRandomTable::nextInteger(mCounterB)));
                step = std::max(trackValue(random), 0.0f);
                if (trackLives) {
                    p.mParticleState |= ModelParticle::kTrackDrivesPattern;
                    flags |= FrameAnimCursor::kPlaying;
                }
            } else {
                frame = mg::clampFrame(trackValue(random), ab.frameLimit());
                step = ab.frameStep();
                if (trackLives) {
                    p.mParticleState |= ModelParticle::kTrackDrivesPattern;
                    // The extra mark is for a track that gives frames, not for one that gives the
                    // speed.
                    flags |= FrameAnimCursor::kPlaying | mg::kPlayerTrackFrame;
                }
            }
        } else {
            frame = static_cast<f32>(ab.randomStartFrame(EffectRandomTable::nextInteger(mCounterB)));
            step = ab.frameStep();
        }
        pattern = ab.randomPattern(EffectRandomTable::nextInteger(mCounterB));
    }

    bool bound = false;
    // An animation with an empty block still starts the player, at pattern 0, frame 0 and step 0.
    // Without an animation the layer mask of 0 makes updatePartAnimation pass over the player.
    if (anim != nullptr) {
        const FramePatternTable table = patternTable();
        p.mPattern.start(&table, pattern, frame, flags, step);
        setBothHalves(p.mPatternFrame, frame);
        p.mPatternRandom = random;
        p.mLayerMask = b.layerMask();
        bound = true;
    } else {
        p.mPattern = FrameAnimCursor{};
        p.mPattern.mFrameCount = 1;
        setBothHalves(p.mPatternFrame, 0.0f);
        p.mPatternRandom = 0.0f;
        p.mLayerMask = 0;
    }

    u16 mode = b.partMode();
    // The low bit of one random number is a coin toss that can only add the backwards bit; a mode
    // that already runs backwards stays so. The number is drawn only when the mode asks for it.
    if ((mode & ModelPartMode::kRandomBackwards) != 0 &&
        (EffectRandomTable::nextInteger(mCounterB) & 1u) != 0)
        mode |= ModelPartMode::kBackwards;
    p.mPartMode = mode;
    const bool animates = (mode & ModelPartMode::kAnimate) != 0;
    // The skip bit makes the first update leave the part alone, so the start part is shown before
    // stepping begins.
    constexpr u32 kStartStepping = ModelParticle::kPartAnimating | ModelParticle::kSkipPartStep;

    f32 partFrame = 0.0f;
    f32 partStep = 0.0f;
    if (frameTrackOffset != 0 && !b.frameTrackDrivesPattern()) {
        const f32 random2 = EffectRandomTable::nextFloat(mCounterB);
        if (b.randomStart()) {
            partFrame = static_cast<f32>(b.randomPartFrame(EffectRandomTable::nextInteger(mCounterB)));
            if (trackLives) {
                // With a live track mPartStep does not hold a step but the particle's random,
                // which updatePartAnimation feeds to the track each time. For a track evaluated at
                // birth it holds the step itself.
                partStep = random2;
                p.mParticleState |= ModelParticle::kTrackSetsPartStep | kStartStepping;
            } else if (animates) {
                partStep = trackValue(random2);
                p.mParticleState |= kStartStepping;
            }
        } else {
            partFrame = mg::clampFrame(trackValue(random2), b.partFrameLimit());
            if (trackLives) {
                // Here too the field carries the track's random, this time for a track that gives
                // the frame.
                partStep = random2;
                p.mParticleState |= ModelParticle::kTrackSetsPartFrame;
            } else if (animates) {
                partStep = b.partStep();
                p.mParticleState |= kStartStepping;
            }
        }
    } else {
        partFrame = static_cast<f32>(b.randomPartFrame(EffectRandomTable::nextInteger(mCounterB)));
        if (animates) {
            partStep = b.partStep();
            p.mParticleState |= kStartStepping;
        }
    }
    // The whole part of the frame selects the part: 4.6 looks up part 4, while mPartFrame keeps
    // the fraction for later steps.
    p.mPrimitiveIndex = static_cast<u16>(primitiveForPart(mg::partOfFrame(partFrame)));
    p.mPartFrame = partFrame;
    p.mPartStep = partStep;

    // Lets updateParticle skip updatePartAnimation for a particle that has neither a player, a
    // track-driven frame nor stepping parts.
    if (bound ||
        (p.mParticleState & (ModelParticle::kTrackSetsPartFrame | ModelParticle::kPartAnimating)) != 0)
        p.mParticleState |= ModelParticle::kNeedsAnimation;
    else
        p.mParticleState &= ~ModelParticle::kNeedsAnimation;
}

// False means that the pattern player or the part sequence has ended and the particle goes with
// it.
bool cParticleGeneratorModel::updatePartAnimation(ModelParticle& p) {
    const ModelParticleBlock b = block();
    const u16 f = p.mFrameFlags;
    const bool frozen = (f & kFrameStopPattern) != 0;
    const KeyTrack track = KeyTrack::at(mParticleBlock, b.frameTrackOffset());
    const u32 time = selectTrackTime(trackClocks(p.mAge), track);
    const auto trackValue = [&](f32 random) { return evalKeyTrackFloat(track, time, random); };

    if (p.mLayerMask != 0) {
        if (frozen) {
            p.mParticleState &= ~ModelParticle::kTrackDrivesPattern;
            p.mPattern.mFlags &= static_cast<u16>(~FrameAnimCursor::kPlaying);
        }
        if ((p.mParticleState & ModelParticle::kTrackDrivesPattern) != 0) {
            if (b.randomStart()) {
                p.mPattern.mStep = std::max(trackValue(p.mPatternRandom), 0.0f);
                if (!p.mPattern.step())
                    return false;
            } else if (!p.mPattern.advance(
                           mg::clampFrame(trackValue(p.mPatternRandom), b.animBlock().frameLimit()))) {
                return false;
            }
        }
        if (!p.mPattern.step())
            return false;
        // Only the current half takes the new position, so the draw can blend from the previous
        // frame to it.
        p.mPatternFrame[p.currentHalf()] = p.mPattern.mPosition;
    }
    if (frozen)
        p.mParticleState &= ~(ModelParticle::kTrackSetsPartFrame | ModelParticle::kTrackSetsPartStep |
                              ModelParticle::kPartAnimating | ModelParticle::kSkipPartStep);

    f32 frame = p.mPartFrame;
    u32 n = 0;
    if ((p.mParticleState & ModelParticle::kTrackSetsPartFrame) != 0) {
        // mPartStep is the track's random in this mode; the frame comes straight from the track
        // and nothing accumulates.
        frame = mg::clampFrame(trackValue(p.mPartStep), b.partFrameLimit());
        n = mg::partOfFrame(frame);
    } else {
        if ((p.mParticleState & ModelParticle::kSkipPartStep) != 0) {
            p.mParticleState &= ~ModelParticle::kSkipPartStep;
            return true;
        }
        const rModel* m = model();
        const u32 count = m != nullptr ? m->mPrimitiveNum : 0;
        // No primitives, no parts to step through.
        if (count == 0)
            return true;
        f32 step = p.mPartStep;
        if ((p.mParticleState & ModelParticle::kTrackSetsPartStep) != 0) {
            step = trackValue(p.mPartStep);
            // A negative track value does not reverse the parts; it leaves the current one
            // standing for this step.
            if (step < 0.0f)
                return true;
        }
        if (step == 0.0f)
            return true;
        const f32 last = static_cast<f32>(count);
        // Backwards with 4 primitives: frame 0.5 less step 1 is -0.5, which wraps to 3.5. Its
        // whole part 3 is rounded up to 4 because 0.5 exceeds 0.1, and 4 lies past the last index,
        // so part 0 is shown. A frame of 2.05 stays on part 2.
        if ((p.mPartMode & ModelPartMode::kBackwards) != 0) {
            frame -= step;
            if (frame < 0.0f) {
                if ((p.mPartMode & ModelPartMode::kWrap) != 0)
                    frame += last;
                else if ((p.mPartMode & ModelPartMode::kEndKills) != 0)
                    return false;
                else {
                    p.mParticleState &= ~ModelParticle::kPartAnimating;
                    frame = 0.0f;
                }
            }
            n = mg::partOfFrame(frame);
            if (frame - static_cast<f32>(n) > mg::kBackwardsRoundUp) {
                ++n;
                if (n > count - 1)
                    n = 0;
            }
        } else {
            // Forwards with 4 primitives: frame 3.5 plus step 1 is 4.5. Wrapping gives 0.5 and
            // part 0, kEndKills ends the particle, and otherwise the frame is held at 3.0.
            frame += step;
            if (frame >= last) {
                if ((p.mPartMode & ModelPartMode::kWrap) != 0)
                    frame -= last;
                else if ((p.mPartMode & ModelPartMode::kEndKills) != 0)
                    return false;
                else {
                    frame = last - 1.0f;
                    p.mParticleState &= ~ModelParticle::kPartAnimating;
                }
            }
            n = mg::partOfFrame(frame);
        }
        // A frame resting on a whole number, such as one held at 3.0, needs no new lookup and no
        // change mark. Any other movement is marked, even from 1.2 to 1.4 within the same part.
        if (frame == p.mPartFrame && static_cast<f32>(n) == p.mPartFrame)
            return true;
    }
    p.mPrimitiveIndex = static_cast<u16>(primitiveForPart(n));
    p.mParticleState |= ModelParticle::kPartChanged;
    p.mPartFrame = frame;
    return true;
}

void cParticleGeneratorModel::initScroll(ModelParticle& p) {
    const ModelParticleBlock b = block();
    const u32 recordSize = mRecordSize;
    // init sized every stride for the scroll area; a stride without it has nothing to place.
    if (u32{mStride} < recordSize + b.scrollAreaBytes())
        return;
    // A true result means the scroll steps by its track; buildModelUvOffsets then shows the
    // current half without blending.
    if (initTexScroll(&p, b.primaryScroll(), recordSize))
        p.mParticleState |= ModelParticle::kScrollStepTrack;
    p.mScrollWord &= static_cast<u8>(~0x0Fu);
    // Set before the test for further sources, so an element with only the primary scroll is still
    // updated and drawn with it.
    p.mPrimaryScrollOffset = static_cast<u16>(recordSize);
    if (b.scrollSourcesOffset() == 0) {
        p.mScrollEntriesOffset = 0;
        return;
    }
    p.mScrollWord |= static_cast<u8>((b.scrollSourceCount() & ModelParticle::kScrollCountMask) |
                                     (b.scrollArrangement() << ModelParticle::kScrollArrangementShift));
    // Offsets count from the start of the particle: the record, then the primary scroll state,
    // then the entries. They are stored in 16 bits.
    p.mScrollEntriesOffset = static_cast<u16>(recordSize + ModelParticleBlock::kScrollStateBytes);
    auto* entries = reinterpret_cast<ModelScrollEntry*>(reinterpret_cast<u8*>(&p) + p.mScrollEntriesOffset);
    for (u32 i = 0; i < b.scrollSourceCount(); ++i) {
        const ModelScrollSource source = b.scrollSource(i);
        ModelScrollEntry& e = entries[i];
        e.mFlags = 0;
        e.mDamping = source.damping();
        // Each entry takes four random numbers, in the order offset A, speed A, offset B, speed B.
        // Both halves get the same offset, so a new particle does not slide in from elsewhere.
        const f32 a = mg::ranged(mCounterB, source.offsetABase(), source.offsetARange());
        e.mOffset[0][0] = e.mOffset[1][0] = a;
        e.mSpeedA = mg::ranged(mCounterB, source.speedABase(), source.speedARange());
        // The flag is set for a non-zero speed only, so an entry at rest on both axes keeps its
        // flags at 0.
        if (e.mSpeedA != 0.0f)
            e.mFlags |= ModelScrollEntry::kSpeedA;
        const f32 bOffset = mg::ranged(mCounterB, source.offsetBBase(), source.offsetBRange());
        e.mOffset[0][1] = e.mOffset[1][1] = bOffset;
        e.mSpeedB = mg::ranged(mCounterB, source.speedBBase(), source.speedBRange());
        if (e.mSpeedB != 0.0f)
            e.mFlags |= ModelScrollEntry::kSpeedB;
    }
}

void cParticleGeneratorModel::updateScroll(ModelParticle& p) {
    updateTexScroll(&p, block().primaryScroll(), p.mPrimaryScrollOffset);
    // The entries share the particle's halves: each step reads from the previous and writes to the
    // current.
    const u32 prev = p.previousHalf();
    const u32 cur = p.currentHalf();
    for (u32 i = 0; i < p.scrollEntryCount(); ++i) {
        if (ModelScrollEntry* e = p.scrollEntry(i))
            e->step(prev, cur);
    }
}

bool cParticleGeneratorModel::updateParticle(ModelParticle& p) {
    const ModelParticleBlock b = block();
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();
    // Tested first, so a particle whose animation ends does no further work.
    if ((p.mParticleState & ModelParticle::kNeedsAnimation) != 0 && !updatePartAnimation(p))
        return false;
    updateScalarTrackA(&p);

    if ((p.mParticleState & ModelParticle::kColorTrack) != 0) {
        p.mBaseColor = evalColourTrack(*this, p, b.colorTrackOffset(), p.mColorRandom);
        p.mParticleState |= ModelParticle::kColorChanged;
    }
    // With this bit the colour is rescaled from the base by the life value and marked as changed
    // in every step; without it the base colour is copied and the mark is left as it is.
    if ((p.mFrameFlags & (1u << 6)) != 0) {
        scaleColorByType(*this, p.mColor[cur], p.mBaseColor, particleLifeValue(*this, p));
        p.mParticleState |= ModelParticle::kColorChanged;
    } else {
        p.mColor[cur] = p.mBaseColor;
    }

    if ((p.mParticleState & (kStateScalarBIntegrates | kStateScalarBAnimated)) != 0 &&
        !updateScalarTrackB(&p, 0.0f))
        return false;

    Vector4& size = p.mSize[cur];
    if ((p.mParticleState & ModelParticle::kSizeTrack) != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, b.sizeTrackOffset());
        // For a size track mSizeVelocity holds the three random values of the track, not a
        // velocity, and the size is evaluated afresh.
        size = evalKeyTrackVec3(track, selectTrackTime(trackClocks(p.mAge), track), p.mSizeVelocity.x,
                                p.mSizeVelocity.y, p.mSizeVelocity.z);
    } else {
        const Vector4& before = p.mSize[prev];
        // The velocity is applied before it is damped. Size 1.0, velocity 0.5 and damping 0.8 give
        // 1.5 in this step and 1.9 in the next.
        size = {before.x + p.mSizeVelocity.x, before.y + p.mSizeVelocity.y, before.z + p.mSizeVelocity.z,
                0.0f};
        if ((p.mParticleState & ModelParticle::kSizeDamped) != 0) {
            const Vector3 d = b.sizeDamping();
            p.mSizeVelocity = {p.mSizeVelocity.x * d.x, p.mSizeVelocity.y * d.y, p.mSizeVelocity.z * d.z,
                               0.0f};
        }
    }
    size.w = 0.0f;

    if ((p.mParticleState & (kStateVectorFromTrack | kStateVectorIntegrates)) != 0)
        updateVectorTrack(&p, p.mRotation, &p.mSpin, b.rotationTrackOffset(), b.spinDamping());
    else
        p.mRotation[cur] = p.mRotation[prev];

    p.mDirection[cur] = motionDirectionOf(p);
    // No interpolation across a jump of the joint.
    if (placesBothHalves())
        p.mDirection[prev] = p.mDirection[cur];
    if (p.mPrimaryScrollOffset != 0)
        updateScroll(p);
    return true;
}

bool cParticleGeneratorModel::updateParticles() {
    if (!stepKindParticles<ModelParticle>(*this, [this](ModelParticle& p) { return updateParticle(p); }))
        return false;
    // The hook runs after every particle has stepped, and the colour is marked as changed because
    // the hook may have rewritten it.
    if (hookOn()) {
        for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
            auto& p = static_cast<ModelParticle&>(*r);
            const u32 cur = p.currentHalf();
            mpOwner->particleHook(this, &p.mColor[cur], 1, &p.mScalarA8[cur]);
            p.mParticleState |= ModelParticle::kColorChanged;
        }
    }
    if (hasDirectionPoints() && mpActiveHead != nullptr)
        updateDirectionPoints();
    return true;
}

void cParticleGeneratorModel::updateDirectionPoints() {
    // Shares the point kind's transform and supplies scaledMatrix, so the points follow the size
    // vector as well as the second scalar.
    cParticleGeneratorPoint::transformPoints(*this, &mg::scaledMatrix);
}

void cParticleGeneratorModel::animate() {
    if (isUnitMode()) {
        animateUnits();
        return;
    }
    if (mpOwner == nullptr)
        return;
    // Each call starts from the block's value rather than the last result, so the owner's changes
    // do not accumulate. Without an owner the value from birth stays.
    const f32 hookValue = block().hookValue();
    for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
        auto& p = static_cast<ModelParticle&>(*r);
        Vector4 position;
        // Uses the same blend as the draw, so the scalar is asked for at the place where the
        // particle appears; drawModelParticles passes the result on as the part's light scale.
        p.lerpVectorA(position, mTimeFraction);
        p.mHookValue = mpOwner->modifyParticleScalar(this, &position, hookValue);
    }
}

void cParticleGeneratorModel::draw(cDraw* view, u32 alpha8, void*) {
    switch (mDrawCode) {
    case ModelDrawCode::kPlain:
        drawModels(view, alpha8);
        break;
    case ModelDrawCode::kDirected:
        drawModelsDirectional(view, alpha8);
        break;
    // Reached in unit mode, where animate hands the particles to animateUnits instead.
    default:
        break;
    }
}
