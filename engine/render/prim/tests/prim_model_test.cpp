/*
 * Checks how a model part becomes indexed draw commands, by reading back the keys and records the
 * draw context holds afterwards. The fixture prepares one context, a material that asks for two
 * draws and a geometry with two parts, then opens the model, so that a test can draw at once. New
 * commands are found from the key count noted before the draw. The depth bias limit, a separate
 * camera for effects and the replay of captured commands are covered as well.
 */
#include "engine/render/prim/prim_model.h"

#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/material_file_writer.h"
#include "engine/render/tests/memory_geometry_source.h"

#include "engine/render/execution/command_cache.h"
#include "engine/render/material/material.h"
#include "engine/render/prim/prim_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using mrltest::Held;

namespace {

// A material drawn twice: the second repetition in pass 4 with its own blend state.
class TwoPassMaterial : public nDraw::Material {
public:
    explicit TwoPassMaterial(nDraw::BlendState* second) : mpSecond(second) {}
    // The returned 2 is the number of draws: the part comes out once with this state and once more
    // after applyRepeat().
    s32 apply(cDraw* context, s32 pass) override {
        requested.push_back(pass);
        context->setPass(11, false);
        bindState(context, 0);
        return 2;
    }
    // Changes pass and blend on top of what apply() bound, so the second command can be told from
    // the first by pass 4 instead of 11 and by its blend pointer.
    bool applyRepeat(cDraw* context, s32) override {
        context->setPass(4, false);
        context->setBlendState(mpSecond, 0x00FFFFFF);
        return true;
    }
    // The selector of each apply() call in order; one entry per part drawn, although each part
    // gives two commands.
    std::vector<s32> requested;
    nDraw::BlendState* mpSecond;
};

class ModelPartTest : public ::testing::Test {
protected:
    ModelPartTest() {
        source.setBlock(504, 32);
        source.setBlock(662, 4);
        source.setBlock(661, 4);
        source.setBlend(400, 7);
        source.setRasterizer(428, 0);
        for (u32 slot : {419u, 421u, 422u})
            source.setDepthStencil(slot, 3);
        draw().resetState();
        Matrix44 identity;
        for (u32 i = 0; i < 4; ++i)
            identity.m[i][i] = 1.0f;
        const s32 viewport[4] = {0, 0, 64, 48};
        draw().setViewProjection(&identity, &identity, viewport, 100.0f);
        material.reset(
            new TwoPassMaterial(reinterpret_cast<nDraw::BlendState*>(source.mDefaults[400].value)));
        // The geometry gets a raw pointer while `material` holds the object; both parts below
        // refer to slot 3.
        geometry.mMaterials[3] = material.get();
        geometry.addPart({.material = 3,
                          .sortByte = 5,
                          .layout = 0x1234,
                          .startIndex = 30,
                          .indexCount = 12,
                          .baseVertex = 7});
        geometry.addPart({.material = 3, .topology = 0x83, .startIndex = 0, .indexCount = 6});
        for (u32 i = 0; i < 4; ++i)
            part.world.m[i][i] = 1.0f;
        part.world.m[3][2] = -10.0f; // ten in front of an identity view
        prim.begin(&draw());
        const u32 instance[3] = {};
        const f32 sphere[4] = {0, 0, -10, 1};
        prim.beginModel(&draw(), &geometry, sphere, 0, 0, instance);
    }

    cDraw& draw() { return *context.draw; }
    const DrawIndexedRecord& indexed(u32 key) {
        return TestDrawSource::commandOf<DrawIndexedRecord>(draw(), key);
    }

    // Members are destroyed in reverse order, so the geometry goes before the material it points
    // to and the source goes last.
    TestDrawSource source;
    TestDrawContext context;
    Held<TwoPassMaterial> material;
    MemoryGeometrySource geometry;
    cPrim prim;
    PrimPartDraw part;
};

TEST_F(ModelPartTest, APartOfATwoPassMaterialIsDrawnTwiceOverItsIndexRange) {
    // mTagNum counts the recorded keys, so `at` is the index of the next one.
    const u32 at = draw().mTagNum;
    prim.drawModelPart(&draw(), part);
    ASSERT_EQ(draw().mTagNum, at + 2);
    for (u32 k = 0; k < 2; ++k) {
        ASSERT_EQ(TestDrawSource::typeOf(draw(), at + k), DrawCommandType::IndexedDraw);
        EXPECT_EQ(indexed(at + k).indexCount, 12u);
        EXPECT_EQ(indexed(at + k).firstIndex, 30u);
        EXPECT_EQ(indexed(at + k).baseVertex, 7u);
    }
    // The material's states, then the repetition's.
    EXPECT_EQ(drawKeyPass(draw().mpKeys[at].key), 11u);
    EXPECT_EQ(drawKeyPass(draw().mpKeys[at + 1].key), 4u);
    EXPECT_EQ(indexed(at + 1).records.state->blend, material->mpSecond);
    EXPECT_NE(indexed(at).records.state->blend, material->mpSecond);
    EXPECT_EQ(indexed(at).records.stream->strides[0], 16u);
    EXPECT_EQ(draw().mLayouts[0], 0x1234u);
    // An opaque part hands the default selector on and goes back to it.
    EXPECT_EQ(material->requested, std::vector<s32>{24});
    EXPECT_EQ(draw().mPriorityWord & 31u, 24u);
}

// Full alpha with an empty state word gives 24. Alpha 128 gives 16, and so does bit 25 at full
// alpha; bit 21 gives 20.
TEST_F(ModelPartTest, TheRepeatSelectorAndSortValueFollowTheDrawKind) {
    const struct {
        const char* name;
        u8 alpha;
        u32 stateWord;
        s32 selector;
    } cases[] = {
        {"opaque", 255, 0, 24},
        {"transparent", 128, 0, 16},
        {"refracting", 255, 1u << 21, 20},
        {"bit 25", 255, 1u << 25, 16},
    };
    for (const auto& c : cases) {
        material->requested.clear();
        part.colour[3] = c.alpha;
        part.words[1] = c.stateWord;
        // The material leaves another pass behind, so each case starts again from pass 11.
        draw().setPass(11, true);
        prim.drawModelPart(&draw(), part);
        ASSERT_EQ(material->requested.size(), 1u) << c.name;
        EXPECT_EQ(material->requested[0], c.selector) << c.name;
    }
    // The transparent sort value: 0x7FFF000 - depth x 4096 for a depth of 10.
    part.colour[3] = 128;
    // The last case left bit 25 set and full alpha; both are put back, so alpha alone makes this
    // part transparent.
    part.words[1] = 0;
    const u32 at = draw().mTagNum;
    prim.drawModelPart(&draw(), part);
    // The part lies at z = -10 under an identity view, so the depth is 10: 0x7FFF000 - 0xA000 =
    // 0x7FF5000, and 24 >> 5 adds 0.
    EXPECT_EQ(draw().mpKeys[at].key & kDrawSortValueMask, (0x7FFF000u - 10u * 4096u) + (24u >> 5));
}

TEST_F(ModelPartTest, DepthOnlyViewsSkipMarkedPartsAndBindOnlyTheBuffers) {
    draw().mViewMask = 1u << 3;
    const u32 at = draw().mTagNum;
    part.part = 1; // marked: not drawn
    prim.drawModelPart(&draw(), part);
    EXPECT_EQ(draw().mTagNum, at);
    part.part = 0;
    prim.drawModelPart(&draw(), part);
    EXPECT_EQ(draw().mTagNum, at + 2);
    EXPECT_EQ(drawKeyPass(draw().mpKeys[at].key), 11u);
}

TEST_F(ModelPartTest, TheDepthBiasIsLimited) {
    const u32 instance[3] = {};
    const f32 sphere[4] = {};
    // Both ends are cut to a magnitude of 0x7FFF0000; 5 is inside the range and stays.
    for (const auto& [given, kept] :
         {std::pair<s32, s32>{0x7FFFFFFF, 0x7FFF0000}, {-0x7FFFFFFF, -0x7FFF0000}, {5, 5}}) {
        prim.beginModel(&draw(), &geometry, sphere, 0, given, instance);
        EXPECT_EQ(prim.depthBias(), kept);
    }
}

TEST_F(ModelPartTest, EffectElementsUseTheirOwnCameraAndPutTheViewBack) {
    const Matrix44 before = *draw().getViewMatrix();
    PrimCamera camera;
    // Eye at z = 5 looking at z = 0: the view moves the world by -5, which the m[3][2] check below
    // expects.
    camera.eye[2] = 5.0f;
    camera.target[2] = 0.0f;
    const f32 sphere[4] = {};
    prim.beginView(&draw(), &geometry, sphere, 0, camera, 0x7FFF);
    const s32 rectangle[4] = {8, 8, 40, 24};
    const u32 at = draw().mTagNum;
    prim.drawEffect2D(&draw(), rectangle, part, false);
    EXPECT_EQ(draw().mTagNum, at + 2);
    EXPECT_EQ(draw().mTarget.scissor[2], 40);
    EXPECT_EQ(draw().mTarget.halfScissor[2], 20);
    EXPECT_FLOAT_EQ(draw().getViewMatrix()->m[3][2], -5.0f);
    // Pass 11, "by depth": the pass OR 0x1600000.
    EXPECT_EQ(draw().mPassWord & ~31u, 0x1600000u & ~31u);
    prim.restoreView(&draw());
    EXPECT_EQ(std::memcmp(draw().getViewMatrix(), &before, sizeof before), 0);
}

TEST_F(ModelPartTest, AReplayedCacheGivesTheCommandsItWasCapturedFrom) {
    draw().beginCommandCapture();
    const u32 at = draw().mTagNum;
    prim.drawModelPart(&draw(), part);
    const u32 recorded = draw().mTagNum - at;
    // Copies the records, but their state and stream pointers still refer to the captured data.
    std::vector<DrawIndexedRecord> originals;
    for (u32 k = 0; k < recorded; ++k)
        originals.push_back(indexed(at + k));
    Held<nDraw::CommandCache> cache(draw().endCommandCapture());
    ASSERT_NE(cache, nullptr);
    ASSERT_TRUE(cache->replay(&draw()));
    // The count equals the one after the capture, not double, so the replayed commands are found
    // at the same indexes as the originals.
    ASSERT_EQ(draw().mTagNum, at + recorded);
    for (u32 k = 0; k < recorded; ++k) {
        const DrawIndexedRecord& replayed = indexed(at + k);
        EXPECT_EQ(replayed.indexCount, originals[k].indexCount);
        EXPECT_EQ(replayed.firstIndex, originals[k].firstIndex);
        EXPECT_EQ(std::memcmp(replayed.records.state, originals[k].records.state, sizeof(DrawStateRecord)),
                  0);
        EXPECT_EQ(std::memcmp(replayed.records.stream, originals[k].records.stream, sizeof(DrawStreamRecord)),
                  0);
    }
}

} // namespace
