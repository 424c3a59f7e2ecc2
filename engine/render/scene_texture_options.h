#pragma once

// The scene system's texture options that the texture loader asks for. The scene system is not
// built yet: this stand-in keeps the options' defaults, and the scene system replaces it with its
// own "TextureDetail" and "TextureMipLimite" settings.

#include "port/sys/types.h"

struct SceneTextureOptions {
    u32 mTextureDetail = 0;   // 0 ("HIGHEST") to 4 ("LOWEST"): top levels the loader drops
    u32 mTextureMipLimit = 1; // count of smallest levels dropped
};

// The one set of options, for every path. Game main thread and the loader; tests that change it put
// it back.
SceneTextureOptions& sceneTextureOptionsStandIn();
