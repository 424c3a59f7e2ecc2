#include "engine/render/draw/draw_records.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace {

TEST(DrawRecords, KeysSumBothWordsAboveBitFiveWithin27Bits) {
    struct Case {
        u32 passWord;
        u32 priorityWord;
        u32 key;
    };
    const Case cases[] = {
        {11, 24, 0x58000000u},                          // the reset state: pass 11, nothing to sort by
        {(100u << 5) | 16, (7u << 5) | 3, 0x8000006Bu}, // low five bits of the priority are dropped
        {0xFFFFFFE0u | 3, 2u << 5, 0x18000001u},        // 0x7FFFFFF + 2 wraps to 1
        {(1u << 5) | 31, 0xFFFFFFFFu, 0xF8000000u},     // 0x7FFFFFF + 1 wraps to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passWord);
        EXPECT_EQ(makeDrawKey(c.passWord, c.priorityWord), c.key);
        EXPECT_EQ(drawKeyPass(c.key), c.passWord & 31);
    }
}

TEST(DrawRecords, AKeyNamesItsCommandByItsOffsetInTheBuffer) {
    alignas(16) u8 buffer[256] = {};
    auto* clear = reinterpret_cast<DrawClearRecord*>(buffer + 192);
    const DrawSortKey key = makeDrawSortKey(0x58000000u, buffer, clear);
    EXPECT_EQ(key.command, 192u);
    EXPECT_EQ(drawKeyCommand(buffer, key), reinterpret_cast<u8*>(clear));
}

TEST(DrawRecords, PassCopiesFormTheirKeysFromTheCopiedKey) {
    // The Z-prepass copy keeps the sort value under pass 2.
    EXPECT_EQ(makeZPrepassKey(0x8000006Bu), 0x1000006Bu);
    EXPECT_EQ(makeZPrepassKey(0xFFFFFFFFu), 0x17FFFFFFu);
    // The extra-pass copy adds the priority to the whole copied key shifted by five.
    EXPECT_EQ(makeExtraPassKey(20, 3u << 5, 0x8000006Bu), 0xA4000006u);
    EXPECT_EQ(makeExtraPassKey(5, 1u << 5, 0xFFFFFFE0u), 0x28000000u); // wraps to 0
}

TEST(DrawRecords, HeaderFieldsAndTypes) {
    const u32 header = makeDrawHeader(0x12345, DrawCommandType::IndexedDraw, 0x1ABC);
    EXPECT_EQ(header, 0xABC12345u);
    EXPECT_EQ(drawHeaderSequence(header), 0x2345u);
    EXPECT_EQ(drawHeaderType(header), DrawCommandType::IndexedDraw);
    EXPECT_EQ(drawHeaderUndoPosition(header), 0xABCu);
    EXPECT_EQ(drawHeaderType(makeDrawHeader(0, DrawCommandType::Placeholder, 0)),
              DrawCommandType::Placeholder);
    EXPECT_EQ(makeDrawHeader(0, DrawCommandType::Query, 0), 0x70000u);
}

TEST(DrawRecords, PrimitiveCountFollowsTheTopologyBits) {
    struct Case {
        u32 topology;
        u32 count;
        u32 primitives;
    };
    const Case cases[] = {
        {0, 7, 7}, {1, 7, 3}, {2, 7, 6}, {3, 7, 2}, {4, 7, 5}, {9, 7, 7}, // unknown topologies draw points
        {2, 0, 0}, {4, 1, 0}, // too short a strip draws nothing instead of wrapping
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topology * 100 + c.count);
        const u32 flags = withTopology(DrawShaderFlag::kAlphaTest, static_cast<DrawTopology>(c.topology));
        EXPECT_EQ(shaderFlagsTopology(flags), c.topology);
        EXPECT_EQ(flags & DrawShaderFlag::kAlphaTest, DrawShaderFlag::kAlphaTest);
        EXPECT_EQ(primitiveCount(shaderFlagsTopology(flags), c.count), c.primitives);
    }
}

TEST(DrawRecords, ShaderFlagFields) {
    const u32 flags = (6u << 3) | (200u << 11) | DrawShaderFlag::kAlphaTest | (3u << 21);
    EXPECT_EQ(shaderFlagsCompare(flags), 6u);
    EXPECT_EQ(shaderFlagsReference(flags), 200u);
    EXPECT_EQ(shaderFlagsTopology(flags), 3u);
    EXPECT_FALSE(shaderFlagsAlphaTestOn(flags)); // needs bit 19 as well
    EXPECT_TRUE(shaderFlagsAlphaTestOn(flags | DrawShaderFlag::kFixedAlphaUsable));
    EXPECT_EQ(makeTechniqueWord(2, 2662), 0x20A66u);
}

TEST(DrawRecords, ShaderRecordSlotsAndTheirPages) {
    struct Case {
        u32 values;
        u32 slot;
        u32 page;
    };
    const Case cases[] = {
        {0, 16, 4096},
        {1, 32, 4096}, // 24 bytes
        {4, 48, 4096},
        {1100, 8816, 12288}, // larger than a page: a page of its own, rounded up to 4096
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        EXPECT_EQ(DrawShaderRecord::slotFor(c.values), c.slot);
        EXPECT_EQ(c.slot % 16, 0u);
        EXPECT_EQ(drawPageSize(c.slot), c.page);
    }
    EXPECT_EQ(drawPageSize(4096), 4096u);
    EXPECT_EQ(drawPageSize(4097), 8192u);
}

// Pages from the heap; remembers the size of every request.
struct PageLog {
    // 16-byte aligned storage.
    std::vector<std::unique_ptr<std::max_align_t[]>> pages;
    std::vector<u32> sizes;
    bool exhausted = false;
    void* operator()(u32 size) {
        sizes.push_back(size);
        if (exhausted)
            return nullptr;
        pages.emplace_back(new std::max_align_t[size / sizeof(std::max_align_t) + 1]);
        return pages.back().get();
    }
};

TEST(DrawRecords, SlotsAreTakenFromPagesAndNeverSplit) {
    PageLog log;
    u8* write = nullptr;
    u8* end = nullptr;

    u8* first = takeDrawSlot(&write, &end, 3990, log); // slot 4000
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(write, first + 4000);
    u8* target = takeDrawSlot(&write, &end, sizeof(DrawTargetRecord), log); // 112 > the 96 left
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(target) % 16, 0u);
    u8* state = takeDrawSlot(&write, &end, sizeof(DrawStateRecord), log); // same page
    EXPECT_EQ(state, target + 112);
    u8* shader = takeDrawSlot(&write, &end, DrawShaderRecord::bytesFor(1100), log);
    ASSERT_NE(shader, nullptr);
    u8* after = takeDrawSlot(&write, &end, 16, log); // the rest of the large page
    EXPECT_EQ(after, shader + 8816);
    EXPECT_EQ(log.sizes, (std::vector<u32>{4096, 4096, 12288}));

    log.exhausted = true;
    EXPECT_EQ(takeDrawSlot(&write, &end, 3460, log), nullptr); // 3456 bytes are left
    EXPECT_EQ(write, nullptr);
    EXPECT_EQ(end, nullptr);
    EXPECT_EQ(takeDrawSlot(&write, &end, 16, log), nullptr); // no page: asks again, gets none
}

TEST(DrawRecords, BlockValuesCarryTheirGroupCount) {
    alignas(16) f32 block[48] = {};
    // A palette of one cell reads (36 + 15) / 16 = 3 groups.
    const uintptr_t value = makeBlockValue(block, 3);
    EXPECT_EQ(blockAddress(value), block);
    EXPECT_EQ(blockGroupCount(value), 3u);
    EXPECT_EQ(blockGroupCount(makeBlockValue(block, 0)), 0u);
    EXPECT_EQ(blockBytes(10), 48u);
    EXPECT_EQ(blockBytes(16), 64u);

    ShaderParamSlot slot{value, 0};
    EXPECT_EQ(blockAddress(slot.value), block);
}

TEST(DrawRecords, TargetFlagsAndSize) {
    // Binding 0x20 is target-flag bit 9 (the half rectangles), 0x40 bit 10 (Z-prepass copies).
    const u32 flags = makeTargetFlags(2, 0x63);
    EXPECT_EQ(flags, 0x632u);
    EXPECT_EQ(targetColourCount(flags), 2u);
    EXPECT_EQ(targetBinding(flags), 0x63u);
    EXPECT_EQ(flags & DrawTargetFlag::kHalfRect, DrawTargetFlag::kHalfRect);
    EXPECT_EQ(flags & DrawTargetFlag::kZPrepass, DrawTargetFlag::kZPrepass);
    EXPECT_EQ(makeTargetSize(1280, 720), 1280u | (720u << 16));
}

TEST(DrawRecords, ShaderRecordValuesFollowTheFixedPart) {
    alignas(16) u8 memory[64] = {};
    auto* record = reinterpret_cast<DrawShaderRecord*>(memory);
    record->values()[0] = 0x1111;
    record->values()[3] = 0x4444;
    EXPECT_EQ(reinterpret_cast<u8*>(record->values()), memory + 16);
    EXPECT_EQ(*reinterpret_cast<uintptr_t*>(memory + 16 + 3 * sizeof(uintptr_t)), 0x4444u);
}

} // namespace
