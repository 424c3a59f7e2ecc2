// The capture's draw: the box camera carried by the camera target's joint, the clear of the 32x32
// target, the chosen primitives of the draw targets with their transforms and skinning variants,
// and the far side in a second sub-pass.
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/model_unit.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/prim/prim_model.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/environment/image_space_capture_unit.h"
#include "engine/scene/filter/filter.h"

#include <cmath>

namespace image_space_capture_draw {

namespace IP = ImageSpaceCaptureParam;
namespace MP = ModelParam;

constexpr u32 kClearAll = 0x3F; // colour targets 0-3, depth and stencil
constexpr f32 kClearColour[4] = {0.0f, 1.0f, 0.0f, 0.0f};
// The low five bits of mPassWord hold the pass, as the masks with 31 in draw show, and the
// sub-pass index starts right above: index 1 is the value 32.
constexpr u32 kSubIndexShift = 5;
constexpr u32 kTopologyBits = 0x3Fu;

// Points are row vectors here: the offset goes into row 3, and multiply(a, b) applies a first.
Matrix44 translation(const Vector4& offset) {
    Matrix44 m = identityMatrix();
    m.m[3][0] = offset.x;
    m.m[3][1] = offset.y;
    m.m[3][2] = offset.z;
    return m;
}

Matrix44 uniformScale(f32 s) {
    Matrix44 m = identityMatrix();
    m.m[0][0] = m.m[1][1] = m.m[2][2] = s;
    return m;
}

Vector3 row3(const Matrix44& m, u32 r) {
    return Vector3{m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

// `m` with its first three rows made unit length; `lengths` takes the lengths removed.
Matrix44 normalisedRows(const Matrix44& m, f32 lengths[3]) {
    // The copy keeps row 3 and the last column, so the position survives. A row (0, 3, 0) becomes
    // (0, 1, 0) with length 3, which draw puts into the box size instead.
    Matrix44 out = m;
    for (u32 r = 0; r < 3; ++r) {
        const Vector3 row = row3(m, r);
        lengths[r] = length(row);
        const Vector3 unit = normalised(row);
        out.m[r][0] = unit.x;
        out.m[r][1] = unit.y;
        out.m[r][2] = unit.z;
    }
    return out;
}

struct BoxCamera {
    Matrix44 viewProjection;
    Vector4 direction; // far face centre to near face centre, w 0
};

// The orthographic camera on the box's -Z face looking through it to the +Z face.
BoxCamera boxCamera(const Matrix44& frame, const Vector3& halfSize) {
    const Vector3 z = row3(frame, 2);
    const Vector3 centre = row3(frame, 3);
    // The eye and target are placed along row 2 as it stands, so halfSize.z is a true distance
    // only when that row has unit length.
    const Vector3 eye = sub(centre, scale(z, halfSize.z));
    const Vector3 target = add(centre, scale(z, halfSize.z));
    const Vector3 up = normalised(row3(frame, 1));
    const f32 depth = 2.0f * halfSize.z;
    const Matrix44 view = makeLookAtRH(eye, target, up);
    const Matrix44 projection = makeOrthoRH(2.0f * halfSize.x, 2.0f * halfSize.y, 1.0f, depth + 1.0f);
    // The vector is as long as the box is deep, not unit length. With halfSize.z 5 it is 10 long,
    // even if row 2 had length 2 and put the eye and target 20 apart.
    const Vector3 back = scale(normalised(sub(eye, target)), depth);
    return BoxCamera{multiply(view, projection), Vector4{back.x, back.y, back.z, 0.0f}};
}

void setTopologyBits(cDraw* context, u32 bits) {
    // The whole eight-bit field is cleared but only six bits are written, so the upper two end up
    // zero: 0xC4 is stored as 4.
    const u32 flags = (context->mShaderFlags & ~(0xFFu << DrawShaderFlag::kTopologyShift)) |
                      ((bits & kTopologyBits) << DrawShaderFlag::kTopologyShift);
    // The new-record flag is raised only when the bits differ, so a run of primitives with the
    // same topology does not raise it again and again.
    if (flags != context->mShaderFlags)
        context->mShaderFlags = flags | DrawShaderFlag::kNewRecord;
}

u32 skinningJointLimit() {
    const sRender* render = sRender::spInstance;
    // A limit of 0 is below any joint count that is not zero, so without a render system every
    // skinned target takes the last branch of bindTargetTransform.
    return render != nullptr ? render->mSkinningBorder : 0;
}

u32 jointCountOf(const uModel& model) {
    return model.mpModel != nullptr ? model.mpModel->mJointNum : 0;
}

// The technique and layout options of a skinned primitive by its vertex kind; -1: kind 0 keeps
// the current ones.
s32 skinnedOptionOf(u32 kind) {
    // Kinds 1 and 2 give options 0 and 1, kinds 3 and 4 share option 2, and 5 or more gives 3. The
    // result indexes both skinned tables, which therefore need four entries each.
    if (kind == 0)
        return -1;
    if (kind <= 2)
        return static_cast<s32>(kind - 1);
    return kind <= 4 ? 2 : 3;
}

} // namespace image_space_capture_draw

namespace ISCD = image_space_capture_draw;

Matrix44 uISC::camTargetJointMatrix(s32 joint) const {
    const uModel* target = liveCamTarget();
    if (target == nullptr)
        return identityMatrix();
    // A joint the model lacks is read as the model itself.
    if (joint < 0 || static_cast<u32>(joint) >= target->mJointNum || target->mpJoint == nullptr)
        return target->mWmat;
    // This is the joint's current world matrix, unlike the rest matrix that draw reads from the
    // model resource.
    return target->mpJoint[joint].mWmat;
}

void uISC::draw(cDraw* context) {
    // Without a living camera target nothing is recorded, and the matrices and directions keep the
    // values of the last draw.
    const uModel* camTarget = liveCamTarget();
    if (camTarget == nullptr)
        return;

    // The box in the model's space: the joint's rest matrix out of the model's packed positions.
    const rModel* model = camTarget->mpModel;
    // These defaults stand when the target has no model or the joint number is out of range:
    // identity, no offset and a scale of 1, which leave the box unchanged.
    Matrix44 jointEntry = identityMatrix();
    Vector4 offset{0.0f, 0.0f, 0.0f, 0.0f};
    f32 positionScale = 1.0f;
    if (model != nullptr) {
        if (mIsc.mJoint < model->mJointNum && model->mpJointMatrix != nullptr)
            jointEntry = model->mpJointMatrix[mIsc.mJoint];
        offset = model->mPosOrigin;
        // A zero range packs nothing; it is no scale to divide by.
        if (model->mPosRange != 0.0f)
            positionScale = model->mPosRange;
    }
    // The steps run left to right: joint matrix, minus the origin, divided by the range. A joint
    // at x = 12 with origin 2 and range 20 lands at (12 - 2) / 20 = 0.5.
    mIsc.mJointMatrix = multiply(multiply(jointEntry, ISCD::translation(scale4(offset, -1.0f))),
                                 ISCD::uniformScale(1.0f / positionScale));
    // This camera takes the box as defined, relative to the joint. The joint matrix is not applied
    // here but kept beside it in mIsc.
    const ISCD::BoxCamera modelCamera = ISCD::boxCamera(mIsc.mCam.coord, mIsc.mCam.extent);
    mModelViewProj = modelCamera.viewProjection;
    mModelDir = modelCamera.direction;

    // The box in the world: both joint matrices without their scale, which goes into the sizes.
    f32 modelLengths[3], worldLengths[3];
    const Matrix44 modelJoint = ISCD::normalisedRows(mIsc.mJointMatrix, modelLengths);
    // A joint number too large for s32 turns negative in the cast, and camTargetJointMatrix then
    // answers with the model's own matrix.
    const Matrix44 worldJoint =
        ISCD::normalisedRows(camTargetJointMatrix(static_cast<s32>(mIsc.mJoint)), worldLengths);
    // The box is placed by the rest matrix first and by the joint's world matrix after it;
    // swapping the factors would move it about the wrong origin.
    const Matrix44 frame = multiply(multiply(mIsc.mCam.coord, modelJoint), worldJoint);
    // An extent of 2 with row lengths 0.5 and 3 gives a half size of 3. Were the scale left in the
    // frame as well, boxCamera would count it twice along the viewing axis.
    const Vector3 halfSize{mIsc.mCam.extent.x * modelLengths[0] * worldLengths[0],
                           mIsc.mCam.extent.y * modelLengths[1] * worldLengths[1],
                           mIsc.mCam.extent.z * modelLengths[2] * worldLengths[2], 0.0f};
    const ISCD::BoxCamera worldCamera = ISCD::boxCamera(frame, halfSize);
    mCaptureViewProj = worldCamera.viewProjection;
    mCaptureDir = worldCamera.direction;

    nDraw::RenderTargetView* colour =
        mpTexDepthNorm != nullptr && mpTexDepthNorm->mpRenderTargetViews != nullptr
            ? mpTexDepthNorm->mpRenderTargetViews[0]
            : nullptr;
    nDraw::DepthStencilView* depth = mpTexDepth != nullptr && mpTexDepth->mpDepthStencilViews != nullptr
                                         ? mpTexDepth->mpDepthStencilViews[0]
                                         : nullptr;
    // The cameras are already updated at this point, so they stay current even when a texture or
    // view is missing and nothing can be drawn.
    if (colour == nullptr || depth == nullptr)
        return;

    context->setPass(0, false);
    context->pushTag(1, "ISC");
    setFilterAlphaTestOff(context);
    context->setPass(1, false);
    // Dropping the bits above the pass makes the first round sub-pass 0, whatever the word held
    // before.
    context->mPassWord &= 31u;
    context->setTechnique(ISCD::IP::kTechnique, ISCD::IP::kFrontVariant);
    context->setViewport(0, 0, static_cast<s32>(mpTexDepthNorm->getWidth()),
                         static_cast<s32>(mpTexDepthNorm->getHeight()));
    context->setRenderTarget(colour, depth, 0);
    context->clear(ISCD::kClearAll, ISCD::kClearColour, 1.0f, 0);

    // The view constants with the capture's camera; a package whose block is shorter gets only
    // what it holds.
    const u32 words = context->blockWords(DrawParam::kViewBlock);
    if (f32* block = context->allocConstants(DrawParam::kViewBlock)) {
        // Each field is tested against its own end, so a block that holds only one of the two
        // still gets that one.
        if (words >= ISCD::IP::kViewProjectionAt + 16)
            for (u32 r = 0; r < 4; ++r)
                for (u32 c = 0; c < 4; ++c)
                    block[ISCD::IP::kViewProjectionAt + 4 * r + c] = mCaptureViewProj.m[r][c];
        if (words >= ISCD::IP::kDepthAxisAt + 3) {
            block[ISCD::IP::kDepthAxisAt + 0] = mCaptureDir.x;
            block[ISCD::IP::kDepthAxisAt + 1] = mCaptureDir.y;
            block[ISCD::IP::kDepthAxisAt + 2] = mCaptureDir.z;
        }
    }
    drawTargets(context);

    if (mIsc.mUseBack) {
        // The second round draws the same primitives with the same camera. It does not clear, so
        // it works on the colour and depth that the first round left.
        context->setPass(1, false);
        // The pass bits stay and the sub-pass becomes 1: a word of 1 turns into 1 + 32 = 33.
        context->mPassWord = (context->mPassWord & 31u) | (1u << ISCD::kSubIndexShift);
        context->setTechnique(ISCD::IP::kTechnique, ISCD::IP::kBackVariant);
        drawTargets(context);
    }
    context->popTag();
}

void uISC::drawTargets(cDraw* context) const {
    for (u32 i = 0; i < kDrawTargets; ++i) {
        const uModel* target = liveDrawTarget(i);
        // An empty slot, a dead unit or one without a model is passed over, and the slots after it
        // are still drawn.
        if (target == nullptr || target->mpModel == nullptr)
            continue;
        const rModel& model = *target->mpModel;
        // The transform is bound once per target and holds for all its primitives, while
        // selectTechnique runs for each of them.
        bindTargetTransform(context, *target);
        context->setIndexBuffer(model.mpIndexBuffer);
        for (u32 p = 0; p < model.mPrimitiveNum; ++p) {
            const ModPrimitive& primitive = model.mpPrimitive[p];
            // The material number picks the bit, so switching off a cluster drops every primitive
            // that uses that material.
            if (!primitive.isEnabled() || !mIsc.clusterBit(primitive.mMaterialNo))
                continue;
            selectTechnique(context, *target, p);
            context->setVertexStream(model.mpVertexBuffer, primitive.mStride, primitive.mVertexBase);
            context->beginPrimitive();
            context->appendIndexedDraw(primitive.mFirstIndex, primitive.mIndexCount, primitive.mBaseVertex);
            context->endPrimitive();
        }
    }
}

void uISC::bindTargetTransform(cDraw* context, const uModel& target) const {
    namespace IP = ISCD::IP;
    namespace MP = ISCD::MP;
    const u32 joints = ISCD::jointCountOf(target);
    if (joints == 0) {
        // The rigid technique is set here because selectTechnique returns early for a target
        // without joints. In the rows below, the world x position m[3][0] ends up at rows[3].
        context->setParameterEntry(IP::kTechniqueSwitch, IP::kRigidTechnique);
        // Three rows of the transposed world matrix: column c of the matrix in row c.
        if (f32* rows = context->allocConstants(IP::kWorldBlock))
            for (u32 r = 0; r < 3; ++r)
                for (u32 c = 0; c < 4; ++c)
                    rows[4 * r + c] = target.mWmat.m[c][r];
        context->setParameterEntry(MP::kUpdatedVertexSwitch, MP::kUpdatedVertexSwitch);
        return;
    }
    const u32 limit = ISCD::skinningJointLimit();
    // The limit is tested in both branches, so a small skeleton above it still gets the last one:
    // 40 joints with a limit of 32 do, whatever the small size is.
    if (joints <= limit && joints <= MP::kSkinningSmallJoints) {
        context->setParameterEntry(MP::kSkinningSwitchA, MP::kSkinningSmallA);
        context->setParameterEntry(MP::kSkinningSwitchB, MP::kSkinningSmallB);
    } else if (joints <= limit) {
        context->setParameterEntry(MP::kSkinningSwitchA, MP::kSkinningLargeA);
        context->setParameterEntry(MP::kSkinningSwitchB, MP::kSkinningSwitchB);
    } else {
        context->setParameterEntry(MP::kSkinningSwitchA, MP::kSkinningSwitchA);
        context->setParameterEntry(MP::kSkinningSwitchB, MP::kSkinningSwitchB);
    }
    // Without a scene no palette is bound, though the primitives are drawn all the same.
    if (sScene* scene = sScene::instance())
        scene->bindMatrixPalette(context, static_cast<MatrixPaletteSlot>(target.mPaletteSlot));
}

void uISC::selectTechnique(cDraw* context, const uModel& target, u32 index) const {
    namespace IP = ISCD::IP;
    const rModel& model = *target.mpModel;
    // The part-draw reading of the primitive: its input layout and its topology.
    if (const u8* record = model.partRecord(index)) {
        // A primitive without a part record keeps the layout and topology already set.
        context->setLayout(0, PrimPartRecord::word(record, PrimPartRecord::kLayout));
        ISCD::setTopologyBits(context, record[PrimPartRecord::kTopologyByte]);
    }
    if (ISCD::jointCountOf(target) == 0)
        return;
    const s32 option = ISCD::skinnedOptionOf(model.mpPrimitive[index].mSkinKind);
    if (option < 0)
        return;
    // Technique and layout come from the same option so that shader and vertex format agree: kind
    // 4 takes entry 2 of both tables.
    context->setParameterEntry(IP::kTechniqueSwitch, IP::kSkinnedTechnique[option]);
    context->setParameterEntry(IP::kLayoutSwitch, IP::kSkinnedLayout[option]);
}
