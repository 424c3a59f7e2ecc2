/*
 * Turns the finished picture into a noisy television image, in two halves that meet in the
 * filter's members. The per-frame step takes numbers from the engine's shared generator and
 * updates the noise offset, the band's position and the shock state. The draw then copies the
 * picture, packs those members and the settings into a constant block, draws a full quad, and lays
 * the dark band over it. The band's position is shared both ways: the step lowers it without a
 * limit, and the draw, which knows the picture's height, starts it again. Textures may be null
 * throughout.
 */
#include "engine/scene/filter/tv_noise_filter.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/math/random.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/scene/filter/filter_targets.h"

#include <cstring>

DV_DEFINE_CLASS(uTVNoiseFilter)

namespace {

// The next number of the engine's generator as a value in [0, 1).
f32 tvRandom() {
    // Scaling by 2^-32 turns 0x40000000 into 0.25. Each call advances the shared generator by one,
    // so the number and order of calls in move() shape every later result.
    return static_cast<f32>(gRandom.next()) * 0x1p-32f;
}

rTexture* loadTVTexture(const char* path) {
    sResource* resources = sResource::mpInstance;
    // Without a resource system the filter still constructs, only with no textures; callers must
    // accept null.
    if (resources == nullptr)
        return nullptr;
    cResource* resource = resources->create(&rTexture::sDTI, path, ResourceLoadFlag::LoadNow);
    // The kind is checked before the cast, so a resource of another class gives null and not a
    // wrongly typed pointer.
    return resource != nullptr && resource->isKindOf(&rTexture::sDTI) ? static_cast<rTexture*>(resource)
                                                                      : nullptr;
}

// Passes null through, so that a missing resource ends up as an empty texture slot.
nDraw::Texture* gpuTextureOf(rTexture* resource) {
    return resource != nullptr ? resource->getTexture() : nullptr;
}

// The band vertex: clip-space x, y and a colour.
struct TVBandVertex {
    f32 x, y;
    u32 colour;
};
// This size is also the stride given to allocVertices, so a new field or padding must go along
// with a matching band layout.
static_assert(sizeof(TVBandVertex) == 12);

} // namespace

uTVNoiseFilter::uTVNoiseFilter() {
    mPriority = kDefaultPriority;
    mpTVNoiseTexture = loadTVTexture(kNoiseTexturePath);
    mpTVMaskTexture = loadTVTexture(kMaskTexturePath);
}

uTVNoiseFilter::~uTVNoiseFilter() {
    // The loads may have given null, so each pointer is tested before its reference is given up.
    if (mpTVNoiseTexture != nullptr)
        cResource::release(mpTVNoiseTexture);
    if (mpTVMaskTexture != nullptr)
        cResource::release(mpTVMaskTexture);
    if (mpTempTexture != nullptr)
        mpTempTexture->release();
}

// Base properties come first, then the groups in display order. The band's position and the
// running shock's state are not listed, so only the settings that drive them appear.
void uTVNoiseFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    uFilter::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "TV Noise", PA::Transient));
    // While mRandomUVOffset is on, a value set here lasts only until the next move.
    list->append(DvProperty(this, "mNoisyUVOffset", PT::Vector3, 0, &mNoisyUVOffset));
    list->append(DvProperty(this, "mRandomUVOffset", PT::Bool, 0, &mRandomUVOffset));
    list->append(DvProperty(this, "mNoisePower", PT::F32, 0, &mNoisePower));
    list->append(DvProperty(this, "mNoisePowerCroma", PT::F32, 0, &mNoisePowerCroma));
    list->append(DvProperty(this, "mScaleY", PT::F32, 0, &mScaleY));
    list->append(DvProperty(this, "mScaleCrCb", PT::F32, 0, &mScaleCrCb));
    list->append(DvProperty(this, "mpTVNoiseTexture", "resource", &mpTVNoiseTexture));
    list->append(DvProperty::makeStructural(this, PT::Group, "Scanline", PA::Transient));
    list->append(DvProperty(this, "mScanlineSize", PT::U32, 0, &mScanlineSize));
    list->append(DvProperty(this, "mScanlineAlpha", PT::F32, 0, &mScanlineAlpha));
    list->append(DvProperty(this, "mpTVMaskTexture", "resource", &mpTVMaskTexture));
    list->append(DvProperty::makeStructural(this, PT::Group, "CRT Flicker", PA::Transient));
    list->append(DvProperty(this, "mEnableBlankScan", PT::Bool, 0, &mEnableBlankScan));
    list->append(DvProperty(this, "mBlankSpeed", PT::F32, 0, &mBlankSpeed));
    // The type tag has to match the member behind the address: this one is a single byte, unlike
    // the 32-bit scanline size.
    list->append(DvProperty(this, "mBlankAlpha", PT::U8, 0, &mBlankAlpha));
    list->append(DvProperty(this, "mBlankSize", PT::F32, 0, &mBlankSize));
    list->append(DvProperty::makeStructural(this, PT::Group, "Shock Noise", PA::Transient));
    list->append(DvProperty(this, "mShockNoiseFreq", PT::F32, 0, &mShockNoiseFreq));
    list->append(DvProperty(this, "mHSyncNoiseAmplitude", PT::F32, 0, &mHSyncNoiseAmplitude));
    list->append(DvProperty(this, "mVSyncNoiseAmplitude", PT::F32, 0, &mVSyncNoiseAmplitude));
    list->append(DvProperty(this, "mShockDetailReduction", PT::F32, 0, &mShockDetailReduction));
    list->append(DvProperty(this, "mHSyncBlankWidth", PT::F32, 0, &mHSyncBlankWidth));
    list->append(DvProperty(this, "mVSyncBlankWidth", PT::F32, 0, &mVSyncBlankWidth));
    list->append(DvProperty(this, "mVSyncBlankColor", PT::Vector4, 0, &mVSyncBlankColor));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient));
    list->append(DvProperty::makeStructural(this, PT::Group, "Debug", PA::Transient));
    list->append(DvProperty(this, "mpTempTexture", PT::ClassRef, 0x30000, &mpTempTexture));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient));
}

// Takes two numbers for the noise offset when that is on, then three while a shock runs, five when
// one starts, or one when none does. The test file mirrors this sequence, so a reordered draw
// changes its results.
void uTVNoiseFilter::move() {
    if (mRandomUVOffset) {
        const f32 a = tvRandom();
        const f32 b = tvRandom();
        mNoisyUVOffset = Vector3{b, a, 0.0f, 0.0f};
    }
    // Falls without a limit here. The wrap is in draw(), so the position keeps dropping while the
    // band is switched off or the filter is not drawn.
    mBlankPosition -= mBlankSpeed;
    if (mShockFramesLeft != 0) {
        // The horizontal offset jitters between 0 and the full amplitude, while the vertical one
        // stays within a tenth above its own: amplitude 3 and a draw of 0.5 give 3.15.
        mShockOffset[0] = mShockAmplitude[0] * tvRandom();
        mShockOffset[1] = (1.0f + 0.1f * tvRandom()) * mShockAmplitude[1];
        --mShockFramesLeft;
        mShockOffset[2] = (1.0f + 0.1f * tvRandom()) * mShockDetailReduction;
        // Leaving here keeps the offsets just set and prevents a new shock from starting while one
        // runs.
        return;
    }
    // The strict comparison means 0 never starts a shock, since no draw is negative; 0.25 starts
    // one on about a quarter of the idle moves.
    if (mShockNoiseFreq > tvRandom()) {
        // 0 to 15 frames. With 0 the amplitudes and value are still set, but the next move tests
        // for a new shock and no offset ever shows.
        mShockFramesLeft = gRandom.next() & 15u;
        // 2r - 1 spreads the draw to both signs: r = 0.25 with a setting of 2 gives an amplitude
        // of -1.
        mShockAmplitude[0] = mHSyncNoiseAmplitude * (2.0f * tvRandom() - 1.0f);
        mShockAmplitude[1] = (2.0f * tvRandom() - 1.0f) * mVSyncNoiseAmplitude;
        // Stays in place after the shock ends, until another one replaces it.
        mShockValue = tvRandom();
    }
    // Reached by idle moves and by the one that starts a shock, so the last shifted frame does not
    // linger.
    mShockOffset[0] = mShockOffset[1] = mShockOffset[2] = 0.0f;
}

void uTVNoiseFilter::draw(cDraw* context) {
    using namespace TVNoiseParam;
    nDraw::Scene* scene = context->mpScene;
    // Leaves before pushState, so there is no state to put back.
    if (scene == nullptr)
        return;
    resetParameter(context, FilterParam::FilterSamplerState);
    context->pushState(false);
    selectPass(context);

    nDraw::Texture* copy = scene->getPassResult(drawPass());
    const f32 W = copy != nullptr ? static_cast<f32>(copy->getWidth()) : 0.0f;
    const f32 H = copy != nullptr ? static_cast<f32>(copy->getHeight()) : 0.0f;
    setFilterRenderState(context);
    // The copy has to come before the quad, because the TV program reads the picture while the
    // quad writes over it.
    if (copy != nullptr)
        context->copyToTextureFull(copy, 0, 0);
    context->setTexture(FilterParam::FilterTexture0, copy);
    // Set even when the texture is null, which clears the slot of whatever an earlier draw left
    // there.
    context->setTexture(kNoiseTexture, gpuTextureOf(mpTVNoiseTexture));
    nDraw::Texture* mask = gpuTextureOf(mpTVMaskTexture);
    context->setTexture(kMaskTexture, mask);

    s32 v[4];
    // Left, top, right and bottom in pixels; used for the sampled rectangle and for the mask's
    // tiling.
    std::memcpy(v, context->mTarget.viewport, sizeof v);
    if (f32* block = allocFilterBlock(context, kFilterBlock, 4)) {
        // Half a texel inside each edge, so filtering does not reach past the picture: a viewport
        // of 0 to 1280 on a 1280 texture gives 0.5/1280 to 1279.5/1280.
        block[0] = (static_cast<f32>(v[0]) + 0.5f) / W;
        block[1] = (static_cast<f32>(v[1]) + 0.5f) / H;
        block[2] = (static_cast<f32>(v[2]) - 0.5f) / W;
        block[3] = (static_cast<f32>(v[3]) - 0.5f) / H;
    }
    if (f32* block = allocFilterBlock(context, kSettingsBlock, kSettingsWords)) {
        block[0] = mNoisePower;
        // The chroma power is relative to the noise power, 0.25 * 0.15 = 0.0375 by default, so
        // lowering mNoisePower lowers both.
        block[1] = mNoisePowerCroma * mNoisePower;
        block[2] = mScaleY;
        block[3] = mScaleCrCb;
        block[4] = mNoisyUVOffset.x;
        block[5] = mNoisyUVOffset.y;
        block[6] = static_cast<f32>(mScanlineSize);
        block[7] = mScanlineAlpha;
        block[8] = mShockOffset[0];
        block[9] = mShockOffset[1];
        block[10] = mShockOffset[2];
        block[11] = mShockValue;
        block[12] = mHSyncBlankWidth + 1.0f;
        block[13] = mVSyncBlankWidth + 1.0f;
        block[14] = 0.0f;
        block[15] = 0.0f;
        block[16] = mVSyncBlankColor.x;
        block[17] = mVSyncBlankColor.y;
        block[18] = mVSyncBlankColor.z;
        block[19] = mVSyncBlankColor.w;
    }
    // Two repeats each way stand in when there is no mask or it has no size, which also avoids
    // dividing by 0.
    f32 sx = 2.0f, sy = 2.0f;
    if (mask != nullptr && mask->getWidth() != 0 && mask->getHeight() != 0) {
        // One mask texel per pixel: a viewport 1280 wide and a mask of 4 texels give 320 repeats.
        sx = static_cast<f32>(v[2] - v[0]) / static_cast<f32>(mask->getWidth());
        sy = static_cast<f32>(v[3] - v[1]) / static_cast<f32>(mask->getHeight());
    }
    context->setTechnique(kTVTechnique, 0);
    drawOffsetQuadColor(context, 0.0f, 0.0f, FilterParam::kDefaultBlendFactor, 0.0f, 0.0f, sx, sy);

    if (mEnableBlankScan) {
        // The band is drawn at half of mBlankSize but restarts only after falling the full size.
        // With 360 it is 180 high, leaves the picture at -180 and stays out of sight until it
        // passes -360.
        const f32 h = mBlankSize / 2.0f;
        if (mBlankPosition < -mBlankSize)
            mBlankPosition = H;
        context->setDepthStencilState(
            reinterpret_cast<nDraw::DepthStencilState*>(context->param(FilterParam::FilterDepthState).value),
            0);
        context->setBlendState(
            reinterpret_cast<nDraw::BlendState*>(context->param(FilterParam::BlendLayerComposite).value),
            FilterParam::kDefaultBlendFactor);
        context->setLayout(0, kBandLayout);
        context->setTopology(DrawTopology::TriangleStrip);
        // The generic technique takes its program from this entry, so it is set before the
        // technique is chosen.
        context->setParameterEntry(FilterParam::FilterProgram, kBandProgram);
        context->setTechnique(FilterParam::kGenericTechnique, 0);
        // Without a copy H is 0; both edges then become 0 and the band collapses to a line.
        const f32 a = H != 0.0f ? mBlankPosition / H : 0.0f;
        const f32 b = H != 0.0f ? (mBlankPosition + h) / H : 0.0f;
        // Widened to u32 before the shift, since an alpha of 128 or more would run into the sign
        // bit of an int. Red, green and blue stay 0.
        const u32 colour = u32{mBlankAlpha} << 24;
        context->beginPrimitive();
        // If no vertex memory is given, nothing is written, but the primitive is still closed
        // below.
        if (auto* vertex = static_cast<TVBandVertex*>(context->allocVertices(4, sizeof(TVBandVertex)))) {
            // Maps 0..1 to clip space's -1..1. With H = 720 and the band at 360, the edges are at
            // 0 and 0.5. The order left, left, right, right forms a two-triangle strip.
            vertex[0] = {-1.0f, 2.0f * a - 1.0f, colour};
            vertex[1] = {-1.0f, 2.0f * b - 1.0f, colour};
            vertex[2] = {1.0f, 2.0f * a - 1.0f, colour};
            vertex[3] = {1.0f, 2.0f * b - 1.0f, colour};
        }
        context->endPrimitive();
    }
    // Pairs with the push above; any new early return between the two would have to pop as well.
    context->popState(false);
}
