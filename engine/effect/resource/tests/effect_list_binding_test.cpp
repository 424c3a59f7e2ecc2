// What an effect list binds for its elements through the resource manager: textures and render
// targets, animations, models, strips, hit lists and child lists, and the status and trait bits.
#include "engine/app/tests/resource_test_support.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/texture_resource.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace effect_fixtures;
namespace Status = EffectElementStatus;

// Fixture for lists that bind by name through a resource manager. Bytes built in memory go in
// through loadList; a list that another list must find by its name is written as a file with
// writeList first. Whatever a list is to bind is created before it and kept in a HeldResource, so
// pointers can be compared and reference counts read afterwards.
class EffectListBindingTest : public ResourceFolderTest {
protected:
    // The list loaded from the bytes through the manager, as "fx\<name>".
    HeldResource loadList(const EflImage& file, const char* name = "fx\\list") {
        return resourceFromBytes(&rEffectList::sDTI, name, file.bytes);
    }
    void writeList(const char* name, const EflImage& file) {
        // Effect lists are native resources (attribute 0x10): their files live below nativePC.
        writeFile(std::string("nativePC/fx/") + name + ".efl",
                  std::string(file.bytes.begin(), file.bytes.end()));
    }
    // The index must be below the record count: getElementInfo gives null past it and the result
    // is dereferenced here. The reference points into the list, so it must not be used after the
    // list is released.
    static const EffectElementInfo& record(const HeldResource& list, u32 i = 0) {
        return *list.as<rEffectList>()->getElementInfo(i);
    }
    // The holder's own reference is part of the count, so a resource that nothing else binds reads
    // 1, not 0.
    static s32 references(const HeldResource& held) { return held.get()->mRefCount; }
};

// A one-element list of the kind, its particle block naming `anim` and the three textures.
EflImage kindList(u32 kind, const char* anim, const char* t0, const char* t1 = "", const char* t2 = "") {
    EflBuilder list(1);
    const u32 particle = list.addParticleBlock();
    list.name(particle, EflLayout::kParticleAnim, anim);
    const char* textures[3] = {t0, t1, t2};
    // The texture name fields lie 64 bytes apart, so slot 1 is written at kParticleTexture0 + 64
    // and slot 2 at + 128.
    for (u32 s = 0; s < 3; ++s)
        list.name(particle, EflLayout::kParticleTexture0 + 64 * s, textures[s]);
    // An element is four block words: common, particle, third and draw. Only the particle word is
    // filled, with the kind as its tag, so no other block can add status bits.
    list.element(0, {{}, {particle, kind}, {}, {}});
    return list.build();
}

TEST_F(EffectListBindingTest, AnEmptyAnimationNameDisablesOnlyTheKindsThatNeedOne) {
    // The first texture is a real one, so a missing texture cannot add its own bit: the status is
    // compared whole, and the animation is the only thing left to report.
    const HeldResource texture = memoryTexture("tex\\a", 16, 16);
    const struct {
        u32 kind;
        u32 status;
    } cases[] = {{0, Status::EffectAnimEmpty},
                 {3, Status::EffectAnimEmpty},
                 {19, Status::EffectAnimEmpty},
                 {21, Status::EffectAnimEmpty},
                 {2, 0},
                 {1, 0},
                 {23, 0},
                 {26, 0},
                 {16, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const HeldResource list = loadList(kindList(c.kind, "", "tex\\a"));
        ASSERT_TRUE(list);
        EXPECT_EQ(record(list).mStatus, c.status);
        EXPECT_EQ(record(list).isUsable(), c.status == 0);
        EXPECT_EQ(record(list).mpTexture[0], texture.get());
    }
}

TEST_F(EffectListBindingTest, AnEmptyFirstTextureDisablesTheElementExceptForCustom) {
    // Kind 0 also needs an animation. With this one loaded, the empty texture name is the only
    // reason left for an element to be unusable.
    const HeldResource anim = memoryEffectAnim("fx\\anim");
    const struct {
        u32 kind;
        bool usable;
    } cases[] = {{0, false}, {2, false}, {18, false}, {16, true}, {4, true}, {9, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const HeldResource list = loadList(kindList(c.kind, "fx\\anim", ""));
        ASSERT_TRUE(list);
        EXPECT_EQ(record(list).isUsable(), c.usable);
        // The bit is checked apart from isUsable, so an element that is disabled for some other
        // reason does not pass as one disabled by its texture.
        EXPECT_EQ((record(list).mStatus & Status::NoTexture0) != 0, !c.usable);
    }
}

// The kinds whose texture sits in a block field of its own bind slot 0 from it, also when empty.
TEST_F(EffectListBindingTest, LensFlareMassBillboardAndNodeBindSlotZeroFromTheirOwnField) {
    const HeldResource anim = memoryEffectAnim("fx\\anim");
    const HeldResource texture = memoryTexture("tex\\a", 8, 8);
    const struct {
        u32 kind;
        // Byte offsets of the two names inside the particle block. The texture name follows 64
        // bytes after the animation name in each case: 160 and 224 for kind 7, 96 and 160 for
        // kinds 8 and 25.
        u32 animAt;
        u32 textureAt;
    } cases[] = {{7, 160, 224}, {8, 96, 160}, {25, 96, 160}};
    for (const auto& c : cases) {
        for (const char* name : {"tex\\a", ""}) {
            SCOPED_TRACE(std::to_string(c.kind) + " " + name);
            EflBuilder builder(1);
            const u32 particle = builder.addParticleBlock();
            builder.name(particle, c.animAt, "fx\\anim").name(particle, c.textureAt, name);
            builder.element(0, {{}, {particle, c.kind}, {}, {}});
            const HeldResource list = loadList(builder.build());
            ASSERT_TRUE(list);
            // The animation binds in both passes; an empty texture name costs the element its slot
            // 0 but not its animation.
            EXPECT_EQ(record(list).mpEffectAnim, anim.get());
            EXPECT_EQ(record(list).mpTexture[0], *name ? texture.get() : nullptr);
            EXPECT_EQ(record(list).mStatus, *name ? 0u : Status::NoTexture0);
        }
    }
}

// A primitive model binds as a polygon only for shapes 1, 3 and 5 (the low nibble of its shape
// word); a filter binds its texture only in mode 0.
TEST_F(EffectListBindingTest, PrimModelShapesAndFilterModesChooseWhetherTheTextureBinds) {
    const HeldResource texture = memoryTexture("tex\\a", 8, 8);
    const struct {
        u32 kind;
        u32 at; // the shape word or the mode byte
        u32 value;
        bool binds;
    } cases[] = {{6, 368, 0, false}, {6, 368, 1, true}, {6, 368, 2, false},  {6, 368, 3, true},
                 {6, 368, 4, false}, {6, 368, 5, true}, {6, 368, 6, false},  {6, 368, 0x21, true},
                 {9, 64, 0, true},   {9, 64, 1, false}, {9, 64, 0x80, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " value " << c.value);
        EflBuilder builder(1);
        const u32 particle = builder.addParticleBlock();
        // Kind 6 names its texture in the ordinary first texture field, kind 9 in a field of its
        // own at byte 160.
        builder.name(particle, c.kind == 6 ? EflLayout::kParticleTexture0 : 160, "tex\\a");
        // The shape is a 32-bit word of which the low nibble counts, so 0x21 acts as shape 1 and
        // binds. The mode is one byte compared whole, so 0x80 is not taken for mode 0 and does not
        // bind.
        if (c.kind == 6)
            builder.u32At(particle, c.at, c.value);
        else
            builder.u8At(particle, c.at, c.value);
        builder.element(0, {{}, {particle, c.kind}, {}, {}});
        const HeldResource list = loadList(builder.build());
        ASSERT_TRUE(list);
        EXPECT_EQ(record(list).mpTexture[0], c.binds ? texture.get() : nullptr);
        EXPECT_EQ(record(list).mpTexture[1], nullptr);
        // Leaving the texture unbound because of the shape or mode is no failure: the name was
        // valid and the status stays clear.
        EXPECT_EQ(record(list).mStatus, 0u);
    }
}

// A name offset of 0 names nothing, even where the block's first bytes read as a name.
TEST_F(EffectListBindingTest, ANameOffsetOfZeroNamesNothing) {
    EflBuilder builder(1);
    const u32 common = builder.addCommonBlock();
    // Name offsets count from the start of their block, so an offset of 0 followed blindly would
    // read "fx\no" here. No such resource exists, and the lookup would then leave a failure bit in
    // the status.
    builder.bytes(common, 0, {'f', 'x', '\\', 'n', 'o', 0});
    builder.element(0, {{common, 0}, {}, {}, {}});
    const HeldResource list = loadList(builder.build());
    ASSERT_TRUE(list);
    EXPECT_EQ(record(list).mStatus, 0u);
    EXPECT_EQ(record(list).mpStrip, nullptr);
    EXPECT_EQ(record(list).mpVibration, nullptr);
}

TEST_F(EffectListBindingTest, ATextureThatIsOnlyARenderTargetSetsTheSlotsBit) {
    const HeldResource texture = memoryTexture("tex\\a", 16, 16);
    const HeldResource target = memoryRenderTargetTexture("tex\\rt", 64, 32);
    const HeldResource list = loadList(kindList(2, "", "tex\\a", "tex\\rt", "tex\\rt"));
    ASSERT_TRUE(list);
    // Each slot has its own bit, RenderTarget0 shifted left by the slot number. Slots 1 and 2 set
    // theirs, while slot 0 holds an ordinary texture and sets none. These bits only describe the
    // slot and do not disable the element.
    EXPECT_EQ(record(list).mStatus, Status::RenderTarget0 << 1 | Status::RenderTarget0 << 2);
    EXPECT_TRUE(record(list).isUsable());
    EXPECT_EQ(record(list).mpTexture[1], target.get());
    EXPECT_EQ(record(list).mpTexture[2], target.get());
    // One reference is the test's own and one belongs to each of the two slots: a resource bound
    // twice by the same element is counted twice.
    EXPECT_EQ(references(target), 3);
}

TEST_F(EffectListBindingTest, ANamedTextureThatCannotBeHadSetsTheSlotsFailureBit) {
    // A file that is there but no texture, and a name with no file at all.
    writeFile("resource/tex/broken.tex", "not a texture");
    const HeldResource texture = memoryTexture("tex\\a", 16, 16);
    const HeldResource list = loadList(kindList(2, "", "tex\\broken", "tex\\a", "tex\\missing"));
    ASSERT_TRUE(list);
    // Slot 0 gets two bits, its failure and NoTexture0, because a first texture that failed is
    // also absent. Slot 2 gets only its failure bit, TextureFailed0 shifted by 2. The good texture
    // in slot 1 still binds between them.
    EXPECT_EQ(record(list).mStatus,
              Status::TextureFailed0 | Status::NoTexture0 | Status::TextureFailed0 << 2);
    EXPECT_EQ(record(list).mpTexture[0], nullptr);
    EXPECT_EQ(record(list).mpTexture[1], texture.get());
}

TEST_F(EffectListBindingTest, TheReciprocalSizeComesFromTheFirstFilledSlot) {
    const HeldResource wide = memoryTexture("tex\\wide", 128, 64);
    const HeldResource small = memoryTexture("tex\\small", 4, 2);
    // Kind 16 is used because it stays usable with an empty first texture. Slots 0 and 1 are
    // empty, so the 128 by 64 texture in slot 2 gives the size.
    HeldResource list = loadList(kindList(16, "", "", "", "tex\\wide"));
    ASSERT_TRUE(list);
    EXPECT_EQ(record(list).getTextureInvWidth(), 1.0f / 128.0f);
    EXPECT_EQ(record(list).getTextureInvHeight(), 1.0f / 64.0f);
    // Slot 1 now comes before slot 2, so the width of 4 gives 0.25. The new list is loaded before
    // the assignment lets go of the old one, so both exist for a moment and each needs a name of
    // its own.
    list = loadList(kindList(16, "", "", "tex\\small", "tex\\wide"), "fx\\list2");
    EXPECT_EQ(record(list).getTextureInvWidth(), 0.25f);
    list = loadList(kindList(16, "", "", "", ""), "fx\\list3");
    // With no slot filled there is no size to divide by, and the reciprocals read 0.
    EXPECT_EQ(record(list).getTextureInvWidth(), 0.0f);
    EXPECT_EQ(record(list).getTextureInvHeight(), 0.0f);
}

TEST_F(EffectListBindingTest, TheDrawParametersComeFromTheParticleBlock) {
    EflBuilder builder(1);
    const u32 particle = builder.addParticleBlock();
    // The first two parameters are stored as whole thousandths, so 1500 becomes 1.5 and 250
    // becomes 0.25. The third is stored as a float and arrives unchanged, which is why it can be
    // compared exactly below.
    builder.u16At(particle, EflLayout::kParticleDrawParam0, 1500)
        .u16At(particle, EflLayout::kParticleDrawParam1, 250)
        .f32At(particle, EflLayout::kParticleDrawParam2, 7.5f)
        .u32At(particle, EflLayout::kParticleFlags, 0x400);
    builder.element(0, {{}, {particle, 16}, {}, {}});
    const HeldResource list = loadList(builder.build());
    ASSERT_TRUE(list);
    EXPECT_FLOAT_EQ(record(list).mDrawParam[0], 1.5f);
    EXPECT_FLOAT_EQ(record(list).mDrawParam[1], 0.25f);
    EXPECT_EQ(record(list).mDrawParam[2], 7.5f);
    EXPECT_EQ(record(list).mTraits, EffectElementTrait::ParticleFlag400);
    // A kind without draw parameters keeps the default third value.
    const HeldResource line = loadList(kindList(4, "", ""), "fx\\line");
    EXPECT_EQ(record(line).mDrawParam[2], 5.0f);
}

// Vertex types 0-8 bind the draw block (type 3 its strip) and its sub-block's hit lists; 9 and
// above bind nothing at all.
TEST_F(EffectListBindingTest, ADrawBlockOfVertexTypeNineOrMoreBindsNothing) {
    const struct {
        u32 vertexType;
        u32 status;
        u32 traits;
    } cases[] = {{0, Status::BounceListFailed, EffectElementTrait::VertexSubBlock},
                 {3, Status::DrawStripEmpty | Status::BounceListFailed, EffectElementTrait::VertexSubBlock},
                 {8, Status::BounceListFailed, EffectElementTrait::VertexSubBlock},
                 {9, 0, 0},
                 {15, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vertexType);
        EflBuilder builder(1);
        const u32 draw = builder.addDrawBlock();
        // The strip name is empty and the first hit list names a file that does not exist, so each
        // part of the block that gets bound leaves its own bit. A status of 0 therefore shows that
        // the block was not bound at all.
        builder.name(draw, EflLayout::kDrawStripName, "").hitLists(draw, 160, "fx\\missing", nullptr);
        // The vertex type is the low nibble of the tag. The extra 0x10 checks that the rest is
        // masked off: read whole, 0x10 would be 16, and type 0 would wrongly fall under "9 and
        // above".
        builder.element(0, {{}, {}, {}, {draw, 0x10 | c.vertexType}});
        const HeldResource list = loadList(builder.build());
        ASSERT_TRUE(list);
        EXPECT_EQ(record(list).mStatus, c.status);
        EXPECT_EQ(record(list).mTraits, c.traits);
    }
}

TEST_F(EffectListBindingTest, AHitElementNeverHasTheSubBlockTrait) {
    for (const u32 kind : {11u, 10u, 24u}) {
        SCOPED_TRACE(kind);
        EflBuilder builder(1);
        const u32 draw = builder.addDrawBlock();
        // The sub-block is there but names no hit list, so the trait can be checked without any
        // list being loaded.
        builder.hitLists(draw, 160, nullptr, nullptr);
        const u32 particle = builder.addParticleBlock();
        builder.element(0, {{}, {particle, kind}, {}, {draw, 0}});
        const HeldResource list = loadList(builder.build());
        ASSERT_TRUE(list);
        // All three kinds get the same draw block. Kinds 10 and 24 carry the sub-block trait
        // beside their own, and kind 11 leaves it out although the sub-block exists.
        const u32 expected = kind == 11   ? 0u
                             : kind == 10 ? EffectElementTrait::Light | EffectElementTrait::VertexSubBlock
                                          : EffectElementTrait::Force | EffectElementTrait::VertexSubBlock;
        EXPECT_EQ(record(list).mTraits, expected);
    }
}

TEST_F(EffectListBindingTest, TheCommonBlockBindsItsStripAndTheClassesNotLinkedFail) {
    const HeldResource strip = resourceFromBytes(&rEffectStrip::sDTI, "fx\\strip",
                                                 EfsBuilder().part({{efsVertex(0, 0, 0)}, {}}).build().bytes);
    ASSERT_TRUE(strip);
    EflBuilder builder(1);
    const u32 common = builder.addCommonBlock();
    // The common block stores offsets to its names rather than the names: the strip name is placed
    // 192 bytes into the block and the sound name 224 bytes in.
    builder.offsetName(common, EflLayout::kCommonStripName, 192, "fx\\strip")
        .offsetName(common, EflLayout::kCommonSoundName, 224, "se\\hit");
    builder.element(0, {{common, 0}, {}, {}, {}});
    const HeldResource list = loadList(builder.build());
    ASSERT_TRUE(list);
    // The strip binds even though another name in the same block fails; each name is resolved on
    // its own.
    EXPECT_EQ(record(list).mpStrip, strip.get());
    // No sound-request class in this program: the named request could not be had.
    EXPECT_EQ(record(list).mStatus, Status::SoundRequestFailed);
    EXPECT_EQ(record(list).mpSoundRequest, nullptr);
}

TEST_F(EffectListBindingTest, AModelElementBindsItsModelAndItsAnimationByOffset) {
    const HeldResource model = memoryModel("mdl\\m");
    const HeldResource anim = memoryEffectAnim("fx\\anim");
    EflBuilder builder(2);
    const u32 withAnim = builder.addParticleBlock();
    // The model name stands directly in its field, while the animation is reached through an
    // offset to a name at byte 320 of the block.
    builder.name(withAnim, EflLayout::kParticleModelName, "mdl\\m")
        .offsetName(withAnim, EflLayout::kParticleModelAnim, 320, "fx\\anim");
    const u32 noName = builder.addParticleBlock();
    builder.element(0, {{}, {withAnim, 5}, {}, {}}).element(1, {{}, {noName, 5}, {}, {}});
    const HeldResource list = loadList(builder.build());
    ASSERT_TRUE(list);
    EXPECT_EQ(record(list, 0).mpModel, model.get());
    EXPECT_EQ(record(list, 0).mpEffectAnim, anim.get());
    EXPECT_EQ(record(list, 0).mStatus, 0u);
    // A model element without a model name is marked, but the list still loads and its neighbour
    // is unaffected.
    EXPECT_EQ(record(list, 1).mStatus, Status::ModelEmpty);
}

TEST_F(EffectListBindingTest, EveryBoundResourceIsReleasedWithTheList) {
    const HeldResource texture = memoryTexture("tex\\a", 16, 16);
    const HeldResource anim = memoryEffectAnim("fx\\anim");
    HeldResource list = loadList(kindList(0, "fx\\anim", "tex\\a", "tex\\a"));
    ASSERT_TRUE(list);
    // The test holds one reference and slots 0 and 1 hold one each. The animation below has two:
    // the test's and the element's.
    EXPECT_EQ(references(texture), 3);
    EXPECT_EQ(references(anim), 2);
    // This drops the last reference to the list, which must give back one reference for each
    // filled slot, not one for each distinct resource.
    list.reset();
    EXPECT_EQ(references(texture), 1);
    EXPECT_EQ(references(anim), 1);
}

TEST_F(EffectListBindingTest, TheOptionsBlockNamesTheChildList) {
    // Kind 4 needs neither an animation nor a texture, so the child loads without any other
    // resource.
    const HeldResource child = loadList(kindList(4, "", ""), "fx\\child");
    EflBuilder builder(0);
    // The child belongs to the list as a whole, so a list with no elements can still name one.
    builder.options(builder.addOptionsBlock("fx\\child"));
    HeldResource list = loadList(builder.build());
    ASSERT_TRUE(list);
    EXPECT_EQ(list.as<rEffectList>()->mpChildList, child.get());
    EXPECT_EQ(references(child), 2);
    list.reset();
    EXPECT_EQ(references(child), 1);
}

// A list whose hit lists name the list itself ends its load: the name resolves to the list being
// loaded, which then holds no reference on itself and goes at its last release.
TEST_F(EffectListBindingTest, ASelfNamingHitListLoadsOnceAndReleasesToZero) {
    EflBuilder builder(1);
    const u32 draw = builder.addDrawBlock();
    builder.hitLists(draw, 160, "fx\\self", "fx\\self");
    builder.element(0, {{}, {}, {}, {draw, 0}});
    writeList("self", builder.build());
    // The raw pointer is kept instead of a HeldResource so that the test makes the last release
    // itself and can count the manager's entries after it.
    cResource* resource = mManager->create(&rEffectList::sDTI, "fx\\self", ResourceLoadFlag::LoadNow);
    ASSERT_NE(resource, nullptr);
    auto* list = static_cast<rEffectList*>(resource);
    EXPECT_EQ(list->getElementInfo(0)->mpHitList[0], list);
    EXPECT_EQ(list->getElementInfo(0)->mpHitList[1], list);
    EXPECT_EQ(list->getElementInfo(0)->mStatus, 0u);
    // The one reference is the creator's. Were the two hit-list pointers counted as well, this
    // would read 3, and the release below would leave the list entered for good.
    EXPECT_EQ(list->mRefCount, 1);
    EXPECT_EQ(mManager->countEntered(), 1u);
    cResource::release(resource);
    EXPECT_EQ(mManager->countEntered(), 0u);
}

TEST_F(EffectListBindingTest, AChildListNamingItselfEndsToo) {
    EflBuilder builder(0);
    builder.options(builder.addOptionsBlock("fx\\self"));
    // The list has to be loaded under the very name its options block carries; under the default
    // name the child would be a different resource and no cycle would arise.
    const HeldResource list = loadList(builder.build(), "fx\\self");
    ASSERT_TRUE(list);
    EXPECT_EQ(list.as<rEffectList>()->mpChildList, list.get());
    EXPECT_EQ(references(list), 1);
}

// A names B, B names A back: A holds B, B's back reference holds nothing. When B outlives A (another
// holder), its back reference reads null instead of pointing at a deleted list.
TEST_F(EffectListBindingTest, ABackReferenceToAnAncestorKeepsNothingAliveAndClearsWhenItGoes) {
    // Both files are written before either list is loaded, because loading A already loads B,
    // which in turn looks up A.
    for (const char* name : {"a", "b"}) {
        EflBuilder builder(1);
        const u32 draw = builder.addDrawBlock();
        builder.hitLists(draw, 160, nullptr, std::string(name) == "a" ? "fx\\b" : "fx\\a");
        builder.element(0, {{}, {}, {}, {draw, 0}});
        writeList(name, builder.build());
    }
    cResource* a = mManager->create(&rEffectList::sDTI, "fx\\a", ResourceLoadFlag::LoadNow);
    ASSERT_NE(a, nullptr);
    auto* b = static_cast<rEffectList*>(static_cast<rEffectList*>(a)->getElementInfo(0)->mpHitList[1]);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getElementInfo(0)->mpHitList[1], a);
    // A is held only by the create call above. B's pointer to it is set but not counted, or the
    // two lists would keep each other alive.
    EXPECT_EQ(a->mRefCount, 1);
    EXPECT_EQ(b->mRefCount, 1);
    // Another holder of B.
    cResource* held = mManager->create(&rEffectList::sDTI, "fx\\b", ResourceLoadFlag::LookUpOnly);
    // The lookup finds the B that A loaded and adds a reference to it, so B has two holders and
    // survives when A goes.
    ASSERT_EQ(held, b);
    cResource::release(a);
    // Releasing A deletes it and gives back its reference on B. The one entry left is B, kept by
    // the lookup above.
    EXPECT_EQ(mManager->countEntered(), 1u);
    EXPECT_EQ(b->getElementInfo(0)->mpHitList[1], nullptr);
    cResource::release(held);
    EXPECT_EQ(mManager->countEntered(), 0u);
}

// The same for child lists: A's child is B, B's child names A back and holds no reference on it.
TEST_F(EffectListBindingTest, AChildListNamingAnAncestorIsABackReferenceThatClearsWhenItGoes) {
    for (const char* name : {"a", "b"}) {
        EflBuilder builder(0);
        builder.options(builder.addOptionsBlock(std::string(name) == "a" ? "fx\\b" : "fx\\a"));
        writeList(name, builder.build());
    }
    cResource* a = mManager->create(&rEffectList::sDTI, "fx\\a", ResourceLoadFlag::LoadNow);
    ASSERT_NE(a, nullptr);
    rEffectList* b = static_cast<rEffectList*>(a)->mpChildList;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mpChildList, a);
    // The flag records whether the child pointer carries a reference. It is set on B, which points
    // back up to A, and clear on A, which really owns a reference to B and must release it.
    EXPECT_TRUE(b->mChildIsBackReference);
    EXPECT_FALSE(static_cast<rEffectList*>(a)->mChildIsBackReference);
    EXPECT_EQ(a->mRefCount, 1);
    EXPECT_EQ(b->mRefCount, 1);
    cResource* held = mManager->create(&rEffectList::sDTI, "fx\\b", ResourceLoadFlag::LookUpOnly);
    ASSERT_EQ(held, b);
    cResource::release(a);
    EXPECT_EQ(mManager->countEntered(), 1u);
    // B outlives the list it pointed back to, so its pointer must have been cleared when A was
    // deleted.
    EXPECT_EQ(b->mpChildList, nullptr);
    cResource::release(held);
    EXPECT_EQ(mManager->countEntered(), 0u);
}

// A block that runs past the body marks its own element; the next element binds as usual.
TEST_F(EffectListBindingTest, ANameOffsetPastTheBodyMarksOnlyItsElement) {
    const HeldResource texture = memoryTexture("tex\\a", 16, 16);
    EflBuilder builder(2);
    const u32 good = builder.addParticleBlock();
    builder.name(good, EflLayout::kParticleTexture0, "tex\\a");
    const u32 common = builder.addCommonBlock();
    // The offset is 65520 bytes from the start of the block, far beyond the end of this small
    // body.
    builder.u16At(common, EflLayout::kCommonStripName, 0xFFF0);
    // Both elements share the same valid particle block, so the common block is the only
    // difference between them.
    builder.element(0, {{common, 0}, {good, 2}, {}, {}}).element(1, {{}, {good, 2}, {}, {}});
    const HeldResource list = loadList(builder.build());
    ASSERT_TRUE(list);
    // Only the BadBlock bit is looked at here, as other bits may stand beside it; the second
    // element's status must be wholly clear.
    EXPECT_EQ(record(list, 0).mStatus & Status::BadBlock, Status::BadBlock);
    EXPECT_FALSE(record(list, 0).isUsable());
    EXPECT_EQ(record(list, 1).mStatus, 0u);
    EXPECT_EQ(record(list, 1).mpTexture[0], texture.get());
}

} // namespace
