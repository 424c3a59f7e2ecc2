/*
 * Drives a material control unit against a real model unit and checks what reaches the model's
 * materials. Tests fill controllers with a control number, an animation name, a frame and a slot,
 * call move() on the control, then read the animation slots back from the materials. Animation
 * choices take effect on move(), while the base map factor and UV pairs are written by their
 * setters at once. Target, owner and control number decide which materials a controller reaches,
 * so the tests vary these and also cover the cases where nothing is reached. Many values go
 * through the reflection property list, which checks the registered accessors along with the
 * controller itself.
 */
#include "engine/model/leaf/material_control.h"

#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/material_file_writer.h"
#include "tests/support/log_capture.h"

#include "engine/core/reflection/property_list.h"
#include "engine/model/base/base_model.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using mrltest::AnimDef;
using mrltest::Held;
using nDraw::Animation;
using nDraw::Material;

namespace {

// The highest word a test touches is 31, the second half of "UVOffset2", so 32 words are just
// enough for all the pairs.
constexpr u32 kMatCtlTestBlockWords = 32;

// A model unit with its own material slots and a control unit aimed at it, both alive.
class MaterialControlTest : public ::testing::Test {
protected:
    // Both units need the alive flag and the control needs its target before a test calls move();
    // a target flagged for killing is dropped by move(). The common slot is declared at the full
    // block length, because the UV accessors treat a shorter declaration as no block.
    MaterialControlTest() {
        source.setBlock(mrltest::kCommonSlot, kMatCtlTestBlockWords);
        target.setBeFlag(cUnit::kBeAlive);
        control.setBeFlag(cUnit::kBeAlive);
        control.setTarget(&target);
    }

    // Material `index` of the target: control number `id`, a common block of floats whose word w
    // holds 100 + w (none without `withBlock`), and the animations `animations` (no set when empty).
    Material* addMaterial(u32 id, const std::vector<AnimDef>& animations = {}, bool withBlock = true) {
        // The local holder lets go when this method returns, so the raw pointer handed back is
        // good only as long as the target holds the material.
        Held<Material> material(new Material());
        std::vector<f32> values(kMatCtlTestBlockWords);
        for (u32 w = 0; w < kMatCtlTestBlockWords; ++w)
            values[w] = 100.0f + static_cast<f32>(w);
        if (withBlock) {
            nDraw::MaterialParam common;
            common.head = nDraw::makeParamHead(mrltest::kCommonSlot, nDraw::MaterialParamKind::kConstant);
            common.value = reinterpret_cast<uintptr_t>(values.data());
            // The size is in bytes: 32 words of 4 give 128. The checks in this method are EXPECT
            // and not ASSERT, since a fatal gtest assertion can't be used in a function that
            // returns a value.
            EXPECT_TRUE(material->setParameters(&common, 1, values.data(), kMatCtlTestBlockWords * 4, true));
        }
        // OR is enough while the id bits are still zero, as on a new material. Changing an id
        // later needs the old bits cleared first.
        material->mCounts |= id << nDraw::MaterialCount::kIdShift;
        if (!animations.empty()) {
            // The source below borrows this buffer by pointer, so the buffer must stay alive until
            // build() has run.
            const std::vector<u8> block = mrltest::buildAnimationBlock(animations);
            nDraw::MaterialAnimationSource from;
            from.data = block.data();
            from.size = static_cast<u32>(block.size());
            Held<Animation> set(Animation::build(from, "material control test"));
            EXPECT_NE(set, nullptr);
            material->setAnimation(set.get());
        }
        // Each call appends: the first material gets index 0, the third gets index 2. The array is
        // the target's own internal storage, which limits a test to kInternalMaterials materials.
        const u32 index = target.mMaterialNum;
        EXPECT_LT(index, uBaseModel::kInternalMaterials);
        target.mpMaterials = target.mMaterialStorage;
        target.mMaterialNum = index + 1;
        target.setMaterial(material.get(), index);
        return material.get();
    }

    // The place of a definition in the list is the index that a slot later reports. Definitions
    // with autoStart fill the slots from 0 upward by default, without gaps for those that don't
    // start.
    static AnimDef anim(const char* name, u32 length, bool autoStart = false) {
        AnimDef def;
        def.name = name;
        def.length = length;
        def.autoStart = autoStart;
        return def;
    }

    // Gives the index of the animation playing in the slot, or -1 when the slot is empty.
    static s16 slotIndex(const Material* material, u32 slot) { return material->animationSlot(slot).mIndex; }

    // Declaration order matters: members are destroyed in reverse, so the control goes before the
    // target it refers to, and the draw source outlives both.
    TestDrawSource source;
    uBaseModel target;
    uMaterialControl control;
};

TEST(MaterialControlClassesTest, BothClassesAreMadeByNameWithTheirDefaults) {
    DvDTI* unitRecord = DvDTI::findByName("uMaterialControl", &DvDTI::rootRecord);
    // Fatal on purpose: the static_cast further down is valid only if the name led to this very
    // record.
    ASSERT_EQ(unitRecord, &uMaterialControl::sDTI);
    EXPECT_EQ(unitRecord->parent(), &cUnit::sDTI);
    std::unique_ptr<DvObject> unitObject(unitRecord->newInstance());
    ASSERT_NE(unitObject, nullptr);
    const auto& unit = static_cast<const uMaterialControl&>(*unitObject);
    EXPECT_TRUE(unit.mControlAllSlot);
    EXPECT_EQ(unit.getTarget(), nullptr);
    for (const uMaterialControl::Controller& controller : unit.mController) {
        // The owner is a controller's way to the target, so every element of the array must point
        // back to the unit that holds it.
        EXPECT_EQ(controller.mpOwner, &unit);
        EXPECT_EQ(controller.mControlID, -1);
        EXPECT_TRUE(controller.mAnimation.empty());
        EXPECT_EQ(controller.mFrame, 0.0f);
        EXPECT_EQ(controller.mSlot, 0u);
    }

    DvDTI* controllerRecord = DvDTI::findByName("uMaterialControl::Controller", &DvDTI::rootRecord);
    ASSERT_EQ(controllerRecord, &uMaterialControl::Controller::sDTI);
    EXPECT_EQ(controllerRecord->parent(), &DvObject::sDTI);
    std::unique_ptr<DvObject> made(controllerRecord->newInstance());
    ASSERT_NE(made, nullptr);
    // The object is made on the heap through its record, so this checks that the allocation behind
    // newInstance() gives 16-byte alignment.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made.get()) % 16, 0u);
    auto& standalone = static_cast<uMaterialControl::Controller&>(*made);
    EXPECT_EQ(standalone.mpOwner, nullptr);
    EXPECT_EQ(standalone.mControlID, -1);
    standalone.mAnimation.assign("walk");
    standalone.update(); // no owner: nothing to drive
}

TEST(MaterialControlClassesTest, PropertyListsStandInRegistrationOrder) {
    uMaterialControl unit;
    DvPropertyList unitList;
    unit.registerProperties(&unitList);
    ASSERT_NE(unitList.first(), nullptr);
    EXPECT_STREQ(unitList.first()->mName, "Unit"); // the unit's entries come first
    const struct {
        const char* name;
        PropertyType type;
        u32 attributes;
    } unitEntries[] = {
        {"mpTarget", PropertyType::ClassRef, PropertyAttribute::ReferenceOnly | PropertyAttribute::Accessor},
        {"mControlAllSlot", PropertyType::Bool, PropertyAttribute::Accessor},
        {"Controller", PropertyType::Group, 0x6},
        {"mController", PropertyType::Class, PropertyAttribute::Array},
    };
    // The walk starts at "mpTarget" and not at the head of the list, because entries from the base
    // unit stand before it. From there mpNewer must lead through exactly these four entries; the
    // null check after the loop fails if anything is registered behind "mController".
    DvProperty* entry = unitList.findByName("mpTarget");
    for (const auto& e : unitEntries) {
        SCOPED_TRACE(e.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->mName, e.name);
        EXPECT_EQ(entry->propertyType(), e.type);
        EXPECT_EQ(entry->attributes(), e.attributes);
        entry = entry->mpNewer;
    }
    EXPECT_EQ(entry, nullptr);
    DvProperty* controllers = unitList.findByName("mController");
    ASSERT_NE(controllers, nullptr);
    EXPECT_EQ(controllers->getCount(), uMaterialControl::kControllerNum);
    // An array property works on one element at a time, picked by mIndex, so getObject() must give
    // the address of element 31 itself.
    controllers->mIndex = 31;
    EXPECT_EQ(controllers->getObject(), &unit.mController[31]);

    DvPropertyList list;
    unit.mController[0].registerProperties(&list);
    constexpr u32 kAccessor = PropertyAttribute::Accessor;
    const struct {
        const char* name;
        PropertyType type;
        u32 attributes;
    } entries[] = {
        {"mControlID", PropertyType::S32, 0},
        {"Common", PropertyType::Group, 0x6},
        {"BaseMapFactor", PropertyType::Vector4, kAccessor},
        {"BaseUVOffset", PropertyType::Float2, kAccessor},
        {"BaseUVScale", PropertyType::Float2, kAccessor},
        {"Animation", PropertyType::Group, 0x6},
        {"mAnimation", PropertyType::String, 0},
        {"mSlot", PropertyType::U32, kAccessor},
        {"mFrame", PropertyType::F32, kAccessor},
        {"UVOffset0", PropertyType::Float2, 0x83},
        {"UVOffset1", PropertyType::Float2, 0x83},
        {"UVOffset2", PropertyType::Float2, 0x83},
    };
    // The count is checked fatally first, so the walk below can't run past the last entry into a
    // null pointer.
    ASSERT_EQ(list.count(), std::size(entries));
    entry = list.first();
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(entry->mName, e.name);
        EXPECT_EQ(entry->propertyType(), e.type);
        EXPECT_EQ(entry->attributes(), e.attributes);
        entry = entry->mpNewer;
    }
}

// The remainder takes the sign of the frame, as std::fmod does: 25 in a length of 10 gives 5, -3
// stays -3, 10 gives 0, and 7.5 in a length of 4 gives 3.5.
TEST_F(MaterialControlTest, TheFrameWrapsByTheAnimationLengthKeepingItsSign) {
    const struct {
        f32 frame;
        u32 length;
    } cases[] = {{25.0f, 10}, {-3.0f, 10}, {10.0f, 10}, {7.5f, 4}, {3.0f, 0}};
    // "idle" takes index 0 and is never asked for, so a name lookup that fell back to the first
    // animation would show up as a wrong index.
    Material* material =
        addMaterial(0, {anim("idle", 50), anim("blink", 10), anim("wave", 4), anim("none", 0)});
    uMaterialControl::Controller& controller = control.mController[0];
    controller.mSlot = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        // The length of the case picks the animation: 10 is "blink" at index 1, 4 is "wave" at
        // index 2, and 0 is "none" at index 3.
        controller.mAnimation.assign(c.length == 10 ? "blink" : c.length == 4 ? "wave" : "none");
        controller.mFrame = c.frame;
        control.move();
        const s16 expectedIndex = c.length == 10 ? 1 : c.length == 4 ? 2 : 3;
        EXPECT_EQ(slotIndex(material, 2), expectedIndex);
        // An animation without frames stays at its start instead of taking a NaN frame.
        const f32 expected = c.length > 0 ? std::fmod(c.frame, static_cast<f32>(c.length)) : 0.0f;
        EXPECT_EQ(material->animationSlot(2).mTime, expected);
    }
    EXPECT_EQ(material->animationSlot(2).mReserved, 0u);
}

// An id of -1 takes every material, other ids take those with the same number, and 7 matches none.
// With ids 2, 5 and 2 on the materials, selecting 2 must reach the first and third and leave the
// middle one alone.
TEST_F(MaterialControlTest, TheControlIdSelectsMaterialsByTheirControlNumber) {
    Material* materials[3] = {addMaterial(2, {anim("glow", 10)}), addMaterial(5, {anim("glow", 10)}),
                              addMaterial(2, {anim("glow", 10)})};
    const struct {
        s32 id;
        bool changed[3];
    } cases[] = {{2, {true, false, true}}, {-1, {true, true, true}}, {5, {false, true, false}}, {7, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Colours and slots are put back before each case, so a value left by the previous
        // selection can't pass for a new one.
        for (Material* m : materials) {
            const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            m->setBaseColor(white);
            m->resetAnimationSlots();
        }
        uMaterialControl::Controller& controller = control.mController[4];
        controller.mControlID = c.id;
        controller.mAnimation.assign("glow");
        controller.mFrame = 3.0f;
        control.move();
        // No move() follows the setter, so the factor must reach the materials directly. The four
        // numbers differ, which exposes swapped elements, and are exact in binary, so comparing
        // with == is sound.
        const f32 set[4] = {0.5f, 0.25f, 0.125f, 0.75f};
        controller.setBaseMapFactor(Vector4{set[0], set[1], set[2], set[3]});
        for (u32 i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(slotIndex(materials[i], 0), c.changed[i] ? 0 : -1);
            EXPECT_EQ(materials[i]->animationSlot(0).mTime, c.changed[i] ? 3.0f : 0.0f);
            f32 factor[4];
            materials[i]->getBaseColor(factor);
            for (u32 k = 0; k < 4; ++k)
                EXPECT_EQ(factor[k], c.changed[i] ? set[k] : 1.0f) << k;
        }
        // The getter reads the first material the selection takes, each element in its place.
        const Vector4 read = controller.getBaseMapFactor();
        const f32 got[4] = {read.x, read.y, read.z, read.w};
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(got[k], c.id == 7 ? 1.0f : set[k]) << k;
    }
}

TEST_F(MaterialControlTest, OwningAllSlotsEmptiesThemEveryFrameAndGivingThemUpRestoresTheDefaults) {
    // Only "a" and "c" start by themselves, so slot 0 gets index 0 and slot 1 gets index 2; "b" is
    // passed over.
    Material* animated = addMaterial(0, {anim("a", 10, true), anim("b", 10), anim("c", 10, true)});
    Material* plain = addMaterial(0);
    ASSERT_EQ(slotIndex(animated, 0), 0);
    ASSERT_EQ(slotIndex(animated, 1), 2);

    control.move(); // no controller plays anything
    for (u32 slot = 0; slot < uMaterialControl::kSlotNum; ++slot)
        EXPECT_EQ(slotIndex(animated, slot), -1) << slot;
    // A material without an animation set must get through move() unchanged, with no set made for
    // it.
    EXPECT_EQ(plain->animation(), nullptr);

    control.setControlAllSlot(false);
    EXPECT_EQ(slotIndex(animated, 0), 0); // the defaults are back at once
    EXPECT_EQ(slotIndex(animated, 1), 2);
    EXPECT_EQ(slotIndex(animated, 2), -1);
    // Puts animation 1 into slot 3, which no default uses. It serves as a marker: a reset would
    // empty slot 3, so its survival shows that neither the repeated setter call nor the move
    // touched the slots.
    animated->playAnimation(3, 1);
    control.setControlAllSlot(false); // no change: nothing is reset
    EXPECT_EQ(slotIndex(animated, 3), 1);
    control.move(); // the slots are the material's now
    EXPECT_EQ(slotIndex(animated, 3), 1);
    EXPECT_EQ(slotIndex(animated, 0), 0);

    control.setControlAllSlot(true); // taken over from the next move
    EXPECT_EQ(slotIndex(animated, 3), 1);
    control.move();
    EXPECT_EQ(slotIndex(animated, 3), -1);
}

TEST_F(MaterialControlTest, SlotsPastTheFourAreIgnoredAndTheLaterControllerWins) {
    Material* material = addMaterial(0, {anim("a", 10, true), anim("b", 20), anim("c", 30)});
    // With all slots owned, move() would empty slot 0 and the default animation could not be seen
    // to survive an out-of-range slot.
    control.setControlAllSlot(false);
    const struct {
        u32 slot;
        // The values also catch a slot number cut down to its low two bits: 4 would then land in
        // slot 0, and 7 or 0xFFFFFFFF in slot 3, and both slots are checked.
        bool played;
    } cases[] = {{3, true}, {4, false}, {7, false}, {0xFFFFFFFFu, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        // Needed between cases because move() leaves unaddressed slots alone here; slot 3 would
        // otherwise still hold "c" from the first case.
        material->resetAnimationSlots();
        uMaterialControl::Controller& controller = control.mController[0];
        controller.mAnimation.assign("c");
        controller.mFrame = 12.0f;
        controller.setSlot(c.slot);
        EXPECT_EQ(controller.getSlot(), c.slot); // kept as set, for the files that hold it
        control.move();
        EXPECT_EQ(slotIndex(material, 0), 0); // the default animation keeps slot 0
        EXPECT_EQ(slotIndex(material, 3), c.played ? 2 : -1);
        EXPECT_EQ(material->animationSlot(3).mTime, c.played ? 12.0f : 0.0f);
    }
    // Controllers 0 and 9 now both aim at slot 1. The higher array position is applied later, so
    // "c" (index 2) at frame 5 must replace "b" (index 1).
    control.mController[0].setSlot(1);
    control.mController[0].mAnimation.assign("b");
    control.mController[9].setSlot(1);
    control.mController[9].mAnimation.assign("c");
    control.mController[9].setFrame(5.0f);
    control.move();
    EXPECT_EQ(slotIndex(material, 1), 2);
    EXPECT_EQ(material->animationSlot(1).mTime, 5.0f);
    // A name no animation has empties the slot.
    control.mController[9].mAnimation.assign("missing");
    control.move();
    // Controller 0 still asks for "b" in this slot, so -1 rather than 1 shows that an unknown name
    // in a later controller overrides an earlier one that is valid.
    EXPECT_EQ(slotIndex(material, 1), -1);
}

TEST_F(MaterialControlTest, UVValuesGoThroughTheCommonBlockOfMaterialsThatHaveIt) {
    // Added first on purpose: it matches the same control number as the others but has no common
    // block, which separates getters that stop at the first match from those that look further.
    Material* bare = addMaterial(1, {}, false);
    Material* first = addMaterial(1);
    Material* second = addMaterial(1);
    DvPropertyList list;
    uMaterialControl::Controller& controller = control.mController[3];
    controller.registerProperties(&list);
    const struct {
        const char* name;
        // Word positions of the pair in the common block. The two halves are not neighbours:
        // "BaseUVScale" keeps its first value in word 8 and its second in word 13.
        u32 u, v;
        bool skipsBare; // reads the first material that has the block, past one without it
    } cases[] = {
        {"BaseUVScale", 8, 13, false}, {"BaseUVOffset", 11, 15, false}, {"UVOffset0", 11, 15, false},
        {"UVOffset1", 19, 23, true},   {"UVOffset2", 27, 31, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DvProperty* entry = list.findByName(c.name);
        ASSERT_NE(entry, nullptr);
        // Set again in each round, because the end of the loop body leaves the id at 0.
        controller.mControlID = 1;
        const Float2 read = entry->getFloat2();
        // Fresh blocks hold 100 plus the word number, so "UVOffset1" reads 119 and 123 from the
        // first material with a block. The pairs that don't skip stop at the bare material and
        // give 0.
        EXPECT_EQ(read.x, c.skipsBare ? 100.0f + static_cast<f32>(c.u) : 0.0f);
        EXPECT_EQ(read.y, c.skipsBare ? 100.0f + static_cast<f32>(c.v) : 0.0f);
        // The setter differs from the getter: it writes to each selected material that has the
        // block, even where the getter just answered 0 because of the bare one.
        entry->setFloat2(Float2{-1.0f, -2.0f});
        for (Material* m : {first, second}) {
            const f32* block = m->findParameter(Material::kCommonBlock);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block[c.u], -1.0f);
            EXPECT_EQ(block[c.v], -2.0f);
        }
        EXPECT_EQ(bare->findParameter(Material::kCommonBlock), nullptr);
        // Without the bare material first, the getter reads the pair just written.
        first->mCounts &= ~nDraw::MaterialCount::kIdMask;
        controller.mControlID = 0;
        const Float2 written = entry->getFloat2();
        EXPECT_EQ(written.x, -1.0f);
        EXPECT_EQ(written.y, -2.0f);
        // Back to number 1 for the next round; the OR works because the bits were cleared above.
        first->mCounts |= 1u << nDraw::MaterialCount::kIdShift;
    }
    // "UVOffset0" and "BaseUVOffset" are the same two floats.
    controller.mControlID = -1;
    list.findByName("UVOffset0")->setFloat2(Float2{7.0f, 8.0f});
    const Float2 base = list.findByName("BaseUVOffset")->getFloat2();
    EXPECT_EQ(base.x, 0.0f); // the bare material is the first match: the default
    controller.mControlID = 1;
    // Clears the old number and then puts in 3, which no other material has. The getter then reads
    // this block alone and finds the 8 that was written through "UVOffset0".
    first->mCounts =
        (first->mCounts & ~nDraw::MaterialCount::kIdMask) | (3u << nDraw::MaterialCount::kIdShift);
    controller.mControlID = 3;
    EXPECT_EQ(list.findByName("BaseUVOffset")->getFloat2().y, 8.0f);
}

TEST_F(MaterialControlTest, ABlockDeclaredTooShortForThePairsCountsAsNone) {
    Material* material = addMaterial(0);
    // Changes the declared length only after the material was built with 32 words of data, so it
    // is the declaration that decides. The test covers all pairs together: "BaseUVOffset" at words
    // 11 and 15 would fit into 16 words, yet it is refused as well.
    source.setBlock(mrltest::kCommonSlot, 16); // the offsets at 19 and up would pass its end
    DvPropertyList list;
    control.mController[0].registerProperties(&list);
    for (const char* name : {"BaseUVOffset", "UVOffset1", "UVOffset2"}) {
        SCOPED_TRACE(name);
        DvProperty* entry = list.findByName(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->getFloat2().x, 0.0f);
        entry->setFloat2(Float2{9.0f, 9.0f});
    }
    const f32* block = material->findParameter(Material::kCommonBlock);
    ASSERT_NE(block, nullptr);
    // Word 11 still holds its first value, 100 + 11, so the refused setters wrote nothing.
    EXPECT_EQ(block[11], 111.0f);
    // The base map factor sits in the block's first words: it is read and written all the same.
    DvProperty* factor = list.findByName("BaseMapFactor");
    ASSERT_NE(factor, nullptr);
    const Vector4 read = factor->getVector4();
    // The factor is words 0 to 3, hence 100 for x and 103 for w.
    EXPECT_EQ(read.x, 100.0f);
    EXPECT_EQ(read.w, 103.0f);
    factor->setVector4(Vector4{0.5f, 0.5f, 0.5f, 0.5f});
    EXPECT_EQ(block[0], 0.5f);
    EXPECT_EQ(factor->getVector4().z, 0.5f);
}

TEST_F(MaterialControlTest, WithoutATargetTheGettersGiveTheDefaultsAndTheSettersDoNothing) {
    // Belongs to the fixture's target, which neither controller below is tied to. It is there to
    // show that their setters reach no foreign material.
    Material* material = addMaterial(0);
    uMaterialControl::Controller standalone;
    uMaterialControl untargeted;
    // The chain from controller to materials is broken at two different links: a unit without a
    // target, and a controller without a unit.
    const struct {
        const char* name;
        uMaterialControl::Controller* controller;
    } cases[] = {{"no target", &untargeted.mController[0]}, {"no owner", &standalone}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DvPropertyList list;
        c.controller->registerProperties(&list);
        const Vector4 factor = list.findByName("BaseMapFactor")->getVector4();
        EXPECT_EQ(factor.x, 1.0f);
        EXPECT_EQ(factor.y, 1.0f);
        EXPECT_EQ(factor.z, 1.0f);
        EXPECT_EQ(factor.w, 1.0f);
        for (const char* name : {"BaseUVOffset", "BaseUVScale", "UVOffset0", "UVOffset1", "UVOffset2"}) {
            const Float2 pair = list.findByName(name)->getFloat2();
            EXPECT_EQ(pair.x, 0.0f) << name;
            EXPECT_EQ(pair.y, 0.0f) << name;
            list.findByName(name)->setFloat2(Float2{5.0f, 5.0f});
        }
        // Zero differs from both the default of 1 and the block's 100, so a write that got through
        // would be seen below.
        list.findByName("BaseMapFactor")->setVector4(Vector4{0.0f, 0.0f, 0.0f, 0.0f});
    }
    f32 colour[4];
    material->getBaseColor(colour);
    EXPECT_EQ(colour[0], 100.0f); // the target's material was not touched
    EXPECT_EQ(material->findParameter(Material::kCommonBlock)[8], 108.0f);
}

TEST_F(MaterialControlTest, ADyingOrDeletedTargetIsDroppedAndANonModelIsRefused) {
    Material* material = addMaterial(0, {anim("a", 10, true)});
    // Leaves the slots to the material, so slot 1 changes only if controller 0 plays "a" there.
    control.setControlAllSlot(false);
    control.mController[0].mAnimation.assign("a");
    control.mController[0].mSlot = 1;

    // The target is checked at the start of a move's effect: the reference is cleared and no
    // controller plays in that same call, which is why slot 1 is still empty.
    target.setBeFlag(cUnit::kBeKill);
    control.move();
    EXPECT_EQ(control.getTarget(), nullptr);
    EXPECT_TRUE(control.mpTarget.empty());
    EXPECT_EQ(slotIndex(material, 1), -1); // the controllers idle
    // Reviving the unit doesn't bring the link back; a new setTarget(), or a write to the
    // property, is needed.
    target.setBeFlag(cUnit::kBeAlive);
    control.move();
    EXPECT_EQ(control.getTarget(), nullptr); // it stays dropped

    LogCapture log;
    uMaterialControl plainUnit; // a unit, but no model
    control.setTarget(&plainUnit);
    EXPECT_EQ(control.getTarget(), nullptr);
    EXPECT_EQ(log.count("is no model unit"), 1u);
    DvPropertyList list;
    control.registerProperties(&list);
    DvProperty* entry = list.findByName("mpTarget");
    ASSERT_NE(entry, nullptr);
    entry->setObject(&target);
    EXPECT_EQ(entry->getObject(), &target);
    // A refused object leaves the present target in place instead of clearing it. The property
    // setter tells two cases apart in the log: a unit that is no model, and an object that is no
    // unit at all.
    entry->setObject(&plainUnit);
    EXPECT_EQ(control.getTarget(), &target);
    DvPropertyList notAUnit;
    entry->setObject(&notAUnit);
    EXPECT_EQ(control.getTarget(), &target);
    EXPECT_EQ(log.count("is no model unit"), 2u);
    EXPECT_EQ(log.count("is no unit"), 1u);
    // Shows that the link made through the property works like one made by setTarget(): "a" now
    // plays in slot 1.
    control.move();
    EXPECT_EQ(slotIndex(material, 1), 0);

    {
        // The model is destroyed at the end of this block while still being the target. No move()
        // runs before the next check, so the reference must turn null through the deletion itself,
        // and the last move() must cope with having no target.
        auto gone = std::make_unique<uBaseModel>();
        gone->setBeFlag(cUnit::kBeAlive);
        control.setTarget(gone.get());
        EXPECT_EQ(control.getTarget(), gone.get());
    }
    EXPECT_EQ(control.getTarget(), nullptr); // deleted: the reference reads null
    control.move();
}

} // namespace
