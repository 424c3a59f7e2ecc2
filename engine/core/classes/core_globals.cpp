/*
 * Defines the colour and vector globals and fills them from two constexpr tables that pair the
 * address of each global with its value. The two init functions each make one pass over their
 * table, and the core's early registration run calls them at separate points. A new constant needs
 * a definition, a table row and a higher count in the matching static_assert.
 */
#include "engine/core/classes/core_globals.h"

// Alpha also starts at 0, so before initColorConstants even gColorBlack differs from its final
// value, which has alpha 255.
ColorRgba8 gColorRed;
ColorRgba8 gColorGreen;
ColorRgba8 gColorBlue;
ColorRgba8 gColorMagenta;
ColorRgba8 gColorFuchsia;
ColorRgba8 gColorCyan;
ColorRgba8 gColorYellow;
ColorRgba8 gColorWhite;
ColorRgba8 gColorBlack;
ColorRgba8 gColorGray;
ColorRgba8 gColorSilver;
ColorRgba8 gColorDarkGray;
ColorRgba8 gColorLightGreen;
ColorRgba8 gColorLightBlue;
ColorRgba8 gColorLightRed;
ColorRgba8 gColorDarkGreen;
ColorRgba8 gColorDarkBlue;
ColorRgba8 gColorDarkRed;
ColorRgba8 gColorDarkOrange;
ColorRgba8 gColorDarkCyan;
ColorRgba8 gColorOrange;
ColorRgba8 gColorDeepPink;
ColorRgba8 gColorSkyBlue;
ColorRgba8 gColorRoyalBlue;
ColorRgba8 gColorMidnightBlue;
ColorRgba8 gColorIndigo;
ColorRgba8 gColorNavy;
ColorRgba8 gColorBrown;
ColorRgba8 gColorCrimson;
ColorRgba8 gColorForestGreen;
ColorRgba8 gColorSeaGreen;

Vector4 gVectorZero;
Vector4 gVectorOne;
Vector4 gVectorMinusOne;
Vector4 gVectorHalf;
Vector4 gVectorTenth;
Vector4 gVectorMinusTenth;
Vector4 gVectorEpsilon;
Vector4 gVectorThousandth;
Vector4 gVectorOneMinusEpsilon;
Vector4 gVector65535;
Vector4 gVectorInverse65535;

namespace {

// Has no alpha field; initColorConstants supplies 255 for every row.
struct ColorSetUp {
    ColorRgba8* color;
    u8 r;
    u8 g;
    u8 b;
};

// In the order of their set-up.
constexpr ColorSetUp kColorSetUps[] = {
    {&gColorRed, 255, 0, 0},
    {&gColorGreen, 0, 255, 0},
    {&gColorBlue, 0, 0, 255},
    {&gColorMagenta, 255, 0, 255},
    {&gColorFuchsia, 255, 0, 255},
    {&gColorCyan, 0, 255, 255},
    {&gColorYellow, 255, 255, 0},
    {&gColorWhite, 255, 255, 255},
    {&gColorBlack, 0, 0, 0},
    {&gColorGray, 128, 128, 128},
    {&gColorSilver, 192, 192, 192},
    {&gColorDarkGray, 64, 64, 64},
    {&gColorLightGreen, 64, 255, 64},
    {&gColorLightBlue, 64, 64, 255},
    {&gColorLightRed, 255, 64, 64},
    {&gColorDarkGreen, 0, 100, 0},
    {&gColorDarkBlue, 0, 0, 139},
    {&gColorDarkRed, 139, 0, 0},
    {&gColorDarkOrange, 255, 140, 0},
    {&gColorDarkCyan, 0, 139, 139},
    {&gColorOrange, 255, 165, 0},
    {&gColorDeepPink, 255, 20, 147},
    {&gColorSkyBlue, 135, 206, 235},
    {&gColorRoyalBlue, 65, 105, 225},
    {&gColorMidnightBlue, 25, 25, 112},
    {&gColorIndigo, 75, 0, 130},
    {&gColorNavy, 0, 0, 128},
    {&gColorBrown, 165, 42, 42},
    {&gColorCrimson, 220, 20, 60},
    {&gColorForestGreen, 34, 139, 34},
    {&gColorSeaGreen, 46, 139, 87},
};
// Stops the build when a row is added or dropped without updating the count. It does not notice a
// row that points at the wrong global.
static_assert(sizeof(kColorSetUps) / sizeof(kColorSetUps[0]) == 31);

struct VectorSetUp {
    Vector4* vector;
    // One value is enough, as it is copied to all four lanes.
    f32 lane;
};

// 1.0f - 0x1p-23f is exact: floats just below 1 are 2^-24 apart, so the result lies two steps
// under 1.
constexpr VectorSetUp kVectorSetUps[] = {
    {&gVectorZero, 0.0f},
    {&gVectorOne, 1.0f},
    {&gVectorMinusOne, -1.0f},
    {&gVectorHalf, 0.5f},
    {&gVectorTenth, 0.1f},
    {&gVectorMinusTenth, -0.1f},
    {&gVectorEpsilon, 0x1p-23f},
    {&gVectorThousandth, 0.001f},
    {&gVectorOneMinusEpsilon, 1.0f - 0x1p-23f},
    {&gVector65535, 65535.0f},
    {&gVectorInverse65535, 1.0f / 65535.0f},
};
static_assert(sizeof(kVectorSetUps) / sizeof(kVectorSetUps[0]) == 11);

} // namespace

// The dark orange row 255, 140, 0 becomes {255, 140, 0, 255}.
void initColorConstants() {
    for (const ColorSetUp& setUp : kColorSetUps)
        *setUp.color = {setUp.r, setUp.g, setUp.b, 255};
}

// The fourth lane is filled too: gVectorHalf becomes {0.5, 0.5, 0.5, 0.5}.
void initVectorConstants() {
    for (const VectorSetUp& setUp : kVectorSetUps)
        *setUp.vector = {setUp.lane, setUp.lane, setUp.lane, setUp.lane};
}
