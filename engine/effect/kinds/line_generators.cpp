/*
 * Sizes, spawns and steps particles that are drawn as lines of points, and picks the draw code for
 * them. The plain and the textured class share most of the code: the virtual lineBlockAt() says
 * where the line part of the particle block begins, and the shared readers work from that offset.
 * One packed motion word selects the motion kind, point count, fade mode and chain type, so
 * set-up, buffer sizing and chain solving all read the same source. Birth writes a particle's
 * colours into both of its halves, while a step writes the current half. A step that returns false
 * ends that particle.
 */
#include "engine/effect/kinds/line_generators.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/strip_chains.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/kinds/kind_particle_steps.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/unit/effect_unit.h"

DV_DEFINE_CLASS(cParticleGeneratorLine)
DV_DEFINE_CLASS(cParticleGeneratorTexline)

namespace line_generators {

constexpr u32 kKindMask = 0xFFu;
constexpr u32 kHookMask = 0xFu;
constexpr u32 kGpuShift = 4;
// The pass the viewports draw units in: the effect is drawn there for these elements.
constexpr u32 kScenePass = 1;
// Bytes of per-view work a point takes: a RibbonPoint on the CPU path, a GpuRibbonPoint on the GPU
// one; the smoothing scratch takes a 16-byte point for each of the n points.
constexpr u32 kCpuPointBytes = sizeof(RibbonPoint);
constexpr u32 kGpuPointBytes = sizeof(GpuRibbonPoint);
constexpr u32 kScratchPointBytes = 16;
// The colour-pick word's top byte is mSpawnFlags; its bit 26 marks a linked line (motion kind 5,
// sub-kind 0).
constexpr u8 kSpawnLinkedLine = 1u << 2;
// Either bit is enough to make scalar B need a step; with both clear, updateParticle skips it.
constexpr u32 kStateScalarBActive =
    cParticleGenerator::kStateScalarBIntegrates | cParticleGenerator::kStateScalarBAnimated;

constexpr u32 kMotionKindTemplate = 1;
constexpr u32 kMotionKindLine = 4;
constexpr u32 kMotionKindHeading = 5;
constexpr u32 kMotionKindOffsetTemplate = 6;

u32 kindOf(const cParticleGenerator& gen) {
    return gen.mKindBits & kKindMask;
}

// Needs both a nonzero low nibble and an owner. A mode byte of 0x13 turns on the hook (3) and the
// GPU nibble (1), while 0x10 sets the GPU nibble alone.
bool hookOn(const cParticleGenerator& gen) {
    return (gen.mParticleBlock.u8At(LineBlock::kModeWord) & kHookMask) != 0 && gen.mpOwner != nullptr;
}

bool gpuNibble(const cParticleGenerator& gen) {
    return ((gen.mParticleBlock.u8At(LineBlock::kModeWord) >> kGpuShift) & 0xFu) != 0;
}

// The points a line is drawn with once smoothed: n, or n + (n - 1) k.
u32 drawnPoints(u32 n, u32 k) {
    // Each of the n - 1 segments gains k points: n = 5 with k = 2 gives 5 + 4 * 2 = 13. The test
    // for n = 0 keeps n - 1 from wrapping round in unsigned arithmetic. At the field limits, n =
    // 255 and k = 15, the result is 4065.
    return k != 0 && n != 0 ? n + (n - 1) * k : n;
}

// The scratch the smoothing builders keep behind the drawn points.
u32 scratchBytes(u32 n, u32 k) {
    // Sized by the n original points, not by the subdivided count, and zero when no smoothing is
    // asked for.
    return k != 0 ? kScratchPointBytes * n : 0;
}

} // namespace line_generators

namespace linegen = line_generators;

// ---- Line ----

bool cParticleGeneratorLine::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    return initLayout(owner, elementIndex, chainPosition, sizeof(LineParticle));
}

// The caller passes its own record size because the points lie behind the record: a size too small
// for the class would put them on top of its last fields. The motion word is read after the base
// init has succeeded, and a rejected point count stops before any layout is set.
bool cParticleGeneratorLine::initLayout(uEffect* owner, u32 elementIndex, u32 chainPosition, u32 recordSize) {
    if (!cParticleGenerator::init(owner, elementIndex, chainPosition))
        return false;
    const u32 word = motionWord();
    // A motion kind that spaces its points by n - 1 needs two of them.
    if (!acceptMotionPoints(word, motionBlock()))
        return false;
    // The arguments are n, the motion kind and the sub-kind, all cut from the one word.
    return setRecordLayout(recordSize, workSizeForType((word >> 8) & 0xFFu, word & 0xFFu, word >> 28));
}

// The draw code depends on kind, GPU nibble and direction, so startLine() has to run first to
// report the direction. For the chain kind the nibble has no say here.
void cParticleGeneratorLine::start() {
    const bool directed = startLine();
    if (linegen::kindOf(*this) == static_cast<u32>(ParticleGeneratorKind::Line)) {
        const bool gpu = linegen::gpuNibble(*this);
        mDrawCode = gpu ? (directed ? LineDrawCode::kLineGpuDirected : LineDrawCode::kLineGpu)
                        : (directed ? LineDrawCode::kLineDirected : LineDrawCode::kLine);
    } else {
        mDrawCode = directed ? LineDrawCode::kChainLineDirected : LineDrawCode::kChainLine;
    }
}

bool cParticleGeneratorLine::startLine() {
    cParticleGenerator::start();
    // OR-ed in after the base start, so pass bits already set are kept.
    mDrawPassMask |= linegen::kScenePass;
    const u32 word = motionWord();
    const u32 motionKind = word & 0xFFu;
    const u32 subKind = word >> 28;
    // Motion kinds not named here need no axis or orientation set-up; the same goes for kind 5
    // with a sub-kind above 2.
    if (motionKind == linegen::kMotionKindTemplate) {
        setMotionAxisCodes(motionBlock());
    } else if (motionKind == linegen::kMotionKindLine || motionKind == linegen::kMotionKindOffsetTemplate) {
        setMotionAxisCodesAlt(motionBlock());
    } else if (motionKind == linegen::kMotionKindHeading) {
        if (subKind == 0) {
            setOrientationA(motionBlock());
            mSpawnFlags |= linegen::kSpawnLinkedLine;
        } else if (subKind == 1 || subKind == 2) {
            setOrientationB(motionBlock());
        }
    }
    const bool directed = attachDirection();
    mColorMode = mParticleBlock.u8At(LineBlock::kColorPickMode);
    mColorA0 = mParticleBlock.u32At(LineBlock::kColorA0);
    mColorA1 = mParticleBlock.u32At(LineBlock::kColorA1);
    // The second colour pair is read when the fade mode is nonzero; otherwise the B fields keep
    // what they held. Pair A sits at a fixed place in the block, but pair B moves with the line
    // part: kColorB0 is at 80 + 8 = 88 for the plain line and 368 + 8 = 376 for the textured one.
    if (((word >> 24) & 0xFu) != 0) {
        mColorB0 = mParticleBlock.u32At(lineBlockAt() + LineBlock::kColorB0);
        mColorB1 = mParticleBlock.u32At(lineBlockAt() + LineBlock::kColorB1);
    }
    return directed;
}

// Sizes are worked out from the smoothed point count. With n = 5 and k = 2 there are 13 points and
// 80 bytes of scratch, so the CPU path reserves 64 * 13 + 80 = 912 bytes and the GPU path 32 * 13
// + 80 = 496.
bool cParticleGeneratorLine::allocGpuBuffer() {
    const u32 word = motionWord();
    const u32 n = (word >> 8) & 0xFFu;
    const u32 k = subdivisions();
    const u32 points = linegen::drawnPoints(n, k);
    // Only kind 4 draws through the GPU line buffer; kind 14 with the nibble set draws on the CPU.
    const bool gpu =
        linegen::kindOf(*this) == static_cast<u32>(ParticleGeneratorKind::Line) && linegen::gpuNibble(*this);
    if (gpu) {
        // The buffer holds the whole pool at once, so its point count is the capacity times the
        // points of one line: 100 particles of 13 points need 1300.
        if (!replaceGpuBuffer(&sGpuParticle::createLineBuffer, u32{mCapacity} * points))
            return false;
    } else {
        // Off the GPU path a buffer from an earlier allocation is given back, and the pointer is
        // cleared so that nothing goes on using it.
        sGpuParticle::releaseBuffer(mpGpuBuffer);
        mpGpuBuffer = nullptr;
    }
    const u32 bytes =
        (gpu ? linegen::kGpuPointBytes : linegen::kCpuPointBytes) * points + linegen::scratchBytes(n, k);
    if (mpOwner != nullptr && !mpOwner->reserveWorkSize(bytes))
        return false;
    return allocStripChains(*this, word >> 28, (word >> 8) & 0xFFu);
}

void cParticleGeneratorLine::shiftOrigin(const Vector3& offset) {
    cParticleGenerator::shiftOrigin(offset);
    // Both position halves and the points the motion kind keeps.
    shiftParticlesByMotion(offset);
}

void cParticleGeneratorLine::postUpdate() {
    cParticleGenerator::postUpdate();
    applyMotionPostStep(motionBlock());
}

void cParticleGeneratorLine::animate() {
    // The class is told apart by its line part's offset, which lets one body serve both chain
    // kinds.
    const u32 chainKind = lineBlockAt() == LineBlock::kTexlineAt
                              ? static_cast<u32>(ParticleGeneratorKind::Texline2)
                              : static_cast<u32>(ParticleGeneratorKind::Line2);
    if (mpActiveHead == nullptr || (mState & ParticleState::kRunning) == 0 ||
        linegen::kindOf(*this) != chainKind)
        return;
    // Without a joint slot the chains are solved against the identity matrix.
    const Matrix44 target = mpJointSlot != nullptr ? mpJointSlot->mPrimaryMatrix : identityMatrix();
    // The chain type picks the solver. Type 3 takes no motion block, and types above 3 leave the
    // chains unsolved.
    switch (motionWord() >> 28) {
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
        updateStripChainsD(*this, target);
        break;
    default:
        break;
    }
}

bool cParticleGeneratorLine::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    if (!cParticleGenerator::initParticle(particle, params))
        return false;
    auto& p = static_cast<LineParticle&>(particle);
    p.mMotionWord = motionWord();
    packParticleKey(p, mParticleBlock.u8At(LineBlock::kBlendCode), 0, mPacketFlags);
    initScalarTrackA(&p);
    initColors(p, params.mWeight);
    finishInit(p, params);
    // Reports the live bit as it stands after all the steps above, so a particle that lost it
    // during set-up counts as not born.
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

// The unscaled colours are kept in mRawColorA and mRawColorB. A later rescale starts from them, so
// the weight is applied once per step and does not build up from frame to frame.
void cParticleGeneratorLine::initColors(LineParticle& p, f32 weight) {
    p.mRawColorA = birthColour(*this, p, mParticleBlock.u16At(LineBlock::kColorATrack), p.mColorRandomA,
                               LineTypeParticle::kColorATrack, false);
    u32 scaled = 0;
    scaleColorByType(*this, scaled, p.mRawColorA, weight);
    // Both halves get the same value, so whichever half is read first after birth holds a valid
    // colour.
    p.mColor[0][0] = p.mColor[1][0] = scaled;
    if (p.colorFadeMode() != 0) {
        p.mRawColorB = birthColour(*this, p, mParticleBlock.u16At(lineBlockAt() + LineBlock::kColorBTrack),
                                   p.mColorRandomB, LineTypeParticle::kColorBTrack, true);
        scaleColorByType(*this, scaled, p.mRawColorB, weight);
    } else {
        // One colour: B follows A, and no draw or track is spent on it.
        p.mRawColorB = p.mRawColorA;
        p.mColorRandomB = 0;
        // Takes A's colour after scaling, so B matches it without a second scaling; the halves are
        // equal at this point.
        scaled = p.mColor[p.currentHalf()][0];
    }
    p.mColor[0][1] = p.mColor[1][1] = scaled;
}

// The hook comes after the colours and motion because it is handed the finished p.mColor; its last
// argument is true at birth and false in the per-frame pass.
void cParticleGeneratorLine::finishInit(LineParticle& p, const ParticleSpawnParams& params) {
    initScalarTrackB(&p, 0.0f);
    initMotion(p, motionBlock(), params);
    setParticleDirection(*this, p);
    if (linegen::hookOn(*this)) {
        hookParticleColours(*this, p.mColor, p.mScalarA8, p.currentHalf(), true);
    }
    randomizeTextureIndex(&p);
}

// The order matters: tracks refresh the raw colours, the current half is then derived from them,
// and motion comes last. A colour without an active track keeps its raw value from birth.
bool cParticleGeneratorLine::updateParticle(LineParticle& p) {
    updateScalarTrackA(&p);
    if ((p.mParticleState & LineTypeParticle::kColorATrack) != 0)
        p.mRawColorA =
            evalColourTrack(*this, p, mParticleBlock.u16At(LineBlock::kColorATrack), p.mColorRandomA);
    if ((p.mParticleState & LineTypeParticle::kColorBTrack) != 0)
        p.mRawColorB = evalColourTrack(
            *this, p, mParticleBlock.u16At(lineBlockAt() + LineBlock::kColorBTrack), p.mColorRandomB);
    u32* cur = p.mColor[p.currentHalf()];
    const bool rescale = (p.mFrameFlags & LineParticle::kRescaleColor) != 0;
    const f32 weight = rescale ? particleLifeValue(*this, p) : 1.0f;
    if (rescale)
        scaleColorByType(*this, cur[0], p.mRawColorA, weight);
    else
        cur[0] = p.mRawColorA;
    // With one colour B is A's every step: the GPU segment ends in B, and a raw B kept from birth
    // would leave it behind an animated A.
    if (p.colorFadeMode() == 0)
        cur[1] = cur[0];
    else if (rescale)
        scaleColorByType(*this, cur[1], p.mRawColorB, weight);
    else
        cur[1] = p.mRawColorB;
    // When scalar B's step returns false the particle ends here, before its motion is stepped.
    if ((p.mParticleState & linegen::kStateScalarBActive) != 0 && !updateScalarTrackB(&p, 0.0f))
        return false;
    return updateMotion(p, motionBlock());
}

bool cParticleGeneratorLine::updateParticles() {
    // The lambda calls the virtual updateParticle, so textured lines get their pattern step
    // through this same loop. If the stepping fails, the hook and the extra points are skipped.
    if (!stepKindParticles<LineParticle>(*this, [this](LineParticle& p) { return updateParticle(p); }))
        return false;
    if (linegen::hookOn(*this)) {
        // A separate pass after the stepping, so the hook sees this frame's colours and walks the
        // list as the stepping left it.
        for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
            auto& p = static_cast<LineParticle&>(*r);
            hookParticleColours(*this, p.mColor, p.mScalarA8, p.currentHalf(), false);
        }
    }
    if (mExtraPointSize != 0 && mpActiveHead != nullptr)
        transformExtraPoints(*this);
    return true;
}

EffectDataView cParticleGeneratorLine::lineBlock() const {
    return mParticleBlock.from(lineBlockAt());
}

EffectDataView cParticleGeneratorLine::motionBlock() const {
    // Lies 16 bytes into the line part: at 96 in the plain line's block and at 384 in the textured
    // one's.
    return mParticleBlock.from(lineBlockAt() + LineBlock::kMotionBlock);
}

u32 cParticleGeneratorLine::motionWord() const {
    // As an example, 0x21000405 reads as motion kind 5, n = 4, fade parameter 0, fade mode 1 and
    // sub-kind 2, which sends startLine() to setOrientationB and makes it read the second colour
    // pair.
    return mParticleBlock.u32At(lineBlockAt() + LineBlock::kMotionWord);
}

u32 cParticleGeneratorLine::subdivisions() const {
    // The mask limits k to 0 through 15; 0 means the line is drawn with its own n points.
    return mParticleBlock.u16At(lineBlockAt() + LineBlock::kSmoothing) & 0xFu;
}

// ---- Texline ----

bool cParticleGeneratorTexline::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    return initLayout(owner, elementIndex, chainPosition, sizeof(TexlineParticle));
}

void cParticleGeneratorTexline::start() {
    // No GPU path: the nibble is not looked at.
    const bool directed = startLine();
    if (linegen::kindOf(*this) == static_cast<u32>(ParticleGeneratorKind::Texline))
        mDrawCode = directed ? TexlineDrawCode::kLineDirected : TexlineDrawCode::kLine;
    else
        mDrawCode = directed ? TexlineDrawCode::kChainLineDirected : TexlineDrawCode::kChainLine;
}

// Same sizing as the plain line's CPU path, with both the work size and the chain storage needed
// for success. With no owner the reservation is skipped and the chains are still allocated.
bool cParticleGeneratorTexline::allocGpuBuffer() {
    const u32 word = motionWord();
    const u32 n = (word >> 8) & 0xFFu;
    const u32 k = subdivisions();
    const u32 bytes = linegen::kCpuPointBytes * linegen::drawnPoints(n, k) + linegen::scratchBytes(n, k);
    if (mpOwner != nullptr && !mpOwner->reserveWorkSize(bytes))
        return false;
    return allocStripChains(*this, word >> 28, (word >> 8) & 0xFFu);
}

// Repeats the plain line's steps instead of calling them, because the pattern flags must be known
// before packParticleKey; the plain version packs 0 in their place.
bool cParticleGeneratorTexline::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    if (!cParticleGenerator::initParticle(particle, params))
        return false;
    auto& p = static_cast<TexlineParticle&>(particle);
    p.mMotionWord = motionWord();
    PatternParams pattern{};
    initPatternAnim(&p, pattern);
    const FramePatternTable table = patternTable();
    // Without a bound animation: one still frame at 0 with the drawn flags.
    applyPatternParamsIfBound({&p.mPattern, p.mFrame, &p.mPatternRandom, &p.mParticleState}, &table, pattern,
                              pattern.mFlags);
    packParticleKey(p, mParticleBlock.u8At(LineBlock::kBlendCode), pattern.mFlags, mPacketFlags);
    initScalarTrackA(&p);
    initColors(p, params.mWeight);
    finishInit(p, params);
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

bool cParticleGeneratorTexline::updateParticle(LineParticle& particle) {
    auto& p = static_cast<TexlineParticle&>(particle);
    if ((p.mParticleState & kParticleStatePatternBound) != 0) {
        // A play-once pattern at its end takes the particle with it, whatever its life.
        if (!updatePatternAnim(&p, &p.mPattern, p.mPatternRandom))
            return false;
        // Copies the cursor's position into the current half, leaving the other half's frame as it
        // was.
        p.mFrame[p.currentHalf()] = p.mPattern.mPosition;
    }
    // Reached when the pattern, if bound, is still playing; a particle ended by its pattern gets
    // no colour or motion step.
    return cParticleGeneratorLine::updateParticle(p);
}
