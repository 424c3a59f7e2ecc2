// Feeds arbitrary bytes to the 2D-effect loader. A refused file keeps nothing; a loaded one holds a
// body that lay inside the file and an element table inside the body, one record an element, every
// record whose particle block starts outside the body marked unusable, and a save gives back the
// header's fields and the body byte for byte. There is no resource manager, so every named
// resource fails softly and no record holds one.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/e2d/e2d_resource.h"
#include "engine/effect/effect_classes.h"
#include "engine/model/model_classes.h"
#include "engine/render/execution/render_system.h"
#include "fuzz/seed_writer.h"
#include "tests/fixtures/effect/e2d_builder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

using effect_fixtures::E2DBlock;
using effect_fixtures::E2DBuilder;
using effect_fixtures::E2DElement;

// A sprite particle block naming an animation and a texture, with a size track and a colour track.
E2DBlock e2dFuzzSprite(u32 type) {
    E2DBlock particle = E2DBlock::ofSize(432, type);
    particle.name(304, "fx\\anim").name(112, "tex\\a");
    particle.f32Pair(40, 1.0f, 0.0f).f32Pair(48, 1.0f, 0.25f);
    particle.u32At(424, particle.vec2Track(0, {{0, 8, 1, 8, 1}, {20, 16, 0, 16, 0}}));
    particle.u16At(66, particle.colorTrack(1u << 31, {{0, 0xFF0000FFu, 0xFF00FF00u}, {10, 0x80FFFFFFu, 0u}}));
    return particle;
}

E2DBlock e2dFuzzEmitter(u32 kind) {
    E2DBlock emitter = E2DBlock::ofSize(112, kind);
    emitter.u32At(0, 1).u32At(4, 1).u32At(8, 16).s32At(12, -1);
    emitter.u16Pair(32, 2, 1).u16Pair(40, 10, 0).u16Pair(44, 5, 2).u8At(80, 3);
    emitter.u32At(96, emitter.intTrack(0, {{0, 1, 0}, {30, 4, 2}}));
    return emitter;
}

void writeE2DSeeds(fuzzing::SeedWriter& seeds) {
    E2DBuilder empty;
    empty.renderTarget(0, "rt\\a").texture(1, "tex\\b").drawPriority(3);
    seeds.write("no_elements", empty.bytes());

    E2DBuilder sprites;
    sprites.settingsFlags(2).viewMask(0x3FF).canvasSize(1280, 720);
    E2DBlock life = E2DBlock::ofSize(20, 5);
    life.u16Pair(0, 2, 1).u16Pair(4, 10, 0).u16Pair(8, 4, 0).u16Pair(16, 3, 0);
    E2DBlock motion = E2DBlock::ofSize(56, 1);
    motion.f32Pair(0, 0.0f, 6.28f).f32Pair(8, 1.0f, 0.5f);
    motion.u32At(36, motion.floatTrack(0, {{0, 1.0f}, {20, 0.0f}}));
    sprites.element({e2dFuzzEmitter(1), e2dFuzzSprite(0), life, motion});
    sprites.element({e2dFuzzEmitter(0), e2dFuzzSprite(1), E2DBlock::ofSize(40, 7), E2DBlock::none(3)});
    seeds.write("sprite_and_ribbon", sprites.bytes());

    E2DBuilder models;
    E2DBlock model = E2DBlock::ofSize(284, 4);
    model.name(80, "mdl\\a").u16At(242, 3).f32At(244, 0.5f);
    model.u32At(268, model.vec3Track(0, {{0, 1, 0, 1, 0, 1, 0}}));
    E2DBlock line = E2DBlock::ofSize(128, 3);
    line.u8At(80, 0x12).u8At(81, 4);
    models.element({e2dFuzzEmitter(1), model, {}, {}});
    models.element({e2dFuzzEmitter(1), line, {}, E2DBlock::ofSize(56, 2)});
    models.element({E2DBlock::none(), E2DBlock::none(4), {}, {}});
    seeds.write("model_line_and_empty", models.bytes());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeE2DSeeds);
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    registerModelClasses();
    registerEffectClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    // The file in exactly its own bytes, so any read past it is reported.
    std::vector<u8> file(data, data + size);
    DvMemoryStream in(file.data(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
    rEffect2D effect;
    if (!effect.load(&in)) {
        check(effect.mpBody == nullptr && effect.mBodySize == 0 && effect.mListNum == 0 &&
              effect.mpElementInfoList == nullptr && effect.mElementInfoNum == 0);
        return 0;
    }
    check(effect.mBodySize != 0 && u64{effect.mBodySize} + sizeof(Effect2DFileHeader) <= size);
    check(u64{rEffect2D::kElementTableAt} + u64{effect.mListNum} * rEffect2D::kElementEntrySize <=
          effect.mBodySize);
    check(effect.mElementInfoNum == effect.mListNum);
    check(effect.mRenderTargetNum == 0);
    for (u32 i = 0; i < effect.mListNum; ++i) {
        const Effect2DElementInfo* record = effect.getElementInfo(i);
        check(record != nullptr);
        const u32 word = effect.elementWord(i, rEffect2D::kParticleWord);
        if (word >= 256 && (word >> 8) >= effect.mBodySize)
            check((record->mStatus & Effect2DStatus::BadBlock) != 0 && !record->isClean());
        // Without a resource manager nothing is bound.
        check(record->mpEffectAnim == nullptr && record->mpTexture[0] == nullptr &&
              record->mpTexture[1] == nullptr && record->mpTexture[2] == nullptr);
    }
    DvMemoryStream out;
    check(effect.save(&out));
    check(out.tell() == sizeof(Effect2DFileHeader) + effect.mBodySize);
    const u8* saved = out.getBuffer();
    check(std::memcmp(saved, file.data(), 20) == 0);
    check(std::memcmp(saved + sizeof(Effect2DFileHeader), file.data() + sizeof(Effect2DFileHeader),
                      effect.mBodySize) == 0);
    effect.unload();
    check(effect.mpBody == nullptr && effect.mpElementInfoList == nullptr && effect.mListNum == 0);
    return 0;
}
