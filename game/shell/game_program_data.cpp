#include "game/shell/game_program_data.h"

#include "game/program/effects/effects_data.h"
#include "game/program/flow/display_data.h"
#include "game/program/flow/fight_bar_data.h"
#include "game/program/flow/flow_data.h"
#include "game/program/flow/game_flow_data.h"
#include "game/program/flow/presentation_data.h"
#include "game/program/flow/screen_data.h"
#include "game/program/flow/services/services_data.h"
#include "game/program/players/players_data.h"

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
}

} // namespace board
