#pragma once

// A render system at 640 x 480 with the game's shader package from the build's run data, a unit
// manager, the camera's viewport 0 and the scene system: frames recorded and executed on the
// software device. Plain 8-bit targets, so pictures compare byte for byte. Puts back the render
// frame it found.

#include "engine/app/resource/resource_manager.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_system.h"
#include "engine/view/camera_system.h"
#include "tests/support/scoped_current_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class ScenePixelTest : public testing::Test {
public:
    static constexpr u32 kScreenW = 640, kScreenH = 480;

protected:
    // `hdrMode` the render system's HDR mode (2: the half-float scene targets).
    explicit ScenePixelTest(u32 sceneAttributes = nDraw::Scene::kAttrHDRTargets,
                            bool gammaCorrectRead = false, u32 hdrMode = 2)
        : mCurrent(SCENE_RUNDATA), mSavedFrame(gRenderFrame.load()) {
        mRender = std::make_unique<sRender>();
        sRender& render = *mRender;
        render.mScreenSize = {kScreenW, kScreenH};
        render.mBackBufferSize = {kScreenW, kScreenH};
        render.mPresentRect = {0, 0, kScreenW, kScreenH};
        render.mGammaCorrectRead = gammaCorrectRead;
        render.mHDR = hdrMode;
        render.mSceneAttribute = sceneAttributes;
        render.mChangeFlags = sRender::kChangeSize;
        render.applyDisplayChanges();
        mResources = std::make_unique<sResource>();
        mShaders = std::make_unique<sShader2>(sShader2::kGamePackage, true);
        mUnits = std::make_unique<sUnit>(1, 64);
        mCamera = std::make_unique<sCamera>();
        mScene = std::make_unique<sScene>(sScene::kCapacity);
    }
    ~ScenePixelTest() override {
        mUnits->reset();
        for (nDraw::Texture* texture : mOwned)
            texture->release();
        mScene.reset();
        mCamera.reset();
        mUnits.reset();
        mShaders.reset();
        mResources.reset();
        mRender.reset();
        gRenderFrame.store(mSavedFrame);
    }

    void frame() {
        mUnits->move();
        mScene->move();
        mRender->beginFrame();
        mRender->move();
        mRender->present();
    }
    // Released after the units that draw with it.
    nDraw::Texture* own(nDraw::Texture* texture) {
        mOwned.push_back(texture);
        return texture;
    }
    // The 32-bit texels of level 0, row after row.
    static std::vector<u32> texelsOf(const nDraw::Texture* texture) {
        std::vector<u32> out;
        const port::gpu::Texture* device = texture != nullptr ? texture->texture2D() : nullptr;
        if (device == nullptr)
            return out;
        for (u32 y = 0; y < texture->getHeight(); ++y)
            for (u32 x = 0; x < texture->getWidth(); ++x)
                out.push_back(device->pixel(0, x, y));
        return out;
    }

    ScopedCurrentFolder mCurrent;
    u32 mSavedFrame;
    std::unique_ptr<sRender> mRender;
    std::unique_ptr<sResource> mResources;
    std::unique_ptr<sShader2> mShaders;
    std::unique_ptr<sUnit> mUnits;
    std::unique_ptr<sCamera> mCamera;
    std::unique_ptr<sScene> mScene;
    std::vector<nDraw::Texture*> mOwned;
};

// A unit that draws into the scene's colour target of `pass`, ahead of that pass's filters.
class PassTargetSeed : public cUnit {
public:
    explicit PassTargetSeed(u32 pass) : mPass(pass) {
        setDrawMode(1);
        setDrawView(1u);
    }
    void draw(cDraw* draw) override {
        nDraw::Scene* scene = draw->mpScene;
        if (draw->mDrawMode != 0 || scene == nullptr)
            return;
        nDraw::RenderTargetView* target = scene->getRenderTarget(mPass, 0);
        if (target == nullptr)
            return;
        draw->pushState(false);
        draw->setPass(mPass, false);
        draw->setSortPriority(0);
        draw->setRenderTarget(target, nullptr, 0);
        fill(draw);
        draw->popState(false);
    }

protected:
    // Draws with the target, pass and priority set; the state is put back after it.
    virtual void fill(cDraw* draw) = 0;

private:
    u32 mPass;
};
