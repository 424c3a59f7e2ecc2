// The draw pass: the filter fills the viewport with the colour its input gives, after the texture
// node behind its "mFunction" port has bound its texture. The other components only pass the draw
// on to their inputs.
#include "engine/effect/graph/graph_components.h"

#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"

#include <cstring>

namespace nGraphComponent {

namespace {

struct GraphFilterVertex {
    f32 x, y, z;
    u32 colour;
};
static_assert(sizeof(GraphFilterVertex) == 16);

// The fixed screen-pass state of the filter: each setter changes (and logs) only what differs.
void graphFilterState(cDraw* context) {
    namespace G = GraphDrawParam;
    context->setFilterState();
    context->setLayout(0, G::kFilterLayout);
    context->setTechnique(G::kFilterTechnique, 0, G::kFilterTechniqueOption);
    context->setTexture(G::kTexture, nullptr);
    context->setParameterEntry(G::kTextureSwitch, G::kTextureSwitch);
    context->setTopology(DrawTopology::TriangleStrip);
}

} // namespace

void Filter::draw(cDraw* context) {
    if (!mEnable || context == nullptr)
        return;
    graphFilterState(context);
    u32 fill = mColor;
    if (const Edge* edge = drawInput(mInputColor, context))
        fill = edge->mValue.toInteger();
    drawInput(mFunction, context);
    context->beginPrimitive();
    if (auto* out = static_cast<u8*>(context->allocVertices(4, GraphDrawParam::kFilterVertexStride))) {
        // Clip space over the whole viewport, as a strip.
        const GraphFilterVertex corners[4] = {{-1.0f, 1.0f, 0.0f, fill},
                                              {-1.0f, -1.0f, 0.0f, fill},
                                              {1.0f, 1.0f, 0.0f, fill},
                                              {1.0f, -1.0f, 0.0f, fill}};
        for (u32 i = 0; i < 4; ++i)
            std::memcpy(out + i * GraphDrawParam::kFilterVertexStride, &corners[i], sizeof corners[i]);
    }
    context->endPrimitive();
}

void Color::draw(cDraw* context) {
    if (!mEnable)
        return;
    drawInput(mInputR, context);
    drawInput(mInputG, context);
    drawInput(mInputB, context);
    drawInput(mInputA, context);
}

void BaseMap::draw(cDraw* context) {
    if (!mEnable || context == nullptr)
        return;
    drawInput(mInFunc, context);
    if (mpBaseMap == nullptr || mpBaseMap->getTexture() == nullptr)
        return;
    // The setter keys the texture by the parameter's name hash and stamps it used next frame.
    context->setTexture(GraphDrawParam::kTexture, mpBaseMap->getTexture());
    context->setParameterEntry(GraphDrawParam::kTextureSwitch, GraphDrawParam::kTextureSwitchBound);
}

} // namespace nGraphComponent
