#pragma once

// Registers the geometry library's classes in the engine's fixed order, the shape bases the core
// declares among them. Calls after the first do nothing. Start-up thread only, after the core's
// early classes.
void registerGeometryClasses();
