// The effect list's file: header, tables and body, what load refuses and what save writes back.
// No resource manager here: the names these lists carry are empty or bind nothing.
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/effect/resource/effect_list.h"
#include "tests/fixtures/effect/effect_file_builders.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace effect_fixtures;

bool loadBytes(rEffectList& list, std::vector<u8> bytes) {
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return list.load(&stream);
}

std::vector<u8> saved(rEffectList& list, bool* ok) {
    DvMemoryStream out;
    *ok = list.save(&out);
    return std::vector<u8>(out.getBuffer(), out.getBuffer() + out.tell());
}

// Two Line elements (they bind nothing), three joints, the unit-generator blocks and an options
// block without a child.
EflImage twoElementList(u32 flagsWord) {
    EflBuilder list(2, 3);
    list.baseFps(30.0f).rawFlags(flagsWord);
    const u32 common = list.addCommonBlock();
    const u32 particle = list.addParticleBlock();
    const u32 third = list.addBlock(64);
    const u32 joint = list.addBlock(32);
    list.element(0, {{common, 7}, {particle, 4}, {third, 0x21}, {}});
    list.element(1, {{}, {particle, 14}, {}, {}});
    list.joint(0, joint).joint(1, joint).joint(2, 0);
    list.unitBlocks(common, 0, joint).options(list.addOptionsBlock(nullptr));
    return list.build();
}

TEST(EffectList, LoadTakesTheHeaderAndKeepsTheBodyWhole) {
    const EflImage file = twoElementList(0x0321);
    rEffectList list;
    ASSERT_TRUE(loadBytes(list, file.bytes));
    EXPECT_EQ(list.mBaseFps, 30.0f);
    EXPECT_EQ(list.mListNum, 2u);
    EXPECT_EQ(list.mJointNum, 3u);
    EXPECT_EQ(list.mJointTableOffset, 32u);
    EXPECT_EQ(list.unitGeneratorType(), 1u);
    EXPECT_EQ(list.unitMoveType(), 2u);
    EXPECT_EQ(list.jointShare(), 3u);
    EXPECT_EQ(list.mBodySize, file.bytes.size() - EflImage::kBodyStart);
    EXPECT_EQ(0, std::memcmp(list.mpBody, file.bytes.data() + EflImage::kBodyStart, list.mBodySize));
    EXPECT_EQ(list.getJointBlockOffset(0), file.getU32(file.jointEntryAt(0)));
    EXPECT_EQ(list.getJointBlockOffset(3), 0u);
    EffectListElement element;
    ASSERT_TRUE(list.getElement(0, &element));
    EXPECT_EQ(element.tag(EffectListElement::kThird), 0x21u);
    EXPECT_EQ(list.elementBlock(0, EffectListElement::kThird).offset(), element.blockOffset(2));
    EXPECT_FALSE(list.getElement(2, &element));
}

TEST(EffectList, TheRecordCountFollowsTheUnitGeneratorType) {
    const struct {
        u32 flags;
        u32 records;
    } cases[] = {{0x100, 2}, {0x101, 3}, {0x10F, 3}, {0x1F0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        rEffectList list;
        ASSERT_TRUE(loadBytes(list, twoElementList(c.flags).bytes));
        EXPECT_EQ(list.mElementInfoNum, c.records);
        EXPECT_NE(list.getElementInfo(c.records - 1), nullptr);
        EXPECT_EQ(list.getElementInfo(c.records), nullptr);
    }
}

// The extra record is bound from the unit-generator common and draw blocks, the move type standing
// for the vertex type: move type 3 names a strip (empty here), move type 9 binds nothing.
TEST(EffectList, TheUnitGeneratorRecordBindsTheUnitBlocksByTheMoveType) {
    for (const u32 moveType : {3u, 9u}) {
        SCOPED_TRACE(moveType);
        EflBuilder builder(1);
        const u32 draw = builder.addDrawBlock();
        builder.name(draw, EflLayout::kDrawStripName, "");
        builder.flags(2, moveType).unitBlocks(0, draw, 0);
        rEffectList list;
        ASSERT_TRUE(loadBytes(list, builder.build().bytes));
        ASSERT_EQ(list.mElementInfoNum, 2u);
        EXPECT_EQ(list.getElementInfo(0)->mStatus, 0u);
        EXPECT_EQ(list.getElementInfo(1)->mStatus, moveType == 3 ? EffectElementStatus::DrawStripEmpty : 0u);
    }
}

TEST(EffectList, SavingALoadedListGivesTheFileBack) {
    const EflImage file = twoElementList(0x0211);
    rEffectList list;
    ASSERT_TRUE(loadBytes(list, file.bytes));
    bool ok = false;
    EXPECT_EQ(saved(list, &ok), file.bytes);
    EXPECT_TRUE(ok);
}

// Flag bits 12-31 and the reserved words are dropped on load and written as 0.
TEST(EffectList, SaveWritesOnlyTheKeptFlagBitsAndZeroReservedWords) {
    EflImage file = twoElementList(0xABCD5321);
    file.putU32(24, 0x11111111);
    file.putU32(28, 0x22222222);
    rEffectList list;
    ASSERT_TRUE(loadBytes(list, file.bytes));
    EXPECT_EQ(list.mListFlags, 0x321u);
    bool ok = false;
    EflImage expected = file;
    expected.putU32(EflImage::kFlagsAt, 0x321);
    expected.putU32(24, 0);
    expected.putU32(28, 0);
    EXPECT_EQ(saved(list, &ok), expected.bytes);
    EXPECT_TRUE(ok);
}

TEST(EffectList, SaveFailsWithoutABodyAndOnAShortWrite) {
    rEffectList empty;
    bool ok = true;
    EXPECT_TRUE(saved(empty, &ok).empty());
    EXPECT_FALSE(ok);

    const EflImage file = twoElementList(0x100);
    rEffectList list;
    ASSERT_TRUE(loadBytes(list, file.bytes));
    std::vector<u8> room(file.bytes.size() - 1);
    DvMemoryStream tooSmall(room.data(), static_cast<u32>(room.size()), DvMemoryStream::kModeWritable);
    EXPECT_FALSE(list.save(&tooSmall));
}

// Any one bit of the version off refuses the file, and nothing of it is kept.
TEST(EffectList, AVersionOffByOneBitIsRefusedWithNoBody) {
    const EflImage good = twoElementList(0x100);
    for (u32 bit = 0; bit < 32; ++bit) {
        SCOPED_TRACE(bit);
        EflImage file = good;
        file.putU32(EflImage::kVersionAt, kEffectListVersion ^ (1u << bit));
        rEffectList list;
        EXPECT_FALSE(loadBytes(list, file.bytes));
        EXPECT_EQ(list.mpBody, nullptr);
        EXPECT_EQ(list.mBodySize, 0u);
        EXPECT_EQ(list.mpElementInfoList, nullptr);
        EXPECT_EQ(list.mListNum, 0u);
    }
}

// A failed load after a good one leaves the list empty, with the defaults back.
TEST(EffectList, ARefusedLoadLeavesTheDefaults) {
    rEffectList list;
    ASSERT_TRUE(loadBytes(list, twoElementList(0x321).bytes));
    EflImage broken = twoElementList(0x321);
    broken.putU32(0, 0x004C4646);
    EXPECT_FALSE(loadBytes(list, broken.bytes));
    EXPECT_EQ(list.mpBody, nullptr);
    EXPECT_EQ(list.mElementInfoNum, 0u);
    EXPECT_EQ(list.mListFlags, 0x100u);
    EXPECT_EQ(list.mAttr, rEffectList::kAttr);
}

TEST(EffectList, UnloadReturnsEveryFieldToItsDefault) {
    rEffectList list;
    ASSERT_TRUE(loadBytes(list, twoElementList(0x321).bytes));
    list.mAttr |= 0x80;
    list.unload();
    EXPECT_EQ(list.mpBody, nullptr);
    EXPECT_EQ(list.mBodySize, 0u);
    EXPECT_EQ(list.mpElementInfoList, nullptr);
    EXPECT_EQ(list.mElementInfoNum, 0u);
    EXPECT_EQ(list.mListNum, 0u);
    EXPECT_EQ(list.mJointNum, 0u);
    EXPECT_EQ(list.jointShare(), 1u);
    EXPECT_EQ(list.unitGeneratorType(), 0u);
    EXPECT_EQ(list.mBaseFps, 0.0f);
    EXPECT_EQ(list.mJointTableOffset, 0u);
    EXPECT_EQ(list.mUnitCommonOffset, 0u);
    EXPECT_EQ(list.mUnitDrawOffset, 0u);
    EXPECT_EQ(list.mUnitJointOffset, 0u);
    EXPECT_EQ(list.mOptionsOffset, 0u);
    EXPECT_EQ(list.mAttr, 22u);
}

// The record array is allocated first, then the body; either failing refuses the file and keeps
// nothing of it.
TEST(EffectList, MemoryRunningOutRefusesTheListWithTheDefaults) {
    for (const int failing : {0, 1}) {
        SCOPED_TRACE(failing);
        ScopedRecordedClassMemory memory(rEffectList::sDTI, kAllocatorTableSize - 1); // a category of its own
        memory.memory.failCall = failing;
        {
            rEffectList list;
            EXPECT_FALSE(loadBytes(list, twoElementList(0x321).bytes));
            EXPECT_EQ(list.mpBody, nullptr);
            EXPECT_EQ(list.mBodySize, 0u);
            EXPECT_EQ(list.mpElementInfoList, nullptr);
            EXPECT_EQ(list.mListNum, 0u);
            EXPECT_EQ(list.mListFlags, 0x100u);
            EXPECT_EQ(memory.memory.calls.size(), static_cast<u32>(failing) + 1u);
            EXPECT_TRUE(memory.memory.live.empty()) << "the records are freed when the body fails";
        }
    }
}

TEST(EffectList, ThePropertiesReadTheLoadedListAndIgnoreWrites) {
    rEffectList list;
    ASSERT_TRUE(loadBytes(list, twoElementList(0x021).bytes));
    DvPropertyList properties;
    list.registerProperties(&properties);
    const struct {
        PropertyType type;
        const char* name;
        u32 value;
    } cases[] = {
        {PropertyType::U32, "mListNum", 2},
        {PropertyType::U32, "mJointNum", 3},
        {PropertyType::Bool, "mJointShare", 0},
        {PropertyType::U32, "mUnitGeneratorType", 1},
        {PropertyType::U32, "mUnitMoveType", 2},
        {PropertyType::U32, "mResourceSize",
         list.mBodySize + rEffectList::kRecordPrefix + 3 * static_cast<u32>(sizeof(EffectElementInfo)) +
             rEffectList::sDTI.instanceSize()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DvProperty* property = properties.find(c.type, c.name);
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(c.type == PropertyType::Bool ? property->getU8() : property->getU32(), c.value);
        property->setU32(77);
        EXPECT_EQ(c.type == PropertyType::Bool ? property->getU8() : property->getU32(), c.value);
    }
    DvProperty* fps = properties.find(PropertyType::F32, "mBaseFps");
    ASSERT_NE(fps, nullptr);
    EXPECT_EQ(fps->getF32(), 30.0f);
}

// Structures the whole list relies on are checked before anything is kept: a fault there refuses
// the file.
TEST(EffectList, OffsetsAndTablesPastTheBodyRefuseTheList) {
    const EflImage good = twoElementList(0x101);
    const u32 bodySize = good.getU32(EflImage::kBodySizeAt);
    const struct {
        const char* what;
        u32 at;
        u32 value;
        bool u16Field;
    } cases[] = {
        {"body size past the file", EflImage::kBodySizeAt, bodySize + 1, false},
        {"body size 0", EflImage::kBodySizeAt, 0, false},
        {"element table past the body", EflImage::kListNumAt, bodySize / 16 + 1, true},
        {"joint table past the body", EflImage::kJointNumAt, bodySize / 4, true},
        {"joint entry past the body", good.jointEntryAt(1), bodySize, false},
        {"unit common block past the body", EflImage::kUnitCommonAt, bodySize, false},
        {"unit draw block past the body", EflImage::kUnitDrawAt, 0xFFFFFFF0u, false},
        {"unit joint block past the body", EflImage::kUnitJointAt, bodySize + 100, false},
        {"options block past the body", EflImage::kOptionsAt, bodySize, false},
        {"options block whose child field is cut", EflImage::kOptionsAt, bodySize - 11, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EflImage file = good;
        if (c.u16Field)
            file.putU16(c.at, c.value);
        else
            file.putU32(c.at, c.value);
        rEffectList list;
        EXPECT_FALSE(loadBytes(list, file.bytes));
        EXPECT_EQ(list.mpBody, nullptr);
    }
}

// Tables that end exactly where the body does are inside it.
TEST(EffectList, TablesThatFillTheBodyExactlyAreTaken) {
    const EflImage file = EflBuilder(1, 2).build();
    ASSERT_EQ(file.getU32(EflImage::kBodySizeAt), 16u + 2 * 4);
    rEffectList list;
    EXPECT_TRUE(loadBytes(list, file.bytes));
    EXPECT_EQ(list.mJointNum, 2u);

    // No tables at all: a body of a single byte is a body.
    EflImage tiny = EflBuilder(0).build();
    tiny.bytes.resize(EflImage::kBodyStart + 1);
    tiny.putU32(EflImage::kBodySizeAt, 1);
    ASSERT_TRUE(loadBytes(list, tiny.bytes));
    EXPECT_EQ(list.mBodySize, 1u);
}

// Only the table's own entries are offsets: the word after the last one (here the start of a block)
// is not checked as one.
TEST(EffectList, TheWordAfterTheJointTableIsNoJointEntry) {
    EflBuilder builder(1, 4);
    const u32 block = builder.addBlock(16);
    ASSERT_EQ(block, 16u + 4u * 4u) << "the block follows the joint table";
    builder.joint(0, block).joint(1, block).joint(2, block).joint(3, block).u32At(block, 0, 0xFFFFFFF0u);
    rEffectList list;
    ASSERT_TRUE(loadBytes(list, builder.build().bytes));
    EXPECT_EQ(list.getJointBlockOffset(0), block);
}

// 65535 elements fit the u16 record count; a unit-generator record beside them would not.
TEST(EffectList, AFullElementTableLoadsOnlyWithoutAUnitGenerator) {
    const struct {
        u32 unitGeneratorType;
        bool loads;
    } cases[] = {{0, true}, {1, false}, {2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unitGeneratorType);
        EflBuilder builder(0xFFFF);
        builder.flags(c.unitGeneratorType, 0);
        rEffectList list;
        EXPECT_EQ(loadBytes(list, builder.build().bytes), c.loads);
        EXPECT_EQ(list.mElementInfoNum, c.loads ? 0xFFFFu : 0u);
        EXPECT_EQ(list.mListNum, c.loads ? 0xFFFFu : 0u);
    }
}

// An element's blocks by their word, the draw block the last of them.
TEST(EffectList, ElementBlocksAreFoundByTheirWordUpToTheDrawBlock) {
    EflBuilder builder(1);
    const u32 draw = builder.addDrawBlock();
    builder.element(0, {{}, {}, {}, {draw, 0}});
    rEffectList list;
    ASSERT_TRUE(loadBytes(list, builder.build().bytes));
    EXPECT_EQ(list.elementBlock(0, EffectListElement::kDraw).offset(), draw);
    EXPECT_FALSE(list.elementBlock(0, EffectListElement::kDraw + 1).exists());
    EXPECT_FALSE(list.elementBlock(1, EffectListElement::kDraw).exists());
}

TEST(EffectList, AChildNameThatDoesNotEndInsideTheBodyRefusesTheList) {
    EflBuilder builder(0);
    const u32 options = builder.addBlock(16);
    builder.options(options)
        .u16At(options, EflLayout::kOptionsChildRecord, 12)
        .bytes(options, 12, {'a', 'b', 'c', 'd'});
    rEffectList list;
    EXPECT_FALSE(loadBytes(list, builder.build().bytes));
    builder.u8At(options, 15, 0);
    EXPECT_TRUE(loadBytes(list, builder.build().bytes));
}

// A block offset of an element outside the body marks that element only; its neighbour is bound.
// A draw block of vertex type 9 binds nothing, so only the offset check can mark it.
TEST(EffectList, ABlockPastTheBodyMarksOnlyItsElementUnusable) {
    const struct {
        u32 word;
        u32 tag;
    } cases[] = {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {3, 9}};
    for (const auto& [word, tag] : cases) {
        SCOPED_TRACE(testing::Message() << "word " << word << " tag " << tag);
        EflImage file = twoElementList(0x100);
        const u32 bodySize = file.getU32(EflImage::kBodySizeAt);
        file.putU32(file.elementWordAt(0, word), bodySize << 8 | tag);
        rEffectList list;
        ASSERT_TRUE(loadBytes(list, file.bytes));
        EXPECT_EQ(list.getElementInfo(0)->mStatus, EffectElementStatus::BadBlock);
        EXPECT_FALSE(list.getElementInfo(0)->isUsable());
        EXPECT_TRUE(list.getElementInfo(1)->isUsable());
        EXPECT_FALSE(list.elementBlock(0, word).exists());
    }
}

// A block that starts inside the body but whose fields run past it: the fields that do not fit
// mark the element, and nothing outside the body is read.
TEST(EffectList, BlockFieldsPastTheBodyMarkTheElement) {
    const struct {
        const char* what;
        u32 word;
        u32 tag;
    } cases[] = {
        {"common block", EffectListElement::kCommon, 0},
        {"draw block", EffectListElement::kDraw, 0},
        {"particle block of a Billboard", EffectListElement::kParticle, 0},
        {"particle block of a Model", EffectListElement::kParticle, 5},
        {"particle block of a Force", EffectListElement::kParticle, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EflBuilder builder(1);
        const u32 small = builder.addBlock(4);
        EflElement element;
        EflBlockRef* refs[4] = {&element.common, &element.particle, &element.third, &element.draw};
        *refs[c.word] = {small, c.tag};
        builder.element(0, element);
        rEffectList list;
        ASSERT_TRUE(loadBytes(list, builder.build().bytes));
        EXPECT_NE(list.getElementInfo(0)->mStatus & EffectElementStatus::BadBlock, 0u);
    }
}

TEST(EffectList, ParticleKindHelpers) {
    for (u32 kind = 0; kind < 40; ++kind) {
        const bool special = kind == 7 || kind == 10 || kind == 11 || kind == 24;
        EXPECT_EQ(isOrdinaryParticleKind(kind), kind <= 26 && !special) << kind;
    }
    EflBuilder builder(1);
    const u32 particle = builder.addParticleBlock();
    builder.offsetName(particle, EflLayout::kParticleModelAnim, 320, "fx\\anim");
    rEffectList list;
    ASSERT_TRUE(loadBytes(list, builder.build().bytes));
    EXPECT_STREQ(getModelKindAnimName(list.block(particle)), "fx\\anim");
    builder.u16At(particle, EflLayout::kParticleModelAnim, 0);
    ASSERT_TRUE(loadBytes(list, builder.build().bytes));
    EXPECT_EQ(getModelKindAnimName(list.block(particle)), nullptr);
}

} // namespace
