#include "engine/model/vegetation/grass2_resource.h"
#include "engine/model/vegetation/grass_system.h"

#include "engine/render/device/gpu_buffer.h"
#include "engine/render/tests/gpu_object_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Cluster = rGrass2::cCluster;
using Instances = rGrass2::cClusterInstances;

struct Paint {
    u8 weight[3] = {128, 0, 0};
    u8 density = 255;
    u8 color = 100;
    u8 height = 200;
};

// A cluster over (0..5)^3: blocks of 1 x 5 x 1, row r (z) and column c (x) at index 5r + c.
Cluster& makeCluster(rGrass2& grass, f64 area) {
    EXPECT_TRUE(grass.allocateClusters(1));
    Cluster& c = grass.mpClusterArray[0];
    c.mMin = Vector4{0, 0, 0, 0};
    c.mMax = Vector4{5, 5, 5, 0};
    c.mTotalArea = area;
    for (u32 r = 0; r < 5; ++r)
        for (u32 col = 0; col < 5; ++col) {
            auto& block = c.mBlock[5 * r + col];
            block.mMin = Vector4{static_cast<f32>(col), 0, static_cast<f32>(r), 0};
            block.mMax = Vector4{static_cast<f32>(col + 1), 5, static_cast<f32>(r + 1), 0};
        }
    return c;
}

// Triangles painted alike, each taking an equal share of the area.
void paintTriangles(rGrass2& grass, Cluster& c, const std::vector<std::array<Float3, 3>>& triangles,
                    const Paint& paint) {
    ASSERT_TRUE(grass.allocateTriangles(&c, static_cast<u32>(triangles.size())));
    for (u32 t = 0; t < triangles.size(); ++t) {
        rGrass2::cTriangle& tri = c.mpTriangleArray[t];
        tri.mCumulativeArea = c.mTotalArea * (t + 1) / triangles.size();
        for (u32 v = 0; v < 3; ++v) {
            tri.mPosition[v] = triangles[t][v];
            for (u32 k = 0; k < 3; ++k)
                tri.mChannelWeight[k][v] = paint.weight[k];
            tri.mDensityMask[v] = paint.density;
            tri.mColor[v] = paint.color;
            tri.mHeight[v] = paint.height;
        }
    }
}

// The plan a tool would store: one trial run counts the instances of every block and channel
// (every range there starts at 0 with room for all samples: they overwrite each other, only the
// counts are used); the ranges then follow block by block, channel by channel.
void planCluster(rGrass2& grass, Cluster& c) {
    constexpr u32 kRoom = 1u << 20;
    for (auto& block : c.mBlock)
        for (auto& range : block.mRange)
            range = {0, kRoom};
    c.mPlannedInstanceNum[0] = kRoom;
    c.mPlannedInstanceNum[1] = c.mPlannedInstanceNum[2] = 0;
    Instances trial;
    grass.generateCluster(&c, &trial, 0xFFFFFFFFu);
    u32 start = 0;
    u32 planned[3] = {};
    for (u32 b = 0; b < rGrass2::kBlockNum; ++b)
        for (u32 k = 0; k < 3; ++k) {
            const u32 n = trial.mBlock[b].mRange[k].mNum;
            c.mBlock[b].mRange[k] = {start, n};
            start += n;
            planned[k] += n;
        }
    for (u32 k = 0; k < 3; ++k)
        c.mPlannedInstanceNum[k] = planned[k];
}

std::vector<u8> generatedBytes(const Instances& data) {
    std::vector<u8> got;
    if (data.mpVertexBuffer == nullptr)
        return got;
    if (const u8* at = data.mpVertexBuffer->lock(0)) {
        got.assign(at, at + data.mpVertexBuffer->mSize);
        data.mpVertexBuffer->unlock();
    }
    return got;
}

// Generates with the per-call budgets given, the last repeated until the cluster is complete.
std::vector<u8> generateInCalls(rGrass2& grass, Cluster& c, Instances& data, const std::vector<u32>& budgets,
                                u32 maxCalls = 10000) {
    for (u32 call = 0; call < maxCalls && !data.mComplete; ++call)
        grass.generateCluster(&c, &data, budgets[std::min<size_t>(call, budgets.size() - 1)]);
    EXPECT_TRUE(data.mComplete);
    return generatedBytes(data);
}

// The bytes without the alternation flags, which depend on how the work was split into calls.
std::vector<u8> withoutAlternation(std::vector<u8> bytes) {
    for (size_t i = 3; i < bytes.size(); i += 8)
        bytes[i] &= 0x7F;
    return bytes;
}

// A square of two triangles over the whole cluster floor, lifted by 1.
const std::vector<std::array<Float3, 3>> kFloor = {
    {Float3{0, 1, 0}, Float3{5, 1, 0}, Float3{0, 1, 5}},
    {Float3{5, 1, 5}, Float3{0, 1, 5}, Float3{5, 1, 0}},
};

class Grass2GenerationTest : public GpuObjectTest {};

// Every sample of a triangle of one point lands on that point: each instance is known byte for
// byte from the painting, the block box and the instance's index.
TEST_F(Grass2GenerationTest, InstancesOfAKnownPointAreWrittenByteForByte) {
    rGrass2 grass;
    grass.mMinScale = 0.0f;
    grass.mMaxScale = 1.0f;
    Cluster& c = makeCluster(grass, 65000.0); // 6.5 samples: 6
    const Float3 point{1.5f, 2.5f, 0.25f};    // block 1: x 1..2, z 0..1
    paintTriangles(grass, c, {{point, point, point}}, Paint{});
    c.mPlannedInstanceNum[0] = 6;
    c.mBlock[1].mRange[0] = {0, 6};
    Instances data;
    grass.generateCluster(&c, &data, 0xFFFFFFFFu);
    ASSERT_TRUE(data.mComplete);
    EXPECT_EQ(data.mState, 3u);
    EXPECT_EQ(data.mSampleNum, 6u);
    ASSERT_EQ(data.mInstanceNum, 6u);
    EXPECT_EQ(data.mChannelInstanceNum[0], 6u);
    EXPECT_EQ(data.mBlock[1].mRange[0].mNum, 6u);
    EXPECT_EQ(data.mBlock[1].mMax.x, 2.0f);
    EXPECT_EQ(data.mBlock[0].mMin.x, 3.4028235e38f); // untouched blocks stay empty
    EXPECT_EQ(data.mpStaging, nullptr);
    const std::vector<u8> got = generatedBytes(data);
    ASSERT_EQ(got.size(), 6u * 64);
    // Rotation: index x 31.415926 + 0.5 x 255 (no slope), low byte.
    const u8 rotation[6] = {127, 158, 190, 221, 253, 28};
    for (u32 i = 0; i < 6; ++i)
        for (u32 corner = 0; corner < 8; ++corner) {
            SCOPED_TRACE(testing::Message() << "instance " << i << " corner " << corner);
            const u8* v = got.data() + 64 * i + 8 * corner;
            EXPECT_EQ(v[0], 127); // 0.5 of the block's x
            EXPECT_EQ(v[1], 127); // 2.5 of its 5 in y
            EXPECT_EQ(v[2], 63);  // 0.25 of z
            const u32 alternation = i == 0 ? 0 : (i - 1) & 1;
            EXPECT_EQ(v[3], (i & 15) | corner << 4 | alternation << 7);
            EXPECT_EQ(v[4], rotation[i]);
            EXPECT_EQ(v[5], 100); // brightness as painted
            EXPECT_EQ(v[6], 128); // channel weight 128 on a scale of 0 to 1
            EXPECT_EQ(v[7], std::min(85u * (corner / 2), 200u));
        }
}

TEST_F(Grass2GenerationTest, ASampleOnTheBorderOfTwoBlocksGoesToTheFirst) {
    rGrass2 grass;
    Cluster& c = makeCluster(grass, 25000.0); // 2 samples
    const Float3 border{1.0f, 1.0f, 3.0f};    // blocks 15, 16 and 10, 11 meet here
    paintTriangles(grass, c, {{border, border, border}}, Paint{});
    planCluster(grass, c);
    EXPECT_EQ(c.mBlock[10].mRange[0].mNum, 2u);
    EXPECT_EQ(c.mPlannedInstanceNum[0], 2u);
}

TEST_F(Grass2GenerationTest, TheRotationFollowsTheSlopeAndTheAxisSettings) {
    const struct {
        const char* name;
        std::array<Float3, 3> triangle;
        f32 blend, offset;
        u8 rotation;
    } cases[] = {
        {"flat", {Float3{0, 1, 0}, Float3{1, 1, 0}, Float3{0, 1, 1}}, 1.0f, 0.0f, 127},
        {"flat, offset 10", {Float3{0, 1, 0}, Float3{1, 1, 0}, Float3{0, 1, 1}}, 1.0f, 10.0f, 137},
        {"facing +x", {Float3{0, 1, 0}, Float3{0, 1, 1}, Float3{1, 0, 0}}, 1.0f, 0.0f, 191},
        {"facing -x", {Float3{0, 1, 0}, Float3{1, 0, 0}, Float3{0, 1, 1}}, 1.0f, 0.0f, 63},
        {"facing +x +z", {Float3{1, 0, 0}, Float3{0, 1, 0}, Float3{0, 0, 1}}, 0.0f, 0.0f, 159},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rGrass2 grass;
        grass.mAxisBlend = c.blend;
        grass.mAxisOffset = c.offset;
        Cluster& cluster = makeCluster(grass, 15000.0); // one sample
        paintTriangles(grass, cluster, {c.triangle}, Paint{});
        planCluster(grass, cluster);
        Instances data;
        grass.generateCluster(&cluster, &data, 0xFFFFFFFFu);
        ASSERT_EQ(data.mInstanceNum, 1u);
        const std::vector<u8> got = generatedBytes(data);
        ASSERT_EQ(got.size(), 64u);
        EXPECT_EQ(got[4], c.rotation);
        EXPECT_EQ(got[60], c.rotation);
    }
}

// What the painting and the channel mask let through, over a floor of 40 samples.
TEST_F(Grass2GenerationTest, TheDensityMaskAndTheChannelMaskDecideWhichSamplesGrow) {
    const struct {
        const char* name;
        u32 channelMask;
        u8 density;
        u8 weight[3];
        bool all;
    } cases[] = {
        {"mask 255", 0xFFFFFFFFu, 255, {255, 0, 0}, true},
        {"mask 25 (0.098, below 0.1)", 0xFFFFFFFFu, 25, {255, 0, 0}, false},
        {"no channel", 0, 255, {255, 0, 0}, false},
        {"only channels 1 and 2, painted 0", 0x6, 255, {255, 0, 0}, false},
        {"only channel 2, painted 2", 0x4, 255, {0, 0, 255}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rGrass2 grass;
        grass.mBaked = false;
        grass.mChannelMask = c.channelMask;
        Cluster& cluster = makeCluster(grass, 405000.0); // 40.5: 40 samples
        Paint paint;
        paint.density = c.density;
        for (u32 k = 0; k < 3; ++k)
            paint.weight[k] = c.weight[k];
        paintTriangles(grass, cluster, kFloor, paint);
        // Room for every sample in every block, as if all grew (overlapping: only counts matter).
        for (u32 b = 0; b < rGrass2::kBlockNum; ++b)
            for (u32 k = 0; k < 3; ++k)
                cluster.mBlock[b].mRange[k] = {0, 40 + 3 * b + k};
        cluster.mPlannedInstanceNum[0] = 40;
        grass.generateAll();
        const Instances* data = cluster.mpInstances;
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(data->mComplete);
        EXPECT_EQ(data->mState, 3u);
        EXPECT_EQ(data->mSampleNum, 40u);
        EXPECT_EQ(data->mInstanceNum, c.all ? 40u : 0u);
        EXPECT_EQ(data->mpVertexBuffer != nullptr, c.all);
        // The instance data takes the planned blocks.
        EXPECT_EQ(data->mBlock[7].mRange[1].mNum, 40u + 22);
    }
}

TEST_F(Grass2GenerationTest, TheSameClusterGeneratedTwiceAfterAResetGivesTheSameVertices) {
    rGrass2 grass;
    Cluster& c = makeCluster(grass, 2005000.0); // 200 samples
    Paint paint;
    paint.weight[1] = 200;
    paint.weight[2] = 60;
    paint.density = 180;
    paintTriangles(grass, c, kFloor, paint);
    planCluster(grass, c);
    ASSERT_GT(c.mPlannedInstanceNum[0], 0u);
    ASSERT_GT(c.mPlannedInstanceNum[1], 0u);
    ASSERT_GT(c.mPlannedInstanceNum[2], 0u);

    Instances data;
    const std::vector<u8> first = generateInCalls(grass, c, data, {7, 3, 50});
    ASSERT_EQ(first.size(), u64{c.plannedTotal()} * 64);
    // Each range is exactly full.
    for (u32 b = 0; b < rGrass2::kBlockNum; ++b)
        for (u32 k = 0; k < 3; ++k)
            EXPECT_EQ(data.mBlock[b].mRange[k].mNum, c.mBlock[b].mRange[k].mNum) << b << " " << k;
    data.reset();
    EXPECT_EQ(data.mState, 3u); // a reset leaves the countdown
    EXPECT_EQ(data.mpVertexBuffer, nullptr);
    EXPECT_EQ(generateInCalls(grass, c, data, {7, 3, 50}), first);

    // Split otherwise, only the alternation flags differ; every instance of a range lies in its
    // block and names its corner and its index.
    Instances once;
    const std::vector<u8> whole = generateInCalls(grass, c, once, {0xFFFFFFFFu});
    EXPECT_EQ(withoutAlternation(whole), withoutAlternation(first));
    for (u32 b = 0; b < rGrass2::kBlockNum; ++b)
        for (u32 k = 0; k < 3; ++k)
            for (u32 i = 0; i < c.mBlock[b].mRange[k].mNum; ++i) {
                const u8* instance = whole.data() + 64 * (c.mBlock[b].mRange[k].mStart + i);
                for (u32 corner = 0; corner < 8; ++corner) {
                    const u8* v = instance + 8 * corner;
                    EXPECT_EQ((v[3] >> 4) & 7, corner);
                    EXPECT_EQ(v[3] & 15, instance[3] & 15);
                    EXPECT_EQ(v[1], 51); // y 1 of the block's 5
                    EXPECT_EQ(v[7], std::min<u32>(85 * (corner / 2), 200));
                    EXPECT_EQ(std::vector<u8>(v + 4, v + 7), std::vector<u8>(instance + 4, instance + 7));
                }
            }
}

// Samples that fall outside the cluster box are drawn and rejected: with a budget of one sample a
// call, the first ones are all rejected, and the cluster goes on instead of starting over.
TEST_F(Grass2GenerationTest, AClusterWhoseFirstSamplesAreRejectedCompletesWithAnyBudget) {
    XorShiftRandom random;
    random.x = rGrass2::kStartWords[0];
    random.y = rGrass2::kStartWords[1];
    random.z = rGrass2::kStartWords[2];
    random.w = rGrass2::kStartWords[3];
    const f64 firstDraw = static_cast<f64>(static_cast<f32>(random.next()) * 2.3283064e-10f);

    rGrass2 grass;
    Cluster& c = makeCluster(grass, 305000.0); // 30 samples
    paintTriangles(grass, c, kFloor, Paint{});
    // A triangle far outside the cluster takes the share of the area the first sample falls into.
    rGrass2::cTriangle outside = c.mpTriangleArray[0];
    for (Float3& p : outside.mPosition)
        p.y += 100.0f;
    const rGrass2::cTriangle floor = c.mpTriangleArray[1];
    ASSERT_TRUE(grass.allocateTriangles(&c, 2));
    c.mpTriangleArray[0] = floor;
    c.mpTriangleArray[0].mCumulativeArea = c.mTotalArea * (firstDraw - 0.02);
    c.mpTriangleArray[1] = outside;
    c.mpTriangleArray[1].mCumulativeArea = c.mTotalArea;
    planCluster(grass, c);
    ASSERT_GT(c.plannedTotal(), 0u);

    Instances once;
    const std::vector<u8> whole = generateInCalls(grass, c, once, {0xFFFFFFFFu});
    Instances stepwise;
    grass.generateCluster(&c, &stepwise, 1);
    EXPECT_EQ(stepwise.mSampleNum, 1u);
    EXPECT_EQ(stepwise.mInstanceNum, 0u);
    const std::vector<u8> split = generateInCalls(grass, c, stepwise, {1}, 31);
    EXPECT_EQ(stepwise.mSampleNum, 30u);
    EXPECT_EQ(stepwise.mInstanceNum, once.mInstanceNum);
    EXPECT_EQ(withoutAlternation(split), withoutAlternation(whole));
}

// Data whose plan generation does not reproduce: writes stay inside the planned ranges.
TEST_F(Grass2GenerationTest, InstancesPastThePlannedRangesAreNotWritten) {
    const Float3 point{1.5f, 2.5f, 0.25f}; // block 1
    const struct {
        const char* name;
        u32 start, num, planned;
        u32 instances;
    } cases[] = {
        {"range of 2 for 6", 0, 2, 2, 2},
        {"range past the staging copy", 10, 6, 6, 0},
        {"range reaching past it", 4, 6, 6, 2},
        // Room for the samples only, not for 2^26 planned instances.
        {"plan far past the samples", 0, 1u << 26, 1u << 26, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rGrass2 grass;
        Cluster& cluster = makeCluster(grass, 65000.0); // 6 samples, all kept
        paintTriangles(grass, cluster, {{point, point, point}}, Paint{});
        cluster.mPlannedInstanceNum[0] = c.planned;
        cluster.mBlock[1].mRange[0] = {c.start, c.num};
        Instances data;
        grass.generateCluster(&cluster, &data, 0xFFFFFFFFu);
        EXPECT_TRUE(data.mComplete);
        EXPECT_EQ(data.mSampleNum, 6u);
        EXPECT_EQ(data.mInstanceNum, c.instances);
        EXPECT_EQ(generatedBytes(data).size(), 64u * c.instances);
    }
}

TEST_F(Grass2GenerationTest, TheGrassSystemsVisiblePercentScalesTheSamples) {
    const struct {
        bool override;
        f32 percent;
        u32 samples;
    } cases[] = {{false, 0.5f, 10}, {true, 0.5f, 5}, {true, 0.0f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.override << " " << c.percent);
        // The grass system is the one a test makes: it is the instance while it lives.
        ASSERT_EQ(sGrass::spInstance, nullptr);
        sGrass system;
        system.mResourceOverrideVisiblePercent = c.override;
        system.mResourceVisiblePercent = c.percent;
        rGrass2 grass;
        Cluster& cluster = makeCluster(grass, 105000.0); // 10.5, or 5.25 at half
        paintTriangles(grass, cluster, kFloor, Paint{});
        cluster.mPlannedInstanceNum[0] = 1; // room is not what is counted here
        Instances data;
        grass.generateCluster(&cluster, &data, 0xFFFFFFFFu);
        EXPECT_TRUE(data.mComplete);
        EXPECT_EQ(data.mSampleNum, c.samples);
    }
}

TEST_F(Grass2GenerationTest, GeneratingAllTakesThePlannedBlocksAndShrinksAClusterBoxToThem) {
    rGrass2 grass;
    grass.mBaked = false;
    Cluster& c = makeCluster(grass, 105000.0);
    c.mMin = Vector4{-10, -10, -10, 0};
    c.mMax = Vector4{10, 10, 10, 0};
    paintTriangles(grass, c, kFloor, Paint{});
    planCluster(grass, c);
    grass.generateAll();
    ASSERT_NE(c.mpInstances, nullptr);
    EXPECT_EQ(c.mMin.x, 0.0f);
    EXPECT_EQ(c.mMax.y, 5.0f);
    EXPECT_EQ(c.mMax.z, 5.0f);
    for (u32 b = 0; b < rGrass2::kBlockNum; ++b) {
        EXPECT_EQ(c.mpInstances->mBlock[b].mMin.x, c.mBlock[b].mMin.x);
        EXPECT_EQ(c.mpInstances->mBlock[b].mRange[0].mStart, c.mBlock[b].mRange[0].mStart);
    }
    // Online, nothing is generated.
    grass.mOnlineMode = true;
    Instances* held = c.mpInstances;
    grass.generateAll();
    EXPECT_EQ(c.mpInstances, held);
}

TEST_F(Grass2GenerationTest, APaintedMapIsWhite) {
    rGrass2 grass;
    Vector4 out{0, 0, 0, 0};
    EXPECT_EQ(grass.sampleMap(&out, 3, 0.5f, 0.5f), &out);
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.w, 1.0f);
    // A triangle that names maps takes brightness and height 1 from them.
    Cluster& c = makeCluster(grass, 15000.0);
    paintTriangles(grass, c, {kFloor[0]}, Paint{});
    c.mpTriangleArray[0].mColorMapIndex = 0;
    c.mpTriangleArray[0].mHeightMapIndex = 1;
    planCluster(grass, c);
    Instances data;
    grass.generateCluster(&c, &data, 0xFFFFFFFFu);
    const std::vector<u8> got = generatedBytes(data);
    ASSERT_EQ(got.size(), 64u);
    EXPECT_EQ(got[5], 255);
    EXPECT_EQ(got[63], 255);
}

} // namespace
