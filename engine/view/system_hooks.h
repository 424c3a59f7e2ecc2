#pragma once

// Installs the camera and primitive systems' hooks for the application shell and the renderer,
// which cannot name them. They read the current instances (sCamera::spInstance,
// sPrimitive::spInstance), so they stay installed once the first system exists. Any thread.
void installViewSystemHooks();
