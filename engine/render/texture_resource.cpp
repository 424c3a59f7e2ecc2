/*
 * Gives texture resources their lifetime: unloading releases the GPU texture, then, in the scene
 * variant, the scene. Loading and saving return false here.
 */
#include "engine/render/texture_resource.h"

#include "engine/render/draw_scene.h"

DV_DEFINE_CLASS(rTexture)
DV_DEFINE_CLASS(rSceneTexture)

rTexture::rTexture() {
    mAttr = 0x1010;
}

rTexture::~rTexture() {
    // By now the derived part is gone, so the base unload is named outright. After rSceneTexture's
    // destructor this is a second call, and the cleared pointer makes it do nothing.
    rTexture::unload();
}

void rTexture::registerProperties(DvPropertyList* list) {
    cResource::registerProperties(list);
}

// The file reader comes with the loaders; until then a texture file loads nothing.
bool rTexture::load(DvStream*) {
    return false;
}

void rTexture::unload() {
    if (mpTexture) {
        mpTexture->release();
        mpTexture = nullptr;
    }
}

rSceneTexture::rSceneTexture() {
    mAttr = 18;
}

rSceneTexture::~rSceneTexture() {
    rSceneTexture::unload();
}

void rSceneTexture::registerProperties(DvPropertyList* list) {
    rTexture::registerProperties(list);
}

bool rSceneTexture::load(DvStream*) {
    return false;
}

bool rSceneTexture::save(DvStream*) {
    return false;
}

void rSceneTexture::unload() {
    rTexture::unload();
    if (mpScene) {
        mpScene->release();
        mpScene = nullptr;
    }
}

void rSceneTexture::createScene(u32, u32, s32, s32, u32, u32) {}
