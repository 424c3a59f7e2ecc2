#include "game/program/flow/flow_routines.h"

#include "game/program/flow/attract_flow.h"

#include "game/program/flow/palette_fade.h"
#include "game/program/flow/palette_loads.h"
#include "game/program/flow/ranking.h"
#include "game/program/flow/screen_clears.h"
#include "game/program/flow/services/sound_requests.h"

namespace board {
namespace {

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
