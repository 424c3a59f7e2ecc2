#pragma once

// The environment cube map: the scene seen from a point rendered into the six faces of a cube
// texture resource, with mip levels blurred more and more for glossy reflections. The work of one
// update may be spread over an interval of frames; the cube then rotates through three targets
// and the output blends the two most recent complete ones. The centre is a fixed point, a point
// carried by a parent unit, or the point the camera looks at.

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/core/classes/core_globals.h"
#include "engine/core/math/math_types.h"

class cDraw;
class rRenderTargetTexture;
class uCoord;
namespace nDraw {
class Texture;
class Scene;
} // namespace nDraw

class uEnvMap : public cUnit {
    DV_DECLARE_CLASS(uEnvMap)
public:
    static constexpr u32 kSourceCount = 3;
    static constexpr u32 kFaceCount = 6;
    static constexpr u16 kEnvironmentMode = 16; // draw-mode bit of the units the faces show
    static constexpr char kDefaultCubePath[] = "system\\texture\\PlEnvCube";

    // Every default; draw mode 1; the scene mode and the multi-adapter option as the render
    // system has them now. Creates no GPU object.
    uEnvMap();
    // Releases the scene, the cube and the five targets.
    ~uEnvMap() override;

    void registerProperties(DvPropertyList* list) override;
    // The default cube when none is set (one reference kept).
    void init() override;
    // Drops a parent that is no longer alive; a change of the multi-adapter option restarts the
    // schedule.
    void move() override;
    // The scene mode follows the render system's flag.
    void prepareDraw() override;
    // This frame's share of faces and blurred levels, then the blend of the last two cubes.
    void draw(cDraw* context) override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    // 0 becomes 1; a change restarts the schedule.
    void setUpdateInterval(u32 interval);
    u32 getUpdateInterval() const { return mUpdateInterval; }
    void setTimeSharedRendering(bool on);
    bool getTimeSharedRendering() const { return mTimeSharedRendering; }
    void setSceneEnable(bool on);
    bool getSceneEnable() const { return mSceneEnable; }
    // Takes a reference to the new cube before dropping the held one. A cube re-creates the five
    // targets at its size and level count and restarts the schedule; null keeps the old targets
    // and draws nothing.
    void setCubeMap(rRenderTargetTexture* cube);
    rRenderTargetTexture* getCubeMap() const { return mpCubeMap; }
    // Follows `parent` (a uCoord, else nothing) at joint mParentNo.
    void setParent(cUnit* parent);
    uCoord* getParent() const;

    // The effective interval and phase, counters and rotation from the current interval and the
    // multi-adapter option.
    void resetSchedule();
    // The scene configuration again at the cube's size while the scene mode is on.
    void rebuildScene();
    // mWorldCenter for the next cycle: the camera's target point, the parent's point or mCenterPos.
    void recenter(cDraw* context);
    // Face `face` of the current cycle's cube from mWorldCenter, level 0.
    void renderFace(cDraw* context, u32 face);
    // Level `level` of the current cube blurred from the level above with power `power`.
    void blurMip(cDraw* context, u32 level, f32 power);
    // Every face and level of the output, moved from the older complete cube toward the newer one.
    void blendSources(cDraw* context);
    // The cube the current cycle renders into: a source while the interval is above 1, else the
    // output's own texture.
    nDraw::Texture* cycleTarget() const;
    static bool multiAdapter();

    // ---- resources and targets (one reference each) ----
    rRenderTargetTexture* mpCubeMap = nullptr;
    nDraw::Texture* mpCubeMapSource[kSourceCount] = {};
    nDraw::Texture* mpCubeMapFace = nullptr; // shared "CubeMapFace"
    nDraw::Texture* mpCubeMapDepth = nullptr;
    nDraw::Scene* mpScene = nullptr;

    // ---- placement and views ----
    Vector3 mCenterPos{};
    Vector3 mWorldCenter{};
    f32 mNear = 1.0f;
    f32 mFar = 500000.0f;
    ColorRgba8 mBkColor{0, 0, 0, 255};
    u32 mMSAA = 2;           // kept for tools and scene data
    bool mFogEnable = false; // kept for tools and scene data
    bool mCameraTarget = true;
    f32 mCubicBlurPow = 4096.0f; // glossiness of level 1, halved with each further level
    UnitRef mpParent;
    u32 mParentNo = 0;

    // ---- schedule ----
    bool mTimeSharedRendering = false;
    bool mSLIMode = false;
    u32 mUpdateInterval = 1;
    u32 mEffectiveInterval = 1;
    u32 mPhase = 0;
    // Draws the multi-adapter mode still waits before a cycle may end; counted down every draw.
    u32 mSLICounter = 0;
    u32 mCycleCount = 0; // 0 .. 5: 6 wraps to 3, so the rotation keeps its order past the start
    u32 mFacesDone = 0;
    u32 mMipsDone = 0;
    bool mRecenterPending = true;
    bool mSceneEnable = false;

private:
    void releaseTargets();
};
