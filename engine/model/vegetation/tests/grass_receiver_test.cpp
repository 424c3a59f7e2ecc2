/*
 * Checks how a grass receiver holds the point map and records the pass that fills it. A receiver
 * takes a reference to the grass system's point map when it is made and gives it back when
 * destroyed. In a frame, prepareDraw decides whether a unit needs the map and leaves the answer in
 * mActive; draw then opens one tag, clears the targets and has the point-map units draw into them.
 * The tests run both steps through a recorder, then read the commands and the state the test units
 * noted. Tests about the system's own life make it themselves instead of using the fixture.
 */
#include "engine/model/vegetation/grass_receiver.h"
#include "engine/model/vegetation/tests/grass_test_support.h"

#include "engine/render/tests/gpu_object_fixture.h"
#include "tests/support/log_capture.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_records.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace grass_receiver_cases {

using namespace grass_test;

// Gives the tests a live grass system and a recorder, and runs a receiver through a frame in the
// order it needs: prepareDraw before draw, since draw relies on the mActive that prepareDraw sets.
class GrassReceiverTest : public GpuObjectTest {
protected:
    // The receiver's frame: its prepare pass, then its draw into a context of `view` and `passes`.
    cDraw& drawFrame(uGrassReceiver& receiver, u8 view = 0, u16 passes = 1) {
        receiver.prepareDraw();
        cDraw& ctx = recorder.fresh(view, passes);
        receiver.draw(&ctx);
        return ctx;
    }
    // The commands inside the one "draw point map" tag of `ctx`; empty when there is none.
    std::vector<const u8*> tagContents(const cDraw& ctx) {
        // A context with no tag, with several, or with something other than a branch first gives
        // an empty list, so callers assert on the size before they index it.
        std::vector<const u8*> commands;
        if (ctx.mTagNum != 1 || TestDrawSource::typeOf(ctx, 0) != DrawCommandType::Branch)
            return commands;
        // The branch stores keys, not pointers; each key is resolved against the command base of
        // the current frame's source. The const_cast is there because drawKeyCommand takes a
        // mutable pointer; the commands are just read.
        const auto& branch = TestDrawSource::commandOf<DrawBranchRecord>(ctx, 0);
        EXPECT_STREQ(branch.tagName, "draw point map");
        for (u32 k = 0; k < branch.keyCount; ++k)
            commands.push_back(
                drawKeyCommand(const_cast<u8*>(drawFrameSource()->commandBase()), branch.keys[k]));
        return commands;
    }

    // Built before the recorder and destroyed after it, by order of declaration. Receivers and
    // units local to a test body are gone before either.
    GrassSystemScope grass;
    GrassDrawRecorder recorder;
};

TEST_F(GrassReceiverTest, ItHoldsThePointMapForItsLifeAndDrawsInPassesZeroTwoAndEight) {
    auto first = std::make_unique<uGrassReceiver>();
    // 0x105 is 0x100 + 0x4 + 0x1, that is bits 8, 2 and 0, the three passes in the test's name.
    EXPECT_EQ(first->getDrawMode(), 0x105u);
    EXPECT_FALSE(first->mActive);
    nDraw::Texture* colour = grass->getPointMapTarget();
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(grass->getPointMapDepth(), nullptr);
    auto second = std::make_unique<uGrassReceiver>();
    // One reference for each receiver. Dropping the first leaves a count of 1 and the same
    // texture; dropping the second frees colour and depth together.
    EXPECT_EQ(colour->refCount(), 2);
    first.reset();
    EXPECT_EQ(grass->getPointMapTarget(), colour) << "released only when both are gone";
    second.reset();
    EXPECT_EQ(grass->getPointMapTarget(), nullptr);
    EXPECT_EQ(grass->getPointMapDepth(), nullptr);

    // Its properties are the unit's.
    uGrassReceiver receiver;
    // The qualified call on cUnit skips virtual dispatch, so the second list holds the base
    // class's properties alone; equal counts mean the receiver adds none.
    DvPropertyList own, unit;
    receiver.registerProperties(&own);
    receiver.cUnit::registerProperties(&unit);
    EXPECT_EQ(own.count(), unit.count());
}

TEST_F(GrassReceiverTest, NothingIsRecordedWithoutAUnitThatDrawsIntoThePointMap) {
    uGrassReceiver receiver;
    EXPECT_EQ(drawFrame(receiver).mTagNum, 0u) << "no unit registered";

    // Each row fails one condition and meets the others. The first mode is 0x13, which has neither
    // 0x4 nor 0x100; the later rows have one of those bits and fail on the kind of unit, its state
    // or its draw switch.
    struct Case {
        const char* name;
        u32 drawMode;
        bool pointMap;
        u32 state;
        bool drawEnable;
    } const cases[] = {
        {"draw modes without bits 2 and 8", 0x1 | 0x2 | 0x10, true, cUnit::kBeAlive, true},
        {"light-mask unit", 0x4, false, cUnit::kBeAlive, true},
        {"kill requested", 0x4, true, cUnit::kBeKill, true},
        {"draw disabled", 0x100, true, cUnit::kBeAlive, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestGrassUnit unit(c.drawMode, c.pointMap);
        unit.setBeFlag(c.state);
        unit.setDrawEnable(c.drawEnable);
        const cDraw& ctx = drawFrame(receiver);
        EXPECT_FALSE(receiver.mActive);
        EXPECT_EQ(ctx.mTagNum, 0u);
        EXPECT_TRUE(unit.draws.empty());
    }
}

TEST_F(GrassReceiverTest, OneTaggedPassClearsTheTargetsAndHasEveryPointMapUnitDrawIntoThem) {
    // Element [3][1] is number 3 * 4 + 1 = 13 of the matrix. The matrix follows 8 leading
    // constants, so 42 must turn up at 8 + 13 = 21 of the 24, and only if the draw takes the
    // matrix of view 2, the view the frame is recorded for.
    grass->mPointMapMatrix[2].m[3][1] = 42.0f;
    uGrassReceiver receiver;
    TestGrassUnit shadowed(0x4);         // makes the receiver active
    TestGrassUnit plain(0x1);            // drawn too: the draw itself tests no draw mode
    TestGrassUnit lightMask(0x4, false); // never
    cDraw& ctx = drawFrame(receiver, 2);
    EXPECT_TRUE(receiver.mActive);

    // The test units note what they see and add no commands, so the clear is the tag's whole
    // content.
    const std::vector<const u8*> commands = tagContents(ctx);
    ASSERT_EQ(commands.size(), 1u) << "the clear";
    ASSERT_EQ(drawHeaderType(*reinterpret_cast<const u32*>(commands[0])), DrawCommandType::Clear);
    const auto& clear = *reinterpret_cast<const DrawClearRecord*>(commands[0]);
    EXPECT_EQ(clear.flags, 0x3Fu);
    EXPECT_EQ(clear.depth, 1.0f);
    EXPECT_EQ(clear.stencil, 0u);
    for (f32 c : clear.colour)
        EXPECT_EQ(c, 0.0f);

    nDraw::Texture* colour = grass->getPointMapTarget();
    ASSERT_EQ(shadowed.draws.size(), 1u);
    ASSERT_EQ(plain.draws.size(), 1u);
    EXPECT_TRUE(lightMask.draws.empty());
    for (const TestGrassUnit* unit : {&shadowed, &plain}) {
        // What the unit saw is copied during its draw. It can't be read from the context
        // afterwards, because closing the tag restores the earlier state, as the null target below
        // shows.
        const TestGrassUnit::Seen& seen = unit->draws[0];
        EXPECT_EQ(seen.target, colour->mpRenderTargetViews[0]);
        EXPECT_EQ(seen.pass, 0u);
        EXPECT_EQ(seen.tagDepth, 1u) << "inside the tag";
        ASSERT_EQ(seen.constants.size(), 24u);
        EXPECT_EQ(seen.constants[0], 100.0f);
        EXPECT_EQ(seen.constants[1], -1.0f / 512.0f);
        EXPECT_EQ(seen.constants[4], 256.0f);
        EXPECT_EQ(seen.constants[8 + 13], 42.0f) << "view 2's matrix";
    }
    // The tag closed and put the state back; the point map's view was set inside it.
    EXPECT_EQ(ctx.mStateDepth, 0u);
    EXPECT_EQ(ctx.mTarget.colour[0], nullptr);
    EXPECT_EQ(recorder.source.checkBlockGuards(), "");
}

// A grass unit that notes the target state its point-map draw sees.
class TargetNotingUnit : public TestGrassUnit {
public:
    // The base draw is called first so that the usual entry in draws is still made; the target's
    // viewport, binding and scene target are then copied while the tag is open.
    explicit TargetNotingUnit(u32 drawMode) : TestGrassUnit(drawMode) {}
    void drawPointMap(cDraw* ctx) override {
        TestGrassUnit::drawPointMap(ctx);
        viewport.assign(ctx->mTarget.viewport, ctx->mTarget.viewport + 4);
        binding = targetBinding(ctx->mTarget.flags);
        sceneTarget = ctx->mpSceneTarget;
    }
    std::vector<s32> viewport;
    // Starts at a value that is not the expected 0, so a unit that was not drawn can't pass for
    // one that was bound plainly.
    u32 binding = ~0u;
    const nDraw::RenderTargetView* sceneTarget = nullptr;
};

// The tag sorts in pass 0; inside it the whole 512-texel target is the viewport, bound plainly
// (never as the scene's target).
TEST_F(GrassReceiverTest, ThePassCoversTheWholePointMapTargetInPassZero) {
    uGrassReceiver receiver;
    TargetNotingUnit unit(0x4);
    cDraw& ctx = drawFrame(receiver);
    ASSERT_EQ(ctx.mTagNum, 1u);
    EXPECT_EQ(drawKeyPass(ctx.mpKeys[0].key), 0u);
    ASSERT_EQ(unit.draws.size(), 1u);
    EXPECT_EQ(unit.viewport, (std::vector<s32>{0, 0, 512, 512}));
    EXPECT_EQ(unit.binding, 0u);
    EXPECT_EQ(unit.sceneTarget, nullptr);
}

// Without either view of the point map's targets nothing is recorded.
TEST_F(GrassReceiverTest, ATargetWithoutItsViewRecordsNothing) {
    uGrassReceiver receiver;
    TestGrassUnit unit(0x4);
    for (bool colour : {true, false}) {
        SCOPED_TRACE(colour ? "colour" : "depth");
        nDraw::Texture* texture = colour ? grass->getPointMapTarget() : grass->getPointMapDepth();
        ASSERT_NE(texture, nullptr);
        // One target at a time loses its views, and the count is put back right after the frame,
        // so the second round tests the depth target with the colour target whole again.
        const u32 views = texture->mViewCount;
        texture->mViewCount = 0;
        const cDraw& ctx = drawFrame(receiver);
        texture->mViewCount = views;
        EXPECT_EQ(ctx.mTagNum, 0u);
        EXPECT_TRUE(unit.draws.empty());
    }
}

// A receiver that outlives the system it took the point map from gives a later system nothing.
TEST(GrassReceiverLifeTest, APointMapHeldFromAnEarlierSystemIsNotGivenToALaterOne) {
    // No system may exist at the start, since this test makes two of its own and checks the log
    // message about the second.
    ASSERT_EQ(sGrass::spInstance, nullptr);
    auto first = std::make_unique<sGrass>();
    auto receiver = std::make_unique<uGrassReceiver>();
    // A second system, made while the first lives (so at another address), takes over from it.
    LogCapture log;
    // Were the first freed beforehand, the second could be given the same address, and a receiver
    // that tells systems apart by address could not be tested.
    auto later = std::make_unique<sGrass>();
    EXPECT_TRUE(log.contains("a grass system exists already"));
    // The targets outlive the system; the receiver's reference goes with it here.
    first->releasePointMap();
    first.reset();
    // Set by hand, so that the later system is the current one whatever the end of the first left
    // here.
    sGrass::spInstance = later.get();
    later->acquirePointMap();
    nDraw::Texture* target = later->getPointMapTarget();
    receiver.reset();
    EXPECT_EQ(later->getPointMapTarget(), target);
    // The one reference is the test's own acquire above. Had the receiver released into this
    // system, the count would have dropped to 0 and the target would be gone.
    EXPECT_EQ(target->refCount(), 1);
    later->releasePointMap();
    later.reset();
    EXPECT_EQ(sGrass::spInstance, nullptr);
}

TEST_F(GrassReceiverTest, ContextsWithoutPassBitZeroOrPastTheEighthViewRecordNothing) {
    uGrassReceiver receiver;
    TestGrassUnit unit(0x100);
    // A context counts if its view is below 8 and bit 0 is set in its passes. Passes 0x4 and 0x2
    // lack that bit even though view 0 is fine.
    const struct {
        const char* name;
        u8 view;
        u16 passes;
        bool drawn;
    } cases[] = {
        {"view 0, pass 1", 0, 1, true},      {"view 7", 7, 1, true},
        {"overlay view 8", 8, 1, false},     {"common view 9", 9, 1, false},
        {"shadow pass only", 0, 0x4, false}, {"colour pass without shadows", 0, 0x2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The unit is shared by the cases, so its list is emptied to count the draws of one frame.
        unit.draws.clear();
        const cDraw& ctx = drawFrame(receiver, c.view, c.passes);
        // The receiver stays active in the refused cases too: the context is judged in draw, not
        // in prepareDraw.
        EXPECT_TRUE(receiver.mActive);
        EXPECT_EQ(ctx.mTagNum, c.drawn ? 1u : 0u);
        EXPECT_EQ(unit.draws.size(), c.drawn ? 1u : 0u);
    }
}

TEST_F(GrassReceiverTest, TwoReceiversRecordThePassTwice) {
    uGrassReceiver first, second;
    TestGrassUnit unit(0x4);
    // Both are prepared before the context is made, then draw into the same one. Nothing is shared
    // between them to mark the pass as done, so the unit is drawn once for each receiver.
    first.prepareDraw();
    second.prepareDraw();
    cDraw& ctx = recorder.fresh();
    first.draw(&ctx);
    second.draw(&ctx);
    EXPECT_EQ(ctx.mTagNum, 2u);
    EXPECT_EQ(unit.draws.size(), 2u);
}

TEST(GrassReceiverNoSystemTest, MadeDirectlyWithoutTheSystemItHoldsAndDrawsNothing) {
    ASSERT_EQ(sGrass::spInstance, nullptr);
    GrassDrawRecorder recorder;
    auto receiver = std::make_unique<uGrassReceiver>();
    receiver->prepareDraw();
    EXPECT_FALSE(receiver->mActive);
    // Forced on, so that draw gets past the flag and has to cope with the absent system itself.
    receiver->mActive = true;
    receiver->draw(&recorder.ctx());
    EXPECT_EQ(recorder.ctx().mTagNum, 0u);
    // A system made afterwards is not given back a reference the receiver never took.
    GrassSystemScope grass;
    // The test holds the one reference. A release by the receiver, which took none, would free the
    // target, and the comparison after its reset would fail.
    grass->acquirePointMap();
    nDraw::Texture* colour = grass->getPointMapTarget();
    receiver.reset();
    EXPECT_EQ(grass->getPointMapTarget(), colour);
    grass->releasePointMap();
    EXPECT_EQ(grass->getPointMapTarget(), nullptr);
}

} // namespace grass_receiver_cases
