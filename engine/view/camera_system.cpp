/*
 * Turns the cameras held by the viewports into regions, matrices and frustum planes, and draws the
 * units through them. Each move() takes a viewport through region, camera aspect, history, new
 * matrices and planes, in that order. Drawing comes later: drawViewports() calls setupDraw(),
 * which refreshes the region and derives blended and shifted matrices as local copies, so the
 * stored ones stay exact. The culling tests read whatever planes updateFrustum() left last.
 * Viewports reach the shared screen rectangle and drawing offsets through spInstance.
 */
#include "engine/view/camera_system.h"

#include "engine/app/input/vibration.h"
#include "engine/app/resource/resource.h"
#include "engine/app/shell/display_hooks.h"
#include "engine/app/shell/main_services.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/rect_subtract.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_system.h"
#include "engine/view/system_hooks.h"

DV_DEFINE_CLASS(sCamera)
DV_DEFINE_CLASS(sCamera::Viewport)

sCamera* sCamera::spInstance = nullptr;

namespace {

constexpr u32 kCameraSystemGroup = PropertyAttribute::Transient;
// Three 4x4 matrices of 16 floats: setupDraw() puts view times projection at 0, the view at 16 and
// the projection at 32.
constexpr u32 kPreviousViewFloats = 48;
constexpr f32 kByteToUnit = 0.003921569f; // 1 / 255
constexpr u32 kClearColourTargets = 0x0F;

s32 rectWidth(const Int4& r) {
    return r.right - r.left;
}
s32 rectHeight(const Int4& r) {
    return r.bottom - r.top;
}

// Doubles the edges, not just the size, so a rectangle stays put only when it starts at the
// origin: {0, 0, 1280, 720} becomes {0, 0, 2560, 1440}.
Int4 doubledRect(const Int4& r) {
    return {r.left * 2, r.top * 2, r.right * 2, r.bottom * 2};
}

// Vectors are rows here and translation sits in row 3, so the first three entries of a view column
// are a camera axis in world space.
Vector3 viewColumn(const Matrix44& m, u32 column) {
    return {m.m[0][column], m.m[1][column], m.m[2][column], 0.0f};
}

// The plane through `point` with `normal` (normalised unless too short).
Vector4 planeThrough(const Vector3& normal, const Vector3& point) {
    // Taking d as -dot(n, point) puts the point itself at distance zero: normal (0, 0, 2) through
    // (0, 0, 5) gives (0, 0, 1, -5).
    const Vector3 n = normalised(normal);
    return {n.x, n.y, n.z, -dot(n, point)};
}

// Signed distance, positive on the side the normal points to. It is in world units as long as the
// normal has unit length.
f32 planeDistance(const Vector4& plane, f32 x, f32 y, f32 z) {
    return plane.x * x + plane.y * y + plane.z * z + plane.w;
}

// Mixes entry by entry: b = 0 gives the current matrix and b = 1 the previous one. With b = 0.25,
// entries 2 and 6 give 1.5 + 1.5 = 3.
Matrix44 blendMatrices(const Matrix44& current, const Matrix44& previous, f32 b) {
    Matrix44 out;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            out.m[r][c] = (1.0f - b) * current.m[r][c] + b * previous.m[r][c];
    return out;
}

void writeMatrix(f32* out, const Matrix44& m) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            out[r * 4 + c] = m.m[r][c];
}

} // namespace

// ---- sCamera::Viewport ----

sCamera::Viewport::~Viewport() {
    setSceneTexture(nullptr);
}

// mRegion is listed, but updateRegion() writes over it in modes 0 and 2 to 9, so an edited region
// lasts only in the other modes.
void sCamera::Viewport::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mNo", PT::U8, PropertyAttribute::Transient, &mNo));
    list->append(DvProperty::makeStructural(this, PT::Group, "Scene", kCameraSystemGroup));
    list->append(DvProperty(this, "mVisible", PT::Bool, 0, &mVisible));
    list->append(DvProperty(this, "mDisplay", PT::U8, 0, &mDisplay));
    list->append(DvProperty(this, "mPriority", PT::U8, 0, &mPriority));
    list->append(DvProperty(this, "mMode", PT::U8, 0, &mMode));
    list->append(DvProperty(this, "mRegion", PT::Rect, 0, &mRegion));
    list->append(DvProperty(this, "mpCamera", PT::ClassRef, PropertyAttribute::ReferenceOnly, &mpCamera));
    list->append(DvProperty(this, "mpSceneTexture", "resource", &mpSceneTexture));
    list->append(DvProperty::makeStructural(this, PT::Group, "Debug", kCameraSystemGroup));
    list->append(
        DvProperty(this, "mpTestCamera", PT::ClassRef, PropertyAttribute::ReferenceOnly, &mpTestCamera));
}

// Null can mean that nothing is set or that the resource is of another kind. Callers that must
// tell these apart test mpSceneTexture itself.
rSceneTexture* sCamera::Viewport::getSceneTexture() const {
    return dynamic_cast<rSceneTexture*>(mpSceneTexture);
}

void sCamera::Viewport::setSceneTexture(rSceneTexture* texture) {
    // The new reference is taken before the old one is released, so setting the same texture again
    // cannot drop its last reference in between.
    if (texture)
        cResource::addRef(texture);
    if (mpSceneTexture)
        cResource::release(mpSceneTexture);
    mpSceneTexture = texture;
}

void sCamera::Viewport::updateRegion() {
    sCamera* system = sCamera::spInstance;
    if (!system)
        return;
    // The refreshed rectangle belongs to the system, so one viewport's update serves the others
    // too. A screen reported with a zero side leaves the last good rectangle in place.
    if (DisplayHooks* display = displayHooks()) {
        const Int2 screen = display->screenSize();
        if (screen.x != 0 && screen.y != 0)
            system->mScreenRect = {0, 0, screen.x, screen.y};
    }

    // A scene texture replaces the screen as the area to divide. A resource of another kind, or a
    // scene without a texture, gives an empty area instead of falling back to the screen.
    Int4 base = system->mScreenRect;
    if (mpSceneTexture) {
        const rSceneTexture* scene = getSceneTexture();
        const nDraw::Texture* texture = scene ? scene->getTexture() : nullptr;
        base = {0, 0, texture ? static_cast<s32>(texture->getWidth()) : 0,
                texture ? static_cast<s32>(texture->getHeight()) : 0};
    }
    // Neighbouring layouts share this midpoint, so an odd size leaves neither gap nor overlap: a
    // width of 1281 splits at 640 into 640 and 641 pixels.
    const s32 cx = (base.left + base.right) / 2;
    const s32 cy = (base.top + base.bottom) / 2;
    switch (mMode) {
    case 0:
        mRegion = base;
        break;
    // 2 and 3 are the top and bottom halves, 4 and 5 the left and right halves, and 6 to 9 the
    // quarters in the order top left, bottom left, top right, bottom right.
    case 2:
        mRegion = {base.left, base.top, base.right, cy};
        break;
    case 3:
        mRegion = {base.left, cy, base.right, base.bottom};
        break;
    case 4:
        mRegion = {base.left, base.top, cx, base.bottom};
        break;
    case 5:
        mRegion = {cx, base.top, base.right, base.bottom};
        break;
    case 6:
        mRegion = {base.left, base.top, cx, cy};
        break;
    case 7:
        mRegion = {base.left, cy, cx, base.bottom};
        break;
    case 8:
        mRegion = {cx, base.top, base.right, cy};
        break;
    case 9:
        mRegion = {cx, cy, base.right, base.bottom};
        break;
    default: // 1, 10 and above: the region as set
        break;
    }
}

void sCamera::Viewport::updateFrustum() {
    const uCamera* camera = mpCamera;
    const Matrix44& v = mViewMatrix;
    const Matrix44& p = mProjectionMatrix;
    const f32 n = camera->mNearPlane;
    const f32 f = camera->mFarPlane;

    const Vector3 eye = uCamera::eyeFromView(v);
    const Vector3 x = viewColumn(v, 0);
    const Vector3 y = viewColumn(v, 1);
    // The camera looks along its negative z axis, hence the sign.
    const Vector3 forward = scale(viewColumn(v, 2), -1.0f);

    const Vector3 centre = add(eye, scale(forward, n));
    // Dividing the near distance by the projection's scale gives half the near rectangle's size:
    // near 0.1 with a vertical scale of 2 gives a half height of 0.05.
    const Vector3 hx = scale(x, n / p.m[0][0]);
    const Vector3 hy = scale(y, n / p.m[1][1]);
    // The near corners relative to the eye.
    const Vector3 tl = sub(add(sub(centre, hx), hy), eye);
    const Vector3 tr = sub(add(add(centre, hx), hy), eye);
    const Vector3 bl = sub(sub(sub(centre, hx), hy), eye);
    const Vector3 br = sub(sub(add(centre, hx), hy), eye);

    // The side planes pass through the eye, which is why the corners are taken relative to it. The
    // order of the two corners in each product turns the normal inwards; swapping them would make
    // the culling tests reject what is visible.
    mPlane[kPlaneTop] = planeThrough(cross(tl, tr), eye);
    mPlane[kPlaneLeft] = planeThrough(cross(bl, tl), eye);
    mPlane[kPlaneBottom] = planeThrough(cross(br, bl), eye);
    mPlane[kPlaneRight] = planeThrough(cross(tr, br), eye);
    mPlane[kPlaneNear] = planeThrough(forward, centre);
    // Faces back towards the eye, so a point between near and far has a positive distance to both
    // planes.
    mPlane[kPlaneFar] = planeThrough(scale(forward, -1.0f), add(eye, scale(forward, f)));
}

bool sCamera::Viewport::setupDraw(cDraw* draw) {
    sCamera* system = sCamera::spInstance;
    if (!mVisible || !system)
        return false;
    updateRegion();
    // A virtual viewport draws over the whole screen rectangle, because move() has already
    // narrowed its projection to the share that mRegion marks.
    const Int4 rect = mMode == kModeVirtual ? system->mScreenRect : mRegion;

    const f32 b = system->mHistoryBlend;
    Matrix44 view = mViewMatrix;
    Matrix44 projection = mProjectionMatrix;
    // Works on the copies: culling and the next frame's history need the matrices as move() left
    // them.
    if (b > 0.0f) {
        view = blendMatrices(mViewMatrix, mPrevViewMatrix, b);
        projection = blendMatrices(mProjectionMatrix, mPrevProjectionMatrix, b);
    }

    Matrix44 jitter = identityMatrix();
    const s32 width = rectWidth(rect);
    const s32 height = rectHeight(rect);
    // Clip space is 2 units wide, so an offset in pixels becomes 2 * offset / width: half a pixel
    // on 1920 is 1 / 1920. Row 3 is multiplied by w, which keeps the shift equal at any depth. An
    // empty rectangle gets no shift, which avoids a division by zero.
    jitter.m[3][0] = width != 0 ? 2.0f * system->mPixelOffsetX / static_cast<f32>(width) : 0.0f;
    jitter.m[3][1] = height != 0 ? 2.0f * system->mPixelOffsetY / static_cast<f32>(height) : 0.0f;
    projection = multiply(projection, jitter);

    const f32 distance = mpCamera ? length(sub(mpCamera->mCameraPos, mpCamera->mTargetPos)) : 100.0f;
    const s32 viewport[4] = {rect.left, rect.top, rect.right, rect.bottom};
    draw->setViewProjection(&view, &projection, viewport, distance);
    if (sScene* scene = sScene::spInstance)
        scene->setupView(draw);

    // The block is filled only when it has room for the three matrices, since writeMatrix() does
    // not check its target. The previous matrices go in without the blend or the pixel shift.
    if (draw->blockWords(DrawParam::kPreviousView) >= kPreviousViewFloats) {
        if (f32* block = draw->allocConstants(DrawParam::kPreviousView)) {
            writeMatrix(block, multiply(mPrevViewMatrix, mPrevProjectionMatrix));
            writeMatrix(block + 16, mPrevViewMatrix);
            writeMatrix(block + 32, mPrevProjectionMatrix);
        }
    }
    return true;
}

// ---- sCamera ----

sCamera::sCamera() {
    spInstance = this;
    installViewSystemHooks();
    for (u32 i = 0; i < kViewportNum; ++i) {
        mViewport[i].mNo = static_cast<u8>(i);
        // Priorities run against the index: viewport 0 gets 7 and viewport 7 gets 0. reset()
        // restores the same order.
        mViewport[i].mPriority = static_cast<u8>(7 - i);
    }
    mViewport[0].mVisible = true;
    if (DisplayHooks* display = displayHooks()) {
        const Int2 screen = display->screenSize();
        mScreenRect = {0, 0, screen.x, screen.y};
    }
    // updateRegion() does not follow this rectangle when the screen size changes. Without display
    // hooks it starts out empty, and move() then leaves virtual viewports with the plain
    // projection.
    mVirtualRect = doubledRect(mScreenRect);
}

sCamera::~sCamera() {
    // A newer system may have taken over the pointer in its constructor, so it is cleared only
    // while it still names this one.
    if (spInstance == this)
        spInstance = nullptr;
    for (Viewport& viewport : mViewport)
        viewport.setSceneTexture(nullptr);
}

void sCamera::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cSystem::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "Viewport", kCameraSystemGroup));
    list->append(
        DvProperty(this, "mViewport", PT::Class, PropertyAttribute::Array, &mViewport[0], kViewportNum));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", kCameraSystemGroup));
    list->append(DvProperty::makeStructural(this, PT::Group, "ClearColor", kCameraSystemGroup));
    list->append(DvProperty(this, "mBGColor", PT::Color, 0, &mBGColor));
    list->append(DvProperty(this, "mBlankColor", PT::Color, 0, &mBlankColor));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", kCameraSystemGroup));
    list->append(DvProperty(this, "mVirtualRect", PT::Rect, 0, &mVirtualRect));
    list->append(DvProperty(this, "mPause", PT::Bool, 0, &mPause));
}

// What is not assigned here survives a reset, among it mDisplay, mpTestCamera, mPause,
// mVirtualRect, the pixel offsets and the history blend.
void sCamera::reset() {
    for (u32 i = 0; i < kViewportNum; ++i) {
        Viewport& viewport = mViewport[i];
        viewport.mpCamera = nullptr;
        viewport.mVisible = false;
        viewport.mMode = kModeWhole;
        viewport.setSceneTexture(nullptr);
        viewport.mPriority = static_cast<u8>(7 - i);
    }
    mViewport[0].mVisible = true;
    mBGColor = 0xFF404040u;
    mBlankColor = 0xFF000000u;
}

void sCamera::move() {
    // Freezing stops only the history below. Regions, aspects, matrices and planes are still
    // computed, so a camera moved during a pause shows at once.
    const bool frozen = mainServices().isMoveStopped() || mPause;
    for (u32 i = 0; i < kViewportNum; ++i) {
        Viewport& viewport = mViewport[i];
        viewport.updateRegion();
        uCamera* camera = viewport.mpCamera;

        if (camera) {
            // The aspect is stored in the camera before its projection is asked for below. A
            // camera shown in two viewports gets it anew for each and keeps the one of the last.
            const Int4& shape = viewport.mMode == kModeVirtual ? mVirtualRect : viewport.mRegion;
            const s32 height = rectHeight(shape);
            // A region without height keeps a square aspect rather than dividing by zero.
            camera->mAspect =
                height != 0 ? static_cast<f32>(rectWidth(shape)) / static_cast<f32>(height) : 1.0f;
        }
        // Must come before the new matrices are written, or both sets would be equal. While
        // frozen, the previous set stays that of the last moved frame.
        if (!frozen) {
            viewport.mPrevViewMatrix = viewport.mViewMatrix;
            viewport.mPrevProjectionMatrix = viewport.mProjectionMatrix;
        }
        // The planes keep their old values here, which does no harm because the culling tests
        // answer false for a viewport without a camera.
        if (!camera) {
            viewport.mViewMatrix = identityMatrix();
            viewport.mProjectionMatrix = identityMatrix();
            continue;
        }

        // A viewport the vibration system shakes shows the shaken view.
        if (sVibration* vibration = sVibration::spInstance; vibration && vibration->isCameraActive(i))
            vibration->getCameraViewMatrix(viewport.mViewMatrix, i, camera);
        else
            camera->getViewMatrix(viewport.mViewMatrix);
        camera->getProjectionMatrix(viewport.mProjectionMatrix);
        if (viewport.mMode == kModeVirtual) {
            const Int4& region = viewport.mRegion;
            const f32 vw = static_cast<f32>(rectWidth(mVirtualRect));
            const f32 vh = static_cast<f32>(rectHeight(mVirtualRect));
            const f32 rw = static_cast<f32>(rectWidth(region));
            const f32 rh = static_cast<f32>(rectHeight(region));
            // An empty virtual rectangle or region shows the camera's view unchanged.
            if (vw != 0.0f && vh != 0.0f && rw != 0.0f && rh != 0.0f) {
                // Enlarges the picture until the region's share of the virtual rectangle fills
                // clip space: a region 1280 wide in a rectangle of 2560 gives 2.
                const f32 sx = vw / rw;
                const f32 sy = vh / rh;
                Matrix44 share = identityMatrix();
                share.m[0][0] = sx;
                share.m[1][1] = sy;
                // Moves the region's left edge to -1. With a rectangle 2560 wide and a region from
                // 1280 to 2560 the scale is 2 and the shift -1, so clip x 0 goes to -1 and 1 stays
                // at 1. The next line does the same for the top edge and +1, as y points up.
                share.m[3][0] = 2.0f * sx * (0.5f - static_cast<f32>(region.left) / vw) - 1.0f;
                share.m[3][1] = 1.0f - 2.0f * sy * (0.5f - static_cast<f32>(region.top) / vh);
                viewport.mProjectionMatrix = multiply(viewport.mProjectionMatrix, share);
            }
        }
        if (camera->isAlive()) {
            viewport.updateFrustum();
        } else {
            // The camera is dropped after its matrices were taken, so the viewport shows it for
            // this frame and turns to identity on the next move(). The lock guards the pointer
            // against updateCameraNow(), which compares it from other threads.
            cSystemLock guard(*this);
            viewport.mpCamera = nullptr;
        }
    }
}

// Uses the view and projection that move() stored; only the near and far distances are read afresh
// from the camera. A new camera position therefore reaches the planes with the next move().
void sCamera::updateCameraNow(uCamera* camera) {
    if (!camera || !camera->isAlive())
        return;
    cSystemLock guard(*this);
    for (Viewport& viewport : mViewport)
        if (viewport.mpCamera == camera)
            viewport.updateFrustum();
}

bool sCamera::sphereInFrustum(u32 index, const f32 sphere[4]) const {
    if (index >= kViewportNum || !mViewport[index].mpCamera)
        return false;
    // The sphere is a centre and a radius, and is out once it lies wholly behind one plane. With
    // radius 2, distance -2 still counts as inside and -2.5 does not. One outside near a corner
    // may pass, as the planes are tested one at a time.
    for (const Vector4& plane : mViewport[index].mPlane)
        if (planeDistance(plane, sphere[0], sphere[1], sphere[2]) < -sphere[3])
            return false;
    return true;
}

bool sCamera::boxInFrustum(u32 index, const Vector3& min, const Vector3& max) const {
    if (index >= kViewportNum || !mViewport[index].mpCamera)
        return false;
    // Centre and half size; min must not exceed max, or the reach below comes out too small.
    const Vector3 c = scale(add(min, max), 0.5f);
    const Vector3 h = sub(max, c);
    for (const Vector4& plane : mViewport[index].mPlane) {
        // How far the box extends along the plane's normal: half sizes (1, 2, 0) against normal
        // (0.6, 0.8, 0) reach 0.6 + 1.6 = 2.2, so the box is out when its centre is more than 2.2
        // behind.
        const f32 reach = std::fabs(plane.x) * h.x + std::fabs(plane.y) * h.y + std::fabs(plane.z) * h.z;
        if (planeDistance(plane, c.x, c.y, c.z) + reach < 0.0f)
            return false;
    }
    return true;
}

void sCamera::drawViewports(cDraw* draw, nDraw::Scene* defaultScene, u32 display) {
    // The background colour reaches only the default scene; the scene of a scene texture keeps its
    // own.
    if (defaultScene)
        defaultScene->mClearColor = mBGColor;
    for (u32 i = 0; i < kViewportNum; ++i) {
        Viewport& viewport = mViewport[i];
        if (!viewport.mVisible || viewport.mDisplay != display)
            continue;
        draw->setPass(0, false);
        draw->setSortPriority(static_cast<u32>(viewport.mPriority));
        draw->mDrawMode = static_cast<u8>(i);
        // Leaves before beginScene(), so that a skipped viewport opens no section without an
        // endScene().
        if (!viewport.setupDraw(draw))
            continue;
        // Tests the resource and not the cast: a resource of another kind opens a section without
        // a scene rather than drawing over the screen.
        if (viewport.mpSceneTexture) {
            rSceneTexture* texture = viewport.getSceneTexture();
            draw->beginScene(texture ? texture->getScene() : nullptr, 1, viewport.mpSceneTexture->getPath());
        } else {
            draw->beginScene(defaultScene, 1, "Scene");
        }
        if (sUnit::mpInstance)
            sUnit::mpInstance->draw(draw);
        draw->endScene();
    }
}

void sCamera::clearViewports(cDraw* draw, const Int4& area) {
    clearUncovered(draw, area, 0);
}

// Depth first: each piece left by viewport k goes on to viewport k + 1 before the next piece, so at
// most four pieces a viewport are held at once however many the overlaps make in all (a flat list
// of the pieces after each viewport would need more than 32 entries for crossing viewports).
void sCamera::clearUncovered(cDraw* draw, const Int4& piece, u32 first) {
    if (rectWidth(piece) <= 0 || rectHeight(piece) <= 0)
        return;
    for (u32 i = first; i < kViewportNum; ++i) {
        const Viewport& viewport = mViewport[i];
        // A viewport that draws into a scene texture covers nothing on the screen.
        if (!viewport.mVisible || viewport.mpSceneTexture)
            continue;
        Int4 pieces[4];
        // A 1920x1080 piece against a viewport on its left half leaves {960, 0, 1920, 1080}, which
        // goes on to the later viewports. A fully covered piece leaves none and nothing is
        // cleared.
        const u32 count = subtractRect(piece, viewport.mRegion, pieces);
        for (u32 k = 0; k < count; ++k)
            clearUncovered(draw, pieces[k], i + 1);
        // The pieces were finished by the calls above. The clear below is reached only by a piece
        // that has no viewport left to test.
        return;
    }
    // Red is the lowest byte and alpha the highest, so 0xFF000000 becomes opaque black.
    const Vector4 colour{static_cast<f32>(mBlankColor & 0xFFu) * kByteToUnit,
                         static_cast<f32>((mBlankColor >> 8) & 0xFFu) * kByteToUnit,
                         static_cast<f32>((mBlankColor >> 16) & 0xFFu) * kByteToUnit,
                         static_cast<f32>(mBlankColor >> 24) * kByteToUnit};
    draw->setViewport(piece.left, piece.top, piece.right, piece.bottom);
    draw->clear(kClearColourTargets, &colour.x, 1.0f, 0);
}
