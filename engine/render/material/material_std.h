#pragma once

// The standard material classes the material files name by class id. They select their own
// techniques; the standard family also draws lit surfaces of a deferred-lit scene once more, with
// the scene's light-accumulation targets bound, and the subsurface material renders a light mask,
// its distortion and its irradiance into textures of its own, blurs the irradiance in steps and
// hands the blurred textures and a normalised kernel to its main draw.

#include "engine/render/material/material.h"

namespace nDraw {

class Texture;

class MaterialConstant : public Material {
    DV_DECLARE_CLASS(MaterialConstant)
public:
    static constexpr u32 kTechnique = 0x56870A7E;
    MaterialConstant() : Material(kTechnique) {}
};

class MaterialStd : public Material {
    DV_DECLARE_CLASS(MaterialStd)
public:
    static constexpr u32 kTechnique = 0x25FCFA79;
    explicit MaterialStd(u32 technique = kTechnique) : Material(technique) {}

    s32 apply(cDraw* context, s32 pass) override;
    bool applyRepeat(cDraw* context, s32 repetition) override;
    // `count` + 1 (the lighting inputs bound) when the part is lit by the scene's deferred lighting,
    // else `count`.
    s32 addLightingRepeat(cDraw* context, s32 count);
};

class MaterialStdDM : public MaterialStd {
    DV_DECLARE_CLASS(MaterialStdDM)
public:
    static constexpr u32 kTechnique = 0xE73FAA81;
    MaterialStdDM() { mTechnique = kTechnique; }
};

class MaterialStdPN : public MaterialStd {
    DV_DECLARE_CLASS(MaterialStdPN)
public:
    static constexpr u32 kTechnique = 0x9F515A7F;
    MaterialStdPN() { mTechnique = kTechnique; }
};

class MaterialStdEst : public MaterialStd {
    DV_DECLARE_CLASS(MaterialStdEst)
public:
    static constexpr u32 kTechnique = 0xC111EA7C;
    MaterialStdEst() { mTechnique = kTechnique; }
};

class MaterialSSS : public Material {
    DV_DECLARE_CLASS(MaterialSSS)
public:
    static constexpr u32 kTechnique = 0xA48A5A7B;
    static constexpr u32 kSettingsBlock = 0x97D3127F; // word 3 step count, word 4 texture size
    static constexpr u32 kProfileSlot = 640;
    static constexpr u32 kMaxSteps = 6;
    static constexpr u32 kMaxSize = 4096;

    MaterialSSS();
    ~MaterialSSS() override;
    void registerProperties(DvPropertyList* list) override;

    // Animates, then rebuilds the textures when the settings block asks for another size or step
    // count (above six steps count as six). Not while the material is being recorded.
    void update(f32 step) override;
    s32 apply(cDraw* context, s32 pass) override;
    bool applyRepeat(cDraw* context, s32 repetition) override;
    void endRepeat(cDraw* context, s32 repetition) override;

    void releaseTargets();
    void createTargets();
    void blurFirst(cDraw* context, Texture* diffuse);
    void blurStep(cDraw* context, Texture* destination, Texture* source);

    Texture* diffuseTexture(u32 index) const { return index < kMaxSteps ? mpDiffuseTexture[index] : nullptr; }
    Texture* lightMaskTexture() const { return mpLightMaskTexture; }
    Texture* distortionTexture() const { return mpDistortionTexture; }
    u32 textureSize() const { return mTextureSize; }
    u32 stepCount() const { return mStepCount; }

private:
    Texture* mpDistortionTexture = nullptr;
    Texture* mpTempTexture = nullptr;
    Texture* mpDiffuseTexture[kMaxSteps] = {};
    Texture* mpLightMaskTexture = nullptr;
    u32 mTextureSize = 0;
    u32 mStepCount = 0;
    f32 mKernel[kMaxSteps][4] = {};
};

} // namespace nDraw
