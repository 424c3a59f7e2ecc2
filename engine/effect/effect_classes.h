#pragma once

// Registers the classes of the effect resources, the effect units and the particle generators,
// the rows of their five class-table groups in the table's order. Called once, by the game's
// ordered class registration; a second call does nothing.
void registerEffectClasses();
