#pragma once

// The shader package's parameters that engine code names outside the recorder itself: their
// indices in every context's parameter table and the handles (20-bit name hash, 12-bit index) of
// the techniques and material parameters the engine compares against. Each index here has a named
// row in tools/shaderpack/package_table.txt.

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
inline constexpr u32 kInverseWorldBlock = 601; // seven float4
inline constexpr u32 kShadowBlock = 602;       // the context's 24 shadow words
inline constexpr u32 kMultiShadowBlock = 603;
inline constexpr u32 kAmbientMaskBlock = 604;

// ---- samplers ----
inline constexpr u32 kSceneTexture0 = 917;
inline constexpr u32 kSceneTexture1 = 918;
inline constexpr u32 kDissolveTexture = 919;

} // namespace ModelParam
