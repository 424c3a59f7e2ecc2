#include "game/program/chars1/character_shared.h"

namespace board {} // namespace board
