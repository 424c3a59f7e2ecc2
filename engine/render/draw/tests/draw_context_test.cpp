/*
 * Records draws, clears, copies and state changes through a cDraw and reads back what it left
 * behind: sort keys, command records, change flags and constant blocks. The usual path is to set
 * state, record a primitive, then look up the command behind a key by its index in mpKeys. A
 * TestDrawSource stands behind the context, supplying its memory and shader answers, so a test can
 * cap command memory or refuse a shader and watch the recorder cope. Later tests split a context
 * into several, merge their keys back and sort the result. The last group checks that writes past
 * a constant block are reported.
 */
#include "engine/render/draw/draw_context.h"

#include "engine/core/reflection/property_list.h"

#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/material/material.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Source = TestDrawSource;

// Members are built in declaration order, so mSource must stay above mContext. They are destroyed
// in reverse, which also means the source outlives the context that draws from it.
class DrawContextTest : public ::testing::Test {
protected:
    cDraw& d() { return *mContext.draw; }
    // A colour view of `width` x `height` with no texture behind it.
    nDraw::RenderTargetView* view(u32 width, u32 height) {
        // Each view is allocated on its own because the context and its target records keep the
        // raw pointer. Storing views by value would move them when the vector grows and leave
        // those pointers dangling.
        mViews.push_back(std::make_unique<nDraw::RenderTargetView>());
        mViews.back()->mWidth = width;
        mViews.back()->mHeight = height;
        return mViews.back().get();
    }
    // One triangle of three 20-byte vertices in its own primitive; false when nothing was recorded.
    bool drawTriangle() {
        d().beginPrimitive();
        // The result is kept rather than returned at once, so that endPrimitive still closes the
        // primitive when the allocation came back null.
        const bool recorded = d().allocVertices(3, 20) != nullptr;
        d().endPrimitive();
        return recorded;
    }
    // A key is an index into mpKeys. That is recording order until popTag, mergeContexts or
    // sortKeys rearranges the array, so the same number can name another command afterwards.
    template <typename Record> const Record& command(u32 key) { return Source::commandOf<Record>(d(), key); }
    DrawCommandType type(u32 key) { return Source::typeOf(d(), key); }

    Source mSource; // installed before the context's frame set-up reads it
    TestDrawContext mContext;
    std::vector<std::unique_ptr<nDraw::RenderTargetView>> mViews;
};

// ---- primitives ----

TEST_F(DrawContextTest, StreamRecordsFollowTheStride) {
    // Four draws with strides 20, 20, 28 and 20 should need three stream records: one shared by
    // the first two, one for the 28-byte vertices and a fresh one for the last draw.
    d().beginPrimitive();
    u8* a = static_cast<u8*>(d().allocVertices(3, 20));
    u8* b = static_cast<u8*>(d().allocVertices(5, 20));
    u8* c = static_cast<u8*>(d().allocVertices(2, 28));
    u8* e = static_cast<u8*>(d().allocVertices(4, 20));
    d().endPrimitive();
    ASSERT_TRUE(a && b && c && e);
    ASSERT_EQ(d().mTagNum, 4u);
    const auto& first = command<DrawPrimitiveRecord>(0);
    const auto& second = command<DrawPrimitiveRecord>(1);
    const auto& third = command<DrawPrimitiveRecord>(2);
    const auto& fourth = command<DrawPrimitiveRecord>(3);

    // The same stride shares one record; the second draw starts after the first's vertices.
    EXPECT_EQ(first.records.stream, second.records.stream);
    // firstVertex counts from the start of the stream record, not from the start of vertex memory.
    // The first draw takes vertices 0 to 2, so the second starts at 3.
    EXPECT_EQ(first.firstVertex, 0u);
    EXPECT_EQ(second.firstVertex, 3u);
    EXPECT_EQ(second.vertexCount, 5u);
    // Three vertices of 20 bytes are 60 bytes. Draws that share a stream must lie back to back, or
    // firstVertex 3 would not address the second draw's data.
    EXPECT_EQ(b, a + 60);
    // Each change of stride starts a record at its first vertex.
    EXPECT_NE(third.records.stream, second.records.stream);
    EXPECT_NE(fourth.records.stream, third.records.stream);
    // Returning to stride 20 does not bring the first record back: the 28-byte vertices lie in
    // between, so the old offset no longer reaches the new data in whole strides from where that
    // stream left off.
    EXPECT_NE(fourth.records.stream, first.records.stream);
    EXPECT_EQ(third.firstVertex, 0u);
    EXPECT_EQ(fourth.firstVertex, 0u);
    const u8* base = mSource.vertexBase();
    const struct {
        const DrawStreamRecord* record;
        u32 stride;
        const u8* start;
    } streams[] = {
        {first.records.stream, 20, a}, {third.records.stream, 28, c}, {fourth.records.stream, 20, e}};
    for (const auto& s : streams) {
        EXPECT_EQ(s.record->strides[0], s.stride);
        // The offset is the byte distance from the base of vertex memory to the first vertex
        // recorded with this stream, which is why firstVertex can restart at 0 for it.
        EXPECT_EQ(s.record->offsets[0], static_cast<u32>(s.start - base));
    }
}

TEST_F(DrawContextTest, IndexedDrawsCountIndicesFromTheArenaAndVerticesFromTheStream) {
    d().beginPrimitive();
    u16* i0 = nullptr;
    u16* i1 = nullptr;
    // The arguments are the draw's own base vertex, the vertex count, the index count, the stride
    // and where to store the index pointer: 4 vertices with 6 indices here, then 3 vertices with 9
    // indices and a base of 2.
    ASSERT_NE(d().allocIndexedVertices(0, 4, 6, 32, &i0), nullptr);
    ASSERT_NE(d().allocIndexedVertices(2, 3, 9, 32, &i1), nullptr);
    d().endPrimitive();
    const auto& second = command<DrawIndexedRecord>(1);
    EXPECT_EQ(type(1), DrawCommandType::IndexedDraw);
    EXPECT_EQ(second.indexCount, 9u);
    // firstIndex counts 16-bit indices from the base of index memory. Unlike the vertices, indices
    // have no stream record of their own to start from.
    EXPECT_EQ(second.firstIndex, static_cast<u32>(i1 - mSource.indexBase()));
    EXPECT_EQ(i1, i0 + 6);
    EXPECT_EQ(second.baseVertex, 4u + 2u); // the first draw's vertices, then its own base
}

TEST_F(DrawContextTest, ExhaustedCommandMemoryDropsTheDrawAndKeepsTheChangeFlags) {
    mSource.capCommandMemory(0); // no page at all
    // allocVertices returns null here and no key is added. The change flags have to survive this,
    // because they are what tells a later draw which records are still unwritten.
    EXPECT_FALSE(drawTriangle());
    EXPECT_EQ(d().mTagNum, 0u);
    EXPECT_NE(d().mTarget.flags & kTargetChanged, 0u);
    EXPECT_NE(d().mStates.stencil & kStencilChanged, 0u);
    EXPECT_NE(d().mShaderFlags & DrawShaderFlag::kNewRecord, 0u);
    EXPECT_EQ(d().mpStateRecord, nullptr);

    // With memory back, the next draw writes the records it still owes.
    mSource.capCommandMemory(Source::kCommandBytes);
    // This draw changes no state itself. It gets its target, state and shader records purely from
    // the flags the failed draw left set.
    EXPECT_TRUE(drawTriangle());
    const auto& draw = command<DrawPrimitiveRecord>(0);
    EXPECT_NE(draw.records.target, nullptr);
    EXPECT_NE(draw.records.state, nullptr);
    EXPECT_NE(draw.records.shader, nullptr);
    EXPECT_EQ(d().mTarget.flags & kTargetChanged, 0u);
}

TEST_F(DrawContextTest, AFailedShaderResolveRefusesThePrimitiveUntilSomethingChanges) {
    // The source answers the resolve with a refusal. The context remembers it, so an unchanged
    // state costs one question to the shader system rather than one for each draw.
    mSource.mRefuseShader = true;
    EXPECT_FALSE(drawTriangle());
    EXPECT_EQ(d().mTagNum, 0u);
    EXPECT_EQ(mSource.mResolves, 1u);
    mSource.mRefuseShader = false;
    EXPECT_FALSE(drawTriangle()); // not asked again for the same state
    EXPECT_EQ(mSource.mResolves, 1u);
    // Setting a technique counts as a change, which lifts the remembered refusal and leads to the
    // second resolve.
    d().setTechnique(DrawParam::kUtilityTechnique, 1);
    EXPECT_TRUE(drawTriangle());
    EXPECT_EQ(mSource.mResolves, 2u);
}

TEST_F(DrawContextTest, ATechniqueNamedByItsIndexIsResolvedAsItsHandle) {
    // The primitive system names its techniques by bare index; the shader system finds handles.
    d().setTechnique(5, 0);
    ASSERT_TRUE(drawTriangle());
    EXPECT_EQ(mSource.mLastTechnique, d().handleOf(5));
    // A handle holds the technique's hash above bit 12 and its table index in the low 12 bits, so
    // index 5 becomes hashes[5] << 12 | 5.
    EXPECT_EQ(mSource.mLastTechnique >> 12, mSource.shaderTables().hashes[5]);
    EXPECT_EQ(mSource.mLastTechnique & 0xFFFu, 5u);
    // A handle is taken as it is.
    const u32 handle = d().handleOf(6);
    d().setTechnique(handle, 0);
    ASSERT_TRUE(drawTriangle());
    EXPECT_EQ(mSource.mLastTechnique, handle);
}

TEST_F(DrawContextTest, AnIdenticalShaderRecordIsNotMadeCurrentAgain) {
    ASSERT_TRUE(drawTriangle());
    const DrawShaderRecord* first = d().mpShaderRecord;
    // A variant selected and back again: the same program and values.
    d().setParameterEntry(1200, 1201);
    // The two writes cancel out, so the second draw has the same program and values as the first.
    // What counts is the content of the record, not that a setter was called in between.
    d().setParameterEntry(1200, 1200);
    ASSERT_TRUE(drawTriangle());
    EXPECT_EQ(d().mpShaderRecord, first);
    EXPECT_EQ(command<DrawPrimitiveRecord>(1).records.shader, first);
    // A changed listed value makes a new one.
    d().setTransparency(0.5f);
    ASSERT_TRUE(drawTriangle());
    EXPECT_NE(command<DrawPrimitiveRecord>(2).records.shader, first);
    // The shader record lists the parameter's value, which for a block parameter stands for the
    // block handed out. A changed transparency therefore shows up as a different value in the
    // list, and the records differ.
    EXPECT_EQ(command<DrawPrimitiveRecord>(2).records.shader->values()[1],
              d().param(DrawParam::kAlphaBlock).value);
    EXPECT_EQ(d().block(DrawParam::kAlphaBlock)[4], 0.5f);
}

TEST_F(DrawContextTest, TheKeyFilterDropsDrawsClearsAndCopiesOutsideItsRange) {
    nDraw::Texture texture;
    nDraw::RenderTargetView* target = view(64, 32);
    d().setRenderTarget(target, nullptr, 0);
    d().setPass(16, false);
    // The range runs from pass 17 with priority 0 up to pass 18 with priority 0. The priority
    // fills the bits below 27, so pass 17 is let through at any priority, while pass 16 falls
    // below the minimum.
    d().mKeyFilterOn = 1;
    // The pass word rotated right by five: the pass lands in bits 27-31.
    d().mKeyFilterMin = 17u << 27;
    d().mKeyFilterMax = 18u << 27;
    const f32 colour[4] = {0, 0, 0, 1};
    EXPECT_FALSE(drawTriangle());
    // Clears and copies make keys of their own, so each has to be tested against the filter as a
    // draw is. Pass 16 is still current for all three calls.
    d().clear(0xF, colour, 1.0f, 0);
    d().copyToTextureFull(&texture, 0, 0);
    EXPECT_EQ(d().mTagNum, 0u);

    d().setPass(17, false);
    EXPECT_TRUE(drawTriangle());
    EXPECT_EQ(d().mTagNum, 1u);
}

// ---- clears and copies ----

TEST_F(DrawContextTest, AClearOfEveryBoundTargetReplacesItsQuadByOneClearCommand) {
    d().setRenderTarget(view(64, 32), nullptr, 0);
    const f32 colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // The clear is first built as a quad and then swapped for one Clear command. The quad is kept
    // behind the command's quad pointer, so there is one key and not two.
    d().clear(0x1F, colour, 0.5f, 3);
    ASSERT_EQ(d().mTagNum, 1u);
    ASSERT_EQ(type(0), DrawCommandType::Clear);
    const auto& clear = command<DrawClearRecord>(0);
    EXPECT_EQ(clear.flags, 0x1Fu);
    EXPECT_EQ(clear.depth, 0.5f);
    EXPECT_EQ(clear.stencil, 3u);
    EXPECT_EQ(clear.colour[2], 0.75f);
    ASSERT_NE(clear.quad, nullptr);
    EXPECT_EQ(drawHeaderType(clear.quad->header), DrawCommandType::Draw);
    EXPECT_EQ(clear.quad->vertexCount, 4u);
    EXPECT_EQ(clear.quad->records.stream->strides[0], 28u);
    // The state around the clear is the caller's again.
    EXPECT_EQ(d().mTechnique, 0u);
    EXPECT_EQ(d().mLayouts[0], 0u);
}

TEST_F(DrawContextTest, ClearOutsideAFullViewportRecordsNothing) {
    d().setRenderTarget(view(64, 32), nullptr, 0);
    // The viewport is given as left, top, right and bottom edges, not as a size. These edges match
    // the 64 x 32 target, so no area is left to clear.
    d().setViewport(0, 0, 64, 32);
    const f32 colour[4] = {};
    d().clearOutsideViewport(0xF, colour, 1.0f, 0);
    EXPECT_EQ(d().mTagNum, 0u);
    // Top edge 8 and bottom edge 32 leave rows 0 to 7 uncovered and nothing on the other three
    // sides, hence a single command.
    d().setViewport(0, 8, 64, 32); // one band above
    d().clearOutsideViewport(0xF, colour, 1.0f, 0);
    EXPECT_EQ(d().mTagNum, 1u);
    // Clearing the band must not leave its own viewport behind; the caller's top edge of 8 is
    // still set.
    EXPECT_EQ(d().mTarget.viewport[1], 8);
}

TEST_F(DrawContextTest, CopiesRecordNothingFromAnUnboundSlotOrIntoTheirOwnSource) {
    nDraw::Texture source;
    nDraw::Texture destination;
    nDraw::RenderTargetView* target = view(64, 32);
    // The view has to name its texture, since that is how a copy can tell that its destination is
    // the texture it would read from.
    target->mpTexture = &source;
    d().setRenderTarget(target, nullptr, 0);
    d().copyToTextureFull(&source, 0, 0);                     // into its own source
    d().copyToTextureFull(&destination, 1, 0);                // slot 1 is unbound
    d().copyToTextureFull(&destination, kCopySourceDepth, 0); // no depth target
    EXPECT_EQ(d().mTagNum, 0u);

    const s32 rect[4] = {2, 4, 10, 12};
    const s32 to[2] = {5, 6};
    // Copies the given rectangle from colour slot 0 to position (5, 6) in mip level 1 of the
    // destination.
    d().copyToTexture(rect, to, &destination, 0, 1);
    ASSERT_EQ(d().mTagNum, 1u);
    ASSERT_EQ(type(0), DrawCommandType::CopyToTexture);
    const auto& copy = command<DrawCopyRecord>(0);
    EXPECT_EQ(copy.destination, &destination);
    EXPECT_EQ(copy.level, 1u);
    EXPECT_EQ(copy.sourceRect[2], 10);
    EXPECT_EQ(copy.destinationY, 6);
    // The copy does not name its source view directly. It refers to a targets record, through
    // which the bound colour view is reached, so the source is the one bound when the copy was
    // recorded.
    EXPECT_EQ(copy.targets->records.target->colour[0], target);
}

// ---- tags and the state stack ----

TEST_F(DrawContextTest, PopTagMovesTheTagsKeysToTheTopAndLeavesOneBranchKey) {
    ASSERT_TRUE(drawTriangle());
    ASSERT_TRUE(drawTriangle());
    // Keys fill the array from the bottom, while finished branch lists are stacked down from
    // mMaxTag. The two draws before the tag occupy indices 0 and 1 and must not be moved by the
    // pop.
    const u32 top = d().mMaxTag;
    d().setSortPriority(5);
    // The branch has to sort where the tag was opened. Its key is therefore taken with priority 5,
    // although the priority is 9 by the time of the pop.
    const u32 keyAtPush = makeDrawKey(d().mPassWord, d().mPriorityWord);
    d().pushTag(2, "inner");
    EXPECT_EQ(d().mViewMask, 2u);
    d().setSortPriority(9);
    ASSERT_TRUE(drawTriangle());
    ASSERT_TRUE(drawTriangle());
    ASSERT_TRUE(drawTriangle());
    // Copied before the pop, because popTag writes the branch key over index 2, where the first of
    // these keys stands.
    const DrawSortKey recorded[3] = {d().mpKeys[2], d().mpKeys[3], d().mpKeys[4]};
    DrawBranchRecord* branch = d().popTag();
    ASSERT_NE(branch, nullptr);

    // Two outer keys plus the branch key make 3. The three inner keys no longer count here; they
    // took their room from the top, so mMaxTag drops by 3.
    EXPECT_EQ(d().mTagNum, 3u);
    EXPECT_EQ(d().mMaxTag, top - 3);
    EXPECT_EQ(d().mBranchNum, 1u);
    EXPECT_EQ(branch->keyCount, 3u);
    EXPECT_EQ(branch->keys, d().mpKeys + top - 3);
    EXPECT_STREQ(branch->tagName, "inner");
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(branch->keys[i].command, recorded[i].command);
    EXPECT_EQ(type(2), DrawCommandType::Branch);
    EXPECT_EQ(d().mpKeys[2].key, keyAtPush);
    EXPECT_EQ(d().mViewMask, 1u);
}

TEST_F(DrawContextTest, NestingPastFiveLevelsIsDroppedWithItsPops) {
    for (u32 i = 0; i < 5; ++i) {
        // The priority is set before each push, so level i saves priority i and the fifth level
        // holds 4.
        d().setSortPriority(i);
        d().pushState(false);
    }
    d().setSortPriority(99);
    d().pushTag(4, "sixth"); // dropped
    // The depth stays at 5, yet the dropped push must still be remembered. Otherwise its pop would
    // take the fifth level's saved state and each later pop would be one level off.
    EXPECT_EQ(d().mStateDepth, 5u);
    EXPECT_EQ(d().popTag(), nullptr);
    EXPECT_EQ(d().mPassWord >> 5, 99u); // the dropped pop restored nothing
    d().popState(false);
    // The first pop that belongs to a stored level restores the priority of the fifth push, 4, in
    // place of 99.
    EXPECT_EQ(d().mPassWord >> 5, 4u);
    EXPECT_EQ(d().mStateDepth, 4u);
}

TEST_F(DrawContextTest, BranchRecordsStopAt256) {
    for (u32 i = 0; i < cDraw::kMaxBranches; ++i) {
        d().pushTag(1, "tag");
        // A tag without draws still gets a branch record and leaves one key, so these rounds use
        // up the records and add kMaxBranches keys.
        ASSERT_NE(d().popTag(), nullptr);
    }
    d().pushTag(1, "one too many");
    ASSERT_TRUE(drawTriangle());
    // Without a record nothing could refer to the keys of this tag, so popTag returns null and
    // discards them instead of leaving them in the outer list.
    EXPECT_EQ(d().popTag(), nullptr);
    EXPECT_EQ(d().mBranchNum, cDraw::kMaxBranches);
    EXPECT_EQ(d().mTagNum, cDraw::kMaxBranches); // its draw went with it
}

TEST_F(DrawContextTest, ShortSavesKeepOnlyTheBlockParameters) {
    d().setParameterEntry(1200, 1201);
    const uintptr_t viewBlock = d().param(DrawParam::kViewBlock).value;
    d().pushState(false);
    // Allocating constants points the parameter at a new block. The short save kept the old value,
    // so popState(false) leads back to the earlier block.
    d().allocConstants(DrawParam::kViewBlock);
    d().setParameterEntry(1200, 1202);
    d().popState(false);
    EXPECT_EQ(d().param(DrawParam::kViewBlock).value, viewBlock);
    // 1200 is not a block parameter, so the short save did not cover it and the write of entry
    // 1202 outlives the pop. The full save below does undo the write of 1203.
    EXPECT_EQ(d().param(1200).value, mSource.mDefaults[1202].value);

    d().pushState(true);
    d().setParameterEntry(1200, 1203);
    d().popState(true);
    EXPECT_EQ(d().param(1200).value, mSource.mDefaults[1202].value);
}

// ---- cull override ----

TEST_F(DrawContextTest, TheCullOverrideGoesIntoItsOwnStateRecordAndTheStateStackPutsItBack) {
    ASSERT_TRUE(drawTriangle());
    const DrawStateRecord* plain = command<DrawPrimitiveRecord>(0).records.state;
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(stencilCullOverride(plain->stencil), DrawCullOverride::kNone);

    // The short save is enough here: the override is part of the state word, not of the parameter
    // table.
    d().pushState(false);
    d().setCullOverride(DrawCullOverride::kFrontFaces);
    EXPECT_EQ(d().getCullOverride(), DrawCullOverride::kFrontFaces);
    ASSERT_TRUE(drawTriangle());
    const DrawStateRecord* culled = command<DrawPrimitiveRecord>(1).records.state;
    // Both draws lie under one context whose other state did not change, so a new state record can
    // come from the override alone.
    ASSERT_NE(culled, plain);
    // Only the override differs; the reference and the mirrored bit stay as they were.
    EXPECT_EQ(culled->stencil, plain->stencil | DrawCullOverride::kFrontFaces << kStencilCullShift);
    EXPECT_EQ(culled->rasterizer, plain->rasterizer);

    d().setCullOverride(DrawCullOverride::kNoFaces);
    ASSERT_TRUE(drawTriangle());
    const DrawStateRecord* none = command<DrawPrimitiveRecord>(2).records.state;
    EXPECT_NE(none, culled);
    EXPECT_EQ(stencilCullOverride(none->stencil), DrawCullOverride::kNoFaces);
    // The same mode again changes nothing; a mode past the two is taken as none.
    d().setCullOverride(DrawCullOverride::kNoFaces);
    // The draw above cleared the change flag when it wrote its record. Setting the mode already in
    // force must not raise it again, or the next draw would write a needless state record.
    EXPECT_EQ(d().mStates.stencil & kStencilChanged, 0u);
    d().setCullOverride(3);
    EXPECT_EQ(d().getCullOverride(), DrawCullOverride::kNone);
    // Set again so that the pop has an override to undo; after the out-of-range mode the context
    // was already back at none.
    d().setCullOverride(DrawCullOverride::kNoFaces);

    d().popState(false);
    EXPECT_EQ(d().getCullOverride(), DrawCullOverride::kNone);
    ASSERT_TRUE(drawTriangle());
    // The record itself is the first draw's again, not merely an equal one, so returning to saved
    // state costs no command memory.
    EXPECT_EQ(command<DrawPrimitiveRecord>(3).records.state, plain);
}

TEST_F(DrawContextTest, TheCullOverrideLeavesTheMirroredBitAndTheReferenceAlone) {
    const Matrix44 identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix44 mirrored = identity;
    // A negative third diagonal element is what isMirroredProjection looks for. The stencil
    // reference, the mirrored bit and the cull override share one word, and each setter below may
    // touch just its own bits.
    mirrored.m[2][2] = -1.0f;
    const s32 viewport[4] = {0, 0, 64, 64};
    d().setDepthStencilState(nullptr, 0x5A);
    d().setCullOverride(DrawCullOverride::kFrontFaces);
    d().setViewProjection(&identity, &mirrored, viewport, 1.0f);
    EXPECT_EQ(d().getCullOverride(), DrawCullOverride::kFrontFaces);
    EXPECT_NE(d().mStates.stencil & kStencilMirrored, 0u);
    EXPECT_EQ(d().mStates.stencil & kStencilReferenceMask, 0x5Au);
    d().setDepthStencilState(nullptr, 0x11);
    d().setViewProjection(&identity, &identity, viewport, 1.0f);
    EXPECT_EQ(d().getCullOverride(), DrawCullOverride::kFrontFaces);
    EXPECT_EQ(d().mStates.stencil & kStencilMirrored, 0u);
    d().setCullOverride(DrawCullOverride::kNone);
    // With the change flag masked off, the bare reference 0x11 must remain. A leftover override or
    // mirrored bit would show up as extra bits.
    EXPECT_EQ(d().mStates.stencil & ~kStencilChanged, 0x11u);
}

// ---- targets ----

TEST_F(DrawContextTest, TheSameTargetTwiceMakesOneTargetRecord) {
    nDraw::RenderTargetView* target = view(64, 32);
    d().setRenderTarget(target, nullptr, 0x10);
    ASSERT_TRUE(drawTriangle());
    // Binding what is already bound must not cost a second target record; both draws point to the
    // same one.
    d().setRenderTarget(target, nullptr, 0x10);
    ASSERT_TRUE(drawTriangle());
    EXPECT_EQ(command<DrawPrimitiveRecord>(0).records.target, command<DrawPrimitiveRecord>(1).records.target);
    const DrawTargetRecord& record = *command<DrawPrimitiveRecord>(0).records.target;
    EXPECT_EQ(record.colour[0], target);
    EXPECT_EQ(record.flags, makeTargetFlags(1, 0x10));
    EXPECT_EQ(record.size, makeTargetSize(64, 32));
    EXPECT_EQ(target->mRefFrame, 8);

    // The binding flags are part of the record, so the same view with other flags needs a new one.
    d().setRenderTarget(target, nullptr, 0x20); // other binding flags
    ASSERT_TRUE(drawTriangle());
    EXPECT_NE(command<DrawPrimitiveRecord>(2).records.target, &record);
}

TEST_F(DrawContextTest, ANewTargetSizeRebuildsTheScreenBlockAndTheSameSizeRefreshesItsSize) {
    // These are edges again: columns 8 to 40 and rows 4 to 20 make an area 32 wide and 16 high,
    // and both scales below come out at 0.25. The first two words are then 8 / 16 + 1 = 1.5 and
    // -(4 / 8 + 1) = -1.5.
    d().setViewport(8, 4, 40, 20);
    d().setRenderTarget(view(64, 32), nullptr, 0);
    const f32* screen = d().block(DrawParam::kScreenBlock);
    ASSERT_NE(screen, nullptr);
    // sx = 32 / 64 / 2, sy = 16 / 32 / 2.
    const f32 expected[10] = {8.0f / (64 * 0.25f) + 1,
                              -(4.0f / (32 * 0.25f) + 1),
                              0.25f,
                              -0.25f,
                              64,
                              32,
                              1.0f / 64,
                              1.0f / 32,
                              1.0f / 32,
                              1.0f / 16};
    for (u32 i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(screen[i], expected[i]) << i;

    // The same size from another view: a new block, [0]-[3] and [8]-[9] as they were.
    auto* scribbled = const_cast<f32*>(screen);
    // The marks show where the words of the next block come from. They reappear if the words are
    // copied from the old block and vanish if they are computed anew.
    scribbled[0] = 111.0f;
    scribbled[8] = 222.0f;
    d().setRenderTarget(view(64, 32), nullptr, 0);
    const f32* refreshed = d().block(DrawParam::kScreenBlock);
    ASSERT_NE(refreshed, screen);
    EXPECT_EQ(refreshed[0], 111.0f);
    EXPECT_EQ(refreshed[8], 222.0f);
    EXPECT_EQ(refreshed[4], 64.0f);

    // Another size: everything from the default data again.
    d().setRenderTarget(view(128, 32), nullptr, 0);
    // The width doubled while the viewport stayed, so the scale halves to 32 / 128 / 2 = 0.125.
    // Word 8 depends on the viewport alone and returns to 1 / 32, which shows the mark was not
    // carried over.
    const f32* rebuilt = d().block(DrawParam::kScreenBlock);
    EXPECT_FLOAT_EQ(rebuilt[2], 32.0f / 128 * 0.5f);
    EXPECT_FLOAT_EQ(rebuilt[8], 1.0f / 32);
    EXPECT_EQ(rebuilt[4], 128.0f);
}

class DrawPassTest : public GpuObjectTest {
protected:
    // The body runs after the base and the members are built, but before a test creates its scene,
    // so the scene's set-up finds this value in place.
    DrawPassTest() { mRender->mBlendTargetFormats = 0x1; }
    cDraw& d() { return *mContext.draw; }
    Source mSource;
    TestDrawContext mContext;
};

TEST_F(DrawPassTest, SetPassWithTheCurrentPassChangesNothingUnlessForced) {
    nDraw::Scene scene(64, 48, 0, 0, 0, 0.5f, 0xFF102030u, 1, 3, 0);
    d().mpScene = &scene;
    d().setPass(16, true);
    const nDraw::Scene::PassTargets targets = scene.getPassTargets(16);
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(d().mTarget.colour[0], targets.colour[0]);

    // Unbinds the target behind the pass's back. The unforced call that follows sees pass 16 still
    // current and leaves the slot empty; only the forced one fetches the scene's targets again.
    d().setRenderTarget(nullptr, nullptr, 0);
    d().setPass(16, false);
    EXPECT_EQ(d().mTarget.colour[0], nullptr);
    d().setPass(16, true);
    EXPECT_EQ(d().mTarget.colour[0], targets.colour[0]);
    EXPECT_EQ(d().mTarget.depth, targets.depth);
    EXPECT_EQ(targetBinding(d().mTarget.flags), targets.flags);

    // Passes past the scene's tables bind nothing.
    d().setPass(28, false);
    EXPECT_EQ(d().mPassWord & 31u, 28u);
    // The pass number changes even though the scene has no targets for it, and the targets of pass
    // 16 stay bound rather than being cleared.
    EXPECT_EQ(d().mTarget.colour[0], targets.colour[0]);
}

TEST_F(DrawPassTest, AZPrepassRequestWithoutABoundSceneCopiesNothing) {
    nDraw::Scene scene(64, 48, 0, 0, 0, 0.5f, 0xFF102030u, 1, 3, 0);
    nDraw::RenderTargetView target;
    target.mWidth = 64;
    target.mHeight = 48;
    d().setRenderTarget(&target, nullptr, 0x40); // the Z-prepass binding bit
    d().beginPrimitive();
    ASSERT_NE(d().allocVertices(3, 20), nullptr);
    d().endPrimitive();
    // The binding asks for a depth pre-pass copy, but the copy's targets come from the scene. With
    // none bound, just the draw itself is recorded.
    EXPECT_EQ(d().mTagNum, 1u);

    d().mpScene = &scene;
    d().beginPrimitive();
    ASSERT_NE(d().allocVertices(3, 20), nullptr);
    d().endPrimitive();
    // One key from the first primitive, then the second draw at index 1 and its pre-pass copy at
    // index 2.
    ASSERT_EQ(d().mTagNum, 3u);
    const DrawSortKey copy = d().mpKeys[2];
    EXPECT_EQ(drawKeyPass(copy.key), kZPrepassPass);
    // The copy moves to the pre-pass but keeps its draw's sort value, so the copies are ordered
    // among themselves as the draws are.
    EXPECT_EQ(copy.key & kDrawSortValueMask, d().mpKeys[1].key & kDrawSortValueMask);
    const auto& record = Source::commandOf<DrawPrimitiveRecord>(d(), 2);
    EXPECT_EQ(record.records.target->depth, scene.getPassTargets(2).depth);
    // The copy shares the stream record, so the vertices are not stored twice. What differs is the
    // target record, with the scene's depth target of pass 2.
    EXPECT_EQ(record.records.stream, Source::commandOf<DrawPrimitiveRecord>(d(), 1).records.stream);
}

// ---- repeats ----

class RepeatMaterial : public nDraw::Material {
public:
    RepeatMaterial(s32 count, s32 refused) : mCount(count), mRefused(refused) {}
    // The returned number is how often the block is to be drawn; 0 means that nothing of it is
    // kept.
    s32 apply(cDraw*, s32) override { return mCount; }
    bool applyRepeat(cDraw* context, s32 repetition) override {
        // Gives each repetition a different entry for parameter 1300, so its copies cannot simply
        // reuse the values the block was recorded with.
        context->setParameterEntry(1300, 1301 + static_cast<u32>(repetition));
        // False skips this repetition. A refused value of -1 matches no repetition, so nothing is
        // skipped.
        return repetition != mRefused;
    }
    void endRepeat(cDraw*, s32) override { ++mEnded; }
    s32 mCount;
    s32 mRefused;
    s32 mEnded = 0;
};

TEST_F(DrawContextTest, RepeatBlocksRecordTheBlockOnceAndACopyPerDrawnRepetition) {
    const struct {
        s32 count;
        s32 refused;
        u32 keys;
    } cases[] = {{0, -1, 0}, {1, -1, 2}, {3, -1, 6}, {3, 0, 4}};
    for (const auto& c : cases) {
        // Labels a failure with its case: {3, 0} prints 30 and {3, -1} prints 29.
        SCOPED_TRACE(c.count * 10 + c.refused);
        // Starts each case with an empty key list. Half of the 32768 entries become the key array
        // and half the scratch array.
        mContext.draw->setup(mContext.keys.data(), 32768);
        RepeatMaterial material(c.count, c.refused);
        d().beginRepeat(&material);
        // The draw comes first in the condition, so it is recorded in every case; with a count of
        // 0 its result does not matter.
        EXPECT_TRUE(drawTriangle() || c.count == 0);
        d().setParameterEntry(1300, 1310); // logged: the copies undo it
        drawTriangle();
        d().endRepeat();
        // The block holds two draws, so three repetitions give 6 keys. In the last case the
        // refused repetition takes two away and leaves 4.
        EXPECT_EQ(d().mTagNum, c.keys);
        EXPECT_EQ(d().mFlags & 0xE0u, 0u);
    }
    // The last case: the kept repetition copies the block in its order, the second draw with the
    // value the first had.
    const auto& original = command<DrawPrimitiveRecord>(1);
    const auto& copy = command<DrawPrimitiveRecord>(3);
    // Logged before the second draw: the first flush's depth-output variant and the caller's write.
    EXPECT_EQ(drawHeaderUndoPosition(original.header), 2u);
    EXPECT_EQ(copy.vertexCount, original.vertexCount);
    EXPECT_EQ(copy.firstVertex, original.firstVertex);
    EXPECT_EQ(command<DrawPrimitiveRecord>(2).firstVertex, 0u);
}

// A repetition that binds another technique pass (a material's G-buffer draw) resolves its copies
// with that pass, not the one the block was recorded with.
class PassRepeatMaterial : public nDraw::Material {
public:
    s32 apply(cDraw* context, s32) override {
        usePass(context, 0);
        return 2;
    }
    bool applyRepeat(cDraw* context, s32) override {
        usePass(context, 1);
        return true;
    }
    // The technique part of a material's binding, without its states.
    static void usePass(cDraw* context, u32 pass) {
        context->mTechnique = 0x25FCFA79;
        context->mTechniquePass = static_cast<u8>(pass);
        // The technique fields are written directly here, past setTechnique, so the flags must be
        // raised by hand. Without them the next draw would go on with the shader it already had.
        context->mShaderFlags |= DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve;
    }
};

TEST_F(DrawContextTest, ARepetitionResolvesItsCopiesWithTheTechniquePassItBound) {
    PassRepeatMaterial material;
    d().beginRepeat(&material);
    ASSERT_TRUE(drawTriangle());
    // While the block is being recorded, apply's pass 0 is bound. The copies are made inside
    // endRepeat, after applyRepeat has bound pass 1, and have to be resolved anew there.
    EXPECT_EQ(mSource.mLastPass.load(), 0u);
    d().endRepeat();
    EXPECT_EQ(d().mTagNum, 2u);
    EXPECT_EQ(mSource.mLastPass.load(), 1u);
}

TEST_F(DrawContextTest, TheUndoLogStopsAt1024Entries) {
    RepeatMaterial material(2, -1);
    d().beginRepeat(&material);
    ASSERT_TRUE(drawTriangle());
    // Alternating between entries 1201 and 1202 makes each write a real change, so 1100 writes ask
    // for more room than the log has.
    for (u32 i = 0; i < 1100; ++i)
        d().setParameterEntry(1200, 1201 + (i & 1));
    EXPECT_EQ(d().mUndoCount, cDraw::kMaxUndo);
    ASSERT_TRUE(drawTriangle());
    d().endRepeat();
    // A full log must not stop the recording: two draws in two repetitions still give 4 keys.
    EXPECT_EQ(d().mTagNum, 4u);
}

// ---- view ----

TEST_F(DrawContextTest, TheFrustumOfAnIdentityViewProjectionIsTheClipBox) {
    const Matrix44 identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const s32 viewport[4] = {0, 0, 200, 100};
    d().setViewProjection(&identity, &identity, viewport, 30.0f);
    EXPECT_EQ(d().mTarget.viewport[2], 200);
    EXPECT_EQ(d().getViewDistance(), 30.0f);
    // The near value is projection[3][2] / projection[2][2], here 0 / 1.
    EXPECT_EQ(d().getNearClip(), 0.0f);
    EXPECT_EQ(d().getEyePosition()->x, 0.0f);
    // The result is a mask with a bit for each plane the sphere is wholly inside, or kCullOutside.
    // The near plane is bit 5, so a sphere that crosses it alone gives 0x3F - 0x20 = 0x1F.
    const struct {
        Vector4 sphere;
        s32 result;
    } cases[] = {
        {{0, 0, 0.5f, 0.25f}, 0x3F}, // inside every plane
        {{0, 0, 0, 0.5f}, 0x1F},     // straddles the near plane z = 0
        {{5, 0, 0.5f, 0.1f}, -1},    // beyond x = 1
        {{1, 0, 0.5f, 0}, 0x3F},     // on the right plane with radius 0: inside it
    };
    for (const auto& c : cases)
        EXPECT_EQ(d().cullSphere(&c.sphere), c.result) << c.sphere.x << "," << c.sphere.z;
    const Vector4 inside{0, 0, 0.5f, 0.25f};
    // A full mask says that an enclosing volume was inside all six planes, so no plane is tested
    // and the mask comes back as it was.
    EXPECT_EQ(d().cullSphereMasked(&inside, 0x3F), 0x3F);
    const Vector4 box[2] = {{-0.5f, -0.5f, 0.25f, 0}, {0.5f, 0.5f, 0.75f, 0}};
    EXPECT_EQ(d().cullAabb(box), 0x3F);

    // A point in the middle of the clip box lands in the middle of the viewport.
    Vector4 screen;
    const Vector3 centre{0, 0, 0.5f};
    d().projectToScreen(&screen, &centre);
    // Clip x and y of 0 with w of 1 map to half the viewport: 200 / 2 = 100 and 100 / 2 = 50.
    EXPECT_FLOAT_EQ(screen.x, 100.0f);
    EXPECT_FLOAT_EQ(screen.y, 50.0f);
}

TEST_F(DrawContextTest, AMirroringProjectionSetsTheStencilBitAndExhaustedMemoryKeepsTheBlocks) {
    const Matrix44 identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix44 mirrored = identity;
    mirrored.m[2][2] = -1.0f;
    const s32 viewport[4] = {0, 0, 64, 64};
    // Drawing first writes the state record and clears its change flag, so the flag seen further
    // down comes from the mirrored projection.
    ASSERT_TRUE(drawTriangle());
    d().setViewProjection(&identity, &mirrored, viewport, 1.0f);
    EXPECT_NE(d().mStates.stencil & kStencilMirrored, 0u);
    EXPECT_NE(d().mStates.stencil & kStencilChanged, 0u);
    d().setViewProjection(&identity, &identity, viewport, 1.0f);
    EXPECT_EQ(d().mStates.stencil & kStencilMirrored, 0u);

    const f32* view = d().block(DrawParam::kViewBlock);
    const f32* planes = d().getFrustumPlanes();
    // Both steps are needed: the first leaves no room in the current page, the second keeps the
    // context from getting another.
    d().mpCmd = d().mpCmdEnd; // the page is used up and no other is left
    mSource.capCommandMemory(0);
    Matrix44 moved = identity;
    moved.m[3][0] = 5.0f;
    d().setViewProjection(&moved, &identity, viewport, 2.0f);
    EXPECT_EQ(d().block(DrawParam::kViewBlock), view);
    EXPECT_EQ(d().getFrustumPlanes(), planes);
    // The new distance of 2 is refused together with the blocks. Taking it alone would pair a new
    // distance with the transforms and planes of the old view.
    EXPECT_EQ(d().getViewDistance(), 1.0f);
}

// ---- parallel recording and sorting ----

TEST_F(DrawContextTest, SplitSharesTheScratchKeysAndCopiesTheState) {
    auto subs = std::make_unique<cDraw[]>(3);
    subs[0].mTagNum = 77;
    // A split into no contexts must leave the array untouched, which the 77 put there beforehand
    // shows.
    d().splitContexts(subs.get(), 0);
    EXPECT_EQ(subs[0].mTagNum, 77u);

    d().setSortPriority(42);
    d().setParameterEntry(1200, 1201);
    nDraw::Texture scene;
    d().setSceneTexture(25, &scene);
    d().setAlternateTechnique(true);
    ASSERT_EQ(d().mMaxTag, 16384u);
    d().splitContexts(subs.get(), 3);
    for (u32 i = 0; i < 3; ++i) {
        // 16384 / 3 is rounded down to 5461, so the shares take 16383 scratch keys and one stays
        // unused.
        EXPECT_EQ(subs[i].mMaxTag, 5461u);
        EXPECT_EQ(subs[i].mKeyCapacity, 5461u);
        // The sub-contexts record into neighbouring slices of the parent's scratch array. The
        // parent must merge them before it sorts, since sorting uses that array as its work space.
        EXPECT_EQ(subs[i].mpKeys, d().mpScratchKeys + i * 5461);
        EXPECT_EQ(subs[i].mpScratchKeys, nullptr);
        EXPECT_EQ(subs[i].mContextIndex, i);
        EXPECT_EQ(subs[i].mTagNum, 0u);
        EXPECT_EQ(subs[i].mPassWord, d().mPassWord);
        EXPECT_EQ(subs[i].param(1200).value, d().param(1200).value);
        // State is copied but the command page is not, so no two contexts write into the same
        // page.
        EXPECT_EQ(subs[i].mpCmd, nullptr);
        EXPECT_EQ(subs[i].sceneTexture(25), &scene);
        EXPECT_TRUE(subs[i].alternateTechnique());
    }
}

TEST_F(DrawContextTest, MergeAppendsKeysAndMovesBranchListsToTheTop) {
    auto subs = std::make_unique<cDraw[]>(2);
    ASSERT_TRUE(drawTriangle());
    d().splitContexts(subs.get(), 2);
    cDraw& sub = subs[1];
    sub.beginPrimitive();
    // This sub-context ends up with one plain key and one branch key at the root, plus two keys in
    // the branch list. The other stays empty and adds nothing.
    ASSERT_NE(sub.allocVertices(3, 20), nullptr);
    sub.endPrimitive();
    sub.pushTag(1, "sub");
    sub.beginPrimitive();
    ASSERT_NE(sub.allocVertices(3, 20), nullptr);
    ASSERT_NE(sub.allocVertices(3, 20), nullptr);
    sub.endPrimitive();
    ASSERT_NE(sub.popTag(), nullptr);
    const u32 top = d().mMaxTag;
    d().mergeContexts(subs.get(), 2);
    EXPECT_EQ(d().mTagNum, 3u);
    EXPECT_EQ(d().mMaxTag, top - 2);
    ASSERT_EQ(d().mBranchNum, 1u);
    // The list was recorded in the scratch array, so the merge has to copy its keys and repoint
    // the branch at the parent's array. A pointer left as it was would be overwritten by the sort.
    EXPECT_EQ(d().mBranches[0]->keys, d().mpKeys + top - 2);
    EXPECT_EQ(d().mBranches[0]->keyCount, 2u);
    EXPECT_EQ(type(2), DrawCommandType::Branch);
}

TEST_F(DrawContextTest, MergedKeysPastTheArrayAreDropped) {
    TestDrawContext small(8); // 4 keys, 4 scratch
    cDraw& parent = *small.draw;
    auto subs = std::make_unique<cDraw[]>(1);
    parent.beginPrimitive();
    ASSERT_NE(parent.allocVertices(3, 20), nullptr);
    parent.endPrimitive();
    parent.splitContexts(subs.get(), 1);
    subs[0].beginPrimitive();
    // Four keys fill the sub-context's share exactly. With the parent's own key that makes 5 for
    // an array of 4.
    for (u32 i = 0; i < 4; ++i)
        ASSERT_NE(subs[0].allocVertices(3, 20), nullptr);
    subs[0].endPrimitive();
    parent.mergeContexts(subs.get(), 1);
    // The sub-context's keys are dropped as a whole: three of the four would have fitted, but none
    // is taken.
    EXPECT_EQ(parent.mTagNum, 1u);
}

TEST_F(DrawContextTest, SortKeysOrdersTheRootListAndEveryBranchStably) {
    // Root keys with priorities 5, 3, 5, 1; a branch of 3000 keys with repeating priorities.
    for (u32 priority : {5u, 3u, 5u, 1u}) {
        d().setSortPriority(priority);
        ASSERT_TRUE(drawTriangle());
    }
    // The tag opens while priority 1 is still set, so its branch key equals the key of the last
    // draw and tests that ties keep their order.
    d().pushTag(1, "big");
    d().beginPrimitive();
    for (u32 i = 0; i < 3000; ++i) {
        // The priority cycles through 0, 7, 3, 10, 6, 2, 9, 5, 1, 8, 4, so the list is unsorted
        // and full of equal keys. It can change inside an open primitive because each draw takes
        // its key as it is recorded.
        d().setSortPriority((i * 7) % 11);
        ASSERT_NE(d().allocVertices(1, 20), nullptr);
    }
    d().endPrimitive();
    DrawBranchRecord* branch = d().popTag();
    ASSERT_NE(branch, nullptr);
    const u32 commandOfSecondFive = d().mpKeys[2].command;
    const u32 count = d().sortKeys();
    // The return value covers the root list alone: four draws and the branch key. The total adds
    // the 3000 keys of the branch.
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(d().mTotalKeys, 3005u);
    for (u32 i = 1; i < count; ++i)
        EXPECT_LE(d().mpKeys[i - 1].key, d().mpKeys[i].key);
    // Equal keys keep their order: priority 1 (the last draw, then the branch opened after it), 3,
    // then the two draws of priority 5.
    EXPECT_EQ(type(1), DrawCommandType::Branch);
    EXPECT_EQ(d().mpKeys[4].command, commandOfSecondFive);
    // The branch list is sorted, equal keys in recording order (their commands lie in ascending
    // order in the test's command memory).
    for (u32 i = 1; i < branch->keyCount; ++i) {
        const DrawSortKey& a = branch->keys[i - 1];
        const DrawSortKey& b = branch->keys[i];
        ASSERT_LE(a.key, b.key);
        if (a.key == b.key) {
            ASSERT_LT(a.command, b.command);
        }
    }
}

TEST_F(DrawContextTest, TheSortedRootListMayLieInTheScratchArray) {
    for (u32 priority : {4u, 3u, 2u, 1u, 0u}) {
        d().setSortPriority(priority);
        ASSERT_TRUE(drawTriangle());
    }
    const DrawSortKey* buffer = mContext.keys.data();
    d().sortKeys();
    // Five keys: pairs into the scratch, then runs of 2 and 4 back and forth, last into scratch.
    EXPECT_EQ(d().mpKeys, buffer + 16384);
    EXPECT_EQ(d().mpKeys[0].key, makeDrawKey(d().mPassWord, 0u << 5));
}

TEST_F(DrawContextTest, BranchesPastTheRunDescriptorsAreStillSorted) {
    // 33 branches of 7,169 keys: 8 runs each, more than the 256 descriptors hold.
    constexpr u32 kBranches = 33;
    constexpr u32 kKeys = 7169;
    // Each branch needs room for its 7,169 keys and its own branch key, with 16 entries to spare.
    // The sum is doubled because half of the buffer becomes scratch.
    TestDrawContext big(2 * (kBranches * (kKeys + 1) + 16));
    cDraw& draw = *big.draw;
    for (u32 b = 0; b < kBranches; ++b) {
        draw.pushTag(1, "run");
        // Keys written directly, as code outside the recorder may; the sort never reads commands.
        for (u32 i = 0; i < kKeys; ++i)
            draw.mpKeys[draw.mTagNum++] = DrawSortKey{(i * 31 + b) % 97, i};
        // The pop takes in the keys written by hand, since it goes by mTagNum and not by calls to
        // the recorder.
        ASSERT_NE(draw.popTag(), nullptr);
    }
    draw.sortKeys();
    for (u32 b = 0; b < kBranches; ++b) {
        const DrawBranchRecord* branch = draw.mBranches[b];
        for (u32 i = 1; i < branch->keyCount; ++i)
            ASSERT_LE(branch->keys[i - 1].key, branch->keys[i].key) << b;
    }
}

TEST(DrawContextProperties, TheThreeCountersReadTheFields) {
    Source source;
    TestDrawContext context;
    cDraw& draw = *context.draw;
    // Set by hand because nothing is recorded here; a value other than 0 shows that the property
    // reads this field.
    draw.mBranchNum = 3;
    DvPropertyList list;
    draw.registerProperties(&list);
    const struct {
        const char* name;
        u32 value;
    } cases[] = {{"mTagNum", draw.mTagNum}, {"mMaxTag", 16384}, {"mBranchNum", 3}};
    ASSERT_EQ(list.count(), std::size(cases));
    // The table also fixes the order in which the properties are registered.
    for (u32 i = 0; i < list.count(); ++i) {
        const DvProperty& entry = *list.getAt(i);
        EXPECT_STREQ(entry.mName, cases[i].name);
        EXPECT_EQ(entry.type(), static_cast<u32>(PropertyType::U32));
        EXPECT_TRUE(entry.hasAttribute(PropertyAttribute::Bookkeeping));
        EXPECT_EQ(entry.getU32(), cases[i].value);
    }
}

// ---- constant block guards ----

// Blocks of odd and round sizes, named and unnamed: the last declared word is the block's; the
// first past it, even inside the 16-byte rounding, is not.
struct GuardCase {
    u32 parameter;
    u32 words;
    const char* named; // what the report calls the parameter
};
// The sizes 3 and 1 round up to 4 words, so their first word past the end still lies in the
// rounded space. 92 and 4 are already multiples of 4 and have no such slack.
constexpr GuardCase kGuardCases[] = {
    {ShadowParam::ShadowReceiverBlock, 92, "parameter 601 (ShadowParam::ShadowReceiverBlock)"},
    {LightParam::kLightConstants + 2, 3, "parameter 521 (LightParam::kLightConstants + 2)"},
    {650, 4, "parameter 650"},
    {651, 1, "parameter 651"},
};

TEST_F(DrawContextTest, WritesWithinABlockLeaveItsGuardIntact) {
    for (const GuardCase& c : kGuardCases) {
        mSource.setBlock(c.parameter, c.words);
        f32* block = d().allocConstants(c.parameter);
        ASSERT_NE(block, nullptr) << c.named;
        // Writes up to and including the last declared word, the closest a correct caller comes to
        // the guard.
        for (u32 i = 0; i < c.words; ++i)
            block[i] = 1.0f + static_cast<f32>(i);
    }
    EXPECT_EQ(mSource.checkBlockGuards(), "");
}

TEST_F(DrawContextTest, AWritePastABlockIsReportedWithItsParameter) {
    for (const GuardCase& c : kGuardCases) {
        mSource.setBlock(c.parameter, c.words);
        f32* block = d().allocConstants(c.parameter);
        ASSERT_NE(block, nullptr) << c.named;
        // The overrun is found in any block handed out, not only in the parameter's current one.
        ASSERT_NE(d().allocConstants(c.parameter), nullptr);
        // The first word past the declared size, in the older of the two blocks.
        block[c.words] = 0.0f;
        const std::string report = mSource.checkBlockGuards();
        EXPECT_EQ(report, std::string(c.named) + ": a block of " + std::to_string(c.words) +
                              " words written at word " + std::to_string(c.words) + "\n");
        // The second check must report nothing. If the damaged block were still remembered, the
        // next case would report it again along with its own.
        EXPECT_EQ(mSource.checkBlockGuards(), "") << "a check forgets the blocks it read";
    }
}

TEST(DrawBlockGuardDeathTest, AnOverrunNobodyCheckedStopsTheProgramNamingTheParameter) {
    // The statement runs in a child process and makes no check itself, so the program has to stop
    // when the source and context go out of scope. The message is matched as a regular expression,
    // hence the escaped parentheses.
    EXPECT_DEATH(
        {
            Source source;
            TestDrawContext context;
            source.setBlock(ShadowParam::kCasterBiasBlock, 3);
            f32* block = context.draw->allocConstants(ShadowParam::kCasterBiasBlock);
            if (block != nullptr)
                block[5] = 2.0f;
        },
        "parameter 599 \\(ShadowParam::kCasterBiasBlock\\): a block of 3 words written at word 5");
}

} // namespace
