#pragma once

// The dual-paraboloid environment map: every draw renders the scene from a point into an upper and
// a lower paraboloid map, builds their mip chains and turns the pair into every level of every face
// of a cube texture resource. Cheaper than the cube map's six views. The centre is a fixed point, a
// point carried by a parent unit, or the target point of a camera.

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/core/math/math_types.h"

class cDraw;
class rRenderTargetTexture;
class uCamera;
class uCoord;
namespace nDraw {
class Texture;
class Scene;
} // namespace nDraw

class uDPEnvMap : public cUnit {
    DV_DECLARE_CLASS(uDPEnvMap)
public:
    static constexpr u16 kEnvironmentMode = 16; // draw-mode bit of the units the maps show
    static constexpr char kDefaultCubePath[] = "system\\texture\\PlEnvCube";

    // Every default; draw mode 1. Creates no GPU object.
    uDPEnvMap();
    // Releases the scene, the cube and the four targets.
    ~uDPEnvMap() override;

    void registerProperties(DvPropertyList* list) override;
    // The four targets; the default cube when none is set (one reference kept) and its scene.
    void init() override;
    // mWorldCenter from the parent (a dead one is dropped), else the camera's target, else
    // mCenterPos.
    void move() override;
    // The scene mode follows the render system's flag.
    void prepareDraw() override;
    // Both paraboloid maps and the whole cube; nothing without a cube.
    void draw(cDraw* context) override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    // Takes a reference to the new cube before dropping the held one; the targets stay.
    void setCubeMap(rRenderTargetTexture* cube);
    rRenderTargetTexture* getCubeMap() const { return mpCubeMap; }
    // A new size re-creates the four targets and the scene.
    void setParaboloidMapSize(u32 size);
    u32 getParaboloidMapSize() const { return mParaboloidMapSize; }
    void setSceneEnable(bool on);
    bool getSceneEnable() const { return mSceneEnable; }
    // Follows a uCoord (anything else clears) / a camera.
    void setParent(cUnit* parent);
    uCoord* getParent() const;
    void setCamera(cUnit* camera);
    uCamera* getCamera() const;

    // Releases the held targets and makes "PB0", "PB1", "DepthStencil" and "Temp Map" at the size.
    void createTargets();
    void rebuildScene();
    // The scene along `direction` from mWorldCenter into `target`, then its mip chain.
    void renderParaboloid(cDraw* context, nDraw::Texture* target, const Vector3& direction);
    // Every level of every face of the cube from the two maps.
    void convertToCube(cDraw* context);

    rRenderTargetTexture* mpCubeMap = nullptr;   // one reference
    nDraw::Texture* mpParaboloidMap[2] = {};     // upper, lower; one reference each
    nDraw::Texture* mpParaboloidTemp = nullptr;  // one reference
    nDraw::Texture* mpParaboloidDepth = nullptr; // one reference
    nDraw::Scene* mpScene = nullptr;             // one reference
    Vector3 mCenterPos{};
    Vector3 mWorldCenter{};
    UnitRef mpCamera;
    f32 mNear = 1.0f;
    f32 mFar = 500000.0f;
    u32 mMSAA = 0;           // kept for tools and scene data
    bool mFogEnable = false; // kept for tools and scene data
    UnitRef mpParent;
    u32 mParentNo = 0;
    u32 mParaboloidMapSize = 256;
    bool mSceneEnable = false;

private:
    void releaseTargets();
};
