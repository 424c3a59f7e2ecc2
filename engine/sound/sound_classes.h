#pragma once

// Registers the sound system's classes with the type registry, in their fixed order. Called after
// registerAppClasses() by the programs that use sound. Start-up thread only; a second call does
// nothing.
void registerSoundClasses();
