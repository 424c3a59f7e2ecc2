/*
 * Tests the grass resource: its file format, the checks on loading, and the cluster tree built
 * from what was loaded. Most tests fill a resource in memory, save it to bytes and load those
 * bytes into a second resource, sometimes after cutting or changing them. Loading reads the fixed
 * fields, vertices, clusters and settings in that order, so an error before the settings leaves
 * the resource empty and one in the settings leaves the clusters in place. The tree tests read the
 * node boxes and leaves after a load, and partition, which splits a run of boxes, is also called
 * directly.
 */
#include "engine/model/vegetation/grass_resource.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/vegetation/tests/grass_file_support.h"
#include "engine/render/device/gpu_buffer.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

using grass_test::Bytes;
using grass_test::floatAt;
using grass_test::ReadStream;
using grass_test::wordAt;
using grass_test::writtenBytes;

namespace grass_resource_test {

// What a test states about one cluster. The offset is the lowest corner of the cluster's box and
// the scale its size, so offset 2 and scale 20 span 2 to 22 on that axis before the blade length
// is added.
struct ClusterDesc {
    s32 base;
    u32 vertices;
    u32 indices;
    Vector4 scale;
    Vector4 offset;
};

// A resource of `vertexNum` 12-byte quad vertices numbered byte by byte, the clusters given, and
// setting k with mRatio k / 8.
void fill(rGrass& grass, u32 vertexNum, const std::vector<ClusterDesc>& clusters) {
    grass.mVertexNum = vertexNum;
    grass.mVertexStride = 12;
    grass.mMaxLength = 7.0f;
    grass.mUseComp = false;
    // A value other than zero, so that the saved file shows the field is written as held.
    grass.mReserved = 0xBEEF;
    std::vector<u8> vertices(vertexNum * 12u);
    // Byte 0 is 3 and byte 1 is 10, which the layout test looks for at the start of the vertex
    // section. Since 7 is odd, the 256 byte values all occur before the pattern repeats, so a
    // shifted copy shows.
    for (size_t i = 0; i < vertices.size(); ++i)
        vertices[i] = static_cast<u8>(i * 7 + 3);
    // With no vertices the buffer pointer is left as it was.
    if (!vertices.empty())
        grass.mpVertexBuffer = new nDraw::VertexBuffer(static_cast<u32>(vertices.size()), 0, vertices.data());
    for (const ClusterDesc& desc : clusters) {
        auto* cluster = new rGrass::cCluster();
        cluster->mVertexBase = desc.base;
        cluster->mVertexCount = desc.vertices;
        cluster->mIndexCount = desc.indices;
        cluster->mDequantizationCoordScale = desc.scale;
        cluster->mDequantizationCoordOffset = desc.offset;
        grass.mClusters.push(cluster);
    }
    // Eighths are exact in binary floating point, so the ratios can be compared with EXPECT_EQ
    // after a round trip.
    for (u32 k = 0; k < rGrass::kSettingNum; ++k)
        grass.mSettingList[k].mRatio = static_cast<f32>(k) / 8.0f;
}

// A failed save is reported but does not stop the caller, which then gets whatever was written up
// to that point.
std::vector<u8> saved(rGrass& grass) {
    DvMemoryStream out;
    EXPECT_TRUE(grass.save(&out));
    return writtenBytes(out);
}

// Copies the contents while the buffer is locked, as the pointer is not to be used after unlock. A
// null buffer and a failed lock both give an empty vector.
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

// Together they cover 12 vertices without a gap: 0 to 7, then 8 to 11. A blade is 4 vertices and 6
// indices, so these are two blades and one. The scale's w is 1 so that its round trip can be seen.
const std::vector<ClusterDesc> kTwoClusters = {
    {0, 8, 12, {10, 20, 30, 1}, {-5, 2, 4, 0}},
    {8, 4, 6, {1, 2, 3, 1}, {100, -50, 200, 0}},
};

// The bytes of one setting record as the engine writes it.
u32 settingRecordSize() {
    // Measured by writing a default setting instead of being a constant, so the offsets in these
    // tests follow the record if it changes.
    rGrass::cSetting setting;
    DvMemoryStream out;
    EXPECT_TRUE(setting.write(&out));
    return out.tell();
}

// Every box of the tree below `node`, and each leaf's cluster once.
void walk(const cGrassClusterTree::Node* node, std::vector<const rGrass::cCluster*>& leaves, u32 depth = 0) {
    // The ASSERT macros return from the function and so need it to be void, which is why the
    // leaves come back through a parameter. A failure here ends this branch, and the caller goes
    // on.
    ASSERT_NE(node->mpBox, nullptr);
    // Stops the recursion on a tree that loops back on itself or degenerates.
    ASSERT_LT(depth, 64u);
    const Vector3Pair& box = node->mpBox->mAABB;
    for (const cGrassClusterTree::Node* child : {node->mpFirst, node->mpSecond}) {
        if (child == nullptr)
            continue;
        const Vector3Pair& inner = child->mpBox->mAABB;
        EXPECT_LE(box.first.x, inner.first.x);
        EXPECT_LE(box.first.y, inner.first.y);
        EXPECT_LE(box.first.z, inner.first.z);
        EXPECT_GE(box.second.x, inner.second.x);
        EXPECT_GE(box.second.y, inner.second.y);
        EXPECT_GE(box.second.z, inner.second.z);
        walk(child, leaves, depth + 1);
    }
    // A node without children is a leaf and its box points to a cluster; an inner node's box must
    // carry no data, so nothing mistakes it for one.
    if (node->mpFirst == nullptr && node->mpSecond == nullptr)
        leaves.push_back(static_cast<const rGrass::cCluster*>(node->mpBox->mpData));
    else
        EXPECT_EQ(node->mpBox->mpData, nullptr);
}

class GrassResourceTest : public GpuObjectTest {};

TEST_F(GrassResourceTest, AResourceManagerWithoutGrassSaysNothingOfIt) {
    ASSERT_EQ(sGrass::spInstance, nullptr);
    LogCapture log;
    {
        // It makes one object of each resource class, rGrass among them, to learn their files.
        std::unique_ptr<sResource> resources = std::make_unique<sResource>();
        // Checked while the manager still lives. The same capture is used again below, where the
        // message is expected, which shows that it would have been caught here.
        EXPECT_FALSE(log.contains("no grass system"));
    }
    // Outside that the refusal is said again.
    EXPECT_EQ(rGrass::sDTI.newInstance(), nullptr);
    EXPECT_TRUE(log.contains("rGrass: no grass system"));
}

TEST_F(GrassResourceTest, TheFactoryNeedsTheGrassSystemAndMakesTheDefaults) {
    DvDTI* record = DvDTI::findByName("rGrass", &DvDTI::rootRecord);
    ASSERT_EQ(record, &rGrass::sDTI);
    {
        LogCapture log;
        EXPECT_EQ(record->newInstance(), nullptr);
        EXPECT_TRUE(log.contains("rGrass: no grass system")) << log.lines().size();
    }
    // The system is declared before the object made from it, so the object is destroyed first.
    ASSERT_EQ(sGrass::spInstance, nullptr);
    auto system = std::make_unique<sGrass>();
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    auto& grass = static_cast<rGrass&>(*made);
    EXPECT_EQ(grass.mAttr, 0x12u);
    EXPECT_STREQ(grass.getExt(), "grs");
    EXPECT_TRUE(grass.mUseComp);
    EXPECT_EQ(grass.mVertexStride, 12u);
    EXPECT_EQ(grass.mMaxLength, 100.0f);
    EXPECT_EQ(grass.mClusterTree.getRoot(), nullptr);
    DvPropertyList list;
    grass.registerProperties(&list);
    ASSERT_EQ(list.count(), 4u);
    const char* names[] = {"mSettingList", "mClusters", "mUseComp", "mMaxLength"};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_STREQ(list.getAt(i)->mName, names[i]);
    // A single property stands for the whole array, so the list has four entries while this one
    // counts eight elements.
    EXPECT_EQ(list.findByName("mSettingList")->getCount(), 8u);
    rGrass::cCluster cluster;
    DvPropertyList clusterList;
    cluster.registerProperties(&clusterList);
    const struct {
        const char* name;
        PropertyType type;
    } clusterRows[] = {{"mVertexCount", PropertyType::U32},
                       {"mIndexCount", PropertyType::U32},
                       {"mVertexBase", PropertyType::S32},
                       {"mDequantizationCoordScale", PropertyType::Vector4},
                       {"mDequantizationCoordOffset", PropertyType::Vector4}};
    // An assertion, because the loop below indexes the list by the rows' count.
    ASSERT_EQ(clusterList.count(), std::size(clusterRows));
    for (u32 i = 0; i < std::size(clusterRows); ++i) {
        SCOPED_TRACE(clusterRows[i].name);
        EXPECT_STREQ(clusterList.getAt(i)->mName, clusterRows[i].name);
        EXPECT_EQ(clusterList.getAt(i)->propertyType(), clusterRows[i].type);
        EXPECT_EQ(clusterList.getAt(i)->attributes(), 0u);
    }
    EXPECT_EQ(cluster.mWind[0].mPrev[3].w, 1.0f);
    EXPECT_EQ(cluster.mWind[1].mNext[0].x, 0.0f);
}

// The layout is checked at the offsets the format gives, not through the loader.
TEST_F(GrassResourceTest, TheFileIsWrittenFieldByFieldAndLoadsBackToTheSameBytes) {
    rGrass grass;
    fill(grass, 12, kTwoClusters);
    grass.mBladeLayout = rGrass::kQuadLayout;
    const std::vector<u8> bytes = saved(grass);
    // 144 vertex bytes. The fixed fields before them take 25 bytes: magic 4, version 2, reserved
    // 2, compression 1, then four words for layout, vertex count, stride and length. The two
    // counts and those fields make 33, and a cluster is 3 words and two 4-float vectors, 12 + 32 =
    // 44.
    const u32 v = 12 * 12;
    ASSERT_EQ(bytes.size(), 33u + v + 2 * 44 + 8 * settingRecordSize());
    EXPECT_EQ((std::vector<u8>(bytes.begin(), bytes.begin() + 4)), (std::vector<u8>{'G', 'R', 'S', 0}));
    // Put together from single bytes, low byte first, so the check does not depend on the
    // machine's byte order.
    EXPECT_EQ(bytes[4] | bytes[5] << 8, 4048);
    EXPECT_EQ(bytes[6] | bytes[7] << 8, 0xBEEF);
    EXPECT_EQ(bytes[8], 0);
    EXPECT_EQ(wordAt(bytes, 9), 0u);
    EXPECT_EQ(wordAt(bytes, 13), 12u);
    EXPECT_EQ(wordAt(bytes, 17), 12u);
    EXPECT_EQ(floatAt(bytes, 21), 7.0f);
    EXPECT_EQ(bytes[25], 3);
    EXPECT_EQ(bytes[26], 10);
    EXPECT_EQ(wordAt(bytes, 25 + v), 2u);
    // The cluster count lies at 25 + 144 = 169, the first cluster at 173 and the second at 217.
    // The second is checked because a wrong record size would shift it.
    const size_t second = 29 + v + 44;
    EXPECT_EQ(wordAt(bytes, second), 8u);     // base
    EXPECT_EQ(wordAt(bytes, second + 4), 4u); // vertices
    EXPECT_EQ(wordAt(bytes, second + 8), 6u); // indices
    EXPECT_EQ(floatAt(bytes, second + 12), 1.0f);
    EXPECT_EQ(floatAt(bytes, second + 24), 1.0f); // the scale's w
    EXPECT_EQ(floatAt(bytes, second + 28), 100.0f);
    EXPECT_EQ(floatAt(bytes, second + 36), 200.0f);
    // The setting count follows the two clusters, at 29 + 144 + 88 = 261.
    EXPECT_EQ(wordAt(bytes, 29 + v + 88), 8u);

    rGrass back;
    ReadStream in(bytes);
    ASSERT_TRUE(back.load(in.get()));
    EXPECT_FALSE(back.mUseComp);
    EXPECT_EQ(back.mVertexNum, 12u);
    EXPECT_EQ(back.mMaxLength, 7.0f);
    EXPECT_EQ(bufferBytes(back.mpVertexBuffer), std::vector<u8>(bytes.begin() + 25, bytes.begin() + 25 + v));
    ASSERT_EQ(back.getClusterNum(), 2u);
    EXPECT_EQ(back.getCluster(1)->mVertexBase, 8);
    EXPECT_EQ(back.getCluster(1)->mIndexCount, 6u);
    EXPECT_EQ(back.getCluster(0)->mDequantizationCoordScale.y, 20.0f);
    EXPECT_EQ(back.getCluster(0)->mDequantizationCoordOffset.z, 4.0f);
    EXPECT_EQ(back.getCluster(1)->mDequantizationCoordScale.w, 1.0f);
    EXPECT_EQ(back.mSettingList[5].mRatio, 5.0f / 8.0f);
    // Saving the loaded resource again also covers fields not compared one by one, such as the
    // reserved word.
    EXPECT_EQ(saved(back), bytes);
}

// The compression byte goes out and comes back as held; a file ending with no settings after its
// cluster count loads.
TEST_F(GrassResourceTest, TheCompressionByteAndAnEmptySettingCountLoad) {
    for (bool comp : {false, true}) {
        SCOPED_TRACE(comp);
        rGrass grass;
        fill(grass, 12, kTwoClusters);
        grass.mUseComp = comp;
        const std::vector<u8> bytes = saved(grass);
        EXPECT_EQ(bytes[8], comp ? 1u : 0u);
        rGrass back;
        // Set to the opposite beforehand, so the right value can come from the file alone.
        back.mUseComp = !comp;
        ReadStream in(bytes);
        ASSERT_TRUE(back.load(in.get()));
        EXPECT_EQ(back.mUseComp, comp);
    }
    rGrass empty;
    fill(empty, 12, {});
    std::vector<u8> bytes = saved(empty);
    // Keeps 25 + 144 + 4 = 173 bytes, which drops the setting count and the eight settings; the
    // loop then appends a count of zero.
    bytes.resize(25 + 12 * 12 + 4); // the fields, the vertices, no clusters
    for (u32 k = 0; k < 4; ++k)
        bytes.push_back(0); // no settings
    rGrass back;
    ReadStream in(bytes);
    EXPECT_TRUE(back.load(in.get()));
    EXPECT_EQ(back.getClusterNum(), 0u);
}

// A stream that takes fewer bytes than the file, at any section, gets false.
TEST_F(GrassResourceTest, ASaveIntoAStreamWithoutRoomForTheFileFails) {
    rGrass grass;
    fill(grass, 12, kTwoClusters);
    const std::vector<u8> whole = saved(grass);
    const u32 v = 12 * 12;
    // With 144 vertex bytes these run out in the fixed fields, 5 bytes into the vertices, inside
    // the cluster count, 10 bytes into the first cluster, and one byte before the end.
    for (u32 room : {10u, 25u + 5u, 25u + v + 2u, 25u + v + 4u + 10u, static_cast<u32>(whole.size()) - 1u}) {
        SCOPED_TRACE(room);
        std::vector<u8> buffer(room);
        DvMemoryStream out(buffer.data(), room, DvMemoryStream::kModeWritable);
        EXPECT_FALSE(grass.save(&out));
    }
    // Exactly enough room must succeed, which shows that the last refusal above was for the one
    // missing byte.
    std::vector<u8> buffer(whole.size());
    DvMemoryStream out(buffer.data(), static_cast<u32>(buffer.size()), DvMemoryStream::kModeWritable);
    EXPECT_TRUE(grass.save(&out));
    EXPECT_EQ(buffer, whole);
}

TEST_F(GrassResourceTest, ClustersWithoutVerticesAreLeftOutOfTheFile) {
    rGrass grass;
    // The second and fourth clusters have no vertices, and the fourth has 6 indices all the same:
    // vertices alone decide. The count in the file is of the clusters written, and those keep
    // their order and their bases.
    fill(grass, 12, {kTwoClusters[0], {0, 0, 0, {1, 1, 1, 0}, {}}, kTwoClusters[1], {4, 0, 6, {}, {}}});
    const std::vector<u8> bytes = saved(grass);
    EXPECT_EQ(wordAt(bytes, 25 + 144), 2u);
    rGrass back;
    ReadStream in(bytes);
    ASSERT_TRUE(back.load(in.get()));
    ASSERT_EQ(back.getClusterNum(), 2u);
    EXPECT_EQ(back.getCluster(0)->mVertexCount, 8u);
    EXPECT_EQ(back.getCluster(1)->mVertexBase, 8);
}

// A file cut at the start of any section or one byte into it is refused; before the settings the
// resource is left empty.
TEST_F(GrassResourceTest, AFileCutAtAnySectionIsRefused) {
    for (u32 layout : {rGrass::kQuadLayout, rGrass::kChainLayout}) {
        rGrass grass;
        // The second cluster has its 6 indices in the quad layout, whose value is 0, and none in
        // the chain layout.
        fill(grass, 12, {kTwoClusters[0], {8, 4, layout == 0 ? 6u : 0u, {1, 2, 3, 1}, {}}});
        grass.mBladeLayout = layout;
        const std::vector<u8> bytes = saved(grass);
        const u32 v = 144;
        // First byte of the settings, 33 + 144 + 88 = 265; the last section in the list is the
        // start of the second setting.
        const u32 settings = 33 + v + 88;
        for (u32 section : {0u, 8u, 25u, 25u + v, 29u + v, 29u + v + 44, 29u + v + 88, settings,
                            settings + settingRecordSize()}) {
            // A cut at the start leaves a section out entirely; one byte further, it has begun but
            // can't be complete.
            for (u32 cut : {section, section + 1}) {
                SCOPED_TRACE(testing::Message() << "layout " << layout << " cut at " << cut);
                rGrass back;
                ReadStream in(std::vector<u8>(bytes.begin(), bytes.begin() + cut));
                EXPECT_FALSE(back.load(in.get()));
                // The setting count starts at settings - 4 = 261. From there on the clusters have
                // been read in full, so the resource need not be empty and just the refusal is
                // checked.
                if (cut < settings - 4) {
                    EXPECT_EQ(back.getClusterNum(), 0u);
                    EXPECT_EQ(back.mpVertexBuffer, nullptr);
                    EXPECT_EQ(back.mClusterTree.getRoot(), nullptr);
                }
            }
        }
        // The uncut bytes load, so the refusals above come from the cuts.
        rGrass whole;
        ReadStream in(bytes);
        EXPECT_TRUE(whole.load(in.get()));
        EXPECT_EQ(whole.mBladeLayout, layout);
    }
}

// Each case changes one field of a good file of two clusters and twelve vertices.
TEST_F(GrassResourceTest, FieldsOutsideTheFileOrTheVerticesAreRefused) {
    rGrass grass;
    fill(grass, 12, kTwoClusters);
    const std::vector<u8> good = saved(grass);
    const u32 second = 29 + 144 + 44;
    const u32 settingCount = 29 + 144 + 88;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        bool clustersKept;
    };
    // Writes a word low byte first, as the file has it: 0x10000 becomes 00 00 01 00.
    auto putWord = [](Bytes& b, u32 at, u32 value) {
        for (u32 i = 0; i < 4; ++i)
            b.data[at + i] = static_cast<u8>(value >> (8 * i));
    };
    // After the cluster count come 88 bytes of clusters, 4 of setting count and the settings, so
    // the tested count is the smallest whose records exceed them. The huge count times 44 is 0 in
    // 32 bits and must not pass a size check that way. Base 9 with 4 vertices ends at 13, past the
    // 12 there are, and 12 indices are two blades where 4 vertices make one. Nine settings fail
    // after the clusters were read, so those stay.
    const Case cases[] = {
        {"magic", [&](Bytes& b) { b.data[2] = 'T'; }, false},
        {"version", [&](Bytes& b) { b.data[4] ^= 1; }, false},
        {"blade layout 2", [&](Bytes& b) { putWord(b, 9, 2); }, false},
        // 0x10000 x 0x10000 is 0 in 32 bits.
        {"vertex bytes wrapping",
         [&](Bytes& b) {
             putWord(b, 13, 0x10000);
             putWord(b, 17, 0x10000);
         },
         false},
        {"vertex bytes past the file", [&](Bytes& b) { putWord(b, 13, 0x100000); }, false},
        {"cluster count past the file",
         [&](Bytes& b) { putWord(b, 25 + 144, (92 + 8 * settingRecordSize()) / 44 + 1); }, false},
        {"huge cluster count", [&](Bytes& b) { putWord(b, 25 + 144, 0x80000000u); }, false},
        {"cluster past the vertices", [&](Bytes& b) { putWord(b, second, 9); }, false},
        {"negative base", [&](Bytes& b) { putWord(b, second, 0xFFFFFFFFu); }, false},
        {"more index blades than vertex blades", [&](Bytes& b) { putWord(b, second + 8, 12); }, false},
        {"nine settings", [&](Bytes& b) { putWord(b, settingCount, 9); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy of the good file for each case, so a change does not carry over into the
        // next.
        Bytes file;
        file.append(good);
        c.change(file);
        rGrass back;
        ReadStream in(file.data);
        EXPECT_FALSE(back.load(in.get()));
        EXPECT_EQ(back.getClusterNum(), c.clustersKept ? 2u : 0u);
        EXPECT_EQ(back.mpVertexBuffer != nullptr, c.clustersKept);
    }
    // Fewer settings than eight read only those.
    Bytes three;
    // Keeps the bytes up to the setting count, writes 3 in its place, then takes the first three
    // records from just after the old 4-byte count.
    three.append(std::vector<u8>(good.begin(), good.begin() + settingCount));
    three.u32v(3);
    three.append(std::vector<u8>(good.begin() + settingCount + 4,
                                 good.begin() + settingCount + 4 + 3 * settingRecordSize()));
    rGrass back;
    // Set before the load and outside the three settings in the file, so it must still be 9
    // afterwards.
    back.mSettingList[4].mRatio = 9.0f;
    ReadStream in(three.data);
    EXPECT_TRUE(back.load(in.get()));
    EXPECT_EQ(back.mSettingList[2].mRatio, 2.0f / 8.0f);
    EXPECT_EQ(back.mSettingList[4].mRatio, 9.0f);
}

TEST_F(GrassResourceTest, TheTreeEnclosesTheClusterBoxes) {
    // The same two clusters serve all the blocks below. They lie far apart, so their boxes don't
    // overlap even with the padding of 7.
    const Vector4 s{10, 20, 30, 0};
    const Vector4 o{-5, 2, 4, 0};
    const ClusterDesc a{0, 4, 6, s, o};
    const ClusterDesc b{4, 4, 6, {1, 1, 1, 0}, {500, -40, 900, 0}};
    {
        SCOPED_TRACE("no clusters");
        rGrass grass, back;
        fill(grass, 8, {});
        ReadStream in(saved(grass));
        ASSERT_TRUE(back.load(in.get()));
        EXPECT_EQ(back.mClusterTree.getRoot(), nullptr);
        EXPECT_EQ(back.mClusterTree.getLeafNum(), 0u);
    }
    {
        SCOPED_TRACE("one cluster: padded by the blade length except at the bottom");
        rGrass grass, back;
        fill(grass, 8, {a});
        ReadStream in(saved(grass));
        ASSERT_TRUE(back.load(in.get()));
        const cGrassClusterTree::Node* root = back.mClusterTree.getRoot();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->mpFirst, nullptr);
        EXPECT_EQ(root->mpSecond, nullptr);
        EXPECT_EQ(root->mpBox->mpData, back.getCluster(0));
        const Vector3Pair& box = root->mpBox->mAABB;
        // The maximum blade length that fill sets. Along x the box runs from -5 - 7 = -12 to -5 +
        // 10 + 7 = 12; along y it starts at 2 without padding and ends at 2 + 20 + 7 = 29.
        const f32 l = 7.0f;
        EXPECT_EQ(box.first.x, o.x - l);
        EXPECT_EQ(box.first.y, o.y);
        EXPECT_EQ(box.first.z, o.z - l);
        EXPECT_EQ(box.second.x, o.x + s.x + l);
        EXPECT_EQ(box.second.y, o.y + s.y + l);
        EXPECT_EQ(box.second.z, o.z + s.z + l);
        EXPECT_EQ(box.first.w, 0.0f);
        // A lone cluster is the root itself, and the leaf list stays empty; the root has to be
        // read to find it.
        EXPECT_EQ(back.mClusterTree.getLeafList().getLength(), 0u);
    }
    {
        SCOPED_TRACE("two clusters: a leaf each, the root box around both");
        rGrass grass, back;
        fill(grass, 8, {a, b});
        ReadStream in(saved(grass));
        ASSERT_TRUE(back.load(in.get()));
        const cGrassClusterTree::Node* root = back.mClusterTree.getRoot();
        ASSERT_NE(root, nullptr);
        ASSERT_NE(root->mpFirst, nullptr);
        ASSERT_NE(root->mpSecond, nullptr);
        EXPECT_EQ(root->mpFirst->mpBox->mpData, back.getCluster(0));
        EXPECT_EQ(root->mpSecond->mpBox->mpData, back.getCluster(1));
        const Vector3Pair& box = root->mpBox->mAABB;
        // The first box is x -12 to 12, y 2 to 29, z -3 to 41, and the second x 493 to 508, y -40
        // to -32, z 893 to 908. The root takes the lower minimum and the higher maximum on each
        // axis.
        EXPECT_EQ(box.first.x, -12.0f);
        EXPECT_EQ(box.first.y, -40.0f);
        EXPECT_EQ(box.first.z, -3.0f);
        EXPECT_EQ(box.second.x, 508.0f);
        EXPECT_EQ(box.second.y, 29.0f);
        EXPECT_EQ(box.second.z, 908.0f);
        EXPECT_EQ(root->mpBox->mpData, nullptr);
        EXPECT_EQ(back.mClusterTree.getLeafNum(), 2u);
    }
    {
        SCOPED_TRACE("two clusters, the farther first: kept in file order");
        rGrass grass, back;
        // The same clusters in reverse: sorting along x would bring a to the front, but a pair
        // becomes first and second child as it stands.
        fill(grass, 8, {b, a});
        ReadStream in(saved(grass));
        ASSERT_TRUE(back.load(in.get()));
        const cGrassClusterTree::Node* root = back.mClusterTree.getRoot();
        ASSERT_NE(root, nullptr);
        ASSERT_NE(root->mpFirst, nullptr);
        ASSERT_NE(root->mpSecond, nullptr);
        EXPECT_EQ(root->mpFirst->mpBox->mpData, back.getCluster(0));
        EXPECT_EQ(root->mpSecond->mpBox->mpData, back.getCluster(1));
    }
}

// The root splits along x, its children along z: two columns of four clusters at z 1000, 0, 500
// and 0 split into the three lower ones and the top one (along x they would split in file order).
TEST_F(GrassResourceTest, TheTreeSplitsAlongXThenZ) {
    // The clusters all use vertex 0: clusters may share vertices, and the tree depends on their
    // boxes alone.
    std::vector<ClusterDesc> clusters;
    for (f32 x : {0.0f, 1000.0f})
        for (f32 z : {1000.0f, 0.0f, 500.0f, 0.0f})
            clusters.push_back({0, 1, 0, {100, 10, 100, 0}, {x, 0, z, 0}});
    rGrass grass, back;
    fill(grass, 8, clusters);
    ReadStream in(saved(grass));
    ASSERT_TRUE(back.load(in.get()));
    const cGrassClusterTree::Node* root = back.mClusterTree.getRoot();
    ASSERT_NE(root, nullptr);
    const f32 l = 7.0f;
    for (const cGrassClusterTree::Node* column : {root->mpFirst, root->mpSecond}) {
        ASSERT_NE(column, nullptr);
        // The first child must be the column at x 0, as the root puts the lower centres first.
        const f32 x = column == root->mpFirst ? 0.0f : 1000.0f;
        EXPECT_EQ(column->mpBox->mAABB.first.x, x - l);
        EXPECT_EQ(column->mpBox->mAABB.second.x, x + 100 + l);
        // The lower half holds offsets 0, 500 and 0, so its box runs from 0 - 7 = -7 to 500 + 100
        // + 7 = 607 along z; the top one runs from 993 to 1107.
        const f32 z[2][2] = {{0.0f, 500.0f}, {1000.0f, 1000.0f}}; // lowest and highest offset
        const cGrassClusterTree::Node* halves[2] = {column->mpFirst, column->mpSecond};
        for (u32 h = 0; h < 2; ++h) {
            SCOPED_TRACE(testing::Message() << "x " << x << " half " << h);
            ASSERT_NE(halves[h], nullptr);
            EXPECT_EQ(halves[h]->mpBox->mAABB.first.z, z[h][0] - l);
            EXPECT_EQ(halves[h]->mpBox->mAABB.second.z, z[h][1] + 100 + l);
        }
    }
}

TEST_F(GrassResourceTest, EveryClusterIsOneLeafOfTheTree) {
    for (bool degenerate : {false, true}) {
        SCOPED_TRACE(degenerate ? "one point" : "8 by 8");
        std::vector<ClusterDesc> clusters;
        // With 40 clusters at the same x and z no split can separate them by position, and the
        // tree must still end with one cluster in each leaf.
        const u32 n = degenerate ? 40 : 64;
        for (u32 i = 0; i < n; ++i) {
            const f32 x = degenerate ? 0.0f : static_cast<f32>(i % 8) * 100.0f;
            const f32 z = degenerate ? 0.0f : static_cast<f32>(i / 8) * 100.0f;
            // Each cluster has one vertex of its own at base i, which is why the resource is
            // filled with n vertices. Heights go 0, 1, 2 and repeat.
            clusters.push_back(
                {static_cast<s32>(i), 1, 0, {100, 10, 100, 0}, {x, static_cast<f32>(i % 3), z, 0}});
        }
        rGrass grass, back;
        fill(grass, n, clusters);
        ReadStream in(saved(grass));
        ASSERT_TRUE(back.load(in.get()));
        std::vector<const rGrass::cCluster*> leaves;
        walk(back.mClusterTree.getRoot(), leaves);
        // As many leaves as clusters, and as many distinct ones, means that no cluster is missing
        // and none appears twice.
        EXPECT_EQ(leaves.size(), n);
        std::set<const rGrass::cCluster*> distinct(leaves.begin(), leaves.end());
        EXPECT_EQ(distinct.size(), n);
        EXPECT_EQ(distinct.count(nullptr), 0u);
    }
}

TEST_F(GrassResourceTest, APartitionSplitsByCentresAndKeepsTheOrderOfEqualKeys) {
    // The sort key is the sum of a box's two ends, twice its centre: for x = 9 the ends are 8 and
    // 10 and the key is 18. The caller owns the box returned.
    auto boxAt = [](f32 x) {
        auto* box = new cGrassClusterBox();
        box->mAABB.first = Vector3{x - 1, 0, 0, 0};
        box->mAABB.second = Vector3{x + 1, 0, 0, 0};
        return box;
    };
    {
        // Ownership stays in this vector while the vector of raw pointers is reordered, so the
        // boxes are freed whatever partition does.
        std::vector<std::unique_ptr<cGrassClusterBox>> owned;
        std::vector<cGrassClusterBox*> boxes;
        for (f32 x : {9.0f, 1.0f, 8.0f, 2.0f, 7.0f}) {
            owned.emplace_back(boxAt(x));
            boxes.push_back(owned.back().get());
        }
        // Keys 18, 2, 16, 4, 14: the split closes in on 14 from above, so three are left of it;
        // the first out of place swaps with the next one in place.
        EXPECT_EQ(cGrassClusterTree::partition(boxes.data(), 5, cGrassClusterTree::kAxisX), 3u);
        std::vector<f32> order;
        for (const cGrassClusterBox* box : boxes)
            order.push_back(box->mAABB.first.x + 1);
        // The start was 9, 1, 8, 2, 7. In effect 9 changes places with 2 and 8 with 7, while 1
        // already lies in the left part and stays.
        EXPECT_EQ(order, (std::vector<f32>{2, 1, 7, 9, 8}));
    }
    {
        std::vector<std::unique_ptr<cGrassClusterBox>> owned;
        std::vector<cGrassClusterBox*> boxes;
        for (u32 i = 0; i < 5; ++i) {
            owned.emplace_back(boxAt(3.0f));
            boxes.push_back(owned.back().get());
        }
        const std::vector<cGrassClusterBox*> before = boxes;
        // The five z keys are all 0, so there is nothing to split by; the result of 3 still leaves
        // neither side empty, and the order must not change.
        EXPECT_EQ(cGrassClusterTree::partition(boxes.data(), 5, cGrassClusterTree::kAxisZ), 3u);
        EXPECT_EQ(boxes, before);
    }
    {
        // Keys 4, 0, 6: the split swings about 4, and after its sixteenth step only 0 lies below.
        std::vector<std::unique_ptr<cGrassClusterBox>> owned;
        std::vector<cGrassClusterBox*> boxes;
        for (f32 x : {2.0f, 0.0f, 3.0f}) {
            owned.emplace_back(boxAt(x));
            boxes.push_back(owned.back().get());
        }
        // The left part is the single box at 0, which changes places with the one at 2; the box at
        // 3 stays where it was.
        EXPECT_EQ(cGrassClusterTree::partition(boxes.data(), 3, cGrassClusterTree::kAxisX), 1u);
        std::vector<f32> order;
        for (const cGrassClusterBox* box : boxes)
            order.push_back(box->mAABB.first.x + 1);
        EXPECT_EQ(order, (std::vector<f32>{0, 2, 3}));
    }
}

TEST_F(GrassResourceTest, UnloadEmptiesEverythingButTheSettings) {
    rGrass grass, back;
    fill(grass, 12, kTwoClusters);
    ReadStream in(saved(grass));
    ASSERT_TRUE(back.load(in.get()));
    // Added by hand so that the extra list has something to lose when the resource is unloaded.
    back.getExtraObjects().push(new rGrass::cCluster());
    back.unload();
    EXPECT_EQ(back.getClusterNum(), 0u);
    EXPECT_EQ(back.getExtraObjects().getLength(), 0u);
    EXPECT_EQ(back.mClusterTree.getRoot(), nullptr);
    EXPECT_EQ(back.mpVertexBuffer, nullptr);
    // The last ratio from the file is still there, so code that reads a setting after unload gets
    // the loaded value, not a default.
    EXPECT_EQ(back.mSettingList[7].mRatio, 7.0f / 8.0f);
}

} // namespace grass_resource_test
