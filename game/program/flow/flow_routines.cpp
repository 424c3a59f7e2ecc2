#include "game/program/flow/flow_routines.h"

#include "game/program/flow/palette_fade.h"
#include "game/program/flow/palette_loads.h"
#include "game/program/flow/screen_clears.h"
#include "game/program/flow/sound_requests.h"

namespace board {
namespace {

// Rows stay the do-nothing routine until the ranking tables and the attract flow put their
// routines here.
constexpr Routine kRows[kFlowServiceRowCount] = {
    &clearSoundRequestRing, // kClearSoundRequestRingRow
    &setUpStartupPalettes,  // kUploadStartupPalettesRow
    &enqueueSoundRequest,   // kEnqueueSoundRequestRow
    &doNothingRoutine,      // kInitRankingTableRow
    &sendSoundRequest,      // kSendSoundRequestRow
    &clearVideoMemory,      // kClearVideoMemoryRow
    &setUpStartupPalettes,  // kSetUpAttractPalettesRow: boot mode 8 sets them up again
    &doNothingRoutine,      // kAttractTaskRow
    &fadeTask,              // kFadeTaskRow
};

} // namespace

const RoutineTable kFlowServiceRoutines{kRows};

} // namespace board
