#include "game/program/flow/screens/screen_stand_ins.h"

#include "game/program/flow/play/game_flow_local.h"

namespace board {

using namespace gameflow;

void raiseSelectPanelsStandIn() {
    setByteAt(0x16, 3);
}

void raiseScreenCounterStandIn() {
    if (byteAt(0x12) != 0xFF)
        setByteAt(0x12, byteAt(0x12) + 1);
}

void writeTileScreenText() {
    gCpu.A1 += 0x400;
}

void writeTileScreenSmall() {
    gCpu.A1 += 0x100;
}

void writeBlockScreen() {
    gCpu.A1 += 0x1000;
}

} // namespace board
