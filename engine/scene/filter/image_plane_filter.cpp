/*
 * Draws the held texture over the target's viewport as one quad, handing the shader a tint and a
 * texture-coordinate matrix. Position, scale and angle become that matrix in textureTransform, and
 * draw uploads it behind the colour. Blend types 1 to 6 pick a fixed blend state, while 7 to 16
 * let the shader mix the picture with a copy of the pass so far. Cube textures also need the
 * camera's orientation. Once draw has pushed the state it has no early return, so the pop at its
 * end balances it.
 */
#include "engine/scene/filter/image_plane_filter.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"

#include <cmath>

DV_DEFINE_CLASS(uImagePlaneFilter)

namespace {

constexpr u32 kImagePlaneTechnique = 0x135F0A87;
constexpr f32 kDegreeToRadian = 0.017453292f;
// The pass in which every blend type draws with the default blend.
constexpr u32 kOpaquePass = 11;
constexpr u32 kFirstShaderBlend = 7;
constexpr u32 kLastShaderBlend = 16;
// Type 7 maps to entry 2030 and the later types follow in step: type 9 gives 2030 + (9 - 7) =
// 2032.
constexpr u32 kFirstColorOp = 2030;

// The blend state of blend types 1-6; the others use the default.
u32 blendStateOf(s32 type) {
    // Indexed by type - 1, so type 3 reads kStates[2], which is 404. Shader-blended types fall
    // outside the range and get the default state.
    static constexpr u32 kStates[6] = {400, 399, 404, 375, 411, 412};
    return type >= 1 && type <= 6 ? kStates[type - 1] : FilterParam::BlendOpaque;
}

// 2D affine steps on row vectors: p' = p A, stored as the 3x3 matrix (a, b, 0; c, d, 0; e, f, 1).
struct Affine {
    f32 m[3][2];
};

// Applies a first, then b. The third column is implied: w is 1 just for row 2, so b's translation
// reaches the translation row and not the axis rows. translation(1, 0) followed by scaling(2, 2)
// ends in the row (2, 0).
Affine multiply(const Affine& a, const Affine& b) {
    Affine r{};
    for (u32 i = 0; i < 3; ++i) {
        const f32 w = i == 2 ? 1.0f : 0.0f;
        for (u32 j = 0; j < 2; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + w * b.m[2][j];
    }
    return r;
}

Affine translation(f32 x, f32 y) {
    return Affine{{{1.0f, 0.0f}, {0.0f, 1.0f}, {x, y}}};
}

Affine scaling(f32 x, f32 y) {
    return Affine{{{x, 0.0f}, {0.0f, y}, {0.0f, 0.0f}}};
}

// 1 / value, and 0 for a collapsed axis.
f32 inverseOrZero(f32 value) {
    return value != 0.0f ? 1.0f / value : 0.0f;
}

// Block 349's three rows from the camera.
void writeCubeOrientation(cDraw* context) {
    f32* rows = context->allocConstants(FilterParam::kCubeOrientation);
    if (rows == nullptr)
        return;
    const Matrix44& inverseView = *context->getInverseViewMatrix();
    Matrix44 source;
    const bool variant = (context->mStates.stencil & kStencilMirrored) != 0;
    if (variant) {
        source = inverseView;
    } else {
        // Rows 1 and 3 of the inverse view serve as up vector and eye; the target lies one step
        // along row 2, so the look-at faces that way.
        const f32* r1 = inverseView.m[1];
        const f32* r2 = inverseView.m[2];
        const f32* r3 = inverseView.m[3];
        const Vector3 eye{r3[0], r3[1], r3[2], 0.0f};
        const Vector3 target{r3[0] + r2[0], r3[1] + r2[1], r3[2] + r2[2], 0.0f};
        const Vector3 up{r1[0], r1[1], r1[2], 0.0f};
        source = makeLookAtRH(eye, target, up);
    }
    // Transposed on the way out: column i of the matrix becomes row i, with the translation term
    // source.m[3][i] as its fourth float.
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 4; ++j)
            rows[4 * i + j] = source.m[j][i];
    if (!variant)
        for (u32 j = 0; j < 3; ++j)
            rows[j] = -rows[j];
}

} // namespace

uImagePlaneFilter::~uImagePlaneFilter() {
    setTexture(nullptr);
}

void uImagePlaneFilter::setTexture(rTexture* texture) {
    // The new reference first: when the texture is the one held, and this is its only reference,
    // letting go first would delete it.
    if (texture != nullptr)
        cResource::addRef(texture);
    if (mpTexture != nullptr)
        cResource::release(mpTexture);
    mpTexture = texture;
}

void uImagePlaneFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    uFilter::registerProperties(list);
    list->append(DvProperty(this, "mColor", PT::Vector4, 0, &mColor));
    list->append(DvProperty(this, "mpTexture", "resource", &mpTexture));
    list->append(DvProperty(this, "mBlendType", PT::S32, 0, &mBlendType));
    list->append(DvProperty::makeStructural(this, PT::Group, "Transform", PropertyAttribute::Transient));
    list->append(DvProperty(this, "mPos", PT::Float2, 0, &mPos));
    list->append(DvProperty(this, "mScale", PT::Float2, 0, &mScale));
    list->append(DvProperty(this, "mAngle", PT::F32, 0, &mAngle));
}

Matrix44 uImagePlaneFilter::textureTransform(u32 width, u32 height) const {
    // Height over width. Scaling y by it before the rotation makes both axes count in the same
    // unit, so a picture that is not square turns without shearing.
    const f32 aspect = width != 0 ? static_cast<f32>(height) / static_cast<f32>(width) : 1.0f;
    const f32 theta = mAngle * kDegreeToRadian;
    const f32 c = std::cos(theta);
    const f32 s = std::sin(theta);
    const Affine rotation{{{c, s}, {-s, c}, {0.0f, 0.0f}}};
    // The steps lead from viewport to texture coordinates, so position and scale enter inverted:
    // with mScale.x = 2 and no shift or angle, u = 1 becomes 0.5 / 2 + 0.5 = 0.75 and the picture
    // looks twice as wide. A zero scale collapses its axis onto the texture's centre, 0.5.
    Affine a = translation(-0.5f, -0.5f);
    a = multiply(a, scaling(1.0f, aspect));
    a = multiply(a, rotation);
    // Here y still counts in texture widths. For a 1000 x 500 texture the aspect is 0.5, so at
    // scale 1 mPos.y = 0.25 moves v by 0.25 / 0.5 = 0.5.
    a = multiply(a, translation(-mPos.x, -mPos.y));
    a = multiply(a, scaling(inverseOrZero(mScale.x), inverseOrZero(mScale.y)));
    a = multiply(a, scaling(1.0f, inverseOrZero(aspect)));
    a = multiply(a, translation(0.5f, 0.5f));

    Matrix44 m{};
    // The translation goes to row 3, which meets the 1 of (u, v, 0, 1); row 2 meets the 0 and
    // stays empty.
    const u32 rows[3] = {0, 1, 3};
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 2; ++j)
            m.m[rows[i]][j] = a.m[i][j];
    m.m[3][3] = 1.0f;
    return m;
}

void uImagePlaneFilter::draw(cDraw* context) {
    selectPass(context);
    const Vector4 colour = mColor;
    nDraw::Texture* texture = mpTexture != nullptr ? mpTexture->getTexture() : nullptr;
    // A held resource can still lack a device texture. Leaving before pushState means there is
    // nothing to pop.
    if (texture == nullptr)
        return;
    context->pushState(false);
    const u32 width = texture->getWidth();
    const u32 height = texture->getHeight();
    const bool cube = texture->getTextureType() == nDraw::Texture::kTypeCube;

    context->setDepthStencilState(
        reinterpret_cast<nDraw::DepthStencilState*>(context->param(FilterParam::FilterDepthState).value), 0);
    context->setRasterizerState(
        reinterpret_cast<nDraw::RasterizerState*>(context->param(FilterParam::kRasterizer).value));
    setFilterAlphaTestOff(context);
    resetParameter(context, FilterParam::kImageColorOp);

    // The low five bits of the pass word are the pass number. In pass 11 shader blending is off as
    // well, so types 7 to 16 take the plain technique there.
    const bool opaquePass = (context->mPassWord & 31u) == kOpaquePass;
    const bool shaderBlend = !opaquePass && mBlendType >= static_cast<s32>(kFirstShaderBlend) &&
                             mBlendType <= static_cast<s32>(kLastShaderBlend);
    context->setPassState(opaquePass ? FilterParam::BlendOpaque : blendStateOf(mBlendType));
    if (shaderBlend)
        context->setParameterEntry(FilterParam::kImageColorOp,
                                   kFirstColorOp + (mBlendType - kFirstShaderBlend));

    if (cube) {
        context->setTexture(FilterParam::kCubeTexture, texture);
        writeCubeOrientation(context);
    } else {
        context->setTexture(FilterParam::FilterTexture0, texture);
    }

    const Matrix44 transform = textureTransform(width, height);
    // Floats 0 to 3 are the colour; matrix row i, column j lands at 4 + 4 * i + j.
    f32 constants[20] = {colour.x, colour.y, colour.z, colour.w};
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            constants[4 + 4 * i + j] = transform.m[i][j];
    writeConstants(context, FilterParam::kImagePlaneBlock, constants, 20);

    if (!shaderBlend) {
        context->setTechnique(kImagePlaneTechnique, cube ? 1 : 0);
        context->setParameterEntry(FilterParam::FilterSamplerState,
                                   cube ? FilterParam::kLinearSampler : FilterParam::kPointSampler);
    } else {
        // The shader combines the picture with a copy of what the pass has drawn so far.
        nDraw::Scene* scene = context->mpScene;
        // The copy has to be taken before the quad is drawn, or the picture would be mixed with
        // itself. With no scene or pass result it stays null and the quad is still drawn.
        nDraw::Texture* copy = scene != nullptr ? scene->getPassResult(context->mPassWord & 31u) : nullptr;
        if (copy != nullptr)
            context->copyToTextureFull(copy, 0, 0);
        context->setTexture(FilterParam::FilterTexture2, copy);
        context->setTechnique(kImagePlaneTechnique, cube ? 3 : 2);
        context->setParameterEntry(FilterParam::FilterSamplerState,
                                   cube ? FilterParam::kLinearSampler : FilterParam::kDestinationSampler);
    }

    const s32 viewport[4] = {context->mTarget.viewport[0], context->mTarget.viewport[1],
                             context->mTarget.viewport[2], context->mTarget.viewport[3]};
    context->setViewport(viewport);
    const s32 source[4] = {0, 0, static_cast<s32>(width), static_cast<s32>(height)};
    const s32 size[2] = {static_cast<s32>(width), static_cast<s32>(height)};
    drawFilterQuad(context, viewport, source, size);
    resetParameter(context, FilterParam::kFilterVariant);
    context->popState(false);
}
