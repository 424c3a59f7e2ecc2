/*
 * Draws the scene's units again from a second viewpoint into an off-screen colour and depth pair,
 * post-processes the picture and queues it as a textured quad. draw picks the colour texture,
 * renderView records the view through drawView, and drawQuad runs only when renderView reports
 * that it used the pair. The targets come from the size table (createTargets) or follow an
 * assigned resource (attachRenderTarget). Commands are placed by the pass and sort priority set
 * just before them, so those settings must move together with the commands.
 */
#include "engine/scene/reflection/screen_space.h"

#include "engine/app/resource/resource.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/execution/view_system_hooks.h"
#include "engine/render/prim/prim_list.h"
#include "engine/render/shader/shader_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(uScreenSpace)

namespace screen_space {

namespace SV = ScreenViewParam;

constexpr u32 kScenePass = 22;
constexpr f32 kViewDistance = 100.0f;
// Pi / 180: the default mFOV of 45 degrees becomes about 0.785 radians.
constexpr f32 kDegrees = 0.017453292f;
constexpr u32 kClearColours = 0xF;
constexpr u32 kClearDepthStencil = 0x30;
// 0x3F, used on the own targets. Scene mode clears with the 0x30 part alone, so the picture
// already in the scene's colour target stays.
constexpr u32 kClearAll = kClearColours | kClearDepthStencil;
// The quad's primitive kind (flag bits 0, 1 and 3) and the textured state entry's kind.
constexpr u32 kQuadKindSet = 0x0B;
constexpr u32 kQuadKindClear = 0x14;
constexpr u32 kTexturedEntry = 2;
constexpr u32 kQuadIndices = 6;
constexpr s16 kVertexWord = static_cast<s16>(0x8100);

// A texture coordinate in 4096ths, truncated. Past what 16 bits hold it stays at the end of the
// range rather than wrapping to the other side (or, far enough out, overflowing the conversion);
// a coordinate that is not a number reads 0.
s16 quadTexel(f32 coordinate) {
    // 1.0 becomes 4096 and 0.5 becomes 2048; 8.0 would be 32768, one past the range, and is held
    // at 32767. The NaN test comes before the clamp, which would let a NaN through to an integer
    // conversion with no defined result.
    const f32 units = coordinate * 4096.0f;
    if (std::isnan(units))
        return 0;
    return static_cast<s16>(std::clamp(units, -32768.0f, 32767.0f));
}

struct Corner {
    f32 x, y, u, v;
};
// Pixel x, y, then texture u, v, ordered top left, bottom left, top right, bottom right: a 200 x
// 200 square. drawQuad writes the vertices in this order, so reordering the corners changes the
// triangles they form.
constexpr Corner kCorners[4] = {{50, 50, 0, 0}, {50, 250, 0, 1}, {250, 50, 1, 0}, {250, 250, 1, 1}};
// Clip x, y and texture u, v of the depth-to-alpha strip.
constexpr f32 kAlphaQuad[4][4] = {{-1, 1, 0, 0}, {-1, -1, 0, 1}, {1, 1, 1, 0}, {1, -1, 1, 1}};

// Nulls the caller's pointer as well, so releasing twice does nothing the second time and a failed
// replacement leaves null, not a stale address.
template <class Object> void releaseObject(Object*& object) {
    if (object != nullptr)
        object->release();
    object = nullptr;
}

// A texture that cannot be allocated leaves the field null.
nDraw::Texture* makeTarget(u32 width, u32 height, u32 format, u32 usage, u32 flags) {
    return new (size_t{16}) nDraw::Texture(width, height, 1, 1, format, usage, flags, nullptr, nullptr);
}

// The texture's first render-target view, or null when it has none. renderView also calls this on
// the depth texture, which works because kDepthFlags gives that texture render-target views.
nDraw::RenderTargetView* colourView(const nDraw::Texture* texture) {
    return texture != nullptr && texture->mViewCount != 0 && texture->mpRenderTargetViews != nullptr
               ? texture->mpRenderTargetViews[0]
               : nullptr;
}

nDraw::DepthStencilView* depthView(const nDraw::Texture* texture) {
    return texture != nullptr && texture->mViewCount != 0 && texture->mpDepthStencilViews != nullptr
               ? texture->mpDepthStencilViews[0]
               : nullptr;
}

// Keeps each lookup in kScreenSpaceTextureSizes in range: 9 becomes 5, whose side is 0.
u32 clampIndex(u32 index) {
    return std::min(index, uScreenSpace::kMaxTextureSize);
}

DvObject* readCamera(uScreenSpace* view) {
    return view->getCamera();
}
// The property passes a plain DvObject, so the class is checked here; renderView casts the stored
// unit back to uCamera without another check. A null object clears the camera.
void writeCamera(uScreenSpace* view, DvObject* object) {
    view->setCamera(object != nullptr ? static_cast<uCamera*>(object->dynamicCast(&uCamera::sDTI)) : nullptr);
}
cResource* readRenderTarget(uScreenSpace* view) {
    return view->getRenderTarget();
}
void writeRenderTarget(uScreenSpace* view, cResource* const& resource) {
    view->setRenderTarget(resource);
}

} // namespace screen_space

namespace SS = screen_space;

// mPointTable receives the addresses of the member points, so it is valid only while this object
// stays where it was built. drawQuad reads the corners through the table, not through mPoints.
uScreenSpace::uScreenSpace()
    : mPoints{nPrim::PrimVertex(nPrim::PrimVertex::kPosition | nPrim::PrimVertex::kColor |
                                nPrim::PrimVertex::kTexCoord),
              nPrim::PrimVertex(nPrim::PrimVertex::kPosition | nPrim::PrimVertex::kColor |
                                nPrim::PrimVertex::kTexCoord),
              nPrim::PrimVertex(nPrim::PrimVertex::kPosition | nPrim::PrimVertex::kColor |
                                nPrim::PrimVertex::kTexCoord),
              nPrim::PrimVertex(nPrim::PrimVertex::kPosition | nPrim::PrimVertex::kColor |
                                nPrim::PrimVertex::kTexCoord)} {
    setDraw(true);
    mDrawMode = 1;
    for (u32 i = 0; i < 4; ++i) {
        nPrim::PrimVertex& p = mPoints[i];
        p.mPos = Float3{SS::kCorners[i].x, SS::kCorners[i].y, 0.0f};
        // White with full alpha. drawQuad skips the quad when the last point's alpha byte is 0.
        p.mColor = 0xFFFFFFFFu;
        p.mScale = 1.0f;
        p.mHdrIntensity = 256;
        p.mBinormal = 0;
        p.mTexCoordU = SS::kCorners[i].u;
        p.mTexCoordV = SS::kCorners[i].v;
        mPointTable.push(&p);
    }
}

uScreenSpace::~uScreenSpace() {
    if (mpRenderTarget != nullptr)
        cResource::release(mpRenderTarget);
    mpRenderTarget = nullptr;
    releaseTargets();
    // The points are members: the table drops them without deleting (whatever loaded data set its
    // owning switch to), then frees its buffer.
    mPointTable.setAutoDelete(false);
    mPointTable.resize(0);
    mPointTable.reserve(0);
}

void uScreenSpace::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, PA::Transient));
    };
    auto groupEnd = [&] { list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient)); };
    cUnit::registerProperties(list);
    group("Screen Space");
    // The size, the render target and the distortion switch go through setters because a change
    // has to remake textures; writing the fields directly would leave targets that no longer match
    // them.
    list->append(DvProperty(this, PT::U32, "mTextureSize",
                            propertyGetter<PT::U32, &uScreenSpace::getTextureSize>(),
                            propertySetter<PT::U32, &uScreenSpace::setTextureSize>()));
    // A camera is a unit of the running scene: never written to a file.
    list->append(DvProperty(this, PT::ClassRef, "mpCamera", propertyGetter<PT::ClassRef, &SS::readCamera>(),
                            propertySetter<PT::ClassRef, &SS::writeCamera>(),
                            PA::Transient | PA::ReferenceOnly));
    list->append(DvProperty(this, "mCameraPos", PT::Vector3, 0, &mCameraPos));
    list->append(DvProperty(this, "mCameraUp", PT::Vector3, 0, &mCameraUp));
    list->append(DvProperty(this, "mCameraTarget", PT::Vector3, 0, &mCameraTarget));
    list->append(DvProperty(this, "mNearPlane", PT::F32, 0, &mNearPlane));
    list->append(DvProperty(this, "mFarPlane", PT::F32, 0, &mFarPlane));
    list->append(DvProperty(this, "mFOV", PT::F32, 0, &mFOV));
    list->append(DvProperty(this, "mSceneDrawMode", PT::U32, 0, &mSceneDrawMode));
    list->append(DvProperty(this, "mSceneView", PT::U32, 0, &mSceneView));
    list->append(DvProperty(this, "mClearColor", PT::Color, 0, &mClearColor));
    list->append(DvProperty(this, "mDepthToAlpha", PT::Bool, 0, &mDepthToAlpha));
    list->append(DvProperty(this, "mFXAA", PT::Bool, 0, &mFXAA));
    list->append(DvProperty(this, PT::Bool, "mDistortionEnabled",
                            propertyGetter<PT::Bool, &uScreenSpace::getDistortionEnabled>(),
                            propertySetter<PT::Bool, &uScreenSpace::setDistortionEnabled>()));
    groupEnd();
    group("Texture");
    // Transient, like the distortion texture below: both are made at run time from the size, the
    // assigned resource and the switch.
    list->append(DvProperty(this, "mpColorTarget", PT::ClassRef, PA::Transient, &mpColorTarget));
    list->append(DvProperty(this, "mpDistortionTex", PT::ClassRef, PA::Transient, &mpDistortionTex));
    list->append(DvProperty(this, "mpRenderTarget", "resource",
                            propertyGetter<PT::Custom, &SS::readRenderTarget>(),
                            propertySetter<PT::Custom, &SS::writeRenderTarget>()));
    groupEnd();
    list->append(DvProperty(this, "mPass", PT::U32, 0, &mPass));
    list->append(DvProperty(this, "mPriority", PT::U32, 0, &mPriority));
    list->append(DvProperty(this, "mLayer", PT::U32, 0, &mLayer));
    group("Primitive");
    list->append(DvProperty(this, "mDraw2D", PT::Bool, 0, &mDraw2D));
    list->append(DvProperty(this, "mAttribute", PT::U32, 0, &mAttribute));
    list->append(DvProperty(this, "mDepth", PT::S32, 0, &mDepth));
    // The four points have no properties of their own; their data is reached through this table.
    list->append(DvProperty(this, "mPointTable", PT::Class, 0, &mPointTable));
    groupEnd();
}

// A setter called earlier may have made targets or attached a resource, and creating again would
// throw those textures away. With size index 5 the colour target is still null here, and the
// repeated createTargets makes no texture.
void uScreenSpace::init() {
    if (mpRenderTarget == nullptr && mpColorTarget == nullptr)
        createTargets(mTextureSize);
    cUnit::init();
}

// ---- targets ----

void uScreenSpace::setTextureSize(u32 index) {
    // Clamped before the comparison, so 5 and 9 count as the same size. While a resource is set
    // the new index is not stored either: clearing the resource goes back to the index held
    // before.
    index = SS::clampIndex(index);
    if (index != mTextureSize && mpRenderTarget == nullptr)
        createTargets(index);
}

cResource* uScreenSpace::getRenderTarget() const {
    return mpRenderTarget;
}

void uScreenSpace::setRenderTarget(cResource* resource) {
    auto* texture =
        resource != nullptr ? static_cast<rTexture*>(resource->dynamicCast(&rTexture::sDTI)) : nullptr;
    // The new reference first: the old resource may be the same one, and its last reference.
    if (texture != nullptr)
        cResource::addRef(texture);
    rTexture* old = mpRenderTarget;
    mpRenderTarget = nullptr;
    if (old != nullptr)
        cResource::release(old);
    // Three outcomes: a texture replaces the own targets; null after a held resource rebuilds them
    // at the stored size; null with nothing held changes nothing, so existing own targets are not
    // remade.
    if (texture != nullptr) {
        releaseTargets();
        mpRenderTarget = texture;
        attachRenderTarget(texture);
    } else if (old != nullptr) {
        createTargets(mTextureSize);
    }
}

void uScreenSpace::setDistortionEnabled(bool on) {
    // Setting the current value again must not release and remake the texture.
    if (on == mDistortionEnabled)
        return;
    mDistortionEnabled = on;
    const u32 s = kScreenSpaceTextureSizes[SS::clampIndex(mTextureSize)];
    updateDistortionTexture(s, s);
}

void uScreenSpace::setCamera(uCamera* camera) {
    if (camera != nullptr)
        mpCamera.set(camera);
    else
        mpCamera.reset();
}

uCamera* uScreenSpace::getCamera() const {
    return mpCamera.as<uCamera>();
}

// The old set goes first, so targets of two sizes are never mixed. The default index 2 gives 512 x
// 512; index 5 has side 0 and leaves all the target fields null.
void uScreenSpace::createTargets(u32 index) {
    releaseTargets();
    mTextureSize = SS::clampIndex(index);
    const u32 s = kScreenSpaceTextureSizes[mTextureSize];
    if (s != 0) {
        mpColorTarget = SS::makeTarget(s, s, kColorFormat, kTargetUsage, 0);
        mpDepthTarget = SS::makeTarget(s, s, kDepthFormat, kDepthUsage, kDepthFlags);
        mpTempColor = new (size_t{16})
            nDraw::Texture(getDTI()->name(), "TempColor", s, s, 1, 1, kColorFormat, kTargetUsage, 0);
    }
    updateDistortionTexture(s, s);
}

// Leaves mpRenderTarget alone: an assigned resource is counted separately and keeps its own colour
// texture.
void uScreenSpace::releaseTargets() {
    SS::releaseObject(mpColorTarget);
    SS::releaseObject(mpDepthTarget);
    SS::releaseObject(mpTempColor);
    SS::releaseObject(mpDistortionTex);
}

// Expects mpColorTarget to be released already, as setRenderTarget does. If the resource has no
// texture, or a side is 0, no depth target is made, and renderView then falls back to the scene's
// targets.
void uScreenSpace::attachRenderTarget(rTexture* resource) {
    SS::releaseObject(mpDepthTarget);
    SS::releaseObject(mpTempColor);
    const nDraw::Texture* texture = resource != nullptr ? resource->getTexture() : nullptr;
    const u32 w = texture != nullptr ? texture->getWidth() : 0;
    const u32 h = texture != nullptr ? texture->getHeight() : 0;
    if (w != 0 && h != 0) {
        mpDepthTarget = SS::makeTarget(w, h, kDepthFormat, kDepthUsage, kDepthFlags);
        // Takes the resource's format rather than kColorFormat, because the anti-aliasing step
        // copies the picture into this texture.
        mpTempColor = new (size_t{16})
            nDraw::Texture(getDTI()->name(), "TempColor", w, h, 1, 1, texture->getFormat(), kTargetUsage, 0);
    }
    // The resource's texture is the colour target.
    updateDistortionTexture(w, h);
}

void uScreenSpace::updateDistortionTexture(u32 width, u32 height) {
    // Released in every case, so a call with distortion off or a zero side just drops the old
    // copy.
    SS::releaseObject(mpDistortionTex);
    if (mDistortionEnabled && width != 0 && height != 0)
        mpDistortionTex = SS::makeTarget(width, height, kColorFormat, kTargetUsage, 0);
}

// ---- the view ----

void uScreenSpace::drawView(cDraw* context) {
    sUnit* units = sUnit::mpInstance;
    if (units == nullptr)
        return;
    // Both bits are required, hence the comparison with the whole mask below instead of a test for
    // non-zero.
    constexpr u32 kDrawn = kFlagDraw | kFlagDrawEnable;
    // The default 128 is bit 7 alone: a unit with view bits 0x81 passes, one with 0x01 does not.
    const u32 views = mSceneView & 0x3FFu;
    for (u32 line = 0; line < units->getLineCount(); ++line) {
        const sUnit::MoveLine& moveLine = units->getLine(line);
        if (!moveLine.getDraw())
            continue;
        for (cUnit* unit = moveLine.head(); unit != nullptr; unit = unit->nextInLine()) {
            // This unit is left out because its own draw is what is running; drawing it here would
            // recurse.
            if (unit == this || unit->getBeFlag() != kBeAlive || (unit->getFlags() & kDrawn) != kDrawn ||
                (unit->getDrawView() & views) == 0 || (unit->getDrawMode() & mSceneDrawMode) == 0)
                continue;
            unit->draw(context);
        }
    }
}

// Picks the matrices, opens a tag at a place in the outer pass order, then inside it clears, draws
// the units, draws the primitive group and post-processes. The own path needs both colour and
// depth; if either is null the scene's pass-22 targets are used, without post-processing, and the
// result is false.
bool uScreenSpace::renderView(cDraw* context, nDraw::Texture* colour, nDraw::Texture* depth) {
    const nDraw::Scene* scene = context->mpScene;
    nDraw::RenderTargetView* sceneColour =
        scene != nullptr ? scene->getRenderTarget(SS::kScenePass, 0) : nullptr;
    nDraw::DepthStencilView* sceneDepth =
        scene != nullptr ? scene->getPassTargets(SS::kScenePass).depth : nullptr;
    nDraw::Texture* sceneDistortion = scene != nullptr ? scene->mpTempDistortionTex : nullptr;

    Matrix44 view, projection;
    // A set camera supplies both matrices, so the position, plane and mFOV fields count only
    // without one.
    if (uCamera* camera = static_cast<uCamera*>(mpCamera.get())) {
        camera->getViewMatrix(view);
        camera->getProjectionMatrix(projection);
    } else {
        const s32* v = context->mTarget.viewport;
        // Width over height of what is drawn into: 1 for a square own target, about 1.78 for a
        // viewport of 0, 0, 1920, 1080.
        const f32 aspect = colour != nullptr
                               ? static_cast<f32>(colour->getWidth()) / static_cast<f32>(colour->getHeight())
                               : static_cast<f32>(v[2] - v[0]) / static_cast<f32>(v[3] - v[1]);
        view = makeLookAtRH(mCameraPos, mCameraTarget, mCameraUp);
        projection = makePerspectiveFovRH(mNearPlane, mFarPlane, mFOV * SS::kDegrees, aspect);
    }

    const bool own = colour != nullptr && depth != nullptr;
    if (own) {
        context->setPass(0, false);
        context->setSortPriority(mPriority);
    } else {
        // Left before pushTag, so nothing is recorded and no tag stays open.
        if (sceneColour == nullptr || sceneDepth == nullptr)
            return false;
        context->setPass(SS::kScenePass, false);
        // The layer is added to the priority with its low 7 bits cleared: priority 300 and layer 5
        // give 256 + 5 = 261.
        context->setSortPriority((mPriority & ~0x7Fu) + mLayer);
    }

    ViewSystemHooks* hooks = viewSystemHooks();
    // The pass and priority set above place the tag as a whole; those set from here to popTag
    // order the commands inside it.
    context->pushTag(static_cast<u16>(mSceneDrawMode & 0xFFFFu), "Screen Space");
    context->setPass(1, false);
    context->setSortPriority(0);
    if (hooks != nullptr)
        hooks->pushPrimGroup(context, false, 0);

    s32 rect[4];
    // The whole target as left, top, right, bottom. The anti-aliasing step takes its width and
    // height from the last two values, which is right only because the first two are 0.
    if (own) {
        rect[0] = 0;
        rect[1] = 0;
        rect[2] = static_cast<s32>(colour->getWidth());
        rect[3] = static_cast<s32>(colour->getHeight());
        context->setViewProjection(&view, &projection, rect, SS::kViewDistance);
        context->setPass(1, false);
        context->setSortPriority(0);
        const f32 zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // The depth texture is cleared twice: to zero as a colour target through its render-target
        // view, then to depth 1.0 through its depth view. The depth clear has to come last, or the
        // zeros would be what the units are tested against.
        context->setRenderTarget(SS::colourView(depth), nullptr, 0);
        context->clear(SS::kClearColours, zero, 1.0f, 0);
        context->setRenderTarget(SS::colourView(colour), SS::depthView(depth), 0);
        constexpr f32 kByte = 1.0f / 255.0f;
        // Red is the lowest byte: 0xFF000080 gives red 128 / 255, about 0.502, green and blue 0,
        // alpha 1.
        const f32 clearColour[4] = {static_cast<f32>(mClearColor & 0xFFu) * kByte,
                                    static_cast<f32>((mClearColor >> 8) & 0xFFu) * kByte,
                                    static_cast<f32>((mClearColor >> 16) & 0xFFu) * kByte,
                                    static_cast<f32>(mClearColor >> 24) * kByte};
        context->clear(SS::kClearAll, clearColour, 1.0f, 0);
    } else {
        context->setPass(1, false);
        context->setSortPriority(0);
        context->setRenderTarget(sceneColour, sceneDepth, 0);
        std::copy(context->mTarget.viewport, context->mTarget.viewport + 4, rect);
        context->setViewProjection(&view, &projection, rect, SS::kViewDistance);
        const f32 zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        context->clear(SS::kClearDepthStencil, zero, 1.0f, 0);
    }

    nDraw::Texture* distortion = nullptr;
    if (mDistortionEnabled) {
        // The unit's own copy wins; the scene's texture serves when there is none, for example at
        // size index 5. If both are null, the copy and the binding below are skipped.
        distortion = mpDistortionTex != nullptr ? mpDistortionTex : sceneDistortion;
        // Sorted into pass 20 of the tag: after everything the units record in passes 0-19.
        if (distortion != nullptr) {
            context->setPass(20, false);
            context->setSortPriority(0);
            context->copyToTextureFull(distortion, 0, 0);
        }
    }
    drawView(context);
    if (own) {
        // Pass 23 comes after the units' passes and after the copy in pass 20, which the primitive
        // group samples.
        context->setPass(23, false);
        context->setSortPriority(0);
    }
    if (hooks != nullptr) {
        if (distortion != nullptr)
            hooks->setPrimScreenTexture(distortion);
        hooks->drawPrimGroup(context, nullptr, 0);
        // Unbound again so that primitive groups drawn later do not sample this view's picture.
        if (distortion != nullptr)
            hooks->setPrimScreenTexture(nullptr);
    }

    // Anti-aliasing runs first and depth-to-alpha second, sharing the depth, raster and technique
    // state set here. Same pass and priority as the primitive group, so these steps follow it by
    // call order.
    if (own && (mDepthToAlpha || mFXAA)) {
        context->setPass(23, false);
        context->setSortPriority(0);
        context->setBlendState(reinterpret_cast<nDraw::BlendState*>(context->param(SS::SV::kBlend).value),
                               SS::SV::kBlendFactor);
        context->setDepthStencilState(
            reinterpret_cast<nDraw::DepthStencilState*>(context->param(SS::SV::kDepthState).value), 0);
        context->setRasterizerState(
            reinterpret_cast<nDraw::RasterizerState*>(context->param(SS::SV::kRaster).value));
        context->setTechnique(SS::SV::kTechnique, 0);
        if (mFXAA && mpTempColor != nullptr) {
            // The colour target is still the one drawn into, so its picture is copied out and
            // sampled from mpTempColor while the quad writes the result back.
            context->copyToTextureFull(mpTempColor, 0, 0);
            context->setParameterEntry(SS::SV::kProgram, SS::SV::kFxaaProgram);
            context->setTexture(SS::SV::kSourceTexture, mpTempColor);
            const s32 size[2] = {rect[2], rect[3]};
            if (sRender* render = sRender::spInstance)
                render->drawScreenQuad(context, rect, rect, size, 0, false);
        }
        if (mDepthToAlpha) {
            // Rebinds colour without a depth view, because the depth texture is sampled by this
            // step and cannot be the bound depth target at the same time.
            context->setRenderTarget(SS::colourView(colour), nullptr, 0);
            context->setBlendState(
                reinterpret_cast<nDraw::BlendState*>(context->param(SS::SV::kDepthAlphaBlend).value),
                SS::SV::kBlendFactor);
            context->setParameterEntry(SS::SV::kProgram,
                                       mFXAA ? SS::SV::kDepthAlphaFxaaProgram : SS::SV::kDepthAlphaProgram);
            context->setTexture(SS::SV::kDepthTexture, depth);
            context->setLayout(0, SS::SV::kQuadLayout);
            context->setTopology(DrawTopology::TriangleStrip);
            context->beginPrimitive();
            // Four vertices of 16 bytes match the 64 bytes of kAlphaQuad. If no space is given the
            // copy is skipped, but endPrimitive still runs to pair with beginPrimitive.
            if (auto* out = static_cast<f32*>(context->allocVertices(4, 16)))
                std::memcpy(out, SS::kAlphaQuad, sizeof SS::kAlphaQuad);
            context->endPrimitive();
        }
    }
    context->popTag();
    return own;
}

void uScreenSpace::draw(cDraw* context) {
    if (context == nullptr)
        return;
    // An assigned resource takes precedence over the own colour target. Its texture may be null,
    // which sends renderView to the scene's targets and leaves out the quad.
    nDraw::Texture* colour = mpRenderTarget != nullptr ? mpRenderTarget->getTexture() : mpColorTarget;
    if (!renderView(context, colour, mpDepthTarget) || !mDraw2D)
        return;
    drawQuad(context, colour);
}

// Writes one quad straight into a primitive batch: finds the texture state, checks the points,
// writes four vertices and appends one command. The tests on points, alpha and depth come before
// beginWrite, so none of those returns leaves a write begun.
void uScreenSpace::drawQuad(cDraw* context, nDraw::Texture* colour) {
    ViewSystemHooks* hooks = viewSystemHooks();
    if (hooks == nullptr)
        return;
    // Keyed by the serial, not the address, so the sort order is the same on every run.
    cPrim* batch = hooks->beginBatch(context, mPass & 31u, std::uintptr_t{getSerial()} << 8);
    if (batch == nullptr)
        return;
    PrimTexEntry state;
    state.mFlags = SS::kTexturedEntry;
    state.mpObjects[0] = colour;
    // A handle of 0 means the batch has no such entry yet. Looking first avoids adding the same
    // texture state twice to one batch.
    u32 handle = batch->texHandles().find(state);
    if (handle == 0)
        handle = batch->texHandles().add(state);

    const nPrim::PrimVertex* points[4];
    for (u32 i = 0; i < 4; ++i) {
        points[i] = static_cast<const nPrim::PrimVertex*>(mPointTable.getAt(i));
        if (points[i] == nullptr)
            return;
    }
    // The fourth point's colour is used for all four vertices; the colours of the other three are
    // ignored. A zero top byte means fully transparent, so nothing is queued.
    const u32 colourWord = points[3]->mColor;
    if ((colourWord >> 24) == 0)
        return;
    // kAutoDepth (32767) becomes 0 and a negative depth hides the quad. Larger values stop at
    // 32766, which keeps the depth within the 15 bits the sort key gives it.
    s32 depth = mDepth == kAutoDepth ? 0 : mDepth;
    if (depth < 0)
        return;
    depth = std::min(depth, kMaxDepth);

    cPrimBuffer* buffer = batch->buffer();
    u8* out = buffer != nullptr ? buffer->beginWrite(kQuadBytes) : nullptr;
    if (out == nullptr)
        return;
    for (u32 i = 0; i < 4; ++i) {
        const nPrim::PrimVertex& p = *points[i];
        const ScreenSpaceQuadVertex vertex{p.mPos.x,
                                           p.mPos.y,
                                           p.mPos.z,
                                           colourWord,
                                           SS::quadTexel(p.mTexCoordU),
                                           SS::quadTexel(p.mTexCoordV),
                                           0,
                                           SS::kVertexWord};
        // Vertices start 32 bytes apart, at 0, 32, 64 and 96, though only 24 bytes of each are
        // written.
        std::memcpy(out + i * 32, &vertex, sizeof vertex);
    }

    PrimRecord command;
    // The batches have no default flags of their own here: only the quad's kind bits and its state.
    command.mFlags = (SS::kQuadKindSet & ~SS::kQuadKindClear) | ((handle & 0x3FFu) << 16);
    command.mState = mAttribute;
    // Five bits of pass, 15 of depth and 12 of batch key fill the 32 bits, so pass outranks depth.
    // Pass 22 at depth 0 gives 0xB0000000 plus the batch's low 12 bits.
    command.mSortKey = (((mPass & 31u) << 15 | static_cast<u32>(depth)) << 12) | (batch->mBatchKey & 0xFFFu);
    command.mpBuffer = buffer;
    // The default attribute 12 shares no bit with kFeatureAttributes, so the quad normally carries
    // no feature block.
    if ((mAttribute & kFeatureAttributes) != 0)
        command.mpStateBlock = const_cast<PrimFeatureBlock*>(batch->featureBlock(context));
    command.mpVertices = out;
    // Screen pixels, not world points: drawn over the quad's own layout.
    command.mReserved = kPrimScreenSpaceQuadVertices;
    command.mVertexCount = 4;
    // Six indices over four vertices: two triangles sharing an edge.
    command.mIndexCount = SS::kQuadIndices;
    // The write is ended only once the batch has accepted the command that points at these
    // vertices.
    if (batch->appendCommands(&command, 1) == kPrimOk)
        buffer->endWrite();
}
