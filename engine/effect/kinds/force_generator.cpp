/*
 * Gives each new particle a grass wind unit and steers that unit from the particle's motion until
 * one of them ends. The wind type in the particle block decides which unit is made and how many
 * extra bytes lie behind each record: a direction state, a point history or nothing. Updates write
 * the current half of that area, and animate blends the previous and current halves at the frame's
 * time fraction, then writes the result into the unit. Particle and unit are tied through the
 * attached-unit check, so a particle whose unit has gone fails its next step.
 */
#include "engine/effect/kinds/force_generator.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_ops.h"
#include "engine/effect/draw/particle_orientation.h"
#include "engine/effect/kinds/kind_particle_steps.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/effect/unit/synchro_winds.h"
#include "engine/model/vegetation/grass_wind_resource.h"
#include "engine/render/effect/effect_system.h"

#include <cstring>

DV_DEFINE_CLASS(cParticleGeneratorForce)

namespace force_generator {

// The orientation word's fields and where they go in mDrawBits.
constexpr u32 kFieldMask = 0xFu;
// The three 4-bit fields sit side by side in bits 16 to 27, exactly the span start clears before
// writing them.
constexpr u32 kOrderShift = 16;
constexpr u32 kAxisShift = 20;
constexpr u32 kAlignShift = 24;
constexpr u32 kNoAlignment = 6;
constexpr u16 kAlignedTemplate = static_cast<u16>(cParticleGenerator::kStateMirrored);

Vector3 xyz(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

// Blends x, y and z only; w comes out 0 whatever the inputs hold.
Vector4 lerp(const Vector4& a, const Vector4& b, f32 t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

// The caller owns the returned unit until the unit manager accepts it. A type outside the three
// cases gives null, which makes the birth fail.
cUnit* makeWind(u8 windType, uEffect* owner) {
    switch (static_cast<ForceWindType>(windType)) {
    case ForceWindType::Point:
        return new uSynchroGrassWindPoint(owner);
    case ForceWindType::Direction:
        return new uSynchroGrassWindDirection(owner);
    case ForceWindType::Line:
        return new uSynchroGrassWindLine(owner);
    default:
        return nullptr;
    }
}

} // namespace force_generator

namespace fog = force_generator;

bool cParticleGeneratorForce::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    if (!cParticleGenerator::init(owner, elementIndex, chainPosition))
        return false;
    const u8 type = mParticleBlock.u8At(ForceParticleBlock::kWindType);
    // The extra size is settled once for the whole generator, because type and point count come
    // from the block its particles share. The area accessors below rely on this layout.
    return setRecordLayout(sizeof(ForceParticle),
                           forceExtraBytes(type, mParticleBlock.u8At(ForceParticleBlock::kPointCount)));
}

void cParticleGeneratorForce::start() {
    cParticleGenerator::start();
    mDrawCode = ParticleDrawCode::kUnitsOnly;
    if (mParticleBlock.u8At(ForceParticleBlock::kWindType) != static_cast<u8>(ForceWindType::Direction))
        return;
    // The block word packs axis, order and alignment from the low bits up, while mDrawBits wants
    // order lowest. For example 0x312 holds axis 2, order 1 and alignment 3, and becomes
    // 0x03210000 in mDrawBits.
    const u32 word = mParticleBlock.u32At(ForceParticleBlock::kOrientation);
    const u32 axis = word & fog::kFieldMask;
    const u32 order = (word >> 4) & fog::kFieldMask;
    const u32 align = (word >> 8) & fog::kFieldMask;
    mDrawBits = (mDrawBits & ~0x0FFF0000u) | (order << fog::kOrderShift) | (axis << fog::kAxisShift) |
                (align << fog::kAlignShift);
    if (align != fog::kNoAlignment)
        mFrameFlagsTemplate |= fog::kAlignedTemplate;
}

void cParticleGeneratorForce::shiftOrigin(const Vector3& offset) {
    cParticleGenerator::shiftOrigin(offset);
    shiftParticles(offset);
    // The history holds absolute places: left behind, the tail would lie off by the shift until
    // the particle had moved on by its whole length.
    for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
        auto& p = static_cast<ForceParticle&>(*r);
        // Only line particles have such an area; for the other types the accessor returns null and
        // the base shift with shiftParticles is enough.
        if (void* area = lineAreaOf(p))
            ForceLineHistory(area, forceLinePointCount(p.mPointCount)).shift(offset);
    }
}

// The state starts right after the record, so the stride must cover both. Testing it as well as
// the type keeps a particle from reaching into its neighbour's memory when no area was laid out.
ForceDirectionState* cParticleGeneratorForce::directionStateOf(ForceParticle& p) const {
    if (p.mWindType != static_cast<u8>(ForceWindType::Direction) ||
        mStride < u32{mRecordSize} + sizeof(ForceDirectionState))
        return nullptr;
    return reinterpret_cast<ForceDirectionState*>(reinterpret_cast<u8*>(&p) + mRecordSize);
}

// The point count must give the same size here as it did in init, since it decides both the stride
// test and where the history's arrays lie.
void* cParticleGeneratorForce::lineAreaOf(ForceParticle& p) const {
    if (p.mWindType != static_cast<u8>(ForceWindType::Line) ||
        mStride < u32{mRecordSize} + ForceLineHistory::bytesFor(forceLinePointCount(p.mPointCount)))
        return nullptr;
    return reinterpret_cast<u8*>(&p) + mRecordSize;
}

// The alive test has to come before mpUnit is used, as the unit may end before its particle does.
uGrassWind* cParticleGeneratorForce::windOf(ForceParticle& p) {
    return p.isAttachedUnitAlive() ? static_cast<uGrassWind*>(p.mpUnit) : nullptr;
}

// Does nothing for point and line particles, so callers may pass any particle. With `both`, the
// two halves become equal and a later blend gives the same direction at every fraction.
void cParticleGeneratorForce::refreshDirection(ForceParticle& p, bool both) const {
    ForceDirectionState* state = directionStateOf(p);
    if (state == nullptr)
        return;
    const Vector4 d = motionDirectionOf(p);
    state->mDirection[p.currentHalf()] = d;
    if (both)
        state->mDirection[p.previousHalf()] = d;
}

bool cParticleGeneratorForce::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    using namespace ForceParticleBlock;
    if (!cParticleGenerator::initParticle(particle, params))
        return false;
    auto& p = static_cast<ForceParticle&>(particle);
    // Type and point count must be stored before the area accessors are called further down,
    // because those read them from the particle and not from the block.
    p.mWindType = mParticleBlock.u8At(kWindType);
    p.mPointCount = mParticleBlock.u8At(kPointCount);
    p.mWindGroup = mParticleBlock.u32At(kWindGroup);
    // Tested before the wind is created, so this early exit has nothing to release.
    sUnit* units = sUnit::mpInstance;
    if (units == nullptr)
        return false;
    cUnit* unit = fog::makeWind(p.mWindType, mpOwner);
    if (unit == nullptr)
        return false;
    const bool eventMode = mpOwner != nullptr && mpOwner->isEventMode();
    const u32 line = eventMode ? sEffect::getEventSpawnedUnitMoveLine() : sEffect::getSpawnedUnitMoveLine();
    if (!units->addWithGroupOf(line, unit, mpOwner)) {
        delete unit; // nothing else holds it
        return false;
    }
    cResource* animation = mpElementInfo != nullptr ? mpElementInfo->mpGrassWind : nullptr;
    auto* wind = static_cast<uGrassWind*>(unit);
    // A resource of another class is treated like a missing one: the wind gets null instead of a
    // wrongly cast pointer.
    wind->setResource(animation != nullptr && animation->isKindOf(&rGrassWind::sDTI)
                          ? static_cast<rGrassWind*>(animation)
                          : nullptr);
    // Attached only once the manager has accepted the unit; on the earlier failures the particle
    // never refers to a unit that was deleted.
    p.attachUnit(unit);

    if (ForceDirectionState* state = directionStateOf(p)) {
        // The wind's length follows the particle's size, which no step of the base sets.
        initScalarTrackB(&p, 0.0f);
        Vector4 angles{};
        Vector4 rate{};
        initMotionA(p, angles, rate, mParticleBlock.from(kStartRotation), mParticleBlock.from(kRotationRate),
                    mParticleBlock.u32At(kRotationTrack));
        // Both halves start with the same angles, so a frame drawn before the first step blends
        // between equal values.
        state->mRotation[0] = state->mRotation[1] = {angles.x, angles.y, angles.z, 0.0f};
        state->mRate = {rate.x, rate.y, rate.z, 0.0f};
        refreshDirection(p, true);
    }
    if (void* area = lineAreaOf(p))
        ForceLineHistory(area, forceLinePointCount(p.mPointCount)).init(p.mPos[p.currentHalf()]);
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

bool cParticleGeneratorForce::updateParticle(ForceParticle& p) {
    if (!p.isAttachedUnitAlive())
        return false;
    if (ForceDirectionState* state = directionStateOf(p)) {
        updateScalarTrackB(&p, 0.0f); // held at 0 at the least; the size does not end the particle
        const u32 cur = p.currentHalf();
        const u32 prev = p.previousHalf();
        if ((p.mParticleState & (kStateVectorIntegrates | kStateVectorFromTrack)) != 0) {
            // The step works on a local copy of the rate, which is written back below so that the
            // next step continues from it.
            Vector3 rate{state->mRate.x, state->mRate.y, state->mRate.z, 0.0f};
            stepVectorTrack(&p, &state->mRotation[cur], &state->mRotation[prev], &rate,
                            mParticleBlock.u32At(ForceParticleBlock::kRotationTrack), 1.0f);
            state->mRotation[cur].w = 0.0f;
            state->mRate = {rate.x, rate.y, rate.z, 0.0f};
        } else {
            // Without rotation the previous angles still have to be carried over, or the current
            // half would keep stale values and the blend would jump.
            state->mRotation[cur] = state->mRotation[prev];
        }
        refreshDirection(p, placesBothHalves());
    }
    // Must see the position already moved for this step, and must run once per step: each call
    // pushes one entry and so sets how far the tail lags.
    if (void* area = lineAreaOf(p))
        ForceLineHistory(area, forceLinePointCount(p.mPointCount))
            .step(p.currentHalf(), p.mPos[p.currentHalf()]);
    return true;
}

bool cParticleGeneratorForce::updateParticles() {
    return stepKindParticles<ForceParticle>(*this, [this](ForceParticle& p) { return updateParticle(p); });
}

void cParticleGeneratorForce::postUpdate() {
    cParticleGenerator::postUpdate();
    for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext)
        refreshDirection(static_cast<ForceParticle&>(*r), true);
}

// Changes only the winds, not the particles, so it can run several times between updates. With a
// fraction of 0.25, a size going from 2 to 4 is used as 2.5.
void cParticleGeneratorForce::animate() {
    const f32 t = mTimeFraction;
    for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
        auto& p = static_cast<ForceParticle&>(*r);
        uGrassWind* wind = windOf(p);
        if (wind == nullptr)
            continue; // freed by the next update
        const u32 cur = p.currentHalf();
        const u32 prev = p.previousHalf();
        switch (static_cast<ForceWindType>(p.mWindType)) {
        case ForceWindType::Point:
            // The casts in this switch hold because mWindType is the same byte makeWind chose the
            // unit's class by.
            static_cast<uGrassWindPoint*>(wind)->mPoint = fog::xyz(forcePointAt(p, t));
            break;
        case ForceWindType::Direction:
            if (ForceDirectionState* state = directionStateOf(p)) {
                const Vector3 d = fog::xyz(fog::lerp(state->mDirection[prev], state->mDirection[cur], t));
                const Vector3 angles = fog::xyz(fog::lerp(state->mRotation[prev], state->mRotation[cur], t));
                const f32 size = p.mScalarB[prev] + (p.mScalarB[cur] - p.mScalarB[prev]) * t;
                Matrix44 m;
                buildParticleMatrix(*this, m, p.mFrameFlags, angles, d, size);
                Vector4 a;
                axisUnitVector(a, (mDrawBits >> fog::kAxisShift) & fog::kFieldMask);
                // Multiplies the axis as a row vector by the matrix's upper 3x3, leaving
                // translation out. An axis of (0, 0, 1) simply picks row 2. The result is not
                // normalised, so any scale in the matrix stays in the wind's length.
                const auto column = [&](u32 c) {
                    return a.x * m.m[0][c] + a.y * m.m[1][c] + a.z * m.m[2][c];
                };
                static_cast<uGrassWindDirection*>(wind)->mDirection = {column(0), column(1), column(2), 0.0f};
            }
            break;
        case ForceWindType::Line:
            if (void* area = lineAreaOf(p)) {
                const ForceLineHistory history(area, forceLinePointCount(p.mPointCount));
                auto* line = static_cast<uGrassWindLine*>(wind);
                line->mHeadPoint = fog::xyz(history.head(prev, cur, p.mPos[prev], p.mPos[cur], t));
                line->mTailPoint = fog::xyz(history.tail(prev, cur, p.mPos[prev], p.mPos[cur], t));
            }
            break;
        }
        // Birth leaves the unit's group alone; it is written here with the place, for every type.
        wind->mWindGroup = p.mWindGroup;
    }
}
