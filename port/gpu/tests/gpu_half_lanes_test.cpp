// The lanes' half-float conversions against the device's own, bit for bit: every half read one
// texel at a time and two at a time, and floats of every kind written as a half-float texel; the
// clamp readers' samples against the row samplers', and the samplers and coordinates they take.

#include "port/gpu/gpu_half_lanes.h"
#include "port/gpu/gpu_internal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <utility>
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

// The pair form leaves a pair with a denormal to the one-texel form (the processor's conversion,
// where the host has it, takes them too), and takes every other.
TEST(HalfLanesTest, APairWithADenormalIsRefusedAndNoOtherIs) {
#if defined(__F16C__)
    constexpr bool kDenormals = true;
#else
    constexpr bool kDenormals = false;
#endif
    struct Case {
        u16 half;
        bool taken;
    };
    const Case cases[] = {{0x0000, true},       {0x8000, true}, {0x0001, kDenormals}, {0x83FF, kDenormals},
                          {0x03FF, kDenormals}, {0x0400, true}, {0x8400, true},       {0x7C00, true},
                          {0xFC00, true},       {0x7E00, true}, {0x7C01, true},       {0x7BFF, true}};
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
    const auto lanesAt = [&](size_t i) {
        return TexelLanes{std::bit_cast<f32>(words[i]), std::bit_cast<f32>(words[i + 1]),
                          std::bit_cast<f32>(words[i + 2]), std::bit_cast<f32>(words[i + 3])};
    };
    for (size_t i = 0; i + 4 <= words.size(); i += 4) {
        const u64 texel = halvesOfLanes(lanesAt(i));
        for (u32 c = 0; c < 4; ++c)
            ASSERT_EQ(static_cast<u16>(texel >> (16 * c)), halfOfFloat(std::bit_cast<f32>(words[i + c])))
                << "float 0x" << std::hex << words[i + c] << " channel " << c;
    }
    // Two texels at once, each the first's or the second's lanes, the edges in both.
    for (size_t i = 0; i + 8 <= words.size(); i += 4) {
        u64 texels[2];
        halvesOfLanePair(lanesAt(i), lanesAt(i + 4), texels);
        for (u32 c = 0; c < 8; ++c)
            ASSERT_EQ(static_cast<u16>(texels[c / 4] >> (16 * (c % 4))),
                      halfOfFloat(std::bit_cast<f32>(words[i + c])))
                << "float 0x" << std::hex << words[i + c] << " channel " << c;
    }
}

// ---- The clamp readers against the row samplers they stand for.

constexpr u32 kAddressClamp = 3;

struct ReaderTexture {
    u32 width, height;
    std::vector<u64> texels;
    ChannelTables tables;
    std::vector<f32> halves;
    RowSampler sampler(RowSampler::Kind kind, u32 addressU = kAddressClamp,
                       u32 addressV = kAddressClamp) const {
        RowSampler s;
        s.kind = kind;
        s.bits = reinterpret_cast<const u8*>(texels.data());
        s.rowPitch = width * 8;
        s.width = width;
        s.height = height;
        s.widthF = static_cast<f32>(width);
        s.heightF = static_cast<f32>(height);
        s.address[0] = addressU;
        s.address[1] = addressV;
        s.channels = &tables;
        return s;
    }
};

// A texture of random halves of either sign, some of them zeros, infinities and no-numbers.
std::unique_ptr<ReaderTexture> readerTexture(u32 width, u32 height, u32 seed) {
    auto t = std::make_unique<ReaderTexture>();
    t->width = width;
    t->height = height;
    std::mt19937 random(seed);
    for (u32 i = 0; i < width * height; ++i) {
        u64 word = 0;
        for (u32 c = 0; c < 4; ++c) {
            const u16 specials[] = {0x0000, 0x8000, 0x7C00, 0xFC00, 0x7E00, 0x0001};
            const u16 h = random() % 16 == 0
                              ? specials[random() % std::size(specials)]
                              : static_cast<u16>(random() % 0x4400 | (random() % 4 == 0 ? 0x8000 : 0));
            word |= static_cast<u64>(h) << (16 * c);
        }
        t->texels.push_back(word);
    }
    t->halves.resize(1u << 16);
    for (u32 h = 0; h < t->halves.size(); ++h)
        t->halves[h] = floatOfHalf(static_cast<u16>(h));
    t->tables.texelBytes = 8;
    t->tables.half = true;
    t->tables.halves = t->halves.data();
    return t;
}

template <bool Linear> void expectReaderMatchesRowSampler(const ReaderTexture& texture) {
    const RowSampler s = texture.sampler(Linear ? RowSampler::Kind::Linear : RowSampler::Kind::Point);
    ASSERT_TRUE(HalfClampReader<Linear>::takes(s));
    const HalfClampReader<Linear> reader(s);
    const f32 w = s.widthF, h = s.heightF;
    // Texel centres and edges, off them by a fraction of a texel, before the first and past the
    // last, and far off within the reach.
    std::vector<f32> us = {0.0f,     -0.0f,  0.5f / w, 1.0f / w, 1.0f,  1.0f - 0.5f / w, 0.3f / w,
                           1.7f / w, -0.25f, -3.0f,    2.5f,     40.0f, -1000.0f};
    std::vector<f32> vs = {0.0f, 0.5f / h, 1.0f / h, 1.0f, 0.9f / h, 2.1f / h, -0.5f, 3.0f, -1000.0f};
    std::mt19937 random(9);
    for (u32 i = 0; i < 60; ++i) {
        us.push_back(std::uniform_real_distribution<f32>(-0.3f, 1.3f)(random));
        vs.push_back(std::uniform_real_distribution<f32>(-0.3f, 1.3f)(random));
    }
    for (size_t i = 0; i + 1 < us.size(); ++i)
        for (size_t j = 0; j + 1 < vs.size(); ++j) {
            typename HalfClampReader<Linear>::Axes axes;
            ASSERT_TRUE(reader.axes(TexelLanes{us[i], us[i + 1], vs[j], vs[j + 1]}, axes))
                << us[i] << ", " << vs[j];
            for (u32 a = 0; a < 2; ++a)
                for (u32 b = 2; b < 4; ++b) {
                    const f32 coord[4] = {a == 0 ? us[i] : us[i + 1], b == 2 ? vs[j] : vs[j + 1], 0, 0};
                    f32 expected[4];
                    if (Linear)
                        rowLinear(s, coord, expected);
                    else
                        ASSERT_TRUE(rowPoint(s, coord, s.channels->value, expected));
                    const TexelLanes got = reader.sample(axes, a, b);
                    for (u32 c = 0; c < 4; ++c)
                        ASSERT_EQ(std::bit_cast<u32>(got[c]), std::bit_cast<u32>(expected[c]))
                            << coord[0] << ", " << coord[1] << " channel " << c;
                }
        }
}

TEST(HalfClampReaderTest, SamplesAreTheRowSamplersBitForBit) {
    for (const auto& [width, height] :
         {std::pair{7u, 5u}, std::pair{8u, 4u}, std::pair{1u, 1u}, std::pair{1280u, 3u}}) {
        const auto texture = readerTexture(width, height, width * 31 + height);
        expectReaderMatchesRowSampler<false>(*texture);
        expectReaderMatchesRowSampler<true>(*texture);
    }
}

// Two texels of a row read at once, neighbours (one load) or apart or the same column, each as the
// one-texel read gives it: among them no-numbers, infinities, zeros of both signs and denormals,
// beside texels that have none, and the row's last texel.
TEST(HalfClampReaderTest, TwoTexelsOfARowAreEachTheOneTexelRead) {
    const auto texture = readerTexture(97, 3, 12);
    const u8* bits = reinterpret_cast<const u8*>(texture->texels.data());
    const s32 last = static_cast<s32>(texture->width) - 1;
    for (u32 y = 0; y < texture->height; ++y) {
        const u8* row = bits + static_cast<size_t>(y) * texture->width * 8;
        for (s32 x0 = 0; x0 <= last; ++x0)
            for (const s32 x1 : {x0, x0 + 1, x0 + 2, x0 - 1, last - x0}) {
                if (x1 < 0 || x1 > last)
                    continue;
                TexelLanes a, b;
                HalfClampReader<false>::texels(row, x0, x1, a, b);
                const TexelLanes wantA = lanesOfHalves(row + static_cast<size_t>(x0) * 8),
                                 wantB = lanesOfHalves(row + static_cast<size_t>(x1) * 8);
                for (u32 c = 0; c < 4; ++c) {
                    ASSERT_EQ(std::bit_cast<u32>(a[c]), std::bit_cast<u32>(wantA[c]))
                        << "row " << y << " columns " << x0 << ", " << x1 << " channel " << c;
                    ASSERT_EQ(std::bit_cast<u32>(b[c]), std::bit_cast<u32>(wantB[c]))
                        << "row " << y << " columns " << x0 << ", " << x1 << " channel " << c;
                }
            }
    }
}

// Coordinates that are no number, infinite or past the reach go the row samplers' way: across
// 1280 texels the reach is 2^22 texels (3276.8), down 2 it is clampedCoord's 65536.
TEST(HalfClampReaderTest, CoordinatesPastTheReachAreRefused) {
    const auto texture = readerTexture(1280, 2, 4);
    const HalfClampReader<false> reader(texture->sampler(RowSampler::Kind::Point));
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    struct Case {
        f32 coord;
        bool across, down;
    };
    const Case cases[] = {{0.5f, true, true},      {-0.0f, true, true},      {3276.0f, true, true},
                          {-3276.0f, true, true},  {3277.0f, false, true},   {-3277.0f, false, true},
                          {65536.0f, false, true}, {-65536.0f, false, true}, {65537.0f, false, false},
                          {1e9f, false, false},    {inf, false, false},      {-inf, false, false},
                          {nan, false, false}};
    for (const Case& c : cases)
        for (u32 lane = 0; lane < 4; ++lane) {
            TexelLanes coord = {0.5f, 0.5f, 0.5f, 0.5f};
            coord[lane] = c.coord;
            HalfClampReader<false>::Axes axes;
            EXPECT_EQ(reader.axes(coord, axes), lane < 2 ? c.across : c.down)
                << c.coord << " in lane " << lane;
        }
}

TEST(HalfClampReaderTest, TakesOneLevelHalfFloatsUnderClampAlone) {
    const auto texture = readerTexture(4, 4, 1);
    ChannelTables bytes;
    bytes.texelBytes = 4;
    struct Case {
        const char* what;
        RowSampler sampler;
        bool point, linear;
    };
    RowSampler eight = texture->sampler(RowSampler::Kind::Point);
    eight.channels = &bytes;
    RowSampler none = texture->sampler(RowSampler::Kind::Linear);
    none.channels = nullptr;
    const Case cases[] = {
        {"point", texture->sampler(RowSampler::Kind::Point), true, false},
        {"bilinear", texture->sampler(RowSampler::Kind::Linear), false, true},
        {"general", texture->sampler(RowSampler::Kind::General), false, false},
        {"border across", texture->sampler(RowSampler::Kind::Point, 4, kAddressClamp), false, false},
        {"border down", texture->sampler(RowSampler::Kind::Linear, kAddressClamp, 4), false, false},
        {"wrap", texture->sampler(RowSampler::Kind::Point, 1, 1), false, false},
        {"mirror down", texture->sampler(RowSampler::Kind::Linear, kAddressClamp, 2), false, false},
        {"8-bit texels", eight, false, false},
        {"no tables", none, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HalfClampReader<false>::takes(c.sampler), c.point) << c.what;
        EXPECT_EQ(HalfClampReader<true>::takes(c.sampler), c.linear) << c.what;
    }
}

} // namespace
} // namespace port::gpu
