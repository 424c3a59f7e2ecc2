#include "game/shell/vbd_task.h"
#include "game/shell/vbd_unit.h"

namespace board {

void registerGameShellClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    registerClass<cVBDTask>("cVBDTask", &DvThread::sDTI);
    registerClass<uVBD>("uVBD", &cUnit::sDTI);
}

} // namespace board
