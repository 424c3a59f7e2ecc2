// The overlay's quads on the recorder: textured and vertex-coloured triangles of the primitive
// lists' batch technique, which blends by the source's opacity.

#include "platform/arcade/system/varika_overlay.h"

#include "engine/core/math/math_types.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

constexpr u32 kVarikaTexturedTechnique = 2699; // texture times vertex colour
constexpr u32 kVarikaColourTechnique = 2700;   // vertex colour alone
constexpr u32 kVarikaBatchLayout = 0x5A9D1005; // x, y, z, colour, u, v (32 bytes)
constexpr u32 kVarikaBatchStride = 32;
constexpr u32 kVarikaAlphaBlend = 400;
constexpr u32 kVarikaTextureParam = 790;
constexpr u32 kVarikaSamplerParam = 507;
constexpr u32 kVarikaPointSampler = 356; // cells are cut texel for texel

struct VarikaBatchVertex {
    f32 x, y, z;
    u32 colour;
    f32 u, v;
    f32 unused[2];
};
static_assert(sizeof(VarikaBatchVertex) == kVarikaBatchStride);

// A colour component as the screen shows it, in the linear light the picture's target blends in
// (the target encodes what is drawn into it as sRGB again).
u32 varikaLinearComponent(u32 shown) {
    const f64 c = static_cast<f64>(shown & 0xFFu) / 255.0;
    const f64 linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    return static_cast<u32>(std::lround(linear * 255.0));
}

// 0xAARRGGBB as the vertex's colour word: red in the low byte, opacity as it stands.
u32 varikaVertexColour(u32 argb) {
    return (argb & 0xFF000000u) | varikaLinearComponent(argb >> 16) | varikaLinearComponent(argb >> 8) << 8 |
           varikaLinearComponent(argb) << 16;
}

} // namespace

void drawVarikaQuads(cDraw* draw, const std::vector<VarikaQuad>& quads, VarikaQuadTextures& textures,
                     s32 viewWidth, s32 viewHeight) {
    if (draw == nullptr || quads.empty() || viewWidth <= 0 || viewHeight <= 0)
        return;
    // The greater priority lies further back.
    std::vector<u32> order(quads.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](u32 a, u32 b) { return quads[a].priority > quads[b].priority; });

    draw->pushTag(1, "Varika");
    Matrix44 identity;
    for (u32 i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    const s32 viewport[4] = {0, 0, viewWidth, viewHeight};
    draw->setViewProjection(&identity, &identity, viewport, 100.0f);
    draw->setFilterState();
    draw->setPassState(kVarikaAlphaBlend);
    draw->setAlphaTest(false, 0, 0);
    draw->setParameterEntry(kVarikaSamplerParam, kVarikaPointSampler);
    draw->setLayout(0, kVarikaBatchLayout);
    draw->setTopology(DrawTopology::TriangleStrip);

    // The program lookup goes by the techniques' name hashes, which the package's tables give.
    const u32 texturedTechnique = draw->handleOf(kVarikaTexturedTechnique);
    const u32 colourTechnique = draw->handleOf(kVarikaColourTechnique);
    const f32 width = static_cast<f32>(viewWidth), height = static_cast<f32>(viewHeight);
    // Pixel edges to clip space, half a pixel up and left so that pixel centres sample texel centres.
    auto clipX = [&](s32 x) { return -1.0f + 2.0f * (static_cast<f32>(x) - 0.5f) / width; };
    auto clipY = [&](s32 y) { return 1.0f - 2.0f * (static_cast<f32>(y) - 0.5f) / height; };
    for (u32 index : order) {
        const VarikaQuad& q = quads[index];
        if (q.width <= 0 || q.height <= 0 || (q.colour >> 24) == 0 || q.texture >= kVarikaTextureSlots)
            continue;
        nDraw::Texture* texture = textures[q.texture];
        f32 u0 = 0.0f, v0 = 0.0f, u1 = 0.0f, v1 = 0.0f;
        if (q.texture == kVarikaTextureNone) {
            draw->setTechnique(colourTechnique, 0);
        } else {
            if (texture == nullptr || texture->getWidth() == 0 || texture->getHeight() == 0)
                continue;
            const f32 tw = static_cast<f32>(texture->getWidth()), th = static_cast<f32>(texture->getHeight());
            u0 = static_cast<f32>(q.srcX) / tw;
            v0 = static_cast<f32>(q.srcY) / th;
            u1 = static_cast<f32>(q.srcX + q.srcWidth) / tw;
            v1 = static_cast<f32>(q.srcY + q.srcHeight) / th;
            draw->setTechnique(texturedTechnique, 0);
            draw->setTexture(kVarikaTextureParam, texture);
        }
        const u32 colour = varikaVertexColour(q.colour);
        const f32 left = clipX(q.x), right = clipX(q.x + q.width);
        const f32 top = clipY(q.y), bottom = clipY(q.y + q.height);
        const VarikaBatchVertex corners[4] = {{left, top, 0.0f, colour, u0, v0, {}},
                                              {left, bottom, 0.0f, colour, u0, v1, {}},
                                              {right, top, 0.0f, colour, u1, v0, {}},
                                              {right, bottom, 0.0f, colour, u1, v1, {}}};
        draw->beginPrimitive();
        // No room on the recorder: the quad is dropped.
        if (void* vertices = draw->allocVertices(4, kVarikaBatchStride))
            std::memcpy(vertices, corners, sizeof corners);
        draw->endPrimitive();
    }
    draw->popTag();
}
