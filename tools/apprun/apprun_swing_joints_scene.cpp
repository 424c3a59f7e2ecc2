/*
 * Builds a model file and a matching swing file in memory, loads both, and hands a recording
 * model, two winds, a light and a camera to the unit manager. The two files agree by position
 * alone: entry v of the swing stream weights vertex v of the plates, and record i belongs to plate
 * i, so their builders must change together. Each draw copies the wind and normalisation blocks
 * from the draw context into the model, and endFrame prints that copy. The units must therefore
 * still be alive at endFrame, while the model and swing resources are held until the scene goes.
 */
#include "tools/apprun/apprun_swing_joints_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/grass_wind.h"
#include "engine/model/vegetation/swing_models.h"
#include "engine/model/vegetation/swing_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/material/material.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tests/fixtures/model/swing_file_writer.h"
#include "tools/apprun/apprun_model_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The package's vertex layout of the models' position-only vertex (x, y, z floats).
constexpr u32 kSwingJointPositionLayout = 0x6D0E1068;
constexpr u32 kSwingJointPositionStride = 12;
constexpr u32 kSwingJointPart = 1;
// The wind block the scene's wind set-up writes: counts, then eight wave, centre and axis rows.
constexpr u32 kSwingJointWindBlock = 503;
constexpr u32 kSwingJointWindRows = 8;
// Word offsets into the block: four words of counts, then 8 wave rows of 4 floats, which put the
// centres at 4 + 32 = 36. The axis rows, from word 68, are not read here.
constexpr u32 kSwingJointWaveAt = 4, kSwingJointCentreAt = 36;
constexpr u32 kSwingJointNormalisationWords = 8;
constexpr u32 kSwingJointStreamStride = 12;
constexpr f32 kSwingJointPhaseSpeed = 100.0f;

// For the four plates this gives -90, -30, 30 and 90.
f32 swingJointCentre(u32 index) {
    return kSwingJointFirst + kSwingJointPitch * static_cast<f32>(index);
}

// The plates and two joints; the box holds the plates and the height the far edges may sway to.
model_fixtures::ModFileBuilder swingJointPlates(u32 format) {
    model_fixtures::ModFileBuilder b;
    const f32 h = kSwingJointHalf;
    // The outer plates' edges: -90 - 20 = -110 and 90 + 20 = 110.
    const f32 low = swingJointCentre(0) - h, high = swingJointCentre(kSwingJointPlates - 1) + h;
    const f32 boxMin[3] = {low, 0.0f, -h}, boxMax[3] = {high, 2.0f * h, h};
    std::copy(boxMin, boxMin + 3, b.boxMin);
    std::copy(boxMax, boxMax + 3, b.boxMax);
    b.sphere[0] = (low + high) / 2.0f;
    // Half the row plus the sway height: 110 + 40 = 150. This is loose, as the box's farthest
    // corner lies about 119 from the origin.
    b.sphere[3] = (high - low) / 2.0f + 2.0f * h;
    b.lodMiddle = 1000000;
    b.lodLow = 2000000;
    b.parts = {kSwingJointPart};
    b.materials = {"plate"};
    // A jointed unit's bounds are its joints' spheres: the root's covers the row of plates.
    model_fixtures::ModJoint root, child;
    root.radius = kSwingJointRootRadius;
    child.no = 1;
    child.parent = 0;
    b.joints = {root, child};
    for (u32 i = 0; i < kSwingJointPlates; ++i) {
        const f32 x = swingJointCentre(i);
        // Corners 0 and 1 are the far edge, 2 and 3 the near edge. swingJointFile gives out its
        // weights by this order, so reordering the corners here would make the wrong edge sway.
        const f32 corners[4][3] = {{x - h, 0.0f, -h}, {x + h, 0.0f, -h}, {x - h, 0.0f, h}, {x + h, 0.0f, h}};
        const auto* bytes = reinterpret_cast<const u8*>(corners);
        b.vertices.insert(b.vertices.end(), bytes, bytes + sizeof corners);
        // Indices count from the start of the one shared vertex list, so plate 2 uses vertices 8
        // to 11.
        const u16 base = static_cast<u16>(4 * i);
        // Taken before the insert below, while the list still ends where this plate's indices
        // begin: 0, 12, 24, 36.
        const u32 first = static_cast<u32>(b.indices.size());
        // Both windings: the plates show from above and below.
        b.indices.insert(b.indices.end(), {base, static_cast<u16>(base + 2), static_cast<u16>(base + 1),
                                           static_cast<u16>(base + 1), static_cast<u16>(base + 2),
                                           static_cast<u16>(base + 3), base, static_cast<u16>(base + 1),
                                           static_cast<u16>(base + 2), static_cast<u16>(base + 1),
                                           static_cast<u16>(base + 3), static_cast<u16>(base + 2)});
        model_fixtures::ModPrimitiveSpec spec;
        spec.partsNo = kSwingJointPart;
        spec.material = 0;
        spec.lodMask = 1;
        spec.stride = kSwingJointPositionStride;
        spec.vertexFormat = format;
        spec.technique = SwingParam::kSwayTechnique;
        spec.firstIndex = first;
        // Two triangles cover the square and both windings make four, so this must equal the
        // number of indices inserted above. polygonNum below counts the same four a plate.
        spec.indexCount = 12;
        model_fixtures::ModBounds bounds;
        bounds.sphere[0] = x;
        // Half the square's diagonal, about 28.3, so the sphere about the centre reaches the
        // corners.
        bounds.sphere[3] = h * std::sqrt(2.0f);
        // The plate at rest, flat at y 0; the room for swaying is in the model's box alone. Plate
        // 0 spans x -110 to -70, which the point wind at x -150 with range 60 reaches, while plate
        // 1 starts at -50.
        const f32 min[4] = {x - h, 0.0f, -h, 0.0f}, max[4] = {x + h, 0.0f, h, 0.0f};
        std::copy(min, min + 4, bounds.min);
        std::copy(max, max + 4, bounds.max);
        spec.bounds.push_back(bounds);
        b.primitives.push_back(spec);
    }
    b.vertexNum = 4 * kSwingJointPlates;
    b.polygonNum = 4 * kSwingJointPlates;
    return b;
}

// A swing record a plate, its vertices' weights from the buffer's start: the far edge's weight,
// the near edge's 0.
std::vector<u8> swingJointFile() {
    swing_test::SwingFileWriter w;
    for (u32 i = 0; i < kSwingJointPlates; ++i) {
        const f32 first[3] = {1.0f, 0.5f, static_cast<f32>(i)};
        const f32 second[3] = {0.0f, 1.0f, 0.0f};
        // Every record reads from offset 0 because the plates' indices already count through the
        // whole stream. An offset a plate would be added on top of that.
        w.records.push_back(swing_test::swingRecord(0, kSwingJointStreamStride, 0, first, second));
    }
    // Drops whatever the writer starts with, so that vertex v's weight lies at byte 12 x v.
    w.vertices.clear();
    // One entry a model vertex, in the same order: vertices 0 and 1 get 6, 2 and 3 get 0, 4 and 5
    // get 6 again.
    for (u32 v = 0; v < 4 * kSwingJointPlates; ++v) {
        const f32 vertex[3] = {v % 4 < 2 ? kSwingJointWeight : 0.0f, 0.0f, 0.0f};
        const auto* bytes = reinterpret_cast<const u8*>(vertex);
        w.vertices.insert(w.vertices.end(), bytes, bytes + sizeof vertex);
    }
    return w.build();
}

// What the model last read back. The two flags are set by a draw and not cleared by a later one,
// so a draw that finds a block absent or too short leaves the earlier figures standing.
struct SwingJointRecorded {
    bool winds = false, normalisation = false;
    u32 directional = 0, points = 0, total = 0;
    f32 wave[kSwingJointWindRows][4] = {};
    f32 centre[kSwingJointWindRows][4] = {};
    f32 norm[kSwingJointNormalisationWords] = {};
};

// The jointed swing model, reading back what its draw left in the context.
class SwingJointRecordedModel : public uSwingJointModel {
public:
    // The base class draws first, since the blocks are read as its draw leaves them. With several
    // plates in one draw, that is the state after the last of them.
    void draw(cDraw* ctx) override {
        uSwingJointModel::draw(ctx);
        const f32* winds = ctx->block(kSwingJointWindBlock);
        // The block must reach the end of the centre rows, 36 + 32 = 68 words, before any of it is
        // read.
        if (winds != nullptr &&
            ctx->blockWords(kSwingJointWindBlock) >= kSwingJointCentreAt + 4 * kSwingJointWindRows) {
            SwingJointRecorded r = mRecorded;
            r.winds = true;
            r.directional = static_cast<u32>(winds[0]);
            r.points = static_cast<u32>(winds[1]);
            // The counts are stored as floats. Capping the total at 8 keeps the copies below
            // inside both the block and the arrays; the other two counts are only printed and stay
            // as they are.
            r.total = std::min(static_cast<u32>(winds[2]), kSwingJointWindRows);
            for (u32 j = 0; j < r.total; ++j) {
                std::memcpy(r.wave[j], winds + kSwingJointWaveAt + 4 * j, sizeof r.wave[j]);
                std::memcpy(r.centre[j], winds + kSwingJointCentreAt + 4 * j, sizeof r.centre[j]);
            }
            mRecorded = r;
        }
        const f32* norm = ctx->block(SwingParam::kNormalisationBlock);
        if (norm != nullptr &&
            ctx->blockWords(SwingParam::kNormalisationBlock) >= kSwingJointNormalisationWords) {
            mRecorded.normalisation = true;
            std::memcpy(mRecorded.norm, norm, sizeof mRecorded.norm);
        }
    }
    SwingJointRecorded mRecorded;
};

// Deterministic winds: the logistic map draws the targets and the phase moves at a fixed speed.
void swingJointOscillator(uGrassWind& wind, uGrassWind::cSwingParameters& oscillator) {
    wind.mPhase = kSwingJointPhaseSpeed;
    oscillator.mUseLogistic = true;
    oscillator.mUseInterpolateSpeed = false;
}

} // namespace

struct SwingJointsScene::Parts {
    // Also cleans up after a start that returned early, which is why either pointer may still be
    // null here.
    ~Parts() {
        if (model != nullptr)
            cResource::release(model);
        if (swing != nullptr)
            cResource::release(swing);
    }
    rModel* model = nullptr; // the scene's reference
    rSwing* swing = nullptr; // the scene's reference
    // Owned by the unit manager.
    SwingJointRecordedModel* plates = nullptr;
};

SwingJointsScene::SwingJointsScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defined here because Parts is complete only in this file, and the unique_ptr needs the whole
// type to delete it.
SwingJointsScene::~SwingJointsScene() = default;

// Files come first and units last, so a refused file returns before any unit exists. Until the
// manager takes a unit it is a bare pointer that each failure path must delete.
std::unique_ptr<SwingJointsScene> SwingJointsScene::start(sUnit& units, sCamera& cameras, u32 line) {
    const s32 format = packageVertexFormatNumber(kSwingJointPositionLayout);
    if (format < 0) {
        std::fprintf(stderr, "apprun: swing-joints: the shader package has no model position layout\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    const std::vector<u8> file = swingJointPlates(static_cast<u32>(format)).build().bytes;
    parts->model = loadSceneModel(file, "apprun\\swing_joint_plates", "swing-joints", "plates");
    if (parts->model == nullptr)
        return nullptr;
    const std::vector<u8> swingFile = swingJointFile();
    parts->swing = new rSwing();
    std::snprintf(parts->swing->mPath, sizeof parts->swing->mPath, "apprun\\swing_joint_plates");
    // The stream reads straight from swingFile, which has to outlive the load. The cast only meets
    // the parameter's type, as the stream is opened for reading.
    DvMemoryStream stream(const_cast<u8*>(swingFile.data()), static_cast<u32>(swingFile.size()),
                          DvMemoryStream::kModeReadable);
    if (!parts->swing->load(&stream)) {
        std::fprintf(stderr, "apprun: swing-joints: the swing file was refused\n");
        return nullptr;
    }

    std::vector<cUnit*> made;
    auto* plates = new SwingJointRecordedModel();
    plates->setModel(parts->model);
    plates->mSwingModel.setSwing(parts->swing);
    // Without a material the scene still starts, and the plates keep the one their model came
    // with. The release gives back the reference obtained here.
    if (nDraw::Material* material = apprunColourMaterial(kSwingJointColour)) {
        plates->setMaterial(material, 0);
        material->release();
    }
    made.push_back(plates);

    auto* directional = new uGrassWindDirection(
        Vector3{kSwingJointDirection[0], kSwingJointDirection[1], kSwingJointDirection[2], 0.0f});
    directional->mAmplification = kSwingJointDirectionalAmplification;
    directional->mFrequency = kSwingJointDirectionalFrequency;
    swingJointOscillator(*directional, directional->mParam);
    made.push_back(directional);

    auto* point = new uGrassWindPoint(
        Vector3{kSwingJointPointPos[0], kSwingJointPointPos[1], kSwingJointPointPos[2], 0.0f},
        kSwingJointPointRange);
    point->mAmplification = kSwingJointPointAmplification;
    point->mFrequency = kSwingJointPointFrequency;
    swingJointOscillator(*point, point->mParam);
    made.push_back(point);

    // A sun straight above: the plates, lit by the up the swing layout gives them, keep their colour.
    auto* sun = new uInfiniteLight();
    sun->mDir = Vector4{0.0f, 1.0f, 0.0f, 0.0f};
    made.push_back(sun);

    auto* camera = new uMotionCamera();
    camera->mCameraPos = Vector3{kSwingJointEye[0], kSwingJointEye[1], kSwingJointEye[2], 0.0f};
    camera->mTargetPos = Vector3{kSwingJointTarget[0], kSwingJointTarget[1], kSwingJointTarget[2], 0.0f};
    camera->mFarPlane = 100000.0f;

    // A unit the manager refused is still ours; those it took it deletes.
    for (size_t i = 0; i < made.size(); ++i) {
        // Bit 0 goes with viewport 0, which gets the camera below.
        made[i]->setDrawView(1u << 0);
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: swing-joints: the unit manager took no more units\n");
            // Units before i already belong to the manager. If the point wind (i = 2) is refused,
            // it and the sun are deleted here, and the model and the directional wind are left
            // alone. The camera is not in the list, so it is deleted separately.
            for (size_t k = i; k < made.size(); ++k)
                delete made[k];
            delete camera;
            return nullptr;
        }
    }
    // Everything in `made` has been taken by now, so the camera is the one object left to delete
    // on failure.
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: swing-joints: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    // A borrowed pointer for endFrame, set once no failure can follow.
    parts->plates = plates;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = kSwingJointClearColour;
    return std::unique_ptr<SwingJointsScene>(new SwingJointsScene(std::move(parts)));
}

void SwingJointsScene::endFrame(u32 frame) {
    if (frame % kSwingJointLineEvery != 0)
        return;
    const SwingJointRecorded& r = mParts->plates->mRecorded;
    // Both blocks must have been seen at least once. A wind block without a normalisation block
    // also prints as "none".
    if (!r.winds || !r.normalisation) {
        std::printf("swing-joints frame %u: winds none\n", frame);
        return;
    }
    // The third count is the capped one, so it matches the number of row lines that follow.
    std::printf("swing-joints frame %u: winds %u %u %u normalisation %.3f %.3f %.3f %.3f\n", frame,
                r.directional, r.points, r.total, r.norm[4], r.norm[5], r.norm[6], r.norm[7]);
    // Nine significant digits are enough to give back the exact float. The fourth word of a wave
    // row is copied but not printed.
    for (u32 j = 0; j < r.total; ++j)
        std::printf("swing-joints frame %u: row %u wave %.9g %.9g %.9g centre %.9g %.9g %.9g %.9g\n", frame,
                    j, r.wave[j][0], r.wave[j][1], r.wave[j][2], r.centre[j][0], r.centre[j][1],
                    r.centre[j][2], r.centre[j][3]);
}
