// Ripples: records playing a pattern of frames on the water plane, stepped every update and
// splatted as quads into the height map, which a filter pass turns into the ripple normal map.

#include "engine/app/resource/resource.h"
#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/water/water.h"

#include <cstring>

namespace water_ripples {

// Plays ripple animations and turns them into a normal map for the water. startRipple claims a
// free slot, updateRipple advances it and frees it when its pattern ends, and drawRipples renders
// the live slots. A slot is free exactly when its mpAnimation is null, and a live one holds a
// reference on that resource. Drawing goes through two targets, first heights and then normals;
// with no quads to draw, the normal map is just cleared to still water.
constexpr u32 kPatternEntryBytes = 32;
constexpr u32 kFrameRecordBytes = 24;
constexpr u32 kClearColourTargets = 15;
// 128/255, 128/255, 255/255: the normal of still water.
constexpr f32 kFlatNormal[4] = {0.5019608f, 0.5019608f, 1.0f, 1.0f};
constexpr f32 kNoHeight[4] = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr f32 kMipBlock[5] = {0.0f, 0.0f, 1.0f, 1.0f, 0.1f};
constexpr u32 kRippleSubIndex = 1;
constexpr u16 kRippleViews = 2;

// Texel rectangle of one frame: x, y, width, height.
struct FrameRect {
    f32 x, y, w, h;
};

// Frame `frame` of pattern `pattern`; false when the table does not reach it.
bool frameRect(const FramePatternTable& table, u32 pattern, u32 frame, FrameRect& out) {
    // A pattern entry begins with the byte offset, from the table's start, of its frame records; a
    // record begins with four 16-bit values. If pattern 2, whose entry is at byte 64, holds 256,
    // frame 3 lies at 256 + 3 * 24 = 328 and the table needs at least 336 bytes.
    if (table.bytes == nullptr)
        return false;
    const u64 entry = u64{pattern} * kPatternEntryBytes;
    if (entry + sizeof(u32) > table.size)
        return false;
    u32 frames = 0;
    std::memcpy(&frames, table.bytes + entry, sizeof frames);
    // Summed in 64 bits so that a huge offset or frame number fails the size check instead of
    // wrapping round to a small address.
    const u64 at = u64{frames} + u64{frame} * kFrameRecordBytes;
    u16 rect[4];
    if (at + sizeof rect > table.size)
        return false;
    // Copied with memcpy because the offset comes from data and need not be aligned for 16-bit
    // reads.
    std::memcpy(rect, table.bytes + at, sizeof rect);
    out = {static_cast<f32>(rect[0]), static_cast<f32>(rect[1]), static_cast<f32>(rect[2]),
           static_cast<f32>(rect[3])};
    return true;
}

nDraw::RenderTargetView* firstView(const nDraw::Texture* texture) {
    if (texture == nullptr || texture->mViewCount == 0 || texture->mpRenderTargetViews == nullptr)
        return nullptr;
    return texture->mpRenderTargetViews[0];
}

// Gives up the slot's reference and makes the slot free again. The pattern table is cleared as
// well, so no pointer into its bytes is kept after the release.
void releaseAnimation(WaterRipple& ripple) {
    if (ripple.mpAnimation != nullptr)
        cResource::release(ripple.mpAnimation);
    ripple.mpAnimation = nullptr;
    ripple.mPatterns = {};
}

} // namespace water_ripples

namespace WR = water_ripples;

// Returns the slot used, or null without taking a reference when source is null or the slots are
// full. The pointer stands for this ripple only while it plays, since a later start may reuse the
// slot. The table is copied but the bytes it points to are not, so they must stay valid until the
// ripple ends.
WaterRipple* uWater::startRipple(cResource* source, const FramePatternTable& patterns,
                                 const WaterRippleStart& start) {
    if (source == nullptr)
        return nullptr;
    for (u32 i = 0; i < mRippleNum; ++i) {
        WaterRipple& r = mpRipples[i];
        if (r.mpAnimation != nullptr)
            continue;
        cResource::addRef(source);
        r.mpAnimation = source;
        r.mPatterns = patterns;
        // The cursor is given the address of the slot's own table, so the copy above has to be
        // made first.
        r.mCursor.start(&r.mPatterns, start.mPattern, start.mStartFrame, start.mFlags, start.mFrameRate);
        r.mFrameRate = start.mFrameRate;
        r.mX = start.mX;
        r.mZ = start.mZ;
        r.mVX = start.mVX;
        r.mVZ = start.mVZ;
        for (u32 k = 0; k < 3; ++k) {
            r.mSize[k] = start.mSize[k];
            r.mGrowth[k] = start.mGrowth[k];
        }
        return &r;
    }
    return nullptr;
}

void uWater::updateRipple(WaterRipple& r, f32 dt) {
    if (r.mpAnimation == nullptr)
        return;
    // Not reduced by the frame count: a looping ripple keeps its rate below it.
    r.mCursor.mStep = r.mFrameRate * dt;
    // A finished pattern frees the slot at once, and the ripple is neither moved nor resized any
    // more.
    if (!r.mCursor.step()) {
        WR::releaseAnimation(r);
        return;
    }
    r.mX += r.mVX * dt;
    r.mZ += r.mVZ * dt;
    for (u32 k = 0; k < 3; ++k) {
        r.mSize[k] += r.mGrowth[k] * dt;
        // A shrinking ripple stops at zero instead of turning its quad inside out, and it keeps
        // its slot until the pattern ends.
        if (r.mSize[k] < 0.0f)
            r.mSize[k] = 0.0f;
    }
}

// Returns the number of vertices written, four per drawn ripple. Skipped slots leave no gap, so
// the quads are packed from the start and match the shared index list. The buffer must have room
// for 4 * mRippleNum vertices.
u32 uWater::writeRippleQuads() {
    if (mpRippleAnimationTexture == nullptr || mpRippleVertices == nullptr)
        return 0;
    auto* out = reinterpret_cast<WaterRippleVertex*>(mpRippleVertices);
    const f32 y = mPos.y;
    u32 n = 0;
    for (u32 i = 0; i < mRippleNum; ++i) {
        const WaterRipple& r = mpRipples[i];
        WR::FrameRect f;
        // The cursor position is fractional and the cast drops the fraction, so position 2.7 shows
        // frame 2.
        if (r.mpAnimation == nullptr ||
            !WR::frameRect(r.mPatterns, r.mCursor.mPattern, static_cast<u32>(r.mCursor.mPosition), f))
            continue;
        // Sizes 0 and 2 are half extents in x and z, while size 1 is the strength: a ripple at x =
        // 10 with size 2 spans 8 to 12. Texture coordinates stay in texels, and drawRipples
        // supplies the inverse texture size along with them.
        const f32 x0 = r.mX - r.mSize[0], x1 = r.mX + r.mSize[0];
        const f32 z0 = r.mZ - r.mSize[2], z1 = r.mZ + r.mSize[2];
        const f32 strength = r.mSize[1];
        out[n + 0] = {{x0, y, z0}, strength, {f.x, f.y}};
        out[n + 1] = {{x1, y, z0}, strength, {f.x + f.w, f.y}};
        out[n + 2] = {{x0, y, z1}, strength, {f.x, f.y + f.h}};
        out[n + 3] = {{x1, y, z1}, strength, {f.x + f.w, f.y + f.h}};
        n += 4;
    }
    return n;
}

Matrix44 uWater::rippleViewProjection(const cDraw* context) const {
    if (mRippleProjectionMode != 0) {
        const Matrix44* vp = context->getViewProjectionMatrix();
        return vp != nullptr ? *vp : identityMatrix();
    }
    const Vector3 eye{mRippleCenter.x, mRippleCenter.y + 1000.0f, mRippleCenter.z, 0.0f};
    const Vector3 target{mRippleCenter.x, mRippleCenter.y, mRippleCenter.z, 0.0f};
    // The camera looks straight down, so the usual y axis would be parallel to the view direction
    // and could not serve as up.
    const Vector3 up{0.0f, 0.0f, 1.0f, 0.0f};
    // The near and far distances of 16 and 2000 from an eye 1000 above the centre cover heights
    // from 984 above it to 1000 below.
    return multiply(makeLookAtRH(eye, target, up), makeOrthoRH(mRippleScale, mRippleScale, 16.0f, 2000.0f));
}

void uWater::drawRipples(cDraw* context) {
    // The temporary map is required only in mode 0, the one mode that builds a mip chain.
    if (mpRippleMap == nullptr || mpRippleHeightMap == nullptr ||
        (mRippleProjectionMode == 0 && mpRippleTempMap == nullptr))
        return;
    const u32 n = writeRippleQuads();
    const s32 s = static_cast<s32>(mRippleMapSize);
    const s32 viewport[4] = {0, 0, s, s};
    const s32 size[2] = {s, s};

    context->setPass(0, false);
    context->setSortPriority(WR::kRippleSubIndex);
    context->pushTag(WR::kRippleViews, "Ripple");
    context->setPass(1, false);
    context->setSortPriority(WR::kRippleSubIndex);

    // With nothing to draw, the height pass is skipped and the clear alone wipes the ripples of
    // the previous frame.
    if (n == 0) {
        context->setRenderTarget(WR::firstView(mpRippleMap), nullptr, 0);
        context->setViewport(viewport);
        context->clear(WR::kClearColourTargets, WR::kFlatNormal, 1.0f, 0);
    } else {
        if (f32* block = context->allocConstants(WaterParam::kRippleBlock)) {
            block[0] = mRippleHeight;
            block[1] = mRippleDetailScale;
            // The texture can be used without a check here, because writeRippleQuads returns 0
            // when it is null.
            block[2] = mpRippleAnimationTexture->mInvWidth;
            block[3] = mpRippleAnimationTexture->mInvHeight;
            const Matrix44 vp = rippleViewProjection(context);
            std::memcpy(block + 4, &vp.m[0][0], 16 * sizeof(f32));
        }
        context->setRenderTarget(WR::firstView(mpRippleHeightMap), nullptr, 0);
        context->setViewport(viewport);
        context->clear(WR::kClearColourTargets, WR::kNoHeight, 1.0f, 0);
        context->setTechnique(WaterParam::kWaterTechnique, WaterParam::kRipplePass);
        context->setLayout(0, WaterParam::kRippleLayout);
        context->setTopology(DrawTopology::TriangleList);
        context->setTexture(WaterParam::kRippleTexture, mpRippleAnimationTexture->getTexture());
        context->beginPrimitive();
        // Four vertices make two triangles, hence six indices per quad: three ripples give 12
        // vertices and 18 indices.
        const u32 indexCount = n * 3 / 2;
        u16* indices = nullptr;
        if (void* vertices =
                context->allocIndexedVertices(0, n, indexCount, sizeof(WaterRippleVertex), &indices)) {
            std::memcpy(vertices, mpRippleVertices, size_t{n} * sizeof(WaterRippleVertex));
            if (indices != nullptr)
                std::memcpy(indices, mpRippleIndices, size_t{indexCount} * sizeof(u16));
        }
        context->endPrimitive();

        // Heights to normals.
        context->setRenderTarget(WR::firstView(mpRippleMap), nullptr, 0);
        context->setTechnique(FilterParam::kGenericTechnique, 0);
        context->setParameterEntry(FilterParam::kFilterVariant, FilterParam::kFilterVariant);
        context->setParameterEntry(FilterParam::FilterProgram, WaterParam::kRippleNormalEntry);
        context->setFilterState();
        context->setTexture(WaterParam::kRippleTexture, mpRippleHeightMap);
        drawFilterRect(context, viewport, viewport, size);
    }

    // Seen from above the map is sampled minified: it gets its mip chain.
    if (mRippleProjectionMode == 0 && sRender::spInstance != nullptr) {
        if (f32* block = context->allocConstants(WaterParam::kRippleMipBlock))
            std::memcpy(block, WR::kMipBlock, sizeof WR::kMipBlock);
        sRender::spInstance->buildMipChain(context, mpRippleMap, mpRippleTempMap,
                                           WaterParam::kRippleMipOutput, false, 0);
    }
    context->popTag();
}
