/*
 * Gives the particles of a 2D effect element their look at birth and moves it on at each step:
 * colour, intensity, scale, pattern frame or model material, size, rotation and texture scroll.
 * birthKind and stepKind choose the routine for the element's particle kind, and the sprite and
 * model routines call the shared helpers in a fixed order. Values come from the particle block,
 * either as a random base/range draw or through a key track. Bits in mTrackFlags set at birth tell
 * the step code which values still change. Values for drawing live in two slots: birth fills both,
 * a step writes writeSlot() and may read the previous value from readSlot(). A step that returns
 * false reports that the particle has ended.
 */
#include "engine/effect/e2d/e2d_element.h"

#include "engine/effect/e2d/e2d_resource.h"
#include "engine/effect/e2d/e2d_unit.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/model/base/model_resource.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Pattern flag bits the element adds or reads beyond the cursor's own.
constexpr u32 kE2DPatternRandomReverse = 1u << 4;
// The random bits are requests. birthPattern settles each one by a draw and turns it into the
// matching plain flip bit below, which is the one birthPassWords reads.
constexpr u32 kE2DPatternRandomFlipX = 1u << 11;
constexpr u32 kE2DPatternRandomFlipY = 1u << 10;
constexpr u32 kE2DPatternFlipX = 0x200u;
constexpr u32 kE2DPatternFlipY = 0x100u;
constexpr u32 kE2DPatternRotate = 0x1000u;
// Two bits set together when an animated pattern track goes on driving the cursor after birth.
constexpr u32 kE2DPatternTracked = 0x8001u;

// Material animation flags of a model particle (bits 16-31 of its draw word).
constexpr u32 kE2DMaterialRun = 1u << 0;
constexpr u32 kE2DMaterialLoop = 1u << 1;
constexpr u32 kE2DMaterialReverse = 1u << 2;
constexpr u32 kE2DMaterialKill = 1u << 3;
constexpr u32 kE2DMaterialRandomReverse = 1u << 4;

// Low four bits of the model flags; birthModel moves them to bits 8-11 of the draw word.
constexpr u32 kE2DModelDrawOrderMask = 0xFu;
constexpr u32 kE2DModelSpin = 1u << 5;
constexpr u32 kE2DModelRandomSpinSign = 1u << 6;

// Moves a float in or out of an integer field bit for bit. The intensity and pattern randoms are
// kept in such fields, and a numeric cast would cut a draw such as 0.7 to 0.
f32 e2dBitsFloat(u32 bits) {
    return std::bit_cast<f32>(bits);
}
u32 e2dFloatBits(f32 value) {
    return std::bit_cast<u32>(value);
}

// The first primitive of `model` drawn with material `material`; 0 when none is.
u32 e2dPrimitiveByMaterial(const rModel* model, u32 material) {
    // A null model gives 0 as well, so the result alone does not tell a missing model or an
    // unmatched material from a real match on primitive 0.
    if (model == nullptr || model->mpPrimitive == nullptr)
        return 0;
    // Only the low 12 bits of mMaterialNo are compared, so a `material` above 0xFFF matches
    // nothing and yields 0.
    for (u32 i = 0; i < model->mPrimitiveNum; ++i)
        if ((model->mpPrimitive[i].mMaterialNo & 0xFFFu) == material)
            return i;
    return 0;
}

// A frame step with whole turns of the pattern taken out, as the cursor's start keeps it.
f32 e2dPatternStep(const FrameAnimCursor& cursor, f32 step) {
    // An empty pattern counts as one frame, which keeps the division below away from zero.
    const f32 count = static_cast<f32>(std::max<u16>(cursor.mFrameCount, 1));
    // With 4 frames and a step of 9.5 there are 2 whole turns, so 1.5 is left. Truncation goes
    // toward zero, so a negative step keeps its sign.
    const f32 turns = std::trunc(step / count);
    // An infinite or NaN step has no finite turn count and becomes 0, which leaves the pattern
    // standing still instead of spoiling the cursor's position.
    return std::isfinite(turns) ? step - count * turns : 0.0f;
}

} // namespace

// ---- colours ----

u32 Effect2DElement::blendColorPair(const u32* pair) {
    const u32 c1 = pair[0];
    const u32 c2 = pair[1];
    // Any of the low four mode bits asks for a mix of the two colours. They win over bit 0x20,
    // which is looked at only when all four are clear.
    if ((mColorMode & 0xFu) != 0) {
        const auto mix = [c1, c2](u32 shift, s32 w) {
            const s32 a = static_cast<s32>((c1 >> shift) & 0xFFu);
            const s32 b = static_cast<s32>((c2 >> shift) & 0xFFu);
            // Fixed-point blend with the weight in 1/256 units: a = 32, b = 160 and w = 128 give
            // 32 + (128 * 128 >> 8) = 96. The difference is signed, so the blend also works when b
            // is below a. A weight of 255 stops just short of b: 0 to 255 gives 254.
            return static_cast<u32>((a + (((b - a) * w) >> 8)) & 0xFF) << shift;
        };
        if ((mColorMode & 0x10u) != 0) {
            // One weight per channel, drawn alpha first.
            const s32 wa = static_cast<s32>(nextFloat() * 256.0f);
            const s32 wb = static_cast<s32>(nextFloat() * 256.0f);
            const s32 wg = static_cast<s32>(nextFloat() * 256.0f);
            const s32 wr = static_cast<s32>(nextFloat() * 256.0f);
            return mix(0, wr) | mix(8, wg) | mix(16, wb) | mix(24, wa);
        }
        // One weight for all four channels keeps the result on the straight line between the two
        // colours, and takes one random draw where the branch above takes four.
        const s32 w = static_cast<s32>(nextFloat() * 256.0f);
        return mix(0, w) | mix(8, w) | mix(16, w) | mix(24, w);
    }
    // Picks one of the two colours unmixed. With this bit clear as well, the first colour is used
    // and no random number is consumed.
    if ((mColorMode & 0x20u) != 0)
        return (nextInt() & 1u) != 0 ? c1 : c2;
    return c1;
}

u32 Effect2DElement::randomColorA() {
    return blendColorPair(mColorPair1);
}

u32 Effect2DElement::randomColorB() {
    return blendColorPair(mColorPair2);
}

// Fades a packed colour according to mLifeKind. Kinds 1 to 8 fade: odd ones scale the top byte
// (alpha), even ones scale the three lower bytes and keep alpha. Kind 0 and kinds above 8 return
// the colour unchanged.
u32 Effect2DElement::applyFade(u32 color, f32 fade) const {
    if (mLifeKind == 0 || mLifeKind > 8)
        return color;
    // The upper limit is 256, not 255, so that a fade of 1.0 is exact: 255 * 256 >> 8 = 255. A
    // fade of 0.5 gives k = 128 and turns 255 into 127.
    const u32 k = static_cast<u32>(std::clamp(fade * 256.0f, 0.0f, 256.0f));
    const auto scaled = [color, k](u32 shift) { return ((((color >> shift) & 0xFFu) * k) >> 8) << shift; };
    if ((mLifeKind & 1u) != 0)
        return (color & 0x00FFFFFFu) | scaled(24);
    return (color & 0xFF000000u) | scaled(0) | scaled(8) | scaled(16);
}

// Finds where the second colour's track offset is kept, since each kind stores it in a different
// word, and for kind 3 in just 16 bits. An offset of 0 means there is no track, and birthColors
// then draws from the second colour pair.
u32 Effect2DElement::colorBTrackOffset() const {
    switch (mParticleKind) {
    case 1:
        return mParticleBlock.u32At(E2DParticle::kRibbonColorBTrack);
    case 2:
        return mParticleBlock.u32At(E2DParticle::kRibbonOptions);
    case 3:
        return mParticleBlock.u16At(E2DParticle::kLineColorBTrack);
    default:
        return 0;
    }
}

// Sets both colours at birth. mFade must already be valid because the faded copies are made here,
// and mTrackFlags must carry no stale bits because this function only adds to it.
void Effect2DElement::birthColors(Effect2DParticle* p, bool withB) {
    const u16 trackA = mParticleBlock.u16At(E2DParticle::kColorTrack);
    if (trackA != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, trackA);
        // The random is kept on the particle so that stepColors evaluates the track with the same
        // draw. A fresh draw per step would make the colour flicker.
        p->mColorRandomA = static_cast<u16>(colorTrackRandom(nextInt()));
        p->mColorA = evalKeyTrackColor(track, particleTrackTime(*p, track.header()), p->mColorRandomA);
        // A track evaluated at birth is finished now. Leaving the flag clear keeps stepColors from
        // evaluating it again.
        if (!track.evaluatedAtBirth())
            p->mTrackFlags |= E2DTrack::kColorAAnimated;
    } else {
        p->mColorA = randomColorA();
    }
    // Without a second colour, B mirrors A, so code that reads both still finds a valid value.
    p->mColorB = p->mColorA;
    if (withB) {
        const u32 trackB = colorBTrackOffset();
        if (trackB != 0) {
            const KeyTrack track = KeyTrack::at(mParticleBlock, trackB);
            p->mColorRandomB = static_cast<u16>(colorTrackRandom(nextInt()));
            p->mColorB = evalKeyTrackColor(track, particleTrackTime(*p, track.header()), p->mColorRandomB);
            if (!track.evaluatedAtBirth())
                p->mTrackFlags |= E2DTrack::kColorBAnimated;
        } else {
            p->mColorB = randomColorB();
        }
    }
    // Both slots get the same value, so whichever one is read before the first step holds the
    // birth colour.
    p->mFadedA[0] = p->mFadedA[1] = applyFade(p->mColorA, p->mFade);
    p->mFadedB[0] = p->mFadedB[1] = applyFade(p->mColorB, p->mFade);
}

// Evaluates animated colours again and writes the current slot. `withB` has to match the value
// given to birthColors, as it decides whether B follows its own track or copies A.
void Effect2DElement::stepColors(Effect2DParticle* p, bool withB) {
    if ((p->mTrackFlags & E2DTrack::kColorAAnimated) != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, mParticleBlock.u16At(E2DParticle::kColorTrack));
        p->mColorA = evalKeyTrackColor(track, particleTrackTime(*p, track.header()), p->mColorRandomA);
    }
    if (!withB) {
        p->mColorB = p->mColorA;
    } else if ((p->mTrackFlags & E2DTrack::kColorBAnimated) != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, colorBTrackOffset());
        p->mColorB = evalKeyTrackColor(track, particleTrackTime(*p, track.header()), p->mColorRandomB);
    }
    const bool faded = (p->mFlags & kE2DStepFadeChanged) != 0;
    const u32 w = p->writeSlot();
    // The fade goes into the slot copy while mColorA stays unfaded, so fading does not build up
    // from one step to the next.
    p->mFadedA[w] = faded ? applyFade(p->mColorA, p->mFade) : p->mColorA;
    p->mFadedB[w] = faded ? applyFade(p->mColorB, p->mFade) : p->mColorB;
}

// Lets the owner change the colours and intensity just computed. It has to run after the colour
// and intensity code, whose results it reads from the write slot and overwrites. mColorA, mColorB
// and mIntensityNow are not touched, so a change made by the hook is not fed into the next step.
void Effect2DElement::callColorHook(Effect2DParticle* p, u32 count, bool birth) {
    if ((mFlags & kFlagsColorHookMask) == 0)
        return;
    const u32 w = p->writeSlot();
    u32 colors[2] = {p->mFadedA[w], p->mFadedB[w]};
    s32 intensity = p->mIntensity[w];
    mpOwner->particleHook(this, colors, count, &intensity, &p->mPosition[w]);
    // At birth the result is copied to both slots, as the birth functions do; in a step just the
    // write slot changes, and the previous value stays for the reader.
    const u32 first = birth ? 0 : w;
    const u32 last = birth ? 1 : w;
    for (u32 s = first; s <= last; ++s) {
        p->mFadedA[s] = colors[0];
        // With a count of 1, a change to the second colour is dropped and mFadedB keeps its value.
        if (count > 1)
            p->mFadedB[s] = colors[1];
        p->mIntensity[s] = intensity;
    }
}

// ---- intensity, scale, pass words ----

void Effect2DElement::birthIntensity(Effect2DParticle* p) {
    const u16 offset = mParticleBlock.u16At(E2DParticle::kIntensityTrack);
    f32 v;
    if (offset != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, offset);
        const f32 r = nextFloat();
        // Kept as raw bits in an integer field; stepIntensity turns them back into the same float
        // so the track keeps its random choice.
        p->mIntensityRandom = e2dFloatBits(r);
        v = std::clamp(evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), r), 0.0f, 127.0f);
        if (!track.evaluatedAtBirth())
            p->mTrackFlags |= E2DTrack::kIntensityAnimated;
    } else {
        v = randomF32(mParticleBlock, E2DParticle::kIntensity);
    }
    // Intensity is fixed point with 8 fraction bits: 1.5 becomes 384. The clamp on tracked values
    // limits them to 127 * 256 = 32512.
    p->mIntensityNow = static_cast<s32>(v * 256.0f);
    p->mIntensity[0] = p->mIntensity[1] = p->mIntensityNow;
}

void Effect2DElement::stepIntensity(Effect2DParticle* p) {
    if ((p->mTrackFlags & E2DTrack::kIntensityAnimated) != 0) {
        const KeyTrack track =
            KeyTrack::at(mParticleBlock, mParticleBlock.u16At(E2DParticle::kIntensityTrack));
        const f32 v = std::clamp(evalKeyTrackFloat(track, particleTrackTime(*p, track.header()),
                                                   e2dBitsFloat(p->mIntensityRandom)),
                                 0.0f, 127.0f);
        p->mIntensityNow = static_cast<s32>(v * 256.0f);
    }
    // Written even when nothing is animated, because the hook may have changed the slot's earlier
    // value; mIntensityNow brings back the particle's own.
    p->mIntensity[p->writeSlot()] = p->mIntensityNow;
}

// Sets the start scale and says whether it is above zero. mScaleSpeed has two meanings: for an
// animated track it holds the track's random, otherwise the change of scale per step.
bool Effect2DElement::birthScale(Effect2DParticle* p) {
    const u16 offset = mParticleBlock.u16At(E2DParticle::kScaleTrack);
    if (offset != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, offset);
        const f32 r = nextFloat();
        p->mScale = std::max(0.0f, evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), r));
        if (!track.evaluatedAtBirth()) {
            p->mTrackFlags |= E2DTrack::kScaleAnimated;
            // Returning here skips the speed draw below, which would overwrite the random that
            // stepScale needs.
            p->mScaleSpeed = r;
            return p->mScale > 0.0f;
        }
    } else {
        p->mScale = randomF32(mParticleBlock, E2DParticle::kScale);
    }
    // Also reached after a track evaluated at birth: the track gives the starting scale and the
    // speed changes it from there.
    p->mScaleSpeed = randomF32(mParticleBlock, E2DParticle::kScaleSpeed);
    if (p->mScaleSpeed != 0.0f)
        p->mTrackFlags |= E2DTrack::kScaleSpeed;
    return p->mScale > 0.0f;
}

// Moves the scale on by track or by speed. It returns false when a speed has shrunk the particle
// to zero or less, which ends it.
bool Effect2DElement::stepScale(Effect2DParticle* p) {
    if ((p->mTrackFlags & E2DTrack::kScaleAnimated) != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, mParticleBlock.u16At(E2DParticle::kScaleTrack));
        p->mScale = evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), p->mScaleSpeed);
        return true;
    }
    if ((p->mTrackFlags & E2DTrack::kScaleSpeed) != 0) {
        p->mScale += p->mScaleSpeed;
        if (p->mScale <= 0.0f)
            return false;
        // Damping comes after the move, so the first step uses the full birth speed. Scale 1 with
        // speed -0.3 and damping 0.5 goes to 0.7, then 0.55, then 0.475.
        p->mScaleSpeed *= mParticleBlock.f32At(E2DParticle::kScaleDamping);
    }
    return true;
}

// Fills the draw word of each pass. `patternFlags` must be the value birthPattern returned, since
// the flips drawn at random are not in the block's own flags.
void Effect2DElement::birthPassWords(Effect2DParticle* p, u32 patternFlags) {
    u32 orientation = 0;
    if ((patternFlags & kE2DPatternFlipX) != 0)
        orientation |= 2;
    if ((patternFlags & kE2DPatternFlipY) != 0)
        orientation |= 1;
    if ((patternFlags & kE2DPatternRotate) != 0)
        orientation |= 4;
    // At most three passes are filled, however many targets the owner reports.
    const u32 targets = std::min<u32>(mpOwner->targetCount(), 3);
    for (u32 i = 0; i < targets; ++i) {
        // Each target has an 8-byte settings entry with the material in its second word. The mask
        // keeps 11 bits, so after the shift by 5 the material fills bits 5-15 and cannot run into
        // the orientation.
        const u32 material = mParticleBlock.u32At(E2DParticle::kTargetSettings + 8 * i + 4) & 0x7FFu;
        // Material 3 with flip X gives (3 << 5) | (2 << 26) = 0x08000060.
        p->mPass[i].mDrawWord = (material << 5) | (orientation << 26);
        p->mPass[i].mPassFlags = mPassFlags[i];
    }
}

// ---- pattern animation ----

u32 Effect2DElement::birthPattern(Effect2DPatternParticle* p) {
    u32 flags = mParticleBlock.u16At(E2DParticle::kPatternFlags);
    // The flag is tested first, so a random number is consumed just for the options that are
    // switched on. Reordering these tests would change the random sequence of everything drawn
    // later.
    if ((flags & kE2DPatternRandomReverse) != 0 && (nextInt() & 1u) != 0)
        flags |= FrameAnimCursor::kReverse;
    if ((flags & kE2DPatternRandomFlipX) != 0 && (nextInt() & 1u) != 0)
        flags |= kE2DPatternFlipX;
    if ((flags & kE2DPatternRandomFlipY) != 0 && (nextInt() & 0x10u) != 0)
        flags |= kE2DPatternFlipY;

    // This option decides what the pattern track means: set, its value is the frames moved per
    // step; clear, it is the frame itself.
    const bool rate = (mParticleBlock.u8At(E2DParticle::kOptionByte) & 1u) != 0;
    const u16 offset = mParticleBlock.u16At(E2DParticle::kPatternTrack);
    f32 startFrame;
    f32 step;
    if (offset != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, offset);
        const f32 r = nextFloat();
        p->mPatternRandom = e2dFloatBits(r);
        const f32 value = evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), r);
        if (rate) {
            // The track gives the speed here, so the start frame comes from the block's random
            // range instead.
            startFrame = static_cast<f32>(randomU8(mParticleBlock, E2DParticle::kPatternStart));
            step = std::max(0.0f, value);
        } else {
            // The track gives the frame, held between 0 and the block's highest frame; the step
            // comes from the block.
            startFrame = std::clamp(value, 0.0f, mParticleBlock.f32At(E2DParticle::kPatternMaxFrame));
            step = mParticleBlock.f32At(E2DParticle::kPatternStep);
        }
        if (!track.evaluatedAtBirth()) {
            p->mTrackFlags |= E2DTrack::kPatternAnimated;
            flags |= kE2DPatternTracked;
        }
    } else {
        startFrame = static_cast<f32>(randomU8(mParticleBlock, E2DParticle::kPatternStart));
        step = mParticleBlock.f32At(E2DParticle::kPatternStep);
    }
    const u32 animation = randomU8(mParticleBlock, E2DParticle::kPatternAnim);

    const rEffectAnim* anim = mpBinding != nullptr ? mpBinding->effectAnim() : nullptr;
    // Without an animation resource the cursor is started on an empty table.
    const FramePatternTable table = anim != nullptr && anim->mpBody != nullptr
                                        ? FramePatternTable{anim->mpBody, anim->mBodySize}
                                        : FramePatternTable{};
    p->mCursor.start(&table, animation, startFrame, flags, step);
    p->mFrame[0] = p->mFrame[1] = startFrame;
    // Returned with the random choices settled, for birthPassWords to turn into orientation bits.
    return flags;
}

// Moves the pattern on and returns what the cursor reports, false meaning that the pattern and
// with it the particle is over. The option bit is read the same way as in birthPattern, so the
// track keeps its meaning.
bool Effect2DElement::stepPattern(Effect2DPatternParticle* p) {
    bool alive;
    if ((p->mTrackFlags & E2DTrack::kPatternAnimated) != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, mParticleBlock.u16At(E2DParticle::kPatternTrack));
        const f32 value =
            evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), e2dBitsFloat(p->mPatternRandom));
        if ((mParticleBlock.u8At(E2DParticle::kOptionByte) & 1u) != 0) {
            // The track's speed replaces the cursor's step each time. Whole turns are taken out
            // first: 9.5 on a 4-frame pattern becomes 1.5.
            p->mCursor.mStep = e2dPatternStep(p->mCursor, std::max(0.0f, value));
            alive = p->mCursor.step();
        } else {
            // Here the track names the frame to go to, so the cursor is moved to that position
            // rather than by a step.
            alive = p->mCursor.advance(
                std::clamp(value, 0.0f, mParticleBlock.f32At(E2DParticle::kPatternMaxFrame)));
        }
    } else {
        alive = p->mCursor.step();
    }
    p->mFrame[p->writeSlot()] = p->mCursor.mPosition;
    return alive;
}

// ---- dispatch ----

void Effect2DElement::birthKind(Effect2DParticle* p) {
    // The casts here and in stepKind are unchecked: `p` must have been created as the particle
    // type that belongs to mParticleKind.
    switch (static_cast<Effect2DKind>(mParticleKind)) {
    case Effect2DKind::Sprite:
        birthSprite(static_cast<Effect2DSpriteParticle*>(p));
        break;
    case Effect2DKind::Ribbon:
    case Effect2DKind::Strip:
    case Effect2DKind::Line:
        birthStripKind(p);
        break;
    case Effect2DKind::Model:
        birthModel(static_cast<Effect2DModelParticle*>(p));
        break;
    }
}

bool Effect2DElement::stepKind(Effect2DParticle* p) {
    switch (static_cast<Effect2DKind>(mParticleKind)) {
    case Effect2DKind::Sprite:
        return stepSprite(static_cast<Effect2DSpriteParticle*>(p));
    case Effect2DKind::Ribbon:
    case Effect2DKind::Strip:
    case Effect2DKind::Line:
        return stepStripKind(p);
    case Effect2DKind::Model:
        return stepModel(static_cast<Effect2DModelParticle*>(p));
    }
    // A kind outside the enum is reported as ended at once.
    return false;
}

// ---- sprite ----

void Effect2DElement::birthSprite(Effect2DSpriteParticle* p) {
    // The pattern comes first because its flags go into the pass words, and the scale must be set
    // before the sizes below are multiplied by it. Each call also draws random numbers, so the
    // order fixes which draw goes to which value.
    const u32 flags = birthPattern(p);
    birthPassWords(p, flags);
    birthIntensity(p);
    birthColors(p, false);
    birthScale(p);

    const u32 sizeTrack = mParticleBlock.u32At(E2DParticle::kSizeTrack);
    if (sizeTrack != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, sizeTrack);
        // mSizeSpeed holds the two track randoms in this branch and real speeds in the other.
        // Braces evaluate from left to right, so x gets the first draw.
        p->mSizeSpeed = {nextFloat(), nextFloat()};
        const Float2 size =
            evalKeyTrackVec2(track, particleTrackTime(*p, track.header()), p->mSizeSpeed.x, p->mSizeSpeed.y);
        p->mSize = {std::max(0.0f, size.x), std::max(0.0f, size.y)};
        // If the track was evaluated at birth neither size flag is set, so the randoms left in
        // mSizeSpeed are not mistaken for a speed.
        if (!track.evaluatedAtBirth())
            p->mTrackFlags |= E2DTrack::kSizeAnimated;
    } else {
        p->mSize.x = randomF32(mParticleBlock, E2DParticle::kSizeX);
        p->mSize.y = randomF32(mParticleBlock, E2DParticle::kSizeY);
        p->mSizeSpeed.x = randomF32(mParticleBlock, E2DParticle::kSizeXSpeed);
        p->mSizeSpeed.y = randomF32(mParticleBlock, E2DParticle::kSizeYSpeed);
        if (p->mSizeSpeed.x != 0.0f || p->mSizeSpeed.y != 0.0f)
            p->mTrackFlags |= E2DTrack::kSizeSpeed;
    }
    // mSize stays unscaled and the slots hold the product, so size and scale can change
    // independently in later steps.
    p->mSizeX[0] = p->mSizeX[1] = p->mSize.x * p->mScale;
    p->mSizeY[0] = p->mSizeY[1] = p->mSize.y * p->mScale;

    const u32 rotationTrack = mParticleBlock.u32At(E2DParticle::kRotationTrack);
    f32 rotation;
    if (rotationTrack != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, rotationTrack);
        // Doubles as the track's random, which stepSprite passes back in when the track is
        // animated.
        p->mRotationSpeed = nextFloat();
        rotation = evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), p->mRotationSpeed);
        if (!track.evaluatedAtBirth())
            p->mTrackFlags |= E2DTrack::kRotationAnimated;
    } else {
        rotation = randomF32(mParticleBlock, E2DParticle::kRotation);
        p->mRotationSpeed = randomF32(mParticleBlock, E2DParticle::kRotationSpeed);
        if (p->mRotationSpeed != 0.0f)
            p->mTrackFlags |= E2DTrack::kRotationSpeed;
        // Half of the particles, by the low bit of a draw, turn the other way; the size of the
        // speed stays the same.
        if (mParticleBlock.u32At(E2DParticle::kRandomSpinSign) != 0 && (nextInt() & 1u) != 0)
            p->mRotationSpeed = -p->mRotationSpeed;
    }
    p->mRotation[0] = p->mRotation[1] = rotation;
    // Last, because the hook works on the colours and intensity stored above.
    callColorHook(p, 1, true);
}

// Moves a sprite on by one step. It stops with false as soon as the pattern ends or the scale or
// size runs out, and the write slot is then only partly updated.
bool Effect2DElement::stepSprite(Effect2DSpriteParticle* p) {
    if (!stepPattern(p))
        return false;
    stepIntensity(p);
    stepColors(p, false);
    if (!stepScale(p))
        return false;

    const u32 w = p->writeSlot();
    const u32 r = p->readSlot();
    if ((p->mTrackFlags & E2DTrack::kSizeAnimated) != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, mParticleBlock.u32At(E2DParticle::kSizeTrack));
        const Float2 size =
            evalKeyTrackVec2(track, particleTrackTime(*p, track.header()), p->mSizeSpeed.x, p->mSizeSpeed.y);
        // A tracked size is held at zero and the particle lives on, so a track may hide a sprite
        // and show it again. The speed branch below ends the particle at zero instead.
        p->mSize = {std::max(0.0f, size.x), std::max(0.0f, size.y)};
    } else if ((p->mTrackFlags & E2DTrack::kSizeSpeed) != 0) {
        p->mSize.x += p->mSizeSpeed.x;
        p->mSize.y += p->mSizeSpeed.y;
        if (p->mSize.x <= 0.0f || p->mSize.y <= 0.0f)
            return false;
    }
    p->mSizeX[w] = p->mSize.x * p->mScale;
    p->mSizeY[w] = p->mSize.y * p->mScale;

    if ((p->mTrackFlags & E2DTrack::kRotationAnimated) != 0) {
        const KeyTrack track =
            KeyTrack::at(mParticleBlock, mParticleBlock.u32At(E2DParticle::kRotationTrack));
        p->mRotation[w] = evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), p->mRotationSpeed);
    } else if ((p->mTrackFlags & E2DTrack::kRotationSpeed) != 0) {
        // The running angle is kept nowhere but in the slots, so the new one is built from the
        // read slot. With neither flag set nothing is written, and both slots keep the birth
        // angle.
        p->mRotation[w] = p->mRotation[r] + p->mRotationSpeed;
        p->mRotationSpeed *= mParticleBlock.f32At(E2DParticle::kRotationDamping);
    }
    callColorHook(p, 1, false);
    return true;
}

// ---- model ----

void Effect2DElement::birthModel(Effect2DModelParticle* p) {
    const rModel* model = mpBinding != nullptr ? mpBinding->model() : nullptr;
    const u32 modelFlags = mParticleBlock.u32At(E2DParticle::kModelFlags);
    p->mDrawValue = mParticleBlock.f32At(E2DParticle::kDrawValue);
    u32 materialFlags = mParticleBlock.u16At(E2DParticle::kMaterialFlags);
    // Settles the random direction once, before the flags are packed into the draw word that
    // stepMaterial reads.
    if ((materialFlags & kE2DMaterialRandomReverse) != 0 && (nextInt() & 1u) != 0)
        materialFlags |= kE2DMaterialReverse;

    const u16 offset = mParticleBlock.u16At(E2DParticle::kPatternTrack);
    if (offset != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, offset);
        const bool animated = !track.evaluatedAtBirth();
        // As with sprite patterns, the option bit makes the track give the rate of change instead
        // of the material number.
        if ((mParticleBlock.u8At(E2DParticle::kOptionByte) & 1u) != 0) {
            p->mMaterial = static_cast<f32>(randomU16(mParticleBlock, E2DParticle::kMaterialStart));
            const f32 r = nextFloat();
            // For an animated track this field holds the random, not a rate; stepMaterial passes
            // it to the track to get the real rate.
            p->mMaterialRate =
                animated ? r
                         : std::max(0.0f, evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), r));
        } else {
            const f32 r = nextFloat();
            p->mMaterial = std::clamp(evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), r),
                                      0.0f, mParticleBlock.f32At(E2DParticle::kMaterialMax));
            // The field again holds the random for an animated track. Otherwise it is the block's
            // rate if the material runs, or 0 if it stands still.
            p->mMaterialRate = animated ? r
                               : (materialFlags & kE2DMaterialRun) != 0
                                   ? mParticleBlock.f32At(E2DParticle::kMaterialRate)
                                   : 0.0f;
        }
        if (animated)
            p->mTrackFlags |= E2DTrack::kPatternAnimated;
    } else {
        p->mMaterial = static_cast<f32>(randomU16(mParticleBlock, E2DParticle::kMaterialStart));
        p->mMaterialRate = mParticleBlock.f32At(E2DParticle::kMaterialRate);
    }
    // The first-step flag makes stepMaterial skip one update, so the starting material stays for a
    // step.
    if ((materialFlags & kE2DMaterialRun) != 0)
        p->mTrackFlags |= E2DTrack::kMaterialRun | E2DTrack::kMaterialFirstStep;
    // Layout: primitive index in bits 0-7, draw order in bits 8-11, material flags in bits 16-31.
    // Primitive 5, order 2 and flags 3 give 0x00030205.
    p->mDrawWord = (e2dPrimitiveByMaterial(model, static_cast<u32>(p->mMaterial)) & 0xFFu) |
                   ((modelFlags & kE2DModelDrawOrderMask) << 8) | (materialFlags << 16);

    // A model has no pattern flips, so the orientation bits stay 0.
    birthPassWords(p, 0);
    birthIntensity(p);
    birthColors(p, false);
    birthScale(p);

    Vector4 a;
    // kWidthAAnimated marks vector A as tracked here. When birthModelVector returns true, mSpeedA
    // already holds the track's randoms, so drawing a speed would destroy them.
    if (!birthModelVector(p, E2DParticle::kVectorATrack, E2DParticle::kVectorA, E2DTrack::kWidthAAnimated, &a,
                          &p->mSpeedA))
        p->mSpeedA = randomTriple(E2DParticle::kVectorASpeed);
    // The w component carries the scale, so vector A cannot be stored until birthScale has run.
    a.w = p->mScale;
    p->mVectorA[0] = p->mVectorA[1] = a;

    Vector4 b;
    if (!birthModelVector(p, E2DParticle::kVectorBTrack, E2DParticle::kVectorB, E2DTrack::kWidthBAnimated, &b,
                          &p->mSpinB)) {
        // Cleared first, so a model without the spin option has no leftover speed.
        p->mSpinB = {};
        if ((modelFlags & kE2DModelSpin) != 0) {
            Vector4 spin = randomTriple(E2DParticle::kVectorBSpin);
            // One draw turns all three axes together, which reverses the spin without changing its
            // axis.
            if ((modelFlags & kE2DModelRandomSpinSign) != 0 && (nextInt() & 1u) != 0)
                spin = {-spin.x, -spin.y, -spin.z, 0.0f};
            p->mSpinB = spin;
            // For models this flag means that vector B moves by mSpinB, despite the name.
            p->mTrackFlags |= E2DTrack::kWidthASpeed;
        }
    }
    b.w = 0.0f;
    p->mVectorB[0] = p->mVectorB[1] = b;

    birthScroll(p);
    callColorHook(p, 1, true);
}

// Three f32 base/range pairs of the particle block at `at`, fourth component 0.
Vector4 Effect2DElement::randomTriple(u32 at) {
    // Separate statements fix the draw order as x, y, z. Each base/range pair takes 8 bytes, so y
    // and z lie 8 and 16 bytes further on.
    const f32 x = randomF32(mParticleBlock, at);
    const f32 y = randomF32(mParticleBlock, at + 8);
    const f32 z = randomF32(mParticleBlock, at + 16);
    return {x, y, z, 0.0f};
}

// A model vector from the vec3 track the particle block names at `trackWord` (three randoms drawn,
// kept in `randoms` when the track is animated) or from its base/range triple at `baseAt`. True
// when an animated track gives it.
bool Effect2DElement::birthModelVector(Effect2DModelParticle* p, u32 trackWord, u32 baseAt, u32 animatedFlag,
                                       Vector4* value, Vector4* randoms) {
    const u32 trackAt = mParticleBlock.u32At(trackWord);
    if (trackAt == 0) {
        *value = randomTriple(baseAt);
        return false;
    }
    const KeyTrack track = KeyTrack::at(mParticleBlock, trackAt);
    const f32 r0 = nextFloat();
    const f32 r1 = nextFloat();
    const f32 r2 = nextFloat();
    *value = evalKeyTrackVec3(track, particleTrackTime(*p, track.header()), r0, r1, r2);
    // The value is set, but false tells the caller that `randoms` is unused and that it may put a
    // speed there.
    if (track.evaluatedAtBirth())
        return false;
    p->mTrackFlags |= animatedFlag;
    *randoms = {r0, r1, r2, 0.0f};
    return true;
}

// Moves the material number on and looks up the primitive to draw. False means that a run marked
// to kill has reached its end.
bool Effect2DElement::stepMaterial(Effect2DModelParticle* p) {
    const rModel* model = mpBinding != nullptr ? mpBinding->model() : nullptr;
    // birthModel stored the flags, random direction included, in the upper half of the draw word,
    // so they are read from there and not from the block.
    const u32 materialFlags = p->mDrawWord >> 16;
    const bool tracked = (p->mTrackFlags & E2DTrack::kPatternAnimated) != 0;
    const KeyTrack track =
        tracked ? KeyTrack::at(mParticleBlock, mParticleBlock.u16At(E2DParticle::kPatternTrack)) : KeyTrack();
    if ((p->mTrackFlags & E2DTrack::kMaterialRun) != 0) {
        if ((p->mTrackFlags & E2DTrack::kMaterialFirstStep) != 0) {
            p->mTrackFlags &= ~E2DTrack::kMaterialFirstStep;
            return true;
        }
        // With a track, mMaterialRate is its random and the track yields the rate, never below 0;
        // without one, the field is the rate itself.
        const f32 rate = tracked
                             ? std::max(0.0f, evalKeyTrackFloat(track, particleTrackTime(*p, track.header()),
                                                                p->mMaterialRate))
                             : p->mMaterialRate;
        if ((materialFlags & kE2DMaterialRun) != 0) {
            const u32 count = model != nullptr ? model->mPrimitiveNum : 0;
            // The run covers as many steps as the model has primitives, and at least one, so a
            // missing model still gives a usable range.
            const f32 n = static_cast<f32>(std::max<u32>(count, 1));
            if ((materialFlags & kE2DMaterialReverse) != 0) {
                p->mMaterial -= rate;
                if (p->mMaterial < 0.0f) {
                    if ((materialFlags & kE2DMaterialLoop) != 0) {
                        p->mMaterial += n;
                    } else if ((materialFlags & kE2DMaterialKill) != 0) {
                        return false;
                    } else {
                        p->mMaterial = 0.0f;
                        p->mTrackFlags &= ~E2DTrack::kMaterialRun;
                    }
                }
                if (p->mMaterial - std::floor(p->mMaterial) > 0.1f)
                    p->mMaterial = std::ceil(p->mMaterial);
                if (p->mMaterial > n - 1.0f)
                    p->mMaterial = 0.0f;
            } else {
                p->mMaterial += rate;
                // With n = 4, material 3.5 and rate 0.75 reach 4.25: a loop goes on at 0.25, a
                // kill ends the particle, and otherwise the material stops at 3.
                if (p->mMaterial >= n) {
                    if ((materialFlags & kE2DMaterialLoop) != 0) {
                        p->mMaterial -= n;
                    } else if ((materialFlags & kE2DMaterialKill) != 0) {
                        return false;
                    } else {
                        p->mMaterial = n - 1.0f;
                        // Ends the run. Without a track, later calls then leave early and the last
                        // material stays.
                        p->mTrackFlags &= ~E2DTrack::kMaterialRun;
                    }
                }
            }
        }
    } else if (tracked) {
        // With no run active, the track gives the material number directly, using the random kept
        // in mMaterialRate.
        p->mMaterial =
            std::clamp(evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), p->mMaterialRate),
                       0.0f, mParticleBlock.f32At(E2DParticle::kMaterialMax));
    } else {
        return true;
    }
    // Replaces just the low byte, because the draw order and the flags read at the top must
    // survive. The cast drops the fraction, so material 2.9 still shows material 2.
    p->mDrawWord =
        (p->mDrawWord & ~0xFFu) | (e2dPrimitiveByMaterial(model, static_cast<u32>(p->mMaterial)) & 0xFFu);
    return true;
}

// Moves a model particle on by one step. Material and scale can end it, so they are checked before
// the vectors are written.
bool Effect2DElement::stepModel(Effect2DModelParticle* p) {
    if (!stepMaterial(p))
        return false;
    stepIntensity(p);
    stepColors(p, false);
    if (!stepScale(p))
        return false;

    const u32 w = p->writeSlot();
    const u32 r = p->readSlot();
    if ((p->mTrackFlags & E2DTrack::kWidthAAnimated) != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, mParticleBlock.u32At(E2DParticle::kVectorATrack));
        // While the track is animated, mSpeedA holds its three randoms and is not a speed.
        p->mVectorA[w] = evalKeyTrackVec3(track, particleTrackTime(*p, track.header()), p->mSpeedA.x,
                                          p->mSpeedA.y, p->mSpeedA.z);
    } else {
        const Vector4& a = p->mVectorA[r];
        p->mVectorA[w] = {a.x + p->mSpeedA.x, a.y + p->mSpeedA.y, a.z + p->mSpeedA.z, 0.0f};
    }
    // Both branches above leave a w that is not the scale, so it has to be set after them.
    p->mVectorA[w].w = p->mScale;

    if ((p->mTrackFlags & E2DTrack::kWidthBAnimated) != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, mParticleBlock.u32At(E2DParticle::kVectorBTrack));
        p->mVectorB[w] = evalKeyTrackVec3(track, particleTrackTime(*p, track.header()), p->mSpinB.x,
                                          p->mSpinB.y, p->mSpinB.z);
    } else if ((p->mTrackFlags & E2DTrack::kWidthASpeed) != 0) {
        const Vector4& b = p->mVectorB[r];
        // Adds the spin to the previous slot's vector. When B is neither tracked nor spinning it
        // is not written, and both slots keep the birth value.
        p->mVectorB[w] = {b.x + p->mSpinB.x, b.y + p->mSpinB.y, b.z + p->mSpinB.z, 0.0f};
        const f32 damping = mParticleBlock.f32At(E2DParticle::kSpinDamping);
        // Damped after use, so the first step turns by the full spin.
        p->mSpinB = {p->mSpinB.x * damping, p->mSpinB.y * damping, p->mSpinB.z * damping, 0.0f};
    }
    stepScroll(p);
    callColorHook(p, 1, false);
    return true;
}

// ---- texture scroll ----

void Effect2DElement::birthScroll(Effect2DModelParticle* p) {
    u8* area = extraOf(p);
    const u32 recordOffset = mParticleBlock.u32At(E2DParticle::kScrollRecord);
    // Scrolling needs both the particle's extra memory and a scroll record in the block. If either
    // is missing nothing is set up, and stepScroll leaves by the same test.
    if (area == nullptr || recordOffset == 0)
        return;
    auto* scroll = reinterpret_cast<Effect2DScrollState*>(area);
    const EffectDataView record = mParticleBlock.from(recordOffset);
    f32 value[2];
    f32 speed[2];
    // u and v share their rule, with their own words and flags.
    struct Axis {
        // Offsets of the axis's words in the scroll record, then its two bits in mTrackFlags.
        u32 base, speed, track, additive, speedFlag, animatedFlag;
    };
    static constexpr Axis kAxes[2] = {
        {E2DScroll::kU, E2DScroll::kUSpeed, E2DScroll::kUTrack, E2DScroll::kUAdditive,
         E2DTrack::kScrollUSpeed, E2DTrack::kScrollUAnimated},
        {E2DScroll::kV, E2DScroll::kVSpeed, E2DScroll::kVTrack, E2DScroll::kVAdditive,
         E2DTrack::kScrollVSpeed, E2DTrack::kScrollVAnimated},
    };
    for (u32 i = 0; i < 2; ++i) {
        const Axis& axis = kAxes[i];
        // Base and speed are drawn even if a track replaces them below, so the number of draws
        // before the track's own does not depend on it.
        value[i] = randomF32(record, axis.base);
        speed[i] = randomF32(record, axis.speed);
        if (speed[i] != 0.0f)
            p->mTrackFlags |= axis.speedFlag;
        const u32 trackOffset = record.u32At(axis.track);
        if (trackOffset == 0)
            continue;
        // The track offset is read from the scroll record but counts from the start of the
        // particle block.
        const KeyTrack track = KeyTrack::at(mParticleBlock, trackOffset);
        const f32 r = nextFloat();
        if (!track.evaluatedAtBirth()) {
            // The speed slot now holds the track's random, so the speed flag set above is taken
            // back; the two flags exclude each other on an axis.
            p->mTrackFlags = (p->mTrackFlags & ~axis.speedFlag) | axis.animatedFlag;
            speed[i] = r;
            continue;
        }
        const f32 v = evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), r);
        // A track evaluated at birth gives either the starting coordinate, with the drawn speed
        // kept, or, when additive, the speed itself.
        if (record.u32At(axis.additive) == 0) {
            value[i] = v;
        } else {
            speed[i] = v;
            // The flag was set from the drawn speed, so it is worked out again for the value that
            // replaced it.
            p->mTrackFlags =
                v != 0.0f ? (p->mTrackFlags | axis.speedFlag) : (p->mTrackFlags & ~axis.speedFlag);
        }
    }
    scroll->mUV[0] = scroll->mUV[1] = {value[0], value[1]};
    scroll->mSpeed = {speed[0], speed[1]};
    scroll->mDamping = record.f32At(E2DScroll::kDamping);
}

// Moves u and v on by one step, each by its own track or speed. An axis with neither flag is left
// alone and keeps its birth value in both slots.
void Effect2DElement::stepScroll(Effect2DModelParticle* p) {
    u8* area = extraOf(p);
    const u32 recordOffset = mParticleBlock.u32At(E2DParticle::kScrollRecord);
    if (area == nullptr || recordOffset == 0)
        return;
    auto* scroll = reinterpret_cast<Effect2DScrollState*>(area);
    const EffectDataView record = mParticleBlock.from(recordOffset);
    const u32 w = p->writeSlot();
    const u32 r = p->readSlot();
    f32* now[2] = {&scroll->mUV[w].x, &scroll->mUV[w].y};
    f32* other[2] = {&scroll->mUV[r].x, &scroll->mUV[r].y};
    f32* speed[2] = {&scroll->mSpeed.x, &scroll->mSpeed.y};
    const u32 trackWord[2] = {E2DScroll::kUTrack, E2DScroll::kVTrack};
    const u32 additiveWord[2] = {E2DScroll::kUAdditive, E2DScroll::kVAdditive};
    const u32 speedFlag[2] = {E2DTrack::kScrollUSpeed, E2DTrack::kScrollVSpeed};
    const u32 animatedFlag[2] = {E2DTrack::kScrollUAnimated, E2DTrack::kScrollVAnimated};
    for (u32 i = 0; i < 2; ++i) {
        bool added = false;
        if ((p->mTrackFlags & animatedFlag[i]) != 0) {
            const KeyTrack track = KeyTrack::at(mParticleBlock, record.u32At(trackWord[i]));
            // For an animated axis the speed slot is the track's random, which is why it is
            // neither added nor damped in this branch.
            const f32 v = evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), *speed[i]);
            // A plain track sets the coordinate outright; an additive one gives the distance to
            // move from the previous slot.
            if (record.u32At(additiveWord[i]) == 0) {
                *now[i] = v;
            } else {
                *now[i] = *other[i] + v;
                added = true;
            }
        } else if ((p->mTrackFlags & speedFlag[i]) != 0) {
            *now[i] = *other[i] + *speed[i];
            *speed[i] *= scroll->mDamping;
            // Marks a coordinate built on the previous one, the case that can grow without limit.
            // A plain track's value is not shifted.
            added = true;
        }
        // Keeps a long scroll near 0 where floats are fine; both slots move so the draw's blend holds.
        if (added) {
            // With 2.3 now and 2.1 before, the slots become 0.3 and 0.1, still 0.2 apart. With 2.1
            // and 1.9 nothing happens until both have passed 2.
            if (*now[i] > 2.0f && *other[i] > 2.0f) {
                *now[i] -= 2.0f;
                *other[i] -= 2.0f;
            } else if (*now[i] < -2.0f && *other[i] < -2.0f) {
                *now[i] += 2.0f;
                *other[i] += 2.0f;
            }
        }
    }
}
