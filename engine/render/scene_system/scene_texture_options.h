#pragma once

// The scene system's texture options as the texture loader reads them: slots 17 and 18 of the
// scene system's instance, or their defaults while there is none.

#include "port/sys/types.h"

struct SceneTextureOptions {
    u32 mTextureDetail = 0;   // "TextureDetail": 0 ("HIGHEST") to 4 ("LOWEST"), top levels dropped
    u32 mTextureMipLimit = 1; // "TextureMipLimite": count of smallest levels dropped
};

// The options for the texture at `path` (the scene system does not look at it). Any thread that
// loads textures.
SceneTextureOptions sceneTextureOptions(const char* path);
