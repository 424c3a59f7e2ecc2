#pragma once

// Registers the classes of the effect resources, the effect units and the particle generators,
// the rows of their five class-table groups in the table's order. Called once, by the game's
// ordered class registration; a second call does nothing.
void registerEffectClasses();

// Registers the effect units of the environment class group (the meta-set unit, the camera and
// projection effects), the run the game's ordered list places between the scene library's two
// environment runs. A second call does nothing.
void registerEffectEnvironmentClasses();
