/*
 * Darkens the scene by screen-space occlusion, computed twice from linear depth and normals: once
 * with a local radius and once with a global one. Settings from 0 to 4 in mResolution fix the size
 * of both map sets, and createTargets, drawLocal, drawGlobal and drawBouncePass must agree on
 * those divisors. Each frame draw fills the blur's weight table, then the local maps, then the
 * global ones, which borrow or reduce the local maps in some modes, and composites the two. With
 * the indirect bounce on, both occlusion maps are drawn again with scene colour and added on top.
 */
#include "engine/scene/blur/ambient_occlusion_filter.h"

#include "engine/app/shell/render_services.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/scene/filter/filter_targets.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>

DV_DEFINE_CLASS(uAmbientOcclusionFilter)

namespace {

constexpr u32 kAOColourTargets = 15;
constexpr u32 kAOFormatColour = FilterTarget::kFormatARGB;
constexpr u32 kAOFormatDepth = FilterTarget::kFormatR32F;
constexpr u32 kAOFlags = FilterTarget::kFlagScreenRelative;
constexpr u32 kAOWeightTableWidth = 256;

// A null texture measures 0, so callers can ask before they know a map exists. The integer
// divisions by a map's width further down are guarded by a null check on that map, not by a test
// for zero.
s32 aoWidth(const nDraw::Texture* t) {
    return t != nullptr ? static_cast<s32>(t->getWidth()) : 0;
}
s32 aoHeight(const nDraw::Texture* t) {
    return t != nullptr ? static_cast<s32>(t->getHeight()) : 0;
}

// Rectangles here are left, top, right, bottom edges, so dividing all four shrinks position and
// extent alike: 0, 0, 1280, 720 by 4 gives 0, 0, 320, 180. Division truncates, so odd edges move
// towards zero.
void aoScaled(const s32 rect[4], s32 by, s32 out[4]) {
    for (u32 i = 0; i < 4; ++i)
        out[i] = rect[i] / by;
}

// Binds a work target and keeps the viewport the pass was given (binding resets it to the target).
void aoBindKeepingViewport(cDraw* context, nDraw::Texture* target) {
    s32 viewport[4];
    std::memcpy(viewport, context->mTarget.viewport, sizeof viewport);
    bindFilterTarget(context, target);
    context->setViewport(viewport);
}

// Works from the viewport in force, so the viewport must be set first. Filter taps that cross the
// edge of the drawn region then read a fixed value instead of what an earlier user of the target
// left there.
void aoClearOutside(cDraw* context, f32 r, f32 g, f32 b, f32 a) {
    const f32 colour[4] = {r, g, b, a};
    context->clearOutsideViewport(kAOColourTargets, colour, 1.0f, 0);
}

// Source and destination are the same rectangle, so each target pixel reads the matching source
// pixel. The texture passed in supplies the size that the source rectangle is measured against.
void aoQuadOverViewport(cDraw* context, const nDraw::Texture* sizeOf) {
    const s32 size[2] = {aoWidth(sizeOf), aoHeight(sizeOf)};
    drawFilterQuad(context, context->mTarget.viewport, context->mTarget.viewport, size);
}

// Private targets ignore owner and name, which is why callers pass null for both in that case. A
// shared target is requested by name and may hold another user's pixels, so a pass has to fill it
// before reading it.
nDraw::Texture* aoTarget(bool shared, const char* owner, const char* name, Int2 size, u32 format, u32 flags) {
    const u32 w = static_cast<u32>(size.x), h = static_cast<u32>(size.y);
    return shared ? makeNamedTarget(owner, name, w, h, format, flags)
                  : makePrivateTarget(w, h, format, flags);
}

} // namespace

uAmbientOcclusionFilter::uAmbientOcclusionFilter() {
    mPriority = kDefaultPriority;
    // Kernel and targets are both derived from settings, so they are built once from the initial
    // values. After that each setter redoes just the part its value affects.
    buildKernel();
    createTargets();
}

uAmbientOcclusionFilter::~uAmbientOcclusionFilter() {
    releaseTargets();
}

void uAmbientOcclusionFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    using F = uAmbientOcclusionFilter;
    // Group markers are structural entries that carry no value. Each group call needs its
    // groupEnd, or the properties that follow land in the wrong group.
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, PA::Transient | PA::Tool0004));
    };
    auto groupEnd = [&] { list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient)); };
    uFilter::registerProperties(list);
    group("System");
    // Settings that are clamped or that trigger a rebuild go through accessors, while the plain
    // floats below are bound by address and read afresh in each draw. A new setting that changes
    // the targets or the kernel needs a setter, since a write by address would leave them stale.
    list->append(DvProperty(this, PT::U32, "mResolution", propertyGetter<PT::U32, &F::getResolution>(),
                            propertySetter<PT::U32, &F::setResolution>()));
    list->append(DvProperty(this, "mDistanceDispersion", PT::F32, 0, &mDistanceDispersion));
    list->append(DvProperty(this, "mIntensityDispersion", PT::F32, 0, &mIntensityDispersion));
    list->append(DvProperty(this, PT::U32, "mBlurTapNum", propertyGetter<PT::U32, &F::getBlurTapNum>(),
                            propertySetter<PT::U32, &F::setBlurTapNum>()));
    list->append(DvProperty(this, PT::Bool, "UseBackFace", propertyGetter<PT::Bool, &F::getUseBackFace>(),
                            propertySetter<PT::Bool, &F::setUseBackFace>()));
    list->append(DvProperty(this, PT::U32, "mAmbientMaskGroup",
                            propertyGetter<PT::U32, &F::getAmbientMaskGroup>(),
                            propertySetter<PT::U32, &F::setAmbientMaskGroup>()));
    groupEnd();
    group("Color");
    list->append(DvProperty(this, "mIntensity", PT::F32, 0, &mIntensity));
    list->append(DvProperty(this, PT::Bool, "IndirectBounce",
                            propertyGetter<PT::Bool, &F::getIndirectBounce>(),
                            propertySetter<PT::Bool, &F::setIndirectBounce>()));
    list->append(DvProperty(this, "mBounceIntensity", PT::F32, 0, &mBounceIntensity));
    groupEnd();
    group("Occluder");
    list->append(DvProperty(this, PT::U32, "mOccluderNum", propertyGetter<PT::U32, &F::getOccluderNum>(),
                            propertySetter<PT::U32, &F::setOccluderNum>()));
    list->append(DvProperty(this, "mLocalSpaceOccRadius", PT::F32, 0, &mLocalSpaceOccRadius));
    list->append(DvProperty(this, "mLocalSpaceFallOff", PT::F32, 0, &mLocalSpaceFallOff));
    list->append(DvProperty(this, "mGlobalSpaceOccRadius", PT::F32, 0, &mGlobalSpaceOccRadius));
    list->append(DvProperty(this, "mGlobalSpaceFallOff", PT::F32, 0, &mGlobalSpaceFallOff));
    list->append(DvProperty(this, "mMaxRadius", PT::F32, 0, &mMaxRadius));
    list->append(DvProperty(this, "mOccDecayRatio", PT::F32, 0, &mOccDecayRatio));
    groupEnd();
    group("Texture");
    // createTargets replaces these textures whenever the resolution, back-face or bounce setting
    // changes, so a pointer read through the list is valid only until the next such change.
    list->append(DvProperty(this, "mpLocalSpaceMap", PT::ClassRef, PA::Transient, &mpLocalSpaceMap));
    list->append(DvProperty(this, "mpGlobalSpaceMap", PT::ClassRef, PA::Transient, &mpGlobalSpaceMap));
    list->append(DvProperty(this, "mpLocalNormalMap", PT::ClassRef, PA::Transient, &mpLocalNormalMap));
    list->append(DvProperty(this, "mpGlobalNormalMap", PT::ClassRef, PA::Transient, &mpGlobalNormalMap));
    groupEnd();
}

// ---- settings ----

void uAmbientOcclusionFilter::buildKernel() {
    // Clearing the whole table first keeps directions from a larger, earlier count from surviving
    // beyond the new one.
    std::fill(std::begin(mOccluderDir), std::end(mOccluderDir), Vector4{});
    constexpr f32 kPi = 3.1415927f;
    constexpr f32 kInv180 = 0.0055555557f;
    // With a count of zero the body never runs, so the division by mOccluderNum is never reached.
    for (u32 i = 0; i < mOccluderNum && i < AOParam::kMaxOccluders; ++i) {
        const f32 t = static_cast<f32>(i) / static_cast<f32>(mOccluderNum);
        // Elevation climbs from 30 degrees towards 90 while the azimuth makes two and a half
        // turns, giving a spiral of unit vectors whose y is at least about 0.5. With 4 occluders,
        // i = 2 gives t = 0.5, an elevation of 60 degrees and an azimuth of 450, hence the
        // direction (0, 0.866, 0.5).
        const f32 e = (60.0f * t + 30.0f) * kPi * kInv180;
        const f32 a = 5.0f * kPi * t;
        mOccluderDir[i] = {std::cos(a) * std::cos(e), std::sin(e), std::sin(a) * std::cos(e), 1.0f};
    }
}

void uAmbientOcclusionFilter::setOccluderNum(u32 value) {
    // The count is stored before the rebuild because buildKernel spaces the directions by it. No
    // texture depends on it, so the targets stay as they are.
    mOccluderNum = std::min(value, AOParam::kMaxOccluders);
    buildKernel();
}

void uAmbientOcclusionFilter::setResolution(u32 value) {
    // Above 4 the target sizes and the pass scales would disagree.
    value = std::min(value, AOParam::kMaxResolution);
    // Compared after clamping, so asking for 9 while already at 4 does not recreate the targets.
    if (value == mResolution)
        return;
    // Has to be stored first: createTargets takes the mode from the member, not from an argument.
    mResolution = value;
    createTargets();
}

void uAmbientOcclusionFilter::setUseBackFace(bool value) {
    if (value == mUseBackFace)
        return;
    mUseBackFace = value;
    createTargets();
}

// Besides adding the half-size normal maps, this switch decides whether the local depth, normal
// and temp maps are shared or private, so the whole set is made again.
void uAmbientOcclusionFilter::setIndirectBounce(bool value) {
    if (value == mIndirectBounce)
        return;
    mIndirectBounce = value;
    createTargets();
}

void uAmbientOcclusionFilter::setBlurTapNum(u32 value) {
    // Blur reads this at draw time, so nothing is rebuilt. The limit is also the length of the
    // offset and weight arrays in blur.
    mBlurTapNum = std::min(value, AOParam::kMaxBlurTaps);
}

void uAmbientOcclusionFilter::setAmbientMaskGroup(u32 value) {
    // The value is added to a base pass state in drawComposite, so the limit keeps the sum within
    // the mask states.
    mAmbientMaskGroup = std::min(value, AOParam::kMaxMaskGroup);
}

// ---- targets ----

Int2 uAmbientOcclusionFilter::localSize(u32 mode, Int2 s) {
    // Modes 0 to 4 divide by 1, 1, 2, 2, 4, and drawLocal and drawBouncePass repeat this table for
    // their viewports. At mode 3 a 1920 by 1080 screen gives local maps of 960 by 540.
    const s32 by = mode <= 1 ? 1 : mode <= 3 ? 2 : 4;
    return {s.x / by, s.y / by};
}

Int2 uAmbientOcclusionFilter::globalSize(u32 mode, Int2 s) {
    // Modes 0 to 4 divide by 1, 2, 2, 4, 4. The result equals the local size at 0, 2 and 4 and is
    // half of it at 1 and 3, so mode 3 on a 1920 by 1080 screen gives 480 by 270.
    const s32 by = mode == 0 ? 1 : mode <= 2 ? 2 : 4;
    return {s.x / by, s.y / by};
}

void uAmbientOcclusionFilter::releaseTargets() {
    // Holds each texture member that createTargets can fill. A new map must be added here too, or
    // a rebuild would overwrite its pointer without releasing the texture.
    nDraw::Texture** order[] = {&mpLocalSpaceMap,         &mpLocalLinearDepthMap,   &mpLocalNormalMap,
                                &mpLocalHalfNormalMap,    &mpGlobalSpaceMap,        &mpGlobalLinearDepthMap,
                                &mpGlobalNormalMap,       &mpGlobalHalfNormalMap,   &mpTempDepthMap,
                                &mpLocalTempMap,          &mpGlobalTempMap,         &mpWeightTable,
                                &mpLocalBackFaceDepthMap, &mpGlobalBackFaceDepthMap};
    for (nDraw::Texture** texture : order)
        releaseTarget(*texture);
}

void uAmbientOcclusionFilter::createTargets() {
    // Several maps below are assigned only when the settings ask for them, so the old set has to
    // go first. The composites choose their source size by whether the global depth map is null,
    // and a leftover from another mode would mislead them.
    releaseTargets();
    const u32 mode = std::min(mResolution, AOParam::kMaxResolution);
    const Int2 screen = filterScreenSize();
    const Int2 L = localSize(mode, screen), G = globalSize(mode, screen);
    // Local work maps are shared from mode 2 upwards, but stay private with the bounce on, where
    // drawBouncePass reads the local depth and normals again in a later pass.
    const bool sharedLocal = mode >= 2 && !mIndirectBounce;
    const bool globalMaps = hasGlobalMaps(mode);
    const char* local = "SSAO Local";
    const char* global = "SSAO Global";

    mpLocalSpaceMap = aoTarget(false, nullptr, nullptr, L, kAOFormatColour, kAOFlags);
    mpLocalLinearDepthMap = aoTarget(sharedLocal, local, "LocalLinearDepthMap", L, kAOFormatDepth, kAOFlags);
    mpLocalNormalMap =
        aoTarget(sharedLocal, local, "LocalNormalMap", L, kAOFormatColour, AOParam::kNormalFlags);
    mpLocalTempMap = aoTarget(sharedLocal, local, "LocalTempMap", L, kAOFormatColour, kAOFlags);
    // Half the size of the normal maps they are reduced from: at mode 2 on a 1280 by 720 screen
    // the local normals are 640 by 360 and this map is 320 by 180. downsampleNormals halves its
    // viewport to match.
    if (mIndirectBounce) {
        mpLocalHalfNormalMap =
            aoTarget(false, nullptr, nullptr, {L.x / 2, L.y / 2}, kAOFormatColour, AOParam::kNormalFlags);
        if (globalMaps)
            mpGlobalHalfNormalMap =
                aoTarget(false, nullptr, nullptr, {G.x / 2, G.y / 2}, kAOFormatColour, AOParam::kNormalFlags);
    }
    // A quarter-size map is reached in two halvings, and this half-screen map holds the result of
    // the first.
    if (mode == 4)
        mpTempDepthMap =
            aoTarget(true, local, "TempDepthMap", {screen.x / 2, screen.y / 2}, kAOFormatDepth, kAOFlags);
    mpGlobalSpaceMap = aoTarget(false, nullptr, nullptr, G, kAOFormatColour, kAOFlags);
    // Without these maps drawGlobal and drawBouncePass fall back on the local depth, normal and
    // temp maps.
    if (globalMaps) {
        mpGlobalLinearDepthMap = aoTarget(true, global, "GlobalLinearDepthMap", G, kAOFormatDepth, kAOFlags);
        mpGlobalNormalMap =
            aoTarget(true, global, "GlobalNormalMap", G, kAOFormatColour, AOParam::kNormalFlags);
        mpGlobalTempMap = aoTarget(true, global, "GlobalTempMap", G, kAOFormatColour, kAOFlags);
    }
    // The table pass draws into it, so it is a render target (a dynamic texture could not be one).
    mpWeightTable = new (size_t{16}) nDraw::Texture(kAOWeightTableWidth, 1, 1, kAOFormatColour,
                                                    FilterTarget::kUsageRenderTarget, 0, nullptr, nullptr);
    // These exist as soon as the setting is on, even if the scene offers no back-face depth to
    // fill them. occlusionVariant covers that case.
    if (mUseBackFace) {
        mpLocalBackFaceDepthMap = aoTarget(false, nullptr, nullptr, L, kAOFormatDepth, kAOFlags);
        if (globalMaps)
            mpGlobalBackFaceDepthMap = aoTarget(false, nullptr, nullptr, G, kAOFormatDepth, kAOFlags);
    }
}

bool uAmbientOcclusionFilter::hasTargets() const {
    // Repeats the conditions of createTargets, with the same clamp on the mode. A map added there
    // under some condition needs the same condition here, or draw either gives up needlessly or
    // runs with a null target.
    const u32 mode = std::min(mResolution, AOParam::kMaxResolution);
    const bool globalMaps = hasGlobalMaps(mode);
    // An absent map counts as missing only when the current settings call for it.
    const auto missing = [](const nDraw::Texture* t, bool needed) { return needed && t == nullptr; };
    return !(
        missing(mpLocalSpaceMap, true) || missing(mpLocalLinearDepthMap, true) ||
        missing(mpLocalNormalMap, true) || missing(mpLocalTempMap, true) || missing(mpGlobalSpaceMap, true) ||
        missing(mpWeightTable, true) || missing(mpLocalHalfNormalMap, mIndirectBounce) ||
        missing(mpGlobalHalfNormalMap, mIndirectBounce && globalMaps) || missing(mpTempDepthMap, mode == 4) ||
        missing(mpGlobalLinearDepthMap, globalMaps) || missing(mpGlobalNormalMap, globalMaps) ||
        missing(mpGlobalTempMap, globalMaps) || missing(mpLocalBackFaceDepthMap, mUseBackFace) ||
        missing(mpGlobalBackFaceDepthMap, mUseBackFace && globalMaps));
}

// ---- pass pieces ----

void uAmbientOcclusionFilter::setOcclusionConstants(cDraw* context, const s32 rect[4], const s32 size[2],
                                                    f32 radius, f32 fallOff) {
    const f32 x0 = static_cast<f32>(rect[0]), y0 = static_cast<f32>(rect[1]);
    const f32 x1 = static_cast<f32>(rect[2]), y1 = static_cast<f32>(rect[3]);
    const f32 w = static_cast<f32>(size[0]), h = static_cast<f32>(size[1]);
    // Sampling bounds in texture coordinates, pulled in by one texel on each side: for a rectangle
    // from 0 to 640 in a map 640 wide they run from 1/640 to 639/640. If no block can be had,
    // these constants are skipped.
    if (f32* block = allocFilterBlock(context, AOParam::kSampleBlock, 4)) {
        block[0] = (x0 + 1.0f) / w;
        block[1] = (y0 + 1.0f) / h;
        block[2] = (x1 - 1.0f) / w;
        block[3] = (y1 - 1.0f) / h;
    }
    if (f32* block = allocFilterBlock(context, AOParam::kOcclusionBlock, AOParam::kOcclusionWords)) {
        // The directions take the first 4n words, while the fields from word 132 on have fixed
        // places whatever the count. With 8 occluders, words 0 to 31 are written here and the next
        // write is at 132.
        const u32 n = std::min(mOccluderNum, AOParam::kMaxOccluders);
        std::memcpy(block, mOccluderDir, 4 * n * sizeof(f32));
        const Matrix44& P = *context->getProjectionMatrix();
        const Matrix44& IP = *context->getInverseProjectionMatrix();
        // Takes a corner of clip space back to view space. Dividing x and y by z gives the slopes
        // of the view ray through that corner, and the homogeneous w cancels in those ratios, so
        // no separate divide by w is needed.
        const Vector4 corner = rowTimesMatrix(Vector4{1.0f, 1.0f, 0.0f, 1.0f}, IP);
        const f32 tx = corner.x / corner.z, ty = corner.y / corner.z;
        block[132] = tx;
        block[133] = ty;
        // Slope covered by one pixel: the rectangle spans two clip units, so a width of 640 with
        // tx = 0.8 gives 2 / 640 * 0.8 = 0.0025. The rectangle must not be empty, as its width and
        // height are divisors.
        block[134] = 2.0f / (x1 - x0) * tx;
        block[135] = 2.0f / (y1 - y0) * ty;
        const f32* S = context->block(DrawParam::kScreenBlock);
        // Without a screen block the four values fall back to zero, and with them the products in
        // words 136 to 139.
        const f32 s0 = S != nullptr ? S[0] : 0.0f, s1 = S != nullptr ? S[1] : 0.0f;
        const f32 s2 = S != nullptr ? S[2] : 0.0f, s3 = S != nullptr ? S[3] : 0.0f;
        block[136] = -(P.m[0][0] * s2);
        block[137] = -(s3 * P.m[1][1]);
        block[138] = s2 * s0;
        block[139] = s1 * s3;
        // P with a small view-space depth bias, taken back through the inverse projection.
        Matrix44 biased = P;
        // With row vectors, column 2 yields clip z and column 3 clip w. Taking 2^-16 of w from z
        // lowers z / w by exactly 2^-16 at each point, whatever its distance.
        for (u32 r = 0; r < 4; ++r)
            biased.m[r][2] = P.m[r][2] - 0x1p-16f * P.m[r][3];
        const Matrix44 reprojection = multiply(biased, IP);
        std::memcpy(block + 140, &reprojection, 16 * sizeof(f32));
        block[156] = radius;
        block[157] = mOccDecayRatio;
        block[158] = inverseRange(fallOff);
        block[159] = inverseRange(static_cast<f32>(mOccluderNum));
        // The maximum radius is stored in two forms, scaled by the corner slope and converted to
        // pixels. With a slope of 0.0025 per pixel, a radius of 0.1 becomes 40 pixels. Word 134
        // must be written before it is used as the divisor.
        block[160] = tx * mMaxRadius;
        block[161] = mMaxRadius / block[134];
    }
    if (f32* block = allocFilterBlock(context, AOParam::kOcclusionTail, 1))
        block[0] = 0.0f;
}

// Halves a map in each direction. The caller sets the viewport to the region wanted in the target,
// and the source region is taken as twice that, so a viewport other than half the source region
// would read the wrong area.
void uAmbientOcclusionFilter::reduceMap(cDraw* context, nDraw::Texture* target, nDraw::Texture* source) {
    aoBindKeepingViewport(context, target);
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    resetParameter(context, FilterParam::kFilterVariant);
    // Depth in kDepthFormat and values that are already linear need different programs. That lets
    // mode 4 call this twice in a row, first on the scene's depth and then on the temp map. A null
    // source takes the second program.
    const bool depthSource = source != nullptr && source->getFormat() == AOParam::kDepthFormat;
    context->setParameterEntry(FilterParam::FilterProgram,
                               depthSource ? AOParam::kReduceDepth : AOParam::kReduceOther);
    context->setTexture(FilterParam::FilterDepthTexture, source);
    setFilterRenderState(context);
    // The offset of one source texel is half a pixel of the target. For a viewport of 0, 0, 320,
    // 180 and a source of 640 by 360, the doubled edges divided by the source size run from 0 to
    // 1.
    const f32 w = static_cast<f32>(aoWidth(source)), h = static_cast<f32>(aoHeight(source));
    const s32* v = context->mTarget.viewport;
    drawOffsetQuadColor(context, -1.0f / w, -1.0f / h, FilterParam::kDefaultBlendFactor,
                        2.0f * static_cast<f32>(v[0]) / w, 2.0f * static_cast<f32>(v[1]) / h,
                        2.0f * static_cast<f32>(v[2]) / w, 2.0f * static_cast<f32>(v[3]) / h);
    // Affects only the area outside the viewport, so it can follow the draw here and precede it in
    // linearizeDepth with the same result.
    aoClearOutside(context, -FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX);
}

// Reads and writes the same rectangle, so it suits only modes 0 and 1, where the local maps have
// the full size. Smaller maps get their linear depth from reduceMap.
void uAmbientOcclusionFilter::linearizeDepth(cDraw* context, nDraw::Texture* target, nDraw::Texture* source) {
    aoBindKeepingViewport(context, target);
    aoClearOutside(context, -FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX);
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    resetParameter(context, FilterParam::kFilterVariant);
    context->setParameterEntry(FilterParam::FilterProgram, AOParam::kLinearize);
    context->setTexture(FilterParam::FilterDepthTexture, source);
    setFilterRenderState(context);
    aoQuadOverViewport(context, source);
}

void uAmbientOcclusionFilter::buildNormals(cDraw* context, nDraw::Texture* target,
                                           nDraw::Texture* linearDepth) {
    aoBindKeepingViewport(context, target);
    // In the usual packing of a normal into 0 to 1, a component of 0.5 means zero, so the border
    // reads as a normal pointing straight along z.
    aoClearOutside(context, 0.5f, 0.5f, 1.0f, 1.0f);
    // Index 2 of the occlusion technique derives normals from depth. Indices 0 and 1 are the
    // occlusion variants picked by occlusionVariant.
    context->setTechnique(AOParam::kOcclusionTechnique, 2);
    context->setTexture(FilterParam::FilterDepthTexture, linearDepth);
    setFilterRenderState(context);
    aoQuadOverViewport(context, target);
}

void uAmbientOcclusionFilter::downsampleNormals(cDraw* context, nDraw::Texture* target,
                                                nDraw::Texture* normals) {
    aoBindKeepingViewport(context, target);
    aoClearOutside(context, 0.5f, 0.5f, 1.0f, 1.0f);
    context->setTechnique(AOParam::kCopyTechnique, 2);
    context->setTexture(FilterParam::FilterTexture0, normals);
    // The copy technique is given one input here, and clearing the other two slots keeps textures
    // bound by an earlier pass out of it.
    context->setTexture(FilterParam::FilterTexture1, nullptr);
    context->setTexture(AOParam::kThirdTexture, nullptr);
    setFilterRenderState(context);
    s32 full[4];
    // Copied because setViewport below replaces the context's rectangle, while the quad still
    // needs the full one as its source.
    std::memcpy(full, context->mTarget.viewport, sizeof full);
    const s32 half[4] = {static_cast<s32>(static_cast<f32>(full[0]) * 0.5f),
                         static_cast<s32>(static_cast<f32>(full[1]) * 0.5f),
                         static_cast<s32>(static_cast<f32>(full[2]) * 0.5f),
                         static_cast<s32>(static_cast<f32>(full[3]) * 0.5f)};
    // This halved viewport is still in force on return, so callers put back their own before
    // drawing anything else.
    context->setViewport(half);
    const s32 size[2] = {aoWidth(normals), aoHeight(normals)};
    drawFilterQuad(context, half, full, size);
}

// Returns 0, the variant with back faces, only if the setting is on and the scene has a back-face
// depth. The setting alone is not enough: the back-face maps would exist, yet no pass would have
// filled them this frame.
u32 uAmbientOcclusionFilter::occlusionVariant(const cDraw* context) const {
    return mUseBackFace && context->mpScene != nullptr && context->mpScene->mpBackFaceDepthStencil != nullptr
               ? 0
               : 1;
}

// Serves both the local and the global map. Radius, fall-off and kernel are not arguments but come
// from setOcclusionConstants, which the caller must have run with the rectangle and size of this
// target.
void uAmbientOcclusionFilter::drawOcclusion(cDraw* context, nDraw::Texture* target,
                                            nDraw::Texture* linearDepth, nDraw::Texture* backFace,
                                            nDraw::Texture* normals) {
    aoBindKeepingViewport(context, target);
    aoClearOutside(context, 0.0f, 0.0f, 0.0f, 0.0f);
    context->setTechnique(AOParam::kOcclusionTechnique, occlusionVariant(context));
    context->setTexture(FilterParam::FilterDepthTexture, linearDepth);
    context->setTexture(AOParam::kBackFaceTexture, backFace);
    context->setTexture(AOParam::kNormalTexture, normals);
    // Chooses occlusion without colour. drawBouncePass resets the same switch instead and also
    // binds a colour texture.
    context->setParameterEntry(AOParam::kBounceSwitch, AOParam::kNoBounce);
    setFilterRenderState(context);
    aoQuadOverViewport(context, linearDepth);
}

// Blurs in two steps, across into temp and then down from temp back into image, so the result ends
// up where it started. Both textures must have the same size, because one rectangle and one size
// serve both steps.
void uAmbientOcclusionFilter::blur(cDraw* context, nDraw::Texture* image, nDraw::Texture* temp) {
    const u32 taps = std::min(mBlurTapNum, AOParam::kMaxBlurTaps);
    const s32 size[2] = {aoWidth(image), aoHeight(image)};
    s32 v[4];
    std::memcpy(v, context->mTarget.viewport, sizeof v);
    const f32 w = static_cast<f32>(size[0]), h = static_cast<f32>(size[1]);
    // Keeps taps on texel centres inside the viewport: with edges 0 and 640 in a map 640 wide the
    // range is 0.5/640 to 639.5/640. It goes into the same block that setOcclusionConstants filled
    // with other bounds, so the occlusion draw has to come first.
    const f32 clamp[4] = {(static_cast<f32>(v[0]) + 0.5f) / w, (static_cast<f32>(v[1]) + 0.5f) / h,
                          (static_cast<f32>(v[2]) - 0.5f) / w, (static_cast<f32>(v[3]) - 0.5f) / h};
    // At zero dispersion the plain programs run, and the weight table, though still bound, has no
    // say in the choice.
    const bool weighted = mIntensityDispersion > 0.0f;
    auto writeTaps = [&](u32 extent) {
        f32 offsets[AOParam::kMaxBlurTaps], weights[AOParam::kMaxBlurTaps];
        computeGaussianWeights(taps, offsets, weights, extent, 1.0f, mDistanceDispersion);
        // Laid out in rows of four floats: the clamp in row 0, one offset per row from row 1, one
        // weight per row from kWeightRow. Tap 2 thus has its offset in word 12. Rows 1 to taps
        // must end before kWeightRow, or weights would overwrite offsets.
        f32* block = allocFilterBlock(context, AOParam::kSampleBlock, 4 * (AOParam::kWeightRow + taps));
        if (block == nullptr)
            return;
        std::memcpy(block, clamp, sizeof clamp);
        for (u32 k = 0; k < taps; ++k) {
            block[4 * (1 + k)] = offsets[k];
            block[4 * (AOParam::kWeightRow + k)] = weights[k];
        }
    };

    // The count passed here is the number of taps, whereas draw passes the number of occluders for
    // the passes before it.
    setFilterShader(context, taps);
    setFilterRenderState(context);
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    resetParameter(context, FilterParam::kFilterVariant);
    context->setParameterEntry(FilterParam::FilterSamplerState, FilterParam::kPointSampler);

    aoBindKeepingViewport(context, temp);
    context->setTexture(FilterParam::FilterTexture0, image);
    context->setTexture(AOParam::kWeightTexture, mpWeightTable);
    // The step across works with the width as its extent and the step down with the height, so the
    // taps are computed and written anew between the two draws.
    writeTaps(static_cast<u32>(size[0]));
    context->setParameterEntry(FilterParam::FilterProgram,
                               weighted ? AOParam::kWeightedHorizontal : AOParam::kBlurHorizontal);
    context->setParameterEntry(AOParam::kBlurProgram2,
                               weighted ? AOParam::kWeightedHorizontal2 : AOParam::kBlurHorizontal2);
    drawFilterQuad(context, v, v, size);

    // The roles swap here: image becomes the target only after the first quad has read it, and
    // temp takes its place as the input.
    aoBindKeepingViewport(context, image);
    context->setTexture(FilterParam::FilterTexture0, temp);
    writeTaps(static_cast<u32>(size[1]));
    resetParameter(context, FilterParam::kFilterVariant);
    context->setParameterEntry(FilterParam::FilterProgram,
                               weighted ? AOParam::kWeightedVertical : AOParam::kBlurVertical);
    drawFilterQuad(context, v, v, size);
}

// ---- pipelines ----

void uAmbientOcclusionFilter::drawWeightTable(cDraw* context) {
    // Redrawn each frame because its one input, mIntensityDispersion, is a property bound by
    // address, so no setter tells when it changes. It must run before the first blur, which binds
    // the table.
    context->pushState(false);
    if (f32* block = allocFilterBlock(context, AOParam::kWeightSigma, 1))
        block[0] = mIntensityDispersion;
    context->setParameterEntry(AOParam::kWeightProgram, AOParam::kWeightEntry);
    context->setTechnique(AOParam::kCopyTechnique, 0);
    bindFilterTarget(context, mpWeightTable);
    setFilterRenderState(context);
    const s32 rect[4] = {0, 0, static_cast<s32>(kAOWeightTableWidth), 1};
    const s32 size[2] = {static_cast<s32>(kAOWeightTableWidth), 1};
    // Set after binding, since binding a target resets the viewport. The rectangle is the table's
    // own, not that of the frame.
    context->setViewport(rect);
    drawFilterQuad(context, rect, rect, size);
    context->popState(false);
}

void uAmbientOcclusionFilter::drawLocal(cDraw* context, const s32 viewport[4]) {
    nDraw::Scene* scene = context->mpScene;
    nDraw::Texture* depth = sceneDepthTexture(scene);
    // Null either when the setting is off or when the scene has no such texture, so the one test
    // on it below covers both.
    nDraw::Texture* backFace = mUseBackFace ? scene->mpBackFaceDepthStencil : nullptr;
    const u32 mode = mResolution;
    context->pushState(false);
    // Must match the divisor in localSize, or the rectangle would not fit the maps. At mode 3 a
    // viewport of 1280 by 720 becomes 640 by 360.
    const s32 by = mode == 2 || mode == 3 ? 2 : mode == 4 ? 4 : 1;
    s32 R[4];
    aoScaled(viewport, by, R);
    const s32 size[2] = {aoWidth(mpLocalSpaceMap), aoHeight(mpLocalSpaceMap)};
    // Written once for the whole occlusion step, inside the pushed state and before the depth and
    // normal passes, which leave these blocks alone.
    setOcclusionConstants(context, R, size, mLocalSpaceOccRadius, mLocalSpaceFallOff);
    context->setViewport(R);
    // Full-size maps are linearized pixel for pixel, half-size maps take one reduction, and
    // quarter-size maps take two by way of the half-screen map.
    if (mode <= 1) {
        if (backFace != nullptr)
            linearizeDepth(context, mpLocalBackFaceDepthMap, backFace);
        linearizeDepth(context, mpLocalLinearDepthMap, depth);
    } else if (mode == 4) {
        s32 Q[4];
        aoScaled(viewport, 2, Q);
        // Back faces and front depth use the same intermediate map, so the first pair of
        // reductions has to finish before the second begins. The viewport alternates between half
        // and quarter size to fit each target.
        if (backFace != nullptr) {
            context->setViewport(Q);
            reduceMap(context, mpTempDepthMap, backFace);
            context->setViewport(R);
            reduceMap(context, mpLocalBackFaceDepthMap, mpTempDepthMap);
        }
        context->setViewport(Q);
        reduceMap(context, mpTempDepthMap, depth);
        context->setViewport(R);
        reduceMap(context, mpLocalLinearDepthMap, mpTempDepthMap);
    } else {
        if (backFace != nullptr)
            reduceMap(context, mpLocalBackFaceDepthMap, backFace);
        reduceMap(context, mpLocalLinearDepthMap, depth);
    }
    buildNormals(context, mpLocalNormalMap, mpLocalLinearDepthMap);
    if (mIndirectBounce) {
        downsampleNormals(context, mpLocalHalfNormalMap, mpLocalNormalMap);
        // downsampleNormals leaves its halved viewport behind, and the occlusion pass would
        // otherwise cover only a quarter of the map's area.
        context->setViewport(R);
    }
    drawOcclusion(context, mpLocalSpaceMap, mpLocalLinearDepthMap, mpLocalBackFaceDepthMap, mpLocalNormalMap);
    blur(context, mpLocalSpaceMap, mpLocalTempMap);
    context->popState(false);
}

// Has to follow drawLocal, since outside mode 1 it reads the depth that drawLocal prepared.
void uAmbientOcclusionFilter::drawGlobal(cDraw* context, const s32 viewport[4]) {
    nDraw::Scene* scene = context->mpScene;
    nDraw::Texture* backFace = mUseBackFace ? scene->mpBackFaceDepthStencil : nullptr;
    const u32 mode = mResolution;
    context->pushState(false);
    // Must match the divisor in globalSize, which differs from the local one at modes 1 and 3.
    const s32 by = mode == 1 || mode == 2 ? 2 : mode >= 3 ? 4 : 1;
    s32 R[4];
    aoScaled(viewport, by, R);
    const s32 size[2] = {aoWidth(mpGlobalSpaceMap), aoHeight(mpGlobalSpaceMap)};
    setOcclusionConstants(context, R, size, mGlobalSpaceOccRadius, mGlobalSpaceFallOff);
    context->setViewport(R);
    // Local depth, normals and temp map serve the global radius as well. The temp map is free
    // again because the local blur has finished with it. This branch pops the state itself before
    // it returns.
    if (!hasGlobalMaps(mode)) {
        drawOcclusion(context, mpGlobalSpaceMap, mpLocalLinearDepthMap, mpLocalBackFaceDepthMap,
                      mpLocalNormalMap);
        blur(context, mpGlobalSpaceMap, mpLocalTempMap);
        context->popState(false);
        return;
    }
    // At mode 1 the local maps have full size, so the half-size depth is reduced straight from the
    // scene's. Otherwise the local map is already linear and twice the global size, and one more
    // halving is enough.
    if (mode == 1) {
        if (backFace != nullptr)
            reduceMap(context, mpGlobalBackFaceDepthMap, backFace);
        reduceMap(context, mpGlobalLinearDepthMap, sceneDepthTexture(scene));
    } else {
        // Tests the scene's texture rather than the local map, since that map is filled only when
        // the scene's texture exists.
        if (backFace != nullptr)
            reduceMap(context, mpGlobalBackFaceDepthMap, mpLocalBackFaceDepthMap);
        reduceMap(context, mpGlobalLinearDepthMap, mpLocalLinearDepthMap);
    }
    buildNormals(context, mpGlobalNormalMap, mpGlobalLinearDepthMap);
    if (mIndirectBounce) {
        downsampleNormals(context, mpGlobalHalfNormalMap, mpGlobalNormalMap);
        context->setViewport(R);
    }
    drawOcclusion(context, mpGlobalSpaceMap, mpGlobalLinearDepthMap, mpGlobalBackFaceDepthMap,
                  mpGlobalNormalMap);
    blur(context, mpGlobalSpaceMap, mpGlobalTempMap);
    context->popState(false);
}

void uAmbientOcclusionFilter::drawComposite(cDraw* context, const s32 viewport[4]) {
    nDraw::Scene* scene = context->mpScene;
    context->pushState(false);
    context->setRenderTarget(scene->getRenderTarget(10, 0), nullptr, 0);
    setFilterRenderState(context);
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    resetParameter(context, FilterParam::kFilterVariant);
    context->setTexture(AOParam::kLocalTexture, mpLocalSpaceMap);
    context->setTexture(AOParam::kGlobalTexture, mpGlobalSpaceMap);
    context->setTexture(FilterParam::FilterDepthTexture, sceneDepthTexture(scene));
    s32 viewW = 0, viewH = 0;
    getViewTargetSize(context, &viewW, &viewH);
    // If the view reports no usable size, the scene's target size stands in, so the rectangles
    // below never rest on zero.
    if (viewW <= 0 || viewH <= 0) {
        const Int2 main = sceneTargetSize(scene, filterScreenSize());
        viewW = main.x;
        viewH = main.y;
    }
    s32 by = 1;
    s32 T[2] = {viewW, viewH};
    // Expresses the source rectangle in pixels of an occlusion-sized map, the global one if it
    // exists and otherwise the local one. With a scene 1280 wide and a map 320 wide, by is 4, and
    // a viewport of 0, 0, 1280, 720 becomes 0, 0, 320, 180 against a size of 320 by 180.
    if (mpGlobalLinearDepthMap != nullptr) {
        by = sceneTargetSize(scene, filterScreenSize()).x / aoWidth(mpGlobalLinearDepthMap);
        T[0] = aoWidth(mpGlobalLinearDepthMap);
        T[1] = aoHeight(mpGlobalLinearDepthMap);
    } else if (mpLocalLinearDepthMap != nullptr) {
        by = viewW / aoWidth(mpLocalLinearDepthMap);
        T[0] = aoWidth(mpLocalLinearDepthMap);
        T[1] = aoHeight(mpLocalLinearDepthMap);
    }
    by = std::max(by, 1);
    if (f32* block = allocFilterBlock(context, AOParam::kCompositeBlock, 2)) {
        block[0] = mIntensity;
        block[1] = mBounceIntensity;
    }
    context->setParameterEntry(FilterParam::FilterProgram, AOParam::kComposite);
    // The mask group selects one of a run of consecutive pass states. The clamp is repeated here
    // so the index stays in the run however the member was set.
    context->setPassState(AOParam::kMaskBlend + std::min(mAmbientMaskGroup, AOParam::kMaxMaskGroup));
    context->setViewport(viewport);
    s32 source[4];
    aoScaled(viewport, by, source);
    drawFilterQuad(context, viewport, source, T);
    context->popState(false);
}

void uAmbientOcclusionFilter::drawBouncePass(cDraw* context, const s32 viewport[4], bool global) {
    nDraw::Scene* scene = context->mpScene;
    const u32 mode = mResolution;
    context->pushState(false);
    s32 by;
    nDraw::Texture* colour;
    // The divisors repeat those of globalSize and localSize. The colour source follows the map
    // size: a pass result for full size, the HDR target for half and its quarter version for
    // quarter.
    if (global) {
        by = mode == 1 || mode == 2 ? 2 : mode >= 3 ? 4 : 1;
        colour = mode == 0   ? scene->getPassResult(16)
                 : mode <= 2 ? scene->mpHDRTarget
                             : scene->mpHDRQuarterTarget;
    } else {
        by = mode == 2 || mode == 3 ? 2 : mode == 4 ? 4 : 1;
        colour = mode <= 1   ? scene->getPassResult(16)
                 : mode <= 3 ? scene->mpHDRTarget
                             : scene->mpHDRQuarterTarget;
    }
    // Whichever colour source the mode asks for may be absent, and pass result 19 then takes its
    // place.
    if (colour == nullptr)
        colour = scene->getPassResult(19);
    // A global pass without maps of its own reads the local set but still writes to the global
    // occlusion map, as drawGlobal does.
    const bool own = global && hasGlobalMaps(mode);
    nDraw::Texture* target = global ? mpGlobalSpaceMap : mpLocalSpaceMap;
    nDraw::Texture* linear = own ? mpGlobalLinearDepthMap : mpLocalLinearDepthMap;
    nDraw::Texture* backFace = own ? mpGlobalBackFaceDepthMap : mpLocalBackFaceDepthMap;
    nDraw::Texture* normals = own ? mpGlobalNormalMap : mpLocalNormalMap;
    nDraw::Texture* halfNormals = own ? mpGlobalHalfNormalMap : mpLocalHalfNormalMap;
    nDraw::Texture* temp = own ? mpGlobalTempMap : mpLocalTempMap;

    s32 R[4];
    aoScaled(viewport, by, R);
    const s32 size[2] = {aoWidth(target), aoHeight(target)};
    setOcclusionConstants(context, R, size, global ? mGlobalSpaceOccRadius : mLocalSpaceOccRadius,
                          global ? mGlobalSpaceFallOff : mLocalSpaceFallOff);
    // Binds without keeping the viewport, so R is set explicitly further down, just before the
    // quad.
    bindFilterTarget(context, target);
    context->setTechnique(AOParam::kOcclusionTechnique, occlusionVariant(context));
    context->setTexture(FilterParam::FilterTexture0, colour);
    context->setTexture(FilterParam::FilterDepthTexture, linear);
    context->setTexture(AOParam::kBackFaceTexture, backFace);
    context->setTexture(AOParam::kNormalTexture, normals);
    context->setTexture(AOParam::kHalfNormalTexture, halfNormals);
    resetParameter(context, AOParam::kBounceSwitch);
    setFilterRenderState(context);
    context->setViewport(R);
    drawFilterQuad(context, R, R, size);
    // Target is the same map that drawComposite samples, and its plain occlusion is overwritten
    // here. The bounce therefore has to be issued after the composite.
    blur(context, target, temp);
    context->popState(false);
}

void uAmbientOcclusionFilter::drawBounce(cDraw* context, const s32 viewport[4]) {
    nDraw::Scene* scene = context->mpScene;
    // The redrawn maps go into pass 19 and the composite below into pass 21, so that the maps are
    // complete before they are sampled.
    context->setPass(19, false);
    context->setSortPriority(1);
    drawBouncePass(context, viewport, false);
    drawBouncePass(context, viewport, true);

    context->setPass(21, false);
    context->setSortPriority(mPriority);
    context->pushState(false);
    const Int2 main = sceneTargetSize(scene, filterScreenSize());
    const nDraw::Texture* map =
        mpGlobalLinearDepthMap != nullptr ? mpGlobalLinearDepthMap : mpLocalLinearDepthMap;
    s32 by = 1;
    s32 T[2] = {main.x, main.y};
    // Same scaling as in drawComposite: the source rectangle is given in map pixels and by is kept
    // at 1 or more, as aoScaled divides by it.
    if (map != nullptr) {
        by = std::max(main.x / aoWidth(map), 1);
        T[0] = aoWidth(map);
        T[1] = aoHeight(map);
    }
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    resetParameter(context, FilterParam::kFilterVariant);
    context->setParameterEntry(FilterParam::FilterProgram, AOParam::kBounceComposite);
    context->setTexture(AOParam::kLocalTexture, mpLocalSpaceMap);
    context->setTexture(AOParam::kGlobalTexture, mpGlobalSpaceMap);
    // Blended additively, so the bounce adds light to the target and a black result leaves it
    // unchanged.
    context->setPassState(FilterParam::BlendAdd);
    s32 source[4];
    aoScaled(viewport, by, source);
    drawFilterQuad(context, context->mTarget.viewport, source, T);
    context->popState(false);
}

void uAmbientOcclusionFilter::draw(cDraw* context) {
    nDraw::Scene* scene = context->mpScene;
    // The scene is tested first because the other two conditions use it. Depth and render target
    // 10 are required here, which lets the passes use them without further checks.
    if (scene == nullptr || sceneDepthTexture(scene) == nullptr || scene->getRenderTarget(10, 0) == nullptr)
        return;
    // The passes need every map of the mode; a missing one would have them draw into nothing.
    if (!hasTargets())
        return;
    context->setPass(10, false);
    context->setSortPriority(1);
    s32 viewport[4];
    // The passes keep changing the context's viewport, so each is handed this copy of the
    // original.
    std::memcpy(viewport, context->mTarget.viewport, sizeof viewport);
    setFilterShader(context, mOccluderNum);
    // The order matters: the blurs need the weight table, the global maps may need the local ones,
    // and the composite must sample both occlusion maps before the bounce overwrites them.
    drawWeightTable(context);
    drawLocal(context, viewport);
    drawGlobal(context, viewport);
    drawComposite(context, viewport);
    if (mIndirectBounce)
        drawBounce(context, viewport);
}
