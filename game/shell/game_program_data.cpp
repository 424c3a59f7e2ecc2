/*
 * Runs the installers of the game program's data sections one after another, flow first and the
 * character sets last, and passes on routine addresses between the first two character sets. The
 * order matters where a later section writes over an earlier one's data, and nothing is kept here
 * between calls.
 */
#include "game/shell/game_program_data.h"

#include "game/program/chars1/chars1_data.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/effects/effects_data.h"
#include "game/program/flow/bars/fight_bar_data.h"
#include "game/program/flow/displays/display_data.h"
#include "game/program/flow/flow_support.h"
#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/presentation/presentation_data.h"
#include "game/program/flow/screens/screen_data.h"
#include "game/program/flow/tasks/task_data.h"
#include "game/program/players/players_data.h"
#include "game/program/players/round_end_modes.h"
#include "game/program/services/services_data.h"

namespace board {

void registerGameProgramData() {
    registerFlowData();
    registerServicesData();
    registerDisplayData();
    registerGameFlowData();
    registerFightBarData();
    registerScreenData();
    registerPresentationData();
    registerPlayersData();
    registerEffectsData();
    // The characters' columns over the neutral ones the players' builder writes.
    registerChars1Data();
    // The addresses are matched by position, so their order has to follow the parameter's own; two
    // routines of the same signature could be swapped without an error.
    installCharacterScreenRoutines({&setBackdropColour, &setLayerOverrideForSide, &clearLayerOverrideForSide,
                                    &hideAllRecords, &showAllRecords});
    installIntroCutHook(&chars1IntroCut);
    registerChars2Data();
    registerChars3Data();
}

} // namespace board
