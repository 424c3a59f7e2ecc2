/*
 * Builds a lit floor with boxes and the units that work on images of it: a screen-space view from
 * above, two screen maps, a texture blend and a depth and normal capture. It then prints readbacks
 * that show what each of them did. start() makes the units, hands them to the unit manager and
 * keeps plain pointers to those it will question later. In each frame beginFrame() sets the blend
 * factor before the draws, and endFrame() reads counters and locked textures after them. The scene
 * owns only its texture references, its model kit and the scene copy; the units belong to the
 * manager once it has taken them.
 */
#include "tools/apprun/apprun_screen_views_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/model_unit.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/environment/image_space_capture_unit.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/reflection/screen_map.h"
#include "engine/scene/reflection/screen_space.h"
#include "engine/scene/reflection/texture_blend.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_lit_models.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Used for the solid sources, the blend target and the scene copy. viewsSolidTexture fills it from
// u32 texels and endFrame steps 4 bytes a texel, so a replacement must also be 4 bytes wide.
constexpr u32 kViewsFormatARGB8 = 39;
// The boxes and the floor draw in the main view (bit 0) and the one the screen-space view draws
// (its default mSceneView, bit 7).
constexpr u32 kViewsDrawViews = (1u << 0) | (1u << 7);

// The records of the primitive list `context` draws with, null without the primitive system.
const cPrimTagList* viewsPrimRecords(const cDraw* context) {
    // The mask keeps the low bits of the context index, which acts as a modulo only while
    // kListCount is a power of two.
    const cPrim* list =
        sPrimitive::spInstance != nullptr
            ? sPrimitive::spInstance->list(context->mContextIndex & (sPrimitive::kListCount - 1))
            : nullptr;
    return list != nullptr ? list->tagList() : nullptr;
}

// A screen-space view that counts the keys its draws recorded in the frame and the quads it added
// to its context's primitive list (its own group's records are gone again when it returns).
class ViewsCountedScreenSpace : public uScreenSpace {
public:
    // Brackets the base class's draw with two counts and adds the differences to the totals. Both
    // counts must be taken before the base call, since it advances them. A null context is still
    // passed on, but nothing is counted for it.
    void draw(cDraw* context) override {
        const u32 first = context != nullptr ? context->mTagNum : 0;
        const cPrimTagList* records = context != nullptr ? viewsPrimRecords(context) : nullptr;
        const u32 before = records != nullptr ? records->recordCount() : 0;
        uScreenSpace::draw(context);
        if (context != nullptr)
            mKeys += context->mTagNum - first;
        // Starting at the old count leaves out records that other units put in the same list
        // earlier. Only records whose mReserved equals the screen-space quad's vertex count are
        // taken as quads.
        for (u32 i = before; records != nullptr && i < records->recordCount(); ++i)
            mQuads += records->recordBase()[i].mReserved == kPrimScreenSpaceQuadVertices ? 1 : 0;
    }
    // Both totals add up over all draws of a frame until endFrame clears them.
    u32 mKeys = 0;
    u32 mQuads = 0;
};

// A texture of one colour, held by a resource of its own; null when the device refuses it.
rTexture* viewsSolidTexture(const char* path, u32 argb) {
    // The size_t keeps the product from being computed in 32 bits. The vector is gone when the
    // function returns, so the texture can use its data only during construction.
    std::vector<u32> texels(size_t{kViewsBlendSide} * kViewsBlendSide, argb);
    // Allocation is split from construction so that a null result can be turned into a null return
    // before any constructor runs.
    void* memory = nDraw::Texture::operator new(sizeof(nDraw::Texture), 16);
    if (memory == nullptr)
        return nullptr;
    auto* texture = new (memory) nDraw::Texture(kViewsBlendSide, kViewsBlendSide, 1, 1, kViewsFormatARGB8, 0,
                                                0, nullptr, texels.data());
    // The caller gets the resource with the reference it was created with; ~Parts gives it back.
    auto* resource = new rTexture();
    std::snprintf(resource->mPath, sizeof resource->mPath, "%s", path);
    resource->setTexture(texture);
    resource->setTextureSize(kViewsBlendSide, kViewsBlendSide, 1);
    return resource;
}

// A half float's value.
f32 viewsHalf(u16 h) {
    // Splits the 16 bits into 1 sign, 5 exponent and 10 mantissa bits.
    const u32 exponent = (h >> 10) & 0x1Fu, mantissa = h & 0x3FFu;
    const f32 sign = (h & 0x8000u) != 0 ? -1.0f : 1.0f;
    // Zero and the subnormals have no implied leading bit and count in steps of 2^-24.
    if (exponent == 0)
        return sign * std::ldexp(static_cast<f32>(mantissa), -24);
    if (exponent == 31)
        return mantissa == 0 ? sign * INFINITY : NAN;
    // The 0x400 restores the implied leading bit, and 25 is the exponent bias of 15 plus the 10
    // mantissa bits. For 0x3C00 the exponent is 15 and the mantissa 0, giving 1024 x 2^-10 = 1.
    return sign * std::ldexp(static_cast<f32>(mantissa | 0x400u), static_cast<s32>(exponent) - 25);
}

// A ramp from 0 to 1, both ends included, that starts again every kViewsBlendCycle frames. With a
// cycle of 5, frames 0 to 4 give 0, 0.25, 0.5, 0.75 and 1, and frame 5 gives 0 again. The cycle
// must be at least 2, or the divisor is zero.
f32 viewsFactor(u32 frame) {
    return static_cast<f32>(frame % kViewsBlendCycle) / static_cast<f32>(kViewsBlendCycle - 1);
}

} // namespace

// What the scene keeps between frames. The destructor body drops the three blend textures and
// skips null ones, so a Parts that start() abandons half filled can be destroyed too. The unit
// pointers are never deleted here.
struct ScreenViewsScene::Parts {
    ~Parts() {
        for (rTexture* texture : {source0, source1, static_cast<rTexture*>(blendTarget)})
            if (texture != nullptr)
                cResource::release(texture);
    }
    std::unique_ptr<LitModelKit> kit;
    effect_fixtures::HeldResource sceneCopy;
    rTexture* source0 = nullptr; // the scene's references
    rTexture* source1 = nullptr;
    rRenderTargetTexture* blendTarget = nullptr;
    // Owned by the unit manager.
    ViewsCountedScreenSpace* view = nullptr;
    // beginFrame writes this unit's factor, so the unit must still be alive then.
    uTextureBlend* blend = nullptr;
    uScreenMap* maps[2] = {};
    uISC* capture = nullptr;
    f32 drawnFactor = 0.0f; // the factor of the frame before
};

// Private work is done by then: start() passes in a Parts that is already complete.
ScreenViewsScene::ScreenViewsScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defined here because the unique_ptr needs the full definition of Parts to delete it.
ScreenViewsScene::~ScreenViewsScene() = default;

// Makes everything first, then hands the units over, and touches the viewport only once nothing
// can fail any more. Each early return destroys `parts`, which releases the textures held so far;
// units the manager has not taken must be deleted by hand.
std::unique_ptr<ScreenViewsScene> ScreenViewsScene::start(sUnit& units, sCamera& cameras, u32 line) {
    if (sRender::spInstance == nullptr) {
        std::fprintf(stderr, "apprun: screen-views: no render system\n");
        return nullptr;
    }
    const LitVertexFormats formats = litVertexFormats();
    // A negative format means none was found; it has to be caught before the cast to u32 below.
    if (formats.lit < 0) {
        std::fprintf(stderr, "apprun: screen-views: the shader package has no model position layout\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    parts->kit = LitModelKit::start("screen-views");
    if (parts->kit == nullptr)
        return nullptr;
    const u32 format = static_cast<u32>(formats.lit);
    const u32 technique = formats.litComplete ? 0u : ModelParam::kModelTechnique;

    // Owns every unit but the camera until the manager takes it, so each new unit must be pushed
    // here to be added, or deleted on failure.
    std::vector<cUnit*> made;
    // Set by addModel for the box named kViewsCaptureBox. That name must stay among
    // kViewsBoxNames, or the capture gets a null target.
    uModel* captured = nullptr;
    // Enters a box model under a path made from its name and puts a unit showing it at `at`. When
    // the model is refused it returns false and adds nothing to `made`.
    const auto addModel = [&](const char* name, const f32(&half)[3], u32 colour, const Vector3& at) {
        char path[64];
        std::snprintf(path, sizeof path, "apprun\\views_%s", name);
        const model_fixtures::LitMesh mesh = model_fixtures::litBox(half);
        rModel* model =
            parts->kit->enterModel(path, {{name, colour, false, 0u, 0.0f, true}},
                                   model_fixtures::litModelFile({{&mesh, 1, 0}}, {name}, format, technique));
        if (model == nullptr)
            return false;
        // The capture takes the green box, which it needs as a jointed model unit.
        uBaseModel* unit = std::strcmp(name, kViewsCaptureBox) == 0 ? static_cast<uBaseModel*>(new uModel())
                                                                    : new uCountedModel();
        unit->setModel(model);
        unit->mPos = at;
        if (unit->isKindOf(&uModel::sDTI))
            captured = static_cast<uModel*>(unit);
        made.push_back(unit);
        return true;
    };
    // With a half height of 5 and its centre at y = -5, the floor's top lies at y = 0. The boxes,
    // centred kViewsBoxHalf above that, stand on it.
    const f32 floorHalf[3] = {kViewsFloorHalf, 5.0f, kViewsFloorHalf};
    const f32 boxHalf[3] = {kViewsBoxHalf, kViewsBoxHalf, kViewsBoxHalf};
    bool models = addModel("floor", floorHalf, kViewsFloorColour, Vector3{0.0f, -5.0f, 0.0f, 0.0f});
    // Stops at the first refused model; the units made before it are deleted below.
    for (u32 b = 0; b < kViewsBoxCount && models; ++b)
        models = addModel(kViewsBoxNames[b], boxHalf, kViewsBoxColours[b],
                          Vector3{kViewsBoxX[b], kViewsBoxHalf, 0.0f, 0.0f});
    if (!models) {
        for (cUnit* unit : made)
            delete unit;
        return nullptr;
    }
    for (cUnit* unit : made)
        unit->setDrawView(kViewsDrawViews);

    auto* sun = new uInfiniteLight();
    sun->mDir = Vector4{0.3f, 1.0f, 0.6f, 0.0f};
    sun->mColor = Vector4{1.0f, 1.0f, 1.0f, 0.0f};
    // The light needs the same view bits as the models to reach them in both pictures.
    sun->setDrawView(kViewsDrawViews);
    made.push_back(sun);

    auto* view = new ViewsCountedScreenSpace();
    view->mCameraPos = Vector3{kViewsTopEye[0], kViewsTopEye[1], kViewsTopEye[2], 0.0f};
    view->mCameraTarget = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
    // The view looks down the y axis, so y cannot serve as up. With -z as up, +x runs to the right
    // of the picture, which the column computed in endFrame relies on.
    view->mCameraUp = Vector3{0.0f, 0.0f, -1.0f, 0.0f};
    view->mFOV = kViewsTopFov;
    view->mNearPlane = 10.0f;
    view->mFarPlane = 5000.0f;
    view->mClearColor = kViewsTopClear;
    view->setTextureSize(kViewsTopSizeIndex);
    // Its quad, a pixel a texel in the corner.
    const f32 quadRight = kViewsQuadLeft + static_cast<f32>(kViewsTopTarget);
    const f32 quadBottom = kViewsQuadTop + static_cast<f32>(kViewsTopTarget);
    // Left before right and top before bottom. endFrame reads points 0 and 3 as opposite corners,
    // so this order must be kept.
    const f32 corners[4][2] = {{kViewsQuadLeft, kViewsQuadTop},
                               {kViewsQuadLeft, quadBottom},
                               {quadRight, kViewsQuadTop},
                               {quadRight, quadBottom}};
    for (u32 i = 0; i < 4; ++i) {
        auto* point = static_cast<nPrim::PrimVertex*>(view->mPointTable.getAt(i));
        point->mPos.x = corners[i][0];
        point->mPos.y = corners[i][1];
        point->mColor = kViewsQuadColour;
    }
    // The quad goes to the main view only, not into the view that fills its own target.
    view->setDrawView(1u << 0);
    made.push_back(view);

    // The scene copy, entered under the screen maps' path before they take it.
    parts->sceneCopy = effect_fixtures::memoryRenderTargetTexture(uScreenMap::kTexturePath,
                                                                  kViewsSceneCopy[0], kViewsSceneCopy[1]);
    if (auto* copy = parts->sceneCopy.as<rRenderTargetTexture>())
        copy->createTarget(nDraw::Texture::kType2D, kViewsSceneCopy[0], kViewsSceneCopy[1], 1,
                           kViewsFormatARGB8, false);
    // Two maps, so that endFrame can check that both hold the one scene copy.
    for (uScreenMap*& map : parts->maps) {
        map = new uScreenMap();
        made.push_back(map);
    }

    parts->source0 = viewsSolidTexture("apprun\\views_source0", kViewsBlendSource0);
    parts->source1 = viewsSolidTexture("apprun\\views_source1", kViewsBlendSource1);
    parts->blendTarget = new rRenderTargetTexture();
    std::snprintf(parts->blendTarget->mPath, sizeof parts->blendTarget->mPath, "apprun\\views_blend");
    // Null sources are tested first, so the target is created only when both exist. On failure
    // ~Parts releases whichever of the three were made.
    if (parts->source0 == nullptr || parts->source1 == nullptr ||
        !parts->blendTarget->createTarget(nDraw::Texture::kType2D, kViewsBlendSide, kViewsBlendSide, 1,
                                          kViewsFormatARGB8, false)) {
        std::fprintf(stderr, "apprun: screen-views: the blend's textures could not be made\n");
        for (cUnit* unit : made)
            delete unit;
        return nullptr;
    }
    auto* blend = new uTextureBlend();
    // The unit takes a reference of each.
    blend->mpDestTex = parts->blendTarget;
    blend->mpSrcTex0 = parts->source0;
    blend->mpSrcTex1 = parts->source1;
    // These references are the unit's, on top of those Parts holds and releases itself. The casts
    // give the list a single element type.
    for (rTexture* texture : {static_cast<rTexture*>(parts->blendTarget), parts->source0, parts->source1})
        cResource::addRef(texture);
    // The first beginFrame saves this value as drawnFactor, so it must be set before any frame
    // runs.
    blend->mBlendFactor = viewsFactor(0);
    blend->setDrawView(1u << 0);
    made.push_back(blend);

    // The capture: a box about the green box, its camera looking along +z, every cluster drawn.
    auto* capture = new uISC();
    capture->mIsc.mCam.extent = Vector3{kViewsCaptureHalf, kViewsCaptureHalf, kViewsCaptureHalf, 0.0f};
    capture->mIsc.setAllClusterBits(true);
    capture->setCamTargetUnit(captured);
    capture->setDrawTargetUnit(0, captured);
    capture->setDrawView(1u << 0);
    made.push_back(capture);

    auto* camera = new uMotionCamera();
    camera->mCameraPos = Vector3{kViewsEye[0], kViewsEye[1], kViewsEye[2], 0.0f};
    camera->mTargetPos = Vector3{kViewsTarget[0], kViewsTarget[1], kViewsTarget[2], 0.0f};
    camera->mFov = kViewsFov;
    camera->mFarPlane = 100000.0f;

    // Units before i already belong to the manager when an add fails, so only those from i on are
    // deleted here.
    for (size_t i = 0; i < made.size(); ++i) {
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: screen-views: the unit manager took no more units\n");
            for (size_t k = i; k < made.size(); ++k)
                delete made[k];
            delete camera;
            return nullptr;
        }
    }
    // By now all other units are the manager's, so the camera alone is left to delete.
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: screen-views: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    parts->view = view;
    parts->blend = blend;
    parts->capture = capture;

    // Done last, so a failed start never leaves the viewport pointing at a deleted camera.
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u;
    return std::unique_ptr<ScreenViewsScene>(new ScreenViewsScene(std::move(parts)));
}

// Saves the old factor before overwriting it; swapping the two lines would lose it. In frame 1
// drawnFactor becomes the factor of frame 0, which is 0.
void ScreenViewsScene::beginFrame(u32 frame) {
    mParts->drawnFactor = mParts->blend->mBlendFactor;
    mParts->blend->mBlendFactor = viewsFactor(frame);
}

// Runs after the frame's draws. It prints in the first frame of every kViewsLineFrames and in the
// last one: with an interval of 30, in frames 1, 31, 61 and so on.
void ScreenViewsScene::endFrame(u32 frame, bool last) {
    Parts& p = *mParts;
    if (frame % kViewsLineFrames == 1 || last) {
        nDraw::Texture* target = p.view->mpColorTarget;
        std::printf("screen-views frame %u: uScreenSpace keys %u target %u x %u\n", frame, p.view->mKeys,
                    target != nullptr ? target->getWidth() : 0u,
                    target != nullptr ? target->getHeight() : 0u);
        const nPrim::PrimVertex* first = static_cast<const nPrim::PrimVertex*>(p.view->mPointTable.getAt(0));
        // Within this block `last` now names the vertex and hides the parameter, which has already
        // been tested.
        const nPrim::PrimVertex* last = static_cast<const nPrim::PrimVertex*>(p.view->mPointTable.getAt(3));
        // The corners come from the point table, which is filled whether or not the quad was
        // drawn. They are printed only when a quad was counted, and as zeros otherwise.
        const bool quad = p.view->mQuads > 0 && first != nullptr && last != nullptr;
        const u32 colour = quad ? last->mColor : 0u;
        std::printf(
            "screen-views frame %u: uScreenSpace quads %u at %.0f %.0f %.0f %.0f colour %u %u %u %u\n", frame,
            p.view->mQuads, quad ? first->mPos.x : 0.0f, quad ? first->mPos.y : 0.0f,
            quad ? last->mPos.x : 0.0f, quad ? last->mPos.y : 0.0f, colour & 0xFFu, (colour >> 8) & 0xFFu,
            (colour >> 16) & 0xFFu, colour >> 24);
        nDraw::LockedRect top;
        if (target != nullptr && target->lock(&top, 0, 0, nullptr) != nullptr && top.pointer != nullptr) {
            const u32 side = target->getWidth();
            // One pass more than there are boxes; the extra one reads the corner texel.
            for (u32 b = 0; b <= kViewsBoxCount; ++b) {
                // A box's top, or the corner, beyond the floor.
                const f32 span =
                    (kViewsTopEye[1] - 2.0f * kViewsBoxHalf) * std::tan(kViewsTopFov * 0.5f * 0.017453292f);
                // Projects the box's x to a texel column: span is half the width seen at the
                // height of the box tops, and 0.017453292 turns degrees into radians. With an eye
                // at 1100, a box half of 50 and a 90 degree view, span is 1000, so x = 500 in a
                // target 256 wide falls at about column 192.
                const u32 column =
                    b < kViewsBoxCount
                        ? static_cast<u32>((0.5f + 0.5f * kViewsBoxX[b] / span) * static_cast<f32>(side))
                        : 2u;
                // The boxes stand at z = 0, under the eye, and so on the middle row.
                const u32 row = b < kViewsBoxCount ? side / 2 : 2u;
                u32 word = 0;
                // Rows are stepped by the pitch, which may be larger than the width times 4.
                std::memcpy(&word, static_cast<const u8*>(top.pointer) + size_t{top.pitch} * row + 4 * column,
                            sizeof word);
                std::printf("screen-views frame %u: uScreenSpace texel %s at %u %u colour %u %u %u %u\n",
                            frame, b < kViewsBoxCount ? kViewsBoxNames[b] : "corner", column, row,
                            (word >> 16) & 0xFFu, (word >> 8) & 0xFFu, word & 0xFFu, word >> 24);
            }
            target->unlock(0);
        }
        // Stays 0 when there is no texture or the lock fails, so the line is printed either way.
        u32 texel = 0;
        if (nDraw::Texture* blended = p.blendTarget->getTexture()) {
            nDraw::LockedRect rect;
            if (blended->lock(&rect, 0, 0, nullptr) != nullptr && rect.pointer != nullptr) {
                const u8* row =
                    static_cast<const u8*>(rect.pointer) + size_t{rect.pitch} * (kViewsBlendSide / 2);
                // The centre texel stands for the whole image, since both sources are of one
                // colour.
                std::memcpy(&texel, row + 4 * (kViewsBlendSide / 2), sizeof texel);
                blended->unlock(0);
            }
        }
        // Pairs the texel with the factor saved by beginFrame, not the one set for this frame.
        std::printf("screen-views frame %u: uTextureBlend factor %.4f texel %u %u %u\n", frame, p.drawnFactor,
                    (texel >> 16) & 0xFFu, (texel >> 8) & 0xFFu, texel & 0xFFu);
        // The capture's depth and normal image: the texels its models covered (the clear is
        // (0, 1, 0, 0)).
        u32 covered = 0;
        if (nDraw::Texture* image = p.capture->mpTexDepthNorm) {
            nDraw::LockedRect rect;
            if (image->lock(&rect, 0, 0, nullptr) != nullptr && rect.pointer != nullptr) {
                for (u32 y = 0; y < image->getHeight(); ++y)
                    for (u32 x = 0; x < image->getWidth(); ++x) {
                        // A texel is four half floats, 8 bytes in all.
                        u16 half[4];
                        std::memcpy(half,
                                    static_cast<const u8*>(rect.pointer) + size_t{rect.pitch} * y + 8 * x,
                                    sizeof half);
                        const f32 clear[4] = {0.0f, 1.0f, 0.0f, 0.0f};
                        bool same = true;
                        // Exact comparison works because 0 and 1 have exact half float values. A
                        // NaN equals nothing, so it counts as covered.
                        for (u32 k = 0; k < 4; ++k)
                            same = same && viewsHalf(half[k]) == clear[k];
                        covered += same ? 0 : 1;
                    }
                image->unlock(0);
            }
        }
        const Vector4& axis = p.capture->getCaptureDepthAxis();
        std::printf("screen-views frame %u: uISC covered %u of %u axis %.3f %.3f %.3f\n", frame, covered,
                    uISC::kTextureSize * uISC::kTextureSize, axis.x, axis.y, axis.z);
        // "yes" needs a texture that is not null and is the same resource in both maps and in the
        // scene copy; equal sizes alone are not enough.
        const rTexture* held = p.maps[0]->mpScreenMap;
        const nDraw::Texture* copy = held != nullptr ? held->getTexture() : nullptr;
        std::printf("screen-views frame %u: uScreenMap texture %u x %u shared %s\n", frame,
                    copy != nullptr ? copy->getWidth() : 0u, copy != nullptr ? copy->getHeight() : 0u,
                    held != nullptr && held == p.maps[1]->mpScreenMap && held == p.sceneCopy.get() ? "yes"
                                                                                                   : "no");
    }
    // Cleared in every frame, printed or not, so that a printed count covers a single frame.
    p.view->mKeys = 0;
    p.view->mQuads = 0;
}
