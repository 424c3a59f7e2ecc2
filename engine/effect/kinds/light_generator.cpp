#include "engine/effect/kinds/light_generator.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/particle_orientation.h"
#include "engine/effect/kinds/adhesion_generator.h"
#include "engine/effect/kinds/kind_particle_steps.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/effect/unit/synchro_lights.h"
#include "engine/render/effect/effect_system.h"

#include <bit>
#include <cstring>

DV_DEFINE_CLASS(cParticleGeneratorLight)

namespace light_generator {

// Fields of mDrawBits the spot orientation word sets.
constexpr u32 kOrderShift = 16;
constexpr u32 kAxisShift = 20;
constexpr u32 kFacingShift = 24;
constexpr u32 kFieldMask = 0xFu;
constexpr u32 kNoFacing = 6;
constexpr u16 kOrientationFlag = 1u << 14;
// Frame flag: the colour follows the particle's life value.
constexpr u16 kFrameRescaleColor = 0x40;
constexpr u32 kStateScalarBSteps =
    cParticleGenerator::kStateScalarBIntegrates | cParticleGenerator::kStateScalarBAnimated;
constexpr u32 kStateRotationSteps =
    cParticleGenerator::kStateVectorIntegrates | cParticleGenerator::kStateVectorFromTrack;

u32 withField(u32 bits, u32 shift, u32 value) {
    return (bits & ~(kFieldMask << shift)) | ((value & kFieldMask) << shift);
}

f32 ranged(u32& counter, f32 base, f32 range) {
    return EffectRandomTable::nextFloat(counter) * range + base;
}

f32 lerp(const f32 (&pair)[2], u32 prev, u32 cur, f32 t) {
    return pair[prev] + (pair[cur] - pair[prev]) * t;
}

Vector4 lerp4(const Vector4& a, const Vector4& b, f32 t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

Vector3 xyz(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

// The light colour of `rgba` taken through the generator's colour scaling at `factor`.
Vector4 scaledLightColor(const cParticleGenerator& gen, u32 rgba, f32 factor, f32 scalarA) {
    u32 scaled = 0;
    scaleColorByType(gen, scaled, rgba, factor);
    return calcLightColor(scaled, scalarA);
}

} // namespace light_generator

namespace lg = light_generator;

bool cParticleGeneratorLight::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    if (!cParticleGenerator::init(owner, elementIndex, chainPosition))
        return false;
    return setRecordLayout(sizeof(LightParticle), isSpotElement() ? sizeof(LightSpotBlock) : 0);
}

bool cParticleGeneratorLight::isSpotElement() const {
    const u32 type = (mParticleBlock.u32At(LightParticleBlock::kTypeWord) >> 8) & 0xFu;
    return isSpotLightType(static_cast<u8>(type));
}

LightSpotBlock& cParticleGeneratorLight::spotBlock(LightParticle& p) const {
    return *reinterpret_cast<LightSpotBlock*>(reinterpret_cast<u8*>(&p) + mRecordSize);
}

void cParticleGeneratorLight::start() {
    cParticleGenerator::start();
    if (isSpotElement()) {
        const u32 word = mParticleBlock.u32At(LightParticleBlock::kSpotOrientation);
        u32 bits = lg::withField(mDrawBits, lg::kOrderShift, word >> 4);
        bits = lg::withField(bits, lg::kAxisShift, word);
        mDrawBits = lg::withField(bits, lg::kFacingShift, word >> 8);
        if (((word >> 8) & lg::kFieldMask) != lg::kNoFacing)
            mFrameFlagsTemplate |= lg::kOrientationFlag;
    }
    mDrawCode = ParticleDrawCode::kLight;
    mColorMode = mParticleBlock.u8At(LightParticleBlock::kTypeWord);
    mColorA0 = mParticleBlock.u32At(LightParticleBlock::kColorPairA);
    mColorA1 = mParticleBlock.u32At(LightParticleBlock::kColorPairA + 4);
}

void cParticleGeneratorLight::shiftOrigin(const Vector3& offset) {
    cParticleGenerator::shiftOrigin(offset);
    shiftParticles(offset);
}

bool cParticleGeneratorLight::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    namespace B = LightParticleBlock;
    if (!cParticleGenerator::initParticle(particle, params))
        return false;
    auto& p = static_cast<LightParticle&>(particle);

    const LightSettings settings =
        lightSettingsFromBlock(mParticleBlock.u32At(B::kSettings), mParticleBlock.u32At(B::kTypeWord));
    p.mLightType = settings.mType;
    p.mLightMode = settings.mMode;
    p.mLightFlags = settings.mFlags;
    p.mBalance = settings.mBalance;

    initScalarTrackA(&p);
    p.mColorRaw = birthColour(*this, p, mParticleBlock.u16At(B::kColorTrack), p.mColorKey,
                              LightParticle::kStateColorTrack, false);
    p.mColor[0] = p.mColor[1] = lg::scaledLightColor(*this, p.mColorRaw, params.mWeight, p.mScalarA);

    const f32 s = initScalarTrackB(&p, 0.0f);
    p.mNear = lg::ranged(mCounterB, mParticleBlock.f32At(B::kNear), mParticleBlock.f32At(B::kNear + 4));
    p.mFar = lg::ranged(mCounterB, mParticleBlock.f32At(B::kFar), mParticleBlock.f32At(B::kFar + 4));
    p.mNearRate =
        lg::ranged(mCounterB, mParticleBlock.f32At(B::kNearRate), mParticleBlock.f32At(B::kNearRate + 4));
    p.mFarRate =
        lg::ranged(mCounterB, mParticleBlock.f32At(B::kFarRate), mParticleBlock.f32At(B::kFarRate + 4));
    p.mScaledNear[0] = p.mScaledNear[1] = mWorldScale * s * p.mNear;
    p.mScaledFar[0] = p.mScaledFar[1] = mWorldScale * s * p.mFar;
    if (p.mNearRate != 0.0f || p.mFarRate != 0.0f)
        p.mParticleState |= LightParticle::kStateRadiiChange;

    if (isSpotElement() && mStride >= mRecordSize + sizeof(LightSpotBlock)) {
        LightSpotBlock& spot = spotBlock(p);
        Vector4 rotation{};
        initMotionA(p, rotation, spot.mRotationSpeed, mParticleBlock.from(B::kSpotRotation),
                    mParticleBlock.from(B::kSpotRotationSpeed), mParticleBlock.u16At(B::kSpotRotationTrack));
        spot.mRotation[0] = spot.mRotation[1] = rotation;
        spot.mDirection[0] = spot.mDirection[1] = motionDirectionOf(p);
        spot.mInner[0] = spot.mInner[1] = lg::ranged(mCounterB, mParticleBlock.f32At(B::kInnerCone),
                                                     mParticleBlock.f32At(B::kInnerCone + 4));
        spot.mInnerRate = lg::ranged(mCounterB, mParticleBlock.f32At(B::kInnerConeRate),
                                     mParticleBlock.f32At(B::kInnerConeRate + 4));
        spot.mOuter[0] = spot.mOuter[1] = lg::ranged(mCounterB, mParticleBlock.f32At(B::kOuterCone),
                                                     mParticleBlock.f32At(B::kOuterCone + 4));
        spot.mOuterRate = lg::ranged(mCounterB, mParticleBlock.f32At(B::kOuterConeRate),
                                     mParticleBlock.f32At(B::kOuterConeRate + 4));
        spot.mPad0 = spot.mPad1 = 0;
        if (spot.mInnerRate != 0.0f || spot.mOuterRate != 0.0f)
            p.mParticleState |= LightParticle::kStateConeChange;
    }
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

bool cParticleGeneratorLight::updateParticle(LightParticle& p) {
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();
    updateScalarTrackA(&p);
    if ((p.mParticleState & LightParticle::kStateColorTrack) != 0)
        p.mColorRaw =
            evalColourTrack(*this, p, mParticleBlock.u16At(LightParticleBlock::kColorTrack), p.mColorKey);
    if ((p.mFrameFlags & lg::kFrameRescaleColor) != 0)
        p.mColor[cur] = lg::scaledLightColor(*this, p.mColorRaw, particleLifeValue(*this, p), p.mScalarA);
    else
        p.mColor[cur] = calcLightColor(p.mColorRaw, p.mScalarA);
    if ((p.mParticleState & lg::kStateScalarBSteps) != 0 && !updateScalarTrackB(&p, 0.0f))
        return false;
    if (!p.stepRadii())
        return false;
    const f32 m = p.mScalarB[cur] * mWorldScale;
    p.mScaledNear[cur] = p.mNear * m;
    p.mScaledFar[cur] = p.mFar * m;

    if (isSpotElement() && mStride >= mRecordSize + sizeof(LightSpotBlock)) {
        LightSpotBlock& spot = spotBlock(p);
        if ((p.mParticleState & lg::kStateRotationSteps) != 0) {
            Vector3 speed = lg::xyz(spot.mRotationSpeed);
            updateVectorTrack(&p, spot.mRotation, &speed,
                              mParticleBlock.u16At(LightParticleBlock::kSpotRotationTrack), 1.0f);
            spot.mRotationSpeed = {speed.x, speed.y, speed.z, 0.0f};
        }
        spot.mDirection[cur] = motionDirectionOf(p);
        if (placesBothHalves())
            spot.mDirection[prev] = spot.mDirection[cur];
        if ((p.mParticleState & LightParticle::kStateConeChange) != 0)
            spot.stepConeAngles(prev, cur);
    }
    return true;
}

bool cParticleGeneratorLight::updateParticles() {
    return stepKindParticles<LightParticle>(*this, [this](LightParticle& p) { return updateParticle(p); });
}

void cParticleGeneratorLight::postUpdate() {
    cParticleGenerator::postUpdate();
    if (!isSpotElement() || mStride < mRecordSize + sizeof(LightSpotBlock))
        return;
    for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
        auto& p = static_cast<LightParticle&>(*r);
        LightSpotBlock& spot = spotBlock(p);
        spot.mDirection[0] = spot.mDirection[1] = motionDirectionOf(p);
    }
}

uLight* cParticleGeneratorLight::getLightUnit(LightParticle& p) {
    if (p.isAttachedUnitAlive())
        return static_cast<uLight*>(p.mpUnit);
    sUnit* units = sUnit::mpInstance;
    if (units == nullptr || mpOwner == nullptr)
        return nullptr;
    uLight* unit = nullptr;
    if (isSpotLightType(p.mLightType))
        unit = new uSynchroSpotLight(mpOwner);
    else
        unit = new uSynchroPointLight(mpOwner);
    if (unit == nullptr)
        return nullptr;
    const u32 line =
        mpOwner->isEventMode() ? sEffect::getEventSpawnedUnitMoveLine() : sEffect::getSpawnedUnitMoveLine();
    if (!units->addWithGroupOf(line, unit, mpOwner)) {
        delete unit; // nothing else holds it
        return nullptr;
    }
    // Copied as they stand: what they mean is the light's.
    unit->ShadowGroup0 = std::bit_cast<f32>(mParticleBlock.u32At(LightParticleBlock::kUnitParam0));
    unit->ShadowGroup1 = std::bit_cast<f32>(mParticleBlock.u32At(LightParticleBlock::kUnitParam1));
    p.attachUnit(unit);
    return unit;
}

void cParticleGeneratorLight::writeUnit(LightParticle& p, uLight& unit) {
    const f32 t = mTimeFraction;
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();
    Vector4 at;
    p.lerpVectorA(at, t);

    unit.setAttr(p.mLightFlags);
    unit.mBalance = p.mBalance;
    unit.mMode = p.mLightMode;
    unit.mGroup = mLightValue;
    const Vector4 colour = lg::lerp4(p.mColor[prev], p.mColor[cur], t);
    Vector3 filtered;
    mpOwner->modifyParticlePosition(filtered, this, &at, lg::xyz(colour));
    unit.mColor = {filtered.x, filtered.y, filtered.z, 0.0f};
    unit.setPriority(mpOwner->getLightPriority());

    const Vector4 position{at.x, at.y, at.z, 0.0f};
    const LightRange range =
        lightRange(lg::lerp(p.mScaledNear, prev, cur, t), lg::lerp(p.mScaledFar, prev, cur, t));
    SynchroLink* link = nullptr;
    if (auto* spot = dynamic_cast<uSynchroSpotLight*>(&unit)) {
        spot->mPos = position;
        spot->mStart = range.mStart;
        spot->mEnd = range.mEnd;
        if (mStride >= mRecordSize + sizeof(LightSpotBlock)) {
            LightSpotBlock& block = spotBlock(p);
            spot->mCone = lg::lerp(block.mInner, prev, cur, t);
            spot->mSpread = lg::lerp(block.mOuter, prev, cur, t);
            Matrix44 m;
            buildParticleMatrix(*this, m, p.mFrameFlags,
                                lg::xyz(lg::lerp4(block.mRotation[prev], block.mRotation[cur], t)),
                                lg::xyz(lg::lerp4(block.mDirection[prev], block.mDirection[cur], t)),
                                lg::lerp(p.mScalarB, prev, cur, t));
            Vector4 axis;
            axisUnitVector(axis, (mDrawBits >> lg::kAxisShift) & lg::kFieldMask);
            const Vector3 dir = normalised(rowTimes(lg::xyz(axis), m, false));
            spot->mDir = {dir.x, dir.y, dir.z, 0.0f};
        }
        spot->mFalloff = 1.0f;
        spot->setDrawState(static_cast<u16>(mpOwner->getDrawMode()),
                           static_cast<u16>(mpOwner->getLightViewMask()));
        link = &spot->mLink;
    } else if (auto* point = dynamic_cast<uSynchroPointLight*>(&unit)) {
        point->mPos = position;
        point->mStart = range.mStart;
        point->mEnd = range.mEnd;
        point->setDrawState(static_cast<u16>(mpOwner->getDrawMode()),
                            static_cast<u16>(mpOwner->getLightViewMask()));
        link = &point->mLink;
    }
    if (link != nullptr)
        linkCullingOf(*link, *this);
}

void cParticleGeneratorLight::animate() {
    for (ParticleRecord* r = mpActiveHead; r != nullptr;) {
        auto& p = static_cast<LightParticle&>(*r);
        uLight* unit = getLightUnit(p);
        if (unit == nullptr) {
            r = freeParticle(r);
            continue;
        }
        r = r->mpNext;
        if (r != nullptr)
            __builtin_prefetch(r);
        writeUnit(p, *unit);
    }
}
