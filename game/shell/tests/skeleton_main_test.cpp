// The game's main system in-process, its platform system on the platform tests' fakes: every system
// is made and published, the game area comes first, and a class that cannot be made is fatal by name.

#include "game/shell/skeleton_main.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/app/unit/area.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/execution/render_system.h"
#include "engine/view/primitive_system.h"
#include "game/shell/class_registration.h"
#include "game/shell/game_area.h"
#include "game/shell/tests/board_globals_guard.h"
#include "game/shell/viewer_area.h"
#include "platform/arcade/system/tests/varika_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_current_folder.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class SkeletonMainTest : public VarikaFixture {
protected:
    static void SetUpTestSuite() { registerAllClasses(); }
};

TEST_F(SkeletonMainTest, MakesEverySystemPublishesThemInOrderAndAsksForTheGameAreaFirst) {
    BoardGlobalsGuard guard;
    // The run data: the shader package the main system's shader system needs.
    ScopedCurrentFolder current(SHELL_RUNDATA);
    ScopedEnv audio("AUDIO_OUTPUT", "null");
    LogCapture log;
    sPrimitive* const before = sPrimitive::spInstance;
    {
        sSkeletonMain main;
        EXPECT_EQ(sRender::spInstance, main.mpRender);
        EXPECT_EQ(sResource::mpInstance, main.mpResource);
        EXPECT_EQ(sArea::mpInstance, main.mpArea);
        EXPECT_EQ(sPrimitive::spInstance, main.mpPrimitive);
        EXPECT_EQ(sVarika::spInstance, main.mpVarika);
        EXPECT_FALSE(main.getFrameWait());
        EXPECT_EQ(main.mpArea->getPendingJump(), &aGame::sDTI);

        DvPropertyList own;
        main.sMain::registerProperties(&own);
        DvPropertyList list;
        main.registerProperties(&list);
        const char* const order[] = {"mpRender",   "mpShader2", "mpUnit",  "mpTool",  "mpArea",
                                     "mpResource", "mpCamera",  "mpPad",   "mpMouse", "mpKeyboard",
                                     "mpVarika",   "mpEffect",  "mpSound", "mpScene", "mpPrimitive"};
        ASSERT_EQ(list.count(), own.count() + std::size(order));
        for (u32 i = 0; i < std::size(order); ++i) {
            const DvProperty* entry = list.getAt(own.count() + i);
            EXPECT_STREQ(entry->mName, order[i]);
            const u32 flags = entry->attributes() << 16 | entry->type();
            EXPECT_EQ(flags, i < 13 ? 0x5000002u : 2u) << order[i];
        }

        // The first frames: the area system makes the game area and starts its load (the
        // background colour first, then the archive, which this folder has not: asked for again
        // each frame, said once).
        for (int frame = 0; frame < 6; ++frame)
            main.move();
        EXPECT_EQ(log.count("arc\\game"), 1u);
        ASSERT_EQ(main.mpArea->getActiveCount(), 1u);
        auto* area = dynamic_cast<aGame*>(main.mpArea->getArea(0));
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->mLoadState, 1);
        EXPECT_EQ(main.mFramesRun, 6u);
    }
    EXPECT_EQ(sVarika::spInstance, nullptr);
    sPrimitive::spInstance = before;
}

TEST(SkeletonMainDeathTest, ASystemThatCannotBeMadeIsFatalNamingIt) {
    registerAllClasses();
    // Not registered at all, and registered but not a system.
    EXPECT_DEATH(createSystemByName("sNoSuchSystem"), "sNoSuchSystem");
    EXPECT_DEATH(createSystemByName("uVBD"), "uVBD");
}

TEST(SkeletonMain, TheToolSystemAndTheViewerAreRegisteredUnderTheirEngineParents) {
    registerAllClasses();
    EXPECT_EQ(sSkeletonMain::sDTI.parent(), &sMain::sDTI);
    EXPECT_EQ(sSkeletonTool::sDTI.parent(), &sTool::sDTI);
    EXPECT_EQ(aViewer::sDTI.parent(), &cArea::sDTI);
    EXPECT_EQ(aGame::sDTI.parent(), &cArea::sDTI);
    // Neither area overrides the base record getter: both answer cArea's.
    aViewer viewer;
    EXPECT_EQ(viewer.getBaseDTI(), &cArea::sDTI);
    aGame game;
    EXPECT_EQ(game.getBaseDTI(), &cArea::sDTI);
    sSkeletonTool tool;
    EXPECT_STREQ(tool.getCaption(13), "");
    EXPECT_STREQ(tool.getHelpText(14), "");
}

} // namespace
