/*
 * Records draws into a test draw context, captures them as a command cache and checks what the
 * cache keeps and what a replay puts back. The fixture scripts a draw source with one technique, a
 * small graph of tracked function slots and one parameter that is patched at replay. Tests then go
 * through the same path: capture, inspect the cache or alter the context's parameters, replay, and
 * read the resulting commands through the context's key list. Captures that must yield no cache,
 * and a cyclic reference graph, are covered at the end.
 */
#include "engine/render/execution/command_cache.h"

#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/material_file_writer.h"

#include <gtest/gtest.h>

#include <cstring>

using mrltest::Held;
using nDraw::CommandCache;

namespace {

constexpr u32 kTechnique = 200; // a plain index: its pass functions below
constexpr u32 kPatched = 345;   // the view block: patched at every replay

class CommandCacheTest : public ::testing::Test {
protected:
    CommandCacheTest() {
        source.mCacheKinds[kPatched] = DrawCacheValue::Patched;
        source.mCacheKinds[DrawParam::kAlphaBlock] = DrawCacheValue::Block;
        // The key holds the technique above the low eight bits: 200 << 8 = 51200.
        source.mPassFunctions[kTechnique << 8] = {300, 301};
        source.mTrackedSlots = {300, 301, 320};
        // The reset comes before the slot tags and the view block are written, so it cannot undo
        // them.
        draw().resetState();
        // Slot 300 is bound to function 310, which references 320.
        draw().mParams[300].tag = 310;
        draw().mParams[301].tag = 0;
        source.mReferences[310] = {320};
        // The parameter keeps the bare address, not the floats, so tests can compare it with the
        // pointer found in a replayed shader record.
        draw().mParams[kPatched].value = reinterpret_cast<uintptr_t>(viewBlock);
        draw().setTechnique(kTechnique, 0);
    }

    // One screen-quad draw of three vertices.
    void recordDraw() {
        draw().beginPrimitive();
        // A failed ASSERT returns from this helper only; the calling test or captureDraws carries
        // on.
        ASSERT_NE(draw().allocVertices(3, 12), nullptr);
        draw().endPrimitive();
    }

    // The result is null when the capture gives no cache, so callers test it before use.
    Held<CommandCache> captureDraws(u32 draws) {
        draw().beginCommandCapture();
        for (u32 i = 0; i < draws; ++i)
            recordDraw();
        return Held<CommandCache>(draw().endCommandCapture());
    }

    // `key` is an index into the context's key list; mTagNum read before a replay is the index of
    // the first key that replay adds.
    const DrawPrimitiveRecord& keyCommand(u32 key) {
        return TestDrawSource::commandOf<DrawPrimitiveRecord>(draw(), key);
    }
    cDraw& draw() { return *context.draw; }

    TestDrawSource source;
    TestDrawContext context;
    alignas(16) f32 viewBlock[108] = {};
};

TEST_F(CommandCacheTest, CapturedKeysLeaveTheFrameAndReplayIntoIt) {
    const u32 before = draw().mTagNum;
    auto cache = captureDraws(2);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(draw().mTagNum, before);
    EXPECT_EQ(cache->drawCount(), 2u);
    ASSERT_TRUE(draw().executeCommandCache(cache.get()));
    ASSERT_EQ(draw().mTagNum, before + 2);
    const DrawPrimitiveRecord& replayed = keyCommand(before);
    EXPECT_EQ(replayed.vertexCount, 3u);
    EXPECT_EQ(replayed.records.target, draw().mpTargetRecord); // no scene: the context's own
    // The patched view block is the context's current one.
    EXPECT_EQ(replayed.records.shader->values()[0], reinterpret_cast<uintptr_t>(viewBlock));
    // Under sRender's deferred deletion, an object marked 8 is deleted only once gRenderFrame is 9
    // or more.
    EXPECT_EQ(cache->mRefFrame, 8);
}

TEST_F(CommandCacheTest, BranchesAndClearsAloneGiveACacheWithoutDraws) {
    draw().beginCommandCapture();
    const f32 colour[4] = {};
    draw().clear(kClearColourMask, colour, 1.0f, 0);
    draw().pushTag(1, "inner");
    draw().popTag();
    Held<CommandCache> cache(draw().endCommandCapture());
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->drawCount(), 0u);
    const u32 before = draw().mTagNum;
    // A replay with no draws still succeeds; it just adds no keys.
    EXPECT_TRUE(cache->replay(&draw()));
    EXPECT_EQ(draw().mTagNum, before);
    // Nothing captured: no cache at all.
    draw().beginCommandCapture();
    EXPECT_EQ(draw().endCommandCapture(), nullptr);
}

TEST_F(CommandCacheTest, ConsecutiveDrawsShareOneCopyOfTheirRecords) {
    draw().setTransparency(0.5f); // the alpha block now lies in command memory
    auto cache = captureDraws(2);
    ASSERT_NE(cache, nullptr);
    const auto& first = *reinterpret_cast<const DrawPrimitiveRecord*>(cache->command(0));
    const auto& second = *reinterpret_cast<const DrawPrimitiveRecord*>(cache->command(1));
    // These compare addresses, not contents: equal records stored twice would fail here.
    EXPECT_EQ(first.records.target, second.records.target);
    EXPECT_EQ(first.records.state, second.records.state);
    EXPECT_EQ(first.records.shader, second.records.shader);
    EXPECT_EQ(first.records.stream, second.records.stream);
    // The range is half-open: an address equal to block() + blockSize() is outside.
    const auto inBlock = [&](const void* p) {
        const auto* at = static_cast<const u8*>(p);
        return at >= cache->block() && at < cache->block() + cache->blockSize();
    };
    EXPECT_TRUE(inBlock(first.records.shader));
    // One patched view-block word for the one shared shader record.
    ASSERT_EQ(cache->bindingCount(), 1u);
    EXPECT_EQ(cache->binding(0).word >> 13, 1u);
    // The parameter index sits in bits 1 to 12 of the word, under the value tested above; for 345
    // those bits contribute 345 << 1 = 690.
    EXPECT_EQ((cache->binding(0).word >> 1) & 0xFFFu, kPatched);
    // The alpha block lives in command memory: copied into the cache.
    const f32* alpha = blockAddress(first.records.shader->values()[1]);
    EXPECT_TRUE(inBlock(alpha));
    EXPECT_EQ(alpha[4], 0.5f);
}

TEST_F(CommandCacheTest, RebindingATrackedFunctionInvalidatesAndPatchedValuesFollow) {
    auto cache = captureDraws(1);
    ASSERT_NE(cache, nullptr);
    // Slot 301 has tag 0, so it adds itself and leads no further.
    EXPECT_EQ(cache->trackedCount(), 3u); // 300, 320 through 310, 301
    EXPECT_TRUE(cache->isValid(draw().mParams));

    alignas(16) f32 otherView[108] = {};
    draw().mParams[kPatched].value = reinterpret_cast<uintptr_t>(otherView);
    // A patched value is fetched again at replay, so changing it must not invalidate the cache.
    EXPECT_TRUE(cache->isValid(draw().mParams));
    const u32 at = draw().mTagNum;
    ASSERT_TRUE(cache->replay(&draw()));
    EXPECT_EQ(keyCommand(at).records.shader->values()[0], reinterpret_cast<uintptr_t>(otherView));

    // The low 12 bits still give 320; only the bits above them differ, and that alone must make
    // the cache invalid.
    draw().mParams[320].tag = 0x12345000u | 320; // function 320 bound to another variant
    EXPECT_FALSE(cache->isValid(draw().mParams));
}

TEST_F(CommandCacheTest, AClearedEnableBitDropsExactlyThatDraw) {
    auto cache = captureDraws(3);
    ASSERT_NE(cache, nullptr);
    // setEnabled goes by the sequence number in the command's header, so it is read from there
    // rather than assumed to equal the index 1.
    const u32 middle =
        drawHeaderSequence(reinterpret_cast<const DrawPrimitiveRecord*>(cache->command(1))->header);
    cache->setEnabled(middle, false);
    const u32 at = draw().mTagNum;
    ASSERT_TRUE(cache->replay(&draw()));
    ASSERT_EQ(draw().mTagNum, at + 2);
    EXPECT_EQ(keyCommand(at).firstVertex, 0u);
    // With three vertices a draw, the first vertices are 0, 3 and 6; the jump from 0 to 6 shows
    // that the middle draw is the one left out.
    EXPECT_EQ(keyCommand(at + 1).firstVertex, 6u); // the third draw
    cache->setEnabled(middle, true);
    ASSERT_TRUE(cache->replay(&draw()));
    // Two keys from the first replay and three from this one make five.
    EXPECT_EQ(draw().mTagNum, at + 5);
}

TEST_F(CommandCacheTest, AMissingPatchedValueFailsTheReplay) {
    auto cache = captureDraws(1);
    ASSERT_NE(cache, nullptr);
    // Zero counts as no value. The capture was made with the view block bound, so only the replay
    // meets the gap.
    draw().mParams[kPatched].value = 0;
    EXPECT_FALSE(cache->replay(&draw()));
}

TEST_F(CommandCacheTest, CapturesOutsideTheLayoutGiveNoCache) {
    // More than 32 patched parameters.
    static u16 many[33];
    for (u16 i = 0; i < 33; ++i) {
        many[i] = static_cast<u16>(600 + i);
        source.mCacheKinds[600 + i] = DrawCacheValue::Patched;
        // The value is non-zero so that a missing value is not what rejects the capture.
        draw().mParams[600 + i].value = 1;
    }
    ShaderProgram wide;
    wide.mpObjects = many;
    wide.mObjectCount = 33;
    const ShaderProgram saved = source.mProgram;
    source.mProgram = wide;
    // mProgram is swapped directly in the source, so the flags are raised by hand to have the next
    // draw resolve its shader again; the same is done after the old program is put back.
    draw().mShaderFlags |= DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve;
    EXPECT_EQ(captureDraws(1), nullptr);
    source.mProgram = saved;
    draw().mShaderFlags |= DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve;

    // A command whose sequence number reaches the captured key count.
    draw().beginCommandCapture();
    recordDraw();
    // Two draws are recorded but only one key is counted, so commands and keys no longer match.
    draw().mTagNum -= 1; // its key is lost
    recordDraw();
    EXPECT_EQ(draw().endCommandCapture(), nullptr);

    // More than 64 tracked slots.
    for (u32 i = 0; i < 70; ++i)
        source.mTrackedSlots.insert(1000 + i);
    std::vector<u16> fan;
    for (u16 i = 0; i < 64; ++i)
        fan.push_back(static_cast<u16>(1000 + i));
    // Replaces the reference to 320: the 64 slots from 1000 to 1063, with 300 and 301, make 66.
    source.mReferences[310] = fan;
    EXPECT_EQ(captureDraws(1), nullptr);
}

TEST_F(CommandCacheTest, AReferenceCycleIsWalkedOnce) {
    // 300 -> function 310 -> 301 -> function 311 -> 300.
    source.mReferences[310] = {301};
    draw().mParams[301].tag = 311;
    source.mReferences[311] = {300};
    auto cache = captureDraws(1);
    ASSERT_NE(cache, nullptr);
    // Slots 300 and 301 count once each although the walk returns to 300; 320 is no longer
    // referenced.
    EXPECT_EQ(cache->trackedCount(), 2u);
}

} // namespace
