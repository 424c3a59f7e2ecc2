#pragma once

// Registers every class of the program with the type registry and sets up the globals that come
// with them, in the engine's fixed order: the game shell's and platform classes, the core's early
// run, the engine libraries, the core's late run, and the core's utilities last. Programs and tests
// that link the game shell call it first, before any other engine code; one that uses the core
// alone calls registerCoreClasses() instead. Start-up thread only; a second call does nothing.
void registerAllClasses();
