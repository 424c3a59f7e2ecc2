#include "engine/model/vegetation/grass_unit.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/vegetation/tests/grass_file_support.h"
#include "engine/model/vegetation/tests/grass_test_support.h"
#include "engine/model/vegetation/tests/wind_test_support.h"
#include "engine/model/vegetation/wind_field.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/gpu_object_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace grass_unit_draw_test {

constexpr u32 kClusterSlot = GrassParam::kClusterBlock & 0xFFFu;
constexpr u32 kWindSlot = GrassParam::kClusterWindBlock & 0xFFFu;

struct ClusterAt {
    f32 x; // offset x; the cluster's distance is x - sx
    f32 sx;
    u32 blades;
};

struct Draw {
    u32 pass;
    u32 sort;
    u32 indices;
    u32 base;
};

// A grass system, a resource manager and a recorder whose camera sits at the origin. The clusters'
// boxes are padded far enough to hold the camera, so every cluster is in view.
class GrassUnitDrawTest : public GpuObjectTest {
protected:
    void SetUp() override {
        GpuObjectTest::SetUp();
        mSystem = std::make_unique<sGrass>();
        mRecorder = std::make_unique<grass_test::GrassDrawRecorder>();
        mRecorder->source.setBlock(kClusterSlot, 4 * GrassParam::kClusterBlockRegisters,
                                   grass_test::kGrassUntouched);
        mRecorder->source.setBlock(kWindSlot, 4 * GrassParam::kClusterWindBlockRegisters,
                                   grass_test::kGrassUntouched);
        mRecorder->fresh();
    }
    void TearDown() override {
        mUnit.reset();
        mRecorder.reset();
        mSystem.reset();
        mResources.reset();
    }

    // A resource of the layout read back from the engine's own file, drawn by a unit that has moved
    // once. Setting 0 draws every blade.
    uGrass& unitOf(const std::vector<ClusterAt>& clusters, u32 layout = rGrass::kQuadLayout) {
        rGrass source;
        const rGrass::BladeLayout& shape = rGrass::bladeLayout(layout);
        u32 vertices = 0;
        for (const ClusterAt& c : clusters) {
            auto* cluster = new rGrass::cCluster();
            cluster->mVertexBase = static_cast<s32>(vertices);
            cluster->mVertexCount = c.blades * shape.verticesPerBlade;
            cluster->mIndexCount = c.blades * shape.indicesPerBlade;
            cluster->mDequantizationCoordScale = Vector4{c.sx, 1, 0, 0};
            cluster->mDequantizationCoordOffset = Vector4{c.x, 0, 0, 0};
            vertices += cluster->mVertexCount;
            source.mClusters.push(cluster);
        }
        source.mBladeLayout = layout;
        source.mVertexNum = vertices;
        source.mVertexStride = 1;
        source.mMaxLength = 100000.0f;
        if (vertices > 0) {
            const std::vector<u8> zeros(vertices);
            source.mpVertexBuffer = new nDraw::VertexBuffer(vertices, 0, zeros.data());
        }
        source.mSettingList[0].mRatio = 1.0f;
        source.mSettingList[0].mWidth = 1.0f;
        DvMemoryStream out;
        EXPECT_TRUE(source.save(&out));
        auto* grass = new rGrass();
        grass_test::ReadStream in(grass_test::writtenBytes(out));
        EXPECT_TRUE(grass->load(in.get()));
        mUnit = std::make_unique<uGrass>(grass);
        cResource::release(grass);
        mUnit->move();
        return *mUnit;
    }

    std::vector<Draw> recorded(cDraw& ctx) const {
        std::vector<Draw> draws;
        for (u32 k = 0; k < ctx.mTagNum; ++k) {
            if (TestDrawSource::typeOf(ctx, k) != DrawCommandType::IndexedDraw)
                continue;
            const auto& draw = TestDrawSource::commandOf<DrawIndexedRecord>(ctx, k);
            const u32 key = ctx.mpKeys[k].key;
            draws.push_back({drawKeyPass(key), (key & kDrawSortValueMask) - (ctx.mPriorityWord >> 5),
                             draw.indexCount, draw.baseVertex});
        }
        return draws;
    }

    std::unique_ptr<sResource> mResources = std::make_unique<sResource>();
    WindTestClock mClock;
    std::unique_ptr<sGrass> mSystem;
    std::unique_ptr<grass_test::GrassDrawRecorder> mRecorder;
    std::unique_ptr<uGrass> mUnit;
};

TEST_F(GrassUnitDrawTest, ABigClusterIsDrawnInChunksOfTheSharedBuffer) {
    uGrass& unit = unitOf({{60, 10, 5}, {60, 10, 25000}});
    cDraw& ctx = mRecorder->fresh(0, 1);
    unit.draw(&ctx);
    const std::vector<Draw> draws = recorded(ctx);
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[0].indices, 30u);
    EXPECT_EQ(draws[0].base, 0u);
    const u32 second = 5 * 4;
    const u32 indices[3] = {65532, 65532, 18936};
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(draws[1 + i].pass, uGrass::kMainPass);
        EXPECT_EQ(draws[1 + i].indices, indices[i]);
        EXPECT_EQ(draws[1 + i].base, second + 43688 * i);
    }
    EXPECT_EQ(ctx.mBufferStream.indexBuffer, mSystem->getIndexBuffer(GrassIndexBuffer::Quad));

    // Chain blades: 3640 a chunk.
    uGrass& chain = unitOf({{60, 10, 3641}}, rGrass::kChainLayout);
    cDraw& again = mRecorder->fresh(0, 1);
    chain.draw(&again);
    const std::vector<Draw> chainDraws = recorded(again);
    ASSERT_EQ(chainDraws.size(), 2u);
    EXPECT_EQ(chainDraws[0].indices, 65520u);
    EXPECT_EQ(chainDraws[1].indices, 18u);
    EXPECT_EQ(chainDraws[1].base, 29120u);
}

// Nearest and farthest start at 0: one cluster at 50 takes the top of its setting's range, one at
// -20 (the eye inside its radius) the bottom; clusters all at one distance share the base.
TEST_F(GrassUnitDrawTest, TheSortValueFollowsTheDistanceWithinTheSetting) {
    struct Case {
        const char* what;
        std::vector<ClusterAt> clusters;
        std::vector<u32> sorts;
    };
    const Case cases[] = {
        {"one at 50", {{60, 10, 1}}, {1001 + 128}},
        {"one at -20", {{0, 20, 1}}, {1001}},
        {"at 0, 25 and 100", {{10, 10, 1}, {35, 10, 1}, {110, 10, 1}}, {1001, 1001 + 32, 1001 + 128}},
        {"two at 0", {{10, 10, 1}, {5, 5, 1}}, {1001, 1001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uGrass& unit = unitOf(c.clusters);
        unit.mpGrass->mSettingList[2].mRatio = 0.5f;
        unit.mpGrass->mSettingList[2].mWidth = 1.0f;
        cDraw& ctx = mRecorder->fresh(0, 1);
        unit.draw(&ctx);
        std::vector<u32> got;
        for (const Draw& d : recorded(ctx))
            got.push_back(d.sort);
        std::vector<u32> expected = c.sorts;
        for (u32 s : c.sorts)
            expected.push_back(s + 2 * 256); // setting 2
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
    }
}

TEST_F(GrassUnitDrawTest, ThePassMaskChoosesThePass) {
    struct Case {
        u32 drawMode;
        u32 shaderMode;
        u16 passes;
        u32 pass; // 0: nothing recorded
    };
    const Case cases[] = {
        {0x1, 1, 0x2, 0},
        {0x1, 1, 0x1, uGrass::kMainPass},
        {0x101, 1, 0x100, 0},
        {0x101, 3, 0x100, uGrass::kSecondPass},
        {0x4, 3, 0x5, uGrass::kSecondPass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.drawMode << " shader " << c.shaderMode << " passes " << c.passes);
        uGrass& unit = unitOf({{60, 10, 2}});
        unit.setDrawMode(c.drawMode);
        unit.setShaderMode(c.shaderMode);
        cDraw& ctx = mRecorder->fresh(0, c.passes);
        unit.draw(&ctx);
        const std::vector<Draw> draws = recorded(ctx);
        if (c.pass == 0) {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].pass, c.pass);
        EXPECT_EQ(draws[0].indices, 12u);
    }
}

TEST_F(GrassUnitDrawTest, PoppingGrassThinsWithDistance) {
    // Fade from 1000 to 3000 over 100 blades, half of them visible.
    struct Case {
        f32 distance;
        u32 indices;
    };
    const Case cases[] = {{50, 50 * 6}, {2000, 25 * 6}, {2900, 2 * 6}, {3000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        uGrass& unit = unitOf({{c.distance + 10, 10, 100}});
        unit.mFadeBeginDistance = 1000.0f;
        unit.mFadeEndDistance = 3000.0f;
        unit.mVisiblePercent = 0.5f;
        unit.mPoppingGrass = true;
        unit.move();
        cDraw& ctx = mRecorder->fresh(0, 1);
        unit.draw(&ctx);
        const std::vector<Draw> draws = recorded(ctx);
        if (c.indices == 0) {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].indices, c.indices);
    }
}

TEST_F(GrassUnitDrawTest, ClustersPastTheListAreSkippedAndCounted) {
    std::vector<ClusterAt> clusters(uGrass::kMaxDrawClusters + 76, ClusterAt{60, 10, 1});
    uGrass& unit = unitOf(clusters);
    cDraw& ctx = mRecorder->fresh(0, 1);
    unit.draw(&ctx);
    EXPECT_EQ(recorded(ctx).size(), uGrass::kMaxDrawClusters);
    EXPECT_EQ(unit.getSkippedClusterNum(), 76u);
    EXPECT_EQ(unit.getSkippedNodeNum(), 0u);
}

TEST_F(GrassUnitDrawTest, ThePointMapTakesOnePointABladeForEachShadowSlot) {
    uGrass& unit = unitOf({{60, 10, 25000}});
    auto* albedo = new rTexture();
    unit.mpGrass->mSettingList[0].setAlbedoMap(albedo);
    cResource::release(albedo);
    {
        SCOPED_TRACE("not drawing into the point map");
        cDraw& ctx = mRecorder->fresh(0, 1);
        unit.drawPointMap(&ctx);
        EXPECT_TRUE(recorded(ctx).empty());
    }
    unit.setDrawMode(0x104);
    for (u8 view : {8, 9}) {
        cDraw& ctx = mRecorder->fresh(view, 1);
        unit.drawPointMap(&ctx);
        EXPECT_TRUE(recorded(ctx).empty()) << int{view};
    }
    cDraw& ctx = mRecorder->fresh(0, 1);
    unit.drawPointMap(&ctx);
    const std::vector<Draw> draws = recorded(ctx);
    ASSERT_EQ(draws.size(), 6u);
    const u32 points[3] = {10922, 10922, 25000 - 2 * 10922};
    for (u32 i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(draws[i].indices, points[i % 3]);
        EXPECT_EQ(draws[i].base, 43688 * (i % 3));
        EXPECT_EQ(draws[i].sort, 0x3000u + 128);
    }
    EXPECT_EQ(ctx.mBufferStream.indexBuffer, mSystem->getIndexBuffer(GrassIndexBuffer::QuadPoint));
    // Without an albedo map the setting does not cast.
    unit.mpGrass->mSettingList[0].setAlbedoMap(nullptr);
    cDraw& none = mRecorder->fresh(0, 1);
    unit.drawPointMap(&none);
    EXPECT_TRUE(recorded(none).empty());
}

TEST_F(GrassUnitDrawTest, EachClusterHandsItsQuantisationAndCurrentWindToTheShader) {
    uGrass& unit = unitOf({{60, 10, 2}});
    rGrass::cCluster& cluster = *unit.mpGrass->getCluster(0);
    cluster.mDequantizationCoordScale = Vector4{10, 11, 12, 13};
    cluster.mDequantizationCoordOffset = Vector4{60, 21, 22, 23};
    {
        SCOPED_TRACE("no wind unit");
        cDraw& ctx = mRecorder->fresh(0, 1);
        unit.draw(&ctx);
        ASSERT_EQ(recorded(ctx).size(), 1u);
        const f32* block = ctx.block(kClusterSlot);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::vector<f32>(block, block + 8), (std::vector<f32>{10, 11, 12, 13, 60, 21, 22, 23}));
        EXPECT_EQ(ctx.block(kWindSlot), nullptr) << "no wind block without a wind unit";
        // No marks over the cluster: both mark switches take the option without marks.
        EXPECT_EQ(mRecorder->optionOf(grass_test::kPointSwitchSlot), grass_test::kOffSlot);
        EXPECT_EQ(mRecorder->optionOf(grass_test::kLineSwitchSlot), grass_test::kOffSlot);
    }
    uWind wind;
    wind.setBeFlag(cUnit::kBeAlive);
    unit.setWind(&wind);
    cluster.mWindBank = 1;
    for (u32 k = 0; k < 4; ++k) {
        const f32 v = static_cast<f32>(k);
        cluster.mWind[1].mPrev[k] = Vector4{v, v + 0.25f, v + 0.5f, 0};
        cluster.mWind[1].mNext[k] = Vector4{-v, -v - 0.25f, -v - 0.5f, 0};
        cluster.mWind[0].mNext[k] = Vector4{99, 99, 99, 99};
    }
    cDraw& ctx = mRecorder->fresh(0, 1);
    unit.draw(&ctx);
    ASSERT_EQ(recorded(ctx).size(), 1u);
    const f32* block = ctx.block(kWindSlot);
    ASSERT_NE(block, nullptr);
    for (u32 k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const f32 v = static_cast<f32>(k);
        EXPECT_EQ(std::vector<f32>(block + 4 * k, block + 4 * k + 4),
                  (std::vector<f32>{v, v + 0.25f, v + 0.5f, 0}));
        EXPECT_EQ(std::vector<f32>(block + 16 + 4 * k, block + 20 + 4 * k),
                  (std::vector<f32>{-v, -v - 0.25f, -v - 0.5f, 0}));
    }
    unit.setWind(nullptr);
}

TEST_F(GrassUnitDrawTest, NothingIsDrawnWithoutClusters) {
    uGrass& unit = unitOf({});
    EXPECT_EQ(unit.mpGrass->mClusterTree.getRoot(), nullptr);
    cDraw& ctx = mRecorder->fresh(0, 1);
    unit.draw(&ctx);
    unit.setDrawMode(0x104);
    unit.drawPointMap(&ctx);
    EXPECT_EQ(ctx.mTagNum, 0u);
}

} // namespace grass_unit_draw_test
