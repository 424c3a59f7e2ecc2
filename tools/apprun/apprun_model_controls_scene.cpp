/*
 * Sets up a small scene of three flat squares built from one model and prints measured values from
 * it as text. Starting it loads the model and a float render target, creates the units, hands them
 * to the unit manager and points viewport 0 at the camera. At the start of a frame the material
 * colour and the two displacement curves are set from the frame number; at its end the results are
 * read back from the models, the fog and the target's texels. The units are reached through plain
 * pointers, so the unit manager must still hold them whenever a frame is begun or ended.
 */
#include "tools/apprun/apprun_model_controls_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/model/base/base_model.h"
#include "engine/model/leaf/material_control.h"
#include "engine/model/leaf/vertex_displacement.h"
#include "engine/model/leaf/view_models.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/material/material.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/environment/color_fog.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/model/lit_models.h"
#include "tools/apprun/apprun_lit_models.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <numbers>
#include <vector>

namespace {

// The sun, from in front of the squares (towards the light, not normalised).
constexpr f32 kModelCtlSunDir[3] = {-0.2f, 0.4f, 1.0f};
// One 32-bit float a texel.
constexpr u32 kModelCtlR32F = 14;
constexpr u32 kModelCtlCurveRows = uVtxDisplacementCtrl::kTwoCurveHeight;

// A square about the origin facing +z, the texture over it.
model_fixtures::ModFileBuilder modelCtlSquare(u32 format) {
    // The texture coordinates map the corner range -h..h to 0..1: the corner (-h, h) gets (0, 1).
    // Seen from +z the corners run counter-clockwise, and both triangles keep that order.
    const f32 h = kModelCtlSquareHalf;
    model_fixtures::LitMesh square;
    const f32 corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (const auto& c : corners)
        square.vertices.push_back({{c[0], c[1], 0.0f},
                                   {0.0f, 0.0f, 1.0f},
                                   {(c[0] + h) / (2 * h), (c[1] + h) / (2 * h)},
                                   {1.0f, 0.0f, 0.0f, 1.0f}});
    square.indices = {0, 1, 2, 0, 2, 3};
    return model_fixtures::litModelFile({{&square, 1, 0}}, {"square"}, format, ModelParam::kModelTechnique);
}

// A curve of two keys, at 0 and at 1.
HermiteCurve modelCtlLine(f32 from, f32 to) {
    // All eight keys are filled: key 0 holds the start, and keys 1 to 7 repeat the end at position
    // 1, so no key is left without a position and value.
    HermiteCurve curve;
    for (u32 i = 0; i < 8; ++i) {
        curve.pos[i] = i == 0 ? 0.0f : 1.0f;
        curve.val[i] = i == 0 ? from : to;
    }
    return curve;
}

// The sky model, noting what its draw handed the primitives and left behind: the shading option
// its primitives were drawn in (after their material's fog binding), whether the option before came back, and
// the fog block.
class ModelCtlRecordedSky : public uModelSky {
public:
    // The option has to be read before the base draw, since the comparison afterwards is against
    // that value. The fog block is read only when it holds at least two words; otherwise mFog
    // keeps its older numbers and mFogWritten tells the reader to ignore them.
    void draw(cDraw* ctx) override {
        const uintptr_t before = ctx->param(kOptionParameter).value;
        uModelSky::draw(ctx);
        mRestored = ctx->param(kOptionParameter).value == before;
        const f32* fog = ctx->block(kFogBlockParameter);
        mFogWritten = fog != nullptr && ctx->blockWords(kFogBlockParameter) >= 2;
        if (mFogWritten) {
            mFog[0] = fog[0];
            mFog[1] = fog[1];
        }
    }
    // The base class chooses first, so the tag read afterwards is the one its choice left. With
    // several primitives the last one's option remains.
    void selectPrimitiveOptions(cDraw* ctx) override {
        uModelSky::selectPrimitiveOptions(ctx);
        // What the primitive is drawn with; the slot's tag ends with the number of the option.
        mDrawnOption = ctx->param(kOptionParameter).tag & 0xFFFu;
    }
    u32 mDrawnOption = 0;
    bool mRestored = false;
    bool mFogWritten = false;
    f32 mFog[2] = {};
};

// The base colour of the model's first material, or four zeros when it has none.
Vector4 modelCtlBaseColour(uBaseModel& model) {
    f32 c[4] = {};
    if (nDraw::Material* material = model.getMaterial(0))
        material->getBaseColor(c);
    return {c[0], c[1], c[2], c[3]};
}

} // namespace

// What must live as long as the scene: the kit and the target are held here, while the plain
// pointers own nothing.
struct ModelControlsScene::Parts {
    std::unique_ptr<LitModelKit> kit;
    effect_fixtures::HeldResource target;
    // Owned by the unit manager.
    uBaseModel* driven = nullptr;
    uBaseModel* other = nullptr;
    ModelCtlRecordedSky* sky = nullptr;
    uColorFog* fog = nullptr;
    uMaterialControl* control = nullptr;
    uVtxDisplacementCtrl* displacement = nullptr;
};

ModelControlsScene::ModelControlsScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defined here because destroying the held Parts needs the complete type.
ModelControlsScene::~ModelControlsScene() = default;

// Everything that can be refused as a resource is loaded before the first unit is allocated, so
// those early returns have nothing to delete.
std::unique_ptr<ModelControlsScene> ModelControlsScene::start(sUnit& units, sCamera& cameras, u32 line) {
    const LitVertexFormats formats = litVertexFormats();
    if (formats.lit < 0) {
        std::fprintf(stderr, "apprun: model-controls: the shader package has no model position layout\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    parts->kit = LitModelKit::start("model-controls");
    if (parts->kit == nullptr)
        return nullptr;
    LitMaterialSpec white{"square", kModelCtlSquareColour, false};
    white.plain = true;
    rModel* square = parts->kit->enterModel("apprun\\model_controls_square", {white},
                                            modelCtlSquare(static_cast<u32>(formats.lit)));
    if (square == nullptr)
        return nullptr;
    parts->target = effect_fixtures::memoryRenderTargetTexture("apprun\\model_controls_curves",
                                                               kModelCtlCurveWidth, kModelCtlCurveRows);
    auto* target = parts->target.as<rRenderTargetTexture>();
    if (target == nullptr || !target->createTarget(nDraw::Texture::kType2D, kModelCtlCurveWidth,
                                                   kModelCtlCurveRows, 1, kModelCtlR32F, false)) {
        std::fprintf(stderr, "apprun: model-controls: the curves' float target was refused\n");
        return nullptr;
    }

    auto* driven = new uBaseModel();
    auto* other = new uBaseModel();
    auto* sky = new ModelCtlRecordedSky();
    sky->mFogMulRate = kModelCtlFogMul;
    sky->mFogAddRate = kModelCtlFogAdd;
    // The order matches kModelCtlCentres. All three use the same model resource, but only the
    // first is the control's target, so the colours printed for driven and other show whether the
    // change stays with the target.
    uBaseModel* const squares[] = {driven, other, sky};
    for (u32 i = 0; i < std::size(squares); ++i) {
        squares[i]->setModel(square);
        squares[i]->setDrawView(1u << 0);
        squares[i]->mPos = {kModelCtlCentres[i], 0.0f, 0.0f, 0.0f};
    }
    auto* sun = new uInfiniteLight();
    sun->mDir = Vector4{kModelCtlSunDir[0], kModelCtlSunDir[1], kModelCtlSunDir[2], 0.0f};
    sun->setDrawView(1u << 0);

    auto* fog = new uColorFog();
    fog->mDistanceType = 1;
    fog->mStart = kModelCtlFogStart;
    fog->mEnd = kModelCtlFogEnd;
    fog->mDensity = kModelCtlFogDensity;
    fog->mColor = Vector3{kModelCtlFogColour[0], kModelCtlFogColour[1], kModelCtlFogColour[2], 0.0f};
    fog->setDrawView(1u << 0);

    auto* control = new uMaterialControl();
    control->setTarget(driven);
    auto* displacement = new uVtxDisplacementCtrl();
    displacement->setRTTexture(target);

    // The camera sits on the z axis and looks at the origin, square on to the models. The fog
    // share worked out in endFrame relies on this.
    auto* camera = new uMotionCamera();
    camera->mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    camera->mCameraPos = {0.0f, 0.0f, static_cast<f32>(kModelCtlCameraDistance), 0.0f};
    camera->mFarPlane = 100000.0f;

    struct Placed {
        cUnit* unit;
        u32 line;
    } const placed[] = {{control, line}, {displacement, line}, {driven, line + 1}, {other, line + 1},
                        {sky, line + 1}, {sun, line + 1},      {fog, line + 1},    {camera, line + 2}};
    for (u32 i = 0; i < std::size(placed); ++i) {
        if (!units.add(placed[i].line, placed[i].unit)) {
            std::fprintf(stderr, "apprun: model-controls: the unit manager took no more units\n");
            // Only the refused unit and those not yet offered are deleted here. If entry 3 is
            // refused, entries 3 to 7 go, while 0 to 2 already belong to the unit manager.
            for (u32 j = i; j < std::size(placed); ++j)
                delete placed[j].unit;
            return nullptr;
        }
    }
    parts->driven = driven;
    parts->other = other;
    parts->sky = sky;
    parts->fog = fog;
    parts->control = control;
    parts->displacement = displacement;
    // The viewport is changed only once every unit is in, so a failed start leaves the camera
    // system as it was.
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u | kModelCtlClearColour;
    return std::unique_ptr<ModelControlsScene>(new ModelControlsScene(std::move(parts)));
}

void ModelControlsScene::beginFrame(u32 frame) {
    Parts& p = *mParts;
    // Each colour lasts kModelCtlPhaseFrames frames, and after the third the first returns.
    const f32* colour = kModelCtlColours[(frame / kModelCtlPhaseFrames) % 3];
    p.control->mController[0].setBaseMapFactor({colour[0], colour[1], colour[2], 1.0f});
    // The sine is moved from -1..1 to 0..1: frame 0 gives 0.5, a quarter of the period 1, three
    // quarters 0. Taking the remainder first keeps the angle within one turn however long the
    // scene runs.
    const f32 s =
        (1.0f + std::sin(2.0f * std::numbers::pi_v<f32> * static_cast<f32>(frame % kModelCtlCurvePeriod) /
                         static_cast<f32>(kModelCtlCurvePeriod))) /
        2.0f;
    p.displacement->mCurve = modelCtlLine(0.0f, s);
    // The second curve changes direction over the period: at s = 1 it rises from 0 to 1, at 0.5 it
    // is flat at 0.5, at 0 it falls from 1 to 0.
    p.displacement->mCurve2 = modelCtlLine(1.0f - s, s);
}

void ModelControlsScene::endFrame(u32 frame) {
    if (frame % kModelCtlLineEvery != 0)
        return;
    Parts& p = *mParts;
    const Vector4 driven = modelCtlBaseColour(*p.driven);
    const Vector4 other = modelCtlBaseColour(*p.other);
    std::printf("model-controls frame %u material-control: driven %.3f %.3f %.3f other %.3f %.3f %.3f\n",
                frame, driven.x, driven.y, driven.z, other.x, other.y, other.z);

    const ModelCtlRecordedSky& sky = *p.sky;
    if (sky.mFogWritten)
        std::printf("model-controls frame %u sky: option %u restored %s fog %.3f %.3f\n", frame,
                    sky.mDrawnOption, sky.mRestored ? "yes" : "no", sky.mFog[0], sky.mFog[1]);
    else
        std::printf("model-controls frame %u sky: option %u restored %s fog none\n", frame, sky.mDrawnOption,
                    sky.mRestored ? "yes" : "no");

    // The squares face the camera: every point of them lies the camera's distance along the view.
    const uColorFog& fog = *p.fog;
    // Worked out from the fog's settings, not read from the picture. The clamp comes before the
    // density, so beyond the far end the share stays at the density.
    const f32 share =
        std::clamp((static_cast<f32>(kModelCtlCameraDistance) - fog.mStart) * fog.distanceScale(), 0.0f,
                   1.0f) *
        fog.mDensity;
    std::printf("model-controls frame %u view-fog: share %.3f colour %.3f %.3f %.3f\n", frame, share,
                fog.mColor.x, fog.mColor.y, fog.mColor.z);

    // Stays zero when there is no texture or the lock yields no pointer, and zeros are then
    // printed.
    f32 texels[2][3] = {};
    // The first column, one a third of the way along and the last.
    const u32 columns[3] = {0, kModelCtlCurveWidth / 3, kModelCtlCurveWidth - 1};
    auto* target = p.target.as<rRenderTargetTexture>();
    nDraw::Texture* texture = target != nullptr ? target->mpTexture : nullptr;
    if (texture != nullptr) {
        nDraw::LockedRect locked;
        texture->lock(&locked, 0, 0, nullptr);
        // Rows are stepped by the locked pitch, which need not equal width times four; columns by
        // the four bytes of a texel.
        if (locked.pointer != nullptr)
            for (u32 r = 0; r < 2; ++r)
                for (u32 c = 0; c < 3; ++c)
                    std::memcpy(&texels[r][c],
                                static_cast<const u8*>(locked.pointer) +
                                    size_t{r == 0 ? 0u : uVtxDisplacementCtrl::kSecondCurveRow} *
                                        locked.pitch +
                                    4 * columns[c],
                                sizeof(f32));
        texture->unlock(0);
    }
    // The label row3 is fixed text, while the row read comes from kSecondCurveRow: keep the two in
    // step.
    std::printf("model-controls frame %u vtx-displacement: row0 %.3f %.3f %.3f row3 %.3f %.3f %.3f\n", frame,
                texels[0][0], texels[0][1], texels[0][2], texels[1][0], texels[1][1], texels[1][2]);
}
