// The row path against the plain pieces it stands for, bit for bit: the encoded bytes, the run
// forms' samplers against the general sampler, and seeded scenes of the layer's own routines
// (the filters, the copies, the textured lines) on a fast device against a plain one.

#include "port/gpu/gpu_raster.h"
#include "port/gpu/gpu_raster_internal.h"
#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shadow_sampling.h"
#include "port/gpu/tests/gpu_draw_support.h"
#include "port/gpu/tests/gpu_plain_fast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace port::gpu {
namespace {

using testing::Held;
using testing::windowedParameters;

// ---- The encoded bytes.

u32 plainEncodeByte(f32 v) {
    return unormByte(srgbEncode(v));
}

TEST(SrgbEncodeBytesTest, CodesAreTheBytesOfTheEncodeAsWritten) {
    const SrgbEncodeBytes& bytes = srgbEncodeBytes();
    std::vector<f32> values = {-1.0f,
                               -0.0f,
                               0.0f,
                               std::numeric_limits<f32>::denorm_min(),
                               1e-30f,
                               std::nextafter(SrgbEncodeBytes::kLinearEnd, 0.0f),
                               SrgbEncodeBytes::kLinearEnd,
                               std::nextafter(SrgbEncodeBytes::kLinearEnd, 1.0f),
                               0.5f,
                               std::nextafter(1.0f, 0.0f),
                               1.0f,
                               std::nextafter(1.0f, 2.0f),
                               2.0f,
                               std::numeric_limits<f32>::infinity(),
                               -std::numeric_limits<f32>::infinity(),
                               std::numeric_limits<f32>::quiet_NaN()};
    // Every step's edges and the values around each code change, where a wrong table shows first.
    const auto around = [&](f32 at) {
        u32 bits = std::bit_cast<u32>(at);
        for (u32 k = bits - 6; k != bits + 7; ++k)
            values.push_back(std::bit_cast<f32>(k));
    };
    for (u32 i = 1; i < SrgbEncodeBytes::kSteps; ++i) {
        around(static_cast<f32>(i) / SrgbEncodeBytes::kSteps);
        if (bytes.next[i] <= 1.0f)
            around(bytes.next[i]);
    }
    // And a sweep over the floats of 0-1 by their bits.
    for (u32 b = 0; b < std::bit_cast<u32>(1.0f); b += 7919)
        values.push_back(std::bit_cast<f32>(b));
    u32 wrong = 0;
    for (f32 v : values)
        if (bytes.code(v) != plainEncodeByte(v) && wrong++ < 5)
            ADD_FAILURE() << "value " << v << " (bits " << std::bit_cast<u32>(v) << "): code "
                          << bytes.code(v) << ", written " << plainEncodeByte(v);
    EXPECT_EQ(wrong, 0u);
    // The codes reach both ends.
    EXPECT_EQ(bytes.code(0.0f), 0u);
    EXPECT_EQ(bytes.code(1.0f), 255u);
}

// The encode by the formula: exact on the line near 0 and at the table's steps, read linearly
// between them, 0 at and below 0 (and for NaN), 1 from 1 up.
TEST(SrgbEncodeTest, EncodeFollowsTheCurveThroughItsSteps) {
    const auto curve = [](double v) {
        return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    };
    const auto sameBits = [](f32 a, f32 b) { return std::bit_cast<u32>(a) == std::bit_cast<u32>(b); };
    const f32 inf = std::numeric_limits<f32>::infinity();
    const struct {
        f32 value, expected;
    } ends[] = {{-1.0f, 0.0f},
                {-0.0f, 0.0f},
                {0.0f, 0.0f},
                {-inf, 0.0f},
                {std::numeric_limits<f32>::quiet_NaN(), 0.0f},
                {SrgbEncodeBytes::kLinearEnd, SrgbEncodeBytes::kLinearEnd * 12.92f},
                {std::numeric_limits<f32>::denorm_min(), std::numeric_limits<f32>::denorm_min() * 12.92f},
                {1.0f, 1.0f},
                {2.0f, 1.0f},
                {inf, 1.0f}};
    for (const auto& e : ends)
        EXPECT_TRUE(sameBits(srgbEncode(e.value), e.expected))
            << e.value << ": " << srgbEncode(e.value) << ", not " << e.expected;
    constexpr u32 kSteps = SrgbEncodeBytes::kSteps;
    u32 wrong = 0;
    for (u32 i = 13; i < kSteps; ++i) {
        // On a step the curve itself, as a float; between two steps their line.
        const double v = static_cast<double>(i) / kSteps;
        const f32 low = static_cast<f32>(curve(v)),
                  high = static_cast<f32>(curve(static_cast<double>(i + 1) / kSteps));
        const f32 onStep = srgbEncode(static_cast<f32>(v));
        if (!sameBits(onStep, low) && wrong++ < 5)
            ADD_FAILURE() << "step " << i << ": " << onStep << ", the curve " << low;
        for (const f32 share : {0.25f, 0.5f, 0.9f}) {
            const f32 x = (static_cast<f32>(i) + share) / kSteps;
            const double between = low + (static_cast<double>(high) - low) * (x * kSteps - i);
            if (std::abs(srgbEncode(x) - between) > 1e-6 && wrong++ < 5)
                ADD_FAILURE() << "step " << i << " + " << share << ": " << srgbEncode(x) << ", the line "
                              << between;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// ---- The interpolants of a run.

// A run's inputs are each pixel's planeValue under its planeW, the one-pixel path's formula, for
// every count of registers the routines read: a register pair swapped or shifted, an odd last
// register, the row's term or a pixel's column (a run shaded in part, a gap in it) taken wrong all
// show in some channel. The runs start on and off eight-pixel groups, end inside one, fill a
// whole block, and start where the columns no longer convert exactly in lanes (left of the row,
// and near the floats' last exact integers); w varies over the row or is flat.
TEST(RunInputsTest, EveryRegisterOfEveryPixelIsThePlaneFormula) {
    std::mt19937 random(7);
    std::uniform_real_distribution<f32> term(-3.0f, 3.0f);
    struct RunCase {
        s64 first;
        u32 count;
        bool gaps;
    };
    const RunCase runs[] = {{0, 1, false},
                            {0, 8, false},
                            {5, 3, false},
                            {13, 21, false},
                            {40, 64, false},
                            {2, 9, true},
                            {17, 40, true},
                            {0, 64, true},
                            {-6, 19, false},
                            {-3, 12, true},
                            {(s64{1} << 24) - 40, 30, false},
                            {(s64{1} << 24) - 70, 64, true}};
    u32 wrong = 0;
    for (u32 registers = 1; registers <= kRowInputs; ++registers)
        for (const bool flat : {false, true})
            for (const RunCase& run : runs) {
                Interpolants planes;
                planes.originX = 2.5f + static_cast<f32>(run.first);
                planes.originY = 1.25f;
                planes.flatW = flat;
                planes.w = 0.75f;
                planes.invW[0] = 1.5f;
                planes.invW[1] = 0.01f * term(random);
                planes.invW[2] = 0.01f * term(random);
                for (auto& reg : planes.v)
                    for (auto& channel : reg)
                        for (f32& t : channel)
                            t = term(random);
                // Columns past the run's first, rising, some a few apart.
                u8 columns[kRowPixels + 8] = {};
                u32 column = 0;
                for (u32 k = 0; k < run.count; ++k) {
                    columns[k] = static_cast<u8>(column);
                    column += run.gaps && random() % 3 == 0 ? 1 + random() % 3 : 1;
                    column = std::min<u32>(column, 255);
                }
                const s32 py = 9;
                alignas(32) f32 inputs[kRowPixels][kRowInputs][4];
                std::memset(inputs, 0xFF, sizeof inputs);
                rowRunInputs(planes, registers, py, run.first, run.gaps ? columns : nullptr, run.count,
                             inputs);
                const f32 dy = static_cast<f32>(py) - planes.originY;
                for (u32 k = 0; k < run.count; ++k) {
                    const s64 px = run.first + (run.gaps ? columns[k] : k);
                    const f32 dx = static_cast<f32>(px) - planes.originX;
                    const f32 w = planeW(planes, dx, dy);
                    for (u32 r = 0; r < registers; ++r)
                        for (u32 c = 0; c < 4; ++c) {
                            const f32 expected = planeValue(planes.v[r][c], dx, dy, w);
                            if (std::bit_cast<u32>(inputs[k][r][c]) != std::bit_cast<u32>(expected) &&
                                wrong++ < 5)
                                ADD_FAILURE()
                                    << registers << " registers, run from " << run.first << " of "
                                    << run.count << (run.gaps ? " with gaps" : "") << (flat ? ", flat w" : "")
                                    << ": pixel " << k << " register " << r << " channel " << c << " is "
                                    << inputs[k][r][c] << ", not " << expected;
                        }
                }
            }
    EXPECT_EQ(wrong, 0u);
}

// ---- The four-pixel writes.

// The row path writes four plain colours at once to an 8-bit or a half-float target: every texel
// is what writeTexel stores for its own colour. The values cover the floats by their bits (the
// signs, zeros, denormals, infinities, no-numbers), the edges of the unsigned codes and of the
// halves' ranges, and each lane of a four takes a different channel's value, so a lane or channel
// moved in the packing shows.
TEST(FourPixelWritesTest, FourColoursAreWrittenAsEachPixelAlone) {
    std::vector<f32> values = {0.0f,
                               -0.0f,
                               1.0f,
                               -1.0f,
                               std::nextafter(1.0f, 0.0f),
                               std::nextafter(1.0f, 2.0f),
                               0.5f / 255.0f,
                               std::nextafter(0.5f / 255.0f, 0.0f),
                               254.5f / 255.0f,
                               std::nextafter(254.5f / 255.0f, 1.0f),
                               65504.0f,
                               65519.0f,
                               65520.0f,
                               -65520.0f,
                               0x1p-14f,
                               std::nextafter(0x1p-14f, 0.0f),
                               0x1p-24f,
                               0x1p-25f,
                               std::nextafter(0x1p-25f, 1.0f),
                               0x1.8p-24f,
                               std::numeric_limits<f32>::denorm_min(),
                               std::numeric_limits<f32>::infinity(),
                               -std::numeric_limits<f32>::infinity(),
                               std::numeric_limits<f32>::quiet_NaN(),
                               -std::numeric_limits<f32>::quiet_NaN(),
                               std::bit_cast<f32>(0x7F800001u)};
    for (u64 bits = 0; bits <= 0xFFFFFFFFu; bits += 65521)
        values.push_back(std::bit_cast<f32>(static_cast<u32>(bits)));
    // A half's rounding: the floats around each tie of the 13 bits dropped.
    for (u32 bits = std::bit_cast<u32>(0x1p-14f); bits < std::bit_cast<u32>(65504.0f); bits += 0x1000 * 977)
        for (u32 k = bits - 2; k != bits + 3; ++k)
            values.push_back(std::bit_cast<f32>(k));
    while (values.size() % 16 != 0)
        values.push_back(0.25f);
    // Colour k's channel c takes value 4k + 5c: each value is seen in every channel.
    const size_t count = values.size();
    std::vector<std::array<f32, 4>> colours(count);
    for (size_t k = 0; k < count; ++k)
        for (u32 c = 0; c < 4; ++c)
            colours[k][c] = values[(k * 4 + c * 5) % count];
    const auto* rows = reinterpret_cast<const f32(*)[4]>(colours.data());
    std::vector<u64> halves(count);
    std::vector<u32> words(count);
    rowHalfTexels(rows, static_cast<u32>(count), halves.data());
    rowUnormWords(rows, static_cast<u32>(count), words.data());
    u32 wrongHalves = 0, wrongWords = 0;
    for (size_t k = 0; k < count; ++k) {
        u64 half = 0;
        u32 word = 0;
        writeTexel(Format::A16B16G16R16F, colours[k].data(), reinterpret_cast<u8*>(&half));
        writeTexel(Format::A8R8G8B8, colours[k].data(), reinterpret_cast<u8*>(&word));
        if (halves[k] != half && wrongHalves++ < 5)
            ADD_FAILURE() << "colour " << k << " (" << colours[k][0] << ", " << colours[k][1] << ", "
                          << colours[k][2] << ", " << colours[k][3] << "): halves " << std::hex << halves[k]
                          << ", written " << half;
        if (words[k] != word && wrongWords++ < 5)
            ADD_FAILURE() << "colour " << k << " (" << colours[k][0] << ", " << colours[k][1] << ", "
                          << colours[k][2] << ", " << colours[k][3] << "): word " << std::hex << words[k]
                          << ", written " << word;
    }
    EXPECT_EQ(wrongHalves, 0u);
    EXPECT_EQ(wrongWords, 0u);
}

// The colour decode takes each channel as the one-channel decode does, whichever part of the curve
// (none, the line near 0, the table, the top) the other channels fall in; alpha is left alone.
TEST(SrgbDecodeColourTest, EachChannelIsTheOneChannelDecodeToTheBit) {
    const f32 inf = std::numeric_limits<f32>::infinity();
    std::vector<f32> values = {-1.0f,    -0.0f,
                               0.0f,     std::numeric_limits<f32>::denorm_min(),
                               1e-30f,   std::nextafter(0.04045f, 0.0f),
                               0.04045f, std::nextafter(0.04045f, 1.0f),
                               0.5f,     std::nextafter(1.0f, 0.0f),
                               1.0f,     std::nextafter(1.0f, 2.0f),
                               2.0f,     inf,
                               -inf,     std::numeric_limits<f32>::quiet_NaN()};
    // Each table step's start and the floats beside it, and a sweep over 0-1 by bits.
    for (u32 i = 1; i < 4096; ++i) {
        const f32 at = static_cast<f32>(i) / 4096.0f;
        values.insert(values.end(), {std::nextafter(at, 0.0f), at, std::nextafter(at, 1.0f)});
    }
    for (u32 b = 0; b < std::bit_cast<u32>(1.0f); b += 104729)
        values.push_back(std::bit_cast<f32>(b));
    std::mt19937 random(4045);
    u32 wrong = 0;
    for (size_t k = 0; k < values.size(); ++k) {
        // The value in each lane in turn, beside values of other parts of the curve.
        f32 rgba[4] = {values[random() % values.size()], values[random() % values.size()],
                       values[random() % values.size()], values[k]};
        rgba[k % 3] = values[k];
        const f32 given[4] = {rgba[0], rgba[1], rgba[2], rgba[3]};
        srgbDecodeColour(rgba);
        for (u32 c = 0; c < 4; ++c) {
            const f32 expected = c < 3 ? srgbDecode(given[c]) : given[c];
            const bool same = std::bit_cast<u32>(rgba[c]) == std::bit_cast<u32>(expected) ||
                              (c == 3 && std::isnan(expected) && std::isnan(rgba[c]));
            if (!same && wrong++ < 5)
                ADD_FAILURE() << "channel " << c << " of " << given[c] << ": " << rgba[c] << ", one by one "
                              << expected;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// The lane encode gives each colour channel srgbEncode's bits, whichever part of the curve (none,
// the line near 0, the table, the top) the other channels fall in, and leaves alpha's bits alone.
TEST(SrgbEncodeLanesTest, EachChannelIsTheOneChannelEncodeToTheBit) {
    const f32 inf = std::numeric_limits<f32>::infinity();
    const f32 lineEnd = SrgbEncodeBytes::kLinearEnd;
    std::vector<f32> values = {-1.0f,
                               -0.0f,
                               0.0f,
                               std::numeric_limits<f32>::denorm_min(),
                               1e-30f,
                               std::nextafter(lineEnd, 0.0f),
                               lineEnd,
                               std::nextafter(lineEnd, 1.0f),
                               13.0f / 4096.0f,
                               0.5f,
                               std::nextafter(1.0f, 0.0f),
                               1.0f,
                               std::nextafter(1.0f, 2.0f),
                               2.0f,
                               inf,
                               -inf,
                               std::numeric_limits<f32>::quiet_NaN(),
                               -std::numeric_limits<f32>::quiet_NaN()};
    // Each table step's start and the floats beside it (the first and last steps' neighbours read
    // the table's ends), and a sweep over 0-1 by bits.
    for (u32 i = 1; i < 4096; ++i) {
        const f32 at = static_cast<f32>(i) / 4096.0f;
        values.insert(values.end(), {std::nextafter(at, 0.0f), at, std::nextafter(at, 1.0f)});
    }
    for (u32 b = 0; b < std::bit_cast<u32>(1.0f); b += 7919)
        values.push_back(std::bit_cast<f32>(b));
    std::mt19937 random(3130);
    const size_t count = values.size();
    std::vector<std::array<f32, 4>> colours(count), encoded(count);
    for (size_t k = 0; k < count; ++k) {
        for (u32 c = 0; c < 4; ++c)
            colours[k][c] = values[random() % count];
        colours[k][k % 4] = values[k];
    }
    rowSrgbEncodes(reinterpret_cast<const f32(*)[4]>(colours.data()), static_cast<u32>(count),
                   reinterpret_cast<f32(*)[4]>(encoded.data()));
    u32 wrong = 0;
    for (size_t k = 0; k < count; ++k)
        for (u32 c = 0; c < 4; ++c) {
            const f32 given = colours[k][c];
            const f32 expected = c < 3 ? srgbEncode(given) : given;
            if (std::bit_cast<u32>(encoded[k][c]) != std::bit_cast<u32>(expected) && wrong++ < 5)
                ADD_FAILURE() << "channel " << c << " of " << given << ": " << encoded[k][c]
                              << ", one by one " << expected;
        }
    EXPECT_EQ(wrong, 0u);
}

// The four-colour decode gives each of its colours srgbDecodeColour's bits, whatever the other
// colours hold, and leaves the colours past its count as they are.
TEST(SrgbDecodeColourTest, FourColoursAreEachTheOneColourDecodeToTheBit) {
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    std::vector<f32> values = {-1.0f,
                               -0.0f,
                               0.0f,
                               std::numeric_limits<f32>::denorm_min(),
                               1e-30f,
                               std::nextafter(0.04045f, 0.0f),
                               0.04045f,
                               std::nextafter(0.04045f, 1.0f),
                               0.25f,
                               0.5f,
                               std::nextafter(1.0f, 0.0f),
                               1.0f,
                               std::nextafter(1.0f, 2.0f),
                               2.0f,
                               inf,
                               -inf,
                               nan};
    for (u32 i = 1; i < 4096; i += 37)
        values.push_back((static_cast<f32>(i) + 0.3f) / 4096.0f);
    std::mt19937 random(1255);
    const auto any = [&] { return values[random() % values.size()]; };
    const auto sameBits = [](f32 a, f32 b) { return std::bit_cast<u32>(a) == std::bit_cast<u32>(b); };
    u32 wrong = 0;
    for (u32 count = 1; count <= 4; ++count) {
        for (u32 trial = 0; trial < 2000; ++trial) {
            f32 colours[4][4], expected[4][4];
            for (u32 k = 0; k < 4; ++k)
                for (u32 c = 0; c < 4; ++c)
                    colours[k][c] = any();
            std::memcpy(expected, colours, sizeof colours);
            for (u32 k = 0; k < count; ++k)
                srgbDecodeColour(expected[k]);
            srgbDecodeColours(colours, count);
            for (u32 k = 0; k < 4; ++k)
                for (u32 c = 0; c < 4; ++c)
                    if (!sameBits(colours[k][c], expected[k][c]) && wrong++ < 5)
                        ADD_FAILURE() << "count " << count << ", colour " << k << " channel " << c << ": "
                                      << colours[k][c] << ", one by one " << expected[k][c];
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// The decode by channel gives each lane the one-value decode's bits, whether its rows go two at a
// time or one, dark or not, and leaves the rows past its count as they are.
TEST(SrgbDecodeColourTest, ChannelRowsAreEachTheOneValueDecodeToTheBit) {
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    std::vector<f32> values = {-1.0f,    -0.0f,
                               0.0f,     std::numeric_limits<f32>::denorm_min(),
                               0.04045f, std::nextafter(0.04045f, 1.0f),
                               0.5f,     std::nextafter(1.0f, 0.0f),
                               1.0f,     2.0f,
                               inf,      -inf,
                               nan};
    for (u32 i = 1; i < 4096; i += 29)
        values.push_back((static_cast<f32>(i) + 0.7f) / 4096.0f);
    const f32 notAbove[] = {-1.0f, -0.0f, 0.0f, -std::numeric_limits<f32>::denorm_min(), -inf, nan};
    std::mt19937 random(733);
    const auto sameBits = [](f32 a, f32 b) { return std::bit_cast<u32>(a) == std::bit_cast<u32>(b); };
    constexpr u32 kRows = 7;
    u32 wrong = 0;
    for (u32 trial = 0; trial < 3000; ++trial) {
        const u32 count = 1 + trial % kRows;
        f32 rows[kRows][4], given[kRows][4];
        // Rows wholly at or below 0 (and rows of one lane above it among such) as well as mixed
        // ones: a dark row may take a shorter way and still owes every lane +0.
        for (u32 r = 0; r < kRows; ++r) {
            const u32 kind = random() % 3, bright = random() % 4;
            for (u32 k = 0; k < 4; ++k) {
                const bool dark = kind == 1 || (kind == 2 && k != bright);
                rows[r][k] = given[r][k] =
                    dark ? notAbove[random() % std::size(notAbove)] : values[random() % values.size()];
            }
        }
        srgbDecodeChannels(rows, count);
        for (u32 r = 0; r < kRows; ++r)
            for (u32 k = 0; k < 4; ++k) {
                const f32 expected = r < count ? srgbDecode(given[r][k]) : given[r][k];
                const bool same = sameBits(rows[r][k], expected) ||
                                  (r >= count && std::isnan(expected) && std::isnan(rows[r][k]));
                if (!same && wrong++ < 5)
                    ADD_FAILURE() << "count " << count << ", row " << r << " lane " << k << " of "
                                  << given[r][k] << ": " << rows[r][k] << ", one by one " << expected;
            }
    }
    EXPECT_EQ(wrong, 0u);
}

// ---- The run forms' samplers.

struct SamplerCase {
    const char* name;
    Format format;
    u32 texelBytes;
    RowSampler::Kind kindPoint; // what a point sampler of the format becomes
};
void PrintTo(const SamplerCase& c, std::ostream* out) {
    *out << c.name;
}

class RowSamplerTest : public ::testing::TestWithParam<SamplerCase> {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(4, 4);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
    }
    Held<Adapter> mAdapter;
    Held<Device> mDevice;
};

TEST_P(RowSamplerTest, SamplesMatchTheGeneralSamplerBitForBit) {
    const SamplerCase& param = GetParam();
    constexpr u32 kW = 7, kH = 5;
    Held<Texture> texture;
    ASSERT_EQ(mDevice->createTexture(kW, kH, 1, 0, param.format, Pool::Managed, texture.out()), kOk);
    std::mt19937 random(static_cast<u32>(param.format) * 977u);
    LockedRect locked;
    ASSERT_EQ(texture->lockRect(0, &locked, nullptr, 0), kOk);
    for (u32 y = 0; y < kH; ++y)
        for (u32 x = 0; x < kW * param.texelBytes; ++x)
            static_cast<u8*>(locked.bits)[y * locked.pitch + x] = static_cast<u8>(random());
    ASSERT_EQ(texture->unlockRect(0), kOk);
    auto uniform = [&](f32 low, f32 high) { return std::uniform_real_distribution<f32>(low, high)(random); };
    DrawState state;
    state.textures[0] = texture.get();
    for (u32 filter = 1; filter <= 3; ++filter)
        for (u32 address = 1; address <= 5; ++address)
            for (u32 srgb = 0; srgb < 2; ++srgb) {
                auto& s = state.samplerStates[0];
                s[static_cast<u32>(SamplerState::MinFilter)] = filter;
                s[static_cast<u32>(SamplerState::MagFilter)] = filter;
                s[static_cast<u32>(SamplerState::MipFilter)] = address % 3;
                s[static_cast<u32>(SamplerState::AddressU)] = address;
                s[static_cast<u32>(SamplerState::AddressV)] = 1 + (address + srgb) % 5;
                s[static_cast<u32>(SamplerState::SrgbTexture)] = srgb;
                s[static_cast<u32>(SamplerState::BorderColor)] = static_cast<u32>(random());
                SamplerSetup setup;
                prepareSampler(state, 0, setup);
                RowSampler row;
                prepareRowSampler(setup, row);
                // Half floats read as sRGB stay with the general sampler.
                const bool general = param.kindPoint == RowSampler::Kind::General ||
                                     (param.format == Format::A16B16G16R16F && srgb == 1);
                const RowSampler::Kind kind = general       ? RowSampler::Kind::General
                                              : filter == 1 ? RowSampler::Kind::Point
                                                            : RowSampler::Kind::Linear;
                ASSERT_EQ(row.kind, kind) << "filter " << filter;
                std::vector<std::array<f32, 4>> coords;
                for (u32 i = 0; i < 200; ++i)
                    coords.push_back({uniform(-1.5f, 2.5f), uniform(-1.5f, 2.5f), uniform(0, 1), 0});
                // Texel edges and centres, and numbers far off or none at all.
                for (u32 i = 0; i <= 2 * kW; ++i)
                    coords.push_back(
                        {static_cast<f32>(i) / (2 * kW), static_cast<f32>(i % (2 * kH)) / (2 * kH), 0, 0});
                const f32 inf = std::numeric_limits<f32>::infinity(),
                          nan = std::numeric_limits<f32>::quiet_NaN();
                coords.push_back({nan, 0.5f, 0, 0});
                coords.push_back({0.5f, inf, 0, 0});
                coords.push_back({-inf, -1e9f, 0, 0});
                coords.push_back({1e9f, 65537.0f, 0, 0});
                for (const auto& coord : coords) {
                    f32 general[4], fast[4];
                    sampleTexture(setup, coord.data(), 0.0f, false, general);
                    sampleRow(row, coord.data(), fast);
                    ASSERT_EQ(std::memcmp(general, fast, sizeof fast), 0) << coord[0] << ", " << coord[1];
                    const f32 level = uniform(-1.0f, 3.0f);
                    sampleTexture(setup, coord.data(), level, true, general);
                    sampleRowLevel(row, coord.data(), level, fast);
                    ASSERT_EQ(std::memcmp(general, fast, sizeof fast), 0) << coord[0] << ", " << coord[1];
                    for (const u32 word : {0u, kDecodeSrgbRead, kDecodeSrgbRead | 3u}) {
                        sampleTexture(setup, coord.data(), 0.0f, false, general);
                        decodeColour(word, general);
                        sampleRowDecoded(row, coord.data(), word, fast);
                        ASSERT_EQ(std::memcmp(general, fast, sizeof fast), 0)
                            << coord[0] << ", " << coord[1] << " word " << word;
                    }
                }
            }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RowSamplerTest,
    ::testing::Values(SamplerCase{"A8R8G8B8", Format::A8R8G8B8, 4, RowSampler::Kind::Point},
                      SamplerCase{"X8R8G8B8", Format::X8R8G8B8, 4, RowSampler::Kind::Point},
                      SamplerCase{"A8B8G8R8", Format::A8B8G8R8, 4, RowSampler::Kind::Point},
                      SamplerCase{"A1R5G5B5", Format::A1R5G5B5, 2, RowSampler::Kind::Point},
                      SamplerCase{"R5G6B5", Format::R5G6B5, 2, RowSampler::Kind::Point},
                      SamplerCase{"A4R4G4B4", Format::A4R4G4B4, 2, RowSampler::Kind::Point},
                      SamplerCase{"A16B16G16R16F", Format::A16B16G16R16F, 8, RowSampler::Kind::Point},
                      SamplerCase{"L8", Format::L8, 1, RowSampler::Kind::General}),
    [](const ::testing::TestParamInfo<SamplerCase>& info) { return std::string(info.param.name); });

// ---- The bilinear forms of each texel layout and the level chains read from their texels.

struct LayoutCase {
    const char* name;
    Format format;
    u32 texelBytes;
};
constexpr LayoutCase kLayoutCases[] = {
    {"A8R8G8B8", Format::A8R8G8B8, 4},
    {"X8R8G8B8", Format::X8R8G8B8, 4},
    {"A8B8G8R8", Format::A8B8G8R8, 4},
    {"A1R5G5B5", Format::A1R5G5B5, 2},
    {"R5G6B5", Format::R5G6B5, 2},
    {"A4R4G4B4", Format::A4R4G4B4, 2},
    {"A16B16G16R16F", Format::A16B16G16R16F, 8},
};
void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

// Random texels; among the halves also infinities, no numbers and negative zeros, which a corner of
// weight 0 beside them must leave out.
void fillRows(const LockedRect& locked, u32 width, u32 height, const LayoutCase& layout,
              std::mt19937& random) {
    for (u32 y = 0; y < height; ++y) {
        u8* row = static_cast<u8*>(locked.bits) + y * locked.pitch;
        for (u32 x = 0; x < width * layout.texelBytes; ++x)
            row[x] = static_cast<u8>(random());
        if (layout.format != Format::A16B16G16R16F)
            continue;
        constexpr u16 kOdd[] = {0x7C00, 0xFC00, 0x7E00, 0x8000};
        for (u32 x = 0; x < width; ++x)
            if (random() % 3 == 0)
                for (u32 c = 0; c < 4; ++c)
                    std::memcpy(row + x * 8 + c * 2, &kOdd[random() % 4], 2);
    }
}
void fillLevel(Texture& texture, u32 level, u32 width, u32 height, const LayoutCase& layout,
               std::mt19937& random) {
    LockedRect locked;
    ASSERT_EQ(texture.lockRect(level, &locked, nullptr, 0), kOk);
    fillRows(locked, width, height, layout, random);
    ASSERT_EQ(texture.unlockRect(level), kOk);
}

// Coordinates along an axis of `size` texels whose bilinear steps fall on texels inside the level,
// at its edges and past them on both sides, each at a weight of 0 (a texel centre: its upper
// corners have weight 0), the least, a half and the most.
std::vector<f32> linearAxisCoords(u32 size) {
    const s32 n = static_cast<s32>(size);
    std::vector<f32> out;
    for (const s32 low : {-2 * n - 1, -n - 1, -2, -1, 0, 1, n - 2, n - 1, n, n + 1, 3 * n})
        for (const f32 w : {0.0f, 1.0f / 256, 0.5f, 255.0f / 256})
            out.push_back((static_cast<f32>(low) + 0.5f + w) / static_cast<f32>(size));
    // Far off: at the clamp's ends and past them, where a large level's position in 1/256 texel
    // passes 2^31, infinite, and no number (which samples at 0).
    for (const f32 far : {65536.0f, 65535.75f, 65536.5f, 9000.3f, 1e9f, std::numeric_limits<f32>::infinity()})
        out.insert(out.end(), {far, -far});
    out.push_back(std::numeric_limits<f32>::quiet_NaN());
    return out;
}

// The same bits in every channel; a channel that is no number on both sides may differ in its
// payload and sign (which operand of a sum's two no-numbers survives is the compiler's choice).
bool sameSample(const f32 a[4], const f32 b[4]) {
    for (u32 c = 0; c < 4; ++c)
        if (std::bit_cast<u32>(a[c]) != std::bit_cast<u32>(b[c]) && !(std::isnan(a[c]) && std::isnan(b[c])))
            return false;
    return true;
}

// rowLinear4 over the coordinates of `us` by `vs` four at a time, lanes drawn at random from
// them (so a lane far off or past the level sits beside lanes inside it), under every mask: each
// lane of the mask the general sampler's sample, the others left as they were.
void expectFourPixelsMatch(const SamplerSetup& setup, const RowSampler& row, const std::vector<f32>& us,
                           const std::vector<f32>& vs, std::mt19937& random) {
    u32 wrong = 0;
    const f32 kept = std::bit_cast<f32>(0x7FC01234u);
    for (u32 group = 0; group < us.size() * vs.size() / 2; ++group) {
        f32 u[4], v[4];
        for (u32 i = 0; i < 4; ++i) {
            u[i] = us[random() % us.size()];
            v[i] = vs[random() % vs.size()];
        }
        const u32 mask = group % 16;
        f32 out[4][4];
        for (auto& lane : out)
            std::fill(lane, lane + 4, kept);
        rowLinear4(row, u, v, mask, out);
        for (u32 i = 0; i < 4; ++i) {
            f32 general[4] = {kept, kept, kept, kept};
            if (((mask >> i) & 1) != 0) {
                const f32 coord[4] = {u[i], v[i], 0, 0};
                sampleTexture(setup, coord, 0.0f, false, general);
            }
            const bool same = std::memcmp(out[i], general, sizeof general) == 0 ||
                              (((mask >> i) & 1) != 0 && sameSample(out[i], general));
            if (!same && wrong++ < 3)
                ADD_FAILURE() << "mask " << mask << " lane " << i << " at " << u[i] << ", " << v[i]
                              << ": red " << out[i][0] << ", general " << general[0];
        }
    }
    ASSERT_EQ(wrong, 0u);
}

// The draw's copies a float-copy read holds.
using FloatCopies = std::vector<std::shared_ptr<const f32[]>>;

// Set up as a draw that may read float copies sets it up, after another draw has read the level
// (a copy is made for the second): a copy made earlier is dropped first, so this one's tables
// make it.
void prepareFromCopy(const SamplerSetup& setup, RowSampler& row, FloatCopies& keep) {
    setup.source->levels().front()->dropFloatTexels();
    FloatTexelUse use;
    use.keep = &keep;
    prepareRowSampler(setup, row, use);
    prepareRowSampler(setup, row, use);
}

class LinearFormTest : public ::testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(4, 4);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
    }
    Held<Adapter> mAdapter;
    Held<Device> mDevice;
};

// Each layout's bilinear and point forms over levels of a power-of-two size (wrapped by a mask), of
// others, one texel across and hundreds (and thousands, whose rows are 32 KiB apart or more), under
// every pair of address modes, the border colour and the sRGB read; read from the level's bytes and
// from its float copy.
TEST_P(LinearFormTest, EveryCornerAtTheEdgesAndPastThemMatchesTheGeneralSampler) {
    const LayoutCase& layout = GetParam();
    std::mt19937 random(static_cast<u32>(layout.format) * 131u);
    const u32 sizes[][2] = {{8, 4}, {5, 3}, {1, 2}, {4, 1}, {512, 2}, {3, 384}, {8192, 2}};
    for (const auto& size : sizes) {
        const u32 w = size[0], h = size[1];
        Held<Texture> texture;
        ASSERT_EQ(mDevice->createTexture(w, h, 1, 0, layout.format, Pool::Managed, texture.out()), kOk);
        fillLevel(*texture.get(), 0, w, h, layout, random);
        const std::vector<f32> us = linearAxisCoords(w), vs = linearAxisCoords(h);
        DrawState state;
        state.textures[0] = texture.get();
        auto& st = state.samplerStates[0];
        for (u32 filter = 1; filter <= 2; ++filter)
            for (u32 addressU = 1; addressU <= 5; ++addressU)
                for (u32 addressV = 1; addressV <= 5; ++addressV)
                    for (u32 srgb = 0; srgb < (layout.format == Format::A16B16G16R16F ? 1u : 2u); ++srgb) {
                        st[static_cast<u32>(SamplerState::MinFilter)] = filter;
                        st[static_cast<u32>(SamplerState::MagFilter)] = filter;
                        st[static_cast<u32>(SamplerState::AddressU)] = addressU;
                        st[static_cast<u32>(SamplerState::AddressV)] = addressV;
                        st[static_cast<u32>(SamplerState::SrgbTexture)] = srgb;
                        st[static_cast<u32>(SamplerState::BorderColor)] = static_cast<u32>(random());
                        SamplerSetup setup;
                        prepareSampler(state, 0, setup);
                        for (const bool copied : {false, true}) {
                            RowSampler row;
                            FloatCopies keep;
                            if (copied)
                                prepareFromCopy(setup, row, keep);
                            else
                                prepareRowSampler(setup, row);
                            ASSERT_EQ(row.kind,
                                      filter == 2 ? RowSampler::Kind::Linear : RowSampler::Kind::Point);
                            // Every layout but the halves' keeps a copy.
                            ASSERT_EQ(row.floats != nullptr,
                                      copied && layout.format != Format::A16B16G16R16F);
                            u32 wrong = 0;
                            for (const f32 u : us)
                                for (const f32 v : vs) {
                                    const f32 coord[4] = {u, v, 0, 0};
                                    f32 general[4], fast[4];
                                    sampleTexture(setup, coord, 0.0f, false, general);
                                    sampleRow(row, coord, fast);
                                    if (!sameSample(general, fast) && wrong++ < 3)
                                        ADD_FAILURE() << w << "x" << h << " filter " << filter << " address "
                                                      << addressU << "/" << addressV << " srgb " << srgb
                                                      << " copied " << copied << " at " << u << ", " << v
                                                      << ": red " << fast[0] << ", general " << general[0];
                                }
                            ASSERT_EQ(wrong, 0u);
                            if (filter == 2)
                                expectFourPixelsMatch(setup, row, us, vs, random);
                        }
                    }
    }
}

// A chain's levels read from their texels, blended as the general sampler blends them: at whole
// levels and between, past both ends, under biases and a top level, each filter and mip filter.
TEST_P(LinearFormTest, ALevelChainMatchesTheGeneralSamplerAtWholeAndFractionalLevels) {
    const LayoutCase& layout = GetParam();
    std::mt19937 random(static_cast<u32>(layout.format) * 733u);
    constexpr u32 kW = 16, kH = 8;
    Held<Texture> chain;
    ASSERT_EQ(mDevice->createTexture(kW, kH, 0, 0, layout.format, Pool::Managed, chain.out()), kOk);
    const u32 levels = chain->levelCount();
    ASSERT_EQ(levels, 5u);
    for (u32 l = 0; l < levels; ++l)
        fillLevel(*chain.get(), l, std::max(kW >> l, 1u), std::max(kH >> l, 1u), layout, random);
    std::vector<std::array<f32, 2>> coords;
    for (u32 i = 0; i < 48; ++i)
        coords.push_back({std::uniform_real_distribution<f32>(-1.2f, 2.2f)(random),
                          std::uniform_real_distribution<f32>(-1.2f, 2.2f)(random)});
    // Texel centres of the top level, which are on texel edges of the next.
    for (u32 i = 0; i < kW; ++i)
        coords.push_back({(static_cast<f32>(i) + 0.5f) / kW, (static_cast<f32>(i % kH) + 0.5f) / kH});
    const f32 inf = std::numeric_limits<f32>::infinity();
    const f32 lods[] = {-2.0f,
                        0.0f,
                        0.25f,
                        0.5f,
                        1.0f,
                        1.5f,
                        2.0f,
                        std::nextafter(3.0f, 0.0f),
                        3.0f,
                        3.75f,
                        4.0f,
                        6.5f,
                        inf,
                        -inf,
                        std::numeric_limits<f32>::quiet_NaN()};
    DrawState state;
    state.textures[0] = chain.get();
    auto& st = state.samplerStates[0];
    for (const auto& [minFilter, magFilter] : {std::pair{2u, 2u}, std::pair{1u, 2u}, std::pair{2u, 1u}})
        for (u32 mip = 0; mip <= 2; ++mip)
            for (const auto& [bias, top] :
                 {std::pair{0.0f, 0u}, std::pair{0.5f, 0u}, std::pair{-0.75f, 2u}}) {
                st[static_cast<u32>(SamplerState::MinFilter)] = minFilter;
                st[static_cast<u32>(SamplerState::MagFilter)] = magFilter;
                st[static_cast<u32>(SamplerState::MipFilter)] = mip;
                st[static_cast<u32>(SamplerState::MipMapLodBias)] = std::bit_cast<u32>(bias);
                st[static_cast<u32>(SamplerState::MaxMipLevel)] = top;
                st[static_cast<u32>(SamplerState::AddressU)] = 1 + mip;
                st[static_cast<u32>(SamplerState::AddressV)] = 4 + mip % 2;
                st[static_cast<u32>(SamplerState::BorderColor)] = static_cast<u32>(random());
                st[static_cast<u32>(SamplerState::SrgbTexture)] =
                    layout.format != Format::A16B16G16R16F && mip == 1 ? 1 : 0;
                SamplerSetup setup;
                prepareSampler(state, 0, setup);
                for (const bool copied : {false, true}) {
                    RowSampler row;
                    prepareRowSampler(setup, row);
                    ASSERT_EQ(row.kind, RowSampler::Kind::General);
                    RowSampler chainLevels[5];
                    FloatCopies keep;
                    if (copied) {
                        // Each level read from its copy, made by the second draw that reads it.
                        FloatTexelUse use;
                        use.keep = &keep;
                        for (const auto& level : setup.source->levels())
                            level->dropFloatTexels();
                        ASSERT_TRUE(prepareRowLevels(setup, chainLevels, use));
                        ASSERT_TRUE(prepareRowLevels(setup, chainLevels, use));
                        for (const RowSampler& level : chainLevels)
                            ASSERT_EQ(level.floats != nullptr, layout.format != Format::A16B16G16R16F);
                    } else {
                        ASSERT_TRUE(prepareRowLevels(setup, chainLevels));
                    }
                    row.levels = chainLevels;
                    row.lod = true;
                    u32 wrong = 0;
                    for (const auto& c : coords)
                        for (const f32 lod : lods) {
                            const f32 coord[4] = {c[0], c[1], 0, 0};
                            f32 general[4], fast[4];
                            sampleTexture(setup, coord, lod, false, general);
                            sampleRowLevels(row, coord, lod, fast);
                            if (!sameSample(general, fast) && wrong++ < 3)
                                ADD_FAILURE() << "filters " << minFilter << "/" << magFilter << " mip " << mip
                                              << " bias " << bias << " top " << top << " copied " << copied
                                              << " lod " << lod << " at " << c[0] << ", " << c[1] << ": red "
                                              << fast[0] << ", general " << general[0];
                        }
                    ASSERT_EQ(wrong, 0u);
                    // Four pixels at once, each lane its own coordinate and level (so lanes of one level
                    // sit beside lanes of others and lanes that magnify), under every mask.
                    const f32 kept = std::bit_cast<f32>(0x7FC01234u);
                    for (u32 group = 0; group < 4 * coords.size(); ++group) {
                        f32 u[4], v[4], lod[4];
                        for (u32 i = 0; i < 4; ++i) {
                            const auto& c = coords[random() % coords.size()];
                            u[i] = c[0];
                            v[i] = c[1];
                            lod[i] = group % 3 == 0 ? lods[group % std::size(lods)]
                                                    : lods[random() % std::size(lods)];
                        }
                        const u32 mask = group % 16;
                        f32 out[4][4];
                        for (auto& lane : out)
                            std::fill(lane, lane + 4, kept);
                        sampleRowLevels4(row, u, v, lod, mask, out);
                        for (u32 i = 0; i < 4; ++i) {
                            f32 general[4] = {kept, kept, kept, kept};
                            const bool in = ((mask >> i) & 1) != 0;
                            if (in) {
                                const f32 coord[4] = {u[i], v[i], 0, 0};
                                sampleTexture(setup, coord, lod[i], false, general);
                            }
                            const bool same = in ? sameSample(out[i], general)
                                                 : std::memcmp(out[i], general, sizeof general) == 0;
                            if (!same && wrong++ < 3)
                                ADD_FAILURE() << "four pixels: filters " << minFilter << "/" << magFilter
                                              << " mip " << mip << " copied " << copied << " mask " << mask
                                              << " lane " << i << " lod " << lod[i] << " at " << u[i] << ", "
                                              << v[i] << ": red " << out[i][0] << ", general " << general[0];
                        }
                    }
                    ASSERT_EQ(wrong, 0u);
                }
            }
}

// The general run sample of a cube's faces and of a 2D chain read from their texels, against the
// general sampler: directions on the faces' edges and corners, past the faces' texel edges, none
// at all; computed and explicit levels between and past the chain's ends; every filter pair and
// mip filter, address modes, the border colour and the sRGB read.
TEST_P(LinearFormTest, GeneralSamplesOfCubesAndChainsMatchTheGeneralSampler) {
    const LayoutCase& layout = GetParam();
    std::mt19937 random(static_cast<u32>(layout.format) * 379u);
    constexpr u32 kEdge = 8;
    Held<CubeTexture> cube;
    ASSERT_EQ(mDevice->createCubeTexture(kEdge, 0, 0, layout.format, Pool::Managed, cube.out()), kOk);
    ASSERT_EQ(cube->levelCount(), 4u);
    for (u32 face = 0; face < 6; ++face)
        for (u32 l = 0; l < cube->levelCount(); ++l) {
            LockedRect locked;
            ASSERT_EQ(cube->lockRect(face, l, &locked, nullptr, 0), kOk);
            fillRows(locked, kEdge >> l, kEdge >> l, layout, random);
            ASSERT_EQ(cube->unlockRect(face, l), kOk);
        }
    constexpr u32 kW = 8, kH = 4;
    Held<Texture> chain;
    ASSERT_EQ(mDevice->createTexture(kW, kH, 0, 0, layout.format, Pool::Managed, chain.out()), kOk);
    for (u32 l = 0; l < chain->levelCount(); ++l)
        fillLevel(*chain.get(), l, std::max(kW >> l, 1u), std::max(kH >> l, 1u), layout, random);
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    std::vector<std::array<f32, 3>> directions;
    for (u32 i = 0; i < 64; ++i)
        directions.push_back({std::uniform_real_distribution<f32>(-1, 1)(random),
                              std::uniform_real_distribution<f32>(-1, 1)(random),
                              std::uniform_real_distribution<f32>(-1, 1)(random)});
    // Each face's texel edges and centres along both axes, the faces' shared edges and corners.
    for (u32 axis = 0; axis < 3; ++axis)
        for (const f32 sign : {1.0f, -1.0f})
            for (u32 i = 0; i <= 2 * kEdge; ++i) {
                const f32 t = static_cast<f32>(i) / kEdge - 1.0f;
                std::array<f32, 3> d = {t, -t * 0.5f, 0.25f};
                d[axis] = sign;
                directions.push_back(d);
            }
    for (const auto& d : {std::array<f32, 3>{1, 1, 0},
                          {-1, 1, 1},
                          {0, -1, -1},
                          {1, 1, 1},
                          {0, 0, 0},
                          {nan, 1, 0},
                          {inf, 0.5f, 0},
                          {0, -inf, 1}})
        directions.push_back(d);
    std::vector<std::array<f32, 3>> coords;
    for (u32 i = 0; i < 48; ++i)
        coords.push_back({std::uniform_real_distribution<f32>(-1.2f, 2.2f)(random),
                          std::uniform_real_distribution<f32>(-1.2f, 2.2f)(random), 0});
    for (u32 i = 0; i <= 2 * kW; ++i)
        coords.push_back({static_cast<f32>(i) / (2 * kW), static_cast<f32>(i % (2 * kH)) / (2 * kH), 0});
    coords.push_back({nan, 0.5f, 0});
    coords.push_back({1e9f, -inf, 0});
    const f32 lods[] = {-1.0f, 0.0f, 0.3f, 0.5f, 1.0f, 1.75f, 2.5f, 3.0f, 5.0f, inf, nan};
    struct Filters {
        u32 min, mag, mip;
    };
    const Filters filters[] = {{2, 2, 2}, {2, 2, 1}, {2, 2, 0}, {1, 1, 2}, {1, 2, 2}, {2, 1, 1}, {3, 2, 2}};
    u32 fast = 0;
    for (BaseTexture* texture :
         {static_cast<BaseTexture*>(cube.get()), static_cast<BaseTexture*>(chain.get())})
        for (const Filters& f : filters)
            for (u32 address = 1; address <= 5; ++address)
                for (u32 srgb = 0; srgb < (layout.format == Format::A16B16G16R16F ? 1u : 2u); ++srgb) {
                    DrawState state;
                    state.textures[0] = texture;
                    auto& st = state.samplerStates[0];
                    st[static_cast<u32>(SamplerState::MinFilter)] = f.min;
                    st[static_cast<u32>(SamplerState::MagFilter)] = f.mag;
                    st[static_cast<u32>(SamplerState::MipFilter)] = f.mip;
                    st[static_cast<u32>(SamplerState::AddressU)] = address;
                    st[static_cast<u32>(SamplerState::AddressV)] = 1 + (address + 2) % 5;
                    st[static_cast<u32>(SamplerState::SrgbTexture)] = srgb;
                    st[static_cast<u32>(SamplerState::BorderColor)] = static_cast<u32>(random());
                    st[static_cast<u32>(SamplerState::MipMapLodBias)] =
                        std::bit_cast<u32>(address == 2 ? 0.5f : 0.0f);
                    st[static_cast<u32>(SamplerState::MaxMipLevel)] = address == 3 ? 1 : 0;
                    SamplerSetup setup;
                    prepareSampler(state, 0, setup);
                    RowSampler row;
                    prepareRowSampler(setup, row);
                    ASSERT_EQ(row.kind, RowSampler::Kind::General);
                    fast += setup.levelChannels != nullptr;
                    const bool isCube = texture == cube.get();
                    u32 wrong = 0;
                    for (const auto& c : isCube ? directions : coords)
                        for (const f32 lod : lods)
                            for (const bool explicitLevel : {false, true}) {
                                const f32 coord[4] = {c[0], c[1], c[2], 0};
                                f32 general[4], sample[4];
                                sampleTexture(setup, coord, lod, explicitLevel, general);
                                sampleRowGeneral(row, coord, lod, explicitLevel, sample);
                                if (!sameSample(general, sample) && wrong++ < 3)
                                    ADD_FAILURE()
                                        << (isCube ? "cube" : "chain") << " filters " << f.min << "/" << f.mag
                                        << "/" << f.mip << " address " << address << " srgb " << srgb
                                        << " lod " << lod << " explicit " << explicitLevel << " at " << c[0]
                                        << ", " << c[1] << ", " << c[2] << ": red " << sample[0]
                                        << ", general " << general[0];
                            }
                    ASSERT_EQ(wrong, 0u);
                }
    // Every sampler of these layouts reads its levels from their texels.
    EXPECT_EQ(fast, 2u * std::size(filters) * 5u * (layout.format == Format::A16B16G16R16F ? 1u : 2u));
}

INSTANTIATE_TEST_SUITE_P(Layouts, LinearFormTest, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- The byte layouts' lane forms against the bilinear formula worked out here and the general
// sampler: every byte in every channel, with a row's two corners side by side, a texel apart (an
// axis on a texel's centre) and both axes on a centre.

constexpr u32 kLanesWidth = 256, kLanesHeight = 2;

// Byte `position` of texel x of row y: an odd multiple of x runs through every byte along a row,
// so each channel takes every value in both rows.
u8 laneTestByte(u32 x, u32 y, u32 position) {
    return static_cast<u8>(x * (2 * position + 1) + y * 77 + position * 50);
}

struct ByteLaneCase {
    const char* name;
    Format format;
    u32 position[4]; // the byte of r, g, b and a in a texel
    u32 address;     // 1 wrap, 3 clamp
};
const ByteLaneCase kByteLaneCases[] = {
    {"A8R8G8B8 wrapped", Format::A8R8G8B8, {2, 1, 0, 3}, 1},
    {"A8R8G8B8 clamped", Format::A8R8G8B8, {2, 1, 0, 3}, 3},
    {"A8B8G8R8 wrapped", Format::A8B8G8R8, {0, 1, 2, 3}, 1},
    {"A8B8G8R8 clamped", Format::A8B8G8R8, {0, 1, 2, 3}, 3},
};

void PrintTo(const ByteLaneCase& c, std::ostream* out) {
    *out << c.name;
}

class ByteLanesTest : public ::testing::TestWithParam<ByteLaneCase> {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(4, 4);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
    }
    Held<Adapter> mAdapter;
    Held<Device> mDevice;
};

// The sample at texel x + (k + 0.5) / 256... of a row pair: corners x and the next (by the case's
// address mode), rows 0 and 1, weights k / 256 and l / 256, summed in corner order in floats.
void expectedSample(const ByteLaneCase& c, u32 x, u32 k, u32 l, f32 out[4]) {
    const u32 next = c.address == 1 ? (x + 1) % kLanesWidth : std::min(x + 1, kLanesWidth - 1);
    const f32 wu = static_cast<f32>(k) / 256.0f, wv = static_cast<f32>(l) / 256.0f;
    const f32 weight[4] = {(1.0f - wu) * (1.0f - wv), wu * (1.0f - wv), (1.0f - wu) * wv, wu * wv};
    const u32 cornerX[4] = {x, next, x, next}, cornerY[4] = {0, 0, 1, 1};
    for (u32 ch = 0; ch < 4; ++ch) {
        f32 sum = 0.0f;
        for (u32 corner = 0; corner < 4; ++corner) {
            const f32 unit =
                static_cast<f32>(laneTestByte(cornerX[corner], cornerY[corner], c.position[ch])) / 255.0f;
            sum = corner == 0 ? unit * weight[0] : sum + unit * weight[corner];
        }
        out[ch] = sum;
    }
}

TEST_P(ByteLanesTest, EveryByteSumsAsTheFormulaAndTheGeneralSamplerSumIt) {
    const ByteLaneCase& c = GetParam();
    Held<Texture> texture;
    ASSERT_EQ(mDevice->createTexture(kLanesWidth, kLanesHeight, 1, 0, c.format, Pool::Managed, texture.out()),
              kOk);
    LockedRect locked;
    ASSERT_EQ(texture->lockRect(0, &locked, nullptr, 0), kOk);
    for (u32 y = 0; y < kLanesHeight; ++y)
        for (u32 x = 0; x < kLanesWidth; ++x)
            for (u32 b = 0; b < 4; ++b)
                static_cast<u8*>(locked.bits)[y * locked.pitch + x * 4 + b] = laneTestByte(x, y, b);
    ASSERT_EQ(texture->unlockRect(0), kOk);
    DrawState state;
    state.textures[0] = texture.get();
    auto& st = state.samplerStates[0];
    st[static_cast<u32>(SamplerState::MinFilter)] = 2;
    st[static_cast<u32>(SamplerState::MagFilter)] = 2;
    st[static_cast<u32>(SamplerState::AddressU)] = c.address;
    st[static_cast<u32>(SamplerState::AddressV)] = c.address;
    SamplerSetup setup;
    prepareSampler(state, 0, setup);
    RowSampler row;
    prepareRowSampler(setup, row);
    ASSERT_EQ(row.kind, RowSampler::Kind::Linear);
    ASSERT_EQ(row.floats, nullptr); // the bytes themselves are read

    // Weights of 0 (on a centre: the corners a texel apart, or one corner alone), the least, a
    // half and the most, on each axis.
    const u32 steps[] = {0, 1, 128, 255};
    u32 wrong = 0;
    for (const u32 k : steps)
        for (const u32 l : steps) {
            const f32 v = (0.5f + static_cast<f32>(l) / 256.0f) / kLanesHeight;
            for (u32 x0 = 0; x0 < kLanesWidth; x0 += 4) {
                f32 us[4], vs[4] = {v, v, v, v}, expected[4][4], four[4][4];
                for (u32 i = 0; i < 4; ++i) {
                    // Pixels out of order, so a lane's neighbour is not its texel's.
                    const u32 x = (x0 + 4 * i + k) % kLanesWidth;
                    us[i] = (static_cast<f32>(x) + 0.5f + static_cast<f32>(k) / 256.0f) / kLanesWidth;
                    expectedSample(c, x, k, l, expected[i]);
                }
                rowLinear4(row, us, vs, 0xF, four);
                for (u32 i = 0; i < 4; ++i) {
                    const f32 coord[4] = {us[i], v, 0.0f, 0.0f};
                    f32 one[4], general[4];
                    sampleRow(row, coord, one);
                    sampleTexture(setup, coord, 0.0f, false, general);
                    const bool same = std::memcmp(one, expected[i], sizeof one) == 0 &&
                                      std::memcmp(four[i], expected[i], sizeof one) == 0 &&
                                      std::memcmp(general, expected[i], sizeof one) == 0;
                    if (!same && wrong++ < 3)
                        ADD_FAILURE()
                            << "at " << us[i] << ", " << v << " red: one " << one[0] << ", four "
                            << four[i][0] << ", general " << general[0] << ", formula " << expected[i][0];
                }
            }
        }
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ByteLanesTest, ::testing::ValuesIn(kByteLaneCases),
                         [](const ::testing::TestParamInfo<ByteLaneCase>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// The level of detail around the top level, from the first register holding the coordinate: a
// footprint whose root is below 1, 1 or a little above magnifies (level 0 unbiased), one past that
// minifies by the logarithm of the root; biased, every footprint takes its logarithm.
TEST(LevelOfDetailTest, FootprintsAroundOneTexelMagnifyOrMinifyByTheirRoot) {
    const f32 one = 1.0f, below = std::nextafter(1.0f, 0.0f), above = std::nextafter(1.0f, 2.0f);
    // (step of u, step of v) between neighbouring pixels, in texels: their squares' sums fall just
    // below 1, on it, on the float after it and past it.
    const f32 steps[][2] = {{0.75f, 0.0f},          {below, 0.0f},   {one, 0.0f},   {one, 0x1p-12f},
                            {one, 0x1.6a09e6p-12f}, {one, 0x1p-11f}, {above, 0.0f}, {one, 0.5f},
                            {0.0f, 0.0f},           {0x1p-70f, 0.0f}};
    for (const auto& step : steps)
        for (const f32 bias : {0.0f, 0.5f}) {
            Interpolants planes{};
            planes.gradients = true;
            // Register 1: u = step[0] x, v = step[1] x over a texture of one texel, the right
            // neighbour's steps. Register 0, before it, holds the coordinate's u but not its v,
            // and steps 8 texels a pixel.
            planes.v[0][1][0] = 1.0f;
            planes.v[0][0][1] = planes.v[0][1][1] = 8.0f;
            planes.v[1][0][1] = step[0];
            planes.v[1][1][1] = step[1];
            SamplerSetup sampler;
            sampler.extent[0] = sampler.extent[1] = 1.0f;
            sampler.bias = bias;
            const f32 inputs[2][4] = {{0, 1, 0, 0}, {0, 0, 0, 0}};
            NeighbourCoords kept;
            const f32 level = levelOfDetailAt(planes, inputs, 2, 0.0f, 0.0f, sampler, inputs[1], kept);
            const f32 rho = std::sqrt(step[0] * step[0] + step[1] * step[1]);
            const f32 expected = rho <= 1.0f && bias == 0.0f ? 0.0f : rho > 0.0f ? std::log2(rho) : -16.0f;
            EXPECT_EQ(std::bit_cast<u32>(level), std::bit_cast<u32>(expected))
                << "steps " << step[0] << ", " << step[1] << " bias " << bias << ": " << level;
        }
}

// Over a texture of unequal sides each axis's steps are scaled by its own size: u's by the width,
// v's by the height; the level is the larger footprint's, to the right or below. The coordinate is
// register 1's; register 0 before it holds its v but another u, and steps 8 texels a pixel.
TEST(LevelOfDetailTest, EachAxisIsScaledByItsOwnSizeAndTheLargerFootprintTaken) {
    struct Case {
        f32 at[2];        // the coordinate at the pixel
        f32 du[2], dv[2]; // u's and v's step a pixel right and a pixel down
    };
    const Case cases[] = {
        {{0.3f, 0.7f}, {1.0f / 16, 0.0f}, {0.0f, 1.0f / 16}}, // 4 texels right, 0.5 below
        {{0.3f, 0.7f}, {0.0f, 0.0f}, {1.0f, 0.0f}},           // v alone steps, to the right: 8 texels
        {{0.3f, 0.7f}, {0.0f, 1.0f / 8}, {0.0f, 0.0f}},       // u alone steps, below: 8 texels
        {{0.5f, 0.5f}, {1.0f / 64, 0.0f}, {0.0f, 1.0f}},      // 1 texel right, 8 below
        {{0.5f, 0.5f}, {0.5f, 0.25f}, {0.0625f, 0.75f}},
    };
    for (const Case& k : cases) {
        Interpolants planes{};
        planes.gradients = true;
        planes.v[0][0][0] = 0.25f;
        planes.v[0][1][0] = k.at[1];
        planes.v[0][0][1] = planes.v[0][1][2] = 8.0f;
        planes.v[1][0][0] = k.at[0];
        planes.v[1][1][0] = k.at[1];
        planes.v[1][0][1] = k.du[0];
        planes.v[1][0][2] = k.du[1];
        planes.v[1][1][1] = k.dv[0];
        planes.v[1][1][2] = k.dv[1];
        SamplerSetup sampler;
        sampler.extent[0] = 64.0f;
        sampler.extent[1] = 8.0f;
        const f32 inputs[2][4] = {{0.25f, k.at[1], 0, 0}, {k.at[0], k.at[1], 0, 0}};
        NeighbourCoords kept;
        const f32 level = levelOfDetailAt(planes, inputs, 2, 0.0f, 0.0f, sampler, inputs[1], kept);
        const f64 right = std::hypot(k.du[0] * 64.0, k.dv[0] * 8.0),
                  down = std::hypot(k.du[1] * 64.0, k.dv[1] * 8.0);
        const f64 rho = std::max(right, down);
        const f64 expected = rho <= 1.0 ? 0.0 : std::log2(rho);
        EXPECT_NEAR(level, expected, 1e-5) << "at " << k.at[0] << ", " << k.at[1] << " u steps " << k.du[0]
                                           << ", " << k.du[1] << " v steps " << k.dv[0] << ", " << k.dv[1];
    }
}

// A run's pixels take the level of detail a pixel works out alone: the right neighbour read from
// the run's next pixel where that is the next column, evaluated past a gap and at the run's last
// pixel; magnified and minified footprints, unbiased and biased, under a perspective 1 / w.
TEST(LevelOfDetailTest, ARunsPixelsTakeThePixelFormulasLevelWithGapsAndAtTheRunsEnd) {
    struct Case {
        const char* name;
        f32 texels; // the texture's extent: small magnifies, large minifies
        f32 bias;
        u32 wholeRun;            // pixels of a run of every column (0: the columns below)
        std::vector<u8> columns; // the pixels' columns past the run's first
    };
    const Case cases[] = {
        {"magnified, whole run", 4.0f, 0.0f, kRowPixels, {}},
        {"minified, whole run", 900.0f, 0.0f, kRowPixels, {}},
        {"minified, short run", 900.0f, 0.0f, 21, {}},
        {"biased, short run", 4.0f, 0.5f, 5, {}},
        {"minified, gaps", 900.0f, 0.0f, 0, {0, 1, 2, 4, 5, 9, 10, 11, 30}},
        {"biased, gaps", 40.0f, -0.25f, 0, {1, 3, 4, 6, 7, 8, 63}},
    };
    std::mt19937 random(4711);
    std::uniform_real_distribution<f32> term(-0.02f, 0.02f);
    for (const Case& test : cases) {
        Interpolants planes{};
        planes.gradients = true;
        planes.originX = 3.5f;
        planes.originY = 7.25f;
        planes.invW[0] = 0.8f;
        planes.invW[1] = 0.0031f;
        planes.invW[2] = -0.0017f;
        // Register 0 never holds the coordinate; 1 and 2 do, 2 only where 1 differs.
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c)
                for (u32 k = 0; k < 3; ++k)
                    planes.v[r][c][k] = (k == 0 ? 0.3f * static_cast<f32>(r + c) : 0.0f) + term(random);
        SamplerSetup sampler;
        sampler.extent[0] = test.texels;
        sampler.extent[1] = test.texels * 0.5f;
        sampler.bias = test.bias;
        RowSampler rowSampler;
        rowSampler.setup = &sampler;
        const s64 first = 37;
        const s32 py = 19;
        std::vector<u8> columns = test.columns;
        for (u32 i = 0; i < test.wholeRun; ++i)
            columns.push_back(static_cast<u8>(i));
        // The inputs as a run evaluates them: each register (a + b dx + c dy) w; past the run's
        // pixels no numbers, so that a neighbour read from there shows.
        static f32 inputs[kRowPixels + 1][kRowInputs][4];
        std::fill(&inputs[0][0][0], &inputs[0][0][0] + sizeof inputs / sizeof(f32),
                  std::numeric_limits<f32>::quiet_NaN());
        const f32 dy = static_cast<f32>(py) - planes.originY;
        for (size_t i = 0; i < columns.size(); ++i) {
            const f32 dx = static_cast<f32>(first + columns[i]) - planes.originX;
            const f32 w = planeW(planes, dx, dy);
            for (u32 r = 0; r < 3; ++r)
                for (u32 c = 0; c < 4; ++c)
                    inputs[i][r][c] = planeValue(planes.v[r][c], dx, dy, w);
        }
        RowShading row;
        row.count = static_cast<u32>(columns.size());
        row.inputCount = 3;
        row.inputs = inputs;
        row.planes = &planes;
        row.py = py;
        row.first = first;
        row.columns = test.wholeRun != 0 ? nullptr : columns.data();
        for (u32 i = 0; i < row.count; ++i)
            for (u32 r = 1; r < 3; ++r) {
                const f32 coord[4] = {inputs[i][r][0], inputs[i][r][1], 0.0f, 0.0f};
                NeighbourCoords kept;
                const f32 alone = levelOfDetailAt(planes, inputs[i], 3, static_cast<f32>(first + columns[i]),
                                                  static_cast<f32>(py), sampler, coord, kept);
                const f32 level = rowLevelOfDetail(row, i, rowSampler, coord);
                EXPECT_EQ(std::bit_cast<u32>(level), std::bit_cast<u32>(alone))
                    << test.name << ": pixel " << i << " register " << r << ": " << level << " alone "
                    << alone;
            }
    }
}

// The cube routines read their cubes at a level through the general run sample: cubes of each
// table layout and of none, point and linear, between levels, against the plain path.
TEST(CubeLevelReadsTest, TheCubeBlurAndBlendMatchThePlainPathBitForBit) {
    const std::vector<ShaderConstant> constants = {testing::plainFastFloats("gEnvCube", 0, 2)};
    // The blur's axis and spread, then its power, its level and the blend's t.
    const std::vector<std::array<f32, 4>> registers = {{0.3f, 0.8f, -0.5f, 0.35f}, {2.0f, 1.4f, 0.3f, 0.0f}};
    constexpr u32 kPoint = 1, kLinear = 2;
    testing::PlainFastMap linear{Format::A8R8G8B8, 16, 16, kLinear};
    linear.cube = true;
    linear.levels = 3;
    testing::PlainFastMap point = linear, halves = linear, opaque = linear, fourBits = linear,
                          tenBits = linear;
    point.filter = kPoint;
    halves.format = Format::A16B16G16R16F;
    opaque.format = Format::X8R8G8B8;
    fourBits.format = Format::A4R4G4B4;
    tenBits.format = Format::A2B10G10R10;
    const std::vector<Format> colour = {Format::A8R8G8B8, Format::A16B16G16R16F};
    const std::vector<testing::PlainFastCase> cases = {
        {"cubeblur", {0, 0, 0}, {linear}, colour},
        {"cubeblur", {0, 0, 0}, {point}, {Format::A8R8G8B8}},
        {"cubeblur", {0, 0, 0}, {halves}, {Format::A16B16G16R16F}},
        {"cubeblend", {0, 0, 0}, {opaque, fourBits}, colour},
        {"cubeblend", {0, 0, 0}, {tenBits, halves}, {Format::A8R8G8B8}},
    };
    testing::expectPlainFastTable(cases, constants, registers);
}

// A run's levels worked out four pixels at once are each pixel's own, to the bit: magnified,
// minified and biased footprints; a flat w; planes without gradients (level 0); runs of one to five
// pixels and of every column, with gaps, left of column 0 and past the columns whose next column is
// exact in floats; each pixel's coordinate held by register 1, by register 2 alone, by register 0
// and 1 alike (the first counts), or by none of the pixel's registers (level 0; the register past
// them holds it, as a register an earlier draw left may).
TEST(LevelOfDetailTest, ARunsLevelsFourAtOnceAreEachPixelsOwn) {
    struct Case {
        const char* name;
        f32 texels;
        f32 bias;
        bool flatW;
        s64 first;
        u32 wholeRun;            // pixels of a run of every column (0: the columns below)
        std::vector<u8> columns; // the pixels' columns past the run's first
        u32 registerEvery;       // pixel i's coordinate from register 2 where i % this is 1, none where 2,
                                 // registers 0 and 1 where 3
        bool gradients = true;
        bool inNoRegister = false; // every pixel's coordinate in none of its registers
        f32 across = 0.0f;         // added to every plane's step across: the footprint wider than high
    };
    const Case cases[] = {
        {"magnified", 4.0f, 0.0f, false, 37, kRowPixels, {}, 0},
        {"magnified, seven pixels", 4.0f, 0.0f, false, 37, 7, {}, 0},
        {"in no register, six pixels", 900.0f, 0.0f, false, 37, 6, {}, 0, true, true},
        {"minified, wider than high", 900.0f, 0.0f, false, 37, 23, {}, 0, true, false, 0.05f},
        {"minified", 900.0f, 0.0f, false, 37, kRowPixels, {}, 0},
        {"minified, mixed registers", 900.0f, 0.0f, false, 37, kRowPixels, {}, 3},
        {"biased, mixed registers", 4.0f, 0.5f, false, 37, 23, {}, 5},
        {"one pixel", 900.0f, 0.0f, false, 37, 1, {}, 0},
        {"two pixels", 900.0f, 0.0f, false, 37, 2, {}, 0},
        {"three pixels", 40.0f, -0.25f, false, 37, 3, {}, 0},
        {"five pixels", 900.0f, 0.0f, false, 37, 5, {}, 2},
        {"flat w", 300.0f, 0.0f, true, 37, 13, {}, 0},
        {"gaps", 900.0f, 0.0f, false, 37, 0, {0, 1, 2, 4, 5, 9, 10, 11, 30}, 4},
        // One register with columns given: each right neighbour read where the next column is the
        // next pixel's, at a group's end and the run's, evaluated elsewhere.
        {"gaps, one register",
         900.0f,
         0.0f,
         false,
         37,
         0,
         {0, 1, 2, 3, 4, 6, 7, 8, 12, 13, 20, 21, 22, 63},
         0},
        {"gaps, one register, magnified", 4.0f, 0.0f, false, 37, 0, {3, 4, 5, 6, 7, 8, 9, 11}, 0},
        {"gaps, one register, flat w", 300.0f, 0.0f, true, 37, 0, {1, 2, 5, 6, 7}, 0},
        {"gaps left of column 0", 900.0f, 0.0f, false, -3, 0, {0, 1, 2, 3, 5, 6}, 0},
        {"gaps near the exact columns' end",
         900.0f,
         0.0f,
         false,
         (s64{1} << 24) - 40,
         0,
         {0, 1, 2, 4, 38, 39, 40},
         0},
        {"left of column 0", 900.0f, 0.0f, false, -6, 11, {}, 0},
        {"past the exact columns", 900.0f, 0.0f, false, (s64{1} << 24) - 6, 11, {}, 0},
        {"far left of column 0", 900.0f, 0.0f, false, -(s64{1} << 24) - 7, 11, {}, 0},
        {"register 0 first", 900.0f, 0.0f, false, 37, kRowPixels, {}, 4},
        {"no gradients", 900.0f, 0.0f, false, 37, 9, {}, 0, false},
    };
    std::mt19937 random(1913);
    std::uniform_real_distribution<f32> term(-0.02f, 0.02f);
    for (const Case& test : cases) {
        Interpolants planes{};
        planes.gradients = test.gradients;
        planes.flatW = test.flatW;
        planes.w = 1.25f;
        // A run far from column 0 has its triangle's origin near it.
        planes.originX = std::abs(test.first) > 4096 ? static_cast<f32>(test.first) : 3.5f;
        planes.originY = 7.25f;
        planes.invW[0] = 0.8f;
        planes.invW[1] = 0.0031f;
        planes.invW[2] = -0.0017f;
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c)
                for (u32 k = 0; k < 3; ++k)
                    planes.v[r][c][k] = (k == 0   ? 0.3f * static_cast<f32>(r + c)
                                         : k == 1 ? test.across
                                                  : 0.0f) +
                                        term(random);
        SamplerSetup sampler;
        sampler.extent[0] = test.texels;
        sampler.extent[1] = test.texels * 0.5f;
        sampler.bias = test.bias;
        RowSampler rowSampler;
        rowSampler.setup = &sampler;
        const s32 py = 19;
        std::vector<u8> columns = test.columns;
        for (u32 i = 0; i < test.wholeRun; ++i)
            columns.push_back(static_cast<u8>(i));
        static f32 inputs[kRowPixels + 1][kRowInputs][4];
        std::fill(&inputs[0][0][0], &inputs[0][0][0] + sizeof inputs / sizeof(f32),
                  std::numeric_limits<f32>::quiet_NaN());
        const f32 dy = static_cast<f32>(py) - planes.originY;
        f32 coords[kRowPixels][2];
        for (size_t i = 0; i < columns.size(); ++i) {
            const f32 dx = static_cast<f32>(test.first + columns[i]) - planes.originX;
            const f32 w = planeW(planes, dx, dy);
            for (u32 r = 0; r < 3; ++r)
                for (u32 c = 0; c < 4; ++c)
                    inputs[i][r][c] = planeValue(planes.v[r][c], dx, dy, w);
            const u32 pick = test.registerEvery != 0 ? static_cast<u32>(i) % test.registerEvery : 0;
            const u32 reg = pick == 1 ? 2 : 1;
            coords[i][0] = inputs[i][reg][0];
            coords[i][1] = pick == 2 || test.inNoRegister ? inputs[i][reg][1] + 0.125f : inputs[i][reg][1];
            if (pick == 3) {
                // Register 0 holds the coordinate too, with a plane of its own.
                inputs[i][0][0] = coords[i][0];
                inputs[i][0][1] = coords[i][1];
            }
            inputs[i][3][0] = coords[i][0];
            inputs[i][3][1] = coords[i][1];
        }
        RowShading row;
        row.count = static_cast<u32>(columns.size());
        row.inputCount = 3;
        row.inputs = inputs;
        row.planes = &planes;
        row.py = py;
        row.first = test.first;
        row.columns = test.wholeRun != 0 ? nullptr : columns.data();
        f32 levels[kRowPixels + 4];
        std::fill(levels, levels + kRowPixels + 4, -99.0f);
        rowLevelsOfDetail(row, rowSampler, coords, levels);
        u32 minified = 0;
        for (u32 i = 0; i < row.count; ++i) {
            const f32 coord[4] = {coords[i][0], coords[i][1], 0.0f, 0.0f};
            NeighbourCoords kept;
            const f32 alone = levelOfDetailAt(planes, inputs[i], 3, static_cast<f32>(test.first + columns[i]),
                                              static_cast<f32>(py), sampler, coord, kept);
            minified += alone > 0.0f ? 1 : 0;
            EXPECT_EQ(std::bit_cast<u32>(levels[i]), std::bit_cast<u32>(alone))
                << test.name << ": pixel " << i << ": " << levels[i] << " alone " << alone;
        }
        // Nothing written past the run's pixels.
        for (u32 i = row.count; i < kRowPixels + 4; ++i)
            EXPECT_EQ(levels[i], -99.0f) << test.name << ": past the run at " << i;
        if (test.texels > 100.0f && test.gradients && !test.inNoRegister) {
            EXPECT_GT(minified, 0u) << test.name;
        }
    }
}

TEST(RowSamplerSetupTest, SamplersThatNeedALevelOfDetailOrHaveNoTextureStayOffTheTables) {
    Held<Adapter> adapter;
    *adapter.out() = createAdapter();
    Held<Device> device;
    PresentParameters p = windowedParameters(4, 4);
    ASSERT_EQ(adapter->createDevice(0, 1, 1, 0x46, &p, device.out()), kOk);
    Held<Texture> chain;
    ASSERT_EQ(device->createTexture(8, 8, 0, 0, Format::A8R8G8B8, Pool::Managed, chain.out()), kOk);
    DrawState state;
    SamplerSetup setup;
    RowSampler row;
    prepareSampler(state, 0, setup);
    prepareRowSampler(setup, row);
    EXPECT_EQ(row.kind, RowSampler::Kind::Nothing);
    f32 out[4];
    const f32 coord[4] = {0.5f, 0.5f, 0, 0};
    sampleRow(row, coord, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[3], 1.0f);
    state.textures[0] = chain.get();
    state.samplerStates[0][static_cast<u32>(SamplerState::MinFilter)] = 1;
    state.samplerStates[0][static_cast<u32>(SamplerState::MagFilter)] = 1;
    prepareSampler(state, 0, setup);
    prepareRowSampler(setup, row);
    EXPECT_EQ(row.kind, RowSampler::Kind::General); // a chain of levels
}

// A draw's samplers are set up over the ones before: nothing of a sampler set up earlier (a
// chain's level forms, a float map's texels) may stay in one set up after it.
TEST(RowSamplerSetupTest, ASamplerSetUpOverAnotherKeepsNothingOfIt) {
    Held<Adapter> adapter;
    *adapter.out() = createAdapter();
    Held<Device> device;
    PresentParameters p = windowedParameters(4, 4);
    ASSERT_EQ(adapter->createDevice(0, 1, 1, 0x46, &p, device.out()), kOk);
    Held<Texture> chain, map;
    ASSERT_EQ(device->createTexture(8, 8, 0, 0, Format::A8R8G8B8, Pool::Managed, chain.out()), kOk);
    ASSERT_EQ(device->createTexture(4, 4, 1, 0, Format::R32F, Pool::Managed, map.out()), kOk);
    const auto stateOf = [](BaseTexture* texture, u32 filter, u32 address, u32 border) {
        DrawState state;
        state.textures[0] = texture;
        auto& ss = state.samplerStates[0];
        ss[static_cast<u32>(SamplerState::MinFilter)] = filter;
        ss[static_cast<u32>(SamplerState::MagFilter)] = filter;
        ss[static_cast<u32>(SamplerState::MipFilter)] = filter;
        ss[static_cast<u32>(SamplerState::AddressU)] = address;
        ss[static_cast<u32>(SamplerState::AddressV)] = address;
        ss[static_cast<u32>(SamplerState::BorderColor)] = border;
        ss[static_cast<u32>(SamplerState::SrgbTexture)] = border != 0 ? 1 : 0; // not the float map
        return state;
    };
    const u32 point = static_cast<u32>(TextureFilterType::Point);
    const u32 linear = static_cast<u32>(TextureFilterType::Linear);
    constexpr u32 kWrap = 1, kClamp = 3;
    const DrawState states[] = {
        stateOf(chain.get(), linear, kClamp, 0x80FF4020u), // level forms, a border
        stateOf(map.get(), point, kWrap, 0),               // flat, a float map
        stateOf(nullptr, linear, kClamp, 0xFFFFFFFFu),     // nothing bound
        stateOf(chain.get(), linear, kClamp, 0x80FF4020u),
    };
    SamplerSetup reused;
    for (size_t i = 0; i < std::size(states); ++i) {
        SCOPED_TRACE(i);
        SamplerSetup fresh;
        prepareSampler(states[i], 0, fresh);
        prepareSampler(states[i], 0, reused);
        EXPECT_EQ(std::memcmp(&fresh, &reused, sizeof fresh), 0);
        EXPECT_EQ(reused.floatBits != nullptr, i == 1); // the float map's texels, only there
    }
    EXPECT_NE(reused.levelPoint, nullptr); // the last one has the chain's forms
    EXPECT_EQ(reused.floatBits, nullptr);
}

// ---- The float copies of levels.

// A level the row samplers have read from its float copy, then written by each of the device's
// writers: a sampler set up after the write reads what was written, as the general sampler (which
// reads the level's memory) does.
class FloatCopyTest : public testing::DrawFixture {
protected:
    static constexpr u32 kSide = 16;
    void SetUp() override {
        DrawFixture::SetUp();
        ASSERT_EQ(mDevice->createTexture(kSide, kSide, 1, Usage::kRenderTarget, Format::A8R8G8B8,
                                         Pool::Default, mTarget.out()),
                  kOk);
        ASSERT_EQ(mTarget->getSurfaceLevel(0, mLevel.out()), kOk);
        ASSERT_EQ(mDevice->createTexture(kSide, kSide, 1, 0, Format::A8R8G8B8, Pool::Managed, mManaged.out()),
                  kOk);
        for (u32 i = 0; i < 2; ++i) {
            ASSERT_EQ(
                mDevice->createRenderTarget(kSide, kSide, Format::A8R8G8B8, 0, 0, true, mSources[i].out()),
                kOk);
            fillSurface(*mSources[i].get(), 11 + i);
        }
        ASSERT_EQ(
            mDevice->stretchRect(mSources[0].get(), nullptr, mLevel.get(), nullptr, TextureFilterType::None),
            kOk);
        LockedRect locked;
        ASSERT_EQ(mManaged->lockRect(0, &locked, nullptr, 0), kOk);
        fillBytes(static_cast<u8*>(locked.bits), locked.pitch, 13);
        ASSERT_EQ(mManaged->unlockRect(0), kOk);
        mViewWidth = mViewHeight = kSide;
        mCopyShader = makePixel(kCopyRoutineId);
    }
    void TearDown() override {
        mDevice->setRenderTarget(0, mBack.get());
        mDevice->setTexture(0, nullptr);
        mDevice->setPixelShader(mColourShader);
        if (mCopyShader != nullptr)
            mCopyShader->release();
        mLevel.reset();
        mTarget.reset();
        mManaged.reset();
        for (auto& source : mSources)
            source.reset();
        DrawFixture::TearDown();
    }
    static void fillBytes(u8* bits, u32 pitch, u32 seed) {
        std::mt19937 random(seed);
        for (u32 y = 0; y < kSide; ++y)
            for (u32 x = 0; x < kSide * 4; ++x)
                bits[y * pitch + x] = static_cast<u8>(random());
    }
    static void fillSurface(Surface& surface, u32 seed) {
        void* bits = nullptr;
        u32 pitch = 0;
        ASSERT_EQ(surface.lockRect(&bits, &pitch, 0), kOk);
        fillBytes(static_cast<u8*>(bits), pitch, seed);
        ASSERT_EQ(surface.unlockRect(), kOk);
    }
    // The samples of `texture` across its level and past its edges, bilinear, set up as the
    // second draw that reads it sets it up (from the copy); each checked against the general
    // sampler.
    static std::vector<f32> samples(BaseTexture* texture) {
        DrawState state;
        state.textures[0] = texture;
        auto& st = state.samplerStates[0];
        st[static_cast<u32>(SamplerState::MinFilter)] = 2;
        st[static_cast<u32>(SamplerState::MagFilter)] = 2;
        st[static_cast<u32>(SamplerState::AddressU)] = 1;
        st[static_cast<u32>(SamplerState::AddressV)] = 1;
        SamplerSetup setup;
        prepareSampler(state, 0, setup);
        setup.source->levels().front()->resolve(); // as a draw resolves what it samples
        FloatCopies keep;
        FloatTexelUse use;
        use.keep = &keep;
        RowSampler row;
        prepareRowSampler(setup, row, use);
        prepareRowSampler(setup, row, use);
        EXPECT_NE(row.floats, nullptr);
        std::vector<f32> out;
        u32 wrong = 0;
        for (u32 i = 0; i < 40; ++i)
            for (u32 j = 0; j < 40; ++j) {
                const f32 coord[4] = {(static_cast<f32>(i) - 4.3f) / 32.0f,
                                      (static_cast<f32>(j) - 3.6f) / 32.0f, 0, 0};
                f32 general[4], fast[4];
                sampleTexture(setup, coord, 0.0f, false, general);
                sampleRow(row, coord, fast);
                if (std::memcmp(general, fast, sizeof fast) != 0 && wrong++ < 3)
                    ADD_FAILURE() << "at " << coord[0] << ", " << coord[1] << ": red " << fast[0]
                                  << ", general " << general[0];
                out.insert(out.end(), general, general + 4);
            }
        return out;
    }
    Held<Texture> mTarget, mManaged;
    Held<Surface> mLevel, mSources[2];
    PixelShader* mCopyShader = nullptr;
};

TEST_F(FloatCopyTest, EveryWriteOfALevelIsReadAfterIt) {
    const f32 red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const Rect part{3, 2, 11, 9};
    struct Case {
        const char* name;
        bool managed; // the write is to the managed texture (else the target's level)
        std::function<void()> write;
    };
    const Case cases[] = {
        {"a lock of the texture", true,
         [this] {
             LockedRect locked;
             ASSERT_EQ(mManaged->lockRect(0, &locked, nullptr, 0), kOk);
             static_cast<u8*>(locked.bits)[5 * locked.pitch + 9] ^= 0x5A;
             ASSERT_EQ(mManaged->unlockRect(0), kOk);
         }},
        {"a lock of its level's surface", true,
         [this] {
             Held<Surface> level;
             ASSERT_EQ(mManaged->getSurfaceLevel(0, level.out()), kOk);
             fillSurface(*level.get(), 17);
         }},
        {"a clear of the whole level", false,
         [this] {
             ASSERT_EQ(mDevice->setRenderTarget(0, mLevel.get()), kOk);
             ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0x80C04020u, 1.0f, 0), kOk);
         }},
        {"a clear of part of it", false,
         [&] {
             ASSERT_EQ(mDevice->setRenderTarget(0, mLevel.get()), kOk);
             ASSERT_EQ(mDevice->clear(1, &part, ClearFlag::kTarget, 0xFF10E070u, 1.0f, 0), kOk);
         }},
        {"a copy of a whole surface into it", false,
         [this] {
             ASSERT_EQ(mDevice->stretchRect(mSources[1].get(), nullptr, mLevel.get(), nullptr,
                                            TextureFilterType::None),
                       kOk);
         }},
        {"a copy routine's draw over all of it, its memory shared by the copy before", false,
         [this] {
             // Every pixel written, none read: the level takes memory of its own, not copied.
             ASSERT_EQ(mDevice->setRenderTarget(0, mLevel.get()), kOk);
             ASSERT_EQ(mDevice->setRenderState(RenderState::ZEnable, 0), kOk);
             ASSERT_EQ(mDevice->setPixelShader(mCopyShader), kOk);
             ASSERT_EQ(mDevice->setTexture(0, mManaged.get()), kOk);
             const f32 uv[4] = {0.3f, 0.6f, 0.0f, 0.0f};
             ASSERT_EQ(rect(0, 0, kSide, kSide, uv), kOk);
             ASSERT_EQ(mDevice->setTexture(0, nullptr), kOk);
             ASSERT_EQ(mDevice->setPixelShader(mColourShader), kOk);
             mLevel->pixel(0, 0); // the draw made
         }},
        {"a copy into part of it", false,
         [&] {
             ASSERT_EQ(
                 mDevice->stretchRect(mSources[0].get(), &part, mLevel.get(), &part, TextureFilterType::None),
                 kOk);
         }},
        {"a draw into it", false,
         [&] {
             ASSERT_EQ(mDevice->setRenderTarget(0, mLevel.get()), kOk);
             ASSERT_EQ(mDevice->setRenderState(RenderState::ZEnable, 0), kOk);
             ASSERT_EQ(rect(2, 3, 12, 10, red), kOk);
             mLevel->pixel(0, 0); // the draw made
         }},
    };
    // One after another on the same two levels: each writes what the one before did not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseTexture* texture = c.managed ? static_cast<BaseTexture*>(mManaged.get()) : mTarget.get();
        samples(texture);
        const std::vector<f32> before = samples(texture);
        c.write();
        const std::vector<f32> after = samples(texture);
        EXPECT_NE(before, after) << "the write changes what the level reads as";
        ASSERT_EQ(mDevice->setRenderTarget(0, mBack.get()), kOk);
    }
}

// A level a draw writes is read from its memory, where the draw's own writes land; the others
// from their copies.
TEST_F(FloatCopyTest, ALevelTheDrawWritesIsNotReadFromACopy) {
    DrawState state;
    state.textures[0] = mManaged.get();
    auto& st = state.samplerStates[0];
    st[static_cast<u32>(SamplerState::MinFilter)] = 2;
    st[static_cast<u32>(SamplerState::MagFilter)] = 2;
    SamplerSetup setup;
    prepareSampler(state, 0, setup);
    const LevelStorage* level = setup.source->levels().front().get();
    for (const bool written : {true, false}) {
        FloatCopies keep;
        FloatTexelUse use;
        use.keep = &keep;
        use.written[1] = written ? level : nullptr;
        RowSampler row;
        prepareRowSampler(setup, row, use);
        prepareRowSampler(setup, row, use);
        EXPECT_EQ(row.floats != nullptr, !written) << written;
        EXPECT_EQ(row.floats == nullptr, keep.empty()) << "a copy read is held for the draw";
    }
}

// A copy holds its level as one set of tables reads it: a sampler reading the level as sRGB after
// a copy was made for the plain read (or the other way round) reads the level's bytes, and both
// give the general sampler's samples.
TEST_F(FloatCopyTest, ACopyServesOnlyTheReadItWasMadeFor) {
    for (const u32 first : {0u, 1u}) {
        SamplerSetup setups[2];
        for (u32 srgb = 0; srgb < 2; ++srgb) {
            DrawState state;
            state.textures[0] = mManaged.get();
            auto& st = state.samplerStates[0];
            st[static_cast<u32>(SamplerState::MinFilter)] = 2;
            st[static_cast<u32>(SamplerState::MagFilter)] = 2;
            st[static_cast<u32>(SamplerState::SrgbTexture)] = srgb;
            prepareSampler(state, 0, setups[srgb]);
        }
        setups[0].source->levels().front()->dropFloatTexels();
        FloatCopies keep;
        FloatTexelUse use;
        use.keep = &keep;
        RowSampler rows[2];
        prepareRowSampler(setups[first], rows[first], use);
        prepareRowSampler(setups[first], rows[first], use);
        prepareRowSampler(setups[1 - first], rows[1 - first], use);
        prepareRowSampler(setups[1 - first], rows[1 - first], use);
        EXPECT_NE(rows[first].floats, nullptr) << first;
        EXPECT_EQ(rows[1 - first].floats, nullptr) << first;
        u32 wrong = 0;
        for (u32 srgb = 0; srgb < 2; ++srgb)
            for (u32 i = 0; i < 24; ++i) {
                const f32 coord[4] = {(static_cast<f32>(i) + 0.3f) / 20.0f,
                                      (static_cast<f32>(i % 7) + 0.6f) / 6.0f, 0, 0};
                f32 general[4], fast[4];
                sampleTexture(setups[srgb], coord, 0.0f, false, general);
                sampleRow(rows[srgb], coord, fast);
                if (std::memcmp(general, fast, sizeof fast) != 0 && wrong++ < 3)
                    ADD_FAILURE() << "first " << first << ", srgb " << srgb << " at " << coord[0] << ", "
                                  << coord[1] << ": red " << fast[0] << ", general " << general[0];
            }
        EXPECT_EQ(wrong, 0u);
    }
}

// A shadow receiver's kernel reads a point-sampled float map from its texels: every tap as the
// sampler's own point sample gives it, under every address mode, at the map's edges and past them.
void sampleThroughSetup(void* user, u32, const f32 coord[4], f32 level, f32 out[4]) {
    sampleTexture(*static_cast<const SamplerSetup*>(user), coord, level, true, out);
}

TEST(FloatMapTapTest, AKernelOverAFloatMapSharesWhatTheSamplersTapsGive) {
    Held<Adapter> adapter;
    *adapter.out() = createAdapter();
    Held<Device> device;
    PresentParameters p = windowedParameters(4, 4);
    ASSERT_EQ(adapter->createDevice(0, 1, 1, 0x46, &p, device.out()), kOk);
    constexpr u32 kW = 9, kH = 6;
    std::mt19937 random(4242);
    auto uniform = [&](f32 low, f32 high) { return std::uniform_real_distribution<f32>(low, high)(random); };
    for (const auto& [format, channels] : {std::pair{Format::R32F, 1u}, std::pair{Format::G32R32F, 2u}}) {
        Held<Texture> map;
        ASSERT_EQ(device->createTexture(kW, kH, 1, 0, format, Pool::Managed, map.out()), kOk);
        LockedRect locked;
        ASSERT_EQ(map->lockRect(0, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < kH; ++y)
            for (u32 x = 0; x < kW * channels; ++x) {
                const f32 depth = uniform(0.0f, 1.0f);
                std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * 4, &depth, 4);
            }
        ASSERT_EQ(map->unlockRect(0), kOk);
        DrawState state;
        state.textures[0] = map.get();
        for (u32 address = 1; address <= 5; ++address) {
            auto& s = state.samplerStates[0];
            s[static_cast<u32>(SamplerState::MinFilter)] = 1;
            s[static_cast<u32>(SamplerState::MagFilter)] = 1;
            s[static_cast<u32>(SamplerState::AddressU)] = address;
            s[static_cast<u32>(SamplerState::AddressV)] = 1 + address % 5;
            s[static_cast<u32>(SamplerState::BorderColor)] = 0xFF8040C0u;
            SamplerSetup setup;
            prepareSampler(state, 0, setup);
            ASSERT_NE(setup.floatBits, nullptr) << "address " << address;
            f32 block[shadow::kReceiverRegisters * 4] = {};
            block[shadow::kWordTexel] = 1.0f / kW;
            block[shadow::kWordTexel + 1] = 1.0f / kH;
            ShaderRoutineContext c;
            c.sampleLevel = sampleThroughSetup;
            c.sampleUser = &setup;
            for (u32 edge = 1; edge <= kShadowFilterMaxEdge; ++edge) {
                shadow::Form form;
                form.edge = edge;
                for (u32 i = 0; i < 300; ++i) {
                    // Inside, on texel edges and well past the map's sides.
                    const f32 u = i < 40 ? static_cast<f32>(i) / (2 * kW) - 0.6f : uniform(-1.2f, 2.2f);
                    const f32 v = i < 40 ? static_cast<f32>(i % 13) / (2 * kH) : uniform(-1.2f, 2.2f);
                    const f32 d = uniform(0.0f, 1.0f);
                    const shadow::Area area{uniform(-0.5f, 0.3f), uniform(-0.5f, 0.3f), uniform(0.7f, 1.5f),
                                            uniform(0.7f, 1.5f)};
                    c.pixelSamplers = nullptr;
                    const f32 sampled = shadow::mapShare(c, 0, form, block, u, v, d, area);
                    c.pixelSamplers = &setup;
                    const f32 read = shadow::mapShare(c, 0, form, block, u, v, d, area);
                    ASSERT_EQ(std::bit_cast<u32>(sampled), std::bit_cast<u32>(read))
                        << "address " << address << " edge " << edge << " at " << u << ", " << v;
                }
            }
        }
        // Maps the taps cannot read straight: filtered, read as sRGB.
        state.samplerStates[0][static_cast<u32>(SamplerState::MagFilter)] = 2;
        state.samplerStates[0][static_cast<u32>(SamplerState::MinFilter)] = 2;
        SamplerSetup filtered;
        prepareSampler(state, 0, filtered);
        EXPECT_EQ(filtered.floatBits, nullptr);
        state.samplerStates[0][static_cast<u32>(SamplerState::MagFilter)] = 1;
        state.samplerStates[0][static_cast<u32>(SamplerState::MinFilter)] = 1;
        state.samplerStates[0][static_cast<u32>(SamplerState::SrgbTexture)] = 1;
        SamplerSetup srgb;
        prepareSampler(state, 0, srgb);
        EXPECT_EQ(srgb.floatBits, nullptr);
    }
}

// A receiver outside its area, or at or past the map's far end (d 1), is lit, though its kernel's
// taps reach back over casters; just inside, it is shadowed by every tap; a kernel whose first
// column or row of taps lies outside the area is shadowed by the others alone. Both ways of reading
// the map.
TEST(FloatMapTapTest, AReceiverOutsideItsAreaOrPastTheMapIsLit) {
    Held<Adapter> adapter;
    *adapter.out() = createAdapter();
    Held<Device> device;
    PresentParameters p = windowedParameters(4, 4);
    ASSERT_EQ(adapter->createDevice(0, 1, 1, 0x46, &p, device.out()), kOk);
    Held<Texture> map;
    ASSERT_EQ(device->createTexture(4, 4, 1, 0, Format::R32F, Pool::Managed, map.out()), kOk);
    LockedRect locked;
    ASSERT_EQ(map->lockRect(0, &locked, nullptr, 0), kOk);
    for (u32 y = 0; y < 4; ++y)
        std::memset(static_cast<u8*>(locked.bits) + y * locked.pitch, 0, 16); // casters at depth 0
    ASSERT_EQ(map->unlockRect(0), kOk);
    DrawState state;
    state.textures[0] = map.get();
    state.samplerStates[0][static_cast<u32>(SamplerState::MinFilter)] = 1;
    state.samplerStates[0][static_cast<u32>(SamplerState::MagFilter)] = 1;
    SamplerSetup setup;
    prepareSampler(state, 0, setup);
    f32 block[shadow::kReceiverRegisters * 4] = {};
    block[shadow::kWordTexel] = block[shadow::kWordTexel + 1] = 0.25f;
    shadow::Form form;
    form.edge = 3;
    const shadow::Area area{0.0f, 0.0f, 0.75f, 1.0f};
    const struct {
        f32 u, v, d, share;
    } cases[] = {
        {0.45f, 0.5f, 0.5f, 1.0f},   // inside: every tap over a caster, inside the area
        {0.8f, 0.5f, 0.5f, 0.0f},    // past u1, its left taps inside
        {0.45f, 0.5f, 1.0f, 0.0f},   // at the map's far end
        {0.45f, 0.5f, 0.999f, 1.0f}, // just before it
        // The left column of taps outside the area, the others on the map's first two columns.
        {0.125f, 0.5f, 0.5f, 6.0f / 9.0f},
        // The top row of taps outside the area, the others on the map's first two rows.
        {0.45f, 0.125f, 0.5f, 6.0f / 9.0f},
    };
    for (const auto& c : cases)
        for (const bool direct : {false, true}) {
            ShaderRoutineContext context;
            context.sampleLevel = sampleThroughSetup;
            context.sampleUser = &setup;
            context.pixelSamplers = direct ? &setup : nullptr;
            EXPECT_EQ(shadow::mapShare(context, 0, form, block, c.u, c.v, c.d, area), c.share)
                << "u " << c.u << " v " << c.v << " d " << c.d << (direct ? " direct" : " sampled");
        }
}

// ---- Seeded scenes of the layer's routines.

constexpr u32 kSceneWidth = 56, kSceneHeight = 40;
constexpr u32 kTextureW = 40, kTextureH = 24;

ShaderConstant rowFloats(const char* name, u32 reg, u32 count = 1) {
    return {name, ShaderRegisterSet::Float4, reg, count, ShaderDataType::Float};
}

// Every constant the routines look up, at registers of their own.
const std::vector<ShaderConstant>& routineConstants() {
    static const std::vector<ShaderConstant> constants = {
        rowFloats("gImageColor", 0),
        rowFloats("gImageTransform", 1, 4),
        rowFloats("gWorldRows", 5, 3),
        rowFloats("gColorMatrix", 8, 4),
        rowFloats("gGammaExponent", 12),
        rowFloats("gColorBlend", 13),
        rowFloats("gToneCurveKeys", 14, 8),
        rowFloats("gInverseGamma", 22),
        rowFloats("gSourceLevel", 23),
        rowFloats("gHDREmphasis", 24),
        rowFloats("__picture__invsize", 25),
        {"gSource", ShaderRegisterSet::Sampler, 0, 1, ShaderDataType::Sampler2D},
        {"gOther", ShaderRegisterSet::Sampler, 1, 1, ShaderDataType::Sampler2D}};
    return constants;
}
constexpr u32 kConstantRegisters = 26;

// The pixel routines of the layer with a run form, and what each draws over.
struct RoutineCase {
    u32 id;
    bool lines; // textured lines over the line layout, else quads
};
constexpr RoutineCase kRoutines[] = {
    {kCopyRoutineId, false},         {kCopyGammaRoutineId, false},  {kMipLevelRoutineId, false},
    {kBoxRoutineId, false},          {kImagePlaneRoutineId, false}, {kImagePlaneCubeRoutineId, false},
    {kColorCorrectRoutineId, false}, {kToneCurveRoutineId, false},  {kTexturedLineRoutineId, true},
    {kBatchRoutineId, true},         {kBatchColorRoutineId, true},
};
constexpr Format kTextureFormats[] = {Format::A8R8G8B8, Format::X8R8G8B8, Format::A1R5G5B5, Format::R5G6B5,
                                      Format::A16B16G16R16F};
constexpr Format kTargetFormats[] = {Format::A8R8G8B8, Format::X8R8G8B8, Format::A16B16G16R16F};

u32 bytesOf(Format f) {
    return f == Format::A16B16G16R16F ? 8 : f == Format::A1R5G5B5 || f == Format::R5G6B5 ? 2 : 4;
}

struct SceneRig {
    Held<Adapter> adapter;
    Held<Device> device;
    Held<Texture> textures[std::size(kTextureFormats)];
    Held<Surface> targets[std::size(kTargetFormats)];
    Held<VertexBuffer> buffer;
    Held<VertexShader> screenQuad, lineVertex;
    Held<VertexDeclaration> quadLayout, clearLayout, lineLayout;
    Held<Query> query;

    void make(bool plain) {
        AdapterConfig config;
        config.plainRasteriser = plain;
        config.rasterThreads = plain ? 0 : 3;
        *adapter.out() = createAdapter(config);
        PresentParameters p = windowedParameters(kSceneWidth, kSceneHeight);
        ASSERT_EQ(adapter->createDevice(0, 1, 1, 0x46, &p, device.out()), kOk);
        for (size_t i = 0; i < std::size(kTextureFormats); ++i)
            ASSERT_EQ(device->createTexture(kTextureW, kTextureH, 1, 0, kTextureFormats[i], Pool::Managed,
                                            textures[i].out()),
                      kOk);
        for (size_t i = 0; i < std::size(kTargetFormats); ++i)
            ASSERT_EQ(device->createRenderTarget(kSceneWidth, kSceneHeight, kTargetFormats[i], 0, 0, true,
                                                 targets[i].out()),
                      kOk);
        ASSERT_EQ(device->createVertexBuffer(64 * 1024, 0, 0, Pool::Managed, buffer.out()), kOk);
        ASSERT_EQ(device->createQuery(QueryType::Occlusion, query.out()), kOk);
        vertexShader(kScreenQuadRoutineId, {rowFloats("gTargetSize", 0)}, screenQuad);
        vertexShader(kLineVertexRoutineId, {}, lineVertex);
        const VertexElement quad[] = {{0, 0, 3, 0, 0, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        ASSERT_EQ(device->createVertexDeclaration(quad, quadLayout.out()), kOk);
        const VertexElement clear[] = {
            {0, 0, 3, 0, 0, 0}, {0, 16, 2, 0, 3, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        ASSERT_EQ(device->createVertexDeclaration(clear, clearLayout.out()), kOk);
        const VertexElement line[] = {
            {0, 0, 3, 0, 0, 0}, {0, 16, 8, 0, 10, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        ASSERT_EQ(device->createVertexDeclaration(line, lineLayout.out()), kOk);
    }
    void vertexShader(u32 id, std::vector<ShaderConstant> constants, Held<VertexShader>& out) {
        ShaderBlobDesc d;
        d.stage = kVertexStage;
        d.routineId = id;
        d.constants = std::move(constants);
        d.outputs = {{0, 0}, {5, 0}, {5, 1}};
        const std::vector<u32> code = writeShaderBlob(d);
        ASSERT_EQ(device->createVertexShader(code.data(), static_cast<u32>(code.size()), out.out()), kOk);
    }
    // Every target's bytes as stored.
    std::vector<u8> pictures() const {
        std::vector<u8> out;
        for (size_t i = 0; i < std::size(kTargetFormats); ++i) {
            void* bits = nullptr;
            u32 pitch = 0;
            EXPECT_EQ(targets[i]->lockRect(&bits, &pitch, 0), kOk);
            if (bits == nullptr)
                continue;
            for (u32 y = 0; y < kSceneHeight; ++y)
                out.insert(out.end(), static_cast<const u8*>(bits) + y * pitch,
                           static_cast<const u8*>(bits) + y * pitch +
                               kSceneWidth * bytesOf(kTargetFormats[i]));
            targets[i]->unlockRect();
        }
        return out;
    }
};

// The routines and states the channel forms take: the copies, the image plane without a colour
// operation, the colour correction's program 0 without a matrix, textured lines; point sampled,
// unblended, every channel written.
constexpr RoutineCase kChannelRoutines[] = {{kCopyRoutineId, false},
                                            {kCopyGammaRoutineId, false},
                                            {kImagePlaneRoutineId, false},
                                            {kColorCorrectRoutineId, false},
                                            {kTexturedLineRoutineId, true}};
// SpanForms: the channel forms' draws with the image plane's transform often without a turn (a
// zero of either sign), so that whole rows take the span forms; often without a decode or an
// encode, with a white image colour and a gamma of 1, and quads drawn texel for pixel, so that rows
// copy texels as they are; textured lines drawn as quads, mostly of one colour. Blends: every routine mostly
// blended, by every factor and operation, alpha on its own or not, through write masks; colour
// quads and the batches' quads of one colour often, whose rows blend one colour. RepeatingSpanForms:
// the span forms over textures whose rows often repeat the row above, as a stretched picture's
// do, but now and then for one texel, and whose texels often repeat their left neighbour or are 0.
// NearlyRepeatingSpanForms and RepeatingBlends: the span forms and the blends over such textures,
// whose texels now and then repeat their left neighbour but for one byte: rows of texels and
// colours that mostly repeat, changed in one channel alone.
enum class Play {
    Everything,
    ChannelForms,
    SpanForms,
    RepeatingSpanForms,
    NearlyRepeatingSpanForms,
    Blends,
    RepeatingBlends
};

// Rows and texels of a locked texture made to repeat their neighbours, as RepeatingSpanForms wants;
// `oneByte`: a repeated texel now and then changed in one byte.
template <class Pick> void repeatNeighbours(u8* bits, u32 pitch, u32 bytes, Pick pick, bool oneByte = false) {
    for (u32 y = 0; y < kTextureH; ++y) {
        u8* row = bits + y * pitch;
        if (y > 0 && pick(2) == 0) {
            std::memcpy(row, row - pitch, kTextureW * bytes);
            if (pick(2) == 0)
                row[pick(kTextureW) * bytes] ^= static_cast<u8>(1 + pick(255));
            continue;
        }
        for (u32 x = 1; x < kTextureW; ++x) {
            if (pick(8) == 0)
                std::memset(row + x * bytes, 0, bytes);
            else if (pick(2) == 0) {
                std::memcpy(row + x * bytes, row + (x - 1) * bytes, bytes);
                if (oneByte && pick(3) == 0)
                    row[x * bytes + pick(bytes)] ^= static_cast<u8>(1 + pick(255));
            }
        }
    }
}

// A seeded scene played on one device: random textures, then draws of every routine with random
// words, constants, sampler and blend states, into every target format; or only draws that the
// channel forms take, over textures whose 8-bit alphas are often 0 or 255.
void playRoutines(u32 seed, SceneRig& rig, std::vector<u32>& samples, Play play = Play::Everything) {
    const bool oneByte = play == Play::NearlyRepeatingSpanForms || play == Play::RepeatingBlends;
    const bool repeating = play == Play::RepeatingSpanForms || oneByte;
    const bool spans =
        play == Play::SpanForms || play == Play::RepeatingSpanForms || play == Play::NearlyRepeatingSpanForms;
    const bool channels = play == Play::ChannelForms || spans;
    const bool blends = play == Play::Blends || play == Play::RepeatingBlends;
    std::mt19937 random(seed);
    auto uniform = [&](f32 low, f32 high) { return std::uniform_real_distribution<f32>(low, high)(random); };
    auto pick = [&](u32 n) { return static_cast<u32>(random() % n); };
    Device& d = *rig.device.get();
    for (size_t i = 0; i < std::size(kTextureFormats); ++i) {
        LockedRect locked;
        ASSERT_EQ(rig.textures[i]->lockRect(0, &locked, nullptr, 0), kOk);
        const u32 bytes = bytesOf(kTextureFormats[i]);
        for (u32 y = 0; y < kTextureH; ++y)
            for (u32 x = 0; x < kTextureW * bytes; x += 2) {
                // Half floats of 0-2 (none that is no number), but for one in eight of the channel
                // forms' plays, which looks each half up by its bits: any half, negative, infinite
                // or no number. Opaque and clear alphas turn up.
                u16 value = static_cast<u16>(random());
                // The halves at the ends of the codes among them: the last no-number, both
                // infinities, negative zero, the largest finite half.
                constexpr u16 kEnds[] = {0xFFFF, 0xFC00, 0x7C00, 0x8000, 0x7BFF};
                if (bytes == 8 && !(channels && pick(8) == 0))
                    value = static_cast<u16>(value % 0x4000);
                else if (bytes == 8 && pick(4) == 0)
                    value = kEnds[pick(std::size(kEnds))];
                else if (pick(4) == 0)
                    value |= 0x8000;
                std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x, &value, 2);
                // The alpha byte of a 32-bit texel, clear or opaque.
                if ((channels || blends) && bytes == 4 && x % 4 == 2 && pick(2) == 0)
                    static_cast<u8*>(locked.bits)[y * locked.pitch + x + 1] = pick(2) ? 0xFF : 0x00;
            }
        if (repeating)
            repeatNeighbours(static_cast<u8*>(locked.bits), locked.pitch, bytes, pick, oneByte);
        ASSERT_EQ(rig.textures[i]->unlockRect(0), kOk);
    }
    ASSERT_EQ(d.beginScene(), kOk);
    for (size_t i = 0; i < std::size(kTargetFormats); ++i) {
        ASSERT_EQ(d.setRenderTarget(0, rig.targets[i].get()), kOk);
        d.clear(0, nullptr, ClearFlag::kTarget, static_cast<u32>(random()), 1.0f, 0);
    }
    d.setRenderState(RenderState::CullMode, 1);
    d.setRenderState(RenderState::ZEnable, 0);
    d.setViewport({0, 0, kSceneWidth, kSceneHeight, 0.0f, 1.0f});
    const f32 size[4] = {kSceneWidth, kSceneHeight, 1.0f / kSceneWidth, 1.0f / kSceneHeight};
    d.setVertexShaderConstantF(0, size, 1);
    const u32 draws = 6 + pick(6);
    for (u32 n = 0; n < draws; ++n) {
        const RoutineCase& routine = channels ? kChannelRoutines[pick(std::size(kChannelRoutines))]
                                              : kRoutines[pick(std::size(kRoutines))];
        // The blob's words: output 0's encode mode, the decode words of samplers 0 and 1, the
        // routine's own (an operation or a program).
        const u32 decode[2] = {pick(spans ? 4 : 2) == 1 ? kDecodeSrgbRead : 0u,
                               pick(2) ? kDecodeSrgbRead : 0u};
        ShaderBlobDesc desc;
        desc.stage = kPixelStage;
        desc.routineId = routine.id;
        desc.constants = routineConstants();
        desc.outputs = {{kUsageColor, 0}};
        desc.variantWords = {spans && pick(2) ? 0u : pick(10), decode[0], decode[1],
                             channels ? 0u : pick(11)};
        const std::vector<u32> code = writeShaderBlob(desc);
        Held<PixelShader> pixel;
        ASSERT_EQ(d.createPixelShader(code.data(), static_cast<u32>(code.size()), pixel.out()), kOk);
        d.setPixelShader(pixel.get());
        f32 constants[kConstantRegisters][4];
        for (auto& reg : constants)
            for (f32& c : reg)
                c = uniform(-0.25f, 1.25f);
        // Transforms near the identity, gammas the game uses and others, keys in order.
        const f32 gammas[] = {1.0f, 2.0f, 0.5f, 1.0f / 2.2f, uniform(0.2f, 3.0f)};
        for (u32 k = 0; k < 3; ++k)
            constants[12][k] = gammas[pick(std::size(gammas))];
        constants[22][0] = gammas[pick(std::size(gammas))];
        if (spans && pick(2) == 0) {
            // What leaves a texel as it is: a white image colour, gammas of 1, a full mix.
            std::fill(constants[0], constants[0] + 4, 1.0f);
            std::fill(constants[12], constants[12] + 3, 1.0f);
            constants[13][3] = 1.0f;
            constants[22][0] = 1.0f;
        }
        if (channels || pick(2) == 0) {
            const f32 identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
            std::memcpy(constants[8], identity, sizeof identity);
        }
        if (spans && pick(4) != 0) {
            // Rows 1 and 2 of gImageTransform: u's term of v and v's term of u; a scale that
            // reaches past the picture on either side.
            constants[2][0] = pick(2) ? 0.0f : -0.0f;
            constants[1][1] = pick(2) ? 0.0f : -0.0f;
            constants[1][0] = uniform(-2.0f, 2.0f);
            constants[4][1] = uniform(-1.0f, 1.0f);
        }
        for (u32 k = 0; k < 8; ++k)
            constants[14 + k][0] = static_cast<f32>(k) / 7.0f;
        constants[23][0] = static_cast<f32>(pick(2));
        constants[25][0] = 1.0f / kTextureW;
        constants[25][1] = 1.0f / kTextureH;
        d.setPixelShaderConstantF(0, &constants[0][0], kConstantRegisters);
        for (u32 s = 0; s < 2; ++s) {
            d.setTexture(s, rig.textures[pick(std::size(kTextureFormats))].get());
            const u32 filter = channels ? 1 : 1 + pick(2);
            d.setSamplerState(s, SamplerState::MagFilter, filter);
            // Now and then a minifying filter of its own: the sampler then needs a level of detail.
            d.setSamplerState(s, SamplerState::MinFilter, !channels && pick(6) == 0 ? 3 - filter : filter);
            d.setSamplerState(s, SamplerState::AddressU, 1 + pick(5));
            d.setSamplerState(s, SamplerState::AddressV, 1 + pick(5));
            d.setSamplerState(s, SamplerState::SrgbTexture, pick(3) == 0 ? 1 : 0);
            d.setSamplerState(s, SamplerState::BorderColor, static_cast<u32>(random()));
        }
        d.setRenderTarget(0, rig.targets[pick(std::size(kTargetFormats))].get());
        // Blends take the blend factor's colour too (factors 14 and 15).
        const u32 factors = blends ? 15 : 13;
        d.setRenderState(RenderState::AlphaBlendEnable, blends                      ? (pick(6) != 0 ? 1 : 0)
                                                        : !channels && pick(3) == 0 ? 1
                                                                                    : 0);
        d.setRenderState(RenderState::SrcBlend, 1 + pick(factors));
        d.setRenderState(RenderState::DestBlend, 1 + pick(factors));
        d.setRenderState(RenderState::BlendOp, 1 + pick(5));
        d.setRenderState(RenderState::ColorWriteEnable, !channels && pick(4) == 0 ? pick(16) : 0xF);
        if (blends) {
            d.setRenderState(RenderState::SeparateAlphaBlendEnable, pick(3) == 0 ? 1 : 0);
            d.setRenderState(RenderState::SrcBlendAlpha, 1 + pick(factors));
            d.setRenderState(RenderState::DestBlendAlpha, 1 + pick(factors));
            d.setRenderState(RenderState::BlendOpAlpha, 1 + pick(5));
            d.setRenderState(RenderState::BlendFactor, static_cast<u32>(random()));
            // Half the draws blend by source alpha over its inverse; alpha alike, or as the
            // overlay has it, once over the target's times the inverse.
            if (pick(2) == 0) {
                d.setRenderState(RenderState::SrcBlend, pick(4) == 0 ? 12 : 5);
                d.setRenderState(RenderState::DestBlend, 6);
                d.setRenderState(RenderState::BlendOp, 1);
                const bool alphaOne = pick(2) == 0;
                d.setRenderState(RenderState::SeparateAlphaBlendEnable, alphaOne ? 1 : 0);
                d.setRenderState(RenderState::SrcBlendAlpha, 2);
                d.setRenderState(RenderState::DestBlendAlpha, 6);
                d.setRenderState(RenderState::BlendOpAlpha, 1);
            } else if (pick(3) == 0) {
                // The haze's multiply or the filters' sum, the target's alpha kept.
                const bool multiply = pick(2) == 0;
                d.setRenderState(RenderState::SrcBlend, multiply ? 9 : 2);
                d.setRenderState(RenderState::DestBlend, multiply ? 1 : 2);
                d.setRenderState(RenderState::BlendOp, 1);
                d.setRenderState(RenderState::SeparateAlphaBlendEnable, 1);
                d.setRenderState(RenderState::SrcBlendAlpha, 1);
                d.setRenderState(RenderState::DestBlendAlpha, 2);
                d.setRenderState(RenderState::BlendOpAlpha, 1);
            }
        }
        d.setRenderState(RenderState::AlphaTestEnable, !channels && pick(8) == 0 ? 1 : 0);
        d.setRenderState(RenderState::AlphaFunc, 1 + pick(8));
        d.setRenderState(RenderState::AlphaRef, pick(256));
        std::vector<f32> data;
        PrimitiveType type = PrimitiveType::TriangleStrip;
        u32 primitives = 2, stride = 16;
        if (routine.lines && (blends || spans) && pick(2) == 0) {
            // Quads of the line layout, as the batches' quads are drawn: mostly of one colour; two
            // in one draw now and then, of colours of their own.
            d.setVertexShader(rig.lineVertex.get());
            d.setVertexDeclaration(rig.lineLayout.get());
            stride = 20;
            type = PrimitiveType::TriangleList;
            const u32 quads = spans && pick(2) == 0 ? 2 : 1;
            primitives = 2 * quads;
            for (u32 q = 0; q < quads; ++q) {
                const bool full = pick(spans ? 3 : 2) != 1;
                const f32 x0 = full ? -1.0f : uniform(-1.2f, 0.2f), x1 = full ? 1.0f : uniform(-0.2f, 1.2f);
                const f32 y0 = full ? 1.0f : uniform(-0.2f, 1.2f), y1 = full ? -1.0f : uniform(-1.2f, 0.2f);
                const u32 colour = spans && pick(2) ? 0xFFFFFFFFu : static_cast<u32>(random());
                const bool shaded = pick(4) == 0;
                // Now and then one texture coordinate all over: every pixel then takes the same
                // inputs.
                const bool flat = pick(3) == 0;
                const f32 u = uniform(-0.2f, 1.2f), v = uniform(-0.2f, 1.2f);
                f32 corners[4][5];
                u32 k = 0;
                for (const f32 x : {x0, x1})
                    for (const f32 y : {y0, y1}) {
                        const f32 corner[5] = {
                            x, y, flat ? u : (x + 1.0f) / 2.0f, flat ? v : (1.0f - y) / 2.0f,
                            std::bit_cast<f32>(shaded ? static_cast<u32>(random()) : colour)};
                        std::copy(corner, corner + 5, corners[k++]);
                    }
                // The strip's two triangles as a list.
                for (const u32 i : {0u, 1u, 2u, 2u, 1u, 3u})
                    data.insert(data.end(), corners[i], corners[i] + 5);
            }
        } else if (routine.lines) {
            // Rows of lines as the display unit draws them, and some in any direction.
            d.setVertexShader(rig.lineVertex.get());
            d.setVertexDeclaration(rig.lineLayout.get());
            stride = 20;
            type = PrimitiveType::LineList;
            primitives = 8 + pick(24);
            const bool rows = pick(2) == 0;
            const u32 colour = pick(2) ? 0xFFFFFFFFu : static_cast<u32>(random());
            for (u32 i = 0; i < primitives; ++i) {
                const f32 y = uniform(-1.1f, 1.1f), v = uniform(-0.2f, 1.2f);
                for (u32 end = 0; end < 2; ++end) {
                    const f32 x = rows ? (end ? 1.0f : -1.0f) : uniform(-1.3f, 1.3f);
                    data.insert(data.end(),
                                {x, rows ? y : uniform(-1.3f, 1.3f), uniform(-0.3f, 1.3f),
                                 rows ? v : uniform(-0.3f, 1.3f),
                                 std::bit_cast<f32>(pick(3) ? colour : static_cast<u32>(random()))});
                }
            }
        } else {
            d.setVertexShader(rig.screenQuad.get());
            const bool full = pick(2) == 0;
            const f32 x0 = full ? -1.0f : uniform(-1.2f, 0.2f), x1 = full ? 1.0f : uniform(-0.2f, 1.2f);
            const f32 y0 = full ? 1.0f : uniform(-0.2f, 1.2f), y1 = full ? -1.0f : uniform(-1.2f, 0.2f);
            const f32 s0 = full ? 0.0f : uniform(-0.5f, 0.5f), s1 = full ? 1.0f : uniform(0.5f, 1.5f);
            if (pick(blends ? 2 : 5) == 0) {
                // A colour quad: its marker register takes the routines' colour-quad form. One
                // colour, or shades of red and green from corner to corner.
                d.setVertexDeclaration(rig.clearLayout.get());
                stride = 28;
                const bool shaded = pick(2) == 0;
                f32 r = uniform(0, 1), g = uniform(0, 1), b = uniform(0, 1), a = uniform(0, 1);
                // Zeros of both signs: a half target keeps the sign the sums give each pixel.
                if (spans && pick(2) == 0)
                    r = pick(2) ? 0.0f : -0.0f;
                for (const f32 x : {x0, x1})
                    for (const f32 y : {y0, y1})
                        data.insert(data.end(), {x, y, 0.5f, shaded ? uniform(0, 1) : r,
                                                 shaded ? uniform(0, 1) : g, b, a});
            } else if (spans && pick(3) == 0) {
                // Texel for pixel: w x h pixels from (px, py) over the texels from (tx, ty).
                d.setVertexDeclaration(rig.quadLayout.get());
                const u32 w = 1 + pick(kTextureW), h = 1 + pick(kTextureH);
                const u32 px = pick(kSceneWidth - w + 1), py = pick(kSceneHeight - h + 1);
                const u32 tx = pick(kTextureW - w + 1), ty = pick(kTextureH - h + 1);
                const auto clipX = [](u32 x) { return -1.0f + 2.0f * static_cast<f32>(x) / kSceneWidth; };
                const auto clipY = [](u32 y) { return 1.0f - 2.0f * static_cast<f32>(y) / kSceneHeight; };
                const f32 u0 = static_cast<f32>(tx) / kTextureW, u1 = static_cast<f32>(tx + w) / kTextureW;
                const f32 v0 = static_cast<f32>(ty) / kTextureH, v1 = static_cast<f32>(ty + h) / kTextureH;
                data = {clipX(px),     clipY(py), u0, v0, clipX(px),     clipY(py + h), u0, v1,
                        clipX(px + w), clipY(py), u1, v0, clipX(px + w), clipY(py + h), u1, v1};
            } else {
                d.setVertexDeclaration(rig.quadLayout.get());
                data = {x0, y0, s0, s0, x0, y1, s0, s1, x1, y0, s1, s0, x1, y1, s1, s1};
            }
        }
        void* at = nullptr;
        ASSERT_EQ(rig.buffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, data.data(), data.size() * 4);
        ASSERT_EQ(rig.buffer->unlock(), kOk);
        d.setStreamSource(0, rig.buffer.get(), 0, stride);
        rig.query->issue(kIssueBegin);
        ASSERT_EQ(d.drawPrimitive(type, 0, primitives), kOk);
        rig.query->issue(kIssueEnd);
        u32 count = 0;
        rig.query->getData(&count, 4, 0);
        samples.push_back(count);
    }
    ASSERT_EQ(d.endScene(), kOk);
}

TEST(RowPathSceneTest, SeededScenesOfTheRoutinesMatchThePlainPathBitForBit) {
    SceneRig plain, fast;
    plain.make(true);
    fast.make(false);
    for (u32 seed = 1; seed <= 120; ++seed) {
        std::vector<u32> plainSamples, fastSamples;
        playRoutines(seed, plain, plainSamples);
        playRoutines(seed, fast, fastSamples);
        ASSERT_EQ(plainSamples, fastSamples) << "seed " << seed;
        ASSERT_TRUE(plain.pictures() == fast.pictures()) << "seed " << seed;
    }
}

// The channel forms' tables against the routines' own arithmetic: every texel code of every table
// format, clear and opaque alphas, border texels and clamped coordinates, colour quads among
// the copies, lines of one colour and of many.
TEST(RowPathSceneTest, ChannelFormsMatchThePlainPathBitForBit) {
    SceneRig plain, fast;
    plain.make(true);
    fast.make(false);
    for (u32 seed = 1; seed <= 60; ++seed) {
        std::vector<u32> plainSamples, fastSamples;
        playRoutines(seed, plain, plainSamples, Play::ChannelForms);
        playRoutines(seed, fast, fastSamples, Play::ChannelForms);
        ASSERT_EQ(plainSamples, fastSamples) << "seed " << seed;
        ASSERT_TRUE(plain.pictures() == fast.pictures()) << "seed " << seed;
    }
}

// Blended rows against the plain path: every routine's colours blended a row at a time into
// every target format, rows of one colour by their tables, the rest pixel by pixel.
TEST(RowPathSceneTest, BlendedRowsMatchThePlainPathBitForBit) {
    SceneRig plain, fast;
    plain.make(true);
    fast.make(false);
    for (u32 seed = 1; seed <= 120; ++seed) {
        std::vector<u32> plainSamples, fastSamples;
        playRoutines(seed, plain, plainSamples, Play::Blends);
        playRoutines(seed, fast, fastSamples, Play::Blends);
        ASSERT_EQ(plainSamples, fastSamples) << "seed " << seed;
        ASSERT_TRUE(plain.pictures() == fast.pictures()) << "seed " << seed;
    }
}

// Blended rows whose colours mostly repeat, each change in one channel or more: the pixels a
// change starts are told from those that repeat the one before, whichever channel changed.
TEST(RowPathSceneTest, BlendedRowsOfRepeatingColoursMatchThePlainPathBitForBit) {
    SceneRig plain, fast;
    plain.make(true);
    fast.make(false);
    for (u32 seed = 1; seed <= 120; ++seed) {
        std::vector<u32> plainSamples, fastSamples;
        playRoutines(seed, plain, plainSamples, Play::RepeatingBlends);
        playRoutines(seed, fast, fastSamples, Play::RepeatingBlends);
        ASSERT_EQ(plainSamples, fastSamples) << "seed " << seed;
        ASSERT_TRUE(plain.pictures() == fast.pictures()) << "seed " << seed;
    }
}

// Rows drawn from a table of columns against the plain path: copies, the image plane scaled and
// moved along its axes, the colour correction, over every table format and address mode (border
// columns and rows go to the run form), colour quads among them; rows whose texels go to the
// target as they are; textured-line quads by the codes of their one colour.
TEST(RowPathSceneTest, SpanFormsMatchThePlainPathBitForBit) {
    SceneRig plain, fast;
    plain.make(true);
    fast.make(false);
    for (u32 seed = 1; seed <= 60; ++seed) {
        std::vector<u32> plainSamples, fastSamples;
        playRoutines(seed, plain, plainSamples, Play::SpanForms);
        playRoutines(seed, fast, fastSamples, Play::SpanForms);
        ASSERT_EQ(plainSamples, fastSamples) << "seed " << seed;
        ASSERT_TRUE(plain.pictures() == fast.pictures()) << "seed " << seed;
    }
}

// The span forms over pictures whose rows and texels repeat: rows drawn from the row above where
// their texels' bytes are the same, texels looked up once for a run of the same word; a row that
// differs in one texel is drawn from its own.
TEST(RowPathSceneTest, SpanFormsOverRepeatingPicturesMatchThePlainPathBitForBit) {
    SceneRig plain, fast;
    plain.make(true);
    fast.make(false);
    // Texels repeated whole, and now and then repeated but for one byte: a texel kept for a word
    // read again must be the word's, whichever channel changed.
    for (const Play play : {Play::RepeatingSpanForms, Play::NearlyRepeatingSpanForms})
        for (u32 seed = 1; seed <= 80; ++seed) {
            std::vector<u32> plainSamples, fastSamples;
            playRoutines(seed, plain, plainSamples, play);
            playRoutines(seed, fast, fastSamples, play);
            ASSERT_EQ(plainSamples, fastSamples)
                << "seed " << seed << (play == Play::RepeatingSpanForms ? "" : ", one byte");
            ASSERT_TRUE(plain.pictures() == fast.pictures())
                << "seed " << seed << (play == Play::RepeatingSpanForms ? "" : ", one byte");
        }
}

// ---- The HDR reductions.
//
// The box and the mip copy over half-float sources read bilinearly under clamp addressing take run
// forms of their own. Against the plain path: random halves with no-numbers, infinities, zeros of
// either sign and denormals among them; sources of odd and even sizes, reduced 2:1 with the quad on
// the texel centres, or off them; every target format, sRGB encodes, colour quads; and the other
// address modes, the border's pixels going the bodies' way.

constexpr u32 kReductionSizes[][2] = {{2 * kSceneWidth, 2 * kSceneHeight},
                                      {2 * kSceneWidth + 1, 2 * kSceneHeight - 1},
                                      {kSceneWidth - 1, kSceneHeight + 1},
                                      {7, 5},
                                      {1, 1}};
// Halves a sum must carry as they are: zeros, the largest finite, infinities, no-numbers of
// either sign, denormals and the smallest normals.
constexpr u16 kSpecialHalves[] = {0x0000, 0x8000, 0x7BFF, 0xFBFF, 0x7C00, 0xFC00, 0x7E00, 0x7C01,
                                  0xFE00, 0x0001, 0x83FF, 0x03FF, 0x0400, 0x8400, 0x3C00};

struct ReductionRig {
    SceneRig scene;
    Held<Texture> sources[std::size(kReductionSizes)];
    void make(bool plain) {
        scene.make(plain);
        for (size_t i = 0; i < std::size(kReductionSizes); ++i)
            ASSERT_EQ(scene.device->createTexture(kReductionSizes[i][0], kReductionSizes[i][1], 1, 0,
                                                  Format::A16B16G16R16F, Pool::Managed, sources[i].out()),
                      kOk);
    }
};

void playReductions(u32 seed, ReductionRig& rig, std::vector<u32>& samples) {
    std::mt19937 random(seed);
    auto uniform = [&](f32 low, f32 high) { return std::uniform_real_distribution<f32>(low, high)(random); };
    auto pick = [&](u32 n) { return static_cast<u32>(random() % n); };
    Device& d = *rig.scene.device.get();
    for (size_t i = 0; i < std::size(kReductionSizes); ++i) {
        LockedRect locked;
        ASSERT_EQ(rig.sources[i]->lockRect(0, &locked, nullptr, 0), kOk);
        // Mostly values of 0-4 of either sign, now and then one of the special halves.
        const bool specials = pick(3) != 0;
        for (u32 y = 0; y < kReductionSizes[i][1]; ++y)
            for (u32 x = 0; x < 4 * kReductionSizes[i][0]; ++x) {
                u16 value = static_cast<u16>(random() % 0x4400);
                if (pick(4) == 0)
                    value |= 0x8000;
                if (specials && pick(32) == 0)
                    value = kSpecialHalves[pick(std::size(kSpecialHalves))];
                std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + 2 * x, &value, 2);
            }
        ASSERT_EQ(rig.sources[i]->unlockRect(0), kOk);
    }
    ASSERT_EQ(d.beginScene(), kOk);
    for (size_t i = 0; i < std::size(kTargetFormats); ++i) {
        ASSERT_EQ(d.setRenderTarget(0, rig.scene.targets[i].get()), kOk);
        d.clear(0, nullptr, ClearFlag::kTarget, static_cast<u32>(random()), 1.0f, 0);
    }
    d.setRenderState(RenderState::CullMode, 1);
    d.setRenderState(RenderState::ZEnable, 0);
    d.setRenderState(RenderState::AlphaTestEnable, 0);
    d.setViewport({0, 0, kSceneWidth, kSceneHeight, 0.0f, 1.0f});
    const f32 size[4] = {kSceneWidth, kSceneHeight, 1.0f / kSceneWidth, 1.0f / kSceneHeight};
    d.setVertexShaderConstantF(0, size, 1);
    d.setVertexShader(rig.scene.screenQuad.get());
    const u32 draws = 4 + pick(4);
    for (u32 n = 0; n < draws; ++n) {
        const u32 source = pick(std::size(kReductionSizes));
        ShaderBlobDesc desc;
        desc.stage = kPixelStage;
        desc.routineId = pick(3) != 0 ? kBoxRoutineId : kMipLevelRoutineId;
        desc.constants = routineConstants();
        desc.outputs = {{kUsageColor, 0}};
        // Output 0's encode mode (sRGB from 5 on), sampler 0's decode word.
        desc.variantWords = {pick(4) == 0 ? 5u + pick(5) : pick(5), pick(6) == 0 ? kDecodeSrgbRead : 0u, 0u};
        const std::vector<u32> code = writeShaderBlob(desc);
        Held<PixelShader> pixel;
        ASSERT_EQ(d.createPixelShader(code.data(), static_cast<u32>(code.size()), pixel.out()), kOk);
        d.setPixelShader(pixel.get());
        f32 constants[kConstantRegisters][4] = {};
        constants[23][0] = static_cast<f32>(pick(2));
        // The emphasis: none, or a scale either way.
        constants[24][0] = pick(3) == 0 ? 0.0f : uniform(-1.5f, 3.0f);
        constants[25][0] = 1.0f / static_cast<f32>(kReductionSizes[source][0]);
        constants[25][1] = 1.0f / static_cast<f32>(kReductionSizes[source][1]);
        d.setPixelShaderConstantF(0, &constants[0][0], kConstantRegisters);
        d.setTexture(0, rig.sources[source].get());
        const u32 filter = pick(2) == 0 ? 1 : 2;
        d.setSamplerState(0, SamplerState::MagFilter, filter);
        d.setSamplerState(0, SamplerState::MinFilter, filter);
        // Clamp (3) mostly; the border (4) and the others now and then, on either axis.
        for (const SamplerState axis : {SamplerState::AddressU, SamplerState::AddressV})
            d.setSamplerState(0, axis, pick(3) != 0 ? 3 : 1 + pick(5));
        d.setSamplerState(0, SamplerState::BorderColor, static_cast<u32>(random()));
        d.setRenderTarget(0, rig.scene.targets[pick(std::size(kTargetFormats))].get());
        const bool blend = pick(5) == 0;
        d.setRenderState(RenderState::AlphaBlendEnable, blend ? 1 : 0);
        d.setRenderState(RenderState::SrcBlend, 5);
        d.setRenderState(RenderState::DestBlend, 6);
        d.setRenderState(RenderState::BlendOp, 1);
        d.setRenderState(RenderState::ColorWriteEnable, pick(6) == 0 ? pick(16) : 0xF);
        std::vector<f32> data;
        u32 stride = 16;
        // The whole target over the whole source, as the reductions draw, or shifted off the
        // texel centres by a fraction of a texel, or any quad over any part, or over coordinates
        // that reach far past the source (past the forms' reach at the edges) or across that are
        // no number (each row then reads the first column), or sheared, its v changing along a row.
        const u32 shape = pick(7);
        const bool full = shape < 3;
        const f32 x0 = full ? -1.0f : uniform(-1.2f, 0.2f), x1 = full ? 1.0f : uniform(-0.2f, 1.2f);
        const f32 y0 = full ? 1.0f : uniform(-0.2f, 1.2f), y1 = full ? -1.0f : uniform(-1.2f, 0.2f);
        const f32 du = shape == 1 ? uniform(-1.5f, 1.5f) * constants[25][0] : 0.0f;
        const f32 dv = shape == 1 ? uniform(-1.5f, 1.5f) * constants[25][1] : 0.0f;
        const f32 far = shape == 4 ? uniform(4000.0f, 90000.0f) : 1.0f;
        f32 s0 = full ? 0.0f : far * uniform(-0.5f, 0.5f), s1 = full ? 1.0f : far * uniform(0.5f, 1.5f);
        // Far coordinates cross the reach along a row, rising or falling; now and then along u
        // alone, v within the source.
        f32 t0 = s0, t1 = s1;
        if (shape == 4) {
            s1 = std::max(s1, 70000.0f);
            if (pick(2) == 0)
                std::swap(s0, s1);
            t0 = s0;
            t1 = s1;
            if (pick(2) == 0) {
                t0 = uniform(-0.5f, 0.5f);
                t1 = uniform(0.5f, 1.5f);
            }
        }
        if (pick(8) == 0) {
            // A colour quad: the marker register takes the bodies' colour-quad form.
            d.setVertexDeclaration(rig.scene.clearLayout.get());
            stride = 28;
            const f32 r = uniform(-1, 2), g = uniform(0, 1), b = uniform(0, 1), a = uniform(0, 1);
            for (const f32 x : {x0, x1})
                for (const f32 y : {y0, y1})
                    data.insert(data.end(), {x, y, 0.5f, r, g, b, a});
        } else {
            d.setVertexDeclaration(rig.scene.quadLayout.get());
            const f32 nan = std::numeric_limits<f32>::quiet_NaN();
            const f32 u0 = shape == 5 ? nan : s0 + du, u1 = shape == 5 ? nan : s1 + du;
            const f32 shear = shape == 6 ? uniform(-0.3f, 0.3f) : 0.0f;
            data = {x0, y0, u0, t0 + dv,         x0, y1, u0, t1 + dv,
                    x1, y0, u1, t0 + dv + shear, x1, y1, u1, t1 + dv + shear};
        }
        void* at = nullptr;
        ASSERT_EQ(rig.scene.buffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, data.data(), data.size() * 4);
        ASSERT_EQ(rig.scene.buffer->unlock(), kOk);
        d.setStreamSource(0, rig.scene.buffer.get(), 0, stride);
        rig.scene.query->issue(kIssueBegin);
        ASSERT_EQ(d.drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
        rig.scene.query->issue(kIssueEnd);
        u32 count = 0;
        rig.scene.query->getData(&count, 4, 0);
        samples.push_back(count);
    }
    ASSERT_EQ(d.endScene(), kOk);
}

TEST(RowPathSceneTest, HalfFloatReductionsMatchThePlainPathBitForBit) {
    ReductionRig plain, fast;
    plain.make(true);
    fast.make(false);
    for (u32 seed = 1; seed <= 100; ++seed) {
        std::vector<u32> plainSamples, fastSamples;
        playReductions(seed, plain, plainSamples);
        playReductions(seed, fast, fastSamples);
        ASSERT_EQ(plainSamples, fastSamples) << "seed " << seed;
        ASSERT_TRUE(plain.scene.pictures() == fast.scene.pictures()) << "seed " << seed;
    }
}

// The box's point-sampled run form over a half-float source, case by case against the plain path:
// the reductions as drawn (2:1 on the texel centres, into a half-float target), with and without
// an emphasis; odd sources, a one-texel source; quads narrow enough for runs of 1-7 pixels; rows
// whose v changes along them; u past the form's reach along a row while v stays within; zeros of
// either sign, denormals, infinities and no-numbers among the texels; a colour quad.
struct BoxCase {
    const char* name;
    u32 source;     // of kReductionSizes
    f32 emphasis;   // gHDREmphasis: the scale is 1 + this
    f32 u[2], v[2]; // the texture coordinates at the quad's left and right, top and bottom
    f32 shear;      // added to v at the quad's right
    bool narrow;    // quads 1-7 pixels wide across the target, else the whole target
    u16 special;    // planted at every `every`th half (0: none)
    u32 every;
    bool colourQuad;
    u16 next = 0; // planted at the half after each `special` (0: none)
};

void drawBoxCase(ReductionRig& rig, const BoxCase& c) {
    Device& d = *rig.scene.device.get();
    std::mt19937 random(7);
    for (size_t i = 0; i < std::size(kReductionSizes); ++i) {
        LockedRect locked;
        ASSERT_EQ(rig.sources[i]->lockRect(0, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < kReductionSizes[i][1]; ++y)
            for (u32 x = 0; x < 4 * kReductionSizes[i][0]; ++x) {
                u16 value = static_cast<u16>(random() % 0x4400 | (random() % 4 == 0 ? 0x8000 : 0));
                if (c.special != 0 && (x + y) % c.every == 0)
                    value = c.special;
                if (c.next != 0 && (x + y) % c.every == 1)
                    value = c.next;
                std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + 2 * x, &value, 2);
            }
        ASSERT_EQ(rig.sources[i]->unlockRect(0), kOk);
    }
    ASSERT_EQ(d.beginScene(), kOk);
    for (size_t i = 0; i < std::size(kTargetFormats); ++i) {
        ASSERT_EQ(d.setRenderTarget(0, rig.scene.targets[i].get()), kOk);
        d.clear(0, nullptr, ClearFlag::kTarget, 0xFF203040u, 1.0f, 0);
    }
    d.setRenderState(RenderState::CullMode, 1);
    d.setRenderState(RenderState::ZEnable, 0);
    d.setRenderState(RenderState::AlphaTestEnable, 0);
    d.setRenderState(RenderState::AlphaBlendEnable, 0);
    d.setViewport({0, 0, kSceneWidth, kSceneHeight, 0.0f, 1.0f});
    const f32 size[4] = {kSceneWidth, kSceneHeight, 1.0f / kSceneWidth, 1.0f / kSceneHeight};
    d.setVertexShaderConstantF(0, size, 1);
    d.setVertexShader(rig.scene.screenQuad.get());
    ShaderBlobDesc desc;
    desc.stage = kPixelStage;
    desc.routineId = kBoxRoutineId;
    desc.constants = routineConstants();
    desc.outputs = {{kUsageColor, 0}};
    desc.variantWords = {0u, 0u, 0u};
    const std::vector<u32> code = writeShaderBlob(desc);
    Held<PixelShader> pixel;
    ASSERT_EQ(d.createPixelShader(code.data(), static_cast<u32>(code.size()), pixel.out()), kOk);
    d.setPixelShader(pixel.get());
    f32 constants[kConstantRegisters][4] = {};
    constants[24][0] = c.emphasis;
    constants[25][0] = 1.0f / static_cast<f32>(kReductionSizes[c.source][0]);
    constants[25][1] = 1.0f / static_cast<f32>(kReductionSizes[c.source][1]);
    d.setPixelShaderConstantF(0, &constants[0][0], kConstantRegisters);
    d.setTexture(0, rig.sources[c.source].get());
    d.setSamplerState(0, SamplerState::MagFilter, 1);
    d.setSamplerState(0, SamplerState::MinFilter, 1);
    d.setSamplerState(0, SamplerState::AddressU, 3);
    d.setSamplerState(0, SamplerState::AddressV, 3);
    d.setRenderState(RenderState::ColorWriteEnable, 0xF);
    // Every target format: the 8-bit ones go the general way beside the half-float one.
    for (size_t target = 0; target < std::size(kTargetFormats); ++target) {
        d.setRenderTarget(0, rig.scene.targets[target].get());
        // Quads of 1-7 pixels, each at its own columns, or the whole target.
        const u32 quads = c.narrow ? 7 : 1;
        for (u32 q = 0, column = 1; q < quads; column += q + 3, ++q) {
            const f32 x0 = c.narrow ? -1.0f + 2.0f * static_cast<f32>(column) / kSceneWidth : -1.0f;
            const f32 x1 = c.narrow ? -1.0f + 2.0f * static_cast<f32>(column + q + 1) / kSceneWidth : 1.0f;
            const auto uAt = [&](f32 x) { return c.u[0] + (c.u[1] - c.u[0]) * (x + 1.0f) * 0.5f; };
            std::vector<f32> data;
            u32 stride = 16;
            if (c.colourQuad) {
                d.setVertexDeclaration(rig.scene.clearLayout.get());
                stride = 28;
                for (const f32 x : {x0, x1})
                    for (const f32 y : {1.0f, -1.0f})
                        data.insert(data.end(), {x, y, 0.5f, 0.25f, -0.5f, 3.0f, 0.75f});
            } else {
                d.setVertexDeclaration(rig.scene.quadLayout.get());
                const f32 s0 = c.v[0] + c.shear * (x0 + 1.0f) * 0.5f,
                          s1 = c.v[0] + c.shear * (x1 + 1.0f) * 0.5f;
                const f32 t0 = c.v[1] + c.shear * (x0 + 1.0f) * 0.5f,
                          t1 = c.v[1] + c.shear * (x1 + 1.0f) * 0.5f;
                data = {x0, 1.0f, uAt(x0), s0, x0, -1.0f, uAt(x0), t0,
                        x1, 1.0f, uAt(x1), s1, x1, -1.0f, uAt(x1), t1};
            }
            void* at = nullptr;
            ASSERT_EQ(rig.scene.buffer->lock(0, 0, &at, 0), kOk);
            std::memcpy(at, data.data(), data.size() * 4);
            ASSERT_EQ(rig.scene.buffer->unlock(), kOk);
            d.setStreamSource(0, rig.scene.buffer.get(), 0, stride);
            ASSERT_EQ(d.drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
        }
    }
    ASSERT_EQ(d.endScene(), kOk);
}

TEST(RowPathSceneTest, TheBoxOverPointSampledHalvesMatchesThePlainPathBitForBit) {
    const u16 kDenormal = 0x8201, kInfinity = 0xFC00, kNoNumber = 0x7E01, kNegativeZero = 0x8000;
    const BoxCase cases[] = {
        {"2:1 on the texel centres", 0, 0.0f, {0, 1}, {0, 1}, 0, false, 0, 0, false},
        {"an emphasis", 0, 0.75f, {0, 1}, {0, 1}, 0, false, 0, 0, false},
        {"a negative emphasis", 0, -1.5f, {0, 1}, {0, 1}, 0, false, 0, 0, false},
        {"an odd source", 1, 0.0f, {0, 1}, {0, 1}, 0, false, 0, 0, false},
        {"a smaller source, stretched", 2, 0.0f, {0, 1}, {0, 1}, 0, false, 0, 0, false},
        {"a one-texel source", 4, 0.0f, {0, 1}, {0, 1}, 0, false, 0, 0, false},
        {"past the edges, clamped", 0, 0.0f, {-0.4f, 1.3f}, {-0.2f, 1.6f}, 0, false, 0, 0, false},
        {"runs of 1-7 pixels", 0, 0.0f, {0, 1}, {0, 1}, 0, true, 0, 0, false},
        {"runs of 1-7 pixels, an odd source", 1, 0.5f, {0, 1}, {0, 1}, 0, true, 0, 0, false},
        {"v changing along a row", 0, 0.0f, {0, 1}, {0, 1}, 0.2f, false, 0, 0, false},
        {"u past the reach along a row", 0, 0.0f, {0.0f, 150000.0f}, {0, 1}, 0, false, 0, 0, false},
        {"u past the reach, falling", 1, 0.0f, {-150000.0f, 0.5f}, {0, 1}, 0, false, 0, 0, false},
        {"denormals", 0, 0.0f, {0, 1}, {0, 1}, 0, false, kDenormal, 7, false},
        {"infinities", 0, 0.0f, {0, 1}, {0, 1}, 0, false, kInfinity, 7, false},
        {"no-numbers", 0, 0.25f, {0, 1}, {0, 1}, 0, false, kNoNumber, 7, false},
        {"negative zeros", 0, 0.0f, {0, 1}, {0, 1}, 0, false, kNegativeZero, 7, false},
        // Every third half and the one after it: a channel's taps then meet both kinds.
        {"infinities of either sign in one sum", 0, 0.0f, {0, 1}, {0, 1}, 0, false, 0x7C00, 3, false, 0xFC00},
        {"signalling and quiet no-numbers", 0, 0.5f, {0, 1}, {0, 1}, 0, false, 0xFC01, 3, false, 0x7E01},
        {"an infinity scaled by nothing", 0, -1.0f, {0, 1}, {0, 1}, 0, false, kInfinity, 11, false},
        {"negative zeros everywhere", 1, 0.0f, {0, 1}, {0, 1}, 0, true, kNegativeZero, 1, false},
        {"a colour quad", 0, 0.0f, {0, 1}, {0, 1}, 0, false, 0, 0, true},
    };
    ReductionRig plain, fast;
    plain.make(true);
    fast.make(false);
    for (const BoxCase& c : cases) {
        drawBoxCase(plain, c);
        drawBoxCase(fast, c);
        EXPECT_TRUE(plain.scene.pictures() == fast.scene.pictures()) << c.name;
    }
}

// The box over a point-sampled source of byte channels read as sRGB (the level pyramid's first
// step) case by case against the plain path: every byte format; 2:1 on the texel centres, with
// and without an emphasis, or stretched; runs of 1-7 pixels (groups of four cut short); taps past
// the edges under clamp, wrap and border addressing; coordinates that are no number; a source
// the routine does not decode, or read bilinearly; a colour quad; every target, sRGB encoded too.
struct BoxBytesCase {
    const char* name;
    u32 texture;     // of kTextureFormats
    f32 emphasis;    // gHDREmphasis
    f32 u[2], v[2];  // the texture coordinates at the quad's left and right, top and bottom
    bool half;       // the quad covers half the target each way (2:1 over the texture), else all
    bool narrow;     // quads 1-7 pixels wide
    u32 address = 3; // both axes
    u32 filter = 1;  // point
    u32 decode = kDecodeSrgbRead;
    u32 encode = 0;
    bool colourQuad = false;
};

void drawBoxBytesCase(SceneRig& rig, const BoxBytesCase& c) {
    Device& d = *rig.device.get();
    std::mt19937 random(11);
    for (const Held<Texture>& texture : rig.textures) {
        LockedRect locked;
        ASSERT_EQ(texture->lockRect(0, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < kTextureH; ++y)
            for (u32 x = 0; x < locked.pitch; ++x)
                static_cast<u8*>(locked.bits)[y * locked.pitch + x] = static_cast<u8>(random());
        ASSERT_EQ(texture->unlockRect(0), kOk);
    }
    ASSERT_EQ(d.beginScene(), kOk);
    for (size_t i = 0; i < std::size(kTargetFormats); ++i) {
        ASSERT_EQ(d.setRenderTarget(0, rig.targets[i].get()), kOk);
        d.clear(0, nullptr, ClearFlag::kTarget, 0xFF203040u, 1.0f, 0);
    }
    d.setRenderState(RenderState::CullMode, 1);
    d.setRenderState(RenderState::ZEnable, 0);
    d.setRenderState(RenderState::AlphaTestEnable, 0);
    d.setRenderState(RenderState::AlphaBlendEnable, 0);
    d.setRenderState(RenderState::ColorWriteEnable, 0xF);
    d.setViewport({0, 0, kSceneWidth, kSceneHeight, 0.0f, 1.0f});
    const f32 size[4] = {kSceneWidth, kSceneHeight, 1.0f / kSceneWidth, 1.0f / kSceneHeight};
    d.setVertexShaderConstantF(0, size, 1);
    d.setVertexShader(rig.screenQuad.get());
    ShaderBlobDesc desc;
    desc.stage = kPixelStage;
    desc.routineId = kBoxRoutineId;
    desc.constants = routineConstants();
    desc.outputs = {{kUsageColor, 0}};
    desc.variantWords = {c.encode, c.decode, 0u};
    const std::vector<u32> code = writeShaderBlob(desc);
    Held<PixelShader> pixel;
    ASSERT_EQ(d.createPixelShader(code.data(), static_cast<u32>(code.size()), pixel.out()), kOk);
    d.setPixelShader(pixel.get());
    f32 constants[kConstantRegisters][4] = {};
    constants[24][0] = c.emphasis;
    constants[25][0] = 1.0f / static_cast<f32>(kTextureW);
    constants[25][1] = 1.0f / static_cast<f32>(kTextureH);
    d.setPixelShaderConstantF(0, &constants[0][0], kConstantRegisters);
    d.setTexture(0, rig.textures[c.texture].get());
    d.setSamplerState(0, SamplerState::MagFilter, c.filter);
    d.setSamplerState(0, SamplerState::MinFilter, c.filter);
    d.setSamplerState(0, SamplerState::AddressU, c.address);
    d.setSamplerState(0, SamplerState::AddressV, c.address);
    d.setSamplerState(0, SamplerState::BorderColor, 0x80FF4020u);
    // Half the target is 2:1 over the texture only where the texture is 40 x 24 and the target 80 x 48;
    // here it is as near as the sizes allow, the rest of the picture the clear's.
    const f32 right = c.half ? -1.0f + 2.0f * (kTextureW / 2) / kSceneWidth : 1.0f;
    const f32 bottom = c.half ? 1.0f - 2.0f * (kTextureH / 2) / kSceneHeight : -1.0f;
    for (size_t target = 0; target < std::size(kTargetFormats); ++target) {
        d.setRenderTarget(0, rig.targets[target].get());
        const u32 quads = c.narrow ? 7 : 1;
        for (u32 q = 0, column = 1; q < quads; column += q + 3, ++q) {
            const f32 x0 = c.narrow ? -1.0f + 2.0f * static_cast<f32>(column) / kSceneWidth : -1.0f;
            const f32 x1 = c.narrow ? -1.0f + 2.0f * static_cast<f32>(column + q + 1) / kSceneWidth : right;
            const auto uAt = [&](f32 x) { return c.u[0] + (c.u[1] - c.u[0]) * (x + 1.0f) / (right + 1.0f); };
            std::vector<f32> data;
            u32 stride = 16;
            if (c.colourQuad) {
                d.setVertexDeclaration(rig.clearLayout.get());
                stride = 28;
                for (const f32 x : {x0, x1})
                    for (const f32 y : {1.0f, bottom})
                        data.insert(data.end(), {x, y, 0.5f, 0.25f, -0.5f, 3.0f, 0.75f});
            } else {
                d.setVertexDeclaration(rig.quadLayout.get());
                data = {x0, 1.0f, uAt(x0), c.v[0], x0, bottom, uAt(x0), c.v[1],
                        x1, 1.0f, uAt(x1), c.v[0], x1, bottom, uAt(x1), c.v[1]};
            }
            void* at = nullptr;
            ASSERT_EQ(rig.buffer->lock(0, 0, &at, 0), kOk);
            std::memcpy(at, data.data(), data.size() * 4);
            ASSERT_EQ(rig.buffer->unlock(), kOk);
            d.setStreamSource(0, rig.buffer.get(), 0, stride);
            ASSERT_EQ(d.drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
        }
    }
    ASSERT_EQ(d.endScene(), kOk);
}

TEST(RowPathSceneTest, TheBoxOverPointSampledBytesMatchesThePlainPathBitForBit) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const BoxBytesCase cases[] = {
        {"2:1, A8R8G8B8", 0, 0.0f, {0, 1}, {0, 1}, true, false},
        {"2:1, X8R8G8B8", 1, 0.0f, {0, 1}, {0, 1}, true, false},
        {"2:1, A1R5G5B5", 2, 0.0f, {0, 1}, {0, 1}, true, false},
        {"2:1, R5G6B5", 3, 0.0f, {0, 1}, {0, 1}, true, false},
        {"an emphasis", 0, 0.75f, {0, 1}, {0, 1}, true, false},
        {"a negative emphasis", 1, -1.5f, {0, 1}, {0, 1}, true, false},
        {"stretched over the target", 0, 0.0f, {0, 1}, {0, 1}, false, false},
        {"runs of 1-7 pixels", 0, 0.0f, {0, 1}, {0, 1}, false, true},
        {"past the edges, clamped", 0, 0.0f, {-0.4f, 1.3f}, {-0.2f, 1.6f}, false, false},
        {"past the edges, wrapped", 0, 0.0f, {-0.4f, 1.3f}, {-0.2f, 1.6f}, false, false, 1},
        {"past the edges, the border", 1, 0.0f, {-0.4f, 1.3f}, {-0.2f, 1.6f}, false, true, 4},
        {"far past the edges", 0, 0.0f, {-90000.0f, 90000.0f}, {0, 1}, false, false},
        {"no number across", 0, 0.0f, {nan, nan}, {0, 1}, false, false},
        {"bilinear", 0, 0.0f, {0, 1}, {0, 1}, true, false, 3, 2},
        {"not decoded", 0, 0.0f, {0, 1}, {0, 1}, true, false, 3, 1, 0},
        {"encoded for the target", 0, 0.5f, {0, 1}, {0, 1}, true, true, 3, 1, kDecodeSrgbRead, 5},
        {"a colour quad", 0, 0.0f, {0, 1}, {0, 1}, true, true, 3, 1, kDecodeSrgbRead, 0, true},
    };
    SceneRig plain, fast;
    plain.make(true);
    fast.make(false);
    for (const BoxBytesCase& c : cases) {
        drawBoxBytesCase(plain, c);
        drawBoxBytesCase(fast, c);
        EXPECT_TRUE(plain.pictures() == fast.pictures()) << c.name;
    }
}

// ---- Draws that come again.
//
// The device keeps what follows from a draw's geometry alone (each triangle's rows, the texel
// column of each pixel column, the pixels a first draw leaves to the clear before it) for the
// draws after it. Frames of the same large draws, as a cabinet's filters and copies make them,
// against the plain path (which keeps nothing) after every frame: the same quad again, and between
// frames a changed texel row or texel, the quad moved, a texture of another width, another address
// mode, scale or offset of the picture, another gamma; stretched and texel for pixel; through the
// image plane, the colour correction and the textured lines.

constexpr u32 kAgainWidth = 160, kAgainHeight = 96;
// Texture 0: a board-sized picture to stretch (A1R5G5B5); 1: one for the whole target, texel for
// pixel (A8R8G8B8); 2: as 0 but narrower.
constexpr u32 kAgainTextureW[3] = {96, kAgainWidth, 80};
constexpr u32 kAgainTextureH[3] = {56, kAgainHeight, 56};
constexpr Format kAgainTextureFormat[3] = {Format::A1R5G5B5, Format::A8R8G8B8, Format::A1R5G5B5};

enum class AgainRoutine { ImagePlane, ColorCorrect, TexturedLine };
enum class AgainEdit { None, Row, Texel };

// One frame: the texture, the quad (clip x0, x1, y0, y1) and its texture corners (u0, u1, v0, v1),
// the image transform's u scale and v offset, the gamma, the address mode; what is changed in the
// texture before it.
struct AgainFrame {
    u32 texture;
    f32 quad[4];
    f32 uv[4];
    f32 scaleU = 1.0f, offsetV = 0.0f;
    f32 gamma = 1.0f;
    u32 address = 3; // clamp
    AgainEdit edit = AgainEdit::None;
};
struct AgainCase {
    const char* name;
    AgainRoutine routine;
    std::vector<AgainFrame> frames;
};

std::ostream& operator<<(std::ostream& out, const AgainCase& c) {
    return out << c.name;
}

constexpr f32 kFull[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
// The board's stretch: its picture's middle between bars above and below, a tenth of a texel right.
constexpr f32 kBoard[4] = {-1.0f, 1.0f, 0.9f, -0.9f};
constexpr f32 kBoardUv[4] = {0.125f + 0.1f / 96, 0.875f + 0.1f / 96, 0.0625f, 0.9375f};
constexpr f32 kWholeUv[4] = {0.0f, 1.0f, 0.0f, 1.0f};

AgainFrame againFrame(u32 texture, const f32 (&quad)[4], const f32 (&uv)[4]) {
    AgainFrame f{texture, {}, {}};
    std::copy(quad, quad + 4, f.quad);
    std::copy(uv, uv + 4, f.uv);
    return f;
}
template <class Change>
AgainFrame againFrame(u32 texture, const f32 (&quad)[4], const f32 (&uv)[4], Change change) {
    AgainFrame f = againFrame(texture, quad, uv);
    change(f);
    return f;
}

std::vector<AgainCase> againCases() {
    const auto row = [](AgainFrame& f) { f.edit = AgainEdit::Row; };
    const auto texel = [](AgainFrame& f) { f.edit = AgainEdit::Texel; };
    // A pixel and a half right, the right edge a quarter pixel in: the right column keeps its
    // pixels, whose texels move.
    const f32 nudged[4] = {-1.0f + 3.0f / kAgainWidth, 1.0f - 0.5f / kAgainWidth, 0.9f, -0.9f};
    const f32 past[4] = {-0.25f, 1.25f, -0.25f, 1.25f};
    std::vector<AgainCase> out;
    for (const AgainRoutine r :
         {AgainRoutine::ImagePlane, AgainRoutine::ColorCorrect, AgainRoutine::TexturedLine}) {
        const f32 gamma = r == AgainRoutine::ColorCorrect ? 0.5f : 1.0f;
        const auto g = [gamma](AgainFrame f) {
            f.gamma = gamma;
            return f;
        };
        const char* names[][7] = {
            {"image plane unscaled, the same frame again", "image plane stretched, a row changed",
             "image plane stretched, a texel changed", "image plane, the quad moved",
             "image plane, a narrower texture", "image plane, wrap then clamp past the edges",
             "image plane, another scale and offset"},
            {"colour correction unscaled, the same frame again", "colour correction stretched, a row changed",
             "colour correction stretched, a texel changed", "colour correction, the quad moved",
             "colour correction, a narrower texture", "colour correction, wrap then clamp past the edges",
             "colour correction, another gamma"},
            {"textured lines unscaled, the same frame again", "textured lines stretched, a row changed",
             "textured lines stretched, a texel changed", "textured lines, the quad moved",
             "textured lines, a narrower texture", "textured lines, wrap then clamp past the edges",
             "textured lines, the quad moved back"}};
        const auto& n = names[static_cast<u32>(r)];
        const AgainFrame whole = g(againFrame(1, kFull, kWholeUv));
        const AgainFrame board = g(againFrame(0, kBoard, kBoardUv));
        out.push_back({n[0], r, {whole, whole, whole}});
        out.push_back({n[1], r, {board, board, g(againFrame(0, kBoard, kBoardUv, row)), board}});
        out.push_back({n[2], r, {board, g(againFrame(0, kBoard, kBoardUv, texel)), board}});
        out.push_back({n[3], r, {board, g(againFrame(0, nudged, kBoardUv)), board}});
        out.push_back({n[4], r, {board, g(againFrame(2, kBoard, kBoardUv)), board}});
        const AgainFrame wrap = g(againFrame(0, kFull, past, [](AgainFrame& f) { f.address = 1; }));
        out.push_back({n[5], r, {wrap, g(againFrame(0, kFull, past)), wrap}});
        if (r == AgainRoutine::ImagePlane) {
            // A texel-for-pixel copy the target takes whole, then ones a texel row down (by the
            // quad's coordinates, by the image transform), which it does not.
            const f32 lower[4] = {0.0f, 1.0f, 1.0f / kAgainHeight, 1.0f + 1.0f / kAgainHeight};
            AgainFrame moved = whole;
            moved.offsetV = 1.0f / kAgainHeight;
            out.push_back({"image plane unscaled, a texel row down",
                           r,
                           {whole, againFrame(1, kFull, lower), whole, moved}});
        }
        if (r == AgainRoutine::ImagePlane)
            out.push_back({n[6],
                           r,
                           {board,
                            againFrame(0, kBoard, kBoardUv,
                                       [](AgainFrame& f) {
                                           f.scaleU = 0.75f;
                                           f.offsetV = 0.125f;
                                       }),
                            board}});
        else if (r == AgainRoutine::ColorCorrect)
            out.push_back(
                {n[6],
                 r,
                 {board, againFrame(0, kBoard, kBoardUv, [](AgainFrame& f) { f.gamma = 2.0f; }), board}});
        else
            out.push_back(
                {n[6], r, {g(againFrame(0, nudged, kBoardUv)), board, g(againFrame(0, nudged, kBoardUv))}});
    }
    // The first draw over a cleared target leaves bars that the clear fills: quads that differ
    // only in their rows, or only in their columns, by part of a pixel leave other pixels to it
    // (the one that covers more first, whose bars a later one must not take).
    const f32 halfDown[4] = {-1.0f, 1.0f, 0.9f - 1.0f / kAgainHeight, -0.9f - 1.0f / kAgainHeight};
    const f32 taller[4] = {-1.0f, 1.0f, 0.9f + 2.0f / kAgainHeight, -0.9f - 2.0f / kAgainHeight};
    const f32 narrower[4] = {-1.0f + 1.0f / kAgainWidth, 1.0f - 3.0f / kAgainWidth, 0.9f, -0.9f};
    for (const auto& [r, rows, columns] :
         {std::tuple{AgainRoutine::ImagePlane, "image plane, the bars' edges wider, then half a pixel down",
                     "image plane, the quad's sides moved in by part of a pixel"},
          std::tuple{AgainRoutine::ColorCorrect,
                     "colour correction, the bars' edges wider, then half a pixel down",
                     "colour correction, the quad's sides moved in by part of a pixel"}}) {
        const f32 gamma = r == AgainRoutine::ColorCorrect ? 0.5f : 1.0f;
        const auto g = [gamma](AgainFrame f) {
            f.gamma = gamma;
            return f;
        };
        const AgainFrame board = g(againFrame(0, kBoard, kBoardUv));
        out.push_back({rows,
                       r,
                       {g(againFrame(0, taller, kBoardUv)), board, g(againFrame(0, halfDown, kBoardUv)),
                        g(againFrame(0, taller, kBoardUv)), board}});
        out.push_back({columns, r, {board, g(againFrame(0, narrower, kBoardUv)), board}});
    }
    return out;
}

struct AgainRig {
    Held<Adapter> adapter;
    Held<Device> device;
    Held<Texture> textures[3];
    Held<Surface> target;
    Held<VertexBuffer> buffer;
    Held<VertexShader> screenQuad, lineVertex;
    Held<VertexDeclaration> quadLayout, lineLayout;
    Held<PixelShader> pixel;

    void make(bool plain, AgainRoutine routine) {
        AdapterConfig config;
        config.plainRasteriser = plain;
        config.rasterThreads = plain ? 0 : 3;
        *adapter.out() = createAdapter(config);
        PresentParameters p = windowedParameters(kAgainWidth, kAgainHeight);
        ASSERT_EQ(adapter->createDevice(0, 1, 1, 0x46, &p, device.out()), kOk);
        for (u32 i = 0; i < 3; ++i) {
            ASSERT_EQ(device->createTexture(kAgainTextureW[i], kAgainTextureH[i], 1, 0,
                                            kAgainTextureFormat[i], Pool::Managed, textures[i].out()),
                      kOk);
            fill(i);
        }
        ASSERT_EQ(
            device->createRenderTarget(kAgainWidth, kAgainHeight, Format::A8R8G8B8, 0, 0, true, target.out()),
            kOk);
        ASSERT_EQ(device->createVertexBuffer(4096, 0, 0, Pool::Managed, buffer.out()), kOk);
        for (const auto& [id, shader] :
             {std::pair{kScreenQuadRoutineId, &screenQuad}, std::pair{kLineVertexRoutineId, &lineVertex}}) {
            ShaderBlobDesc d;
            d.stage = kVertexStage;
            d.routineId = id;
            if (id == kScreenQuadRoutineId)
                d.constants = {rowFloats("gTargetSize", 0)};
            d.outputs = {{0, 0}, {5, 0}, {5, 1}};
            const std::vector<u32> code = writeShaderBlob(d);
            ASSERT_EQ(device->createVertexShader(code.data(), static_cast<u32>(code.size()), shader->out()),
                      kOk);
        }
        const VertexElement quad[] = {{0, 0, 3, 0, 0, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        ASSERT_EQ(device->createVertexDeclaration(quad, quadLayout.out()), kOk);
        const VertexElement line[] = {
            {0, 0, 3, 0, 0, 0}, {0, 16, 8, 0, 10, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        ASSERT_EQ(device->createVertexDeclaration(line, lineLayout.out()), kOk);
        ShaderBlobDesc desc;
        desc.stage = kPixelStage;
        desc.routineId = routine == AgainRoutine::ImagePlane     ? kImagePlaneRoutineId
                         : routine == AgainRoutine::ColorCorrect ? kColorCorrectRoutineId
                                                                 : kTexturedLineRoutineId;
        desc.constants = routineConstants();
        desc.outputs = {{kUsageColor, 0}};
        desc.variantWords = {0, 0, 0, 0};
        const std::vector<u32> code = writeShaderBlob(desc);
        ASSERT_EQ(device->createPixelShader(code.data(), static_cast<u32>(code.size()), pixel.out()), kOk);
    }
    // Seeded texels, rows repeating their neighbours as a stretched picture's do.
    void fill(u32 i) {
        std::mt19937 random(7 + i);
        LockedRect locked;
        ASSERT_EQ(textures[i]->lockRect(0, &locked, nullptr, 0), kOk);
        const u32 bytes = bytesOf(kAgainTextureFormat[i]);
        for (u32 y = 0; y < kAgainTextureH[i]; ++y)
            for (u32 x = 0; x < kAgainTextureW[i] * bytes; ++x)
                static_cast<u8*>(locked.bits)[y * locked.pitch + x] = static_cast<u8>(random());
        repeatNeighbours(static_cast<u8*>(locked.bits), locked.pitch, bytes,
                         [&](u32 n) { return static_cast<u32>(random() % n); });
        ASSERT_EQ(textures[i]->unlockRect(0), kOk);
    }
    void edit(u32 i, AgainEdit edit, u32 frame) {
        if (edit == AgainEdit::None)
            return;
        LockedRect locked;
        ASSERT_EQ(textures[i]->lockRect(0, &locked, nullptr, 0), kOk);
        const u32 bytes = bytesOf(kAgainTextureFormat[i]);
        u8* row = static_cast<u8*>(locked.bits) + (kAgainTextureH[i] / 2 + frame) * locked.pitch;
        if (edit == AgainEdit::Row)
            for (u32 x = 0; x < kAgainTextureW[i] * bytes; ++x)
                row[x] = static_cast<u8>(row[x] + 37);
        else // the last texel the stretch reads of the row
            row[(kAgainTextureW[i] * 7 / 8 - 1) * bytes] ^= 0x21;
        ASSERT_EQ(textures[i]->unlockRect(0), kOk);
    }
    void draw(AgainRoutine routine, const AgainFrame& f, u32 frame) {
        edit(f.texture, f.edit, frame);
        Device& d = *device.get();
        ASSERT_EQ(d.beginScene(), kOk);
        ASSERT_EQ(d.setRenderTarget(0, target.get()), kOk);
        d.clear(0, nullptr, ClearFlag::kTarget, 0xFF204060u + frame, 1.0f, 0);
        d.setRenderState(RenderState::CullMode, 1);
        d.setRenderState(RenderState::ZEnable, 0);
        d.setViewport({0, 0, kAgainWidth, kAgainHeight, 0.0f, 1.0f});
        const f32 size[4] = {kAgainWidth, kAgainHeight, 1.0f / kAgainWidth, 1.0f / kAgainHeight};
        d.setVertexShaderConstantF(0, size, 1);
        d.setPixelShader(pixel.get());
        f32 constants[kConstantRegisters][4] = {};
        std::fill(constants[0], constants[0] + 4, 1.0f); // white
        const f32 transform[4][4] = {{f.scaleU, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, f.offsetV, 0, 1}};
        std::memcpy(constants[1], transform, sizeof transform);
        const f32 identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        std::memcpy(constants[8], identity, sizeof identity);
        std::fill(constants[12], constants[12] + 3, f.gamma);
        std::fill(constants[13], constants[13] + 4, 1.0f); // the whole mix
        d.setPixelShaderConstantF(0, &constants[0][0], kConstantRegisters);
        d.setTexture(0, textures[f.texture].get());
        d.setSamplerState(0, SamplerState::MagFilter, 1);
        d.setSamplerState(0, SamplerState::MinFilter, 1);
        d.setSamplerState(0, SamplerState::AddressU, f.address);
        d.setSamplerState(0, SamplerState::AddressV, f.address);
        const f32 x0 = f.quad[0], x1 = f.quad[1], y0 = f.quad[2], y1 = f.quad[3];
        const f32 u0 = f.uv[0], u1 = f.uv[1], v0 = f.uv[2], v1 = f.uv[3];
        std::vector<f32> data;
        u32 stride = 16;
        if (routine == AgainRoutine::TexturedLine) {
            d.setVertexShader(lineVertex.get());
            d.setVertexDeclaration(lineLayout.get());
            stride = 20;
            const f32 white = std::bit_cast<f32>(0xFFFFFFFFu);
            data = {x0, y0, u0, v0, white, x0, y1, u0, v1, white,
                    x1, y0, u1, v0, white, x1, y1, u1, v1, white};
        } else {
            d.setVertexShader(screenQuad.get());
            d.setVertexDeclaration(quadLayout.get());
            data = {x0, y0, u0, v0, x0, y1, u0, v1, x1, y0, u1, v0, x1, y1, u1, v1};
        }
        void* at = nullptr;
        ASSERT_EQ(buffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, data.data(), data.size() * 4);
        ASSERT_EQ(buffer->unlock(), kOk);
        d.setStreamSource(0, buffer.get(), 0, stride);
        ASSERT_EQ(d.drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
        ASSERT_EQ(d.endScene(), kOk);
    }
    std::vector<u8> picture() const {
        void* bits = nullptr;
        u32 pitch = 0;
        EXPECT_EQ(target->lockRect(&bits, &pitch, 0), kOk);
        std::vector<u8> out;
        if (bits == nullptr)
            return out;
        for (u32 y = 0; y < kAgainHeight; ++y)
            out.insert(out.end(), static_cast<const u8*>(bits) + y * pitch,
                       static_cast<const u8*>(bits) + y * pitch + kAgainWidth * 4);
        target->unlockRect();
        return out;
    }
};

class DrawsAgainTest : public ::testing::TestWithParam<AgainCase> {};

TEST_P(DrawsAgainTest, EveryFrameMatchesThePlainPathBitForBit) {
    const AgainCase& c = GetParam();
    AgainRig plain, fast;
    plain.make(true, c.routine);
    fast.make(false, c.routine);
    std::vector<u8> previous;
    bool changes = false;
    for (u32 frame = 0; frame < c.frames.size(); ++frame) {
        plain.draw(c.routine, c.frames[frame], frame);
        fast.draw(c.routine, c.frames[frame], frame);
        const std::vector<u8> picture = plain.picture();
        ASSERT_TRUE(picture == fast.picture()) << "frame " << frame;
        changes = changes || (frame > 0 && picture != previous);
        previous = picture;
    }
    // The frames of a case that changes something between them draw another picture.
    if (c.frames.size() > 1 && std::string(c.name).find("same frame again") == std::string::npos) {
        EXPECT_TRUE(changes);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, DrawsAgainTest, ::testing::ValuesIn(againCases()));

} // namespace
} // namespace port::gpu
