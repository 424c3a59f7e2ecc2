/*
 * Records one quad for each mip level and face of the destination, with both source textures bound
 * and the blend factor in a constant block. State shared by all the quads (technique, textures,
 * layout, topology) is set once ahead of the loops. The render target, viewport, level value and
 * vertices change inside them. The unit holds a reference on each of its three textures and gives
 * them back on destruction.
 */
#include "engine/scene/reflection/texture_blend.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"

DV_DEFINE_CLASS(uTextureBlend)

const f32 kCubeFaceCorners[6][4][3] = {
    {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}},     // +X
    {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, -1}, {-1, -1, 1}}, // -X
    {{-1, 1, -1}, {1, 1, -1}, {-1, 1, 1}, {1, 1, 1}},     // +Y
    {{-1, -1, 1}, {1, -1, 1}, {-1, -1, -1}, {1, -1, -1}}, // -Y
    {{-1, 1, 1}, {1, 1, 1}, {-1, -1, 1}, {1, -1, 1}},     // +Z
    {{1, 1, -1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}}, // -Z
};

namespace texture_blend {

namespace SV = ScreenViewParam;

constexpr u32 kFaceCount = 6;
// Clip x, y and texture u, v of the corners, in the order of the face table.
constexpr f32 kCorners[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};

// When the context has no room for the block nothing is written and the caller is not told, so
// recording simply goes on.
void writeValue(cDraw* context, u32 block, f32 value) {
    if (f32* data = context->allocConstants(block))
        data[0] = value;
}

// Takes the pointer by reference so that it can be cleared: a second call on the same field then
// does nothing instead of dropping a reference twice.
void releaseResource(rTexture*& resource) {
    if (resource != nullptr)
        cResource::release(resource);
    resource = nullptr;
}

} // namespace texture_blend

namespace TB = texture_blend;

uTextureBlend::uTextureBlend() {
    mDrawMode = 1;
}

uTextureBlend::~uTextureBlend() {
    TB::releaseResource(mpDestTex);
    TB::releaseResource(mpSrcTex0);
    TB::releaseResource(mpSrcTex1);
}

void uTextureBlend::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cUnit::registerProperties(list);
    list->append(DvProperty(this, "mBlendMode", PT::U32, 0, &mBlendMode));
    list->append(DvProperty(this, "mBlendFactor", PT::F32, 0, &mBlendFactor));
    list->append(DvProperty(this, "mpDestTex", "resource", &mpDestTex));
    list->append(DvProperty(this, "mpSrcTex0", "resource", &mpSrcTex0));
    list->append(DvProperty(this, "mpSrcTex1", "resource", &mpSrcTex1));
}

void uTextureBlend::draw(cDraw* context) {
    // Every early return stands before the first call that records, so a skipped blend leaves no
    // tag pushed and no pass changed.
    if (context == nullptr || mpDestTex == nullptr || mpSrcTex0 == nullptr || mpSrcTex1 == nullptr)
        return;
    nDraw::Texture* dest = mpDestTex->getTexture();
    nDraw::Texture* src0 = mpSrcTex0->getTexture();
    nDraw::Texture* src1 = mpSrcTex1->getTexture();
    if (dest == nullptr || src0 == nullptr || src1 == nullptr)
        return;
    // One shader variant samples both sources, chosen from the destination's kind alone, which is
    // why a source of another kind cannot be bound.
    const u32 kind = dest->getTextureType();
    if (kind == nDraw::Texture::kTypeVolume || src0->getTextureType() != kind ||
        src1->getTextureType() != kind)
        return;

    context->setPass(0, false);
    context->setSortPriority(1);
    context->pushTag(1, "Texture Blend");
    context->setPass(1, false);
    context->setSortPriority(1);
    // The factor is the same for the whole blend, so it is written once here, unlike the level
    // below. It is passed on as stored, with no clamping to 0-1.
    TB::writeValue(context, TB::SV::kBlendFactorBlock, mBlendFactor);

    const bool cube = kind == nDraw::Texture::kTypeCube;
    context->setTechnique(TB::SV::kBlendTechnique, 0);
    if (cube) {
        context->setParameterEntry(TB::SV::kBlendKind, TB::SV::kBlendKindCube);
        context->setTexture(TB::SV::kBlendCubeSource0, src0);
        context->setTexture(TB::SV::kBlendCubeSource1, src1);
    } else {
        context->setParameterEntry(TB::SV::kBlendKind, TB::SV::kBlendKind);
        context->setTexture(TB::SV::kBlendSource0, src0);
        context->setTexture(TB::SV::kBlendSource1, src1);
    }
    context->setLayout(0, TB::SV::kBlendLayout);
    context->setTopology(DrawTopology::TriangleStrip);

    u32 w = dest->getWidth(), h = dest->getHeight();
    const u32 levels = dest->getLevelCount();
    const u32 faces = cube ? TB::kFaceCount : 1;
    for (u32 level = 0; level < levels; ++level) {
        for (u32 face = 0; face < faces; ++face) {
            // Views are stored face by face, with all levels of a face together: with 5 levels,
            // face 2 at level 3 is view 2 * 5 + 3 = 13. The loops run level first because the size
            // changes per level, not per face.
            const u32 view = face * levels + level;
            context->setRenderTarget(view < dest->mViewCount && dest->mpRenderTargetViews != nullptr
                                         ? dest->mpRenderTargetViews[view]
                                         : nullptr,
                                     nullptr, 0);
            context->setViewport(0, 0, static_cast<s32>(w), static_cast<s32>(h));
            TB::writeValue(context, TB::SV::kBlendLevelBlock, static_cast<f32>(level));
            context->beginPrimitive();
            if (auto* out =
                    static_cast<TextureBlendVertex*>(context->allocVertices(4, sizeof(TextureBlendVertex)))) {
                // Both corner tables run top-left, top-right, bottom-left, bottom-right, the order
                // a four-vertex strip needs. Reordering one without the other would twist the cube
                // directions against the quad.
                for (u32 c = 0; c < 4; ++c) {
                    const f32* d = kCubeFaceCorners[face][c];
                    out[c] = TextureBlendVertex{TB::kCorners[c][0],
                                                TB::kCorners[c][1],
                                                TB::kCorners[c][2],
                                                TB::kCorners[c][3],
                                                {d[0], d[1], d[2]}};
                }
            }
            context->endPrimitive();
        }
        // Each side stops at 1 on its own, so a 256x64 texture goes 128x32 and on to 4x1, 2x1,
        // 1x1, and the viewport never becomes empty.
        if (w > 1)
            w /= 2;
        if (h > 1)
            h /= 2;
    }
    context->popTag();
}
