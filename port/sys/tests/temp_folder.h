#pragma once

// The shared temporary-folder fixture under its old include path, for the engine tests that still
// include it; new tests include "tests/support/temp_folder.h". One TempFolder class in every
// program, never two that differ.

#include "tests/support/temp_folder.h"
