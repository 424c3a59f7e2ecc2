// The passes that move a level's particles: initialisation from the skinned rest state, the
// integration (once a stepped frame), the constraint groups, the display state of a frame without
// a step, and the two copies that close a stepped frame. A pass whose textures are missing (their
// creation failed) is not recorded and is counted.

#include "engine/model/softbody/soft_body_frame_support.h"

#include "engine/core/math/vector_math.h"

namespace {

namespace SBF = soft_body_frame;
namespace SB = SoftBodyParam;

constexpr f32 kClearZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// Taking untyped pointers lets one list mix textures, views and buffers. Because targetView gives
// null for a null texture, testing the view also covers the texture behind it.
bool allPresent(std::initializer_list<const void*> objects) {
    for (const void* o : objects)
        if (o == nullptr)
            return false;
    return true;
}

} // namespace

// The row width and row count are written twice, in words 1 and 2 and again in words 3 and 4. A
// level of 64 rows therefore has 64 in words 2 and 4.
void soft_body_frame::writeTextureSize(cDraw* ctx, u32 rows) {
    BlockWriter size(ctx, SB::kTextureSizeBlock);
    size.set(0, 0.25f);
    size.set(1, static_cast<f32>(uSimSoftBody::kTexelsPerRow));
    size.set(2, static_cast<f32>(rows));
    size.set(3, static_cast<f32>(uSimSoftBody::kTexelsPerRow));
    size.set(4, static_cast<f32>(rows));
}

Matrix44 soft_body_frame::inverseOrIdentity(const Matrix44& m) {
    Matrix44 out;
    return invert(m, out) ? out : identityMatrix();
}

// Draws the same inputs into states 0, 1 and 2, so all three start out equal. Each target is
// checked on its own: a missing one is counted and the others are still recorded. The weight map
// must be set, as its quad is read before any check.
void uSimSoftBody::recordInitPasses(cDraw* ctx, u32 e) {
    const SimLevel& level = mpLevel[e];
    nDraw::Texture* data = SBF::mapTexture(*this, e, 3);
    nDraw::VertexBuffer* quad = mpResWeightMap->mpQuad;
    for (u32 k = 0; k < 3; ++k) {
        nDraw::Texture* target = level.mpTexState[k];
        if (!allPresent({level.mpTexSkin, data, quad, SBF::targetView(target)})) {
            ++mSkippedPassNum;
            continue;
        }
        ctx->setPass(1, false);
        ctx->setSortPriority(mPassOrder++);
        ctx->setTechnique(SB::kTechnique, SB::kInitPass);
        ctx->setTexture(SB::kSource[0], level.mpTexSkin);
        ctx->setTexture(SB::kSource[1], data);
        ctx->allocConstants(SB::kPhysicsBlock);
        SBF::writeTextureSize(ctx, getLevelRowNum(e));
        SBF::setQuadState(ctx, quad);
        ctx->setRenderTarget(SBF::targetView(target), nullptr, 0);
        SBF::setViewportOf(ctx, target);
        ctx->clear(kClearColourMask, kClearZero, 1.0f, 0);
        SBF::drawQuad(ctx);
    }
}

// Reads the previous and current states and writes the next one, together with a particle texture.
// It sets no pass, quad state or viewport itself, so the caller must have them in place. The ring
// indices stay as they are, which leaves the result in the next slot until they are changed
// elsewhere.
void uSimSoftBody::recordIntegratePass(cDraw* ctx, u32 e) {
    const SimLevel& level = mpLevel[e];
    nDraw::Texture* data = SBF::mapTexture(*this, e, 16);
    // The low bit of the readback index chooses between two particle textures, so index 5 writes
    // texture 1 and index 6 writes texture 0.
    nDraw::RenderTargetView* targets[2] = {SBF::targetView(level.mpTexState[level.mNextState]),
                                           SBF::targetView(mpTexParticle[mReadbackIndex & 1u])};
    if (!allPresent({level.mpTexState[level.mPrevState], level.mpTexState[level.mCurState], data, targets[0],
                     targets[1]})) {
        ++mSkippedPassNum;
        return;
    }
    ctx->setSortPriority(mPassOrder++);
    ctx->setTechnique(SB::kTechnique, SB::kIntegratePass);
    ctx->setTexture(SB::kSource[0], level.mpTexState[level.mPrevState]);
    ctx->setTexture(SB::kSource[1], level.mpTexState[level.mCurState]);
    ctx->setTexture(SB::kSource[2], data);
    writeWindBlocks(ctx, e);
    ctx->setRenderTargets(2, targets, nullptr, 0);
    SBF::drawQuad(ctx);
}

// Applies one constraint group, reading the current state and writing the next. Technique,
// constants, quad state and viewport are not set here and must carry over from what was recorded
// before. The ring is not advanced either, so a following group sees this result only once the
// indices have been exchanged.
void uSimSoftBody::recordConstraintPass(cDraw* ctx, u32 group, u32 e) {
    const SimLevel& level = mpLevel[e];
    // The mask keeps the slot within the eight constraint textures, 4 to 11: group 9 becomes 1 and
    // uses slot 5.
    nDraw::Texture* data = SBF::mapTexture(*this, e, 4 + (group & 7u));
    nDraw::RenderTargetView* target = SBF::targetView(level.mpTexState[level.mNextState]);
    if (!allPresent({data, level.mpTexState[level.mCurState], level.mpTexSkin, target})) {
        ++mSkippedPassNum;
        return;
    }
    ctx->setSortPriority(mPassOrder++);
    ctx->setTexture(SB::kSource[0], data);
    ctx->setTexture(SB::kSource[1], level.mpTexState[level.mCurState]);
    ctx->setTexture(SB::kSource[3], level.mpTexSkin);
    ctx->setRenderTarget(target, nullptr, 0);
    SBF::drawQuad(ctx);
}

// Builds the state to draw from the current and previous states and the skin texture, using the
// sub-step fraction. The target is addressed as the last state slot, not through a ring index, and
// no index changes, so the simulation's ring goes on from where it was.
void uSimSoftBody::recordDisplayStatePass(cDraw* ctx, u32 e) {
    const SimLevel& level = mpLevel[e];
    nDraw::Texture* target = level.mpTexState[SimLevel::kStateNum - 1];
    nDraw::VertexBuffer* quad = mpResWeightMap->mpQuad;
    if (!allPresent({level.mpTexState[level.mCurState], level.mpTexState[level.mPrevState], level.mpTexSkin,
                     quad, SBF::targetView(target)})) {
        ++mSkippedPassNum;
        return;
    }
    ctx->setPass(1, false);
    ctx->setSortPriority(mPassOrder++);
    ctx->setTechnique(SB::kTechnique, SB::kDisplayStatePass);
    ctx->setTexture(SB::kSource[0], level.mpTexState[level.mCurState]);
    ctx->setTexture(SB::kSource[1], level.mpTexState[level.mPrevState]);
    ctx->setTexture(SB::kSource[2], level.mpTexSkin);
    SBF::writeTextureSize(ctx, getLevelRowNum(e));
    {
        SBF::BlockWriter display(ctx, SB::kDisplayBlock);
        display.set(0, mSubStepFraction);
        // Twice the w of the target's bounding sphere: 1.5 is written as 3.
        display.set(1, 2.0f * getTargetBoundingSphere()->w);
    }
    {
        // Gravity fills words 4 to 7 and the previous frame time word 8. If the package's block is
        // shorter, BlockWriter drops the words past its end.
        SBF::BlockWriter physics(ctx, SB::kPhysicsBlock);
        physics.set(0, mStepTimeSq);
        physics.set(1, 0.95f);
        physics.set(2, 1.0f);
        physics.set(3, mFrameTime);
        for (u32 i = 0; i < 4; ++i)
            physics.set(4 + i, mGravity[i]);
        physics.set(8, mPrevFrameTime);
    }
    SBF::setQuadState(ctx, quad);
    ctx->setRenderTarget(SBF::targetView(target), nullptr, 0);
    SBF::setViewportOf(ctx, target);
    SBF::drawQuad(ctx);
}

// Copies the current state and then the previous one, exchanging indices after each copy. With
// current 0, previous 1 and next 2, the first copy draws 0 into 2 and leaves current 2 and next 0.
// The second draws 1 into 0 and leaves previous 0 and next 1. If the check fails, the indices stay
// unchanged.
void uSimSoftBody::recordCopyPasses(cDraw* ctx, u32 e) {
    SimLevel& level = mpLevel[e];
    nDraw::VertexBuffer* quad = mpResWeightMap->mpQuad;
    // Both copies or neither, so that the ring ends as the drawing expects either way.
    if (!allPresent({SBF::targetView(level.mpTexState[level.mCurState]),
                     SBF::targetView(level.mpTexState[level.mPrevState]),
                     SBF::targetView(level.mpTexState[level.mNextState]), quad})) {
        ++mSkippedPassNum;
        return;
    }
    // The order matters, because the second copy overwrites the texture that was the current state
    // until the first copy moved it.
    for (u32 copy = 0; copy < 2; ++copy) {
        nDraw::Texture* source = level.mpTexState[copy == 0 ? level.mCurState : level.mPrevState];
        nDraw::Texture* target = level.mpTexState[level.mNextState];
        ctx->setPass(1, false);
        ctx->setSortPriority(mPassOrder++);
        ctx->setTechnique(SB::kTechnique, SB::kCopyPass);
        ctx->setTexture(SB::kSource[0], source);
        SBF::setQuadState(ctx, quad);
        ctx->setRenderTarget(SBF::targetView(target), nullptr, 0);
        SBF::setViewportOf(ctx, target);
        SBF::drawQuad(ctx);
        // The exchange must follow the draw, since source and target were picked with the old
        // indices. The reference makes the assignment below change the level's own index.
        s32& other = copy == 0 ? level.mCurState : level.mPrevState;
        const s32 n = level.mNextState;
        level.mNextState = other;
        other = n;
    }
}
