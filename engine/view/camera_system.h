#pragma once

// The camera system: eight viewports, each showing a camera unit in a rectangle of the screen or of
// a scene texture, with the current and previous frame's view and projection and the frustum planes
// culling code tests against. Moved once a frame on the game main thread after the units' late move;
// the render system asks it to draw the viewports and to clear what none of them covers.

#include "engine/app/shell/system.h"
#include "engine/core/math/math_types.h"

class cDraw;
class cResource;
class uCamera;
class rSceneTexture;
namespace nDraw {
class Scene;
}

class sCamera : public cSystem {
    DV_DECLARE_CLASS(sCamera)
public:
    static constexpr u32 kViewportNum = 8;

    // Region layouts (mMode).
    static constexpr u8 kModeWhole = 0;
    static constexpr u8 kModeUser = 1;
    static constexpr u8 kModeVirtual = 10;

    // Frustum planes: a point p is inside a plane when a x + b y + c z + d >= 0.
    enum Plane : u32 { kPlaneTop, kPlaneLeft, kPlaneBottom, kPlaneRight, kPlaneNear, kPlaneFar, kPlaneNum };

    class Viewport : public DvObject {
        DV_DECLARE_CLASS(Viewport)
    public:
        Viewport() = default;
        // Releases the scene texture.
        ~Viewport() override;
        Viewport(const Viewport&) = delete;
        Viewport& operator=(const Viewport&) = delete;

        void registerProperties(DvPropertyList* list) override;

        // Takes the screen rectangle from the render system and sets mRegion from mMode.
        void updateRegion();
        // Sets the context's view, projection and previous-view constants for drawing this viewport;
        // false when it is not visible.
        bool setupDraw(cDraw* draw);
        // The planes from the current matrices and the camera's near and far distances. Needs a camera.
        void updateFrustum();

        // The scene texture when mpSceneTexture holds one (null for the screen or another resource).
        rSceneTexture* getSceneTexture() const;
        // Releases the scene texture and keeps `texture` (adding a reference); null draws to the screen.
        void setSceneTexture(rSceneTexture* texture);

        uCamera* mpCamera = nullptr;
        uCamera* mpTestCamera = nullptr; // kept for tools
        cResource* mpSceneTexture = nullptr;
        bool mVisible = false;
        u8 mNo = 0;
        u8 mPriority = 0;
        u8 mMode = kModeWhole;
        u8 mDisplay = 0;
        Int4 mRegion{};
        Vector4 mPlane[kPlaneNum]{};
        Matrix44 mViewMatrix{};
        Matrix44 mProjectionMatrix{};
        Matrix44 mPrevViewMatrix{};
        Matrix44 mPrevProjectionMatrix{};
    };

    // The render system must exist: its screen size is the screen rectangle.
    sCamera();
    ~sCamera() override;

    void registerProperties(DvPropertyList* list) override;
    // Every viewport loses its camera, visibility, mode and scene texture; viewport 0 is visible.
    void reset() override;
    // Regions, aspects, matrices and frusta of the eight viewports. Game main thread.
    void move() override;
    // Draws every visible viewport of `display` into `draw`: the units through the unit manager,
    // inside a scene section of its scene texture or of `defaultScene`. Game main thread.
    virtual void drawViewports(cDraw* draw, nDraw::Scene* defaultScene, u32 display);
    // Clears with mBlankColor every part of `area` that no visible screen viewport covers.
    void clearViewports(cDraw* draw, const Int4& area);
    // Recomputes the frusta of the viewports showing `camera` (a live one). Any thread.
    void updateCameraNow(uCamera* camera);

    // False without a camera in viewport `index` (or for an index past the last).
    bool sphereInFrustum(u32 index, const f32 sphere[4]) const;
    bool boxInFrustum(u32 index, const Vector3& min, const Vector3& max) const;

    Viewport& getViewport(u32 index) { return mViewport[index]; }
    const Int4& getScreenRect() const { return mScreenRect; }

    f32 mPixelOffsetX = 0.0f; // sub-pixel shift of every projection when drawing
    f32 mPixelOffsetY = 0.0f;
    f32 mHistoryBlend = 0.0f; // above 0: drawing blends this far towards the previous matrices
    f32 mSceneParam = 0.0f;   // read by the scene system
    Viewport mViewport[kViewportNum];
    Int4 mScreenRect{};
    Int4 mVirtualRect{};
    u32 mBlankColor = 0xFF000000u; // bytes r, g, b, a
    u32 mBGColor = 0xFF404040u;    // bytes r, g, b, a, handed to the default scene as they are
    bool mPause = false;

    static sCamera* spInstance;

private:
    friend class Viewport;
    // Subtracts the visible screen viewports from `first` on from `piece` and clears what is left.
    void clearUncovered(cDraw* draw, const Int4& piece, u32 first);
};
