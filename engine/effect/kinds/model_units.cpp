// The model kind's unit mode: every particle owns a model unit on the effect system's spawned-unit
// line, made at the first animate after the particle's birth (and again when something else ended
// it), and fed each frame with the particle's transform, shown part, transparency, colour and the
// owning effect's draw settings. The unit system moves and draws it; the generator draws nothing.
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/particle_orientation.h"
#include "engine/effect/kinds/adhesion_generator.h"
#include "engine/effect/kinds/model_generator.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/effect/unit/synchro_model.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/view_system_hooks.h"
#include "engine/render/material/material.h"

#include <algorithm>
#include <cmath>

namespace model_units {

constexpr f32 kMinLength = 1.1920929e-7f;
constexpr s64 kPriorityBiasLimit = uBaseModel::kPriorityBiasLimit;
constexpr u32 kMaxLightShift = 25; // uBaseModel::mRenderAttr bits 25-28
constexpr u32 kMaxLightMask = 0xFu;
constexpr u32 kDefaultModelLights = 8;
// Bits of the particle block's part word that become a unit's draw-mode bits.
constexpr u32 kPartWordDrawBit20 = 1u << 20;
constexpr u32 kPartWordDrawBit21 = 1u << 21;

Vector4 lerp4(const Vector4& a, const Vector4& b, f32 t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

// The unit's draw mode from the owner's and the element's part word.
u16 unitDrawMode(u32 ownerMode, u32 partWord) {
    u32 mode = ownerMode & 0xFFFFu;
    if ((partWord & kPartWordDrawBit20) != 0)
        mode |= 0x8u;
    if ((partWord & kPartWordDrawBit21) != 0)
        mode |= 0x200u;
    if ((partWord & ModelParticleBlock::kUnitDrawBit2) != 0)
        mode |= 0x4u;
    if ((partWord & ModelParticleBlock::kUnitDrawBit8) != 0)
        mode |= 0x100u;
    return static_cast<u16>(mode);
}

} // namespace model_units

namespace mu = model_units;

uSynchroModel* cParticleGeneratorModel::getSynchroModel(ModelParticle& p) {
    if (p.isAttachedUnitAlive())
        return static_cast<uSynchroModel*>(p.mpUnit);
    sUnit* units = sUnit::mpInstance;
    if (units == nullptr || mpOwner == nullptr)
        return nullptr;
    auto* unit = new uSynchroModel(mpOwner);
    if (unit == nullptr)
        return nullptr;
    const u32 line =
        mpOwner->isEventMode() ? sEffect::getEventSpawnedUnitMoveLine() : sEffect::getSpawnedUnitMoveLine();
    if (!units->addWithGroupOf(line, unit, mpOwner)) {
        delete unit; // nothing else holds it
        return nullptr;
    }
    unit->setModel(model());
    unit->mLightGroup = block().lightGroup();
    const ViewSystemHooks* hooks = viewSystemHooks();
    const u32 lights =
        (hooks != nullptr ? hooks->primModelLightLimit() : mu::kDefaultModelLights) & mu::kMaxLightMask;
    unit->mRenderAttr =
        (unit->mRenderAttr & ~(mu::kMaxLightMask << mu::kMaxLightShift)) | (lights << mu::kMaxLightShift);
    unit->mMirrored = (mRecordInitFlags & kStateMirrored) != 0 ? 1 : 0;
    // The first feed writes the part and the colour.
    p.mParticleState |= ModelParticle::kPartChanged | ModelParticle::kColorChanged;
    p.attachUnit(unit);
    return unit;
}

void cParticleGeneratorModel::animateUnits() {
    const rModel* shown = model();
    const u32 count = shown != nullptr ? shown->mPrimitiveNum : 0;
    const ModelParticleBlock element = block();
    const f32 t = mTimeFraction;
    const s32 weight = static_cast<s32>(mTimeFraction8);
    for (ParticleRecord* r = mpActiveHead; r != nullptr;) {
        auto& p = static_cast<ModelParticle&>(*r);
        uSynchroModel* unit = getSynchroModel(p);
        if (unit == nullptr) {
            r = freeParticle(r);
            continue;
        }
        r = r->mpNext;
        if (r != nullptr)
            __builtin_prefetch(r);

        Vector4 at;
        p.lerpVectorA(at, t);
        unit->mPos = {at.x, at.y, at.z, 0.0f};

        Vector4 size;
        p.lerpScaledSizeVector(size, t);
        const Vector4 rotation = mu::lerp4(p.mRotation[p.previousHalf()], p.mRotation[p.currentHalf()], t);
        const Vector4 direction = mu::lerp4(p.mDirection[p.previousHalf()], p.mDirection[p.currentHalf()], t);
        Matrix44 m;
        buildModelParticleMatrix(*this, m, p.mFrameFlags, Vector3{rotation.x, rotation.y, rotation.z, 0.0f},
                                 Vector3{direction.x, direction.y, direction.z, 0.0f},
                                 Vector3{size.x, size.y, size.z, 0.0f});
        f32 scale[3];
        for (u32 row = 0; row < 3; ++row) {
            const Vector4 v = matrixRow(m, row);
            const f32 len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
            scale[row] = len;
            // A row shorter than epsilon is kept as it is for the rotation.
            if (len >= mu::kMinLength)
                setMatrixRow(m, row, Vector4{v.x / len, v.y / len, v.z / len, v.w / len});
        }
        unit->mScale = {scale[0], scale[1], scale[2], 0.0f};
        unit->mQuat = rotationQuaternion(m);

        if ((p.mParticleState & ModelParticle::kPartChanged) != 0) {
            // As the generator picks the primitive: a frame a bad step or track left NaN or huge
            // must not reach an integer conversion.
            const u32 shownPart = model_generator::partOfFrame(p.mPartFrame);
            // The unit keeps bits for the first kPartsBits parts numbers only.
            const u32 parts = std::min(count, uBaseModel::kPartsBits);
            for (u32 part = 0; part < parts; ++part)
                unit->setPartsVisible(part, part == shownPart);
        }

        u32 colour;
        p.lerpModelColor(colour, weight);
        const f32 opacity = static_cast<f32>(colour >> 24) / 255.0f;
        unit->mTransparency = opacity;

        if ((p.mParticleState & (ModelParticle::kPartChanged | ModelParticle::kColorChanged)) != 0 &&
            p.mPrimitiveIndex < count) {
            const u32 material = shown->mpPrimitive[p.mPrimitiveIndex].mMaterialNo;
            if (nDraw::Material* target = unit->getMaterial(material)) {
                // The sum as an unsigned word, as the 8.8 intensity is kept.
                const s32 from = static_cast<s32>(p.mScalarA8[p.previousHalf()]);
                const s32 to = static_cast<s32>(p.mScalarA8[p.currentHalf()]);
                const f32 s = static_cast<f32>(static_cast<u32>(from + ((to - from) * weight >> 8))) / 256.0f;
                const f32 base[4] = {static_cast<f32>(colour & 0xFFu) / 255.0f * s,
                                     static_cast<f32>((colour >> 8) & 0xFFu) / 255.0f * s,
                                     static_cast<f32>((colour >> 16) & 0xFFu) / 255.0f * s, s};
                target->setBaseColor(base);
            }
        }
        p.mParticleState &= ~(ModelParticle::kPartChanged | ModelParticle::kColorChanged);

        // A live unit follows a live owner; without one the rest has nothing to copy.
        if (mpOwner == nullptr)
            continue;
        f32 factors[kSynchroViews];
        for (u32 v = 0; v < kSynchroViews; ++v)
            factors[v] = mpOwner->mTransparency[v] * opacity;
        unit->setDrawState(mu::unitDrawMode(mpOwner->getDrawMode(), element.partWord()),
                           static_cast<u16>(mpOwner->getDrawView()), factors);

        // Wide: two biases near the limits would pass the 32-bit range.
        const s64 bias = s64{mpOwner->mDrawDepthBias} + element.depthBias();
        unit->setPriorityBias(
            static_cast<s32>(std::clamp<s64>(bias, -mu::kPriorityBiasLimit, mu::kPriorityBiasLimit)));

        // Distance culling about the generator (none for culling group 8) and the element's shape.
        linkCullingOf(unit->mLink, *this);
    }
}
