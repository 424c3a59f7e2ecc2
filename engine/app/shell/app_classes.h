#pragma once

// Registers the application layer's classes with the type registry, in their fixed order. Called
// right after registerCoreClasses(), before any other engine code. Start-up thread only; a second
// call does nothing.
void registerAppClasses();
