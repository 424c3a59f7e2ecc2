#pragma once

// The scene system's fog, shadow and light selections, which read this library's fog, shadow and
// light units. The class registration installs them into the scene system, through which the
// libraries below this one (the models') reach them.

#include "engine/render/scene_system/scene_system.h"

extern const SceneSelectionHooks kSceneSelectionHooks;
