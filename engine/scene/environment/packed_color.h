#pragma once

// Colours packed into one word for units that take a colour as bytes: red in bits 0-7, green in
// 8-15, blue in 16-23, alpha 0xFF in 24-31.

#include "engine/core/math/math_types.h"

// Each of x, y, z times 255, truncated toward zero, keeps its low 8 bits: no clamping, so 1.2
// packs as 306 and gives the byte 50. A value that is not a number, or whose product does not fit
// 32 bits, gives 0.
u32 packAmbientColor(const Vector4& colour);
