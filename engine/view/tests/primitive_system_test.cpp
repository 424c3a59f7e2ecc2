/*
 * Draws small made-up primitives through sPrimitive and compares what reaches the draw context
 * with values worked out by hand: draw counts, vertices, indices, states, parameters and layouts.
 * The usual path is to open a group with pushGroup, append records to a list, then call drawGroup,
 * which closes the group and leaves its draws on the context for drawsOf to read. Some tests call
 * the setup functions directly, and the last one spreads the work of all 16 lists over
 * sub-contexts. Settings on the system and state on the context outlive a single case, so many
 * loops begin a new frame per case while others rely on what the last case left.
 */
#include "engine/view/primitive_system.h"

#include "engine/app/shell/display_hooks.h"
#include "engine/app/shell/main_system.h"
#include "engine/app/tests/app_test_support.h"
#include "engine/app/tests/primitive_test_support.h"
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/tests/draw_test_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<u16> indicesOf(const RecordedDraw& draw) {
    // Copied into a vector so that a whole index list can be compared with an expected one in a
    // single check and is printed in full when they differ.
    return std::vector<u16>(draw.indices, draw.indices + draw.indexCount);
}

u32 vertexColour(const RecordedDraw& draw, u32 index) {
    // The cast relies on the drawn vertices being PrimTestVertex, as those of the test records
    // are. The index counts from the start of the draw, so in a strip list 0 is a framing vertex
    // and not the first recorded one.
    return reinterpret_cast<const PrimTestVertex*>(draw.vertices)[index].colour;
}

// A block parameter's current data.
std::vector<f32> blockOf(const cDraw& context, u32 id) {
    // A parameter without a block gives an empty vector, so a comparison fails with a message
    // instead of reading through null.
    const f32* values = context.block(id);
    return values ? std::vector<f32>(values, values + context.blockWords(id)) : std::vector<f32>{};
}

// n must stay below 32, as a wider shift of a u32 is undefined; the unsigned 1 is what lets bit 31
// be formed.
constexpr u32 bitOf(u32 n) {
    return 1u << n;
}

// gtest builds a new object for each test, so the fixture's members start afresh there, but they
// keep their values between the cases of one test.
class PrimitiveSystemTest : public ::testing::Test, public PrimitiveRecordingFixture {
protected:
    // Records the shapes in one group of list 0 (ids 1, 2, ... in x) and draws the group into ctx.
    int drawShapes(const std::vector<PrimTestShape>& shapes) {
        // Without sub-contexts the group is opened on the context's own list, which is list 0 for
        // ctx, so the records have to be appended there to be drawn.
        cPrim* list = prim.list(0);
        // EXPECT is used here because ASSERT needs a function that returns void. A failed push or
        // append is therefore reported, and the draw still runs so that the caller gets its
        // result.
        EXPECT_EQ(prim.pushGroup(&ctx, nullptr, false, 1), 0);
        std::vector<PrimRecord> made;
        for (size_t i = 0; i < shapes.size(); ++i)
            made.push_back(records.make(shapes[i], static_cast<u32>(i + 1)));
        EXPECT_EQ(list->appendCommands(made.data(), static_cast<u32>(made.size())), kPrimOk);
        return prim.drawGroup(&ctx, nullptr, 0);
    }
};

TEST_F(PrimitiveSystemTest, PrimitivesShareADrawOnlyWhileEveryBatchKeyMatches) {
    const PrimFeatureBlock block;
    struct Case {
        const char* name;
        PrimTestShape second;
        u32 depthDiv;
        size_t draws;
    };
    const PrimTestShape a; // type 1, blend 0, material 0, pass 3, depth 100 (bucket 6)
    // Changes a copy of the first primitive in one field, so each case differs from it in a single
    // key and an extra draw can be put down to that key alone.
    auto with = [&](auto change) {
        PrimTestShape s = a;
        change(s);
        return s;
    };
    // The third value goes to mDepthDiv and acts as a shift: 100 >> 4 and 111 >> 4 are both 6, so
    // the first case shares a draw, while 112 >> 4 is 7 and starts another. With 0 the depths are
    // compared as they are, so 100 and 101 already part.
    const Case cases[] = {
        {"same bucket, other depth", with([](auto& s) { s.depth = 111; }), 4, 1},
        {"next bucket", with([](auto& s) { s.depth = 112; }), 4, 2},
        {"no divisor", with([](auto& s) { s.depth = 101; }), 0, 2},
        {"other blend", with([](auto& s) { s.blend = 2; }), 4, 2},
        {"other material", with([](auto& s) { s.material = bitOf(13); }), 4, 2},
        {"other pass", with([](auto& s) { s.pass = 4; }), 4, 2},
        {"other type", with([](auto& s) { s.type = 9; }), 4, 2},
        {"other texture entry", with([](auto& s) { s.texHandle = 5; }), 4, 2},
        {"other feature block", with([&](auto& s) { s.features = &block; }), 4, 2},
        {"other vertex kind", with([](auto& s) { s.vertexKind = kPrimPolygonVertices; }), 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has to start with no draws recorded, since the sizes compared below are exact
        // counts and not differences.
        newFrame();
        prim.mDepthDiv = c.depthDiv;
        EXPECT_EQ(drawShapes({a, c.second}), 0);
        const auto draws = drawsOf(ctx);
        ASSERT_EQ(draws.size(), c.draws);
        if (c.draws == 1) {
            // Two strip lists of 3 vertices, each framed by two more.
            EXPECT_EQ(draws[0].vertexCount, 10u);
            // Strip lists repeat no index, so the index count equals the vertex count: 2 x (3 + 2)
            // = 10.
            EXPECT_EQ(draws[0].indexCount, 10u);
        }
    }
}

TEST_F(PrimitiveSystemTest, ABatchSplitsBeforeThePrimitiveThatWouldPassTheVertexLimit) {
    struct Case {
        u32 vertices; // each of four strip lists
        std::vector<u32> drawVertices;
    };
    // The two framing vertices count towards the limit. 16381 + 2 = 16383, and four of those make
    // 65532, which is under 65534. One vertex more gives 16384 each, so three make 49152 and the
    // fourth would reach 65536.
    const Case cases[] = {
        {16381, {65532}},        // 4 x 16383 fits in 0xfffe
        {16382, {49152, 16384}}, // 4 x 16384 does not: the fourth starts a batch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertices);
        newFrame();
        PrimTestShape shape;
        shape.vertices = c.vertices;
        EXPECT_EQ(drawShapes({shape, shape, shape, shape}), 0);
        const auto draws = drawsOf(ctx);
        ASSERT_EQ(draws.size(), c.drawVertices.size());
        for (size_t k = 0; k < draws.size(); ++k) {
            EXPECT_EQ(draws[k].vertexCount, c.drawVertices[k]);
            EXPECT_EQ(draws[k].indexCount, c.drawVertices[k]);
        }
        // Equal keys keep their order: the second batch starts with the fourth primitive.
        if (draws.size() == 2) {
            EXPECT_EQ(primIdAt(draws[1].vertices, 0), 4u);
        }
    }
}

TEST_F(PrimitiveSystemTest, StripsAreJoinedByRepeatedIndicesOrFramingVertices) {
    struct Case {
        const char* name;
        u32 type;
        std::vector<u32> vertexCounts;
        u32 topology;
        std::vector<u16> indices;
    };
    // A triangle strip repeats its last index until the next strip can start at an even place,
    // which keeps the winding. Three vertices give 0 1 2 2 2, the next strip leads with 3 twice,
    // and its real first vertex lands at place 6. Four vertices need just one repeat, 0 1 2 3 3,
    // to end at the same place. The strip lists repeat no index and show 3 + 2 numbers instead.
    const Case cases[] = {
        {"one triangle strip of 3", 2, {3}, 4, {0, 1, 2, 2, 2}},
        {"two triangle strips of 3", 2, {3, 3}, 4, {0, 1, 2, 2, 2, 3, 3, 4, 5, 5, 5}},
        {"triangle strip of 4", 10, {4}, 4, {0, 1, 2, 3, 3}},
        {"strip list of 3", 1, {3}, 2, {0, 1, 2, 3, 4}},
        // Every type drawn as a strip list has room for its framing vertices, not only types 1 and 9.
        {"strip list of type 5", 5, {3}, 2, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newFrame();
        std::vector<PrimTestShape> shapes;
        for (u32 n : c.vertexCounts) {
            PrimTestShape s;
            s.type = c.type;
            s.vertices = n;
            shapes.push_back(s);
        }
        EXPECT_EQ(drawShapes(shapes), 0);
        const auto draws = drawsOf(ctx);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].topology, c.topology);
        EXPECT_EQ(indicesOf(draws[0]), c.indices);
    }
    // The framing vertices of a strip list repeat the first and the last with colour 0.
    const RecordedDraw list = drawsOf(ctx)[0];
    // The context still holds the last case, one strip list of type 5, so its 3 vertices became 5.
    // In the test vertices y counts up within the primitive, which makes v[4] the copy of vertex
    // 2.
    ASSERT_EQ(list.vertexCount, 5u);
    const auto* v = reinterpret_cast<const PrimTestVertex*>(list.vertices);
    EXPECT_EQ(v[0].y, 0.0f);
    EXPECT_EQ(v[4].y, 2.0f);
    EXPECT_EQ(vertexColour(list, 0), 0u);
    EXPECT_EQ(vertexColour(list, 2), 0xFFFFFFFFu);
    EXPECT_EQ(vertexColour(list, 4), 0u);
}

TEST_F(PrimitiveSystemTest, AlphaClipSetsTheAlphaTestReference) {
    struct Case {
        f32 clip;
        bool enabled;
        u8 reference;
    };
    // The reference is the clip value times 255 with the fraction dropped: 0.5 gives 127.5 and so
    // 127, and 1.0 gives 255. Zero or a negative clip turns the test off.
    const Case cases[] = {{0.5f, true, 127}, {0.0f, false, 0}, {1.0f, true, 255}, {-1.0f, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        newFrame();
        prim.mPrimAlphaClip = c.clip;
        EXPECT_EQ(drawShapes({PrimTestShape{}}), 0);
        const auto draws = drawsOf(ctx);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].alphaTest, c.enabled);
        // With the alpha test off the reference plays no part in the draw, so its value is left
        // unchecked.
        if (c.enabled) {
            EXPECT_EQ(draws[0].alphaReference, c.reference);
        }
    }
}

TEST_F(PrimitiveSystemTest, FarBatchesMoveToTheReductionPassOnlyWhenAllowed) {
    nDraw::Scene scene;
    // The context needs the scene because a batch moves only when the scene's own flag and the
    // system's mAutoReduction are both set.
    ctx.mpScene = &scene;
    struct Case {
        const char* name;
        bool autoReduction;
        bool sceneFlag;
        u32 material;
        u32 blend;
        u32 depth;
        u32 pass;
    };
    // mReductionDist 100: depth 0 gives sort value 32766 << 12, past (32767 - 100) << 12.
    const Case cases[] = {
        {"far, blend 0", true, true, 0, 0, 0, 18},
        {"far, blend 1", true, true, 0, 1, 0, 18},
        {"word 1 bit 1 keeps the pass", true, true, bitOf(1), 0, 0, 3},
        {"blend 2 keeps the pass", true, true, 0, 2, 0, 3},
        {"near", true, true, 0, 0, 32000, 3},
        {"reduction off", false, true, 0, 0, 0, 3},
        {"scene without reduction", true, false, 0, 0, 0, 3},
        {"refraction", true, true, bitOf(0), 0, 0, 20},
    };
    // The first two cases meet all the conditions and move from pass 3 to 18; each of the next
    // five breaks one of them and stays in pass 3. Refraction wins over reduction: its record is
    // as far away as the first case's, yet it lands in pass 20.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newFrame();
        prim.mAutoReduction = c.autoReduction;
        scene.mReduction = c.sceneFlag;
        PrimTestShape s;
        s.material = c.material;
        s.blend = c.blend;
        s.depth = c.depth;
        EXPECT_EQ(drawShapes({s}), 0);
        const auto draws = drawsOf(ctx);
        ASSERT_EQ(draws.size(), 1u);
        // The low five bits hold the pass and the rest the sort value. 32766 << 12 needs 27 bits,
        // so the two together just fill a 32-bit word. The twelve low bits of the sort value are 0
        // here, as this group is not drawn in slices.
        EXPECT_EQ(draws[0].pass & 0x1Fu, c.pass);
        if (c.pass == 18) {
            EXPECT_EQ(draws[0].pass >> 5, 32766u << 12);
        }
    }
    // The scene is a local of this test while the context lives on until the fixture is torn down,
    // so the pointer must not stay behind.
    ctx.mpScene = nullptr;
}

TEST_F(PrimitiveSystemTest, GroupLevelsAreLimitedAndPoppingNeedsAnOpenGroup) {
    cPrim* list = prim.list(0);
    for (u8 value = 1; value <= 5; ++value)
        EXPECT_EQ(prim.pushGroup(&ctx, nullptr, false, value), 0);
    EXPECT_EQ(prim.pushGroup(&ctx, nullptr, false, 6), static_cast<int>(kPrimGroupsFull));
    EXPECT_EQ(list->groupCount(), 5u);
    EXPECT_EQ(list->group(4).mValue, 5u);
    // The other lists still take a group: all of them report the one that failed.
    EXPECT_EQ(prim.pushGroup(&ctx, nullptr, true, 8), 1);
    EXPECT_EQ(prim.list(1)->groupCount(), 1u);

    // Each call closes one level, and without sub-contexts just list 0 takes part. After five
    // calls it has no group left, so the sixth reports kPrimNoGroup even though list 1 still has
    // its own open. A group without records draws nothing but still has to be closed.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(prim.drawGroup(&ctx, nullptr, 0), 0);
    EXPECT_EQ(prim.drawGroup(&ctx, nullptr, 0), static_cast<int>(kPrimNoGroup));
    EXPECT_TRUE(drawsOf(ctx).empty());
}

TEST_F(PrimitiveSystemTest, AGroupWithoutItsSortBufferIsClosedAndDrawsNothing) {
    RecordingAllocator refusing;
    refusing.failAll = true;
    // Just the temporary category is redirected, so recording the primitives still works and the
    // refusal strikes when the draw asks for its buffer. The single recorded call shows that the
    // request is not repeated. The group has to close all the same, or the next push would nest
    // inside it.
    ScopedAllocatorEntry temporary(kMemTemporary, &refusing);
    PrimTestShape s;
    EXPECT_EQ(drawShapes({s, s}), 0);
    EXPECT_EQ(refusing.calls.size(), 1u);
    EXPECT_EQ(prim.list(0)->groupCount(), 0u);

    // The same refusal with all 16 lists and four sub-contexts. One record in list 0 gives the
    // draw something to sort, and every list must give up its group, including the 15 without
    // records.
    auto sub = std::make_unique<cDraw[]>(4);
    ctx.splitContexts(sub.get(), 4);
    cDraw* subs[4] = {&sub[0], &sub[1], &sub[2], &sub[3]};
    EXPECT_EQ(prim.pushGroup(&ctx, nullptr, true, 1), 0);
    PrimRecord record = records.make(s, 1);
    ASSERT_EQ(prim.list(0)->appendCommands(&record, 1), kPrimOk);
    EXPECT_EQ(prim.drawGroup(&ctx, subs, 4), 0);
    for (u32 i = 0; i < sPrimitive::kListCount; ++i)
        EXPECT_EQ(prim.list(i)->groupCount(), 0u) << i;
    EXPECT_TRUE(drawsOf(ctx).empty());
    for (const cDraw* c : subs)
        EXPECT_TRUE(drawsOf(*c).empty());
}

TEST_F(PrimitiveSystemTest, SceneTexturesAndTheScreenBlockAreBound) {
    nDraw::Texture depth(512, 256, 1, 1, 39, 0, 0, nullptr, nullptr);
    nDraw::Texture reduction(256, 128, 1, 1, 39, 0, 0, nullptr, nullptr);
    nDraw::Texture override(1024, 512, 1, 1, 39, 0, 0, nullptr, nullptr);
    nDraw::Texture base(64, 32, 1, 1, 39, 0, 0, nullptr, nullptr);
    // The scene's depth texture and its reduction texture; the test's own, so taken back before the
    // scene releases its fields.
    nDraw::Scene scene;
    scene.mpDepthStencil = &depth;
    scene.mpMainTargetReduction = &reduction;
    // Declared after the scene and so destroyed before it, even when an ASSERT leaves the test
    // early.
    struct Unbind {
        nDraw::Scene& scene;
        ~Unbind() { scene.mpDepthStencil = scene.mpMainTargetReduction = nullptr; }
    } unbind{scene};
    ctx.mpScene = &scene;

    // The effect elements' texture resource; the test's own texture, so taken back before the
    // resource releases it.
    rTexture source;
    source.mpTexture = &base;
    // These do not match the size of the base texture, whose 64 x 32 would give 1/64 and 1/32.
    // Parameter 651 therefore shows that the resource's fields are uploaded and not values
    // computed from the texture.
    source.mInvWidth = 0.25f;
    source.mInvHeight = 0.5f;
    // Works like the guard above: the resource was declared first, so this destructor runs while
    // it is still alive and leaves it no texture to release.
    struct Untexture {
        rTexture& resource;
        ~Untexture() { resource.mpTexture = nullptr; }
    } untexture{source};

    // The first turn has no override, so parameter 905 takes the scene's reduction texture; in the
    // second the override takes its place. The depth texture in 902 stays the same in both.
    for (nDraw::Texture* overriding : {static_cast<nDraw::Texture*>(nullptr), &override}) {
        SCOPED_TRACE(overriding ? "override" : "scene");
        newFrame();
        prim.preUpdate();
        prim.mpOverrideTexture = overriding;
        cPrim* list = prim.list(0);
        // The textures have to be set before the handle is read, because the record carries the
        // handle and the draw finds the base texture for parameter 790 through it.
        list->setTextures(&source, nullptr, nullptr, nullptr);
        PrimTestShape s;
        s.texHandle = list->textureHandle();
        ASSERT_NE(s.texHandle, 0u);
        EXPECT_EQ(drawShapes({s}), 0);

        const auto draws = drawsOf(ctx);
        ASSERT_EQ(draws.size(), 1u);
        const nDraw::Texture* screenTexture = overriding ? overriding : &reduction;
        auto texture = [&](u32 id) { return reinterpret_cast<const nDraw::Texture*>(ctx.param(id).value); };
        EXPECT_EQ(texture(902), &depth);
        EXPECT_EQ(texture(905), screenTexture);
        EXPECT_EQ(texture(790), &base);
        // Binding stamps a texture with the current render frame plus one. All three must carry
        // the stamp, including the override when it stands in for the reduction texture.
        const s32 nextFrame = static_cast<s32>(displayRenderFrame() + 1);
        EXPECT_EQ(depth.mRefFrame, nextFrame);
        EXPECT_EQ(screenTexture->mRefFrame, nextFrame);
        EXPECT_EQ(base.mRefFrame, nextFrame);

        EXPECT_EQ(blockOf(ctx, 651), (std::vector<f32>{0.25f, 0.5f, 0.0f, 0.0f}));
        const std::vector<f32> block = blockOf(ctx, 650);
        const f32 w = static_cast<f32>(screenTexture->getWidth());
        const f32 h = static_cast<f32>(screenTexture->getHeight());
        // The second row scales by the screen texture: 640 / 256 = 2.5 and 480 / 128 = 3.75 for
        // the scene's, 640 / 1024 = 0.625 and 480 / 512 = 0.9375 for the override. The other
        // values are the same in both turns. The comparison is exact, so these divisions have to
        // be done in f32 too.
        const std::vector<f32> expected = {1 / 640.0f,  -1 / 480.0f, -1 / 640.0f,  1 / 480.0f, 0.0f, 0.0f,
                                           640.0f / w,  480.0f / h,  0.05f,        0.0f,       0.0f, 0.0f,
                                           1 / 1280.0f, -1 / 720.0f, -1 / 1280.0f, 1 / 720.0f};
        EXPECT_EQ(block, expected);
    }
    // The override is a local texture, and the system would otherwise keep its address after the
    // test ends.
    prim.mpOverrideTexture = nullptr;
    ctx.mpScene = nullptr;
}

TEST_F(PrimitiveSystemTest, BlendModeTakesTheSecondFamilyFromTheRecorderOrTheMaterial) {
    struct Case {
        const char* name;
        u32 blend;
        u32 recorderFlags;
        u32 material;
        u32 entry;
        u32 switch1944;
    };
    // The second family lies 17 entries further on: 3 becomes 20 and 16 becomes 33. An index of 34
    // or more falls back to entry 1, whether the mode names it directly (34, 40) or reaches it
    // through the second family (17 + 17 = 34). Modes 14 and 15 also turn switch 1944 on.
    const Case cases[] = {
        {"first family", 3, 0, 0, 3, 0},
        {"recorder's second family", 3, 0x2, 0, 20, 0},
        {"material's second family", 3, 0, bitOf(6), 20, 0},
        {"mode 14", 14, 0, 0, 14, 1},
        {"mode 15", 15, 0, 0, 15, 1},
        {"second family of 16", 16, 0x2, 0, 33, 0},
        {"past the table", 40, 0, 0, 1, 0},
        {"index 34", 34, 0, 0, 1, 0},
        {"second family of 17", 17, 0x2, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder asks for the second family with bit 1 of its view mask. Bit 0 stays set in
        // each case, and the plain mask of 1 is put back after the loop.
        ctx.mViewMask = static_cast<u16>(1u | c.recorderFlags);
        PrimRecord words;
        // The type takes the low five bits and the blend mode sits above them. The mode itself
        // needs more than five bits: cut to five, 40 would turn into 8 and no longer fall back to
        // entry 1.
        words.mFlags = 1u | (c.blend << 5);
        words.mState = c.material;
        prim.setupBlend(&ctx, words);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx.mStates.blend),
                  drawSource.mDefaults[prim.blendStates().entry(c.entry).mIndex].value);
        EXPECT_EQ(ctx.mStates.blendFactor, 0x00FFFFFFu);
        EXPECT_EQ(drawSource.switchOf(ctx, 1944), static_cast<s32>(c.switch1944));
    }
    ctx.mViewMask = 1;
    // The modes name the package's 32 primitive blend states (objects 471 to 502); modes 14 and
    // 31 repeat 12 and 29.
    std::vector<u32> ids;
    for (u32 mode = 0; mode < cBlendState::kCount; ++mode)
        ids.push_back(prim.blendStates().entry(mode).mIndex);
    EXPECT_EQ(ids[14], ids[12]);
    EXPECT_EQ(ids[31], ids[29]);
    std::sort(ids.begin(), ids.end());
    // Once repeats are gone, the size and the two ends are enough: 502 - 471 + 1 = 32, so 32
    // distinct ids within that range leave no gap and each object is named by some mode.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(ids.size(), 32u);
    EXPECT_EQ(ids.front(), 471u);
    EXPECT_EQ(ids.back(), 502u);
}

TEST_F(PrimitiveSystemTest, FeatureBlocksAreUploadedInTheirLayoutOncePerSource) {
    PrimVolumeBlock volume;
    // Counting values show where each word lands. Parameter 656 takes words 0 to 2, then 8, then 4
    // to 6, then 9; words 3 and 7, holding 13 and 17, do not appear in it.
    for (u32 k = 0; k < 10; ++k)
        volume.mWords[k] = static_cast<f32>(10 + k);
    volume.mMode = 0x12; // low four bits 2
    const f32 block658[6] = {1, 2, 3, 4, 5, 6};
    PrimColourBlock colour;
    colour.mValues[0] = 7.0f;
    const u8 bytes[4] = {255, 0, 51, 102};
    // Copied as bytes so that the test fixes the channel order in memory, whatever the byte order
    // of a packed integer would be.
    std::memcpy(&colour.mColours[1], bytes, 4);
    colour.mTail[11] = 9.0f;
    PrimFeatureBlock features;
    features.mpVolume = &volume;
    features.mpBlock658 = block658;
    features.mpColour = &colour;

    PrimRecord words;
    words.mFlags = 17;
    words.mState = bitOf(23) | bitOf(29) | bitOf(31);
    sPrimitive::FeatureScratch scratch;
    prim.setupFeatures(&ctx, words, scratch, &features);

    auto parameter = [&](u32 id) { return blockOf(ctx, id); };
    EXPECT_EQ(parameter(656), (std::vector<f32>{10, 11, 12, 18, 14, 15, 16, 19}));
    EXPECT_EQ(parameter(659), (std::vector<f32>{0, 0, 0, 0, 1, 0, 1, 1})); // no source
    // The two halves of the source change places: the values at 3 to 5 come first and those at 0
    // to 2 second, each at the start of a row of four. The fourth value of the first row is left
    // unchecked.
    const std::vector<f32> p658 = parameter(658);
    ASSERT_GE(p658.size(), 7u);
    EXPECT_EQ(std::vector<f32>(p658.begin(), p658.begin() + 3), (std::vector<f32>{4, 5, 6}));
    EXPECT_EQ(std::vector<f32>(p658.begin() + 4, p658.begin() + 7), (std::vector<f32>{1, 2, 3}));
    const std::vector<f32> p660 = parameter(660);
    ASSERT_EQ(p660.size(), 28u);
    EXPECT_EQ(p660[0], 7.0f);
    // Each colour is unpacked from four bytes to four floats by dividing by 255, so 51 becomes
    // 0.2. Colour 1 fills floats 12 to 15, and the tail closes the block, with mTail[11] as float
    // 27.
    EXPECT_EQ(std::vector<f32>(p660.begin() + 12, p660.begin() + 16),
              (std::vector<f32>{1.0f, 0.0f, 51 / 255.0f, 102 / 255.0f}));
    EXPECT_EQ(p660[27], 9.0f);
    EXPECT_EQ(drawSource.switchOf(ctx, 2174), 2); // mode 2
    EXPECT_EQ(drawSource.switchOf(ctx, 2186), 0); // no bit 19

    // The same source is not uploaded again within the list; a new list's scratch uploads it.
    volume.mWords[0] = 99.0f;
    // The scratch recognises a source that was already uploaded without looking at its contents. A
    // block changed between two calls that share a scratch therefore goes unseen, and 10 stays in
    // place until a fresh scratch is used.
    prim.setupFeatures(&ctx, words, scratch, &features);
    EXPECT_EQ(parameter(656)[0], 10.0f);
    sPrimitive::FeatureScratch fresh;
    prim.setupFeatures(&ctx, words, fresh, &features);
    EXPECT_EQ(parameter(656)[0], 99.0f);
}

TEST_F(PrimitiveSystemTest, PropertiesAreRegisteredInOrderWithTheirGroups) {
    DvPropertyList list;
    prim.registerProperties(&list);
    const std::string G = "<group>", E = "<end>";
    // The order matters as much as the names: a group covers the entries up to its end marker, so
    // an entry moved in registerProperties can end up in another group while its name stays the
    // same.
    const std::vector<std::string> expected = {
        "mOcclusionVTF",
        "mDrawPrimitive",
        "mDepthDiv",
        "mIntensityScale",
        "mSceneClampType",
        "mSceneClampRange",
        "mPrimModelLtNum",
        "mPrimAlphaClip",
        "mDepthCmpLimit",
        "mScreenPassLayer",
        G + "Volume Blend",
        "mVolumeScale",
        "mVolumeEnable",
        E,
        G + "Parallax Mapping",
        "mParallaxScale",
        "mParallaxMinLoop",
        "mParallaxMaxLoop",
        "mParallaxFadeStart",
        "mParallaxFadeEnd",
        "mParallaxEnable",
        E,
        G + "Depth Blend",
        "mNearStart",
        "mNearEnd",
        "mFarStart",
        "mFarEnd",
        E,
        G + "Z-Refract",
        "mRefractZThreshold",
        "mRefractZBlur",
        E,
        G + "Reduction Buffer",
        "mReductionDist",
        "mAutoReduction",
        E,
        G + "Virtual screen",
        "mScreenLayout",
        "mVirtualScrW",
        "mVirtualScrH",
        E,
    };
    std::vector<std::string> names;
    for (u32 i = 0; i < list.count(); ++i) {
        const DvProperty* p = list.getAt(i);
        // The low 16 bits of the flags hold the property type and the bits above them its
        // attributes, so 0x60019 is type 0x19 with 6 above it. Without the mask no group or end
        // entry would be recognised.
        const u32 type = p->mFlags & 0xFFFFu;
        if (type == static_cast<u32>(PropertyType::Group)) {
            EXPECT_EQ(p->mFlags, 0x60019u);
            names.push_back(G + p->mName);
        } else if (type == static_cast<u32>(PropertyType::GroupEnd)) {
            EXPECT_EQ(p->mFlags, 0x2001Fu);
            // The name of an end entry is not compared; the marker stands in for it and keeps the
            // nesting visible in the list.
            names.push_back(E);
        } else {
            names.push_back(p->mName);
        }
    }
    EXPECT_EQ(names, expected);
    // The first two entries share type 3 and differ just in their attributes, 0x30003 against
    // 0x20003, so the whole word is compared here and not only the type.
    EXPECT_EQ(list.getAt(0)->mFlags, 0x30003u);
    EXPECT_EQ(list.getAt(1)->mFlags, 0x20003u);
    EXPECT_EQ(list.getAt(2)->mFlags, 6u);
    EXPECT_EQ(list.getAt(3)->mFlags, 12u);
}

TEST_F(PrimitiveSystemTest, TheRecordersGroupBracketReachesThePrimitiveSystem) {
    sRender render; // installs its render services for its life
    RenderServices* services = renderServices();
    ASSERT_NE(services, nullptr);
    // With no sub-contexts the bracket opens a group on the context's own list alone, which is why
    // list 1 has to stay empty.
    services->beginPrimGroup(&ctx, nullptr, 0, 3);
    ASSERT_EQ(prim.list(0)->groupCount(), 1u);
    EXPECT_EQ(prim.list(0)->group(0).mValue, 3u);
    EXPECT_EQ(prim.list(1)->groupCount(), 0u);
    PrimRecord record = records.make(PrimTestShape{}, 1);
    ASSERT_EQ(prim.list(0)->appendCommands(&record, 1), kPrimOk);
    services->endPrimGroup(&ctx, nullptr, 0);
    EXPECT_EQ(prim.list(0)->groupCount(), 0u);
    EXPECT_EQ(drawsOf(ctx).size(), 1u);

    auto sub = std::make_unique<cDraw[]>(2);
    ctx.splitContexts(sub.get(), 2);
    cDraw* subs[2] = {&sub[0], &sub[1]};
    // Passing sub-contexts is what makes this a group over all 16 lists, even though there are
    // just two of them. The closing call gets the same ones, so that every list is closed again.
    services->beginPrimGroup(&ctx, subs, 2, 1);
    for (u32 i = 0; i < sPrimitive::kListCount; ++i)
        EXPECT_EQ(prim.list(i)->groupCount(), 1u) << i;
    services->endPrimGroup(&ctx, subs, 2);
    for (u32 i = 0; i < sPrimitive::kListCount; ++i)
        EXPECT_EQ(prim.list(i)->groupCount(), 0u) << i;
}

TEST_F(PrimitiveSystemTest, BillboardAndPolygonRecordsDrawWithTheirLayoutsAndEveryOtherWithThePlainOne) {
    // One record a group, drawn one after another into the same context: each batch names its
    // layout, so a plain batch after a billboard or polygon one is drawn with the plain layout again.
    enum Layout {
        Plain,
        Billboard,
        Polygon,
        Ribbon,
        ScreenQuad,
        ScreenRibbon,
        LensFlare,
        CloudPuff,
        CloudTurned,
        ShaftSlice,
        ScreenSpaceQuad
    };
    struct Case {
        const char* name;
        u32 type;
        u32 material;
        u32 vertexKind; // word 6
        Layout layout;
        u32 vertexInput; // the entry switch 2216 selects, 0 when the type leaves it
    };
    const Case cases[] = {
        {"billboard quad", 4, bitOf(22), 0, Billboard, 2218},
        {"plain quad", 4, 0, 0, Plain, 2217},
        {"billboard of type 2", 2, bitOf(22) | bitOf(3), 0, Billboard, 2218},
        {"bit 31 wins over bit 22", 4, bitOf(22) | bitOf(31), 0, Plain, 2219},
        {"billboard again", 4, bitOf(22), 0, Billboard, 2218},
        {"vertex-coloured type", 10, bitOf(22), 0, Plain, 2218},
        {"billboard once more", 4, bitOf(22), 0, Billboard, 2218},
        {"type without the choice", 1, bitOf(22), 0, Plain, 2216},
        {"polygon quad", 4, 0, kPrimPolygonVertices, Polygon, 2217},
        {"plain after a polygon", 4, 0, 0, Plain, 2217},
        {"polygon of type 2", 2, bitOf(3), kPrimPolygonVertices, Polygon, 2217},
        {"vertex-coloured polygon", 10, 0, kPrimPolygonVertices, Plain, 2217},
        // The decal pieces: lit triangles over the polygon corner layout.
        {"lit triangle over the polygon layout", 3, bitOf(7), kPrimPolygonVertices, Polygon, 2216},
        // The particle ribbons' pairs, and the particle lines over the polygon layout.
        {"ribbon strip", 2, 0, kPrimRibbonVertices, Ribbon, 2217},
        {"plain after a ribbon", 2, 0, 0, Plain, 2217},
        {"polygon line", 1, 0, kPrimPolygonVertices, Polygon, 2216},
        // Tagged vertices are read by their own kind's routine, whatever the state word selects.
        {"polygon quad of bit 22", 4, bitOf(22), kPrimPolygonVertices, Polygon, 2217},
        {"billboard after a polygon of bit 22", 4, bitOf(22), 0, Billboard, 2218},
        {"polygon of type 2 of bit 31", 2, bitOf(22) | bitOf(31), kPrimPolygonVertices, Polygon, 2217},
        {"ribbon of bit 22", 2, bitOf(22), kPrimRibbonVertices, Ribbon, 2217},
        {"ribbon of bit 31", 4, bitOf(31), kPrimRibbonVertices, Ribbon, 2217},
        {"textured type with screen vertices of bit 22", 4, bitOf(22), kPrimScreenQuadVertices, Plain, 2217},
        {"vertex-coloured ribbon", 10, 0, kPrimRibbonVertices, Plain, 2217},
        // The 2D effects' sprites and ribbons in screen pixels; not for the textured types.
        {"2D sprite", 13, bitOf(22), kPrimScreenQuadVertices, ScreenQuad, 2218},
        {"plain after a 2D sprite", 13, bitOf(22), 0, Plain, 2218},
        {"2D ribbon", 10, bitOf(22), kPrimScreenRibbonVertices, ScreenRibbon, 2218},
        {"textured type with screen vertices", 4, 0, kPrimScreenQuadVertices, Plain, 2217},
        // The lens flares' element quads: their own layout and vertex program, the plain input in
        // place of the billboard one their bit 22 would select.
        {"lens-flare quad", 4, bitOf(22), kPrimLensFlareVertices, LensFlare, 2217},
        {"billboard after a lens flare", 4, bitOf(22), 0, Billboard, 2218},
        {"lens flare of bit 31", 4, bitOf(22) | bitOf(31), kPrimLensFlareVertices, LensFlare, 2219},
        // The clouds' puffs: their own layouts, whatever the state word or word 6 say.
        {"cloud billboard puff", 17, bitOf(22), 0, CloudPuff, 2216},
        {"cloud oriented puff", 18, 0, kPrimPolygonVertices, CloudTurned, 2216},
        {"plain after a cloud", 4, 0, 0, Plain, 2217},
        // The light-shaft slices' quads: their own layout, whatever the state word selects.
        {"shaft-slice quad", 4, 0, kPrimShaftSliceVertices, ShaftSlice, 2217},
        {"plain after a shaft slice", 4, 0, 0, Plain, 2217},
        {"shaft slice of bit 31", 4, bitOf(31), kPrimShaftSliceVertices, ShaftSlice, 2219},
        // The screen-space view's quad (type 11, its attribute bits 2 and 3) in screen pixels; a
        // textured type with those vertices keeps the plain layout.
        {"screen-space view quad", 11, bitOf(2) | bitOf(3), kPrimScreenSpaceQuadVertices, ScreenSpaceQuad,
         2216},
        {"plain after a screen-space quad", 11, bitOf(2) | bitOf(3), 0, Plain, 2216},
        {"textured type with screen-space vertices", 4, 0, kPrimScreenSpaceQuadVertices, Plain, 2217},
    };
    // If two of these layouts had the same value, the comparison with mLayouts below could not
    // tell a wrong choice from a right one.
    ASSERT_NE(sPrimitive::kPlainLayout, sPrimitive::kBillboardLayout);
    ASSERT_NE(sPrimitive::kPlainLayout, sPrimitive::kPolygonLayout);
    ASSERT_NE(sPrimitive::kPlainLayout, sPrimitive::kRibbonLayout);
    // Indexed by the Layout enum above, so the order here must follow the order of its
    // enumerators.
    const u32 layouts[11] = {
        sPrimitive::kPlainLayout,      sPrimitive::kBillboardLayout,      sPrimitive::kPolygonLayout,
        sPrimitive::kRibbonLayout,     sPrimitive::kScreenQuadLayout,     sPrimitive::kScreenRibbonLayout,
        sPrimitive::kLensFlareLayout,  sPrimitive::kCloudBillboardLayout, sPrimitive::kCloudOrientedLayout,
        sPrimitive::kShaftSliceLayout, sPrimitive::kScreenSpaceQuadLayout};
    // No new frame is begun between the cases, so the draws pile up on the context. The new one is
    // found by counting from the size before it, and a layout left over from the previous case
    // would show up as a mismatch.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrimTestShape shape;
        shape.type = c.type;
        shape.material = c.material;
        shape.vertexKind = c.vertexKind;
        shape.vertices = 4;
        const size_t before = drawsOf(ctx).size();
        EXPECT_EQ(drawShapes({shape}), 0);
        const auto draws = drawsOf(ctx);
        ASSERT_EQ(draws.size(), before + 1);
        // The record's four vertices, as they came (a strip list adds its two framing ones).
        EXPECT_EQ(draws.back().vertexCount, c.type == 1 ? 6u : 4u);
        EXPECT_EQ(primIdAt(draws.back().vertices, 3), 1u);
        // The same record words built by hand, to put the question to the static choice functions
        // without a draw. At most one of them may claim a record. The cloud puffs are claimed by
        // none of them and get their layouts from types 17 and 18 instead.
        PrimRecord words;
        words.mFlags = c.type;
        words.mState = c.material;
        words.mReserved = c.vertexKind;
        EXPECT_EQ(sPrimitive::drawsBillboardVertices(words), c.layout == Billboard);
        EXPECT_EQ(sPrimitive::drawsPolygonVertices(words), c.layout == Polygon);
        EXPECT_EQ(sPrimitive::drawsRibbonVertices(words), c.layout == Ribbon);
        EXPECT_EQ(sPrimitive::screenLayoutOf(words),
                  c.layout == ScreenQuad || c.layout == ScreenRibbon || c.layout == ScreenSpaceQuad
                      ? layouts[c.layout]
                      : 0u);
        EXPECT_EQ(sPrimitive::drawsLensFlareVertices(words), c.layout == LensFlare);
        EXPECT_EQ(sPrimitive::drawsSliceVertices(words), c.layout == ShaftSlice);
        EXPECT_EQ(ctx.mLayouts[0], layouts[c.layout]);
        // The context holds the value of the selected entry and not its number, so it is compared
        // with that entry of the default table. Entries follow their switch: 2216 is choice 0 and
        // 2219 choice 3.
        EXPECT_EQ(ctx.param(2216).value, ctx.mpDefaultParams[c.vertexInput].value);
        // The puffs draw through the textured batches' second pass, the others through a first.
        const bool puff = c.layout == CloudPuff || c.layout == CloudTurned;
        // The low twelve bits carry the technique's number, which is 2700 for types 10, 11 and 13
        // and 2699 for the other types in the table.
        EXPECT_EQ(ctx.mTechnique & 0xFFFu, c.type == 10 || c.type == 11 || c.type == 13 ? 2700u : 2699u);
        EXPECT_EQ(ctx.mTechniquePass, puff ? 1u : 0u);
    }
}

// Each type sets its whole group of switches (2148, 2152, 2216, 2220, 1942, 2196, 2198) and its
// technique value (2222); bits 18 and 26 of the state word select switches 1931 and 2194, and no
// neighbouring bit does. One record a group, drawn one after another into the same context, so a
// switch the draw left alone would keep the value of the record before.
TEST_F(PrimitiveSystemTest, TheTypeSetsItsSwitchGroupAndStateBits18And26TheirSwitches) {
    constexpr u32 kGroup[7] = {2148, 2152, 2216, 2220, 1942, 2196, 2198};
    struct Case {
        const char* name;
        u32 type;
        u32 material;
        u32 group[7];
        u32 technique;
        u32 bit18, bit26;
    };
    // The first case sets bits 18 and 26, the second just their neighbours, so a mask that is one
    // bit off fails in one of them. Going from type 18 to type 2 also needs switch 2148 to move
    // from 5 to 2 and switch 2198 to return from 1 to 0.
    const Case cases[] = {
        {"type 18 of bits 18 and 26", 18, bitOf(18) | bitOf(26), {5, 0, 0, 0, 0, 0, 1}, 8, 1, 1},
        {"type 2 of bits 17, 19, 25 and 27",
         2,
         bitOf(17) | bitOf(19) | bitOf(25) | bitOf(27),
         {2, 1, 1, 0, 0, 0, 0},
         2,
         0,
         0},
        {"type 13 of bit 31", 13, bitOf(31), {4, 0, 3, 0, 1, 0, 0}, 6, 0, 0},
        {"type 17 of bit 26", 17, bitOf(26), {5, 0, 0, 0, 0, 1, 0}, 7, 0, 1},
    };
    // An entry is found by adding the choice to the switch's number: type 13 with bit 31 expects 3
    // for switch 2216, which is entry 2219.
    const auto selected = [&](u32 id, u32 value) {
        return ctx.param(id).value == ctx.mpDefaultParams[id + value].value;
    };
    // Each switch's entries tell apart, so a switch left alone shows.
    for (u32 id : {2148u, 2152u, 2216u, 2220u, 1942u, 2196u, 2198u, 2222u, 1931u, 2194u})
        ASSERT_NE(ctx.mpDefaultParams[id].value, ctx.mpDefaultParams[id + 1].value) << id;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrimTestShape shape;
        shape.type = c.type;
        shape.material = c.material;
        shape.vertices = 4;
        const size_t before = drawsOf(ctx).size();
        EXPECT_EQ(drawShapes({shape}), 0);
        ASSERT_EQ(drawsOf(ctx).size(), before + 1);
        for (u32 k = 0; k < 7; ++k)
            EXPECT_TRUE(selected(kGroup[k], c.group[k])) << "switch " << kGroup[k];
        EXPECT_TRUE(selected(2222, c.technique));
        EXPECT_TRUE(selected(1931, c.bit18));
        EXPECT_TRUE(selected(2194, c.bit26));
    }
}

TEST_F(PrimitiveSystemTest, BatchesBeginOnTheContextsListWithTypeAndKey) {
    struct Case {
        u32 context;
        bool byMode;
        s32 mode;
        u32 type;
        u32 expectedType;
    };
    // The type is cut to five bits, so 0x25 becomes 5. In the mode cases the type column is not
    // used and the mode is turned into a type: 2 gives 22 and 1 gives 16, so the step is not a
    // fixed offset.
    const Case cases[] = {
        {0, false, 0, 5, 5}, {7, false, 0, 0x25, 5}, {15, true, 2, 0, 22}, {3, true, 1, 0, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        auto context = std::make_unique<cDraw>();
        context->mContextIndex = c.context;
        const std::uintptr_t key = 0x12345678;
        cPrim* list = c.byMode ? prim.beginBatchForMode(context.get(), c.mode, key)
                               : prim.beginBatch(context.get(), c.type, key);
        EXPECT_EQ(list, prim.list(c.context));
        EXPECT_EQ(list->mBatchType, c.expectedType);
        // The list keeps the key without its low eight bits: 0x12345678 >> 8 = 0x123456. Two keys
        // that differ just in those bits would look the same to it.
        EXPECT_EQ(list->mBatchKey, 0x123456u);
    }
}

TEST(PrimitiveSystemCreation, AFailedCreationLeavesNoListsAndDrawsNothing) {
    // Declared before the system and so destroyed after it.
    ScopedPrimitiveInstance instanceGuard;
    RecordingAllocator refusing;
    refusing.failAll = true;
    // The optional lets the constructor run inside the block where memory is refused, while the
    // object itself lives on past that block.
    std::optional<sPrimitive> prim;
    {
        // Just the category of the texture-handle manager is refused, and just until the block
        // ends. That one failure must leave the system without any list and not with some of them.
        ScopedAllocatorEntry pools(cPrimTexHandleManager::sDTI.category(), &refusing);
        prim.emplace(0x1000, 0x1000);
    }
    EXPECT_EQ(prim->state(), sPrimitive::kStateNone);
    EXPECT_EQ(prim->list(0), nullptr);
    TestDrawSource source;
    TestDrawContext recorder;
    cDraw& ctx = *recorder.draw;
    // From here on each call has to cope with the missing lists: beginBatch gives null, pushGroup
    // a nonzero code, drawGroup reports that no group is open, and the context receives nothing.
    prim->preUpdate();
    EXPECT_EQ(prim->beginBatch(&ctx, 1, 0), nullptr);
    EXPECT_NE(prim->pushGroup(&ctx, nullptr, false, 1), 0);
    EXPECT_EQ(prim->drawGroup(&ctx, nullptr, 0), static_cast<int>(kPrimNoGroup));
    EXPECT_EQ(ctx.mTagNum, 0u);
    // A later creation with memory succeeds.
    prim->createContexts(0x1000, 0x1000);
    EXPECT_EQ(prim->state(), sPrimitive::kStateReady);
    EXPECT_NE(prim->list(15), nullptr);
}

TEST(PrimitiveSort, RadixOrderMatchesTheMergeSortOnSeededKeys) {
    struct Case {
        const char* name;
        u32 count;
        u32 keyMask;
        u32 keyShift;
    };
    // A key is a random number masked and then shifted. Mask 7 leaves eight different keys for
    // 4000 records, mask 0 makes them all equal, and 0xFF shifted by 24 varies just the top byte.
    // With a count of 0 the vectors are empty and their data pointers may be null.
    const Case cases[] = {
        {"empty", 0, 0xFFFFFFFFu, 0},         {"one", 1, 0xFFFFFFFFu, 0},
        {"below the radix", 63, 7, 0},        {"full keys", 5000, 0xFFFFFFFFu, 0},
        {"few keys, many ties", 4000, 7, 12}, {"one key", 1000, 0, 0},
        {"high byte only", 3000, 0xFF, 24},
    };
    // The seed is fixed, so each run sorts the same keys and a failure can be repeated.
    std::mt19937 random(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PrimRecord> ids(c.count);
        std::vector<PrimSortPair> pairs(c.count);
        for (u32 i = 0; i < c.count; ++i)
            pairs[i] = PrimSortPair{&ids[i], (static_cast<u32>(random()) & c.keyMask) << c.keyShift};
        std::vector<PrimSortPair> reference = pairs;
        std::vector<PrimSortPair> scratch(c.count);
        sortPrimKeys(reference.data(), c.count, scratch.data());
        // The scratch arrives as the reference sort left it, so this sort must not count on it
        // being cleared.
        sortPrimPairsDescending(pairs.data(), c.count, scratch.data());
        for (u32 i = 0; i < c.count; ++i) {
            // Each pair points at a record of its own, so comparing the pointers also checks the
            // order among equal keys. The keys alone would accept any order of ties.
            ASSERT_EQ(pairs[i].mpRecord, reference[i].mpRecord) << i;
            ASSERT_EQ(pairs[i].mKey, reference[i].mKey) << i;
        }
    }
}

// ---- the 16 lists drawn in parts ----

class PrimitivePartsTest : public ::testing::Test {
protected:
    PrimitivePartsTest() {
        main.mCPULogicalProcessorNum = 16;
        main.setJobThreadNum(4);
        main.move();
        prim.preUpdate();
        // Every list records in this test, so all 16 get a share of the sort storage.
        cPrim* lists[sPrimitive::kListCount];
        for (u32 i = 0; i < sPrimitive::kListCount; ++i)
            lists[i] = prim.list(i);
        prim.tagManager()->distribute(lists, sPrimitive::kListCount);
        givePrimBlendStates(drawSource, prim);
    }

    ScopedForceLock forceLock{false};
    // Members are destroyed in reverse order, so main, declared before prim, is still alive while
    // the system is taken down.
    sMain main;
    ScopedPrimitiveInstance instanceGuard;
    sPrimitive prim{0x40000, 0x100000};
    TestDrawSource drawSource;
    PrimTestRecords records;
};

TEST_F(PrimitivePartsTest, SixteenListsAreMergedGreatestKeyFirstAndDrawnInSlices) {
    struct Entry {
        u32 key;
        u32 list;
        u32 id;
    };
    // Both turns must give the same four slices in the same order; what changes is the context
    // they are drawn into.
    for (bool parallel : {true, false}) {
        SCOPED_TRACE(parallel ? "parallel" : "on the caller");
        prim.mParallelDraw = parallel;
        TestDrawContext recorder;
        cDraw& ctx = *recorder.draw;
        ctx.setViewport(0, 0, 640, 480);
        auto sub = std::make_unique<cDraw[]>(4);
        ctx.splitContexts(sub.get(), 4);
        cDraw* subs[4] = {&sub[0], &sub[1], &sub[2], &sub[3]};
        ASSERT_EQ(prim.pushGroup(&ctx, nullptr, true, 2), 0);

        // Lists of 3 to 6 primitives with few depth values, so equal keys meet across lists and
        // within one. A texture index of its own keeps every primitive in a batch of its own.
        std::vector<Entry> expected;
        u32 id = 1;
        for (u32 i = 0; i < sPrimitive::kListCount; ++i) {
            std::vector<PrimRecord> made;
            // The lists hold 3, 4, 5 and 6 primitives in turn, four times over, which makes 72.
            // Within a list the depth moves on by 3 modulo 5 and first repeats at k = 5, so just
            // the lists of six contain a tie of their own. The id runs on across the lists.
            for (u32 k = 0; k < 3 + i % 4; ++k, ++id) {
                PrimTestShape s;
                s.depth = (i * 7 + k * 3) % 5;
                s.texHandle = id;
                made.push_back(records.make(s, id));
                expected.push_back({made.back().mSortKey, i, id});
            }
            ASSERT_EQ(prim.list(i)->appendCommands(made.data(), static_cast<u32>(made.size())), kPrimOk);
        }
        // Greatest key first. On a tie the list with the higher number goes first, so list 5 comes
        // before list 4, and within one list stable_sort keeps the order of recording.
        std::stable_sort(expected.begin(), expected.end(), [](const Entry& a, const Entry& b) {
            return a.key > b.key || (a.key == b.key && a.list > b.list);
        });

        EXPECT_EQ(prim.drawGroup(&ctx, subs, 4), 0);
        for (u32 i = 0; i < sPrimitive::kListCount; ++i)
            EXPECT_EQ(prim.list(i)->groupCount(), 0u);

        // Each slice is drawn whole into one context; its number is in the sort value's low bits.
        std::vector<cDraw*> targets =
            parallel ? std::vector<cDraw*>(subs, subs + 4) : std::vector<cDraw*>{&ctx};
        // With parallel drawing the main context must stay empty. When the caller draws everything
        // itself it is the other way round, and the first sub-context stands for the rest.
        EXPECT_TRUE(drawsOf(parallel ? ctx : sub[0]).empty());
        std::map<u32, std::vector<u32>> slices;
        std::map<u32, const cDraw*> sliceContext;
        for (const cDraw* target : targets) {
            // A slice number has twelve bits and ends at 0xFFF, so this value matches none and the
            // first draw of a context counts as a new slice.
            u32 previous = 0xFFFFFFFFu;
            for (const RecordedDraw& draw : drawsOf(*target)) {
                const u32 slice = (draw.pass >> 5) & 0xFFFu;
                if (slice != previous) {
                    // The draws of a slice must follow one another without a break. Meeting its
                    // number again after another slice, or in another context, means that it was
                    // broken up. Which context takes which slice is left open, and one may take
                    // several.
                    EXPECT_EQ(sliceContext.count(slice), 0u) << "slice " << slice << " split";
                    sliceContext[slice] = target;
                    previous = slice;
                }
                slices[slice].push_back(primIdAt(draw.vertices, 0));
            }
        }
        ASSERT_EQ(slices.size(), 4u);
        // 72 / 4 = 18 for each slice. The last one takes whatever the division leaves over, which
        // is nothing with these counts.
        const size_t share = expected.size() / 4;
        std::vector<u32> drawn;
        for (u32 j = 0; j < 4; ++j) {
            EXPECT_EQ(slices[j].size(), j < 3 ? share : expected.size() - 3 * share) << j;
            // Joined by slice number and not by context, since the workers may take the slices in
            // any order and the number is what fixes their place.
            drawn.insert(drawn.end(), slices[j].begin(), slices[j].end());
        }
        std::vector<u32> expectedIds;
        for (const Entry& e : expected)
            expectedIds.push_back(e.id);
        EXPECT_EQ(drawn, expectedIds);
    }
}

} // namespace
