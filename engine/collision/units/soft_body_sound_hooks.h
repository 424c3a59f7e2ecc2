#pragma once

// Lets the model library's soft bodies play their contact sounds through the soft-body sound
// player; the unit classes' registration installs it.
void installSoftBodySoundHooks();
