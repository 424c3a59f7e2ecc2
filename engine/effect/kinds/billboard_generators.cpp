/*
 * Fills and steps the particles of four billboard elements from each element's parameter block:
 * quads, a lighter quad without tracks or shade, strips carrying a chain of points, and quads with
 * separate width and height. start() settles the element-wide choices, allocGpuBuffer() sizes
 * memory from them, initParticle() fills a new record and updateParticles() steps the live ones.
 * Birth and step helpers communicate through bits in mParticleState: birth sets a bit for a value
 * that will change, and the step reads it. Drawn values sit in two halves, so birth writes both
 * and a step writes the current one.
 */
#include "engine/effect/kinds/billboard_generators.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/strip_chains.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/kinds/kind_particle_steps.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_list_blocks.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/track_time.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

DV_DEFINE_CLASS(cParticleGeneratorBillboard)
DV_DEFINE_CLASS(cParticleGeneratorLiteBillboard)
DV_DEFINE_CLASS(cParticleGeneratorBillboardStrip)
DV_DEFINE_CLASS(cParticleGeneratorSizeBillboard)

namespace {

// The pass the viewports draw units in: the effect is drawn there for these elements.
constexpr u32 kBillboardScenePass = 1;

// The kind sits in the low byte of mKindBits; the bits above it must be masked off before
// comparing with ParticleGeneratorKind.
constexpr u32 kBillboardKindMask = 0xFF;
// Three switches share the block's mode word, four bits each: bits 0-3 the owner's hook, bits 4-7
// GPU drawing, bits 8-11 the light. A word of 0x101, for example, turns on the hook and the light
// and leaves GPU drawing off.
constexpr u32 kBillboardHookMask = 0xFu;
constexpr u32 kBillboardGpuShift = 4;
constexpr u32 kBillboardLightShift = 8;
constexpr u32 kBillboardLightBytes = sizeof(GeneratorLight);
constexpr u32 kBillboardStripPointBytes = 64; // the per-view work each strip point takes
constexpr u32 kBillboardStripChainSubKind = 4;
constexpr u32 kBillboardLiteTracksOff = cParticleGenerator::kSpawnTracksOff;

// The second value is a width added to the base, not an upper limit: base 2, range 3 and a draw of
// 0.5 give 3.5. The counter is passed by reference and shared by the draws that follow, so adding,
// dropping or reordering a call changes the later results too.
f32 billboardRange(u32& counter, f32 base, f32 range) {
    return base + EffectRandomTable::nextFloat(counter) * range;
}

// Both halves of a value pair.
template <class T> void billboardBoth(T (&pair)[2], const T& value) {
    // Draws blend from the previous half to the current one. A value set at birth goes into both,
    // or the first drawn frame would blend from whatever the record held before.
    pair[0] = pair[1] = value;
}

} // namespace

// ---- Billboard ----

cParticleGeneratorBillboard::~cParticleGeneratorBillboard() {
    // The buffer belongs to this generator. The pointer is cleared before the base destructor
    // runs, so nothing there can reach a released buffer.
    sGpuParticle::releaseBuffer(mpGpuBuffer);
    mpGpuBuffer = nullptr;
}

bool cParticleGeneratorBillboard::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    // The record layout is set only once the base init has succeeded; either failure fails the
    // element.
    return cParticleGenerator::init(owner, elementIndex, chainPosition) &&
           setRecordLayout(sizeof(BillboardParticle), 0);
}

bool cParticleGeneratorBillboard::gpuMode() const {
    return ((mParticleBlock.u32At(BillboardBlock::kModeWord) >> kBillboardGpuShift) & 0xFu) != 0;
}

bool cParticleGeneratorBillboard::hookMode() const {
    return (mParticleBlock.u32At(BillboardBlock::kModeWord) & kBillboardHookMask) != 0;
}

// The light is stored as an offset inside the parameter block, and the kind decides where that
// offset is read, because the sized quads lay out their block differently. Other kinds get an
// empty view, which initLight() and updateLight() both take as having no light.
EffectDataView cParticleGeneratorBillboard::lightBlock() const {
    if (((mParticleBlock.u32At(BillboardBlock::kModeWord) >> kBillboardLightShift) & 0xFu) == 0)
        return {};
    const u32 kind = mKindBits & kBillboardKindMask;
    u32 at = 0;
    if (kind == static_cast<u32>(ParticleGeneratorKind::Billboard) ||
        kind == static_cast<u32>(ParticleGeneratorKind::BillboardStrip))
        at = BillboardBlock::kLightBlock;
    else if (kind == static_cast<u32>(ParticleGeneratorKind::SizeBillboard))
        at = BillboardBlock::kSizeLightBlock;
    else
        return {};
    return subBlock(mParticleBlock, mParticleBlock.u32At(at));
}

void cParticleGeneratorBillboard::start() {
    cParticleGenerator::start();
    mDrawPassMask |= kBillboardScenePass;
    const bool directional = attachDirection();
    const bool gpu = gpuMode();
    // Two independent choices give four draw codes: the mode word picks GPU or CPU quads, and a
    // successful attachDirection() picks the faded form of either.
    mDrawCode = gpu ? (directional ? BillboardDrawCode::kGpuFaded : BillboardDrawCode::kGpu)
                    : (directional ? BillboardDrawCode::kQuadsFaded : BillboardDrawCode::kQuads);
    // Raises kBillboardHasLight and the track bits without a record. It has to happen before
    // allocGpuBuffer(), which reserves room for the light by that flag.
    initLight(nullptr);
    mColorMode = mParticleBlock.u8At(BillboardBlock::kColorPickMode);
    mColorA0 = mParticleBlock.u32At(BillboardBlock::kColorA0);
    mColorA1 = mParticleBlock.u32At(BillboardBlock::kColorA1);
}

// Runs in two phases: with null it records which light values have tracks, and with a record it
// also fills that record. Values with a track get a random here and are sampled by updateLight();
// values without one are copied once and then stay.
void cParticleGeneratorBillboard::initLight(GeneratorLight* record) {
    const EffectDataView block = lightBlock();
    if (block.empty())
        return;
    using namespace GeneratorLightBlock;
    mPacketFlags |= kBillboardHasLight;
    if (record == nullptr) {
        // At start: the flags alone; the randoms are drawn once the record has its place.
        if (block.u32At(kPositionTrack) != 0)
            mState |= BillboardLightState::kPositionTrack;
        if (block.u16At(GeneratorLightBlock::kColorTrack) != 0)
            mState |= BillboardLightState::kColorTrack;
        if (block.u16At(kParam0Track) != 0)
            mState |= BillboardLightState::kParam0Track;
        return;
    }
    GeneratorLight& light = *record;
    if (block.u32At(kPositionTrack) != 0) {
        mState |= BillboardLightState::kPositionTrack;
        // One random per axis, kept in the record so that every later sample of the track uses the
        // same three. The light draws from mCounterA while particle births below draw from
        // mCounterB, so the two sequences do not disturb each other.
        for (f32& r : light.mPositionRandom)
            r = EffectRandomTable::nextFloat(mCounterA);
    } else {
        light.mOffset = readVec3(block, kPosition);
    }
    if (block.u16At(GeneratorLightBlock::kColorTrack) != 0) {
        mState |= BillboardLightState::kColorTrack;
        light.mColorRandom = static_cast<u16>(colourTrackRandom(mCounterA));
    } else {
        light.mColor = block.u32At(kColor);
    }
    if (block.u16At(kParam0Track) != 0) {
        mState |= BillboardLightState::kParam0Track;
        light.mParam0Random = EffectRandomTable::nextFloat(mCounterA);
    } else {
        light.mParam0 = block.f32At(kParam0);
    }
    light.mParam1 = block.f32At(kParam1);
}

GeneratorLight* cParticleGeneratorBillboard::light() const {
    return mpLightColor;
}

void cParticleGeneratorBillboard::updateLight() {
    GeneratorLight* record = light();
    const EffectDataView block = lightBlock();
    // The record is null when the element has no light, or when the attach area was too small to
    // hold one; both cases leave nothing to sample.
    if (record == nullptr || block.empty())
        return;
    using namespace GeneratorLightBlock;
    if ((mState & BillboardLightState::kPositionTrack) != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, block.u32At(kPositionTrack));
        sampleVec3Track(record->mOffset, track, record->mPositionRandom[0], record->mPositionRandom[1],
                        record->mPositionRandom[2]);
        // Holds w at zero whatever the sampling leaves there.
        record->mOffset.w = 0.0f;
    }
    if ((mState & BillboardLightState::kColorTrack) != 0)
        sampleColorTrack(record->mColor,
                         KeyTrack::at(mParticleBlock, block.u16At(GeneratorLightBlock::kColorTrack)),
                         record->mColorRandom);
    if ((mState & BillboardLightState::kParam0Track) != 0)
        record->mParam0 =
            sampleFloatTrack(KeyTrack::at(mParticleBlock, block.u16At(kParam0Track)), record->mParam0Random);
}

bool cParticleGeneratorBillboard::allocGpuBuffer() {
    const bool hasLight = (mPacketFlags & kBillboardHasLight) != 0;
    const u32 kind = mKindBits & kBillboardKindMask;
    // Strips inherit this method, so the kind is tested as well as the mode word: a strip whose
    // word has the GPU bits set still makes no GPU buffer.
    if (kind == static_cast<u32>(ParticleGeneratorKind::Billboard) && gpuMode()) {
        if (!replaceGpuBuffer(&sGpuParticle::createBuffer, mCapacity))
            return false;
    }
    // Called with 0 as well when there is no light, as the vertex work has to be sized either way.
    if (!sizeVertexWork(hasLight ? kBillboardLightBytes : 0))
        return false;
    // Cleared before the new record is found, because the sizing above may have replaced the area
    // the old pointer led into. If the area turns out too small, the pointer stays null and the
    // element goes on without a light record.
    mpLightColor = nullptr;
    if (hasLight && mpAttachArea != nullptr && mAttachSize >= kBillboardLightBytes) {
        // The light takes the last bytes of the attach area. With an area of 256 bytes and a light
        // of 64, for example, it starts at byte 192.
        auto* record = reinterpret_cast<GeneratorLight*>(static_cast<u8*>(mpAttachArea) + mAttachSize -
                                                         kBillboardLightBytes);
        // The light's flags were set at start; the record takes its fields and randoms afresh.
        initLight(record);
        mpLightColor = record;
    }
    return true;
}

void cParticleGeneratorBillboard::updateTransform() {
    cParticleGenerator::updateTransform();
    // Sampled after the base has updated, once per transform update, so the light's tracks advance
    // with the element and not with its particles.
    updateLight();
}

void cParticleGeneratorBillboard::shiftOrigin(const Vector3& offset) {
    cParticleGenerator::shiftOrigin(offset);
    shiftParticles(offset);
}

namespace {

// The colour a step shows: the base colour, rescaled by the life value when the frame asks.
u32 billboardStepColor(const cParticleGenerator& gen, const ParticleRecord& p, u32 base) {
    if ((p.mFrameFlags & BillboardFrame::kRescaleColor) == 0)
        return base;
    // The scaled colour goes into a separate value and the stored base stays as it was. Writing it
    // back would compound the scale: a factor of one half would give 1/2, 1/4, 1/8 over three
    // steps in place of a steady 1/2.
    u32 out = 0;
    scaleColorByType(gen, out, base, particleLifeValue(gen, p));
    return out;
}

// The spin at birth (base + random range at `spinAt`, `spinAt` + 4), with its random sign.
f32 billboardBirthSpin(cParticleGenerator& gen, ParticleRecord& p, u32 spinAt, bool randomSign) {
    f32 spin =
        billboardRange(gen.mCounterB, gen.mParticleBlock.f32At(spinAt), gen.mParticleBlock.f32At(spinAt + 4));
    // The bit is set only for a speed other than zero, so a particle without spin skips the angle
    // step and both halves keep the birth angle.
    if (spin != 0.0f)
        p.mParticleState |= BillboardState::kSpinning;
    // The sign is drawn only when asked for. Without randomSign the test stops early and takes
    // nothing from the counter.
    if (randomSign && (EffectRandomTable::nextInteger(gen.mCounterB) & 1u) != 0)
        spin = -spin;
    return spin;
}

// The angle at birth: the rotation track at `trackOffset` (its random kept in `spin` while it
// animates), else base + random range at `angleAt`; then the spin. A mirrored particle negates both.
f32 billboardBirthAngle(cParticleGenerator& gen, ParticleRecord& p, f32& spin, u32 trackOffset, u32 angleAt,
                        u32 spinAt, bool randomSign) {
    f32 angle;
    f32 u = 0.0f;
    const KeyTrack track = KeyTrack::at(gen.mParticleBlock, trackOffset);
    if (trackOffset != 0) {
        // This random picks the particle's own variant of the track. The same value must be used
        // at every later sample, or the angle would jump between variants.
        u = EffectRandomTable::nextFloat(gen.mCounterB);
        angle = evalKeyTrackFloat(track, selectTrackTime(gen.trackClocks(p.mAge), track), u);
    } else {
        angle = billboardRange(gen.mCounterB, gen.mParticleBlock.f32At(angleAt),
                               gen.mParticleBlock.f32At(angleAt + 4));
    }
    // A track that goes on after birth takes over the spin field for its random, and no spin speed
    // is drawn. A track evaluated at birth only supplies the starting angle; the particle then
    // spins from there like one without a track.
    if (trackOffset != 0 && !track.evaluatedAtBirth()) {
        p.mParticleState |= BillboardState::kRotationTrack;
        spin = u;
    } else {
        spin = billboardBirthSpin(gen, p, spinAt, randomSign);
    }
    // The spin is negated only under kSpinning. While a rotation track runs, the field holds the
    // track's random, and negating that would select a different curve value rather than mirror
    // it.
    if ((p.mParticleState & cParticleGenerator::kStateMirrored) != 0) {
        angle = -angle;
        if ((p.mParticleState & BillboardState::kSpinning) != 0)
            spin = -spin;
    }
    return angle;
}

// One step of the angle from `previous` into `angle`: held when the frame stops the spin, the
// rotation track (negated for a mirrored generator), or the spin added and damped by the block's
// factor at `dampingAt` (times the vertex block's under the frame bit).
void billboardStepAngle(const cParticleGenerator& gen, ParticleRecord& p, f32& angle, f32 previous, f32& spin,
                        u32 trackOffset, u32 dampingAt) {
    // Clearing the bits makes the stop last beyond this frame, as only birth sets them. Copying
    // the previous angle leaves both halves equal, so later steps need not write the angle at all.
    if ((p.mFrameFlags & BillboardFrame::kStopSpinning) != 0) {
        p.mParticleState &= ~(BillboardState::kSpinning | BillboardState::kRotationTrack);
        angle = previous;
    }
    if ((p.mParticleState & BillboardState::kRotationTrack) != 0) {
        const KeyTrack track = KeyTrack::at(gen.mParticleBlock, trackOffset);
        // Here `spin` is the random stored at birth, not a speed.
        const f32 a = evalKeyTrackFloat(track, selectTrackTime(gen.trackClocks(p.mAge), track), spin);
        angle = (gen.mRecordInitFlags & cParticleGenerator::kStateMirrored) != 0 ? -a : a;
    } else if ((p.mParticleState & BillboardState::kSpinning) != 0) {
        // The spin is added first and damped afterwards, so the full birth speed shows in the
        // first step. From angle 1.0 with spin 0.5 and damping 0.5, the angle goes to 1.5 and then
        // 1.75 while the spin falls to 0.25 and 0.125.
        angle = previous + spin;
        f32 k = gen.mParticleBlock.f32At(dampingAt);
        if ((p.mFrameFlags & BillboardFrame::kDampByVertexBlock) != 0) {
            // Vertex blocks lie in the generator's pool, one per particle, found by the particle's
            // index: index 3 with blocks of 64 bytes starts 192 bytes past mVertexOffset. The
            // factor is read in place, so its current value applies at each step.
            const EffectDataView pool(static_cast<const u8*>(gen.mpBuffer), gen.mBufferSize);
            k *= pool.f32At(gen.mVertexOffset + static_cast<u32>(p.mIndex) * gen.mVertexBlockSize +
                            static_cast<u32>(offsetof(VertexBlockHeader, mBounceFactor)));
        }
        spin *= k;
    }
}

// The shade at birth into both halves' z, and its speed.
void billboardBirthShade(cParticleGenerator& gen, ParticleRecord& p, f32& shade, f32& speed) {
    shade = billboardRange(gen.mCounterB, gen.mParticleBlock.f32At(BillboardBlock::kShadeBase),
                           gen.mParticleBlock.f32At(BillboardBlock::kShadeRange));
    speed = billboardRange(gen.mCounterB, gen.mParticleBlock.f32At(BillboardBlock::kShadeSpeedBase),
                           gen.mParticleBlock.f32At(BillboardBlock::kShadeSpeedRange));
    // With a speed of zero the bit stays clear, the step leaves the shade alone, and both halves
    // keep the birth value.
    if (speed != 0.0f)
        p.mParticleState |= BillboardState::kShadeChanging;
}

// One step of the shade; false when it falls below 0.
bool billboardStepShade(const ParticleRecord& p, f32& shade, f32 previous, f32 speed) {
    if ((p.mParticleState & BillboardState::kShadeChanging) == 0)
        return true;
    // Reaching exactly 0 keeps the particle alive; passing below it ends it. A shade of 0.25 with
    // speed -0.25 shows 0 after one step and ends the particle on the next. Rising shades stop at
    // kBillboardShadeMax and the particle lives on.
    const f32 v = previous + speed;
    if (v < 0.0f)
        return false;
    shade = std::min(v, kBillboardShadeMax);
    return true;
}

// The pattern at birth: its parameters drawn, the cursor started, the key packed with its flags.
void billboardBirthPattern(cParticleGenerator& gen, ParticleRecord& p, FrameAnimCursor& anim, f32 frames[2],
                           f32& random) {
    PatternParams pattern{};
    // The order is fixed by the data: the parameters are drawn first, the cursor is started from
    // them and the bound table, and the key is packed last because it needs the pattern's flags.
    gen.initPatternAnim(&p, pattern);
    const FramePatternTable table = gen.patternTable();
    applyPatternParams({&anim, frames, &random, &p.mParticleState}, &table, pattern);
    packParticleKey(p, gen.mParticleBlock.u8At(BillboardBlock::kSortCode), pattern.mFlags, gen.mPacketFlags);
}

// The owner's hook on a new particle's current colours and scalar, copied into both halves.
void billboardBirthHook(cParticleGenerator& gen, ParticleRecord& p, u32* colours[2], u32 count) {
    // Must come after the colours and the first scalar are set, as it edits those results. The
    // stored base colour is not touched, so the hook's effect lasts only until the next step
    // rebuilds the colour.
    if ((gen.mParticleBlock.u32At(BillboardBlock::kModeWord) & kBillboardHookMask) == 0 ||
        gen.mpOwner == nullptr)
        return;
    const u32 cur = p.currentHalf();
    gen.mpOwner->particleHook(&gen, colours[cur], count, &p.mScalarA8[cur]);
    // The hook sees one half only. Copying its result over keeps the first drawn frame from
    // blending between hooked and unhooked values.
    for (u32 i = 0; i < count; ++i)
        colours[cur ^ 1u][i] = colours[cur][i];
    p.mScalarA8[cur ^ 1u] = p.mScalarA8[cur];
}

// The pass every kind of the family runs: the base's passes, then `step` on each particle (false
// frees it), every visited particle counted; the owner's hook on the survivors' current colours.
template <class Particle, class Step, class Colours>
bool billboardRunPass(cParticleGenerator& gen, Step&& step, Colours&& colours, u32 count,
                      bool transformExtra) {
    // When the shared pass reports false, the hook and the point transform are skipped as well,
    // and the failure is passed to the caller.
    if (!stepKindParticles<Particle>(gen, step))
        return false;
    if ((gen.mParticleBlock.u32At(BillboardBlock::kModeWord) & kBillboardHookMask) != 0 &&
        gen.mpOwner != nullptr) {
        // A second loop, run after all steps, so particles freed by their step are no longer in
        // the list. It has to run on each pass because the step has just rewritten the current
        // colour from the base.
        for (ParticleRecord* r = gen.mpActiveHead; r != nullptr; r = r->mpNext) {
            auto& p = static_cast<Particle&>(*r);
            gen.mpOwner->particleHook(&gen, colours(p), count, &p.mScalarA8[p.currentHalf()]);
        }
    }
    // Particle directions live in the extra point area. It is brought up to date once for the
    // whole generator, and only if there are such points and a live particle.
    if (transformExtra && gen.mExtraPointSize != 0 && gen.mpActiveHead != nullptr)
        transformExtraPoints(gen);
    return true;
}

} // namespace

bool cParticleGeneratorBillboard::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    if (!cParticleGenerator::initParticle(particle, params))
        return false;
    auto& p = static_cast<BillboardParticle&>(particle);
    f32 frames[2];
    billboardBirthPattern(*this, p, p.mPattern, frames, p.mPatternRandom);
    initScalarTrackA(&p);

    // The unscaled colour is kept apart from the shown one, so that later steps can start from it.
    // The random and the track bit are stored for a track that goes on after birth.
    p.mBaseColor = birthColour(*this, p, mParticleBlock.u16At(BillboardBlock::kColorTrack), p.mColorRandom,
                               BillboardState::kColorTrack, false);
    u32 scaled = 0;
    // At birth the scale comes from the spawn weight; later steps use the particle's life value,
    // and only in frames that ask for it.
    scaleColorByType(*this, scaled, p.mBaseColor, params.mWeight);
    billboardBoth(p.mColor, scaled);

    const f32 size = initScalarTrackB(&p, 0.0f) * mWorldScale;
    const f32 angle = billboardBirthAngle(
        *this, p, p.mSpin, mParticleBlock.u32At(BillboardBlock::kRotationTrack), BillboardBlock::kAngleBase,
        BillboardBlock::kSpinBase, mParticleBlock.u32At(BillboardBlock::kRandomSpinSign) != 0);
    f32 shade = 0.0f;
    billboardBirthShade(*this, p, shade, p.mShadeSpeed);
    // The vector packs four separate values: x size, y angle, z shade, w pattern frame. The step
    // functions and the strips use the same order, so a change here has to be made in all of them.
    billboardBoth(p.mSize, Vector4{size, angle, shade, frames[0]});

    setParticleDirection(*this, p);
    u32* colours[2] = {&p.mColor[0], &p.mColor[1]};
    billboardBirthHook(*this, p, colours, 1);
    randomizeTextureIndex(&p);
    // Returns the record's live bit rather than a plain true, so a birth step that cleared the bit
    // makes the birth fail.
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

namespace {

// The steps Billboard and LiteBillboard particles share: the pattern, the first scalar, the colour
// (from its track while one drives it), the second scalar into the size, and the angle (its track at
// `rotationTrack`, 0 for none). False ends the particle.
bool billboardStepCell(cParticleGenerator& gen, BillboardParticle& p, u32 rotationTrack) {
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();
    // The pattern goes first: when it ends the particle, none of the remaining work is done.
    if (!gen.updatePatternAnim(&p, &p.mPattern, p.mPatternRandom))
        return false;
    p.mSize[cur].w = p.mPattern.mPosition;
    gen.updateScalarTrackA(&p);
    // Without a track bit the base colour stays as drawn at birth, but the current colour is still
    // rewritten below, since the life rescale or the hook may differ from frame to frame.
    if ((p.mParticleState & BillboardState::kColorTrack) != 0)
        p.mBaseColor =
            evalColourTrack(gen, p, gen.mParticleBlock.u16At(BillboardBlock::kColorTrack), p.mColorRandom);
    p.mColor[cur] = billboardStepColor(gen, p, p.mBaseColor);
    // Only a scalar that integrates or is animated is stepped, and only such a scalar can end the
    // particle here. A fixed one keeps its birth value.
    if ((p.mParticleState &
         (cParticleGenerator::kStateScalarBIntegrates | cParticleGenerator::kStateScalarBAnimated)) != 0 &&
        !gen.updateScalarTrackB(&p, 0.0f))
        return false;
    // The world scale is applied again at each step and is not part of the stored scalar, so a
    // change of scale shows in the next step without piling up.
    p.mSize[cur].x = p.mScalarB[cur] * gen.mWorldScale;
    // The previous half is the input and the current half the output. Stepping the current half
    // from itself would add the spin to a value two steps old.
    billboardStepAngle(gen, p, p.mSize[cur].y, p.mSize[prev].y, p.mSpin, rotationTrack,
                       BillboardBlock::kSpinDamping);
    return true;
}

} // namespace

bool cParticleGeneratorBillboard::updateBillboard(BillboardParticle& p) {
    if (!billboardStepCell(*this, p, mParticleBlock.u32At(BillboardBlock::kRotationTrack)))
        return false;
    const u32 cur = p.currentHalf();
    // The shade comes last and its verdict is the result: a shade that falls below zero ends the
    // particle even though its other values were stepped.
    return billboardStepShade(p, p.mSize[cur].z, p.mSize[p.previousHalf()].z, p.mShadeSpeed);
}

bool cParticleGeneratorBillboard::updateParticles() {
    return billboardRunPass<BillboardParticle>(
        *this, [this](BillboardParticle& p) { return updateBillboard(p); },
        [](BillboardParticle& p) { return &p.mColor[p.currentHalf()]; }, 1, true);
}

// ---- LiteBillboard ----

bool cParticleGeneratorLiteBillboard::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    return cParticleGenerator::init(owner, elementIndex, chainPosition) &&
           setRecordLayout(sizeof(BillboardParticle), 0);
}

void cParticleGeneratorLiteBillboard::start() {
    cParticleGenerator::start();
    mDrawPassMask |= kBillboardScenePass;
    // There is no GPU choice in this kind: the mode word's GPU bits have no effect on the draw
    // code.
    mDrawCode = attachDirection() ? BillboardDrawCode::kPlainQuadsFaded : BillboardDrawCode::kPlainQuads;
    mColorMode = mParticleBlock.u8At(BillboardBlock::kColorPickMode);
    mColorA0 = mParticleBlock.u32At(BillboardBlock::kColorA0);
    mColorA1 = mParticleBlock.u32At(BillboardBlock::kColorA1);
    mSpawnFlags |= kBillboardLiteTracksOff;
}

void cParticleGeneratorLiteBillboard::shiftOrigin(const Vector3& offset) {
    cParticleGenerator::shiftOrigin(offset);
    shiftParticles(offset);
}

bool cParticleGeneratorLiteBillboard::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    if (!cParticleGenerator::initParticle(particle, params))
        return false;
    auto& p = static_cast<BillboardParticle&>(particle);
    f32 frames[2];
    billboardBirthPattern(*this, p, p.mPattern, frames, p.mPatternRandom);
    initScalarTrackA(&p);

    p.mColorRandom = 0;
    // Track offset 0 and state bit 0 mean the colour is drawn once and has no track to follow,
    // which is why the random is simply zeroed.
    p.mBaseColor = birthColour(*this, p, 0, p.mColorRandom, 0, false);
    u32 scaled = 0;
    scaleColorByType(*this, scaled, p.mBaseColor, params.mWeight);
    billboardBoth(p.mColor, scaled);

    const f32 size = initScalarTrackB(&p, 0.0f) * mWorldScale;
    const f32 angle =
        billboardBirthAngle(*this, p, p.mSpin, 0, BillboardBlock::kAngleBase, BillboardBlock::kSpinBase,
                            mParticleBlock.u32At(BillboardBlock::kRandomSpinSign) != 0);
    p.mShadeSpeed = 0.0f;
    // The shade is fixed at 1 in both halves. No step writes it, so the vector keeps the layout of
    // the full billboard.
    billboardBoth(p.mSize, Vector4{size, angle, 1.0f, frames[0]});

    u32* colours[2] = {&p.mColor[0], &p.mColor[1]};
    billboardBirthHook(*this, p, colours, 1);
    randomizeTextureIndex(&p);
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

bool cParticleGeneratorLiteBillboard::updateLite(BillboardParticle& p) {
    // No colour or rotation track: their state bits are never set at birth. No shade step.
    return billboardStepCell(*this, p, 0);
}

bool cParticleGeneratorLiteBillboard::updateParticles() {
    return billboardRunPass<BillboardParticle>(
        *this, [this](BillboardParticle& p) { return updateLite(p); },
        [](BillboardParticle& p) { return &p.mColor[p.currentHalf()]; }, 1, false);
}

// ---- BillboardStrip ----

bool cParticleGeneratorBillboardStrip::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    if (!cParticleGenerator::init(owner, elementIndex, chainPosition))
        return false;
    const u32 points = mParticleBlock.u8At(BillboardBlock::kStripPoints);
    const u32 type = mParticleBlock.u8At(BillboardBlock::kStripMotionType);
    // A motion kind that spaces its points by n - 1 needs two of them.
    if (!acceptMotionPoints(type | (points << BillboardStripParticle::kPointCountShift) |
                                BillboardStripParticle::kStripKind,
                            motionBlock()))
        return false;
    // Each record is followed by room for its point chain, sized by point count and motion type.
    // hasPointArrays() later judges by that room whether full arrays fit.
    return setRecordLayout(sizeof(BillboardStripParticle),
                           workSizeForType(points, type, kBillboardStripChainSubKind));
}

EffectDataView cParticleGeneratorBillboardStrip::motionBlock() const {
    return mParticleBlock.from(BillboardBlock::kStripMotionBlock);
}

u32 cParticleGeneratorBillboardStrip::tailMode() const {
    // Only the low four bits count: a byte of 0x32 gives mode 2, and 0x30 gives 0, which means no
    // tail.
    return mParticleBlock.u8At(BillboardBlock::kStripTailMode) & 0xFu;
}

void cParticleGeneratorBillboardStrip::start() {
    // The base start chooses a quad or GPU draw code. It has to run first so that the strip code
    // set below replaces it; in the other order strips would be drawn as quads.
    cParticleGeneratorBillboard::start();
    // Motion types 1, 4 and 6 need axis codes prepared from the motion block, the last two through
    // the alternative form. The other types take none.
    const u32 type = mParticleBlock.u8At(BillboardBlock::kStripMotionType);
    if (type == 1)
        setMotionAxisCodes(motionBlock());
    else if (type == 4 || type == 6)
        setMotionAxisCodesAlt(motionBlock());
    mDrawCode = attachDirection() ? BillboardDrawCode::kStripsFaded : BillboardDrawCode::kStrips;
    if (tailMode() != 0) {
        mColorB0 = mParticleBlock.u32At(BillboardBlock::kStripColorB0);
        mColorB1 = mParticleBlock.u32At(BillboardBlock::kStripColorB1);
    }
}

bool cParticleGeneratorBillboardStrip::allocGpuBuffer() {
    // Reserved ahead of the base work, so a refusal returns before a buffer or light is set up. A
    // strip of 16 points asks for 16 x 64 = 1024 bytes. An element without an owner skips the
    // reservation.
    if (mpOwner != nullptr && !mpOwner->reserveWorkSize(pointCount() * kBillboardStripPointBytes))
        return false;
    return cParticleGeneratorBillboard::allocGpuBuffer();
}

void cParticleGeneratorBillboardStrip::shiftOrigin(const Vector3& offset) {
    // The call goes past Billboard's version to the common base. Billboard's would run
    // shiftParticles() too, and the positions, which the motion shift also covers, would move
    // twice.
    cParticleGenerator::shiftOrigin(offset);
    // Both position halves and the absolute points.
    shiftParticlesByMotion(offset);
}

void cParticleGeneratorBillboardStrip::postUpdate() {
    cParticleGenerator::postUpdate();
    // The motion's closing work follows the base's own post step and reads the same motion block
    // as birth and update.
    applyMotionPostStep(motionBlock());
}

u32 cParticleGeneratorBillboardStrip::pointCount() const {
    return mParticleBlock.u8At(BillboardBlock::kStripPoints);
}

bool cParticleGeneratorBillboardStrip::hasPointArrays() const {
    // Motion types whose chain area is smaller than the three arrays keep their points otherwise.
    const u32 n = pointCount();
    // Three arrays of n points must fit behind the record. With 8 points and 16-byte vectors that
    // is 3 x 8 x 16 = 384 bytes, so a stride less than 384 above the record size gives false, as
    // does a count of zero.
    return n != 0 && mStride >= mRecordSize + 3u * n * sizeof(Vector4);
}

bool cParticleGeneratorBillboardStrip::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    if (!cParticleGenerator::initParticle(particle, params))
        return false;
    auto& p = static_cast<BillboardStripParticle&>(particle);
    const u32 mode = tailMode();
    // Packs the strip's fixed settings into one word: motion type in the lowest byte, then point
    // count, turn point and tail mode at their own shifts, with the strip kind bits on top of
    // these.
    p.mStripWord = mParticleBlock.u8At(BillboardBlock::kStripMotionType) |
                   (static_cast<u32>(mParticleBlock.u8At(BillboardBlock::kStripPoints))
                    << BillboardStripParticle::kPointCountShift) |
                   (static_cast<u32>(mParticleBlock.u8At(BillboardBlock::kStripTurnPoint))
                    << BillboardStripParticle::kTurnPointShift) |
                   (mode << BillboardStripParticle::kTailModeShift) | BillboardStripParticle::kStripKind;
    p.mSubdivisions = mParticleBlock.u8At(BillboardBlock::kStripSubdivisions);

    f32 frames[2];
    billboardBirthPattern(*this, p, p.mPattern, frames, p.mPatternRandom);
    initScalarTrackA(&p);

    // Zeroed first because the tail's random is drawn only with a tail mode; otherwise it would
    // keep what the reused record held.
    p.mColorRandom[0] = p.mColorRandom[1] = 0;
    p.mBaseColor[0] = birthColour(*this, p, mParticleBlock.u16At(BillboardBlock::kColorTrack),
                                  p.mColorRandom[0], BillboardState::kColorTrack, false);
    // Index 0 is the head colour and index 1 the tail colour. Without a tail mode the tail copies
    // the head, so the strip has one colour along its length and no extra random is drawn.
    p.mBaseColor[1] = mode != 0 ? birthColour(*this, p, mParticleBlock.u32At(BillboardBlock::kStripTailTrack),
                                              p.mColorRandom[1], BillboardState::kTailColorTrack, true)
                                : p.mBaseColor[0];
    for (u32 i = 0; i < 2; ++i) {
        u32 scaled = 0;
        scaleColorByType(*this, scaled, p.mBaseColor[i], params.mWeight);
        // The first index is the half and the second the strip end. The hook relies on this order:
        // it gets a pointer to one half and finds both end colours side by side.
        p.mColor[0][i] = p.mColor[1][i] = scaled;
    }

    const f32 size = initScalarTrackB(&p, 0.0f) * mWorldScale;
    const f32 angle = billboardBirthAngle(
        *this, p, p.mSpin, mParticleBlock.u32At(BillboardBlock::kRotationTrack), BillboardBlock::kAngleBase,
        BillboardBlock::kSpinBase, mParticleBlock.u32At(BillboardBlock::kRandomSpinSign) != 0);
    f32 shade = 0.0f;
    billboardBirthShade(*this, p, shade, p.mShadeSpeed);
    billboardBoth(p.mSize, Vector4{size, angle, shade, frames[0]});

    initMotion(p, motionBlock(), params);

    setParticleDirection(*this, p);
    u32* colours[2] = {p.mColor[0], p.mColor[1]};
    billboardBirthHook(*this, p, colours, 2);
    randomizeTextureIndex(&p);
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

bool cParticleGeneratorBillboardStrip::updateStrip(BillboardStripParticle& p) {
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();
    // An unbound pattern has nothing to advance, so its frame stays at the birth value in both
    // halves and it cannot end the strip.
    if ((p.mParticleState & kParticleStatePatternBound) != 0) {
        if (!updatePatternAnim(&p, &p.mPattern, p.mPatternRandom))
            return false;
        p.mSize[cur].w = p.mPattern.mPosition;
    }
    updateScalarTrackA(&p);
    if ((p.mParticleState & BillboardState::kColorTrack) != 0)
        p.mBaseColor[0] =
            evalColourTrack(*this, p, mParticleBlock.u16At(BillboardBlock::kColorTrack), p.mColorRandom[0]);
    if ((p.mParticleState & BillboardState::kTailColorTrack) != 0)
        p.mBaseColor[1] = evalColourTrack(*this, p, mParticleBlock.u32At(BillboardBlock::kStripTailTrack),
                                          p.mColorRandom[1]);
    p.mColor[cur][0] = billboardStepColor(*this, p, p.mBaseColor[0]);
    // Without a tail mode the head colour is used directly. The stored tail base is just a copy
    // from birth and would fall behind as soon as a colour track moved the head.
    p.mColor[cur][1] = billboardStepColor(*this, p, tailMode() != 0 ? p.mBaseColor[1] : p.mBaseColor[0]);
    if ((p.mParticleState & (kStateScalarBIntegrates | kStateScalarBAnimated)) != 0 &&
        !updateScalarTrackB(&p, 0.0f))
        return false;
    p.mSize[cur].x = p.mScalarB[cur] * mWorldScale;
    billboardStepAngle(*this, p, p.mSize[cur].y, p.mSize[prev].y, p.mSpin,
                       mParticleBlock.u32At(BillboardBlock::kRotationTrack), BillboardBlock::kSpinDamping);
    // Moves the strip's points after its colours, size and angle are done. A motion that reports
    // its end frees the particle before the shade is looked at.
    if (!updateMotion(p, motionBlock()))
        return false;
    return billboardStepShade(p, p.mSize[cur].z, p.mSize[prev].z, p.mShadeSpeed);
}

bool cParticleGeneratorBillboardStrip::updateParticles() {
    return billboardRunPass<BillboardStripParticle>(
        *this, [this](BillboardStripParticle& p) { return updateStrip(p); },
        [](BillboardStripParticle& p) { return p.mColor[p.currentHalf()]; }, 2, true);
}

// ---- SizeBillboard ----

bool cParticleGeneratorSizeBillboard::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    // Billboard's layout first: its failure already fails the element.
    return cParticleGeneratorBillboard::init(owner, elementIndex, chainPosition) &&
           setRecordLayout(sizeof(SizeBillboardParticle), 0);
}

void cParticleGeneratorSizeBillboard::start() {
    // Starts from the common base and not from Billboard's start, so the GPU draw codes are never
    // chosen here. The light therefore has to be set up explicitly below.
    cParticleGenerator::start();
    mDrawPassMask |= kBillboardScenePass;
    mDrawCode = attachDirection() ? BillboardDrawCode::kPlainQuadsFaded : BillboardDrawCode::kPlainQuads;
    initLight(nullptr);
    mColorMode = mParticleBlock.u8At(BillboardBlock::kColorPickMode);
    mColorA0 = mParticleBlock.u32At(BillboardBlock::kColorA0);
    mColorA1 = mParticleBlock.u32At(BillboardBlock::kColorA1);
}

// Serves width and height alike. The `speed` output has two meanings, told apart by the state
// bits: under trackBit it is the random for sampling the track, under stepBit the change per step.
// With neither bit set it is a speed of zero.
f32 cParticleGeneratorSizeBillboard::initExtent(SizeBillboardParticle& p, u32 trackAt, u32 base,
                                                u32 speedBase, u32 trackBit, u32 stepBit, f32& speed) {
    const u32 trackOffset = mParticleBlock.u32At(trackAt);
    const auto drawSpeed = [&] {
        speed =
            billboardRange(mCounterB, mParticleBlock.f32At(speedBase), mParticleBlock.f32At(speedBase + 4));
        if (speed != 0.0f)
            p.mParticleState |= stepBit;
    };
    if (trackOffset != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, trackOffset);
        const f32 u = EffectRandomTable::nextFloat(mCounterB);
        // Track values are held at zero or above, both here and in updateSize(). A track that dips
        // to zero therefore hides the particle without ending it.
        const f32 v =
            std::max(evalKeyTrackFloat(track, selectTrackTime(trackClocks(p.mAge), track), u), 0.0f);
        // A track evaluated at birth gives only the starting extent. The particle then grows or
        // shrinks by a drawn speed, as it would without a track.
        if (!track.evaluatedAtBirth()) {
            p.mParticleState |= trackBit;
            speed = u;
        } else {
            drawSpeed();
        }
        return v;
    }
    const f32 v = billboardRange(mCounterB, mParticleBlock.f32At(base), mParticleBlock.f32At(base + 4));
    drawSpeed();
    return v;
}

bool cParticleGeneratorSizeBillboard::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    if (!cParticleGenerator::initParticle(particle, params))
        return false;
    auto& p = static_cast<SizeBillboardParticle&>(particle);
    // The size vector has no free component in this kind, so the pattern frame and the angle each
    // have a pair of their own. There is no shade either.
    billboardBirthPattern(*this, p, p.mPattern, p.mPatternFrame, p.mPatternRandom);
    initScalarTrackA(&p);

    p.mBaseColor = birthColour(*this, p, mParticleBlock.u16At(BillboardBlock::kColorTrack), p.mColorRandom,
                               BillboardState::kColorTrack, false);
    u32 scaled = 0;
    scaleColorByType(*this, scaled, p.mBaseColor, params.mWeight);
    billboardBoth(p.mColor, scaled);
    // Its draws scale the size vector by the scalar-B value; the value itself is not kept here.
    initScalarTrackB(&p, 0.0f);

    const f32 angle =
        billboardBirthAngle(*this, p, p.mSpin, mParticleBlock.u32At(BillboardBlock::kSizeRotationTrack),
                            BillboardBlock::kAngleBase, BillboardBlock::kSpinBase,
                            (mParticleBlock.u8At(BillboardBlock::kSizeSpinSign) & 1u) != 0);
    billboardBoth(p.mAngle, angle);

    const f32 width = initExtent(p, BillboardBlock::kSizeWidthTrack, BillboardBlock::kSizeWidthBase,
                                 BillboardBlock::kSizeWidthSpeedBase, BillboardState::kWidthTrack,
                                 BillboardState::kWidthChanging, p.mWidthSpeed);
    const f32 height = initExtent(p, BillboardBlock::kSizeHeightTrack, BillboardBlock::kSizeHeightBase,
                                  BillboardBlock::kSizeHeightSpeedBase, BillboardState::kHeightTrack,
                                  BillboardState::kHeightChanging, p.mHeightSpeed);
    const f32 px = mParticleBlock.f32At(BillboardBlock::kSizePivotX);
    const f32 py = mParticleBlock.f32At(BillboardBlock::kSizePivotY);
    // Here x and y are the pivot offset and z and w the width and height. A pivot of -0.5 with
    // width 4 gives an x of -2, so the offset grows with the quad.
    billboardBoth(p.mSize, Vector4{px * width, py * height, width, height});

    setParticleDirection(*this, p);
    u32* colours[2] = {&p.mColor[0], &p.mColor[1]};
    billboardBirthHook(*this, p, colours, 1);
    randomizeTextureIndex(&p);
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

bool cParticleGeneratorSizeBillboard::updateSize(SizeBillboardParticle& p) {
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();
    // As in the other kinds, a finished pattern ends the particle before anything else is stepped.
    if (!updatePatternAnim(&p, &p.mPattern, p.mPatternRandom))
        return false;
    p.mPatternFrame[cur] = p.mPattern.mPosition;
    updateScalarTrackA(&p);
    if ((p.mParticleState & BillboardState::kColorTrack) != 0)
        p.mBaseColor =
            evalColourTrack(*this, p, mParticleBlock.u16At(BillboardBlock::kColorTrack), p.mColorRandom);
    p.mColor[cur] = billboardStepColor(*this, p, p.mBaseColor);
    if ((p.mParticleState & (kStateScalarBIntegrates | kStateScalarBAnimated)) != 0 &&
        !updateScalarTrackB(&p, 0.0f))
        return false;
    // Rotation track and damping are read from offsets of the sized block's own, while the spin
    // and angle bases at birth share theirs with the plain billboard.
    billboardStepAngle(*this, p, p.mAngle[cur], p.mAngle[prev], p.mSpin,
                       mParticleBlock.u32At(BillboardBlock::kSizeRotationTrack),
                       BillboardBlock::kSizeSpinDamping);

    // Width then height: a track's value, or the previous one plus the speed (ending at 0).
    const auto extent = [&](u32 component, u32 trackAt, u32 trackBit, u32 stepBit, f32 speed, u32 pivotAt,
                            u32 pivotComponent) {
        // `component` counts through x, y, z, w: 2 is the width and 3 the height, with their pivot
        // offsets at 0 and 1.
        f32* c = &p.mSize[cur].x;
        const f32* before = &p.mSize[prev].x;
        if ((p.mParticleState & trackBit) != 0) {
            const KeyTrack track = KeyTrack::at(mParticleBlock, mParticleBlock.u32At(trackAt));
            // `speed` is the track random here, as initExtent() left it.
            c[component] =
                std::max(evalKeyTrackFloat(track, selectTrackTime(trackClocks(p.mAge), track), speed), 0.0f);
        } else if ((p.mParticleState & stepBit) != 0) {
            const f32 v = before[component] + speed;
            // Unlike the shade, an extent ends the particle on reaching zero. A width of 0.5 with
            // speed -0.25 becomes 0.25 after one step, and the next step gives 0 and frees the
            // particle.
            if (v <= 0.0f)
                return false;
            c[component] = v;
        } else {
            c[component] = before[component];
        }
        // Worked out again after each change of extent. Otherwise the quad would drift off its
        // pivot as it grows or shrinks.
        c[pivotComponent] = mParticleBlock.f32At(pivotAt) * c[component];
        return true;
    };
    // Width is stepped before height, and a width that runs out ends the particle without looking
    // at the height.
    if (!extent(2, BillboardBlock::kSizeWidthTrack, BillboardState::kWidthTrack,
                BillboardState::kWidthChanging, p.mWidthSpeed, BillboardBlock::kSizePivotX, 0))
        return false;
    return extent(3, BillboardBlock::kSizeHeightTrack, BillboardState::kHeightTrack,
                  BillboardState::kHeightChanging, p.mHeightSpeed, BillboardBlock::kSizePivotY, 1);
}

bool cParticleGeneratorSizeBillboard::updateParticles() {
    // The final true keeps the direction points up to date, because this kind's birth sets a
    // direction for its particles.
    return billboardRunPass<SizeBillboardParticle>(
        *this, [this](SizeBillboardParticle& p) { return updateSize(p); },
        [](SizeBillboardParticle& p) { return &p.mColor[p.currentHalf()]; }, 1, true);
}
