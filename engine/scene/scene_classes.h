#pragma once

// Registers the post-process filter classes with the type registry, in their fixed order. Called
// after the render library's registration. Start-up thread only; a second call does nothing.
void registerSceneClasses();

// Registers the light, shadow and shadow-region classes, in their fixed order. Called after the
// model library's registration. Start-up thread only; a second call does nothing.
void registerLightClasses();

// Registers the environment classes (the implicit surface, the fog units, the projector), in their
// fixed order. Called after the light classes. Start-up thread only; a second call does nothing.
void registerEnvironmentClasses();

// The same in the two runs the game's ordered list puts the effect library's environment classes
// (the camera and projection effects) between: the rows before them, then the projector and the
// rows after it.
void registerEnvironmentEarlyClasses();
void registerEnvironmentLateClasses();
