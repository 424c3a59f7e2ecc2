#pragma once

// The model kind's direct-mode draws: one model part per particle and view, recorded through the
// view's primitive batch. What each particle hands the batch beside its matrix and colour: the
// texture-coordinate offsets of its material layers, and once per draw the clip record the model
// is bound with. The draws reach the batch through ModelBatchTarget, so that what they hand it can
// be looked at without a device.

#include "engine/core/math/math_types.h"

class cDraw;
class cPrim;
class cParticleGeneratorModel;
class ModelParticleBlock;
class PrimGeometrySource;
class rEffectAnim;
struct ModelParticle;
struct PrimPartDraw;

// Per-particle texture-coordinate offsets of the material layers 0-3; the batch takes the first
// min(count, 3) pairs.
struct ModelUvOffsets {
    f32 mOffset[4][2]; // [layer][0 u, 1 v]
    u32 mCount;        // layers up to the last one that takes an offset; 0: none
};
static_assert(sizeof(ModelUvOffsets) == 36);

// The offsets of particle `p` at frame fraction `t`: the pattern player's offset from its
// pattern's first frame on every layer of the particle's layer mask (none without `anim`); with a
// primary scroll state, that state on layer 0 (its current half when it steps by a track, else
// between the halves) and scroll entry i on layer 1 + i, the arrangement turning the four layers
// round by 0-3, each sum folded into -1..1.
void buildModelUvOffsets(const ModelParticle& p, ModelUvOffsets& out, const rEffectAnim* anim, f32 t);

// The 12 bytes the model is bound with: mode 0 clips nothing (0, 0, 0); any other mode clips from
// clip A to the larger of clip A and clip B.
struct ModelClipRecord {
    u32 mMode;
    f32 mNear;
    f32 mFar;
};
static_assert(sizeof(ModelClipRecord) == 12);
ModelClipRecord buildModelClipRecord(const ModelParticleBlock& block);

// Where the model draws record. The default records into the batch (cPrim::beginModel,
// cPrim::drawModelPart); the view's thread only.
class ModelBatchTarget {
public:
    virtual ~ModelBatchTarget() = default;
    // `sphere`: the generator position and the element's bounding radius.
    virtual void beginModel(cDraw* view, cPrim& batch, PrimGeometrySource* model, const f32 sphere[4],
                            u32 lightGroup, s32 depthBias, const ModelClipRecord& clip);
    virtual void drawPart(cDraw* view, cPrim& batch, const PrimPartDraw& part);
};

// The draw of cParticleGeneratorModel::drawModels (`directional` false) and drawModelsDirectional
// (true) into `target`. Nothing without a model of at least one primitive; a directional element
// whose fade material asks for occlusion points while the effect system draws none records
// nothing at all.
void drawModelParticles(cParticleGeneratorModel& gen, cDraw* view, u32 alpha8, bool directional,
                        ModelBatchTarget& target);
// cParticleGeneratorModel::setupModelBatch into `target`: the element's draw parameters and light
// position attached to the batch, then the model bound with its sphere, light group, depth bias
// (the owner's plus the element's, kept within +-0x7FFF0000) and clip record.
void setupModelBatchFor(cParticleGeneratorModel& gen, cDraw* view, cPrim& batch, ModelBatchTarget& target);
