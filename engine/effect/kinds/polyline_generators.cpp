/*
 * Sets up ribbon generators, gives ribbons their birth values and steps them, for a full kind and
 * a lite kind that share most helpers. init sizes the particle record, start picks the draw code,
 * and the full kind's allocGpuBuffer reads that code, so it has to come after start. Births go
 * through initRibbon; updates go through runPass, which calls the kind's updateParticle and frees
 * the particles that return false. Settings come from the particle block; raw colours and widths
 * stay unscaled on the particle, and the scaled results go into its current half.
 */
#include "engine/effect/kinds/polyline_generators.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/chain_solvers.h"
#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/strip_chains.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/kinds/kind_particle_steps.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_list_blocks.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/track_time.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"

#include <algorithm>

DV_DEFINE_CLASS(cParticleGeneratorPolyline)
DV_DEFINE_CLASS(cParticleGeneratorLitePolyline)

namespace polyline_generators {

// The pass the viewports draw units in: the effect is drawn there for these elements.
constexpr u32 kScenePass = 1;
// The low byte of mKindBits is compared with a generator kind; the bits above it are masked off.
constexpr u32 kKindMask = 0xFF;
// The lowest four bits of the mode word turn the owner's hook on, and the next four, reached by
// kGpuShift, ask for the GPU mode.
constexpr u32 kHookMask = 0xFu;
constexpr u32 kGpuShift = 4;
constexpr u32 kChainKind = static_cast<u32>(ParticleGeneratorKind::Polyline2);
constexpr u16 kPatternTransposed = 1u << 12;
constexpr u32 kScrollBytes = sizeof(cParticleGenerator::TexScroll);
// Bytes a point takes in the per-view work: a CPU strip point, a GPU strip point, a gather point.
constexpr u32 kCpuPointBytes = sizeof(RibbonPoint);
constexpr u32 kGpuPointBytes = sizeof(GpuRibbonPoint);
constexpr u32 kGatherPointBytes = 16;

// The block stores the base and then the range four bytes later. With base 2, range 3 and a random
// of 0.5 the result is 3.5. The counter goes by reference, so the order of calls decides which
// random each value gets.
f32 ranged(u32& counter, const EffectDataView& block, u32 baseAt) {
    return EffectRandomTable::nextFloat(counter) * block.f32At(baseAt + 4) + block.f32At(baseAt);
}

u32 motionKindOf(const EffectDataView& block) {
    return block.u8At(PolylineBlock::kMotionKind);
}

// The count is one byte, so it lies between 0 and 255; drawnPoints has its own case for 0.
u32 pointCountOf(const EffectDataView& block) {
    return block.u8At(PolylineBlock::kPointCount);
}

// Callers use mpOwner straight after a true result, so the null test here is the one that covers
// them.
bool hookOn(const cParticleGenerator& gen) {
    return (gen.mParticleBlock.u32At(PolylineBlock::kModeWord) & kHookMask) != 0 && gen.mpOwner != nullptr;
}

// Points a subdividing draw builds from n: n + (n - 1) k.
u32 drawnPoints(u32 n, u32 k) {
    // Each of the n - 1 segments gains k points: 5 points with k = 3 give 5 + 4 x 3 = 17. Zero is
    // handled apart because n - 1 would wrap round in unsigned arithmetic.
    return n == 0 ? 0 : n + (n - 1) * k;
}

// The per-view work a CPU strip of n points subdivided k times writes: its points, and with k the
// gather points it smooths from.
u32 cpuWorkBytes(u32 n, u32 k) {
    // For 5 points and k = 3 this is 17 ribbon points plus 5 x 16 = 80 gather bytes; with k = 0 it
    // is 5 ribbon points alone.
    return drawnPoints(n, k) * kCpuPointBytes + (k != 0 ? n * kGatherPointBytes : 0);
}

// A width end at birth into `width` and `speed`: the track's value (never below 0; its random kept
// in `speed` while it animates), else base + range; a speed drawn unless the track animates.
void birthWidth(cParticleGenerator& gen, ParticleRecord& p, u32 trackOffset, u32 baseAt, u32 speedAt,
                u32 trackBit, u32 speedBit, f32& width, f32& speed) {
    const EffectDataView& block = gen.mParticleBlock;
    bool animated = false;
    if (trackOffset != 0) {
        // The random is drawn once here, and for an animating track it is saved, so later steps
        // evaluate the track with the same random instead of jittering from frame to frame.
        const KeyTrack track = KeyTrack::at(block, trackOffset);
        const f32 r = EffectRandomTable::nextFloat(gen.mCounterB);
        width = std::max(evalKeyTrackFloat(track, selectTrackTime(gen.trackClocks(p.mAge), track), r), 0.0f);
        // A track evaluated at birth gives a fixed starting width and leaves `animated` false, so
        // such a particle can still draw a speed below.
        if (!track.evaluatedAtBirth()) {
            p.mParticleState |= trackBit;
            speed = r;
            animated = true;
        }
    } else {
        width = ranged(gen.mCounterB, block, baseAt);
    }
    // An animating track has its random in `speed`, and drawing a speed now would overwrite it.
    if (!animated) {
        speed = ranged(gen.mCounterB, block, speedAt);
        // A zero speed sets no state bit, so stepWidth leaves the width as it is.
        if (speed != 0.0f)
            p.mParticleState |= speedBit;
    }
}

// One step of a width end: its track (clamped at 0, never ending the particle), or its speed (false
// once the width reaches 0 or less), else unchanged.
bool stepWidth(const cParticleGenerator& gen, const ParticleRecord& p, u32 trackAt, u32 trackBit,
               u32 speedBit, f32& width, f32 speed) {
    // In this branch `speed` is not a speed but the random birthWidth saved. birthWidth sets at
    // most one of the two bits for a width end, so the order of the tests does not choose between
    // them.
    if ((p.mParticleState & trackBit) != 0) {
        const KeyTrack track = KeyTrack::at(gen.mParticleBlock, gen.mParticleBlock.u16At(trackAt));
        width =
            std::max(evalKeyTrackFloat(track, selectTrackTime(gen.trackClocks(p.mAge), track), speed), 0.0f);
    } else if ((p.mParticleState & speedBit) != 0) {
        // Width 0.5 with speed -0.2 goes to 0.3, then 0.1, and the next step would reach -0.1, so
        // it returns false and leaves the stored width unchanged.
        const f32 v = width + speed;
        if (v <= 0.0f)
            return false;
        width = v;
    }
    return true;
}

// The current half's colours: rescaled by the sort weight when the frame asks; colour B is colour
// A's while the ribbon has one colour.
void stepColors(const cParticleGenerator& gen, PolylineParticle& p) {
    // The callers refresh the raw colours first; this turns them into the colours of the current
    // half only.
    const u32 cur = p.currentHalf();
    const bool twoColours = p.colorFadeMode() != 0;
    if ((p.mFrameFlags & PolylineParticle::kRescaleColor) != 0) {
        // Scaling starts from the raw colours every time, so the weight does not compound from one
        // frame to the next.
        const f32 weight = particleLifeValue(gen, p);
        scaleColorByType(gen, p.mColor[cur][0], p.mRawColorA, weight);
        if (twoColours)
            scaleColorByType(gen, p.mColor[cur][1], p.mRawColorB, weight);
        else
            p.mColor[cur][1] = p.mColor[cur][0];
    } else {
        p.mColor[cur][0] = p.mRawColorA;
        p.mColor[cur][1] = twoColours ? p.mRawColorB : p.mRawColorA;
    }
}

// The owner's hook on a new particle's current colour pair and scalar, copied into both halves.
void birthHook(cParticleGenerator& gen, PolylineParticle& p) {
    if (!hookOn(gen))
        return;
    const u32 cur = p.currentHalf();
    // The hook gets pointers into the particle and can change the two colours and the scalar in
    // place. Index cur ^ 1 is the other half, so both halves start out equal.
    gen.mpOwner->particleHook(&gen, p.mColor[cur], 2, &p.mScalarA8[cur]);
    p.mColor[cur ^ 1u][0] = p.mColor[cur][0];
    p.mColor[cur ^ 1u][1] = p.mColor[cur][1];
    p.mScalarA8[cur ^ 1u] = p.mScalarA8[cur];
}

// The pass both kinds run: the base's passes, the kind's step on each particle (false frees it),
// every visited particle counted, the owner's hook on the survivors; the extra point blocks follow
// the joint when `transformExtra`.
template <class Step> bool runPass(cParticleGenerator& gen, Step&& step, bool transformExtra) {
    // A false result from the shared pass skips both the hook and the extra points.
    if (!stepKindParticles<PolylineParticle>(gen, step))
        return false;
    // The hook has to follow the steps: stepColors rewrites the current half's colours, so
    // anything a hook had changed earlier would be lost.
    if (hookOn(gen)) {
        for (ParticleRecord* r = gen.mpActiveHead; r != nullptr; r = r->mpNext) {
            auto& p = static_cast<PolylineParticle&>(*r);
            const u32 cur = p.currentHalf();
            gen.mpOwner->particleHook(&gen, p.mColor[cur], 2, &p.mScalarA8[cur]);
        }
    }
    if (transformExtra && gen.mExtraPointSize != 0 && gen.mpActiveHead != nullptr)
        transformExtraPoints(gen);
    return true;
}

} // namespace polyline_generators

namespace pl = polyline_generators;

// Packs block settings into two words on the particle. Motion kind 5, 8 points, colour fade start
// 0x20 and ribbon word 0x312 give 0x32200805: kind in bits 0-7, count in 8-15, fade start in
// 16-23, the ribbon word's low four bits in 24-27 and its third four in 28-31.
void PolylineParticle::copyMotionSettings(const EffectDataView& block) {
    const u32 ribbon = block.u32At(PolylineBlock::kRibbonWord);
    mMotionWord = block.u8At(PolylineBlock::kMotionKind) |
                  (static_cast<u32>(block.u8At(PolylineBlock::kPointCount)) << 8) |
                  (static_cast<u32>(block.u8At(PolylineBlock::kColorFadeStart)) << 16) |
                  ((ribbon & 0xFu) << 24) | (((ribbon >> 8) & 0xFu) << 28);
    // The ribbon word's second group of four bits lands above the width fade start: 0x312
    // contributes 0x100.
    mWidthFadeWord = block.u8At(PolylineBlock::kWidthFadeStart) | (((ribbon >> 4) & 0xFu) << 8);
}

// ---- Polyline ----

EffectDataView cParticleGeneratorPolyline::motionBlock() const {
    return mParticleBlock.from(PolylineBlock::kMotionBlock);
}

u32 cParticleGeneratorPolyline::ribbonWord() const {
    return mParticleBlock.u32At(PolylineBlock::kRibbonWord);
}

EffectDataView cParticleGeneratorPolyline::texScrollBlock() const {
    return subBlock(mParticleBlock, mParticleBlock.u16At(PolylineBlock::kTexScroll));
}

bool cParticleGeneratorPolyline::gpuMode() const {
    // A mode word of 0x10 asks for the GPU, while 0x01 sets only hook bits. This is a request:
    // start still gives a CPU draw code to chains and to elements without an animation.
    return ((mParticleBlock.u32At(PolylineBlock::kModeWord) >> pl::kGpuShift) & 0xFu) != 0;
}

// Depends on mDrawCode, so the answer means something only once start has chosen the code.
bool cParticleGeneratorPolyline::gpuDrawCode() const {
    return mDrawCode == PolylineDrawCode::kTrailGpu || mDrawCode == PolylineDrawCode::kTrailGpuDirected;
}

bool cParticleGeneratorPolyline::layOut(bool withScroll) {
    const u32 n = pl::pointCountOf(mParticleBlock);
    const u32 kind = pl::motionKindOf(mParticleBlock);
    // The motion word the particles carry; a motion kind that spaces its points by n - 1 needs two.
    const u32 word = kind | (n << 8) | (chainType() << 28);
    // The point count is checked against the motion kind before any record is sized, and a refusal
    // makes init fail.
    if (!acceptMotionPoints(word, motionBlock()))
        return false;
    u32 extra = workSizeForType(n, kind, chainType());
    // The scroll block is counted last in the extra bytes, and initRibbon places it at the very
    // end of the record's stride.
    if (withScroll && mParticleBlock.u16At(PolylineBlock::kTexScroll) != 0)
        extra += pl::kScrollBytes;
    return setRecordLayout(sizeof(PolylineParticle), extra);
}

bool cParticleGeneratorPolyline::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    return cParticleGenerator::init(owner, elementIndex, chainPosition) && layOut(true);
}

// Motion kinds not listed here need no setup. Kind 5 is set up only with `withHeading`, which the
// full kind passes and the lite kind does not, and then only for chain types 0 to 2.
void cParticleGeneratorPolyline::setUpOrientation(bool withHeading) {
    const EffectDataView motion = motionBlock();
    switch (pl::motionKindOf(mParticleBlock)) {
    case 1:
        setMotionAxisCodes(motion);
        break;
    case 4:
    case 6:
        setMotionAxisCodesAlt(motion);
        break;
    case 5:
        if (!withHeading)
            break;
        if (chainType() == 0)
            setOrientationA(motion);
        else if (chainType() == 1 || chainType() == 2)
            setOrientationB(motion);
        break;
    default:
        break;
    }
}

void cParticleGeneratorPolyline::setUpColors() {
    mColorMode = mParticleBlock.u8At(PolylineBlock::kColorPickMode);
    mColorA0 = mParticleBlock.u32At(PolylineBlock::kColorA0);
    mColorA1 = mParticleBlock.u32At(PolylineBlock::kColorA1);
    // The same four bits become the particle's colour fade bits. When they are zero the B colours
    // are left unset here, and initRibbon copies colour A instead of drawing a B.
    if ((ribbonWord() & 0xFu) != 0) {
        mColorB0 = mParticleBlock.u32At(PolylineBlock::kColorB0);
        mColorB1 = mParticleBlock.u32At(PolylineBlock::kColorB1);
    }
}

// Changes one bit of word 0 and keeps the others, so it can be called in either direction at any
// point.
void cParticleGeneratorPolyline::setTextureTransposed(bool on) {
    mKindWords[0] = on ? (mKindWords[0] | kKindWordTransposed) : (mKindWords[0] & ~kKindWordTransposed);
}

void cParticleGeneratorPolyline::start() {
    using namespace PolylineDrawCode;
    cParticleGenerator::start();
    mDrawPassMask |= pl::kScenePass;
    setUpOrientation(true);
    const bool anim = mpElementInfo != nullptr && mpElementInfo->mpEffectAnim != nullptr;
    // Attaching the direction comes before the choice below because its result selects between the
    // plain and directed codes.
    const bool directed = attachDirection();
    // The tests run in order of priority: a chain ignores the GPU mode, and so does an element
    // without an animation. A GPU-mode trail with no animation and no direction therefore gets
    // kTrail.
    const bool chain = (mKindBits & pl::kKindMask) == pl::kChainKind;
    if (chain)
        mDrawCode =
            anim ? (directed ? kChainAnimDirected : kChainAnim) : (directed ? kChainDirected : kChain);
    else if (!anim)
        mDrawCode = directed ? kTrailDirected : kTrail;
    else if (gpuMode())
        mDrawCode = directed ? kTrailGpuDirected : kTrailGpu;
    else
        mDrawCode = directed ? kTrailAnimDirected : kTrailAnim;
    // With an animation the transposed bit is left alone here. Without one it has to be set before
    // particles are born, since initRibbon passes it to firstTextureAspect.
    if (!anim)
        setTextureTransposed((mParticleBlock.u16At(PolylineBlock::kPatternFlags) & pl::kPatternTransposed) !=
                             0);
    setUpColors();
}

bool cParticleGeneratorPolyline::allocGpuBuffer() {
    const u32 n = pl::pointCountOf(mParticleBlock);
    const u32 k = subdivisions();
    const u32 points = pl::drawnPoints(n, k);
    u32 bytes = pl::cpuWorkBytes(n, k);
    // A GPU-mode element whose draw is a CPU one (no effect animation, or a chain) writes CPU
    // points and takes no buffer.
    if (gpuDrawCode()) {
        // The buffer has room for every particle at full subdivision: a capacity of 32 with 17
        // drawn points asks for 544 points. The cast makes the product a 32-bit unsigned one.
        if (!replaceGpuBuffer(&sGpuParticle::createPolylineBuffer, u32{mCapacity} * points))
            return false;
        // The work area is sized for one ribbon, not for the capacity, because the draws rebuild
        // it for each particle in turn. With subdivision it also holds the gather points.
        bytes = points * pl::kGpuPointBytes + (k != 0 ? n * pl::kGatherPointBytes : 0);
    } else {
        // Drops a buffer left from an earlier setup, and clears the pointer so that nothing reads
        // the released one.
        sGpuParticle::releaseBuffer(mpGpuBuffer);
        mpGpuBuffer = nullptr;
    }
    // The work area belongs to the owner, so without an owner there is nothing to reserve, and
    // that does not count as a failure.
    if (mpOwner != nullptr && !mpOwner->reserveWorkSize(bytes))
        return false;
    return allocStripChains(*this, chainType(), n);
}

void cParticleGeneratorPolyline::shiftOrigin(const Vector3& offset) {
    cParticleGenerator::shiftOrigin(offset);
    shiftParticlesByMotion(offset);
}

void cParticleGeneratorPolyline::postUpdate() {
    cParticleGenerator::postUpdate();
    applyMotionPostStep(motionBlock());
}

void cParticleGeneratorPolyline::animate() {
    // Only running chain generators with live particles go on. The kind test matters because
    // chainType is also read for trails in layOut, and a type of 0 would otherwise start the first
    // solver.
    if (mpActiveHead == nullptr || (mState & ParticleState::kRunning) == 0 ||
        (mKindBits & pl::kKindMask) != pl::kChainKind)
        return;
    // Without a joint slot the chains are solved against the identity matrix.
    const Matrix44 target = mpJointSlot != nullptr ? mpJointSlot->mPrimaryMatrix : identityMatrix();
    switch (chainType()) {
    case 0:
        updateStripChainsA(*this, motionBlock(), target);
        break;
    case 1:
        updateStripChainsB(*this, motionBlock(), target);
        break;
    case 2:
        updateStripChainsC(*this, motionBlock(), target);
        break;
    case 3:
        // Type 3 is the one solver here that takes no motion block.
        updateStripChainsD(*this, target);
        break;
    default:
        break;
    }
}

// Birth for both kinds. `lite` switches off colour and width tracks, texture scroll and the
// particle's own direction, and ties the end width to the start width. A false result means that
// no particle was born.
bool cParticleGeneratorPolyline::initRibbon(PolylineParticle& p, ParticleSpawnParams& params, bool lite) {
    using namespace PolylineBlock;
    if (!cParticleGenerator::initParticle(p, params))
        return false;
    // Comes early because the fade modes asked for below depend on the settings copied here.
    p.copyMotionSettings(mParticleBlock);

    PatternSetup pattern{};
    initPatternAnim(&p, pattern);
    const FramePatternTable table = patternTable();
    // Zero stands for no scroll block, and stepPattern tests for it, so a reused record must not
    // keep an old offset.
    p.mTexScrollOffset = 0;
    // With an animation the length field keeps the pattern's track random for its steps.
    const bool unbound =
        applyPatternParamsIfBound({&p.mPattern, p.mFrame, &p.mTexLengthScale, &p.mParticleState}, &table,
                                  pattern, pattern.mFlags & 0xFFFFu);
    if (unbound) {
        // For an unbound particle the field really is a length scale: a texture aspect of 2 and a
        // drawn length of 1.5 store 3.
        p.mTexLengthScale = firstTextureAspect(*this, textureTransposed()) *
                            pl::ranged(mCounterB, mParticleBlock, kTexLengthBase);
        const EffectDataView scroll = lite ? EffectDataView() : texScrollBlock();
        // The stride is checked as well as the block, because the scroll data is written into the
        // record's last bytes and must not overlap the particle's own fields. The lite kind
        // reserves no such bytes and passes an empty block.
        if (!scroll.empty() && mStride >= mRecordSize + pl::kScrollBytes) {
            const u32 at = mStride - pl::kScrollBytes;
            initTexScroll(&p, scroll, at);
            p.mTexScrollOffset = static_cast<u16>(at);
        }
    }
    packParticleKey(p, mParticleBlock.u8At(kBlendCode), pattern.mFlags, mPacketFlags);
    initScalarTrackA(&p);

    const u32 cur = p.currentHalf();
    // A track offset of 0 means no track, which is how the lite kind keeps to the plain birth
    // colours even if its block names a track.
    p.mRawColorA = birthColour(*this, p, lite ? 0 : mParticleBlock.u16At(kColorATrack), p.mColorRandomA,
                               PolylineParticle::kColorATrack, false);
    u32 scaled = 0;
    scaleColorByType(*this, scaled, p.mRawColorA, params.mWeight);
    // Both halves get the same scaled colour, so the new particle has no stale value in the half
    // it is not using.
    p.mColor[0][0] = p.mColor[1][0] = scaled;
    if (p.colorFadeMode() != 0) {
        p.mRawColorB = birthColour(*this, p, lite ? 0 : mParticleBlock.u16At(kColorBTrack), p.mColorRandomB,
                                   PolylineParticle::kColorBTrack, true);
        scaleColorByType(*this, scaled, p.mRawColorB, params.mWeight);
        p.mColor[0][1] = p.mColor[1][1] = scaled;
    } else {
        // With one colour the B fields mirror A, so code that reads both ends of the ribbon needs
        // no special case.
        p.mRawColorB = p.mRawColorA;
        p.mColorRandomB = 0;
        p.mColor[0][1] = p.mColor[1][1] = p.mColor[cur][0];
    }

    // The scale multiplies only the half values; raw widths stay unscaled so that later steps can
    // apply a changed scale. A raw width of 0.5, scalar 2 and world scale 1.5 give 1.5.
    const f32 sizeScale = initScalarTrackB(&p, 0.0f) * mWorldScale;
    if (lite) {
        // Uses no tracks: the width is drawn first and then its speed, and the end width copies
        // both.
        p.mStartWidthRaw = pl::ranged(mCounterB, mParticleBlock, kStartWidthBase);
        p.mStartWidthSpeed = pl::ranged(mCounterB, mParticleBlock, kStartWidthSpeedBase);
        if (p.mStartWidthSpeed != 0.0f)
            p.mParticleState |= PolylineParticle::kStartWidthSpeed;
        p.mEndWidthRaw = p.mStartWidthRaw;
        p.mEndWidthSpeed = p.mStartWidthSpeed;
        setBothHalves(p.mStartWidth, p.mStartWidthRaw * sizeScale);
        setBothHalves(p.mEndWidth, p.mStartWidthRaw * sizeScale);
    } else {
        pl::birthWidth(*this, p, mParticleBlock.u16At(kStartWidthTrack), kStartWidthBase,
                       kStartWidthSpeedBase, PolylineParticle::kStartWidthTrack,
                       PolylineParticle::kStartWidthSpeed, p.mStartWidthRaw, p.mStartWidthSpeed);
        setBothHalves(p.mStartWidth, p.mStartWidthRaw * sizeScale);
        if (p.widthFadeMode() != 0) {
            pl::birthWidth(*this, p, mParticleBlock.u16At(kEndWidthTrack), kEndWidthBase, kEndWidthSpeedBase,
                           PolylineParticle::kEndWidthTrack, PolylineParticle::kEndWidthSpeed, p.mEndWidthRaw,
                           p.mEndWidthSpeed);
        } else {
            // Without a width fade no randoms are drawn for the end width, so the counter advances
            // less than it does for a fading ribbon.
            p.mEndWidthRaw = p.mStartWidthRaw;
            p.mEndWidthSpeed = p.mStartWidthSpeed;
        }
        setBothHalves(p.mEndWidth, p.mEndWidthRaw * sizeScale);
    }

    initMotion(p, motionBlock(), params);
    if (!lite && mExtraPointSize != 0)
        setParticleDirection(*this, p);
    // Runs after the colours and scalar have their birth values; a hook called earlier would have
    // its changes overwritten.
    pl::birthHook(*this, p);
    randomizeTextureIndex(&p);
    // Birth succeeds only if the record still carries its live bit after all the setup above.
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

bool cParticleGeneratorPolyline::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    return initRibbon(static_cast<PolylineParticle&>(particle), params, false);
}

bool cParticleGeneratorPolyline::stepPattern(PolylineParticle& p, bool withScroll) {
    if ((p.mParticleState & kParticleStatePatternBound) != 0) {
        // For a bound pattern mTexLengthScale holds the track's random, not a length. A false
        // result ends the particle.
        if (!updatePatternAnim(&p, &p.mPattern, p.mTexLengthScale))
            return false;
        p.mFrame[p.currentHalf()] = p.mPattern.mPosition;
    } else if (withScroll && p.mTexScrollOffset != 0) {
        // Reached only by unbound particles, the same ones that initRibbon may give a scroll
        // offset.
        updateTexScroll(&p, texScrollBlock(), p.mTexScrollOffset);
    }
    return true;
}

// One frame of a full ribbon. Any false on the way frees the particle in runPass, so the later
// steps are skipped for it.
bool cParticleGeneratorPolyline::updateParticle(PolylineParticle& p) {
    using namespace PolylineBlock;
    if (!stepPattern(p, true))
        return false;
    updateScalarTrackA(&p);
    // The state bit is set at birth only for a track that still has to be evaluated; otherwise the
    // raw colour from birth stays. Both raw colours must be ready before stepColors reads them.
    if ((p.mParticleState & PolylineParticle::kColorATrack) != 0)
        p.mRawColorA = evalColourTrack(*this, p, mParticleBlock.u16At(kColorATrack), p.mColorRandomA);
    if ((p.mParticleState & PolylineParticle::kColorBTrack) != 0)
        p.mRawColorB = evalColourTrack(*this, p, mParticleBlock.u16At(kColorBTrack), p.mColorRandomB);
    pl::stepColors(*this, p);
    // Scalar B is stepped before the widths because sizeScale below is built from its current-half
    // value.
    if ((p.mParticleState & (kStateScalarBIntegrates | kStateScalarBAnimated)) != 0 &&
        !updateScalarTrackB(&p, 0.0f))
        return false;

    const u32 cur = p.currentHalf();
    const f32 sizeScale = p.mScalarB[cur] * mWorldScale;
    // Steps the unscaled width, and the scale is applied afterwards. Stepping the scaled value
    // would multiply the scale in again each frame.
    if (!pl::stepWidth(*this, p, kStartWidthTrack, PolylineParticle::kStartWidthTrack,
                       PolylineParticle::kStartWidthSpeed, p.mStartWidthRaw, p.mStartWidthSpeed))
        return false;
    p.mStartWidth[cur] = p.mStartWidthRaw * sizeScale;
    if (p.widthFadeMode() != 0) {
        if (!pl::stepWidth(*this, p, kEndWidthTrack, PolylineParticle::kEndWidthTrack,
                           PolylineParticle::kEndWidthSpeed, p.mEndWidthRaw, p.mEndWidthSpeed))
            return false;
        p.mEndWidth[cur] = p.mEndWidthRaw * sizeScale;
    } else {
        // Without a fade the end width follows the start width already computed for this half, so
        // the start has to be done first.
        p.mEndWidth[cur] = p.mStartWidth[cur];
    }
    // Motion comes last, and its result decides whether the particle survives the frame.
    return updateMotion(p, motionBlock());
}

bool cParticleGeneratorPolyline::updateParticles() {
    return pl::runPass(
        *this, [this](PolylineParticle& p) { return updateParticle(p); }, true);
}

// ---- LitePolyline ----

bool cParticleGeneratorLitePolyline::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    // Lays the record out without scroll bytes, matching initRibbon, which gives lite particles no
    // scroll block.
    return cParticleGenerator::init(owner, elementIndex, chainPosition) && layOut(false);
}

void cParticleGeneratorLitePolyline::start() {
    cParticleGenerator::start();
    mDrawPassMask |= pl::kScenePass;
    setUpOrientation(false);
    const bool anim = mpElementInfo != nullptr && mpElementInfo->mpEffectAnim != nullptr;
    // Chooses between two codes only, the same two that the lite draw handles; direction, chains
    // and GPU mode are not consulted.
    mDrawCode = anim ? PolylineDrawCode::kTrailAnim : PolylineDrawCode::kTrail;
    if (!anim)
        setTextureTransposed((mParticleBlock.u16At(PolylineBlock::kPatternFlags) & pl::kPatternTransposed) !=
                             0);
    setUpColors();
    mSpawnFlags |= kSpawnTracksOff;
}

bool cParticleGeneratorLitePolyline::allocGpuBuffer() {
    // The shared CPU draws subdivide by k as well: the work covers the subdivided points.
    const u32 bytes = pl::cpuWorkBytes(pl::pointCountOf(mParticleBlock), subdivisions());
    // Reserves CPU strip work alone, whatever the GPU mode bits in the block say.
    if (mpOwner != nullptr && !mpOwner->reserveWorkSize(bytes))
        return false;
    return sizeVertexWork(0);
}

bool cParticleGeneratorLitePolyline::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    return initRibbon(static_cast<PolylineParticle&>(particle), params, true);
}

// The short form of the full step: no colour tracks, no width tracks and no texture scroll.
// Colours are still rescaled when the frame asks for it.
bool cParticleGeneratorLitePolyline::updateParticle(PolylineParticle& p) {
    if (!stepPattern(p, false))
        return false;
    updateScalarTrackA(&p);
    pl::stepColors(*this, p);
    if ((p.mParticleState & (kStateScalarBIntegrates | kStateScalarBAnimated)) != 0 &&
        !updateScalarTrackB(&p, 0.0f))
        return false;
    const u32 cur = p.currentHalf();
    // The same rule as stepWidth: a width that would reach 0 or less ends the particle before the
    // new value is stored.
    if ((p.mParticleState & PolylineParticle::kStartWidthSpeed) != 0) {
        const f32 v = p.mStartWidthRaw + p.mStartWidthSpeed;
        if (v <= 0.0f)
            return false;
        p.mStartWidthRaw = v;
    }
    p.mStartWidth[cur] = p.mStartWidthRaw * p.mScalarB[cur] * mWorldScale;
    // The end width repeats the start width each frame, so the ribbon is equally wide at both
    // ends.
    p.mEndWidthRaw = p.mStartWidthRaw;
    p.mEndWidth[cur] = p.mStartWidth[cur];
    return updateMotion(p, motionBlock());
}

bool cParticleGeneratorLitePolyline::updateParticles() {
    // Passes false for the extra points, in line with initRibbon, which sets no direction on lite
    // particles.
    return pl::runPass(
        *this, [this](PolylineParticle& p) { return updateParticle(p); }, false);
}
