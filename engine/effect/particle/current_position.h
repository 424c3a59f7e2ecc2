#pragma once

#include "engine/core/math/math_types.h"
#include "port/sys/types.h"

// Particle positions are kept twice, the previous and the current frame's: bit 25 of the owner's
// flag word names the current slot. Stores `v` (w 0) into the current slot; the other keeps the
// previous frame's position for the draws to interpolate from.
inline constexpr u32 kCurrentPositionSlotBit = 25;

inline void setCurrentPosition(u32 flags, Vector4 (&positions)[2], const Vector3& v) {
    positions[(flags >> kCurrentPositionSlotBit) & 1u] = Vector4{v.x, v.y, v.z, 0.0f};
}
