// The ribbon, strip and line kinds: a chain of points relative to the particle, laid out by the
// strip shape (a trail of past positions, a scaled and turned template, or a straight line), with
// colours A and B at its two ends and, for ribbons, widths A and B.

#include "engine/effect/e2d/e2d_element.h"
#include "engine/effect/particle/key_track.h"

#include <algorithm>
#include <cmath>

namespace {

// The ribbon's u32 option word at 372: colour mode bits 0-3, colour fade start byte 373, width mode
// bits 16-19, width fade start byte 375.
constexpr u32 kStripKindRibbonColorStartAt = E2DParticle::kRibbonOptions + 1;
// The width fade start is the top byte of the option word, read on its own rather than shifted out
// of it.
constexpr u32 kStripKindRibbonWidthStartAt = E2DParticle::kRibbonOptions + 3;
// Where the colour-B-separate bits sit in the particle's option word.
constexpr u32 kStripKindRibbonColorBShift = 16;
// Positions in the packed mOption, not in the file's word: colour start in bits 0-7, width start
// in bits 8-15, colour mode in bits 16-19, width mode in bits 20-23.
constexpr u32 kStripKindRibbonWidthBShift = 20;
// Strips and lines have no width fields, so their colour mode sits straight above the option byte,
// in bits 8-11.
constexpr u32 kStripKindColorBShift = 8;

// Below this length a direction is treated as none, which also keeps the normalising division away
// from zero.
constexpr f32 kStripKindMinDirectionLength = 1.1920929e-7f;
// Compared with the x of a unit direction: anything within about 2.6 degrees of -x counts as
// pointing against x.
constexpr f32 kStripKindAgainstX = -0.999f;

// Any nonzero mode counts as separate. The kind has to be passed because the same four bits lie at
// different shifts in ribbon and in strip or line particles, so birth and step must ask with the
// same kind.
bool stripKindColorBSeparate(u32 kind, u32 option) {
    const u32 shift = kind == 1 ? kStripKindRibbonColorBShift : kStripKindColorBShift;
    return ((option >> shift) & 0xFu) != 0;
}

// Valid for ribbons only, since other kinds do not fill these bits with a width mode.
bool stripKindWidthBSeparate(u32 option) {
    return ((option >> kStripKindRibbonWidthBShift) & 0xFu) != 0;
}

// Row vector times the upper left 2x2 of the basis: row 0 is where the shape's x axis goes, row 1
// where its y axis goes.
Float2 stripKindTurn(const Matrix44& basis, f32 x, f32 y) {
    return {x * basis.m[0][0] + y * basis.m[1][0], x * basis.m[0][1] + y * basis.m[1][1]};
}

// Rows are the coefficients of 1, t, t^2 and t^3, columns 0 and 1 are x and y. The curve meets p0,
// p1, p2 and p3 at t = 0, 1, 2 and 3. With x values 0, 1, 4, 9 the rows give 0, 0, 1, 0, which is
// x = t^2.
Matrix44 stripKindCubic(const Float2& p0, const Float2& p1, const Float2& p2, const Float2& p3) {
    Matrix44 c;
    c.m[0][0] = p0.x;
    c.m[0][1] = p0.y;
    c.m[1][0] = -11.0f / 6.0f * p0.x + 3.0f * p1.x - 1.5f * p2.x + 1.0f / 3.0f * p3.x;
    c.m[1][1] = -11.0f / 6.0f * p0.y + 3.0f * p1.y - 1.5f * p2.y + 1.0f / 3.0f * p3.y;
    c.m[2][0] = p0.x - 2.5f * p1.x + 2.0f * p2.x - 0.5f * p3.x;
    c.m[2][1] = p0.y - 2.5f * p1.y + 2.0f * p2.y - 0.5f * p3.y;
    c.m[3][0] = -1.0f / 6.0f * p0.x + 0.5f * p1.x - 0.5f * p2.x + 1.0f / 6.0f * p3.x;
    c.m[3][1] = -1.0f / 6.0f * p0.y + 0.5f * p1.y - 0.5f * p2.y + 1.0f / 6.0f * p3.y;
    return c;
}

} // namespace

// Builds the turn applied to template and line points: first the shape's own angle, then, if the
// particle has a direction, the rotation that carries +x onto it. With angle 0 and direction (0,
// 2) row 0 becomes (0, 1) and row 1 (-1, 0), so a line laid along x runs along +y.
Matrix44 stripBasis(f32 angle, const Float2& direction, u32 stepFlags) {
    const f32 c = std::cos(angle);
    const f32 s = std::sin(angle);
    Matrix44 m;
    m.m[0][0] = c;
    m.m[0][1] = s;
    m.m[1][0] = -s;
    m.m[1][1] = c;
    m.m[2][2] = 1.0f;
    m.m[3][3] = 1.0f;
    // Without this flag the direction is ignored even if it is nonzero.
    if ((stepFlags & kE2DStepHasDirection) == 0)
        return m;
    const f32 length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    // No direction to turn towards.
    if (length < kStripKindMinDirectionLength)
        return m;
    // Only the heading counts; dividing by the length keeps the direction's magnitude from scaling
    // the shape.
    f32 dx = direction.x / length;
    f32 dy = direction.y / length;
    // Against x the shortest rotation has no axis of its own: a half turn about z.
    if (dx < kStripKindAgainstX) {
        // Both parts are replaced together so that the pair stays of unit length and the basis
        // stays a pure rotation.
        dx = -1.0f;
        dy = 0.0f;
    }
    // The angle's turn first, then the one from x to (dx, dy): rows (dx, dy), (-dy, dx).
    for (u32 row = 0; row < 2; ++row) {
        // Both values are taken before the row is overwritten, as each result needs the old x and
        // the old y.
        const f32 x = m.m[row][0];
        const f32 y = m.m[row][1];
        m.m[row][0] = x * dx - y * dy;
        m.m[row][1] = x * dy + y * dx;
    }
    return m;
}

// Needs four points in a row in memory, starting at the given one.
Matrix44 cubicThroughFourPoints(const Float2* points) {
    return stripKindCubic(points[0], points[1], points[2], points[3]);
}

// For four points that do not lie next to each other in memory; the coefficients are the same.
Matrix44 cubicThroughFourPoints(const Float2* p0, const Float2* p1, const Float2* p2, const Float2* p3) {
    return stripKindCubic(*p0, *p1, *p2, *p3);
}

// Offsets from E2DStripShape count from the start of this view, while the track offsets stored
// inside it count from the whole particle block. Mixing the two would read the wrong data.
EffectDataView Effect2DElement::stripShapeRecord() const {
    switch (mParticleKind) {
    case 1:
        return mParticleBlock.from(E2DParticle::kRibbonShape);
    case 2:
        return mParticleBlock.from(E2DParticle::kStripShape);
    default:
        return mParticleBlock.from(E2DParticle::kLineShape);
    }
}

// The points live behind the particle record, at mExtraOffset from its start; an offset of 0 means
// there is no such storage. Mode and point count come from the particle, so birth must have
// written them before this is called.
Effect2DStripState Effect2DElement::stripStateOf(Effect2DParticle* p) const {
    u8* extra = mExtraOffset != 0 ? reinterpret_cast<u8*>(p) + mExtraOffset : nullptr;
    return Effect2DStripState(extra, p->mStripMode, p->mStripPoints);
}

// Fills a new particle in dependency order: mode and point count first because stripStateOf()
// reads them, then the option word that tells whether B is separate, then the scale that both
// widths and shape points multiply by.
void Effect2DElement::birthStripKind(Effect2DParticle* p) {
    const EffectDataView block = mParticleBlock;
    const u32 kind = mParticleKind;
    // The same bytes the record layout was computed from, so the state holds exactly these points.
    const u32 modeAt = kind == 3 ? E2DParticle::kLineMode : E2DParticle::kStripMode;
    const u32 pointsAt = kind == 3 ? E2DParticle::kLinePoints : E2DParticle::kStripPoints;
    p->mStripMode = static_cast<u8>(block.u8At(modeAt) & 0xFu);
    p->mStripPoints = block.u8At(pointsAt);

    if (kind == 1) {
        // Packs the ribbon's fields into one word. File bytes 02 40 01 80 have colour mode 2,
        // colour start 0x40, width mode 1 and width start 0x80, and give mOption 0x00128040.
        const u32 word = block.u32At(E2DParticle::kRibbonOptions);
        p->mOption = block.u8At(kStripKindRibbonColorStartAt) |
                     (block.u8At(kStripKindRibbonWidthStartAt) << 8) |
                     ((word & 0xFu) << kStripKindRibbonColorBShift) |
                     (((word >> 16) & 0xFu) << kStripKindRibbonWidthBShift);
    } else if (kind == 2) {
        // An option byte of 0x30 with a colour B mode of 1 becomes 0x130.
        p->mOption = block.u8At(E2DParticle::kStripOption) |
                     ((block.u8At(E2DParticle::kStripColorB) & 0xFu) << kStripKindColorBShift);
    } else {
        p->mOption = block.u8At(E2DParticle::kLineOption) |
                     ((block.u8At(E2DParticle::kLineColorB) & 0xFu) << kStripKindColorBShift);
    }
    const bool colorB = stripKindColorBSeparate(kind, p->mOption);

    u32 patternFlags = 0;
    // Lines skip the pattern, and their pass words are made with pattern flags of 0; the cast is
    // meant for ribbons and strips only.
    if (kind != 3)
        patternFlags = birthPattern(static_cast<Effect2DPatternParticle*>(p));
    birthPassWords(p, patternFlags);
    birthIntensity(p);
    // Without its own colour B follows colour A; a step writes only its write slot.
    birthColors(p, colorB);
    // Must come before the widths and the shape, which store values already multiplied by mScale.
    birthScale(p);
    if (kind == 1)
        birthRibbonWidths(static_cast<Effect2DRibbonParticle*>(p));
    birthStripShape(p);
    // Called last, once colours and shape are set; the final argument is true at birth and false
    // from the step.
    if ((mFlags & kFlagsColorHookMask) != 0)
        callColorHook(p, 2, true);
}

// Advances one particle in the same order as birth. The first stage that reports an end returns
// false at once, so the later stages and the colour hook do not run for that particle.
bool Effect2DElement::stepStripKind(Effect2DParticle* p) {
    const u32 kind = mParticleKind;
    if (kind != 3 && !stepPattern(static_cast<Effect2DPatternParticle*>(p)))
        return false;
    stepIntensity(p);
    const bool colorB = stripKindColorBSeparate(kind, p->mOption);
    stepColors(p, colorB);
    // The new scale has to be known before widths and points are written for this step.
    if (!stepScale(p))
        return false;
    if (kind == 1 && !stepRibbonWidths(static_cast<Effect2DRibbonParticle*>(p)))
        return false;
    if (!stepStripShape(p))
        return false;
    if ((mFlags & kFlagsColorHookMask) != 0)
        callColorHook(p, 2, false);
    return true;
}

// Sets the starting widths of a ribbon from a key track or from base and speed values. mWidth
// keeps the unscaled widths that steps go on from, while mWidthA and mWidthB hold the scaled
// results.
void Effect2DElement::birthRibbonWidths(Effect2DRibbonParticle* p) {
    const EffectDataView block = mParticleBlock;
    struct Side {
        u32 track, base, speed, animated, hasSpeed;
    };
    // One row per end of the ribbon, so both ends go through the same code with their own offsets
    // and flags.
    const Side sides[2] = {
        {E2DParticle::kWidthATrack, E2DParticle::kWidthA, E2DParticle::kWidthASpeed,
         E2DTrack::kWidthAAnimated, E2DTrack::kWidthASpeed},
        {E2DParticle::kWidthBTrack, E2DParticle::kWidthB, E2DParticle::kWidthBSpeed,
         E2DTrack::kWidthBAnimated, E2DTrack::kWidthBSpeed},
    };
    // With a shared width only side A is read and only side A draws random numbers.
    const u32 sideCount = stripKindWidthBSeparate(p->mOption) ? 2 : 1;
    f32 width[2] = {};
    f32 speed[2] = {};
    for (u32 i = 0; i < sideCount; ++i) {
        const Side& side = sides[i];
        // A track offset of 0 means there is no track, and base and speed are used instead.
        const u32 trackAt = block.u32At(side.track);
        if (trackAt != 0) {
            const KeyTrack track = KeyTrack::at(block, trackAt);
            const f32 random = nextFloat();
            width[i] =
                std::max(0.0f, evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), random));
            // For a track that goes on playing, the random is kept in the speed field so that each
            // step evaluates the track with the same draw. A track evaluated at birth sets no
            // flag, and the width then stays constant.
            if (!track.evaluatedAtBirth()) {
                p->mTrackFlags |= side.animated;
                speed[i] = random;
            }
        } else {
            width[i] = randomF32(block, side.base);
            speed[i] = randomF32(block, side.speed);
            // With a speed of exactly 0 the flag stays off, so the step neither moves the width
            // nor tests it for running out.
            if (speed[i] != 0.0f)
                p->mTrackFlags |= side.hasSpeed;
        }
    }
    // B takes A's width, but its speed stays 0; the step copies the width again rather than moving
    // B itself.
    if (sideCount == 1)
        width[1] = width[0];
    p->mWidth = {width[0], width[1]};
    p->mWidthSpeed = {speed[0], speed[1]};
    // Both slots get the same value, because no earlier step has filled the other one.
    p->mWidthA[0] = p->mWidthA[1] = width[0] * p->mScale;
    p->mWidthB[0] = p->mWidthB[1] = width[1] * p->mScale;
}

// Moves the unscaled widths on and writes the scaled ones into the write slot only, leaving the
// other slot with its earlier values. Returns false once a width driven by speed runs out.
bool Effect2DElement::stepRibbonWidths(Effect2DRibbonParticle* p) {
    const EffectDataView block = mParticleBlock;
    const bool separate = stripKindWidthBSeparate(p->mOption);
    f32* widths[2] = {&p->mWidth.x, &p->mWidth.y};
    const f32 speeds[2] = {p->mWidthSpeed.x, p->mWidthSpeed.y};
    const u32 trackAt[2] = {E2DParticle::kWidthATrack, E2DParticle::kWidthBTrack};
    const u32 animated[2] = {E2DTrack::kWidthAAnimated, E2DTrack::kWidthBAnimated};
    const u32 hasSpeed[2] = {E2DTrack::kWidthASpeed, E2DTrack::kWidthBSpeed};
    for (u32 i = 0; i < (separate ? 2u : 1u); ++i) {
        // The speed field holds the kept random in this case, not a change per step. The result is
        // clamped at 0, and reaching 0 does not end the particle here.
        if ((p->mTrackFlags & animated[i]) != 0) {
            const KeyTrack track = KeyTrack::at(block, block.u32At(trackAt[i]));
            *widths[i] =
                std::max(0.0f, evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), speeds[i]));
        } else if ((p->mTrackFlags & hasSpeed[i]) != 0) {
            *widths[i] += speeds[i];
            // A width of 0.5 with a speed of -0.25 goes to 0.25, then to 0 on the second step,
            // which returns false before either slot is written.
            if (*widths[i] <= 0.0f)
                return false;
        }
    }
    if (!separate)
        p->mWidth.y = p->mWidth.x;
    const u32 slot = p->writeSlot();
    p->mWidthA[slot] = p->mWidth.x * p->mScale;
    p->mWidthB[slot] = p->mWidth.y * p->mScale;
    return true;
}

// The shape's angle from its float track (the random kept as the spin of an animated track) or
// from base/range with a spin whose sign may be drawn; the track offset is from the particle block.
void Effect2DElement::birthShapeAngle(Effect2DParticle* p, EffectDataView shape, u32 trackWord, u32 angleAt,
                                      u32 spinAt, u32 signWord, f32* angle, f32* spin) {
    const u32 trackAt = shape.u32At(trackWord);
    if (trackAt != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, trackAt);
        const f32 random = nextFloat();
        *angle = evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), random);
        // For a track evaluated at birth *spin is left untouched, so the caller has to pass in a
        // field that is already zeroed.
        if (!track.evaluatedAtBirth()) {
            p->mTrackFlags |= E2DTrack::kRotationAnimated;
            *spin = random;
        }
        return;
    }
    *angle = randomF32(shape, angleAt);
    *spin = randomF32(shape, spinAt);
    // The extra draw happens only if the record asks for a random sign; an odd number flips the
    // spin.
    if (shape.u32At(signWord) != 0 && (nextInt() & 1u) != 0)
        *spin = -*spin;
    if (*spin != 0.0f)
        p->mTrackFlags |= E2DTrack::kRotationSpeed;
}

// Sets up the mode's own state and lays out the first points. Key track randoms are kept in the
// speed fields, as with the ribbon widths, for stepStripShape() to use again.
void Effect2DElement::birthStripShape(Effect2DParticle* p) {
    const Effect2DStripState state = stripStateOf(p);
    // A point count of 0 has no storage: nothing to lay out.
    if (state.empty())
        return;
    const u32 n = state.pointCount();
    const EffectDataView block = mParticleBlock;
    const EffectDataView shape = stripShapeRecord();

    if (state.mode() == Effect2DStripState::kTemplate) {
        Effect2DTemplateShape& s = *state.templateShape();
        // Clearing first matters: birthShapeAngle() does not write the spin for a track evaluated
        // at birth.
        s = {};
        const u32 scaleAt = shape.u32At(E2DStripShape::kTemplateScaleTrack);
        if (scaleAt != 0) {
            const KeyTrack track = KeyTrack::at(block, scaleAt);
            // The draws are separate statements because the order in which C++ evaluates function
            // arguments is not fixed; this way x gets the first draw and y the second.
            const f32 r0 = nextFloat();
            const f32 r1 = nextFloat();
            const Float2 v = evalKeyTrackVec2(track, particleTrackTime(*p, track.header()), r0, r1);
            s.mScale = {std::max(0.0f, v.x), std::max(0.0f, v.y)};
            if (!track.evaluatedAtBirth()) {
                p->mTrackFlags |= E2DTrack::kSizeAnimated;
                s.mScaleSpeed = {r0, r1};
            } else {
                // A scale track evaluated at birth gives only the starting scale, which may still
                // change through the record's speeds.
                s.mScaleSpeed.x = randomF32(shape, E2DStripShape::kTemplateScaleXSpeed);
                s.mScaleSpeed.y = randomF32(shape, E2DStripShape::kTemplateScaleYSpeed);
            }
        } else {
            s.mScale.x = randomF32(shape, E2DStripShape::kTemplateScaleX);
            s.mScale.y = randomF32(shape, E2DStripShape::kTemplateScaleY);
            s.mScaleSpeed.x = randomF32(shape, E2DStripShape::kTemplateScaleXSpeed);
            s.mScaleSpeed.y = randomF32(shape, E2DStripShape::kTemplateScaleYSpeed);
        }
        // While the scale is animated the speed fields hold randoms, which must not be taken for
        // speeds.
        if ((p->mTrackFlags & E2DTrack::kSizeAnimated) == 0 &&
            (s.mScaleSpeed.x != 0.0f || s.mScaleSpeed.y != 0.0f))
            p->mTrackFlags |= E2DTrack::kSizeSpeed;

        birthShapeAngle(p, shape, E2DStripShape::kTemplateAngleTrack, E2DStripShape::kTemplateAngle,
                        E2DStripShape::kTemplateSpin, E2DStripShape::kTemplateRandomSign, &s.mAngle,
                        &s.mSpin);
        // Scale and angle must be final by now. The points go into slot 0 and are then copied, so
        // both slots start out equal.
        buildTemplatePoints(p, s, state.points(0), n);
        std::copy(state.points(0), state.points(0) + n, state.points(1));
        return;
    }

    if (state.mode() == Effect2DStripState::kLine) {
        Effect2DLineShape& s = *state.lineShape();
        s = {};
        const u32 lengthAt = shape.u32At(E2DStripShape::kLineLengthTrack);
        if (lengthAt != 0) {
            const KeyTrack track = KeyTrack::at(block, lengthAt);
            const f32 random = nextFloat();
            s.mLength = evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), random);
            if (!track.evaluatedAtBirth()) {
                p->mTrackFlags |= E2DTrack::kLengthAnimated;
                // Kept as the track's random; stepStripShape() passes it back in instead of adding
                // it to the length.
                s.mLengthSpeed = random;
            }
        } else {
            s.mLength = randomF32(shape, E2DStripShape::kLineLength);
            s.mLengthSpeed = randomF32(shape, E2DStripShape::kLineLengthSpeed);
            if (s.mLengthSpeed != 0.0f)
                p->mTrackFlags |= E2DTrack::kLengthSpeed;
        }
        birthShapeAngle(p, shape, E2DStripShape::kLineAngleTrack, E2DStripShape::kLineAngle,
                        E2DStripShape::kLineSpin, E2DStripShape::kLineRandomSign, &s.mAngle, &s.mSpin);
        buildLinePoints(p, s, state.points(0), n);
        std::copy(state.points(0), state.points(0) + n, state.points(1));
        return;
    }

    // A trail starts with every past position at the spawn position.
    std::fill(state.points(0), state.points(0) + 2 * n, Float2{});
    // The history holds absolute positions and exists once, not per slot. Since every entry equals
    // the current position, the relative points are all zero and the trail starts with no length.
    std::fill(state.history(), state.history() + n, p->mPosition[0]);
}

// Updates the shape state and rebuilds the points of the write slot. Only a line whose length runs
// out returns false; a particle without points has nothing to update and returns true.
bool Effect2DElement::stepStripShape(Effect2DParticle* p) {
    const Effect2DStripState state = stripStateOf(p);
    if (state.empty())
        return true;
    const u32 n = state.pointCount();
    const u32 slot = p->writeSlot();
    const EffectDataView block = mParticleBlock;
    const EffectDataView shape = stripShapeRecord();

    if (state.mode() == Effect2DStripState::kTemplate) {
        Effect2DTemplateShape& s = *state.templateShape();
        if ((p->mTrackFlags & E2DTrack::kSizeAnimated) != 0) {
            const KeyTrack track = KeyTrack::at(block, shape.u32At(E2DStripShape::kTemplateScaleTrack));
            const Float2 v = evalKeyTrackVec2(track, particleTrackTime(*p, track.header()), s.mScaleSpeed.x,
                                              s.mScaleSpeed.y);
            s.mScale = {std::max(0.0f, v.x), std::max(0.0f, v.y)};
        } else if ((p->mTrackFlags & E2DTrack::kSizeSpeed) != 0) {
            // Unlike a line's length, a scale that reaches 0 this way does not end the particle.
            s.mScale.x += s.mScaleSpeed.x;
            s.mScale.y += s.mScaleSpeed.y;
        }
        if ((p->mTrackFlags & E2DTrack::kRotationAnimated) != 0) {
            const KeyTrack track = KeyTrack::at(block, shape.u32At(E2DStripShape::kTemplateAngleTrack));
            s.mAngle = evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), s.mSpin);
        } else if ((p->mTrackFlags & E2DTrack::kRotationSpeed) != 0) {
            // The spin is added before it is damped: a spin of 8 with a damping of 0.5 turns the
            // shape by 8, then 4, then 2.
            s.mAngle += s.mSpin;
            s.mSpin *= shape.f32At(E2DStripShape::kTemplateSpinDamping);
        }
        // The points are made afresh from the record each step, so rounding errors do not build up
        // in them.
        buildTemplatePoints(p, s, state.points(slot), n);
        return true;
    }

    if (state.mode() == Effect2DStripState::kLine) {
        Effect2DLineShape& s = *state.lineShape();
        if ((p->mTrackFlags & E2DTrack::kLengthAnimated) != 0) {
            const KeyTrack track = KeyTrack::at(block, shape.u32At(E2DStripShape::kLineLengthTrack));
            s.mLength = evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), s.mLengthSpeed);
        } else if ((p->mTrackFlags & E2DTrack::kLengthSpeed) != 0) {
            s.mLength += s.mLengthSpeed;
            // A length of 4 with a speed of -1 gives 3, 2, 1, and the fourth step returns false
            // without rebuilding the points.
            if (s.mLength <= 0.0f)
                return false;
        }
        if ((p->mTrackFlags & E2DTrack::kRotationAnimated) != 0) {
            const KeyTrack track = KeyTrack::at(block, shape.u32At(E2DStripShape::kLineAngleTrack));
            s.mAngle = evalKeyTrackFloat(track, particleTrackTime(*p, track.header()), s.mSpin);
        } else if ((p->mTrackFlags & E2DTrack::kRotationSpeed) != 0) {
            s.mAngle += s.mSpin;
            s.mSpin *= shape.f32At(E2DStripShape::kLineSpinDamping);
        }
        buildLinePoints(p, s, state.points(slot), n);
        return true;
    }

    // Trail: the oldest position drops out and the current one leads.
    Float2* history = state.history();
    // Copies from the end because the ranges overlap: a, b, c, d becomes a, a, b, c, and the first
    // entry is then replaced. A forward copy would spread a over the whole history.
    std::copy_backward(history, history + n - 1, history + n);
    const Float2 now = p->mPosition[slot];
    history[0] = now;
    Float2* relative = state.points(slot);
    // Point 0 is always (0, 0). With the particle at (5, 2), a past position of (3, 2) becomes
    // (-2, 0), so the tail stays where it was while the particle moves on.
    for (u32 i = 0; i < n; ++i)
        relative[i] = {history[i].x - now.x, history[i].y - now.y};
    return true;
}

// Gives the particle's motion direction, or zero if its motion kind keeps none; stripBasis() then
// applies the angle alone.
Float2 Effect2DElement::stripDirection(const Effect2DParticle* p) const {
    // Every motion state starts with its direction; a motion kind without a state has none.
    if (effect2DMotionStateSize(mMotionKind) < sizeof(Float2))
        return {};
    return *reinterpret_cast<const Float2*>(reinterpret_cast<const u8*>(p) + motionOffset());
}

// Scales each template point along the template's own axes and only then turns it; the other order
// would skew a shape whose x and y scales differ.
void Effect2DElement::buildTemplatePoints(const Effect2DParticle* p, const Effect2DTemplateShape& shape,
                                          Float2* out, u32 n) const {
    const Float2 direction = stripDirection(p);
    const Matrix44 basis = stripBasis(shape.mAngle, direction, p->mFlags);
    const EffectDataView record = stripShapeRecord();
    const f32 kx = shape.mScale.x * p->mScale;
    const f32 ky = shape.mScale.y * p->mScale;
    for (u32 i = 0; i < n; ++i) {
        // Each point is two f32 values, x then y, 8 bytes in all.
        const u32 at = E2DStripShape::kTemplatePoints + 8 * i;
        out[i] = stripKindTurn(basis, record.f32At(at) * kx, record.f32At(at + 4) * ky);
    }
}

// Spreads n points evenly from the particle to the line's far end. Five points over a scaled
// length of 8 have four gaps of 2 and lie at 0, 2, 4, 6 and 8 before the turn.
void Effect2DElement::buildLinePoints(const Effect2DParticle* p, const Effect2DLineShape& shape, Float2* out,
                                      u32 n) const {
    const Float2 direction = stripDirection(p);
    const Matrix44 basis = stripBasis(shape.mAngle, direction, p->mFlags);
    // One point has no spacing: it sits on the particle.
    const f32 spacing = n >= 2 ? p->mScale * shape.mLength / static_cast<f32>(n - 1) : 0.0f;
    for (u32 i = 0; i < n; ++i)
        out[i] = stripKindTurn(basis, spacing * static_cast<f32>(i), 0.0f);
}
