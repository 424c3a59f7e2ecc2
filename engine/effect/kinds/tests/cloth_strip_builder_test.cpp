// The cloth strip builder recorded into a primitive list: one quad a grid cell in strand-pair and
// node order, texture coordinates spread over the cell, grid normals and per-vertex tangents,
// per-quad depths, and the vertex words of what is drawn.
#include "engine/effect/kinds/cloth_strip_builder.h"

#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/kinds/cloth_polygon_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace cloth_strip_test {

using batch_test::FixedView;
using batch_test::RecordingBatch;

constexpr u32 kTypeEyeDepth = 16;   // sorts by the depth in front of the eye
constexpr u32 kTypePlaneDepth = 17; // sorts by the plane, negative behind it

// A view at the origin looking down -z whose clip depth runs from 0 at z = +range to 1 at -range.
Matrix44 clothStripProjection(f32 range) {
    Matrix44 p;
    p.m[0][0] = 1.0f;
    p.m[1][1] = 1.0f;
    p.m[2][2] = -0.5f / range;
    p.m[3][2] = 0.5f;
    p.m[3][3] = 1.0f;
    return p;
}

Matrix44 clothStripIdentity() {
    Matrix44 m;
    for (u32 k = 0; k < 4; ++k)
        m.m[k][k] = 1.0f;
    return m;
}

// The byte a unit component is encoded as.
u8 clothStripByte(f32 c) {
    return static_cast<u8>(std::trunc(128.0 + 127.5 * static_cast<double>(c)));
}

class ClothStripBuilderTest : public testing::Test {
protected:
    ClothStripBuilderTest() : view(clothStripIdentity(), clothStripProjection(1024.0f)) {
        std::memset(static_cast<void*>(&particle), 0, sizeof particle);
        particle.mHalfBits = ParticleRecord::kHalfBitsAllocated;
        // Whatever the record's head holds, it is no texture scroll of the particle's.
        const f32 head[4] = {0.25f, 0.5f, 0.25f, 0.5f};
        std::memcpy(static_cast<void*>(&particle), head, sizeof head);
        particle.mDrawKey[0] = 0x0000ABE0u;
        particle.mDrawKey[1] = 0x00000001u;
        particle.mTexIndex = 7;
        particle.mTangentSign = 1.0f;
        particle.mScalarA8[0] = particle.mScalarA8[1] = 0x0180;
        params.mColor = 0x80102030u;
        params.mPacketDepth = 100;
        params.mVertexWord = 0x0001ABCD;
        params.mRecordStride = sizeof(ClothParticle);
        begin(kTypeEyeDepth);
    }

    void begin(u32 type) { pBatch = recorder.beginBatch(view.draw(), type, 0x123456); }
    // An S x N grid whose point (strand i, node j) is at(i, j); the work area sized as the kind
    // reserves it.
    void grid(u32 s, u32 n, const std::function<Vector4(u32, u32)>& at) {
        particle.mStrandCount = static_cast<u8>(s);
        particle.mNodeCount = static_cast<u8>(n);
        // A view's work area is reused: what lies behind the points is left from before.
        work.assign(((2 * s - 1) * n * 32) / sizeof(Vector4), Vector4{7.0f, -3.0f, 5.0f, 2.0f});
        for (u32 i = 0; i < s; ++i)
            for (u32 j = 0; j < n; ++j)
                work[i * n + j] = at(i, j);
    }
    void build(const PatternRect* cell = nullptr) {
        buildClothStrip(view.draw(), *pBatch, particle, work.data(), cell, params);
    }
    Vector4 position(u32 i, u32 v) const {
        return {recorder.vertexFloat(i, v, 0), recorder.vertexFloat(i, v, 1), recorder.vertexFloat(i, v, 2),
                0.0f};
    }
    PolygonVertex vertex(u32 i, u32 v) const {
        PolygonVertex out;
        std::memcpy(&out, static_cast<const u8*>(recorder.command(i).mpVertices) + v * sizeof out,
                    sizeof out);
        return out;
    }
    u32 depthOf(u32 i) const { return (recorder.command(i).mSortKey >> 12) & 0x7FFFu; }

    RecordingBatch recorder;
    FixedView view;
    cPrim* pBatch = nullptr;
    alignas(16) ClothParticle particle;
    ClothDrawParams params;
    std::vector<Vector4> work;
};

// Every cell is one four-vertex command, strand pair after strand pair and node after node, its
// corners (i, j - 1), (i + 1, j - 1), (i, j), (i + 1, j).
TEST_F(ClothStripBuilderTest, EveryCellIsOneQuadOfItsFourCornersInStrandPairAndNodeOrder) {
    struct Case {
        u32 s, n;
    } cases[] = {{2, 2}, {3, 4}, {4, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s << " x " << c.n);
        recorder.clear();
        begin(kTypeEyeDepth);
        auto at = [](u32 i, u32 j) {
            return Vector4{static_cast<f32>(j), 0.5f * static_cast<f32>(i), -10.0f - static_cast<f32>(i + j),
                           0.0f};
        };
        grid(c.s, c.n, at);
        build();
        ASSERT_EQ(recorder.commandCount(), (c.s - 1) * (c.n - 1));
        u32 command = 0;
        for (u32 i = 0; i + 1 < c.s; ++i)
            for (u32 j = 1; j < c.n; ++j, ++command) {
                EXPECT_EQ(recorder.command(command).mVertexCount, 4u);
                const Vector4 corners[4] = {at(i, j - 1), at(i + 1, j - 1), at(i, j), at(i + 1, j)};
                for (u32 v = 0; v < 4; ++v) {
                    const Vector4 got = position(command, v);
                    EXPECT_EQ(got.x, corners[v].x) << command << " " << v;
                    EXPECT_EQ(got.y, corners[v].y) << command << " " << v;
                    EXPECT_EQ(got.z, corners[v].z) << command << " " << v;
                }
            }
    }
}

// u and v of every grid point of a 3 x 3 grid, as fractions (u, v) of the point (strand i, node j).
TEST_F(ClothStripBuilderTest, TextureCoordinatesSpreadOverTheCellAcrossAndAlongTheStrands) {
    const PatternRect cell{0.25f, 0.0f, 0.5f, 0.5f};
    struct Case {
        const char* what;
        u16 flags;
        const PatternRect* cell;
        // (u, v) at strand i, node j.
        std::function<std::pair<double, double>(double i, double j)> uv;
    } cases[] = {
        {"whole texture: u across the strands, v along", 0, nullptr,
         [](double i, double j) {
             return std::pair{i / 2, j / 2};
         }},
        {"u along the nodes from 1 to 0, v across", 0x1000, nullptr,
         [](double i, double j) {
             return std::pair{1 - j / 2, i / 2};
         }},
        {"both swaps turn the texture 180 degrees", 0x300, nullptr,
         [](double i, double j) {
             return std::pair{1 - i / 2, 1 - j / 2};
         }},
        {"the pattern cell's rectangle", 0, &cell,
         [](double i, double j) {
             return std::pair{0.25 + 0.25 * i / 2, 0.5 * j / 2};
         }},
        {"the cell along the nodes", 0x1000, &cell,
         [](double i, double j) {
             return std::pair{0.5 - 0.25 * j / 2, 0.5 * i / 2};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.clear();
        begin(kTypeEyeDepth);
        particle.mPattern.mFlags = c.flags;
        grid(3, 3, [](u32 i, u32 j) {
            return Vector4{static_cast<f32>(j), static_cast<f32>(i), -5.0f, 0.0f};
        });
        build(c.cell);
        ASSERT_EQ(recorder.commandCount(), 4u);
        for (u32 q = 0; q < 4; ++q) {
            const u32 i = q / 2, j = q % 2 + 1;
            const u32 strands[4] = {i, i + 1, i, i + 1};
            const u32 nodes[4] = {j - 1, j - 1, j, j};
            for (u32 v = 0; v < 4; ++v) {
                const auto [u, w] = c.uv(strands[v], nodes[v]);
                const PolygonVertex got = vertex(q, v);
                EXPECT_EQ(got.u, static_cast<s16>(std::trunc(u * 4096))) << q << " " << v;
                EXPECT_EQ(got.v, static_cast<s16>(std::trunc(w * 4096))) << q << " " << v;
            }
        }
    }
}

// A UV-offset record inside the particle's record moves the whole texture to its interpolated
// offset; one that would end past the record is not read.
TEST(ClothStripUvOffset, AUvOffsetRecordInsideTheRecordMovesTheTextureAndOneOutsideIsIgnored) {
    RecordingBatch recorder;
    FixedView view(clothStripIdentity(), clothStripProjection(1024.0f));
    struct alignas(16) Record {
        ClothParticle particle;
        cParticleGenerator::TexScroll scroll;
    } record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    ClothParticle& p = record.particle;
    p.mHalfBits = ParticleRecord::kHalfBitsAllocated;
    p.mStrandCount = 2;
    p.mNodeCount = 2;
    record.scroll.mUv[p.previousHalf()][0] = 0.125f;
    record.scroll.mUv[p.previousHalf()][1] = 0.25f;
    record.scroll.mUv[p.currentHalf()][0] = 0.375f;
    record.scroll.mUv[p.currentHalf()][1] = 0.5f;
    p.mUvOffset = static_cast<u16>(reinterpret_cast<u8*>(&record.scroll) - reinterpret_cast<u8*>(&record));
    struct Case {
        const char* what;
        u32 stride;
        f32 ua, va;
    } cases[] = {
        {"inside: half-way between the halves, plus one", sizeof(Record), 0.25f, 0.375f},
        {"one byte short", sizeof(Record) - 1, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.clear();
        cPrim* batch = recorder.beginBatch(view.draw(), kTypeEyeDepth, 0x123456);
        std::vector<Vector4> work(12);
        for (u32 k = 0; k < 4; ++k)
            work[k] = {static_cast<f32>(k & 1u), static_cast<f32>(k >> 1), -5.0f, 0.0f};
        ClothDrawParams params;
        params.mFraction = 0.5f;
        params.mRecordStride = c.stride;
        buildClothStrip(view.draw(), *batch, p, work.data(), nullptr, params);
        ASSERT_EQ(recorder.commandCount(), 1u);
        const u32 first = recorder.vertexWord(0, 0, 4), last = recorder.vertexWord(0, 3, 4);
        EXPECT_EQ(static_cast<s16>(first & 0xFFFFu), static_cast<s16>(c.ua * 4096));
        EXPECT_EQ(static_cast<s16>(first >> 16), static_cast<s16>(c.va * 4096));
        EXPECT_EQ(static_cast<s16>(last & 0xFFFFu), static_cast<s16>((c.ua + 1.0f) * 4096));
        EXPECT_EQ(static_cast<s16>(last >> 16), static_cast<s16>((c.va + 1.0f) * 4096));
    }
}

TEST_F(ClothStripBuilderTest, AFlatGridHasTheCommonFaceNormalOnEveryTriangleAndEveryPoint) {
    // X along the nodes, Z across the strands, below the eye.
    grid(3, 4, [](u32 i, u32 j) {
        return Vector4{static_cast<f32>(j), 0.0f, -5.0f - static_cast<f32>(i), 0.0f};
    });
    std::vector<Vector4> vertices(12, Vector4{7.0f, -3.0f, 5.0f, 2.0f}), faces(12);
    calcGridNormals(work.data(), vertices.data(), faces.data(), 4, 2, 3);
    for (const std::vector<Vector4>* normals : {&faces, &vertices})
        for (const Vector4& n : *normals) {
            EXPECT_EQ(n.x, 0.0f);
            EXPECT_EQ(n.y, 1.0f);
            EXPECT_EQ(n.z, 0.0f);
            EXPECT_EQ(n.w, 0.0f);
        }
    // The strands laid out with z growing give the other side.
    grid(3, 4, [](u32 i, u32 j) { return Vector4{static_cast<f32>(j), 0.0f, static_cast<f32>(i), 0.0f}; });
    calcGridNormals(work.data(), vertices.data(), faces.data(), 4, 2, 3);
    for (const Vector4& n : faces)
        EXPECT_EQ(n.y, -1.0f);
    // Drawn, every vertex of every quad carries it.
    params.mNormals = 1;
    build();
    ASSERT_EQ(recorder.commandCount(), 6u);
    for (u32 q = 0; q < 6; ++q)
        for (u32 v = 0; v < 4; ++v) {
            const PolygonVertex got = vertex(q, v);
            EXPECT_EQ(got.mNormal[0], 128u) << q << " " << v;
            EXPECT_EQ(got.mNormal[1], 0u) << q << " " << v;
            EXPECT_EQ(got.mNormal[2], 128u) << q << " " << v;
        }
}

// A cloth folded along node 1: every point's normal is a unit vector on the side of each triangle
// it is a corner of, and the first point takes its one triangle's normal as it is.
TEST_F(ClothStripBuilderTest, APointsNormalIsAUnitVectorOnTheSideOfTheTrianglesItBelongsTo) {
    const f32 fold[4] = {0.0f, 1.0f, 0.0f, -0.5f};
    grid(3, 4, [&](u32 i, u32 j) {
        return Vector4{static_cast<f32>(j), fold[j], 0.7f * static_cast<f32>(i), 0.0f};
    });
    const u32 s = 3, n = 4;
    std::vector<Vector4> vertices(s * n, Vector4{7.0f, -3.0f, 5.0f, 2.0f}), faces(2 * (s - 1) * (n - 1));
    calcGridNormals(work.data(), vertices.data(), faces.data(), n, s - 1, n - 1);
    EXPECT_EQ(vertices[0].x, faces[0].x);
    EXPECT_EQ(vertices[0].y, faces[0].y);
    EXPECT_EQ(vertices[0].z, faces[0].z);
    auto dot = [](const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    for (const Vector4& v : vertices)
        EXPECT_NEAR(dot(v, v), 1.0f, 1e-5f);
    for (u32 i = 0; i + 1 < s; ++i)
        for (u32 j = 0; j + 1 < n; ++j) {
            const Vector4* cell = &faces[2 * (i * (n - 1) + j)];
            const u32 first[3] = {i * n + j, (i + 1) * n + j, i * n + j + 1};
            const u32 second[3] = {(i + 1) * n + j, i * n + j + 1, (i + 1) * n + j + 1};
            for (u32 k = 0; k < 3; ++k) {
                EXPECT_GT(dot(vertices[first[k]], cell[0]), 0.0f) << i << " " << j;
                EXPECT_GT(dot(vertices[second[k]], cell[1]), 0.0f) << i << " " << j;
            }
        }
}

// Normal, tangent and flip bytes of every vertex. Across the strands each node column has its own
// tangent; along them each strand's direction back to the previous node, which the earlier column
// of a cell takes from the newer cell.
TEST_F(ClothStripBuilderTest, WithNormalsEveryVertexCarriesItsOwnNormalTangentAndFlipCode) {
    params.mNormals = 1;
    particle.mFlipCode = 1;
    // Each strand runs along +X to node 1, then along +Z; the strands lie side by side along Y.
    auto at = [](u32 i, u32 j) {
        const f32 x = j == 0 ? 0.0f : 1.0f;
        const f32 z = j == 2 ? 1.0f : 0.0f;
        return Vector4{x, static_cast<f32>(i), z - 10.0f, 0.0f};
    };
    struct Case {
        const char* what;
        u16 flags;
        f32 sign;
        // The tangent of the vertex (quad q, corner v).
        Vector4 tangent[2][4];
    } cases[] = {
        {"across the strands",
         0,
         1.0f,
         {{{0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}},
          {{0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}}}},
        {"along the strands",
         0x1000,
         1.0f,
         {{{-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}},
          {{0, 0, -1, 0}, {0, 0, -1, 0}, {0, 0, -1, 0}, {0, 0, -1, 0}}}},
        {"along the strands, flipped",
         0x1000,
         -1.0f,
         {{{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}},
          {{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.clear();
        begin(kTypeEyeDepth);
        particle.mPattern.mFlags = c.flags;
        particle.mTangentSign = c.sign;
        grid(2, 3, at);
        build();
        ASSERT_EQ(recorder.commandCount(), 2u);
        const Vector4* normals = work.data() + 6;
        for (u32 q = 0; q < 2; ++q) {
            const u32 points[4] = {q, 3 + q, q + 1, 4 + q};
            for (u32 v = 0; v < 4; ++v) {
                const PolygonVertex got = vertex(q, v);
                const Vector4& n = normals[points[v]];
                EXPECT_EQ(got.mNormal[0], clothStripByte(n.x)) << q << " " << v;
                EXPECT_EQ(got.mNormal[1], clothStripByte(n.y)) << q << " " << v;
                EXPECT_EQ(got.mNormal[2], clothStripByte(n.z)) << q << " " << v;
                const Vector4& t = c.tangent[q][v];
                EXPECT_EQ(got.mTangent[0], clothStripByte(t.x)) << q << " " << v;
                EXPECT_EQ(got.mTangent[1], clothStripByte(t.y)) << q << " " << v;
                EXPECT_EQ(got.mTangent[2], clothStripByte(t.z)) << q << " " << v;
                EXPECT_EQ(got.mFlipCode, 129u);
            }
        }
    }
}

TEST_F(ClothStripBuilderTest, EveryVertexCarriesTheColourScalarVertexWordAndTextureIndex) {
    particle.mScalarA8[particle.previousHalf()] = 0x0100;
    particle.mScalarA8[particle.currentHalf()] = 0x0200;
    params.mFraction8 = 128;
    grid(2, 3, [](u32 i, u32 j) { return Vector4{static_cast<f32>(j), static_cast<f32>(i), -4.0f, 0.0f}; });
    build();
    ASSERT_EQ(recorder.commandCount(), 2u);
    for (u32 q = 0; q < 2; ++q) {
        EXPECT_EQ(recorder.command(q).mState, particle.mDrawKey[1]);
        for (u32 v = 0; v < 4; ++v) {
            const PolygonVertex got = vertex(q, v);
            EXPECT_EQ(got.mColor, 0x80102030u);
            EXPECT_EQ(got.mScalar, static_cast<s16>(0x0180 - 32768));
            EXPECT_EQ(got.mVertexWord, static_cast<s16>(0xABCD));
            EXPECT_EQ(got.mTextureIndex, 7u);
            // Without normals the normal, flip and tangent bytes stay clear.
            EXPECT_EQ(got.mNormal[0] | got.mNormal[1] | got.mNormal[2] | got.mFlipCode, 0u);
            EXPECT_EQ(got.mTangent[0] | got.mTangent[1] | got.mTangent[2], 0u);
        }
    }
}

// A packet depth of 0x7fff sorts every quad by its first vertex: a quad behind the sort plane is left
// out and the others are still drawn; a depth of 0x7fff or more is stored as 0x7ffe. A fixed packet
// depth draws them all at it.
TEST_F(ClothStripBuilderTest, APerQuadDepthBehindThePlaneDropsThatQuadAlone) {
    {
        FixedView far(clothStripIdentity(), clothStripProjection(100000.0f));
        cPrim* batch = recorder.beginBatch(far.draw(), kTypeEyeDepth, 0x123456);
        params.mPacketDepth = 0x7fff;
        const f32 zs[3] = {-32766.5f, -40000.0f, -123.0f};
        grid(2, 3, [&](u32 i, u32 j) {
            return Vector4{static_cast<f32>(j), static_cast<f32>(i), zs[j], 0.0f};
        });
        buildClothStrip(far.draw(), *batch, particle, work.data(), nullptr, params);
        ASSERT_EQ(recorder.commandCount(), 2u);
        EXPECT_EQ(depthOf(0), 32766u);
        EXPECT_EQ(depthOf(1), 0x7ffeu);
    }
    struct Case {
        const char* what;
        s32 packetDepth;
        std::vector<f32> firstX;
        std::vector<u32> depth;
    } cases[] = {
        {"per quad", 0x7fff, {0.0f, 2.0f}, {10, 7}},
        {"fixed", 321, {0.0f, 1.0f, 2.0f}, {321, 321, 321}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.clear();
        begin(kTypePlaneDepth);
        params.mPacketDepth = c.packetDepth;
        const f32 zs[4] = {-10.5f, 5.0f, -7.0f, -3.0f};
        grid(2, 4, [&](u32 i, u32 j) {
            return Vector4{static_cast<f32>(j), static_cast<f32>(i), zs[j], 0.0f};
        });
        build();
        ASSERT_EQ(recorder.commandCount(), c.firstX.size());
        for (u32 q = 0; q < c.firstX.size(); ++q) {
            EXPECT_EQ(position(q, 0).x, c.firstX[q]) << q;
            EXPECT_EQ(depthOf(q), c.depth[q]) << q;
        }
    }
}

TEST_F(ClothStripBuilderTest, AGridOfFewerThanTwoStrandsOrNodesDrawsNothing) {
    for (const auto& [s, n] : {std::pair<u32, u32>{1, 4}, {4, 1}}) {
        grid(2, 2, [](u32, u32) { return Vector4{0.0f, 0.0f, -5.0f, 0.0f}; });
        particle.mStrandCount = static_cast<u8>(s);
        particle.mNodeCount = static_cast<u8>(n);
        build();
        EXPECT_EQ(recorder.commandCount(), 0u) << s << " x " << n;
    }
}

} // namespace cloth_strip_test
