/*
 * Draws a full-screen heat haze by copying the scene's colour and drawing it back through one
 * technique, with optional refraction and heat passes feeding it. The type and quality setters
 * build the off-screen targets, move() advances the noise offset, and draw() uses both. Order
 * matters within a draw: heat depth and the refraction section are issued first, then the copy,
 * then the quad that samples them. The section draws the units again through the unit manager,
 * which can come back to draw(), so the tag test at its top ends that loop.
 */
#include "engine/scene/reflection/mirage.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/prim/prim_model.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/filter/filter_targets.h"

#include <algorithm>
#include <cmath>

DV_DEFINE_CLASS(uMirage)

namespace mirage_unit {

namespace MP = MirageParam;

constexpr u32 kColourFormat = 39; // A8R8G8B8
constexpr u32 kDepthFormat = 15;  // D24S8
constexpr u32 kColourUsage = 2;
constexpr u32 kDepthUsage = 5;
constexpr u32 kScreenFlags = 2;
// Depth encode and decode mode 10 on a colour target.
constexpr u32 kDepthColourFlags = 0xA0A002;
constexpr u32 kClearAll = 0x3F;
// One number names both the pass the haze is queued in and the pass result it takes as its colour
// copy, so changing it moves both.
constexpr u32 kHazePass = 16;
constexpr u32 kBlurPass = 21;
constexpr u32 kInnerPass = 1;
constexpr u32 kPrioritySteps = 32767;
// The largest priority is 32767 * 4096 = 134213632, which fits a u32.
constexpr u32 kPriorityScale = 4096;

struct QuadVertex {
    f32 x, y, z, u, v;
};
// The size doubles as the stride handed to allocVertices, so a new member also needs a matching
// vertex layout.
static_assert(sizeof(QuadVertex) == 20);

struct BlurVertex {
    f32 x, y, u, v;
    u32 colour;
};
static_assert(sizeof(BlurVertex) == 20);

nDraw::Texture* makeTarget(Int2 size, u32 format, u32 usage, u32 flags) {
    return new (size_t{16}) nDraw::Texture(static_cast<u32>(size.x), static_cast<u32>(size.y), 1, 1, format,
                                           usage, flags, nullptr, nullptr);
}

// Nulls the caller's pointer, so a second call does nothing and later null tests see the target as
// gone.
void release(nDraw::Texture*& texture) {
    if (texture != nullptr)
        texture->release();
    texture = nullptr;
}

// View 0, or null when the texture or its views are missing. Callers hand the result straight to
// setRenderTarget.
nDraw::RenderTargetView* colourView(const nDraw::Texture* t) {
    return t != nullptr && t->mViewCount != 0 && t->mpRenderTargetViews != nullptr ? t->mpRenderTargetViews[0]
                                                                                   : nullptr;
}

nDraw::DepthStencilView* depthView(const nDraw::Texture* t) {
    return t != nullptr && t->mViewCount != 0 && t->mpDepthStencilViews != nullptr ? t->mpDepthStencilViews[0]
                                                                                   : nullptr;
}

// The context's viewport carried from its target's size onto `map`'s, truncated.
void mapViewport(const cDraw* context, const nDraw::Texture* map, s32 out[4]) {
    const s32* viewport = context->mTarget.viewport;
    // The size is packed with the width in the low 16 bits and the height in the high 16:
    // 0x04380780 is 1920 by 1080.
    const double targetW = static_cast<double>(context->mTarget.size & 0xFFFFu);
    const double targetH = static_cast<double>(context->mTarget.size >> 16);
    const double w = map->getWidth(), h = map->getHeight();
    // From a 1920-wide target to a 960-wide map, 1920 becomes 960 and 961 becomes 480.5, cut to
    // 480. A target side of 0 gives 0 rather than a division by zero.
    auto scale = [](s32 v, double size, double whole) {
        return whole > 0.0 ? static_cast<s32>(
                                 static_cast<u32>(static_cast<double>(static_cast<u32>(v)) * size / whole))
                           : 0;
    };
    out[0] = scale(viewport[0], w, targetW);
    out[1] = scale(viewport[1], h, targetH);
    out[2] = scale(viewport[2], w, targetW);
    out[3] = scale(viewport[3], h, targetH);
}

// The state objects are pointers kept in the context's parameter values, hence the casts. `depth`
// names the parameter holding the depth state, which differs between the haze and the off-screen
// passes.
void setStates(cDraw* context, u32 depth) {
    context->setBlendState(reinterpret_cast<nDraw::BlendState*>(context->param(MP::kBlend).value),
                           MP::kBlendFactor);
    context->setRasterizerState(
        reinterpret_cast<nDraw::RasterizerState*>(context->param(MP::kFullScreenRaster).value));
    context->setDepthStencilState(reinterpret_cast<nDraw::DepthStencilState*>(context->param(depth).value),
                                  0);
}

// A switch is turned off by storing the parameter's own index as its entry.
void setSwitch(cDraw* context, u32 parameter, u32 on, bool enabled) {
    context->setParameterEntry(parameter, enabled ? on : parameter);
}

// `uv` is left, top, right, bottom. The corners go out top left, bottom left, top right, bottom
// right, the order in which a strip's two triangles cover the screen.
void drawQuad(cDraw* context, f32 z, const f32 uv[4]) {
    context->setLayout(0, MP::kQuadLayout);
    context->setTopology(DrawTopology::TriangleStrip);
    context->beginPrimitive();
    // Without vertex memory the corners are skipped, but endPrimitive still runs to match
    // beginPrimitive.
    if (auto* out = static_cast<QuadVertex*>(context->allocVertices(4, sizeof(QuadVertex)))) {
        out[0] = {-1.0f, 1.0f, z, uv[0], uv[1]};
        out[1] = {-1.0f, -1.0f, z, uv[0], uv[3]};
        out[2] = {1.0f, 1.0f, z, uv[2], uv[1]};
        out[3] = {1.0f, -1.0f, z, uv[2], uv[3]};
    }
    context->endPrimitive();
}

// Acts on the bound target, so setRenderTarget has to come first.
void clearTo(cDraw* context, f32 r, f32 g, f32 b) {
    const f32 colour[4] = {r, g, b, 1.0f};
    context->clear(kClearAll, colour, 1.0f, 0);
}

nDraw::Texture* sceneCopy(const cDraw* context) {
    return context->mpScene != nullptr ? context->mpScene->getPassResult(kHazePass) : nullptr;
}

// These free functions serve as template arguments for the property accessors. They route edits
// through the setters, so a changed type or quality rebuilds the targets.
u32 readType(uMirage* m) {
    return m->getType();
}
void writeType(uMirage* m, u32 v) {
    m->setType(v);
}
u32 readQuality(uMirage* m) {
    return m->getQuality();
}
void writeQuality(uMirage* m, u32 v) {
    m->setQuality(v);
}
f32 readDispersion(uMirage* m) {
    return m->getBlurDispersion();
}
void writeDispersion(uMirage* m, f32 v) {
    m->setBlurDispersion(v);
}
cResource* readHeatModel(uMirage* m) {
    return m->getHeatModel();
}
// A resource of another kind becomes null, so assigning one clears the held model instead of
// keeping it.
void writeHeatModel(uMirage* m, cResource* const& resource) {
    m->setHeatModel(resource != nullptr && resource->isKindOf(&rModel::sDTI) ? static_cast<rModel*>(resource)
                                                                             : nullptr);
}

} // namespace mirage_unit

namespace MU = mirage_unit;

uMirage::uMirage() {
    setDraw(true);
    setDrawMode(1);
    // Without a resource manager mpNoiseTexture stays null, and move() and draw() then treat the
    // noise as off.
    if (sResource::mpInstance == nullptr)
        return;
    cResource* created =
        sResource::mpInstance->create(&rTexture::sDTI, kNoiseTexturePath, ResourceLoadFlag::LoadNow);
    if (created != nullptr && !created->isKindOf(&rTexture::sDTI)) {
        cResource::release(created);
        created = nullptr;
    }
    // create() already hands over a reference, so the pointer is stored directly; setNoiseTexture
    // would add a second one.
    mpNoiseTexture = static_cast<rTexture*>(created);
}

uMirage::~uMirage() {
    releaseTargets();
    setNoiseTexture(nullptr);
    setHeatModel(nullptr);
}

// Adding before releasing keeps the texture alive when the held one is set again.
void uMirage::setNoiseTexture(rTexture* texture) {
    if (texture != nullptr)
        cResource::addRef(texture);
    if (mpNoiseTexture != nullptr)
        cResource::release(mpNoiseTexture);
    mpNoiseTexture = texture;
}

void uMirage::setHeatModel(rModel* model) {
    // The new reference first: the held model may be this one, and its last reference.
    if (model != nullptr)
        cResource::addRef(model);
    if (mpHeatModel != nullptr)
        cResource::release(mpHeatModel);
    mpHeatModel = model;
}

void uMirage::setBlurDispersion(f32 dispersion) {
    // The negated test also refuses NaN, which fails the comparison just as 0 and negative values
    // do.
    if (!(dispersion > 0.0f))
        return;
    mBlurDispersion = dispersion;
}

void uMirage::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, PA::Transient));
    };
    auto groupEnd = [&] { list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient)); };
    auto plain = [&](const char* name, PT type, auto* field, u32 attributes = 0) {
        list->append(DvProperty(this, name, type, attributes, field));
    };
    cUnit::registerProperties(list);
    group("Common");
    plain("mMinAltitude", PT::F32, &mMinAltitude);
    plain("mMinThresholdAltitude", PT::F32, &mMinThresholdAltitude);
    plain("mMaxThresholdAltitude", PT::F32, &mMaxThresholdAltitude);
    plain("mMaxAltitude", PT::F32, &mMaxAltitude);
    plain("mNear", PT::F32, &mNear);
    plain("mFar", PT::F32, &mFar);
    groupEnd();
    plain("mRefraction", PT::Bool, &mRefraction);
    group("Refraction");
    // Quality comes before type: if values are applied in list order to a new unit, the quality is
    // stored while the type is still 0 and builds nothing, then the type makes the targets once at
    // the right size.
    list->append(DvProperty(this, PT::U32, "mQuality", propertyGetter<PT::U32, &MU::readQuality>(),
                            propertySetter<PT::U32, &MU::writeQuality>()));
    list->append(DvProperty(this, PT::U32, "mType", propertyGetter<PT::U32, &MU::readType>(),
                            propertySetter<PT::U32, &MU::writeType>()));
    list->append(DvProperty(this, PT::F32, "mBlurDispersion", propertyGetter<PT::F32, &MU::readDispersion>(),
                            propertySetter<PT::F32, &MU::writeDispersion>()));
    plain("mRefractConst", PT::F32, &mRefractConst);
    plain("mHeatHeight", PT::F32, &mHeatHeight);
    list->append(DvProperty(this, "mpHeatModel", "resource", propertyGetter<PT::Custom, &MU::readHeatModel>(),
                            propertySetter<PT::Custom, &MU::writeHeatModel>()));
    plain("mHeatModelScl", PT::Vector3, &mHeatModelScl);
    plain("mHeatModelRot", PT::Vector3, &mHeatModelRot);
    plain("mHeatModelPos", PT::Vector3, &mHeatModelPos);
    groupEnd();
    plain("mNoise", PT::Bool, &mNoise);
    group("Noise parameter");
    list->append(DvProperty(this, "mpNoiseTexture", "resource", &mpNoiseTexture));
    plain("mNoiseOffset", PT::Vector3, &mNoiseOffset);
    plain("mNoiseDir", PT::Vector4, &mNoiseDir);
    plain("mNoiseSpeed", PT::F32, &mNoiseSpeed);
    plain("mNoiseScale", PT::F32, &mNoiseScale);
    plain("mBias", PT::F32, &mBias);
    groupEnd();
    plain("mDepthBlend", PT::Bool, &mDepthBlend);
    group("Depth blend");
    plain("mDepth", PT::F32, &mDepth);
    groupEnd();
    group("Debug");
    plain("mpRefractionMap", PT::ClassRef, &mpRefractionMap, PA::Bookkeeping | PA::Transient);
    plain("mpHeatDepth", PT::ClassRef, &mpHeatDepth, PA::Bookkeeping | PA::Transient);
    plain("mCurrentOffset", PT::Vector3, &mCurrentOffset, PA::Transient);
    plain("mDebug", PT::Bool, &mDebug, PA::Transient);
    groupEnd();
}

Int2 uMirage::targetSize() const {
    const Int2 screen = filterScreenSize();
    // Integer division drops the remainder: a 1366 by 768 screen at quality 2 gives 341 by 192.
    const s32 divisor = mQuality == 2 ? 4 : mQuality == 1 ? 2 : 1;
    // A screen below the divisor would give an empty target.
    return Int2{std::max(screen.x / divisor, 1), std::max(screen.y / divisor, 1)};
}

void uMirage::releaseTargets() {
    MU::release(mpRefractionMap);
    MU::release(mpDepthTarget);
    MU::release(mpSectionTarget);
    MU::release(mpBlurTarget);
    MU::release(mpHeatDepth);
}

void uMirage::setType(u32 type) {
    if (type == mType)
        return;
    // Stored before the early returns below, so getType() reports the requested type even when no
    // targets are made.
    mType = type;
    if (type == 0) {
        releaseTargets();
        return;
    }
    if (type > kMaxType)
        return;
    const Int2 size = targetSize();
    releaseTargets();
    // The targets share one size because the depth target is bound together with the map, the
    // section target or the heat depth. Type 2 adds the blur target and type 3 the heat depth.
    mpRefractionMap = MU::makeTarget(size, MU::kColourFormat, MU::kColourUsage, MU::kScreenFlags);
    mpDepthTarget = MU::makeTarget(size, MU::kDepthFormat, MU::kDepthUsage, MU::kScreenFlags);
    mpSectionTarget = MU::makeTarget(size, MU::kColourFormat, MU::kColourUsage, MU::kDepthColourFlags);
    if (type == 2)
        mpBlurTarget = MU::makeTarget(size, MU::kColourFormat, MU::kColourUsage, MU::kScreenFlags);
    if (type == 3)
        mpHeatDepth = MU::makeTarget(size, MU::kColourFormat, MU::kColourUsage, MU::kDepthColourFlags);
}

void uMirage::setQuality(u32 quality) {
    if (quality == mQuality)
        return;
    mQuality = quality;
    if (mType == 0)
        return;
    const u32 type = mType;
    // setType ignores an unchanged value, so the stored type goes to 0 first to make it build the
    // targets again at the new size.
    mType = 0;
    releaseTargets();
    setType(type);
}

void uMirage::move() {
    if (!mNoise || mpNoiseTexture == nullptr)
        return;
    // With the default speed 0.005 and direction y of -1, y falls by 0.005 per unit of mDeltaTime
    // and takes 200 units from 0 to -1. A speed of 0 pins the offset to mNoiseOffset, which still
    // goes through the range check below.
    if (std::fabs(mNoiseSpeed) > 0.0f) {
        const f32 step = mNoiseSpeed * mDeltaTime;
        mCurrentOffset.x += mNoiseDir.x * step;
        mCurrentOffset.y += mNoiseDir.y * step;
        mCurrentOffset.z += mNoiseDir.z * step;
    } else {
        mCurrentOffset = mNoiseOffset;
    }
    mCurrentOffset.w = 0.0f;
    // Past an end the offset jumps to the other one; the noise tiles, so the jump does not show.
    for (f32* c : {&mCurrentOffset.x, &mCurrentOffset.y, &mCurrentOffset.z}) {
        // The overshoot is dropped, not carried over: 1.003 becomes -1, not -0.997.
        if (*c > 1.0f)
            *c = -1.0f;
        else if (*c < -1.0f)
            *c = 1.0f;
    }
}

u32 uMirage::sortPriority(f32 near) {
    // Clamped before the conversion: a far or non-numeric distance has no integer.
    const f32 clamped = near > 0.0f ? std::min(near, static_cast<f32>(MU::kPrioritySteps)) : 0.0f;
    // A near of 5000 gives (32767 - 5000) * 4096 = 113733632. Zero, negative and NaN give the top
    // value, 32767 or more gives 0. Fractions are cut, so 10.2 and 10.9 tie.
    return (MU::kPrioritySteps - static_cast<u32>(clamped)) * MU::kPriorityScale;
}

void uMirage::draw(cDraw* context) {
    // drawSection draws units under this tag and this unit may be among them; without the test it
    // would start another section inside its own.
    if ((context->mViewMask & kSectionTag) != 0)
        return;
    nDraw::Texture* copy = MU::sceneCopy(context);
    if (copy == nullptr)
        return;
    // Issued before the haze and under pass 0, because the quad below samples what they write. The
    // heat pass needs no type test here, since it returns by itself without a heat target or
    // model.
    drawHeatDepth(context, 0, 1);
    if (mRefraction && mType != 0)
        drawSection(context, 0, 1);

    context->setPass(MU::kHazePass, false);
    context->setSortPriority(sortPriority(mNear));
    // The quad reads this copy while it writes to the target, so the picture has to be taken
    // first.
    context->copyToTextureFull(copy, 0, 0);
    MU::setStates(context, MU::MP::kDepthState);

    const f32 range[6] = {mNear,       mFar, mMinAltitude, mMinThresholdAltitude, mMaxThresholdAltitude,
                          mMaxAltitude};
    writeConstants(context, MU::MP::kRangeBlock, range, 6);
    if (mRefraction) {
        const f32 refraction[2] = {mRefractConst, mHeatHeight};
        writeConstants(context, MU::MP::kRefractionBlock, refraction, 2);
    }
    // The switches are written on or off in each draw, so a setting left by an earlier draw does
    // not leak into this one.
    MU::setSwitch(context, MU::MP::kRefractionSwitch, MU::MP::kRefractionOn, mRefraction);
    MU::setSwitch(context, MU::MP::kRefractionMapSwitch, MU::MP::kRefractionMapOn,
                  mRefraction && mpRefractionMap != nullptr);
    // One test governs the block, the texture and the switch, so the noise is not switched on with
    // no texture object held.
    const bool noise = mNoise && mpNoiseTexture != nullptr;
    if (noise) {
        const f32 values[5] = {mCurrentOffset.x, mCurrentOffset.y, mCurrentOffset.z, mNoiseScale, mBias};
        writeConstants(context, MU::MP::kNoiseBlock, values, 5);
        context->setTexture(MU::MP::kNoiseTexture, mpNoiseTexture->getTexture());
    }
    MU::setSwitch(context, MU::MP::kNoiseSwitch, MU::MP::kNoiseOn, noise);
    if (mDepthBlend)
        writeConstants(context, MU::MP::kDepthBlendBlock, &mDepth, 1);
    MU::setSwitch(context, MU::MP::kDepthBlendSwitch, MU::MP::kDepthBlendOn, mDepthBlend);
    MU::setSwitch(context, MU::MP::kSpareSwitch, MU::MP::kSpareSwitch, false);
    const bool heat = mType == 3;
    MU::setSwitch(context, MU::MP::kDepthSourceSwitch, MU::MP::kDepthSourceOn, !heat);
    // A missing source binds no texture rather than leaving another unit's.
    context->setTexture(MU::MP::kDepthTexture, heat ? mpHeatDepth : mpDepthTarget);
    context->setTexture(MU::MP::kSceneTexture, copy);
    if (mType != 0)
        context->setTexture(MU::MP::kRefractionTexture, mpRefractionMap);

    context->setTechnique(MU::MP::kTechnique, MU::MP::kMainPass);
    const s32* viewport = context->mTarget.viewport;
    const f32 w = static_cast<f32>(copy->getWidth()), h = static_cast<f32>(copy->getHeight());
    // The part of the copy under the viewport: 0, 0, 960, 540 on a 1920 by 1080 copy gives 0, 0,
    // 0.5, 0.5.
    const f32 uv[4] = {static_cast<f32>(viewport[0]) / w, static_cast<f32>(viewport[1]) / h,
                       static_cast<f32>(viewport[2]) / w, static_cast<f32>(viewport[3]) / h};
    // mNear goes into the vertex z unscaled, 5000 by default, so it is not a clip-space depth as
    // it stands.
    MU::drawQuad(context, mNear, uv);
}

void uMirage::drawHeatDepth(cDraw* context, u32 pass, u32 priority) {
    if (mpHeatDepth == nullptr || mpHeatModel == nullptr)
        return;
    s32 rect[4];
    // Worked out first, as the mapping reads the context's current target size and viewport, which
    // the calls below replace.
    MU::mapViewport(context, mpHeatDepth, rect);
    context->setPass(pass, false);
    context->setSortPriority(priority);
    context->pushTag(1, "Heat depth");
    context->setPass(MU::kInnerPass, false);
    context->setSortPriority(1);
    // Shares the section's depth target. A section drawn afterwards clears it again, so nothing
    // carries over.
    context->setRenderTarget(MU::colourView(mpHeatDepth), MU::depthView(mpDepthTarget), 0);
    MU::clearTo(context, 1.0f, 0.0f, 0.0f);
    context->setViewport(rect);
    MU::setStates(context, MU::MP::kSectionDepthState);

    // Scale, the turns about z, x and y, then the position; its columns go out as rows.
    Matrix44 world = makeRotationInOrder(mHeatModelRot, EulerZXY);
    const f32 scale[3] = {mHeatModelScl.x, mHeatModelScl.y, mHeatModelScl.z};
    // With row vectors, scaling row r applies the scale along the model's own axes before the
    // turn. Row 3, the position, is not scaled.
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            world.m[r][c] *= scale[r];
    world.m[3][0] = mHeatModelPos.x;
    world.m[3][1] = mHeatModelPos.y;
    world.m[3][2] = mHeatModelPos.z;
    // Three rows of four, transposed: rows[3], rows[7] and rows[11] hold the position, and the
    // matrix's fourth column is left out.
    f32 rows[12];
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c)
            rows[4 * r + c] = world.m[c][r];
    writeConstants(context, MU::MP::kWorldBlock, rows, 12);

    const PrimGeometrySource& model = *mpHeatModel;
    context->setIndexBuffer(model.indexBuffer());
    context->setTechnique(MU::MP::kTechnique, MU::MP::kHeatDepthPass);
    MU::setSwitch(context, MU::MP::kHeatDepthSwitch, MU::MP::kHeatDepthOn, true);
    for (u32 i = 0; i < model.partCount(); ++i) {
        const u8* record = model.partRecord(i);
        // A negative flag word marks a part that is not drawn.
        if (record == nullptr || (PrimPartRecord::word(record, 0) & 0x80000000u) != 0)
            continue;
        context->setLayout(0, PrimPartRecord::word(record, PrimPartRecord::kLayout));
        // The low six bits of the byte are the topology, so 0x45 reads as 5.
        context->setTopology(static_cast<DrawTopology>(record[PrimPartRecord::kTopologyByte] & 0x3Fu));
        context->setVertexStream(model.vertexBuffer(), record[PrimPartRecord::kStrideByte],
                                 PrimPartRecord::word(record, PrimPartRecord::kVertexOffset));
        context->beginPrimitive();
        context->appendIndexedDraw(PrimPartRecord::word(record, PrimPartRecord::kStartIndex),
                                   PrimPartRecord::word(record, PrimPartRecord::kIndexCount),
                                   PrimPartRecord::word(record, PrimPartRecord::kBaseVertex));
        context->endPrimitive();
    }
    // The early return comes before pushTag, so pushes and pops stay balanced.
    context->popTag();
}

void uMirage::drawSection(cDraw* context, u32 pass, u32 priority) {
    if (mpRefractionMap == nullptr || mpDepthTarget == nullptr || mpSectionTarget == nullptr)
        return;
    s32 rect[4];
    MU::mapViewport(context, mpRefractionMap, rect);
    context->setPass(pass, false);
    context->setSortPriority(priority);
    context->pushTag(kSectionTag, "Mirage Section");
    context->setPass(MU::kInnerPass, false);
    context->setSortPriority(1);
    if (sScene* scene = sScene::instance())
        scene->applyFog(context, 1);

    nDraw::DepthStencilView* depth = MU::depthView(mpDepthTarget);
    context->setRenderTarget(MU::colourView(mpSectionTarget), depth, 0);
    MU::clearTo(context, 1.0f, 0.0f, 0.0f);
    context->setViewport(rect);
    MU::setStates(context, MU::MP::kSectionDepthState);
    context->setTechnique(MU::MP::kTechnique, MU::MP::kSectionPass);
    const f32 none[4] = {};
    // Step one of two: a quad at mNear fills the section target, which step two binds as its depth
    // texture.
    MU::drawQuad(context, mNear, none);

    // The depth view stays bound but is cleared again, so depth left by the quad cannot hide the
    // units drawn next.
    context->setRenderTarget(MU::colourView(mpRefractionMap), depth, 0);
    MU::clearTo(context, 1.0f, 1.0f, 1.0f);
    context->setViewport(rect);
    MU::setSwitch(context, MU::MP::kSectionSwitch, MU::MP::kSectionOn, true);
    context->setTexture(MU::MP::kDepthTexture, mpSectionTarget);
    // The units draw into whatever is bound, so the target, switch and texture above have to be in
    // place first.
    if (sUnit::mpInstance != nullptr)
        sUnit::mpInstance->draw(context);

    context->setPass(MU::kBlurPass, false);
    context->setSortPriority(1);
    if (mType == 2)
        blurRefraction(context, mpRefractionMap);
    context->popTag();
}

void uMirage::blurRefraction(cDraw* context, nDraw::Texture* texture) {
    if (texture == nullptr || mpBlurTarget == nullptr)
        return;
    f32 weights[5];
    f32 sum = 0.0f;
    for (s32 i = -2; i <= 2; ++i) {
        // Gaussian weights for offsets -2 to 2. At the default dispersion of 5 they are about
        // 0.923, 0.980, 1, 0.980 and 0.923; dividing by their sum, 4.807, gives 0.192, 0.204,
        // 0.208, 0.204 and 0.192. They then add up to 1, so the blur does not change the overall
        // brightness.
        weights[i + 2] = std::exp(-static_cast<f32>(i * i) / (2.0f * mBlurDispersion * mBlurDispersion));
        sum += weights[i + 2];
    }
    for (f32& w : weights)
        w /= sum;
    const f32 w = static_cast<f32>(texture->getWidth()), h = static_cast<f32>(texture->getHeight());
    const s32* viewport = context->mTarget.viewport;
    // Copied by value, so both rounds use the same rectangle although each binds another target.
    const s32 rect[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
    const f32 uv[4] = {static_cast<f32>(rect[0]) / w, static_cast<f32>(rect[1]) / h,
                       static_cast<f32>(rect[2]) / w, static_cast<f32>(rect[3]) / h};

    setFilterShader(context, MU::MP::kBlurFilterShader);
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    context->setLayout(0, MU::MP::kBlurLayout);
    context->setTopology(DrawTopology::TriangleStrip);
    // One direction of the blur: reads `from`, writes `into`. `size` is the texture's side along
    // that direction.
    auto round = [&](nDraw::Texture* into, nDraw::Texture* from, f32 size, u32 direction) {
        context->setRenderTarget(MU::colourView(into), nullptr, 0);
        context->setViewport(rect);
        // 68 floats, or 17 rows of four: row 0 is the uv rectangle, rows 1 to 5 the sample
        // offsets, rows 12 to 16 the weights. The rest stays zero.
        f32 block[4 + 4 * 5 + 4 * 6 + 4 * 5] = {};
        for (u32 i = 0; i < 4; ++i)
            block[i] = uv[i];
        for (s32 i = -2; i <= 2; ++i) {
            // An offset of i texels in uv: for a side of 960, i = 2 gives about 0.0021 at index
            // 20. Both directions use the same slot; the filter program entry selects the axis.
            block[4 * (3 + i)] = static_cast<f32>(i) / size;
            block[4 * (14 + i)] = weights[i + 2];
        }
        writeConstants(context, FilterParam::kSampleBlock, block, static_cast<u32>(std::size(block)));
        context->setParameterEntry(FilterParam::FilterProgram, direction);
        context->setTexture(FilterParam::FilterTexture0, from);
        context->beginPrimitive();
        if (auto* out = static_cast<MU::BlurVertex*>(context->allocVertices(4, sizeof(MU::BlurVertex)))) {
            out[0] = {-1.0f, 1.0f, uv[0], uv[1], 0xFFFFFFFFu};
            out[1] = {-1.0f, -1.0f, uv[0], uv[3], 0xFFFFFFFFu};
            out[2] = {1.0f, 1.0f, uv[2], uv[1], 0xFFFFFFFFu};
            out[3] = {1.0f, -1.0f, uv[2], uv[3], 0xFFFFFFFFu};
        }
        context->endPrimitive();
    };
    // The second round reads what the first wrote and ends in `texture`, so the result is in
    // place. A single round could not do that, as it would sample its own target.
    round(mpBlurTarget, texture, w, FilterParam::kBlurHorizontal);
    round(texture, mpBlurTarget, h, FilterParam::kBlurVertical);
}
