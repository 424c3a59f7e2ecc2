/*
 * Turns particles into full-screen filter requests: blur, colour correction, god rays or bloom,
 * chosen by the low byte of the block's flag word. Birth and each step write a particle's colour,
 * range and weight into its record through the helpers of the chosen filter. Later animate checks
 * that the owner may be seen, fills one request with the settings shared by the generator, then
 * walks the live particles, blending the previous and current halves by the time fraction and
 * sending the request to the effect system once per particle. A type outside the four keeps its
 * particles stepping but sends nothing.
 */
#include "engine/effect/kinds/filter_generator.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/effect/draw/strip_chains.h"
#include "engine/effect/kinds/kind_particle_steps.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/effect/effect_system.h"

#include <algorithm>
#include <cstring>

DV_DEFINE_CLASS(cParticleGeneratorFilter)

namespace filter_generator {

namespace B = FilterRequestBlock;

// Every field a builder does not write starts at 0.
template <class Request> void zeroRequest(Request& request) {
    std::memset(static_cast<void*>(&request), 0, sizeof request);
}

// The fraction is not clamped, so a value outside 0 to 1 extrapolates. From 2 to 6 at 0.25 gives
// 3.
Vector4 lerp4(const Vector4& from, const Vector4& to, f32 t) {
    return {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t,
            from.w + (to.w - from.w) * t};
}

Vector3 noW(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

// All fields at rest mean no occlusion; the sizes are copied into the parameters even then, as
// zeros.
struct Occlusion {
    bool mAlpha = false;
    bool mBlurWidth = false;
    f32 mRadius = 0.0f;
    f32 mOffset = 0.0f;
    f32 mScale = 0.0f;
};

// The blur-width pair counts only under the alpha bit; alpha alone gives offset 0, scale 1.
Occlusion occlusionGroup(EffectDataView block, u32 pairAt) {
    Occlusion o;
    const u32 flags = block.u32At(B::kFlags);
    if ((flags & B::kFlagOcclusionAlpha) == 0)
        return o;
    o.mAlpha = true;
    o.mRadius = block.f32At(B::kOcclusionRadius);
    if ((flags & B::kFlagOcclusionBlurWidth) != 0) {
        o.mBlurWidth = true;
        // The offset comes first and the scale four bytes after it; the caller names the place
        // because blur and god rays keep this pair at different offsets.
        o.mOffset = block.f32At(pairAt);
        o.mScale = block.f32At(pairAt + 4);
    } else {
        o.mScale = 1.0f;
    }
    return o;
}

bool edgeFadeOn(EffectDataView block) {
    return (block.u32At(B::kFlags) & B::kFlagEdgeFade) != 0;
}

f32 edgeDistance(EffectDataView block) {
    return static_cast<f32>(block.u16At(B::kEdgeDistance));
}

// The edge fade's width and floor when the block asks for it; whether it does. Left alone otherwise.
bool readEdgeFade(EffectDataView block, f32& width, f32& floor) {
    // On false the outputs keep what the caller put there: zeros for blur and god rays, the values
    // left by reset or setDefaults for the other two.
    if (!edgeFadeOn(block))
        return false;
    width = edgeDistance(block);
    floor = block.f32At(B::kEdgeFloor);
    return true;
}

// The occlusion group's mode bits in a filter's own flag word.
u32 occlusionBits(const Occlusion& o, u32 alphaBit, u32 blurWidthBit) {
    // Each filter places these two switches at its own bits, so the caller passes them in. The
    // blur-width bit can appear only together with the alpha bit, as occlusionGroup sets it only
    // there.
    return (o.mAlpha ? alphaBit : 0u) | (o.mBlurWidth ? blurWidthBit : 0u);
}

// The blur and the god rays name the occlusion sizes alike.
template <class Param> void putOcclusionSizes(const Occlusion& o, Param& param) {
    param.mOcclusionSphereRadius = o.mRadius;
    param.mOcclusionBlurWidthOffset = o.mOffset;
    param.mOcclusionBlurWidthScale = o.mScale;
}

// Modes 0 and 3 take their centre and extents from the block; the others follow the particle's
// world position and depth range.
bool blurScreenSpace(u8 mode) {
    return mode == 0 || mode == 3;
}

} // namespace filter_generator

namespace fg = filter_generator;

bool cParticleGeneratorFilter::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    return cParticleGenerator::init(owner, elementIndex, chainPosition) &&
           setRecordLayout(sizeof(FilterKindParticle), 0);
}

void cParticleGeneratorFilter::start() {
    cParticleGenerator::start();
    mDrawCode = ParticleDrawCode::kFilter;
}

void cParticleGeneratorFilter::shiftOrigin(const Vector3& offset) {
    cParticleGenerator::shiftOrigin(offset);
    shiftParticles(offset);
}

// The same word also carries the edge fade and occlusion switches, hence the mask: 0x00000302
// gives type 2.
u32 cParticleGeneratorFilter::filterType() const {
    return mParticleBlock.u32At(FilterRequestBlock::kFlags) & 0xFFu;
}

bool cParticleGeneratorFilter::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    if (!cParticleGenerator::initParticle(particle, params))
        return false;
    auto& p = static_cast<FilterKindParticle&>(particle);
    // Cleared before the tracks and the type switch run, so a type without a case leaves defaults
    // in the filter data.
    p.mFilter = FilterParticle{};
    p.mColourRaw = 0;
    p.mColourKey = 0;
    initScalarTrackA(&p);

    // Offset 0 means the block has no colour track; the raw colour and key then stay 0.
    const u32 track = mParticleBlock.u16At(FilterRequestBlock::kColourTrack);
    if (track != 0) {
        const u32 key = colourTrackRandom(mCounterB);
        p.mColourRaw = evalColourTrack(*this, p, track, key);
        // A track settled at birth leaves the state bit clear, so updateParticle skips it and the
        // birth colour stands. Other tracks are evaluated again at each step.
        if (!KeyTrack::at(mParticleBlock, track).evaluatedAtBirth())
            p.mParticleState |= kStateColourTrack;
        // Kept in the record because updateParticle passes it to the track again; a fresh draw
        // there would change the particle's random choice in mid-life.
        p.mColourKey = static_cast<u16>(key);
    }
    initScalarTrackB(&p, kScalarBMinimum);

    // The spawn weight goes to the set-up of one filter only, since the four share the same filter
    // data in the record.
    const f32 x = params.mWeight;
    switch (filterType()) {
    case ScreenFilterType::kBlur:
        initFilterMode0(p.mFilter, mParticleBlock, x);
        break;
    case ScreenFilterType::kColorCorrect:
        initFilterMode1(p.mFilter, mParticleBlock, x);
        break;
    case ScreenFilterType::kGodRays:
        initFilterMode2(p.mFilter, mParticleBlock, x);
        break;
    case ScreenFilterType::kBloom:
        initFilterMode3(p.mFilter, mParticleBlock, x);
        break;
    default:
        break;
    }
    setParticleDirection(*this, p);
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

// Steps the tracks first, then the filter data from the particle's life value. False tells the
// stepping loop to free the particle.
bool cParticleGeneratorFilter::updateParticle(FilterKindParticle& p) {
    updateScalarTrackA(&p);
    if ((p.mParticleState & kStateColourTrack) != 0)
        p.mColourRaw =
            evalColourTrack(*this, p, mParticleBlock.u16At(FilterRequestBlock::kColourTrack), p.mColourKey);
    // Track B is stepped only when its state bit is set, so a constant scalar cannot end the
    // particle. When the track does end it, the filter data is not updated any more.
    if ((p.mParticleState & kStateScalarBSteps) != 0 && !updateScalarTrackB(&p, kScalarBMinimum))
        return false;
    const f32 w = particleLifeValue(*this, p);
    switch (filterType()) {
    case ScreenFilterType::kBlur:
        updateFilterMode0(p, p.mFilter, mParticleBlock, w);
        break;
    case ScreenFilterType::kColorCorrect:
        updateFilterMode1(p, p.mFilter, mParticleBlock, w);
        break;
    case ScreenFilterType::kGodRays:
        updateFilterMode2(p, p.mFilter, mParticleBlock, w);
        break;
    case ScreenFilterType::kBloom:
        updateFilterMode3(p, p.mFilter, mParticleBlock, w);
        break;
    default:
        break;
    }
    return true;
}

bool cParticleGeneratorFilter::updateParticles() {
    if (!stepKindParticles<FilterKindParticle>(*this,
                                               [this](FilterKindParticle& p) { return updateParticle(p); }))
        return false;
    // Runs once after the whole list has stepped, so the directions are transformed for the
    // survivors only, and not at all when the records have no extra point.
    if (mExtraPointSize != 0 && mpActiveHead != nullptr)
        transformExtraPoints(*this);
    return true;
}

// Gathers the conditions under which the generator stays silent: the owner must be alive and have
// drawing enabled, its move line must be drawn, and the generator itself must be visible.
bool cParticleGeneratorFilter::makesRequests() const {
    const uEffect* owner = mpOwner;
    if (owner == nullptr || owner->getBeFlag() != cUnit::kBeAlive || !owner->isDrawEnabled())
        return false;
    sUnit* units = sUnit::mpInstance;
    const u32 line = owner->getMoveLine();
    // The line number is compared with the count before getLine uses it; the order of these tests
    // matters.
    if (units == nullptr || line >= units->getLineCount() || !units->getLine(line).getDraw())
        return false;
    return (mState & ParticleState::kVisible) != 0;
}

void cParticleGeneratorFilter::animate() {
    if (!makesRequests())
        return;
    switch (filterType()) {
    case ScreenFilterType::kBlur:
        submitBlur();
        break;
    case ScreenFilterType::kColorCorrect:
        submitColorCorrect();
        break;
    case ScreenFilterType::kGodRays:
        submitGodRays();
        break;
    case ScreenFilterType::kBloom:
        submitBloom();
        break;
    default:
        break;
    }
}

// Level 2 keeps the block's count untouched, even below 2. Level 0 quarters it and any other level
// halves it, with a floor of 2: 16 samples become 4 or 8, and 6 at level 0 become 1, raised to 2.
u8 cParticleGeneratorFilter::reducedSamples(u8 blockSamples, u32 filterVolume) {
    if (filterVolume == 2)
        return blockSamples;
    const u32 shift = filterVolume == 0 ? 2 : 1;
    return static_cast<u8>(std::max<u32>(static_cast<u32>(blockSamples) >> shift, 2u));
}

cParticleGeneratorFilter::AngleFadeGroup cParticleGeneratorFilter::angleFadeGroup() const {
    AngleFadeGroup g;
    const u32 at = mParticleBlock.u16At(FilterRequestBlock::kDirectionBlock);
    // Both halves of the feature are needed: room in the record for a direction and a direction
    // block to read the angles from. Otherwise the group comes back with its defaults, and callers
    // look at mPresent before fetching an axis.
    if (mExtraPointSize < sizeof(ParticleDirection) || at == 0)
        return g;
    const EffectDataView dir = mParticleBlock.from(at);
    const u32 word = dir.u32At(0);
    g.mPresent = true;
    g.mTwoSided = (word & FilterRequestBlock::kDirTwoSided) != 0;
    g.mLarger = (word & FilterRequestBlock::kDirLarger) != 0;
    g.mInner = dir.f32At(FilterRequestBlock::kDirInnerAngle);
    g.mOuter = dir.f32At(FilterRequestBlock::kDirOuterAngle);
    g.mFloor = dir.f32At(FilterRequestBlock::kDirFloor);
    return g;
}

// Writes the header fields that are the same for all particles of the generator, so once per
// request is enough. The owner must not be null; beginRequest checks that.
void cParticleGeneratorFilter::fillHeader(FilterEntryHeader& head) const {
    head.mViewMask = mpOwner->getFilterViewMask();
    head.mPrimaryKey = mParticleBlock.u16At(FilterRequestBlock::kPriority);
    head.mSourceId[0] = mpOwner->mEffectSerial;
    head.mSourceId[1] = mChainPosition;
    for (u32 i = 0; i < FilterEntryHeader::kViews; ++i)
        head.mViewFactor[i] = mpOwner->mTransparency[i];
}

void cParticleGeneratorFilter::fillParticleHeader(FilterEntryHeader& head,
                                                  const FilterKindParticle& p) const {
    // The filter's vertex types keep no per-particle work block: -1 in the unsigned key.
    head.mSecondaryKey = 0xFFFFFFFFu;
    // Completes the id begun in fillHeader: owner serial, chain position, particle index.
    head.mSourceId[2] = p.mIndex;
}

Vector4 cParticleGeneratorFilter::position(const FilterKindParticle& p) const {
    Vector4 at;
    p.lerpVectorA(at, mTimeFraction);
    at.w = 0.0f;
    return at;
}

// Callers read x and y as the near and far ends of the filter's distance range; the blur also
// takes its width from z.
Vector4 cParticleGeneratorFilter::depth(const FilterKindParticle& p) const {
    return fg::lerp4(p.mFilter.mRange[p.previousHalf()], p.mFilter.mRange[p.currentHalf()], mTimeFraction);
}

// With 0.2 in the previous half, 0.6 in the current one and a fraction of 0.5 the weight is 0.4.
f32 cParticleGeneratorFilter::weight(const FilterKindParticle& p) const {
    const f32 from = p.mFilter.mX[p.previousHalf()];
    return from + (p.mFilter.mX[p.currentHalf()] - from) * mTimeFraction;
}

f32 cParticleGeneratorFilter::scalarB(const FilterKindParticle& p) const {
    const f32 from = p.mScalarB[p.previousHalf()];
    return from + (p.mScalarB[p.currentHalf()] - from) * mTimeFraction;
}

// The colour is blended first and then offered to the owner together with the particle's position,
// so the owner's change applies to the value for this frame and is not stored in the record.
Vector4 cParticleGeneratorFilter::requestColour(const FilterKindParticle& p, const Vector4& at) {
    const Vector4 colour =
        fg::lerp4(p.mFilter.mColour[p.previousHalf()], p.mFilter.mColour[p.currentHalf()], mTimeFraction);
    Vector4 out;
    return mpOwner->modifyParticleVector4(out, this, &at, colour);
}

// Gives a zero vector when the record has no extra point. The blend is not normalised again:
// halves (1, 0, 0) and (0, 1, 0) at 0.5 give (0.5, 0.5, 0), about 0.71 long.
Vector4 cParticleGeneratorFilter::direction(const FilterKindParticle& p) const {
    const ParticleDirection* point = extraPointOf(p);
    if (point == nullptr)
        return {};
    ParticleDirection d;
    std::memcpy(static_cast<void*>(&d), point, sizeof d);
    Vector4 out = fg::lerp4(d.mWorld[p.previousHalf()], d.mWorld[p.currentHalf()], mTimeFraction);
    out.w = 0.0f;
    return out;
}

// A template because the filters store their switches in different types; the three switches of
// one call must share a type. The angles are copied even when the group is absent, with the
// present switch then off.
template <class Flag>
void cParticleGeneratorFilter::putAngleFade(const AngleFadeGroup& g, Flag& present, Flag& twoSided,
                                            Flag& larger, f32& inner, f32& outer, f32& floor) {
    present = static_cast<Flag>(g.mPresent);
    twoSided = static_cast<Flag>(g.mTwoSided);
    larger = static_cast<Flag>(g.mLarger);
    inner = g.mInner;
    outer = g.mOuter;
    floor = g.mFloor;
}

// On null the request has not been touched and holds indeterminate values, so the caller must
// leave at once.
template <class Request> sEffect* cParticleGeneratorFilter::beginRequest(Request& request) const {
    sEffect* effect = sEffect::spInstance;
    if (effect == nullptr || mpOwner == nullptr)
        return nullptr;
    // Zeroing has to precede the header, or it would wipe the view mask and ids.
    fg::zeroRequest(request);
    fillHeader(request.mHead);
    return effect;
}

// Reuses one request for the whole list: settings made before the call stay, and fill overwrites
// the per-particle ones. A field that fill writes under a condition must depend on something fixed
// for the whole walk, or the last particle's value would carry over.
template <class Request, class Fill>
void cParticleGeneratorFilter::forEachRequest(Request& request, Fill&& fill) {
    for (ParticleRecord* rec = mpActiveHead; rec != nullptr; rec = rec->mpNext) {
        // Fetches the following record early, as list neighbours need not lie next to each other
        // in memory.
        if (rec->mpNext != nullptr)
            __builtin_prefetch(rec->mpNext);
        const auto& p = static_cast<const FilterKindParticle&>(*rec);
        fillParticleHeader(request.mHead, p);
        fill(p, position(p));
    }
}

void cParticleGeneratorFilter::submitBlur() {
    namespace B = FilterRequestBlock;
    BlurFilterRequest request;
    sEffect* effect = beginRequest(request);
    if (effect == nullptr)
        return;
    const EffectDataView block = mParticleBlock;
    RadialBlurParam& r = request.mParam;
    r.mMode = block.u8At(B::kBlurMode);
    const bool screen = fg::blurScreenSpace(r.mMode);
    AngleFadeGroup fade;
    // Screen modes read the centre and the start and end sizes once, here. They leave the fade
    // group at its defaults and never write the world fields in the loop below.
    if (screen) {
        r.mCenter = {block.f32At(B::kBlurCenter), block.f32At(B::kBlurCenter + 4), 0.0f, 0.0f};
        r.mStartW = block.f32At(B::kBlurStartW);
        r.mEndW = block.f32At(B::kBlurStartW + 4);
        r.mStartH = block.f32At(B::kBlurStartH);
        r.mEndH = block.f32At(B::kBlurStartH + 4);
    } else {
        fade = angleFadeGroup();
        putAngleFade(fade, r.mUseAngleFade, r.mAngleFadeTwoSided, r.mAngleFadeTakeSmaller, r.mFadeInnerAngle,
                     r.mFadeOuterAngle, r.mFadeMinimum);
    }
    r.mSamples = reducedSamples(block.u8At(B::kBlurSamples), mpOwner->getFilterVolume());
    r.mBlendStateType = block.u8At(B::kBlurBlendState);
    r.mBrightThreshold = block.f32At(B::kBlurBrightThreshold);
    r.mBlurStart = block.f32At(B::kBlurStart);
    if (fg::readEdgeFade(block, r.mEdgeFadeRange, r.mEdgeFadeMinimum))
        r.mFlags |= RadialBlurParam::kFlagEdgeFade;
    const fg::Occlusion occlusion = fg::occlusionGroup(block, B::kBlurOcclusionPair);
    r.mFlags |= fg::occlusionBits(occlusion, RadialBlurParam::kFlagOcclusionAlpha,
                                  RadialBlurParam::kFlagOcclusionBlurWidth);
    fg::putOcclusionSizes(occlusion, r);
    // No element info gives a null mask, which is passed on as it is.
    rTexture* mask = mpElementInfo != nullptr ? mpElementInfo->mpTexture[0] : nullptr;

    forEachRequest(request, [&](const FilterKindParticle& p, const Vector4& at) {
        const Vector4 range = depth(p);
        if (!screen) {
            r.mWPos = fg::noW(at);
            r.mStartZ = range.x;
            r.mEndZ = range.y;
            if (fade.mPresent)
                r.mFadeAxis = fg::noW(direction(p));
        }
        r.mBlurWidth = range.z;
        r.mColor = requestColour(p, at);
        r.mMaskScale = scalarB(p);
        effect->updateMultiBlur(&request, mask);
    });
}

void cParticleGeneratorFilter::submitColorCorrect() {
    namespace B = FilterRequestBlock;
    ColorCorrectFilterRequest request;
    sEffect* effect = beginRequest(request);
    if (effect == nullptr)
        return;
    const EffectDataView block = mParticleBlock;
    ColorCorrectParam& c = request.mParam;
    // Must come before the fade groups are written, since it sets the parameter block's own
    // starting values over the zeros.
    c.reset();
    const AngleFadeGroup fade = angleFadeGroup();
    putAngleFade(fade, c.mAngleFade.mEnable, c.mAngleFade.mTwoSided, c.mAngleFade.mTakeSmaller,
                 c.mAngleFade.mBeginAngle, c.mAngleFade.mEndAngle, c.mAngleFade.mMinimum);
    if (fg::readEdgeFade(block, c.mAngleFade.mEdgeWidth, c.mAngleFade.mEdgeMinimum))
        c.mAngleFade.mEdgeEnable = 1;
    const u32 type = block.u8At(B::kCorrectType);
    const u32 blend = block.u8At(B::kCorrectBlend);
    const Vector3 gamma = {block.f32At(B::kCorrectGamma), block.f32At(B::kCorrectGamma + 4),
                           block.f32At(B::kCorrectGamma + 8), 0.0f};

    forEachRequest(request, [&](const FilterKindParticle& p, const Vector4& at) {
        const Vector4 colour = requestColour(p, at);
        const f32 s = weight(p);
        // A non-zero blend byte splits the work over two correctors with shares that add up to 1.
        // Weight 0.5 and blend 51 give o = 0.5 * 51 / 255 = 0.1, so the multiply step uses 0.9 and
        // the colour goes in at a tenth.
        if (blend != 0) {
            const f32 o = s * static_cast<f32>(blend) * (1.0f / 255.0f);
            c.mCorrector[0].mType = 8; // per-channel multiply
            c.mCorrector[0].mFactor = {1.0f - o, 1.0f - o, 1.0f - o, 0.0f};
            c.mCorrector[1].mType = type;
            c.mCorrector[1].mFactor = {colour.x * o, colour.y * o, colour.z * o, 0.0f};
        } else {
            // Without blending the colour is used at full strength; the weight then acts on the
            // gamma alone.
            c.mCorrector[0].mType = type;
            c.mCorrector[0].mFactor = {colour.x, colour.y, colour.z, 0.0f};
        }
        const Vector4 range = depth(p);
        c.setDistanceRange(range.x, range.y);
        c.mPos = fg::noW(at);
        // Moves each channel from the neutral 1 toward the block's gamma by the weight: gamma 2.2
        // at weight 0.5 gives 1.6, and at weight 0 gives 1.
        c.mGamma = {1.0f + (gamma.x - 1.0f) * s, 1.0f + (gamma.y - 1.0f) * s, 1.0f + (gamma.z - 1.0f) * s,
                    0.0f};
        if (fade.mPresent)
            c.mAngleFade.mAxis = fg::noW(direction(p));
        effect->updateMultiColorCorrect(&request);
    });
}

void cParticleGeneratorFilter::submitGodRays() {
    namespace B = FilterRequestBlock;
    GodRaysFilterRequest request;
    sEffect* effect = beginRequest(request);
    if (effect == nullptr)
        return;
    const EffectDataView block = mParticleBlock;
    GodRaysParam& g = request.mParam;
    const u32 codes = block.u8At(B::kRaysCodes);
    const u32 modeCode = codes & 0xFu;
    const u32 qualityCode = codes >> 4;
    // The block's mode codes run against the parameter's numbering: 0 becomes 2, 1 stays 1,
    // anything else becomes 0. Quality keeps 0 and 1 and caps the rest at 2. A codes byte of 0x21
    // thus gives mode 1 and quality 2.
    const u32 mode = modeCode == 0 ? 2 : modeCode == 1 ? 1 : 0;
    const u32 quality = qualityCode == 0 ? 0 : qualityCode == 1 ? 1 : 2;
    const u32 options = block.u8At(B::kRaysOptions);
    u32 word = mode | (quality << GodRaysParam::kQualityShift) |
               (u32{block.u8At(B::kRaysIterations)} << GodRaysParam::kIterativeShift);
    if ((options & B::kRaysUsePoint) != 0)
        word |= GodRaysParam::kUsePoint;
    if ((options & B::kRaysUseLDR) != 0)
        word |= GodRaysParam::kUseLDR;
    if ((options & B::kRaysCutoff) != 0)
        word |= GodRaysParam::kCutoff;
    if ((options & B::kRaysUseShadow) != 0)
        word |= GodRaysParam::kUseShadow;
    if ((options & B::kRaysUseGray) != 0)
        word |= GodRaysParam::kUseGray;
    g.mMaskRadius = block.f32At(B::kRaysMaskRadius);
    g.mMaskWeight = block.f32At(B::kRaysMaskWeight);
    g.mThreshold = block.f32At(B::kRaysThreshold);
    g.mGamma = block.f32At(B::kRaysGamma);
    g.mShadowThreshold = block.f32At(B::kRaysShadowThreshold);
    const bool usePoint = (options & B::kRaysUsePoint) != 0;
    AngleFadeGroup fade;
    // Rays come either from a fixed direction held in the block or from the particle's position.
    // Only the second uses the angle fade and, in the loop, the distance range.
    if (!usePoint) {
        g.mDirectionLength = block.f32At(B::kRaysDirectionLength);
        g.mDirection = {block.f32At(B::kRaysDirection), block.f32At(B::kRaysDirection + 4),
                        block.f32At(B::kRaysDirection + 8), 0.0f};
    } else {
        fade = angleFadeGroup();
        if (fade.mPresent)
            word |= GodRaysParam::kAngleFade;
        if (fade.mTwoSided)
            word |= GodRaysParam::kAngleTwoSided;
        if (fade.mLarger)
            word |= GodRaysParam::kAngleTakeSmaller;
        g.mFadeBeginAngle = fade.mInner;
        g.mFadeEndAngle = fade.mOuter;
        g.mFadeMinimum = fade.mFloor;
    }
    if (fg::readEdgeFade(block, g.mEdgeFadeWidth, g.mEdgeFadeMinimum))
        word |= GodRaysParam::kEdgeFade;
    const fg::Occlusion occlusion = fg::occlusionGroup(block, B::kRaysOcclusionPair);
    word |= fg::occlusionBits(occlusion, GodRaysParam::kOcclusionAlpha, GodRaysParam::kOcclusionBlurWidth);
    fg::putOcclusionSizes(occlusion, g);
    // Stored once all switches have been gathered in the local word; a bit added to the word after
    // this would not reach the request.
    g.mModeWord = word;
    const bool decayByWeight = (options & B::kRaysDecayByWeight) != 0;

    forEachRequest(request, [&](const FilterKindParticle& p, const Vector4& at) {
        const f32 s = weight(p);
        g.mColor = requestColour(p, at);
        // The option makes the decay follow the weight: 0.9 at weight 0.5 becomes 0.45. Without it
        // the block's decay is used unchanged.
        g.mDecay = block.f32At(B::kRaysDecay) * (decayByWeight ? s : 1.0f);
        if (usePoint) {
            g.mPoint = fg::noW(at);
            const Vector4 range = depth(p);
            g.mStartZ = range.x;
            g.mEndZ = range.y;
            if (fade.mPresent)
                g.mFadeAxis = fg::noW(direction(p));
        }
        // Scalar B is limited to 0 to 1 here, while the blur passes the same scalar on unclamped
        // as its mask scale.
        g.mScale = std::clamp(scalarB(p), 0.0f, 1.0f);
        g.mShadowFactor = block.f32At(B::kRaysShadowFactor) * s;
        effect->updateMultiGodRays(&request);
    });
}

void cParticleGeneratorFilter::submitBloom() {
    namespace B = FilterRequestBlock;
    BloomFilterRequest request;
    sEffect* effect = beginRequest(request);
    if (effect == nullptr)
        return;
    const EffectDataView block = mParticleBlock;
    BloomParam& b = request.mParam;
    // Starting values go in before the fade and block settings, which would otherwise be
    // overwritten.
    b.setDefaults();
    const AngleFadeGroup fade = angleFadeGroup();
    putAngleFade(fade, b.mDirectionalFade, b.mDirectionalTwoSided, b.mDirectionalTakeSmaller,
                 b.mFadeBeginAngle, b.mFadeEndAngle, b.mDirectionalMinimum);
    if (fg::readEdgeFade(block, b.mEdgeFadeWidth, b.mEdgeMinimum))
        b.mEdgeFade = true;
    b.mBloomDispersion = block.f32At(B::kBloomDispersion);
    b.mBloomThrethold = block.f32At(B::kBloomThreshold);
    b.mConeFilter = (block.u8At(B::kBloomOptions) & 1u) != 0;

    forEachRequest(request, [&](const FilterKindParticle& p, const Vector4& at) {
        const Vector4 range = depth(p);
        b.setFadeDistance(range.x, range.y);
        b.mPosition = fg::noW(at);
        const Vector4 c = requestColour(p, at);
        // Bloom takes no alpha, so it is multiplied into the colour: (1, 0.5, 0) with w 0.5 is
        // sent as (0.5, 0.25, 0), and w 0 gives black.
        b.mBloomColor = {c.x * c.w, c.y * c.w, c.z * c.w, 0.0f};
        if (fade.mPresent)
            b.mFadeAxis = fg::noW(direction(p));
        effect->updateMultiBloom(&request);
    });
}
