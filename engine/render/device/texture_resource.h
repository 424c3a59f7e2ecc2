#pragma once

// Resources that put a GPU texture behind a file: "tex" texture files, "rtex" render-target
// descriptions and "stex" scene render-pass sets.

#include "engine/app/resource/resource.h"
#include "engine/render/device/gpu_texture.h"

namespace nDraw {
class Scene;
}

// Whether a texture file's images can be uploaded in engine format `code`: it names a device format
// with storage (not 48 and above, not the unknown format 0) that is no depth format.
bool isTextureImageFormat(u32 code);
// A texture resource that did not load, and why: said once a path, however often it is asked for.
void reportTextureFailure(const char* path, const char* why);
// Whether a render target can be made in engine format `code`: an image format that is not
// compressed.
bool isRenderTargetFormat(u32 code);
// The largest side of a volume texture the devices make.
inline constexpr u32 kMaxVolumeExtent = 2048;

class rTexture : public cResource {
    DV_DECLARE_CLASS(rTexture)
public:
    rTexture();
    ~rTexture() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "tex"; }
    bool load(DvStream* stream) override;
    void unload() override;

    // Stores the pointer without touching a reference count: the caller has made or taken one.
    void setTexture(nDraw::Texture* texture) { mpTexture = texture; }
    // Null while nothing is loaded.
    nDraw::Texture* getTexture() const { return mpTexture; }
    // Sets the nominal size and its inverses (0 for a size of 0).
    void setTextureSize(u32 width, u32 height, u32 depth);

    f32 mCubeParams[27] = {};
    nDraw::Texture* mpTexture = nullptr; // one reference held
    f32 mInvWidth = 0.0f;
    f32 mInvHeight = 0.0f;
    u32 mTextureWidth = 0;
    u32 mTextureHeight = 0;
    u32 mTextureDepth = 0;
    u32 mLevelOffset = 0;

private:
    // The file's images onto the device; false with `why` saying what was wrong.
    bool loadImages(DvStream* stream, const char*& why);
};

class rSceneTexture : public rTexture {
    DV_DECLARE_CLASS(rSceneTexture)
public:
    rSceneTexture();
    ~rSceneTexture() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "stex"; }
    bool load(DvStream* stream) override;
    bool save(DvStream* stream) override;
    void unload() override;

    // Makes the scene pass set (releasing the previous one) and holds its result texture, the
    // post-process result of pass 20, with one reference. Needs the render system.
    void createScene(u32 width, u32 height, s32 hdr, s32 antiAlias, u32 attributes, u32 clearColor);
    // Null before createScene.
    nDraw::Scene* getScene() const { return mpScene; }

    s32 mHDR = 0;
    s32 mAntiAlias = 0;
    u32 mAttributes = 0; // bit 8: the size follows the screen size
    u32 mWidth = 1280;
    u32 mHeight = 720;
    f32 mWidthRate = 1.0f;
    f32 mHeightRate = 1.0f;
    u32 mClearColor = 0xFF000000u;
    nDraw::Scene* mpScene = nullptr; // one reference held
};
