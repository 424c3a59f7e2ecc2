#include "engine/effect/kinds/light_shaft_generator.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/particle_orientation.h"
#include "engine/effect/draw/view_copies.h"
#include "engine/effect/kinds/adhesion_generator.h"
#include "engine/effect/kinds/billboard_draw.h"
#include "engine/effect/kinds/light_shaft_slices.h"
#include "engine/effect/kinds/light_shaft_unit_params.h"
#include "engine/effect/kinds/point_generator.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/effect/unit/synchro_lights.h"
#include "engine/render/effect/effect_system.h"

#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(cParticleGeneratorLightShaft)

namespace light_shaft_generator {

// The pass the viewports draw units in: the slices are drawn there for this element.
constexpr u32 kScenePass = 1;
constexpr u32 kHookMask = 0xFu;
// Of cParticleGenerator::mGenFlags: the particles own their units (from the block's mode word).
constexpr u32 kGenOwnsUnits = 1u << 10;
// Of cParticleGenerator::mDrawBits: Euler order, beam axis and facing axis.
constexpr u32 kOrderShift = 16;
constexpr u32 kAxisShift = 20;
constexpr u32 kFacingShift = 24;
constexpr u32 kCodeMask = 0xFu;
constexpr u32 kNoFacingAxis = 6;
constexpr u16 kOrientationTemplate = static_cast<u16>(cParticleGenerator::kStateMirrored);
// Frame flags: the colour follows the life record's fade value; a value changed this step.
constexpr u16 kFrameRescaleColor = 0x40;
constexpr u16 kChangedBit = 0x1000;

Vector4 lerp4(const Vector4& a, const Vector4& b, f32 t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

Vector3 xyz(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

bool hookOn(const cParticleGenerator& gen) {
    return (gen.mParticleBlock.u32At(LightShaftKindBlock::kModeWord) & kHookMask) != 0 &&
           gen.mpOwner != nullptr;
}

// The particle's matrix from its current halves, without translation.
Matrix44& currentMatrix(const cParticleGenerator& gen, const ParticleRecord& record, Matrix44& out) {
    const auto& p = static_cast<const ShaftParticle&>(record);
    const u32 cur = p.currentHalf();
    return buildParticleMatrix(gen, out, p.mFrameFlags, xyz(p.mRotation[cur]), xyz(p.mDirection[cur]),
                               p.mScalarB[cur]);
}

// The particle's matrix at the frame's fraction, and its size there.
Matrix44 lerpMatrix(const cParticleGenerator& gen, const ShaftParticle& p, f32 t, f32& size) {
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();
    size = p.mScalarB[prev] + (p.mScalarB[cur] - p.mScalarB[prev]) * t;
    Matrix44 m;
    buildParticleMatrix(gen, m, p.mFrameFlags, xyz(lerp4(p.mRotation[prev], p.mRotation[cur], t)),
                        xyz(lerp4(p.mDirection[prev], p.mDirection[cur], t)), size);
    return m;
}

// The pattern cell the particle shows at the frame's fraction; empty without a bound pattern.
EffectDataView shaftCell(const cParticleGenerator& gen, const ShaftParticle& p) {
    if ((p.mParticleState & kParticleStatePatternBound) == 0)
        return {};
    const rEffectAnim* anim = gen.mpElementInfo != nullptr ? gen.mpElementInfo->mpEffectAnim : nullptr;
    // The reader keeps pattern and cell inside the animation's body, else reads cell 0.
    return getPatternCell(anim, p.mPattern, p, p.mPatternFrame, gen.mTimeFraction);
}

// A cell's first 8 bytes: its corner and size in texels; zero without a cell.
ShaftCell texelCell(EffectDataView cell) {
    if (!cell.has(0, sizeof(ShaftCell)))
        return {};
    return {cell.u16At(0), cell.u16At(2), cell.u16At(4), cell.u16At(6)};
}

} // namespace light_shaft_generator

namespace lsg = light_shaft_generator;

bool cParticleGeneratorLightShaft::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    return cParticleGenerator::init(owner, elementIndex, chainPosition) &&
           setRecordLayout(sizeof(ShaftParticle), 0);
}

bool cParticleGeneratorLightShaft::unitMode() const {
    return (mGenFlags & lsg::kGenOwnsUnits) != 0;
}

void cParticleGeneratorLightShaft::start() {
    using namespace LightShaftKindBlock;
    cParticleGenerator::start();
    // The axis word as the strip kinds' motion axis word: order, beam axis, facing axis.
    const u32 word = mParticleBlock.u32At(LightShaftBlock::kAxisWord);
    const u32 axis = word & lsg::kCodeMask;
    const u32 order = (word >> 4) & lsg::kCodeMask;
    const u32 facing = (word >> 8) & lsg::kCodeMask;
    mDrawBits = (mDrawBits & ~(0xFFFu << lsg::kOrderShift)) | (order << lsg::kOrderShift) |
                (axis << lsg::kAxisShift) | (facing << lsg::kFacingShift);
    if (facing != lsg::kNoFacingAxis)
        mFrameFlagsTemplate |= lsg::kOrientationTemplate;

    if (unitMode()) {
        mDrawCode = LightShaftDrawCode::kUnits;
    } else {
        mDrawPassMask |= lsg::kScenePass;
        mDrawCode = attachDirection() ? LightShaftDrawCode::kSlicesDirected : LightShaftDrawCode::kSlices;
    }
    mColorMode = mParticleBlock.u8At(kColorPickMode);
    mColorA0 = mParticleBlock.u32At(kColorA0);
    mColorA1 = mParticleBlock.u32At(kColorA1);
}

void cParticleGeneratorLightShaft::shiftOrigin(const Vector3& offset) {
    cParticleGenerator::shiftOrigin(offset);
    shiftParticles(offset);
}

void cParticleGeneratorLightShaft::postUpdate() {
    cParticleGenerator::postUpdate();
    copyDirectionToRecord();
}

void cParticleGeneratorLightShaft::setParticleDirection(const ShaftParticle& p) {
    if (mExtraPointSize < sizeof(ParticleDirection))
        return;
    Matrix44 m;
    lsg::currentMatrix(*this, p, m);
    setExtraPoint(p, m);
}

bool cParticleGeneratorLightShaft::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    using namespace LightShaftKindBlock;
    if (!cParticleGenerator::initParticle(particle, params))
        return false;
    auto& p = static_cast<ShaftParticle&>(particle);

    PatternSetup pattern{};
    initPatternAnim(&p, pattern);
    const FramePatternTable table = patternTable();
    applyPatternParamsIfBound({&p.mPattern, p.mPatternFrame, &p.mPatternRandom, &p.mParticleState}, &table,
                              pattern, pattern.mFlags & 0xFFFFu);
    packParticleKey(p, mParticleBlock.u8At(kBlendCode), pattern.mFlags, mPacketFlags);
    initScalarTrackA(&p);

    const u32 track = mParticleBlock.u16At(kColorTrack);
    p.mColorRandom = 0;
    if (track != 0) {
        const u32 r = colourTrackRandom(mCounterB);
        p.mBaseColor = evalColourTrack(*this, p, track, r);
        if (!KeyTrack::at(mParticleBlock, track).evaluatedAtBirth())
            p.mParticleState |= kShaftColorTrack;
        p.mColorRandom = static_cast<u16>(r);
    } else {
        pickColorA(p.mBaseColor);
    }
    u32 scaled = 0;
    scaleColorByType(*this, scaled, p.mBaseColor, params.mWeight);
    setBothHalves(p.mColor, scaled);

    initScalarTrackB(&p, 0.0f);
    initMotionB(p, p.mRotation, &p.mRotationVelocity, mParticleBlock.from(kAngleRanges),
                mParticleBlock.from(kVelocityRanges), mParticleBlock.u32At(LightShaftBlock::kVectorWord));
    setBothHalves(p.mDirection, motionDirectionOf(p));
    setParticleDirection(p);

    if (lsg::hookOn(*this)) {
        const u32 cur = p.currentHalf();
        mpOwner->particleHook(this, &p.mColor[cur], 1, &p.mScalarA8[cur]);
        p.mColor[cur ^ 1u] = p.mColor[cur];
        p.mScalarA8[cur ^ 1u] = p.mScalarA8[cur];
    }
    if (mDrawCode != LightShaftDrawCode::kUnits)
        randomizeTextureIndex(&p);
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

bool cParticleGeneratorLightShaft::stepShaft(ShaftParticle& p) {
    const u32 cur = p.currentHalf();
    const u32 prev = p.previousHalf();
    if ((p.mParticleState & kParticleStatePatternBound) != 0) {
        if (!updatePatternAnim(&p, &p.mPattern, p.mPatternRandom))
            return false;
        p.mPatternFrame[cur] = p.mPattern.mPosition;
    }
    updateScalarTrackA(&p);
    if ((p.mParticleState & kShaftColorTrack) != 0)
        p.mBaseColor =
            evalColourTrack(*this, p, mParticleBlock.u16At(LightShaftKindBlock::kColorTrack), p.mColorRandom);
    p.mColor[cur] = p.mBaseColor;
    if ((p.mFrameFlags & lsg::kFrameRescaleColor) != 0)
        scaleColorByType(*this, p.mColor[cur], p.mBaseColor, particleLifeValue(*this, p));

    if ((p.mParticleState & (kStateScalarBIntegrates | kStateScalarBAnimated)) != 0 &&
        !updateScalarTrackB(&p, 0.0f))
        return false;
    if ((p.mParticleState & (kStateVectorIntegrates | kStateVectorFromTrack)) != 0)
        updateVectorTrack(&p, p.mRotation, &p.mRotationVelocity,
                          mParticleBlock.u32At(LightShaftBlock::kVectorWord),
                          mParticleBlock.f32At(LightShaftBlock::kVectorParam));
    else
        p.mRotation[cur] = p.mRotation[prev];

    p.mDirection[cur] = motionDirectionOf(p);
    if (placesBothHalves()) {
        p.mDirection[prev] = p.mDirection[cur];
        p.mFrameFlags |= lsg::kChangedBit;
    }
    return true;
}

bool cParticleGeneratorLightShaft::updateParticles() {
    if (!cParticleGenerator::updateParticles())
        return false;
    u32 kept = 0;
    for (ParticleRecord* r = mpActiveHead; r != nullptr;) {
        if (stepShaft(static_cast<ShaftParticle&>(*r))) {
            ++kept;
            r = r->mpNext;
        } else {
            r = freeParticle(r);
        }
    }
    mLiveCount = static_cast<u16>(kept);
    if (lsg::hookOn(*this)) {
        for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
            auto& p = static_cast<ShaftParticle&>(*r);
            const u32 cur = p.currentHalf();
            mpOwner->particleHook(this, &p.mColor[cur], 1, &p.mScalarA8[cur]);
        }
    }
    if (mExtraPointSize != 0 && mpActiveHead != nullptr)
        cParticleGeneratorPoint::transformPoints(*this, &lsg::currentMatrix);
    return true;
}

// ---- unit mode ----

uSynchroLightShaft* cParticleGeneratorLightShaft::getShaftUnit(ShaftParticle& p) {
    if (p.isAttachedUnitAlive())
        return static_cast<uSynchroLightShaft*>(p.mpUnit);
    sUnit* units = sUnit::mpInstance;
    if (units == nullptr || mpOwner == nullptr)
        return nullptr;
    auto* unit = new uSynchroLightShaft(mpOwner);
    if (!units->addWithGroupOf(shaftUnitMoveLine(mpOwner->isEventMode()), unit, mpOwner)) {
        delete unit; // nothing else holds it
        return nullptr;
    }
    unit->setCookieTexture(mpElementInfo != nullptr ? mpElementInfo->mpTexture[0] : nullptr);
    p.attachUnit(unit);
    return unit;
}

void cParticleGeneratorLightShaft::writeUnit(uSynchroLightShaft& unit, const ShaftParticle& p) {
    const f32 t = mTimeFraction;
    const s32 t256 = static_cast<s32>(mTimeFraction8);
    ShaftUnitInputs in;
    in.mColor = billboardLerpColor(p.mColor[p.previousHalf()], p.mColor[p.currentHalf()], t256);
    in.mIntensity88 = lerpFixedPair(p, t256);
    in.mFrame = lsg::lerpMatrix(*this, p, t, in.mSize);
    Vector4 at;
    p.lerpVectorA(at, t);
    in.mPosition = lsg::xyz(at);
    in.mRegion = patternCellRect(lsg::shaftCell(*this, p));
    applyShaftUnitParams(unit, shaftUnitParams(readShaftSliceParams(mParticleBlock), in));

    unit.setDrawState(static_cast<u16>(mpOwner->getDrawMode()), static_cast<u16>(mpOwner->getDrawView()));
    linkCullingOf(unit.mLink, *this);
}

void cParticleGeneratorLightShaft::animate() {
    if (mDrawCode != LightShaftDrawCode::kUnits)
        return;
    for (ParticleRecord* r = mpActiveHead; r != nullptr;) {
        auto& p = static_cast<ShaftParticle&>(*r);
        uSynchroLightShaft* unit = getShaftUnit(p);
        if (unit == nullptr) {
            r = freeParticle(r);
            continue;
        }
        r = r->mpNext;
        writeUnit(*unit, p);
    }
}

// ---- slice mode ----

void cParticleGeneratorLightShaft::draw(cDraw* view, u32 alpha, void*) {
    if (mDrawCode == LightShaftDrawCode::kSlices) {
        drawSlices(view, alpha, nullptr);
    } else if (mDrawCode == LightShaftDrawCode::kSlicesDirected) {
        DrawMaterial material;
        if (copyDrawMaterial(*this, material, nullptr))
            drawSlices(view, alpha, &material);
    }
}

void cParticleGeneratorLightShaft::drawSlices(cDraw* view, u32 alpha8, const DrawMaterial* material) {
    const ShaftSliceParams params = readShaftSliceParams(mParticleBlock);
    if (view == nullptr || params.mCount == 0)
        return;
    cPrim* batch = beginParticleBatch(view, *this);
    if (batch == nullptr)
        return;
    const s32 depth = attachDrawExtras(*this, view, *batch);
    const u32 lod = static_cast<u32>(calcDrawLod(view));
    setupDrawPacket(*batch, view);

    const f32 t = mTimeFraction;
    const s32 t256 = static_cast<s32>(mTimeFraction8);
    const u16 blockWord = static_cast<u16>(mParticleBlock.u32At(LightShaftBlock::kPacketWord));
    const BillboardFadeState fade = billboardBeginFade(*this, view, material, static_cast<s32>(alpha8), t);
    const bool positionBlock = material != nullptr && (material->mFlags & kDrawMaterialOcclusionPoint) != 0;

    for (ParticleRecord* r = ParticleRecord::firstForLod(mpActiveHead, lod); r != nullptr;) {
        const auto& p = static_cast<const ShaftParticle&>(*r);
        r = r->nextForLod(lod);
        Vector4 at;
        p.lerpVectorA(at, t);
        const s32 a = billboardParticleAlpha(*this, fade, p, at, static_cast<s32>(alpha8), t);
        ShaftSliceDraw beam;
        beam.mColor = billboardScaleAlpha(
            billboardLerpColor(p.mColor[p.previousHalf()], p.mColor[p.currentHalf()], t256), a);
        if ((beam.mColor >> 24) == 0)
            continue;
        beam.mIntensity88 = lerpFixedPair(p, t256);
        beam.mFrame = lsg::lerpMatrix(*this, p, t, beam.mSize);
        beam.mFrame.m[3][0] = at.x;
        beam.mFrame.m[3][1] = at.y;
        beam.mFrame.m[3][2] = at.z;
        beam.mFrame.m[3][3] = 1.0f;
        beam.mCell = lsg::texelCell(lsg::shaftCell(*this, p));
        beam.mKey[0] = p.mDrawKey[0];
        beam.mKey[1] = p.mDrawKey[1];
        beam.mBlockWord = blockWord;
        beam.mTextureIndex = p.mTexIndex;
        beam.mDepthKey = depth;
        if (positionBlock)
            setParticleOcclusionPoint(view, *batch, at, material->mOcclusionRadius);
        drawShaftSlices(view, *batch, params, beam);
    }
}
