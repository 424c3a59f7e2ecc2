/*
 * Blurs the picture outside a focal range by depth. prepareDraw makes two half-size work targets;
 * draw fills the first from the HDR picture with a downsample, runs blur rounds that go through
 * the second and come back, and lays the result over the target of pass 21. The focal range is
 * kept as view distances, and computeDepths turns them into depth-buffer values anew in each draw,
 * so a moved camera or a changed projection needs no setter call. prepareDraw has to run before
 * draw, since canDraw refuses while the first work target is missing.
 */
#include "engine/scene/blur/dof_filter.h"

#include "engine/app/shell/render_services.h"
#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/scene/filter/filter_targets.h"

#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(uDOFFilter)

namespace {

// Null without camera hooks; setNear and setFar then leave out their clamp to the camera's planes.
const uCamera* dofCurrentCamera() {
    const CameraHooks* cameras = cameraHooks();
    return cameras != nullptr ? cameras->viewportCamera(0) : nullptr;
}

// The inset rectangle of a viewport on a W x H target: half a texel in from each edge.
void dofInsetRect(const s32 viewport[4], s32 width, s32 height, f32 out[4]) {
    // Entries 2 and 3 are the right and bottom edges, hence the minus. For a 1280 x 720 viewport
    // on a target of that size the x range runs from 0.5 / 1280 = 0.00039 to 1279.5 / 1280 =
    // 0.99961, so both ends fall on texel centres.
    const f32 w = static_cast<f32>(width), h = static_cast<f32>(height);
    out[0] = (static_cast<f32>(viewport[0]) + 0.5f) / w;
    out[1] = (static_cast<f32>(viewport[1]) + 0.5f) / h;
    out[2] = (static_cast<f32>(viewport[2]) - 0.5f) / w;
    out[3] = (static_cast<f32>(viewport[3]) - 0.5f) / h;
}

// The block is laid out in registers of four words: the rectangle in register 0, the tap offsets
// in the first word of registers 1 to 5, the weights in the first word of registers 12 to 16. That
// takes 4 * (12 + 5) = 68 words; the words between are not written.
void dofWriteSamples(cDraw* context, const f32 rect[4], const f32* offsets, const f32* weights) {
    constexpr u32 kWeightRegister = 12;
    f32* block = allocFilterBlock(context, DOFParam::kSampleBlock, 4 * (kWeightRegister + DOFParam::kTaps));
    if (block == nullptr)
        return;
    std::memcpy(block, rect, 4 * sizeof(f32));
    for (u32 k = 0; k < DOFParam::kTaps; ++k) {
        block[4 * (1 + k)] = offsets[k];
        block[4 * (kWeightRegister + k)] = weights[k];
    }
}

} // namespace

f32 depthAtDistance(const cDraw* context, f32 distance) {
    const Vector4& eye = *context->getEyePosition();
    const Vector4& direction = *context->getViewDirection();
    // The last component 1 makes this a position, so the view matrix's translation applies to it.
    const Vector4 point{eye.x + direction.x * distance, eye.y + direction.y * distance,
                        eye.z + direction.z * distance, 1.0f};
    const Vector4 view = rowTimesMatrix(point, *context->getViewMatrix());
    const Vector4 clip = rowTimesMatrix(view, *context->getProjectionMatrix());
    // Distances outside the clip range saturate to an end of 0..1, so two different distances can
    // come out equal; computeDepths handles that case for near and far.
    return saturate(clip.w != 0.0f ? clip.z / clip.w : 0.0f);
}

f32 farDistanceOf(const Matrix44& projection) {
    Matrix44 inverse = identityMatrix();
    invert(projection, inverse); // a singular projection leaves the identity
    // The row vector (0, 0, 1, 1) times the inverse is the sum of rows 2 and 3. The minus is for a
    // view space that looks down -z: with planes at 1 and 100 the sum is proportional to z = -1, w
    // = 0.01, which gives 100.
    const f32 z = inverse.m[2][2] + inverse.m[3][2];
    const f32 w = inverse.m[2][3] + inverse.m[3][3];
    return -z / w;
}

uDOFFilter::uDOFFilter() {
    mPriority = kDefaultPriority;
}

uDOFFilter::~uDOFFilter() {
    // The filter owns both work targets from prepareDraw until here.
    releaseTarget(mpTempTexture[0]);
    releaseTarget(mpTempTexture[1]);
}

void uDOFFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    using F = uDOFFilter;
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, PA::Transient));
    };
    uFilter::registerProperties(list);
    list->append(DvProperty(this, "mType", PT::U32, 0, &mType));
    group("Bluring");
    list->append(DvProperty(this, "mBlurType", PT::U32, 0, &mBlurType));
    list->append(DvProperty(this, "mBlurSize", PT::F32, 0, &mBlurSize));
    list->append(DvProperty(this, "mGradateColor", PT::Vector3, 0, &mGradateColor));
    list->append(DvProperty(this, PT::U32, "mBlurCount", propertyGetter<PT::U32, &F::getBlurCount>(),
                            propertySetter<PT::U32, &F::setBlurCount>()));
    group("Depth of field");
    list->append(DvProperty(this, "mNearBlurLimit", PT::F32, 0, &mNearBlurLimit));
    list->append(DvProperty(this, "mFarBlurLimit", PT::F32, 0, &mFarBlurLimit));
    // mFocal stands before mNear and mFar because their setters clamp against it: values applied
    // in list order meet the new focal distance, not the old one.
    list->append(DvProperty(this, PT::F32, "mFocal", propertyGetter<PT::F32, &F::getFocal>(),
                            propertySetter<PT::F32, &F::setFocal>()));
    list->append(DvProperty(this, PT::F32, "mNear", propertyGetter<PT::F32, &F::getNear>(),
                            propertySetter<PT::F32, &F::setNear>()));
    list->append(DvProperty(this, PT::F32, "mFar", propertyGetter<PT::F32, &F::getFar>(),
                            propertySetter<PT::F32, &F::setFar>()));
    group("Details");
    list->append(DvProperty(this, "mAperture", PT::F32, 0, &mAperture));
    list->append(DvProperty(this, "mFocalLength", PT::F32, 0, &mFocalLength));
    // Results, not settings: updateLensConstants overwrites both in every draw that gets past
    // canDraw.
    list->append(DvProperty(this, "mCoCScale", PT::F32, PA::Bookkeeping, &mCoCScale));
    list->append(DvProperty(this, "mCoCBias", PT::F32, PA::Bookkeeping, &mCoCBias));
    list->append(DvProperty(this, "mLowCoCScale", PT::F32, 0, &mLowCoCScale));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient));
}

void uDOFFilter::setBlurCount(u32 value) {
    if (value != mBlurCount)
        mBlurCount = value;
}

// The clamps run in rising priority: focal distance, camera near plane, then 0. With mFocal 1000 a
// value of 1500 becomes 1000, but a near plane of 1200 would then lift it to 1200, above the focal
// distance. The clamp happens only here, so a later change of focal distance or camera leaves
// mNear as it is.
void uDOFFilter::setNear(f32 value) {
    mNear = value;
    if (mNear > mFocal)
        mNear = mFocal;
    if (const uCamera* camera = dofCurrentCamera(); camera != nullptr && mNear < camera->mNearPlane)
        mNear = camera->mNearPlane;
    if (mNear < 0.0f)
        mNear = 0.0f;
}

// As in setNear the camera has the last word: with mFocal 8000 and a far plane at 5000, a value of
// 6000 is first raised to 8000 and then cut to 5000.
void uDOFFilter::setFar(f32 value) {
    mFar = value;
    if (mFar < mFocal)
        mFar = mFocal;
    if (const uCamera* camera = dofCurrentCamera(); camera != nullptr && mFar > camera->mFarPlane)
        mFar = camera->mFarPlane;
}

void uDOFFilter::prepareDraw() {
    const Int2 screen = filterScreenSize();
    const char* names[2] = {"TempTexture00", "TempTexture01"};
    // Each slot is tested by itself, so an existing target is kept and one that is still null is
    // tried again on the next call. A 1920 x 1080 screen gives 960 x 540.
    for (u32 i = 0; i < 2; ++i)
        if (mpTempTexture[i] == nullptr)
            mpTempTexture[i] = makeNamedTarget("uDOFFilter", names[i], static_cast<u32>(screen.x / 2),
                                               static_cast<u32>(screen.y / 2), filterColourFormat(),
                                               FilterTarget::kFlagScreenRelative);
}

FocusDepths uDOFFilter::computeDepths(const cDraw* context) const {
    FocusDepths depths;
    depths.focal = depthAtDistance(context, mFocal);
    depths.nearDepth = depthAtDistance(context, mNear);
    depths.farDepth = depthAtDistance(context, mFar);
    // Keeps the near-to-far range above zero. If both distances lie past the far plane, both
    // depths saturate to 1 and the far depth becomes 1.00001, outside 0..1 on purpose of the range
    // alone.
    if (depths.farDepth - depths.nearDepth <= 0.0f)
        depths.farDepth = depths.nearDepth + kMinimumDepthRange;
    return depths;
}

// focalDepth is the depth-buffer value from computeDepths, not the distance mFocal. Example with
// aperture 1, focal length 0.8, M = 0.9, n = 10 and F = 1000: the bias is 0.8 * 0.9 * 990 / (0.1 *
// 10 * 1000) = 0.7128 and the scale is 9.1 / 9 = 1.011.
void uDOFFilter::updateLensConstants(const cDraw* context, f32 focalDepth) {
    const f32 n = context->getNearClip();
    const f32 F = farDistanceOf(*context->getProjectionMatrix());
    const f32 M = focalDepth;
    mCoCBias = mAperture * mFocalLength * M * (F - n) / ((M - mFocalLength) * n * F);
    mCoCScale = (n - M) * mAperture / (n * M);
}

// Only the first work target is required. Without the second, draw leaves out the blur rounds and
// composites the downsampled picture.
bool uDOFFilter::canDraw(const cDraw* context) const {
    const nDraw::Scene* scene = context->mpScene;
    return scene != nullptr && !filterStereoOn() && scene->mpHDRTarget != nullptr &&
           sceneDepthTexture(scene) != nullptr && mpTempTexture[0] != nullptr;
}

void uDOFFilter::writeFocusConstants(f32* block, const Vector3& colour, const FocusDepths& depths,
                                     f32 nearLimit, f32 farLimit) {
    // Words 36 to 43 and 47 to 48 are filled for every mType; words 44 to 46 between them hold the
    // lens terms, which draw writes for mType 0.
    block[36] = colour.x;
    block[37] = colour.y;
    block[38] = colour.z;
    block[39] = depths.focal;
    block[40] = depths.nearDepth;
    block[41] = depths.farDepth;
    block[42] = nearLimit;
    block[43] = farLimit;
    block[47] = inverseRange(depths.focal - depths.nearDepth);
    block[48] = inverseRange(depths.farDepth - depths.focal);
}

// The view target's size, or the scene's main target when no render side reports one.
static void dofViewTargetSize(const cDraw* context, s32& width, s32& height) {
    getViewTargetSize(context, &width, &height);
    if (width <= 0 || height <= 0) {
        const Int2 size = sceneTargetSize(context->mpScene, filterScreenSize());
        width = size.x;
        height = size.y;
    }
}

void uDOFFilter::draw(cDraw* context) {
    if (!canDraw(context))
        return;
    nDraw::Scene* scene = context->mpScene;
    nDraw::Texture* depthTexture = sceneDepthTexture(scene);
    nDraw::Texture* work0 = mpTempTexture[0];
    nDraw::Texture* work1 = mpTempTexture[1];
    // The zeros matter: if no size is reported, dofViewTargetSize sees them and takes the scene's
    // size.
    s32 W = 0, H = 0;
    dofViewTargetSize(context, W, H);
    // Pushed only after canDraw has passed, so the early return leaves no state behind; the
    // popState at the end is its partner.
    context->pushState(false);
    selectPass(context);

    const FocusDepths depths = computeDepths(context);
    updateLensConstants(context, depths.focal);
    setFilterRenderState(context);

    // A copy, so the rectangles stay fixed while the passes bind other targets and viewports.
    s32 V[4];
    std::memcpy(V, context->mTarget.viewport, sizeof V);
    // Edges are halved with integer division to match the half-size targets: {0, 0, 1281, 721}
    // becomes {0, 0, 640, 360}.
    const s32 V2[4] = {V[0] / 2, V[1] / 2, V[2] / 2, V[3] / 2};
    f32 R[4];
    dofInsetRect(V, W, H, R);
    const s32 T[2] = {static_cast<s32>(work0->getWidth()), static_cast<s32>(work0->getHeight())};

    if (f32* block = allocFilterBlock(context, DOFParam::kConstants, DOFParam::kConstantWords)) {
        if (mType == 0) {
            for (u32 i = 0; i < DOFParam::kPoissonTaps; ++i) {
                f32* row = block + 4 * i;
                // Turns texels of the work target into texture coordinates: on a 960 wide target
                // the second tap's x is 0.527837 / 960 = 0.00055. The eight rows take words 0 to
                // 31.
                row[0] = DOFParam::kPoisson[i][0] / static_cast<f32>(T[0]);
                row[1] = DOFParam::kPoisson[i][1] / static_cast<f32>(T[1]);
                row[2] = row[3] = 0.0f;
            }
            block[32] = 1.0f / static_cast<f32>(T[0]);
            block[33] = 1.0f / static_cast<f32>(T[1]);
            block[34] = 1.0f / static_cast<f32>(W);
            block[35] = 1.0f / static_cast<f32>(H);
            block[44] = mCoCScale;
            block[45] = mCoCBias;
            block[46] = mLowCoCScale;
        }
        writeFocusConstants(block, mGradateColor, depths, mNearBlurLimit, mFarBlurLimit);
    }

    // Downsample with the blur factor.
    bindFilterTarget(context, work0);
    context->setTexture(FilterParam::FilterTexture0, scene->mpHDRTarget);
    context->setTexture(FilterParam::FilterDepthTexture, depthTexture);
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    context->setParameterEntry(FilterParam::FilterProgram, DOFParam::kDownsample);
    resetParameter(context, FilterParam::kFilterVariant);
    // Any other mBlurType leaves the sampler state as it was.
    if (mBlurType == 0 || mBlurType == 2)
        context->setParameterEntry(FilterParam::FilterSamplerState, FilterParam::kPointSampler);
    else if (mBlurType == 1)
        context->setParameterEntry(FilterParam::FilterSamplerState, FilterParam::kLinearSampler);
    const s32 viewSize[2] = {W, H};
    drawFilterQuadColor(context, V2, V, viewSize, FilterParam::kDefaultBlendFactor, R[0], R[1], R[2], R[3]);

    f32 offsetsX[DOFParam::kTaps], weightsX[DOFParam::kTaps], offsetsY[DOFParam::kTaps],
        weightsY[DOFParam::kTaps];
    // One set per axis, because the same blur size in texels is a different step in texture
    // coordinates when width and height differ. The rounds change neither, so one computation
    // serves them all.
    computeGaussianWeights(DOFParam::kTaps, offsetsX, weightsX, static_cast<u32>(T[0]), mBlurSize, 1.0f);
    computeGaussianWeights(DOFParam::kTaps, offsetsY, weightsY, static_cast<u32>(T[1]), mBlurSize, 1.0f);
    setFilterShader(context, DOFParam::kTaps);
    // A round goes from work0 to work1 and back, so the result lies in work0 after any number of
    // rounds, zero included, and the composite can read it there.
    for (u32 i = 0; i < mBlurCount && work1 != nullptr; ++i) {
        bindFilterTarget(context, work1);
        context->setTexture(FilterParam::FilterTexture0, work0);
        context->setParameterEntry(FilterParam::FilterProgram, DOFParam::kHorizontal);
        dofWriteSamples(context, R, offsetsX, weightsX);
        context->setViewport(V2);
        drawFilterQuad(context, V2, V2, T);

        bindFilterTarget(context, work0);
        context->setTexture(FilterParam::FilterTexture0, work1);
        context->setParameterEntry(FilterParam::FilterProgram, DOFParam::kVertical);
        dofWriteSamples(context, R, offsetsY, weightsY);
        context->setViewport(V2);
        drawFilterQuad(context, V2, V2, T);
    }

    // Sharp and blurred pictures by depth, into the filter pass's target.
    if (mType < 3)
        context->setParameterEntry(FilterParam::FilterProgram, DOFParam::kComposite[mType]);
    context->setRenderTarget(scene->getRenderTarget(21, 0), nullptr, 0);
    context->setTexture(FilterParam::FilterTexture0, scene->mpHDRTarget);
    context->setTexture(FilterParam::FilterDepthTexture, depthTexture);
    // The blurred picture needs its own slot, as FilterTexture0 holds the sharp one in this pass.
    context->setTexture(DOFParam::kBlurTexture, work0);
    context->setPassState(FilterParam::BlendComposite);
    drawFilterQuadColor(context, V, V, viewSize, FilterParam::kDefaultBlendFactor, 0.0f, 0.0f, 1.0f, 1.0f);
    context->popState(false);
}
