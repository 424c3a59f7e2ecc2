/*
 * Keeps the state that fog kinds share and draws the fog volume's shape into depth textures. move
 * builds the volume's matrix, lateMove fills the shader constants and picks the height keys, and
 * prepareDraw creates or drops the depth targets. drawVolumeDepth relies on all three: it draws
 * with that matrix, tests the key and does nothing without a front target. bindFogTextures then
 * offers the targets and the height map to the shaders. The free functions at the end answer
 * questions about the scene and select the pass for the full-screen step.
 */
#include "engine/scene/lighting/fog.h"

#include "engine/app/resource/resource.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/prim/prim_model.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/environment/implicit_surface.h"
#include "engine/scene/filter/filter_targets.h"

#include <algorithm>
#include <cstring>

DV_DEFINE_ABSTRACT_CLASS(uFog)

namespace fog_base {

// Replaces `*slot` with `resource`, taking the new reference first: the old may be the same one.
template <class Resource> void replaceResource(Resource*& slot, Resource* resource) {
    if (resource != nullptr)
        cResource::addRef(resource);
    if (slot != nullptr)
        cResource::release(slot);
    slot = resource;
}

// Clears the slot as well, so a second call does nothing.
template <class Resource> void dropResource(Resource*& slot) {
    if (slot != nullptr)
        cResource::release(slot);
    slot = nullptr;
}

nDraw::Texture* makeDepthTarget() {
    const sRender* render = sRender::spInstance;
    // Without a render system the size is 0 by 0, which spares a read through a null pointer.
    const Int2 size = render != nullptr ? render->mBackBufferSize : Int2{0, 0};
    // A texture that cannot be allocated is null: the next frame tries again.
    return new (size_t{16})
        nDraw::Texture(static_cast<u32>(size.x), static_cast<u32>(size.y), 1, 1, uFog::kDepthTargetFormat,
                       uFog::kDepthTargetUsage, uFog::kDepthTargetFlags, nullptr, nullptr);
}

// Both arguments name context parameters whose value is a pointer to a state object. The casts are
// unchecked, so a constant of the wrong sort would pass one kind of state off as the other.
void setDepthState(cDraw* ctx, u32 depth, u32 raster) {
    ctx->setRasterizerState(reinterpret_cast<nDraw::RasterizerState*>(ctx->param(raster).value));
    ctx->setDepthStencilState(reinterpret_cast<nDraw::DepthStencilState*>(ctx->param(depth).value), 0);
}

} // namespace fog_base

// The starting height keys are the pair lateMove picks for a height type without a case of its
// own, so they are usable before the first update.
uFog::uFog()
    : mDistanceKeyA(FogParam::kDistanceKeysA[0]), mDistanceKeyB(FogParam::kDistanceKeysB[0]),
      mHeightKeyA(FogParam::kHeightOptionA), mHeightKeyB(FogParam::kHeightOptionB),
      mVolumeMatrix(identityMatrix()) {
    setDrawMode(1);
    if (sScene* scene = sScene::instance())
        scene->registerObject(this);
}

uFog::~uFog() {
    fog_base::dropResource(mpHeightMap);
    fog_base::dropResource(mpImplicitSurface);
    fog_base::dropResource(mpModel);
    releaseTarget(mpFrontDepth);
    releaseTarget(mpBackDepth);
    if (sScene* scene = sScene::instance())
        scene->unregisterObject(this);
}

void uFog::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    constexpr u32 kGroup = PA::Transient | PA::Tool0004;
    cUnit::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "Fog Common", kGroup));
    list->append(DvProperty(this, "mRenderType", PT::S32, PA::Tool0800, &mRenderType));
    list->append(DvProperty(this, "mHeightType", PT::S32, PA::Tool0800, &mHeightType));
    list->append(DvProperty(this, "mLegacyMode", PT::Bool, 0, &mLegacyMode));
    list->append(DvProperty::makeStructural(this, PT::Group, "HeightFog", kGroup));
    list->append(DvProperty(this, "mHeightStart", PT::F32, 0, &mHeightStart));
    list->append(DvProperty(this, "mHeightEnd", PT::F32, 0, &mHeightEnd));
    list->append(DvProperty(this, "mHeightDensity", PT::F32, 0, &mHeightDensity));
    list->append(DvProperty(this, "mHeightColor", PT::Vector3, PA::Tool0800, &mHeightColor));
    list->append(DvProperty(this, "mpHeightMap", "resource", &mpHeightMap));
    list->append(DvProperty(this, "mHeightSlopeBias", PT::F32, 0, &mHeightSlopeBias));
    list->append(DvProperty(this, "mUVScale", PT::F32, 0, &mUVScale));
    list->append(DvProperty(this, "mUVOffset", PT::Float2, 0, &mUVOffset));
    list->append(DvProperty(this, "mpImplicitSurface", "resource", &mpImplicitSurface));
    list->append(DvProperty(this, "mpModel", "resource", &mpModel));
    // These three are the source of mVolumeMatrix, which move rebuilds from them; the matrix
    // itself is therefore not listed.
    list->append(DvProperty(this, "mPos", PT::Vector3, PA::SceneToo, &mPos));
    list->append(DvProperty(this, "mScale", PT::Vector3, PA::SceneToo, &mScale));
    list->append(DvProperty(this, "mQuat", PT::Quaternion, PA::SceneToo, &mQuat));
    list->append(DvProperty(this, "mUseHighPrecisionModel", PT::Bool, 0, &mUseHighPrecisionModel));
}

void uFog::setHeightMap(rTexture* texture) {
    fog_base::replaceResource(mpHeightMap, texture);
}

void uFog::setModel(rModel* model) {
    fog_base::replaceResource(mpModel, model);
}

void uFog::setImplicitSurface(rImplicitSurface* surface) {
    fog_base::replaceResource(mpImplicitSurface, surface);
}

// Null stands both for no height map and for one without a texture; lateMove and bindFogTextures
// accept it.
nDraw::Texture* uFog::heightMapTexture() const {
    return mpHeightMap != nullptr ? mpHeightMap->getTexture() : nullptr;
}

// Builds scale, then rotation, then translation, for row vectors. The formula takes mQuat to be of
// unit length; any other length would distort the volume.
void uFog::move() {
    const f32 x = mQuat.x, y = mQuat.y, z = mQuat.z, w = mQuat.w;
    Matrix44& m = mVolumeMatrix;
    // A quarter turn about z (z = w = 0.7071) makes the first row (0, 1, 0), so the volume's x
    // axis points along world y.
    const f32 rows[3][3] = {{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)},
                            {2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x)},
                            {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)}};
    const f32 scale[3] = {mScale.x, mScale.y, mScale.z};
    // Scaling whole rows stretches the volume along its own axes, before the rotation: with
    // mScale.x = 3 the row (0, 1, 0) becomes (0, 3, 0). Scaling columns would stretch it along the
    // world's axes.
    for (u32 r = 0; r < 3; ++r) {
        for (u32 c = 0; c < 3; ++c)
            m.m[r][c] = rows[r][c] * scale[r];
        m.m[r][3] = 0.0f;
    }
    m.m[3][0] = mPos.x;
    m.m[3][1] = mPos.y;
    m.m[3][2] = mPos.z;
    m.m[3][3] = 1.0f;
}

void uFog::lateMove() {
    FogConstants& k = mConstants;
    k.c2 = Vector4{mHeightColor.x, mHeightColor.y, mHeightColor.z, mHeightDensity};
    k.c1.x = mHeightStart;
    // Equal heights give an infinite scale on purpose: the shaders saturate it.
    k.c1.y = 1.0f / (mHeightEnd - mHeightStart);
    k.c3.z = mUVOffset.x;
    k.c3.w = mUVOffset.y;
    k.c3.x = mUVScale * 0.001f;
    const nDraw::Texture* heightMap = heightMapTexture();
    // Uses the longer side of the map: 1024 by 512 with a bias of 1 gives 256. Without a texture
    // the term is 0.
    k.c3.y = heightMap != nullptr
                 ? static_cast<f32>(std::max(heightMap->getWidth(), heightMap->getHeight())) * 0.25f *
                       mHeightSlopeBias
                 : 0.0f;

    switch (mHeightType) {
    case 1:
        mHeightKeyA = mHeightKeyB = FogParam::kHeightKeyForm1;
        break;
    case 2:
        mHeightKeyA = mHeightKeyB = FogParam::kHeightKeyForm2;
        break;
    case kHeightVolume:
        // A volume type with no shape set gets a key of its own, so the volume keys are chosen
        // only when there is something to draw.
        if (!hasVolume()) {
            mHeightKeyA = mHeightKeyB = FogParam::kHeightKeyNoVolume;
        } else {
            // drawVolumeDepth compares this key before it draws back faces, so the choice here and
            // the test there must change together.
            mHeightKeyA =
                mUseHighPrecisionModel ? FogParam::kHeightKeyVolumeBacks : FogParam::kHeightKeyVolume;
            mHeightKeyB = FogParam::kHeightOptionB;
        }
        break;
    default:
        mHeightKeyA = FogParam::kHeightOptionA;
        mHeightKeyB = FogParam::kHeightOptionB;
        break;
    }
}

// Keeps the targets in step with the settings: none without a volume, the front one with it, and
// the back one only for the high precision form. A target that is already there is kept; one that
// is null, after a failed allocation for instance, is tried again on the next call.
void uFog::prepareDraw() {
    if (!hasVolume()) {
        releaseTarget(mpFrontDepth);
        releaseTarget(mpBackDepth);
        return;
    }
    if (mpFrontDepth == nullptr)
        mpFrontDepth = fog_base::makeDepthTarget();
    if (mUseHighPrecisionModel) {
        if (mpBackDepth == nullptr)
            mpBackDepth = fog_base::makeDepthTarget();
    } else {
        releaseTarget(mpBackDepth);
    }
}

void uFog::getSortKey(s32* category, s32* priority) {
    *category = kSceneFog;
    *priority = 0;
}

void uFog::applyFog(cDraw*) {}

void uFog::bindFogTextures(cDraw* ctx) const {
    // The low twelve bits of each constant are passed as the slot. Absent textures are bound as
    // null, and so are the spare slots, so that nothing from an earlier draw stays visible to the
    // fog shaders.
    ctx->setTexture(FogParam::kHeightMapTexture & 0xFFFu, heightMapTexture());
    ctx->setTexture(FogParam::kFrontDepthTexture & 0xFFFu, mpFrontDepth);
    ctx->setTexture(FogParam::kBackDepthTexture & 0xFFFu, mpBackDepth);
    for (const u32 spare : FogParam::kSpareTextures)
        ctx->setTexture(spare & 0xFFFu, nullptr);
}

void uFog::drawVolumeDepth(cDraw* ctx) {
    if (mpFrontDepth == nullptr || !hasVolume())
        return;
    // Taken by value because each pass below sets the view and projection on this same context;
    // pointers into it could show changed matrices by the second pass.
    const Matrix44 view = *ctx->getViewMatrix();
    const Matrix44 projection = *ctx->getProjectionMatrix();
    // Sized from the front target but used for both passes, which holds because makeDepthTarget
    // gives both the same size rule.
    const s32 rect[4] = {0, 0, static_cast<s32>(mpFrontDepth->getWidth()),
                         static_cast<s32>(mpFrontDepth->getHeight())};
    // Stays null when the context has no scene; the passes then run without a depth view.
    nDraw::DepthStencilView* depth = nullptr;
    if (const nDraw::Scene* scene = ctx->mpScene)
        depth = scene->getPassTargets(3).depth;
    ctx->setSortPriority(1);
    ctx->setPass(0, false);

    // One pass over the volume: the target is bound as a colour target, while the scene's depth
    // view does the depth testing. Every state is set again on each call, because the two passes
    // differ in depth state, raster state and clear depth.
    auto depthPass = [&](const char* tag, nDraw::Texture* target, u32 depthState, u32 raster,
                         f32 clearDepth) {
        ctx->pushTag(1, tag);
        ctx->setViewProjection(&view, &projection, rect, kVolumeViewDistance);
        ctx->setViewport(rect);
        ctx->setSortPriority(1);
        ctx->setPass(1, false);
        fog_base::setDepthState(ctx, depthState, raster);
        ctx->setRenderTarget(firstView(target), depth, 0);
        const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // Both passes share one depth view, so each clears it before drawing. The back pass starts
        // from 0 and the front pass from 1, opposite ends of the depth range, so the clear value
        // and the depth state passed with it belong together.
        ctx->clear(31, white, clearDepth, 0);
        drawVolume(ctx);
        ctx->popTag();
    };
    // Both tests are needed: prepareDraw makes the target and lateMove picks the key, so one can
    // be there without the other.
    if (mpBackDepth != nullptr && mHeightKeyA == FogParam::kHeightKeyVolumeBacks)
        depthPass("uTestFog: BackDepth", mpBackDepth, FogParam::kBackDepthState, FogParam::kBackFaceRaster,
                  0.0f);
    depthPass("uTestFog: FrontDepth", mpFrontDepth, FogParam::kFrontDepthState, FogParam::kFrontFaceRaster,
              1.0f);
}

void uFog::drawVolume(cDraw* ctx) {
    ctx->setPassState(DrawParam::kBlendOpaque);
    // Columns 0-2 of the world matrix, each with its translation in w.
    if (f32* rows = ctx->allocConstants(FogParam::kVolumeRows)) {
        // Transposes the matrix into 12 floats: rows[3] is m[3][0], the x position, and rows[4] is
        // m[0][1]. The fourth column is left out because move always sets it to 0, 0, 0, 1.
        for (u32 c = 0; c < 3; ++c)
            for (u32 r = 0; r < 4; ++r)
                rows[4 * c + r] = mVolumeMatrix.m[r][c];
    }
    ctx->setParameterEntry(FogParam::kVolumeLighting, FogParam::kVolumeLightingOff);
    ctx->setParameterEntry(FogParam::kVolumeVertexInput, FogParam::kVolumeVertexInput);
    // The implicit surface wins when both shapes are set. drawVolumeModel reads mpModel without a
    // test, so one of the two must be set before this is called.
    if (mpImplicitSurface != nullptr)
        drawVolumeSurface(ctx);
    else
        drawVolumeModel(ctx);
}

void uFog::drawVolumeSurface(cDraw* ctx) {
    const rImplicitSurface& surface = *mpImplicitSurface;
    // Has to come before the stream is set, since that reads the first primitive's stride.
    if (surface.mPrimitiveInfoNum == 0)
        return;
    ctx->setLayout(0, FogParam::kSurfaceLayout);
    ctx->setTopology(DrawTopology::TriangleList);
    ctx->setTechnique(FogParam::kSurfaceTechnique, 0);
    // One stream serves the whole surface, so all primitives must share the first one's stride;
    // they differ only in index range and base vertex.
    ctx->setVertexStream(surface.mpVertexBuffer, surface.mpPrimitiveInfo[0].mVertexStride, 0);
    ctx->setIndexBuffer(surface.mpIndexBuffer);
    for (u32 i = 0; i < surface.mPrimitiveInfoNum; ++i) {
        const ImplicitSurfacePrimitive& p = surface.mpPrimitiveInfo[i];
        const Vector4 box[2] = {p.mBoxMin, p.mBoxMax};
        // -1 only: a box that crosses every plane (one around the eye, say) is in view.
        if (ctx->cullAabb(box) < 0)
            continue;
        ctx->beginPrimitive();
        ctx->appendIndexedDraw(p.mStartIndex, p.mIndexCount, p.mBaseVertex);
        ctx->endPrimitive();
    }
}

void uFog::drawVolumeModel(cDraw* ctx) {
    const PrimGeometrySource& model = *mpModel;
    const u32 parts = model.partCount();
    const u8* first = model.partRecord(0);
    if (parts == 0 || first == nullptr)
        return;
    ctx->setTechnique(FogParam::kModelTechnique, 0);
    ctx->setIndexBuffer(model.indexBuffer());
    // The topology comes from the low six bits of the first part's byte and holds for all parts,
    // even when that first part is itself skipped below.
    ctx->setTopology(static_cast<DrawTopology>(first[PrimPartRecord::kTopologyByte] & 0x3Fu));
    for (u32 i = 0; i < parts; ++i) {
        const u8* record = model.partRecord(i);
        // A negative flag word marks a part that is not drawn.
        if (record == nullptr || (PrimPartRecord::word(record, 0) & 0x80000000u) != 0)
            continue;
        // Unlike the surface's primitives, parts may differ in layout, stride and offset within
        // the one vertex buffer, so these are set for each part.
        ctx->setLayout(0, PrimPartRecord::word(record, PrimPartRecord::kLayout));
        ctx->setVertexStream(model.vertexBuffer(), record[PrimPartRecord::kStrideByte],
                             PrimPartRecord::word(record, PrimPartRecord::kVertexOffset));
        ctx->beginPrimitive();
        ctx->appendIndexedDraw(PrimPartRecord::word(record, PrimPartRecord::kStartIndex),
                               PrimPartRecord::word(record, PrimPartRecord::kIndexCount),
                               PrimPartRecord::word(record, PrimPartRecord::kBaseVertex));
        ctx->endPrimitive();
    }
}

// `source` holds left, top, right and bottom edges in texels, not a width and height, and
// `textureSize` must not contain zero because it divides them.
void uFog::drawScreenQuad(cDraw* ctx, const s32 viewport[4], const s32 source[4], const s32 textureSize[2]) {
    ctx->setViewport(viewport);
    ctx->setLayout(0, FogParam::kScreenLayout);
    ctx->setTopology(DrawTopology::TriangleStrip);
    ctx->beginPrimitive();
    // If no vertex memory is available the copy is skipped, and the primitive is still closed
    // below so that begin and end stay paired.
    if (auto* v = static_cast<f32*>(ctx->allocVertices(4, 16))) {
        const f32 w = static_cast<f32>(textureSize[0]);
        const f32 h = static_cast<f32>(textureSize[1]);
        // A source of {0, 0, 960, 540} in a 1920 by 1080 texture runs from (0, 0) to (0.5, 0.5).
        const f32 u0 = static_cast<f32>(source[0]) / w, v0 = static_cast<f32>(source[1]) / h;
        const f32 u1 = static_cast<f32>(source[2]) / w, v1 = static_cast<f32>(source[3]) / h;
        // Four vertices of position and texture coordinate, 16 bytes each, in strip order: top
        // left, bottom left, top right, bottom right. The top edge, y = 1, takes the smaller v,
        // because texture rows count downwards.
        const f32 quad[16] = {-1.0f, 1.0f, u0, v0, -1.0f, -1.0f, u0, v1,
                              1.0f,  1.0f, u1, v0, 1.0f,  -1.0f, u1, v1};
        std::memcpy(v, quad, sizeof quad);
    }
    ctx->endPrimitive();
}

nDraw::Texture* fogSceneDepth(const cDraw* ctx) {
    return sceneDepthTexture(ctx->mpScene);
}

u32 fogSceneMode(const cDraw* ctx) {
    return ctx->mpScene != nullptr ? ctx->mpScene->mColorType : 0;
}

// Picks pass 15 or 20 by the same test as selectFogScreenPass, so a change to one needs the same
// change in the other.
nDraw::Texture* fogSceneCopy(const cDraw* ctx, s32 renderType) {
    return ctx->mpScene != nullptr ? ctx->mpScene->getPassResult(renderType == 1 ? 15 : 20) : nullptr;
}

// Type 1 goes to pass 15 with priority 0x07FFFFFF; every other type goes to pass 20 with priority
// 0.
void selectFogScreenPass(cDraw* ctx, s32 renderType) {
    if (renderType == 1) {
        ctx->setPass(15, false);
        ctx->setSortPriority(0xFFFFFFFFu >> 5);
    } else {
        ctx->setPass(20, false);
        ctx->setSortPriority(0);
    }
}

void fogSceneSize(const cDraw* ctx, s32 out[2]) {
    // The 1 by 1 fallback keeps the result fit to be a divisor in drawScreenQuad.
    const Int2 size = sceneTargetSize(ctx->mpScene, Int2{1, 1});
    out[0] = size.x;
    out[1] = size.y;
}
