#pragma once

// The shader package's parameters that engine code names outside the recorder itself: their
// indices in every context's parameter table and the handles (20-bit name hash, 12-bit index) of
// the techniques, functions and options the engine selects or compares against. Each index here
// has its row in tools/shaderpack/package_table.txt (a line of its own, or its range's fill); the
// constants SHADER_PARAM_ROWS lists (at the end) carry their own name in their line's code= field,
// which a test checks.
//
// A switch is a function parameter; selecting option S for switch P copies S's default into P and
// records ((handle(P) ^ handle(S)) & 0xFFFFF000) | S as P's tag, so P's own default records its
// plain index. A key is an object's own handle; a tag is what a switch records for an option.
//
// Names the same operations go by elsewhere (the code keeps the first of each):
//   cDraw::selectVariant (public: cDraw::setParameterEntry) / setShaderSwitch / selectOption
//   cDraw::allocConstants / allocConstantBlock / allocShaderConstants
//   cDraw::setVertexStream / setVertexBuffer
//   uWind::getWindAt / uWind::getForceAt

#include "port/sys/types.h"

namespace ModelParam {

// ---- material parameters and technique references (handles) ----
// The material's technique parameter; the material stores the reference it holds.
inline constexpr u32 kTechniqueParameter = 0x5E6C5612;
// Techniques whose materials ask for the per-material wave values.
inline constexpr u32 kWaveTechniqueA = 0x3F76561C;
inline constexpr u32 kWaveTechniqueB = 0xE1EE161D;
// The technique that needs the inverse world matrix.
inline constexpr u32 kInverseWorldTechnique = 0xB872261F;
// Techniques that take the technique switch's special value (and the skinned pair of kinds 3-4).
inline constexpr u32 kSpecialTechniqueA = 0x2F55C03D;
inline constexpr u32 kSpecialTechniqueB = 0x4325A03E;
// The wave settings (eight phase offsets; float 41 the period in frames) and the wave output.
inline constexpr u32 kWaveSettings = 0xCEB0F241;
inline constexpr u32 kWaveOutput = 0x65BA7243;
inline constexpr u32 kWaveSettingsPeriod = 41;
inline constexpr u32 kWaveOutputFloats = 16;
// Handles compare by their name hash: the index part is the package's.
constexpr bool sameName(u32 a, u32 b) {
    return (a >> 12) == (b >> 12);
}

// ---- the model technique the package draws models with ----
inline constexpr u32 kModelTechnique = 0x3A1E6A6D;

// ---- switches (a value reference to one of their options) ----
inline constexpr u32 kTransformSwitch = 1100;
inline constexpr u32 kTransformWorld = 2400;
inline constexpr u32 kTransformFixed = 2401;
inline constexpr u32 kObjectSwitchB = 1101; // set to its default before the lights
inline constexpr u32 kObjectSwitchC = 1102; // set to its default after the dissolve
inline constexpr u32 kDissolveSwitch = 1103;
inline constexpr u32 kDissolveOn = 2402;
inline constexpr u32 kShadowPassSwitch = 1104;
inline constexpr u32 kShadowPassSingle = 2403;
inline constexpr u32 kShadowPassPaired = 2404;
// Four multi-shadow switches, each with a single and a paired value.
inline constexpr u32 kMultiShadowSwitch[4] = {1105, 1106, 1107, 1108};
inline constexpr u32 kMultiShadowSingle[4] = {2405, 2407, 2409, 2411};
inline constexpr u32 kMultiShadowPaired[4] = {2406, 2408, 2410, 2412};
inline constexpr u32 kShadowReceiveSwitch = 1109;
// Variants under a scene with several shadow maps.
inline constexpr u32 kShadowReceiveMulti[4] = {2413, 2414, 2415, 2416};
// Other scenes: pass 16 and the other passes, each with and without draw-mode bit 2.
inline constexpr u32 kShadowReceiveTransparent = 2417;
inline constexpr u32 kShadowReceiveTransparentB = 2418;
inline constexpr u32 kShadowReceiveOpaque = 2419;
inline constexpr u32 kShadowReceiveOpaqueB = 2420;
inline constexpr u32 kTechniqueSwitch = 1110;
inline constexpr u32 kTechniqueSpecial = 2421;
inline constexpr u32 kSkinningSwitchA = 1239;
inline constexpr u32 kSkinningSwitchB = 1240;
// The skinning pairs (A, B): kind 1, kind 2, kinds 3 and 4, and the fourth pair.
inline constexpr u32 kSkinningPairs[4][2] = {{1241, 1242}, {1243, 2422}, {2423, 2424}, {2425, 2426}};
inline constexpr u32 kEndSwitch = 1111; // put back to its default at the end of a draw
inline constexpr u32 kOverride = 300;   // a value the end of a draw clears

// ---- constant blocks ----
inline constexpr u32 kWorldBlock = 349; // the recorder's object block: three rows
inline constexpr u32 kDissolveBlock = 600;
inline constexpr u32 kInverseWorldBlock = 605; // seven float4
inline constexpr u32 kShadowBlock = 602;       // the context's 24 shadow words
inline constexpr u32 kMultiShadowBlock = 603;
inline constexpr u32 kAmbientMaskBlock = 604;

// ---- samplers ----
inline constexpr u32 kSceneTexture0 = 917;
inline constexpr u32 kSceneTexture1 = 918;
// The scene's ambient mask, bound with the ambient mask block.
inline constexpr u32 kAmbientMaskTexture = 968;
inline constexpr u32 kDissolveTexture = 919;

// ---- skinned drawing ----
// Skinning variants by joint count: within the limit and at most 32 joints (A, B), within it (A).
inline constexpr u32 kSkinningSmallA = kSkinningPairs[0][0];
inline constexpr u32 kSkinningSmallB = kSkinningPairs[0][1];
inline constexpr u32 kSkinningLargeA = kSkinningPairs[1][0];
inline constexpr u32 kSkinningSmallJoints = 32;
// The joints' shader colours, one texel a joint.
inline constexpr u32 kJointAttributeSwitch = 1525;
inline constexpr u32 kJointAttributeOn = 0xF32275F6; // 1526
inline constexpr u32 kJointAttributeTexture = 874;
// Four morph weights first; the rest keeps the block's defaults.
inline constexpr u32 kMorphBlock = 572;
// The matrix palette a skinned draw binds: the cell's addressing in the palette texture (three
// floats), the current cell in place (twice, one a stage) and the previous frame's cell, and the
// current and previous palette textures.
inline constexpr u32 kPaletteAddressing = 512;
inline constexpr u32 kPaletteBlock = 513;
inline constexpr u32 kPreviousPaletteBlock = 514;
inline constexpr u32 kPaletteBlockB = 515;
inline constexpr u32 kPaletteRegisters = 216; // six cells of twelve joints, three registers each
// A material's specular colour (r, g, b) and power (w), one register.
inline constexpr u32 kSpecularBlock = 535;
inline constexpr u32 kPaletteTexture = 820;
inline constexpr u32 kPreviousPaletteTexture = 821;
// The skinned vertex: position, four joint indices, four weights.
inline constexpr u32 kSkinnedLayout = 0x3B5E706C; // 108
// Joint 0's skinning matrix: origin and range, the matrix and its inverse (first three columns as
// rows), seven float4 as the inverse-world block.
inline constexpr u32 kJointZeroBlock = 580;
// Later draws read the vertices the update pass skinned: positions, second output, normals.
inline constexpr u32 kUpdatedVertexSwitch = 1518;
inline constexpr u32 kUpdatedVertexOn = 0xD04F95F4; // 1524
inline constexpr u32 kUpdatePositionTexture = 799;
inline constexpr u32 kUpdateSecondTexture = 802;
inline constexpr u32 kUpdateNormalTexture = 801;
// The update stream's layout (slot 1, one word a vertex) and the normal pass's stream layout.
inline constexpr u32 kUpdateStreamLayout = 0xC25BB069; // 105
inline constexpr u32 kNormalUpdateLayout = 0xD430606B; // 107
// Positions in pass 0, normals in pass 2 under one of three vertex options.
inline constexpr u32 kVertexUpdateTechnique = 0xF1CCAA9E; // 2718
inline constexpr u32 kNormalUpdatePass = 2;
inline constexpr u32 kNormalUpdateOptions[3] = {0xF441EA3E, 0xC6F8BA3F, 0x53E31A40}; // 2622-2624
// The copy of the accumulated normals into their target.
inline constexpr u32 kNormalResolveTechnique = 0xA583BA66; // 2662
inline constexpr u32 kNormalResolveSampler = 996;
inline constexpr u32 kNormalResolveSource = 790;

} // namespace ModelParam

// Parameters and entries of the shader package that the filters name. The parameters keep the
// package's own names, so a pass reads like the package's effect files.
namespace FilterParam {
inline constexpr u32 kCubeOrientation = 349;
inline constexpr u32 PrevViewMatrices = 347; // the camera system writes them
inline constexpr u32 FrustumPlanes = 348;
inline constexpr u32 ToneMapConstants = 353;
inline constexpr u32 BlendOpaque = 367;
inline constexpr u32 BlendLayerComposite = 370;
inline constexpr u32 BlendAdd = 374;
inline constexpr u32 BlendWriteRed = 387, BlendWriteGreen = 388, BlendWriteBlue = 389;
inline constexpr u32 BlendComposite = 400;
inline constexpr u32 BlendAccumulate = 417;
inline constexpr u32 FilterDepthState = 418;
inline constexpr u32 VelocityDepthState = 422;
inline constexpr u32 kRasterizer = 427; // the raster half of the filter depth state
inline constexpr u32 StencilEqualState = 505;
inline constexpr u32 kSampleBlock = 506; // the source rectangle, the tap offsets and weights
inline constexpr u32 FilterSamplerState = 507;
inline constexpr u32 ToneCurveKeys = 508;
inline constexpr u32 MotionBlurParam = 585;
inline constexpr u32 ColorMatrix = 671;
inline constexpr u32 GammaExponent = 672;
inline constexpr u32 ColorBlend = 673;
inline constexpr u32 FilterColor = 675;
inline constexpr u32 FilterSampleTable = 676;
inline constexpr u32 kImagePlaneBlock = 678;
inline constexpr u32 ToneMeasureParam = 680;
inline constexpr u32 BlendShadowComposite = 692;
inline constexpr u32 FilterTexture0 = 790;
inline constexpr u32 kCubeTexture = 791;
inline constexpr u32 FilterDepthTexture = 792;
inline constexpr u32 VolumeTexture = 793;
inline constexpr u32 FilterTexture1 = 795;
inline constexpr u32 FilterTexture2 = 811;
inline constexpr u32 FilterTexture3 = 812;
inline constexpr u32 ToneMapTexture = 909;
inline constexpr u32 ToneMapFunction = 993;
inline constexpr u32 kFilterShader = 1160;
inline constexpr u32 kFilterShaderCount = 33;
inline constexpr u32 kFilterVariant = 1193;
inline constexpr u32 FilterProgram = 1195;
inline constexpr u32 FilterProgramB = 1598;
// The generic reduction as a program of its own: its key carries the source's encoding, so a copy
// between sRGB work targets decodes what it reads (the default program's key cannot tell).
inline constexpr u32 kLevelProgram = 2597;
inline constexpr u32 kBlurHorizontal = 1879, kBlurVertical = 1880; // separable Gaussian rounds
inline constexpr u32 VolumeSampler = 1993;
inline constexpr u32 kImageColorOp = 2029;
inline constexpr u32 kPointSampler = 356;
inline constexpr u32 kLinearSampler = 357;
inline constexpr u32 kDestinationSampler = 360;
inline constexpr u32 kQuadLayout = 0xD6C17009;
inline constexpr u32 kColorQuadLayout = 0x97C15006;
inline constexpr u32 kGenericTechnique = 0x316ADA6B;
inline constexpr u32 kDefaultBlendFactor = 0x00FFFFFF;
} // namespace FilterParam

// The handle of filter shader n (0-32): its name hash in bits 12-31, its index in bits 0-11. Defined
// with the filters.
extern const u32 kFilterShaderHandles[FilterParam::kFilterShaderCount];

// The eight light slots of a context and the light functions a light binds into them.
namespace LightParam {
inline constexpr u32 kSlotCount = 8;
// Per slot s: parameter + s.
inline constexpr u32 kLightFunction = 0x504;   // switch: the light's function key, or its default
inline constexpr u32 kLightConstants = 0x207;  // the light's 48-float constant block: 12 float4
inline constexpr u32 kHybridFunction = 0x50C;  // unbounded lights under hybrid lighting
inline constexpr u32 kHybridConstants = 0x20F; // 12 float4
inline constexpr u32 kProjectionTexture = 0x336;
inline constexpr u32 kProjectionCube = 0x33E;
inline constexpr u32 kConstantRegisters = 12;

// Light function keys (1300-1324) by mode 0-3; the approximate key serves every kind that has one.
inline constexpr u32 kInfiniteKey[4] = {0x56272514, 0x4A0FB517, 0x7253C516, 0x705CE515};
inline constexpr u32 kPointKey[4] = {0xC1293518, 0xF6B6551A, 0xCEEA251B, 0xCCE50519};
inline constexpr u32 kPointLimitKey[4] = {0xBDE3451C, 0x56A6451E, 0x6EEF251F, 0xFCDE251D};
// Mode 3 of a spot without limit range draws through the approximate function.
inline constexpr u32 kSpotKey[4] = {0xAFB78520, 0x6967C522, 0x513BB523, 0x53349521};
inline constexpr u32 kSpotLimitKey[4] = {0x2232D524, 0x98B59526, 0xA0FCF527, 0x32CDF525};
// The cuboid's mode-3 key is also its approximate key.
inline constexpr u32 kCuboidKey[4] = {0x2C113529, 0x1969652B, 0x2135152C, 0x233A352A};
inline constexpr u32 kCapsuleKey = 0x50219528; // every mode; no approximate form
inline constexpr u32 kApproximateKey = 0x53349521;
} // namespace LightParam

// What a light's volume draw sets besides the light's own slot parameters.
namespace LightVolumeParam {
inline constexpr u32 kWorldBlock = ModelParam::kWorldBlock; // the volume's world rows, transposed
inline constexpr u32 kLightGroupBlock = 517;                // light group / 255: one float4
inline constexpr u32 kFadeBlock = 628;                      // fade, near depth, far depth: one float4
// The bound scene's second light texture.
inline constexpr u32 kSecondLightTexture = FilterParam::FilterDepthTexture;
inline constexpr u32 kPrepassTarget1 = 841;
inline constexpr u32 kFirstLightTexture = 853;
inline constexpr u32 kLightTarget0 = 0xFA06C377; // 887: light-prepass target 0, or light target 0
inline constexpr u32 kSystemLightTexture = 888;
inline constexpr u32 kPartSwitch = 1653; // reset while a shadow is bound
inline constexpr u32 kShadowSwitch = 1691;
inline constexpr u32 kShadowOn = 0x6710C8E5; // 2277
// The light variant by the shadow groups a light has (SG0, SG1).
inline constexpr u32 kVariantSwitch = 1737;
inline constexpr u32 kPass7Group0 = 0x783D16CA;  // 1738
inline constexpr u32 kPass7Group1 = 0x0B3476CB;  // 1739
inline constexpr u32 kPass7Both = 0xE466F6CC;    // 1740
inline constexpr u32 kPass9Group0 = 0x8AA2D6CF;  // 1743
inline constexpr u32 kPass9Group1 = 0xF9ABB6D0;  // 1744
inline constexpr u32 kPass9Both = 0xEC7716D1;    // 1745
inline constexpr u32 kShadowGroup0 = 0x994986D2; // 1746: also both groups
inline constexpr u32 kShadowGroup1 = 0xEA40E6D3; // 1747
inline constexpr u32 kOptionSwitch = 1741;
inline constexpr u32 kOptionOn = 0xD321F6CE; // 1742
inline constexpr u32 kVolumePassSwitch = 1748;
inline constexpr u32 kStencilWrite = 0x05A506D5; // 1749
inline constexpr u32 kPrepassSwitch = 1750;      // default for pass 7
inline constexpr u32 kPrepassPass9 = 0x31E5E6D7; // 1751
// Read only: holding this key turns on the alternate single-pass variant.
inline constexpr u32 kAlternateSwitch = 0x1522E6D8; // 1752
inline constexpr u32 kSinglePassSwitch = 1754;
inline constexpr u32 kAlternateSinglePass = 0x3F82C6DB; // 1755
inline constexpr u32 kTechnique = 0x87A4AA77;
inline constexpr u32 kPositionLayout = 0xA0978041;
// The volumes' state presets. Rasterizers by pass parity, then the same with a packed light
// accumulation; depth-stencil: full screen, single pass, the stencil writes of the prepass and of the
// light call, the stencil-tested lighting from outside and from inside; blend: full screen, single
// pass and lighting from outside, stencil writes and lighting from inside.
inline constexpr u32 kRaster[4] = {436, 437, 438, 439};
inline constexpr u32 kDepth[6] = {545, 546, 547, 548, 549, 550};
inline constexpr u32 kBlend[3] = {551, 552, 553};
} // namespace LightVolumeParam

// The shadow units' casting, receiving and screen passes. Options and presets keep the package's
// names: a preset is itself a parameter whose default is the option's value, and the option's own
// index selects its default.
namespace ShadowParam {
// ---- constant blocks ----
// The caster light: position, 1 / range, direction in words 5-7; two float4. The scene's map pass
// and the swing billboards read the light direction from it too.
inline constexpr u32 kCasterLightBlock = 593;
inline constexpr u32 kShadowInfoBlock = 594; // word 0 the shadow kind, word 1 the cascade count
inline constexpr u32 kCasterBiasBlock = 599; // depth bias, slope-scaled bias, alpha threshold
// The receiver constants (92 words, 23 float4); words 12-59 hold the three cascades'
// texture-space matrices.
inline constexpr u32 ShadowReceiverBlock = 601;
inline constexpr u32 CascadeReceiverBlock[4] = {606, 607, 608, 609}; // 23 float4 each
inline constexpr u32 kReceiverRegisters = 23;
inline constexpr u32 kShadowBlock = 610;       // word 0: several unmapped shadows in one group
inline constexpr u32 kCasterRasterBlock = 611; // the three cull-mode rasterizer states
inline constexpr u32 kBlurBlock = 612;         // clamp rectangle, 11 tap offsets, 11 weights
inline constexpr u32 kMipBlock = 613;          // the source mip level
inline constexpr u32 kDeferredDoneBlock = 614; // word 0 = 1 after the deferred pass
// ---- textures and sampler states ----
inline constexpr u32 ShadowMapTexture = 877; // empty when no shadow applies
inline constexpr u32 CascadeMapTexture[4] = {878, 879, 880, 881};
inline constexpr u32 ShadowSamplerState = 2591;
inline constexpr u32 CascadeSamplerState[4] = {2592, 2593, 2594, 2595};
// ---- receiver options and presets ----
inline constexpr u32 ShadowLimitRangeOption = 2574;
inline constexpr u32 LimitRangeOn = 2587;
inline constexpr u32 ReceiverOption0 = 2575;
inline constexpr u32 ReceiverOption1 = 2576;
inline constexpr u32 ReceiverOption3 = 2577; // the filter option: its own index is the default
inline constexpr u32 ReceiverOption4 = 2578;
inline constexpr u32 ReceiverOption5 = 2579;
inline constexpr u32 ReceiverOption6 = 2580;
inline constexpr u32 PCFFilter0 = 2588;
inline constexpr u32 PCFFilter1 = 2589;
inline constexpr u32 PCFFilter2 = 2590;
inline constexpr u32 CascadeLimitRangeOption[4] = {2632, 2633, 2634, 2635};
inline constexpr u32 CascadeOption2[4] = {2636, 2637, 2638, 2639};
inline constexpr u32 CascadeOption3[4] = {2640, 2641, 2642, 2643};
inline constexpr u32 CascadeOption4[4] = {2644, 2645, 2646, 2647};
inline constexpr u32 CascadeOption5[4] = {2648, 2649, 2650, 2651};
inline constexpr u32 CascadeOption6[4] = {2652, 2653, 2654, 2655};
// ---- caster options and presets ----
inline constexpr u32 kCasterBiasOption = 2581;
inline constexpr u32 CasterBiasOn = 2582;
inline constexpr u32 CasterBiasOff = 2583;
inline constexpr u32 CasterLightOption = 2584;
inline constexpr u32 CasterOutputA = CasterLightOption; // the option's default
inline constexpr u32 CasterOutputB = 2585;
// ---- the kinds' receiver presets, by the key word they fill ----
// Spot (and the directional kinds without cascades): words 0-3, 5 and 6.
inline constexpr u32 SpotVarianceSample0 = 2440;
inline constexpr u32 SpotVarianceSample1 = 2441;
inline constexpr u32 SpotVarianceCascade = 2442;
inline constexpr u32 SpotDepthCascade = 2443;
inline constexpr u32 SpotVarianceFilter = 2444;
inline constexpr u32 ReceiverCommon = 2445; // word 5 of the spot and point kinds
inline constexpr u32 MappedManaged = 2446;  // word 6 of a managed shadow mapped to its light
inline constexpr u32 SpotUnmappedManaged = 2447;
inline constexpr u32 SpotUnmappedUnmanaged = 2448;
// Word 7: sampler states copied into the receiver's sampler state.
inline constexpr u32 MappedSampler = 2449;
inline constexpr u32 StandardSampler = 2450;
inline constexpr u32 LightSpaceSamplerState = 2451;
// The sampling preset of a variance map's mip chain.
inline constexpr u32 MipSourcePreset = 2452;
// Point: words 0-2, 4 (the filter) and 6.
inline constexpr u32 PointSample = 2453; // words 0 and 1
inline constexpr u32 PointCascade = 2454;
inline constexpr u32 PointVarianceFilter = 2455;
inline constexpr u32 PointPCF0 = 2456;
inline constexpr u32 PointPCF1 = 2457;
inline constexpr u32 PointPCF2 = 2458;
inline constexpr u32 PointUnmappedManaged = 2459;
inline constexpr u32 PointUnmappedUnmanaged = 2460;
// Light-space perspective shadows: the presets of words 0, 1 and 2.
inline constexpr u32 LightSpaceSingle[3] = {2461, 2462, 2463};
inline constexpr u32 LightSpaceCascade[3] = {2464, 2465, 2466};
inline constexpr u32 LightSpaceCascadeSmooth[3] = {2467, 2468, 2469};
inline constexpr u32 LightSpaceCascadeVariance[3] = {2470, 2471, 2471}; // words 1 and 2 share one
inline constexpr u32 LightSpaceVarianceFilter = 2472;
inline constexpr u32 DirectionalOption6Preset = 2473; // word 6 of both cascaded kinds
// Stable cascades: words 0 and 1 by cascade mode 2 or 3, word 2 by the smoothing.
inline constexpr u32 StableCascade2 = 2474;
inline constexpr u32 StableCascade3 = 2475;
inline constexpr u32 StableCascade2Smooth = 2476;
inline constexpr u32 StableCascade3Smooth = 2477;
inline constexpr u32 StableCascadeVariance[2] = {2478, 2479}; // words 0 and 1; word 2 takes word 1's
inline constexpr u32 StableCascadeSharp = 2480;
inline constexpr u32 StableCascadeBlend = 2481;
// The projection shadow's channel option and its presets for channels 0-3.
inline constexpr u32 ProjectionChannelOption = 2482;
inline constexpr u32 ProjectionChannel0 = 2483;
inline constexpr u32 ProjectionChannel1 = 2484;
inline constexpr u32 ProjectionChannel2 = 2485;
inline constexpr u32 ProjectionChannel3 = 2486;
} // namespace ShadowParam

// The swing models' streams, switches and constants.
namespace SwingParam {
inline constexpr u32 kSwingBlock = 564;      // the record's two vectors: two float4
inline constexpr u32 kSwingAfterBlock = 565; // then the after record's two: four float4
inline constexpr u32 kBillboardBlock = 567;  // the billboard rows, then a vector: five float4
inline constexpr u32 kDepthBiasBlock = ShadowParam::kCasterBiasBlock; // float 0 the billboard's bias
inline constexpr u32 kDepthBiasTexture = 900;
// The extra streams' layouts: swing, after, and their second-layout forms.
inline constexpr u32 kSwingLayout = 0x1A6A100A;
inline constexpr u32 kSwingAfterLayout = 0x7335800B;
inline constexpr u32 kSwingFlagLayout = 0xF367F00C;
inline constexpr u32 kSwingAfterFlagLayout = 0x2001E00D;
// Per-object switches by the resource's flags and mode (keys: the switch's own is its default).
inline constexpr u32 kSwitchA = 0x15D0F5C3; // 1475: flag A set
inline constexpr u32 kSwitchAOff = 0x179275C4;
inline constexpr u32 kSwitchB = 0x73E6A5C6; // 1478: flag B set
inline constexpr u32 kSwitchBOff = 0x48AD85C5;
inline constexpr u32 kSwitchC = 0xAE6A55CC; // 1484: flag C clear
inline constexpr u32 kSwitchCOn = 0x517E55CD;
inline constexpr u32 kSwitchCOnTag = 0xFF1405CD;
inline constexpr u32 kModeSwitch = 0x668B45C8; // 1480: modes 0 and 4
inline constexpr u32 kModeKeys[5] = {0x668B45C8, 0x0E35E5C9, 0x8BD125CA, 0xC26FD5CB, 0x668B45C8};
inline constexpr u32 kBillboardSwitch = 1134; // its own value for every swing object
// Per primitive: the number of extra streams bound.
inline constexpr u32 kStreamSwitch = 0x64F1A5C7; // 1479: none
inline constexpr u32 kStreamKeys[3] = {0x64F1A5C7, 0x5BB9B5D7, 0xDA1065D8};
// A primitive without swing data: no winds.
inline constexpr u32 kWindsSwitch = 1145;
inline constexpr u32 kWindsOff = 1146;
inline constexpr u32 kWindsOffTag = 0xFD9F647A;
// Shading switches of a primitive (tags: what the switch records for the option).
inline constexpr u32 kShadingSwitch = 1490; // its default while shading is off
inline constexpr u32 kShadingA = 1493;
inline constexpr u32 kShadingATag = 0xF9A1A5D5;
inline constexpr u32 kShadingB = 1494;
inline constexpr u32 kShadingBTag = 0xA26A15D6;
inline constexpr u32 kShadingSwitchB = 1491;
inline constexpr u32 kShadingBOn = 1492;
inline constexpr u32 kShadingBOnTag = 0x3E83E5D4;
inline constexpr u32 kShadowSwitch = 1486; // its default outside shadow casting
inline constexpr u32 kShadowCasting = 1487;
inline constexpr u32 kShadowCastingTag = 0x758A05CF;
// The depth technique whose variants 2 and 3 take the billboard depth bias.
inline constexpr u32 kDepthTechnique = 0x17E15A82;
inline constexpr u32 kDepthTechniqueGroup = 0x53E9BA6E;
// The shadow units' caster block: the light direction in floats 5-7.
inline constexpr u32 kCasterLightBlock = ShadowParam::kCasterLightBlock;
// The swing units' technique switch: its own value for rigid models, the option for jointed ones.
inline constexpr u32 kTechniqueSwitch = 1488;
inline constexpr u32 kJointTechnique = 1489;
// The option of the vertex-input switch (ModelParam::kUpdatedVertexSwitch) that reads the swing
// streams; the switch's own value once a swing unit's primitives are drawn.
inline constexpr u32 kSwingVertexInput = 1519;
// A jointed swing model's position normalisation: (1/s, -m/s), then (s, m).
inline constexpr u32 kNormalisationBlock = 566;
// The technique of swaying geometry: its vertex takes the winds' push times the swing stream's
// first component.
inline constexpr u32 kSwayTechnique = 0x5A7E3A73;
} // namespace SwingParam

// The grass system's marks and point map, and the grass passes of both generations. Where another
// subsystem's row holds an index the grass passes would also name, the grass constant takes a free
// index of its own range (an option keeps its name hash); where the object is the same, the grass
// constant is an alias.
namespace GrassParam {
// The marks over a grass draw: float 1 the point marks P, float 2 all marks N, then per mark
// eight (mark, freeze, colour, 0) rows, eight centre rows and eight axis rows.
inline constexpr u32 kMarkBlock = 0x2E3;
inline constexpr u32 kMarkBlockRegisters = 25;
// The point map: float 0 the range, 1-2 the bias, 4-7 the scale, 8-23 the view's matrix.
inline constexpr u32 kPointMapBlock = 0x2EC;
inline constexpr u32 kPointMapBlockRegisters = 6;
// The mark switches: each takes its own value while marks of its kind are listed, else kMarksOff.
inline constexpr u32 kPointMarkSwitch = 0x7A78C943;
inline constexpr u32 kLineMarkSwitch = 0x1300B944;
inline constexpr u32 kMarksOff = 0xDEC2B945;
// The second-generation grass passes: technique passes 0-1 colour, 3-4 light mask, 6-7 point map;
// the second key of the colour pass and of the others; the 8-byte blade vertex (bytes 0-3: the
// position quantised in the block's box and the instance word, bytes 4-7: rotation, brightness,
// scale and height level).
inline constexpr u32 kGrass2Technique = 0xC5357A92;
inline constexpr u32 kGrass2ColourKey = 0xC28E5A94;
inline constexpr u32 kGrass2ShadowKey = 0x172F3A95;
inline constexpr u32 kGrass2Layout = 0xE8A86054;
// Unit constants: AO and light-map scale and offset, the fade group, near clip (8), the light-mask
// blend factor (28).
inline constexpr u32 kUnitBlock = 0x2E5;
inline constexpr u32 kUnitBlockRegisters = 8;
// Per type: translucency (0), specular power (3), base colour (4-7), colour range (8-11).
inline constexpr u32 kTypeColourBlock = 0x2E6;
inline constexpr u32 kTypeColourBlockRegisters = 3;
// Per type: the blade shape rows, or the billboard corners.
inline constexpr u32 kTypeShapeBlock = 0x2E7;
inline constexpr u32 kTypeShapeBlockRegisters = 16;
// Per block: size (0-2) and minimum (4-6) of its box.
inline constexpr u32 kBlockBoxBlock = 0x2EB;
inline constexpr u32 kBlockBoxBlockRegisters = 2;
inline constexpr u32 kAlbedoTexture = 0x3AD;
inline constexpr u32 kMaskTexture = 0x35E;
inline constexpr u32 kNormalTexture = 0x3AE; // 0x34E is the distortion filter's texture
inline constexpr u32 kSecondNormalTexture = 0x350;
// The colour pass's shadow source: the scene's light mask or the point map, in the slot the light
// volumes read the light mask from.
inline constexpr u32 kShadowTexture = LightVolumeParam::kFirstLightTexture;
// Depth test and write, as the materials' default.
inline constexpr u32 kDepthState = 0x1A3;
inline constexpr u32 kRasterState = 0x1BC; // 0x1BB is the frame cache's capture rasterizer
inline constexpr u32 kColourBlend = FilterParam::BlendOpaque;
// The light-mask and point-map blends by shadow kind 0/1 and the first word of the shadow block;
// the materials' shadow technique binds them too (MaterialShadowParam::kBlend).
inline constexpr u32 kShadowBlend[2][2] = {{0x0EAD2186, 0x44F6E192}, {0x7DA44187, 0x37FF819F}};
// The shadow units' parameter block (the point shadow's face block while it casts): word 0 the
// mode the receivers' blends go by.
inline constexpr u32 kShadowParamsBlock = 0x253;
inline constexpr u32 kShadowParamsBlockRegisters = 2;
// Switches with the options the passes take.
inline constexpr u32 kCommonSwitch = 0x948;
inline constexpr u32 kCommonOption = 0x93201949;
inline constexpr u32 kBillboardSwitch = 0x959;
inline constexpr u32 kBladeOption = 0x77AF695A;
inline constexpr u32 kPointSwitch = 0x938;
inline constexpr u32 kWindSwitch = 0x939;
inline constexpr u32 kWindOption = 0x0B89293A;
inline constexpr u32 kSwitch981 = 0x981;
inline constexpr u32 kSwitch984 = 0x984;
inline constexpr u32 kSwitch94D = 0x94D;
inline constexpr u32 kOption94F = 0x52DA194F;
inline constexpr u32 kSwitch94A = 0x94A;
inline constexpr u32 kOption94C = 0x42E3594C;
inline constexpr u32 kSwitch969 = 0x93B;
inline constexpr u32 kModeSwitchA = 0x950; // its own option for render mode 9 exactly
inline constexpr u32 kModeOptionA = 0x40DD3952;
inline constexpr u32 kModeSwitchB = 0x953;
inline constexpr u32 kModeOptionB = 0xED763955;
inline constexpr u32 kSwitch956 = 0x956;
inline constexpr u32 kOption957 = 0x76058957;
inline constexpr u32 kSwitch46E = 0x93C;
// Texture quality 0-2: the switch's own value, then two options.
inline constexpr u32 kQualityOptions[3] = {0xAEE1893D, 0x93BBF93E, 0xA82CC93F};
inline constexpr u32 kQualitySwitch = kQualityOptions[0] & 0xFFFu;
// Colour-pass switches by render-mode bit 1 (set, clear).
inline constexpr u32 kSwitch972 = 0x940;
inline constexpr u32 kOption973 = 0x70841941;
inline constexpr u32 kSwitch96E = 0x942;
inline constexpr u32 kOption96EAlt = 0x39D2494B;
inline constexpr u32 kSwitch52E = 0x946;
inline constexpr u32 kOption52F = 0x5223C52F;
// Shadow source: none, the scene's light mask, the point map.
inline constexpr u32 kShadowSwitch = 0x947;
inline constexpr u32 kShadowLightMask = 0xA6BC794E;
inline constexpr u32 kShadowPointMap = 0x5458A951;
inline constexpr u32 kShadowModeSwitch = 0x954;
inline constexpr u32 kShadowModeAlt = 0x286BB958;
// Mask map on or off.
inline constexpr u32 kMaskSwitch = 0x95B;
inline constexpr u32 kMaskOn = 0x1988295C;
inline constexpr u32 kMaskOff = 0xE4E2C95D;
// Shadow filter by mPCFType 1-5.
inline constexpr u32 kFilterSwitch = 0x686;
inline constexpr u32 kFilterOptions[5] = {0xD48BA688, 0x8121B68B, 0x533CE95F, 0xF868C95E, 0x9868197B};
// A first-generation grass cluster's vertex decoding: its quantisation scale, then its offset.
inline constexpr u32 kClusterBlock = 0x2E4;
inline constexpr u32 kClusterBlockRegisters = 2;
// A first-generation cluster's wind, the four previous corner samples then the four next ones: the
// first generation's shaders take it at the slot the second generation's take their unit block at,
// a block of the same eight registers.
inline constexpr u32 kClusterWindBlock = 0x2E5;
inline constexpr u32 kClusterWindBlockRegisters = 8;
static_assert(kClusterWindBlock == kUnitBlock && kClusterWindBlockRegisters == kUnitBlockRegisters);
// A first-generation unit's constants: AO and light-map scale and offset (0-3), the fade offset,
// scale, begin and end (4-7), near clip (8), the light-mask blend factor (9), the billboard
// pattern, its reciprocal and 0.5 / pattern + 0.5 (12-14).
inline constexpr u32 kFirstCommonBlock = 0x2E8;
inline constexpr u32 kFirstCommonBlockRegisters = 4;
// Per setting: chain blades' positions, normals, width directions and texture coordinates (16 rows
// each); quad blades' four corners and the unit bottom edge.
inline constexpr u32 kBladeTemplateBlock = 0x2E9;
inline constexpr u32 kBladeTemplateBlockRegisters = 64;
// Per setting: translucency, detail normal factor and wrap, specular power (0-3); the first
// colour (4-7); the colour difference (8-11).
inline constexpr u32 kFirstMaterialBlock = 0x2EA;
inline constexpr u32 kFirstMaterialBlockRegisters = 3;
// Per setting: amplification, frequency, wind phase, wind blend.
inline constexpr u32 kActionBlock = 0x2ED;
inline constexpr u32 kActionBlockRegisters = 1;
// The first generation's detail normal map takes the second generation's second normal sampler.
inline constexpr u32 kDetailNormalTexture = kSecondNormalTexture;
// The first generation's passes: technique pass 0 the main pass, 1 the second pass, 2 the point
// map; its compressed cluster vertex (12 bytes): x, y and z in the cluster's quantisation range and
// the blade-template row (chain blades: the vertex 0-7, plus 8 for the second template blade; quad
// blades: the corner 0-3) as offset-binary 16-bit words (the stored word is v - 32768 for v of 0 to
// 65535, as a type-4 layout element writes it), then the rotation about the vertical (over 256
// turns), the scale and the brightness (over 255) and a spare byte.
inline constexpr u32 kClusterTechnique = 0xA93;
inline constexpr u32 kClusterLayout = 0x3C0E1055;
// The first generation's main-pass stage set: its own default the plain set; the point-map set, the
// point-map set of shader mode 0 (two stages of its own), and the plain set with the point-map
// entry of one stage.
inline constexpr u32 kStageSetSwitch = 0x932;
inline constexpr u32 kStageSetPointMap = 0x4B1C6933;
inline constexpr u32 kStageSetPointMapMode0 = 0x9E27D934;
inline constexpr u32 kStageSetPointMapStage = 0x23F58935;
// The first generation's further stages of the main and second pass, each its own default when
// off: shade flag B, camera-facing quads (the default is the fixed quad), billboard swing.
inline constexpr u32 kShadeStageSwitch = 0x926;
inline constexpr u32 kShadeStageOption = 0xC06E2927;
inline constexpr u32 kFacingStageSwitch = 0x928;
inline constexpr u32 kFacingStageOption = 0x5D8A3929;
inline constexpr u32 kSwingStageSwitch = 0x92A;
inline constexpr u32 kSwingStageOption = 0x71E4B92B;
// The first generation's vertex declarations: the compressed (quantised) blade vertex and the plain
// one (float x, y, z and four raw bytes).
inline constexpr u32 kFirstCompLayout = kClusterLayout;
inline constexpr u32 kFirstPlainLayout = 0x9B13E059;
// The first generation's two render-state variants of the main pass (raster states): variant 0 for
// the shader modes that use the point map, variant 1 for the one that does not.
inline constexpr u32 kFirstRasterStates[2] = {429, 430};
} // namespace GrassParam

// The materials' shadow technique.
namespace MaterialShadowParam {
// Its blends by row variant + 2 x mode and column (passes 11 and 12, then 16 and 20). The first
// column is the grass passes' light-mask and point-map blends, whose rows name them.
inline constexpr u32 kBlend[4][2] = {{GrassParam::kShadowBlend[0][0], 0x7E51018B},
                                     {GrassParam::kShadowBlend[1][0], 0x0D58618C},
                                     {GrassParam::kShadowBlend[0][1], 0xD9B3318D},
                                     {GrassParam::kShadowBlend[1][1], 0xAABA5193}};
} // namespace MaterialShadowParam

// The reflective shadow map's indirect lighting passes.
namespace IndirectLightParam {
inline constexpr u32 kTechnique = 0x085F0A78; // passes 0-9
inline constexpr u32 kPositionLayout = LightVolumeParam::kPositionLayout;
inline constexpr u32 kSceneBlock = ShadowParam::kCasterLightBlock; // light direction in floats 5-7
inline constexpr u32 kConstantsBlock = 637;                        // 49 floats: 13 float4
inline constexpr u32 kResetSwitch = LightVolumeParam::kSinglePassSwitch;
// Gather variants by gather type 0-3; the first is the switch itself.
inline constexpr u32 kGatherSwitch = 0xFBF4E6EC; // 1772
inline constexpr u32 kGatherKeys[4] = {0xFBF4E6EC, 0x9783C6ED, 0xF378A6EE, 0x48C446EF};
inline constexpr u32 kSurfaceTexture = LightVolumeParam::kLightTarget0; // the surface data
inline constexpr u32 kMapTexture0 = 0x4D7ED37A;                         // 890
inline constexpr u32 kMapTexture1 = 0x3E77B37B;                         // 891
inline constexpr u32 kIndirectTexture = 0x2323F37C;                     // 892
// The final pass's blend by the scene's set-up: B with its second light accumulation buffer,
// Mode3 when its second mode word is 3.
inline constexpr u32 kFinalBlend = FilterParam::BlendAccumulate;
inline constexpr u32 kFinalBlendB = 625;
inline constexpr u32 kFinalBlendMode3 = 626;
inline constexpr u32 kFinalBlendMode3B = 627;
inline constexpr u32 kDepthTexture = FilterParam::FilterDepthTexture; // the scene's depth
inline constexpr u32 kReducedSurfaceTexture = 0xF0061349;             // 841, in the final pass
// Technique passes: the gather, the reduction, the blurs across (2-4) and back (5-7) by blur size,
// the upsampling of type 0 and of every other type.
inline constexpr u32 kGatherPass = 0;
inline constexpr u32 kReductionPass = 1;
inline constexpr u32 kBlurAcrossPass = 2;
inline constexpr u32 kBlurBackPass = 5;
inline constexpr u32 kUpsamplePass = 8;
inline constexpr u32 kUpsamplePassOther = 9;
} // namespace IndirectLightParam

// The ambient shadow unit's projected box.
namespace AmbientShadowParam {
inline constexpr u32 kTechnique = 0x543D7A9C;
inline constexpr u32 kPositionLayout = 0x507E4067;
inline constexpr u32 kBoxBlock = 781; // 38 floats: 10 float4
inline constexpr u32 kProjectionSwitch = 2609;
inline constexpr u32 kProjectionVariant[2] = {2610, 2611}; // by projection type 0, 1
inline constexpr u32 kShapeSwitch = 2612;
inline constexpr u32 kShapeTexture = 2613;
inline constexpr u32 kShapeHard = 2614; // no texture, no spread
inline constexpr u32 kShapeSpread = 2615;
inline constexpr u32 kShapeMap = 0x02EDC3D1; // 977
// Output blends: blend type 0 by mask group 0-3, then the other blend types by mask group 0-2.
inline constexpr u32 kOutputBlend[4] = {630, 631, 632, 633};
inline constexpr u32 kOutputBlendMixed[3] = {634, 635, 636};
inline constexpr u32 kDepthTexture = FilterParam::FilterDepthTexture; // the scene's depth
} // namespace AmbientShadowParam

// The sky: its two constant blocks, the sprite, star and starry-sky blocks, the technique of the
// scatter maps, dome, stars, sun and moon, the tables it renders and the switches it selects.
namespace SkyParam {
inline constexpr u32 kSkyConstants = 776;       // 44 floats: 11 float4
inline constexpr u32 kFogConstants = 777;       // 28 floats: 7 float4
inline constexpr u32 kSpriteConstants = 778;    // 36 floats: 9 float4
inline constexpr u32 kStarConstants = 779;      // 21 floats: 6 float4
inline constexpr u32 kStarrySkyConstants = 780; // 17 floats: 5 float4
inline constexpr u32 kBlurConstants = FilterParam::kSampleBlock;
inline constexpr u32 kDepthTechnique = 0xA583BA66; // 2662, the utility technique
inline constexpr u32 kSkyTechnique = 0xE530BA9B;   // 2715
inline constexpr u32 kBlurTechnique = FilterParam::kGenericTechnique;
// Passes of the sky technique.
inline constexpr u32 kScatterPass = 0;
inline constexpr u32 kDomePass = 1;
inline constexpr u32 kSunPass = 2;
inline constexpr u32 kMoonPass = 3;
inline constexpr u32 kStarPass = 4;
inline constexpr u32 kStarrySkyPass = 5;
inline constexpr u32 kDepthSwitch = 996;
inline constexpr u32 kDepthRayleigh = 0x550B89F1; // 2545
inline constexpr u32 kDepthMie = 0xDCB839F2;      // 2546
inline constexpr u32 kScatterSwitch = 2560;
inline constexpr u32 kScatterRayleigh = 0x97392A01; // 2561
inline constexpr u32 kScatterMie = 0xB6831A02;      // 2562
inline constexpr u32 kScatterCloud = 0x7EA7DA03;    // 2563
inline constexpr u32 kPhaseSwitch = 2564;
inline constexpr u32 kPhaseRayleigh = 0xAB1BEA05; // 2565
inline constexpr u32 kPhaseMie = 0x6DE34A06;      // 2566
inline constexpr u32 kPhaseCloud = 0xF3777A07;    // 2567
inline constexpr u32 kHorizonSwitch = 2568;
inline constexpr u32 kHorizonPlain = 0xF6A45A09;     // 2569
inline constexpr u32 kHorizonCorrected = 0x788E0A0A; // 2570
inline constexpr u32 kBlurVariant = 1193;
inline constexpr u32 kBlurProgram = FilterParam::FilterProgram;
// Entries by index: the entries' tags (0xF83FF757, 0x0BE9C758) are not handles a draw can find.
inline constexpr u32 kBlurAcross = FilterParam::kBlurHorizontal;
inline constexpr u32 kBlurBack = FilterParam::kBlurVertical;
inline constexpr u32 kRayleighDepthMap = 0x23A7C3CB;   // 971
inline constexpr u32 kMieDepthMap = 0x6329C3CC;        // 972
inline constexpr u32 kRayleighScatterMap = 0x6EDB93CD; // 973
inline constexpr u32 kMieScatterMap = 0x319D33CE;      // 974
inline constexpr u32 kCloudScatterMap = 0x766823CF;    // 975
inline constexpr u32 kStarrySkyMap = 0x367B03D0;       // 976
inline constexpr u32 kSpriteTexture = FilterParam::FilterTexture0;
inline constexpr u32 kDomeLayout = 0xCE69F064;   // 100
inline constexpr u32 kSpriteLayout = 0x9821B065; // 101
inline constexpr u32 kStarLayout = 0x13845066;   // 102
// The sky fog: both distance options on the sky's entry, the diffuse-blend switch off.
inline constexpr u32 kFogDistanceSwitch = 1221;
inline constexpr u32 kFogDistanceSwitchB = 1228;
// Entry 2573: selected for 1221 it records the tag 0x394D3A0D, for 1228 the tag 0x04952A0D.
inline constexpr u32 kFogDistanceSky = 0x3C130A0D;
inline constexpr u32 kFogBlendSwitch = 1201;
// The priority of the sprite and star passes: every bit but the two lowest.
inline constexpr u32 kOverlayPriority = 0x7FFFFFC;
inline constexpr u32 kSkyDrawPass = 13;
} // namespace SkyParam
// The fog units: height and distance fog per object, the fog volume's depth, the colour fog's table
// and the scattering fog's screen passes. Keys are the handles option parameters take.
namespace FogParam {
inline constexpr u32 kVolumeRows = 349; // the volume's world matrix columns 0-2
inline constexpr u32 kTableKeys = FilterParam::ToneCurveKeys;
inline constexpr u32 kConstants = 509;  // FogConstants, 5 float4
inline constexpr u32 kScattering = 677; // ScatteringConstants, 5 float4
inline constexpr u32 kSceneColor = FilterParam::FilterTexture0;
inline constexpr u32 kSceneDepth = FilterParam::FilterDepthTexture;
inline constexpr u32 kTableTexture = 0xEE65332D;                   // 813
inline constexpr u32 kTableTextureB = 0x7449132E;                  // 814
inline constexpr u32 kHeightMapTexture = 0xE710432F;               // 815
inline constexpr u32 kFrontDepthTexture = 0x6166E330;              // 816
inline constexpr u32 kBackDepthTexture = 0x726BD331;               // 817
inline constexpr u32 kSpareTextures[2] = {0x7B747332, 0xA27E3333}; // 818, 819: always empty
inline constexpr u32 kPassVariant = FilterParam::FilterProgram;
inline constexpr u32 kDiffuseBlend = 1201;
inline constexpr u32 kDiffuseBlendOn = 1202;
// Height option keys A and B; each parameter's own entry is its plain key.
inline constexpr u32 kHeightOptionA = 0x4A0DC4B4;        // 1204
inline constexpr u32 kHeightOptionB = 0xD683E4B5;        // 1205
inline constexpr u32 kHeightKeyForm1 = 0x805264B6;       // 1206
inline constexpr u32 kHeightKeyForm2 = 0xE05F34B7;       // 1207
inline constexpr u32 kHeightKeyNoVolume = 0x8A91E4B8;    // 1208
inline constexpr u32 kHeightKeyVolume = 0xAB9514B9;      // 1209
inline constexpr u32 kHeightKeyVolumeBacks = 0x1B2264BB; // 1211
// The distance-type option: its own entry is the key of types 0 and 7 up; then types 1-6.
inline constexpr u32 kDistanceType = 0x25F1B4BD; // 1213
inline constexpr u32 kDistanceTypeKeys[6] = {0xF94A94BE, 0xF73624BF, 0xF6E874C0,
                                             0x4CDD94C3, 0xB85E74C1, 0xB3DDE4C2}; // 1214-1219
// Distance options A and B; entry 1221 of option A is no fog.
inline constexpr u32 kDistanceOptionA = 0x055E34C5; // 1221
inline constexpr u32 kDistanceOptionB = 0x388624CC; // 1228
// Keys A then B: constant colour (range based, plain), curve colour of type 4 (range, plain),
// curve colour of the other types (range, plain).
inline constexpr u32 kDistanceKeysA[6] = {0x16C024C6, 0x6B37D4C7, 0x2E4234CA,
                                          0x72E314CB, 0x19E3D4C8, 0x311544C9}; // 1222-1227
inline constexpr u32 kDistanceKeysB[6] = {0x5095A4CE, 0xE97724CF, 0x961754D2,
                                          0xF5A4A4D3, 0x2C23D4D0, 0x2F1C54D1}; // 1230-1235
// Entries of the pass variant: the colour fog's blended screen pass, its pass over the copy, the
// table's curve lines.
inline constexpr u32 kColorScreenBlended = 1236;
inline constexpr u32 kColorScreenCopy = 1237;
inline constexpr u32 kColorTableLine = 1238;
// The scattering fog's per-object entries of options A and B, and its screen variants: one step
// from the copy, the first of two steps (plain or encoded target, legacy) and the second.
inline constexpr u32 kScatterObjectA = 2023;
inline constexpr u32 kScatterObjectB = 2024;
inline constexpr u32 kScatterFirstStep = 2025;
inline constexpr u32 kScatterFirstStepEncoded = 2026;
inline constexpr u32 kScatterSecondStep = 2027;
inline constexpr u32 kScatterSingleStep = 2028;
// The volume's draws: lighting off, the plain vertex input.
inline constexpr u32 kVolumeLighting = 1244;
inline constexpr u32 kVolumeLightingOff = 1245;
inline constexpr u32 kVolumeVertexInput = ModelParam::kUpdatedVertexSwitch;
inline constexpr u32 kScreenTechnique = FilterParam::kGenericTechnique;
inline constexpr u32 kSurfaceTechnique = 0x25FCFA79; // 2681
inline constexpr u32 kModelTechnique = 0xD9F30A7D;   // 2685
inline constexpr u32 kSurfaceLayout = 0xA7D7D036;    // 54: positions
inline constexpr u32 kScreenLayout = FilterParam::kQuadLayout;
inline constexpr u32 kTableLayout = 0x43DAD008; // 8
// The volume's depth passes: the farthest back face (depth cleared to 0), the nearest front face.
inline constexpr u32 kBackDepthState = 420;
inline constexpr u32 kFrontDepthState = 423;
inline constexpr u32 kBackFaceRaster = 431;
inline constexpr u32 kFrontFaceRaster = 432;
// Blends: R lays the fog over the picture, Q is the first of the scattering fog's two steps; the
// table writes one channel at a time (red, green, blue, alpha).
inline constexpr u32 kBlendOverlay = 368;
inline constexpr u32 kBlendFirstStep = 369;
inline constexpr u32 kBlendWriteChannel[4] = {405, 406, 407, 408};
} // namespace FogParam
// The water unit's surface: the grid's input layout, the world rows a model surface takes and its
// lighting switch.
namespace WaterParam {
inline constexpr u32 kWorldRows = 349;            // columns 0-2 of the world matrix
inline constexpr u32 kSurfaceLayout = 0x4052104A; // 74: WaterGridVertex
inline constexpr u32 kLightingSwitch = 1244;
inline constexpr u32 kLightingOff = 1245;
// Constant blocks: the waves, the place fog, one side's caustics, the cascade (in the shadow pass)
// or shadow fog colour (on the surface), the surface's scales, viewport and Fresnel terms.
inline constexpr u32 kWaveBlock = 697;     // 31 floats: 8 float4
inline constexpr u32 kPlaceFogBlock = 700; // 6 floats: 2 float4
inline constexpr u32 kCausticsBlock = 701; // 30 floats: 8 float4
inline constexpr u32 kCascadeBlock = 703;  // 5 floats: 2 float4
inline constexpr u32 kSurfaceBlock = 705;  // 16 floats: 4 float4
inline constexpr u32 kFogBlock = FogParam::kConstants;
inline constexpr u32 kCausticsSwitch = 2244;
inline constexpr u32 kCausticsOff = 2245;
// The blur: the filter's five-tap Gaussian rounds over a quad of clip x, y, texture u, v and colour.
inline constexpr u32 kBlurBlock = FilterParam::kSampleBlock;
inline constexpr u32 kBlurSampler = FilterParam::FilterSamplerState;
inline constexpr u32 kBlurPointSampler = FilterParam::kPointSampler;
inline constexpr u32 kBlurProgram = FilterParam::FilterProgram;
// Entries by index: the entries' tags (0xF83FF757, 0x0BE9C758) are not handles a draw can find.
inline constexpr u32 kBlurAcross = FilterParam::kBlurHorizontal;
inline constexpr u32 kBlurBack = FilterParam::kBlurVertical;
inline constexpr u32 kBlurSource = FilterParam::FilterTexture0;
inline constexpr u32 kBlurTechnique = FilterParam::kGenericTechnique;
inline constexpr u32 kBlurLayout = 0x6C35B003; // 3: x, y, u, v, colour word
// The shadow pass: what the scene's shadow unit leaves, the light-space render of the surface
// sampling its map, and the screen pass with its cascade switch.
inline constexpr u32 kShadowMap = ShadowParam::ShadowMapTexture;
inline constexpr u32 kShadowInfo = ShadowParam::kShadowInfoBlock;        // mode, cascade count
inline constexpr u32 kShadowMatrices = ShadowParam::ShadowReceiverBlock; // from float 12: 3 matrices
inline constexpr u32 kLightSpaceShadowMap = 928;
inline constexpr u32 kWaterTechnique = 0x2D87EA8D; // 2701
inline constexpr u32 kLightSpacePass = 2;
inline constexpr u32 kScreenShadowTechnique = 0x66F2AA75; // 2677
inline constexpr u32 kPartSwitch = LightVolumeParam::kPartSwitch;
inline constexpr u32 kReceiveSwitch = LightVolumeParam::kShadowSwitch;
inline constexpr u32 kReceiveOn = LightVolumeParam::kShadowOn;
inline constexpr u32 kCascadeSwitch = 1694;
inline constexpr u32 kCascadeAtlas = 2278;  // several cascades in one atlas
inline constexpr u32 kCascadeSingle = 2279; // one map
inline constexpr u32 kCascadeSoft = 2280;   // shadow modes above 1
// Render states: opaque, no depth or depth tested and written, the filter raster.
inline constexpr u32 kOpaqueBlend = FilterParam::BlendOpaque;
inline constexpr u32 kDepthOff = FilterParam::FilterDepthState;
inline constexpr u32 kDepthTestWrite = 419;
inline constexpr u32 kRaster = FilterParam::kRasterizer;
// The ripple pass: quads splatted into the height map, then a filter pass into the normal map.
inline constexpr u32 kRippleLayout = 0xC463C04B; // 75: WaterRippleVertex
inline constexpr u32 kRipplePass = 3;
inline constexpr u32 kRippleBlock = 704;    // 20 floats: height, detail scale, 1 / texture size, matrix
inline constexpr u32 kRippleMipBlock = 448; // 5 floats
inline constexpr u32 kRippleTexture = FilterParam::FilterTexture0;
inline constexpr u32 kRippleNormalEntry = 2285; // of FilterParam::FilterProgram
inline constexpr u32 kRippleNormalTag = 0x148DF8ED;
inline constexpr u32 kRippleMipOutput = 0xE8A143EB; // 1003, the mip chain's level draws
// The depth pass: the surface alone, wind sway on or off, opaque with depth tested and written.
inline constexpr u32 kDepthPass = 1;
inline constexpr u32 kWindSwitch = 2266;
inline constexpr u32 kWindOn = 2268;
inline constexpr u32 kWindOff = kWindSwitch; // its own default
// The caustics rectangle over the scene: the filter technique's caustics program, added blend.
inline constexpr u32 kCausticsEntry = 2246; // of FilterParam::FilterProgram
inline constexpr u32 kCausticsBlend = 376;
inline constexpr u32 kCausticsTexture = 922;
// What the reflection and refraction passes bind for the scene they draw: the water depth (in the
// slot the light-space shadow map takes in the shadow pass) and the clip against it.
inline constexpr u32 kDepthTexture = 928;
inline constexpr u32 kDepthClipSwitch = 1460;
inline constexpr u32 kDepthClipOn = 2274;
// The surface draw: the detail block, the place flag (a u32 word), the bubble block and the shadow
// fog colour (in the cascade block's slot).
inline constexpr u32 kDetailBlock = 699;    // 8 floats: 2 float4
inline constexpr u32 kPlaceFlagBlock = 698; // 1 word
inline constexpr u32 kBubbleBlock = 702;    // 24 floats: 6 float4
inline constexpr u32 kShadowFogBlock = kCascadeBlock;
// Its textures: the refraction source, the 2D and cube reflection sources, the detail maps, the
// bubble textures, the screen shadow mask, the ripple normal map and the bubble wave surface (the
// caustics texture and the scene depth in kCausticsTexture and kDepthTexture).
inline constexpr u32 kRefractionTexture = 917;
inline constexpr u32 kReflectionTexture = 918;
inline constexpr u32 kEnvCubeTexture = 919;
inline constexpr u32 kDetailTexture = 920;
inline constexpr u32 kDetailTexture2 = 921;
inline constexpr u32 kBubbleTexture = 923;
inline constexpr u32 kBubbleTexture2 = 924;
inline constexpr u32 kBubbleMaskTexture = 925;
inline constexpr u32 kShadowTexture = 926;
inline constexpr u32 kRippleMapTexture = 927;
inline constexpr u32 kWaveSurfaceTexture = 929;
// Its switches (a switch set to itself is its default) and their entries.
inline constexpr u32 kWindBubbles = 2269; // of kWindSwitch, with the wave surface bound
inline constexpr u32 kModelSwitch = 2227;
inline constexpr u32 kModelOn = 2228;
inline constexpr u32 kModelSwitch2 = 2229;
inline constexpr u32 kModelOn2 = 2230;
inline constexpr u32 kAccumulationSwitch = 1326;
inline constexpr u32 kDeferredSwitch = 1325;
inline constexpr u32 kWaveSurfaceSwitch = 2256;
inline constexpr u32 kWaveSurfaceOn = 2257;
inline constexpr u32 kDetailSwitch = 2240; // its default: no detail
inline constexpr u32 kDetailOne = 2241;
inline constexpr u32 kDetailTwo = 2242;
inline constexpr u32 kDetailCoordSwitch = 2234;
inline constexpr u32 kDetailCoordPlane = 2235;
inline constexpr u32 kDetailCoordOther = 2236;
inline constexpr u32 kReflectionSwitch = 2247;
inline constexpr u32 kReflectionNone = 2248;
inline constexpr u32 kRefractionSwitch = 2249; // its default: the refraction map
inline constexpr u32 kRefractionScene = 2250;
inline constexpr u32 kRefractionOcean = 2251;
inline constexpr u32 kShadowSwitch = 2262;
inline constexpr u32 kShadowNone = 2263;
inline constexpr u32 kVolumeBlendSwitch = 2264;
inline constexpr u32 kVolumeBlendOff = 2265;
inline constexpr u32 kBubbleSwitch = 2258;  // its default: no bubbles
inline constexpr u32 kBubbleLayered = 2259; // mode 2
inline constexpr u32 kBubbleFlat = 2260;    // mode 0
inline constexpr u32 kBubbleOther = 2261;
inline constexpr u32 kBubbleCoordSwitch = 2252;
inline constexpr u32 kBubbleCoordPlane = 2253;
inline constexpr u32 kBubbleCoordOther = 2254;
inline constexpr u32 kRippleSwitch = 2237; // its default: ripples projected from above
inline constexpr u32 kRippleCamera = 2238;
inline constexpr u32 kRippleNone = 2239;
// Render states of the scene copy, the surface and the mask.
inline constexpr u32 kSceneCopyBlend = 390;
inline constexpr u32 kDepthTest = 421;
inline constexpr u32 kSurfaceBlend = 370;
inline constexpr u32 kSurfaceRaster = 443;
} // namespace WaterParam

// The 2D effect's render-target maps: the underlay quad and the normal conversion are screen quads
// of the render system's copy output, then each map's mip chain is rebuilt.
namespace Effect2DParam {
inline constexpr u32 kCopyOutput = ModelParam::kNormalResolveSampler; // 996: its own entry, the plain copy
inline constexpr u32 kSourceTexture = FilterParam::FilterTexture0; // the underlay or the normal work target
// By normal mode 1-4, then every other mode (998-1002).
inline constexpr u32 kNormalConversion[5] = {0xE33ED3E6, 0xBFE113E7, 0xFB82F3E8, 0xD4A943E9, 0x104CE3EA};
inline constexpr u32 kNormalBlock = 449;                        // word 0: the normal parameter
inline constexpr u32 kMipBlock = WaterParam::kRippleMipBlock;   // five floats
inline constexpr u32 kMipOutput = WaterParam::kRippleMipOutput; // the level draws' output entry
} // namespace Effect2DParam

// The screen-space view and the texture blend. The view's anti-aliasing and depth-to-alpha passes
// are programs of the filters' technique over the filters' quad: the anti-aliasing reads the
// "TempColor" copy, the alpha pass the view's depth (its variant 17 alone, 18 after the
// anti-aliasing, which has already written the colour).
namespace ScreenViewParam {
inline constexpr u32 kTechnique = FilterParam::kGenericTechnique;
inline constexpr u32 kProgram = FilterParam::FilterProgram;
inline constexpr u32 kFxaaProgram = 2660;
inline constexpr u32 kDepthAlphaProgram = 2659;     // variant 17
inline constexpr u32 kDepthAlphaFxaaProgram = 2658; // variant 18
inline constexpr u32 kSourceTexture = FilterParam::FilterTexture0;
inline constexpr u32 kDepthTexture = FilterParam::FilterDepthTexture;
inline constexpr u32 kQuadLayout = FilterParam::kQuadLayout;
// Opaque with a white factor, no depth, the filters' raster.
inline constexpr u32 kBlend = FilterParam::BlendOpaque;
inline constexpr u32 kBlendFactor = 0xFFFFFFFF;
// The depth-to-alpha pass writes alpha alone, so the picture under it stays.
inline constexpr u32 kDepthAlphaBlend = FogParam::kBlendWriteChannel[3];
inline constexpr u32 kDepthState = FilterParam::FilterDepthState;
inline constexpr u32 kRaster = FilterParam::kRasterizer;
// The texture blend: its technique, whose kind switch keeps its own default for 2D sources and
// takes the cube entry for cube maps; two sources of each kind; the blend factor and the level
// (one float4 each, the value in x); its quad of clip x, y, texture u, v and a cube direction.
inline constexpr u32 kBlendTechnique = 0x5B1E0A9D; // 2717
inline constexpr u32 kBlendKind = 1159;
inline constexpr u32 kBlendKindCube = 2661;
inline constexpr u32 kBlendSource0 = 981;
inline constexpr u32 kBlendSource1 = 979;
inline constexpr u32 kBlendCubeSource0 = 978;
inline constexpr u32 kBlendCubeSource1 = 969;
inline constexpr u32 kBlendFactorBlock = 789;
inline constexpr u32 kBlendLevelBlock = 783;
inline constexpr u32 kBlendLayout = 0x7B1E506F; // 111
} // namespace ScreenViewParam
// The environment maps: the cube map's face quads, its rotated blur and two-cube blend (passes of
// one technique), and the paraboloid pair the dual-paraboloid map renders and turns into a cube.
namespace EnvMapParam {
inline constexpr u32 kCubeTechnique = 0x54624A89; // 2697
inline constexpr u32 kBlurPass = 0;
inline constexpr u32 kBlendPass = 1;
inline constexpr u32 kFaceLayout = 0x50217048; // 72: clip x, y and the cube direction
// Floats 0-2 the turned up vector, 3 the spread, 4 the power, 5 the level, 6 the blend factor.
inline constexpr u32 kCubeBlock = 681;
inline constexpr u32 kCubeTexture = FilterParam::kCubeTexture; // the blurred source or the older cube
inline constexpr u32 kNewerCubeTexture = 910;
inline constexpr u32 kBlurClearBlock = WaterParam::kRippleMipBlock; // five floats, cleared
inline constexpr u32 kCopyMipOutput = WaterParam::kRippleMipOutput; // the copy back into a level
// The paraboloid renders: the units' projection switch, the depth mapping, the scene variant.
inline constexpr u32 kProjectionSwitch = 986;
inline constexpr u32 kParaboloidProjection = 1726;
inline constexpr u32 kParaboloidProjectionTag = 0x9A3EB6BE;
inline constexpr u32 kParaboloidDepthBlock = 619; // f / (f - n), -n f / (f - n)
inline constexpr u32 kSceneSwitch = LightVolumeParam::kAlternateSwitch;
inline constexpr u32 kSceneParaboloid = 1753;
inline constexpr u32 kSceneParaboloidTag = 0x576AC6D9;
// The conversion into the cube: both maps, the view's columns in the view block.
inline constexpr u32 kParaboloidTechnique = 0x3D37BA76;  // 2678
inline constexpr u32 kParaboloidFaceLayout = 0xB4229040; // 64
inline constexpr u32 kUpperMapTexture = 885;
inline constexpr u32 kLowerMapTexture = 886;
} // namespace EnvMapParam
// The planar reflection map and the mirror: the filters' generic technique for their separable
// blur, the mirror surface's technique with its view-projection block, sampler, states and switch,
// and the six planes that bound the mirror's reflected volume (in the frustum block).
namespace ReflectionParam {
inline constexpr u32 kBlurTechnique = FilterParam::kGenericTechnique;
// The blur block: float4 0 the source rectangle, 1 + i the tap offsets, 12 + i the weights.
inline constexpr u32 kBlurBlock = FilterParam::kSampleBlock;
inline constexpr u32 kBlurSampler = FilterParam::FilterSamplerState;
inline constexpr u32 kBlurPointSampler = FilterParam::kPointSampler;
inline constexpr u32 kBlurFilterVariant = FilterParam::kFilterVariant;
inline constexpr u32 kBlurProgram = FilterParam::FilterProgram;
inline constexpr u32 kBlurAcross = FilterParam::kBlurHorizontal;
inline constexpr u32 kBlurDown = FilterParam::kBlurVertical;
inline constexpr u32 kBlurSource = FilterParam::FilterTexture0;
inline constexpr u32 kBlurLayout = FogParam::kTableLayout; // 8: x, y, u, v, colour word
inline constexpr u32 kClipPlanes = FilterParam::FrustumPlanes;
inline constexpr u32 kMirrorTechnique = 0x052FAA9F; // 2719
inline constexpr u32 kMirrorBlock = 784;            // the mirror's view-projection: 4 float4
inline constexpr u32 kMirrorSampler = 536;
inline constexpr u32 kMirrorSamplerLinear = FilterParam::kLinearSampler;
inline constexpr u32 kMirrorLayout = FogParam::kSurfaceLayout; // 54
inline constexpr u32 kMirrorBlend = FilterParam::BlendOpaque;
inline constexpr u32 kMirrorDepth = GrassParam::kDepthState; // tested and written
inline constexpr u32 kMirrorRaster = 442;
inline constexpr u32 kMirrorSurfaceSwitch = 2631; // selected to itself: the plain surface
} // namespace ReflectionParam
// The GPU particle draws: their techniques, vertex layouts, blocks, textures and render-state
// switches. A switch's options follow it (the draws select switch + k). Switches whose own indices
// the grass passes or the shadow receivers hold take free indices of the option range, with their
// options after them; the record's texture is the first texture, as the primitive batches'.
namespace GpuParticleParam {
inline constexpr u32 kArenaTechnique = 0xA90; // points, quads, lines and ribbons
inline constexpr u32 kNodeTechnique = 0xA8F;
// The layouts of GpuParticleVertex (points and quads), GpuLineVertex, GpuRibbonVertex and
// GpuNodeVertex.
inline constexpr u32 kQuadLayout = 0x5C7A104E;
inline constexpr u32 kLineLayout = 0xB3E2904F;
inline constexpr u32 kRibbonLayout = 0x2A6D5050;
inline constexpr u32 kNodeLayout = 0x91F4306D;

// Near start and end, far start and end.
inline constexpr u32 kDepthBlendBlock = 735;
inline constexpr u32 kDepthBlendBlockRegisters = 1;
// The record's texture width, height and reciprocals, the pattern origin and three values.
inline constexpr u32 kTextureBlock = 736;
inline constexpr u32 kTextureBlockRegisters = 3;
// The colour filter's weights, a spare word, values A and B (or A again) and the mode.
inline constexpr u32 kFilterBlock = 737;
inline constexpr u32 kFilterBlockRegisters = 2;
// The node matrix, four points, values P, Q, R and a spare word, four extents, four colours.
inline constexpr u32 kNodeBlock = 785;
inline constexpr u32 kNodeBlockRegisters = 17;
// The node texture's width, height and reciprocals, its rectangle, three values and one more.
inline constexpr u32 kNodeTextureBlock = 786;
inline constexpr u32 kNodeTextureBlockRegisters = 3;

inline constexpr u32 kTexture = FilterParam::FilterTexture0;
// The draw context's scene texture and second particle texture (cDraw::sceneTexture).
inline constexpr u32 kSceneTexture = 797;
inline constexpr u32 kSecondTexture = 798;
// The node texture's sampler: its own default, + 1 with draw-flag bit 2.
inline constexpr u32 kNodeSampler = 787;

// The arena kinds' switches (+ k: the option the draws select).
inline constexpr u32 kShapeState = 0x91C;        // points; + 1 quads, + 2 lines, + 3 ribbons
inline constexpr u32 kStateB = 0x920;            // + 1
inline constexpr u32 kTextureState = 0x922;      // + 1 none, + 2 texture, + 3 ribbon texture
inline constexpr u32 kFilterFlagState = 0x90B;   // + 1 none, + 2 / + 3 by draw-flag bit 2
inline constexpr u32 kFlag18State = 0x90F;       // + 1 / + 2 by draw-flag bit 18 clear / set
inline constexpr u32 kFlag8State = 0x92D;        // + 1 / + 2 by draw-flag bit 8 clear / set
inline constexpr u32 kFogState = 0x912;          // + 1-3 by blend class
inline constexpr u32 kFogStateB = 0x916;         // + 1 blend class 1
inline constexpr u32 kQuadState = 0x936;         // + 1 points and quads
inline constexpr u32 kColourFilterState = 0x918; // + 1 mode 0, + 2 negative, + 3 positive
// The node kind's switches.
inline constexpr u32 kNodeExtraState = 0x9E0; // + 1 with the extra state
inline constexpr u32 kNodeModeAState = 0x9E2; // + 1 + mode A (0-1)
inline constexpr u32 kNodeModeBState = 0x9E5; // + mode B (0-4)
inline constexpr u32 kNodeTexStateA = 0x9EA;  // + 1 with a texture
inline constexpr u32 kNodeTexStateB = 0x9EC;  // + 1 with a texture
inline constexpr u32 kNodeModeCState = 0x9EE; // + mode C (0-2)
inline constexpr u32 kNodeStateC = 0xA60;     // + 1
} // namespace GpuParticleParam

// The light shaft: its volume drawn in pass 16 as a triangle list of positions, one block of
// sixteen float4 (cookie matrix, position, direction, decay, colour, face planes, eye distances),
// the cookie in the filters' first texture and the scene's second light texture beside it.
namespace LightShaftParam {
inline constexpr u32 kTechnique = 0x66677A91;    // 2705
inline constexpr u32 kVolumeLayout = 0x1AF65051; // 81: x, y, z
inline constexpr u32 kConstants = 738;
inline constexpr u32 kConstantRegisters = 16;
inline constexpr u32 kCookieTexture = FilterParam::FilterTexture0;
inline constexpr u32 kSceneLightTexture = FilterParam::FilterDepthTexture;
inline constexpr u32 kPass = 16;
} // namespace LightShaftParam

// The heat haze: one technique whose passes are its variants (0 the haze over the scene, 1 the
// section mask, 2 the heat depth of a model), quads of x, y, z, u, v, four blocks, four textures,
// and switches that are off at their own default. The refraction blur is the filters' five taps.
namespace MirageParam {
inline constexpr u32 kTechnique = 2713;
inline constexpr u32 kMainPass = 0;
inline constexpr u32 kSectionPass = 1;
inline constexpr u32 kHeatDepthPass = 2;
inline constexpr u32 kQuadLayout = FogParam::kTableLayout;  // 8: x, y, z, u, v
inline constexpr u32 kRangeBlock = 750;                     // near, far, the four altitudes: 2 float4
inline constexpr u32 kRefractionBlock = 751;                // refraction constant, heat height: 1 float4
inline constexpr u32 kNoiseBlock = 752;                     // offset x, y, z, scale, bias: 2 float4
inline constexpr u32 kDepthBlendBlock = 753;                // depth: 1 float4
inline constexpr u32 kWorldBlock = ModelParam::kWorldBlock; // the heat model's rows, transposed
inline constexpr u32 kDepthTexture = 964;
inline constexpr u32 kSceneTexture = 965;
inline constexpr u32 kRefractionTexture = 966;
inline constexpr u32 kNoiseTexture = 967;
inline constexpr u32 kRefractionSwitch = 1150;
inline constexpr u32 kRefractionOn = 2600;
inline constexpr u32 kRefractionMapSwitch = 1151;
inline constexpr u32 kRefractionMapOn = 2601;
inline constexpr u32 kNoiseSwitch = 1152;
inline constexpr u32 kNoiseOn = 2602;
inline constexpr u32 kDepthBlendSwitch = 1153;
inline constexpr u32 kDepthBlendOn = 2603;
inline constexpr u32 kSpareSwitch = 1154; // always off
inline constexpr u32 kDepthSourceSwitch = 1155;
inline constexpr u32 kDepthSourceOn = 2604; // the section depth rather than the heat depth
inline constexpr u32 kSectionSwitch = 1156;
inline constexpr u32 kSectionOn = 2605;
inline constexpr u32 kHeatDepthSwitch = 1157;
inline constexpr u32 kHeatDepthOn = 2606;
// Render states: blend preset 0 with a white factor, the projector's full-screen raster, the
// haze's depth test without writes, the section's test and write.
inline constexpr u32 kBlend = FilterParam::BlendOpaque;
inline constexpr u32 kBlendFactor = 0xFFFFFFFF;
inline constexpr u32 kFullScreenRaster = 434;
inline constexpr u32 kDepthState = 421;
inline constexpr u32 kSectionDepthState = 419;
// The blur of the refraction map.
inline constexpr u32 kBlurFilterShader = 5;
inline constexpr u32 kBlurLayout = 0x6C35B003; // 3: x, y, u, v, colour word
} // namespace MirageParam
// The image-space capture: its technique's two variants (front, then the far side), the view
// constants it rewrites, the rigid world rows and the model switches it selects per target and
// primitive. The skinned options go by vertex kind: 1, 2, 3 and 4, 5 and up.
namespace ImageSpaceCaptureParam {
inline constexpr u32 kTechnique = 0xEE2DAA98; // 2712
inline constexpr u32 kFrontVariant = 0;
inline constexpr u32 kBackVariant = 1;
inline constexpr u32 kViewProjectionAt = 0; // floats of the view block
inline constexpr u32 kDepthAxisAt = 128;
inline constexpr u32 kWorldBlock = 349; // three rows: the transposed world matrix
inline constexpr u32 kTechniqueSwitch = 1244;
inline constexpr u32 kRigidTechnique = 1245;
inline constexpr u32 kRigidTechniqueTag = 0xD3D374DD;
inline constexpr u32 kSkinnedTechnique[4] = {1246, 1247, 1249, 1251};
inline constexpr u32 kSkinnedTechniqueTag[4] = {0xF68AC4DE, 0x772314DF, 0x21D7B4E1, 0x8A4804E3};
inline constexpr u32 kLayoutSwitch = 1252;
inline constexpr u32 kSkinnedLayout[4] = {1254, 1255, 1257, 1259};
inline constexpr u32 kSkinnedLayoutTag[4] = {0xC2EFC4E6, 0x434614E7, 0x217704E9, 0x8AE8B4EB};
} // namespace ImageSpaceCaptureParam
// The soft body's simulation: one technique whose passes are the frame's steps, the blocks they
// share, the four source textures and the collision inputs, the particle quad's layout, and the
// skinning switches the capture also selects.
namespace SoftBodyParam {
inline constexpr u32 kTechnique = 0xEE2DAA98; // 2712
inline constexpr u32 kApproxScrPass = 0;
inline constexpr u32 kSkinPass = 3;
inline constexpr u32 kDisplayStatePass = 5;
inline constexpr u32 kCopyPass = 9;
inline constexpr u32 kInitPass = 11;
inline constexpr u32 kConstraintPass = 15;
inline constexpr u32 kImageSpaceCollisionPass = 17;
inline constexpr u32 kCollisionPass = 19;
inline constexpr u32 kIntegratePass = 21;
inline constexpr u32 kWorldBlock = ImageSpaceCaptureParam::kWorldBlock; // three rows
inline constexpr u32 kPhysicsBlock = 765;                               // 9 floats
inline constexpr u32 kWindBlock = 766;                                  // 28 floats
inline constexpr u32 kPointWindBlock = 767;                             // 16 float4
inline constexpr u32 kIterationBlock = 768;                             // 3 floats
inline constexpr u32 kTextureSizeBlock = 769;                           // 5 floats
inline constexpr u32 kCollisionBlock = 770;                             // 20 floats
inline constexpr u32 kMatrixBlock = 772;                                // 12 float4
inline constexpr u32 kCameraBlock = 773;                                // 131 floats
inline constexpr u32 kDisplayBlock = 774;                               // 2 floats
inline constexpr u32 kSource[4] = {949, 950, 951, 952};
inline constexpr u32 kSphereTexture = 956;
inline constexpr u32 kTriangleTexture = 957;
inline constexpr u32 kBoxTexture = 958;
inline constexpr u32 kSpareTexture = 959; // never filled
inline constexpr u32 kCapsuleTexture = 960;
inline constexpr u32 kApproxScrTexture = 961;
inline constexpr u32 kDepthNormTexture[2] = {962, 963};
inline constexpr u32 kQuadLayout = 0xCC1FE05C; // four (x, y), stride 8
inline constexpr u32 kSkinSwitch = ImageSpaceCaptureParam::kTechniqueSwitch;
inline constexpr u32 kUnskinned = ImageSpaceCaptureParam::kRigidTechnique;
inline constexpr u32 kSkinWeighted = ImageSpaceCaptureParam::kSkinnedTechnique[2];
inline constexpr u32 kSkinEightWeights = ImageSpaceCaptureParam::kSkinnedTechnique[3];
inline constexpr u32 kInputSwitch = ImageSpaceCaptureParam::kLayoutSwitch;
inline constexpr u32 kInputWeighted = ImageSpaceCaptureParam::kSkinnedLayout[2];
inline constexpr u32 kInputEightWeights = ImageSpaceCaptureParam::kSkinnedLayout[3];
inline constexpr u32 kResetSwitch = 1518;
} // namespace SoftBodyParam

// A model drawn through its soft body: a simulated primitive takes a second stream with its
// vertices' particles, the reference joint's columns with the state texture's size, the newest
// particle state (and in the motion blur the one before) and the particle variant of the
// updated-vertex switch.
namespace SoftBodyDrawParam {
// Its row lies at kVertexLayoutRow under the handle's name hash (the handle's own index is taken).
inline constexpr u32 kVertexLayout = 0x3A155012;
inline constexpr u32 kVertexLayoutRow = 19;
inline constexpr u32 kVertexStream = 1;
inline constexpr u32 kReferenceBlock = 571; // three columns, then (-, 32, rows, -)
inline constexpr u32 kStateTexture = 870;
inline constexpr u32 kPreviousStateTexture = 872;
inline constexpr u32 kVertexSwitch = ModelParam::kUpdatedVertexSwitch; // 1518
inline constexpr u32 kVertexOn = 1521;
inline constexpr u32 kVertexOnTag = 0x72E5C5F1;
inline constexpr u32 kMotionBlurSwitch = 1596;
inline constexpr u32 kMotionBlurOn = 1597;
inline constexpr u32 kMotionBlurOnTag = 0x941DC63D;
} // namespace SoftBodyDrawParam

// The constants above with their package rows, for the test that reads the table:
//   X(constant, kind, slots, count)
// kind: Block (count: float4 registers), Function, Texture, Sampler, Blend, DepthStencil, Rasterizer,
// Technique, Layout, or
// Tag (count: the switch whose tag the constant is). `slots` consecutive indices from the constant's
// (the light and cascade slots). A constant above 0xFFF is a handle: its row has that name hash.
#define SHADER_PARAM_ROWS(X)                                                                                 \
    X(ModelParam::kInverseWorldBlock, Block, 1, 7)                                                           \
    X(ModelParam::kSkinningSmallA, Function, 1, 0)                                                           \
    X(ModelParam::kSkinningSmallB, Function, 1, 0)                                                           \
    X(ModelParam::kSkinningLargeA, Function, 1, 0)                                                           \
    X(ModelParam::kJointAttributeSwitch, Function, 1, 0)                                                     \
    X(ModelParam::kJointAttributeOn, Function, 1, 0)                                                         \
    X(ModelParam::kJointAttributeTexture, Texture, 1, 0)                                                     \
    X(ModelParam::kMorphBlock, Block, 1, 1)                                                                  \
    X(ModelParam::kJointZeroBlock, Block, 1, 7)                                                              \
    X(ModelParam::kUpdatedVertexSwitch, Function, 1, 0)                                                      \
    X(ModelParam::kUpdatedVertexOn, Function, 1, 0)                                                          \
    X(ModelParam::kUpdatePositionTexture, Texture, 1, 0)                                                     \
    X(ModelParam::kUpdateNormalTexture, Texture, 1, 0)                                                       \
    X(ModelParam::kUpdateSecondTexture, Texture, 1, 0)                                                       \
    X(ModelParam::kPaletteBlock, Block, 1, ModelParam::kPaletteRegisters)                                    \
    X(ModelParam::kSpecularBlock, Block, 1, 1)                                                               \
    X(ModelParam::kSkinnedLayout, Layout, 1, 0)                                                              \
    X(ModelParam::kUpdateStreamLayout, Layout, 1, 0)                                                         \
    X(ModelParam::kNormalUpdateLayout, Layout, 1, 0)                                                         \
    X(ModelParam::kVertexUpdateTechnique, Technique, 1, 0)                                                   \
    X(ModelParam::kNormalUpdateOptions[0], Function, 3, 0)                                                   \
    X(ModelParam::kNormalResolveSampler, Function, 1, 0)                                                     \
    X(LightParam::kLightFunction, Function, LightParam::kSlotCount, 0)                                       \
    X(LightParam::kLightConstants, Block, LightParam::kSlotCount, LightParam::kConstantRegisters)            \
    X(LightParam::kHybridFunction, Function, LightParam::kSlotCount, 0)                                      \
    X(LightParam::kHybridConstants, Block, LightParam::kSlotCount, LightParam::kConstantRegisters)           \
    X(LightParam::kProjectionTexture, Texture, LightParam::kSlotCount, 0)                                    \
    X(LightParam::kProjectionCube, Texture, LightParam::kSlotCount, 0)                                       \
    X(LightParam::kInfiniteKey[0], Function, 1, 0)                                                           \
    X(LightParam::kInfiniteKey[1], Function, 1, 0)                                                           \
    X(LightParam::kInfiniteKey[2], Function, 1, 0)                                                           \
    X(LightParam::kInfiniteKey[3], Function, 1, 0)                                                           \
    X(LightParam::kPointKey[0], Function, 1, 0)                                                              \
    X(LightParam::kPointKey[1], Function, 1, 0)                                                              \
    X(LightParam::kPointKey[2], Function, 1, 0)                                                              \
    X(LightParam::kPointKey[3], Function, 1, 0)                                                              \
    X(LightParam::kPointLimitKey[0], Function, 1, 0)                                                         \
    X(LightParam::kPointLimitKey[1], Function, 1, 0)                                                         \
    X(LightParam::kPointLimitKey[2], Function, 1, 0)                                                         \
    X(LightParam::kPointLimitKey[3], Function, 1, 0)                                                         \
    X(LightParam::kSpotKey[0], Function, 1, 0)                                                               \
    X(LightParam::kSpotKey[1], Function, 1, 0)                                                               \
    X(LightParam::kSpotKey[2], Function, 1, 0)                                                               \
    X(LightParam::kApproximateKey, Function, 1, 0)                                                           \
    X(LightParam::kSpotLimitKey[0], Function, 1, 0)                                                          \
    X(LightParam::kSpotLimitKey[1], Function, 1, 0)                                                          \
    X(LightParam::kSpotLimitKey[2], Function, 1, 0)                                                          \
    X(LightParam::kSpotLimitKey[3], Function, 1, 0)                                                          \
    X(LightParam::kCuboidKey[0], Function, 1, 0)                                                             \
    X(LightParam::kCuboidKey[1], Function, 1, 0)                                                             \
    X(LightParam::kCuboidKey[2], Function, 1, 0)                                                             \
    X(LightParam::kCuboidKey[3], Function, 1, 0)                                                             \
    X(LightParam::kCapsuleKey, Function, 1, 0)                                                               \
    X(LightVolumeParam::kLightGroupBlock, Block, 1, 1)                                                       \
    X(LightVolumeParam::kFadeBlock, Block, 1, 1)                                                             \
    X(LightVolumeParam::kPrepassTarget1, Texture, 1, 0)                                                      \
    X(LightVolumeParam::kFirstLightTexture, Texture, 1, 0)                                                   \
    X(LightVolumeParam::kLightTarget0, Texture, 1, 0)                                                        \
    X(LightVolumeParam::kSystemLightTexture, Texture, 1, 0)                                                  \
    X(LightVolumeParam::kPartSwitch, Function, 1, 0)                                                         \
    X(LightVolumeParam::kShadowSwitch, Function, 1, 0)                                                       \
    X(LightVolumeParam::kShadowOn, Function, 1, 0)                                                           \
    X(LightVolumeParam::kVariantSwitch, Function, 1, 0)                                                      \
    X(LightVolumeParam::kPass7Group0, Function, 1, 0)                                                        \
    X(LightVolumeParam::kPass7Group1, Function, 1, 0)                                                        \
    X(LightVolumeParam::kPass7Both, Function, 1, 0)                                                          \
    X(LightVolumeParam::kPass9Group0, Function, 1, 0)                                                        \
    X(LightVolumeParam::kPass9Group1, Function, 1, 0)                                                        \
    X(LightVolumeParam::kPass9Both, Function, 1, 0)                                                          \
    X(LightVolumeParam::kShadowGroup0, Function, 1, 0)                                                       \
    X(LightVolumeParam::kShadowGroup1, Function, 1, 0)                                                       \
    X(LightVolumeParam::kOptionSwitch, Function, 1, 0)                                                       \
    X(LightVolumeParam::kOptionOn, Function, 1, 0)                                                           \
    X(LightVolumeParam::kVolumePassSwitch, Function, 1, 0)                                                   \
    X(LightVolumeParam::kStencilWrite, Function, 1, 0)                                                       \
    X(LightVolumeParam::kPrepassSwitch, Function, 1, 0)                                                      \
    X(LightVolumeParam::kPrepassPass9, Function, 1, 0)                                                       \
    X(LightVolumeParam::kAlternateSwitch, Function, 1, 0)                                                    \
    X(LightVolumeParam::kSinglePassSwitch, Function, 1, 0)                                                   \
    X(LightVolumeParam::kAlternateSinglePass, Function, 1, 0)                                                \
    X(LightVolumeParam::kTechnique, Technique, 1, 0)                                                         \
    X(LightVolumeParam::kPositionLayout, Layout, 1, 0)                                                       \
    X(LightVolumeParam::kRaster[0], Rasterizer, 4, 0)                                                        \
    X(LightVolumeParam::kDepth[0], DepthStencil, 6, 0)                                                       \
    X(LightVolumeParam::kBlend[0], Blend, 3, 0)                                                              \
    X(ShadowParam::kCasterLightBlock, Block, 1, 2)                                                           \
    X(ShadowParam::kShadowInfoBlock, Block, 1, 1)                                                            \
    X(ShadowParam::kCasterBiasBlock, Block, 1, 1)                                                            \
    X(ShadowParam::ShadowReceiverBlock, Block, 1, ShadowParam::kReceiverRegisters)                           \
    X(ShadowParam::CascadeReceiverBlock[0], Block, 4, ShadowParam::kReceiverRegisters)                       \
    X(ShadowParam::kShadowBlock, Block, 1, 1)                                                                \
    X(ShadowParam::kCasterRasterBlock, Block, 1, 2)                                                          \
    X(ShadowParam::kBlurBlock, Block, 1, 23)                                                                 \
    X(ShadowParam::kMipBlock, Block, 1, 1)                                                                   \
    X(ShadowParam::kDeferredDoneBlock, Block, 1, 1)                                                          \
    X(ShadowParam::ShadowMapTexture, Texture, 1, 0)                                                          \
    X(ShadowParam::CascadeMapTexture[0], Texture, 4, 0)                                                      \
    X(ShadowParam::ShadowSamplerState, Sampler, 1, 0)                                                        \
    X(ShadowParam::CascadeSamplerState[0], Sampler, 4, 0)                                                    \
    X(ShadowParam::ShadowLimitRangeOption, Function, 1, 0)                                                   \
    X(ShadowParam::LimitRangeOn, Function, 1, 0)                                                             \
    X(ShadowParam::ReceiverOption0, Function, 1, 0)                                                          \
    X(ShadowParam::ReceiverOption1, Function, 1, 0)                                                          \
    X(ShadowParam::ReceiverOption3, Function, 1, 0)                                                          \
    X(ShadowParam::ReceiverOption4, Function, 1, 0)                                                          \
    X(ShadowParam::ReceiverOption5, Function, 1, 0)                                                          \
    X(ShadowParam::ReceiverOption6, Function, 1, 0)                                                          \
    X(ShadowParam::PCFFilter0, Function, 1, 0)                                                               \
    X(ShadowParam::PCFFilter1, Function, 1, 0)                                                               \
    X(ShadowParam::PCFFilter2, Function, 1, 0)                                                               \
    X(ShadowParam::CascadeLimitRangeOption[0], Function, 4, 0)                                               \
    X(ShadowParam::CascadeOption2[0], Function, 4, 0)                                                        \
    X(ShadowParam::CascadeOption3[0], Function, 4, 0)                                                        \
    X(ShadowParam::CascadeOption4[0], Function, 4, 0)                                                        \
    X(ShadowParam::CascadeOption5[0], Function, 4, 0)                                                        \
    X(ShadowParam::CascadeOption6[0], Function, 4, 0)                                                        \
    X(ShadowParam::kCasterBiasOption, Function, 1, 0)                                                        \
    X(ShadowParam::CasterBiasOn, Function, 1, 0)                                                             \
    X(ShadowParam::CasterBiasOff, Function, 1, 0)                                                            \
    X(ShadowParam::CasterLightOption, Function, 1, 0)                                                        \
    X(ShadowParam::CasterOutputB, Function, 1, 0)                                                            \
    X(ShadowParam::SpotVarianceSample0, Function, 1, 0)                                                      \
    X(ShadowParam::SpotVarianceSample1, Function, 1, 0)                                                      \
    X(ShadowParam::SpotVarianceCascade, Function, 1, 0)                                                      \
    X(ShadowParam::SpotDepthCascade, Function, 1, 0)                                                         \
    X(ShadowParam::SpotVarianceFilter, Function, 1, 0)                                                       \
    X(ShadowParam::ReceiverCommon, Function, 1, 0)                                                           \
    X(ShadowParam::MappedManaged, Function, 1, 0)                                                            \
    X(ShadowParam::SpotUnmappedManaged, Function, 1, 0)                                                      \
    X(ShadowParam::SpotUnmappedUnmanaged, Function, 1, 0)                                                    \
    X(ShadowParam::MappedSampler, Sampler, 1, 0)                                                             \
    X(ShadowParam::StandardSampler, Sampler, 1, 0)                                                           \
    X(ShadowParam::LightSpaceSamplerState, Sampler, 1, 0)                                                    \
    X(ShadowParam::MipSourcePreset, Sampler, 1, 0)                                                           \
    X(ShadowParam::PointSample, Function, 1, 0)                                                              \
    X(ShadowParam::PointCascade, Function, 1, 0)                                                             \
    X(ShadowParam::PointVarianceFilter, Function, 1, 0)                                                      \
    X(ShadowParam::PointPCF0, Function, 1, 0)                                                                \
    X(ShadowParam::PointPCF1, Function, 1, 0)                                                                \
    X(ShadowParam::PointPCF2, Function, 1, 0)                                                                \
    X(ShadowParam::PointUnmappedManaged, Function, 1, 0)                                                     \
    X(ShadowParam::PointUnmappedUnmanaged, Function, 1, 0)                                                   \
    X(ShadowParam::LightSpaceSingle[0], Function, 3, 0)                                                      \
    X(ShadowParam::LightSpaceCascade[0], Function, 3, 0)                                                     \
    X(ShadowParam::LightSpaceCascadeSmooth[0], Function, 3, 0)                                               \
    X(ShadowParam::LightSpaceCascadeVariance[0], Function, 2, 0)                                             \
    X(ShadowParam::LightSpaceVarianceFilter, Function, 1, 0)                                                 \
    X(ShadowParam::DirectionalOption6Preset, Function, 1, 0)                                                 \
    X(ShadowParam::StableCascade2, Function, 1, 0)                                                           \
    X(ShadowParam::StableCascade3, Function, 1, 0)                                                           \
    X(ShadowParam::StableCascade2Smooth, Function, 1, 0)                                                     \
    X(ShadowParam::StableCascade3Smooth, Function, 1, 0)                                                     \
    X(ShadowParam::StableCascadeVariance[0], Function, 2, 0)                                                 \
    X(ShadowParam::StableCascadeSharp, Function, 1, 0)                                                       \
    X(ShadowParam::StableCascadeBlend, Function, 1, 0)                                                       \
    X(ShadowParam::ProjectionChannelOption, Function, 1, 0)                                                  \
    X(ShadowParam::ProjectionChannel0, Function, 1, 0)                                                       \
    X(ShadowParam::ProjectionChannel1, Function, 1, 0)                                                       \
    X(ShadowParam::ProjectionChannel2, Function, 1, 0)                                                       \
    X(ShadowParam::ProjectionChannel3, Function, 1, 0)                                                       \
    X(SwingParam::kSwingBlock, Block, 1, 2)                                                                  \
    X(SwingParam::kSwingAfterBlock, Block, 1, 4)                                                             \
    X(SwingParam::kBillboardBlock, Block, 1, 5)                                                              \
    X(SwingParam::kDepthBiasTexture, Texture, 1, 0)                                                          \
    X(SwingParam::kSwingLayout, Layout, 1, 0)                                                                \
    X(SwingParam::kSwingAfterLayout, Layout, 1, 0)                                                           \
    X(SwingParam::kSwingFlagLayout, Layout, 1, 0)                                                            \
    X(SwingParam::kSwingAfterFlagLayout, Layout, 1, 0)                                                       \
    X(SwingParam::kSwitchA, Function, 1, 0)                                                                  \
    X(SwingParam::kSwitchAOff, Function, 1, 0)                                                               \
    X(SwingParam::kSwitchB, Function, 1, 0)                                                                  \
    X(SwingParam::kSwitchBOff, Function, 1, 0)                                                               \
    X(SwingParam::kSwitchC, Function, 1, 0)                                                                  \
    X(SwingParam::kSwitchCOn, Function, 1, 0)                                                                \
    X(SwingParam::kSwitchCOnTag, Tag, 1, SwingParam::kSwitchC & 0xFFFu)                                      \
    X(SwingParam::kModeKeys[0], Function, 1, 0)                                                              \
    X(SwingParam::kModeKeys[1], Function, 1, 0)                                                              \
    X(SwingParam::kModeKeys[2], Function, 1, 0)                                                              \
    X(SwingParam::kModeKeys[3], Function, 1, 0)                                                              \
    X(SwingParam::kBillboardSwitch, Function, 1, 0)                                                          \
    X(SwingParam::kStreamKeys[0], Function, 1, 0)                                                            \
    X(SwingParam::kStreamKeys[1], Function, 1, 0)                                                            \
    X(SwingParam::kStreamKeys[2], Function, 1, 0)                                                            \
    X(SwingParam::kWindsSwitch, Function, 1, 0)                                                              \
    X(SwingParam::kWindsOff, Function, 1, 0)                                                                 \
    X(SwingParam::kWindsOffTag, Tag, 1, SwingParam::kWindsSwitch)                                            \
    X(SwingParam::kShadingSwitch, Function, 1, 0)                                                            \
    X(SwingParam::kShadingA, Function, 1, 0)                                                                 \
    X(SwingParam::kShadingATag, Tag, 1, SwingParam::kShadingSwitch)                                          \
    X(SwingParam::kShadingB, Function, 1, 0)                                                                 \
    X(SwingParam::kShadingBTag, Tag, 1, SwingParam::kShadingSwitch)                                          \
    X(SwingParam::kShadingSwitchB, Function, 1, 0)                                                           \
    X(SwingParam::kShadingBOn, Function, 1, 0)                                                               \
    X(SwingParam::kShadingBOnTag, Tag, 1, SwingParam::kShadingSwitchB)                                       \
    X(SwingParam::kShadowSwitch, Function, 1, 0)                                                             \
    X(SwingParam::kShadowCasting, Function, 1, 0)                                                            \
    X(SwingParam::kShadowCastingTag, Tag, 1, SwingParam::kShadowSwitch)                                      \
    X(SwingParam::kDepthTechnique, Technique, 1, 0)                                                          \
    X(SwingParam::kDepthTechniqueGroup, Technique, 1, 0)                                                     \
    X(SwingParam::kTechniqueSwitch, Function, 1, 0)                                                          \
    X(SwingParam::kJointTechnique, Function, 1, 0)                                                           \
    X(SwingParam::kSwayTechnique, Technique, 1, 0)                                                           \
    X(SwingParam::kSwingVertexInput, Function, 1, 0)                                                         \
    X(SwingParam::kNormalisationBlock, Block, 1, 2)                                                          \
    X(IndirectLightParam::kTechnique, Technique, 1, 0)                                                       \
    X(IndirectLightParam::kConstantsBlock, Block, 1, 13)                                                     \
    X(IndirectLightParam::kGatherKeys[0], Function, 1, 0)                                                    \
    X(IndirectLightParam::kGatherKeys[1], Function, 1, 0)                                                    \
    X(IndirectLightParam::kGatherKeys[2], Function, 1, 0)                                                    \
    X(IndirectLightParam::kGatherKeys[3], Function, 1, 0)                                                    \
    X(IndirectLightParam::kMapTexture0, Texture, 1, 0)                                                       \
    X(IndirectLightParam::kMapTexture1, Texture, 1, 0)                                                       \
    X(IndirectLightParam::kIndirectTexture, Texture, 1, 0)                                                   \
    X(FilterParam::BlendAccumulate, Blend, 1, 0)                                                             \
    X(IndirectLightParam::kFinalBlendB, Blend, 1, 0)                                                         \
    X(IndirectLightParam::kFinalBlendMode3, Blend, 1, 0)                                                     \
    X(IndirectLightParam::kFinalBlendMode3B, Blend, 1, 0)                                                    \
    X(WaterParam::kWaveBlock, Block, 1, 8)                                                                   \
    X(WaterParam::kPlaceFogBlock, Block, 1, 2)                                                               \
    X(WaterParam::kCausticsBlock, Block, 1, 8)                                                               \
    X(WaterParam::kCascadeBlock, Block, 1, 2)                                                                \
    X(WaterParam::kSurfaceBlock, Block, 1, 4)                                                                \
    X(WaterParam::kCausticsSwitch, Function, 1, 0)                                                           \
    X(WaterParam::kCausticsOff, Function, 1, 0)                                                              \
    X(WaterParam::kLightSpaceShadowMap, Texture, 1, 0)                                                       \
    X(WaterParam::kCascadeSwitch, Function, 1, 0)                                                            \
    X(WaterParam::kCascadeAtlas, Function, 1, 0)                                                             \
    X(WaterParam::kCascadeSingle, Function, 1, 0)                                                            \
    X(WaterParam::kCascadeSoft, Function, 1, 0)                                                              \
    X(WaterParam::kWindSwitch, Function, 1, 0)                                                               \
    X(WaterParam::kWindOn, Function, 1, 0)                                                                   \
    X(WaterParam::kCausticsEntry, Function, 1, 0)                                                            \
    X(WaterParam::kCausticsBlend, Blend, 1, 0)                                                               \
    X(WaterParam::kCausticsTexture, Texture, 1, 0)                                                           \
    X(WaterParam::kDepthClipSwitch, Function, 1, 0)                                                          \
    X(WaterParam::kDepthClipOn, Function, 1, 0)                                                              \
    X(WaterParam::kDetailBlock, Block, 1, 2)                                                                 \
    X(WaterParam::kPlaceFlagBlock, Block, 1, 1)                                                              \
    X(WaterParam::kBubbleBlock, Block, 1, 6)                                                                 \
    X(WaterParam::kDetailTexture, Texture, 1, 0)                                                             \
    X(WaterParam::kDetailTexture2, Texture, 1, 0)                                                            \
    X(WaterParam::kBubbleTexture, Texture, 1, 0)                                                             \
    X(WaterParam::kBubbleTexture2, Texture, 1, 0)                                                            \
    X(WaterParam::kBubbleMaskTexture, Texture, 1, 0)                                                         \
    X(WaterParam::kShadowTexture, Texture, 1, 0)                                                             \
    X(WaterParam::kRippleMapTexture, Texture, 1, 0)                                                          \
    X(WaterParam::kWaveSurfaceTexture, Texture, 1, 0)                                                        \
    X(WaterParam::kWindBubbles, Function, 1, 0)                                                              \
    X(WaterParam::kModelSwitch, Function, 1, 0)                                                              \
    X(WaterParam::kModelOn, Function, 1, 0)                                                                  \
    X(WaterParam::kModelSwitch2, Function, 1, 0)                                                             \
    X(WaterParam::kModelOn2, Function, 1, 0)                                                                 \
    X(WaterParam::kWaveSurfaceSwitch, Function, 1, 0)                                                        \
    X(WaterParam::kWaveSurfaceOn, Function, 1, 0)                                                            \
    X(WaterParam::kDetailSwitch, Function, 1, 0)                                                             \
    X(WaterParam::kDetailOne, Function, 1, 0)                                                                \
    X(WaterParam::kDetailTwo, Function, 1, 0)                                                                \
    X(WaterParam::kDetailCoordSwitch, Function, 1, 0)                                                        \
    X(WaterParam::kDetailCoordPlane, Function, 1, 0)                                                         \
    X(WaterParam::kDetailCoordOther, Function, 1, 0)                                                         \
    X(WaterParam::kReflectionSwitch, Function, 1, 0)                                                         \
    X(WaterParam::kReflectionNone, Function, 1, 0)                                                           \
    X(WaterParam::kRefractionSwitch, Function, 1, 0)                                                         \
    X(WaterParam::kRefractionScene, Function, 1, 0)                                                          \
    X(WaterParam::kRefractionOcean, Function, 1, 0)                                                          \
    X(WaterParam::kShadowSwitch, Function, 1, 0)                                                             \
    X(WaterParam::kShadowNone, Function, 1, 0)                                                               \
    X(WaterParam::kVolumeBlendSwitch, Function, 1, 0)                                                        \
    X(WaterParam::kVolumeBlendOff, Function, 1, 0)                                                           \
    X(WaterParam::kBubbleSwitch, Function, 1, 0)                                                             \
    X(WaterParam::kBubbleLayered, Function, 1, 0)                                                            \
    X(WaterParam::kBubbleFlat, Function, 1, 0)                                                               \
    X(WaterParam::kBubbleOther, Function, 1, 0)                                                              \
    X(WaterParam::kBubbleCoordSwitch, Function, 1, 0)                                                        \
    X(WaterParam::kBubbleCoordPlane, Function, 1, 0)                                                         \
    X(WaterParam::kBubbleCoordOther, Function, 1, 0)                                                         \
    X(WaterParam::kRippleSwitch, Function, 1, 0)                                                             \
    X(WaterParam::kRippleCamera, Function, 1, 0)                                                             \
    X(WaterParam::kRippleNone, Function, 1, 0)                                                               \
    X(WaterParam::kSurfaceBlend, Blend, 1, 0)                                                                \
    X(WaterParam::kSurfaceRaster, Rasterizer, 1, 0)                                                          \
    X(ScreenViewParam::kFxaaProgram, Function, 1, 0)                                                         \
    X(ScreenViewParam::kDepthAlphaProgram, Function, 1, 0)                                                   \
    X(ScreenViewParam::kDepthAlphaFxaaProgram, Function, 1, 0)                                               \
    X(ScreenViewParam::kBlendTechnique, Technique, 1, 0)                                                     \
    X(ScreenViewParam::kBlendKind, Function, 1, 0)                                                           \
    X(ScreenViewParam::kBlendKindCube, Function, 1, 0)                                                       \
    X(ScreenViewParam::kBlendSource0, Texture, 1, 0)                                                         \
    X(ScreenViewParam::kBlendSource1, Texture, 1, 0)                                                         \
    X(ScreenViewParam::kBlendCubeSource0, Texture, 1, 0)                                                     \
    X(ScreenViewParam::kBlendCubeSource1, Texture, 1, 0)                                                     \
    X(ScreenViewParam::kBlendFactorBlock, Block, 1, 1)                                                       \
    X(ScreenViewParam::kBlendLevelBlock, Block, 1, 1)                                                        \
    X(ScreenViewParam::kBlendLayout, Layout, 1, 0)                                                           \
    X(ReflectionParam::kMirrorTechnique, Technique, 1, 0)                                                    \
    X(ReflectionParam::kMirrorBlock, Block, 1, 4)                                                            \
    X(ReflectionParam::kMirrorSampler, Sampler, 1, 0)                                                        \
    X(ReflectionParam::kMirrorRaster, Rasterizer, 1, 0)                                                      \
    X(ReflectionParam::kMirrorSurfaceSwitch, Function, 1, 0)                                                 \
    X(SkyParam::kSkyConstants, Block, 1, 11)                                                                 \
    X(SkyParam::kFogConstants, Block, 1, 7)                                                                  \
    X(SkyParam::kSpriteConstants, Block, 1, 9)                                                               \
    X(SkyParam::kStarConstants, Block, 1, 6)                                                                 \
    X(SkyParam::kStarrySkyConstants, Block, 1, 5)                                                            \
    X(SkyParam::kSkyTechnique, Technique, 1, 0)                                                              \
    X(SkyParam::kDepthRayleigh, Function, 1, 0)                                                              \
    X(SkyParam::kDepthMie, Function, 1, 0)                                                                   \
    X(SkyParam::kScatterSwitch, Function, 1, 0)                                                              \
    X(SkyParam::kScatterRayleigh, Function, 1, 0)                                                            \
    X(SkyParam::kScatterMie, Function, 1, 0)                                                                 \
    X(SkyParam::kScatterCloud, Function, 1, 0)                                                               \
    X(SkyParam::kPhaseSwitch, Function, 1, 0)                                                                \
    X(SkyParam::kPhaseRayleigh, Function, 1, 0)                                                              \
    X(SkyParam::kPhaseMie, Function, 1, 0)                                                                   \
    X(SkyParam::kPhaseCloud, Function, 1, 0)                                                                 \
    X(SkyParam::kHorizonSwitch, Function, 1, 0)                                                              \
    X(SkyParam::kHorizonPlain, Function, 1, 0)                                                               \
    X(SkyParam::kHorizonCorrected, Function, 1, 0)                                                           \
    X(SkyParam::kFogDistanceSky, Function, 1, 0)                                                             \
    X(SkyParam::kRayleighDepthMap, Texture, 1, 0)                                                            \
    X(SkyParam::kMieDepthMap, Texture, 1, 0)                                                                 \
    X(SkyParam::kRayleighScatterMap, Texture, 1, 0)                                                          \
    X(SkyParam::kMieScatterMap, Texture, 1, 0)                                                               \
    X(SkyParam::kCloudScatterMap, Texture, 1, 0)                                                             \
    X(SkyParam::kStarrySkyMap, Texture, 1, 0)                                                                \
    X(WaterParam::kRippleLayout, Layout, 1, 0)                                                               \
    X(WaterParam::kWaterTechnique, Technique, 1, 0)                                                          \
    X(WaterParam::kRippleBlock, Block, 1, 5)                                                                 \
    X(WaterParam::kRippleMipBlock, Block, 1, 2)                                                              \
    X(WaterParam::kRippleNormalEntry, Function, 1, 0)                                                        \
    X(WaterParam::kRippleNormalTag, Tag, 1, FilterParam::FilterProgram)                                      \
    X(WaterParam::kRippleMipOutput, Function, 1, 0)                                                          \
    X(Effect2DParam::kNormalConversion[0], Function, 1, 0)                                                   \
    X(Effect2DParam::kNormalConversion[1], Function, 1, 0)                                                   \
    X(Effect2DParam::kNormalConversion[2], Function, 1, 0)                                                   \
    X(Effect2DParam::kNormalConversion[3], Function, 1, 0)                                                   \
    X(Effect2DParam::kNormalConversion[4], Function, 1, 0)                                                   \
    X(Effect2DParam::kNormalBlock, Block, 1, 1)                                                              \
    X(EnvMapParam::kCubeTechnique, Technique, 1, 0)                                                          \
    X(EnvMapParam::kFaceLayout, Layout, 1, 0)                                                                \
    X(EnvMapParam::kCubeBlock, Block, 1, 2)                                                                  \
    X(EnvMapParam::kNewerCubeTexture, Texture, 1, 0)                                                         \
    X(EnvMapParam::kProjectionSwitch, Function, 1, 0)                                                        \
    X(EnvMapParam::kParaboloidProjection, Function, 1, 0)                                                    \
    X(EnvMapParam::kParaboloidProjectionTag, Tag, 1, EnvMapParam::kProjectionSwitch)                         \
    X(EnvMapParam::kParaboloidDepthBlock, Block, 1, 1)                                                       \
    X(EnvMapParam::kSceneParaboloid, Function, 1, 0)                                                         \
    X(EnvMapParam::kSceneParaboloidTag, Tag, 1, EnvMapParam::kSceneSwitch & 0xFFFu)                          \
    X(EnvMapParam::kParaboloidTechnique, Technique, 1, 0)                                                    \
    X(EnvMapParam::kParaboloidFaceLayout, Layout, 1, 0)                                                      \
    X(EnvMapParam::kUpperMapTexture, Texture, 1, 0)                                                          \
    X(EnvMapParam::kLowerMapTexture, Texture, 1, 0)                                                          \
    X(SkyParam::kDomeLayout, Layout, 1, 0)                                                                   \
    X(SkyParam::kSpriteLayout, Layout, 1, 0)                                                                 \
    X(SkyParam::kStarLayout, Layout, 1, 0)                                                                   \
    X(AmbientShadowParam::kTechnique, Technique, 1, 0)                                                       \
    X(AmbientShadowParam::kPositionLayout, Layout, 1, 0)                                                     \
    X(AmbientShadowParam::kBoxBlock, Block, 1, 10)                                                           \
    X(AmbientShadowParam::kProjectionSwitch, Function, 1, 0)                                                 \
    X(AmbientShadowParam::kProjectionVariant[0], Function, 2, 0)                                             \
    X(AmbientShadowParam::kShapeSwitch, Function, 1, 0)                                                      \
    X(AmbientShadowParam::kShapeTexture, Function, 3, 0)                                                     \
    X(AmbientShadowParam::kShapeMap, Texture, 1, 0)                                                          \
    X(AmbientShadowParam::kOutputBlend[0], Blend, 4, 0)                                                      \
    X(AmbientShadowParam::kOutputBlendMixed[0], Blend, 3, 0)                                                 \
    X(FilterParam::BlendOpaque, Blend, 1, 0)                                                                 \
    X(FilterParam::StencilEqualState, DepthStencil, 1, 0)                                                    \
    X(GrassParam::kMarkBlock, Block, 1, GrassParam::kMarkBlockRegisters)                                     \
    X(GrassParam::kPointMapBlock, Block, 1, GrassParam::kPointMapBlockRegisters)                             \
    X(GrassParam::kPointMarkSwitch, Function, 1, 0)                                                          \
    X(GrassParam::kLineMarkSwitch, Function, 1, 0)                                                           \
    X(GrassParam::kMarksOff, Function, 1, 0)                                                                 \
    X(GrassParam::kGrass2Technique, Technique, 1, 0)                                                         \
    X(GrassParam::kGrass2ColourKey, Technique, 1, 0)                                                         \
    X(GrassParam::kGrass2ShadowKey, Technique, 1, 0)                                                         \
    X(GrassParam::kGrass2Layout, Layout, 1, 0)                                                               \
    X(GrassParam::kUnitBlock, Block, 1, GrassParam::kUnitBlockRegisters)                                     \
    X(GrassParam::kTypeColourBlock, Block, 1, GrassParam::kTypeColourBlockRegisters)                         \
    X(GrassParam::kTypeShapeBlock, Block, 1, GrassParam::kTypeShapeBlockRegisters)                           \
    X(GrassParam::kBlockBoxBlock, Block, 1, GrassParam::kBlockBoxBlockRegisters)                             \
    X(GrassParam::kAlbedoTexture, Texture, 1, 0)                                                             \
    X(GrassParam::kMaskTexture, Texture, 1, 0)                                                               \
    X(GrassParam::kNormalTexture, Texture, 1, 0)                                                             \
    X(GrassParam::kSecondNormalTexture, Texture, 1, 0)                                                       \
    X(GrassParam::kDepthState, DepthStencil, 1, 0)                                                           \
    X(GrassParam::kRasterState, Rasterizer, 1, 0)                                                            \
    X(GrassParam::kShadowBlend[0][0], Blend, 1, 0)                                                           \
    X(GrassParam::kShadowBlend[1][0], Blend, 1, 0)                                                           \
    X(GrassParam::kShadowBlend[0][1], Blend, 1, 0)                                                           \
    X(GrassParam::kShadowBlend[1][1], Blend, 1, 0)                                                           \
    X(GrassParam::kShadowParamsBlock, Block, 1, GrassParam::kShadowParamsBlockRegisters)                     \
    X(GrassParam::kCommonSwitch, Function, 1, 0)                                                             \
    X(GrassParam::kCommonOption, Function, 1, 0)                                                             \
    X(GrassParam::kBillboardSwitch, Function, 1, 0)                                                          \
    X(GrassParam::kBladeOption, Function, 1, 0)                                                              \
    X(GrassParam::kPointSwitch, Function, 1, 0)                                                              \
    X(GrassParam::kWindSwitch, Function, 1, 0)                                                               \
    X(GrassParam::kWindOption, Function, 1, 0)                                                               \
    X(GrassParam::kSwitch981, Function, 1, 0)                                                                \
    X(GrassParam::kSwitch984, Function, 1, 0)                                                                \
    X(GrassParam::kSwitch94D, Function, 1, 0)                                                                \
    X(GrassParam::kOption94F, Function, 1, 0)                                                                \
    X(GrassParam::kSwitch94A, Function, 1, 0)                                                                \
    X(GrassParam::kOption94C, Function, 1, 0)                                                                \
    X(GrassParam::kSwitch969, Function, 1, 0)                                                                \
    X(GrassParam::kModeSwitchA, Function, 1, 0)                                                              \
    X(GrassParam::kModeOptionA, Function, 1, 0)                                                              \
    X(GrassParam::kModeSwitchB, Function, 1, 0)                                                              \
    X(GrassParam::kModeOptionB, Function, 1, 0)                                                              \
    X(GrassParam::kSwitch956, Function, 1, 0)                                                                \
    X(GrassParam::kOption957, Function, 1, 0)                                                                \
    X(GrassParam::kSwitch46E, Function, 1, 0)                                                                \
    X(GrassParam::kQualityOptions[0], Function, 1, 0)                                                        \
    X(GrassParam::kQualityOptions[1], Function, 1, 0)                                                        \
    X(GrassParam::kQualityOptions[2], Function, 1, 0)                                                        \
    X(GrassParam::kSwitch972, Function, 1, 0)                                                                \
    X(GrassParam::kOption973, Function, 1, 0)                                                                \
    X(GrassParam::kSwitch96E, Function, 1, 0)                                                                \
    X(GrassParam::kOption96EAlt, Function, 1, 0)                                                             \
    X(GrassParam::kSwitch52E, Function, 1, 0)                                                                \
    X(GrassParam::kOption52F, Function, 1, 0)                                                                \
    X(GrassParam::kShadowSwitch, Function, 1, 0)                                                             \
    X(GrassParam::kShadowLightMask, Function, 1, 0)                                                          \
    X(GrassParam::kShadowPointMap, Function, 1, 0)                                                           \
    X(GrassParam::kShadowModeSwitch, Function, 1, 0)                                                         \
    X(GrassParam::kShadowModeAlt, Function, 1, 0)                                                            \
    X(GrassParam::kMaskSwitch, Function, 1, 0)                                                               \
    X(GrassParam::kMaskOn, Function, 1, 0)                                                                   \
    X(GrassParam::kMaskOff, Function, 1, 0)                                                                  \
    X(GrassParam::kFilterSwitch, Function, 1, 0)                                                             \
    X(GrassParam::kFilterOptions[0], Function, 1, 0)                                                         \
    X(GrassParam::kFilterOptions[1], Function, 1, 0)                                                         \
    X(GrassParam::kFilterOptions[2], Function, 1, 0)                                                         \
    X(GrassParam::kFilterOptions[3], Function, 1, 0)                                                         \
    X(GrassParam::kFilterOptions[4], Function, 1, 0)                                                         \
    X(GrassParam::kClusterBlock, Block, 1, GrassParam::kClusterBlockRegisters)                               \
    X(GrassParam::kFirstCommonBlock, Block, 1, GrassParam::kFirstCommonBlockRegisters)                       \
    X(GrassParam::kBladeTemplateBlock, Block, 1, GrassParam::kBladeTemplateBlockRegisters)                   \
    X(GrassParam::kFirstMaterialBlock, Block, 1, GrassParam::kFirstMaterialBlockRegisters)                   \
    X(GrassParam::kActionBlock, Block, 1, GrassParam::kActionBlockRegisters)                                 \
    X(GrassParam::kClusterTechnique, Technique, 1, 0)                                                        \
    X(GrassParam::kClusterLayout, Layout, 1, 0)                                                              \
    X(GrassParam::kStageSetSwitch, Function, 1, 0)                                                           \
    X(GrassParam::kStageSetPointMap, Function, 1, 0)                                                         \
    X(GrassParam::kStageSetPointMapMode0, Function, 1, 0)                                                    \
    X(GrassParam::kStageSetPointMapStage, Function, 1, 0)                                                    \
    X(GrassParam::kShadeStageSwitch, Function, 1, 0)                                                         \
    X(GrassParam::kShadeStageOption, Function, 1, 0)                                                         \
    X(GrassParam::kFacingStageSwitch, Function, 1, 0)                                                        \
    X(GrassParam::kFacingStageOption, Function, 1, 0)                                                        \
    X(GrassParam::kSwingStageSwitch, Function, 1, 0)                                                         \
    X(GrassParam::kSwingStageOption, Function, 1, 0)                                                         \
    X(GrassParam::kFirstPlainLayout, Layout, 1, 0)                                                           \
    X(GrassParam::kFirstRasterStates[0], Rasterizer, 1, 0)                                                   \
    X(GrassParam::kFirstRasterStates[1], Rasterizer, 1, 0)                                                   \
    X(GpuParticleParam::kArenaTechnique, Technique, 1, 0)                                                    \
    X(GpuParticleParam::kNodeTechnique, Technique, 1, 0)                                                     \
    X(GpuParticleParam::kQuadLayout, Layout, 1, 0)                                                           \
    X(GpuParticleParam::kLineLayout, Layout, 1, 0)                                                           \
    X(GpuParticleParam::kRibbonLayout, Layout, 1, 0)                                                         \
    X(GpuParticleParam::kNodeLayout, Layout, 1, 0)                                                           \
    X(GpuParticleParam::kDepthBlendBlock, Block, 1, GpuParticleParam::kDepthBlendBlockRegisters)             \
    X(GpuParticleParam::kTextureBlock, Block, 1, GpuParticleParam::kTextureBlockRegisters)                   \
    X(GpuParticleParam::kFilterBlock, Block, 1, GpuParticleParam::kFilterBlockRegisters)                     \
    X(GpuParticleParam::kNodeBlock, Block, 1, GpuParticleParam::kNodeBlockRegisters)                         \
    X(GpuParticleParam::kNodeTextureBlock, Block, 1, GpuParticleParam::kNodeTextureBlockRegisters)           \
    X(GpuParticleParam::kSceneTexture, Texture, 1, 0)                                                        \
    X(GpuParticleParam::kSecondTexture, Texture, 1, 0)                                                       \
    X(GpuParticleParam::kNodeSampler, Sampler, 2, 0)                                                         \
    X(GpuParticleParam::kShapeState, Function, 4, 0)                                                         \
    X(GpuParticleParam::kStateB, Function, 2, 0)                                                             \
    X(GpuParticleParam::kTextureState, Function, 4, 0)                                                       \
    X(GpuParticleParam::kFilterFlagState, Function, 4, 0)                                                    \
    X(GpuParticleParam::kFlag18State, Function, 3, 0)                                                        \
    X(GpuParticleParam::kFlag8State, Function, 3, 0)                                                         \
    X(GpuParticleParam::kFogState, Function, 4, 0)                                                           \
    X(GpuParticleParam::kFogStateB, Function, 2, 0)                                                          \
    X(GpuParticleParam::kQuadState, Function, 2, 0)                                                          \
    X(GpuParticleParam::kColourFilterState, Function, 4, 0)                                                  \
    X(GpuParticleParam::kNodeExtraState, Function, 2, 0)                                                     \
    X(GpuParticleParam::kNodeModeAState, Function, 3, 0)                                                     \
    X(GpuParticleParam::kNodeModeBState, Function, 5, 0)                                                     \
    X(GpuParticleParam::kNodeTexStateA, Function, 2, 0)                                                      \
    X(GpuParticleParam::kNodeTexStateB, Function, 2, 0)                                                      \
    X(GpuParticleParam::kNodeModeCState, Function, 3, 0)                                                     \
    X(GpuParticleParam::kNodeStateC, Function, 2, 0)                                                         \
    X(MaterialShadowParam::kBlend[0][1], Blend, 1, 0)                                                        \
    X(MaterialShadowParam::kBlend[1][1], Blend, 1, 0)                                                        \
    X(MaterialShadowParam::kBlend[2][1], Blend, 1, 0)                                                        \
    X(MaterialShadowParam::kBlend[3][1], Blend, 1, 0)                                                        \
    X(FogParam::kConstants, Block, 1, 5)                                                                     \
    X(FogParam::kScattering, Block, 1, 5)                                                                    \
    X(FogParam::kTableTexture, Texture, 1, 0)                                                                \
    X(FogParam::kTableTextureB, Texture, 1, 0)                                                               \
    X(FogParam::kHeightMapTexture, Texture, 1, 0)                                                            \
    X(FogParam::kFrontDepthTexture, Texture, 1, 0)                                                           \
    X(FogParam::kBackDepthTexture, Texture, 1, 0)                                                            \
    X(FogParam::kSpareTextures[0], Texture, 1, 0)                                                            \
    X(FogParam::kSpareTextures[1], Texture, 1, 0)                                                            \
    X(FogParam::kDiffuseBlendOn, Function, 1, 0)                                                             \
    X(FogParam::kHeightOptionA, Function, 1, 0)                                                              \
    X(FogParam::kHeightOptionB, Function, 1, 0)                                                              \
    X(FogParam::kHeightKeyForm1, Function, 1, 0)                                                             \
    X(FogParam::kHeightKeyForm2, Function, 1, 0)                                                             \
    X(FogParam::kHeightKeyNoVolume, Function, 1, 0)                                                          \
    X(FogParam::kHeightKeyVolume, Function, 1, 0)                                                            \
    X(FogParam::kHeightKeyVolumeBacks, Function, 1, 0)                                                       \
    X(FogParam::kDistanceType, Function, 1, 0)                                                               \
    X(FogParam::kDistanceTypeKeys[0], Function, 1, 0)                                                        \
    X(FogParam::kDistanceTypeKeys[1], Function, 1, 0)                                                        \
    X(FogParam::kDistanceTypeKeys[2], Function, 1, 0)                                                        \
    X(FogParam::kDistanceTypeKeys[3], Function, 1, 0)                                                        \
    X(FogParam::kDistanceTypeKeys[4], Function, 1, 0)                                                        \
    X(FogParam::kDistanceTypeKeys[5], Function, 1, 0)                                                        \
    X(FogParam::kDistanceOptionA, Function, 1, 0)                                                            \
    X(FogParam::kDistanceOptionB, Function, 1, 0)                                                            \
    X(FogParam::kDistanceKeysA[0], Function, 1, 0)                                                           \
    X(FogParam::kDistanceKeysA[1], Function, 1, 0)                                                           \
    X(FogParam::kDistanceKeysA[2], Function, 1, 0)                                                           \
    X(FogParam::kDistanceKeysA[3], Function, 1, 0)                                                           \
    X(FogParam::kDistanceKeysA[4], Function, 1, 0)                                                           \
    X(FogParam::kDistanceKeysA[5], Function, 1, 0)                                                           \
    X(FogParam::kDistanceKeysB[0], Function, 1, 0)                                                           \
    X(FogParam::kDistanceKeysB[1], Function, 1, 0)                                                           \
    X(FogParam::kDistanceKeysB[2], Function, 1, 0)                                                           \
    X(FogParam::kDistanceKeysB[3], Function, 1, 0)                                                           \
    X(FogParam::kDistanceKeysB[4], Function, 1, 0)                                                           \
    X(FogParam::kDistanceKeysB[5], Function, 1, 0)                                                           \
    X(FogParam::kColorScreenBlended, Function, 1, 0)                                                         \
    X(FogParam::kColorScreenCopy, Function, 1, 0)                                                            \
    X(FogParam::kColorTableLine, Function, 1, 0)                                                             \
    X(FogParam::kScatterObjectA, Function, 1, 0)                                                             \
    X(FogParam::kScatterObjectB, Function, 1, 0)                                                             \
    X(FogParam::kScatterFirstStep, Function, 1, 0)                                                           \
    X(FogParam::kScatterFirstStepEncoded, Function, 1, 0)                                                    \
    X(FogParam::kScatterSecondStep, Function, 1, 0)                                                          \
    X(FogParam::kScatterSingleStep, Function, 1, 0)                                                          \
    X(FogParam::kSurfaceTechnique, Technique, 1, 0)                                                          \
    X(FogParam::kModelTechnique, Technique, 1, 0)                                                            \
    X(FogParam::kSurfaceLayout, Layout, 1, 0)                                                                \
    X(FogParam::kBackDepthState, DepthStencil, 1, 0)                                                         \
    X(FogParam::kFrontDepthState, DepthStencil, 1, 0)                                                        \
    X(FogParam::kBackFaceRaster, Rasterizer, 1, 0)                                                           \
    X(FogParam::kFrontFaceRaster, Rasterizer, 1, 0)                                                          \
    X(FogParam::kBlendOverlay, Blend, 1, 0)                                                                  \
    X(FogParam::kBlendFirstStep, Blend, 1, 0)                                                                \
    X(FogParam::kBlendWriteChannel[3], Blend, 1, 0)                                                          \
    X(LightShaftParam::kTechnique, Technique, 1, 0)                                                          \
    X(LightShaftParam::kVolumeLayout, Layout, 1, 0)                                                          \
    X(LightShaftParam::kConstants, Block, 1, LightShaftParam::kConstantRegisters)                            \
    X(MirageParam::kTechnique, Technique, 1, 0)                                                              \
    X(MirageParam::kRangeBlock, Block, 1, 2)                                                                 \
    X(MirageParam::kRefractionBlock, Block, 1, 1)                                                            \
    X(MirageParam::kNoiseBlock, Block, 1, 2)                                                                 \
    X(MirageParam::kDepthBlendBlock, Block, 1, 1)                                                            \
    X(MirageParam::kDepthTexture, Texture, 1, 0)                                                             \
    X(MirageParam::kSceneTexture, Texture, 1, 0)                                                             \
    X(MirageParam::kRefractionTexture, Texture, 1, 0)                                                        \
    X(MirageParam::kNoiseTexture, Texture, 1, 0)                                                             \
    X(MirageParam::kRefractionSwitch, Function, 1, 0)                                                        \
    X(MirageParam::kRefractionOn, Function, 1, 0)                                                            \
    X(MirageParam::kRefractionMapSwitch, Function, 1, 0)                                                     \
    X(MirageParam::kRefractionMapOn, Function, 1, 0)                                                         \
    X(MirageParam::kNoiseSwitch, Function, 1, 0)                                                             \
    X(MirageParam::kNoiseOn, Function, 1, 0)                                                                 \
    X(MirageParam::kDepthBlendSwitch, Function, 1, 0)                                                        \
    X(MirageParam::kDepthBlendOn, Function, 1, 0)                                                            \
    X(MirageParam::kSpareSwitch, Function, 1, 0)                                                             \
    X(MirageParam::kDepthSourceSwitch, Function, 1, 0)                                                       \
    X(MirageParam::kDepthSourceOn, Function, 1, 0)                                                           \
    X(MirageParam::kSectionSwitch, Function, 1, 0)                                                           \
    X(MirageParam::kSectionOn, Function, 1, 0)                                                               \
    X(MirageParam::kHeatDepthSwitch, Function, 1, 0)                                                         \
    X(MirageParam::kHeatDepthOn, Function, 1, 0)                                                             \
    X(ImageSpaceCaptureParam::kSkinnedTechnique[0], Function, 1, 0)                                          \
    X(ImageSpaceCaptureParam::kSkinnedTechnique[1], Function, 1, 0)                                          \
    X(ImageSpaceCaptureParam::kSkinnedTechnique[2], Function, 1, 0)                                          \
    X(ImageSpaceCaptureParam::kSkinnedTechnique[3], Function, 1, 0)                                          \
    X(ImageSpaceCaptureParam::kSkinnedLayout[0], Function, 1, 0)                                             \
    X(ImageSpaceCaptureParam::kSkinnedLayout[1], Function, 1, 0)                                             \
    X(ImageSpaceCaptureParam::kSkinnedLayout[2], Function, 1, 0)                                             \
    X(ImageSpaceCaptureParam::kSkinnedLayout[3], Function, 1, 0)                                             \
    X(ImageSpaceCaptureParam::kRigidTechniqueTag, Tag, 1, ImageSpaceCaptureParam::kTechniqueSwitch)          \
    X(ImageSpaceCaptureParam::kSkinnedTechniqueTag[0], Tag, 1, ImageSpaceCaptureParam::kTechniqueSwitch)     \
    X(ImageSpaceCaptureParam::kSkinnedTechniqueTag[1], Tag, 1, ImageSpaceCaptureParam::kTechniqueSwitch)     \
    X(ImageSpaceCaptureParam::kSkinnedTechniqueTag[2], Tag, 1, ImageSpaceCaptureParam::kTechniqueSwitch)     \
    X(ImageSpaceCaptureParam::kSkinnedTechniqueTag[3], Tag, 1, ImageSpaceCaptureParam::kTechniqueSwitch)     \
    X(ImageSpaceCaptureParam::kSkinnedLayoutTag[0], Tag, 1, ImageSpaceCaptureParam::kLayoutSwitch)           \
    X(ImageSpaceCaptureParam::kSkinnedLayoutTag[1], Tag, 1, ImageSpaceCaptureParam::kLayoutSwitch)           \
    X(ImageSpaceCaptureParam::kSkinnedLayoutTag[2], Tag, 1, ImageSpaceCaptureParam::kLayoutSwitch)           \
    X(ImageSpaceCaptureParam::kSkinnedLayoutTag[3], Tag, 1, ImageSpaceCaptureParam::kLayoutSwitch)           \
    X(SoftBodyParam::kTechnique, Technique, 1, 0)                                                            \
    X(SoftBodyParam::kPhysicsBlock, Block, 1, 3)                                                             \
    X(SoftBodyParam::kWindBlock, Block, 1, 7)                                                                \
    X(SoftBodyParam::kPointWindBlock, Block, 1, 16)                                                          \
    X(SoftBodyParam::kIterationBlock, Block, 1, 1)                                                           \
    X(SoftBodyParam::kTextureSizeBlock, Block, 1, 2)                                                         \
    X(SoftBodyParam::kCollisionBlock, Block, 1, 5)                                                           \
    X(SoftBodyParam::kMatrixBlock, Block, 1, 12)                                                             \
    X(SoftBodyParam::kCameraBlock, Block, 1, 33)                                                             \
    X(SoftBodyParam::kDisplayBlock, Block, 1, 1)                                                             \
    X(SoftBodyParam::kSource[0], Texture, 1, 0)                                                              \
    X(SoftBodyParam::kSource[1], Texture, 1, 0)                                                              \
    X(SoftBodyParam::kSource[2], Texture, 1, 0)                                                              \
    X(SoftBodyParam::kSource[3], Texture, 1, 0)                                                              \
    X(SoftBodyParam::kSphereTexture, Texture, 1, 0)                                                          \
    X(SoftBodyParam::kTriangleTexture, Texture, 1, 0)                                                        \
    X(SoftBodyParam::kBoxTexture, Texture, 1, 0)                                                             \
    X(SoftBodyParam::kSpareTexture, Texture, 1, 0)                                                           \
    X(SoftBodyParam::kCapsuleTexture, Texture, 1, 0)                                                         \
    X(SoftBodyParam::kApproxScrTexture, Texture, 1, 0)                                                       \
    X(SoftBodyParam::kDepthNormTexture[0], Texture, 1, 0)                                                    \
    X(SoftBodyParam::kDepthNormTexture[1], Texture, 1, 0)                                                    \
    X(SoftBodyParam::kQuadLayout, Layout, 1, 0)                                                              \
    X(SoftBodyDrawParam::kVertexLayoutRow, Layout, 1, 0)                                                     \
    X(SoftBodyDrawParam::kReferenceBlock, Block, 1, 4)                                                       \
    X(SoftBodyDrawParam::kStateTexture, Texture, 1, 0)                                                       \
    X(SoftBodyDrawParam::kPreviousStateTexture, Texture, 1, 0)                                               \
    X(SoftBodyDrawParam::kVertexOn, Function, 1, 0)                                                          \
    X(SoftBodyDrawParam::kVertexOnTag, Tag, 1, SoftBodyDrawParam::kVertexSwitch)                             \
    X(SoftBodyDrawParam::kMotionBlurSwitch, Function, 1, 0)                                                  \
    X(SoftBodyDrawParam::kMotionBlurOn, Function, 1, 0)                                                      \
    X(SoftBodyDrawParam::kMotionBlurOnTag, Tag, 1, SoftBodyDrawParam::kMotionBlurSwitch)
