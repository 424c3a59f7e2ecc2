#pragma once

// The render-pass configuration a recorder binds, until the scene passes replace it. The textures
// themselves live in gpu_texture.h.

#include "engine/render/gpu_texture.h"

namespace nDraw {

// A render-pass configuration: the background colour, the two textures the primitive system binds
// (the reduction buffer and the screen copy) and the reduction flag.
class Scene : public DvObject {
    DV_DECLARE_CLASS(Scene)
public:
    Scene() = default;
    u32 mBGColor = 0xFF404040;
    Texture* mpTextures[2] = {};
    bool mReduction = false;
};

} // namespace nDraw
