/*
 * Tests the draw recorder through its public calls: setters change the current state, and clears
 * and vertex allocations append commands that snapshot it. The cases cover change detection and
 * the undo log, the contents of logged commands, the limits of vertex and command memory, and the
 * copying of a parent's state into sub-contexts. Each case builds its own recorders, and several
 * call beginFrame to show what a new frame drops and what it keeps.
 */
#include "engine/render/draw_context.h"

#include "engine/render/draw_scene.h"
#include "engine/render/gpu_texture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// One single-word state of the recorder: how to set it and how to read it back.
struct WordStateCase {
    const char* name;
    DrawStateKind kind;
    u32 first;  // differs from the default
    u32 second; // differs from `first`
    // Passes on the setter's own result, which is true only when the stored value changed.
    std::function<bool(cDraw&, u32)> set;
    std::function<u32(const cDraw&)> get;
};

// Gives each state two values so that one test body can drive them all. Alpha test is packed into
// one word, with the enable in bit 0 and the reference in bits 8 to 15: reference 127 gives
// 0x7F01. Its reader returns 0 when the test is off, so the packed form compares like any other
// state.
std::vector<WordStateCase> wordStateCases() {
    return {
        {"switch", DrawStateKind::Switch, 2, 5, [](cDraw& d, u32 v) { return d.setSwitch(1892, v); },
         [](const cDraw& d) { return d.getSwitch(1892); }},
        {"sampler state", DrawStateKind::SamplerState, 2, 3,
         [](cDraw& d, u32 v) { return d.setSamplerState(v); },
         [](const cDraw& d) { return d.state().samplerState; }},
        {"depth state", DrawStateKind::DepthState, 1, 0, [](cDraw& d, u32 v) { return d.setDepthState(v); },
         [](const cDraw& d) { return d.state().depthState; }},
        {"blend state", DrawStateKind::BlendState, 0x8123, 0x8124,
         [](cDraw& d, u32 v) { return d.setBlendState(v); },
         [](const cDraw& d) { return d.state().blendState; }},
        {"topology", DrawStateKind::Topology, 4, 2, [](cDraw& d, u32 v) { return d.setTopology(v); },
         [](const cDraw& d) { return d.state().topology; }},
        {"technique", DrawStateKind::Technique, 0xA583BA66u, 7,
         [](cDraw& d, u32 v) { return d.setTechnique(v); },
         [](const cDraw& d) { return d.state().technique; }},
        {"alpha test", DrawStateKind::AlphaTest, 1u | (127u << 8), 1u | (64u << 8),
         [](cDraw& d, u32 v) { return d.setAlphaTest((v & 1u) != 0, static_cast<u8>(v >> 8)); },
         [](const cDraw& d) { return d.state().alphaTest ? 1u | (u32{d.state().alphaReference} << 8) : 0u; }},
    };
}

TEST(DrawState, EachSetterComparesRecordsTheOldValueAndFlagsTheChange) {
    for (const WordStateCase& c : wordStateCases()) {
        SCOPED_TRACE(c.name);
        cDraw draw;
        draw.mRecordUndo = true;
        // Read before the first set, because the first undo entry must hold exactly this default.
        const u32 initial = c.get(draw);

        EXPECT_TRUE(c.set(draw, c.first));
        EXPECT_TRUE(draw.mStateChanged);
        EXPECT_EQ(c.get(draw), c.first);
        EXPECT_TRUE(c.set(draw, c.second));
        // An assertion rather than an expectation, since the next lines index both entries.
        ASSERT_EQ(draw.undoLog().size(), 2u);
        EXPECT_EQ(draw.undoLog()[0].kind, c.kind);
        EXPECT_EQ(draw.undoLog()[0].oldValue, initial);
        EXPECT_EQ(draw.undoLog()[1].oldValue, c.first);

        // The same value again: no change, no entry, the flag untouched.
        draw.mStateChanged = false;
        EXPECT_FALSE(c.set(draw, c.second));
        EXPECT_FALSE(draw.mStateChanged);
        EXPECT_EQ(draw.undoLog().size(), 2u);

        // Without undo recording the change is made but not logged.
        draw.mRecordUndo = false;
        EXPECT_TRUE(c.set(draw, c.first));
        EXPECT_EQ(draw.undoLog().size(), 2u);
        EXPECT_EQ(c.get(draw), c.first);
    }
}

// A refused value must leave no trace: the setter returns false, the stored state stays at 0 and
// the change flag is not raised.
TEST(DrawState, OutOfRangePredefinedStatesAreRefusedAndAlphaOffForgetsTheReference) {
    cDraw draw;
    EXPECT_FALSE(draw.setSamplerState(4));
    EXPECT_FALSE(draw.setDepthState(2));
    EXPECT_EQ(draw.state().samplerState, 0u);
    EXPECT_EQ(draw.state().depthState, 0u);
    EXPECT_FALSE(draw.mStateChanged);

    EXPECT_TRUE(draw.setAlphaTest(true, 127));
    // Turning the test off stores reference 0 instead of 99. That normalising is what lets the
    // later call with reference 5 compare equal and report no change.
    EXPECT_TRUE(draw.setAlphaTest(false, 99));
    EXPECT_FALSE(draw.state().alphaTest);
    EXPECT_EQ(draw.state().alphaReference, 0);
    EXPECT_FALSE(draw.setAlphaTest(false, 5)); // off is off, whatever the reference
}

TEST(DrawState, ParametersTexturesAndSwitchOverwrite) {
    cDraw draw;
    draw.mRecordUndo = true;
    const f32 a[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    const f32 b[4] = {1.0f, 2.0f, 3.0f, 5.0f};
    // Starts at a value no lookup would give, so the zero below proves that a miss writes the
    // count as well as returning null.
    u32 count = 99;
    EXPECT_EQ(draw.getParameter(651, &count), nullptr);
    EXPECT_EQ(count, 0u);

    EXPECT_TRUE(draw.setParameter(651, a, 4));
    EXPECT_FALSE(draw.setParameter(651, a, 4));
    EXPECT_TRUE(draw.setParameter(651, a, 3)); // a shorter block is another value
    // Differs from the first block in its last word only, so the comparison has to reach the end
    // of the block.
    EXPECT_TRUE(draw.setParameter(651, b, 4));
    const f32* stored = draw.getParameter(651, &count);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(stored[3], 5.0f);
    // Four calls but three entries, because the repeated block was not a change. Each entry holds
    // the whole block that was replaced, including its length.
    ASSERT_EQ(draw.undoLog().size(), 3u);
    EXPECT_TRUE(draw.undoLog()[0].oldBlock.empty()); // it was unset
    EXPECT_EQ(draw.undoLog()[1].oldBlock, std::vector<f32>(a, a + 4));
    EXPECT_EQ(draw.undoLog()[2].oldBlock, std::vector<f32>(a, a + 3));
    EXPECT_EQ(draw.undoLog()[2].id, 651u);
    // An empty block unsets it.
    EXPECT_TRUE(draw.setParameter(651, nullptr, 0));
    EXPECT_EQ(draw.getParameter(651, &count), nullptr);

    nDraw::Texture texture(4, 4, 1, 1, 44, 0, 0, nullptr, nullptr);
    EXPECT_TRUE(draw.setTexture(790, &texture));
    EXPECT_FALSE(draw.setTexture(790, &texture));
    EXPECT_EQ(draw.getTexture(790), &texture);
    EXPECT_TRUE(draw.setTexture(790, nullptr));
    EXPECT_EQ(draw.undoLog().back().oldObject, &texture);
    EXPECT_EQ(draw.getTexture(790), nullptr);

    // overwriteSwitch stores without comparing, logging or flagging.
    const size_t entries = draw.undoLog().size();
    draw.mStateChanged = false;
    draw.overwriteSwitch(1900, 3);
    EXPECT_EQ(draw.getSwitch(1900), 3u);
    EXPECT_FALSE(draw.mStateChanged);
    EXPECT_EQ(draw.undoLog().size(), entries);
    // The earlier overwrite did store 3, so the comparing setter now finds nothing to change.
    EXPECT_FALSE(draw.setSwitch(1900, 3));
}

// Records a clear, a draw and another clear under different states, then checks that each command
// kept the state in force when it was logged rather than the state at the end.
TEST(DrawLog, DrawsAndClearsCarryTheirStateTagsAndShaderObjects) {
    cDraw draw;
    nDraw::Scene scene;
    nDraw::Texture target(8, 8, 1, 1, 39, 0, 0, nullptr, nullptr);
    nDraw::RenderTargetView targetView;
    nDraw::DepthStencilView depth;
    Matrix44 view;
    view.m[3][2] = -10.0f;
    Matrix44 projection;
    projection.m[0][0] = 2.0f;

    draw.mPass = 7u << 5; // a sort value from the camera
    // Replaces the low five bits and keeps the sort value above them: 7 << 5 is 224, and pass 3
    // makes it 227.
    draw.setPass(3, false);
    draw.setViewProjection(view, projection, Int4{0, 0, 640, 480}, 100.0f);
    draw.setRenderTarget(&targetView, &depth, 0);
    draw.beginScene(&scene, 1, "Scene");
    draw.pushTag(0, "SysMenu");
    draw.clear(0x11, Vector4{0.25f, 0.5f, 0.75f, 1.0f}, 1.0f, 0);
    draw.setSwitch(1892, 1);
    draw.setTexture(902, &target);
    const f32 constants[2] = {0.5f, 2.0f};
    draw.setParameter(650, constants, 2);

    // Beginning the primitive consumes the change flag that the setters above raised.
    draw.beginPrimitive();
    EXPECT_FALSE(draw.mStateChanged); // taken by the primitive
    u16* indices = nullptr;
    void* vertices = draw.allocIndexedVertices(0, 4, 6, 24, &indices);
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(vertices) % 16, 0u);
    // Vertices and indices may share one block, so the indices must start at least 96 bytes in,
    // past 4 vertices of 24 bytes.
    EXPECT_GE(reinterpret_cast<const u8*>(indices), static_cast<const u8*>(vertices) + 4 * 24);
    draw.endPrimitive();
    draw.popTag();
    draw.endScene();
    EXPECT_EQ(draw.mpScene, nullptr);
    draw.clear(0x20, Vector4{}, 0.0f, 3);

    const std::vector<DrawCommand>& log = draw.log();
    ASSERT_EQ(log.size(), 3u);
    // This reference and the one to the draw point into the log, so they are read before
    // beginFrame empties it.
    const DrawCommand& clear = log[0];
    EXPECT_EQ(clear.kind, DrawCommand::Clear);
    EXPECT_EQ(clear.tag, "Scene/SysMenu");
    EXPECT_EQ(clear.clearFlags, 0x11u);
    EXPECT_EQ(clear.colour.y, 0.5f);
    EXPECT_EQ(clear.state.pass, (7u << 5) | 3u);
    EXPECT_EQ(clear.state.scene, &scene);
    EXPECT_EQ(clear.state.viewport.right, 640);
    EXPECT_EQ(clear.state.view.m[3][2], -10.0f);
    EXPECT_EQ(clear.state.projection.m[0][0], 2.0f);
    EXPECT_EQ(clear.state.renderTarget, &targetView);
    EXPECT_EQ(clear.state.depthTarget, &depth);
    // The switch was set after this clear, so seeing it here would mean the command shares live
    // state instead of holding a copy.
    EXPECT_TRUE(clear.switches.empty());

    const DrawCommand& drawn = log[1];
    EXPECT_EQ(drawn.kind, DrawCommand::Draw);
    EXPECT_EQ(drawn.tag, "Scene/SysMenu");
    EXPECT_EQ(drawn.vertexCount, 4u);
    EXPECT_EQ(drawn.indexCount, 6u);
    EXPECT_EQ(drawn.stride, 24u);
    EXPECT_EQ(drawn.vertices, vertices);
    EXPECT_EQ(drawn.indices, indices);
    ASSERT_EQ(drawn.switches.size(), 1u);
    EXPECT_EQ(drawn.switches[0], (std::pair<u32, u32>{1892, 1}));
    ASSERT_EQ(drawn.textures.size(), 1u);
    EXPECT_EQ(drawn.textures[0].second, &target);
    ASSERT_EQ(drawn.parameters.size(), 1u);
    EXPECT_EQ(drawn.parameters[0].second, std::vector<f32>(constants, constants + 2));

    // Logged after both the tag and the scene were closed, so neither may linger.
    EXPECT_EQ(log[2].tag, "");
    EXPECT_EQ(log[2].state.scene, nullptr);
    EXPECT_EQ(log[2].stencil, 3u);

    // A new frame empties the log and the tags but keeps the state.
    draw.pushTag(0, "Open");
    draw.beginFrame();
    EXPECT_TRUE(draw.log().empty());
    draw.clear(1, Vector4{}, 0.0f, 0);
    EXPECT_EQ(draw.log()[0].tag, "");
    // The switch set in the previous frame is still in force and appears in the new frame's first
    // command.
    EXPECT_EQ(draw.log()[0].switches.size(), 1u);
    EXPECT_EQ(draw.getSwitch(1892), 1u);
    // A clear in the place of last frame's draw carries nothing of it.
    draw.clear(2, Vector4{}, 1.0f, 0);
    ASSERT_EQ(draw.log().size(), 2u);
    EXPECT_EQ(draw.log()[1].kind, DrawCommand::Clear);
    EXPECT_EQ(draw.log()[1].clearFlags, 2u);
    EXPECT_EQ(draw.log()[1].vertices, nullptr);
    EXPECT_EQ(draw.log()[1].indices, nullptr);
    EXPECT_EQ(draw.log()[1].vertexCount, 0u);
    EXPECT_EQ(draw.log()[1].stride, 0u);
    // Unbalanced closes are ignored.
    draw.popTag();
    draw.endScene();
}

// Walks a 256-byte arena to its last byte, then checks that a refused batch returns null, clears
// the index pointer and adds no command.
TEST(DrawArena, ABatchThatDoesNotFitGetsNullAndIsNotLogged) {
    cDraw draw;
    draw.setArenaSize(256, 64);
    u16* indices = nullptr;
    // 8 vertices of 16 bytes and 12 indices: 128 + 32 bytes.
    ASSERT_NE(draw.allocIndexedVertices(0, 8, 12, 16, &indices), nullptr);
    EXPECT_NE(indices, nullptr);
    // 96 bytes are left: 6 vertices and 6 indices need 96 + 16.
    EXPECT_EQ(draw.allocIndexedVertices(0, 6, 6, 16, &indices), nullptr);
    // The pointer still held the previous batch's indices, so a failed call has to reset it or the
    // caller could write over them.
    EXPECT_EQ(indices, nullptr);
    EXPECT_NE(draw.allocVertices(6, 16), nullptr); // exactly the rest
    EXPECT_EQ(draw.allocVertices(1, 1), nullptr);
    // A count whose byte size does not fit in 32 bits is refused, not wrapped.
    draw.beginFrame();
    // 0x80000000 vertices of 32 bytes make 2^36 bytes, which is 0 in 32 bits. A wrapped size would
    // leave only the 4 bytes of indices and seem to fit. The next call has the same product.
    EXPECT_EQ(draw.allocIndexedVertices(0, 0x80000000u, 2, 32, &indices), nullptr);
    EXPECT_EQ(draw.allocVertices(0x10000000u, 0x100u), nullptr);
    EXPECT_TRUE(draw.log().empty());
    // The next frame has the whole arena again.
    EXPECT_NE(draw.allocIndexedVertices(0, 8, 12, 16, &indices), nullptr);
    EXPECT_EQ(draw.log().size(), 1u);
}

// Follows the write pointer through command memory of 8192 bytes: reusing a page with room,
// aligning blocks, opening a second page, running out, and recovering at the next frame.
TEST(DrawCommandMemory, BlocksAreAlignedPagesHaveRoomAndExhaustionGivesNull) {
    cDraw draw;
    draw.setArenaSize(1024, 8192);
    draw.allocCommandPage(100);
    ASSERT_NE(draw.mpCommandWrite, nullptr);
    EXPECT_GE(draw.mpCommandEnd - draw.mpCommandWrite, 100);
    u8* firstPage = draw.mpCommandWrite;
    draw.allocCommandPage(50); // still room: the page stays
    EXPECT_EQ(draw.mpCommandWrite, firstPage);

    // A caller advances by a size of its own; the next block starts on a 16-byte boundary.
    draw.mpCommandWrite += 5;
    void* block = draw.allocCommandBlock(40);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    // The pointer stood at offset 5, which rounds up to 16.
    EXPECT_EQ(static_cast<u8*>(block), firstPage + 16);
    EXPECT_EQ(draw.mpCommandWrite, firstPage + 16 + 48); // 40 raised to 48

    // More than the page has left opens another; more than the memory has left gives null.
    void* big = draw.allocCommandBlock(4050); // 4064 bytes: more than the 4032 left
    ASSERT_NE(big, nullptr);
    EXPECT_GE(static_cast<u8*>(big), firstPage + 4096);
    // The failure also drops the current page, so even a 16-byte request cannot reopen one until
    // the next frame.
    EXPECT_EQ(draw.allocCommandBlock(8192), nullptr);
    EXPECT_EQ(draw.mpCommandWrite, nullptr);
    draw.allocCommandPage(16);
    EXPECT_EQ(draw.mpCommandWrite, nullptr);

    draw.beginFrame();
    EXPECT_EQ(draw.mpCommandWrite, nullptr);
    // A single block may be larger than a 4096-byte page, as long as the memory can hold it.
    EXPECT_NE(draw.allocCommandBlock(8192), nullptr); // the whole memory again
}

// Splitting copies the parent's pass, view, flags, states and open tags into each sub-context. The
// context index and the commands already logged belong to the sub-context and survive.
TEST(DrawSplit, SubContextsTakeTheParentsStateButKeepTheirIndexAndLog) {
    cDraw parent;
    parent.mPass = (9u << 5) | 4u;
    parent.mView = 3;
    parent.mViewportIndex = 2;
    parent.setViewport(1, 2, 3, 4);
    parent.mViewMatrix.m[3][0] = 5.0f;
    parent.mFlags = 2;
    parent.setSwitch(1889, 2);
    parent.setBlendState(44);
    parent.pushTag(0, "Units");

    cDraw contexts[3];
    // Set before the split, so that a plain copy of the whole parent would be caught overwriting
    // it.
    for (u32 i = 0; i < 3; ++i)
        contexts[i].mContextIndex = 10 + i;
    contexts[1].clear(1, Vector4{}, 0.0f, 0); // a sub-context's own log stays its own
    cDraw::splitContexts(&parent, contexts, 3);
    for (u32 i = 0; i < 3; ++i) {
        cDraw& c = contexts[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.mContextIndex, 10 + i);
        EXPECT_EQ(c.mPass, parent.mPass);
        EXPECT_EQ(c.mView, 3);
        EXPECT_EQ(c.mViewportIndex, 2);
        EXPECT_EQ(c.mViewport.bottom, 4);
        EXPECT_EQ(c.mViewMatrix.m[3][0], 5.0f);
        EXPECT_EQ(c.mFlags, 2u);
        EXPECT_EQ(c.getSwitch(1889), 2u);
        EXPECT_EQ(c.state().blendState, 44u);
        u16* indices = nullptr;
        // The inherited tag shows only in a logged command, so each context records a draw to
        // reveal it.
        ASSERT_NE(c.allocIndexedVertices(0, 4, 6, 16, &indices), nullptr);
        EXPECT_EQ(c.log().back().tag, "Units");
    }
    // Its own clear from before the split plus the draw made in the loop; the parent's log
    // receives neither.
    EXPECT_EQ(contexts[1].log().size(), 2u);
    EXPECT_TRUE(parent.log().empty());
}

} // namespace
