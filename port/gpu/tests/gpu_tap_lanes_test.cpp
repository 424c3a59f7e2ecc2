#include "port/gpu/gpu_internal.h"
#include "port/gpu/gpu_tap_lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace port::gpu {
namespace {

constexpr u32 kClamp = 3, kBorder = 4;

// An A8R8G8B8 level of random bytes (now and then 0 or 255) whose channels read as byte / 255,
// sampled bilinearly by the sampler's general form.
struct UnitLevel {
    u32 width, height;
    std::vector<u8> bytes;
    ChannelTables tables;
    SamplerSetup setup;
    UnitLevel(u32 w, u32 h, u32 seed) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 4) {
        std::mt19937 random(seed);
        for (u8& b : bytes) {
            const u32 r = random() % 10;
            b = r == 0 ? 0 : r == 1 ? 255 : static_cast<u8>(random());
        }
        tables.texelBytes = 4;
        const u32 shifts[4] = {16, 8, 0, 24};
        for (u32 c = 0; c < 4; ++c) {
            tables.shift[c] = shifts[c];
            tables.mask[c] = 0xFF;
            for (u32 k = 0; k < 256; ++k)
                tables.value[c][k] = static_cast<f32>(k) / 255.0f;
        }
        tables.unitBytes = tables.unitChannels = true;
        setup.border[0] = 0.25f;
        setup.border[3] = 1.0f;
    }
    RowSampler sampler(u32 address) const {
        RowSampler s;
        s.kind = RowSampler::Kind::Linear;
        s.setup = &setup;
        s.bits = bytes.data();
        s.rowPitch = width * 4;
        s.width = width;
        s.height = height;
        s.widthF = static_cast<f32>(width);
        s.heightF = static_cast<f32>(height);
        s.address[0] = s.address[1] = address;
        s.channels = &tables;
        s.linear = rowLinearAnyLayout;
        return s;
    }
};

// Runs of coordinates read four at a time (the last group of each run 1-4 lanes) through one
// UnitLinearRow, against the sampler's one-pixel form bit for bit.
void expectRunsAsTheSampler(const RowSampler& s, const std::vector<std::vector<std::array<f32, 2>>>& runs) {
    ASSERT_TRUE(UnitLinearRow::takes(s));
    for (size_t r = 0; r < runs.size(); ++r) {
        const auto& run = runs[r];
        UnitLinearRow reads(s);
        for (size_t i = 0; i < run.size(); i += 4) {
            const u32 n = static_cast<u32>(std::min<size_t>(4, run.size() - i));
            f32 u[4] = {}, v[4] = {}, out[4][4];
            for (u32 k = 0; k < n; ++k) {
                u[k] = run[i + k][0];
                v[k] = run[i + k][1];
            }
            reads.read4(u, v, (1u << n) - 1, out);
            for (u32 k = 0; k < n; ++k) {
                const f32 coord[4] = {u[k], v[k], 0.0f, 0.0f};
                f32 expected[4];
                rowLinear(s, coord, expected);
                for (u32 c = 0; c < 4; ++c)
                    ASSERT_EQ(std::bit_cast<u32>(out[k][c]), std::bit_cast<u32>(expected[c]))
                        << "run " << r << " pixel " << i + k << " at (" << u[k] << ", " << v[k]
                        << ") channel " << c;
            }
        }
    }
}

// A row of `count` pixels from u0 by du at v, v growing by dv a pixel.
std::vector<std::array<f32, 2>> rowOf(u32 count, f32 u0, f32 du, f32 v, f32 dv = 0.0f) {
    std::vector<std::array<f32, 2>> run;
    for (u32 i = 0; i < count; ++i)
        run.push_back({u0 + du * static_cast<f32>(i), v + dv * static_cast<f32>(i)});
    return run;
}

TEST(UnitLinearRowTest, RowsOfEveryScaleReadAsTheSampler) {
    for (const auto& [width, height] : {std::pair{5u, 3u}, std::pair{16u, 9u}, std::pair{1u, 1u}}) {
        const UnitLevel level(width, height, width * 7 + height);
        const f32 w = static_cast<f32>(width), h = static_cast<f32>(height);
        std::vector<std::vector<std::array<f32, 2>>> runs;
        for (const f32 v : {0.5f / h, 0.3f, 1.0f - 0.5f / h, 0.0f, 1.0f, -0.1f, 1.2f})
            // Enlarged four and 2.5 times, one pixel a texel on its centres, reduced, backwards.
            for (const f32 du : {0.25f / w, 0.4f / w, 1.0f / w, 2.7f / w, -0.3f / w}) {
                const f32 u0 = du > 0.0f ? -0.2f + 0.5f * du : 1.1f;
                for (const u32 count : {1u, 2u, 3u, 5u, 6u, 7u, 64u})
                    runs.push_back(rowOf(count, du == 1.0f / w ? 0.5f / w : u0, du, v));
            }
        // v changing along the row, each step or every few pixels.
        runs.push_back(rowOf(64, 0.01f, 0.3f / w, 0.02f, 0.13f / h));
        runs.push_back(rowOf(64, 0.9f, -0.2f / w, 0.95f, -0.05f / h));
        expectRunsAsTheSampler(level.sampler(kClamp), runs);
        expectRunsAsTheSampler(level.sampler(kBorder), runs);
    }
}

// Runs read through one UnitLinearLine set up for the run (where its pixels share their v), four
// at a time by channel, against the sampler's one-pixel form bit for bit; the groups it read
// from its lines.
u32 expectLinesAsTheSampler(const RowSampler& s, const std::vector<std::vector<std::array<f32, 2>>>& runs) {
    u32 lined = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        const auto& run = runs[r];
        EXPECT_LE(run.size(), kRowPixels);
        std::vector<f32> inputs(static_cast<size_t>(kRowPixels) * kRowInputs * 4, -7.0f);
        const auto at = reinterpret_cast<f32(*)[kRowInputs][4]>(inputs.data());
        for (size_t i = 0; i < run.size(); ++i) {
            at[i][0][0] = run[i][0];
            at[i][0][1] = run[i][1];
        }
        RowShading row;
        row.inputs = at;
        row.inputCount = 1;
        row.count = static_cast<u32>(run.size());
        UnitLinearLine line(s);
        f32 v = 0.0f;
        if (UnitLinearLine::sharedV(row, v))
            line.hold(row, v);
        lined += static_cast<u32>(std::popcount(line.lined));
        for (u32 i = 0; i < row.count; i += 4) {
            const u32 n = std::min(4u, row.count - i);
            TexelLanes out[4];
            linearChannels4(row, i, n, (1u << n) - 1, s, line, true, out);
            for (u32 k = 0; k < n; ++k) {
                const f32 coord[4] = {run[i + k][0], run[i + k][1], 0.0f, 0.0f};
                f32 expected[4];
                rowLinear(s, coord, expected);
                for (u32 c = 0; c < 4; ++c)
                    if (std::bit_cast<u32>(out[c][k]) != std::bit_cast<u32>(expected[c])) {
                        ADD_FAILURE()
                            << "run " << r << " pixel " << i + k << " at (" << coord[0] << ", " << coord[1]
                            << ") channel " << c << ": " << out[c][k] << ", sampler " << expected[c];
                        return lined;
                    }
            }
        }
    }
    return lined;
}

// Rows of one v read from the lines converted once a run: enlarged (pixels sharing corners), a
// pixel a texel on their centres, reduced (corners skipping texels) up to and past what the lines
// hold, backwards; v on a texel's centre (one line) or between two, at and past the edges; runs
// of 1-7 pixels and whole ones. Rows whose v changes, and pixels whose corners leave the level,
// read as the sampler does too.
TEST(UnitLinearLineTest, RowsOfOneVReadAsTheSampler) {
    for (const auto& [width, height] : {std::pair{5u, 3u}, std::pair{40u, 9u}, std::pair{300u, 4u}}) {
        const UnitLevel level(width, height, width * 3 + height);
        const f32 w = static_cast<f32>(width), h = static_cast<f32>(height);
        std::vector<std::vector<std::array<f32, 2>>> runs;
        // A step of 1/256 past a texel's centre weighs the next texel by 1/256.
        const f32 past = 1.0f / 256.0f;
        for (const f32 v :
             {0.5f / h, 1.5f / h, (0.5f + past) / h, 0.3f, 1.0f - 0.5f / h, 0.0f, 1.0f, -0.1f, 1.2f})
            for (const f32 du : {0.25f / w, 0.4f / w, 1.0f / w, 2.0f / w, 2.7f / w, 4.5f / w, -0.3f / w})
                for (const f32 u0 : {0.5f / w, (1.5f + past) / w, 0.37f, -0.2f, 0.98f})
                    for (const u32 count : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 64u})
                        runs.push_back(rowOf(count, du < 0.0f ? 1.0f - u0 : u0, du, v));
        runs.push_back(rowOf(64, 0.01f, 0.3f / w, 0.5f / h, 0.13f / h));
        runs.push_back(rowOf(64, 0.9f, -0.2f / w, 0.95f, -0.05f / h));
        // The same v but for the last pixel.
        std::vector<std::array<f32, 2>> bent = rowOf(9, 0.1f, 0.5f / w, 0.4f);
        bent.back()[1] = 0.6f;
        runs.push_back(bent);
        for (const u32 address : {kClamp, kBorder, 1u, 2u}) {
            SCOPED_TRACE(::testing::Message() << width << " x " << height << ", address mode " << address);
            EXPECT_GT(expectLinesAsTheSampler(level.sampler(address), runs), 0u);
        }
    }
}

// Coordinates past the lanes' reach, infinite or no number, beside near ones in the same group.
TEST(UnitLinearRowTest, CoordinatesPastTheReachReadAsTheSampler) {
    const UnitLevel level(1280, 3, 5);
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    const std::vector<std::vector<std::array<f32, 2>>> runs = {
        {{0.3f, 0.5f}, {3277.0f, 0.5f}, {0.31f, 0.5f}, {-3277.0f, 0.5f}},
        {{0.3f, 65537.0f}, {0.3f, 0.5f}, {1e9f, 0.2f}, {0.3f, -1e9f}},
        {{inf, 0.5f}, {0.2f, nan}, {nan, 0.5f}, {0.5f, -inf}, {0.5f, 0.5f}},
    };
    expectRunsAsTheSampler(level.sampler(kClamp), runs);
    expectRunsAsTheSampler(level.sampler(kBorder), runs);
}

// The other layouts, half floats and read-by-table channels are the sampler's to read.
TEST(UnitLinearRowTest, TakesOnlyUnitEightBitLevelsReadBilinearly) {
    const UnitLevel level(4, 4, 1);
    EXPECT_TRUE(UnitLinearRow::takes(level.sampler(kClamp)));
    RowSampler point = level.sampler(kClamp);
    point.kind = RowSampler::Kind::Point;
    EXPECT_FALSE(UnitLinearRow::takes(point));
    RowSampler levels = level.sampler(kClamp);
    levels.lod = true;
    EXPECT_FALSE(UnitLinearRow::takes(levels));
    // Each change alone: not unit channels, a channel of fewer bits, channels in another order,
    // half floats, texels of two bytes.
    for (u32 change = 0; change < 8; ++change) {
        ChannelTables t = level.tables;
        if (change < 4)
            t.mask[change] = 0x7F;
        else if (change == 4)
            t.unitChannels = false;
        else if (change == 5)
            std::swap(t.shift[0], t.shift[2]);
        else if (change == 6)
            t.half = true;
        else
            t.texelBytes = 2;
        RowSampler s = level.sampler(kClamp);
        s.channels = &t;
        EXPECT_FALSE(UnitLinearRow::takes(s)) << "change " << change;
    }
}

#if defined(__AVX2__)
// Eight lanes give each lane the index four give, and refuse where either four would: texel
// edges, signed zeros, no-numbers, the clamp at 2^16 and sizes past the lanes' reach.
TEST(PointTexelLanesTest, EightLanesTakeTheIndicesOfFour) {
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 denormal = std::numeric_limits<f32>::denorm_min();
    const std::vector<std::array<f32, 8>> coordinates = {
        {0.0f, -0.0f, denormal, -denormal, 0.5f, 1.0f, 0.999f, -0.001f},
        {3.0f / 40.0f, std::nextafter(3.0f / 40.0f, 0.0f), std::nextafter(3.0f / 40.0f, 1.0f), 0.0125f,
         -0.0125f, 1.0f / 512.0f, -1.0f / 512.0f, 37.5f / 40.0f},
        {nan, -nan, inf, -inf, 0.3f, 65536.0f, -65536.0f, 70000.0f},
        {-1e9f, 1e9f, 0.25f, 0.75f, -2.5f, 2.5f, 10.0f, -10.0f},
    };
    for (const f32 size : {1.0f, 5.0f, 40.0f, 1280.0f, 64.0f, 100.0f, 4194304.0f})
        for (const std::array<f32, 8>& c : coordinates) {
            SCOPED_TRACE(::testing::Message() << "size " << size << " from " << c[0]);
            WideLanes wide;
            std::memcpy(&wide, c.data(), sizeof wide);
            TexelLanes first, second;
            std::memcpy(&first, c.data(), sizeof first);
            std::memcpy(&second, c.data() + 4, sizeof second);
            LaneInts low = {}, high = {}, fourLow = {}, fourHigh = {};
            const bool eight = pointTexelLanes8(wide, size, low, high);
            const bool four =
                pointTexelLanes(first, size, fourLow) && pointTexelLanes(second, size, fourHigh);
            ASSERT_EQ(eight, four);
            if (!four)
                continue;
            for (u32 k = 0; k < 4; ++k) {
                EXPECT_EQ(low[k], fourLow[k]) << "lane " << k;
                EXPECT_EQ(high[k], fourHigh[k]) << "lane " << k + 4;
                EXPECT_EQ(low[k], pointTexel(clampedCoord(c[k]), size)) << "lane " << k;
                EXPECT_EQ(high[k], pointTexel(clampedCoord(c[k + 4]), size)) << "lane " << k + 4;
            }
        }
}
#endif

} // namespace
} // namespace port::gpu
