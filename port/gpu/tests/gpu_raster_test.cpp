/*
 * Draws small shapes through the device, or calls the rasteriser's helpers directly, and checks
 * colours, depths, stencil values, sample counts and row bands against numbers worked out in the
 * tests. The device tests share one path: set render states, clear, draw with rect or draw, then
 * read single pixels or a small text picture back. Render states stay on the device between draws,
 * so table-driven tests set again or restore whatever the next row depends on. Pixel centres lie
 * on integer coordinates, which decides the expected edges throughout. The later tests build
 * primitives, samplers and row costs by hand and check the helpers that keep rows, split work into
 * bands and decide whether a draw reads its own rows.
 */
#include "port/gpu/tests/gpu_draw_support.h"

#include "port/gpu/gpu_internal.h"
#include "port/gpu/gpu_raster_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace port::gpu {
namespace {

using testing::DrawFixture;
using testing::Held;
using testing::TestVertex;

// Alpha is 1 too, so an unblended pixel drawn with it reads back as 0xFFFFFFFF, the value many
// tests compare with.
constexpr f32 kWhite[4] = {1, 1, 1, 1};

// Colour channels from 8-bit values, so every expected value is exact.
struct Bytes {
    // Stored red, green, blue, alpha, while the packed word has alpha on top: 0x66FF0033 becomes
    // {1, 0, 0.2, 0.4}.
    f32 c[4];
    // Callers pass `Bytes(x).c` straight into rect. The temporary lives until the end of that full
    // expression, so the pointer is good for the call but must not be stored.
    Bytes(u32 argb) {
        c[0] = ((argb >> 16) & 0xFF) / 255.0f;
        c[1] = ((argb >> 8) & 0xFF) / 255.0f;
        c[2] = (argb & 0xFF) / 255.0f;
        // No mask is needed here: the shift of an unsigned 32-bit word leaves just the top byte.
        c[3] = (argb >> 24) / 255.0f;
    }
};

class RasterTest : public DrawFixture {
protected:
    // Clears colour and leaves depth and stencil as they were, which stencilIs relies on to probe
    // a stencil value after a draw. The assertion returns from this helper alone, so a failed
    // clear marks the test as failed but does not stop its body.
    void clearTo(u32 colour) {
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, colour, 1.0f, 0), kOk);
    }
    // The pixels of the top-left w x h corner with colour `on`, as a picture of '#' and '.'.
    std::string picture(u32 w, u32 h, u32 on) const {
        // Rows run from top to bottom and each ends in a newline, so a 2 x 2 corner with its
        // top-left pixel set gives "#.\n..\n". A pixel of any other colour, a partly blended one
        // included, shows as '.'.
        std::string out;
        for (u32 y = 0; y < h; ++y) {
            for (u32 x = 0; x < w; ++x)
                out += pixel(x, y) == on ? '#' : '.';
            out += '\n';
        }
        return out;
    }
};

// Window positions are snapped by roundHalfAway: it must give llround's integer for every value,
// halves (both signs), the doubles next to them and those beyond its exact range included.
TEST(WindowRoundingTest, GivesLlroundsResult) {
    // The neighbours of one half catch a rounding written as floor(v + 0.5): for the double just
    // below 0.5 that sum itself rounds to 1.0 and would give 1, where llround gives 0.
    const f64 below = std::nextafter(0.5, 0.0), above = std::nextafter(0.5, 1.0);
    // 4503599627370495.5 is 2^52 - 0.5, the last double with a fractional half; from 2^52 up each
    // double is an integer already and must come back unchanged. 9007199254740993 is 2^53 + 1,
    // which a double can't hold, so the literal itself becomes 9007199254740992 before either
    // function sees it.
    const f64 values[] = {0.0,
                          -0.0,
                          0.5,
                          -0.5,
                          1.5,
                          -1.5,
                          2.5,
                          -2.5,
                          below,
                          -below,
                          above,
                          -above,
                          255.49999,
                          -255.5,
                          1e8 + 0.5,
                          -1e8 - 0.5,
                          4503599627370495.5,
                          -4503599627370495.5,
                          4503599627370496.0,
                          9007199254740993.0,
                          -1e17,
                          3.75,
                          -3.25};
    for (const f64 v : values)
        EXPECT_EQ(roundHalfAway(v), std::llround(v)) << v;
    // Every quarter step across the band window positions take, in 1/256 of a pixel.
    for (f64 v = -4096.0; v <= 4096.0; v += 0.25)
        ASSERT_EQ(roundHalfAway(v), std::llround(v)) << v;
}

// Checks that the texel grid and the pixel grid line up: the quad is as large as the texture, so
// any half-pixel shift, swapped axis or wrong row step puts a different texel in some pixel.
TEST_F(RasterTest, PointSampledTextureDrawnOneToOneReadsBackTexelForTexel) {
    Held<Texture> texture;
    ASSERT_EQ(mDevice->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, texture.out()), kOk);
    LockedRect locked;
    ASSERT_EQ(texture->lockRect(0, &locked, nullptr, 0), kOk);
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) {
            // The low byte, x * 4 + y, runs from 0 to 15 and differs for each texel, so no two can
            // be mistaken for one another. Texel (2, 1) is 0xFF783C09: 120, 60 and 9.
            const u32 texel = 0xFF000000u | (x * 60) << 16 | (y * 60) << 8 | (x * 4 + y);
            // Rows are stepped by the pitch the lock returned, not by 4 x 4 bytes, since a level's
            // rows may lie further apart than their texels need.
            std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
        }
    ASSERT_EQ(texture->unlockRect(0), kOk);
    // The background's blue, 0x80, is above the 15 that texels reach, so an undrawn pixel can't
    // pass for a texel.
    clearTo(0xFF808080);
    ASSERT_EQ(mDevice->setTexture(0, texture.get()), kOk);
    ASSERT_EQ(mDevice->setPixelShader(mTextureShader), kOk);
    // Pixel centres sit on integer coordinates: pixel x samples u = x / 4, a texel's left edge.
    ASSERT_EQ(draw(PrimitiveType::TriangleStrip,
                   {{0, 0, 0.5f, {0, 0, 0, 0}},
                    {0, 4, 0.5f, {0, 1, 0, 0}},
                    {4, 0, 0.5f, {1, 0, 0, 0}},
                    {4, 4, 0.5f, {1, 1, 0, 0}}},
                   2),
              kOk);
    // Runs one column and one row past the quad, to show that its right and bottom edges at 4
    // leave those pixels alone.
    for (u32 y = 0; y < 5; ++y)
        for (u32 x = 0; x < 5; ++x)
            EXPECT_EQ(pixel(x, y), x < 4 && y < 4 ? texture->pixel(0, x, y) : 0xFF808080u) << x << "," << y;
}

TEST_F(RasterTest, DepthClearedToOneKeepsTheFarthestDepth) {
    Held<Surface> depth;
    ASSERT_EQ(mDevice->createDepthStencilSurface(4, 4, Format::D24S8, depth.out()), kOk);
    ASSERT_EQ(mDevice->setDepthStencilSurface(depth.get()), kOk);
    // The depth is scaled by 2^24 - 1 = 16777215 and rounded to nearest: 0.5 gives 8388607.5,
    // stored as 8388608 = 0x800000, while 1.0 gives the largest value, 0xFFFFFF, without running
    // over into a 25th bit.
    const struct {
        f32 z;
        u32 stored;
    } cases[] = {{1.0f, 0xFFFFFF}, {0.0f, 0}, {0.5f, 0x800000}};
    for (const auto& c : cases) {
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kZBuffer, 0, c.z, 0), kOk);
        EXPECT_EQ(depth->pixel(3, 3), c.stored) << c.z;
    }
}

// Each depth function against a stored depth of one half: a pixel nearer, at the same depth and
// farther passes as the function says, and one that passes writes its depth.
TEST_F(RasterTest, EachDepthFunctionPassesNearerEqualAndFartherPixelsAsItSays) {
    Held<Surface> depth;
    ASSERT_EQ(mDevice->createDepthStencilSurface(kWidth, kHeight, Format::D24S8, depth.out()), kOk);
    ASSERT_EQ(mDevice->setDepthStencilSurface(depth.get()), kOk);
    // The func numbers are the values the render state takes; the three flags say whether a new
    // depth of 0.25, 0.5 and 0.75 passes against the stored 0.5.
    const struct {
        const char* name;
        u32 func;
        bool nearer, equal, farther;
    } cases[] = {
        {"never", 1, false, false, false},          {"less", 2, true, false, false},
        {"equal", 3, false, true, false},           {"less or equal", 4, true, true, false},
        {"greater", 5, false, false, true},         {"not equal", 6, true, false, true},
        {"greater or equal", 7, false, true, true}, {"always", 8, true, true, true},
    };
    for (const auto& c : cases)
        for (const auto& [z, passes] :
             {std::pair{0.25f, c.nearer}, std::pair{0.5f, c.equal}, std::pair{0.75f, c.farther}}) {
            // Colour and depth are reset for each draw because a pixel that passes replaces the
            // stored 0.5. The "equal" rows also need the 0.5 of this clear and the 0.5
            // interpolated over the rectangle to reach the same 24-bit value.
            ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget | ClearFlag::kZBuffer, 0, 0.5f, 0), kOk);
            ASSERT_EQ(mDevice->setRenderState(RenderState::ZFunc, c.func), kOk);
            ASSERT_EQ(rect(0, 0, 64, 64, kWhite, z), kOk);
            EXPECT_EQ(pixel(20, 40), passes ? 0xFFFFFFFFu : 0u) << c.name << " at " << z;
            // The mask takes the 24 depth bits alone. A pixel that failed must still hold the
            // cleared half, so a depth written without its colour is caught as well.
            EXPECT_EQ(depth->pixel(20, 40) & 0xFFFFFFu, passes ? depthBits(z) : depthBits(0.5f))
                << c.name << " at " << z;
        }
}

// Counts are compared exactly, so the test covers both the depth test's effect on the query and
// the fill rule's: a pixel too many along an edge changes the number.
TEST_F(RasterTest, OcclusionQueryCountsSamplesThatPassDepth) {
    Held<Query> query;
    ASSERT_EQ(mDevice->createQuery(QueryType::Occlusion, query.out()), kOk);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget | ClearFlag::kZBuffer, 0, 1.0f, 0), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::ZFunc, 2), kOk); // Less
    ASSERT_EQ(rect(0, 0, 64, 32, kWhite, 0.25f), kOk);              // the top half is nearer
    // Begun after the nearer half is drawn, so those 2048 samples stay out of the count. The next
    // draw covers 64 x 64 but is nearer than the stored depth just in the lower 64 x 32, which
    // leaves 2048.
    ASSERT_EQ(query->issue(kIssueBegin), kOk);
    ASSERT_EQ(rect(0, 0, 64, 64, kWhite, 0.75f), kOk);
    ASSERT_EQ(query->issue(kIssueEnd), kOk);
    u32 samples = 0;
    ASSERT_EQ(query->getData(&samples, 4, kGetDataFlush), kOk);
    EXPECT_EQ(samples, 2048u);

    // The two halves of a square split on its diagonal: the shared edge belongs to one of them.
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kZBuffer, 0, 1.0f, 0), kOk);
    // Rows of the first triangle hold 64, 63, ... 1 pixels, 2080 in sum; those of the second 0, 1,
    // ... 63, or 2016. Together that is 4096 = 64 x 64. The 63 centres with x + y = 64 lie on the
    // shared edge and go to the second triangle, where it is a left edge.
    const struct {
        std::vector<TestVertex> triangle;
        u32 samples;
    } halves[] = {
        {{{0, 0, 0.5f, {}}, {64, 0, 0.5f, {}}, {0, 64, 0.5f, {}}}, 64 * 65 / 2},   // x + y < 64
        {{{64, 0, 0.5f, {}}, {64, 64, 0.5f, {}}, {0, 64, 0.5f, {}}}, 64 * 63 / 2}, // x + y >= 64
    };
    // No clear is needed between the two: they share no pixel, so the depth the first one writes
    // can't make the second fail the Less test still set from above.
    for (const auto& half : halves) {
        ASSERT_EQ(query->issue(kIssueBegin), kOk);
        ASSERT_EQ(draw(PrimitiveType::TriangleList, half.triangle, 1), kOk);
        ASSERT_EQ(query->issue(kIssueEnd), kOk);
        // Asked without the flush flag this time; the result is expected to be ready all the same.
        ASSERT_EQ(query->getData(&samples, 4, 0), kOk);
        EXPECT_EQ(samples, half.samples);
    }
}

// A sample counts once it passed every test that can drop it (alpha, stencil, depth, the routine's
// own discard), whether or not it writes any colour.
TEST_F(RasterTest, OcclusionQueryCountsTheSamplesThatPassEveryTestAndOnlyThose) {
    Held<Query> query;
    ASSERT_EQ(mDevice->createQuery(QueryType::Occlusion, query.out()), kOk);
    // The test holds this shader by a plain pointer, so it must release it itself at the end,
    // after another shader has been bound in its place.
    PixelShader* discarding = makePixel(kNullRoutineId);
    ASSERT_NE(discarding, nullptr);
    constexpr u32 kGreater = 5, kEqual = 3;
    constexpr f32 kQuarterAlpha[4] = {1, 1, 1, 0.25f};
    // The rectangle from 8 to 24 covers 16 x 16 pixels, so each case counts 256 or nothing.
    // Against an alpha reference of 128, full alpha is 255 and passes Greater, while 0.25 is about
    // 64 and fails.
    const struct {
        const char* name;
        std::vector<std::pair<RenderState, u32>> states;
        const f32* colour;
        u32 stencil; // cleared to
        bool discard;
        u32 samples;
    } cases[] = {
        {"colour writes off", {{RenderState::ColorWriteEnable, 0}}, kWhite, 0, false, 256},
        {"alpha above the reference",
         {{RenderState::AlphaTestEnable, 1},
          {RenderState::AlphaFunc, kGreater},
          {RenderState::AlphaRef, 128}},
         kWhite,
         0,
         false,
         256},
        {"alpha below the reference",
         {{RenderState::AlphaTestEnable, 1},
          {RenderState::AlphaFunc, kGreater},
          {RenderState::AlphaRef, 128}},
         kQuarterAlpha,
         0,
         false,
         0},
        {"stencil equal to the reference",
         {{RenderState::StencilEnable, 1}, {RenderState::StencilFunc, kEqual}, {RenderState::StencilRef, 1}},
         kWhite,
         1,
         false,
         256},
        {"stencil other than the reference",
         {{RenderState::StencilEnable, 1}, {RenderState::StencilFunc, kEqual}, {RenderState::StencilRef, 1}},
         kWhite,
         0,
         false,
         0},
        {"a routine that discards every pixel", {}, kWhite, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearTo(0xFF000000);
        // The stencil starts at the case's own value and is compared with reference 1: cleared to
        // 1 the pixels pass Equal, cleared to 0 they don't. Depth is set back to the far end so
        // that an earlier case's rectangle can't hide this one.
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kZBuffer | ClearFlag::kStencil, 0, 1.0f, c.stencil),
                  kOk);
        for (const auto& [state, value] : c.states)
            ASSERT_EQ(mDevice->setRenderState(state, value), kOk);
        ASSERT_EQ(mDevice->setPixelShader(c.discard ? discarding : mColourShader), kOk);
        ASSERT_EQ(query->issue(kIssueBegin), kOk);
        ASSERT_EQ(rect(8, 8, 24, 24, c.colour), kOk);
        ASSERT_EQ(query->issue(kIssueEnd), kOk);
        // Starts at a value that no case expects, so a query that returned kOk without writing its
        // result would fail even where the right answer is 0.
        u32 samples = 0xDEAD;
        ASSERT_EQ(query->getData(&samples, 4, kGetDataFlush), kOk);
        EXPECT_EQ(samples, c.samples);
        // The emptiness check has to come first, as front() on an empty vector is undefined and
        // the discarding case has no states. With colour writes off the samples are counted but
        // the background stays, so the count and the pixel are judged apart.
        const bool coloursOff = !c.states.empty() && c.states.front().first == RenderState::ColorWriteEnable;
        const bool written = c.samples != 0 && !coloursOff;
        EXPECT_EQ(pixel(16, 16), written ? 0xFFFFFFFFu : 0xFF000000u);
        // Back to the fixture's states.
        ASSERT_EQ(mDevice->setRenderState(RenderState::ColorWriteEnable, 0xF), kOk);
        // AlphaFunc, AlphaRef and the stencil function and reference are left as the case set
        // them. That does no harm: they have no effect while their test is off, and each case that
        // turns a test on sets them again.
        ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaTestEnable, 0), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::StencilEnable, 0), kOk);
    }
    ASSERT_EQ(mDevice->setPixelShader(mColourShader), kOk);
    // Let go once the colour shader is bound, so the device is not left with the released one as
    // its current shader.
    discarding->release();
}

TEST_F(RasterTest, FillRuleTakesTopAndLeftEdges) {
    const u32 on = 0xFFFFFFFF;
    // Vertices here carry no colour; the loop below adds it. In the first case two triangles form
    // a square from 1 to 3: centres at 1 lie on top and left edges and are drawn, those at 3 lie
    // on right and bottom edges and are not, which leaves 2 x 2 pixels. The sliver reaches from x
    // 0.25 to 0.75 and so meets no centre at all.
    const struct {
        const char* name;
        std::vector<TestVertex> triangles;
        const char* expected;
    } cases[] = {
        {"edges on pixel centres",
         {{1, 1, 0.5f, {}},
          {3, 1, 0.5f, {}},
          {1, 3, 0.5f, {}},
          {3, 1, 0.5f, {}},
          {3, 3, 0.5f, {}},
          {1, 3, 0.5f, {}}},
         "....\n.##.\n.##.\n....\n"},
        // The long edge runs through centres (3, 1), (2, 2), (1, 3): a right edge, so not drawn.
        {"edges between centres",
         {{0.5f, 0.5f, 0.5f, {}}, {3.5f, 0.5f, 0.5f, {}}, {0.5f, 3.5f, 0.5f, {}}},
         "....\n.##.\n.#..\n....\n"},
        {"right triangle through centres",
         {{0, 0, 0.5f, {}}, {4, 0, 0.5f, {}}, {0, 4, 0.5f, {}}},
         "####\n###.\n##..\n#...\n"},
        {"counter-clockwise alike",
         {{0, 0, 0.5f, {}}, {0, 4, 0.5f, {}}, {4, 0, 0.5f, {}}},
         "####\n###.\n##..\n#...\n"},
        {"thin sliver between centres",
         {{0.25f, 0, 0.5f, {}}, {0.75f, 0, 0.5f, {}}, {0.5f, 4, 0.5f, {}}},
         "....\n....\n....\n....\n"},
    };
    for (const auto& c : cases) {
        // Cleared to opaque black, which differs from white, so pixels of the previous case can't
        // show up in this picture.
        clearTo(0xFF000000);
        std::vector<TestVertex> vertices = c.triangles;
        for (TestVertex& v : vertices)
            std::copy(kWhite, kWhite + 4, v.a);
        ASSERT_EQ(draw(PrimitiveType::TriangleList, vertices, static_cast<u32>(vertices.size() / 3)), kOk);
        EXPECT_EQ(picture(4, 4, on), c.expected) << c.name;
    }
}

// Neighbouring triangles compute a shared edge from the same two points in opposite directions.
// The test shows that a pixel on or near such an edge goes to exactly one of the two, which
// blended draws depend on.
TEST_F(RasterTest, SharedEdgesOfAFanAreDrawnOnce) {
    // Additive blending of 1/255 a triangle: a pixel drawn twice shows 2, a hole 0.
    clearTo(0xFF000000);
    ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 1), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlend, 2), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlend, 2), kOk);
    const f32 one = 1.0f / 255.0f;
    // The hub and several ring points have fractions, so the spokes cross the pixel grid at many
    // different offsets and slopes.
    const f32 cx = 20.3f, cy = 17.7f;
    const f32 ring[][2] = {{3, 2},   {22, 1.5f}, {40, 3},     {41.5f, 20},
                           {39, 38}, {20, 40},   {2, 37.25f}, {1.5f, 18}};
    std::vector<TestVertex> vertices;
    for (u32 i = 0; i < 8; ++i) {
        const auto& a = ring[i];
        // The remainder closes the ring: the eighth triangle runs from point 7 back to point 0.
        const auto& b = ring[(i + 1) % 8];
        vertices.push_back({cx, cy, 0.5f, {one, one, one, 1}});
        vertices.push_back({a[0], a[1], 0.5f, {one, one, one, 1}});
        vertices.push_back({b[0], b[1], 0.5f, {one, one, one, 1}});
    }
    ASSERT_EQ(draw(PrimitiveType::TriangleList, vertices, 8), kOk);
    // Well inside the ring every pixel is covered exactly once.
    for (u32 y = 6; y < 34; ++y)
        for (u32 x = 6; x < 36; ++x)
            ASSERT_EQ(pixel(x, y) & 0xFFFFFF, 0x010101u) << x << "," << y;
    // Near the ring's outer border a pixel may be covered or not, so over the whole target the
    // check is just that none was drawn twice. Blue stands for the three colour channels, which
    // get the same value.
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x)
            ASSERT_LE(pixel(x, y) & 0xFF, 1u) << x << "," << y;
}

TEST_F(RasterTest, BlendFactorsAndOperations) {
    // Source and destination as bytes; the expected bytes worked out by hand (round to nearest).
    const u32 src = 0x66FF0033; // a 0.4, r 1, g 0, b 0.2
    const u32 dst = 0xFF3366CC; // a 1, r 0.2, g 0.4, b 0.8
    // Results are scaled by 255 and rounded: in the first case 0.52 x 255 = 132.6 gives 0x85 and
    // 0.76 x 255 = 193.8 gives 0xC2. In the row with source factor 12 the destination factor is 1
    // (Zero), yet the first case's result is expected, so that source factor has to decide both.
    const struct {
        u32 srcBlend, destBlend, op;
        u32 expected;
    } cases[] = {
        // SrcAlpha / InvSrcAlpha: r 0.4 + 0.12 = 0.52, g 0.24, b 0.08 + 0.48 = 0.56, a 0.16 + 0.6 = 0.76.
        {5, 6, 1, 0xC2853D8F},
        // One / One saturates: r 1.2, g 0.4, b 1.0, a 1.4.
        {2, 2, 1, 0xFFFF66FF},
        // Subtract src - dst: r 0.8, g 0 (clamped), b 0, a 0.
        {2, 2, 2, 0x00CC0000},
        // RevSubtract dst - src: r 0, g 0.4, b 0.6, a 0.6.
        {2, 2, 3, 0x99006699},
        {2, 2, 4, 0x66330033}, // Min
        {2, 2, 5, 0xFFFF66CC}, // Max
        // DestColor / Zero: r 0.2, g 0, b 0.16, a 0.4.
        {9, 1, 1, 0x66330029},
        // Zero / SrcColor: r 0.2, g 0, b 0.16, a 0.4.
        {1, 3, 1, 0x66330029},
        // InvDestAlpha / DestAlpha keeps the destination.
        {8, 7, 1, dst},
        // BlendFactor 0x80808080 (0.50196) / InvBlendFactor: r 0.50196 + 0.2 x 0.49804 = 0.60157,
        // g 0.4 x 0.49804 = 0.19922, b 0.10039 + 0.39843 = 0.49882 (127.2), a 0.20078 + 0.49804.
        {14, 15, 1, 0xB299337F},
        // BothSrcAlpha: source alpha and its inverse, as SrcAlpha / InvSrcAlpha.
        {12, 1, 1, 0xC2853D8F},
        // SrcAlphaSat: min(0.4, 1 - 1) = 0 for colour, 1 for alpha: a 0.4 + 0 = 0.4.
        {11, 1, 1, 0x66000000},
    };
    ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 1), kOk);
    // Set once for the whole table, as just the 14 / 15 row reads it. 0x80 is 128 / 255 = 0.50196
    // rather than one half, which is why 0xB2 and 0x7F come out there.
    ASSERT_EQ(mDevice->setRenderState(RenderState::BlendFactor, 0x80808080), kOk);
    for (const auto& c : cases) {
        // The draw replaces its own destination, so it is laid down afresh for each row.
        clearTo(dst);
        ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlend, c.srcBlend), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlend, c.destBlend), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::BlendOp, c.op), kOk);
        // Covers (0, 0) to (1, 1), so (1, 1) is the last blended pixel and (2, 2) the first beyond
        // the corner, which must still hold the destination.
        ASSERT_EQ(rect(0, 0, 2, 2, Bytes(src).c), kOk);
        EXPECT_EQ(pixel(1, 1), c.expected) << c.srcBlend << " " << c.destBlend << " " << c.op;
        EXPECT_EQ(pixel(2, 2), dst);
    }
}

TEST_F(RasterTest, HalfFloatTargetsBlendUnclamped) {
    // Values a half float holds exactly, so every sum is exact too.
    const f32 dst[4] = {0.5f, 0.25f, 2.0f, 0.75f};
    const f32 src[4] = {1.5f, -0.25f, 0.125f, 0.5f};
    // Worked for SrcAlpha / InvSrcAlpha with source alpha 0.5: red 0.75 + 0.25 = 1, green -0.125 +
    // 0.125 = 0, blue 0.0625 + 1 = 1.0625, alpha 0.25 + 0.375 = 0.625. Subtracting gives -1.875 in
    // blue, where a byte target would stop at 0.
    const struct {
        const char* name;
        u32 srcBlend, destBlend, op;
        bool separate;
        // These count just where separate is true. The other rows carry One / Zero here and still
        // expect the colour factors on alpha: the first gives 0.5 + 0.75 = 1.25, where One / Zero
        // would give 0.5.
        u32 srcAlpha, destAlpha;
        f32 expected[4];
    } cases[] = {
        {"One / One", 2, 2, 1, false, 2, 1, {2.0f, 0.0f, 2.125f, 1.25f}},
        {"One / One, alpha Zero / One", 2, 2, 1, true, 1, 2, {2.0f, 0.0f, 2.125f, 0.75f}},
        {"Zero / One", 1, 2, 1, false, 2, 1, {0.5f, 0.25f, 2.0f, 0.75f}},
        {"One / Zero", 2, 1, 1, false, 2, 1, {1.5f, -0.25f, 0.125f, 0.5f}},
        // BlendFactor white: 1 and its inverse 0.
        {"BlendFactor / InvBlendFactor", 14, 15, 1, false, 2, 1, {1.5f, -0.25f, 0.125f, 0.5f}},
        {"SrcAlpha / InvSrcAlpha", 5, 6, 1, false, 2, 1, {1.0f, 0.0f, 1.0625f, 0.625f}},
        {"One / One subtracted", 2, 2, 2, false, 2, 1, {1.0f, -0.5f, -1.875f, -0.25f}},
    };
    // The target is a texture of the default pool, so its pixels are reached by copying it into a
    // system-memory texture of the same size and format and locking that one.
    Held<Texture> target, readBack;
    ASSERT_EQ(mDevice->createTexture(kWidth, kHeight, 1, Usage::kRenderTarget, Format::A16B16G16R16F,
                                     Pool::Default, target.out()),
              kOk);
    ASSERT_EQ(
        mDevice->createTexture(kWidth, kHeight, 1, 0, Format::A16B16G16R16F, Pool::SystemMem, readBack.out()),
        kOk);
    Held<Surface> level, readLevel;
    ASSERT_EQ(target->getSurfaceLevel(0, level.out()), kOk);
    ASSERT_EQ(readBack->getSurfaceLevel(0, readLevel.out()), kOk);
    ASSERT_EQ(mDevice->setRenderTarget(0, level.get()), kOk);
    // White makes the factor exactly 1 and its inverse exactly 0. A grey such as 0x80 would bring
    // in 128 / 255, and the results could no longer be compared for equality.
    ASSERT_EQ(mDevice->setRenderState(RenderState::BlendFactor, 0xFFFFFFFF), kOk);
    for (const auto& c : cases) {
        // The destination is drawn with blending off instead of cleared, because a clear colour is
        // packed into bytes and couldn't carry the 2.0 in blue.
        ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 0), kOk);
        ASSERT_EQ(rect(0, 0, 4, 4, dst), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 1), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlend, c.srcBlend), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlend, c.destBlend), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::BlendOp, c.op), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::SeparateAlphaBlendEnable, c.separate ? 1 : 0), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlendAlpha, c.srcAlpha), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlendAlpha, c.destAlpha), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::BlendOpAlpha, 1), kOk);
        // Smaller than the 4 x 4 destination, so one read-back shows a blended pixel at (1, 1) and
        // an untouched one at (3, 3).
        ASSERT_EQ(rect(0, 0, 2, 2, src), kOk);
        ASSERT_EQ(mDevice->getRenderTargetData(level.get(), readLevel.get()), kOk);
        LockedRect locked;
        ASSERT_EQ(readBack->lockRect(0, &locked, nullptr, Lock::kReadOnly), kOk);
        // A pixel takes 8 bytes and a channel 2, red first: channel 2 of pixel (3, 3) lies at 3 x
        // pitch + 24 + 4. The value is copied out bytewise, so the pointer's type and alignment
        // don't matter. It reads the locked memory and may be called just until the unlock below.
        const auto channel = [&](u32 x, u32 y, u32 ch) {
            u16 half;
            std::memcpy(&half, static_cast<const u8*>(locked.bits) + y * locked.pitch + x * 8 + ch * 2, 2);
            return floatOfHalf(half);
        };
        for (u32 ch = 0; ch < 4; ++ch) {
            EXPECT_EQ(channel(1, 1, ch), c.expected[ch]) << c.name << " channel " << ch;
            EXPECT_EQ(channel(3, 3, ch), dst[ch]) << c.name << " outside, channel " << ch;
        }
        ASSERT_EQ(readBack->unlockRect(0), kOk);
    }
}

TEST_F(RasterTest, SeparateAlphaAndWriteMasks) {
    const u32 dst = 0xFF3366CC;
    clearTo(dst);
    ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 1), kOk);
    // Needed for the alpha factors to count: without it alpha would follow One / Zero like the
    // colour and end as 0x66.
    ASSERT_EQ(mDevice->setRenderState(RenderState::SeparateAlphaBlendEnable, 1), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlend, 2), kOk); // colour: One / Zero
    ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlend, 1), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlendAlpha, 1), kOk); // alpha: Zero / InvSrcAlpha
    ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlendAlpha, 6), kOk);
    ASSERT_EQ(rect(0, 0, 2, 2, Bytes(0x66FF0033).c), kOk);
    EXPECT_EQ(pixel(0, 0), 0x99FF0033u); // alpha 1 x 0.6
    // Turned off so that the second half shows the write mask alone; the source would otherwise
    // still meet the blend factors set above.
    ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 0), kOk);
    // Mask bits: 1 red, 2 green, 4 blue, 8 alpha.
    ASSERT_EQ(mDevice->setRenderState(RenderState::ColorWriteEnable, 0x1 | 0x4), kOk);
    // Cleared with the mask already in place. Before it the pixel holds 0x99FF0033, and green 0x66
    // and alpha 0xFF are expected afterwards, so a clear has to write channels that the mask shuts
    // off for draws.
    clearTo(dst);
    ASSERT_EQ(rect(0, 0, 2, 2, Bytes(0x66FF0033).c), kOk);
    // Red FF and blue 33 come from the source, alpha FF and green 66 from the cleared colour.
    EXPECT_EQ(pixel(0, 0), 0xFFFF6633u);
}

// Tests both sides of the limit: alpha 0x7F is one below the reference and dropped, 0x80 is equal
// and kept. It also needs 128 / 255 to turn back into exactly 128 for the comparison.
TEST_F(RasterTest, AlphaTestDropsPixels) {
    clearTo(0xFF000000);
    ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaTestEnable, 1), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaFunc, 7), kOk); // GreaterEqual
    ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaRef, 0x80), kOk);
    ASSERT_EQ(rect(0, 0, 1, 1, Bytes(0x7FFFFFFF).c), kOk);
    ASSERT_EQ(rect(1, 0, 2, 1, Bytes(0x80FFFFFF).c), kOk);
    EXPECT_EQ(pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(pixel(1, 0), 0x80FFFFFFu);
}

// Stencil values are checked by drawing rather than by reading the surface. A test sets its
// states, draws, and then calls stencilIs, which overwrites several of those states, so a further
// draw must set the ones it needs again.
class StencilTest : public RasterTest {
protected:
    // Whether the stencil value at (0, 0) equals `value`: an Equal test draws white there.
    bool stencilIs(u32 value, u32 x = 0) {
        // Clears the colour alone, so the stencil under test survives. Stencil testing has to be
        // on already, since it isn't switched on here and without it the row would turn white for
        // any value.
        clearTo(0xFF000000);
        mDevice->setRenderState(RenderState::StencilFunc, 3);
        mDevice->setRenderState(RenderState::StencilRef, value);
        mDevice->setRenderState(RenderState::StencilMask, 0xFF);
        // Both ops are Keep, so a probe doesn't change what it measures and can be repeated with
        // another value. The depth function set below passes always, so the depth-fail op never
        // runs and needs no setting.
        mDevice->setRenderState(RenderState::StencilPass, 1);
        mDevice->setRenderState(RenderState::StencilFail, 1);
        mDevice->setRenderState(RenderState::TwoSidedStencilMode, 0);
        mDevice->setRenderState(RenderState::ZFunc, 8);
        rect(0, 0, 64, 1, kWhite);
        return pixel(x, 0) == 0xFFFFFFFFu;
    }
};

TEST_F(StencilTest, OperationsAndMasks) {
    // The columns list start value, function, reference, read mask, write mask and depth function,
    // then the ops for stencil fail, depth fail and pass. With write mask 0x0F, replacing 0xA0 by
    // 0x0F keeps the high half and gives 0xAF. The failed test inverts 0x10 to 0xEF, and with the
    // read mask 0x3C passes and goes up to 0x3D, where the fail op would have left 0.
    const struct {
        const char* name;
        u32 start, func, ref, readMask, writeMask, zFunc;
        u32 failOp, zFailOp, passOp;
        u32 expected;
    } cases[] = {
        {"replace", 0, 8, 0x5A, 0xFF, 0xFF, 8, 1, 1, 3, 0x5A},
        {"incr wraps", 0xFF, 8, 0, 0xFF, 0xFF, 8, 1, 1, 7, 0x00},
        {"incr sat holds", 0xFF, 8, 0, 0xFF, 0xFF, 8, 1, 1, 4, 0xFF},
        {"decr wraps", 0x00, 8, 0, 0xFF, 0xFF, 8, 1, 1, 8, 0xFF},
        {"decr sat holds", 0x00, 8, 0, 0xFF, 0xFF, 8, 1, 1, 5, 0x00},
        {"invert", 0x0F, 8, 0, 0xFF, 0xFF, 8, 1, 1, 6, 0xF0},
        {"zero", 0x77, 8, 0, 0xFF, 0xFF, 8, 1, 1, 2, 0x00},
        {"write mask keeps bits", 0xA0, 8, 0x0F, 0xFF, 0x0F, 8, 1, 1, 3, 0xAF},
        {"fail op on a failed test", 0x10, 1, 0, 0xFF, 0xFF, 8, 6, 1, 3, 0xEF},
        {"zfail op on a failed depth", 0x10, 8, 0x33, 0xFF, 0xFF, 1, 1, 3, 1, 0x33},
        // Read mask 0xF0: ref 0x30 & 0xF0 == 0x3C & 0xF0 passes.
        {"read mask", 0x3C, 3, 0x30, 0xF0, 0xFF, 8, 2, 1, 7, 0x3D},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kZBuffer | ClearFlag::kStencil, 0, 1.0f, c.start),
                  kOk);
        mDevice->setRenderState(RenderState::StencilEnable, 1);
        mDevice->setRenderState(RenderState::StencilFunc, c.func);
        mDevice->setRenderState(RenderState::StencilRef, c.ref);
        mDevice->setRenderState(RenderState::StencilMask, c.readMask);
        mDevice->setRenderState(RenderState::StencilWriteMask, c.writeMask);
        mDevice->setRenderState(RenderState::ZFunc, c.zFunc);
        mDevice->setRenderState(RenderState::StencilFail, c.failOp);
        mDevice->setRenderState(RenderState::StencilZFail, c.zFailOp);
        mDevice->setRenderState(RenderState::StencilPass, c.passOp);
        ASSERT_EQ(rect(0, 0, 64, 1, kWhite), kOk);
        mDevice->setRenderState(RenderState::StencilWriteMask, 0xFF);
        EXPECT_TRUE(stencilIs(c.expected)) << c.name;
        // A second probe with a neighbouring value shows that the probe can fail; a stencil test
        // that let everything through would satisfy the first one alone. The mask wraps 0xFF + 1
        // round to 0.
        EXPECT_FALSE(stencilIs((c.expected + 1) & 0xFF)) << c.name;
    }
}

TEST_F(StencilTest, TwoSidedModeUsesTheCounterClockwiseOpsForBackFaces) {
    // Starting from 5 leaves room to go up and down, so the two ops show as 6 and 4 and neither
    // wraps.
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kZBuffer | ClearFlag::kStencil, 0, 1.0f, 5), kOk);
    mDevice->setRenderState(RenderState::StencilEnable, 1);
    mDevice->setRenderState(RenderState::TwoSidedStencilMode, 1);
    mDevice->setRenderState(RenderState::StencilPass, 7);    // Incr
    mDevice->setRenderState(RenderState::CcwStencilPass, 8); // Decr
    // Clockwise on the left (0-31), counter-clockwise on the right (32-63).
    ASSERT_EQ(draw(PrimitiveType::TriangleList,
                   {{0, 0, 0.5f, {}},
                    {32, 0, 0.5f, {}},
                    {0, 1, 0.5f, {}},
                    {32, 0, 0.5f, {}},
                    {32, 1, 0.5f, {}},
                    {0, 1, 0.5f, {}},
                    {32, 0, 0.5f, {}},
                    {32, 1, 0.5f, {}},
                    {64, 0, 0.5f, {}},
                    {64, 0, 0.5f, {}},
                    {32, 1, 0.5f, {}},
                    {64, 1, 0.5f, {}}},
                   4),
              kOk);
    // Each probe draws the whole top row but reads one column: 10 lies in the clockwise half and
    // 40 in the other. The first one also turns two-sided mode off, which the last part of the
    // test relies on.
    EXPECT_TRUE(stencilIs(6, 10));
    EXPECT_TRUE(stencilIs(4, 40));
    // Without two-sided mode both faces take the clockwise ops.
    mDevice->setRenderState(RenderState::StencilEnable, 1);
    // Set again because the probes left Keep here. They also left an Equal test against 4, which
    // is what the right half now holds, so this draw passes and runs the pass op. A probe for
    // another value just before it would send the draw to the fail op and change nothing.
    mDevice->setRenderState(RenderState::StencilPass, 7);
    ASSERT_EQ(draw(PrimitiveType::TriangleList,
                   {{32, 0, 0.5f, {}},
                    {32, 1, 0.5f, {}},
                    {64, 0, 0.5f, {}},
                    {64, 0, 0.5f, {}},
                    {32, 1, 0.5f, {}},
                    {64, 1, 0.5f, {}}},
                   2),
              kOk);
    // The same counter-clockwise triangles that went down before now go up: 4 + 1 = 5.
    EXPECT_TRUE(stencilIs(5, 40));
}

// Pixel (0, 0) is the triangle's right-angled corner, on a top and a left edge, so it is covered
// whichever way round the vertices go, and just culling can leave it black.
TEST_F(RasterTest, CullModesFollowTheWinding) {
    const std::vector<TestVertex> clockwise = {
        {0, 0, 0.5f, {1, 1, 1, 1}}, {4, 0, 0.5f, {1, 1, 1, 1}}, {0, 4, 0.5f, {1, 1, 1, 1}}};
    // The same triangle with its last two vertices swapped, which reverses the winding and leaves
    // the area unchanged.
    const std::vector<TestVertex> counter = {clockwise[0], clockwise[2], clockwise[1]};
    const struct {
        u32 cull;
        bool cwDrawn, ccwDrawn;
    } cases[] = {{1, true, true}, {2, false, true}, {3, true, false}};
    for (const auto& c : cases) {
        mDevice->setRenderState(RenderState::CullMode, c.cull);
        clearTo(0xFF000000);
        ASSERT_EQ(draw(PrimitiveType::TriangleList, clockwise, 1), kOk);
        EXPECT_EQ(pixel(0, 0) == 0xFFFFFFFFu, c.cwDrawn) << c.cull;
        // Cleared again so that white left by the clockwise triangle can't be taken for the second
        // one.
        clearTo(0xFF000000);
        ASSERT_EQ(draw(PrimitiveType::TriangleList, counter, 1), kOk);
        EXPECT_EQ(pixel(0, 0) == 0xFFFFFFFFu, c.ccwDrawn) << c.cull;
    }
}

TEST_F(RasterTest, LinesAreHalfOpenAndPointsCoverOnePixel) {
    clearTo(0xFF000000);
    // The first line lights columns 0 to 3 and leaves its end at 4 dark, so lines joined end to
    // end don't draw their common pixel twice. The second runs upwards, so its end is the smaller
    // row: 3 and 2 are lit, 1 is not.
    ASSERT_EQ(draw(PrimitiveType::LineList,
                   {{0, 0, 0.5f, {1, 1, 1, 1}},
                    {4, 0, 0.5f, {1, 1, 1, 1}},
                    {3, 3, 0.5f, {1, 1, 1, 1}},
                    {3, 1, 0.5f, {1, 1, 1, 1}}},
                   2),
              kOk);
    // The point lies midway between four pixel centres and must light just one of them, (0, 2),
    // above and to the left.
    ASSERT_EQ(draw(PrimitiveType::PointList, {{0.5f, 2.5f, 0.5f, {1, 1, 1, 1}}}, 1), kOk);
    // The upward line starts at row 3 and stops before row 1.
    EXPECT_EQ(picture(5, 4, 0xFFFFFFFF), "####.\n.....\n#..#.\n...#.\n");
}

TEST_F(RasterTest, ClipsToDepthAndViewportAndScissor) {
    clearTo(0xFF000000);
    ASSERT_EQ(rect(0, 0, 4, 4, kWhite, 1.5f), kOk); // beyond the far plane
    EXPECT_EQ(pixel(1, 1), 0xFF000000u);
    ASSERT_EQ(rect(0, 0, 4, 4, kWhite, -0.5f), kOk); // in front of the near plane
    EXPECT_EQ(pixel(1, 1), 0xFF000000u);
    // The viewport has to change after the first clear: clears are bound by viewport and scissor
    // as well, and a later one would leave the pixels outside them unset.
    ASSERT_EQ(mDevice->setViewport({0, 0, 32, 32, 0.0f, 1.0f}), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::ScissorTestEnable, 1), kOk);
    ASSERT_EQ(mDevice->setScissorRect({0, 0, 8, 64}), kOk);
    // Clip space over the viewport: the quad is drawn at half size, cut by the scissor at x 8.
    ASSERT_EQ(rect(0, 0, 64, 64, kWhite), kOk);
    // The three pixels sit at the limits: (7, 31) is the last one inside both, (8, 0) the first
    // past the scissor, and (0, 32) the first row below the viewport, although the scissor itself
    // reaches down to 64.
    EXPECT_EQ(pixel(7, 31), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(8, 0), 0xFF000000u);
    EXPECT_EQ(pixel(0, 32), 0xFF000000u);
    // Clear keeps to the viewport and scissor too.
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF0000FF, 1.0f, 0), kOk);
    EXPECT_EQ(pixel(7, 31), 0xFF0000FFu);
    // Still black from the clear at the start, which ran while the whole target was open.
    EXPECT_EQ(pixel(8, 31), 0xFF000000u);
}

// A vertex far outside the target (beyond the window positions' fixed-point range unclipped) is
// clipped first: the part inside the target covers what the whole triangle does there. The edges
// lie between pixel centres.
TEST_F(RasterTest, VerticesFarBeyondTheTargetAreClippedBeforeSnapping) {
    // In steps of 1/256 pixel this is about 1e16. Multiplied by an edge just 4 pixels long, 1024
    // steps, it gives about 1e19, more than the 9.2e18 a signed 64-bit integer holds.
    constexpr f32 kFar = 4e13f;
    // With the third vertex so far off, the slanted edge hardly moves within the rows looked at.
    // In "far above" it stays at x 4.5 beside the upright edge at 0.5, so columns 1 to 4 are lit
    // in each row; in the last two cases it is almost level at y 4.5 and the rows are full.
    const struct {
        const char* name;
        std::vector<TestVertex> triangle;
        const char* row; // every one of the first `rows` rows
        u32 rows;
    } cases[] = {
        {"far above",
         {{0.5f, 8.5f, 0.5f, {}}, {4.5f, 8.5f, 0.5f, {}}, {0.5f, -kFar, 0.5f, {}}},
         ".####...\n",
         8},
        {"far below",
         {{0.5f, -0.5f, 0.5f, {}}, {4.5f, -0.5f, 0.5f, {}}, {0.5f, kFar, 0.5f, {}}},
         ".####...\n",
         8},
        {"far left",
         {{8.5f, -0.5f, 0.5f, {}}, {8.5f, 4.5f, 0.5f, {}}, {-kFar, -0.5f, 0.5f, {}}},
         "########\n",
         4},
        {"far right",
         {{-0.5f, -0.5f, 0.5f, {}}, {-0.5f, 4.5f, 0.5f, {}}, {kFar, -0.5f, 0.5f, {}}},
         "########\n",
         4},
    };
    for (const auto& c : cases) {
        clearTo(0xFF000000);
        std::vector<TestVertex> vertices = c.triangle;
        for (TestVertex& v : vertices)
            std::copy(kWhite, kWhite + 4, v.a);
        ASSERT_EQ(draw(PrimitiveType::TriangleList, vertices, 1), kOk);
        std::string expected;
        for (u32 r = 0; r < c.rows; ++r)
            expected += c.row;
        EXPECT_EQ(picture(8, c.rows, 0xFFFFFFFFu), expected) << c.name;
    }
}

class ClipPlaneRasterTest : public RasterTest {
protected:
    // Uses a single plane, number 0. The assertions return from this helper alone, so the caller
    // goes on after a failure.
    void setPlane(bool enabled, const f32 plane[4]) {
        static constexpr RenderState kPlane[4] = {RenderState::ClipPlane0A, RenderState::ClipPlane0B,
                                                  RenderState::ClipPlane0C, RenderState::ClipPlane0D};
        // Render states are 32-bit words, so each coefficient is passed as its bit pattern: 1.0f
        // goes in as 0x3F800000. A plain conversion to an integer would turn 0.25 into 0.
        for (u32 k = 0; k < 4; ++k)
            ASSERT_EQ(mDevice->setRenderState(kPlane[k], std::bit_cast<u32>(plane[k])), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::ClipPlaneEnable, enabled ? 1u : 0u), kOk);
    }
    // The plane's value at a pixel centre of the full-target quad drawn at depth z.
    static f64 planeAt(const f32 plane[4], u32 x, u32 y, f64 z) {
        // Takes a pixel to clip space, with y turned over: column 0 is -1, the middle column 0,
        // row 0 is +1. No half is added because centres are at whole coordinates, and w is 1, so
        // the plane's last term is added as it is.
        const f64 cx = 2.0 * x / kWidth - 1.0, cy = 1.0 - 2.0 * y / kHeight;
        return plane[0] * cx + plane[1] * cy + plane[2] * z + plane[3];
    }
};

TEST_F(ClipPlaneRasterTest, KeepsTheSideWhereThePlaneIsNotNegative) {
    // The first row gives a plane that would cut the left half but leaves it disabled, so the
    // target must fill completely. The two depth planes come to -0.1 and +0.1 over the whole quad
    // at depth 0.5, which drops it or keeps it entirely.
    const struct {
        const char* name;
        bool enabled;
        f32 plane[4];
    } cases[] = {
        {"off", false, {1, 0, 0, 0}},
        {"right half", true, {1, 0, 0, 0}},
        {"diagonal through w", true, {-1, 1, 0, 0.25f}},
        {"behind by depth", true, {0, 0, -1, 0.4f}},
        {"before by depth", true, {0, 0, 1, -0.4f}},
    };
    constexpr f64 kZ = 0.5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearTo(0xFF000000);
        setPlane(c.enabled, c.plane);
        ASSERT_EQ(rect(0, 0, kWidth, kHeight, kWhite, static_cast<f32>(kZ)), kOk);
        for (u32 y = 0; y < kHeight; ++y)
            for (u32 x = 0; x < kWidth; ++x) {
                // Skipping values nearer to zero than 2 / kWidth leaves out little: for the
                // right-half plane that is just the column where the value is 0, as its neighbours
                // are exactly one step of 2 / kWidth away and are still checked.
                const f64 value = planeAt(c.plane, x, y, kZ);
                // Pixels the cut edge passes within a pixel of go either way.
                if (c.enabled && std::fabs(value) < 2.0 / kWidth)
                    continue;
                const bool kept = !c.enabled || value > 0;
                ASSERT_EQ(pixel(x, y), kept ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
            }
    }
}

TEST_F(ClipPlaneRasterTest, CutsLinesAndDropsPointsOnTheClippedSide) {
    clearTo(0xFF000000);
    const f32 rightHalf[4] = {1, 0, 0, 0};
    setPlane(true, rightHalf);
    ASSERT_EQ(draw(PrimitiveType::LineList, {{0, 10, 0.5f, {1, 1, 1, 1}}, {64, 10, 0.5f, {1, 1, 1, 1}}}, 1),
              kOk);
    ASSERT_EQ(draw(PrimitiveType::PointList,
                   {{10.5f, 20.5f, 0.5f, {1, 1, 1, 1}}, {50.5f, 20.5f, 0.5f, {1, 1, 1, 1}}}, 2),
              kOk);
    for (u32 x = 0; x < kWidth; ++x) {
        // The plane is zero at column 32, where the line is cut, so that pixel isn't checked; the
        // ones on both sides of it are.
        if (x != 32) {
            EXPECT_EQ(pixel(x, 10), x > 32 ? 0xFFFFFFFFu : 0xFF000000u) << x;
        }
    }
    // The point at x 10.5 is on the negative side and disappears whole, while the one at 50.5
    // lights the pixel up and left of it.
    EXPECT_EQ(pixel(10, 20), 0xFF000000u);
    EXPECT_EQ(pixel(50, 20), 0xFFFFFFFFu);
}

TEST_F(RasterTest, StretchRectConvertsAndScales) {
    Held<Surface> floatTarget, small;
    ASSERT_EQ(mDevice->createRenderTarget(2, 2, Format::A32B32G32R32F, floatTarget.out()), kOk);
    ASSERT_EQ(mDevice->createRenderTarget(1, 1, Format::A8R8G8B8, small.out()), kOk);
    clearTo(0xFF000000);
    const Rect corner{0, 0, 2, 2};
    ASSERT_EQ(mDevice->clear(1, &corner, ClearFlag::kTarget, 0x80FF4000, 1.0f, 0), kOk);
    // A copy at equal size into floating point; reading it back as 0x80FF4000 needs each byte to
    // survive division by 255 and rounding back.
    ASSERT_EQ(mDevice->stretchRect(mBack.get(), &corner, floatTarget.get(), nullptr, TextureFilterType::None),
              kOk);
    EXPECT_EQ(floatTarget->pixel(1, 1), 0x80FF4000u);
    const Rect wide{0, 0, 4, 2};
    // Eight source pixels fall into one. Alpha is (128 + 255) / 2 = 191.5, rounded to 0xC0, red
    // 127.5 to 0x80, and green 0x40 halves to 0x20.
    ASSERT_EQ(mDevice->stretchRect(mBack.get(), &wide, small.get(), nullptr, TextureFilterType::Linear), kOk);
    // Half the source is the colour, half black: the middle of the 4 x 2 box mixes them evenly.
    EXPECT_EQ(small->pixel(0, 0), 0xC0802000u);
}

// A large triangle's rows are kept from the second time they are asked for: the first time they
// are left to the bands (null), as for a moving model's triangles, which never come again; small
// triangles are never kept. Kept rows are the pixels whose centres' edge values pass the fill rule.
TEST(GeometryMemoTest, KeepsALargeTrianglesRowsOnceItComesAgain) {
    // Builds a primitive as the setup stage would leave it, with positions in 1/256 of a pixel.
    // The added 77 and 30 keep vertices off the pixel centres. Edges 0 and 2 are marked as
    // top-left and edge 1, the slanted one, is not; the box's right and bottom are exclusive,
    // hence the + 1.
    const auto triangle = [](s64 x0, s64 y0, s64 x1, s64 y1, s64 x2, s64 y2) {
        SetupPrimitive p;
        const s64 x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
        for (u32 k = 0; k < 3; ++k) {
            p.x[k] = x[k] * 256 + 77;
            p.y[k] = y[k] * 256 + 30;
            p.topLeft[k] = k != 1;
        }
        p.box = {static_cast<s32>(std::min({x0, x1, x2})), static_cast<s32>(std::min({y0, y1, y2})),
                 static_cast<s32>(std::max({x0, x1, x2})) + 1, static_cast<s32>(std::max({y0, y1, y2})) + 1};
        return p;
    };
    const SetupPrimitive large = triangle(0, 0, 300, 0, 0, 200), other = triangle(10, 5, 400, 5, 10, 300),
                         small = triangle(0, 0, 40, 0, 0, 40);
    GeometryMemo memo;
    // Asking for another triangle in between shows that the memo remembers more than the latest
    // request: the second call for `large` still counts as a return.
    EXPECT_EQ(memo.triangleRows(large), nullptr);
    EXPECT_EQ(memo.triangleRows(other), nullptr);
    const std::shared_ptr<const GeometryMemo::Rows> kept = memo.triangleRows(large);
    ASSERT_NE(kept, nullptr);
    // There is one entry for each row of the box, rows without a covered pixel included, so an
    // entry's index is its row less the box's top.
    ASSERT_EQ(kept->size(), static_cast<size_t>(large.box.bottom - large.box.top));
    s64 covered = 0;
    for (s32 py = large.box.top; py < large.box.bottom; ++py) {
        // The span starts out empty, with left past the box and right before it, and stays that
        // way if no pixel in the row is inside.
        s64 left = large.box.right, right = large.box.left - 1;
        for (s32 px = large.box.left; px < large.box.right; ++px) {
            bool inside = true;
            for (u32 k = 0; k < 3; ++k) {
                const u32 n = (k + 1) % 3;
                const s64 dx = large.x[n] - large.x[k], dy = large.y[n] - large.y[k];
                // The cross product of the edge with the vector from its start to the pixel
                // centre, positive inside for this winding. In row 0 of `large`, edge 0 gives
                // 76800 x (0 - 30), below zero, so that row has no pixels even though the box
                // contains it.
                const s64 edge = dx * (s64{py} * 256 - large.y[k]) - dy * (s64{px} * 256 - large.x[k]);
                // Values are integers, so at least 1 means strictly inside, while a top-left edge
                // also takes the pixels lying exactly on it.
                inside = inside && edge >= (large.topLeft[k] ? 0 : 1);
            }
            if (inside) {
                left = std::min<s64>(left, px);
                right = std::max<s64>(right, px);
            }
        }
        // Both ends are inclusive, so a row covers right - left + 1 pixels.
        const auto& [keptLeft, keptRight] = (*kept)[static_cast<size_t>(py - large.box.top)];
        if (right >= left) {
            EXPECT_EQ(keptLeft, left) << "row " << py;
            EXPECT_EQ(keptRight, right) << "row " << py;
            covered += right - left + 1;
        } else {
            // For an empty row just the order of the two ends matters; their actual values are
            // left open.
            EXPECT_LT(keptRight, keptLeft) << "row " << py;
        }
    }
    // Guards the comparison itself: had the loop found next to no pixels, the row checks above
    // would have shown little.
    EXPECT_GT(covered, 4096);
    // Compares the pointers, not the rows, so a third request has to return the same stored object
    // rather than an equal copy built again.
    EXPECT_EQ(memo.triangleRows(large), kept);
    EXPECT_NE(memo.triangleRows(other), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(memo.triangleRows(small), nullptr);
}

// A run's bands cover its rows once, in order, each tall enough to be worth a hand-over; they
// shrink in work, so the last ones, taken while the other threads finish, are a small part of
// a thread's share whatever the rows' costs.
TEST(BandEdgesTest, CoverTheRowsInOrderAndEndInSmallBands) {
    const auto rows = [](size_t count, auto work) {
        std::vector<s64> out(count);
        for (size_t r = 0; r < count; ++r)
            out[r] = work(r);
        return out;
    };
    struct Case {
        const char* name;
        std::vector<s64> rowWork;
        u32 threads;
        s32 first;
    };
    // Each entry gives the cost of the rows, the number of threads and the number of the first
    // row. Costs are uneven at either end, rise steadily or fall to zero, since bands of equal
    // height would pass with even rows but not with these.
    const Case cases[] = {
        {"even rows, four threads", rows(768, [](size_t) { return s64{1}; }), 4, 0},
        {"even rows, one thread", rows(480, [](size_t) { return s64{3}; }), 1, 16},
        {"even rows, eight threads", rows(768, [](size_t) { return s64{1}; }), 8, 0},
        {"the last rows dearest", rows(768, [](size_t r) { return r >= 700 ? s64{100} : s64{1}; }), 4, 0},
        {"the first rows dearest", rows(600, [](size_t r) { return r < 40 ? s64{500} : s64{2}; }), 4, 100},
        {"rising cost", rows(700, [](size_t r) { return static_cast<s64>(r) + 1; }), 4, 7},
        {"the last rows free", rows(300, [](size_t r) { return r < 200 ? s64{5} : s64{0}; }), 4, 0},
        {"few rows", rows(3, [](size_t) { return s64{1}; }), 4, 5},
        {"rows for a few bands", rows(19, [](size_t) { return s64{1}; }), 4, 0},
    };
    constexpr s32 kLeastRows = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The edges are absolute row numbers, while rowWork counts from 0; that is why c.first is
        // taken off again when a band's work is added up.
        const std::vector<s32> edges = bandEdges(c.rowWork, c.threads, c.first);
        const s32 count = static_cast<s32>(c.rowWork.size());
        ASSERT_GE(edges.size(), 2u);
        EXPECT_EQ(edges.front(), c.first);
        EXPECT_EQ(edges.back(), c.first + count);
        s64 total = 0, dearestRow = 0;
        for (const s64 w : c.rowWork) {
            total += w;
            dearestRow = std::max(dearestRow, w);
        }
        std::vector<s64> work;
        for (size_t b = 0; b + 1 < edges.size(); ++b) {
            // Strictly rising edges between the right first and last values mean that no row is
            // left out, none is taken twice and no band is empty.
            ASSERT_LT(edges[b], edges[b + 1]) << "band " << b;
            // A draw of three rows can't fill a band of four, so the least height applies just to
            // runs that have that many rows.
            if (count >= kLeastRows) {
                EXPECT_GE(edges[b + 1] - edges[b], kLeastRows) << "band " << b;
            }
            s64 sum = 0;
            for (s32 r = edges[b]; r < edges[b + 1]; ++r)
                sum += c.rowWork[static_cast<size_t>(r - c.first)];
            work.push_back(sum);
        }
        // Within a few rows' work, no band is dearer than the one before.
        for (size_t b = 1; b < work.size(); ++b)
            EXPECT_LE(work[b], work[b - 1] + kLeastRows * dearestRow) << "band " << b;
        // Holds for the runs of 256 rows or more; the ones of 3 and 19 rows are too short to form
        // so many bands. For 768 even rows on four threads there must be more than 8 bands, and
        // the last may hold 768 / 32 = 24 rows of work at most.
        if (count >= 64 * kLeastRows) {
            EXPECT_GT(work.size(), 2 * c.threads);
            // The last band: an eighth of a thread's share at most, or the least band's rows.
            EXPECT_LE(work.back(), std::max(total / (8 * c.threads), 2 * kLeastRows * dearestRow));
        }
    }
}

// A draw of few rows is split into a band a thread, a row or more each, as even as the rows allow.
TEST(BandEdgesTest, AFewRowsGoOneBandAThreadOrARowEach) {
    struct Case {
        s32 first, rows;
        u32 threads;
        std::vector<s32> edges;
    };
    // The edges are first + rows x b / bands, rounded down, with as many bands as threads but no
    // more than rows. Five rows from 10 on four threads give 11, 12, 13 and 15, so the odd row
    // goes to the last band. Three rows make three bands, and a thread count of 0 still makes one.
    const Case cases[] = {
        {0, 8, 4, {0, 2, 4, 6, 8}}, {10, 5, 4, {10, 11, 12, 13, 15}},
        {3, 3, 4, {3, 4, 5, 6}},    {0, 15, 8, {0, 1, 3, 5, 7, 9, 11, 13, 15}},
        {7, 2, 1, {7, 9}},          {5, 1, 4, {5, 6}},
        {0, 1, 0, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.first << " + " << c.rows << " rows, " << c.threads << " threads");
        EXPECT_EQ(evenBandEdges(c.first, c.rows, c.threads), c.edges);
    }
}

// A draw that samples a level it writes goes to bands only where no pixel reads another row of
// it: each row's v must land on that row's texel centres, as the bilinear sampler steps it.
TEST(OwnRowsTest, ATrianglesRowsReadTheirOwnTexelRowOnlyOnItsCentres) {
    constexpr f32 kRows = 64.0f;
    // A 64-row level given by its height; the test sets no other field of the sampler.
    RowSampler level;
    level.heightF = kRows;
    struct Case {
        const char* name;
        f32 v[3]; // the plane of v: its value at the origin, its x and y terms
        s32 top, bottom;
        bool owns;
        f32 originY = 0.0f, w = 1.0f;
        bool flatW = true;
        SetupPrimitive::Kind kind = SetupPrimitive::Kind::Triangle;
    };
    // The height of one texel row in v. Row r has its centre at (r + 0.5) x step, which is what
    // the planes below have to give at pixel row r.
    const f32 step = 1.0f / kRows;
    // A plane gives v = (v[0] + v[2] x (row - originY)) x w when it has no x term. The origin case
    // therefore starts at a full step: step + (r - 0.5) x step is again the centre of row r. Half
    // a texel further down falls on the border of two rows, which bilinear sampling mixes. A whole
    // row down hits a centre, but that of the next row, so it is refused too.
    const Case cases[] = {
        {"on the centres", {0.5f * step, 0, step}, 0, 64, true},
        {"on the centres lower down", {0.5f * step, 0, step}, 10, 20, true},
        {"the origin half a row down", {step, 0, step}, 0, 64, true, 0.5f},
        {"w doubles a halved plane", {0.25f * step, 0, 0.5f * step}, 0, 64, true, 0.0f, 2.0f},
        {"within the sampler's snap", {(0.5f + 1.0f / 1024) * step, 0, step}, 0, 64, true},
        {"just past the sampler's snap", {(0.5f + 1.0f / 256) * step, 0, step}, 0, 64, false},
        {"half a texel down", {step, 0, step}, 0, 64, false},
        {"a whole row down", {1.5f * step, 0, step}, 0, 64, false},
        {"v along the row", {0.5f * step, step / 64, step}, 0, 64, false},
        // v drifts off the centres by a 1024th of a row a row: a step from the third row on.
        {"a drift within two rows", {0.5f * step, 0, (1.0f + 1.0f / 1024) * step}, 0, 2, true},
        {"a drift past two rows", {0.5f * step, 0, (1.0f + 1.0f / 1024) * step}, 0, 8, false},
        {"w not flat", {0.5f * step, 0, step}, 0, 64, false, 0.0f, 1.0f, false},
        {"a line", {0.5f * step, 0, step}, 0, 64, false, 0.0f, 1.0f, true, SetupPrimitive::Kind::Line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupPrimitive p;
        p.kind = c.kind;
        p.box = {3, c.top, 60, c.bottom};
        p.planes.originX = 0.5f;
        p.planes.originY = c.originY;
        p.planes.flatW = c.flatW;
        p.planes.w = c.w;
        std::memset(p.planes.v, 0, sizeof p.planes.v);
        // v[0][1] is the second component of the first coordinate set. The rest was zeroed just
        // before, so the answer can depend on this one plane alone.
        std::copy(c.v, c.v + 3, p.planes.v[0][1]);
        EXPECT_EQ(planesReadOwnRows(p, level), c.owns);
    }
}

// Which samplers of a written level the rule takes: a routine that samples at its coordinate, one
// level read bilinear, texels of bytes.
TEST(OwnRowsTest, OnlyALevelOfBytesReadBilinearByTheLevelSumIsTaken) {
    Held<Adapter> adapter;
    *adapter.out() = createAdapter();
    // Declared after the adapter and before the textures, so on leaving the test the textures are
    // destroyed first, then the device, then the adapter.
    Held<Device> device;
    PresentParameters parameters = testing::windowedParameters(64, 64);
    ASSERT_EQ(adapter->createDevice(0, 1, 1, 0x46, &parameters, device.out()), kOk);
    Held<Texture> bytes, halves, chain;
    ASSERT_EQ(device->createTexture(64, 64, 1, 0, Format::A8R8G8B8, Pool::Managed, bytes.out()), kOk);
    ASSERT_EQ(device->createTexture(64, 64, 1, 0, Format::A16B16G16R16F, Pool::Managed, halves.out()), kOk);
    ASSERT_EQ(device->createTexture(64, 64, 2, 0, Format::A8R8G8B8, Pool::Managed, chain.out()), kOk);
    SetupPrimitive centred;
    centred.box = {0, 0, 64, 64};
    std::memset(centred.planes.v, 0, sizeof centred.planes.v);
    centred.planes.originX = centred.planes.originY = 0.5f;
    centred.planes.flatW = true;
    // With the origin at 0.5, row r gets (1 + r - 0.5) / 64, the centre of its own texel row.
    // There is no x term, so v is the same along the row.
    centred.planes.v[0][1][0] = 1.0f / 64;
    centred.planes.v[0][1][2] = 1.0f / 64;
    SetupPrimitive off = centred;
    // Half a texel further down than `centred`, which puts each pixel row on the border between
    // two texel rows.
    off.planes.v[0][1][0] = 1.5f / 64;
    const u32 sum = utilityRoutineId("bloomsum"), gaussian = utilityRoutineId("gaussian");
    ASSERT_NE(sum, 0u);
    ASSERT_NE(gaussian, 0u);
    struct Case {
        const char* name;
        Texture* texture;
        u32 routine, filter;
        bool lod;
        std::vector<SetupPrimitive> primitives;
        bool owns;
    };
    // The first row meets all the conditions, and the ones below each break a single one of them,
    // so a condition that was not looked at shows up by name. The second row has one good and one
    // bad triangle: a single triangle that reads elsewhere rules out the whole draw.
    const Case cases[] = {
        {"bytes, bilinear, the level sum", bytes.get(), sum, 2, false, {centred, centred}, true},
        {"one triangle off its centres", bytes.get(), sum, 2, false, {centred, off}, false},
        {"another routine", bytes.get(), gaussian, 2, false, {centred}, false},
        {"point sampled", bytes.get(), sum, 1, false, {centred}, false},
        {"half floats", halves.get(), sum, 2, false, {centred}, false},
        {"a chain of two levels", chain.get(), sum, 2, false, {centred}, false},
        {"a level of detail taken", bytes.get(), sum, 2, true, {centred}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawState state;
        state.textures[0] = c.texture;
        auto& st = state.samplerStates[0];
        st[static_cast<u32>(SamplerState::MinFilter)] = c.filter;
        st[static_cast<u32>(SamplerState::MagFilter)] = c.filter;
        st[static_cast<u32>(SamplerState::AddressU)] = 3;
        st[static_cast<u32>(SamplerState::AddressV)] = 3;
        SamplerSetup sampler;
        prepareSampler(state, 0, sampler);
        RowSampler row;
        // Fills the row sampler from the sampler prepared above, so the two calls must stay in
        // this order. The lod flag is set by hand afterwards, as this call could otherwise
        // overwrite it.
        prepareRowSampler(sampler, row);
        row.lod = c.lod;
        EXPECT_EQ(readsOwnRows(c.routine, sampler, row, c.primitives), c.owns);
    }
}

// What a draw's samplers are bound to is no matter where its routine samples nothing: the fog
// volumes' depth always, the water surface only into the depth copy.
TEST(OwnRowsTest, DrawsThatSampleNothingAreKnownByRoutineAndWords) {
    // `colour` stays as constructed and stands for a draw whose words don't name the depth
    // encoding; `depthCopy` differs from it in that one word.
    RoutineDrawData depthCopy, colour;
    depthCopy.words[kDataEncode0] = kEncodeDepth24;
    const u32 fog = utilityRoutineId("fogvolumedepth"), water = utilityRoutineId("watersurface"),
              sum = utilityRoutineId("bloomsum");
    ASSERT_NE(fog, 0u);
    ASSERT_NE(water, 0u);
    ASSERT_NE(sum, 0u);
    // A null pointer means that no draw data was prepared. The fog routine's answer rests on its
    // id and stays true, while the water surface can't be told apart without the words and counts
    // as sampling. The last row shows that the depth word alone is not enough: the level sum still
    // samples.
    const struct {
        const char* name;
        u32 routine;
        const RoutineDrawData* data;
        bool nothing;
    } cases[] = {
        {"fog volume depth", fog, &colour, true},
        {"fog volume depth, not prepared", fog, nullptr, true},
        {"water surface into the depth copy", water, &depthCopy, true},
        {"water surface in colour", water, &colour, false},
        {"water surface, not prepared", water, nullptr, false},
        {"the level sum", sum, &depthCopy, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(samplesNothing(c.routine, c.data), c.nothing);
    }
}

} // namespace
} // namespace port::gpu
