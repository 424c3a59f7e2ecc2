#include "tools/apprun/apprun_lines.h"

#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/filter/filter.h"
#include "engine/view/primitive_system.h"

#include <vector>

namespace {

// A line strip of vertex colour alone, in the primitive pass the tool's menu draws in.
constexpr u32 kLineStripType = 8;
constexpr u32 kMenuPass = 23;
// The package's vertex layout of the primitive lists' vertex, by its place among the objects.
constexpr u32 kPrimitiveLayoutIndex = 5;
// The farthest depth sorts first: before the picture is copied out at the end of the pass.
constexpr u32 kFarDepth = 0x7FFE;

} // namespace

void drawClipLineStrips(cDraw* recorder, const ClipLineStrip* strips, u32 count) {
    sPrimitive* primitive = sPrimitive::spInstance;
    if (primitive == nullptr || count == 0)
        return;
    std::vector<PrimRecord> records(count);
    for (u32 i = 0; i < count; ++i) {
        records[i].mFlags = kLineStripType;
        records[i].mSortKey = kMenuPass << 27 | kFarDepth << 12;
        records[i].mpVertices = strips[i].vertices;
        records[i].mVertexCount = strips[i].count;
        records[i].mIndexCount = strips[i].count + 2; // framed by the first and last vertex again
    }
    // The primitive system leaves the layout to the group's recorder; the menu group draws with it.
    recorder->setLayout(0, recorder->handleOf(kPrimitiveLayoutIndex));
    cPrim* list = primitive->beginBatch(recorder, kLineStripType, 0);
    if (list == nullptr)
        return;
    list->appendCommands(records.data(), count);
}

void drawTextureQuad(cDraw* ctx, nDraw::Texture* texture, s32 left, s32 top, u32 pass, u32 scale) {
    if (texture == nullptr || ctx == nullptr || scale == 0)
        return;
    ctx->pushState(false);
    ctx->setPass(pass, false);
    ctx->setSortPriority(0);
    ctx->setTechnique(DrawParam::kUtilityTechnique, 0);
    // Point sampling whatever the entry's default: an enlarged texel stays one block.
    ctx->setParameterEntry(FilterParam::FilterSamplerState, FilterParam::kPointSampler);
    const s32 width = static_cast<s32>(texture->getWidth());
    const s32 height = static_cast<s32>(texture->getHeight());
    const s32 source[4] = {0, 0, width, height};
    const s32 k = static_cast<s32>(scale);
    const s32 destination[4] = {left, top, left + k * width, top + k * height};
    const s32 size[2] = {width, height};
    ctx->setTexture(FilterParam::FilterTexture0, texture);
    drawFilterRect(ctx, destination, source, size);
    ctx->setTexture(FilterParam::FilterTexture0, nullptr);
    // The entry is no part of the saved state: the next filter finds its default again.
    resetParameter(ctx, FilterParam::FilterSamplerState);
    ctx->popState(false);
}
