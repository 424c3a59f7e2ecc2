#include "tools/apprun/apprun_sway_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/grass_wind.h"
#include "engine/model/vegetation/swing_models.h"
#include "engine/model/vegetation/swing_resource.h"
#include "engine/model/vegetation/wind_field.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/material/material.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tests/fixtures/model/swing_file_writer.h"
#include "tools/apprun/apprun_lines.h"
#include "tools/apprun/apprun_model_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The package's vertex layout of the models' position-only vertex (x, y, z floats).
constexpr u32 kSwayPositionLayout = 0x6D0E1068;
constexpr u32 kSwayPositionStride = 12;
// Plate 0 has a part of its own, so that it can be drawn (and its winds read) alone.
constexpr u32 kSwayFirstPart = 1;
constexpr u32 kSwayRestPart = 2;
// The wind block the scene's wind set-up writes: counts, then eight wave, centre and axis rows.
constexpr u32 kSwayWindBlock = 503;
constexpr u32 kSwayWindRows = 8;
constexpr u32 kSwayWaveAt = 4, kSwayCentreAt = 36, kSwayAxisAt = 68;
// The swing stream: three floats a vertex, the first the share of the winds' push the vertex
// takes; indexed as the model's vertices are, so every record starts at the buffer's start.
constexpr u32 kSwaySwingStride = 12;
// The barbs' turn from the shaft, back towards the cell's centre.
constexpr f32 kSwayBarbTurn = 2.6179938f; // 150 degrees
constexpr u32 kSwayArrowVertices = 5;     // centre, tip, barb, tip, barb
constexpr f32 kSwayPhaseSpeed = 100.0f;

f32 swayPlateCentre(u32 index) {
    return kSwayPlateFirst + kSwayPlatePitch * static_cast<f32>(index);
}

model_fixtures::ModFileBuilder swayPlates(u32 format) {
    model_fixtures::ModFileBuilder b;
    const f32 low = swayPlateCentre(0) - kSwayPlateHalf, high = swayPlateCentre(3) + kSwayPlateHalf;
    b.boxMin[0] = low;
    b.boxMin[1] = 0.0f;
    b.boxMin[2] = low;
    b.boxMax[0] = high;
    b.boxMax[1] = 0.0f;
    b.boxMax[2] = high;
    b.sphere[0] = b.sphere[2] = (low + high) / 2.0f;
    b.sphere[3] = (high - low) / std::sqrt(2.0f);
    // Far past the scene: the finest level always.
    b.lodMiddle = 1000000;
    b.lodLow = 2000000;
    b.parts = {kSwayFirstPart, kSwayRestPart};
    b.materials = {"plate"};
    for (u32 i = 0; i < kSwayPrimitives; ++i) {
        const f32 x = swayPlateCentre(i % 4), z = swayPlateCentre(i / 4), h = kSwayPlateHalf;
        const f32 corners[4][3] = {
            {x - h, 0.0f, z - h}, {x + h, 0.0f, z - h}, {x - h, 0.0f, z + h}, {x + h, 0.0f, z + h}};
        const auto* bytes = reinterpret_cast<const u8*>(corners);
        b.vertices.insert(b.vertices.end(), bytes, bytes + sizeof corners);
        const u16 base = static_cast<u16>(4 * i);
        const u32 first = static_cast<u32>(b.indices.size());
        // Both windings: the plates show from above and below.
        b.indices.insert(b.indices.end(), {base, static_cast<u16>(base + 2), static_cast<u16>(base + 1),
                                           static_cast<u16>(base + 1), static_cast<u16>(base + 2),
                                           static_cast<u16>(base + 3), base, static_cast<u16>(base + 1),
                                           static_cast<u16>(base + 2), static_cast<u16>(base + 1),
                                           static_cast<u16>(base + 3), static_cast<u16>(base + 2)});
        model_fixtures::ModPrimitiveSpec spec;
        spec.partsNo = i == 0 ? kSwayFirstPart : kSwayRestPart;
        spec.material = 0;
        spec.lodMask = 1;
        spec.stride = kSwayPositionStride;
        spec.vertexFormat = format;
        spec.technique = SwingParam::kSwayTechnique;
        spec.firstIndex = first;
        spec.indexCount = 12;
        // The plate's own box: the winds are chosen for it.
        model_fixtures::ModBounds bounds;
        bounds.sphere[0] = x;
        bounds.sphere[2] = z;
        bounds.sphere[3] = h * std::sqrt(2.0f);
        const f32 min[4] = {x - h, 0.0f, z - h, 0.0f}, max[4] = {x + h, 0.0f, z + h, 0.0f};
        std::copy(min, min + 4, bounds.min);
        std::copy(max, max + 4, bounds.max);
        spec.bounds.push_back(bounds);
        b.primitives.push_back(spec);
    }
    b.vertexNum = 4 * kSwayPrimitives;
    b.polygonNum = 4 * kSwayPrimitives;
    return b;
}

// A swing record a plate: its vertices' words from the buffer's start, two vectors of its own, the
// first holding the plate's index in z.
std::vector<u8> swaySwingFile() {
    swing_test::SwingFileWriter w;
    for (u32 i = 0; i < kSwayPrimitives; ++i) {
        const f32 first[3] = {1.0f, 0.5f, static_cast<f32>(i)};
        const f32 second[3] = {0.0f, 1.0f, 0.0f};
        w.records.push_back(swing_test::swingRecord(0, kSwaySwingStride, 0, first, second));
    }
    w.vertices.clear();
    for (u32 v = 0; v < 4 * kSwayPrimitives; ++v) {
        // Corners 0 and 1 of a plate are its far (-z) edge.
        const f32 vertex[3] = {v % 4 < 2 ? kSwaySwingWeight : 0.0f, 0.0f, 0.0f};
        const auto* bytes = reinterpret_cast<const u8*>(vertex);
        w.vertices.insert(w.vertices.end(), bytes, bytes + sizeof vertex);
    }
    return w.build();
}

// The wind block as plate 0 recorded it.
struct SwayWindRows {
    bool recorded = false;
    u32 directional = 0, points = 0, total = 0; // D, P and T of the block
    f32 wave[kSwayWindRows][4] = {};
    f32 centre[kSwayWindRows][4] = {};
    f32 axis[kSwayWindRows][4] = {};
};

// A swing model that reads back the wind block of plate 0 from the draw context: it draws plate 0
// alone, takes the block the wind set-up left there, then draws the other plates.
class SwayRecordedModel : public uSwingModel {
public:
    void draw(cDraw* ctx) override {
        const f32* swingBefore = ctx->block(SwingParam::kSwingBlock);
        setPartsVisible(kSwayRestPart, false);
        uSwingModel::draw(ctx);
        setPartsVisible(kSwayRestPart, true);
        // Only a draw that set plate 0 up left its swing constants (its index in the third word) and
        // its winds; a pass that skips the plate leaves the object's.
        const f32* swing = ctx->block(SwingParam::kSwingBlock);
        if (swing != nullptr && swing != swingBefore && swing[2] == 0.0f)
            note(ctx->block(kSwayWindBlock), ctx->blockWords(kSwayWindBlock));
        setPartsVisible(kSwayFirstPart, false);
        uSwingModel::draw(ctx);
        setPartsVisible(kSwayFirstPart, true);
    }
    SwayWindRows mRows;

private:
    void note(const f32* block, u32 words) {
        if (block == nullptr || words < kSwayAxisAt + 4 * kSwayWindRows)
            return;
        SwayWindRows rows;
        rows.recorded = true;
        rows.directional = static_cast<u32>(block[0]);
        rows.points = static_cast<u32>(block[1]);
        rows.total = std::min(static_cast<u32>(block[2]), kSwayWindRows);
        for (u32 j = 0; j < rows.total; ++j) {
            std::memcpy(rows.wave[j], block + kSwayWaveAt + 4 * j, sizeof rows.wave[j]);
            std::memcpy(rows.centre[j], block + kSwayCentreAt + 4 * j, sizeof rows.centre[j]);
            std::memcpy(rows.axis[j], block + kSwayAxisAt + 4 * j, sizeof rows.axis[j]);
        }
        mRows = rows;
    }
};

// A field that counts its steps.
class SwayCountedWind : public uWind {
public:
    void stepField() override {
        ++mSteps;
        uWind::stepField();
    }
    u32 mSteps = 0;
};

// The winds count time in frames of the main system's rate, a millisecond at --fps 1000: a fast
// phase whose speeds snap to their targets still moves between the lines. The logistic map rather
// than the shared random generator draws the targets, so the sway is the same on every run.
void swayOscillator(uGrassWind& wind, uGrassWind::cSwingParameters& oscillator) {
    wind.mPhase = kSwayPhaseSpeed;
    oscillator.mUseLogistic = true;
    oscillator.mUseInterpolateSpeed = false;
}

struct SwayForce {
    f64 x = 0.0, y = 0.0, z = 0.0;
};

// The force of a recorded directional row at `p`: its centre row is the direction.
SwayForce swayDirectionalFromRow(const f32 (&wave)[4], const f32 (&centre)[4], const f32 (&p)[3]) {
    const f64 along = p[0] * f64{centre[0]} + p[1] * f64{centre[1]} + p[2] * f64{centre[2]};
    const f64 s = (std::sin(along * wave[1] + wave[2]) + 1.0) * wave[0];
    return {centre[0] * s, centre[1] * s, centre[2] * s};
}

// The force of a recorded point row at `p`: away from its centre, faded to nothing at the range in
// the centre row's w.
SwayForce swayPointFromRow(const f32 (&wave)[4], const f32 (&centre)[4], const f32 (&p)[3]) {
    const f64 dx = p[0] - f64{centre[0]}, dy = p[1] - f64{centre[1]}, dz = p[2] - f64{centre[2]};
    const f64 distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (distance == 0.0)
        return {};
    const f64 fade = std::clamp(1.0 - distance / centre[3], 0.0, 1.0);
    const f64 s = wave[0] * fade * (std::sin(wave[1] * distance + wave[2]) + 1.0) / distance;
    return {dx * s, dy * s, dz * s};
}

} // namespace

struct SwayScene::Parts {
    ~Parts() {
        if (model != nullptr)
            cResource::release(model);
        if (swing != nullptr)
            cResource::release(swing);
    }
    rModel* model = nullptr; // the scene's reference
    rSwing* swing = nullptr; // the scene's reference
    // Owned by the unit manager.
    SwayRecordedModel* plates = nullptr;
    uGrassWindDirection* directional = nullptr;
    uGrassWindPoint* point = nullptr;
    SwayCountedWind* field = nullptr;
    // Read by the render system when it draws the group, later in the frame; never reallocated.
    std::vector<ClipLineVertex> vertices;
    std::vector<ClipLineStrip> strips;
    u32 arrows = 0;
    f32 longest = 0.0f; // pixels
};

SwayScene::SwayScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

SwayScene::~SwayScene() = default;

std::unique_ptr<SwayScene> SwayScene::start(sUnit& units, sCamera& cameras, u32 line) {
    const s32 format = packageVertexFormatNumber(kSwayPositionLayout);
    if (format < 0) {
        std::fprintf(stderr, "apprun: wind-sway: the shader package has no model position layout\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    const std::vector<u8> file = swayPlates(static_cast<u32>(format)).build().bytes;
    parts->model = loadSceneModel(file, "apprun\\sway_plates", "wind-sway", "plates");
    if (parts->model == nullptr)
        return nullptr;
    const std::vector<u8> swingFile = swaySwingFile();
    parts->swing = new rSwing();
    std::snprintf(parts->swing->mPath, sizeof parts->swing->mPath, "apprun\\sway_plates");
    DvMemoryStream stream(const_cast<u8*>(swingFile.data()), static_cast<u32>(swingFile.size()),
                          DvMemoryStream::kModeReadable);
    if (!parts->swing->load(&stream)) {
        std::fprintf(stderr, "apprun: wind-sway: the swing file was refused\n");
        return nullptr;
    }

    std::vector<cUnit*> made;
    auto* plates = new SwayRecordedModel();
    plates->setModel(parts->model);
    plates->mSwingModel.setSwing(parts->swing);
    if (nDraw::Material* material = apprunColourMaterial(kSwayPlateColour)) {
        plates->setMaterial(material, 0);
        material->release();
    }
    made.push_back(plates);

    auto* directional =
        new uGrassWindDirection(Vector3{kSwayDirection[0], kSwayDirection[1], kSwayDirection[2], 0.0f});
    directional->mAmplification = kSwayDirectionalAmplification;
    directional->mFrequency = kSwayDirectionalFrequency;
    swayOscillator(*directional, directional->mParam);
    made.push_back(directional);

    auto* point = new uGrassWindPoint(Vector3{kSwayPointPos[0], kSwayPointPos[1], kSwayPointPos[2], 0.0f},
                                      kSwayPointRange);
    point->mAmplification = kSwayPointAmplification;
    point->mFrequency = kSwayPointFrequency;
    swayOscillator(*point, point->mParam);
    made.push_back(point);

    auto* field = new SwayCountedWind();
    field->setIteratorX(kSwayFieldCells);
    field->setIteratorZ(kSwayFieldCells);
    field->setGridPitch(kSwayFieldPitch);
    field->mUpdateInterval = kSwayFieldInterval;
    for (uWind::WindGenerator& generator : field->mWindGenerator)
        generator.mBeFlag = true;
    made.push_back(field);

    // A sun straight above: the plates, lit by the up the swing layout gives them, keep their colour.
    auto* sun = new uInfiniteLight();
    sun->mDir = Vector4{0.0f, 1.0f, 0.0f, 0.0f};
    made.push_back(sun);

    auto* camera = new uMotionCamera();
    camera->mCameraPos = Vector3{kSwayEye[0], kSwayEye[1], kSwayEye[2], 0.0f};
    camera->mTargetPos = Vector3{kSwayTarget[0], kSwayTarget[1], kSwayTarget[2], 0.0f};
    camera->mFarPlane = 100000.0f;

    // A unit the manager refused is still ours; those it took it deletes.
    for (size_t i = 0; i < made.size(); ++i) {
        made[i]->setDrawView(1u << 0);
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: wind-sway: the unit manager took no more units\n");
            for (size_t k = i; k < made.size(); ++k)
                delete made[k];
            delete camera;
            return nullptr;
        }
    }
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: wind-sway: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    parts->plates = plates;
    parts->directional = directional;
    parts->point = point;
    parts->field = field;

    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = kSwayClearColour;

    parts->vertices.reserve(size_t{kSwayArrows} * kSwayArrows * kSwayArrowVertices);
    parts->strips.reserve(size_t{kSwayArrows} * kSwayArrows);
    return std::unique_ptr<SwayScene>(new SwayScene(std::move(parts)));
}

void SwayScene::endFrame(u32 frame) {
    if (frame % kSwayLineFrames != 0)
        return;
    const SwayWindRows& rows = mParts->plates->mRows;
    if (!rows.recorded) {
        std::printf("wind-sway frame %u: primitive 0 winds none\n", frame);
    } else {
        std::printf("wind-sway frame %u: primitive 0 winds %u %u %u\n", frame, rows.directional, rows.points,
                    rows.total);
        for (u32 j = 0; j < rows.total; ++j) {
            const f32* w = rows.wave[j];
            const f32* c = rows.centre[j];
            const f32* a = rows.axis[j];
            std::printf(
                "wind-sway frame %u: row %u wave %.9g %.9g %.9g centre %.9g %.9g %.9g %.9g axis %.9g %.9g "
                "%.9g %.9g\n",
                frame, j, w[0], w[1], w[2], c[0], c[1], c[2], c[3], a[0], a[1], a[2], a[3]);
        }
    }
    // The rows of each kind: the first directional one and the first point one.
    const bool hasDirectional = rows.recorded && rows.directional > 0;
    const bool hasPoint = rows.recorded && rows.points > rows.directional;
    const u32 pointRow = rows.directional;
    for (u32 i = 0; i < 3; ++i) {
        const f32(&p)[3] = kSwayProbes[i];
        const Vector3 at{p[0], p[1], p[2], 0.0f};
        Vector4 directional, point;
        mParts->directional->getForceAt(&directional, &at);
        mParts->point->getForceAt(&point, &at);
        const SwayForce fromDirectional =
            hasDirectional ? swayDirectionalFromRow(rows.wave[0], rows.centre[0], p) : SwayForce{};
        const SwayForce fromPoint =
            hasPoint ? swayPointFromRow(rows.wave[pointRow], rows.centre[pointRow], p) : SwayForce{};
        const Vector3 field = mParts->field->getWindAt(at);
        std::printf(
            "wind-sway frame %u: probe %u directional %.7f %.7f %.7f row %.7f %.7f %.7f point %.7f %.7f %.7f "
            "row %.7f %.7f %.7f field %.7f %.7f %.7f\n",
            frame, i, directional.x, directional.y, directional.z, fromDirectional.x, fromDirectional.y,
            fromDirectional.z, point.x, point.y, point.z, fromPoint.x, fromPoint.y, fromPoint.z, field.x,
            field.y, field.z);
    }
    std::printf("wind-sway frame %u: field steps %u arrows %u longest %.3f\n", frame, mParts->field->mSteps,
                mParts->arrows, mParts->longest);
}

void SwayScene::drawArrows(cDraw* recorder) {
    const sRender* render = sRender::spInstance;
    if (render == nullptr || render->mScreenSize.x <= 0 || render->mScreenSize.y <= 0)
        return;
    const f32 width = static_cast<f32>(render->mScreenSize.x),
              height = static_cast<f32>(render->mScreenSize.y);
    const f32 c = std::cos(kSwayBarbTurn), s = std::sin(kSwayBarbTurn);
    const u32 colour = clipLineColour(kSwayArrowColour);
    std::vector<ClipLineVertex>& vertices = mParts->vertices;
    vertices.clear();
    mParts->strips.clear();
    mParts->arrows = 0;
    mParts->longest = 0.0f;
    for (u32 row = 0; row < kSwayArrows; ++row) {
        for (u32 column = 0; column < kSwayArrows; ++column) {
            const Vector3 centre =
                mParts->field->getCellCentre(kSwayArrowFirstCell + kSwayArrowCellStep * column,
                                             kSwayArrowFirstCell + kSwayArrowCellStep * row);
            const Vector3 wind = mParts->field->getWindAt(centre);
            // In pixels, y up: the plan's x right and z up, and the wind's the same way.
            const f32 tailX = centre.x * kSwayPlanPixelsPerUnit, tailY = centre.z * kSwayPlanPixelsPerUnit;
            const f32 dx = wind.x * kSwayArrowPixelsPerUnit, dy = wind.z * kSwayArrowPixelsPerUnit;
            const f32 length = std::sqrt(dx * dx + dy * dy);
            if (length == 0.0f)
                continue;
            const f32 ux = dx / length, uy = dy / length;
            const f32 tipX = tailX + dx, tipY = tailY + dy;
            const f32 points[kSwayArrowVertices][2] = {
                {tailX, tailY},
                {tipX, tipY},
                {tipX + kSwayArrowBarbPixels * (ux * c - uy * s),
                 tipY + kSwayArrowBarbPixels * (ux * s + uy * c)},
                {tipX, tipY},
                {tipX + kSwayArrowBarbPixels * (ux * c + uy * s),
                 tipY + kSwayArrowBarbPixels * (-ux * s + uy * c)},
            };
            const size_t first = vertices.size();
            for (const auto& point : points)
                vertices.push_back(
                    {point[0] * 2.0f / width, point[1] * 2.0f / height, 0.0f, colour, 0.0f, 0.0f, {}});
            mParts->strips.push_back({&vertices[first], kSwayArrowVertices});
            ++mParts->arrows;
            mParts->longest = std::max(mParts->longest, length);
        }
    }
    // The menu group draws through the recorder's view and projection, which may still be the
    // viewport's: identity makes the arrows' points the clip-space points they are.
    const Matrix44 identity = identityMatrix();
    const s32 screen[4] = {0, 0, render->mScreenSize.x, render->mScreenSize.y};
    recorder->setViewProjection(&identity, &identity, screen, 1.0f);
    drawClipLineStrips(recorder, mParts->strips.data(), static_cast<u32>(mParts->strips.size()));
}
