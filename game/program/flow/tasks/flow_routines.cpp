/*
 * Binds each service row number to a routine defined elsewhere, so the tasks and the vertical
 * blank reach them by index through one shared table.
 */
#include "game/program/flow/tasks/flow_routines.h"

#include "game/program/flow/play/attract_flow.h"

#include "game/program/flow/palettes/palette_fade.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/flow/screens/ranking.h"
#include "game/program/flow/screens/screen_clears.h"
#include "game/program/services/sound_requests.h"

namespace board {
namespace {

// The order must match FlowServiceRow, since callFlowService jumps by 2 * row:
// kClearVideoMemoryRow is 5, so offset 10 has to land on clearVideoMemory.
constexpr Routine kRows[kFlowServiceRowCount] = {
    &clearSoundRequestRing, // kClearSoundRequestRingRow
    &setUpStartupPalettes,  // kUploadStartupPalettesRow
    &enqueueSoundRequest,   // kEnqueueSoundRequestRow
    &resetRankingTables,    // kInitRankingTableRow
    &sendSoundRequest,      // kSendSoundRequestRow
    &clearVideoMemory,      // kClearVideoMemoryRow
    &setUpStartupPalettes,  // kSetUpAttractPalettesRow: boot mode 8 sets them up again
    &attractTask,           // kAttractTaskRow
    &fadeTask,              // kFadeTaskRow
};

} // namespace

const RoutineTable kFlowServiceRoutines{kRows};

} // namespace board
