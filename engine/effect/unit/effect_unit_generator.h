#pragma once

// What the effect unit relies on of its unit generator: a linked child keeps one record laid out
// like one of the generator's particles (its follow record) and has the generator set it up and
// step it, taking its own place from the record each frame. The kind comes with the other kinds.

#include "engine/effect/kinds/unit_generator.h"
