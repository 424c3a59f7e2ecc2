#include "game/program/base/host_link.h"
#include "game/shell/game_area.h"
#include "game/shell/side_unit.h"
#include "game/shell/skeleton_main.h"
#include "game/shell/vbd_task.h"
#include "game/shell/vbd_unit.h"
#include "game/shell/viewer_area.h"
#include "platform/arcade/system/varika_overlay.h"
#include "platform/arcade/system/varika_ports.h"
#include "platform/arcade/system/varika_system.h"

namespace board {

void registerGameShellClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    // The platform system works on the game program's host block.
    setVarikaHostBlock({&gBoardHostLink, &gBoardHostFlags});

    registerClass<aViewer>("aViewer", &cArea::sDTI);
    registerClass<cVBDTask>("cVBDTask", &DvThread::sDTI);
    // The platform system from its own library, at its place after the task class.
    registerVarikaSystemClass();
    registerClass<sSkeletonMain>("sSkeletonMain", &sMain::sDTI);
    registerClass<sSkeletonTool>("sSkeletonTool", &sTool::sDTI);
    registerClass<uVBD>("uVBD", &cUnit::sDTI);
    // The platform's overlay unit, from the platform system's library.
    registerVarikaOverlayClass();
    registerClass<uSide>("uSide", &cUnit::sDTI);
    registerClass<aGame>("aGame", &cArea::sDTI);
}

} // namespace board
