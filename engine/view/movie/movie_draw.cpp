/*
 * Records the movie's part of a frame into its render target. One pass sets a viewport as large as
 * the target, and the next binds the target and then draws the current texture set, clears, or
 * leaves the picture alone, as the unit's status decides. The unit's own state is only read here.
 */
#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_draw.h"
#include "engine/view/movie/movie.h"

#include <cstring>

void uMovie::draw(cDraw* recorder) {
    if (!mpRenderTarget || !recorder)
        return;
    nDraw::Texture* target = mpRenderTarget->getTexture();
    const s32 width = target ? static_cast<s32>(target->getWidth()) : 0;
    const s32 height = target ? static_cast<s32>(target->getHeight()) : 0;
    recorder->setPass(0, false);
    recorder->mPassWord = 0x20u | (recorder->mPassWord & 0x1Fu);
    recorder->pushTag(1, "Movie");
    const Matrix44 identity = identityMatrix();
    const s32 viewport[4] = {0, 0, width, height};
    recorder->setViewProjection(&identity, &identity, viewport, 100.0f);
    recorder->setPass(1, false);
    recorder->mPassWord = 0x20u | (recorder->mPassWord & 0x1Fu);
    recorder->setRenderTarget(mpRenderTarget->getRenderTargetView(), nullptr, 0);
    static constexpr f32 kBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool begun = false;
    // While playing with no frame ready, nothing is recorded here, not even a clear, so the target
    // keeps what it held. Pausing and paused do the same below, which leaves the last picture
    // standing.
    if (mpSource && mStatus == kPlaying) {
        if (mFrameReady) {
            recorder->clear(15, kBlack, 1.0f, 0);
            recorder->setTechnique(DrawParam::kUtilityTechnique, kTechniquePass);
            // The quad's own layout and strip: the clear leaves its own behind.
            recorder->setLayout(0, RenderDrawParam::kScreenQuadLayout);
            recorder->setTopology(DrawTopology::TriangleStrip);
            for (u32 plane = 0; plane < 3; ++plane)
                recorder->setTexture(kPlaneParameter[plane], mpPlaneTexture[mTextureSet][plane]);
            recorder->beginPrimitive();
            begun = true;
            // Four vertices of 16 bytes (x, y, u, v) take exactly the 64 bytes of kQuad. If the
            // allocation gives null, the primitive is still closed below because begun is already
            // set.
            if (auto* v = static_cast<f32*>(recorder->allocVertices(4, 16))) {
                static constexpr f32 kQuad[16] = {-1.0f, 1.0f, 0.0f, 0.0f, -1.0f, -1.0f, 0.0f, 1.0f,
                                                  1.0f,  1.0f, 1.0f, 0.0f, 1.0f,  -1.0f, 1.0f, 1.0f};
                std::memcpy(v, kQuad, sizeof(kQuad));
            }
        }
    } else if (mStatus != kPausing && mStatus != kPaused && mClear) {
        recorder->clear(15, kBlack, 1.0f, 0);
    }
    if (begun)
        recorder->endPrimitive();
    recorder->popTag();
}
