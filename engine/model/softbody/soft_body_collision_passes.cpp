// The collision passes of every step: the collider shapes gathered on the CPU, the approximate
// screen image and the image-space capture's camera (pass 19), and the capture's depth/normal
// images (pass 17).

#include "engine/model/softbody/soft_body_frame_support.h"

#include "engine/core/math/vector_math.h"
#include "engine/model/softbody/image_space_capture.h"

namespace {

namespace SBF = soft_body_frame;
namespace SB = SoftBodyParam;

constexpr f32 kCollisionTexel = 1.0f / 64.0f;

void writeMatrix(SBF::BlockWriter& block, u32 at, const Matrix44& m) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            block.set(at + 4 * r + c, m.m[r][c]);
}

} // namespace

// Camera A is the live capture's (an identity camera with a zero axis without one), camera B the
// approximate screen image's in the target's space.
static void writeCameras(cDraw* ctx, const uSimSoftBody& unit) {
    SBF::BlockWriter cameras(ctx, SB::kCameraBlock);
    const ImageSpaceCapture* capture = unit.getCapture();
    const Matrix44 a = capture != nullptr ? capture->getCaptureViewProjection() : identityMatrix();
    const Vector4 axisA = capture != nullptr ? capture->getCaptureDepthAxis() : Vector4{};
    writeMatrix(cameras, 0, a);
    writeMatrix(cameras, 16, unit.mScrViewProj);
    cameras.set(128, axisA.x), cameras.set(129, axisA.y), cameras.set(130, axisA.z);
    cameras.set(132, unit.mScrAxis.x), cameras.set(133, unit.mScrAxis.y), cameras.set(134, unit.mScrAxis.z);
}

void uSimSoftBody::recordCollisionPass(cDraw* ctx, u32 e) {
    const SimLevel& level = mpLevel[e];
    nDraw::RenderTargetView* target = SBF::targetView(level.mpTexState[level.mNextState]);
    if (level.mpTexState[level.mCurState] == nullptr || level.mpTexSkin == nullptr ||
        level.mpTexSkinAux == nullptr || target == nullptr) {
        ++mSkippedPassNum;
        return;
    }
    ctx->setSortPriority(mPassOrder++);
    ctx->setTechnique(SB::kTechnique, SB::kCollisionPass);
    ctx->setTexture(SB::kSource[0], level.mpTexState[level.mCurState]);
    ctx->setTexture(SB::kSource[1], level.mpTexSkin);
    ctx->setTexture(SB::kSource[2], level.mpTexSkinAux);
    const u32 p = mFrameParity & 1u;
    ctx->setTexture(SB::kSphereTexture, mpTexColSphere[p]);
    ctx->setTexture(SB::kTriangleTexture, mpTexColTriangle[p]);
    ctx->setTexture(SB::kBoxTexture, mpTexColBox[p]);
    ctx->setTexture(SB::kSpareTexture, nullptr);
    ctx->setTexture(SB::kCapsuleTexture, mpTexColCapsule[p]);
    ctx->setTexture(SB::kApproxScrTexture, mpTexColTerrain[0]);
    {
        SBF::BlockWriter constants(ctx, SB::kCollisionBlock);
        const u32 counts[5] = {mColSphereNum, mColTriangleNum, mColBoxNum, 0, mColCapsuleNum};
        for (u32 i = 0; i < 5; ++i) {
            constants.set(2 * i, kCollisionTexel);
            constants.set(2 * i + 1, static_cast<f32>(counts[i]));
        }
        constants.set(10, 1.0f);
        constants.set(11, static_cast<f32>(mApproxScrReady));
        for (u32 i = 12; i < 16; ++i)
            constants.set(i, 0.0f);
        constants.set(16, mNCollision ? 1.0f : 0.0f);
        constants.set(17, mNCGlobalWeight);
        constants.set(18, mVtxColSize);
        constants.set(19, mAvoidZFight);
    }
    writeCameras(ctx, *this);
    ctx->setRenderTarget(target, nullptr, 0);
    SBF::drawQuad(ctx);
}

void uSimSoftBody::recordImageSpaceCollisionPass(cDraw* ctx, u32 e) {
    const SimLevel& level = mpLevel[e];
    nDraw::RenderTargetView* target = SBF::targetView(level.mpTexState[level.mNextState]);
    if (level.mpTexState[level.mCurState] == nullptr || level.mpTexSkin == nullptr || target == nullptr) {
        ++mSkippedPassNum;
        return;
    }
    ctx->setSortPriority(mPassOrder++);
    ctx->setTechnique(SB::kTechnique, SB::kImageSpaceCollisionPass);
    ctx->setTexture(SB::kSource[0], level.mpTexState[level.mCurState]);
    ctx->setTexture(SB::kSource[1], level.mpTexSkin);
    const ImageSpaceCapture* capture = getCapture();
    ctx->setTexture(SB::kDepthNormTexture[0],
                    capture != nullptr ? capture->getCaptureDepthNormal() : mpTexDepthNorm[0]);
    ctx->setTexture(SB::kDepthNormTexture[1], mpTexDepthNorm[1]);
    writeCameras(ctx, *this);
    ctx->setRenderTarget(target, nullptr, 0);
    SBF::drawQuad(ctx);
}
