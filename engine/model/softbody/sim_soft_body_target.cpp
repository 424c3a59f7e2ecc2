// The operations through which the soft body's frame, collision gathering and drawing read the
// target model unit.

#include "engine/core/math/vector_math.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/model_unit.h"
#include "engine/model/softbody/sim_soft_body.h"

#include <algorithm>
#include <limits>

// Drops the reference only, as it is not counted. From here hasTargetModel is false and the
// operations that read the target must not be called until another one is set.
void uSimSoftBody::clearTarget() {
    mpTargetUnit.reset();
}

// Both tests matter: the buffer and primitive getters below go through the target and then through
// its mpModel.
bool uSimSoftBody::hasTargetModel() {
    const uModel* model = target();
    return model != nullptr && model->mpModel != nullptr;
}

bool uSimSoftBody::isTargetAlive() {
    const u32 state = target()->getBeFlag();
    return state == kBeCreated || state == kBeAlive;
}

nDraw::VertexBuffer* uSimSoftBody::getTargetVertexBuffer() {
    return target()->mpModel->mpVertexBuffer;
}

nDraw::IndexBuffer* uSimSoftBody::getTargetIndexBuffer() {
    return target()->mpModel->mpIndexBuffer;
}

const ModPrimitive* uSimSoftBody::getTargetPrimitives() {
    return target()->mpModel->mpPrimitive;
}

u32 uSimSoftBody::getTargetPrimitiveNum() {
    return target()->mpModel->mPrimitiveNum;
}

// This is the unit's own count; the resource keeps another, which getTargetSkinMatrices tests
// separately before it reads an inverse bind matrix.
u32 uSimSoftBody::getTargetJointNum() {
    return target()->mJointNum;
}

bool uSimSoftBody::isTargetPartVisible(u32 part) {
    return target()->isPartsVisible(part);
}

Vector3* uSimSoftBody::getTargetPosition() {
    return &target()->mPos;
}

Vector4* uSimSoftBody::getTargetSortPosition(Vector4* out) {
    target()->getDrawPosition(out);
    out->w = 0.0f;
    return out;
}

u32 uSimSoftBody::getTargetLOD(s32 distance) {
    const uModel* model = target();
    const s32 type = model->lodType();
    // A fixed type is returned as it stands and is not turned into one of the values 4, 2 and 1
    // below.
    if (type >= 0)
        return static_cast<u32>(type);
    const f32 d = static_cast<f32>(distance);
    // The low distance is tested first, as a far target passes both tests. With a middle distance
    // of 1000 and a low one of 2000, 2500 gives 4, 1500 gives 2 and exactly 1000 gives 1.
    if (d > model->mLODLowDist)
        return 4;
    if (d > model->mLODMidDist)
        return 2;
    return 1;
}

void uSimSoftBody::bindTargetPrimitiveMaterial(cDraw* ctx, const ModPrimitive* primitive) {
    target()->bindPrimitiveMaterial(ctx, *primitive);
}

// The result points into the target itself and is no copy, so a write through it changes the
// target.
Matrix44* uSimSoftBody::getTargetJointMatrix(s32 index) {
    uModel* model = target();
    if (index >= 0 && model->mpJoint != nullptr && static_cast<u32>(index) < model->mJointNum)
        return &model->mpJoint[index].mWmat;
    return &model->mWmat;
}

Matrix44* uSimSoftBody::getTargetJointPose(Matrix44* out, s32 index) {
    uModel* model = target();
    // A negative index yields the world matrix, not a model-space pose. An index past the joints
    // skips the loop and yields identity.
    if (index < 0) {
        *out = model->mWmat;
        return out;
    }
    Matrix44 pose = identityMatrix();
    u32 j = static_cast<u32>(index);
    // Parent links point inside the joint array; the bound keeps a broken table finite.
    for (u32 depth = 0; model->mpJoint != nullptr && j < model->mJointNum && depth < model->mJointNum;
         ++depth) {
        const uModel::Joint& joint = model->mpJoint[j];
        // Each parent is multiplied on the right: for joint 5 under 2 under root 0 the result is
        // local 5 times local 2 times local 0.
        pose = multiply(pose, makePoseMatrix(joint.mTrans, joint.mQuat));
        if (joint.mParent == uModel::kNoJoint)
            break;
        j = joint.mParent;
    }
    *out = pose;
    return out;
}

s32 uSimSoftBody::getTargetJointIndex(s32 jointNo) {
    if (jointNo < 0)
        return -1;
    const uModel* model = target();
    if (model->mpJointNoTable == nullptr)
        return -1;
    // The mask keeps the lookup within 256 entries, so number 300 reads entry 44.
    const u8 index = model->mpJointNoTable[static_cast<u32>(jointNo) & 0xFFu];
    return index < model->mJointNum ? static_cast<s32>(index) : -1;
}

s32 uSimSoftBody::cullTarget(cDraw* ctx) {
    return target()->cullTest(ctx);
}

void uSimSoftBody::setTargetDrawParameters(cDraw* ctx) {
    target()->setDrawParameters(ctx);
}

void uSimSoftBody::updateTargetBounds() {
    target()->updateBounds();
}

Vector4* uSimSoftBody::getTargetBoundingSphere() {
    return &target()->mWorldSphere;
}

// A sphere at (10, 0, 5) with radius 2 gives (8, -2, 3) to (12, 2, 7).
void uSimSoftBody::getTargetSphereBox(SoftBodyBox* out) {
    const Vector4& s = target()->mWorldSphere;
    out->min = {s.x - s.w, s.y - s.w, s.z - s.w, 0.0f};
    out->max = {s.x + s.w, s.y + s.w, s.z + s.w, 0.0f};
}

void uSimSoftBody::getTargetBox(SoftBodyBox* out) {
    const uModel* model = target();
    const Matrix44& obb = model->mWorldObb;
    const Vector4& e = model->mWorldObbExtent;
    constexpr f32 kLarge = std::numeric_limits<f32>::max();
    // The bounds start inverted, so the first corner replaces them.
    Vector4 lo{kLarge, kLarge, kLarge, 0.0f};
    Vector4 hi{-kLarge, -kLarge, -kLarge, 0.0f};
    // The three low bits of the corner number pick the signs: corner 5 is +x, -y, +z. The extents
    // are therefore half lengths, measured from the centre in row 3 along the axes in rows 0 to 2.
    for (u32 corner = 0; corner < 8; ++corner) {
        const f32 sx = (corner & 1u) != 0 ? e.x : -e.x;
        const f32 sy = (corner & 2u) != 0 ? e.y : -e.y;
        const f32 sz = (corner & 4u) != 0 ? e.z : -e.z;
        f32 p[3];
        for (u32 c = 0; c < 3; ++c)
            p[c] = obb.m[3][c] + sx * obb.m[0][c] + sy * obb.m[1][c] + sz * obb.m[2][c];
        lo = {std::min(lo.x, p[0]), std::min(lo.y, p[1]), std::min(lo.z, p[2]), 0.0f};
        hi = {std::max(hi.x, p[0]), std::max(hi.y, p[1]), std::max(hi.z, p[2]), 0.0f};
    }
    out->min = lo;
    out->max = hi;
}

// The caller provides room for three vectors a joint, and for three with count 0.
const f32* uSimSoftBody::getTargetSkinMatrices(Vector4* out, u32 count) {
    uModel* model = target();
    const auto writeColumns = [](Vector4* rows, const Matrix44& s) {
        // The translation in row 3 of the source ends up in the w components.
        for (u32 r = 0; r < 3; ++r)
            rows[r] = {s.m[0][r], s.m[1][r], s.m[2][r], s.m[3][r]};
    };
    if (count == 0) {
        writeColumns(out, model->mWmat);
        return &out->x;
    }
    const rModel* resource = model->mpModel;
    const Matrix44* last = nullptr;
    for (u32 i = 0; i < count; ++i) {
        const Matrix44* w = getTargetJointMatrix(static_cast<s32>(i));
        // A joint without an inverse bind matrix gets its world matrix alone, which also keeps the
        // read inside the resource's array when count is larger.
        const bool bound =
            resource != nullptr && resource->mpInvBindMatrix != nullptr && i < resource->mJointNum;
        writeColumns(out + 3 * i, bound ? multiply(resource->mpInvBindMatrix[i], *w) : *w);
        last = w;
    }
    // Count is at least 1 here, so the loop has set the pointer.
    return &last->m[0][0];
}

bool uSimSoftBody::isTargetOrParent(cUnit* unit) {
    const uModel* model = target();
    // The null test comes first because a target without a parent would otherwise match a null
    // unit. Only the direct parent counts, not units further up.
    return unit != nullptr && (unit == model || unit == model->mpParent);
}
