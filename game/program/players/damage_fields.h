#pragma once

#include "game/program/players/player_record.h"

namespace board {} // namespace board
