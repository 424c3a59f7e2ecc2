#pragma once

// Registers the collision system's classes in the engine's fixed order. Calls after the first do
// nothing. Start-up thread only, after the core classes.
void registerCollisionClasses();
