/*
 * Checks the flat grid a water unit builds for its surface, and the indexed draws recorded for
 * that grid or for a model used in its place. The mesh tests set the two division counts, let the
 * unit build, and read the vertex and index buffers back to compare them with values worked out
 * here. The draw tests record into a test context and inspect the index ranges, streams and
 * constants of the result. An axis with d divisions has d + 2 vertices and d + 1 cells, and nearly
 * every expected size follows from that. bandedStrip states the index order independently of the
 * unit, so the grid tests can compare whole strips.
 */
#include "engine/core/math/vector_math.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/prim/prim_model.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/scene/water/tests/water_test_support.h"
#include "engine/scene/water/water.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace water_mesh_test {

using water_test::bufferContents;

// A water unit on a device, its grid built as the first frame builds it (no resource manager, so
// no environment cube is asked for).
class WaterMeshTest : public GpuObjectTest {
protected:
    // Either setter may clamp its value, so the grid can end up smaller than the arguments; the
    // readers below therefore size themselves from the getters.
    void build(u32 divX, u32 divZ) {
        mWater.setMeshDivX(divX);
        mWater.setMeshDivZ(divZ);
        mWater.buildGridMesh();
    }
    // Needs an existing vertex buffer, so a test that expects none must not call it. Vertices come
    // row by row with x running fastest: vertex (row i, column j) is element i * (divX + 2) + j.
    std::vector<WaterGridVertex> vertices() {
        const u32 count = (mWater.getMeshDivX() + 2) * (mWater.getMeshDivZ() + 2);
        return bufferContents<WaterGridVertex>(mWater.mpVertexBuffer, count);
    }
    // One band takes two indices for each of its divX + 2 columns and two more for the step back,
    // which makes 2 * (divX + 3), and there are divZ + 1 bands. For 10 x 10 that is 2 * 13 * 11 =
    // 286.
    std::vector<u16> indices() {
        const u32 count = 2 * (mWater.getMeshDivX() + 3) * (mWater.getMeshDivZ() + 1);
        return bufferContents<u16>(mWater.mpIndexBuffer, count);
    }

    uWater mWater;
};

// The strip as the banding rule reads: every band of two rows zigzags top, bottom column by
// column, then steps from the bottom row's last vertex back to its first.
std::vector<u16> bandedStrip(u32 columns, u32 bands) {
    // The highest index is (bands + 1) * columns - 1 and must fit in 16 bits, or the casts below
    // would wrap. The largest case here, 256 columns and 255 bands, ends exactly at 65535.
    std::vector<u16> out;
    for (u32 band = 0; band < bands; ++band) {
        const u32 top = band * columns;
        const u32 bottom = top + columns;
        for (u32 c = 0; c < columns; ++c) {
            out.push_back(static_cast<u16>(top + c));
            out.push_back(static_cast<u16>(bottom + c));
        }
        // Repeating the last bottom vertex and then the first gives only zero-area triangles
        // between bands, so one strip can cover the grid. With 3 columns the first band is 0 3 1 4
        // 2 5, then 5 3, and the next begins 3 6: the triangles 2 5 5, 5 5 3, 5 3 3 and 3 3 6 each
        // repeat a vertex. The two extra indices also keep the band length even, so each band
        // starts with the same winding.
        out.push_back(static_cast<u16>(bottom + columns - 1));
        out.push_back(static_cast<u16>(bottom));
    }
    return out;
}

TEST_F(WaterMeshTest, TheDefaultGridSpansTheSquareWithItsTextureRange) {
    mWater.init();
    ASSERT_NE(mWater.mpVertexBuffer, nullptr);
    ASSERT_NE(mWater.mpIndexBuffer, nullptr);
    EXPECT_EQ(mWater.getMeshDivX(), 10u);
    // 144 vertices of 16 bytes are 2304 bytes, and 286 indices of 2 bytes are 572.
    EXPECT_EQ(mWater.mpVertexBuffer->mSize, 2304u);
    EXPECT_EQ(mWater.mpIndexBuffer->mSize, 572u);
    EXPECT_EQ(waterGridVertexCount(10, 10), 144u);
    EXPECT_EQ(waterGridIndexCount(10, 10), 286u);

    const std::vector<WaterGridVertex> v = vertices();
    ASSERT_EQ(v.size(), 144u);
    const WaterGridVertex& corner = v[11]; // row 0, column 11
    EXPECT_EQ(corner.x, 500.0f);
    EXPECT_EQ(corner.z, -500.0f);
    EXPECT_EQ(corner.u, 32767u);
    EXPECT_EQ(corner.v, 0u);
    for (u32 i = 0; i < 12; ++i)
        for (u32 j = 0; j < 12; ++j) {
            const WaterGridVertex& p = v[i * 12 + j];
            // Twelve vertices leave eleven intervals, hence the division by 11: j = 0 gives -500
            // and j = 11 gives 500. The reference is computed in double and narrowed last, so only
            // the unit's own rounding is left to the tolerance.
            ASSERT_FLOAT_EQ(p.x, static_cast<f32>(j * 1000.0 / 11.0 - 500.0)) << i << ", " << j;
            ASSERT_FLOAT_EQ(p.z, static_cast<f32>(i * 1000.0 / 11.0 - 500.0)) << i << ", " << j;
            ASSERT_EQ(p.y, 0.0f);
            // Integer division truncates, so column 1 must hold 2978 and not the 2979 that
            // rounding 2978.8 would give. Column 11 reaches 32767 exactly.
            ASSERT_EQ(p.u, j * 32767 / 11) << j;
            ASSERT_EQ(p.v, i * 32767 / 11) << i;
        }
}

TEST_F(WaterMeshTest, IndicesWalkTheBandsAsOneStrip) {
    // The two smallest grids, written out.
    build(1, 1);
    EXPECT_EQ(indices(), (std::vector<u16>{0, 3, 1, 4, 2, 5, 5, 3, 3, 6, 4, 7, 5, 8, 8, 6}));
    build(0, 0);
    EXPECT_EQ(indices(), (std::vector<u16>{0, 2, 1, 3, 3, 2}));

    struct Case {
        // Unequal pairs matter here: with divX equal to divZ, swapped row and column counts would
        // go unnoticed.
        u32 divX, divZ;
    };
    // Square, wide, deep and the largest grid the indices reach.
    const Case cases[] = {{10, 10}, {5, 0}, {0, 5}, {7, 3}, {254, 254}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.divX << " x " << c.divZ);
        build(c.divX, c.divZ);
        ASSERT_NE(mWater.mpIndexBuffer, nullptr);
        // Two indices a column at two bytes each give the factor 4. For 7 x 3 this is 4 * 10 * 4 =
        // 160 bytes, and the vertices take 16 * 9 * 5 = 720.
        EXPECT_EQ(mWater.mpIndexBuffer->mSize, 4u * (c.divX + 3) * (c.divZ + 1));
        EXPECT_EQ(mWater.mpVertexBuffer->mSize, 16u * (c.divX + 2) * (c.divZ + 2));
        const std::vector<u16> strip = indices();
        EXPECT_EQ(strip, bandedStrip(c.divX + 2, c.divZ + 1));
        // The strip has to reach the last vertex of the grid. At 254 x 254 that is 65535, the top
        // of the 16-bit range, so a grid one row larger could no longer be indexed.
        EXPECT_EQ(*std::max_element(strip.begin(), strip.end()), (c.divX + 2) * (c.divZ + 2) - 1);
    }
}

TEST_F(WaterMeshTest, OneCellIsAQuadOverTheWholeSquare) {
    // Zero divisions still leave one cell, since a division is an inner line and the two border
    // lines are there regardless.
    build(0, 0);
    const std::vector<WaterGridVertex> v = vertices();
    ASSERT_EQ(v.size(), 4u);
    struct Corner {
        f32 x, z;
        u16 u, v;
    };
    // The corners are in buffer order, x before z, so the second entry differs from the first in x
    // and u only.
    const Corner expected[4] = {
        {-500, -500, 0, 0}, {500, -500, 32767, 0}, {-500, 500, 0, 32767}, {500, 500, 32767, 32767}};
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(v[k].x, expected[k].x) << k;
        EXPECT_EQ(v[k].z, expected[k].z) << k;
        EXPECT_EQ(v[k].u, expected[k].u) << k;
        EXPECT_EQ(v[k].v, expected[k].v) << k;
    }
}

TEST_F(WaterMeshTest, DivisionsAreClampedWhereSixteenBitIndicesReachEveryVertex) {
    struct Case {
        u32 set, kept;
    };
    // 255 is the first value that has to be cut, as 257 vertices a side make 66049, more than 16
    // bits can number. 0xFFFFFFFF tests that the clamp comes before any addition: in 32 bits,
    // adding 2 to it would wrap round to 1 and look like a tiny grid.
    const Case cases[] = {{300, 254}, {255, 254}, {254, 254}, {0xFFFFFFFFu, 254}, {3, 3}};
    for (const Case& c : cases) {
        mWater.setMeshDivX(c.set);
        mWater.setMeshDivZ(c.set);
        EXPECT_EQ(mWater.getMeshDivX(), c.kept) << c.set;
        EXPECT_EQ(mWater.getMeshDivZ(), c.kept) << c.set;
        EXPECT_LE(waterGridVertexCount(mWater.getMeshDivX(), mWater.getMeshDivZ()), 65536u) << c.set;
        // Nothing in this test asks for a build, so the setters themselves must leave a grid
        // behind.
        ASSERT_NE(mWater.mpVertexBuffer, nullptr) << c.set;
    }
    // Past the clamp the products leave 32 bits; the counts stay exact.
    EXPECT_EQ(waterGridVertexCount(65535, 65535), 65537ull * 65537ull);
    // The index count is 2 * (divX + 3) * (divZ + 1), here slightly above 2 to the 63rd. It still
    // fits an unsigned 64-bit value, but not a signed one.
    EXPECT_EQ(waterGridIndexCount(0x7FFFFFFFu, 0x7FFFFFFFu), 2ull * 0x80000002ull * 0x80000000ull);
}

TEST_F(WaterMeshTest, AModelTakesThePlaceOfTheGridUntilItIsCleared) {
    rModel model; // no resource manager: its reference is not counted
    mWater.init();
    mWater.setModel(&model);
    EXPECT_EQ(mWater.getModel(), &model);
    EXPECT_EQ(mWater.mpVertexBuffer, nullptr);
    EXPECT_EQ(mWater.mpIndexBuffer, nullptr);
    // Divisions set meanwhile are kept for the grid to come.
    mWater.setMeshDivX(3);
    EXPECT_EQ(mWater.mpVertexBuffer, nullptr);
    // Clearing the model builds the grid again at once. It has 5 columns from the 3 divisions set
    // above and 12 rows from the default 10, which is 11 bands. The unit outlives the local model,
    // so the pointer must be cleared before this test returns.
    mWater.setModel(nullptr);
    ASSERT_NE(mWater.mpVertexBuffer, nullptr);
    EXPECT_EQ(mWater.mpVertexBuffer->mSize, 16u * 5 * 12);
    EXPECT_EQ(indices(), bandedStrip(5, 11));
}

// The recorded indexed draws of a context, in recording order.
std::vector<const DrawIndexedRecord*> indexedDraws(const cDraw& ctx) {
    std::vector<const DrawIndexedRecord*> out;
    // Looks only at the commands the context lists directly; a draw inside a branch record would
    // not be found. The pointers lead into the recorder's memory and are not copies.
    for (u32 k = 0; k < ctx.mTagNum; ++k)
        if (TestDrawSource::typeOf(ctx, k) == DrawCommandType::IndexedDraw)
            out.push_back(&TestDrawSource::commandOf<DrawIndexedRecord>(ctx, k));
    return out;
}

// Adds a recorder to the mesh fixture. A test may replace mContext to start with an empty
// recording, and d() then follows to the new one, but the technique has to be set again on each
// new context.
class WaterSurfaceDrawTest : public WaterMeshTest {
protected:
    WaterSurfaceDrawTest() {
        // Objects are looked up by the low 12 bits of their handle, so the name and the input
        // layout are both registered under the masked value. This is done before the context is
        // created.
        mSource.nameHandle(WaterParam::kSurfaceLayout & 0xFFFu, WaterParam::kSurfaceLayout);
        mSource.setInputLayout(WaterParam::kSurfaceLayout & 0xFFFu);
        mContext = std::make_unique<TestDrawContext>();
        d().setTechnique(DrawParam::kUtilityTechnique, 0);
    }
    cDraw& d() { return *mContext->draw; }

    // Declared ahead of mContext, so it is constructed first and destroyed after it.
    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext;
};

TEST_F(WaterSurfaceDrawTest, TheGridIsOneIndexedStripOfItsOwnBuffers) {
    mWater.init();
    mWater.drawSurfaceMesh(&d());
    const std::vector<const DrawIndexedRecord*> draws = indexedDraws(d());
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->indexCount, 286u);
    EXPECT_EQ(draws[0]->firstIndex, 0u);
    EXPECT_EQ(draws[0]->baseVertex, 0u);
    const DrawStreamRecord& stream = *draws[0]->records.stream;
    EXPECT_EQ(stream.vertexBuffers[0], mWater.mpVertexBuffer);
    EXPECT_EQ(stream.strides[0], 16u);
    EXPECT_EQ(stream.offsets[0], 0u);
    EXPECT_EQ(stream.indexBuffer, mWater.mpIndexBuffer);

    // A mesh that could not be built is never drawn.
    mContext = std::make_unique<TestDrawContext>();
    d().setTechnique(DrawParam::kUtilityTechnique, 0);
    // This unit has had neither init nor a setter called, so it holds no buffers. The draw must
    // return without recording instead of passing null streams on.
    uWater unbuilt;
    unbuilt.drawSurfaceMesh(&d());
    EXPECT_TRUE(indexedDraws(d()).empty());
}

// Part records written field by field, with the buffers they name.
class FakeParts final : public PrimGeometrySource {
public:
    struct Part {
        u32 material; // the whole material word
        u8 stride, topology;
        u32 offset, layout, start, count, base;
    };
    // Records start zeroed and are written at the byte positions PrimPartRecord gives, so the code
    // under test decodes them as it would a loaded model. memcpy is used because a field need not
    // be aligned inside the byte array.
    explicit FakeParts(std::initializer_list<Part> parts)
        : mRecords(parts.size() * PrimPartRecord::kBytes, 0) {
        u32 i = 0;
        for (const Part& p : parts) {
            u8* r = mRecords.data() + i++ * PrimPartRecord::kBytes;
            auto put = [&](u32 at, u32 value) { std::memcpy(r + at, &value, 4); };
            put(PrimPartRecord::kMaterialWord, p.material);
            r[PrimPartRecord::kStrideByte] = p.stride;
            r[PrimPartRecord::kTopologyByte] = p.topology;
            put(PrimPartRecord::kVertexOffset, p.offset);
            put(PrimPartRecord::kLayout, p.layout);
            put(PrimPartRecord::kStartIndex, p.start);
            put(PrimPartRecord::kIndexCount, p.count);
            put(PrimPartRecord::kBaseVertex, p.base);
        }
    }
    // The interface returns mutable pointers from const methods, which is why the const is cast
    // away. The test declares its model const, so nothing may write through them; they serve as
    // addresses to compare.
    nDraw::IndexBuffer* indexBuffer() const override { return const_cast<nDraw::IndexBuffer*>(&mIndices); }
    nDraw::VertexBuffer* vertexBuffer() const override {
        return const_cast<nDraw::VertexBuffer*>(&mVertices);
    }
    u32 partCount() const override { return static_cast<u32>(mRecords.size() / PrimPartRecord::kBytes); }
    const u8* partRecord(u32 index) const override {
        // An index past the last record gives null instead of an address beyond the array.
        return index < partCount() ? mRecords.data() + index * PrimPartRecord::kBytes : nullptr;
    }
    // With no material objects to compare, the runs can only be told apart by the material word in
    // each record.
    nDraw::Material* materialOf(u32) const override { return nullptr; }

    std::vector<u8> mRecords;
    nDraw::IndexBuffer mIndices;
    nDraw::VertexBuffer mVertices;
};

TEST_F(WaterSurfaceDrawTest, AModelSurfaceDrawsItsPartsInRunsOfOneMaterial) {
    constexpr u32 kLayoutA = 0x123450C8, kLayoutB = 0x6789A0C9; // package indices 200 and 201
    for (u32 layout : {kLayoutA, kLayoutB}) {
        mSource.nameHandle(layout & 0xFFFu, layout);
        mSource.setInputLayout(layout & 0xFFFu);
    }
    constexpr u8 kStrip = 4, kList = 3, kDepthOnly = 0x80;
    // Material 1 twice (bits outside 12-23 do not count), a depth-only part of material 2 that
    // starts no run, then material 2 whose run takes in a flagged part after its first.
    const FakeParts model{{0xF0001005u, 32, kStrip, 0, kLayoutA, 0, 6, 0},
                          {0x00001FFFu, 48, kList, 96, kLayoutB, 6, 3, 2},
                          {0x00002000u, 20, kList | kDepthOnly, 0, kLayoutB, 9, 3, 0},
                          {0x00002000u, 20, kList, 64, kLayoutB, 12, 9, 4},
                          {0x00002000u, 20, kList | kDepthOnly, 0, kLayoutA, 21, 6, 5}};
    Matrix44 world = identityMatrix();
    // Both values sit off the diagonal, where a missing transpose would show: m[3][0] must arrive
    // at element 3 and m[1][2] at element 9, while an untransposed copy would put them at 12 and
    // 6.
    world.m[3][0] = 7.0f;
    world.m[1][2] = 0.5f;
    drawWaterModelSurface(&d(), model, world);

    struct Expected {
        u32 start, count, base;
        u8 stride;
        u32 offset;
    };
    // The run's first part sets the stream for all of it.
    const Expected expected[] = {{0, 6, 0, 32, 0}, {6, 3, 2, 32, 0}, {12, 9, 4, 20, 64}, {21, 6, 5, 20, 64}};
    const std::vector<const DrawIndexedRecord*> draws = indexedDraws(d());
    ASSERT_EQ(draws.size(), std::size(expected));
    for (u32 k = 0; k < draws.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(draws[k]->firstIndex, expected[k].start);
        EXPECT_EQ(draws[k]->indexCount, expected[k].count);
        EXPECT_EQ(draws[k]->baseVertex, expected[k].base);
        EXPECT_EQ(draws[k]->records.stream->strides[0], expected[k].stride);
        EXPECT_EQ(draws[k]->records.stream->offsets[0], expected[k].offset);
        EXPECT_EQ(draws[k]->records.stream->indexBuffer, &model.mIndices);
    }
    // Row r holds column r of the world matrix, its translation last.
    const auto* rows = reinterpret_cast<const f32*>(d().param(WaterParam::kWorldRows).value);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows[0], 1.0f);
    EXPECT_EQ(rows[3], 7.0f);
    EXPECT_EQ(rows[9], 0.5f);
    EXPECT_EQ(rows[10], 1.0f);
    EXPECT_EQ(rows[11], 0.0f);
}

} // namespace water_mesh_test
