/*
 * Plays a strip-and-sphere effect from in-memory fixtures and prints one line a frame about what
 * it drew. Starting makes the texture and the list, hands the effect and the camera to the unit
 * manager, sets the effect up and picks its two generators out of the manager chain. While the
 * unit draws, the effect subclass compares the primitive lists before and after and adds the new
 * records to its counters. The end of the frame takes and clears those counters and gathers the
 * strip's rails again into a scratch buffer, so it must follow the draws while the effect is still
 * alive.
 */
#include "tools/apprun/apprun_polygon_strip_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/effect/kinds/polygon_strip_generator.h"
#include "engine/effect/kinds/prim_model_generator.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/prim/prim_list.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/effect/polygon_strip_effect.h"
#include "tools/maketex/tex_build.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace polygon_strip_scene {

namespace StripFx = effect_fixtures::PolygonStripFx;

// The vertex word's place in the strip's (and the primitive model's) 32-byte vertices.
constexpr u32 kPolygonStripWordAt = 20;

// A white square: the band shows its colours.
std::vector<u8> polygonStripTextureFile() {
    maketex::Picture picture;
    std::string error;
    std::vector<u8> bytes;
    // The second step runs only when the first filled the picture; either one leaves its reason in
    // the error string. Empty bytes tell the caller of the failure.
    if (!maketex::makePattern("solid:FFFFFFFF", StripFx::kTextureSide, StripFx::kTextureSide, 1, 1, 0,
                              picture, error) ||
        !maketex::buildTexFile(maketex::TexOptions{}, {picture}, bytes, error)) {
        std::fprintf(stderr, "apprun: polygon-strip: the texture could not be made: %s\n", error.c_str());
        return {};
    }
    return bytes;
}

// The records each primitive list holds.
struct PolygonStripMarks {
    u32 records[sPrimitive::kListCount] = {};
};

PolygonStripMarks polygonStripMarks() {
    PolygonStripMarks out;
    const sPrimitive* primitive = sPrimitive::spInstance;
    // A missing list keeps its mark at 0, so if it appears during the draw all its records count
    // as new.
    for (u32 i = 0; primitive != nullptr && i < sPrimitive::kListCount; ++i)
        if (const cPrim* list = primitive->list(i); list != nullptr && list->tagList() != nullptr)
            out.records[i] = list->tagList()->recordCount();
    return out;
}

// The records added since `before`, counted by the element whose vertex word their first vertex
// carries.
void polygonStripCount(const PolygonStripMarks& before, u32 (&out)[StripFx::kElements]) {
    const sPrimitive* primitive = sPrimitive::spInstance;
    for (u32 i = 0; primitive != nullptr && i < sPrimitive::kListCount; ++i) {
        const cPrim* list = primitive->list(i);
        const cPrimTagList* tags = list != nullptr ? list->tagList() : nullptr;
        if (tags == nullptr)
            continue;
        // Starts at the mark, so older records are left out; a list now shorter than its mark adds
        // nothing.
        for (u32 r = before.records[i]; r < tags->recordCount(); ++r) {
            const PrimRecord& record = tags->recordBase()[r];
            if (record.mpVertices == nullptr || record.mVertexCount == 0)
                continue;
            u16 word = 0;
            std::memcpy(&word, static_cast<const u8*>(record.mpVertices) + kPolygonStripWordAt, sizeof word);
            // The subtraction is unsigned: a word below the base would wrap to a huge number. A
            // word of base + 1 counts for element 1, and words outside the elements' range are
            // ignored.
            const u32 e = static_cast<u32>(word) - StripFx::kVertexWordBase;
            if (word >= StripFx::kVertexWordBase && e < StripFx::kElements)
                ++out[e];
        }
    }
}

// The points each rail of a strip of `sections` gathered cross-sections is resampled to at `samples`
// a segment: two cross-sections are one quad as they stand, three are raised to four first.
u32 polygonStripResampled(u32 sections, u32 samples) {
    if (sections < 2)
        return 0;
    if (sections == 2)
        return 2;
    // With 4 samples, five sections give 4 segments and 17 points; three sections count as 3
    // segments, not 2, and give 13.
    const u32 segments = sections == 3 ? 3u : sections - 1u;
    return segments * samples + 1u;
}

// The effect, placed on the fixtures' figure eight at every move; it counts the primitive records
// its draws add, by element, while they are in the lists.
class PolygonStripEffect : public uEffect {
public:
    void move() override {
        // The first move uses place 0. The position is set before the base class moves, so that
        // move already runs with the new place, and w is always 1.
        const Vector4 at = effect_fixtures::polygonStripEffectPlace(mMoves++);
        mPos = {at.x, at.y, at.z, 1.0f};
        uEffect::move();
    }
    void draw(cDraw* context) override {
        // The marks must be taken before the base draw, whose records are told apart only by their
        // place after them. Several draws in one frame add up until the next take.
        const PolygonStripMarks before = polygonStripMarks();
        uEffect::draw(context);
        polygonStripCount(before, mRecorded);
    }
    // The counts since the last take, and a fresh start.
    void take(u32 (&out)[StripFx::kElements]) {
        std::copy(std::begin(mRecorded), std::end(mRecorded), std::begin(out));
        std::fill(std::begin(mRecorded), std::end(mRecorded), 0u);
    }

private:
    u32 mMoves = 0;
    u32 mRecorded[StripFx::kElements] = {};
};

std::string polygonStripJoined(const std::vector<u32>& values) {
    if (values.empty())
        return "-";
    std::string out;
    for (const u32 v : values)
        out += (out.empty() ? "" : ",") + std::to_string(v);
    return out;
}

} // namespace polygon_strip_scene

using namespace polygon_strip_scene;

// Holds the resource references and borrowed pointers; the generators are reached through the
// effect's chain and are not freed here.
struct PolygonStripScene::Parts {
    // Released from the last: the list first, which holds a reference on the texture.
    effect_fixtures::HeldResource texture, list;
    PolygonStripEffect* effect = nullptr; // owned by the unit manager
    cParticleGeneratorPolygonStrip* strip = nullptr;
    cParticleGeneratorPrimModel* sphere = nullptr;
    // Where the strip's rails are gathered again for the line: a view's work of the strip.
    std::vector<Vector4> work;
};

PolygonStripScene::PolygonStripScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defaulted here rather than in the header because unique_ptr needs the complete Parts to delete
// it.
PolygonStripScene::~PolygonStripScene() = default;

std::unique_ptr<PolygonStripScene> PolygonStripScene::start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                            u32 line) {
    // The constructor is private, so make_unique cannot call it. An early return destroys the
    // scene and with it the references held so far.
    std::unique_ptr<PolygonStripScene> scene(new PolygonStripScene(std::make_unique<Parts>()));
    Parts& p = *scene->mParts;
    const std::vector<u8> texture = polygonStripTextureFile();
    if (texture.empty())
        return nullptr;
    p.texture = effect_fixtures::resourceFromBytes(&rTexture::sDTI, StripFx::kTextureName, texture);
    p.list = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, StripFx::kListName,
                                                effect_fixtures::polygonStripList().bytes);
    if (!p.texture || !p.list) {
        std::fprintf(stderr, "apprun: polygon-strip: the %s was refused\n",
                     !p.texture ? "texture" : "effect list");
        return nullptr;
    }
    auto* effect = new PolygonStripEffect();
    auto* camera = new uMotionCamera();
    camera->mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    camera->mCameraPos = {0.0f, kPolygonStripCameraHeight, kPolygonStripCameraDistance, 0.0f};
    camera->mNearPlane = 0.1f;
    camera->mFarPlane = 1000.0f;
    if (!units.add(line, effect)) {
        std::fprintf(stderr, "apprun: polygon-strip: the unit manager took no more units\n");
        delete effect;
        delete camera;
        return nullptr;
    }
    // The manager already owns the effect at this point, so a refusal leaves only the camera to
    // delete.
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: polygon-strip: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    effect->setParticleVolume(2);
    effect->setup(p.list.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu);
    cParticleManager* first = effect->mpManagerTop;
    // The strip must be first in the chain and the sphere second. Another kind or a short chain
    // gives null, which the check below turns into a failed start.
    p.strip = dynamic_cast<cParticleGeneratorPolygonStrip*>(first);
    p.sphere = first != nullptr ? dynamic_cast<cParticleGeneratorPrimModel*>(first->mpNext) : nullptr;
    if (!effect->generatorsBuilt() || p.strip == nullptr || p.sphere == nullptr) {
        std::fprintf(stderr, "apprun: polygon-strip: the effect built no strip and sphere (flags %08x)\n",
                     effect->mEffectFlags);
        // The manager owns the effect by now, so it is killed rather than deleted.
        effect->kill();
        return nullptr;
    }
    const u32 stripWork = cParticleGeneratorPolygonStrip::workBytes(p.strip->samples(), p.strip->pointCount(),
                                                                    p.strip->subdivisions());
    // The division drops a remainder, so one more vector covers it: with 16-byte vectors, 100
    // bytes give 7 vectors, or 112 bytes. An exact multiple gets one spare.
    p.work.assign(stripWork / sizeof(Vector4) + 1, Vector4{});
    // The shared effect, viewport and background settings change only after the last failing
    // return, so a failed start leaves them as they were.
    effects.mEffectFpsEnable = true;
    effects.mEffectFps = 60.0f;
    p.effect = effect;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u | kPolygonStripClearColour;
    const auto field = [&](u32 at) { return static_cast<u32>(p.sphere->mParticleBlock.u16At(at)); };
    std::printf("polygon-strip: the sphere element (shape %u) is drawn above the band's head: segments "
                "%u-%u of %u, bands %u-%u of %u\n",
                static_cast<u32>(p.sphere->mShape), field(PrimModelBlock::kFirstSegment),
                field(PrimModelBlock::kLastSegment), field(PrimModelBlock::kSegments),
                field(PrimModelBlock::kFirstBand), field(PrimModelBlock::kLastBand),
                field(PrimModelBlock::kBands));
    return scene;
}

void PolygonStripScene::endFrame(u32 frame) {
    Parts& p = *mParts;
    u32 recorded[StripFx::kElements];
    // Fills the whole array and zeroes the effect's counters, so the next line counts only later
    // draws.
    p.effect->take(recorded);

    const cParticleGeneratorPolygonStrip& strip = *p.strip;
    StripDrawParams params{};
    params.mSamples = strip.samples();
    params.mSubdivisions = strip.subdivisions();
    params.mStagingOffset =
        cParticleGeneratorPolygonStrip::stagingOffset(params.mSamples, strip.pointCount());
    std::vector<u32> sections, points;
    for (const ParticleRecord* r = strip.mpActiveHead; r != nullptr; r = r->mpNext) {
        // The cast is unchecked: it relies on the strip's active list holding only strip
        // particles.
        const auto& particle = static_cast<const PolygonStripParticle&>(*r);
        // The particles the draw passes over: those whose colours leave some alpha.
        StripDrawParams colours = params;
        // The colours go into a copy made for each particle, which keeps them out of the params
        // the gathering uses.
        if (!particle.calcDrawColors(colours, strip.mTimeFraction8, 256))
            continue;
        // Each particle overwrites the same work buffer; only the returned count is kept.
        const u32 gathered = strip.gatherPoints(particle, p.work.data(), params);
        sections.push_back(gathered);
        points.push_back(polygonStripResampled(gathered, params.mSamples));
    }
    const cParticleGeneratorPrimModel& sphere = *p.sphere;
    const u32 sphereWork = sphere.workBytes();
    // The ring points the reservation is for: 16 bytes each before the view-angle fade's weights.
    const u32 s0 = sphere.mParticleBlock.u16At(PrimModelBlock::kFirstSegment);
    const u32 s1 = sphere.mParticleBlock.u16At(PrimModelBlock::kLastSegment);
    // Segments 2 to 5 give 2 * 3 + 4 = 10 points. The test comes first because the unsigned
    // difference would wrap for a reversed range, which counts as 4, the same as a single segment.
    const u32 ringPoints = s0 > s1 ? 4u : 2u * (s1 - s0) + 4u;
    u32 spheres = 0;
    for (const ParticleRecord* r = sphere.mpActiveHead; r != nullptr; r = r->mpNext)
        ++spheres;
    // The joined strings are temporaries that live until the call ends, so their c_str pointers
    // stay valid while printing.
    std::printf("polygon-strip frame %u: strip %zu sections %s points %s commands %u; "
                "sphere %u work %u n %u commands %u; effect work %u\n",
                frame + 1, sections.size(), polygonStripJoined(sections).c_str(),
                polygonStripJoined(points).c_str(), recorded[StripFx::kStripElement], spheres, sphereWork,
                ringPoints, recorded[StripFx::kSphereElement], p.effect->mWorkSize);
}
