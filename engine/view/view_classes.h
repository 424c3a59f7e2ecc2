#pragma once

// Registers the camera, primitive and movie classes with the type registry, after the application
// layer's and before the renderer's. Start-up thread only; a second call does nothing.
void registerViewClasses();

// The same in the two runs the game's ordered list places among the application layer's: the
// camera system and its viewports after the base classes of areas and systems; the primitive system
// and the movie unit after the tool system.
void registerViewEarlyClasses();
void registerViewLateClasses();
