/*
 * Checks how a grass resource is read from and written to a "gr2" stream, by building files byte
 * by byte without using the resource's own writer. A description is filled in, turned into bytes,
 * loaded into a resource, compared with its members and saved again; the bytes saved must match
 * the description once more. The offsets noted while building let tests cut a file or overwrite
 * one count at an exact place. Refused loads are checked for leaving the held clusters alone, and
 * refused allocations likewise. Tests of settings references also need real files on disk and a
 * fixture of their own.
 */
#include "engine/model/vegetation/grass2_resource.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/vegetation/grass2_setting_resource.h"
#include "engine/model/vegetation/tests/grass_file_support.h"
#include "engine/render/device/gpu_buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using grass_test::Bytes;
using grass_test::ReadStream;
using grass_test::wordAt;
using grass_test::writtenBytes;

namespace {

// ---- "gr2" files put together from the layout, record by record ----

struct BlockDesc {
    // A block takes 48 bytes in the file: 12 for each corner and 24 for the three start and count
    // pairs. Tests that patch a block's range compute its offset from this size.
    f32 min[3] = {0, 0, 0};
    f32 max[3] = {1, 1, 1};
    u32 range[3][2] = {}; // start, count per channel
};

// One triangle record takes 148 bytes: 16 for the area and map indices, then 44 for each vertex.
// The attributes are stored as whole words although the resource is painted with byte values.
struct TriangleDesc {
    f64 cumulative = 1.0;
    u32 colorMap = 0xFFFFFFFFu;
    u32 heightMap = 0xFFFFFFFFu;
    f32 position[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    u32 bytes[3][6] = {}; // per vertex: weights 0-2, density, brightness, height
    f32 uv[3][2] = {};
};

// Its instance count is not a member: the file builder derives it from the size of the vertex
// bytes, so clearing these also writes a count of 0.
struct InstanceDesc {
    u32 sampleNum = 0;
    u32 complete = 1;
    u32 state = 3;
    u32 channel[3] = {};
    BlockDesc blocks[25];
    std::vector<u8> vertices; // I x 64
};

struct ClusterDesc {
    u32 random[4] = {1, 2, 3, 4};
    f32 min[3] = {0, 0, 0};
    f32 max[3] = {5, 5, 5};
    // At least one planned instance by default, because saving leaves out clusters whose plan is
    // empty and a file holding one would not come back byte for byte.
    u32 planned[3] = {1, 0, 0};
    f64 area = 0.0;
    BlockDesc blocks[25];
    std::vector<TriangleDesc> triangles;
    InstanceDesc instances;
};

// The defaults differ from those of a new resource where the load test looks, so a member that was
// not read shows up.
struct FileDesc {
    u32 online = 0;
    u32 baked = 1;
    u32 channelMask = 0x5;
    // In file order: density, cluster size, minimum and maximum threshold, minimum and maximum
    // scale, axis blend, axis offset. All eight differ, so two members read in swapped order fail
    // the test. The property list uses another order, with the axis values ahead of the
    // thresholds.
    f32 values[8] = {2.0f, 4000.0f, 0.2f, 0.9f, 0.3f, 0.8f, 0.5f, 6.0f};
    f32 box[2][3] = {{-1, -2, -3}, {4, 5, 6}};
    std::vector<ClusterDesc> clusters;
    std::string settings[3];
};

void putBlock(Bytes& b, const BlockDesc& block) {
    for (f32 v : block.min)
        b.f32v(v);
    for (f32 v : block.max)
        b.f32v(v);
    for (const auto& range : block.range)
        b.u32v(range[0]).u32v(range[1]);
}

// The file, and the offsets at which its sections begin (for cutting it there).
struct File {
    std::vector<u8> bytes;
    // A baked cluster adds three entries: its start, its instance record and its vertices. With
    // two baked clusters, index 2 + 3 * i is therefore the instance record of cluster i, after the
    // entry for the header fields at 0 and the first cluster's start at 1. An unbaked cluster adds
    // its start, its triangle count and one entry per triangle. The three settings paths come
    // last.
    std::vector<u32> sections;
};

// Must follow the layout the loader reads, field for field, since tests compare saved bytes with
// its result. The fixed part ends with the cluster count at offset 76: 8 bytes of head, 12 of
// flags and mask, 32 of values and 24 of box. The first cluster thus starts at 80.
File gr2File(const FileDesc& desc) {
    Bytes b;
    File file;
    b.u32v(0x53524750).u16v(9).u8v(5).u8v(3);
    file.sections.push_back(b.size());
    b.u32v(desc.online).u32v(desc.baked).u32v(desc.channelMask);
    for (f32 v : desc.values)
        b.f32v(v);
    for (const auto& corner : desc.box)
        for (f32 v : corner)
            b.f32v(v);
    b.u32v(static_cast<u32>(desc.clusters.size()));
    for (const ClusterDesc& c : desc.clusters) {
        file.sections.push_back(b.size());
        for (u32 w : c.random)
            b.u32v(w);
        for (f32 v : c.min)
            b.f32v(v);
        for (f32 v : c.max)
            b.f32v(v);
        for (u32 p : c.planned)
            b.u32v(p);
        b.f64v(c.area);
        for (const BlockDesc& block : c.blocks)
            putBlock(b, block);
        // The cluster's own part is 1260 bytes: 60 of fields and 25 blocks of 48. For the first
        // cluster this entry is 80 + 1260 = 1340.
        file.sections.push_back(b.size());
        if (desc.baked) {
            const InstanceDesc& in = c.instances;
            b.u32v(in.sampleNum).u32v(static_cast<u32>(in.vertices.size() / 64));
            for (u32 n : in.channel)
                b.u32v(n);
            b.u32v(in.complete).u32v(in.state);
            for (const BlockDesc& block : in.blocks)
                putBlock(b, block);
            file.sections.push_back(b.size());
            b.append(in.vertices);
            // A baked cluster stores instances in place of triangles, so not even a triangle count
            // follows.
            continue;
        }
        b.u32v(static_cast<u32>(c.triangles.size()));
        for (const TriangleDesc& t : c.triangles) {
            file.sections.push_back(b.size());
            b.f64v(t.cumulative).u32v(t.colorMap).u32v(t.heightMap);
            for (u32 v = 0; v < 3; ++v) {
                for (f32 x : t.position[v])
                    b.f32v(x);
                for (u32 a : t.bytes[v])
                    b.u32v(a);
                b.f32v(t.uv[v][0]).f32v(t.uv[v][1]);
            }
        }
    }
    for (const std::string& path : desc.settings) {
        file.sections.push_back(b.size());
        // The length excludes any terminator, and an empty path is just a zero word. All three
        // lengths are present even when no settings are named, which leaves 12 bytes after the
        // last cluster.
        b.u32v(static_cast<u32>(path.size()));
        if (!path.empty())
            b.text(path);
    }
    file.bytes = b.data;
    return file;
}

// Two baked clusters of 2 and 1 instances with distinct vertex bytes.
FileDesc bakedDesc() {
    FileDesc desc;
    for (u32 i = 0; i < 2; ++i) {
        ClusterDesc c;
        c.random[0] = 100 + i;
        c.planned[0] = 2 - i;
        c.planned[2] = 0;
        c.area = 1234.5 + i;
        // The range starts at 0 and its count equals the cluster's instance count, 2 or 1, so it
        // ends exactly at the last instance. Raising it by one is enough to make the file invalid.
        c.blocks[3].range[0][1] = 2 - i;
        // A value in the last block shows whether all 25 blocks were stepped over with the right
        // size.
        c.blocks[24].min[2] = -7.0f;
        InstanceDesc& in = c.instances;
        in.sampleNum = 40 + i;
        in.channel[0] = 2 - i;
        in.blocks[3].range[0][1] = 2 - i;
        // Steps of 3 modulo 256 do not repeat within the 128 bytes of the larger cluster, and
        // adding i sets the two clusters apart, so shifted or swapped vertex data is noticed.
        for (u32 k = 0; k < 64 * (2 - i); ++k)
            in.vertices.push_back(static_cast<u8>(k * 3 + i));
        desc.clusters.push_back(c);
    }
    return desc;
}

// One cluster of two triangles, not baked.
FileDesc triangleDesc(u32 online) {
    FileDesc desc;
    desc.baked = 0;
    desc.online = online;
    ClusterDesc c;
    c.area = 20000.0;
    for (u32 t = 0; t < 2; ++t) {
        TriangleDesc tri;
        tri.cumulative = 10000.0 * (t + 1);
        tri.heightMap = t == 1 ? 2 : 0xFFFFFFFFu;
        // The value encodes vertex, attribute and triangle: vertex 2, attribute 3 of triangle 1
        // gives 20 + 3 + 1 = 24. The file groups by vertex while the resource groups by attribute,
        // and this exposes a mix-up of the two.
        for (u32 v = 0; v < 3; ++v)
            for (u32 a = 0; a < 6; ++a)
                tri.bytes[v][a] = 10 * v + a + t;
        tri.uv[2][1] = 0.5f;
        c.triangles.push_back(tri);
    }
    c.blocks[0].max[0] = 5.0f;
    c.blocks[0].range[0][1] = 1;
    desc.clusters.push_back(c);
    return desc;
}

// The bytes written are returned even when the save is expected to fail, so a caller that passes
// false for expect should not take them for a complete file.
std::vector<u8> saved(rGrass2& grass, s32 target, bool expect = true) {
    DvMemoryStream out;
    EXPECT_EQ(grass.saveFile(&out, target), expect);
    return writtenBytes(out);
}

// A null buffer or a failed lock gives an empty vector, which then fails the comparison with the
// expected vertices. Unlocking happens only after a successful lock.
std::vector<u8> bufferBytes(nDraw::VertexBuffer* buffer) {
    std::vector<u8> got;
    if (buffer == nullptr)
        return got;
    if (const u8* at = buffer->lock(0)) {
        got.assign(at, at + buffer->mSize);
        buffer->unlock();
    }
    return got;
}

class Grass2ResourceTest : public GpuObjectTest {};

// Refuses every request, as an exhausted heap does.
class Grass2RefusingAllocator : public DvAllocator {
public:
    void* allocateEx(u32, u32, u32, u32) override { return nullptr; }
    void* allocateObject(u32, u32, u32) override { return nullptr; }
    void* allocate(u32, u32) override { return nullptr; }
    // Nothing was handed out here, so there is nothing to release; a block from another allocator
    // passed in would simply stay allocated.
    void free(void*) override {}
    u32 getSize(void*) override { return 0; }
};

// The grass resources' memory category refuses every request while it lives.
class NoGrassMemory {
public:
    // The current allocator is remembered before the table entry is replaced. The refusing one is
    // a member, already constructed when the body installs it and still alive when the destructor
    // puts the held one back.
    NoGrassMemory() : mCategory(rGrass2::sDTI.category()), mHeld(allocatorTableEntry(mCategory)) {
        setAllocatorTableEntry(mCategory, &mRefusing);
    }
    ~NoGrassMemory() { setAllocatorTableEntry(mCategory, mHeld); }
    // A copy would put the held allocator back when it died, ending the refusal while the original
    // still lives.
    NoGrassMemory(const NoGrassMemory&) = delete;
    NoGrassMemory& operator=(const NoGrassMemory&) = delete;

private:
    u32 mCategory;
    DvAllocator* mHeld;
    Grass2RefusingAllocator mRefusing;
};

TEST_F(Grass2ResourceTest, TheResourceIsCreatableByNameWithItsDefaults) {
    DvDTI* record = DvDTI::findByName("rGrass2", &DvDTI::rootRecord);
    ASSERT_EQ(record, &rGrass2::sDTI);
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    auto& grass = static_cast<rGrass2&>(*made);
    EXPECT_EQ(grass.mAttr, 18u);
    EXPECT_STREQ(grass.getExt(), "gr2");
    EXPECT_TRUE(grass.mBaked);
    EXPECT_EQ(grass.mChannelMask, 0xFFFFFFFFu);
    EXPECT_EQ(grass.mMinScale, 0.2f);
    EXPECT_EQ(grass.mClusterSize, 5000.0f);
    EXPECT_EQ(grass.mAABB[0].x, 3.4028235e38f);
    EXPECT_EQ(grass.mAABB[1].z, -3.4028235e38f);
    DvPropertyList list;
    grass.registerProperties(&list);
    const char* names[] = {"mOnlineMode", "mChannelMask", "mDensity",      "mClusterSize",
                           "mAxisBlend",  "mAxisOffset",  "mMinThreshold", "mMaxThreshold",
                           "mMinScale",   "mMaxScale",    "mpSetting",     "mAABB"};
    // Inherited properties are registered ahead of these twelve, so the names are matched from the
    // end of the list and the number of inherited ones does not matter.
    const u32 base = list.count() - static_cast<u32>(std::size(names));
    for (u32 i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(list.getAt(base + i)->mName, names[i]);
        EXPECT_TRUE(list.getAt(base + i)->hasAttribute(PropertyAttribute::Bookkeeping));
    }
    DvProperty* settings = list.findByName("mpSetting");
    EXPECT_TRUE(settings->isArray());
    EXPECT_EQ(settings->getCount(), 3u);
}

// New clusters start from the generator's start words with nothing in them; an array too large
// or without memory is refused with the clusters and triangles held kept; freed, none are left to
// save.
TEST_F(Grass2ResourceTest, NewClustersStartFromTheGeneratorsStartWords) {
    rGrass2 grass;
    ASSERT_TRUE(grass.allocateClusters(3));
    ASSERT_EQ(grass.mClusterNum, 3u);
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const rGrass2::cCluster& c = grass.mpClusterArray[i];
        EXPECT_EQ(std::vector<u32>({c.mRandom.x, c.mRandom.y, c.mRandom.z, c.mRandom.w}),
                  std::vector<u32>({123456789u, 362436069u, 521288629u, 88675123u}));
        EXPECT_EQ(c.mTriangleNum, 0u);
        EXPECT_EQ(c.mpTriangleArray, nullptr);
        EXPECT_EQ(c.mpInstances, nullptr);
        EXPECT_EQ(c.plannedTotal(), 0u);
        EXPECT_EQ(c.mTotalArea, 0.0);
    }
    rGrass2::cCluster* held = grass.mpClusterArray;
    ASSERT_TRUE(grass.allocateTriangles(&held[1], 2));
    rGrass2::cTriangle* triangles = held[1].mpTriangleArray;
    EXPECT_FALSE(grass.allocateClusters(0xFFFFFFFFu));
    {
        // Limited to this inner scope so that the real allocator is back before the clusters are
        // freed below.
        NoGrassMemory none;
        EXPECT_FALSE(grass.allocateClusters(2));
        EXPECT_FALSE(grass.allocateTriangles(&held[1], 1));
    }
    // The same pointers and counts prove that a refused request leaves the old arrays in place:
    // the new memory has to be obtained before the old is given up.
    EXPECT_EQ(grass.mpClusterArray, held);
    EXPECT_EQ(grass.mClusterNum, 3u);
    EXPECT_EQ(held[1].mpTriangleArray, triangles);
    EXPECT_EQ(held[1].mTriangleNum, 2u);
    grass.freeClusters();
    EXPECT_EQ(grass.mpClusterArray, nullptr);
    EXPECT_EQ(grass.mClusterNum, 0u);
    DvMemoryStream out;
    EXPECT_FALSE(grass.saveFile(&out, 0));
    grass.generateAll(); // nothing left to generate
    EXPECT_EQ(grass.mClusterNum, 0u);
}

TEST_F(Grass2ResourceTest, ABakedFileLoadsFieldByFieldAndSavesBackByteForByte) {
    const File file = gr2File(bakedDesc());
    rGrass2 grass;
    ReadStream in(file.bytes);
    ASSERT_TRUE(grass.load(in.get()));
    EXPECT_FALSE(grass.mOnlineMode);
    EXPECT_TRUE(grass.mBaked);
    EXPECT_EQ(grass.mChannelMask, 5u);
    EXPECT_EQ(grass.mDensity, 2.0f);
    EXPECT_EQ(grass.mClusterSize, 4000.0f);
    EXPECT_EQ(grass.mMinThreshold, 0.2f);
    EXPECT_EQ(grass.mMaxThreshold, 0.9f);
    EXPECT_EQ(grass.mMinScale, 0.3f);
    EXPECT_EQ(grass.mMaxScale, 0.8f);
    EXPECT_EQ(grass.mAxisBlend, 0.5f);
    EXPECT_EQ(grass.mAxisOffset, 6.0f);
    EXPECT_EQ(grass.mAABB[0].y, -2.0f);
    EXPECT_EQ(grass.mAABB[1].z, 6.0f);
    ASSERT_EQ(grass.mClusterNum, 2u);
    const rGrass2::cCluster& c1 = grass.mpClusterArray[1];
    EXPECT_EQ(c1.mRandom.x, 101u);
    EXPECT_EQ(c1.mRandom.w, 4u);
    EXPECT_EQ(c1.mPlannedInstanceNum[0], 1u);
    EXPECT_EQ(c1.mTotalArea, 1235.5);
    EXPECT_EQ(c1.mBlock[24].mMin.z, -7.0f);
    EXPECT_EQ(c1.mBlock[3].mRange[0].mNum, 1u);
    ASSERT_NE(c1.mpInstances, nullptr);
    EXPECT_EQ(c1.mpInstances->mSampleNum, 41u);
    EXPECT_EQ(c1.mpInstances->mInstanceNum, 1u);
    EXPECT_TRUE(c1.mpInstances->mComplete);
    EXPECT_EQ(c1.mpInstances->mState, 3u);
    EXPECT_EQ(bufferBytes(c1.mpInstances->mpVertexBuffer), bakedDesc().clusters[1].instances.vertices);
    EXPECT_EQ(bufferBytes(grass.mpClusterArray[0].mpInstances->mpVertexBuffer),
              bakedDesc().clusters[0].instances.vertices);

    // Saving for target 0 reproduces the whole file, vertices included, which also covers fields
    // not compared one by one above.
    EXPECT_EQ(saved(grass, 0), file.bytes);
}

TEST_F(Grass2ResourceTest, AnOnlineFileOfTrianglesKeepsThemAsTheyWereAndGeneratesNothing) {
    const File file = gr2File(triangleDesc(1));
    rGrass2 grass;
    ReadStream in(file.bytes);
    ASSERT_TRUE(grass.load(in.get()));
    ASSERT_EQ(grass.mClusterNum, 1u);
    const rGrass2::cCluster& c = grass.mpClusterArray[0];
    EXPECT_EQ(c.mpInstances, nullptr);
    ASSERT_EQ(c.mTriangleNum, 2u);
    const rGrass2::cTriangle& t = c.mpTriangleArray[1];
    EXPECT_EQ(t.mCumulativeArea, 20000.0);
    EXPECT_EQ(t.mHeightMapIndex, 2u);
    EXPECT_EQ(t.mColorMapIndex, 0xFFFFFFFFu);
    EXPECT_EQ(t.mPosition[1].x, 1.0f);
    // [attribute][vertex]: vertex 2's density mask is its fourth byte attribute, 20 + 3 + 1.
    EXPECT_EQ(t.mDensityMask[2], 24u);
    // Weight 1 of vertex 0 in triangle 1 is 0 + 1 + 1 = 2, and the height of vertex 1, its sixth
    // attribute, is 10 + 5 + 1 = 16.
    EXPECT_EQ(t.mChannelWeight[1][0], 2u);
    EXPECT_EQ(t.mHeight[1], 16u);
    EXPECT_EQ(t.mV[2], 0.5f);
    EXPECT_EQ(saved(grass, 0), file.bytes);
}

TEST_F(Grass2ResourceTest, AFileOfTrianglesNotOnlineHasInstancesForEveryClusterWhenLoaded) {
    FileDesc desc = triangleDesc(0);
    // Pushing back an element of the same vector is allowed by the standard library, even if the
    // storage has to grow for it.
    desc.clusters.push_back(desc.clusters[0]);
    desc.clusters[1].planned[0] = 0; // nothing planned: instance data, nothing generated
    const File file = gr2File(desc);
    rGrass2 grass;
    ReadStream in(file.bytes);
    ASSERT_TRUE(grass.load(in.get()));
    ASSERT_EQ(grass.mClusterNum, 2u);
    ASSERT_NE(grass.mpClusterArray[0].mpInstances, nullptr);
    EXPECT_TRUE(grass.mpClusterArray[0].mpInstances->mComplete);
    // Loading creates instance data for this cluster too, but with an empty plan no generation
    // completes, so callers have to look at the complete flag and not just at the pointer.
    ASSERT_NE(grass.mpClusterArray[1].mpInstances, nullptr);
    EXPECT_FALSE(grass.mpClusterArray[1].mpInstances->mComplete);
}

TEST_F(Grass2ResourceTest, ABigEndianFileStartsWithTheMagicsBytesReversedAndIsRefused) {
    const File file = gr2File(bakedDesc());
    for (s32 target : {0x2000, 0x4000}) {
        SCOPED_TRACE(target);
        rGrass2 grass;
        ReadStream in(file.bytes);
        ASSERT_TRUE(grass.load(in.get()));
        const std::vector<u8> bytes = saved(grass, target);
        // The checks below index up to byte 79, the end of the cluster count, so a shorter result
        // has to stop the test here.
        ASSERT_GE(bytes.size(), 80u);
        EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + 6),
                  (std::vector<u8>{0x53, 0x52, 0x47, 0x50, 0, 9}));
        // The cluster count of 2 with its high byte first shows that the swap reaches past the
        // head of the file.
        EXPECT_EQ(std::vector<u8>(bytes.begin() + 76, bytes.begin() + 80), (std::vector<u8>{0, 0, 0, 2}));
        // Big-endian files carry no vertices either.
        EXPECT_EQ(bytes.size(), file.bytes.size() - 3 * 64);
        rGrass2 back;
        ReadStream again(bytes);
        EXPECT_FALSE(back.load(again.get()));
        EXPECT_EQ(back.mClusterNum, 0u);
    }
}

TEST_F(Grass2ResourceTest, ABakedFileForAnotherTargetLacksTheVertexBytes) {
    FileDesc desc = bakedDesc();
    rGrass2 grass;
    ReadStream in(gr2File(desc).bytes);
    ASSERT_TRUE(grass.load(in.get()));
    // The builder now writes an instance count of 0 and no vertices. The section entries are still
    // recorded, so their indices stay the same.
    for (ClusterDesc& c : desc.clusters)
        c.instances.vertices.clear();
    File expected = gr2File(desc);
    // The instance counts stay those of the instances.
    for (u32 i = 0; i < 2; ++i)
        for (u32 k = 0; k < 4; ++k)
            expected.bytes[expected.sections[2 + 3 * i] + 4 + k] = static_cast<u8>(k == 0 ? 2 - i : 0);
    EXPECT_EQ(saved(grass, 0x1000), expected.bytes);
}

TEST_F(Grass2ResourceTest, ClustersWithNothingPlannedAreLeftOutOfTheFile) {
    FileDesc desc = bakedDesc();
    ClusterDesc empty = desc.clusters[1];
    empty.planned[0] = empty.planned[1] = empty.planned[2] = 0;
    empty.random[0] = 999;
    // Placed between the two clusters that are kept, so saving has to skip one in the middle and
    // not merely stop early. Loading still keeps all three.
    desc.clusters.insert(desc.clusters.begin() + 1, empty);
    rGrass2 grass;
    ReadStream in(gr2File(desc).bytes);
    ASSERT_TRUE(grass.load(in.get()));
    ASSERT_EQ(grass.mClusterNum, 3u);
    desc.clusters.erase(desc.clusters.begin() + 1);
    const std::vector<u8> bytes = saved(grass, 0);
    // The count in the header must be that of the clusters written, 2, and not of the 3 held;
    // otherwise the next load would look for one too many.
    EXPECT_EQ(wordAt(bytes, 76), 2u);
    EXPECT_EQ(bytes, gr2File(desc).bytes);
}

TEST_F(Grass2ResourceTest, WhatCannotBeWrittenWholeIsNotSaved) {
    rGrass2 grass;
    DvMemoryStream out;
    EXPECT_FALSE(grass.saveFile(&out, 0));
    // The refusal comes before the first byte, so the stream is still at its start.
    EXPECT_EQ(out.tell(), 0u);
    // A baked cluster with planned instances but no instance data.
    ASSERT_TRUE(grass.allocateClusters(1));
    grass.mpClusterArray[0].mPlannedInstanceNum[1] = 4;
    saved(grass, 0, false);
    // Instance data claiming more instances than its buffer holds.
    grass.mpClusterArray[0].mpInstances = new rGrass2::cClusterInstances();
    // The vertex buffer pointer is still null here, so two instances would need 128 bytes that do
    // not exist. Only targets whose files carry vertices depend on them.
    grass.mpClusterArray[0].mpInstances->mInstanceNum = 2;
    saved(grass, 0, false);
    // Without vertex bytes the count alone is written.
    EXPECT_FALSE(saved(grass, 0x1000).empty());
}

// A file cut at the start of any section, or one byte into it, is refused; what was held stays.
TEST_F(Grass2ResourceTest, AFileCutAtAnySectionIsRefusedAndTheResourceKeepsWhatItHeld) {
    FileDesc triangles = triangleDesc(1);
    triangles.settings[1] = "grass\\field";
    for (const FileDesc& desc : {bakedDesc(), triangles}) {
        const File file = gr2File(desc);
        rGrass2 grass;
        ReadStream good(gr2File(triangleDesc(1)).bytes);
        ASSERT_TRUE(grass.load(good.get()));
        rGrass2::cCluster* held = grass.mpClusterArray;
        // An empty stream, one that ends after the magic, and one that is a single byte short of
        // the 8-byte head.
        std::vector<u32> cuts = {0, 4, 7};
        for (u32 at : file.sections) {
            cuts.push_back(at);
            cuts.push_back(at + 1);
        }
        cuts.push_back(static_cast<u32>(file.bytes.size()) - 1);
        for (u32 cut : cuts) {
            SCOPED_TRACE(testing::Message() << "baked " << desc.baked << " cut at " << cut);
            ReadStream in(std::vector<u8>(file.bytes.begin(), file.bytes.begin() + cut));
            EXPECT_FALSE(grass.load(in.get()));
            // An unchanged pointer means that the loader reads everything before it replaces what
            // is held; filling the members while reading would fail at the later cuts.
            EXPECT_EQ(grass.mpClusterArray, held);
            EXPECT_EQ(grass.mClusterNum, 1u);
            EXPECT_EQ(grass.mChannelMask, 5u);
            EXPECT_FALSE(grass.mBaked);
        }
        // The uncut file loads into the same resource, which shows that the refusals came from the
        // cuts and left it usable.
        ReadStream whole(file.bytes);
        EXPECT_TRUE(grass.load(whole.get()));
    }
}

TEST_F(Grass2ResourceTest, CountsPastTheBytesLeftAreRefused) {
    const File baked = gr2File(bakedDesc());
    const File triangles = gr2File(triangleDesc(1));
    // The huge counts are chosen with 32-bit sizes in mind: 0x04000000 instances of 64 bytes, or
    // 0x40000000 triangles of 148, come to 0 modulo 2^32, so a wrapped product would seem to fit.
    // The counts that are one too high catch a loose bound: a third triangle needs 148 bytes where
    // only the 12 of the settings lengths remain. The range case patches the channel 0 count of
    // block 3, at 28 bytes of instance fields, three blocks of 48 and 28 more into the block.
    const struct {
        const char* name;
        const File* file;
        u32 offset;
        u32 value;
    } cases[] = {
        {"cluster count", &baked, 76, 0xFFFFFFFFu},
        {"one cluster more", &baked, 76, 3},
        {"triangle count", &triangles, triangles.sections[2], 0x40000000u},
        {"one triangle more", &triangles, triangles.sections[2], 3},
        {"instance count", &baked, baked.sections[2] + 4, 0x04000000u},
        {"one instance more", &baked, baked.sections[5] + 4, 2},
        {"a range past the instances", &baked, baked.sections[2] + 28 + 3 * 48 + 28, 3},
        {"a settings path past the end", &triangles, triangles.sections.back(), 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> bytes = c.file->bytes;
        // Lowest byte first, as in the file; a value of 3 becomes 3, 0, 0, 0.
        for (u32 k = 0; k < 4; ++k)
            bytes[c.offset + k] = static_cast<u8>(c.value >> (8 * k));
        rGrass2 grass;
        ReadStream in(bytes);
        EXPECT_FALSE(grass.load(in.get()));
        EXPECT_EQ(grass.mClusterNum, 0u);
    }
}

TEST_F(Grass2ResourceTest, AnyByteOfTheHeaderTemplateThatDiffersIsRefused) {
    const File file = gr2File(bakedDesc());
    // Eight bytes cover the magic, the 16-bit word and the two single bytes after it. Flipping one
    // bit in each shows that no part of them is ignored.
    for (u32 at = 0; at < 8; ++at) {
        SCOPED_TRACE(at);
        std::vector<u8> bytes = file.bytes;
        bytes[at] ^= 0x01;
        rGrass2 grass;
        ReadStream in(bytes);
        EXPECT_FALSE(grass.load(in.get()));
    }
}

class Grass2SettingsReferenceTest : public grass_test::GrassResourceFixture {};

// The loader keeps 63 characters of a settings path: a path of 70 names the settings of its
// first 63. Settings the resource manager cannot load leave their channel empty.
TEST_F(Grass2SettingsReferenceTest, SettingsAreNamedByPathsOfAtMost63Characters) {
    const std::string shortPath = "grass\\" + std::string(57, 's');
    ASSERT_EQ(shortPath.size(), 63u);
    rGrass2Setting settings;
    // A ratio set to a chosen value in one entry lets the test tell that this very file was
    // loaded.
    settings.mSettingList[4].mRatio = 0.75f;
    DvMemoryStream out;
    ASSERT_TRUE(settings.save(&out));
    writeNative(shortPath + ".gr2s", writtenBytes(out));
    writeNative("grass\\broken.gr2s", Bytes().u32v(9).u32v(8).data);

    FileDesc desc = triangleDesc(1);
    // Seven characters more make 70. The file on disk has the 63-character name, so it is found
    // only if the path is cut at that length.
    desc.settings[0] = shortPath + "1234567";
    desc.settings[2] = "grass\\broken";
    rGrass2 grass;
    ReadStream in(gr2File(desc).bytes);
    ASSERT_TRUE(grass.load(in.get()));
    rGrass2Setting* got = grass.getSetting(0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got->mPath), shortPath);
    EXPECT_EQ(got->mSettingList[4].mRatio, 0.75f);
    // The resource holds one reference to its settings, and a second resource adds its own below.
    EXPECT_EQ(got->mRefCount, 1);
    EXPECT_EQ(grass.getSetting(1), nullptr);
    EXPECT_EQ(grass.getSetting(2), nullptr);

    // Saved, the path is the one held.
    const std::vector<u8> bytes = saved(grass, 0);
    // Saving writes what is held and not what was read: the shortened path, and a zero length for
    // the channel whose settings failed to load.
    desc.settings[0] = shortPath;
    desc.settings[2] = "";
    EXPECT_EQ(bytes, gr2File(desc).bytes);
    // A second resource naming it shares it.
    rGrass2 other;
    ReadStream again(bytes);
    ASSERT_TRUE(other.load(again.get()));
    // Pointer equality shows that the settings were shared and not loaded a second time.
    EXPECT_EQ(other.getSetting(0), got);
    EXPECT_EQ(got->mRefCount, 2);
}

} // namespace
