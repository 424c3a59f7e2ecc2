// The scene system's matrix palette: slots, write pointers, binding and the frame steps, on the
// software device.

#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/view/camera_system.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Indices into the draw's parameters. 512 is a block of floats, 513 and 515 both take the address
// of the current frame's matrices, 514 the address of the previous frame's, and 820 and 821 the
// two palette textures.
constexpr u32 kAddressing = 512;
constexpr u32 kPointerA = 513;
constexpr u32 kPreviousPointer = 514;
constexpr u32 kPointerB = 515;
constexpr u32 kCurrentTexture = 820;
constexpr u32 kPreviousTexture = 821;

// Packs a slot as the scene does: row in bits 0-11, first cell in bits 12-23, number of cells in
// bits 24-31. Row 2, cell 3, one cell gives 0x01003002. The fields are not masked, so a value too
// large for its field would spill into the next.
MatrixPaletteSlot slotOf(u32 row, u32 cell, u32 cells) {
    return row | cell << 12 | cells << 24;
}

// The tests read the scene's own members, so they depend on how the palette is stored as well as
// on what the calls return.
class ScenePaletteTest : public GpuObjectTest {
protected:
    ScenePaletteTest() {
        mScene.createPaletteTextures();
        // Binding does not write -1 here, so a test can tell the float it left alone from the
        // three it set.
        mSource.setBlock(kAddressing, 4, -1.0f);
    }
    ~ScenePaletteTest() override { mScene.reset(); }

    // The render system's frame steps around one frame.
    void beginFrame() {
        // Clearing the masks is a step of its own because it has to happen even when the palette
        // does not rotate. A slot still marked as written would get no pointer this frame.
        mScene.clearPaletteWriteMasks();
        mScene.beginPaletteFrame();
    }
    void endFrame() { mScene.endPaletteFrame(); }

    nDraw::Texture* current() const { return mScene.mpPaletteTextures[0]; }
    nDraw::Texture* previous() const { return mScene.mpPaletteTextures[1]; }
    cDraw& d() { return *mContext.draw; }

    sScene mScene{64};
    TestDrawSource mSource;
    TestDrawContext mContext;
};

TEST_F(ScenePaletteTest, SlotsTakeTwelveMatricesACellAndAWholeRowAtMost) {
    // The cases share one scene, so their order matters. Matrices are rounded up to cells of
    // twelve, so 13 need two. 336 is 28 cells, a whole row; 337 would need a 29th and is refused.
    const struct {
        u32 matrices;
        MatrixPaletteSlot slot;
    } cases[] = {
        {12, slotOf(0, 0, 1)},   {13, slotOf(0, 1, 2)}, // after the first slot's cell
        {336, slotOf(1, 0, 28)},                        // row 0 has room for 25 cells only
        {337, kNoPaletteSlot},   {0, slotOf(0, 0, 0)},  // no cells: row 0, cell 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(mScene.reservePaletteSlot(c.matrices), c.slot) << c.matrices << " matrices";
    // One bit a cell: cells 0-2 give 0x7 and the full row gives 28 ones. The refused and the empty
    // request left no bit behind.
    EXPECT_EQ(mScene.mPaletteRowMasks[0], 0x7u);
    EXPECT_EQ(mScene.mPaletteRowMasks[1], 0x0FFFFFFFu);
}

TEST_F(ScenePaletteTest, AReleasedCellIsTakenAgainAndAFullPaletteHasNoRoom) {
    const MatrixPaletteSlot a = mScene.reservePaletteSlot(1);
    const MatrixPaletteSlot b = mScene.reservePaletteSlot(1);
    const MatrixPaletteSlot c = mScene.reservePaletteSlot(1);
    EXPECT_EQ(c, slotOf(0, 2, 1));
    mScene.releasePaletteSlot(b);
    // The freed middle cell is chosen before cell 3. Twelve matrices still fit one cell, which
    // makes the new slot equal to the old b, cell count included.
    EXPECT_EQ(mScene.reservePaletteSlot(12), b);
    mScene.releasePaletteSlot(kNoPaletteSlot);
    EXPECT_EQ(mScene.mPaletteRowMasks[0], 0x7u);
    for (MatrixPaletteSlot slot : {a, b, c})
        mScene.releasePaletteSlot(slot);
    EXPECT_EQ(mScene.mPaletteRowMasks[0], 0u);

    // Needs the empty palette left by the releases above; a cell still taken in row 0 would push
    // the first whole-row request to row 1.
    for (u32 row = 0; row < sScene::kPaletteRows; ++row)
        ASSERT_EQ(mScene.reservePaletteSlot(336), slotOf(row, 0, 28)) << row;
    EXPECT_EQ(mScene.reservePaletteSlot(1), kNoPaletteSlot);
    // A reset forgets every slot at once.
    mScene.reset();
    EXPECT_EQ(mScene.reservePaletteSlot(1), slotOf(0, 0, 1));
}

TEST_F(ScenePaletteTest, OneCallerASlotAndFrameGetsThePointerIntoTheLockedPalette) {
    const MatrixPaletteSlot slot = mScene.reservePaletteSlot(20); // row 0, cells 0-1
    const MatrixPaletteSlot other = mScene.reservePaletteSlot(1); // row 0, cell 2
    EXPECT_EQ(mScene.getPaletteWritePointer(slot), nullptr) << "nothing is locked before the first frame";
    beginFrame();
    ASSERT_NE(mScene.mpPaletteMemory, nullptr);
    // A row is 1024 texels of 16 bytes. A cell is 576 bytes, twelve matrices of 48, so cell 2
    // starts 1152 bytes into row 0.
    EXPECT_EQ(mScene.mPalettePitch, 1024u * 16u);
    auto* first = static_cast<u8*>(mScene.getPaletteWritePointer(slot));
    EXPECT_EQ(first, mScene.mpPaletteMemory);
    EXPECT_EQ(mScene.getPaletteWritePointer(slot), nullptr) << "a second caller in the same frame";
    EXPECT_EQ(static_cast<u8*>(mScene.getPaletteWritePointer(other)), mScene.mpPaletteMemory + 2 * 576);
    EXPECT_EQ(mScene.getPaletteWritePointer(kNoPaletteSlot), nullptr);
    endFrame();
    EXPECT_EQ(mScene.getPaletteWritePointer(slot), nullptr) << "unlocked at present";
    beginFrame();
    EXPECT_NE(mScene.getPaletteWritePointer(slot), nullptr) << "the next frame";
    endFrame();
}

TEST_F(ScenePaletteTest, ASlotReservedAfterFrameBeginGetsItsPointerFromTheNextFrame) {
    mScene.reservePaletteSlot(12); // row 0
    beginFrame();
    // The number of rows to lock is fixed when the frame begins, from the rows in use then. Later
    // reservations do not widen it.
    EXPECT_EQ(mScene.mPaletteLockedRows, 1u);
    // Row 0 is full with this one: the next slot lands in row 1, outside the locked rectangle.
    const MatrixPaletteSlot late = mScene.reservePaletteSlot(27 * 12);
    const MatrixPaletteSlot beyond = mScene.reservePaletteSlot(12);
    ASSERT_EQ(late, slotOf(0, 1, 27));
    ASSERT_EQ(beyond, slotOf(1, 0, 1));
    EXPECT_NE(mScene.getPaletteWritePointer(late), nullptr) << "inside the locked rows";
    EXPECT_EQ(mScene.getPaletteWritePointer(beyond), nullptr);
    // Bound this frame it gets no pointers into memory that was not locked.
    mScene.bindMatrixPalette(&d(), beyond);
    EXPECT_EQ(d().param(kPointerA).value, mSource.mDefaults[kPointerA].value);
    endFrame();

    beginFrame();
    EXPECT_EQ(mScene.mPaletteLockedRows, 2u);
    auto* pointer = static_cast<u8*>(mScene.getPaletteWritePointer(beyond));
    EXPECT_EQ(pointer, mScene.mpPaletteMemory + 1024 * 16);
    endFrame();
}

TEST_F(ScenePaletteTest, WithNoSlotNothingIsLockedAndNoPointerIsGiven) {
    beginFrame();
    EXPECT_EQ(mScene.mpPaletteMemory, nullptr);
    EXPECT_EQ(mScene.mpPrevPaletteMemory, nullptr);
    EXPECT_EQ(mScene.mPalettePitch, 0u);
    const MatrixPaletteSlot slot = mScene.reservePaletteSlot(1);
    EXPECT_EQ(mScene.getPaletteWritePointer(slot), nullptr);
    endFrame();
}

TEST_F(ScenePaletteTest, BindingWritesTheAddressingBlockTheTexturesAndPointersWithTheirGroupCount) {
    // Row 2, cell 3, one cell: fill rows 0 and 1 and three cells of row 2 first.
    mScene.reservePaletteSlot(336);
    mScene.reservePaletteSlot(336);
    mScene.reservePaletteSlot(36);
    const MatrixPaletteSlot slot = mScene.reservePaletteSlot(12);
    ASSERT_EQ(slot, slotOf(2, 3, 1));
    beginFrame();
    endFrame(); // the previous frame's memory is known from here on
    beginFrame();
    mScene.bindMatrixPalette(&d(), slot);
    const f32* block = d().block(kAddressing);
    ASSERT_NE(block, nullptr);
    // A matrix takes three texels of a row 1024 wide, so the step between matrices is 3 / 1024.
    // Cell 3 starts at texel 3 * 36 = 108, and 108 / 1024 = 0.10546875.
    EXPECT_EQ(block[0], 0.0029296875f);
    EXPECT_EQ(block[1], 0.10546875f);
    EXPECT_EQ(block[2], 0.125f);
    EXPECT_EQ(block[3], -1.0f) << "the fourth float keeps its default";
    EXPECT_EQ(d().param(kCurrentTexture).value, reinterpret_cast<uintptr_t>(current()));
    EXPECT_EQ(d().param(kPreviousTexture).value, reinterpret_cast<uintptr_t>(previous()));

    const size_t offset = 2 * 1024 * 16 + 3 * 576;
    for (u32 parameter : {kPointerA, kPointerB}) {
        // The group count travels in the same value as the address, which is why both are unpacked
        // here. It counts four-float vectors in groups of 16: one cell is 12 * 3 = 36 vectors, so
        // three groups.
        const ShaderParamSlot& p = d().param(parameter);
        EXPECT_EQ(blockAddress(p.value), reinterpret_cast<const f32*>(mScene.mpPaletteMemory + offset));
        EXPECT_EQ(blockGroupCount(p.value), 3u) << "(36 + 15) / 16";
        EXPECT_EQ(p.tag, 0u);
    }
    const ShaderParamSlot& before = d().param(kPreviousPointer);
    EXPECT_EQ(blockAddress(before.value), reinterpret_cast<const f32*>(mScene.mpPrevPaletteMemory + offset));
    EXPECT_EQ(blockGroupCount(before.value), 3u);
    endFrame();
}

TEST_F(ScenePaletteTest, SlotsOfMoreThanSixCellsAndNoSlotGetOnlyTexturesAndAddressing) {
    // Seven cells are 252 vectors, which round up to 16 groups; six cells would be 216 vectors and
    // 14 groups.
    const MatrixPaletteSlot big = mScene.reservePaletteSlot(7 * 12);
    beginFrame();
    for (MatrixPaletteSlot slot : {big, kNoPaletteSlot}) {
        mScene.bindMatrixPalette(&d(), slot);
        EXPECT_NE(d().block(kAddressing), nullptr);
        EXPECT_EQ(d().param(kPointerA).value, mSource.mDefaults[kPointerA].value);
        EXPECT_EQ(d().param(kPreviousPointer).value, mSource.mDefaults[kPreviousPointer].value);
    }
    endFrame();
}

TEST_F(ScenePaletteTest, ThePreviousFramesMatricesStayReadableAfterTheUnlock) {
    const MatrixPaletteSlot slot = mScene.reservePaletteSlot(12);
    beginFrame();
    auto* written = static_cast<f32*>(mScene.getPaletteWritePointer(slot));
    ASSERT_NE(written, nullptr);
    for (u32 i = 0; i < 12 * 12; ++i)
        written[i] = static_cast<f32>(i) + 0.5f;
    endFrame();
    beginFrame();
    // The slot is row 0, cell 0, so its write pointer is also the start of the palette. The same
    // address coming back as the previous memory shows that rotating copies nothing.
    ASSERT_EQ(mScene.mpPrevPaletteMemory, reinterpret_cast<u8*>(written));
    const auto* read = reinterpret_cast<const f32*>(mScene.mpPrevPaletteMemory);
    u32 wrong = 0;
    for (u32 i = 0; i < 12 * 12; ++i)
        wrong += read[i] != static_cast<f32>(i) + 0.5f;
    EXPECT_EQ(wrong, 0u);
    endFrame();
}

TEST_F(ScenePaletteTest, PalettesRotateEveryFrameAndWhilePausedThePreviousOneStays) {
    mScene.reservePaletteSlot(12);
    // As (current, previous, spare) the test runs through (a, b, c) at first, (c, a, b) after one
    // frame, then (b, a, c), (c, a, b), (b, a, c) while paused, and (c, b, a) once running again.
    nDraw::Texture* const a = mScene.mpPaletteTextures[0];
    nDraw::Texture* const b = mScene.mpPaletteTextures[1];
    nDraw::Texture* const c = mScene.mpPaletteTextures[2];
    beginFrame();
    // The spare became current, the current previous.
    EXPECT_EQ(current(), c);
    EXPECT_EQ(previous(), a);
    endFrame();

    // The scene is not handed this camera and has to find the pause flag by itself. The frame
    // above ran before this object existed.
    sCamera camera;
    camera.mPause = true;
    nDraw::Texture* const held = previous();
    nDraw::Texture* seen[3] = {};
    for (nDraw::Texture*& frame : seen) {
        beginFrame();
        EXPECT_EQ(previous(), held);
        frame = current();
        endFrame();
    }
    // Current and spare swap while the previous one is kept.
    EXPECT_EQ(seen[0], b);
    EXPECT_EQ(seen[1], c);
    EXPECT_EQ(seen[2], b);
    camera.mPause = false;
    beginFrame();
    EXPECT_EQ(previous(), b);
    endFrame();
}

TEST_F(ScenePaletteTest, AFrameThatWasNotPresentedKeepsItsPaletteLocked) {
    const MatrixPaletteSlot slot = mScene.reservePaletteSlot(12);
    beginFrame();
    nDraw::Texture* const locked = current();
    u8* const memory = mScene.mpPaletteMemory;
    ASSERT_NE(mScene.getPaletteWritePointer(slot), nullptr);
    // No present: the next frame begin only clears the write masks.
    beginFrame();
    // Rotating here would hand out another texture while this one is still locked.
    EXPECT_EQ(current(), locked);
    EXPECT_EQ(mScene.mpPaletteMemory, memory);
    EXPECT_NE(mScene.getPaletteWritePointer(slot), nullptr) << "written again into the same palette";
    endFrame();
}

} // namespace
