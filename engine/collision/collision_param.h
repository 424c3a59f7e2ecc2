#pragma once

// The query settings of the collision system (sCollision::Param), which its users (the effect
// system among them) keep a copy of.

#include "engine/collision/collision_system.h"
