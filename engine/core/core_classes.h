#pragma once

// Registers the engine core's classes with the type registry, in their fixed order, then builds
// the core's global settings object. Program and test mains call it first, before any other
// library's registration and any other engine code. Start-up thread only; a second call does
// nothing.
void registerCoreClasses();
