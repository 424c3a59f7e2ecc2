// The recorder's camera: the view and frustum blocks, their getters, the culls over the frustum
// block and the projection into viewport pixels.

#include "engine/render/draw/draw_context.h"

#include "engine/core/math/vector_math.h"
#include "engine/render/draw/draw_view.h"

namespace {

// What the getters read before any view was set (or when the blocks could not be made).
alignas(16) constexpr f32 kNoView[kViewBlockWords] = {};

// The block counts only when its declared size reaches kViewBlockWords, so the word offsets the
// getters add stay inside it. A short or absent block falls back to kNoView, so the result is
// never null and the getters read through it unchecked.
const f32* viewWords(const cDraw& draw) {
    const f32* block = draw.blockWords(DrawParam::kViewBlock) >= kViewBlockWords
                           ? draw.block(DrawParam::kViewBlock)
                           : nullptr;
    return block != nullptr ? block : kNoView;
}

// The word offset counts floats, not bytes. The matrix is read in place, so the pointer belongs to
// the block in force at the call; fetch it again after setting a new view.
const Matrix44* matrixAt(const cDraw& draw, u32 word) {
    return reinterpret_cast<const Matrix44*>(viewWords(draw) + word);
}

} // namespace

void cDraw::setViewProjection(const Matrix44* view, const Matrix44* projection, const s32 viewport[4],
                              f32 viewDistance) {
    setViewport(viewport);
    const bool mirrored = isMirroredProjection(*projection);
    const u32 stencil = mirrored ? mStates.stencil | kStencilMirrored : mStates.stencil & ~kStencilMirrored;
    // The change flag goes up only when the mirrored bit really flips. With stencil 0x005 a
    // mirrored projection gives 0x105, which differs and is stored as 0x1105; a second mirrored
    // call computes 0x1105 again and writes nothing.
    if (stencil != mStates.stencil)
        mStates.stencil = stencil | kStencilChanged;

    // A block that cannot be made leaves the previous one in force.
    if (blockWords(DrawParam::kFrustumBlock) >= kFrustumBlockWords)
        if (f32* planes = newBlock(DrawParam::kFrustumBlock, true))
            buildFrustumPlanes(planes, inverseOrIdentity(multiply(*view, *projection)), mirrored);
    // The size test comes first, so a block too short for the view layout is neither made nor
    // written. The frustum and view blocks are made separately, and one failing does not stop the
    // other.
    if (blockWords(DrawParam::kViewBlock) >= kViewBlockWords) {
        if (f32* block = newBlock(DrawParam::kViewBlock, true)) {
            buildViewBlock(block, *view, *projection, viewDistance);
            // Copied from the finished block, so this must follow buildViewBlock. When no block is
            // made, the old eye position stays, in step with the old block.
            for (u32 i = 0; i < 3; ++i)
                mEyePosition[i] = block[kViewBlockEyePosition + i];
        }
    }
}

// Before any view is set this is the all-zero matrix, not the identity.
const Matrix44* cDraw::getViewProjectionMatrix() const {
    return matrixAt(*this, kViewBlockViewProjection);
}
const Vector4* cDraw::getEyePosition() const {
    return reinterpret_cast<const Vector4*>(viewWords(*this) + kViewBlockEyePosition);
}
const Vector4* cDraw::getViewDirection() const {
    return reinterpret_cast<const Vector4*>(viewWords(*this) + kViewBlockViewDirection);
}
f32 cDraw::getViewDistance() const {
    return viewWords(*this)[kViewBlockViewDistance];
}
f32 cDraw::getNearClip() const {
    return viewWords(*this)[kViewBlockNearValue];
}
const Matrix44* cDraw::getViewMatrix() const {
    return matrixAt(*this, kViewBlockView);
}
const Matrix44* cDraw::getInverseViewMatrix() const {
    return matrixAt(*this, kViewBlockInverseView);
}
const Matrix44* cDraw::getProjectionMatrix() const {
    return matrixAt(*this, kViewBlockProjection);
}
const Matrix44* cDraw::getInverseProjectionMatrix() const {
    return matrixAt(*this, kViewBlockInverseProjection);
}
const Matrix44* cDraw::getInverseViewProjectionMatrix() const {
    return matrixAt(*this, kViewBlockInverseViewProjection);
}
// Unlike the view getters this one can return null, and callers must test for it.
const f32* cDraw::getFrustumPlanes() const {
    return blockWords(DrawParam::kFrustumBlock) >= kFrustumBlockWords ? block(DrawParam::kFrustumBlock)
                                                                      : nullptr;
}

// Without a frustum every shape straddles: nothing is culled.
s32 cDraw::cullSphereMasked(const Vector4* sphere, u32 mask) const {
    const f32* planes = getFrustumPlanes();
    // A mask of 0x3F comes back as 63, every requested plane still to be tested.
    return planes != nullptr ? ::cullSphere(planes, &sphere->x, mask) : static_cast<s32>(mask);
}

s32 cDraw::cullAabbMasked(const Vector4* box, u32 mask) const {
    // The box is two consecutive vectors, handed on by the address of each one's x.
    const f32* planes = getFrustumPlanes();
    return planes != nullptr ? ::cullAabb(planes, &box[0].x, &box[1].x, mask) : static_cast<s32>(mask);
}

s32 cDraw::cullObbMasked(const f32* obb, u32 mask) const {
    const f32* planes = getFrustumPlanes();
    return planes != nullptr ? ::cullObb(planes, obb, mask) : static_cast<s32>(mask);
}

// Only the viewport's size reaches the projection: a viewport of 100, 50, 740, 530 passes 640 by
// 480, and its left and top corner play no part.
void cDraw::projectToScreen(Vector4* out, const Vector3* position) const {
    const f32 width = static_cast<f32>(mTarget.viewport[2] - mTarget.viewport[0]);
    const f32 height = static_cast<f32>(mTarget.viewport[3] - mTarget.viewport[1]);
    *out = ::projectToScreen(*getViewProjectionMatrix(), *position, width, height);
}
