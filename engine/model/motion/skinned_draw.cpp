// Drawing of a model with joints: the joint matrix palette (written once a frame into the scene's
// palette store, bound for every draw), the skinning variant by joint count, the joint colours,
// the morph weights, joint 0's block and the primitive loop. A model skinned by its update pass
// (vertex_update.cpp) reads the update textures instead in every other pass.

#include "engine/model/model_unit.h"

#include "engine/core/math/vector_math.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/base/model_shading_rows.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/material/material.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"

#include <cstring>

namespace P = ModelParam;

namespace {

// Pass bit 5 draws skinned models only within mMotionBlurDist; bit 12 is the other pass that
// skins from the palette itself.
constexpr u16 kPassNear = 1u << 5;
// Passes that skin from the palette even when the model has update textures. setDrawParameters and
// drawPrimitives both test this mask: the first picks the vertex source, the second adds stream 1,
// and the two choices have to agree for a draw.
constexpr u16 kPaletteSkinnedPasses = (1u << 5) | (1u << 12);
constexpr u32 kShaderAttributes = 1u << 29;

// Without a render system the limit is 0, so a model with joints takes the last variant in
// setDrawParameters.
u32 skinningJointLimit() {
    const sRender* render = sRender::spInstance;
    return render != nullptr ? render->mSkinningBorder : 0;
}

u32 skinnedRenderBuffer() {
    const sRender* render = sRender::spInstance;
    return render != nullptr ? render->mFrameParity & 1u : 0u;
}

} // namespace

bool uModel::hasGpuUpdate() const {
    return mpModel != nullptr && mpModel->mpGpuUpdatePrimData != nullptr;
}

// Row vectors: the inverse bind matrix acts first and the joint's world matrix second. Nothing is
// checked here, so callers make sure of the model, its bind matrices, the joint array and the
// index.
Matrix44 uModel::skinningMatrix(u32 joint) const {
    return multiply(mpModel->mpInvBindMatrix[joint], mpJoint[joint].mWmat);
}

// Fills 12 floats a joint, so `out` must hold 12 * mJointNum of them.
void uModel::writeMatrixPalette(f32* out) const {
    for (u32 j = 0; j < mJointNum; ++j) {
        // The fourth column of a skinning matrix is (0, 0, 0, 1) and is not stored.
        const Matrix44 s = skinningMatrix(j);
        // Stored column by column: the y translation of joint 2, s.m[3][1], goes to 12 * 2 + 4 * 1
        // + 3 = 31.
        for (u32 c = 0; c < 3; ++c)
            for (u32 r = 0; r < 4; ++r)
                out[12 * j + 4 * c + r] = s.m[r][c];
    }
}

void uModel::draw(cDraw* ctx) {
    if ((ctx->mDrawMode & 31u) == kModelUpdateView) {
        if (hasGpuUpdate()) {
            drawUpdatePosition(ctx);
            drawUpdateNormal(ctx);
        }
        // The update view ends here for a model without update data too, so it never falls into
        // the ordinary draw.
        return;
    }
    ctx->pushState(false);
    uBaseModel::draw(ctx);
    ctx->popState(false);
}

void uModel::setDrawParameters(cDraw* ctx) {
    uBaseModel::setDrawParameters(ctx);
    const u16 passes = ctx->mViewMask;
    // The update view itself and the palette passes go on to the palette path below.
    if ((ctx->mDrawMode & 31u) != kModelUpdateView && hasGpuUpdate() &&
        (passes & kPaletteSkinnedPasses) == 0) {
        ctx->setParameterEntry(P::kUpdatedVertexSwitch, P::kUpdatedVertexOn);
        ctx->setTexture(P::kUpdatePositionTexture, mpUpdateTarget[kUpdatePositions]);
        ctx->setTexture(P::kUpdateSecondTexture, mpUpdateTarget[kUpdateSecond]);
        ctx->setTexture(P::kUpdateNormalTexture, mpUpdateTarget[kUpdateNormals]);
        // Leaving here also skips the joint colours, the morph weights and joint 0's block.
        return;
    }
    // skinningMatrix reads the joints and the bind matrices unchecked, so this test has to come
    // before the palette and joint 0's block.
    if (mJointNum == 0 || mpJoint == nullptr || mpModel == nullptr || mpModel->mpInvBindMatrix == nullptr)
        return;

    const u32 limit = skinningJointLimit();
    // The small variant needs the count within both limits. With a limit of 30, a model of 31
    // joints takes the last branch whatever kSkinningSmallJoints is. Each branch sets both
    // switches, so neither is left over from another branch.
    if (mJointNum <= limit && mJointNum <= P::kSkinningSmallJoints) {
        ctx->setParameterEntry(P::kSkinningSwitchA, P::kSkinningSmallA);
        ctx->setParameterEntry(P::kSkinningSwitchB, P::kSkinningSmallB);
    } else if (mJointNum <= limit) {
        ctx->setParameterEntry(P::kSkinningSwitchA, P::kSkinningLargeA);
        ctx->setParameterEntry(P::kSkinningSwitchB, P::kSkinningSwitchB);
    } else {
        ctx->setParameterEntry(P::kSkinningSwitchA, P::kSkinningSwitchA);
        ctx->setParameterEntry(P::kSkinningSwitchB, P::kSkinningSwitchB);
    }

    if (sScene* scene = sScene::instance()) {
        const auto slot = static_cast<MatrixPaletteSlot>(mPaletteSlot);
        // Only the first draw of the frame gets the slot's memory; later views bind what it wrote.
        if (void* palette = scene->getPaletteWritePointer(slot)) {
            writeMatrixPalette(static_cast<f32*>(palette));
            ++mPaletteWrites;
        }
        // Bound outside the test above, since a view that got no pointer still needs the joints.
        scene->bindMatrixPalette(ctx, slot);
    }

    nDraw::Texture* colours = mpJointAttrTexture[skinnedRenderBuffer()];
    if ((mRenderAttr & kShaderAttributes) != 0 && colours != nullptr) {
        ctx->setParameterEntry(P::kJointAttributeSwitch, P::kJointAttributeOn);
        ctx->setTexture(P::kJointAttributeTexture, colours);
    } else {
        ctx->setParameterEntry(P::kJointAttributeSwitch, P::kJointAttributeSwitch);
    }

    // The block keeps its defaults past the four weights.
    if (const u32 words = ctx->blockWords(P::kMorphBlock); words > 0)
        if (f32* morph = ctx->allocConstants(P::kMorphBlock))
            std::memcpy(morph, mMorphWeight, (words < 4 ? words : 4) * sizeof(f32));

    // 28 floats are written: 4 for the origin and range, 12 for the skinning matrix from 4, and 12
    // for its inverse from 16. A shorter block is left alone.
    if ((mFeatureAttr & kFeatureInverseWorld) != 0 && ctx->blockWords(P::kJointZeroBlock) >= 28) {
        if (f32* block = ctx->allocConstants(P::kJointZeroBlock)) {
            const Matrix44 skin = skinningMatrix(0);
            block[0] = mpModel->mPosOrigin.x;
            block[1] = mpModel->mPosOrigin.y;
            block[2] = mpModel->mPosOrigin.z;
            block[3] = mpModel->mPosRange;
            writeModelColumns(block + 4, skin);
            writeModelColumns(block + 16, modelCofactorInverse(skin));
        }
    }
}

void uModel::drawPrimitives(cDraw* ctx, rModel* model, nDraw::Material** materials, const Vector4* position,
                            s32 cullMask, s32 shadow) {
    if (mJointNum == 0 || mpJoint == nullptr) {
        uBaseModel::drawPrimitives(ctx, model, materials, position, cullMask, shadow);
        return;
    }
    if (model == nullptr || model->mPrimitiveNum == 0)
        return;
    const u16 passes = ctx->mViewMask;
    const Matrix44& viewMatrix = *ctx->getViewMatrix();
    const f32 z = modelViewDepth(viewMatrix, position->x, position->y, position->z);
    if ((passes & kPassNear) != 0 && z > mMotionBlurDist)
        return;
    // The same choice as in setDrawParameters, made per model: stream 1 is laid out and filled
    // only when the update textures are read.
    const bool updated = model->mpGpuUpdatePrimData != nullptr && (passes & kPaletteSkinnedPasses) == 0;
    if (updated)
        ctx->setLayout(1, P::kUpdateStreamLayout);
    ctx->setIndexBuffer(model->mpIndexBuffer);

    // Worked out once for the model; only the sort position can differ between primitives.
    const ModelSortKeys keys =
        modelSortKeys(viewMatrix, z, static_cast<f32>(mPriorityBias), mWorldSphere.w, mDrawPriority);
    const s32 lod = lodMaskAt(ctx, *position);

    // -1 means that no repeat is open. Neighbouring primitives of one material share a repeat:
    // materials 2, 2, 5, 2 open three.
    s32 currentMaterial = -1;
    for (u32 i = 0; i < model->mPrimitiveNum; ++i) {
        const ModPrimitive& primitive = model->mpPrimitive[i];
        if (!isDrawnPrimitive(primitive, passes, lod))
            continue;
        if (static_cast<s32>(primitive.mMaterialNo) != currentMaterial) {
            if (currentMaterial != -1)
                ctx->endRepeat();
            currentMaterial = static_cast<s32>(primitive.mMaterialNo);
            // A material number past the table, or no table at all, opens the repeat with null.
            ctx->beginRepeat(materials != nullptr && primitive.mMaterialNo < mMaterialNum
                                 ? materials[primitive.mMaterialNo]
                                 : nullptr);
        }
        bindPrimitiveMaterial(ctx, primitive);
        ctx->setVertexStream(model->mpVertexBuffer, primitive.mStride, primitive.mVertexBase);
        // Indexed by the primitive's place in the model, not by the number drawn, so skipped
        // primitives don't shift the offsets.
        if (updated)
            ctx->setVertexStreamAt(1, model->mpPositionUpdateBuffer, 4, model->mpGpuUpdatePrimData[i]);

        const u32 sortValue = primitiveSortValue(ctx->mPassWord & 31u, primitive, keys, [&] {
            // The bounds lie in the space of the joint their record names.
            const ModPrimitiveBounds* bounds = model->boundsOf(primitive);
            if (bounds == nullptr)
                return *position;
            // A joint number past the joints falls back on the unit's own matrix.
            const Matrix44& space = bounds->mJointNo < mJointNum ? mpJoint[bounds->mJointNo].mWmat : mWmat;
            return rowTimesMatrix(Vector4{bounds->mSphere[0], bounds->mSphere[1], bounds->mSphere[2], 1.0f},
                                  space);
        });
        // The low five bits are read again for the next primitive and must survive; the sort value
        // goes above them. Low bits 3 and sort value 10 give 10 * 32 + 3 = 323.
        ctx->mPassWord = (ctx->mPassWord & 31u) | (sortValue << 5);

        ctx->beginPrimitive();
        ctx->appendIndexedDraw(primitive.mFirstIndex, primitive.mIndexCount, primitive.mBaseVertex);
        ctx->endPrimitive();
    }
    // Nothing is open when every primitive was skipped.
    if (currentMaterial != -1)
        ctx->endRepeat();
}

// With joints this does nothing; only a jointless model gets the base class's mask.
void uModel::updatePrimitiveMask(cDraw* ctx, nDraw::CommandCache* list, rModel* model, s32 cullMask,
                                 s32 lodMask) {
    if (mJointNum == 0)
        uBaseModel::updatePrimitiveMask(ctx, list, model, cullMask, lodMask);
}
