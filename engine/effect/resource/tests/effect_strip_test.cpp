// The strip: its file, its strip-space sampling and its placement through a model unit, rigid and
// skinned. Expected values are computed here from the definitions, not taken from the code.
#include "engine/core/math/vector_math.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/resource/effect_strip.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace effect_fixtures;

// Builds strip files in memory, loads them and compares what the strip returns with values worked
// out by hand or by a second method. Many tests share curvePart, whose points and normals are
// repeated as literals further down, so a change there must be carried into those tables and
// expected numbers. Calls without a unit expect false and a point that is merely scaled and
// offset. The fixture tests pass a two-joint unit and expect true, with place() moving the
// expected point by whichever matrix should apply. The joint count given to the builder, set
// against the model's, decides between rigid and skinned placement.
bool loadBytes(rEffectStrip& strip, std::vector<u8> bytes) {
    // The stream reads from the local vector, which dies on return, so the tests that sample the
    // strip afterwards rely on load having kept its own copy of the data.
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return strip.load(&stream);
}

void expectNear(const Vector4& v, f32 x, f32 y, f32 z, f32 eps = 1e-5f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
    // The fourth component is compared exactly, so a sample that leaves w unwritten or carries a 1
    // for a point fails here.
    EXPECT_EQ(v.w, 0.0f);
}

constexpr Vector3 kUnitScale{1.0f, 1.0f, 1.0f, 0.0f};

// One part of four vertices on a curve, with normals, and two triangles.
EfsPart curvePart() {
    EfsPart part;
    // The first three arguments are the position, the last three the normal. The points do not lie
    // on one line, so a curve cannot pass for a straight segment.
    part.vertices = {efsVertex(0, 0, 0, 1, 0, 0), efsVertex(1, 2, 0, 0, 1, 0), efsVertex(2, 3, 1, 0, 0, 1),
                     efsVertex(4, 1, 2, -1, 0, 0)};
    // The triangles share the edge 1-2. Samples of triangle 1 therefore weigh vertices 1, 2 and 3,
    // in that order.
    part.triangles = {{0, 1, 2}, {1, 2, 3}};
    return part;
}

TEST(EffectStrip, LoadKeepsTheCountsAndSaveGivesTheFileBack) {
    // The second part has one vertex and no triangles, so the totals below are 4 + 1 = 5 vertices
    // and 2 x 3 + 0 = 6 indices.
    const EfsImage file = EfsBuilder().jointNum(2).part(curvePart()).part({{efsVertex(5, 5, 5)}, {}}).build();
    rEffectStrip strip;
    ASSERT_TRUE(loadBytes(strip, file.bytes));
    EXPECT_EQ(strip.mPartsNum, 2u);
    EXPECT_EQ(strip.mJointNum, 2u);
    EXPECT_EQ(strip.mTotalVertexNum, 5u);
    EXPECT_EQ(strip.mTotalIndexNum, 6u);
    u32 vertices = 0;
    u32 triangles = 0;
    EXPECT_TRUE(strip.partCounts(0, &vertices, &triangles));
    EXPECT_EQ(vertices, 4u);
    EXPECT_EQ(triangles, 2u);
    // Part numbers run from 0, so 2 is the first one past the two parts.
    EXPECT_FALSE(strip.partCounts(2, &vertices, &triangles));
    DvMemoryStream out;
    ASSERT_TRUE(strip.save(&out));
    // After save, tell() is the number of bytes written, so this compares length and content with
    // the loaded file in one step.
    EXPECT_EQ(std::vector<u8>(out.getBuffer(), out.getBuffer() + out.tell()), file.bytes);
    // The value 22 does not contain bit 0x80, so the check after unload fails if the changed
    // attribute survives.
    strip.mAttr |= 0x80;
    strip.unload();
    EXPECT_EQ(strip.mpBody, nullptr);
    EXPECT_EQ(strip.mPartsNum, 0u);
    EXPECT_EQ(strip.mAttr, 22u);
    // After unload there is no body to write, and save has to report that instead of producing an
    // empty file.
    DvMemoryStream none;
    EXPECT_FALSE(strip.save(&none));
}

// Part tables and parts are checked against the body: a fault there refuses the file.
TEST(EffectStrip, PartsThatDoNotFitTheBodyAreRefused) {
    const EfsImage good = EfsBuilder().part(curvePart()).build();
    // The bad values are derived from the real body size, so they stay just past the limit if the
    // fixture part changes size.
    const u32 bodySize = good.getU32(EfsImage::kBodySizeAt);
    // Each case overwrites one 32-bit word. The part table takes four bytes an entry: a body of
    // 100 bytes would get 26 entries, 104 bytes. Counts of 5 and 3 are one above the real 4 and 2.
    // The huge count times any even vertex size wraps to 0 in 32 bits, so a size check done in u32
    // would accept it.
    const struct {
        const char* what;
        u32 at;
        u32 value;
    } cases[] = {
        {"part table past the body", EfsImage::kPartsNumAt, bodySize / 4 + 1},
        {"part offset past the body", good.partEntryAt(0), bodySize},
        {"vertex count past the body", good.partAt[0], 5},
        {"triangle count past the body", good.partAt[0] + 4, 3},
        {"huge vertex count", good.partAt[0], 0x80000000u},
        {"body past the file", EfsImage::kBodySizeAt, bodySize + 1},
        {"empty body", EfsImage::kBodySizeAt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy keeps the fault of one case from carrying over into the next, where it
        // could cause the refusal by itself.
        EfsImage file = good;
        file.putU32(c.at, c.value);
        rEffectStrip strip;
        EXPECT_FALSE(loadBytes(strip, file.bytes));
        // A refused file must leave the strip as empty as a new one, with neither a body nor a
        // part count to act on.
        EXPECT_EQ(strip.mpBody, nullptr);
        EXPECT_EQ(strip.mPartsNum, 0u);
    }
    EfsImage file = good;
    // Indices are two bytes each, so + 4 reaches the third one of the triangle. Sizes and counts
    // still fit the body here, which leaves the index value itself as the reason to refuse.
    file.putU16(good.triangleAt(0, 1, 4) + 4, 4); // a triangle naming vertex 4 of four
    rEffectStrip strip;
    EXPECT_FALSE(loadBytes(strip, file.bytes));
}

TEST(EffectStrip, StripSpaceSamplesScaleThePositionsAndKeepTheNormals) {
    rEffectStrip strip;
    ASSERT_TRUE(loadBytes(strip, EfsBuilder().part(curvePart()).build().bytes));
    // The three factors differ, so a factor applied to the wrong axis shows up.
    const Vector3 s{2.0f, 3.0f, 0.5f, 0.0f};
    Vector4 p;
    Vector4 n;
    strip.getVertex(0, s, 1, &p, &n);
    // Vertex 1 is (1, 2, 0), scaled by (2, 3, 0.5) to (2, 6, 0). Its normal stays (0, 1, 0) and is
    // not stretched to (0, 3, 0).
    expectNear(p, 2.0f, 6.0f, 0.0f);
    expectNear(n, 0.0f, 1.0f, 0.0f);
    // A quarter of the way from the origin to the scaled vertex 1 is 0.25 x (2, 6, 0) = (0.5, 1.5,
    // 0).
    strip.lerpVertex(0, s, 0, 1, 0.25f, &p, &n);
    expectNear(p, 0.5f, 1.5f, 0.0f);
    // The blended normal (0.75, 0.25, 0) is about 0.79 long, so it has to be divided by its length
    // to give a unit normal again.
    const f32 l = std::sqrt(0.75f * 0.75f + 0.25f * 0.25f);
    expectNear(n, 0.75f / l, 0.25f / l, 0.0f);
    strip.triangleVertex(0, kUnitScale, 1, 0.5f, 0.25f, 0.25f, &p, &n);
    // The weights go to vertices 1, 2 and 3 of the second triangle, which gives (2, 2, 0.75).
    expectNear(p, 0.5f * 1 + 0.25f * 2 + 0.25f * 4, 0.5f * 2 + 0.25f * 3 + 0.25f * 1, 0.25f * 1 + 0.25f * 2);
    // Outside the part: a zero vertex, not memory past the body.
    strip.getVertex(0, s, 4, &p, &n);
    expectNear(p, 0, 0, 0);
    // A part number the strip does not have gets the same zero result as a vertex number past the
    // end.
    strip.getVertex(7, s, 0, &p, &n);
    expectNear(n, 0, 0, 0);
}

TEST(EffectStrip, AHalfwayLerpBetweenOppositeNormalsKeepsTheZeroNormal) {
    EfsPart part;
    // Halfway, the two normals cancel to exactly (0, 0, 0). Dividing that by its own length would
    // be 0 / 0 and spread NaN into whatever uses the normal.
    part.vertices = {efsVertex(0, 0, 0, 0, 1, 0), efsVertex(1, 0, 0, 0, -1, 0)};
    rEffectStrip strip;
    ASSERT_TRUE(loadBytes(strip, EfsBuilder().part(part).build().bytes));
    Vector4 p;
    Vector4 n;
    strip.lerpVertex(0, kUnitScale, 0, 1, 0.5f, &p, &n);
    // A tolerance of 0 accepts nothing but exact zeros, and NaN fails it as well.
    expectNear(n, 0, 0, 0, 0.0f);
    EXPECT_FALSE(std::isnan(n.x) || std::isnan(n.y));
}

TEST(EffectStrip, TheSplinePassesThroughItsFourPoints) {
    rEffectStrip strip;
    ASSERT_TRUE(loadBytes(strip, EfsBuilder().part(curvePart()).build().bytes));
    // The spline takes its four control points as vertex numbers, and segment k runs from q[k] to
    // q[k + 1].
    const u32 q[4] = {0, 1, 2, 3};
    // Vertex 1 appears twice, as the end of segment 0 and as the start of segment 1, which checks
    // that neighbouring segments meet.
    const struct {
        u32 segment;
        f32 fraction;
        u32 vertex;
    } cases[] = {{0, 0.0f, 0}, {0, 1.0f, 1}, {1, 0.0f, 1}, {2, 0.0f, 2}, {2, 1.0f, 3}};
    const f32 points[4][3] = {{0, 0, 0}, {1, 2, 0}, {2, 3, 1}, {4, 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segment * 10 + c.fraction);
        Vector4 p;
        Vector4 n;
        strip.splineVertex(0, kUnitScale, q, c.segment, c.fraction, &p, &n);
        const f32* e = points[c.vertex];
        expectNear(p, e[0], e[1], e[2], 1e-4f);
    }
    // The Hermite curve starts at A and ends at B.
    Vector4 p;
    Vector4 n;
    // The curve runs from vertex 1 to vertex 2. Vertex 3 merely shapes the tangent at the end and
    // is not reached, even at parameter 1.
    strip.hermiteVertex(0, kUnitScale, 1, 2, 3, 0.0f, &p, &n);
    expectNear(p, 1, 2, 0);
    strip.hermiteVertex(0, kUnitScale, 1, 2, 3, 1.0f, &p, &n);
    expectNear(p, 2, 3, 1);
}

// Every sample between its points against the curves worked in double: the straight segment, the
// Hermite curve with tangents B - A and C - B, the cubic through the four points at parameters 0-3,
// the barycentric point of a triangle; in strip space, and placed without a model (scaled, the
// vertex forms offset). The vertex forms blend the normals on the same curve, then normalise them.
TEST(EffectStrip, EverySampleLiesOnItsCurveBetweenThePoints) {
    rEffectStrip strip;
    ASSERT_TRUE(loadBytes(strip, EfsBuilder().part(curvePart()).build().bytes));
    // These two tables repeat curvePart in double and must be kept equal to it.
    const double points[4][3] = {{0, 0, 0}, {1, 2, 0}, {2, 3, 1}, {4, 1, 2}};
    const double normals[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}};
    const Vector3 s{2.0f, 1.0f, 0.5f, 0.0f};
    const Vector3 o{10.0f, -5.0f, 3.0f, 0.0f};
    const u32 q[4] = {0, 1, 2, 3};
    using Ref = std::function<double(const double* p0, const double* p1, const double* p2, const double* p3)>;
    using Sample = std::function<void(const Vector3& scale, bool placed, bool position, Vector4* pos)>;
    // The same ref serves positions and normals, as it sees one coordinate at a time. The sample
    // picks the strip call from the two flags: not placed, placed as a bare position, or placed as
    // a vertex with offset and normal.
    struct Case {
        const char* what;
        Ref ref; // per coordinate, from the four points
        Sample sample;
    };
    // The lerp and the Hermite curve are sampled at t. The spline uses f as the fraction within a
    // segment, so segment 2 is evaluated at parameter 2.4.
    const double t = 0.3, f = 0.4;
    // Lagrange interpolation: the weight of point i is 1 at x = i and 0 at the other three
    // parameters, so the cubic passes through the four points. At x = 0.4 the weights are 0.416,
    // 0.832, -0.312 and 0.064, which add up to 1.
    const auto lagrange = [](const double* p0, const double* p1, const double* p2, const double* p3,
                             double x) {
        const double* y[4] = {p0, p1, p2, p3};
        double v = 0;
        for (int i = 0; i < 4; ++i) {
            double w = 1;
            for (int j = 0; j < 4; ++j)
                if (j != i)
                    w *= (x - j) / (i - j);
            v += w * *y[i];
        }
        return v;
    };
    // The samples capture this by reference and put their normal here, so it must outlive the case
    // lists and be reset before each call.
    Vector4 n;
    const std::vector<Case> cases = {
        {"lerp 1-2", [&](auto, auto b, auto c, auto) { return *b + (*c - *b) * t; },
         [&](const Vector3& sc, bool placed, bool position, Vector4* pos) {
             if (!placed)
                 strip.lerpVertex(0, sc, 1, 2, f32(t), pos, &n);
             else if (position)
                 strip.lerpPlacedPosition(0, sc, nullptr, 0, 1, 2, f32(t), pos);
             else
                 strip.lerpPlacedVertex(0, sc, nullptr, 0, 1, 2, f32(t), o, pos, &n);
         }},
        {"hermite 1-2-3",
         [&](auto, auto a, auto b, auto c) {
             // At t = 0.3 the weights are h00 = 0.784, h10 = 0.147, h01 = 0.216 and h11 = -0.063.
             // For x, with points 1, 2 and 4, that is 0.784 + 0.147 + 0.432 - 0.126 = 1.237, or
             // 2.474 after the scale of 2.
             const double h00 = 2 * t * t * t - 3 * t * t + 1, h10 = t * t * t - 2 * t * t + t;
             const double h01 = -2 * t * t * t + 3 * t * t, h11 = t * t * t - t * t;
             return h00 * *a + h10 * (*b - *a) + h01 * *b + h11 * (*c - *b);
         },
         [&](const Vector3& sc, bool placed, bool position, Vector4* pos) {
             if (!placed)
                 strip.hermiteVertex(0, sc, 1, 2, 3, f32(t), pos, &n);
             else if (position)
                 strip.hermitePlacedPosition(0, sc, nullptr, 0, 1, 2, 3, f32(t), pos);
             else
                 strip.hermitePlacedVertex(0, sc, nullptr, 0, 1, 2, 3, f32(t), o, pos, &n);
         }},
        {"triangle 1", [&](auto, auto a, auto b, auto c) { return 0.2 * *a + 0.3 * *b + 0.5 * *c; },
         [&](const Vector3& sc, bool placed, bool, Vector4* pos) {
             if (!placed)
                 strip.triangleVertex(0, sc, 1, 0.2f, 0.3f, 0.5f, pos, &n);
             else
                 strip.trianglePlacedVertex(0, sc, nullptr, 0, 1, 0.2f, 0.3f, 0.5f, o, pos, &n);
         }},
    };
    std::vector<Case> all = cases;
    // The segment number is captured by value, since the loop variable is gone by the time the
    // lambdas run. Everything else is captured by reference and lives until the test ends.
    for (u32 k = 0; k < 3; ++k)
        all.push_back({"spline",
                       [&, k](auto a, auto b, auto c, auto d) { return lagrange(a, b, c, d, k + f); },
                       [&, k](const Vector3& sc, bool placed, bool position, Vector4* pos) {
                           if (!placed)
                               strip.splineVertex(0, sc, q, k, f32(f), pos, &n);
                           else if (position)
                               strip.splinePlacedPosition(0, sc, nullptr, 0, q, k, f32(f), pos);
                           else
                               strip.splinePlacedVertex(0, sc, nullptr, 0, q, k, f32(f), o, pos, &n);
                       }});
    const f32 scale[3] = {s.x, s.y, s.z};
    const f32 offset[3] = {o.x, o.y, o.z};
    for (const Case& c : all) {
        for (const int form : {0, 1, 2}) { // strip space, placed vertex, placed position
            SCOPED_TRACE(std::string(c.what) + " form " + std::to_string(form));
            // The triangle case has no position form: its sample ignores that flag and calls the
            // vertex form again, so form 2 must still expect the offset and a normal there.
            const bool vertexForm = form != 2 || std::string(c.what) == "triangle 1";
            Vector4 pos;
            // The 99s make a vertex form that forgets to write its normal fail, where a leftover
            // from the previous case might pass.
            n = Vector4{99.0f, 99.0f, 99.0f, 0.0f};
            c.sample(s, form != 0, form == 2, &pos);
            const f32 got[3] = {pos.x, pos.y, pos.z};
            double wantNormal[3];
            double length = 0;
            for (int axis = 0; axis < 3; ++axis) {
                double p[4];
                double m[4];
                for (int i = 0; i < 4; ++i) {
                    // Scaling the points before the curve equals scaling the result, because each
                    // curve is linear in its points. The normals are taken unscaled.
                    p[i] = points[i][axis] * scale[axis];
                    m[i] = normals[i][axis];
                }
                double want = c.ref(&p[0], &p[1], &p[2], &p[3]);
                // The offset can be added after the curve because the point weights sum to 1. The
                // position forms take no offset, so none is expected for them.
                if (form != 0 && vertexForm)
                    want += offset[axis];
                EXPECT_NEAR(got[axis], want, 1e-4) << "axis " << axis;
                wantNormal[axis] = c.ref(&m[0], &m[1], &m[2], &m[3]);
                // The squared length is complete only after the three axes, so the normals are
                // compared in a second loop. For the lerp the blend is (0, 0.7, 0.3), with squared
                // length 0.58, which normalises to about (0, 0.919, 0.394).
                length += wantNormal[axis] * wantNormal[axis];
            }
            if (vertexForm) {
                const f32 gotNormal[3] = {n.x, n.y, n.z};
                for (int axis = 0; axis < 3; ++axis)
                    EXPECT_NEAR(gotNormal[axis], wantNormal[axis] / std::sqrt(length), 1e-4)
                        << "normal " << axis;
            }
        }
    }
}

TEST(EffectStrip, PlacedWithoutAModelAddsTheOffsetAndLeavesTheNormalAsStored) {
    EfsPart part;
    // The normal is two units long on purpose: a single vertex is not a blend, so its normal must
    // come back as (0, 2, 0), neither normalised nor scaled.
    part.vertices = {efsVertex(1, 2, 3, 0, 2, 0)};
    rEffectStrip strip;
    ASSERT_TRUE(loadBytes(strip, EfsBuilder().part(part).build().bytes));
    Vector4 p;
    Vector4 n;
    // False says that no unit was used, yet both outputs are still filled: (1, 2, 3) x 2 + (10, 0,
    // 0) = (12, 4, 6).
    EXPECT_FALSE(strip.getPlacedVertex(0, Vector3{2, 2, 2, 0}, nullptr, 0, 0, Vector3{10, 0, 0, 0}, &p, &n));
    expectNear(p, 12, 4, 6);
    expectNear(n, 0, 2, 0);
}

// A model of two joints (numbers 0 and 1, mirrors of each other), joint 1 moved and turned.
class StripPlacementTest : public testing::Test {
protected:
    StripPlacementTest() : mUnit(mirrorPairJoints().buildUnit()) {
        uModel& unit = mUnit->unit;
        unit.mWmat = identityMatrix();
        // Points are row vectors here, so a matrix keeps its translation in row 3.
        unit.mWmat.m[3][0] = 100.0f; // the unit's own matrix: a move along x
        joint(0) = identityMatrix();
        joint(0).m[3][1] = 5.0f;
        // Joint 1: a quarter turn about z (x -> y) and a move.
        joint(1) = Matrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {7, 8, 9, 1}}};
        rModel* model = mUnit->model.get();
        model->mpInvBindMatrix[0] = identityMatrix();
        model->mpInvBindMatrix[1] = identityMatrix();
        // Joint 1's inverse bind matrix is not the identity, so a skinned result that leaves it
        // out comes out one unit off in z.
        model->mpInvBindMatrix[1].m[3][2] = -1.0f;
        // Origin and range define the normalised space as (v - origin) / range. The vertex (1, 1,
        // 1) becomes (0.5, 0.75, 1), the literal used by several tests below, which must change
        // along with these values.
        model->mPosOrigin = Vector4{-1.0f, -2.0f, -3.0f, 0.0f};
        model->mPosRange = 4.0f;
    }
    // Returns a reference into the unit's joint array, so the constructor can write through it and
    // a test can keep its address.
    Matrix44& joint(u32 i) { return mUnit->unit.mpJoint[i].mWmat; }
    // With point set, the translation row is added; without it the vector is turned as a
    // direction, which is what a normal needs.
    static Vector4 place(const Matrix44& m, f32 x, f32 y, f32 z, bool point) {
        const Vector3 r = rowTimes(Vector3{x, y, z, 0}, m, point);
        return {r.x, r.y, r.z, 0.0f};
    }

    std::unique_ptr<model_fixtures::JointTableUnit> mUnit;
};

TEST_F(StripPlacementTest, RigidPlacementFollowsTheJointOrTheUnitsOwnMatrix) {
    EfsPart part;
    part.vertices = {efsVertex(1, 0, 0, 1, 0, 0)};
    rEffectStrip strip;
    // Three joints named in the strip: more than the model has, so it is placed rigidly.
    ASSERT_TRUE(loadBytes(strip, EfsBuilder().jointNum(3).part(part).build().bytes));
    // 0x101 has to act as joint 1, so just the low byte of the number counts. Numbers 2 and 255
    // name no joint of this unit and fall back to its own matrix.
    const struct {
        s32 joint;
        const Matrix44* matrix;
    } cases[] = {{1, &joint(1)},
                 {0x101, &joint(1)},
                 {0, &joint(0)},
                 {2, &mUnit->unit.mWmat},
                 {255, &mUnit->unit.mWmat}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joint);
        Vector4 p;
        Vector4 n;
        EXPECT_TRUE(strip.getPlacedVertex(0, Vector3{2, 2, 2, 0}, &mUnit->unit, c.joint, 0,
                                          Vector3{0, 1, 0, 0}, &p, &n));
        // Scale and offset come before the matrix: (1, 0, 0) x 2 + (0, 1, 0) = (2, 1, 0), which
        // joint 1 takes to (6, 10, 9).
        const Vector4 e = place(*c.matrix, 2, 1, 0, true);
        expectNear(p, e.x, e.y, e.z);
        const Vector4 en = place(*c.matrix, 1, 0, 0, false);
        expectNear(n, en.x, en.y, en.z);
    }
}

// The skinned position: the vertex brought into the model's normalised space, then moved by the
// weighted sum of (skinning matrix x joint world matrix), the scale applied to the sum's columns.
TEST_F(StripPlacementTest, SkinnedPlacementIsTheWeightedSumOfTheJointMatrices) {
    EfsVertex v = efsVertex(3, 2, 1, 0, 0, 1);
    v.joints[0] = 0;
    v.joints[1] = 1;
    v.weights[0] = 200; // not read
    // The first influence takes whatever the others leave, here 1 - 0.251 = 0.749, so the 200
    // stored for it must have no effect.
    v.weights[1] = 64;
    EfsPart part;
    part.vertices = {v};
    rEffectStrip strip;
    ASSERT_TRUE(loadBytes(strip, EfsBuilder().jointNum(2).part(part).build().bytes));

    const Vector3 s{1.0f, 2.0f, 3.0f, 0.0f};
    const f32 w1 = 64.0f * 0.003921569f;
    // With row vectors the left matrix acts first: the inverse bind matrix, then the joint's world
    // matrix.
    const Matrix44 m0 = multiply(mUnit->model.get()->mpInvBindMatrix[0], joint(0));
    const Matrix44 m1 = multiply(mUnit->model.get()->mpInvBindMatrix[1], joint(1));
    Matrix44 sum;
    // The scale multiplies whole columns, translation row included, so it acts on the placed
    // result and not on the vertex. In row 3 the y entry is (0.749 x 5 + 0.251 x 8) x 2, about
    // 11.5.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            sum.m[r][c] = ((1.0f - w1) * m0.m[r][c] + w1 * m1.m[r][c]) * (c == 0   ? s.x
                                                                          : c == 1 ? s.y
                                                                          : c == 2 ? s.z
                                                                                   : 1);
    // Subtracting the origin and dividing by the range brings the vertex (3, 2, 1) to (1, 1, 1).
    const Vector4 q{(3.0f + 1.0f) / 4.0f, (2.0f + 2.0f) / 4.0f, (1.0f + 3.0f) / 4.0f, 0.0f};
    const Vector4 e = place(sum, q.x, q.y, q.z, true);

    Vector4 p;
    Vector4 n;
    // The offset is not used when skinning.
    EXPECT_TRUE(strip.getPlacedVertex(0, s, &mUnit->unit, 1, 0, Vector3{50, 50, 50, 0}, &p, &n));
    expectNear(p, e.x, e.y, e.z, 1e-4f);
    // The normal goes through the same scaled sum as a direction, giving (0, 0, 3), and has to be
    // normalised afterwards.
    Vector4 en = place(sum, 0, 0, 1, false);
    const f32 l = std::sqrt(en.x * en.x + en.y * en.y + en.z * en.z);
    expectNear(n, en.x / l, en.y / l, en.z / l, 1e-4f);

    StripVertex stored;
    ASSERT_TRUE(strip.readVertex(0, 0, &stored));
    // Builds the matrix directly from the stored vertex, so a fault in the matrix can be told from
    // one in the way it is applied.
    const Matrix44 built = rEffectStrip::buildSkinMatrix(mUnit->unit, stored, s);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(built.m[r][c], sum.m[r][c], 1e-5f) << r << c;
}

TEST_F(StripPlacementTest, AVertexWithoutWeightsIsSkinnedByItsFirstJointAlone) {
    EfsVertex v = efsVertex(1, 1, 1);
    // The call below passes joint 0, but in the skinned path the vertex's own joints decide. Its
    // first one, joint 1, gets the full weight of 1 - 0.
    v.joints[0] = 1;
    v.joints[1] = 0;
    EfsPart part;
    part.vertices = {v};
    rEffectStrip strip;
    ASSERT_TRUE(loadBytes(strip, EfsBuilder().jointNum(2).part(part).build().bytes));
    Vector4 p;
    EXPECT_TRUE(strip.getPlacedPosition(0, kUnitScale, &mUnit->unit, 0, 0, &p));
    // The inverse bind matrix brings z from 1 to 0, then the quarter turn and move give (6.25,
    // 8.5, 9).
    const Vector4 e =
        place(multiply(mUnit->model.get()->mpInvBindMatrix[1], joint(1)), 0.5f, 0.75f, 1.0f, true);
    expectNear(p, e.x, e.y, e.z);
}

// A joint number the model's table maps to 255 (no joint), or to an index past the joints, stands
// for the unit's own matrix in the skinned path as it does in the rigid one.
TEST_F(StripPlacementTest, ASkinnedInfluenceWithoutAJointUsesTheUnitsOwnMatrix) {
    rModel* model = mUnit->model.get();
    model->mJointNoTable[9] = 7; // past the two joints
    for (const u8 number : {u8{200}, u8{9}}) {
        SCOPED_TRACE(number);
        EfsVertex v = efsVertex(1, 1, 1);
        v.joints[0] = number;
        EfsPart part;
        part.vertices = {v};
        rEffectStrip strip;
        ASSERT_TRUE(loadBytes(strip, EfsBuilder().jointNum(2).part(part).build().bytes));
        Vector4 p;
        EXPECT_TRUE(strip.getPlacedPosition(0, kUnitScale, &mUnit->unit, 0, 0, &p));
        // The unit's matrix stands alone, with no inverse bind matrix in front, and moves the
        // normalised point to (100.5, 0.75, 1).
        const Vector4 e = place(mUnit->unit.mWmat, 0.5f, 0.75f, 1.0f, true);
        expectNear(p, e.x, e.y, e.z);
    }
}

TEST_F(StripPlacementTest, TheBlendedPlacedOperationsBlendThePlacedPoints) {
    rEffectStrip strip;
    ASSERT_TRUE(loadBytes(strip, EfsBuilder().part(curvePart()).build().bytes));
    const Matrix44& m = joint(1);
    Vector4 p;
    Vector4 n;
    EXPECT_TRUE(strip.lerpPlacedPosition(0, kUnitScale, &mUnit->unit, 1, 0, 1, 0.5f, &p));
    // Halfway between vertices 0 and 1 is (0.5, 1, 0), placed at (6, 8.5, 9). Blending before or
    // after placement gives the same point, because the matrix is affine.
    const Vector4 e = place(m, 0.5f, 1.0f, 0.0f, true);
    expectNear(p, e.x, e.y, e.z);
    const u32 q[4] = {0, 1, 2, 3};
    EXPECT_TRUE(strip.splinePlacedVertex(0, kUnitScale, &mUnit->unit, 1, q, 2, 1.0f, Vector3{}, &p, &n));
    // Segment 2 at fraction 1 ends on the last control point, vertex 3.
    const Vector4 last = place(m, 4, 1, 2, true);
    expectNear(p, last.x, last.y, last.z, 1e-4f);
    // Without a unit the joint number 1 has no meaning. The call returns false but still writes
    // the end of the curve, vertex 1.
    EXPECT_FALSE(strip.hermitePlacedPosition(0, kUnitScale, nullptr, 1, 0, 1, 2, 1.0f, &p));
    expectNear(p, 1, 2, 0);
    // The part form writes one position per vertex of the part, so the caller must provide room
    // for four.
    std::vector<Vector4> all(4);
    EXPECT_TRUE(strip.getPlacedPartPositions(0, kUnitScale, &mUnit->unit, 1, all.data()));
    const Vector4 third = place(m, 2, 3, 1, true);
    expectNear(all[2], third.x, third.y, third.z);
}

// The list forms place each listed vertex, in the order of the list, and write no entry past it.
TEST_F(StripPlacementTest, TheListedPlacedOperationsPlaceEachListedVertex) {
    rEffectStrip strip;
    ASSERT_TRUE(loadBytes(strip, EfsBuilder().part(curvePart()).build().bytes));
    const Matrix44& m = joint(1);
    // The list is out of order and has a gap, so results written by vertex number instead of list
    // position would be wrong.
    const u32 indices[2] = {2, 0};
    const Vector3 o{0.0f, 1.0f, 0.0f, 0.0f};
    std::vector<Vector4> pos(2, Vector4{99, 99, 99, 0});
    std::vector<Vector4> nrm(2, Vector4{99, 99, 99, 0});
    EXPECT_TRUE(
        strip.getPlacedVertices(0, kUnitScale, &mUnit->unit, 1, indices, 2, o, pos.data(), nrm.data()));
    // Vertex 2 is (2, 3, 1), and the offset lifts it to (2, 4, 1) before the joint matrix is
    // applied.
    const Vector4 p0 = place(m, 2, 4, 1, true);
    const Vector4 n0 = place(m, 0, 0, 1, false);
    const Vector4 p1 = place(m, 0, 1, 0, true);
    const Vector4 n1 = place(m, 1, 0, 0, false);
    expectNear(pos[0], p0.x, p0.y, p0.z);
    expectNear(nrm[0], n0.x, n0.y, n0.z);
    expectNear(pos[1], p1.x, p1.y, p1.z);
    expectNear(nrm[1], n1.x, n1.y, n1.z);
    std::vector<Vector4> positions(2, Vector4{99, 99, 99, 0});
    EXPECT_TRUE(strip.getPlacedPositions(0, kUnitScale, &mUnit->unit, 1, indices, 2, positions.data()));
    const Vector4 q0 = place(m, 2, 3, 1, true);
    expectNear(positions[0], q0.x, q0.y, q0.z);
    // Vertex 0 lies at the origin and this form takes no offset, so it lands exactly on the
    // joint's translation, (7, 8, 9).
    expectNear(positions[1], m.m[3][0], m.m[3][1], m.m[3][2]);
}

// A joint number that maps to an index the unit has but the model does not, or the other way
// round, has no skinning matrix: the unit's own matrix stands for it.
TEST_F(StripPlacementTest, AnIndexPastEitherJointCountUsesTheUnitsOwnMatrix) {
    uModel& unit = mUnit->unit;
    rModel* model = mUnit->model.get();
    const u32 unitJoints = unit.mJointNum;
    const u32 modelJoints = model->mJointNum;
    ASSERT_EQ(unitJoints, 2u);
    ASSERT_EQ(modelJoints, 2u);
    // Number 9 now maps to index 1, which is valid for a count of 2 and one past the end for a
    // count of 1.
    model->mJointNoTable[9] = 1;
    const struct {
        u32 unitJoints;
        u32 modelJoints;
    } cases[] = {{1, 2}, {2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.unitJoints << " unit joints, " << c.modelJoints << " model joints");
        unit.mJointNum = c.unitJoints;
        model->mJointNum = c.modelJoints;
        EfsVertex v = efsVertex(1, 1, 1);
        v.joints[0] = 9;
        EfsPart part;
        part.vertices = {v};
        rEffectStrip strip;
        // One joint named in the strip does not exceed either model count used here, so the strip
        // stays on the skinned path.
        ASSERT_TRUE(loadBytes(strip, EfsBuilder().jointNum(1).part(part).build().bytes));
        Vector4 p;
        EXPECT_TRUE(strip.getPlacedPosition(0, kUnitScale, &unit, 0, 0, &p));
        const Vector4 e = place(unit.mWmat, 0.5f, 0.75f, 1.0f, true);
        expectNear(p, e.x, e.y, e.z);
    }
    // Puts the real counts back before the fixture is torn down, since both objects still own two
    // joints.
    unit.mJointNum = unitJoints;
    model->mJointNum = modelJoints;
}

} // namespace
