#pragma once

// Registers the acceleration structures' classes in the engine's fixed order: the dynamic tree's
// node and the tree, the static tree's builder work object and the static tree. Calls after the
// first do nothing. Start-up thread only, after the geometry shapes.
void registerConvexCollisionClasses();
