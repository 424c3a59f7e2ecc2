#pragma once

// Registers the collision units' classes in the engine's fixed order, right after the collision
// system's. Calls after the first do nothing. Start-up thread only.
void registerCollisionUnitClasses();
