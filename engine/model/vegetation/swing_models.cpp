/*
 * Draws models that sway in the wind, with one unit for rigid models and one for jointed ones.
 * Both hand their primitives to drawSwingPrimitives, which walks them in model order, groups
 * neighbours of one material into a repeat, binds the swing streams and applies the wind for each
 * primitive's box. A table of three function pointers supplies what differs between the units:
 * culling, sort centre, and lights with the wind box. Without swing records both units fall back
 * to their base class's drawPrimitives.
 */
#include "engine/model/vegetation/swing_models.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/base/model_shading_rows.h"
#include "engine/model/vegetation/swing_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

DV_DEFINE_CLASS(uSwingModel)
DV_DEFINE_CLASS(uSwingJointModel)

namespace S = SwingParam;

namespace {

// Pass bit 5 is the motion-blur pass.
constexpr u16 kSwingNearPass = 1u << 5;
constexpr f32 kSwingMinScale = 1.1920929e-7f;

// A sphere (centre, radius in w) as the box around it; fourth components 0.
Vector3Pair swingSphereBox(const Vector4& sphere) {
    return Vector3Pair{Vector3{sphere.x - sphere.w, sphere.y - sphere.w, sphere.z - sphere.w, 0.0f},
                       Vector3{sphere.x + sphere.w, sphere.y + sphere.w, sphere.z + sphere.w, 0.0f}};
}

// The world box of a primitive's bounds box: its eight corners projected through `world`.
Vector3Pair swingPrimitiveBox(const ModPrimitiveBounds& bounds, const Matrix44& world) {
    // The box starts inside out, so the first corner replaces both ends whatever its sign.
    Vector3Pair box{Vector3{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, Vector3{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}};
    for (u32 corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of the corner number choose max over min for x, y and z: corner 5 is max
        // x, min y, max z.
        const Vector4 p{(corner & 1u) != 0 ? bounds.mMax[0] : bounds.mMin[0],
                        (corner & 2u) != 0 ? bounds.mMax[1] : bounds.mMin[1],
                        (corner & 4u) != 0 ? bounds.mMax[2] : bounds.mMin[2], 1.0f};
        const Vector4 q = rowTimesMatrix(p, world);
        // A corner whose w comes out 0 counts as the origin instead of being divided by 0.
        const f32 x = q.w != 0.0f ? q.x / q.w : 0.0f;
        const f32 y = q.w != 0.0f ? q.y / q.w : 0.0f;
        const f32 z = q.w != 0.0f ? q.z / q.w : 0.0f;
        box.first =
            Vector3{std::min(box.first.x, x), std::min(box.first.y, y), std::min(box.first.z, z), 0.0f};
        box.second =
            Vector3{std::max(box.second.x, x), std::max(box.second.y, y), std::max(box.second.z, z), 0.0f};
    }
    return box;
}

// The length of the longest of the first three rows, used to scale a sphere's radius. With axis
// scales 1, 2 and 3, a radius of 2 becomes 6.
f32 swingLargestRowScale(const Matrix44& m) {
    f32 largest = 0.0f;
    for (int r = 0; r < 3; ++r)
        largest = std::max(largest, m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2] +
                                        m.m[r][3] * m.m[r][3]);
    return std::sqrt(largest);
}

// Whether the primitive's records ask for other streams than those bound last.
bool swingStreamsChanged(const SwingStreams& streams) {
    // No record means a wanted stride of 0, which differs only if a stream is still bound. The
    // offset counts only when a stream is wanted, so a leftover offset with stride 0 forces no
    // rebinding.
    auto differs = [](const SwingStreamRecord* record, u32 offset, u32 stride) {
        const u32 wanted = record != nullptr ? record->stride() : 0;
        return wanted != stride || (wanted != 0 && record->mVertexOffset != offset);
    };
    return differs(streams.mpSwingRecord, streams.mSwingOffset, streams.mSwingStride) ||
           differs(streams.mpAfterRecord, streams.mAfterOffset, streams.mAfterStride);
}

// Streams 1-3 unbound and the depth-bias map cleared, so that the draws after a swing unit start
// without them.
void swingClearBindings(cDraw* ctx) {
    if (ctx->param(S::kDepthBiasTexture).value != 0)
        ctx->setTexture(S::kDepthBiasTexture, nullptr);
    for (u32 k = 1; k <= 3; ++k) {
        ctx->setVertexStreamAt(k, nullptr, 0, 0);
        ctx->setLayout(k, 0);
    }
}

// What the two units do differently per primitive.
struct SwingPrimitiveHooks {
    // Culling of one primitive: false skips it.
    bool (*visible)(uBaseModel& unit, cDraw* ctx, const ModPrimitive& primitive, s32 cullMask);
    // The world centre a primitive sorted by its own bounds takes.
    Vector4 (*centre)(uBaseModel& unit, const rModel& model, const ModPrimitive& primitive,
                      const Vector4& position);
    // Local lights and the box the winds are chosen for.
    Vector3Pair (*prepare)(uBaseModel& unit, cDraw* ctx, const rModel& model, const ModPrimitive& primitive,
                           bool localLights);
};

// The caller must have checked that the model exists and has primitives. The materials may be
// null, and position must not be, as it is read before the loop.
void drawSwingPrimitives(uBaseModel& unit, cSwingModel& swing, cDraw* ctx, rModel* model,
                         nDraw::Material** materials, const Vector4* position, s32 cullMask,
                         const SwingPrimitiveHooks& hooks, bool lights) {
    const u16 tags = ctx->mViewMask;
    ctx->setIndexBuffer(model->mpIndexBuffer);
    const Matrix44& viewMatrix = *ctx->getViewMatrix();
    const f32 z = modelViewDepth(viewMatrix, position->x, position->y, position->z);
    const ModelSortKeys keys = modelSortKeys(viewMatrix, z, static_cast<f32>(unit.mPriorityBias),
                                             unit.mWorldSphere.w, unit.mDrawPriority);
    const s32 lod = unit.lodMaskAt(ctx, *position);
    const bool localLights = lights && (unit.lightAttr() & 1u) != 0 && (tags & uBaseModel::kLitTags) != 0;

    SwingStreams streams;
    swing.getStreams(&streams);
    // -1 means that no repeat is open, so the first primitive drawn opens one without closing
    // another.
    s32 currentMaterial = -1;
    for (u32 i = 0; i < model->mPrimitiveNum; ++i) {
        const ModPrimitive& primitive = model->mpPrimitive[i];
        // Runs for skipped primitives too, and takes the index in the model, not a count of those
        // drawn.
        swing.selectPrimitive(&streams, i);
        if (!unit.isDrawnPrimitive(primitive, tags, lod) || !hooks.visible(unit, ctx, primitive, cullMask))
            continue;
        const bool newMaterial = static_cast<s32>(primitive.mMaterialNo) != currentMaterial;
        // Materials 2, 2, 3 open two repeats. If only the streams change between the first two,
        // they are bound again inside the open repeat; a new material binds them in any case.
        if (newMaterial || swingStreamsChanged(streams)) {
            if (newMaterial) {
                if (currentMaterial != -1)
                    ctx->endRepeat();
                currentMaterial = static_cast<s32>(primitive.mMaterialNo);
                // A missing material array or a number past the unit's count opens the repeat with
                // a null material.
                ctx->beginRepeat(materials != nullptr && primitive.mMaterialNo < unit.mMaterialNum
                                     ? materials[primitive.mMaterialNo]
                                     : nullptr);
                ctx->setParameterEntry(ModelParam::kUpdatedVertexSwitch, S::kSwingVertexInput);
            }
            swing.bindPrimitiveStreams(ctx, &streams);
        }
        unit.bindPrimitiveMaterial(ctx, primitive);
        ctx->setVertexStream(model->mpVertexBuffer, primitive.mStride, primitive.mVertexBase);

        // The centre is passed as a callable, so its matrix product is worked out only if the sort
        // asks for it.
        const u32 sortValue = primitiveSortValue(ctx->mPassWord & 31u, primitive, keys, [&] {
            return hooks.centre(unit, *model, primitive, *position);
        });
        // The low 5 bits keep the pass and the sort value sits above them: pass 3 with sort value
        // 10 gives 3 | 320 = 323.
        ctx->mPassWord = (ctx->mPassWord & 31u) | (sortValue << 5);

        const Vector3Pair box = hooks.prepare(unit, ctx, *model, primitive, localLights);
        swing.applyPrimitiveWind(ctx, &box, &streams);
        ctx->beginPrimitive();
        ctx->appendIndexedDraw(primitive.mFirstIndex, primitive.mIndexCount, primitive.mBaseVertex);
        ctx->endPrimitive();
    }
    if (currentMaterial != -1)
        ctx->endRepeat();
    // Takes back the kSwingVertexInput entry set in the loop, which would otherwise stay in force
    // for later draws. It runs even if every primitive was skipped.
    ctx->setParameterEntry(ModelParam::kUpdatedVertexSwitch, ModelParam::kUpdatedVertexSwitch);
}

bool swingHasRecords(const cSwingModel& swing) {
    return swing.getSwing() != nullptr && swing.getSwing()->mpRecords != nullptr;
}

// The rigid unit's bounds move with its one world matrix, so each primitive can be culled, sorted
// and lit by its own. The cull test is skipped under kCullInside; otherwise a negative result
// drops the primitive.
const SwingPrimitiveHooks kSwingRigidHooks{
    [](uBaseModel& unit, cDraw* ctx, const ModPrimitive& primitive, s32 cullMask) {
        return cullMask == uBaseModel::kCullInside || unit.cullPrimitive(ctx, primitive, cullMask) >= 0;
    },
    [](uBaseModel& unit, const rModel& model, const ModPrimitive& primitive, const Vector4& position) {
        const ModPrimitiveBounds* bounds = model.boundsOf(primitive);
        return bounds != nullptr
                   ? rowTimesMatrix(Vector4{bounds->mSphere[0], bounds->mSphere[1], bounds->mSphere[2], 1.0f},
                                    unit.mWmat)
                   : position;
    },
    [](uBaseModel& unit, cDraw* ctx, const rModel& model, const ModPrimitive& primitive, bool localLights) {
        const ModPrimitiveBounds* bounds = model.boundsOf(primitive);
        // Without bounds, the winds are chosen for the whole unit's box and no local lights are
        // set up for this primitive.
        if (bounds == nullptr)
            return swingSphereBox(unit.mWorldSphere);
        if (sScene* scene = localLights ? sScene::instance() : nullptr) {
            const Vector4 centre = rowTimesMatrix(
                Vector4{bounds->mSphere[0], bounds->mSphere[1], bounds->mSphere[2], 1.0f}, unit.mWmat);
            const f32 sphere[4] = {centre.x, centre.y, centre.z,
                                   bounds->mSphere[3] * swingLargestRowScale(unit.mWmat)};
            scene->setupLocalLights(ctx, unit.mLightGroup, unit.maxLightNum(), sphere);
        }
        return swingPrimitiveBox(*bounds, unit.mWmat);
    },
};

// No primitive is culled here, and each one takes its winds from the whole unit's sphere. The
// centre hook casts to uModel, so this table may only be used with units derived from it.
const SwingPrimitiveHooks kSwingJointedHooks{
    [](uBaseModel&, cDraw*, const ModPrimitive&, s32) { return true; },
    [](uBaseModel& unit, const rModel& model, const ModPrimitive& primitive, const Vector4& position) {
        // The bounds lie in the space of the joint their record names.
        const auto& jointed = static_cast<uModel&>(unit);
        const ModPrimitiveBounds* bounds = model.boundsOf(primitive);
        if (bounds == nullptr)
            return position;
        // A joint number past the unit's joints falls back to the unit's world matrix instead of
        // reading beyond mpJoint.
        const Matrix44& space =
            bounds->mJointNo < jointed.mJointNum ? jointed.mpJoint[bounds->mJointNo].mWmat : unit.mWmat;
        return rowTimesMatrix(Vector4{bounds->mSphere[0], bounds->mSphere[1], bounds->mSphere[2], 1.0f},
                              space);
    },
    [](uBaseModel& unit, cDraw*, const rModel&, const ModPrimitive&, bool) {
        return swingSphereBox(unit.mWorldSphere);
    },
};

} // namespace

void uSwingModel::registerProperties(DvPropertyList* list) {
    uBaseModel::registerProperties(list);
    mSwingModel.registerProperties(list);
}

void uSwingModel::draw(cDraw* ctx) {
    uBaseModel::draw(ctx);
    // Must follow the base draw, whose primitives still need the swing streams and the depth-bias
    // map.
    swingClearBindings(ctx);
}

void uSwingModel::setDrawParameters(cDraw* ctx) {
    uBaseModel::setDrawParameters(ctx);
    const Vector3Pair box = swingSphereBox(mWorldSphere);
    mSwingModel.setDrawParameters(ctx, &box);
    ctx->setParameterEntry(S::kTechniqueSwitch, S::kTechniqueSwitch);
}

void uSwingModel::drawPrimitives(cDraw* ctx, rModel* model, nDraw::Material** materials,
                                 const Vector4* position, s32 cullMask, s32 shadow) {
    if (!swingHasRecords(mSwingModel)) {
        uBaseModel::drawPrimitives(ctx, model, materials, position, cullMask, shadow);
        return;
    }
    // With swing records this unit draws nothing in the motion-blur pass; without them the base
    // class has already decided above.
    if ((ctx->mViewMask & kSwingNearPass) != 0 || model == nullptr || model->mPrimitiveNum == 0)
        return;
    // Local lights as the base takes them: not inside a cached draw.
    drawSwingPrimitives(*this, mSwingModel, ctx, model, materials, position, cullMask, kSwingRigidHooks,
                        mCacheMode == 0);
}

void uSwingJointModel::registerProperties(DvPropertyList* list) {
    uModel::registerProperties(list);
    mSwingModel.registerProperties(list);
}

void uSwingJointModel::draw(cDraw* ctx) {
    uModel::draw(ctx);
    swingClearBindings(ctx);
}

void uSwingJointModel::setDrawParameters(cDraw* ctx) {
    uModel::setDrawParameters(ctx);
    const Vector3Pair box = swingSphereBox(mWorldSphere);
    mSwingModel.setDrawParameters(ctx, &box);
    ctx->setParameterEntry(S::kTechniqueSwitch, S::kJointTechnique);
    // Eight floats are written below, so a shorter constant block is left alone.
    if (mpModel == nullptr || ctx->blockWords(S::kNormalisationBlock) < 8)
        return;
    // A model whose box is a single point keeps its positions unscaled rather than divide by 0.
    const f32 s = mpModel->mPosRange > kSwingMinScale ? mpModel->mPosRange : 1.0f;
    const Vector4& m = mpModel->mPosOrigin;
    if (f32* block = ctx->allocConstants(S::kNormalisationBlock)) {
        // The first four values normalise a position as (p - m) / s, the last four undo it. With s
        // 4 and m.x 2, an x of 6 becomes 6 * 0.25 - 0.5 = 1, and 1 * 4 + 2 gives 6 again.
        const f32 values[8] = {1.0f / s, -m.x / s, -m.y / s, -m.z / s, s, m.x, m.y, m.z};
        std::copy(values, values + 8, block);
    }
}

void uSwingJointModel::drawPrimitives(cDraw* ctx, rModel* model, nDraw::Material** materials,
                                      const Vector4* position, s32 cullMask, s32 shadow) {
    // Having no joints also leads to the base class, so the shared loop runs only with a joint
    // array in place.
    if (!swingHasRecords(mSwingModel) || mJointNum == 0 || mpJoint == nullptr) {
        uModel::drawPrimitives(ctx, model, materials, position, cullMask, shadow);
        return;
    }
    if (model == nullptr || model->mPrimitiveNum == 0)
        return;
    // Unlike the rigid unit, this one does draw in the motion-blur pass, up to and including a
    // view depth of mMotionBlurDist.
    const f32 z = modelViewDepth(*ctx->getViewMatrix(), position->x, position->y, position->z);
    if ((ctx->mViewMask & kSwingNearPass) != 0 && z > mMotionBlurDist)
        return;
    // Local lights are off here, and the jointed prepare hook ignores that flag anyway.
    drawSwingPrimitives(*this, mSwingModel, ctx, model, materials, position, cullMask, kSwingJointedHooks,
                        false);
}
