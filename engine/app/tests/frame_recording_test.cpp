// The render stand-in's frame: what sRender::move records into its recorder with the camera, the
// primitive system and a tool in place.
#include "engine/app/camera_system.h"
#include "engine/app/primitive_system.h"
#include "engine/app/tests/primitive_test_support.h"
#include "engine/app/tool_system.h"
#include "engine/render/render_system.h"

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

TEST(FrameRecording, ViewportsTheUncoveredScreenAndTheToolMenuAreRecordedInOrder) {
    FrameGlobalsGuard guard;
    sRender render;
    render.applyDisplayChanges(); // the device set-up's own change: nothing is recorded before it
    render.mScreenSize = {1280, 768};
    sCamera camera;
    sPrimitive primitive(0x40000, 0x100000);
    MenuTool tool;
    camera.getViewport(0).mMode = 4; // the left half

    primitive.preUpdate();
    render.move();

    std::vector<std::string> sequence;
    const DrawCommand* clear = nullptr;
    const DrawCommand* menu = nullptr;
    for (const DrawCommand& command : render.mDraw.log()) {
        if (command.kind == DrawCommand::Clear) {
            sequence.push_back("clear");
            clear = &command;
        } else {
            sequence.push_back("draw " + command.tag);
            menu = &command;
        }
    }
    ASSERT_EQ(sequence, (std::vector<std::string>{"clear", "draw SysMenu"}));
    // Only the right half is not covered by a viewport; it is cleared in pass 23.
    EXPECT_EQ(clear->state.viewport.left, 640);
    EXPECT_EQ(clear->state.viewport.top, 0);
    EXPECT_EQ(clear->state.viewport.right, 1280);
    EXPECT_EQ(clear->state.viewport.bottom, 768);
    EXPECT_EQ(clear->state.pass & 0x1Fu, 23u);
    EXPECT_EQ(clear->tag, "");
    // The menu's primitive went through the primitive group: drawn in the primitive pass.
    EXPECT_EQ(tool.menus, 1u);
    EXPECT_EQ(menu->state.pass & 0x1Fu, 3u);
    EXPECT_EQ(primIdAt(menu->vertices, 0), 7u);

    // Each frame starts a new recording.
    primitive.preUpdate();
    render.move();
    EXPECT_EQ(render.mDraw.log().size(), 2u);
    EXPECT_EQ(tool.menus, 2u);
}

TEST(FrameRecording, WithoutCameraPrimitiveOrToolTheFrameRecordsNothing) {
    FrameGlobalsGuard guard;
    sRender render;
    render.applyDisplayChanges();
    render.move();
    EXPECT_TRUE(render.mDraw.log().empty());
}

} // namespace
