#include "game/program/flow/flow_routines.h"

#include "game/program/flow/palette_fade.h"
#include "game/program/flow/palette_loads.h"
#include "game/program/flow/screen_clears.h"

namespace board {
namespace {

// Rows stay the do-nothing routine until the sound-request queue, the ranking tables and the
// attract flow put their routines here.
constexpr Routine kRows[kFlowServiceRowCount] = {
    &doNothingRoutine,     // kClearSoundRequestRingRow
    &setUpStartupPalettes, // kUploadStartupPalettesRow
    &doNothingRoutine,     // kEnqueueSoundRequestRow
    &doNothingRoutine,     // kInitRankingTableRow
    &doNothingRoutine,     // kSendSoundRequestRow
    &clearVideoMemory,     // kClearVideoMemoryRow
    &setUpStartupPalettes, // kSetUpAttractPalettesRow: boot mode 8 sets them up again
    &doNothingRoutine,     // kAttractTaskRow
    &fadeTask,             // kFadeTaskRow
};

} // namespace

const RoutineTable kFlowServiceRoutines{kRows};

} // namespace board
