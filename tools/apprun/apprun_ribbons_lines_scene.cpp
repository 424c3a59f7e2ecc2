/*
 * Plays a ribbon and line effect built from in-memory resources and prints, for each frame, how
 * many draws and vertices its elements produced. The effect unit compares the primitive lists
 * before and after its own draw and adds the new records to per-element counts, which the
 * end-of-frame call takes and resets. With the GPU path on, the trail and line elements are
 * counted from their particle buffers instead, and the scene also opens, closes and finally tears
 * down the GPU particle system. The begin and end calls must therefore bracket each frame.
 */
#include "tools/apprun/apprun_ribbons_lines_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/effect/gpu/gpu_particle_buffer.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/prim/prim_list.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/effect/ribbons_lines_effect.h"
#include "tools/maketex/tex_build.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ribbons_lines_scene {

namespace RlFx = effect_fixtures::RibbonsLinesFx;

// The first two fields are sums over the records; the type is that of the last record counted.
struct ElementCommands {
    u32 commands = 0;
    u32 vertices = 0;
    u32 type = 0;
};

// The vertex word's place in the ribbon and line vertices.
constexpr u32 kRibbonsLinesWordAt = 20;

// A white square: the ribbons and lines show their colour.
std::vector<u8> ribbonsLinesTextureFile() {
    maketex::Picture picture;
    std::string error;
    std::vector<u8> bytes;
    // The file is built only if the pattern was made; a failure of either step gives an empty
    // vector, which start takes as a refusal.
    if (!maketex::makePattern("solid:FFFFFFFF", RlFx::kCellSide, RlFx::kCellSide, 1, 1, 0, picture, error) ||
        !maketex::buildTexFile(maketex::TexOptions{}, {picture}, bytes, error)) {
        std::fprintf(stderr, "apprun: ribbons-lines: the texture could not be made: %s\n", error.c_str());
        return {};
    }
    return bytes;
}

// Where the primitive lists stand: the records each holds.
struct ListMarks {
    u32 records[sPrimitive::kListCount] = {};
};

ListMarks ribbonsLinesMarks() {
    ListMarks out;
    const sPrimitive* primitive = sPrimitive::spInstance;
    // A missing system, list or tag list leaves its mark at 0.
    for (u32 i = 0; primitive != nullptr && i < sPrimitive::kListCount; ++i)
        if (const cPrim* list = primitive->list(i); list != nullptr && list->tagList() != nullptr)
            out.records[i] = list->tagList()->recordCount();
    return out;
}

// The records added since `before`, by the element whose vertex word their first vertex carries.
void ribbonsLinesCount(const ListMarks& before, ElementCommands (&out)[RlFx::kElements]) {
    const sPrimitive* primitive = sPrimitive::spInstance;
    for (u32 i = 0; primitive != nullptr && i < sPrimitive::kListCount; ++i) {
        const cPrim* list = primitive->list(i);
        const cPrimTagList* tags = list != nullptr ? list->tagList() : nullptr;
        if (tags == nullptr)
            continue;
        // Relies on the lists only growing between the mark and this call: with a mark of 10 and
        // 13 records now, records 10, 11 and 12 are new.
        for (u32 r = before.records[i]; r < tags->recordCount(); ++r) {
            const PrimRecord& record = tags->recordBase()[r];
            // Such a record has no vertex word to read.
            if (record.mpVertices == nullptr || record.mVertexCount == 0)
                continue;
            u16 word = 0;
            std::memcpy(&word, static_cast<const u8*>(record.mpVertices) + kRibbonsLinesWordAt, sizeof word);
            // Maps the base word to element 0, the next to 1 and so on. A word one below the base
            // wraps to 0xFFFFFFFF, so the test below drops words on either side of the range.
            const u32 e = static_cast<u32>(word) - RlFx::kVertexWordBase;
            if (word < RlFx::kVertexWordBase || e >= RlFx::kElements)
                continue;
            ++out[e].commands;
            out[e].vertices += record.mVertexCount;
            // Only the low five bits are the type: flags of 0x25 give 5.
            out[e].type = record.mFlags & 0x1Fu;
        }
    }
}

// The effect, placed on the fixtures' circle at every move; it counts the primitive records its
// draws add, by element, while they are in the lists.
class RibbonsLinesEffect : public uEffect {
public:
    void move() override {
        // The place is set before the base class moves, so that move already works from it. The
        // first move uses step 0.
        const Vector4 at = effect_fixtures::ribbonsLinesEffectPlace(mMoves++);
        mPos = {at.x, at.y, at.z, 1.0f};
        uEffect::move();
    }
    void draw(cDraw* context) override {
        // Nothing may come between the mark, the base draw and the count, or another unit's
        // records could be taken for this effect's. Several draws in one frame add up.
        const ListMarks before = ribbonsLinesMarks();
        uEffect::draw(context);
        ribbonsLinesCount(before, mRecorded);
    }
    // The counts since the last take, and a fresh start.
    void take(ElementCommands (&out)[RlFx::kElements]) {
        std::copy(std::begin(mRecorded), std::end(mRecorded), std::begin(out));
        std::fill(std::begin(mRecorded), std::end(mRecorded), ElementCommands{});
    }

private:
    u32 mMoves = 0;
    // Added to by each draw until take() clears it.
    ElementCommands mRecorded[RlFx::kElements];
};

} // namespace ribbons_lines_scene

using namespace ribbons_lines_scene;

struct RibbonsLinesScene::Parts {
    // Released from the last: the list first, which holds references on the texture and the cells.
    effect_fixtures::HeldResource texture, cells, list;
    RibbonsLinesEffect* effect = nullptr; // owned by the unit manager
    // Null unless the GPU path was set up; the destructor and beginFrame test it.
    sGpuParticle* system = nullptr;
    bool gpu = false;
};

RibbonsLinesScene::RibbonsLinesScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

RibbonsLinesScene::~RibbonsLinesScene() {
    // The body runs before mParts is destroyed, so the GPU system goes down first and the
    // resources are released after it.
    if (mParts->system != nullptr)
        sGpuParticle::tearDown();
}

std::unique_ptr<RibbonsLinesScene> RibbonsLinesScene::start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                            u32 line, bool gpu) {
    const char* name = gpu ? "ribbons-lines-gpu" : "ribbons-lines";
    auto parts = std::make_unique<Parts>();
    parts->gpu = gpu;
    if (gpu) {
        parts->system = sGpuParticle::setUp(kRibbonsLinesGpuVertexBytes, kRibbonsLinesGpuIndexBytes,
                                            kRibbonsLinesGpuVertexBytes, kRibbonsLinesGpuIndexBytes);
        // No scene exists yet, so this return tears nothing down.
        if (parts->system == nullptr) {
            std::fprintf(stderr, "apprun: %s: the GPU particle system could not be set up\n", name);
            return nullptr;
        }
    }
    // The scene's destructor tears the system down from here on.
    std::unique_ptr<RibbonsLinesScene> scene(new RibbonsLinesScene(std::move(parts)));
    // The parts now belong to the scene; an early return below releases them through it.
    Parts& p = *scene->mParts;
    const std::vector<u8> texture = ribbonsLinesTextureFile();
    if (texture.empty())
        return nullptr;
    effect_fixtures::RibbonsLinesOptions options;
    options.gpu = gpu;
    // The texture and the cells are made before the list, since the list takes references on both.
    p.texture = effect_fixtures::resourceFromBytes(&rTexture::sDTI, RlFx::kTextureName, texture);
    p.cells = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, RlFx::kAnimName,
                                                 effect_fixtures::ribbonsLinesCells().bytes);
    p.list =
        effect_fixtures::resourceFromBytes(&rEffectList::sDTI, gpu ? RlFx::kGpuListName : RlFx::kListName,
                                           effect_fixtures::ribbonsLinesList(options).bytes);
    if (!p.texture || !p.cells || !p.list) {
        // Names the first of the three that is missing, in the order they were made.
        std::fprintf(stderr, "apprun: %s: the %s was refused\n", name,
                     !p.texture ? "texture"
                     : !p.cells ? "cell animation"
                                : "effect list");
        return nullptr;
    }
    auto* effect = new RibbonsLinesEffect();
    auto* camera = new uMotionCamera();
    camera->mTargetPos = {0.0f, kRibbonsLinesLookY, 0.0f, 0.0f};
    camera->mCameraPos = {0.0f, kRibbonsLinesLookY, kRibbonsLinesCameraDistance, 0.0f};
    camera->mNearPlane = 0.1f;
    camera->mFarPlane = 1000.0f;
    // Neither unit has an owner yet, so both are deleted.
    if (!units.add(line, effect)) {
        std::fprintf(stderr, "apprun: %s: the unit manager took no more units\n", name);
        delete effect;
        delete camera;
        return nullptr;
    }
    // The effect already belongs to the manager, so only the camera is deleted.
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: %s: the unit manager took no more units\n", name);
        delete camera;
        return nullptr;
    }
    effect->setParticleVolume(2);
    effect->setup(p.list.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu);
    // The effect is in the manager by now, hence kill() and not delete. A chain with no manager is
    // refused too, because the GPU count in endFrame walks it.
    if (!effect->generatorsBuilt() || effect->mpManagerTop == nullptr) {
        std::fprintf(stderr, "apprun: %s: the effect built no elements (flags %08x)\n", name,
                     effect->mEffectFlags);
        effect->kill();
        return nullptr;
    }
    effects.mEffectFpsEnable = true;
    effects.mEffectFps = 60.0f;
    // endFrame uses this without a test; each scene that start returns has it set.
    p.effect = effect;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    // The scene's colour carries no alpha, so full alpha is added.
    cameras.mBGColor = 0xFF000000u | kRibbonsLinesClearColour;
    return scene;
}

void RibbonsLinesScene::beginFrame() {
    if (mParts->system != nullptr)
        mParts->system->beginFrame();
}

void RibbonsLinesScene::endFrame(u32 frame) {
    Parts& p = *mParts;
    ElementCommands recorded[RlFx::kElements];
    // Taken on both paths, so that the counts cover just the time since the last endFrame.
    p.effect->take(recorded);
    std::string text;
    // Adds "E<element> commands/vertices/type", with a space before it unless the text is empty or
    // already ends in one, as it does after the "; " below.
    const auto commands = [&](u32 e) {
        char item[64];
        std::snprintf(item, sizeof item, "%sE%u %u/%u/%u", text.empty() || text.back() == ' ' ? "" : " ", e,
                      recorded[e].commands, recorded[e].vertices, recorded[e].type);
        text += item;
    };
    if (!p.gpu) {
        for (u32 e = 0; e < RlFx::kElements; ++e)
            commands(e);
        std::printf("ribbons-lines frame %u: %s\n", frame + 1, text.c_str());
        return;
    }
    // The GPU elements' draws: each draw context a buffer drew in is one draw.
    u32 e = 0;
    // The element number is the manager's position in the chain, so this needs one manager per
    // element, in element order. The step is in the loop header, so skipped elements still count.
    for (const cParticleManager* m = p.effect->mpManagerTop; m != nullptr; m = m->mpNext, ++e) {
        if (e != RlFx::kTrailElement && e != RlFx::kLineElement)
            continue;
        // Contexts that drew 600, 0 and 600 print as 2/1200; an element without a buffer prints
        // 0/0.
        u32 draws = 0, drawn = 0;
        if (const GpuParticleBuffer* buffer = m->mpGpuBuffer)
            for (u32 i = 0; i < kGpuParticleContexts; ++i)
                if (buffer->contextAt(i).mDrawn != 0) {
                    ++draws;
                    drawn += buffer->contextAt(i).mDrawn;
                }
        char item[64];
        std::snprintf(item, sizeof item, "%sE%u %u/%u", text.empty() ? "" : " ", e, draws, drawn);
        text += item;
    }
    // Before the semicolon stand the buffer counts, after it the two elements still counted from
    // the primitive lists.
    text += "; ";
    commands(RlFx::kChainElement);
    commands(RlFx::kTexlineElement);
    // Closes what beginFrame opened, after the buffers' counts have been read.
    p.system->endFrame();
    std::printf("ribbons-lines-gpu frame %u: %s\n", frame + 1, text.c_str());
}
