#pragma once

// uISC: every time it is drawn, renders chosen parts of up to five models into a 32x32 depth and
// normal target seen through an orthographic box camera. The box is the definition's "cam", carried
// by a joint of the camera target model; the parts are the primitives whose material number has
// its cluster bit set. With "Use Back" a second sub-pass captures the far side as well. A bound
// "isc" resource is kept up to date with the unit's definition. A soft body reads the result
// through ImageSpaceCapture.

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/core/math/math_types.h"
#include "engine/model/softbody/image_space_capture.h"
#include "engine/scene/environment/capture_box.h"

class cDraw;
class uModel;

namespace nDraw {
class Texture;
}

class uISC : public cUnit, public ImageSpaceCapture {
    DV_DECLARE_CLASS(uISC)
public:
    static constexpr u32 kDrawTargets = 5;
    static constexpr u32 kTextureSize = 32;

    // The definition as a reflected object: the unit's "mIsc".
    class ISC : public DvObject, public CaptureBox {
        DV_DECLARE_CLASS(ISC)
    public:
        void registerProperties(DvPropertyList* list) override;

        // The "AllOn" and "AllOff" buttons: every one of the 512 bits from the low byte of `value`.
        void setAllClusters(u32 value);
        // "ClustersDisp": bits 0-127 one by one.
        bool getClusterDisp(u32 n) const { return clusterBit(n); }
        void setClusterDisp(u8 value, u32 n) { setClusterBit(n, (value & 1u) != 0); }
        u32 getClusterCount() const { return kShownClusters; }
    };

    // Draw mode 1; no textures until init.
    uISC();
    // Releases both textures and the bound resource.
    ~uISC() override;

    void registerProperties(DvPropertyList* list) override;
    // Answers kImageSpaceCaptureQuery with the read interface.
    void* query(u32 what) override;
    // The two 32x32 textures; one that cannot be made stays null.
    void init() override;
    // Writes the definition into the bound resource.
    void move() override;
    // The capture (see image_space_capture_draw.cpp).
    void draw(cDraw* context) override;
    bool getBoundingSphere(f32*, f32*, f32*, f32*) override { return false; }

    // Releases the bound resource, then references `resource` (null for none) and takes its
    // definition. The same resource again is kept.
    void setResISC(rISC* resource);
    rISC* getResISC() const { return mpResISC; }

    // Units that are no uModel are refused (the reference is cleared).
    void setCamTargetUnit(cUnit* unit);
    void setDrawTargetUnit(u32 index, cUnit* unit);
    uModel* getCamTargetUnit() const;
    uModel* getDrawTargetUnit(u32 index) const;

    u32 getDrawTargetCount() const { return kDrawTargets; }
    // Set, a model, and in life state 1 or 2.
    bool isCamTargetAlive() const { return liveCamTarget() != nullptr; }
    bool isDrawTargetAlive(u32 index) const { return liveDrawTarget(index) != nullptr; }

    // ImageSpaceCapture: the values of the last draw.
    nDraw::Texture* getCaptureDepthNormal() const override { return mpTexDepthNorm; }
    const Matrix44& getCaptureViewProjection() const override { return mCaptureViewProj; }
    const Vector4& getCaptureDepthAxis() const override { return mCaptureDir; }

    ISC mIsc;
    nDraw::Texture* mpTexDepthNorm = nullptr; // one reference held
    nDraw::Texture* mpTexDepth = nullptr;     // one reference held
    Matrix44 mCaptureViewProj;
    Vector4 mCaptureDir{0.0f, 0.0f, 0.0f, 0.0f}; // far face centre to near face centre
    Matrix44 mModelViewProj;                     // the box as stored, in the target model's space
    Vector4 mModelDir{0.0f, 0.0f, 0.0f, 0.0f};
    rISC* mpResISC = nullptr; // one reference held
    UnitRef mpCamTargetUnit;
    UnitRef mpDrawTargetUnit[kDrawTargets];

private:
    uModel* liveCamTarget() const;
    uModel* liveDrawTarget(u32 index) const;
    // The camera target's world matrix of joint `joint`; its own matrix for -1 and for a joint
    // past its count.
    Matrix44 camTargetJointMatrix(s32 joint) const;
    void bindTargetTransform(cDraw* context, const uModel& target) const;
    // The primitive's layout and topology, and its skinned variant by vertex kind.
    void selectTechnique(cDraw* context, const uModel& target, u32 index) const;
    void drawTargets(cDraw* context) const;
};
