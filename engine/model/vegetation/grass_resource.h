#pragma once

// The grass resource's blade records: the bending force of a generated chain blade and the blade
// setting (material, share of a cluster's blades, shape and sway). The settings resource of the
// second-generation grass embeds eight settings. The "grs" resource itself is built on these.

#include "engine/core/classes/object.h"
#include "engine/core/math/curve_types.h"
#include "engine/core/math/math_types.h"

class DvStream;
class cResource;
class rTexture;

class rGrass {
public:
    // One bending force of a generated blade.
    class cChainGrass : public DvObject {
        DV_DECLARE_CLASS(cChainGrass)
    public:
        cChainGrass() = default;
        ~cChainGrass() override = default;
        void registerProperties(DvPropertyList* list) override;

        Vector3 mDirection{0.32f, 0.95f, 0.08f, 0.0f};
        f32 mPower = 24.0f;
        f32 mTheta = 0.1f; // twist per level, radians
    };

    // One kind of blade. Chain blades have three segments and eight vertices; the template holds
    // two sample blades (vertices 0-7 and 8-15) generated from the size and the two forces.
    class cSetting : public DvObject {
        DV_DECLARE_CLASS(cSetting)
    public:
        static constexpr u32 kTemplateVertices = 16;
        static constexpr u32 kVerticesPerBlade = 8;
        // The longest texture reference the reader takes: 259 characters and the NUL.
        static constexpr u32 kPathBufferSize = 260;
        // Bytes of the record before its three texture references.
        static constexpr u32 kFixedRecordSize = 848;

        cSetting();
        // Releases the three textures.
        ~cSetting() override;
        cSetting(const cSetting&) = delete;
        cSetting& operator=(const cSetting&) = delete;

        void registerProperties(DvPropertyList* list) override;
        // The record in order. False when the stream ends inside it or a texture reference is
        // refused (a path of kPathBufferSize bytes or more with its NUL): what was read whole is
        // kept, a refused or cut reference leaves that texture as it was.
        virtual bool read(DvStream* stream);
        // False when the stream takes fewer bytes than given.
        virtual bool write(DvStream* stream);

        // Regenerates mWeightStart, mWeightEnd, the template and the float colours.
        void rebuildBlade();

        f32 getScale() const { return mScale; }
        void setScale(f32 scale);
        f32 getAspect() const { return mAspect; }
        void setAspect(f32 aspect);

        rTexture* getAlbedoMap() const { return mpAlbedoMap; }
        rTexture* getMaskMap() const { return mpMaskMap; }
        rTexture* getNormalMap() const { return mpNormalMap; }
        // Takes a reference on the new texture, then lets the old one go. A resource flagged 0x8
        // stands for the texture of its path, which is held instead. Null only releases.
        void setAlbedoMap(rTexture* texture) { setTexture(mpAlbedoMap, texture); }
        void setMaskMap(rTexture* texture) { setTexture(mpMaskMap, texture); }
        void setNormalMap(rTexture* texture) { setTexture(mpNormalMap, texture); }

        // The instances of this type in a block channel range of `count` instances from `start`:
        // first = trunc(count x mBegin) + start, num = trunc(count x mWidth x density).
        struct TypeRange {
            u32 first;
            u32 num;
        };
        TypeRange typeRange(u32 count, u32 start, f32 density) const;

        f32 mRatio = 0.0f;                              // 0: the setting is not drawn
        Vector4 mBladePosition[kTemplateVertices] = {}; // w: sway weight
        Vector4 mBladeNormal[kTemplateVertices] = {};
        Vector4 mBladeWidthDir[kTemplateVertices] = {};
        Vector4 mBladeUV[2][kVerticesPerBlade] = {};
        // The tables as handed to the shader.
        Vector4* mpBladeTables[3] = {};
        HermiteCurve mWeightCurve{{0, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
        f32 mWeightStart = 0.0f;
        f32 mWeightEnd = 1.0f;
        cChainGrass mChainGrassParams[2];
        rTexture* mpAlbedoMap = nullptr;
        rTexture* mpMaskMap = nullptr;
        rTexture* mpNormalMap = nullptr;
        f32 mSpecularPower = 5.0f;
        f32 mTranslucent = 1.0f;
        f32 mScale = 100.0f; // half width of a blade
        f32 mAspect = 1.0f;  // blade height over width
        f32 mBegin = 0.0f;
        f32 mWidth = 0.0f;
        u32 mColorOne = 0x00FFFFFFu;
        u32 mColorTwo = 0x00FFFFFFu;
        f32 mAmplification = 100.0f;
        f32 mFrequency = 1.0f;
        f32 mWindPhase = 0.0f; // written each frame by the drawing unit
        f32 mWindBlend = 0.0f;
        Vector4 mColorOneF{1.0f, 1.0f, 1.0f, 1.0f};
        Vector4 mColorDiffF{0.0f, 0.0f, 0.0f, 0.0f};

    private:
        static void setTexture(rTexture*& slot, rTexture* texture);
    };
};
