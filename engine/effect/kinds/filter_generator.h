#pragma once

// The filter kind: its particles are screen filters. Every frame each live particle becomes one
// request to the multi filter of the element's filter type (radial blur, colour correction, god
// rays or bloom) in every view the owner draws into; the generator itself draws nothing. A
// particle carries the animated values of its filter: a depth range that may move every step, the
// filter colour, its sort weight as the strength and the second scalar.

#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/scene/filter/multi_filter.h"

// What the builders hand to the effect system: the 64-byte header, then the filter's own settings.
using BlurFilterRequest = FilterRequestOf<RadialBlurParam>;
using ColorCorrectFilterRequest = FilterRequestOf<ColorCorrectParam>;
using GodRaysFilterRequest = FilterRequestOf<GodRaysParam>;
using BloomFilterRequest = FilterRequestOf<BloomParam>;

// The low byte of the block word at +64.
namespace ScreenFilterType {
inline constexpr u32 kBlur = 0;
inline constexpr u32 kColorCorrect = 1;
inline constexpr u32 kGodRays = 2;
inline constexpr u32 kBloom = 3;
} // namespace ScreenFilterType

// Fields of the filter particle block (offsets from the block start) the requests read.
namespace FilterRequestBlock {
inline constexpr u32 kDirectionBlock = 62; // u16 offset of the direction block, 0: none
inline constexpr u32 kFlags = 64;          // u32, bits below
inline constexpr u32 kPriority = 66;       // u16
inline constexpr u32 kColourTrack = 68;    // u16 offset of a colour track, 0: none
inline constexpr u32 kEdgeDistance = 70;   // u16, pixels
inline constexpr u32 kEdgeFloor = 72;
inline constexpr u32 kOcclusionRadius = 76;

inline constexpr u32 kFlagEdgeFade = 1u << 8;
inline constexpr u32 kFlagOcclusionAlpha = 1u << 10;
inline constexpr u32 kFlagOcclusionBlurWidth = 1u << 11; // only with kFlagOcclusionAlpha

// Blur.
inline constexpr u32 kBlurBlendState = 96; // byte
inline constexpr u32 kBlurSamples = 97;    // byte
inline constexpr u32 kBlurMode = 98;       // byte: 0 and 3 screen space
inline constexpr u32 kBlurBrightThreshold = 100;
inline constexpr u32 kBlurStart = 104;
inline constexpr u32 kBlurStartW = 112; // then end W
inline constexpr u32 kBlurStartH = 120; // then end H
inline constexpr u32 kBlurCenter = 144; // 2 x f32
inline constexpr u32 kBlurOcclusionPair = 152;

// Colour correction.
inline constexpr u32 kCorrectGamma = 112; // 3 x f32
inline constexpr u32 kCorrectType = 128;  // byte
inline constexpr u32 kCorrectBlend = 129; // byte, 0: no blend

// God rays.
inline constexpr u32 kRaysMaskRadius = 96;
inline constexpr u32 kRaysMaskWeight = 100;
inline constexpr u32 kRaysDecay = 104;
inline constexpr u32 kRaysThreshold = 108;
inline constexpr u32 kRaysGamma = 112;
inline constexpr u32 kRaysShadowFactor = 116;
inline constexpr u32 kRaysShadowThreshold = 120;
inline constexpr u32 kRaysDirectionLength = 124;
inline constexpr u32 kRaysDirection = 128; // 3 x f32
inline constexpr u32 kRaysCodes = 160;     // byte: bits 0-3 mode code, 4-7 quality code
inline constexpr u32 kRaysOptions = 161;   // byte, bits below
inline constexpr u32 kRaysIterations = 162;
inline constexpr u32 kRaysOcclusionPair = 168;
inline constexpr u32 kRaysUsePoint = 1u << 0;
inline constexpr u32 kRaysCutoff = 1u << 1;
inline constexpr u32 kRaysDecayByWeight = 1u << 2;
inline constexpr u32 kRaysUseLDR = 1u << 3;
inline constexpr u32 kRaysUseShadow = 1u << 4;
inline constexpr u32 kRaysUseGray = 1u << 5;

// Bloom.
inline constexpr u32 kBloomDispersion = 112;
inline constexpr u32 kBloomThreshold = 116;
inline constexpr u32 kBloomOptions = 120; // byte: bit 0 cone filter

// Direction block: its first word and the view-angle fade's three floats.
inline constexpr u32 kDirTwoSided = 1u << 16;
inline constexpr u32 kDirLarger = 1u << 28;
inline constexpr u32 kDirInnerAngle = 32;
inline constexpr u32 kDirOuterAngle = 36;
inline constexpr u32 kDirFloor = 40;
} // namespace FilterRequestBlock

struct FilterKindParticle : ParticleRecord {
    FilterParticle mFilter;
    u32 mColourRaw;
    u16 mColourKey;
};

class cParticleGeneratorFilter : public cParticleGenerator {
    DV_DECLARE_CLASS(cParticleGeneratorFilter)
public:
    // Particle state bits.
    static constexpr u32 kStateScalarBSteps = (1u << 8) | (1u << 20);
    static constexpr u32 kStateColourTrack = 1u << 17;
    // Second scalar floor, at birth and every step.
    static constexpr f32 kScalarBMinimum = 0.01f;

    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    // The base start; the filter draw code, which asks for no texture range.
    void start() override;
    void shiftOrigin(const Vector3& offset) override;
    // This frame's requests, while the owner lives, draws on a drawn line and the generator shows.
    void animate() override;
    void draw(cDraw*, u32, void*) override {}
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    // Steps every particle, freeing the ones whose step fails; false when the base finds none left.
    bool updateParticles() override;
    // One step; false kills the particle.
    bool updateParticle(FilterKindParticle& p);

    u32 filterType() const;
    // Whether animate makes requests this frame.
    bool makesRequests() const;
    // One request per live particle, handed to the effect system.
    void submitBlur();
    void submitColorCorrect();
    void submitGodRays();
    void submitBloom();

    // The sample count a block value gives under the owner's filter volume.
    static u8 reducedSamples(u8 blockSamples, u32 filterVolume);

private:
    struct AngleFadeGroup {
        bool mPresent = false;
        bool mTwoSided = false;
        bool mLarger = false;
        f32 mInner = 0.0f;
        f32 mOuter = 0.0f;
        f32 mFloor = 0.0f;
    };
    AngleFadeGroup angleFadeGroup() const;
    // The group into a filter's own fields.
    template <class Flag>
    static void putAngleFade(const AngleFadeGroup& g, Flag& present, Flag& twoSided, Flag& larger, f32& inner,
                             f32& outer, f32& floor);
    // `request` zeroed with the header's common part filled; the effect system to hand it to, null
    // when there is none or no owner.
    template <class Request> sEffect* beginRequest(Request& request) const;
    // Per live particle: the header's particle part, then `fill(particle, position)`.
    template <class Request, class Fill> void forEachRequest(Request& request, Fill&& fill);
    void fillHeader(FilterEntryHeader& head) const;
    void fillParticleHeader(FilterEntryHeader& head, const FilterKindParticle& p) const;
    Vector4 position(const FilterKindParticle& p) const;
    Vector4 depth(const FilterKindParticle& p) const;
    f32 weight(const FilterKindParticle& p) const;
    f32 scalarB(const FilterKindParticle& p) const;
    Vector4 requestColour(const FilterKindParticle& p, const Vector4& at);
    Vector4 direction(const FilterKindParticle& p) const;
};
