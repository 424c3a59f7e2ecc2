#include "game/program/flow/flow_routines.h"

namespace board {
namespace {

// Every row is the do-nothing routine until the sound-request queue, the palette loads, the
// ranking tables, the screen clears, the attract flow and the fade task put their routines here.
constexpr Routine kRows[kFlowServiceRowCount] = {
    &doNothingRoutine, // kClearSoundRequestRingRow
    &doNothingRoutine, // kUploadStartupPalettesRow
    &doNothingRoutine, // kEnqueueSoundRequestRow
    &doNothingRoutine, // kInitRankingTableRow
    &doNothingRoutine, // kSendSoundRequestRow
    &doNothingRoutine, // kClearVideoMemoryRow
    &doNothingRoutine, // kSetUpAttractPalettesRow
    &doNothingRoutine, // kAttractTaskRow
    &doNothingRoutine, // kFadeTaskRow
};

} // namespace

const RoutineTable kFlowServiceRoutines{kRows};

} // namespace board
