/*
 * Copies the current pass's picture into a half-size target, blurs it by alternating horizontal
 * and vertical passes between two work targets, and draws the result back over the picture. The
 * constructor creates both targets and the destructor releases them. All drawing in draw happens
 * between pushState and popState, and each blur iteration ends in the first target, so the final
 * composite reads the same texture whatever the blur count. In the masked mode setUpMask loads the
 * mask constants before the half-size copy is drawn.
 */
#include "engine/scene/blur/blur_filter.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/scene/filter/filter_targets.h"

#include <algorithm>
#include <cstring>

DV_DEFINE_CLASS(uBlurFilter)

void setBlurBlendState(cDraw* context, u32 choice) {
    // choice is unsigned, so a negative setting converted to u32 also fails this test and cannot
    // index outside the table.
    if (choice < kBlurBlendStateCount)
        context->setPassState(kBlurBlendStates[choice]);
}

u32 packFilterColour(const f32 colour[4]) {
    u32 packed = 0;
    for (u32 i = 0; i < 4; ++i) {
        // Clamping comes before the shift because a component above 1 would spill into the next
        // byte. {1, 0.5, 0, 1} gives the bytes 255, 127, 0, 255, which is 0xFF007FFF.
        const f32 c = std::clamp(colour[i], 0.0f, 1.0f);
        packed |= static_cast<u32>(c * 255.0f) << (8 * i);
    }
    return packed;
}

uBlurFilter::uBlurFilter() {
    mPriority = kDefaultPriority;
    const Int2 screen = filterScreenSize();
    const u32 format = filterColourFormat();
    const char* owner = sDTI.name() != nullptr ? sDTI.name() : "uBlurFilter";
    const char* names[2] = {"TempTexture00", "TempTexture01"};
    // Integer division drops an odd pixel: a 1366 x 767 screen gives 683 x 383 targets.
    for (u32 i = 0; i < 2; ++i)
        mpTempTexture[i] =
            makeNamedTarget(owner, names[i], static_cast<u32>(screen.x / 2), static_cast<u32>(screen.y / 2),
                            format, FilterTarget::kFlagScreenRelative);
}

uBlurFilter::~uBlurFilter() {
    releaseTarget(mpTempTexture[0]);
    releaseTarget(mpTempTexture[1]);
}

void uBlurFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, PA::Transient));
    };
    uFilter::registerProperties(list);
    group("Blend");
    list->append(DvProperty(this, "mBlendStateType", PT::U32, 0, &mBlendStateType));
    group("Blur");
    list->append(DvProperty(this, "mType", PT::U32, 0, &mType));
    list->append(DvProperty(this, "mBlurCount", PT::U32, 0, &mBlurCount));
    list->append(DvProperty(this, "mBlurParam", PT::F32, 0, &mBlurParam));
    list->append(DvProperty(this, "mColor", PT::Vector4, 0, &mColor));
    group("ModelMask");
    list->append(DvProperty(this, "mStencilID", PT::S32, 0, &mStencilID));
    list->append(DvProperty(this, "mUseAlphaMask", PT::Bool, 0, &mUseAlphaMask));
    group("Mask");
    list->append(DvProperty(this, "mAttenuation", PT::F32, 0, &mAttenuation));
    list->append(DvProperty(this, "mNearDistance", PT::F32, 0, &mNearDistance));
    // Registered as an array by its first element and a count, so kSpheres governs both the
    // storage and the property.
    list->append(DvProperty(this, "mSpheres", PT::Sphere, PA::Array, &mSpheres[0], kSpheres));
    group("texture");
    list->append(
        DvProperty(this, "mpTempTexture", PT::ClassRef, PA::Array | PA::Transient, &mpTempTexture[0], 2));
}

void uBlurFilter::setUpMask(cDraw* context) {
    u32 spheres = 0;
    // If no block can be had, spheres stays 0 and the code after this still selects the shader for
    // zero spheres and sets both switches.
    if (f32* block = allocFilterBlock(context, BlurParam::kMaskBlock, 36)) {
        for (const Vector4& sphere : mSpheres) {
            // A sphere across all six planes covers the whole view: no mask term for it.
            if (!(sphere.w > 0x1p-23f) || context->cullSphere(&sphere) == 0)
                continue;
            // Accepted spheres are packed without gaps, because setFilterShader is told only how
            // many there are. If spheres 0 and 2 pass, they fill slots 0 and 1 and the count is 2.
            f32* out = block + 4 * spheres++;
            out[0] = sphere.x;
            out[1] = sphere.y;
            out[2] = sphere.z;
            // Stored as a reciprocal: radius 4 becomes 0.25. The floor limits the value to about a
            // million for tiny radii that pass the test above.
            out[3] = 1.0f / std::max(sphere.w, 1e-6f);
        }
        block[32] = 1.0f / std::max(mNearDistance, 1e-4f);
        block[33] = mAttenuation;
    }
    setFilterShader(context, spheres);
    // A near distance of zero takes the off entry here, so the large reciprocal written for it
    // above goes with a disabled near term.
    context->setParameterEntry(BlurParam::kNearSwitch,
                               mNearDistance > 0x1p-23f ? BlurParam::kNearOn : BlurParam::kNearSwitch);
    // Stencil value 0 does not turn the alpha mask on, although draw does apply its stencil test
    // for 0.
    context->setParameterEntry(BlurParam::kAlphaMaskSwitch, mUseAlphaMask && mStencilID > 0
                                                                ? BlurParam::kAlphaMaskOn
                                                                : BlurParam::kAlphaMaskSwitch);
}

namespace {

// The sample block of one blur direction: the source rectangle, then offsets and weights in the x
// components of their registers.
void writeBlurSamples(cDraw* context, const f32 rect[4], const f32* offsets, const f32* weights) {
    // Room for registers 0 to 16, 68 floats: the rectangle in register 0, offsets from float 4 and
    // weights from float 48.
    f32* block = allocFilterBlock(context, BlurParam::kSampleBlock,
                                  4 * (BlurParam::kWeightRegister + BlurParam::kTaps));
    if (block == nullptr)
        return;
    std::memcpy(block, rect, 4 * sizeof(f32));
    for (u32 k = 0; k < BlurParam::kTaps; ++k) {
        block[4 * (BlurParam::kOffsetRegister + k)] = offsets[k];
        block[4 * (BlurParam::kWeightRegister + k)] = weights[k];
    }
}

} // namespace

void uBlurFilter::draw(cDraw* context) {
    nDraw::Scene* scene = context->mpScene;
    if (scene == nullptr || filterStereoOn())
        return;
    selectPass(context);
    // The low five bits of the pass word are the pass index, 0 to 31.
    const u32 pass = context->mPassWord & 31u;
    nDraw::RenderTargetView* colourView = scene->getRenderTarget(pass, 0);
    nDraw::Texture* picture = colourView != nullptr ? colourView->mpTexture : nullptr;
    nDraw::DepthStencilView* depthView = scene->getPassTargets(pass).depth;
    nDraw::Texture* depth = sceneDepthTexture(scene);
    nDraw::Texture* work0 = mpTempTexture[0];
    nDraw::Texture* work1 = mpTempTexture[1];
    // The second work target is not required: without it the blur loop is skipped and the
    // half-size copy is composited unblurred. All early returns come before pushState, so none of
    // them needs a popState.
    if (picture == nullptr || depth == nullptr || work0 == nullptr)
        return;

    const Int2 size = sceneTargetSize(
        scene, Int2{static_cast<s32>(picture->getWidth()), static_cast<s32>(picture->getHeight())});
    const s32 sceneSize[2] = {size.x, size.y};
    s32 viewport[4];
    // Saved as left, top, right, bottom before the work targets are bound, since the final
    // composite has to cover this same area.
    std::memcpy(viewport, context->mTarget.viewport, sizeof viewport);
    const s32 half[4] = {viewport[0] / 2, viewport[1] / 2, viewport[2] / 2, viewport[3] / 2};
    const f32 w = static_cast<f32>(size.x), h = static_cast<f32>(size.y);
    // Pulls the source rectangle in by half a texel on each side, so that linear filtering at the
    // border does not mix in texels from outside the viewport. For 0 to 1280 in a picture 1280
    // wide, x runs from 0.5/1280 to 1279.5/1280.
    const f32 inset[4] = {
        (static_cast<f32>(viewport[0]) + 0.5f) / w, (static_cast<f32>(viewport[1]) + 0.5f) / h,
        (static_cast<f32>(viewport[2]) - 0.5f) / w, (static_cast<f32>(viewport[3]) - 0.5f) / h};

    resetParameter(context, FilterParam::FilterSamplerState);
    context->pushState(false);
    setFilterRenderState(context);

    // Half-size copy of the picture (masked: weighted by the mask).
    bindFilterTarget(context, work0);
    context->setTexture(FilterParam::FilterTexture0, picture);
    context->setTexture(FilterParam::FilterDepthTexture, depth);
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    resetParameter(context, FilterParam::kFilterVariant);
    // Only type 2 needs the mask constants; any other type uses the default program.
    if (mType == 2) {
        setUpMask(context);
        context->setParameterEntry(FilterParam::FilterProgram, BlurParam::kDownsampleMasked);
    } else {
        resetParameter(context, FilterParam::FilterProgram);
    }
    drawFilterQuadColor(context, half, viewport, sceneSize, FilterParam::kDefaultBlendFactor, inset[0],
                        inset[1], inset[2], inset[3]);

    context->setParameterEntry(FilterParam::FilterSamplerState, FilterParam::kLinearSampler);
    const s32 workSize[2] = {static_cast<s32>(work0->getWidth()), static_cast<s32>(work0->getHeight())};
    f32 offsetsX[BlurParam::kTaps], weightsX[BlurParam::kTaps], offsetsY[BlurParam::kTaps],
        weightsY[BlurParam::kTaps];
    // Each axis has its own offsets and weights because they are computed from the work target's
    // size along that axis. They do not change between iterations, so they are computed once
    // before the loop.
    computeGaussianWeights(BlurParam::kTaps, offsetsX, weightsX, static_cast<u32>(workSize[0]), mBlurParam,
                           1.0f);
    computeGaussianWeights(BlurParam::kTaps, offsetsY, weightsY, static_cast<u32>(workSize[1]), mBlurParam,
                           1.0f);
    // Replaces the sphere count that setUpMask may have passed here for the masked copy.
    setFilterShader(context, BlurParam::kTaps);
    // Each iteration goes from target 0 to target 1 and back, so a count of 3 draws six rectangles
    // and 0 leaves the plain half-size copy.
    for (u32 i = 0; i < mBlurCount && work1 != nullptr; ++i) {
        bindFilterTarget(context, work1);
        context->setTexture(FilterParam::FilterTexture0, work0);
        context->setParameterEntry(FilterParam::FilterProgram, BlurParam::kHorizontal);
        writeBlurSamples(context, inset, offsetsX, weightsX);
        drawFilterRect(context, half, half, workSize);

        bindFilterTarget(context, work0);
        context->setTexture(FilterParam::FilterTexture0, work1);
        context->setParameterEntry(FilterParam::FilterProgram, BlurParam::kVertical);
        writeBlurSamples(context, inset, offsetsY, weightsY);
        drawFilterRect(context, half, half, workSize);
    }

    // Back over the picture.
    context->setRenderTarget(colourView, depthView, 0);
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    context->setParameterEntry(FilterParam::FilterSamplerState, FilterParam::kLinearSampler);
    setBlurBlendState(context, mBlendStateType);
    context->setTexture(FilterParam::FilterTexture0, work0);
    context->setTexture(FilterParam::FilterTexture2, mUseAlphaMask ? picture : nullptr);
    context->setParameterEntry(FilterParam::FilterProgram, BlurParam::kComposite);
    // A negative ID, such as the default -1, leaves the stencil state alone. Only the low byte is
    // used as the reference: 0x105 tests against 5.
    if (mStencilID >= 0)
        context->setDepthStencilState(
            reinterpret_cast<nDraw::DepthStencilState*>(context->param(FilterParam::StencilEqualState).value),
            static_cast<u32>(mStencilID) & 0xFFu);
    const f32 tint[4] = {mColor.x, mColor.y, mColor.z, mColor.w};
    drawFilterQuadColor(context, viewport, viewport, sceneSize, packFilterColour(tint), 0.0f, 0.0f, 1.0f,
                        1.0f);
    // Matches the pushState above; a new return between the two would leave the state stack
    // unbalanced.
    context->popState(false);
}
