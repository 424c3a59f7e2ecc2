/*
 * Shows filters in turn over a small lit picture, a floor and two boxes under a hemisphere light,
 * and prints how each changed it. Time is cut into one-frame windows: window 0 has no filter and
 * gives the reference, and window w tries kFilterUnitsNames[w - 1]. beginFrame adds the filter,
 * the feeder unit hands a multi filter its requests while the units move, and endFrame removes the
 * filter and prints. A picture can be read only one frame after it was drawn, so the results of
 * window w come at the end of frame w + 1. Parts is shared by all of these steps, while the unit
 * manager owns the units.
 */
#include "tools/apprun/apprun_filter_units_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/model/base/base_model.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/filter/image_plane_filter.h"
#include "engine/scene/filter/multi_filter.h"
#include "engine/scene/filter/volume_noise_filter.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/view/camera_system.h"
#include "port/gpu/kept_picture_sink.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_lit_models.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace filterunitsscene {
namespace {

constexpr f32 kEye[3] = {0.0f, 60.0f, 80.0f};
constexpr f32 kLook[3] = {-10.0f, 0.0f, -20.0f};
constexpr f32 kFov = 45.0f, kNear = 1.0f, kFar = 1000.0f;
constexpr f32 kFloorHalf = 200.0f, kFloorDepth = 4.0f, kBoxHalf = 8.0f;
// The x and z of each box; its height follows from kBoxHalf.
constexpr f32 kBoxAt[2][2] = {{-40.0f, -40.0f}, {20.0f, -30.0f}};
constexpr u32 kFloorColour = 0xC0C0C0, kBoxColour = 0x80C080;
constexpr f32 kSkyColour[3] = {0.8f, 0.85f, 0.95f};
constexpr f32 kGroundColour[3] = {0.3f, 0.28f, 0.25f};
constexpr u32 kTextureFormatARGB8 = 39;

Vector3 filterUnitsPoint(const f32 p[3]) {
    return Vector3{p[0], p[1], p[2], 0.0f};
}

// What a multi filter computed in its last draw: the weight of each entry filled and the entries
// drawn, in order, with their factors.
struct FilterUnitsMultiRecord {
    // One weight per entry found, in entry order, replaced at each draw.
    std::vector<f32> weights;
    // Pairs of entry index and factor, in the order of the drawEntry calls.
    std::vector<std::pair<u32, f32>> drawn;
    // Written by the feeder during the move, not by the draw: how many requests the filter
    // accepted and how many it was offered.
    u32 added = 0, fed = 0;
};

// A multi filter of one kind that keeps what its draw computed in a record the scene owns (the
// unit goes at the end of its window, before its line is printed).
template <class Kind> class FilterUnitsRecorded : public Kind {
public:
    // The lists are cleared and the weights taken before the base class draws, since drawEntry
    // appends to the record; clearing later would lose the entries drawn. The members need this->
    // because they come from a base that depends on the template parameter.
    void draw(cDraw* context) override {
        if (mpRecord != nullptr && context != nullptr) {
            mpRecord->weights.clear();
            mpRecord->drawn.clear();
            for (u32 i = 0; i < this->mEntry; ++i)
                if (const FilterEntryHeader* entry = this->getEntry(i))
                    mpRecord->weights.push_back(this->entryWeight(context, entry));
        }
        Kind::draw(context);
    }
    // Notes the entry and passes it on unchanged, so recording does not alter the picture.
    void drawEntry(cDraw* context, u32 index, f32 factor) override {
        if (mpRecord != nullptr)
            mpRecord->drawn.emplace_back(index, factor);
        Kind::drawEntry(context, index, factor);
    }
    // Points into the scene's Parts, which must outlive the unit's last draw. While it is null the
    // filter draws without recording.
    FilterUnitsMultiRecord* mpRecord = nullptr;
};

using FilterUnitsBlur = FilterUnitsRecorded<uMultiBlurFilter>;
using FilterUnitsGrade = FilterUnitsRecorded<uMultiColorCorrectFilter>;
using FilterUnitsRays = FilterUnitsRecorded<uMultiGodRaysFilter>;

// Fills the part that all the request kinds have in common. Bit v of the view mask stands for
// viewport v, and both view factors get the same value. Callers pass r + 1 as the source, so the
// requests of one feed have distinct, non-zero sources.
void filterUnitsHead(FilterEntryHeader& head, u32 viewMask, f32 factor, u32 key, u32 source) {
    head.mViewMask = viewMask;
    head.mViewFactor[0] = factor;
    head.mViewFactor[1] = factor;
    head.mPrimaryKey = key;
    head.mSourceId[0] = source;
}

// Offers two requests that differ only in the x of their centre and in their source. The counts
// start again on each call, as the feeder runs every frame and the record should describe the
// latest move.
void feedFilterUnitsBlur(uMultiBlurFilter& filter, FilterUnitsMultiRecord& record) {
    record.added = 0;
    record.fed = 2;
    for (u32 r = 0; r < 2; ++r) {
        FilterRequestOf<RadialBlurParam> request;
        filterUnitsHead(request.mHead, 1u << 0, 1.0f, 1, r + 1);
        request.mParam.mCenter = Vector4{kFilterUnitsBlurCentreX[r], 0.5f, 0.0f, 0.0f};
        request.mParam.mStartW = kFilterUnitsBlurStartW;
        request.mParam.mEndW = kFilterUnitsBlurEndW;
        record.added += filter.addRequest(request, nullptr) ? 1 : 0;
    }
}

// Offers one request more than the filter has entries, so the printed "added" count shows how the
// list dealt with the surplus.
void feedFilterUnitsGrade(uMultiColorCorrectFilter& filter, FilterUnitsMultiRecord& record) {
    record.added = 0;
    record.fed = kFilterUnitsGradeRequests;
    for (u32 r = 0; r < kFilterUnitsGradeRequests; ++r) {
        FilterRequestOf<ColorCorrectParam> request;
        // The first three requests have a view mask and key of their own; a later one repeats
        // those of request 0 and differs from it by its source alone.
        const u32 at = r < 3 ? r : 0;
        filterUnitsHead(request.mHead, kFilterUnitsGradeViewMask[at], 1.0f, kFilterUnitsGradeKey[at], r + 1);
        // The position is the camera's own eye, so the camera is at distance 0, the start of the
        // range.
        request.mParam.mPos = filterUnitsPoint(kEye);
        request.mParam.setDistanceRange(0.0f, kFar);
        CorrectorParam& corrector = request.mParam.mCorrector[0];
        // Request 1 uses the negative corrector and the others a gain of one half, so the kinds
        // can be told apart in the picture.
        corrector.mType = static_cast<u32>(at == 1 ? CorrectorType::Negative : CorrectorType::Gain);
        corrector.mFactor = Vector3{0.5f, 0.5f, 0.5f, 0.0f};
        record.added += filter.addRequest(request) ? 1 : 0;
    }
}

void feedFilterUnitsRays(uMultiGodRaysFilter& filter, FilterUnitsMultiRecord& record) {
    record.added = 0;
    record.fed = 2;
    for (u32 r = 0; r < 2; ++r) {
        FilterRequestOf<GodRaysParam> request;
        // Has to come before the fields are set: it would overwrite them, and the mode word below
        // is made by changing bits of the one that reset leaves.
        request.mParam.reset();
        // The two requests have the same direction, threshold and colour; only factor and source
        // separate them when the filter ranks them for its single draw.
        filterUnitsHead(request.mHead, 1u << 0, kFilterUnitsRaysFactor[r], 1, r + 1);
        request.mParam.mDirection = filterUnitsPoint(kFilterUnitsRaysDirection);
        // Grey shafts, no cut-off (the background is the clear colour, not a sky).
        request.mParam.mModeWord =
            (request.mParam.mModeWord & ~GodRaysParam::kCutoff) | GodRaysParam::kUseGray;
        request.mParam.mThreshold = kFilterUnitsRaysThreshold;
        request.mParam.mColor = Vector4{kFilterUnitsRaysColour[0], kFilterUnitsRaysColour[1],
                                        kFilterUnitsRaysColour[2], kFilterUnitsRaysColour[3]};
        record.added += filter.addRequest(request) ? 1 : 0;
    }
}

// A texture of 2 x 2 texels held by a resource of its own; null when the device refuses it.
rTexture* filterUnitsQuadrants() {
    // A copy, because the constants cannot be passed where the texture's constructor takes its
    // texels.
    std::vector<u32> texels(std::begin(kFilterUnitsTexels), std::end(kFilterUnitsTexels));
    // Memory is taken in a step of its own, with an alignment of 16, so that a failed allocation
    // is noticed before anything is constructed in it.
    void* memory = nDraw::Texture::operator new(sizeof(nDraw::Texture), 16);
    if (memory == nullptr)
        return nullptr;
    auto* texture =
        new (memory) nDraw::Texture(2, 2, 1, 1, kTextureFormatARGB8, 0, 0, nullptr, texels.data());
    // The reference made here is passed to the caller; Parts keeps it and releases it when it is
    // destroyed.
    auto* resource = new rTexture();
    std::snprintf(resource->mPath, sizeof resource->mPath, "%s", "apprun\\filter_units_quadrants");
    resource->setTexture(texture);
    resource->setTextureSize(2, 2, 1);
    return resource;
}

// Channel k counts from the top of the low 24 bits: for 0xC08040, k = 0, 1 and 2 give 0xC0, 0x80
// and 0x40. k must not exceed 2, or the shift count would wrap.
u32 filterUnitsChannel(u32 pixel, u32 k) {
    return (pixel >> (16 - 8 * k)) & 0xFF;
}

// Gives the low 24 bits of a pixel, or 0 for a place outside the picture. The row offset is
// computed as size_t so that a large picture does not overflow 32 bits.
u32 filterUnitsPixel(const port::gpu::KeptPicture& p, u32 x, u32 y) {
    return x < p.width && y < p.height ? p.pixels[static_cast<size_t>(y) * p.width + x] & 0xFFFFFF : 0u;
}

// Moves after the filters: hands the multi filter of the window its requests between its own move,
// which empties its list, and its draw.
class FilterUnitsFeeder : public cUnit {
public:
    // Defined further down, after Parts, whose members it reads.
    void move() override;
    // Set once in start. Moving the unique_ptr into the scene does not move the Parts it owns, so
    // the pointer stays good for as long as the scene lives; the feeder must not move after that.
    FilterUnitsScene::Parts* mpParts = nullptr;
};

} // namespace
} // namespace filterunitsscene

struct FilterUnitsScene::Parts {
    // Gives back the one reference that start took on the texture. The kit is a unique_ptr and
    // goes by itself afterwards.
    ~Parts() {
        if (texture != nullptr)
            cResource::release(texture);
    }
    std::unique_ptr<LitModelKit> kit;
    sUnit* units = nullptr;
    u32 line = 0;
    port::gpu::KeptPictureSink* pictures = nullptr;
    rTexture* texture = nullptr; // our reference
    // Owned by the unit manager.
    uCamera* camera = nullptr;
    // Null in a window without such a filter and again once endFrame has killed it. beginFrame
    // adds nothing while it is set.
    uFilter* filter = nullptr; // the window's
    // Kept apart from the window's filter, so endFrame does not kill it: once added, the fog stays
    // and its line is printed every frame.
    uNoiseFogFilter* fog = nullptr;
    // 0 stands for no filter, w for kFilterUnitsNames[w - 1]. Set by beginFrame before the units
    // move, as the feeder reads it.
    u32 window = 0; // the window of the frame moving
    // Blur, colour correction and god rays, in that order. The feeder, beginFrame and endFrame all
    // use these indices and have to agree. One record per kind keeps a window's numbers intact
    // while the next window's filter draws.
    filterunitsscene::FilterUnitsMultiRecord records[3];
    port::gpu::KeptPicture reference;
};

namespace filterunitsscene {
namespace {

// The casts rest on the name alone: beginFrame picked the class by the same name for the same
// window, so a name added there needs its matching branch here. Windows whose filter takes no
// requests match no branch.
void FilterUnitsFeeder::move() {
    FilterUnitsScene::Parts& p = *mpParts;
    if (p.filter == nullptr)
        return;
    const std::string name = p.window >= 1 ? kFilterUnitsNames[p.window - 1] : "";
    if (name == "multi-blur")
        feedFilterUnitsBlur(*static_cast<FilterUnitsBlur*>(p.filter), p.records[0]);
    else if (name == "multi-colour-correction")
        feedFilterUnitsGrade(*static_cast<FilterUnitsGrade*>(p.filter), p.records[1]);
    else if (name == "multi-god-rays")
        feedFilterUnitsRays(*static_cast<FilterUnitsRays*>(p.filter), p.records[2]);
}

} // namespace
} // namespace filterunitsscene

FilterUnitsScene::FilterUnitsScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defined here, where Parts is complete, as destroying the unique_ptr requires.
FilterUnitsScene::~FilterUnitsScene() = default;

// Makes the models and texture first, then the units, and touches the viewport last, once the
// manager has taken the camera. So a start that fails never leaves viewport 0 pointing at a
// deleted camera.
std::unique_ptr<FilterUnitsScene> FilterUnitsScene::start(sUnit& units, sCamera& cameras, u32 line,
                                                          port::gpu::KeptPictureSink* pictures) {
    namespace F = filterunitsscene;
    sRender* render = sRender::spInstance;
    const LitVertexFormats formats = litVertexFormats();
    if (render == nullptr || formats.lit < 0 || pictures == nullptr) {
        std::fprintf(stderr, "apprun: filter-units: no render system, model layout or picture sink\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    parts->units = &units;
    parts->line = line;
    parts->pictures = pictures;
    parts->texture = F::filterUnitsQuadrants();
    parts->kit = LitModelKit::start("filter-units");
    if (parts->kit == nullptr || parts->texture == nullptr)
        return nullptr;
    const u32 format = static_cast<u32>(formats.lit);
    // Half extents: the floor is a slab of 400 by 4 by 400 units.
    const f32 floorHalf[3] = {F::kFloorHalf, F::kFloorDepth / 2.0f, F::kFloorHalf};
    const f32 boxHalf[3] = {F::kBoxHalf, F::kBoxHalf, F::kBoxHalf};
    const model_fixtures::LitMesh floorMesh = model_fixtures::litBox(floorHalf);
    const model_fixtures::LitMesh boxMesh = model_fixtures::litBox(boxHalf);
    rModel* floorModel = parts->kit->enterModel(
        "apprun\\filter_units_floor", {{"floor", F::kFloorColour, false}},
        model_fixtures::litModelFile({{&floorMesh, 1, 0}}, {"floor"}, format, ModelParam::kModelTechnique));
    rModel* boxModel = parts->kit->enterModel(
        "apprun\\filter_units_box", {{"box", F::kBoxColour, false}},
        model_fixtures::litModelFile({{&boxMesh, 1, 0}}, {"box"}, format, ModelParam::kModelTechnique));
    if (floorModel == nullptr || boxModel == nullptr)
        return nullptr;

    std::vector<cUnit*> made;
    auto* floor = new uBaseModel();
    floor->setModel(floorModel);
    // Lowered by half its thickness, to y = -2, so that its upper face lies at y = 0.
    floor->mPos = Vector3{0.0f, -F::kFloorDepth / 2.0f, 0.0f, 0.0f};
    made.push_back(floor);
    for (const auto& at : F::kBoxAt) {
        auto* box = new uBaseModel();
        box->setModel(boxModel);
        // Raised by its half height, so that the box stands on the floor and reaches from y = 0 to
        // 16.
        box->mPos = Vector3{at[0], F::kBoxHalf, at[1], 0.0f};
        made.push_back(box);
    }
    auto* sky = new uHemiSphereLight();
    sky->mColor = Vector4{F::kSkyColour[0], F::kSkyColour[1], F::kSkyColour[2], 0.0f};
    sky->mRevColor = Vector4{F::kGroundColour[0], F::kGroundColour[1], F::kGroundColour[2], 0.0f};
    made.push_back(sky);
    auto* camera = new uMotionCamera();
    camera->mFov = F::kFov;
    camera->mNearPlane = F::kNear;
    camera->mFarPlane = F::kFar;
    camera->mCameraPos = F::filterUnitsPoint(F::kEye);
    camera->mTargetPos = F::filterUnitsPoint(F::kLook);
    auto* feeder = new F::FilterUnitsFeeder();
    feeder->mpParts = parts.get();

    // A unit the manager refused is still ours; those it took it deletes.
    const std::pair<cUnit*, u32> placed[] = {{camera, line + 1}, {feeder, line + 2}};
    // On a refusal, the units from index i on are deleted here, with the camera and feeder that
    // were not offered yet. If unit 2 is refused, units 0 and 1 stay with the manager while 2 and
    // 3 are deleted.
    for (size_t i = 0; i < made.size(); ++i) {
        made[i]->setDrawView(1u << 0);
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: filter-units: the unit manager took no more units\n");
            for (size_t k = i; k < made.size(); ++k)
                delete made[k];
            delete camera;
            delete feeder;
            return nullptr;
        }
    }
    // The feeder goes last, so a path that returns null never leaves the manager with a unit that
    // points at the freed Parts.
    for (size_t i = 0; i < std::size(placed); ++i) {
        if (!units.add(placed[i].second, placed[i].first)) {
            std::fprintf(stderr, "apprun: filter-units: the unit manager took no more units\n");
            for (size_t k = i; k < std::size(placed); ++k)
                delete placed[k].first;
            return nullptr;
        }
    }
    parts->camera = camera;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = kFilterUnitsBackground;
    auto scene = std::unique_ptr<FilterUnitsScene>(new FilterUnitsScene(std::move(parts)));
    // Frame 0 adds no filter; the call only sets the window.
    scene->beginFrame(0);
    return scene;
}

// Must run before the units move, so that the new filter and the window number are in place when
// the feeder looks at them.
void FilterUnitsScene::beginFrame(u32 frame) {
    namespace F = filterunitsscene;
    Parts& p = *mParts;
    // The last window's filter stays on to the end: the run's last picture shows it.
    p.window = std::min(frame, kFilterUnitsWindows - 1);
    // Nothing is added in the reference window, after the last window, or while an earlier filter
    // is still in place.
    if (frame == 0 || frame >= kFilterUnitsWindows || p.filter != nullptr)
        return;
    const std::string name = kFilterUnitsNames[frame - 1];
    uFilter* filter = nullptr;
    if (name == "image-plane") {
        // The board picture's way onto the screen: a texture over the whole viewport, here tinted,
        // turned a quarter and blended over the lit picture at half strength.
        auto* plane = new uImagePlaneFilter();
        plane->setTexture(p.texture);
        plane->mColor = Vector4{kFilterUnitsPlaneColour[0], kFilterUnitsPlaneColour[1],
                                kFilterUnitsPlaneColour[2], kFilterUnitsPlaneColour[3]};
        plane->mAngle = kFilterUnitsPlaneAngle;
        filter = plane;
    } else if (name == "noise-fog") {
        auto* fog = new uNoiseFogFilter();
        fog->mDirection = Vector4{kFilterUnitsFogDirection[0], kFilterUnitsFogDirection[1],
                                  kFilterUnitsFogDirection[2], 0.0f};
        fog->mSpeed = kFilterUnitsFogSpeed;
        filter = fog;
    } else {
        uMultiFilter* multi = nullptr;
        if (name == "multi-blur") {
            // The 16 goes to the class's own operator new. The result is checked before the record
            // is attached, and a null one ends in the "was not made" message below.
            auto* blur = new (size_t{16}) F::FilterUnitsBlur();
            if (blur != nullptr)
                blur->mpRecord = &p.records[0];
            multi = blur;
        } else if (name == "multi-colour-correction") {
            auto* grade = new (size_t{16}) F::FilterUnitsGrade();
            if (grade != nullptr)
                grade->mpRecord = &p.records[1];
            multi = grade;
        } else {
            auto* rays = new (size_t{16}) F::FilterUnitsRays();
            if (rays != nullptr)
                rays->mpRecord = &p.records[2];
            multi = rays;
        }
        if (multi != nullptr) {
            // Two entries for the blur and the rays; the colour correction has one fewer than its
            // requests. The blur and the rays draw their best, the colour correction all it ranks.
            const bool grade = name == "multi-colour-correction";
            multi->setEntryCount(grade ? kFilterUnitsGradeEntries : 2);
            multi->setDrawMax(grade ? uMultiFilter::kMaxDraw : 1);
        }
        filter = multi;
    }
    if (filter == nullptr) {
        std::fprintf(stderr, "apprun: filter-units: %s was not made\n", name.c_str());
        return;
    }
    filter->setDrawView(1u << 0);
    // A refused filter is still ours to delete. The window's pointer stays null then, so the
    // feeder skips this frame.
    if (!p.units->add(p.line, filter)) {
        std::fprintf(stderr, "apprun: filter-units: the unit manager took no more units\n");
        delete filter;
        return;
    }
    if (name == "noise-fog")
        p.fog = static_cast<uNoiseFogFilter*>(filter);
    else
        p.filter = filter;
}

void FilterUnitsScene::endFrame(u32 frame) {
    namespace F = filterunitsscene;
    Parts& p = *mParts;
    // Printed ahead of the early returns below, so the fog's line also appears in frames that have
    // no picture to compare.
    if (p.fog != nullptr)
        std::printf("noise-fog frame %u dt %.6f offset %.6f %.6f %.6f\n", frame, p.fog->mDeltaTime,
                    p.fog->mUVWOffset.x, p.fog->mUVWOffset.y, p.fog->mUVWOffset.z);
    // The window's filter goes when its frame is recorded; the next one comes in the frame after.
    if (p.filter != nullptr && frame + 1 < kFilterUnitsWindows) {
        // The pointer is dropped together with the kill, since the unit is the manager's to
        // dispose of. This also lets beginFrame add the next filter.
        p.filter->kill();
        p.filter = nullptr;
    }
    // The picture kept at the end of this frame is the one drawn in the frame before.
    if (frame == 0 || frame > kFilterUnitsWindows)
        return;
    port::gpu::KeptPicture picture;
    if (!p.pictures->shareKept(picture)) {
        std::fprintf(stderr, "apprun: filter-units: no picture was kept\n");
        return;
    }
    const u32 window = frame - 1;
    if (window == 0) {
        // Kept for the comparisons of all later windows.
        p.reference = picture;
        std::printf("filter-units reference %ux%u\n", picture.width, picture.height);
        return;
    }
    const char* name = kFilterUnitsNames[window - 1];
    const port::gpu::KeptPicture& before = p.reference;
    // The pixels are null when frame 1 kept no picture; later windows then report this message
    // instead of comparing.
    if (before.pixels == nullptr || picture.width != before.width || picture.height != before.height) {
        std::fprintf(stderr, "apprun: filter-units: %s: the picture is not the reference's size\n", name);
        return;
    }
    const size_t count = static_cast<size_t>(picture.width) * picture.height;
    u32 changed = 0;
    for (size_t i = 0; i < count; ++i) {
        // A pixel counts by its largest channel difference, not by the sum: 0x808080 against
        // 0x7F8483 differs by 1, 4 and 3, so 4 is compared with the threshold. The larger value
        // comes first in each subtraction because the channels are unsigned.
        u32 most = 0;
        for (u32 k = 0; k < 3; ++k) {
            const u32 a = F::filterUnitsChannel(before.pixels[i], k),
                      b = F::filterUnitsChannel(picture.pixels[i], k);
            most = std::max(most, a > b ? a - b : b - a);
        }
        changed += most > kFilterUnitsChangedCode ? 1u : 0u;
    }
    const u32 cx = picture.width / 2, cy = picture.height / 2;
    // The probe is given as fractions of the picture, so it marks the same spot at any size.
    const u32 px = static_cast<u32>(kFilterUnitsProbe[0] * static_cast<f32>(picture.width));
    const u32 py = static_cast<u32>(kFilterUnitsProbe[1] * static_cast<f32>(picture.height));
    std::printf("filter-unit %s: changed %u of %zu pixels centre %06X %06X probe %06X %06X\n", name, changed,
                count, F::filterUnitsPixel(before, cx, cy), F::filterUnitsPixel(picture, cx, cy),
                F::filterUnitsPixel(before, px, py), F::filterUnitsPixel(picture, px, py));
    const std::string kind = name;
    if (kind == "image-plane") {
        for (u32 q = 0; q < 4; ++q) {
            // The centre of each quadrant, column q % 2 and row q / 2: in a picture of 640 by 480,
            // quadrant 3 is read at 480, 360. Multiplying before dividing keeps the integer
            // fraction from falling to 0.
            const u32 x = picture.width * (1 + 2 * (q % 2)) / 4, y = picture.height * (1 + 2 * (q / 2)) / 4;
            std::printf("image-plane quadrant %u at %u %u before %06X after %06X\n", q, x, y,
                        F::filterUnitsPixel(before, x, y), F::filterUnitsPixel(picture, x, y));
        }
    }
    const F::FilterUnitsMultiRecord* record = kind == "multi-blur"                ? &p.records[0]
                                              : kind == "multi-colour-correction" ? &p.records[1]
                                              : kind == "multi-god-rays"          ? &p.records[2]
                                                                                  : nullptr;
    // The weights and entries come from the filter's own draw, the counts from the feeder's last
    // move. If the filter drew no entry, the line ends after "drew".
    if (record != nullptr) {
        std::printf("multi %s: added %u of %u weights", name, record->added, record->fed);
        for (f32 w : record->weights)
            std::printf(" %.6f", w);
        std::printf(" drew");
        for (const auto& [index, factor] : record->drawn)
            std::printf(" %u:%.6f", index, factor);
        std::printf("\n");
    }
}
