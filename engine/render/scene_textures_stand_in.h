#pragma once

// The four system textures of the scene system that a scene binding reads. The scene system does
// not exist yet: until it does, they come from this stand-in, which holds none unless a test puts
// its own in.

namespace nDraw {
class Texture;
}

struct SceneSystemTextures {
    nDraw::Texture* normalDecode = nullptr;        // the normal-decode table
    nDraw::Texture* axisColourCube = nullptr;      // the axis colour cube
    nDraw::Texture* cubeFaceOrigins = nullptr;     // the cube face origins
    nDraw::Texture* cubeFaceTexelCoords = nullptr; // the cube face texel coordinates
};

// Game thread. No reference is taken on the textures.
SceneSystemTextures sceneSystemTexturesStandIn();
// Game thread, between frames: the textures later bindings read until the next call.
void setSceneSystemTexturesStandIn(const SceneSystemTextures& textures);
