// The skinning pass: the target's skeleton deforms the weight map's rest data into the level's
// skin textures, and the four matrices tie the base joint's space to the world, with the base
// joint's motion since the last step (scaled by the coupling coefficients) as the transform W.

#include "engine/model/softbody/soft_body_frame_support.h"

#include "engine/core/math/vector_math.h"

#include <cmath>

namespace {

namespace SBF = soft_body_frame;
namespace SB = SoftBodyParam;

// The quaternion (x, y, z, w) of the upper 3 x 3 of `m` (row vectors): from the trace when it is
// positive, else from the largest diagonal element.
Vector4 quaternionOf(const Matrix44& m) {
    // An identity matrix has trace 3, so s is 2, f is 0.25 and the result is (0, 0, 0, 1).
    Vector4 q{};
    const f32 t = m.m[0][0] + m.m[1][1] + m.m[2][2];
    if (t > 0.0f) {
        const f32 s = std::sqrt(t + 1.0f);
        const f32 f = 0.5f / s;
        q.w = s / 2.0f;
        q.x = (m.m[1][2] - m.m[2][1]) * f;
        q.y = (m.m[2][0] - m.m[0][2]) * f;
        q.z = (m.m[0][1] - m.m[1][0]) * f;
        return q;
    }
    // With a trace of zero or less, w may be near 0 and dividing by it would lose precision, so
    // the largest diagonal element leads. A half turn about x has the diagonal 1, -1, -1: i is 0,
    // s is 2, x becomes 1 and w becomes 0.
    u32 i = m.m[0][0] < m.m[1][1] ? 1u : 0u;
    if (m.m[i][i] < m.m[2][2])
        i = 2;
    // Gives the next axis in cyclic order, so i = 2 leads to j = 0 and k = 1. The signs of the
    // differences depend on this order.
    static constexpr u32 kNext[3] = {1, 2, 0};
    const u32 j = kNext[i];
    const u32 k = kNext[j];
    const f32 s = std::sqrt(m.m[i][i] - m.m[j][j] - m.m[k][k] + 1.0f);
    const f32 f = 0.5f / s;
    f32 v[3];
    v[i] = s / 2.0f;
    v[j] = (m.m[i][j] + m.m[j][i]) * f;
    v[k] = (m.m[i][k] + m.m[k][i]) * f;
    q.x = v[0], q.y = v[1], q.z = v[2];
    q.w = (m.m[j][k] - m.m[k][j]) * f;
    return q;
}

Vector4 normalised(const Vector4& q) {
    const f32 l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written as a negation so that a NaN length is caught along with zero; the input is then
    // returned unchanged.
    if (!(l > 0.0f))
        return q;
    return {q.x / l, q.y / l, q.z / l, q.w / l};
}

// A normalised linear blend from the identity toward `q` by `c`, on q's short side.
Vector4 blendFromIdentity(Vector4 q, f32 c) {
    // q and -q are the same rotation, but blending toward the one with negative w would take the
    // long way round.
    if (q.w < 0.0f)
        q = {-q.x, -q.y, -q.z, -q.w};
    // A c of 0 gives the identity and 1 gives q itself. For a half turn about x, (1, 0, 0, 0), a c
    // of 0.5 gives (0.5, 0, 0, 0.5), which normalises to a quarter turn.
    return normalised({q.x * c, q.y * c, q.z * c, (q.w - 1.0f) * c + 1.0f});
}

// Expects a unit quaternion and uses the same row-vector convention as quaternionOf, so the two
// undo each other. The translation goes in row 3.
Matrix44 rotationOf(const Vector4& q, const Vector3& translation) {
    Matrix44 r = identityMatrix();
    const f32 x = q.x, y = q.y, z = q.z, w = q.w;
    r.m[0][0] = 1 - 2 * (y * y + z * z), r.m[0][1] = 2 * (x * y + w * z), r.m[0][2] = 2 * (x * z - w * y);
    r.m[1][0] = 2 * (x * y - w * z), r.m[1][1] = 1 - 2 * (x * x + z * z), r.m[1][2] = 2 * (y * z + w * x);
    r.m[2][0] = 2 * (x * z + w * y), r.m[2][1] = 2 * (y * z - w * x), r.m[2][2] = 1 - 2 * (x * x + y * y);
    r.m[3][0] = translation.x, r.m[3][1] = translation.y, r.m[3][2] = translation.z;
    return r;
}

// Columns 0, 1 and 2 of `m`: the layout of a 4 x 3 transform.
void storeColumns(Vector4 out[3], const Matrix44& m) {
    // The translation ends up in the w of each column. The fourth column is dropped, so the matrix
    // must be affine.
    for (u32 c = 0; c < 3; ++c)
        out[c] = {m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]};
}

} // namespace

// Mode 1 draws with the saved base matrix and no coupling and leaves the saved state alone. Mode 0
// takes the joint's present matrix, also without coupling, and saves it as the starting point. Any
// other mode turns the motion since the saved matrix or pose into W. When a texture is missing the
// method returns before the saved state changes, so the next recorded step measures from the same
// starting point.
void uSimSoftBody::recordSkinPass(cDraw* ctx, u32 e, u32 mode) {
    const SimLevel& level = mpLevel[e];
    nDraw::RenderTargetView* targets[2] = {SBF::targetView(level.mpTexSkin),
                                           SBF::targetView(level.mpTexSkinAux)};
    nDraw::VertexBuffer* quad = mpResWeightMap->mpQuad;
    nDraw::Texture* rest[4] = {SBF::mapTexture(*this, e, 12), SBF::mapTexture(*this, e, 13),
                               SBF::mapTexture(*this, e, 14), SBF::mapTexture(*this, e, 15)};
    if (targets[0] == nullptr || targets[1] == nullptr || quad == nullptr || rest[0] == nullptr ||
        rest[1] == nullptr || rest[2] == nullptr || rest[3] == nullptr) {
        ++mSkippedPassNum;
        return;
    }
    ctx->setPass(1, false);
    ctx->setSortPriority(mPassOrder++);
    ctx->setTechnique(SB::kTechnique, SB::kSkinPass);
    for (u32 i = 0; i < 4; ++i)
        ctx->setTexture(SB::kSource[i], rest[i]);
    ctx->setParameterEntry(SB::kSkinSwitch, mUse8Weight ? SB::kSkinEightWeights : SB::kSkinWeighted);
    ctx->setParameterEntry(SB::kInputSwitch, mUse8Weight ? SB::kInputEightWeights : SB::kInputWeighted);
    {
        SBF::BlockWriter physics(ctx, SB::kPhysicsBlock);
        physics.set(0, mStepTimeSq);
        for (u32 i = 0; i < 4; ++i)
            physics.set(4 + i, mGravity[i]);
    }
    SBF::writeTextureSize(ctx, getLevelRowNum(e));

    const s32 joint = getTargetJointIndex(BaseJointNo);
    const Matrix44 m = *getTargetJointMatrix(joint);
    const Matrix44 identity = identityMatrix();
    if (mode == 1) {
        storeColumns(mBaseInv, SBF::inverseOrIdentity(mBaseMatrix));
        storeColumns(mBase, mBaseMatrix);
        storeColumns(mCoupling, identity);
        storeColumns(mCouplingInv, identity);
    } else {
        storeColumns(mBaseInv, SBF::inverseOrIdentity(m));
        storeColumns(mBase, m);
        if (mode == 0) {
            storeColumns(mCoupling, identity);
            storeColumns(mCouplingInv, identity);
            Matrix44 pose;
            getTargetJointPose(&pose, joint);
            // The pose is saved here so that a later local-only step has something to measure
            // from.
            mBaseTrans = {pose.m[3][0], pose.m[3][1], pose.m[3][2], 0.0f};
            mBaseQuat = quaternionOf(pose);
        } else {
            Matrix44 w;
            if (!mLocalOnly) {
                // The joint's present space expressed in its saved space; without motion this is
                // the identity. Rotation and translation are scaled separately: with no rotation,
                // a shift of 2 along x and a coefficient of 0.25 give 0.5.
                const Matrix44 d = multiply(m, SBF::inverseOrIdentity(mBaseMatrix));
                const Vector4 q = blendFromIdentity(quaternionOf(d), mWorldCoeffRot);
                w = rotationOf(q, {d.m[3][0] * mWorldCoeffTrans, d.m[3][1] * mWorldCoeffTrans,
                                   d.m[3][2] * mWorldCoeffTrans, 0.0f});
            } else {
                Matrix44 pose;
                getTargetJointPose(&pose, joint);
                const Vector4 b = quaternionOf(pose);
                // The conjugate is the inverse only for a unit quaternion, hence the
                // normalisation.
                const Vector4 a = normalised({-mBaseQuat.x, -mBaseQuat.y, -mBaseQuat.z, mBaseQuat.w});
                Vector4 r;
                // The product of b and the inverse of the saved rotation, with b on the left. An
                // unchanged unit rotation gives (0, 0, 0, 1) and so no coupling.
                r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
                r.x = b.w * a.x + a.w * b.x + a.z * b.y - a.y * b.z;
                r.y = a.w * b.y + a.y * b.w + a.x * b.z - a.z * b.x;
                r.z = a.w * b.z + a.z * b.w + a.y * b.x - a.x * b.y;
                const Vector3 t1{pose.m[3][0], pose.m[3][1], pose.m[3][2], 0.0f};
                w = rotationOf(blendFromIdentity(r, mWorldCoeffRot),
                               {(t1.x - mBaseTrans.x) * mWorldCoeffTrans,
                                (t1.y - mBaseTrans.y) * mWorldCoeffTrans,
                                (t1.z - mBaseTrans.z) * mWorldCoeffTrans, 0.0f});
                // The saved pose is replaced only after both differences have been taken from it.
                mBaseTrans = {t1.x, t1.y, t1.z, 0.0f};
                mBaseQuat = b;
            }
            storeColumns(mCoupling, w);
            storeColumns(mCouplingInv, SBF::inverseOrIdentity(w));
        }
        // Must follow the computation of W, which needs the old matrix; replaced earlier, the
        // motion would always come out as the identity.
        mBaseMatrix = m;
    }
    {
        // Each transform takes 12 words: the inverse base from 0, the coupling from 12, its
        // inverse from 24 and the base from 36.
        SBF::BlockWriter matrices(ctx, SB::kMatrixBlock);
        for (u32 i = 0; i < 3; ++i) {
            matrices.setRow(4 * i, mBaseInv[i]);
            matrices.setRow(4 * (3 + i), mCoupling[i]);
            matrices.setRow(4 * (6 + i), mCouplingInv[i]);
            matrices.setRow(4 * (9 + i), mBase[i]);
        }
    }
    SBF::setQuadState(ctx, quad);
    // Overrides the weighted setting made above for a target without joints, so it has to come
    // after that call and before the draw.
    if (getTargetJointNum() == 0)
        ctx->setParameterEntry(SB::kSkinSwitch, SB::kUnskinned);
    ctx->setRenderTargets(2, targets, nullptr, 0);
    SBF::setViewportOf(ctx, level.mpTexSkin);
    SBF::drawQuad(ctx);
}
