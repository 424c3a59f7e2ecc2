/*
 * Runs materials against a draw context backed by a hand-filled source, and checks the pass,
 * technique, blend and parameters that end up in the draw state. The fixture fills the source
 * first; a test then builds a material through withCommonBlock, calls apply or bindState, and
 * reads the result from draw(). The lookup, setter and reference count tests examine the material
 * itself instead. The later fixture adds render target descriptions, which must be in the source
 * before the material is built, because the target entries are resolved while the parameters are
 * set.
 */
#include "engine/render/material/material.h"

#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/material_file_writer.h"

#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/material/material_animation.h"
#include "engine/render/shader/shader_params.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using nDraw::Material;
using nDraw::MaterialParam;
namespace Kind = nDraw::MaterialParamKind;

namespace {

using mrltest::Held;
using mrltest::kCommonSlot;

// Slot and kind are packed together into the head. The value holds whatever the kind needs, such
// as the address of a float block or a texture cast to an integer, so the pointed-to object must
// still exist when setParameters reads the entry.
MaterialParam entry(u32 slot, u32 kind, uintptr_t value = 0, u32 tag = 0) {
    MaterialParam p;
    p.head = nDraw::makeParamHead(slot, kind);
    p.value = value;
    p.tag = tag;
    return p;
}

// GoogleTest constructs a new fixture object for each test, so a test may change the source, the
// values or the draw state without affecting the next one.
class MaterialTest : public ::testing::Test {
protected:
    MaterialTest() {
        source.nameHandle(kCommonSlot, Material::kCommonBlock);
        source.setBlock(kCommonSlot, 32);
        source.nameHandle(1453, 0x62F3B5AD);
        // Slot and handle are the same number here, so a blend can be looked up again by its plain
        // index.
        for (u32 i : {378u, 380u, 419u})
            source.setBlend(i, i);
        // The shadow technique's blends at their rows, and the shadow units' constant blocks at
        // 610-617, whose slots hold no blend state.
        for (const auto& row : MaterialShadowParam::kBlend)
            for (u32 handle : row)
                source.setBlend(handle & 0xFFFu, handle);
        for (u32 i = 610; i <= 617; ++i)
            source.setBlock(i, 4);
        // The 32 floats match the size declared for the common slot above. The first four are the
        // base colour, with alpha in values[3]; the rest stay zero, which the matrix setter test
        // relies on when it expects block[28] to be untouched.
        values.assign(32, 0.0f);
        values[0] = values[1] = values[2] = values[3] = 1.0f;
        draw().resetState();
    }

    // A material of class T whose common block is `values`.
    template <typename T = Material> Held<T> withCommonBlock(std::vector<MaterialParam> more = {}) {
        Held<T> material(new T());
        // The common block goes in front, so it is table entry 0 and the extra entries start at
        // position 1. Tests that check table positions depend on this.
        more.insert(more.begin(),
                    entry(kCommonSlot, Kind::kConstant, reinterpret_cast<uintptr_t>(values.data())));
        // The size argument is in bytes: 32 floats give 128. EXPECT is used because the ASSERT
        // macros return without a value and so do not compile in a function that returns
        // something.
        EXPECT_TRUE(material->setParameters(more.data(), static_cast<u32>(more.size()), values.data(),
                                            static_cast<u32>(values.size() * 4), true));
        return material;
    }

    cDraw& draw() { return *context.draw; }
    // The pass number is the low five bits of the word, so it ranges from 0 to 31; the bits above
    // it are masked off before a comparison.
    u32 pass() { return draw().mPassWord & 31u; }

    // Declared ahead of the context, so it is constructed before it and destroyed after it.
    TestDrawSource source;
    TestDrawContext context;
    std::vector<f32> values;
};

// The threshold itself still draws: alpha 0.001 gives one repetition, while 0.0009 gives none.
TEST_F(MaterialTest, AlmostTransparentBaseColourDrawsNothing) {
    const struct {
        f32 alpha;
        s32 repetitions;
    } cases[] = {{0.0009f, 0}, {0.001f, 1}, {1.0f, 1}};
    for (const auto& c : cases) {
        // The alpha has to be written before the material is built, because the material keeps its
        // own copy of the block and would not see a later change to `values`.
        values[3] = c.alpha;
        auto material = withCommonBlock();
        EXPECT_EQ(material->apply(&draw(), 11), c.repetitions) << c.alpha;
    }
}

// Both sides of the limit are covered: 23 is kept as requested, while 24 and 31 fall back to 11.
TEST_F(MaterialTest, ARequestedPassOf24OrMoreUsesTheDefaultPass) {
    auto material = withCommonBlock();
    const struct {
        s32 requested;
        u32 pass;
    } cases[] = {{24, 11}, {31, 11}, {23, 23}, {12, 12}};
    for (const auto& c : cases) {
        // Going back to pass 0 first keeps a leftover from the previous case from satisfying the
        // check; the first two cases both expect 11.
        draw().setPass(0, true);
        EXPECT_EQ(material->apply(&draw(), c.requested), 1);
        EXPECT_EQ(pass(), c.pass) << c.requested;
    }
}

// The technique pass combines the view and the requested pass: view 0x0100 adds 1 over view
// 0x0004, and requesting 12 instead of 11 adds 2. View 0x0100 with pass 12 therefore gives 3,
// while the draw's own pass is 6 in all four cases.
TEST_F(MaterialTest, ShadowViewsSetPass6BeforeTheShadowTechniqueChoosesItsPass) {
    auto material = withCommonBlock();
    const struct {
        u16 view;
        s32 requested;
        u32 techniquePass;
    } cases[] = {{0x0100, 11, 1}, {0x0004, 11, 0}, {0x0004, 12, 2}, {0x0100, 12, 3}};
    for (const auto& c : cases) {
        draw().mViewMask = c.view;
        EXPECT_EQ(material->apply(&draw(), c.requested), 1);
        EXPECT_EQ(pass(), 6u);
        EXPECT_EQ(draw().mTechnique, 0x66F2AA75u);
        EXPECT_EQ(draw().mTechniquePass, c.techniquePass) << c.view << " " << c.requested;
        EXPECT_EQ(draw().mShaderOption, Material::kFallbackTechnique);
    }
}

// The blend goes by the variant (the view), the shadow block's mode word and the pass: row
// variant + 2 x mode, column 0 for passes 11 and 12, 1 for the transparent passes 16 and 20. A mode
// word other than 0 or 1 binds as mode 0.
TEST_F(MaterialTest, TheShadowTechniqueBindsTheBlendOfItsVariantModeAndPass) {
    // One material serves all the cases. What differs between them lives in the draw state, so
    // nothing has to be rebuilt inside the loop.
    auto material = withCommonBlock();
    source.setBlock(595, 4);
    source.nameHandle(1846, 0xDA122736);
    alignas(16) u32 modeBlock[4] = {};
    const struct {
        u16 view;
        u32 mode;
        s32 requested;
        u32 row, column;
    } cases[] = {
        {0x0004, 0, 11, 0, 0}, {0x0004, 0, 12, 0, 0}, {0x0004, 0, 20, 0, 1},          {0x0100, 0, 11, 1, 0},
        {0x0100, 0, 16, 1, 1}, {0x0004, 1, 12, 2, 0}, {0x0004, 1, 20, 2, 1},          {0x0100, 1, 11, 3, 0},
        {0x0100, 1, 20, 3, 1}, {0x0100, 2, 11, 1, 0}, {0x0100, 0xFFFFFFFF, 11, 1, 0}, {0x0004, 2, 16, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "view " << c.view << " mode " << c.mode << " pass " << c.requested);
        // The reset comes before the view mask and the parameters are written, so that it cannot
        // undo what the case sets up.
        draw().resetState();
        draw().mViewMask = c.view;
        modeBlock[0] = c.mode;
        draw().mParams[595].value = makeBlockValue(modeBlock, 0);
        draw().mParams[1453].tag = 1453; // lit transparency keeps pass 16
        draw().mParams[1846].tag = 1846; // the transparent shadow receiver: passes 16 and 20 draw
        ASSERT_EQ(material->apply(&draw(), c.requested), 1);
        // The low 12 bits of a blend handle are its slot in the source. For view 0x0100, mode 1
        // and pass 20 the row is 1 + 2 x 1 = 3 and the column 1; with mode 0xFFFFFFFF and pass 11
        // the mode counts as 0, giving row 1, column 0.
        const u32 slot = MaterialShadowParam::kBlend[c.row][c.column] & 0xFFFu;
        // Without this check an unbound blend would compare equal to an empty default, and the
        // case would pass without proving anything.
        ASSERT_NE(draw().mStates.blend, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(draw().mStates.blend), source.mDefaults[slot].value);
    }
}

// The same request for pass 11 ends in 12 or 16 depending on one binding. Between the two apply
// calls the test changes nothing but the tag of parameter 1453, so that tag is what moves the draw
// on to pass 16.
TEST_F(MaterialTest, TransparentColourDrawsMoveToTheTransparentPasses) {
    auto material = withCommonBlock();
    draw().setTransparency(0.5f);
    EXPECT_EQ(material->apply(&draw(), 11), 1);
    EXPECT_EQ(pass(), 12u);
    draw().mParams[1453].tag = 1453; // the lit-transparent binding
    EXPECT_EQ(material->apply(&draw(), 11), 1);
    EXPECT_EQ(pass(), 16u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(draw().mStates.blend), source.mDefaults[370].value);
}

TEST_F(MaterialTest, LookupComparesOnlyTheSlotIndex) {
    // The slots are added out of order on purpose: the lookup works on an index sorted by slot,
    // not on the order of the table. Each value equals its slot, so a hit on the wrong entry shows
    // up.
    std::vector<MaterialParam> more;
    for (u32 slot : {900u, 700u, 800u, 600u, 1000u})
        more.push_back(entry(slot, Kind::kShared, slot, slot));
    auto material = withCommonBlock(more);
    for (u32 slot : {600u, 700u, 800u, 900u, 1000u}) {
        // The upper 20 bits are filled with noise. A full handle and a bare slot number must find
        // the same entry, since only the low 12 bits count.
        const MaterialParam* found = material->findEntry(Kind::kShared, 0xABCDE000u | slot);
        ASSERT_NE(found, nullptr) << slot;
        EXPECT_EQ(found->value, slot);
    }
    // The three misses cover a gap between two entries, a slot above the last one and a slot below
    // the first one, which are the places where a sorted search can end.
    EXPECT_EQ(material->findEntry(Kind::kShared, 650), nullptr);
    EXPECT_EQ(material->findEntry(Kind::kShared, 1100), nullptr);
    EXPECT_EQ(material->findEntry(Kind::kShared, 500), nullptr);
    EXPECT_NE(material->findEntry(Kind::kConstant, 0x12345000u | kCommonSlot), nullptr);
    // The slot exists, but under another kind. Each kind has its own index, so this must miss.
    EXPECT_EQ(material->findEntry(Kind::kTexture, kCommonSlot), nullptr);
    // Worked out: 0x80000 + 700 is 0x802BC; shifted up by 12 and joined with 700 (0x2BC) it gives
    // 0x802BC2BC.
    EXPECT_EQ(material->getParameterSource(700), (0x80000u + 700) << 12 | 700);
}

TEST_F(MaterialTest, OfTwoEntriesOnOneSlotTheLaterSortsFirstAndIsFound) {
    // With the common block at position 0, the entry with value 1 sits at position 1 and the one
    // with value 2 at position 2.
    auto material = withCommonBlock({entry(600, Kind::kShared, 1), entry(600, Kind::kShared, 2)});
    ASSERT_EQ(material->indexCount(Kind::kShared), 2u);
    EXPECT_EQ(material->indexList(Kind::kShared)[0], 2u); // table position of the later entry
    EXPECT_EQ(material->findEntry(Kind::kShared, 600)->value, 2u);
}

TEST_F(MaterialTest, BlendFactorsPackClampedToABytePerChannel) {
    const f32 factor[4] = {1.5f, 0.5f, -0.5f, 1.0f};
    // Scaling truncates: 0.5 x 255 is 127.5 and becomes 127. 1.5 is clamped to 255 and -0.5 to 0.
    // The first channel goes to the lowest byte and the fourth to the highest, which makes
    // 0xFF007FFF.
    EXPECT_EQ(Material::packBlendFactor(factor), 255u | (127u << 8) | (0u << 16) | (255u << 24));
    auto material = withCommonBlock();
    std::copy(factor, factor + 4, material->mBlendFactor);
    // Binding has to deliver the same packed word as the static function above.
    material->bindState(&draw(), 0);
    EXPECT_EQ(draw().mStates.blendFactor, 0xFF007FFFu);
}

TEST_F(MaterialTest, BindingWritesTheEntriesTechniqueAndStates) {
    auto material = withCommonBlock({entry(600, Kind::kShared, 0x1234, 0x5678)});
    material->mTechnique = 0x25FCFA79;
    // The low byte of the flags carries the stencil reference. It is cleared before 9 is put in,
    // since bits already set there would otherwise mix with the new value.
    material->mFlags = (material->mFlags & ~0xFFu) | 9u | nDraw::MaterialFlag::kAlphaTest;
    material->bindState(&draw(), 2);
    EXPECT_EQ(draw().mTechnique, 0x25FCFA79u);
    EXPECT_EQ(draw().mTechniquePass, 2u);
    // The technique word joins the pass in the upper half with the low 12 bits of the technique:
    // pass 2 and 0x25FCFA79 give 0x20A79.
    EXPECT_EQ(draw().mTechniqueWord, (2u << 16) | 0xA79u);
    EXPECT_EQ(draw().mShaderOption, Material::kShaderOption);
    EXPECT_EQ(draw().param(600).value, 0x1234u);
    EXPECT_EQ(draw().param(600).tag, 0x5678u);
    // What gets bound is the material's own block, so later setter calls on the material reach the
    // same memory the draw context points at.
    EXPECT_EQ(draw().block(kCommonSlot), material->findParameter(Material::kCommonBlock));
    EXPECT_EQ(draw().mStates.stencil & kStencilReferenceMask, 9u);
    EXPECT_NE(draw().mShaderFlags & DrawShaderFlag::kAlphaTest, 0u);
    EXPECT_EQ(shaderFlagsCompare(draw().mShaderFlags), 4u);
    EXPECT_EQ(material->mRefFrame, 8);
}

TEST_F(MaterialTest, SettersWriteInsideTheDeclaredBlockOnly) {
    auto material = withCommonBlock();
    const f32* block = material->findParameter(Material::kCommonBlock);
    ASSERT_NE(block, nullptr);
    EXPECT_NE(block, values.data()); // the material's own copy
    // The first number of the descriptor is an index in floats. 31 is the last one in a block of
    // 32 and must be written.
    material->setParameterFloat(Material::kCommonBlock, nDraw::makeMemberDescriptor(31, 1, 1), 5.0f);
    EXPECT_EQ(block[31], 5.0f);
    // Member 32 is one past the last float, so it lies outside the declared size.
    material->setParameterFloat(Material::kCommonBlock, nDraw::makeMemberDescriptor(32, 1, 1), 6.0f);
    const f32 matrix[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two rows of four floats from index 8 cover 8 to 15, so the last matrix value lands in
    // block[15].
    material->setParameterMatrix(Material::kCommonBlock, nDraw::makeMemberDescriptor(8, 2, 4), matrix);
    EXPECT_EQ(block[8], 1.0f);
    EXPECT_EQ(block[15], 8.0f);
    // Two rows from index 28 would cover 28 to 35. The first row alone would fit, yet none of it
    // is written: the matrix is accepted or refused as a whole.
    material->setParameterMatrix(Material::kCommonBlock, nDraw::makeMemberDescriptor(28, 2, 4), matrix);
    EXPECT_EQ(block[28], 0.0f); // the second row would pass the block
    const f32 colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    material->setBaseColor(colour);
    f32 read[4];
    material->getBaseColor(read);
    EXPECT_EQ(read[2], 0.75f);
    // This material has no entry but its common block. The texture and state setters report false
    // for a slot without an entry; they do not add one.
    EXPECT_FALSE(material->setTexture(0xCD06F34B, nullptr));
    EXPECT_FALSE(material->setStateParameter(0x1000 | 367, 367));
}

// The colour array starts at zero, so the ones must come from getBaseColor. The default alpha of 1
// also keeps apply from skipping the draw as almost transparent.
TEST_F(MaterialTest, WithoutACommonBlockTheBaseColourIsWhite) {
    Held<Material> material(new Material());
    f32 colour[4] = {};
    material->getBaseColor(colour);
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[3], 1.0f);
    EXPECT_EQ(material->apply(&draw(), 11), 1);
}

TEST_F(MaterialTest, TexturesAndStateObjectsAreHeldAndSwapped) {
    Held<nDraw::Texture> first(new nDraw::Texture());
    Held<nDraw::Texture> second(new nDraw::Texture());
    first->mCRC = 0x11;
    second->mCRC = 0x22;
    // The blend may already be referenced elsewhere, so its count is taken before the material
    // exists and later checks are relative to it.
    auto* blend = reinterpret_cast<nDraw::Resource*>(source.mDefaults[367].value);
    const s32 blendRefs = blend->refCount();
    auto material = withCommonBlock(
        {entry(Material::kBaseMap & 0xFFF, Kind::kTexture, reinterpret_cast<uintptr_t>(first.get()), 0),
         entry(444, Kind::kState, source.mDefaults[367].value, 0)});
    // One reference belongs to the local holder and one to the material's entry.
    EXPECT_EQ(first->refCount(), 2);
    EXPECT_EQ(blend->refCount(), blendRefs + 1);
    // The swap releases the old texture and takes a reference on the new one, so the counts trade
    // places.
    EXPECT_TRUE(material->setBaseMap(second.get()));
    EXPECT_EQ(first->refCount(), 1);
    EXPECT_EQ(second->refCount(), 2);
    EXPECT_EQ(material->getBaseMap(), second.get());
    // The tag keeps the upper 20 bits of the base map's handle and takes its low 12 bits from the
    // new texture's mCRC, here 0x22.
    EXPECT_EQ(material->findEntry(Kind::kTexture, Material::kBaseMap)->tag, 0xCD06F000u | 0x22u);
    EXPECT_TRUE(material->setStateParameter(444, 370));
    EXPECT_EQ(blend->refCount(), blendRefs);
    // Destroying the material gives back the reference its texture entry held, leaving just the
    // local holder's.
    material.reset();
    EXPECT_EQ(second->refCount(), 1);
}

class MaterialTargetTest : public MaterialTest {
protected:
    // A texture parameter of class `textureClass`; `oneD` makes 1D textures.
    void describe(u32 slot, u32 textureClass, bool oneD = false) {
        nDraw::MaterialTargetDesc desc;
        // The class sits above the low four bits of the format word, so class 1 is stored as 0x10.
        desc.formatWord = textureClass << 4;
        desc.textureBlock[2] = oneD ? 0x10 : 0x20;
        // The size is a power of two: exponent 4 makes a texture 1 << 4 = 16 wide.
        desc.sizeExponent = 4;
        source.mTargetDescs[slot] = desc;
    }
};

TEST_F(MaterialTargetTest, ARenderTargetEntryMakesATextureAndTwoEntries) {
    describe(700, 1);
    auto material = withCommonBlock({entry(700, Kind::kTarget, 0, 701)});
    ASSERT_EQ(material->targetCount(), 1u);
    // The target entry itself is not kept. It is replaced by a shared entry and a texture entry,
    // which together with the common block make three.
    EXPECT_EQ(material->entryCount(), 3u);
    const nDraw::MaterialTargetRecord& record = material->targetRecords()[0];
    ASSERT_NE(record.mpTexture, nullptr);
    EXPECT_EQ(record.mpTexture->getWidth(), 16u);
    EXPECT_EQ(record.mpTexture->getFormat(), 14u);
    // The entry shares the source of row 0, class 1; the texture goes to the 2D handle of row 0.
    const MaterialParam* shared = material->findEntry(Kind::kShared, 700);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->tag & 0xFFFu, 0xC2F4D435u & 0xFFF);
    EXPECT_EQ(shared->value, source.mDefaults[0x435].value);
    const MaterialParam* texture = material->findEntry(Kind::kTexture, 0xEEB08327);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->value, reinterpret_cast<uintptr_t>(record.mpTexture));
    // Sub-entry 0 (class 1) takes the entry's tag slot.
    EXPECT_EQ(record.mEntries[0].value, source.mDefaults[701].value);
    EXPECT_EQ(record.mEntries[1].value, source.mDefaults[0xA0E11447u & 0xFFF].value);
}

TEST_F(MaterialTargetTest, EntriesWithoutAPlaceInTheTablesAreDropped) {
    // Classes 0 and 5 lie on either side of the accepted range, and slot 702 is deliberately left
    // without a description.
    describe(700, 0);
    describe(701, 5);
    // Five 2D descriptions compete for four places. Entries are handled in table order, so the one
    // at slot 714 is left over.
    for (u32 slot = 710; slot < 715; ++slot)
        describe(slot, 2);
    for (u32 slot = 720; slot < 724; ++slot)
        describe(slot, 3, true);
    std::vector<MaterialParam> more = {entry(700, Kind::kTarget), entry(701, Kind::kTarget),
                                       entry(702, Kind::kTarget), entry(703, 7), entry(704, 15)};
    for (u32 slot = 710; slot < 715; ++slot)
        more.push_back(entry(slot, Kind::kTarget));
    for (u32 slot = 720; slot < 724; ++slot)
        more.push_back(entry(slot, Kind::kTarget));
    auto material = withCommonBlock(more);
    // Four 2D and four 1D targets are made; the fifth 2D one, the wrong classes, the undescribed
    // one and the kinds 7 and 15 are not.
    EXPECT_EQ(material->targetCount(), 8u);
    // The common block, plus one shared and one texture entry for each of the eight targets: 17 in
    // all. A dropped entry leaves nothing behind.
    EXPECT_EQ(material->entryCount(), 1u + 8u + 8u);
    EXPECT_EQ(material->indexCount(Kind::kShared), 8u);
    EXPECT_EQ(material->indexCount(Kind::kTexture), 8u);
    for (u32 slot : {700u, 701u, 702u, 703u, 704u, 714u})
        EXPECT_EQ(material->findEntry(Kind::kShared, slot), nullptr) << slot;
    EXPECT_NE(material->findEntry(Kind::kTexture, 0x7BAB232A), nullptr);
    EXPECT_NE(material->findEntry(Kind::kTexture, 0x104EB326), nullptr);
}

TEST_F(MaterialTargetTest, ACloneHasItsOwnTechniqueSharesTargetsAndResetsSlots) {
    describe(700, 1);
    // The original is of a derived class, so the DTI check below shows that clone keeps the class
    // although it is called through a Material pointer.
    auto material = withCommonBlock<nDraw::MaterialNull>({entry(700, Kind::kTarget, 0, 701)});
    material->mFlags |= nDraw::MaterialFlag::kAdditive;
    material->mTechnique = 0x1234;
    mrltest::AnimDef animated;
    animated.autoStart = true;
    const std::vector<u8> block = mrltest::buildAnimationBlock({animated, mrltest::AnimDef{}});
    nDraw::MaterialAnimationSource from;
    from.data = block.data();
    from.size = static_cast<u32>(block.size());
    Held<nDraw::Animation> animation(nDraw::Animation::build(from, "test"));
    ASSERT_NE(animation, nullptr);
    material->setAnimation(animation.get());
    // Changes what the original is playing, so that copying its state and starting afresh give
    // different results in slot 1.
    material->playAnimation(1, 1);
    nDraw::Texture* target = material->targetRecords()[0].mpTexture;

    Held<Material> copy(material->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDTI(), &nDraw::MaterialNull::sDTI);
    // The 0x1234 set on the original is not carried over; the clone has the technique of its
    // class.
    EXPECT_EQ(copy->mTechnique, nDraw::MaterialNull::kTechnique);
    EXPECT_EQ(copy->targetCount(), 0u);
    EXPECT_EQ(copy->findEntry(Kind::kTexture, 0xEEB08327)->value, reinterpret_cast<uintptr_t>(target));
    // The clone has no target record, but its texture entry holds a reference of its own. The
    // original's record and entry together account for just one, so the count is 2 here and 1
    // again once the clone is gone.
    EXPECT_EQ(target->refCount(), 2);
    EXPECT_NE(copy->findParameter(Material::kCommonBlock), material->findParameter(Material::kCommonBlock));
    EXPECT_EQ(copy->animation(), animation.get());
    // The slots follow the animation's auto start rather than the original's state: slot 0 starts
    // at index 0, while slot 1 is idle at -1 although the original was told to play there.
    EXPECT_EQ(copy->animationSlot(0).mIndex, 0);
    EXPECT_EQ(copy->animationSlot(1).mIndex, -1);
    EXPECT_NE(copy->mFlags & nDraw::MaterialFlag::kAdditive, 0u);
    copy.reset();
    EXPECT_EQ(target->refCount(), 1);
}

} // namespace
