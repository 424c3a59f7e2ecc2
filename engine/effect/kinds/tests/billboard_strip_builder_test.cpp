// Billboard strips recorded into a primitive list: one quad a point and sub-point, the colour
// profiles along the strip, the clip and depth tests that drop single quads, and the vertex and
// command words of what is drawn.
#include "engine/effect/kinds/billboard_strip_builder.h"

#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/kinds/billboard_vertex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using batch_test::FixedView;
using batch_test::RecordingBatch;

constexpr u32 kBillboardStripTestTypeEyeDepth = 16;   // sorts by the depth in front of the eye
constexpr u32 kBillboardStripTestTypePlaneDepth = 17; // sorts by the plane, negative behind it

// A view at the origin looking down -z whose clip depth runs from 0 at z = +range to 1 at
// z = -range: z' = (0.5 - z / (2 range)) / (1 + 5e-7).
Matrix44 billboardStripTestProjection(f32 range) {
    // Only the non-zero entries are set; the remaining entries rely on a default-constructed
    // Matrix44 holding zeros.
    Matrix44 p;
    p.m[0][0] = 1.0f;
    p.m[1][1] = 1.0f;
    // Points are row vectors, so row 3 holds the offset. At the fixture's range of 1024 the scale
    // is -1/2048, and a point at z = -50 gets 0.5 + 50/2048, about 0.524, well inside the clip
    // range.
    p.m[2][2] = -0.5f / range;
    p.m[3][2] = 0.5f;
    p.m[3][3] = 1.0f;
    return p;
}

Matrix44 billboardStripTestIdentity() {
    Matrix44 m;
    for (u32 k = 0; k < 4; ++k)
        m.m[k][k] = 1.0f;
    return m;
}

// The colour blend computed on whole numbers: each channel moves by floor((to - from) k / 256).
u32 billboardStripTestBlend(u32 from, u32 to, s32 k) {
    u32 out = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
        const double a = static_cast<double>((from >> shift) & 0xFFu);
        const double b = static_cast<double>((to >> shift) & 0xFFu);
        const double c = a + std::floor((b - a) * k / 256.0);
        out |= (static_cast<u32>(c) & 0xFFu) << shift;
    }
    return out;
}

// Alpha 0x80 rising to 0xFF; blue falling, so the blend also shifts negative differences.
constexpr u32 kBillboardStripTestHead = 0x80FF0040u;
constexpr u32 kBillboardStripTestTail = 0xFF01FF03u;

// Holds one recorder, one view and a particle and record that would draw, so a test changes just
// the field it is about. The usual path is begin, then build, then reading the recorded commands
// back through colourOf, centreOf and depthOf.
class BillboardStripBuilderTest : public testing::Test {
protected:
    // The range sets how far along z a point may lie before the clip test drops it. The view has
    // to exist before begin runs, because the batch is opened against it.
    explicit BillboardStripBuilderTest(f32 range = 1024.0f)
        : view(billboardStripTestIdentity(), billboardStripTestProjection(range)) {
        particle.mDrawKey[0] = 0x0000ABE0u;
        particle.mDrawKey[1] = 0x00000001u;
        particle.mTexIndex = 3;
        record.mSize = 2.0f;
        record.mAngle = 0.5f;
        record.mShade = 1.0f;
        record.mHeadColor = kBillboardStripTestHead;
        record.mTailColor = kBillboardStripTestTail;
        record.mScalar = 0x0180;
        // A plain packet depth, shared by all quads of a strip. The value 0x7FFF instead asks for
        // a depth per quad, which the later depth tests set themselves.
        record.mDepth = 100;
        record.mVertexWord = 0x00010203;
        begin(kBillboardStripTestTypeEyeDepth);
    }

    // Replaces pBatch, so later builds record into the new batch. Tests that clear the recorder
    // call this again before they build.
    void begin(u32 type) { pBatch = recorder.beginBatch(view.draw(), type, 0x123456); }
    // The shape is written as {a, mode, subdivisions}: the point index where some profiles change
    // course, the colour profile, and the number of sub-points between neighbouring points. An
    // empty vector passes a count of 0, and its data pointer may then be null.
    void build(const std::vector<Vector4>& points, const BillboardStripShape& shape) {
        buildBillboardStrip(particle, shape, *pBatch, view.draw(), points.data(),
                            static_cast<u32>(points.size()), cell, record);
    }
    // The points along x at depth -50, one unit apart.
    static std::vector<Vector4> line(u32 n) {
        std::vector<Vector4> points(n);
        for (u32 i = 0; i < n; ++i)
            points[i] = {static_cast<f32>(i), 0.5f * static_cast<f32>(i), -50.0f, 1.0f};
        return points;
    }
    // The four vertices command `i` drew.
    void quad(u32 i, BillboardVertex out[4]) const {
        std::memcpy(out, recorder.command(i).mpVertices, 4 * sizeof(BillboardVertex));
    }
    // A quad has a single colour, so corners that differ are reported here, and corner 0 is
    // returned either way.
    u32 colourOf(u32 i) const {
        BillboardVertex q[4];
        quad(i, q);
        for (u32 k = 1; k < 4; ++k)
            EXPECT_EQ(q[k].mColor, q[0].mColor) << "corner " << k;
        return q[0].mColor;
    }
    // Corner 0 is enough, because the four vertices store the same position, the quad's centre.
    // What sets the corners apart are the texel word and the corner codes in words 4 and 7.
    Vector4 centreOf(u32 i) const {
        BillboardVertex q[4];
        quad(i, q);
        return {q[0].x, q[0].y, q[0].z, 0.0f};
    }
    // The sort key keeps the low 12 bits of the batch key at the bottom, then 15 bits of depth,
    // then the batch type. Shifting by 12 and masking with 0x7FFF leaves the depth alone.
    u32 depthOf(u32 i) const { return (recorder.command(i).mSortKey >> 12) & 0x7FFFu; }

    RecordingBatch recorder;
    FixedView view;
    // Comes from the recorder's beginBatch; the fixture never frees it.
    cPrim* pBatch = nullptr;
    ParticleRecord particle{};
    StripDrawRecord record;
    // Texel rectangle as u, v, width, height.
    u16 cell[4] = {32, 64, 16, 8};
};

TEST_F(BillboardStripBuilderTest, NoPointsDrawNothingAndOnePointDrawsOneQuadInTheHeadColour) {
    build({}, {0, 1, 0});
    EXPECT_EQ(recorder.commandCount(), 0u);

    const Vector4 at = {3.0f, -4.0f, -20.0f, 1.0f};
    // One point is the degenerate case for the profiles: the last index is 0, so a fraction i /
    // last would be 0 / 0, and a = 2 lies past the end of the strip. Sub-points need a following
    // point, so the subdivision count must not add quads either.
    for (u8 mode = 0; mode < 16; ++mode)
        for (u8 subdivisions : {0, 1, 5}) {
            SCOPED_TRACE(testing::Message() << "mode " << u32{mode} << " subdivisions " << u32{subdivisions});
            recorder.clear();
            begin(kBillboardStripTestTypeEyeDepth);
            build({at}, {2, mode, subdivisions});
            ASSERT_EQ(recorder.commandCount(), 1u);
            EXPECT_EQ(colourOf(0), kBillboardStripTestHead);
            const Vector4 c = centreOf(0);
            EXPECT_EQ(c.x, at.x);
            EXPECT_EQ(c.y, at.y);
            EXPECT_EQ(c.z, at.z);
        }
}

TEST_F(BillboardStripBuilderTest, FivePointsTakeTheirProfilesColour) {
    // k holds the expected blend weight of each point in 256ths, 0 being the head colour and 256
    // the tail. With five points the last index is 4, so a straight blend steps by 64; with a = 2,
    // mode 3 gives point 3 the weight (3 - 2) / (4 - 2) * 256 = 128.
    struct Case {
        const char* what;
        u8 mode, a;
        s32 k[5];
    } cases[] = {
        {"one colour", 0, 2, {0, 0, 0, 0, 0}},
        {"straight blend", 1, 0, {0, 64, 128, 192, 256}},
        {"out to the tail at a and back", 2, 2, {0, 128, 256, 128, 0}},
        {"head colour up to a, then the blend", 3, 2, {0, 0, 0, 128, 256}},
        {"the blend reaches the tail at a", 4, 2, {0, 128, 256, 256, 256}},
        {"tail colour after the first point", 9, 2, {0, 256, 256, 256, 256}},
        {"only the low nibble names the mode", 0x10, 2, {0, 0, 0, 0, 0}},
    };
    const std::vector<Vector4> points = line(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.clear();
        begin(kBillboardStripTestTypeEyeDepth);
        build(points, {c.a, c.mode, 0});
        ASSERT_EQ(recorder.commandCount(), 5u);
        for (u32 i = 0; i < 5; ++i) {
            EXPECT_EQ(colourOf(i),
                      billboardStripTestBlend(kBillboardStripTestHead, kBillboardStripTestTail, c.k[i]))
                << "point " << i;
            EXPECT_EQ(centreOf(i).x, points[i].x) << "point " << i;
        }
    }
}

TEST_F(BillboardStripBuilderTest, AStraightBlendTruncatesItsFractionOfTheStrip) {
    const std::vector<Vector4> points = line(4);
    build(points, {0, 1, 0});
    ASSERT_EQ(recorder.commandCount(), 4u);
    for (u32 i = 0; i < 4; ++i) {
        // The weights are 0, 85, 170 and 256. Point 2 separates truncation from rounding, since
        // 2/3 of 256 is 170.67 and would round to 171.
        const s32 k = static_cast<s32>(std::trunc(i / 3.0 * 256.0));
        EXPECT_EQ(colourOf(i), billboardStripTestBlend(kBillboardStripTestHead, kBillboardStripTestTail, k))
            << "point " << i;
    }
}

TEST_F(BillboardStripBuilderTest, SubPointsLieEvenlyBetweenPointsAndBlendTheirColours) {
    // The two segments differ in direction and length, so a sub-point placed with the wrong
    // segment's end points lands visibly elsewhere.
    const std::vector<Vector4> points = {
        {0.0f, 0.0f, -10.0f, 1.0f}, {4.0f, -2.0f, -30.0f, 1.0f}, {4.0f, 6.0f, -70.0f, 1.0f}};
    struct Case {
        const char* what;
        u8 mode, subdivisions;
    } cases[] = {
        {"one sub-point, straight blend", 1, 1},
        {"three sub-points, straight blend", 1, 3},
        {"two sub-points, out and back", 2, 2},
        {"one colour", 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.clear();
        begin(kBillboardStripTestTypeEyeDepth);
        build(points, {1, c.mode, c.subdivisions});
        const u32 s = c.subdivisions;
        // Each of the two segments adds s sub-points and the last point adds none; three
        // subdivisions give 3 + 6 = 9 quads.
        ASSERT_EQ(recorder.commandCount(), 3 + 2 * s);
        // The colours of the three points by the profile, with b = 2 and a = 1.
        const s32 pointK[2][3] = {{0, 128, 256}, {0, 256, 0}};
        u32 colour[3];
        for (u32 i = 0; i < 3; ++i)
            colour[i] = c.mode == 0 ? kBillboardStripTestHead
                                    : billboardStripTestBlend(kBillboardStripTestHead,
                                                              kBillboardStripTestTail, pointK[c.mode - 1][i]);
        u32 drawn = 0;
        for (u32 i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << "point " << i);
            EXPECT_EQ(colourOf(drawn), colour[i]);
            EXPECT_EQ(centreOf(drawn).z, points[i].z);
            ++drawn;
            if (i == 2)
                break;
            for (u32 k = 1; k <= s; ++k) {
                SCOPED_TRACE(testing::Message() << "sub-point " << k);
                // s sub-points cut the segment into s + 1 equal parts, so neither end point is
                // drawn twice. For s = 2 they sit at 1/3 and 2/3, with the weights 85 and 170.
                const double t = static_cast<double>(k) / (s + 1);
                const Vector4 at = centreOf(drawn);
                EXPECT_NEAR(at.x, points[i].x + (points[i + 1].x - points[i].x) * t, 1e-5);
                EXPECT_NEAR(at.y, points[i].y + (points[i + 1].y - points[i].y) * t, 1e-5);
                EXPECT_NEAR(at.z, points[i].z + (points[i + 1].z - points[i].z) * t, 1e-4);
                // A sub-point blends the finished colours of its two neighbours, not head and tail
                // directly. The profile is therefore rounded down once at the points and again
                // here, and both steps must be repeated to match exactly.
                const s32 kt = static_cast<s32>(std::trunc(t * 256.0));
                EXPECT_EQ(colourOf(drawn), c.mode == 0
                                               ? kBillboardStripTestHead
                                               : billboardStripTestBlend(colour[i], colour[i + 1], kt));
                ++drawn;
            }
        }
    }
}

TEST_F(BillboardStripBuilderTest, QuadsWithoutAlphaAreSkippedAndTheWalkGoesOn) {
    // One colour without alpha: nothing at all, whatever the tail.
    record.mHeadColor = 0x00FFFFFFu;
    record.mTailColor = 0xFFFFFFFFu;
    build(line(4), {0, 0, 2});
    EXPECT_EQ(recorder.commandCount(), 0u);

    // A transparent head in a blend: the first point alone is skipped; its sub-point has half the
    // alpha of point 1.
    build(line(3), {0, 1, 1});
    // Three points and two sub-points make five quads, less the transparent first one.
    ASSERT_EQ(recorder.commandCount(), 4u);
    // Point 1 has alpha floor(255 * 128 / 256) = 127, and the sub-point before it has floor(127 *
    // 128 / 256) = 63. It draws although the point it starts from was skipped, so dropping a quad
    // must not drop its segment.
    const u32 one = billboardStripTestBlend(0x00FFFFFFu, 0xFFFFFFFFu, 128);
    EXPECT_EQ(colourOf(0), billboardStripTestBlend(0x00FFFFFFu, one, 128));
    EXPECT_EQ(centreOf(0).x, 0.5f);
    EXPECT_EQ(colourOf(1), one);
    EXPECT_EQ(centreOf(1).x, 1.0f);
    EXPECT_EQ(centreOf(3).x, 2.0f);

    // Out to a transparent tail and back: the middle point alone is skipped.
    recorder.clear();
    begin(kBillboardStripTestTypeEyeDepth);
    record.mHeadColor = 0xFF102030u;
    record.mTailColor = 0x00FFFFFFu;
    // The middle point gets weight 256 and so alpha 0. Its neighbours at weight 128 have alpha 255
    // - 128 = 127 and are drawn.
    build(line(5), {2, 2, 0});
    ASSERT_EQ(recorder.commandCount(), 4u);
    const f32 drawnX[4] = {0.0f, 1.0f, 3.0f, 4.0f};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(centreOf(i).x, drawnX[i]) << i;
}

// Pins the alpha test at exactly zero: a quad with alpha 1 must be drawn. Equal alphas at both
// ends keep the blend at 1 for every weight.
TEST_F(BillboardStripBuilderTest, TheLeastAlphaStillDraws) {
    // Alpha 1 in the head colour alone, and in a blend toward a tail of alpha 1.
    record.mHeadColor = 0x01FFFFFFu;
    record.mTailColor = 0x01000000u;
    for (const u8 mode : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "mode " << u32{mode});
        recorder.clear();
        begin(kBillboardStripTestTypeEyeDepth);
        build(line(3), {0, mode, 0});
        ASSERT_EQ(recorder.commandCount(), 3u);
        for (u32 i = 0; i < 3; ++i)
            EXPECT_EQ(colourOf(i) >> 24, 1u) << i;
    }
}

TEST_F(BillboardStripBuilderTest, WithoutACellTheQuadHasAnEmptyTexelRectangle) {
    // The null cell is passed straight to the builder because build always supplies one. The
    // temporary vector lives until the call has returned, so its data pointer stays valid
    // throughout.
    buildBillboardStrip(particle, {0, 0, 0}, *pBatch, view.draw(), line(2).data(), 2, nullptr, record);
    ASSERT_EQ(recorder.commandCount(), 2u);
    for (u32 i = 0; i < 2; ++i)
        for (u32 k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "quad " << i << " corner " << k);
            EXPECT_EQ(recorder.vertexWord(i, k, 4), 0u);
            // A cell of no size sits on the centre code.
            EXPECT_EQ(recorder.vertexWord(i, k, 7) & 0xFFFFu, 128u | 128u << 8);
        }
}

TEST_F(BillboardStripBuilderTest, TheClipDepthTakesEveryAxisOfATurnedPerspectiveView) {
    // An orthonormal camera at e looking along d = (2, 1, -2) / 3, so x and y reach the depth too;
    // a perspective whose clip depth is 2 - 20 / s at distance s ahead: 0 at 10, 1 at 20.
    const double ax[3][3] = {
        {2 / 3.0, -2 / 3.0, 1 / 3.0}, {1 / 3.0, 2 / 3.0, 2 / 3.0}, {-2 / 3.0, -1 / 3.0, 2 / 3.0}};
    const double e[3] = {1.0, -2.0, 3.0};
    Matrix44 v;
    for (u32 i = 0; i < 3; ++i) {
        double t = 0.0;
        for (u32 j = 0; j < 3; ++j) {
            // With row vectors the axes go into the columns, and row 3 holds minus the eye
            // position projected on each axis, which brings the eye to the origin.
            v.m[j][i] = static_cast<f32>(ax[i][j]);
            t -= e[j] * ax[i][j];
        }
        v.m[3][i] = static_cast<f32>(t);
    }
    v.m[3][3] = 1.0f;
    Matrix44 proj;
    proj.m[0][0] = 1.0f;
    proj.m[1][1] = 1.0f;
    proj.m[2][2] = -2.0f;
    proj.m[3][2] = -20.0f;
    // Copies the distance ahead into w: a point at view z = -s gets z = 2s - 20 and w = s, hence 2
    // - 20 / s after the divide. The bottom right entry has to stay 0 for this.
    proj.m[2][3] = -1.0f;
    FixedView turned(v, proj);
    RecordingBatch rec;
    cPrim* batch = rec.beginBatch(turned.draw(), kBillboardStripTestTypeEyeDepth, 0x123456);

    // Distances ahead near both edges, each point also off the axis across and up.
    const double ahead[] = {9.7, 10.3, 10.8, 15.0, 19.3, 19.8, 20.4, 8.0, 12.0};
    std::vector<Vector4> points;
    std::vector<bool> inside;
    for (u32 i = 0; i < std::size(ahead); ++i) {
        // Moving the points sideways and up changes their world x, y and z without changing their
        // distance ahead. A depth computed from only some of the coordinates would then misjudge
        // points near the edges.
        const double across = 1.5 - 0.5 * i, up = 0.25 * i - 1.0;
        double p[3];
        for (u32 j = 0; j < 3; ++j)
            p[j] = e[j] - ax[2][j] * ahead[i] + ax[0][j] * across + ax[1][j] * up;
        points.push_back({static_cast<f32>(p[0]), static_cast<f32>(p[1]), static_cast<f32>(p[2]), 1.0f});
        // The small term added to w follows the builder's divide. Distances 9.7 and 8.0 come out
        // below 0 and 20.4 above 1, so six of the nine points remain.
        const double clip = (2.0 * ahead[i] - 20.0) / (ahead[i] + 5e-7);
        inside.push_back(clip >= 0.0 && clip <= 1.0);
    }
    buildBillboardStrip(particle, {0, 0, 0}, *batch, turned.draw(), points.data(),
                        static_cast<u32>(points.size()), cell, record);
    std::vector<f32> expectedX;
    for (u32 i = 0; i < points.size(); ++i)
        if (inside[i])
            expectedX.push_back(points[i].x);
    ASSERT_EQ(expectedX.size(), 6u);
    ASSERT_EQ(rec.commandCount(), expectedX.size());
    for (u32 i = 0; i < expectedX.size(); ++i)
        EXPECT_EQ(rec.vertexFloat(i, 0, 0), expectedX[i]) << i;
}

TEST_F(BillboardStripBuilderTest, OnlyPointsOutsideTheClipDepthAreSkipped) {
    // z' = (0.5 - z / 2048) / (1 + 5e-7): exactly 0 at z = 1024, exactly 1 in single precision at
    // z = -(1024 + 2^-10); points a small step past either edge lie outside.
    const f32 nearEdge = 1024.0f;
    // In single precision 1 + 5e-7 rounds to 1 + 2^-21, and this z gives a numerator of exactly 1
    // + 2^-21, so the quotient is 1. The next test value, 2^-9 past 1024, gives 1 + 2^-20 and
    // lands outside.
    const f32 farEdge = -(1024.0f + 1.0f / 1024.0f);
    const f32 zs[] = {-10.0f,  nearEdge, farEdge, -(1024.0f + 1.0f / 512.0f), 1024.0f + 1.0f / 8.0f,
                      -500.0f, 300.0f};
    std::vector<Vector4> points;
    // x is the index in the list, since the size is read before the point is added. It identifies
    // which points survived.
    for (f32 z : zs)
        points.push_back({static_cast<f32>(points.size()), 1.0f, z, 1.0f});
    build(points, {0, 0, 0});

    std::vector<f32> expected;
    for (const Vector4& p : points) {
        const double clip = (0.5 - static_cast<double>(p.z) / 2048.0) / (1.0 + 5e-7);
        // Within a hair of an edge the single-precision reading decides: both edges are drawn.
        const bool edge = p.z == nearEdge || p.z == farEdge;
        if (edge || (clip >= 0.0 && clip <= 1.0))
            expected.push_back(p.x);
    }
    ASSERT_EQ(expected.size(), 5u);
    ASSERT_EQ(recorder.commandCount(), expected.size());
    for (u32 i = 0; i < expected.size(); ++i)
        EXPECT_EQ(centreOf(i).x, expected[i]) << i;
}

TEST_F(BillboardStripBuilderTest, APacketDepthIsClampedAndANegativeOneDrawsNothing) {
    // The depth field has 15 bits, so an unclamped 0x8000 would spill into the batch type above
    // it. 0x7FFF is left out of the table because it selects per-quad depths and is never a stored
    // depth here.
    struct Case {
        s32 depth;
        bool drawn;
        u32 stored;
    } cases[] = {
        {0, true, 0},
        {5, true, 5},
        {0x7FFE, true, 0x7FFE},
        {0x8000, true, 0x7FFE},
        {INT32_MAX, true, 0x7FFE},
        {-1, false, 0},
        {INT32_MIN, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        recorder.clear();
        begin(kBillboardStripTestTypeEyeDepth);
        record.mDepth = c.depth;
        build(line(3), {0, 1, 1});
        // Five quads are three points and two sub-points. When nothing is drawn the loop below has
        // no commands to check and `stored` goes unused.
        ASSERT_EQ(recorder.commandCount(), c.drawn ? 5u : 0u);
        for (u32 i = 0; i < recorder.commandCount(); ++i)
            EXPECT_EQ(depthOf(i), c.stored) << i;
    }
}

TEST_F(BillboardStripBuilderTest, APacketDepthOf7fffGivesEachQuadItsDepthInFrontOfTheEye) {
    record.mDepth = 0x7FFF;
    // Expected depths are 10, 200, 0 and 999. The third point is behind the eye but still inside
    // this view's clip range, which reaches to z = +1024, so it is drawn at depth 0 rather than
    // dropped.
    const std::vector<Vector4> points = {{0.0f, 0.0f, -10.7f, 1.0f},
                                         {0.0f, 0.0f, -200.25f, 1.0f},
                                         {0.0f, 0.0f, 0.5f, 1.0f},
                                         {2.0f, 1.0f, -999.9f, 1.0f}};
    build(points, {0, 0, 0});
    ASSERT_EQ(recorder.commandCount(), 4u);
    for (u32 i = 0; i < 4; ++i) {
        // The eye looks down -z from the origin; a point behind it sorts at the eye.
        const double inFront = -static_cast<double>(points[i].z);
        EXPECT_EQ(depthOf(i), inFront > 0.0 ? static_cast<u32>(std::trunc(inFront)) : 0u) << i;
    }
}

// Widens the clip range to 100000, because under the default range of 1024 the points needed to
// overflow the depth field would be dropped by the clip test first. At z = -99000 the clip depth
// is about 0.995.
class BillboardStripBuilderFarTest : public BillboardStripBuilderTest {
protected:
    BillboardStripBuilderFarTest() : BillboardStripBuilderTest(100000.0f) {}
};

TEST_F(BillboardStripBuilderFarTest, PerQuadDepthsAtOrPastTheTopAreStoredAsTheLastDepth) {
    record.mDepth = 0x7FFF;
    // The first value truncates to 32766, which is 0x7FFE and fits unclamped. The second truncates
    // to 32767, which is 0x7FFF and must be stored as 0x7FFE; the near point at the end shows that
    // the clamp does not carry over to later quads.
    const f32 zs[] = {-32766.5f, -32767.5f, -40000.0f, -99000.0f, -123.0f};
    std::vector<Vector4> points;
    for (f32 z : zs)
        points.push_back({0.0f, 0.0f, z, 1.0f});
    build(points, {0, 0, 0});
    ASSERT_EQ(recorder.commandCount(), 5u);
    for (u32 i = 0; i < 5; ++i) {
        const double inFront = std::trunc(-static_cast<double>(zs[i]));
        EXPECT_EQ(depthOf(i), static_cast<u32>(std::min(inFront, double{0x7FFE}))) << i;
    }
}

TEST_F(BillboardStripBuilderTest, APerQuadDepthBehindTheSortPlaneDropsThatQuadAlone) {
    // Replaces the eye-depth batch opened by the fixture. The batch type decides what a point
    // behind does: there it sorts at 0, here its depth is negative and the quad is dropped.
    begin(kBillboardStripTestTypePlaneDepth);
    record.mDepth = 0x7FFF;
    const std::vector<Vector4> points = {{0.0f, 0.0f, -40.5f, 1.0f},
                                         {1.0f, 0.0f, 5.0f, 1.0f},
                                         {2.0f, 0.0f, -0.5f, 1.0f},
                                         {3.0f, 0.0f, -7.0f, 1.0f}};
    build(points, {0, 0, 0});
    // Behind the plane by 5 the depth is negative; -0.5 truncates to 0 and is drawn.
    ASSERT_EQ(recorder.commandCount(), 3u);
    const f32 drawnX[3] = {0.0f, 2.0f, 3.0f};
    const u32 depth[3] = {40, 0, 7};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(centreOf(i).x, drawnX[i]) << i;
        EXPECT_EQ(depthOf(i), depth[i]) << i;
    }
}

TEST_F(BillboardStripBuilderTest, EveryQuadCarriesTheParticlesVertexWordsAndCommandWords) {
    particle.mDrawKey[0] = 0x1C3FFFFFu; // mirror and turn bits, and bits the command replaces
    particle.mDrawKey[1] = 0x00000080u; // a feature bit
    particle.mTexIndex = 0x5A;
    record.mSize = 1.25f;
    record.mAngle = -2.0f;
    record.mShade = 2.5f;
    record.mScalar = 0x0040;
    // Only the low half, 0xABCD, reaches the vertex; the high half is set so that a leak into the
    // neighbouring field would show.
    record.mVertexWord = 0x7654ABCD;
    record.mDepth = 321;
    build(line(2), {0, 0, 1});
    ASSERT_EQ(recorder.commandCount(), 3u);

    const u32 handle = pBatch->textureHandle();
    // Turned and mirrored both ways: corners from (u - 2, v + h - 1) round to (u + w, v - 1).
    const u32 u = 32, v = 64, w = 16, h = 8;
    const u32 texel[4][2] = {{u - 2, v + h - 1}, {u - 1, v - 1}, {u + w - 1, v + h - 1}, {u + w, v - 1}};
    // The corner codes are offsets around the centre code 128: for this cell, 16 texels wide and 8
    // high, they are 2 to either side in x and 1 in y.
    const u32 cornerX[4] = {126, 130, 126, 130};
    const u32 cornerY[4] = {129, 129, 127, 127};
    // Radians become 4096ths of a turn, 651.8986 being 4096 / (2 pi). Here -1303.8 truncates to
    // -1303, the 12-bit mask wraps it to 2793, and the 0x8000 bias makes the stored half-word
    // 0x8AE9.
    const s32 angleUnits = static_cast<s32>(std::trunc(-2.0 * 651.8986));
    const u32 angleWord = ((static_cast<u32>(angleUnits) & 0xFFFu) + 0x8000u) & 0xFFFFu;
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "quad " << i);
        const PrimRecord& r = recorder.command(i);
        // Bits 16-25 name the batch's textures, 0-4 the four-vertex kind; 30-31 do not survive the list.
        EXPECT_EQ(r.mFlags, ((0x1C3FFFFFu & ~(0x3FFu << 16) & ~0x1Bu) | 0x4u | (handle << 16)) & 0x3FFFFFFFu);
        EXPECT_EQ(r.mState, 0x00400080u);
        EXPECT_EQ(r.mSortKey, ((pBatch->mBatchType << 15 | 321u) << 12) | (pBatch->mBatchKey & 0xFFFu));
        EXPECT_EQ(r.mpBuffer, pBatch->buffer());
        EXPECT_NE(r.mpStateBlock, nullptr);
        EXPECT_EQ(r.mVertexCount, 4u);
        EXPECT_EQ(r.mIndexCount, 6u);
        // The one sub-point lies halfway, so the quads sit at x = 0, 0.5 and 1, with y half of x.
        // The words checked below are otherwise the same for points and sub-points.
        const f32 x = 0.5f * static_cast<f32>(i);
        for (u32 k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "corner " << k);
            EXPECT_EQ(recorder.vertexFloat(i, k, 0), x);
            EXPECT_EQ(recorder.vertexFloat(i, k, 1), 0.5f * x);
            EXPECT_EQ(recorder.vertexFloat(i, k, 2), -50.0f);
            EXPECT_EQ(recorder.vertexWord(i, k, 3), kBillboardStripTestHead);
            EXPECT_EQ(recorder.vertexWord(i, k, 4), texel[k][0] | texel[k][1] << 16);
            EXPECT_EQ(recorder.vertexWord(i, k, 5), 0xABCDu | (0x0040u + 0x8000u) << 16);
            // Size is stored in 256ths, so 1.25 becomes 320 before the bias. The shade in the next
            // word is in 16ths, so 2.5 becomes 40, biased by 128.
            EXPECT_EQ(recorder.vertexWord(i, k, 6), (320u + 0x8000u) | angleWord << 16);
            EXPECT_EQ(recorder.vertexWord(i, k, 7),
                      cornerX[k] | cornerY[k] << 8 | (40u + 128u) << 16 | 0x5Au << 24);
        }
    }
    // One feature block for the batch.
    EXPECT_EQ(recorder.command(0).mpStateBlock, recorder.command(2).mpStateBlock);
}

TEST_F(BillboardStripBuilderTest, WhenVertexSpaceRunsOutTheRestOfTheStripIsDropped) {
    RecordingBatch small(0x20000 + 200); // one full slice, then room for one quad
    cPrim* batch = small.beginBatch(view.draw(), kBillboardStripTestTypeEyeDepth, 0x123456);
    const std::vector<Vector4> points = line(1100);
    buildBillboardStrip(particle, {0, 1, 0}, *batch, view.draw(), points.data(), 1100, cell, record);
    // A quad takes four vertices of 32 bytes, 128 in all. The full slice holds 1024 quads and the
    // 200 bytes after it hold one more, so 1025 of the 1100 points are drawn. Nothing else limits
    // the count, since all points pass the alpha and clip tests.
    const u32 fits = 0x20000u / 128u + 1u;
    ASSERT_EQ(small.commandCount(), fits);
    // Samples the strip at intervals. With no sub-points, command i must carry point i, which
    // shows that the quads kept are the leading ones, in order and without gaps.
    for (u32 i = 0; i < fits; i += 97) {
        u32 word = 0;
        std::memcpy(&word, small.command(i).mpVertices, 4);
        f32 x;
        std::memcpy(&x, &word, 4);
        EXPECT_EQ(x, static_cast<f32>(i)) << i;
    }
}

} // namespace
