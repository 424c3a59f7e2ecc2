/*
 * Runs packAmbientColor over single components and one mixed colour, comparing whole 32-bit words,
 * so that the truncation, the byte positions and the constant 0xFF top byte are checked together.
 */
#include "engine/scene/environment/packed_color.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(PackedAmbientColor, EachComponentKeepsTheLowByteOfItsTruncatedProduct) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    struct Case {
        f32 component;
        u32 byte;
    } cases[] = {
        {0.0f, 0},     {1.0f, 255}, {0.5f, 127}, // 127.5 truncated
        {1.2f, 50},                              // 306, no saturation
        {-0.1f, 0xE7},                           // -25 toward zero, low byte
        {2.0f, 254},                             // 510
        {nan, 0},      {1e30f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.component);
        // With the other components at zero, a byte that lands in the wrong place or spills into
        // its neighbour changes the expected word.
        EXPECT_EQ(packAmbientColor(Vector4{c.component, 0.0f, 0.0f, 0.0f}), 0xFF000000u | c.byte);
        EXPECT_EQ(packAmbientColor(Vector4{0.0f, c.component, 0.0f, 0.0f}), 0xFF000000u | (c.byte << 8));
        EXPECT_EQ(packAmbientColor(Vector4{0.0f, 0.0f, c.component, 0.0f}), 0xFF000000u | (c.byte << 16));
    }
    // Red low, blue high; w is not packed.
    EXPECT_EQ(packAmbientColor(Vector4{1.2f, 0.5f, 1.0f, 0.3f}), 0xFFFF7F32u);
}

} // namespace
