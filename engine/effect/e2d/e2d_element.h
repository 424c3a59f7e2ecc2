#pragma once

// One playing element of a 2D effect: an emitter over a fixed pool of particle records, stepped in
// whole effect steps by its uEffect2D and drawn into the unit's primitive batch. The element reads
// its four blocks in place from the resource body and writes nothing into it, so units playing one
// resource never share state; everything a step changes lives in the element or its records.
//
// A record is an Effect2DParticle (or one of the kind structs deriving from it), then at the
// element's offsets the strip or scroll state, the life state and the motion state.

#include "engine/core/math/math_types.h"
#include "engine/effect/e2d/e2d_blocks.h"
#include "engine/effect/particle/particle_life.h"
#include "engine/render/effect/frame_anim_cursor.h"

class cDraw;
class cPrim;
class uEffect2D;
struct Effect2DElementInfo;
struct Effect2DBox;
struct Effect2DStripPoint;
struct Effect2DStripScratch;

// ---- particle records ----

// Step flags (low half of Effect2DParticle::mFlags), cleared at the start of every step.
inline constexpr u32 kE2DStepDead = 1u << 0;
inline constexpr u32 kE2DStepReleaseHold = 1u << 1; // set by unit-defined motion only
inline constexpr u32 kE2DStepFadeChanged = 1u << 2;
inline constexpr u32 kE2DStepHasDirection = 1u << 3;
// Slot flags (high half).
inline constexpr u32 kE2DInActiveList = 1u << 16;
inline constexpr u32 kE2DWriteSlot = 1u << 17; // the slot this step writes (the draw's "to" slot)
inline constexpr u32 kE2DReadSlot = 1u << 18;  // the slot of the step before (the draw's "from")

// Per render target: the command's first two words before the draw stamps its kind and texture
// state into the first. mDrawWord: material number in bits 5-15, pattern orientation in bits
// 26-28; mPassFlags: the pass flags the target settings give.
struct Effect2DPassWords {
    u32 mDrawWord = 0;
    u32 mPassFlags = 0;
};

// The part every kind shares.
struct Effect2DParticle {
    Effect2DParticle* mpPrev = nullptr;
    Effect2DParticle* mpNext = nullptr;
    u16 mPoolIndex = 0;
    u16 mSequence = 0;
    u32 mFlags = 0; // step flags | slot flags
    u32 mTrackFlags = 0;
    u32 mAge = 0; // steps since birth
    Effect2DPassWords mPass[3];
    Float2 mPosition[2];
    f32 mScale = 0.0f;
    f32 mScaleSpeed = 0.0f; // or the scale track's random
    f32 mFade = 1.0f;
    u8 mStripMode = 0;
    u8 mStripPoints = 0;
    u16 mPad = 0;
    // Intensity in 8.8 fixed point, two slots; the draw writes it as the vertices' depth value.
    s32 mIntensity[2] = {};
    s32 mIntensityNow = 0;
    u32 mIntensityRandom = 0;
    // Colours (RGBA8, red low): A for every kind, B for the strip kinds; the faded slots are
    // what the draw interpolates.
    u32 mColorA = 0;
    u32 mColorB = 0;
    u32 mFadedA[2] = {};
    u32 mFadedB[2] = {};
    u16 mColorRandomA = 0;
    u16 mColorRandomB = 0;
    u32 mOption = 0; // strip kinds: fade starts and modes, colour and width B bits

    u32 writeSlot() const { return (mFlags & kE2DWriteSlot) != 0 ? 1u : 0u; }
    u32 readSlot() const { return (mFlags & kE2DReadSlot) != 0 ? 1u : 0u; }
};

// Sprite, ribbon and strip: a pattern animation over the element's effect animation.
struct Effect2DPatternParticle : Effect2DParticle {
    FrameAnimCursor mCursor;
    f32 mFrame[2] = {};
    u32 mPatternRandom = 0; // the pattern track's random (float bits)
};

struct Effect2DSpriteParticle : Effect2DPatternParticle {
    f32 mSizeX[2] = {}; // size × scale, two slots
    f32 mSizeY[2] = {};
    f32 mRotation[2] = {};
    Float2 mSize;              // unscaled sizes
    Float2 mSizeSpeed;         // or the size track's randoms
    f32 mRotationSpeed = 0.0f; // or the rotation track's random
};

struct Effect2DRibbonParticle : Effect2DPatternParticle {
    f32 mWidthA[2] = {}; // width × scale, two slots
    f32 mWidthB[2] = {};
    Float2 mWidth;      // A, B unscaled
    Float2 mWidthSpeed; // or the width tracks' randoms
};

struct Effect2DStripParticle : Effect2DPatternParticle {};

struct Effect2DLineParticle : Effect2DParticle {};

struct Effect2DModelParticle : Effect2DParticle {
    Vector4 mVectorB[2];      // rotation angles
    Vector4 mVectorA[2];      // scale; w the particle's scale
    Vector4 mSpinB;           // or the vector B track's randoms
    Vector4 mSpeedA;          // or the vector A track's randoms
    f32 mMaterial = 0.0f;     // material selector
    f32 mMaterialRate = 0.0f; // or the material track's random
    u32 mDrawWord = 0;        // byte 0 primitive index, bits 8-11 Euler order, bits 16-31 material flags
    f32 mDrawValue = 0.0f;
};

// ---- the parts at the element's offsets ----

// Life kinds 1-2 (ramp) and 5-6 (delayed ramp).
struct Effect2DRampLife {
    static constexpr u8 kDelay = 0, kFadeIn = 1, kHold = 2, kFadeOut = 3, kDone = 4;
    u16 mFadeIn = 0;
    u16 mHold = 0;
    u16 mFadeOut = 0;
    u16 mCounter = 0;
    u16 mHoldRepeat = 0;
    u8 mState = 0;
    u8 mKeepHold = 0; // bit 0
    f32 mFade = 0.0f;
};
static_assert(sizeof(Effect2DRampLife) == 16);

// Life kinds 3-4 (track).
struct Effect2DTrackLife {
    f32 mFade = 0.0f;
    f32 mRandom = 0.0f;
    u16 mFadeOut = 0;
    u16 mCounter = 0;
    u8 mState = 0;
    u8 mPad[3] = {};
};
static_assert(sizeof(Effect2DTrackLife) == 16);

// Life kinds 7-8 (curve).
struct Effect2DCurveLife {
    f32 mFade = 0.0f;
    u16 mCounter = 0;
    u8 mState = 0;
    u8 mPad0 = 0;
    u16 mFadeOut = 0;
    u16 mPeriod = 0;
    u16 mPeriodCounter = 0;
    u16 mPad1 = 0;
    FadeCurve mCurve;
};
static_assert(sizeof(Effect2DCurveLife) == 48);

// Motion kinds 0 and 3.
struct Effect2DFixedMotion {
    Float2 mDirection;
    Float2 mOffset;
};
static_assert(sizeof(Effect2DFixedMotion) == 16);

// Motion kinds 1 (tracked velocity) and 2 (velocity).
struct Effect2DVelocityMotion {
    Float2 mDirection;
    f32 mSpeed = 0.0f;
    f32 mSecond = 0.0f; // kind 1: the second speed; kind 2: the speed factor
    Float2 mAcceleration;
    Float2 mVelocity;
    Float2 mExtra; // kind 1: the second velocity; kind 2: the accumulated acceleration
    Float2 mDrift;
    f32 mAngleRandom = 0.0f;
    f32 mSpeedRandom = 0.0f;
    f32 mDriftRandom[2] = {};
};
static_assert(sizeof(Effect2DVelocityMotion) == 64);

// The model kind's texture scroll (at the element's extra offset).
struct Effect2DScrollState {
    Float2 mUV[2]; // two slots of (u, v)
    Float2 mSpeed; // u and v speeds, or their tracks' randoms
    u32 mPad = 0;
    f32 mDamping = 0.0f;
};
static_assert(sizeof(Effect2DScrollState) == 32);

// ---- strip state of the ribbon, strip and line kinds (e2d_kinds_strip.cpp) ----

// What follows the two slots of points in the template shape (mode 1).
struct Effect2DTemplateShape {
    Float2 mScale;
    Float2 mScaleSpeed; // or the template scale track's randoms
    f32 mAngle = 0.0f;
    f32 mSpin = 0.0f; // or the angle track's random
};
// What follows the two slots of points in the line shape (mode 2).
struct Effect2DLineShape {
    f32 mLength = 0.0f;
    f32 mLengthSpeed = 0.0f; // or the length track's random
    f32 mAngle = 0.0f;
    f32 mSpin = 0.0f; // or the angle track's random
};

// The strip state at a record's extra offset, laid out as effect2DStripStateSize counts it: two slots
// of n points relative to the particle, then by mode the absolute history of a trail (mode 0 and
// any mode above 2), the template shape (mode 1) or the line shape (mode 2).
class Effect2DStripState {
public:
    static constexpr u8 kTrail = 0;
    static constexpr u8 kTemplate = 1;
    static constexpr u8 kLine = 2;

    // `extra` null or `points` 0: a state that holds nothing.
    Effect2DStripState(u8* extra, u8 mode, u32 points)
        : mpBytes(points != 0 ? extra : nullptr), mMode(mode), mPoints(mpBytes != nullptr ? points : 0) {}

    bool empty() const { return mpBytes == nullptr; }
    u8 mode() const { return mMode; }
    u32 pointCount() const { return mPoints; }
    Float2* points(u32 slot) const { return reinterpret_cast<Float2*>(mpBytes) + slot * mPoints; }
    Float2* history() const { return points(2); }
    Effect2DTemplateShape* templateShape() const {
        return reinterpret_cast<Effect2DTemplateShape*>(points(2));
    }
    Effect2DLineShape* lineShape() const { return reinterpret_cast<Effect2DLineShape*>(points(2)); }

private:
    u8* mpBytes;
    u8 mMode;
    u32 mPoints;
};
static_assert(sizeof(Float2) == 8 && alignof(Float2) <= 4);
static_assert(sizeof(Effect2DTemplateShape) <= 32 && sizeof(Effect2DLineShape) == 16,
              "the shapes fit what effect2DStripStateSize gives after the two slots of points");

// The rotation part turns by `angle` about z (rows (cos, sin), (-sin, cos)); with `stepFlags` bit 3
// it is then turned by the shortest rotation from the x axis to `direction`, a half turn when the
// direction points against x. Row 3 is (0, 0, 0, 1).
Matrix44 stripBasis(f32 angle, const Float2& direction, u32 stepFlags);
// Coefficients c0..c3 of the cubic through p0..p3 at the parameters 0, 1, 2, 3, for x and y apart:
// row k holds (ck.x, ck.y, 0, 0), so the point at t is c0 + c1 t + c2 t^2 + c3 t^3.
Matrix44 cubicThroughFourPoints(const Float2* points);
// The same from four separate points (the strip ends pass a mirrored extra point).
Matrix44 cubicThroughFourPoints(const Float2* p0, const Float2* p1, const Float2* p2, const Float2* p3);

// Track flags of Effect2DParticle::mTrackFlags.
namespace E2DTrack {
inline constexpr u32 kMaterialFirstStep = 0x1; // model: the step after birth only clears this
inline constexpr u32 kMaterialRun = 0x2;       // model: the material animation runs
inline constexpr u32 kScaleSpeed = 0x10;
inline constexpr u32 kSizeSpeed = 0x20;
inline constexpr u32 kRotationSpeed = 0x40;
inline constexpr u32 kLengthSpeed = 0x80;
inline constexpr u32 kScrollUSpeed = 0x100;
inline constexpr u32 kScrollVSpeed = 0x200;
inline constexpr u32 kWidthASpeed = 0x400; // model: vector B spins
inline constexpr u32 kWidthBSpeed = 0x800;
inline constexpr u32 kIntensityAnimated = 0x1000;
inline constexpr u32 kColorAAnimated = 0x2000;
inline constexpr u32 kColorBAnimated = 0x4000;
inline constexpr u32 kPatternAnimated = 0x8000;
inline constexpr u32 kScaleAnimated = 0x10000;
inline constexpr u32 kSizeAnimated = 0x20000;
inline constexpr u32 kRotationAnimated = 0x40000;
inline constexpr u32 kLengthAnimated = 0x80000;
inline constexpr u32 kFadeAnimated = 0x100000;
inline constexpr u32 kAngleAnimated = 0x200000;
inline constexpr u32 kSpeedAnimated = 0x400000;
inline constexpr u32 kDriftAnimated = 0x800000;
inline constexpr u32 kScrollUAnimated = 0x1000000;
inline constexpr u32 kScrollVAnimated = 0x2000000;
inline constexpr u32 kWidthAAnimated = 0x4000000; // model: vector A
inline constexpr u32 kWidthBAnimated = 0x8000000; // model: vector B
} // namespace E2DTrack

// ---- the element ----

class Effect2DElement {
public:
    // State bits.
    static constexpr u16 kActiveBits = 0x7;
    static constexpr u16 kStateCountTrack = 0x10;
    static constexpr u16 kStateShapeTrack = 0x20;
    static constexpr u16 kStateFinished = 0x8000;
    // Flags word.
    static constexpr u32 kFlagsMotionOffsetMask = 0xFFFFu;
    static constexpr u32 kFlagsScheduleShift = 16;
    static constexpr u32 kFlagsColorHookShift = 24;
    static constexpr u32 kFlagsColorHookMask = 0xFu << 24;
    static constexpr u32 kFlagsAlternateA = 1u << 28;
    static constexpr u32 kFlagsAlternateB = 1u << 29;
    static constexpr u32 kFlagsSequenceBySteps = 1u << 30;
    static constexpr u32 kFlagsKeepHold = 1u << 31;

    // ---- what the unit calls ----
    // Resets the record: every record of `buffer` (capacity × recordSize bytes) into the free list
    // in order, no blocks, inactive.
    void init(uEffect2D* owner, u32 capacity, u32 recordSize, u8* buffer);
    // Binds entry `index` of the owner's resource as element `slot`; false when its binding
    // failed, a block it needs is missing, its record does not fit the pool's, or a model
    // material is not an effect material.
    bool start(u32 index, u32 slot);
    // Emits again from the start of its schedule; live particles stay.
    void restart();
    // No more emission; the element ends with its last particle.
    void requestFinish();
    // Every live particle back to the free list.
    void freeAllParticles();
    // Once a frame before its steps: the anchor and the base position.
    void follow();
    // One step; false once the element has ended.
    bool update();
    // Draws the live particles into `batch` for render target `target` (0-2).
    void draw(cDraw* context, cPrim* batch, u32 alpha, u32 target, u8* scratch);

    void clearKeepHold() { mFlags &= ~kFlagsKeepHold; }
    bool isActive() const { return (mState & 1u) != 0; }
    // The unit's shiftOrigin moves the anchor.
    void shiftAnchor(const Vector3& offset);

    // ---- readers ----
    uEffect2D* owner() const { return mpOwner; }
    u16 state() const { return mState; }
    u32 flags() const { return mFlags; }
    u32 scheduleState() const { return (mFlags >> kFlagsScheduleShift) & 0xFFu; }
    u32 recordSize() const { return mRecordSize; }
    u32 capacity() const { return mCapacity; }
    u32 processed() const { return mProcessed; }
    u32 emitted() const { return mEmitted; }
    u32 emittingSteps() const { return mEmittingSteps; }
    u32 emissionTime() const { return mEmissionTime; }
    u32 randomCursor() const { return mRandomCursor; }
    u32 seed() const { return mSeed; }
    u32 passFlags(u32 target) const { return mPassFlags[target]; }
    // The pass record's two values as this element computed them (the body keeps its own).
    f32 passValue(u32 i) const { return mPassValues[i]; }
    const Effect2DParticle* firstParticle() const { return mpActiveHead; }
    u32 liveCount() const;
    const Float2& basePosition() const { return mBasePosition; }
    const Vector4& worldPosition() const { return mWorldPosition; }
    EffectDataView body() const { return mBody; }
    EffectDataView emitterBlock() const { return mEmitter; }
    EffectDataView particleBlock() const { return mParticleBlock; }
    EffectDataView lifeBlock() const { return mLife; }
    EffectDataView motionBlock() const { return mMotion; }
    u8 emitterKind() const { return mEmitterKind; }
    u8 particleKind() const { return mParticleKind; }
    u8 lifeKind() const { return mLifeKind; }
    u8 motionKind() const { return mMotionKind; }
    const Effect2DElementInfo* binding() const { return mpBinding; }
    u16 extraOffset() const { return mExtraOffset; }
    u16 lifeOffset() const { return mLifeOffset; }
    u32 motionOffset() const { return mFlags & kFlagsMotionOffsetMask; }

    // The parts of a record at this element's offsets (null when the element has none).
    u8* extraOf(Effect2DParticle* p) const {
        return mExtraOffset != 0 ? reinterpret_cast<u8*>(p) + mExtraOffset : nullptr;
    }
    u8* lifeOf(Effect2DParticle* p) const {
        return mLifeOffset != 0 ? reinterpret_cast<u8*>(p) + mLifeOffset : nullptr;
    }
    u8* motionOf(Effect2DParticle* p) const { return reinterpret_cast<u8*>(p) + motionOffset(); }
    const u8* extraOf(const Effect2DParticle* p) const {
        return mExtraOffset != 0 ? reinterpret_cast<const u8*>(p) + mExtraOffset : nullptr;
    }

    // ---- random draws from the element's cursor: each advances it, then reads ----
    u32 nextInt();
    f32 nextFloat();
    // base + r mod (range + 1); base, and no draw, for range 0.
    u32 randomU16(EffectDataView block, u32 offset);
    u32 randomU8(EffectDataView block, u32 offset);
    // base + f × range; a draw is always made.
    f32 randomF32(EffectDataView block, u32 offset);

    // ---- shared channels (e2d_kinds.cpp) ----
    u32 randomColorA();
    u32 randomColorB();
    u32 applyFade(u32 color, f32 fade) const;
    // The time a particle-level / element-level track is read at.
    u32 particleTrackTime(const Effect2DParticle& p, u32 trackHeader) const;
    u32 elementTrackTime(u32 trackHeader) const;

    // ---- section: drawing (e2d_draw.cpp, e2d_draw_strips.cpp); its helpers add here ----
    void drawSprites(cDraw* context, cPrim* batch, u32 alpha, u32 target);
    void drawModels(cDraw* context, cPrim* batch, u32 alpha, u32 target);
    void drawRibbons(cDraw* context, cPrim* batch, u32 alpha, u32 target, u8* scratch);
    void drawStrips(cDraw* context, cPrim* batch, u32 alpha, u32 target, u8* scratch);
    void drawLines(cDraw* context, cPrim* batch, u32 alpha, u32 target, u8* scratch);
    // Where the particles are drawn from: x, y, depth and w of the projected world position plus
    // the emitter offset when the unit follows one on an adapting screen, else (0, 0, 0, 0). The
    // draws skip the element when w is negative.
    Vector4 getScreenOrigin(cDraw* context) const;
    // Factors from the unit's space to the viewport: (x, y, size, size) for sprites and models,
    // (x, y, x, y) for chains; a ribbon's widths scale by `uniform`.
    Vector4 getSpriteScale(cDraw* context) const;
    Vector4 getStripScale(cDraw* context) const;
    Vector4 getRibbonScale(cDraw* context, f32* uniform) const;
    // The size wrap-around folds by: the resource's canvas, or the viewport when either is 0.
    Int2 getWrapSize(cDraw* context) const;
    // The shifted copies of a particle at `position` whose box crosses the wrap edges, each less
    // `pivotOffset`, in drawing order (the particle itself comes after them); their count, at most 8.
    u32 getWrapCopies(const Float2& position, const Float2& pivotOffset, const Int2& wrapSize,
                      const Effect2DBox& bounds, Float2 out[8]) const;
    // The box of a sprite at `position`: the point itself and the cell's corners about the pivot
    // (texels), scaled by `size` and turned by the angle of `sine` and `cosine`.
    Effect2DBox getSpriteBounds(const Float2& position, const Float2& size, const Float2& pivot,
                                const Float2& cell, f32 sine, f32 cosine) const;

    // ---- chains (e2d_draw_strips.cpp) ----
    // The particle's n stored points between its slots, scaled, into `out`; the drawn count. The
    // trimmed forms keep the run findStripRun gives (0 without one); the subdivided forms (s > 0)
    // work through `stored` (n points) and subdivide chains of four points and more.
    u32 getStripPoints(const Effect2DParticle& p, Float2* out, u32 n, const Float2& scale) const;
    u32 getTrimmedStripPoints(const Effect2DParticle& p, Float2* out, u32 n, const Float2& scale) const;
    u32 getSubdividedStripPoints(const Effect2DParticle& p, Float2* out, u32 n, u32 s, const Float2& scale,
                                 Float2* stored) const;
    u32 getTrimmedSubdividedStripPoints(const Effect2DParticle& p, Float2* out, u32 n, u32 s,
                                        const Float2& scale, Float2* stored) const;
    // Colour, depth and z word of `count` (at least 2) drawn points, and the ribbon's half-widths
    // from `widths` (A, B, already scaled); false when the particle is not to be drawn.
    bool setRibbonPointColors(const Effect2DRibbonParticle& p, Effect2DStripPoint* records, u32 alpha,
                              u32 count, const Float2& widths) const;
    bool setStripPointColors(const Effect2DStripParticle& p, Effect2DStripPoint* records, u32 alpha,
                             u32 count) const;
    bool setLinePointColors(const Effect2DLineParticle& p, Effect2DStripPoint* records, u32 alpha,
                            u32 count) const;
    // Texture coordinates of `count` (at least 2) strip points from the particle's pattern cell.
    void setStripPointUvs(const Effect2DStripParticle& p, Effect2DStripPoint* records, u32 count) const;
    // The box of the points (relative to `reference`) and of the reference itself; the widened form
    // grows it by the larger of the two widths on every side.
    Effect2DBox getStripBounds(const Float2& reference, const Float2* points, u32 count) const;
    Effect2DBox getWidenedStripBounds(const Float2& reference, const Float2* points, u32 count,
                                      const Float2& widths) const;

    // Added to the unit's mDrawPriority: the element's place in the unit, so later elements of
    // the table sort above earlier ones.
    u16 drawPriorityOffset() const { return mSlot; }

    // The draw tests build elements by hand.
    friend struct Effect2DDrawTestAccess;

private:
    // The texture state of `target`'s bound texture made the batch's; false without a texture.
    bool bindDrawTexture(cPrim* batch, u32 target, u32* handle) const;
    // The pattern cell a particle shows at fraction `t`, and its animation's base size in texels.
    EffectDataView drawPatternCell(const Effect2DPatternParticle& p, f32 t, Float2* baseSize) const;
    // The texel edges a pattern particle draws from in `target`: its cell (x, y, w, h), or the whole
    // texture without one, mirrored in u and v by bits 26 and 27 of `drawWord`. `baseSize` is the
    // animation's base size, the cell's own without an animation.
    struct CellEdges {
        f32 x, y, w, h;
        f32 left, right, top, bottom;
    };
    CellEdges drawCellEdges(const Effect2DPatternParticle& p, f32 t, u32 target, u32 drawWord,
                            Float2* baseSize) const;
    void drawChains(cDraw* context, cPrim* batch, u32 alpha, u32 target, u8* scratch);
    // The drawn points of one chain particle into `scratch`'s point list; their count.
    u32 buildStripPoints(const Effect2DParticle& p, const Effect2DStripScratch& scratch,
                         const Float2& scale) const;
    // ---- end of section: drawing ----

private:
    // ---- section: emission, birth, life and motion (e2d_element.cpp); its helpers add here ----
    void resetStartState();
    void resetEmission();
    u32 emitCount();
    void initParticle(Effect2DParticle* p);
    void spawnPosition(Effect2DParticle* p, Float2* offset, Float2* direction);
    void birthLife(Effect2DParticle* p);
    bool stepLife(Effect2DParticle* p);
    void birthMotion(Effect2DParticle* p, const Float2& offset, const Float2& direction);
    bool stepMotion(Effect2DParticle* p);
    void updatePassRecord();
    Effect2DParticle* takeFree();
    void release(Effect2DParticle* p);
    void enterRampPhase(Effect2DRampLife* life);
    bool stepRampLife(Effect2DParticle* p, Effect2DRampLife* life);
    bool stepTrackLife(Effect2DParticle* p, Effect2DTrackLife* life);
    bool stepCurveLife(Effect2DParticle* p, Effect2DCurveLife* life);
    void birthVelocity(Effect2DParticle* p, Effect2DVelocityMotion* m, const Float2& emission);
    bool stepVelocity(Effect2DParticle* p, Effect2DVelocityMotion* m);
    // A held life phase ends: the element no longer keeps holds, or the particle's motion released it.
    bool releasesHold(const Effect2DParticle& p) const {
        return (mFlags & kFlagsKeepHold) == 0 || (p.mFlags & kE2DStepReleaseHold) != 0;
    }
    // ---- end of section: emission ----

    // ---- section: the kinds (e2d_kinds.cpp, e2d_kinds_strip.cpp); their helpers add here ----
    // Birth after the spawn, life and motion births; the step after the element's prologue and
    // its motion and life steps. A false step frees the particle.
    void birthKind(Effect2DParticle* p);
    bool stepKind(Effect2DParticle* p);

    // Shared channels, for every kind's birth and step. Values land in the write slot (both slots
    // at birth).
    // The draw and pass words of each render target; `patternFlags` gives bits 26-28.
    void birthPassWords(Effect2DParticle* p, u32 patternFlags);
    void birthIntensity(Effect2DParticle* p);
    void stepIntensity(Effect2DParticle* p);
    // False when the birth scale is not above 0.
    bool birthScale(Effect2DParticle* p);
    // False: the scale ran to 0 or below and the particle dies.
    bool stepScale(Effect2DParticle* p);
    // Colour A (and colour B when `withB`, else B = A) with their faded slots.
    void birthColors(Effect2DParticle* p, bool withB);
    void stepColors(Effect2DParticle* p, bool withB);
    // Starts the pattern cursor; returns the final pattern flags.
    u32 birthPattern(Effect2DPatternParticle* p);
    // False: the pattern ended without looping and the particle dies.
    bool stepPattern(Effect2DPatternParticle* p);
    // The unit's colour hook on the faded colours (`count` 1 or 2) when the element asks for it;
    // at birth both slots take the result.
    void callColorHook(Effect2DParticle* p, u32 count, bool birth);

    // Ribbon, strip and line (e2d_kinds_strip.cpp). Birth runs after the spawn, life and motion
    // births; the step after the motion and life steps, and its false result frees the particle.
    void birthStripKind(Effect2DParticle* p);
    bool stepStripKind(Effect2DParticle* p);
    void birthRibbonWidths(Effect2DRibbonParticle* p);
    bool stepRibbonWidths(Effect2DRibbonParticle* p);
    void birthStripShape(Effect2DParticle* p);
    void birthShapeAngle(Effect2DParticle* p, EffectDataView shape, u32 trackWord, u32 angleAt, u32 spinAt,
                         u32 signWord, f32* angle, f32* spin);
    // False only when a line shape's length runs out.
    bool stepStripShape(Effect2DParticle* p);
    Effect2DStripState stripStateOf(Effect2DParticle* p) const;
    // Template points into `out` (n points) at the shape's scale and angle.
    void buildTemplatePoints(const Effect2DParticle* p, const Effect2DTemplateShape& shape, Float2* out,
                             u32 n) const;
    // n points spaced scale x length / (n - 1) along the turned x axis.
    void buildLinePoints(const Effect2DParticle* p, const Effect2DLineShape& shape, Float2* out, u32 n) const;
    // The motion state's direction, what the basis turns towards.
    Float2 stripDirection(const Effect2DParticle* p) const;
    // The strip shape record of the element's kind (at 432, 384 or 96 of the particle block).
    EffectDataView stripShapeRecord() const;

    // Sprite and model (e2d_kinds.cpp).
    void birthSprite(Effect2DSpriteParticle* p);
    bool stepSprite(Effect2DSpriteParticle* p);
    void birthModel(Effect2DModelParticle* p);
    bool stepModel(Effect2DModelParticle* p);
    bool stepMaterial(Effect2DModelParticle* p);
    Vector4 randomTriple(u32 at);
    bool birthModelVector(Effect2DModelParticle* p, u32 trackWord, u32 baseAt, u32 animatedFlag,
                          Vector4* value, Vector4* randoms);
    void birthScroll(Effect2DModelParticle* p);
    void stepScroll(Effect2DModelParticle* p);
    u32 blendColorPair(const u32* pair);
    u32 colorBTrackOffset() const;
    // ---- end of section: the kinds ----

    uEffect2D* mpOwner = nullptr;
    u16 mSlot = 0;
    u16 mIndex = 0;
    u16 mState = 0;
    u16 mRecordSize = 0;
    u16 mCapacity = 0;
    u16 mProcessed = 0;
    Matrix44 mRotation;
    Vector4 mWorldPosition;
    Float2 mBasePosition;
    const Effect2DElementInfo* mpBinding = nullptr;
    u8 mEmitterKind = 0;
    u8 mParticleKind = 0;
    u8 mLifeKind = 0;
    u8 mMotionKind = 0;
    EffectDataView mBody;
    EffectDataView mEmitter;
    EffectDataView mParticleBlock;
    EffectDataView mLife;
    EffectDataView mMotion;
    u32 mRandomCursor = 0;
    u16 mSeed = 0;
    u16 mStartDelay = 0;
    u16 mExtraOffset = 0;
    u16 mLifeOffset = 0;
    u32 mFlags = 0;
    Effect2DParticle* mpActiveHead = nullptr;
    Effect2DParticle* mpActiveTail = nullptr;
    Effect2DParticle* mpFreeHead = nullptr;
    Effect2DParticle* mpFreeTail = nullptr;
    u8* mpBuffer = nullptr;
    u32 mPassFlags[3] = {};
    u32 mEmissionTime = 0;
    u16 mCountdown = 0;
    u16 mBurstsLeft = 0;
    u32 mEmitted = 0;
    u32 mEmittingSteps = 0;
    f32 mBurstAccumulator = 0.0f;
    f32 mPauseAccumulator = 0.0f;
    u32 mCountRandom = 0;
    u8 mColorMode = 0;
    u32 mColorPair1[2] = {};
    u32 mColorPair2[2] = {};
    u32 mDrawFlags = 0;
    // The pass record's values, kept here rather than in the shared body.
    f32 mPassValues[2] = {};
    // Drawing: the element's share of the draw priority.
};
