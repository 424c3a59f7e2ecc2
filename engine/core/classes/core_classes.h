#pragma once

// The engine core's share of the fixed class registration order, in three runs: the early classes
// (threads, the object base, allocators, files, property lists, streams) with the globals they
// bring, the late ones (containers, the settings file, performance timers) registered after the
// engine libraries, and the reflective utilities and curves, registered last of all. The program's
// ordered list calls the three at their places; each call after the first does nothing.
// Start-up thread only.
void registerCoreEarlyClasses();
void registerCoreLateClasses();
void registerCoreUtilityClasses();

// All three runs in order, for programs and tests that use the core alone. Program and test mains
// call it (or the ordered list) first, before any other library's registration and any other
// engine code.
void registerCoreClasses();
