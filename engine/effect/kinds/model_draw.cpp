// The model kind's direct-mode draws: per view, the element's model bound once to the batch, then
// one model part per drawn particle with its matrix (optionally turned by the camera's billboard
// axes and pushed along the view ray), colour, intensity and texture-coordinate offsets; the
// directional draw fades them by the element's fade material and may leave occlusion points.
#include "engine/effect/kinds/model_draw.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/particle_orientation.h"
#include "engine/effect/draw/view_copies.h"
#include "engine/effect/kinds/model_generator.h"
#include "engine/effect/kinds/polygon_draw.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/prim/prim_list.h"
#include "engine/render/prim/prim_model.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace model_draw {

constexpr f32 kMinLength = 1.1920929e-7f;
constexpr s64 kDepthBiasLimit = 0x7FFF0000;
constexpr u32 kBatchScrollPairs = 3;

Vector4 lerp4(const Vector4& a, const Vector4& b, f32 t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

f32 length4(const Vector4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
}

// The camera frame a draw shares: the camera's world matrix, the billboard axes turned from it and
// the up vector the per-particle facing turns about.
struct Billboard {
    u32 mode = 0;
    bool perParticle = false;
    bool axesFirst = false;
    Matrix44 camera;
    Matrix44 axes;
    Vector3 up{};
};

Billboard beginBillboard(cDraw* view, const ModelParticleBlock& block) {
    Billboard b;
    copyInverseViewMatrix(b.camera, *view);
    b.axes = b.camera;
    b.mode = block.billboardMode();
    if (b.mode == 0)
        return b;
    b.perParticle = block.perParticleFacing();
    b.axesFirst = block.billboardFirst();
    Vector4 up = matrixRow(b.camera, 1);
    const f32 len = length4(up);
    if (len >= kMinLength)
        up = {up.x / len, up.y / len, up.z / len, up.w / len};
    b.up = {up.x, up.y, up.z, 0.0f};
    buildBillboardAxes(b.axes, b.mode);
    return b;
}

// The particle's world matrix: the model matrix turned as the draw asks, placed at `at`. The
// per-particle facing turns the shared axes in place, so each particle starts from the axes of the
// one drawn before it.
Matrix44 placeParticle(Billboard& b, const Matrix44& m, const Vector4& at) {
    Matrix44 w = m;
    if (b.mode != 0) {
        if (b.perParticle) {
            buildBillboardAxesToward(b.axes, Vector4{at.x, at.y, at.z, 0.0f}, b.up, b.mode);
            w = multiply(m, b.axes);
        } else {
            w = b.axesFirst ? multiply(b.axes, m) : multiply(m, b.axes);
        }
    }
    setMatrixRow(w, 3, Vector4{at.x, at.y, at.z, 1.0f});
    return w;
}

// Row 3 moved by `distance` along the ray from the eye (a negative distance toward it). A particle
// at the eye gives a ray of about zero length, which is kept as it is.
void offsetFromEye(Matrix44& w, const Matrix44& camera, f32 distance) {
    const Vector4 at = matrixRow(w, 3);
    const Vector4 eye = matrixRow(camera, 3);
    Vector4 d{at.x - eye.x, at.y - eye.y, at.z - eye.z, at.w - eye.w};
    const f32 len = length4(d);
    if (len >= kMinLength)
        d = {d.x / len, d.y / len, d.z / len, d.w / len};
    setMatrixRow(
        w, 3,
        Vector4{at.x + d.x * distance, at.y + d.y * distance, at.z + d.z * distance, at.w + d.w * distance});
}

// The fade of the whole draw or of each particle.
struct DirectionalFade {
    DrawMaterial material;
    Vector4 eye{};
    s32 drawFade = 0;
    bool perParticle = false;
    bool occlusion = false;
};

} // namespace model_draw

namespace md = model_draw;

void buildModelUvOffsets(const ModelParticle& p, ModelUvOffsets& out, const rEffectAnim* anim, f32 t) {
    out = {};
    bool used[4] = {};
    if (anim != nullptr && p.mLayerMask != 0) {
        const PatternRect shown = patternCellRect(getPatternCell(anim, p.mPattern, p, p.mPatternFrame, t));
        const PatternRect first =
            patternCellRect(cParticleGenerator::patternCell(anim->body(), p.mPattern.mPattern, 0.0f));
        for (u32 layer = 0; layer < 4; ++layer) {
            if ((p.mLayerMask & (1u << layer)) == 0)
                continue;
            out.mOffset[layer][0] = shown.ua - first.ua;
            out.mOffset[layer][1] = shown.va - first.va;
            used[layer] = true;
        }
    }
    if (const cParticleGenerator::TexScroll* primary = p.primaryScroll()) {
        const u32 turn = p.scrollArrangement();
        const auto addSlot = [&](u32 slot, const Float2 pair[2], f32 fraction) {
            const u32 layer = (slot + turn) & 3u;
            Float2 sum;
            lerpUvPair(pair, sum, p.currentHalf(), fraction,
                       Float2{out.mOffset[layer][0], out.mOffset[layer][1]});
            out.mOffset[layer][0] = sum.x;
            out.mOffset[layer][1] = sum.y;
            used[layer] = true;
        };
        const Float2 scroll[2] = {{primary->mUv[0][0], primary->mUv[0][1]},
                                  {primary->mUv[1][0], primary->mUv[1][1]}};
        // A scroll stepped by its track shows the step it is on, not a blend.
        const bool stepped = (p.mParticleState & ModelParticle::kScrollStepTrack) != 0;
        addSlot(0, scroll, stepped ? 1.0f : t);
        for (u32 i = 0; i < p.scrollEntryCount(); ++i) {
            const ModelScrollEntry* entry = p.scrollEntry(i);
            if (entry == nullptr)
                break;
            const Float2 pair[2] = {{entry->mOffset[0][0], entry->mOffset[0][1]},
                                    {entry->mOffset[1][0], entry->mOffset[1][1]}};
            addSlot(1 + i, pair, t);
        }
    }
    for (u32 layer = 0; layer < 4; ++layer)
        if (used[layer])
            out.mCount = layer + 1;
}

ModelClipRecord buildModelClipRecord(const ModelParticleBlock& block) {
    const u32 mode = block.clipMode();
    if (mode == 0)
        return {0, 0.0f, 0.0f};
    return {mode, block.clipA(), std::max(block.clipA(), block.clipB())};
}

void ModelBatchTarget::beginModel(cDraw* view, cPrim& batch, PrimGeometrySource* model, const f32 sphere[4],
                                  u32 lightGroup, s32 depthBias, const ModelClipRecord& clip) {
    const u32 instance[3] = {clip.mMode, std::bit_cast<u32>(clip.mNear), std::bit_cast<u32>(clip.mFar)};
    batch.beginModel(view, model, sphere, lightGroup, depthBias, instance);
}

void ModelBatchTarget::drawPart(cDraw* view, cPrim& batch, const PrimPartDraw& part) {
    batch.drawModelPart(view, part);
}

void setupModelBatchFor(cParticleGeneratorModel& gen, cDraw* view, cPrim& batch, ModelBatchTarget& target) {
    const ModelParticleBlock block = gen.block();
    // The draw parameters and the light position, as every particle draw attaches them; the sort
    // depth it gives is not the model's.
    attachDrawExtras(gen, view, batch);
    const Vector4 at = gen.slotPosition();
    const f32 sphere[4] = {at.x, at.y, at.z, block.boundRadius()};
    // Wide: two biases near the limits would pass the 32-bit range.
    const s64 ownerBias = gen.mpOwner != nullptr ? gen.mpOwner->mDrawDepthBias : 0;
    const s32 bias = static_cast<s32>(
        std::clamp<s64>(ownerBias + block.depthBias(), -md::kDepthBiasLimit, md::kDepthBiasLimit));
    target.beginModel(view, batch, gen.model(), sphere, block.lightGroup(), bias,
                      buildModelClipRecord(block));
}

void drawModelParticles(cParticleGeneratorModel& gen, cDraw* view, u32 alpha8, bool directional,
                        ModelBatchTarget& target) {
    md::DirectionalFade fade;
    fade.drawFade = static_cast<s32>(alpha8);
    if (directional && !copyDrawMaterial(gen, fade.material, nullptr))
        return;
    const rModel* model = gen.model();
    // A model without primitives has no part to show.
    if (model == nullptr || model->mPrimitiveNum == 0 || view == nullptr)
        return;
    cPrim* batch = beginParticleBatch(view, gen);
    if (batch == nullptr)
        return;
    const u32 lod = static_cast<u32>(gen.calcDrawLod(view));
    ParticleRecord* first = ParticleRecord::firstForLod(gen.mpActiveHead, lod);
    if (first == nullptr)
        return;
    setupModelBatchFor(gen, view, *batch, target);

    const ModelParticleBlock block = gen.block();
    const f32 t = gen.mTimeFraction;
    const s32 weight = static_cast<s32>(gen.mTimeFraction8);
    md::Billboard billboard = md::beginBillboard(view, block);
    const bool eyeOffsetOn = block.eyeOffsetOn();
    const f32 eyeOffset = block.eyeOffset() * gen.mWorldScale;

    if (directional) {
        copyEyePosition(fade.eye, *view);
        fade.eye.w = 0.0f;
        fade.occlusion = (fade.material.mFlags & kDrawMaterialOcclusionPoint) != 0;
        // Particles without extra points have no reference of their own: the element then fades as
        // a whole by the generator's direction.
        fade.perParticle =
            (fade.material.mFlags & kDrawMaterialPerParticleFade) != 0 && gen.hasDirectionPoints();
        if (!fade.perParticle) {
            Vector4 reference;
            lerpDirection(gen, reference, t);
            fade.drawFade = polygonFadeAt(fade.material, fade.eye, gen.slotPosition(), reference,
                                          static_cast<s32>(alpha8));
        }
    }

    // Chosen once from the first particle: either every particle's offsets are built or none.
    const auto& head = static_cast<const ModelParticle&>(*first);
    const bool uvOffsets = head.mLayerMask != 0 || head.mPrimaryScrollOffset != 0;
    const rEffectAnim* anim = gen.effectAnim();

    for (ParticleRecord* r = first; r != nullptr;) {
        ParticleRecord* next = r->nextForLod(lod);
        const auto& p = static_cast<const ModelParticle&>(*r);
        r = next;
        if (p.mPrimitiveIndex >= model->mPrimitiveNum)
            continue;
        Vector4 at;
        p.lerpVectorA(at, t);
        at.w = 0.0f;
        s32 alphaScale = fade.drawFade;
        if (directional && fade.perParticle) {
            alphaScale = polygonFadeAt(fade.material, fade.eye, at, polygonParticleDirection(gen, p, t),
                                       static_cast<s32>(alpha8));
            if (alphaScale == 0)
                continue;
        }
        u32 colour;
        p.lerpModelColor(colour, weight);
        const u32 alpha = static_cast<u32>((static_cast<s32>(colour >> 24) * alphaScale) >> 8) & 0xFFu;
        if (alpha == 0)
            continue;
        if (directional && fade.occlusion)
            setParticleOcclusionPoint(view, *batch, at, fade.material.mOcclusionRadius);

        Vector4 size;
        p.lerpScaledSizeVector(size, t);
        const Vector4 rotation = md::lerp4(p.mRotation[p.previousHalf()], p.mRotation[p.currentHalf()], t);
        const Vector4 direction = md::lerp4(p.mDirection[p.previousHalf()], p.mDirection[p.currentHalf()], t);
        Matrix44 m;
        buildModelParticleMatrix(gen, m, p.mFrameFlags, Vector3{rotation.x, rotation.y, rotation.z, 0.0f},
                                 Vector3{direction.x, direction.y, direction.z, 0.0f},
                                 Vector3{size.x, size.y, size.z, 0.0f});

        PrimPartDraw part;
        part.part = p.mPrimitiveIndex;
        part.world = md::placeParticle(billboard, m, at);
        if (eyeOffsetOn)
            md::offsetFromEye(part.world, billboard.camera, eyeOffset);
        for (u32 c = 0; c < 4; ++c)
            part.colour[c] = static_cast<u8>(colour >> (8 * c));
        part.colour[3] = static_cast<u8>(alpha);
        part.intensity = static_cast<u32>(std::max(lerpFixedPair(p, weight), 0));
        part.words[0] = p.mDrawKey[0];
        part.words[1] = p.mDrawKey[1];
        part.lightScale = p.mHookValue;
        if (uvOffsets) {
            ModelUvOffsets uv;
            buildModelUvOffsets(p, uv, anim, t);
            part.scrollCount = std::min(uv.mCount, md::kBatchScrollPairs);
            for (u32 k = 0; k < part.scrollCount; ++k) {
                part.scroll[k][0] = uv.mOffset[k][0];
                part.scroll[k][1] = uv.mOffset[k][1];
            }
        }
        target.drawPart(view, *batch, part);
    }
}

void cParticleGeneratorModel::drawModels(cDraw* view, u32 alpha8) {
    ModelBatchTarget batch;
    drawModelParticles(*this, view, alpha8, false, batch);
}

void cParticleGeneratorModel::drawModelsDirectional(cDraw* view, u32 alpha8) {
    ModelBatchTarget batch;
    drawModelParticles(*this, view, alpha8, true, batch);
}

void cParticleGeneratorModel::setupModelBatch(cDraw* view, cPrim* batch) {
    if (batch == nullptr || view == nullptr)
        return;
    ModelBatchTarget target;
    setupModelBatchFor(*this, view, *batch, target);
}
