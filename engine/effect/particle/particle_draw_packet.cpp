// The pieces of an element's draw packet: its draw parameters, material, extra blocks and sort
// depth.
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_list_blocks.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/prim/prim_list.h"

#include <algorithm>
#include <cstring>

namespace {

// One above kLastDepth, the top of the clamped range, so a fixed far depth differs from every
// depth computed from a position.
constexpr s32 kFarDepth = 0x7FFF;
constexpr s32 kLastDepth = 0x7FFE;
constexpr u32 kBatchTypeLines = 14;

// The words of the draw parameter block the renderer takes, in its order.
constexpr u32 kDrawParamWords[6] = {DrawParamBlock::kLower,  DrawParamBlock::kUpper,
                                    DrawParamBlock::kWord1,  DrawParamBlock::kValue0,
                                    DrawParamBlock::kValue1, DrawParamBlock::kValue2};

void writeF32(EffectDataView block, u32 at, f32 value) {
    // The block lies in the list's own (writable) body; these two words are the only ones the
    // particle code writes.
    if (block.has(at, 4))
        std::memcpy(const_cast<u8*>(block.data()) + at, &value, 4);
}

} // namespace

u32 primitiveTypeForCode(u8 code) {
    // Codes other than 1 to 3, 0 included, share the default type.
    switch (code) {
    case 1:
        return 22;
    case 2:
        return 18;
    case 3:
        return 14;
    default:
        return 16;
    }
}

EffectDataView cParticleManager::drawParamBlock() const {
    const EffectDataView block = subBlock(mParticleBlock, mParticleBlock.u16At(ParticleBlock::kDrawParams));
    // Given back only when the whole block fits, so callers need a single empty() test before they
    // read its words.
    return block.has(0, DrawParamBlock::kBytes) ? block : EffectDataView();
}

// Evaluates one track at both ends of its random range and stores the results in the effect-list
// data itself. attachDrawExtras copies its words from the same block, so a draw takes whatever was
// written last, and so does anything else that reads this data.
void cParticleManager::updateDrawParams() {
    const EffectDataView params = drawParamBlock();
    const u32 trackOffset = params.u32At(DrawParamBlock::kTrack);
    if (params.empty() || trackOffset == 0)
        return;
    // The track's offset counts from the start of the particle block, not from the parameter block
    // that holds it.
    const KeyTrack track(mParticleBlock.from(trackOffset));
    const u32 t = selectGeneratorTrackTimeC(trackClocks(), track);
    const f32 lower = std::clamp(evalKeyTrackFloat(track, t, 0.0f), 0.0f, 1.0f);
    // The upper bound is raised to the lower one before it is capped, so the pair stays ordered
    // within 0..1: results of 0.8 and 0.3 are stored as 0.8 and 0.8, and 0.4 and 1.6 as 0.4 and 1.
    const f32 upper = std::min(std::max(evalKeyTrackFloat(track, t, 1.0f), lower), 1.0f);
    writeF32(params, DrawParamBlock::kLower, lower);
    writeF32(params, DrawParamBlock::kUpper, upper);
}

// Fills `out` in every case; the result says whether to draw. It is false only for a material with
// the occlusion-point flag while the effect system has occlusion particles turned off. Without an
// effect system they count as on.
bool copyDrawMaterial(const cParticleManager& manager, DrawMaterial& out, const DrawMaterial* source) {
    if (source != nullptr)
        out = *source;
    else if (!readParticleBlockDrawMaterial(manager.mParticleBlock, out))
        out = DrawMaterial{}; // a block without a material draws with a neutral one
    const sEffect* effect = sEffect::spInstance;
    const bool occlusionDrawn = effect == nullptr || effect->mOcclusionParticleDraw;
    return (out.mFlags & kDrawMaterialOcclusionPoint) == 0 || occlusionDrawn;
}

s32 attachDrawExtras(const cParticleManager& manager, cDraw* view, const cPrim& batch,
                     ParticleBatchExtras& extras) {
    // Each extra block is optional: when takeCommand gives no memory, its pointer in `extras` is
    // left alone and the depth is still worked out.
    const EffectDataView params = manager.drawParamBlock();
    if (!params.empty()) {
        if (auto* words = reinterpret_cast<u32*>(view->takeCommand(DrawParamBlock::kBytes))) {
            for (u32 i = 0; i < 6; ++i)
                words[i] = params.u32At(kDrawParamWords[i]);
            extras.mpDrawParams = words;
            extras.mAttached = 1;
        }
    }
    const Vector4 slot = manager.slotPosition();
    if (manager.mLightValue != 0) {
        if (auto* block = reinterpret_cast<f32*>(view->takeCommand(16))) {
            block[0] = slot.x;
            block[1] = slot.y;
            block[2] = slot.z;
            // The light value's 4 bytes are copied unchanged into the fourth word, not converted
            // to a float.
            std::memcpy(&block[3], &manager.mLightValue, 4);
            extras.mpPosition = block;
            extras.mAttached = 1;
        }
    }

    // From here on the result is the sort depth, and the first rule that applies wins: the fixed
    // far depth, then line batches, then the block's own depth, then a depth computed from a
    // position. The block's depth is returned as stored, without bias or clamp.
    const u32 flags = manager.mDrawFlags;
    if ((flags & ParticleDrawFlags::kFixedFarDepth) != 0)
        return kFarDepth;
    if (batch.mBatchType == kBatchTypeLines)
        return kLastDepth;
    if ((flags & ParticleDrawFlags::kBlockDepth) != 0)
        return manager.mParticleBlock.u16At(ParticleBlock::kFixedSortDepth);

    const uEffect* owner = manager.mpOwner;
    Vector3 p{slot.x, slot.y, slot.z, 0.0f};
    if ((flags & ParticleDrawFlags::kSortAtOwner) != 0 && owner != nullptr)
        p = owner->mPos;
    if ((manager.mKindBits & ParticleKindBits::kSortPull) != 0) {
        // Pulled along the camera's forward axis.
        const Matrix44& camera = *view->getInverseViewMatrix();
        const f32 pull = manager.mParticleBlock.f32At(ParticleBlock::kSortPullDistance);
        // Only the sorting position moves, not what is drawn. With a camera row of (0, 0, 1) and a
        // distance of 50, a z of 200 sorts as 150.
        p.x -= camera.m[2][0] * pull;
        p.y -= camera.m[2][1] * pull;
        p.z -= camera.m[2][2] * pull;
    }
    const s32 d = calcDepthSortKey(batch, p);
    // A negative key goes back to the caller as it is, without the bias. With kBehindCamera set it
    // goes on to the clamp instead, which raises a negative result to 0.
    if (d < 0 && (flags & ParticleDrawFlags::kBehindCamera) == 0)
        return d;
    // Wide: a depth far behind the plane minus a negative bias would pass the 32-bit range.
    const s64 biased = s64{d} - (owner != nullptr ? owner->mDrawDepthBias >> 12 : 0);
    // The bias is stored in 1/4096 units: 8192 takes 2 off, so a key of 100 becomes 98, and a key
    // of 40000 becomes 39998 and is then held at kLastDepth, 32766.
    return static_cast<s32>(std::clamp<s64>(biased, 0, kLastDepth));
}
