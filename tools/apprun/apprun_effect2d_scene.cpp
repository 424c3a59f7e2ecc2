/*
 * Writes a five-element 2D effect in memory and plays it twice, once onto the screen and once into
 * three render-target maps, counting what the draws produce. The start call makes the textures,
 * cells, model and maps, then the two effects that name them, then the units and a camera, and
 * gives null when a step fails. The units' draw overrides add to counters; endFrame prints and
 * zeroes them, so it runs once after a frame's draws. The scene holds the resources' references,
 * while the unit manager owns the units.
 */
#include "tools/apprun/apprun_effect2d_scene.h"

#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/effect/e2d/e2d_blocks.h"
#include "engine/effect/e2d/e2d_draw.h"
#include "engine/effect/e2d/e2d_resource.h"
#include "engine/effect/e2d/e2d_unit.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/prim/prim_list.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"
#include "tests/fixtures/effect/e2d_builder.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tools/maketex/tex_build.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace effect2d_scene {

using effect_fixtures::E2DBlock;
using effect_fixtures::E2DBuilder;

// The effect's blocks refer to their resources by these names, so start makes each resource under
// the same string before it makes the effects.
constexpr const char* kEffect2DTextureName = "tex\\apprun\\e2d_white";
constexpr const char* kEffect2DCheckerName = "tex\\apprun\\e2d_checker";
constexpr const char* kEffect2DAnimName = "fx\\apprun\\e2d_cells";
constexpr const char* kEffect2DModelName = "mdl\\apprun\\e2d_empty";
constexpr const char* kEffect2DScreenName = "fx\\apprun\\e2d_screen";
constexpr const char* kEffect2DMapsName = "fx\\apprun\\e2d_maps";
constexpr const char* kEffect2DMapNames[3] = {"rt\\apprun\\e2d_base", "rt\\apprun\\e2d_normal",
                                              "rt\\apprun\\e2d_mask"};
// The animation's cells are 16 texels square: the sprite draws them at twice that.
constexpr u32 kEffect2DCellSide = 16;
// Block sizes in bytes. The ribbon, strip and line do not use the particle size: their blocks end
// 96 bytes after the offset of their own shape.
constexpr u32 kEffect2DEmitterBytes = 112;
constexpr u32 kEffect2DParticleBytes = 432;
constexpr u32 kEffect2DMotionBytes = 64;

// A white texture (the elements show their colours), or the sprite's checker of white and black
// squares of kEffect2DCheckerTexels, two a cell across and down.
std::vector<u8> effect2DTextureFile(const char* pattern) {
    // The picture is 32 by 16 texels, two cells of 16 side by side; squares of 8 texels put two by
    // two of them in a cell.
    maketex::Picture picture;
    std::string error;
    std::vector<u8> bytes;
    // The file is built only when the pattern succeeded, and both steps write the same error
    // string, so the message tells of the step that failed. The caller sees a failure as an empty
    // vector.
    if (!maketex::makePattern(pattern, 2 * kEffect2DCellSide, kEffect2DCellSide, 1, kEffect2DCheckerTexels, 0,
                              picture, error) ||
        !maketex::buildTexFile(maketex::TexOptions{}, {picture}, bytes, error)) {
        std::fprintf(stderr, "apprun: effect-2d: the texture could not be made: %s\n", error.c_str());
        return {};
    }
    return bytes;
}

// One particle at (x, y) for ever, drawn with `drawFlags`.
E2DBlock effect2DEmitter(f32 x, f32 y, u32 drawFlags) {
    // The masks have all bits set, capacity 1 limits the emitter to a single particle, and the
    // seed is fixed at 0. The offset is two adjacent floats, x and then y 4 bytes on.
    E2DBlock emitter = E2DBlock::ofSize(kEffect2DEmitterBytes, 0);
    emitter.u32At(E2DEmitter::kGroupMask, 0xFFFFFFFFu).u32At(E2DEmitter::kMaterialMask, 0xFFFFFFFFu);
    emitter.u32At(E2DEmitter::kCapacity, 1).s32At(E2DEmitter::kSeed, 0);
    emitter.f32At(E2DEmitter::kOffset, x).f32At(E2DEmitter::kOffset + 4, y);
    emitter.u32At(E2DEmitter::kDrawFlags, drawFlags);
    return emitter;
}

// The particle head every element shares: scale and intensity 1, one colour.
void effect2DHead(E2DBlock& particle, u32 colour) {
    particle.f32Pair(E2DParticle::kScale, 1.0f, 0.0f).f32Pair(E2DParticle::kIntensity, 1.0f, 0.0f);
    // Both words of the colour pair get the same value, so it makes no difference which of the two
    // is taken.
    particle.u32At(E2DParticle::kColorPair1, colour).u32At(E2DParticle::kColorPair1 + 4, colour);
}

// A chain's template of two points `half` left and right of its emitter, at scale 1.
void effect2DTemplate(E2DBlock& particle, u32 shape, f32 half) {
    particle.f32Pair(shape + E2DStripShape::kTemplateScaleX, 1.0f, 0.0f)
        .f32Pair(shape + E2DStripShape::kTemplateScaleY, 1.0f, 0.0f);
    // A point takes 8 bytes, so the two writes set the first float of point 0 and of point 1. With
    // half = 280 they are -280 and 280.
    particle.f32At(shape + E2DStripShape::kTemplatePoints, -half)
        .f32At(shape + E2DStripShape::kTemplatePoints + 8, half);
}

// Element 0 the wrapping sprite, 1 the ribbon of two template points, 2 the model, 3 the strip and
// 4 the line, both of two template points too.
E2DBuilder effect2DFile() {
    // The order of the element calls fixes the slots: endFrame reads slot 0 as the sprite, and the
    // priorities it prints follow the slot, 40 for the sprite up to 44 for the line.
    E2DBuilder file;
    // Draw mode 1: drawn in the scene's colour pass.
    file.drawMode(1).drawPriority(kEffect2DPriority);

    E2DBlock sprite = E2DBlock::ofSize(kEffect2DParticleBytes, 0);
    effect2DHead(sprite, kEffect2DSpriteColour);
    // The size is a factor on the cell, not a pixel count: 32 / 16 = 2.
    const f32 size = static_cast<f32>(kEffect2DSpriteSide) / static_cast<f32>(kEffect2DCellSide);
    sprite.f32Pair(E2DParticle::kSizeX, size, 0.0f).f32Pair(E2DParticle::kSizeY, size, 0.0f);
    sprite.name(E2DParticle::kPatternAnimName, kEffect2DAnimName)
        .name(E2DParticle::kTextureNames, kEffect2DCheckerName);
    // The sprite alone gets a velocity block; the other elements pass an empty one. At 6 pixels a
    // step from 540.5 it stands at 600.5 after ten steps.
    E2DBlock velocity = E2DBlock::ofSize(kEffect2DMotionBytes, 2);
    velocity.f32Pair(E2DMotion::kSpeed, kEffect2DSpriteSpeed, 0.0f)
        .f32Pair(E2DMotion::kSecondSpeed, 1.0f, 0.0f);
    file.element({effect2DEmitter(kEffect2DSpriteStartX, kEffect2DSpriteY, E2DEmitter::kWrapX), sprite,
                  E2DBlock::none(0), velocity});

    E2DBlock ribbon = E2DBlock::ofSize(E2DParticle::kRibbonShape + 96, 1);
    effect2DHead(ribbon, kEffect2DRibbonColour);
    // The point count has to agree with the two points effect2DTemplate writes into the shape.
    ribbon.u8At(E2DParticle::kStripMode, 1).u8At(E2DParticle::kStripPoints, 2);
    ribbon.f32Pair(E2DParticle::kWidthA, kEffect2DRibbonHalfWidth, 0.0f);
    ribbon.name(E2DParticle::kPatternAnimName, kEffect2DAnimName)
        .name(E2DParticle::kTextureNames, kEffect2DTextureName);
    // Half the span, (600 - 40) / 2 = 280. The emitter stands at 40 + 280 = 320, so the template's
    // points land on 40 and 600.
    const f32 half = (kEffect2DRibbonRight - kEffect2DRibbonLeft) / 2.0f;
    effect2DTemplate(ribbon, E2DParticle::kRibbonShape, half);
    file.element({effect2DEmitter(kEffect2DRibbonLeft + half, kEffect2DRibbonY, 0), ribbon, E2DBlock::none(0),
                  E2DBlock::none(0)});

    E2DBlock model = E2DBlock::ofSize(kEffect2DParticleBytes, 4);
    effect2DHead(model, 0xFFFFFFFFu);
    // The model element names a model and neither a texture nor a cell animation.
    model.name(E2DParticle::kModelName, kEffect2DModelName);
    model.u32At(E2DParticle::kModelSide, 64);
    file.element({effect2DEmitter(320.0f, 240.0f, 0), model, E2DBlock::none(0), E2DBlock::none(0)});

    // The strip and the line: two template points across the screen, as the ribbon's.
    E2DBlock strip = E2DBlock::ofSize(E2DParticle::kStripShape + 96, 2);
    effect2DHead(strip, kEffect2DStripColour);
    strip.u8At(E2DParticle::kStripMode, 1).u8At(E2DParticle::kStripPoints, 2);
    strip.name(E2DParticle::kPatternAnimName, kEffect2DAnimName)
        .name(E2DParticle::kTextureNames, kEffect2DTextureName);
    // The same half span as the ribbon's, written at the strip's own shape offset; passing another
    // element's offset would put the points where this one does not look for them.
    effect2DTemplate(strip, E2DParticle::kStripShape, half);
    file.element({effect2DEmitter(kEffect2DRibbonLeft + half, kEffect2DStripY, 0), strip, E2DBlock::none(0),
                  E2DBlock::none(0)});

    E2DBlock line = E2DBlock::ofSize(E2DParticle::kLineShape + 96, 3);
    effect2DHead(line, kEffect2DLineColour);
    // The line has mode and point count fields of its own, apart from the strip's, and names no
    // texture or animation: it shows its colour alone.
    line.u8At(E2DParticle::kLineMode, 1).u8At(E2DParticle::kLinePoints, 2);
    effect2DTemplate(line, E2DParticle::kLineShape, half);
    file.element({effect2DEmitter(kEffect2DRibbonLeft + half, kEffect2DLineY, 0), line, E2DBlock::none(0),
                  E2DBlock::none(0)});
    return file;
}

// The records each primitive list holds.
struct Effect2DMarks {
    // Starts at zero, so a list that does not exist at the snapshot counts from its first record
    // if it appears during the draw.
    u32 records[sPrimitive::kListCount] = {};
};

// Snapshot taken before a draw, so that the records added by the draw can be told from those
// already there. With no primitive system all the marks stay 0.
Effect2DMarks effect2DMarks() {
    Effect2DMarks out;
    const sPrimitive* primitive = sPrimitive::spInstance;
    for (u32 i = 0; primitive != nullptr && i < sPrimitive::kListCount; ++i)
        if (const cPrim* list = primitive->list(i); list != nullptr && list->tagList() != nullptr)
            out.records[i] = list->tagList()->recordCount();
    return out;
}

// The screen unit: counts the records its draws add by their priority, and its sprite commands.
class Effect2DScreenUnit : public uEffect2D {
public:
    // Takes the marks, lets the base class draw, then reads the records from each mark to the
    // list's end. This holds as long as the lists only grow during the draw and nobody else adds
    // to them meanwhile.
    void draw(cDraw* context) override {
        const Effect2DMarks before = effect2DMarks();
        uEffect2D::draw(context);
        const sPrimitive* primitive = sPrimitive::spInstance;
        for (u32 i = 0; primitive != nullptr && i < sPrimitive::kListCount; ++i) {
            const cPrim* list = primitive->list(i);
            const cPrimTagList* tags = list != nullptr ? list->tagList() : nullptr;
            if (tags == nullptr)
                continue;
            for (u32 r = before.records[i]; r < tags->recordCount(); ++r) {
                const PrimRecord& record = tags->recordBase()[r];
                // The priority is the 15 bits of the sort key from bit 12 up: a key of 0x28003
                // gives 0x28, priority 40.
                ++mByPriority[(record.mSortKey >> 12) & 0x7FFFu];
                // The low five bits of the flags hold the primitive's kind; the rest are masked
                // off before the comparison.
                if ((record.mFlags & 0x1Fu) == kE2DPrimSprite)
                    ++mSprites;
            }
        }
    }
    // Commands by priority, summed over the draws since the last endFrame. The map's sorted order
    // is what makes the printed list run from the lowest priority up.
    std::map<u32, u32> mByPriority;
    // Counts the particle's own command as well as its wrap copies; endFrame takes the particles
    // off again.
    u32 mSprites = 0;
};

// The map unit: counts the tags its draws add and the draws that added any.
class Effect2DMapsUnit : public uEffect2D {
public:
    // Works from the growth of the context's tag count across the base draw. A frame of two draws
    // that add 5 tags and none leaves mTags at 5 and mViews at 1.
    void draw(cDraw* context) override {
        const u32 before = context->mTagNum;
        uEffect2D::draw(context);
        const u32 added = context->mTagNum - before;
        mTags += added;
        mViews += added != 0 ? 1u : 0u;
    }
    u32 mTags = 0;
    u32 mViews = 0;
};

} // namespace effect2d_scene

using namespace effect2d_scene;

// Holds the references that keep the resources alive while the units play them.
struct Effect2DScene::Parts {
    // Released from the last: the effects first, which hold references on the rest.
    effect_fixtures::HeldResource texture, checker, cells, model;
    effect_fixtures::HeldResource maps[3];
    effect_fixtures::HeldResource screen, mapped;
    Effect2DScreenUnit* screenUnit = nullptr; // owned by the unit manager
    // Both unit pointers are set at the end of start, once the effects are built. endFrame follows
    // them without a null test, so it must not be called after the unit manager has deleted the
    // units.
    Effect2DMapsUnit* mapsUnit = nullptr;
};

Effect2DScene::Effect2DScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Defined here because Parts is complete only in this file, and the unique_ptr needs the complete
// type to delete it.
Effect2DScene::~Effect2DScene() = default;

std::unique_ptr<Effect2DScene> Effect2DScene::start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                    u32 line) {
    // Made first, so that each early return drops the references taken so far through the scene's
    // destructor. The constructor is private, hence new and not make_unique.
    std::unique_ptr<Effect2DScene> scene(new Effect2DScene(std::make_unique<Parts>()));
    Parts& p = *scene->mParts;
    const std::vector<u8> texture = effect2DTextureFile("solid:FFFFFFFF");
    const std::vector<u8> checker = effect2DTextureFile("checker");
    // No message here: effect2DTextureFile has already printed the reason.
    if (texture.empty() || checker.empty())
        return nullptr;
    p.texture = effect_fixtures::resourceFromBytes(&rTexture::sDTI, kEffect2DTextureName, texture);
    p.checker = effect_fixtures::resourceFromBytes(&rTexture::sDTI, kEffect2DCheckerName, checker);
    p.cells = effect_fixtures::memoryEffectAnim(kEffect2DAnimName);
    p.model = effect_fixtures::memoryModel(kEffect2DModelName);
    for (u32 k = 0; k < 3; ++k) {
        p.maps[k] = effect_fixtures::memoryRenderTargetTexture(kEffect2DMapNames[k], kEffect2DMapSide,
                                                               kEffect2DMapSide);
        auto* map = p.maps[k].as<rRenderTargetTexture>();
        // The null test comes first, so a map resource that was not made leaves by the same way as
        // a target that cannot be created.
        if (map == nullptr ||
            !map->createTarget(nDraw::Texture::kType2D, kEffect2DMapSide, kEffect2DMapSide, 1, 39, false)) {
            std::fprintf(stderr, "apprun: effect-2d: render-target map %u could not be made\n", k);
            return nullptr;
        }
        map->setTextureSize(kEffect2DMapSide, kEffect2DMapSide, 0);
    }
    E2DBuilder file = effect2DFile();
    // The bytes are taken before the render targets are added to the same builder. Taken after,
    // the screen effect would name the maps too and no longer be the plain one.
    p.screen = effect_fixtures::resourceFromBytes(&rEffect2D::sDTI, kEffect2DScreenName, file.bytes());
    for (u32 k = 0; k < 3; ++k)
        file.renderTarget(k, kEffect2DMapNames[k]);
    file.normalMode(3).normalParam(0.5f).normalMipParam(0.25f);
    p.mapped = effect_fixtures::resourceFromBytes(&rEffect2D::sDTI, kEffect2DMapsName, file.bytes());
    // The message names the first missing resource in the order they were made, which points to
    // the cause when an effect is refused for want of something it names.
    if (!p.texture || !p.checker || !p.cells || !p.model || !p.screen || !p.mapped) {
        std::fprintf(stderr, "apprun: effect-2d: the %s was refused\n",
                     !p.texture || !p.checker ? "texture"
                     : !p.cells               ? "cell animation"
                     : !p.model               ? "model"
                     : !p.screen              ? "screen effect"
                                              : "map effect");
        return nullptr;
    }

    auto* screen = new Effect2DScreenUnit();
    auto* mapped = new Effect2DMapsUnit();
    auto* camera = new uMotionCamera();
    camera->mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    camera->mCameraPos = {0.0f, 0.0f, 10.0f, 0.0f};
    camera->mNearPlane = 0.1f;
    camera->mFarPlane = 1000.0f;
    // A unit the manager refuses still belongs to the scene and is deleted here, together with
    // those not yet offered.
    if (!units.add(line, screen)) {
        std::fprintf(stderr, "apprun: effect-2d: the unit manager took no more units\n");
        delete screen;
        delete mapped;
        delete camera;
        return nullptr;
    }
    if (!units.add(line, mapped)) {
        std::fprintf(stderr, "apprun: effect-2d: the unit manager took no more units\n");
        delete mapped;
        delete camera;
        // Already accepted, so it belongs to the manager: it is killed, not deleted.
        screen->kill();
        return nullptr;
    }
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: effect-2d: the unit manager took no more units\n");
        delete camera;
        screen->kill();
        mapped->kill();
        return nullptr;
    }
    screen->setSizeAdjustType(0);
    mapped->setSizeAdjustType(0);
    screen->setEffect2D(p.screen.as<rEffect2D>());
    mapped->setEffect2D(p.mapped.as<rEffect2D>());
    // The map unit must also report its render-target mode, since a build without it would leave
    // the maps undrawn and the tag counts meaningless.
    if (!screen->isBuilt() || !mapped->isBuilt() || !mapped->renderTargetMode()) {
        std::fprintf(stderr, "apprun: effect-2d: the effects did not build (modes %04x %04x)\n",
                     screen->mode(), mapped->mode());
        return nullptr;
    }
    effects.mEffectFpsEnable = true;
    effects.mEffectFps = 60.0f;
    p.screenUnit = screen;
    p.mapsUnit = mapped;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    // The constant has no alpha, so the top byte is set to opaque here.
    cameras.mBGColor = 0xFF000000u | kEffect2DClearColour;
    std::printf("effect-2d: maps %ux%u, normal work target %s\n", kEffect2DMapSide, kEffect2DMapSide,
                mapped->normalWorkTarget() != nullptr ? "made" : "none");
    return scene;
}

// Turns the counters of the frame's draws into one line. The frame number comes in from 0 and is
// printed from 1.
void Effect2DScene::endFrame(u32 frame) {
    Parts& p = *mParts;
    Effect2DScreenUnit& screen = *p.screenUnit;
    std::string commands;
    for (const auto& [priority, count] : screen.mByPriority) {
        char item[32];
        // The longest item, a separator and two ten-digit numbers, takes 24 characters and its
        // terminator, so 32 bytes hold it.
        std::snprintf(item, sizeof item, "%s%u x%u", commands.empty() ? "" : ", ", priority, count);
        commands += item;
    }
    // Counts the sprite element's live particles by walking their list; a missing element counts
    // as none.
    u32 sprites = 0;
    if (const Effect2DElement* e = screen.element(0))
        for (const Effect2DParticle* particle = e->firstParticle(); particle != nullptr;
             particle = particle->mpNext)
            ++sprites;
    // Two commands for one particle are one copy. The comparison guards the unsigned subtraction:
    // a frame with no sprite command but a live particle gives 0 and not a huge number.
    const u32 copies = screen.mSprites > sprites ? screen.mSprites - sprites : 0;
    std::printf("effect-2d frame %u: commands %s; wrap copies %u; maps tags %u in %u views\n", frame + 1,
                commands.empty() ? "-" : commands.c_str(), copies, p.mapsUnit->mTags, p.mapsUnit->mViews);
    // Without this reset the next line would add this frame's draws to its own.
    screen.mByPriority.clear();
    screen.mSprites = 0;
    p.mapsUnit->mTags = 0;
    p.mapsUnit->mViews = 0;
}
