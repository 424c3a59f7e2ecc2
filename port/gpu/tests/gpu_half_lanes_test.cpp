// The lanes' half-float conversions against the device's own, bit for bit: every half read one
// texel at a time and two at a time, and floats of every kind written as a half-float texel.

#include "port/gpu/gpu_half_lanes.h"
#include "port/gpu/gpu_internal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

namespace port::gpu {
namespace {

u64 texelOf(const u16 (&h)[4]) {
    u64 word;
    std::memcpy(&word, h, 8);
    return word;
}

void expectLanes(TexelLanes lanes, const u16 (&h)[4], const char* how) {
    for (u32 c = 0; c < 4; ++c)
        ASSERT_EQ(std::bit_cast<u32>(lanes[c]), std::bit_cast<u32>(floatOfHalf(h[c])))
            << how << ": half 0x" << std::hex << h[c] << " channel " << c;
}

TEST(HalfLanesTest, EveryHalfReadsAsFloatOfHalfGivesIt) {
    for (u32 first = 0; first < 0x10000; first += 4) {
        // Each texel's channels four neighbouring halves; its pair partner the halves from the far
        // end, so that every texel meets a partner of another kind.
        const u16 a[4] = {static_cast<u16>(first), static_cast<u16>(first + 1), static_cast<u16>(first + 2),
                          static_cast<u16>(first + 3)};
        const u16 b[4] = {static_cast<u16>(0xFFFF - first), static_cast<u16>(0xFFFE - first),
                          static_cast<u16>(0xFFFD - first), static_cast<u16>(0xFFFC - first)};
        u64 word = texelOf(a);
        expectLanes(lanesOfHalves(reinterpret_cast<const u8*>(&word)), a, "one");
        TexelLanes la, lb;
        if (lanesOfHalfPair(texelOf(a), texelOf(b), la, lb)) {
            expectLanes(la, a, "pair, first");
            expectLanes(lb, b, "pair, second");
        }
    }
}

// The pair form leaves a pair with a denormal to the one-texel form, and takes every other.
TEST(HalfLanesTest, APairWithADenormalIsRefusedAndNoOtherIs) {
    struct Case {
        u16 half;
        bool taken;
    };
    const Case cases[] = {{0x0000, true},  {0x8000, true}, {0x0001, false}, {0x83FF, false},
                          {0x03FF, false}, {0x0400, true}, {0x8400, true},  {0x7C00, true},
                          {0xFC00, true},  {0x7E00, true}, {0x7C01, true},  {0x7BFF, true}};
    for (const Case& c : cases)
        for (u32 lane = 0; lane < 8; ++lane) {
            u16 h[8] = {0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3C00};
            h[lane] = c.half;
            u64 first, second;
            std::memcpy(&first, h, 8);
            std::memcpy(&second, h + 4, 8);
            TexelLanes a, b;
            EXPECT_EQ(lanesOfHalfPair(first, second, a, b), c.taken)
                << "half 0x" << std::hex << c.half << " in lane " << lane;
        }
}

TEST(HalfLanesTest, LanesAreWrittenAsHalfOfFloatRoundsThem) {
    // Edges of each case halfOfFloat takes: zeros, the denormal halves' range and its ties, the
    // smallest normal, the largest half and the rounding to infinity, infinities, no-numbers.
    const u32 edges[] = {0x00000000, 0x80000000, 0x00000001, 0x33000000, 0x33000001, 0x337FFFFF, 0x33800000,
                         0x33C00000, 0x387FFFFF, 0x38800000, 0x38800FFF, 0x38801000, 0x38803000, 0x3F800000,
                         0x3F801000, 0x3F803000, 0x477FE000, 0x477FEFFF, 0x477FF000, 0x477FFFFF, 0x47800000,
                         0x7F7FFFFF, 0x7F800000, 0xFF800000, 0x7F800001, 0x7FC00000, 0xFFC00000, 0xFFFFFFFF};
    std::vector<u32> words(std::begin(edges), std::end(edges));
    for (const u32 e : edges)
        words.push_back(e ^ 0x80000000u);
    std::mt19937 random(3);
    for (u32 i = 0; i < 400000; ++i)
        words.push_back(static_cast<u32>(random()));
    // Words that round: near the halves' spacing, exponents inside the halves' range.
    for (u32 i = 0; i < 200000; ++i)
        words.push_back((0x33000000u + static_cast<u32>(random()) % 0x14800000u) | (random() & 0x80000000u));
    for (size_t i = 0; i + 4 <= words.size(); i += 4) {
        const TexelLanes lanes = {std::bit_cast<f32>(words[i]), std::bit_cast<f32>(words[i + 1]),
                                  std::bit_cast<f32>(words[i + 2]), std::bit_cast<f32>(words[i + 3])};
        const u64 texel = halvesOfLanes(lanes);
        for (u32 c = 0; c < 4; ++c)
            ASSERT_EQ(static_cast<u16>(texel >> (16 * c)), halfOfFloat(std::bit_cast<f32>(words[i + c])))
                << "float 0x" << std::hex << words[i + c] << " channel " << c;
    }
}

} // namespace
} // namespace port::gpu
