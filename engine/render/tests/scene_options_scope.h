#pragma once

// The texture options the loader reads, set for a test through the scene system's instance (one
// of the test's own when there is none); the values, and the instance, are put back when it goes.

#include "engine/render/scene_system/scene_system.h"

#include <memory>

class SceneTextureOptionsScope {
public:
    SceneTextureOptionsScope(u32 detail, u32 mipLimit) {
        if (sScene::spInstance == nullptr)
            mOwn = std::make_unique<sScene>(8);
        mpScene = sScene::spInstance;
        mSavedDetail = mpScene->mTextureDetail;
        mSavedMipLimit = mpScene->mTextureMipLimit;
        set(detail, mipLimit);
    }
    ~SceneTextureOptionsScope() {
        mpScene->mTextureDetail = mSavedDetail;
        mpScene->mTextureMipLimit = mSavedMipLimit;
    }
    SceneTextureOptionsScope(const SceneTextureOptionsScope&) = delete;
    SceneTextureOptionsScope& operator=(const SceneTextureOptionsScope&) = delete;

    void set(u32 detail, u32 mipLimit) {
        mpScene->mTextureDetail = detail;
        mpScene->mTextureMipLimit = mipLimit;
    }

private:
    std::unique_ptr<sScene> mOwn;
    sScene* mpScene = nullptr;
    u32 mSavedDetail = 0;
    u32 mSavedMipLimit = 1;
};
