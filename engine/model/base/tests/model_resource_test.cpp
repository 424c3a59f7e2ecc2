/*
 * Builds model files in memory, loads them through an in-memory stream into an rModel and compares
 * the resulting fields, buffers and batches with values worked out by hand. One hand-made file
 * exists both as raw bytes and as a builder description, and the two are compared byte for byte,
 * so a change to the builder or to the raw file shows up before the load results are read. The
 * refusal tests start from a small triangle model, break one thing at a time, and check both the
 * logged reason and that the model holds nothing afterwards. The fixture keeps the draw source,
 * the null material and the current model; loading comes first, and a test calls postLoad or
 * bindMaterials itself when it looks at materials.
 */
#include "engine/model/base/model_resource.h"

#include "engine/model/base/tests/material_file_fixture.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"

#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_resource.h"
#include "tests/fixtures/model/hand_made_mod.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using model_fixtures::ModBounds;
using model_fixtures::ModFileBuilder;
using model_fixtures::ModJoint;
using model_fixtures::ModPrimitiveSpec;
using model_fixtures::putU16;
using model_fixtures::putU32;

namespace {

// The hand-made file (tests/fixtures/model/hand_made_mod.cpp) described to the builder.
ModFileBuilder handMadeDescription() {
    // The values are chosen to differ from one another so that a swapped field or a wrong offset
    // gives a visible mismatch. Changing one here means changing the raw hand-made file and the
    // load test's expectations with it.
    ModFileBuilder m;
    m.sphere[0] = 1.0f, m.sphere[1] = 2.0f, m.sphere[2] = 3.0f, m.sphere[3] = 4.0f;
    // The extremes lie on different axes: the largest maximum is 7 on z and the smallest minimum
    // is -5 on y. The position range of 12 can therefore come out right only if it is taken across
    // axes, not within one.
    m.boxMin[0] = -2.0f, m.boxMin[1] = -5.0f, m.boxMin[2] = -1.0f;
    m.boxMax[0] = 3.0f, m.boxMax[1] = 1.0f, m.boxMax[2] = 7.0f;
    m.lodMiddle = 250, m.lodLow = 900;
    m.spareWords[0] = 0xAAAA0001, m.spareWords[1] = 0xBBBB0002;
    m.vertexNum = 4, m.polygonNum = 2;
    ModJoint root, child;
    // Joint numbers 7 and 3 differ from the joints' indices 0 and 1, and run in descending order,
    // so a lookup that mixes up number and index fails. Parent and mirror are indices, not
    // numbers: the child's parent 0 is the joint numbered 7.
    root.no = 7, root.mirror = 1, root.radius = 0.5f, root.length = 1.5f, root.offset[1] = 1.0f;
    child.no = 3, child.parent = 0, child.mirror = 0, child.radius = 0.25f, child.length = 2.5f,
    child.offset[2] = 2.0f;
    // Each of the four matrices gets its own hundred, and the element's position is the remainder,
    // so a value tells where it came from. For example 215 is element 15, row 3 column 3, of the
    // root's inverse bind matrix.
    for (u32 k = 0; k < 16; ++k) {
        root.rest.m[k / 4][k % 4] = static_cast<f32>(k);
        child.rest.m[k / 4][k % 4] = static_cast<f32>(100 + k);
        root.invBind.m[k / 4][k % 4] = static_cast<f32>(200 + k);
        child.invBind.m[k / 4][k % 4] = static_cast<f32>(300 + k);
    }
    m.joints = {root, child};
    m.parts = {12};
    m.materials = {"skin"};
    // Makes a bounds record that can be recognised by its number: r goes into the sphere's first
    // value, and r % 2 keeps the joint index below the joint count of 2. The 28 floats that follow
    // count up from 0 across min, max, box matrix and extent, so k = 23 lands in obb.m[3][3] and k
    // = 27 in extent[3].
    auto bounds = [](u32 r) {
        ModBounds b;
        b.joint = r % 2;
        b.sphere[0] = static_cast<f32>(r), b.sphere[3] = 1.0f;
        f32* rest[] = {b.min, b.max};
        for (u32 k = 0; k < 28; ++k) {
            const f32 v = static_cast<f32>(k);
            if (k < 8)
                rest[k / 4][k % 4] = v;
            else if (k < 24)
                b.obb.m[(k - 8) / 4][(k - 8) % 4] = v;
            else
                b.extent[k - 24] = v;
        }
        return b;
    };
    ModPrimitiveSpec p0;
    // The shift binds before the OR, so stateLow is 5 | 16 = 21. The load test reads it back as
    // enabled, sorting by bounds, and skin kind 2, the value placed at bit 3.
    p0.drawKind = 0x11, p0.partsNo = 12, p0.lodMask = 7, p0.stateLow = 0x5 | 2 << 3, p0.sortBias = 6;
    p0.stride = 16, p0.vertexFormat = 5, p0.technique = 0x12345000, p0.indexCount = 3;
    // Stand out as junk on purpose: the loader has to work out the batch number and the bounds
    // link itself, and the load test would see these words if it kept them.
    p0.batchInFile = 0x7777, p0.boundsPointerInFile = 0xDEADBEEF;
    p0.bounds = {bounds(0), bounds(1)};
    ModPrimitiveSpec p1;
    p1.drawKind = 0x4, p1.partsNo = 40, p1.lodMask = 2, p1.stride = 16, p1.vertexFormat = 5;
    // Indices 3 to 5 hold 0, 1, 2, and the base vertex of 1 moves them to vertices 1 to 3. Vertex
    // 3 is the last of the four, so this primitive reaches exactly to the end of the vertex data.
    p1.technique = 0x12345000, p1.firstIndex = 3, p1.indexCount = 3, p1.baseVertex = 1;
    p1.bounds = {bounds(2), bounds(3), bounds(4)};
    m.primitives = {p0, p1};
    // Sixteen floats of 4 bytes make 64 bytes, which is four vertices at the stride of 16. The
    // last float, 15, starts at byte 60, where the load test reads it.
    for (u32 v = 0; v < 16; ++v) {
        const f32 x = static_cast<f32>(v);
        const auto* p = reinterpret_cast<const u8*>(&x);
        m.vertices.insert(m.vertices.end(), p, p + 4);
    }
    m.indices = {0, 1, 2, 0, 1, 2};
    model_fixtures::ModGpuUpdateSpec gpu;
    // There is one primitive value for each of the two primitives. The streams differ in length
    // and in their high digit, A0 to AF for normals and C0 to C7 for positions, so exchanged
    // streams would be noticed.
    gpu.width = 8, gpu.height = 4, gpu.primitiveValues = {0x51, 0x52};
    for (u32 k = 0; k < 16; ++k)
        gpu.normalStream.push_back(static_cast<u8>(0xA0 + k));
    for (u32 k = 0; k < 8; ++k)
        gpu.positionStream.push_back(static_cast<u8>(0xC0 + k));
    m.gpuUpdate = gpu;
    return m;
}

// Everything a refused or unloaded model must not hold.
void expectEmpty(const rModel& model) {
    // Checks pointers, counts and the joint table separately, because a null array with a count
    // left over would still lead a caller into reading it.
    EXPECT_EQ(model.mpJointInfo, nullptr);
    EXPECT_EQ(model.mpJointMatrix, nullptr);
    EXPECT_EQ(model.mpPrimitive, nullptr);
    EXPECT_EQ(model.mpPrimitiveBounds, nullptr);
    EXPECT_EQ(model.mpParts, nullptr);
    EXPECT_EQ(model.mpMaterialName, nullptr);
    EXPECT_EQ(model.mpMaterial, nullptr);
    EXPECT_EQ(model.mpVertexBuffer, nullptr);
    EXPECT_EQ(model.mpIndexBuffer, nullptr);
    EXPECT_EQ(model.mpNormalUpdateBuffer, nullptr);
    EXPECT_EQ(model.mpPositionUpdateBuffer, nullptr);
    EXPECT_EQ(model.mpGpuUpdatePrimData, nullptr);
    EXPECT_EQ(model.partRecord(0), nullptr);
    // The counts are unsigned, so a single leftover one makes the sum non-zero; negative and
    // positive values can't cancel out.
    EXPECT_EQ(model.mJointNum + model.mPrimitiveNum + model.mMaterialNum + model.mPartsNum + model.mGpuUpdate,
              0u);
    // 255 is the table's mark for a number that no joint has, so an empty model maps all numbers
    // to it.
    for (u8 entry : model.mJointNoTable)
        ASSERT_EQ(entry, 255);
}

// Supplies a draw source with the test package named on it, and one model at a time. Members are
// destroyed in reverse order of declaration, so the model goes first, while the null material and
// the source it may refer to still exist. Keep `model` last.
class ModelResourceTest : public GpuObjectTest {
protected:
    ModelResourceTest() { model_test::nameTestPackage(source, nullMaterial); }

    // Puts a new rModel in place of the previous one, so nothing carries over between loads in a
    // loop. A refused model stays in `model` for the caller to inspect. The stream lives only for
    // this call, and postLoad is left to the test. The const_cast is there because the stream
    // takes a plain pointer; it is opened for reading.
    bool load(const std::vector<u8>& bytes) {
        model = std::make_unique<rModel>();
        DvMemoryStream stream(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                              DvMemoryStream::kModeReadable);
        return model->load(&stream);
    }

    // Copies the buffer out between lock and unlock, so the caller's comparison does not hold the
    // lock. A failed lock gives an empty vector, which then shows as a size or content mismatch in
    // the test.
    std::vector<u8> contents(nDraw::VertexBuffer* buffer) {
        std::vector<u8> out;
        if (u8* p = buffer->lock(0)) {
            out.assign(p, p + buffer->mSize);
            buffer->unlock();
        }
        return out;
    }

    TestDrawSource source;
    mrltest::Held<nDraw::MaterialNull> nullMaterial;
    std::unique_ptr<rModel> model;
};

// Ties the builder to a file written without it. Otherwise a layout mistake shared by builder and
// loader could pass the other tests.
TEST_F(ModelResourceTest, TheBuilderWritesTheHandMadeFileByteForByte) {
    const std::vector<u8> built = handMadeDescription().build().bytes;
    const std::vector<u8> hand = model_fixtures::handMadeModFile();
    // The sizes must agree before the loop, since it indexes the built bytes by the hand-made
    // file's length.
    ASSERT_EQ(built.size(), hand.size());
    for (size_t i = 0; i < hand.size(); ++i)
        ASSERT_EQ(built[i], hand[i]) << "byte 0x" << std::hex << i;
}

TEST_F(ModelResourceTest, TheHandMadeFileLoadsIntoItsRecords) {
    ASSERT_TRUE(load(model_fixtures::handMadeModFile()));
    const rModel& m = *model;
    EXPECT_EQ(m.mJointNum, 2u);
    EXPECT_EQ(m.mPrimitiveNum, 2u);
    EXPECT_EQ(m.mMaterialNum, 1u);
    EXPECT_EQ(m.mPartsNum, 1u);
    EXPECT_EQ(m.mVertexNum, 4u);
    EXPECT_EQ(m.mIndexNum, 6u);
    EXPECT_EQ(m.mPolygonNum, 2u);
    EXPECT_EQ(m.mVertexBufferSize, 64u);
    EXPECT_EQ(m.mBoundingSphere.w, 4.0f);
    EXPECT_EQ(m.mBoundingBoxMin.y, -5.0f);
    EXPECT_EQ(m.mBoundingBoxMax.z, 7.0f);
    EXPECT_EQ(m.mBoundingBoxMax.w, 0.0f);
    EXPECT_EQ(m.mLODDist[0], 250);
    EXPECT_EQ(m.mLODDist[1], 900);
    EXPECT_EQ(m.mSpareWords[1], 0xBBBB0002u);
    // Jointed: range from the largest maximum (7) to the smallest minimum (-5).
    EXPECT_EQ(m.mPosRange, 12.0f);
    // The origin is the box minimum axis by axis, unlike the range, which is one number for all
    // three axes.
    EXPECT_EQ(m.mPosOrigin.x, -2.0f);
    EXPECT_EQ(m.mPosOrigin.y, -5.0f);
    EXPECT_EQ(m.mPosOrigin.z, -1.0f);

    EXPECT_EQ(m.mpJointInfo[0].mNo, 7);
    EXPECT_EQ(m.mpJointInfo[0].mParent, 255);
    EXPECT_EQ(m.mpJointInfo[0].mMirror, 1);
    EXPECT_EQ(m.mpJointInfo[1].mParent, 0);
    EXPECT_EQ(m.mpJointInfo[1].mLength, 2.5f);
    EXPECT_EQ(m.mpJointInfo[1].mOffset[2], 2.0f);
    EXPECT_EQ(m.mpJointMatrix[1].m[0][0], 100.0f);
    EXPECT_EQ(m.mpInvBindMatrix[0].m[3][3], 215.0f);
    // The table goes from joint number to index: 7 to 0 and 3 to 1. Number 0 belongs to no joint
    // although index 0 exists, so it gives 255.
    EXPECT_EQ(m.mJointNoTable[7], 0);
    EXPECT_EQ(m.mJointNoTable[3], 1);
    EXPECT_EQ(m.mJointNoTable[0], 255);
    EXPECT_EQ(m.mpParts[0].mPartsNo, 12u);
    EXPECT_STREQ(m.mpMaterialName[0].mName, "skin");

    const rModel::Primitive& p0 = m.mpPrimitive[0];
    EXPECT_EQ(p0.mDrawKind, 0x11u);
    EXPECT_EQ(p0.mPartsNo, 12);
    EXPECT_EQ(p0.mLodMask, 7);
    EXPECT_TRUE(p0.isEnabled());
    EXPECT_TRUE(p0.sortsByBounds());
    EXPECT_EQ(p0.mSkinKind, 2);
    EXPECT_EQ(p0.mSortBias, 6);
    EXPECT_EQ(p0.mStride, 16);
    EXPECT_EQ(p0.mVertexFormat, 5);
    EXPECT_EQ(p0.mIndexCount, 3u);
    // No shader system holds the technique: its reference becomes 0.
    EXPECT_EQ(p0.mTechnique, 0u);
    const rModel::Primitive& p1 = m.mpPrimitive[1];
    EXPECT_FALSE(p1.sortsByBounds());
    EXPECT_EQ(p1.mBaseVertex, 1u);
    EXPECT_EQ(p1.mFirstIndex, 3u);
    // The file's batch and bounds words are replaced. Same technique, vertex base, material,
    // format and stride: one batch.
    EXPECT_EQ(p0.mBatchNo, 1);
    EXPECT_EQ(p1.mBatchNo, 1);
    // The bounds of all primitives lie in one array in primitive order: two for p0 and three for
    // p1, so p1's begin at record 2. Record 3 names joint 3 % 2 = 1.
    ASSERT_EQ(m.mPrimitiveBoundsNum, 5u);
    EXPECT_EQ(m.boundsOf(p0), &m.mpPrimitiveBounds[0]);
    EXPECT_EQ(m.boundsOf(p1), &m.mpPrimitiveBounds[2]);
    EXPECT_EQ(m.boundsOf(p1)->mSphere[0], 2.0f);
    EXPECT_EQ(m.mpPrimitiveBounds[3].mJointNo, 1u);
    EXPECT_EQ(m.mpPrimitiveBounds[4].mSphere[0], 4.0f);
    EXPECT_EQ(m.mpPrimitiveBounds[4].mObb.m[3][3], 23.0f);
    EXPECT_EQ(m.mpPrimitiveBounds[4].mExtent[3], 27.0f);
    EXPECT_EQ(m.findPrimitiveByPartsNo(40), 1u);
    EXPECT_EQ(m.findPrimitiveByPartsNo(12), 0u);
    // An unknown part number also gives 0, the same answer as a match on the first primitive, so
    // the result alone can't tell a caller that the part exists.
    EXPECT_EQ(m.findPrimitiveByPartsNo(99), 0u);

    ASSERT_NE(m.mpVertexBuffer, nullptr);
    const std::vector<u8> vertices = contents(m.mpVertexBuffer);
    ASSERT_EQ(vertices.size(), 64u);
    f32 last;
    // Copied with memcpy because the buffer's bytes carry no alignment or type for an f32 read.
    std::memcpy(&last, &vertices[60], 4);
    EXPECT_EQ(last, 15.0f);
    ASSERT_NE(m.mpIndexBuffer, nullptr);
    // Six indices of two bytes each.
    EXPECT_EQ(m.mpIndexBuffer->mSize, 12u);
    EXPECT_EQ(m.mGpuUpdate, 1u);
    EXPECT_EQ(m.getGpuUpdateWidth(), 8);
    EXPECT_EQ(m.getGpuUpdateHeight(), 4);
    EXPECT_EQ(m.mpGpuUpdatePrimData[1], 0x52u);
    ASSERT_NE(m.mpNormalUpdateBuffer, nullptr);
    ASSERT_NE(m.mpPositionUpdateBuffer, nullptr);
    EXPECT_EQ(contents(m.mpNormalUpdateBuffer).at(15), 0xAF);
    EXPECT_EQ(contents(m.mpPositionUpdateBuffer),
              std::vector<u8>({0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7}));
}

TEST_F(ModelResourceTest, AFileWithEverySectionLoads) {
    ASSERT_TRUE(load(ModFileBuilder::everySection().build().bytes));
    ASSERT_TRUE(model->postLoad());
    const rModel& m = *model;
    EXPECT_EQ(m.mJointNum, 6u);
    // The sixth joint carries number 25, so here too the table entry differs from its own
    // position.
    EXPECT_EQ(m.mJointNoTable[25], 5);
    EXPECT_EQ(m.mpJointInfo[5].mParent, 2);
    EXPECT_EQ(m.mPartsNum, 3u);
    EXPECT_EQ(m.mpParts[2].mPartsNo, 40u);
    EXPECT_EQ(m.mMaterialNum, 6u);
    // Bounds counts 0, 1, 2 and 3: first records 0 (none taken), 0, 1 and 3.
    const u32 first[] = {0, 0, 1, 3};
    for (u32 p = 0; p < 4; ++p) {
        EXPECT_EQ(m.mpPrimitive[p].mFirstBounds, first[p]) << p;
        // Batches count from 1, not 0. Neighbours that differ in material can't share one, so four
        // primitives give batches 1 to 4.
        EXPECT_EQ(m.mpPrimitive[p].mBatchNo, p + 1) << p; // materials all differ
    }
    // Primitive 0 has no bounds, yet its first record reads 0, which is also the first record of
    // primitive 1. The null result keeps a caller from taking that neighbour's bounds as its own.
    EXPECT_EQ(m.boundsOf(m.mpPrimitive[0]), nullptr);
    EXPECT_EQ(m.boundsOf(m.mpPrimitive[3]), &m.mpPrimitiveBounds[3]);
    EXPECT_EQ(m.getGpuUpdateWidth(), 16);
    EXPECT_EQ(m.mpGpuUpdatePrimData[3], 4u);
    EXPECT_EQ(m.mpPositionUpdateBuffer->mSize, 16u);
}

TEST_F(ModelResourceTest, EachPrimitiveIsAPartRecordForPartDraws) {
    ASSERT_TRUE(load(model_fixtures::handMadeModFile()));
    // Goes through the geometry source interface, as a part draw sees the model, so that the
    // record's words are checked against the layout PrimPartRecord gives rather than against the
    // Primitive fields.
    const PrimGeometrySource& source = *model;
    ASSERT_EQ(source.partCount(), 2u);
    // Valid part indices are 0 and 1; an index equal to the count gives null.
    EXPECT_EQ(source.partRecord(2), nullptr);
    const u8* record = source.partRecord(1);
    ASSERT_NE(record, nullptr);
    namespace R = PrimPartRecord;
    // The shift binds before the mask, so this takes the 12 bits starting at bit 12, which hold
    // the material index, here 0.
    EXPECT_EQ(R::word(record, R::kMaterialWord) >> 12 & 0xFFFu, 0u);
    EXPECT_EQ(record[R::kStrideByte], 16);
    EXPECT_EQ(record[R::kTopologyByte], static_cast<u8>(DrawTopology::TriangleList));
    EXPECT_EQ(R::word(record, R::kStartIndex), 3u);
    EXPECT_EQ(R::word(record, R::kIndexCount), 3u);
    EXPECT_EQ(R::word(record, R::kBaseVertex), 1u);
    // No shader package: the vertex format names no layout.
    EXPECT_EQ(R::word(record, R::kLayout), 0u);
    EXPECT_EQ(source.vertexBuffer(), model->mpVertexBuffer);
    EXPECT_EQ(source.indexBuffer(), model->mpIndexBuffer);
}

TEST_F(ModelResourceTest, NeighboursWithTheSameDrawStateShareABatch) {
    // Each field of the draw state, changed on the third and fourth primitives: A A B B A.
    struct Case {
        const char* field;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(ModPrimitiveSpec&);
    } const cases[] = {
        {"technique", [](ModPrimitiveSpec& p) { p.technique = 0x99999000; }},
        {"vertex offset", [](ModPrimitiveSpec& p) { p.vertexBase = 16; }},
        {"material", [](ModPrimitiveSpec& p) { p.material = 1; }},
        {"vertex format", [](ModPrimitiveSpec& p) { p.vertexFormat = 9; }},
        {"stride", [](ModPrimitiveSpec& p) { p.stride = 8; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        ModFileBuilder b = ModFileBuilder::triangle();
        // The material case uses index 1, and an index at or above the material count is refused,
        // so two names are needed.
        b.materials = {"a", "b"};
        // Leaves room for the case that moves the vertex offset by 16. Without it the file could
        // be refused before any batch is made.
        b.vertices.resize(64);
        ModPrimitiveSpec a = b.primitives[0];
        // One index per primitive keeps the vertices reached few, so the changed offset or stride
        // does not run out of data.
        a.indexCount = 1;
        a.bounds.clear();
        ModPrimitiveSpec other = a;
        c.change(other);
        b.primitives = {a, a, other, other, a};
        ASSERT_TRUE(load(b.build().bytes));
        // The last primitive equals the first two but gets batch 3, not 1: a batch joins
        // neighbours, and a state that returns later starts a new one.
        const u16 expected[] = {1, 1, 2, 2, 3};
        for (u32 p = 0; p < 5; ++p)
            EXPECT_EQ(model->mpPrimitive[p].mBatchNo, expected[p]) << "primitive " << p;
    }
}

TEST_F(ModelResourceTest, AModelWithoutJointsKeepsItsDefaults) {
    ModFileBuilder b = ModFileBuilder::triangle();
    // Sets the box apart from the defaults. If the range were derived as it is for a jointed model
    // it would be at least 9 - (-4) = 13, and the origin's x would be -4 or less, so the expected
    // 1 and 0 show that the box is not used.
    b.boxMin[0] = -4.0f, b.boxMax[1] = 9.0f;
    ASSERT_TRUE(load(b.build().bytes));
    EXPECT_EQ(model->mJointNum, 0u);
    EXPECT_EQ(model->mPosRange, 1.0f);
    EXPECT_EQ(model->mPosOrigin.x, 0.0f);
    EXPECT_EQ(model->mPosOrigin.y, 0.0f);
    EXPECT_EQ(model->mPosOrigin.z, 0.0f);
    for (u8 entry : model->mJointNoTable)
        ASSERT_EQ(entry, 255);
    // No GPU-update section: no streams.
    EXPECT_EQ(model->mGpuUpdate, 0u);
    EXPECT_EQ(model->mpNormalUpdateBuffer, nullptr);
    EXPECT_EQ(model->mpPositionUpdateBuffer, nullptr);
}

TEST_F(ModelResourceTest, UpToFourMaterialsLiveInsideTheResource) {
    // Tests both sides of the limit: four materials still fit in the resource's own storage, five
    // need a separate array.
    for (u32 count : {4u, 5u}) {
        SCOPED_TRACE(count);
        ModFileBuilder b = ModFileBuilder::triangle();
        b.materials.clear();
        for (u32 i = 0; i < count; ++i)
            b.materials.push_back("m" + std::to_string(i));
        ASSERT_TRUE(load(b.build().bytes));
        ASSERT_TRUE(model->postLoad());
        const auto* inside = reinterpret_cast<const u8*>(model.get());
        const auto* array = reinterpret_cast<const u8*>(model->mpMaterial);
        // Compares addresses: the array is inside when it starts within the bytes of the rModel
        // object itself. The result must be true for 4 and false for 5.
        EXPECT_EQ(array >= inside && array < inside + sizeof(rModel), count <= 4);
        // No material resource was bound, so postLoad leaves the null material in each slot.
        for (u32 i = 0; i < count; ++i)
            EXPECT_EQ(model->getMaterial(i), nullMaterial.get()) << i;
        EXPECT_EQ(model->getMaterial(count), nullptr);
        EXPECT_EQ(model->materialOf(count), nullptr);
        // Counted after loading, so the difference is what unload gives back: one reference per
        // material slot, whether the slots are inside the object or in a separate array.
        const s32 held = nullMaterial->refCount();
        model->unload();
        EXPECT_EQ(nullMaterial->refCount(), held - static_cast<s32>(count));
    }
}

TEST_F(ModelResourceTest, ANameTheMaterialResourceLacksGetsTheDefaultForThatEntryOnly) {
    rMaterial materials;
    ASSERT_TRUE(model_test::loadNamedMaterials(materials, {"skin", "cloth"}));

    ModFileBuilder b = ModFileBuilder::triangle();
    // The unknown name stands in the middle, and "cloth" is entry 2 here but second in the
    // material resource. Matching by position, or stopping at the first missing name, would give
    // the wrong material for it.
    b.materials = {"skin", "hair", "cloth"};
    ASSERT_TRUE(load(b.build().bytes));
    ASSERT_TRUE(model->bindMaterials(&materials));
    EXPECT_EQ(model->getMaterialResource(), &materials);
    EXPECT_EQ(model->getMaterial(0), materials.findMaterial("skin"));
    // The comparison with findMaterial alone would also hold if both sides gave the default, so
    // the null material is ruled out separately.
    EXPECT_NE(model->getMaterial(0), nullMaterial.get());
    EXPECT_EQ(model->getMaterial(1), nullMaterial.get());
    EXPECT_EQ(model->getMaterial(2), materials.findMaterial("cloth"));
    EXPECT_NE(model->getMaterial(2), nullMaterial.get());
    // The fixture's model outlives the local `materials`, so it has to let go of them before the
    // test returns.
    model->unload();
}

// One good file broken in one place each: every one refused, with nothing kept.
TEST_F(ModelResourceTest, CraftedFilesAreRefusedWithNothingAllocated) {
    using Change = void (*)(ModFileBuilder&);
    using Break = void (*)(model_fixtures::ModFile&);
    // A fault is made in one of two ways. `describe` changes the description, and the builder then
    // lays out a file around it; `edit` overwrites or cuts bytes of the finished file, for sizes
    // and offsets to be wrong against the real layout. Some values aim at 32-bit wrap: a first
    // index of 0xFFFFFFFF plus the triangle's 3 indices adds up to 2, which a plain sum check
    // would accept.
    struct Case {
        const char* fault;
        const char* reason; // what the refusal says
        Change describe;
        Break edit;
    } const cases[] = {
        {"version 209", "not of version 210", [](ModFileBuilder& b) { b.version = 209; }, nullptr},
        {"\"MOD\" and a non-zero byte", "not a model file", [](ModFileBuilder& b) { b.magic = 0x01444F4D; },
         nullptr},
        {"shorter than its header", "shorter than its header", nullptr,
         [](model_fixtures::ModFile& f) { f.bytes.resize(0x83); }},
        {"256 joints", "more than 255 joints", nullptr,
         [](model_fixtures::ModFile& f) { putU16(f.bytes, 0x06, 256); }},
        {"bounds records that wrap the 32-bit block size", "bounds past the end of the file", nullptr,
         [](model_fixtures::ModFile& f) { putU32(f.bytes, 0x80, 0x1C71C71Du); }},
        {"bounds counts summing below B", "do not sum to the bounds records",
         [](ModFileBuilder& b) { b.boundsTotal = 0; }, nullptr},
        {"bounds counts summing above B", "do not sum to the bounds records",
         [](ModFileBuilder& b) { b.primitives[0].boundsCount = 2; }, nullptr},
        {"a material index at M", "past the material count",
         [](ModFileBuilder& b) { b.primitives[0].material = 1; }, nullptr},
        {"a material index with no materials", "past the material count",
         [](ModFileBuilder& b) { b.materials.clear(); }, nullptr},
        {"a bounds record naming joint J", "names a joint past the joint count",
         [](ModFileBuilder& b) { b.primitives[0].bounds[0].joint = 2; }, nullptr},
        {"a bounds record naming joint 2^32 - 1", "names a joint past the joint count",
         [](ModFileBuilder& b) { b.primitives[0].bounds[0].joint = 0xFFFFFFFFu; }, nullptr},
        {"a parent index at J", "links past the joint count",
         [](ModFileBuilder& b) { b.joints[1].parent = 2; }, nullptr},
        {"a mirror index at J", "links past the joint count",
         [](ModFileBuilder& b) { b.joints[0].mirror = 2; }, nullptr},
        {"a table entry naming a joint of another number", "names a joint of another number",
         [](ModFileBuilder& b) {
             // Entries 0 and 1 are right; entry 9 also names joint 1, whose own number is 1, so
             // the table contradicts the joint.
             b.jointTable.assign(256, 255);
             b.jointTable[0] = 0, b.jointTable[1] = 1, b.jointTable[9] = 1;
         },
         nullptr},
        {"a joint whose number the table does not map to it", "does not match a joint's number",
         [](ModFileBuilder& b) {
             // The reverse of the case above: joint 1 exists, but entry 1 still says 255, so its
             // number would not find it.
             b.jointTable.assign(256, 255);
             b.jointTable[0] = 0;
         },
         nullptr},
        {"a table entry past J", "names a joint of another number",
         [](ModFileBuilder& b) {
             // Index 7 does not exist among two joints. It is refused with the same message as a
             // joint of another number, so the check must test the range before it reads the
             // joint.
             b.jointTable.assign(256, 255);
             b.jointTable[0] = 0, b.jointTable[1] = 1, b.jointTable[200] = 7;
         },
         nullptr},
        {"a parent cycle", "form a cycle", [](ModFileBuilder& b) { b.joints[0].parent = 1; }, nullptr},
        {"a joint its own parent", "form a cycle", [](ModFileBuilder& b) { b.joints[1].parent = 1; },
         nullptr},
        {"the primitive section before the material section's end", "primitive section before", nullptr,
         [](model_fixtures::ModFile& f) { putU32(f.bytes, 0x30, f.materialAt + 64); }},
        {"the material section inside the joint section", "material section before", nullptr,
         [](model_fixtures::ModFile& f) { putU32(f.bytes, 0x2C, f.jointAt); }},
        {"a joint offset in the header", "joint section overlaps the header", nullptr,
         [](model_fixtures::ModFile& f) { putU32(f.bytes, 0x24, 0x40); }},
        {"index data cut short", "index data past the end", nullptr,
         [](model_fixtures::ModFile& f) { f.bytes.resize(f.indexAt + 4); }},
        {"no GPU-update word", "GPU-update section past the end", nullptr,
         [](model_fixtures::ModFile& f) { f.bytes.resize(f.gpuUpdateAt); }},
        {"vertex data past the end", "vertex data past the end", nullptr,
         [](model_fixtures::ModFile& f) { putU32(f.bytes, 0x18, 0x10000); }},
        {"an index count past the index data", "indices are past the index data", nullptr,
         [](model_fixtures::ModFile& f) { putU32(f.bytes, f.primitiveAt + 0x1C, 4); }},
        {"a first index that wraps with its count", "indices are past the index data", nullptr,
         [](model_fixtures::ModFile& f) { putU32(f.bytes, f.primitiveAt + 0x18, 0xFFFFFFFFu); }},
        {"a base vertex past the vertex data", "vertices are past the vertex data", nullptr,
         [](model_fixtures::ModFile& f) { putU32(f.bytes, f.primitiveAt + 0x20, 1); }},
        {"an index past the vertex data", "vertices are past the vertex data", nullptr,
         [](model_fixtures::ModFile& f) { putU16(f.bytes, f.indexAt + 4, 3); }},
        {"a vertex offset past the vertex data", "vertices are past the vertex data", nullptr,
         [](model_fixtures::ModFile& f) { putU32(f.bytes, f.primitiveAt + 0x10, 49); }},
        {"a normal-update size past the end", "normal-update stream past the end",
         [](ModFileBuilder& b) {
             // The normal stream is two bytes and its size word sits 12 bytes into the section.
             // Adding 0xFFFFFFF0 to an offset in 32 bits would move it back by 16, so a wrapped
             // sum would look as if it were inside the file.
             b.gpuUpdate = model_fixtures::ModGpuUpdateSpec{1, 1, {7}, {1, 2}, {3}};
         },
         [](model_fixtures::ModFile& f) { putU32(f.bytes, f.gpuUpdateAt + 12, 0xFFFFFFF0u); }},
        {"a position-update size past the end", "position-update stream past the end",
         [](ModFileBuilder& b) {
             // The position size follows the normal stream: 12, plus 4 for the normal size word,
             // plus its 2 bytes, gives 18. The stream holds one byte, so a size of 2 runs one byte
             // past the end.
             b.gpuUpdate = model_fixtures::ModGpuUpdateSpec{1, 1, {7}, {1, 2}, {3}};
         },
         [](model_fixtures::ModFile& f) { putU32(f.bytes, f.gpuUpdateAt + 18, 2); }},
        {"a material name without its end", "a material name without its end", nullptr,
         [](model_fixtures::ModFile& f) { std::memset(&f.bytes[f.materialAt], 'x', 128); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Two joints, so that the joint faults have something to break.
        ModFileBuilder b = ModFileBuilder::triangle();
        ModJoint root, child;
        root.no = 0, child.no = 1, child.parent = 0;
        b.joints = {root, child};
        // The description must change before build, while an edit needs the section offsets that
        // build returns.
        if (c.describe != nullptr)
            c.describe(b);
        model_fixtures::ModFile file = b.build();
        if (c.edit != nullptr)
            c.edit(file);
        // Created anew for each case and before the load, so it holds this refusal's message and
        // not one from an earlier case.
        LogCapture log;
        EXPECT_FALSE(load(file.bytes));
        // A false result alone could come from some other check; the reason shows that the file
        // was refused for the fault it was given.
        EXPECT_TRUE(log.contains(c.reason)) << (log.lines().empty() ? "" : log.lines()[0]);
        expectEmpty(*model);
    }
}

// The control for the table above: the same triangle and joints, unbroken, must load, and so must
// the GPU-update section that its two stream cases use. If this fails, the refusals there prove
// little.
TEST_F(ModelResourceTest, TheGoodFileOfTheFaultTableLoads) {
    ModFileBuilder b = ModFileBuilder::triangle();
    ModJoint root, child;
    root.no = 0, child.no = 1, child.parent = 0;
    b.joints = {root, child};
    ASSERT_TRUE(load(b.build().bytes));
    b.gpuUpdate = model_fixtures::ModGpuUpdateSpec{1, 1, {7}, {1, 2}, {3}};
    ASSERT_TRUE(load(b.build().bytes));
    EXPECT_EQ(model->mpNormalUpdateBuffer->mSize, 2u);
}

TEST_F(ModelResourceTest, OnlyTheIndicesAPrimitiveDrawsMustReachItsVertices) {
    // 600 indices of vertex 0 but one of vertex 3 (past the three vertices) at index 300.
    struct Case {
        u32 first, count;
        bool loads;
    } const cases[] = {{0, 600, false}, {290, 20, false}, {300, 1, false}, {0, 300, true}, {301, 299, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " + " << c.count);
        ModFileBuilder b = ModFileBuilder::triangle();
        b.indices.assign(600, 0);
        b.indices[300] = 3;
        b.primitives[0].firstIndex = c.first;
        b.primitives[0].indexCount = c.count;
        EXPECT_EQ(load(b.build().bytes), c.loads);
    }
}

TEST_F(ModelResourceTest, AReloadAndUnloadLeaveNothingBehind) {
    ASSERT_TRUE(load(model_fixtures::handMadeModFile()));
    ASSERT_TRUE(model->postLoad());
    std::vector<u8> broken = model_fixtures::handMadeModFile();
    // The version is the 16-bit word at byte 4; 209 is refused, as in the fault table.
    putU16(broken, 4, 209);
    DvMemoryStream stream(broken.data(), static_cast<u32>(broken.size()), DvMemoryStream::kModeReadable);
    // Calls the model directly, since the fixture's load would make a new one. The same object
    // already holds buffers and materials from the good file, and the refused load must leave none
    // of them.
    EXPECT_FALSE(model->load(&stream));
    expectEmpty(*model);
}

// Needs no draw source or material, as it looks the class up by name and creates an instance
// without loading a file.
TEST(ModelResourceClassTest, TheModelIsACreatableResourceOfItsExtension) {
    DvDTI* dti = DvDTI::findByName("rModel", &DvDTI::rootRecord);
    ASSERT_EQ(dti, &rModel::sDTI);
    EXPECT_EQ(dti->parent(), &cResource::sDTI);
    // The caller owns the new instance, and it is deleted through its DvObject base.
    std::unique_ptr<DvObject> made(dti->newInstance());
    ASSERT_NE(made, nullptr);
    auto* model = static_cast<rModel*>(made.get());
    EXPECT_STREQ(model->getExt(), "mod");
    EXPECT_EQ(model->mAttr, 16u);
    // The table is filled with 255 from construction, so a lookup before any load already finds no
    // joint.
    EXPECT_EQ(model->mJointNoTable[128], 255);
}

} // namespace
