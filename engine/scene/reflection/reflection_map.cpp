// The planar reflection map: its shared targets, the mirrored camera, the nested render and the
// separable blur of the result.
#include "engine/scene/reflection/reflection_map.h"

#include "engine/app/resource/resource.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/reflection/reflection_local.h"

#include <cmath>

// Renders the scene mirrored in a plane into a texture and can soften it with a two-pass blur; the
// reflection_gpu helpers defined first also serve the mirror's draw. Assigning a map through
// setReflectionMap creates the depth and temporary targets that match it, and draw records nothing
// until all three are present. On each draw the camera's matrices are read, replaced by the
// mirrored view for the unit draw, and the blur then goes from the map to the temporary target and
// back. The map's reference and both targets are held by the unit until they are replaced or it is
// destroyed.
DV_DEFINE_CLASS(uReflectionMap)

namespace reflection_gpu {

// Null stands for a null texture, a view count of 0 and a missing view array alike, so a caller
// can pass getTexture() unchecked and test only the result.
nDraw::RenderTargetView* firstColourView(const nDraw::Texture* texture) {
    if (texture == nullptr || texture->mViewCount == 0 || texture->mpRenderTargetViews == nullptr)
        return nullptr;
    return texture->mpRenderTargetViews[0];
}

nDraw::DepthStencilView* firstDepthView(const nDraw::Texture* texture) {
    if (texture == nullptr || texture->mViewCount == 0 || texture->mpDepthStencilViews == nullptr)
        return nullptr;
    return texture->mpDepthStencilViews[0];
}

// The word count stays 0 when there is no memory or no parameter table, and put then drops every
// write. The mask keeps the table index below kMaxParams.
ReflectionBlock::ReflectionBlock(cDraw* context, u32 parameter) : mpData(context->allocConstants(parameter)) {
    if (mpData != nullptr && context->mpParamDescs != nullptr)
        mWords = context->mpParamDescs[parameter & (cDraw::kMaxParams - 1)].words;
}

// Each value takes the first word of its own float4: tap 4 has its offset at word 20 and its
// weight at word 64. Offsets have float4 1 to 11 to themselves, so at most 11 taps fit before an
// offset would land on the first weight.
void writeBlurBlock(cDraw* context, u32 taps, const f32* offsets, const f32* weights) {
    ReflectionBlock block(context, ReflectionParam::kBlurBlock);
    if (!block)
        return;
    const f32 whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (u32 i = 0; i < 4; ++i)
        block.put(i, whole[i]);
    for (u32 i = 0; i < taps; ++i) {
        block.put(4 * (1 + i), offsets[i]);
        block.put(4 * (12 + i), weights[i]);
    }
}

// Callers set the target, the mirrored view and the reflected-mode tag first, as the units record
// under whatever state the context holds. Without a unit manager nothing is drawn.
void drawUnits(cDraw* context) {
    if (sUnit::mpInstance != nullptr)
        sUnit::mpInstance->draw(context);
}

} // namespace reflection_gpu

namespace reflection_map {

namespace RG = reflection_gpu;
namespace RP = ReflectionParam;

constexpr u32 kClearAll = 0x3F; // colour targets 0-3, depth and stencil

// The blur's full-screen quad: clip x, y, texture u, v and a colour word.
struct BlurVertex {
    f32 x, y, u, v;
    u32 colour;
};
// Four floats and one word with no padding; this size is what allocVertices is given for each
// vertex.
static_assert(sizeof(BlurVertex) == 20);

// Strip order is top left, bottom left, top right, bottom right. Clip y points up while texture v
// points down, so y = 1 is paired with v = 0.
void blurQuad(cDraw* context) {
    context->beginPrimitive();
    if (auto* out = static_cast<BlurVertex*>(context->allocVertices(4, sizeof(BlurVertex)))) {
        const u32 colour = FilterParam::kDefaultBlendFactor;
        out[0] = {-1.0f, 1.0f, 0.0f, 0.0f, colour};
        out[1] = {-1.0f, -1.0f, 0.0f, 1.0f, colour};
        out[2] = {1.0f, 1.0f, 1.0f, 0.0f, colour};
        out[3] = {1.0f, -1.0f, 1.0f, 1.0f, colour};
    }
    context->endPrimitive();
}

// A target that cannot be allocated leaves null; draw then records nothing.
nDraw::Texture* makeShared(const char* owner, const char* name, u32 width, u32 height, u32 format,
                           u32 usage) {
    return new (size_t{16}) nDraw::Texture(owner, name, width, height, 1, 1, format, usage, 0);
}

// The normal must have unit length. With n = (0, 1, 0), v = (1, -1, 0) has a dot product of -1 and
// becomes (1, 1, 0).
Vector3 reflect(const Vector3& v, const Vector3& n) {
    return sub(v, scale(n, 2.0f * dot(n, v)));
}

// The accessor has to return a reference to a cResource pointer, so the converted pointer needs
// storage that outlives the call. The next read on the same thread overwrites it.
cResource* const& readMap(uReflectionMap* unit) {
    thread_local cResource* held;
    held = unit->getReflectionMap();
    return held;
}
// Null clears the map, whereas a resource of another type leaves the current one in place.
void writeMap(uReflectionMap* unit, cResource* const& resource) {
    // Only a texture can be drawn into; anything else is ignored.
    if (resource == nullptr)
        unit->setReflectionMap(nullptr);
    else if (DvObject* texture = resource->dynamicCast(&rTexture::sDTI))
        unit->setReflectionMap(static_cast<rTexture*>(texture));
}

} // namespace reflection_map

namespace RM = reflection_map;

uReflectionMap::uReflectionMap() {
    setDrawMode(1);
}

uReflectionMap::~uReflectionMap() {
    if (mpReflectionMap != nullptr)
        cResource::release(mpReflectionMap);
    mpReflectionMap = nullptr;
    releaseTargets();
}

// Clears both fields as well as dropping the references, so calling it again releases nothing
// twice.
void uReflectionMap::releaseTargets() {
    RM::RG::releaseObject(mpDepthStencil);
    RM::RG::releaseObject(mTempTexture);
}

// Setting the map already held takes its count from 1 to 2 and back to 1; releasing first would
// let it reach 0 while still needed. Null, or a map without a texture, leaves the unit with no
// targets, and draw then does nothing.
void uReflectionMap::setReflectionMap(rTexture* map) {
    // The new map and its targets first: the old map may be the same one and its last reference,
    // and the old targets the last holders of the shared ones.
    nDraw::Texture* depth = nullptr;
    nDraw::Texture* temp = nullptr;
    if (map != nullptr)
        cResource::addRef(map);
    // Without a texture there is no format to match and nothing to draw into: no targets.
    if (const nDraw::Texture* texture = map != nullptr ? map->getTexture() : nullptr) {
        // Owned by the class name: every map of one size shares both targets.
        const char* owner = getDTI()->name();
        // Bound together with the map as one render target, so it takes the map's width and
        // height.
        depth = RM::makeShared(owner, "mpDepthStencil", map->mTextureWidth, map->mTextureHeight, kDepthFormat,
                               kDepthUsage);
        // Takes the map's own format, so the image is not converted to another one between the two
        // blur passes.
        temp = RM::makeShared(owner, "mTempTexture", map->mTextureWidth, map->mTextureHeight,
                              texture->getFormat(), kTargetUsage);
    }
    if (mpReflectionMap != nullptr)
        cResource::release(mpReflectionMap);
    releaseTargets();
    mpReflectionMap = map;
    mpDepthStencil = depth;
    mTempTexture = temp;
}

void uReflectionMap::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cUnit::registerProperties(list);
    list->append(DvProperty(this, "mPos", PT::Vector3, 0, &mPos));
    list->append(DvProperty(this, "mNormal", PT::Vector3, 0, &mNormal));
    // Written straight into the field with no range check; draw tests the value before it blurs.
    list->append(DvProperty(this, "mBlurTap", PT::U32, 0, &mBlurTap));
    list->append(DvProperty(this, "mBlurDispersion", PT::F32, 0, &mBlurDispersion));
    // Goes through accessors and not the field's address, because a new map also needs its
    // references counted and its targets made again.
    list->append(DvProperty(this, "mpReflectionMap", "resource", propertyGetter<PT::Custom, &RM::readMap>(),
                            propertySetter<PT::Custom, &RM::writeMap>(), PropertyAttribute::Accessor));
}

// The rows of the inverse view are the camera's axes in world space. For a plane y = 0 and an eye
// at height 5, t is 5 and the mirrored eye sits at height -5. Because y is rebuilt from z and x,
// the result is a proper rotation that keeps the winding of faces, so draw leaves the cull order
// alone where the mirror has to invert it.
Matrix44 uReflectionMap::mirroredView(const cDraw* context) const {
    const Matrix44& camera = *context->getInverseViewMatrix();
    const Vector4& eye4 = *context->getEyePosition();
    const Vector3 eye{eye4.x, eye4.y, eye4.z, 0.0f};
    const Vector3 n = withoutW(mNormal);
    const Vector3 x = RM::reflect(xyzOf(matrixRow(camera, 0)), n);
    const Vector3 z = RM::reflect(xyzOf(matrixRow(camera, 2)), n);
    // The reflection flips handedness; z x x restores it.
    const Vector3 y = cross(z, x);
    // A camera behind the plane gives t < 0 and is mirrored the same way.
    const f32 t = dot(n, sub(eye, withoutW(mPos)));
    const Vector3 e = sub(eye, scale(n, 2.0f * t));
    Matrix44 v{};
    const f32 axes[3][3] = {{x.x, x.y, x.z}, {y.x, y.y, y.z}, {z.x, z.y, z.z}};
    // Row vectors need the axes in the columns, which is the inverse of a rotation whose rows are
    // the axes.
    for (u32 i = 0; i < 3; ++i)
        for (u32 c = 0; c < 3; ++c)
            v.m[i][c] = axes[c][i];
    // The translation moves the mirrored eye to the origin: e itself gives dot(e, x) - dot(e, x) =
    // 0 on each axis.
    v.m[3][0] = -dot(e, x);
    v.m[3][1] = -dot(e, y);
    v.m[3][2] = -dot(e, z);
    v.m[3][3] = 1.0f;
    return v;
}

// Three taps with a sigma of 1 give 0.607, 1 and 0.607, which sum to 2.213 and normalise to about
// 0.274, 0.452 and 0.274. A sigma of 0 would divide 0 by 0 at the centre.
void uReflectionMap::blurKernel(u32 taps, f32 sigma, f32 size, f32* offsets, f32* weights) {
    const s32 half = static_cast<s32>(taps / 2);
    f32 sum = 0.0f;
    for (u32 i = 0; i < taps; ++i) {
        // The index is made signed before the subtraction; as u32, tap 0 minus half would wrap to
        // a huge value.
        const f32 x = static_cast<f32>(static_cast<s32>(i) - half);
        weights[i] = std::exp(-(x * x) / (2.0f * sigma * sigma));
        offsets[i] = x / size;
        sum += weights[i];
    }
    for (u32 i = 0; i < taps; ++i)
        weights[i] /= sum;
}

void uReflectionMap::draw(cDraw* context) {
    if (mpReflectionMap == nullptr || mpDepthStencil == nullptr || mTempTexture == nullptr)
        return;
    nDraw::RenderTargetView* colour = RM::RG::firstColourView(mpReflectionMap->getTexture());
    nDraw::DepthStencilView* depth = RM::RG::firstDepthView(mpDepthStencil);
    if (colour == nullptr || depth == nullptr)
        return;
    // Copied by value, since setViewProjection below replaces the context's projection with the
    // one passed in. The mirrored camera keeps the original lens.
    const Matrix44 projection = *context->getProjectionMatrix();
    context->setPass(0, false);
    context->setSortPriority(0);
    context->pushTag(kReflectedMode, "uReflectionMap");
    context->setPass(11, false);
    // Read before the mirrored view replaces the camera's.
    const Matrix44 view = mirroredView(context);
    const s32 viewport[4] = {0, 0, static_cast<s32>(mpReflectionMap->mTextureWidth),
                             static_cast<s32>(mpReflectionMap->mTextureHeight)};
    context->setRenderTarget(colour, depth, 0);
    context->setViewProjection(&view, &projection, viewport, kViewDistance);
    if (sScene* scene = sScene::instance())
        scene->applyFog(context, 0);
    const f32 black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    context->clear(RM::kClearAll, black, 1.0f, 0);
    RM::RG::drawUnits(context);
    context->setPass(21, false);
    context->setSortPriority(0);
    // A spread that is not above 0 would make every weight NaN: no blur then.
    if (mBlurTap >= kMinBlurTap && mBlurTap <= kMaxBlurTap && mBlurDispersion > 0.0f)
        blur(context);
    context->popTag();
}

// The tap limit is tested again here because the two local arrays hold kMaxBlurTap entries. The
// lower limit and the spread are checked only by draw.
void uReflectionMap::blur(cDraw* context) {
    nDraw::Texture* map = mpReflectionMap != nullptr ? mpReflectionMap->getTexture() : nullptr;
    if (map == nullptr || mTempTexture == nullptr || mBlurTap > kMaxBlurTap)
        return;
    const u32 taps = mBlurTap;
    const f32 width = static_cast<f32>(mpReflectionMap->mTextureWidth);
    const f32 height = static_cast<f32>(mpReflectionMap->mTextureHeight);
    f32 offsets[kMaxBlurTap];
    f32 weights[kMaxBlurTap];

    // The target moves off the map before the map is bound as the source below, as a texture
    // cannot be drawn into and sampled at once.
    context->setRenderTarget(RM::RG::firstColourView(mTempTexture), nullptr, 0);
    blurKernel(taps, mBlurDispersion, width, offsets, weights);
    setFilterShader(context, taps);
    RM::RG::writeBlurBlock(context, taps, offsets, weights);
    context->setParameterEntry(RM::RP::kBlurSampler, RM::RP::kBlurPointSampler);
    context->setTechnique(RM::RP::kBlurTechnique, 0);
    context->setFilterState();
    context->setLayout(0, RM::RP::kBlurLayout);
    context->setTopology(DrawTopology::TriangleStrip);
    context->setParameterEntry(RM::RP::kBlurProgram, RM::RP::kBlurAcross);
    context->setTexture(RM::RP::kBlurSource, map);
    RM::blurQuad(context);

    // Down the map the taps step by rows: offsets in units of its height.
    context->setRenderTarget(RM::RG::firstColourView(map), nullptr, 0);
    context->setTexture(RM::RP::kBlurSource, mTempTexture);
    // Only the offsets differ from the first pass: on a 512 by 256 map the taps step 1/512 across
    // and 1/256 down. Technique, layout, sampler and topology carry over from above.
    blurKernel(taps, mBlurDispersion, height, offsets, weights);
    RM::RG::writeBlurBlock(context, taps, offsets, weights);
    context->setParameterEntry(RM::RP::kBlurProgram, RM::RP::kBlurDown);
    RM::blurQuad(context);
}
