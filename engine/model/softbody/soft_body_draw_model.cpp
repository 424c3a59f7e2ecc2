// Drawing the target model through the soft body: the model's own primitive loop, materials,
// shading and sort order, with the particle state bound on top for every primitive the weight map
// flags. A primitive whose state texture or vertex buffer is missing (its creation failed) binds
// nothing and is drawn as the model draws it.

#include "engine/core/math/vector_math.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/base/model_shading_rows.h"
#include "engine/model/leaf/deform_weight_map.h"
#include "engine/model/model_unit.h"
#include "engine/model/softbody/sim_soft_body.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"

#include <cmath>

namespace P = SoftBodyDrawParam;

namespace {

// Draw-mode bit of the motion-blur pass, and the mask of that pass alone.
constexpr u16 kMotionBlurBit = 0x20;
constexpr u16 kMotionBlurMode = 32;
constexpr s32 kNearSortLimit = 134217727;
constexpr s32 kFarSortLimit = 32767;

void setDefault(cDraw* ctx, u32 parameter) {
    ctx->setParameterEntry(parameter, parameter);
}

// What the weight map keeps for the drawing: per primitive a flag (1: through the soft body) and
// an offset into a level's vertex buffer (its second and third lists), and that buffer's stride
// (the word before the lists).
bool isSimulatedPrimitive(const rDeformWeightMap& map, u32 primitive) {
    return map.mpListB != nullptr && primitive < map.mListBNum && map.mpListB[primitive] == 1;
}
u32 primitiveVertexOffset(const rDeformWeightMap& map, u32 primitive) {
    return map.mpListC != nullptr && primitive < map.mListBNum ? map.mpListC[primitive] : 0u;
}
u32 vertexStride(const rDeformWeightMap& map) {
    return map.mTailValue;
}

// The state indices come from the frame; one out of range names no texture.
nDraw::Texture* stateTexture(const SimLevel& level, s32 index) {
    return index >= 0 && static_cast<u32>(index) < SimLevel::kStateNum ? level.mpTexState[index] : nullptr;
}

void unbindVertexStream(cDraw* ctx) {
    ctx->setLayout(P::kVertexStream, 0);
    ctx->setVertexStreamAt(P::kVertexStream, nullptr, 0, 0);
}

} // namespace

u32 uSimSoftBody::drawLevel() const {
    if (mLevelNum == 0 || !mUseLOD)
        return 0;
    const u32 level = mLODMask == 1 ? 0u : (mLODMask == 2 ? 1u : 2u);
    return clampLevel(level);
}

void uSimSoftBody::drawModel(cDraw* ctx) {
    const u32 life = getBeFlag();
    if ((life != kBeCreated && life != kBeAlive) || !hasTargetModel())
        return;
    uModel* model = target();
    if (model->mTransparency == 0.0f)
        return;
    const s32 cull = cullTarget(ctx);
    if (cull < 0)
        return;
    Vector4 position;
    getTargetSortPosition(&position);
    setTargetDrawParameters(ctx);
    const s32 shading = model->setupShadowReceive(ctx);
    drawModelPrimitives(ctx, model->mpModel, model->mpMaterials, &position, cull, shading);
    // What the model's own draw puts back after its primitives.
    model->endDrawParameters(ctx);
}

void uSimSoftBody::drawModelPrimitives(cDraw* ctx, rModel* model, nDraw::Material** materials,
                                       const Vector4* position, s32 cullResult, s32 shadingResult) {
    (void)cullResult, (void)shadingResult;
    if (!hasTargetModel() || model == nullptr)
        return;
    uModel* unit = target();
    const u16 mode = ctx->mViewMask;
    const Matrix44& view = *ctx->getViewMatrix();
    const f32 depth = modelViewDepth(view, position->x, position->y, position->z);
    if ((mode & kMotionBlurBit) != 0 && depth > unit->mMotionBlurDist)
        return;

    const f32 dx = position->x - ctx->mEyePosition[0];
    const f32 dy = position->y - ctx->mEyePosition[1];
    const f32 dz = position->z - ctx->mEyePosition[2];
    const f32 distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Distances past the s32 range only ever mean "far".
    const s32 whole = distance < 2147483520.0f ? static_cast<s32>(distance) : 2147483520;
    mLODMask = static_cast<s32>(getTargetLOD(whole));

    const f32 radius = unit->mWorldSphere.w;
    const f32 bias = static_cast<f32>(unit->mPriorityBias);
    ModelSortKeys keys{&view, bias,
                       static_cast<u32>(kFarSortLimit - modelDepthKey(bias + depth + radius, kFarSortLimit))
                           << 12,
                       static_cast<u32>(modelDepthKey(radius + depth, kNearSortLimit))};

    ctx->setIndexBuffer(model->mpIndexBuffer);
    s32 currentMaterial = -1;
    for (u32 i = 0; i < model->mPrimitiveNum; ++i) {
        const ModPrimitive& primitive = model->mpPrimitive[i];
        if (!unit->isDrawnPrimitive(primitive, mode, mLODMask))
            continue;
        if (static_cast<s32>(primitive.mMaterialNo) != currentMaterial) {
            if (currentMaterial != -1)
                ctx->endRepeat();
            bindPrimitiveState(ctx, 0, 2);
            currentMaterial = static_cast<s32>(primitive.mMaterialNo);
            ctx->beginRepeat(materials != nullptr && primitive.mMaterialNo < unit->mMaterialNum
                                 ? materials[primitive.mMaterialNo]
                                 : nullptr);
        }
        bindTargetPrimitiveMaterial(ctx, &primitive);
        ctx->setVertexStream(model->mpVertexBuffer, primitive.mStride, primitive.mVertexBase);
        bindPrimitiveState(ctx, i, 1);

        // The material may have moved the draw into a pass sorted back to front.
        const u32 pass = ctx->mPassWord & 31u;
        const u32 sortValue = primitiveSortValue(pass, primitive, keys, [&] {
            const ModPrimitiveBounds* bounds = model->boundsOf(primitive);
            if (bounds == nullptr)
                return *position;
            const Matrix44& space = unit->mJointNum != 0 && unit->mpJoint != nullptr
                                        ? *getTargetJointMatrix(static_cast<s32>(bounds->mJointNo))
                                        : unit->mWmat;
            return rowTimesMatrix(Vector4{bounds->mSphere[0], bounds->mSphere[1], bounds->mSphere[2], 1.0f},
                                  space);
        });
        ctx->mPassWord = pass | (sortValue << 5);

        ctx->beginPrimitive();
        ctx->appendIndexedDraw(primitive.mFirstIndex, primitive.mIndexCount, primitive.mBaseVertex);
        ctx->endPrimitive();
        bindPrimitiveState(ctx, 0, 2);
    }
    if (currentMaterial != -1)
        ctx->endRepeat();
    unbindVertexStream(ctx);
    setDefault(ctx, P::kVertexSwitch);
    setDefault(ctx, P::kMotionBlurSwitch);
}

bool uSimSoftBody::bindPrimitiveState(cDraw* ctx, u32 primitive, u32 mode) {
    if (mpResWeightMap == nullptr)
        return false;
    // A simulation that restarts from rest draws the model as it stands while it is stopped.
    if (mResetRestart && (mSimState == 0 || !Simulation))
        return false;
    if (mode == 2) {
        unbindVertexStream(ctx);
        setDefault(ctx, P::kVertexSwitch);
        setDefault(ctx, P::kMotionBlurSwitch);
        return true;
    }
    const u16 drawMode = ctx->mViewMask;
    const bool motionBlur = (drawMode & kMotionBlurBit) != 0;
    if (mInitCount == 0 || mpLevel == nullptr)
        return false;
    if (motionBlur && (mStepNum == 0 || getTargetJointNum() == 0))
        return false;

    const u32 e = drawLevel();
    const SimLevel& level = mpLevel[e];
    const DeformWeightLayer* layer = mpResWeightMap->getLayer(e);
    nDraw::VertexBuffer* vertices = layer != nullptr ? layer->mpVertices : nullptr;
    nDraw::Texture* state = mStepNum != 0 ? stateTexture(level, mNewestState) : level.mpTexState[3];
    nDraw::Texture* previous = stateTexture(level, level.mPrevState);
    const bool blurPass = drawMode == kMotionBlurMode;
    // Everything the vertices would read must exist; otherwise the primitive stays the model's.
    const bool bound = stateTexture(level, mNewestState) != nullptr &&
                       isSimulatedPrimitive(*mpResWeightMap, primitive) && state != nullptr &&
                       vertices != nullptr && (!blurPass || previous != nullptr);
    if (!bound) {
        if (motionBlur)
            setDefault(ctx, P::kMotionBlurSwitch);
        return true;
    }

    ctx->setLayout(P::kVertexStream, P::kVertexLayout);
    ctx->setVertexStreamAt(P::kVertexStream, vertices, vertexStride(*mpResWeightMap),
                           primitiveVertexOffset(*mpResWeightMap, primitive));
    // A block shorter than the four rows keeps its defaults: nothing is written past it.
    f32* block =
        ctx->blockWords(P::kReferenceBlock) >= 16 ? ctx->allocConstants(P::kReferenceBlock) : nullptr;
    if (block != nullptr) {
        const Matrix44& reference =
            mStepNum != 0 ? *getTargetJointMatrix(getTargetJointIndex(BaseJointNo)) : mBaseMatrix;
        writeModelColumns(block, reference);
        block[13] = static_cast<f32>(kTexelsPerRow);
        block[14] = static_cast<f32>(layer->mRowNum);
    }
    ctx->setTexture(P::kStateTexture, state);
    ctx->setParameterEntry(P::kVertexSwitch, P::kVertexOn);
    if (blurPass) {
        ctx->setTexture(P::kPreviousStateTexture, previous);
        ctx->setParameterEntry(P::kMotionBlurSwitch, P::kMotionBlurOn);
    }
    return true;
}
