/*
 * Draws single grass units into recorded command lists and checks the draws, constants, textures,
 * switches and render state they leave behind. The fixture builds a grass resource from a list of
 * clusters, sends it through save and load, and hands back a unit that has already moved. A test
 * then changes fields on the unit, its resource or the grass system, takes a fresh context and
 * calls the main draw or the point-map draw on it. Helpers read the result either from the
 * recorded commands, which keep the state of the moment of the draw, or from the context, which
 * shows what is left after the pass. The context and the unit are both replaced as a test goes on,
 * so references to them are short-lived.
 */
#include "engine/model/vegetation/grass_unit.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/vegetation/tests/grass_file_support.h"
#include "engine/model/vegetation/tests/grass_test_support.h"
#include "engine/model/vegetation/tests/wind_test_support.h"
#include "engine/model/vegetation/wind_field.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/gpu_object_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace grass_unit_draw_test {

// The low twelve bits of a handle are its slot in the parameter table, which is the form that
// setBlock, block and param take here.
constexpr u32 kClusterSlot = GrassParam::kClusterBlock & 0xFFFu;
constexpr u32 kWindSlot = GrassParam::kClusterWindBlock & 0xFFFu;
constexpr u32 kCommonSlot = GrassParam::kFirstCommonBlock & 0xFFFu;
constexpr u32 kTemplateSlot = GrassParam::kBladeTemplateBlock & 0xFFFu;
constexpr u32 kMaterialSlot = GrassParam::kFirstMaterialBlock & 0xFFFu;
constexpr u32 kActionSlot = GrassParam::kActionBlock & 0xFFFu;
constexpr f32 kU = grass_test::kGrassUntouched;
// The switches and sampler whose values each draw's shader record carries.
constexpr u16 kListed[] = {345,
                           DrawParam::kAlphaBlock,
                           DrawParam::kAlphaFunction,
                           GrassParam::kStageSetSwitch,
                           GrassParam::kShadowSwitch,
                           GrassParam::kShadowTexture,
                           GrassParam::kShadeStageSwitch,
                           GrassParam::kFacingStageSwitch,
                           GrassParam::kSwingStageSwitch};

// Clusters lie on the x axis with the camera at the origin. With x = 60 and sx = 10 the near side
// is at 50, the distance the sorting and fading tests count on. The number of blades is turned
// into vertices and indices by the blade layout chosen in unitOf.
struct ClusterAt {
    f32 x; // offset x; the cluster's distance is x - sx
    f32 sx;
    u32 blades;
};

// What the tests compare of one recorded indexed draw. The sort value has the context's priority
// already taken off, and base is the vertex added to the shared indices, so it tells which blade a
// draw starts at.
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
    // The system has to exist before unitOf makes a unit, and the block sizes and handles have to
    // be declared before a test records, because the contexts read them from the recorder's
    // source.
    void SetUp() override {
        GpuObjectTest::SetUp();
        mSystem = std::make_unique<sGrass>();
        mRecorder = std::make_unique<grass_test::GrassDrawRecorder>();
        mRecorder->source.setBlock(kClusterSlot, 4 * GrassParam::kClusterBlockRegisters,
                                   grass_test::kGrassUntouched);
        mRecorder->source.setBlock(kWindSlot, 4 * GrassParam::kClusterWindBlockRegisters,
                                   grass_test::kGrassUntouched);
        // These are the full register counts, at four words a register.
        // ConstantsStayInsideBlocksThePackageDeclaresSmaller declares four of these blocks again
        // with fewer words.
        const u32 blocks[4][2] = {{kCommonSlot, GrassParam::kFirstCommonBlockRegisters},
                                  {kTemplateSlot, GrassParam::kBladeTemplateBlockRegisters},
                                  {kMaterialSlot, GrassParam::kFirstMaterialBlockRegisters},
                                  {kActionSlot, GrassParam::kActionBlockRegisters}};
        for (const auto& b : blocks)
            mRecorder->source.setBlock(b[0], 4 * b[1], grass_test::kGrassUntouched);
        // Naming a handle gives its slot a default value of its own, and optionOf and
        // optionsAtDraws find an option by that value. A switch that rests at its own default
        // therefore reports its own slot number.
        for (u32 handle : {GrassParam::kShadowPointMap, GrassParam::kShadowLightMask})
            mRecorder->source.nameHandle(handle & 0xFFFu, handle);
        for (u32 handle : GrassParam::kFilterOptions)
            mRecorder->source.nameHandle(handle & 0xFFFu, handle);
        for (u32 handle : {GrassParam::kStageSetPointMap, GrassParam::kStageSetPointMapMode0,
                           GrassParam::kStageSetPointMapStage, GrassParam::kShadeStageOption,
                           GrassParam::kFacingStageOption, GrassParam::kSwingStageOption})
            mRecorder->source.nameHandle(handle & 0xFFFu, handle);
        // Two raster states told apart by their description.
        mRecorder->source.setRasterizer(GrassParam::kFirstRasterStates[0], 0x9);
        // The main pass takes the first of these states in shader modes 0 to 2 and the second in
        // mode 3.
        mRecorder->source.setRasterizer(GrassParam::kFirstRasterStates[1], 0x1);
        // The order of this list is the order of the values in each draw's shader record, and
        // optionsAtDraws relies on it when it turns a slot into a position. A switch that is to be
        // read at the moment of a draw has to be in the list.
        mRecorder->source.mProgram.mpObjects = kListed;
        mRecorder->source.mProgram.mObjectCount = static_cast<u32>(std::size(kListed));
        // The recorder already made a context in its constructor, before the blocks and handles
        // above were declared, so that one is replaced here.
        mRecorder->fresh();
    }
    // Taken down in the reverse of the order they were made in, so the unit and the resource it
    // holds go while the grass system and the resource manager still exist.
    void TearDown() override {
        mUnit.reset();
        mRecorder.reset();
        mSystem.reset();
        mResources.reset();
    }

    // A resource of the layout read back from the engine's own file, drawn by a unit that has moved
    // once. Setting 0 draws every blade.
    uGrass& unitOf(const std::vector<ClusterAt>& clusters, u32 layout = rGrass::kQuadLayout) {
        // The reference returned stays good only until the next call or a reset of mUnit, since
        // the fixture holds a single unit. A test that needs a second unit must be done with the
        // first.
        rGrass source;
        const rGrass::BladeLayout& shape = rGrass::bladeLayout(layout);
        u32 vertices = 0;
        for (const ClusterAt& c : clusters) {
            auto* cluster = new rGrass::cCluster();
            // The clusters share one vertex buffer, one after the other, so each begins where the
            // blades before it end. Five quad blades in front put the next cluster's base at
            // vertex 20.
            cluster->mVertexBase = static_cast<s32>(vertices);
            cluster->mVertexCount = c.blades * shape.verticesPerBlade;
            cluster->mIndexCount = c.blades * shape.indicesPerBlade;
            // Only the x components place the cluster; the other scales and offsets are the same
            // for all clusters.
            cluster->mDequantizationCoordScale = Vector4{c.sx, 1, 0, 0};
            cluster->mDequantizationCoordOffset = Vector4{c.x, 0, 0, 0};
            vertices += cluster->mVertexCount;
            source.mClusters.push(cluster);
        }
        source.mBladeLayout = layout;
        source.mVertexNum = vertices;
        source.mVertexStride = 1;
        // This is the padding that makes the cluster boxes large enough to hold the camera.
        // Without it a cluster could fall out of view and a test would count too few draws.
        source.mMaxLength = 100000.0f;
        // A stride of one byte makes the buffer exactly as many bytes long as there are vertices.
        // The contents do not matter, as nothing is rasterised. With no clusters there are no
        // vertices and no buffer is made.
        if (vertices > 0) {
            const std::vector<u8> zeros(vertices);
            source.mpVertexBuffer = new nDraw::VertexBuffer(vertices, 0, zeros.data());
        }
        source.mSettingList[0].mRatio = 1.0f;
        source.mSettingList[0].mWidth = 1.0f;
        DvMemoryStream out;
        // Going through the file means the tests draw what a loaded resource holds, including the
        // cluster tree that the load leaves behind, and not the hand-filled object above.
        EXPECT_TRUE(source.save(&out));
        auto* grass = new rGrass();
        grass_test::ReadStream in(grass_test::writtenBytes(out));
        EXPECT_TRUE(grass->load(in.get()));
        mUnit = std::make_unique<uGrass>(grass);
        // The unit keeps a reference of its own, so the one from creation is given back here and
        // the resource goes with the unit.
        cResource::release(grass);
        // Moving brings the unit's per-frame values, such as the fade range in use, up to date
        // before the first draw. A test that changes the fade afterwards has to move the unit
        // again.
        mUnit->move();
        return *mUnit;
    }

    // Lists the indexed draws in the order they were recorded, not in the order of their sort
    // keys. Commands of other types are passed over, so the count is the number of draws alone.
    std::vector<Draw> recorded(cDraw& ctx) const {
        std::vector<Draw> draws;
        for (u32 k = 0; k < ctx.mTagNum; ++k) {
            if (TestDrawSource::typeOf(ctx, k) != DrawCommandType::IndexedDraw)
                continue;
            const auto& draw = TestDrawSource::commandOf<DrawIndexedRecord>(ctx, k);
            const u32 key = ctx.mpKeys[k].key;
            // The key's sort value contains the context's priority, shifted down by five bits.
            // Subtracting it leaves the part the unit chose, such as 1001 + 128, which can be
            // compared whatever priority the context has.
            draws.push_back({drawKeyPass(key), (key & kDrawSortValueMask) - (ctx.mPriorityWord >> 5),
                             draw.indexCount, draw.baseVertex});
        }
        return draws;
    }

    // The words of a bound block, empty when none is bound.
    static std::vector<f32> words(const cDraw& ctx, u32 slot, u32 from, u32 count) {
        // The range is not checked against the block's declared size, so callers keep from + count
        // within it. The empty result for an unbound block makes a comparison with expected words
        // fail instead of reading through null.
        const f32* block = ctx.block(slot);
        return block != nullptr ? std::vector<f32>(block + from, block + from + count) : std::vector<f32>{};
    }

    // The shader flags each indexed draw was recorded with.
    static std::vector<u32> drawFlags(const cDraw& ctx) {
        // Read from the draw records and not from the context, because the alpha state is put back
        // after a pass and the context no longer shows what the blades were drawn with.
        std::vector<u32> flags;
        for (u32 k = 0; k < ctx.mTagNum; ++k)
            if (TestDrawSource::typeOf(ctx, k) == DrawCommandType::IndexedDraw)
                flags.push_back(TestDrawSource::commandOf<DrawIndexedRecord>(ctx, k).records.shader->flags);
        return flags;
    }

    // The option (the slot whose default it carries) switch `slot` held at each indexed draw.
    std::vector<u32> optionsAtDraws(const cDraw& ctx, u32 slot) const {
        // The position of the slot in kListed is also the position of its value in the shader
        // record. For a slot that is not listed, find gives the end, so the position equals the
        // list's size; the test then fails and the loop below does not run, which keeps values()
        // from being read out of range.
        const u32 at = static_cast<u32>(std::find(std::begin(kListed), std::end(kListed), slot) - kListed);
        EXPECT_LT(at, std::size(kListed)) << "slot " << slot << " is not listed";
        std::vector<u32> options;
        for (u32 k = 0; k < ctx.mTagNum && at < std::size(kListed); ++k) {
            if (TestDrawSource::typeOf(ctx, k) != DrawCommandType::IndexedDraw)
                continue;
            // The record holds the switch's value as it was when the draw was made, so it is
            // unaffected by the pass setting the switch back afterwards.
            const uintptr_t value =
                TestDrawSource::commandOf<DrawIndexedRecord>(ctx, k).records.shader->values()[at];
            // Zero stands for no option found, which is why the search begins at slot 1. It ends
            // at the first slot whose default equals the recorded value.
            u32 option = 0;
            for (u32 i = 1; i < TestDrawSource::kParamCount && option == 0; ++i)
                if (mRecorder->source.mDefaults[i].value == value)
                    option = i;
            options.push_back(option);
        }
        return options;
    }

    // Made with the fixture itself, before SetUp runs, so it is there for the textures and grass
    // resources of a test.
    std::unique_ptr<sResource> mResources = std::make_unique<sResource>();
    WindTestClock mClock;
    std::unique_ptr<sGrass> mSystem;
    std::unique_ptr<grass_test::GrassDrawRecorder> mRecorder;
    // The unit that unitOf returned last. Assigning a new one destroys the old only after the new
    // one has been built.
    std::unique_ptr<uGrass> mUnit;
};

// A draw takes as many whole blades as fit 16-bit counts. Six indices a quad give 65535 / 6 =
// 10922 blades, which is 65532 indices and 10922 x 4 = 43688 vertices. The cluster of 25000 blades
// thus needs two full chunks and one of 25000 - 21844 = 3156 blades, or 18936 indices.
TEST_F(GrassUnitDrawTest, ABigClusterIsDrawnInChunksOfTheSharedBuffer) {
    uGrass& unit = unitOf({{60, 10, 5}, {60, 10, 25000}});
    cDraw& ctx = mRecorder->fresh(0, 1);
    unit.draw(&ctx);
    const std::vector<Draw> draws = recorded(ctx);
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[0].indices, 30u);
    EXPECT_EQ(draws[0].base, 0u);
    // The first cluster's five blades take 20 vertices, so the second cluster's chunks count from
    // there. Each chunk reuses the same indices and moves on through its base vertex alone.
    const u32 second = 5 * 4;
    const u32 indices[3] = {65532, 65532, 18936};
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(draws[1 + i].pass, uGrass::kMainPass);
        EXPECT_EQ(draws[1 + i].indices, indices[i]);
        EXPECT_EQ(draws[1 + i].base, second + 43688 * i);
    }
    // The indices come from the grass system's buffer for the layout, not from one belonging to
    // the resource.
    EXPECT_EQ(ctx.mBufferStream.indexBuffer, mSystem->getIndexBuffer(GrassIndexBuffer::Quad));

    // Chain blades: 3640 a chunk.
    uGrass& chain = unitOf({{60, 10, 3641}}, rGrass::kChainLayout);
    // At 18 indices and 8 vertices a blade, 3640 blades give 65520 indices, and the next chunk
    // starts at vertex 3640 x 8 = 29120. The one blade left over makes a draw of 18 indices.
    cDraw& again = mRecorder->fresh(0, 1);
    chain.draw(&again);
    const std::vector<Draw> chainDraws = recorded(again);
    ASSERT_EQ(chainDraws.size(), 2u);
    EXPECT_EQ(chainDraws[0].indices, 65520u);
    EXPECT_EQ(chainDraws[1].indices, 18u);
    EXPECT_EQ(chainDraws[1].base, 29120u);
}

// A setting's share starts at its begin blade, in both layouts and in the point map: 3 and 10
// blades from the middle on, half of them.
TEST_F(GrassUnitDrawTest, ASettingsShareStartsAtItsBeginBlade) {
    // Vertices and indices of one blade, written out here so that the expected numbers do not come
    // from the layout table under test.
    const struct {
        u32 layout;
        u32 vertices; // a blade's
        u32 indices;
    } layouts[] = {{rGrass::kQuadLayout, 4, 6}, {rGrass::kChainLayout, 8, 18}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.layout);
        uGrass& unit = unitOf({{60, 10, 3}, {60, 10, 10}}, l.layout);
        rGrass::cSetting& setting = unit.mpGrass->mSettingList[0];
        // Both begin and count are cut to whole blades. Of 3 blades, 1.5 becomes begin 1 and count
        // 1; of 10 blades, begin 5 and count 5. The setting is changed on the loaded resource and
        // read at the next draw.
        setting.mBegin = 0.5f;
        setting.mWidth = 0.5f;
        // A setting without an albedo map is left out of the point map, so an empty texture
        // resource is enough to let it in. The setting holds its own reference after the release.
        auto* albedo = new rTexture();
        setting.setAlbedoMap(albedo);
        cResource::release(albedo);
        // Bit 0x1 lets the unit into the main pass, and 0x4 or 0x100 into the point map, so one
        // unit serves both halves of the test.
        unit.setDrawMode(0x105);
        cDraw& ctx = mRecorder->fresh(0, 1);
        unit.draw(&ctx);
        std::vector<Draw> draws = recorded(ctx);
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[0].indices, 1 * l.indices);
        EXPECT_EQ(draws[0].base, 1 * l.vertices);
        EXPECT_EQ(draws[1].indices, 5 * l.indices);
        // The second cluster's vertices follow the three blades of the first, so its sixth blade
        // is blade 3 + 5 of the buffer.
        EXPECT_EQ(draws[1].base, (3 + 5) * l.vertices);
        cDraw& points = mRecorder->fresh(0, 1);
        unit.drawPointMap(&points);
        draws = recorded(points);
        ASSERT_EQ(draws.size(), 4u);
        // The point map draws the whole share once for each of two shadow slots, both clusters for
        // the first and then both for the second. It takes one index a blade where the main pass
        // takes 6 or 18, but the base vertices are the same.
        for (u32 slot = 0; slot < 2; ++slot) {
            EXPECT_EQ(draws[2 * slot].indices, 1u);
            EXPECT_EQ(draws[2 * slot].base, 1 * l.vertices);
            EXPECT_EQ(draws[2 * slot + 1].indices, 5u);
            EXPECT_EQ(draws[2 * slot + 1].base, (3 + 5) * l.vertices);
        }
    }
}

// Nearest and farthest start at 0: one cluster at 50 takes the top of its setting's range, one at
// -20 (the eye inside its radius) the bottom; clusters all at one distance share the base.
TEST_F(GrassUnitDrawTest, TheSortValueFollowsTheDistanceWithinTheSetting) {
    struct Case {
        const char* what;
        std::vector<ClusterAt> clusters;
        std::vector<u32> sorts;
    };
    // A setting's range is 129 values wide, and the distance is scaled into it between nearest and
    // farthest. For 0, 25 and 100 that gives 0, 25 / 100 x 128 = 32 and 128. At -20 the nearest
    // becomes -20 and the farthest stays 0, so the cluster gets 0. When both are 0 there is no
    // range to divide by, and the base value is used.
    const Case cases[] = {
        {"one at 50", {{60, 10, 1}}, {1001 + 128}},
        {"one at -20", {{0, 20, 1}}, {1001}},
        {"at 0, 25 and 100", {{10, 10, 1}, {35, 10, 1}, {110, 10, 1}}, {1001, 1001 + 32, 1001 + 128}},
        {"two at 0", {{10, 10, 1}, {5, 5, 1}}, {1001, 1001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uGrass& unit = unitOf(c.clusters);
        // A second setting in use draws the same clusters again. Settings lie 256 sort values
        // apart, so setting 2 comes 512 above setting 0 and the two ranges cannot overlap.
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
        // Sorted on both sides because only the set of values matters here, not the order in which
        // the clusters were recorded.
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
    }
}

// A pass is drawn when the unit's draw mode and the context's pass mask share one of its bits. In
// these cases 0x1 leads to the main pass and 0x4 or 0x100 to the second, which shader mode 1
// leaves out and mode 3 draws.
TEST_F(GrassUnitDrawTest, ThePassMaskChoosesThePass) {
    struct Case {
        u32 drawMode;
        u32 shaderMode;
        u16 passes;
        u32 pass; // 0: nothing recorded
    };
    // In the last case the mask holds 0x1 and 0x4 but the draw mode only 0x4, so the common bit
    // decides and only the second pass is recorded.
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
        // Two quad blades at six indices.
        EXPECT_EQ(draws[0].indices, 12u);
        // The cluster technique draws it, at the pass of its own for that scene pass.
        EXPECT_EQ(ctx.mTechnique & 0xFFFu, GrassParam::kClusterTechnique);
        EXPECT_EQ(ctx.mTechniquePass,
                  c.pass == uGrass::kMainPass ? uGrass::kMainTechniquePass : uGrass::kSecondTechniquePass);
    }
}

TEST_F(GrassUnitDrawTest, PoppingGrassThinsWithDistance) {
    // Fade from 1000 to 3000 over 100 blades, half of them visible.
    struct Case {
        f32 distance;
        u32 indices;
    };
    // The visible half is 50 blades, scaled by how much of the fade is still ahead. At 2000 it is
    // (3000 - 2000) / 2000 = 0.5, so 25 blades. At 2900 it is 0.05, so 2.5 blades, cut to 2. At
    // the end of the fade no blade is left and no draw is recorded.
    const Case cases[] = {{50, 50 * 6}, {2000, 25 * 6}, {2900, 2 * 6}, {3000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        // The radius of 10 is added so that the near side of the cluster, which the distance is
        // measured to, lies exactly at the case's distance.
        uGrass& unit = unitOf({{c.distance + 10, 10, 100}});
        unit.mFadeBeginDistance = 1000.0f;
        unit.mFadeEndDistance = 3000.0f;
        unit.mVisiblePercent = 0.5f;
        unit.mPoppingGrass = true;
        // The fade fields were set after the move inside unitOf, so the unit moves once more to
        // take them up before it draws.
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

// With one blade a cluster, each cluster in the list gives exactly one draw, and the count of
// draws shows the length of the list. The 76 beyond it are counted as skipped clusters, while the
// tree walk itself skips no node.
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
    // The map is set before the first part, so that the draw mode alone accounts for nothing being
    // drawn there.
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
    // Views 8 and 9 take no part in the point map, even with the draw mode that allows it.
    for (u8 view : {8, 9}) {
        cDraw& ctx = mRecorder->fresh(view, 1);
        unit.drawPointMap(&ctx);
        EXPECT_TRUE(recorded(ctx).empty()) << int{view};
    }
    cDraw& ctx = mRecorder->fresh(0, 1);
    unit.drawPointMap(&ctx);
    const std::vector<Draw> draws = recorded(ctx);
    ASSERT_EQ(draws.size(), 6u);
    // The chunks are the same 10922 blades as for triangles, although a point needs only one index
    // a blade, so the base vertices step by 43688 as before. Three chunks for each of two shadow
    // slots make six draws.
    const u32 points[3] = {10922, 10922, 25000 - 2 * 10922};
    for (u32 i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(draws[i].indices, points[i % 3]);
        EXPECT_EQ(draws[i].base, 43688 * (i % 3));
        // The point map has a sort base of its own, 0x3000. The single cluster at distance 50 is
        // the farthest of its setting and takes the top of the range, 128.
        EXPECT_EQ(draws[i].sort, 0x3000u + 128);
    }
    EXPECT_EQ(ctx.mBufferStream.indexBuffer, mSystem->getIndexBuffer(GrassIndexBuffer::QuadPoint));
    EXPECT_EQ(ctx.mTechnique & 0xFFFu, GrassParam::kClusterTechnique);
    EXPECT_EQ(ctx.mTechniquePass, uGrass::kPointMapTechniquePass);
    // Without an albedo map the setting does not cast.
    unit.mpGrass->mSettingList[0].setAlbedoMap(nullptr);
    // Clearing the map must be enough by itself: the draw mode and view are those that gave six
    // draws above.
    cDraw& none = mRecorder->fresh(0, 1);
    unit.drawPointMap(&none);
    EXPECT_TRUE(recorded(none).empty());
}

TEST_F(GrassUnitDrawTest, EachClusterHandsItsQuantisationAndCurrentWindToTheShader) {
    uGrass& unit = unitOf({{60, 10, 2}});
    rGrass::cCluster& cluster = *unit.mpGrass->getCluster(0);
    // The values are changed on the loaded cluster, after its tree was built. Its x offset and
    // scale stay 60 and 10, so the cluster is placed as before, and the other components only
    // serve to tell the words apart.
    cluster.mDequantizationCoordScale = Vector4{10, 11, 12, 13};
    cluster.mDequantizationCoordOffset = Vector4{60, 21, 22, 23};
    {
        SCOPED_TRACE("no wind unit");
        cDraw& ctx = mRecorder->fresh(0, 1);
        unit.draw(&ctx);
        ASSERT_EQ(recorded(ctx).size(), 1u);
        const f32* block = ctx.block(kClusterSlot);
        ASSERT_NE(block, nullptr);
        // Scale takes the first register of the cluster block and offset the second.
        EXPECT_EQ(std::vector<f32>(block, block + 8), (std::vector<f32>{10, 11, 12, 13, 60, 21, 22, 23}));
        EXPECT_EQ(ctx.block(kWindSlot), nullptr) << "no wind block without a wind unit";
        // No marks over the cluster: both mark switches take the option without marks.
        EXPECT_EQ(mRecorder->optionOf(grass_test::kPointSwitchSlot), grass_test::kOffSlot);
        EXPECT_EQ(mRecorder->optionOf(grass_test::kLineSwitchSlot), grass_test::kOffSlot);
    }
    uWind wind;
    wind.setBeFlag(cUnit::kBeAlive);
    unit.setWind(&wind);
    // The bank picks which of the cluster's wind samples is current. Bank 0 gets values of 99, so
    // reading the wrong one shows in the block.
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
    // The wind block holds four registers of previous wind and then four of next wind, so the next
    // values begin at word 16. Next is the negative of previous, which shows a swap of the two
    // halves.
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
    // The wind unit is local to this test, while the grass unit lives until TearDown. Detaching it
    // keeps the unit from holding a pointer to an object that is gone.
    unit.setWind(nullptr);
}

// A unit without a resource draws nothing in any pass; a cluster whose share comes to no whole
// blade leaves no constants behind.
TEST_F(GrassUnitDrawTest, NothingIsDrawnWithoutAResourceOrAWholeBlade) {
    {
        // The draw mode lets the unit into the passes, so the missing resource is the only reason
        // left for drawing nothing. The tag count covers commands of all types, not just indexed
        // draws.
        uGrass unit;
        unit.setDrawMode(0x105);
        cDraw& ctx = mRecorder->fresh(0, 1);
        unit.draw(&ctx);
        unit.drawPointMap(&ctx);
        EXPECT_EQ(ctx.mTagNum, 0u);
    }
    uGrass& unit = unitOf({{60, 10, 1}});
    // Half of a single blade is cut to zero blades. The cluster block must stay unbound too, which
    // shows that the cluster is dropped before its constants are written.
    unit.mpGrass->mSettingList[0].mWidth = 0.5f;
    cDraw& ctx = mRecorder->fresh(0, 1);
    unit.draw(&ctx);
    EXPECT_TRUE(recorded(ctx).empty());
    EXPECT_EQ(ctx.block(kClusterSlot), nullptr);

    // Without its vertex buffer (a device that could not make it) the resource draws nothing.
    uGrass& bare = unitOf({{60, 10, 2}});
    bare.mpGrass->mpVertexBuffer->release();
    // The pointer is cleared along with the release, since the resource lives on and would
    // otherwise keep the address of a freed buffer.
    bare.mpGrass->mpVertexBuffer = nullptr;
    bare.setDrawMode(0x105);
    cDraw& none = mRecorder->fresh(0, 1);
    bare.draw(&none);
    bare.drawPointMap(&none);
    EXPECT_EQ(none.mTagNum, 0u);
}

// An empty list still saves and loads, but leaves a tree without a root and a resource without a
// vertex buffer. Both draws must get through that without recording a command.
TEST_F(GrassUnitDrawTest, NothingIsDrawnWithoutClusters) {
    uGrass& unit = unitOf({});
    EXPECT_EQ(unit.mpGrass->mClusterTree.getRoot(), nullptr);
    cDraw& ctx = mRecorder->fresh(0, 1);
    unit.draw(&ctx);
    unit.setDrawMode(0x104);
    unit.drawPointMap(&ctx);
    EXPECT_EQ(ctx.mTagNum, 0u);
}

// A texture resource holding a GPU texture, so a bound slot differs from a cleared one.
rTexture* loadedTexture() {
    // The caller owns the one reference this returns and has to release it, even after handing the
    // texture to a setting or a unit.
    auto* texture = new rTexture();
    texture->setTexture(new nDraw::Texture(1, 1, 1, 1, 39, 0, 0, nullptr, nullptr));
    return texture;
}

// One drawn setting with distinct values everywhere, so a word taken from the wrong field shows.
void fillSetting(rGrass::cSetting& setting) {
    setting.mTranslucent = 0.25f;
    setting.mSpecularPower = 7.0f;
    setting.mColorOneF = Vector4{0.1f, 0.2f, 0.3f, 0.4f};
    setting.mColorDiffF = Vector4{0.5f, 0.6f, 0.7f, 0.8f};
    setting.mAmplification = 11.0f;
    setting.mFrequency = 12.0f;
    setting.mWindPhase = 13.0f;
    setting.mWindBlend = 14.0f;
    // Scale is half the width of a quad, and height is 2 x aspect x scale, so these give corners
    // at x = -3 and 3 and a top at 12. In the tests with facing quads the same numbers come back
    // turned with the camera.
    setting.mScale = 3.0f;
    setting.mAspect = 2.0f;
    setting.mWeightStart = 0.125f;
    setting.mWeightEnd = 0.875f;
}

// Covers the layout of the common, material and action blocks word by word. Each field gets a
// number of its own, because two equal values could trade places unnoticed.
TEST_F(GrassUnitDrawTest, TheMainPassHandsTheUnitAndSettingConstantsToTheShader) {
    uGrass& unit = unitOf({{60, 10, 2}});
    unit.mAmbientOcclusionScale = 2.0f;
    unit.mAmbientOcclusionOffset = 3.0f;
    unit.mLightMapScale = 4.0f;
    unit.mLightMapOffset = 5.0f;
    unit.mNearClipDistance = 6.0f;
    unit.mDetailNormalFactor = 0.75f;
    unit.mDetailNormalWrap = 9.0f;
    unit.mAlphaTestThreshold = 0.3f;
    unit.mBillboardPattern = 8;
    mSystem->mLightMaskBlendFactor = 0.625f;
    rGrass::cSetting& setting = unit.mpGrass->mSettingList[0];
    fillSetting(setting);
    auto* albedo = loadedTexture();
    auto* normal = loadedTexture();
    setting.setAlbedoMap(albedo);
    setting.setNormalMap(normal);
    auto* detail = loadedTexture();
    unit.setDetailNormalMap(detail);

    // Each round takes a fresh context, whose blocks are filled with kU again, so words written in
    // one round cannot pass for words of the next.
    for (bool uvSwitch : {false, true}) {
        SCOPED_TRACE(uvSwitch ? "uv switch on" : "uv switch off");
        unit.mUVSwitchEnable = uvSwitch;
        cDraw& ctx = mRecorder->fresh(0, 1);
        unit.draw(&ctx);
        ASSERT_EQ(recorded(ctx).size(), 1u);
        // A pattern of n gives n, 1 / n and 0.5 / n + 0.5, so 8 gives 8, 0.125 and 0.5625. With
        // the switch off the three words are not written at all.
        const std::vector<f32> pattern =
            uvSwitch ? std::vector<f32>{8, 0.125f, 0.5f / 8 + 0.5f} : std::vector<f32>{kU, kU, kU};
        // Ambient occlusion, light map, fade, near clip distance and the system's light-mask blend
        // come in this order. The fade words are compared with the unit's own fields, as they are
        // worked out when it moves.
        EXPECT_EQ(words(ctx, kCommonSlot, 0, 10),
                  (std::vector<f32>{2, 3, 4, 5, unit.mFadeOffset, unit.mFadeScale, unit.mFadeBeginUsed,
                                    unit.mFadeEndUsed, 6, 0.625f}));
        EXPECT_EQ(words(ctx, kCommonSlot, 10, 2), (std::vector<f32>{kU, kU}));
        EXPECT_EQ(words(ctx, kCommonSlot, 12, 3), pattern);
        EXPECT_NE(ctx.block(grass_test::kPointMapSlot), nullptr) << "the point-map view is bound";
        // The first register mixes two sources: translucency and specular power come from the
        // setting, and the two detail-normal values between them from the unit.
        EXPECT_EQ(words(ctx, kMaterialSlot, 0, 12),
                  (std::vector<f32>{0.25f, 0.75f, 9, 7, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}));
        EXPECT_EQ(words(ctx, kActionSlot, 0, 4), (std::vector<f32>{11, 12, 13, 14}));
        EXPECT_EQ(ctx.param(GrassParam::kAlbedoTexture).value,
                  reinterpret_cast<uintptr_t>(albedo->getTexture()));
        EXPECT_EQ(ctx.param(GrassParam::kNormalTexture).value,
                  reinterpret_cast<uintptr_t>(normal->getTexture()));
        EXPECT_EQ(ctx.param(GrassParam::kMaskTexture).value, 0u) << "a missing mask map clears the slot";
        EXPECT_EQ(ctx.param(GrassParam::kDetailNormalTexture).value,
                  reinterpret_cast<uintptr_t>(detail->getTexture()));
        // The blades are alpha-tested at trunc(0.3 x 255); the test is off again after the pass.
        const std::vector<u32> flags = drawFlags(ctx);
        // The flags come from the draw record and the last check from the context, which together
        // show the test switched on for the blades and off again afterwards.
        ASSERT_EQ(flags.size(), 1u);
        EXPECT_TRUE(flags[0] & DrawShaderFlag::kAlphaTest);
        EXPECT_EQ(shaderFlagsCompare(flags[0]), 6u);
        EXPECT_EQ(shaderFlagsReference(flags[0]), 76u);
        EXPECT_FALSE(ctx.mShaderFlags & DrawShaderFlag::kAlphaTest);
    }
    // The detail map is taken off the unit first; then the references from loadedTexture are given
    // back. They were kept this long because the checks above read the textures through these
    // pointers.
    unit.setDetailNormalMap(nullptr);
    cResource::release(detail);
    cResource::release(albedo);
    cResource::release(normal);
}

TEST_F(GrassUnitDrawTest, TheSecondPassTakesNoMaterialAndThePointMapPassOnlyTheFadeAndPattern) {
    uGrass& unit = unitOf({{60, 10, 2}});
    fillSetting(unit.mpGrass->mSettingList[0]);
    auto* albedo = loadedTexture();
    auto* mask = loadedTexture();
    unit.mpGrass->mSettingList[0].setAlbedoMap(albedo);
    unit.mpGrass->mSettingList[0].setMaskMap(mask);
    // The setting's own references keep both textures alive, so the pointers stay usable in the
    // checks below.
    cResource::release(albedo);
    cResource::release(mask);
    unit.setDrawMode(0x104);
    unit.setShaderMode(3);
    unit.mLightMapScale = 4.0f;
    {
        SCOPED_TRACE("second pass");
        cDraw& ctx = mRecorder->fresh(0, 0x100);
        unit.draw(&ctx);
        ASSERT_EQ(recorded(ctx).size(), 1u);
        EXPECT_EQ(recorded(ctx)[0].pass, uGrass::kSecondPass);
        EXPECT_EQ(ctx.block(kMaterialSlot), nullptr);
        EXPECT_EQ(words(ctx, kActionSlot, 0, 4), (std::vector<f32>{11, 12, 13, 14}));
        EXPECT_EQ(words(ctx, kCommonSlot, 2, 1), (std::vector<f32>{4}));
        EXPECT_NE(ctx.block(kTemplateSlot), nullptr);
        // Checked apart from the equality that follows, which would also hold if the slot and the
        // texture were both null.
        EXPECT_NE(ctx.param(GrassParam::kAlbedoTexture).value, 0u);
        EXPECT_EQ(ctx.param(GrassParam::kAlbedoTexture).value,
                  reinterpret_cast<uintptr_t>(albedo->getTexture()));
        EXPECT_NE(ctx.param(GrassParam::kMaskTexture).value, reinterpret_cast<uintptr_t>(mask->getTexture()))
            << "the second pass binds the albedo only";
        EXPECT_TRUE(drawFlags(ctx).at(0) & DrawShaderFlag::kAlphaTest);
    }
    {
        SCOPED_TRACE("point-map pass");
        // A pattern of 2 gives the words 2, 1 / 2 and 0.5 / 2 + 0.5 = 0.75. The other common words
        // must still read kU, because the point-map pass writes only the fade and the pattern.
        unit.mBillboardPattern = 2;
        cDraw& ctx = mRecorder->fresh(0, 1);
        unit.drawPointMap(&ctx);
        ASSERT_FALSE(recorded(ctx).empty());
        EXPECT_EQ(words(ctx, kCommonSlot, 0, 15),
                  (std::vector<f32>{kU, kU, kU, kU, unit.mFadeOffset, unit.mFadeScale, unit.mFadeBeginUsed,
                                    unit.mFadeEndUsed, kU, kU, kU, kU, 2, 0.5f, 0.75f}));
        for (u32 slot : {kTemplateSlot, kMaterialSlot, kActionSlot, kWindSlot})
            EXPECT_EQ(ctx.block(slot), nullptr) << slot;
    }
}

// The values sit in chosen elements of the four arrays to fix where each array lands. Position 3
// goes to register 3, normal 15 to register 31, so normals begin at 16; width directions begin at
// 32, and UV [1][2] is register 58.
TEST_F(GrassUnitDrawTest, ChainBladesTakeTheSettingsTemplateAsItStands) {
    uGrass& unit = unitOf({{60, 10, 2}}, rGrass::kChainLayout);
    rGrass::cSetting& setting = unit.mpGrass->mSettingList[0];
    setting.mBladePosition[3] = Vector4{1, 2, 3, 4};
    setting.mBladeNormal[15] = Vector4{5, 6, 7, 8};
    setting.mBladeWidthDir[0] = Vector4{9, 10, 11, 12};
    setting.mBladeUV[1][2] = Vector4{13, 14, 15, 16};
    cDraw& ctx = mRecorder->fresh(0, 1);
    unit.draw(&ctx);
    ASSERT_EQ(recorded(ctx).size(), 1u);
    EXPECT_EQ(words(ctx, kTemplateSlot, 4 * 3, 4), (std::vector<f32>{1, 2, 3, 4}));
    EXPECT_EQ(words(ctx, kTemplateSlot, 4 * 31, 4), (std::vector<f32>{5, 6, 7, 8}));
    EXPECT_EQ(words(ctx, kTemplateSlot, 4 * 32, 4), (std::vector<f32>{9, 10, 11, 12}));
    EXPECT_EQ(words(ctx, kTemplateSlot, 4 * 58, 4), (std::vector<f32>{13, 14, 15, 16}));
}

// Quad blades: W = 3, H = 2 x 2 x 3 = 12; weights 0.125 at the bottom, 0.875 at the top.
TEST_F(GrassUnitDrawTest, QuadBladesAreFixedInTheirFrameOrFaceTheCamera) {
    uGrass& unit = unitOf({{60, 10, 2}});
    fillSetting(unit.mpGrass->mSettingList[0]);
    // Four corners, bottom left, bottom right, top left and top right, each with its weight in the
    // fourth word, followed by the unit vector along the bottom edge from right to left.
    const std::vector<f32> fixed = {-3, 0,      0, 0.125f, 3, 0,      0,  0.125f, -3, 12,
                                    0,  0.875f, 3, 12,     0, 0.875f, -1, 0,      0,  0};
    {
        SCOPED_TRACE("fixed");
        cDraw& ctx = mRecorder->fresh(0, 1);
        unit.draw(&ctx);
        EXPECT_EQ(words(ctx, kTemplateSlot, 0, 20), fixed);
    }
    unit.mFixedBillboardEnable = false;
    {
        SCOPED_TRACE("facing a camera looking along z, mirrored");
        cDraw& ctx = mRecorder->fresh(0, 1);
        // The mirrored bit swaps left and right: the x of each corner and of the edge changes
        // sign, while heights and weights stay. It is set after fresh, since that makes a new
        // context.
        ctx.mStates.stencil |= kStencilMirrored;
        unit.draw(&ctx);
        EXPECT_EQ(words(ctx, kTemplateSlot, 0, 20),
                  (std::vector<f32>{3, 0,      0,  0.125f, -3, 0,      0, 0.125f, 3, 12,
                                    0, 0.875f, -3, 12,     0,  0.875f, 1, 0,      0, 0}));
    }
    {
        SCOPED_TRACE("facing a camera pitched by 45 degrees");
        cDraw& ctx = mRecorder->fresh(0, 1);
        // A view turned 45 degrees about x: the camera's up axis leans toward its view direction.
        const f32 c = std::sqrt(0.5f);
        Matrix44 view = identityMatrix();
        view.m[1][1] = c;
        view.m[1][2] = c;
        view.m[2][1] = -c;
        view.m[2][2] = c;
        const Matrix44 identity = identityMatrix();
        const s32 viewport[4] = {0, 0, 64, 48};
        // Replaces the identity view that fresh has set, so it must come after fresh and before
        // the draw.
        ctx.setViewProjection(&view, &identity, viewport, 1000.0f);
        unit.draw(&ctx);
        const std::vector<f32> t = words(ctx, kTemplateSlot, 0, 20);
        // The words are indexed one by one below, so an unbound block has to end the test here.
        ASSERT_EQ(t.size(), 20u);
        // The bottom edge stays the camera's right axis, the quad's height stays H.
        EXPECT_EQ(std::vector<f32>(t.begin() + 16, t.end()), (std::vector<f32>{-1, 0, 0, 0}));
        // From the first bottom corner to the top corner above it, which is the quad's up edge.
        // Its length shows that the pitch does not shorten the blade, and its direction that the
        // whole length goes into y.
        const f32 up[3] = {t[8] - t[0], t[9] - t[1], t[10] - t[2]};
        EXPECT_NEAR(std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]), 12.0f, 1e-4f);
        // Tilted back by the pitch: the blade's top stands upright.
        EXPECT_NEAR(up[1], 12.0f, 1e-4f);
        EXPECT_NEAR(up[2], 0.0f, 1e-4f);
    }
}

// The bottom edge of a facing quad runs against the camera's right axis whatever way the camera is
// turned; a quad without width hands the difference over as it is.
TEST_F(GrassUnitDrawTest, TheBottomEdgeOfAFacingQuadRunsAgainstTheCamerasRightAxis) {
    uGrass& unit = unitOf({{60, 10, 2}});
    fillSetting(unit.mpGrass->mSettingList[0]);
    unit.mFixedBillboardEnable = false;
    // Two turns of a third about the diagonal: the camera's right axis along z, then along y.
    const f32 turns[2][3][3] = {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}};
    for (const auto& turn : turns) {
        Matrix44 view = identityMatrix();
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c)
                view.m[r][c] = turn[r][c];
        cDraw& ctx = mRecorder->fresh(0, 1);
        const Matrix44 identity = identityMatrix();
        const s32 viewport[4] = {0, 0, 64, 48};
        ctx.setViewProjection(&view, &identity, viewport, 1000.0f);
        const Matrix44& inverse = *ctx.getInverseViewMatrix();
        // Taken from the inverse the context works out, so the expectation follows the same matrix
        // that the unit can read. The first row is the camera's right axis in world space.
        const f32 right[3] = {inverse.m[0][0], inverse.m[0][1], inverse.m[0][2]};
        SCOPED_TRACE(testing::Message() << "right " << right[0] << " " << right[1] << " " << right[2]);
        unit.draw(&ctx);
        const std::vector<f32> t = words(ctx, kTemplateSlot, 0, 20);
        ASSERT_EQ(t.size(), 20u);
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_NEAR(t[i], -3.0f * right[i], 1e-5f) << i; // the first corner, W = 3 to the left
            EXPECT_NEAR(t[16 + i], -right[i], 1e-5f) << i;
        }
        EXPECT_EQ(t[19], 0.0f);
    }
    // At scale 0 all corners fall together and the bottom edge has no length. Zeros are expected,
    // so the edge must not be divided by its length in that case.
    unit.mpGrass->mSettingList[0].mScale = 0.0f;
    cDraw& ctx = mRecorder->fresh(0, 1);
    unit.draw(&ctx);
    EXPECT_EQ(words(ctx, kTemplateSlot, 16, 4), (std::vector<f32>{0, 0, 0, 0}));
}

// Blocks the package declares smaller than what the unit has for them take what fits, nothing
// past their words.
TEST_F(GrassUnitDrawTest, ConstantsStayInsideBlocksThePackageDeclaresSmaller) {
    mRecorder->source.setBlock(kCommonSlot, 12, kU);   // no pattern words
    mRecorder->source.setBlock(kTemplateSlot, 16, kU); // the quad's corners, no edge
    mRecorder->source.setBlock(kMaterialSlot, 8, kU);  // no colour difference
    mRecorder->source.setBlock(kActionSlot, 3, kU);    // no wind blend
    uGrass& unit = unitOf({{60, 10, 2}});
    fillSetting(unit.mpGrass->mSettingList[0]);
    unit.mUVSwitchEnable = true;
    // Near clip distance is word 8, inside the shortened block, so it has to arrive even though
    // the pattern at words 12 to 14 no longer fits.
    unit.mNearClipDistance = 6.0f;
    cDraw& ctx = mRecorder->fresh(0, 1);
    unit.draw(&ctx);
    ASSERT_EQ(recorded(ctx).size(), 1u);
    EXPECT_EQ(words(ctx, kCommonSlot, 8, 1), (std::vector<f32>{6}));
    // The corners fill all 16 words, so the last one is still complete while the edge, which would
    // start at word 16, is left out.
    EXPECT_EQ(words(ctx, kTemplateSlot, 12, 4), (std::vector<f32>{3, 12, 0, 0.875f}));
    EXPECT_EQ(words(ctx, kMaterialSlot, 4, 4), (std::vector<f32>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(words(ctx, kActionSlot, 0, 3), (std::vector<f32>{11, 12, 13}));
    // Checks the words around the declared blocks, which the reads above do not reach. An empty
    // result means that no guard was overwritten.
    EXPECT_EQ(mRecorder->source.checkBlockGuards(), "");
}

// The main pass picks its stage set and looks shadows up in the point map, in the scene's light
// mask without the point map, or nowhere; the sampler holds what the lookup reads. Both switches go
// back to their defaults after the pass.
TEST_F(GrassUnitDrawTest, TheMainPassPicksItsStageSetAndShadowLookup) {
    namespace G = GrassParam;
    // The values of both enums index the arrays sets, lookups and textures below, so their order
    // must match those arrays.
    enum Lookup { None, PointMap, LightMask };
    enum Set { Plain, PointMapSet, PointMapSetMode0, PlainWithPointMapStage };
    struct Case {
        const char* what;
        bool usePointMap;
        bool shadeFlagA;
        u32 shaderMode;
        u32 drawMode;
        u16 passes;
        Set set;
        Lookup lookup;
    };
    // Without the point map the set is plain. With it, mode 0 has a set of its own, mode 2 without
    // flag A takes the plain set with a point-map stage, and the remaining cases take the
    // point-map set. A lookup happens only in the 0x1 pass and with 0x4 or 0x100 in the draw mode.
    // In the point map it also needs flag A or mode 2, while the light mask needs neither.
    const Case cases[] = {
        {"point map, flag A, mode 1", true, true, 1, 0x101, 0x1, PointMapSet, PointMap},
        {"point map, flag A, mode 0", true, true, 0, 0x101, 0x1, PointMapSetMode0, PointMap},
        {"point map, mode 0 without flag A", true, false, 0, 0x101, 0x1, PointMapSetMode0, None},
        {"point map, mode 1 without flag A", true, false, 1, 0x101, 0x1, PointMapSet, None},
        {"point map, flag A, mode 2", true, true, 2, 0x101, 0x1, PointMapSet, PointMap},
        {"point map, mode 2 without flag A", true, false, 2, 0x101, 0x1, PlainWithPointMapStage, PointMap},
        {"point map, mode 2 without flag A, a 0x2 pass", true, false, 2, 0x103, 0x2, PlainWithPointMapStage,
         None},
        {"point map, a 0x10 pass", true, true, 1, 0x111, 0x10, PointMapSet, None},
        {"point map, no point-map draw mode", true, true, 1, 0x1, 0x1, PointMapSet, None},
        {"point map, draw mode 0x4", true, true, 1, 0x5, 0x1, PointMapSet, PointMap},
        {"no point map", false, false, 3, 0x101, 0x1, Plain, LightMask},
        {"no point map, flag A", false, true, 3, 0x101, 0x1, Plain, LightMask},
        {"no point map, a 0x2 pass", false, false, 3, 0x103, 0x2, Plain, None},
        {"no point map, no point-map draw mode", false, false, 3, 0x1, 0x1, Plain, None},
    };
    // Shared by all cases, so that those using the point map have a light mask on offer as well
    // and must still not pick it.
    nDraw::Scene scene;
    auto* lightMask = new nDraw::Texture(1, 1, 1, 1, 39, 0, 0, nullptr, nullptr);
    scene.mpLightMask = lightMask;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uGrass& unit = unitOf({{60, 10, 2}});
        unit.setShaderMode(c.shaderMode);
        unit.mUsePointMap = c.usePointMap;
        unit.mShadeFlagA = c.shadeFlagA;
        unit.setDrawMode(c.drawMode);
        // The grass system gets or drops its point-map target according to what the unit asks for,
        // so this has to follow the field changes and come before the draw that binds the target.
        unit.prepareDraw();
        ASSERT_EQ(mSystem->getPointMapTarget() != nullptr, c.usePointMap);
        cDraw& ctx = mRecorder->fresh(0, c.passes);
        ctx.mpScene = &scene;
        unit.draw(&ctx);
        ASSERT_EQ(recorded(ctx).size(), 1u);
        EXPECT_EQ(recorded(ctx)[0].pass, uGrass::kMainPass);
        const u32 sets[4] = {G::kStageSetSwitch, G::kStageSetPointMap & 0xFFFu,
                             G::kStageSetPointMapMode0 & 0xFFFu, G::kStageSetPointMapStage & 0xFFFu};
        const u32 lookups[3] = {G::kShadowSwitch, G::kShadowPointMap & 0xFFFu, G::kShadowLightMask & 0xFFFu};
        const nDraw::Texture* textures[3] = {nullptr, mSystem->getPointMapTarget(), lightMask};
        // The option during the draw comes from the record, and the one after the pass from the
        // context. The shadow texture is read from the context too, since the pass leaves it bound
        // and puts back only the switches.
        EXPECT_EQ(optionsAtDraws(ctx, G::kStageSetSwitch), std::vector<u32>{sets[c.set]});
        EXPECT_EQ(optionsAtDraws(ctx, G::kShadowSwitch), std::vector<u32>{lookups[c.lookup]});
        EXPECT_EQ(ctx.param(G::kShadowTexture).value, reinterpret_cast<uintptr_t>(textures[c.lookup]));
        EXPECT_EQ(mRecorder->optionOf(G::kStageSetSwitch), G::kStageSetSwitch) << "restored after the pass";
        EXPECT_EQ(mRecorder->optionOf(G::kShadowSwitch), G::kShadowSwitch) << "restored after the pass";
        // The context stays with the recorder after this test ends, while the scene is local, so
        // the pointer must not be left behind.
        ctx.mpScene = nullptr;
        // unitOf builds the new unit before it drops the old one. Resetting here means that no
        // unit of an earlier case is still around while the next one is set up.
        mUnit.reset();
    }
    // Cleared before the release, so the scene is not destroyed while it points at a freed
    // texture.
    scene.mpLightMask = nullptr;
    lightMask->release();
}

// Shade flag B, camera-facing quads and billboard swing pick further stages in the main and second
// pass; the point-map pass takes the quad stage only.
TEST_F(GrassUnitDrawTest, TheUnitsSwitchesPickTheirStagesInEveryPass) {
    namespace G = GrassParam;
    struct Case {
        bool shadeFlagB;
        bool fixed;
        bool swing;
    };
    // Four combinations are enough to show each switch both on and off, and no two of the switches
    // agree or differ in all four, so one read in place of another is noticed.
    const Case cases[] = {
        {true, true, false}, {false, false, true}, {true, false, false}, {false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "flag B " << c.shadeFlagB << " fixed " << c.fixed << " swing " << c.swing);
        uGrass& unit = unitOf({{60, 10, 2}});
        auto* albedo = new rTexture();
        unit.mpGrass->mSettingList[0].setAlbedoMap(albedo);
        cResource::release(albedo);
        unit.setShaderMode(3);
        unit.setDrawMode(0x105);
        unit.mShadeFlagB = c.shadeFlagB;
        unit.mFixedBillboardEnable = c.fixed;
        unit.mBillboardSwingEnable = c.swing;
        // An option not taken is expected as the switch's own slot, because that is what a switch
        // at its default reports. Note that facing is the reverse of the unit's field: the stage
        // is picked when the billboard is not fixed.
        const std::vector<u32> shade{c.shadeFlagB ? G::kShadeStageOption & 0xFFFu : G::kShadeStageSwitch};
        const std::vector<u32> facing{c.fixed ? G::kFacingStageSwitch : G::kFacingStageOption & 0xFFFu};
        const std::vector<u32> swing{c.swing ? G::kSwingStageOption & 0xFFFu : G::kSwingStageSwitch};
        // Shader mode 3 and draw mode 0x105 open both passes, so the mask alone chooses between
        // them.
        for (u16 passes : {u16{0x1}, u16{0x100}}) {
            SCOPED_TRACE(passes);
            cDraw& ctx = mRecorder->fresh(0, passes);
            unit.draw(&ctx);
            ASSERT_EQ(recorded(ctx).size(), 1u);
            EXPECT_EQ(recorded(ctx)[0].pass, passes == 1 ? uGrass::kMainPass : uGrass::kSecondPass);
            EXPECT_EQ(optionsAtDraws(ctx, G::kShadeStageSwitch), shade);
            EXPECT_EQ(optionsAtDraws(ctx, G::kFacingStageSwitch), facing);
            EXPECT_EQ(optionsAtDraws(ctx, G::kSwingStageSwitch), swing);
        }
        cDraw& ctx = mRecorder->fresh(0, 1);
        unit.drawPointMap(&ctx);
        // One cluster for each of the two shadow slots, and both draws must hold the same stages.
        ASSERT_EQ(recorded(ctx).size(), 2u);
        EXPECT_EQ(optionsAtDraws(ctx, G::kFacingStageSwitch), (std::vector<u32>{facing[0], facing[0]}));
        EXPECT_EQ(optionsAtDraws(ctx, G::kShadeStageSwitch),
                  (std::vector<u32>{G::kShadeStageSwitch, G::kShadeStageSwitch}))
            << "no shading stage in the point map";
        mUnit.reset();
    }
}

// Shader modes 0 to 2 draw the main pass in the first render-state variant, mode 3 in the second;
// the unit's extra alpha-state bit goes with the alpha test and leaves with it.
TEST_F(GrassUnitDrawTest, TheMainPassTakesItsRenderStateVariantAndAlphaStateBit) {
    struct Case {
        u32 shaderMode;
        bool alphaBit;
        u32 raster;
    };
    // The bit is tried in both variants, so the raster state can be seen to follow the shader mode
    // alone.
    const Case cases[] = {{1, false, 0}, {0, true, 0}, {2, true, 0}, {3, false, 1}, {3, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.shaderMode << " bit " << c.alphaBit);
        uGrass& unit = unitOf({{60, 10, 2}});
        unit.setShaderMode(c.shaderMode);
        unit.mAlphaStateBit = c.alphaBit;
        cDraw& ctx = mRecorder->fresh(0, 1);
        unit.draw(&ctx);
        // With exactly one command recorded, command 0 is the blades' draw and can be read without
        // a search.
        ASSERT_EQ(ctx.mTagNum, 1u);
        const auto& draw = TestDrawSource::commandOf<DrawIndexedRecord>(ctx, 0);
        EXPECT_EQ(draw.records.state->rasterizer,
                  reinterpret_cast<nDraw::RasterizerState*>(
                      mRecorder->source.mDefaults[GrassParam::kFirstRasterStates[c.raster]].value));
        EXPECT_EQ((draw.records.shader->flags & DrawShaderFlag::kAlphaExtra) != 0, c.alphaBit);
        EXPECT_TRUE(draw.records.shader->flags & DrawShaderFlag::kAlphaTest);
        // Both bits are looked at in the context, since the extra bit must go when the alpha test
        // does and not carry over into what is drawn next.
        EXPECT_EQ(ctx.mShaderFlags & (DrawShaderFlag::kAlphaExtra | DrawShaderFlag::kAlphaTest), 0u)
            << "the default alpha state after the pass";
    }
    // The second pass tests alpha with the bit as well.
    uGrass& unit = unitOf({{60, 10, 2}});
    // The second pass is drawn in shader mode 3 but not in mode 1, so the mode is set along with
    // the draw mode and the pass mask.
    unit.setShaderMode(3);
    unit.mAlphaStateBit = true;
    unit.setDrawMode(0x100);
    cDraw& ctx = mRecorder->fresh(0, 0x100);
    unit.draw(&ctx);
    EXPECT_EQ(drawFlags(ctx).at(0) & (DrawShaderFlag::kAlphaExtra | DrawShaderFlag::kAlphaTest),
              DrawShaderFlag::kAlphaExtra | DrawShaderFlag::kAlphaTest);
}

// The vertex declaration follows the resource's compression; the main and second pass draw
// triangles, the point map points, whatever the context drew before.
TEST_F(GrassUnitDrawTest, TheDeclarationFollowsTheCompressionAndTheTopologyThePass) {
    namespace G = GrassParam;
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        uGrass& unit = unitOf({{60, 10, 2}});
        auto* albedo = new rTexture();
        unit.mpGrass->mSettingList[0].setAlbedoMap(albedo);
        cResource::release(albedo);
        // Only the flag is changed, on a resource that is already loaded. The vertex data stays as
        // it was, since the test looks at the choice of declaration and not at the vertices.
        unit.mpGrass->mUseComp = compressed;
        unit.setShaderMode(3);
        unit.setDrawMode(0x105);
        const u32 layout = compressed ? G::kFirstCompLayout : G::kFirstPlainLayout;
        const struct {
            u16 passes;
            bool pointMap;
            DrawTopology topology;
        } passes[] = {{0x1, false, DrawTopology::TriangleList},
                      {0x100, false, DrawTopology::TriangleList},
                      {0x1, true, DrawTopology::PointList}};
        for (const auto& p : passes) {
            SCOPED_TRACE(testing::Message() << "passes " << p.passes << (p.pointMap ? " point map" : ""));
            cDraw& ctx = mRecorder->fresh(0, p.passes);
            // A topology that none of the passes uses, so a pass that did not set its own would
            // show up in the flags.
            ctx.setTopology(DrawTopology::LineStrip);
            if (p.pointMap)
                unit.drawPointMap(&ctx);
            else
                unit.draw(&ctx);
            const std::vector<u32> flags = drawFlags(ctx);
            ASSERT_FALSE(flags.empty());
            for (u32 f : flags)
                EXPECT_EQ(shaderFlagsTopology(f), static_cast<u32>(p.topology));
            EXPECT_EQ(ctx.mLayouts[0], layout);
            // Stream 0 is the blade vertices from their start.
            const DrawStreamRecord& stream =
                *TestDrawSource::commandOf<DrawIndexedRecord>(ctx, 0).records.stream;
            // An offset of 0 means that clusters and chunks are reached through the base vertex,
            // not by binding the stream again further in.
            EXPECT_EQ(stream.offsets[0], 0u);
            EXPECT_EQ(u32{stream.strides[0]}, unit.mpGrass->mVertexStride);
        }
        mUnit.reset();
    }
}

TEST_F(GrassUnitDrawTest, ThePointMapPassPicksTheShadowFilterByType) {
    uGrass& unit = unitOf({{60, 10, 2}});
    auto* albedo = new rTexture();
    unit.mpGrass->mSettingList[0].setAlbedoMap(albedo);
    cResource::release(albedo);
    unit.setDrawMode(0x104);
    // Types 1 to 5 pick options 0 to 4, and 0 and 6, just outside on either side, fall back to the
    // switch's default. Type 2 is not in the list, as its option is the one preset below and would
    // be found even if the pass did nothing.
    for (u32 type : {0u, 1u, 3u, 5u, 6u}) {
        SCOPED_TRACE(type);
        unit.mPCFType = type;
        cDraw& ctx = mRecorder->fresh(0, 1);
        // Starts the switch away from its default, so types 0 and 6 pass only if the draw sets the
        // default itself.
        ctx.setParameterEntry(GrassParam::kFilterSwitch, GrassParam::kFilterOptions[1]);
        unit.drawPointMap(&ctx);
        ASSERT_FALSE(recorded(ctx).empty());
        const u32 expected = type >= 1 && type <= 5 ? GrassParam::kFilterOptions[type - 1] & 0xFFFu
                                                    : GrassParam::kFilterSwitch;
        EXPECT_EQ(mRecorder->optionOf(GrassParam::kFilterSwitch), expected);
    }
}

TEST_F(GrassUnitDrawTest, TheAlphaReferenceKeepsToTheByteRange) {
    // The threshold is multiplied by 255 and cut: 0.5 gives 127.5 and so 127. A threshold of 1.5
    // would give 382 and -0.25 a negative number, so they are held at 255 and 0.
    const f32 thresholds[][2] = {{0.5f, 127}, {1.0f, 255}, {1.5f, 255}, {-0.25f, 0}};
    for (const auto& t : thresholds) {
        SCOPED_TRACE(t[0]);
        uGrass& unit = unitOf({{60, 10, 2}});
        unit.mAlphaTestThreshold = t[0];
        cDraw& ctx = mRecorder->fresh(0, 1);
        unit.draw(&ctx);
        const std::vector<u32> flags = drawFlags(ctx);
        ASSERT_EQ(flags.size(), 1u);
        EXPECT_EQ(shaderFlagsReference(flags[0]), static_cast<u32>(t[1]));
    }
}

} // namespace grass_unit_draw_test
