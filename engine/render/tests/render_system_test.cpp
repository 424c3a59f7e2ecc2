/*
 * Checks platform folder names, device results, display-mode changes, and how a recording context
 * sets its pass and is split. The result tests separate a failure that is only logged from two
 * that end the process. The display test drives one render system through requests and applies in
 * sequence, so each step starts from the mode and flags the previous one left.
 */
#include "engine/render/render_system.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ShaderPlatform, FolderNames) {
    struct Case {
        s32 platform;
        const char* name;
    };
    // -1 is kept out of the table because it asks for the current platform; -2 is not treated that
    // way.
    const Case cases[] = {{0, "DX9"},       {1, "DX9"},  {2, "DX9"},        {3, "DX10"},
                          {4, "DX101"},     {5, "DX11"}, {6, "X360"},       {7, "PS3"},
                          {8, "Undefined"}, {9, "VITA"}, {10, "Undefined"}, {-2, "Undefined"}};
    for (const Case& c : cases)
        EXPECT_STREQ(sShader2::getPlatformName(c.platform), c.name) << c.platform;
    // Without a render system the current platform is 2.
    EXPECT_STREQ(sShader2::getPlatformName(-1), "DX9");
}

TEST(RenderResult, SuccessIsSilentAndOtherFailuresAreLoggedWithTheExpression) {
    const LogCapture log;
    sRender::checkResult(port::gpu::kOk, "x()");
    sRender::checkResult(port::gpu::kDeviceLost, "pdevice->Reset(p)");
    // Both calls went into one capture, so a single line also proves that kOk logged nothing.
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("pdevice->Reset(p)"), std::string::npos);
}

TEST(RenderResultDeathTest, OutOfMemoryAndInvalidCallAreFatal) {
    // EXPECT_EXIT runs the call in a child process, so its exit does not end the test run.
    EXPECT_EXIT(sRender::checkResult(port::gpu::kOutOfMemory, "x"), ::testing::ExitedWithCode(1),
                "ERR08 : Memory overrun.");
    EXPECT_EXIT(sRender::checkResult(port::gpu::kInvalidCall, "x"), ::testing::ExitedWithCode(1),
                "ERR09 : Unsupported function.");
}

TEST(RenderScreenMode, AChangeIsPendingUntilAppliedAndFullScreenNeedsPermission) {
    sRender render;
    EXPECT_FALSE(render.mFullScreen);
    render.setDisplayMode(true, {1280, 768}, false);
    EXPECT_TRUE(render.mFullScreen);
    EXPECT_EQ(render.mChangeFlags, sRender::kChangeFullScreen | sRender::kChangeSize);
    render.applyDisplayChanges();
    EXPECT_EQ(render.mAppliedChangeFlags, sRender::kChangeFullScreen | sRender::kChangeSize);
    EXPECT_EQ(render.mChangeFlags, 0u);
    EXPECT_EQ(render.mScreenSize.x, 1280);
    EXPECT_EQ(render.mScreenSize.y, 768);
    EXPECT_EQ(render.mPresentRect.right, 1280);
    render.applyDisplayChanges(); // nothing pending
    EXPECT_EQ(render.mAppliedChangeFlags, 0u);

    render.mFullScreenAllowed = false;
    // Full screen has to be left first: if the mode were still on, the refusal below could not
    // show.
    render.setDisplayMode(false, {640, 480}, false);
    render.applyDisplayChanges();
    render.setDisplayMode(true, {640, 480}, false);
    EXPECT_FALSE(render.mFullScreen);
    EXPECT_EQ(render.mChangeFlags, sRender::kChangeSize); // the size only: the mode stays
}

TEST(DrawRecorder, SetPassKeepsTheSortPriorityAndSplitCopiesTheParentState) {
    cDraw parent;
    parent.mPass = 0x20 | 3;
    parent.setPass(0x25, false); // only five bits of pass
    EXPECT_EQ(parent.mPass, 0x20u | 5u);
    // The third argument is the right edge itself, not a width: the contexts must read 3, not 1 +
    // 3.
    parent.setViewport(1, 2, 3, 4);
    cDraw contexts[2];
    contexts[0].mContextIndex = 4;
    contexts[1].mContextIndex = 5;
    cDraw::splitContexts(&parent, contexts, 2);
    for (const cDraw& c : contexts) {
        EXPECT_EQ(c.mPass, parent.mPass);
        EXPECT_EQ(c.mViewport.right, 3);
    }
    EXPECT_EQ(contexts[1].mContextIndex, 5u);
}

} // namespace
