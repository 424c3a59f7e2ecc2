#include "game/shell/vbd_task.h"

namespace board {

void registerGameShellClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    registerClass<cVBDTask>("cVBDTask", &DvThread::sDTI);
}

} // namespace board
