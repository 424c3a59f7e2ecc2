#pragma once

#include "engine/core/math/math_types.h"

// The core's colour and vector constants. Zero until the core's early registration run sets them
// up (initColorConstants, initVectorConstants); read-only from then on, from any thread.

// A colour as four bytes in memory order red, green, blue, alpha.
struct ColorRgba8 {
    u8 r = 0;
    u8 g = 0;
    u8 b = 0;
    u8 a = 0;
};
static_assert(sizeof(ColorRgba8) == 4);

// All fully opaque. Magenta and fuchsia are the same colour under two names.
extern ColorRgba8 gColorRed;
extern ColorRgba8 gColorGreen;
extern ColorRgba8 gColorBlue;
extern ColorRgba8 gColorMagenta;
extern ColorRgba8 gColorFuchsia;
extern ColorRgba8 gColorCyan;
extern ColorRgba8 gColorYellow;
extern ColorRgba8 gColorWhite;
extern ColorRgba8 gColorBlack;
extern ColorRgba8 gColorGray;
extern ColorRgba8 gColorSilver;
extern ColorRgba8 gColorDarkGray;
extern ColorRgba8 gColorLightGreen;
extern ColorRgba8 gColorLightBlue;
extern ColorRgba8 gColorLightRed;
extern ColorRgba8 gColorDarkGreen;
extern ColorRgba8 gColorDarkBlue;
extern ColorRgba8 gColorDarkRed;
extern ColorRgba8 gColorDarkOrange;
extern ColorRgba8 gColorDarkCyan;
extern ColorRgba8 gColorOrange;
extern ColorRgba8 gColorDeepPink;
extern ColorRgba8 gColorSkyBlue;
extern ColorRgba8 gColorRoyalBlue;
extern ColorRgba8 gColorMidnightBlue;
extern ColorRgba8 gColorIndigo;
extern ColorRgba8 gColorNavy;
extern ColorRgba8 gColorBrown;
extern ColorRgba8 gColorCrimson;
extern ColorRgba8 gColorForestGreen;
extern ColorRgba8 gColorSeaGreen;

// Four equal lanes each, 16-byte aligned.
extern Vector4 gVectorZero;
extern Vector4 gVectorOne;
extern Vector4 gVectorMinusOne;
extern Vector4 gVectorHalf;
extern Vector4 gVectorTenth;
extern Vector4 gVectorMinusTenth;
extern Vector4 gVectorEpsilon; // 2^-23, the spacing of floats just above 1
extern Vector4 gVectorThousandth;
extern Vector4 gVectorOneMinusEpsilon; // 1 - 2^-23
extern Vector4 gVector65535;
extern Vector4 gVectorInverse65535;

// Start-up thread only, from the core's early registration run; a second call changes nothing.
void initColorConstants();
void initVectorConstants();
