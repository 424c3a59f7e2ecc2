/*
 * Plays an effect in front of a lit wall and prints what it sets off in other systems: units on
 * the spawn lines, bloom requests on the filter line, lens flare quads and point lights. start
 * builds the resources and units. During each draw ScreenKindsEffect compares the primitive lists'
 * lengths before and after to find its own flare quads, and keeps their positions in mFlare.
 * endFrame reads the unit lines and mFlare, prints one line and empties mFlare, so it must follow
 * the frame's draws.
 */
#include "tools/apprun/apprun_screen_kinds_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/effect/kinds/lens_flare_generator.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/base/base_model.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/vegetation/grass_wind_resource.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/material/material.h"
#include "engine/render/prim/prim_list.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/blur/bloom_filter.h"
#include "engine/scene/filter/multi_filter.h"
#include "engine/scene/lighting/local_lights.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/effect/screen_kinds_effect.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/fixtures/model/mod_file_builder.h"
#include "tools/apprun/apprun_lit_models.h"
#include "tools/apprun/apprun_model_scene.h"
#include "tools/maketex/tex_build.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace screen_kinds_scene {

namespace SkFx = effect_fixtures::ScreenKindsFx;

// A flare vertex: nothing at byte 20, the constant 0x90 at byte 30.
constexpr u32 kFlareUnusedAt = 20;
constexpr u32 kFlareConstantAt = 30;
// isFlareQuad uses this byte to tell flare quads from other quads, so it must agree with what the
// flare generator writes.
constexpr u8 kFlareConstant = 0x90;

// Each cell a white glow: full at its centre, its alpha falling to nothing at the cell's edge, so
// the slices and the flare's quads show their colours softly.
std::vector<u8> screenKindsTextureFile() {
    maketex::Picture picture;
    picture.width = SkFx::kTextureWidth;
    picture.height = SkFx::kTextureHeight;
    // Texels are stored row by row. Only x is wrapped to the cell, so the glow repeats across the
    // picture: x of kCellSide + 3 gets the alpha of x 3.
    for (u32 y = 0; y < picture.height; ++y)
        for (u32 x = 0; x < picture.width; ++x)
            picture.texels.push_back({255, 255, 255, screenKindsGlowAlpha(x % SkFx::kCellSide, y)});
    std::string error;
    std::vector<u8> bytes;
    if (!maketex::buildTexFile(maketex::TexOptions{}, {picture}, bytes, error)) {
        std::fprintf(stderr, "apprun: screen-kinds: the texture could not be made: %s\n", error.c_str());
        // start takes the empty vector as failure and returns null.
        return {};
    }
    return bytes;
}

// Record counts of the primitive lists at one moment. Records at or past a mark were added after
// it was taken.
struct ListMarks {
    u32 records[sPrimitive::kListCount] = {};
};

ListMarks screenKindsMarks() {
    ListMarks out;
    const sPrimitive* primitive = sPrimitive::spInstance;
    // A missing primitive system, list or tag list leaves its count at 0, so a list that appears
    // later is searched from its first record.
    for (u32 i = 0; primitive != nullptr && i < sPrimitive::kListCount; ++i)
        if (const cPrim* list = primitive->list(i); list != nullptr && list->tagList() != nullptr)
            out.records[i] = list->tagList()->recordCount();
    return out;
}

// Recognises a flare quad by its data: four vertices, with the first one holding zero in bytes 20
// and 21 and 0x90 in byte 30.
bool isFlareQuad(const PrimRecord& record) {
    if (record.mpVertices == nullptr || record.mVertexCount != 4)
        return false;
    const auto* v = static_cast<const u8*>(record.mpVertices);
    u16 unused = 0;
    // Copied out, not read through a u16 pointer, because the vertex bytes carry no promise of
    // alignment or type.
    std::memcpy(&unused, v + kFlareUnusedAt, sizeof unused);
    return unused == 0 && v[kFlareConstantAt] == kFlareConstant;
}

// The effect; after each draw it keeps the element positions of the first flare source drawn.
class ScreenKindsEffect : public uEffect {
public:
    void draw(cDraw* context) override {
        // The marks have to be taken before the base class draws. If a list holds 12 records
        // before and 17 after, findFlare looks at records 12 to 16 and leaves out what was drawn
        // earlier.
        const ListMarks before = screenKindsMarks();
        uEffect::draw(context);
        findFlare(before);
    }

    // Holds at most kFlareElements positions. Once full, further draws add nothing until endFrame
    // clears it.
    std::vector<Float2> mFlare;

private:
    void findFlare(const ListMarks& before) {
        const sPrimitive* primitive = sPrimitive::spInstance;
        for (u32 i = 0; primitive != nullptr && i < sPrimitive::kListCount; ++i) {
            const cPrim* list = primitive->list(i);
            const cPrimTagList* tags = list != nullptr ? list->tagList() : nullptr;
            if (tags == nullptr)
                continue;
            // The size test is what limits the result to the first source: the search ends as soon
            // as one source's worth of elements is found.
            for (u32 r = before.records[i]; r < tags->recordCount() && mFlare.size() < SkFx::kFlareElements;
                 ++r) {
                const PrimRecord& record = tags->recordBase()[r];
                if (!isFlareQuad(record))
                    continue;
                LensFlareVertex v;
                // Only the quad's first vertex is read; its x and y stand for the whole element.
                std::memcpy(&v, record.mpVertices, sizeof v);
                mFlare.push_back({v.x, v.y});
            }
        }
    }
};

u32 unitsAlive(sUnit& units, u32 line) {
    u32 n = 0;
    // Counts units that are created or alive and leaves out those in other states, such as ones on
    // their way to deletion. screenKindsLights applies the same test, so its lights are among the
    // units counted for the line.
    for (cUnit* u = units.getLine(line).head(); u != nullptr; u = u->nextInLine())
        n += u->getBeFlag() == cUnit::kBeCreated || u->getBeFlag() == cUnit::kBeAlive ? 1 : 0;
    return n;
}

} // namespace screen_kinds_scene

using namespace screen_kinds_scene;

// The lit wall behind the effect: a box whose front face stands at kScreenKindsWallZ. Null, with a
// line on stderr, when the package has no lit layout or the model is refused.
uBaseModel* screenKindsWall(rModel*& model) {
    // The layout is checked first because the mesh below is built in that vertex format.
    const LitVertexFormats formats = litVertexFormats();
    if (!formats.litComplete) {
        std::fprintf(stderr, "apprun: screen-kinds: the shader package has no lit model layout\n");
        return nullptr;
    }
    // The wall's depth constant is the full depth while the other two are already half sizes, so
    // only the depth is halved.
    const f32 half[3] = {kScreenKindsWallHalf[0], kScreenKindsWallHalf[1], kScreenKindsWallDepth * 0.5f};
    const model_fixtures::LitMesh mesh = model_fixtures::litBox(half);
    model_fixtures::ModFileBuilder file = model_fixtures::litModelFile(
        {{&mesh, 1, 0}}, {"wall"}, static_cast<u32>(formats.lit), ModelParam::kModelTechnique);
    for (model_fixtures::ModPrimitiveSpec& primitive : file.primitives)
        primitive.drawKind = 1;
    // The model goes out through the reference parameter into Parts, whose destructor releases it.
    // That also covers the case where a later step of start fails.
    model = loadSceneModel(file.build().bytes, "apprun\\screen_kinds_wall", "screen-kinds", "wall");
    if (model == nullptr)
        return nullptr;
    auto* unit = new uBaseModel();
    unit->setModel(model);
    // The local reference is given up once the unit has the material. Getting no material is not
    // treated as a failure; the wall then goes on without this colour.
    if (nDraw::Material* material = apprunColourMaterial(kScreenKindsWallColour)) {
        unit->setMaterial(material, 0);
        material->release();
    }
    // The box is centred on its position, so it is set back by half its depth. With a wall Z of -2
    // and a depth of 0.5 the centre is at -2.25 and the front face at -2.
    unit->mPos = Vector3{0.0f, 0.0f, kScreenKindsWallZ - half[2], 0.0f};
    unit->setDrawMode(7);
    // The draw view is a mask with one bit per view; bit 0 is viewport 0, where start puts the
    // camera.
    unit->setDrawView(1u << 0);
    return unit;
}

// The point lights alive on `line`, each as " X,Y,Z:R,G,B:S,E".
std::string screenKindsLights(sUnit& units, u32 line) {
    std::string out;
    for (cUnit* u = units.getLine(line).head(); u != nullptr; u = u->nextInLine()) {
        const auto* light = dynamic_cast<const uPointLight*>(u);
        if (light == nullptr || (u->getBeFlag() != cUnit::kBeCreated && u->getBeFlag() != cUnit::kBeAlive))
            continue;
        char at[160];
        // Each entry begins with a space so that entries can be joined and set directly after the
        // label in endFrame's line.
        std::snprintf(at, sizeof at, " %.4f,%.4f,%.4f:%.4f,%.4f,%.4f:%.4f,%.4f", light->mPos.x, light->mPos.y,
                      light->mPos.z, light->mColor.x, light->mColor.y, light->mColor.z, light->mStart,
                      light->mEnd);
        out += at;
    }
    return out;
}

struct ScreenKindsScene::Parts {
    // The body runs before the members are destroyed, so the wall's model is released ahead of the
    // held resources. It is null when start gave up before loading the model.
    ~Parts() {
        if (wall != nullptr)
            cResource::release(wall);
    }
    rModel* wall = nullptr; // the scene's reference
    // Released from the last: the list first, which holds references on the others.
    effect_fixtures::HeldResource texture, anim, wind, list;
    // Borrowed: the unit manager must outlive each call of endFrame.
    sUnit* units = nullptr;
    ScreenKindsEffect* effect = nullptr; // owned by the unit manager
};

ScreenKindsScene::ScreenKindsScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

ScreenKindsScene::~ScreenKindsScene() = default;

std::unique_ptr<ScreenKindsScene> ScreenKindsScene::start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                          u32 line) {
    auto parts = std::make_unique<Parts>();
    const std::vector<u8> texture = screenKindsTextureFile();
    if (texture.empty())
        return nullptr;
    // The list is made last because it takes references on the texture, animation and wind made
    // before it.
    parts->texture = effect_fixtures::resourceFromBytes(&rTexture::sDTI, SkFx::kTextureName, texture);
    parts->anim = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, SkFx::kAnimName,
                                                     effect_fixtures::screenKindsCells().bytes);
    parts->wind = effect_fixtures::resourceFromBytes(&rGrassWind::sDTI, SkFx::kWindName,
                                                     effect_fixtures::screenKindsWindAnimation());
    parts->list = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, SkFx::kListName,
                                                     effect_fixtures::screenKindsList().bytes);
    // The message names the first resource that failed, in the order they were made.
    if (!parts->texture || !parts->anim || !parts->wind || !parts->list) {
        std::fprintf(stderr, "apprun: screen-kinds: the %s was refused\n",
                     !parts->texture ? "texture"
                     : !parts->anim  ? "effect animation"
                     : !parts->wind  ? "grass-wind animation"
                                     : "effect list");
        return nullptr;
    }
    uBaseModel* wall = screenKindsWall(parts->wall);
    if (wall == nullptr)
        return nullptr;
    if (!units.add(line, wall)) {
        std::fprintf(stderr, "apprun: screen-kinds: the unit manager took no more units\n");
        // Only the unit is deleted here; the model's reference stays with parts and goes when the
        // function returns.
        delete wall;
        return nullptr;
    }
    auto* effect = new ScreenKindsEffect();
    auto* camera = new uMotionCamera();
    camera->mFov = kScreenKindsFov;
    camera->mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    camera->mCameraPos = {0.0f, 0.0f, kScreenKindsEyeZ, 0.0f};
    camera->mNearPlane = 0.1f;
    camera->mFarPlane = 1000.0f;
    if (!units.add(line, effect)) {
        std::fprintf(stderr, "apprun: screen-kinds: the unit manager took no more units\n");
        delete effect;
        delete camera;
        return nullptr;
    }
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: screen-kinds: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    effect->setParticleVolume(2);
    effect->setup(parts->list.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu);
    // An effect can be set up and still hold no element managers, so both are checked before the
    // scene counts as started.
    if (!effect->generatorsBuilt() || effect->mpManagerTop == nullptr) {
        std::fprintf(stderr, "apprun: screen-kinds: the effect built no elements (flags %08x)\n",
                     effect->mEffectFlags);
        // The unit manager owns the effect by now, so it is ended with kill and not deleted.
        effect->kill();
        return nullptr;
    }
    // Frame rate, viewport and background belong to shared systems and are set only after the last
    // failure return, so a refused scene leaves them alone.
    effects.mEffectFpsEnable = true;
    effects.mEffectFps = 60.0f;
    parts->units = &units;
    parts->effect = effect;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u | kScreenKindsClearColour;
    return std::unique_ptr<ScreenKindsScene>(new ScreenKindsScene(std::move(parts)));
}

void ScreenKindsScene::endFrame(u32 frame) {
    sUnit& units = *mParts->units;
    std::string requests, bloomEntry;
    for (cUnit* u = units.getLine(sEffect::kFilterMoveLine).head(); u != nullptr; u = u->nextInLine()) {
        auto* bloom = dynamic_cast<uMultiBloomFilter*>(u);
        if (bloom == nullptr)
            continue;
        u32 view = 0;
        // Turns a mask with one bit into its view number: 1 << 3 gives 3. A mask with no bit or
        // several matches nothing and gives 32. The range test comes first so that the shift never
        // reaches 32, which is undefined for a u32.
        while (view < 32 && bloom->getDrawView() != (1u << view))
            ++view;
        requests += " " + std::to_string(view) + ":" + std::to_string(bloom->mEntry);
        // Colour and threshold are printed for view 0 alone, and only when that filter has an
        // entry; without one the line says "none".
        if (view == 0 && bloom->mEntry != 0)
            if (const BloomParam* p = bloom->paramOf(0)) {
                char at[96];
                std::snprintf(at, sizeof at, " %.4f,%.4f,%.4f:%.4f", p->mBloomColor.x, p->mBloomColor.y,
                              p->mBloomColor.z, p->mBloomThrethold);
                bloomEntry = at;
            }
    }
    std::string flare;
    for (const Float2& p : mParts->effect->mFlare) {
        // snprintf cuts an overlong entry instead of writing past the buffer.
        char at[48];
        std::snprintf(at, sizeof at, " %.2f,%.2f", p.x, p.y);
        flare += at;
    }
    // The two move lines are asked for each frame, and their numbers are printed beside the unit
    // counts.
    const u32 spawned = sEffect::getSpawnedUnitMoveLine(), event = sEffect::getEventSpawnedUnitMoveLine();
    const std::string lights = screenKindsLights(units, spawned);
    // An empty list prints as " none", so each label is followed by something and the line keeps
    // its shape.
    std::printf("screen-kinds frame %u: line %u %u line %u %u requests%s bloom%s flare%s lights%s\n",
                frame + 1, spawned, unitsAlive(units, spawned), event, unitsAlive(units, event),
                requests.empty() ? " none" : requests.c_str(),
                bloomEntry.empty() ? " none" : bloomEntry.c_str(), flare.empty() ? " none" : flare.c_str(),
                lights.empty() ? " none" : lights.c_str());
    // Without this, mFlare would stay full and later frames would print the old positions again.
    mParts->effect->mFlare.clear();
}
