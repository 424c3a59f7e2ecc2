// The render system's frame: what sRender::move records into its recorder with the camera, the
// primitive system and a tool in place.
#include "engine/app/shell/tool_system.h"
#include "engine/app/tests/primitive_test_support.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Draws one three-vertex primitive into the menu's group.
class MenuTool : public sTool {
public:
    void drawSystemMenu(cDraw* draw) override {
        ++menus;
        cPrim* list = sPrimitive::spInstance->beginBatch(draw, 1, 0x1000);
        PrimTestShape shape;
        PrimRecord record = records.make(shape, 7);
        list->appendCommands(&record, 1);
    }
    u32 menus = 0;
    PrimTestRecords records;
};

// Puts back the global pointers the systems under test set.
class FrameGlobalsGuard {
public:
    FrameGlobalsGuard()
        : mRender(sRender::spInstance), mCamera(sCamera::spInstance), mPrimitive(sPrimitive::spInstance),
          mTool(sToolBase::spInstance) {}
    ~FrameGlobalsGuard() {
        sRender::spInstance = mRender;
        sCamera::spInstance = mCamera;
        sPrimitive::spInstance = mPrimitive;
        sToolBase::spInstance = mTool;
    }
    FrameGlobalsGuard(const FrameGlobalsGuard&) = delete;
    FrameGlobalsGuard& operator=(const FrameGlobalsGuard&) = delete;

private:
    sRender* mRender;
    sCamera* mCamera;
    sPrimitive* mPrimitive;
    sToolBase* mTool;
};

template <typename Record> const Record& recordOf(const DrawSortKey& key) {
    return *reinterpret_cast<const Record*>(
        drawKeyCommand(const_cast<u8*>(drawFrameSource()->commandBase()), key));
}

TEST(FrameRecording, ViewportsTheUncoveredScreenAndTheToolMenuAreRecordedUnderTheirTags) {
    FrameGlobalsGuard guard;
    TestDrawSource source;
    sRender render;
    render.applyDisplayChanges(); // the device set-up's own change: nothing is recorded before it
    render.mScreenSize = {1280, 768};
    sCamera camera;
    sPrimitive primitive(0x40000, 0x100000);
    givePrimBlendStates(source, primitive);
    MenuTool tool;
    camera.getViewport(0).mMode = 4; // the left half

    primitive.preUpdate();
    render.move();
    const cDraw& draw = render.mDraw;

    // Four tags (the viewport's scene among them), the clear of the uncovered screen and the display
    // copy, sorted: "Common" and the scene in pass 0, the clear, "Overlay", "SysMenu" and the copy
    // into the post-process texture in pass 23 in the order they were recorded, then the display's
    // clear and quad, which sort last in the pass.
    ASSERT_EQ(draw.mBranchNum, 4u);
    const char* tags[4] = {"Common", "Scene", "Overlay", "SysMenu"};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_STREQ(draw.mBranches[i]->tagName, tags[i]);
    ASSERT_EQ(draw.mTagNum, 8u);
    EXPECT_EQ(render.mFrameKeyCount[render.mFrameParity], 8u);
    EXPECT_EQ(reinterpret_cast<const DrawSortKey*>(render.mpFrameKeys[render.mFrameParity]), draw.mpKeys);
    const struct {
        u32 pass;
        DrawCommandType type;
    } order[8] = {{0, DrawCommandType::Branch},  {0, DrawCommandType::Branch},
                  {23, DrawCommandType::Clear},  {23, DrawCommandType::Branch},
                  {23, DrawCommandType::Branch}, {23, DrawCommandType::CopyToTexture},
                  {23, DrawCommandType::Clear},  {23, DrawCommandType::Draw}};
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(drawKeyPass(draw.mpKeys[i].key), order[i].pass) << i;
        EXPECT_EQ(drawHeaderType(recordOf<u32>(draw.mpKeys[i])), order[i].type) << i;
    }
    // Only the right half is not covered by a viewport.
    const DrawClearRecord* clear = &recordOf<DrawClearRecord>(draw.mpKeys[2]);
    const s32* viewport = clear->quad->records.target->viewport;
    EXPECT_EQ(viewport[0], 640);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 1280);
    EXPECT_EQ(viewport[3], 768);

    // The menu's primitive went through the primitive group: drawn in the primitive pass.
    EXPECT_EQ(tool.menus, 1u);
    const DrawBranchRecord* menu = draw.mBranches[3];
    ASSERT_EQ(menu->keyCount, 1u);
    EXPECT_EQ(drawKeyPass(menu->keys[0].key), 3u);
    const auto& primitiveDraw = recordOf<DrawIndexedRecord>(menu->keys[0]);
    ASSERT_EQ(drawHeaderType(primitiveDraw.header), DrawCommandType::IndexedDraw);
    const u8* vertices = source.vertexBase() + primitiveDraw.records.stream->offsets[0] +
                         primitiveDraw.baseVertex * primitiveDraw.records.stream->strides[0];
    EXPECT_EQ(primIdAt(vertices, 0), 7u);

    // Each frame starts a new recording.
    primitive.preUpdate();
    render.move();
    EXPECT_EQ(render.mDraw.mTagNum, 8u);
    EXPECT_EQ(tool.menus, 2u);
}

TEST(FrameRecording, WithoutCameraPrimitiveOrToolTheFrameHoldsItsEmptyTags) {
    FrameGlobalsGuard guard;
    TestDrawSource source;
    sRender render;
    render.applyDisplayChanges();
    render.move();
    // The three tags, the copy into the post-process texture and the display's clear and quad.
    EXPECT_EQ(render.mDraw.mTagNum, 6u);
    for (u32 i = 0; i < render.mDraw.mBranchNum; ++i)
        EXPECT_EQ(render.mDraw.mBranches[i]->keyCount, 0u);
}

} // namespace
