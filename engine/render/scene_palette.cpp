#include "engine/render/scene_system.h"

// The matrix palette is being built on its own; until it lands these frame steps do nothing and
// no palette texture is made.

void sScene::createPaletteTextures() {}

void sScene::clearPaletteWriteMasks() {}

void sScene::beginPaletteFrame() {}

void sScene::endPaletteFrame() {}
