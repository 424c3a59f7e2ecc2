#pragma once

// Registers the application layer's classes with the type registry, in their fixed order. Called
// right after registerCoreClasses(), before any other engine code. Start-up thread only; a second
// call does nothing.
void registerAppClasses();

// The same in the three runs the game's ordered list puts other libraries' classes between: the
// base classes of areas and systems; the unit, application, main, area and tool systems; then the
// archives, units, input, resources, benchmark and AI classes.
void registerAppEarlyClasses();
void registerAppSystemClasses();
void registerAppLateClasses();
