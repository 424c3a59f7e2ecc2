// The 2D-effect resource: what it binds through the resource manager, what it keeps and gives back,
// and how its loader meets broken files. Each broken file sits in a buffer of exactly its own size,
// so a read outside it is reported by the address sanitizer.
#include "engine/app/tests/resource_test_support.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/effect/e2d/e2d_resource.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/device/texture_resource.h"
#include "tests/fixtures/effect/e2d_builder.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace effect_fixtures;
namespace E2DBits = Effect2DStatus;

// Particle-block sizes of the element types, and the emitter block's.
constexpr u32 kE2DEmitterSize = 112;
constexpr u32 kE2DSpriteSize = 432;
constexpr u32 kE2DModelSize = 284;
// Types 0 to 2 share one layout: the 64-byte texture names start at 112, 176 and 240 and end at
// 304, where the animation name begins. Moving one of these offsets means moving its neighbour
// too.
constexpr u32 kE2DAnimNameAt = 304;
constexpr u32 kE2DTextureNameAt = 112;
constexpr u32 kE2DModelNameAt = 80;

// A particle block of `type` naming `anim` and the three textures (types 0-2) or `model` (type 4).
E2DBlock e2dParticle(u32 type, const char* anim, const char* t0, const char* t1, const char* t2,
                     const char* model = "") {
    // Every type but 4 gets the sprite-sized block, so a line (3) or the unknown type 5 can carry
    // names as well, which lets a test show that binding leaves them alone.
    E2DBlock block = E2DBlock::ofSize(type == 4 ? kE2DModelSize : kE2DSpriteSize, type);
    if (type == 4) {
        block.name(kE2DModelNameAt, model);
        return block;
    }
    block.name(kE2DAnimNameAt, anim);
    const char* textures[3] = {t0, t1, t2};
    for (u32 slot = 0; slot < 3; ++slot)
        block.name(kE2DTextureNameAt + 64 * slot, textures[slot]);
    return block;
}

// The two default blocks leave words 2 and 3 of the element's entry at 0, so only the emitter and
// particle blocks take up room in the body.
E2DElement e2dElement(E2DBlock particle) {
    return {E2DBlock::ofSize(kE2DEmitterSize, 1), std::move(particle), {}, {}};
}

// The buffer is freed on return, so whatever a test reads from the resource afterwards has to be
// the resource's own copy, not a pointer into the stream.
bool loadE2DBytes(rEffect2D& resource, const std::vector<u8>& bytes) {
    // An empty file still gets one byte of storage, so the stream has a real pointer to hold while
    // it is told that its size is 0.
    std::unique_ptr<u8[]> exact(new u8[bytes.empty() ? 1 : bytes.size()]);
    // An empty vector may return a null data(), and memcpy needs valid pointers even for a length
    // of 0.
    if (!bytes.empty())
        std::memcpy(exact.get(), bytes.data(), bytes.size());
    DvMemoryStream stream(exact.get(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return resource.load(&stream);
}

// Leaves out mAttr, which unload sets back to a constant instead of clearing; the unload test
// checks it separately.
bool e2dKeepsNothing(const rEffect2D& r) {
    return r.mpBody == nullptr && r.mBodySize == 0 && r.mListNum == 0 && r.mpElementInfoList == nullptr &&
           r.mElementInfoNum == 0 && r.mRenderTargetNum == 0 && r.mBaseFps == 0.0f &&
           r.mpRenderTarget[0] == nullptr && r.mpRenderTarget[1] == nullptr &&
           r.mpRenderTarget[2] == nullptr && r.mpTexture[0] == nullptr && r.mpTexture[1] == nullptr &&
           r.mpTexture[2] == nullptr;
}

class Effect2DResourceTest : public ResourceFolderTest {
protected:
    static HeldResource loadE2D(const E2DBuilder& file, const char* name = "fx\\e2d") {
        return resourceFromBytes(&rEffect2D::sDTI, name, file.bytes());
    }
    // The index must be below the element count: getElementInfo answers null past it, and this
    // helper dereferences the result without asking.
    static const Effect2DElementInfo& record(const HeldResource& held, u32 i = 0) {
        return *held.as<rEffect2D>()->getElementInfo(i);
    }
};

// The held resources stay alive for the whole test, so the loader can find them by name; names
// such as "fx\\none" are never registered and fail. An empty name and a failed one set different
// bits. TextureFailed0 is shifted by the slot, so a failure in slot 2 gives TextureFailed0 << 2,
// while NoTexture depends only on all three slots ending up null, whether their names were empty
// or failed.
TEST_F(Effect2DResourceTest, ElementRecordsBindByTypeAndSetTheirStatus) {
    const HeldResource anim = memoryEffectAnim("fx\\anim");
    const HeldResource texture = memoryTexture("tex\\a", 16, 16);
    const HeldResource target = memoryRenderTargetTexture("rt\\only", 16, 16);
    const HeldResource model = memoryModel("mdl\\a");
    const struct {
        const char* what;
        u32 type;
        const char* anim;
        const char *t0, *t1, *t2;
        const char* model;
        u32 status;
        const HeldResource* bound; // what mpEffectAnim holds
        bool texture0;
    } cases[] = {
        {"sprite, all bound", 0, "fx\\anim", "tex\\a", "", "", "", 0, &anim, true},
        {"sprite, empty animation name", 0, "", "tex\\a", "", "", "", E2DBits::EffectAnimEmpty, nullptr,
         true},
        {"sprite, animation not loadable", 0, "fx\\none", "tex\\a", "", "", "", E2DBits::EffectAnimFailed,
         nullptr, true},
        {"ribbon, three empty texture names", 1, "fx\\anim", "", "", "", "", E2DBits::NoTexture, &anim,
         false},
        {"strip, a texture missing beside a bound one", 2, "fx\\anim", "tex\\a", "", "tex\\none", "",
         E2DBits::TextureFailed0 << 2, &anim, true},
        {"strip, a name that is only a render target", 2, "fx\\anim", "", "rt\\only", "", "",
         (E2DBits::TextureFailed0 << 1) | E2DBits::NoTexture, &anim, false},
        {"model, bound into the animation's field", 4, "", "", "", "", "mdl\\a", 0, &model, false},
        {"model, empty name", 4, "", "", "", "", "", E2DBits::ModelEmpty, nullptr, false},
        {"model, not loadable", 4, "", "", "", "", "mdl\\none", E2DBits::ModelFailed, nullptr, false},
        // Lines and unknown types bind nothing, even with names in the fields the others read.
        {"line", 3, "fx\\anim", "tex\\a", "", "", "", 0, nullptr, false},
        {"type 5", 5, "fx\\anim", "tex\\a", "", "", "", 0, nullptr, false},
    };
    // Each case builds a file with a single element, so record 0 is the one under test and no
    // status can leak in from a neighbour.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        E2DBuilder file;
        file.element(e2dElement(e2dParticle(c.type, c.anim, c.t0, c.t1, c.t2, c.model)));
        const HeldResource held = loadE2D(file);
        ASSERT_TRUE(held);
        const Effect2DElementInfo& info = record(held);
        EXPECT_EQ(info.mStatus, c.status);
        EXPECT_EQ(info.isClean(), c.status == 0);
        // One field holds either an animation or a model. The two accessors below must therefore
        // tell them apart: the one for the other kind answers null instead of handing out a
        // pointer of the wrong class.
        EXPECT_EQ(info.mpEffectAnim, c.bound ? c.bound->get() : nullptr);
        EXPECT_EQ(info.effectAnim(), c.bound == &anim ? anim.as<rEffectAnim>() : nullptr);
        EXPECT_EQ(info.model(), c.bound == &model ? model.as<rModel>() : nullptr);
        EXPECT_EQ(info.mpTexture[0], c.texture0 ? texture.get() : nullptr);
        // No case binds slot 1 or 2: their names are empty, not loadable, or belong to a render
        // target, which does not count as a texture.
        EXPECT_EQ(info.mpTexture[1], nullptr);
        EXPECT_EQ(info.mpTexture[2], nullptr);
    }
}

TEST_F(Effect2DResourceTest, AnElementWithoutAParticleBlockBindsNothingAndStaysClean) {
    const HeldResource anim = memoryEffectAnim("fx\\anim");
    E2DBuilder file;
    // The particle word has type 0, a sprite, but offset 0. The offset decides that there is no
    // block, so not even the bits for empty names are set. The second element shows that binding
    // carries on after it.
    file.element({E2DBlock::ofSize(kE2DEmitterSize, 0), E2DBlock::none(0), {}, {}});
    file.element(e2dElement(e2dParticle(0, "fx\\anim", "", "", "")));
    const HeldResource held = loadE2D(file);
    ASSERT_TRUE(held);
    EXPECT_EQ(record(held, 0).mStatus, 0u);
    EXPECT_EQ(record(held, 0).mpEffectAnim, nullptr);
    EXPECT_EQ(record(held, 1).mStatus, E2DBits::NoTexture);
    EXPECT_EQ(record(held, 1).mpEffectAnim, anim.get());
}

// Only the render targets that loaded are counted; empty and missing names leave their slot null.
TEST_F(Effect2DResourceTest, TheEffectLevelNamesBindAndOnlyLoadedTargetsCount) {
    // Slot 2 is looked up under "rt\\c" in the first case and "rt\\none" in the second. Loaded
    // targets keep their own slot and are not moved up: with slot 1 empty, the first case has a
    // count of 2 but its targets in slots 0 and 2. Code that walks the targets can't use the count
    // as an upper slot index.
    const HeldResource target0 = memoryRenderTargetTexture("rt\\a", 64, 64);
    const HeldResource target2 = memoryRenderTargetTexture("rt\\c", 64, 64);
    const HeldResource texture1 = memoryTexture("tex\\b", 8, 8);
    E2DBuilder file;
    file.renderTarget(0, "rt\\a").renderTarget(1, "").renderTarget(2, "rt\\c");
    file.texture(0, "tex\\none").texture(1, "tex\\b").texture(2, "");
    const struct {
        const char* what;
        const char* missingTarget; // replaces slot 2's name
        u32 count;
    } cases[] = {{"two loaded, one empty", "rt\\c", 2},
                 {"one loaded, one empty, one missing", "rt\\none", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The builder is shared by both cases, so this overwrites the slot 2 name left by the
        // round before.
        file.renderTarget(2, c.missingTarget);
        const HeldResource held = loadE2D(file, c.count == 2 ? "fx\\e2d_a" : "fx\\e2d_b");
        ASSERT_TRUE(held);
        const rEffect2D& e = *held.as<rEffect2D>();
        EXPECT_EQ(e.mRenderTargetNum, c.count);
        EXPECT_EQ(e.mpRenderTarget[0], target0.get());
        EXPECT_EQ(e.mpRenderTarget[1], nullptr);
        EXPECT_EQ(e.mpRenderTarget[2], c.count == 2 ? target2.get() : nullptr);
        EXPECT_EQ(e.mpTexture[0], nullptr);
        EXPECT_EQ(e.mpTexture[1], texture1.get());
        EXPECT_EQ(e.mpTexture[2], nullptr);
    }
}

TEST_F(Effect2DResourceTest, AnEffectOfNoElementsLoadsBindsItsNamesAndHasNoRecords) {
    const HeldResource targets[3] = {memoryRenderTargetTexture("rt\\0", 8, 8),
                                     memoryRenderTargetTexture("rt\\1", 8, 8),
                                     memoryRenderTargetTexture("rt\\2", 8, 8)};
    const HeldResource textures[3] = {memoryTexture("tex\\0", 8, 8), memoryTexture("tex\\1", 8, 8),
                                      memoryTexture("tex\\2", 8, 8)};
    E2DBuilder file;
    for (u32 slot = 0; slot < 3; ++slot)
        file.renderTarget(slot, ("rt\\" + std::to_string(slot)).c_str())
            .texture(slot, ("tex\\" + std::to_string(slot)).c_str());
    const HeldResource held = loadE2D(file.baseFps(30.0f));
    ASSERT_TRUE(held);
    const rEffect2D& e = *held.as<rEffect2D>();
    EXPECT_EQ(e.mListNum, 0u);
    // 448 is the fixed part of the body: six names of 64 bytes make 384, after 64 bytes of
    // settings. The element table would start right behind it, and here it has no entries.
    EXPECT_EQ(e.mBodySize, 448u);
    EXPECT_EQ(e.mBaseFps, 30.0f);
    EXPECT_EQ(e.mElementInfoNum, 0u);
    EXPECT_EQ(e.mpElementInfoList, nullptr);
    // With a count of 0 there is no record array at all, so the lookup has to answer null before
    // it touches the list.
    EXPECT_EQ(e.getElementInfo(0), nullptr);
    EXPECT_EQ(e.mRenderTargetNum, 3u);
    for (u32 slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(e.mpRenderTarget[slot], targets[slot].get()) << slot;
        EXPECT_EQ(e.mpTexture[slot], textures[slot].get()) << slot;
    }
}

TEST_F(Effect2DResourceTest, UnloadGivesBackEveryReferenceAndEveryField) {
    const HeldResource anim = memoryEffectAnim("fx\\anim");
    const HeldResource texture = memoryTexture("tex\\a", 8, 8);
    const HeldResource target = memoryRenderTargetTexture("rt\\a", 8, 8);
    const HeldResource model = memoryModel("mdl\\a");
    // The holders above own references themselves, so the counts are compared with these starting
    // values and not with fixed numbers.
    const s32 before[4] = {anim.get()->mRefCount, texture.get()->mRefCount, target.get()->mRefCount,
                           model.get()->mRefCount};
    E2DBuilder file;
    file.renderTarget(0, "rt\\a").texture(0, "tex\\a");
    file.element(e2dElement(e2dParticle(0, "fx\\anim", "tex\\a", "tex\\a", "")));
    file.element(e2dElement(e2dParticle(4, "", "", "", "", "mdl\\a")));
    rEffect2D e;
    ASSERT_TRUE(loadE2DBytes(e, file.bytes()));
    EXPECT_EQ(anim.get()->mRefCount, before[0] + 1);
    // Each slot takes its own reference, even for the same texture: one for the effect's slot 0
    // and one each for slots 0 and 1 of the sprite make 3. Unload has to release per slot, not per
    // distinct resource.
    EXPECT_EQ(texture.get()->mRefCount, before[1] + 3);
    EXPECT_EQ(target.get()->mRefCount, before[2] + 1);
    EXPECT_EQ(model.get()->mRefCount, before[3] + 1);
    // A value other than the default, so the check after unload shows that the field is really
    // reset.
    e.mAttr = 5;
    e.unload();
    EXPECT_TRUE(e2dKeepsNothing(e));
    EXPECT_EQ(e.mAttr, rEffect2D::kAttr);
    EXPECT_EQ(anim.get()->mRefCount, before[0]);
    EXPECT_EQ(texture.get()->mRefCount, before[1]);
    EXPECT_EQ(target.get()->mRefCount, before[2]);
    EXPECT_EQ(model.get()->mRefCount, before[3]);
    DvMemoryStream out;
    // Once the body is gone there is nothing to write, and save reports this by returning false.
    EXPECT_FALSE(e.save(&out));
}

// The destructor gives the references back as unload does.
TEST_F(Effect2DResourceTest, DestroyingALoadedEffectReleasesWhatItBound) {
    const HeldResource anim = memoryEffectAnim("fx\\anim");
    const s32 before = anim.get()->mRefCount;
    {
        // The inner scope ends the effect's life before the last check, so the count is read after
        // the destructor has run.
        E2DBuilder file;
        file.element(e2dElement(e2dParticle(1, "fx\\anim", "", "", "")));
        rEffect2D e;
        ASSERT_TRUE(loadE2DBytes(e, file.bytes()));
        EXPECT_EQ(anim.get()->mRefCount, before + 1);
    }
    EXPECT_EQ(anim.get()->mRefCount, before);
}

// No resource manager runs in this test, so the names in the file can't be bound. The load still
// succeeds, and the failed bindings must not change a single byte of what save writes.
TEST(Effect2DResource, SaveWritesBackTheBytesItLoaded) {
    E2DBuilder file;
    file.baseFps(24.0f).drawPriority(7).settingsFlags(2).viewMask(0x3FF).canvasSize(1280, 720).fadeDistances(
        1, 2, 3, 4);
    file.renderTarget(1, "rt\\b").texture(2, "tex\\c");
    E2DBlock particle = e2dParticle(0, "fx\\anim", "tex\\a", "", "");
    // The track is appended to the block, and the call returns its start within the block. That
    // offset, not a position in the body or the file, is what the word at 424 stores.
    particle.u32At(424, particle.vec2Track(0, {{0, 1, 0, 1, 0}, {30, 2, 0.5f, 2, 0.5f}}));
    E2DBlock life = E2DBlock::ofSize(20, 1);
    life.u16Pair(0, 2, 1).u16Pair(4, 10, 0).u16Pair(8, 5, 0);
    // none(3) has no block but keeps its type byte, so the word is 3 with offset 0. Save has to
    // keep such a word as it is and not turn it into 0.
    file.element({E2DBlock::ofSize(kE2DEmitterSize, 1), particle, life, E2DBlock::none(3)});
    file.element(e2dElement(e2dParticle(4, "", "", "", "", "mdl\\a")));
    const std::vector<u8> bytes = file.bytes();
    rEffect2D e;
    ASSERT_TRUE(loadE2DBytes(e, bytes));
    EXPECT_EQ(e.mBaseFps, 24.0f);
    EXPECT_EQ(e.mListNum, 2u);
    DvMemoryStream out;
    ASSERT_TRUE(e.save(&out));
    // This has to stop the test on a mismatch, because the comparison below reads bytes.size()
    // bytes from the output buffer.
    ASSERT_EQ(out.tell(), bytes.size());
    EXPECT_EQ(std::memcmp(out.getBuffer(), bytes.data(), bytes.size()), 0);
}

TEST(Effect2DResource, ThePropertiesReadTheLoadedEffectAndIgnoreWrites) {
    E2DBuilder file;
    file.element(e2dElement(e2dParticle(3, "", "", "", "")));
    file.element(e2dElement(e2dParticle(3, "", "", "", "")));
    file.element(e2dElement(e2dParticle(3, "", "", "", "")));
    rEffect2D e;
    ASSERT_TRUE(loadE2DBytes(e, file.bytes()));
    DvPropertyList properties;
    e.registerProperties(&properties);
    // The resource size is the body, plus the record array with its prefix counted once and three
    // records, plus the object itself. Three elements make the expected value depend on the record
    // count.
    const struct {
        const char* name;
        u32 value;
    } cases[] = {
        {"mListNum", 3},
        {"mResourceSize", e.mBodySize + rEffect2D::kRecordPrefix +
                              3 * static_cast<u32>(sizeof(Effect2DElementInfo)) +
                              rEffect2D::sDTI.instanceSize()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DvProperty* property = properties.find(PropertyType::U32, c.name);
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(property->getU32(), c.value);
        // Both properties are read-only: a write is accepted without effect, so the value read
        // next is still the one derived from the loaded effect.
        property->setU32(77);
        EXPECT_EQ(property->getU32(), c.value);
    }
}

TEST(Effect2DResource, IsRegisteredAsAResourceOfItsExtension) {
    DvDTI* record = DvDTI::findByName("rEffect2D", &DvObject::sDTI);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->parent(), &cResource::sDTI);
    // The registry knows the class only through its base, so the object comes back as a DvObject
    // and the cast below proves that its real type is the effect resource.
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    auto* resource = dynamic_cast<rEffect2D*>(made.get());
    ASSERT_NE(resource, nullptr);
    EXPECT_STREQ(resource->getExt(), "e2d");
    EXPECT_EQ(resource->mAttr, 22u);
}

// The builder puts the blocks where it says and packs their words as the loader reads them; the
// element tests of the other e2d files rely on both.
TEST(Effect2DResource, TheBuildersLayoutIsWhatTheResourceReads) {
    E2DBuilder file;
    file.drawPriority(9).settingsFlags(0x0102).viewMask(0x155).canvasSize(640, 480);
    E2DBlock particle = E2DBlock::ofSize(20, 3); // not a multiple of 16: the next block is aligned
    // The block is 20 bytes long and 20 is already a multiple of 4, so the track starts at offset
    // 20 without padding. The flags sit in the upper bits of the header, and the key count, 2, is
    // put into the low bits.
    const u32 track = particle.floatTrack(1u << 31 | 2u << 24, {{0, 1.0f, 0.5f}, {10, 2.0f}});
    // Between them the two elements cover the ways to leave a block out: with a type byte (0 or
    // 3), without one, and as a default-made block.
    file.element({E2DBlock::ofSize(kE2DEmitterSize, 1), particle, E2DBlock::none(0), E2DBlock::none(3)});
    file.element({E2DBlock::none(), E2DBlock::ofSize(8, 2), E2DBlock::ofSize(4, 6), {}});
    rEffect2D e;
    ASSERT_TRUE(loadE2DBytes(e, file.bytes()));
    EXPECT_EQ(e.body().u32At(rEffect2D::kDrawPriorityAt), 9u);
    // The byte at offset 2 is the low byte, 0x02, of the flags 0x0102 set above.
    EXPECT_EQ(e.body().u8At(2), 2u);
    EXPECT_EQ(e.body().u16At(24), 640u);
    EXPECT_EQ(e.body().u16At(26), 480u);
    EXPECT_EQ(e.body().u16At(30), 0x155u);
    const struct {
        u32 element, word, kind;
        bool present;
    } blocks[] = {{0, 0, 1, true},  {0, 1, 3, true}, {0, 2, 0, false}, {0, 3, 3, false},
                  {1, 0, 0, false}, {1, 1, 2, true}, {1, 2, 6, true},  {1, 3, 0, false}};
    // Offset of the last block seen. Blocks that are left out don't change it, so the check for
    // growing offsets compares only blocks that take up room.
    u32 last = 0;
    for (const auto& b : blocks) {
        SCOPED_TRACE(testing::Message() << "element " << b.element << " word " << b.word);
        const u32 at = file.blockOffset(b.element, b.word);
        // A word packs the block's body offset into the upper 24 bits and its type into the low
        // byte: offset 480 with type 1 would be 480 << 8 | 1 = 0x1E001. A block that is left out
        // has offset 0, so its word is just the type.
        EXPECT_EQ(e.elementWord(b.element, b.word), at << 8 | b.kind);
        EXPECT_EQ(at != 0, b.present);
        if (b.present) {
            EXPECT_EQ(at % 16, 0u);
            // The names end at 448 and two table entries of 16 bytes follow, so no block can start
            // before 480.
            EXPECT_GE(at, 448u + 2 * 16);
            EXPECT_GT(at, last);
            last = at;
        }
    }
    // The track: header (flags and key count) and two 12-byte float keys, 4-byte aligned.
    const EffectDataView block = e.body().from(file.blockOffset(0, 1));
    EXPECT_EQ(track, 20u);
    EXPECT_EQ(block.u32At(track), 1u << 31 | 2u << 24 | 2u);
    // The first key starts 4 bytes into the track, behind the header, and the second 12 bytes
    // later. Each key begins with its time, followed by its two floats.
    EXPECT_EQ(block.u32At(track + 4 + 12), 10u);
    EXPECT_EQ(block.f32At(track + 4 + 4), 1.0f);
    EXPECT_EQ(block.f32At(track + 4 + 8), 0.5f);
    EXPECT_EQ(block.f32At(track + 4 + 12 + 4), 2.0f);
    EXPECT_EQ(file.body().size(), e.mBodySize);
}

// Only the four words of the counted entries are element words; the records follow the count.
TEST(Effect2DResource, ElementWordsAndRecordsStopAtTheCountedEntries) {
    rEffect2D e;
    // The count has to be set before allocate, which sizes the record array from it, while the
    // byte size passed in covers only the body. Here the body has room for three entries but just
    // one is counted.
    e.mListNum = 1;
    ASSERT_TRUE(e.allocate(rEffect2D::kElementTableAt + 3 * rEffect2D::kElementEntrySize));
    // Every word of three entries' room non-zero, so a read past entry 0 would show.
    for (u32 i = 0; i < 12; ++i) {
        // Word i holds (i + 1) << 8 | i: word 0 is 0x100, word 3 is 0x403, and word 4, the first
        // of entry 1, is 0x504. An answer of 0 can therefore only come from the bounds check.
        const u32 word = (i + 1) << 8 | i;
        std::memcpy(e.mpBody + rEffect2D::kElementTableAt + 4 * i, &word, sizeof word);
    }
    // Word 4 of entry 0 would land on word 0 of entry 1, so the word number needs a limit of its
    // own. With index 0xFFFFFFFF, 32-bit arithmetic would wrap 448 + 16 * index to 432, which is
    // inside the body, so the index has to be compared with the count before it is multiplied.
    const struct {
        u32 index, word, value;
    } cases[] = {
        {0, 0, 0x100}, {0, 3, 0x403}, {0, 4, 0}, {0, 5, 0}, {1, 0, 0}, {1, 1, 0}, {0xFFFFFFFFu, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(e.elementWord(c.index, c.word), c.value) << c.index << " word " << c.word;
    EXPECT_NE(e.getElementInfo(0), nullptr);
    EXPECT_EQ(e.getElementInfo(1), nullptr);
}

// ---- broken files ----

// Element 0 a sprite with every block, element 1 a model: without a resource manager their names
// fail, which sets known status bits.
constexpr u32 kE2DSpriteFailed = E2DBits::EffectAnimFailed | E2DBits::TextureFailed0 | E2DBits::NoTexture;

// Of the sprite's texture names only slot 0 is filled. Without a resource manager it fails, the
// two empty slots add no failure bit, and with all three null NoTexture is set too.
E2DBuilder e2dRobustnessFile() {
    E2DBuilder file;
    file.renderTarget(0, "rt\\a").texture(0, "tex\\a");
    E2DBlock particle = e2dParticle(0, "fx\\anim", "tex\\a", "", "");
    file.element(
        {E2DBlock::ofSize(kE2DEmitterSize, 1), particle, E2DBlock::ofSize(20, 1), E2DBlock::ofSize(56, 2)});
    file.element(e2dElement(e2dParticle(4, "", "", "", "", "mdl\\a")));
    return file;
}

TEST(Effect2DResourceRobustness, TheGoodFileLoadsAndEveryTruncationIsRefused) {
    const std::vector<u8> good = e2dRobustnessFile().bytes();
    {
        rEffect2D e;
        // Loading the uncut file first shows that the refusals below come from the cut and not
        // from the file itself.
        ASSERT_TRUE(loadE2DBytes(e, good));
        EXPECT_EQ(e.getElementInfo(0)->mStatus, kE2DSpriteFailed);
        EXPECT_EQ(e.getElementInfo(1)->mStatus, E2DBits::ModelFailed);
    }
    // Covers every length from 0 to one byte short, so cuts inside the header, the names, the
    // table and the last block all have to be noticed.
    for (u32 size = 0; size < good.size(); ++size) {
        SCOPED_TRACE("cut to " + std::to_string(size));
        rEffect2D e;
        EXPECT_FALSE(loadE2DBytes(e, std::vector<u8>(good.begin(), good.begin() + size)));
        EXPECT_TRUE(e2dKeepsNothing(e));
    }
}

TEST(Effect2DResourceRobustness, HeadersAndTablesThatDoNotFitAreRefused) {
    const E2DBuilder good = e2dRobustnessFile();
    const u32 bodySize = static_cast<u32>(good.body().size());
    // Each case changes one 32-bit word of a good file. The count (bodySize - 448) / 16 + 1 is the
    // first whose 16-byte entries no longer fit behind the names. A count of 0x10000000 needs 2^32
    // bytes, which is 0 in 32 bits, so a check done in 32-bit arithmetic would take the table for
    // empty.
    const struct {
        const char* what;
        u32 at;
        u32 value;
    } cases[] = {
        {"wrong magic", E2DBuilder::kMagicAt, 0x00443246},
        {"wrong version", E2DBuilder::kVersionAt, 0x20120307},
        {"body size past the file", E2DBuilder::kBodySizeAt, bodySize + 1},
        {"body size far past the file", E2DBuilder::kBodySizeAt, 0xFFFFFFF0u},
        {"body size 0", E2DBuilder::kBodySizeAt, 0},
        {"body shorter than the names", E2DBuilder::kBodySizeAt, 447},
        {"element table past the body", E2DBuilder::kListNumAt, (bodySize - 448) / 16 + 1},
        {"element count of 2^32 - 1", E2DBuilder::kListNumAt, 0xFFFFFFFFu},
        {"element count whose table size wraps 32 bits", E2DBuilder::kListNumAt, 0x10000000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> bytes = good.bytes();
        putE2DU32(bytes, c.at, c.value);
        rEffect2D e;
        EXPECT_FALSE(loadE2DBytes(e, bytes));
        EXPECT_TRUE(e2dKeepsNothing(e));
    }
}

// The record array is allocated first, then the body; either failing refuses the file and gives
// the other back.
TEST(Effect2DResourceRobustness, MemoryRunningOutRefusesTheFileAndKeepsNothing) {
    const std::vector<u8> bytes = e2dRobustnessFile().bytes();
    for (const int failing : {0, 1}) {
        SCOPED_TRACE(failing);
        // Has to be set up before the effect and outlive it, so that the effect's allocations and
        // its releases both go through the recorder.
        ScopedRecordedClassMemory memory(rEffect2D::sDTI, kAllocatorTableSize - 1); // a category of its own
        memory.memory.failCall = failing;
        {
            rEffect2D e;
            EXPECT_FALSE(loadE2DBytes(e, bytes));
            EXPECT_TRUE(e2dKeepsNothing(e));
            // Nothing may be requested after a refusal: if call 0 fails there is 1 call, and if
            // call 1 fails there are 2.
            EXPECT_EQ(memory.memory.calls.size(), static_cast<u32>(failing) + 1u);
        }
        // Checked after the effect is destroyed. When the body's allocation fails, the record
        // array obtained just before it must have been given back by now.
        EXPECT_TRUE(memory.memory.live.empty());
    }
}

// A refused file also drops what an earlier load of the same resource kept.
TEST(Effect2DResourceRobustness, ARefusedLoadKeepsNothingOfTheLoadBefore) {
    rEffect2D e;
    ASSERT_TRUE(loadE2DBytes(e, e2dRobustnessFile().bytes()));
    std::vector<u8> broken = e2dRobustnessFile().bytes();
    // 1000 entries would need 16000 bytes behind the names, far more than this small body holds,
    // so the load is refused at the table check.
    putE2DU32(broken, E2DBuilder::kListNumAt, 1000);
    EXPECT_FALSE(loadE2DBytes(e, broken));
    EXPECT_TRUE(e2dKeepsNothing(e));
}

// A particle block outside the body, or a name of it that does not end inside the body, marks only
// its element unusable; the other element binds as before.
TEST(Effect2DResourceRobustness, ABadParticleBlockMarksOnlyItsElement) {
    const E2DBuilder good = e2dRobustnessFile();
    const u32 bodySize = static_cast<u32>(good.body().size());
    const u32 particleWord = E2DBuilder::fileOffset(E2DBuilder::entryWordAt(0, 1));
    // The offsets are chosen from the name positions. At bodySize - 200 the texture name at 240
    // would start 40 bytes past the end. At bodySize - 320 the animation name at 304 starts 16
    // bytes before the end, so filling the tail leaves it without a terminator. At bodySize - 90
    // the model name at 80 has 10 bytes left: zeros there make it an empty name, filled bytes make
    // the block bad.
    const struct {
        const char* what;
        u32 word; // the particle word of element 0
        u32 tail; // non-zero: the body's last bytes are this byte, so no name ends inside
        u32 status;
    } cases[] = {
        {"block at the body's end", bodySize << 8, 0, E2DBits::BadBlock},
        {"block far past the body", 0xFFFFFF00u, 0, E2DBits::BadBlock},
        {"sprite names past the body's end", (bodySize - 200) << 8, 0, E2DBits::BadBlock},
        {"sprite names cut at the body's end", (bodySize - 320) << 8, 'x', E2DBits::BadBlock},
        // A model name whose field runs past the body but whose terminator lies inside it is read.
        {"model name ending inside the body", ((bodySize - 90) << 8) | 4, 0, E2DBits::ModelEmpty},
        {"model name cut at the body's end", ((bodySize - 90) << 8) | 4, 'x', E2DBits::BadBlock},
        {"line past the body", (bodySize + 16) << 8 | 3, 0, E2DBits::BadBlock},
        {"no block, type byte only", 4, 0, 0},
        // The smallest block offset: the sprite's names fall on empty bytes of the effect's names.
        {"sprite block at body offset 1", 1u << 8, 0, E2DBits::EffectAnimEmpty | E2DBits::NoTexture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> bytes = good.bytes();
        putE2DU32(bytes, particleWord, c.word);
        // The file ends with the body, whose last block is the model of element 1. Its name starts
        // 80 bytes into a block of 284, so overwriting the last 40 bytes doesn't touch it and that
        // element still reports ModelFailed.
        if (c.tail != 0)
            std::memset(bytes.data() + bytes.size() - 40, static_cast<int>(c.tail), 40);
        rEffect2D e;
        ASSERT_TRUE(loadE2DBytes(e, bytes));
        ASSERT_EQ(e.mElementInfoNum, 2u);
        EXPECT_EQ(e.getElementInfo(0)->mStatus, c.status);
        EXPECT_EQ(e.getElementInfo(0)->isClean(), c.status == 0);
        EXPECT_EQ(e.getElementInfo(0)->mpEffectAnim, nullptr);
        // Element 1 keeps the status it has in the unchanged file, so a bad block neither stops
        // the binding loop nor refuses the load.
        EXPECT_EQ(e.getElementInfo(1)->mStatus, E2DBits::ModelFailed);
    }
}

// A name that fills its whole field has no end, though the body goes on: the element binds nothing.
TEST(Effect2DResourceRobustness, ASpriteNameFillingItsFieldMarksOnlyItsElement) {
    const E2DBuilder good = e2dRobustnessFile();
    const u32 block = good.blockOffset(0, 1);
    for (const u32 field :
         {rEffect2D::kParticleAnimNameAt, rEffect2D::kParticleTextureNamesAt,
          rEffect2D::kParticleTextureNamesAt + 64, rEffect2D::kParticleTextureNamesAt + 128}) {
        SCOPED_TRACE(field);
        std::vector<u8> bytes = good.bytes();
        // Fills the field and nothing after it. Behind texture field 0, for example, lies the
        // empty name of slot 1, whose zero byte would end a scan that ran on, so the search for
        // the end has to stop at the field's size.
        std::memset(bytes.data() + E2DBuilder::fileOffset(block + field), 'n', rEffect2D::kNameField);
        rEffect2D e;
        ASSERT_TRUE(loadE2DBytes(e, bytes));
        // The status is exactly BadBlock: no bits for failed or empty names are added, even for
        // the names that could be read.
        EXPECT_EQ(e.getElementInfo(0)->mStatus, E2DBits::BadBlock);
        EXPECT_EQ(e.getElementInfo(0)->mpEffectAnim, nullptr);
        EXPECT_EQ(e.getElementInfo(1)->mStatus, E2DBits::ModelFailed);
    }
}

// The other three words are the element code's: binding does not read their blocks.
TEST(Effect2DResourceRobustness, BlocksOfTheOtherWordsPastTheBodyLeaveTheRecordAlone) {
    const E2DBuilder good = e2dRobustnessFile();
    const u32 bodySize = static_cast<u32>(good.body().size());
    for (const u32 word : {0u, 2u, 3u}) {
        SCOPED_TRACE(word);
        std::vector<u8> bytes = good.bytes();
        putE2DU32(bytes, E2DBuilder::fileOffset(E2DBuilder::entryWordAt(0, word)), (bodySize + 64) << 8);
        rEffect2D e;
        ASSERT_TRUE(loadE2DBytes(e, bytes));
        EXPECT_EQ(e.getElementInfo(0)->mStatus, kE2DSpriteFailed);
        // elementWord returns the word as stored, without checking its offset against the body, so
        // code that uses one of these words has to check the block itself.
        EXPECT_EQ(e.elementWord(0, word), (bodySize + 64) << 8);
    }
}

// Effect-level names that do not end within their field bind nothing and are not counted.
TEST(Effect2DResourceRobustness, UnterminatedEffectLevelNamesBindNothing) {
    std::vector<u8> bytes = e2dRobustnessFile().bytes();
    // Covers all six name fields, three render targets and three textures of 64 bytes each. Unlike
    // a table that doesn't fit, such names don't refuse the file, and the elements bind as usual.
    std::memset(bytes.data() + E2DBuilder::fileOffset(E2DBuilder::kRenderTargetNameAt), 'r', 64 * 6);
    rEffect2D e;
    ASSERT_TRUE(loadE2DBytes(e, bytes));
    EXPECT_EQ(e.mRenderTargetNum, 0u);
    EXPECT_EQ(e.mpRenderTarget[0], nullptr);
    EXPECT_EQ(e.mpTexture[0], nullptr);
    EXPECT_EQ(e.getElementInfo(0)->mStatus, kE2DSpriteFailed);
}

// Filling a body by hand and binding it reads only through the body's checks, even when the
// element count promises a table the body does not hold.
TEST(Effect2DResourceRobustness, BindingAHandFilledBodyReadsOnlyInsideIt) {
    rEffect2D e;
    e.mListNum = 4;
    // 460 is 448 plus 12, so words 0 to 2 of entry 0 lie inside the body, while its word 3 and
    // entries 1 to 3 lie outside.
    ASSERT_TRUE(e.allocate(460)); // the names and not quite one table entry
    // Entry 0's particle word: a sprite block at body offset 16, whose names are all empty.
    const u32 word = (16u << 8) | 0;
    std::memcpy(e.mpBody + rEffect2D::kElementTableAt + 4 * rEffect2D::kParticleWord, &word, sizeof word);
    e.bind();
    ASSERT_EQ(e.mElementInfoNum, 4u);
    EXPECT_EQ(e.getElementInfo(0)->mStatus, E2DBits::EffectAnimEmpty | E2DBits::NoTexture);
    // The particle words of these entries lie past the body and read as 0, which means no block,
    // so the records exist but stay clean.
    for (u32 i = 1; i < 4; ++i)
        EXPECT_EQ(e.getElementInfo(i)->mStatus, 0u) << i;
    EXPECT_FALSE(e.allocate(0));
    // A record array for this count can't be had, so allocate fails although 16 bytes of body are
    // little. The null pointers below show that a failed allocate also drops the body and records
    // held before it.
    e.mListNum = 0xFFFFFFFFu;
    EXPECT_FALSE(e.allocate(16));
    EXPECT_EQ(e.mpBody, nullptr);
    EXPECT_EQ(e.mpElementInfoList, nullptr);
}

} // namespace
