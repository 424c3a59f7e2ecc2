#pragma once

// The shader-package objects the GPU particle draws select: programs, input layouts, render-state
// parameters with their values, and the constant blocks (plain package indices).

#include "port/sys/types.h"

namespace GpuParticleId {
// Programs and vertex layouts.
inline constexpr u32 kArenaProgram = 0xa90;
inline constexpr u32 kNodeProgram = 0xaa0;
inline constexpr u32 kQuadLayout = 0x04e; // points and quads
inline constexpr u32 kLineLayout = 0x04f;
inline constexpr u32 kRibbonLayout = 0x050;
inline constexpr u32 kNodeLayout = 0x06c;

// Constant blocks.
inline constexpr u32 kDepthBlendBlock = 735;
inline constexpr u32 kTextureBlock = 736;
inline constexpr u32 kFilterBlock = 737;
inline constexpr u32 kNodeBlock = 785;
inline constexpr u32 kNodeTextureBlock = 786;

// Texture and sampler parameters.
inline constexpr u32 kTexture = 0x316;
inline constexpr u32 kNodeSampler = 0x313; // 0x314 with draw-flag bit 2

// Render-state parameters of the arena kinds: each takes its own id or one of the next few.
inline constexpr u32 kShapeState = 0x91c;        // 0x91d quads, 0x91e lines, 0x91f ribbons
inline constexpr u32 kStateB = 0x920;            // 0x921
inline constexpr u32 kTextureState = 0x922;      // 0x923 none, 0x924 texture, 0x925 ribbon texture
inline constexpr u32 kFilterFlagState = 0x926;   // 0x927 none, 0x928 / 0x929 by draw-flag bit 2
inline constexpr u32 kFlag18State = 0x92a;       // 0x92b / 0x92c by draw-flag bit 18
inline constexpr u32 kFlag8State = 0x92d;        // 0x92e / 0x92f by draw-flag bit 8
inline constexpr u32 kFogState = 0x930;          // 0x931-0x933 by blend class
inline constexpr u32 kFogStateB = 0x934;         // 0x935 blend class 1
inline constexpr u32 kQuadState = 0x936;         // 0x937 points and quads
inline constexpr u32 kColourFilterState = 0x938; // 0x939 mode 0, 0x93a negative, 0x93b positive

// Render-state parameters of the node kind.
inline constexpr u32 kNodeExtraState = 0xa4e; // 0xa4f with the extra state
inline constexpr u32 kNodeModeAState = 0xa50; // 0xa51, 0xa52
inline constexpr u32 kNodeModeBState = 0xa53; // 0xa53-0xa57
inline constexpr u32 kNodeTexStateA = 0xa59;  // 0xa5a with a texture
inline constexpr u32 kNodeTexStateB = 0xa5b;  // 0xa5c with a texture
inline constexpr u32 kNodeModeCState = 0xa5d; // 0xa5d-0xa5f
inline constexpr u32 kNodeStateC = 0xa60;     // 0xa61
} // namespace GpuParticleId
