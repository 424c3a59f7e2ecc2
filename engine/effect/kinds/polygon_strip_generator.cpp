/*
 * Keeps the trail of cross-sections behind each particle of a band effect: births, steps and
 * places them, while the drawing itself is done elsewhere. A step writes the particle's current
 * half from its previous one (colours, rotation, width), then stepStrip turns the result into a
 * pair of end points and pushes it onto two rails stored behind the record. postUpdate recomputes
 * the ends of both halves from the final transform, and animate then places the rail heads between
 * them at the frame fraction. Everything that reaches the rails depends on N from the strip word,
 * so the record layout, the particle's motion word and the loops must agree on it.
 */
#include "engine/effect/kinds/polygon_strip_generator.h"

#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/particle_orientation.h"
#include "engine/effect/draw/strip_chains.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/kinds/kind_particle_steps.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/track_time.h"
#include "engine/effect/unit/effect_unit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(cParticleGeneratorPolygonStrip)

namespace polygon_strip_generator {

// The pass the viewports draw units in: the effect is drawn there for these elements.
constexpr u32 kScenePass = 1;
constexpr u32 kHookMask = 0xFu;
constexpr u32 kNoOrientation = 6;
constexpr u16 kOrientationFlag = 1u << 14;
constexpr u32 kStripWordMarker = 1u << 30;
// Either bit makes updateParticle step scalar B; with both clear the step skips it.
constexpr u32 kStateScalarBActive =
    cParticleGenerator::kStateScalarBIntegrates | cParticleGenerator::kStateScalarBAnimated;
constexpr u32 kStateRotationActive =
    cParticleGenerator::kStateVectorIntegrates | cParticleGenerator::kStateVectorFromTrack;

// Reads a (base, range) pair of floats at baseAt and baseAt + 4 and returns base + random * range:
// 2 and 3 with a draw of 0.5 give 3.5. It advances the counter, so adding or moving a call changes
// what the later draws on that counter get.
f32 ranged(u32& counter, const EffectDataView& block, u32 baseAt) {
    return EffectRandomTable::nextFloat(counter) * block.f32At(baseAt + 4) + block.f32At(baseAt);
}

bool hookOn(const cParticleGenerator& gen) {
    return (gen.mParticleBlock.u32At(PolygonStripBlock::kModeWord) & kHookMask) != 0 &&
           gen.mpOwner != nullptr;
}

// The caller supplies the random, so one particle can pass the same number every step and stay on
// one curve. The result is clamped at 0, unlike a width drawn from the base and range.
f32 widthTrack(const cParticleGenerator& gen, const ParticleRecord& p, f32 random) {
    const KeyTrack track =
        KeyTrack::at(gen.mParticleBlock, gen.mParticleBlock.u16At(PolygonStripBlock::kWidthTrack));
    return std::max(evalKeyTrackFloat(track, selectTrackTime(gen.trackClocks(p.mAge), track), random), 0.0f);
}

// Writes w as 0, as the ends and rail points expect. With equal a and b the result is that point
// whatever t is, which is what holds frozen strips still.
Vector4 lerpPoint(const Vector4& a, const Vector4& b, f32 t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

void addTo(Vector4& p, const Vector3& offset) {
    p.x += offset.x;
    p.y += offset.y;
    p.z += offset.z;
}

} // namespace polygon_strip_generator

namespace psg = polygon_strip_generator;

bool PolygonStripParticle::calcDrawColors(StripDrawParams& out, u32 frac8, u32 alpha8) const {
    const s32 f = static_cast<s32>(frac8);
    u32 a = 0;
    u32 b = 0;
    out.mColorA = scaleColorAlpha(lerpColorA(a, f), alpha8);
    out.mColorB = scaleColorAlpha(lerpColorB(b, f), alpha8);
    // Alpha sits in the top byte. One visible end is enough to keep the strip, since the other may
    // simply have faded out.
    if ((out.mColorA >> 24) == 0 && (out.mColorB >> 24) == 0)
        return false;
    out.mScalar = lerpFixedPair(*this, f);
    return true;
}

// Packs several settings: 0x04021105 reads as N 5, colour B on, k 1, kept byte 2 and n 4.
u32 cParticleGeneratorPolygonStrip::stripWord() const {
    return mParticleBlock.u32At(PolygonStripBlock::kStripWord);
}

bool cParticleGeneratorPolygonStrip::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    if (!cParticleGenerator::init(owner, elementIndex, chainPosition))
        return false;
    const u32 n = pointCount();
    if (n == 0)
        return false;
    // Each cross-section takes one 16-byte point on each rail, hence 32 bytes: N = 5 adds 160
    // bytes behind the 320-byte record.
    return setRecordLayout(sizeof(PolygonStripParticle), 32 * n);
}

void cParticleGeneratorPolygonStrip::start() {
    using namespace PolygonStripBlock;
    cParticleGenerator::start();
    mDrawPassMask |= psg::kScenePass;
    const u32 word = mParticleBlock.u32At(kOrientationWord);
    const u32 axis = word & 0xFu;
    const u32 order = (word >> 4) & 0xFu;
    const u32 mode = (word >> 8) & 0xFu;
    // Regroups the three codes into bits 16-27 and leaves the others alone. An orientation word of
    // 0x621 (axis 1, order 2, mode 6) becomes 0x06120000. calcEnds later reads the axis back from
    // bits 20-23.
    mDrawBits = (mDrawBits & ~0x0FFF0000u) | (order << 16) | (axis << 20) | (mode << 24);
    if (mode != psg::kNoOrientation)
        mFrameFlagsTemplate |= psg::kOrientationFlag;
    mDrawCode = attachDirection() ? PolygonStripDrawCode::kDirected : PolygonStripDrawCode::kPlain;
    mColorMode = mParticleBlock.u8At(kColorPickMode);
    mColorA0 = mParticleBlock.u32At(kColorA0);
    mColorA1 = mParticleBlock.u32At(kColorA1);
    // Without the switch the B colours are not read from the block, matching initParticle, where B
    // then copies A.
    if (colorBSwitch()) {
        mColorB0 = mParticleBlock.u32At(kColorB0);
        mColorB1 = mParticleBlock.u32At(kColorB1);
    }
}

bool cParticleGeneratorPolygonStrip::allocGpuBuffer() {
    // With n 4, N 10 and k 2 this asks for 560 + 768 = 1328 bytes. Without an owner there is
    // nothing to reserve from, and only the vertex work is sized.
    if (mpOwner != nullptr && !mpOwner->reserveWorkSize(workBytes(samples(), pointCount(), subdivisions())))
        return false;
    return sizeVertexWork(0);
}

void cParticleGeneratorPolygonStrip::shiftOrigin(const Vector3& offset) {
    cParticleGenerator::shiftOrigin(offset);
    shiftParticles(offset);
    // Every record holds the rails the layout made room for.
    const u32 n = pointCount();
    for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
        auto& p = static_cast<PolygonStripParticle&>(*r);
        for (auto& half : p.mEnds)
            for (Vector4& end : half)
                psg::addTo(end, offset);
        // Rail B starts right where rail A ends, so one run of 2 * n points covers both.
        Vector4* rails = p.railA(mRecordSize);
        for (u32 i = 0; i < 2 * n; ++i)
            psg::addTo(rails[i], offset);
    }
}

void cParticleGeneratorPolygonStrip::postUpdate() {
    updateTransform();
    if (mpVertexExtra != nullptr)
        updateVertexExtra(true);
    if (mpActiveHead == nullptr || (mState & ParticleState::kRunning) == 0)
        return;
    for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
        auto& p = static_cast<PolygonStripParticle&>(*r);
        // A frozen strip keeps the equal ends stepStrip gave both halves; recomputing them here
        // would let it follow the transform again.
        if (p.frozen())
            continue;
        // Both halves are recomputed, not just the current one, because animate interpolates
        // between them and they must belong to the same transform.
        finishParticle(p);
        calcEndsPrevious(p);
        calcEndsCurrent(p);
    }
}

void cParticleGeneratorPolygonStrip::animate() {
    if (mpActiveHead == nullptr)
        return;
    // The drag applies only when both halves are placed and the owner runs faster than normal
    // rate; otherwise the head alone moves.
    const bool drag = placesBothHalves() && mpOwner != nullptr && mpOwner->mDeltaTimeRate > 1.0f;
    const u32 steps = mpOwner != nullptr ? mpOwner->mStepCount : 0u;
    // Every particle takes its N from the same strip word, so the first one's count serves for
    // all. With 3 steps and N 10, c is 3 and points 1 and 2 move with the head.
    const u32 c = std::min(static_cast<const PolygonStripParticle&>(*mpActiveHead).pointCount(), steps);
    const f32 f = mTimeFraction;
    for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
        auto& p = static_cast<PolygonStripParticle&>(*r);
        Vector4* rail[2] = {p.railA(mRecordSize), p.railB(mRecordSize)};
        const u32 prev = p.previousHalf();
        const u32 cur = p.currentHalf();
        for (u32 side = 0; side < 2; ++side) {
            // The move is measured from where the head last stood, so calling this again within a
            // step adds only the difference and does not pile up.
            const Vector4 old = rail[side][0];
            rail[side][0] = psg::lerpPoint(p.mEnds[prev][side], p.mEnds[cur][side], f);
            if (!drag || c <= 1)
                continue;
            // A strip stepped several times in one frame carries its newest points with the head.
            const Vector3 moved{rail[side][0].x - old.x, rail[side][0].y - old.y, rail[side][0].z - old.z,
                                0.0f};
            for (u32 i = 1; i < c; ++i)
                psg::addTo(rail[side][i], moved);
        }
    }
}

// Builds the particle's matrix from one half's rotation and scalar B, turns the chosen unit axis
// by it and lays the width along the result. Position, rotation, scalar B, width and pivot of that
// half must be set before the call.
void cParticleGeneratorPolygonStrip::calcEnds(PolygonStripParticle& p, u32 half) const {
    const Vector4 d4 = motionDirectionOf(p);
    const Vector3 d{d4.x, d4.y, d4.z, 0.0f};
    const Vector4& r = p.mRotation[half];
    Matrix44 m;
    buildParticleMatrix(*this, m, p.mFrameFlags, Vector3{r.x, r.y, r.z, 0.0f}, d, p.mScalarB[half]);
    Vector4 a;
    axisUnitVector(a, (mDrawBits >> 20) & 0xFu);
    // Row vector times the matrix's upper 3x3 part, so no translation enters. The result is not
    // normalised: any scale in the matrix also scales the width.
    const Vector3 w{a.x * m.m[0][0] + a.y * m.m[1][0] + a.z * m.m[2][0],
                    a.x * m.m[0][1] + a.y * m.m[1][1] + a.z * m.m[2][1],
                    a.x * m.m[0][2] + a.y * m.m[1][2] + a.z * m.m[2][2], 0.0f};
    const Vector4& at = p.mPos[half];
    // The pivot splits the width around the particle: a width of 8 with a pivot of 0.25 puts end A
    // 6 units along the axis and end B 2 units against it.
    const f32 toA = (1.0f - p.mPivot) * p.mWidth[half];
    const f32 toB = p.mPivot * p.mWidth[half];
    p.mEnds[half][0] = {at.x + w.x * toA, at.y + w.y * toA, at.z + w.z * toA, 0.0f};
    p.mEnds[half][1] = {at.x - w.x * toB, at.y - w.y * toB, at.z - w.z * toB, 0.0f};
}

// Used at birth and again when the owner's chain reset flag is up. Both halves get the same ends,
// so interpolation cannot draw the head back to an older place.
void cParticleGeneratorPolygonStrip::resetStrip(PolygonStripParticle& p) {
    using namespace PolygonStripBlock;
    calcEndsCurrent(p);
    const u32 cur = p.currentHalf();
    p.mEnds[p.previousHalf()][0] = p.mEnds[cur][0];
    p.mEnds[p.previousHalf()][1] = p.mEnds[cur][1];
    const u32 n = p.pointCount();
    Vector4* a = p.railA(mRecordSize);
    Vector4* b = p.railB(mRecordSize);
    // All N points are filled, though none counts as stored, so a rail never holds leftovers of
    // the record's earlier use.
    for (u32 i = 0; i < n; ++i) {
        a[i] = p.mEnds[cur][0];
        b[i] = p.mEnds[cur][1];
    }
    p.mValidCount = 0;
    u32 delay = mParticleBlock.u16At(kFreezeBase);
    const u32 range = mParticleBlock.u16At(kFreezeRange);
    // The range is inclusive: base 10 and range 5 give 10 to 15 steps. A range of 0 spends no
    // random.
    if (range != 0)
        delay += EffectRandomTable::nextInteger(mCounterB) % (range + 1);
    p.mFreezeDelay = static_cast<u16>(delay);
}

void cParticleGeneratorPolygonStrip::stepStrip(PolygonStripParticle& p) {
    if (p.frozen())
        return;
    // After a reset the step carries on, so the strip leaves here with one stored cross-section
    // and a freshly drawn freeze delay.
    if (mpOwner != nullptr && mpOwner->hasFlag(uBaseEffect::kModeChainReset))
        resetStrip(p);
    calcEndsCurrent(p);
    if (placesBothHalves())
        calcEndsPrevious(p);
    const u32 n = p.pointCount();
    Vector4* a = p.railA(mRecordSize);
    Vector4* b = p.railB(mRecordSize);
    // Runs from the oldest end so that each point is copied before it is overwritten: for N = 4, 2
    // to 3, 1 to 2, 0 to 1. What moves to place 1 is the head as animate last left it.
    for (u32 i = n; i-- > 1;) {
        a[i] = a[i - 1];
        b[i] = b[i - 1];
    }
    const u32 cur = p.currentHalf();
    a[0] = p.mEnds[cur][0];
    b[0] = p.mEnds[cur][1];
    if (p.mValidCount < n)
        ++p.mValidCount;
    // A delay of 0 means no countdown and must not be decremented, as it would wrap. A delay of 1
    // freezes on this step, after its cross-section has been stored.
    if (p.mFreezeDelay == 0 || --p.mFreezeDelay != 0)
        return;
    // Equal ends in both halves make animate return the same head at any fraction, so the frozen
    // strip stands still.
    p.mEnds[p.previousHalf()][0] = p.mEnds[cur][0];
    p.mEnds[p.previousHalf()][1] = p.mEnds[cur][1];
    p.mParticleState |= PolygonStripParticle::kFrozen;
    // The base's passes then leave the particle where it is.
    if (u8* block = vertexBlockOf(p))
        reinterpret_cast<VertexBlockHeader*>(block)->setState(VertexBlockHeader::kFrozen);
}

bool cParticleGeneratorPolygonStrip::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    using namespace PolygonStripBlock;
    if (!cParticleGenerator::initParticle(particle, params))
        return false;
    auto& p = static_cast<PolygonStripParticle&>(particle);
    const u32 word = stripWord();
    // Moves N to bits 8-15, where the particle's own pointCount finds it, so this has to precede
    // resetStrip. N 5, kept byte 0x20 and a switch of 1 give 0x41200500.
    p.mMotionWord = ((word & 0xFFu) << 8) | (u32{mParticleBlock.u8At(kKeptByte)} << 16) |
                    (((word >> 8) & 0xFu) << 24) | psg::kStripWordMarker;
    p.mPivot = mParticleBlock.f32At(kPivot);

    PatternSetup pattern{};
    initPatternAnim(&p, pattern);
    const FramePatternTable table = patternTable();
    applyPatternParamsIfBound({&p.mPattern, p.mFrame, &p.mPatternRandom, &p.mParticleState}, &table, pattern,
                              pattern.mFlags & 0xFFFFu);
    packParticleKey(p, mParticleBlock.u8At(kBlendCode), pattern.mFlags, mPacketFlags);
    initScalarTrackA(&p);

    const u32 cur = p.currentHalf();
    // The raw colour stays unscaled beside the scaled one: later steps rescale from it, and
    // scaling an already scaled value would compound.
    p.mRawColorA = birthColour(*this, p, mParticleBlock.u16At(kColorATrack), p.mColorRandomA,
                               LineTypeParticle::kColorATrack, false);
    u32 scaled = 0;
    scaleColorByType(*this, scaled, p.mRawColorA, params.mWeight);
    p.mColor[0][0] = p.mColor[1][0] = scaled;
    if (colorBSwitch()) {
        p.mRawColorB = birthColour(*this, p, mParticleBlock.u16At(kColorBTrack), p.mColorRandomB,
                                   LineTypeParticle::kColorBTrack, true);
        scaleColorByType(*this, scaled, p.mRawColorB, params.mWeight);
    } else {
        // One colour: B follows A, and no draw or track is spent on it.
        p.mRawColorB = p.mRawColorA;
        p.mColorRandomB = 0;
        scaled = p.mColor[cur][0];
    }
    p.mColor[0][1] = p.mColor[1][1] = scaled;

    initScalarTrackB(&p, 0.0f);

    Vector4 rotation;
    Vector4 speed;
    initMotionA(p, rotation, speed, mParticleBlock.from(kRotationRanges),
                mParticleBlock.from(kRotationSpeedRanges), mParticleBlock.u16At(kRotationTrack));
    p.mRotation[0] = p.mRotation[1] = {rotation.x, rotation.y, rotation.z, 0.0f};
    p.mRotationSpeed = {speed.x, speed.y, speed.z, 0.0f};

    f32 width = 0.0f;
    bool drawSpeed = true;
    // An offset of 0 means no track. A track evaluated at birth only sets the starting width, and
    // a speed is then drawn as for an untracked one. A track that keeps running takes over
    // mWidthSpeed to hold its random, so no speed may be drawn into it.
    if (mParticleBlock.u16At(kWidthTrack) != 0) {
        const f32 r = EffectRandomTable::nextFloat(mCounterB);
        width = psg::widthTrack(*this, p, r);
        const KeyTrack track = KeyTrack::at(mParticleBlock, mParticleBlock.u16At(kWidthTrack));
        if (!track.evaluatedAtBirth()) {
            p.mParticleState |= PolygonStripParticle::kWidthTrack;
            p.mWidthSpeed = r;
            drawSpeed = false;
        }
    } else {
        // Not clamped: a negative width mirrors the band across the particle.
        width = psg::ranged(mCounterB, mParticleBlock, kWidthBase);
    }
    if (drawSpeed) {
        p.mWidthSpeed = psg::ranged(mCounterB, mParticleBlock, kWidthSpeedBase);
        // A zero speed leaves the bit clear, so the step copies the width and skips the test that
        // ends a particle at zero width.
        if (p.mWidthSpeed != 0.0f)
            p.mParticleState |= PolygonStripParticle::kWidthSpeed;
    }
    p.mWidth[0] = p.mWidth[1] = width;

    // Comes after the motion word, pivot, scalar B, rotation and width, all of which the ends or
    // the rails are computed from.
    resetStrip(p);
    if (mExtraPointSize != 0)
        setParticleDirection(*this, p);
    if (psg::hookOn(*this)) {
        hookParticleColours(*this, p.mColor, p.mScalarA8, p.currentHalf(), true);
    }
    randomizeTextureIndex(&p);
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

// Each value kept per half has to be written for the current half on every step, even when
// unchanged; otherwise it would show the value from two steps ago. Returning false on the way
// skips stepStrip, so a dying particle adds no cross-section.
bool cParticleGeneratorPolygonStrip::updateParticle(PolygonStripParticle& p) {
    using namespace PolygonStripBlock;
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();
    if ((p.mParticleState & kParticleStatePatternBound) != 0) {
        if (!updatePatternAnim(&p, &p.mPattern, p.mPatternRandom))
            return false;
        p.mFrame[cur] = p.mPattern.mPosition;
    }
    updateScalarTrackA(&p);
    if ((p.mParticleState & LineTypeParticle::kColorATrack) != 0)
        p.mRawColorA = evalColourTrack(*this, p, mParticleBlock.u16At(kColorATrack), p.mColorRandomA);
    if ((p.mParticleState & LineTypeParticle::kColorBTrack) != 0)
        p.mRawColorB = evalColourTrack(*this, p, mParticleBlock.u16At(kColorBTrack), p.mColorRandomB);
    u32* colour = p.mColor[cur];
    if ((p.mFrameFlags & PolygonStripParticle::kRescaleColor) != 0) {
        const f32 weight = particleLifeValue(*this, p);
        scaleColorByType(*this, colour[0], p.mRawColorA, weight);
        if (colorBSwitch())
            scaleColorByType(*this, colour[1], p.mRawColorB, weight);
        else
            colour[1] = colour[0];
    } else {
        colour[0] = p.mRawColorA;
        // With one colour B is A's every step: a raw B kept from birth would stay behind an animated A.
        colour[1] = colorBSwitch() ? p.mRawColorB : colour[0];
    }
    if ((p.mParticleState & psg::kStateScalarBActive) != 0 && !updateScalarTrackB(&p, 0.0f))
        return false;

    if ((p.mParticleState & psg::kStateRotationActive) != 0) {
        // Starts from the previous rotation, so the track step works onward from the last result.
        Vector4 out = p.mRotation[prev];
        stepVectorTrack(&p, &out, &p.mRotation[prev], &p.mRotationSpeed, mParticleBlock.u16At(kRotationTrack),
                        mParticleBlock.f32At(kRotationDamping));
        p.mRotation[cur] = {out.x, out.y, out.z, 0.0f};
        p.mRotationSpeed.w = 0.0f;
    } else {
        // The halves flip every step: an unchanged rotation is carried over.
        p.mRotation[cur] = p.mRotation[prev];
    }

    if ((p.mParticleState & PolygonStripParticle::kWidthTrack) != 0) {
        // mWidthSpeed is the random drawn at birth here, not a speed.
        p.mWidth[cur] = psg::widthTrack(*this, p, p.mWidthSpeed);
        p.mFrameFlags |= PolygonStripParticle::kWidthChanged;
    } else if ((p.mParticleState & PolygonStripParticle::kWidthSpeed) != 0) {
        const f32 v = p.mWidth[prev] + p.mWidthSpeed;
        // Reaching zero ends the particle: a width of 1.0 with a speed of -0.25 gives 0.75, 0.5
        // and 0.25, and the fourth step returns false.
        if (v <= 0.0f)
            return false;
        p.mWidth[cur] = v;
    } else {
        p.mWidth[cur] = p.mWidth[prev];
    }
    // Last, because the new cross-section is built from this step's rotation, scalar B and width.
    // The frozen test is inside, so the colours above keep changing on a strip that no longer
    // moves.
    stepStrip(p);
    return true;
}

bool cParticleGeneratorPolygonStrip::updateParticles() {
    if (!stepKindParticles<PolygonStripParticle>(
            *this, [this](PolygonStripParticle& p) { return updateParticle(p); }))
        return false;
    // Runs after all particles have stepped, since the step rewrites the current half's colours
    // and would discard whatever the hook had put there.
    if (psg::hookOn(*this)) {
        for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
            auto& p = static_cast<PolygonStripParticle&>(*r);
            hookParticleColours(*this, p.mColor, p.mScalarA8, p.currentHalf(), false);
        }
    }
    if (mExtraPointSize != 0 && mpActiveHead != nullptr)
        transformExtraPoints(*this);
    return true;
}
